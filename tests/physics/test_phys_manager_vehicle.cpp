// A vehicle body in the physics manager: its pair tests go box by box with
// each partner's own shape test, and a saved vehicle loads as a vehicle.
#include <string>

#include "io/byte_stream.h"
#include "phys_manager_test_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_vehicle.h"

namespace {

using namespace phys_manager_test;

class cManagerVehicle : public cManagerTest
{};

TEST_F(cManagerVehicle, PairsTestEachPartnersOwnShape)
{
    cPhysManager m(8, 0);
    cPhysVehicle* car = snew<cPhysVehicle>();
    cPhysicsObject* box = NewBox();
    cPhysicsObject* ball = NewBox();
    cPhysicsObject* can = NewBox();
    cPhysicsObject* far = NewBox();
    car->SetPosition(tVect3(0, 2, 0));
    box->SetPosition(tVect3(0, 2, 0.8f));
    ball->SetPosition(tVect3(0.8f, 2, 0));
    can->SetPosition(tVect3(-0.8f, 2, 0));
    far->SetPosition(tVect3(0, 2, 9));
    ASSERT_EQ(m.AddObject(car, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(box, 0.5f, 0.5f, 0.5f), 1);
    ASSERT_EQ(m.AddObject(ball, 0.5f, 0.0f, 0.0f), 1);
    ASSERT_EQ(m.AddObject(can, 0.5f, 0.5f, 0.0f), 1);
    ASSERT_EQ(m.AddObject(far, 0.5f, 0.0f, 0.0f), 1);
    car->UpdateCollModel();
    ASSERT_EQ(car->nCollBoxes, 1);
    struct tCase
    {
        const char* name;
        cPhysicsObject *a, *b;
        int hit, swapped;
    };
    const tCase cases[] = {
        {"vehicle, box", car, box, 1, 0},          {"box, vehicle", box, car, 1, 0},
        {"vehicle, sphere", car, ball, 1, 1},      {"sphere, vehicle", ball, car, 1, 0},
        {"vehicle, cylinder", car, can, 1, 1},     {"cylinder, vehicle", can, car, 1, 0},
        {"vehicle, distant sphere", car, far, 0, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        int swapped = 0;
        EXPECT_EQ(m.TestColision(c.a, c.b, swapped), c.hit);
        EXPECT_EQ(swapped, c.swapped);
    }
    // The sphere's contact lies on the sphere, not on a box read from it.
    int swapped = 0;
    ASSERT_EQ(m.TestColision(car, ball, swapped), 1);
    EXPECT_LT(m.colision.depth, 0.5f);
    // Outside a manager a vehicle has no boxes.
    cPhysVehicle loose;
    loose.UpdateCollModel();
    EXPECT_EQ(loose.nCollBoxes, 0);
}

TEST_F(cManagerVehicle, SavedVehicleLoadsAsAVehicle)
{
    cPhysManager m(4, 0);
    cPhysVehicle* car = snew<cPhysVehicle>();
    phys_vehicle_test::BuildTestCar(car, tVect3(1, 2, 3));
    ASSERT_EQ(m.AddObject(car, 1), 1);
    ASSERT_EQ(m.AddObject(NewBox(), 1), 1);   // a record after the vehicle's
    cByteStream s(8192, 0);
    ASSERT_EQ(m.Save(&s), 1);
    s.Rewind();
    cPhysManager fresh(4, 0);
    ASSERT_EQ(fresh.Load(&s), 1);
    ASSERT_NE(fresh.objects[0], nullptr);
    EXPECT_NE(dynamic_cast<cPhysVehicle*>(fresh.objects[0]), nullptr);
    EXPECT_FLOAT_EQ(fresh.objects[0]->physObj->position.z, 3.0f);
    EXPECT_EQ(static_cast<cPhysVehicle*>(fresh.objects[0])->GetNumWheels(), 4u);
    ASSERT_NE(fresh.objects[1], nullptr);
}

} // namespace
