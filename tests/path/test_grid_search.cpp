// The waypoint grid's search lists and its three searches on generated
// levels: heaps and back-indices, the record store, beacon paths, node
// paths (modes, append, slices, the record budget) and the walk away from a node.
#include <limits>
#include <set>

#include "path_grid_support.h"

namespace {

class cGridProbe : public cPathGrid
{
public:
    using cPathGrid::m_bufList;
    using cPathGrid::m_nodeCloseList;
    using cPathGrid::m_nodeQueue;
    // No node carries a search bit and every list is empty.
    bool Clean() const
    {
        for (int i = 0; i < m_nodeCount; ++i)
            if (m_nodes[i].flags & (PATHNOD_OPEN | PATHNOD_CLOSED))
                return false;
        return m_nodeQueue->IsEmpty() && m_nodeCloseList->GetCount() == 0 && m_bufList->GetCount() == 0;
    }
};

class cGridSearchTest : public cPathGridTest
{
protected:
    void Load(cGridProbe& grid, const tWaypointLevel& level) { ASSERT_EQ(LoadGrid(grid, WaypointWrite(level)), 1); }
    // Every step of a node path follows a stored link.
    static bool Linked(const cPathGrid& g, const int32_t* path, int count)
    {
        for (int i = 0; i + 1 < count; ++i)
        {
            const _tPathNod& n = g.GetNodes()[path[i]];
            bool found = false;
            for (int k = 0; k < n.linkCount; ++k)
                found = found || g.m_links[n.firstLink + k] == path[i + 1];
            if (!found)
                return false;
        }
        return true;
    }
};

TEST_F(cGridSearchTest, HeapOrderTiesDeletionAndBackIndices)
{
    _tPathNod nodes[4] = {};
    cPathQueue queue(nodes, 2);
    _tAsNod r[4] = {{3, 0, 0, 0, nullptr}, {1, 0, 1, 1, nullptr}, {2, 0, 2, 2, nullptr}, {1, 0, 3, 3, nullptr}};
    for (_tAsNod& x : r)
        queue.EnQ(&x);
    for (int p = 1; p <= 4; ++p)
        EXPECT_EQ(nodes[queue.GetAt(p)->index].openIndex, p);
    // The equal key enqueued later stays below its equal parent.
    EXPECT_EQ(queue.GetAt(1), &r[1]);
    _tAsNod* out;
    const double order[] = {1, 1, 2, 3};
    const int first[] = {1, 3};
    for (int k = 0; k < 4; ++k)
    {
        ASSERT_EQ(queue.DeQ(out), 1);
        EXPECT_EQ(out->f, order[k]);
        if (k < 2)
        {
            EXPECT_EQ(out->index, first[k]);
        }
    }
    EXPECT_EQ(queue.DeQ(out), 0);

    // Deleting a position whose parent's key is above the last element's
    // lifts that element: heap {1, 5, 2, 6, 7, 3}, position 4 (key 6, parent
    // 5) deleted, the last (3, in the other subtree) rises to position 2.
    _tPathNod more[6] = {};
    cPathQueue q2(more, 2);
    _tAsNod s[6] = {{1, 0, 0, 0, nullptr}, {5, 0, 1, 0, nullptr}, {2, 0, 2, 0, nullptr},
                    {6, 0, 3, 0, nullptr}, {7, 0, 4, 0, nullptr}, {3, 0, 5, 0, nullptr}};
    for (_tAsNod& x : s)
        q2.EnQ(&x);
    ASSERT_EQ(q2.GetAt(4), &s[3]);
    q2.Delete(4);
    ASSERT_EQ(q2.GetCount(), 5);
    EXPECT_EQ(q2.GetAt(2), &s[5]);
    EXPECT_EQ(more[5].openIndex, 2);
    EXPECT_EQ(q2.GetAt(4), &s[1]);
    EXPECT_EQ(more[1].openIndex, 4);
    for (const _tAsNod* expect : {&s[0], &s[2], &s[5], &s[1], &s[4]})
    {
        ASSERT_EQ(q2.DeQ(out), 1);
        EXPECT_EQ(out, expect);
    }

    // Non-finite keys (a broken file's positions) leave the heap out of
    // order; deleting the last position still drops exactly that record and
    // keeps every other one with its back-index.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    _tPathNod odd[4] = {};
    cPathQueue q3(odd, 2);
    _tAsNod t[4] = {{1, 0, 0, 0, nullptr}, {nan, 0, 1, 0, nullptr}, {2, 0, 2, 0, nullptr}, {nan, 0, 3, 0, nullptr}};
    for (_tAsNod& x : t)
        q3.EnQ(&x);
    const _tAsNod* dropped = q3.GetAt(4);
    q3.Delete(4);
    ASSERT_EQ(q3.GetCount(), 3);
    std::set<const _tAsNod*> kept;
    for (int p = 1; p <= 3; ++p)
    {
        kept.insert(q3.GetAt(p));
        EXPECT_EQ(odd[q3.GetAt(p)->index].openIndex, p);
    }
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.count(dropped), 0u);

