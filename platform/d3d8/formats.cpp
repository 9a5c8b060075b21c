/*
 * Describes the pixel formats in one constant table and converts pixel data between them and
 * 0xAARRGGBB. Packed colour rows go through bit fields whose widths come from the table, with
 * direct copies for the 32-bit layouts. Compressed levels are cut into 4 x 4 blocks and passed to
 * squish, and cleared depth values are scaled to integers. The conversions do not check the
 * format's kind, so callers must choose the function that suits it; there is no mutable shared
 * state.
 */
#include "platform/d3d8/formats.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace d3d8sim {

namespace {

// format, name, kind, bytes, a, r, g, b, holdable, convertible
const tFormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "R8G8B8", FORMAT_COLOUR, 3, 0, 8, 8, 8, true, true},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", FORMAT_COLOUR, 4, 8, 8, 8, 8, true, true},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", FORMAT_COLOUR, 4, 0, 8, 8, 8, true, true},
    {D3DFMT_R5G6B5, "R5G6B5", FORMAT_COLOUR, 2, 0, 5, 6, 5, true, true},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", FORMAT_COLOUR, 2, 1, 5, 5, 5, true, true},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", FORMAT_COLOUR, 2, 4, 4, 4, 4, true, true},
    {D3DFMT_R3G3B2, "R3G3B2", FORMAT_OTHER, 1, 0, 3, 3, 2, false, false},
    {D3DFMT_A8R3G3B2, "A8R3G3B2", FORMAT_OTHER, 2, 8, 3, 3, 2, false, false},
    {D3DFMT_P8, "P8", FORMAT_OTHER, 1, 0, 0, 0, 0, false, false},
    {D3DFMT_V8U8, "V8U8", FORMAT_BUMP, 2, 0, 0, 0, 0, true, false},
    {D3DFMT_L6V5U5, "L6V5U5", FORMAT_BUMP, 2, 0, 0, 0, 0, true, false},
    {D3DFMT_X8L8V8U8, "X8L8V8U8", FORMAT_BUMP, 4, 0, 0, 0, 0, true, false},
    {D3DFMT_Q8W8V8U8, "Q8W8V8U8", FORMAT_OTHER, 4, 0, 0, 0, 0, false, false},
    {D3DFMT_V16U16, "V16U16", FORMAT_OTHER, 4, 0, 0, 0, 0, false, false},
    {D3DFMT_W11V11U10, "W11V11U10", FORMAT_OTHER, 4, 0, 0, 0, 0, false, false},
    {D3DFMT_A2W10V10U10, "A2W10V10U10", FORMAT_OTHER, 4, 0, 0, 0, 0, false, false},
    {D3DFMT_DXT1, "DXT1", FORMAT_DXT, 8, 1, 5, 6, 5, true, true},
    {D3DFMT_DXT2, "DXT2", FORMAT_DXT, 16, 4, 5, 6, 5, true, true},
    {D3DFMT_DXT3, "DXT3", FORMAT_DXT, 16, 4, 5, 6, 5, true, true},
    {D3DFMT_DXT4, "DXT4", FORMAT_DXT, 16, 8, 5, 6, 5, true, true},
    {D3DFMT_DXT5, "DXT5", FORMAT_DXT, 16, 8, 5, 6, 5, true, true},
    {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE", FORMAT_DEPTH, 2, 0, 0, 0, 0, true, false},
    {D3DFMT_D32, "D32", FORMAT_DEPTH, 4, 0, 0, 0, 0, true, false},
    {D3DFMT_D15S1, "D15S1", FORMAT_OTHER, 2, 0, 0, 0, 0, false, false},
    {D3DFMT_D24S8, "D24S8", FORMAT_DEPTH, 4, 0, 0, 0, 0, true, false},
    {D3DFMT_D24X8, "D24X8", FORMAT_DEPTH, 4, 0, 0, 0, 0, true, false},
    {D3DFMT_D24X4S4, "D24X4S4", FORMAT_OTHER, 4, 0, 0, 0, 0, false, false},
    {D3DFMT_D16, "D16", FORMAT_DEPTH, 2, 0, 0, 0, 0, true, false},
    {D3DFMT_INDEX16, "INDEX16", FORMAT_INDEX, 2, 0, 0, 0, 0, false, false},
};

// Field widths and positions of the packed colour formats, alpha on top.
struct tLayout
{
    // The initialiser in LayoutOf is positional, so the order alpha, red, green, blue must stay
    // the same in both.
    uint32_t aBits, rBits, gBits, bBits;
};

