// Determinism: the door and the chain stepped twice give the same states,
// and the same digest in every build.
#include <cstdint>
#include <cstring>

#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_ball.h"
#include "physics/phys_constraint_hinge.h"

using namespace phys_constraint_test;

namespace {

using cConstraintDigest = cConstraintTest;

// FNV-1a over the bytes of every body's position and speed after each step.
struct tConstraintDigest
{
    uint64_t h = 1469598103934665603ull;
    // The hash carries on from call to call, so the order of steps, bodies and fields is part of
    // the result. It takes the bit patterns of the floats: a change in the last bit, or -0 in
    // place of 0, gives another digest.
    void Add(const tVect3& v)
    {
        const float f[3] = {v.x, v.y, v.z};
        unsigned char bytes[12];
        memcpy(bytes, f, sizeof bytes);
        for (unsigned char b : bytes)
            h = (h ^ b) * 1099511628211ull;
    }
    void Add(cPhysicsObject* b)
    {
        Add(b->physObj->position);
        Add(b->physObj->linearSpeed);
    }
};

uint64_t RunDoor()
{
    cPhysicsObject* door = NewBall(1.0f, tVect3(1, 0, 0));
    // Declared outside the block because the joint must be destroyed before its door is deleted,
    // while the result has to outlive both.
    uint64_t h;
    {
        cJoint joint(PHYS_JOINT_HINGE);
        joint.SetBodies(nullptr, door);
        auto* hinge = static_cast<cHinge*>(joint.constraint);
        hinge->Init(tVect3(0, 1, 0), tVect3(0, 0, 0));
        hinge->SetAngleConstraint(0.0f, 90.0f);
        // Given once before the loop, so it acts in the first step only; after that the door moves
        // between its limits on its own speed.
        door->AddInstForce(tVect3(0, 0, 3000));
        tConstraintDigest d;
        for (int i = 0; i < 1000; ++i)
        {
            Step({door}, {hinge});
            d.Add(door);
        }
        h = d.h;
    }
    delete door;
    return h;
}

uint64_t RunChain()
{
    cPhysicsObject* top = NewBall(0.0f, tVect3(0, 0, 0));
    // The middle link starts 0.5 off the line, which takes the swing out of a single plane; the
    // second and third arms are sqrt(1.25), about 1.118, long.
    cPhysicsObject* b[3] = {NewBall(1.0f, tVect3(1, 0, 0)), NewBall(1.0f, tVect3(2, 0, 0.5f)),
                            NewBall(1.0f, tVect3(3, 0, 0))};
    uint64_t h;
    {
        cJoint j[3] = {cJoint(PHYS_JOINT_BALL_AND_SOCKET), cJoint(PHYS_JOINT_BALL_AND_SOCKET),
                       cJoint(PHYS_JOINT_BALL_AND_SOCKET)};
        cPhysicsObject* up[3] = {top, b[0], b[1]};
        cConstraint* c[3];
        for (int i = 0; i < 3; ++i)
        {
            j[i].SetBodies(up[i], b[i]);
            // The joint point is an offset from the upper body, so zero puts each joint at the
            // centre of the body above.
            static_cast<cBallAndSocket2*>(j[i].constraint)->SetJointParameters(tVect3(0, 0, 0), 0.0f, 360.0f);
            c[i] = j[i].constraint;
        }
        tConstraintDigest d;
        for (int i = 0; i < 1000; ++i)
        {
            Step({top, b[0], b[1], b[2]}, {c[0], c[1], c[2]});
            // The immovable top is stepped but not hashed.
            for (cPhysicsObject* o : b)
                d.Add(o);
        }
        h = d.h;
    }
    delete top;
    for (cPhysicsObject* o : b)
        delete o;
    return h;
}

TEST_F(cConstraintDigest, DoorAndChainRepeatExactly)
{
    const uint64_t door = RunDoor(), chain = RunChain();
    // The second runs start in the world the first ones left, so equality also shows that no state
    // carries over.
    EXPECT_EQ(RunDoor(), door);
    EXPECT_EQ(RunChain(), chain);
    // Pinned: the same in the optimised and the sanitizer build.
    EXPECT_EQ(door, 0x3fddcc58f8a456ccull) << std::hex << door;
    // If only the pinned values fail, the motion still repeats but its arithmetic or step order
    // has changed.
    EXPECT_EQ(chain, 0x8bbeae5101a61936ull) << std::hex << chain;
}

} // namespace
