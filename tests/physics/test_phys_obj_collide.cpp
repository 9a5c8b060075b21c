// The plane response's rules and the two impulse formulas.
#include <gtest/gtest.h>

#include "phys_obj_test_support.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "phys_sleep_test_support.h"

using namespace phys_obj_test;

namespace {

class PhysObjCollide : public cPhysWorldTest
{
};

// A world contact under obj along normal n, its point at arm from the centre.
_tColision Contact(const cPhysObj& obj, const tVect3& n, const tVect3& arm, float depth)
{
    _tColision col{};
    col.normal = n;
    col.point = obj.position + arm;
    col.reference = obj.position;
    col.depth = depth;
    return col;
}

} // namespace

TEST_F(PhysObjCollide, GroundOrWallByTheNormal)
{
    struct tCase
    {
        float ny;
        int level;
    };
    const tCase cases[] = {{0.7f, 1000}, {0.71f, 0}, {1.0f, 0}};
    for (const tCase& c : cases)
    {
        cPhysObj obj(1.0f);
        const tVect3 n(std::sqrt(1.0f - c.ny * c.ny), c.ny, 0.0f);
        _tColision col = Contact(obj, n, -0.5f * n, 0.02f);
        obj.SolveColisionWithPlane(col, nullVect);
        EXPECT_EQ(obj.levelFromGround, c.level) << c.ny;
        EXPECT_EQ(obj.touchedPlane, c.level == 0 ? 1 : 0);
        // Pushed out along the normal by the depth; recorded once.
        EXPECT_NEAR(Dot(obj.position, n), 0.02f, 1e-6f);
        EXPECT_EQ(obj.nContacts, 1);
        EXPECT_EQ(obj.contacts[0].otherIndex, -1);
        EXPECT_EQ(obj.contacts[0].otherManager, obj.managerId);
        EXPECT_EQ(col.depth, 0.0f);
    }
}

TEST_F(PhysObjCollide, FrictionByTheSlideSpeed)
{
    world.gravity = 0.0f;
    struct tCase
    {
        float slide, approach, mu, frictionCoef;
        int stopsInStep;
    };
    // Sliding along x on level ground while pressed down by 1 m/s.
    const tCase cases[] = {
        {0.5f, -1.0f, 4.9f, 0.7f, 1},   // slow: static factor, stops within the step
        {2.0f, -1.0f, 0.7f, 0.7f, 0},   // fast: plain coefficient
        {2.0f, -0.01f, 0.7f, 0.7f, 0},
    };
    for (const tCase& c : cases)
    {
        cPhysObj obj(1.0f);
        obj.dt = 0.01f;
        obj.linearSpeed = tVect3(c.slide, c.approach, 0);
        _tColision col = Contact(obj, yAxis, tVect3(0, -0.5f, 0), 0.0f);
        obj.SolveColisionWithPlane(col, nullVect);
        // The normal impulse cancels the damped approach; friction waits as a force.
        const float j = -0.98f * c.approach;
        EXPECT_NEAR(obj.normalImpulse, j, 1e-5f);
        EXPECT_EQ(obj.linearSpeed.y, 0.0f);
        ASSERT_EQ(obj.nInstForces, 1);
        const float full = c.mu * j / 0.01f;
        const float friction = -obj.instForces[0].force.x;
        if (c.stopsInStep)
        {
            // Cut to the time the slide needs to stop: speed / deceleration.
            const float ts = 0.98f * c.slide / full;
            EXPECT_NEAR(friction, full * ts / 0.01f, 1e-2f);
            EXPECT_LT(friction, full);
        }
        else
            EXPECT_NEAR(friction, full, 1e-3f);
        EXPECT_NEAR(obj.frictionImpulse, friction * 0.01f, 1e-5f);
    }
}

TEST_F(PhysObjCollide, NoImpulseWhenLeavingMovingWithTheSurfaceOrImmovable)
{
    struct tCase
    {
        float mass;
        tVect3 speed, surface;
    };
    const tCase cases[] = {
        {1.0f, tVect3(0, 1, 0), nullVect},            // leaving the plane
        {1.0f, tVect3(0, -2, 0), tVect3(0, -2 * 0.98f, 0)},   // moving with the surface after damping
        {0.0f, tVect3(0, -2, 0), nullVect},           // immovable: no matrix to invert
    };
    for (const tCase& c : cases)
    {
        cPhysObj obj(c.mass);
        obj.linearSpeed = c.speed;
        _tColision col = Contact(obj, yAxis, tVect3(0, -0.5f, 0), 0.0f);
        obj.SolveColisionWithPlane(col, c.surface);
        EXPECT_EQ(obj.normalImpulse, 0.0f);
        EXPECT_FLOAT_EQ(obj.linearSpeed.y, 0.98f * c.speed.y);   // the damping still applies
        EXPECT_EQ(obj.nContacts, 1);
    }
}

