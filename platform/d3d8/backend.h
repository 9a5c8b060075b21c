#pragma once
// What a backend of the stand-in sees: the device's whole shadow state, and
// resolved snapshots at draw and clear time. The device front end keeps
// every Direct3D rule (validation, defaults, the UP-draw and target rules),
// so each backend only turns resolved state into work: the recording
// backend keeps contents in CPU memory, the OpenGL backend renders.
#include <cstdint>

#include "d3d8.h"
#include "platform/d3d8/resources.h"

namespace d3d8sim {

constexpr int kMaxStages = 8;
constexpr int kMaxLights = 8;
constexpr int kVertexConstants = 96;
constexpr int kPixelConstants = 8;

// Groups of state a Set call changed; a backend clears what it has taken.
enum : uint32_t
{
    DIRTY_RASTER = 1u << 0,       // fill, cull, colour write, dither, z bias
    DIRTY_BLEND = 1u << 1,        // alpha blend and alpha test
    DIRTY_DEPTH = 1u << 2,        // z and stencil
    DIRTY_FOG = 1u << 3,
    DIRTY_LIGHTING = 1u << 4,     // lighting states, lights, material, ambient
    DIRTY_VIEW = 1u << 5,
    DIRTY_PROJECTION = 1u << 6,
    DIRTY_WORLD = 1u << 7,        // WORLD and WORLD1, vertex blending
    DIRTY_VIEWPORT = 1u << 8,
    DIRTY_TARGET = 1u << 9,
    DIRTY_SHADERS = 1u << 10,     // vertex and pixel shader, constants
    DIRTY_STREAMS = 1u << 11,
    DIRTY_STAGE0 = 1u << 16,      // stage i: DIRTY_STAGE0 << i (states, texture, texture matrix)
    DIRTY_ALL = 0xFFFFFFFFu,
};

struct tDeviceState
{
    DWORD renderStates[256];
    DWORD stageStates[kMaxStages][32];
    cBaseTexture* textures[kMaxStages];   // held (counted) by the device
    D3DMATRIX view, projection, world, world1;
    D3DMATRIX textureMatrices[kMaxStages];
    D3DVIEWPORT8 viewport;
    D3DLIGHT8 lights[kMaxLights];
    BOOL lightEnabled[kMaxLights];
    D3DMATERIAL8 material;
    DWORD vertexShader;                   // FVF code or handle
    cShader* vertexProgram;               // for a handle
    DWORD pixelShader;
    cShader* pixelProgram;
    float vertexConstants[kVertexConstants][4];
    float pixelConstants[kPixelConstants][4];
    cVertexBuffer* stream0;               // held
    UINT stride0;
    cIndexBuffer* indices;                // held
    UINT baseVertex;
    cSurface* renderTarget;               // held
    cSurface* depthStencil;               // held; null: no depth buffer
    D3DGAMMARAMP gamma;
    uint32_t dirty;
};

// One draw, resolved and checked by the front end.
struct tDrawSnapshot
{
    tDeviceState* state;
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    UINT elementCount;        // indices (indexed) or vertices to draw
    DWORD fvf;                // vertex format; with a vertex program its declaration rules
    UINT stride;
    // Vertices: a buffer (vertexBuffer) or the caller's memory; vertexData
    // points at vertex 0 of the draw's numbering (base vertex applied).
    cVertexBuffer* vertexBuffer;
    const uint8_t* vertexData;
    UINT firstVertex;         // non-indexed: first vertex drawn
    // Indexed draws: the indices and the range they reach (checked).
    cIndexBuffer* indexBuffer;
    const uint16_t* indexData;   // the first index drawn
    UINT minVertex, maxVertex;   // smallest and largest index used
    int stageCount;              // stages before the first COLOROP DISABLE
};

struct tClearSnapshot
{
    tDeviceState* state;
    DWORD flags;              // z and stencil dropped without a depth surface
    D3DCOLOR colour;
    float z;
    DWORD stencil;
    uint32_t x0, y0, x1, y1;  // the viewport, inside the target
};

class cBackend
{
public:
    virtual ~cBackend() = default;
    virtual const char* Name() const = 0;

    // Resources: made with their CPU contents, changed by an unlock or a
    // copy (dirty area in the resource), destroyed.
    virtual void CreateResource(cResource* resource) {}
    virtual void DestroyResource(cResource* resource) {}
    virtual void UploadSurface(cSurface* surface) {}
    virtual void UploadBuffer(cBuffer* buffer) {}
    // Makes the CPU contents of a surface current (before a lock or a copy
    // reads it).
    virtual void ReadBack(cSurface* surface) {}
    virtual void CreateShader(cShader* shader) {}
    virtual void DestroyShader(cShader* shader) {}

    virtual void Draw(const tDrawSnapshot& draw) = 0;
    virtual void Clear(const tClearSnapshot& clear) = 0;
    // Whole surfaces of equal size and format.
    virtual void Copy(cSurface* source, cSurface* dest) = 0;
    // Shows the back buffer in the window (gamma ramp as given).
    virtual void Present(cSurface* backBuffer, HWND window, const D3DGAMMARAMP& gamma) = 0;
    // Fills an A8R8G8B8 surface with the window's last presented image at
    // (0, 0), black (alpha 0xFF) elsewhere.
    virtual void FrontBuffer(HWND window, cSurface* dest) = 0;
};

// The CPU work of the recording backend, shared with any backend that
// keeps a surface in CPU memory.
void ClearSurfaceCpu(cSurface* surface, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, D3DCOLOR colour,
                     float z, DWORD stencil, DWORD flags);
void CopySurfaceCpu(const cSurface* source, cSurface* dest);

cBackend* CreateRecordBackend();

}   // namespace d3d8sim
