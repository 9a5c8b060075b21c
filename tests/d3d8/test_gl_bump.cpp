// Bump-environment stages: a generated fragment program over the
// fixed-function vertex path. A V8U8 offset map shifts the next stage's
// lookup by the matrix times (du, dv); the luminance variants scale the
// next stage's colour; the bump stage itself passes the current colour on.
#include <cmath>
#include <cstring>

#include "test_gl_support.h"

namespace {

class cGlBumpTest : public cGlTest
{
protected:
    // A 4 x 4 bump map of one texel value (bytes in the format's layout).
    IDirect3DTexture8* BumpMap(D3DFORMAT format, const std::vector<uint8_t>& texel)
    {
        IDirect3DTexture8* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * texel.size(), texel.data(),
                       texel.size());
        texture->UnlockRect(0);
        m_textures.push_back(texture);
        return texture;
    }
    // Stage 0 the bump stage, stage 1 modulates its texture with the
    // current colour; both read coordinate set 0.
    void Stages(DWORD bumpOp, IDirect3DTexture8* bump, IDirect3DTexture8* texture)
    {
        m_device->SetTexture(0, bump);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, bumpOp);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_device->SetTexture(1, texture);
        m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        m_device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
    // The whole target, each pixel centre reading a texel centre of a 16 x
    // 16 texture.
    void Draw(D3DCOLOR diffuse)
    {
        const float h = 0.5f / 64;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        Begin();
        ScreenQuad(0, 0, 64, 64, diffuse, 0.5f, h, h, 1 + h, 1 + h);
        End();
    }
};

uint32_t Checker(int i, int j)
{
    return 0xFF000000u | static_cast<uint32_t>(i * 16 + 8) << 16 | static_cast<uint32_t>(j * 16 + 8) << 8 |
           ((i + j) % 2 ? 0xFFu : 0u);
}

TEST_F(cGlBumpTest, OffsetMapShiftsTheNextStage)
{
    D3DCAPS8 caps;
    m_device->GetDeviceCaps(&caps);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    for (D3DFORMAT format : {D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8})
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, format), D3D_OK);

    std::vector<uint32_t> checker(16 * 16);
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++)
            checker[j * 16 + i] = Checker(i, j);
    // (du, dv) = (1, -1); u moves by 3/16, v by -1 x (2/16).
    Stages(D3DTOP_BUMPENVMAP, BumpMap(D3DFMT_V8U8, {0x7F, 0x81}), MakeTexture(D3DFMT_A8R8G8B8, 16, 16, {checker}));
    m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Bits(3.0f / 16));
    m_device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, Bits(2.0f / 16));
    // The diffuse colour reaches stage 1 as CURRENT through the bump stage.
    Draw(0x8080FFFF);
    const tImage image = Capture();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
        {
            const uint32_t texel = Checker((x / 4 + 3) % 16, (y / 4 + 14) % 16);
            const uint32_t expected = 0x80000000u | (((texel >> 16) & 0xFF) * 0x80 / 255) << 16 | (texel & 0xFFFF);
            uint32_t got = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (std::abs(static_cast<int>((got >> 16) & 0xFF) - static_cast<int>((expected >> 16) & 0xFF)) > 1 ||
                (got & 0xFF00FFFFu) != (expected & 0xFF00FFFFu))
            {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << expected;
                return;
            }
        }
}

// The luminance of the bump texel scales stage 1's colour by
// clamp(L x LSCALE + LOFFSET, 0, 1).
TEST_F(cGlBumpTest, LuminanceScalesTheNextStage)
{
    struct tCase
    {
        D3DFORMAT format;
        std::vector<uint8_t> texel;   // du = dv = 0
        float luminance;
    };
    const tCase cases[] = {{D3DFMT_X8L8V8U8, {0, 0, 128, 0xFF}, 128 / 255.0f},
                           {D3DFMT_L6V5U5, {0x00, 0x80}, 32 / 63.0f}};
    IDirect3DTexture8* grey = MakeTexture(D3DFMT_A8R8G8B8, 1, 1, {{0xFFC0C0C0u}});
    for (const tCase& c : cases)
    {
        Stages(D3DTOP_BUMPENVMAPLUMINANCE, BumpMap(c.format, c.texel), grey);
        m_device->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, Bits(1.5f));
        m_device->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, Bits(-0.25f));
        Draw(0xFFFFFFFF);
        const float scale = std::fmin(1.0f, std::fmax(0.0f, c.luminance * 1.5f - 0.25f));
        const uint32_t v = static_cast<uint32_t>(std::lround(0xC0 / 255.0f * scale * 255));
        const tImage image = Capture();
        SCOPED_TRACE(c.format);
        ExpectPixel(image, 5, 5, 0xFF000000u | v << 16 | v << 8 | v, 2, true);
        ExpectPixel(image, 60, 33, 0xFF000000u | v << 16 | v << 8 | v, 2, true);
    }
}

}   // namespace
