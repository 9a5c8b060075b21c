#pragma once
// Result of a fixed-size record read or written field by field: the record
// is whole when the stream's cursor moved by exactly its size. A short read
// or a refused write leaves the cursor where the stream stopped (and sets
// the stream's error flag), so the record then reports 0.
//
//   const unsigned start = stream->GetPos();
//   ... fields ...
//   return PHYSICS::RecordResult(stream, start, 64);
#include "io/byte_stream.h"

namespace PHYSICS {

inline int RecordResult(cByteStream* stream, unsigned start, int size)
{
    return stream->GetPos() - start == static_cast<unsigned>(size) ? size : 0;
}

// count floats written in order, or read back in order; a float the stream
// cannot supply keeps its value.
inline void WriteFloats(cByteStream* stream, const float* v, int count)
{
    for (int i = 0; i < count; i++)
        stream->WriteFloat(v[i]);
}
inline void ReadFloats(cByteStream* stream, float* v, int count)
{
    for (int i = 0; i < count; i++)
        v[i] = stream->ReadFloat(v[i]);
}

} // namespace PHYSICS
