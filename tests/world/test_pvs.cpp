// Potentially visible sets: the packed-row decoder, the cache of unpacked
// rows and the world's PVS operations.
#include <cstring>

#include "world_test_support.h"

namespace
{
const int kPvsLoad = BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

// The items have to fill the row exactly. A byte other than 0x00 and 0xFF stands for itself, while
// 0x00 or 0xFF is followed by a count byte holding the run length less one. When the items give
// too few or too many bytes, or a run lacks its count, the result is 0 and the whole row becomes
// 0xFF, so damaged data shows too much rather than hiding something.
TEST(PvsDecodeRow, ItemsFillTheRowOrTheRowIsAllVisible)
{
    struct tCase
    {
        const char* what;
        std::vector<uint8_t> packed;
        int rowBytes;
        int ok;
        std::vector<uint8_t> row;
    };
    // The runs case, for example, gives 2 + 1 zeros, the literal 0x81 and 1 + 1 bytes of 0xFF, six
    // in all. The long run asks for ten bytes in a four-byte row.
    const tCase cases[] = {
        {"literals", {0x12, 0x34}, 2, 1, {0x12, 0x34}},
        {"runs", {0x00, 2, 0x81, 0xFF, 1}, 6, 1, {0, 0, 0, 0x81, 0xFF, 0xFF}},
        {"a full 256-byte run", {0x00, 255}, 256, 1, std::vector<uint8_t>(256, 0)},
        {"short", {0x00, 1}, 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"long run", {0x00, 9}, 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"long literals", {1, 2, 3}, 2, 0, {0xFF, 0xFF}},
        {"pair cut short", {0x05, 0x00}, 2, 0, {0xFF, 0xFF}},
        {"empty", {}, 1, 0, {0xFF}},
    };
    for (const tCase& c : cases)
    {
        // A guard byte after the row catches any write past its end.
        std::vector<uint8_t> row(size_t(c.rowBytes) + 1, 0x5A);
        // data() of the empty case may be null, so a length of 0 has to be enough to keep the
        // decoder from reading.
        EXPECT_EQ(PvsDecodeRow(c.packed.data(), int(c.packed.size()), row.data(), c.rowBytes), c.ok) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.end() - 1), c.row) << c.what;
        EXPECT_EQ(row.back(), 0x5A) << c.what;
    }
}

// Leaf n has bit n % 8 of byte n / 8, so leaf 5 is tested with 0x20 in the first byte. The answer
// is the masked byte, not 1, hence the comparisons with 0 elsewhere.
TEST(LeafPvs, TestLeafGivesTheMaskedByteAndVegetationIsAlwaysVisible)
{
    uint8_t leafRow[2] = {0x20, 0x00}, modelRow[1] = {0x00};
    tLeafPvs pvs{leafRow, modelRow};
    // maxModel is static and so shared by every tLeafPvs; the old value goes back at the end for
    // the other tests.
    const int saved = tLeafPvs::maxModel;
    tLeafPvs::maxModel = 3;
    EXPECT_EQ(pvs.TestLeaf(5), 0x20);
    EXPECT_EQ(pvs.TestLeaf(4), 0);
    EXPECT_EQ(pvs.TestModel(2), 0);
    // Bit 3 of the row is clear, so this 1 can only come from the maxModel check.
    EXPECT_EQ(pvs.TestModel(3), 1) << "placements from maxModel on carry no bit";
    modelRow[0] = 0x04;
    EXPECT_NE(pvs.TestModel(2), 0);
    tLeafPvs::maxModel = saved;
}

class cPvsTest : public cWorldTest
{
protected:
    // A generated map, loaded, with its PVS made as loading does.
    void LoadMap(const char* preset, const int* args, const tWorldGenOptions& options = tWorldGenOptions())
    {
        Generate("pvs.bsp", preset, args, options);
        ASSERT_EQ(m_world.Load(Path("pvs.bsp").c_str(), kPvsLoad, 0), 1) << LogText();
        m_world.CreatePvs();
    }
    tVect3 LeafCentre(int leaf) const
    {
        const tAABB& b = m_world.m_pLeafs[leaf].bound;
        return (b.min + b.max) * 0.5f;
    }
    // Spare bits of the last byte count as well: a row that sees everything is filled by whole
    // bytes.
    static int AllSet(const uint8_t* row, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            if (row[i] != 0xFF)
                return 0;
        return 1;
    }
    cBspTree m_world;
};

