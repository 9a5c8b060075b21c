// The area grid and its "PathGen 3.2" block: a generated two-layer level
// loads, answers its cells as the generator made them and saves back byte
// for byte; broken blocks are refused without a crash, overread or leak,
// also when they arrive as a map's chunk.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "byte_mutator.h"
#include "io/stream_endian.h"
#include "path_test_support.h"
#include "world_test_support.h"

namespace {

// Builds blocks in memory from generated or ASCII levels, feeds them to a finder through the
// probe, and checks the finder's tables and return values. Generated supplies the reference level,
// AreaPathWrite turns it into bytes, and SaveBytes brings the finder's own output back for
// comparison. To damage a block, a test takes offsets from tBlockLayout and overwrites fields in a
// copy, so the layout must be read from the intact block first. Finders belong to the cPathTest
// fixture, whose allocation count at teardown also catches tables left behind by a refused load.
// The last two tests send the same bytes through a map file.
const int kAllFlags = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS | BSP_LOAD_ENTITIES |
                      BSP_LOAD_PATH;

// Where the parts of a well-formed block lie.
struct tBlockLayout
{
    // Offsets are in bytes from the start of the block; the N fields count records, and for Nb a
    // record is one byte.
    size_t areas, edgeCount, edges, byteCount, linkCount, links, maskCount, masks;
    uint32_t Na, Ne, Nb, Nl, Nm;

    // Each table starts where the one before it ends, so the counts have to be read in file order.
    // No bounds are checked here: pass only blocks straight from the writer. With Na = 2 the area
    // records fill 76..107 and the edge count lies at 108.
    explicit tBlockLayout(const std::vector<uint8_t>& b)
    {
        Na = LoadLE32(&b[72]);
        areas = 76;
        edgeCount = areas + 16 * size_t(Na);
        Ne = LoadLE32(&b[edgeCount]);
        edges = edgeCount + 4;
        byteCount = edges + 4 * size_t(Ne);
        Nb = LoadLE32(&b[byteCount]);
        // Nothing rounds the byte table up, so the link count and all that follows may start at an
        // unaligned offset.
        linkCount = byteCount + 4 + Nb;
        Nl = LoadLE32(&b[linkCount]);
        links = linkCount + 4;
        maskCount = links + 12 * size_t(Nl);
        Nm = LoadLE32(&b[maskCount]);
        // A mask takes A x A bytes, so the record size depends on the header; the masks run to the
        // end of the block.
        masks = maskCount + 4;
    }
};

// Overwrites four bytes in place. The block keeps its size, so offsets computed earlier stay
// valid.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    StoreLE32(&b[at], v);
}

// Called anew wherever the level is needed, so the generator must give the same level each time.
// The 4 has to match options.areaPath in the world tests, which compare a map's chunk with this
// level's block.
tAreaPathLevel Generated()
{
    tAreaPathLevel level;
    EXPECT_EQ(WorldGenAreaPath("tworooms", nullptr, 4, level), 1);
    return level;
}

