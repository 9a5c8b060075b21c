// The vehicle's and the winch's settings as a host drives them: a car built
// by the host's sequence, tuned and queried, then stepped by its manager to
// show the settings reach the simulation.
#include <gtest/gtest.h>

#include <cmath>

#include "io/byte_stream.h"
#include "phys_vehicle_level_test_support.h"
#include "physics/phys_vehicle.h"

namespace {

using phys_level_test::kOpenSpot;
using phys_vehicle_test::BuildTestCar;

const tVect3 kVehSetAt = kOpenSpot + tVect3(0, 1.5f, 0);

class cVehicleSettings : public phys_vehicle_test::cVehicleLevelTest
{
protected:
    cPhysVehicle* AddCar(cPhysManager& m) { return cVehicleLevelTest::AddCar(m, kVehSetAt); }
};

// The command is clamped to +-max (a later, smaller max leaves it alone);
// the step turns the applied angle toward it at the steering speed.
TEST_F(cVehicleSettings, SteeringClampAndTheStepFollowsTheCommand)
{
    cPhysManager m(8, 0);
    cPhysVehicle* car = AddCar(m);
    Step(m, 50);
    const float mx = 20.0f;
    car->SetMaxSteerAngle(mx);
    car->SetSteeringSpeed(0.05f);
    EXPECT_EQ(car->GetSteeringSpeed(), 0.05f);
    struct tCase
    {
        int op;   // 0 SetSteerAngle, 1 Steer, 2 NullSteer
        float arg, expect;
    };
    const tCase cases[] = {
        {0, 2 * mx, mx},   {2, 0, 0},        {1, -3 * mx, -mx}, {1, 5.0f, -mx + 5.0f},
        {0, -2 * mx, -mx}, {0, 7.5f, 7.5f},  {1, 3 * mx, mx},   {2, 0, 0},
    };
    for (const tCase& c : cases)
    {
        if (c.op == 0)
            car->SetSteerAngle(c.arg);
        else if (c.op == 1)
            car->Steer(c.arg);
        else
            car->NullSteer();
        EXPECT_EQ(car->steerTarget, c.expect) << c.op << " " << c.arg;
    }
    car->SetSteerAngle(mx);
    car->SetMaxSteerAngle(5.0f);
    EXPECT_EQ(car->steerTarget, mx);
    EXPECT_EQ(car->GetMaxSteerAngle(), 5.0f);
    // The step still keeps the applied angle within the present maximum.
    Step(m, 10);
    EXPECT_EQ(car->GetSteeringAngle(), 5.0f);
    car->SetMaxSteerAngle(mx);
    car->NullSteer();
    Step(m, 20);
    ASSERT_EQ(car->GetSteeringAngle(), 0.0f);

    car->SetSteerAngle(mx);
    Step(m, 10);
    EXPECT_NEAR(car->GetSteeringAngle(), mx * (1.0f - std::pow(0.95f, 10.0f)), 0.01f);
    // A faster steering speed gets closer in the same steps (a parked
    // vehicle sleeps: the host wakes it).
    car->NullSteer();
    Step(m, 200);
    ASSERT_EQ(car->GetSteeringAngle(), 0.0f);
    car->ForceActivate();
    car->SetSteerAngle(mx);
    car->SetSteeringSpeed(0.2f);
    Step(m, 10);
    EXPECT_NEAR(car->GetSteeringAngle(), mx * (1.0f - std::pow(0.8f, 10.0f)), 0.01f);
}

// Each setter sets its fitted bit to bit 0 of its argument and leaves the
// acting bit as the simulation had it; the gearbox type is one bit.
TEST_F(cVehicleSettings, AssistBitsAndGearboxType)
{
    cPhysVehicle car;
    BuildTestCar(&car, kVehSetAt);
    struct tAssist
    {
        void (cPhysVehicle::*set)(int);
        int (cPhysVehicle::*has)() const;
        int (cPhysVehicle::*state)() const;
        uint8_t fitted, acting;
    };
    const tAssist assists[] = {
        {&cPhysVehicle::SetABS, &cPhysVehicle::HasABS, &cPhysVehicle::GetABSState, VEH_ABS, VEH_ABS_ON},
        {&cPhysVehicle::SetHDC, &cPhysVehicle::HasHDC, &cPhysVehicle::GetHDCState, VEH_HDC, VEH_HDC_ON},
        {&cPhysVehicle::SetETC, &cPhysVehicle::HasETC, &cPhysVehicle::GetETCState, VEH_ETC, VEH_ETC_ON},
    };
    const struct
    {
        int arg, fitted;
    } args[] = {{3, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 1}, {4, 0}};
    for (const tAssist& a : assists)
        for (int acting = 0; acting < 2; ++acting)
            for (const auto& g : args)
            {
                car.assists = acting ? a.acting : 0;
                (car.*a.set)(g.arg);
                EXPECT_EQ((car.*a.has)(), g.fitted) << int(a.fitted) << " " << g.arg;
                EXPECT_EQ((car.*a.state)(), acting) << int(a.fitted) << " " << g.arg;
                // No other assist bit is touched.
                EXPECT_EQ(car.assists & ~(a.fitted | a.acting), 0) << int(a.fitted);
            }
    car.control = VEH_BRAKING;
    EXPECT_EQ(car.IsBraking(), 1);
    car.control = uint8_t(~VEH_BRAKING);
    EXPECT_EQ(car.IsBraking(), 0);

    const struct
    {
        int set, get;
    } boxes[] = {{0, 0}, {5, 1}, {1, 1}, {0, 0}, {-3, 1}};
    for (const auto& b : boxes)
    {
        car.SetGearboxType(eGearboxType(b.set));
        EXPECT_EQ(int(car.GetGearboxType()), b.get) << b.set;
    }
    EXPECT_EQ(car.control & ~VEH_AUTOMATIC, uint8_t(~VEH_BRAKING) & ~VEH_AUTOMATIC);

    car.SetRollingFactor(0.3f);
    car.SetEnginePower(0.9f);
    const float ratios[3] = {3.1f, 3.2f, 1.5f};
    car.SetDiffRatio(ratios);
    EXPECT_EQ(car.GetRollingFactor(), 0.3f);
    EXPECT_EQ(car.GetEnginePower(), 0.9f);
    EXPECT_EQ(car.GetDiffRatio()[1], 3.2f);
    for (int i : {-1, 3, 100})
        EXPECT_EQ(car.GetDifferential(i), nullptr) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(car.GetDifferential(i), car.differentials[i]) << i;
}

// Tyre quality per wheel and for all, the mean following; broken wheels;
// indices outside the wheels change nothing.
TEST_F(cVehicleSettings, TyreQualityAndBrokenWheels)
{
    cPhysVehicle car;
    EXPECT_EQ(car.GetTireQuality(), 0.0f);   // no wheels yet
    car.SetTireQuality(0, 0.7f);
    car.BreakWheel(0);
    BuildTestCar(&car, kVehSetAt);
    const float q[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (int i = 0; i < 4; ++i)
        car.SetTireQuality(i, q[i]);
    for (int i : {-1, 4, 1000})
        car.SetTireQuality(i, 9.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(car.wheels[i]->tireQuality, q[i]) << i;
    EXPECT_FLOAT_EQ(car.GetTireQuality(), 0.55f);
    car.SetTireQuality(0.5f);
    EXPECT_FLOAT_EQ(car.GetTireQuality(), 0.5f);

    for (int i : {-1, 4})
        car.BreakWheel(i);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(car.wheels[i]->flags & WHEEL_INTACT, 0) << i;
    const uint8_t before = car.wheels[2]->flags;
    car.BreakWheel(2);
    EXPECT_EQ(car.wheels[2]->flags, uint8_t(before & ~WHEEL_INTACT));
    EXPECT_NE(car.wheels[1]->flags & WHEEL_INTACT, 0);
}

// Tyre and spring points at body position + offset; the per-wheel queries at
// and past the wheel count.
TEST_F(cVehicleSettings, PlacementAndPerWheelQueries)
{
    cPhysVehicle car;
    BuildTestCar(&car, kVehSetAt);
    const tVect3 body = car.physObj->position;
    ASSERT_EQ(body, kVehSetAt);
    const tVect3 off(1.0f, -0.5f, 2.0f), soff(1.0f, 0.25f, 2.0f);
    car.SetPosTire(1, off);
    car.SetPosSpring(1, soff);
    tVect3 t, s;
    car.GetPosTire(1, t);
    car.GetPosSpring(1, s);
    EXPECT_EQ(t, body + off);
    EXPECT_EQ(car.wheels[1]->physObj->position, body + off);
    EXPECT_EQ(car.tireOffsets[1], body + off);
    EXPECT_EQ(car.suspensions[1]->tirePos, body + off);
    EXPECT_EQ(s, body + soff);
    EXPECT_EQ(car.suspensions[1]->mountPos, body + soff);

    // Outside the wheels: nothing moves and out is left as it was.
    tVect3 w0;
    car.GetPosTire(0, w0);
    const tVect3 sentinel(-7, -7, -7);
    for (unsigned i : {4u, 5u, 0xffffffffu})
    {
        car.SetPosTire(i, off);
        car.SetPosSpring(i, off);
        tVect3 a = sentinel, b = sentinel;
        car.GetPosTire(i, a);
        car.GetPosSpring(i, b);
        EXPECT_EQ(a, sentinel) << i;
        EXPECT_EQ(b, sentinel) << i;
    }
    tVect3 w0after;
    car.GetPosTire(0, w0after);
    EXPECT_EQ(w0after, w0);

    car.physObj->linearSpeed = tVect3(1, 2, 3);
    car.wheels[3]->terrainMaterial = 6;
    car.wheels[3]->flags |= WHEEL_ON_GROUND;
    car.traction[3] = tVect3(4, 5, 6);
    EXPECT_EQ(car.GetTerrainMaterial(3), 6);
    EXPECT_EQ(car.GetWheelCollStat(3), 1);
    EXPECT_EQ(car.GetTraction(3), tVect3(4, 5, 6));
    EXPECT_EQ(car.GetCollisionInfo(3), car.wheels[3]->hit);
    EXPECT_EQ(car.GetTerrainMaterial(4), -1);
    EXPECT_EQ(car.GetWheelCollStat(4), 0);
    EXPECT_EQ(car.GetTraction(4), tVect3(0, 0, 0));
    EXPECT_EQ(car.GetCollisionInfo(4), nullptr);
    // Every wheel, and the count itself, answers the body's speed.
    EXPECT_EQ(car.GetWheelSpd(0), tVect3(1, 2, 3));
    EXPECT_EQ(car.GetWheelSpd(4), tVect3(1, 2, 3));
    EXPECT_EQ(car.GetWheelSpd(5), tVect3(0, 0, 0));

    // Reset status: a wheel's collision bit, the met-object flag or a body
    // that is not active.
    car.wheels[3]->flags &= uint8_t(~WHEEL_ON_GROUND);
    const struct
    {
        uint32_t flags;
        int wheelHit, expect;
    } resets[] = {
        {PHYS_STATE_ACTIVE, 0, 0},
        {PHYS_STATE_ACTIVE, 1, 1},
        {PHYS_STATE_ACTIVE | PHYS_STATE_MET_OBJECT, 0, 1},
        {0, 0, 1},
    };
    for (const auto& r : resets)
    {
        car.physObj->flags = r.flags;
        car.wheels[0]->flags = uint8_t(r.wheelHit ? (car.wheels[0]->flags | WHEEL_ON_GROUND)
                                                  : (car.wheels[0]->flags & ~WHEEL_ON_GROUND));
        EXPECT_EQ(car.GetResetStatus(), r.expect) << r.flags << " " << r.wheelHit;
    }
}

// Spring constants scale with the world's gravity; the length getters copy
// at most max values and never report a negative count.
TEST_F(cVehicleSettings, SuspensionAndAxleValues)
{
    cPhysVehicle car;
    BuildTestCar(&car, kVehSetAt);
    const float k = 120.0f, c = 30.0f;
    const struct
    {
        float gravity, spring, damper;
    } rows[] = {{-9.81f, k, c}, {-19.62f, 2 * k, std::sqrt(2.0f) * c}, {-2.4525f, k / 4, c / 2}};
    for (const auto& r : rows)
    {
        world.gravity = r.gravity;
        car.SetSuspConst(k, c);
        for (unsigned i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(car.suspensions[i]->GetSpringConst(), r.spring, r.spring * 1e-5f) << r.gravity;
            EXPECT_NEAR(car.suspensions[i]->GetDampConst(), r.damper, r.damper * 1e-5f) << r.gravity;
        }
    }

    car.SetSuspInitLength(0.45f, 0.1f, 0.8f);
    float out[10];
    const struct
    {
        int max, susp, axles;
    } counts[] = {{10, 4, 2}, {4, 4, 2}, {3, 3, 2}, {1, 1, 1}, {0, 0, 0}, {-2, 0, 0}};
    for (const auto& n : counts)
    {
        int got = -99;
        car.GetSuspInitLen(out, got, n.max);
        EXPECT_EQ(got, n.susp) << n.max;
        for (int i = 0; i < got; ++i)
            EXPECT_EQ(out[i], 0.45f);
        car.GetBascLen(out, got, n.max);
        EXPECT_EQ(got, n.axles) << n.max;
        car.GetBascHeight(out, got, n.max);
        EXPECT_EQ(got, n.axles) << n.max;
    }
    EXPECT_EQ(car.suspensions[3]->bumpLength, 0.1f);
    EXPECT_EQ(car.suspensions[3]->maxLength, 0.8f);

    const float lens[2] = {0.9f, 1.1f}, heights[2] = {0.3f, 0.35f};
    car.SetBascLen(lens);
    car.SetBascHeight(heights);
    int n = 0;
    car.GetBascLen(out, n, 10);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0.9f);
    EXPECT_EQ(out[1], 1.1f);
    car.GetBascHeight(out, n, 10);
    EXPECT_EQ(out[1], 0.35f);

    // With one axle only one value is written (the second entry is not the
    // vehicle's). The count is lowered by hand: only four wheels are built.
    car.nWheels = 2;
    const float two[2] = {0.7f, 0.8f};
    car.SetBascHeight(two);
    car.SetBascLen(two);
    car.nWheels = 4;
    car.GetBascHeight(out, n, 10);
    EXPECT_EQ(out[0], 0.7f);
    EXPECT_EQ(out[1], 0.35f);
    car.GetBascLen(out, n, 10);
    EXPECT_EQ(out[1], 1.1f);
}

// Boxes keep their centre minus the body position at the time they were
// given; replacing them frees the old ones (the sanitizer build sees no
// leak); the step carries them with the body.
TEST_F(cVehicleSettings, CollisionBoxesFollowTheBody)
{
    cPhysManager m(8, 0);
    cPhysVehicle* car = AddCar(m);
    const tVect3 body = car->physObj->position;
    ASSERT_EQ(car->nOwnBoxes, 2);
    EXPECT_EQ(car->boxOffsets[1], tVect3(0, 0, -1.0f));

    for (int count : {0, -3})
    {
        _tBox b[1];
        MakeBox(1, 1, 1, b[0]);
        car->SetCollBoxes(b, count);
        EXPECT_EQ(car->nOwnBoxes, 0) << count;
        EXPECT_EQ(car->ownBoxes, nullptr) << count;
    }
    _tBox box;
    MakeBox(0.5f, 0.5f, 0.5f, box);
    box.centre = body + tVect3(0, 0.5f, 1.5f);
    TransformBox(box);
    car->AddCollBox(box);
    ASSERT_EQ(car->nOwnBoxes, 1);
    EXPECT_EQ(car->boxOffsets[0], box.centre - body);
    box.centre = body + tVect3(0, 0.5f, -1.5f);
    car->AddCollBox(box);
    ASSERT_EQ(car->nOwnBoxes, 2);
    EXPECT_EQ(car->boxOffsets[0], tVect3(0, 0.5f, 1.5f));
    EXPECT_EQ(car->boxOffsets[1], tVect3(0, 0.5f, -1.5f));

    _tBox pair[2] = {box, box};
    pair[0].centre = body + tVect3(0, 0.2f, 1.0f);
    pair[1].centre = body + tVect3(0, 0.2f, -1.0f);
    car->SetCollBoxes(pair, 2);
    car->SetCollBoxes(pair, 2);
    ASSERT_EQ(car->nOwnBoxes, 2);
    EXPECT_NEAR(car->boxOffsets[1].z, -1.0f, 1e-5f);

    // After steps the boxes in use sit at the moved body + its offsets.
    Step(m, 30);
    ASSERT_EQ(car->nCollBoxes, 2);
    const cPhysObj& h = *car->physObj;
    for (int k = 0; k < 2; ++k)
    {
        tVect3 rotated;
        VectMul3x33(car->boxOffsets[k], h.orientation, rotated);
        const tVect3 want = h.position + rotated;
        EXPECT_NEAR(car->collBoxes[k].centre.y, want.y, 1e-4f) << k;
        EXPECT_NEAR(car->collBoxes[k].centre.z, want.z, 1e-4f) << k;
    }
}

// Hook, unhook and power with and without a winch; the winch's own
// operations and its empty record.
TEST_F(cVehicleSettings, WinchHookAndPower)
{
    cPhysWhinch w;
    EXPECT_EQ(w.GetPower(), 5.0f);
    EXPECT_EQ(w.parent, nullptr);
    cByteStream s;
    EXPECT_EQ(w.Save(&s), 1);
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(w.Load(&s), 1);
    EXPECT_EQ(s.GetPos(), 0u);
    w.SetWhinchPosition(tVect3(0, 1, 2));
    EXPECT_EQ(w.mountPos, tVect3(0, 1, 2));
    w.hookedPos = tVect3(3, 3, 3);
    EXPECT_EQ(&w.GetHookedPos(), &w.hookedPos);

    cPhysVehicle car;
    BuildTestCar(&car, kVehSetAt);
    ASSERT_NE(car.whinch, nullptr);
    EXPECT_EQ(car.whinch->parent, &car);
    cPhysVehicle other;
    car.WhinchHook(tVect3(1, 2, 3), &other);
    EXPECT_NE(car.control & VEH_WHINCH_HOOKED, 0);
    EXPECT_EQ(car.whinch->hookPoint, tVect3(1, 2, 3));
    EXPECT_EQ(car.whinch->hooked, &other);
    car.WhinchUnhook();
    EXPECT_EQ(car.control & VEH_WHINCH_HOOKED, 0);
    EXPECT_EQ(car.whinch->hookPoint, tVect3(1, 2, 3));
    EXPECT_EQ(car.whinch->hooked, &other);
    car.SetWhinchPower(12.5f);
    EXPECT_EQ(car.GetWhinchPower(), 12.5f);

    // Without a winch: nothing is hooked and the power reads 0.
    sdelete(car.whinch);
    car.whinch = nullptr;
    car.WhinchHook(tVect3(1, 2, 3), &other);
    EXPECT_EQ(car.control & VEH_WHINCH_HOOKED, 0);
    car.SetWhinchPower(3.0f);
    EXPECT_EQ(car.GetWhinchPower(), 0.0f);
}

} // namespace
