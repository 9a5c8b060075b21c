// The vehicle's own settings checked by value: the engine and gear
// operations a host calls, the force pass (air and mechanical drag, the
// sideways tyre force, the creep removal, locked axles, hill descent) and
// the braking space. Every expected value is worked out here from the
// formulas, on the grounded test car outside a manager.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "phys_vehicle_ground_test_support.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_vehicle.h"

namespace {

using phys_vehicle_test::BuildTestCar;

// The force adders hand 0.1 of every force to the body.
constexpr float kAdderScale = 0.1f;
// Sides of the test car (width, height).
constexpr float kCarWidth = 1.8f, kCarHeight = 0.6f;
constexpr double kPi = 3.14159265358979323846;

class cVehicleValues : public phys_vehicle_test::cGroundedCarTest
{
protected:
    // A fresh car at the origin (automatic box when asked).
    static std::unique_ptr<cPhysVehicle> NewCar(bool automatic)
    {
        auto car = std::make_unique<cPhysVehicle>();
        BuildTestCar(car.get(), tVect3(0, 0, 0), automatic);
        return car;
    }
    // Hull rows: right, up, forward.
    void SetHullAxes(const tVect3& right, const tVect3& up, const tVect3& fwd)
    {
        m_car->physObj->orientation = m3x3(right.x, right.y, right.z, up.x, up.y, up.z, fwd.x, fwd.y, fwd.z);
    }
    static void SetRow0(cPhysObj& o, const tVect3& r)
    {
        o.orientation.m[0][0] = r.x;
        o.orientation.m[0][1] = r.y;
        o.orientation.m[0][2] = r.z;
    }
    static tVect3 Row(const m3x3& m, int r) { return tVect3(m.m[r][0], m.m[r][1], m.m[r][2]); }
    // One force pass, with the body's force list emptied first as the
    // step's integration does.
    void Pass()
    {
        m_car->physObj->nInstForces = 0;
        m_car->ComputeForcesAndTorques();
    }
};

void ExpectVectNear(const tVect3& got, const tVect3& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The engine curve c0 + c1 r + ... + c5 r^5, in double.
double Curve(const float* c, double r)
{
    double t = 0, p = 1;
    for (int i = 0; i < 6; ++i, p *= r)
        t += double(c[i]) * p;
    return t;
}

// ---- engine and gears -------------------------------------------------------

TEST_F(cVehicleValues, EngineAndGearOperations)
{
    // Shifting: one gear a call, the clutch back to 0 each time, the gear
    // kept at either end, the counts never touched.
    {
        auto car = NewCar(false);
        ASSERT_EQ(car->GetCurGear(), 1);
        const struct
        {
            bool up;
            int gear;
        } shifts[] = {{true, 2},   {true, 3},   {true, 4},    {true, 5},    {true, 5},   {false, 4}, {false, 3},
                      {false, 2},  {false, 1},  {false, 0},   {false, -1},  {false, -1}, {true, 0}};
        for (const auto& s : shifts)
        {
            SCOPED_TRACE(&s - shifts);
            car->gearbox->clutch = 0.6f;
            if (s.up)
                car->GearUp();
            else
                car->GearDown();
            EXPECT_EQ(car->GetCurGear(), s.gear);
            EXPECT_EQ(car->gearbox->clutch, 0.0f);
            EXPECT_EQ(car->gearbox->GetNumForwardGears(), 5);
            EXPECT_EQ(car->gearbox->GetNumReverseGears(), 1);
        }
    }

    // Nitro moves the torque scale's ceiling: 1.233 from construction, then
    // on 1.233 and off 1.0 (turning it off brings a higher scale down to
    // 1.0); a scale asked above the ceiling is the ceiling, with the warning.
    {
        auto car = NewCar(false);
        const struct
        {
            bool toggle;
            int nitro;
            float ceiling, scaleBefore, ask, scale;
        } rows[] = {
            {false, 0, 1.233f, 1.0f, 1.2f, 1.2f},      {true, 1, 1.233f, 1.2f, 1.3f, 1.233f},
            {true, 0, 1.0f, 1.0f, 1.1f, 1.0f},         {false, 0, 1.0f, 1.0f, 0.8f, 0.8f},
            {true, 1, 1.233f, 0.8f, 1.233f, 1.233f},   {true, 0, 1.0f, 1.0f, 0.9f, 0.9f},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(r.ask);
            if (r.toggle)
                car->Nitro();
            EXPECT_EQ(car->gearbox->nitro, r.nitro);
            EXPECT_FLOAT_EQ(car->gearbox->maxTorqueScale, r.ceiling);
            EXPECT_FLOAT_EQ(car->GetTorqueScale(), r.scaleBefore);
            const size_t from = LogSize();
            car->SetTorqueScale(r.ask);
            EXPECT_FLOAT_EQ(car->GetTorqueScale(), r.scale);
            const std::string added = LogTextFrom(from);
            const bool warned = added.find("[ WARNING ] torque scale is requiered to be") != std::string::npos;
            EXPECT_EQ(warned, r.ask > r.ceiling);
        }
        car->SetMaxEngTorque(420.0f);
        EXPECT_EQ(car->GetMaxEngTorque(), 420.0f);
    }

    // EngCaps: n samples from rpm 0 in steps of maximum / n; torque is the
    // curve times the scale (0 from 1000 below the maximum unless kept),
    // power the torque times rpm times 2 pi / 60000.
    {
        auto car = NewCar(false);
        const float mine[6] = {10.0f, 0.05f, -5e-6f, 0.0f, 0.0f, 0.0f};
        const float* standard = car->gearbox->torqueCoefs;
        const float builtIn[6] = {standard[0], standard[1], standard[2], standard[3], standard[4], standard[5]};
        EXPECT_NEAR(Curve(builtIn, 3000.0), 308.05, 0.05);   // the built-in curve at 3000 rpm
        const struct
        {
            const float* coefs;
            int keep;
            float maxRpm, scale;
            int n;
        } rows[] = {
            {builtIn, 0, 7000, 1.0f, 7}, {mine, 0, 7000, 1.0f, 7}, {mine, 1, 7000, 1.0f, 7},
            {mine, 0, 8000, 0.5f, 4},    {mine, 1, 3000, 1.2f, 1}, {builtIn, 0, 6000, 1.0f, 5},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.keep << " " << r.maxRpm << " " << r.n);
            car->SetEngineTorqueCoeffs(r.keep, r.coefs);
            car->SetMaxGearboxRpm(r.maxRpm);
            EXPECT_EQ(car->GetMaxGearboxRpm(), r.maxRpm);
            car->SetTorqueScale(r.scale);
            float torque[9], power[9];
            for (int k = 0; k < 9; ++k)
                torque[k] = power[k] = -123.0f;
            car->EngCaps(r.n, torque, power);
            for (int k = 0; k < 9; ++k)
            {
                if (k >= r.n)
                {
                    EXPECT_EQ(torque[k], -123.0f) << k;
                    continue;
                }
                const double rpm = k * (double(r.maxRpm) / r.n);
                const bool cut = !r.keep && rpm >= r.maxRpm - 1000.0;
                const double t = cut ? 0.0 : Curve(r.coefs, rpm) * r.scale;
                const double p = t * rpm * (2.0 * kPi / 60000.0);
                EXPECT_NEAR(torque[k], t, 1e-4 * std::fabs(t) + 1e-3) << k;
                EXPECT_NEAR(power[k], p, 1e-4 * std::fabs(p) + 1e-3) << k;
            }
        }
        for (int n : {0, -3})
        {
            float t = -1.0f, p = -1.0f;
            car->EngCaps(n, &t, &p);
            EXPECT_EQ(t, -1.0f);
            EXPECT_EQ(p, -1.0f);
        }
    }

    // SetGearRatios: the table the in-gear update reads. Output torque =
    // clutch x throttle x engine torque x final drive x ratio; wheel rpm =
    // |ratio| x final drive x the driven wheels' mean spin x 47.746483; the
    // engine follows the wheels by at most 50 a step, within [1000, 7000].
    {
        auto car = NewCar(false);
        const float ratios[6] = {-3.0f, 4.0f, 3.0f, 2.0f, 1.5f, 1.0f};
        car->SetGearRatios(ratios);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(car->GetGearRatio()[i], ratios[i]) << i;
        const float coefs[6] = {10.0f, 0.05f, -5e-6f, 0.0f, 0.0f, 0.0f};
        car->SetEngineTorqueCoeffs(0, coefs);
        // Rear drive: wheels 2 and 3 spin 2 and 4 (mean 3); the front ones
        // are not driven and do not count.
        car->wheels[0]->physObj->angularSpeed = tVect3(100, 0, 0);
        car->wheels[2]->physObj->angularSpeed = tVect3(0, 2, 0);
        car->wheels[3]->physObj->angularSpeed = tVect3(0, 0, -4);
        const float finalDrive = car->GetDiffRatio()[0];
        const struct
        {
            int gear;
            float ratio, rpm;
        } rows[] = {{-1, -3.0f, 2000}, {1, 4.0f, 2000}, {2, 3.0f, 1000}, {4, 1.5f, 3000}, {5, 1.0f, 1000}};
        for (const auto& r : rows)
        {
            SCOPED_TRACE(r.gear);
            cPhysGearbox& g = *car->gearbox;
            g.SetGear(char(r.gear));
            g.rpm = r.rpm;
            g.clutch = 0.5f;
            g.accelerating = 1;
            g.throttle = g.throttleTarget = 0.5f;
            g.Update();
            const double wheelRpm = std::fabs(r.ratio) * finalDrive * 3.0 * 47.746483;
            EXPECT_NEAR(g.wheelRpm, wheelRpm, 1e-3 * wheelRpm);
            const double out = 0.505 * 0.5 * Curve(coefs, r.rpm) * finalDrive * r.ratio;
            EXPECT_NEAR(g.outputTorque, out, 1e-4 * std::fabs(out));
            double want = r.rpm;
            if (std::fabs(wheelRpm - r.rpm) < 50.0)
                want = std::fmin(7000.0, std::fmax(1000.0, wheelRpm));
            else if (wheelRpm > r.rpm && r.rpm < 7000.0)
                want = r.rpm + 50.0;
            else if (wheelRpm < r.rpm && r.rpm > 1000.0)
                want = r.rpm - 50.0;
            EXPECT_NEAR(g.rpm, want, 0.05);
        }
    }

    // Minimum and maximum rpm and the accelerator speed, in neutral: the
    // throttle rises by the accelerator speed toward the pedal (falls by
    // 0.02 when above it, snaps within 0.02), the engine gains throttle x
    // 50 a step while the pedal is down and loses 30 when it is up, kept
    // within [minimum, maximum].
    {
        const struct
        {
            float minRpm, maxRpm, pedalSpeed, pedal, startRpm;
            bool pressed;
            int steps;
        } rows[] = {
            {1500, 3000, 0.0075f, 1.0f, 1600, false, 6}, {1500, 3000, 0.1f, 1.0f, 1500, true, 60},
            {800, 7000, 0.05f, 0.4f, 800, true, 20},     {800, 7000, 0.5f, 0.3f, 1000, true, 14},
            {1000, 7000, 0.0075f, 1.0f, 1000, true, 150},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.pedalSpeed << " " << r.pedal);
            auto car = NewCar(false);
            car->GearDown();
            ASSERT_EQ(car->GetCurGear(), 0);
            car->SetMinGearboxRpm(r.minRpm);
            car->SetMaxGearboxRpm(r.maxRpm);
            car->SetAcceleratorSpd(r.pedalSpeed);
            EXPECT_EQ(car->GetMinGearboxRpm(), r.minRpm);
            EXPECT_EQ(car->GetMaxGearboxRpm(), r.maxRpm);
            EXPECT_EQ(car->GetAcceleratorSpd(), r.pedalSpeed);
            if (r.pressed)
                car->PressAcceleration(r.pedal);
            car->gearbox->rpm = r.startRpm;
            float throttle = 0, rpm = r.startRpm;
            for (int k = 0; k < r.steps; ++k)
            {
                if (!r.pressed)
                    throttle = 0;
                else if (r.pedal - throttle > 0.02f)
                    throttle += r.pedalSpeed;
                else if (throttle - r.pedal > 0.02f)
                    throttle -= 0.02f;
                else
                    throttle = r.pedal;
                rpm += r.pressed ? throttle * 50.0f : -30.0f;
                rpm = rpm <= r.minRpm ? r.minRpm : (rpm >= r.maxRpm ? r.maxRpm : rpm);
                car->gearbox->Update();
                ASSERT_NEAR(car->gearbox->throttle, throttle, 1e-5f) << k;
                ASSERT_NEAR(car->gearbox->rpm, rpm, 1e-2f) << k;
            }
        }
    }

