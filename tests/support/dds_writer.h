#pragma once
// DDS files made byte by byte for the texture tests and fuzzing seeds: the
// magic, the 124-byte header written field by field, then the levels (of
// each face) filled with a known byte pattern.
#include <cstdint>
#include <string>

struct tDdsFile
{
    uint32_t width = 4, height = 4;
    uint32_t mipCount = 0;
    uint32_t pixelFlags = 0x41;   // 0x41 RGB with alpha, 0x40 RGB, 0x4 four-character code
    uint32_t fourCC = 0;
    uint32_t bitCount = 32;
    uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF, alphaMask = 0xFF000000;
    uint32_t caps2 = 0;           // 0xFE00: cube map with its six faces
};

// DXT four-character codes.
constexpr uint32_t kDdsDxt1 = 0x31545844, kDdsDxt3 = 0x33545844, kDdsDxt5 = 0x35545844;

// The byte pattern of the data: byte i of level l of face f.
inline uint8_t DdsDataByte(uint32_t face, uint32_t level, uint64_t i)
{
    return uint8_t((i * 7 + level * 31 + face * 101 + 3) & 0xFF);
}

// Bytes of one level (DXT in whole 4 x 4 blocks).
inline uint64_t DdsLevelBytes(const tDdsFile& f, uint32_t w, uint32_t h)
{
    if (f.pixelFlags == 0x4)
        return uint64_t((w + 3) / 4) * ((h + 3) / 4) * (f.fourCC == kDdsDxt1 ? 8u : 16u);
    return uint64_t(w) * h * (f.bitCount / 8);
}

inline std::string DdsBytes(const tDdsFile& f, bool withData = true)
{
    std::string out = "DDS ";
    auto dword = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    dword(124);
    dword(0x1007 | (f.mipCount ? 0x20000 : 0));
    dword(f.height);
    dword(f.width);
    dword(0);
    dword(0);
    dword(f.mipCount);
    for (int i = 0; i < 11; ++i)
        dword(0);
    dword(32);
    dword(f.pixelFlags);
    dword(f.fourCC);
    dword(f.bitCount);
    dword(f.redMask);
    dword(f.greenMask);
    dword(f.blueMask);
    dword(f.alphaMask);
    dword(0x1000);
    dword(f.caps2);
    dword(0);
    dword(0);
    dword(0);
    if (!withData)
        return out;
    const bool cube = (f.caps2 & 0xFE00) != 0;
    const uint32_t levels = f.mipCount ? f.mipCount : 1;
    for (uint32_t face = 0; face < 6; ++face)
    {
        if (cube ? !(f.caps2 & (0x400u << face)) : face > 0)
            continue;
        for (uint32_t l = 0; l < levels; ++l)
        {
            const uint32_t w = f.width >> l ? f.width >> l : 1;
            const uint32_t h0 = cube ? f.width : f.height;
            const uint32_t h = h0 >> l ? h0 >> l : 1;
            const uint64_t n = DdsLevelBytes(f, w, h);
            for (uint64_t i = 0; i < n; ++i)
                out += char(DdsDataByte(face, l, i));
        }
    }
    return out;
}
