// The joint interface: attachment nodes, axes and anchors in body frames,
// the limit accessors, the base rule without body 1 and the 56-byte record.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "log_fixture.h"
#include "physics/rigid_body.h"
#include "physics_test_joint.h"
#include "physics_test_support.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

class cRigidJointTest : public cLogTest
{
};

// The bodies a list names, from its head.
std::vector<std::pair<cPhysJoint*, cPhysObject*>> List(const cPhysObject& body)
{
    std::vector<std::pair<cPhysJoint*, cPhysObject*>> out;
    for (cPhysJointNode* node = body.GetFirstJoint(); node; node = node->next)
        out.push_back({node->joint, node->body});
    return out;
}

TEST_F(cRigidJointTest, NodesLinkBothBodiesAndDetachOnlyTheirOwn)
{
    cPhysObject a, b, c;
    cTestJoint first;
    auto* second = new cTestJoint;
    first.SetBodies(&a, &b);
    second->SetBodies(&a, &c);
    using tList = std::vector<std::pair<cPhysJoint*, cPhysObject*>>;
    EXPECT_EQ(List(a), (tList{{second, &c}, {&first, &b}}));   // the last attached first
    EXPECT_EQ(List(b), (tList{{&first, &a}}));
    EXPECT_EQ(&first.GetNode(0), b.GetFirstJoint());
    EXPECT_EQ(first.GetBody1(), &a);
    EXPECT_EQ(first.GetBody2(), &b);

    first.RemoveReferences();
    EXPECT_EQ(List(a), (tList{{second, &c}}));
    EXPECT_TRUE(List(b).empty());
    EXPECT_EQ(first.GetNode(0).body, nullptr);
    EXPECT_EQ(first.GetNode(1).next, nullptr);

    delete second;   // the destructor detaches
    EXPECT_TRUE(List(a).empty());
    EXPECT_TRUE(List(c).empty());

    // Body 1 absent: the joint hangs in body 2's list with no other body,
    // and has no rows.
    cTestJoint lone;
    lone.SetBodies(nullptr, &b);
    EXPECT_EQ(List(b), (tList{{&lone, nullptr}}));
    EXPECT_EQ(lone.GetNode(1).next, nullptr);
    cPhysJoint::tPhysJointInfo info = {7, 7};
    lone.GetInfo(&info);
    EXPECT_EQ(info.m, 0);
    EXPECT_EQ(info.nub, 0);
    lone.RemoveReferences();
    EXPECT_TRUE(List(b).empty());

    cTestJoint both;
    both.SetBodies(&a, nullptr);
    both.GetInfo(&info);
    EXPECT_EQ(info.m, 1);

    EXPECT_THROW(both.GetNode(2), cBackTraceException);   // the assertion's default answer is No
}

TEST_F(cRigidJointTest, NormalizeAxisPicksTheDominantComponent)
{
    struct tCase
    {
        float in[3];
        float out[3];
    };
    const float r2 = 0.70710677f, r3 = 0.57735026f;
    const tCase cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 2, 2}, {0, r2, r2}},      // y over z on a tie
        {{-3, 0, 0}, {-1, 0, 0}},
        {{2, 2, 2}, {r3, r3, r3}},     // x over both
        {{3, -4, 0}, {0.6f, -0.8f, 0}},
        {{0, 0, -0.5f}, {0, 0, -1}},
        {{1e-20f, 0, 0}, {1, 0, 0}},   // tiny but not zero: still unit
    };
    for (const tCase& c : cases)
    {
        float v[3];
        NormalizeAxis(c.in[0], c.in[1], c.in[2], v);
        ExpectNear3(v, c.out[0], c.out[1], c.out[2], 1e-6f);
    }
}

