// The script string heap: block sizes, validated frees, and a long mixed run
// over a heap that scripts have scribbled on.
#include <cstring>
#include <random>
#include <vector>

#include "script/script_cell.h"
#include "test_script_support.h"

using ScriptHeap = cScriptTest;

TEST_F(ScriptHeap, BlocksComeFromSizeClassesAndPageRuns)
{
    // Up to 4096 bytes a request is rounded up to a size class, and 129 giving 160 shows that the
    // classes are not just powers of two. Above that it gets whole 64 KB pages: 4097 takes one and
    // 0x10001 takes two. A request for 0 still gets a block of 16.
    struct
    {
        uint32_t request, usable;
    } const cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {129, 160}, {4095, 4096}, {4096, 4096},
                       {4097, 0x10000}, {0x10001, 0x20000}};
    for (const auto& c : cases)
    {
        const uint32_t a = Space().Alloc(c.request);
        EXPECT_EQ(a % 16, 0u);
        EXPECT_GE(a, SCRIPT_HEAP_LOW);
        // Widened to 64 bits so the sum cannot wrap and pass the check by accident.
        EXPECT_LE(uint64_t(a) + c.usable, SCRIPT_HEAP_TOP);
        EXPECT_EQ(Space().BlockSize(a), c.usable) << c.request;
        memset(Space().WritePtr(a, c.usable), 0xAB, c.usable);   // the whole usable size is the block's
    }
    // Nothing has been freed yet, so there is one live block for each row.
    EXPECT_EQ(Space().Heap().LiveBlocks(), sizeof(cases) / sizeof(cases[0]));
    // Runs after every block was written to its full usable size, so it also shows that those
    // writes did not reach the heap's own records.
    EXPECT_EQ(Space().CheckHeap(), 1);

    const uint32_t s = Space().NewString("text", 4);
    EXPECT_STREQ(Space().CStr(s), "text");
    EXPECT_EQ(Space().Free(s), 1);
    // A size of 0 marks a word that is not the start of a live block.
    EXPECT_EQ(Space().BlockSize(s), 0u);
}

TEST_F(ScriptHeap, ExhaustionIsAnEngineErrorAndLeavesTheHeapUsable)
{
    const uint32_t big = Space().Alloc(SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW);   // every page
    EXPECT_EQ(big, SCRIPT_HEAP_LOW);
    // A single block holds every page, so even the smallest request has to fail.
    EXPECT_TRUE(RaisesEngineError([&] { Space().Alloc(16); }));
    EXPECT_NE(LogText().find("Script heap exhausted"), std::string::npos);
    EXPECT_EQ(Space().Free(big), 1);
    // The heap is empty again, so this fails for its size alone: one byte more than all pages
    // together.
    EXPECT_TRUE(RaisesEngineError([&] { Space().Alloc(SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW + 1); }));
    EXPECT_TRUE(RaisesEngineError([&] { Space().Alloc(0xFFFFFFFFu); }));
    // The length plus one for a terminator would wrap to 0 in 32 bits, so it must be refused and
    // not turned into a tiny request.
    EXPECT_TRUE(RaisesEngineError([&] { Space().NewString("", 0xFFFFFFFFu); }));
    EXPECT_NE(Space().Alloc(16), 0u);
    EXPECT_EQ(Space().CheckHeap(), 1);
}

TEST_F(ScriptHeap, FreeOfAnythingButALiveBlockStartIsLoggedAndIgnored)
{
    static ScriptCell<int> s_cell(1);   // a cell made after the reset
    const uint32_t small = Space().Alloc(64);
    const uint32_t large = Space().Alloc(100000);
    const uint32_t freed = Space().Alloc(32);
    ASSERT_EQ(Space().Free(freed), 1);
    const uint32_t slot = Space().AllocSlots(128, 0);
    const uint32_t constant = Space().AddConstant("k", 1);
    // A known pattern, checked after the refused frees to show that none of them wrote into the
    // block.
    memset(Space().WritePtr(small, 64), 0x5A, 64);

    struct
    {
        uint32_t word;
        const char* what;
    } const bad[] = {
        {small + 16, "interior pointer (block boundary of another class)"},
        {small + 1, "unaligned interior pointer"},
        {large + 0x10000, "second page of a run"},
        {freed, "freed block"},
        {SCRIPT_HEAP_TOP - 16, "never allocated page"},
        {constant, "constant"},
        {s_cell.Addr(), "cell"},
        {slot, "state slot"},
        {slot + 8, "slot word"},
        {SCRIPT_UNWRITTEN, "unwritten mark"},
        {ScriptHandleMake(0, 0), "handle"},
        {1, "small int"},
    };
    // Taken before the loop, so the comparison afterwards shows that no refused free changed the
    // count.
    const uint32_t live = Space().Heap().LiveBlocks();
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(Space().Free(b.word), 0);
        EXPECT_NE(LogText().find("Invalid script free: " + Hex8(b.word)), std::string::npos);
    }
    EXPECT_EQ(Space().Free(0), 1);   // null: nothing, and no line
    // One line for each row and none for the null free just above.
    EXPECT_EQ(CountOf(LogText(), "Invalid script free"), int(sizeof(bad) / sizeof(bad[0])));
    EXPECT_EQ(Space().Heap().LiveBlocks(), live);
    EXPECT_EQ(Space().CheckHeap(), 1);
    // The live blocks are untouched and the heap goes on working.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Space().Read<uint8_t>(small + i), 0x5A);
    // The true block starts are still accepted after the refused frees at addresses inside them.
    EXPECT_EQ(Space().Free(small), 1);
    EXPECT_EQ(Space().Free(large), 1);
    EXPECT_NE(Space().Alloc(64), 0u);
    EXPECT_EQ(Space().CheckHeap(), 1);
}

