// Native object handles, table ids and the kinds of words.
#include "script/script_handles.h"
#include "test_script_support.h"

using ScriptHandles = cScriptTest;

namespace {
// The tests need just distinct non-null addresses to store and compare. The result points to an
// int and must not be dereferenced as an object.
cBaseClass* Fake(int* object) { return reinterpret_cast<cBaseClass*>(object); }
}   // namespace

TEST_F(ScriptHandles, ReleasedHandleFailsAndTheReusedSlotGivesAnotherHandle)
{
    int a = 0, b = 0;
    cScriptHandleTable& table = Space().Handles();
    // The class index and the view address are stored beside the object and come back unchanged
    // from Entry.
    const uint32_t ha = table.Acquire(Fake(&a), 7, SCRIPT_CELL_TOP - 16);
    const uint32_t hb = table.Acquire(Fake(&b), 8, 0);
    EXPECT_EQ(ScriptWordKind(ha), SCRIPT_WORD_HANDLE);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(table.Lookup(ha), Fake(&a));
    ASSERT_NE(table.Entry(ha), nullptr);
    EXPECT_EQ(table.Entry(ha)->classIndex, 7);
    EXPECT_EQ(table.Entry(ha)->view, SCRIPT_CELL_TOP - 16);

    EXPECT_EQ(table.Release(ha), 1);
    EXPECT_EQ(table.Lookup(ha), nullptr);
    EXPECT_EQ(table.Entry(ha), nullptr);
    EXPECT_EQ(table.Lookup(hb), Fake(&b));
    EXPECT_EQ(table.Release(ha), 0);   // a stale handle changes nothing
    EXPECT_NE(LogText().find("Invalid script handle release: " + Hex8(ha)), std::string::npos);

    // b now has two live handles, hb and this one: the table does not look for an object it
    // already holds. Together they make the count of 2 below.
    const uint32_t again = table.Acquire(Fake(&b), 9, 0);
    EXPECT_EQ(again & SCRIPT_HANDLE_SLOT_MASK, ha & SCRIPT_HANDLE_SLOT_MASK);   // same slot ...
    EXPECT_NE(again, ha);                                                       // ... new generation
    EXPECT_EQ(table.Lookup(ha), nullptr);
    EXPECT_EQ(table.Lookup(again), Fake(&b));
    EXPECT_EQ(table.Count(), 2u);
}

TEST_F(ScriptHandles, LookupOfAnyOtherWordIsNull)
{
    int a = 0;
    cScriptHandleTable& table = Space().Handles();
    const uint32_t h = table.Acquire(Fake(&a), 0, 0);
    // Besides words from other ranges, two are near misses of h: h + 1 has a valid form but an
    // unused slot, and adding 1 << SCRIPT_HANDLE_SLOT_BITS keeps the slot and changes just the
    // generation.
    const uint32_t words[] = {0, 1, SCRIPT_HEAP_LOW, ScriptTableId(0, -1), h + 1,  // slot never used
                              h + (1u << SCRIPT_HANDLE_SLOT_BITS),                  // wrong generation
                              SCRIPT_HANDLE_TOP - 1, SCRIPT_HANDLE_TOP, SCRIPT_UNWRITTEN, 0xFFFFFFFFu};
    for (uint32_t w : words)
    {
        EXPECT_EQ(table.Lookup(w), nullptr) << Hex8(w);
        EXPECT_EQ(table.Release(w), 0) << Hex8(w);
    }
    // The refused releases, including the one aimed at h's own slot, must leave h alive.
    EXPECT_EQ(table.Lookup(h), Fake(&a));
    EXPECT_EQ(table.Acquire(nullptr, 0, 0), 0u);
    EXPECT_NE(LogText().find("Script handle for a null object refused"), std::string::npos);
}

TEST_F(ScriptHandles, GenerationWrapsAfter1024Reuses)
{
    int a = 0;
    cScriptHandleTable& table = Space().Handles();
    const uint32_t first = table.Acquire(Fake(&a), 0, 0);
    uint32_t h = first;
    // The loop starts at 1, so it makes 1023 reuses, each with a handle different from the first.
    // The release and acquire after it are the 1024th reuse, where the generation returns to 0 and
    // the first value comes back.
    for (uint32_t i = 1; i < SCRIPT_HANDLE_GENERATIONS; ++i)
    {
        ASSERT_EQ(table.Release(h), 1);
        h = table.Acquire(Fake(&a), 0, 0);
        ASSERT_NE(h, first);
    }
    ASSERT_EQ(table.Release(h), 1);
    EXPECT_EQ(table.Acquire(Fake(&a), 0, 0), first);
}

