// Rigid bodies: the force adders, the lazily cached pose, the quaternion
// and matrix conversions, both mass setters, the integration step, the
// 308-byte record and the bone body's name.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "log_fixture.h"
#include "physics/rigid_body.h"
#include "physics/rigid_rotation.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

const float kHalfTurnF = 3.14159265f;

class cRigidBodyTest : public cLogTest
{
};

// The end-to-end path of a body as the world uses it.
TEST_F(cRigidBodyTest, MassForcesStepPoseAndRecord)
{
    cPhysObject body;
    cPhysMass mass;
    mass.SetBox(1.0f, tVect3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(mass.mass, 6.0f);
    body.SetMass(mass);
    EXPECT_FLOAT_EQ(body.invMass, 1.0f / 6.0f);
    const float expectedInvI[12] = {1.0f / 6.5f, 0, 0, 0, 0, 1.0f / 5.0f, 0, 0, 0, 0, 1.0f / 2.5f, 0};
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(body.invI[k], expectedInvI[k], 1e-6f) << k;

    body.SetPosition(tVect3(1.0f, 2.0f, 3.0f));
    body.AddForceAtPos(tV4(0.0f, 3.0f, 1.0f), tV4(2.0f, 1.0f, 5.0f));   // arm (1, -1, 2)
    ExpectNear3(body.force, 0.0f, 3.0f, 1.0f);
    ExpectNear3(body.torque, -7.0f, -1.0f, 3.0f);

    body.SetLinearSpeed(tVect3(2.0f, 0.0f, 0.0f));
    body.SetAngularSpeed(tVect3(0.0f, 0.0f, kHalfTurnF));
    body.MoveAndRotate(0.5f);
    ExpectNear3(body.pos, 2.0f, 2.0f, 3.0f);
    // The unnormalised step gives (1, 0, 0, pi/4): a turn of 2 atan(pi/4).
    const float len = std::sqrt(1.0f + kHalfTurnF * kHalfTurnF / 16.0f);
    EXPECT_NEAR(body.q[0], 1.0f / len, 1e-6f);
    EXPECT_NEAR(body.q[3], kHalfTurnF / 4.0f / len, 1e-6f);
    const float angle = std::atan2(body.R[4], body.R[0]) * 180.0f / kHalfTurnF;
    EXPECT_NEAR(angle, 76.3f, 0.05f);
    EXPECT_EQ(body.IsFlagSet(PHYS_BODY_ROT_VALID | PHYS_BODY_POS_VALID), 0u);

    const m3x3& rows = body.GetOrientation();
    EXPECT_EQ(body.IsFlagSet(PHYS_BODY_ROT_VALID), PHYS_BODY_ROT_VALID);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(rows.m[i][j], body.R[j * 4 + i]);
    EXPECT_EQ(body.GetPosition(), tVect3(2.0f, 2.0f, 3.0f));

    cByteStream out;
    ASSERT_EQ(body.Save(&out), kPhysBodyRecordSize);
    const std::vector<unsigned char> saved = Bytes(out);
    ASSERT_EQ(saved.size(), 308u);
    EXPECT_EQ(IntAt(saved, 12), PHYS_BODY_PLAIN);
    EXPECT_FLOAT_EQ(FloatAt(saved, 84 + 12), body.q[3]);   // q at 84: w, x, y, z
    EXPECT_FLOAT_EQ(FloatAt(saved, 196), 6.0f);            // the mass record at 196

    tReadStream in(saved);
    cPhysObject copy;
    ASSERT_EQ(copy.Load(&in.stream), kPhysBodyRecordSize);
    cByteStream again;
    copy.Save(&again);
    EXPECT_EQ(Bytes(again), saved);

    cPhysObjectBone bone;
    bone.SetBoneName("BipPelvis");
    cByteStream boneOut;
    EXPECT_EQ(bone.Save(&boneOut), 1);
    EXPECT_EQ(boneOut.GetSize(), 308u + strlen("BipPelvis") + 1);
    EXPECT_EQ(IntAt(Bytes(boneOut), 12), PHYS_BODY_BONE);
}

TEST_F(cRigidBodyTest, NewBodyIsAtRestWithDefinedRecord)
{
    cPhysObject body;
    for (const float* v : {body.pos, body.lvel, body.avel, body.force, body.torque})
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(v[k], 0.0f);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(body.R, identity, sizeof(identity)), 0);
    EXPECT_EQ(body.q[0], 1.0f);
    EXPECT_EQ(body.invMass, 0.0f);
    for (float v : body.invI)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(body.mass.mass, 0.0f);
    EXPECT_EQ(body.GetType(), PHYS_BODY_PLAIN);
    EXPECT_EQ(body.tag, -1);
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.GetFirstJoint(), nullptr);
    const m3x3& rows = body.GetOrientation();
    EXPECT_EQ(body.flags, PHYS_BODY_ROT_VALID);
    EXPECT_EQ(rows.Row(0), tVect3(1, 0, 0));
    EXPECT_EQ(rows.Row(2), tVect3(0, 0, 1));

    // Every byte of a fresh record is defined: the fourth floats of R and
    // invI and the mass's are zero.
    cByteStream out;
    body.Save(&out);
    const std::vector<unsigned char> bytes = Bytes(out);
    for (size_t row = 0; row < 3; row++)
    {
        EXPECT_EQ(FloatAt(bytes, 100 + row * 16 + 12), 0.0f);
        EXPECT_EQ(FloatAt(bytes, 148 + row * 16 + 12), 0.0f);
        EXPECT_EQ(FloatAt(bytes, 212 + row * 16 + 12), 0.0f);
    }
}

