// Integration caps and truncation, rotation, mass and inertia, saved states.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "phys_obj_test_support.h"

using namespace phys_obj_test;

namespace {

// Checks how a body's speed, pose, mass and inertia change together. Integrate turns the summed
// forces into speed, caps it, moves the body and clears what acts for one step only. Rotate turns
// the orientation and rebuilds the world inverse inertia from the body inertia, so code that
// changes the inertia must keep the two in step. SetState and Return2PrevState work on a pair of
// saved poses.
class PhysObjMotion : public cPhysWorldTest
{
};

// Compares element by element and names the failing row and column. A tolerance of 0 demands equal
// values.
void ExpectMatrixNear(const m3x3& a, const m3x3& b, float tolerance)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

} // namespace

TEST_F(PhysObjMotion, TruncationKeepsDecimalsTowardZero)
{
    struct tCase
    {
        float value;
        int digits;
        float expected;
    };
    const tCase cases[] = {
        {1.234567f, 5, 1.23456f}, {-0.000009f, 5, 0.0f}, {-2.71828f, 3, -2.718f}, {2.71828f, 0, 2.0f},
        {2.71828f, -3, 2.0f},     // clamped to 0 digits
        {0.5f, 12, 0.5f},         // clamped to 9 digits
        {3e9f, 5, 3e9f},          // beyond an int: no overflow
    };
    for (const tCase& c : cases)
    {
        float v = c.value;
        cPhysObj::Truncate4(v, c.digits);
        EXPECT_FLOAT_EQ(v, c.expected) << c.value << " " << c.digits;
        EXPECT_FALSE(std::isnan(v));
    }
    tVect3 t(0.05f, -0.1f, 0.2f);
    // Components whose size does not exceed the limit become zero, the limit itself included: 0.05
    // and -0.1 go, 0.2 stays.
    cPhysObj::Truncate1(t, 0.1f);
    EXPECT_TRUE(t.x == 0.0f && t.y == 0.0f && t.z == 0.2f);
}

TEST_F(PhysObjMotion, IntegrationCapsSpeedsAndDropsStepForces)
{
    world.gravity = 0.0f;
    struct tCase
    {
        tVect3 linear, angular;
        float linearAfter, angularAfter;
    };
    // The caps of 24 and 8 apply to the vector's length, not to its components: (6, 8, 0) has no
    // component above 8, but its length of 10 comes down to 8. (3, 4, 0) has length 5 and passes
    // unchanged.
    const tCase cases[] = {
        {tVect3(30, 0, 0), tVect3(0, 0, 0), 24.0f, 0.0f},
        {tVect3(0, 0, 0), tVect3(6, 8, 0), 0.0f, 8.0f},
        {tVect3(3, 4, 0), tVect3(0, 0, 7), 5.0f, 7.0f},
    };
    for (const tCase& c : cases)
    {
        cPhysObj obj(1.0f);
        SetBoxInertia(obj, 1, 1, 1);
        obj.linearSpeed = c.linear;
        obj.angularSpeed = c.angular;
        obj.Integrate(0.01f);
        EXPECT_NEAR(VectLen(obj.linearSpeed), c.linearAfter, 1e-4f);
        EXPECT_NEAR(VectLen(obj.angularSpeed), c.angularAfter, 1e-4f);
        // The position moves by the speed after the cap: 24 * 0.01 = 0.24, not 0.30.
        EXPECT_NEAR(VectLen(obj.position), c.linearAfter * 0.01f, 1e-6f);
        EXPECT_EQ(obj.lastPosition.x, obj.position.x);
    }
    // The pending speed joins once; instantaneous forces act once.
    cPhysObj obj(2.0f);
    obj.pendingSpeed = tVect3(0, 1, 0);
    // A force of 4 on a mass of 2 for 0.5 s adds 4 / 2 * 0.5 = 1 to the speed. The second step
    // below must leave it at 1, which shows that the force was cleared.
    obj.AddInstForce(tVect3(0, 0, 4));
    obj.ComputeForcesAndTorques();
    obj.Integrate(0.5f);
    EXPECT_FLOAT_EQ(obj.linearSpeed.y, 1.0f);
    EXPECT_FLOAT_EQ(obj.linearSpeed.z, 1.0f);
    EXPECT_EQ(obj.nInstForces, 0);
    EXPECT_EQ(VectLen(obj.pendingSpeed), 0.0f);
    obj.ComputeForcesAndTorques();
    obj.Integrate(0.5f);
    EXPECT_FLOAT_EQ(obj.linearSpeed.z, 1.0f);
    EXPECT_EQ(obj.dt, 0.5f);
}