TEST_F(cPvsTest, CacheEvictsTheLeastRecentlyUsedLeaf)
{
    const int corridor[] = {300};
    LoadMap("corridor", corridor);
    ASSERT_EQ(m_world.m_nLeafs, 300);
    ASSERT_EQ(m_world.m_pPvsCache->m_nSlots, 256);

    tLeafPvs pvs;
    m_world.GetLeafPvs(pvs, 7);
    m_world.GetLeafPvs(pvs, 7);
    EXPECT_EQ(m_world.GetPvsCacheMisses(), 1);
    EXPECT_EQ(m_world.GetPvsCacheHits(), 1);

    for (int leaf = 0; leaf < 257; ++leaf)
        m_world.GetLeafPvs(leaf);
    // Leaf 7 was cached first, so it was evicted by the 257th different leaf.
    const int misses = m_world.GetPvsCacheMisses();
    // One miss came from the first request for leaf 7 and 256 from the loop, where leaf 7 is the
    // single hit among 257 requests. That hit makes leaf 7 recent again, so leaf 0 is the least
    // recently used one when leaf 256 needs a slot, which is why leaf 0 misses further down.
    EXPECT_EQ(misses, 1 + 256);
    m_world.GetLeafPvs(256);
    EXPECT_EQ(m_world.GetPvsCacheMisses(), misses) << "the newest leaf is still cached";
    m_world.GetLeafPvs(0);
    EXPECT_EQ(m_world.GetPvsCacheMisses(), misses + 1) << "the oldest leaf was evicted";
    // The list stays a chain of every slot from head to tail.
    int n = 0;
    for (cPvsCache::tListNode* node = m_world.m_pPvsCache->m_pHead; node; node = node->next)
        ++n;
    EXPECT_EQ(n, 256);
    EXPECT_EQ(m_world.m_pPvsCache->m_pTail->next, nullptr);
}

TEST_F(cPvsTest, PointsGetTheirLeafsRowsAndSolidGetsTheDefault)
{
    const int corridor[] = {300};
    LoadMap("corridor", corridor);
    const int leafBytes = m_world.GetPvsLeafRowBytes(), modelBytes = m_world.GetPvsModelRowBytes();
    ASSERT_GT(modelBytes, 0);
    // Vegetation placements have no bits, so the limit is the number of static models without
    // them.
    EXPECT_EQ(tLeafPvs::maxModel, m_world.m_nStaticModels - m_world.m_nVegModels);

    tLeafPvs pvs;
    const int before = cBspTree::users[cBspTree::user].queries[BSP_QUERY_GET_LEAF];
    m_world.GetPvs(pvs, LeafCentre(42));
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_GET_LEAF], before + 1);
    const tLeafPvs byLeaf = m_world.GetLeafPvs(42);
    EXPECT_EQ(pvs.leafRow, byLeaf.leafRow);
    // Model rows are the map's own, not copies.
    EXPECT_EQ(pvs.modelRow, m_world.m_pModelVisRows + 42 * m_world.m_nModelVisRowBytes);
    // Without packed rows the cache sees everything though plain rows exist.
    ASSERT_NE(m_world.m_pVisRows, nullptr);
    EXPECT_TRUE(AllSet(pvs.leafRow, leafBytes));

    // A point this far out lies in no leaf, so both rows come from the default set.
    m_world.GetPvs(pvs, tVect3(-1e6f, -1e6f, -1e6f));
    EXPECT_EQ(pvs.leafRow, m_world.GetDefaultPvs().leafRow);
    EXPECT_TRUE(AllSet(pvs.leafRow, leafBytes));
    EXPECT_TRUE(AllSet(pvs.modelRow, modelBytes));
    for (int m = 0; m < m_world.m_nStaticModels; ++m)
        EXPECT_NE(pvs.TestModel(m), 0);
    EXPECT_EQ(m_world.GetLeafPvs(-1).modelRow, m_world.GetDefaultPvs().modelRow);
}

