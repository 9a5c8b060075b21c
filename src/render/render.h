#pragma once
// cRender: the renderer every drawing subsystem calls through the global
// `render` (null until the render interface creates a backend). The base
// owns what every backend shares: the device parameters and capabilities,
// the handle tables of buffers, particle tanks, z-buffers and targets, fog,
// four lights and the ambient colour, the current camera and target, the
// pipeline parameter block, the one dynamic batch, the screen-space helpers,
// sprites and 2D primitives, frame and statistics counters. A backend
// (Direct3D over OpenGL, null, the tests' recording one) derives from it and
// does the device work in the virtual operations.
//
//   render->SetShader(shader);                 // a change flushes the batch
//   render->SetWorld0(world);                  // likewise
//   render->PushDynamicElements(vertices, 4, indices, 6, RENDER_VERTEX_COLOR, 1);
//   render->Flush();                           // or the next change / overflow
//
// Handles are indices into the tables; they stay valid until deleted, and a
// deleted slot is reused by the next creation. Every operation taking a
// handle checks it: out of range or an empty slot gives null, 0 or no effect
// and one line on channel 21. Objects in the buffer and tank tables are made
// by the backend with snew and destroyed by the renderer with sdelete.
//
// Screen positions are pixels from the top-left corner of the current
// viewport, x right, y down. Colours are 32-bit ARGB.
#include <cstdint>

#include "core/class.h"
#include "core/list.h"
#include "math/aabb.h"
#include "math/color.h"
#include "math/matrix.h"
#include "math/plane.h"
#include "math/rect.h"
#include "math/vector.h"
#include "platform/win_types.h"
#include "render/render_camera.h"
#include "render/render_pipeline_param.h"
#include "render/render_resources.h"
#include "render/render_types.h"

class cFile;
class cRSD;
class cRenderScreenShot;
struct _tBox;
struct _tCylinder;
struct _tRay;
struct _tSegment;
struct _tSphere;
struct lua_State;

// Batch flags: what the backend's flush applies to the batch's vertices.
enum
{
    RENDER_FLAG_VIEW = 1,     // the device view matrix (clear: vertices are in camera space)
    RENDER_FLAG_WORLD = 2,    // the batch world matrix as world matrix (clear: identity)
    RENDER_FLAG_WORLD1 = 4,   // the batch world matrix as second blend matrix (clear: identity)
};

// Sizes of the dynamic batch.
enum
{
    RENDER_BATCH_VERTEX_BYTES = 31680,
    RENDER_BATCH_INDEX_BYTES = 20480,
    RENDER_BATCH_INDICES = RENDER_BATCH_INDEX_BYTES / 2,
};

// Clear flags of Clear().
enum
{
    RENDER_CLEAR_COLOR = 1,
    RENDER_CLEAR_DEPTH = 2,
};

// A device gamma ramp: 256 16-bit entries per channel.
struct tRenderGammaRamp
{
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

class cRender : public cClass
{
public:
    // Frees the batch and the pipeline block; whatever the backend left in
    // the tables is destroyed (buffers and tanks through their destructors).
    ~cRender() override;
    cRender(const cRender&) = delete;
    cRender& operator=(const cRender&) = delete;

    // ---- the device (virtual slots in this order) ------------------------------
    // Opens the device for the window; copies the parameters, fills the
    // capabilities, makes the four tables (CreateTables) and exports the
    // capabilities. 1 on success. Base: 0.
    virtual int Init(HWND window, const tRenderParam& params);
    virtual void Close();
    // Copies the whole record.
    virtual void SetParams(const tRenderParam& params);
    // Draws the batch (when a shader is set and it holds primitives) and
    // empties it; every backend must leave the batch empty. Base: nothing.
    virtual void Flush();
    virtual void DrawMesh(void* vertices, int vertexCount, int primitiveCount, const m4x4& world, int shader,
                          _tRenderVertexType type, _tRenderPrimitive primitive);
    virtual void DrawMesh(tVXBMesh* vertices, int vertexCount, unsigned short* indices, int indexCount,
                          int primitiveCount, const m4x4& world0, const m4x4& world1, int shader,
                          _tRenderPrimitive primitive);
    virtual void DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount, int primitiveCount,
                          const m4x4& world, int shader, _tRenderVertexType type, _tRenderPrimitive primitive);
    virtual void ExecutePipeline(int shader, cRSD* data, const m4x4& world);
    // Makes a target of width x height for the window (null: an off-screen
    // target), fills target, enters a copy in the target table; 1 on success.
    virtual int CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth);
    // Releases the target and removes it from the table (RemoveTarget).
    virtual void DeleteTarget(cRenderTarget& target);
    // Draws into target from now on.
    virtual void SetTarget(const cRenderTarget& target, int flag);
    virtual void RestoreTarget(int flag);
    virtual void SetCameraAndTarget(const cRenderCamera& camera, const cRenderTarget& target, int flag);
    virtual void SetCameraAndRestoreTarget(const cRenderCamera& camera, int flag);

