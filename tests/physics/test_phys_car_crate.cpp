// A crate dropped on a parked car: the car, loaded past what its springs
// bear, comes down on its bump stops and holds there; the crate comes to
// rest on it, and both fall asleep where they rest kept awake.
#include <gtest/gtest.h>

#include <cmath>

#include "phys_kept_awake.h"
#include "phys_vehicle_level_test_support.h"

namespace {

using namespace phys_sleep_test;
using phys_level_test::kOpenSpot;

class cPhysCarCrate : public phys_vehicle_test::cVehicleLevelTest
{
protected:
    static int Active(cPhysManager& m) { return m.activeList->impl->count; }
};

TEST_F(cPhysCarCrate, ACrateDroppedOnAParkedCarRestsOnItAndBothSleepAsKeptAwake)
{
    struct tEnd
    {
        tVect3 car, crate;
        m3x3 carTurn, crateTurn;
    } ends[2];
    for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
        Step(m, 300);
        ASSERT_FALSE(car->IsInActiveList());
        m.keptAwake = keptAwake != 0;
        // Ten times the hull's mass, let go 1.5 m over the hull's centre;
        // 6 s after. The landing's bounces set the car rolling at up to
        // 0.4 m/s; it coasts on as its free wheels let it, and is held
        // once it has all but stopped.
        cPhysicsObject* crate = DropCrateOn(m, car, 1.5f);
        float asleep = -1.0f;
        for (int i = 1; i <= 600; ++i)
        {
            m.Update(0.01f);
            if (asleep < 0.0f && Active(m) == 0)
                asleep = float(i) * 0.01f;
        }
        const cPhysObj& c = *crate->physObj;
        const cPhysObj& v = *car->physObj;
        if (!keptAwake)
        {
            // Both asleep within 5 s of the drop, and still so.
            EXPECT_GT(asleep, 0.0f);
            EXPECT_LT(asleep, 5.0f);
            EXPECT_FALSE(car->IsInActiveList());
            EXPECT_FALSE(crate->IsInActiveList());
        }
        else
        {
            // At rest on the car, which stands still.
            const tVect3 slide = c.linearSpeed - v.linearSpeed - (v.angularSpeed ^ (c.position - v.position));
            EXPECT_LT(VectLen(slide), 0.01f);
            EXPECT_LT(VectLen(v.linearSpeed), 0.01f);
        }
        EXPECT_GT(c.position.y, v.position.y + 0.5f) << (keptAwake ? "kept awake" : "sleeping");
        ends[keptAwake] = {v.position, c.position, v.orientation, c.orientation};
        }
        DropEntities();
    }
    EXPECT_LT(VectLen(ends[0].car - ends[1].car), 0.02f);
    EXPECT_LT(VectLen(ends[0].crate - ends[1].crate), 0.02f);
    // The hull on its stops, ten times its mass on it, rocks a degree or
    // two kept awake.
    EXPECT_LT(TurnedDegrees(ends[0].carTurn, ends[1].carTurn), 2.0f);
    EXPECT_LT(TurnedDegrees(ends[0].crateTurn, ends[1].crateTurn), 2.0f);
}

TEST_F(cPhysCarCrate, NeitherAnAcceleratorHeldAtNothingNorAWeakForceMovesALoadedParkedCar)
{
    // The crate let go 1 m over the car comes to rest on it; then, kept
    // awake for 10 s, the host holds the accelerator at 0 every frame, or a
    // force of 0.01 N (a thousandth of the load's weight) pushes the car:
    // it moves no more than when left alone. Taking such a car for one the
    // host drives gave the crate friction against a speed the car did not
    // have, and the two drove off together (1.5 m and more in 10 s).
    float moved[3] = {};
    for (int how = 0; how < 3; ++how)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
        Step(m, 300);
        cPhysicsObject* crate = DropCrateOn(m, car, 1.0f);
        Step(m, 300);
        m.keptAwake = true;
        m.ActivateAllObjects();
        if (how == 2)
            car->AddPermForce(tVect3(0.01f, 0, 0));
        const tVect3 start = car->physObj->position;
        for (int i = 0; i < 1000; ++i)
        {
            if (how == 1)
                car->PressAcceleration(0.0f);
            m.Update(0.01f);
        }
        moved[how] = VectLen(car->physObj->position - start);
        EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.5f) << how;
        }
        DropEntities();
    }
    EXPECT_LT(moved[0], 0.02f);
    EXPECT_LT(moved[1], moved[0] + 0.01f) << "accelerator at 0";
    EXPECT_LT(moved[2], moved[0] + 0.01f) << "0.01 N";
}

} // namespace
