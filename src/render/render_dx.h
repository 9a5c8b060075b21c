#pragma once
// cRenderDX: the Direct3D 8 renderer. The render interface makes it for
// "r_api" 1 and calls Init with the window and the device parameters; it
// owns the Direct3D object and the device (the statics m_d3d and m_d3dd,
// which the other Direct3D classes use directly), reads the capabilities,
// keeps the back buffer (target 0, z-buffer 0), window targets on swap
// chains of their own and z-buffers, the view, projection and viewport,
// runs the frames, the gamma ramp, the front-buffer snapshot and the
// screenshot capture, and gives the device up and takes it back.
//
//   render = snew<cRenderDX>();
//   if (!render->Init(window, params)) ...;     // no Direct3D, or no device for these parameters
//   render->BeginFrame(0xFF000000);             // Clear(target | z), BeginScene
//   ...                                         // drawing through the batch
//   render->EndFrame(1);                        // EndScene, Present
//   render->Close();                            // every device object released
//
// Every render state, texture-stage state, stage texture and shader the
// Direct3D side sets goes through the module-wide state cache
// (render_dx_state.h), which sends a value to the device only when it
// differs from the one sent before.
//
// A lost device is never reset: BeginFrame and Flip return 0 until the
// device is made again (RenderSuspend / RenderRestore, or the render
// interface's reset).
//
// The constructor installs the backend's shader, pass and texture
// factories (cShaderDX, cShaderPassDX, cTextureDX). Buffers and particle
// tanks are render_dx_buffer.h's.
#include <d3d8.h>

#include "render/render.h"
#include "render/render_dx_state.h"
#include "render/render_item_desc.h"

class cRenderBufferDX;
class cShader;

enum
{
    RENDER_DX_DEFORMATION_BYTES = 0x16000,   // the vertex-deformation scratch
    RENDER_DX_SUSPEND_FRAMES = 20,           // empty frames before a suspend
};

// Target kinds (cRenderTarget::m_nKind).
enum
{
    RENDER_DX_TARGET_BACKBUFFER = 0,   // the device's back buffer (target table entry 0)
    RENDER_DX_TARGET_WINDOW = 1,       // an additional window on a swap chain of its own
    RENDER_DX_TARGET_TEXTURE = 2,      // level 0 of a render-target texture
};

class cRenderDX : public cRender
{
public:
    // The base renderer, the Direct3D shader, pass and texture factories, no
    // device, counters 0, view-projection identity.
    cRenderDX();
    // Releases what Close would when the host did not close the renderer.
    ~cRenderDX() override;
    cRenderDX(const cRenderDX&) = delete;
    cRenderDX& operator=(const cRenderDX&) = delete;

    // ---- the device ------------------------------------------------------------------------
    // Makes the tables, the Direct3D object and the device for the window
    // (the window is sized to the parameters first), the capabilities, the
    // back-buffer target and its z-buffer, gamma, the state cache, the
    // default camera, the clipping rectangle and the texture filters; the
    // capabilities are exported to the shader scripts. 1 when the device
    // is ready; 0 without Direct3D or when the device cannot be made (one
    // retry at refresh rate 0 after "Driver conflict: ..." on channel 0).
    int Init(HWND window, const tRenderParam& params) override;
    // Releases every device object, the tables, the device and the
    // Direct3D object; harmless when nothing is open. Init may run again.
    void Close() override;
    // Copies the record and sets the texture filters from its texture
    // filter (g_DXFilter); compiled passes read the filters by address.
    virtual void SetParams(tRenderParam& params);
    // The render interface applies settings through the base form: the
    // filters follow it too.
    void SetParams(const tRenderParam& params) override;

