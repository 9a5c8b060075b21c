// Generated maps stand with y up, as the engine does: every preset's floors
// face +y under a ray cast straight down, the yard's terrain lies on its
// floor with the heights the generator wrote, and the water volume answers
// the content query where it stands.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "world/bsp_rain.h"
#include "world/ray_flags.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"
#include "world_test_support.h"

namespace
{
const int kLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

struct tPreset
{
    const char* name;
    int args[2];
};
const tPreset kPresets[] = {{"onebox", {0, 0}}, {"tworooms", {0, 0}}, {"corridor", {5, 0}},
                            {"grid", {2, 3}},   {"demo", {0, 0}}};

// The cells of a preset, in the world's frame.
struct tCells
{
    int dims[3] = {0, 0, 0};
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    bool Empty(int x, int y, int z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < dims[0] && y < dims[1] && z < dims[2] &&
               empty[size_t((z * dims[1] + y) * dims[0] + x)];
    }
};

class cWorldFrameTest : public cWorldTest
{
protected:
    tCells Cells(const tPreset& p)
    {
        tCells c;
        EXPECT_EQ(WorldGenLayoutCells(p.name, p.args, c.dims, c.empty, c.rooms), 1) << p.name;
        return c;
    }
};

TEST_F(cWorldFrameTest, EveryPresetsFloorsFaceUpUnderARayCastStraightDown)
{
    const float cell = WorldGenCellSize();
    for (const tPreset& p : kPresets)
    {
        SCOPED_TRACE(p.name);
        cBspTree world;
        ASSERT_EQ(world.Load(Write("frame.bsp", Generate("frame.bsp", p.name, p.args)).c_str(), kLoad, 0), 1)
            << LogText();
        const tCells c = Cells(p);
        int floors = 0;
        for (int z = 0; z < c.dims[2]; ++z)
            for (int y = 1; y < c.dims[1]; ++y)
                for (int x = 0; x < c.dims[0]; ++x)
                {
                    if (!c.Empty(x, y, z) || c.Empty(x, y - 1, z))
                        continue;
                    // Three quarters into the cell along x and z, clear of the
                    // first room's crate, clip brush, arch and placements; from
                    // just under the cell's top.
                    const tVect3 from((float(x) + 0.75f) * cell, float(y + 1) * cell - 1.0f,
                                      (float(z) + 0.75f) * cell);
                    tRayHitInfo hit;
                    memset(&hit, 0, sizeof(hit));
                    ASSERT_EQ(world.RayHit(from, tVect3(0, -1, 0), 2.0f * cell, hit, RAY_SURFACE), 1)
                        << x << " " << y << " " << z;
                    EXPECT_NEAR(hit.point.y, float(y) * cell, 1e-3f) << x << " " << y << " " << z;
                    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f) << x << " " << y << " " << z;
                    ASSERT_GE(hit.surface, 0);
                    EXPECT_GT(world.m_pSurfs[hit.surface].plane >= 0
                                  ? world.m_pPlanes[world.m_pSurfs[hit.surface].plane].normal.y
                                  : 0.0f,
                              0.99f);
                    ++floors;
                }
        EXPECT_GT(floors, 0);
        // The last room is open to the sky above: its ceiling is sky, facing down.
        const std::vector<int>& yard = c.rooms.back();
        const tVect3 mid((float(yard[0] + yard[3]) * 0.5f + 0.25f) * cell, (float(yard[1]) + 0.5f) * cell,
                         (float(yard[2] + yard[5]) * 0.5f + 0.25f) * cell);
        tRayHitInfo up;
        memset(&up, 0, sizeof(up));
        ASSERT_EQ(world.RayHit(mid, tVect3(0, 1, 0), float(yard[4] - yard[1] + 1) * cell, up, RAY_SURFACE), 1);
        EXPECT_NEAR(up.point.y, float(yard[4]) * cell, 1e-3f);
        EXPECT_NEAR(up.normal.y, -1.0f, 1e-5f);
        ASSERT_GE(up.surface, 0);
        EXPECT_TRUE(world.m_pSurfs[up.surface].flags & SURF_SKY);
    }
}

