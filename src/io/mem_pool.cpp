/*
 * Hands out small pieces of memory from a linked list of fixed-size blocks. Pieces are not freed
 * singly: FileSystemFreeAllStaticMemory releases all the blocks together, and every pointer handed
 * out before then becomes invalid.
 */
#include "io/mem_pool.h"

#include <cstdint>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"

namespace {
tStaticMemoryBlock* g_pStaticHead = nullptr;

// The data area follows the header; the header's size keeps it aligned
// for any record the tables store.
char* DataOf(tStaticMemoryBlock* block)
{
    return reinterpret_cast<char*>(block) + (STATIC_MEMORY_BLOCK - STATIC_MEMORY_CAPACITY);
}

static_assert(sizeof(tStaticMemoryBlock) <= STATIC_MEMORY_BLOCK - STATIC_MEMORY_CAPACITY,
              "the block header must fit in front of the data area");

// Carves size bytes from block, or null when they do not fit.
void* Carve(tStaticMemoryBlock* block, int size, int alignment)
{
    // The gap comes from the real address, not the offset, so the result is aligned wherever the
    // block lies. An address 5 past a multiple of 8 gets a gap of 3.
    uintptr_t free = reinterpret_cast<uintptr_t>(DataOf(block) + block->m_nUsed);
    int gap = free % static_cast<uintptr_t>(alignment) == 0
                  ? 0
                  : alignment - static_cast<int>(free % static_cast<uintptr_t>(alignment));
    if (size >= block->m_nCapacity - block->m_nUsed - gap)
        return nullptr;
    block->m_nUsed += gap + size;
    return reinterpret_cast<void*>(free + static_cast<uintptr_t>(gap));
}
}   // namespace

void* FileSystemGetStaticMemory(int size, int alignment)
{
    GUARD_BEGIN("FileSystemGetStaticMemory");
    if (size < 1 || size > STATIC_MEMORY_CAPACITY)
        return nullptr;
    if (alignment < 1)
        alignment = 1;
    // Just the newest block is tried; space left in older blocks is not used again.
    if (g_pStaticHead)
        if (void* p = Carve(g_pStaticHead, size, alignment))
            return p;
    tStaticMemoryBlock* block = static_cast<tStaticMemoryBlock*>(cDebugSystem::SafeMalloc(STATIC_MEMORY_BLOCK));
    block->m_nCapacity = STATIC_MEMORY_CAPACITY;
    block->m_nUsed = 0;
    // A request no empty block can hold would otherwise take block after block.
    void* p = Carve(block, size, alignment);
    if (!p)
    {
        cDebugSystem::SafeFree(block);
        return nullptr;
    }
    // The block is linked in after the carve succeeds, so a refused request leaves the list
    // unchanged.
    block->m_pNext = g_pStaticHead;
    g_pStaticHead = block;
    return p;
    GUARD_END;
}

char* FileSystemStaticCopy(const char* text, int length)
{
    GUARD_BEGIN("FileSystemStaticCopy");
    if (!text || length < 0)
        return nullptr;
    // One byte more than length holds the terminator, and characters need no alignment. Exactly
    // length bytes are copied, even past a zero byte, so text must have that many.
    char* copy = static_cast<char*>(FileSystemGetStaticMemory(length + 1, 1));
    if (!copy)
        return nullptr;
    CrtMemcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    return copy;
    GUARD_END;
}

void FileSystemFreeAllStaticMemory()
{
    GUARD_BEGIN("FileSystemFreeAllStaticMemory");
    while (g_pStaticHead)
    {
        // The link lies inside the block, so it is read before the block is freed. The head ends
        // null, and a later request starts a new list.
        tStaticMemoryBlock* next = g_pStaticHead->m_pNext;
        cDebugSystem::SafeFree(g_pStaticHead);
        g_pStaticHead = next;
    }
    GUARD_END;
}

int FileSystemStaticBlockCount()
{
    int n = 0;
    for (tStaticMemoryBlock* b = g_pStaticHead; b; b = b->m_pNext)
        ++n;
    return n;
}