TEST_F(cPvsTest, MergeAndCopyWriteOnlyTheCallersRows)
{
    const int corridor[] = {20};
    LoadMap("corridor", corridor);
    const int leafBytes = m_world.GetPvsLeafRowBytes(), modelBytes = m_world.GetPvsModelRowBytes();
    // Caller's rows with a guard byte each.
    std::vector<uint8_t> leafRow(size_t(leafBytes) + 1, 0x00), modelRow(size_t(modelBytes) + 1, 0x00);
    leafRow.back() = modelRow.back() = 0x5A;
    tLeafPvs mine{leafRow.data(), modelRow.data()};
    const tLeafPvs source = m_world.GetLeafPvs(3);
    // source points at rows the world owns, so a copy of its bytes is kept to show that neither
    // call below changes them.
    std::vector<uint8_t> sourceBefore(source.leafRow, source.leafRow + leafBytes);

    m_world.MergePvs(mine, source);
    EXPECT_TRUE(AllSet(leafRow.data(), leafBytes));
    EXPECT_EQ(memcmp(modelRow.data(), source.modelRow, size_t(modelBytes)), 0);
    EXPECT_EQ(leafRow.back(), 0x5A);
    EXPECT_EQ(modelRow.back(), 0x5A);

    std::fill(leafRow.begin(), leafRow.end() - 1, 0);
    std::fill(modelRow.begin(), modelRow.end() - 1, 0);
    m_world.CopyPvs(mine, source);
    EXPECT_TRUE(AllSet(leafRow.data(), leafBytes));
    EXPECT_EQ(memcmp(modelRow.data(), source.modelRow, size_t(modelBytes)), 0);
    EXPECT_EQ(leafRow.back(), 0x5A);
    EXPECT_EQ(std::vector<uint8_t>(source.leafRow, source.leafRow + leafBytes), sourceBefore);
    EXPECT_TRUE(AllSet(m_world.GetDefaultPvs().leafRow, leafBytes));
}
}   // namespace

