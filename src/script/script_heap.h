#pragma once
// cScriptHeap: the allocator of the script string heap (SCRIPT_HEAP_LOW ..
// SCRIPT_HEAP_TOP). Blocks of 16 B .. 4 KB come from size classes packed in
// 64 KB pages; larger blocks take runs of whole pages. Part of ScriptSpace;
// everything outside reaches it through ScriptSpace::Alloc / Free.
//
// All bookkeeping (each page's class, the bitmap of live block starts, the
// lists of pages with room) lives in host memory, never in the arena:
// scripts can write anything anywhere in the heap, freed blocks included,
// without corrupting the allocator. A free is honoured only at the start of
// a live block; anything else is logged and ignored, since later
// instructions free whatever a script-writable word holds.
#include <cstdint>

class cScriptHeap
{
public:
    enum : uint32_t
    {
        PAGE_BYTES = 0x10000u,
        PAGE_COUNT = 3072,          // (SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW) / PAGE_BYTES
        SMALL_MAX = 4096,           // largest block served from a size class
        PAGE_WORDS = PAGE_BYTES / 16 / 64,   // bitmap words per page (16-byte blocks at most)
    };

    cScriptHeap();
    ~cScriptHeap();
    cScriptHeap(const cScriptHeap&) = delete;
    cScriptHeap& operator=(const cScriptHeap&) = delete;

    // Forgets every block: the whole heap is free again.
    void Reset();
    // An arena address of a block of at least size bytes (0 gives the
    // smallest block), 16-byte aligned; its bytes are whatever the heap
    // held. An exhausted heap is an engine error on SCRIPT.
    uint32_t Alloc(uint32_t size);
    // Frees the live block starting at address: 1. Anything else (outside
    // the heap, an interior pointer, a block already freed) logs "Invalid
    // script free" with the address on SCRIPT, changes nothing and gives 0.
    int Free(uint32_t address);
    // Usable bytes of the live block starting at address; 0 when none does.
    uint32_t BlockSize(uint32_t address) const;
    // The start of the live block that address lies in (its start or
    // within it); 0 when it lies in none.
    uint32_t BlockStart(uint32_t address) const;
    // Walks every page and list: 1 when the bookkeeping agrees with itself,
    // else logs the first disagreement on SCRIPT and gives 0.
    int Check() const;

    uint32_t LiveBlocks() const { return m_nLiveBlocks; }
    uint64_t LiveBytes() const { return m_nLiveBytes; }

private:
    struct tPage
    {
        uint8_t kind;     // a size class, or PAGE_FREE / PAGE_RUN / PAGE_RUN_TAIL
        uint16_t used;    // live blocks (run head: 1 while allocated)
        uint16_t hint;    // no free block starts in bitmap words below it
        int16_t prev;     // pages of one class with room: a list
        int16_t next;
        uint32_t run;     // run head: pages in the run
    };
    enum : uint8_t
    {
        PAGE_FREE = 0xFF,
        PAGE_RUN = 0xFE,
        PAGE_RUN_TAIL = 0xFD,
    };

    uint32_t AllocSmall(int sizeClass);
    uint32_t AllocRun(uint32_t size);
    int TakePages(uint32_t count);   // first page of the lowest free run, -1 when none
    void GivePages(uint32_t first, uint32_t count);
    void LinkRoom(int page, int sizeClass);
    void UnlinkRoom(int page, int sizeClass);
    int Invalid(uint32_t address);
    uint64_t* Bits(uint32_t page) const { return m_pBits + page * PAGE_WORDS; }

    tPage* m_pPages;                   // PAGE_COUNT records
    uint64_t* m_pBits;                 // PAGE_WORDS per page: block i live
    uint64_t m_freePages[PAGE_COUNT / 64];
    int16_t m_room[32];                // per class: first page with room, -1 none
    uint32_t m_nLiveBlocks;
    uint64_t m_nLiveBytes;
};