TEST_F(cWorldFrameTest, TheYardsTerrainLiesOnItsFloorWithTheWrittenHeights)
{
    const tPreset demo = kPresets[4];
    cBspTree built;
    ASSERT_EQ(WorldGenBuild(built, demo.name, demo.args, tWorldGenOptions()), 1);
    cBspTree world;
    ASSERT_EQ(world.Load(Write("yard.bsp", Generate("yard.bsp", demo.name, demo.args)).c_str(), kLoad, 0), 1)
        << LogText();
    const cTerrain* written = built.GetTerrain();
    cTerrain* t = world.GetTerrain();
    ASSERT_NE(written, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->size, written->size);
    const float cell = WorldGenCellSize();
    const std::vector<int> yard = Cells(demo).rooms.back();
    // The height field spans the yard's floor and rises from just above it.
    EXPECT_FLOAT_EQ(t->origin.x, float(yard[0]) * cell);
    EXPECT_FLOAT_EQ(t->origin.z, float(yard[2]) * cell);
    EXPECT_GT(t->origin.y, float(yard[1]) * cell);
    EXPECT_LT(t->origin.y + 16383.0f * t->scale.y, float(yard[4]) * cell);
    EXPECT_FLOAT_EQ(t->origin.x + float(t->size - 1) * t->scale.x, float(yard[3]) * cell);
    EXPECT_FLOAT_EQ(t->origin.z + float(t->size - 1) * t->scale.z, float(yard[5]) * cell);
    // At the samples under the corners and centres of the yard's cells
    // (the far edges lie outside the grid's half-open range): the written
    // heights along +y.
    for (int z = 2 * yard[2]; z < 2 * yard[5]; ++z)
        for (int x = 2 * yard[0]; x < 2 * yard[3]; ++x)
        {
            const int c = int(std::lround((float(x) * 0.5f * cell - t->origin.x) / t->scale.x));
            const int r = int(std::lround((float(z) * 0.5f * cell - t->origin.z) / t->scale.z));
            ASSERT_TRUE(c >= 0 && c < t->size && r >= 0 && r < t->size);
            const float sx = t->origin.x + float(c) * t->scale.x, sz = t->origin.z + float(r) * t->scale.z;
            const float expected = t->origin.y + float(written->heights[r * t->size + c]) * t->scale.y;
            float h = 0.0f;
            ASSERT_EQ(t->GetHeight(sx, sz, h), 1) << x << " " << z;
            EXPECT_NEAR(h, expected, 1e-3f) << x << " " << z;
        }
    // A ray straight down meets the ground first, in a leaf of the yard
    // (the leaf is what a host grounding an agent finds its nodes by).
    const tVect3 middle(t->origin.x + 100.0f, float(yard[4]) * cell - 1.0f, t->origin.z + 100.0f);
    tRayHitInfo hit;
    memset(&hit, 0, sizeof(hit));
    hit.leaf = -7;
    ASSERT_EQ(world.RayHit(middle, tVect3(0, -1, 0), 400.0f, hit, RAY_SURFACE | RAY_TERRAIN), 1);
    EXPECT_EQ(hit.type, RAYHIT_TERRAIN);
    float ground = 0.0f;
    ASSERT_EQ(t->GetHeight(middle.x, middle.z, ground), 1);
    EXPECT_NEAR(hit.point.y, ground, 1e-2f);
    EXPECT_GT(hit.normal.y, 0.5f);
    ASSERT_GE(hit.leaf, 0);
    EXPECT_EQ(hit.leaf, world.GetLeaf(hit.point));
    EXPECT_EQ(world.m_pLeafs[hit.leaf].zone, world.m_nZones - 1);
}