protected:
    // Makes the z-buffer surface of record slot (StoreZBuffer).
    virtual void CreateZBuffer(int slot, int width, int height, _tRenderPixelFormat format);

public:
    virtual void SetViewPort(const tRect<float>& rect, int flag);
    // Flushes first when fog was off or the colour changes; new distances alone do not flush.
    virtual void EnableFog(unsigned colour, float start, float end);
    // Flushes first when fog was on.
    virtual void DisableFog();
    // Sorts the first count lights (at most 4) by type into the per-type
    // index lists; backends then program the device and set the lights count.
    virtual void ApplyLights(int count);

protected:
    // Makes the buffer of slot (StoreBuffer).
    virtual void CreateBuffer(int slot, _tRenderBufferType type, void* data, int count);
    // Loads the buffer of slot from a file; 1 on success. Base: 0.
    virtual int LoadBuffer(int slot, cFile* file);

public:
    // Destroys the buffer and empties its slot; the count falls only when a
    // buffer was removed.
    virtual void DeleteBuffer(int handle);
    virtual void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader,
                            int primitiveCount, _tRenderPrimitive primitive);
    virtual void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader, int primitiveCount,
                            _tRenderPrimitive primitive);
    virtual void DrawComplexBuffer(int handle, const m4x4* matrices, const m4x4& world);
    virtual void DrawComplexBuffer(int handle, const m4x4& world);

protected:
    // Makes the tank of slot, calls its Init(particles) and stores it (StoreParticleTank).
    virtual void CreateParticleTank(int slot, int particles);

public:
    // SetView and SetProj with the camera's matrices, then copies the camera
    // (matrices, projection settings, planes) into the current camera.
    virtual void SetCamera(const cRenderCamera& camera);
    // Fills the shot with the picture the screenshot callback draws. Base: nothing.
    virtual void TakeScreenShot(cRenderScreenShot* shot, void* context);
    virtual void Clear(unsigned flags, float z, unsigned colour, unsigned stencil);
    virtual int BeginFrame();
    virtual void EndFrame();
    virtual void CopySurface(void* from, void* to);
    // Shows the frame; advances the frame counter. Base: 0.
    virtual int Flip();
    // Gives the device the ramp of BuildGammaRamp. Base: nothing.
    virtual void ApplyGamma();
    // No renderer provides one: an empty rectangle.
    virtual const tRect<float>& GetMotionBlurMappingRect();
    // Screen height * 4 / (screen width * 3): 1 on a 4:3 screen.
    virtual float GetRatio();
    virtual void SetTrueStripClipping(int on);
    virtual int GarbageCollection(int level);
    // Drops every buffer, particle tank and z-buffer but z-buffer record 0:
    // the dropped objects are destroyed (surfaces released), both counts
    // become 0 and new empty tables are made; targets stay.
    virtual void ReallocBuffers();
    // Gives the device up for a while; 1 when it may be. Base: 1.
    virtual int RenderSuspend();
    virtual void RenderRestore();

protected:
    virtual void ReleaseZBuffer(void* surface);
    // The device matrices; backends flush when they change.
    virtual void SetView(const m4x4& view);
    virtual void SetProj(const m4x4& proj);

