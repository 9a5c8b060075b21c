// Vegetation end to end on the generated two-room map with its instanced
// box models: the host's plant table on the model names, the wind switch,
// and the bushes an entity walks through, with the world time set by the
// test: bent while touched, a quarter of the bend left at 500 ms, at rest
// with its rotation and scale back at 1000 ms; the owner rule, the box-less
// form, the bounded active list and the frame's report.
#include <cmath>
#include <vector>

#include "world_test_support.h"

#include "math/box.h"
#include "math/constants.h"
#include "model/model_manager.h"
#include "model/model_static.h"
#include "world/terrain.h"
#include "tests/render/null_render_support.h"

namespace
{

char kVegBarrel[] = "models\\PROPS\\Barrel.skin";   // the map's name in another case
char kVegJug[] = "Models\\Props\\WATERjug.skin";
char kVegNone[] = "Models\\Props\\none.skin";

class cVegEntity : public cTestBox
{
public:
    explicit cVegEntity(const tAABB& box) : cTestBox(box) { SetPos((box.min + box.max) * 0.5f); }
    // The entity moved to a new box (relinked by the caller).
    void MoveTo(const tAABB& box)
    {
        SetAABB(box);
        SetPos((box.min + box.max) * 0.5f);
    }
};

class cVegetationTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        g_bsp = nullptr;
        cBspTree::useServer = 0;
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        modelManager = snew<cModelManager>();
        ASSERT_EQ(WorldGenWrite("tworooms", nullptr, (m_dir + "/two.bsp").c_str(), tWorldGenOptions()), 1);
        ASSERT_EQ(m_world.Load("two.bsp", 0x3FF, 1), 1) << LogText();
        tTreeType types[] = {{kVegNone, 1, 10, 10}, {kVegBarrel, 2, -3.0f, 30.0f}, {kVegJug, 5, 60.0f, 60.0f}};
        m_world.SetTreeTypes(types, 3, 1, 2);
        ASSERT_EQ(m_world.GetNumBushes(), 2);
        m_world.SetTime(10.0f);
    }
    void TearDown() override
    {
        for (cVegEntity* e : m_ents)
        {
            m_world.ClearEntity(e);
            delete e;
        }
        m_world.Free();
        quietsdelete(modelManager);
        g_bsp = nullptr;
        cNullRenderTest::TearDown();
    }
    cVegEntity* Entity(const tAABB& box)
    {
        m_ents.push_back(new cVegEntity(box));
        m_world.UpdateEntity(m_ents.back());
        return m_ents.back();
    }
    // An axis-aligned oriented box with its AABB.
    static _tBox Box(const tAABB& a)
    {
        _tBox b;
        const tVect3 h = (a.max - a.min) * 0.5f;
        MakeBox(h.x, h.y, h.z, b);
        b.centre = (a.min + a.max) * 0.5f;
        TransformBox(b);
        return b;
    }
    // Box of the walker beside bush i's stem (the stem runs up +y from the placement).
    tAABB Walker(int bush) const
    {
        const tVect3 p = m_world.m_pStaticModels[m_world.GetBush(bush).placement].pos;
        return tAABB(p + tVect3(-0.5f, 1.0f, 0.3f), p + tVect3(1.5f, 3.0f, 2.7f));
    }
    // One frame: Begin, the box update of each entity, End.
    void Frame(const std::vector<cVegEntity*>& walkers, int withBox = 1)
    {
        m_world.BeginBushesUpdate();
        for (cVegEntity* e : walkers)
        {
            _tBox box = Box(e->GetAABB());
            m_world.UpdateBushes(e, withBox ? &box : nullptr, nullptr, 0.0f);
        }
        m_world.EndBushesUpdate(m_out, m_n, 8);
    }
    cBspTree m_world;
    std::vector<cVegEntity*> m_ents;
    int m_out[8] = {};
    int m_n = -1;
};

