/*
 * Allocates the script heap's region in 64 KB pages and returns script addresses, with the
 * bookkeeping held in host memory outside the blocks. Small requests are rounded up to a size
 * class and served from a page of equal blocks with one bitmap bit each; larger ones take a run of
 * consecutive pages. TakePages and GivePages move pages out of and into the free-page bitmap, and
 * the lists headed by m_room link the class pages that still have a free block. Free, BlockSize
 * and BlockStart go from the address to its page's record, and Check compares records, bitmaps,
 * lists and totals.
 */
#include "script/script_heap.h"

#include <cstdlib>
#include <cstring>

#include "core/guard.h"
#include "script/script_words.h"

static_assert(cScriptHeap::PAGE_COUNT * cScriptHeap::PAGE_BYTES == SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW,
              "the heap's pages cover its region");
static_assert(cScriptHeap::PAGE_COUNT % 64 == 0, "whole words of the free-page bitmap");

namespace {

// Four classes per doubling keep the waste of a block under a quarter.
const uint32_t kClassSize[] = {16,  32,  48,  64,   80,   96,   112,  128,  160,  192,  224,  256,  320,  384,
                               448, 512, 640, 768,  896,  1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
// A page whose kind is below this number is a class page and its kind is the class, so the PAGE_
// kinds must not be below it.
const int kClasses = sizeof(kClassSize) / sizeof(kClassSize[0]);
static_assert(kClasses <= 32, "room lists per class");

// Class of a small request, indexed by (size + 15) / 16.
struct tClassTable
{
    uint8_t of[cScriptHeap::SMALL_MAX / 16 + 1];
    tClassTable()
    {
        int c = 0;
        for (uint32_t i = 0; i <= cScriptHeap::SMALL_MAX / 16; ++i)
        {
            // Picks the smallest class that fits: a 130-byte request has index 9, which needs 144
            // bytes and gets the 160-byte class. SMALL_MAX may not exceed the last class, or the
            // scan would leave the table.
            while (kClassSize[c] < i * 16)
                ++c;
            of[i] = static_cast<uint8_t>(c);
        }
    }
};
const tClassTable g_classOf;

// What does not fill a block at the page's end stays unused: 65536 / 48 gives 1365 blocks and
// leaves 16 bytes.
uint32_t Capacity(int sizeClass) { return cScriptHeap::PAGE_BYTES / kClassSize[sizeClass]; }

// Bits of the last bitmap word of a class page that stand for real blocks.
uint64_t LastWordMask(uint32_t capacity)
{
    // 1365 blocks leave 21 in the last word, so its low 21 bits are set. A full last word is its
    // own case, since its remainder of 0 would give an empty mask.
    return (capacity & 63) ? (uint64_t(1) << (capacity & 63)) - 1 : ~uint64_t(0);
}

// Reports the first disagreement Check finds; at is a page or class, -1 for none.
int Damaged(const char* what, int at)
{
    cDebugSystem::SendToLog(CH_SCRIPT, "Script heap damaged: %s %d\n", what, at);
    return 0;
}

uint32_t PageAddress(uint32_t page) { return SCRIPT_HEAP_LOW + page * cScriptHeap::PAGE_BYTES; }

}   // namespace

cScriptHeap::cScriptHeap()
{
    GUARD_BEGIN("cScriptHeap::cScriptHeap");
    // The heap lives as long as the module (see ScriptSpace): its records
    // come from the process heap, outside the tracked statistics.
    m_pPages = static_cast<tPage*>(calloc(PAGE_COUNT, sizeof(tPage)));
    m_pBits = static_cast<uint64_t*>(calloc(size_t(PAGE_COUNT) * PAGE_WORDS, sizeof(uint64_t)));
    if (!m_pPages || !m_pBits)
        ENGINE_ERROR(CH_SCRIPT, "Out of memory for the script heap\n");
    // Reset reads each record's kind and used count and clears only bitmaps in use, so it relies
    // on calloc having zeroed both arrays.
    Reset();
    GUARD_END;
}

cScriptHeap::~cScriptHeap()
{
    GUARD_BEGIN("cScriptHeap::~cScriptHeap");
    free(m_pPages);
    free(m_pBits);
    GUARD_END;
}

void cScriptHeap::Reset()
{
    GUARD_BEGIN("cScriptHeap::Reset");
    for (uint32_t p = 0; p < PAGE_COUNT; ++p)
    {
        tPage& page = m_pPages[p];
        if (page.kind < kClasses && page.used)
            memset(Bits(p), 0, PAGE_WORDS * sizeof(uint64_t));
        page = tPage{PAGE_FREE, 0, 0, -1, -1, 0};
    }
    memset(m_freePages, 0xFF, sizeof(m_freePages));
    for (int16_t& head : m_room)
        head = -1;
    m_nLiveBlocks = 0;
    m_nLiveBytes = 0;
    GUARD_END;
}

uint32_t cScriptHeap::Alloc(uint32_t size)
{
    GUARD_BEGIN("cScriptHeap::Alloc");
    if (size <= SMALL_MAX)
        return AllocSmall(g_classOf.of[(size + 15) >> 4]);
    return AllocRun(size);
    GUARD_END;
}

uint32_t cScriptHeap::AllocSmall(int sizeClass)
{
    GUARD_BEGIN("cScriptHeap::AllocSmall");
    int p = m_room[sizeClass];
    if (p < 0)
    {
        p = TakePages(1);
        if (p < 0)
            ENGINE_ERROR(CH_SCRIPT, "Script heap exhausted: no page for a %u-byte block\n", kClassSize[sizeClass]);
        // The page's bitmap is not cleared here: Free gives back a class page only once it is
        // empty, Reset clears those in use and runs never set bits, so it is already zero.
        m_pPages[p] = tPage{static_cast<uint8_t>(sizeClass), 0, 0, -1, -1, 0};
        LinkRoom(p, sizeClass);
    }
    tPage& page = m_pPages[p];
    const uint32_t capacity = Capacity(sizeClass);
    const uint32_t words = (capacity + 63) >> 6;
    uint64_t* bits = Bits(p);
    // Words before the hint are full, so the search can start there.
    for (uint32_t w = page.hint; w < words; ++w)
    {
        uint64_t room = ~bits[w];
        if (w == words - 1)
            room &= LastWordMask(capacity);
        if (!room)
            continue;
        // The lowest clear bit is the block: with the low three bits of word 1 taken this is block
        // 67, at offset 3216 in a page of 48-byte blocks.
        const uint32_t block = (w << 6) + static_cast<uint32_t>(__builtin_ctzll(room));
        bits[w] |= uint64_t(1) << (block & 63);
        page.hint = static_cast<uint16_t>(w);
        // A full page leaves the list, so the head of a room list has a free block.
        if (++page.used == capacity)
            UnlinkRoom(p, sizeClass);
        ++m_nLiveBlocks;
        m_nLiveBytes += kClassSize[sizeClass];
        return PageAddress(static_cast<uint32_t>(p)) + block * kClassSize[sizeClass];
    }
    ENGINE_ERROR(CH_SCRIPT, "Script heap damaged: page %d listed with room has none\n", p);
    GUARD_END;
}

uint32_t cScriptHeap::AllocRun(uint32_t size)
{
    GUARD_BEGIN("cScriptHeap::AllocRun");
    // 64 bits keep the rounding from wrapping for sizes near 4 GB; 70000 bytes make 2 pages.
    const uint64_t count = (uint64_t(size) + PAGE_BYTES - 1) / PAGE_BYTES;
    int p = count <= PAGE_COUNT ? TakePages(static_cast<uint32_t>(count)) : -1;
    if (p < 0)
        ENGINE_ERROR(CH_SCRIPT, "Script heap exhausted: %u bytes requested\n", size);
    m_pPages[p] = tPage{PAGE_RUN, 1, 0, -1, -1, static_cast<uint32_t>(count)};
    for (uint32_t i = 1; i < count; ++i)
        m_pPages[p + i] = tPage{PAGE_RUN_TAIL, 0, 0, -1, -1, 0};
    ++m_nLiveBlocks;
    m_nLiveBytes += count * PAGE_BYTES;
    return PageAddress(static_cast<uint32_t>(p));
    GUARD_END;
}

int cScriptHeap::TakePages(uint32_t count)
{
    // First fit from the lowest page: a run may cross bitmap words, since runLength carries over
    // from one word to the next.
    uint32_t runStart = 0, runLength = 0;
    for (uint32_t p = 0; p < PAGE_COUNT;)
    {
        const uint64_t word = m_freePages[p >> 6] >> (p & 63);   // page p and the rest of its word
        if (runLength == 0)
        {
            if (!word)
            {
                p = (p | 63) + 1;
                continue;
            }
            p += static_cast<uint32_t>(__builtin_ctzll(word));
            runStart = p;
        }
        else if (!(word & 1))
        {
            runLength = 0;
            continue;
        }
        ++runLength;
        ++p;
        if (runLength == count)
        {
            for (uint32_t i = runStart; i < runStart + count; ++i)
                m_freePages[i >> 6] &= ~(uint64_t(1) << (i & 63));
            return static_cast<int>(runStart);
        }
    }
    return -1;
}

void cScriptHeap::GivePages(uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count; ++i)
    {
        m_pPages[i] = tPage{PAGE_FREE, 0, 0, -1, -1, 0};
        m_freePages[i >> 6] |= uint64_t(1) << (i & 63);
    }
}

