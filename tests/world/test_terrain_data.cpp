// The terrain's data: the terrain block (round trip, broken blocks), the
// point queries against a brute-force plane through the triangle under
// the point, the direction map, scaling and the split names.
#include "terrain_test_support.h"

#include <cstdlib>

#include "io/mem_file.h"
#include "io/stream_endian.h"
#include "world/bsp_file_records.h"

namespace
{
// The terrain block of t as Save writes it.
std::string SavedBlock(cTerrain& t, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    t.Save(f);
    fclose(f);
    return ReadWholeFile(path);
}

// Returns 0 both when the bytes cannot be opened and when Load refuses them. withHidden 0 tells
// Load that the block has no hidden-block part.
int LoadBlock(cTerrain& t, const std::string& bytes, int withHidden = 1)
{
    cMemFile file;
    if (!file.Open(bytes.data(), int64_t(bytes.size())))
        return 0;
    return t.Load(&file, 0, withHidden);
}

}   // namespace

TEST_F(cTerrainTest, BlockRoundTripClearsOddSamplesAndKeepsHiddenEntries)
{
    cTerrain* t = MakeTerrain(3, 11);
    t->heights[5] = 101;
    strcpy(t->shaderPath, "terrain\\field.tga");
    strcpy(t->auxName, "aux");
    t->flags = 0x1234;
    // Each entry packs the level from bit 28, x from bit 14 and z below. Level l has 2^l blocks a
    // side: the first entry (level 2, x 1, z 3) fits 4 x 4 and the second (level 3, x 7, z 0) fits
    // 8 x 8.
    const uint32_t hidden[3] = {2u << 28 | 1u << 14 | 3u, 3u << 28 | 7u << 14 | 0u, 1u << 28 | 2u << 14 | 0u};
    t->invisible = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(sizeof(hidden)));
    memcpy(t->invisible, hidden, sizeof(hidden));
    t->numInvisible = 3;
    const std::string bytes = SavedBlock(*t, Path("t.bin"));
    // 552 is 32 bytes of header, 512 of names, 4 of flags and 4 for the hidden count. Added to
    // that are two bytes for each of the 9 * 9 samples and four for each hidden entry.
    ASSERT_EQ(bytes.size(), 552u + 2 * 81 + 4 * 3);

    cTerrain back;
    ASSERT_EQ(LoadBlock(back, bytes), 1) << LogText();
    EXPECT_EQ(back.size, 9);
    EXPECT_EQ(back.levels, 3);
    EXPECT_EQ(back.heights[5], 100) << "bit 0 is cleared";
    for (int i = 0; i < 81; ++i)
        EXPECT_EQ(back.heights[i], t->heights[i] & 0xFFFE);
    EXPECT_STREQ(back.shaderPath, "terrain\\field.tga");
    EXPECT_STREQ(back.auxName, "aux");
    EXPECT_EQ(back.flags, 0x1234u);
    EXPECT_FLOAT_EQ(back.invScale[0], 0.5f);
    // The entry at level 1 with x = 2 lies outside the 2 x 2 blocks: skipped and logged.
    ASSERT_EQ(back.numInvisible, 2);
    EXPECT_EQ(back.invisible[0], hidden[0]);
    EXPECT_EQ(back.invisible[1], hidden[1]);
    EXPECT_NE(LogText().find("terrain: hidden block entry 0x10008000 outside the grid skipped"), std::string::npos);

    // Without the hidden-block part the block ends after the flag word.
    cTerrain old;
    ASSERT_EQ(LoadBlock(old, bytes.substr(0, 548 + 2 * 81), 0), 1);
    EXPECT_EQ(old.numInvisible, 0);
    EXPECT_EQ(old.invisible, nullptr);
    sdelete(t);
}