TEST_F(PhysObjMotion, BasisRotationMatchesTheAxisRotation)
{
    std::mt19937 rng(78);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 200; i++)
    {
        tVect3 axis(u(rng), u(rng), u(rng));
        if (i == 0)
            axis = tVect3(0, 1, 0);   // along y: no first turn
        if (i == 1)
            axis = tVect3(0, -2, 0);
        // A very short axis gives no dependable direction once it is normalised.
        if (VectLen(axis) < 0.05f)
            continue;
        const float angle = 3.2f * u(rng);
        cBasis b;
        b.rotate(angle, Unit(axis));
        m4x4 ref;
        // The reference takes degrees and an axis of any length, whereas rotate takes radians and
        // a unit axis.
        RotationAroundAxis(axis, angle * 57.295776f, ref);
        m3x3 r3;
        for (int r = 0; r < 3; r++)
            r3.SetRow(r, ref.Row(r));
        ExpectMatrixNear(b.orientation, r3, 2e-5f);
        EXPECT_NEAR(MatDet3x3(b.orientation), 1.0f, 1e-5f);
        // The vector form turns by its length.
        cBasis v;
        // For a negative angle the vector points the opposite way and its length is positive,
        // which is the same turn.
        v.rotate(angle * Unit(axis));
        ExpectMatrixNear(v.orientation, b.orientation, 2e-5f);
    }
    cBasis zero;
    zero.orientation = o3x3;
    // A null vector has no axis to normalise. Starting from an all-zero matrix shows that rotate
    // itself must produce the identity.
    zero.rotate(nullVect);
    ExpectMatrixNear(zero.orientation, i3x3, 0.0f);
}

TEST_F(PhysObjMotion, InverseInertiaFollowsTheBodyAxes)
{
    cPhysObj obj(1.0f);
    obj.inertia = o3x3;
    obj.inertia.m[0][0] = 1.0f;
    obj.inertia.m[1][1] = 2.0f;
    obj.inertia.m[2][2] = 4.0f;
    // A quarter turn about z: the body's y axis lies along world -x.
    obj.Rotate(tVect3(0, 0, 1.5707964f));
    tVect3 acc;
    VectMul3x33(tVect3(1, 0, 0), obj.invInertiaWorld, acc);
    EXPECT_NEAR(acc.x, 0.5f, 1e-4f);
    VectMul3x33(tVect3(0, 1, 0), obj.invInertiaWorld, acc);
    EXPECT_NEAR(acc.y, 1.0f, 1e-4f);
    VectMul3x33(tVect3(0, 0, 1), obj.invInertiaWorld, acc);
    EXPECT_NEAR(acc.z, 0.25f, 1e-4f);

    // A zero on the diagonal leaves the inverse as it was.
    const m3x3 before = obj.invInertiaWorld;
    obj.inertia.m[1][1] = 0.0f;
    obj.SetInvInertia();
    ExpectMatrixNear(obj.invInertiaWorld, before, 0.0f);
}

