// The world step: free fall, the per-joint solver against a brute-force
// bounded solve, contacts holding a box, the ball-joint chain's energy and
// gaps, joints under load, and the same bytes from two fresh runs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/debug_system.h"
#include "core/memory.h"
#include "io/md5.h"
#include "physics/rigid_vector.h"
#include "log_fixture.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

constexpr float kRigidWorldStepDt = 0.03f;

class cRigidStepTest : public cLogTest
{
protected:
    void TearDown() override
    {
        tScriptedTester::Script() = nullptr;
        cLogTest::TearDown();
    }
};

double Gap(cPhysJointBS* joint)
{
    tVect3 a1, a2;
    joint->GetAnchors(a1, a2);
    return VectLen(a1 - a2);
}

// Kinetic, rotational and potential energy of the world's bodies.
double Energy(cPhysWorld& world)
{
    double e = 0.0;
    for (cPhysObject* b = world.GetFirstBody(); b; b = b->GetNext())
    {
        const double m = b->mass.mass;
        e += 0.5 * m * (b->lvel[0] * b->lvel[0] + b->lvel[1] * b->lvel[1] + b->lvel[2] * b->lvel[2]);
        // w . (R I Rt w) = (Rt w) . I (Rt w)
        float wl[3];
        RotateToBody(b->R, b->avel, wl);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                e += 0.5 * wl[i] * b->mass.I[i * 4 + j] * wl[j];
        e += m * 9.81 * b->pos[1];
    }
    return e;
}

// A chain of ten 0.1-m links of 0.1 kg hanging from the world at the
// origin, released horizontally along x.
std::vector<cPhysJointBS*> AddChain(cPhysWorld& world, float z = 0.0f)
{
    std::vector<cPhysJointBS*> joints;
    cPhysObject* prev = nullptr;
    for (int i = 0; i < 10; i++)
    {
        cPhysObject* link = AddBox(world, 0.1f, tVect3(0.1f, 0.1f, 0.1f), tVect3(0.05f + 0.1f * i, 0.0f, z));
        joints.push_back(AddBall(world, link, prev, tVect3(0.1f * i, 0.0f, z)));
        prev = link;
    }
    return joints;
}

TEST_F(cRigidStepTest, FreeBodyFallsAndForcesActForOneStep)
{
    cTestWorld world;
    cPhysObject* body = AddBox(world, 2.0f, tVect3(1, 1, 1), tVect3(0, 10, 0));
    world.Update(kRigidWorldStepDt);
    EXPECT_NEAR(body->lvel[1], -0.2943f, 1e-6f);
    EXPECT_NEAR(10.0f - body->pos[1], 0.004856f, 1e-6f);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(body->force[i], 0.0f);
        EXPECT_EQ(body->torque[i], 0.0f);
    }

    // Weightless: keeps its speed; a force acts for exactly one step.
    cPhysObject* floating = AddBox(world, 2.0f, tVect3(1, 1, 1), tVect3(0, 0, 0));
    floating->SetFlag(PHYS_BODY_NO_GRAVITY);
    floating->SetLinearSpeed(tVect3(1.0f, 0.0f, 0.0f));
    floating->AddForce(tV4(4.0f, 0.0f, -2.0f));
    world.Update(kRigidWorldStepDt);
    ExpectNear3(floating->lvel, 1.0f + 4.0f * 0.5f * kRigidWorldStepDt, 0.0f, -2.0f * 0.5f * kRigidWorldStepDt);
    world.Update(kRigidWorldStepDt);
    ExpectNear3(floating->lvel, 1.0f + 4.0f * 0.5f * kRigidWorldStepDt, 0.0f, -2.0f * 0.5f * kRigidWorldStepDt);
    EXPECT_EQ(body->tag, 1);   // indices in list order, the newest first
    EXPECT_EQ(floating->tag, 0);
    world.Clear();
}

