#pragma once
// The vocabulary every drawing subsystem shares with the renderer: vertex
// layouts, buffer kinds, primitives, pixel formats, antialias and filter
// settings, particle-tank streams, the hardware light record, the device
// parameter, capability and configuration records, the exported lookup
// tables and the small functions that describe these values.
//
// Vertex records are the device's vertex formats byte for byte (the backend
// hands them over unchanged), so their sizes and offsets are fixed below by
// static checks. The parameter, capability and configuration records are
// runs of 32-bit values copied whole.
#include <cstddef>
#include <cstdint>

#include "math/color.h"
#include "math/vector.h"

// ---- vertex types --------------------------------------------------------------

enum _tRenderVertexType : int32_t
{
    RENDER_VERTEX_BSP = 0,            // tVXBsp, 40 bytes
    RENDER_VERTEX_COLOR = 1,          // tVXColor, 24
    RENDER_VERTEX_MESH = 2,           // tVXMesh, 32
    RENDER_VERTEX_TMESH = 3,          // tVXTMesh, 36
    RENDER_VERTEX_BMESH = 4,          // tVXBMesh, 36
    RENDER_VERTEX_BMESH4BONE = 5,     // tVXBMesh4Bone, 48
    RENDER_VERTEX_PRELITBSP = 6,      // tVXPrelitBsp, 44
    RENDER_VERTEX_PRELITBMESH = 7,    // tVXPrelitBMesh, 40
    RENDER_VERTEX_COUNT = 8,
    RENDER_VERTEX_NONE = 9,           // "no vertex type" in the tables below
};

// World geometry: position, normal, texture and light-map coordinates.
struct tVXBsp
{
    tVect3 pos;
    tVect3 normal;
    float u, v;
    float lu, lv;   // light-map coordinates

    tVXBsp() {}   // fields unset
    tVXBsp(const tVect3& position, tVect3 n, float tu, float tv, float mu, float mv)
        : pos(position), normal(n), u(tu), v(tv), lu(mu), lv(mv) {}
    // Copying takes all 40 bytes.
    tVXBsp(const tVXBsp&) = default;
    tVXBsp& operator=(const tVXBsp&) = default;
};

// Coloured, textured geometry (sprites, debug shapes, fonts).
struct tVXColor
{
    tVect3 pos;
    uint32_t color;   // ARGB
    float u, v;
};

inline void SetVertex(tVXColor& v, const tVect3& pos, uint32_t colour, float u, float tv)
{
    v.pos = pos;
    v.color = colour;
    v.u = u;
    v.v = tv;
}

struct tVXMesh
{
    tVect3 pos;
    tVect3 normal;
    float u, v;
};

// A mesh vertex with its own colour.
struct tVXTMesh
{
    tVect3 pos;
    tVect3 normal;
    uint32_t color;   // ARGB
    float u, v;
};

// Blended between two world matrices; the weight belongs to the first.
struct tVXBMesh
{
    tVect3 pos;
    float weight;
    tVect3 normal;
    float u, v;
};

// Blended over four bones: three weights (the fourth is 1 minus their sum)
// and four bone indices, one byte each.
struct tVXBMesh4Bone
{
    tVect3 pos;
    float weight[3];
    uint8_t bones[4];
    tVect3 normal;
    float u, v;
};

// World geometry with baked vertex colour.
struct tVXPrelitBsp
{
    tVect3 pos;
    tVect3 normal;
    uint32_t color;   // ARGB
    float u, v;
    float lu, lv;   // light-map coordinates

    tVXPrelitBsp() {}   // fields unset
    // Copies all 44 bytes.
    tVXPrelitBsp& operator=(const tVXPrelitBsp&) = default;
};

// A blended mesh vertex with baked colour.
struct tVXPrelitBMesh
{
    tVect3 pos;
    float weight;
    tVect3 normal;
    uint32_t color;   // ARGB
    float u, v;
};

