// Snapping positions to cells (ring order, ties, radii, floors, blockers)
// and straight walks (blocked cells, forbidden moves, layer moves, the walk
// distance queries and their own blocker).
#include <functional>

#include "path_test_support.h"

namespace {

using cAreaSnapTest = cPathTest;

// A 24 x 24 level whose only floors are the listed cells.
tAreaPathLevel Dots(const std::vector<std::pair<int, int>>& cells)
{
    std::vector<std::string> rows(24, std::string(24, '#'));
    for (const auto& c : cells)
        rows[size_t(c.second)][size_t(c.first)] = '.';
    return AreaPathFromAscii({rows}, 4, 1.0f);
}

TEST_F(cAreaSnapTest, NearestFreeCellWinsAndTiesFollowTheRingOrder)
{
    struct
    {
        std::vector<std::pair<int, int>> cells;
        std::pair<int, int> expected;
    } rows[] = {
        {{{10, 10}, {11, 10}}, {10, 10}},                     // on a floor: that cell
        {{{8, 10}, {12, 10}, {10, 8}, {10, 12}}, {10, 8}},    // row -n first
        {{{8, 10}, {12, 10}, {10, 12}}, {10, 12}},            // then row +n
        {{{12, 10}, {8, 10}}, {8, 10}},                       // then column -n
        {{{11, 8}, {9, 8}}, {9, 8}},                          // within a row: 0, -1, .. before +1
        {{{8, 11}, {8, 9}}, {8, 9}},                          // within a column likewise
        {{{12, 10}, {11, 12}}, {12, 10}},                     // a nearer cell beats the ring order
        {{{13, 13}, {10, 13}}, {10, 13}},
    };
    for (const auto& row : rows)
    {
        cAreaPathProbe* f = Finder(Dots(row.cells));
        const tVect3 p = f->GetValidPos(f->At(10, 10, 0.0f), -1);
        EXPECT_EQ(p.x, float(row.expected.first)) << row.cells.size();
        EXPECT_EQ(p.z, float(row.expected.second)) << row.cells.size();
        EXPECT_EQ(p.y, 0.0f);   // the floor's height
    }
}

TEST_F(cAreaSnapTest, BlockedCellsAreSkippedAndTheRadiusBoundsTheSearch)
{
    // Floors on row 2 of a 256-wide strip.
    std::vector<std::string> rows(8, std::string(256, '#'));
    rows[2][4] = rows[2][5] = rows[2][7] = rows[2][27] = '.';
    cAreaPathProbe* f = Finder(rows, 8);
    EXPECT_EQ(f->GetValidPos(f->At(2, 2), -1).x, 4.0f);
    tAABB box(3.6f, -0.5f, 1.6f, 4.4f, 2.0f, 2.4f);
    const int slot = f->AddBlocker(box);
    EXPECT_EQ(f->GetValidPos(f->At(2, 2), -1).x, 5.0f);
    EXPECT_EQ(f->GetValidPos(f->At(2, 2), slot).x, 4.0f);   // its own blocker does not count
    EXPECT_EQ(f->m_blockers[slot].disabled, 0);             // and is switched on again

    // Radius 4 for the start of a search, 20 for its goal, 100 for GetValidPos.
    struct
    {
        int from;
        int getValid, start, goal;   // snapped x, or -1 when snapping fails
    } cases[] = {
        {9, 7, 7, 7},        // 2 cells
        {12, 7, -1, 7},      // 5 cells: beyond the start's radius
        {47, 27, -1, 27},    // 20 cells: the goal's radius still reaches it
        {48, 27, -1, -1},    // 21 cells
        {127, 27, -1, -1},   // 100 cells
        {128, 128, -1, -1},  // 101 cells: GetValidPos gives the position back
    };
    cPathSolInterface* sol = f->CreateSolution(-1);
    for (const auto& c : cases)
    {
        const tVect3 p = f->At(c.from, 2);
        EXPECT_EQ(f->GetValidPos(p, -1).x, float(c.getValid)) << c.from;
        EXPECT_EQ(f->SetPosCache(p, -1) != nullptr, c.start >= 0) << c.from;
        // As a start (the goal on a floor) and as a goal (the start on a floor).
        EXPECT_EQ(f->FindSolution(p, f->At(7, 2), sol), c.start >= 0 ? 1 : 0) << c.from;
        EXPECT_EQ(f->FindSolution(f->At(7, 2), p, sol), c.goal >= 0 ? 1 : 0) << c.from;
    }
    tAreaInfo info;
    tVect3 far = f->At(200, 2);
    cAreaPathFinder::m_nodeSearchRadius = 100;
    EXPECT_EQ(f->GetAreaInfo(far, info), 0);
    EXPECT_EQ(info.layer, 255);
    EXPECT_EQ(far.x, 200.0f);   // moved to the clamped start cell's centre
    far = tVect3(5000.0f, 0.0f, 2.0f);
    EXPECT_EQ(f->GetAreaInfo(far, info), 0);
    EXPECT_EQ(far.x, 255.0f);
    f->DestroySolution(sol);
}

TEST_F(cAreaSnapTest, EveryQueryLiftsItsOwnBlockerAndPutsItBack)
{
    // A blocker over the first two columns of a corridor; queries start on it.
    cAreaPathProbe* f = Finder({"..........", ".........."}, 4);
    tAABB box(-0.4f, -0.5f, -0.4f, 1.4f, 2.0f, 1.4f);
    const int slot = f->AddBlocker(box);
    cPathSolInterface* mine = f->CreateSolution(slot);
    cPathSolInterface* theirs = f->CreateSolution(-1);
    struct
    {
        const char* query;
        std::function<float(int own)> run;
        float withOwn, withoutOwn;
    } rows[] = {
        {"GetValidPos", [&](int own) { return f->GetValidPos(f->At(0, 0), own).x; }, 0.0f, 2.0f},
        {"WalkDist", [&](int own) { return f->WalkDist(f->At(3, 0), tVect3(-3, 0, 0), own); }, 3.0f, 1.0f},
        {"SetPosCache", [&](int own) { return f->SetPosCache(f->At(0, 0), own)->pos.x; }, 0.0f, 2.0f},
        {"WalkDistCache",
         [&](int own) {
             f->SetPosCache(f->At(3, 0), own);
             return f->WalkDistCache(tVect3(-3, 0, 0));
         },
         3.0f, 1.0f},
        {"search",
         [&](int own) {
             cPathSolInterface* sol = own >= 0 ? mine : theirs;
             f->FindSolution(f->At(0, 0), f->At(9, 0), sol);
             f->RunUntilDone(sol);
             return sol->GetNode(0).x;
         },
         0.0f, 2.0f},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.run(slot), row.withOwn) << row.query;
        EXPECT_EQ(f->m_blockers[slot].disabled, 0) << row.query;
        EXPECT_EQ(row.run(-1), row.withoutOwn) << row.query;
    }
    f->DestroySolution(mine);
    f->DestroySolution(theirs);
}

