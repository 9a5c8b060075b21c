#pragma once
// Little-endian fields of the model code's game records, through the byte
// stream's InternalRead / InternalWrite. Each read gives 1, or 0 with the
// value untouched when the stream cannot deliver the whole field, so a
// loader can refuse a record cut short before it changes anything.
#include <cstdint>
#include <cstring>

#include "io/byte_stream.h"
#include "io/stream_endian.h"
#include "math/vector.h"

inline int GameReadU8(cByteStream& stream, uint8_t& value)
{
    uint8_t b = 0;
    if (!stream.Read(&b, 1))
        return 0;
    value = b;
    return 1;
}

inline int GameReadU16(cByteStream& stream, uint16_t& value)
{
    unsigned char b[2];
    if (!stream.Read(b, 2))
        return 0;
    value = LoadLE16(b);
    return 1;
}

inline int GameReadU32(cByteStream& stream, uint32_t& value)
{
    unsigned char b[4];
    if (!stream.Read(b, 4))
        return 0;
    value = LoadLE32(b);
    return 1;
}

inline int GameReadF32(cByteStream& stream, float& value)
{
    uint32_t bits = 0;
    if (!GameReadU32(stream, bits))
        return 0;
    memcpy(&value, &bits, 4);
    return 1;
}

// All three or none.
inline int GameReadVect3(cByteStream& stream, tVect3& value)
{
    unsigned char b[12];
    if (!stream.Read(b, 12))
        return 0;
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t bits = LoadLE32(b + 4 * i);
        memcpy(&value[i], &bits, 4);
    }
    return 1;
}

// 1 when every component was written.
inline int GameWriteVect3(cByteStream& stream, const tVect3& value)
{
    return (stream.WriteFloat(value.x) & stream.WriteFloat(value.y) & stream.WriteFloat(value.z)) ? 1 : 0;
}
