// Texture alpha on the OpenGL backend: every texture format the device
// offers carries its alpha through a stage to the blend (or reads opaque
// when it has none), and what the fixed stages can only draw as a
// substitute is logged once per stage.
#include <string>

#include "test_gl_support.h"

namespace {

class cGlAlphaTest : public cGlTest
{
protected:
    void Stage(DWORD stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2, DWORD alphaOp, DWORD alphaArg1,
               DWORD alphaArg2)
    {
        m_device->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
        m_device->SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
        m_device->SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
        m_device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
    }
    // The bitmap font's states: texture times vertex colour, alpha too,
    // blended by the source alpha.
    void TextStates()
    {
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    size_t Said(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& m : s_messages)
            n += m.find(text) != std::string::npos;
        return n;
    }
};

// A 4 x 4 texture (one compressed block) whose left half is opaque yellow and
// whose right half has alpha 0, drawn with the font's states over blue: the
// right half shows the background exactly when the format keeps alpha.
TEST_F(cGlAlphaTest, TextureAlphaReachesTheBlendInEveryOfferedFormat)
{
    struct tCase
    {
        D3DFORMAT format;
        bool alpha;
    };
    const tCase cases[] = {
        {D3DFMT_A8R8G8B8, true}, {D3DFMT_A1R5G5B5, true}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_DXT1, true},
        {D3DFMT_DXT2, true},     {D3DFMT_DXT3, true},     {D3DFMT_DXT4, true},     {D3DFMT_DXT5, true},
        {D3DFMT_X8R8G8B8, false}, {D3DFMT_R5G6B5, false}, {D3DFMT_R8G8B8, false},
    };
    const uint32_t kInk = 0xFFFFFF00, kPaper = 0x00FFFF00, kBackground = 0xFF0000FF;
    std::vector<uint32_t> texels(16);
    for (int i = 0; i < 16; i++)
        texels[i] = i % 4 < 2 ? kInk : kPaper;
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1, 0);
    Begin();
    TextStates();
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    for (int c = 0; c < count; c++)
    {
        m_device->SetTexture(0, MakeTexture(cases[c].format, 4, 4, {texels}));
        const float x = static_cast<float>(c % 4 * 16), y = static_cast<float>(c / 4 * 16);
        ScreenQuad(x, y, x + 16, y + 16, 0xFFFFFFFF);
    }
    End();
    tImage image = Capture();
    for (int c = 0; c < count; c++)
    {
        SCOPED_TRACE(cases[c].format);
        const uint32_t x = static_cast<uint32_t>(c % 4 * 16), y = static_cast<uint32_t>(c / 4 * 16);
        ExpectPixel(image, x + 4, y + 8, kInk, 2);
        ExpectPixel(image, x + 12, y + 8, cases[c].alpha ? kBackground : kInk, 2);
    }
}

// Operations and arguments without a GL combiner are drawn as substitutes,
// each logged once for its stage however often it is drawn; the states of
// the engine's own shaders log nothing.
TEST_F(cGlAlphaTest, SubstitutesAreLoggedOncePerStage)
{
    struct tCase
    {
        const char* what;
        DWORD stage, state, value;
        const char* message;
    };
    const tCase cases[] = {
        {"multiply-add colour operation", 0, D3DTSS_COLOROP, 25, "stage 0: COLOROP 25 cannot be drawn"},
        {"dot product alpha operation", 0, D3DTSS_ALPHAOP, 24, "stage 0: ALPHAOP 24 cannot be drawn"},
        {"the temp register as an argument", 1, D3DTSS_COLORARG1, 5, "stage 1: COLORARG1 5 (temp)"},
        {"the specular colour as an argument", 1, D3DTSS_ALPHAARG2, 4, "stage 1: ALPHAARG2 4 (specular)"},
        {"a result into the temp register", 1, D3DTSS_RESULTARG, 5, "stage 1: RESULTARG 5 is ignored"},
    };
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    Begin();
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_messages.clear();
        TextStates();
        Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        m_device->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
        ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
        EXPECT_TRUE(s_messages.empty()) << s_messages.front();

        m_device->SetTextureStageState(c.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), c.value);
        for (int i = 0; i < 3; i++)
        {
            ScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
            // Another change of the stage makes the backend look at it again.
            m_device->SetTextureStageState(c.stage, D3DTSS_TEXCOORDINDEX, i & 1);
        }
        EXPECT_EQ(Said(c.message), 1u);
        EXPECT_EQ(s_messages.size(), 1u);
    }
    End();
    s_messages.clear();
}

}   // namespace
