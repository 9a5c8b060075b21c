// Collision models in a generated room: the end-to-end step of a manager
// holding every kind, the particle rays, the ellipsoid's leaf test and the
// plane pre-test, drawn records, and the radii and group bits.
#include <gtest/gtest.h>

#include <cmath>

#include "collision_test_support.h"
#include "core/memory.h"
#include "math/constants.h"
#include "null_render_support.h"
#include "physics/phys_world_params.h"
#include "physics/particle_mov.h"

namespace {

void ExpectCollVect(const tVect3& v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

using cCollModelTest = cCollisionWorldTest;

TEST_F(cCollModelTest, ManagerStepOverEveryKindInTheRoom)
{
    g_bsp = &m_world;
    cCollManager man;
    man.SetBsp(&m_world);
    const int particle = man.AddModel(CM_TYPE_PARTICLE);
    const int ray = man.AddModel(CM_TYPE_RAY);
    const int box = man.AddModel(tCMType(8));
    const int ellipsoid = man.AddModel(tCMType(32));
    const int complex = man.AddModel(CM_TYPE_COMPLEX);
    ASSERT_EQ(man.GetLastError(), 0u);
    auto* cx = static_cast<cCMComplex*>(man.GetModel(unsigned(complex)));
    const int near = cx->cCollManager::AddModel(CM_TYPE_PARTICLE);
    const int far = cx->cCollManager::AddModel(CM_TYPE_PARTICLE);
    for (int i = 0; i < 5; i++)
        man.GetModel(unsigned(i))->SetBsp(&m_world);
    cx->GetModel(unsigned(near))->SetBsp(&m_world);
    cx->GetModel(unsigned(far))->SetBsp(&m_world);
    cx->SetBound(tAABB());   // as a skeleton does: its children cast through the cache
    man.GetModel(unsigned(ellipsoid))->SetDimension(tVect3(0.5f, 0.3f, 0.5f));
    man.GetModel(unsigned(box))->SetDimension(tVect3(1, 1, 1));

    // The bridge's first pass puts both positions on the model, then each
    // step moves them on (SetPos / SetRot: the old values become previous).
    const tVect3 up(0, 1, 0);
    Place(*man.GetModel(unsigned(particle)), kColumn + 0.05f * up);
    Place(*man.GetModel(unsigned(ray)), kColumn + 20.0f * up);
    Place(*man.GetModel(unsigned(box)), kColumn + tVect3(0, 0.5f, -40));   // crossing the floor: a box finds nothing
    Place(*man.GetModel(unsigned(ellipsoid)), kColumn + tVect3(30, 0.5f, 0));
    man.GetModel(unsigned(ellipsoid))->SetPos(kColumn + tVect3(30, 0.2f, 0));
    for (cCollModel* m : {man.GetModel(unsigned(box)), man.GetModel(unsigned(ellipsoid))})
        m->SetRot(i3x3);
    Place(*cx->GetModel(unsigned(near)), kColumn + tVect3(-20, 0.05f, 0));
    Place(*cx->GetModel(unsigned(far)), kColumn + tVect3(-20, 5, 0));

    man.Update();
    ASSERT_EQ(man.GetNumColls(), 2u);
    EXPECT_EQ(man.GetCollided(0), particle);
    EXPECT_EQ(man.GetCollided(1), complex);

    // The particle stands at its collision radius (0.1) above the floor.
    const cCollModel* p = man.GetModel(unsigned(particle));
    ASSERT_EQ(p->GetNumColls(), 1);
    ExpectCollVect(p->GetCollision(0).pos, kColumn.x, kFloorY + 0.1f, kColumn.z);
    ExpectCollVect(p->GetCollision(0).normal, 0, 1, 0, 1e-6f);
    EXPECT_TRUE(p->IsFlagSet(CM_COLLIDED));

    // The ellipsoid crossing the floor has a record ({position + normal *
    // dimension, normal}) but is never listed.
    const cCollModel* e = man.GetModel(unsigned(ellipsoid));
    ASSERT_EQ(e->GetNumColls(), 1);
    ExpectCollVect(e->GetCollision(0).pos, kColumn.x + 30, kFloorY + 0.5f, kColumn.z);
    ExpectCollVect(e->GetCollision(0).normal, 0, 1, 0, 1e-6f);
    EXPECT_EQ(man.GetModel(unsigned(box))->GetNumColls(), 0);
    EXPECT_EQ(man.GetModel(unsigned(ray))->GetNumColls(), 0);

    // The complex prepared the hit cache over its children's box and listed
    // its touching child; the children cast through the cache.
    EXPECT_EQ(cx->cCollManager::GetNumColls(), 1u);
    EXPECT_EQ(cx->GetCollided(0), near);
    EXPECT_TRUE(cx->GetModel(unsigned(near))->IsFlagSet(CM_HITCACHE));
    const tAABB bound = cx->GetBound();
    ExpectCollVect(bound.min, kColumn.x - 20 - COLL_PARTICLE_HALF - 0.05f, kFloorY + 0.05f - COLL_PARTICLE_HALF - 0.05f,
                   kColumn.z - COLL_PARTICLE_HALF - 0.05f);
    ExpectCollVect(bound.max, kColumn.x - 20 + COLL_PARTICLE_HALF + 0.05f, kFloorY + 5 + COLL_PARTICLE_HALF + 0.05f,
                   kColumn.z + COLL_PARTICLE_HALF + 0.05f);
    const tBspHitCache& cache = m_world.GetHitCache();
    EXPECT_EQ(cache.flags, COLL_RAY_FLAGS);
    EXPECT_NEAR(cache.box.min.y, bound.min.y - 0.01f, 1e-4f);
    ExpectCollVect(cx->GetModel(unsigned(near))->GetCollision(0).pos, kColumn.x - 20, kFloorY + 0.1f, kColumn.z);

    // A step later the particle has lifted off: no longer listed, its
    // records replaced.
    man.GetModel(unsigned(particle))->SetPos(kColumn + 3.0f * up);
    man.Update();
    ASSERT_EQ(man.GetNumColls(), 1u);
    EXPECT_EQ(man.GetCollided(0), complex);
    EXPECT_EQ(man.GetModel(unsigned(particle))->GetNumColls(), 0);
}

// A point mass dropped in the room with its collision model, stepped as
// the bridge will step them: it lands and comes to rest at the collision
// radius above the floor, never passing through it.
TEST_F(cCollModelTest, DroppedPointMassComesToRestOnTheFloor)
{
    const tWorld saved = world;
    world = tWorld{};
    PhysWorldInit(0);
    cPhysMov mass;
    mass.SetPosition(kColumn + tVect3(0, 1, 0));
    mass.m_vPrevPos = mass.m_vPos;
    cCollManager man;
    cCollModel* model = man.GetModel(unsigned(man.AddModel(CM_TYPE_PARTICLE)));
    model->SetBsp(&m_world);
    model->SetPhysModel(&mass);
    Place(*model, mass.GetPosition());
    float lowest = 1e9f;
    int landed = -1;
    for (int step = 0; step < 300; step++)
    {
        mass.ComputeForces();
        mass.Integrate(0.01f);
        model->SetPos(mass.GetPosition());
        man.Update();
        // Only a listed model has its records replaced.
        for (unsigned k = 0; k < man.GetNumColls(); k++)
        {
            cCollModel* hit = man.GetModel(unsigned(man.GetCollided(k)));
            cPhysBase* owner = hit->GetPhysModel();
            owner->ResetCollisionIndex();
            for (int i = 0; i < hit->GetNumColls(); i++)
            {
                const tCollInfo r = hit->GetCollision(i);
                owner->m_collisions.Add(&r);
            }
            if (landed < 0)
                landed = step;
        }
        mass.SolveCollisions();
        lowest = std::fmin(lowest, mass.GetPosition().y);
    }
    world = saved;
    // About 0.45 s of fall from 1 unit.
    EXPECT_GE(landed, 40);
    EXPECT_LE(landed, 46);
    EXPECT_GT(lowest, kFloorY);
    EXPECT_NEAR(mass.GetPosition().y, kFloorY + 0.1f, 1e-3f);
    EXPECT_NEAR(mass.GetPosition().x, kColumn.x, 1e-4f);
}

TEST_F(cCollModelTest, ParticleRaysDirectAndThroughTheHitCache)
{
    struct tCase
    {
        const char* what;
        tVect3 at;
        bool active;
        int hits;
        float normalY;     // of the first record
    };
    const tCase cases[] = {
        {"near the floor", kColumn + tVect3(0, 0.05f, 0), true, 1, 1.0f},
        {"in a corner of floor and wall", tVect3(64.05f, 64.05f, 160.0f), true, 2, 0.0f},
        {"in the open", kColumn + tVect3(0, 30, 0), true, 0, 0.0f},
        {"inactive near the floor", kColumn + tVect3(0, 0.05f, 0), false, 0, 0.0f},
    };
    for (const tCase& c : cases)
        for (int cached = 0; cached < 2; cached++)
        {
            SCOPED_TRACE(testing::Message() << c.what << (cached ? " (cached)" : ""));
            tProbeParticle p;
            p.SetBsp(&m_world);
            Place(p, c.at);
            if (!c.active)
                p.RemoveFlag(CM_ACTIVE);
            if (cached)
            {
                p.SetFlag(CM_HITCACHE);
                m_world.SetHitCache(tAABB(c.at, 1.0f), COLL_RAY_FLAGS);
            }
            // A record left from an earlier step is always replaced.
            const tCollInfo stale = {nullVect, nullVect};
            p.m_collisions.Add(&stale);
            EXPECT_EQ(p.TestCollisions(), c.hits ? 1 : 0);
            ASSERT_EQ(p.GetNumColls(), c.hits);
            EXPECT_NEAR(p.GetCollRadius(), 0.1f, 1e-6f);
            if (c.hits)
            {
                EXPECT_NEAR(p.GetCollision(0).normal.y, c.normalY, 1e-6f);
                // Each record stands at the collision radius in front of its surface.
                for (int i = 0; i < p.GetNumColls(); i++)
                {
                    const tCollInfo r = p.GetCollision(i);
                    const float wallCoord = Dot(r.normal, r.normal.x != 0.0f ? tVect3(64, 0, 0) : tVect3(0, 64, 0));
                    EXPECT_NEAR(Dot(r.pos, r.normal) - wallCoord, 0.1f, 1e-4f);
                }
            }
        }
}

TEST_F(cCollModelTest, ModelWithoutAWorldFindsNothingAndSaysSoOnce)
{
    tProbeParticle p;
    Place(p, kColumn + tVect3(0, 0.05f, 0));
    tProbeEllipsys e;
    const size_t before = LogSize();
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(p.TestCollisions(), 0);
        EXPECT_EQ(e.TestCollisions(), 0);
    }
    EXPECT_EQ(CountOf(LogTextFrom(before), "tested without a world"), 2);

    // SetBsp(null) raises and keeps the tree the model had.
    p.SetBsp(&m_world);
    EXPECT_THROW(p.SetBsp(nullptr), cBackTraceException);
    EXPECT_EQ(p.GetBsp(), &m_world);
    EXPECT_NE(LogText().find("No BSP set.\nExiting now.\n"), std::string::npos);
}

TEST_F(cCollModelTest, PlanePreTestAndRadii)
{
    const _tPlane floor = {tVect3(0, 1, 0), 0.0f, 1, 0};
    struct tCase
    {
        float from, to;    // y of the previous and the current position
        int crossed;
    };
    // Ellipsoid of default dimension: support distance 0.057735 along y.
    const float r = COLL_PARTICLE_HALF;
    const tCase cases[] = {
        {1.0f, -1.0f, 1},
        {-1.0f, 1.0f, 1},     // from either side
        {1.0f, 0.5f, 0},      // same side
        {r, -1.0f, 0},        // the previous extent exactly on the plane
    };
    for (const tCase& c : cases)
    {
        tProbeEllipsys e;
        e.SetLastPos(tVect3(0, c.from, 0));
        e.SetPos(tVect3(0, c.to, 0));
        e.m_vLastPos = tVect3(0, c.from, 0);
        e.SetStatus(0x100);
        EXPECT_EQ(e.PreTestCollision(floor), c.crossed) << c.from << " to " << c.to;
        EXPECT_EQ(e.IsRetVal(0xFFFFFFFF), c.crossed ? 0x10Au : 0x100u);
        EXPECT_NEAR(e.GetCollRadius(), r, 1e-6f);
        // Without SetDimension the bounding radius stays 0.
        EXPECT_EQ(e.GetBoundRadius(), 0.0f);
    }

    // Support distance of an axis-aligned ellipsoid along a unit normal.
    tProbeEllipsys e;
    e.SetDimension(tVect3(3, 4, 12));
    EXPECT_EQ(e.GetBoundRadius(), 12.0f);
    e.ComputeCollRad(tVect3(0.6f, 0.8f, 0));
    EXPECT_NEAR(e.GetCollRadius(), std::sqrt(1.8f * 1.8f + 3.2f * 3.2f), 1e-5f);
    cCMBox b;
    b.SetDimension(tVect3(3, 4, 12));
    EXPECT_EQ(b.GetBoundRadius(), 13.0f);

    // Groups: 33 and 1 are one bit, 0 is group 32.
    cCMParticle g;
    g.GroupMember(33);
    EXPECT_EQ(g.GetCollMask(), 1u);
    EXPECT_TRUE(g.IsGrpMember(1));
    g.GroupMember(0);
    EXPECT_EQ(g.GetCollMask(), 0x80000001u);
    g.GroupRemove(1);
    EXPECT_EQ(g.GetCollMask(), 0x80000000u);
}

TEST_F(cCollModelTest, EllipsoidSkipsWaterAndRepeatedDirections)
{
    // The water cell (1, 1, 3): its floor (y = 64) carries the water flag.
    const tVect3 water(96, 64 + 0.2f, 224);
    tProbeEllipsys e;
    e.SetBsp(&m_world);
    e.SetDimension(tVect3(0.3f, 0.3f, 0.3f));
    e.SetPos(water + tVect3(0, 0.3f, 0));
    e.SetPos(water);
    e.TestCollisions();
    for (int i = 0; i < e.GetNumColls(); i++)
        EXPECT_NE(e.GetCollision(i).normal.y, 1.0f) << "a water surface before any hit";
    e.SetFlag(CM_COLLIDED);
    e.TestCollisions();
    int floors = 0;
    for (int i = 0; i < e.GetNumColls(); i++)
        floors += e.GetCollision(i).normal.y == 1.0f ? 1 : 0;
    EXPECT_EQ(floors, 1);
    // The last tested normal is shared by every ellipsoid.
    EXPECT_GT(VectLen(cCMEllipsys::lastTestedNormal), 0.5f);
}

class cCollModelDrawTest : public cNullRenderTest
{
};

TEST_F(cCollModelDrawTest, ShapesAndRecordsAsDrawn)
{
    cRender::SetLineShader(5);
    cRender::SetTriangleShader(6);
    struct tCase
    {
        uint32_t type;
        uint32_t flags;
        int lines;   // lines drawn
    };
    // A particle's path (1), an AABB's edges (12), a box's edges (12), an
    // ellipsoid's two darts (5 each) whatever its flags, a ray nothing.
    const tCase cases[] = {
        {CM_TYPE_PARTICLE, CM_DRAWSHAPE, 1},
        {CM_TYPE_PARTICLE, CM_DRAWAABB, 12},
        {CM_TYPE_BOX, CM_DRAWSHAPE, 12},
        {CM_TYPE_ELLIPSYS, 0, 10},
        {CM_TYPE_RAY, CM_DRAWSHAPE | CM_DRAWAABB, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        cCollModel* m = CollCreateModel(c.type);
        ASSERT_NE(m, nullptr);
        m->SetPos(tVect3(1, 2, 3));
        m->SetRot(i3x3);
        m->SetFlag(c.flags);
        const tCollInfo r = {tVect3(1, 2, 3), tVect3(0, 1, 0)};
        m->m_collisions.Add(&r);
        m->m_collisions.Add(&r);
        m_pRender->Take();
        m->Draw();
        size_t lines = 0;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                lines += f.indices.size() / 2;
        EXPECT_EQ(lines, size_t(c.lines));
        sdelete(m);
    }
}

} // namespace
