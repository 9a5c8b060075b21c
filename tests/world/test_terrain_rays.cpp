// Terrain ray casts, line of sight and collision data against a brute
// force over every triangle of a seeded hilly height field, and the cases
// at the edges: segments on the surface or from below, hidden cells, full
// collision records.
#include <cmath>
#include <random>

#include "terrain_test_support.h"
#include "world/coll_datas.h"
#include "world/terrain.h"
#include "world/ray_hit_info.h"

namespace
{
// Each test builds one terrain with Make and compares the terrain's casts with a walk over all its
// visible triangles. The reference takes the triangle split and the intersection test from
// cTerrain itself, so it is only as right as CellTriangleCorners and EdgeVsTriangle.
class cTerrainRayTest : public cTerrainTest
{
protected:
    void TearDown() override
    {
        // The terrain goes first, while what the base fixture set up still stands.
        sdelete(m_t);
        cTerrainTest::TearDown();
    }
    // A terrain of n levels has 2^n cells a side, so 5 gives 32 x 32. A flat value of 0 or more is
    // a raw height sample, not a world height. Call this once per test: a second call would
    // overwrite m_t without deleting the first terrain.
    void Make(int levels, unsigned seed, int flat = -1)
    {
        m_t = MakeTerrain(levels, seed, 2.0f, flat);
        Prepare(*m_t);
    }
    // Undoes World: x and z come out in cells, y in height samples. The axes therefore have very
    // different units, which the tolerances of the tests have to follow.
    tVect3 Grid(const tVect3& w) const
    {
        return tVect3((w.x - m_t->origin.x) / m_t->scale.x, (w.y - m_t->origin.y) / m_t->scale.y,
                      (w.z - m_t->origin.z) / m_t->scale.z);
    }
    // Every visible triangle, in grid units: fn(t0, t1, t2).
    template <class Fn>
    void EachTriangle(Fn&& fn) const
    {
        for (int r = 0; r + 1 < m_t->size; ++r)
            for (int c = 0; c + 1 < m_t->size; ++c)
            {
                // Hidden cells are left out of the reference, so a cast that hits one shows up as
                // a mismatch.
                if (m_t->IsCellHidden(c, r))
                    continue;
                tVect3 p[4];
                // Bit 0 of k steps the column and bit 1 the row: p[0] is (c, r), p[1] is (c + 1,
                // r), p[2] is (c, r + 1) and p[3] is (c + 1, r + 1).
                for (int k = 0; k < 4; ++k)
                    p[k] = tVect3(float(c + (k & 1)), float(m_t->Sample(c + (k & 1), r + (k >> 1))),
                                  float(r + (k >> 1)));
                for (int t = 0; t < 2; ++t)
                {
                    // The terrain says which three corners form triangle t of this cell; the
                    // indices it returns follow the bit layout of p.
                    const int* k = cTerrain::CellTriangleCorners(c, r, t);
                    fn(p[k[0]], p[k[1]], p[k[2]]);
                }
            }
    }
    // The nearest entering hit (grid units) and whether any triangle is crossed or touched.
    int BruteRay(const tVect3& a, const tVect3& b, tVect3& point) const
    {
        // Positions on the segment run from 0 to 1, so 2 means that no triangle was hit yet; the
        // return value is read from it.
        float best = 2.0f;
        EachTriangle([&](const tVect3& t0, const tVect3& t1, const tVect3& t2) {
            tVect3 p;
            if (cTerrain::EdgeVsTriangle(a, b, t0, t1, t2, &p, nullptr))
            {
                // The length mixes cells and height samples, but all hit points lie on the same
                // segment, so the ratio still orders them correctly. The lower bound on the
                // divisor covers a segment of length zero.
                const float s = VectLen(p - a) / std::max(VectLen(b - a), 1e-20f);
                if (s < best)
                {
                    best = s;
                    point = p;
                }
            }
        });
        return best <= 1.0f;
    }
    int BruteClear(const tVect3& a, const tVect3& b) const
    {
        // Asks for no hit point. Unlike BruteRay, a triangle met from below counts too, and one
        // touched triangle is enough to clear the result for good.
        int clear = 1;
        EachTriangle([&](const tVect3& t0, const tVect3& t1, const tVect3& t2) {
            clear &= !cTerrain::EdgeVsTriangle(a, b, t0, t1, t2);
        });
        return clear;
    }
    cTerrain* m_t = nullptr;
};

TEST_F(cTerrainRayTest, RaysAndLineOfSightMatchEveryTriangle)
{
    Make(5, 11);
    // A few hidden cells and a hidden block: never hit, never block.
    m_t->SetInvisible(5, 7, 9);
    // On a terrain of 5 levels, level 5 is the single cell and a level 3 block covers 4 x 4 cells,
    // so the last call hides columns 8 to 11 and rows 20 to 23.
    m_t->SetInvisible(5, 20, 3);
    m_t->SetInvisible(3, 2, 5);
    // The seed fixes the engine's numbers, but the standard leaves the distribution's algorithm
    // and the order of constructor arguments open. The segments can differ between toolchains, so
    // the totals at the end are loose lower bounds.
    std::mt19937 rng(1234);
    // The grid spans 0 to 32 and the samples 0 to 65535. These ranges overshoot both, so segments
    // also start or end beside, below and above the terrain.
    std::uniform_real_distribution<float> across(-2.0f, 34.0f), height(-0.3f, 1.3f), shortStep(-3.0f, 3.0f);
    const float hMax = 65535.0f;
    int hits = 0, blocked = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const tVect3 a(across(rng), height(rng) * hMax, across(rng));
        // Odd rounds stay within 3 cells on x and z and are mostly steep; even rounds may cross
        // the whole grid.
        tVect3 b = (i & 1) ? tVect3(a.x + shortStep(rng), height(rng) * hMax, a.z + shortStep(rng))
                           : tVect3(across(rng), height(rng) * hMax, across(rng));
        const tVect3 wa = World(*m_t, a.x, a.y, a.z), wb = World(*m_t, b.x, b.y, b.z);
        tRayHitInfo info = {};
        const int hit = m_t->RayHit(wa, wb, info);
        tVect3 expected;
        // The reference gets the world points converted back, not a and b, so that it sees the
        // same float rounding as the cast under test.
        const int bruteHit = BruteRay(Grid(wa), Grid(wb), expected);
        ASSERT_EQ(hit, bruteHit) << i;
        if (hit)
        {
            ++hits;
            const tVect3 g = Grid(info.point);
            EXPECT_NEAR(g.x, expected.x, 1e-2f) << i;
            EXPECT_NEAR(g.z, expected.z, 1e-2f) << i;
            // Looser than x and z because y counts height samples: 2 out of 65535.
            EXPECT_NEAR(g.y, expected.y, 2.0f) << i;
            EXPECT_NEAR(VectLen(info.normal), 1.0f, 1e-4f);
            // Holds for hits from above only, so a normal pointing down would mean that the wrong
            // side was reported.
            EXPECT_GT(info.normal.y, 0.0f);
        }
        // Checked apart from the hit, since a segment coming up from below is blocked and yet
        // gives no ray hit.
        const int clear = m_t->Point2Point(wa, wb);
        ASSERT_EQ(clear, BruteClear(Grid(wa), Grid(wb))) << i;
        blocked += !clear;
    }
    // Guards against a run in which nearly all segments miss and the comparisons prove little.
    EXPECT_GT(hits, 300);
    EXPECT_GT(blocked, 300);
}

