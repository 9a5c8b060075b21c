// Point masses, rigid particle models and links: the step arithmetic in
// case tables, the records byte for byte and the plane link's models
// surviving a save through their owner's indices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "physics/particle_link.h"
#include "physics/particle_manager.h"
#include "physics/particle_rigid.h"
#include "physics/phys_complex.h"
#include "physics/phys_world_params.h"
#include "null_render_support.h"
#include "phys_obj_test_support.h"
#include "physics_test_support.h"

namespace {

using physics_test::Bytes;
using physics_test::FloatAt;
using physics_test::IntAt;
using physics_test::tReadStream;

// Engine objects are made with snew and released with sdelete.
struct tSDelete
{
    template <class T>
    void operator()(T* p) const { sdelete(p); }
};
template <class T>
using tOwned = std::unique_ptr<T, tSDelete>;

cPhysBase* MakeModel(uint32_t type)
{
    if (type == 1)
        return snew<cPhysBase>();
    if (type == 5)
        return snew<cPhysMov>();
    return snew<cPhysModel>();
}

// The default world parameters (gravity -9.81), the previous ones back after.
class cParticleTest : public phys_obj_test::cPhysWorldTest
{
};

void ExpectParticleVect(const tVect3& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// One particle step as the manager runs it.
void ParticleStep(cPhysBase& m, float dt = 0.01f)
{
    m.ComputeForces();
    m.Integrate(dt);
}

TEST_F(cParticleTest, BaseModelNeverMovesAndAnswersNeutrally)
{
    cPhysBase b;
    b.SetPosition(tVect3(1, 2, 3));   // the base has no position setter
    tVect3 anchor(5, 5, 5);
    b.SetAnchor(&anchor);
    const tCollInfo c = {tVect3(0, 1, 0), tVect3(0, 1, 0)};
    b.m_collisions.Add(&c);
    ParticleStep(b);
    b.SolveCollisions();
    b.AddImpulse(1, 2, 3);
    ExpectParticleVect(b.GetPosition(), 0, 0, 0);
    EXPECT_EQ(b.m_nType, uint32_t(PHYS_MODEL_BASE));
    EXPECT_EQ(b.GetMass(), 0.0f);
    const m3x3 o = b.GetOrientation();
    EXPECT_EQ(memcmp(&o, &i3x3, sizeof(m3x3)), 0);
    EXPECT_EQ(b.AddInstForce(nullptr), -1);
    b.ResetCollisionIndex();
    EXPECT_TRUE(b.m_collisions.IsEmpty());
    // A null stream: nothing written, still a success.
    EXPECT_EQ(b.MemSave(nullptr), 1);
    EXPECT_EQ(b.Save(nullptr), 1);
}

TEST_F(cParticleTest, TypeBitsOfTheKinds)
{
    cPhysMov mov;
    cPhysModel model;
    EXPECT_EQ(mov.m_nType, 5u);
    EXPECT_EQ(model.m_nType, 13u);
    EXPECT_EQ(mov.m_nWeightForce, 0);
    ExpectParticleVect(mov.m_permForces[0].force, 0, -9.81f, 0);
}

// Verlet steps of a point mass at rest in free space.
TEST_F(cParticleTest, VerletStepsOfAPointMass)
{
    struct tCase
    {
        const char* what;
        float mass;
        bool colliding;      // holds a collision record from the second step on
        float firstDrop;     // fall of step 1
        float keep;          // share of the last motion kept in step 2
    };
    const tCase cases[] = {
        {"unit mass", 1.0f, false, 0.000981f, 0.99999f},
        {"mass 2 falls twice as far", 2.0f, false, 0.001962f, 0.99999f},
        {"in contact keeps a fifth", 1.0f, true, 0.000981f, 0.2f},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        cPhysMov m;
        m.SetMass(c.mass);
        ParticleStep(m);
        EXPECT_NEAR(m.m_vPos.y, -c.firstDrop, 1e-8f);
        if (c.colliding)
        {
            const tCollInfo far = {tVect3(0, -100, 0), tVect3(0, 1, 0)};
            m.m_collisions.Add(&far);
        }
        const float before = m.m_vPos.y;
        ParticleStep(m);
        EXPECT_NEAR(m.m_vPos.y - before, -c.firstDrop * c.keep - c.firstDrop, 1e-8f);
        EXPECT_FLOAT_EQ(m.m_vPrevPos.y, before);
    }
}

TEST_F(cParticleTest, WeightFollowsTheMassAndTheGravityAtConstruction)
{
    cPhysMov m;
    m.SetMass(2.0f);
    m.SetMass(3.0f);
    EXPECT_NEAR(m.m_permForces[0].force.y, -3.0f * 9.81f, 1e-4f);
    // Refused masses leave mass and weight alone (the Euler step divides by it).
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
    {
        m.SetMass(bad);
        EXPECT_EQ(m.GetMass(), 3.0f);
        EXPECT_NEAR(m.m_permForces[0].force.y, -3.0f * 9.81f, 1e-4f);
    }
    // The weight is taken once, when the point mass is made.
    world.gravity = -1.0f;
    EXPECT_NEAR(m.m_permForces[0].force.y, -3.0f * 9.81f, 1e-4f);
    cPhysMov later;
    EXPECT_EQ(later.m_permForces[0].force.y, -1.0f);
}

TEST_F(cParticleTest, ForcesOfOneStepAndTheEulerStep)
{
    cPhysMov m;
    const cPhysBase::tPhysForce push = {tVect3(10, 0, 0), nullVect};
    EXPECT_EQ(m.AddInstForce(&push), 0);
    m.ComputeForces();
    ExpectParticleVect(m.m_vForceSum, 10, -9.81f, 0);
    m.ComputeForces();   // no new force: the permanent sum alone
    ExpectParticleVect(m.m_vForceSum, 0, -9.81f, 0);
    // Out of range: nothing changes.
    m.ModifyInstForce(0, &push);
    m.ModifyPermForce(1, &push);
    EXPECT_TRUE(m.m_instForces.IsEmpty());
    EXPECT_EQ(m.m_permForces.GetCount(), 1);

    // Euler: the velocity change does not depend on the mass.
    for (float mass : {1.0f, 2.0f})
    {
        cPhysMov e;
        e.m_nIntegration = PHYS_INTEGRATE_EULER;
        e.SetMass(mass);
        ParticleStep(e);
        EXPECT_NEAR(e.GetSpeed().y, -0.0981f, 1e-6f);
        EXPECT_NEAR(e.m_vPos.y, -0.000981f, 1e-8f);
        ExpectParticleVect(e.m_vPrevPos, 0, 0, 0);
        e.AddImpulse(5, 5, 5);   // nothing in Euler mode
        ExpectParticleVect(e.m_vPrevPos, 0, 0, 0);
    }
}

TEST_F(cParticleTest, ImpulsesAnchorAndCollisionProjection)
{
    cPhysMov m;
    m.SetPosition(tVect3(1, 1, 1));
    m.m_vPrevPos = tVect3(0, 0, 0);
    m.AddImpulse(0, 0, 0);   // stops a Verlet model
    ExpectParticleVect(m.m_vPrevPos, 1, 1, 1);
    m.AddImpulse(100, 0, 0);   // replaces the motion: 1 unit per step
    ExpectParticleVect(m.m_vPrevPos, 0, 1, 1);

    // The anchor pulls about 6 % of the remaining distance per step.
    world.gravity = 0.0f;
    cPhysMov a;
    tVect3 anchor(1, 0, 0);
    a.SetAnchor(&anchor);
    ParticleStep(a);
    EXPECT_NEAR(a.m_vPos.x, 0.06f, 1e-6f);
    ParticleStep(a);
    EXPECT_NEAR(a.m_vPos.x, 0.06f + 0.06f * 0.94f, 2e-6f);
    a.SetAnchor(nullptr);
    const float before = a.m_vPos.x, motion = a.m_vPos.x - a.m_vPrevPos.x;
    ParticleStep(a);
    EXPECT_NEAR(a.m_vPos.x - before, 0.99999f * motion, 1e-6f);

    // Projection onto each record's plane, from either side, in order.
    struct tCase
    {
        tVect3 from;
        tVect3 expect;
    };
    const tCase cases[] = {{tVect3(2, -0.5f, 3), tVect3(2, 0, 3)}, {tVect3(2, 0.5f, 3), tVect3(2, 0, 3)}};
    for (const tCase& c : cases)
    {
        cPhysMov p;
        p.SetPosition(c.from);
        const tCollInfo floor = {tVect3(7, 0, 7), tVect3(0, 1, 0)};
        p.m_collisions.Add(&floor);
        p.SolveCollisions();
        ExpectParticleVect(p.m_vPos, c.expect.x, c.expect.y, c.expect.z);
        ExpectParticleVect(p.m_vPrevPos, 0, 0, 0);
    }
    cPhysMov corner;
    corner.SetPosition(tVect3(-0.5f, -0.5f, 0));
    const tCollInfo records[2] = {{nullVect, tVect3(0, 1, 0)}, {nullVect, tVect3(1, 0, 0)}};
    corner.m_collisions.Add(&records[0]);
    corner.m_collisions.Add(&records[1]);
    corner.SolveCollisions();
    ExpectParticleVect(corner.m_vPos, 0, 0, 0);
}

TEST_F(cParticleTest, RigidModelTorqueAndEulerRotation)
{
    struct tCase
    {
        tVect3 angular;
        float row0[3];
        float row1[3];
    };
    const float c = 0.98480775f, s = 0.17364818f;
    const tCase cases[] = {
        {tVect3(0, 0, 10), {c, s, 0}, {-s, c, 0}},
        {tVect3(0, -10, 0), {c, 0, s}, {0, 1, 0}},
    };
    for (const tCase& k : cases)
        for (float dt : {0.01f, 0.5f})   // the step length does not enter the angle
        {
            cPhysModel m;
            m.m_nIntegration = PHYS_INTEGRATE_EULER;
            m.SetAngularSpeed(k.angular);
            ParticleStep(m, dt);
            const m3x3 o = m.GetOrientation();
            for (int j = 0; j < 3; j++)
            {
                EXPECT_NEAR(o.m[0][j], k.row0[j], 1e-5f);
                EXPECT_NEAR(o.m[1][j], k.row1[j], 1e-5f);
            }
        }

    // A force (0, 0, 1) at (1, 0, 0) on a model at the origin: torque
    // (0, 1, 0); with the zero angular matrix no turn comes of it.
    world.gravity = 0.0f;
    cPhysModel m;
    m.m_nIntegration = PHYS_INTEGRATE_EULER;
    const cPhysBase::tPhysForce f = {tVect3(0, 0, 1), tVect3(1, 0, 0)};
    m.AddInstForce(&f);
    ParticleStep(m);
    ExpectParticleVect(m.m_vTorque, 0, 1, 0);
    ExpectParticleVect(m.GetAngularSpeed(), 0, 0, 0);
    EXPECT_EQ(memcmp(&m.m_mOrient, &i3x3, sizeof(m3x3)), 0);

    // The angular matrix turns the torque; it is rescaled with the mass.
    m.m_mAngular = i3x3;
    m.AddInstForce(&f);
    ParticleStep(m, 0.5f);
    ExpectParticleVect(m.GetAngularSpeed(), 0, 0.5f, 0);
    m.SetMass(2.0f);
    m.SetMass(4.0f);
    EXPECT_FLOAT_EQ(m.m_mAngular.m[1][1], 4.0f);

    // Verlet mode (the default) never turns the orientation.
    cPhysModel v;
    v.SetAngularSpeed(tVect3(30, 0, 0));
    ParticleStep(v);
    EXPECT_EQ(memcmp(&v.m_mOrient, &i3x3, sizeof(m3x3)), 0);
}

TEST_F(cParticleTest, ModelRecordsRoundTrip)
{
    struct tCase
    {
        uint32_t type;
        unsigned bytes;
    };
    // 16 base, + 40 + one weight record, + 96.
    for (const tCase c : {tCase{1, 16}, tCase{5, 80}, tCase{13, 176}})
    {
        SCOPED_TRACE(c.type);
        tOwned<cPhysBase> m(MakeModel(c.type));
        m->SetPosition(tVect3(1, 2, 3));
        m->SetMass(2.0f);
        m->SetOrientation(m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));
        cByteStream out;
        ASSERT_EQ(m->Save(&out), 1);
        const std::vector<unsigned char> bytes = Bytes(out);
        ASSERT_EQ(bytes.size(), c.bytes);
        EXPECT_EQ(IntAt(bytes, 0), int(c.type));
        if (c.type != 1)
        {
            EXPECT_EQ(FloatAt(bytes, 4), 1.0f);
            EXPECT_EQ(FloatAt(bytes, 28), 2.0f);                // mass
            EXPECT_NEAR(FloatAt(bytes, 60), -19.62f, 1e-4f);    // weight's y
        }
        tOwned<cPhysBase> back(MakeModel(c.type));
        tReadStream in(bytes);
        ASSERT_EQ(back->Load(&in.stream), 1);
        cByteStream again;
        back->Save(&again);
        EXPECT_EQ(Bytes(again), bytes);
        // Cut short: reported, nothing read past the end.
        for (size_t cut : {size_t(0), size_t(3), bytes.size() - 1})
        {
            tOwned<cPhysBase> s(MakeModel(c.type));
            tReadStream part(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
            EXPECT_EQ(s->Load(&part.stream), 0) << cut;
        }
    }
}

// Two point masses without gravity joined by a link.
struct tLinked
{
    tLinked(uint32_t type, float apart, const float (&params)[7])
    {
        link.reset(PhysCreateLinks(type));
        a.SetPosition(tVect3(apart, 0, 0));
        link->SetModels(&a, &b);
        link->SetParams(params);
    }
    float Apart() { return VectLen(a.GetPosition() - b.GetPosition()); }
    cPhysMov a, b;
    tOwned<cPhysBaseLink> link;
};

TEST_F(cParticleTest, RigidAndRangeLinks)
{
    struct tCase
    {
        uint32_t type;
        float apart;
        float expect;        // distance after one correction
        uint32_t state;      // range state bits
    };
    const float params[7] = {0, 0, 1.0f, 2.0f, 1.0f, 0, 0};   // min 1, max 2, rest 1
    const tCase cases[] = {
        {PHYS_LINK_RIGID, 1.0f, 1.0f, 0},
        {PHYS_LINK_RIGID, 2.0f, 0.8f, 0},
        {PHYS_LINK_RANGE, 1.5f, 1.5f, 0},
        // k = 4 / 13 - 0.5 pulls toward 2 without reaching it.
        {PHYS_LINK_RANGE, 3.0f, 3.0f * (1.0f + 2.0f * (4.0f / 13.0f - 0.5f)), LK_PULLED},
        {PHYS_LINK_RANGE, 0.5f, 0.8f, LK_PUSHED},
        {PHYS_LINK_RANGE, 0.005f, 0.005f, LK_PUSHED},   // too close: the state stays as it was
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.apart);
        tLinked l(c.type, c.apart, params);
        l.link->m_nFlags |= LK_PUSHED;   // a state left from an earlier step
        l.link->ComputeConstraint();
        l.link->ApplyConstraint();
        EXPECT_NEAR(l.Apart(), c.expect, 1e-5f);
        // Equal and opposite moves: the midpoint stays.
        EXPECT_NEAR(0.5f * (l.a.m_vPos.x + l.b.m_vPos.x), 0.5f * c.apart, 1e-6f);
        if (c.type == PHYS_LINK_RANGE)
        {
            EXPECT_EQ(l.link->m_nFlags & (LK_PULLED | LK_PUSHED), c.state);
        }
    }
    // Coinciding models and a rest length of 0 stay finite.
    const float zero[7] = {};
    tLinked l(PHYS_LINK_RIGID, 0.0f, zero);
    l.link->ApplyConstraint();
    EXPECT_TRUE(std::isfinite(l.a.m_vPos.x));
}

TEST_F(cParticleTest, FactoryKindsAndDefaults)
{
    for (uint32_t type : {1u, 2u, 4u, 8u, 16u})
    {
        tOwned<cPhysBaseLink> l(PhysCreateLinks(type));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->GetType(), type);
        EXPECT_EQ(l->m_nFlags, 0xE0000u);
        for (float p : l->m_fParams)
            EXPECT_EQ(p, 0.0f);
        EXPECT_EQ(VectLen(l->m_vSaved), 0.0f);
        // No models yet: a correction does nothing rather than crash.
        l->ApplyConstraint();
    }
    for (uint32_t type : {0u, 3u, 32u})
        EXPECT_EQ(PhysCreateLinks(type), nullptr);
}

