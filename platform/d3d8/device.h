#pragma once
// The Direct3D 8 device of the stand-in: the whole shadow state, argument
// checks with Direct3D's error codes and a log line, the Direct3D rules
// (viewport reset by SetRenderTarget, clears limited to the viewport, UP
// draws unbinding stream 0 and the indices, index checks against the bound
// buffer, loss), the call log, and dispatch of resolved state to a backend.
#include <memory>
#include <string>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/backend.h"
#include "platform/d3d8/call_log.h"
#include "platform/d3d8/object.h"
#include "platform/d3d8/sim_config.h"

namespace d3d8sim {

class cDirect3D8;

// The configuration as the stand-in reads it.
int AdapterCount();
const sim::tAdapter& Adapter(int index);
bool NoDirect3D();
int LoseAtFrame();
bool ClusterFit();
// The backend a new device gets ("record" or "gl").
std::string ChosenBackend();
cBackend* CreateBackend(const std::string& name, HWND window);
// Installed by the OpenGL backend when it is linked in; adjust (may be
// null) fits the default adapter to what the backend can do.
void RegisterBackendFactory(const char* name, cBackend* (*factory)(HWND window),
                            void (*adjust)(sim::tAdapter& adapter));
// The adapters a new Direct3D object reports.
std::vector<sim::tAdapter> CurrentAdapters();

// Checks of the adapter's configuration, shared by IDirect3D8 and the device.
bool AcceptsFormat(const sim::tAdapter& adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
bool DepthMatches(const sim::tAdapter& adapter, D3DFORMAT target, D3DFORMAT depth);
// Bytes of one vertex of an FVF code, 0 for a code the device cannot draw.
uint32_t FvfSize(DWORD fvf);

class cDevice : public IDirect3DDevice8, public cObject
{
public:
    // The adapter's configuration; the behaviour flags were checked by CreateDevice.
    cDevice(cDirect3D8* direct3d, const sim::tAdapter& config, HWND focus, const D3DPRESENT_PARAMETERS& pp);
    // Makes the implicit surfaces and the backend; an error code on failure.
    HRESULT Init();

    D3D8SIM_COUNTED

    HRESULT TestCooperativeLevel() override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT SetPixelShader(DWORD handle) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;

    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;

    HRESULT SetRenderTarget(IDirect3DSurface8* colour, IDirect3DSurface8* depth) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** surface) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** chain) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;

    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                      const POINT* points) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* dest) override;

    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;

    // ---- for resources, the configuration and tests
    std::string Describe() const override;
    cBackend* Backend() const { return m_pBackend.get(); }
    const tDeviceState& State() const { return m_state; }
    tDeviceState& MutableState() { return m_state; }
    const sim::tAdapter& AdapterConfig() const { return m_adapter; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_pp; }
    HWND Window() const { return m_pp.hDeviceWindow ? m_pp.hDeviceWindow : m_focus; }
    bool IsLost() const { return m_bLost; }
    void Lose();
    // Shows a back buffer through the backend; a device frame counts
    // towards an injected loss.
    HRESULT PresentSurface(cSurface* backBuffer, HWND window, bool deviceFrame);
    uint64_t DrawCount() const { return m_nDraws; }
    uint64_t PresentCount() const { return m_nPresents; }
    cShader* VertexShaderObject(DWORD handle) const;
    cShader* PixelShaderObject(DWORD handle) const;

    // Children: every object made by this device registers here.
    void AddChild(cObject* object);
    void RemoveChild(cObject* object);
    int NextId(const char* kind);
    void AddVideoBytes(int64_t delta) { m_nVideoBytes += delta; }

    // A message of the stand-in, naming the method.
    void Error(eMethod method, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    void Destroy() override;

private:
    ~cDevice() override;
    HRESULT Fail(eMethod method, HRESULT result, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void SetDefaultStates();
    // Checks shared by the four draws: scene, shader, primitive count.
    HRESULT CheckDraw(eMethod method, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* elements);
    void Dispatch(tDrawSnapshot& draw);
    HRESULT CheckTextureArgs(eMethod method, UINT width, UINT height, UINT* levels, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool, D3DRESOURCETYPE type, const tFormatInfo** info);
    HRESULT CheckVideoMemory(eMethod method, D3DPOOL pool, uint32_t bytes);
    // Binds an object in a state slot, counting it (surfaces of the device
    // itself are not counted, so the device can still end).
    template <class T>
    void Hold(T*& slot, T* object);
    void DrawUnbind();
    void ReleaseBindings();

    cDirect3D8* m_pDirect3D;
    sim::tAdapter m_adapter;
    HWND m_focus;
    D3DPRESENT_PARAMETERS m_pp;
    std::unique_ptr<cBackend> m_pBackend;
    tDeviceState m_state;
    cSurface* m_pBackBuffer = nullptr;
    cSurface* m_pAutoDepth = nullptr;
    D3DDISPLAYMODE m_displayMode;
    std::vector<cShader*> m_vertexShaders;   // handle = index << 1 | 1
    std::vector<cShader*> m_pixelShaders;    // handle = index (0 unused)
    std::vector<cObject*> m_children;
    std::vector<std::pair<std::string, int>> m_ids;
    int64_t m_nVideoBytes = 0;
    bool m_bInScene = false;
    bool m_bLost = false;
    int m_nLoseAtFrame = -1;
    uint64_t m_nPresents = 0;
    uint64_t m_nDraws = 0;
};

cDevice* DeviceOf(IDirect3DDevice8* device);

class cDirect3D8 : public IDirect3D8, public cObject
{
public:
    cDirect3D8();
    D3D8SIM_COUNTED
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* result) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) override;

private:
    ~cDirect3D8() override = default;
    // The adapters are read once, when the object is made.
    std::vector<sim::tAdapter> m_adapters;
    HRESULT CheckAdapter(eMethod method, UINT adapter, D3DDEVTYPE type);
};

}   // namespace d3d8sim