TEST_F(cTerrainRayTest, SurfaceBelowVerticalAndHiddenCases)
{
    Make(4, 0, 1000);   // flat at sample 1000
    const float y = m_t->origin.y + 1000.0f * m_t->scale.y;
    // The fractions 0.5 and 0.25 put the point off both diagonals of cell (5, 6), so it lies
    // inside one triangle however the cell is split.
    const tVect3 mid = World(*m_t, 5.5f, 1000.0f, 6.25f);
    // RayHit sees the ground from above only, Point2Point from both sides. A segment lying in the
    // surface touches nothing for either, while one that ends on it counts for both.
    struct
    {
        const char* name;
        tVect3 a, b;
        int hit, clear;
    } cases[] = {
        {"horizontal on the surface", tVect3(mid.x - 3, y, mid.z), tVect3(mid.x + 3, y, mid.z), 0, 1},
        {"from below going up", tVect3(mid.x, y - 1, mid.z), tVect3(mid.x + 1, y + 1, mid.z), 0, 0},
        {"from above going down", tVect3(mid.x, y + 1, mid.z), tVect3(mid.x + 1, y - 1, mid.z), 1, 0},
        {"down onto the surface", tVect3(mid.x, y + 1, mid.z), tVect3(mid.x, y, mid.z), 1, 0},
        {"above it", tVect3(mid.x, y + 1, mid.z), tVect3(mid.x + 9, y + 0.5f, mid.z + 3), 0, 1},
        {"outside the grid", tVect3(m_t->origin.x - 9, y + 1, mid.z), tVect3(m_t->origin.x - 1, y - 1, mid.z), 0, 1},
    };
    for (const auto& c : cases)
    {
        tRayHitInfo info = {};
        EXPECT_EQ(m_t->RayHit(c.a, c.b, info), c.hit) << c.name;
        EXPECT_EQ(m_t->Point2Point(c.a, c.b), c.clear) << c.name;
        if (c.hit)
        {
            EXPECT_NEAR(info.point.y, y, 1e-3f) << c.name;
            EXPECT_NEAR(info.normal.y, 1.0f, 1e-6f) << c.name;
        }
    }
    // The direction codes are written, hit or not.
    tRayHitInfo info = {};
    // This segment runs towards negative x, y and z, which must set all three bits of dirCode and
    // both bits of dirCodeXZ.
    m_t->RayHit(cases[0].b, cases[0].a + tVect3(0, -1, -1), info);
    EXPECT_EQ(info.dirCode, 1 + 2 + 4);
    EXPECT_EQ(info.dirCodeXZ, 3);
    // A hidden cell lets the segment through.
    m_t->SetInvisible(4, 5, 6);
    // Case 2 starts at column 5.5, row 6.25 and meets the ground halfway along, still in cell (5,
    // 6), the one just hidden.
    EXPECT_EQ(m_t->Point2Point(cases[2].a, cases[2].b), 1);
    EXPECT_EQ(m_t->RayHit(cases[2].a, cases[2].b, info), 0);
}

