// Joint limits and motors: parameters, the stop test and the extra row.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/rigid_body.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

const float kWorldCfm = 1e-5f;

// Row arrays in the entry state the world gives them.
struct tLimitRows
{
    static const int kRows = 6, kSkip = 4;
    tLimitRows()
        : J1l(kRows * kSkip, 0.0f), J1a(J1l), J2l(J1l), J2a(J1l), c(kRows, 0.0f), cfm(kRows, kWorldCfm),
          lo(kRows, -kInf), hi(kRows, kInf), findex(kRows, -1)
    {
        info = {30.0f, 0.2f, J1l.data(), J1a.data(), J2l.data(), J2a.data(), kSkip, c.data(), cfm.data(),
                lo.data(), hi.data(), findex.data()};
    }
    std::vector<float> J1l, J1a, J2l, J2a, c, cfm, lo, hi;
    std::vector<int32_t> findex;
    cPhysJoint::tPhysJointInfoExt info;

    bool Untouched() const
    {
        tLimitRows fresh;
        return J1l == fresh.J1l && J1a == fresh.J1a && J2l == fresh.J2l && J2a == fresh.J2a && c == fresh.c &&
               cfm == fresh.cfm && lo == fresh.lo && hi == fresh.hi && findex == fresh.findex;
    }
};

// A joint between two bodies at rest, with its limit block.
struct tJointFixture
{
    tJointFixture(int withBody2 = 1) { joint.SetBodies(&body1, withBody2 ? &body2 : nullptr); }
    cPhysObject body1, body2;
    cTestJoint joint;
    cPhysJointLimit& Limit() { return *joint.Limit(); }
};

const float kLimitAxis[3] = {0.0f, 0.6f, 0.8f};

TEST(cPhysJointLimitTest, DefaultsAndRefusedValues)
{
    cPhysJointLimit limit;
    const float defaults[8] = {-kInf, kInf, 0.0f, 0.0f, 1.0f, 0.0f, 0.2f, 0.001f};
    for (int id = 0; id < 8; id++)
        EXPECT_EQ(limit.GetParam(id), defaults[id]) << id;
    for (int id : {-1, 8, 0x100})
        EXPECT_EQ(limit.GetParam(id), 0.0f);
    EXPECT_EQ(limit.GetLimitState(), PHYS_LIMIT_FREE);
    tLimitRows rows;
    EXPECT_EQ(limit.Add(&rows.info, 0, kLimitAxis, 1), 0);
    EXPECT_TRUE(rows.Untouched());

    limit.SetParam(PHYS_PARAM_HI_STOP, 0.5f);
    struct tCase
    {
        int id;
        float value;
        float after;   // the parameter's value afterwards
    };
    const tCase cases[] = {
        {PHYS_PARAM_LO_STOP, 1.0f, -kInf},    // above the high stop
        {PHYS_PARAM_LO_STOP, 0.5f, 0.5f},     // equal is fine
        {PHYS_PARAM_HI_STOP, 0.4f, 0.5f},     // below the low stop
        {PHYS_PARAM_FMAX, -1.0f, 0.0f},
        {PHYS_PARAM_FMAX, 0.0f, 0.0f},
        {PHYS_PARAM_FUDGE_FACTOR, 1.5f, 1.0f},
        {PHYS_PARAM_FUDGE_FACTOR, -0.1f, 1.0f},
        {PHYS_PARAM_FUDGE_FACTOR, 0.0f, 0.0f},
        {PHYS_PARAM_VEL, -3.0f, -3.0f},
        {PHYS_PARAM_BOUNCE, 2.0f, 2.0f},
        {PHYS_PARAM_STOP_ERP, 0.8f, 0.8f},
        {PHYS_PARAM_STOP_CFM, 0.0f, 0.0f},
    };
    for (const tCase& c : cases)
    {
        limit.SetParam(c.id, c.value);
        EXPECT_EQ(limit.GetParam(c.id), c.after) << c.id << " " << c.value;
    }
    cByteStream before, after;
    limit.Save(&before);
    limit.SetParam(8, 1.0f);
    limit.SetParam(-1, 1.0f);
    limit.Save(&after);
    EXPECT_EQ(Bytes(after), Bytes(before));
}

TEST(cPhysJointLimitTest, StopTestAtAndBetweenTheStops)
{
    struct tCase
    {
        float value;
        int result, state;
        float error;
    };
    const tCase cases[] = {
        {-0.2f, 1, PHYS_LIMIT_LOW, 0.0f},     // exactly at the low stop
        {0.3f, 1, PHYS_LIMIT_HIGH, 0.0f},     // exactly at the high stop
        {-0.5f, 1, PHYS_LIMIT_LOW, -0.3f},
        {0.5f, 1, PHYS_LIMIT_HIGH, 0.2f},
        {0.1f, 0, PHYS_LIMIT_FREE, 0.2f},     // between: the error stays
    };
    cPhysJointLimit limit;
    limit.SetParam(PHYS_PARAM_LO_STOP, -0.2f);
    limit.SetParam(PHYS_PARAM_HI_STOP, 0.3f);
    for (const tCase& c : cases)
    {
        EXPECT_EQ(limit.TestRotLimit(c.value), c.result) << c.value;
        EXPECT_EQ(limit.GetLimitState(), c.state);
        EXPECT_NEAR(limit.GetLimitError(), c.error, 1e-6f);
    }
}

