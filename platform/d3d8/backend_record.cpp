// The recording backend: draws nothing, but clears, copies, presents and
// front-buffer reads work on the resources' CPU memory, so screenshots and
// copies can be checked in tests without a GPU.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/d3d8/backend.h"

namespace d3d8sim {

// Fills a rectangle whose x1 and y1 are exclusive. Only the ends are cut to the surface; a start
// at or past its end just runs no loop. The flags matter for D24S8 alone, where depth and stencil
// share one value.
void ClearSurfaceCpu(cSurface* surface, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, D3DCOLOR colour,
                     float z, DWORD stencil, DWORD flags)
{
    const tFormatInfo& f = surface->Format();
    if (IsDxt(f) || f.kind == FORMAT_BUMP)
        return;   // never a target
    x1 = std::min(x1, surface->Width());
    y1 = std::min(y1, surface->Height());
    uint8_t value[4];
    PackValue(f, colour, z, stencil, value);
    // With both flags set, the general loop below may overwrite the whole four-byte value. A clear
    // of just one part must go byte by byte, or clearing the stencil would wipe the depth as well.
    if (IsDepth(f) && f.format == D3DFMT_D24S8 && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) !=
                                                      (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
    {
        // Only one of depth and stencil: keep the other part of each value.
        for (uint32_t y = y0; y < y1; y++)
            for (uint32_t x = x0; x < x1; x++)
            {
                uint8_t* p = surface->Data() + y * surface->Pitch() + x * 4;
                // In memory the stencil is the first byte and the depth the three after it, so
                // each branch touches only its own part.
                if (flags & D3DCLEAR_STENCIL)
                    p[0] = value[0];
                else
                    memcpy(p + 1, value + 1, 3);
            }
        return;
    }
    for (uint32_t y = y0; y < y1; y++)
    {
        uint8_t* row = surface->Data() + y * surface->Pitch();
        for (uint32_t x = x0; x < x1; x++)
            memcpy(row + x * f.bytes, value, f.bytes);
    }
}

// Copies raw bytes with no conversion, so format and size must already agree; CopyRects and
// D3DXLoadSurfaceFromSurface check this before they get here. The smaller byte count keeps memcpy
// inside both buffers.
void CopySurfaceCpu(const cSurface* source, cSurface* dest)
{
    memcpy(dest->Data(), source->Data(), std::min(source->Bytes(), dest->Bytes()));
}

namespace {

class cRecordBackend : public cBackend
{
public:
    const char* Name() const override { return "record"; }

    // The draw counts as having consumed the changed state, so the dirty bits start again from
    // zero.
    void Draw(const tDrawSnapshot& draw) override { draw.state->dirty = 0; }

    void Clear(const tClearSnapshot& clear) override
    {
        const tDeviceState& s = *clear.state;
        if (clear.flags & D3DCLEAR_TARGET)
            ClearSurfaceCpu(s.renderTarget, clear.x0, clear.y0, clear.x1, clear.y1, clear.colour, clear.z,
                            clear.stencil, D3DCLEAR_TARGET);
        // Depth and target are cleared by separate calls, each given only the flags that concern
        // its surface.
        if (s.depthStencil && (clear.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
            ClearSurfaceCpu(s.depthStencil, clear.x0, clear.y0, clear.x1, clear.y1, clear.colour, clear.z,
                            clear.stencil, clear.flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
    }

    void Copy(cSurface* source, cSurface* dest) override { CopySurfaceCpu(source, dest); }

    void Present(cSurface* backBuffer, HWND window, const D3DGAMMARAMP&) override
    {
        // The first present to a window creates its entry and later ones overwrite it, so one
        // image per window is kept. It is a copy: drawing into the back buffer afterwards does not
        // change what FrontBuffer returns.
        tImage& image = m_presented[window];
        image.width = backBuffer->Width();
        image.height = backBuffer->Height();
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
        for (uint32_t y = 0; y < image.height; y++)
            UnpackRow(backBuffer->Format(), backBuffer->Data() + y * backBuffer->Pitch(),
                      image.pixels.data() + static_cast<size_t>(y) * image.width, image.width);
    }

    void FrontBuffer(HWND window, cSurface* dest) override
    {
        auto it = m_presented.find(window);
        const tImage* image = it == m_presented.end() ? nullptr : &it->second;
        std::vector<uint32_t> row(dest->Width());
        for (uint32_t y = 0; y < dest->Height(); y++)
        {
            // Whatever the presented image does not cover stays opaque black. With a 640 x 480
            // image and a 1024 x 768 destination, columns from 640 and rows from 480 are black; a
            // window never presented to gives a black surface.
            std::fill(row.begin(), row.end(), 0xFF000000u);
            if (image && y < image->height)
                for (uint32_t x = 0; x < std::min(image->width, dest->Width()); x++)
                    row[x] = image->pixels[static_cast<size_t>(y) * image->width + x] | 0xFF000000u;
            memcpy(dest->Data() + y * dest->Pitch(), row.data(), row.size() * 4);
        }
    }

private:
    struct tImage
    {
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    std::map<HWND, tImage> m_presented;
};

}   // namespace

cBackend* CreateRecordBackend()
{
    return new cRecordBackend;
}

}   // namespace d3d8sim