// Each adder on a body at (1, 2, 3) turned 90 degrees about z (R maps x to y).
TEST_F(cRigidBodyTest, ForceAddersWorkInTheirFrames)
{
    struct tCase
    {
        const char* name;
        void (*add)(cPhysObject&);
        float force[3];
        float torque[3];
    };
    const tCase cases[] = {
        {"AddForce", [](cPhysObject& b) { b.AddForce(tV4(1, 0, 0)); }, {1, 0, 0}, {0, 0, 0}},
        {"AddForceRel", [](cPhysObject& b) { b.AddForceRel(tV4(1, 0, 0)); }, {0, 1, 0}, {0, 0, 0}},
        {"AddForceAtPos", [](cPhysObject& b) { b.AddForceAtPos(tV4(1, 0, 0), tV4(1, 3, 3)); }, {1, 0, 0}, {0, 0, -1}},
        {"AddForceAtPos at the centre", [](cPhysObject& b) { b.AddForceAtPos(tV4(1, 5, 0), tV4(1, 2, 3)); },
         {1, 5, 0}, {0, 0, 0}},
        {"AddForceRelAtPos", [](cPhysObject& b) { b.AddForceRelAtPos(tV4(1, 0, 0), tV4(2, 2, 3)); }, {0, 1, 0},
         {0, 0, 1}},
        {"AddForceAtPosRel", [](cPhysObject& b) { b.AddForceAtPosRel(tV4(1, 0, 0), tV4(1, 0, 0)); }, {1, 0, 0},
         {0, 0, -1}},
        {"AddForceAtPosRel at the origin", [](cPhysObject& b) { b.AddForceAtPosRel(tV4(1, 0, 0), tV4(0, 0, 0)); },
         {1, 0, 0}, {0, 0, 0}},
        {"AddForceRelAtPosRel", [](cPhysObject& b) { b.AddForceRelAtPosRel(tV4(0, 1, 0), tV4(1, 0, 0)); },
         {-1, 0, 0}, {0, 0, 1}},
        {"AddTorque", [](cPhysObject& b) { b.AddTorque(tV4(1, 2, 3)); }, {0, 0, 0}, {1, 2, 3}},
        {"AddTorqueRel", [](cPhysObject& b) { b.AddTorqueRel(tV4(1, 0, 0)); }, {0, 0, 0}, {0, 1, 0}},
    };
    const float turn[4] = {std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysObject body;
        body.SetRotation(turn);
        body.SetPosition(tVect3(1, 2, 3));
        // Accumulated on top of what is there.
        body.force[0] = 10.0f;
        body.torque[1] = 20.0f;
        c.add(body);
        ExpectNear3(body.force, c.force[0] + 10.0f, c.force[1], c.force[2]);
        ExpectNear3(body.torque, c.torque[0], c.torque[1] + 20.0f, c.torque[2]);
    }
}

// Random rotations survive matrix -> quaternion -> matrix; each branch of
// the conversion is reached (half turns have trace -1).
TEST_F(cRigidBodyTest, OrientationRoundTripsThroughEveryConversionCase)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> quats = {
        {0, 1, 0, 0},                   // 180 about x: largest diagonal R00
        {0, 0, 1, 0},                   // 180 about y: R11
        {0, 0, 0, 1},                   // 180 about z: R22
        {0.05f, 0.2f, 0.97f, 0.1f},     // near half turns dominated by y
        {0.05f, 0.1f, 0.2f, 0.97f},     // and by z
        {0.05f, 0.97f, 0.1f, 0.2f},     // and by x
    };
    for (int i = 0; i < 40; i++)
        quats.push_back({normal(rng), normal(rng), normal(rng), normal(rng)});
    for (std::vector<float>& q : quats)
    {
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& v : q)
            v /= n;
        const float given[4] = {q[0], q[1], q[2], q[3]};
        cPhysObject body;
        body.SetRotation(given);
        const m3x3 rows = body.GetOrientation();
        cPhysObject other;
        other.SetOrientation(rows);
        EXPECT_EQ(other.IsFlagSet(PHYS_BODY_ROT_VALID), 0u);
        // q and -q are the same rotation.
        const float sign = (other.q[0] * q[0] + other.q[1] * q[1] + other.q[2] * q[2] + other.q[3] * q[3]) < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(sign * other.q[k], q[k], 2e-5f) << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
        const m3x3& back = other.GetOrientation();
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(back.m[r][c], rows.m[r][c], 2e-5f);
    }
    // A half turn about x comes back exactly as (0, 1, 0, 0).
    float q[4];
    const float R[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0};
    RotationToQuat(R, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 1.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 0.0f);
}