void cScriptHeap::LinkRoom(int page, int sizeClass)
{
    tPage& record = m_pPages[page];
    record.prev = -1;
    record.next = m_room[sizeClass];
    if (record.next >= 0)
        m_pPages[record.next].prev = static_cast<int16_t>(page);
    m_room[sizeClass] = static_cast<int16_t>(page);
}

void cScriptHeap::UnlinkRoom(int page, int sizeClass)
{
    // The page must be listed: with both links at -1 an unlisted page would pass for the only
    // entry and empty the class's list.
    tPage& record = m_pPages[page];
    if (record.prev >= 0)
        m_pPages[record.prev].next = record.next;
    else
        m_room[sizeClass] = record.next;
    if (record.next >= 0)
        m_pPages[record.next].prev = record.prev;
    record.prev = record.next = -1;
}

int cScriptHeap::Invalid(uint32_t address)
{
    cDebugSystem::SendToLog(CH_SCRIPT, "Invalid script free: 0x%08X\n", address);
    return 0;
}

int cScriptHeap::Free(uint32_t address)
{
    GUARD_BEGIN("cScriptHeap::Free");
    // The subtraction is unsigned, so an address below the heap wraps to a large offset and one
    // comparison covers both ends. Blocks all start on multiples of 16.
    const uint32_t offset = address - SCRIPT_HEAP_LOW;
    if (offset >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW || (offset & 15))
        return Invalid(address);
    const uint32_t p = offset >> 16;
    const uint32_t within = offset & (PAGE_BYTES - 1);
    tPage& page = m_pPages[p];
    if (page.kind == PAGE_RUN)
    {
        if (within)
            return Invalid(address);
        --m_nLiveBlocks;
        m_nLiveBytes -= uint64_t(page.run) * PAGE_BYTES;
        GivePages(p, page.run);
        return 1;
    }
    if (page.kind >= kClasses)
        return Invalid(address);
    const int sizeClass = page.kind;
    const uint32_t size = kClassSize[sizeClass];
    const uint32_t block = within / size;
    const uint32_t capacity = Capacity(sizeClass);
    uint64_t& word = Bits(p)[block >> 6];
    const uint64_t bit = uint64_t(1) << (block & 63);
    // Refuses an address inside a block, one in the unused end of the page, and a block already
    // free. Among 48-byte blocks, offset 64 falls in block 1, which starts at 48.
    if (within != block * size || block >= capacity || !(word & bit))
        return Invalid(address);
    word &= ~bit;
    // A full page is on no list, so it must be linked again now that it has a free block.
    if (page.used == capacity)
        LinkRoom(static_cast<int>(p), sizeClass);
    --page.used;
    // Keeps every word before the hint full, which AllocSmall and Check rely on.
    if ((block >> 6) < page.hint)
        page.hint = static_cast<uint16_t>(block >> 6);
    --m_nLiveBlocks;
    m_nLiveBytes -= size;
    // An empty page goes back to the pool unless it is its class's only
    // page with room (so one block freed and taken again costs no page).
    if (page.used == 0 && (m_room[sizeClass] != static_cast<int>(p) || page.next >= 0))
    {
        // The page is listed at this point, either all along or by the link above, as UnlinkRoom
        // needs.
        UnlinkRoom(static_cast<int>(p), sizeClass);
        GivePages(p, 1);
    }
    return 1;
    GUARD_END;
}

