// A vehicle body in the physics manager: its pair tests go box by box with
// each partner's own shape test (between two vehicles the deepest pair
// answers), and a saved vehicle loads as a vehicle.
#include <cmath>
#include <string>

#include "io/byte_stream.h"
#include "phys_manager_test_support.h"
#include "phys_vehicle_test_support.h"
#include "math/contact.h"
#include "physics/phys_vehicle.h"

namespace {

using namespace phys_manager_test;

class cManagerVehicle : public cManagerTest
{
protected:
    // m saved and its block loaded into fresh.
    static void Reload(cPhysManager& m, cPhysManager& fresh)
    {
        cByteStream s(8192, 0);
        ASSERT_EQ(m.Save(&s), 1);
        s.Rewind();
        ASSERT_EQ(fresh.Load(&s), 1);
    }
};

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

TEST_F(cManagerVehicle, BetweenTwoVehiclesTheDeepestBoxPairAnswers)
{
    // The test car's hull boxes lie front (z 0 to 2) and rear (-2 to 0). A
    // second car sunk 0.4 m into its roof, 1.8 m ahead: its front box
    // overlaps the first car's front box by 0.2 m along the car, its rear
    // box the first car's front box by 1.8 m (0.4 m deep) and its rear box
    // by 0.2 m. The pair tests meet the shallow front pair first.
    cPhysManager m(4, 0);
    cPhysVehicle* lower = snew<cPhysVehicle>();
    cPhysVehicle* upper = snew<cPhysVehicle>();
    phys_vehicle_test::BuildTestCar(lower, tVect3(0, 2, 0));
    phys_vehicle_test::BuildTestCar(upper, tVect3(0, 2.2f, 1.8f));
    ASSERT_EQ(m.AddObject(lower, 1), 1);
    ASSERT_EQ(m.AddObject(upper, 1), 1);
    lower->UpdateCollModel();
    upper->UpdateCollModel();
    ASSERT_EQ(lower->nCollBoxes, 2);
    ASSERT_EQ(upper->nCollBoxes, 2);
    float first = -1.0f, deepest = -1.0f;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
        {
            _tColision c = {};
            if (!BoxVsBox(lower->collBoxes[i], upper->collBoxes[k], nullVect, nullVect, c, 0))
                continue;
            if (first < 0.0f)
                first = c.depth;
            deepest = std::fmax(deepest, c.depth);
        }
    ASSERT_GT(deepest, first + 0.1f);
    for (const bool lowerFirst : {true, false})
    {
        int swapped = 0;
        ASSERT_EQ(lowerFirst ? m.TestColision(lower, upper, swapped) : m.TestColision(upper, lower, swapped), 1);
        EXPECT_FLOAT_EQ(m.colision.depth, deepest) << lowerFirst;
    }
}

TEST_F(cManagerVehicle, SavedVehicleLoadsAsAVehicle)
{
    cPhysManager m(4, 0);
    cPhysVehicle* car = snew<cPhysVehicle>();
    phys_vehicle_test::BuildTestCar(car, tVect3(1, 2, 3));
    ASSERT_EQ(m.AddObject(car, 1), 1);
    ASSERT_EQ(m.AddObject(NewBox(), 1), 1);   // a record after the vehicle's
    cPhysManager fresh(4, 0);
    Reload(m, fresh);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fresh.objects[0], nullptr);
    EXPECT_NE(dynamic_cast<cPhysVehicle*>(fresh.objects[0]), nullptr);
    EXPECT_FLOAT_EQ(fresh.objects[0]->physObj->position.z, 3.0f);
    EXPECT_EQ(static_cast<cPhysVehicle*>(fresh.objects[0])->GetNumWheels(), 4u);
    ASSERT_NE(fresh.objects[1], nullptr);
}

TEST_F(cManagerVehicle, ALoadedCarHasTheVolumeOfTheCarSaved)
{
    // The host gives the car its full sides, then adds it with its half
    // extents: the volume is the box it is added as, made or loaded.
    cPhysManager m(4, 0);
    cPhysVehicle* car = snew<cPhysVehicle>();
    phys_vehicle_test::BuildTestCar(car, tVect3(1, 2, 3));
    ASSERT_EQ(m.AddObject(car, 0.9f, 0.3f, 2.0f), 1);
    EXPECT_FLOAT_EQ(car->volume, 1.8f * 0.6f * 4.0f);
    cPhysManager fresh(4, 0);
    Reload(m, fresh);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fresh.objects[0], nullptr);
    EXPECT_EQ(fresh.objects[0]->volume, car->volume);
}

} // namespace
