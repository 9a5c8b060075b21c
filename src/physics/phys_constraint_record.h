#pragma once
// The two media of the constraints' saved records (a byte stream or a FILE)
// behind one interface, and the little-endian 32-bit fields they carry.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "math/vector.h"

// The error of a failed read of a record field.
#define CONSTRAINT_LOAD_ERROR_TEXT "Couldn't load structure 0x%p with size %d from Stream 0x%p at position %d\n"

struct tConstraintStream
{
    cByteStream* s;
    // 1 when all n bytes were moved, else 0.
    int Read(void* buf, unsigned n) { return s->Read(buf, n); }
    int Write(const void* buf, unsigned n) { return s->Write(buf, n); }
    void* Id() { return s; }
    int Pos() { return static_cast<int>(s->GetPos()); }
};

struct tConstraintFile
{
    FILE* f;
    int Read(void* buf, unsigned n) { return fread(buf, 1, n, f) == n ? 1 : 0; }
    int Write(const void* buf, unsigned n) { return fwrite(buf, 1, n, f) == n ? 1 : 0; }
    void* Id() { return f; }
    int Pos() { return static_cast<int>(ftell(f)); }
};

inline void PutRecFloat(unsigned char* out, float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    StoreLE32(out, bits);
}

inline void PutRecVect(unsigned char* out, const tVect3& v)
{
    PutRecFloat(out, v.x);
    PutRecFloat(out + 4, v.y);
    PutRecFloat(out + 8, v.z);
}

inline float GetRecFloat(const unsigned char* in)
{
    const uint32_t bits = LoadLE32(in);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

inline tVect3 GetRecVect(const unsigned char* in)
{
    return tVect3(GetRecFloat(in), GetRecFloat(in + 4), GetRecFloat(in + 8));
}
