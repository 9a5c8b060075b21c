// The vehicle's force pass and its recovery, case by case on a vehicle
// outside a manager: anti-lock brakes, braking and drive forces with and
// without traction control, the hand brake, hill-descent control, drag,
// the skidding tyre's push, the camber arcsine, and the valid-position
// snapshots with Reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phys_vehicle_ground_test_support.h"
#include "physics/phys_vehicle.h"
#include "world/ray_hit_info.h"

namespace {

class cVehicleForces : public phys_vehicle_test::cGroundedCarTest
{};

TEST_F(cVehicleForces, AntiLockCyclesTenReleasedFourApplied)
{
    m_car->SetABS(1);
    m_car->PressBrake(1.0f);
    m_car->physObj->linearSpeed = tVect3(0, 0, 5);
    cPhysWheel& w = *m_car->wheels[2];
    std::string phases;   // R release (0x40), A applied
    for (int k = 0; k < 30; ++k)
    {
        w.flags |= WHEEL_SPINNING;
        w.UpdateABS(1);
        phases += (w.flags & WHEEL_ABS_RELEASE) ? 'R' : 'A';
        if (w.flags & WHEEL_ABS_RELEASE)
        {
            EXPECT_TRUE(k == 0 || k % 15 == 0 || !(w.flags & WHEEL_SPINNING)) << k;
        }
    }
    EXPECT_EQ(phases, "RRRRRRRRRRRAAAARRRRRRRRRRRAAAA");
    // Not sliding: the phase ends and the counter restarts.
    w.UpdateABS(0);
    EXPECT_EQ(w.flags & WHEEL_ABS_RELEASE, 0);
    EXPECT_EQ(w.absCounter, 0);
    // Without braking ABS does nothing.
    m_car->PressAcceleration(1.0f);
    w.UpdateABS(1);
    EXPECT_EQ(w.flags & WHEEL_ABS_RELEASE, 0);
}

TEST_F(cVehicleForces, BrakingAndDriveForces)
{
    const tVect3 u(0, 0, 1);   // unit(normal x wheel 2's right axis)
    int lost = -1;
    // A braking force in range is doubled: s = 0.001, b = 1 gives -2.
    m_car->PressBrake(1.0f);
    m_car->physObj->linearSpeed = tVect3(std::sqrt(1.0f - 1e-6f), 0, 0.001f);
    m_car->ComputeTraction(2, 0.0f, lost);
    EXPECT_NEAR(m_car->GetTraction(2) | u, -2.0f, 1e-3f);
    EXPECT_EQ(lost, 0);
    // Beyond the limit: clamped, lost grip.
    m_car->suspensions[2]->force = tVect3(0, 1, 0);
    m_car->physObj->linearSpeed = tVect3(0, 0, 3);
    m_car->ComputeTraction(2, 0.0f, lost);
    EXPECT_NEAR(m_car->GetTraction(2) | u, -0.5f * 3.0f * 1.0f, 1e-4f);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(m_car->wheels[2]->physObj->angularSpeed, tVect3(0, 0, 0));   // locked
}

TEST_F(cVehicleForces, SpinUpWithAndWithoutTractionControl)
{
    // Rear-wheel drive, first gear: a big torque over a small grip limit.
    const float ratio = 5.05f, diff = 2.3f;
    for (int etc : {0, 1})
    {
        SCOPED_TRACE(etc);
        m_car->SetETC(etc);
        m_car->PressAcceleration(1.0f);
        m_car->physObj->linearSpeed = tVect3(0, 0, 2);
        cPhysWheel& w = *m_car->wheels[3];
        w.physObj->angularSpeed = tVect3(1, 0, 0);
        m_car->suspensions[3]->force = tVect3(0, 1, 0);
        int lost = 0;
        m_car->ComputeTraction(3, 10000.0f, lost);
        EXPECT_EQ(lost, 1);
        EXPECT_NE(w.flags & WHEEL_SPINNING, 0);
        const float limit = 0.5f * 3.0f * 1.0f * 1.3f;
        EXPECT_NEAR(m_car->GetTraction(3).z, limit, 1e-4f);   // along the rolling direction
        if (!etc)
            EXPECT_NEAR(w.physObj->angularSpeed.x, 1.0f + (1.0f / ratio) * (1.0f / diff) * 7000.0f * 0.10471975f, 1e-2f);
        else
        {
            EXPECT_NEAR(w.physObj->angularSpeed.x, 2.0f / 0.5f, 1e-4f);   // rolls with the ground
            EXPECT_EQ(m_car->GetETCState(), 1);
        }
        // Within the limit the drive force is the torque through the gears.
        m_car->suspensions[3]->force = tVect3(0, 1000, 0);
        m_car->ComputeTraction(3, 100.0f, lost);
        EXPECT_EQ(lost, 0);
        EXPECT_NEAR(m_car->GetTraction(3).z, (100.0f / 0.5f) * ratio * diff * 0.001f, 1e-4f);
    }
}

TEST_F(cVehicleForces, HandBrakeWhileAccelerating)
{
    m_car->PressAcceleration(1.0f);
    m_car->HandBrake(1);
    m_car->SetTractionType(VEH_TRACTION_ALL);
    m_car->physObj->linearSpeed = tVect3(0, 0, 1);
    for (unsigned i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        int lost = 0;
        m_car->ComputeTraction(i, 100.0f, lost);
        const tVect3 t = m_car->GetTraction(i);
        if (i >= 2)
            EXPECT_NEAR(t.z, -0.5f * 3.0f * 1000.0f, 1e-2f);   // braking with 100: clamped to the limit
        else
            EXPECT_GT(t.z, 0.0f);   // front wheels drive
    }
}

TEST_F(cVehicleForces, HillDescentAndDrag)
{
    const float c = std::sqrt(1.0f - 0.81f);
    m_car->SetHDC(1);
    // Tilted (up.y 0.9) and sliding downhill at 2.
    m_car->physObj->orientation = m3x3(1, 0, 0, 0, 0.9f, c, 0, -c, 0.9f);
    m_car->physObj->linearSpeed = tVect3(0, 0.0f, 2.0f / c);   // up.z v.z = 2
    m_car->ComputeForcesAndTorques();
    EXPECT_EQ(m_car->GetHDCState(), 1);
    EXPECT_EQ(m_car->IsBraking(), 1);
    EXPECT_EQ(m_car->brakeValue, 100.0f);
    // Accelerating: no descent control.
    m_car->PressAcceleration(1.0f);
    m_car->ComputeForcesAndTorques();
    EXPECT_EQ(m_car->GetHDCState(), 0);
    // Mechanical drag is zero while an intact wheel is in the air.
    tVect3 d;
    m_car->ComputeMechanicalDrag(d, tVect3(0, 0, 10));
    EXPECT_NE(d.z, 0.0f);
    m_car->wheels[1]->flags &= uint8_t(~WHEEL_ON_GROUND);
    m_car->ComputeMechanicalDrag(d, tVect3(0, 0, 10));
    EXPECT_EQ(d, tVect3(0, 0, 0));
}

// The air only takes from the hull's motion: its press down acts across
// the motion, so the force it gives never points along it, whichever way
// the hull moves against its up (in neutral or in gear). Pressed along
// the hull's down, a car falling wheels first fell faster than its weight
// alone takes it: 0.3 J a step at 41 m/s.
TEST_F(cVehicleForces, TheAirNeverPushesTheHullAlongItsMotion)
{
    const float c = std::sqrt(0.5f);
    const tVect3 speeds[] = {tVect3(0, -20, 0), tVect3(0, -41, 3),  tVect3(2, -5, 10),
                             tVect3(0, 8, 0),   tVect3(0, 0, 25),   tVect3(0, -0.3f, 0)};
    for (const int gear : {0, 2})
        for (const float tilt : {1.0f, c})
        {
            m_car->gearbox->SetGear(char(gear));
            m_car->physObj->orientation = m3x3(1, 0, 0, 0, tilt, std::sqrt(1.0f - tilt * tilt), 0,
                                               -std::sqrt(1.0f - tilt * tilt), tilt);
            for (const tVect3& v : speeds)
            {
                tVect3 air;
                m_car->ComputeAirDrag(air, v);
                EXPECT_LE(air | v, 0.0f) << gear << " " << tilt << " " << v.x << " " << v.y << " " << v.z;
            }
        }
}

// A skidding tyre only takes from the hull's motion: its push never points
// along the slide of the point it pushes at, however the hull moves there.
// Rows: a hull turning over about its length as it rights itself off two
// wheels (its mount at the hull's middle and the push's point below it go
// opposite ways), and a level hull falling onto a wheel whose axis is
// tilted while it slides a little sideways (the fall, read along the axis,
// is a slide the other way). Weighed by the mount's speed and pushed along
// the hull's right, a car righting itself off two wheels gained 7 J in
// 0.3 s.
TEST_F(cVehicleForces, ASkiddingTyreNeverPushesTheHullAlongItsSlide)
{
    const struct
    {
        unsigned wheel;
        float roll, turn;   // the hull's tilt about its length, and its turn that way
        tVect3 speed, axis;
    } rows[] = {
        {0, 0.33f, 4.7f, tVect3(-1.7f, -3.0f, 0), tVect3(-1, 0, 0)},
        {2, 0.7f, 5.0f, tVect3(-1.5f, -3.0f, 0.5f), tVect3(-1, 0, 0)},
        {1, 0.0f, 0.0f, tVect3(-1.0f, -3.0f, 0), tVect3(0.882f, -0.472f, 0)},
        {2, 0.0f, 0.0f, tVect3(1.0f, -3.0f, 2.0f), tVect3(-0.882f, -0.472f, 0)},
    };
    cPhysObj& h = *m_car->physObj;
    m_car->SetRollingFactor(0.6f);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.wheel << " " << r.roll << " " << r.speed.x);
        const tVect3 right(std::cos(r.roll), -std::sin(r.roll), 0), up(std::sin(r.roll), std::cos(r.roll), 0);
        const tVect3 fwd(0, 0, 1), turn(0, 0, r.turn);
        h.orientation = m3x3(right.x, right.y, right.z, up.x, up.y, up.z, fwd.x, fwd.y, fwd.z);
        h.linearSpeed = r.speed;
        h.angularSpeed = turn;
        for (unsigned i = 0; i < 4; ++i)
        {
            m_car->wheels[i]->flags &= uint8_t(~(WHEEL_ON_GROUND | WHEEL_SPINNING | WHEEL_SKIDDING));
            m_car->suspensions[i]->springVector = up * 0.6f;   // between rest and maximum: no push
        }
        cPhysWheel& w = *m_car->wheels[r.wheel];
        cPhysSuspension& s = *m_car->suspensions[r.wheel];
        const float side = (r.wheel & 1) ? 0.8f : -0.8f, end = r.wheel < 2 ? 1.4f : -1.4f;
        // The ray along the hull's down met level ground below the wheel.
        w.flags |= WHEEL_ON_GROUND;
        w.contactNormal = up;
        w.hit->type = RAYHIT_TERRAIN;
        w.hit->normal = tVect3(0, 1, 0);
        w.contactPoint = h.position + right * side - up * 1.05f + fwd * end;
        w.physObj->orientation.m[0][0] = r.axis.x;
        w.physObj->orientation.m[0][1] = r.axis.y;
        w.physObj->orientation.m[0][2] = r.axis.z;
        s.mountPos = h.position + right * side + fwd * end;
        s.mountSpeed = r.speed + (turn ^ (s.mountPos - h.position));
        h.nInstForces = 0;
        m_car->ComputeForcesAndTorques();
        EXPECT_NE(w.flags & WHEEL_SKIDDING, 0);
        const tVect3 lever = (w.contactPoint - h.position) * 0.6f;
        const tPhysForce* tyre = nullptr;
        for (int k = 0; k < h.nInstForces; ++k)
            if (VectLen(h.instForces[k].applPoint - lever) < 1e-5f)
                tyre = &h.instForces[k];
        ASSERT_NE(tyre, nullptr);
        EXPECT_LT(tyre->force | (r.speed + (turn ^ lever)), 0.0f);
    }
}