    // Closed lists move the last entry into the hole and fix its back-index.
    cCloseList closed(nodes, 1);
    for (int k = 0; k < 3; ++k)
        nodes[r[k].index].closeIndex = closed.Add(&r[k]);
    closed.Delete(0);
    closed.Delete(7);
    EXPECT_EQ(closed.GetCount(), 2);
    EXPECT_EQ(closed[0], &r[2]);
    EXPECT_EQ(nodes[2].closeIndex, 0);
}

TEST_F(cGridSearchTest, TheRecordStoreNeverMovesARecord)
{
    cBufList store(5000);
    std::vector<_tAsNod*> at;
    for (int i = 0; i < 7200; ++i)
        at.push_back(store.Insert({double(i), 0.0, i, -1, i ? at.back() : nullptr}));
    for (int i = 0; i < 7200; ++i)
    {
        ASSERT_EQ(at[size_t(i)]->index, i);
        ASSERT_EQ(at[size_t(i)]->slot, i);
        ASSERT_EQ(at[size_t(i)]->parent, i ? at[size_t(i - 1)] : nullptr);
    }
    // A stored slot is overwritten in place.
    EXPECT_EQ(store.Insert({9.0, 0.0, 77, 5001, nullptr}), at[5001]);
    EXPECT_EQ(at[5001]->index, 77);
    EXPECT_EQ(store.GetCount(), 7200);
}