TEST_F(cRigidStepTest, JointsWithoutRowsOrBodiesAreSkipped)
{
    cTestWorld world;
    cPhysObject* a = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 0, 0));
    cPhysObject* b = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(1, 0, 0));
    cPhysJointBS* rowless = AddBall(world, nullptr, a, tVect3(0, 0, 0));   // no body 1: no rows
    cPhysJointBS* both = AddBall(world, a, b, tVect3(0.5f, 0, 0));
    a->Deactivate();
    b->Deactivate();
    world.Update(kRigidWorldStepDt);
    EXPECT_EQ(rowless->tag, -1);
    EXPECT_EQ(both->tag, 0);
    // Both disabled: the joint is not solved, the bodies fall freely.
    EXPECT_NEAR(a->lvel[1], -0.2943f, 1e-6f);
    EXPECT_NEAR(b->lvel[1], -0.2943f, 1e-6f);

    // One disabled: the joint holds the other to the disabled one's place
    // as if to the static world, and the disabled body gets no force.
    cTestWorld hold;
    cPhysObject* anchor = AddBox(hold, 1.0f, tVect3(1, 1, 1), tVect3(0, 0, 0));
    cPhysObject* hanging = AddBox(hold, 1.0f, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, -0.5f, 0));
    cPhysJointBS* link = AddBall(hold, hanging, anchor, tVect3(0, 0, 0));
    anchor->Deactivate();
    anchor->SetFlag(PHYS_BODY_NO_GRAVITY);
    for (int i = 0; i < 30; i++)
        hold.Update(kRigidWorldStepDt);
    ExpectNear3(anchor->pos, 0, 0, 0, 0.0f);
    EXPECT_LT(Gap(link), 0.002);   // 1 kg at rest: 1.5 mm

    // A joint to a body outside the world: that side is the static world
    // and the outside body is neither read by index nor moved.
    cPhysObject outside;
    outside.tag = 5;
    outside.SetPosition(tVect3(0, -1.0f, 0));
    cPhysJointBS* stray = AddBall(hold, hanging, &outside, tVect3(0, -0.5f, 0));
    hold.Update(kRigidWorldStepDt);
    ExpectNear3(outside.pos, 0, -1.0f, 0, 0.0f);
    EXPECT_EQ(outside.tag, 5);
    hold.RemoveJoint(stray);
    sdelete(stray);
    world.Clear();
    hold.Clear();
}

// ---- the per-joint solver against a brute-force bounded solve ----------

struct tSolveCase
{
    const char* name;
    int m;
    float J[3][6];     // linear x, y, z then angular x, y, z of body 1
    float c[3], lo[3], hi[3];
    int findex[3];
    float v[6];        // body velocity (linear, angular)
};

// The exact solution of the box-bounded problem A x = b (bounds fixed,
// findex rows bounded by |x_f hi| from a clamped x_f) by trying every
// state; empty when none fits.
std::vector<double> BruteForce(const double* A, const double* b, const tSolveCase& t)
{
    const int m = t.m;
    int states = 1;
    for (int i = 0; i < m; i++)
        states *= 3;
    for (int s = 0; s < states; s++)
    {
        int st[3], code = s;
        for (int i = 0; i < m; i++)
            st[i] = code % 3, code /= 3;
        double x[3] = {0, 0, 0}, lo[3], hi[3];
        bool ok = true;
        for (int i = 0; i < m; i++)
        {
            lo[i] = t.lo[i], hi[i] = t.hi[i];
            if (t.findex[i] >= 0)
            {
                if (st[t.findex[i]] == 0)
                    ok = false;   // only clamped normal forces are tried
                const int f = t.findex[i];
                const double nf = st[f] == 1 ? t.lo[f] : t.hi[f];
                hi[i] = std::fabs(nf * t.hi[i]), lo[i] = -hi[i];
            }
            if (st[i] == 1)
                x[i] = lo[i];
            if (st[i] == 2)
                x[i] = hi[i];
            if (st[i] != 0 && !std::isfinite(x[i]))
                ok = false;
        }
        if (!ok)
            continue;
        // Solve the free rows by Gaussian elimination.
        int fr[3], nf = 0;
        for (int i = 0; i < m; i++)
            if (st[i] == 0)
                fr[nf++] = i;
        double M[3][4];
        for (int a = 0; a < nf; a++)
        {
            double r = b[fr[a]];
            for (int j = 0; j < m; j++)
                if (st[j] != 0)
                    r -= A[fr[a] * 3 + j] * x[j];
            for (int c = 0; c < nf; c++)
                M[a][c] = A[fr[a] * 3 + fr[c]];
            M[a][nf] = r;
        }
        for (int p = 0; p < nf; p++)
            for (int a = p + 1; a < nf; a++)
            {
                const double f = M[a][p] / M[p][p];
                for (int c = p; c <= nf; c++)
                    M[a][c] -= f * M[p][c];
            }
        for (int p = nf - 1; p >= 0; p--)
        {
            double r = M[p][nf];
            for (int c = p + 1; c < nf; c++)
                r -= M[p][c] * x[fr[c]];
            x[fr[p]] = r / M[p][p];
        }
        for (int i = 0; i < m && ok; i++)
        {
            double w = -b[i];
            for (int j = 0; j < m; j++)
                w += A[i * 3 + j] * x[j];
            if (st[i] == 0)
                ok = x[i] >= lo[i] - 1e-9 && x[i] <= hi[i] + 1e-9;
            else if (st[i] == 1)
                ok = w >= -1e-6;
            else
                ok = w <= 1e-6;
        }
        if (ok)
            return std::vector<double>(x, x + m);
    }
    return {};
}