std::vector<uint8_t> SaveBytes(cAreaPathFinder& f, const std::string& path)
{
    // Binary mode keeps bytes that look like line ends unchanged, which a byte for byte comparison
    // needs.
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    f.Save(file);
    // Closing flushes the buffered bytes; reading the file before this could return a shortened
    // block.
    fclose(file);
    const std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

using cAreaGridTest = cPathTest;

TEST_F(cAreaGridTest, GeneratedTwoLayerLevelLoadsMatchesTheGeneratorAndSavesBackByteForByte)
{
    const tAreaPathLevel level = Generated();
    ASSERT_EQ(level.layers, 2);
    const std::vector<uint8_t> block = AreaPathWrite(level);
    cAreaPathProbe* f = Finder(level);
    EXPECT_EQ(f->GetType(), 1);
    EXPECT_EQ(f->LoadPoints(nullptr), 1);
    EXPECT_EQ(SaveBytes(*f, m_dir + "/saved.bin"), block);

    // Every cell of both layers: walkable where the generator put a floor, at its height.
    int floors[2] = {0, 0};
    // Heights are stored in steps of 1/255 of the grid's range, so floors are compared with a
    // tolerance. The -1000 of a refused cell is a constant the probe returns and can be compared
    // exactly.
    for (int layer = 0; layer < 2; ++layer)
        for (int z = 0; z < level.Z; ++z)
            for (int x = 0; x < level.X; ++x)
            {
                const float got = f->Floor(x, z, layer);
                if (!level.Has(x, z, layer))
                {
                    EXPECT_EQ(got, -1000.0f) << x << "," << z << "," << layer;
                    continue;
                }
                ++floors[layer];
                EXPECT_NEAR(got * level.cell, level.floor[size_t(level.Cell(x, z, layer))], 0.02f * level.cell)
                    << x << "," << z << "," << layer;
            }
    // Guards against an empty pass: a level without floors would satisfy the loop above without
    // comparing one height.
    EXPECT_GT(floors[0], 200);
    EXPECT_GT(floors[1], 10);   // the balcony

    // Outside the grid: refused, and the current area stays what it was.
    ASSERT_GE(f->Floor(9, 14, 1), 0.0f);
    // The lookup just made was on layer 1, while the refused ones below ask for layers 0 and 2, so
    // a cache written before the range check would show up as a difference.
    const tAreaCache before = f->m_cache;
    // -7 is no possible position, so finding it afterwards proves that a refused lookup leaves
    // maskPos unwritten.
    int maskPos = -7, cell = -7;
    EXPECT_EQ(f->CheckMask(f->m_nX, 0, 0, maskPos, cell), -1);
    EXPECT_EQ(f->CheckMask(0, -1, 0, maskPos, cell), -1);
    EXPECT_EQ(f->CheckMask(0, 0, 2, maskPos, cell), -1);
    EXPECT_EQ(maskPos, -7);
    EXPECT_EQ(f->m_cache.areaIndex, before.areaIndex);
    EXPECT_EQ(f->m_cache.layer, before.layer);

    // The balcony's column: two cells whose indices differ by X x Z, in two areas.
    int p0, c0, p1, c1;
    const int a0 = f->CheckMask(9, 14, 0, p0, c0), a1 = f->CheckMask(9, 14, 1, p1, c1);
    ASSERT_GE(a0, 0);
    ASSERT_GE(a1, 0);
    EXPECT_EQ(c1 - c0, f->m_nX * f->m_nZ);
    EXPECT_NE(a0, a1);
    // The index arithmetic and its inverse.
    int x, z, l;
    f->CellPosition(c1, x, z, l);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(z, 14);
    EXPECT_EQ(l, 1);
    int ax, az;
    f->AreaPosition(a1, ax, az, l);
    EXPECT_EQ(f->AreaIndex(ax, az, l), a1);
    EXPECT_EQ(f->CellIndex(9, 14, 1), c1);
    // x and z go in as a cell and come back as the first cell of its area. The side is 8 here: 13
    // and 9 both divide to area 1, which starts at cell 8.
    x = 13, z = 9;
    EXPECT_EQ(f->AreaPosInCells(x, z, 1), f->AreaIndex(1, 1, 1));
    EXPECT_EQ(x, 8);
    EXPECT_EQ(z, 8);
    // The call above changed both variables, so they are set again; 15 is the last cell of the
    // area starting at 8.
    x = 15, z = 15;   // the same area again, from the cache
    EXPECT_EQ(f->AreaPosInCells(x, z, 0), f->AreaIndex(1, 1, 0));
    EXPECT_EQ(x, 8);
}

TEST_F(cAreaGridTest, CellKindsAndHeightsOfAnAsciiLevel)
{
    // Areas 0 and 2 fully walkable, area 1 ordinary (a wall), the second row of areas without cells.
    tAreaPathLevel level = AreaPathFromAscii({{"..#.1234", "....5678", "        "}}, 2, 1.0f);
    cAreaPathProbe* f = Finder(level);
    // With A = 2 the 8 columns give 4 areas a row, so area 4 opens the second row. Kind 0xFFFE
    // means every cell is walkable, 0xFFFF means the area has no cells.
    EXPECT_EQ(f->m_areas[0].kind, 0xFFFE);
    EXPECT_EQ(f->m_areas[1].kind, 0);
    EXPECT_EQ(f->m_areas[2].kind, 0xFFFE);
    EXPECT_EQ(f->m_areas[4].kind, 0xFFFF);
    EXPECT_EQ(f->Floor(2, 0, 0), -1000.0f);
    // The digit at (4, 0) is 1, which is 2 above the minimum of -1, hence x - 2; below it stands
    // 5, giving 6, hence x + 2.
    for (int x = 4; x < 8; ++x)
    {
        // In cells above the grid's minimum, one cell below height 0.
        EXPECT_NEAR(f->Floor(x, 0, 0), float(x - 2), 0.01f);
        EXPECT_NEAR(f->Floor(x, 1, 0), float(x + 2), 0.01f);
    }
    EXPECT_EQ(f->Floor(0, 2, 0), -1000.0f);
    // A cell of a fully walkable area is walkable whatever its mask byte says.
    f->m_pMasks[size_t(f->m_areas[2].maskIndex) * 4] = 255;
    // A mask has 2 x 2 = 4 bytes here, so the byte overwritten is the first of area 2's mask, the
    // one for cell (4, 0).
    EXPECT_NE(f->Floor(4, 0, 0), -1000.0f);
}

TEST_F(cAreaGridTest, TagIsComparedOnItsFirstElevenBytes)
{
    std::vector<uint8_t> block = AreaPathWrite(AreaPathFromAscii({{"...."}}, 4, 1.0f));
    cAreaPathProbe* f = Finder(AreaPathFromAscii({{"...."}}, 4, 1.0f));
    // The tag's characters fill bytes 0 to 10, so byte 11 is the first one that may differ.
    block[11] = 'x';
    EXPECT_EQ(f->LoadBlock(block), 1);
    block[10] = '1';   // "PathGen 3.1"
    EXPECT_EQ(f->LoadBlock(block), 0);
    // The probe turns an empty vector into a null file pointer, so this covers Load without a
    // file, not a file of length 0.
    EXPECT_EQ(f->LoadBlock({}), 0);   // no file
}

TEST_F(cAreaGridTest, AreasSharingAMaskSaveEveryMaskTheyName)
{
    // Two fully walkable areas of equal heights; the second names the first's mask.
    std::vector<uint8_t> block = AreaPathWrite(AreaPathFromAscii({{"....", "...."}}, 2, 1.0f));
    const tBlockLayout at(block);
    ASSERT_EQ(at.Nm, 2u);
    // Keeps the first mask's 4 bytes and drops the second. The second area's mask index (byte 12
    // of its record) and the mask count must then change together, or the block would be refused.
    std::vector<uint8_t> shared(block.begin(), block.begin() + long(at.masks) + 4);
    StoreLE16(&shared[at.areas + 16 + 12], 0);
    Put32(shared, at.maskCount, 1);
    // Starts from an unrelated one-cell level, so the bytes saved below can only come from the
    // shared block.
    cAreaPathProbe* f = Finder(AreaPathFromAscii({{"."}}, 1, 1.0f));
    ASSERT_EQ(f->LoadBlock(shared), 1);
    EXPECT_EQ(SaveBytes(*f, m_dir + "/shared.bin"), shared);
}

TEST_F(cAreaGridTest, BrokenBlocksAreRefusedAndLeaveTheFinderEmpty)
{
    const std::vector<uint8_t> good = AreaPathWrite(Generated());
    const tBlockLayout at(good);
    ASSERT_GT(at.Ne, 0u);
    ASSERT_GT(at.Nl, 0u);
    // An area with edge records, for the run past the table.
    size_t withEdges = 0;
    // 0 can stand for "not found" because area records start at offset 76. Bytes 4 and 5 of a
    // record hold its number of edges, bytes 0 to 3 the index of the first.
    for (uint32_t i = 0; i < at.Na && !withEdges; ++i)
        if (LoadLE16(&good[at.areas + 16 * i + 4]))
            withEdges = at.areas + 16 * i;
    ASSERT_NE(withEdges, 0u);
    // An area with cells, for the mask index.
    size_t withMask = 0;
    for (uint32_t i = 0; i < at.Na && !withMask; ++i)
        if (LoadLE16(&good[at.areas + 16 * i + 6]) != 0xFFFF)
            withMask = at.areas + 16 * i;
    const uint32_t X = LoadLE32(&good[64]), Z = LoadLE32(&good[68]);
    // Copies the float's bit pattern; a plain conversion to uint32_t would store the rounded
    // number instead.
    auto f32 = [](float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return bits;
    };
    // Each row breaks one field. The out-of-range values for X and Z, 65536 and -8, are still
    // multiples of the side 8, so they don't break the multiple-of-A rule as well. The edge run
    // misses by one: with Ne = 10 and a run of 3 it would start at 8 and need record 10, while the
    // last is 9.
    struct
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    } rows[] = {
        {"wrong tag", [](std::vector<uint8_t>& b) { b[8] = '2'; }},
        {"A = 0", [](std::vector<uint8_t>& b) { Put32(b, 56, 0); }},
        {"A = 257", [](std::vector<uint8_t>& b) { Put32(b, 56, 257); }},
        {"X not a multiple of A", [&](std::vector<uint8_t>& b) { Put32(b, 64, X + 1); }},
        {"X above 65535", [](std::vector<uint8_t>& b) { Put32(b, 64, 65536); }},
        {"Z negative", [](std::vector<uint8_t>& b) { Put32(b, 68, 0xFFFFFFF8u); }},
        {"no layers", [](std::vector<uint8_t>& b) { Put32(b, 60, 0); }},
        {"cell size 0", [&](std::vector<uint8_t>& b) { Put32(b, 52, f32(0.0f)); }},
        {"cell size NaN", [&](std::vector<uint8_t>& b) { Put32(b, 52, 0x7FC00000u); }},
        {"height range 0", [&](std::vector<uint8_t>& b) { memcpy(&b[44], &b[32], 4); }},
        {"area count one short", [&](std::vector<uint8_t>& b) { Put32(b, 72, at.Na - 1); }},
        {"area count past the chunk", [](std::vector<uint8_t>& b) { Put32(b, 72, 0x7FFFFFFF); }},
        {"edge run past the table",
         [&](std::vector<uint8_t>& b) { Put32(b, withEdges, at.Ne - LoadLE16(&b[withEdges + 4]) + 1); }},
        {"edge run before the table", [&](std::vector<uint8_t>& b) { Put32(b, withEdges, 0xFFFFFFFFu); }},
        {"edge count past the chunk", [&](std::vector<uint8_t>& b) { Put32(b, at.edgeCount, 0x10000000); }},
        {"byte count past the chunk", [&](std::vector<uint8_t>& b) { Put32(b, at.byteCount, 0xFFFFFFF0u); }},
        {"link count past the chunk", [&](std::vector<uint8_t>& b) { Put32(b, at.linkCount, at.Nl + 1000); }},
        {"link cell past the grid", [&](std::vector<uint8_t>& b) { Put32(b, at.links + 4, X * Z * 2); }},
        {"link cell negative", [&](std::vector<uint8_t>& b) { Put32(b, at.links, 0xFFFFFFFFu); }},
        {"mask index at the mask count", [&](std::vector<uint8_t>& b) { StoreLE16(&b[withMask + 12], uint16_t(at.Nm)); }},
        {"mask count past the chunk", [&](std::vector<uint8_t>& b) { Put32(b, at.maskCount, at.Nm + 1); }},
        {"truncated masks", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(60); }},
    };
    cAreaPathProbe* f = Finder(Generated());
    for (const auto& row : rows)
    {
        // A fresh copy per row keeps damage from piling up and the offsets in the layout valid.
        std::vector<uint8_t> bad = good;
        row.edit(bad);
        EXPECT_EQ(f->LoadBlock(bad), 0) << row.what;
        // The finder held a good level before this load, so zeros here mean a refusal also clears
        // the old level.
        EXPECT_EQ(f->m_nX, 0) << row.what;
        EXPECT_EQ(f->m_areas.GetCount(), 0) << row.what;
        cPathSolInterface* sol = f->CreateSolution(-1);
        EXPECT_EQ(f->FindSolution(tVect3(1, 1, 1), tVect3(2, 2, 2), sol), 0) << row.what;
        // A request the finder turns down must still count as completed, or a caller waiting on it
        // would loop forever.
        EXPECT_EQ(sol->Completed(), 1);
        f->DestroySolution(sol);
        // The good block still loads after each refusal.
        EXPECT_EQ(f->LoadBlock(good), 1) << row.what;
    }
}

