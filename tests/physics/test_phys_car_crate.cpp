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
        // 3.5 s after.
        cPhysicsObject* crate = DropCrateOn(m, car, 1.5f);
        float asleep = -1.0f;
        for (int i = 1; i <= 350; ++i)
        {
            m.Update(0.01f);
            if (asleep < 0.0f && Active(m) == 0)
                asleep = float(i) * 0.01f;
        }
        const cPhysObj& c = *crate->physObj;
        const cPhysObj& v = *car->physObj;
        if (!keptAwake)
        {
            // Both asleep within 3 s of the drop, and still so.
            EXPECT_GT(asleep, 0.0f);
            EXPECT_LT(asleep, 3.0f);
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
    EXPECT_LT(TurnedDegrees(ends[0].carTurn, ends[1].carTurn), 1.0f);
    EXPECT_LT(TurnedDegrees(ends[0].crateTurn, ends[1].crateTurn), 1.0f);
}

} // namespace