    // The red line: the automatic box shifts up above it once the clutch
    // has closed, and down below 1750 rpm; the wheels hold the engine at
    // the row's rpm.
    {
        const struct
        {
            float redLine, rpm, clutch;
            int gear, after;
        } rows[] = {
            {4000, 4100, 1.0f, 2, 3}, {5000, 4100, 1.0f, 2, 2}, {4200, 4100, 1.0f, 2, 2}, {4000, 4100, 0.9f, 2, 2},
            {3000, 3500, 1.0f, 5, 5}, {5000, 1700, 0.6f, 2, 1}, {5000, 1700, 0.4f, 2, 2}, {1000, 1700, 1.0f, -1, -1},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.redLine << " " << r.rpm << " " << r.gear);
            auto car = NewCar(true);
            car->SetGearboxRedLine(r.redLine);
            EXPECT_EQ(car->gearbox->shiftUpRpm, r.redLine);
            cPhysGearbox& g = *car->gearbox;
            g.SetGear(char(r.gear));
            const float ratio = std::fabs(g.ratios[g.RatioIndex()]);
            const float spin = r.rpm / (ratio * car->GetDiffRatio()[0] * 47.746483f);
            for (unsigned i = 2; i < 4; ++i)
                car->wheels[i]->physObj->angularSpeed = tVect3(spin, 0, 0);
            g.rpm = r.rpm;
            g.clutch = r.clutch;
            g.Update();
            EXPECT_EQ(car->GetCurGear(), r.after);
        }
    }

    // Stop and start: a stopped engine reads rpm -1, is not updated and
    // takes no accelerator; started, it idles up from 0 to the minimum.
    {
        auto car = NewCar(false);
        EXPECT_EQ(car->EngineIsStarted(), 1);
        car->EngineStop();
        EXPECT_EQ(car->EngineIsStarted(), 0);
        EXPECT_EQ(car->gearbox->rpm, -1.0f);
        car->gearbox->Update();
        EXPECT_EQ(car->gearbox->rpm, -1.0f);
        car->PressAcceleration(1.0f);
        EXPECT_EQ(car->control & VEH_ACCELERATING, 0);
        EXPECT_EQ(car->gearbox->accelerating, 0);
        car->EngineStart();
        EXPECT_EQ(car->EngineIsStarted(), 1);
        EXPECT_EQ(car->gearbox->rpm, 0.0f);
        car->GearDown();   // neutral
        car->gearbox->Update();
        EXPECT_EQ(car->gearbox->rpm, 1000.0f);
    }
}