TEST_F(PhysObjMotion, MassChangesScaleInertiaAndWeight)
{
    struct tCase
    {
        float oldMass, newMass;
    };
    const tCase cases[] = {{1.0f, 2.0f}, {20000.0f, 40000.0f}, {4.0f, 1.0f}};
    for (const tCase& c : cases)
    {
        cPhysObj obj(c.oldMass);
        SetBoxInertia(obj, 1, 1, 1);
        const float i0 = obj.inertia.m[0][0], w0 = obj.invInertiaWorld.m[0][0];
        // Inertia grows with the mass ratio k and its inverse shrinks by it, so the inverse times
        // k over the old inverse must be 1.
        const float k = c.newMass / c.oldMass;
        obj.SetMass(c.newMass);
        EXPECT_NEAR(obj.inertia.m[0][0] / i0, k, 1e-3f * k) << c.oldMass;
        EXPECT_NEAR(obj.invInertiaWorld.m[0][0] * k / w0, 1.0f, 1e-3f) << c.oldMass;
        EXPECT_NEAR(obj.permForces[obj.weightForceId].force.y, -9.81f * c.newMass, 1e-3f * c.newMass);
        EXPECT_FLOAT_EQ(obj.invMass, 1.0f / c.newMass);
        // Turning keeps the rescaled inverse.
        obj.Rotate(tVect3(0, 0.1f, 0));
        EXPECT_NEAR(obj.invInertiaWorld.m[1][1] * k / w0, 1.0f, 1e-3f) << c.oldMass;
    }
    // Lock makes it immovable and still; Unlock gives back the mass only.
    cPhysObj obj(2.0f);
    SetBoxInertia(obj, 1, 1, 1);
    obj.linearSpeed = tVect3(1, 0, 0);
    obj.Lock();
    EXPECT_EQ(obj.invMass, 0.0f);
    EXPECT_EQ(obj.levelFromGround, 0);
    EXPECT_EQ(VectLen(obj.linearSpeed), 0.0f);
    EXPECT_EQ(VectLen(obj.permForces[obj.weightForceId].force), 0.0f);
    // Inertia and weight stay zero after this, so a caller that wants the body to turn or fall
    // again must set them itself.
    obj.Unlock();
    EXPECT_FLOAT_EQ(obj.invMass, 0.5f);
    EXPECT_EQ(obj.inertia.m[0][0], 0.0f);
    EXPECT_EQ(VectLen(obj.permForces[obj.weightForceId].force), 0.0f);
    obj.Rotate(tVect3(0, 0.5f, 0));   // no inverse of a zero inertia
    EXPECT_EQ(obj.invInertiaWorld.m[0][0], 0.0f);
}

TEST_F(PhysObjMotion, SavedStatesSwapAndRestoreThePose)
{
    cPhysObj obj(1.0f, tVect3(1, 0, 0));
    cPhysState* const a = obj.savedState;
    obj.SetState();
    obj.position = tVect3(2, 0, 0);
    obj.Rotate(tVect3(0, 1, 0));
    obj.linearSpeed = tVect3(0, 0, 9);
    // The first SetState saved x = 1 and this one saves x = 2 into the other state.
    // Return2PrevState then goes back to the older of the two, x = 1, and leaves the speed alone.
    obj.SetState();
    EXPECT_EQ(obj.savedState, a);   // the two states only exchange roles
    EXPECT_EQ(obj.savedState->position.x, 2.0f);
    obj.position = tVect3(3, 0, 0);
    obj.Return2PrevState();
    EXPECT_EQ(obj.position.x, 1.0f);
    ExpectMatrixNear(obj.orientation, i3x3, 0.0f);
    EXPECT_EQ(obj.linearSpeed.z, 9.0f);
}

TEST_F(PhysObjMotion, AirFrictionAboveTwoAndAHalf)
{
    cPhysObj obj;
    obj.linearSpeed = tVect3(2.5f, 0, 0);
    obj.angularSpeed = tVect3(0, 3, 0);
    // The threshold is exclusive: exactly 2.5 is left as it is, while the angular speed of 3 loses
    // 3 percent and becomes 2.91.
    obj.ApplyLinearAirFriction();
    obj.ApplyAngularAirFriction();
    EXPECT_EQ(obj.linearSpeed.x, 2.5f);
    EXPECT_FLOAT_EQ(obj.angularSpeed.y, 2.91f);
    tVect3 v(5, -7, 1);
    // Unlike the speed caps, this clamps each component on its own to the range -2 to 2 and keeps
    // its sign.
    obj.Filter2(v, 2.0f);
    EXPECT_TRUE(v.x == 2.0f && v.y == -2.0f && v.z == 1.0f);
}