    // ---- drawing (render_dx_draw.cpp) ----------------------------------------------------------
    // Every draw applies its shader the same way: the shader-wide states
    // once, then for each pass of the current pass list the pass's states
    // and one device draw of the whole geometry. Shader -1 draws nothing,
    // silently; an index naming no shader skips the draw (logged once per
    // index on channel 21).
    //
    // Draws the batch (identity view, world and second world matrix where
    // its flags say so) and empties it; a batch without shader or
    // primitive is only emptied and not counted as a flush.
    void Flush() override;
    // Geometry in the caller's memory. A deforming shader deforms a copy in
    // the scratch (grown to the largest mesh seen), never the caller's
    // vertices. The two-matrix form blends WORLD and WORLD1 by each
    // vertex's weight (RENDER_VERTEX_BMESH).
    void DrawMesh(void* vertices, int vertexCount, int primitiveCount, const m4x4& world, int shader,
                  _tRenderVertexType type, _tRenderPrimitive primitive) override;
    void DrawMesh(tVXBMesh* vertices, int vertexCount, unsigned short* indices, int indexCount, int primitiveCount,
                  const m4x4& world0, const m4x4& world1, int shader, _tRenderPrimitive primitive) override;
    void DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount, int primitiveCount,
                  const m4x4& world, int shader, _tRenderVertexType type, _tRenderPrimitive primitive) override;
    // Device buffers by handle. The one-matrix form deforms the vertex
    // buffer from its source at most once per frame and shader param.
    // Handles naming no buffer, or buffers without device memory, draw
    // nothing (logged).
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader,
                    int primitiveCount, _tRenderPrimitive primitive) override;
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader, int primitiveCount,
                    _tRenderPrimitive primitive) override;
    // The first count lights (clamped to 0 .. 4) to the device, with the
    // ambient colour; the rest are switched off.
    void ApplyLights(int count) override;
    // Only the passes of the shader (no shader-wide states, no matrices);
    // the statistics follow as for the draws.
    void DrawShaderPrimitive(D3DPRIMITIVETYPE type, int vertexCount, int primitiveCount, void* indices,
                             void* vertices, _tRenderVertexType vertexType, cShader& shader);
    void DrawShaderPrimitive(D3DPRIMITIVETYPE type, int primitiveCount, void* vertices,
                             _tRenderVertexType vertexType, cShader& shader);
    void DrawShaderPrimitiveBuffer(D3DPRIMITIVETYPE type, cRenderBufferDX* indexBuffer,
                                   cRenderBufferDX* vertexBuffer, int primitiveCount, cShader& shader);
    // When off, every state set reaches the device (for measuring the cache).
    static void SetStateCacheEnabled(int on);
    static int GetStateCacheEnabled();

    // ---- targets ----------------------------------------------------------------------------
    // A window target (kind 1) of width x height (at least 1 x 1) on an
    // additional swap chain, with a depth surface of its own when withDepth
    // is set; appended to the target table. 0 in full screen, without a
    // device, or when a device call fails (what was made is released and
    // the failure logged on channel 21).
    int CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth) override;
    // Releases the first table entry equal to target and moves the last
    // entry into its place. Deleting the current target first makes the
    // back buffer current.
    void DeleteTarget(cRenderTarget& target) override;
    // Draws into target from now on: flushes when it differs from the
    // current one, sets the device's surfaces, the clipping rectangle and
    // the viewport (flags bit 1: the target's rectangle, else the whole
    // target); flags bit 0 fits the camera's ratio and aspect to it.
    void SetTarget(const cRenderTarget& target, int flags) override;
    // SetTarget of target table entry 0.
    void RestoreTarget(int flags) override;
    // The camera's matrices, settings and planes become the current
    // camera's, then SetTarget / RestoreTarget.
    void SetCameraAndTarget(const cRenderCamera& camera, const cRenderTarget& target, int flags) override;
    void SetCameraAndRestoreTarget(const cRenderCamera& camera, int flags) override;
    // Flushes when the rectangle differs from the current viewport; the
    // device viewport is the rectangle truncated toward zero, depth 0 to 1;
    // flags bit 0 fits the camera as SetTarget does.
    void SetViewPort(const tRect<float>& rect, int flags) override;

    // ---- frames -------------------------------------------------------------------------------
    // Flags are D3DCLEAR_ bits; the z-buffer bit is dropped while the
    // current target has no depth surface.
    void Clear(unsigned flags, float z, unsigned colour, unsigned stencil) override;
    // 0 inside a frame, on a lost device or when BeginScene fails; else
    // the frame is open and dithering follows the parameters. 1.
    int BeginFrame() override;
    // Flushes and ends the scene of an open frame.
    void EndFrame() override;
    // Zeroes the statistics, then presents the current target (kind 0:
    // the device, kind 1: its swap chain) and counts the frame. 0 on a
    // lost device (nothing presented, the frame counter kept).
    int Flip() override;
    // Copies the whole source surface onto the destination.
    void CopySurface(void* source, void* destination) override;
    // In full screen with full-screen gamma: the ramp of BuildGammaRamp to
    // the device. Nothing otherwise.
    void ApplyGamma() override;
    // The picture on the front buffer (its back-buffer-sized part: the
    // window's client area, or the whole display in full screen) into the
    // shot (the screenshot callback draws first). Refused without a callback or inside a frame;
    // a failing device call skips the shot (logged on channel 21).
    void TakeScreenShot(cRenderScreenShot* shot, void* context) override;
    // That same picture as "<MMdd><HHmmss>.tga" (local date and time) in
    // the working folder, 32 bits, bottom row first.
    void SnapShoot() override;
    // Twenty empty frames (and more until the frame counter is a multiple
    // of the buffer count), then the render interface's snapshot is kept
    // and the device objects are released. 1; 0 without a render interface.
    int RenderSuspend() override;
    // Closes what is left, makes the device again with the stored window
    // and parameters and restores the snapshot into it. Nothing (logged)
    // without a suspend.
    void RenderRestore() override;

    // ---- queries ------------------------------------------------------------------------------
    // View times projection, kept by SetView and SetProj.
    const m4x4& GetViewProjMatrix() const { return m_mViewProj; }
    // The display mode read after the device was made.
    const tRenderRes& GetResolution() const { return m_res; }
    // The ramp ApplyGamma last gave the device.
    const D3DGAMMARAMP& GetGammaRamp() const { return m_gammaRamp; }
    unsigned char* GetDeformationScratch() { return m_pDeformation; }
    int GetVertexShaderCount() const { return m_nVertexShaderCount; }
    int GetPixelShaderCount() const { return m_nPixelShaderCount; }
    int GetVertexBufferCount() const { return m_nVertexBufferCount; }
    int GetIndexBufferCount() const { return m_nIndexBufferCount; }

    // ---- thin device wrappers: the device's result, counters kept --------------------------------
    // Failures are logged on channel 0 with the sizes asked.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture);
    // Triangles counted as hardware-transformed (buffers) or system (UP) ones.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, const void* vertices, UINT stride);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle);
    HRESULT DeletePixelShader(DWORD handle);
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage);
    HRESULT DeleteVertexShader(DWORD handle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer);
    // Releases the buffer (null: nothing, D3D_OK).
    HRESULT DeleteVertexBuffer(IDirect3DVertexBuffer8* buffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer);
    HRESULT DeleteIndexBuffer(IDirect3DIndexBuffer8* buffer);

    // ---- the device state cache (render_dx_state.cpp) ---------------------------------------------
    // Each sends the value only when it differs from the cached one (and
    // a device exists). Fog start and end and the bump-mapping values are
    // floats carried in their bits.
    static void SetRenderState(eRenderDXState entry, DWORD value);
    static void SetRenderStateFloat(eRenderDXState entry, float value);
    static void SetTextureStageState(int stage, eRenderDXStageState entry, DWORD value);
    static void SetTexture(int stage, IDirect3DBaseTexture8* texture);
    static void SetVertexShader(DWORD handle);
    static void SetPixelShader(DWORD handle);
    // Every cached value becomes unknown (0xFFFFFFFF, textures null), so
    // the next set of anything reaches the device.
    static void ResetState();
    // The cached values.
    static DWORD GetCachedRenderState(eRenderDXState entry);
    static DWORD GetCachedStageState(int stage, eRenderDXStageState entry);
    static IDirect3DBaseTexture8* GetCachedTexture(int stage);
    static DWORD GetCachedVertexShader();
    static DWORD GetCachedPixelShader();

    using cRender::BeginFrame;
    using cRender::CreateIndexBuffer;
    using cRender::CreateTarget;
    using cRender::CreateVertexBuffer;
    using cRender::DrawBuffer;
    using cRender::DrawMesh;
    using cRender::EndFrame;
    using cRender::SetTarget;
    using cRender::SetViewPort;
    using cRender::TakeScreenShot;

    static IDirect3D8* m_d3d;
    static IDirect3DDevice8* m_d3dd;