public:
    virtual void SnapShoot();

    // ---- buffers ------------------------------------------------------------------
    // The handle of a new buffer in the first free slot; -1 without tables.
    int CreateBuffer(_tRenderBufferType type, void* data, int count);
    int CreateIndexBuffer(unsigned short* data, int count);
    // The buffer kind of the vertex type (g_RenderVertex2Buffer).
    int CreateVertexBuffer(_tRenderVertexType type, void* data, int count);
    // -1 when the backend cannot load it (no backend loads buffers).
    int LoadBuffer(cFile* file);
    cRenderBuffer* GetBuffer(int handle);
    int GetBuffersCount() const { return m_nBuffersCount; }
    // Slots in the table, used or not.
    int GetNumBufferList() const;

    // ---- particle tanks ---------------------------------------------------------------
    int CreateParticleTank(int particles);
    void DeleteParticleTank(int handle);
    cRenderParticleTank* GetParticleTank(int handle);
    int GetParticleTanksCount() const { return m_nParticleTanksCount; }
    int GetNumParticleTankList() const;
    // The tank's Draw, Lock and Unlock; a bad handle draws nothing, Lock gives 0.
    void DrawParticleTank(int handle, int shader);
    int LockParticleTank(int handle, _tRenderParticleTankFlag stream, tRenderParticleTankLockData& data);
    void UnlockParticleTank(int handle);

    // ---- z-buffers (shared by size and format, reference counted) --------------------
    int CreateZBuffer(int width, int height, _tRenderPixelFormat format);
    // One reference less; the last one releases the surface and frees the record.
    void DeleteZBuffer(int index);
    // The same for the first record holding the surface; nothing for null or an unknown one.
    void DeleteZBuffer(void* surface);
    void* GetZBuffer(int index);
    int GetZBufferCount() const { return m_nZBufferCount; }
    int GetNumZBufferList() const;
    // The record (null for a bad index); for inspection.
    const cRenderZBuffer* GetZBufferRecord(int index) const;

    // ---- targets and swap chains -------------------------------------------------------
    // A target of the window's client size (CreateTarget above); 0 when the
    // window has no client rectangle.
    int CreateTarget(HWND window, cRenderTarget& target, int withDepth);
    void SetTarget(const cRenderTarget* target, int flag);
    // Element index of the table; a bad index gives a default target (logged).
    const cRenderTarget& GetTarget(int index) const;
    // The current target.
    const cRenderTarget& GetTarget() const { return m_target; }
    int GetTargetsCount() const;
    // A target for the window, kept in the table; the result of CreateTarget.
    int CreateChain(HWND window, int withDepth);
    // Draws into the first target of the window; 0 when none has it.
    int SetActiveChain(HWND window);
    // Deletes the first target of the window; 0 when none has it.
    int DeleteChain(HWND window);

    // ---- fog ------------------------------------------------------------------------------
    unsigned GetFogColor() const { return m_nFogColor; }
    int GetFog() const { return m_bFog; }
    int FogEnabled() const { return m_bFog; }
    float GetFogStart() const { return m_fFogStart; }
    float GetFogEnd() const { return m_fFogEnd; }

    // ---- lights ---------------------------------------------------------------------------
    // Copies the light into slot 0 to 3.
    void SetLight(int index, tRenderLight& light);
    const tRenderLight& GetLight(int index) const;
    int GetLightsCount() const { return m_nLightsCount; }
    void SetAmbient(unsigned argb) { m_nAmbient = argb; }
    // Each channel clamped to 0..1, times 255 truncated, packed ARGB.
    void SetAmbient(const tColor& colour);
    unsigned GetAmbient() const { return m_nAmbient; }
    // What ApplyLights sorted: lights of a type (0-2) and their indices.
    int GetLightsOfType(int type) const { return type >= 0 && type < RENDER_LIGHT_TYPES ? m_nLightsPerType[type] : 0; }
    // Null for a type outside 0-2.
    const uint16_t* GetLightIndices(int type) const
    {
        return type >= 0 && type < RENDER_LIGHT_TYPES ? m_nLightIndices[type] : nullptr;
    }

    // ---- camera ---------------------------------------------------------------------------
    const cRenderCamera& GetCamera() const { return m_camera; }
    const tVect3& GetCameraPos() const { return m_camera.GetPosition(); }
    const tVect3& GetCameraXAxis() const { return m_camera.GetXAxis(); }
    const tVect3& GetCameraYAxis() const { return m_camera.GetYAxis(); }
    const tVect3& GetCameraZAxis() const { return m_camera.GetZAxis(); }
    const _tPlane* GetCameraPlanes() const { return m_camera.GetPlanes(); }

    // ---- frames ---------------------------------------------------------------------------
    // Clears colour and depth (depth 1, stencil 0), then the backend's BeginFrame.
    int BeginFrame(unsigned colour);
    // The backend's EndFrame, then Flip when flip is set (else 1).
    int EndFrame(int flip);
    int GetFrameBegin() const { return m_bFrameBegin; }
    unsigned GetCurrentFrame() const { return m_nCurrentFrame; }

    // ---- parameters and capabilities ---------------------------------------------------------
    const tRenderParam& GetParams() const { return m_params; }
    const tRenderCapability& GetCapability() const { return m_caps; }
    // Publishes sixteen capabilities as Lua globals of the state, in this
    // order: "bCapsCubeMap", "bCapsMipCubeMap", "bCapsTexturePowOfTwo",
    // "bCapsSquareTexture", "bCapsTnl", "bCapsWBuffer", "bCapsEnvBumpMap",
    // "bCapsLumEnvBumpMap", "nCapsTextureMaxWidth", "nCapsTextureMaxHeight",
    // "nCapsTextureMaxAspectRatio", "nCapsMaxStages", "nCapsTextureMemory",
    // "bCapsProjectiveTextures", "bCapsCompressedTextures", "bCapsPostProcessing".
    void ExportRenderCapability(lua_State* state);

    // ---- statistics (the static counters the backends add to) ----------------------------------
    int GetTnlTriangleCount() const { return m_nTnlTrianglesCount; }
    int GetSystemTriangleCount() const { return m_nSystemTrianglesCount; }
    int GetTnlRenderedTriangleCount() const { return m_nTnlRenderedTrianglesCount; }
    int GetSystemRenderedTriangleCount() const { return m_nSystemRenderedTrianglesCount; }
    int GetFlushesCount() const { return m_nFlushes; }
    int GetTnlVertexCount() const { return m_nTnlVertexesCount; }
    int GetSystemVertexCount() const { return m_nSystemVertexesCount; }
    int GetTnlRenderedVertexCount() const { return m_nTnlRenderedVertexesCount; }
    int GetSystemRenderedVertexCount() const { return m_nSystemRenderedVertexesCount; }
    int GetTriangleCount() const { return m_nTnlTrianglesCount + m_nSystemTrianglesCount; }
    int GetRenderedTriangleCount() const { return m_nTnlRenderedTrianglesCount + m_nSystemRenderedTrianglesCount; }
    int GetVertexCount() const { return m_nTnlVertexesCount + m_nSystemVertexesCount; }
    int GetRenderedVertexCount() const { return m_nTnlRenderedVertexesCount + m_nSystemRenderedVertexesCount; }

    // ---- precache: the renderer's state across a device reset ------------------------------------
    // The render interface precaches, destroys the device and makes it
    // again, then restores: buffers (but those of particle tanks, which the
    // tanks make again) and particle tanks with their particles come back
    // under their old handles, gamma, fog, the targets after the first, the
    // current camera, the lights and the debug switches are set again. The
    // block holds addresses (buffer sources, target windows) and must come
    // from Precache of this run; the buffer sources must still exist.
    // At least the bytes Precache writes.
    int GetPrecacheSize();
    void Precache(unsigned char* block);
    void Restore(unsigned char* block);

    // ---- screenshots (render_screenshot.h) ------------------------------------------------------
    // Captures a shot through the backend and writes it as
    // "ScreenShoot0<n>.tga" (n below 10) or "ScreenShoot<n>.tga", n being the
    // first number from 1 (or after the last shot) whose file does not exist.
    // Refused without a callback ("ScreenShot call back was not set\n") and
    // inside a frame ("ScreenShot can not be take inside BeginFrame()
    // EndFrame()\n"), both on channel 0.
    void TakeScreenShot();
    // The function the backend calls (with its context) to draw the picture it captures.
    static void RegisterScreenShotCallBack(void (*callback)(void*));
    static void (*GetRegistedScreenShotCallBack())(void*);

    // ---- debug shaders (set only by the host; -1 = none) -----------------------------------------
    static void SetLineShader(int shader) { m_nLineShader = shader; }
    static void SetWireShader(int shader) { m_nWireShader = shader; }
    static void SetTriangleShader(int shader) { m_nTriangleShader = shader; }
    static int GetLineShader() { return m_nLineShader; }
    static int GetWireShader() { return m_nWireShader; }
    static int GetTriangleShader() { return m_nTriangleShader; }
    int GetTrueStripClipping() const { return m_bTrueStripClipping; }

    // ---- the dynamic batch ------------------------------------------------------------------------
    // Select the batch shader. A change flushes first. The one-argument form
    // compares the shader only and sets the sub-index to -1; the float of the
    // third form is not used.
    void SetShader(int shader);
    void SetShader(int shader, int subIndex);
    void SetShader(int shader, int subIndex, float unused);
    // Selects the batch world matrix; it counts as equal (no flush) when the
    // diagonal m[0][0], m[1][1], m[2][2] and the translation m[3][0..2] are.
    void SetWorld0(const m4x4& world);
    // Appends vertexCount vertices and indexCount 16-bit indices (raised by
    // the batch's vertex count, a 16-bit addition) to the batch. Flushes
    // first when the vertex type, primitive or flags differ, or when the
    // indices would pass RENDER_BATCH_INDEX_BYTES or the vertices
    // RENDER_BATCH_VERTEX_BYTES (reaching either exactly does not flush). A
    // push larger than the whole batch, of an unknown vertex type or with
    // negative counts is refused (logged). Shader and world matrix are not
    // compared: set them first.
    void PushDynamicElements(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                             _tRenderVertexType type, _tRenderPrimitive primitive, int primitiveCount, int flags);
    // The same as a triangle list of indexCount / 3 triangles.
    void PushDynamicElements(void* vertices, int vertexCount, unsigned short* indices, int indexCount,
                             _tRenderVertexType type, int flags);

    // Convenience draws: triangle lists of indexCount / 3 triangles.
    void DrawMesh(const m4x4& world, tVXMesh* vertices, int vertexCount, unsigned short* indices, int indexCount,
                  int shader);
    void DrawMesh(void* vertices, int vertexCount, unsigned short* indices, int indexCount, const m4x4& world,
                  int shader, _tRenderVertexType type);
    void DrawMesh(tVXBMesh* vertices, int vertexCount, unsigned short* indices, int indexCount, const m4x4& world0,
                  const m4x4& world1, int shader);
    // Triangle lists of (index buffer's element count) / 3 triangles.
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world, int shader);
    void DrawBuffer(int vertexBuffer, int indexBuffer, const m4x4& world0, const m4x4& world1, int shader);

    // ---- the pipeline parameter block shared by every draw ----------------------------------------
    // Grows the block to size bytes when m_nPipelineParamSize is smaller
    // (its contents are then undefined) and records the size; never shrinks.
    void RequestPipelineParamSize(unsigned size);
    cRenderPipelineParam* GetPipelineParam() { return m_pPipelineParam; }
    // The block's byte at offset; null beyond it.
    unsigned char* GetPipelineMemZone(int offset);
    void SetPipelineValue(int offset, float value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, int value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, tVect3 value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, tColor value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, m3x3 value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, m4x4 value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, void* value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, tAABB* value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, m3x3* value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    void SetPipelineValue(int offset, m4x4* value) { m_pPipelineParam->SetValue(unsigned(offset), value); }
    float GetPipelineValueFloat(int offset) const { return m_pPipelineParam->GetValueFloat(unsigned(offset)); }
    int GetPipelineValueInt(int offset) const { return m_pPipelineParam->GetValueInt(unsigned(offset)); }
    const tVect3& GetPipelineValueTVect3(int offset) const { return m_pPipelineParam->GetValueTVect3(unsigned(offset)); }
    const tColor& GetPipelineValueTColor(int offset) const { return m_pPipelineParam->GetValueTColor(unsigned(offset)); }
    const m3x3& GetPipelineValueM3x3(int offset) const { return m_pPipelineParam->GetValueM3x3(unsigned(offset)); }
    const m4x4& GetPipelineValueM4x4(int offset) const { return m_pPipelineParam->GetValueM4x4(unsigned(offset)); }
    void* GetPipelineValuePVOID(int offset) const { return m_pPipelineParam->GetValuePVOID(unsigned(offset)); }
    tAABB* GetPipelineValuePTAABB(int offset) const { return m_pPipelineParam->GetValuePTAABB(unsigned(offset)); }
    m3x3* GetPipelineValuePM3x3(int offset) const { return m_pPipelineParam->GetValuePM3x3(unsigned(offset)); }
    m4x4* GetPipelineValuePM4x4(int offset) const { return m_pPipelineParam->GetValuePM4x4(unsigned(offset)); }

    // ---- screen space -----------------------------------------------------------------------------
    // Sets the 2D clipping rectangle (pixels) and turns clipping on; null
    // resets it to the whole current viewport.
    void SetClippingRect(tRect<float>* rect);
    const tRect<float>& GetClippingRect() const { return m_rClip; }
    // The virtual SetViewPort with (0, 0, width, height).
    void SetViewPort(float width, float height, int flag);
    // The virtual SetViewPort with the rectangle (flag 1); null: the whole target.
    void SetViewportRect(tRect<int>* rect);
    // The current viewport, truncated toward zero / as floats.
    void GetViewportRect(tRect<int>& rect) const;
    const tRect<float>& GetViewPort() const { return m_target.m_rect; }
    // Gamma, brightness and contrast per channel, stored as given; the
    // device follows at the next ApplyGamma.
    void SetGamma(float r, float g, float b);
    void SetBrightness(float r, float g, float b);
    void SetContrast(float r, float g, float b);
    // Gamma and contrast 1, brightness 0: the identity ramp.
    void SetGammaDefaults();
    // The configuration scale (50 neutral) for all three channels: gamma
    // 0-100 gives 2 .. 1/6, contrast 0-100 gives -1 .. 6, brightness 0-200
    // gives -0.5 .. 1.5; inputs are clamped to those ranges.
    void SetGamma(int value);
    void SetContrast(int value);
    void SetBrightness(int value);
    // The ramp every backend's ApplyGamma gives the device: for entry i,
    // x = i / 256, v = (C ((x^G - 0.5) 2) + 1) 0.5 + B clamped to 0..1,
    // entry = v * 65535 truncated.
    void BuildGammaRamp(tRenderGammaRamp& ramp) const;
    // Screen position (pixels, with a camera-space depth in z) to camera
    // space and back, through the current camera and viewport; the two-float
    // forms use depth z near + 0.5. Points at depth 0 are not tested.
    void Transform2dTo3dCameraSpace(const tVect3& screen, tVect3& out) const;
    void Transform2dTo3dCameraSpace(float x, float y, tVect3& out) const;
    void Transform2dTo3dWorldSpace(const tVect3& screen, tVect3& out) const;
    void Transform2dTo3dWorldSpace(float x, float y, tVect3& out) const;
    void Transform3dTo2dCameraSpace(const tVect3& point, float& x, float& y) const;
    void Transform3dTo2dCameraSpace(const tVect3& point, tVect2& out) const;
    void Transform3dTo2dWorldSpace(const tVect3& point, float& x, float& y) const;
    void Transform3dTo2dWorldSpace(const tVect3& point, tVect2& out) const;
    // Unit world direction from the camera through the screen point.
    void GetRayWorldSpace(float x, float y, tVect3& direction) const;
    float GetWidth() const { return m_target.GetWidth(); }     // viewport, pixels
    float GetHeight() const { return m_target.GetHeight(); }
    float GetTargetWidth() const { return m_target.GetTargetWidth(); }
    float GetTargetHeight() const { return m_target.GetTargetHeight(); }
    float GetScreenWidth() const { return static_cast<float>(m_nScreenWidth); }
    float GetScreenHeight() const { return static_cast<float>(m_nScreenHeight); }
    // Viewport height / width.
    float GetAspect() const { return GetHeight() / GetWidth(); }

    // ---- sprites and 2D primitives (pushed into the batch as tVXColor) ------------------------------
    // Screen space (flags 0, depth z near + 0.5). Lines use m_nLineShader and
    // are clipped while clipping is on; nothing is drawn for shader -1.
    void DrawLine2D(const tVect2& a, const tVect2& b, unsigned colour);
    void DrawLine2D(const tVect2& a, const tVect2& b, unsigned colourA, unsigned colourB);
    // A quad clipped to the clipping rectangle (texture coordinates move with
    // its edges; the caller's rectangles stay as they are); nothing for shader -1.
    void DrawSprite(tRect<float>& rect, tRect<float>& texRect, int shader, unsigned colour);
    // DrawSprite with m_nTriangleShader and the texture rectangle (0, 0, 0.5, 0.5).
    void DrawBar(tRect<float>& rect, unsigned colour);
    // Not clipped. The first form sets its shader even when it is -1.
    void DrawTriangle2D(const tVect2& a, const tVect2& b, const tVect2& c, tVect2& uvA, tVect2& uvB, tVect2& uvC,
                        int shader, unsigned colour);
    // m_nTriangleShader, texture coordinates (0, 0), (1, 0), (1, 1).
    void DrawTriangle2D(const tVect2& a, const tVect2& b, const tVect2& c, unsigned colour);
    // World space (flags 1: the view matrix applies); nothing for shader -1.
    void DrawTriangle3D(const tVect3& a, const tVect2& uvA, const tVect3& b, const tVect2& uvB, const tVect3& c,
                        const tVect2& uvC, int shader, unsigned colour);
    // A size.x by size.y quad in the plane of the camera's x and y axes.
    void DrawSprite(tVect3& centre, tVect2& size, tRect<float>& texRect, int shader, unsigned colour);
    // As DrawSprite, turned toward the camera position; it shrinks with the
    // cosine of the view elevation and vanishes seen straight from above.
    void DrawLookAtSprite(tVect3& centre, tVect2& size, tRect<float>& texRect, int shader, unsigned colour);
    // A square facing the camera, corners radius from the centre, turned by
    // angle degrees from the camera's x axis toward its y axis.
    void DrawPointSprite(const tVect3& centre, float radius, float angle, unsigned colour, tRect<float>& texRect,
                         int shader);
    // A quad along the segment facing the camera, half widths widthFrom and widthTo.
    void DrawLineSprite(const tVect3& from, const tVect3& to, float widthFrom, float widthTo, unsigned colour,
                        tRect<float>& texRect, int shader);

    // ---- debug primitives (render_debug.cpp) --------------------------------------------------------
    // Coloured wire and solid shapes in world space, pushed into the batch as
    // tVXColor: lines with m_nLineShader (selected as it is, also -1), a
    // line list of one primitive each; triangles with m_nTriangleShader (none
    // while it is -1), a triangle list of one primitive each. Flags 1 (the
    // view matrix applies), 3 for the World forms (the matrix given is set
    // with SetWorld0 first). Colours are written unchanged; shapes with faces
    // draw them first in the face colour (DebugFaceColour) and their edges
    // afterwards in the colour. Nothing is validated: degenerate sizes, zero
    // normals and directions give degenerate but finite geometry.
    //
    //   render->DrawLine3D(a, b, 0xFFFF0000);
    //   render->DrawBox(box, 0xFF00FF00);          // 12 face triangles, 12 edges
    //   render->DrawSphere(sphere, 0x8000FFFF);    // culled against the camera

    // A line from a (u, v 0, 0) to b (1, 1).
    void DrawLine3D(const tVect3& a, const tVect3& b, unsigned colour);
    // The same in the space of m (flags 3).
    void DrawLine3DWorld(const m4x4& m, const tVect3& a, const tVect3& b, unsigned colour);
    // A triangle a (0, 0), b (1, 0), c (1, 1); nothing while m_nTriangleShader is -1.
    void DrawTriangle3D(const tVect3& a, const tVect3& b, const tVect3& c, unsigned colour);
    void DrawTriangle3DWorld(const m4x4& m, const tVect3& a, const tVect3& b, const tVect3& c, unsigned colour);
    // Three lines of length 2 through p along the world axes.
    void DrawPoint(const tVect3& p, unsigned colour);
    // A line from origin + length * dir to origin - length * dir, drawn by
    // the global `render` (nothing without one); likewise DrawSeg.
    void DrawRay(_tRay& ray, unsigned colour, float length);
    void DrawSeg(_tSegment& seg, unsigned colour);
    // The twelve edges of the box.
    void DrawAABB(tAABB& box, unsigned colour);
    // Writes the box's corners (TransformBox), then 12 face triangles and 12 edges.
    void DrawBox(_tBox& box, unsigned colour);
    // An upright cylinder (its axis is ignored) of count sides: 4 * count
    // face triangles, then 3 * count lines; nothing for a count below 1.
    void DrawCylinder(_tCylinder& cyl, int count, unsigned colour);
    // A square of half size size on the plane (two face triangles) and a
    // grid of lines 4 units apart, drawn by the global `render`.
    void DrawPlane(_tPlane& plane, unsigned colour, float size);
    // 16 lines round centre in the plane across normal; the first point is
    // centre + (0, radius, 0) turned by the look-along rotation of normal.
    void DrawCircle3D(tVect3 centre, tVect3 normal, float radius, unsigned colour);
    // The axis line from apex to base, circles of radius1 and radius2 round
    // base across the axis, and 8 lines from the apex to the radius2 circle.
    void DrawCone3D(tVect3 apex, tVect3 base, float radius1, float radius2, unsigned colour);
    // Nothing when the box round the sphere lies outside the camera's view
    // volume; else 96 face triangles, then their 288 edges.
    void DrawSphere(_tSphere& sphere, unsigned colour);
    // The unit sphere in the space of m (an ellipsoid), not culled.
    void DrawElipsoid(const m4x4& m, unsigned colour);
    // One sphere triangle a, b, c round centre, split in two toward the
    // sphere until depth 3 (8 triangles from depth 0): the triangles, or
    // their three edges each when wire is set.
    void DrawSR(tVect3& centre, tVect3& a, tVect3& b, tVect3& c, float radius, int depth, unsigned colour, int wire);
    void DrawSRWorld(const m4x4& m, tVect3& centre, tVect3& a, tVect3& b, tVect3& c, float radius, int depth,
                     unsigned colour, int wire);
    // An arrow of length size from `from` along dir (only its direction
    // counts; zero: along z): the shaft, then four barbs, all lines.
    void DrawDart(const tVect3& from, const tVect3& dir, unsigned colour, float size);
    // The faces' colour: red, green and blue halved, alpha divided by four.
    static unsigned DebugFaceColour(unsigned colour)
    {
        return (((colour >> 1) & 0x7e000000u) | (colour & 0xfefefeu)) >> 1;
    }

    // ---- statics (spelled Manged, as exported) -----------------------------------------------------
    static int m_nMangedBuffersSize, m_nMangedPTanksSize, m_nMangedZBuffersSize, m_nMangedTargetsSize;
    static int m_nMangedBuffersGrow, m_nMangedPTanksGrow, m_nMangedZBuffersGrow, m_nMangedTargetsGrow;
    static unsigned m_nPipelineParamSize;
    static int m_nLineShader, m_nWireShader, m_nTriangleShader;
    static float m_fViewScaleX, m_fViewScaleY;
    static int m_nViewOffsetX, m_nViewOffsetY;
    static int m_bShowTris, m_bShowNormals, m_bShowMeshes;
    static int m_nSystemTrianglesCount, m_nTnlTrianglesCount, m_nSystemRenderedTrianglesCount,
        m_nTnlRenderedTrianglesCount, m_nFlushes, m_nSystemVertexesCount, m_nTnlVertexesCount,
        m_nSystemRenderedVertexesCount, m_nTnlRenderedVertexesCount;
    static void (*m_ScreenShotDrawCallBack)(void*);

protected:
    // Fields as after construction: no tables, an empty batch with shader -1,
    // vertex type 0, triangle lists, flags 1; the default target and camera;
    // fog off (colour 0xFFFFFF, 0 to 300); the pipeline block of
    // m_nPipelineParamSize bytes; statistics and view statics reset.
    cRender();

    // ---- for backends ------------------------------------------------------------------------------
    // Makes the four empty tables with the capacities and growth steps of the statics.
    void CreateTables();
    // Destroys the tables and every buffer and tank in them (z-buffer
    // surfaces are not released).
    void DestroyTables();
    // Appends empty slots until slot exists, then stores the buffer there.
    void StoreBuffer(int slot, cRenderBuffer* buffer);
    // The same for a tank; the particle-tanks count rises by 1.
    void StoreParticleTank(int slot, cRenderParticleTank* tank);
    // Fills record slot (or appends it when slot is the table's count) with
    // reference count 1.
    void StoreZBuffer(int slot, void* surface, int width, int height, _tRenderPixelFormat format);
    // Appends a copy of the target to the table.
    void AddTarget(const cRenderTarget& target);
    // Removes the first target of the table equal to target; 1 when one was.
    int RemoveTarget(const cRenderTarget& target);
    // Forgets the batch's contents; its shared settings stay.
    void EmptyBatch();
    // The two checks every screenshot makes: 1 when a screenshot callback is
    // registered and no frame is open; otherwise 0 after "ScreenShot call
    // back was not set\n" or "ScreenShot can not be take inside
    // BeginFrame() EndFrame()\n" on channel 0. Backends' captures call it too.
    int ScreenShotAllowed();

    // ---- fields -------------------------------------------------------------------------------------
    tRenderParam m_params;
    tRenderCapability m_caps;
    HWND m_hWnd;

    m4x4 m_mWorld0;                     // batch world matrix
    unsigned char* m_pVertexMem;        // RENDER_BATCH_VERTEX_BYTES
    unsigned short* m_pIndexMem;        // RENDER_BATCH_INDICES
    int m_nDynVertexCount;
    int m_nDynVertexBytes;
    int m_nDynIndexCount;
    int m_nDynIndexBytes;
    int m_nDynPrimitiveCount;
    int m_nShaderSubIndex;
    int m_nShader;
    _tRenderVertexType m_nDynVertexType;
    _tRenderPrimitive m_nDynPrimitive;
    int m_nDynFlags;

    cRenderTarget m_target;             // current target
    cList<cRenderTarget>* m_pTargets;
    cList<cRenderZBuffer>* m_pZBuffers;
    int m_nZBufferCount;
    int m_bFog;
    unsigned m_nFogColor;
    float m_fFogStart;
    float m_fFogEnd;
    tRenderLight m_lights[4];
    int m_nLightsCount;
    unsigned m_nAmbient;
    uint16_t m_nLightsPerType[RENDER_LIGHT_TYPES];
    uint16_t m_nLightIndices[RENDER_LIGHT_TYPES][4];
    cList<cRenderBuffer*>* m_pBuffers;
    int m_nBuffersCount;
    cList<cRenderParticleTank*>* m_pParticleTanks;
    int m_nParticleTanksCount;
    m4x4 m_mDeviceProj;
    m4x4 m_mDeviceView;
    cRenderCamera m_camera;             // current camera
    cRenderPipelineParam* m_pPipelineParam;
    int m_bFrameBegin;
    unsigned m_nCurrentFrame;
    float m_fGamma[3];                  // red, green, blue
    float m_fContrast[3];
    float m_fBrightness[3];
    tRect<float> m_rClip;               // 2D clipping rectangle
    int m_bClipping;
    int m_bTrueStripClipping;
    int m_nScreenWidth;
    int m_nScreenHeight;

    // ---- screen-space internals ---------------------------------------------------------------------
    // Clips a segment to the clipping rectangle in place; 1 when a part
    // remains. Points on the right or bottom edge count as outside.
    int ClipLine2D(tVect2& p1, tVect2& p2);
    // One edge of Sutherland-Hodgman clipping (points on the edge are
    // inside); out needs room for 2 * count points.
    void ClipPolyLeft(tVect2* in, int count, tVect2* out, int& outCount);
    void ClipPolyRight(tVect2* in, int count, tVect2* out, int& outCount);
    void ClipPolyTop(tVect2* in, int count, tVect2* out, int& outCount);
    void ClipPolyBottom(tVect2* in, int count, tVect2* out, int& outCount);
    // Clips the polygon in place against all four edges; points needs room
    // for count + 4 (enough for any convex polygon). A result that would not
    // fit leaves count 0 (logged).
    void ClipPoly(tVect2* points, int& count);

private:
    // Handle checks: the object, or null after a channel-21 line naming the operation.
    cRenderBuffer* CheckedBuffer(int handle, const char* operation) const;
    cRenderParticleTank* CheckedParticleTank(int handle, const char* operation) const;
    cRenderZBuffer* CheckedZBuffer(int index, const char* operation) const;
    // Lowers a record's reference count; the last one releases and frees it.
    void ReleaseZBufferRecord(cRenderZBuffer& record);
    // Screen to camera space at depth z for the current camera and viewport.
    tVect3 ScreenToCamera(float x, float y, float z) const;
    // The four tVXColor corners of a camera-space quad carried to world space, pushed with flags 1.
    void PushWorldQuad(const tVect3 cameraCorners[4], unsigned colour, const tRect<float>& texRect, int shader);
};

// The renderer in use; null until the render interface creates it.
extern cRender* render;
