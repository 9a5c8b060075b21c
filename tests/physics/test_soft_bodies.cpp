// The soft-body family in a generated room: a particle's rays, contact and
// damping, the three links' corrections, and the bone's tetrahedron, frame
// and ownership.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "collision_test_support.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/phys_soft_particle.h"

namespace {

void ExpectSoftVect(const tVect3& v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

class cSoftBodyTest : public cCollisionWorldTest
{
protected:
    void SetUp() override
    {
        cCollisionWorldTest::SetUp();
        g_bsp = &m_world;
    }
};

TEST_F(cSoftBodyTest, ParticleFindsTheFloorAndStandsOnIt)
{
    cPhysParticle p;
    p.SetPosition(kColumn + tVect3(0, 0.05f, 0));
    p.TestCollisions();
    ASSERT_EQ(p.m_bContact, 1);
    ExpectSoftVect(p.m_vContactNormal, 0, 1, 0);
    ExpectSoftVect(p.m_vContactPoint, kColumn.x, kFloorY + 0.1f, kColumn.z);
    p.SolveCollisions();
    ExpectSoftVect(p.GetPosition(), kColumn.x, kFloorY + 0.101f, kColumn.z);
    ExpectSoftVect(p.GetLastPosition(), kColumn.x, kFloorY + 0.05f, kColumn.z);

    // Far from every surface nothing is found, and a stale contact goes.
    p.SetPosition(kColumn + tVect3(0, 5, 0));
    p.TestCollisions();
    EXPECT_EQ(p.m_bContact, 0);
    ExpectSoftVect(p.m_vContactPoint, 0, 0, 0, 0);
    // Without a world nothing is tested either.
    g_bsp = nullptr;
    p.SetPosition(kColumn + tVect3(0, 0.05f, 0));
    p.TestCollisions();
    EXPECT_EQ(p.m_bContact, 0);
}

TEST_F(cSoftBodyTest, ParticleStepsKeepTheirShareOfMotion)
{
    struct tCase
    {
        const char* name;
        int contact;
        float normalY;
        float keep;
    } cases[] = {
        {"on ground", 1, 1.0f, 0.05f},
        {"on a wall", 1, 0.5f, 0.99999f},
        {"in flight", 0, 1.0f, 0.99999f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysParticle p;
        p.m_vPrevPos = tVect3(0, 0, 0);
        p.m_vPos = tVect3(1, 0, 0);
        p.m_bContact = c.contact;
        p.m_vContactNormal = tVect3(0, c.normalY, 0);
        p.ComputeForces();
        // Gravity, plus the step's motion taken back while in contact.
        ExpectSoftVect(p.m_vForce, c.contact ? -1.0f : 0.0f, -8.0f, 0);
        p.Integrate(0.1f);
        const float fx = c.contact ? -1.0f : 0.0f;
        ExpectSoftVect(p.GetPosition(), 1.0f + c.keep + 0.01f * fx, -0.08f, 0, 1e-5f);
        ExpectSoftVect(p.GetLastPosition(), 1, 0, 0);
    }

    // Without mass: no gravity and no reset; what was added keeps adding up.
    cPhysParticle light;
    light.m_fMass = 0.0f;
    light.AddForce(tVect3(0, -1, 0));
    light.ComputeForces();
    light.AddForce(tVect3(0, -1, 0));
    ExpectSoftVect(light.m_vForce, 0, -2, 0);
    light.Integrate(1.0f);
    ExpectSoftVect(light.GetPosition(), 0, -2, 0);
}

TEST_F(cSoftBodyTest, LinksCorrectTheirParticles)
{
    cPhysParticle a, b;
    const int before = PhysSoftLinkCounter();

    // A plain link back to its rest length in a few steps.
    a.SetPosition(tVect3(0, 0, 0));
    b.SetPosition(tVect3(1, 0, 0));
    cPhysLink rigid;
    rigid.Link(&a, &b);
    EXPECT_FLOAT_EQ(rigid.m_fRest, 1.0f);
    b.m_vPos = tVect3(2, 0, 0);
    for (int i = 0; i < 20; i++)
        rigid.ApplyConstraint();
    EXPECT_NEAR(VectLen(a.GetPosition() - b.GetPosition()), 1.0f, 1e-3f);
    EXPECT_NEAR(a.GetPosition().x + b.GetPosition().x, 2.0f, 1e-5f);   // both moved alike

    // A spring whose band was never set pulls both almost together.
    cPhysLinkSpring spring;
    a.SetPosition(tVect3(0, 0, 0));
    b.SetPosition(tVect3(2, 0, 0));
    spring.Link(&a, &b);
    spring.ApplyConstraint();
    EXPECT_EQ(spring.m_bViolated, 1);
    ExpectSoftVect(a.GetPosition(), 0.998f, 0, 0, 1e-5f);
    ExpectSoftVect(b.GetPosition(), 1.002f, 0, 0, 1e-5f);
    // Inside a band nothing moves; outside it the limit is almost reached.
    spring.SetLimits(1.0f, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(spring.m_fRest, 2.0f);   // a rest of 0 keeps the one from Link
    a.SetPosition(tVect3(0, 0, 0));
    b.SetPosition(tVect3(2, 0, 0));
    spring.ApplyConstraint();
    EXPECT_EQ(spring.m_bViolated, 0);
    EXPECT_FLOAT_EQ(b.GetPosition().x, 2.0f);
    b.SetPosition(tVect3(5, 0, 0));
    spring.ApplyConstraint();
    EXPECT_EQ(spring.m_bViolated, 1);
    // k = 9 / 34 - 0.499: one square-root-free step lands inside the band.
    EXPECT_NEAR(VectLen(a.GetPosition() - b.GetPosition()), 5.0f + 10.0f * (9.0f / 34.0f - 0.499f), 1e-4f);
    spring.ApplyConstraint();
    EXPECT_EQ(spring.m_bViolated, 0);
    spring.SetLimits(1.0f, 3.0f, 2.5f);
    EXPECT_FLOAT_EQ(spring.m_fRest, 2.5f);

    // A plane spring pushes only past the tolerance, by 49 x the depth.
    cPhysLinkPlaneSpring plane;
    plane.Link(&a, nullptr);
    plane.SetPlane(tVect3(0, 2, 0), tVect3(0, 0, 0), PHYS_PLANE_FRONT);
    ExpectSoftVect(plane.m_vNormal, 0, 1, 0);
    struct tCase
    {
        float y;
        int mode;
        float force;
    } cases[] = {
        {-0.0005f, PHYS_PLANE_FRONT, 0.0f}, {-0.01f, PHYS_PLANE_FRONT, 0.49f}, {0.01f, PHYS_PLANE_FRONT, 0.0f},
        {0.01f, PHYS_PLANE_BACK, -0.49f},   {0.0005f, PHYS_PLANE_ON, -0.0245f}, {-0.01f, 0, 0.0f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.y);
        a.SetPosition(tVect3(0, c.y, 0));
        a.m_vForce = nullVect;
        plane.SetPlane(tVect3(0, 1, 0), nullVect, c.mode);
        plane.ComputeConstraint();
        plane.ApplyConstraint();
        ExpectSoftVect(a.m_vForce, 0, c.force, 0, 1e-6f);
    }
    // Every link took the next id.
    EXPECT_EQ(PhysSoftLinkCounter(), before + 3);
    EXPECT_EQ(plane.m_nId, before + 2);
}

TEST_F(cSoftBodyTest, BoneTetrahedronFrameAndTransform)
{
    cPhysBone bone;
    const tVect3 p(1, 2, 3);
    bone.SetPosition(p);
    bone.SetDimensions(2.0f, 3.0f);
    bone.Create();
    EXPECT_FLOAT_EQ(bone.GetLength(), 2.0f);
    for (int i = 1; i <= 3; i++)
        EXPECT_NEAR(VectLen(bone.GetParticle(i)->GetPosition() - bone.GetParticle(i % 3 + 1)->GetPosition()),
                    3.4641f, 1e-4f);
    for (int i = 0; i < 6; i++)
        EXPECT_GT(bone.GetLink(i)->m_fRest, 0.0f);
    ExpectSoftVect(bone.GetPosition(), 1, 3, 3);   // p + Y

    const m4x4 tm = bone.GetTM();
    const tVect3 x = Unit(tVect3(2, 1, 0));
    const float expected[16] = {x.x, x.y, x.z, 1, 0, 0, -1, 2, 0, 1, 0, 3, 0, 0, 0, 1};
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(tm.Elem(k), expected[k], 1e-5f) << k;

    const m3x3 o = bone.GetOrientation();
    ExpectSoftVect(o.Row(0), 1, 0, 0);   // the apex lies L along X from the centre
    ExpectSoftVect(o.Row(2), 0, 1, 0);
    ExpectSoftVect(o.Row(1), 0, 0, -1);

    // SetTM reads the origin from elements 12-14.
    m4x4 in = i4x4;
    in.SetRow(3, tVect3(7, 8, 9));
    in.SetRow(0, tVect3(0, 1, 0));
    in.SetRow(1, tVect3(-1, 0, 0));
    bone.SetTM(in);
    ExpectSoftVect(bone.m_vPos, 7, 8, 9);
    ExpectSoftVect(bone.m_mOrient.Row(0), 0, 1, 0);
}

TEST_F(cSoftBodyTest, BoneFallsOntoTheFloorAndOwnsWhatItMade)
{
    cPhysBone bone;
    bone.SetPosition(kColumn + tVect3(0, 1, 0));
    bone.SetDimensions(0.5f, 0.3f);
    bone.Create();
    for (int i = 0; i < 400; i++)
        bone.Update(0.04f);
    // It lies on the floor at rest: the lowest particles stand 0.101 above it.
    tVect3 rest[4];
    float lowest = 1e9f;
    for (int i = 0; i < 4; i++)
    {
        rest[i] = bone.GetParticle(i)->GetPosition();
        lowest = std::min(lowest, rest[i].y);
        EXPECT_GT(rest[i].y, kFloorY + 0.09f) << i;
    }
    EXPECT_NEAR(lowest, kFloorY + 0.101f, 0.002f);
    for (int i = 0; i < 50; i++)
        bone.Update(0.04f);
    for (int i = 0; i < 4; i++)
        EXPECT_LT(VectLen(bone.GetParticle(i)->GetPosition() - rest[i]), 0.01f) << i;
    // The tetrahedron kept its shape.
    EXPECT_NEAR(VectLen(bone.GetParticle(1)->GetPosition() - bone.GetParticle(2)->GetPosition()), 0.3464f, 0.01f);

    // Replaced objects the bone made are released; given ones stay the giver's.
    cPhysParticle own[4];
    cPhysLink links[6];
    bone.SetParticles(&own[0], &own[1], &own[2], &own[3]);
    bone.SetLinks(&links[0], &links[1], &links[2], &links[3], &links[4], &links[5]);
    bone.SetDimensions(1.0f, 1.0f);
    bone.Create();
    EXPECT_EQ(links[0].m_pFirst, &own[0]);
    // Giving back the bone's own pointer changes nothing.
    bone.SetParticles(&own[0], &own[1], &own[2], &own[3]);
    bone.SetParticles(snew<cPhysParticle>(), &own[1], &own[2], &own[3]);   // not the bone's: the caller keeps it
    cPhysParticle* given = bone.GetParticle(0);
    bone.SetParticles(&own[0], &own[1], &own[2], &own[3]);
    sdelete(given);
}

} // namespace