TEST_F(cTerrainTest, BrokenBlocksFailWithoutAllocatingPastThem)
{
    cTerrain* t = MakeTerrain(2, 3);
    const std::string good = SavedBlock(*t, Path("t.bin"));
    sdelete(t);
    // Five samples a side at two bytes each follow the 32-byte header. Counted from their end, the
    // flag word is at 512 and the hidden count at 516, so the cuts at 514 and 518 fall inside
    // them.
    const size_t samplesEnd = 32 + 2 * 25;
    struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header cut", good.substr(0, 20)},
        {"samples cut", good.substr(0, samplesEnd - 2)},
        {"names cut", good.substr(0, samplesEnd + 300)},
        {"flag word cut", good.substr(0, samplesEnd + 514)},
        {"hidden count cut", good.substr(0, samplesEnd + 518)},
        {"hidden entries beyond the block", good + std::string("\0\0\0", 3)},
        {"levels 0", good},
        {"levels 15", good},
        {"size not 2^levels + 1", good},
        {"huge size", good},
        {"zero cell size", good},
        {"height unit not a number", good},
    };
    // The indexes follow the order of the table above. Case 5 announces one hidden entry, but only
    // 3 of its 4 bytes are there.
    Put32(cases[5].bytes, samplesEnd + 516, 1);
    Put32(cases[6].bytes, 4, 0);
    Put32(cases[7].bytes, 4, 15);
    Put32(cases[8].bytes, 0, 6);
    // Size and levels agree here, so the 2^levels + 1 rule does not catch it. The samples would
    // take about 537 MB, and Load has to see that the block is too short for them.
    Put32(cases[9].bytes, 0, (1u << 14) + 1);
    Put32(cases[9].bytes, 4, 14);
    Put32(cases[10].bytes, 20, 0);
    // A quiet NaN, for which every ordered comparison is false, so a test for values at or below 0
    // would let it through.
    Put32(cases[11].bytes, 24, 0x7FC00000u);
    for (const auto& c : cases)
    {
        cTerrain back;
        EXPECT_EQ(LoadBlock(back, c.bytes), 0) << c.what;
    }
    cTerrain back;
    EXPECT_EQ(LoadBlock(back, good), 1) << "the unbroken block loads";
}

TEST_F(cTerrainTest, HeightAndNormalMatchThePlaneThroughTheTriangleUnderThePoint)
{
    cTerrain* t = MakeTerrain(7, 42, 1.5f);
    srand(1234);
    int evenCells = 0, oddCells = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const float u = float(rand()) / float(RAND_MAX) * 127.999f, v = float(rand()) / float(RAND_MAX) * 127.999f;
        const float x = t->origin.x + u * t->scale.x, z = t->origin.z + v * t->scale.z;
        // The grid position as the terrain sees it after the float round trip.
        const float gu = (x - t->origin.x) * t->invScale[0], gv = (z - t->origin.z) * t->invScale[2];
        if (int(gu) >= 128 || int(gv) >= 128)
            continue;
        ((int(gu) + int(gv)) % 2 ? oddCells : evenCells)++;
        tVect3 want;
        const float h = BruteHeight(*t, gu, gv, &want);
        const float tolerance = 1e-3f * (1.0f + std::fabs(h));
        EXPECT_NEAR(t->GetHeight(x, z), h, tolerance) << u << " " << v;
        float h2 = 0.0f;
        tVect3 n;
        ASSERT_EQ(t->GetHeightAndNormal(x, z, h2, n), 1);
        EXPECT_NEAR(h2, h, tolerance);
        tVect3 n2;
        ASSERT_EQ(t->GetNormal(x, z, n2), 1);
        EXPECT_NEAR(VectLen(n), 1.0f, 1e-5f);
        EXPECT_GT(n.y, 0.0f);
        // For unit vectors the dot product is the cosine of the angle between them, so 1e-4 allows
        // about 0.8 degrees.
        EXPECT_NEAR(Dot(n, want), 1.0f, 1e-4f) << u << " " << v;
        EXPECT_NEAR(Dot(n2, want), 1.0f, 1e-4f);
    }
    // Cells whose column plus row is even and those where it is odd are counted apart, so that
    // neither kind can drop out of the sample unnoticed.
    EXPECT_GT(evenCells, 1000);
    EXPECT_GT(oddCells, 1000);

    // The last row and column are outside; so is anything a cell or more before the origin.
    const float lastX = t->origin.x + 128.0f * t->scale.x, lastZ = t->origin.z + 128.0f * t->scale.z;
    // Marker values: the refused queries below must leave h and n as they were.
    float h = -7.0f;
    tVect3 n(9, 9, 9);
    EXPECT_EQ(t->GetHeight(lastX, t->origin.z + 3.0f), 0.0f);
    EXPECT_EQ(t->GetHeight(t->origin.x + 3.0f, lastZ, h), 0);
    EXPECT_EQ(t->GetNormal(lastX, lastZ, n), 0);
    EXPECT_EQ(t->GetHeightAndNormal(t->origin.x - 1.6f, t->origin.z, h, n), 0);
    EXPECT_EQ(h, -7.0f);
    EXPECT_EQ(n.x, 9.0f);
    EXPECT_EQ(t->GetHeight(1e30f, -1e30f), 0.0f);
    // A u between -1 and 0 truncates into the first cell.
    ASSERT_EQ(t->GetHeight(t->origin.x - 0.5f * t->scale.x, t->origin.z + 0.25f, h), 1);
    // The triangle's plane is extended past the grid's edge to u = -0.5, so the height is
    // extrapolated, not clamped.
    EXPECT_NEAR(h, BruteHeight(*t, -0.5f, 0.25f / t->scale.z, nullptr), 1e-2f);
    sdelete(t);
}

