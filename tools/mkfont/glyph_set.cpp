/*
 * Holds the glyphs as text and turns that text into pixels. GlyphStrokes is the single way into
 * the table, and both CheckGlyphSet and DrawGlyph read through it. DrawGlyph parses a character's
 * digits pair by pair, hands each segment to Line, and Line sets its pixels through Plot, which
 * clips. The parser in DrawGlyph does no checking of its own, so CheckGlyphSet has to pass before
 * anything is drawn, as mkfont's main does. Nothing here keeps state between calls; the caller
 * owns the image.
 */
#include "glyph_set.h"

#include <cstdlib>

namespace {

// Characters 33 ('!') to 127, in order.
const char* const kStrokes[GLYPH_LAST - GLYPH_FIRST + 1] = {
    "2024 26",                                   // !
    "1012 3032",                                 // "
    "1016 3036 0242 0444",                       // #
    "4111021333443505 2026",                     // $
    "4006 0010110100 3545463635",                // %
    "4612112031320405162644",                    // &
    "2022",                                      // '
    "302112142536",                              // (
    "102132342516",                              // )
    "2125 0244 0442",                            // *
    "2125 0343",                                 // +
    "252617",                                    // ,
    "0343",                                      // -
    "26",                                        // .
    "4006",                                      // /
    "103041453616050110 4105",                   // 0
    "112026 1636",                               // 1
    "01103041420646",                            // 2
    "01103041423313 334445361605",               // 3
    "36300444",                                  // 4
    "4000033344453606",                          // 5
    "30100105163645443303",                      // 6
    "00404116",                                  // 7
    "103041423313020110 1304051636454433",       // 8
    "43130201103041453616",                      // 9
    "22 25",                                     // :
    "22 252617",                                 // ;
    "400346",                                    // <
    "0242 0444",                                 // =
    "004306",                                    // >
    "01103041422324 26",                         // ?
    "343212144441301001051646",                  // @
    "0602204246 0444",                           // A
    "06003041423303 3344453606",                 // B
    "4130100105163645",                          // C
    "00304145360600",                            // D
    "40000646 0333",                             // E
    "400006 0333",                               // F
    "41301001051636454323",                      // G
    "0006 4046 0343",                            // H
    "1030 2026 1636",                            // I
    "2040 3035261605",                           // J
    "0006 4004 1346",                            // K
    "000646",                                    // L
    "0600234046",                                // M
    "06004640",                                  // N
    "103041453616050110",                        // O
    "06003041423303",                            // P
    "103041453616050110 2446",                   // Q
    "06003041423303 2346",                       // R
    "413010010213334445361605",                  // S
    "0040 2026",                                 // T
    "000516364540",                              // U
    "0003264340",                                // V
    "0006244640",                                // W
    "0046 4006",                                 // X
    "002340 2326",                               // Y
    "00400646",                                  // Z
    "30101636",                                  // [
    "0046",                                      // backslash
    "10303616",                                  // ]
    "022042",                                    // ^
    "0747",                                      // _
    "1021",                                      // `
    "1232434616051444",                          // a
    "00063645433202",                            // b
    "421203051646",                              // c
    "40461605031242",                            // d
    "044443321203051646",                        // e
    "40302126 1232",                             // f
    "42473808 421203041545",                     // g
    "0006 0312324346",                           // h
    "2226 20",                                   // i
    "32372818 30",                               // j
    "0006 3204 1336",                            // k
    "102026 1636",                               // l
    "0602 03122326 23324346",                    // m
    "0602 0312324346",                           // n
    "123243453616050312",                        // o
    "08023243443505",                            // p
    "48421203041545",                            // q
    "0602 042242",                               // r
    "4212031434453606",                          // s
    "10152636 0232",                             // t
    "0205163645 4246",                           // u
    "022642",                                    // v
    "0216243642",                                // w
    "0246 4206",                                 // x
    "0226 4218",                                 // y
    "02420646",                                  // z
    "30212213242536",                            // {
    "2026",                                      // |
    "10212233242516",                            // }
    "03123443",                                  // ~
    "0040460600",                                // 127: a box
};

// Pixels outside width x height are dropped, so a glyph that overlaps an edge is clipped instead
// of wrapping into the next row. The test uses width and height, not the vector's size: image must
// hold at least width * height entries.
void Plot(std::vector<uint32_t>& image, int width, int height, int x, int y, uint32_t colour)
{
    if (x >= 0 && y >= 0 && x < width && y < height)
        image[size_t(y) * size_t(width) + size_t(x)] = colour;
}

// A one-pixel line from (x0, y0) to (x1, y1), both ends included.
void Line(std::vector<uint32_t>& image, int width, int height, int x0, int y0, int x1, int y1, uint32_t colour)
{
    // Bresenham's algorithm for all directions: sx and sy carry the direction, while dx is kept
    // positive and dy negative so that one error term serves both axes.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;)
    {
        // Plotting before the end test includes both ends, and makes a line whose ends coincide
        // set its one pixel and return.
        Plot(image, width, height, x0, y0, colour);
        if (x0 == x1 && y0 == y1)
            return;
        // Both tests below must see the error from before this step, hence the copy; when both
        // pass, the step is diagonal. For '/' ("4006") dx is 4, dy is -6 and error starts at -2,
        // so e2 = -4 passes both and (4,0) is followed by (3,1). Then e2 = -8 passes only the
        // second, giving (3,2).
        const int e2 = 2 * error;
        if (e2 >= dy)
        {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx)
        {
            error += dx;
            y0 += sy;
        }
    }
}

}   // namespace

