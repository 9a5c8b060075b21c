// The bitmap font on the null renderer: loading (corpus and a mutation
// run), the sprites printing makes, 3D printing, measuring and line breaks.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "font_corpus.h"
#include "null_render_support.h"
#include "render/font.h"
#include "shader_manager_support.h"

namespace {

// A glyph sprite back in screen pixels and texture coordinates.
struct tSprite
{
    tRect<float> screen;
    tRect<float> texture;
    unsigned colour;
};

class cFontTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        ASSERT_EQ(shaderManager->ExecuteBuffer(EmptyShaders({"FontShader", "Other"}).c_str()), 1);
        m_spec = GridFont(8, 16, 6);
        WriteFile("font.fnt", FontBytes(m_spec));
    }

    // Every sprite drawn since the last call.
    std::vector<tSprite> Sprites()
    {
        std::vector<tSprite> sprites;
        for (const tNullFlush& f : m_pRender->Take())
            for (size_t q = 0; q + 3 < f.vertices.size(); q += 4)
            {
                const tVXColor& a = f.vertices[q];
                const tVXColor& b = f.vertices[q + 2];
                tVect2 p, r;
                render->Transform3dTo2dCameraSpace(a.pos, p);
                render->Transform3dTo2dCameraSpace(b.pos, r);
                sprites.push_back({tRect<float>(p.x, p.y, r.x, r.y), tRect<float>(a.u, a.v, b.u, b.v), a.color});
            }
        return sprites;
    }

    tTestFont m_spec;
};

TEST_F(cFontTest, LoadCorpus)
{
    for (const tFontCase& c : FontCorpus())
    {
        WriteFile("case.fnt", c.bytes);
        cFont font;
        size_t mark = LogText().size();
        EXPECT_EQ(font.Load("case.fnt"), c.result) << c.what;
        const int fontLines = LogLinesSince(mark, "[FONT    ]");
        if (c.result == 1)
        {
            EXPECT_EQ(font.m_nShader, shaderManager->GetShaderIndex("FontShader")) << c.what;
            font.Print(1, 2, "Any text ~\x7f");   // whatever the header's values
        }
        else
        {
            EXPECT_EQ(font.m_nShader, -1) << c.what;
            EXPECT_EQ(font.m_fCellWidth, 0.0f) << c.what << ": unchanged";
            EXPECT_EQ(font.m_nTextureWidth, 0) << c.what;
        }
        EXPECT_EQ(fontLines, c.result == -1 || std::string(c.what) == "a partial record at the end" ? 1 : 0) << c.what;
    }
    EXPECT_EQ(shaderManager->GetNumShaders(), 0) << "every font gave its shader back";

    // What the header and records give; a repeat replaces, outsiders are skipped.
    for (const tFontCase& c : FontCorpus())
        if (std::string(c.what) == "characters outside 33..127 and a repeat")
            WriteFile("case.fnt", c.bytes);
    cFont font;
    ASSERT_EQ(font.Load("case.fnt"), 1);
    EXPECT_EQ(font.m_fCellWidth, 8.0f);
    EXPECT_EQ(font.m_fCellHeight, 16.0f);
    EXPECT_EQ(font.m_fSpaceWidth, 5.0f);
    EXPECT_EQ(font.m_fSpacing, 1.0f);
    EXPECT_EQ(font.m_fLineSpacing, 2.0f);
    EXPECT_EQ(font.m_nTextureWidth, 129);
    EXPECT_EQ(font.m_nTextureHeight, 97);
    EXPECT_EQ(font.GetGlyph('A').x, 500);
    EXPECT_EQ(font.GetGlyph('A').y, 600);
    EXPECT_EQ(font.GetGlyph('A').offset, 2);
    EXPECT_EQ(font.GetGlyph('A').width, 9);
    EXPECT_EQ(font.GetGlyph('~').x, ('~' - 33) % 16 * 8);
    EXPECT_EQ(font.GetGlyph('~').y, ('~' - 33) / 16 * 16);
    EXPECT_EQ(font.GetGlyph(char(127)).width, 6);
    EXPECT_EQ(font.GetGlyph(' ').width, 0);
    EXPECT_EQ(font.GetGlyph(char(200)).width, 0);
    EXPECT_EQ(font.GetCharWidthA(), 8.0f);
    EXPECT_EQ(font.GetCharHeight(), 16.0f);

    // Loading again gives the first shader back; a missing file changes nothing.
    const int first = font.m_nShader;
    ASSERT_EQ(font.Load("font.fnt"), 1);
    EXPECT_EQ(ShaderRefs(first), 1);
    EXPECT_EQ(font.GetGlyph('A').x, 0) << "the glyphs are the new file's";
    EXPECT_EQ(font.Load("missing.fnt"), 0);
    EXPECT_EQ(font.Load(nullptr), 0);
    EXPECT_EQ(font.m_nShader, first);
}

