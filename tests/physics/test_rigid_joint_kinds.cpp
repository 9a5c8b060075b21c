// Rows, angles and records of the hinge, car-wheel, slider and angular
// motor joints, on bodies placed by hand.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_angmot.h"
#include "physics/rigid_joint_hinge.h"
#include "physics/rigid_joint_limit.h"
#include "physics/rigid_joint_slider.h"
#include "physics/rigid_rotation.h"
#include "physics/rigid_vector.h"
#include "physics/rigid_world.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {


// Joints are checked here by placing bodies, attaching a joint, setting its axes and then turning
// or moving a body by a known amount. The angle or position the joint reports and the constraint
// rows it writes are compared with values worked out by hand. Bodies go in before anchors and
// axes, because the pose at that moment becomes the joint's zero. From then on GetInfo counts the
// rows and tests the stops, and GetExtInfo fills the rows themselves. The last test sends each
// kind through Save and Load and compares the bytes. The fixture adds nothing of its own; its base
// supplies the log text that one test reads back.
class cJointKindsTest : public cLogTest
{
};

// The rotation by angle about the unit axis, as (w, x, y, z).
void AxisAngle(const tVect3& axis, float angle, float* q)
{
    // The half angle is what a unit quaternion needs: a turn by 0.5 stores cos 0.25 and sin 0.25.
    // The axis must have length 1, or the result is not a rotation.
    const float s = std::sin(0.5f * angle);
    q[0] = std::cos(0.5f * angle), q[1] = s * axis.x, q[2] = s * axis.y, q[3] = s * axis.z;
}

// Turns body by angle about the world axis (through its own centre).
void Turn(cPhysObject& body, const tVect3& axis, float angle)
{
    float t[4], q[4];
    AxisAngle(axis, angle, t);
    // The new turn goes on the left of the current rotation, so it acts about a world axis; on the
    // right it would act about the body's own axis. The product is handed to SetRotation rather
    // than written to body.q, since the tests also read the matrix body.R afterwards.
    QuatMultiply(t, body.q, q);
    const float in[4] = {q[0], q[1], q[2], q[3]};
    body.SetRotation(in);
}

// The three floats of v.
struct tF3
{
    float v[3];
    explicit tF3(const tVect3& a) : v{a.x, a.y, a.z} {}
    // The pointer refers to this object's own array. A temporary such as tF3(kAxis) lives until
    // the end of the full expression, so it can be passed straight to Dot3, but the pointer must
    // not be kept.
    operator const float*() const { return v; }
};

// Two bodies in general poses.
struct tPair
{
    // The tests declare their pair before the joint on the stack, so the joint is destroyed first
    // and can detach while both bodies still exist.
    cPhysObject body1, body2;
    tPair()
    {
        body1.SetPosition(tVect3(0.3f, 1.0f, -0.2f));
        body2.SetPosition(tVect3(-0.5f, 0.8f, 0.4f));
        // Neither body is lined up with the world or with the other, so a vector left in the wrong
        // frame gives a visibly different number.
        Turn(body1, Unit(tVect3(1, 2, 3)), 0.7f);
        Turn(body2, Unit(tVect3(-2, 1, 0.5f)), -1.1f);
    }
};

// Already of length 1 (0.36 + 0.64) and square to the x axis, so the cross product with (1, 0, 0)
// used below gives the unit vector (0, 0.8, -0.6) across the axis.
const tVect3 kAxis = Unit(tVect3(0.0f, 0.6f, 0.8f));