// ---- buffer kinds and primitives -------------------------------------------------

enum _tRenderBufferType : int32_t
{
    RENDER_BUFFER_INDEX16 = 0,       // unsigned 16-bit indices
    RENDER_BUFFER_BSP = 1,
    RENDER_BUFFER_COLOR = 2,
    RENDER_BUFFER_MESH = 3,
    RENDER_BUFFER_TMESH = 4,
    RENDER_BUFFER_BMESH = 5,
    // 6, 7 and 10: 56-byte elements without a vertex type; nothing makes them.
    RENDER_BUFFER_BMESH4BONE = 8,
    RENDER_BUFFER_PRELITBSP = 9,
    RENDER_BUFFER_PRELITBMESH = 11,
    RENDER_BUFFER_COUNT = 12,
};

// The Direct3D 8 primitive codes; the backend passes them through.
enum _tRenderPrimitive : int32_t
{
    RENDER_PRIMITIVE_POINTLIST = 1,
    RENDER_PRIMITIVE_LINELIST = 2,
    RENDER_PRIMITIVE_LINESTRIP = 3,
    RENDER_PRIMITIVE_TRIANGLELIST = 4,
    RENDER_PRIMITIVE_TRIANGLESTRIP = 5,
    RENDER_PRIMITIVE_TRIANGLEFAN = 6,
};

// ---- pixel formats ---------------------------------------------------------------

// 1 to 27 are the Direct3D 8 formats of the same names; 28 to 37 have no
// Direct3D 8 counterpart.
enum _tRenderPixelFormat : int32_t
{
    PF_UNKNOWN = 0,
    PF_A8R8G8B8, PF_X8R8G8B8, PF_R5G6B5, PF_A1R5G5B5, PF_A4R4G4B4, PF_A8R3G3B2, PF_R3G3B2, PF_P8,
    PF_V8U8, PF_L6V5U5, PF_X8L8V8U8, PF_Q8W8V8U8, PF_V16U16, PF_W11V11U10, PF_A2W10V10U10,
    PF_DXT1, PF_DXT2, PF_DXT3, PF_DXT4, PF_DXT5,
    PF_D16_LOCKABLE, PF_D32, PF_D15S1, PF_D24S8, PF_D16, PF_D24X8, PF_D24X4S4,
    PF_F16, PF_F24S8,
    PF_A8R8G8B8_LIN, PF_X8R8G8B8_LIN, PF_A4R4G4B4_LIN, PF_R5G6B5_LIN, PF_D16_LIN, PF_D24S8_LIN, PF_F24S8_LIN,
    PF_F16_LIN,   // 37
    PF_COUNT,     // one past the last format
};

enum _tRenderAALias : int32_t
{
    RENDER_AALIAS_NONE = 0,
    RENDER_AALIAS_2X = 1,   // two samples
    RENDER_AALIAS_4X = 2,   // four samples
};

enum tRenderTFilter : int32_t
{
    RENDER_FILTER_NONE = 0,
    RENDER_FILTER_POINT = 1,
    RENDER_FILTER_BILINEAR = 2,
    RENDER_FILTER_TRILINEAR = 3,
    RENDER_FILTER_ANISOTROPIC = 4,
};

// ---- particle tanks --------------------------------------------------------------

// The five parallel per-particle streams of a particle tank.
enum _tRenderParticleTankFlag : int32_t
{
    RENDER_PTANK_POSITION = 0,   // tVect3 centre, stride 12
    RENDER_PTANK_SIZE = 1,       // width and height, stride 8
    RENDER_PTANK_COLOR = 2,      // ARGB, stride 4
    RENDER_PTANK_ROTATION = 3,   // radians, stride 4
    RENDER_PTANK_UVRECT = 4,     // u0, v0, u1, v1, stride 16
    RENDER_PTANK_STREAMS = 5,
};

