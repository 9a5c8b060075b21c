// The queued, budgeted search and the solutions it fills: frames and queue
// order, straightening, jump links, dead ends, restarts and withdrawals,
// the node pool's compaction and its bound, and the solution's own answers.
#include <cmath>

#include "path_test_support.h"

namespace {

using cAreaSearchTest = cPathTest;

cAreaPathSol* Area(cPathSolInterface* sol)
{
    return static_cast<cAreaPathSol*>(sol);
}

// Every walked step of the path is a clear straight walk.
void ExpectWalkable(cAreaPathProbe* f, cPathSolInterface* sol)
{
    for (int i = 1; i < sol->GetNodeCount(); ++i)
    {
        if (sol->GetLinkType(i) != 1)
            continue;
        const tVect3 a = sol->GetNode(i - 1), b = sol->GetNode(i);
        tAreaInfo info;
        tVect3 snapped = a;
        cAreaPathFinder::m_nodeSearchRadius = 0;
        ASSERT_EQ(f->GetAreaInfo(snapped, info), 1);
        EXPECT_EQ(f->CheckSegment(info.x, info.z, f->CellOfX(b.x), f->CellOfZ(b.z), info.layer), 1.0f) << i;
    }
}

// A serpentine corridor of 100 cells: ten rows of ten joined at alternate
// ends, in a grid wide enough for a search 109 moves deep.
std::vector<std::string> Serpentine()
{
    const std::string pad(50, '#');
    std::vector<std::string> rows;
    for (int r = 0; r < 10; ++r)
    {
        rows.push_back(".........." + pad);
        if (r < 9)
            rows.push_back((r % 2 == 0 ? "#########." : ".#########") + pad);
    }
    return rows;
}

TEST_F(cAreaSearchTest, BudgetSpreadsASearchOverFramesAndQueuedRequestsWaitTheirTurn)
{
    cAreaPathProbe* f = Finder(Serpentine(), 4);
    f->MaxFrameNodes(10);
    cPathSolInterface* first = f->CreateSolution(-1);
    cPathSolInterface* second = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(0, 18), first), 1);
    ASSERT_EQ(f->FindSolution(f->At(9, 0), f->At(0, 0), second), 1);
    EXPECT_EQ(Area(first)->m_nState, AREA_SOL_QUEUED);
    EXPECT_EQ(first->Completed(), 0);
    int calls = 0;
    while (!first->Completed() && calls < 100)
    {
        f->Update();
        ++calls;
        if (!first->Completed())
        {
            EXPECT_EQ(Area(first)->m_nState, AREA_SOL_SEARCHING);
            EXPECT_EQ(Area(second)->m_nState, AREA_SOL_QUEUED);
        }
    }
    EXPECT_GE(calls, 8);
    EXPECT_EQ(Area(first)->GoalReached(), 1);
    ExpectWalkable(f, first);
    // Straightened rows: both ends of every row's run are kept.
    EXPECT_GE(first->GetNodeCount(), 11);
    EXPECT_GT(first->GetLength(), 90.0f);
    EXPECT_EQ(f->RunUntilDone(second) <= 2, true);
    EXPECT_EQ(Area(second)->GoalReached(), 1);
    EXPECT_EQ(second->GetNodeCount(), 2);
    f->DestroySolution(first);
    f->DestroySolution(second);
    EXPECT_EQ(first, nullptr);
}