protected:
    void CreateZBuffer(int slot, int width, int height, _tRenderPixelFormat format) override;
    void ReleaseZBuffer(void* surface) override;
    // A cRenderBufferDX for the slot (render_dx_buffer.cpp).
    void CreateBuffer(int slot, _tRenderBufferType type, void* data, int count) override;
    // A cRenderParticleTankDX; more than RENDER_DX_MAX_TANK_PARTICLES are
    // refused (logged, the slot stays empty and the handle is -1).
    void CreateParticleTank(int slot, int particles) override;

    // ---- debug overlays (render_dx_draw_overlay.cpp); nothing while m_nWireShader is -1 ----------
    void DrawTris(D3DPRIMITIVETYPE type, int vertexCount, int primitiveCount, const void* indices,
                  const void* vertices, _tRenderVertexType vertexType);
    void DrawTris(D3DPRIMITIVETYPE type, int primitiveCount, const void* vertices, _tRenderVertexType vertexType);
    void DrawTrisBuffer(D3DPRIMITIVETYPE type, cRenderBufferDX* indexBuffer, cRenderBufferDX* vertexBuffer,
                        int primitiveCount);
    void DrawNormalsDynamicBuffer(int vertexCount);
    void DrawNormals(_tRenderVertexType type, const void* vertices, int count, const m4x4& world);
    void DrawNormals(const tVXBMesh* vertices, int count, const m4x4& world0, const m4x4& world1);
    using cRender::CreateBuffer;
    using cRender::CreateParticleTank;
    using cRender::CreateZBuffer;
    // Nothing when [0][0], [1][1], [2][2], [3][0], [3][1] and [3][2] equal
    // the stored matrix's; else flush, store, SetTransform and the
    // view-projection product again.
    void SetView(const m4x4& view) override;
    void SetProj(const m4x4& proj) override;

    // ---- Init's steps ---------------------------------------------------------------------------
    // The device for the parameters; one retry at refresh rate 0. 1 when made.
    int CreateDevice(IDirect3D8* d3d, HWND window, const tRenderParam& params, IDirect3DDevice8*& device);
    void GetPresParams(IDirect3D8* d3d, HWND window, const tRenderParam& params, D3DPRESENT_PARAMETERS& pp);
    void GetCapability(int adapter, IDirect3D8* d3d, IDirect3DDevice8* device, tRenderCapability& caps);
    void GetResolution(IDirect3DDevice8* device, tRenderRes& res);
    // Target 0 from the device's render target and depth surface; 0 when
    // the device gives none.
    int CreateBackBufferTarget(cRenderTarget& target, IDirect3DDevice8* device, HWND window,
                               const tRenderParam& params);
    // Kind 0: colour and depth surfaces; kind 1: depth, colour, swap chain; other kinds nothing.
    void ReleaseTarget(cRenderTarget& target);

