#pragma once
// cFont: text drawn with a bitmap font. One shader draws the glyphs (its
// texture holds them) and a table gives each printable character (33 to
// 127) its cell in the texture. Text is printed through the renderer's
// sprite primitive at screen positions, or at a 3D position through the
// current camera; the font also measures text and finds where a line breaks.
//
//   cFont font;
//   if (font.Load("Fonts\\fontsmall.fnt") == 1)      // -1 not a font, 0 no file or no shader
//   {
//       font.m_nColor = 0xFFFFFF00;
//       font.Print(10, 10, "Score\t42\nLives 3");     // tab = four spaces
//       font.Printf(10, 40, "%d fps", fps);
//   }
//
// Font file (little-endian, read field by field): "SFNT", the shader name
// and its zero, then seven 32-bit values: cell width, cell height, space
// width, spacing, line spacing (unsigned; kept as floats), texture width and
// height (signed); then 7-byte glyph records to the end of the file:
// character, x, y (16-bit), x offset, width (8-bit). Records of characters
// outside 33 to 127 are skipped, a later record replaces an earlier one,
// and a partial record at the end is ignored (logged on channel 25).
//
// Sizes are texture pixels times the scales. A glyph of width 0 is not drawn.
#include <cstdint>

#include "math/vector.h"

enum
{
    FONT_FIRST_CHAR = 33,
    FONT_LAST_CHAR = 127,
    FONT_GLYPHS = 100,           // records kept (one per character from 33; 95 used)
    FONT_FILE_RECORD = 7,        // bytes of a glyph record in the file
    FONT_PRINTF_BUFFER = 1296,   // what the formatted forms print (longer text is cut)
};

// A glyph: its cell's top-left corner in the texture, the x offset the cell
// is drawn left by, and the advance.
struct tFontGlyph
{
    uint16_t x;
    uint16_t y;
    uint8_t offset;
    uint8_t width;
};
static_assert(sizeof(tFontGlyph) == 6, "glyph records are 6 bytes");

class cFont
{
public:
    // No shader, no cells, scales 1, colour 0xFFFFFFFF, 3D size 1, no glyphs.
    cFont();
    // Gives the font's shader back to the shader manager.
    virtual ~cFont();
    cFont(const cFont&) = delete;
    cFont& operator=(const cFont&) = delete;

    // Reads the font file through the file manager and loads its shader in
    // a batch of its own: 1 when loaded (the shader held before is given
    // back), -1 when the file is not a font (wrong magic, too short for its
    // header, shader name not ended inside it; logged), 0 when it cannot be
    // opened or its shader does not load. The font is unchanged unless 1.
    int Load(const char* name);

    // One glyph, its cell's top-left corner at (x, y) moved left by the
    // glyph's offset; nothing for a space, a character outside 33 to 127, a
    // glyph of width 0, without shader or without `render`.
    void Char(float x, float y, char c);
    // From (x, y): a space advances (spacing + space width), a tab four of
    // those, a line feed starts a new line (line spacing + cell height
    // lower), a carriage return goes back to x; 33 to 127 draw and advance
    // (width + spacing); other characters are skipped. All times the scales.
    void Print(float x, float y, const char* text);
    // Print of the formatted text (cut to FONT_PRINTF_BUFFER - 1 characters); nothing for a null format.
    void Printf(float x, float y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Does nothing.
    void Char3D(const tVect3& position, char c) {}
    // The text at the screen point of a world position (nothing when it lies
    // nearer than the camera's z near): a glyph pixel covers 0.01 * 3D size
    // world units at that depth. The scales are the same afterwards.
    void Print3D(const tVect3& position, const char* text);
    void Printf3D(const tVect3& position, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Scale x * cell width, scale y * cell height.
    float GetCharWidthA() const { return m_fScaleX * m_fCellWidth; }
    float GetCharHeight() const { return m_fScaleY * m_fCellHeight; }
    // The drawn width of a character without spacing: 0 below 32 and above
    // 127 (as unsigned), scale x * space width for a space, scale x * glyph width.
    float GetCharWidthA(char c) const;
    // Widths and spacings of the spaces and printable characters (other
    // characters count nothing), plus italic * scale y * cell height once; 0 for null.
    float GetTextWidth(const char* text) const;
    void SetItalic(float italic) { m_fItalic = italic; }
    float GetItalic() const { return m_fItalic; }
    // Line breaking: adds GetCharWidthA of each character (no spacing) to a
    // running width against maxWidth - italic * scale y * cell height. 1 with
    // position at the end when the whole text fits; else 0 with position at
    // the last space seen (the overflowing character included), or at the
    // overflowing character when there was none. Null text: 1, position 0.
    int Check(const char* text, float maxWidth, int& position) const;

    const tFontGlyph& GetGlyph(char c) const;   // a zero glyph outside 33 to 127

    int m_nShader;            // -1: none
    float m_fCellWidth;       // texture pixels
    float m_fCellHeight;
    float m_fSpaceWidth;
    float m_fSpacing;         // after every character
    float m_fLineSpacing;     // between lines
    float m_fScaleX;          // screen units per texture pixel
    float m_fScaleY;
    float m_fItalic;          // slant, used in measuring
    unsigned m_nColor;        // ARGB of the printed glyphs
    float m_f3DSize;          // size factor of Print3D
    int m_nTextureWidth;      // pixels; 0 before a Load
    int m_nTextureHeight;
    tFontGlyph m_glyphs[FONT_GLYPHS];   // character c at c - FONT_FIRST_CHAR

private:
    // The loop of Print from (x, y) with the current scales.
    void PrintText(float x, float y, const char* text);
};
