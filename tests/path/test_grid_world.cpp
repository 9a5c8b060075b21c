// The waypoint grid inside a map: the world builds it from chunks 14 and 18
// through the registered maker, hands it itself, and writes both back.
#include <string>

#include "path_grid_support.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace {

class cGridWorldTest : public cPathGridTest
{
protected:
    // The preset's waypoint grid over world (built by the caller), asking
    // the map's own ray casts through bsp, as they stand.
    void GridOver(cBspTree& world, const char* preset, cPathGrid& grid, cBspPathWorld& bsp)
    {
        tWaypointLevel level;
        ASSERT_EQ(WorldGenWaypoints(world, preset, nullptr, level), 1);
        grid.SetBSP(&world);
        ASSERT_EQ(LoadGrid(grid, WaypointWrite(level), &level.islands), 1);
        grid.SetWorld(&bsp);
    }
};

TEST_F(cGridWorldTest, AMapCarriesTheGridAndItsIslandsThroughSaveAndLoad)
{
    tWaypointLevel level = WaypointRooms(2, 3, 1.0f);
    level.islands = {4, 5};
    const std::string path = MakeTestDir() + "/grid.bsp";
    {
        cBspTree world;
        tWorldGenOptions options;
        ASSERT_EQ(WorldGenBuild(world, "tworooms", nullptr, options), 1);
        cPathGrid* grid = snew<cPathGrid>();
        ASSERT_EQ(LoadGrid(*grid, WaypointWrite(level), &level.islands), 1);
        if (world.m_pPathFinder)
            sdelete(world.m_pPathFinder);
        world.m_pPathFinder = grid;
        const int wasCompiler = cBspTree::inCompiler;
        cBspTree::inCompiler = 1;
        world.Save(path.c_str(), BSP_SAVE_WORLD);
        cBspTree::inCompiler = wasCompiler;
    }
    cBspTree world;
    ASSERT_EQ(world.Load(path.c_str(), BSP_LOAD_GEOMETRY | BSP_LOAD_VIS | BSP_LOAD_PATH, 0), 1);
    cPathGrid* grid = dynamic_cast<cPathGrid*>(world.m_pPathFinder);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetType(), 0);
    EXPECT_EQ(grid->m_nodeCount, 18);
    ASSERT_NE(grid->m_islands, nullptr);
    EXPECT_EQ(grid->m_islands[1], 5);
    // The grid asks this world: its leaves and their visibility.
    ASSERT_NE(grid->GetWorld(), nullptr);
    EXPECT_EQ(grid->GetWorld()->LeafCount(), world.m_nLeafs);
    world.CreatePvs();
    EXPECT_NE(grid->GetWorld()->LeafRow(0), nullptr);
    // The grid casts the world's own rays: the floor answers with its point
    // and leaf, a start in solid space with -1, and segments are tested
    // against the walls.
    cPathWorld* w = grid->GetWorld();
    tVect3 hit;
    int leaf = 7;
    ASSERT_EQ(w->RayHit(tVect3(160, 100, 160), tVect3(160, 20, 160), 0x107abd, hit, leaf), 1);
    EXPECT_NEAR(hit.y, 64.0f, 1e-3f);
    EXPECT_EQ(leaf, world.GetLeaf(tVect3(160, 80, 160)));
    EXPECT_EQ(w->RayHit(tVect3(160, 100, 160), tVect3(170, 110, 170), 0x107abd, hit, leaf), 0);
    EXPECT_EQ(leaf, -1);
    EXPECT_EQ(w->RayHit(tVect3(0, 0, -500), tVect3(160, 100, 160), 0x107abd, hit, leaf), -1);
    EXPECT_EQ(leaf, -1);
    EXPECT_EQ(w->RayHit(tVect3(160, 100, 160), tVect3(160, 100, 160), 0x107abd, hit, leaf), 0) << "no length";
    EXPECT_NE(w->Point2Point(tVect3(150, 100, 100), tVect3(200, 150, 200), 0x107abd), 0);
    EXPECT_EQ(w->Point2Point(tVect3(96, 96, 160), tVect3(96, 96, 400), 0x107abd), 0) << "the wall between the rooms";
    // A request from solid space fails at the start's ground ray.
    _tPathSeek seek = {};
    seek.dim.height = -1.0f;
    seek.start = tVect3(1, 1, 1);
    seek.goal = tVect3(2, 1, 2);
    EXPECT_EQ(grid->FindSolution(seek, -1, -1, 0), 0);
    EXPECT_EQ(grid->GetLastError(), 2);

    // Without path loading the world keeps no finder.
    cBspTree bare;
    ASSERT_EQ(bare.Load(path.c_str(), BSP_LOAD_GEOMETRY, 0), 1);
    EXPECT_EQ(bare.m_pPathFinder, nullptr);
}

}   // namespace

