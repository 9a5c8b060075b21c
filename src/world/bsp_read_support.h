#pragma once
// What the map readers share: the tracked blocks they allocate, the buffer
// a chunk's payload is read into, and the one-line refusal.
#include <cstdint>
#include <cstring>

#include "core/debug_system.h"
#include "io/file.h"

// A block of count records from the tracked allocator, cleared (at least one
// record, so an empty list still has an address). Counts come checked
// against the chunk, so they fit in memory.
template <class T>
T* BspAlloc(int64_t count)
{
    const size_t bytes = sizeof(T) * size_t(count > 0 ? count : 1);
    void* block = cDebugSystem::SafeMalloc(bytes);
    memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// The same without clearing, for blocks the reader fills whole.
template <class T>
T* BspAllocRaw(int64_t count)
{
    return static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * size_t(count > 0 ? count : 1)));
}

// Logs "ERROR: bad map chunk <name>: <field>" on the BSP channel; returns 0.
int BspRefuse(int id, const char* field);

// The payload of the current chunk, read whole; the block grows as needed.
struct tBspPayload
{
    uint8_t* data = nullptr;
    uint32_t capacity = 0;

    tBspPayload() = default;
    tBspPayload(const tBspPayload&) = delete;
    tBspPayload& operator=(const tBspPayload&) = delete;
    ~tBspPayload()
    {
        if (data)
            cDebugSystem::SafeFree(data);
    }
    // 1 when size bytes were read from the file's position.
    int Fill(cFile* file, uint32_t size)
    {
        if (size > capacity)
        {
            data = static_cast<uint8_t*>(cDebugSystem::SafeRealloc(size, data));
            capacity = size;
        }
        return file->Read(data, size) == int64_t(size);
    }
};
