// Golden image 10: decoded colours of the compressed and packed formats
// (point filter), the mip level a minification picks, the cube face a
// normal picks.
#include <cstring>

#include "d3dx8.h"
#include "test_gl_support.h"

namespace {

// Adds a reference decoder to the GL fixture, so that the expected colour of a lossy format comes
// from decoding the same texture on the CPU and not from the constants it was filled with.
class cGlFormatTest : public cGlTest
{
protected:
    // What the CPU decodes the format's texels to (through D3DX).
    std::vector<uint32_t> Decoded(IDirect3DTexture8* texture, UINT size)
    {
        IDirect3DSurface8* level = nullptr;
        IDirect3DSurface8* wide = nullptr;
        texture->GetSurfaceLevel(0, &level);
        // Has the size of level 0, so the load converts the format without scaling; size must
        // therefore be the texture's edge length.
        m_device->CreateImageSurface(size, size, D3DFMT_A8R8G8B8, &wide);
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(wide, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK);
        std::vector<uint32_t> pixels(size * size);
        D3DLOCKED_RECT locked;
        wide->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // Copied row by row because Pitch may be larger than size * 4.
        for (UINT y = 0; y < size; y++)
            memcpy(&pixels[y * size], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, size * 4);
        wide->UnlockRect();
        // GetSurfaceLevel took a reference on the level, so both surfaces are released here.
        wide->Release();
        level->Release();
        return pixels;
    }
};

TEST_F(cGlFormatTest, DecodedColoursMipLevelsAndCubeFaces)
{
    // Two colours per texture: top half and bottom half of a 4 x 4 texture.
    std::vector<uint32_t> texels(16);
    // Texels 0..7 are rows 0 and 1. Neither colour survives every format: four bits per channel,
    // for instance, cannot hold 0x80 exactly.
    for (int i = 0; i < 16; i++)
        texels[i] = i < 8 ? 0xFFE08020 : 0x8020A0F0;
    const D3DFORMAT formats[6] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                  D3DFMT_A4R4G4B4};
    IDirect3DTexture8* textures[6];
    for (int f = 0; f < 6; f++)
        textures[f] = MakeTexture(formats[f], 4, 4, {texels});
    // 16 x 16 levels of one colour each: 16, 8, 4, 2, 1.
    const uint32_t levelColours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF};
    std::vector<std::vector<uint32_t>> levels;
    // Level l has (16 >> l) squared texels: 256, 64, 16, 4, 1.
    for (int l = 0; l < 5; l++)
        levels.push_back(std::vector<uint32_t>((16u >> l) * (16u >> l), levelColours[l]));
    IDirect3DTexture8* mipped = MakeTexture(D3DFMT_A8R8G8B8, 16, 16, levels);
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &cube), D3D_OK);
    m_textures.push_back(cube);
    // Every channel is either zero or full, so widening 5 or 6 bits to 8 is exact and the faces
    // can be compared with plain constants below. The order is that of D3DCUBEMAP_FACES: +X, -X,
    // +Y, -Y, +Z, -Z.
    const uint16_t faceColours[6] = {0xF800, 0x07FF, 0x07E0, 0xF81F, 0x001F, 0xFFE0};
    for (DWORD face = 0; face < 6; face++)
    {
        D3DLOCKED_RECT locked;
        cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 2, &faceColours[face], 2);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
    }

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    for (int f = 0; f < 6; f++)
    {
        m_device->SetTexture(0, textures[f]);
        // Four cells of 16 pixels per row: f = 5 lands at (16, 16). The second row stays free from
        // x = 32 for the mip quads.
        float x = static_cast<float>((f % 4) * 16), y = static_cast<float>((f / 4) * 16);
        ScreenQuad(x, y, x + 16, y + 16, 0xFFFFFFFF);
    }
    // Minified twice and four times: levels 1 and 2.
    m_device->SetTexture(0, mipped);
    // 16 texels over 8 pixels give log2(2) = level 1, over 4 pixels log2(4) = level 2.
    m_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    ScreenQuad(32, 16, 40, 24, 0xFFFFFFFF);
    ScreenQuad(48, 16, 52, 20, 0xFFFFFFFF);
    m_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);

    // Six quads whose camera-space normals point along the six axes.
    D3DMATRIX identity = Identity(), projection = Ortho(0, kSize, kSize, 0, 0, 100);
    // With identity view and world, the camera-space normal is the vertex normal unchanged.
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetTexture(0, cube);
    // The lookup direction comes from the normal, so the zero u and v in the vertices have no
    // effect.
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    m_device->SetVertexShader(0x112);
    for (int face = 0; face < 6; face++)
    {
        float x = static_cast<float>(face * 10 + 2), y = 40;
        tMeshVertex q[4];
        const float xs[4] = {x, x + 8, x, x + 8}, ys[4] = {y, y, y + 16, y + 16};
        // All four corners share one normal, so the direction is constant and the whole quad reads
        // a single face.
        for (int i = 0; i < 4; i++)
            q[i] = {xs[i], ys[i], 50, normals[face][0], normals[face][1], normals[face][2], 0, 0};
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(tMeshVertex));
    }
    End();
    tImage image = Capture();
    for (int f = 0; f < 6; f++)
    {
        std::vector<uint32_t> expected = Decoded(textures[f], 4);
        // Column centre of the cell; y + 4 and y + 12 are the middles of its two halves, matched
        // by the first and last texel.
        uint32_t x = static_cast<uint32_t>((f % 4) * 16 + 8), y = static_cast<uint32_t>((f / 4) * 16);
        // Adds the format's number to a failure message, since all six share these checks.
        SCOPED_TRACE(formats[f]);
        ExpectPixel(image, x, y + 4, expected[0], 2);
        ExpectPixel(image, x, y + 12, expected[15], 2);
    }
    // Centres of the two minified quads, 32..40 by 16..24 and 48..52 by 16..20.
    ExpectPixel(image, 36, 20, levelColours[1]);
    ExpectPixel(image, 50, 18, levelColours[2]);
    // The R5G6B5 face colours as A8R8G8B8; a format without alpha reads as opaque.
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    for (int face = 0; face < 6; face++)
        ExpectPixel(image, static_cast<uint32_t>(face * 10 + 6), 48, faces[face]);
    ExpectGolden("formats", image);
}

}   // namespace
