#include "platform/d3d8/sim_config.h"

#include <cstdlib>
#include <cstring>

#include "platform/d3d8/device.h"

namespace d3d8sim {

namespace {

// ResetConfig restores each member by hand except factories, so a new setting needs a line there
// too.
struct tConfig
{
    // Empty means the default adapter stands in, which AdapterCount counts as 1.
    std::vector<sim::tAdapter> adapters;
    std::string backend;   // the setting; empty: the environment decides
    bool noDirect3D = false;
    int loseAtFrame = -1;
    bool clusterFit = false;
    std::vector<std::string> leakReport;
    struct tFactory
    {
        std::string name;
        cBackend* (*make)(HWND);
        // May be null when the backend leaves the default adapter as it is; make is called
        // unchecked.
        void (*adjust)(sim::tAdapter&);
    };
    std::vector<tFactory> factories;
};

// Built on first use, so a static initializer in another source file can register a factory
// whatever the initialization order.
tConfig& Config()
{
    static tConfig* config = new tConfig;   // never destroyed: devices may end in static destructors
    return *config;
}

// Built once and kept apart from the settings, so a reference to it outlives SetAdapters and
// ResetConfig.
const sim::tAdapter& Default()
{
    static const sim::tAdapter adapter = sim::DefaultAdapter();
    return adapter;
}

}   // namespace

int AdapterCount()
{
    return Config().adapters.empty() ? 1 : static_cast<int>(Config().adapters.size());
}

// The index is ignored while no adapters are set; otherwise it must lie in 0 to AdapterCount() -
// 1, as nothing checks it. A reference to a configured adapter ends with the next SetAdapters or
// ResetConfig. The default comes back here without a backend's adjustments, which CurrentAdapters
// applies.
const sim::tAdapter& Adapter(int index)
{
    return Config().adapters.empty() ? Default() : Config().adapters[static_cast<size_t>(index)];
}

bool NoDirect3D() { return Config().noDirect3D; }
int LoseAtFrame() { return Config().loseAtFrame; }
bool ClusterFit() { return Config().clusterFit; }

void SetLastLeakReport(std::vector<std::string> lines)
{
    Config().leakReport = std::move(lines);
}

std::string ChosenBackend()
{
    if (!Config().backend.empty())
        return Config().backend;
    const char* env = getenv("TARVIK_D3D8");
    // A variable that is set but empty counts as unset. It is read again at each call, so a change
    // takes effect without a reset.
    return env && *env ? env : "record";
}

void RegisterBackendFactory(const char* name, cBackend* (*factory)(HWND window),
                            void (*adjust)(sim::tAdapter& adapter))
{
    // Names are not checked for duplicates: CreateBackend uses the first match, while
    // CurrentAdapters runs the adjust of each match in order.
    Config().factories.push_back({name, factory, adjust});
}

std::vector<sim::tAdapter> CurrentAdapters()
{
    // Configured adapters are returned exactly as given, so a test's caps are never altered by the
    // backend.
    if (!Config().adapters.empty())
        return Config().adapters;
    // Works on a copy, which keeps adjustments from piling up in the shared default over repeated
    // calls.
    sim::tAdapter adapter = Default();
    std::string backend = ChosenBackend();
    for (const auto& factory : Config().factories)
        if (factory.name == backend && factory.adjust)
            factory.adjust(adapter);
    return {adapter};
}

cBackend* CreateBackend(const std::string& name, HWND window)
{
    // Tested before the factories, so one registered as "record" would not be reached.
    if (name == "record")
        return CreateRecordBackend();
    for (const auto& factory : Config().factories)
        if (factory.name == name)
            return factory.make(window);
    // An unknown name is reported but still yields a backend.
    CallLog().Message("D3D8: no backend '%s'; the recording backend serves\n", name.c_str());
    return CreateRecordBackend();
}

}   // namespace d3d8sim

