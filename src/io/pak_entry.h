#pragma once
// cPakEntry: what the files inside pack files share (ARC entries, ZIP
// members, the parts of a multi-part file): each reads a stretch of another
// cFile, its container, and keeps its own position within that stretch.
#include <cstdint>

#include "io/file.h"

class cPakEntry : public cFile
{
protected:
    // The entry is open at its first byte with size bytes; with read-ahead on,
    // the cache gets room for the whole entry, up to the usual read-ahead size.
    void StartEntry(int64_t size);
    // Up to count bytes from the container, never past the entry's end: the
    // count delivered, -1 when the container failed.
    int64_t ReadContainer(cFile* container, void* dest, int64_t count);
    // Moves the container by delta from where it is, and the position with
    // it: the new position, -1 when the container refused.
    int64_t SeekContainer(cFile* container, int64_t delta);
    // The seek of a compressed entry (called as its LowSeek, the cache
    // empty): forward by reading and discarding, backward by starting the
    // entry again (Reset) and coming forward to the target.
    int64_t SeekByReading(int64_t delta);
};