TEST_F(cVegetationTest, TheHostsTableClassifiesTheModelNames)
{
    const float maxBend = 30.0f * 0.017453292f;
    for (int i = 0; i < m_world.GetNumStaticModels(); ++i)
    {
        const tBspModel& p = m_world.m_pStaticModels[i];
        const tBspModelName& n = m_world.m_pModelNames[p.name];
        if (p.name == 0)
        {
            // A bush: sway -3 stored as 0, the bend in radians, the leaves flagged.
            EXPECT_TRUE(m_world.IsBush(i));
            EXPECT_FALSE(m_world.IsTree(i));
            EXPECT_EQ(m_world.GetTreeType(i), 2);
            EXPECT_EQ(n.f240, 0.0f);
            EXPECT_FLOAT_EQ(m_world.GetBushMaxBend(p.name), maxBend);
            const tBspBush& b = m_world.GetBush(p.vegIndex);
            EXPECT_EQ(b.placement, i);
            EXPECT_EQ(b.slot, -1);
            EXPECT_EQ(b.state, 0);
            EXPECT_EQ(b.touchBox.max - b.touchBox.min, tVect3(4, 8, 4));
            for (int l = 0; l < m_world.m_nLeafs; ++l)
                for (int k = 0; k < m_world.m_pLeafs[l].numModels; ++k)
                    if (m_world.m_pLeafs[l].modelList[k] == i)
                    {
                        EXPECT_TRUE(m_world.m_pLeafs[l].flags & BSP_LEAF_HAS_BUSH);
                    }
        }
        else
        {
            // Kind 5 is outside 1..2: a tree; sway 60 limited to 45 times 0.15, bend to 45 degrees.
            EXPECT_TRUE(m_world.IsTree(i));
            EXPECT_EQ(p.vegIndex, -1);
            EXPECT_EQ(m_world.GetTreeType(i), 5);
            EXPECT_FLOAT_EQ(n.f240, 45.0f * 0.15f);
            EXPECT_FLOAT_EQ(m_world.GetBushMaxBend(p.name), 45.0f * 0.017453292f);
        }
    }
    // A name no entry matches gets nothing; resetting removes everything.
    tTreeType jugOnly[] = {{kVegJug, 1, 0, 0}};
    m_world.SetTreeTypes(jugOnly, 1, 1, 1);
    EXPECT_EQ(m_world.GetTreeType(0), -1);
    EXPECT_FALSE(m_world.IsBush(0) || m_world.IsTree(0));
    EXPECT_EQ(m_world.GetNumBushes(), 1);
    m_world.ResetTreeTypes();
    EXPECT_EQ(m_world.GetNumBushes(), 0);
    EXPECT_EQ(m_world.GetTreeType(1), -1);
    for (int l = 0; l < m_world.m_nLeafs; ++l)
        EXPECT_FALSE(m_world.m_pLeafs[l].flags & BSP_LEAF_HAS_BUSH);
}

TEST_F(cVegetationTest, WindSwitchesOnAboveATenThousandthAndKeepsItsDirection)
{
    m_world.SetWind(tVect3(3, 5, 4));
    EXPECT_TRUE(m_world.m_bWind);
    EXPECT_EQ(m_world.m_vWindDir, tVect3(0.6f, 0, 0.8f));
    m_world.SetWind(tVect3(0.0001f, 0, 0));
    EXPECT_FALSE(m_world.m_bWind);
    EXPECT_EQ(m_world.m_vWindDir, tVect3(0.6f, 0, 0.8f));
    // Straight up: on, with a zero direction.
    m_world.SetWind(tVect3(0, 2, 0));
    EXPECT_TRUE(m_world.m_bWind);
    EXPECT_EQ(m_world.m_vWindDir, tVect3(0, 0, 0));
}

TEST_F(cVegetationTest, AWalkerBendsABushThatSwingsBackAndRests)
{
    cVegEntity* walker = Entity(Walker(0));
    const tBspBush& b = m_world.GetBush(0);
    tBspModel& p = m_world.m_pStaticModels[b.placement];
    // The instance turned aside, so that the rest rotation must come back.
    p.instance->SetRot(tVect3(0, 0, 40));
    Frame({walker});
    ASSERT_EQ(b.state & 3, 1) << "bent";
    ASSERT_EQ(m_n, 1);
    EXPECT_EQ(m_out[0], 0);
    const float amplitude = b.angle;
    EXPECT_GT(amplitude, 0.05f);
    EXPECT_LE(amplitude, 30.0f * 0.017453292f + 1e-6f);
    // The bend points away from the walker (it stands at +x, +z).
    const tVect3 side = m_world.m_activeBushes[b.slot].side;
    EXPECT_LT(side.x, 0.0f);
    EXPECT_LT(side.z, 0.0f);
    EXPECT_EQ(b.owner, walker);
    // Held while touched every frame, time passing.
    for (int t = 1; t <= 5; ++t)
    {
        m_world.SetTime(10.0f + 0.3f * float(t));
        Frame({walker});
        EXPECT_FLOAT_EQ(b.angle, amplitude) << t;
        EXPECT_EQ(m_n, 1);
    }
    const float released = 11.5f;
    // The walker leaves: the bend follows the damped table.
    walker->MoveTo(tAABB(tVect3(0, 0, 0), 0.5f));
    m_world.UpdateEntity(walker);
    // The frame after the last touch still holds it.
    m_world.SetTime(released + 0.1f);
    Frame({walker});
    EXPECT_FLOAT_EQ(b.angle, amplitude);
    m_world.SetTime(released + 0.5f);
    Frame({walker});
    EXPECT_NEAR(b.angle, amplitude * 0.25f, 1e-5f);
    EXPECT_EQ(m_n, 0);
    m_world.SetTime(released + 0.999f);
    Frame({walker});
    EXPECT_EQ(b.state & 3, 1);
    m_world.SetTime(released + 1.0f);
    Frame({walker});
    EXPECT_EQ(b.state, 0);
    EXPECT_EQ(b.slot, -1);
    EXPECT_EQ(m_world.GetNumActiveBushes(), 0);
    const m4x4& tm = p.instance->GetTM();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(tm.m[r][c], b.rest.m[r][c] * p.scale[r], 1e-6f) << r << c;
}