TEST_F(cAreaSearchTest, PathsOnOpenGroundAndThroughAJumpLink)
{
    cAreaPathProbe* open = Finder({"........", "........", "........", "........", "........"}, 4);
    cPathSolInterface* sol = open->CreateSolution(-1);
    struct
    {
        int x0, z0, x1, z1;
    } rows[] = {{1, 1, 3, 1}, {0, 0, 7, 4}, {6, 3, 1, 0}};
    for (const auto& r : rows)
    {
        ASSERT_EQ(open->FindSolution(open->At(r.x0, r.z0), open->At(r.x1, r.z1), sol), 1);
        open->RunUntilDone(sol);
        ASSERT_EQ(sol->GetNodeCount(), 2);
        EXPECT_EQ(sol->GetNode(0), open->At(r.x0, r.z0));
        EXPECT_EQ(sol->GetNode(1), open->At(r.x1, r.z1));
        EXPECT_EQ(sol->GetLinkType(0), 1);
        EXPECT_EQ(sol->GetLinkType(1), 1);
        EXPECT_FLOAT_EQ(sol->GetLength(), std::hypot(float(r.x1 - r.x0), float(r.z1 - r.z0)));
    }
    // Start and goal in one cell: no path.
    ASSERT_EQ(open->FindSolution(open->At(2, 2), open->At(2, 2) + tVect3(0.2f, 0.0f, 0.0f), sol), 1);
    open->RunUntilDone(sol);
    EXPECT_EQ(Area(sol)->m_nState, AREA_SOL_NONE);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(sol->Empty(), 1);
    open->DestroySolution(sol);

    // Behind a wall reached only through the jump link: both ends of it stay.
    tAreaPathLevel level = AreaPathFromAscii({{".....#.....", ".....#.....", ".....#....."}}, 4, 1.0f);
    AreaPathAddLink(level, 2, 1, 0, 8, 1, 0, 4);
    cAreaPathProbe* f = Finder(level);
    sol = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(0, 1), f->At(10, 1), sol), 1);
    f->RunUntilDone(sol);
    EXPECT_EQ(Area(sol)->GoalReached(), 1);
    ASSERT_EQ(sol->GetNodeCount(), 4);
    const int expectedX[4] = {0, 2, 8, 10}, expectedLink[4] = {1, 1, 2, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sol->GetNode(i), f->At(expectedX[i], 1)) << i;
        EXPECT_EQ(sol->GetLinkType(i), expectedLink[i]) << i;
    }
    EXPECT_EQ(sol->GetLinkType(4), -1);
    EXPECT_EQ(sol->GetNode(4), tVect3(0, 0, 0));
    f->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, PathUpARampOntoTheBalconyOfAGeneratedLevel)
{
    tAreaPathLevel level;
    ASSERT_EQ(WorldGenAreaPath("tworooms", nullptr, 4, level), 1);
    cAreaPathProbe* f = Finder(level);
    cPathSolInterface* sol = f->CreateSolution(-1);
    // From the first room's floor (one generator cell high) onto the balcony two cells high.
    const tVect3 from = f->At(6, 6, 64.0f), to = f->At(14, 15, 128.0f);
    ASSERT_EQ(f->FindSolution(from, to, sol), 1);
    f->RunUntilDone(sol);
    ASSERT_EQ(Area(sol)->GoalReached(), 1);
    // Heights come back within a byte step of the floor range.
    EXPECT_NEAR(sol->GetNode(sol->GetNodeCount() - 1).y, 128.0f, 0.1f);
    EXPECT_NEAR(sol->GetNode(0).y, 64.0f, 0.1f);
    // And into the second room (further along z) through the doorway.
    const tVect3 second = f->At(10, 30, 64.0f);
    ASSERT_EQ(f->FindSolution(from, second, sol), 1);
    f->RunUntilDone(sol);
    EXPECT_EQ(Area(sol)->GoalReached(), 1);
    const tVect3 end = sol->GetNode(sol->GetNodeCount() - 1);
    EXPECT_NEAR(end.x, second.x, 16.0f);
    EXPECT_NEAR(end.z, second.z, 16.0f);
    EXPECT_NEAR(end.y, 64.0f, 0.1f) << "on the second room's floor";
    f->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, BlockedCorridorEndsAtTheLastNodeExpanded)
{
    cAreaPathProbe* f = Finder({"............"}, 4);
    tAABB box(5.6f, -0.5f, -0.4f, 6.4f, 2.0f, 0.4f);
    f->AddBlocker(box);
    cPathSolInterface* sol = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(11, 0), sol), 1);
    f->RunUntilDone(sol);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(Area(sol)->GoalReached(), 0);
    ASSERT_GE(sol->GetNodeCount(), 2);
    EXPECT_LE(sol->GetNode(sol->GetNodeCount() - 1).x, 6.0f);
    // The finder's sets are clean again: the next search finds its goal.
    f->UnBlockAll();
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(11, 0), sol), 1);
    f->RunUntilDone(sol);
    EXPECT_EQ(Area(sol)->GoalReached(), 1);
    f->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, OwnBlockerIsOffForItsSolutionsSearchOnly)
{
    cAreaPathProbe* f = Finder({"........", "........"}, 4);
    tAABB box(-0.4f, -0.5f, -0.4f, 0.4f, 2.0f, 1.4f);   // cells (0, 0) and (0, 1)
    const int slot = f->AddBlocker(box);
    cPathSolInterface* mine = f->CreateSolution(slot);
    cPathSolInterface* other = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(7, 0), mine), 1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(7, 0), other), 1);
    EXPECT_EQ(f->m_blockers[slot].disabled, 0);   // on again between the calls
    f->RunUntilDone(other);
    EXPECT_EQ(mine->GetNode(0), f->At(0, 0));     // started on its own blocker
    EXPECT_EQ(other->GetNode(0), f->At(1, 0));    // snapped off the blocker
    EXPECT_EQ(f->m_blockers[slot].disabled, 0);
    f->DestroySolution(mine);
    f->DestroySolution(other);
}

