// The vehicle's parts on their own: the ring stack, the contact record's
// saved form, the gearbox, the differentials, the suspension's spring, the
// winch, and the assembly's queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/dynamic_stack.h"
#include "io/byte_stream.h"
#include "phys_manager_test_support.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_colision_record.h"
#include "physics/phys_vehicle.h"

namespace {

using phys_vehicle_test::BuildTestCar;
using phys_vehicle_test::kVehBump;
using phys_vehicle_test::kVehDamper;
using phys_vehicle_test::kVehMax;
using phys_vehicle_test::kVehRest;
using phys_vehicle_test::kVehSpring;

class cVehicleParts : public phys_manager_test::cManagerTest
{};

TEST(DynamicStack, KeepsTheNewestWhenFull)
{
    cDynamicStack<int> s(3);
    EXPECT_EQ(s.IsEmpty(), 1);
    EXPECT_EQ(s.Pop(), 0);   // empty: a default value
    for (int v = 1; v <= 5; ++v)
        s.Push(v);
    EXPECT_EQ(s.GetCount(), 3);
    EXPECT_EQ(s.Top(), 5);
    EXPECT_EQ(s.Pop(), 5);
    EXPECT_EQ(s.Pop(), 4);
    s.Push(9);
    EXPECT_EQ(s.Pop(), 9);
    EXPECT_EQ(s.Pop(), 3);
    EXPECT_EQ(s.IsEmpty(), 1);
}

TEST(PhysColisionRecord, FieldsAtTheirOffsetsPaddingZero)
{
    _tColision c;
    memset(&c, 0xAB, sizeof c);   // padding must not leak into the record
    c.point = tVect3(1, 2, 3);
    c.reference = tVect3(4, 5, 6);
    c.normal = tVect3(0, 1, 0);
    c.depth = 0.25f;
    for (int i = 0; i < COLISION_MAX_POINTS; ++i)
        c.points[i] = tVect3(float(i), 0, 0);
    c.nPoints = 7;
    c.edgeContact = 1;
    c.faceContact = 0;
    uint8_t b[PHYS_COLISION_RECORD_SIZE];
    PhysColisionToBytes(c, b);
    float f;
    memcpy(&f, b + 36, 4);
    EXPECT_EQ(f, 0.25f);
    memcpy(&f, b + 40 + 12 * 14, 4);
    EXPECT_EQ(f, 14.0f);
    EXPECT_EQ(b[220], 7);
    EXPECT_EQ(b[221] | b[222] | b[223], 0);
    EXPECT_EQ(b[224], 1);
    for (unsigned k = 232; k < PHYS_COLISION_RECORD_SIZE; ++k)
        EXPECT_EQ(b[k], 0) << k;
    _tColision back{};
    PhysColisionFromBytes(b, back);
    EXPECT_EQ(back.point, c.point);
    EXPECT_EQ(back.points[14], c.points[14]);
    EXPECT_EQ(back.nPoints, 7);
    EXPECT_EQ(back.edgeContact, 1);
    // A stream with fewer bytes than a record: refused, record unchanged.
    cByteStream s(64, 0);
    s.Write(b, 100);
    s.Rewind();
    _tColision untouched{};
    EXPECT_EQ(PhysReadColision(&s, untouched), 0);
    EXPECT_EQ(untouched.nPoints, 0);
}

// A gearbox as the vehicle sets it up: 5 forward, 1 reverse, built.
void GearboxLikeAVehicle(cPhysGearbox& g)
{
    g.SetNumForwardGears(5);
    g.SetNumReverseGears(1);
    g.Build();
}

TEST_F(cVehicleParts, GearboxShiftsAndRpm)
{
    cPhysGearbox g;
    GearboxLikeAVehicle(g);
    // Shifting past either end keeps the gear; the counts never change.
    g.SetGear(5);
    g.clutch = 0.7f;
    g.ShiftUp();
    EXPECT_EQ(g.GetGear(), 5);
    EXPECT_EQ(g.clutch, 0.0f);
    g.SetGear(-1);
    g.ShiftDown();
    EXPECT_EQ(g.GetGear(), -1);
    g.ShiftUp();
    EXPECT_EQ(g.GetGear(), 0);
    EXPECT_EQ(g.GetNumForwardGears(), 5);
    EXPECT_EQ(g.GetNumReverseGears(), 1);
    // Neutral, accelerator released: -30 per update down to the minimum.
    g.Start();
    g.rpm = 1100.0f;
    g.Update();
    EXPECT_FLOAT_EQ(g.rpm, 1070.0f);
    for (int k = 0; k < 5; ++k)
        g.Update();
    EXPECT_FLOAT_EQ(g.rpm, 1000.0f);
    // The torque curve stops 1000 below the maximum unless kept.
    EXPECT_EQ(g.GetTorque(6000.0f), 0.0f);
    const float r = 5999.0f;
    const float* c = g.torqueCoefs;
    const double poly = c[0] + c[1] * r + c[2] * r * r + c[3] * double(r) * r * r + c[4] * std::pow(double(r), 4) +
                        c[5] * std::pow(double(r), 5);
    EXPECT_NEAR(g.GetTorque(r), poly, 1e-3 * std::fabs(poly) + 1e-3);
    g.keepTorque = 1;
    EXPECT_NE(g.GetTorque(6000.0f), 0.0f);
    // A torque scale above the maximum is clamped with a warning.
    g.SetTorqueScale(5.0f);
    EXPECT_FLOAT_EQ(g.torqueScale, 1.233f);
    EXPECT_NE(LogText().find("torque scale is requiered to be 5"), std::string::npos);
}

TEST_F(cVehicleParts, GearOutsideTheTableDrivesAsNeutral)
{
    cPhysGearbox g;
    GearboxLikeAVehicle(g);
    g.Start();
    for (int gear : {9, -4, 127, -128})
    {
        SCOPED_TRACE(gear);
        g.SetGear(char(gear));
        EXPECT_EQ(g.GetGear(), gear);   // kept as set
        EXPECT_EQ(g.RatioIndex(), -1);
        g.rpm = 3000.0f;
        g.Update();                      // the neutral branch: no table read
        EXPECT_FLOAT_EQ(g.rpm, 2970.0f);
    }
    g.SetGear(1);
    EXPECT_EQ(g.RatioIndex(), 1);
    g.SetGear(-1);
    EXPECT_EQ(g.RatioIndex(), 0);
}

TEST_F(cVehicleParts, AutomaticWaitsForTheClutch)
{
    cPhysVehicle car;
    car.SetGearboxType(GEARBOX_AUTOMATIC);
    car.SetNumWheels(4);
    car.Create();
    cPhysGearbox& g = *car.gearbox;
    ASSERT_NE(dynamic_cast<cPhysGearboxAutomatic*>(&g), nullptr);
    EXPECT_EQ(g.GetGear(), 1);
    EXPECT_EQ(g.rpm, 0.0f);   // Start after the 1200
    g.SetGear(3);
    g.clutch = 0.0f;
    // The wheels spin for 5100 rpm in third gear.
    const float spin = 5100.0f / (1.75f * 2.3f * 47.746483f);
    for (unsigned i = 2; i < 4; ++i)
        car.wheels[i]->physObj->angularSpeed = tVect3(spin, 0, 0);
    g.rpm = 5100.0f;
    int updates = 0;
    while (g.GetGear() == 3 && updates < 400)
    {
        g.Update();
        ++updates;
        if (g.GetGear() == 3)
        {
            EXPECT_LE(g.clutch, 1.0f);
        }
    }
    EXPECT_EQ(g.GetGear(), 4);
    EXPECT_GT(updates, 199);   // 0.005 a step to pass 0.99999
    EXPECT_LT(updates, 205);
}

TEST_F(cVehicleParts, DifferentialSplits)
{
    const struct
    {
        int locked;
        float w0, w1, input, out0, out1;
    } cases[] = {
        {0, 3, 1, 8, 2, 6},       // each side grows with the other's weight
        {1, 3, 1, 8, 4, 4},       // locked: half and half
        {0, 0, 0, 8, 4, 4},       // no weights: half and half, no division by 0
    };
    for (const auto& c : cases)
    {
        cPhysDifferential d;
        d.locked = c.locked;
        d.weight0 = c.w0;
        d.weight1 = c.w1;
        d.input = c.input;
        d.SplitTorque();
        EXPECT_FLOAT_EQ(d.output0, c.out0);
        EXPECT_FLOAT_EQ(d.output1, c.out1);
    }
}

TEST_F(cVehicleParts, GearboxWithNoDrivenWheelUsesSpinZero)
{
    cPhysVehicle car;
    car.SetNumWheels(4);
    car.Create();
    for (unsigned i = 0; i < 4; ++i)
        car.BreakWheel(int(i));
    cPhysGearbox& g = *car.gearbox;
    g.rpm = 3000.0f;
    g.Update();
    EXPECT_EQ(g.wheelRpm, 0.0f);
    EXPECT_FALSE(std::isnan(g.rpm));
    EXPECT_FLOAT_EQ(g.rpm, 2950.0f);
}

TEST_F(cVehicleParts, SuspensionSpringCases)
{
    cPhysWheel wheel;
    wheel.contactNormal = tVect3(0, 1, 0);
    const float k = 100.0f, d = 10.0f;
    const struct
    {
        const char* name;
        float len;
        tVect3 mountSpeed;
        float length;       // the spring's length after
        float force;        // along the spring (u)
        int pending;
        float depth;
    } cases[] = {
        {"below the bump stop", 0.2f, tVect3(0, 0, 0), 0.3f, (0.2f + 0.1f) * k, 1, 0.025f},
        {"compressed, moving down", 0.4f, tVect3(0, -1, 0), 0.4f, (0.1f + 0.1f) * k + 1.0f * 0.4f * 0.1f * d, 0, 0},
        {"between rest and maximum", 0.6f, tVect3(0, 0, 0), 0.6f, 0.0f, 0, 0},
        {"beyond the maximum", 0.9f, tVect3(0, 0, 0), 0.8f, 0.0f, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cPhysSuspension s;
        s.wheel = &wheel;
        s.SetConsts(k, d);
        s.restLength = 0.5f;
        s.bumpLength = 0.3f;
        s.maxLength = 0.8f;
        s.mountPos = tVect3(1, 2, 3);
        s.springVector = tVect3(0, c.len, 0);
        s.mountSpeed = c.mountSpeed;
        s.ComputeForce();
        EXPECT_FLOAT_EQ(s.length, c.length);
        EXPECT_NEAR(s.force.y, c.force, 1e-4f);
        EXPECT_EQ(s.force.x, 0.0f);
        EXPECT_EQ(s.colisionPending, c.pending);
        if (c.pending)
        {
            EXPECT_FLOAT_EQ(s.bumpColision.depth, c.depth);
            EXPECT_EQ(s.bumpColision.point, s.mountPos);
            EXPECT_EQ(s.bumpColision.normal, tVect3(0, 1, 0));
            EXPECT_EQ(s.bumpColision.reference, tVect3(0, -1, 0));
            EXPECT_EQ(s.bumpColision.nPoints, 1);
        }
    }
}

TEST_F(cVehicleParts, WinchForces)
{
    cPhysVehicle car;
    car.SetNumWheels(4);
    car.Create();
    cPhysicsObject* crate = phys_manager_test::NewBox();
    const struct
    {
        const char* name;
        cPhysicsObject* hooked;
        float distance;
        float onCar, onCrate;   // force along +z (before the 0.1 scale)
    } cases[] = {
        {"fixed hook 10 ahead", nullptr, 10.0f, 50.0f, 0.0f},
        {"object at 6", crate, 6.0f, 0.0f, 0.0f},
        {"object at 8", crate, 8.0f, 0.0f, -10.0f},
        {"object at the winch", crate, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        car.physObj->nInstForces = 0;
        crate->physObj->nInstForces = 0;
        crate->physObj->position = tVect3(0, 0, c.distance);
        car.WhinchHook(c.hooked ? tVect3(0, 0, 0) : tVect3(0, 0, c.distance), c.hooked);
        car.whinch->Update();
        const auto sumZ = [](const cPhysObj& b) {
            float z = 0;
            for (int k = 0; k < b.nInstForces; ++k)
                z += b.instForces[k].force.z;
            return z;
        };
        EXPECT_NEAR(sumZ(*car.physObj), 0.1f * c.onCar, 1e-4f);
        EXPECT_NEAR(sumZ(*crate->physObj), 0.1f * c.onCrate, 1e-4f);
        EXPECT_FALSE(std::isnan(car.whinch->cable.x));
    }
    sdelete(crate);
}

TEST_F(cVehicleParts, AssemblyQueries)
{
    cPhysVehicle car;
    // Only 4 wheels: another count is refused with a log line.
    for (unsigned n : {0u, 3u, 5u, 0x80000000u})
    {
        car.SetNumWheels(n);
        EXPECT_EQ(car.GetNumWheels(), 0u);
    }
    EXPECT_NE(LogText().find("a vehicle has 4 wheels, not 3"), std::string::npos);
    BuildTestCar(&car, tVect3(0, 0, 0));
    // Building again frees and replaces (the sanitizer build sees no leak).
    car.SetNumWheels(4);
    car.Create();
    BuildTestCar(&car, tVect3(0, 0, 0));
    EXPECT_EQ(car.GetWheel(4), nullptr);
    EXPECT_EQ(car.GetSusp(-1), nullptr);
    EXPECT_NE(car.GetWheel(3), nullptr);
    const m4x4 id = car.GetWheelTM(4);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(id.Elem(k), (k % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_EQ(car.GetTractionType(), VEH_TRACTION_REAR);
    EXPECT_EQ(car.GetDiffRatio()[2], 2.6f);
    // Traction types pick the driven wheels and the centre lock.
    car.SetTractionType(VEH_TRACTION_ALL);
    EXPECT_EQ(car.GetDifferential(0)->locked, 1);
    car.SetTractionType(VEH_TRACTION_REAR);
    EXPECT_EQ(car.GetDifferential(0)->locked, 0);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ((car.wheels[i]->flags & WHEEL_DRIVEN) != 0, i >= 2) << i;
    car.SetTractionType(VEH_TRACTION_ALL);
    car.LockDifferential(0, 0);
    EXPECT_EQ(car.GetTractionType(), VEH_TRACTION_REAR);
    // Placing moves every intact wheel by p, a broken one stays.
    car.BreakWheel(3);
    tVect3 before3;
    car.GetPosTire(3, before3);
    car.SetPosition(tVect3(10, 0, 0));
    tVect3 p0, p3;
    car.GetPosTire(0, p0);
    car.GetPosTire(3, p3);
    EXPECT_FLOAT_EQ(p0.x, -0.8f + 10.0f);
    EXPECT_EQ(p3, before3);
    // SetSuspConst with the default world: the factor is 1.
    EXPECT_FLOAT_EQ(car.GetSusp(0)->GetSpringConst(), kVehSpring);
    EXPECT_FLOAT_EQ(car.GetSusp(0)->GetDampConst(), kVehDamper);
    // Assists: the fitted bit is bit 0 of the argument; the working bit is
    // left to the step.
    car.assists = VEH_HDC_ON;
    car.SetHDC(3);
    car.SetABS(2);
    EXPECT_EQ(car.HasHDC(), 1);
    EXPECT_EQ(car.GetHDCState(), 1);
    EXPECT_EQ(car.HasABS(), 0);
    car.SetHDC(0);
    EXPECT_EQ(car.HasHDC(), 0);
    // The steering target is clamped.
    car.SetSteerAngle(40.0f);
    EXPECT_EQ(car.steerTarget, 25.0f);
    car.Steer(-60.0f);
    EXPECT_EQ(car.steerTarget, -25.0f);
}

TEST_F(cVehicleParts, AABBAndTestStop)
{
    cPhysVehicle car;
    car.SetNumWheels(4);
    car.Create();
    car.SetSuspInitLength(0.5f, 0.1f, 0.7f);
    // No boxes: the four wheel bottoms only (mounts at the origin here).
    tAABB b;
    car.FillAABB(b);
    EXPECT_FLOAT_EQ(b.min.y, -1.2f);
    EXPECT_FLOAT_EQ(b.max.y, -1.2f);
    for (unsigned i = 0; i < 4; ++i)
        car.BreakWheel(int(i));
    car.FillAABB(b);
    EXPECT_EQ(b.min.x, 9999999.0f);
    EXPECT_EQ(b.max.x, -9999999.0f);
    // Standing still with one wheel in the air: not stopped.
    cPhysVehicle still;
    still.SetNumWheels(4);
    still.Create();
    for (unsigned i = 0; i < 4; ++i)
        still.wheels[i]->flags |= WHEEL_ON_GROUND;
    EXPECT_EQ(still.TestStop(), 1);
    still.wheels[2]->flags &= uint8_t(~WHEEL_ON_GROUND);
    EXPECT_EQ(still.TestStop(), 0);
}

} // namespace