TEST_F(cTerrainRayTest, CollisionTrianglesUnderABoxWithinTheRecordsLimits)
{
    Make(4, 0, 1000);
    const float y = m_t->origin.y + 1000.0f * m_t->scale.y;
    const tVect3 c0 = World(*m_t, 3, 1000, 4);
    cCollDatas datas;
    // Cells are 2 units wide. Offsets 0.5 to 3.5 are 0.25 to 1.75 cells, which reaches 2 x 2 cells
    // or 8 triangles; 0.5 to 1.5 stays in one cell with 2. A box whose bottom only touches the
    // ground takes none.
    struct
    {
        const char* name;
        tAABB box;
        uint32_t polys;
    } cases[] = {
        {"2 x 2 cells through the surface", tAABB(c0 + tVect3(0.5f, -1, 0.5f), c0 + tVect3(3.5f, 1, 3.5f)), 8},
        {"one cell, inside its square", tAABB(c0 + tVect3(0.5f, -1, 0.5f), c0 + tVect3(1.5f, 1, 1.5f)), 2},
        {"above the surface", tAABB(c0 + tVect3(0.5f, 0.5f, 0.5f), c0 + tVect3(3.5f, 1, 3.5f)), 0},
        {"touching it from above", tAABB(c0 + tVect3(0.5f, 0, 0.5f), c0 + tVect3(3.5f, 1, 3.5f)), 0},
        {"outside the grid", tAABB(tVect3(-500, y - 1, -500), tVect3(-400, y + 1, -400)), 0},
    };
    for (const auto& c : cases)
    {
        // The terrain's query appends to the record, as the limit check below relies on, so each
        // case has to start from an empty one.
        datas.Clear();
        m_t->CollDataInBound(c.box, datas);
        EXPECT_EQ(datas.m_nPolys, c.polys) << c.name;
        // Vertices are not shared: each triangle brings its own three.
        EXPECT_EQ(datas.m_nVerts, 3 * c.polys) << c.name;
        for (uint32_t i = 0; i < datas.m_nPolys; ++i)
        {
            EXPECT_EQ(datas.m_pPolys[i].count, 3);
            EXPECT_NEAR(datas.m_pPolys[i].normal.y, 1.0f, 1e-6f);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(datas.m_pPolys[i].verts[k].y, y, 1e-4f);
        }
    }
    // A record near its vertex limit takes nothing more.
    for (int held : {505, 508, 510})
    {
        datas.Clear();
        datas.AddVerts(held);
        datas.AddPoly();
        m_t->CollDataInBound(cases[0].box, datas);
        EXPECT_LE(datas.m_nVerts, 511u) << held;
        // The box offers 8 triangles, and only whole ones that keep the total at 511 or less go
        // in. Holding 505 leaves room for two (511), 508 for one (511), 510 for none (510).
        EXPECT_EQ(datas.m_nVerts, held + 3 * uint32_t((511 - held) / 3)) << held;
    }
}