TEST_F(cParticleTest, PlaneLinkMovesHalfWayAndKeepsItsModelsThroughARecord)
{
    cPhysMan owner;
    cPhysMov* p[4];
    const tVect3 at[4] = {tVect3(0, 0, 0), tVect3(1, 0, 0), tVect3(1, 0, 1), tVect3(0.3f, 2, 0.4f)};
    for (int i = 0; i < 4; i++)
    {
        p[i] = snew<cPhysMov>();
        p[i]->SetPosition(at[i]);
        owner.AddModel(p[i]);
    }
    auto* plane = static_cast<cPhysLinkPlane*>(PhysCreateLinks(PHYS_LINK_PLANE));
    owner.AddLink(plane);
    plane->SetModels(p[3], p[0]);
    plane->SetPlaneModels(p[0], p[1], p[2]);
    plane->ApplyConstraint();
    ExpectParticleVect(p[3]->m_vPos, 0.3f, 1, 0.4f);
    for (int i = 0; i < 3; i++)
        ExpectParticleVect(p[i]->m_vPos, at[i].x, at[i].y, at[i].z);
    EXPECT_NEAR(std::fabs(plane->m_fParams[1]), 1.0f, 1e-6f);

    // The record: 40 bytes, the three plane models as indices 0, 1, 2.
    plane->m_vSaved = tVect3(7, 8, 9);
    cByteStream out;
    ASSERT_EQ(plane->Save(&out), 1);
    const std::vector<unsigned char> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(FloatAt(bytes, 0), 7.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(IntAt(bytes, 28 + 4 * i), i);

    auto* back = static_cast<cPhysLinkPlane*>(PhysCreateLinks(PHYS_LINK_PLANE));
    owner.AddLink(back);
    tReadStream in(bytes);
    ASSERT_EQ(back->Load(&in.stream), 1);
    EXPECT_EQ(back->GetPlaneModel(0), nullptr);
    ASSERT_EQ(back->ResolvePlaneModels(), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(back->GetPlaneModel(i), p[i]);
    cByteStream again;
    back->Save(&again);
    EXPECT_EQ(Bytes(again), bytes);

    // A model the owner does not hold is saved as 0xFFFFFFFF and comes back null.
    cPhysMov stranger;
    plane->SetPlaneModels(p[0], &stranger, p[2]);
    cByteStream odd;
    plane->Save(&odd);
    EXPECT_EQ(IntAt(Bytes(odd), 32), -1);
    tReadStream oddIn(Bytes(odd));
    back->Load(&oddIn.stream);
    EXPECT_EQ(back->ResolvePlaneModels(), 0);
    EXPECT_EQ(back->GetPlaneModel(1), nullptr);
    back->ApplyConstraint();   // a missing plane model: no correction
}

TEST_F(cParticleTest, LinkRecordRoundTripAndCutRecords)
{
    const float params[7] = {1, 2, 3, 4, 5, 6, 7};
    tLinked l(PHYS_LINK_RANGE, 1.0f, params);
    l.link->m_vSaved = tVect3(-1, -2, -3);
    cByteStream out;
    ASSERT_EQ(l.link->MemSave(&out), 1);
    const std::vector<unsigned char> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 40u);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(FloatAt(bytes, 12 + 4 * i), float(i + 1));
    tOwned<cPhysBaseLink> back(PhysCreateLinks(PHYS_LINK_RANGE));
    tReadStream in(bytes);
    ASSERT_EQ(back->MemLoad(&in.stream), 1);
    EXPECT_EQ(memcmp(back->m_fParams, params, sizeof(params)), 0);
    ExpectParticleVect(back->m_vSaved, -1, -2, -3);
    for (size_t cut : {size_t(0), size_t(11), size_t(39)})
    {
        tOwned<cPhysBaseLink> s(PhysCreateLinks(PHYS_LINK_RIGID));
        tReadStream part(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
        EXPECT_EQ(s->MemLoad(&part.stream), 0) << cut;
    }
}

class cParticleDrawTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        m_saved = world;
        world = tWorld{};   // no gravity: the links alone move the models
    }
    void TearDown() override
    {
        world = m_saved;
        cNullRenderTest::TearDown();
    }
    tWorld m_saved;
    // Lines drawn since the last call: (colour, length).
    std::vector<std::pair<unsigned, float>> Lines()
    {
        std::vector<std::pair<unsigned, float>> lines;
        for (const tNullFlush& f : m_pRender->Take())
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                {
                    const tVXColor& a = f.vertices[f.indices[i]];
                    const tVXColor& b = f.vertices[f.indices[i + 1]];
                    lines.push_back({a.color, VectLen(a.pos - b.pos)});
                }
        return lines;
    }
};