TEST(cPhysJointLimitTest, FreeMotorRowAngularAndLinear)
{
    for (int rotational : {1, 0})
    {
        tJointFixture f;
        f.Limit().SetParam(PHYS_PARAM_FMAX, 5.0f);
        f.Limit().SetParam(PHYS_PARAM_VEL, 2.0f);
        tLimitRows rows;
        EXPECT_EQ(f.Limit().Add(&rows.info, 2, kLimitAxis, rotational), 1);
        const std::vector<float>& J1 = rotational ? rows.J1a : rows.J1l;
        const std::vector<float>& J2 = rotational ? rows.J2a : rows.J2l;
        const std::vector<float>& other = rotational ? rows.J1l : rows.J1a;
        ExpectNear3(&J1[8], kLimitAxis[0], kLimitAxis[1], kLimitAxis[2]);
        ExpectNear3(&J2[8], -kLimitAxis[0], -kLimitAxis[1], -kLimitAxis[2]);
        EXPECT_EQ(other, tLimitRows().J1l);
        EXPECT_EQ(rows.c[2], 2.0f);
        EXPECT_EQ(rows.lo[2], -5.0f);
        EXPECT_EQ(rows.hi[2], 5.0f);
        EXPECT_EQ(rows.cfm[2], kWorldCfm);
        ExpectNear3(f.body1.torque, 0, 0, 0);
    }
    // Without body 2 its blocks stay untouched.
    tJointFixture single(0);
    single.Limit().SetParam(PHYS_PARAM_FMAX, 5.0f);
    tLimitRows rows;
    single.Limit().Add(&rows.info, 0, kLimitAxis, 1);
    EXPECT_EQ(rows.J2a, tLimitRows().J2a);
}

// Stops at 0 and 0 with the axis beyond them: the stop row alone, with
// open bounds and the entry cfm; a powered motor adds nothing.
TEST(cPhysJointLimitTest, EqualStopsHoldTheAxis)
{
    tJointFixture f;
    f.Limit().SetParam(PHYS_PARAM_LO_STOP, 0.0f);
    f.Limit().SetParam(PHYS_PARAM_HI_STOP, 0.0f);
    f.Limit().SetParam(PHYS_PARAM_FMAX, 5.0f);
    f.Limit().SetParam(PHYS_PARAM_VEL, 1.0f);
    ASSERT_EQ(f.Limit().TestRotLimit(0.1f), 1);
    tLimitRows rows;
    EXPECT_EQ(f.Limit().Add(&rows.info, 1, kLimitAxis, 1), 1);
    EXPECT_NEAR(rows.c[1], -(0.2f * 30.0f * 0.1f), 1e-6f);
    EXPECT_EQ(rows.lo[1], -kInf);
    EXPECT_EQ(rows.hi[1], kInf);
    EXPECT_EQ(rows.cfm[1], kWorldCfm);
    ExpectNear3(f.body1.torque, 0, 0, 0);
    ExpectNear3(f.body2.torque, 0, 0, 0);
}

// A motor resting on a stop: the stop row, and the motor's force applied
// to the bodies directly, scaled by the factor when it drives away.
TEST(cPhysJointLimitTest, MotorOnAStopPushesTheBodies)
{
    struct tCase
    {
        float value;      // the angle tested
        float velocity;
        float push;       // body 1 receives push * fmax * axis
        float lo, hi;
    };
    const float factor = 0.5f;
    const tCase cases[] = {
        {-1.0f, 2.0f, factor, 0.0f, kInf},     // away from the low stop
        {-1.0f, -2.0f, -1.0f, 0.0f, kInf},     // into the low stop
        {1.0f, -2.0f, -factor, -kInf, 0.0f},   // away from the high stop
        {1.0f, 2.0f, 1.0f, -kInf, 0.0f},       // into the high stop
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.velocity);
        for (int rotational : {1, 0})
        {
            tJointFixture f;
            cPhysJointLimit& limit = f.Limit();
            limit.SetParam(PHYS_PARAM_LO_STOP, -0.5f);
            limit.SetParam(PHYS_PARAM_HI_STOP, 0.5f);
            limit.SetParam(PHYS_PARAM_FMAX, 4.0f);
            limit.SetParam(PHYS_PARAM_VEL, c.velocity);
            limit.SetParam(PHYS_PARAM_FUDGE_FACTOR, factor);
            limit.SetParam(PHYS_PARAM_STOP_CFM, 0.01f);
            ASSERT_EQ(limit.TestRotLimit(c.value), 1);
            tLimitRows rows;
            EXPECT_EQ(limit.Add(&rows.info, 0, kLimitAxis, rotational), 1);
            const float k = c.push * 4.0f;
            ExpectNear3(rotational ? f.body1.torque : f.body1.force, k * kLimitAxis[0], k * kLimitAxis[1], k * kLimitAxis[2]);
            ExpectNear3(rotational ? f.body2.torque : f.body2.force, -k * kLimitAxis[0], -k * kLimitAxis[1], -k * kLimitAxis[2]);
            ExpectNear3(rotational ? f.body1.force : f.body1.torque, 0, 0, 0);
            EXPECT_EQ(rows.lo[0], c.lo);
            EXPECT_EQ(rows.hi[0], c.hi);
            EXPECT_EQ(rows.cfm[0], 0.01f);
            EXPECT_NEAR(rows.c[0], -(0.2f * 30.0f * limit.GetLimitError()), 1e-5f);
        }
    }
}

