/*
 * Holds the message list shared by the tests and reads a 32-bit surface back into a gapless pixel
 * array; a failed lock gives an empty one.
 */
#include "test_d3d8_support.h"

#include <cstring>

std::vector<std::string> cD3D8Test::s_messages;

std::vector<uint32_t> cD3D8Test::ReadArgb(IDirect3DSurface8* surface)
{
    D3DSURFACE_DESC desc;
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    std::vector<uint32_t> pixels(desc.Width * desc.Height);
    D3DLOCKED_RECT locked;
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return {};
    // Pitch is in bytes and may exceed Width * 4, so each row is copied separately.
    for (UINT y = 0; y < desc.Height; y++)
        memcpy(&pixels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    surface->UnlockRect();
    return pixels;
}
