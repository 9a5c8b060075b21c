// The picker: carrying an object with the hold frame, the weight cancelled
// through the manager's steps, throwing, dropping beside another joint,
// and the angles toward the held object.
#include <gtest/gtest.h>

#include <cmath>

#include "phys_manager_test_support.h"
#include "physics/phys_constraint.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

namespace {

class cPhysPickerTest : public phys_manager_test::cManagerTest
{};

TEST_F(cPhysPickerTest, CarriesTurnsThrowsAndDrops)
{
    cPhysManager m(4, 4);
    cPhysicsObject* user = phys_manager_test::NewBox(0.0f);   // standing still
    cPhysicsObject* crate = phys_manager_test::NewBox();
    user->SetPosition(tVect3(0, 100, -5));
    crate->SetPosition(tVect3(0, 100, 2));
    ASSERT_EQ(m.AddObject(user, 1), 1);
    ASSERT_EQ(m.AddObject(crate, 1), 1);
    cJoint* grip = snew<cJoint>(PHYS_JOINT_PICKER);
    ASSERT_EQ(m.AddJoint(grip), 1);
    auto* picker = static_cast<cPhysPicker*>(grip->constraint);
    picker->SetUser(user, crate, tVect3(0, 100, 0), tVect3(0, 0, 0));
    ASSERT_EQ(picker->picked, crate);
    EXPECT_NE(crate->physObj->flags & PHYS_CONSTRAINED, 0u);

    // The hold frame turns by 90 degrees about y: the crate follows to 2
    // units along the new forward axis, turned with the frame, and does
    // not fall through the steps.
    picker->SetUser(tVect3(0, 100, 0), tVect3(0, 90, 0), tVect3(0, 0, 0));
    for (int k = 0; k < 50; ++k)
        m.Update(0.01f);
    const cPhysObj& b = *crate->physObj;
    EXPECT_NEAR(b.position.x, 2.0f, 1e-3f);
    EXPECT_NEAR(b.position.y, 100.0f, 1e-3f);
    EXPECT_NEAR(b.position.z, 0.0f, 1e-3f);
    EXPECT_NEAR(b.orientation.m[2][0], 1.0f, 1e-4f);   // its forward is the frame's
    // Its weight is cancelled in the step that carries it: it leaves the
    // step without the speed of a fall.
    EXPECT_NEAR(b.linearSpeed.y, 0.0f, 1e-4f);

    tVect3 angles(7, 7, 7);
    EXPECT_EQ(picker->GetAllowedAngle(angles), 0);
    EXPECT_NEAR(angles.y, 90.0f, 1e-3f);
    EXPECT_NEAR(angles.x, 0.0f, 1e-3f);

    // Thrown: 30 along the frame's forward axis, then dropped.
    crate->physObj->linearSpeed = tVect3(0, 0, 0);
    picker->Throw();
    EXPECT_EQ(picker->picked, nullptr);
    EXPECT_GT(crate->physObj->linearSpeed.x, 0.0f);
    EXPECT_NEAR(crate->physObj->linearSpeed.z, 0.0f, 1e-4f);
    EXPECT_EQ(crate->physObj->flags & PHYS_CONSTRAINED, 0u);
    // Free: nothing happens.
    picker->Use();
    picker->Throw();
    EXPECT_EQ(picker->GetAllowedAngle(angles), 0);
}

TEST_F(cPhysPickerTest, DropKeepsAHingesConstrainedFlag)
{
    cPhysManager m(4, 4);
    cPhysicsObject* door = phys_manager_test::NewBox();
    ASSERT_EQ(m.AddObject(door, 1), 1);
    cJoint* hinge = snew<cJoint>(PHYS_JOINT_HINGE);
    hinge->SetBodies(door, nullptr);
    ASSERT_EQ(m.AddJoint(hinge), 1);
    cJoint* grip = snew<cJoint>(PHYS_JOINT_PICKER);
    ASSERT_EQ(m.AddJoint(grip), 1);
    auto* picker = static_cast<cPhysPicker*>(grip->constraint);
    picker->SetUser(tVect3(0, 5, 0), tVect3(0, 0, 0), tVect3(0, 0, 0));
    picker->Pick(door);
    picker->Drop();
    EXPECT_NE(door->physObj->flags & PHYS_CONSTRAINED, 0u);
    // Without the hinge the flag goes.
    cPhysicsObject* crate = phys_manager_test::NewBox();
    ASSERT_EQ(m.AddObject(crate, 1), 1);
    picker->Pick(crate);
    picker->Drop();
    EXPECT_EQ(crate->physObj->flags & PHYS_CONSTRAINED, 0u);
}

TEST_F(cPhysPickerTest, AllowedAngleStraightAbove)
{
    cPhysicsObject* ball = phys_manager_test::NewBox();
    ball->SetPosition(tVect3(0, 3, 0));
    cPhysPicker picker;
    picker.SetUser(tVect3(0, 0, 0), tVect3(0, 0, 0), tVect3(0, 0, 0));
    picker.Pick(ball);
    tVect3 a;
    picker.GetAllowedAngle(a);
    EXPECT_NEAR(a.x, -90.0f, 1e-3f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_NEAR(a.z, 0.0f, 1e-3f);
    sdelete(ball);
}

} // namespace
