#pragma once
// The test car outside a manager, standing on flat ground: every wheel on
// the ground with an upward contact normal, even wheels turned half about
// up as the step sets them, and a large suspension force (a large grip
// limit) left from a previous step.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "phys_manager_test_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_vehicle.h"

namespace phys_vehicle_test {

class cGroundedCarTest : public phys_manager_test::cManagerTest
{
protected:
    void SetUp() override
    {
        phys_manager_test::cManagerTest::SetUp();
        m_car = snew<cPhysVehicle>();
        BuildTestCar(m_car, tVect3(0, 0, 0), false);
        for (unsigned i = 0; i < 4; ++i)
        {
            cPhysWheel& w = *m_car->wheels[i];
            w.flags |= WHEEL_ON_GROUND;
            w.contactNormal = tVect3(0, 1, 0);
            const float side = VehSide(i);
            w.physObj->orientation = m3x3(side, 0, 0, 0, 1, 0, 0, 0, side);
            m_car->suspensions[i]->force = tVect3(0, 1000, 0);
        }
    }
    void TearDown() override
    {
        sdelete(m_car);
        phys_manager_test::cManagerTest::TearDown();
    }
    cPhysVehicle* m_car = nullptr;
};

} // namespace phys_vehicle_test
