// The waypoint grid inside a map: the world builds it from chunks 14 and 18
// through the registered maker, hands it itself, and writes both back.
#include <string>

#include "path_grid_support.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

class cGridWorldTest : public cPathGridTest
{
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
    // Until the world casts rays, requests fail at the start's ground ray.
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