TEST_F(cJointKindsTest, HingeAngleIsBody1sTurnAboutTheAxis)
{
    for (int withBody2 : {1, 0})
    {
        SCOPED_TRACE(withBody2);
        tPair pair;
        cPhysJointHinge hinge;
        hinge.SetBodies(&pair.body1, withBody2 ? &pair.body2 : nullptr);
        hinge.SetAnchor(tVect3(0, 1, 0));
        hinge.SetAxis(kAxis);
        // The bodies start in unrelated poses, yet the angle reads 0: it is measured from the pose
        // they had when SetAxis was called.
        EXPECT_NEAR(hinge.GetAngle(), 0.0f, 1e-6f);
        tVect3 axis;
        hinge.GetAxis(axis);
        EXPECT_NEAR(VectLen(axis - kAxis), 0.0f, 1e-6f);
        if (withBody2)
        {
            // The angle is body 1 relative to body 2, so turning body 2 by +0.5 reads -0.5. The
            // next turn of -1.0 leaves body 2 at -0.5 in all, which reads +0.5.
            Turn(pair.body2, kAxis, 0.5f);
            EXPECT_NEAR(hinge.GetAngle(), -0.5f, 1e-5f);
            Turn(pair.body2, kAxis, -1.0f);
            EXPECT_NEAR(hinge.GetAngle(), 0.5f, 1e-5f);
        }
        else
        {
            // With no body 2 the angle is measured against the world and follows body 1's sign.
            // The turns add up to 0.5, 2.5 and 3.5, and the last one wraps to about -2.783.
            Turn(pair.body1, kAxis, 0.5f);
            EXPECT_NEAR(hinge.GetAngle(), 0.5f, 1e-5f);
            Turn(pair.body1, kAxis, 2.0f);   // 2.5 rad: still within (-pi, pi]
            EXPECT_NEAR(hinge.GetAngle(), 2.5f, 1e-5f);
            Turn(pair.body1, kAxis, 1.0f);   // 3.5 rad wraps to 3.5 - 2 pi
            EXPECT_NEAR(hinge.GetAngle(), 3.5f - 6.2831855f, 1e-5f);
        }
    }
    cPhysJointHinge lone;
    EXPECT_EQ(lone.GetAngle(), 0.0f);
    // Starts non-zero so that a length of 0 shows GetAxis really wrote a zero vector for a joint
    // without bodies.
    tVect3 axis(1, 1, 1);
    lone.GetAxis(axis);
    EXPECT_EQ(VectLen(axis), 0.0f);
}