TEST_F(cVehicleForces, CamberArcsineStaysInItsDomain)
{
    m_car->SetAxleParams(0, 5.0f, 0.0f);
    m_car->SetAxleParams(1, -7.0f, 0.0f);
    for (int k = 0; k < 3; ++k)
        m_car->Integrate(0.01f);
    for (unsigned i = 0; i < 4; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_FALSE(std::isnan(m_car->wheels[i]->physObj->orientation.m[r][c])) << i;
}

TEST_F(cVehicleForces, SnapshotsAndReset)
{
    cPhysObj& h = *m_car->physObj;
    // Upright on every wheel, 3 s after the last snapshot: one is pushed;
    // standing still, however long, no second.
    m_car->validTimer = 3.5f;
    EXPECT_EQ(m_car->MarkValidPosition(), 1);
    m_car->validTimer = 100.0f;
    EXPECT_EQ(m_car->MarkValidPosition(), 0);
    EXPECT_EQ(m_car->validPositions->GetCount(), 1);
    // On its side: nothing.
    h.position = tVect3(100, 0, 0);
    for (unsigned i = 0; i < 4; ++i)
        m_car->wheels[i]->contactNormal = tVect3(1, 0.2f, 0);
    EXPECT_EQ(m_car->MarkValidPosition(), 0);

    const auto push = [&](float x) {
        tVehicleBodyState st;
        m_car->GetBodyState(st);
        st.position = tVect3(x, 0, 0);
        m_car->validPositions->Push(st);
    };
    const struct
    {
        const char* name;
        std::vector<float> snapshots;   // oldest first
        float restored;
        int left;
    } cases[] = {
        {"2, 3 and 50 away", {50, 3, 2}, 50, 0},
        {"2 and 3 away", {3, 2}, 3, 0},
        {"50 away over an older one", {20, 50}, 50, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_car->validPositions->Clear();
        for (float x : c.snapshots)
            push(x);
        h.position = tVect3(0, 0, 0);
        EXPECT_EQ(m_car->Reset(), 1);
        EXPECT_EQ(h.position.x, c.restored);
        EXPECT_EQ(m_car->validPositions->GetCount(), c.left);
        EXPECT_EQ(m_car->GetWheelCollStat(0), 0);
    }
    m_car->validPositions->Clear();
    EXPECT_EQ(m_car->Reset(), 0);
}

} // namespace
