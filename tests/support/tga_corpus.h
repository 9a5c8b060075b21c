#pragma once
// TGA files made byte by byte for the reader's tests and fuzzing seeds: a
// header written field by field, an optional image ID and colour map, and
// pixel bytes as the file stores them. TgaCorpus() lists well-formed and
// broken files with what the reader must make of each.
#include <cstdint>
#include <string>
#include <vector>

struct tTgaFile
{
    uint8_t imageType = 2;
    uint8_t colorMapType = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntrySize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 32;
    uint8_t descriptor = 0x20;
    std::string id;         // image ID (its length goes into the header)
    std::string colorMap;   // colour-map bytes after the ID
    std::string pixels;     // the pixel bytes as stored
};

inline std::string TgaBytes(const tTgaFile& f)
{
    std::string out;
    auto byte = [&out](unsigned v) { out += static_cast<char>(v & 0xFF); };
    auto word = [&byte](unsigned v) { byte(v); byte(v >> 8); };
    byte(static_cast<unsigned>(f.id.size()));
    byte(f.colorMapType);
    byte(f.imageType);
    word(0);
    word(f.colorMapLength);
    byte(f.colorMapEntrySize);
    word(0);
    word(0);
    word(f.width);
    word(f.height);
    byte(f.depth);
    byte(f.descriptor);
    return out + f.id + f.colorMap + f.pixels;
}

// The test image: pixel (x, y) of a picture whose alpha varies too.
inline unsigned int TgaTestPixel(int x, int y)
{
    return static_cast<unsigned int>((x * 40 + 7) & 0xFF) << 24 | static_cast<unsigned int>((x * 29 + y * 3) & 0xFF) << 16 |
           static_cast<unsigned int>((y * 51 + 5) & 0xFF) << 8 | static_cast<unsigned int>((x + y) * 17 & 0xFF);
}

// The test image as the file stores it: 3 or 4 bytes a pixel (B, G, R[, A]),
// top row first or bottom row first.
inline std::string TgaPixelBytes(int width, int height, int bytesPerPixel, bool topDown)
{
    std::string out;
    for (int r = 0; r < height; ++r)
    {
        const int y = topDown ? r : height - 1 - r;
        for (int x = 0; x < width; ++x)
        {
            const unsigned int p = TgaTestPixel(x, y);
            for (int b = 0; b < bytesPerPixel; ++b)
                out += static_cast<char>(p >> (8 * b) & 0xFF);
        }
    }
    return out;
}

inline tTgaFile TgaImage(int width, int height, int depth, bool topDown)
{
    tTgaFile f;
    f.width = static_cast<uint16_t>(width);
    f.height = static_cast<uint16_t>(height);
    f.depth = static_cast<uint8_t>(depth);
    f.descriptor = topDown ? 0x20 : 0x00;
    f.pixels = TgaPixelBytes(width, height, depth == 32 ? 4 : 3, topDown);
    return f;
}

enum tTgaExpect
{
    TGA_EXPECT_PIXELS,    // the test image (alpha 0xFF unless 32-bit)
    TGA_EXPECT_REFUSED,   // null and a log line
    TGA_EXPECT_FATAL,     // the depth error
};

struct tTgaCase
{
    const char* name;
    std::string bytes;
    tTgaExpect expect;
    int width, height;   // of the picture, for TGA_EXPECT_PIXELS
};

inline std::vector<tTgaCase> TgaCorpus()
{
    std::vector<tTgaCase> cases;
    cases.push_back({"bottom-up 24-bit", TgaBytes(TgaImage(5, 3, 24, false)), TGA_EXPECT_PIXELS, 5, 3});
    cases.push_back({"top-down 32-bit", TgaBytes(TgaImage(4, 6, 32, true)), TGA_EXPECT_PIXELS, 4, 6});
    cases.push_back({"bottom-up 32-bit", TgaBytes(TgaImage(3, 2, 32, false)), TGA_EXPECT_PIXELS, 3, 2});
    tTgaFile withId = TgaImage(3, 3, 24, true);
    withId.id = "made by the tests";
    cases.push_back({"image ID", TgaBytes(withId), TGA_EXPECT_PIXELS, 3, 3});
    tTgaFile withMap = TgaImage(2, 2, 32, true);
    withMap.colorMapType = 1;
    withMap.colorMapLength = 3;
    withMap.colorMapEntrySize = 24;
    withMap.colorMap = std::string(9, '\x55');
    cases.push_back({"true colour with a colour map", TgaBytes(withMap), TGA_EXPECT_PIXELS, 2, 2});
    tTgaFile rle = TgaImage(4, 4, 32, true);
    rle.imageType = 10;
    rle.pixels = std::string("\x83\x10\x20\x30\x40\x83\x50\x60\x70\x80", 10);
    cases.push_back({"RLE type 10", TgaBytes(rle), TGA_EXPECT_REFUSED, 0, 0});
    tTgaFile mapped;
    mapped.imageType = 1;
    mapped.colorMapType = 1;
    mapped.colorMapLength = 2;
    mapped.colorMapEntrySize = 24;
    mapped.colorMap = std::string("\x00\x00\xFF\x00\xFF\x00", 6);
    mapped.width = 2;
    mapped.height = 2;
    mapped.depth = 8;
    mapped.pixels = std::string("\x00\x01\x01\x00", 4);
    cases.push_back({"colour-mapped type 1", TgaBytes(mapped), TGA_EXPECT_FATAL, 0, 0});
    tTgaFile colour16 = TgaImage(2, 2, 24, true);
    colour16.depth = 16;
    colour16.pixels = std::string(8, '\x7F');
    cases.push_back({"16-bit", TgaBytes(colour16), TGA_EXPECT_FATAL, 0, 0});
    cases.push_back({"0 x 0", TgaBytes(TgaImage(0, 0, 32, true)), TGA_EXPECT_REFUSED, 0, 0});
    tTgaFile wide = TgaImage(8, 8, 32, true);
    wide.pixels.resize(wide.pixels.size() - 1);
    cases.push_back({"one byte short", TgaBytes(wide), TGA_EXPECT_REFUSED, 0, 0});
    tTgaFile huge = TgaImage(2, 2, 24, true);
    huge.width = huge.height = 60000;
    cases.push_back({"header promising far more pixels", TgaBytes(huge), TGA_EXPECT_REFUSED, 0, 0});
    cases.push_back({"truncated header", TgaBytes(TgaImage(2, 2, 32, true)).substr(0, 11), TGA_EXPECT_REFUSED, 0, 0});
    cases.push_back({"empty file", std::string(), TGA_EXPECT_REFUSED, 0, 0});
    return cases;
}