private:
    // The shader of an index: null for -1 (silently) and for an index
    // naming no shader (one channel-21 line per index).
    cShader* DrawShader(int shader, const char* operation);
    // The scratch of at least bytes bytes (grown, never shrunk); null only
    // before Init.
    unsigned char* DeformationScratch(size_t bytes);
    // The shader's vertex deformation from src to dst (may be the same).
    static void DeformVertices(cShader& shader, const void* src, void* dst, _tRenderVertexType type, int count);
    // One line of a normal from the wire shader's passes.
    void DrawNormalLine(cShader& wire, const tVect3& p, const tVect3& n);
    // A device buffer of the table for a draw; null (logged) when it is no
    // ready Direct3D buffer.
    cRenderBufferDX* DrawableBuffer(int handle, const char* operation);
    void DrawBufferWith(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4* world1, int shader,
                        int primitiveCount, _tRenderPrimitive primitive, const char* operation);
    void DrawMemory(void* vertices, int vertexCount, const unsigned short* indices, int primitiveCount,
                    const m4x4& world0, const m4x4* world1, int shader, _tRenderVertexType type,
                    _tRenderPrimitive primitive, const char* operation);

    // The camera takes the renderer's ratio and the current viewport's
    // aspect, and its matrices go to the device.
    void FitCamera();
    // The front buffer into a new display-sized A8R8G8B8 surface whose
    // picture (back-buffer-sized, from the top-left corner, at most the
    // display) is locked for reading and its size put in width and height;
    // null (logged, nothing left made) when a call fails.
    IDirect3DSurface8* LockFrontBuffer(D3DLOCKED_RECT& locked, int& width, int& height, const char* operation);

    tRenderRes m_res;
    D3DGAMMARAMP m_gammaRamp;
    unsigned char* m_pDeformation;
    size_t m_nDeformationBytes;
    cList<int>* m_pLoggedShaders;   // stale shader indices already reported
    int m_nVertexShaderCount;
    int m_nPixelShaderCount;
    int m_nVertexBufferCount;
    int m_nIndexBufferCount;
    m4x4 m_mViewProj;
    unsigned char* m_pSnapshot;
};

// They return the registered names of the stream-data class, the pipeline
// and the model type the Direct3D backend brings along ("RSDPertRRXBOX",
// "PertRR", "MeshRSD"), so that those registrations are present wherever
// the backend is.
const char* ReplicateRSDPertRRDX();
const char* ReplicatePertRRDX();
const char* ReplicateMeshRSD();
