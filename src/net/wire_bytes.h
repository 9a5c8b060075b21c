/*
 * Packs 16- and 32-bit values into byte buffers least significant byte first and unpacks them,
 * whatever the host's byte order or the buffer's alignment.
 */
#pragma once
// Little-endian fields of network segments, read and written byte by byte.
#include <cstdint>

inline uint32_t WireU16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}
inline uint32_t WireU32(const unsigned char* p)
{
    // Widened first because a byte of 128 or more shifted by 24 would not fit an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutWireU16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutWireU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
