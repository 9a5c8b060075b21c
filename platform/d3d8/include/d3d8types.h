/*
 * Supplies the scalar types, numeric constants and plain structures from which the interfaces in
 * d3d8.h are built and which the GL backend translates. Many categories are a uint32_t typedef
 * with an unnamed enum on top, so their values pass as DWORDs without casts; others are distinct
 * enum types. The numbers themselves matter: state.cpp indexes arrays and does arithmetic with
 * them, so renumbering a constant changes behaviour without a compile error. Size and offset
 * checks stop the build when a basic type or a checked structure changes its layout.
 */
#pragma once
// Direct3D 8 types, constants and structures, as far as the engine uses
// them. Written for this stand-in: every value is a fixed-width type
// (DWORD, D3DCOLOR, FVF codes and state values are uint32_t, BOOL and
// HRESULT int32), float states travel as their bits, pointers and window
// handles are pointer-sized. Structures the engine copies whole keep the
// Direct3D 8 layouts (checked below).
#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "platform/d3d_vector.h"
#include "platform/win_types.h"
#include "platform/window.h"   // RECT, POINT

#ifndef FAILED
// Failure is the sign bit, so the test needs a signed HRESULT. Both macros hang on the one guard:
// a header that defines FAILED earlier must define SUCCEEDED too.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif

// Fixed at 32 bits because unsigned long is 64 bits wide on some platforms.
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t D3DCOLOR;   // 0xAARRGGBB

// State values carry floats as bits; Float in state.cpp copies exactly 4 bytes between the two.
static_assert(sizeof(DWORD) == 4, "DWORD is 32-bit");
static_assert(sizeof(BOOL) == 4, "BOOL is 32-bit");
static_assert(sizeof(HRESULT) == 4, "HRESULT is 32-bit");

// ---- results -----------------------------------------------------------------

constexpr HRESULT D3DResult(uint32_t code) { return static_cast<HRESULT>(static_cast<int32_t>(code)); }
constexpr HRESULT D3D_OK = 0;
// The top bit makes each of these error codes negative as an int32_t, so FAILED is true for them
// and false for D3D_OK.
constexpr HRESULT D3DERR_DEVICELOST = D3DResult(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = D3DResult(0x88760869);
constexpr HRESULT D3DERR_NOTAVAILABLE = D3DResult(0x8876086A);
constexpr HRESULT D3DERR_INVALIDCALL = D3DResult(0x8876086C);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = D3DResult(0x8876017C);

// ---- enumerations --------------------------------------------------------------

typedef uint32_t D3DFORMAT;
// Channel names run from the highest bits to the lowest, so A8R8G8B8 lies in little-endian memory
// as the bytes blue, green, red, alpha.
enum : D3DFORMAT
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_P8 = 41,
    D3DFMT_V8U8 = 60,
    D3DFMT_L6V5U5 = 61,
    D3DFMT_X8L8V8U8 = 62,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_V16U16 = 64,
    D3DFMT_W11V11U10 = 65,
    D3DFMT_A2W10V10U10 = 67,
    // The DXT codes are four characters packed with the first in the lowest byte: 0x44, 0x58,
    // 0x54, 0x31 spell D, X, T, 1. Only the top byte differs between the five.
    D3DFMT_DXT1 = 0x31545844,   // 'DXT1'
    D3DFMT_DXT2 = 0x32545844,
    D3DFMT_DXT3 = 0x33545844,
    D3DFMT_DXT4 = 0x34545844,
    D3DFMT_DXT5 = 0x35545844,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
};

typedef uint32_t D3DDEVTYPE;
enum : D3DDEVTYPE
{
    D3DDEVTYPE_HAL = 1,
};

typedef uint32_t D3DRESOURCETYPE;
enum : D3DRESOURCETYPE
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_CUBETEXTURE = 5,
};

typedef uint32_t D3DPOOL;
enum : D3DPOOL
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SCRATCH = 3,
};

// Distinct enumeration types where the engine overloads on them (the
// reverse lookups of its Direct3D value tables), as in Direct3D 8.
enum D3DMULTISAMPLE_TYPE : uint32_t
{
    // Apart from NONE, the value equals the number of samples per pixel.
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_4_SAMPLES = 4,
};

typedef uint32_t D3DSWAPEFFECT;
enum : D3DSWAPEFFECT
{
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_COPY = 3,
};

typedef uint32_t D3DBACKBUFFER_TYPE;
enum : D3DBACKBUFFER_TYPE
{
    D3DBACKBUFFER_TYPE_MONO = 0,
};