TEST_F(cTerrainRayTest, HitCacheAnswersAsTheFullCast)
{
    Make(5, 23);
    m_t->SetInvisible(5, 10, 10);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int hits = 0;
    for (int b = 0; b < 60; ++b)
    {
        // A body-sized box over the grid: up to 6 x 6 cells, around the ground.
        const float gx = 1.0f + unit(rng) * 24.0f, gz = 1.0f + unit(rng) * 24.0f;
        // Less than 6 cells a side, so the box can straddle at most 7 x 7 = 49 cells, well under
        // the 128 at which the cache gives up.
        const float w = 1.0f + unit(rng) * 5.0f, d = 1.0f + unit(rng) * 5.0f;
        const float gy = m_t->Sample(int(gx), int(gz));
        const tAABB box(World(*m_t, gx, gy - 3000.0f, gz), World(*m_t, gx + w, gy + 3000.0f, gz + d));
        m_t->SetHitCache(box);
        ASSERT_EQ(m_t->cacheValid, 1);
        // Both ends are drawn from inside the box, since the cache is only filled for the cells
        // that the box covers.
        auto inside = [&] {
            return tVect3(box.min.x + unit(rng) * (box.max.x - box.min.x), box.min.y + unit(rng) * (box.max.y - box.min.y),
                          box.min.z + unit(rng) * (box.max.z - box.min.z));
        };
        for (int i = 0; i < 40; ++i)
        {
            const tVect3 a = inside();
            // Every fourth segment is vertical: only the start cell is tested.
            const tVect3 e = (i & 3) ? inside() : tVect3(a.x, box.min.y + unit(rng) * (box.max.y - box.min.y), a.z);
            tRayHitInfo full = {}, cached = {};
            // A preset value, so that finding -1 after a hit proves that HitCache wrote the field.
            cached.material = 5;
            const int r = m_t->RayHit(a, e, full);
            // The return values must agree exactly; the points and normals below are allowed small
            // float differences.
            ASSERT_EQ(m_t->HitCache(a, e, cached), r) << b << " " << i;
            if (r)
            {
                ++hits;
                EXPECT_NEAR(cached.point.x, full.point.x, 1e-3f);
                EXPECT_NEAR(cached.point.y, full.point.y, 1e-2f);
                EXPECT_NEAR(cached.point.z, full.point.z, 1e-3f);
                EXPECT_NEAR(Dot(cached.normal, full.normal), 1.0f, 1e-4f);
                EXPECT_EQ(cached.material, -1);
            }
        }
    }
    EXPECT_GT(hits, 200);

    // A box of 9 x 15 cells (135 > 128) leaves the cache invalid: every ray
    // is the full cast, whatever the earlier box held.
    m_t->SetHitCache(tAABB(World(*m_t, 2, 0, 2), World(*m_t, 11, 65535, 17)));
    EXPECT_EQ(m_t->cacheValid, 0);
    // The ray lies outside the box just set, so only a full cast can find this hit.
    const tVect3 a = World(*m_t, 20.5f, 40000, 20.5f), e = World(*m_t, 21.5f, 0, 22.5f);
    tRayHitInfo full = {}, cached = {};
    ASSERT_EQ(m_t->RayHit(a, e, full), 1);
    EXPECT_EQ(m_t->HitCache(a, e, cached), 1);
    // Exact equality is right here, as both answers come from the same full cast.
    EXPECT_EQ(cached.point, full.point);
    // An end outside the grid goes to the full cast as well.
    m_t->SetHitCache(tAABB(World(*m_t, 29, 0, 3), World(*m_t, 32, 65535, 6)));
    ASSERT_EQ(m_t->cacheValid, 1);
    // Column 33 is past the last cell of the 32-cell grid, while the start at 30.5 lies inside the
    // cached box.
    const tVect3 out = World(*m_t, 33.0f, 0, 4.5f);
    EXPECT_EQ(m_t->HitCache(World(*m_t, 30.5f, 60000, 4.5f), out, cached),
              m_t->RayHit(World(*m_t, 30.5f, 60000, 4.5f), out, full));
    // A box with nothing to hit (above the hills) answers 0 at once.
    m_t->SetHitCache(tAABB(World(*m_t, 3, 64000, 3), World(*m_t, 5, 65000, 5)));
    // SetHitCache decides this for the box as a whole, before any ray is asked.
    EXPECT_EQ(m_t->cacheEmpty, 1);
}

