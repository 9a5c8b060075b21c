// The physics manager's parts one by one: the queues and the end of a step
// (player correction, objects stopped together or woken), the speeds of
// the movement commands, the slots and their refusals, joint slots,
// collision models, external objects and entities.
#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_system.h"
#include "entity/obj_entity.h"
#include "phys_manager_test_support.h"
#include "physics/phys_constraint.h"
#include "world/bsp_model.h"

using namespace phys_manager_test;

namespace {

// Most tests on this fixture write contacts, speeds and flags straight into the objects and then
// call one stage of the manager, so each result depends on that stage and not on a whole simulated
// step.
class cPhysManagerParts : public cManagerTest
{
protected:
    void TearDown() override
    {
        // A test may leave an answer such as IDNO set, which makes failed slot checks throw;
        // putting it back to 0 before the base teardown keeps it from reaching the next test.
        SetMessageBoxAnswer(0);
        cManagerTest::TearDown();
    }
};

// A resting, grounded player in its manager, with the contacts given.
struct tPlaneContact
{
    // Need not be of unit length: SetContacts normalises it.
    tVect3 normal;
    float depth;
    tVect3 planeSpeed;
};

// Replaces the body's whole contact list. The list is not checked against the size of the contacts
// array, so the caller must keep it short. An otherIndex of -1 names no partner body, so these
// contacts stand for bare planes.
void SetContacts(cPhysObj& b, std::initializer_list<tPlaneContact> list)
{
    b.nContacts = 0;
    for (const tPlaneContact& c : list)
    {
        tPhysContact& k = b.contacts[b.nContacts++];
        // Clears what an earlier case left in this slot, so fields not set below start from their
        // defaults.
        k = tPhysContact{};
        k.normal = Unit(c.normal);
        k.depth = c.depth;
        // The contact carries the plane's speed in planePoint; the correction cases with a moving
        // plane depend on it.
        k.planePoint = c.planeSpeed;
        k.otherIndex = -1;
        k.otherManager = b.managerId;
    }
}

TEST_F(cPhysManagerParts, PlayerCorrectionByItsPlaneContacts)
{
    // The two positions differ by 0.2 in y, far above the 1e-5 tolerance, so the result shows
    // whether the player stayed, was lifted or went back.
    const tVect3 start(0.0f, 1.0f, 0.0f), saved(0.0f, 0.8f, 0.0f);
    const tVect3 into(-1.0f, -1.0f, -1.0f);   // the last speed, into every plane below
    struct tCase
    {
        const char* name;
        std::initializer_list<tPlaneContact> contacts;
        tVect3 want;
    };
    // In the last case the floor moves up at 3, and the expected extra 0.03 is that speed over a
    // step of 0.01 s: y ends at 0.8 + 0.03 = 0.83.
    const tCase cases[] = {
        {"one moving floor", {{yAxis, 0.2f, tVect3(0, 5, 0)}}, start},
        {"floor and wall, floor deep", {{yAxis, 0.1f, nullVect}, {xAxis, 0.02f, nullVect}}, start + tVect3(0, 0.1f, 0)},
        {"floor and wall, floor shallow", {{yAxis, 0.04f, nullVect}, {xAxis, 0.02f, nullVect}}, start},
        {"two floors", {{yAxis, 0.1f, nullVect}, {tVect3(0.2f, 1, 0), 0.1f, nullVect}}, start},
        {"three planes", {{xAxis, 0.02f, nullVect}, {yAxis, 0.1f, nullVect}, {zAxis, 0.02f, nullVect}},
         start + tVect3(0, 0.1f, 0)},
        {"four planes", {{xAxis, 0.1f, nullVect}, {yAxis, 0.1f, nullVect}, {zAxis, 0.1f, nullVect},
                         {tVect3(1, 1, 1), 0.1f, nullVect}}, saved},
        // A plane moving into the player faster than it leaves pushes it by a step's worth.
        {"four planes, one moving", {{xAxis, 0.1f, nullVect}, {yAxis, 0.1f, tVect3(0, 3, 0)}, {zAxis, 0.1f, nullVect},
                                     {tVect3(1, 1, 1), 0.1f, nullVect}}, saved + tVect3(0, 0.03f, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysManager m(3, 0);
        cPhysicsObject* p = NewPlayer();
        ASSERT_EQ(m.AddObject(p, 0.4f, 0.9f, 0.4f), 1);
        cPhysObj& b = *p->physObj;
        b.position = start;
        b.savedState->position = saved;
        b.levelFromGround = 0;
        b.lastLinearSpeed = into;
        b.linearSpeed = tVect3(0, 0, 3);   // keeps it awake
        SetContacts(b, c.contacts);
        // Called directly instead of through Update, so that the correction works on the contacts
        // written above.
        m.DeactivateObjects();
        EXPECT_NEAR(b.position.x, c.want.x, 1e-5f);
        EXPECT_NEAR(b.position.y, c.want.y, 1e-5f);
        EXPECT_NEAR(b.position.z, c.want.z, 1e-5f);
    }
}

TEST_F(cPhysManagerParts, RestingNeighboursStopTogetherOrWakeEachOther)
{
    cPhysManager m(4, 0);
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    ASSERT_EQ(m.AddObject(a, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
    // Gives the object exactly one contact, with the body in slot `other` of this same manager.
    // Partners are found by slot and manager index together, so both must be set.
    auto touch = [&m](cPhysicsObject* o, int other, const tVect3& n) {
        cPhysObj& k = *o->physObj;
        k.nContacts = 1;
        k.contacts[0] = tPhysContact{};
        k.contacts[0].normal = n;
        k.contacts[0].otherIndex = other;
        k.contacts[0].otherManager = m.manIndex;
    };

    // Both asked to stop: both stop, each records the other with opposite normals.
    touch(a, 1, xAxis);
    touch(b, 0, -xAxis);
    m.AddObject2Deactivate(a);
    m.AddObject2Deactivate(b);
    m.DeactivateObjects();
    EXPECT_FALSE(a->IsInActiveList());
    EXPECT_FALSE(b->IsInActiveList());
    ASSERT_EQ(a->physObj->nBodiesInContact, 1);
    ASSERT_EQ(b->physObj->nBodiesInContact, 1);
    EXPECT_EQ(a->physObj->bodiesInContact[0].index, 1);
    EXPECT_EQ(b->physObj->bodiesInContact[0].index, 0);
    // a was given the contact normal +x, yet its record of b holds -x; b's record is the mirror
    // image. A change of sign convention on either side breaks this pair.
    EXPECT_TRUE(a->physObj->bodiesInContact[0].normal == -xAxis);
    EXPECT_TRUE(b->physObj->bodiesInContact[0].normal == xAxis);
    EXPECT_TRUE(Members(m.toDeactivateList).empty());
    EXPECT_TRUE(Members(m.stoppingList).empty());
    EXPECT_TRUE(Members(m.wakeList).empty());

    // Woken: a's start forces awake the neighbour it rested against, which
    // starts in the same pass.
    a->ActivateObject();
    // ActivateObject only queues the object; the start itself happens in ActivateObjects.
    EXPECT_TRUE(Has(m.toActivateList, a));
    m.ActivateObjects();
    EXPECT_TRUE(a->IsInActiveList());
    EXPECT_TRUE(b->IsInActiveList());
    // Starting a body drops its record of resting partners, so a later wake cannot act on
    // neighbours from an earlier rest.
    EXPECT_EQ(a->physObj->nBodiesInContact, 0);
    EXPECT_TRUE(Members(m.toActivateList).empty());
    EXPECT_TRUE(Members(m.toForceActivateList).empty());

    // a asked to stop against a moving b: neither stops, a's bodies are forced awake.
    touch(a, 1, xAxis);
    // b moves, has no contacts and is not asked to stop, so the group of a and b cannot come to
    // rest as a whole.
    b->physObj->linearSpeed = tVect3(3, 0, 0);
    b->physObj->nContacts = 0;
    m.AddObject2Deactivate(a);
    m.DeactivateObjects();
    EXPECT_TRUE(a->IsInActiveList());
    EXPECT_TRUE(b->IsInActiveList());
    EXPECT_TRUE(Has(m.toForceActivateList, b));
    EXPECT_TRUE(Has(m.toActivateList, a) || Has(m.toForceActivateList, a) || a->IsInActiveList());

    // A woken body wakes its partners of this manager only: a contact with
    // another manager's body in slot 2 leaves our sleeper in slot 2 asleep.
    cPhysicsObject* d = NewBox();
    ASSERT_EQ(m.AddObject(d, 0.5f, 0.5f, 0.5f), 1);
    // The foreign contact below uses index 2, so the test proves something only if d really sits
    // in slot 2.
    ASSERT_EQ(d->physObj->objIndex, 2);
    d->physObj->nContacts = 0;
    m.AddObject2Deactivate(d);
    m.DeactivateObjects();
    // Starts b, still queued as forced awake from the block above, and so empties that queue
    // before the next check reads it.
    m.ActivateObjects();
    ASSERT_FALSE(d->IsInActiveList());
    touch(a, 1, xAxis);
    a->physObj->nContacts = 2;
    a->physObj->contacts[1] = tPhysContact{};
    a->physObj->contacts[1].normal = yAxis;
    a->physObj->contacts[1].otherIndex = 2;
    // An index other than this manager's own is enough here: the partner must be skipped on the
    // manager index alone, even though slot 2 exists in this manager too.
    a->physObj->contacts[1].otherManager = m.manIndex + 1;
    b->physObj->nContacts = 0;
    m.AddObject2Deactivate(a);
    m.DeactivateObjects();
    EXPECT_TRUE(Has(m.toForceActivateList, b));
    EXPECT_FALSE(Has(m.toActivateList, d) || Has(m.toForceActivateList, d));
    m.ActivateObjects();
    EXPECT_FALSE(d->IsInActiveList());

    // Forced awake in this step: never stopped, even when asked to stop.
    cPhysicsObject* c = NewBox();
    ASSERT_EQ(m.AddObject(c, 0.5f, 0.5f, 0.5f), 1);
    c->physObj->nContacts = 0;
    m.AddObject2Deactivate(c);
    // c is now in both queues; the forced wake must win over the request to stop.
    m.AddObject2ForceActivate(c);
    m.DeactivateObjects();
    EXPECT_TRUE(c->IsInActiveList());
}

// Requests that do not apply are dropped silently, leaving the queues empty: waking an active
// object, queueing a box as a player, or naming slot 7 in a manager of four.
TEST_F(cPhysManagerParts, QueueOperationsThatDoNothing)
{
    cPhysManager m(4, 0);
    cPhysicsObject* box = NewBox();
    cPhysicsObject* player = NewPlayer();
    ASSERT_EQ(m.AddObject(box, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(player, 0.4f, 0.9f, 0.4f), 1);
    ASSERT_TRUE(box->IsInActiveList());
    m.AddObject2Activate(box);   // already active
    EXPECT_TRUE(Members(m.toActivateList).empty());
    m.AddObject2ActivateByPlayer(box);   // not a player
    m.AddObject2ActivateByPlayer(7);     // no such slot
    EXPECT_TRUE(Members(m.playerList).empty());
    m.AddObject2ActivateByPlayer(1);
    // The player list holds slot indices, not pointers; the player was added second and so has
    // slot 1.
    EXPECT_EQ(Members(m.playerList), std::vector<int>{1});
    m.RemoveObjectFromObject2ActivateByPlayerList(1, 0);
    EXPECT_TRUE(Members(m.playerList).empty());
}

// ---------------------------------------------------------------- speeds

TEST_F(cPhysManagerParts, MoveDirectionFollowsTheFloors)
{
    cPhysManager m(3, 0);
    cPhysicsObject* p = NewPlayer();
    ASSERT_EQ(m.AddObject(p, 0.4f, 0.9f, 0.4f), 1);
    // Whether a contact counts as a floor depends on the upward part of its unit normal. These
    // three have about 0.89, 0.89 and 0.96 and count; the steep slope in the first case, (0, 0.5,
    // 1), has about 0.45 and does not.
    const tVect3 slope = Unit(tVect3(0.5f, 1.0f, 0.0f)), left = Unit(tVect3(-0.5f, 1.0f, 0.0f));
    const tVect3 ahead = Unit(tVect3(0.0f, 1.0f, 0.3f));
    struct tCase
    {
        const char* name;
        std::initializer_list<tPlaneContact> contacts;
        tVect3 dir, want;
    };
    // One floor removes the part of the direction along its normal: (1, 0, 0) on the slope becomes
    // (0.8, -0.4, 0). Two floors leave only the part along their common edge, here the z axis, so
    // (1, 0, 2) becomes (0, 0, 2). With four floors no direction is left.
    const tCase cases[] = {
        {"no floor (a wall and a steep slope)", {{xAxis, 0, nullVect}, {Unit(tVect3(0, 0.5f, 1)), 0, nullVect}},
         tVect3(1, 0, 2), tVect3(1, 0, 2)},
        {"one slope", {{slope, 0, nullVect}}, tVect3(1, 0, 0), tVect3(1, 0, 0) - slope.x * slope},
        {"a V of two floors", {{slope, 0, nullVect}, {left, 0, nullVect}}, tVect3(1, 0, 2), tVect3(0, 0, 2)},
        {"a V and a third floor", {{slope, 0, nullVect}, {left, 0, nullVect}, {ahead, 0, nullVect}},
         tVect3(1, 0, 2), tVect3(0, 0, 2)},
        {"four floors", {{slope, 0, nullVect}, {left, 0, nullVect}, {ahead, 0, nullVect}, {yAxis, 0, nullVect}},
         tVect3(1, 0, 2), nullVect},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetContacts(*p->physObj, c.contacts);
        // AdjustMoveDir changes its argument in place, so each case works on a copy.
        tVect3 dir = c.dir;
        m.AdjustMoveDir(*p, dir);
        EXPECT_NEAR(dir.x, c.want.x, 1e-5f);
        EXPECT_NEAR(dir.y, c.want.y, 1e-5f);
        // Only the size of z is compared, so either sense along the common edge of two floors
        // passes.
        EXPECT_NEAR(std::fabs(dir.z), std::fabs(c.want.z), 1e-5f);
    }
    // A flying object keeps its direction.
    p->Fly(1);
    SetContacts(*p->physObj, {{slope, 0, nullVect}});
    tVect3 dir(1, 0, 0);
    m.AdjustMoveDir(*p, dir);
    EXPECT_TRUE(dir == tVect3(1, 0, 0));
}

// Crouching scales the walk: 3.0 * 0.3 = 0.9. A crouched run does not follow that rule; it gives
// half of 3.2, which is 1.6. Running adds only 0.2 to a strafe of 1.5, and with the command
// direction along z, left is -x. Forward and backward together cancel.
TEST_F(cPhysManagerParts, CommandLevelsGiveTheirSpeeds)
{
    struct tCase
    {
        const char* name;
        float forward, backward, strafeLeft, run, crouch;
        tVect3 want;
    };
    const tCase cases[] = {
        {"walk", 1, 0, 0, 0, 1.0f, tVect3(0, 0, 3.0f)},
        {"forward and backward", 1, 1, 0, 0, 1.0f, nullVect},
        {"crouched walk", 1, 0, 0, 0, 0.3f, tVect3(0, 0, 0.9f)},
        {"crouched run", 1, 0, 0, 1, 0.3f, tVect3(0, 0, 0.5f * 3.2f)},
        {"strafe left", 0, 0, 1, 0, 1.0f, tVect3(-1.5f, 0, 0)},
        {"strafe left running", 0, 0, 1, 1, 1.0f, tVect3(-1.5f - 0.2f, 0, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cFloorManager m(3, 0);
        cPhysicsObject* p = NewPlayer();
        p->SetPosition(tVect3(0, 0.89f, 0));
        ASSERT_EQ(m.AddObject(p, 0.4f, 0.9f, 0.4f), 1);
        // Runs 0.2 s without commands first, so that the player has met the floor before its
        // command speed is measured.
        for (int i = 0; i < 20; ++i)
            m.Update(0.01f);
        p->forward = c.forward;
        p->backward = c.backward;
        p->strafeLeft = c.strafeLeft;
        p->run = c.run;
        p->crouch = c.crouch;
        p->commandDir = zAxis;
        // The command fields were written directly, so the player has to be queued by hand for the
        // next Update to act on them.
        m.AddObject2ActivateByPlayer(p);
        m.Update(0.01f);
        EXPECT_NEAR(p->userVelocity.x, c.want.x, 1e-5f);
        EXPECT_NEAR(p->userVelocity.y, c.want.y, 1e-5f);
        EXPECT_NEAR(p->userVelocity.z, c.want.z, 1e-5f);
    }
}

TEST_F(cPhysManagerParts, SteepMovesAreDroppedUnlessFlying)
{
    for (int flying = 0; flying < 2; ++flying)
    {
        SCOPED_TRACE(flying);
        cFloorManager m(3, 0);
        cPhysicsObject* p = NewPlayer();
        p->SetPosition(tVect3(0, 10.0f, 0));
        ASSERT_EQ(m.AddObject(p, 0.4f, 0.9f, 0.4f), 1);
        if (flying)
            p->Fly(1);
        // The direction rises five units for each unit ahead, about 79 degrees. The checks look at
        // z because gravity changes only the vertical speed.
        p->WalkForward(tVect3(0, 1.0f, 0.2f));
        m.Update(0.01f);
        if (flying)
            EXPECT_GT(p->physObj->linearSpeed.z, 0.0f);
        else
            EXPECT_EQ(p->physObj->linearSpeed.z, 0.0f);
        // In the air a jump stays pending.
        p->Jump(yAxis);
        m.Update(0.01f);
        // The player is still near y = 10 with nothing under it, so the step must not use up the
        // jump, whether it flies or not.
        EXPECT_EQ(p->jump, 1.0f);
    }
}

// ---------------------------------------------------------------- slots

class cSoftHuman : public cPhysicsObject
{
public:
    cSoftHuman() { objType = PhysObjType(9); }
};

TEST_F(cPhysManagerParts, SlotsFillAndTheFullManagerRefuses)
{
    // Built without arguments, the manager has room for three objects; the refusals below rely on
    // that number.
    cPhysManager m;
    cPhysicsObject* o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = NewBox();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m.AddObject(o[i], 1), 1);
    EXPECT_EQ(m.objectSlots, 3);
    EXPECT_EQ(m.nObjects, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m.GetObjectA(i), o[i]);
        EXPECT_EQ(o[i]->physObj->objIndex, i);
        // The form without dimensions gives 0x55; objects added with dimensions get 0x15 in the
        // next test.
        EXPECT_EQ(o[i]->colLOD, 0x55u);
        EXPECT_EQ(o[i]->physManager, &m);
        EXPECT_TRUE(m.geomObjects[i]);
        EXPECT_TRUE(o[i]->physObj->flags & PHYS_STATE_HAS_GEOM_OBJECT);
    }
    // The log is searched from here on, so messages from the additions above cannot satisfy the
    // checks.
    const size_t mark = LogSize();
    EXPECT_EQ(m.AddObject(o[3], 1), 0);
    EXPECT_STREQ(LastMessageBoxText(), "Maximum number of Physics objects reached. Try again later");
    EXPECT_STREQ(LastMessageBoxCaption(), "Physics Error");
    const std::string log = LogTextFrom(mark);
    EXPECT_NE(log.find("PHYS - No memory left for alocating objects\n"), std::string::npos);
    EXPECT_NE(log.find("MessageBox [Physics Error] Maximum number of Physics objects reached. Try again later"),
              std::string::npos);
    EXPECT_EQ(o[3]->physManager, nullptr);

    // A mover added by shape type to the full manager: refused, its new shape freed.
    cPhysicsObject* post = snew<cPhysicsObject>(50.0f, 1);
    EXPECT_EQ(m.AddObject(post, PhysObjType(4)), 0);
    EXPECT_EQ(post->physManager, nullptr);
    // A refused object was never taken over, so the test still owns it and must delete it.
    sdelete(post);

    cSoftHuman* soft = snew<cSoftHuman>();
    EXPECT_EQ(m.AddSoftHuman(soft), 0);
    EXPECT_NE(LogTextFrom(mark).find("PHYS - No memory left for alocating objects - soft Human\n"), std::string::npos);

    // Removing a lower slot leaves objectSlots; the highest lowers it.
    m.RemoveObject(o[1], 0, 1);
    // objectSlots marks how far the slots have been used and nObjects counts the occupied ones; a
    // gap makes them differ, here 3 against 2.
    EXPECT_EQ(m.objectSlots, 3);
    EXPECT_EQ(m.nObjects, 2);
    EXPECT_EQ(o[1]->physManager, nullptr);
    EXPECT_FALSE(o[1]->physObj->flags & PHYS_STATE_HAS_GEOM_OBJECT);
    // The 1 as second argument leaves the deletion to the manager, which is why o[2] is not
    // deleted at the end, while o[1], removed with 0, is.
    m.RemoveObject(o[2], 1, 1);
    // The mark drops by one only. Slot 1 is already empty, yet it stays inside the range, so loops
    // up to objectSlots must expect empty slots.
    EXPECT_EQ(m.objectSlots, 2);
    EXPECT_EQ(m.GetObjectA(2), nullptr);

    // A soft human takes the first free slot, outside the active list.
    ASSERT_EQ(m.AddSoftHuman(soft), 1);
    EXPECT_EQ(soft->physObj->objIndex, 1);
    EXPECT_TRUE(Has(m.softHumanList, soft));
    EXPECT_FALSE(soft->IsInActiveList());
    m.RemoveObject(soft, 0, 0);
    EXPECT_FALSE(Has(m.softHumanList, soft));
    EXPECT_EQ(m.GetObjectA(1), nullptr);
    sdelete(soft);
    sdelete(o[1]);
    sdelete(o[3]);
}

TEST_F(cPhysManagerParts, EveryAddFormBuildsItsShape)
{
    cPhysManager m(8, 0);
    cPhysicsObject* sphere = NewBox();
    cPhysicsObject* cylinder = NewBox();
    cPhysicsObject* box = NewBox();
    // Zero dimensions choose the shape: only the first set gives a sphere, the first two a
    // cylinder, all three a box.
    ASSERT_EQ(m.AddObject(sphere, 0.5f, 0.0f, 0.0f), 1);
    ASSERT_EQ(m.AddObject(cylinder, 0.5f, 1.0f, 0.0f), 1);
    ASSERT_EQ(m.AddObject(box, 1.0f, 2.0f, 3.0f), 1);
    EXPECT_EQ(sphere->geometricType, 6);
    EXPECT_EQ(m.geomObjects[0]->type, 6);
    EXPECT_EQ(static_cast<_tSphere*>(m.geomObjects[0]->shape)->radius, 0.5f);
    EXPECT_EQ(cylinder->geometricType, 5);
    EXPECT_EQ(static_cast<_tCylinder*>(m.geomObjects[1]->shape)->halfHeight, 1.0f);
    EXPECT_EQ(box->geometricType, 4);
    EXPECT_TRUE(static_cast<_tBox*>(m.geomObjects[2]->shape)->half == tVect3(1, 2, 3));
    // The manager built this shape itself, so the geometric object both uses it and owns it.
    EXPECT_EQ(m.geomObjects[2]->shape, m.geomObjects[2]->ownedShape);
    EXPECT_EQ(box->colLOD, 0x15u);

    // A mover without dimensions is not added; with them it is, as a box.
    cPhysicsObject* mover = snew<cPhysicsObject>(50.0f, 1);
    EXPECT_EQ(m.AddObject(mover, 1), 0);
    EXPECT_EQ(mover->physManager, nullptr);
    mover->dimensions = tVect3(0.4f, 0.9f, 0.4f);
    ASSERT_EQ(m.AddObject(mover, 1), 1);
    EXPECT_EQ(mover->colLOD, 0x15u);
    EXPECT_EQ(mover->geometricType, 4);

    // No geometric object: the box, nothing placed.
    cPhysicsObject* loose = NewBox();
    // The cast selects the overload that takes a geometric object.
    EXPECT_EQ(m.AddObject(loose, static_cast<tGeometricObject*>(nullptr)), 0);
    EXPECT_STREQ(LastMessageBoxText(), "You must pass a valid geometric Object");
    EXPECT_STREQ(LastMessageBoxCaption(), "Physics error");
    EXPECT_EQ(loose->physManager, nullptr);

    // A mover by shape type gets the default shape and its dimensions.
    cPhysicsObject* post = snew<cPhysicsObject>(50.0f, 1);
    ASSERT_EQ(m.AddObject(post, PhysObjType(5)), 1);
    EXPECT_TRUE(post->dimensions == tVect3(1, 2, 0));
    EXPECT_EQ(post->geometricType, 5);
    // Other objects are not added by shape type.
    EXPECT_EQ(m.AddObject(loose, PhysObjType(4)), 0);
    // The sphere, cylinder, box, mover and post; each refused addition left the count alone.
    EXPECT_EQ(m.nObjects, 5);
    sdelete(loose);
}

TEST_F(cPhysManagerParts, MoveObjKeepsTheObjectAndRefusesATakenSlot)
{
    cPhysManager m(8, 0);
    cPhysicsObject* o[3];
    for (cPhysicsObject*& p : o)
    {
        p = NewBox();
        ASSERT_EQ(m.AddObject(p, 0.5f, 0.5f, 0.5f), 1);
    }
    // Kept to show that the same geometric object moves along with its owner and is not built
    // anew.
    tGeometricObject* g = m.geomObjects[2];
    m.MoveObj(2, 5);
    EXPECT_EQ(m.GetObjectA(5), o[2]);
    EXPECT_EQ(m.GetObjectA(2), nullptr);
    EXPECT_EQ(m.geomObjects[5], g);
    EXPECT_EQ(o[2]->physObj->objIndex, 5);
    EXPECT_TRUE(o[2]->IsInActiveList());
    EXPECT_EQ(m.nObjects, 3);

    const size_t mark = LogSize();
    m.MoveObj(5, 0);   // taken
    m.MoveObj(5, 8);   // outside
    m.MoveObj(6, 7);   // nothing to move
    // Each of the three refused moves logs one message and leaves both slots as they were.
    EXPECT_EQ(CountOf(LogTextFrom(mark), "PHYS - Cannot move object"), 3);
    EXPECT_EQ(m.GetObjectA(0), o[0]);
    EXPECT_EQ(m.GetObjectA(5), o[2]);
    EXPECT_EQ(o[2]->physObj->objIndex, 5);

    // Slot checks of the index-taking operations.
    SetMessageBoxAnswer(IDNO);
    // With the message box answered IDNO, a failed slot check throws, which lets the test see it.
    // Valid slots here run from 0 to 7, so -1 and 8 lie just outside.
    EXPECT_ANY_THROW(m.GetObjectA(-1));
    EXPECT_ANY_THROW(m.GetObjectA(8));
    // This manager was made with no joint slots, so even index 0 is out of range.
    EXPECT_ANY_THROW(m.GetJoint(0));
    EXPECT_ANY_THROW(m.SetObjEntity(8, nullptr));
}

// ---------------------------------------------------------------- joints, models, externals, entities

TEST_F(cPhysManagerParts, JointSlots)
{
    cPhysManager none(3, 0);
    cJoint* j[3];
    for (cJoint*& k : j)
        k = snew<cJoint>(PhysJointType(0));
    // The refused joint is unchanged and goes into the second manager below.
    EXPECT_EQ(none.AddJoint(j[0]), 0);

    cPhysManager m(3, 3);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(m.AddJoint(j[i]), 1);
        EXPECT_EQ(j[i]->GetIndex(), i);
        EXPECT_EQ(j[i]->physManager, &m);
    }
    EXPECT_EQ(m.jointSlots, 3);
    m.RemoveJoint(j[1], 0);
    EXPECT_EQ(j[1]->physManager, nullptr);
    EXPECT_EQ(j[1]->GetIndex(), -1);
    EXPECT_EQ(m.jointSlots, 3);
    EXPECT_EQ(m.nJoints, 2);
    // Passing 1 asks for deletion, but the joint has already left the manager, so it must survive:
    // the next line adds it again, into the gap at slot 1.
    m.RemoveJoint(j[1], 1);   // no longer the manager's: nothing
    ASSERT_EQ(m.AddJoint(j[1]), 1);
    EXPECT_EQ(j[1]->GetIndex(), 1);
    m.RemoveJoint(j[2], 1);
    EXPECT_EQ(m.jointSlots, 2);
    EXPECT_EQ(m.GetJoint(2), nullptr);
    // The joints were given no bodies. There is nothing to check afterwards; both passes only have
    // to get through such joints.
    m.ComputeConstraints();
    m.ApplyConstraints();
}

// A model whose bound and own box differ on purpose: the bound has half sizes (1, 1, 1) about (0,
// 1, 0), the box has extents (0.5, 0.25, 0.75) on turned axes. A test can thus tell which of the
// two was used.
struct tModelFixture
{
    cBspModel model;
    tBspModelPart part{};
    tModelFixture()
    {
        model.m_bound.min = tVect3(-1, 0, -1);
        model.m_bound.max = tVect3(1, 2, 1);
        // x, z and -y form a right-handed set, so the box is turned and not mirrored.
        model.m_axes[0] = xAxis;
        model.m_axes[1] = zAxis;
        model.m_axes[2] = -yAxis;
        model.m_extents[0] = 0.5f;
        model.m_extents[1] = 0.25f;
        model.m_extents[2] = 0.75f;
        part.half[0] = part.half[1] = part.half[2] = 0.5f;
        model.m_nParts = 1;
        model.m_pParts = &part;
    }
    // The part is a member of this fixture and not the model's to release. It is also destroyed
    // before the model, being declared after it, so the model must let go of it here.
    ~tModelFixture()
    {
        model.m_nParts = 0;
        model.m_pParts = nullptr;
    }
};

TEST_F(cPhysManagerParts, CollisionModels)
{
    tModelFixture f;
    cPhysManager m(3, 0);
    cPhysicsObject* mover = snew<cPhysicsObject>(50.0f, 1);
    cPhysicsObject* box = NewBox();
    ASSERT_EQ(m.AddObject(mover, 0.4f, 0.9f, 0.4f), 1);
    ASSERT_EQ(m.AddObject(box, 0.5f, 0.5f, 0.5f), 1);

    const size_t mark = LogSize();
    m.SetColModel(-1, &f.model);
    m.SetColModel(3, &f.model);
    EXPECT_EQ(CountOf(LogTextFrom(mark), "Object index is not valid - index = "), 2);
    m.SetColModel(2, &f.model);   // empty slot
    EXPECT_EQ(m.colModels[2], nullptr);

    m.SetColModel(0, &f.model);
    EXPECT_EQ(m.colModels[0], &f.model);
    // A mover takes the half size of the model's bound, (max - min) / 2 = (1, 1, 1), in place of
    // the 0.4, 0.9, 0.4 it was added with; its body and its box shape must follow.
    EXPECT_TRUE(mover->dimensions == tVect3(1, 1, 1));
    EXPECT_TRUE(mover->physObj->halfExtents == tVect3(1, 1, 1));
    EXPECT_EQ(mover->physObj->flags & 0x30000u, 0x30000u);
    EXPECT_TRUE(static_cast<_tBox*>(m.geomObjects[0]->shape)->half == tVect3(1, 1, 1));

    m.SetColModel(1, &f.model);
    // An object that is not a mover takes the model's own box instead, extents and axes alike.
    EXPECT_TRUE(box->physObj->halfExtents == tVect3(0.5f, 0.25f, 0.75f));
    EXPECT_TRUE(box->physObj->axisY == zAxis);
    _tBox& shape = *static_cast<_tBox*>(m.geomObjects[1]->shape);
    EXPECT_TRUE(shape.half == tVect3(0.5f, 0.25f, 0.75f));
    EXPECT_TRUE(shape.axes.Row(1) == zAxis);
    // Its box of the world axes takes the turned local axes.
    const _tBox bbox = m.GetBBox(box);
    // This equals the half size of the model's bound. The turned extents alone would give (0.5,
    // 0.75, 0.25) along the world axes.
    EXPECT_TRUE(bbox.half == tVect3(1, 1, 1));

    // Mass from the model's brush boxes.
    box->volume = 1.0f;
    EXPECT_FLOAT_EQ(ComputeMassFromBoxes(box, &f.model), 300.0f);
    box->volume = 10.0f;
    // Ten times the volume only doubles the mass, from 300 to 600, so the mass is not simply
    // proportional to the object's volume.
    EXPECT_FLOAT_EQ(ComputeMassFromBoxes(box, &f.model), 600.0f);
    cPhysicsObject* wall = snew<cPhysicsObject>(0.0f, 1.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(ComputeMassFromBoxes(wall, &f.model), 0.0f);
    sdelete(wall);
}

TEST_F(cPhysManagerParts, EntitiesBindAndBrushModelsApply)
{
    tModelFixture f;
    cPhysManager m(3, 0);
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    ASSERT_EQ(m.AddObject(a, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
    cObjEntity* e = snew<cObjEntity>();
    e->SetModel(&f.model);
    // With this bit set, binding an entity also takes over the entity's brush model; b is left
    // without a collision model after the same call.
    a->physObj->flags |= 0x20000;
    m.SetObjEntity(0, e);
    m.SetObjEntity(1, e);
    EXPECT_EQ(a->entity, e);
    EXPECT_EQ(b->entity, e);
    EXPECT_EQ(m.colModels[0], &f.model);   // flagged to take it
    EXPECT_EQ(m.colModels[1], nullptr);
    m.SetObjEntity(1, nullptr);   // nothing
    EXPECT_EQ(b->entity, e);
    // Unlike the form taking a slot index, which ignores a null entity, the form taking the object
    // unbinds with it.
    m.SetObjEntity(b, nullptr);
    EXPECT_EQ(b->entity, nullptr);
    // The model lives in the local fixture, so the entity lets go of it before it is destroyed.
    e->SetModel(nullptr);
    e->Destroy();
}

TEST_F(cPhysManagerParts, ExternalObjectsLeaveWithTheirFlagCleared)
{
    cPhysManager m(4, 0);
    cPhysicsObject* own = NewBox();
    ASSERT_EQ(m.AddObject(own, 0.5f, 0.5f, 0.5f), 1);
    // Visitors bring their geometric objects, which stay theirs when they leave.
    cPhysicsObject* ext[2] = {NewBox(), NewBox()};
    tGeometricObject* shapes[2];
    for (int i = 0; i < 2; ++i)
    {
        // The manager constructs the geometric object, but the test keeps the pointer, since the
        // shape must outlive the visitor's stay.
        shapes[i] = m.ConstructGeometricObject(PhysObjType(PHYS_OBJ_BOX));
        MakeBox(0.5f, 0.5f, 0.5f, *static_cast<_tBox*>(shapes[i]->shape));
        ASSERT_EQ(m.AddObject(ext[i], shapes[i]), 1);
        m.AddExternalObject2List(ext[i]);
        m.BackUpExternalData(ext[i]);
        EXPECT_TRUE(ext[i]->physObj->flags & 0x80);
    }
    EXPECT_EQ(m.nExternObjects, 2);
    // externData holds the visitors' slots: own has slot 0, so they are 1 and 2. An unused entry
    // is -1.
    EXPECT_EQ(m.externData[0], 1);
    EXPECT_EQ(m.externData[1], 2);
    m.RemoveExternalObjects();
    EXPECT_EQ(m.nExternObjects, 0);
    EXPECT_EQ(m.externData[0], -1);
    EXPECT_EQ(m.nObjects, 1);
    EXPECT_EQ(m.GetObjectA(0), own);
    for (int i = 0; i < 2; ++i)
    {
        cPhysicsObject* o = ext[i];
        EXPECT_FALSE(o->physObj->flags & 0x80);
        EXPECT_EQ(o->physManager, nullptr);
        EXPECT_FALSE(o->IsInActiveList());
        // The slot forgets the shape without freeing it; the shape is handed back in just below.
        EXPECT_EQ(m.geomObjects[1 + i], nullptr);
        // Back for good: the manager owns object and shape again.
        ASSERT_EQ(m.AddObject(o, shapes[i]), 1);
    }
}

}