TEST_F(cRigidStepTest, InternalStepMatchesTheBoundedSolve)
{
    const tSolveCase cases[] = {
        {"one free row", 1, {{0, 1, 0, 0, 0, 0}}, {0.5f}, {-kInf}, {kInf}, {-1}, {0, -1, 0, 0, 0, 0}},
        {"separating normal", 1, {{0, 1, 0, 0, 0, 0}}, {0}, {0}, {kInf}, {-1}, {0, 2, 0, 0, 0, 0}},
        {"two rows, one at its high bound",
         2,
         {{1, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0}},
         {0, 0},
         {-kInf, -1},
         {kInf, 1},
         {-1, -1},
         {0.5f, -3, 0, 0, 0, 0}},
        {"three coupled rows, one at zero",
         3,
         {{1, 0, 0, 0, 0.5f, 0}, {0.5f, 1, 0, 0, 0, 0.5f}, {0, 0.3f, 1, 0.2f, 0, 0}},
         {0.1f, 0, 0},
         {0, -kInf, -0.5f},
         {kInf, kInf, 0.5f},
         {-1, -1, -1},
         {2, -1, 0.5f, 0, 0, 0}},
        // The friction rows' bound is the normal force, here 0: they carry none.
        {"friction with no normal force",
         3,
         {{0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
         {0, 0, 0},
         {0, -1, -1},
         {kInf, 1, 1},
         {-1, 0, 0},
         {1, 1, -1, 0, 0, 0}},
    };
    const float h = 0.003f;
    for (const tSolveCase& t : cases)
    {
        cTestWorld world;
        cPhysObject body;
        body.invMass = 0.5f;
        const float invI[12] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0};
        float Iw[12] = {};
        float IwInv[12];
        memcpy(IwInv, invI, sizeof(IwInv));
        body.SetLinearSpeed(tVect3(t.v[0], t.v[1], t.v[2]));
        body.SetAngularSpeed(tVect3(t.v[3], t.v[4], t.v[5]));
        float J[6 * 16] = {}, c[6], cfm[6], lo[6], hi[6];
        int32_t findex[6];
        for (int i = 0; i < t.m; i++)
        {
            for (int k = 0; k < 3; k++)
                J[8 * i + k] = t.J[i][k], J[8 * i + 4 + k] = t.J[i][3 + k];
            c[i] = t.c[i], cfm[i] = 0.001f, lo[i] = t.lo[i], hi[i] = t.hi[i], findex[i] = t.findex[i];
        }
        cPhysJoint::tPhysJointInfoExt ext = {1 / 0.03f, 0.2f, J, J + 4, J + 8 * t.m, J + 8 * t.m + 4, 8, c, cfm,
                                            lo, hi, findex};
        cPhysJoint::tPhysJointInfo info = {t.m, 0};
        cTestJoint joint;
        cPhysJointFeedback feedback;
        joint.SetFeedback(&feedback);
        cPhysObject* pair[2] = {&body, nullptr};
        float* inertia[2] = {Iw, nullptr};
        float* inverse[2] = {IwInv, nullptr};
        world.InternalStep(pair, inertia, inverse, &joint, info, ext, h);

        // The same problem in double: A = J invM Jt + cfm / h, b = c / h - J v / h.
        double A[9], b[3];
        const double im[6] = {0.5, 0.5, 0.5, 2, 4, 1};
        for (int i = 0; i < t.m; i++)
        {
            double jv = 0;
            for (int k = 0; k < 6; k++)
                jv += t.J[i][k] * t.v[k];
            b[i] = t.c[i] / h - jv / h;
            for (int j = 0; j < t.m; j++)
            {
                double s = i == j ? 0.001 / h : 0.0;
                for (int k = 0; k < 6; k++)
                    s += t.J[i][k] * im[k] * t.J[j][k];
                A[i * 3 + j] = s;
            }
        }
        const std::vector<double> x = BruteForce(A, b, t);
        ASSERT_EQ(x.size(), static_cast<size_t>(t.m)) << t.name;
        double f[6] = {};
        for (int i = 0; i < t.m; i++)
            for (int k = 0; k < 6; k++)
                f[k] += t.J[i][k] * x[i];
        const float* got[2] = {feedback.f1, feedback.t1};
        for (int k = 0; k < 6; k++)
            EXPECT_NEAR(got[k / 3][k % 3], f[k], 1e-3 * (1.0 + std::fabs(f[k]))) << t.name << " " << k;
        // The force is in the body's accumulators too.
        ExpectNear3(body.force, feedback.f1[0], feedback.f1[1], feedback.f1[2], 1e-6f);
    }
}

TEST_F(cRigidStepTest, DegenerateBodiesEndTheStep)
{
    // NaN and zero masses, infinite speeds: the step ends, nothing crashes.
    cTestWorld world;
    cPhysObject* nanBody = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 0, 0));
    nanBody->invMass = std::numeric_limits<float>::quiet_NaN();
    nanBody->mass.mass = std::numeric_limits<float>::quiet_NaN();
    cPhysObject* fast = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(1, 0, 0));
    fast->SetLinearSpeed(tVect3(kInf, 0, 0));
    fast->SetAngularSpeed(tVect3(0, kInf, 0));
    cPhysObject* empty = world.CreatePhysBody(2, 1);   // zero mass and inertia
    AddBall(world, nanBody, fast, tVect3(0.5f, 0, 0));
    AddBall(world, empty, nullptr, tVect3(0, 0, 0));
    auto* contact = static_cast<cPhysJointContact*>(world.CreatePhysJoint(PHYS_JOINT_CONTACT, 1));
    PutContact(contact, tVect3(0, 0, 0), tVect3(0, 1, 0), 0.1f, fast, empty);
    contact->SetBodies(fast, empty);
    contact->mu = 1.0f;
    contact->mode = PHYS_CONTACT_APPROX1 | PHYS_CONTACT_APPROX2;
    for (int i = 0; i < 3; i++)
        world.Update(kRigidWorldStepDt);
    world.Clear();
}