TEST_F(cJointKindsTest, HingeRowsStopsAndMotor)
{
    struct
    {
        float lo, hi, fmax, angle;
        // Put into the limit before GetInfo runs. The cases that start at 2 and expect 0 show that
        // a state left from an earlier step is cleared, both when there are no stops and when the
        // stops are skipped.
        int presetState;
        int m, state;
        // The error is the angle minus the stop passed: 0.3 - 0.2 = 0.1 at the high stop, -0.5 +
        // 0.2 = -0.3 at the low one. The row bounds let a stop push only back into range. rowLo
        // and rowHi are not read when m is 5.
        float error, rowLo, rowHi;
    } cases[] = {
        {-kInf, kInf, 0.0f, 0.3f, 2, 5, 0, 0.0f, 0, 0},          // no stops: no test, state reset
        {-kInf, kInf, 5.0f, 0.3f, 0, 6, 0, 0.0f, -5.0f, 5.0f},   // the motor row
        {-0.2f, 0.2f, 0.0f, 0.3f, 0, 6, 2, 0.1f, -kInf, 0.0f},   // past the high stop
        {-0.2f, 0.2f, 0.0f, -0.5f, 0, 6, 1, -0.3f, 0.0f, kInf},  // past the low stop
        {-4.0f, 4.0f, 0.0f, 0.3f, 2, 5, 0, 0.0f, 0, 0},          // both beyond a half turn: skipped
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.lo);
        SCOPED_TRACE(k.angle);
        tPair pair;
        cPhysJointHinge hinge;
        hinge.SetBodies(&pair.body1, &pair.body2);
        hinge.SetAnchor(tVect3(0, 1, 0));
        hinge.SetAxis(kAxis);
        hinge.SetLimitParam(PHYS_PARAM_LO_STOP, k.lo);
        hinge.SetLimitParam(PHYS_PARAM_HI_STOP, k.hi);
        // The motor velocity is 1 in each case, including those with no motor row; only a maximum
        // force above 0 adds the row.
        hinge.SetLimitParam(PHYS_PARAM_VEL, 1.0f);
        hinge.SetLimitParam(PHYS_PARAM_FMAX, k.fmax);
        cPhysJointLimit* limit = nullptr;
        // GetLimit hands out the joint's own limit block, not a copy, so the state set here is the
        // one GetInfo tests and overwrites.
        hinge.GetLimit(0, limit);
        limit->SetLimitState(k.presetState);
        Turn(pair.body1, kAxis, k.angle);
        ASSERT_NEAR(hinge.GetAngle(), k.angle, 1e-5f);

        cPhysJoint::tPhysJointInfo info = {0, 0};
        // Has to run after the turn: it tests the stop at the current angle and leaves state and
        // error in the limit block.
        hinge.GetInfo(&info);
        EXPECT_EQ(info.m, k.m);
        EXPECT_EQ(info.nub, 5);
        EXPECT_EQ(limit->GetLimitState(), k.state);
        if (k.state)
        {
            EXPECT_NEAR(limit->GetLimitError(), k.error, 1e-5f);
        }

        tJointRows rows;
        rows.ZeroJ2();
        hinge.GetExtInfo(&rows.ext);
        // Rows 3 and 4 turn body 1 across the axis only; aligned axes need no correction.
        for (int r = 3; r < 5; r++)
        {
            EXPECT_NEAR(Dot3(rows.A1(r), tF3(kAxis)), 0.0f, 1e-6f);
            // Unit length, square to the hinge axis and square to each other: together rows 3 and
            // 4 cover each turn across the axis and leave the turn about it free.
            EXPECT_NEAR(Dot3(rows.A1(r), rows.A1(r)), 1.0f, 1e-5f);
            // Exactly opposite, with tolerance 0, so the row acts on the difference of the two
            // angular velocities and not on a turn both bodies share.
            ExpectNear3(rows.A2(r), -rows.A1(r)[0], -rows.A1(r)[1], -rows.A1(r)[2], 0.0f);
            ExpectNear3(rows.L1(r), 0, 0, 0, 0.0f);
            EXPECT_NEAR(rows.c[r], 0.0f, 1e-4f);
        }
        EXPECT_NEAR(Dot3(rows.A1(3), rows.A1(4)), 0.0f, 1e-6f);
        // Row 5 belongs to a stop or the motor. When GetInfo counted only five rows, lo[5] must
        // still read -kInf, so no motor bound such as -5 has been written.
        if (k.m == 6)
        {
            ExpectNear3(rows.A1(5), kAxis.x, kAxis.y, kAxis.z, 1e-6f);
            EXPECT_EQ(rows.lo[5], k.rowLo);
            EXPECT_EQ(rows.hi[5], k.rowHi);
        }
        else
            EXPECT_EQ(rows.lo[5], -kInf);
    }

    // A misaligned body-2 axis gives a correction towards it.
    tPair pair;
    cPhysJointHinge hinge;
    hinge.SetBodies(&pair.body1, &pair.body2);
    hinge.SetAxis(kAxis);
    const tVect3 side = Unit(kAxis ^ tVect3(1, 0, 0));
    Turn(pair.body2, side, 0.01f);
    tJointRows rows;
    rows.ZeroJ2();
    hinge.GetExtInfo(&rows.ext);
    // The rows drive w1 - w2 towards c: body 1 turns after body 2.
    const float want = 0.2f / 0.03f * 0.01f;
    // The joint is free to choose which two directions across the axis rows 3 and 4 use, so a
    // single c means little. Summing c times direction gives a vector that does not depend on that
    // choice: about 0.0667 along side, or (0, 0.053, -0.04).
    const float got[3] = {rows.c[3] * rows.A1(3)[0] + rows.c[4] * rows.A1(4)[0],
                          rows.c[3] * rows.A1(3)[1] + rows.c[4] * rows.A1(4)[1],
                          rows.c[3] * rows.A1(3)[2] + rows.c[4] * rows.A1(4)[2]};
    ExpectNear3(got, want * side.x, want * side.y, want * side.z, 1e-3f);
}