TEST_F(cAreaGridTest, FixedSeedMutantsLoadOrAreRefusedSafely)
{
    const std::vector<uint8_t> good = AreaPathWrite(Generated());
    const std::string base(good.begin(), good.end());
    // The fixed seed gives the same mutants on every run, so a failing one can be reproduced.
    cByteMutator mutator(91u);
    cAreaPathProbe* f = Finder(Generated());
    cPathSolInterface* sol = f->CreateSolution(-1);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // The values sit at the edges of the block's rules: 0xFFFE and 0xFFFF are area kinds, 257
        // is a refused area side and 65536 a refused width.
        const std::string m = mutator.Mutate(base, {0, 1, 8, 255, 256, 0xFFFE, 0xFFFF}, {0, 1, 8, 257, 65536, 0x7FFFFFFF, 0xFFFFFFFF});
        if (f->LoadBlock(std::vector<uint8_t>(m.begin(), m.end())))
        {
            ++loaded;
            // What loads can be searched and drawn-from without harm.
            f->FindSolution(f->At(2, 2, 64.0f), f->At(30, 10, 64.0f), sol);
            // The limit allows at most 21 updates, so a mutant with a very long search can't stall
            // the test.
            f->RunUntilDone(sol, 20);
            f->WalkDist(f->At(5, 5, 64.0f), tVect3(80, 0, 40), -1);
        }
    }
    f->DestroySolution(sol);
    // If every mutant were refused, the searches above would never have run.
    EXPECT_GT(loaded, 0);
}