// Mutants of a good font through Load under the sanitizers: the result is
// what the bytes say (magic, a name ended inside the file, the whole
// header, the shader's name) and never a read past the file.
TEST_F(cFontTest, MutationRun)
{
    const std::string good = FontBytes(m_spec);
    std::mt19937 random(20240611);
    int results[3] = {};
    for (int i = 0; i < 600; ++i)
    {
        std::string bytes = good;
        switch (random() % 4)
        {
        case 0:   // a few bytes changed, mostly in the header
            for (int n = 1 + int(random() % 4); n > 0; --n)
                bytes[random() % (random() % 2 ? 48 : bytes.size())] = char(random());
            break;
        case 1:   // cut anywhere
            bytes.resize(random() % (bytes.size() + 1));
            break;
        case 2:   // the name's zero moved or gone
            bytes[4 + random() % 12] = char(random() % 3 ? 0 : 'x');
            bytes.resize(random() % 2 ? bytes.size() : 4 + random() % 40);
            break;
        default:   // bytes inserted
            bytes.insert(random() % bytes.size(), std::string(1 + random() % 9, char(random())));
            break;
        }
        int expected = 1;
        const size_t zero = bytes.size() > 4 ? bytes.find('\0', 4) : std::string::npos;
        if (bytes.size() < 4 || bytes.compare(0, 4, "SFNT") != 0 || zero == std::string::npos ||
            bytes.size() < zero + 1 + 28)
            expected = -1;
        else if (bytes.compare(4, zero - 4, "FontShader") != 0 && bytes.compare(4, zero - 4, "Other") != 0)
            expected = 0;
        WriteFile("mutant.fnt", bytes);
        cFont font;
        const int result = font.Load("mutant.fnt");
        ASSERT_EQ(result, expected) << "mutant " << i;
        ++results[result + 1];
        if (result == 1)
        {
            font.m_nColor = 0xFF00FF00u;
            font.Print(5, 5, "Ab~ 9");
        }
    }
    m_pRender->Take();
    EXPECT_GT(results[0], 20);   // every result is reached often
    EXPECT_GT(results[1], 2);
    EXPECT_GT(results[2], 20);
}