// The world's casts with a generated yard terrain: flag 0x200 goes on into
// the terrain, and the world's hit cache answers as its full cast.
class cWorldTerrainRayTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        tWorldGenOptions options;
        options.terrain = 33;
        const std::string bytes = Generate("yard.bsp", "tworooms", nullptr, options);
        // A fatal failure in SetUp keeps the test body from running, so the test can use the
        // terrain pointer without checking it again.
        ASSERT_EQ(m_world.Load(Path("yard.bsp").c_str(), BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 0), 1)
            << LogText();
        ASSERT_NE(m_world.GetTerrain(), nullptr);
    }
    cBspTree m_world;
};

TEST_F(cWorldTerrainRayTest, WorldCastsReachTheTerrainAndTheCacheAgrees)
{
    cTerrain& t = *m_world.GetTerrain();
    // Bit 0x200 is set in this mask (0xabd is 0x800 + 0x200 + 0xbd), so masking it off below
    // really takes the terrain out.
    const int kPhysics = 0x107abd;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int terrainHits = 0, cachedHits = 0;
    // Both records are reused for all boxes without a Clear. The count check in each round
    // therefore also needs the world's query to start its record afresh, unlike the terrain's own,
    // which appends.
    cCollDatas withTerrain, without;
    for (int b = 0; b < 40; ++b)
    {
        const float gx = 2.0f + unit(rng) * 26.0f, gz = 2.0f + unit(rng) * 26.0f;
        const float ground = t.origin.y + float(t.Sample(int(gx), int(gz))) * t.scale.y;
        const tVect3 c(t.origin.x + gx * t.scale.x, 0.0f, t.origin.z + gz * t.scale.z);
        const tAABB box(tVect3(c.x - 1.0f, ground - 1.5f, c.z - 1.0f), tVect3(c.x + 1.0f, ground + 2.0f, c.z + 1.0f));
        m_world.SetHitCache(box, kPhysics);
        m_world.CollDataInBound(box, withTerrain, kPhysics);
        m_world.CollDataInBound(box, without, kPhysics & ~0x200);
        cCollDatas own;
        t.CollDataInBound(box, own);
        EXPECT_EQ(withTerrain.m_nPolys, without.m_nPolys + own.m_nPolys);
        for (int i = 0; i < 16; ++i)
        {
            // Keeps both ends at least 0.05 inside the box of 2 x 3.5 x 2 units: x and z reach at
            // most 1.95, y at most 3.45.
            const tVect3 a(box.min.x + 0.05f + unit(rng) * 1.9f, box.min.y + 0.05f + unit(rng) * 3.4f,
                           box.min.z + 0.05f + unit(rng) * 1.9f);
            const tVect3 e(box.min.x + 0.05f + unit(rng) * 1.9f, box.min.y + 0.05f + unit(rng) * 3.4f,
                           box.min.z + 0.05f + unit(rng) * 1.9f);
            const float len = VectLen(e - a);
            // The world's cast takes a unit direction and a length, and dividing by a length near
            // zero would give no usable direction.
            if (len < 1e-3f)
                continue;
            const tVect3 dir = (e - a) / len;
            tRayHitInfo full = {}, cached = {}, ground0 = {};
            const int r = m_world.RayHit(a, dir, len, full, kPhysics);
            const int terrainHit = t.RayHit(a, e, ground0);
            if (r == 1 && full.type == RAYHIT_TERRAIN)
            {
                // When the terrain is the nearest thing hit, the world must pass on the terrain's
                // own result unchanged, hence the exact comparison.
                ++terrainHits;
                ASSERT_EQ(terrainHit, 1);
                EXPECT_EQ(full.point, ground0.point);
                EXPECT_EQ(full.normal, ground0.normal);
            }
            // Holds in this direction only: if the world hits something else first, the terrain
            // may or may not be hit behind it.
            if (r == 0)
            {
                EXPECT_EQ(terrainHit, 0);
            }
            // The line of sight with 0x200 is blocked where the terrain blocks.
            if (!t.Point2Point(a, e))
            {
                // One way only, as other parts of the world can block a line that the terrain
                // leaves clear.
                EXPECT_EQ(m_world.Point2Point(a, e, 0x200), 0);
            }
            // The cache keeps what the physics casts against.
            const int rc = m_world.HitCache(a, dir, len, cached);
            // Compared only where the full cast missed or ended on the terrain; for any other kind
            // of hit the cached answer is not judged.
            if (r == 0 || full.type == RAYHIT_TERRAIN)
            {
                ASSERT_EQ(rc, r) << b << " " << i;
                if (rc == 1)
                {
                    ++cachedHits;
                    EXPECT_EQ(cached.type, RAYHIT_TERRAIN);
                    EXPECT_NEAR(VectLen(cached.point - full.point), 0.0f, 1e-3f);
                    EXPECT_NEAR(Dot(cached.normal, full.normal), 1.0f, 1e-4f);
                }
            }
            // Without 0x200 the world never reports the terrain.
            tRayHitInfo noGround = {};
            if (m_world.RayHit(a, dir, len, noGround, kPhysics & ~0x200) == 1)
            {
                EXPECT_NE(noGround.type, RAYHIT_TERRAIN);
            }
        }
    }
    EXPECT_GT(terrainHits, 50);
    EXPECT_GT(cachedHits, 50);
}

