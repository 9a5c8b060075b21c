// Construction defaults, forces and their warnings, user force callbacks.
#include <gtest/gtest.h>

#include "log_fixture.h"
#include "phys_obj_test_support.h"

using namespace phys_obj_test;

namespace {

// Follows forces from the moment they are added to a body until a step uses them up. Permanent,
// instantaneous and user callback forces sit in separate fixed-size lists, ComputeForcesAndTorques
// sums them, and Integrate then clears the instantaneous ones. An object takes its weight from
// world.gravity at construction or Init, so the tests that want no weight zero the gravity before
// they create the object. Refused additions are checked through the log.
class PhysObjForces : public cPhysWorldLogTest
{
};

} // namespace

TEST_F(PhysObjForces, DefaultsAndTheTwoReservedForces)
{
    cPhysObj obj;
    EXPECT_EQ(obj.flags, 0x44440u);
    EXPECT_EQ(obj.levelFromGround, 1000);
    EXPECT_EQ(obj.maxLinearSpeed, 24.0f);
    EXPECT_EQ(obj.maxAngularSpeed, 8.0f);
    EXPECT_FLOAT_EQ(obj.airFriction, 0.12f);
    EXPECT_FLOAT_EQ(obj.airFriction2, 0.12f);
    EXPECT_EQ(obj.objType, 4);
    for (const tPhysContact& c : obj.contacts)
        EXPECT_EQ(c.otherIndex, -2);
    for (const tPhysBodyInContact& b : obj.bodiesInContact)
        EXPECT_TRUE(b.index == -1 && b.manager == -1);
    EXPECT_EQ(obj.weightForceId, 0);
    EXPECT_EQ(obj.reservedForceId, 1);
    EXPECT_FLOAT_EQ(obj.permForces[0].force.y, -9.81f);

    struct tCase
    {
        float mass, weight, invMass;
    };
    // Mass 2 gives a weight of 2 * -9.81 = -19.62 and an inverse of 0.5. Mass 0 means immovable:
    // its inverse is 0, with no division, and it has no weight.
    const tCase cases[] = {{2.0f, -19.62f, 0.5f}, {0.0f, 0.0f, 0.0f}};
    for (const tCase& c : cases)
    {
        cPhysObj m(c.mass, tVect3(1, 2, 3), tVect3(4, 5, 6));
        EXPECT_EQ(m.invMass, c.invMass);
        EXPECT_EQ(m.nPermForces, 2);
        EXPECT_FLOAT_EQ(m.permForces[m.weightForceId].force.y, c.weight);
        EXPECT_EQ(VectLen(m.permForces[m.reservedForceId].force), 0.0f);
        EXPECT_EQ(m.position.z, 3.0f);
        EXPECT_EQ(m.linearSpeed.x, 4.0f);
        // Both saved states start as the initial state.
        EXPECT_EQ(m.savedState->position.y, 2.0f);
        m.Return2PrevState();
        EXPECT_EQ(m.position.x, 1.0f);
    }
    // A later gravity change leaves the existing weight alone.
    world.gravity = -1.0f;
    EXPECT_FLOAT_EQ(obj.permForces[0].force.y, -9.81f);
    obj.Init();
    EXPECT_FLOAT_EQ(obj.permForces[0].force.y, -1.0f);
    EXPECT_EQ(obj.nPermForces, 2);
}

TEST_F(PhysObjForces, ListsLimitsAndWarnings)
{
    cPhysObj obj(1.0f);
    obj.objIndex = 7;
    // Slots 0 and 1 belong to the weight and the reserved force, so the first free id is 2. The
    // list holds four, which leaves room for two more.
    EXPECT_EQ(obj.AddPermForce(tVect3(1, 0, 0)), 2);
    EXPECT_EQ(obj.AddPermForce(tVect3(0, 1, 0), tVect3(1, 0, 0)), 3);
    EXPECT_EQ(LogText().find("[WARNING]"), std::string::npos);
    EXPECT_EQ(obj.AddPermForce(tVect3(0, 0, 1)), -1);
    EXPECT_NE(LogText().find("[WARNING] countPforce = 4\n"), std::string::npos);
    EXPECT_NE(LogText().find("[WARNING] objIndex = 7\n"), std::string::npos);

    size_t at = LogSize();
    // -1 is what AddPermForce returns when the list is full, so passing that result on is ignored
    // silently. Id 4, just past the last slot, is reported.
    obj.ModifyPermForce(-1, tVect3(5, 5, 5));
    EXPECT_EQ(LogTextFrom(at), "");
    obj.ModifyPermForce(4, tVect3(5, 5, 5));
    const std::string log = LogTextFrom(at);
    EXPECT_LT(log.find("[WARNING] forceID = 4\n"), log.find("[WARNING] objIndex = 7\n"));

    // Instantaneous forces: 0.001 or shorter is dropped, the 17th too.
    obj.AddInstForce(tVect3(0.001f, 0, 0));
    EXPECT_EQ(obj.nInstForces, 0);
    for (int i = 0; i < 16; i++)
        obj.AddInstForce(tVect3(1, 0, 0));
    at = LogSize();
    // On a full list the overload without a point drops the force silently, while the one with a
    // point logs a warning.
    obj.AddInstForce(tVect3(1, 0, 0));
    EXPECT_EQ(obj.nInstForces, 16);
    EXPECT_EQ(LogTextFrom(at), "");
    obj.AddInstForce(tVect3(1, 0, 0), tVect3(0, 1, 0));
    EXPECT_EQ(obj.nInstForces, 16);
    EXPECT_NE(LogTextFrom(at).find("[WARNING] countIforce = 16\n"), std::string::npos);
}

