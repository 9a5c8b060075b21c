#pragma once
// A generated level with the test car standing in a physics manager, stepped
// at 0.01 s.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "phys_level_test_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_manager.h"
#include "physics/phys_vehicle.h"

namespace phys_vehicle_test {

class cVehicleLevelTest : public phys_level_test::cPhysLevelTest
{
protected:
    // The car standing at at, awake in the manager.
    cPhysVehicle* AddCar(cPhysManager& m, const tVect3& at)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        BuildTestCar(car, at);
        car->TestAllColisions();
        Carry(car);
        EXPECT_EQ(m.AddObject(car, 0.9f, 0.3f, 2.0f), 1);
        m.AddObject2ForceActivate(car);
        m.ActivateObjects();
        return car;
    }
    // A 10 kg crate of 0.6 m let go height metres over the car's hull
    // centre, awake in the manager: ten times the hull's mass.
    cPhysicsObject* DropCrateOn(cPhysManager& m, const cPhysVehicle* car, float height)
    {
        return DropCrateOn(m, car, tVect3(0, height, 0));
    }
    // The crate (of kg kilograms) let go at the offset at from the car's
    // centre.
    cPhysicsObject* DropCrateOn(cPhysManager& m, const cPhysVehicle* car, const tVect3& at, float kg = 10.0f)
    {
        cPhysicsObject* crate = snew<cPhysicsObject>(kg, 0.3f, 0.3f, 0.3f, 0);
        crate->SetPosition(car->physObj->position + at);
        crate->TestAllColisions();
        Carry(crate);
        EXPECT_EQ(m.AddObject(crate, 0.3f, 0.3f, 0.3f), 1);
        m.AddObject2ForceActivate(crate);
        m.ActivateObjects();
        return crate;
    }
    static void Step(cPhysManager& m, int n)
    {
        for (int k = 0; k < n; ++k)
            m.Update(0.01f);
    }
};

} // namespace phys_vehicle_test