// What a lock hands out for one stream: the first particle's element and
// the byte distance from one particle's element to the next.
struct tRenderParticleTankLockData
{
    void* data;
    uint32_t stride;
};

// ---- lights ----------------------------------------------------------------------

enum
{
    RENDER_LIGHT_POINT = 0,
    RENDER_LIGHT_SPOT = 1,
    RENDER_LIGHT_DIRECTIONAL = 2,   // the Direct3D light type is the value plus 1
    RENDER_LIGHT_TYPES = 3,
};

// A hardware light in the field order of a Direct3D 8 light (the backend
// copies it whole): 104 bytes.
struct tRenderLight
{
    int32_t type;   // RENDER_LIGHT_*
    tColor diffuse;
    tColor specular;
    tColor ambient;
    tVect3 position;
    tVect3 direction;
    float range;
    float falloff;
    float attenuation0;   // constant
    float attenuation1;   // linear
    float attenuation2;   // quadratic
    float theta;          // inner cone angle
    float phi;            // outer cone angle
};

// ---- device parameters, capabilities, configuration -------------------------------

// The device parameters the render interface derives from the configuration
// and the adapter and hands to cRender::Init; 31 consecutive 32-bit values
// copied whole. Formats are 0 where the adapter offers none.
struct tRenderParam
{
    int32_t nApi;                                 // 1 Direct3D, 0 none
    int32_t nAdapter;                             // adapter ordinal
    int32_t nWidth, nHeight;                      // back buffer, pixels
    int32_t nRefreshRate;                         // highest of the display mode; 0 in a window
    int32_t bWindowed;
    _tRenderPixelFormat pfBackBuffer;             // display format
    _tRenderPixelFormat pfDepth;                  // depth buffer
    _tRenderPixelFormat pfTextureAlpha;           // texture format with the most alpha bits
    _tRenderPixelFormat pfTexture;                // first texture format without alpha
    _tRenderPixelFormat pfCubeAlpha;              // the same for cube textures
    _tRenderPixelFormat pfCube;
    _tRenderPixelFormat pfTargetAlpha;            // render-target texture with the most alpha bits
    _tRenderPixelFormat pfTargetAlphaDepth;       // its depth format
    _tRenderPixelFormat pfTarget;                 // render-target texture without alpha
    _tRenderPixelFormat pfTargetDepth;
    _tRenderPixelFormat pfCubeTargetAlpha;        // the same for cube targets
    _tRenderPixelFormat pfCubeTargetAlphaDepth;
    _tRenderPixelFormat pfCubeTarget;
    _tRenderPixelFormat pfCubeTargetDepth;
    _tRenderPixelFormat pfEnvBump;                // PF_V8U8 or 0
    _tRenderPixelFormat pfLumEnvBump;             // PF_X8L8V8U8, else PF_L6V5U5, or 0
    int32_t bTripleBuffer;
    tRenderTFilter nTextureFilter;                // as configured
    tRenderTFilter nEffectiveTextureFilter;       // lowered to what the device supports
    int32_t nGamma, nBrightness, nContrast;       // configuration scale, 50 neutral
    _tRenderAALias nAntialias;
    int32_t bDithering;
    int32_t bSpecular;
};

// The device capabilities a backend's Init fills; 40 consecutive 32-bit
// values. Names follow the Lua globals cRender::ExportRenderCapability makes
// ("bCapsTnl" is bTnl).
struct tRenderCapability
{
    int32_t bTnl;                          // hardware transform and lighting
    int32_t nMaxVertexBlendMatrixIndex;
    int32_t bBufferKind[RENDER_BUFFER_COUNT];   // in buffer-kind order
    int32_t bFullScreenGamma;              // full-screen gamma ramps available
    int32_t nTextureMaxWidth;
    int32_t nTextureMaxHeight;
    int32_t nTextureMaxAspectRatio;
    int32_t bTexturePowOfTwo;
    int32_t bSquareTexture;
    int32_t bDynamicTextures;
    int32_t bWBuffer;
    int32_t nMaxAnisotropy;
    int32_t bPostProcessing;
    int32_t bCubeMap;
    int32_t bMipCubeMap;
    int32_t bEnvBumpMap;
    int32_t bLumEnvBumpMap;
    int32_t bProjectiveTextures;
    int32_t bCompressedTextures;
    int32_t bStageOperation[8];            // indexed by the stage operation, 0 replace .. 7 luminance bump
    int32_t nMaxStages;                    // texture stages
    int32_t nTextureMemory;                // bytes
};

