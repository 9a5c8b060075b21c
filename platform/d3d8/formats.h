#pragma once
// The pixel formats the stand-in knows: sizes, kinds, names, and the
// conversions of pixel rows to and from 0xAARRGGBB (DXT through libsquish).
#include <cstdint>

#include "d3d8types.h"

namespace d3d8sim {

enum eFormatKind : uint8_t
{
    FORMAT_COLOUR,
    FORMAT_BUMP,
    FORMAT_DXT,
    FORMAT_DEPTH,
    FORMAT_INDEX,
    FORMAT_OTHER,   // known to Direct3D but never held by this device
};

struct tFormatInfo
{
    D3DFORMAT format;
    const char* name;      // "A8R8G8B8"
    eFormatKind kind;
    uint8_t bytes;         // per pixel; per 4 x 4 block for DXT
    uint8_t alphaBits;
    uint8_t redBits, greenBits, blueBits;
    bool holdable;         // the device can create resources of it
    bool convertible;      // unpacks to and packs from 0xAARRGGBB
};

// Null for a format the stand-in does not know.
const tFormatInfo* FindFormat(D3DFORMAT format);
// "A8R8G8B8"; an unknown format is written as its number into buffer.
const char* FormatName(D3DFORMAT format, char* buffer, int size);

inline bool IsDxt(const tFormatInfo& f) { return f.kind == FORMAT_DXT; }
inline bool IsDepth(const tFormatInfo& f) { return f.kind == FORMAT_DEPTH; }

// Bytes of one row of pixels, or of one row of 4 x 4 blocks for DXT.
uint32_t RowPitch(const tFormatInfo& f, uint32_t width);
// Rows of pixels, or rows of blocks for DXT.
uint32_t RowCount(const tFormatInfo& f, uint32_t height);
inline uint32_t LevelBytes(const tFormatInfo& f, uint32_t width, uint32_t height)
{
    return RowPitch(f, width) * RowCount(f, height);
}

// One row of a convertible, non-DXT format to and from 0xAARRGGBB. Formats
// without alpha read alpha 0xFF. Fields expand by bit replication and
// shrink with rounding.
void UnpackRow(const tFormatInfo& f, const uint8_t* src, uint32_t* argb, uint32_t count);
void PackRow(const tFormatInfo& f, const uint32_t* argb, uint8_t* dst, uint32_t count);
// One value in a convertible (non-DXT) or depth format, as written by a clear.
void PackValue(const tFormatInfo& f, uint32_t argb, float z, uint32_t stencil, uint8_t* dst);

// A whole DXT level (pitch = RowPitch) to and from width x height pixels
// (rows of width values). DXT2 and DXT4 use the DXT3 and DXT5 layouts.
void DecodeDxt(const tFormatInfo& f, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb);
void EncodeDxt(const tFormatInfo& f, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks,
               bool clusterFit);

}   // namespace d3d8sim
