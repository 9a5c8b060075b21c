// State slots, native-object views and cells.
#include <cstring>

#include "script/script_cell.h"
#include "test_script_support.h"

using ScriptSlots = cScriptTest;

namespace {
uint32_t Slot(uint32_t s) { return SCRIPT_SLOT_LOW + s * SCRIPT_SLOT_BYTES; }
}   // namespace

TEST_F(ScriptSlots, RunsTakeTheSmallestFreeRunAndJoinWhenFreed)
{
    ScriptSpace& space = Space();
    EXPECT_EQ(space.AllocSlots(0, 0), Slot(0));
    EXPECT_EQ(space.AllocSlots(129, 0), Slot(1));   // two slots
    EXPECT_EQ(space.SlotWords(Slot(1)), 256u);
    const uint32_t c = space.AllocSlots(3 * 128, 0);   // slots 3..5
    EXPECT_EQ(c, Slot(3));
    EXPECT_EQ(space.AllocSlots(128, 0), Slot(6));
    EXPECT_EQ(space.AllocSlots(128, 0), Slot(7));
    EXPECT_EQ(space.AllocSlots(128, 0), Slot(8));

    // Holes of 3 slots (3..5) and 1 slot (7): one slot goes to the smaller hole.
    ASSERT_EQ(space.FreeSlots(c), 1);
    ASSERT_EQ(space.FreeSlots(Slot(7)), 1);
    EXPECT_EQ(space.AllocSlots(100, 0), Slot(7));
    EXPECT_EQ(space.AllocSlots(200, 0), Slot(3));   // two of the three
    EXPECT_EQ(space.AllocSlots(1, 0), Slot(5));     // the one left

    // Freed neighbours join: after freeing 0..8 a nine-slot state fits at 0 again.
    for (uint32_t s : {0u, 3u, 1u, 5u, 7u, 6u, 8u})
        ASSERT_EQ(space.FreeSlots(Slot(s)), 1) << s;
    EXPECT_EQ(space.AllocSlots(9 * 128, 0), Slot(0));

    // Slot memory is script memory.
    space.Write32(Slot(8) + SCRIPT_SLOT_BYTES - 4, 42);
    EXPECT_EQ(space.Read32(Slot(8) + SCRIPT_SLOT_BYTES - 4), 42u);
}

TEST_F(ScriptSlots, MachineStatesUseTheirOwnRangeAtTheEnd)
{
    const uint32_t machineFirst = SCRIPT_SLOT_COUNT - SCRIPT_MACHINE_SLOTS;
    const uint32_t m = Space().AllocSlots(128, 1);
    EXPECT_EQ(m, Slot(machineFirst));
    EXPECT_EQ(Space().AllocSlots(128, 0), Slot(0));
    EXPECT_TRUE(RaisesEngineError([&] { Space().AllocSlots(SCRIPT_MACHINE_SLOTS * 128, 1); }));
    EXPECT_NE(LogText().find("Script state memory exhausted"), std::string::npos);
    EXPECT_TRUE(RaisesEngineError([&] { Space().AllocSlots(machineFirst * 128 + 1, 0); }));
    EXPECT_TRUE(RaisesEngineError([&] { Space().AllocSlots(0xFFFFFFFFu, 0); }));
    // The object range can be taken whole; the machine range stays its own.
    ASSERT_EQ(Space().FreeSlots(Slot(0)), 1);
    EXPECT_EQ(Space().AllocSlots(machineFirst * 128, 0), Slot(0));
    EXPECT_EQ(Space().AllocSlots(128, 1), Slot(machineFirst + 1));
}

TEST_F(ScriptSlots, FreeOfAnythingButARunStartIsLoggedAndIgnored)
{
    const uint32_t run = Space().AllocSlots(256, 0);
    const uint32_t gone = Space().AllocSlots(128, 0);
    ASSERT_EQ(Space().FreeSlots(gone), 1);
    const uint32_t bad[] = {run + 4, run + SCRIPT_SLOT_BYTES, gone, Slot(100), SCRIPT_HEAP_LOW, 0, SCRIPT_UNWRITTEN};
    for (uint32_t w : bad)
    {
        EXPECT_EQ(Space().FreeSlots(w), 0) << Hex8(w);
        EXPECT_NE(LogText().find("Invalid script slot free: " + Hex8(w)), std::string::npos);
    }
    EXPECT_EQ(Space().SlotWords(run), 256u);
    EXPECT_EQ(Space().FreeSlots(run), 1);
}

