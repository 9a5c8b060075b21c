// Path requests on the waypoint grid through its path handle, against a
// small world: grounding, beacon pieces, the short first piece, the search
// ration, the requester's own blocker, every failure stage; straightening
// against walls and holes; blockers on the obstacle grid.
#include "path_grid_support.h"

namespace {

class cGridRequestTest : public cPathGridTest
{
protected:
    void SetUp() override
    {
        cPathGridTest::SetUp();
        m_level = WaypointRooms(4, 4, 1.0f);
        MatchRooms(m_world, m_level);
        ASSERT_EQ(LoadGrid(m_grid, WaypointWrite(m_level)), 1);
        m_grid.SetWorld(&m_world);
    }
    int Node(int r, int i, int j) const { return WaypointRoomNode(m_level, r, i, j); }
    tVect3 Above(int node, float h = 3.0f) const
    {
        const _tPathNod& n = m_grid.GetNodes()[node];
        return tVect3(n.pos[0], n.pos[1] + h, n.pos[2]);
    }
    static _tPathSeek Seek(const tVect3& from, const tVect3& to)
    {
        _tPathSeek seek = {};
        seek.start = from;
        seek.goal = to;
        seek.dim.height = -1.0f;
        return seek;
    }
    static void Free(_tPathSeek& seek)
    {
        for (int32_t** p : {&seek.beaconPath, &seek.nodePath})
            if (*p)
                cDebugSystem::SafeFree(*p);
        seek.beaconPath = seek.nodePath = nullptr;
    }

