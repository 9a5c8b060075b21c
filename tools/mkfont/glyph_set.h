#pragma once
// The project's own bitmap glyph set: characters 33 to 127 drawn as strokes
// on a grid 5 points wide (x 0..4) and 9 high (y 0..8; the baseline under
// row 6, descenders in rows 7 and 8), rasterised one pixel wide.
#include <cstdint>
#include <string>
#include <vector>

enum
{
    GLYPH_GRID_WIDTH = 5,
    GLYPH_GRID_HEIGHT = 9,
    GLYPH_FIRST = 33,
    GLYPH_LAST = 127,
};

// The strokes of a character (33..127): polylines separated by spaces, each
// a run of points written as two digits "xy"; a polyline of one point is a dot.
const char* GlyphStrokes(int character);

// Checks every character's strokes: "" when they are well formed, else what is wrong.
std::string CheckGlyphSet();

// Draws the strokes of character into an image of width x height pixels
// (top row first) with the grid's top-left point at (x, y), setting the
// pixels it covers to colour.
void DrawGlyph(int character, std::vector<uint32_t>& image, int width, int height, int x, int y, uint32_t colour);