// The index is the character's distance from GLYPH_FIRST: 'A' is 65 - 33 = 32. The table therefore
// needs one entry for each code, in order; a row left out would shift the later characters and
// leave a null pointer at the end. Codes outside the range, the space (32) among them, give an
// empty string, which DrawGlyph draws as nothing.
const char* GlyphStrokes(int character)
{
    return character >= GLYPH_FIRST && character <= GLYPH_LAST ? kStrokes[character - GLYPH_FIRST] : "";
}

// Stops at the first fault and names the character by its code.
std::string CheckGlyphSet()
{
    for (int c = GLYPH_FIRST; c <= GLYPH_LAST; ++c)
    {
        const std::string strokes = GlyphStrokes(c);
        size_t start = 0;
        // The <= is deliberate: an empty entry or a trailing space leaves start equal to the size,
        // and the empty run found there is reported as 0 digits. After a normal last run start is
        // size + 1, which ends the loop.
        while (start <= strokes.size())
        {
            size_t end = strokes.find(' ', start);
            if (end == std::string::npos)
                end = strokes.size();
            const std::string run = strokes.substr(start, end - start);
            // This has to come before the point test, which reads run[i + 1] and so needs whole
            // pairs.
            if (run.empty() || run.size() % 2)
                return "character " + std::to_string(c) + ": a polyline of " + std::to_string(run.size()) + " digits";
            // The first digit may be 0 to 4 and the second 0 to 8, so "48" passes while "50" and
            // "09" are refused, as is any character that isn't a digit.
            for (size_t i = 0; i < run.size(); i += 2)
                if (run[i] < '0' || run[i] >= '0' + GLYPH_GRID_WIDTH || run[i + 1] < '0' ||
                    run[i + 1] >= '0' + GLYPH_GRID_HEIGHT)
                    return "character " + std::to_string(c) + ": point " + run.substr(i, 2) + " off the grid";
            start = end + 1;
        }
    }
    return "";
}

// A character without strokes leaves the image untouched.
void DrawGlyph(int character, std::vector<uint32_t>& image, int width, int height, int x, int y, uint32_t colour)
{
    const char* p = GlyphStrokes(character);
    while (*p)
    {
        int lastX = x + (p[0] - '0'), lastY = y + (p[1] - '0');
        // A polyline of one point never reaches Line, so this call is what draws a dot. In '!'
        // ("2024 26") drawn at (1, 1), the stroke runs from (3,1) to (3,5) and the dot lands on
        // (3,7).
        Plot(image, width, height, lastX, lastY, colour);
        // Stepping by two relies on runs of even length; with an odd one p would jump over the
        // space or the terminating zero.
        for (p += 2; *p && *p != ' '; p += 2)
        {
            const int nextX = x + (p[0] - '0'), nextY = y + (p[1] - '0');
            // Neighbouring segments share a point, which is set twice; that is harmless because
            // Plot overwrites and doesn't blend.
            Line(image, width, height, lastX, lastY, nextX, nextY, colour);
            lastX = nextX;
            lastY = nextY;
        }
        // Without a space p is at the terminating zero and must stay there for the outer loop to
        // end.
        if (*p == ' ')
            ++p;
    }
}
