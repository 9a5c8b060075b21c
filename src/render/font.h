#pragma once
// cFont: a bitmap font drawn as sprites through `render`.
//
// This build carries a stand-in until the font file format lands: every
// character cell is 8 pixels wide (times the horizontal scale) and a loaded
// font's cells are 16 pixels high; Print keeps a record of the printed text
// (below) instead of drawing sprites, and Load accepts any non-empty path
// without reading it. The real font replaces this stand-in; the contracts
// above the record stay.
#include "core/list.h"

// One text Print was asked to draw (the stand-in's record).
struct tPrintedText
{
    float x, y;        // top-left corner of the first character
    unsigned colour;   // ARGB
    char* text;        // owned copy
};

class cFont
{
public:
    // Empty font: no shader, colour 0xFFFFFFFF, scales 1, no cells (height 0).
    cFont();
    virtual ~cFont();

    cFont(const cFont&) = delete;
    cFont& operator=(const cFont&) = delete;

    // Reads the font file; 1 when loaded, -1 when the file is not a font
    // ("SFNT"), 0 when it cannot be opened or its shader cannot be loaded.
    int Load(const char* path);
    // Draws text in m_nColor, the first character's top-left corner at
    // (x, y): a line feed goes to the next line at the starting x, a
    // carriage return back to the starting x, a tab forward by four blanks.
    // A null text draws nothing; nothing is drawn without a renderer.
    void Print(float x, float y, const char* text);
    // Width in pixels Print would give the text (its widest line); 0 for null.
    float GetTextWidth(const char* text);
    // Width in pixels Print advances over one character.
    float GetCharWidthA(char c);

    unsigned m_nColor;      // ARGB colour of every character Print draws
    float m_fScaleX;        // horizontal scale
    float m_fScaleY;        // vertical scale
    float m_fCellHeight;    // character cell height, from the font file
    int m_nShader;          // -1 for none
    int m_bLoaded;          // the stand-in's own: Load succeeded

    // ---- the stand-in's record of printed texts (every font, in order) ------
    static int GetPrintedCount();
    static const tPrintedText& GetPrinted(int i);   // 0 <= i < count
    // Forgets every recorded text.
    static void ClearPrinted();
    // Texts beyond this many are counted in s_nDropped, not kept.
    static const int MAX_PRINTED = 4096;
    static int s_nDropped;
};