TEST_F(cJointKindsTest, CarWheelAxesAngleAndRefusedSetAxis)
{
    tPair pair;
    cPhysJointCarWheel wheel;
    wheel.SetBodies(&pair.body1, &pair.body2);
    // This is body 2's own position in tPair, so turning body 2 about its centre later leaves the
    // anchor where it is.
    wheel.SetAnchor(tVect3(-0.5f, 0.8f, 0.4f));
    const tVect3 up(0, 1, 0), left = Unit(tVect3(1, 0, 0.2f));
    wheel.SetAxis1(up);
    wheel.SetAxis2(left);
    EXPECT_NEAR(wheel.ComputeJointAngle(), 0.0f, 1e-6f);
    // Both axes have length 1, so c0 is the cosine of the angle between them as set up. It is 0
    // here, because left has no y part.
    EXPECT_NEAR(wheel.c0, Dot(up, left), 1e-6f);
    tJointRows rows;
    rows.ZeroJ2();
    cPhysJoint::tPhysJointInfo info = {0, 0};
    wheel.GetInfo(&info);
    EXPECT_EQ(info.m, 4);
    EXPECT_EQ(info.nub, 4);
    wheel.GetExtInfo(&rows.ext);
    for (int r = 0; r < 4; r++)
        EXPECT_NEAR(rows.c[r], 0.0f, 1e-5f) << r;

    // Steering body 2 by +0.3 about axis 1 reads -0.3; the held angle
    // between the axes is unchanged, so row 3 stays 0.
    Turn(pair.body2, up, 0.3f);
    EXPECT_NEAR(wheel.ComputeJointAngle(), -0.3f, 1e-5f);
    EXPECT_NEAR(wheel.GetAngle(), -0.3f, 1e-5f);
    wheel.GetExtInfo(&rows.ext);
    EXPECT_NEAR(rows.c[3], 0.0f, 1e-5f);

    // SetAxis is refused and changes nothing.
    float before[2][4];
    for (int i = 0; i < 4; i++)
        before[0][i] = wheel.axis1[i], before[1][i] = wheel.axis2[i];
    // The refusal arrives as an exception from the failed assertion. The axes are then compared
    // exactly, fourth float included, so even a renormalised copy of the old values would fail.
    EXPECT_THROW(wheel.SetAxis(tVect3(0, 0, 1)), cBackTraceException);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(wheel.axis1[i], before[0][i]);
        EXPECT_EQ(wheel.axis2[i], before[1][i]);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("Error in file"), std::string::npos);
    // The message is matched word for word with its line end, so rewording it in the joint means
    // changing this test too.
    EXPECT_NE(log.find("Car wheel joint axis should be set with SetAxis1 and SetAxis2\n"), std::string::npos);

    // Without body 2 the joint has no rows and set-up does nothing.
    cPhysJointCarWheel lone;
    lone.SetBodies(&pair.body1, nullptr);
    lone.SetAxis1(tVect3(0, 0, 1));
    // (1, 0, 0) is the value the axis had from construction; the (0, 0, 1) just passed in must not
    // show up.
    ExpectNear3(lone.axis1, 1, 0, 0, 0.0f);
    info = {9, 9};
    lone.GetInfo(&info);
    EXPECT_EQ(info.m, 0);
    EXPECT_EQ(lone.ComputeJointAngle(), 0.0f);
}