TEST_F(PhysObjCollide, FrictionlessContactDropsTheNormalSpeedAndPassesSpinOn)
{
    cPhysObj obj(1.0f);
    SetBoxInertia(obj, 1, 1, 1);
    obj.frictionCoef = 0.0f;
    obj.linearSpeed = tVect3(1, -1, 0);
    obj.angularSpeed = tVect3(0, 0, 2);
    _tColision col = Contact(obj, yAxis, tVect3(0, -0.5f, 0), 0.0f);
    obj.SolveColisionWithPlane(col, nullVect);
    EXPECT_EQ(obj.linearSpeed.y, 0.0f);
    EXPECT_EQ(obj.nInstForces, 0);
    EXPECT_GT(obj.normalImpulse, 0.0f);
    EXPECT_EQ(obj.frictionImpulse, 0.0f);
}

TEST_F(PhysObjCollide, SpinPenaltySlowsSlowSpinsMore)
{
    struct tCase
    {
        tVect3 spin, expected;
    };
    const tCase cases[] = {
        {tVect3(0, 2, 0), tVect3(0, 1.8f, 0)},                 // about the normal, fast
        {tVect3(0, 0.5f, 0), tVect3(0, 0.45f / 1.15f, 0)},     // slow
        {tVect3(2, 0.5f, 0), tVect3(1.8f, 0.45f / 1.15f, 0)},  // each part by its own speed
    };
    for (const tCase& c : cases)
    {
        cPhysObj obj;
        obj.angularSpeed = c.spin;
        obj.ApplyPenalty(yAxis, 0);
        EXPECT_NEAR(obj.angularSpeed.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(obj.angularSpeed.y, c.expected.y, 1e-6f);
    }
    // With transfer the spin taken away becomes speed at the contact arm.
    cPhysObj obj;
    obj.angularSpeed = tVect3(0, 0, 2);
    obj.contactArm = tVect3(0, -0.5f, 0);
    obj.ApplyPenalty(yAxis, 1);
    EXPECT_NEAR(obj.angularSpeed.z, 1.8f, 1e-6f);
    EXPECT_NEAR(obj.linearSpeed.x, 0.1f, 1e-6f);
}

TEST_F(PhysObjCollide, ImpulseFormulas)
{
    world.gravity = 0.0f;
    cPhysObj a(1.0f, tVect3(0, 0, 0), tVect3(0, 1, 0));
    cPhysObj b(1.0f, tVect3(0, 1, 0), tVect3(0, -1, 0));
    tVect3 j;
    a.ComputeB2BColisionImpulse(yAxis, tVect3(0, 0.5f, 0), j, &b);
    EXPECT_FLOAT_EQ(j.y, -1.3f);
    EXPECT_EQ(j.x, 0.0f);
    // Against a fixed surface the denominator is twice the mass term.
    a.linearSpeed = tVect3(0, -2, 0);
    a.contactArm = tVect3(0, -0.5f, 0);
    a.ComputeColisionImpulse(yAxis, j, nullVect);
    EXPECT_FLOAT_EQ(j.y, 1.0f);
    // Two immovable bodies exchange nothing.
    cPhysObj w1(0.0f), w2(0.0f, tVect3(0, 1, 0));
    w1.linearSpeed = tVect3(0, 1, 0);
    _tColision col{};
    col.normal = yAxis;
    col.point = tVect3(0, 0.5f, 0);
    col.depth = 0.1f;
    w1.SolveColisions(&w2, col, nullVect);
    EXPECT_FLOAT_EQ(w1.linearSpeed.y, 0.95f);
    EXPECT_EQ(w2.linearSpeed.y, 0.0f);
}

TEST_F(PhysObjCollide, ContactImpulseLeavesASlidingCornerNotClosing)
{
    // A flat box (1 x 0.5 x 1 m, 1 kg) tilted 2.3 degrees about z so that its
    // trailing lower corner, or its leading one, touches level ground while
    // it slides along x and falls. At the slow slide's coefficient the
    // friction at the trailing corner lifts it through k more than the
    // normal impulse pushes it, and the passes over the two rows swung
    // between the normal impulse and none: from a slide of about half a
    // metre a second up, the answer left the corner closing at most of its
    // speed (at 0.892 m/s with no impulse at all). At the leading corner
    // the friction presses the point in and the passes end short of the
    // stop. Each answer leaves the point no longer closing, inside
    // Coulomb's cone, slowing the slide and giving no energy.
    struct tCase
    {
        float side, slide, mu;
    };
    const tCase cases[] = {
        {-1.0f, 0.892f, 4.9f}, // trailing corner, slow slide: it slides on
        {-1.0f, 0.5f, 4.9f},
        {-1.0f, 0.7f, 4.9f},
        {-1.0f, 6.0f, 4.9f},
        {-1.0f, 0.3f, 4.9f},   // stopped by the passes themselves
        {-1.0f, 2.5f, 0.7f},   // trailing corner, fast slide
        {1.0f, 0.892f, 4.9f},  // leading corner: stopped
        {0.0f, 0.892f, 4.9f},  // under the centre
    };
    const float angle = 2.3f * 3.14159265f / 180.0f;
    const float ix = 12.0f / (0.25f + 1.0f), iy = 12.0f / (1.0f + 1.0f), iz = 12.0f / (0.25f + 1.0f);
    for (const tCase& t : cases)
    {
        SCOPED_TRACE(::testing::Message() << "corner " << t.side << ", slide " << t.slide << ", mu " << t.mu);
        // Turned about z by -side times the angle: the corner at x = side/2 lowest.
        const float c = std::cos(angle * t.side), s = -std::sin(angle * t.side);
        const m3x3 invInertia(c * c * ix + s * s * iy, c * s * (ix - iy), 0.0f, c * s * (ix - iy),
                              s * s * ix + c * c * iy, 0.0f, 0.0f, 0.0f, iz);
        const float bx = 0.5f * t.side, by = -0.25f;
        const tVect3 r(c * bx - s * by, s * bx + c * by, t.side == 0.0f ? 0.0f : 0.5f);
        const tVect3 v = tVect3(t.slide, -0.354f, 0.0f) + (tVect3(0.0f, 0.0f, 0.17f) ^ r);
        const m3x3 k = phys_impulse::CollisionMatrix(1.0f, r, invInertia);
        const tVect3 j = phys_impulse::ContactImpulse(k, v, yAxis, 0.0f, t.mu);
        tVect3 kj;
        VectMul3x33(j, k, kj);
        const tVect3 after = v + kj;
        const float across = std::sqrt(j.x * j.x + j.z * j.z);
        EXPECT_GE(after.y, -1e-4f);
        EXPECT_GT(j.y, 0.0f);
        EXPECT_LE(across, t.mu * j.y * 1.001f + 1e-6f);
        EXPECT_LT(after.x * after.x + after.z * after.z, v.x * v.x + v.z * v.z);
        EXPECT_LE(phys_impulse::EnergyGiven(k, v, j), 1e-5f);
    }
}

namespace {

// A mover stand-in that records that it answered.
class cAnswering : public cPhysObj
{
public:
    explicit cAnswering(float m) : cPhysObj(m) { objType = 2; }
    void SolveColisions(cPhysObj* other, _tColision& col, const tVect3&) override
    {
        answeredFor = other;
        normal = col.normal;
    }
    cPhysObj* answeredFor = nullptr;
    tVect3 normal = nullVect;
};

} // namespace

TEST_F(PhysObjCollide, MoversAnswerForThemselvesAndBodiesShareNoFriction)
{
    cPhysObj box(1.0f, nullVect, tVect3(0, 1, 0));
    cAnswering mover(1.0f);
    mover.position = tVect3(0, 0.9f, 0);
    box.objIndex = 0;
    mover.objIndex = 1;
    _tColision col{};
    col.normal = yAxis;
    col.point = tVect3(0, 0.45f, 0);
    col.depth = 0.1f;
    box.SolveColisions(&mover, col, nullVect);
    EXPECT_EQ(mover.answeredFor, &box);
    EXPECT_EQ(mover.normal.y, -1.0f);

    // Sliding past each other at 3 m/s: the normal impulse only.
    world.gravity = 0.0f;
    cPhysObj a(1.0f, nullVect, tVect3(3, 1, 0));
    cPhysObj b(1.0f, tVect3(0, 0.9f, 0), tVect3(0, -1, 0));
    a.objIndex = 0;
    b.objIndex = 1;
    SetBoxInertia(a, 1, 1, 1);
    SetBoxInertia(b, 1, 1, 1);
    col.normal = yAxis;
    col.depth = 0.1f;
    a.SolveColisions(&b, col, nullVect);
    EXPECT_FLOAT_EQ(a.linearSpeed.x, 3.0f * 0.95f);
    EXPECT_EQ(b.linearSpeed.x, 0.0f);
    EXPECT_EQ(a.nInstForces + b.nInstForces, 0);
}

TEST_F(PhysObjCollide, TwoSpinningBoxesMeetingGainNoEnergy)
{
    // Two boxes of the sizes given, B (of mass massB) lying on A (1 kg) a
    // centimetre deep, spinning and met at a point of their shared face
    // (x, z); the spin penalty kept off, so only the impulse acts. Turning
    // the points' normal speed alone, it can drive their slide and give the
    // pair up to a joule; it is moved toward the normal impulse as far as
    // it takes to give none, as on the world's planes.
    struct tCase
    {
        tVect3 sizeA, sizeB;
        float massB;
        tVect3 spinA, spinB;
        float x, z;
    };
    const tCase cases[] = {
        {{3.665f, 0.451f, 0.593f}, {1.272f, 2.197f, 3.528f}, 4.08f, {2.342f, 1.697f, -2.604f}, {2.692f, -1.44f, 1.148f}, -0.585f, -0.258f},
        {{3.333f, 1.851f, 3.894f}, {2.639f, 1.077f, 3.751f}, 4.45f, {-2.138f, -0.36f, 2.956f}, {-1.467f, -0.323f, 2.09f}, -1.01f, -1.551f},
        {{3.385f, 2.123f, 1.056f}, {3.756f, 0.744f, 1.762f}, 4.18f, {-2.853f, 1.082f, 1.718f}, {-2.146f, 0.691f, 0.31f}, 0.839f, 0.464f},
    };
    world.gravity = 0.0f;
    for (const tCase& c : cases)
    {
        cPhysObj a(1.0f, nullVect);
        cPhysObj b(c.massB, tVect3(0, 0.5f * (c.sizeA.y + c.sizeB.y) - 0.01f, 0));
        a.objIndex = 0;
        b.objIndex = 1;
        SetBoxInertia(a, c.sizeA.x, c.sizeA.y, c.sizeA.z);
        SetBoxInertia(b, c.sizeB.x, c.sizeB.y, c.sizeB.z);
        a.SetAngularSpeed(c.spinA.x, c.spinA.y, c.spinA.z);
        b.SetAngularSpeed(c.spinB.x, c.spinB.y, c.spinB.z);
        for (cPhysObj* o : {&a, &b})
            o->normalSpinKeep = o->tangentSpinKeep = o->slowNormalSpinDivisor = o->slowTangentSpinDivisor = 1.0f;
        _tColision col{};
        col.normal = yAxis;
        col.point = tVect3(c.x, 0.5f * c.sizeA.y, c.z);
        col.depth = 0.01f;
        const double before = MotionEnergy(a) + MotionEnergy(b);
        a.SolveColisions(&b, col, nullVect);
        EXPECT_LE(MotionEnergy(a) + MotionEnergy(b), before * (1.0 + 1e-5)) << c.x;
        // Still the points do not go on into each other.
        const tVect3 r1 = col.point - a.position, r2 = col.point - b.position;
        const tVect3 apart = b.linearSpeed + (b.angularSpeed ^ r2) - a.linearSpeed - (a.angularSpeed ^ r1);
        EXPECT_GE(apart | yAxis, -1e-4f) << c.x;
    }
}

TEST_F(PhysObjCollide, ASpinLostMeetingABodyBecomesNoSlide)
{
    // B lands flat on A's middle, spinning about the normal, with the arm
    // of its last answer against the floor (a corner) still in it. The spin
    // the pair answer takes turns about this contact's arm, which lies on
    // the normal: B is given no slide and the pair no energy.
    const tVect3 spins[] = {{0, 2.0f, 0}, {0, 0.3f, 0}};
    world.gravity = 0.0f;
    for (const tVect3& spin : spins)
    {
        cPhysObj a(1.0f, nullVect);
        cPhysObj b(2.0f, tVect3(0, 0.99f, 0));
        a.objIndex = 0;
        b.objIndex = 1;
        SetBoxInertia(a, 1, 1, 1);
        SetBoxInertia(b, 1, 1, 1);
        b.linearSpeed = tVect3(0, -0.5f, 0);
        b.SetAngularSpeed(spin.x, spin.y, spin.z);
        b.contactArm = tVect3(0.5f, -0.5f, 0.5f);
        _tColision col{};
        col.normal = yAxis;
        col.point = tVect3(0, 0.5f, 0);
        col.depth = 0.01f;
        const double before = MotionEnergy(a) + MotionEnergy(b);
        a.SolveColisions(&b, col, nullVect);
        EXPECT_LT(std::hypot(b.linearSpeed.x, b.linearSpeed.z), 1e-6f) << spin.y;
        EXPECT_LT(std::hypot(a.linearSpeed.x, a.linearSpeed.z), 1e-6f) << spin.y;
        EXPECT_LE(MotionEnergy(a) + MotionEnergy(b), before) << spin.y;
        EXPECT_EQ(VectLen(b.contactArm - tVect3(0.5f, -0.5f, 0.5f)), 0.0f);
    }
}

TEST_F(PhysObjCollide, ABoxThrownOffABoxTheFloorHoldsGainsNoEnergy)
{
    // A (1 kg) lies on the floor, so B falling onto it, sliding and
    // spinning, is answered as against a plane at a point off its middle.
    // The impulse that turns only the point's normal speed drives the slide
    // through the part across n that no friction bounds: kept whole it threw
    // B off A faster than it came. The spin penalty is kept off, so only the
    // impulse acts.
    struct tCase
    {
        tVect3 speed, spin;
        float x, z;   // the point under B, from its middle
    };
    const tCase cases[] = {
        {{0.76f, -1.2f, -0.21f}, {0.56f, 0.45f, 7.16f}, -0.39f, -0.11f},
        {{-1.5f, -0.8f, 0.6f}, {-3.0f, 0.2f, -4.5f}, 0.42f, 0.3f},
    };
    world.gravity = 0.0f;
    for (const tCase& c : cases)
    {
        cPhysObj a(1.0f, nullVect);
        cPhysObj b(1.0f, tVect3(-c.x, 0.99f, -c.z), c.speed);
        a.objIndex = 0;
        b.objIndex = 1;
        SetBoxInertia(a, 1.0f, 1.0f, 1.0f);
        SetBoxInertia(b, 1.0f, 1.0f, 1.0f);
        b.SetAngularSpeed(c.spin.x, c.spin.y, c.spin.z);
        for (cPhysObj* o : {&a, &b})
            o->normalSpinKeep = o->tangentSpinKeep = o->slowNormalSpinDivisor = o->slowTangentSpinDivisor = 1.0f;
        a.AddContact(nullptr, yAxis, nullVect, 0.0f, tVect3(0, -0.5f, 0));
        _tColision col{};
        col.normal = yAxis;
        col.point = b.position + tVect3(c.x, -0.5f, c.z);
        col.depth = 0.01f;
        const double before = MotionEnergy(b);
        a.SolveColisions(&b, col, nullVect);
        EXPECT_EQ(MotionEnergy(a), 0.0) << c.x;
        EXPECT_LE(MotionEnergy(b), before) << c.x;
        // B no longer goes into A at the point.
        const tVect3 r = col.point - b.position;
        EXPECT_GE((b.linearSpeed + (b.angularSpeed ^ r)) | yAxis, -1e-4f) << c.x;
    }
}

TEST_F(PhysObjCollide, APlankOnAStillLiftsFaceOnACornerGainsNoEnergy)
{
    // A plank (7.7 kg) leans from the floor onto a lift's plate at rest,
    // tumbling on the corner that meets the plate's face (poses and speeds
    // from a scene where it did). The impulse that turned only the corner's
    // normal speed drove its slide on and gave the plank up to 2.3 J an
    // answer. Guarded as on the world's planes, it gains none and the
    // corner no longer goes into the plate.
    struct tCase
    {
        tVect3 row0, row1, row2;
        tVect3 speed, spin, arm;
    };
    const tCase cases[] = {
        {{0.5966f, -0.5828f, 0.5517f}, {0.6377f, 0.7617f, 0.1150f}, {-0.4872f, 0.2832f, 0.8261f},
         {-0.5517f, -0.3793f, -0.336f}, {-1.6535f, 1.7632f, -1.8646f}, {0.7019f, -0.7322f, 0.3975f}},
        {{0.5999f, -0.58f, 0.5511f}, {0.6272f, 0.7686f, 0.1262f}, {-0.4967f, 0.2699f, 0.8249f},
         {-0.495f, -0.3801f, -0.3144f}, {0.6509f, -0.7076f, -0.1968f}, {0.7081f, -0.7234f, 0.3964f}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "spin " << c.spin.x);
        const tVect3 at(140.0f, 66.2f, 150.0f);
        cPhysMover lift(0.0f, at + c.arm - tVect3(0.0f, 0.1f, 0.0f));
        cPhysParalelipiped plank(7.728f, 1.061f, 0.06f, 0.219f, at);
        lift.objIndex = 0;
        plank.objIndex = 1;
        plank.dt = 0.01f;
        plank.orientation = m3x3(c.row0.x, c.row0.y, c.row0.z, c.row1.x, c.row1.y, c.row1.z, c.row2.x, c.row2.y,
                                 c.row2.z);
        plank.SetInvInertia();
        plank.linearSpeed = c.speed;
        plank.angularSpeed = c.spin;
        _tColision col{};
        col.normal = yAxis;
        col.point = at + c.arm;
        const double before = MotionEnergy(plank);
        lift.SolveColisions(&plank, col, nullVect);
        EXPECT_LE(MotionEnergy(plank), before);
        EXPECT_GE((plank.linearSpeed + (plank.angularSpeed ^ c.arm)) | yAxis, -1e-3f);
    }
}

TEST_F(PhysObjCollide, ABoxOnItsEdgeOnABoxTheHostPushesDrawsItBack)
{
    // A 24 kg box comes down on an edge onto an 80 kg sled the host pushes
    // along the floor at 3 or 9 m/s, the edge across the push or along it.
    // The friction that drags the box on drags the sled back by as much, as
    // for a box lying on its face: the sled's floor bears the box's weight,
    // not the pull along it. Taken by the box alone, boxes tumbling onto
    // sleds pushed at 9 to 13 m/s gained up to 74 J in a step.
    const float speeds[] = {3.0f, 9.0f};
    for (int across = 0; across < 2; ++across)
        for (float v : speeds)
        {
            SCOPED_TRACE(::testing::Message() << v << " m/s, edge " << (across ? "across" : "along") << " the push");
            const tVect3 at(140.0f, 64.5f, 150.0f);
            const float h = 0.26f, c = std::sqrt(0.5f);
            cPhysParalelipiped sled(80.0f, 1.5f, 0.5f, 1.4f, at);
            cPhysParalelipiped box(24.0f, h, h, h, at + tVect3(0.0f, 0.5f + h / c, 0.0f));
            sled.objIndex = 0;
            box.objIndex = 1;
            sled.dt = box.dt = 0.01f;
            // Turned 45 degrees about z (its lowest edge along z) or about x.
            box.orientation = across ? m3x3(c, -c, 0.0f, c, c, 0.0f, 0.0f, 0.0f, 1.0f)
                                     : m3x3(1.0f, 0.0f, 0.0f, 0.0f, c, -c, 0.0f, c, c);
            box.SetInvInertia();
            sled.pushedNow = 1;
            sled.linearSpeed = tVect3(v, 0.0f, 0.0f);
            box.linearSpeed = tVect3(0.0f, -0.5f, 0.0f);
            _tColision col{};
            col.normal = yAxis;
            const tVect3 edge = across ? tVect3(0.0f, 0.0f, h) : tVect3(h, 0.0f, 0.0f);
            col.point = at + tVect3(0.0f, 0.5f, 0.0f);
            col.points[0] = col.point - edge;
            col.points[1] = col.point + edge;
            col.nPoints = 2;
            tPhysRestingImpulse acc{};
            const float pushed = v / sled.invMass;
            box.SolveRestingOnEdge(&sled, 1, col, &acc);
            const float boxGot = box.linearSpeed.x / box.invMass;
            EXPECT_GT(boxGot, 1.0f);
            EXPECT_NEAR(sled.linearSpeed.x / sled.invMass + boxGot, pushed, 1e-3f * pushed);
        }
}
