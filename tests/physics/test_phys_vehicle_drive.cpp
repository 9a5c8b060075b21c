// A vehicle driven end to end on the flat floor of a generated level,
// stepped by the physics manager at 0.01 s.
#include <gtest/gtest.h>

#include <cmath>

#include "phys_kept_awake.h"
#include "phys_vehicle_level_test_support.h"
#include "physics/phys_vehicle.h"
#include "world/terrain.h"

namespace {

using phys_level_test::kOpenSpot;

class cVehicleDrive : public phys_vehicle_test::cVehicleLevelTest
{
};

// Settling, driving off with the automatic box shifting up, steering, and
// braking to a stop with the anti-lock brakes working.
TEST_F(cVehicleDrive, SettlesDrivesShiftsSteersAndBrakes)
{
    cPhysManager m(8, 0);
    cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 1.5f, 0));
    const cPhysObj& h = *car->physObj;
    Step(m, 300);
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(car->GetWheelCollStat(i), 1) << i;
        EXPECT_GT(car->suspensions[i]->length, phys_vehicle_test::kVehBump) << i;
        EXPECT_LT(car->suspensions[i]->length, phys_vehicle_test::kVehRest) << i;
    }
    EXPECT_LT(VectLen(h.linearSpeed), 0.1f);
    EXPECT_GT(h.orientation.m[1][1], 0.999f);
    EXPECT_GT(h.position.y, kOpenSpot.y + 0.4f);

    // The accelerator drives it forward (+z); the box shifts up only once
    // the clutch factor has passed 0.99999.
    const float z0 = h.position.z;
    car->PressAcceleration(1.0f);
    int shiftedAt = -1;
    for (int k = 0; k < 400 && shiftedAt < 0; ++k)
    {
        const float clutch = car->gearbox->clutch;
        Step(m, 1);
        if (car->GetCurGear() == 2)
        {
            shiftedAt = k;
            EXPECT_GT(clutch + 0.005f, 0.99999f);
            EXPECT_EQ(car->gearbox->clutch, 0.0f);
        }
    }
    ASSERT_GE(shiftedAt, 0);
    EXPECT_GT(h.position.z - z0, 2.0f);
    EXPECT_GT(h.linearSpeed.z, 3.0f);
    EXPECT_LT(std::fabs(h.position.x - kOpenSpot.x), 0.05f);

    // Steering: 1 % of the gap a step toward the target, then back to the
    // centre by 25 x 0.01 x 0.01 x 50 a step, snapping to 0 within 0.5.
    car->SetSteerAngle(10.0f);
    Step(m, 20);
    EXPECT_NEAR(car->GetSteeringAngle(), 10.0f * (1.0f - std::pow(0.99f, 20.0f)), 0.01f);
    car->NullSteer();
    float before = car->GetSteeringAngle();
    Step(m, 1);
    EXPECT_NEAR(car->GetSteeringAngle(), before - 0.125f, 1e-4f);
    Step(m, int(before / 0.125f));
    EXPECT_EQ(car->GetSteeringAngle(), 0.0f);

    // Braking in a slide with ABS: the release phase (wheel flag 0x40) comes
    // and goes; the car stops.
    car->SetABS(1);
    car->PressBrake(1.0f);
    int phases = 0, released = 0;
    bool wasReleased = false;
    for (int k = 0; k < 300 && VectLen(h.linearSpeed) > 0.5f; ++k)
    {
        Step(m, 1);
        const bool r = (car->wheels[2]->flags & WHEEL_ABS_RELEASE) != 0;
        phases += r != wasReleased;
        released += r;
        wasReleased = r;
        EXPECT_EQ(car->GetABSState(), (car->wheels[0]->flags | car->wheels[1]->flags | car->wheels[2]->flags |
                                       car->wheels[3]->flags) & WHEEL_ABS_RELEASE ? 1 : 0);
    }
    EXPECT_GE(phases, 2);
    EXPECT_GT(released, 0);
    EXPECT_LT(VectLen(h.linearSpeed), 0.5f);
}

