// The world's lists, ids, factories and contact pool.
#include <cmath>
#include <limits>

#include "core/guard.h"
#include "core/memory.h"
#include "log_fixture.h"
#include "physics_test_world.h"
#include "platform/crt.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

class cRigidWorldTest : public cLogTest
{
protected:
    void TearDown() override
    {
        tScriptedTester::Script() = nullptr;
        cLogTest::TearDown();
    }
};

TEST_F(cRigidWorldTest, ListsIdsAndFactories)
{
    cPhysWorld world;
    EXPECT_EQ(world.GetGravity(), -9.81f);
    EXPECT_EQ(world.GetCFM(), 0.001f);
    EXPECT_EQ(world.GetERP(), 0.2f);

    cPhysObject* a = world.CreatePhysBody(2, 0);   // added although add is 0
    cPhysObject* b = world.CreatePhysBody(6, 1);   // bit 0x4 wins: a bone body
    EXPECT_EQ(world.GetNumObjects(), 2);
    EXPECT_EQ(a->GetId(), 0);
    EXPECT_EQ(b->GetId(), 1);
    EXPECT_EQ(world.GetFirstBody(), b);            // the newest at the head
    EXPECT_EQ(b->GetType(), PHYS_BODY_BONE);
    EXPECT_NE(dynamic_cast<cPhysObjectBone*>(b), nullptr);
    EXPECT_EQ(a->GetType(), PHYS_BODY_PLAIN);
    EXPECT_EQ(world.FindBodyId(0), a);
    EXPECT_EQ(world.FindBodyId(7), nullptr);

    EXPECT_EQ(world.CreatePhysBody(1, 1), nullptr);
    EXPECT_NE(LogText().find("Unknown object type: \"1\"\n"), std::string::npos);
    EXPECT_EQ(world.GetNumObjects(), 2);

    // Joints: kinds 1 to 7 made; add 0 leaves them out of the list.
    cPhysJoint* loose = world.CreatePhysJoint(PHYS_JOINT_BS, 0);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(world.GetNumJoints(), 0);
    EXPECT_EQ(loose->GetParent(), nullptr);
    struct
    {
        int type;
        bool made;
    } kinds[] = {{1, true}, {2, true}, {3, true}, {4, true}, {5, true},
                 {6, true}, {7, true}, {0, false}, {8, false}, {-1, false}};
    for (const auto& k : kinds)
    {
        cPhysJoint* j = world.CreatePhysJoint(k.type, 1);
        EXPECT_EQ(j != nullptr, k.made) << k.type;
        if (j)
        {
            EXPECT_EQ(j->GetType(), k.type);
        }
    }
    EXPECT_EQ(world.GetNumJoints(), 7);
    EXPECT_EQ(world.GetFirstJoint()->GetId(), 8);   // ids are shared by bodies and added joints

    // Connections.
    EXPECT_EQ(world.AreConnected(a, a), 1);
    EXPECT_EQ(world.AreConnected(a, nullptr), 0);
    EXPECT_EQ(world.AreConnected(a, b), 0);
    loose->SetBodies(a, b);
    EXPECT_EQ(world.AreConnected(a, b), 1);
    EXPECT_EQ(world.AreConnected(b, a), 1);

    // Removing: a foreign object changes nothing; a joint detaches.
    cPhysWorld other;
    EXPECT_EQ(other.RemoveObject(a), 0);
    EXPECT_EQ(world.RemoveJoint(loose), 0);   // never added
    world.AddJoint(loose);
    EXPECT_EQ(world.RemoveJoint(loose), 1);
    EXPECT_EQ(world.AreConnected(a, b), 0);
    EXPECT_EQ(world.RemoveObject(a), 1);
    EXPECT_EQ(world.GetFirstBody(), b);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(a->GetParent(), nullptr);
    other.AddObject(a);                        // a new id from the other world
    EXPECT_EQ(a->GetId(), 0);
    other.Clear();
    sdelete(loose);

    // Gravity: only y is set.
    world.gravity = tVect3(1.0f, -9.81f, 0.0f);
    world.SetGravity(-5.0f);
    EXPECT_EQ(world.gravity.x, 1.0f);
    EXPECT_EQ(world.gravity.y, -5.0f);
    world.Clear();
    EXPECT_EQ(world.GetNumObjects(), 0);
    EXPECT_EQ(world.GetNumJoints(), 0);
}