namespace sim {

using namespace d3d8sim;

tAdapter DefaultAdapter()
{
    tAdapter a;
    a.description = "Tarvik Direct3D 8 stand-in";
    // Zeroes the whole structure first, so a capability not set below reads as absent or 0.
    a.caps = {};
    a.caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    a.caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
    a.caps.TextureCaps =
        D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP | D3DPTEXTURECAPS_PROJECTED;
    a.caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                               D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR |
                               D3DPTFILTERCAPS_MAGFANISOTROPIC;
    a.caps.CubeTextureFilterCaps = a.caps.TextureFilterCaps;
    a.caps.TextureOpCaps = 0x1FFF;   // DISABLE .. BLENDTEXTUREALPHA
    a.caps.MaxSimultaneousTextures = 4;
    a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = 4096;
    a.caps.MaxTextureAspectRatio = 0;
    a.caps.MaxAnisotropy = 16;
    a.caps.MaxVertexBlendMatrixIndex = 0;
    // The high word marks the shader kind and the low bytes are major and minor: 0xFFFE0101 is vs
    // 1.1, 0xFFFF0101 is ps 1.1.
    a.caps.VertexShaderVersion = 0xFFFE0101;
    a.caps.PixelShaderVersion = 0xFFFF0101;
    a.caps.MaxPixelShaderValue = 1.0f;
    a.desktop = {1024, 768, 0, D3DFMT_X8R8G8B8};
    // Two formats by three sizes give six modes, with the X8R8G8B8 ones first. The u suffixes keep
    // the pairs unsigned, as braces would refuse a narrowing from int.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto size : {std::make_pair(640u, 480u), std::make_pair(800u, 600u), std::make_pair(1024u, 768u)})
            a.modes.push_back({size.first, size.second, 60, format});
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                        D3DFMT_R8G8B8,   D3DFMT_DXT1,     D3DFMT_DXT2,   D3DFMT_DXT3,     D3DFMT_DXT4,
                        D3DFMT_DXT5};
    a.cubeFormats = a.textureFormats;
    a.targetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    // depthMatches stays empty, so each of these goes with each target format.
    a.depthFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};
    return a;
}

void SetAdapters(const std::vector<tAdapter>& adapters)
{
    Config().adapters = adapters;
}

// Registered factories stay, so a backend can still be chosen by name after a reset.
void ResetConfig()
{
    tConfig& c = Config();
    c.adapters.clear();
    c.backend.clear();
    c.noDirect3D = false;
    c.loseAtFrame = -1;
    c.clusterFit = false;
    c.leakReport.clear();
    CallLog().ResetFaults();
    CallLog().ResetCounts();
    CallLog().Clear();
    CallLog().Enable(false);
    CallLog().SetFilter({});
}

// Null and "" both hand the choice back to the environment.
void SetBackend(const char* name) { Config().backend = name ? name : ""; }
std::string BackendName() { return ChosenBackend(); }
void SetNoDirect3D(bool none) { Config().noDirect3D = none; }

void FailCall(const char* method, int k, HRESULT code)
{
    eMethod m = MethodByName(method);
    if (m == M_COUNT)
        CallLog().Message("D3D8: no method '%s' to make fail\n", method ? method : "");
    CallLog().AddFault(m, k, code);
}

void LoseDeviceAtFrame(int frame) { Config().loseAtFrame = frame; }

void LoseDevice(IDirect3DDevice8* device)
{
    if (device)
        DeviceOf(device)->Lose();
}

void SetDxtClusterFit(bool on) { Config().clusterFit = on; }
bool DxtClusterFit() { return Config().clusterFit; }
void SetMessageCallback(void (*callback)(const char* line)) { CallLog().SetCallback(callback); }

void EnableCallLog(bool on) { CallLog().Enable(on); }
void FilterCallLog(const std::vector<std::string>& methods) { CallLog().SetFilter(methods); }
const std::vector<std::string>& CallLogLines() { return CallLog().Lines(); }
void ClearCallLog() { CallLog().Clear(); }

uint64_t CallCount(const char* method)
{
    eMethod m = MethodByName(method);
    // A misspelled method gives 0, the same as one that was never called.
    return m == M_COUNT ? 0 : CallLog().Count(m);
}

std::vector<std::string> LiveObjects() { return LiveObjectIds(); }
const std::vector<std::string>& LastLeakReport() { return Config().leakReport; }

const char* ObjectId(IDirect3DDevice8* object) { return object ? DeviceOf(object)->Id() : ""; }
const char* ObjectId(IDirect3DBaseTexture8* object) { return object ? TextureOf(object)->Id() : ""; }
const char* ObjectId(IDirect3DSurface8* object) { return object ? SurfaceOf(object)->Id() : ""; }
const char* ObjectId(IDirect3DVertexBuffer8* object) { return object ? VertexBufferOf(object)->Id() : ""; }
const char* ObjectId(IDirect3DIndexBuffer8* object) { return object ? IndexBufferOf(object)->Id() : ""; }
// The cast moves from the interface base to the whole object, so the pointer must come from a
// cSwapChain.
const char* ObjectId(IDirect3DSwapChain8* object) { return object ? static_cast<cSwapChain*>(object)->Id() : ""; }

DWORD RenderState(IDirect3DDevice8* device, D3DRENDERSTATETYPE state)
{
    // A state out of range reads as 0, which can't be told from a state set to 0.
    return state < 256 ? DeviceOf(device)->State().renderStates[state] : 0;
}