TEST_F(cAreaGridTest, TwoFindersOfDifferentAreaSidesKeepTheirOwnMarkers)
{
    std::vector<std::string> open(40, std::string(40, '.'));
    cAreaPathProbe* big = Finder(AreaPathFromAscii({open}, 8, 1.0f));
    cAreaPathProbe* small = Finder(AreaPathFromAscii({{"..", ".."}}, 1, 1.0f));
    // Both sizes fit A * A / 8 + 1: 64 / 8 + 1 = 9 and 1 / 8 + 1 = 1. The small finder is made
    // second, so a size shared by the class would leave the big one searching with markers of 1
    // byte.
    EXPECT_EQ(big->m_nMarkerSize, 9);
    EXPECT_EQ(small->m_nMarkerSize, 1);
    cPathSolInterface* sol = big->CreateSolution(-1);
    ASSERT_EQ(big->FindSolution(big->At(0, 0), big->At(39, 39), sol), 1);
    big->RunUntilDone(sol);
    auto* area = static_cast<cAreaPathSol*>(sol);
    EXPECT_EQ(area->GoalReached(), 1);
    big->DestroySolution(sol);
}

// ---- through the world's map load and save -------------------------------------------------------

class cAreaPathWorldTest : public cWorldTest
{
};

TEST_F(cAreaPathWorldTest, ChunkMakesAnAreaFinderAndSavesItBack)
{
    tWorldGenOptions options;
    options.areaPath = 4;
    const std::string map = Generate("path.bsp", "tworooms", nullptr, options);
    const size_t chunk = FindChunk(map, CHUNK_NEWPATHGRID);
    ASSERT_NE(chunk, std::string::npos);
    const std::vector<uint8_t> block = AreaPathWrite(Generated());
    // FindChunk gives the start of the chunk's header: the payload length is at + 4 and the
    // payload at + 8.
    EXPECT_EQ(map.substr(chunk + 8, LoadLE32(&map[chunk + 4])), std::string(block.begin(), block.end()));

    cBspTree world;
    ASSERT_EQ(world.Load(Path("path.bsp").c_str(), kAllFlags, 0), 1) << LogText();
    auto* finder = dynamic_cast<cAreaPathFinder*>(world.m_pPathFinder);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->m_nLayers, 2);
    // The flag is class-wide, so it is put back right after the save to keep later tests
    // unaffected.
    cBspTree::inCompiler = 1;
    world.Save(Path("saved.bsp").c_str(), BSP_SAVE_WORLD);
    cBspTree::inCompiler = 0;
    const std::string saved = ReadWholeFile(Path("saved.bsp"));
    // Searches for header and payload as one run of bytes, since the chunk may lie at another
    // offset in the saved map.
    EXPECT_NE(saved.find(map.substr(chunk, 8 + block.size())), std::string::npos);
    EXPECT_NE(LogText().find("written new pathgrid\n"), std::string::npos);
}

TEST_F(cAreaPathWorldTest, BrokenChunkIsDroppedWithTheWorldsWarning)
{
    tWorldGenOptions options;
    options.areaPath = 4;
    std::string map = Generate("path.bsp", "tworooms", nullptr, options);
    const size_t chunk = FindChunk(map, CHUNK_NEWPATHGRID);
    ASSERT_NE(chunk, std::string::npos);
    // 8 skips the chunk header and 56 is the place of A within the block. The length stays right,
    // so only the grid's own check can refuse it.
    StoreLE32(&map[chunk + 8 + 56], 257);   // A = 257
    cBspTree world;
    // A refused path grid costs the world only its finder; the map itself still loads.
    ASSERT_EQ(world.Load(Write("bad.bsp", map).c_str(), kAllFlags, 0), 1);
    EXPECT_EQ(world.m_pPathFinder, nullptr);
    EXPECT_EQ(CountOf(LogText(), "WARNING: failed loading new pathgrid !\n"), 1);
}

}   // namespace