TEST_F(cJointKindsTest, CarWheelParametersAndRowCounts)
{
    cPhysJointCarWheel wheel;
    // Starts on a real limit so that the null check below proves GetLimit(2) wrote a null pointer
    // and did not merely leave the argument alone.
    cPhysJointLimit *steer = nullptr, *axle = nullptr, *none = wheel.m_pLimit2;
    wheel.GetLimit(0, steer);
    wheel.GetLimit(1, axle);
    wheel.GetLimit(2, none);
    ASSERT_TRUE(steer && axle);
    EXPECT_EQ(none, nullptr);
    // The part of the id above the low byte picks the axis and the low byte picks the parameter:
    // 0x103 is parameter 3 of the axle, while plain 3 is the same parameter of the steering axis.
    wheel.SetLimitParam(0x103, 50.0f);
    EXPECT_EQ(axle->GetParam(PHYS_PARAM_FMAX), 50.0f);
    EXPECT_EQ(steer->GetParam(PHYS_PARAM_FMAX), 0.0f);
    wheel.SetLimitParam(3, 40.0f);
    EXPECT_EQ(steer->GetParam(PHYS_PARAM_FMAX), 40.0f);
    wheel.SetLimitParam(8, 0.4f);
    wheel.SetLimitParam(9, 0.01f);
    EXPECT_EQ(wheel.suspensionERP, 0.4f);
    EXPECT_EQ(wheel.suspensionCFM, 0.01f);
    wheel.SetLimitParam(0x200, 7.0f);   // ignored
    float out = -1.0f;
    // Ids 8 and 9 set the wheel's suspension fields but cannot be read back this way:
    // suspensionERP holds 0.4, yet the answer is 0. The -1 in out shows that the 0 was written.
    wheel.GetLimitParam(8, out);
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(steer->GetParam(PHYS_PARAM_LO_STOP), -kInf);

    // Four rows are fixed. Steering adds at most one, whether for its motor, its stop or both, and
    // the axle motor adds one more, so the last case gives 4 + 1 + 1 = 6 and not 7.
    struct
    {
        float steerMotor, axleMotor, steerAngle;
        int m;
    } cases[] = {
        {0, 0, 0.0f, 4},
        {5, 0, 0.0f, 5},
        {5, 5, 0.0f, 6},
        {0, 0, 0.4f, 5},   // at the stop
        {5, 5, 0.4f, 6},   // the stop row carries the steering motor
    };
    for (const auto& k : cases)
    {
        tPair pair;
        cPhysJointCarWheel w;
        w.SetBodies(&pair.body1, &pair.body2);
        w.SetAnchor(tVect3(-0.5f, 0.8f, 0.4f));
        w.SetAxis1(tVect3(0, 1, 0));
        w.SetAxis2(tVect3(1, 0, 0));
        w.SetLimitParam(PHYS_PARAM_LO_STOP, -0.3f);
        w.SetLimitParam(PHYS_PARAM_HI_STOP, 0.3f);
        w.SetLimitParam(PHYS_PARAM_FMAX, k.steerMotor);
        w.SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_FMAX, k.axleMotor);
        w.SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_VEL, 2.0f);
        // The sign is flipped because the angle falls as body 2 turns forward: turning it by -0.4
        // gives a steering angle of +0.4, past the 0.3 stop.
        Turn(pair.body2, tVect3(0, 1, 0), -k.steerAngle);
        cPhysJoint::tPhysJointInfo info = {0, 0};
        w.GetInfo(&info);
        EXPECT_EQ(info.m, k.m) << k.steerMotor << " " << k.axleMotor << " " << k.steerAngle;
        tJointRows rows;
        rows.ZeroJ2();
        w.GetExtInfo(&rows.ext);
        if (k.axleMotor > 0)
        {
            // The axle's row is last: along axis 2, the motor's velocity.
            const int r = k.m - 1;
            float ax2[3];
            // axis2 is kept in body 2's frame and body 2 may just have been turned, so its current
            // matrix is needed to get the world direction the row should have.
            RotateToWorld(pair.body2.R, w.axis2, ax2);
            ExpectNear3(rows.A2(r), -ax2[0], -ax2[1], -ax2[2], 1e-5f);
            EXPECT_EQ(rows.c[r], 2.0f);
        }
    }
}

