// Rows of the contact, ball-and-socket and universal joints, and the two
// joints' records.
#include <cmath>
#include <limits>

#include "log_fixture.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {


// Checks the constraint rows that contact, ball and universal joints produce. The row tests bind a
// joint to its bodies with SetBodies, ask GetInfo for the number of rows and let GetExtInfo write
// them into a tJointRows, whose untouched entries keep the value kMark. By default the right side
// c is a position error times 0.2 / 0.03, about 6.67 per second; a bounce or a set motion can take
// its place. The last test covers the byte layout of the saved joints instead.
class cContactRowsTest : public cLogTest
{
};

TEST_F(cContactRowsTest, RowCountsFollowTheFrictionCoefficients)
{
    struct tCase
    {
        int mode;
        float mu, mu2;
        int m, nub;
        float lo1, hi1, lo2, hi2;
    } cases[] = {
        {0, -1.0f, 0.0f, 1, 0, 0, 0, 0, 0},                       // mu -1 becomes 0: the normal only
        {0, kInf, 0.0f, 3, 2, -kInf, kInf, -kInf, kInf},          // no slipping, unbounded friction
        {0, 0.5f, 0.0f, 3, 0, -0.5f, 0.5f, -0.5f, 0.5f},
        {0x1, 0.5f, 0.0f, 2, 0, -0.5f, 0.5f, 0, 0},               // mu2 0: one friction row
        {0x1, 0.0f, 0.3f, 2, 0, 0.0f, 0.0f, 0, 0},                // row 1 still takes mu
        {0x1, kInf, -2.0f, 2, 1, -kInf, kInf, 0, 0},
        {0x1, 0.5f, kInf, 3, 1, -0.5f, 0.5f, -kInf, kInf},
    };
    cPhysObject body;
    for (const tCase& t : cases)
    {
        cPhysJointContact contact;
        contact.mode = t.mode;
        contact.mu = t.mu;
        contact.mu2 = t.mu2;
        contact.SetBodies(&body, nullptr);
        // Starts at -1 so that a field GetInfo leaves unwritten fails the checks below.
        cPhysJoint::tPhysJointInfo info = {-1, -1};
        // GetInfo comes before GetExtInfo because it also replaces a negative mu by 0 in the
        // contact itself, and the limits are taken from there. For mode 0x1 with mu 0.5 and mu2
        // infinite it counts the normal, a row held between -0.5 and 0.5 and an unbounded one: m
        // is 3 and nub 1.
        contact.GetInfo(&info);
        EXPECT_EQ(info.m, t.m) << t.mode << " " << t.mu << " " << t.mu2;
        EXPECT_EQ(info.nub, t.nub) << t.mode << " " << t.mu << " " << t.mu2;
        EXPECT_GE(contact.mu, 0.0f);
        tJointRows rows;
        contact.contact.normal[1] = 1.0f;
        contact.GetExtInfo(&rows.ext);
        // A contact pushes but does not pull, so the normal row's force runs from 0 up without
        // bound.
        EXPECT_EQ(rows.lo[0], 0.0f);
        EXPECT_EQ(rows.hi[0], kInf);
        if (t.m >= 2)
        {
            EXPECT_EQ(rows.lo[1], t.lo1);
            EXPECT_EQ(rows.hi[1], t.hi1);
        }
        if (t.m == 3)
        {
            EXPECT_EQ(rows.lo[2], t.lo2);
            EXPECT_EQ(rows.hi[2], t.hi2);
        }
        contact.RemoveReferences();
    }
    // Without body 1 there are no rows.
    cPhysJointContact lone;
    lone.mu = kInf;
    cPhysJoint::tPhysJointInfo info = {-1, -1};
    lone.GetInfo(&info);
    EXPECT_EQ(info.m, 0);
}

