// End to end: the rigid-body world stepping boxes with the geometry
// manager as its tester, as the physics bridge wires them: a box settling
// on the ground, a stack of ten, determinism, and a box and a sphere
// against a generated level.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "coll_test_support.h"
#include "physics/rigid_joint_contact.h"
#include "worldgen.h"

namespace coll_scene_test {

using namespace coll_test;

using cCollScene = cCollSceneTest;

float Speed(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST_F(cCollScene, ABoxDroppedOnTheGroundRestsOnThreeCorners)
{
    PHYSICS::cPhysObject* box = AddBoxBody(tVect3(1, 1, 1), tVect3(0.3f, 1.5f, -0.2f), 0xF0000000u);
    for (int step = 0; step < 200; step++)
        m_world.Update(0.03f);
    for (int step = 0; step < 20; step++)
    {
        m_world.Update(0.03f);
        const std::vector<tPhysContactGeomParam> contacts = Contacts();
        ASSERT_EQ(contacts.size(), 3u) << step;
        for (const tPhysContactGeomParam& c : contacts)
        {
            EXPECT_EQ(c.body1, box);
            EXPECT_EQ(c.body2, nullptr);
            EXPECT_FLOAT_EQ(c.normal[0], 0.0f);
            EXPECT_FLOAT_EQ(c.normal[1], 1.0f);
            EXPECT_FLOAT_EQ(c.normal[2], 0.0f);
            EXPECT_LT(c.depth, 0.02f);
        }
    }
    EXPECT_NEAR(box->pos[1], 0.5f, 0.02f);
    EXPECT_LT(Speed(box->lvel), 0.05f);
}

// Ten unit boxes of 1 kg stacked on the ground (1 mm overlap so every pair is tested from the start).
std::vector<PHYSICS::cPhysObject*> BuildStack(cCollScene& scene, PHYSICS::cPhysWorld& world, cCollMan& man)
{
    std::vector<PHYSICS::cPhysObject*> boxes;
    for (int i = 0; i < 10; i++)
    {
        PHYSICS::cPhysObject* body = physics_test::AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 0.5f + 0.999f * float(i), 0));
        auto* g = static_cast<cCollBox*>(man.CreateCollBox());
        g->SetDims(tVect3(1, 1, 1));
        g->SetPos(body->pos);
        g->SetRot(body->R);
        g->SetPhysModel(body);
        g->SetCollCategory(0x10);
        g->SetCollWith(0xF0000010u);
        boxes.push_back(body);
    }
    (void)scene;
    return boxes;
}

// The solver as specified (each joint on its own, ten sub-steps) and
// supports of three corners out of four (the box-plane test and the culled
// box-box faces) cannot hold a column of ten: it compresses by about a
// quarter of a box in the first half second and buckles after about three
// seconds. What it reaches is pinned: for 3 s no box drops below its own
// level by half a box (the compression reaches 0.3 near the top) and the
// top stays above nine box heights, with depths under 10 cm (7.3 cm seen).
TEST_F(cCollScene, TenStackedBoxesStandForThreeSeconds)
{
    const std::vector<PHYSICS::cPhysObject*> boxes = BuildStack(*this, m_world, m_man);
    float maxDepth = 0;
    for (int step = 0; step < 100; step++)
    {
        m_world.Update(0.03f);
        EXPECT_GE(m_world.numContacts, 20) << step;   // up to 3 per support
        for (const tPhysContactGeomParam& c : Contacts())
            maxDepth = std::max(maxDepth, c.depth);
        for (int i = 0; i < 10; i++)
            ASSERT_GT(boxes[size_t(i)]->pos[1], float(i)) << "box " << i << " at step " << step;
        ASSERT_GT(boxes[9]->pos[1], 9.0f) << step;
    }
    EXPECT_LT(maxDepth, 0.1f);
    RecordProperty("stack_max_depth", std::to_string(maxDepth));
}

