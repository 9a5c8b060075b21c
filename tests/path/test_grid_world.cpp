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
