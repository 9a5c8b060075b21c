// The physics manager end to end: its fixed-step frame, objects that land,
// settle and are woken, the bridge and the manager indices, the slots and
// their refusals, and a pinned run.
#include <gtest/gtest.h>

#include <cstring>

#include "core/debug_system.h"
#include "phys_manager_test_support.h"
#include "physics/coll_complex.h"
#include "physics/rigid_world.h"

using namespace phys_manager_test;

namespace {

// Steps physics managers through Update and checks how frame time splits into 0.01 s steps, how
// boxes and a player land, move, sleep and wake, and what managers have in common. Several tests
// fill a cFloorManager with Build, step it, then read its lists and counters and the objects'
// state; Build has to run before boxes or player is used. The bridge, world and geometry manager
// are globals shared by all managers, so the end of one manager is felt by the others.
class cPhysManagerFrame : public cManagerTest
{
protected:
    // Three boxes from AddObject(o, x, y, z) and a player, in 8 slots.
    void Build(cFloorManager& m)
    {
        // The boxes start at heights 1, 1.5 and 2, so they reach the floor at different times.
        for (int i = 0; i < 3; ++i)
        {
            cPhysicsObject* b = NewBox();
            b->SetPosition(tVect3(-3.0f + 3.0f * i, 1.0f + 0.5f * i, 0.0f));
            ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
            boxes[i] = b;
        }
        player = NewPlayer();
        player->SetPosition(tVect3(0.0f, 0.9f, 5.0f));
        ASSERT_EQ(m.AddObject(player, 0.4f, 0.9f, 0.4f), 1);
    }
    cPhysicsObject* boxes[3] = {};
    cPhysicsObject* player = nullptr;
};

TEST_F(cPhysManagerFrame, WholeStepsRunAndTheRestIsCarried)
{
    cFloorManager m(8, 0);
    Build(m);
    struct tCase
    {
        // The time expected to be carried in from the row before; 0 clears it instead.
        float rest, dt;
        int steps, result;
    };
    // The order of rows matters: 0.025 runs two steps and leaves 0.005, which the second row's
    // 0.005 fills up to one more step. A frame of 0.009 runs none and returns 0, and a whole
    // second runs all its 100 steps in one call.
    const tCase cases[] = {
        {0.0f, 0.025f, 2, 1},
        {0.005f, 0.005f, 1, 1},
        {0.0f, 0.009f, 0, 0},
        {0.0f, 1.0f, 100, 1},
    };
    float rest = 0.0f;
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.dt);
        if (c.rest == 0.0f)
            m.timeRest = 0.0f;
        else
            EXPECT_NEAR(m.timeRest, c.rest, 1e-6f);
        m.steps = 0;
        rest = m.timeRest;
        EXPECT_EQ(m.Update(c.dt), c.result);
        EXPECT_EQ(m.steps, c.steps);
        EXPECT_NEAR(m.timeRest, rest + c.dt - 0.01f * c.steps, 1e-5f);
        if (c.steps)
        {
            EXPECT_EQ(m.activeCount, m.activeList->impl->count);
        }
    }
    EXPECT_EQ(m.timeFactor, 1.0f);
}

TEST_F(cPhysManagerFrame, OneStepRunsTheTwelveOperationsInOrder)
{
    cFloorManager m(8, 0);
    Build(m);
    m.record = true;
    m.Update(0.01f);
    // Twelve letters, but f stands both sixth and eleventh and k is absent.
    EXPECT_EQ(m.order, "abcdefghijfl");
}

TEST_F(cPhysManagerFrame, WithoutObjectsOnlyTheWorldSteps)
{
    cFloorManager m(8, 0);
    ASSERT_TRUE(g_pPhysBridge);
    ASSERT_TRUE(g_pPhysWorld);
    // The result is 1 although no fixed step ran, and the time goes to the bridge's account
    // instead of timeRest.
    EXPECT_EQ(m.Update(0.025f), 1);
    EXPECT_EQ(m.steps, 0);
    EXPECT_EQ(m.timeRest, 0.0f);
    // One world step of 0.03 s, paid in advance.
    EXPECT_NEAR(g_pPhysBridge->GetAccount(), -0.005f, 1e-6f);
    EXPECT_EQ(g_pPhysBridge->GetWorldSteps(), 1);
    // The account rises from -0.005 to 0.005. Anything above zero is enough for a world step,
    // which leaves -0.025.
    EXPECT_EQ(m.Update(0.01f), 1);
    EXPECT_NEAR(g_pPhysBridge->GetAccount(), 0.005f - 0.03f, 1e-6f);
    EXPECT_EQ(g_pPhysBridge->GetWorldSteps(), 2);
    // After three steps the account is 0.075 - 0.09 = -0.015, so the third ran with only 0.015
    // owed.
    EXPECT_EQ(m.Update(0.1f), 1);   // 0.075 owed: three steps
    EXPECT_EQ(g_pPhysBridge->GetWorldSteps(), 5);
}