TEST_F(cTerrainTest, FlatTerrainAndHeightLimits)
{
    cTerrain* t = MakeTerrain(3, 0, 2.0f, 300);
    for (float f : {0.1f, 0.9f, 3.5f, 7.99f})
    {
        tVect3 n;
        float h;
        ASSERT_EQ(t->GetHeightAndNormal(t->origin.x + f * 2.0f, t->origin.z + (8.0f - f) * 2.0f, h, n), 1);
        EXPECT_FLOAT_EQ(h, t->origin.y + 300.0f * t->scale.y);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_FLOAT_EQ(n.y, 1.0f);
    }
    // The limits come from the format, not the samples.
    cTerrain* zero = MakeTerrain(2, 0, 1.0f, 0);
    // All samples are 0, yet the maximum is that of the largest 16-bit sample, 65535.
    EXPECT_FLOAT_EQ(zero->GetMaxHeight(), zero->origin.y + 65535.0f * zero->scale.y);
    EXPECT_FLOAT_EQ(zero->GetMinHeight(), zero->origin.y);
    sdelete(zero);
    sdelete(t);
}

TEST_F(cTerrainTest, DirectionMapBlendsTwoBitTexels)
{
    cTerrain* t = MakeTerrain(3, 1);
    EXPECT_EQ(t->GetDirMap(t->origin.x + 1.0f, t->origin.z + 1.0f), 1.0f) << "no direction map";
    // 32 texels of 1 unit: tile 0 uniform 3, tile 1 a block of rows 0..3 by
    // column, tiles 64 and 65 block 1 (all 2) and uniform 1.
    std::string p(28, '\0');
    // The header is 28 bytes, with texel size 1.0 at 0, texels per side at 8, block count at 12
    // and tile count at 16. Tiles are 16 texels wide and tile rows lie 64 entries apart, so the 2
    // x 2 tiles here are 0, 1, 64 and 65, and the table needs 66 entries.
    Put32(p, 0, 0x3F800000u);
    Put32(p, 8, 32);
    Put32(p, 12, 2);
    Put32(p, 16, 66);
    std::string tiles(2 * 66, '\0');
    for (int i = 0; i < 66; ++i)
        Put16(tiles, size_t(2 * i), 0x4000);
    // A value in the top two bits makes the tile uniform, so 0xC000 is 3 and the 0x4000 filled in
    // above is 1. With both bits clear, the entry is a block number.
    Put16(tiles, 0, 0xC000);
    Put16(tiles, 2, 0);
    Put16(tiles, 128, 1);
    std::string blocks(128, '\0');
    for (int row = 0; row < 16; ++row)
    {
        uint32_t w = 0, two = 0;
        for (int col = 0; col < 16; ++col)
        {
            w |= uint32_t(col & 3) << (2 * col);
            two |= 2u << (2 * col);
        }
        Put32(blocks, size_t(4 * row), w);
        Put32(blocks, size_t(64 + 4 * row), two);
    }
    const std::string payload = p + tiles + blocks;
    cBspBytesIn in(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    ASSERT_EQ(t->ReadDirMap(in), 1) << LogText();
    const float ox = t->origin.x, oz = t->origin.z;
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 3.5f, oz + 3.5f), 0.999f) << "uniform 3";
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 17.0f, oz + 2.0f), 0.333f) << "block texel value 1";
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 18.5f, oz + 2.0f), (2.0f + 0.5f) * 0.333f) << "blend of 2 and 3";
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 4.0f, oz + 20.0f), 2.0f * 0.333f);
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 20.0f, oz + 20.0f), 0.333f);
    // The last texel row and column blend with themselves.
    EXPECT_FLOAT_EQ(t->GetDirMap(ox + 31.5f, oz + 31.5f), 0.333f);
    EXPECT_EQ(t->GetDirMap(ox + 32.0f, oz + 1.0f), 1.0f);
    EXPECT_EQ(t->GetDirMap(ox - 1.5f, oz + 1.0f), 1.0f);

    // Broken maps are dropped whole with a log line.
    struct
    {
        const char* why;
        size_t at;
        uint32_t value;
        size_t cut;
    } cases[] = {
        {"texel size", 0, 0, 0},
        {"texel size", 0, 0xBF800000u, 0},
        {"texel size", 0, 0x7FC00000u, 0},
        {"texels per side", 8, 0, 0},
        {"texels per side", 8, 1025, 0},
        {"tile count", 16, 65, 0},
        {"tile count", 16, 0x40000000u, 0},
        {"block count", 12, 3, 0},
        {"block count", 12, 0xFFFFFFFFu, 0},
        {"tile names a missing block", 28 + 2, 2, 0},
        {"block count", 0, 0x3F800000u, payload.size() - 64},
        {"record cut short", 0, 0x3F800000u, 20},
    };
    // Tile count 65 is one short of 66, 1025 texels need a 65th tile in a row of 64, and block
    // count 3 asks for 192 bytes of blocks where 128 follow. The last two cases rewrite the texel
    // size unchanged, so only the cut breaks them.
    for (const auto& c : cases)
    {
        std::string bad = payload;
        if (c.at == 28 + 2)
            Put16(bad, c.at, uint16_t(c.value));
        else
            Put32(bad, c.at, c.value);
        if (c.cut)
            bad.resize(c.cut);
        const size_t mark = LogText().size();
        cBspBytesIn bin(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
        EXPECT_EQ(t->ReadDirMap(bin), 0) << c.why;
        EXPECT_EQ(t->GetDirMapData(), nullptr);
        EXPECT_NE(LogText().substr(mark).find(std::string("direction map dropped (") + c.why + ")"), std::string::npos)
            << c.why << LogText().substr(mark);
    }
    sdelete(t);
}