TEST_F(cFontTest, PrintDrawsTheDocumentedSprites)
{
    cFont font;
    ASSERT_EQ(font.Load("font.fnt"), 1);
    font.m_nColor = 0xFF102030u;
    font.Print(10, 20, "a\nb");
    std::vector<tSprite> sprites = Sprites();
    ASSERT_EQ(sprites.size(), 2u);
    const float tw = 128.0f, th = 96.0f;   // texture size - 1
    const float ax = ('a' - 33) % 16 * 8.0f, ay = ('a' - 33) / 16 * 16.0f;
    const tSprite& a = sprites[0];
    EXPECT_NEAR(a.screen.left, 10.0f, 1e-3f);
    EXPECT_NEAR(a.screen.top, 20.0f, 1e-3f);
    EXPECT_NEAR(a.screen.right, 18.0f, 1e-3f) << "the whole cell";
    EXPECT_NEAR(a.screen.bottom, 36.0f, 1e-3f);
    EXPECT_FLOAT_EQ(a.texture.left, ax / tw);
    EXPECT_FLOAT_EQ(a.texture.top, ay / th);
    EXPECT_FLOAT_EQ(a.texture.right, (ax + 8) / tw);
    EXPECT_FLOAT_EQ(a.texture.bottom, (ay + 16) / th);
    EXPECT_EQ(a.colour, 0xFF102030u);
    EXPECT_NEAR(sprites[1].screen.left, 10.0f, 1e-3f) << "b at the start x";
    EXPECT_NEAR(sprites[1].screen.top, 20.0f + 2 + 16, 1e-3f) << "one line (line spacing + cell height) lower";

    // Advances at scale 2: glyph width + spacing, a space (spacing + space
    // width), a tab four of those; a carriage return goes back on the line;
    // characters outside 33..127 draw nothing and take no room.
    font.m_fScaleX = 2.0f;
    font.m_fScaleY = 3.0f;
    font.Print(0, 0, "ab c\td\re\x01\xC8" "f");
    sprites = Sprites();
    const float expectedX[] = {0, 14, 14 + 14 + 12, 40 + 14 + 48, 0, 14};
    ASSERT_EQ(sprites.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(sprites[i].screen.left, expectedX[i], 1e-3f) << i;
        EXPECT_NEAR(sprites[i].screen.bottom - sprites[i].screen.top, 48.0f, 1e-3f);
    }

    // The x offset moves the cell left; a glyph of width 0 is not drawn and advances the spacing.
    font.m_fScaleX = font.m_fScaleY = 1.0f;
    font.m_glyphs['b' - 33].offset = 3;
    font.m_glyphs['c' - 33].width = 0;
    font.Print(100, 0, "bcd");
    sprites = Sprites();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_NEAR(sprites[0].screen.left, 97.0f, 1e-3f);
    EXPECT_NEAR(sprites[1].screen.left, 100.0f + 7 + 1, 1e-3f);

    // Nothing for null or empty text, without shader or without renderer.
    font.Print(0, 0, nullptr);
    font.Print(0, 0, "");
    font.Printf(0, 0, nullptr);
    cRender* kept = render;
    render = nullptr;
    font.Print(0, 0, "abc");
    render = kept;
    EXPECT_TRUE(Sprites().empty());
}

TEST_F(cFontTest, PrintfCutsAtItsBuffer)
{
    cFont font;
    ASSERT_EQ(font.Load("font.fnt"), 1);
    font.m_fScaleX = 0.01f;   // every glyph stays inside the clipping rectangle
    font.Printf(0, 0, "%s%d", std::string(2000, 'a').c_str(), 5);
    EXPECT_EQ(Sprites().size(), size_t(FONT_PRINTF_BUFFER - 1));
    font.Printf(0, 0, "%d-%s", 42, "x");
    EXPECT_EQ(Sprites().size(), 4u);
}

TEST_F(cFontTest, Print3DInFrontAndBehindTheCamera)
{
    cFont font;
    ASSERT_EQ(font.Load("font.fnt"), 1);
    cRenderCamera camera;
    camera.SetPosition(tVect3(0, 0, -10));
    render->SetCamera(camera);
    font.m_fScaleX = 2.0f;
    font.m_fScaleY = 0.5f;
    font.m_f3DSize = 4.0f;

    struct
    {
        tVect3 at;
        size_t sprites;
    } cases[] = {{tVect3(0, 0, 0), 1}, {tVect3(1, 1, -30), 0}, {tVect3(0, 0, -10), 0}};
    for (const auto& c : cases)
    {
        font.Print3D(c.at, "A");
        std::vector<tSprite> sprites = Sprites();
        ASSERT_EQ(sprites.size(), c.sprites);
        EXPECT_EQ(font.m_fScaleX, 2.0f) << "the scales are the same afterwards";
        EXPECT_EQ(font.m_fScaleY, 0.5f);
        if (!c.sprites)
            continue;
        // A glyph pixel covers 0.01 * 3D size world units at the depth.
        float px, py, qx, qy;
        render->Transform3dTo2dWorldSpace(c.at, px, py);
        render->Transform3dTo2dWorldSpace(c.at + tVect3(0.04f, -0.04f, 0), qx, qy);
        EXPECT_NEAR(sprites[0].screen.left, px, 1e-3f);
        EXPECT_NEAR(sprites[0].screen.top, py, 1e-3f);
        EXPECT_NEAR(sprites[0].screen.right - sprites[0].screen.left, 8 * (qx - px) * 2.0f, 1e-3f);
        EXPECT_NEAR(sprites[0].screen.bottom - sprites[0].screen.top, 16 * (qy - py) * 0.5f, 1e-3f);
    }
    font.Printf3D(tVect3(0, 0, 0), "%c%c", 'x', 'y');
    EXPECT_EQ(Sprites().size(), 2u);
    font.Print3D(tVect3(0, 0, 0), nullptr);
    EXPECT_EQ(font.m_fScaleX, 2.0f);
}