TEST_F(cRigidWorldTest, TestCollisionsAttachesReusedContacts)
{
    cTestWorld world;
    world.InitContactList();
    world.SetCollisionTester(tScriptedTester::Test);
    cPhysObject* a = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 0.5f, 0));
    cPhysObject* b = AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 1.5f, 0));
    cPhysJoint* chain = AddBall(world, a, b, tVect3(0, 1, 0));

    // Three contacts: a pair, one with only body 2 (swapped), one with none.
    tScriptedTester::Script() = [&](cPhysJointContact** pool, int) {
        PutContact(pool[0], tVect3(0, 1, 0), tVect3(0, 1, 0), 0.01f, b, a);
        PutContact(pool[1], tVect3(0, 0, 0), tVect3(0, 1, 0), 0.02f, nullptr, a);
        PutContact(pool[2], tVect3(5, 0, 0), tVect3(0, 1, 0), 0.03f, nullptr, nullptr);
        return 3;
    };
    world.TestCollisions();
    EXPECT_EQ(world.GetNumColls(), 3);        // the bodiless contact is counted
    EXPECT_EQ(world.GetNumJoints(), 3);       // but only two are attached
    cPhysJointContact** pool = world.contactPool;
    EXPECT_EQ(pool[2]->GetParent(), nullptr);
    EXPECT_EQ(pool[0]->GetBody1(), b);
    EXPECT_EQ(pool[0]->IsFlagSet(PHYS_JOINT_REVERSE), 0u);
    EXPECT_EQ(pool[1]->GetBody1(), a);
    EXPECT_EQ(pool[1]->GetBody2(), nullptr);
    EXPECT_EQ(pool[1]->IsFlagSet(PHYS_JOINT_REVERSE), PHYS_JOINT_REVERSE);
    EXPECT_EQ(pool[0]->mode, 0x18);
    EXPECT_EQ(pool[0]->mu, std::numeric_limits<float>::infinity());
    EXPECT_EQ(pool[0]->mu2, 0.1f);
    EXPECT_EQ(pool[0]->bounce, 0.8f);
    EXPECT_EQ(pool[0]->bounceVel, 0.7f);
    EXPECT_EQ(pool[0]->softErp, 0.4f);
    EXPECT_EQ(pool[0]->softCfm, 0.003f);
    EXPECT_EQ(world.AreConnected(a, b), 1);

    // The second round: the first's contacts leave; a reused entry attached
    // without a swap loses the reverse flag; a taken entry is replaced.
    cPhysJointContact* taken = pool[0];
    world.RemoveContactFromCache(taken);
    EXPECT_EQ(pool[0], nullptr);
    EXPECT_EQ(world.RemoveJoint(taken), 1);
    tScriptedTester::Script() = [&](cPhysJointContact** p, int capacity) {
        for (int i = 0; i < capacity; i++)
            EXPECT_NE(p[i], nullptr) << i;
        PutContact(p[1], tVect3(0, 0, 0), tVect3(0, 1, 0), 0.0f, a, nullptr);
        PutContact(p[0], tVect3(0, 0, 0), tVect3(0, 1, 0), 0.0f, nullptr, nullptr);
        return 2;
    };
    world.TestCollisions();
    EXPECT_EQ(world.GetNumJoints(), 2);
    EXPECT_NE(pool[0], taken);
    EXPECT_EQ(pool[1]->IsFlagSet(PHYS_JOINT_REVERSE), 0u);
    int contacts = 0;
    for (cPhysJoint* j = world.GetFirstJoint(); j; j = j->GetNext())
        contacts += j->GetType() == PHYS_JOINT_CONTACT;
    EXPECT_EQ(contacts, 1);
    EXPECT_EQ(b->GetFirstJoint()->joint, chain);   // b keeps only the chain link
    EXPECT_EQ(b->GetFirstJoint()->next, nullptr);
    sdelete(taken);

    // A tester claiming more than the capacity is held to it.
    tScriptedTester::Script() = [&](cPhysJointContact**, int capacity) { return capacity + 10; };
    world.TestCollisions();
    EXPECT_EQ(world.GetNumColls(), 256);

    // Without a tester the last contacts stay.
    world.SetCollisionTester(nullptr);
    const int joints = world.GetNumJoints();
    world.TestCollisions();
    EXPECT_EQ(world.GetNumJoints(), joints);
    world.Clear();
}

TEST_F(cRigidWorldTest, UpdateWithoutBodiesTouchesNothingAndRestoresPrecision)
{
    cTestWorld world;
    world.InitContactList();
    world.SetCollisionTester(tScriptedTester::Test);
    int calls = 0;
    tScriptedTester::Script() = [&](cPhysJointContact**, int) { return ++calls, 0; };
    world.Update(0.03f);
    EXPECT_EQ(calls, 0);

    // The step runs at 24-bit precision and puts the caller's word back,
    // also when an error leaves it.
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, _PC_53);
    AddBox(world, 1.0f, tVect3(1, 1, 1), tVect3(0, 0, 0));
    unsigned seen = 0;
    tScriptedTester::Script() = [&](cPhysJointContact**, int) -> int {
        seen = _controlfp(0, 0) & _MCW_PC;
        throw cBackTraceException();
    };
    _controlfp(_PC_64, _MCW_PC);
    EXPECT_THROW(world.Update(0.03f), cBackTraceException);
    EXPECT_EQ(seen, _PC_24);
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, _PC_64);
    _controlfp(_PC_53, _MCW_PC);
    world.Clear();
}

} // namespace
