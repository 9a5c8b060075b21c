#pragma once
// Reference images of the OpenGL picture tests: 32-bit TGA files, top row
// first (type 2, descriptor 0x28), one 0xAARRGGBB value per pixel, made by
// the tests themselves (TARVIK_UPDATE_GOLDEN=1 rewrites them), and the
// comparison every picture test uses.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tga_corpus.h"

inline std::string Tga32(int w, int h, const std::vector<unsigned>& argb)
{
    tTgaFile f = TgaImage(w, h, 32, true);
    f.pixels.clear();
    for (unsigned p : argb)
        for (int b = 0; b < 4; ++b)
            f.pixels += static_cast<char>(p >> (8 * b) & 0xFF);
    return TgaBytes(f);
}

inline bool WriteGolden(const std::string& path, int width, int height, const std::vector<unsigned>& pixels)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::string bytes = Tga32(width, height, pixels);
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    return ok;
}

inline bool ReadGolden(const std::string& path, int width, int height, std::vector<unsigned>& pixels)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
        bytes.append(chunk, n);
    fclose(f);
    const size_t need = 18 + size_t(width) * height * 4;
    if (bytes.size() < need || bytes[0] != 0 || bytes[2] != 2 ||
        (uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8) != width ||
        (uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8) != height)
        return false;
    pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        unsigned v = 0;
        memcpy(&v, bytes.data() + 18 + 4 * i, 4);
        pixels[i] = v;
    }
    return true;
}

// The largest difference of one colour channel (alpha ignored).
inline int ChannelDifference(unsigned a, unsigned b)
{
    int diff = 0;
    for (int s = 0; s < 24; s += 8)
        diff = std::max(diff, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return diff;
}

// The image against the reference of that name in the golden folder, or
// the reference rewritten when TARVIK_UPDATE_GOLDEN is 1: no channel off by
// more than 16, at most 0.5 % of the pixels off by more than 2.
inline ::testing::AssertionResult MatchesGolden(const std::string& dir, const std::string& name, int width,
                                                int height, const std::vector<unsigned>& image)
{
    const std::string path = dir + "/" + name;
    const char* update = getenv("TARVIK_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0)
        return WriteGolden(path, width, height, image) ? ::testing::AssertionSuccess()
                                                       : ::testing::AssertionFailure() << "cannot write " << path;
    std::vector<unsigned> golden;
    if (!ReadGolden(path, width, height, golden))
        return ::testing::AssertionFailure() << "no reference image " << path;
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < image.size(); ++i)
    {
        const int diff = ChannelDifference(image[i], golden[i]);
        worst = std::max(worst, diff);
        off += diff > 2;
    }
    if (worst > 16 || off * 200 > image.size())
        return ::testing::AssertionFailure() << name << ": worst channel difference " << worst << ", " << off
                                             << " pixels differ by more than 2";
    return ::testing::AssertionSuccess();
}
