// The world's cells as planned particle batches read them: what a cell
// answers for a cube of casts against the casts themselves.
#include <gtest/gtest.h>

#include <random>

#include "fx/fx_model_common.h"
#include "fx/fx_ray_cells.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

// What the world answers for the cast from a to b, as the bounce casts it.
int FXCellsCast(cBspTree& world, const tVect3& a, const tVect3& b)
{
    tVect3 d = b - a;
    const float len = VectLen(d);
    if (len != 0.0f)
        d *= 1.0f / len;
    tRayHitInfo hit = {};
    return world.RayHit(a, d, len, hit, FXMODEL_RAY_PIECE);
}

}   // namespace

TEST(cFXRayCellsTest, AroundAnswersOnlyWhatEveryCastInTheCubeAnswers)
{
    // Cubes of every size up to two units around points on both sides of
    // the room's floor (y 64) and its walls (x and z 64), and far inside
    // the room and the rock: whatever Around answers for a cube, -1 (every
    // start in solid space) or 0 (nothing met), casts between its corners
    // and from its centre to random points in it answer too.
    cBspTree world;
    ASSERT_EQ(WorldGenBuild(world, "onebox", nullptr, tWorldGenOptions()), 1);
    std::mt19937 rng(1561);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int told[2] = {0, 0};
    for (int batch = 0; batch < 40; ++batch)
    {
        cFXRayCells cells;
        cells.Begin(&world, FXMODEL_RAY_PIECE);
        for (int i = 0; i < 400; ++i)
        {
            const tVect3 c(60.0f + 10.0f * unit(rng), 58.0f + 12.0f * unit(rng), 60.0f + 100.0f * unit(rng));
            const float r = i % 4 == 0 ? 0.0f : 2.0f * unit(rng) * unit(rng);
            const int answer = cells.Around(c, r);
            ASSERT_TRUE(answer == -1 || answer == 0 || answer == 1);
            if (answer == 1)
                continue;
            ++told[answer + 1];
            const tVect3 lo(c.x - r, c.y - r, c.z - r), hi(c.x + r, c.y + r, c.z + r);
            const tVect3 corners[2] = {lo, hi};
            for (int k = 0; k < 16; ++k)
            {
                tVect3 a, b;
                if (k < 8)
                {
                    // From a corner to the one across.
                    a = tVect3(corners[k & 1].x, corners[k >> 1 & 1].y, corners[k >> 2 & 1].z);
                    b = tVect3(corners[!(k & 1)].x, corners[!(k >> 1 & 1)].y, corners[!(k >> 2 & 1)].z);
                }
                else
                {
                    a = c;
                    b = lo + tVect3((hi.x - lo.x) * unit(rng), (hi.y - lo.y) * unit(rng), (hi.z - lo.z) * unit(rng));
                }
                if (answer == -1)
                    ASSERT_EQ(FXCellsCast(world, a, b), -1) << "solid cube at " << c.x << ' ' << c.y << ' ' << c.z << " r " << r;
                else
                    ASSERT_EQ(FXCellsCast(world, a, b), 0) << "empty cube at " << c.x << ' ' << c.y << ' ' << c.z << " r " << r;
            }
        }
    }
    // Most cubes lie in one cell: both kinds are answered.
    EXPECT_GT(told[0], 1000);
    EXPECT_GT(told[1], 1000);
}

TEST(cFXRayCellsTest, MeetsOnlyCastsThatBounceOffTheWorld)
{
    // Steps from the rooms (and the rock beside them) in every direction, up
    // to 80 units long, many across the floor, a wall, the wall between two
    // rooms and its door: whatever pair of cells answers a step as a sure
    // bounce, the cast meets the world itself there (a hit, not an entity,
    // not a start inside) in the leaf the step starts in, for the step it
    // was learned from and for every later step its cells hold.
    const char* const worlds[] = {"onebox", "tworooms"};
    std::mt19937 rng(1562);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const char* name : worlds)
    {
        cBspTree world;
        ASSERT_EQ(WorldGenBuild(world, name, nullptr, tWorldGenOptions()), 1);
        int met = 0, bounced = 0;
        for (int batch = 0; batch < 150; ++batch)
        {
            cFXRayCells cells;
            cells.Begin(&world, FXMODEL_RAY_PIECE);
            for (int i = 0; i < 200; ++i)
            {
                // Mostly inside a room (x 64-256, and 320-512 for the second;
                // y and z 64-192 and 64-256), a few in the rock.
                const float x = 60.0f + 200.0f * unit(rng) + (i % 3 == 2 ? 256.0f : 0.0f);
                const tVect3 a(x, 60.0f + 136.0f * unit(rng), 60.0f + 200.0f * unit(rng));
                const float len = 80.0f * unit(rng);
                tVect3 d(unit(rng) - 0.5f, unit(rng) - 0.5f - 0.3f * (i & 1), unit(rng) - 0.5f);
                const float dl = VectLen(d);
                if (dl != 0.0f)
                    d *= len / dl;
                const tVect3 b = a + d;
                tVect3 u = b - a;
                const float cast = VectLen(u);
                if (cast != 0.0f)
                    u *= 1.0f / cast;
                tRayHitInfo hit = {};
                const int result = world.RayHit(a, u, cast, hit, FXMODEL_RAY_PIECE);
                const int bounces = FXHitBounces(FXBOUNCE_PARTICLE, result, hit);
                bounced += bounces;
                // As a batch asks: the cells' other answers first.
                const int known = cells.Known(a, b);
                if (known != 1)
                {
                    ASSERT_EQ(known, result) << name;
                    continue;
                }
                if (!cells.Meets(a, b))
                    continue;
                ++met;
                ASSERT_TRUE(bounces) << name << ": from " << a.x << ' ' << a.y << ' ' << a.z << " to " << b.x << ' '
                                     << b.y << ' ' << b.z << " answers " << result;
                // Straight from a's leaf into solid space: the hit is met in a's
                // leaf (a surface hit whose surface is found tells its leaf).
                ASSERT_TRUE(hit.type == RAYHIT_SURFACE || hit.type == RAYHIT_SKY) << name;
                if (result == 1)
                {
                    ASSERT_EQ(hit.leaf, world.GetLeaf(a)) << name << ": from " << a.x << ' ' << a.y << ' ' << a.z
                                                          << " to " << b.x << ' ' << b.y << ' ' << b.z;
                }
            }
        }
        // Many bounces are told by the cells (not those near an edge, across
        // two planes).
        EXPECT_GT(met, bounced / 5) << name;
        EXPECT_GT(met, 1000) << name;
    }
}