TEST_F(cParticleDrawTest, LinksAndModelsAsDrawn)
{
    cRender::SetLineShader(5);
    cRender::SetTriangleShader(6);
    using tLines = std::vector<std::pair<unsigned, float>>;
    struct tCase
    {
        const char* what;
        uint32_t type;
        float apart;
        uint32_t clearFlags;
        tLines expect;
    };
    const float params[7] = {0, 0, 1.0f, 2.0f, 1.0f, 0, 0};
    const tCase cases[] = {
        {"free link", PHYS_LINK_FREE, 2.0f, 0, {{0xFF00FFFFu, 2.0f}}},
        {"line switched off", PHYS_LINK_BASE, 2.0f, LK_DRAWLINE, {}},
        {"rigid off its length", PHYS_LINK_RIGID, 2.0f, 0, {{0xFF00FFFFu, 2.0f}, {0xFFFF00FFu, 1.0f}}},
        {"rigid near its length", PHYS_LINK_RIGID, 1.1f, 0, {{0xFF00FFFFu, 1.1f}}},
        // Pulled back from 3 to 1.846: state line and both limits.
        {"range pulled", PHYS_LINK_RANGE, 3.0f, LK_DRAWLINE,
         {{0xFFFF7700u, 1.8462f}, {0xFFFF00FFu, 2.0f}, {0xFFFFFF00u, 1.0f}}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        tLinked l(c.type, c.apart, params);
        if (c.type == PHYS_LINK_RANGE)
            l.link->ApplyConstraint();
        l.link->m_nFlags &= ~c.clearFlags;
        Lines();
        l.link->Draw();
        const tLines got = Lines();
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); i++)
        {
            EXPECT_EQ(got[i].first, c.expect[i].first) << i;
            EXPECT_NEAR(got[i].second, c.expect[i].second, 1e-3f) << i;
        }
    }
    // A model: the white box 0.02 across round its position.
    cPhysMov m;
    m.SetPosition(tVect3(1, 2, 3));
    Lines();
    m.Draw();
    const tLines box = Lines();
    ASSERT_EQ(box.size(), 12u);
    for (const auto& edge : box)
    {
        EXPECT_EQ(edge.first, 0xFFFFFFFFu);
        EXPECT_NEAR(edge.second, 0.02f, 1e-5f);
    }
}

