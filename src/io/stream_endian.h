#pragma once
// Little-endian loads and stores of fixed-width integers at any address.
// Every saved or sent value goes through these, so the bytes are the same
// on every machine; on little-endian hosts each is a single move.
#include <cstdint>
#include <cstring>

#if !defined(__BYTE_ORDER__) || (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ && __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__)
#error "unknown byte order"
#endif

inline uint16_t LoadLE16(const void* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap16(v);
#endif
    return v;
}

inline uint32_t LoadLE32(const void* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t LoadLE64(const void* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void StoreLE16(void* p, uint16_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap16(v);
#endif
    memcpy(p, &v, 2);
}

inline void StoreLE32(void* p, uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    memcpy(p, &v, 4);
}

inline void StoreLE64(void* p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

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