// Gives the block's full size and not the size asked for: 100 bytes were rounded to 112. Anything
// but the exact start of a live block gives 0.
uint32_t cScriptHeap::BlockSize(uint32_t address) const
{
    GUARD_BEGIN("cScriptHeap::BlockSize");
    const uint32_t offset = address - SCRIPT_HEAP_LOW;
    if (offset >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW || (offset & 15))
        return 0;
    const uint32_t p = offset >> 16;
    const uint32_t within = offset & (PAGE_BYTES - 1);
    const tPage& page = m_pPages[p];
    if (page.kind == PAGE_RUN)
        return within ? 0 : page.run * PAGE_BYTES;
    if (page.kind >= kClasses)
        return 0;
    const uint32_t size = kClassSize[page.kind];
    const uint32_t block = within / size;
    if (within != block * size || block >= Capacity(page.kind))
        return 0;
    return (Bits(p)[block >> 6] >> (block & 63)) & 1 ? size : 0;
    GUARD_END;
}

// Unlike BlockSize this accepts any address within a live block; one deep in a run steps back over
// the tail pages to the head.
uint32_t cScriptHeap::BlockStart(uint32_t address) const
{
    GUARD_BEGIN("cScriptHeap::BlockStart");
    const uint32_t offset = address - SCRIPT_HEAP_LOW;
    if (offset >= SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW)
        return 0;
    uint32_t p = offset >> 16;
    while (p > 0 && m_pPages[p].kind == PAGE_RUN_TAIL)
        --p;
    const tPage& page = m_pPages[p];
    if (page.kind == PAGE_RUN)
        return offset - p * PAGE_BYTES < page.run * PAGE_BYTES ? PageAddress(p) : 0;
    if (page.kind >= kClasses)
        return 0;
    const uint32_t size = kClassSize[page.kind];
    const uint32_t block = (offset & (PAGE_BYTES - 1)) / size;
    if (block >= Capacity(page.kind) || !((Bits(p)[block >> 6] >> (block & 63)) & 1))
        return 0;
    return PageAddress(p) + block * size;
    GUARD_END;
}