namespace
{
// vis 1 gives a map with plain rows and vis 3 one with packed rows only, which leaves m_pVisRows
// null after loading.
tWorldGenOptions VisOptions(int vis)
{
    tWorldGenOptions o;
    o.vis = vis;
    return o;
}

TEST(WorldGenPackRow, RunsAreAtMost256Bytes)
{
    std::vector<uint8_t> row(600, 0x00);
    row[300] = 0x42;
    std::fill(row.begin() + 301, row.end(), 0xFF);
    std::vector<uint8_t> packed;
    WorldGenPackRow(row.data(), int(row.size()), packed);
    // The 300 zeros split into 256 + 44 and the 299 bytes of 0xFF after 0x42 into 256 + 43. A
    // count byte holds the length less one, giving 255, 43, 255 and 42.
    const std::vector<uint8_t> expected = {0x00, 255, 0x00, 43, 0x42, 0xFF, 255, 0xFF, 42};
    EXPECT_EQ(packed, expected);
    std::vector<uint8_t> back(row.size());
    EXPECT_EQ(PvsDecodeRow(packed.data(), int(packed.size()), back.data(), int(back.size())), 1);
    EXPECT_EQ(back, row);
}

TEST_F(cPvsTest, PackedCorridorMatchesThePlainRows)
{
    const int corridor[] = {300};
    Generate("plain.bsp", "corridor", corridor, VisOptions(1));
    cBspTree plain;
    ASSERT_EQ(plain.Load(Path("plain.bsp").c_str(), kPvsLoad, 0), 1) << LogText();
    LoadMap("corridor", corridor, VisOptions(3));
    ASSERT_TRUE(m_world.HoldsPackedVis());
    EXPECT_EQ(m_world.m_pVisRows, nullptr);
    const int rowBytes = m_world.GetPvsLeafRowBytes();

    for (int leaf : {0, 1, 150, 298, 299})
    {
        tLeafPvs pvs;
        m_world.GetPvs(pvs, LeafCentre(leaf));
        EXPECT_EQ(memcmp(pvs.leafRow, plain.m_pVisRows + leaf * rowBytes, size_t(rowBytes)), 0) << leaf;
        EXPECT_NE(pvs.TestLeaf(leaf), 0);
        // 300 % 8 is 4: the last byte carries leafs 296 to 299 in its low four bits, and the upper
        // four must be 0.
        EXPECT_EQ(pvs.leafRow[rowBytes - 1] >> (300 % 8), 0) << "no bits past the last leaf";
    }
    // A map compiler decodes every row into plain rows.
    cBspTree::inCompiler = 1;
    ASSERT_EQ(m_world.DecodeVisRows(), 1);
    EXPECT_EQ(memcmp(m_world.m_pVisRows, plain.m_pVisRows, size_t(rowBytes) * 300), 0);
    EXPECT_EQ(LogText().find("bad packed visibility row"), std::string::npos);
}

TEST_F(cPvsTest, SightLinesPassDoorwaysButNotWalls)
{
    // Rooms 0 1 / 2 3 with doorways between neighbours, none diagonal.
    const int grid[] = {2, 2};
    LoadMap("grid", grid, VisOptions(3));
    // Leaf numbers need not follow room numbers, so each room's leaf is found by its zone.
    auto leafIn = [&](int room) {
        for (int i = 0; i < m_world.m_nLeafs; ++i)
            if (m_world.m_pLeafs[i].zone == room)
                return i;
        return -1;
    };
    const int leafs[4] = {leafIn(0), leafIn(1), leafIn(2), leafIn(3)};
    const tLeafPvs first = m_world.GetLeafPvs(leafs[0]);
    EXPECT_NE(first.TestLeaf(leafs[1]), 0);
    EXPECT_NE(first.TestLeaf(leafs[2]), 0);
    EXPECT_EQ(first.TestLeaf(leafs[3]), 0) << "the diagonal room is behind walls";
    const tLeafPvs last = m_world.GetLeafPvs(leafs[3]);
    EXPECT_EQ(last.TestLeaf(leafs[0]), 0) << "sight is mutual";

    tWorldGenOptions all = VisOptions(3);
    // The same grid again with everything visible: the leaf numbers found above are used once
    // more, and the diagonal room turning visible shows that it was the walls that hid it.
    all.visAll = 1;
    LoadMap("grid", grid, all);
    EXPECT_NE(m_world.GetLeafPvs(leafs[0]).TestLeaf(leafs[3]), 0);
}

TEST_F(cPvsTest, BrokenPackedRowsSeeEverythingAndFallingOffsetsAreRefused)
{
    const int grid[] = {3, 3};
    const std::string bytes = Generate("good.bsp", "grid", grid, VisOptions(3));
    const size_t at = FindChunk(bytes, CHUNK_VIS_PACKED);
    ASSERT_NE(at, std::string::npos);

    cBspTree good;
    ASSERT_EQ(good.Load(Path("good.bsp").c_str(), kPvsLoad, 0), 1);
    const int n = good.m_nLeafs;
    // The chunk is an 8-byte header, n + 1 row offsets of 4 bytes and then the packed data; the
    // extra offset marks the end of the last row.
    const size_t data = at + 8 + 4 * size_t(n) + 4;
    // Every row's first item becomes a long run: rows then decode long.
    std::string bad = bytes;
    for (int i = 0; i < n; ++i)
    {
        const size_t row = data + LoadLE32(&bad[at + 8 + 4 * size_t(i)]);
        // 0x00 0xFE asks for 255 zero bytes, far more than a row of this nine-room map holds.
        bad[row] = char(0x00);
        bad[row + 1] = char(0xFE);
    }
    const size_t mark = LogSize();
    // The offsets are intact, so loading succeeds; the damage shows only when a row is decoded.
    ASSERT_EQ(m_world.Load(Write("bad.bsp", bad).c_str(), kPvsLoad, 0), 1) << LogText();
    m_world.CreatePvs();
    for (int leaf = 0; leaf < n; ++leaf)
        EXPECT_TRUE(AllSet(m_world.GetLeafPvs(leaf).leafRow, m_world.GetPvsLeafRowBytes())) << leaf;
    EXPECT_EQ(CountOf(LogTextFrom(mark), "bad packed visibility row"), 1) << "logged once per map";

    std::string falling = bytes;
    // Offsets are checked at load time, unlike the contents of the rows. Leaf 1 would start one
    // byte past the start of leaf 2, giving a row of negative length, so the whole map is refused.
    Put32(falling, at + 8 + 4, LoadLE32(&falling[at + 8 + 8]) + 1);   // leaf 1 after leaf 2
    EXPECT_EQ(m_world.Load(Write("falling.bsp", falling).c_str(), kPvsLoad, 0), 0);
    EXPECT_NE(LogText().find("row offset"), std::string::npos);
}
}   // namespace