TEST_F(cAreaSearchTest, FindingAgainRestartsAndDestroyingAQueuedSolutionUnlinksIt)
{
    cAreaPathProbe* f = Finder(Serpentine(), 4);
    f->MaxFrameNodes(5);
    cPathSolInterface* a = f->CreateSolution(-1);
    cPathSolInterface* b = f->CreateSolution(-1);
    cPathSolInterface* c = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(0, 18), a), 1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(9, 2), b), 1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(9, 0), c), 1);
    f->Update();
    f->Update();
    ASSERT_EQ(Area(a)->m_nState, AREA_SOL_SEARCHING);
    // Again while it is searched: withdrawn and queued at the tail, clean.
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(5, 0), a), 1);
    EXPECT_EQ(f->m_pQueue, Area(b));
    // b leaves the queue while waiting; c and a still complete.
    f->DestroySolution(b);
    EXPECT_EQ(f->m_pQueue, Area(c));
    f->MaxFrameNodes(1500);
    f->RunUntilDone(a);
    EXPECT_EQ(c->Completed(), 1);
    EXPECT_EQ(Area(c)->GoalReached(), 1);
    EXPECT_EQ(Area(a)->GoalReached(), 1);
    EXPECT_EQ(a->GetNode(a->GetNodeCount() - 1), f->At(5, 0));
    EXPECT_EQ(f->m_pQueue, nullptr);
    // Withdrawn while searching: a Reset leaves the next search clean.
    f->MaxFrameNodes(5);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(0, 18), a), 1);
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(0, 18), c), 1);
    f->Update();
    a->Reset();
    EXPECT_EQ(a->Completed(), 1);
    f->MaxFrameNodes(1500);
    f->RunUntilDone(c);
    EXPECT_EQ(Area(c)->GoalReached(), 1);
    f->DestroySolution(a);
    f->DestroySolution(c);
    cPathSolInterface* none = nullptr;
    f->DestroySolution(none);   // logs the release of nothing
}

TEST_F(cAreaSearchTest, PoolIsCompactedAtSixThousandNodesAndNeverOverrun)
{
    // An enclosed goal in a wide field: the search visits most of the field.
    std::vector<std::string> rows(96, std::string(96, '.'));
    rows[80][80] = '#';
    rows[80][82] = '#';
    rows[79][81] = rows[81][81] = '#';
    rows[79][80] = rows[79][82] = rows[81][80] = rows[81][82] = '#';
    cAreaPathProbe* f = Finder(rows, 8);
    f->MaxFrameNodes(40);
    cPathSolInterface* sol = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(2, 2), f->At(81, 80), sol), 1);   // the goal snaps outside the ring of walls
    int compactions = 0, last = 0;
    auto run = [&](cAreaPathProbe* finder) {
        compactions = last = 0;
        for (int i = 0; i < 5000 && !sol->Completed(); ++i)
        {
            finder->Update();
            EXPECT_LE(finder->m_nPoolUsed, AREA_NODE_POOL);
            if (finder->m_nPoolUsed < last)
                ++compactions;
            last = finder->m_nPoolUsed;
        }
    };
    run(f);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_GE(compactions, 1);
    EXPECT_EQ(Area(sol)->GoalReached(), 0);
    f->DestroySolution(sol);

    // A cup open away from the goal: the search fills it and is compacted;
    // the path it ends with leads from the start, step by walkable step.
    std::vector<std::string> cup(200, std::string(200, '.'));
    for (int x = 20; x <= 180; ++x)
        cup[100][size_t(x)] = '#';
    for (int z = 100; z <= 190; ++z)
        cup[size_t(z)][20] = cup[size_t(z)][180] = '#';
    cAreaPathProbe* g = Finder(cup, 8);
    g->MaxFrameNodes(40);
    sol = g->CreateSolution(-1);
    ASSERT_EQ(g->FindSolution(g->At(100, 180), g->At(100, 20), sol), 1);
    run(g);
    EXPECT_GE(compactions, 1);
    EXPECT_EQ(sol->Completed(), 1);
    ASSERT_GE(sol->GetNodeCount(), 2);
    EXPECT_EQ(sol->GetNode(0), g->At(100, 180));
    ExpectWalkable(g, sol);
    g->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, OneExpansionNeverWritesPastThePool)
{
    // A hub with thirty jump links, expanded when the pool is nearly full.
    tAreaPathLevel level = AreaPathFromAscii({std::vector<std::string>(8, std::string(40, '.'))}, 8, 1.0f);
    for (int i = 0; i < 30; ++i)
        AreaPathAddLink(level, 1, 1, 0, 5 + i, 6, 0, 1);
    cAreaPathProbe* f = Finder(level);
    cPathSolInterface* sol = f->CreateSolution(-1);
    ASSERT_EQ(f->FindSolution(f->At(1, 1), f->At(39, 7), sol), 1);
    f->m_pQueue = Area(sol);
    f->StartNew();
    f->m_nPoolUsed = AREA_NODE_COMPACT - 5;   // as if 5995 nodes were in use
    f->MaxFrameNodes(0);
    EXPECT_EQ(f->MainLoop(), AREA_SOL_SEARCHING);   // one expansion: 38 candidates, room for 15
    EXPECT_EQ(f->m_nPoolUsed, AREA_NODE_POOL);
    f->MaxFrameNodes(1500);
    f->RunUntilDone(sol);
    EXPECT_LT(f->m_nPoolUsed, AREA_NODE_COMPACT);   // compacted at the next pop, and went on to the goal
    EXPECT_EQ(Area(sol)->GoalReached(), 1);
    ExpectWalkable(f, sol);
    f->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, RequestsThatEndAtOnceOrFallShort)
{
    cAreaPathProbe* one = Finder({"."}, 1);
    cAreaPathProbe* other = Finder({"...."}, 4);
    cAreaPathProbe* empty = snew<cAreaPathProbe>();
    m_finders.push_back(empty);
    cPathSolInterface* sol = one->CreateSolution(-1);
    // A grid of one cell: start and goal coincide, no path.
    ASSERT_EQ(one->FindSolution(tVect3(0, 0, 0), tVect3(0, 0, 0), sol), 1);
    one->RunUntilDone(sol);
    EXPECT_EQ(Area(sol)->m_nState, AREA_SOL_NONE);
    // No grid, or a solution another finder made: refused at once, completed.
    EXPECT_EQ(empty->FindSolution(tVect3(0, 0, 0), tVect3(1, 0, 0), sol), 0);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(other->FindSolution(other->At(0, 0), other->At(3, 0), sol), 0);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(other->m_pQueue, nullptr);
    one->DestroySolution(sol);

    // A goal more moves away than twice the grid's longer side is not reached.
    std::vector<std::string> rows = Serpentine();
    for (std::string& r : rows)
        r.resize(10);
    cAreaPathProbe* deep = Finder(rows, 2);
    ASSERT_EQ(deep->m_nZ, 20);
    sol = deep->CreateSolution(-1);
    ASSERT_EQ(deep->FindSolution(deep->At(0, 0), deep->At(0, 18), sol), 1);
    deep->RunUntilDone(sol);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(Area(sol)->GoalReached(), 0);
    deep->DestroySolution(sol);
}