TEST_F(cJointKindsTest, SliderPositionRowsAndStops)
{
    for (int withBody2 : {1, 0})
    {
        SCOPED_TRACE(withBody2);
        tPair pair;
        cPhysJointLinear slider;
        slider.SetBodies(&pair.body1, withBody2 ? &pair.body2 : nullptr);
        // The position is measured from where the bodies stand now, so it reads 0 whatever their
        // distance, with or without body 2.
        slider.SetAxis(kAxis);
        EXPECT_NEAR(slider.GetPosition(), 0.0f, 1e-6f);
        // J2 is cleared only when there is a body 2 to fill it. With one body it keeps its marks,
        // and the check on J2[0] below shows that GetExtInfo left that entry alone.
        tJointRows rows;
        if (withBody2)
            rows.ZeroJ2();
        cPhysJoint::tPhysJointInfo info = {0, 0};
        slider.GetInfo(&info);
        EXPECT_EQ(info.m, 5);
        EXPECT_EQ(info.nub, 5);
        slider.GetExtInfo(&rows.ext);
        for (int r = 0; r < 5; r++)
            EXPECT_NEAR(rows.c[r], 0.0f, 1e-5f) << r;
        if (withBody2)
        {
            // Rows 3 and 4 split their angular terms evenly between the bodies.
            for (int r = 3; r < 5; r++)
                ExpectNear3(rows.A1(r), rows.A2(r)[0], rows.A2(r)[1], rows.A2(r)[2], 0.0f);
            // The equality above would also hold if both angular parts were zero; this rules that
            // out.
            EXPECT_NE(Dot3(rows.A1(3), rows.A1(3)), 0.0f);
        }
        else
            EXPECT_EQ(rows.J2[0], kMark);

        tVect3 p = pair.body1.GetPosition() + kAxis * 0.3f;
        pair.body1.SetPosition(p);
        EXPECT_NEAR(slider.GetPosition(), 0.3f, 1e-5f);
        // A move across the axis is corrected towards the line.
        const tVect3 side = Unit(kAxis ^ tVect3(1, 0, 0));
        // Offset from p, not from the start, so the position along the axis stays 0.3 and only the
        // 0.01 sideways shift is left to correct.
        pair.body1.SetPosition(p + side * 0.01f);
        slider.GetExtInfo(&rows.ext);
        // As with the hinge, the two rows are combined before comparing, since their directions
        // across the axis are the joint's choice. The result is about -0.0667 along side, against
        // the shift.
        const float along = rows.c[3] * Dot3(rows.L1(3), tF3(side)) + rows.c[4] * Dot3(rows.L1(4), tF3(side));
        EXPECT_NEAR(along, -0.2f / 0.03f * 0.01f, 1e-4f);
    }

    // The error is again position minus stop: 0.6 - 0.5 = 0.1 and -0.7 + 0.5 = -0.2. In the last
    // case 0.6 lies beyond both stops, but equal stops switch the test off, so no row is added.
    struct
    {
        float lo, hi, position;
        int m, state;
        float error, rowLo, rowHi;
    } cases[] = {
        {-kInf, 0.5f, 0.6f, 6, 2, 0.1f, -kInf, 0.0f},
        {-0.5f, kInf, -0.7f, 6, 1, -0.2f, 0.0f, kInf},
        {-kInf, 0.5f, 0.4f, 5, 0, 0, 0, 0},
        {0.0f, 0.0f, 0.6f, 5, 0, 0, 0, 0},   // equal stops: no test
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.position);
        cPhysObject body;
        cPhysJointLinear slider;
        slider.SetBodies(&body, nullptr);
        slider.SetAxis(tVect3(1, 0, 0));
        slider.SetLimitParam(PHYS_PARAM_HI_STOP, k.hi);
        slider.SetLimitParam(PHYS_PARAM_LO_STOP, k.lo);
        body.SetPosition(tVect3(k.position, 0, 0));
        cPhysJointLimit* limit = nullptr;
        slider.GetLimit(0, limit);
        // Each case starts from a stale high-stop state, so the two cases expecting 0 show that
        // GetInfo resets it.
        limit->SetLimitState(2);
        cPhysJoint::tPhysJointInfo info = {0, 0};
        slider.GetInfo(&info);
        EXPECT_EQ(info.m, k.m);
        EXPECT_EQ(limit->GetLimitState(), k.state);
        if (k.state)
        {
            EXPECT_NEAR(limit->GetLimitError(), k.error, 1e-6f);
            tJointRows rows;
            slider.GetExtInfo(&rows.ext);
            ExpectNear3(rows.L1(5), 1, 0, 0, 0.0f);
            ExpectNear3(rows.A1(5), 0, 0, 0, 0.0f);
            EXPECT_EQ(rows.lo[5], k.rowLo);
            EXPECT_EQ(rows.hi[5], k.rowHi);
        }
    }
}