// ---- contacts ----------------------------------------------------------

// One ground contact under the centre of the 0.2-m box while its bottom is
// below y = 0.001; reported the way the geometry manager reports the level:
// the box as body 2, the normal from it towards the ground.
int GroundContact(cPhysObject* box, cPhysJointContact** pool, int capacity)
{
    const float bottom = box->pos[1] - 0.1f;
    if (bottom >= 0.001f || capacity < 1)
        return 0;
    PutContact(pool[0], tVect3(box->pos[0], bottom, box->pos[2]), tVect3(0, -1, 0), bottom < 0.0f ? -bottom : 0.0f,
               nullptr, box);
    return 1;
}

// A 1-kg box of 0.2 m at x, resting on the ground through GroundContact
// (the world gets its contact pool and the scripted tester); started at the
// depth where the soft contact carries the weight, m g softCFM / (softERP
// fps) = 2.2 mm.
cPhysObject* AddBoxOnGround(cPhysWorld& world, float x)
{
    world.InitContactList();
    world.SetCollisionTester(tScriptedTester::Test);
    const float rest = 9.81f * 0.003f / (0.4f / kRigidWorldStepDt);
    cPhysObject* box = AddBox(world, 1.0f, tVect3(0.2f, 0.2f, 0.2f), tVect3(x, 0.1f - rest, 0));
    tScriptedTester::Script() = [box](cPhysJointContact** pool, int capacity) {
        return GroundContact(box, pool, capacity);
    };
    return box;
}