namespace {

// The generator's own level: the grid it writes loads against the world it
// was made for, finds its way between the rooms and goes through a map whole.
TEST_F(cGridWorldTest, TheGeneratorsLevelCarriesWaypointsThroughItsMap)
{
    const std::string path = MakeTestDir() + "/waypoints.bsp";
    tWaypointLevel level;
    std::vector<uint8_t> payload;
    {
        cBspTree world;
        tWorldGenOptions options;
        ASSERT_EQ(WorldGenBuild(world, "tworooms", nullptr, options), 1);
        ASSERT_EQ(WorldGenWaypoints(world, "tworooms", nullptr, level), 1);
        payload = WaypointWrite(level);
        cPathGrid grid;
        grid.SetBSP(&world);
        ASSERT_EQ(LoadGrid(grid, payload, &level.islands), 1);
        ASSERT_GT(grid.m_nodeCount, 8);
        ASSERT_GT(grid.m_beaconCount, 0);
        EXPECT_EQ(grid.m_leafCount, world.m_nLeafs);
        // Every node lies in the leaf the table files it under.
        for (int f = 0; f < grid.m_leafCount; ++f)
            for (int k = 0; k < grid.m_leafNodeCount[f]; ++k)
            {
                const _tPathNod& n = grid.GetNodes()[grid.m_leafFirstNode[f] + k];
                EXPECT_EQ(world.GetLeaf(tVect3(n.pos[0], n.pos[1] + 0.25f * WorldGenCellSize(), n.pos[2])), f);
            }
        // From a node of the first room to one of the second: beacons, then nodes.
        int a = -1, b = -1;
        for (int i = 1; i < grid.m_nodeCount; ++i)
        {
            if (grid.GetNodes()[i].sector == 0 && a < 0)
                a = i;
            if (grid.GetNodes()[i].sector == 1)
                b = i;
        }
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        int32_t* beacons = nullptr;
        int count = 0, reached = 0;
        ASSERT_EQ(grid.GetPrimaryPath(a, b, beacons, count), 1);
        int32_t* nodes = nullptr;
        ASSERT_EQ(grid.GetFullPath(a, b, nodes, count, reached, 0, 0, 0), 1);
        EXPECT_EQ(reached, 1);
        cDebugSystem::SafeFree(beacons);
        cDebugSystem::SafeFree(nodes);

        ASSERT_EQ(WorldGenAttachWaypoints(world, "tworooms", nullptr), 1);
        const int wasCompiler = cBspTree::inCompiler;
        cBspTree::inCompiler = 1;
        world.Save(path.c_str(), BSP_SAVE_WORLD);
        cBspTree::inCompiler = wasCompiler;
    }
    cBspTree world;
    ASSERT_EQ(world.Load(path.c_str(), BSP_LOAD_GEOMETRY | BSP_LOAD_PATH, 0), 1);
    cPathGrid* grid = dynamic_cast<cPathGrid*>(world.m_pPathFinder);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->m_islands, nullptr);
    FILE* f = tmpfile();
    grid->Save(f);
    std::vector<uint8_t> saved(size_t(ftell(f)));
    rewind(f);
    ASSERT_EQ(fread(saved.data(), 1, saved.size(), f), saved.size());
    fclose(f);
    EXPECT_EQ(saved, payload);
}

}   // namespace