TEST_F(cRigidBodyTest, MoveAndRotateRenormalisesOrResets)
{
    struct tCase
    {
        float q[4];
        float w[3];
        float q2[4];
    };
    const tCase cases[] = {
        {{2, 0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}},     // no turn: only renormalised
        {{0, 0, 3, 4}, {0, 0, 0}, {0, 0, 0.6f, 0.8f}},
        {{0, 0, 0, 0}, {1, 2, 3}, {1, 0, 0, 0}},     // collapsed: the identity
        {{0.001f, 0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}},  // |q|^2 = 1e-6, below the floor
    };
    for (const tCase& c : cases)
    {
        cPhysObject body;
        memcpy(body.q, c.q, sizeof(c.q));
        body.SetAngularSpeed(tVect3(c.w[0], c.w[1], c.w[2]));
        body.MoveAndRotate(0.1f);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(body.q[k], c.q2[k], 1e-6f) << k;
        EXPECT_NEAR(body.R[0], 1.0f - 2.0f * (c.q2[2] * c.q2[2] + c.q2[3] * c.q2[3]), 1e-6f);
    }
}

TEST_F(cRigidBodyTest, SetMassEdgeCases)
{
    cPhysObject body;
    cPhysMass heavy;
    heavy.SetBox(1.0f, tVect3(1, 2, 3));
    body.SetMass(heavy);

    // A mass of 0.0001 or less keeps the previous invMass.
    cPhysMass tiny = heavy;
    tiny.mass = 0.00005f;
    body.SetMass(tiny);
    EXPECT_FLOAT_EQ(body.invMass, 1.0f / 6.0f);
    EXPECT_EQ(body.mass.mass, 0.00005f);

    // A tensor that is not positive definite gives the identity.
    cPhysMass flat = heavy;
    flat.I[10] = -1.0f;
    body.SetMass(flat);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(body.invI, identity, sizeof(identity)), 0);

    // Rescaling: the tensor follows the mass, invI stays.
    body.SetMass(heavy);
    float invI[12];
    memcpy(invI, body.invI, sizeof(invI));
    EXPECT_EQ(body.SetMass(12.0f), 1);
    EXPECT_FLOAT_EQ(body.mass.mass, 12.0f);
    EXPECT_FLOAT_EQ(body.mass.I[0], 13.0f);
    EXPECT_FLOAT_EQ(body.invMass, 1.0f / 12.0f);
    EXPECT_EQ(memcmp(body.invI, invI, sizeof(invI)), 0);

    // Non-positive masses would divide by zero: refused with one line each.
    cPhysObject unset;   // stored mass 0
    const struct
    {
        cPhysObject* body;
        float m;
    } refused[] = {{&body, 0.0f}, {&body, -1.0f}, {&unset, 5.0f}};
    for (const auto& r : refused)
    {
        cByteStream before;
        r.body->Save(&before);
        EXPECT_EQ(r.body->SetMass(r.m), 0);
        cByteStream after;
        r.body->Save(&after);
        EXPECT_EQ(Bytes(after), Bytes(before));
    }
    EXPECT_EQ(CountOf(LogText(), "cannot rescale"), 3);
}

TEST_F(cRigidBodyTest, BoneNameIsBoundedAndOwned)
{
    const std::string longName(40, 'N');
    cPhysObjectBone bone;
    EXPECT_STREQ(bone.GetBoneName(), "");
    bone.SetBoneName(longName.c_str());
    EXPECT_EQ(std::string(bone.GetBoneName()), longName.substr(0, 31));
    bone.SetBoneName(nullptr);
    EXPECT_STREQ(bone.GetBoneName(), "");

    // A copy owns a buffer of its own (the sanitizer build sees a double free otherwise).
    auto* original = new cPhysObjectBone;
    original->SetBoneName("BipHead");
    cPhysObjectBone copy(*original);
    cPhysObjectBone assigned;
    assigned = *original;
    delete original;
    EXPECT_STREQ(copy.GetBoneName(), "BipHead");
    EXPECT_STREQ(assigned.GetBoneName(), "BipHead");
    EXPECT_EQ(copy.GetType(), PHYS_BODY_BONE);

    // A full 31-character name and its zero read back, and the next record
    // starts right after them.
    bone.SetBoneName(longName.c_str());
    cByteStream out;
    bone.Save(&out);
    out.WriteInt32(0x12345678);
    tReadStream in(Bytes(out));
    cPhysObjectBone loaded;
    EXPECT_EQ(loaded.Load(&in.stream), 1);
    EXPECT_EQ(std::string(loaded.GetBoneName()), longName.substr(0, 31));
    EXPECT_EQ(in.stream.ReadInt32(), 0x12345678);
}

} // namespace
