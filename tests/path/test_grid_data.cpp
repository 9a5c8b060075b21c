// The waypoint grid's data: loading, saving back byte for byte, the island
// table, the old-layout conversion, broken payloads, scaling and snapping.
#include <cstdio>
#include <functional>
#include <string>

#include "path_grid_support.h"

namespace {

// Runs a grid through the FILE form of Save and hands back the written bytes, so that a test can
// compare them with the payload it loaded.
std::vector<uint8_t> Saved(cPathGrid& grid)
{
    FILE* f = tmpfile();
    grid.Save(f);
    // The stream's position after Save is the number of bytes written, so it has to be read before
    // the rewind.
    std::vector<uint8_t> out(size_t(ftell(f)));
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

// ASSERT_TRUE needs a function returning void and leaves just this helper: after a failed open the
// calling test goes on without the file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the bytes, which must be on disk before a test opens the same path through
    // Load or Convert.
    fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    // Copied by iterators and not as a C string, so zero bytes inside the file are kept.
    return std::vector<uint8_t>(text.begin(), text.end());
}

class cGridDataTest : public cPathGridTest
{
};

TEST_F(cGridDataTest, GeneratedDataLoadsSavesBackAndConvertsFromTheOldLayout)
{
    tWaypointLevel level = WaypointRooms(3, 4, 1.0f);
    // A flag that has to survive loading, unlike the search bits tested further down.
    level.nodes[5].flags = PATHNOD_MARKED;
    // One island per leaf for the three leaves; SaveExtra below writes them as one byte each,
    // hence its 3 bytes.
    level.islands = {7, 7, 9};
    const std::vector<uint8_t> payload = WaypointWrite(level);
    cPathGrid grid;
    ASSERT_EQ(LoadGrid(grid, payload, &level.islands), 1);
    // Three rooms of 4 by 4 nodes: 3 * 16 = 48.
    EXPECT_EQ(grid.m_nodeCount, 48);
    EXPECT_EQ(grid.m_sectorCount, 3);
    EXPECT_EQ(grid.m_beaconCount, 2);
    EXPECT_EQ(grid.m_leafCount, 3);
    EXPECT_EQ(grid.GetNodes()[5].flags, PATHNOD_MARKED);
    // Comparing whole payloads also covers the tables and fields that have no check of their own
    // here.
    EXPECT_EQ(Saved(grid), payload);

    FILE* f = tmpfile();
    EXPECT_EQ(grid.SaveExtra(f), 1);
    EXPECT_EQ(ftell(f), 3);
    fclose(f);

    // The old layout converted in place reads back as the same graph without leaves.
    const std::string path = MakeTestDir() + "/old.pth";
    // Convert takes just a path and rewrites that file in place, so the old layout has to exist on
    // disk first.
    WriteFile(path, WaypointWriteOld(level));
    cPathGrid converted;
    ASSERT_EQ(converted.Convert(path.c_str()), 1);
    cPathGrid reread;
    ASSERT_EQ(reread.Load(path.c_str()), 1);
    // A missing leaf table reads as -1 with a null pointer, which keeps it apart from a table with
    // no entries.
    EXPECT_EQ(reread.m_leafCount, -1);
    EXPECT_EQ(reread.m_leafFirstNode, nullptr);
    ASSERT_EQ(reread.m_nodeCount, grid.m_nodeCount);
    for (int i = 0; i < grid.m_nodeCount; ++i)
    {
        const _tPathNod &a = grid.GetNodes()[i], &b = reread.GetNodes()[i];
        // The 12 bytes are the three float coordinates, compared bit for bit.
        EXPECT_EQ(memcmp(a.pos, b.pos, 12), 0);
        EXPECT_EQ(a.linkCount, b.linkCount);
        EXPECT_EQ(a.firstLink, b.firstLink);
        EXPECT_EQ(a.sector, b.sector);
        EXPECT_EQ(a.flags, b.flags);
        // The OR is 0 only when each of these reserved values is 0, so conversion must not leave
        // stray bytes in them.
        EXPECT_EQ(b.reserved0[0] | b.reserved1 | b.reserved2, 0);
    }
    ASSERT_EQ(reread.m_linkCount, grid.m_linkCount);
    EXPECT_EQ(memcmp(reread.m_links, grid.m_links, 4 * size_t(grid.m_linkCount)), 0);
    // Three sectors at 4 bytes each give the 12 bytes compared here and on the next line.
    EXPECT_EQ(memcmp(reread.m_sectorFirst, grid.m_sectorFirst, 12), 0);
    EXPECT_EQ(memcmp(reread.m_sectorSize, grid.m_sectorSize, 12), 0);
    EXPECT_EQ(memcmp(reread.m_beacons, grid.m_beacons, sizeof(_tBalize) * 2), 0);
    EXPECT_EQ(memcmp(reread.m_beaconSectors, grid.m_beaconSectors, 16), 0);
    EXPECT_EQ(memcmp(reread.m_sectorBeacons, grid.m_sectorBeacons, 16), 0);

    // The path forms: Save(path) then Load(path).
    const std::string copy = MakeTestDir() + "/copy.pth";
    grid.Save(copy.c_str());
    EXPECT_EQ(ReadFile(copy), payload);
    cPathGrid none;
    EXPECT_EQ(none.Load((MakeTestDir() + "/missing.pth").c_str()), 0);
}

TEST_F(cGridDataTest, EmptyGridsAndTheUncheckedTag)
{
    tWaypointLevel empty;
    cPathGrid grid;
    ASSERT_EQ(LoadGrid(grid, WaypointWrite(empty)), 1);
    EXPECT_EQ(grid.m_nodeCount, 0);
    // A grid without nodes is saved without even a node count: the file ends after the 12-byte
    // tag.
    EXPECT_EQ(Saved(grid).size(), 12u);   // only the tag
    int32_t* path = nullptr;
    int count = 0, reached = 0, beacon = 0;
    EXPECT_EQ(grid.GetFullPath(1, 2, path, count, reached, 0, 0, 0), 0);
    EXPECT_EQ(grid.GetPrimaryPath(1, 2, path, count), 0);
    EXPECT_EQ(grid.GetBotNod(0, 0.0f, beacon), 0);
    // No nodes: no random destination (the draw would divide by zero).
    EXPECT_EQ(grid.GetValidPos(tVect3(1.0f, 5.0f, 1.0f), -1).x, 0.0f);

    std::vector<uint8_t> payload = WaypointWrite(WaypointRooms(2, 3, 1.0f));
    // Overwrites exactly the 12 tag bytes and leaves the node count behind them intact; the load
    // still succeeds because the tag's text is not compared.
    memcpy(payload.data(), "Anything 9.9", 12);
    EXPECT_EQ(LoadGrid(grid, payload), 1);
}

// Edits of a generated level or of its bytes and what Load answers.
TEST_F(cGridDataTest, BrokenPayloadsAreRefusedOrRepairedWithoutOverreads)
{
    // One row of the table. The edit changes the level before it is written, bytes changes the
    // finished payload, and either may be null, which leaves an empty function that the loop
    // skips. The result is what LoadGrid must return.
    struct tCase
    {
        const char* name;
        std::function<void(tWaypointLevel&)> edit;
        std::function<void(std::vector<uint8_t>&)> bytes;
        int result;
    };
    // Makes an edit that overwrites the node count, the 32-bit value right behind the 12-byte tag.
    // The inner lambda holds n by value because it outlives this call.
    auto setN = [](int32_t n) {
        return [n](std::vector<uint8_t>& b) { memcpy(b.data() + 12, &n, 4); };
    };
    // Two rooms of 3 by 3 nodes give N = 18 nodes, S = 2 sectors and B = 1 beacon, so sector 2 and
    // beacon 1 are the first indices out of range. Bad links, sectors and beacons refuse the load,
    // while a bad leaf run is repaired and the load succeeds. A leaf starting at 18 with no nodes
    // is a valid empty run.
    const tCase cases[] = {
        {"node count 0", nullptr, setN(0), 1},
        {"negative node count", nullptr, setN(-3), 1},
        {"node count past the chunk", nullptr, setN(100000), 0},
        {"huge node count", nullptr, setN(0x7FFFFFFF), 0},
        {"link to node N", [](tWaypointLevel& l) { l.links[3] = int32_t(l.nodes.size()); }, nullptr, 0},
        {"negative link", [](tWaypointLevel& l) { l.links[0] = -1; }, nullptr, 0},
        {"link run past the table", [](tWaypointLevel& l) { l.nodes[4].firstLink = int(l.links.size()) - 1; }, nullptr, 0},
        {"negative link count", [](tWaypointLevel& l) { l.nodes[4].linkCount = -2; }, nullptr, 0},
        {"sector past S", [](tWaypointLevel& l) { l.nodes[2].sector = 2; }, nullptr, 0},
        {"sector run past the sector-beacon list", [](tWaypointLevel& l) { l.sectorSize[1] = 5; }, nullptr, 0},
        {"sector-beacon entry past B", [](tWaypointLevel& l) { l.sectorBeacons[0] = 1; }, nullptr, 0},
        {"beacon on node -1", [](tWaypointLevel& l) { l.beacons[0].node = -1; }, nullptr, 0},
        {"beacon sector run past its table", [](tWaypointLevel& l) { l.beacons[0].firstSector = 1; }, nullptr, 0},
        {"beacon-sector entry past S", [](tWaypointLevel& l) { l.beaconSectors[1] = 2; }, nullptr, 0},
        {"leaf past N repaired", [](tWaypointLevel& l) { l.leafCount[1] = 50; }, nullptr, 1},
        {"leaf first equal to N stays", [](tWaypointLevel& l) { l.leafFirst[1] = 18; l.leafCount[1] = 0; }, nullptr, 1},
        {"leaf first negative", [](tWaypointLevel& l) { l.leafFirst[0] = -4; }, nullptr, 1},
        {"leaf count past the chunk", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tWaypointLevel level = WaypointRooms(2, 3, 1.0f);
        if (c.edit)
            c.edit(level);
        std::vector<uint8_t> payload = WaypointWrite(level);
        if (c.bytes)
            c.bytes(payload);
        cPathGrid grid;
        EXPECT_EQ(LoadGrid(grid, payload), c.result);
        // A grid that loaded, repaired or not, must keep each leaf's run inside the nodes. The sum
        // is taken in 64 bits so that a huge start and count cannot wrap around and pass.
        if (c.result && grid.m_leafCount > 0)
            for (int f = 0; f < grid.m_leafCount; ++f)
            {
                EXPECT_GE(grid.m_leafFirstNode[f], 0);
                EXPECT_LE(int64_t(grid.m_leafFirstNode[f]) + grid.m_leafNodeCount[f], grid.m_nodeCount);
            }
    }
    {
        // Stored search bits are dropped: the first search must not trust their positions.
        tWaypointLevel level = WaypointRooms(2, 3, 1.0f);
        // Node 1 lies beside the start of the search below; with its open and closed bits kept,
        // that search would take it for a node already visited.
        level.nodes[1].flags = PATHNOD_OPEN | PATHNOD_CLOSED | PATHNOD_MARKED;
        cPathGrid grid;
        ASSERT_EQ(LoadGrid(grid, WaypointWrite(level)), 1);
        EXPECT_EQ(grid.GetNodes()[1].flags, PATHNOD_MARKED);
        int32_t* path = nullptr;
        int count = 0, reached = 0;
        ASSERT_EQ(grid.GetFullPath(0, 2, path, count, reached, 0, 0, 0), 1);
        // From node 0 to node 2 is two steps, and the count includes both ends.
        EXPECT_EQ(count, 3);
        cDebugSystem::SafeFree(path);
    }
    {
        tWaypointLevel level = WaypointRooms(2, 3, 1.0f);
        // Fifty nodes cannot fit among 18, so leaf 1 becomes the empty run 0, 0 while leaf 0 keeps
        // its nine nodes.
        level.leafCount[1] = 50;
        cPathGrid grid;
        ASSERT_EQ(LoadGrid(grid, WaypointWrite(level)), 1);
        EXPECT_EQ(grid.m_leafFirstNode[1], 0);
        EXPECT_EQ(grid.m_leafNodeCount[1], 0);
        EXPECT_EQ(grid.m_leafNodeCount[0], 9);
    }
    // Every cut of the payload is refused.
    const std::vector<uint8_t> whole = WaypointWrite(WaypointRooms(2, 3, 1.0f));
    // A step of 5 is no multiple of 4, so the cuts fall at each offset within a 4-byte value: 0,
    // 5, 10, 15. The full length is excluded, since that payload loads.
    for (size_t cut = 0; cut < whole.size(); cut += 5)
    {
        cPathGrid grid;
        EXPECT_EQ(LoadGrid(grid, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut))), 0) << cut;
    }
    // A short island table.
    cPathGrid grid;
    ASSERT_EQ(LoadGrid(grid, whole), 1);
    // One byte for a grid of two leaves: the load must fail and leave no partial table behind.
    const std::vector<uint8_t> island = {0};
    cMemFile extra;
    extra.Open(island.data(), 1);
    EXPECT_EQ(grid.LoadExtra(&extra), 0);
    EXPECT_EQ(grid.m_islands, nullptr);
    // An old-layout file cut inside a node is not rewritten.
    const std::string path = MakeTestDir() + "/cut.pth";
    std::vector<uint8_t> old = WaypointWriteOld(WaypointRooms(2, 3, 1.0f));
    // Keeps 141 bytes: 4 at the front, three whole records of 40 and 17 bytes of the fourth.
    old.resize(4 + 40 * 3 + 17);
    WriteFile(path, old);
    cPathGrid converter;
    EXPECT_EQ(converter.Convert(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(converter.Convert((MakeTestDir() + "/none.pth").c_str()), 0);
}

TEST_F(cGridDataTest, SnappingAndScaling)
{
    cPathGrid grid;
    const struct
    {
        float v, min, max;
    } snaps[] = {{100.0f, 90.0f, 150.0f}, {80.0f, 30.0f, 90.0f}, {90.0f, 90.0f, 90.0f}, {-10.0f, -30.0f, 30.0f},
                 {30.0f, 30.0f, 30.0f}};
    for (const auto& s : snaps)
    {
        // With cells of 60 the lines lie at 30, 90, 150 and, downwards, at -30. A value on a line
        // gives that line both ways. For -10 the lower line is -30: rounding has to go down, as
        // cutting (-10 - 30) / 60 towards zero would give 30.
        EXPECT_EQ(grid.SnapToGridMin(s.v), s.min) << s.v;
        EXPECT_EQ(grid.SnapToGridMax(s.v), s.max) << s.v;
    }
    ASSERT_EQ(LoadGrid(grid, WaypointWrite(WaypointRooms(2, 3, 1.0f))), 1);
    // An odd offset shows that Scale does not multiply it: the result is 60, half the new cell
    // size of 120, and not 14.
    grid.m_cellOffset = 7.0f;
    grid.Scale(2.0f);
    EXPECT_EQ(grid.m_cellSize, 120.0f);
    EXPECT_EQ(grid.m_cellOffset, 60.0f);
    EXPECT_EQ(grid.GetNodes()[1].pos[0], 3.0f);
}

// Mutants of a generated payload either load refused or survive searches.
TEST_F(cGridDataTest, MutantsThatLoadSurviveRandomSearches)
{
    const tWaypointLevel level = WaypointRooms(3, 4, 1.0f);
    const std::vector<uint8_t> base = WaypointWrite(level);
    cFakePathWorld world;
    // The world matches the unchanged level, so a mutant's graph may disagree with the world it is
    // searched in.
    MatchRooms(world, level);
    // A fixed seed makes the same sequence of mutants and searches on each run, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Drops the low 8 bits, which repeat after short cycles in a generator of this kind, and
        // returns 24 bits.
        return (seed >> 8) & 0xFFFFFF;
    };
    int loaded = 0;
    for (int m = 0; m < 300; ++m)
    {
        std::vector<uint8_t> payload = base;
        // One to four edits, all behind the tag, where a change would have no effect on loading.
        // The XOR value lies in 1 to 255, never 0, so each edit really changes its byte.
        for (int k = 1 + int(next() % 4); k > 0; --k)
            payload[12 + next() % (payload.size() - 12)] ^= uint8_t(1 + next() % 255);
        cPathGrid grid;
        grid.SetWorld(&world);
        // The node count must be at least 1 because the draws below take a remainder by it.
        if (!LoadGrid(grid, payload) || grid.m_nodeCount < 1)
            continue;
        ++loaded;
        for (int s = 0; s < 300; ++s)
        {
            const int a = int(next() % uint32_t(grid.m_nodeCount)), b = int(next() % uint32_t(grid.m_nodeCount));
            int32_t* path = nullptr;
            int count = 0, reached = 0, beacon = 0;
            if (grid.GetFullPath(a, b, path, count, reached, char(s & 1), 0, 0))
                cDebugSystem::SafeFree(path);
            // The pointer may still hold the path just freed, so it is cleared before the next
            // query.
            path = nullptr;
            if (grid.GetPrimaryPath(a, b, path, count))
                cDebugSystem::SafeFree(path);
            // The answer is ignored: these calls only have to return without reading out of
            // bounds.
            grid.GetBotNod(a, -2.0f, beacon);
            // Runs for s = 0, 20, .. 280, which is 15 full searches per loaded mutant.
            if (s % 20 == 0)
            {
                // This counter is static and would otherwise carry over from the search before,
                // even one in another grid.
                cPathGrid::m_called = 0;
                // Zeroed so that both path pointers are null when a search ends without setting
                // them; the caller frees whatever is set.
                _tPathSeek seek = {};
                seek.dim.height = -1.0f;
                // Three rooms of four nodes side by side span 12 by 4 units, so x is drawn from 0
                // to 11 and z from 0 to 3.
                seek.start = tVect3(float(next() % 12), 1.0f, float(next() % 4));
                seek.goal = tVect3(float(next() % 12), 1.0f, float(next() % 4));
                grid.FindSolution(seek, -1, -1, 0);
                // Repeats until the search reports that it is finished; a mutant that kept it
                // going forever would hang the test here.
                while (grid.ContinueSolution(seek, -1, -1, 0))
                    ;
                if (seek.beaconPath)
                    cDebugSystem::SafeFree(seek.beaconPath);
                if (seek.nodePath)
                    cDebugSystem::SafeFree(seek.nodePath);
            }
        }
    }
    // At least 21 of the 300 mutants must load, or the searches above would have tested too
    // little.
    EXPECT_GT(loaded, 20);
}

}   // namespace
