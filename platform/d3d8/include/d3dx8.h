#pragma once
// The three D3DX 8 functions the engine calls.
#include "d3d8.h"

// A D3DMATRIX (row vectors, 16 floats).
struct D3DXMATRIX : public D3DMATRIX
{
};
static_assert(sizeof(D3DXMATRIX) == 64, "D3DXMATRIX is 16 floats");

struct PALETTEENTRY;

enum : DWORD
{
    D3DX_FILTER_NONE = 1,
    D3DX_FILTER_POINT = 2,
    D3DX_FILTER_LINEAR = 3,
    D3DX_FILTER_TRIANGLE = 4,
    D3DX_FILTER_BOX = 5,
};

// out = a * b (a applied first); out may be a or b. Returns out.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// out = the inverse of m, its determinant in *determinant when not null.
// A singular matrix gives null, out the identity, and a log line.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
// Copies src into dst through 0xAARRGGBB pixels, converting the format and
// compressing to or from DXT1..DXT5. Palettes and rectangles must be null;
// both surfaces have the same size (the stand-in does not resample). A
// non-zero colour key turns source pixels equal to it into transparent black.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* dst, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   IDirect3DSurface8* src, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colourKey);
