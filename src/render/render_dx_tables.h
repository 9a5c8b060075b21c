#pragma once
// The Direct3D value tables the whole Direct3D side of the renderer shares:
// each translates one of the renderer's enumerations (the index) into the
// Direct3D 8 value (the entry), and a reverse lookup goes back.
//
//   device->SetRenderState(D3DRS_ZFUNC, g_DXDepthFunction[SHADER_LESSEQUAL]);
//   _tRenderPixelFormat format = GetRenderFormat(mode.Format);   // PF_UNKNOWN for a format the table lacks
//
// Every reverse lookup returns the first index whose entry equals the value;
// a value no entry holds gives 0, except SHADER_NO_OPERATION (9) for
// operations and SHADER_ALWAYS (7) for compare functions.
#include <d3d8.h>

#include "render/render_types.h"
#include "render/shader_interface_types.h"

// Minification, magnification and mip filter of one renderer filter setting.
struct tRenderDXTFilter
{
    D3DTEXTUREFILTERTYPE nMin;
    D3DTEXTUREFILTERTYPE nMag;
    D3DTEXTUREFILTERTYPE nMip;
};

enum
{
    RENDER_DX_OPERATIONS = 8,        // _tRenderOperation 0 .. 7
    RENDER_DX_BLENDS = 10,           // blend factors 0 .. 9
    RENDER_DX_DEPTH_FUNCTIONS = 8,   // _tRenderDepthFunction 0 .. 7
    RENDER_DX_AALIAS = 3,            // _tRenderAALias 0 .. 2
    RENDER_DX_ADDRESSES = 3,         // tRenderAddressMode 0 .. 2
    RENDER_DX_FILTERS = 5,           // tRenderTFilter 0 .. 4
};

// _tRenderPixelFormat 0 .. 37: 0 for PF_UNKNOWN and for 28 to 37, which
// Direct3D 8 does not have.
extern const D3DFORMAT g_DXPixelFormat[PF_COUNT];
extern const D3DTEXTUREOP g_DXOperation[RENDER_DX_OPERATIONS];
extern const D3DBLEND g_DXBlend[RENDER_DX_BLENDS];
// Row 0 by cull mode; row 1 the same with clockwise and counter-clockwise
// swapped, for mirrored drawing.
extern const D3DCULL g_DXCull[2][3];
extern const D3DCMPFUNC g_DXDepthFunction[RENDER_DX_DEPTH_FUNCTIONS];
extern const D3DMULTISAMPLE_TYPE g_DXAAlias[RENDER_DX_AALIAS];
extern const D3DTEXTUREADDRESS g_DXAddress[RENDER_DX_ADDRESSES];
// Vertex format codes of the vertex types and the buffer kinds (0 for the
// kinds that hold no vertices).
extern const DWORD g_DXVertexShader[RENDER_VERTEX_COUNT];
extern const DWORD g_DXBufferVertexShader[RENDER_BUFFER_COUNT];
extern const tRenderDXTFilter g_DXFilter[RENDER_DX_FILTERS];

// g_DXPixelFormat[format]; D3DFMT_UNKNOWN for a value outside the table.
D3DFORMAT GetDXFormat(int format);

// Reverse lookups.
_tRenderPixelFormat GetRenderFormat(D3DFORMAT format);
_tRenderOperation GetRenderFormat(D3DTEXTUREOP operation);
_tRenderBlend GetRenderFormat(D3DBLEND blend);
// Row 0 of g_DXCull only.
_tRenderCulling GetRenderFormat(D3DCULL cull);
_tRenderDepthFunction GetRenderFormat(D3DCMPFUNC function);
_tRenderAALias GetRenderFormat(D3DMULTISAMPLE_TYPE type);
tRenderAddressMode RenderGetFormat(D3DTEXTUREADDRESS address);
// All three filters compared.
tRenderTFilter GetRenderFormat(const tRenderDXTFilter& filter);