// The render configuration, mirrored by the "r_" console variables; 21
// consecutive 32-bit values.
struct tRenderCfg
{
    int32_t nApi;             // 1 Direct3D; 0 and 4 the null renderer
    int32_t nAdapter;
    int32_t nWidth, nHeight;
    int32_t bWindowed;
    int32_t nDisplayBpp;
    int32_t nZBufferBpp;
    int32_t nTextureBpp;
    int32_t bTripleBuffer;
    int32_t nTextureFilter;   // tRenderTFilter
    int32_t nTextureScale;    // percent
    int32_t nGamma, nBrightness, nContrast;   // 50 neutral
    int32_t nShadowType;      // 0 none, 1 simple, 2 shadow maps, 3 also on models
    int32_t nShadowMapRes;    // texels
    int32_t nAntialias;       // _tRenderAALias
    int32_t bPostProcess;
    int32_t nReserved;        // no code interprets it
    int32_t bDithering;
    int32_t bSpecular;
};

// ---- exported tables -----------------------------------------------------------------

// Bytes of one vertex, by vertex type.
extern const uint32_t g_RenderVertexTypeSize[RENDER_VERTEX_COUNT];
// Bytes of one element, by buffer kind.
extern const uint32_t g_RenderBufferSize[RENDER_BUFFER_COUNT];
// Vertex type of a buffer kind (RENDER_VERTEX_NONE for 0, 6, 7 and 10).
extern const uint32_t g_RenderBuffer2Vertex[RENDER_BUFFER_COUNT];
// Buffer kind of a vertex type.
extern const uint32_t g_RenderVertex2Buffer[RENDER_VERTEX_COUNT];
// Read by nothing in the module.
extern const uint32_t g_RenderGLPrimitive[5];

// Columns of g_VertexComponentOffset.
enum
{
    VC_POSITION = 0,
    VC_WEIGHT = 1,      // the first blend weight
    VC_NORMAL = 2,
    VC_COLOR = 3,
    VC_UV = 4,
    VC_LIGHTMAP_UV = 5,
    VC_WEIGHT2 = 6,     // four-bone vertices only
    VC_WEIGHT3 = 7,
    VC_BONES = 8,       // the four bone-index bytes
    VC_COLUMNS = 12,
    VC_NONE = 255,      // the vertex type has no such component
};
// Byte offset of each component inside a vertex, by vertex type.
extern const uint8_t g_VertexComponentOffset[RENDER_VERTEX_COUNT][VC_COLUMNS];

// ---- descriptions ----------------------------------------------------------------------

// Bits per pixel; -1 for PF_UNKNOWN, the DXT formats and values outside 1-37.
int GetBpp(_tRenderPixelFormat format);
// Constant names: the format's ("UNKNOWN" outside 1-37); the vertex type's
// ("RENDER_VERTEX_UNSUPORTED" outside 0-7); "None", "2x", "4x" ("None" for
// other values); the filter's ("UNKNOWN" outside 0-4). Never null.
const char* GetDesc(_tRenderPixelFormat format);
const char* GetDesc(_tRenderVertexType type);
const char* GetDesc(_tRenderAALias aalias);
const char* GetDesc(tRenderTFilter filter);
// Bit counts of padding (x), alpha, red, green and blue; all 0 for formats
// without colour channels and unknown values.
void GetXARGB(_tRenderPixelFormat format, int& x, int& a, int& r, int& g, int& b);
// Bit counts of the other (x), luminance, V and U channels of a bump
// format; all 0 for other formats and unknown values.
void GetXLVU(_tRenderPixelFormat format, int& x, int& l, int& v, int& u);

