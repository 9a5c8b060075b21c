// Two unit boxes of 10 kg lying on a box of 50 kg that the host pushes
// along the floor or holds at a speed, in the generated level, kept awake
// and sleeping: friction between a lying box and the box under it only
// ever slows their relative slide, so the stack goes its carrier's way,
// never against it nor ahead of it, and slips back on it by what Coulomb
// friction gives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "phys_sleep_test_support.h"

namespace {

using namespace phys_sleep_test;

constexpr float kCarrierKg = 50.0f;
const tVect3 kCarrierHalf(1.5f, 0.5f, 1.0f);

struct tCarried
{
    float carrier, middle, top;   // travel along x after the drive
};

class cPhysCarriedStack : public cPhysSleep
{
protected:
    // The stack settles for a second on a carrier of that friction, then
    // drive acts on the carrier before each step for seconds.
    tCarried Run(bool keptAwake, float seconds, const std::function<void(cPhysicsObject*)>& drive, float carrierFriction = 0.7f)
    {
        tCarried out{};
        cWakefulManager m(4);
        m.keptAwake = keptAwake;
        cPhysicsObject* carrier = AddSlab(m, kOpenSpot + tVect3(0, 0.5f, 0), kCarrierHalf, kCarrierKg);
        carrier->SetFrictionCoef(carrierFriction);
        cPhysicsObject* middle = AddBox(m, kOpenSpot + tVect3(0, 1.5f, 0));
        cPhysicsObject* top = AddBox(m, kOpenSpot + tVect3(0, 2.5f, 0));
        Run(m, 1.0f);
        const tVect3 c0 = carrier->physObj->position, m0 = middle->physObj->position, t0 = top->physObj->position;
        for (int i = 0; i * kStep < seconds; ++i)
        {
            drive(carrier);
            m.Update(kStep);
        }
        out.carrier = carrier->physObj->position.x - c0.x;
        out.middle = middle->physObj->position.x - m0.x;
        out.top = top->physObj->position.x - t0.x;
        DropEntities();
        return out;
    }
    using cPhysSleep::Run;
};

TEST_F(cPhysCarriedStack, AStackOnAPushedBoxGoesItsWayNeverAgainstItNorAheadOfIt)
{
    // Host forces of 100 to 800 N (the facade scales them by a tenth),
    // under what the floor's friction holds: the carrier creeps along +x.
    // Each box on it goes the same way, and no farther.
    // Taken as a still surface, the carrier drew its load back 0.1-0.5 m.
    for (const bool awake : {true, false})
        for (const float push : {1000.0f, 4000.0f, 8000.0f})
        {
            const tCarried r = Run(awake, 4.0f, [push](cPhysicsObject* c) { c->AddInstForce(tVect3(push, 0, 0)); });
            if (HasFatalFailure())
                return;
            EXPECT_GT(r.carrier, 0.05f) << push << " " << awake;
            EXPECT_GT(r.middle, 0.4f * r.carrier) << push << " " << awake;
            EXPECT_LT(r.middle, r.carrier + 0.01f) << push << " " << awake;
            EXPECT_GT(r.top, 0.4f * r.carrier) << push << " " << awake;
            EXPECT_LT(r.top, r.carrier + 0.03f) << push << " " << awake;
        }
}

TEST_F(cPhysCarriedStack, AStackOnABoxHeldAtASpeedSlipsBackByWhatItsFrictionGives)
{
    // A box set going from rest at v and held there goes at v, whatever its
    // floor (a sled of friction 0.1, or 0.7, where it tipped over its
    // leading edge and threw its stack ahead). The boxes, friction 0.7,
    // gain v at 0.7 g, slipping back on it by v^2 / (2 * 0.7 g) (0.02 m at
    // 0.5 m/s, 0.29 m at 2 m/s, 1.17 m at 4 m/s), and then ride it.
    const struct
    {
        float v, floor;
    } rows[] = {{0.5f, 0.7f}, {2.0f, 0.1f}, {4.0f, 0.1f}};
    for (const bool awake : {true, false})
        for (const auto& row : rows)
        {
            const float v = row.v;
            const tCarried r = Run(
                awake, 2.0f, [v](cPhysicsObject* c) { c->SetLinearSpeed(v, c->physObj->linearSpeed.y, 0); }, row.floor);
            if (HasFatalFailure())
                return;
            const float slip = v * v / (2.0f * 0.7f * 9.81f);
            const float within = std::fmax(0.2f * slip, 0.02f);
            EXPECT_NEAR(r.carrier, 2.0f * v, 0.05f * v) << v << " " << awake;
            EXPECT_NEAR(r.carrier - r.middle, slip, within) << v << " " << awake;
            EXPECT_NEAR(r.carrier - r.top, slip, within) << v << " " << awake;
        }
}

} // namespace