    tWaypointLevel m_level;
    cFakePathWorld m_world;
    cPathGrid m_grid;
};

TEST_F(cGridRequestTest, AHandleWalksPieceByPieceToTheGoal)
{
    cPathSolInterface* sol = m_grid.CreateSolution(-1);
    EXPECT_EQ(sol->GetNodeCount(), 0);
    EXPECT_EQ(sol->GetNode(0).x, 0.0f);
    EXPECT_EQ(m_grid.FindSolution(tVect3(0, 0, 0), tVect3(1, 1, 1), nullptr), 0);

    // Start beside the first doorway: a two-node first piece is extended to the next beacon.
    ASSERT_EQ(m_grid.FindSolution(Above(Node(0, 2, 2)), Above(Node(3, 2, 1)), sol), 1);
    cPathHandle* h = static_cast<cPathHandle*>(sol);
    EXPECT_EQ(h->m_seek.startNode, Node(0, 2, 2));
    EXPECT_EQ(h->m_seek.goalNode, Node(3, 2, 1));
    EXPECT_FLOAT_EQ(h->m_seek.start.y, 1.0f);   // grounded and raised by the default height
    EXPECT_EQ(h->m_seek.dim.radius, 0.42f);
    EXPECT_EQ(h->m_seek.beaconPathCount, 3);
    EXPECT_EQ(h->m_seek.segment, 1);
    // Straightened over open floor: the start and the second beacon's node.
    ASSERT_EQ(sol->GetNodeCount(), 2);
    EXPECT_EQ(sol->GetNode(0).x, Above(Node(0, 2, 2), 0.0f).x);
    EXPECT_EQ(h->m_seek.nodePath[1], m_grid.m_beacons[1].node);

    cPathGrid::m_called = 0;
    ASSERT_EQ(sol->ContinueSolution(), 1);   // beacon 1 to beacon 2
    EXPECT_EQ(h->m_seek.segment, 2);
    EXPECT_EQ(h->m_seek.nodePath[h->m_seek.nodePathCount - 1], m_grid.m_beacons[2].node);
    ASSERT_EQ(sol->ContinueSolution(), 1);   // the last piece reaches the goal node
    EXPECT_EQ(h->m_seek.beaconPathCount, 0);
    EXPECT_EQ(h->m_seek.beaconPath, nullptr);
    EXPECT_EQ(h->m_seek.nodePath[h->m_seek.nodePathCount - 1], Node(3, 2, 1));
    EXPECT_EQ(sol->ContinueSolution(), 0);   // nothing left: the last piece is freed
    EXPECT_EQ(h->m_seek.nodePath, nullptr);
    EXPECT_EQ(sol->GetNodeCount(), 0);

    // Empty() empties and answers 0.
    cPathGrid::m_called = 0;
    ASSERT_EQ(m_grid.FindSolution(Above(Node(0, 1, 1)), Above(Node(0, 3, 3)), sol), 1);
    EXPECT_EQ(h->m_seek.beaconPathCount, 0);   // same sector: no beacon level
    EXPECT_EQ(sol->GetNodeCount(), 2);
    EXPECT_EQ(sol->Empty(), 0);
    EXPECT_EQ(sol->GetNodeCount(), 0);
    EXPECT_EQ(sol->Completed(), 1);
    m_grid.DestroySolution(sol);
    EXPECT_EQ(sol, nullptr);
}

TEST_F(cGridRequestTest, TheJoinedFirstPieceHoldsTheJunctionTwice)
{
    _tPathSeek seek = Seek(Above(Node(0, 2, 2)), Above(Node(3, 2, 1)));
    ASSERT_EQ(m_grid.FindSolution(seek, -1, -1, PATHSEEK_NO_ADJUST), 1);
    ASSERT_EQ(seek.nodePathCount, 2 + 5);
    EXPECT_EQ(seek.nodePath[1], seek.nodePath[2]);
    EXPECT_EQ(seek.nodePath[1], m_grid.m_beacons[0].node);
    Free(seek);
    // Beacons only: no node path, segment 0.
    ASSERT_EQ(m_grid.FindSolution(seek, -1, -1, PATHSEEK_BEACONS_ONLY), 1);
    EXPECT_EQ(seek.nodePathCount, 0);
    EXPECT_EQ(seek.segment, 0);
    EXPECT_EQ(seek.beaconPathCount, 3);
    Free(seek);
}

// A start standing on the first beacon's node with the next beacon close
// by: the first piece ends at the second beacon (segment 1) and its short
// piece is extended to the third, not to its own end (which failed the
// request as written).
TEST_F(cGridRequestTest, AStartOnTheFirstBeaconExtendsPastTheSecond)
{
    tWaypointLevel level = WaypointRooms(4, 2, 1.0f);   // door nodes (1, 1) two steps apart
    cFakePathWorld world;
    MatchRooms(world, level);
    cPathGrid grid;
    ASSERT_EQ(LoadGrid(grid, WaypointWrite(level)), 1);
    grid.SetWorld(&world);
    auto above = [&](int node) { return grid.GetNodes()[node].Pos() + tVect3(0.0f, 3.0f, 0.0f); };
    const int start = grid.m_beacons[0].node, goal = WaypointRoomNode(level, 3, 0, 0);
    _tPathSeek seek = Seek(above(start), above(goal));
    ASSERT_EQ(grid.FindSolution(seek, -1, -1, PATHSEEK_NO_ADJUST), 1) << grid.GetLastError();
    EXPECT_EQ(seek.startNode, start);
    ASSERT_EQ(seek.beaconPathCount, 3);
    EXPECT_EQ(seek.segment, 2);
    // Start, the second beacon twice (the junction), then on to the third.
    ASSERT_EQ(seek.nodePathCount, 3 + 3);
    EXPECT_EQ(seek.nodePath[2], grid.m_beacons[1].node);
    EXPECT_EQ(seek.nodePath[3], grid.m_beacons[1].node);
    EXPECT_EQ(seek.nodePath[5], grid.m_beacons[2].node);
    // The last piece reaches the goal.
    cPathGrid::m_called = 0;
    ASSERT_EQ(grid.ContinueSolution(seek, -1, -1, 0), 1);
    EXPECT_EQ(seek.nodePath[seek.nodePathCount - 1], goal);
    EXPECT_EQ(seek.beaconPathCount, 0);
    Free(seek);
}

TEST_F(cGridRequestTest, TheSearchRationGivesBusyAnswers)
{
    _tPathSeek seek = Seek(Above(Node(0, 1, 1)), Above(Node(3, 2, 1)));
    m_grid.BlockNode(Node(2, 0, 0));
    cPathGrid::m_called = 3;
    ASSERT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 1);
    EXPECT_EQ(seek.nodePathCount, 1);
    EXPECT_EQ(seek.nodePath[0], Node(0, 1, 1));
    EXPECT_EQ(seek.beaconPathCount, 0);
    EXPECT_EQ(m_grid.GetBlockCount(Node(2, 0, 0)), 1);
    EXPECT_EQ(cPathGrid::m_called, 3);
    cPathGrid::m_called = 0;
    ASSERT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 1);
    EXPECT_EQ(seek.beaconPathCount, 3);
    EXPECT_EQ(cPathGrid::m_called, 1);
    // A busy continuation: the current beacon's node, nothing else changes.
    cPathGrid::m_called = 3;
    const int segment = seek.segment;
    ASSERT_EQ(m_grid.ContinueSolution(seek, -1, -1, 0), 1);
    EXPECT_EQ(seek.nodePathCount, 1);
    EXPECT_EQ(seek.nodePath[0], m_grid.m_beacons[seek.beaconPath[segment]].node);
    EXPECT_EQ(seek.segment, segment);
    EXPECT_EQ(seek.beaconPathCount, 3);
    Free(seek);
}

