// Contact lists, bodies in contact, the per-step reset, levels and the crushed test.
#include <gtest/gtest.h>

#include "phys_obj_test_support.h"

using namespace phys_obj_test;

namespace {

class PhysObjContacts : public cPhysWorldTest
{
protected:
    void SetUp() override
    {
        cPhysWorldTest::SetUp();
        m_obj.objIndex = 0;
        m_obj.managerId = 0;
    }
    // A body of the given slot and manager.
    cPhysObj& Body(int index, int manager)
    {
        cPhysObj& b = m_bodies[m_nBodies++];
        b.objIndex = index;
        b.managerId = manager;
        return b;
    }
    cPhysObj m_obj;
    cPhysObj m_bodies[20];
    int m_nBodies = 0;
};

} // namespace

TEST_F(PhysObjContacts, PlanesMergeBodiesUpdateAndTheListIsBounded)
{
    const tVect3 tilted = Unit(tVect3(0.2f, 1, 0));   // dot 0.98 with y: the same plane
    m_obj.AddContact(nullptr, yAxis, nullVect, 0.1f, tVect3(1, 0, 0));
    m_obj.AddContact(nullptr, tilted, nullVect, 0.2f, nullVect);
    EXPECT_EQ(m_obj.nContacts, 1);
    m_obj.AddContact(nullptr, yAxis, tVect3(0, 1, 0), 0.1f, nullVect);   // another plane point
    m_obj.AddContact(nullptr, xAxis, nullVect, 0.1f, nullVect);
    EXPECT_EQ(m_obj.nContacts, 3);

    cPhysObj& other = Body(5, 0);
    m_obj.AddContact(&other, xAxis, nullVect, 0.1f, nullVect);
    m_obj.AddContact(&other, -xAxis, nullVect, 0.3f, tVect3(2, 2, 2));
    EXPECT_EQ(m_obj.nContacts, 4);
    EXPECT_EQ(m_obj.contacts[3].normal.x, -1.0f);
    EXPECT_EQ(m_obj.contacts[3].depth, 0.3f);
    EXPECT_TRUE(m_obj.IsInContact(&other));
    EXPECT_TRUE(m_obj.IsInContact(5));
    EXPECT_FALSE(m_obj.IsInContact(6));

    for (int i = 0; i < 13; i++)
        m_obj.AddContact(&Body(10 + i, 0), yAxis, nullVect, 0.0f, nullVect);
    EXPECT_EQ(m_obj.nContacts, 16);
    EXPECT_TRUE(m_obj.IsInContact(21));
    EXPECT_FALSE(m_obj.IsInContact(22));   // the 17th is ignored

    // Removing from the middle moves the last one into the place.
    m_obj.RemoveContact(&other, nullVect);
    EXPECT_EQ(m_obj.nContacts, 15);
    EXPECT_EQ(m_obj.contacts[3].otherIndex, 21);
    m_obj.RemoveContact(nullptr, tilted);
    EXPECT_EQ(m_obj.contacts[0].otherIndex, 20);
}

TEST_F(PhysObjContacts, StepResetKeepsConfirmedPlanesAndDropsBodies)
{
    cPhysObj& near = Body(1, 0);
    cPhysObj& far = Body(2, 3);   // another manager's body
    m_obj.AddContact(nullptr, yAxis, nullVect, 0, nullVect);
    m_obj.AddContact(nullptr, xAxis, nullVect, 0, nullVect);
    m_obj.AddContact(&near, zAxis, nullVect, 0, nullVect);
    m_obj.AddContact(&far, zAxis, nullVect, 0, nullVect);
    m_obj.AddBodyInContact(&far, zAxis);
    m_obj.touchedPlane = 1;
    m_obj.levelFromGround = 2;
    m_obj.flags |= PHYS_STATE_MET_OBJECT | PHYS_STATE_COLLIDED;
    m_obj.flags &= ~PHYS_STATE_DAMAGE_ARMED;
    m_obj.normalImpulse = 3;

    m_obj.ResetColisionParameters();
    EXPECT_EQ(m_obj.nContacts, 2);   // both bodies gone, also the other manager's
    EXPECT_EQ(m_obj.nBodiesInContact, 0);
    EXPECT_EQ(m_obj.levelFromGround, 2);   // it has touched a plane: kept
    EXPECT_EQ(m_obj.flags & (PHYS_STATE_MET_OBJECT | PHYS_STATE_COLLIDED), 0u);
    EXPECT_TRUE(m_obj.flags & PHYS_STATE_DAMAGE_ARMED);
    EXPECT_EQ(m_obj.normalImpulse, 0.0f);

    // Only the floor is confirmed during the step; the wall disappears.
    m_obj.AddPlaneColision(yAxis, 0);
    m_obj.ResetPlaneContacts();
    ASSERT_EQ(m_obj.nContacts, 1);
    EXPECT_EQ(m_obj.contacts[0].normal.y, 1.0f);

    // An object that never touched a plane loses its level; an immovable one is at 0.
    cPhysObj loose(1.0f), wall(0.0f);
    loose.levelFromGround = 3;
    wall.levelFromGround = 1000;
    loose.ResetColisionParameters();
    wall.ResetColisionParameters();
    EXPECT_EQ(loose.levelFromGround, 1000);
    EXPECT_EQ(wall.levelFromGround, 0);

    // With flag 0x80 the contacts stay.
    cPhysObj keep;
    keep.flags |= PHYS_STATE_KEEP_CONTACTS;
    keep.AddContact(&near, zAxis, nullVect, 0, nullVect);
    keep.ResetColisionParameters();
    EXPECT_EQ(keep.nContacts, 1);
}