TEST_F(cVegetationTest, OnlyTheOwnerUpdatesABentBush)
{
    cVegEntity* first = Entity(Walker(0));
    Frame({first});
    const tBspBush& b = m_world.GetBush(0);
    ASSERT_EQ(b.state & 3, 1);
    const float angle = b.angle;
    // A second entity, elsewhere in the bush, next frame.
    const tVect3 p = m_world.m_pStaticModels[b.placement].pos;
    cVegEntity* second = Entity(tAABB(p + tVect3(-1.5f, 2.0f, 0.3f), p + tVect3(0.5f, 4.0f, 2.7f)));
    m_world.SetTime(10.5f);
    Frame({second});
    EXPECT_EQ(b.owner, first);
    EXPECT_EQ(m_n, 0) << "the second entity updated nothing";
    EXPECT_FLOAT_EQ(b.angle, angle);
}

TEST_F(cVegetationTest, BoxlessTouchesTakeOwnershipFirstThenBendByDistance)
{
    // One wide entity over both bushes (they stand one after the other along z).
    const tVect3 a = m_world.m_pStaticModels[m_world.GetBush(0).placement].pos;
    const tVect3 c = m_world.m_pStaticModels[m_world.GetBush(1).placement].pos;
    cVegEntity* e = Entity(tAABB(tVect3(a.x + 1, a.y - 1, a.z - 1), tVect3(a.x + 5, c.y + 1, c.z + 1)));
    Frame({e}, 0);
    EXPECT_EQ(m_world.GetBush(0).owner, e);
    EXPECT_EQ(m_world.GetBush(0).state, 0);
    EXPECT_EQ(m_n, 0);
    Frame({e}, 0);
    EXPECT_EQ(m_n, 2);
    for (int i = 0; i < 2; ++i)
    {
        const tBspBush& b = m_world.GetBush(i);
        EXPECT_EQ(b.state & 3, 1);
        const tVect3 v = m_world.m_pStaticModels[b.placement].instance->GetPos() - e->GetPos();
        EXPECT_FLOAT_EQ(b.angle, std::max(0.0f, 1.5f - std::hypot(v.x, v.z)) * 0.17453294f);
        EXPECT_FLOAT_EQ(b.axis.y, 0.0f);
    }
    // The report stops at max.
    m_world.BeginBushesUpdate();
    m_world.UpdateBushes(e, nullptr, nullptr, 0.0f);
    for (int max : {1, 0, -1})
    {
        m_world.EndBushesUpdate(m_out, m_n, max);
        EXPECT_EQ(m_n, std::max(max, 0)) << max;
    }
}

TEST_F(cVegetationTest, WithEveryActiveRecordTakenABushStaysAtRest)
{
    // 256 bushes bent (records of bush 1, held in this frame).
    m_world.BeginBushesUpdate();
    for (int i = 0; i < BSP_ACTIVE_BUSHES; ++i)
        m_world.m_activeBushes[i] = cBspTree::tActiveBush{1, 0, 0.0f, tVect3(0, 0, 0)};
    m_world.m_nActiveBushes = BSP_ACTIVE_BUSHES;
    cVegEntity* walker = Entity(Walker(0));
    _tBox box = Box(walker->GetAABB());
    m_world.UpdateBushes(walker, &box, nullptr, 0.0f);
    EXPECT_EQ(m_world.GetBush(0).state, 0);
    EXPECT_EQ(m_world.GetBush(0).slot, -1);
    EXPECT_EQ(m_world.GetNumActiveBushes(), BSP_ACTIVE_BUSHES);
    // A record freed, the same touch bends it.
    m_world.m_nActiveBushes = BSP_ACTIVE_BUSHES - 1;
    m_world.UpdateBushes(walker, &box, nullptr, 0.0f);
    EXPECT_EQ(m_world.GetBush(0).state & 3, 1);
    EXPECT_EQ(m_world.GetBush(0).slot, BSP_ACTIVE_BUSHES - 1);
}