TEST_F(cTerrainTest, ScaleMultipliesPlacementAndErrors)
{
    cTerrain* t = MakeTerrain(4, 5);
    const tVect3 origin = t->origin, scale = t->scale;
    float errors[256];
    memcpy(errors, t->errorTable, sizeof(errors));
    cTerrain::updateLodError = 0;
    t->Scale(2.0f);
    EXPECT_FLOAT_EQ(t->origin.x, 2.0f * origin.x);
    EXPECT_FLOAT_EQ(t->origin.y, 2.0f * origin.y);
    EXPECT_FLOAT_EQ(t->scale.z, 2.0f * scale.z);
    EXPECT_FLOAT_EQ(t->scale.y, 2.0f * scale.y);
    EXPECT_FLOAT_EQ(t->invScale[0], 0.5f / scale.x);
    // The errors grow with the square of the factor, 2 * 2 = 4, unlike the lengths.
    EXPECT_FLOAT_EQ(t->errorTable[255], 4.0f * errors[255]);
    EXPECT_FLOAT_EQ(t->errorTable[100], 4.0f * errors[100]);
    EXPECT_EQ(cTerrain::updateLodError, 1);
    // Queries follow: the same grid point answers twice as high above the doubled origin.
    EXPECT_NEAR(t->GetHeight(t->origin.x + 4.0f * t->scale.x, t->origin.z + 4.0f * t->scale.z),
                t->origin.y + float(t->Sample(4, 4)) * t->scale.y, 1e-3f);
    sdelete(t);
}