namespace {

struct tLiveBlock
{
    uint32_t address;
    // The size that was requested, which may be less than the usable size, so the fill checks
    // cover just these bytes.
    uint32_t size;
    uint8_t fill;
};

// Reference rows of one byte value, to compare blocks in chunks.
class cFillRows
{
public:
    cFillRows() : m_rows(256 * kRow)
    {
        for (int b = 0; b < 256; ++b)
            memset(&m_rows[b * kRow], b, kRow);
    }
    // Compares up to 4096 bytes at a time against the row for fill; a size of 10000 is checked as
    // 4096, 4096 and 1808. A size of 0 holds trivially.
    bool Holds(const uint8_t* data, uint32_t size, uint8_t fill) const
    {
        for (uint32_t at = 0; at < size; at += kRow)
            if (memcmp(data + at, &m_rows[fill * kRow], size - at < kRow ? size - at : kRow) != 0)
                return false;
        return true;
    }

private:
    static const uint32_t kRow = 4096;
    std::vector<uint8_t> m_rows;
};

}   // namespace

TEST_F(ScriptHeap, MillionMixedOperationsOverAScribbledHeapKeepEveryBlock)
{
    // A fixed seed repeats the same operations in every run, so the operation number in a failure
    // message can be reproduced.
    std::mt19937 random(20240611u);
    // A script may have written anything anywhere in the heap.
    uint8_t* heap = static_cast<uint8_t*>(Space().WritePtr(SCRIPT_HEAP_LOW, SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW));
    // The shifts and xors below would turn a start value of 0 into 0 forever, so it must not be
    // zero.
    uint64_t noise = 0x9E3779B97F4A7C15ull;
    for (uint32_t at = 0; at < SCRIPT_HEAP_TOP - SCRIPT_HEAP_LOW; at += 8)
    {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        memcpy(heap + at, &noise, 8);
    }

    const cFillRows rows;
    std::vector<tLiveBlock> live;
    int invalidFrees = 0;
    for (int op = 0; op < 1000000; ++op)
    {
        const uint32_t pick = random();
        // Below 100 live blocks it allocates, at 3000 it frees, and between them it allocates in
        // about 52 of 100 cases, so the heap fills slowly and then stays near the upper limit.
        if (live.size() < 3000 && (live.size() < 100 || pick % 100 < 52))
        {
            const uint32_t kind = random() % 1000;
            // About 85% of the requests are 1 to 256 bytes, 14.5% are 257 to 4096, and 0.5% are
            // 4097 to 304096, which need page runs.
            const uint32_t size = kind < 850   ? 1 + random() % 256
                                  : kind < 995 ? 257 + random() % 3840
                                               : 4097 + random() % 300000;
            const uint32_t a = Space().Alloc(size);
            ASSERT_GE(Space().BlockSize(a), size);
            const tLiveBlock block{a, size, static_cast<uint8_t>(random())};
            memset(Space().WritePtr(a, size), block.fill, size);
            live.push_back(block);
            continue;
        }
        const size_t index = random() % live.size();
        // A copy, because live[index] is overwritten below while the block's address and size are
        // still needed.
        const tLiveBlock block = live[index];
        ASSERT_TRUE(rows.Holds(static_cast<const uint8_t*>(Space().ReadPtr(block.address, block.size)), block.size,
                               block.fill))
            << "block " << Hex8(block.address) << " of " << block.size << " bytes changed at operation " << op;
        // The size must exceed 16 for address + 16 to lie inside the block. A pick divisible by
        // 1000 also passes the 52% test above, so this branch is reached just when 3000 blocks are
        // live. The limit of 200 bounds the log.
        if (block.size > 16 && invalidFrees < 200 && pick % 1000 == 0)
        {
            ASSERT_EQ(Space().Free(block.address + 16), 0);   // an interior pointer
            ++invalidFrees;
        }
        ASSERT_EQ(Space().Free(block.address), 1);
        // The last element fills the gap, which avoids shifting the vector; the order of live
        // blocks does not matter.
        live[index] = live.back();
        live.pop_back();
        // A script keeps writing through a stale word now and then.
        if (pick % 10 == 0)
            memset(Space().WritePtr(block.address, block.size), static_cast<int>(random()), block.size);
        // Operations that allocate have already left through continue, so a multiple of 100000 is
        // checked here just when it was a free.
        if (op % 100000 == 0)
        {
            ASSERT_EQ(Space().CheckHeap(), 1) << "at operation " << op;
        }
    }
    // Blocks that were never picked for freeing have not been compared yet, so the survivors are
    // checked before they are released.
    for (const tLiveBlock& block : live)
        ASSERT_TRUE(rows.Holds(static_cast<const uint8_t*>(Space().ReadPtr(block.address, block.size)), block.size,
                               block.fill));
    EXPECT_EQ(Space().Heap().LiveBlocks(), live.size());
    EXPECT_EQ(Space().CheckHeap(), 1);
    for (const tLiveBlock& block : live)
        ASSERT_EQ(Space().Free(block.address), 1);
    EXPECT_EQ(Space().Heap().LiveBlocks(), 0u);
    EXPECT_EQ(Space().Heap().LiveBytes(), 0u);
    EXPECT_EQ(Space().CheckHeap(), 1);
    // Makes sure that the run really tried interior pointers; a change to the random choices could
    // otherwise drop that case unnoticed.
    EXPECT_GT(invalidFrees, 0);
}