// Stopping the engine while the pedal is down ends the drive: no torque
// reaches the wheels afterwards, and the pedal must be pressed again once
// the engine runs.
TEST_F(cVehicleValues, StoppedEngineDrivesNoMore)
{
    cPhysVehicle& car = *m_car;
    car.physObj->linearSpeed = tVect3(0, 0, 1);
    car.PressAcceleration(1.0f);
    for (int k = 0; k < 50; ++k)
        car.gearbox->Update();
    ASSERT_GT(car.gearbox->outputTorque, 0.0f);
    Pass();
    EXPECT_GT(car.GetTraction(2).z, 0.0f);
    car.EngineStop();
    EXPECT_EQ(car.control & VEH_ACCELERATING, 0);
    for (unsigned i = 0; i < 4; ++i)
        car.suspensions[i]->force = tVect3(0, 1000, 0);   // the grip limit of the first pass again
    Pass();
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(car.GetTraction(i), tVect3(0, 0, 0)) << i;
    car.EngineStart();
    car.gearbox->Update();
    EXPECT_EQ(car.gearbox->accelerating, 0);
    EXPECT_EQ(car.gearbox->throttle, 0.0f);
}

// ---- the force pass --------------------------------------------------------------

TEST_F(cVehicleValues, ForcePass)
{
    cPhysVehicle& car = *m_car;
    cPhysObj& h = *car.physObj;
    const tVect3 right(1, 0, 0), up(0, 1, 0), fwd(0, 0, 1);

    // Air drag: s = |v| + |steer| x 0.1 deg->rad; (s x w x h x c) v less
    // 0.2 s up across v, c = -6.86e-5 coasting in neutral, else -0.001715.
    {
        const float pitch = 0.6f, cp = std::cos(pitch), sp = std::sin(pitch);
        const struct
        {
            tVect3 v;
            float steer;
            int gear;
            bool pressed, pitched;
        } rows[] = {
            {tVect3(0, 0, 10), 0, 1, true, false},   {tVect3(0, 0, 10), 0, 0, false, false},
            {tVect3(0, 0, 10), 0, 0, true, false},   {tVect3(3, 0, -4), 20, 2, false, false},
            {tVect3(0, 0, 0), -25, 0, false, false}, {tVect3(1, -2, 6), 5, 1, false, true},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.gear << " " << r.pressed << " " << r.steer);
            const tVect3 u = r.pitched ? tVect3(0, cp, sp) : up;
            SetHullAxes(right, u, r.pitched ? tVect3(0, -sp, cp) : fwd);
            car.gearbox->SetGear(char(r.gear));
            car.control = r.pressed ? VEH_ACCELERATING : 0;
            car.steerAngle = r.steer;
            const float s = VectLen(r.v) + std::fabs(r.steer) * float(kPi / 1800.0);
            const float c = (r.gear == 0 && !r.pressed) ? -6.86e-05f : -0.001715f;
            // The press down is across the motion: it gives no work.
            tVect3 down = u * (0.2f * s);
            if (VectLenSquared(r.v) > 0.0f)
                down -= ((down | r.v) / VectLenSquared(r.v)) * r.v;
            const tVect3 want = r.v * (s * kCarWidth * kCarHeight * c) - down;
            tVect3 got;
            car.ComputeAirDrag(got, r.v);
            ExpectVectNear(got, want, 1e-5f);
        }
        SetHullAxes(right, up, fwd);
        car.steerAngle = 0;
    }

    // Mechanical drag, with every intact wheel on the ground: c = 0.001
    // for the two-wheel types, 0.003 for 0x24, 0.01 for 0x28; 3 c v while
    // driving in gear, (c x rpm + |steer| x 10 deg->rad) v coasting in gear,
    // 400 c v in neutral. A stopped engine (rpm -1) adds no rpm part.
    {
        const tVect3 v(2, 0, 7);
        const struct
        {
            uint32_t type;
            float c;
            int gear;
            bool pressed;
            float rpm, steer;
            bool broken;   // wheel 1 broken and in the air
        } rows[] = {
            {0x11, 0.001f, 1, true, 3000, 0, false},  {0x12, 0.001f, 1, false, 2500, 10, false},
            {0x10, 0.001f, 0, false, 2500, 0, false}, {0x24, 0.003f, 1, true, 2000, 0, false},
            {0x24, 0.003f, 3, false, 4000, -5, false}, {0x28, 0.01f, 0, true, 1000, 0, false},
            {0x28, 0.01f, 2, false, 1000, 0, false},  {0x12, 0.001f, 2, false, 1800, 0, true},
            {0x12, 0.001f, 1, false, -1, 0, false},   {0x12, 0.001f, -1, false, -1, 8, false},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << std::hex << r.type << std::dec << " " << r.gear << " " << r.rpm);
            car.SetTractionType(r.type);
            car.gearbox->SetGear(char(r.gear));
            car.control = r.pressed ? VEH_ACCELERATING : 0;
            car.rpm = r.rpm;
            car.steerAngle = r.steer;
            if (r.broken)
                car.wheels[1]->flags = uint8_t(car.wheels[1]->flags & ~(WHEEL_INTACT | WHEEL_ON_GROUND));
            float f;
            if (r.gear == 0)
                f = 400.0f * r.c;
            else if (r.pressed)
                f = 3.0f * r.c;
            else
                f = r.c * std::fmax(r.rpm, 0.0f) + std::fabs(r.steer) * float(kPi / 18.0);
            tVect3 got;
            car.ComputeMechanicalDrag(got, v);
            ExpectVectNear(got, v * f, 1e-4f);
            car.wheels[1]->flags |= WHEEL_INTACT | WHEEL_ON_GROUND;
        }
        car.SetTractionType(VEH_TRACTION_REAR);
        car.gearbox->SetGear(1);
        car.control = 0;
        car.steerAngle = 0;
        // The pass hands air minus mechanical drag to the body first, at the
        // centre.
        h.linearSpeed = v;
        car.rpm = 2000;
        Pass();
        tVect3 air, mech;
        car.ComputeAirDrag(air, v);
        car.ComputeMechanicalDrag(mech, v);
        ASSERT_GE(h.nInstForces, 1);
        ExpectVectNear(h.instForces[0].force, (air - mech) * kAdderScale, 1e-5f);
        EXPECT_EQ(h.instForces[0].applPoint, tVect3(0, 0, 0));
        h.linearSpeed = tVect3(0, 0, 0);
        car.rpm = 0;
    }

    // Sideways tyre force of one wheel on the ground (the others in the
    // air), the spring between rest and maximum length so it pushes
    // nothing: axis a = the wheel's right axis, or the hull's right axis
    // (-1 even, +1 odd) while the wheel lost grip; s = a . mount velocity;
    // beyond s^2 <= 0.01 the tyre skids, the skid flag set: applied at
    // (contact - hull) x rolling factor, F = k t 180 s' w, w = fwd x q
    // (q = normal (even) or -normal (odd)) level with the ground, s' = a .
    // the hull's speed at that point level with the ground (the hull here
    // moving as its mount, without turning). Within it the tyre grips: at that
    // point it pushes along fwd x q against the hull's speed along that
    // line with at most k t 18, and no harder than stops that speed in the
    // step (the hull moving as its mount): the step's forces end it with
    // that speed neither reversed nor, where the push was not full, left.
    {
        car.SetRollingFactor(0.6f);
        h.position = tVect3(5, 1, -2);
        const float c20 = std::cos(0.35f), s20 = std::sin(0.35f);
        const struct
        {
            unsigned wheel;
            tVect3 mountSpeed;
            bool slipping;
            float quality, coef;
            tVect3 wheelRight, normal, contact;
        } rows[] = {
            {0, tVect3(0.05f, 0, 0), false, 0.5f, -1.0f, tVect3(-1, 0, 0), up, tVect3(-0.8f, -0.5f, 1.4f)},
            {1, tVect3(0.05f, 0, 0), false, 0.5f, -1.0f, tVect3(1, 0, 0), up, tVect3(0.8f, -0.5f, 1.4f)},
            {2, tVect3(2, 0, 0.5f), false, 0.8f, -1.5f, tVect3(-1, 0, 0), up, tVect3(-0.8f, -0.5f, -1.4f)},
            {3, tVect3(0, 0.3f, 0), false, 0.5f, -1.0f, tVect3(1, 0, 0), up, tVect3(0.8f, -0.5f, -1.4f)},
            {3, tVect3(-0.6f, 0, 4), false, 0.3f, -2.0f, tVect3(1, 0, 0), Unit(tVect3(0.2f, 1, 0)),
             tVect3(0.9f, -0.4f, -1.3f)},
            // A steered front wheel rolling straight: its own axis sees a
            // skid; having lost grip it uses the hull's and sees none.
            {0, tVect3(0, 0, 3), false, 0.5f, -1.0f, tVect3(-c20, 0, s20), up, tVect3(-0.8f, -0.5f, 1.4f)},
            {0, tVect3(0, 0, 3), true, 0.5f, -1.0f, tVect3(-c20, 0, s20), up, tVect3(-0.8f, -0.5f, 1.4f)},
            {1, tVect3(-1, 0, 3), true, 0.7f, -1.0f, tVect3(c20, 0, -s20), up, tVect3(0.8f, -0.5f, 1.4f)},
            // Gripping at speeds the full push would reverse in a step.
            {2, tVect3(0.002f, 0, 0), false, 0.5f, -1.0f, tVect3(-1, 0, 0), up, tVect3(-0.8f, -0.5f, -1.4f)},
            {1, tVect3(-0.09f, 0, 1), false, 0.5f, -1.0f, tVect3(1, 0, 0), up, tVect3(0.8f, -0.5f, 1.4f)},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.wheel << " " << r.slipping << " " << r.mountSpeed.x);
            for (unsigned i = 0; i < 4; ++i)
            {
                cPhysWheel& w = *car.wheels[i];
                w.flags = uint8_t(w.flags & ~(WHEEL_ON_GROUND | WHEEL_SPINNING | WHEEL_SKIDDING));
                car.suspensions[i]->springVector = tVect3(0, 0.6f, 0);   // between rest 0.5 and maximum 0.7
            }
            cPhysWheel& w = *car.wheels[r.wheel];
            w.flags |= WHEEL_ON_GROUND | (r.slipping ? WHEEL_SPINNING : 0) | WHEEL_SKIDDING;
            w.tireQuality = r.quality;
            w.lateralCoef = r.coef;
            w.contactNormal = r.normal;
            w.contactPoint = h.position + r.contact;
            SetRow0(*w.physObj, r.wheelRight);
            car.suspensions[r.wheel]->mountSpeed = r.mountSpeed;
            const bool odd = (r.wheel & 1) != 0;
            const tVect3 a = r.slipping ? right * (odd ? 1.0f : -1.0f) : r.wheelRight;
            const float s = a | r.mountSpeed;
            const tVect3 across = fwd ^ (odd ? -r.normal : r.normal);
            const bool skid = s * s > 0.01f;
            h.linearSpeed = r.mountSpeed;
            Pass();
            EXPECT_EQ((w.flags & WHEEL_SKIDDING) != 0, skid);
            // The tyre's force: the one applied at its lever (the drag of a
            // moving hull acts at the centre).
            const tPhysForce* tyre = nullptr;
            for (int k = 0; k < h.nInstForces; ++k)
                if (VectLen(h.instForces[k].applPoint - r.contact * 0.6f) < 1e-5f)
                    tyre = &h.instForces[k];
            if (skid)
            {
                ASSERT_NE(tyre, nullptr);
                const tVect3& g = r.normal;
                const float slide = a | (r.mountSpeed - (r.mountSpeed | g) * g);
                ExpectVectNear(tyre->force,
                               (across - (across | g) * g) * (r.coef * r.quality * 180.0f * slide * kAdderScale), 1e-4f);
            }
            else
            {
                const tVect3 u = Unit(across), at = r.contact * 0.6f;
                h.ComputeTotalResultantOfPermanentForces();
                h.ComputeTotalResultantOfInstantaneousForces();
                const tVect3 grip = tyre ? tyre->force : tVect3(0, 0, 0);
                const float full = std::fabs(r.coef * r.quality * 18.0f * kAdderScale * VectLen(across));
                // The speed across at the tyre's point with the step's other
                // forces, and what the push changes it by (moving and turning
                // the hull).
                const float before =
                    u | (h.linearSpeed + (h.dt * h.invMass) * (h.permForce + h.instForce - grip) + (h.angularSpeed ^ at));
                tVect3 give;
                VectMul3x33(grip, phys_impulse::CollisionMatrix(h.invMass, at, h.invInertiaWorld), give);
                const float end = before + h.dt * (give | u);
                ExpectVectNear(grip, u * (grip | u), 1e-6f);
                EXPECT_LE(VectLen(grip), full + 1e-6f);
                EXPECT_GE(end * before, 0.0f) << "reversed";
                if (VectLen(grip) < full - 1e-6f)
                    EXPECT_NEAR(end, 0.0f, 1e-6f);
                else
                    EXPECT_GT(std::fabs(before), std::fabs(end));
            }
            car.suspensions[r.wheel]->mountSpeed = tVect3(0, 0, 0);
            h.linearSpeed = tVect3(0, 0, 0);
        }
        car.SetRollingFactor(0.75f);
        h.position = tVect3(0, 0, 0);
        for (unsigned i = 0; i < 4; ++i)
            car.wheels[i]->flags |= WHEEL_ON_GROUND;
    }

    // Creep removal: while the sideways speed c lies in (-0.2, 0.2), each
    // wheel on the ground or broken takes c / 4 of it away, wheel after
    // wheel (a wheel in the air takes none); the forward speed stays.
    {
        const struct
        {
            float c;
            int inAir, broken;   // wheel index, or -1
        } rows[] = {
            {0.1f, -1, -1}, {-0.15f, 2, -1}, {0.1f, -1, 1},  {0.19f, 0, 3},
            {0.25f, -1, -1}, {0.2f, -1, -1},  {-0.2f, -1, -1},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.c << " " << r.inAir << " " << r.broken);
            for (unsigned i = 0; i < 4; ++i)
                car.wheels[i]->flags |= WHEEL_INTACT | WHEEL_ON_GROUND;
            if (r.inAir >= 0)
                car.wheels[r.inAir]->flags &= uint8_t(~WHEEL_ON_GROUND);
            if (r.broken >= 0)
                car.wheels[r.broken]->flags &= uint8_t(~(WHEEL_INTACT | WHEEL_ON_GROUND));
            h.linearSpeed = right * r.c + fwd * 5.0f;
            Pass();
            float c = r.c;
            for (int i = 0; i < 4; ++i)
                if (i != r.inAir && c > -0.2f && c < 0.2f)
                    c -= c / 4.0f;
            EXPECT_NEAR(h.linearSpeed | right, c, 1e-6f);
            EXPECT_FLOAT_EQ(h.linearSpeed | fwd, 5.0f);
        }
        for (unsigned i = 0; i < 4; ++i)
            car.wheels[i]->flags |= WHEEL_INTACT | WHEEL_ON_GROUND;
        h.linearSpeed = tVect3(0, 0, 0);
    }

    // Locked axles, driving in gear: both wheels of the axle spin at the
    // mean of their spin speeds, about their own right axes, f = -1 forward
    // and +1 in reverse (even wheel f, odd wheel -f).
    {
        const tVect3 spins[4] = {tVect3(0, 2, 0), tVect3(4, 0, 0), tVect3(0, 0, -1), tVect3(3, 4, 0)};
        const float c30 = std::cos(0.5f), s30 = std::sin(0.5f);
        const struct
        {
            int gear;
            bool pressed;
            int front, rear;
        } rows[] = {{1, true, 1, 0},  {3, true, 0, 1},  {-1, true, 1, 1},
                    {0, true, 1, 1},  {2, false, 1, 1}, {1, true, 0, 0}};
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.gear << " " << r.pressed << " " << r.front << r.rear);
            car.gearbox->SetGear(char(r.gear));
            car.control = r.pressed ? VEH_ACCELERATING : 0;
            car.LockDifferential(1, r.front);
            car.LockDifferential(2, r.rear);
            SetRow0(*car.wheels[0]->physObj, tVect3(-c30, 0, s30));   // a steered wheel: its own axis counts
            for (unsigned i = 0; i < 4; ++i)
                car.wheels[i]->physObj->angularSpeed = spins[i];
            car.AdjustWheelsSpeed();
            const bool driving = r.pressed && r.gear != 0;
            const float f = r.gear < 0 ? 1.0f : -1.0f;
            for (unsigned axle = 0; axle < 2; ++axle)
            {
                const bool locked = axle ? r.rear : r.front;
                const unsigned i0 = 2 * axle, i1 = i0 + 1;
                if (!driving || !locked)
                {
                    EXPECT_EQ(car.wheels[i0]->physObj->angularSpeed, spins[i0]) << axle;
                    EXPECT_EQ(car.wheels[i1]->physObj->angularSpeed, spins[i1]) << axle;
                    continue;
                }
                const float m = 0.5f * (VectLen(spins[i0]) + VectLen(spins[i1]));
                const tVect3 r0 = Row(car.wheels[i0]->physObj->orientation, 0);
                const tVect3 r1 = Row(car.wheels[i1]->physObj->orientation, 0);
                ExpectVectNear(car.wheels[i0]->physObj->angularSpeed, r0 * (f * m), 1e-5f);
                ExpectVectNear(car.wheels[i1]->physObj->angularSpeed, r1 * (-f * m), 1e-5f);
            }
        }
        SetRow0(*car.wheels[0]->physObj, tVect3(-1, 0, 0));
        // The pass ends with it: a rear wheel in the air spins with the
        // engine, the one on the ground with the road; locked, both spin
        // alike.
        for (int locked : {0, 1})
        {
            SCOPED_TRACE(locked);
            car.LockDifferential(2, locked);
            car.gearbox->SetGear(1);
            car.gearbox->rpm = 1500.0f;
            car.PressAcceleration(1.0f);
            car.wheels[3]->flags &= uint8_t(~WHEEL_ON_GROUND);
            h.linearSpeed = fwd * 2.0f;
            Pass();
            const float s2 = VectLen(car.wheels[2]->physObj->angularSpeed);
            const float s3 = VectLen(car.wheels[3]->physObj->angularSpeed);
            if (locked)
                EXPECT_NEAR(s2, s3, 1e-3f);
            else
                EXPECT_GT(std::fabs(s2 - s3), 1.0f);
            car.wheels[3]->flags |= WHEEL_ON_GROUND;
        }
        car.LockDifferential(1, 0);
        car.LockDifferential(2, 0);
        car.PressBrake(0.0f);
        car.control = 0;
        h.linearSpeed = tVect3(0, 0, 0);
    }

    // Hill descent (fitted, pedal up, hull upright): brakes with 100 when
    // rolling backward, or when tilted (up.y < 0.98) and running downhill
    // with up_h . v > 1.25.
    {
        const float c9 = std::sqrt(1.0f - 0.81f);
        const struct
        {
            bool fitted, pressed;
            float upY;      // 1 level, 0.9 tilted, -1 on its roof
            tVect3 v;       // in hull axes: right, up, forward
            bool brakes;
        } rows[] = {
            {true, false, 1.0f, tVect3(0, 0, -0.5f), true},   {true, false, 1.0f, tVect3(0, 0, -0.01f), true},
            {true, false, 1.0f, tVect3(0, 0, 3), false},      {true, true, 1.0f, tVect3(0, 0, -0.5f), false},
            {false, false, 1.0f, tVect3(0, 0, -0.5f), false}, {true, false, -1.0f, tVect3(0, 0, -0.5f), false},
            {true, false, 0.9f, tVect3(0, 0, 2.0f / c9), true}, {true, false, 0.9f, tVect3(0, 0, 1.0f / c9), false},
            {true, false, 0.99f, tVect3(0, 0, 40), false},    {true, false, 0.9f, tVect3(0, 0, -0.2f), true},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.fitted << r.pressed << " " << r.upY << " " << r.v.z);
            const float sy = std::sqrt(std::fmax(0.0f, 1.0f - r.upY * r.upY));
            // Pitched about right: up leans toward +z (downhill ahead).
            const tVect3 u(0, r.upY, sy), f(0, -sy, r.upY);
            SetHullAxes(right, u, r.upY < 0 ? tVect3(0, 0, -1) : f);
            const tVect3 fw = r.upY < 0 ? tVect3(0, 0, -1) : f;
            h.linearSpeed = right * r.v.x + u * r.v.y + fw * r.v.z;
            car.SetHDC(r.fitted);
            car.PressBrake(0.0f);
            car.control = 0;
            car.brakeValue = 0;
            if (r.pressed)
                car.PressAcceleration(1.0f);
            Pass();
            // Expected from the rule itself.
            const tVect3& v = h.linearSpeed;
            const bool want = r.fitted && !r.pressed && u.y > 0.0f &&
                              ((u.y < 0.98f && u.x * v.x + u.z * v.z > 1.25f) || (v | fw) < 0.0f);
            ASSERT_EQ(want, r.brakes);
            EXPECT_EQ(car.GetHDCState(), r.brakes ? 1 : 0);
            EXPECT_EQ(car.IsBraking(), r.brakes ? 1 : 0);
            EXPECT_EQ(car.brakeValue, r.brakes ? 100.0f : 0.0f);
            EXPECT_EQ((car.control & VEH_ACCELERATING) != 0, r.pressed);
        }
    }
}

