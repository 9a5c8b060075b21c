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
