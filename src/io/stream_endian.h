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
    if (count >= 8)
        return LoadLE64(p);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

// The low count (0 to 8) bytes of v to p, lowest first.
inline void StoreLEBytes(void* p, uint64_t v, int count)
{
    if (count >= 8)
    {
        StoreLE64(p, v);
        return;
    }
    unsigned char* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < count; ++i, v >>= 8)
        b[i] = static_cast<unsigned char>(v);
}