tLayout LayoutOf(const tFormatInfo& f)
{
    return {f.alphaBits, f.redBits, f.greenBits, f.blueBits};
}

// n-bit field to 8 bits by bit replication (31 -> 255, 16 -> 132).
inline uint32_t Expand(uint32_t v, uint32_t bits)
{
    if (bits >= 8)
        return v & 0xFF;
    // An absent field reads as full, which is opaque for alpha.
    if (bits == 0)
        return 0xFF;
    // The field moves to the top of the byte, then copies of itself fill the gap. For 16 in 5
    // bits: 16 << 3 = 128, and 128 >> 5 = 4 is added, giving 132. A single bit needs several
    // rounds: 128, 192, 240, 254, 255.
    uint32_t result = v << (8 - bits);
    for (uint32_t shift = bits; shift < 8; shift += bits)
        result |= result >> shift;
    return result & 0xFF;
}

// 8 bits to an n-bit field, rounded.
inline uint32_t Shrink(uint32_t v, uint32_t bits)
{
    if (bits >= 8)
        return v;
    // Adding 127 rounds to the nearest step: 132 in 5 bits is (132 * 31 + 127) / 255 = 16, the
    // value Expand started from. One bit switches on at 128, and zero bits always give 0.
    uint32_t max = (1u << bits) - 1;
    return (v * max + 127) / 255;
}

// Assembles the value from bytes, lowest first, so it needs no alignment and reads nothing past a
// three-byte pixel.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; i++)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Everything not named falls through to DXT5, so callers must pass a DXT format.
int SquishFlags(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return squish::kDxt3;
    default: return squish::kDxt5;
    }
}

}   // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const tFormatInfo* FindFormat(D3DFORMAT format)
{
    for (const tFormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

// The result may be the caller's buffer, which must then outlive its use. For a known format the
// buffer is left unwritten.
const char* FormatName(D3DFORMAT format, char* buffer, int size)
{
    if (const tFormatInfo* f = FindFormat(format))
        return f->name;
    snprintf(buffer, static_cast<size_t>(size), "%u", format);
    return buffer;
}

uint32_t RowPitch(const tFormatInfo& f, uint32_t width)
{
    // Partial blocks take full space: a DXT1 row 5 pixels wide has (5 + 3) / 4 = 2 blocks, or 16
    // bytes. Even width 0 counts as one block.
    if (IsDxt(f))
        return std::max(1u, (width + 3) / 4) * f.bytes;
    return width * f.bytes;
}

uint32_t RowCount(const tFormatInfo& f, uint32_t height)
{
    if (IsDxt(f))
        return std::max(1u, (height + 3) / 4);
    return height;
}

void UnpackRow(const tFormatInfo& f, const uint8_t* src, uint32_t* argb, uint32_t count)
{
    if (f.format == D3DFMT_A8R8G8B8)
    {
        // A plain copy works because a little-endian machine stores 0xAARRGGBB in the same byte
        // order as the format.
        memcpy(argb, src, count * 4);
        return;
    }
    if (f.format == D3DFMT_X8R8G8B8)
    {
        memcpy(argb, src, count * 4);
        // The X byte holds no meaningful value, so alpha is forced to opaque.
        for (uint32_t i = 0; i < count; i++)
            argb[i] |= 0xFF000000u;
        return;
    }
    // Fields are peeled off from the low end: blue, green, red, then alpha. In R5G6B5, 0xF800
    // leaves blue and green 0 and red 31, which becomes 0xFFFF0000.
    tLayout l = LayoutOf(f);
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t v = ReadPixel(src + i * f.bytes, f.bytes);
        uint32_t b = Expand(v & ((1u << l.bBits) - 1), l.bBits);
        v >>= l.bBits;
        uint32_t g = Expand(v & ((1u << l.gBits) - 1), l.gBits);
        v >>= l.gBits;
        uint32_t r = Expand(v & ((1u << l.rBits) - 1), l.rBits);
        v >>= l.rBits;
        uint32_t a = l.aBits ? Expand(v & ((1u << l.aBits) - 1), l.aBits) : 0xFF;
        argb[i] = a << 24 | r << 16 | g << 8 | b;
    }
}

void PackRow(const tFormatInfo& f, const uint32_t* argb, uint8_t* dst, uint32_t count)
{
    if (f.format == D3DFMT_A8R8G8B8 || f.format == D3DFMT_X8R8G8B8)
    {
        // For X8R8G8B8 the source alpha is left in the unused byte; UnpackRow overwrites it when
        // reading.
        memcpy(dst, argb, count * 4);
        return;
    }
    tLayout l = LayoutOf(f);
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t c = argb[i];
        // Builds from the top down, the reverse of UnpackRow. Opaque red in A1R5G5B5 gives alpha 1
        // and red 31, then ten zero bits: 0xFC00.
        uint32_t v = Shrink(c >> 24, l.aBits);
        v = v << l.rBits | Shrink((c >> 16) & 0xFF, l.rBits);
        v = v << l.gBits | Shrink((c >> 8) & 0xFF, l.gBits);
        v = v << l.bBits | Shrink(c & 0xFF, l.bBits);
        if (!l.aBits)
            v &= (1u << (l.rBits + l.gBits + l.bBits)) - 1;
        WritePixel(dst + i * f.bytes, f.bytes, v);
    }
}

