// Ray cells against the casts they stand for: points all over the
// generated two-room map (its crate, clip brush, patch, water, sky brush, a
// hit-testable entity), each cell's answer checked by casting seeded random
// segments in its box, and segments that leave it.
#include <random>
#include <vector>

#include "world/ray_flags.h"
#include "world_test_support.h"

namespace
{

class cRayCellTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        const int load = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), load, 0), 1) << LogText();
    }
    void TearDown() override
    {
        m_world.ClearEntity(&m_box);
        cWorldTest::TearDown();
    }
    cBspTree m_world;
    cTestBox m_box{tAABB(tVect3(140, 64, 340), tVect3(180, 120, 380))};
};

tVect3 In(std::mt19937& g, const tAABB& box)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    tVect3 p;
    for (int a = 0; a < 3; ++a)
        p[a] = box.min[a] + (box.max[a] - box.min[a]) * u(g);
    return p;
}

TEST_F(cRayCellTest, EveryCastInACellGivesItsAnswer)
{
    m_box.SetFlags(ENTITY_HIT_TESTABLE);
    m_world.UpdateEntity(&m_box);
    // The crate's leaf and the entity's keep their casts.
    tAABB box;
    EXPECT_EQ(m_world.RayCell(tVect3(88, 120, 88), RAY_BRUSHES, 0.01f, box), 1);
    EXPECT_EQ(m_world.RayCell(tVect3(150, 124, 330), RAY_ENTITIES, 0.01f, box), 1);
    EXPECT_EQ(m_world.RayCell(tVect3(150, 124, 330), RAY_BRUSHES, 0.01f, box), 0);
    EXPECT_EQ(m_world.RayCell(tVect3(160, 150, 360), RAY_BRUSHES | RAY_RECORD_LEAFS, 0.01f, box), 1);
    const tAABB map(tVect3(-40, -40, -40), tVect3(360, 260, 540));
    // The particles' flags, and every family with contents changes.
    const int flagSets[] = {0x147AB7, RAY_BRUSHES | RAY_ALL_INV_BRUSHES,
                            RAY_BRUSHES | RAY_ALL_INV_BRUSHES | RAY_PATCHES_FINE | RAY_CONTENTS | RAY_MODEL_BOUNDS |
                                RAY_ENTITIES | RAY_ENTITY_START | RAY_SURFACE};
    std::mt19937 g(156);
    const uint16_t invBrushes = m_world.m_pLeafs[0].numInvBrushes;
    ASSERT_GT(invBrushes, 0);
    std::vector<uint16_t> types;
    for (int i = 0; i < m_world.m_nPlanes; ++i)
        types.push_back(m_world.m_pPlanes[i].type);
    // The map's planes as they are (all axial), then as general planes of
    // the same place, whose distances the cell measures at the box's corners.
    for (int run = 0; run < 6; ++run)
    {
        const int flags = flagSets[run % 3];
        if (run == 3)
            for (int i = 0; i < m_world.m_nPlanes; ++i)
                m_world.m_pPlanes[i].type = PLANE_GENERAL;
        // Every other run the crate's leaf is without its clip brush (an
        // invisible one): only the crate's own group keeps the casts there.
        m_world.m_pLeafs[0].numInvBrushes = run % 2 ? 0 : invBrushes;
        int empty = 0, solid = 0, unknown = 0;
        for (int i = 0; i < 3000; ++i)
        {
            const tVect3 p = In(g, map);
            tAABB box;
            const int r = m_world.RayCell(p, flags, 0.01f, box);
            if (r == 1)
            {
                ++unknown;
                continue;
            }
            ASSERT_TRUE(box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y &&
                        box.min.z <= p.z && p.z <= box.max.z);
            empty += r == 0;
            solid += r == -1;
            for (int k = 0; k < 8; ++k)
            {
                // From p or a point of the box, as a particle's step is cast.
                const tVect3 a = k == 0 ? p : In(g, box);
                const tVect3 b = r == 0 ? In(g, box) : In(g, map);
                const tVect3 d = b - a;
                const float len = VectLen(d);
                tRayHitInfo info = {};
                const int cast = m_world.RayHit(a, len > 0.0f ? d * (1.0f / len) : tVect3(0, 0, 0), len, info, flags);
                ASSERT_EQ(cast, r) << "cell " << r << " flags " << flags << " from (" << a.x << ", " << a.y << ", "
                                   << a.z << ") to (" << b.x << ", " << b.y << ", " << b.z << ")";
            }
            // Out of an empty cell the casts may meet something: the answer is for the box alone.
        }
        // Both answers are given, and the points near planes or things are left to the cast.
        EXPECT_GT(empty, 300) << flags;
        EXPECT_GT(solid, 300) << flags;
        EXPECT_GT(unknown, 0) << flags;
    }
    m_world.m_pLeafs[0].numInvBrushes = invBrushes;
    // So does a terrain.
    for (int i = 0; i < m_world.m_nPlanes; ++i)
        m_world.m_pPlanes[i].type = types[size_t(i)];
    ASSERT_EQ(m_world.RayCell(tVect3(160, 150, 360), RAY_BRUSHES | RAY_TERRAIN, 0.01f, box), 0);
    m_world.CreateTerrain();
    EXPECT_EQ(m_world.RayCell(tVect3(160, 150, 360), RAY_BRUSHES | RAY_TERRAIN, 0.01f, box), 1);
    EXPECT_EQ(m_world.RayCell(tVect3(160, 150, 360), RAY_BRUSHES, 0.01f, box), 0);
}

}   // namespace
