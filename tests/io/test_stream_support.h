// Helpers shared by the stream tests.
#pragma once

#include <vector>

#include "io/byte_stream.h"

// The bytes written to the stream so far.
inline std::vector<unsigned char> Bytes(cByteStream& s)
{
    return std::vector<unsigned char>(s.GetBuf(), s.GetBuf() + s.GetSize());
}