// Trace hooks: a short dump of the record on the given log channel (formats,
// filters and antialias by name). The render interface traces each applied
// configuration, a backend's Init its parameters and capabilities.
void RenderTraceCfg(int channel, const tRenderCfg& cfg);
void RenderTraceParams(int channel, const tRenderParam& params);
void RenderTraceCapability(int channel, const tRenderCapability& caps);

// ---- layout checks ------------------------------------------------------------------------

static_assert(sizeof(tVXBsp) == 40 && offsetof(tVXBsp, normal) == 12 && offsetof(tVXBsp, u) == 24 &&
                  offsetof(tVXBsp, lu) == 32, "tVXBsp layout");
static_assert(sizeof(tVXColor) == 24 && offsetof(tVXColor, color) == 12 && offsetof(tVXColor, u) == 16,
              "tVXColor layout");
static_assert(sizeof(tVXMesh) == 32 && offsetof(tVXMesh, normal) == 12 && offsetof(tVXMesh, u) == 24,
              "tVXMesh layout");
static_assert(sizeof(tVXTMesh) == 36 && offsetof(tVXTMesh, color) == 24 && offsetof(tVXTMesh, u) == 28,
              "tVXTMesh layout");
static_assert(sizeof(tVXBMesh) == 36 && offsetof(tVXBMesh, weight) == 12 && offsetof(tVXBMesh, normal) == 16 &&
                  offsetof(tVXBMesh, u) == 28, "tVXBMesh layout");
static_assert(sizeof(tVXBMesh4Bone) == 48 && offsetof(tVXBMesh4Bone, weight) == 12 &&
                  offsetof(tVXBMesh4Bone, bones) == 24 && offsetof(tVXBMesh4Bone, normal) == 28 &&
                  offsetof(tVXBMesh4Bone, u) == 40, "tVXBMesh4Bone layout");
static_assert(sizeof(tVXPrelitBsp) == 44 && offsetof(tVXPrelitBsp, color) == 24 && offsetof(tVXPrelitBsp, u) == 28 &&
                  offsetof(tVXPrelitBsp, lu) == 36, "tVXPrelitBsp layout");
static_assert(sizeof(tVXPrelitBMesh) == 40 && offsetof(tVXPrelitBMesh, weight) == 12 &&
                  offsetof(tVXPrelitBMesh, normal) == 16 && offsetof(tVXPrelitBMesh, color) == 28 &&
                  offsetof(tVXPrelitBMesh, u) == 32, "tVXPrelitBMesh layout");
static_assert(sizeof(tRenderLight) == 104 && offsetof(tRenderLight, diffuse) == 4 &&
                  offsetof(tRenderLight, position) == 52 && offsetof(tRenderLight, range) == 76 &&
                  offsetof(tRenderLight, phi) == 100, "tRenderLight has the layout of a Direct3D 8 light");
static_assert(sizeof(tRenderParam) == 124 && offsetof(tRenderParam, pfBackBuffer) == 24 &&
                  offsetof(tRenderParam, nTextureFilter) == 92 && offsetof(tRenderParam, bSpecular) == 120,
              "tRenderParam is 31 32-bit values");
static_assert(sizeof(tRenderCapability) == 160 && offsetof(tRenderCapability, bFullScreenGamma) == 56 &&
                  offsetof(tRenderCapability, bStageOperation) == 120 &&
                  offsetof(tRenderCapability, nTextureMemory) == 156, "tRenderCapability is 40 32-bit values");
static_assert(sizeof(tRenderCfg) == 84 && offsetof(tRenderCfg, nReserved) == 72, "tRenderCfg is 21 32-bit values");
