// Spheres against the world (planes, clip brushes, the terrain, swept
// against the level's surfaces), and water: the drag swap, the buoyant
// force and the wake-up of a leaf's objects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phys_level_test_support.h"
#include "physics/phys_obj.h"
#include "physics/phys_sphere_tests.h"
#include "render/render_types.h"
#include "world/bsp_records.h"
#include "world/terrain.h"

namespace {

using namespace phys_level_test;

_tPlane SpherePlaneY(float d)
{
    _tPlane p{};
    p.normal = tVect3(0, 1, 0);
    p.d = d;
    return p;
}

TEST(PhysSphereHitPlane, SweptSphereAgainstAPlane)
{
    const _tPlane floor = SpherePlaneY(0.0f);
    const struct
    {
        float from, to;
        int hit;
        float y, depth;
    } cases[] = {
        {2.0f, -1.0f, 1, 0.5f, 0.0f},    // first touch at t = 0.5: the centre 0.5 above
        {0.3f, -1.0f, 1, -1.0f, 0.2f},   // touching at the start: the end, depth r - 0.3
        {2.0f, 0.6f, 0, 0, 0},           // ends above the radius
        {0.0f, -1.0f, 0, 0, 0},          // starts on the plane
        {-0.2f, 3.0f, 0, 0, 0},          // from behind
    };
    for (const auto& c : cases)
    {
        cSphereHitInfo info;
        EXPECT_EQ(SphereHitPlane(tVect3(1, c.from, 2), tVect3(1, c.to, 2), 0.5f, floor, &info), c.hit) << c.from;
        ASSERT_EQ(info.count, c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(info.point[0].y, c.y, 1e-5f);
        EXPECT_NEAR(info.point[0].x, 1.0f, 1e-5f);
        EXPECT_NEAR(info.depth[0], c.depth, 1e-5f);
        EXPECT_TRUE(info.normal[0] == tVect3(0, 1, 0));
    }
    // A full record still answers 1 and keeps 32.
    cSphereHitInfo full;
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(SphereHitPlane(tVect3(0, 2, 0), tVect3(0, -1, 0), 0.5f, floor, &full), 1);
    EXPECT_EQ(full.count, SPHERE_HIT_MAX);
}

class cPhysSphereLevel : public cPhysLevelTest
{
};

TEST_F(cPhysSphereLevel, ClipBrushContacts)
{
    // The clip brush spans z 108 .. 124: a centre 0.25 in front of its +z face.
    const tVect3 centre(76.0f, 90.0f, 124.25f);
    float depth[4];
    tVect3 normal[4], point[4];
    int count = 4;
    const int lines = m_bsp.GetNumFrameDebugLines();
    ASSERT_EQ(SphereVsBsp(centre, 1.0f, &m_bsp, count, depth, normal, point), 1);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(depth[0], 0.75f, 1e-5f);
    EXPECT_TRUE(normal[0] == tVect3(0, 0, 1));
    EXPECT_NEAR(point[0].z, 124.0f, 1e-5f);
    EXPECT_NEAR(point[0].x, 76.0f, 1e-5f);
    EXPECT_EQ(m_bsp.GetNumFrameDebugLines(), lines + 2);
    // Capacity 0 tests nothing and leaves the count alone.
    count = 0;
    EXPECT_EQ(SphereVsBsp(centre, 1.0f, &m_bsp, count, depth, normal, point), 0);
    EXPECT_EQ(count, 0);
    // Inside the brush (behind every plane), or clear of it: nothing.
    count = 4;
    EXPECT_EQ(SphereVsBsp(tVect3(76, 90, 116), 1.0f, &m_bsp, count, depth, normal, point), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(SphereVsBsp(tVect3(76, 90, 126), 1.0f, &m_bsp, count, depth, normal, point), 0);
}

TEST_F(cPhysSphereLevel, WheelOnTheTerrain)
{
    cTerrain* terrain = m_bsp.GetTerrain();
    ASSERT_NE(terrain, nullptr);
    float h = 0;
    tVect3 n;
    ASSERT_EQ(terrain->GetHeightAndNormal(kOpenSpot.x, kOpenSpot.z, h, n), 1);
    tVect3 normal, point;
    int untouched = 5;
    EXPECT_EQ(SphereOnTerrain(tVect3(kOpenSpot.x, h + 0.3f, kOpenSpot.z), 0.4f, &m_bsp, &untouched, nullptr, normal,
                              point), 1);
    EXPECT_NEAR(point.y, h, 1e-5f);
    EXPECT_EQ(point.x, kOpenSpot.x);
    EXPECT_NEAR(normal.y, n.y, 1e-6f);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(SphereOnTerrain(tVect3(kOpenSpot.x, h + 0.5f, kOpenSpot.z), 0.4f, &m_bsp, nullptr, nullptr, normal, point),
              0);
    EXPECT_EQ(SphereOnTerrain(tVect3(-5000, 0, -5000), 0.4f, &m_bsp, nullptr, nullptr, normal, point), 0);
    cBspTree bare;
    EXPECT_EQ(SphereOnTerrain(tVect3(0, 0, 0), 0.4f, &bare, nullptr, nullptr, normal, point), 0);
}

TEST_F(cPhysSphereLevel, SweptSphereMeetsTheFloorPolygon)
{
    cSphereHitInfo info;
    ASSERT_EQ(SphereHit(&m_bsp, kOpenSpot + tVect3(0, 2, 0), kOpenSpot - tVect3(0, 0.1f, 0), 0.5f, &info), 1);
    ASSERT_GE(info.count, 1);
    EXPECT_TRUE(info.normal[0] == tVect3(0, 1, 0));
    EXPECT_NEAR(info.point[0].y, kFloorY + 0.5f, 1e-4f);
    EXPECT_NEAR(info.depth[0], 0.0f, 1e-6f);
    // In open air nothing is met; the count is not reset.
    const int held = info.count;
    EXPECT_EQ(SphereHit(&m_bsp, kOpenSpot + tVect3(0, 20, 0), kOpenSpot + tVect3(0, 10, 0), 0.5f, &info), 0);
    EXPECT_EQ(info.count, held);
    // A full record keeps its 32 contacts: the floor's contact is not held,
    // and the last one held is not taken for it and tested again.
    const _tPlane far = SpherePlaneY(-100.0f);
    while (info.count < SPHERE_HIT_MAX)
        SphereHitPlane(tVect3(0, 2, 0), tVect3(0, -200, 0), 0.5f, far, &info);
    const tVect3 last = info.point[SPHERE_HIT_MAX - 1];
    SphereHit(&m_bsp, kOpenSpot + tVect3(0, 2, 0), kOpenSpot - tVect3(0, 0.1f, 0), 0.5f, &info);
    EXPECT_EQ(info.count, SPHERE_HIT_MAX);
    EXPECT_TRUE(info.point[SPHERE_HIT_MAX - 1] == last);
}

// A surface of the level whose plane faces up at the floor height.
const tSurfaceBsp* SphereFloorSurface(cBspTree& bsp, const tVect3& over)
{
    for (int s = 0; s < bsp.m_nSurfs; ++s)
    {
        const tSurfaceBsp& surf = bsp.m_pSurfs[s];
        const _tPlane& p = bsp.m_pPlanes[surf.plane];
        if (p.normal.y > 0.99f && std::fabs(p.d - kFloorY) < 1e-3f && surf.bound.min.x <= over.x &&
            surf.bound.max.x >= over.x && surf.bound.min.z <= over.z && surf.bound.max.z >= over.z && surf.numVerts >= 3)
            return &surf;
    }
    return nullptr;
}

TEST_F(cPhysSphereLevel, PolygonTests)
{
    const tSurfaceBsp* floor = SphereFloorSurface(m_bsp, kOpenSpot);
    ASSERT_NE(floor, nullptr);
    tVect3 mid(0, 0, 0);
    for (int k = 0; k < floor->numVerts; ++k)
        mid += floor->verts[k].pos;
    mid = mid / float(floor->numVerts);
    EXPECT_EQ(PointInSurfaceAngle(mid, *floor), 1);
    EXPECT_EQ(OffsetPlaneTest(&m_bsp, *floor, 0.1f, mid), 1);
    const tVect3 far = tVect3(floor->bound.max.x + 1.0f, kFloorY, mid.z);
    EXPECT_EQ(PointInSurfaceAngle(far, *floor), 0);
    EXPECT_EQ(OffsetPlaneTest(&m_bsp, *floor, 0.1f, far), 0);

    // More than 1024 vertices: the first 1024 (a square walked around) count.
    std::vector<tVXBsp> verts(2000);
    for (int k = 0; k < 2000; ++k)
    {
        const float t = float(k % 1024) / 256.0f;   // 0 .. 4 around the square
        const int side = int(t);
        const float f = t - float(side);
        const float xs[4] = {-1 + 2 * f, 1, 1 - 2 * f, -1}, zs[4] = {-1, -1 + 2 * f, 1, 1 - 2 * f};
        verts[size_t(k)].pos = k < 1024 ? tVect3(xs[side], 0, zs[side]) : tVect3(50, 0, 50);
    }
    tSurfaceBsp big{};
    big.numVerts = 2000;
    big.verts = verts.data();
    EXPECT_EQ(PointInSurfaceAngle(tVect3(0.2f, 0, 0.3f), big), 1);
    EXPECT_EQ(PointInSurfaceAngle(tVect3(3, 0, 0), big), 0);
}

// Indices outside the world's arrays and sides without a surface are
// passed over, never read.
TEST_F(cPhysSphereLevel, IndicesOutsideTheWorldArePassedOver)
{
    const int leaf = m_bsp.GetLeaf(kOpenSpot + tVect3(0, 1, 0));
    ASSERT_GE(leaf, 0);
    tBspLeaf& l = m_bsp.m_pLeafs[leaf];
    const tBspLeaf saved = l;
    for (int s = 0; s < m_bsp.m_nBrushSides; ++s)
        m_bsp.m_pBrushSides[s].surf = s % 2 ? -1 : m_bsp.m_nSurfs + s;
    l.firstSurf = m_bsp.m_nSurfs - 1;
    l.numSurfs = 40;
    l.firstBrushGroup = uint16_t(m_bsp.m_nBrushGroups);
    l.numBrushGroups = 3;
    cSphereHitInfo info;
    SphereHit(&m_bsp, kOpenSpot + tVect3(0, 2, 0), kOpenSpot - tVect3(0, 0.1f, 0), 0.5f, &info);
    EXPECT_LE(info.count, SPHERE_HIT_MAX);
    l = saved;

    // An invisible brush naming planes past the table.
    int planes[3] = {-1, m_bsp.m_nPlanes, 1 << 30};
    tBspInvBrush bad{};
    bad.numPlanes = 3;
    bad.planes = planes;
    float depth = 0;
    tVect3 normal, point;
    EXPECT_EQ(SphereVsBrush(kOpenSpot, 1.0f, &m_bsp, bad, depth, normal, point), 0);
}

// ---------------------------------------------------------------- water

class cPhysWater : public cPhysLevelTest
{
protected:
    // A swimming box of half height h at p, linked into the level.
    cPhysicsObject* Swimmer(cPhysManager& m, const tVect3& p, float h = 1.0f)
    {
        cPhysicsObject* o = AddBox(m, p, h);
        o->physObj->flags |= PHYS_STATE_CAN_SWIM;
        Link(o, tVect3(h, h, h));
        return o;
    }
    static tVect3 LastForce(cPhysicsObject* o)
    {
        const cPhysObj& b = *o->physObj;
        return b.nInstForces ? b.instForces[b.nInstForces - 1].force : tVect3(0, 0, 0);
    }
    static tVect3 Weight(cPhysicsObject* o) { return o->physObj->permForces[o->physObj->weightForceId].force; }
};

TEST_F(cPhysWater, DragSwapAndBuoyancy)
{
    cPhysManager m(4, 0);
    cPhysicsObject* o = Swimmer(m, kWaterSpot + tVect3(0, 30, 0));
    cPhysObj& b = *o->physObj;
    const float air = b.airFriction;
    ASSERT_LT(Weight(o).y, 0.0f);

    // Fully under: water drag, the whole force (1.085 times the weight, up;
    // forces reach the body scaled by 0.1).
    EXPECT_EQ(GetMediumProps(o), 1);
    EXPECT_TRUE(b.flags & PHYS_STATE_IN_WATER);
    EXPECT_TRUE(b.flags & PHYS_STATE_AIR_DRAG_SAVED);
    EXPECT_FLOAT_EQ(b.airFriction, 0.2f);
    EXPECT_NEAR(LastForce(o).y, -1.085f * Weight(o).y, 1e-3f);
    // Every step under water re-applies the water drag; the air drag is saved once.
    b.waterFrictionCoef = 0.5f;
    EXPECT_EQ(GetMediumProps(o), 1);
    EXPECT_FLOAT_EQ(b.airFriction, 0.5f);
    EXPECT_FLOAT_EQ(b.airFriction2, air);

    // Half height 1, the centre 0.5 under the water's top (y 128): 0.75 of it.
    b.position = tVect3(kWaterSpot.x, 127.5f, kWaterSpot.z);
    Link(o, tVect3(1, 1, 1));
    b.nInstForces = 0;
    EXPECT_EQ(GetMediumProps(o), 1);
    EXPECT_FLOAT_EQ(b.waterLevel, 128.0f);
    EXPECT_NEAR(LastForce(o).y, -0.75f * 1.085f * Weight(o).y, 1e-3f);

    // Out of the water: the air drag is back, the level stays.
    b.position = kOpenSpot + tVect3(0, 30, 0);
    Link(o, tVect3(1, 1, 1));
    b.nInstForces = 0;
    EXPECT_EQ(GetMediumProps(o), 0);
    EXPECT_FALSE(b.flags & (PHYS_STATE_IN_WATER | PHYS_STATE_AIR_DRAG_SAVED));
    EXPECT_FLOAT_EQ(b.airFriction, air);
    EXPECT_FLOAT_EQ(b.waterLevel, 128.0f);
    EXPECT_EQ(b.nInstForces, 0);
}

// Through the manager's step: a swimming box let go just under the water's
// top rises to float there, with the water drag; lifted out, it has its air
// drag back.
TEST_F(cPhysWater, ABoxFloatsUpThroughTheSteps)
{
    cPhysManager m(4, 0);
    cPhysicsObject* o = Swimmer(m, tVect3(kWaterSpot.x, 127.3f, kWaterSpot.z), 0.5f);
    const float air = o->physObj->airFriction;
    float lowest = 1e9f, highest = -1e9f;
    double sum = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        m.Update(0.01f);
        if (i < 1500)
            continue;
        lowest = std::fmin(lowest, o->physObj->position.y);
        highest = std::fmax(highest, o->physObj->position.y);
        sum += o->physObj->position.y;
    }
    // Afloat it bobs about where the immersed part of its height carries
    // its weight (1.085 x the weight when wholly under): its bottom
    // 2 h / 1.085 under the top (y 128). The water drag damps it slowly.
    EXPECT_NEAR(sum / 1500.0, 128.0 - 1.0 / 1.085 + 0.5, 0.1);
    EXPECT_GT(lowest, 127.0f);
    EXPECT_LT(highest, 128.2f);
    EXPECT_TRUE(o->physObj->flags & PHYS_STATE_IN_WATER);
    EXPECT_FLOAT_EQ(o->physObj->airFriction, 0.2f);
    Place(m, o, kOpenSpot + tVect3(0, 30, 0));
    o->physObj->linearSpeed = tVect3(0, 0, 0);
    m.Update(0.01f);
    EXPECT_FALSE(o->physObj->flags & PHYS_STATE_IN_WATER);
    EXPECT_FLOAT_EQ(o->physObj->airFriction, air);
}

TEST_F(cPhysWater, ObjectsThatDoNotSwimAndMissingPieces)
{
    cPhysManager m(4, 0);
    cPhysicsObject* o = Swimmer(m, kWaterSpot + tVect3(0, 30, 0));
    cPhysObj& b = *o->physObj;
    const float air = b.airFriction;
    b.flags &= ~uint32_t(PHYS_STATE_CAN_SWIM);
    g_nPhysDebugDump = 1;
    EXPECT_EQ(GetMediumProps(o), 0);
    EXPECT_FLOAT_EQ(b.airFriction, air);
    EXPECT_EQ(b.nInstForces, 0);
    EXPECT_NE(LogText().find("Object base_entity can't sweem\n"), std::string::npos);
    b.flags |= PHYS_STATE_CAN_SWIM;
    EXPECT_EQ(GetMediumProps(o), 1);
    EXPECT_NE(LogText().find("Object base_entity in water\n"), std::string::npos);

    // No world or no entity: 0, the in-water bit as it was.
    g_bsp = nullptr;
    EXPECT_EQ(GetMediumProps(o), 0);
    EXPECT_TRUE(b.flags & PHYS_STATE_IN_WATER);
    g_bsp = &m_bsp;
    cObjEntity* e = o->entity;
    o->entity = nullptr;
    EXPECT_EQ(GetMediumProps(o), 0);
    EXPECT_EQ(GetMediumProps(nullptr), 0);
    o->entity = e;

    // Debug dump 2 draws the probe box's twelve edges.
    g_nPhysDebugDump = 2;
    const int lines = m_bsp.GetNumFrameDebugLines();
    GetMediumProps(o);
    EXPECT_EQ(m_bsp.GetNumFrameDebugLines(), lines + 12);
}

TEST_F(cPhysWater, FlatObjectsGetTheWholeForce)
{
    cPhysManager m(4, 0);
    cPhysicsObject* o = AddBox(m, tVect3(0, 10, 0), 0.5f);
    o->dimensions.y = 0.0f;
    AddArchimedicForce(o, 10.0f);
    const tVect3 f = o->physObj->instForces[o->physObj->nInstForces - 1].force;
    EXPECT_TRUE(std::isfinite(f.y));
    EXPECT_NEAR(f.y, -1.085f * Weight(o).y, 1e-3f);
}

TEST_F(cPhysWater, LeafActivationWakesItsObjects)
{
    cPhysManager m(4, 0);
    cPhysicsObject* o = AddBox(m, kOpenSpot + tVect3(0, 10, 0));
    Link(o, tVect3(0.5f, 0.5f, 0.5f));
    const int leaf = m_bsp.GetLeaf(o->physObj->position);
    ASSERT_GE(leaf, 0);
    o->physObj->flags &= ~uint32_t(PHYS_STATE_ACTIVE);
    for (int bad : {-1, m_bsp.m_nLeafs})
    {
        ActivatePhysObjectsInLeaf(&m_bsp, bad);
        EXPECT_FALSE(o->physObj->flags & PHYS_STATE_ACTIVE);
    }
    ActivatePhysObjectsInLeaf(nullptr, leaf);
    EXPECT_FALSE(o->physObj->flags & PHYS_STATE_ACTIVE);
    ActivatePhysObjectsInLeaf(&m_bsp, leaf == 0 ? 1 : 0);
    EXPECT_FALSE(o->physObj->flags & PHYS_STATE_ACTIVE);
    ActivatePhysObjectsInLeaf(&m_bsp, leaf);
    EXPECT_TRUE(o->physObj->flags & PHYS_STATE_ACTIVE);
}

}