// The terrain's visibility rows against what a leaf outside the yard really
// sees: rays from points of every such leaf's cell through points of each
// doorway into the yard that meet the ground meet it in a block of that
// leaf's row, and the rows still leave out blocks no doorway shows.
TEST_F(cWorldFrameTest, ALeafOutsideTheYardSeesTheTerrainBlocksItsDoorwayShows)
{
    const tPreset demo = kPresets[4];
    cBspTree world;
    ASSERT_EQ(world.Load(Write("rows.bsp", Generate("rows.bsp", demo.name, demo.args)).c_str(), kLoad, 0), 1)
        << LogText();
    const cTerrain* t = world.GetTerrain();
    ASSERT_NE(t, nullptr);
    const int s = world.m_nTerVisSize, shift = world.m_nTerVisLevel;
    ASSERT_EQ(s, (t->size - 1) >> shift);
    const float cell = WorldGenCellSize();
    const tCells c = Cells(demo);
    const std::vector<int>& yard = c.rooms.back();
    auto inYard = [&](int x, int y, int z) {
        return x >= yard[0] && x < yard[3] && y >= yard[1] && y < yard[4] && z >= yard[2] && z < yard[5];
    };
    // The doorways' faces toward the yard, as points spread over each face.
    std::vector<tVect3> through;
    for (int z = 0; z < c.dims[2]; ++z)
        for (int y = 0; y < c.dims[1]; ++y)
            for (int x = 0; x < c.dims[0]; ++x)
                for (int axis = 0; axis < 3 && c.Empty(x, y, z) && !inYard(x, y, z); ++axis)
                    for (int step = -1; step <= 1; step += 2)
                    {
                        int n[3] = {x, y, z};
                        n[axis] += step;
                        if (!inYard(n[0], n[1], n[2]))
                            continue;
                        for (int i = 0; i < 4; ++i)
                            for (int j = 0; j < 4; ++j)
                            {
                                float p[3] = {float(x), float(y), float(z)};
                                p[axis] += step > 0 ? 1.0f : 0.0f;
                                p[(axis + 1) % 3] += 0.1f + 0.8f * float(i) / 3.0f;
                                p[(axis + 2) % 3] += 0.1f + 0.8f * float(j) / 3.0f;
                                through.push_back(tVect3(p[0], p[1], p[2]) * cell);
                            }
                    }
    ASSERT_FALSE(through.empty());
    const int yardZone = world.m_nZones - 1;
    int hits = 0, partial = 0, misses = 0;
    std::ostringstream firstMiss;
    for (int leaf = 0; leaf < world.m_nLeafs; ++leaf)
    {
        const uint8_t* row = world.GetTerrainPvsRow(leaf);
        ASSERT_NE(row, nullptr);
        auto seen = [&](int b) { return (row[b >> 3] >> (b & 7)) & 1; };
        int count = 0;
        for (int b = 0; b < s * s; ++b)
            count += seen(b);
        if (world.m_pLeafs[leaf].zone == yardZone)
        {
            EXPECT_EQ(count, s * s) << "a leaf of the yard sees all of it";
            continue;
        }
        partial += count > 0 && count < s * s;
        const tAABB& box = world.m_pLeafs[leaf].bound;
        for (int k = 0; k < 9; ++k)
        {
            const tVect3 f(k == 8 ? 0.5f : k & 1 ? 0.9f : 0.1f, k == 8 ? 0.5f : k & 2 ? 0.9f : 0.1f,
                           k == 8 ? 0.5f : k & 4 ? 0.9f : 0.1f);
            const tVect3 from(box.min.x + f.x * (box.max.x - box.min.x), box.min.y + f.y * (box.max.y - box.min.y),
                              box.min.z + f.z * (box.max.z - box.min.z));
            for (const tVect3& door : through)
            {
                tVect3 dir = door - from;
                dir = dir * (1.0f / VectLen(dir));
                tRayHitInfo hit;
                memset(&hit, 0, sizeof(hit));
                if (!world.RayHit(from, dir, 20.0f * cell, hit, RAY_SURFACE | RAY_TERRAIN) ||
                    hit.type != RAYHIT_TERRAIN)
                    continue;
                const int bx = std::min(s - 1, int((hit.point.x - t->origin.x) * t->invScale[0]) >> shift);
                const int bz = std::min(s - 1, int((hit.point.z - t->origin.z) * t->invScale[2]) >> shift);
                ASSERT_TRUE(bx >= 0 && bz >= 0) << hit.point.x << " " << hit.point.z;
                ++hits;
                if (!seen(bx + bz * s) && !misses++)
                    firstMiss << "leaf " << leaf << " from " << from.x << " " << from.y << " " << from.z
                              << " meets block " << bx << " " << bz;
            }
        }
    }
    EXPECT_EQ(misses, 0) << "rays meeting blocks outside their leaf's row, the first: " << firstMiss.str();
    EXPECT_GT(hits, 100);
    EXPECT_GT(partial, 0) << "the rows leave out what no doorway shows";
}

