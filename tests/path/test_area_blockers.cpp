// Blockers and deflectors: the cells and areas they cover, their slots,
// switching them off and on, and how deflectors bend a search.
#include "path_test_support.h"

namespace {

using cAreaBlockerTest = cPathTest;

std::vector<std::string> Open(int w, int h, char c = '.')
{
    return std::vector<std::string>(size_t(h), std::string(size_t(w), c));
}

// Cells covered on layer 0, as a set of "x,z" texts.
std::vector<std::pair<int, int>> Covered(cAreaPathProbe* f)
{
    std::vector<std::pair<int, int>> cells;
    for (int z = 0; z < f->m_nZ; ++z)
        for (int x = 0; x < f->m_nX; ++x)
            if (f->Blocked(x, z, 0))
                cells.push_back({x, z});
    return cells;
}

TEST_F(cAreaBlockerTest, BlockerCoversItsCellsAndAtMostEightAreas)
{
    cAreaPathProbe* f = Finder(Open(16, 16));
    // Cells 3..5 x 3..6: the box edges round to the nearest cell centre.
    tAABB box(2.6f, -0.5f, 2.7f, 5.4f, 2.0f, 6.4f);
    EXPECT_EQ(f->AddBlocker(box), 0);
    std::vector<std::pair<int, int>> expected;
    for (int z = 3; z <= 6; ++z)
        for (int x = 3; x <= 5; ++x)
            expected.push_back({x, z});
    EXPECT_EQ(Covered(f), expected);
    EXPECT_EQ(f->m_blockers[0].areaCount, 4);   // areas (0..1) x (0..1)

    // A box over 3 x 3 areas: the ninth (last column of the last row) is not reached.
    tAABB wide(2.0f, -0.5f, 2.0f, 10.0f, 2.0f, 10.0f);
    f->UpdateBlocker(0, wide);
    EXPECT_EQ(f->m_blockers[0].areaCount, 8);
    EXPECT_EQ(f->Blocked(2, 2, 0), 1);
    EXPECT_EQ(f->Blocked(9, 2, 0), 1);
    EXPECT_EQ(f->Blocked(2, 9, 0), 1);
    EXPECT_EQ(f->Blocked(9, 9, 0), 0);

    // The grid's first corner cell alone.
    f->UnBlockAll();
    tAABB corner(-0.2f, -0.5f, -0.2f, 0.2f, 2.0f, 0.2f);
    EXPECT_EQ(f->AddBlocker(corner), 0);
    EXPECT_EQ(Covered(f), (std::vector<std::pair<int, int>>{{0, 0}}));
    // Off the grid: nothing.
    tAABB off(-10.0f, -0.5f, -10.0f, -5.0f, 2.0f, -5.0f);
    f->UpdateBlocker(0, off);
    EXPECT_TRUE(Covered(f).empty());
}

TEST_F(cAreaBlockerTest, SlotsAreReusedMovedSwitchedAndOutOfTableSlotsIgnored)
{
    cAreaPathProbe* f = Finder(Open(8, 8));
    tAABB a(0.6f, -0.5f, 0.6f, 1.4f, 2.0f, 1.4f), b(4.6f, -0.5f, 4.6f, 5.4f, 2.0f, 5.4f);
    EXPECT_EQ(f->AddBlocker(a), 0);
    EXPECT_EQ(f->AddBlocker(b), 1);
    f->RemoveBlocker(0);
    EXPECT_EQ(f->Blocked(1, 1, 0), 0);
    EXPECT_EQ(f->AddBlocker(b), 0);   // the freed slot again
    EXPECT_EQ(f->AddBlocker(a), 2);

    // Only its height changes: the area list stays, the cells stay blocked.
    tAABB high = a;
    high.min.y += 100.0f;
    high.max.y += 100.0f;
    f->UpdateBlocker(2, high);
    EXPECT_EQ(f->m_blockers[2].areaCount, 1);
    EXPECT_EQ(f->Blocked(1, 1, 0), 1);

    // Disabled: still listed for its area, blocks nothing; enabled again: blocks at once.
    f->DisableBlocker(2);
    EXPECT_EQ(f->Blocked(1, 1, 0), 0);
    EXPECT_EQ(f->m_blockers[2].areaCount, 1);
    f->EnableBlocker(2);
    EXPECT_EQ(f->Blocked(1, 1, 0), 1);

    // Slots outside the tables change nothing.
    for (int slot : {-1, 3, 1000})
    {
        f->RemoveBlocker(slot);
        f->DisableBlocker(slot);
        f->EnableBlocker(slot);
        f->UpdateBlocker(slot, b);
        f->RemoveDeflector(slot);
        f->EnableDeflector(slot, 0);
        f->UpdateDeflector(slot, tVect3(1, 0, 1), 1.0f, 1.0f);
    }
    EXPECT_EQ(f->m_blockers.GetCount(), 3);
    EXPECT_EQ(f->Blocked(1, 1, 0), 1);
    EXPECT_EQ(f->Blocked(5, 5, 0), 1);
}

TEST_F(cAreaBlockerTest, ClearanceAndFloorRangeDecideTheAreasReached)
{
    // Floors 5 cells high (6 above the grid's minimum); clearance half a cell.
    cAreaPathProbe* f = Finder(Open(4, 4, '5'));
    ASSERT_FLOAT_EQ(f->m_fClearance, 0.5f);
    struct
    {
        float bottom, top;
        int reached;
    } rows[] = {
        {5.3f, 7.0f, 1},    // bottom above the floor by less than the clearance
        {5.7f, 7.0f, 0},    // by more
        {3.0f, 4.5f, 0},    // top below the floor
        {4.0f, 6.2f, 1},    // top above the floor (heights count in 1/255 of the range)
    };
    for (const auto& row : rows)
    {
        tAABB box(0.6f, row.bottom, 0.6f, 1.4f, row.top, 1.4f);
        const int slot = f->AddBlocker(box);
        EXPECT_EQ(f->Blocked(1, 1, 0), row.reached) << row.bottom << " " << row.top;
        f->RemoveBlocker(slot);
    }
}

TEST_F(cAreaBlockerTest, DeflectorReachesAtMostThirtyTwoAreasAndBendsTheSearch)
{
    cAreaPathProbe* big = Finder(Open(64, 64));
    EXPECT_EQ(big->AddDeflector(tVect3(32, 0, 32), 20.0f, 1.0f), 0);
    EXPECT_EQ(big->m_deflectors[0].areaCount, 32);
    big->RemoveDeflector(0);
    EXPECT_EQ(big->AddDeflector(tVect3(1, 0, 1), 1.0f, 1.0f), 0);
    EXPECT_EQ(big->m_deflectors[0].areaCount, 1);

    // A pillar between start and goal: the search passes it on one side; a
    // deflector on that side sends it round the other; strength 0 or a
    // disabled deflector changes nothing.
    const std::vector<std::string> rows = {
        "...........",
        "...........",
        ".....#.....",
        ".....#.....",
        ".....#.....",
        "...........",
        "...........",
    };
    cAreaPathProbe* f = Finder(rows, 4);
    cPathSolInterface* sol = f->CreateSolution(-1);
    auto side = [&]() {
        EXPECT_EQ(f->FindSolution(f->At(1, 3), f->At(9, 3), sol), 1);
        f->RunUntilDone(sol);
        EXPECT_EQ(static_cast<cAreaPathSol*>(sol)->GoalReached(), 1);
        float z = 0.0f;
        for (int i = 0; i < sol->GetNodeCount(); ++i)
            z += sol->GetNode(i).z - 3.0f;
        return z < 0.0f ? -1 : 1;
    };
    const int plain = side();
    const tVect3 there(5.0f, 0.0f, plain < 0 ? 1.0f : 5.0f);
    const int slot = f->AddDeflector(there, 2.5f, 0.0f);
    EXPECT_EQ(side(), plain);
    f->UpdateDeflector(slot, there, 2.5f, 50.0f);
    EXPECT_EQ(side(), -plain);
    f->EnableDeflector(slot, 0);
    EXPECT_EQ(side(), plain);
    // A negative strength draws the search toward it.
    f->EnableDeflector(slot, 1);
    f->UpdateDeflector(slot, tVect3(5.0f, 0.0f, plain < 0 ? 5.0f : 1.0f), 2.5f, -0.5f);
    EXPECT_EQ(side(), -plain);
    f->DestroySolution(sol);
}

}   // namespace