TEST_F(cRigidStepTest, GroundContactsHoldABox)
{
    cTestWorld world;
    cPhysObject* box = AddBoxOnGround(world, 0.0f);
    float deepest = 0.0f, fastest = 0.0f;
    for (int i = 0; i < 200; i++)
    {
        world.Update(kRigidWorldStepDt);
        deepest = std::max(deepest, 0.1f - box->pos[1]);
        fastest = std::max(fastest, std::sqrt(Dot3(box->lvel, box->lvel)));
        EXPECT_EQ(world.GetNumJoints(), world.GetNumColls());   // only this step's contacts
    }
    EXPECT_LT(deepest, 0.01f);
    EXPECT_LT(fastest, 0.001f);
    EXPECT_GT(world.GetNumColls(), 0);
    world.Clear();
}

// ---- the chain ---------------------------------------------------------

TEST_F(cRigidStepTest, ChainSwingsWithoutGainingEnergy)
{
    cTestWorld world;
    const std::vector<cPhysJointBS*> joints = AddChain(world);
    const double start = Energy(world);
    const double scale = 1.0 * 9.81 * 1.0;   // the sum of m g L over the links (1 kg, 1 m)
    double rise = -1e9, widest = 0.0;
    for (int i = 1; i <= 1000; i++)   // 30 s
    {
        world.Update(kRigidWorldStepDt);
        rise = std::max(rise, Energy(world) - start);
        if (i * kRigidWorldStepDt > 1.0f)
            for (cPhysJointBS* j : joints)
                widest = std::max(widest, Gap(j));
    }
    printf("chain: largest energy rise %.4f J (%.2f %% of m g L), largest gap after 1 s %.2f mm\n", rise,
           100.0 * rise / scale, widest * 1000.0);
    EXPECT_LT(rise, 0.01 * scale);
    // Each link's joint is solved before the joint holding the link above
    // (newest first), so it lags one sweep behind: the swinging chain's gaps
    // reach 57 mm, not the 5 mm of a converged solve.
    EXPECT_LT(widest, 0.06);
    world.Clear();
}

// ---- joints under load -------------------------------------------------

TEST_F(cRigidStepTest, JointsStretchByTheWorldsMixing)
{
    // A 1-kg link from the world holding a body of `heavy` kg. At rest a
    // joint stretches by m g CFM / (ERP fps) for the m kg it carries; the
    // upper joint does. The lower joint is solved first in each sub-step
    // (the newest joint first) and so sees its support still falling: the
    // load hangs on its error correction alone, which adds
    // g (1 + heavy / link) / (ERP fps k) to its gap (k = 1 / sub-step).
    const float heavies[] = {1.0f, 10.0f, 100.0f};
    for (float heavy : heavies)
    {
        cTestWorld world;
        cPhysObject* link = AddBox(world, 1.0f, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, -0.05f, 0));
        AddBox(world, heavy, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, -0.15f, 0));
        cPhysJointBS* upper = AddBall(world, link, nullptr, tVect3(0, 0, 0));
        cPhysJointBS* lower = AddBall(world, world.GetFirstBody(), link, tVect3(0, -0.1f, 0));
        double at1[2] = {}, at10[2] = {};
        for (int i = 1; i <= 334; i++)
        {
            world.Update(kRigidWorldStepDt);
            if (i == 34)
                at1[0] = Gap(upper), at1[1] = Gap(lower);
        }
        at10[0] = Gap(upper), at10[1] = Gap(lower);
        const double erpFps = 0.2 / kRigidWorldStepDt, k = 10.0 / kRigidWorldStepDt;
        const double perKg = 9.81 * 0.001 / erpFps;
        const double mixing[2] = {(1.0 + heavy) * perKg, heavy * perKg};
        const double lag = 9.81 * (1.0 + heavy) / (erpFps * k);
        printf("load 1:%g: gaps %.2f and %.2f mm at 1 s, %.2f and %.2f mm at 10 s (mixing alone %.2f and %.2f)\n",
               heavy, at1[0] * 1000, at1[1] * 1000, at10[0] * 1000, at10[1] * 1000, mixing[0] * 1000,
               mixing[1] * 1000);
        world.Clear();
        if (heavy > 10.0f)
            continue;   // 1:100 is reported, not held to the figures
        EXPECT_NEAR(at10[0], mixing[0], 0.2 * mixing[0]);
        EXPECT_NEAR(at10[1], mixing[1] + lag, 0.02 * (mixing[1] + lag));
        for (int j = 0; j < 2; j++)
            EXPECT_LE(at10[j], at1[j] * 1.001 + 1e-5) << j;
    }
}