TEST_F(cPhysManagerFrame, BoxesLandSettleAndStop)
{
    cFloorManager m(8, 0);
    Build(m);
    // The loop waits for an empty active list, so the player is taken out to leave only the boxes
    // to settle.
    m.RemoveObject(player, 1, 1);
    for (int i = 0; i < 300 && m.activeList->impl->count; ++i)
        m.Update(0.01f);
    EXPECT_EQ(m.activeList->impl->count, 0);
    for (cPhysicsObject* b : boxes)
    {
        EXPECT_NEAR(b->physObj->position.y, 0.5f, 0.02f);
        EXPECT_FALSE(b->IsInActiveList());
    }
    // A force wakes its box, which takes part in the next steps again.
    boxes[1]->AddInstForce(tVect3(0.0f, 20000.0f, 0.0f));
    m.Update(0.01f);
    EXPECT_TRUE(boxes[1]->IsInActiveList());
    // Neighbouring boxes are 3 apart and 1 wide, so there is no contact through which the wake
    // could spread.
    EXPECT_FALSE(boxes[0]->IsInActiveList());
}

TEST_F(cPhysManagerFrame, BoxesSideBySideStopTogetherAndWakeEachOther)
{
    cFloorManager m(8, 0);
    m.pairs = true;
    cPhysicsObject* a = NewBox();
    cPhysicsObject* b = NewBox();
    a->SetPosition(tVect3(0.0f, 0.6f, 0.0f));
    // With half sizes of 0.5 and centres 0.96 apart, the boxes overlap by 0.04 from the start.
    b->SetPosition(tVect3(0.96f, 0.6f, 0.0f));
    ASSERT_EQ(m.AddObject(a, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(b, 0.5f, 0.5f, 0.5f), 1);
    int stoppedA = -1, stoppedB = -1;
    for (int i = 0; i < 400 && (stoppedA < 0 || stoppedB < 0); ++i)
    {
        m.Update(0.01f);
        if (stoppedA < 0 && !a->IsInActiveList())
            stoppedA = i;
        if (stoppedB < 0 && !b->IsInActiveList())
            stoppedB = i;
    }
    // Without this check two boxes that never stopped would pass the next one as -1 == -1.
    ASSERT_GE(stoppedA, 0);
    EXPECT_EQ(stoppedA, stoppedB);
    // Each records the other, with opposite normals.
    const tPhysBodyInContact* ab = nullptr;
    const tPhysBodyInContact* ba = nullptr;
    // The index is the slot: a was added first and has 0, b has 1.
    for (int k = 0; k < a->physObj->nBodiesInContact; ++k)
        if (a->physObj->bodiesInContact[k].index == 1)
            ab = &a->physObj->bodiesInContact[k];
    for (int k = 0; k < b->physObj->nBodiesInContact; ++k)
        if (b->physObj->bodiesInContact[k].index == 0)
            ba = &b->physObj->bodiesInContact[k];
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->manager, m.manIndex);
    EXPECT_TRUE(ab->normal == -ba->normal);

    // A force wakes a; its start wakes the neighbour it rested against.
    a->AddInstForce(tVect3(0.0f, 300.0f, 0.0f));
    m.ActivateObjects();
    EXPECT_TRUE(a->IsInActiveList());
    // At this point b may be only queued or already active; either shows that the wake was passed
    // on.
    EXPECT_TRUE(Has(m.toForceActivateList, b) || b->IsInActiveList());
}

TEST_F(cPhysManagerFrame, PlayerWalksRunsAndJumps)
{
    cFloorManager m(8, 0);
    Build(m);
    for (int i = 0; i < 30; ++i)   // the player lands first
        m.Update(0.01f);
    ASSERT_TRUE(player->physObj->IsOnGround());
    const tVect3 dir(0.0f, 0.0f, 2.0f);   // not unit: the manager scales it
    player->WalkForward(dir);
    m.Update(0.01f);
    // A direction of length 2 used unscaled would give 6 here instead of 3.
    EXPECT_NEAR(VectLen(player->userVelocity), 3.0f, 1e-5f);
    EXPECT_NEAR(player->userVelocity.z, 3.0f, 1e-5f);

    player->ForceStop();
    m.Update(0.01f);
    player->RunForward(dir);
    for (int step = 1; step <= 16; ++step)
    {
        m.Update(0.01f);
        // Running gains 0.2 per step from the walking speed: 3.2 after step 1, 5.8 after step 14,
        // then 6 from step 15 on. Step 16 shows that the speed stays there.
        const float want = step >= 15 ? 6.0f : 3.0f + 0.2f * step;
        EXPECT_NEAR(player->userVelocity.z, want, 1e-4f) << "step " << step;
    }

    player->ForceStop();
    for (int i = 0; i < 30; ++i)
        m.Update(0.01f);
    ASSERT_TRUE(player->physObj->IsOnGround());
    const float before = player->physObj->linearSpeed.y;
    player->Jump(yAxis);
    m.Update(0.01f);
    // The step uses up the request, so one call gives one jump.
    EXPECT_EQ(player->jump, 0.0f);
    // The same step also applies gravity: 4.6 - 0.0981 = 4.5019. The tolerance of 0.05 is small
    // enough to notice if that part were absent.
    EXPECT_NEAR(player->physObj->linearSpeed.y - before, 4.6f - 9.81f * 0.01f, 0.05f);
}

