#pragma once
// The font files of the tests: a generator of "SFNT" files written byte by
// byte (header values and 7-byte glyph records, little-endian) and a corpus
// of broken ones. Shared by the font tests and the font fuzz harness.
//
//   tTestFont font = GridFont(8, 16, 6);        // every glyph 6 wide, in a 16-column grid
//   std::string bytes = FontBytes(font);
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "render/render.h"

struct tTestGlyph
{
    uint32_t character;   // written as one byte
    uint16_t x, y;
    uint8_t offset, width;
};

struct tTestFont
{
    std::string magic = "SFNT";
    std::string shader = "FontShader";
    uint32_t cellWidth = 8, cellHeight = 16, spaceWidth = 5, spacing = 1, lineSpacing = 2;
    int32_t textureWidth = 129, textureHeight = 97;
    std::vector<tTestGlyph> glyphs;
};

// Characters 33 to 127 in a grid of 16 columns of cellWidth x cellHeight
// cells, each glyph `width` wide with offset 0.
inline tTestFont GridFont(uint32_t cellWidth, uint32_t cellHeight, uint8_t width)
{
    tTestFont font;
    font.cellWidth = cellWidth;
    font.cellHeight = cellHeight;
    for (uint32_t c = 33; c <= 127; ++c)
        font.glyphs.push_back({c, uint16_t((c - 33) % 16 * cellWidth), uint16_t((c - 33) / 16 * cellHeight), 0, width});
    return font;
}

inline std::string FontHeaderBytes(const tTestFont& font)
{
    cByteBuilder b;
    b.Raw(font.magic).Raw(font.shader).U8(0);
    b.Le32(font.cellWidth).Le32(font.cellHeight).Le32(font.spaceWidth).Le32(font.spacing).Le32(font.lineSpacing);
    b.Le32(uint32_t(font.textureWidth)).Le32(uint32_t(font.textureHeight));
    return b.Bytes();
}

inline std::string FontBytes(const tTestFont& font)
{
    cByteBuilder b;
    b.Raw(FontHeaderBytes(font));
    for (const tTestGlyph& g : font.glyphs)
        b.U8(g.character).Le16(g.x).Le16(g.y).U8(g.offset).U8(g.width);
    return b.Bytes();
}

// A broken or unusual font file and what cFont::Load gives for it.
struct tFontCase
{
    const char* what;
    std::string bytes;
    int result;   // 1, -1 or 0
};

// The corpus: wrong magic, truncated headers, an unterminated name, a
// partial record, characters outside 33..127, repeats, a shader that does
// not load. Fonts name the shader "FontShader" unless the case says otherwise.
inline std::vector<tFontCase> FontCorpus()
{
    std::vector<tFontCase> cases;
    tTestFont good = GridFont(8, 16, 6);
    const std::string whole = FontBytes(good);
    const std::string header = FontHeaderBytes(good);
    cases.push_back({"a good font", whole, 1});
    tTestFont bad = good;
    bad.magic = "SFNX";
    cases.push_back({"fourth magic byte wrong", FontBytes(bad), -1});
    bad.magic = "sfnt";
    cases.push_back({"magic in lower case", FontBytes(bad), -1});
    cases.push_back({"empty file", "", -1});
    cases.push_back({"magic only, cut", "SFN", -1});
    cases.push_back({"magic only", "SFNT", -1});
    cases.push_back({"name not terminated", "SFNTFontShader", -1});
    cases.push_back({"header one byte short", header.substr(0, header.size() - 1), -1});
    cases.push_back({"header without glyphs", header, 1});
    cases.push_back({"a partial record at the end", whole + std::string("\x41\x01\x00", 3), 1});
    tTestFont odd = GridFont(8, 16, 6);
    odd.glyphs.push_back({32, 1, 2, 3, 4});
    odd.glyphs.push_back({0, 1, 2, 3, 4});
    odd.glyphs.push_back({128, 1, 2, 3, 4});
    odd.glyphs.push_back({255, 1, 2, 3, 4});
    odd.glyphs.push_back({'A', 500, 600, 2, 9});   // a repeat replaces the first
    cases.push_back({"characters outside 33..127 and a repeat", FontBytes(odd), 1});
    tTestFont other = good;
    other.shader = "NoSuchShader";
    cases.push_back({"a shader that does not load", FontBytes(other), 0});
    other.shader = "";
    cases.push_back({"an empty shader name", FontBytes(other), 0});
    tTestFont huge = good;
    huge.cellWidth = huge.cellHeight = 0xFFFFFFFFu;
    huge.textureWidth = INT32_MIN;
    huge.textureHeight = -5;
    cases.push_back({"extreme header values", FontBytes(huge), 1});
    return cases;
}

// ---- reading printed text back -------------------------------------------------------------
// A glyph sprite as the screen shows it: its cell's top-left corner
// (pixels), the character of a GridFont cell and the colour.
struct tPrintedGlyph
{
    float x, y;
    char c;
    unsigned colour;
};

// The glyph of a sprite whose top-left vertex is topLeft (camera space,
// texture coordinates of the cell's corner), for a GridFont.
inline tPrintedGlyph GridGlyph(const cRender& r, const tVXColor& topLeft, const tTestFont& font)
{
    tVect2 at;
    r.Transform3dTo2dCameraSpace(topLeft.pos, at);
    const long gx = std::lround(topLeft.u * float(font.textureWidth - 1));
    const long gy = std::lround(topLeft.v * float(font.textureHeight - 1));
    const long c = 33 + gy / long(font.cellHeight) * 16 + gx / long(font.cellWidth);
    // Screen to camera space and back leaves rounding noise: to 1/16 pixel.
    return {std::round(at.x * 16.0f) / 16.0f, std::round(at.y * 16.0f) / 16.0f, char(c), topLeft.color};
}

// A run of text as printed: where it starts, its colour and its characters.
struct tPrintedText
{
    float x, y;
    unsigned colour;
    std::string text;
};

// Glyphs joined into the texts they spell: a glyph continues the text
// before it when it has the same colour on the same line and lies one
// advance (glyph width + spacing) plus whole space advances (space width +
// spacing) after the previous glyph; each space advance is a space.
inline std::vector<tPrintedText> JoinGlyphs(const std::vector<tPrintedGlyph>& glyphs, float advance, float space)
{
    std::vector<tPrintedText> texts;
    float lastX = 0.0f;
    for (const tPrintedGlyph& g : glyphs)
    {
        if (!texts.empty() && texts.back().y == g.y && texts.back().colour == g.colour)
        {
            const float gap = (g.x - lastX - advance) / space;
            if (gap >= 0.0f && std::fabs(gap - std::round(gap)) < 1e-3f)
            {
                texts.back().text += std::string(size_t(std::lround(gap)), ' ') + g.c;
                lastX = g.x;
                continue;
            }
        }
        texts.push_back({g.x, g.y, g.colour, std::string(1, g.c)});
        lastX = g.x;
    }
    return texts;
}