// The first pass walks the pages and counts blocks, bytes and pages with room; the second walks
// the room lists and must find as many pages in each class. It changes nothing, and stops with 0
// at the first disagreement.
int cScriptHeap::Check() const
{
    GUARD_BEGIN("cScriptHeap::Check");
    uint32_t blocks = 0;
    uint64_t bytes = 0;
    uint32_t withRoom[32] = {};
    for (uint32_t p = 0; p < PAGE_COUNT; ++p)
    {
        const tPage& page = m_pPages[p];
        const bool listedFree = (m_freePages[p >> 6] >> (p & 63)) & 1;
        const uint64_t* bits = Bits(p);
        if (page.kind == PAGE_FREE)
        {
            if (!listedFree)
                return Damaged("free page missing from the pool, page", int(p));
            continue;
        }
        if (listedFree)
            return Damaged("page in use and in the pool, page", int(p));
        if (page.kind == PAGE_RUN)
        {
            if (page.run < 1 || p + page.run > PAGE_COUNT || page.used != 1)
                return Damaged("run at page", int(p));
            for (uint32_t i = 1; i < page.run; ++i)
                if (m_pPages[p + i].kind != PAGE_RUN_TAIL || ((m_freePages[(p + i) >> 6] >> ((p + i) & 63)) & 1))
                    return Damaged("run at page", int(p));
            ++blocks;
            bytes += uint64_t(page.run) * PAGE_BYTES;
            // The loop's own step makes up the last page, so tails are skipped and a tail met on
            // its own is reported as stray.
            p += page.run - 1;
            continue;
        }
        if (page.kind >= kClasses)
            return Damaged("stray page", int(p));
        const uint32_t capacity = Capacity(page.kind);
        const uint32_t words = (capacity + 63) >> 6;
        uint32_t live = 0;
        for (uint32_t w = 0; w < PAGE_WORDS; ++w)
        {
            const uint64_t mask = w < words - 1 ? ~uint64_t(0) : w == words - 1 ? LastWordMask(capacity) : 0;
            if (bits[w] & ~mask)
                return Damaged("bits past the blocks of page", int(p));
            if (w < page.hint && w < words && bits[w] != mask)
                return Damaged("hint of page", int(p));
            live += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
        }
        if (live != page.used || live > capacity)
            return Damaged("count of page", int(p));
        if (live < capacity)
            ++withRoom[page.kind];
        blocks += live;
        bytes += uint64_t(live) * kClassSize[page.kind];
    }
    for (int c = 0; c < kClasses; ++c)
    {
        uint32_t listed = 0, empty = 0;
        int prev = -1;
        for (int p = m_room[c]; p >= 0; p = m_pPages[p].next)
        {
            const tPage& page = m_pPages[p];
            // Counting against PAGE_COUNT ends the walk if the links form a loop.
            if (page.kind != c || page.used >= Capacity(c) || page.prev != prev || ++listed > PAGE_COUNT)
                return Damaged("room list of class", c);
            // Only the page that emptied while it was its class's last page with room stays.
            if (page.used == 0 && ++empty > 1)
                return Damaged("second empty page kept, page", p);
            prev = p;
        }
        if (listed != withRoom[c])
            return Damaged("room list of class", c);
    }
    if (blocks != m_nLiveBlocks || bytes != m_nLiveBytes)
        return Damaged("totals", -1);
    return 1;
    GUARD_END;
}