typedef uint32_t D3DCUBEMAP_FACES;
enum : D3DCUBEMAP_FACES
{
    // Value / 2 is the axis and an odd value is the negative side: 3 / 2 = 1 is Y, and 3 is odd,
    // so -Y. GL's cube map face targets follow the same order.
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

typedef uint32_t D3DPRIMITIVETYPE;
enum : D3DPRIMITIVETYPE
{
    // The draw calls take primitive counts, and the type decides how many vertices those need: 10
    // triangles read 30 vertices as a list but 12 as a strip or fan.
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

typedef uint32_t D3DTRANSFORMSTATETYPE;
enum : D3DTRANSFORMSTATETYPE
{
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // Consecutive, so the matrix of stage n is D3DTS_TEXTURE0 + n; stage 3 is 19.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
    D3DTS_WORLD1 = 257,
};

typedef uint32_t D3DLIGHTTYPE;
enum : D3DLIGHTTYPE
{
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

typedef uint32_t D3DRENDERSTATETYPE;
// These values index the renderStates array directly in state.cpp, so that array has to reach at
// least index 168. The list is not complete: state 38 is read there by number.
enum : D3DRENDERSTATETYPE
{
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // Integer conversion would ruin this value: 1.0 is stored as 0x3F800000 and must be read back
    // by copying the bits.
    D3DRS_FOGSTART = 36,   // float bits
    D3DRS_FOGEND = 37,     // float bits
    D3DRS_ZBIAS = 47,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_COLORWRITEENABLE = 168,
};

typedef uint32_t D3DTEXTURESTAGESTATETYPE;
enum : D3DTEXTURESTAGESTATETYPE
{
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // The four BUMPENVMAT entries form a 2 x 2 matrix, row first, and each holds float bits like
    // this one.
    D3DTSS_BUMPENVMAT00 = 7,   // float bits
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    // Holds a coordinate set number in the low 16 bits and one of the D3DTSS_TCI_ generation modes
    // above them.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_BUMPENVLSCALE = 22,   // float bits
    D3DTSS_BUMPENVLOFFSET = 23,  // float bits
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_ADDRESSW = 25,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
};

// Texture stage operations and arguments (D3DTA_).
enum D3DTEXTUREOP : DWORD
{
    // Operations start at 1, so a zeroed stage state is not a disabled stage.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    // Doubles the product, so that two half-bright inputs give 0.5 x 0.5 x 2 = 0.5 instead of
    // 0.25.
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
};
enum : DWORD
{
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
};

// Blend factors, compare functions, culling, addressing, filters.
enum D3DBLEND : DWORD
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DCMPFUNC : DWORD
{
    // CompareFunction in state.cpp adds these to GL_NEVER, so they must stay consecutive from 1 to
    // 8.
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DCULL : DWORD
{
    // The names say which winding is removed, not which one is kept.
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};
enum D3DTEXTUREADDRESS : DWORD
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
};
enum D3DTEXTUREFILTERTYPE : DWORD
{
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

// Texture coordinate transforms and generation, material sources, fog,
// vertex blending, fill and depth modes.
enum : DWORD
{
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    // A flag to combine with a count: 0x103 passes three coordinates and divides by the third.
    D3DTTFF_PROJECTED = 0x100,

    D3DTSS_TCI_PASSTHRU = 0,
    // The modes sit above bit 15 to leave room for the set number: 0x20001 is camera-space
    // position with set 1.
    D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
    D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,

    D3DMCS_MATERIAL = 0,
    // COLOR1 is the vertex's diffuse colour; ApplyLighting honours it only when the vertex layout
    // has one.
    D3DMCS_COLOR1 = 1,

    D3DFOG_NONE = 0,
    // Modes 1 and 2 are valid but unnamed here; ApplyFog compares against the plain numbers.
    D3DFOG_LINEAR = 3,

    D3DVBF_DISABLE = 0,
    // One weight per vertex blends two matrices, the second taking 1 minus that weight.
    D3DVBF_1WEIGHTS = 1,

    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,

    D3DZB_FALSE = 0,
    D3DZB_TRUE = 1,
    D3DZB_USEW = 2,
};

// Flexible vertex format bits.
enum : DWORD
{
    // The position codes are values of one field, not separate flags. XYZB1 (0x006) contains the
    // bits of both XYZ and XYZRHW, so compare after applying D3DFVF_POSITION_MASK; testing the
    // XYZRHW bit alone would take a blended vertex for a pretransformed one.
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_XYZB1 = 0x006,
    D3DFVF_XYZB4 = 0x00C,
    D3DFVF_POSITION_MASK = 0x00E,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
    // The texture count is a number in bits 8 to 11. For 0x152 (position, normal, diffuse, one
    // texture), 0x152 & 0xF00 is 0x100, and shifted by 8 gives 1.
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_LASTBETA_UBYTE4 = 0x1000,
};

// Usage, lock, clear, creation and presentation flags.
enum : DWORD
{
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,

    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOSYSLOCK = 0x800,
    D3DLOCK_NO_DIRTY_UPDATE = 0x8000,

