// The ball joints stepped by hand in the frame's order.
#include <cmath>

#include "core/guard.h"
#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_ball.h"

using namespace phys_constraint_test;
using phys_facade_test::ExpectVect;

namespace {

using cBallJointTest = cConstraintTest;

// A link from body 1 (or the world) to body 2, the joint point at joint.
cBallAndSocket2* Link(cJoint& joint, cPhysicsObject* b1, cPhysicsObject* b2, const tVect3& at, float minA = 0.0f,
                      float maxA = 360.0f)
{
    joint.SetBodies(b1, b2);
    auto* link = static_cast<cBallAndSocket2*>(joint.constraint);
    link->SetJointParameters(at - PhysPosition(b1), minA, maxA);
    return link;
}

// Three 1 kg links released horizontally from an immovable body swing for
// 30 s: energy never pumped in, every arm within 1 mm.
TEST_F(cBallJointTest, ChainOfThreeSwingsStably)
{
    cPhysicsObject* top = Ball(0.0f, tVect3(0, 0, 0));
    cPhysicsObject* b[3] = {Ball(1.0f, tVect3(1, 0, 0)), Ball(1.0f, tVect3(2, 0, 0)), Ball(1.0f, tVect3(3, 0, 0))};
    cJoint j0(PHYS_JOINT_BALL_AND_SOCKET), j1(PHYS_JOINT_BALL_AND_SOCKET), j2(PHYS_JOINT_BALL_AND_SOCKET);
    cBallAndSocket2* links[3] = {Link(j0, top, b[0], tVect3(0, 0, 0)), Link(j1, b[0], b[1], tVect3(1, 0, 0)),
                                 Link(j2, b[1], b[2], tVect3(2, 0, 0))};
    for (cBallAndSocket2* l : links)
        EXPECT_FLOAT_EQ(l->armLength, 1.0f);
    auto energy = [&] { return Energy(b[0]) + Energy(b[1]) + Energy(b[2]); };
    const float e0 = energy();
    const float allowed = 0.01f * 3.0f * -world.gravity * 1.0f;   // 1 % of the sum of m g L
    float lowest = 0.0f;
    for (int i = 0; i < 3000; ++i)
    {
        Step({top, b[0], b[1], b[2]}, {links[0], links[1], links[2]});
        ASSERT_LE(energy(), e0 + allowed) << i;
        ASSERT_NEAR(VectLen(b[0]->physObj->position), 1.0f, 1e-3f) << i;
        ASSERT_NEAR(VectLen(b[1]->physObj->position - b[0]->physObj->position), 1.0f, 1e-3f) << i;
        ASSERT_NEAR(VectLen(b[2]->physObj->position - b[1]->physObj->position), 1.0f, 1e-3f) << i;
        lowest = std::min(lowest, b[2]->physObj->position.y);
    }
    EXPECT_LT(lowest, -1.5f);
    ExpectVect(top->physObj->position, tVect3(0, 0, 0));
    // Body 2's z axis lies along the arm, from the joint point to the body.
    const tVect3 along = Unit(b[1]->physObj->position - b[0]->physObj->position);
    ExpectVect(b[1]->physObj->auxBasis.Row(2), along, 1e-4f);
}

// A 10 kg body on an arm under gravity keeps its length.
TEST_F(cBallJointTest, HeavyBodyHoldsItsArm)
{
    cPhysicsObject* top = Ball(0.0f, tVect3(0, 5, 0));
    cPhysicsObject* heavy = Ball(10.0f, tVect3(0.6f, 4.2f, 0));
    cJoint joint(PHYS_JOINT_BALL_AND_SOCKET);
    cBallAndSocket2* link = Link(joint, top, heavy, tVect3(0, 5, 0));
    EXPECT_FLOAT_EQ(link->armLength, 1.0f);
    for (int i = 0; i < 1000; ++i)
    {
        Step({top, heavy}, {link});
        ASSERT_NEAR(VectLen(heavy->physObj->position - tVect3(0, 5, 0)), 1.0f, 1e-3f) << i;
    }
}

// Speed along the arm is taken away, the tangential part kept; the full
// range never corrects, 90-90 turns the body to 90 degrees from the
// reference and reverses its speed at a tenth. An arm along its reference
// cannot be measured (-1), which lies below a range from 0: that reversal
// is kept.
TEST_F(cBallJointTest, ArmSpeedAndRange)
{
    const float h = std::sqrt(0.5f);
    struct tCase
    {
        float minA, maxA;
        tVect3 ref;          // reference direction
        float wantAngle;
        tVect3 wantSpeed;    // after the projection, from (2, -3, 0)
        tVect3 wantPos;      // body 2 after it, from (0, -1, 0)
    } const cases[] = {
        {0.0f, 360.0f, tVect3(1, -1, 0), 45.0f, tVect3(2, 0, 0), tVect3(0, -1, 0)},
        {90.0f, 90.0f, tVect3(1, -1, 0), 45.0f, tVect3(-0.2f, 0, 0), tVect3(-h, -h, 0)},
        {0.0f, 360.0f, tVect3(0, -1, 0), -1.0f, tVect3(-0.2f, 0, 0), tVect3(0, -1, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.minA << " " << c.ref.x);
        cPhysicsObject* b = Ball(1.0f, tVect3(0, -1, 0));
        cJoint joint(PHYS_JOINT_BALL_AND_SOCKET);
        cBallAndSocket2* link = Link(joint, nullptr, b, tVect3(0, 0, 0), c.minA, c.maxA);
        link->SetReferenceDirection(c.ref);
        b->physObj->linearSpeed = tVect3(2, -3, 0);
        link->ApplyConstraint();
        EXPECT_NEAR(link->angle, c.wantAngle, 1e-3f);
        ExpectVect(b->physObj->linearSpeed, c.wantSpeed, 1e-5f);
        ExpectVect(b->physObj->position, c.wantPos, 1e-5f);
    }
}

TEST_F(cBallJointTest, NinetyNinetyHoldsEveryStep)
{
    cPhysicsObject* b = Ball(1.0f, tVect3(1, 0, 0));
    cJoint joint(PHYS_JOINT_BALL_AND_SOCKET);
    cBallAndSocket2* link = Link(joint, nullptr, b, tVect3(0, 0, 0), 90.0f, 90.0f);
    link->SetReferenceDirection(tVect3(0, 3, 0));
    ExpectVect(link->refDir, tVect3(0, 1, 0));
    for (int i = 0; i < 200; ++i)
    {
        Step({b}, {link});
        // Gravity pulls it down each step; the limit puts it back on the
        // horizontal circle.
        ASSERT_NEAR(b->physObj->position.y, 0.0f, 1e-4f) << i;
        ASSERT_NEAR(VectLen(b->physObj->position), 1.0f, 1e-4f) << i;
    }
}

TEST_F(cBallJointTest, WithoutBody2NothingHappens)
{
    cPhysicsObject* a = Ball(1.0f, tVect3(1, 2, 3));
    cJoint joint(PHYS_JOINT_BALL_AND_SOCKET);
    joint.SetBodies(a, nullptr);
    auto* link = static_cast<cBallAndSocket2*>(joint.constraint);
    link->SetJointParameters(tVect3(1, 0, 0), 0.0f, 360.0f);
    EXPECT_EQ(link->armLength, 0.0f);
    link->ComputeConstraint();
    link->ApplyConstraint();
    link->Draw();
    ExpectVect(a->physObj->position, tVect3(1, 2, 3));
}

// The composite: a ball body and two rods; frame mode 0 never turns the
// bodies, mode 3 turns both towards the ball.
TEST_F(cBallJointTest, CompositeHoldsBothRods)
{
    for (int mode : {0, 3})
    {
        SCOPED_TRACE(mode);
        cPhysicsObject* a = Ball(1.0f, tVect3(-1, 0, 0));
        cPhysicsObject* b = Ball(2.0f, tVect3(1, 0.5f, 0));
        const m3x3 before = a->physObj->orientation;
        cBallAndSocket joint;
        joint.SetBodies(a, b);
        joint.SetJointPosition(tVect3(0, 0, 0));
        joint.SetFrameMode(mode, tVect3(1, 0, 0), tVect3(0, 1, 0));
        const float l1 = VectLen(a->physObj->position), l2 = VectLen(b->physObj->position);
        a->physObj->linearSpeed = tVect3(0, 0, 2);
        for (int i = 0; i < 100; ++i)
        {
            Step({a, b}, {&joint});
            const tVect3 at = joint.ball->physObj->position;
            // The rods project one after the other: the last one exactly,
            // the first one as the second left it.
            ASSERT_NEAR(VectLen(a->physObj->position - at), l1, 5e-2f) << i;
            ASSERT_NEAR(VectLen(b->physObj->position - at), l2, 1e-4f) << i;
        }
        const tVect3 towards = Unit(a->physObj->position - joint.ball->physObj->position);
        if (mode == 0)
            for (int r = 0; r < 3; ++r)
                ExpectVect(a->physObj->orientation.Row(r), before.Row(r), 0.0f);
        else
            ExpectVect(a->physObj->orientation.Row(1), towards, 1e-4f);
    }
}

} // namespace