TEST_F(cGridRequestTest, TheRequestersOwnBlockerIsLiftedWhileItWorks)
{
    m_grid.m_cellSize = 1.0f;
    m_grid.m_cellOffset = 0.5f;
    tAABB box;
    box.min = tVect3(2.2f, -1.0f, 2.2f);
    box.max = tVect3(2.8f, 2.0f, 2.8f);
    const int own = m_grid.AddBlocker(box);
    m_grid.UpdateBlocker(own, box);
    const int start = Node(0, 2, 2);
    ASSERT_EQ(m_grid.GetBlocker(own)->m_nodeCount, 1);
    ASSERT_EQ(m_grid.GetBlockCount(start), 1);

    // Without its blocker the request starts from another node.
    _tPathSeek seek = Seek(Above(start), Above(Node(0, 0, 3)));
    ASSERT_EQ(m_grid.FindSolution(seek, -1, -1, PATHSEEK_NO_ADJUST), 1);
    EXPECT_NE(seek.startNode, start);
    // With it: the start comes from the blocker's nodes, with no ground ray for the start.
    cPathGrid::m_called = 0;
    const int rays = m_world.rays;
    ASSERT_EQ(m_grid.FindSolution(seek, own, -1, PATHSEEK_NO_ADJUST), 1);
    EXPECT_EQ(m_world.rays - rays, 1);   // the goal's
    EXPECT_EQ(seek.startNode, start);
    EXPECT_EQ(seek.nodePath[0], start);
    EXPECT_EQ(m_grid.GetBlockCount(start), 1);
    EXPECT_TRUE(m_grid.GetNodes()[start].flags & PATHNOD_BLOCKED);
    Free(seek);
}

TEST_F(cGridRequestTest, EveryFailureStageIsRecorded)
{
    struct tCase
    {
        const char* name;
        tVect3 from, to;
        int stage;
    };
    const tCase cases[] = {
        {"no ground under the start", tVect3(-5, 3, 1), Above(Node(1, 1, 1)), 2},
        {"no ground under the goal", Above(Node(0, 1, 1)), tVect3(1, 3, 40), 3},
        {"the goal cannot be reached through its links", Above(Node(0, 1, 1)), Above(Node(0, 3, 3)), 5},
    };
    m_grid.BlockNode(Node(0, 2, 3));
    m_grid.BlockNode(Node(0, 3, 2));
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPathGrid::m_called = 0;
        _tPathSeek seek = Seek(c.from, c.to);
        EXPECT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 0);
        EXPECT_EQ(m_grid.GetLastError(), c.stage);
        EXPECT_EQ(seek.nodePathCount + seek.beaconPathCount, 0);
        Free(seek);
    }
    // Stage 4: sectors on different islands.
    const std::vector<uint8_t> islands = {0, 0, 1, 1};
    cMemFile extra;
    extra.Open(islands.data(), 4);
    ASSERT_EQ(m_grid.LoadExtra(&extra), 1);
    _tPathSeek seek = Seek(Above(Node(0, 1, 1)), Above(Node(3, 1, 1)));
    EXPECT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 0);
    EXPECT_EQ(m_grid.GetLastError(), 4);
    // Stage 1: no world.
    m_grid.SetWorld(nullptr);
    EXPECT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 0);
    EXPECT_EQ(m_grid.GetLastError(), 1);
    // A success leaves the stage as it was.
    m_grid.SetWorld(&m_world);
    cPathGrid::m_called = 0;
    seek = Seek(Above(Node(0, 1, 1)), Above(Node(1, 1, 1)));
    EXPECT_EQ(m_grid.FindSolution(seek, -1, -1, 0), 1);
    EXPECT_EQ(m_grid.GetLastError(), 1);
    Free(seek);
    // Positions with no ground: no random node; GetValidPos gives the origin.
    EXPECT_EQ(m_grid.GetValidPos(tVect3(-9, 3, -9), -1).y, 0.0f);
    tVect3 at = Above(Node(1, 1, 1)), out;
    EXPECT_EQ(m_grid.SeekNode(at, 1), Node(1, 1, 1));
    tVect3 nowhere(-9, 3, -9);
    EXPECT_EQ(m_grid.SeekNode(nowhere, 1), -1);
    ASSERT_EQ(m_grid.SupplyNode(at, out, -1, 7.0f), 1);
    EXPECT_FLOAT_EQ(at.y, 1.0f);   // the caller's position is grounded
}