TEST_F(PhysObjContacts, SleepingObjectRebuildsContactsFromItsBodies)
{
    cPhysObj& a = Body(4, 0);
    m_obj.AddBodyInContact(&a, yAxis);
    m_obj.AddBodyInContact(&a, xAxis);          // the same body takes the new normal
    m_obj.AddBodyInContact(nullptr, zAxis);     // a plane
    m_obj.AddBodyInContact(nullptr, Unit(tVect3(0, 0.1f, 1)));   // the same plane
    ASSERT_EQ(m_obj.nBodiesInContact, 2);
    m_obj.linearSpeed = tVect3(1, 0, 0);
    m_obj.DeactivateObject(1);
    EXPECT_EQ(m_obj.linearSpeed.x, 0.0f);
    m_obj.ResetColisionParameters();
    ASSERT_EQ(m_obj.nContacts, 2);
    EXPECT_EQ(m_obj.contacts[0].otherIndex, 4);
    EXPECT_EQ(m_obj.contacts[0].normal.x, 1.0f);
    EXPECT_EQ(m_obj.contacts[0].prev, 1);
    EXPECT_EQ(m_obj.contacts[1].otherIndex, -1);
    EXPECT_TRUE(m_obj.IsInBodyContact(&a));
    EXPECT_TRUE(m_obj.IsOnGround());   // inactive counts as on the ground

    // A joint-held object keeps its speeds.
    cPhysObj held(1.0f, nullVect, tVect3(1, 0, 0));
    held.flags |= PHYS_STATE_KEEP_SPEEDS;
    held.DeactivateObject(1);
    EXPECT_EQ(held.linearSpeed.x, 1.0f);
}

TEST_F(PhysObjContacts, ExternContactsAreThoseOfOtherManagers)
{
    cPhysObj& own = Body(1, 0);
    cPhysObj& x1 = Body(2, 5);
    cPhysObj& x2 = Body(3, 6);
    for (cPhysObj* b : {&own, &x1, &x2})
    {
        m_obj.AddContact(b, yAxis, nullVect, 0, nullVect);
        m_obj.AddBodyInContact(b, yAxis);
    }
    int index, manager;
    m_obj.GetFirstExternContact(index, manager);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(manager, 5);
    m_obj.RemoveExternContacts();
    m_obj.RemoveExternBodiesInContact();
    EXPECT_EQ(m_obj.nContacts, 1);
    EXPECT_EQ(m_obj.nBodiesInContact, 1);
    m_obj.GetFirstExternBodyInContact(index, manager);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(manager, -1);
    m_obj.RemoveExternContact(-1, 0);
    m_obj.RemoveBodyFromContact(nullptr, yAxis);
    EXPECT_EQ(m_obj.nContacts + m_obj.nBodiesInContact, 2);
    m_obj.RemoveContacts();
    EXPECT_EQ(m_obj.nContacts + m_obj.nBodiesInContact, 0);
}

TEST_F(PhysObjContacts, LevelsAndTheCrushedTest)
{
    m_obj.SetLevelFromGround(5);
    EXPECT_EQ(m_obj.GetLevelFromGround(), 5);
    m_obj.levelFromGround = -1;
    m_obj.SetLevelFromGround(5);
    EXPECT_EQ(m_obj.GetLevelFromGround(), -1);
    EXPECT_EQ(m_obj.FalledOnGround(), 0);

    struct tCase
    {
        float floor, ceiling;
        int crushed;
    };
    // A floor at y = floor and a ceiling at y = ceiling facing each other.
    const tCase cases[] = {{0.0f, 2.0f, 0}, {1.0f, 0.5f, 1}, {1.0f, 1.0f, 0}, {1.0004f, 1.0f, 0}};   // three decimals compared
    for (const tCase& c : cases)
    {
        cPhysObj obj;
        obj.AddContact(nullptr, yAxis, tVect3(0, c.floor, 0), 0, nullVect);
        obj.AddContact(nullptr, -yAxis, tVect3(0, c.ceiling, 0), 0, nullVect);
        EXPECT_EQ(obj.IsCrushed(), c.crushed) << c.floor << " " << c.ceiling;
    }
}