TEST_F(cContactRowsTest, NormalAndFrictionRows)
{
    cPhysObject b1, b2;
    b1.SetPosition(tVect3(0.0f, 1.0f, 0.0f));
    b2.SetPosition(tVect3(1.0f, -1.0f, 0.0f));
    cPhysJointContact contact;
    PutContact(&contact, tVect3(0.5f, 0.0f, 0.0f), tVect3(0.0f, 1.0f, 0.0f), 0.02f, &b1, &b2);
    contact.SetBodies(&b1, &b2);
    contact.mu = 2.0f;
    contact.mode = PHYS_CONTACT_FDIR1 | PHYS_CONTACT_APPROX2 | PHYS_CONTACT_SLIP1 | PHYS_CONTACT_MOTION2;
    contact.fdir1[0] = 1.0f;
    // With SLIP1 this goes into cfm of row 1; row 2 has no slip flag set and keeps 0.001.
    contact.slip1 = 0.25f;
    contact.motion2 = 3.0f;
    cPhysJoint::tPhysJointInfo info;
    contact.GetInfo(&info);
    ASSERT_EQ(info.m, 3);
    tJointRows rows;
    contact.GetExtInfo(&rows.ext);
    // c1 = (0.5, -1, 0), c2 = (-0.5, 1, 0).
    ExpectNear3(rows.L1(0), 0, 1, 0);
    ExpectNear3(rows.A1(0), 0, 0, 0.5f);            // c1 x n
    ExpectNear3(rows.L2(0), 0, -1, 0);
    ExpectNear3(rows.A2(0), 0, 0, 0.5f);            // -(c2 x n)
    EXPECT_NEAR(rows.c[0], 0.2f / 0.03f * 0.02f, 1e-6f);
    ExpectNear3(rows.L1(1), 1, 0, 0);               // the given direction
    ExpectNear3(rows.L1(2), 0, 0, -1);              // n x t1
    EXPECT_EQ(rows.cfm[1], 0.25f);
    EXPECT_EQ(rows.cfm[2], 0.001f);
    EXPECT_EQ(rows.c[2], 3.0f);
    EXPECT_EQ(rows.findex[1], -1);
    // Only APPROX2 is set, so the second friction row points at the normal row 0 and the first at
    // none.
    EXPECT_EQ(rows.findex[2], 0);

    // Soft parameters and the reverse flag.
    contact.mode = PHYS_CONTACT_SOFT_ERP | PHYS_CONTACT_SOFT_CFM;
    contact.softErp = 0.4f;
    contact.softCfm = 0.003f;
    contact.SetFlag(PHYS_JOINT_REVERSE);
    tJointRows soft;
    contact.GetExtInfo(&soft.ext);
    ExpectNear3(soft.L1(0), 0, -1, 0);
    EXPECT_NEAR(soft.c[0], 0.4f / 0.03f * 0.02f, 1e-6f);
    EXPECT_EQ(soft.cfm[0], 0.003f);
    EXPECT_EQ(contact.contact.normal[1], 1.0f);     // the stored normal stays

    // A world contact writes no body-2 blocks.
    contact.RemoveReferences();
    contact.SetBodies(&b1, nullptr);
    contact.RemoveFlag(PHYS_JOINT_REVERSE);
    tJointRows world;
    contact.GetExtInfo(&world.ext);
    // GetExtInfo must look for body 2 before writing its blocks: here they still hold the marks.
    for (float v : world.J2)
        EXPECT_EQ(v, kMark);
    contact.RemoveReferences();
}

TEST_F(cContactRowsTest, BounceAboveTheBounceVelocity)
{
    struct
    {
        float approach;
        float c0;
    } cases[] = {{-2.0f, 1.6f}, {-0.5f, 0.2f / 0.03f * 0.001f}, {-0.6f, 0.2f / 0.03f * 0.001f}};
    for (const auto& t : cases)
    {
        cPhysObject body;
        body.SetLinearSpeed(tVect3(0.0f, t.approach, 0.0f));
        cPhysJointContact contact;
        PutContact(&contact, tVect3(0, 0, 0), tVect3(0, 1, 0), 0.001f, &body, nullptr);
        contact.SetBodies(&body, nullptr);
        contact.mode = PHYS_CONTACT_BOUNCE;
        contact.bounce = 0.8f;
        contact.bounceVel = 0.7f;
        cPhysJoint::tPhysJointInfo info;
        contact.GetInfo(&info);
        tJointRows rows;
        contact.GetExtInfo(&rows.ext);
        // At -2 the approach beats the bounce velocity 0.7, so c is 0.8 * 2 = 1.6; at -0.6 it does
        // not, and only the depth counts: 6.67 * 0.001 = 0.0067.
        EXPECT_NEAR(rows.c[0], t.c0, 1e-6f) << t.approach;
        contact.bounceVel = 0.0f;   // bouncing off
        // A bounce velocity of 0 means no bounce at all, not a bounce at any speed: the -2 case
        // falls back to 0.0067 too.
        contact.GetExtInfo(&rows.ext);
        EXPECT_NEAR(rows.c[0], 0.2f / 0.03f * 0.001f, 1e-6f);
        contact.RemoveReferences();
    }
}

