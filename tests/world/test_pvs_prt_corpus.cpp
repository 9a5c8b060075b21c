// Fixed-seed mutants of packed visibility and of portal files: a mutant
// loads, or fails cleanly; visibility rows of a loaded map are decoded
// rows or all visible, never a crash or an overrun.
#include "byte_mutator.h"
#include "io/mem_file.h"
#include "world_test_support.h"

namespace
{
const int kPrtCorpusLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

// The fixed seed gives the same 3000 mutants on each run. LoadFile may refuse a mutant; once it
// loads, every leaf must still get a row, because falling offsets are caught at load and rows that
// do not decode turn all visible.
TEST_F(cWorldTest, MutantsOfPackedVisibility)
{
    const int grid[] = {2, 3};
    tWorldGenOptions packed;
    packed.vis = 3;
    const std::string good = Generate("packed.bsp", "grid", grid, packed);
    const size_t at = FindChunk(good, CHUNK_VIS_PACKED);
    ASSERT_NE(at, std::string::npos);
    const size_t size = LoadLE32(&good[at + 4]);
    const std::string head = good.substr(0, at), payload = good.substr(at + 8, size), tail = good.substr(at + 8 + size);
    cByteMutator mutator(61u);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // Only the packed chunk changes; its header follows the payload's size.
        const std::string bytes =
            head + Chunk(CHUNK_VIS_PACKED, mutator.Mutate(payload, {0, 1, 0xFF, 0xFF00, 0xFFFF}, {0, 1, 0xFFFFFFFF})) + tail;
        cMemFile file;
        file.Open(bytes.data(), int64_t(bytes.size()));
        cBspTree world;
        if (!world.LoadFile(&file, "mutant", kPrtCorpusLoad))
            continue;
        ++loaded;
        world.CreatePvs();
        for (int leaf = 0; leaf < world.m_nLeafs; ++leaf)
            ASSERT_NE(world.GetLeafPvs(leaf).leafRow, nullptr);
        if (world.HoldsPackedVis())
            world.DecodeVisRows();
    }
    // Without this the test would pass even if each mutant were refused and no row were ever asked
    // for.
    EXPECT_GT(loaded, 0);
}

TEST_F(cWorldTest, MutantsOfPortalFiles)
{
    tWorldGenOptions options;
    Generate("rooms.bsp", "tworooms", nullptr, options);
    const std::string good = ReadWholeFile(Path("rooms.prt"));
    ASSERT_FALSE(good.empty());
    cBspTree world;
    ASSERT_EQ(world.Load(Path("rooms.bsp").c_str(), kPrtCorpusLoad, 0), 1);
    cByteMutator mutator(62u);
    int read = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // Generate wrote rooms.prt next to the map and LoadPrtFile takes the map's name, so
        // overwriting the file here feeds it the mutant. One world reads them all, so a load must
        // replace the portals of the one before.
        Write("rooms.prt", mutator.Mutate(good, {0, 1, 0x7FFF, 0xFFFF}, {0, 1, 4, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF}));
        if (!world.LoadPrtFile(Path("rooms.bsp").c_str(), 0))
            continue;
        ++read;
        for (int p = 0; p < world.m_nPrtPortals; ++p)
            ASSERT_GE(world.m_pPrtPortals[p].numPoints, 0);
        // Plane numbers index the map's m_nPlanes planes, so a file accepted with a larger number
        // would lead to reads past them.
        for (int l = 0; l < world.m_nLeafHulls; ++l)
            for (int k = 0; k < world.m_pLeafHulls[l].numPlanes; ++k)
                ASSERT_LT(world.m_pLeafHulls[l].planes[k], world.m_nPlanes);
    }
    EXPECT_GT(read, 0) << "some mutants only touch coordinates";
}
}   // namespace
