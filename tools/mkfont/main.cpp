// mkfont: writes the project's bitmap font ("SFNT" file) and its glyph
// texture (32-bit TGA) from the built-in glyph set.
//
//   mkfont <font file> <texture file> [shader name]
//
// The texture holds the characters 33 to 127 in 16 columns of 8 x 12 cells,
// white strokes on transparent white, 128 x 128 pixels. The font file names
// the shader that draws the glyphs ("FontShader" unless given; a shader
// script defines it with the texture, and its stage must call AlphaSource()
// or every cell draws as a solid block) and gives every glyph an advance of 6.
#include <cstdio>
#include <string>
#include <vector>

#include "glyph_set.h"
#include "render/texture.h"

namespace {

const int kCellWidth = 8;
const int kCellHeight = 12;
const int kColumns = 16;
const int kTextureSize = 128;
const int kAdvance = 6;        // five grid points and a gap
const int kSpaceWidth = 6;
const int kLineSpacing = 2;
const uint32_t kInk = 0xFFFFFFFFu;
const uint32_t kPaper = 0x00FFFFFFu;   // transparent white: filtered edges stay white

void Le32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void Le16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// The cell's top-left pixel of a character.
void Cell(int character, int& x, int& y)
{
    const int index = character - GLYPH_FIRST;
    x = index % kColumns * kCellWidth;
    y = index / kColumns * kCellHeight;
}

std::string FontFile(const std::string& shader)
{
    std::string out = "SFNT";
    out += shader;
    out += '\0';
    for (uint32_t value : {uint32_t(kCellWidth), uint32_t(kCellHeight), uint32_t(kSpaceWidth), 0u,
                           uint32_t(kLineSpacing), uint32_t(kTextureSize), uint32_t(kTextureSize)})
        Le32(out, value);
    for (int c = GLYPH_FIRST; c <= GLYPH_LAST; ++c)
    {
        int x, y;
        Cell(c, x, y);
        out += char(c);
        Le16(out, uint32_t(x));
        Le16(out, uint32_t(y));
        out += char(0);          // x offset
        out += char(kAdvance);   // width
    }
    return out;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        fprintf(stderr, "usage: mkfont <font file> <texture file> [shader name]\n");
        return 2;
    }
    const std::string problem = CheckGlyphSet();
    if (!problem.empty())
    {
        fprintf(stderr, "mkfont: the glyph set is broken: %s\n", problem.c_str());
        return 1;
    }
    std::vector<uint32_t> image(size_t(kTextureSize) * kTextureSize, kPaper);
    for (int c = GLYPH_FIRST; c <= GLYPH_LAST; ++c)
    {
        int x, y;
        Cell(c, x, y);
        DrawGlyph(c, image, kTextureSize, kTextureSize, x + 1, y + 1, kInk);
    }
    if (!cTexture::SaveTga(argv[2], kTextureSize, kTextureSize, image.data()))
    {
        fprintf(stderr, "mkfont: cannot write %s\n", argv[2]);
        return 1;
    }
    const std::string font = FontFile(argc == 4 ? argv[3] : "FontShader");
    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(font.data(), 1, font.size(), f) != font.size() || fclose(f) != 0)
    {
        fprintf(stderr, "mkfont: cannot write %s\n", argv[1]);
        return 1;
    }
    printf("mkfont: %s (%zu bytes) and %s (%d x %d)\n", argv[1], font.size(), argv[2], kTextureSize, kTextureSize);
    return 0;
}