// The drawn triangles at full detail of a flat terrain: whole, cut to a box
// (the pieces cover exactly the box's part of the ground) or to planes.
float AreaXZ(const tTerBuffer& b)
{
    float area = 0.0f;
    for (int i = 0; i + 2 < b.indexCount; i += 3)
    {
        const tVect3 &p = b.verts[b.indices[i]], &q = b.verts[b.indices[i + 1]], &r = b.verts[b.indices[i + 2]];
        // The absolute value keeps triangles of opposite winding from cancelling. An overlap adds
        // area and a gap loses it, so comparing the sum with the box's footprint shows either one.
        area += 0.5f * std::fabs((q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x));
    }
    return area;
}

TEST_F(cTerrainRayTest, DrawnTrianglesWholeOrCutToABoxOrPlanes)
{
    Make(3, 0, 1000);
    for (int l = 0; l < m_t->levels; ++l)
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
                for (int v = 0; v < 5; ++v)
                    m_t->EnableVertex(l, x, z, v);
    // The node cache is built from the enabled vertices, so it must come after the loop that
    // enables all five vertices of every block.
    m_t->CacheBlocks();
    const float y = m_t->origin.y + 1000.0f * m_t->scale.y;
    std::vector<tVect3> verts(512);
    std::vector<uint16_t> indices(1024);
    // The buffer serves several queries without a reset, so each query has to set the counts back
    // to zero itself.
    tTerBuffer buf = {0, 512, 0, 1024, verts.data(), indices.data()};
    // Whole: the 2 x 2 cell nodes the box reaches, 8 triangles each, on the ground.
    const tAABB box(World(*m_t, 0.5f, 900, 0.25f), World(*m_t, 2.5f, 1100, 1.5f));
    EXPECT_EQ(m_t->GetDrawTrisInBound(box, buf, 0), 1);
    // The box covers columns 0.5 to 2.5 and rows 0.25 to 1.5: the nodes of columns 0-1 and 2-3 in
    // rows 0-1, whole, which is 2 x 8 triangles or 48 indices.
    EXPECT_EQ(buf.indexCount, 2 * 8 * 3);
    for (int i = 0; i < buf.vertexCount; ++i)
        EXPECT_NEAR(verts[size_t(i)].y, y, 1e-4f);
    // Cut: inside the box, covering its footprint exactly.
    m_t->GetDrawTrisInBound(box, buf, 1);
    for (int i = 0; i < buf.vertexCount; ++i)
    {
        EXPECT_GE(verts[size_t(i)].x, box.min.x - 1e-4f);
        EXPECT_LE(verts[size_t(i)].x, box.max.x + 1e-4f);
        EXPECT_GE(verts[size_t(i)].z, box.min.z - 1e-4f);
        EXPECT_LE(verts[size_t(i)].z, box.max.z + 1e-4f);
    }
    EXPECT_NEAR(AreaXZ(buf), (box.max.x - box.min.x) * (box.max.z - box.min.z), 1e-3f);
    // A box cutting one corner off one triangle leaves a quadrilateral.
    const tAABB corner(World(*m_t, -1.0f, 900, -1.0f), World(*m_t, 0.75f, 1100, 0.5f));
    m_t->GetDrawTrisInBound(corner, buf, 1);
    // The box starts outside the grid at -1, so only the part from 0 to 0.75 by 0 to 0.5 cells has
    // ground under it.
    EXPECT_NEAR(AreaXZ(buf), 0.75f * 0.5f * m_t->scale.x * m_t->scale.z, 1e-3f);
    // Above the ground: nothing.
    m_t->GetDrawTrisInBound(tAABB(World(*m_t, 0, 1200, 0), World(*m_t, 8, 1300, 8)), buf, 1);
    EXPECT_EQ(buf.vertexCount, 0);
    // A full buffer ends the query with whole polygons.
    tTerBuffer small = {0, 20, 0, 30, verts.data(), indices.data()};
    m_t->GetDrawTrisInBound(box, small, 1);
    // The uncut box alone would need 48 indices. The query must stop within both limits and still
    // return what fitted.
    EXPECT_LE(small.vertexCount, 20);
    EXPECT_LE(small.indexCount, 30);
    EXPECT_GT(small.indexCount, 0);
    // Planes: forty planes through one triangle, most of them close
    // around it, stay within the bounded polygon.
    std::vector<_tPlane> planes(40);
    const tVect3 mid = World(*m_t, 1.0f, 1000, 1.0f);
    for (int i = 0; i < 40; ++i)
    {
        const float a = 6.2831853f * float(i) / 40.0f;
        planes[size_t(i)].normal = tVect3(std::cos(a), 0.0f, std::sin(a));
        // The normals point outwards, 9 degrees apart, and a point is kept where its dot product
        // is at most d. Together the planes enclose nearly a circle of 0.9 cells around grid point
        // (1, 1).
        planes[size_t(i)].d = Dot(planes[size_t(i)].normal, mid) + 0.9f * m_t->scale.x;
    }
    EXPECT_EQ(m_t->GetDrawTrisInVolume(box, planes.data(), 40, buf, 1), 1);
    // No index may refer to a vertex that this query did not write.
    for (int i = 0; i < buf.indexCount; ++i)
        EXPECT_LT(buf.indices[size_t(i)], buf.vertexCount);
    // Only the first 32 of the forty planes are checked; the test makes no claim about the last
    // eight.
    for (int i = 0; i < buf.vertexCount; ++i)
        for (int p = 0; p < 32; ++p)
            EXPECT_LE(Dot(planes[size_t(p)].normal, verts[size_t(i)]) - planes[size_t(p)].d, 1e-3f);
}