// A compound model draws its parts, and its links only with draw flag
// 0x10000; a cloth draws its links alone.
TEST_F(cParticleDrawTest, CompoundModelsDrawTheirParts)
{
    cRender::SetLineShader(5);
    cRender::SetTriangleShader(6);
    tOwned<cPhysComplex> body(snew<cPhysComplex>());
    for (int i = 0; i < 2; i++)
        body->GetModel(unsigned(body->cPhysMan::AddModel(5u)))->SetPosition(tVect3(float(i) * 2.0f, 0, 0));
    body->cPhysMan::AddLink(unsigned(PHYS_LINK_FREE));
    body->GetLink(0)->SetModels(body->GetModel(0), body->GetModel(1));
    Lines();
    body->Draw();
    EXPECT_EQ(Lines().size(), 24u);   // two boxes
    body->m_nDrawFlags |= 0x10000u;
    body->Draw();
    const auto withLinks = Lines();
    ASSERT_EQ(withLinks.size(), 25u);
    EXPECT_NEAR(withLinks[0].second, 2.0f, 1e-5f);

    tOwned<cPhysCloth> cloth(static_cast<cPhysCloth*>(PhysCreateModel(PHYS_MODEL_CLOTH)));
    cloth->Create();
    Lines();
    cloth->Draw();
    const auto links = Lines();
    ASSERT_EQ(links.size(), 24u);
    for (const auto& l : links)
        EXPECT_NEAR(l.second, 1.0f, 1e-5f);
}

} // namespace