TEST_F(cJointKindsTest, AngularMotorAxesParametersAndRows)
{
    tPair pair;
    cPhysJointAngMot motor;
    motor.SetBodies(&pair.body1, &pair.body2);
    // The count is clamped to 0..3: 5 becomes 3 and -1 becomes 0. The last pair leaves it at 2.
    for (auto k : {std::pair<int, int>{5, 3}, {-1, 0}, {2, 2}})
    {
        motor.SetNumAxes(k.first);
        EXPECT_EQ(motor.GetNumAxes(), k.second);
    }
    // Index 7 is clamped to axis 2, which can be set although only two axes are active. The vector
    // is scaled to length 1 and, with relative state 1, stored in body 1's frame, hence the plain
    // unit z below.
    motor.SetAxis(7, 1, 0.0f, 0.0f, 2.0f);
    EXPECT_EQ(motor.GetAxisRelativeState(2), 1);
    float want[3];
    const float z[3] = {0, 0, 1};
    RotateToBody(pair.body1.R, z, want);
    ExpectNear3(motor.axes[2], want[0], want[1], want[2], 1e-6f);

    cPhysJointLimit* limits[4];
    for (int i = 0; i < 4; i++)
        motor.GetLimit(i, limits[i]);
    EXPECT_EQ(limits[3], nullptr);
    motor.SetLimitParam(0x103, 10.0f);
    EXPECT_EQ(limits[1]->GetParam(PHYS_PARAM_FMAX), 10.0f);
    // Axis index 4 is clamped in the same way, so 0x403 reaches the last axis, index 2.
    motor.SetLimitParam(0x403, 11.0f);
    EXPECT_EQ(limits[2]->GetParam(PHYS_PARAM_FMAX), 11.0f);
    motor.SetLimitParam(-5, 0.5f);   // ids below 0 reach axis 0 (id & 0xFF = 0xFB: ignored)
    EXPECT_EQ(limits[0]->GetParam(PHYS_PARAM_FMAX), 0.0f);

    // User mode, one axis in body 2's frame, motor velocity 1, force 10.
    cPhysJointAngMot user;
    user.SetBodies(&pair.body1, &pair.body2);
    user.SetNumAxes(1);
    user.SetAxis(0, 2, kAxis.x, kAxis.y, kAxis.z);
    user.SetLimitParam(PHYS_PARAM_VEL, 1.0f);
    user.SetLimitParam(PHYS_PARAM_FMAX, 10.0f);
    cPhysJoint::tPhysJointInfo info = {0, 0};
    user.GetInfo(&info);
    EXPECT_EQ(info.m, 1);
    EXPECT_EQ(info.nub, 0);
    tJointRows rows;
    rows.ZeroJ2();
    user.GetExtInfo(&rows.ext);
    ExpectNear3(rows.A1(0), kAxis.x, kAxis.y, kAxis.z, 1e-6f);
    ExpectNear3(rows.A2(0), -kAxis.x, -kAxis.y, -kAxis.z, 1e-6f);
    EXPECT_EQ(rows.c[0], 1.0f);
    EXPECT_EQ(rows.lo[0], -10.0f);
    EXPECT_EQ(rows.hi[0], 10.0f);
    // Filled with 9s to show that GetAxis writes all three entries: the active axis in world
    // coordinates and zero vectors for the two unused ones.
    tVect3 axes[3] = {tVect3(9, 9, 9), tVect3(9, 9, 9), tVect3(9, 9, 9)};
    user.GetAxis(axes);
    EXPECT_NEAR(VectLen(axes[0] - kAxis), 0.0f, 1e-6f);
    EXPECT_EQ(VectLen(axes[1]), 0.0f);
    EXPECT_EQ(VectLen(axes[2]), 0.0f);
}

TEST_F(cJointKindsTest, AngularMotorEulerAnglesFollowTheBodies)
{
    tPair pair;
    cPhysJointAngMot motor;
    motor.SetBodies(&pair.body1, &pair.body2);
    motor.SetMode(PHYS_ANGMOT_EULER);
    EXPECT_EQ(motor.GetNumAxes(), 3);
    // Euler mode fixes the count at three, so this call has no effect.
    motor.SetNumAxes(1);
    EXPECT_EQ(motor.GetNumAxes(), 3);
    const tVect3 a0(1, 0, 0), a2(0, 0, 1);
    motor.SetAxis(0, 1, a0.x, a0.y, a0.z);
    motor.SetAxis(2, 2, a2.x, a2.y, a2.z);
    cPhysJoint::tPhysJointInfo info = {0, 0};
    // GetInfo is called after each turn before the angles are read. With no stop or motor it
    // counts no rows, yet the angles must still come out right.
    motor.GetInfo(&info);
    EXPECT_EQ(info.m, 0);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(motor.GetAngle(i), 0.0f, 1e-6f) << i;

    // Body 2 turned about axis 2, then body 1 about axis 0.
    Turn(pair.body2, a2, 0.4f);
    motor.GetInfo(&info);
    EXPECT_NEAR(motor.GetAngle(0), 0.0f, 1e-5f);
    EXPECT_NEAR(motor.GetAngle(1), 0.0f, 1e-5f);
    EXPECT_NEAR(motor.GetAngle(2), -0.4f, 1e-5f);
    Turn(pair.body1, a0, 0.25f);
    motor.GetInfo(&info);
    EXPECT_NEAR(motor.GetAngle(0), 0.25f, 1e-5f);

    // A stop on axis 2's angle gives its row along axis 2.
    motor.SetLimitParam(0x200 | PHYS_PARAM_LO_STOP, -0.3f);
    motor.SetLimitParam(0x200 | PHYS_PARAM_HI_STOP, 0.3f);
    motor.GetInfo(&info);
    EXPECT_EQ(info.m, 1);
    tJointRows rows;
    rows.ZeroJ2();
    motor.GetExtInfo(&rows.ext);
    EXPECT_EQ(rows.lo[0], 0.0f);   // at the low stop
    float ax2[3];
    RotateToWorld(pair.body2.R, motor.axes[2], ax2);
    // The row's length is not assumed to be 1. Dividing by it leaves the cosine to axis 2, and a
    // value of 1 means the same direction and the same sense.
    const float n = std::sqrt(Dot3(rows.A1(0), rows.A1(0)));
    EXPECT_NEAR(Dot3(rows.A1(0), ax2) / n, 1.0f, 1e-5f);

    // Euler mode needs body 2.
    cPhysJointAngMot lone;
    lone.SetBodies(&pair.body1, nullptr);
    lone.SetMode(PHYS_ANGMOT_EULER);
    // A motor force would normally ask for a row, so m = 0 shows that the missing body 2 is what
    // rules it out.
    lone.SetLimitParam(PHYS_PARAM_FMAX, 5.0f);
    info = {9, 9};
    lone.GetInfo(&info);
    EXPECT_EQ(info.m, 0);
}