TEST_F(cWorldFrameTest, TheWaterVolumeStandsOnTheFloorAndHoldsWaterUpToItsTop)
{
    cBspTree world;
    ASSERT_EQ(world.Load(Write("water.bsp", Generate("water.bsp", "tworooms")).c_str(), kLoad, 0), 1) << LogText();
    char name[] = "~water";
    cBspModel* model = world.GetModel(name);
    ASSERT_NE(model, nullptr);
    tAABB box;
    model->GetAABB(box);
    // On the first room's floor (y 64), 32 units of water above it.
    EXPECT_NEAR(box.min.y, 64.0f, 1e-3f);
    EXPECT_NEAR(box.max.y, 96.0f, 1e-3f);
    cTestBox pool(box);
    pool.SetKind(ENTITY_KIND_WATER);
    pool.SetWaterModel(model);
    world.UpdateEntity(&pool);
    const float x = (box.min.x + box.max.x) * 0.5f, z = (box.min.z + box.max.z) * 0.5f;
    EXPECT_EQ(world.GetContent(tVect3(x, 66.0f, z)), 1);
    EXPECT_EQ(world.GetContent(tVect3(x, 94.0f, z)), 1);
    EXPECT_EQ(world.GetContent(tVect3(x, 100.0f, z)), 0);
    world.ClearEntity(&pool);
    sdelete(model);
}
}   // namespace

namespace
{
TEST_F(cWorldFrameTest, TheYardsRainFallsStraightDownOntoItsGround)
{
    tWorldGenOptions options;
    options.rainDrops = 3;
    cBspTree world;
    ASSERT_EQ(WorldGenBuild(world, "demo", nullptr, options), 1);
    cBspRain* rain = world.GetRain();
    cTerrain* ground = world.GetTerrain();
    ASSERT_NE(rain, nullptr);
    ASSERT_NE(ground, nullptr);
    const int yard = world.m_nZones - 1;
    int onGround = 0, onFloors = 0;
    for (int leaf = 0; leaf < rain->GetNumLeafLists(); ++leaf)
        for (int k = 0; k < rain->GetLeafCount(leaf); ++k)
        {
            const tRainDrop& d = rain->GetDrops()[rain->GetLeafDrops(leaf)[k]];
            EXPECT_LT(d.bottom.pos.y, d.top.pos.y);
            EXPECT_EQ(d.bottom.pos.x, d.top.pos.x);
            EXPECT_EQ(d.bottom.pos.z, d.top.pos.z);
            float h = 0.0f;
            if (world.m_pLeafs[leaf].zone == yard)
            {
                // A drop of the yard's lowest cells ends on its terrain, not
                // the floor under it; one higher up at its cell's bottom.
                ASSERT_EQ(ground->GetHeight(d.top.pos.x, d.top.pos.z, h), 1);
                const float cellBottom = world.m_pLeafs[leaf].bound.min.y;
                EXPECT_NEAR(d.bottom.pos.y, std::max(h, cellBottom), 1e-3f);
                EXPECT_EQ(d.surface, -1);
                onGround += h > cellBottom;
            }
            else if (d.surface >= 0)
            {
                EXPECT_EQ(world.m_pPlanes[world.m_pSurfs[d.surface].plane].normal.y, 1.0f);
                ++onFloors;
            }
        }
    EXPECT_GT(onGround, 0);
    EXPECT_GT(onFloors, 0);
}
}   // namespace