// ---- braking space ----------------------------------------------------------------

// While braking: (0.5 |v|^2 / F / inverse mass) x 10, F the length of the
// intact wheels' summed traction; -1 when not braking, the brake is below
// 0.001, the mass is infinite or F is at most 0.001.
TEST_F(cVehicleValues, BrakingSpace)
{
    cPhysVehicle& car = *m_car;
    cPhysObj& h = *car.physObj;
    const tVect3 back(0, 0, -50), none(0, 0, 0);
    const struct
    {
        const char* name;
        bool braking;
        float brake, invMass;
        tVect3 traction[4];
        int broken;
        tVect3 v;
        float want;   // < 0: no space
    } rows[] = {
        {"four equal", true, 1, 1, {back, back, back, back}, -1, tVect3(0, 0, 10), 0.5f * 100 / 200 / 1 * 10},
        {"heavier hull", true, 1, 0.25f, {back, back, back, back}, -1, tVect3(0, 0, 10), 0.5f * 100 / 200 / 0.25f * 10},
        {"broken wheel left out", true, 1, 1, {back, back, back, tVect3(0, 0, -1000)}, 3, tVect3(0, 0, 10),
         0.5f * 100 / 150 * 10},
        {"sideways parts cancel", true, 0.5f, 1,
         {tVect3(30, 0, -40), tVect3(-30, 0, -40), none, none}, -1, tVect3(3, 0, 4),
         0.5f * 25 / 80 * 10},
        {"standing", true, 1, 1, {back, back, back, back}, -1, tVect3(0, 0, 0), 0},
        {"force at 0.0011", true, 1, 1, {tVect3(0, 0, -0.0011f), none, none, none}, -1, tVect3(0, 0, 1),
         0.5f / 0.0011f * 10},
        {"force at 0.0009", true, 1, 1, {tVect3(0, 0, -0.0009f), none, none, none}, -1, tVect3(0, 0, 1), -1},
        {"opposed forces", true, 1, 1, {back, -back, none, none}, -1, tVect3(0, 0, 10), -1},
        {"not braking", false, 1, 1, {back, back, back, back}, -1, tVect3(0, 0, 10), -1},
        {"brake below 0.001", true, 0.0009f, 1, {back, back, back, back}, -1, tVect3(0, 0, 10), -1},
        {"brake at 0.001", true, 0.001f, 1, {back, back, back, back}, -1, tVect3(0, 0, 10), 0.5f * 100 / 200 * 10},
        {"infinite mass", true, 1, 0, {back, back, back, back}, -1, tVect3(0, 0, 10), -1},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        car.control = r.braking ? VEH_BRAKING : VEH_ACCELERATING;
        car.brakeValue = r.brake;
        h.invMass = r.invMass;
        h.linearSpeed = r.v;
        for (unsigned i = 0; i < 4; ++i)
        {
            car.traction[i] = r.traction[i];
            car.wheels[i]->flags = uint8_t(int(i) == r.broken ? (car.wheels[i]->flags & ~WHEEL_INTACT)
                                                               : (car.wheels[i]->flags | WHEEL_INTACT));
        }
        const float got = car.GetBrakingSpace();
        if (r.want < 0)
            EXPECT_EQ(got, -1.0f);
        else
            EXPECT_NEAR(got, r.want, 1e-4f * r.want + 1e-6f);
    }
    for (unsigned i = 0; i < 4; ++i)
        car.wheels[i]->flags |= WHEEL_INTACT;

    // After a braking pass at 10 forward: every wheel's in-range force
    // 1000 doubled (the grip limit 0.5 x 3 x 1000 is not reached), 8000 in
    // all; and that force, through the adders, stops the hull in exactly
    // the space given.
    h.invMass = 1.0f;
    h.linearSpeed = tVect3(0, 0, 10);
    car.PressBrake(1.0f);
    Pass();
    const float space = car.GetBrakingSpace();
    EXPECT_NEAR(space, 0.5f * 100.0f / 8000.0f / 1.0f * 10.0f, 1e-4f);
    tVect3 sum(0, 0, 0);
    for (unsigned i = 0; i < 4; ++i)
        sum += car.GetTraction(i);
    h.nInstForces = 0;
    car.AddInstForce(sum, 0);
    h.ComputeForcesAndTorques();
    const float decel = -h.invMass * h.instForce.z;
    ASSERT_GT(decel, 0.0f);
    EXPECT_NEAR(100.0f / (2.0f * decel), space, 1e-4f);
}

} // namespace