TEST_F(cAreaSnapTest, NearerFloorInHeightWinsAndEqualDistancesTakeTheLowerLayer)
{
    // Layer 0 at height 0, layer 1 at height 4, over the same cells.
    cAreaPathProbe* f = Finder(AreaPathFromAscii({{"....", "...."}, {"4444", "4444"}}, 4, 1.0f));
    struct
    {
        float y, expected;
    } rows[] = {{1.0f, 0.0f}, {3.0f, 4.0f}, {2.0f, 0.0f}, {9.0f, 4.0f}};
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(f->GetValidPos(f->At(1, 1, row.y), -1).y, row.expected) << row.y;
}

TEST_F(cAreaSnapTest, StraightWalksStopAtBlockedCellsForbiddenMovesAndFollowLayerMoves)
{
    cAreaPathProbe* f = Finder({"............", "............"}, 4);
    EXPECT_EQ(f->CheckSegment(3, 0, 3, 0, 0), 1.0f);
    EXPECT_EQ(f->CheckSegment(0, 0, 10, 0, 0), 1.0f);
    EXPECT_EQ(f->CheckSegment(0, 0, 10, 1, 0), 1.0f);
    EXPECT_EQ(f->CheckSegment(0, 0, 12, 0, 0), 11.0f / 12.0f);   // the last step leaves the grid
    tAABB sixth(4.6f, -0.5f, -0.4f, 5.4f, 2.0f, 0.4f);
    const int slot = f->AddBlocker(sixth);
    EXPECT_FLOAT_EQ(f->CheckSegment(0, 0, 10, 0, 0), 0.4f);
    EXPECT_FLOAT_EQ(f->CheckSegment(10, 0, 0, 0, 0), 0.4f);
    EXPECT_EQ(f->CheckSegment(5, 0, 9, 0, 0), 0.0f);   // starts on it
    // WalkDist scales by the walked length; its own blocker does not stop it.
    EXPECT_FLOAT_EQ(f->WalkDist(f->At(0, 0), tVect3(10, 0, 0), -1), 4.0f);
    EXPECT_FLOAT_EQ(f->WalkDist(f->At(0, 0), tVect3(10, 0, 0), slot), 10.0f);
    // An offset shorter than a cell: 0, and the own blocker is not touched.
    f->DisableBlocker(slot);
    EXPECT_EQ(f->WalkDist(f->At(0, 0), tVect3(0.5f, 0, 0.5f), slot), 0.0f);
    EXPECT_EQ(f->m_blockers[slot].disabled, 1);
    f->EnableBlocker(slot);
    // The cached form.
    ASSERT_NE(f->SetPosCache(f->At(0, 0), -1), nullptr);
    EXPECT_FLOAT_EQ(f->WalkDistCache(tVect3(10, 0, 0)), 4.0f);

    // A forbidden move: the walk stops in the cell before it.
    tAreaPathLevel level = AreaPathFromAscii({{"............"}}, 4, 1.0f);
    AreaPathAddEdge(level, 3, 0, 0, 1 << 4, 0);   // no +x move out of cell 3
    cAreaPathProbe* g = Finder(level);
    EXPECT_FLOAT_EQ(g->CheckSegment(0, 0, 8, 0, 0), 3.0f / 8.0f);
    EXPECT_EQ(g->CheckSegment(8, 0, 0, 0, 0), 1.0f);
    // The generator forbids a diagonal step between two walls, not past one.
    cAreaPathProbe* h = Finder({".#.", "#..", "..."}, 4);
    EXPECT_EQ(h->CheckSegment(0, 0, 1, 1, 0), 0.0f);
    EXPECT_EQ(h->CheckSegment(2, 0, 1, 1, 0), 1.0f);
}