// A world's shadows are laid on its terrain's drawn triangles.
TEST_F(cTerrainRayTest, TheWorldsShadowsLieOnItsTerrain)
{
    Make(3, 0, 1000);
    for (int l = 0; l < m_t->levels; ++l)
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
                for (int v = 0; v < 5; ++v)
                    m_t->EnableVertex(l, x, z, v);
    m_t->CacheBlocks();
    cBspTree* world = snew<cBspTree>();
    // The world only borrows the fixture's terrain.
    world->m_pTerrain = m_t;
    const float y = m_t->origin.y + 1000.0f * m_t->scale.y;
    const tVect3 c = World(*m_t, 4.0f, 1000, 4.0f);
    const tAABB caster(c + tVect3(-0.5f, 0.5f, -0.5f), c + tVect3(0.5f, 2.0f, 0.5f));
    tShadowData data;
    // The caster hangs 0.5 to 2 units above the ground, and the last argument, 0.01, is the lift
    // expected at each shadow vertex.
    world->DirShadow(Unit(tVect3(0.3f, -1.0f, 0.2f)), 6.0f, tColor(0, 0, 0, 1), caster, data, 1, 1.0f, 0.01f);
    ASSERT_GT(data.tris.indexCount, 0);
    for (int i = 0; i < data.tris.vertexCount; ++i)
    {
        EXPECT_NEAR(data.tris.verts[i].pos.y, y + 0.01f, 1e-4f);
        // The shadow colour is black, so it is the top byte of the packed colour that must not be
        // zero.
        EXPECT_GT(data.tris.verts[i].color >> 24, 0u);
    }
    // Taken back before the world is deleted, because m_t still belongs to the fixture and
    // TearDown deletes it.
    world->m_pTerrain = nullptr;
    sdelete(world);
}
}   // namespace