using ScriptViews = cScriptTest;

TEST_F(ScriptViews, ViewsAreZeroedSlabBlocksPerSize)
{
    const uint32_t a = Space().AllocView(12);
    const uint32_t b = Space().AllocView(12);
    const uint32_t other = Space().AllocView(40);
    EXPECT_EQ(Space().ViewSize(a), 16u);
    EXPECT_EQ(b, a + 16);
    EXPECT_GE(a, SCRIPT_CELL_LOW);
    EXPECT_LT(uint64_t(other) + 40, SCRIPT_CELL_TOP + 1ull);
    EXPECT_NE(other / cScriptViews::PAGE_BYTES, a / cScriptViews::PAGE_BYTES);   // another slab

    memset(Space().WritePtr(a, 16), 0xEE, 16);
    ASSERT_EQ(Space().FreeView(a), 1);
    EXPECT_EQ(Space().FreeView(a), 0);
    EXPECT_EQ(Space().FreeView(b + 8), 0);
    EXPECT_EQ(Space().FreeView(SCRIPT_CELL_LOW), 0);
    EXPECT_EQ(CountOf(LogText(), "Invalid script view free: "), 3);
    EXPECT_EQ(Space().AllocView(16), a);   // reused, zero again
    for (int i = 0; i < 16; i += 4)
        EXPECT_EQ(Space().Read32(a + i), 0u);

    // A view bigger than a page takes a slab of its own.
    const uint32_t big = Space().AllocView(70000);
    EXPECT_EQ(Space().ViewSize(big), 70000u);
    EXPECT_EQ(big % cScriptViews::PAGE_BYTES, 0u);
}

TEST_F(ScriptViews, CellsAndViewsShareTheRegionUntilItIsFull)
{
    // Views from the top, cells from the bottom: they meet, then refuse.
    const uint32_t cell = Space().AllocCell(4);
    int views = 0;
    EXPECT_TRUE(RaisesEngineError([&] {
        for (;;)
        {
            Space().AllocView(cScriptViews::PAGE_BYTES);
            ++views;
        }
    }));
    EXPECT_NE(LogText().find("Script view memory exhausted"), std::string::npos);
    const uint32_t cellPagesTop = (cell + 4 + cScriptViews::PAGE_BYTES - 1) / cScriptViews::PAGE_BYTES * cScriptViews::PAGE_BYTES;
    EXPECT_EQ(views, int((SCRIPT_CELL_TOP - cellPagesTop) / cScriptViews::PAGE_BYTES));   // every page above the cells
    EXPECT_TRUE(RaisesEngineError([&] { Space().AllocCell(cScriptViews::PAGE_BYTES); }));
    EXPECT_NE(LogText().find("Script cell memory exhausted"), std::string::npos);
    EXPECT_EQ(Space().AllocCell(4), cell + 4);   // what is left below the lowest slab still serves
}

TEST(ScriptCells, NativeCodeAndScriptsShareTheVariable)
{
    struct tVec3
    {
        float x, y, z;
    };
    static ScriptCell<int> s_lives(3);
    static ScriptCell<tVec3> s_origin(tVec3{1, 2, 3});
    static ScriptCell<float> s_scale;
    ScriptSpace& space = ScriptSpace::Get();

    s_lives = s_lives + 1;
    EXPECT_EQ(space.Read32(s_lives.Addr()), 4u);
    space.Write32(s_lives.Addr(), 9);   // a script assignment
    EXPECT_EQ(s_lives, 9);
    EXPECT_EQ(space.Read<tVec3>(s_origin.Addr()).y, 2.0f);
    EXPECT_EQ(s_scale, 0.0f);

    const uint32_t cells[] = {s_lives.Addr(), s_origin.Addr(), s_scale.Addr()};
    for (uint32_t a : cells)
    {
        EXPECT_GE(a, SCRIPT_CELL_LOW);
        EXPECT_LT(a, SCRIPT_CELL_TOP);
    }
    EXPECT_LT(s_lives.Addr(), s_origin.Addr());   // registration order
    EXPECT_LT(s_origin.Addr(), s_scale.Addr());
    EXPECT_GE(s_origin.Addr(), s_lives.Addr() + 4);

    // A test reset keeps the cells allocated: they read 0 and new cells go above them.
    ScriptSpace::ResetForTests();
    EXPECT_EQ(s_lives, 0);
    EXPECT_GT(space.AllocCell(4), s_scale.Addr());
}
