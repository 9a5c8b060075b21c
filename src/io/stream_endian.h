#pragma once
// Little-endian loads and stores of fixed-width integers at any address.
// Every saved or sent value goes through these, so the bytes are the same
// on every machine; on little-endian hosts each is a single move.
#include <cstdint>
#include <cstring>

#if !defined(__BYTE_ORDER__) || (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ && __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__)
#error "unknown byte order"
#endif

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline uint16_t ByteSwap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwap(uint64_t v) { return __builtin_bswap64(v); }
#else
template <class T>
inline T ByteSwap(T v) { return v; }   // little-endian host: nothing to swap
#endif

template <class T>
inline T LoadLE(const void* p)
{
    T v;
    memcpy(&v, p, sizeof(T));
    return ByteSwap(v);
}

template <class T>
inline void StoreLE(void* p, T v)
{
    v = ByteSwap(v);
    memcpy(p, &v, sizeof(T));
}

inline uint16_t LoadLE16(const void* p) { return LoadLE<uint16_t>(p); }
inline uint32_t LoadLE32(const void* p) { return LoadLE<uint32_t>(p); }
inline uint64_t LoadLE64(const void* p) { return LoadLE<uint64_t>(p); }
inline void StoreLE16(void* p, uint16_t v) { StoreLE(p, v); }
inline void StoreLE32(void* p, uint32_t v) { StoreLE(p, v); }
inline void StoreLE64(void* p, uint64_t v) { StoreLE(p, v); }

// The first count (0 to 8) bytes at p as the low bytes of a number.
inline uint64_t LoadLEBytes(const void* p, int count)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    switch (count)
    {
    case 1: return b[0];
    case 2: return LoadLE16(b);
    case 3: return LoadLE16(b) | uint64_t(b[2]) << 16;
    case 4: return LoadLE32(b);
    case 5: return LoadLE32(b) | uint64_t(b[4]) << 32;
    case 6: return LoadLE32(b) | uint64_t(LoadLE16(b + 4)) << 32;
    case 7: return LoadLE32(b) | uint64_t(LoadLE16(b + 4)) << 32 | uint64_t(b[6]) << 48;
    default: return count >= 8 ? LoadLE64(b) : 0;
    }
}

// The low count (0 to 8) bytes of v to p, lowest first.
inline void StoreLEBytes(void* p, uint64_t v, int count)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    switch (count)
    {
    case 1: b[0] = static_cast<unsigned char>(v); break;
    case 2: StoreLE16(b, static_cast<uint16_t>(v)); break;
    case 3:
        StoreLE16(b, static_cast<uint16_t>(v));
        b[2] = static_cast<unsigned char>(v >> 16);
        break;
    case 4: StoreLE32(b, static_cast<uint32_t>(v)); break;
    case 5:
        StoreLE32(b, static_cast<uint32_t>(v));
        b[4] = static_cast<unsigned char>(v >> 32);
        break;
    case 6:
        StoreLE32(b, static_cast<uint32_t>(v));
        StoreLE16(b + 4, static_cast<uint16_t>(v >> 32));
        break;
    case 7:
        StoreLE32(b, static_cast<uint32_t>(v));
        StoreLE16(b + 4, static_cast<uint16_t>(v >> 32));
        b[6] = static_cast<unsigned char>(v >> 48);
        break;
    default:
        if (count >= 8)
            StoreLE64(b, v);
        break;
    }
}

// A 32-bit float stored as its IEEE bits, little-endian.
inline float LoadLEFloat(const void* p)
{
    const uint32_t bits = LoadLE32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

inline void StoreLEFloat(void* p, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    StoreLE32(p, bits);
}