TEST_F(cTerrainTest, SplitsAndTheirShaderNames)
{
    // The level is the largest one with 4^level splits not above the count, and at least 0: 63
    // gives level 2 with 16 splits, 64 gives level 3. splitScale is one over the cells along a
    // split's side, so 16 >> 2 = 4 cells give 0.25.
    struct
    {
        int count, level, splits;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {4, 1, 4}, {5, 1, 4}, {16, 2, 16}, {63, 2, 16}, {64, 3, 64}};
    cTerrain* t = MakeTerrain(4, 2);
    for (const auto& c : cases)
    {
        t->SetSplits(c.count);
        EXPECT_EQ(t->splitLevel, c.level) << c.count;
        EXPECT_EQ(t->GetNumSplits(), c.splits) << c.count;
        EXPECT_FLOAT_EQ(t->splitScale, 1.0f / float(16 >> c.level));
    }
    // A split level beyond the last block level is held to it.
    t->SetSplits(1 << 12);
    // 4096 is 4^6 and would be level 6; level 3 leaves splits of 2 cells a side, hence 0.5.
    EXPECT_EQ(t->splitLevel, 3);
    EXPECT_FLOAT_EQ(t->splitScale, 0.5f);

    strcpy(t->shaderPath, "c:\\maps\\Outdoor\\field.tga");
    t->SetSplits(4);
    t->AfterLoad(1);
    for (int i = 0; i < 4; ++i)
    {
        // The name is the file's, upper-cased and without directory and extension, followed by 00
        // to 03.
        EXPECT_STREQ(t->GetSplitName(i), (std::string("FIELD0") + char('0' + i)).c_str());
        EXPECT_EQ(t->GetSplitShader(i), -1) << "no shader manager";
    }
    // The four splits are numbered 0 to 3; numbers on either side are ignored.
    t->SetSplitShader(4, "beyond");
    t->SetSplitShader(-1, "before");
    EXPECT_STREQ(t->GetSplitName(3), "FIELD03");
    t->Free();
    t->Free();
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->GetNumSplits(), 0);
    sdelete(t);
}

TEST_F(cTerrainTest, BackslashesAreDoubledInTheCopy)
{
    char out[64] = {};
    // Each backslash is doubled on its own, even next to another, so the three here become six.
    TerrainCopyDoubleBackslash("a\\b\\\\c", out);
    EXPECT_STREQ(out, "a\\\\b\\\\\\\\c");
    // With a null on either side the call writes nothing, so out keeps the earlier result.
    TerrainCopyDoubleBackslash(nullptr, out);
    TerrainCopyDoubleBackslash("x", nullptr);
    EXPECT_STREQ(out, "a\\\\b\\\\\\\\c");
}