TEST_F(cAreaSnapTest, WalksFollowALayerMoveAndCachedWalksAlwaysStartOnTheCachedLayer)
{
    // Layer 0 ends at x = 3, layer 1 begins at x = 4, two cells higher; a
    // ramp record moves +x walks from (3, 0) onto layer 1 and back.
    tAreaPathLevel level = AreaPathFromAscii({{"....        "}, {"    22222222"}}, 4, 1.0f);
    AreaPathAddEdge(level, 3, 0, 0, 1 << 4, 1);
    AreaPathAddEdge(level, 4, 0, 1, 1 << 0, 0);
    cAreaPathProbe* f = Finder(level);
    EXPECT_EQ(f->CheckSegment(0, 0, 11, 0, 0), 1.0f);
    EXPECT_EQ(f->CheckSegment(11, 0, 0, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(f->CheckSegment(0, 0, 11, 0, 1), 0.0f);

    ASSERT_NE(f->SetPosCache(f->At(1, 0, 0.0f), -1), nullptr);
    const float first = f->WalkDistCache(tVect3(9, 0, 0));
    EXPECT_FLOAT_EQ(first, 9.0f);
    f->GetValidPos(f->At(8, 0, 2.0f), -1);   // moves the current area to layer 1
    EXPECT_FLOAT_EQ(f->WalkDistCache(tVect3(9, 0, 0)), first);
    EXPECT_FLOAT_EQ(f->WalkDistCache(tVect3(9, 0, 0)), first);
}

}   // namespace
