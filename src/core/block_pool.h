#pragma once
// cBlockPool: equal-sized blocks carved from tracked chunks, for objects
// made and freed by the ten thousand (a compiler's syntax tree). One chunk
// allocation serves many blocks, a freed block is reused before the chunk's
// untouched rest, and the chunks go back to the heap as soon as the last
// block is freed, so a pool with nothing in use holds no memory and leaves
// nothing in the tracked-memory statistics.
//
// The statistics see the chunks (through cDebugSystem::SafeMalloc), not the
// single blocks. Under AddressSanitizer free and unused blocks are
// poisoned, so a block used after Free is still reported.
//
// Not thread-safe; a pool has one owner. The constructor is constexpr and
// the pool has no destructor, so a pool at namespace scope is ready before
// any constructor runs and is never torn down under blocks still in use.
#include <cstddef>

class cBlockPool
{
public:
    // Blocks of blockSize bytes (raised to a multiple of the strictest
    // alignment, never under one pointer), perChunk (at least 1) to a chunk.
    constexpr cBlockPool(size_t blockSize, int perChunk)
        : m_nBlockSize(Round(blockSize)), m_nPerChunk(perChunk > 0 ? perChunk : 1)
    {
    }

    cBlockPool(const cBlockPool&) = delete;
    cBlockPool& operator=(const cBlockPool&) = delete;

    // One uninitialised block, aligned for any type; an exhausted heap is
    // an engine error (raised by SafeMalloc), as for every tracked block.
    void* Alloc();
    // Gives back a block Alloc returned; the last one in use takes every
    // chunk with it. Null does nothing.
    void Free(void* block);

    // Blocks handed out and not yet freed.
    int GetLive() const { return m_nLive; }
    // Chunks held now.
    int GetChunks() const { return m_nChunks; }
    size_t GetBlockSize() const { return m_nBlockSize; }

private:
    static constexpr size_t Round(size_t size)
    {
        const size_t align = alignof(std::max_align_t);
        size = size < sizeof(void*) ? sizeof(void*) : size;
        return (size + align - 1) / align * align;
    }
    void ReleaseChunks();

    size_t m_nBlockSize;
    int m_nPerChunk;
    int m_nLive = 0;
    int m_nChunks = 0;
    int m_nFresh = 0;             // untouched blocks left at the end of the newest chunk
    void* m_pChunks = nullptr;    // newest chunk; each chunk's header names the one before
    void* m_pFree = nullptr;      // freed blocks, each naming the next in its first bytes
};