TEST_F(cContactRowsTest, BallRowsPullTheAnchorsTogether)
{
    cPhysObject b1, b2;
    const float turn[4] = {0.70710677f, 0.0f, 0.0f, 0.70710677f};   // about z
    b1.SetRotation(turn);
    b1.SetPosition(tVect3(1.0f, 0.0f, 0.0f));
    b2.SetPosition(tVect3(3.0f, 0.0f, 0.0f));
    cPhysJointBS ball;
    ball.SetBodies(&b1, &b2);
    ball.SetAnchor(tVect3(2.0f, 0.0f, 0.0f));
    ExpectNear3(ball.anchor1, 0.0f, -1.0f, 0.0f);   // (1, 0, 0) seen from the turned body
    ExpectNear3(ball.anchor2, -1.0f, 0.0f, 0.0f);
    tVect3 a1, a2;
    ball.GetAnchors(a1, a2);
    EXPECT_NEAR(VectLen(a1 - tVect3(2, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(VectLen(a2 - tVect3(2, 0, 0)), 0.0f, 1e-6f);

    // Drifted apart by d: c = erp fps d, from body 1's anchor to body 2's.
    b2.SetPosition(tVect3(3.0f, 0.1f, -0.2f));
    tJointRows rows;
    // Body 2's blocks are cleared so that an entry the joint does not write reads as 0 instead of
    // kMark.
    rows.ZeroJ2();
    cPhysJoint::tPhysJointInfo info;
    ball.GetInfo(&info);
    EXPECT_EQ(info.m, 3);
    EXPECT_EQ(info.nub, 3);
    ball.GetExtInfo(&rows.ext);
    const float k = 0.2f / 0.03f;
    // Body 2 moved by (0, 0.1, -0.2), so c is (0, 0.667, -1.333): body 1's anchor is drawn after
    // body 2's.
    EXPECT_NEAR(rows.c[0], 0.0f, 1e-5f);
    EXPECT_NEAR(rows.c[1], k * 0.1f, 1e-5f);
    EXPECT_NEAR(rows.c[2], k * -0.2f, 1e-5f);
    // J1a w = w x a1 with a1 = (1, 0, 0); J2a w = -(w x a2) with a2 = (-1, 0, 0).
    ExpectNear3(rows.L1(1), 0, 1, 0);
    ExpectNear3(rows.A1(1), 0, 0, 1);
    // w x (1, 0, 0) is (0, wz, -wy), so row 2 holds -1 in the y column. The arm is the one turned
    // into the world, not the stored (0, -1, 0).
    ExpectNear3(rows.A1(2), 0, -1, 0);
    ExpectNear3(rows.L2(0), -1, 0, 0);
    ExpectNear3(rows.A2(1), 0, 0, 1);

    // To the world: anchor 2 is the world point.
    cPhysJointBS fixed;
    fixed.SetBodies(&b1, nullptr);
    fixed.SetAnchor(tVect3(1.0f, 2.0f, 0.0f));
    // Raised by 0.5 after the anchor was set, so the body's own anchor point is at y 2.5 while the
    // world point stays at 2.
    b1.SetPosition(tVect3(1.0f, 0.5f, 0.0f));
    tJointRows world;
    fixed.GetExtInfo(&world.ext);
    // P - (pos1 + R1 anchor1) = (1, 2, 0) - (1, 2.5, 0).
    EXPECT_NEAR(world.c[1], k * -0.5f, 1e-5f);
    for (float v : world.J2)
        EXPECT_EQ(v, kMark);

    ball.Scale(2.0f);
    ExpectNear3(ball.anchor1, 0.0f, -2.0f, 0.0f);
    ExpectNear3(ball.anchor2, -2.0f, 0.0f, 0.0f);
    ball.RemoveReferences();
    fixed.RemoveReferences();
}

TEST_F(cContactRowsTest, UniversalRowKeepsTheAxesPerpendicular)
{
    cPhysObject b1, b2;
    cPhysJointUniversal joint;
    ExpectNear3(joint.axis1, 1, 0, 0);
    ExpectNear3(joint.axis2, 0, 1, 0);
    joint.SetBodies(&b1, &b2);
    joint.SetAnchor(tVect3(0, 0, 0));
    const float k = 0.2f / 0.03f;
    struct
    {
        tVect3 axis2;
        float p[3];
        float c3;
    } cases[] = {
        {tVect3(0, 0, 2), {0, -1, 0}, 0.0f},        // perpendicular: nothing to correct
        {tVect3(3, 0, 0), {1, 0, 0}, -k},           // parallel: p falls back to x
        {tVect3(1, 1, 0), {0, 0, 1}, -k * 0.70710677f},
    };
    for (const auto& t : cases)
    {
        joint.SetAxis1(tVect3(1, 0, 0));
        // The axis is brought to unit length: (1, 1, 0) has the cosine 0.7071 with x, so c is
        // -6.67 * 0.7071 = -4.71, not the -6.67 the raw vector would give.
        joint.SetAxis2(t.axis2);
        cPhysJoint::tPhysJointInfo info;
        joint.GetInfo(&info);
        EXPECT_EQ(info.m, 4);
        tJointRows rows;
        rows.ZeroJ2();
        joint.GetExtInfo(&rows.ext);
        // The fourth row, after the three anchor rows, acts on the turning of the bodies against
        // each other about p, the unit cross product of the axes: x cross z is (0, -1, 0). For
        // parallel axes the product is zero and has no direction, hence the fallback.
        ExpectNear3(rows.A1(3), t.p[0], t.p[1], t.p[2]);
        ExpectNear3(rows.A2(3), -t.p[0], -t.p[1], -t.p[2]);
        EXPECT_NEAR(rows.c[3], t.c3, 1e-5f);
    }
    // Without body 2 SetAxis2 keeps the axis, read as a world axis.
    cPhysJointUniversal lone;
    lone.SetBodies(&b1, nullptr);
    lone.SetAxis2(tVect3(0, 0, 1));
    ExpectNear3(lone.axis2, 0, 1, 0);
    joint.RemoveReferences();
    lone.RemoveReferences();
}

TEST_F(cContactRowsTest, RecordsOfTheTwoJoints)
{
    cPhysJointUniversal joint;
    for (int i = 0; i < 3; i++)
    {
        joint.anchor1[i] = 1.0f + i;
        joint.anchor2[i] = 4.0f + i;
        joint.axis1[i] = 7.0f + i;
        joint.axis2[i] = 10.0f + i;
    }
    cByteStream stream;
    // The 56-byte base record is followed by four vectors of three floats, 56 + 48 = 104. The
    // values 1 to 12 all differ, so swapped vectors would show.
    EXPECT_EQ(joint.Save(&stream), 104);
    const auto bytes = Bytes(stream);
    ASSERT_EQ(bytes.size(), 104u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(FloatAt(bytes, 56 + 4 * i), 1.0f + i) << i;

    cPhysJointUniversal back;
    tReadStream in(bytes);
    EXPECT_EQ(back.Load(&in.stream), 104);
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(back.anchor2[i], joint.anchor2[i]);
        EXPECT_EQ(back.axis2[i], joint.axis2[i]);
    }

    cPhysJointBS ball;
    cByteStream ballStream;
    EXPECT_EQ(ball.Save(&ballStream), 80);
    EXPECT_EQ(ballStream.GetSize(), 80);
    cPhysJointContact contact;
    cByteStream contactStream;
    EXPECT_EQ(contact.Save(&contactStream), 56);   // the base record only

    // Short records read what is there and fail.
    tReadStream shortBall(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 70));
    // The 70 bytes end 14 into the 24 of the two anchors, and the 100 below lack just the last
    // float.
    EXPECT_EQ(ball.Load(&shortBall.stream), 0);
    tReadStream shortUniversal(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 100));
    EXPECT_EQ(back.Load(&shortUniversal.stream), 0);
}

} // namespace
