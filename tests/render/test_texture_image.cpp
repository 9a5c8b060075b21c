// The image routines and size rules of cTexture: GetPowOf2,
// GetTextureSize, Resize, GetRectColor, Convert, GenLumPerturbanceMap.
#include "texture_test_support.h"

namespace {
// Puts alpha in bits 24 to 31, red in 16 to 23, green in 8 to 15 and blue in the low byte. The
// arguments aren't masked, so each must lie in 0..255 or it spills into the channels above.
unsigned int Argb(int a, int r, int g, int b)
{
    return static_cast<unsigned int>(a) << 24 | static_cast<unsigned int>(r) << 16 |
           static_cast<unsigned int>(g) << 8 | static_cast<unsigned int>(b);
}

// Channel c counts from the low byte: 0 is blue, 1 green, 2 red, 3 alpha.
int Chan(unsigned int p, int c)
{
    return static_cast<int>(p >> (8 * c) & 0xFF);
}

// a + ((b - a) * w >> 16) per channel: the resampler's blend.
unsigned int Blend(unsigned int a, unsigned int b, int w)
{
    unsigned int out = 0;
    // Where b is below a the product is negative and the shift rounds down, not towards zero: from
    // 255 to 0 at w = 32768 the step of -127.5 becomes -128, which gives 127.
    for (int c = 0; c < 4; ++c)
        out |= static_cast<unsigned int>((Chan(a, c) + ((Chan(b, c) - Chan(a, c)) * w >> 16)) & 0xFF) << (8 * c);
    return out;
}
}   // namespace

using cTextureImageTest = cTextureTest;