TEST_F(cVegetationTest, AStemAboveTheGrownBoxIsNotBent)
{
    // Beside the stem by more than the sideways growth of 0.5.
    const tVect3 p = m_world.m_pStaticModels[m_world.GetBush(0).placement].pos;
    cVegEntity* e = Entity(tAABB(p + tVect3(0.6f, 1.0f, 0.3f), p + tVect3(1.9f, 3.0f, 2.7f)));
    Frame({e});
    EXPECT_EQ(m_world.GetBush(0).state, 0);
    // Holding the base: the base enters as a zero vector and the bush bends fully.
    e->MoveTo(tAABB(p + tVect3(-1.0f, -1.0f, -1.0f), p + tVect3(1.0f, 3.0f, 2.5f)));
    m_world.UpdateEntity(e);
    Frame({e});
    EXPECT_EQ(m_world.GetBush(0).state & 3, 1);
    EXPECT_FLOAT_EQ(m_world.GetBush(0).angle, 30.0f * 0.017453292f);
}

}   // namespace

namespace
{

class cVegetationMapTest : public cWorldTest
{
};

TEST_F(cVegetationMapTest, TheGeneratorPlantsBushesAndTreesInTheYard)
{
    tWorldGenOptions options;
    options.vegetation = 1;
    options.terrain = 17;
    const std::string path = Write("demo.bsp", Generate("demo.bsp", "demo", nullptr, options));
    cBspTree world;
    ASSERT_EQ(world.Load(path.c_str(), BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 0), 1) << LogText();
    const int plants = WORLDGEN_BUSHES + WORLDGEN_TREES;
    ASSERT_GE(world.GetNumStaticModels(), plants);
    EXPECT_EQ(world.m_nVegModels, plants);
    EXPECT_EQ(world.GetNumPvsModels(), world.GetNumStaticModels() - plants) << "outside the model rows";
    char bush[] = WORLDGEN_BUSH_MODEL, tree[] = WORLDGEN_TREE_MODEL;
    tTreeType types[] = {{bush, 1, 20, 30}, {tree, 9, 5, 5}};
    world.SetTreeTypes(types, 2, 1, 1);
    ASSERT_EQ(world.GetNumBushes(), WORLDGEN_BUSHES);
    int trees = 0;
    for (int i = 0; i < world.GetNumStaticModels(); ++i)
        trees += world.IsTree(i) ? 1 : 0;
    EXPECT_EQ(trees, WORLDGEN_TREES);
    // Each bush is listed in a leaf that is flagged for it, and stands on the terrain.
    for (int b = 0; b < world.GetNumBushes(); ++b)
    {
        const int placement = world.GetBush(b).placement;
        int listed = 0;
        for (int l = 0; l < world.m_nLeafs; ++l)
            for (int k = 0; k < world.m_pLeafs[l].numModels; ++k)
                if (world.m_pLeafs[l].modelList[k] == placement)
                {
                    ++listed;
                    EXPECT_TRUE(world.m_pLeafs[l].flags & BSP_LEAF_HAS_BUSH);
                }
        EXPECT_GT(listed, 0) << b;
        const tVect3& p = world.m_pStaticModels[placement].pos;
        float h = 0.0f;
        ASSERT_EQ(world.GetTerrain()->GetHeight(p.x, p.z, h), 1);
        EXPECT_FLOAT_EQ(p.y, h);
        // Upright: its bound rises from its foot along +y, inside the yard.
        const tAABB& box = world.m_pStaticModels[placement].bound;
        EXPECT_FLOAT_EQ(box.min.y, p.y);
        EXPECT_GT(box.max.y, p.y);
        const int leaf = world.GetLeaf(p + tVect3(0, 1, 0));
        ASSERT_GE(leaf, 0);
        EXPECT_EQ(world.m_pLeafs[leaf].zone, world.m_nZones - 1);
    }
}

}   // namespace
