// The three D3DX functions: matrix product and inverse (row vectors), and
// surface loading through 0xAARRGGBB pixels with DXT through libsquish.
#include "d3dx8.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d8/device.h"

using namespace d3d8sim;

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    CallLog().Enter(M_D3DXMatrixMultiply);
    if (!out || !a || !b)
        return out;
    // Into a copy first: out may be a or b.
    float result[4][4];
    // Each element is row r of a times column c of b. With row vectors this means that a is
    // applied first and b second.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            result[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                           a->m[r][3] * b->m[3][c];
    memcpy(out->m, result, sizeof(result));
    return out;
}

// Puts the identity to the right of m and reduces the left half to the identity; the same row
// steps turn the right half into the inverse. The determinant is gathered on the way as the
// product of the pivots.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    CallLog().Enter(M_D3DXMatrixInverse);
    if (!out || !m)
        return nullptr;
    // Gauss-Jordan with partial pivoting, in double.
    double a[4][8];
    // The largest absolute element sets the scale for the singularity test: with a largest element
    // of 1000, a pivot of 1e-9 or less counts as zero. A matrix that is merely small in scale can
    // still be inverted.
    double largest = 0.0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
        {
            a[r][c] = m->m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
            largest = std::fmax(largest, std::fabs(a[r][c]));
        }
    double det = 1.0;
    bool singular = !(largest > 0.0) || !std::isfinite(largest);
    for (int col = 0; col < 4 && !singular; col++)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; r++)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) <= 1e-12 * largest)
        {
            singular = true;
            break;
        }
        if (pivot != col)
        {
            for (int c = 0; c < 8; c++)
                std::swap(a[pivot][c], a[col][c]);
            // Each exchange of two rows flips the sign of the determinant.
            det = -det;
        }
        double p = a[col][col];
        det *= p;
        for (int c = 0; c < 8; c++)
            a[col][c] /= p;
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // after the loop.
        for (int r = 0; r < 4; r++)
            if (r != col && a[r][col] != 0.0)
            {
                double f = a[r][col];
                for (int c = 0; c < 8; c++)
                    a[r][c] -= f * a[col][c];
            }
    }
    // On failure the output is still usable: the identity, with determinant 0. The null return is
    // what tells the caller. Since a holds its own copy of m, out may be the same matrix as m.
    if (singular)
    {
        CallLog().Message("D3D8: D3DXMatrixInverse: the matrix is singular\n");
        memset(out->m, 0, sizeof(out->m));
        out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
        if (determinant)
            *determinant = 0.0f;
        return nullptr;
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = static_cast<float>(a[r][c + 4]);
    if (determinant)
        *determinant = static_cast<float>(det);
    return out;
}

namespace {

// Reports and returns the error code in one step, so that a check can end with a single return.
HRESULT LoadFail(const char* format, const char* a, const char* b = "")
{
    char text[256];
    snprintf(text, sizeof(text), format, a, b);
    CallLog().Message("D3D8: D3DXLoadSurfaceFromSurface: %s\n", text);
    return D3DERR_INVALIDCALL;
}

bool Convertible(const cSurface* s)
{
    return s->Format().convertible;
}

}   // namespace

// Copies a whole surface into another of the same size, converting the format on the CPU: refresh
// the source memory, convert, then upload the destination. The checks come first, so a refused
// call leaves the destination untouched.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* dstSurface, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   IDirect3DSurface8* srcSurface, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colourKey)
{
    HRESULT hr = CallLog().Enter(M_D3DXLoadSurfaceFromSurface);
    if (hr != D3D_OK)
        return hr;
    if (!dstSurface || !srcSurface)
        return LoadFail("%s%s", "no source or no destination");
    cSurface* dst = SurfaceOf(dstSurface);
    cSurface* src = SurfaceOf(srcSurface);
    if (dstPalette || srcPalette || dstRect || srcRect)
        return LoadFail("%s%s", "palettes and rectangles are not offered by the stand-in");
    if ((filter & 0xFF) < D3DX_FILTER_NONE || (filter & 0xFF) > D3DX_FILTER_BOX)
        return LoadFail("%s%s", "unknown filter");
    // The device test leads because both devices are dereferenced further down; a surface that
    // outlived its device has none.
    for (cSurface* s : {dst, src})
    {
        if (!s->Device())
            return LoadFail("%s%s", s->Id(), " belongs to a device that no longer exists");
        if (s->IsLost())
            return LoadFail("%s%s", s->Id(), " used after the device was lost");
        if (s->IsLocked())
            return LoadFail("%s%s", s->Id(), " is locked");
        if (!Convertible(s))
            return LoadFail("%s has format %s, which is not converted", s->Id(), s->Format().name);
    }
    if (dst->Width() != src->Width() || dst->Height() != src->Height())
        return LoadFail("%s and %s differ in size (the stand-in does not resample)", src->Id(), dst->Id());

    // The backend may hold newer pixels than the CPU memory, so they are fetched before anything
    // is read.
    if (src->Device()->Backend())
        src->Device()->Backend()->ReadBack(src);
    const uint32_t w = src->Width(), h = src->Height();
    // With equal formats and no colour key the bytes go across unchanged, which spares DXT data a
    // lossy second compression.
    if (&src->Format() == &dst->Format() && colourKey == 0)
        CopySurfaceCpu(src, dst);
    else
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        if (IsDxt(src->Format()))
            DecodeDxt(src->Format(), src->Data(), w, h, pixels.data());
        else
            for (uint32_t y = 0; y < h; y++)
                UnpackRow(src->Format(), src->Data() + y * src->Pitch(), pixels.data() + static_cast<size_t>(y) * w, w);
        // The key is compared with all 32 bits, alpha included: 0xFFFF00FF matches opaque magenta
        // but not the same colour with alpha 0. Matches become transparent black.
        if (colourKey)
            for (uint32_t& p : pixels)
                if (p == colourKey)
                    p = 0;
        if (IsDxt(dst->Format()))
            EncodeDxt(dst->Format(), pixels.data(), w, h, dst->Data(), ClusterFit());
        else
            for (uint32_t y = 0; y < h; y++)
                PackRow(dst->Format(), pixels.data() + static_cast<size_t>(y) * w, dst->Data() + y * dst->Pitch(), w);
    }
    // The whole surface changed, so all of it is marked for the upload; afterwards the mark is
    // removed, or the same pixels would count as pending again.
    dst->MarkAllDirty();
    if (dst->Device()->Backend())
        dst->Device()->Backend()->UploadSurface(dst);
    dst->Dirty().Clear();
    if (CallLog().Wants(M_D3DXLoadSurfaceFromSurface))
        CallLog().Line(M_D3DXLoadSurfaceFromSurface, D3D_OK, "%s, NULL, NULL, %s, NULL, NULL, %u, 0x%08X", dst->Id(),
                       src->Id(), filter, colourKey);
    return D3D_OK;
}