// Body 1 turned 90 degrees about z (its x axis along world y), body 2
// turned 90 degrees about x (its y axis along world z).
TEST_F(cRigidJointTest, AxesAndAnchorsGoIntoBodyFrames)
{
    cPhysObject body1, body2;
    const float aboutZ[4] = {0.70710677f, 0, 0, 0.70710677f};   // R1: x -> y
    const float aboutX[4] = {0.70710677f, 0.70710677f, 0, 0};   // R2: y -> z
    body1.SetRotation(aboutZ);
    body2.SetRotation(aboutX);
    body1.SetPosition(tVect3(1, 0, 0));
    body2.SetPosition(tVect3(0, 0, 5));

    float axis1[4] = {9, 9, 9, 9}, axis2[4] = {9, 9, 9, 9};
    cTestJoint joint;
    joint.SetBodies(&body1, &body2);
    joint.SetAxes(0, 2, 0, axis1, axis2);
    ExpectNear3(axis1, 1, 0, 0);    // world y is body 1's x
    ExpectNear3(axis2, 0, 0, -1);   // and body 2's -z
    EXPECT_EQ(axis1[3], 0.0f);
    EXPECT_EQ(axis2[3], 0.0f);

    float anchor1[4], anchor2[4];
    joint.SetAnchors(1, 3, 5, anchor1, anchor2);
    ExpectNear3(anchor1, 3, 0, 5);   // (0, 3, 5) from body 1
    ExpectNear3(anchor2, 1, 0, -3);  // (1, 3, 0) from body 2

    // Without body 2: axis2 and anchor2 keep the raw world values.
    cTestJoint single;
    single.SetBodies(&body1, nullptr);
    axis2[3] = 9;
    single.SetAxes(0, 2, 0, axis1, axis2);
    ExpectNear3(axis1, 1, 0, 0);
    ExpectNear3(axis2, 0, 2, 0);
    EXPECT_EQ(axis2[3], 0.0f);
    single.SetAxes(0, 0, 3, axis1, nullptr);
    ExpectNear3(axis1, 0, 0, 1);
    single.SetAnchors(1, 3, 5, anchor1, anchor2);
    ExpectNear3(anchor2, 1, 3, 5);

    // Without body 1 only the fourth floats change.
    cTestJoint none;
    float keep[4] = {9, 9, 9, 9}, keep2[4] = {8, 8, 8, 8};
    none.SetAxes(0, 1, 0, keep, keep2);
    none.SetAnchors(0, 1, 0, keep, keep2);
    ExpectNear3(keep, 9, 9, 9);
    ExpectNear3(keep2, 8, 8, 8);
    EXPECT_EQ(keep[3], 0.0f);
    EXPECT_EQ(keep2[3], 0.0f);
}

TEST_F(cRigidJointTest, LimitAccessorsAndRecord)
{
    cTestJoint joint;
    cPhysJointLimit* limit = nullptr;
    joint.GetLimit(0, limit);
    EXPECT_EQ(limit, joint.Limit());
    EXPECT_EQ(limit->GetParent(), &joint);
    joint.GetLimit(1, limit);
    EXPECT_EQ(limit, nullptr);
    EXPECT_EQ(joint.IsMotorized(), 1);
    EXPECT_EQ(joint.GetType(), 99);

    joint.SetLimitParam(PHYS_PARAM_HI_STOP, 0.5f);
    joint.SetLimitParam(PHYS_PARAM_FMAX, 3.0f);
    float out = -1.0f;
    joint.GetLimitParam(PHYS_PARAM_HI_STOP, out);
    EXPECT_EQ(out, 0.5f);
    joint.GetLimitParam(0x105, out);   // ids the block does not know read 0
    EXPECT_EQ(out, 0.0f);

    joint.id = 4;
    joint.tag = 2;
    joint.flags = PHYS_JOINT_REVERSE;
    joint.Limit()->SetLimitError(0.25f);
    joint.Limit()->SetLimitState(PHYS_LIMIT_HIGH);
    cByteStream out56;
    ASSERT_EQ(joint.Save(&out56), kPhysJointRecordSize);
    const std::vector<unsigned char> bytes = Bytes(out56);
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(IntAt(bytes, 0), 4);
    EXPECT_EQ(IntAt(bytes, 4), 2);
    EXPECT_EQ(IntAt(bytes, 8), 2);
    EXPECT_EQ(FloatAt(bytes, 12 + 4), 3.0f);     // maximum force
    EXPECT_EQ(FloatAt(bytes, 12 + 12), 0.5f);    // high stop
    EXPECT_EQ(FloatAt(bytes, 12 + 32), 0.25f);   // the error before the state
    EXPECT_EQ(IntAt(bytes, 12 + 36), PHYS_LIMIT_HIGH);

    cTestJoint loaded;
    tReadStream in(bytes);
    ASSERT_EQ(loaded.Load(&in.stream), kPhysJointRecordSize);
    cByteStream again;
    loaded.Save(&again);
    EXPECT_EQ(Bytes(again), bytes);
    EXPECT_EQ(loaded.GetBody1(), nullptr);   // attachment is not in the record
}

} // namespace