// A partial second part (record budget) clears both paths: stage 6
// without flag 2, an empty success with it.
TEST_F(cGridRequestTest, APartialExtensionClearsThePaths)
{
    tWaypointLevel level = WaypointRooms(3, 130, 1.0f);
    const int target = level.beacons[1].node;
    // Nothing links to the second beacon's node any more (a link to oneself is skipped).
    for (size_t n = 0; n < level.nodes.size(); ++n)
        for (int k = 0; k < level.nodes[n].linkCount; ++k)
            if (level.links[size_t(level.nodes[n].firstLink + k)] == target)
                level.links[size_t(level.nodes[n].firstLink + k)] = int32_t(n);
    cPathGrid grid;
    ASSERT_EQ(LoadGrid(grid, WaypointWrite(level)), 1);
    cFakePathWorld world;
    MatchRooms(world, level);
    grid.SetWorld(&world);
    const _tPathNod& s = grid.GetNodes()[WaypointRoomNode(level, 0, 128, 65)];
    const _tPathNod& g = grid.GetNodes()[WaypointRoomNode(level, 2, 5, 5)];
    for (unsigned char flags : {0, int(PATHSEEK_NO_ADJUST)})
    {
        cPathGrid::m_called = 0;
        _tPathSeek seek = Seek(tVect3(s.pos[0], 3, s.pos[2]), tVect3(g.pos[0], 3, g.pos[2]));
        EXPECT_EQ(grid.FindSolution(seek, -1, -1, flags), flags ? 1 : 0);
        EXPECT_EQ(seek.nodePath, nullptr);
        EXPECT_EQ(seek.beaconPath, nullptr);
        if (!flags)
        {
            EXPECT_EQ(grid.GetLastError(), 6);
        }
    }
}

class cGridAdjustTest : public cGridRequestTest
{
protected:
    // Straightens the path of (i, j) nodes of room 0 of a 5 x 5 room.
    std::vector<int> Adjust(const std::vector<std::pair<int, int>>& cells, unsigned char mode)
    {
        std::vector<int32_t> in;
        for (auto c : cells)
            in.push_back(WaypointRoomNode(m_five, 0, c.first, c.second));
        std::vector<int32_t> out(in.size());
        int n = -1;
        _tAiDim dim = {0.42f, 1.0f, 0.55f};
        EXPECT_EQ(m_wide.AdjustPath(in.data(), out.data(), int(in.size()), n, dim, mode), 1);
        std::vector<int> result;
        for (int k = 0; k < n; ++k)
            for (size_t c = 0; c < in.size(); ++c)
                if (out[size_t(k)] == in[c])
                {
                    result.push_back(int(c));
                    break;
                }
        return result;
    }
    void SetUp() override
    {
        cGridRequestTest::SetUp();
        m_five = WaypointRooms(1, 5, 1.0f);
        MatchRooms(m_open, m_five);
        ASSERT_EQ(LoadGrid(m_wide, WaypointWrite(m_five)), 1);
        m_wide.SetWorld(&m_open);
    }
    static tAABB Box(float x0, float z0, float x1, float z1)
    {
        tAABB b;
        b.min = tVect3(x0, -1.0f, z0);
        b.max = tVect3(x1, 2.0f, z1);
        return b;
    }
    tWaypointLevel m_five;
    cFakePathWorld m_open;
    cPathGrid m_wide;
};