// Bounce 0.5: an approach at u = -2 onto the low stop asks for c = 1 when
// that exceeds the stop-ERP term; the high stop mirrors it.
TEST(cPhysJointLimitTest, BounceReplacesASmallerCorrection)
{
    struct tCase
    {
        float value;    // angle tested against stops (-0.5, 0.5)
        float u;        // body 1's velocity along the axis
        float c;
    };
    const tCase cases[] = {
        {-0.51f, -2.0f, 1.0f},                    // ERP term 0.06 < 1
        {-0.51f, 2.0f, 0.2f * 30.0f * 0.01f},     // leaving the stop: no bounce
        {-1.5f, -2.0f, 0.2f * 30.0f * 1.0f},      // ERP term 6 > 1 wins
        {0.51f, 2.0f, -1.0f},
        {0.51f, -2.0f, -0.2f * 30.0f * 0.01f},
    };
    for (const tCase& c : cases)
        for (int rotational : {1, 0})
        {
            SCOPED_TRACE(testing::Message() << c.value << " " << c.u << " " << rotational);
            tJointFixture f;
            f.Limit().SetParam(PHYS_PARAM_LO_STOP, -0.5f);
            f.Limit().SetParam(PHYS_PARAM_HI_STOP, 0.5f);
            f.Limit().SetParam(PHYS_PARAM_BOUNCE, 0.5f);
            const tVect3 v(c.u * kLimitAxis[0] + 1.0f, c.u * kLimitAxis[1], c.u * kLimitAxis[2]);   // plus motion across the axis
            // Body 2 moves too: only the relative velocity counts.
            const tVect3 v2(0.0f, 0.3f * kLimitAxis[1], 0.3f * kLimitAxis[2]);
            if (rotational)
            {
                f.body1.SetAngularSpeed(v + v2);
                f.body2.SetAngularSpeed(v2);
            }
            else
            {
                f.body1.SetLinearSpeed(v + v2);
                f.body2.SetLinearSpeed(v2);
            }
            f.Limit().TestRotLimit(c.value);
            tLimitRows rows;
            f.Limit().Add(&rows.info, 0, kLimitAxis, rotational);
            EXPECT_NEAR(rows.c[0], c.c, 1e-5f);
        }
}

TEST(cPhysJointLimitTest, RecordRoundTrip)
{
    cPhysJointLimit limit;
    limit.SetParam(PHYS_PARAM_HI_STOP, 2.0f);
    limit.SetParam(PHYS_PARAM_LO_STOP, 1.0f);
    limit.SetParam(PHYS_PARAM_VEL, -1.5f);
    limit.TestRotLimit(0.5f);
    limit.DrawStyle(1);
    cByteStream out;
    ASSERT_EQ(limit.Save(&out), kPhysLimitRecordSize);
    const std::vector<unsigned char> bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(FloatAt(bytes, 0), -1.5f);
    EXPECT_EQ(FloatAt(bytes, 8), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 20), 0.2f);
    EXPECT_EQ(FloatAt(bytes, 24), 0.001f);
    EXPECT_EQ(FloatAt(bytes, 32), -0.5f);
    EXPECT_EQ(IntAt(bytes, 36), PHYS_LIMIT_LOW);
    EXPECT_EQ(IntAt(bytes, 40), 1);
    cPhysJointLimit loaded;
    tReadStream in(bytes);
    ASSERT_EQ(loaded.Load(&in.stream), kPhysLimitRecordSize);
    EXPECT_EQ(loaded.GetLimitState(), PHYS_LIMIT_LOW);
    cByteStream again;
    loaded.Save(&again);
    EXPECT_EQ(Bytes(again), bytes);
}

} // namespace