TEST_F(cAreaSearchTest, SolutionAnswersAndOutlivingItsFinder)
{
    cAreaPathProbe* f = Finder({"....", "...."}, 4);
    cPathSolInterface* sol = f->CreateSolution(5);
    EXPECT_EQ(sol->m_ownBlocker, 5);
    EXPECT_EQ(sol->Completed(), 1);
    EXPECT_EQ(sol->Empty(), 1);
    EXPECT_EQ(sol->GetNodeCount(), 0);
    EXPECT_EQ(sol->GetLength(), 0.0f);
    EXPECT_EQ(sol->CheckBlockers(), 1);
    EXPECT_EQ(sol->ContinueSolution(), 0);
    EXPECT_EQ(Area(sol)->GoalReached(), 0);

    // A finished path (0, 0, 0), (3, 0, 4), (3, 0, 10): length 11.
    cAreaPathSol* s = Area(sol);
    s->m_nCount = 3;
    s->m_pPoints = static_cast<tVect3*>(cDebugSystem::SafeMalloc(3 * sizeof(tVect3)));
    s->m_pLinkTypes = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(3));
    s->m_pPoints[0] = tVect3(0, 0, 0);
    s->m_pPoints[1] = tVect3(3, 0, 4);
    s->m_pPoints[2] = tVect3(3, 0, 10);
    s->m_nState = AREA_SOL_SEARCHING;
    EXPECT_EQ(sol->GetLength(), 0.0f);
    EXPECT_EQ(sol->Completed(), 0);
    s->m_nState = AREA_SOL_DONE;
    EXPECT_FLOAT_EQ(sol->GetLength(), 11.0f);

    // Queued when its finder goes: the solution forgets it and only frees its path.
    ASSERT_EQ(f->FindSolution(f->At(0, 0), f->At(3, 1), sol), 1);
    for (size_t i = 0; i < m_finders.size(); ++i)
        if (m_finders[i] == f)
            m_finders.erase(m_finders.begin() + long(i));
    sdelete(f);
    EXPECT_EQ(s->m_pFinder, nullptr);
    sol->Reset();
    EXPECT_EQ(sol->Completed(), 1);
    sdelete(sol);
}

}   // namespace
