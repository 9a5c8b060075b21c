#pragma once
// The FILE form of a saved block: the block built by the saver's stream
// Save in a temporary stream growing by 8192 bytes, written as one item.
// The item count written (1), or 0 for a null file or a failed save.
#include <cstdio>

#include "io/byte_stream.h"

template <class T>
int PhysSaveToFile(T& saver, FILE* f)
{
    if (!f)
        return 0;
    cByteStream stream(8192, 0);
    if (!saver.Save(&stream))
        return 0;
    return static_cast<int>(fwrite(stream.GetBuf(), stream.GetSize(), 1, f));
}
