/*
 * Translates between the renderer's own enumerations and the Direct3D 8 constants. The forward
 * direction is a plain array lookup with the renderer's value as index, so the order of the
 * entries is the contract with those enumerations. The reverse direction searches the same arrays
 * and returns the index found, or a fixed fallback for a constant the array lacks. Because both
 * directions share one array, a changed entry alters them together. The tables are constant, and
 * the functions keep no state.
 */
#include "render/render_dx_tables.h"

#include "core/guard.h"

// The closing zeros equal D3DFMT_UNKNOWN, so those renderer formats have no Direct3D counterpart.
// A reverse search for D3DFMT_UNKNOWN stops at index 0 and never reaches them.
const D3DFORMAT g_DXPixelFormat[PF_COUNT] = {
    D3DFMT_UNKNOWN,
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2,
    D3DFMT_R3G3B2, D3DFMT_P8,
    D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16, D3DFMT_W11V11U10,
    D3DFMT_A2W10V10U10,
    D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5,
    D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24X4S4,
    // PF_F16 .. PF_F16_LIN
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// The first two operations both disable the stage, so the reverse lookup of D3DTOP_DISABLE gives
// index 0, never 1.
const D3DTEXTUREOP g_DXOperation[RENDER_DX_OPERATIONS] = {
    D3DTOP_DISABLE,  D3DTOP_DISABLE,           D3DTOP_ADD,        D3DTOP_MODULATE,
    D3DTOP_MODULATE2X, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BUMPENVMAP, D3DTOP_BUMPENVMAPLUMINANCE,
};

// Not in Direct3D's numeric order: the destination colour factors precede the destination alpha
// ones here, so an index cannot be turned into a D3DBLEND by adding one.
const D3DBLEND g_DXBlend[RENDER_DX_BLENDS] = {
    D3DBLEND_ZERO,      D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,  D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA,  D3DBLEND_INVDESTALPHA,
};

// The second row swaps clockwise and counter-clockwise, which reverses the culled side for the
// same renderer value.
const D3DCULL g_DXCull[2][3] = {
    {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW},
    {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW},
};

const D3DCMPFUNC g_DXDepthFunction[RENDER_DX_DEPTH_FUNCTIONS] = {
    D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
    D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS,
};

// The index is a choice, not a sample count: 2 selects four samples.
const D3DMULTISAMPLE_TYPE g_DXAAlias[RENDER_DX_AALIAS] = {
    D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
};

const D3DTEXTUREADDRESS g_DXAddress[RENDER_DX_ADDRESSES] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP};

// The layouts of render_types.h: XYZ or XYZB1 / XYZB4 with LASTBETA_UBYTE4,
// then NORMAL, DIFFUSE and one or two texture coordinate sets.
namespace {
// The position type, normal, diffuse and texture count bits add up to the code: 0x002 + 0x010 +
// 0x200 = 0x212. Vertex data must match its code, because Direct3D derives the offsets of the
// components from it.
constexpr DWORD kFvfBsp = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;                                  // 0x212
constexpr DWORD kFvfColor = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;                               // 0x142
constexpr DWORD kFvfMesh = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;                                 // 0x112
constexpr DWORD kFvfTMesh = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;               // 0x152
constexpr DWORD kFvfBMesh = D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_TEX1;                              // 0x116
// Of the four blend values after the position, the last holds four packed byte indices instead of
// a weight.
constexpr DWORD kFvfBMesh4Bone = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;   // 0x111C
constexpr DWORD kFvfPrelitBsp = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;           // 0x252
constexpr DWORD kFvfPrelitBMesh = D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;       // 0x156
}   // namespace

const DWORD g_DXVertexShader[RENDER_VERTEX_COUNT] = {
    kFvfBsp, kFvfColor, kFvfMesh, kFvfTMesh, kFvfBMesh, kFvfBMesh4Bone, kFvfPrelitBsp, kFvfPrelitBMesh,
};

// Holds the same codes under a different numbering: kFvfBMesh4Bone is entry 5 in g_DXVertexShader
// but entry 8 here, so the two indices are not interchangeable. A 0 marks a buffer type without a
// vertex format code.
const DWORD g_DXBufferVertexShader[RENDER_BUFFER_COUNT] = {
    0, kFvfBsp, kFvfColor, kFvfMesh, kFvfTMesh, kFvfBMesh, 0, 0, kFvfBMesh4Bone, kFvfPrelitBsp, 0, kFvfPrelitBMesh,
};

const tRenderDXTFilter g_DXFilter[RENDER_DX_FILTERS] = {
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
};

namespace {

// The first index of table whose entry is value; fallback when none is.
template <class tEntry, int N>
int FirstIndex(const tEntry (&table)[N], tEntry value, int fallback)
{
    // Ascending order makes the lowest index win when a value occurs twice.
    for (int i = 0; i < N; ++i)
        if (table[i] == value)
            return i;
    return fallback;
}

}   // namespace

_tRenderPixelFormat GetRenderFormat(D3DFORMAT format)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderPixelFormat>(FirstIndex(g_DXPixelFormat, format, PF_UNKNOWN));
    GUARD_END;
}

_tRenderOperation GetRenderFormat(D3DTEXTUREOP operation)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderOperation>(FirstIndex(g_DXOperation, operation, SHADER_NO_OPERATION));
    GUARD_END;
}

_tRenderBlend GetRenderFormat(D3DBLEND blend)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderBlend>(FirstIndex(g_DXBlend, blend, SHADER_ZERO));
    GUARD_END;
}

// Searches the first row only, so D3DCULL_CCW gives 2 even if it was chosen through the second
// row, where it stands at 1.
_tRenderCulling GetRenderFormat(D3DCULL cull)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderCulling>(FirstIndex(g_DXCull[0], cull, SHADER_NONE));
    GUARD_END;
}

_tRenderDepthFunction GetRenderFormat(D3DCMPFUNC function)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderDepthFunction>(FirstIndex(g_DXDepthFunction, function, SHADER_ALWAYS));
    GUARD_END;
}

// A type outside the table, such as three samples, reads as no antialiasing.
_tRenderAALias GetRenderFormat(D3DMULTISAMPLE_TYPE type)
{
    GUARD_BEGIN("GetRenderFormat");
    return static_cast<_tRenderAALias>(FirstIndex(g_DXAAlias, type, RENDER_AALIAS_NONE));
    GUARD_END;
}

tRenderAddressMode RenderGetFormat(D3DTEXTUREADDRESS address)
{
    GUARD_BEGIN("RenderGetFormat");
    return static_cast<tRenderAddressMode>(FirstIndex(g_DXAddress, address, SHADER_WRAP));
    GUARD_END;
}

// All three filters must match one row; a mixed set, such as linear minification with point
// magnification, yields RENDER_FILTER_NONE.
tRenderTFilter GetRenderFormat(const tRenderDXTFilter& filter)
{
    GUARD_BEGIN("GetRenderFormat");
    for (int i = 0; i < RENDER_DX_FILTERS; ++i)
        if (g_DXFilter[i].nMin == filter.nMin && g_DXFilter[i].nMag == filter.nMag && g_DXFilter[i].nMip == filter.nMip)
            return static_cast<tRenderTFilter>(i);
    return RENDER_FILTER_NONE;
    GUARD_END;
}

// Takes a plain int and checks its range, so a negative or too large value gives D3DFMT_UNKNOWN
// instead of reading outside the table.
D3DFORMAT GetDXFormat(int format)
{
    return format >= 0 && format < PF_COUNT ? g_DXPixelFormat[format] : D3DFMT_UNKNOWN;
}