namespace {

// A host's request across the generator's map: grounded on the real floor,
// through the doorway's beacon, piece by piece to the goal, every
// straightened step clear of the world's walls and over its floor.
TEST_F(cGridWorldTest, ARequestWalksTheGeneratorsMapPieceByPiece)
{
    cBspTree world;
    ASSERT_EQ(WorldGenBuild(world, "tworooms", nullptr, tWorldGenOptions()), 1);
    cPathGrid grid;
    cBspPathWorld bsp(&world);
    ASSERT_NO_FATAL_FAILURE(GridOver(world, "tworooms", grid, bsp));
    const float cell = WorldGenCellSize();
    // The node on the floor of cell (x, z) of the first storey.
    auto nodeAt = [&](int x, int z) {
        for (int i = 0; i < grid.m_nodeCount; ++i)
        {
            const _tPathNod& n = grid.GetNodes()[i];
            if (n.pos[0] == (x + 0.5f) * cell && n.pos[2] == (z + 0.5f) * cell && n.pos[1] == cell + WAYPOINT_LIFT)
                return i;
        }
        return -1;
    };
    const int from = nodeAt(3, 1), to = nodeAt(1, 7);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    cPathSolInterface* sol = grid.CreateSolution(-1);
    cPathHandle* h = static_cast<cPathHandle*>(sol);
    const tVect3 lift(0.0f, 0.5f * cell, 0.0f);
    ASSERT_EQ(grid.FindSolution(grid.GetNodes()[from].Pos() + lift, grid.GetNodes()[to].Pos() + lift, sol), 1)
        << grid.GetLastError();
    EXPECT_EQ(h->m_seek.startNode, from);
    EXPECT_EQ(h->m_seek.goalNode, to);
    EXPECT_NEAR(h->m_seek.start.y, cell + h->m_seek.dim.height, 1e-3f) << "grounded on the floor, raised";
    EXPECT_GT(h->m_seek.beaconPathCount, 0);
    // Open floor from the start to the doorway's beacon: straightened to its ends.
    EXPECT_EQ(sol->GetNodeCount(), 2);
    std::vector<tVect3> walk;
    for (int piece = 0; piece < 20; ++piece)
    {
        ASSERT_GT(sol->GetNodeCount(), 0);
        for (int k = 0; k < sol->GetNodeCount(); ++k)
            walk.push_back(grid.GetNodes()[h->m_seek.nodePath[k]].Pos());
        if (h->m_seek.nodePath[h->m_seek.nodePathCount - 1] == to)
            break;
        cPathGrid::m_called = 0;
        ASSERT_EQ(sol->ContinueSolution(), 1);
    }
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.back().x, grid.GetNodes()[to].pos[0]);
    EXPECT_EQ(walk.back().z, grid.GetNodes()[to].pos[2]);
    // Through the doorway cell (x 2, z 4): every step stays clear and has floor under it.
    bool doorway = false;
    for (size_t k = 0; k + 1 < walk.size(); ++k)
    {
        const tVect3 a = walk[k] + lift, b = walk[k + 1] + lift;
        EXPECT_NE(bsp.Point2Point(a, b, 0x107abd), 0) << k;
        doorway = doorway || (walk[k].x == 2.5f * cell && walk[k].z == 4.5f * cell);
    }
    EXPECT_TRUE(doorway);
    cPathGrid::m_called = 0;
    EXPECT_EQ(sol->ContinueSolution(), 0);
    grid.DestroySolution(sol);
}

}   // namespace

namespace {

// The demo level's waypoints: the yard's nodes stand on its terrain, and a
// request from the first room reaches every node, the yard's too.
TEST_F(cGridWorldTest, TheDemoLevelsNodesStandOnTheirGroundAndAreAllReached)
{
    cBspTree world;
    ASSERT_EQ(WorldGenBuild(world, "demo", nullptr, tWorldGenOptions()), 1);
    ASSERT_NE(world.GetTerrain(), nullptr);
    cPathGrid grid;
    cBspPathWorld bsp(&world);
    ASSERT_NO_FATAL_FAILURE(GridOver(world, "demo", grid, bsp));
    const float cell = WorldGenCellSize();
    int onGround = 0;
    for (int i = 0; i < grid.m_nodeCount; ++i)
    {
        const tVect3 p = grid.GetNodes()[i].Pos();
        float h = 0.0f;
        if (world.GetTerrain()->GetHeight(p.x, p.z, h) && h > cell)
        {
            EXPECT_NEAR(p.y, h + WAYPOINT_LIFT, 1e-3f) << i;
            ++onGround;
        }
        else
            EXPECT_EQ(p.y, cell + WAYPOINT_LIFT) << i;
    }
    EXPECT_GT(onGround, 0);
    // Node 0 is the grid's "no node": requests start from node 1.
    const tVect3 lift(0.0f, 0.5f * cell, 0.0f);
    cPathSolInterface* sol = grid.CreateSolution(-1);
    for (int i = 2; i < grid.m_nodeCount; ++i)
    {
        cPathGrid::m_called = 0;
        EXPECT_EQ(grid.FindSolution(grid.GetNodes()[1].Pos() + lift, grid.GetNodes()[i].Pos() + lift, sol), 1)
            << i << " error " << grid.GetLastError();
    }
    grid.DestroySolution(sol);
}

}   // namespace