TEST_F(cGridAdjustTest, StraighteningKeepsWhatWallsCorridorsAndHolesNeed)
{
    const std::vector<std::pair<int, int>> row = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}};
    const std::vector<std::pair<int, int>> bend = {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(Adjust({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 4), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(Adjust(row, 1), std::vector<int>({0, 4}));
    EXPECT_EQ(Adjust(row, 4), std::vector<int>({0, 4}));
    EXPECT_EQ(Adjust(row, 2), std::vector<int>({0}));
    EXPECT_EQ(Adjust(bend, 0x20), std::vector<int>({0, 4}));

    // A wall across the bend's corner keeps the node before it.
    m_open.walls = {Box(0.8f, 0.6f, 1.2f, 1.2f)};
    EXPECT_EQ(Adjust(bend, 1), std::vector<int>({0, 1, 4}));
    // The diagonal pass keeps the corner it simplified to; the hop to it is never tested.
    EXPECT_EQ(Adjust(bend, 0x20), std::vector<int>({0, 2, 4}));

    // A corridor narrower than twice the radius: mode 4 keeps every node, mode 1 none.
    m_open.walls = {Box(0.0f, 2.8f, 5.0f, 3.0f), Box(0.0f, 2.0f, 5.0f, 2.2f)};
    EXPECT_EQ(Adjust(row, 4), std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(Adjust(row, 1), std::vector<int>({0, 4}));

    // A hole under the midpoint of nodes 0 and 2 keeps node 1.
    m_open.walls.clear();
    m_open.holes = {{1.3f, 0.0f, 1.7f, 5.0f}};
    EXPECT_EQ(Adjust(row, 4), std::vector<int>({0, 1, 4}));

    int n = 0;
    _tAiDim dim = {0.42f, 1.0f, 0.55f};
    EXPECT_EQ(m_wide.AdjustPath(nullptr, static_cast<int32_t*>(nullptr), 5, n, dim, 4), 0);
}

TEST_F(cGridRequestTest, BlockersCountTheirNodesOnTheObstacleGrid)
{
    m_grid.m_cellSize = 1.0f;
    m_grid.m_cellOffset = 0.5f;
    tAABB empty;
    empty.min = empty.max = tVect3(0, 0, 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(m_grid.AddBlocker(empty), k);
    m_grid.RemoveBlocker(3);
    m_grid.RemoveBlocker(1);
    m_grid.RemoveBlocker(1);
    m_grid.RemoveBlocker(99);
    EXPECT_EQ(m_grid.AddBlocker(empty), 1);
    EXPECT_EQ(m_grid.AddBlocker(empty), 3);
    EXPECT_EQ(m_grid.AddBlocker(empty), 5);

    // The box snaps outward to the lines k + 0.5; nodes on a snapped edge are not covered.
    tAABB box;
    box.min = tVect3(1.2f, -1.0f, 1.2f);
    box.max = tVect3(2.8f, 2.0f, 2.8f);   // snapped: 0.5 .. 3.5, nodes at 1.5 and 2.5 inside
    m_grid.UpdateBlocker(0, box);
    EXPECT_EQ(m_grid.GetBlocker(0)->m_nodeCount, 4);
    m_grid.UpdateBlocker(2, box);
    const int shared = Node(0, 1, 1);
    EXPECT_EQ(m_grid.GetBlockCount(shared), 2);
    EXPECT_EQ(m_grid.GetBlockCount(Node(0, 0, 1)), 0);
    EXPECT_EQ(m_grid.GetBlockCount(Node(0, 3, 1)), 0);
    // Moving inside the same cell lines keeps the nodes; the same box again does nothing.
    tAABB moved = box;
    moved.max.x = 2.9f;
    m_grid.UpdateBlocker(0, moved);
    EXPECT_EQ(m_grid.GetBlocker(0)->m_rawBox.max.x, 2.9f);
    EXPECT_EQ(m_grid.GetBlockCount(shared), 2);
    // A node above the box's height range is free.
    tAABB low = box;
    low.max.y = -0.6f;
    m_grid.UpdateBlocker(4, low);
    EXPECT_EQ(m_grid.GetBlocker(4)->m_nodeCount, 0);

    // Releasing one of two blockers leaves the node blocked; releasing both frees it.
    m_grid.ReleaseEntity(m_grid.GetBlocker(0));
    m_grid.RemoveBlocker(0);
    EXPECT_TRUE(m_grid.GetNodes()[shared].flags & PATHNOD_BLOCKED);
    m_grid.ReleaseEntity(m_grid.GetBlocker(2));
    EXPECT_FALSE(m_grid.GetNodes()[shared].flags & PATHNOD_BLOCKED);
    m_grid.UnBlockNode(shared);
    EXPECT_EQ(m_grid.GetBlockCount(shared), 0);

    // UnBlockAll, then a release: every count stays 0.
    m_grid.UpdateBlocker(2, moved);
    m_grid.UnBlockAll();
    m_grid.ReleaseEntity(m_grid.GetBlocker(2));
    for (int i = 0; i < m_grid.GetNodeCount(); ++i)
        ASSERT_EQ(m_grid.GetBlockCount(i), 0);
}

}   // namespace
