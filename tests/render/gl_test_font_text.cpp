// Text through the bitmap font on the stand-in's OpenGL backend (Mesa
// llvmpipe, headless), drawn with the demo's own shader script: the font's
// shader cuts the glyphs out of their cells by the texture's alpha, and the
// console's shader, which samples the same texture, is as opaque as its
// colour everywhere. Compared with a reference image (the project's
// tolerance; TARVIK_UPDATE_GOLDEN=1 rewrites it) and probe pixels inside
// strokes, between strokes and between glyphs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_corpus.h"
#include "gl_render_fixture.h"
#include "golden_image_support.h"
#include "render/font.h"

#ifndef TARVIK_DEMO_SHADERS
#error "TARVIK_DEMO_SHADERS names the demo's shader script"
#endif

namespace {

const unsigned kTextClear = 0xFF203060u;
const unsigned kText = 0xFF40E060u;       // the font's line
const unsigned kConsole = 0x80FF8020u;    // the console's line: half transparent
const float kLeft = 20.0f, kFontTop = 20.0f, kConsoleTop = 50.0f;

// Glyph texture 64 x 32: white strokes three texels wide on transparent
// white, so a probe in the middle of a stroke or a gap reads one kind of
// texel whatever the filter. 'H' in the cell at (0, 0), 'I' at (16, 0);
// cells 14 x 14, advance 14.
const int kTexWidth = 64, kTexHeight = 32, kCell = 14;
const unsigned kInk = 0xFFFFFFFFu, kPaper = 0x00FFFFFFu;

void Fill(std::vector<unsigned>& image, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            image[size_t(y) * kTexWidth + x] = kInk;
}

std::vector<unsigned> GlyphTexture()
{
    std::vector<unsigned> image(size_t(kTexWidth) * kTexHeight, kPaper);
    Fill(image, 2, 1, 4, 12);     // H: left stroke,
    Fill(image, 9, 1, 11, 12);    // right stroke,
    Fill(image, 2, 6, 11, 8);     // bar
    Fill(image, 22, 1, 24, 12);   // I
    return image;
}

std::string FontFile(const char* shader)
{
    tTestFont font;
    font.shader = shader;
    font.cellWidth = font.cellHeight = kCell;
    font.spaceWidth = kCell;
    font.spacing = 0;
    font.textureWidth = kTexWidth;
    font.textureHeight = kTexHeight;
    font.glyphs = {{'H', 0, 0, 0, uint8_t(kCell)}, {'I', 16, 0, 0, uint8_t(kCell)}};
    return FontBytes(font);
}

cFont* g_pFont = nullptr;
cFont* g_pConsoleFont = nullptr;

void DrawText(void*)
{
    render->BeginFrame(kTextClear);
    g_pFont->m_nColor = kText;
    g_pFont->Print(kLeft, kFontTop, "HIH");
    g_pConsoleFont->m_nColor = kConsole;
    g_pConsoleFont->Print(kLeft, kConsoleTop, "HIH");
    render->EndFrame(1);
}

class cFontTextGlTest : public cRenderDXGlFixture
{
protected:
    void ReleaseScene() override
    {
        delete g_pFont;
        delete g_pConsoleFont;
        g_pFont = g_pConsoleFont = nullptr;
    }
};

}   // namespace

TEST_F(cFontTextGlTest, GlyphsShowTheirStrokesAndTheConsoleBackgroundStaysWhole)
{
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());

    // The demo's shader script, with the texture its font shaders name.
    FILE* f = fopen(TARVIK_DEMO_SHADERS, "rb");
    ASSERT_NE(f, nullptr) << TARVIK_DEMO_SHADERS;
    std::string script;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
        script.append(chunk, n);
    fclose(f);
    ASSERT_EQ(shaderManager->ExecuteBuffer(script.c_str()), 1);
    ASSERT_EQ(mkdir((m_dir + "/Fonts").c_str(), 0755), 0);
    WriteFile("Fonts/fontsmall.tga", Tga32(kTexWidth, kTexHeight, GlyphTexture()));
    WriteFile("Fonts/text.fnt", FontFile("FontShader"));
    WriteFile("Fonts/console.fnt", FontFile("ConsoleShader"));
    g_pFont = new cFont;
    g_pConsoleFont = new cFont;
    ASSERT_EQ(g_pFont->Load("Fonts\\text.fnt"), 1);
    ASSERT_EQ(g_pConsoleFont->Load("Fonts\\console.fnt"), 1);

    const int width = int(render->GetWidth()), height = int(render->GetHeight());
    const std::vector<unsigned> image = Frame(DrawText, width, height);

    // Probes, as cell offsets of the three glyphs "HIH": inside a stroke,
    // between strokes, and between two glyphs.
    struct tProbe
    {
        const char* what;
        int x, y;
        bool ink;
    };
    const tProbe probes[] = {
        {"H, left stroke", 3, 3, true},
        {"H, bar", 6, 7, true},
        {"I, stroke", kCell + 7, 10, true},
        {"second H, right stroke", 2 * kCell + 10, 11, true},
        {"H, between its strokes above the bar", 7, 3, false},
        {"H, between its strokes below the bar", 7, 11, false},
        {"I, left of its stroke", kCell + 3, 5, false},
        {"between H and I", kCell - 1, 7, false},
        {"between I and the second H", 2 * kCell, 3, false},
    };
    auto at = [&](float x, float y) { return image[size_t(y) * width + size_t(x)]; };
    auto blend = [](unsigned over, unsigned under) {
        const unsigned a = over >> 24;
        unsigned out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8)
            out |= ((((over >> s) & 0xFF) * a + ((under >> s) & 0xFF) * (255 - a) + 127) / 255) << s;
        return out;
    };
    for (const tProbe& p : probes)
    {
        const unsigned text = at(kLeft + float(p.x), kFontTop + float(p.y));
        EXPECT_LE(ChannelDifference(text, p.ink ? kText : kTextClear), 4) << p.what << std::hex << ": " << text;
        // The console's alpha is its colour's, not the texture's.
        const unsigned back = at(kLeft + float(p.x), kConsoleTop + float(p.y));
        EXPECT_LE(ChannelDifference(back, blend(kConsole, kTextClear)), 4) << p.what << std::hex << ": " << back;
    }
    EXPECT_TRUE(MatchesGolden(TARVIK_RENDER_GOLDEN_DIR, "font_text.tga", width, height, image));
}
