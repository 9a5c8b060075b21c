#pragma once
// Configuration of the Direct3D 8 stand-in: the adapters Direct3D reports
// (a default one when nothing is configured), the backend behind the
// device, injected faults, the message callback, and the accessors tests
// use to read a device's state, the call log and the leak report.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "d3d8.h"

namespace sim {

struct tAdapter
{
    std::string description;
    D3DCAPS8 caps;
    bool capsFail = false;                   // GetDeviceCaps fails: the engine skips the adapter
    D3DDISPLAYMODE desktop;                  // the current display mode (refresh 0)
    std::vector<D3DDISPLAYMODE> modes;
    // Formats accepted by CheckDeviceFormat, per usage and resource type.
    std::vector<D3DFORMAT> textureFormats;       // usage 0, TEXTURE
    std::vector<D3DFORMAT> cubeFormats;          // usage 0, CUBETEXTURE
    std::vector<D3DFORMAT> targetFormats;        // RENDERTARGET, TEXTURE / CUBETEXTURE / SURFACE
    std::vector<D3DFORMAT> depthFormats;         // DEPTHSTENCIL, SURFACE
    // (target, depth) pairs of CheckDepthStencilMatch; empty: every pair matches.
    std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthMatches;
    // Multisample types besides NONE, for every format and window mode.
    std::vector<D3DMULTISAMPLE_TYPE> multiSamples;
    bool alphaBackBuffer = true;             // A8R8G8B8 back buffers on an X8R8G8B8 display
    uint32_t textureMemory = 256u << 20;     // bytes
};

// The adapter used when nothing is configured: desktop 1024 x 768
// X8R8G8B8; modes 640 x 480, 800 x 600, 1024 x 768 at 60 Hz in X8R8G8B8
// and R5G6B5; hardware T&L, windowed rendering, dynamic textures; POW2,
// cube maps with mips, projected textures; linear and anisotropic filters;
// operations DISABLE to BLENDTEXTUREALPHA without bump mapping; 4 stages;
// 4096 texels, anisotropy 16; vs and ps 1.1; 256 MiB; no bump formats.
tAdapter DefaultAdapter();

// Adapters reported from now on (empty: the default one).
void SetAdapters(const std::vector<tAdapter>& adapters);
// Everything back to the start: default adapter, backend from the
// environment, no faults, empty call log and counters, range-fit DXT.
void ResetConfig();

// "record" (CPU memory, nothing drawn) or "gl"; the setting wins over the
// environment variable TARVIK_D3D8, "record" when neither says.
void SetBackend(const char* name);
std::string BackendName();

// Faults.
void SetNoDirect3D(bool none);                     // Direct3DCreate8 gives null
void FailCall(const char* method, int k, HRESULT code);   // the k-th call of method from now fails
void LoseDeviceAtFrame(int frame);                 // devices made later are lost after that many Presents (-1: never)
void LoseDevice(IDirect3DDevice8* device);         // now

// DXT compression of D3DXLoadSurfaceFromSurface: squish's range fit by
// default, its cluster fit (slower, better) when set.
void SetDxtClusterFit(bool on);
bool DxtClusterFit();

// The stand-in's messages (argument errors and leaks, one line each, with
// its newline): the engine forwards them to its log. Without a callback
// they are kept in the call log as lines starting with "! ".
void SetMessageCallback(void (*callback)(const char* line));

// ---- call log
void EnableCallLog(bool on);
// Method names whose lines are kept; empty: all.
void FilterCallLog(const std::vector<std::string>& methods);
const std::vector<std::string>& CallLogLines();
void ClearCallLog();
// Calls of a method since the start (or ResetConfig).
uint64_t CallCount(const char* method);

// ---- objects
// Ids of every live object ("device1", "tex3", ...).
std::vector<std::string> LiveObjects();
// The lines of the last leak report (a device ending with objects alive).
const std::vector<std::string>& LastLeakReport();
// The id of an object ("" for null).
const char* ObjectId(IDirect3DDevice8* object);
const char* ObjectId(IDirect3DBaseTexture8* object);
const char* ObjectId(IDirect3DSurface8* object);
const char* ObjectId(IDirect3DVertexBuffer8* object);
const char* ObjectId(IDirect3DIndexBuffer8* object);
const char* ObjectId(IDirect3DSwapChain8* object);

// ---- device state
DWORD RenderState(IDirect3DDevice8* device, D3DRENDERSTATETYPE state);
DWORD StageState(IDirect3DDevice8* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type);
IDirect3DBaseTexture8* Texture(IDirect3DDevice8* device, DWORD stage);
D3DMATRIX Transform(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE type);
D3DVIEWPORT8 Viewport(IDirect3DDevice8* device);
D3DLIGHT8 Light(IDirect3DDevice8* device, DWORD index);
BOOL LightEnabled(IDirect3DDevice8* device, DWORD index);
D3DMATERIAL8 Material(IDirect3DDevice8* device);
DWORD VertexShader(IDirect3DDevice8* device);
DWORD PixelShader(IDirect3DDevice8* device);
const float* VertexShaderConstant(IDirect3DDevice8* device, DWORD reg);
const float* PixelShaderConstant(IDirect3DDevice8* device, DWORD reg);
IDirect3DVertexBuffer8* StreamSource(IDirect3DDevice8* device, UINT* stride);
IDirect3DIndexBuffer8* Indices(IDirect3DDevice8* device, UINT* baseVertex);
IDirect3DSurface8* RenderTarget(IDirect3DDevice8* device);   // not counted
IDirect3DSurface8* DepthStencil(IDirect3DDevice8* device);   // not counted
D3DGAMMARAMP GammaRamp(IDirect3DDevice8* device);
// The tokens a shader was created with (empty for an unknown handle).
std::vector<DWORD> VertexShaderTokens(IDirect3DDevice8* device, DWORD handle);
std::vector<DWORD> PixelShaderTokens(IDirect3DDevice8* device, DWORD handle);
// Draws the backend carried out (those that reached it) and presents.
uint64_t DrawCount(IDirect3DDevice8* device);
uint64_t PresentCount(IDirect3DDevice8* device);
const char* DeviceBackendName(IDirect3DDevice8* device);

}   // namespace sim