DWORD StageState(IDirect3DDevice8* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    return stage < kMaxStages && type < 32 ? DeviceOf(device)->State().stageStates[stage][type] : 0;
}

IDirect3DBaseTexture8* Texture(IDirect3DDevice8* device, DWORD stage)
{
    cBaseTexture* texture = stage < kMaxStages ? DeviceOf(device)->State().textures[stage] : nullptr;
    // cBaseTexture does not derive from the Direct3D interface, so the virtual Interface() makes
    // the conversion. No reference is added, so the caller must not release the result.
    return texture ? texture->Interface() : nullptr;
}

D3DMATRIX Transform(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE type)
{
    const tDeviceState& s = DeviceOf(device)->State();
    switch (type)
    {
    case D3DTS_VIEW: return s.view;
    case D3DTS_PROJECTION: return s.projection;
    case D3DTS_WORLD: return s.world;
    case D3DTS_WORLD1: return s.world1;
    // Types not named above land here, and the mask keeps the index in 0 to 7: D3DTS_TEXTURE3
    // gives 3, and a type 9 above D3DTS_TEXTURE0 wraps to 1.
    default: return s.textureMatrices[(type - D3DTS_TEXTURE0) & 7];
    }
}

D3DVIEWPORT8 Viewport(IDirect3DDevice8* device) { return DeviceOf(device)->State().viewport; }
// The index wraps at eight, so 8 reads light 0; LightEnabled wraps the same way.
D3DLIGHT8 Light(IDirect3DDevice8* device, DWORD index) { return DeviceOf(device)->State().lights[index & 7]; }
BOOL LightEnabled(IDirect3DDevice8* device, DWORD index) { return DeviceOf(device)->State().lightEnabled[index & 7]; }
D3DMATERIAL8 Material(IDirect3DDevice8* device) { return DeviceOf(device)->State().material; }
DWORD VertexShader(IDirect3DDevice8* device) { return DeviceOf(device)->State().vertexShader; }
DWORD PixelShader(IDirect3DDevice8* device) { return DeviceOf(device)->State().pixelShader; }

const float* VertexShaderConstant(IDirect3DDevice8* device, DWORD reg)
{
    // Points at the register inside the device's state rather than a copy; null marks a register
    // out of range.
    return reg < kVertexConstants ? DeviceOf(device)->State().vertexConstants[reg] : nullptr;
}

const float* PixelShaderConstant(IDirect3DDevice8* device, DWORD reg)
{
    return reg < kPixelConstants ? DeviceOf(device)->State().pixelConstants[reg] : nullptr;
}

IDirect3DVertexBuffer8* StreamSource(IDirect3DDevice8* device, UINT* stride)
{
    const tDeviceState& s = DeviceOf(device)->State();
    // The stride is optional, and is written even when no buffer is bound.
    if (stride)
        *stride = s.stride0;
    return s.stream0;
}

IDirect3DIndexBuffer8* Indices(IDirect3DDevice8* device, UINT* baseVertex)
{
    const tDeviceState& s = DeviceOf(device)->State();
    if (baseVertex)
        *baseVertex = s.baseVertex;
    return s.indices;
}

IDirect3DSurface8* RenderTarget(IDirect3DDevice8* device) { return DeviceOf(device)->State().renderTarget; }
IDirect3DSurface8* DepthStencil(IDirect3DDevice8* device) { return DeviceOf(device)->State().depthStencil; }
D3DGAMMARAMP GammaRamp(IDirect3DDevice8* device) { return DeviceOf(device)->State().gamma; }

std::vector<DWORD> VertexShaderTokens(IDirect3DDevice8* device, DWORD handle)
{
    cShader* shader = DeviceOf(device)->VertexShaderObject(handle);
    // Gives the function tokens without the declaration, copied so they outlive the shader. A
    // vertex shader made without a function is empty too, just like an unknown handle.
    return shader ? shader->Function() : std::vector<DWORD>();
}

std::vector<DWORD> PixelShaderTokens(IDirect3DDevice8* device, DWORD handle)
{
    cShader* shader = DeviceOf(device)->PixelShaderObject(handle);
    return shader ? shader->Function() : std::vector<DWORD>();
}

uint64_t DrawCount(IDirect3DDevice8* device) { return DeviceOf(device)->DrawCount(); }
uint64_t PresentCount(IDirect3DDevice8* device) { return DeviceOf(device)->PresentCount(); }
// Asks the device's own backend, so after a fallback in CreateBackend this can differ from
// BackendName().
const char* DeviceBackendName(IDirect3DDevice8* device) { return DeviceOf(device)->Backend()->Name(); }

}   // namespace sim