TEST_F(cJointKindsTest, RecordsHaveTheirSizesAndReadBack)
{
    const struct
    {
        int kind, size;
    } kinds[] = {{PHYS_JOINT_LINEAR, 96},   {PHYS_JOINT_BS, 80},      {PHYS_JOINT_HINGE, 120},
                 {PHYS_JOINT_UNIVERSAL, 104}, {PHYS_JOINT_ANGMOT, 280}, {PHYS_JOINT_CARWHEEL, 204}};
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.kind);
        cPhysWorld world;
        tPair pair;
        // Created with 1 here and with 0 for the copy below. Only this one is taken out with
        // RemoveJoint before it is deleted.
        cPhysJoint* joint = world.CreatePhysJoint(k.kind, 1);
        ASSERT_NE(joint, nullptr);
        joint->SetBodies(&pair.body1, &pair.body2);
        if (auto* hinge = dynamic_cast<cPhysJointHinge*>(joint))
        {
            hinge->SetAnchor(tVect3(0.1f, 0.2f, 0.3f));
            // The car wheel is also a cPhysJointHinge, so it must be picked out first: calling
            // SetAxis on it would throw.
            if (auto* wheel = dynamic_cast<cPhysJointCarWheel*>(joint))
            {
                wheel->SetAxis1(kAxis);
                wheel->SetAxis2(tVect3(1, 0, 0));
                wheel->SetLimitParam(PHYS_PARAM_AXIS2 | PHYS_PARAM_VEL, 3.0f);
                wheel->SetLimitParam(PHYS_PARAM_SUSPENSION_ERP, 0.4f);
            }
            else
                hinge->SetAxis(kAxis);
        }
        if (auto* slider = dynamic_cast<cPhysJointLinear*>(joint))
            slider->SetAxis(kAxis);
        if (auto* motor = dynamic_cast<cPhysJointAngMot*>(joint))
        {
            motor->SetMode(PHYS_ANGMOT_EULER);
            motor->SetAxis(0, 1, 1, 0, 0);
            motor->SetAxis(2, 2, 0, 0, 1);
            motor->SetLimitParam(0x202, 1.5f);
            cPhysJoint::tPhysJointInfo info;
            motor->GetInfo(&info);
        }
        joint->SetLimitParam(PHYS_PARAM_VEL, 0.5f);
        cByteStream out;
        EXPECT_EQ(joint->Save(&out), k.size);
        const std::vector<unsigned char> bytes = Bytes(out);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(k.size));

        // The copy is given no bodies, so Load has to work from the record alone.
        cPhysJoint* copy = world.CreatePhysJoint(k.kind, 0);
        tReadStream in(bytes);
        EXPECT_EQ(copy->Load(&in.stream), k.size);
        cByteStream again;
        // Saving the copy and comparing bytes covers each field in the record without naming it; a
        // field that Load misplaced or dropped would show up as a difference.
        copy->Save(&again);
        EXPECT_TRUE(Bytes(again) == bytes);
        // One byte short.
        tReadStream cut(std::vector<unsigned char>(bytes.begin(), bytes.end() - 1));
        // A record that ends early makes Load return 0, not the number of bytes it managed to
        // read.
        EXPECT_EQ(copy->Load(&cut.stream), 0);
        sdelete(copy);
        world.RemoveJoint(joint);
        sdelete(joint);
    }
}

} // namespace
