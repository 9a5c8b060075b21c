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

// Frees a tracked block (null is fine) and clears the pointer.
template <class T>
void BspRelease(T*& block)
{
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
}

// The largest of count indices (count above 0); vectorised, as maps carry millions.
uint16_t BspMaxIndex(const uint16_t* indices, int count);

// Opens a map or a file beside it through the file manager (useFileManager)
// or as a plain disk file; null when it cannot be opened. Close with
// cFileManager::Close.
cFile* BspOpen(const char* name, int useFileManager);

// Logs "ERROR: bad map chunk <name>: <field>" on the BSP channel; returns 0.
int BspRefuse(int id, const char* field);

// The window the chunk cursor reads records through.
struct tBspWindow
{
    static const size_t size = 1 << 14;
    uint8_t* data;

    tBspWindow() : data(static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size))) {}
    tBspWindow(const tBspWindow&) = delete;
    tBspWindow& operator=(const tBspWindow&) = delete;
    ~tBspWindow() { cDebugSystem::SafeFree(data); }
};
