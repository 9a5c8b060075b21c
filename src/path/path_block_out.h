#pragma once
// The path finders' chunk writer: fields little-endian on a C stream,
// nothing more after the first short write.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/stream_endian.h"
#include "math/vector.h"

// Writes fields little-endian to a C stream and remembers a failed write.
class cBlockOut
{
public:
    explicit cBlockOut(FILE* file) : m_pFile(file) {}
    void Bytes(const void* p, size_t n)
    {
        if (m_bOk && n && fwrite(p, 1, n, m_pFile) != n)
            m_bOk = false;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        uint8_t b[2];
        StoreLE16(b, v);
        Bytes(b, 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4];
        StoreLE32(b, v);
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Vect(const tVect3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // n little-endian int32.
    void Ints(const int32_t* p, int32_t n)
    {
        for (int32_t i = 0; i < n && m_bOk; ++i)
            I32(p[i]);
    }
    bool Ok() const { return m_bOk; }

private:
    FILE* m_pFile;
    bool m_bOk = true;
};