TEST_F(ScriptHandles, AMillionLiveHandlesAndNoMore)
{
    int a = 0;
    cScriptHandleTable& table = Space().Handles();
    uint32_t last = 0;
    // The same object is enough to fill the table, since every Acquire takes a slot of its own.
    for (uint32_t i = 0; i < SCRIPT_HANDLE_SLOTS; ++i)
        last = table.Acquire(Fake(&a), 0, 0);
    // The last slot with generation 0, because no slot has been reused yet.
    EXPECT_EQ(last, SCRIPT_HANDLE_LOW + SCRIPT_HANDLE_SLOT_MASK);   // slots never reach the generation bits
    EXPECT_EQ(table.Lookup(last), Fake(&a));
    EXPECT_TRUE(RaisesEngineError([&] { table.Acquire(Fake(&a), 0, 0); }));
    EXPECT_NE(LogText().find("Too many native script objects"), std::string::npos);
    EXPECT_EQ(table.Release(SCRIPT_HANDLE_LOW + 5), 1);
    // Slot 5 is the one free slot, so it must be taken, and its first reuse gives it generation 1.
    EXPECT_EQ(table.Acquire(Fake(&a), 0, 0), ScriptHandleMake(5, 1));
}

TEST(ScriptTableIds, EncodeDecodeAndRanges)
{
    // An id is 0x30000000 plus the class shifted left by 12 plus state + 1, so state -1 takes the
    // low value 0. Class 3 with state 2 gives 0x3000 + 3, hence 0x30003003. Class 0xFFFF with
    // state 0xFFE fills the range; one more of either, or a class below 0 or state below -1, gives
    // 0.
    struct
    {
        int cls, state;
        uint32_t id;
    } const cases[] = {
        {0, -1, 0x30000000u},  {0, 0, 0x30000001u},      {3, 2, 0x30003003u},
        {0xFFFF, 0xFFE, 0x3FFFFFFFu}, {-1, 0, 0},        {0x10000, 0, 0},
        {0, -2, 0},            {0, 0xFFF, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScriptTableId(c.cls, c.state), c.id) << c.cls << "," << c.state;
        // -9 is neither a valid class nor a valid state, so it shows whether the decoder wrote its
        // outputs.
        int cls = -9, state = -9;
        EXPECT_EQ(ScriptTableIdDecode(c.id, &cls, &state), c.id ? 1 : 0);
        if (c.id)
        {
            EXPECT_EQ(cls, c.cls);
            EXPECT_EQ(state, c.state);
        }
    }
    int cls = -9, state = -9;
    // The words just below and just above the id range. Both are refused, and cls keeps its old
    // value.
    EXPECT_EQ(ScriptTableIdDecode(0x2FFFFFFFu, &cls, &state), 0);
    EXPECT_EQ(ScriptTableIdDecode(0x40000000u, &cls, &state), 0);
    EXPECT_EQ(cls, -9);
}

TEST(ScriptWords, KindsFollowTheValueMap)
{
    // Most rows come in pairs at the edges of a range, such as 0xFFFF and 0x10000, so a limit that
    // moves by one is noticed.
    struct
    {
        uint32_t word;
        tScriptWordKind kind;
    } const cases[] = {
        {0, SCRIPT_WORD_NULL},
        {1, SCRIPT_WORD_UNMAPPED},
        {0xFFFF, SCRIPT_WORD_UNMAPPED},
        {0x10000, SCRIPT_WORD_ADDRESS},
        {0x1FFFFFFF, SCRIPT_WORD_ADDRESS},
        {0x20000000, SCRIPT_WORD_UNMAPPED},
        {0x2FFFFFFF, SCRIPT_WORD_UNMAPPED},
        {0x30000000, SCRIPT_WORD_TABLE_ID},
        {0x3FFFFFFF, SCRIPT_WORD_TABLE_ID},
        {0x40000000, SCRIPT_WORD_HANDLE},
        {0x7FFFFFFF, SCRIPT_WORD_HANDLE},
        {0x80000000, SCRIPT_WORD_UNMAPPED},
        {SCRIPT_UNWRITTEN, SCRIPT_WORD_UNMAPPED},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ScriptWordKind(c.word), c.kind) << Hex8(c.word);
        // Valid words are positive, so "word 0 > 0" still tells a valid reference.
        if (c.kind == SCRIPT_WORD_ADDRESS || c.kind == SCRIPT_WORD_TABLE_ID || c.kind == SCRIPT_WORD_HANDLE)
        {
            // The highest handle, 0x7FFFFFFF, is also the largest positive int32_t; the next word
            // would already be negative.
            EXPECT_GT(static_cast<int32_t>(c.word), 0) << Hex8(c.word);
        }
    }
}
