// Rigid-body ragdolls on the real rigid-body world, the test acting as the
// host: a model file with a "DynaSkeletonRigid" of eleven bone bodies with
// cylinders and ball joints; activation moving bodies, joints and
// geometries into the shared world and back; the position exchange; the
// bone offset; the control's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/dyna_rigid.h"
#include "model/model_mesh.h"
#include "dyna_test_support.h"
#include "model_def_test_support.h"
#include "model_part_rig.h"
#include "model_test_support.h"
#include "physics/coll_complex.h"
#include "physics/coll_man.h"
#include "physics/coll_shapes.h"
#include "physics/phys_bridge.h"
#include "physics/rigid_body.h"
#include "physics/rigid_mass.h"
#include "physics/rigid_joint.h"
#include "physics/rigid_skel_ctrl.h"
#include "physics/rigid_world.h"

namespace {

using PHYSICS::cPhysObject;
using PHYSICS::cPhysObjectBone;

// Bone pairs of the eleven controls of a rig of 6 + 6 bones.
const char* const kRigidPairs[11][2] = {
    {"Root", "Pelvis"}, {"Pelvis", "Leg1"},   {"Leg1", "Leg2"},     {"Leg2", "Leg3"},
    {"Leg3", "Leg4"},   {"Leg4", "Leg5"},     {"Spine", "Torso1"},  {"Torso1", "Torso2"},
    {"Torso2", "Torso3"}, {"Torso3", "Torso4"}, {"Torso4", "Torso5"},
};

// Builds body, cylinder and control in step, one of each per pair in kRigidPairs, and ties them by
// id: the control keeps GetId() of the body and of the cylinder rather than pointers. That is what
// lets the fixture write the prototype to bytes and still find each control bound to its own pair
// after loading.
cDynaSkeletonRigid* BuildRigidPrototype()
{
    // CreatePhysModel comes before the loop because the loop asks the skeleton for its
    // GetSkelCtrl() world and GetCollComplex(), which take the bodies and the cylinders.
    cDynaSkeletonRigid* s = CreateInstance<cDynaSkeletonRigid>(cDynaSkeletonRigid::m_replModel);
    EXPECT_EQ(s->CreatePhysModel(0), 1);
    std::vector<cPhysObject*> bodies;
    for (const auto& pair : kRigidPairs)
    {
        cPhysObjectBone* body = static_cast<cPhysObjectBone*>(s->GetSkelCtrl()->CreatePhysBody(PHYSICS::PHYS_BODY_BONE, 1));
        body->SetBoneName(pair[0]);
        PHYSICS::cPhysMass mass;
        mass.SetCylinder(1000.0f, 1, 0.05f, 0.3f);
        body->SetMass(mass);
        COLLISION_BRUTE::cCollCylinder* cyl =
            static_cast<COLLISION_BRUTE::cCollCylinder*>(s->GetCollComplex()->CreateCollCylinder());
        // Radius 0.05 and length 0.3 repeat the numbers given to the mass, so the body's inertia
        // and its collision shape describe the same cylinder. Change the two together.
        cyl->SetRadius(0.05f);
        cyl->SetLength(0.3f);
        cyl->SetAxis(0);
        cyl->SetPhysModel(body);
        cyl->SetPos(body->pos);
        cyl->SetRot(body->R);
        cDynaControlRigid* c = static_cast<cDynaControlRigid*>(s->CreateControl("DynaRigid"));
        c->SetParam("name", pair[0]);
        c->SetParam("bone", pair[0]);
        c->SetBone2Name(pair[1]);
        c->SetPhysModelId(body->GetId());
        c->SetCollModelId(cyl->GetId());
        bodies.push_back(body);
    }
    // Starts at 1 and joins each body to the one before it, so 11 bodies give 10 joints. The chain
    // runs straight through the table: joint 6 ties the body of "Leg4" to the body of "Spine",
    // although those bones belong to different branches.
    for (size_t i = 1; i < bodies.size(); ++i)
        s->GetSkelCtrl()->CreatePhysJoint(PHYSICS::PHYS_JOINT_BS, 1)->SetBodies(bodies[i - 1], bodies[i]);
    return s;
}

class DynaRigid : public cModelTest
{
protected:
    // The ragdoll under test comes from a file: the prototype goes into a definition, the
    // definition is saved to bytes and deleted, and the instance is made from what was loaded. The
    // bridge is created first, since the tests use the shared world and collision manager through
    // it.
    void SetUp() override
    {
        cModelTest::SetUp();
        // A bridge an earlier case left (with its world) is set aside, not replaced.
        m_saved = DynaSaveBridge();
        g_pPhysBridge = snew<cPhysBridge>();
        g_pPhysBridge->Create();
        cModelDef* def = BuildRigDef(6, 6);
        def->SetDynaSkel(BuildRigidPrototype());
        const std::string bytes = SaveDefBytes(def);
        sdelete(def);
        m_def = LoadDefBytes(bytes);
        m_model = m_def->CreateInstance(0);
        m_dyna = static_cast<cDynaSkeletonRigid*>(m_model->GetDynaSkel());
    }
    // Takes things down in reverse: the instance before its definition, both before the bridge,
    // and only then is the saved bridge put back. Removing the bridge earlier would leave a
    // ragdoll without the world it may have been active in.
    void TearDown() override
    {
        m_def->RemoveInstance(m_model);
        sdelete(m_def);
        sdelete(g_pPhysBridge);
        DynaRestoreBridge(m_saved);
        cModelTest::TearDown();
    }
    // The cast is unchecked. It holds because BuildRigidPrototype creates nothing but "DynaRigid"
    // controls.
    cDynaControlRigid* Control(int i) { return static_cast<cDynaControlRigid*>(m_dyna->GetControl(static_cast<unsigned short>(i))); }

