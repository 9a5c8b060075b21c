// The world block: its exact bytes, a round trip that re-attaches joints,
// the skeleton container, the contact pool's size, and broken or mutated
// blocks (a logged error and 0 with nothing left behind, or a correct load).
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "log_fixture.h"
#include "physics/rigid_skel_ctrl.h"
#include "physics_test_block.h"
#include "physics_test_support.h"
#include "physics_test_world.h"

using namespace PHYSICS;
using namespace physics_test;

namespace {

class cWorldBlockTest : public cLogTest
{
protected:
    void TearDown() override
    {
        // The script is shared by the tests and outlives each one. PoolKeepsItsSize installs a
        // lambda that captures a local by reference, so it has to be dropped before another test
        // can call it.
        tScriptedTester::Script() = nullptr;
        cLogTest::TearDown();
    }
};

// Saves the world and returns the bytes written. When result is given it receives the value Save
// returned, so a test can hold that count against the real length of the block.
std::vector<unsigned char> SaveBlock(cPhysWorld& world, int* result = nullptr)
{
    cByteStream out;
    const int r = world.Save(&out);
    if (result)
        *result = r;
    return Bytes(out);
}

// Each body's record by id.
std::map<int, std::vector<unsigned char>> Records(cPhysWorld& world)
{
    std::map<int, std::vector<unsigned char>> out;
    for (cPhysObject* b = world.GetFirstBody(); b; b = b->GetNext())
    {
        cByteStream s;
        // The qualified call bypasses any override, so a bone body also yields just the common
        // record. Keying by id makes two worlds compare equal whatever the order of their body
        // lists.
        b->cPhysObject::Save(&s);
        out[b->id] = Bytes(s);
    }
    return out;
}

// Overwrites four bytes in place without changing the length. The copy goes through memcpy because
// offsets after a bone's name need not be multiples of four. The caller must keep at + 4 within
// the block.
void PutInt(std::vector<unsigned char>& bytes, size_t at, int v)
{
    memcpy(bytes.data() + at, &v, 4);
}

TEST_F(cWorldBlockTest, EmptyAndOneBodyBlocks)
{
    cPhysWorld world;
    world.UseIterativeMethod(1);
    int result = 0;
    const std::vector<unsigned char> empty = SaveBlock(world, &result);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(result, 44);
    // Six ints fill bytes 0 to 23. The first two are the body and joint counts, which the
    // broken-block cases patch at 0 and 4, and the fourth is the contact capacity.
    const int ints[6] = {0, 0, 0, 256, 2, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(IntAt(empty, 4 * i), ints[i]) << i;
    // Five floats follow from byte 24: CFM, ERP, then gravity x, y and z. With the ints that makes
    // 24 + 20 = 44 bytes, the whole of an empty block.
    const float floats[5] = {0.001f, 0.2f, 0.0f, -9.81f, 0.0f};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(FloatAt(empty, 24 + 4 * i), floats[i]) << i;

    world.CreatePhysBody(PHYS_BODY_PLAIN, 1);
    const std::vector<unsigned char> one = SaveBlock(world, &result);
    // A plain body adds 312 bytes, a 4-byte kind and a 308-byte record, so 44 + 312 = 356. The
    // kind of the first body therefore sits at 44 and its id at 48.
    EXPECT_EQ(one.size(), 356u);
    EXPECT_EQ(result, 356);
    EXPECT_EQ(IntAt(one, 0), 1);
    EXPECT_EQ(IntAt(one, 44), PHYS_BODY_PLAIN);
    world.Clear();
}

TEST_F(cWorldBlockTest, RoundTripReattachesJointsInReverseOrder)
{
    cPhysWorld world;
    cPhysObject* a = AddSampleBody(world, PHYS_BODY_PLAIN, tVect3(0, 1, 0), 1.0f);
    cPhysObject* b = AddSampleBody(world, PHYS_BODY_PLAIN, tVect3(0.5f, 1, 0), 2.0f);
    cPhysObject* c = AddSampleBody(world, PHYS_BODY_PLAIN, tVect3(1, 1, 0), 3.0f);
    auto* hinge = static_cast<cPhysJointHinge*>(world.CreatePhysJoint(PHYS_JOINT_HINGE, 1));
    hinge->SetBodies(a, nullptr);
    hinge->SetAnchor(tVect3(-0.1f, 1, 0));
    hinge->SetAxis(tVect3(0, 0, 1));
    auto* ball = static_cast<cPhysJointBS*>(world.CreatePhysJoint(PHYS_JOINT_BS, 1));
    // The newer body is deliberately body 1, so the stored pair is 2, 1. A loader that sorted or
    // swapped the ends would be caught by the checks after the reload.
    ball->SetBodies(c, b);
    ball->SetAnchor(tVect3(0.75f, 1, 0));
    world.Update(0.03f);   // ids 0-4, moved bodies

    int saved = 0;
    const std::vector<unsigned char> first = SaveBlock(world, &saved);
    // A joint entry is a 12-byte head (kind, body 1 id, body 2 id) and data whose length depends
    // on the kind: 80 bytes for the ball, 120 for the hinge. The total is 44 + 936 + 92 + 132 =
    // 1204. The hinge entry thus starts 92 bytes after the ball's.
    ASSERT_EQ(first.size(), 44u + 3 * 312 + (12 + 80) + (12 + 120));
    EXPECT_EQ(saved, static_cast<int>(first.size()));
    // Joints newest first: the ball (bodies 2, 1), then the hinge (0, -1).
    const size_t joints = 44 + 3 * 312;
    EXPECT_EQ(IntAt(first, joints), PHYS_JOINT_BS);
    EXPECT_EQ(IntAt(first, joints + 4), 2);
    EXPECT_EQ(IntAt(first, joints + 8), 1);
    EXPECT_EQ(IntAt(first, joints + 92), PHYS_JOINT_HINGE);
    EXPECT_EQ(IntAt(first, joints + 96), 0);
    // A side without a body is stored as id -1 and has to come back as a null pointer.
    EXPECT_EQ(IntAt(first, joints + 100), -1);
    const auto records = Records(world);
    world.Clear();

    tReadStream in(first);
    EXPECT_EQ(world.Load(&in.stream), saved);
    EXPECT_EQ(world.GetNumObjects(), 3);
    EXPECT_EQ(world.GetNumJoints(), 2);
    EXPECT_TRUE(Records(world) == records);
    // Reversed: the oldest body and joint come first now.
    EXPECT_EQ(world.GetFirstBody()->id, 0);
    // The block lists the newest first and loading puts each entry at the head of its list, so one
    // round trip turns both lists around. Joints find their bodies by id, which is why the
    // reversal does not disturb the ends.
    cPhysJoint* j = world.GetFirstJoint();
    ASSERT_EQ(j->GetType(), PHYS_JOINT_HINGE);
    EXPECT_EQ(j->GetBody1(), world.FindBodyId(0));
    EXPECT_EQ(j->GetBody2(), nullptr);
    cPhysJoint* k = j->GetNext();
    ASSERT_EQ(k->GetType(), PHYS_JOINT_BS);
    EXPECT_EQ(k->GetBody1(), world.FindBodyId(2));
    EXPECT_EQ(k->GetBody2(), world.FindBodyId(1));
    EXPECT_EQ(world.AreConnected(world.FindBodyId(1), world.FindBodyId(2)), 1);
    // New objects take ids past the loaded ones, also in a fresh world
    // loading a stored id above the count.
    std::vector<unsigned char> high = first;
    // Bodies are stored newest first, so this renames c from 2 to 40. The ball joint still asks
    // for body 2, finds none, and the load succeeds all the same.
    PutInt(high, 48, 40);   // the first body's id (its joint now names nothing)
    cPhysWorld fresh;
    tReadStream highIn(high);
    EXPECT_EQ(fresh.Load(&highIn.stream), saved);
    // The next id follows the highest one loaded, 40 + 1 = 41, and not the number of objects.
    // Counting on from the count would sooner or later hand out an id already in use.
    EXPECT_EQ(fresh.CreatePhysBody(PHYS_BODY_PLAIN, 1)->id, 41);
    fresh.Clear();

    const std::vector<unsigned char> second = SaveBlock(world);
    EXPECT_EQ(second.size(), first.size());
    // The same entries in reversed order give an equal length but different bytes. Loading this
    // second block reverses them again, so the third save must match the first byte for byte.
    EXPECT_FALSE(second == first);
    world.Clear();
    tReadStream again(second);
    EXPECT_EQ(world.Load(&again.stream), saved);
    EXPECT_TRUE(SaveBlock(world) == first);
    world.Clear();
}

TEST_F(cWorldBlockTest, BoneBodiesAndTheSkeletonContainer)
{
    cPhysWorld world;
    FillSampleWorld(world);
    const std::vector<unsigned char> block = SaveBlock(world);
    world.Clear();

    cPhysSkelCtrl* ctrl = CreatePhysSkelCtrl();
    cPhysicsBaseClass* base = ctrl;
    tReadStream in(block);
    EXPECT_GT(base->Load(&in.stream), 0);
    EXPECT_EQ(ctrl->GetNumObjects(), 3);
    EXPECT_EQ(ctrl->GetNumJoints(), 6);
    // Loading fills in bodies and joints only: the container gets neither a contact pool nor a
    // collision tester from the block.
    EXPECT_EQ(ctrl->contactPool, nullptr);
    EXPECT_EQ(ctrl->collisionTester, nullptr);
    auto* bone = dynamic_cast<cPhysObjectBone*>(ctrl->GetFirstBody()->GetNext()->GetNext());
    ASSERT_NE(bone, nullptr);
    EXPECT_STREQ(bone->GetBoneName(), "Bip01 Head");
    cPhysWorld* asWorld = ctrl;
    // Only the sizes are compared, because the reload reversed the lists. Saving through the world
    // pointer and through the base pointer must both write the complete block.
    EXPECT_TRUE(SaveBlock(*asWorld).size() == block.size());
    cByteStream viaBase;
    base->Save(&viaBase);
    EXPECT_EQ(viaBase.GetSize(), block.size());

    // Activation moves everything into the level's world; the joints keep
    // their bodies.
    std::vector<cPhysJoint*> joints;
    std::vector<std::pair<cPhysObject*, cPhysObject*>> ends;
    while (cPhysJoint* joint = ctrl->GetFirstJoint())
    {
        joints.push_back(joint);
        // The ends are noted before RemoveJoint, which detaches the joint from its bodies. They
        // are put back only after the bodies have moved too, so that joints and bodies end up in
        // the same world.
        ends.push_back({joint->GetBody1(), joint->GetBody2()});
        ctrl->RemoveJoint(joint);
        world.AddJoint(joint);
    }
    while (cPhysObject* body = ctrl->GetFirstBody())
    {
        ctrl->RemoveObject(body);
        world.AddObject(body);
    }
    for (size_t i = 0; i < joints.size(); i++)
        joints[i]->SetBodies(ends[i].first, ends[i].second);
    for (int i = 0; i < 10; i++)
        world.Update(0.03f);
    EXPECT_EQ(world.GetNumJoints(), 6);
    world.Clear();
    sdelete(base);

    // Kind 5 makes a bone body; kind 1 is refused.
    std::vector<unsigned char> kind5 = block;
    PutInt(kind5, 44, 5);
    cPhysWorld w5;
    tReadStream in5(kind5);
    EXPECT_GT(w5.Load(&in5.stream), 0);
    // The kind is tested by bits: 5 contains 0x4, which selects a bone body whatever other bits
    // are set. The entry was a bone already, so its record and name still fit.
    EXPECT_NE(dynamic_cast<cPhysObjectBone*>(w5.FindBodyId(IntAt(block, 48))), nullptr);
    w5.Clear();
}

TEST_F(cWorldBlockTest, PoolKeepsItsSize)
{
    cPhysWorld source;
    // Set by hand with no pool behind them, these values stand for a block whose contact figures
    // do not fit the world that loads it.
    source.contactCapacity = 1000;
    source.numContacts = 900;
    const std::vector<unsigned char> block = SaveBlock(source);

    cPhysWorld pooled;
    pooled.InitContactList();
    tReadStream in(block);
    EXPECT_EQ(pooled.Load(&in.stream), 44);
    // The capacity describes the array this world has allocated, so the stored 1000 must not
    // replace it. A tester told 1000 would be free to write past 256 entries.
    EXPECT_EQ(pooled.contactCapacity, 256);
    EXPECT_EQ(pooled.GetNumColls(), 0);
    // The -1 can't be a capacity, so the later check for 256 also proves that the tester ran.
    int handed = -1;
    tScriptedTester::Script() = [&](cPhysJointContact**, int capacity) {
        handed = capacity;
        return capacity + 10;
    };
    pooled.SetCollisionTester(tScriptedTester::Test);
    pooled.CreatePhysBody(PHYS_BODY_PLAIN, 1);
    pooled.TestCollisions();
    EXPECT_EQ(handed, 256);
    pooled.Clear();

    // Without a pool the values are data, kept as stored.
    cPhysWorld plain;
    tReadStream again(block);
    EXPECT_EQ(plain.Load(&again.stream), 44);
    EXPECT_EQ(plain.contactCapacity, 1000);
    EXPECT_EQ(plain.GetNumColls(), 900);
}

class cBrokenBlockTest : public cWorldBlockTest
{
protected:
    // Loads bytes into a fresh world: the result, and for a failure the
    // checks that it was logged and left nothing behind.
    int Load(const std::vector<unsigned char>& bytes, bool expectFailure)
    {
        // Marks the end of the log so far. One test loads many broken blocks in a row, and without
        // the mark the message of an earlier failure would satisfy the search for this one.
        const size_t logged = LogSize();
        cPhysWorld world;
        tReadStream in(bytes);
        const int result = world.Load(&in.stream);
        const std::string log = LogTextFrom(logged);
        if (result == 0)
        {
            EXPECT_EQ(world.GetNumObjects(), 0);
            EXPECT_EQ(world.GetNumJoints(), 0);
            EXPECT_EQ(world.GetFirstBody(), nullptr);
            EXPECT_NE(log.find("Physics world block:"), std::string::npos);
        }
        else
        {
            EXPECT_FALSE(expectFailure);
            // A correct load saves again and steps.
            cByteStream out;
            EXPECT_GT(world.Save(&out), 0);
            world.Update(0.03f);
        }
        // Covers both directions: a broken block that loads and a good one that is refused.
        EXPECT_EQ(result == 0, expectFailure);
        world.Clear();
        return result;
    }
};

TEST_F(cBrokenBlockTest, BrokenBlocksFailCleanly)
{
    cPhysWorld world;
    FillSampleWorld(world);
    const std::vector<unsigned char> block = SaveBlock(world);
    world.Clear();
    ASSERT_GT(Load(block, false), 0);

    // Every truncation, at the boundaries and inside the records.
    for (size_t size = 0; size < block.size(); size++)
    {
        SCOPED_TRACE(size);
        Load(std::vector<unsigned char>(block.begin(), block.begin() + size), true);
    }

    const size_t body0 = 44, body1 = body0 + 312, body2 = body1 + 312;   // the bone comes first
    (void)body2;
    const int boneFirst = IntAt(block, body0);
    ASSERT_EQ(boneFirst, PHYS_BODY_BONE);
    // The name makes the bone's entry longer than 312 bytes: 10 letters and a zero add 11, so it
    // ends at 44 + 312 + 11 = 367. Two plain entries follow and the first joint starts at 367 +
    // 624 = 991.
    const size_t boneEnd = body0 + 4 + 308 + strlen("Bip01 Head") + 1;
    const size_t joint0 = boneEnd + 2 * 312;
    struct
    {
        const char* what;
        size_t at;
        int value;
        bool fails;
    } cases[] = {
        {"body count -1", 0, -1, true},
        {"body count huge", 0, 0x7FFFFFFF, true},
        {"joint count -1", 4, -1, true},
        {"joint count huge", 4, 0x7FFFFFFF, true},
        {"joint count beyond the block", 4, 40, true},
        {"body kind 0", boneEnd, 0, true},
        {"body kind 1", boneEnd, 1, true},
        {"body kind 8", boneEnd, 8, true},
        {"joint kind 0", joint0, 0, true},
        {"joint kind 8", joint0, 8, true},
        {"joint kind -1", joint0, -1, true},
        {"body 1 id matching nothing", joint0 + 4, 1234, false},
        {"joint without body 1", joint0 + 4, -1, false},
        {"body 2 id matching nothing", joint0 + 8, -77, false},
        {"record type of a plain body in a bone entry", body0 + 16, PHYS_BODY_PLAIN, true},
        {"record type of a bone in a plain entry", boneEnd + 16, PHYS_BODY_BONE, true},
        {"record type 1", boneEnd + 16, 1, true},
        {"bone kind -1", body0, -1, false},
    };
    // Each case patches a fresh copy, so faults never add up. Unknown joint ends may load, since
    // that side is just left empty. Kind -1 loads because all its bits are set, 0x4 among them,
    // while 0, 1 and 8 select no body. An entry's kind and the type inside its record must agree
    // on plain or bone.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        std::vector<unsigned char> bad = block;
        PutInt(bad, k.at, k.value);
        Load(bad, k.fails);
    }

    // A bone name without its zero byte.
    std::vector<unsigned char> unnamed = block;
    // Overwrites the 10 letters and the terminator. The next zero byte lies inside the kind of the
    // following body, so a name read on to there would leave the later entries out of step.
    for (size_t i = body0 + 4 + 308; i < boneEnd; i++)
        unnamed[i] = 'x';
    Load(unnamed, true);
}

TEST_F(cBrokenBlockTest, MutatedBlocksLoadOrFailCleanly)
{
    cPhysWorld world;
    FillSampleWorld(world);
    const std::vector<unsigned char> block = SaveBlock(world);
    world.Clear();
    // The fixed seed gives the same 3000 mutants on every run, so the trial number in a message is
    // enough to find a failing one again.
    std::mt19937 rng(1277);
    int failures = 0;
    for (int trial = 0; trial < 3000; trial++)
    {
        std::vector<unsigned char> bytes = block;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++)
        {
            const size_t at = rng() % bytes.size();
            switch (rng() % 4)
            {
            case 0:
                bytes[at] = static_cast<unsigned char>(rng());
                break;
            case 1:
                bytes[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
                break;
            case 2:
                // Keeps at least one byte, so the modulo by the size in a later edit never divides
                // by zero.
                bytes.resize(at + 1);
                break;
            default:
            {
                // An int field at a 4-byte boundary set to an extreme.
                const int values[] = {-1, 0, 1, 8, 0x7FFFFFFF, static_cast<int>(0x80000000u)};
                // Rounds down, so 47 becomes 44. After a cut the four bytes may no longer fit, and
                // then the edit is skipped. Past the bone's name, which ends at 367, these
                // boundaries fall across the real fields, so the extremes also land as parts of
                // two neighbours.
                const size_t field = (at / 4) * 4;
                if (field + 4 <= bytes.size())
                    PutInt(bytes, field, values[rng() % 6]);
            }
            }
        }
        cPhysWorld mutant;
        tReadStream in(bytes);
        const int result = mutant.Load(&in.stream);
        if (result == 0)
        {
            failures++;
            // A failure may come after some entries were already built, so the world has to be
            // empty again and not merely report 0.
            EXPECT_EQ(mutant.GetNumObjects(), 0) << trial;
            EXPECT_EQ(mutant.GetNumJoints(), 0) << trial;
        }
        else
        {
            cByteStream out;
            EXPECT_GT(mutant.Save(&out), 0) << trial;
        }
        mutant.Clear();
    }
    // Both outcomes must occur. If every mutant failed or every one loaded, the loop would have
    // exercised just one of the two paths.
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, 3000);
}

} // namespace