void PackValue(const tFormatInfo& f, uint32_t argb, float z, uint32_t stencil, uint8_t* dst)
{
    if (!IsDepth(f))
    {
        PackRow(f, &argb, dst, 1);
        return;
    }
    // Depth outside 0 to 1 is clamped, and this argument order turns NaN into 0. Double is needed
    // because a float cannot hold the 24 and 32-bit results exactly once scaled.
    double clamped = std::min(1.0, std::max(0.0, static_cast<double>(z)));
    uint32_t v;
    switch (f.format)
    {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: v = static_cast<uint32_t>(std::lround(clamped * 65535.0)); break;
    // The maximum does not fit a 32-bit long, hence llround here and lround elsewhere.
    case D3DFMT_D32: v = static_cast<uint32_t>(std::llround(clamped * 4294967295.0)); break;
    // Depth fills the upper 24 bits and stencil the low 8: z 1.0 with stencil 1 gives 0xFFFFFF01.
    case D3DFMT_D24S8: v = static_cast<uint32_t>(std::lround(clamped * 16777215.0)) << 8 | (stencil & 0xFF); break;
    default: v = static_cast<uint32_t>(std::lround(clamped * 16777215.0)) << 8; break;   // D24X8
    }
    WritePixel(dst, f.bytes, v);
}

void DecodeDxt(const tFormatInfo& f, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb)
{
    int flags = SquishFlags(f.format);
    uint32_t bw = std::max(1u, (width + 3) / 4);
    uint32_t bh = std::max(1u, (height + 3) / 4);
    uint8_t rgba[64];
    for (uint32_t by = 0; by < bh; by++)
        for (uint32_t bx = 0; bx < bw; bx++)
        {
            // Blocks lie row by row, and each decodes to 16 RGBA pixels, even at the edge of the
            // level.
            squish::Decompress(rgba, blocks + (by * bw + bx) * f.bytes, flags);
            // Pixels beyond the level are dropped. At width 6 the second block writes only columns
            // 4 and 5, so argb needs no padding.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; y++)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; x++)
                {
                    const uint8_t* p = rgba + (y * 4 + x) * 4;
                    argb[(by * 4 + y) * width + bx * 4 + x] = static_cast<uint32_t>(p[3]) << 24 |
                                                              static_cast<uint32_t>(p[0]) << 16 |
                                                              static_cast<uint32_t>(p[1]) << 8 | p[2];
                }
        }
}

void EncodeDxt(const tFormatInfo& f, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks,
               bool clusterFit)
{
    // Cluster fit searches longer for better end colours; range fit is the quick choice.
    int flags = SquishFlags(f.format) | (clusterFit ? squish::kColourClusterFit : squish::kColourRangeFit);
    uint32_t bw = std::max(1u, (width + 3) / 4);
    uint32_t bh = std::max(1u, (height + 3) / 4);
    uint8_t rgba[64];
    for (uint32_t by = 0; by < bh; by++)
        for (uint32_t bx = 0; bx < bw; bx++)
        {
            // Bit y * 4 + x marks a pixel that exists, so the padding of a partial block does not
            // influence its colours. A 2 x 2 level sets bits 0, 1, 4 and 5, a mask of 0x33.
            int mask = 0;
            memset(rgba, 0, sizeof(rgba));
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; y++)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; x++)
                {
                    uint32_t c = argb[(by * 4 + y) * width + bx * 4 + x];
                    uint8_t* p = rgba + (y * 4 + x) * 4;
                    p[0] = static_cast<uint8_t>(c >> 16);
                    p[1] = static_cast<uint8_t>(c >> 8);
                    p[2] = static_cast<uint8_t>(c);
                    p[3] = static_cast<uint8_t>(c >> 24);
                    mask |= 1 << (y * 4 + x);
                }
            squish::CompressMasked(rgba, mask, blocks + (by * bw + bx) * f.bytes, flags);
        }
}

}   // namespace d3d8sim