TEST_F(cGridSearchTest, BeaconPathsIslandsAndRememberedFailures)
{
    tWaypointLevel level = WaypointRooms(4, 4, 1.0f);
    // 51 further sectors with one unlinked node each and no beacons.
    for (int k = 0; k < 51; ++k)
    {
        tWaypointNode n;
        n.x = 100.0f + float(k);
        n.y = n.z = 0.0f;
        n.sector = 4 + k;
        n.firstLink = 0;
        level.nodes.push_back(n);
        level.sectorFirst.push_back(0);
        level.sectorSize.push_back(0);
    }
    cGridProbe grid;
    Load(grid, level);
    int32_t* path = nullptr;
    int count = 0;
    const int a = WaypointRoomNode(level, 0, 1, 1), b = WaypointRoomNode(level, 3, 2, 2);
    ASSERT_EQ(grid.GetPrimaryPath(a, b, path, count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(path[1], 1);
    EXPECT_EQ(path[2], 2);
    cDebugSystem::SafeFree(path);
    EXPECT_TRUE(grid.Clean());
    EXPECT_EQ(grid.GetPrimaryPath(a, a, path, count), 0);

    // Without an island table failed sector pairs are remembered, the newest 50.
    const int extra = 64;   // first further node
    auto tryPair = [&](int k) {
        int32_t* p = nullptr;
        int n = 0;
        const int r = grid.GetPrimaryPath(a, extra + k, p, n);
        if (r)
            cDebugSystem::SafeFree(p);
        return r;
    };
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(tryPair(k), 0);
    grid.m_beaconSectors[1] = 4;   // the first beacon now opens onto sector 4
    EXPECT_EQ(tryPair(0), 0);      // remembered: not searched
    grid.m_beaconSectors[1] = 1;
    EXPECT_EQ(tryPair(50), 0);     // the 51st pair drops the first
    grid.m_beaconSectors[1] = 4;
    EXPECT_EQ(tryPair(0), 1);
    grid.m_beaconSectors[1] = 5;
    EXPECT_EQ(tryPair(1), 0);      // still remembered
    grid.m_beaconSectors[1] = 1;

    // Different islands: no search.
    cGridProbe islands;
    tWaypointLevel two = WaypointRooms(3, 3, 1.0f);
    two.islands = {1, 1, 2};
    ASSERT_EQ(LoadGrid(islands, WaypointWrite(two), &two.islands), 1);
    EXPECT_EQ(islands.GetPrimaryPath(0, WaypointRoomNode(two, 2, 0, 0), path, count), 0);
    ASSERT_EQ(islands.GetPrimaryPath(0, WaypointRoomNode(two, 1, 0, 0), path, count), 1);
    cDebugSystem::SafeFree(path);
}

TEST_F(cGridSearchTest, StoreGrowthWhileSeedingKeepsTheBeaconPath)
{
    tWaypointLevel level = WaypointRooms(2, 72, 1.0f);
    const int door = level.beacons[0].node;
    // A beacon on every node of room 0 that opens only onto room 0.
    for (int i = 0; i < 72 * 72; ++i)
    {
        level.beacons.push_back({i, 1, 0});
        level.sectorBeacons.push_back(int32_t(level.beacons.size()) - 1);
    }
    level.sectorSize[0] = int32_t(level.sectorBeacons.size()) - 1;   // room 0: every beacon but room 1's list
    level.sectorBeacons.insert(level.sectorBeacons.begin() + 1, level.sectorBeacons.back());
    level.sectorBeacons.pop_back();
    level.sectorFirst = {0, int32_t(level.sectorBeacons.size()) - 1};
    level.sectorBeacons.back() = 0;
    level.sectorSize = {int32_t(level.sectorBeacons.size()) - 1, 1};
    cGridProbe grid;
    Load(grid, level);
    int32_t* path = nullptr;
    int count = 0;
    ASSERT_EQ(grid.GetPrimaryPath(door, WaypointRoomNode(level, 1, 5, 5), path, count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(path[0], 0);
    cDebugSystem::SafeFree(path);
    EXPECT_TRUE(grid.Clean());
}

TEST_F(cGridSearchTest, NodePathsModesAppendAndBlockedGoals)
{
    const tWaypointLevel level = WaypointRooms(3, 5, 1.0f);
    cGridProbe grid;
    Load(grid, level);
    int32_t* path = nullptr;
    int count = 0, reached = 0;
    const int from = WaypointRoomNode(level, 0, 0, 0), to = WaypointRoomNode(level, 2, 4, 4);
    const int near = WaypointRoomNode(level, 1, 4, 4);
    const struct
    {
        char mode;
        int to, count;
    } cases[] = {
        {0, to, 19},     // the shortest walk over the links: 18 steps through both doorways
        {7, to, 19},     // other modes search like mode 0
        {1, near, 14},   // mode 1 stays within the sectors of both ends
        {1, to, 0},      // ... so room 0 to room 2 fails
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        const int ok = grid.GetFullPath(from, c.to, path, count, reached, c.mode, 0, 0);
        EXPECT_TRUE(grid.Clean());
        if (!c.count)
        {
            EXPECT_EQ(ok, 0);
            continue;
        }
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(path[0], from);
        EXPECT_EQ(path[count - 1], c.to);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(Linked(grid, path, count));
        cDebugSystem::SafeFree(path);
        path = nullptr;
    }

    // Append 3 + 5: the first three entries stay, the count is the new part's.
    path = static_cast<int32_t*>(cDebugSystem::SafeMalloc(12));
    path[0] = 11;
    path[1] = 12;
    path[2] = 13;
    ASSERT_EQ(grid.GetFullPath(from, WaypointRoomNode(level, 0, 4, 0), path, count, reached, 0, 3, 0), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(path[0], 11);
    EXPECT_EQ(path[2], 13);
    EXPECT_EQ(path[3], from);
    EXPECT_EQ(path[7], WaypointRoomNode(level, 0, 4, 0));
    cDebugSystem::SafeFree(path);
    path = nullptr;

    EXPECT_EQ(grid.GetFullPath(from, from, path, count, reached, 0, 0, 0), 0);
    // A goal whose every link leads to a blocked node cannot be reached, free as it is.
    const int corner = WaypointRoomNode(level, 0, 4, 4);
    grid.BlockNode(WaypointRoomNode(level, 0, 3, 4));
    EXPECT_EQ(grid.GetFullPath(from, corner, path, count, reached, 0, 0, 0), 1);
    cDebugSystem::SafeFree(path);
    path = nullptr;
    grid.BlockNode(WaypointRoomNode(level, 0, 4, 3));
    EXPECT_EQ(grid.GetFullPath(from, corner, path, count, reached, 0, 0, 0), 0);
    EXPECT_TRUE(grid.Clean());
}

TEST_F(cGridSearchTest, SlicedSearchesExpandOneNodePerCall)
{
    const tWaypointLevel level = WaypointRooms(1, 5, 1.0f);
    cGridProbe grid;
    Load(grid, level);
    int32_t* path = nullptr;
    int count = 0, reached = 0, calls = 0, result = 0;
    grid.ResetLists();
    while (!(result = grid.GetFullPath(0, 4, path, count, reached, 0, 0, 1)) && calls < 100)
    {
        ++calls;
        EXPECT_FALSE(grid.m_nodeCloseList->GetCount() == 0);
    }
    EXPECT_EQ(calls, 3);   // (0,0), (1,0), (2,0) expanded; expanding (3,0) generates the goal
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(grid.Clean());
    cDebugSystem::SafeFree(path);
}

TEST_F(cGridSearchTest, TheRecordBudgetGivesAPartialPath)
{
    tWaypointLevel level = WaypointRooms(1, 130, 1.0f);
    // A goal nothing links to, with one free link of its own.
    tWaypointNode goal;
    goal.x = goal.z = 300.0f;
    goal.y = 0.0f;
    goal.linkCount = 1;
    goal.firstLink = int(level.links.size());
    level.links.push_back(0);
    level.nodes.push_back(goal);
    cGridProbe grid;
    Load(grid, level);
    int32_t* path = nullptr;
    int count = 0, reached = 1;
    ASSERT_EQ(grid.GetFullPath(0, int(level.nodes.size()) - 1, path, count, reached, 0, 0, 0), 1);
    EXPECT_EQ(reached, 0);
    // Every node beyond the seed has a larger estimate than the seed: the best record is the seed.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(path[0], 0);
    EXPECT_TRUE(grid.Clean());
    cDebugSystem::SafeFree(path);
}

TEST_F(cGridSearchTest, WalkingAwayFindsTheFirstBeaconFarEnough)
{
    const tWaypointLevel level = WaypointRooms(4, 4, 1.0f);
    cGridProbe grid;
    Load(grid, level);
    int beacon = -1;
    ASSERT_EQ(grid.GetBotNod(0, -5.0f, beacon), 1);
    EXPECT_EQ(beacon, 1);   // beacon 0 lies 3.6 away, beacon 1 7.3
    ASSERT_EQ(grid.GetBotNod(0, -1.0f, beacon), 1);
    EXPECT_EQ(beacon, 0);
    // Beacons sharing a sector reopen each other at equal keys: a walk that
    // finds nothing far enough ends at the record budget with an answer.
    EXPECT_EQ(grid.GetBotNod(0, -100.0f, beacon), 1);
    EXPECT_TRUE(grid.Clean());
    cGridProbe plain;
    Load(plain, WaypointRooms(1, 4, 1.0f));
    EXPECT_EQ(plain.GetBotNod(0, -1.0f, beacon), 0);
    EXPECT_EQ(grid.GetPHeuristic(0, 5, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(grid.GetPHeuristic(0, 5, 0, 3), 2.0f);
    EXPECT_FLOAT_EQ(grid.GetHeuristic2D(0, 5), std::sqrt(2.0f));
}

}   // namespace