TEST_F(cPhysManagerFrame, ManagersNumberThemselvesAndShareOneBridge)
{
    cPhysManager* first = snew<cPhysManager>();
    cPhysManager* second = snew<cPhysManager>();
    EXPECT_EQ(first->manIndex, 0);
    EXPECT_EQ(second->manIndex, 1);
    cPhysBridge* bridge = g_pPhysBridge;
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(g_pPhysWorld);

    sdelete(first);
    // Any destructor takes the bridge, world and geometry manager of all.
    EXPECT_EQ(g_pPhysBridge, nullptr);
    EXPECT_EQ(g_pPhysWorld, nullptr);
    EXPECT_EQ(second->Update(0.02f), 1);   // skips the missing bridge

    cPhysManager* third = snew<cPhysManager>();
    // Numbering started again when first was destroyed, although second is still alive with index
    // 1.
    EXPECT_EQ(third->manIndex, 0);
    EXPECT_TRUE(g_pPhysBridge);
    // Clean keeps index 0 for manager 0; any other takes the next index.
    third->Clean();
    EXPECT_EQ(third->manIndex, 0);
    second->Clean();
    // This is a newly taken number, the next after third's 0, and only happens to equal the old
    // one.
    EXPECT_EQ(second->manIndex, 1);
    // This also takes the bridge and world that came with third, so third's destructor runs with
    // them already gone.
    sdelete(second);
    sdelete(third);
}

TEST_F(cPhysManagerFrame, ACompoundTakenBackBeforeTeardownKeepsItsMembers)
{
    cPhysManager* m = snew<cPhysManager>();
    ASSERT_TRUE(g_pPhysCollMan);
    auto* compound = snew<COLLISION_BRUTE::cCollComplex>();
    COLLISION_BRUTE::cCollGeom* parts[3];
    for (auto*& g : parts)
        g = compound->CreateCollBox();
    // Physics on: the members join the world's geometry manager...
    for (auto* g : parts)
        g_pPhysCollMan->AddGeom(g);
    // A geometry has one parent at a time: adding it to the other manager took it out of the
    // compound.
    EXPECT_EQ(compound->GetNumGeoms(), 0);
    EXPECT_EQ(g_pPhysCollMan->GetNumGeoms(), 3);
    // ...and physics off takes them back before the level's manager goes,
    // which deletes the geometry manager with whatever it still lists.
    for (auto* g : parts)
        compound->AddGeom(g);
    sdelete(m);
    EXPECT_EQ(g_pPhysCollMan, nullptr);
    EXPECT_EQ(compound->GetNumGeoms(), 3);
    for (auto* g : parts)
        EXPECT_EQ(g->GetParent(), static_cast<COLLISION_BRUTE::cCollMan*>(compound));
    sdelete(compound);
}

TEST_F(cPhysManagerFrame, SizesOutsideTheSavedRangeAreRefused)
{
    for (const auto& sizes : {std::pair<int, int>{-1, 0}, {0, -1}, {0xffff, 0}, {0, 0xffff}})
    {
        EXPECT_ANY_THROW(cPhysManager m(sizes.first, sizes.second));
        // An object whose constructor throws gets no destructor call, so the shared counter is put
        // back by hand.
        cPhysManager::countManIndex = -1;
    }
    cPhysManager largest(0xfffe, 0);
    EXPECT_EQ(largest.maxObjects, 0xfffe);
}

TEST_F(cPhysManagerFrame, PinnedRunIsRepeatable)
{
    // The manager lives inside the lambda, so it and the shared world are gone before the second
    // run starts.
    auto run = [this]() {
        cFloorManager m(8, 0);
        m.pairs = true;
        Build(m);
        player->WalkForward(tVect3(1.0f, 0.0f, 0.0f));
        boxes[0]->AddInstForce(tVect3(200.0f, 0.0f, 50.0f));
        phys_obj_test::tDigest d;
        for (int i = 0; i < 300; ++i)
            m.Update(0.01f);
        // The digest depends on the order in which values are added, so objects are taken by slot
        // and empty slots skipped.
        for (int i = 0; i < m.objectSlots; ++i)
            if (cPhysicsObject* o = m.objects[i])
            {
                const cPhysObj& b = *o->physObj;
                d.Add(b.position);
                for (int r = 0; r < 3; ++r)
                    d.Add(b.orientation.Row(r));
                d.Add(b.linearSpeed);
                d.Add(b.angularSpeed);
                const int32_t ints[3] = {b.levelFromGround, b.nContacts, static_cast<int32_t>(b.flags)};
                d.Add(ints, sizeof ints);
            }
        return d;
    };
    const phys_obj_test::tDigest a = run();
    const phys_obj_test::tDigest b = run();
    // Equal bytes show that nothing left from the first run affects the second. The fixed hash
    // below also catches a change that is repeatable, such as another order of operations or
    // another set of digested values.
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.h, 0x79591ba420185753ull) << std::hex << a.h;
}

}