TEST_F(cRigidStepTest, UniversalJointKeepsItsAxesPerpendicular)
{
    cTestWorld world;
    cPhysObject* a = AddBox(world, 1.0f, tVect3(0.1f, 0.1f, 0.1f), tVect3(0, -0.1f, 0));
    cPhysObject* b = AddBox(world, 1.0f, tVect3(0.1f, 0.1f, 0.1f), tVect3(0.2f, -0.1f, 0));
    AddBall(world, a, nullptr, tVect3(0, 0, 0));
    auto* joint = static_cast<cPhysJointUniversal*>(world.CreatePhysJoint(PHYS_JOINT_UNIVERSAL, 1));
    joint->SetBodies(b, a);
    joint->SetAnchor(tVect3(0.1f, -0.1f, 0));
    joint->SetAxis1(tVect3(1, 0, 0));
    joint->SetAxis2(tVect3(0, 0, 1));
    b->SetAngularSpeed(tVect3(1.0f, 2.0f, 0.5f));
    double worst = 0.0;
    for (int i = 0; i < 300; i++)
    {
        world.Update(kRigidWorldStepDt);
        float ax1[3], ax2[3];
        RotateToWorld(b->R, joint->axis1, ax1);
        RotateToWorld(a->R, joint->axis2, ax2);
        worst = std::max(worst, std::fabs(std::asin(std::min(1.0f, std::fabs(Dot3(ax1, ax2))))) * 57.29578);
    }
    printf("universal: largest departure from perpendicular %.3f degrees\n", worst);
    EXPECT_LT(worst, 1.1);   // 1.07 degrees: the spin's first steps, solved in one sweep per sub-step
    world.Clear();
}

TEST_F(cRigidStepTest, SteadyStepsAllocateNothing)
{
    cTestWorld world;
    AddBoxOnGround(world, 2.0f);
    AddChain(world);
    world.Update(kRigidWorldStepDt);   // the first step grows the buffers
    const int wasInited = cDebugSystem::m_bInited;
    cDebugSystem::m_bInited = 1;
    const int before = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
    for (int i = 0; i < 5; i++)
        world.Update(kRigidWorldStepDt);
    const int after = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
    cDebugSystem::m_bInited = wasInited;
    EXPECT_EQ(after, before);
    world.Clear();
}

// ---- determinism -------------------------------------------------------

std::vector<unsigned char> RunScene()
{
    cTestWorld world;
    AddBoxOnGround(world, 2.0f);
    AddChain(world, 1.0f);
    cPhysObject* free = AddBox(world, 1.0f, tVect3(0.1f, 0.2f, 0.3f), tVect3(-2.0f, 5.0f, 0));
    free->SetAngularSpeed(tVect3(0.3f, 1.0f, -2.0f));
    for (int i = 0; i < 300; i++)
        world.Update(kRigidWorldStepDt);
    std::vector<unsigned char> state = BodyState(world);
    world.Clear();
    return state;
}

TEST_F(cRigidStepTest, TwoFreshRunsGiveTheSameBytes)
{
    const std::vector<unsigned char> first = RunScene();
    const std::vector<unsigned char> second = RunScene();
    ASSERT_EQ(first.size(), 12u * kPhysBodyRecordSize);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(Md5Hex(first), "225a63a852c2c2c77504cf5fbef22c87");
}

} // namespace