// Hull boxes in the floor and springs past their bump stops reach the
// manager with the vehicle's index and kinds 0, 1 (upright with a broken
// wheel) and 2.
TEST_F(cVehicleDrive, HullAndBumpStopContactsReachTheManager)
{
    const struct
    {
        const char* name;
        float height;
        bool breakWheel;
        bool some[3];
    } cases[] = {
        {"on the bump stops", 0.5f, false, {false, false, true}},
        {"hull in the floor", 0.28f, false, {true, false, true}},
        {"hull in the floor, wheel broken", 0.28f, true, {false, true, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysManager m(8, 0);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, c.height, 0));
        if (c.breakWheel)
            car->BreakWheel(3);
        // Three steps of the vehicle's own: the ground is found, the wheels
        // lifted onto it, and the short springs give their records.
        for (int k = 0; k < 3; ++k)
        {
            car->ComputeForcesAndTorques();
            car->Integrate(0.01f);
            m.nColisionData = 0;
            car->TestCollisions();
        }
        int kinds[3] = {0, 0, 0};
        for (int k = 0; k < m.nColisionData; ++k)
        {
            const tPhysManagerColisionData& d = m.colisionData[k];
            ASSERT_GE(d.sourceKind, 0);
            ASSERT_LE(d.sourceKind, 2);
            EXPECT_EQ(d.sourceIndex, k);
            EXPECT_EQ(d.indexA, car->physObj->objIndex);
            ++kinds[d.sourceKind];
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(kinds[k] > 0, c.some[k]) << "kind " << k;
    }
}

// The ground ray under a wheel: a floor facing the spring puts the wheel on
// it; one facing away (the spring turned down) leaves it in the air.
TEST_F(cVehicleDrive, GroundRayFacesTheSpring)
{
    cPhysManager m(8, 0);
    cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
    car->Integrate(0.01f);   // the spring mounts move onto the placed hull
    const struct
    {
        const char* name;
        tVect3 spring;
        int onGround;
    } cases[] = {
        {"spring up", tVect3(0, 0.4f, 0), 1},
        {"spring turned down", tVect3(0, -0.4f, 0), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysSuspension& s = *car->GetSusp(0);
        s.springVector = c.spring;
        car->UpdateCollModel();
        g_bsp->SetHitCache(car->GetAABB(), 0x107ABD);
        EXPECT_EQ(s.TestCollisions(), c.onGround);
        EXPECT_EQ(car->GetWheelCollStat(0), c.onGround);
        if (c.onGround)
        {
            EXPECT_NEAR(car->wheels[0]->contactPoint.y, kOpenSpot.y, 1e-3f);
            EXPECT_EQ(car->wheels[0]->contactNormal, car->HullAxis(1));
            car->wheels[0]->SnapToGround();
            EXPECT_NEAR(car->wheels[0]->physObj->position.y, kOpenSpot.y + 0.4f, 1e-3f);
        }
    }
}

// The wheel's own sphere contact: the terrain, the terrain over a lower clip
// brush contact (the higher contact wins), or nothing in the air.
TEST_F(cVehicleDrive, WheelSphereContacts)
{
    cTerrain* terrain = m_bsp.GetTerrain();
    ASSERT_NE(terrain, nullptr);
    float h = 0;
    tVect3 n;
    ASSERT_EQ(terrain->GetHeightAndNormal(kOpenSpot.x, kOpenSpot.z, h, n), 1);
    // By the clip brush the terrain rises above the brush's contact.
    float hb = 0;
    tVect3 nb;
    ASSERT_EQ(terrain->GetHeightAndNormal(124.25f, 90.0f, hb, nb), 1);
    ASSERT_GT(hb, 76.0f);
    const struct
    {
        const char* name;
        tVect3 centre;
        float radius;
        int contact;
        tVect3 normal;
        float pointY;
    } cases[] = {
        {"on the terrain", tVect3(kOpenSpot.x, h + 0.3f, kOpenSpot.z), 0.4f, 1, n, h},
        {"clip brush below the terrain", tVect3(124.25f, 76.0f, 90.0f), 1.0f, 1, nb, hb},
        {"in the air", tVect3(kOpenSpot.x, h + 5.0f, kOpenSpot.z), 0.4f, 0, tVect3(0, 0, 0), 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysWheel w;
        w.flags |= WHEEL_ON_GROUND;
        w.SetRadius(c.radius);
        w.physObj->position = c.centre;
        EXPECT_EQ(w.TestCollisions(), c.contact);
        EXPECT_EQ((w.flags & WHEEL_ON_GROUND) != 0, c.contact == 1);
        EXPECT_NEAR(w.contactNormal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(w.contactNormal.y, c.normal.y, 1e-5f);
        if (c.contact)
        {
            EXPECT_NEAR(w.contactPoint.y, c.pointY, 1e-4f);
        }
    }
}

// A car let go on a grade (its pull along the car, on the flat floor) rolls
// as its free wheels and the drags let it: the drags grow with its speed, so
// the way it rolls grows with the grade, twice the grade twice the way, down
// to the shallowest grade its hold of an all but stopped car gives way to
// (0.2%). A hold against the roll of a car that has all but stopped kept it
// still on grades up to 1.5%, and then, bounded, still held a car let go on
// a 0.3% grade back while slow (it rolled a third less far).
TEST_F(cVehicleDrive, ACarLetGoOnAGradeRollsAsFarAsTheGradePulls)
{
    const float grades[] = {0.002f, 0.003f, 0.005f, 0.01f, 0.02f};
    constexpr int kGrades = int(sizeof grades / sizeof grades[0]);
    float rolled[kGrades] = {};
    for (int k = 0; k < kGrades; ++k)
    {
        {
        phys_sleep_test::cWakefulManager m(4);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, -40.0f));
        Step(m, 300);
        m.keptAwake = true;
        m.ActivateAllObjects();
        const m3x3& o = car->physObj->orientation;
        const tVect3 fwd(o.m[2][0], o.m[2][1], o.m[2][2]);
        car->AddPermForce(fwd * (phys_vehicle_test::kVehMass * 9.81f * grades[k]));
        const tVect3 start = car->physObj->position;
        Step(m, 1000);
        rolled[k] = (car->physObj->position - start) | fwd;
        }
        DropEntities();
    }
    EXPECT_GT(rolled[2], 1.0f);
    // Each grade's roll per unit of grade as the 1% grade's, within a tenth.
    for (int k = 0; k < kGrades; ++k)
        EXPECT_NEAR((rolled[k] / grades[k]) / (rolled[3] / grades[3]), 1.0f, 0.1f) << "grade " << grades[k];
}

// A car set turning on the spot once turns as far one way as the other
// before its tyres stop it. Its creep removal took a small turn away only
// below a bound with none beneath: turned one way at 2 rad/s it stopped
// dead, the other way it turned on by 1.4 degrees.
TEST_F(cVehicleDrive, ACarSetTurningOnTheSpotTurnsAlikeEitherWay)
{
    for (const float rate : {0.5f, 2.0f})
    {
        float turned[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            {
            phys_sleep_test::cWakefulManager m(4);
            m.keptAwake = true;
            cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
            Step(m, 300);
            const m3x3& o = car->physObj->orientation;
            const tVect3 fwd0(o.m[2][0], 0, o.m[2][2]);
            car->SetAngularSpeed(0.0f, k ? -rate : rate, 0.0f);
            Step(m, 200);
            const tVect3 fwd(o.m[2][0], 0, o.m[2][2]);
            turned[k] = std::atan2(fwd0.z * fwd.x - fwd0.x * fwd.z, fwd0 | fwd);
            }
            DropEntities();
        }
        SCOPED_TRACE(rate);
        EXPECT_GT(turned[0], 0.001f);
        EXPECT_NEAR(turned[1], -turned[0], 0.1f * turned[0]);
    }
}

} // namespace