    // Flags to combine: 0x3 clears colour and depth and keeps the stencil.
    D3DCLEAR_TARGET = 0x1,
    D3DCLEAR_ZBUFFER = 0x2,
    D3DCLEAR_STENCIL = 0x4,

    D3DCREATE_MULTITHREADED = 0x4,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    D3DCREATE_MIXED_VERTEXPROCESSING = 0x80,

    D3DPRESENT_INTERVAL_DEFAULT = 0,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,

    D3DENUM_NO_WHQL_LEVEL = 2,
    D3DADAPTER_DEFAULT = 0,
    D3DSGR_NO_CALIBRATION = 0,
    D3D_SDK_VERSION = 220,
};

// Vertex shader declaration tokens.
enum : DWORD
{
    // The code is one less than the number of floats: FLOAT3 is 2.
    D3DVSDT_FLOAT2 = 1,
    D3DVSDT_FLOAT3 = 2,
    D3DVSDT_FLOAT4 = 3,
};
constexpr DWORD D3DVSD_STREAM(DWORD stream) { return 0x20000000u | stream; }
// The register sits in the low 16 bits and the type above it: register 3 with FLOAT3 gives
// 0x40020003. A register number of 0x10000 or more would spill into the type.
constexpr DWORD D3DVSD_REG(DWORD reg, DWORD type) { return 0x40000000u | (type << 16) | reg; }
constexpr DWORD D3DVSD_END() { return 0xFFFFFFFFu; }

// ---- structures ----------------------------------------------------------------

struct D3DCOLORVALUE
{
    // Must stay four adjacent floats in this order: state.cpp hands GL the address of r as an
    // array of four.
    float r, g, b, a;
};

// Row vectors: a point p transforms as p * M; _41.._43 are the translation.
struct D3DMATRIX
{
    // Two views of the same 16 floats: _41 is m[3][0], the thirteenth float, which is where GL
    // expects the x translation.
    union
    {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct D3DRECT
{
    LONG x1, y1, x2, y2;
};

struct D3DVIEWPORT8
{
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

struct D3DLIGHT8
{
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    // Points the way the light travels, away from its source; ApplyLighting negates it for
    // directional lights.
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;   // inner cone angle, radians
    float Phi;     // outer cone angle, radians
};

struct D3DMATERIAL8
{
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DGAMMARAMP
{
    // Indexed by the 8-bit input level, with 16-bit output. A ramp that changes nothing holds i *
    // 257, so 255 maps to 65535.
    WORD red[256];
    WORD green[256];
    WORD blue[256];
};

struct D3DLOCKED_RECT
{
    // Bytes from one row to the next, which may be more than the width needs. Step rows by Pitch:
    // the pixel at x, y is at pBits + y * Pitch + x * bytes per pixel for uncompressed formats.
    INT Pitch;
    void* pBits;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    UINT Width;
    UINT Height;
};

struct D3DDISPLAYMODE
{
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS
{
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // Matters only when EnableAutoDepthStencil is set.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT FullScreen_PresentationInterval;
};

struct D3DADAPTER_IDENTIFIER8
{
    char Description[512];
};

static_assert(sizeof(D3DCOLORVALUE) == 16, "D3DCOLORVALUE layout");
static_assert(sizeof(D3DVECTOR) == 12, "D3DVECTOR layout");
static_assert(sizeof(D3DMATRIX) == 64, "D3DMATRIX is 16 floats");
static_assert(sizeof(D3DLIGHT8) == 104, "D3DLIGHT8 has the engine light's 104-byte layout");
// The type takes 4 bytes and three colours 48, which puts Position at 52; two vectors of 12 put
// Range at 76; seven floats end the structure at 104.
static_assert(offsetof(D3DLIGHT8, Position) == 52 && offsetof(D3DLIGHT8, Range) == 76, "D3DLIGHT8 layout");
static_assert(sizeof(D3DMATERIAL8) == 68, "D3DMATERIAL8 layout");
static_assert(sizeof(D3DVIEWPORT8) == 24, "D3DVIEWPORT8 layout");
static_assert(sizeof(D3DGAMMARAMP) == 1536, "D3DGAMMARAMP is 3 x 256 WORD");
static_assert(sizeof(D3DRECT) == 16, "D3DRECT layout");