// FNV-1a over the bodies' saved records.
uint64_t Digest(const std::vector<unsigned char>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST_F(cCollScene, TheStackStepsTheSameEveryTime)
{
    std::vector<unsigned char> runs[2];
    for (auto& run : runs)
    {
        // A fresh world and manager each time: ids start alike.
        PHYSICS::cPhysWorld world;
        cCollMan man;
        g_pPhysWorld = &world;
        g_pPhysCollMan = &man;
        world.SetCollisionTester(cCollMan::Test);
        world.InitContactList();
        BuildStack(*this, world, man);
        for (int step = 0; step < 300; step++)
            world.Update(0.03f);
        run = physics_test::BodyState(world);
        man.Clean();
        world.Clear();
    }
    g_pPhysWorld = &m_world;
    g_pPhysCollMan = &m_man;
    ASSERT_EQ(runs[0], runs[1]);
    EXPECT_EQ(Digest(runs[0]), 0xe5847658a2b1b953ull) << std::hex << Digest(runs[0]);
}

// A generated one-room level (cells of 64 units; the room spans 64 .. 256
// on x and y and 64 .. 192 on z; the first cell holds a crate, a clip
// volume at 108 .. 124, 68 .. 84, 64 .. 112 and an arch).
class cCollLevel : public cCollSceneTest
{
protected:
    void SetUp() override
    {
        cCollSceneTest::SetUp();
        ASSERT_EQ(WorldGenBuild(m_bsp, "onebox", nullptr, tWorldGenOptions()), 1);
        g_bsp = &m_bsp;
    }
    cBspTree m_bsp;
};

struct cProbe : cCollSphere
{
    using cCollGeom::PrepareWorldCollTest;
};

TEST_F(cCollLevel, ABoxSettlesOnTheFloorWithContactsOnItsPolygons)
{
    // Gravity is -y: the room's wall at y = 64 is the floor.
    PHYSICS::cPhysObject* box = AddBoxBody(tVect3(1, 1, 1), tVect3(220, 66.5f, 160), COLL_WITH_LEVEL);
    int heard = 0;
    m_man.GetFirstGeom()->SetCollisionCall([](void* data, void*) { ++*static_cast<int*>(data); }, &heard);
    for (int step = 0; step < 150; step++)
        m_world.Update(0.03f);
    EXPECT_NEAR(box->pos[1], 64.5f, 0.03f);
    const std::vector<tPhysContactGeomParam> contacts = Contacts();
    ASSERT_GE(contacts.size(), 1u);
    ASSERT_LE(contacts.size(), 3u);
    EXPECT_GT(heard, 0) << "level contacts reach the callback";
    cCollDatas datas;
    m_bsp.CollDataInBound(m_man.GetFirstGeom()->GetBound(), datas, kCollWorldMask);
    for (const tPhysContactGeomParam& c : contacts)
    {
        EXPECT_EQ(c.body1, box);
        EXPECT_EQ(c.body2, nullptr);
        EXPECT_NEAR(c.normal[1], 1.0f, 1e-6f);
        const tVect3 p(c.pos[0], c.pos[1], c.pos[2]);
        bool onAPolygon = false;
        for (uint32_t i = 0; i < datas.m_nPolys; i++)
            onAPolygon |= PointInPolygon(p, datas.m_pPolys[i].verts, datas.m_pPolys[i].skip, datas.m_pPolys[i].count) &&
                          datas.m_pPolys[i].normal.y > 0.99f;
        EXPECT_TRUE(onAPolygon);
    }

    // The level's hit cache for the geometry's bound; nothing without a level.
    cProbe probe;
    tPlacement at(tVect3(220, 70, 160));
    Place(probe, at);
    probe.SetRadius(1);
    const int before = cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE];
    probe.PrepareWorldCollTest();
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE], before + 1);
    EXPECT_EQ(m_bsp.GetHitCache().valid, 1);
    g_bsp = nullptr;
    probe.PrepareWorldCollTest();
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE], before + 1);
    tPhysContactGeomParam out[64];
    unsigned flags = 64;
    cCollDatas collector;
    at.Set(tVect3(220, 64.5f, 160));
    probe.RemoveFlag(COLL_GEOM_BOUND_VALID);
    EXPECT_EQ(probe.TestWorld(out, sizeof(out[0]), collector, flags), 0) << "no level, no contacts";
    EXPECT_EQ(flags & 0xFF, 0u);
}

TEST_F(cCollLevel, ASphereInAVolumeMeetsItsTwoLeastPenetratedFaces)
{
    cCollSphere sphere;
    tPlacement at(tVect3(78, 90, 113));   // 5 from z 108, 6 from x 84, then 10, 11, 22, 26
    Place(sphere, at);
    sphere.SetRadius(5);
    tPhysContactGeomParam out[64];
    unsigned flags = 64;
    cCollDatas datas;
    const int n = sphere.TestWorld(out, sizeof(out[0]), datas, flags);
    ASSERT_GE(datas.m_nVolumes, 1u);
    // The volume's two: through z = 108 (depth 10) and x = 84 (depth 11), least first.
    int found = -1;
    for (int i = 0; i + 1 < n; i++)
        if (std::fabs(out[i].depth - 10.0f) < 1e-4f && std::fabs(out[i + 1].depth - 11.0f) < 1e-4f)
            found = i;
    ASSERT_GE(found, 0) << n;
    EXPECT_FLOAT_EQ(out[found].normal[2], -1.0f);
    EXPECT_FLOAT_EQ(out[found + 1].normal[0], 1.0f);
    for (int i = 0; i < n; i++)
        EXPECT_FALSE(std::fabs(out[i].depth - 15.0f) < 1e-3f || std::fabs(out[i].depth - 16.0f) < 1e-3f)
            << "the deeper faces are left out";
    EXPECT_EQ(int(flags & 0xFF), n);
    // A maximum reached inside the data stops there.
    flags = 1;
    EXPECT_EQ(sphere.TestWorld(out, sizeof(out[0]), datas, flags), 1);
}
} // namespace coll_scene_test