TEST_F(PhysObjForces, TotalsTorqueFreezeAndActivation)
{
    world.gravity = 0.0f;
    cPhysObj obj(1.0f);
    obj.DeactivateObject(1);
    // The arm (1, 0, 0) crossed with the force (0, 10, 0) gives (0, 0, 10), a torque about z
    // alone. Adding the force also wakes the object put to sleep above.
    obj.AddInstForce(tVect3(0, 10, 0), tVect3(1, 0, 0));
    EXPECT_TRUE(obj.flags & PHYS_STATE_ACTIVE);
    obj.ComputeForcesAndTorques();
    EXPECT_EQ(obj.force.y, 10.0f);
    EXPECT_EQ(obj.torque.x, 0.0f);
    EXPECT_EQ(obj.torque.y, 0.0f);
    EXPECT_EQ(obj.torque.z, 10.0f);

    // Without activation the force is held but the object sleeps on.
    obj.DeactivateObject(1);
    obj.AddInstForce(tVect3(0, 1, 0), 0);
    EXPECT_FALSE(obj.flags & PHYS_STATE_ACTIVE);

    // A frozen object keeps its totals, speeds and instantaneous forces.
    obj.flags |= PHYS_STATE_FROZEN;
    // With the total cleared by hand, a recomputation would show up, as the held force would make
    // y nonzero again.
    obj.force = nullVect;
    obj.ComputeForcesAndTorques();
    obj.Integrate(0.01f);
    EXPECT_EQ(obj.force.y, 0.0f);
    EXPECT_EQ(obj.nInstForces, 1);
    // dt keeps its earlier value rather than the 0.01 just passed in, so a frozen object does not
    // record the step.
    EXPECT_EQ(obj.dt, 0.02f);
}

namespace {

int g_calls;

// Keeps the contract: writes its force.
void Push(cPhysObj*, float dt, tVect3& f, tVect3&, void* context)
{
    g_calls++;
    EXPECT_EQ(dt, 0.01f);
    f = *static_cast<tVect3*>(context);
}

// Writes nothing and reads the scratch vector.
void Idle(cPhysObj*, float, tVect3& f, tVect3& scratch, void*)
{
    g_calls++;
    // The second Idle runs after a Push and after the first Idle wrote 100s, so both vectors must
    // be cleared before each callback.
    EXPECT_EQ(VectLen(f), 0.0f);
    EXPECT_EQ(VectLen(scratch), 0.0f);
    scratch = tVect3(100, 100, 100);
}

} // namespace

TEST_F(PhysObjForces, UserCallbacksAddOnlyWhatTheyWrite)
{
    world.gravity = 0.0f;
    cPhysObj obj(1.0f);
    tVect3 push(1, 2, 3);
    obj.AddInstForce(tVect3(10, 0, 0));
    obj.AddUserPerForce(Idle, nullptr);
    // Only the address is kept as context and it is read at each call, so push must outlive the
    // computations.
    obj.AddUserPerForce(Push, &push);
    obj.AddUserPerForce(Idle, &push);
    obj.AddUserPerForce(Push, &push);
    obj.AddUserPerForce(Push, &push);   // a fifth is ignored
    EXPECT_EQ(obj.nUserForces, 4);
    g_calls = 0;
    obj.ComputeForcesAndTorques();
    EXPECT_EQ(g_calls, 4);
    // 10 + two pushes; the idle callbacks add nothing.
    EXPECT_EQ(obj.force.x, 12.0f);
    EXPECT_EQ(obj.force.y, 4.0f);
    EXPECT_EQ(obj.force.z, 6.0f);
    // The callbacks stay after the step; the instantaneous force does not.
    obj.Integrate(0.01f);
    obj.ComputeForcesAndTorques();
    EXPECT_EQ(obj.force.x, 2.0f);
}
