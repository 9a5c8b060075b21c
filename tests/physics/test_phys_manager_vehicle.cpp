// A vehicle body in the physics manager: its pair tests go box by box with
// each partner's own shape test (the deepest pair answers), and a saved
// vehicle loads as a vehicle.
#include <cmath>
#include <string>
#include <vector>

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

TEST_F(cManagerVehicle, TheDeepestHullBoxPairAnswers)
{
    // The test car's hull boxes lie front (z 0 to 2) and rear (-2 to 0); its
    // partner sinks 0.4 m into the hull over the rear box and 0.2 m along
    // the car into the front box, which the pair tests meet first. A second
    // car 1.8 m ahead and 0.2 m up: its rear box sinks 0.4 m into the front
    // box, its front box 0.2 m along it. An immovable box (a ramp's or a
    // lift's plate) under the rear box: the rear box sinking into it while
    // the front one grazed its end went unseen, and a car tipped over a
    // plate's end sank through it. A plank lying across the joint of the
    // two boxes, its rear end down: the front box met it a centimetre deep
    // and answered alone while the rear end sank into the rear box, and it
    // rests on both, so the answer bears on both.
    enum tKind
    {
        CAR,
        PLATE,
        PLANK
    };
    struct tCase
    {
        const char* name;
        tKind kind;
        tVect3 at;
    };
    const tCase cases[] = {
        {"car on a car", CAR, tVect3(0, 2.2f, 1.8f)},
        {"plate under the rear box", PLATE, tVect3(0, 1.8f, -1.0f)},
        {"plank across both boxes", PLANK, tVect3(0, 2.34f, 0)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysManager m(4, 0);
        cPhysVehicle* lower = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(lower, tVect3(0, 2, 0));
        ASSERT_EQ(m.AddObject(lower, 1), 1);
        cPhysicsObject* other = nullptr;
        if (c.kind == CAR)
        {
            cPhysVehicle* upper = snew<cPhysVehicle>();
            phys_vehicle_test::BuildTestCar(upper, c.at);
            ASSERT_EQ(m.AddObject(upper, 1), 1);
            other = upper;
        }
        else
        {
            const tVect3 half = c.kind == PLATE ? tVect3(1.0f, 0.3f, 1.2f) : tVect3(0.3f, 0.05f, 1.5f);
            other = snew<cPhysicsObject>(c.kind == PLATE ? 0.0f : 20.0f, half.x, half.y, half.z, 0);
            other->SetPosition(c.at);
            if (c.kind == PLANK)
                other->SetOrientation(m3x3(std::sin(-0.1f), std::cos(0.1f), 0.0f, 1.0f));
            ASSERT_EQ(m.AddObject(other, half.x, half.y, half.z), 1);
            m.Flush(other);
        }
        lower->UpdateCollModel();
        ASSERT_EQ(lower->nCollBoxes, 2);
        std::vector<_tBox> boxes;
        if (cPhysVehicle* upper = dynamic_cast<cPhysVehicle*>(other))
        {
            upper->UpdateCollModel();
            boxes.assign(upper->collBoxes, upper->collBoxes + upper->nCollBoxes);
        }
        else
            boxes.push_back(*static_cast<const _tBox*>(m.geomObjects[other->physObj->objIndex]->shape));
        float first = -1.0f, deepest = -1.0f;
        for (int i = 0; i < 2; ++i)
            for (const _tBox& b : boxes)
            {
                _tColision col = {};
                if (!BoxVsBox(lower->collBoxes[i], b, nullVect, nullVect, col, 0))
                    continue;
                if (first < 0.0f)
                    first = col.depth;
                deepest = std::fmax(deepest, col.depth);
            }
        ASSERT_GT(deepest, first + 0.1f);
        for (const bool lowerFirst : {true, false})
        {
            int swapped = 0;
            ASSERT_EQ(lowerFirst ? m.TestColision(lower, other, swapped) : m.TestColision(other, lower, swapped), 1);
            EXPECT_FLOAT_EQ(m.colision.depth, deepest) << lowerFirst;
            if (c.kind != PLANK)
                continue;
            // Its support reaches over both boxes.
            float ahead = -9.0f, behind = 9.0f;
            for (int p = 0; p < m.colision.nPoints; ++p)
            {
                ahead = std::fmax(ahead, m.colision.points[p].z);
                behind = std::fmin(behind, m.colision.points[p].z);
            }
            EXPECT_GT(ahead, 0.0f) << lowerFirst;
            EXPECT_LT(behind, 0.0f) << lowerFirst;
        }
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
