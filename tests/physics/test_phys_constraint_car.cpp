// The car-wheel joint and the car assembly.
#include "phys_constraint_test_support.h"
#include "physics/phys_constraint_car.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"

using namespace phys_constraint_test;
using phys_facade_test::ExpectVect;

namespace {

using cCarTest = cConstraintTest;

// Bodies on a car-wheel joint move exactly as free twins do.
TEST_F(cCarTest, WheelJointNeverMovesItsBodies)
{
    // Two pairs with the same masses, places and speeds: one gets the joint, the other is the
    // reference it is compared with.
    cPhysicsObject* car = Ball(5.0f, tVect3(0, 2, 0));
    cPhysicsObject* wheel = Ball(1.0f, tVect3(1, 1, 0));
    cPhysicsObject* freeCar = Ball(5.0f, tVect3(0, 2, 0));
    cPhysicsObject* freeWheel = Ball(1.0f, tVect3(1, 1, 0));
    for (cPhysicsObject* b : {car, wheel, freeCar, freeWheel})
        b->physObj->linearSpeed = tVect3(1, 3, -2);
    cJoint joint(PHYS_JOINT_CAR_WHEEL);
    joint.SetBodies(car, wheel);
    auto* w = static_cast<cCarWheel*>(joint.constraint);
    w->Init(tVect3(1, 2, 0), tVect3(0, 0, 1));
    // The centres are sqrt(2) apart while (1, 2, 0) lies 1 from each, so a rest length of 1 rules
    // out measuring from centre to centre.
    EXPECT_FLOAT_EQ(w->spring->restLength, 1.0f);
    EXPECT_EQ(w->spring->body1, car);
    EXPECT_EQ(w->hinge->body2, wheel);
    ExpectVect(w->wheelDir, tVect3(0, 0, 1));
    // Set by hand so both pairs enter Step with this flag alike and a difference can come only
    // from the joint.
    freeCar->physObj->flags |= PHYS_CONSTRAINED;   // the joint marked its bodies
    freeWheel->physObj->flags |= PHYS_CONSTRAINED;
    for (int i = 0; i < 100; ++i)
    {
        Step({car, wheel}, {joint.constraint});
        Step({freeCar, freeWheel}, {});
    }
    // Drawn before the comparisons, so a Draw that moved a body would fail them too.
    joint.Draw();
    ExpectVect(car->physObj->position, freeCar->physObj->position, 0.0f);
    ExpectVect(wheel->physObj->position, freeWheel->physObj->position, 0.0f);
    ExpectVect(wheel->physObj->linearSpeed, freeWheel->physObj->linearSpeed, 0.0f);
}

// A car binds no bodies to its springs: built and updated, nothing happens;
// with its springs bound and measured, Update pulls the wheels.
TEST_F(cCarTest, CarBuildsAndUpdates)
{
    cCar car;
    ASSERT_EQ(car.wheelCount, 4);
    for (int i = 0; i < car.wheelCount; ++i)
    {
        EXPECT_EQ(car.springs[i]->stiffness, 50.0f);
        EXPECT_EQ(car.springs[i]->restLength, 0.0f);
    }
    car.Update();
    car.body->physObj->position = tVect3(0, 1, 0);
    for (int i = 0; i < car.wheelCount; ++i)
    {
        // Bit 0 of i picks the side in x and bit 1 the side in z: wheel 0 is at (-1, 0, -1), wheel
        // 3 at (1, 0, 1).
        car.wheels[i]->physObj->position = tVect3(i & 1 ? 1.0f : -1.0f, 0, i & 2 ? 1.0f : -1.0f);
        car.springs[i]->SetBodies(car.body, car.wheels[i]);
        // Init has to see the wheel still at y = 0. The length is then sqrt(3), about 1.73;
        // lowering the wheel to y = -1 makes it sqrt(6), about 2.45, and that difference is the
        // stretch.
        car.springs[i]->Init(50.0f, 5.0f, tVect3(0, 0, 0), tVect3(0, 0, 0));
        car.wheels[i]->physObj->position.y = -1.0f;   // stretched
        // Cleared so that the count of 1 below can only come from the next Update.
        car.wheels[i]->physObj->nInstForces = 0;
    }
    car.Update();
    for (int i = 0; i < car.wheelCount; ++i)
    {
        ASSERT_EQ(car.wheels[i]->physObj->nInstForces, 1) << i;
        EXPECT_GT(car.wheels[i]->physObj->instForces[0].force.y, 0.0f) << i;
    }
}

} // namespace