    tDynaSavedBridge m_saved;
    cModelDef* m_def = nullptr;
    cModelMesh* m_model = nullptr;
    cDynaSkeletonRigid* m_dyna = nullptr;
};

// Follows ownership by counting. With the argument 1, activation empties the skeleton's private
// world and fills the shared one, and deactivation reverses it, so 11 bodies and 10 joints must
// turn up on exactly one side at a time.
TEST_F(DynaRigid, ActivationMovesBodiesJointsAndGeometriesAndBack)
{
    ASSERT_NE(m_dyna, nullptr);
    ASSERT_STREQ(m_dyna->GetClassType(), "DynaSkeletonRigid");
    PHYSICS::cPhysWorld* own = m_dyna->GetSkelCtrl();
    ASSERT_EQ(own->GetNumObjects(), 11);
    ASSERT_EQ(own->GetNumJoints(), 10);
    for (int i = 0; i < 11; ++i)
    {
        ASSERT_NE(Control(i)->GetPhysModel(), nullptr) << i;
        ASSERT_NE(Control(i)->GetCollModel(), nullptr) << i;
        EXPECT_EQ(Control(i)->GetCollModel()->GetBody(), Control(i)->GetPhysModel()) << "rebound by id";
        EXPECT_STREQ(Control(i)->GetPhysModel()->GetBoneName(), kRigidPairs[i][0]);
    }
    // Each control takes two entries of the position exchange, so 11 controls give 22.
    EXPECT_EQ(m_dyna->GetPosCount(), 22);

    m_dyna->PhysActivate(1);
    EXPECT_EQ(own->GetNumObjects(), 0);
    EXPECT_EQ(own->GetNumJoints(), 0);
    EXPECT_EQ(g_pPhysWorld->GetNumObjects(), 11);
    EXPECT_EQ(g_pPhysWorld->GetNumJoints(), 10);
    EXPECT_EQ(m_dyna->GetCollComplex()->GetNumGeoms(), 0);
    EXPECT_EQ(Control(3)->GetCollModel()->GetParent(), static_cast<void*>(g_pPhysCollMan));
    // Each body sits between its bone and the second bone, turned as the bone.
    cBoneStatic* leg1 = m_model->GetTag("Leg1");
    cBoneStatic* leg2 = m_model->GetTag("Leg2");
    const tVect3 mid = 0.5f * (leg1->GetPos() + leg2->GetPos());
    EXPECT_LT(VectLen(Control(2)->GetPhysModel()->GetPosition() - mid), 1e-4f);
    // GetTag yields a cBoneStatic, so the kind is tested before the cast to cBone. A bone of
    // another kind gives null and fails the expectation instead of being read through a wrong
    // type.
    EXPECT_NE(leg1->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(leg1)->GetDynaControl() : nullptr, nullptr);

    // A contact joint the shared world made on a body stays there.
    PHYSICS::cPhysJoint* contact = g_pPhysWorld->CreatePhysJoint(PHYSICS::PHYS_JOINT_CONTACT, 1);
    ASSERT_NE(contact, nullptr);
    // One end is a ragdoll body and the other is null. The joint therefore hangs on the ragdoll
    // while belonging to the shared world, which is the case deactivation has to tell apart from
    // the ragdoll's own ten joints.
    contact->SetBodies(Control(0)->GetPhysModel(), nullptr);
    g_pPhysBridge->Update(0.03f);

    m_dyna->PhysDeactivate(1);
    EXPECT_EQ(own->GetNumObjects(), 11);
    EXPECT_EQ(own->GetNumJoints(), 10);
    EXPECT_EQ(g_pPhysWorld->GetNumObjects(), 0);
    EXPECT_EQ(g_pPhysWorld->GetNumJoints(), 1) << "the contact joint";
    EXPECT_EQ(contact->parent, g_pPhysWorld);
    EXPECT_EQ(m_dyna->GetCollComplex()->GetNumGeoms(), 11);
    // The contact outlives the deactivation, so the test disposes of it: references dropped, taken
    // out of the world, then deleted. Deleting it first would leave the world holding a dead
    // joint.
    contact->RemoveReferences();
    g_pPhysWorld->RemoveJoint(contact);
    sdelete(contact);
}

// Entry 2*i holds the angles of control i and entry 2*i + 1 its bone position. Entry 5 is thus the
// position of control 2, entry 2 the angles of control 1, and entry 3 the position of control 1.
TEST_F(DynaRigid, PositionExchangePairsAnglesAndPositions)
{
    m_dyna->PhysActivate(0);
    EXPECT_EQ(g_pPhysWorld->GetNumObjects(), 0) << "without simulation the bodies stay private";
    const tVect3 p5 = m_dyna->GetPos(5);
    const tVect3 c2 = Control(2)->GetPos(0);
    EXPECT_EQ(p5.x, c2.x);
    EXPECT_EQ(p5.y, c2.y);
    EXPECT_EQ(p5.z, c2.z);
    // Angles round-trip for x in (-90, 90), y and z in [-180, 180].
    const tVect3 angles[] = {{0, 0, 0}, {30, -45, 60}, {-89, 179, -179}, {45, 180, 10}, {-10, -180, 90}};
    for (const tVect3& a : angles)
    {
        m_dyna->SetPos(2, a);
        const tVect3 back = m_dyna->GetPos(2);
        const tVect3 d = back - a;
        // Angles 360 apart are the same turn: -180 written and 180 read back differ by 360, which
        // wrap turns into 0. It is used for y and z only, as x stays inside (-90, 90) and cannot
        // come back at the other end.
        auto wrap = [](float v) { return std::fabs(std::fabs(v) - 360.0f) < 0.02f ? 0.0f : v; };
        EXPECT_NEAR(d.x, 0.0f, 0.02f) << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(wrap(d.y), 0.0f, 0.02f) << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(wrap(d.z), 0.0f, 0.02f) << a.x << " " << a.y << " " << a.z;
    }
    // A bone position set where it was leaves the body there.
    const tVect3 body = Control(1)->GetPhysModel()->GetPosition();
    m_dyna->SetPos(3, m_dyna->GetPos(3));
    EXPECT_LT(VectLen(Control(1)->GetPhysModel()->GetPosition() - body), 1e-5f);
    // Indices from the network outside 0 .. 21 are ignored.
    for (int bad : {-1, -3, 22, 1000})
    {
        EXPECT_EQ(VectLen(m_dyna->GetPos(bad)), 0.0f) << bad;
        m_dyna->SetPos(bad, tVect3(50, 50, 50));
    }
    // The rejected writes all carried 50, so a body with x of 40 or more would show that one of
    // them got through.
    for (int i = 0; i < 11; ++i)
        EXPECT_LT(Control(i)->GetPhysModel()->GetPosition().x, 40.0f);
    m_dyna->PhysDeactivate(0);
}

TEST_F(DynaRigid, BoneOffsetAndRecords)
{
    cDynaControlRigid* c = Control(4);
    const size_t from = LogSize();
    // An offset this short counts as none: it is stored as exactly zero and nothing is logged,
    // while the 0.5 below is kept and logged.
    c->SetBoneOffset(tVect3(0, 0, 0.00005f));
    EXPECT_EQ(VectLen(c->GetBoneOffset()), 0.0f);
    EXPECT_EQ(LogTextFrom(from).find("Setting offset"), std::string::npos) << "cleared silently";
    c->SetBoneOffset(tVect3(0.5f, 0, 0));
    EXPECT_NE(LogTextFrom(from).find("Setting offset: 0.5 0 0\n"), std::string::npos);
    // With the offset the bone's position moves by it, turned by the body.
    m_dyna->PhysActivate(0);
    const tVect3 withOffset = c->GetPos(0);
    // Writing back the position just read must change nothing, so SetPos has to undo the same
    // turned offset that GetPos adds.
    c->SetPos(0, withOffset);
    EXPECT_LT(VectLen(c->GetPos(0) - withOffset), 1e-4f);
    m_dyna->PhysDeactivate(0);

    // Records: the offset's floats only when it applies.
    cDynaSkeleton s;
    cDynaControlRigid* r = static_cast<cDynaControlRigid*>(s.CreateControl("DynaRigid"));
    r->SetParam("name", "hip");
    r->SetPhysModelId(3);
    r->SetCollModelId(-1);
    const unsigned short id = ReferenceTypeId("DynaRigid");
    cModelFileSaveMem plain;
    r->Save(&plain);
    // type, name, bone name, body id 3, geometry id -1, second bone name, flag 0
    cModelFileSaveMem expect;
    expect.WriteU16(id);
    expect.WriteString("hip");
    expect.WriteString(nullptr);
    expect.WriteU32(3);
    expect.WriteU32(0xFFFFFFFFu);
    expect.WriteString(nullptr);
    expect.WriteU32(0);
    EXPECT_EQ(plain.Bytes(), expect.Bytes());
    r->SetBoneOffset(tVect3(1, 2, 3));
    cModelFileSaveMem offset;
    r->Save(&offset);
    // Steps back over the last four bytes, the flag 0, and overwrites them with 1 before adding
    // the three floats. The record grows by those 12 bytes alone.
    expect.SetPos(unsigned(expect.Bytes().size() - 4));
    expect.WriteU32(1);
    expect.WriteF32(1);
    expect.WriteF32(2);
    expect.WriteF32(3);
    EXPECT_EQ(offset.Bytes(), expect.Bytes());
    EXPECT_EQ(offset.Bytes().size(), plain.Bytes().size() + 12);
    EXPECT_EQ(DynaControlRewrite(offset.Bytes(), &s), offset.Bytes());
    EXPECT_EQ(DynaControlRewrite(plain.Bytes(), &s), plain.Bytes());
}

// The rig has no "BipPelvis" bone, so body 3 is renamed to stand in for it. An impulse of 2 along
// y then shows as a force of 20 on that body, while body 2 keeps 0.
TEST_F(DynaRigid, ImpulseOnThePelvisBodyAndTheBoundWarning)
{
    // The body of "BipPelvis" takes ten times the impulse at the point.
    Control(3)->GetPhysModel()->SetBoneName("BipPelvis");
    m_dyna->Impulse(tVect3(0, 1, 0), tVect3(0, 2, 0), 1.0f);
    EXPECT_FLOAT_EQ(Control(3)->GetPhysModel()->force[1], 20.0f);
    EXPECT_EQ(Control(2)->GetPhysModel()->force[1], 0.0f);
    // A ragdoll spread wider than 15 is logged on activation.
    m_model->GetTag("Leg5")->SetPosRel(tVect3(30, 0, 0));
    const size_t from = LogSize();
    m_dyna->PhysActivate(1);
    EXPECT_NE(LogTextFrom(from).find("PhysActivate: bound too large: "), std::string::npos);
    m_dyna->PhysDeactivate(1);
}

// The forces can be compared with exact zero because the bridge is not updated between activation
// and the check, so no simulation step has had a chance to add to them.
TEST_F(DynaRigid, ImpulseFindsOnlyThePelvisBody)
{
    // No body of this rig belongs to "BipPelvis": nothing moves.
    m_dyna->PhysActivate(1);
    m_dyna->Impulse(tVect3(0, 1, 0), tVect3(0, 100, 0), 1.0f);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(VectLen(tVect3(Control(i)->GetPhysModel()->force[0], Control(i)->GetPhysModel()->force[1],
                                 Control(i)->GetPhysModel()->force[2])),
                  0.0f);
    // Draw has no result to compare and only has to run on an active ragdoll. The box is checked
    // just for its y bounds being in order.
    m_dyna->Draw();
    tAABB box;
    m_dyna->GetAABB(box);
    EXPECT_LE(box.min.y, box.max.y);
    m_dyna->PhysDeactivate(1);
}

}   // namespace