TEST(cTextureSizeRules, GetPowOf2RoundsDownWithinTwoTo65536)
{
    // Input, then expected result. Everything below 2, negative numbers included, comes out as 2;
    // 1000 drops to 512 although 1024 is nearer.
    const int cases[][2] = {{-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {1000, 512}, {1024, 1024}, {1025, 1024},
                            {65536, 65536}, {100000, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(cTexture::GetPowOf2(c[0]), c[1]) << c[0];
}

TEST_F(cTextureImageTest, GetTextureSizeAppliesScaleLimitsAndDeviceRules)
{
    struct
    {
        const char* name;
        float scale;
        // maxSize serves for width and height alike. An aspect of 0 sets no limit: 2000 x 100
        // comes out as 1024 x 100, a ratio above 10. With a limit of 2 the longer side is cut to
        // twice the shorter, so 512 x 64 becomes 128 x 64.
        int maxSize, aspect, powOfTwo, square;
        unsigned int flags;
        // Requested size, then expected size. For the cube of 300 x 520 the sides first drop to
        // 256 and 512, and then the smaller one is used for both.
        int w, h, outW, outH;
    } cases[] = {
        {"scale 0.5 of 3 x 3 raised to 2", 0.5f, 4096, 0, 0, 0, 0, 3, 3, 2, 2},
        {"no resizing keeps the size", 0.5f, 4096, 0, 0, 0, TEXTURE_NORESIZE, 100, 50, 100, 50},
        {"scale 1 is not raised", 1.0f, 4096, 0, 0, 0, 0, 1, 1, 1, 1},
        {"cube 256 x 128 becomes square", 1.0f, 4096, 0, 0, 0, TEXTURE_CUBE, 256, 128, 128, 128},
        {"cube rounds down first", 1.0f, 4096, 2, 0, 0, TEXTURE_CUBE, 300, 520, 256, 256},
        {"aspect 2 with 512 x 64", 1.0f, 4096, 2, 0, 0, 0, 512, 64, 128, 64},
        {"aspect 2, tall", 1.0f, 4096, 2, 0, 0, 0, 16, 100, 16, 32},
        {"clamped to the maximum", 1.0f, 1024, 0, 0, 0, 0, 2000, 100, 1024, 100},
        {"mip maps want powers of two", 1.0f, 4096, 0, 0, 0, TEXTURE_MIPMAP, 300, 200, 256, 128},
        {"the device wants powers of two", 1.0f, 4096, 0, 1, 0, 0, 300, 200, 256, 128},
        {"the device wants squares", 1.0f, 4096, 0, 0, 1, 0, 256, 64, 64, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one renderer, so each row sets all four limits again; otherwise a limit
        // would carry over into the next row.
        tRenderCapability& caps = m_pRender->Caps();
        caps.nTextureMaxWidth = caps.nTextureMaxHeight = c.maxSize;
        caps.nTextureMaxAspectRatio = c.aspect;
        caps.bTexturePowOfTwo = c.powOfTwo;
        caps.bSquareTexture = c.square;
        cTexture texture;
        texture.SetScale(c.scale);
        // No row expects -1, so an output that GetTextureSize leaves unset fails the comparison.
        int w = -1, h = -1;
        texture.GetTextureSize(c.w, c.h, w, h, c.flags);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

TEST(cTextureResize, ShrinkingAveragesBlocksAndEnlargingKeepsTheCorners)
{
    // 4 x 4 -> 2 x 2: each output pixel is the mean of its 2 x 2 block.
    std::vector<unsigned int> src(16);
    // Each channel follows its own progression, so a swapped channel or a wrong pixel index
    // changes the result. Blue passes 255 from i = 7 on (259), hence its mask; the others stay in
    // range.
    for (int i = 0; i < 16; ++i)
        src[i] = Argb(i * 16, 255 - i * 10, i * 3, (i * 37) & 0xFF);
    std::vector<unsigned int> dst(4, 0);
    cTexture::Resize(src.data(), dst.data(), 4, 4, 2, 2);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx)
        {
            unsigned int want = 0;
            for (int c = 0; c < 4; ++c)
            {
                // Output pixel (0, 0) takes source pixels 0, 1, 4 and 5: alpha sums to 160 and
                // gives 40, red 920 gives 230, green 30 gives 7 because the division drops the
                // half, blue 370 gives 92.
                int sum = 0;
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 2; ++x)
                        sum += Chan(src[(2 * by + y) * 4 + 2 * bx + x], c);
                want |= static_cast<unsigned int>(sum / 4) << (8 * c);
            }
            EXPECT_EQ(dst[by * 2 + bx], want) << bx << ", " << by;
        }

    // 2 x 2 -> 3 x 3: the corners exactly, the centre the mean within rounding.
    const std::vector<unsigned int> corners = {Argb(255, 0, 0, 0), Argb(255, 200, 0, 100), Argb(0, 0, 200, 50),
                                               Argb(100, 100, 100, 100)};
    std::vector<unsigned int> big(9, 0);
    cTexture::Resize(corners.data(), big.data(), 2, 2, 3, 3);
    EXPECT_EQ(big[0], corners[0]);
    EXPECT_EQ(big[2], corners[1]);
    EXPECT_EQ(big[6], corners[2]);
    EXPECT_EQ(big[8], corners[3]);
    // Blue sums to 0 + 100 + 50 + 100 = 250, so the integer mean is 62 where the exact one is
    // 62.5. The tolerance of 1 allows the resampler to round differently.
    for (int c = 0; c < 4; ++c)
    {
        const int mean = (Chan(corners[0], c) + Chan(corners[1], c) + Chan(corners[2], c) + Chan(corners[3], c)) / 4;
        EXPECT_NEAR(Chan(big[4], c), mean, 1) << "channel " << c;
    }

    // Equal sizes: the caller copies; nothing is written.
    std::vector<unsigned int> untouched(4, 0xDEADBEEF);
    cTexture::Resize(corners.data(), untouched.data(), 2, 2, 2, 2);
    EXPECT_EQ(untouched, std::vector<unsigned int>(4, 0xDEADBEEF));
    // A target width of zero also writes nothing.
    cTexture::Resize(corners.data(), untouched.data(), 2, 2, 0, 2);
    EXPECT_EQ(untouched, std::vector<unsigned int>(4, 0xDEADBEEF));
}

// One axis shrinks while the other magnifies: rows (or columns) that come in
// identical pairs shrink to one each; the other axis blends across.
TEST(cTextureResize, MixedCasesAverageOneAxisAndBlendTheOther)
{
    // From a to b red and blue rise while alpha and green fall, so the blend is checked with
    // differences of both signs.
    const unsigned int a = Argb(255, 10, 200, 30), b = Argb(55, 250, 0, 130);
    const unsigned int c = Argb(0, 0, 0, 0), d = Argb(255, 255, 255, 255);
    const unsigned int half = 32768;   // the middle column's fraction: (2 - 1) * 65536 / 2

    // 2 x 4 -> 3 x 2: rows {a b}, {a b}, {c d}, {c d}.
    const std::vector<unsigned int> tall = {a, b, a, b, c, d, c, d};
    std::vector<unsigned int> wide(6, 0);
    cTexture::Resize(tall.data(), wide.data(), 2, 4, 3, 2);
    // Averaging identical rows returns them unchanged, so only the middle column holds new values:
    // Blend(a, b, half) is Argb(155, 130, 100, 80), and Blend(c, d, half) has 127 in every
    // channel.
    const std::vector<unsigned int> wantWide = {a, Blend(a, b, half), b, c, Blend(c, d, half), d};
    EXPECT_EQ(wide, wantWide);

    // 4 x 2 -> 2 x 3, the transpose.
    const std::vector<unsigned int> flat = {a, a, c, c, b, b, d, d};
    std::vector<unsigned int> narrow(6, 0);
    cTexture::Resize(flat.data(), narrow.data(), 4, 2, 2, 3);
    // The first row is the shrunk top row {a c}, the last the shrunk bottom row {b d}, and the
    // middle one lies halfway between them.
    const std::vector<unsigned int> wantNarrow = {a, c, Blend(a, b, half), Blend(c, d, half), b, d};
    EXPECT_EQ(narrow, wantNarrow);
}

// A constant picture stays constant through every case and uneven ratio
// (and the sanitizer build sees every read stay inside the source).
TEST(cTextureResize, ConstantPictureStaysConstantAtAnyRatio)
{
    // Source width and height, then target width and height. The rows cover shrinking both axes,
    // enlarging both, one of each, and one axis left equal while the other changes.
    const int sizes[][4] = {{64, 64, 17, 23}, {7, 5, 64, 33}, {3, 40, 11, 6}, {40, 3, 6, 11}, {1, 1, 5, 7},
                            {5, 7, 1, 1},     {9, 9, 9, 4},   {9, 9, 4, 9},   {2, 3, 2, 9},   {1, 9, 8, 1}};
    for (const auto& s : sizes)
    {
        // Four different bytes make a channel mix-up visible, and blend weights that don't add up
        // to a whole would shift at least one of them.
        const unsigned int colour = 0x80C01040;
        std::vector<unsigned int> src(static_cast<size_t>(s[0]) * s[1], colour);
        std::vector<unsigned int> dst(static_cast<size_t>(s[2]) * s[3], 0);
        cTexture::Resize(src.data(), dst.data(), s[0], s[1], s[2], s[3]);
        EXPECT_EQ(dst, std::vector<unsigned int>(dst.size(), colour)) << s[0] << "x" << s[1] << " -> " << s[2] << "x"
                                                                       << s[3];
    }
}

TEST(cTextureResize, RectColorAveragesEachChannelAndAnEmptyRectangleIsZero)
{
    const std::vector<unsigned int> pixels = {Argb(0, 0, 0, 0), Argb(255, 255, 255, 255), Argb(1, 2, 3, 4),
                                              Argb(3, 2, 1, 0), Argb(9, 9, 9, 9), Argb(7, 7, 7, 7)};   // 3 x 2
    // The right and bottom edges are exclusive, so this covers columns 1 and 2 of both rows. Alpha
    // is (255 + 1 + 9 + 7) / 4 = 68; the other sums, 273 to 275, also truncate to 68.
    EXPECT_EQ(cTexture::GetRectColor(tRect<int>(1, 0, 3, 2), pixels.data(), 3, 2), Argb(68, 68, 68, 68));
    // The top row alone: the sums 256, 257, 258 and 259 divided by 3 give 85, 85, 86 and 86.
    EXPECT_EQ(cTexture::GetRectColor(tRect<int>(0, 0, 3, 1), pixels.data(), 3, 2), Argb(85, 85, 86, 86));
    // Zero width, zero height, and a right edge left of the left one. With no pixels to divide by,
    // the result is plain 0.
    for (const tRect<int>& empty : {tRect<int>(1, 0, 1, 2), tRect<int>(0, 1, 3, 1), tRect<int>(2, 0, 1, 2)})
        EXPECT_EQ(cTexture::GetRectColor(empty, pixels.data(), 3, 2), 0u);
}

TEST(cTextureConvert, PacksDeviceFormatsWithRowPadding)
{
    const std::vector<unsigned int> src = {0xFF8040C0, 0x12345678, 0x00FFFFFF, 0x80000000};   // 2 x 2
    struct
    {
        const char* name;
        // Bit counts of the unused, alpha, red, green and blue fields. For R5G6B5 the pixel
        // 0xFF8040C0 keeps red 16, green 16 and blue 24, packed as 16 << 11 | 16 << 5 | 24 =
        // 0x8218.
        int x, a, r, g, b;
        int bytes;                        // per pixel as written
        std::vector<uint32_t> values;     // the packed pixels
    } cases[] = {
        {"R5G6B5", 0, 0, 5, 6, 5, 2, {0x8218, 0x32AF, 0xFFFF, 0x0000}},
        {"A4R4G4B4", 0, 4, 4, 4, 4, 2, {0xF84C, 0x1357, 0x0FFF, 0x8000}},
        {"A1R5G5B5", 0, 1, 5, 5, 5, 2, {0xC118, 0x194F, 0x7FFF, 0x8000}},
        {"24-bit as 4 bytes", 0, 0, 8, 8, 8, 4, {0x8040C0, 0x345678, 0xFFFFFF, 0x000000}},
        {"X8R8G8B8", 8, 0, 8, 8, 8, 4, {0x8040C0, 0x345678, 0xFFFFFF, 0x000000}},
        {"A8R8G8B8", 0, 8, 8, 8, 8, 4, {0xFF8040C0, 0x12345678, 0x00FFFFFF, 0x80000000}},
        {"R3G3B2", 0, 0, 3, 3, 2, 1, {0x8B, 0x29, 0xFF, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Convert takes the bytes to skip after each row, not the whole pitch. The 0xAA fill shows
        // whether those bytes, or the first one past the last row, were touched.
        const int padding = 3;
        const int pitch = 2 * c.bytes + padding;
        std::vector<unsigned char> dst(2 * pitch + 4, 0xAA);
        cTexture::Convert(src.data(), dst.data(), padding, 2, 2, c.x, c.a, c.r, c.g, c.b);
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 2; ++x)
            {
                uint32_t got = 0;
                // Packed pixels are stored low byte first, so the value is put together bytewise,
                // whatever the alignment.
                for (int k = 0; k < c.bytes; ++k)
                    got |= static_cast<uint32_t>(dst[y * pitch + x * c.bytes + k]) << (8 * k);
                EXPECT_EQ(got, c.values[y * 2 + x]) << x << ", " << y;
            }
            for (int k = 0; k < padding; ++k)
                EXPECT_EQ(dst[y * pitch + 2 * c.bytes + k], 0xAA) << "padding of row " << y;
        }
        EXPECT_EQ(dst[2 * pitch], 0xAA);   // nothing after the last row's padding
    }
    // Rows long enough for whole groups of pixels and a rest, every format
    // against the packing rule pixel by pixel.
    std::vector<unsigned int> wide(13 * 3);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<unsigned int>(i * 2654435761u);
    // Each field keeps the top bits of its byte, so 0x56 in 6 bits is 0x15. Blue sits at bit 0 and
    // the others stack above it in the order green, red, alpha; in R5G6B5 red starts at bit 11.
    auto rule = [](unsigned int p, int a, int r, int g, int b) {
        auto field = [](unsigned int byte, int bits) { return bits ? byte >> (8 - bits) : 0u; };
        return field(p >> 24, a) << (r + g + b) | field(p >> 16 & 0xFF, r) << (g + b) | field(p >> 8 & 0xFF, g) << b |
               field(p & 0xFF, b);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One byte of padding makes the pitch odd for the 2- and 4-byte formats (27 and 53), so
        // their second row starts at an odd offset.
        const int pitch = 13 * c.bytes + 1;
        std::vector<unsigned char> dst(3 * pitch, 0xAA);
        cTexture::Convert(wide.data(), dst.data(), 1, 13, 3, c.x, c.a, c.r, c.g, c.b);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x)
            {
                uint32_t got = 0;
                for (int k = 0; k < c.bytes; ++k)
                    got |= static_cast<uint32_t>(dst[y * pitch + x * c.bytes + k]) << (8 * k);
                ASSERT_EQ(got, rule(wide[y * 13 + x], c.a, c.r, c.g, c.b)) << x << ", " << y;
            }
    }

    std::vector<unsigned char> none(8, 0xAA);
    // Neither call may write: the first has a height of 0, the second asks for a 9-bit red field,
    // wider than the 8-bit source channel.
    cTexture::Convert(src.data(), none.data(), 0, 2, 0, 0, 0, 5, 6, 5);
    cTexture::Convert(src.data(), none.data(), 0, 2, 1, 0, 0, 9, 6, 5);
    EXPECT_EQ(none, std::vector<unsigned char>(8, 0xAA));
}

TEST(cTextureBump, PerturbanceMapDifferencesTheRedHeightFieldWithWrapping)
{
    // A constant height field: no slope anywhere, luminance from alpha.
    std::vector<unsigned int> flat(12);
    // Green and blue vary while red stays at 90, so a slope taken from the wrong channel would
    // show up in the map.
    for (int i = 0; i < 12; ++i)
        flat[i] = Argb(i * 20, 90, i, 255 - i);
    std::vector<unsigned int> map(12, 0xFFFFFFFF);
    cTexture::GenLumPerturbanceMap(flat.data(), map.data(), 4, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(map[i], static_cast<unsigned int>(i * 20)) << i;

    // Red = 10x + 100y on 3 x 2: right neighbours and the row below wrap around.
    std::vector<unsigned int> slope(6);
    // The heights are 0, 10, 20 in the upper row and 100, 110, 120 in the lower one. In the map
    // red is this height minus the right neighbour's, green is the height below minus this one,
    // and blue is the source alpha.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            slope[y * 3 + x] = Argb(7, 10 * x + 100 * y, 0, 0);
    cTexture::GenLumPerturbanceMap(slope.data(), map.data(), 3, 2);
    EXPECT_EQ(map[0], Argb(0, 246, 100, 7));   // (0 - 10) mod 256, 100 - 0
    EXPECT_EQ(map[2], Argb(0, 20, 100, 7));    // 20 - 0 (wrapped right)
    EXPECT_EQ(map[4], Argb(0, 246, 156, 7));   // 110 - 120, (10 - 110) mod 256 (wrapped down)
}