TEST_F(cFontTest, MeasuringAndLineBreaks)
{
    cFont font;
    ASSERT_EQ(font.Load("font.fnt"), 1);   // glyphs 6, space 5, spacing 1, cells 8 x 16
    font.m_glyphs['i' - 33].width = 2;
    font.m_fScaleX = 2.0f;
    font.m_fScaleY = 0.5f;
    font.SetItalic(0.25f);
    EXPECT_EQ(font.GetItalic(), 0.25f);
    const float italic = 0.25f * 0.5f * 16;
    struct
    {
        char c;
        float width;
    } chars[] = {{'a', 12}, {'i', 4}, {' ', 10}, {'\t', 0}, {'\n', 0}, {char(31), 0}, {char(127), 12},
                 {char(128), 0}, {char(200), 0}, {char(255), 0}};
    for (const auto& c : chars)
        EXPECT_EQ(font.GetCharWidthA(c.c), c.width) << int(static_cast<unsigned char>(c.c));
    struct
    {
        const char* text;
        float width;
    } texts[] = {{"ab", (6 + 6 + 2 * 1) * 2.0f + italic},
                 {"\t", italic},
                 {"a b", (6 + 1 + 5 + 1 + 6 + 1) * 2.0f + italic},
                 {"i\xC8\n", (2 + 1) * 2.0f + italic},
                 {"", italic}};
    for (const auto& t : texts)
        EXPECT_FLOAT_EQ(font.GetTextWidth(t.text), t.width) << t.text;
    EXPECT_EQ(font.GetTextWidth(nullptr), 0.0f);

    // Check counts widths without spacing, against maxWidth minus the italic term.
    font.SetItalic(0.0f);
    struct
    {
        const char* text;
        float limit;
        int fits, position;
    } breaks[] = {
        {"hello world", 5 * 12 + 10 + 3 * 12, 0, 5},    // ends inside the second word: at the space
        {"hello world", 10 * 12 + 10, 1, 11},           // exactly fits
        {"abcdefgh", 30, 0, 2},                         // no space: at the overflowing character
        {"ab  cd", 12 + 12 + 10 + 5, 0, 3},             // the second space overflows: itself
        {"", 0, 1, 0},
    };
    for (const auto& b : breaks)
    {
        int position = -1;
        EXPECT_EQ(font.Check(b.text, b.limit, position), b.fits) << b.text << " " << b.limit;
        EXPECT_EQ(position, b.position) << b.text << " " << b.limit;
    }
    font.SetItalic(1.0f);   // the limit drops by scale y * cell height = 8
    int position = -1;
    EXPECT_EQ(font.Check("hello world", 10 * 12 + 10, position), 0);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(font.Check(nullptr, 1, position), 1);
    EXPECT_EQ(position, 0);
}

TEST_F(cFontTest, TheFontGivesItsShaderBack)
{
    cFont* font = snew<cFont>();
    ASSERT_EQ(font->Load("font.fnt"), 1);
    const int shader = font->m_nShader;
    EXPECT_EQ(ShaderRefs(shader), 1);
    EXPECT_EQ(ShaderCompiled(shader), 1) << "loaded in a batch of its own";
    sdelete(font);
    EXPECT_EQ(shaderManager->GetNumShaders(), 0);
}

}   // namespace
