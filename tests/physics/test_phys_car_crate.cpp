// A crate dropped on a parked car: the car, loaded past what its springs
// bear, comes down on its bump stops and holds there; the crate comes to
// rest on it, and both fall asleep where they rest kept awake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "phys_kept_awake.h"
#include "phys_sleep_test_support.h"
#include "phys_vehicle_level_test_support.h"

namespace {

using namespace phys_sleep_test;
using phys_level_test::kOpenSpot;

class cPhysCarCrate : public phys_vehicle_test::cVehicleLevelTest
{
protected:
    static int Active(cPhysManager& m) { return m.activeList->impl->count; }
    // A crate of kg let go at at from the car's centre.
    struct tDrop
    {
        float kg;
        tVect3 at;
    };
    // A car parked at the open spot, settled on its springs.
    cPhysVehicle* ParkedCar(cPhysManager& m)
    {
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
        Step(m, 300);
        return car;
    }
    // The crate laid on the car at at from its centre, the two let come to
    // rest and fall asleep, then kept awake from there on.
    cPhysicsObject* CrateSettledOn(cWakefulManager& m, cPhysVehicle* car, const tVect3& at)
    {
        cPhysicsObject* crate = DropCrateOn(m, car, at);
        for (int i = 0; i < 6000 && Active(m) != 0; ++i)
            m.Update(0.01f);
        Step(m, 100);
        m.keptAwake = true;
        m.ActivateAllObjects();
        return crate;
    }
};

TEST_F(cPhysCarCrate, ACrateDroppedOnAParkedCarRestsOnItAndBothSleepAsKeptAwake)
{
    struct tEnd
    {
        tVect3 car, crate;
        m3x3 carTurn, crateTurn;
    } ends[2];
    for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = ParkedCar(m);
        ASSERT_FALSE(car->IsInActiveList());
        m.keptAwake = keptAwake != 0;
        // Ten times the hull's mass, let go 1.5 m over the hull's centre;
        // 30 s after. The landing's bounces set the car rolling at up to
        // 0.9 m/s; it coasts on as its free wheels let it (5 to 6 m), and
        // is held once it has all but stopped.
        cPhysicsObject* crate = DropCrateOn(m, car, 1.5f);
        float asleep = -1.0f;
        for (int i = 1; i <= 3000; ++i)
        {
            m.Update(0.01f);
            if (asleep < 0.0f && Active(m) == 0)
                asleep = float(i) * 0.01f;
        }
        const cPhysObj& c = *crate->physObj;
        const cPhysObj& v = *car->physObj;
        if (!keptAwake)
        {
            // Both asleep within 30 s of the drop, and still so.
            EXPECT_GT(asleep, 0.0f);
            EXPECT_FALSE(car->IsInActiveList());
            EXPECT_FALSE(crate->IsInActiveList());
        }
        else
        {
            // At rest on the car, which stands still.
            const tVect3 slide = c.linearSpeed - v.linearSpeed - (v.angularSpeed ^ (c.position - v.position));
            EXPECT_LT(VectLen(slide), 0.01f);
            EXPECT_LT(VectLen(v.linearSpeed), 0.01f);
        }
        EXPECT_GT(c.position.y, v.position.y + 0.5f) << (keptAwake ? "kept awake" : "sleeping");
        ends[keptAwake] = {v.position, c.position, v.orientation, c.orientation};
        }
        DropEntities();
    }
    // The car, coasting when it all but stops, falls asleep where it is
    // once its mean speed over the time to sleep is under the still speed;
    // kept awake it rolls on until its hold (a 0.0015 share of its load)
    // stops it. Within 8.5 cm: where it ends turns on the landing's
    // bounces (crates of 5 to 30 kg dropped 1 to 2.5 m off the car's
    // middle end more than 2 cm apart about as often as not, tools/physcar
    // drops). The crate rests on the car alike.
    EXPECT_LT(VectLen(ends[0].car - ends[1].car), 0.085f);
    EXPECT_LT(VectLen((ends[0].crate - ends[0].car) - (ends[1].crate - ends[1].car)), 0.02f);
    // The hull on its stops, ten times its mass on it, rocks a degree or
    // two kept awake.
    EXPECT_LT(TurnedDegrees(ends[0].carTurn, ends[1].carTurn), 2.0f);
    EXPECT_LT(TurnedDegrees(ends[0].crateTurn, ends[1].crateTurn), 2.0f);
}

TEST_F(cPhysCarCrate, NeitherAnAcceleratorHeldAtNothingNorAWeakForceMovesAParkedCar)
{
    // The car parked, alone or with the crate let go 1 m over it and come to
    // rest on it; then, kept awake for 30 s, the host holds the accelerator
    // at 0 every frame, or a force of 0.01 N (a thousandth of the crate's
    // weight) pushes the car ahead, back, right or left: it moves no more
    // than when left alone. Taking such a car for one the host drives gave
    // the crate friction against a speed the car did not have, and the two
    // drove off together (1.5 m and more in 10 s); a tyre that pushed its
    // whole grip against the least side speed reversed it every step and
    // walked the car sideways under any side force (18 cm in 30 s).
    static const char* const kHow[] = {"untouched", "accelerator at 0", "ahead", "back", "right", "left"};
    for (const bool loaded : {false, true})
    {
        float moved[6] = {};
        for (int how = 0; how < 6; ++how)
        {
            {
            cWakefulManager m(4);
            cPhysVehicle* car = ParkedCar(m);
            cPhysicsObject* crate = loaded ? DropCrateOn(m, car, 1.0f) : nullptr;
            Step(m, 300);
            m.keptAwake = true;
            m.ActivateAllObjects();
            const m3x3& o = car->physObj->orientation;
            const tVect3 right(o.m[0][0], 0, o.m[0][2]), fwd(o.m[2][0], 0, o.m[2][2]);
            const tVect3 way[] = {fwd, -fwd, right, -right};
            if (how >= 2)
                car->AddPermForce(0.01f * Unit(way[how - 2]));
            const tVect3 start = car->physObj->position;
            for (int i = 0; i < 3000; ++i)
            {
                if (how == 1)
                    car->PressAcceleration(0.0f);
                m.Update(0.01f);
            }
            moved[how] = VectLen(car->physObj->position - start);
            if (crate)
            {
                EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.5f) << kHow[how];
            }
            }
            DropEntities();
        }
        SCOPED_TRACE(loaded ? "with the crate" : "alone");
        EXPECT_LT(moved[0], 0.02f);
        for (int how = 1; how < 6; ++how)
            EXPECT_LT(moved[how], moved[0] + 0.005f) << kHow[how];
    }
}

// A crate resting off the middle of the roof set the car running (13 to
// 18 m in 30 s, kept awake): the hull, on its bump stops under the crate,
// was met as immovable every way though it rolls on its wheels, so the
// crate took the hull's speed through friction, and the tilted roof's press
// on it, with nothing given back, and momentum grew with each turn of the
// two.
TEST_F(cPhysCarCrate, ACrateRestingOffTheMiddleOfTheRoofLeavesAParkedCarWhereItIs)
{
    // The crate laid on the roof 0.4 m right and 0.6 m ahead of the middle,
    // or 0.5 m left and 0.8 m back, let come to rest and fall asleep with
    // the car; then kept awake 30 s, left alone or pushed ahead by a
    // thousandth of its weight: the car moves no more than with the crate
    // on the middle (0.01 cm), and the crate stays where it lies on it (it
    // crept across the roof with the hull's rocking, and under the push it
    // was matched to a roll the car's hold then stopped).
    const tVect3 offsets[] = {{0.4f, 0.62f, 0.6f}, {-0.5f, 0.62f, -0.8f}};
    for (const tVect3& at : offsets)
        for (const bool pushed : {false, true})
        {
            {
            cWakefulManager m(4);
            cPhysVehicle* car = ParkedCar(m);
            cPhysicsObject* crate = CrateSettledOn(m, car, at);
            const m3x3& o = car->physObj->orientation;
            if (pushed)   // the facade takes a tenth of what it is given
                crate->AddPermForce(0.01f * VectLen(crate->physObj->Weight()) * Unit(tVect3(o.m[2][0], 0, o.m[2][2])));
            const tVect3 start = car->physObj->position;
            const tVect3 on = crate->physObj->position - start;
            Step(m, 3000);
            SCOPED_TRACE(at.x > 0.0f ? "right and ahead" : "left and back");
            SCOPED_TRACE(pushed ? "pushed" : "alone");
            EXPECT_LT(VectLen(car->physObj->position - start), 0.01f);
            EXPECT_LT(VectLen(crate->physObj->position - car->physObj->position - on), 0.01f);
            EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.5f);
            }
            DropEntities();
        }
}

// A crate lying off the middle of the roof leans the hull on its stops. The
// tyres pushed across the hull's up: each step's rise on the springs, which
// the crate's press takes back, became a side speed, and a push across the
// car of a hundredth of the crate's weight walked it sideways an ulp a step
// (1 cm in 30 s, unloaded nothing).
TEST_F(cPhysCarCrate, APushAcrossALoadedParkedCarLeavesItWhereItIs)
{
    for (const float way : {1.0f, -1.0f})
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = ParkedCar(m);
        cPhysicsObject* crate = CrateSettledOn(m, car, tVect3(0.4f, 0.62f, 0.6f));
        const m3x3& o = car->physObj->orientation;
        // The facade takes a tenth of what it is given.
        car->AddPermForce(way * 0.1f * Unit(tVect3(o.m[0][0], 0, o.m[0][2])));
        const tVect3 start = car->physObj->position;
        Step(m, 3000);
        SCOPED_TRACE(way > 0.0f ? "to the right" : "to the left");
        EXPECT_LT(VectLen(car->physObj->position - start), 0.003f);
        EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.5f);
        }
        DropEntities();
    }
}

// A heavy crate landing over an end of the roof, its centre still over the
// roof, tilts the car back on that end's bump stops and lies on the sloping
// roof. It met the hull only every other step (put back flush, a step's
// fall took it no deeper than the pair test's touch), the 1 kg hull sprang
// up on its springs in the steps between and rocked under it, and the crate
// crept down the roof and off its end: its recoil sent the hull rolling
// 12 to 14 m, kept awake (the sleeping car held it). Its stops, read from
// the spring of the step before last, met the hull pitching onto them two
// steps late: a crate landing over the end slid off it and the car rolled
// 7 to 11 m, and one landing on the rear half set the car rolling from
// under it (1 m at 3 m/s) until it lay over the end. Off the roof's middle
// (the last four drops) the hull rests on one stop and, light, rocks off it
// under the crate: the push-out of the two, shared by their approach rather
// than their masses, lifted the crate by its fall each step, and each rock
// slid the hull ahead under it (7 cm a second) until the crate tipped off
// the end; its recoil rolled the car 7 to 13 m.
TEST_F(cPhysCarCrate, AHeavyCrateLyingOverAnEndOfTheRoofStaysThereAndLeavesTheCarWhereItIs)
{
    const tDrop drops[] = {{17.84f, {0.25f, 2.05f, -1.6f}}, {29.18f, {-0.25f, 2.1f, -1.6f}}, {15.64f, {0.3f, 2.05f, 1.6f}},
                           {17.84f, {0.3f, 2.09f, -1.6f}},  {15.64f, {-0.3f, 2.09f, 1.7f}},  {29.18f, {0.3f, 2.09f, 1.7f}},
                           {15.64f, {0.0f, 2.05f, -1.7f}}};
    for (const tDrop& d : drops)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = ParkedCar(m);
        m.keptAwake = true;
        cPhysicsObject* crate = DropCrateOn(m, car, d.at, d.kg);
        Step(m, 500);
        const tVect3 start = car->physObj->position;
        const tVect3 on = crate->physObj->position - start;
        const m3x3& o = car->physObj->orientation;
        const tVect3 fwd(o.m[2][0], o.m[2][1], o.m[2][2]);
        Step(m, 2500);
        SCOPED_TRACE(testing::Message() << d.kg << " kg at " << d.at.x << ", " << d.at.z);
        // Landed over the end (the last half metre of the 4 m roof), it is
        // still there 25 s on, and the car has not rolled from under it.
        EXPECT_GT(std::fabs(on | fwd), 1.5f);
        EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.3f);
        EXPECT_LT(VectLen(crate->physObj->position - car->physObj->position - on), 0.02f);
        EXPECT_LT(VectLen(car->physObj->position - start), 0.02f);
        }
        DropEntities();
    }
}

// A crate landing on a parked car drives the hull down onto its bump stops
// (0.15 m of spring). Met from the spring of the step before last, a hull
// falling at up to 4.4 m/s went two steps' fall past them before they held
// it: its swing-axle springs came down to 0.094 m, the shortest the axle
// lets them be, and the stops lifted the hull and crate back out with no
// speed behind them (57 J for the 30 kg crate); one pitching onto its rear
// stops rolled off at 3 m/s from under a crate landing on the rear half.
TEST_F(cPhysCarCrate, ACrateLandingOnAParkedCarIsHeldWhereTheSpringsReachTheStops)
{
    const tDrop drops[] = {{30.0f, {0.0f, 1.5f, 0.0f}},
                       {17.84f, {0.2467f, 2.0496f, -0.722f}},
                       {15.64f, {0.3001f, 2.0894f, -0.7679f}}};
    for (const tDrop& d : drops)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = ParkedCar(m);
        m.keptAwake = true;
        const tVect3 start = car->physObj->position;
        DropCrateOn(m, car, d.at, d.kg);
        float shortest = 1e9f;
        for (int i = 0; i < 600; ++i)
        {
            m.Update(0.01f);
            for (int k = 0; k < 4; ++k)
                shortest = std::fmin(shortest, VectLen(car->GetSusp(k)->mountPos - car->GetWheel(k)->physObj->position));
        }
        SCOPED_TRACE(d.kg);
        // Met within a step's fall of the stop (5 cm at 5 m/s).
        EXPECT_GT(shortest, phys_vehicle_test::kVehBump - 0.05f);
        EXPECT_LT(VectLen(car->physObj->position - start), 0.3f);
        }
        DropEntities();
    }
}

class cPhysCarCrateSaved : public cPhysSleep
{
protected:
    // The car, let settle 3 s (it falls asleep); null when the manager
    // refused it.
    cPhysVehicle* SettledCar(cPhysManager& m)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, kOpenSpot + tVect3(0, 0.8f, 0));
        car->TestAllColisions();
        Carry(car);
        if (m.AddObject(car, 0.9f, 0.3f, 2.0f) != 1)
        {
            ADD_FAILURE() << "the manager refused the car";
            return nullptr;
        }
        m.AddObject2ForceActivate(car);
        m.ActivateObjects();
        Run(m, 3.0f);
        return car;
    }
    // The car settled asleep, and a crate of 30 kg let go at over from
    // its centre (1.5 m over it unless given).
    void Build(cPhysManager& m, const tVect3& over = tVect3(0, 1.5f, 0))
    {
        cPhysVehicle* car = SettledCar(m);
        ASSERT_NE(car, nullptr);
        cPhysicsObject* crate = snew<cPhysicsObject>(30.0f, 0.3f, 0.3f, 0.3f, 0);
        crate->SetPosition(car->physObj->position + over);
        crate->TestAllColisions();
        Carry(crate);
        ASSERT_EQ(m.AddObject(crate, 0.3f, 0.3f, 0.3f), 1);
        m.AddObject2ForceActivate(crate);
        m.ActivateObjects();
    }
    // A box of 60 kg on the floor, the car let down onto it (its hull lies
    // on the box, its wheels clear of the floor) and a crate of 20 kg let
    // go over the roof; the car first, the crate last.
    void CarOnABox(cPhysManager& m)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, kOpenSpot + tVect3(0, 1.25f, 0));
        cPhysicsObject* box = snew<cPhysicsObject>(60.0f, 0.6f, 0.45f, 0.6f, 0);
        box->SetPosition(kOpenSpot + tVect3(0, 0.45f, 0));
        cPhysicsObject* crate = snew<cPhysicsObject>(20.0f, 0.3f, 0.3f, 0.3f, 0);
        crate->SetPosition(kOpenSpot + tVect3(0.2f, 3.5f, 0.4f));
        const tVect3 half[3] = {tVect3(0.9f, 0.3f, 2.0f), tVect3(0.6f, 0.45f, 0.6f), tVect3(0.3f, 0.3f, 0.3f)};
        cPhysicsObject* const bodies[3] = {car, box, crate};
        for (int k = 0; k < 3; ++k)
        {
            bodies[k]->TestAllColisions();
            Carry(bodies[k]);
            ASSERT_EQ(m.AddObject(bodies[k], half[k].x, half[k].y, half[k].z), 1);
            m.AddObject2ForceActivate(bodies[k]);
        }
        m.ActivateObjects();
    }
    // The saved block loaded into a new manager, its car handed to go
    // (which drives it on); the entities dropped after.
    template <class tGo>
    void GoOnLoaded(const std::string& saved, tGo&& go)
    {
        {
        cPhysManager m(4, 0);
        LoadBlock(m, saved);
        if (HasFatalFailure())
            return;
        go(m, static_cast<cPhysVehicle*>(m.objects[0]));
        }
        DropEntities();
    }
    // A car's run: lead builds the scene in a manager (kept awake when
    // asked) and brings its car to the moment of the save, returning it
    // (null when it failed); go then drives it on, in the same manager or,
    // when load, saved and loaded into a new one.
    template <class tLead, class tGo>
    void GoOnOrLoaded(bool keptAwake, bool load, tLead&& lead, tGo&& go)
    {
        std::string saved;
        {
        cWakefulManager m(4);
        m.keptAwake = keptAwake;
        cPhysVehicle* car = lead(m);
        if (!car)
            return;
        if (load)
            saved = SaveBlock(m);
        else
            go(m, car);
        }
        DropEntities();
        if (load)
            GoOnLoaded(saved, go);
    }
    // The car's greatest speed over steps steps, the first from of them.
    static float Peak(cPhysManager& m, int from, int steps)
    {
        float peak = 0.0f;
        for (int i = from; i < steps; ++i)
        {
            m.Update(kStep);
            peak = std::fmax(peak, VectLen(m.objects[0]->physObj->linearSpeed));
        }
        return peak;
    }
};

TEST_F(cPhysCarCrateSaved, ACarSavedAsACrateDropsOnItGoesOnAsUnsaved)
{
    // Saved before the crate lands, as it lands and as it bounces, and
    // loaded into a new manager, the car and the crate go on as unsaved:
    // no faster, and where the unsaved run takes them. The record keeps no
    // camber, no ground hit of a wheel, no engine state and no contact of
    // the hull with its bump stops: the loaded car's wheels lay on their
    // sides and flung it off at 20 to 45 m/s, and the crate then met a
    // hull its stops no longer held and ended up to 1.6 m off.
    constexpr int kSteps = 300;
    // The scene built and stepped steps, and saved then when saved is given:
    // the car's greatest speed; ends: the car's and the crate's place.
    const auto first = [this](int steps, std::string* saved, tVect3* ends) {
        float peak = -1.0f;
        {
        cPhysManager m(4, 0);
        Build(m);
        if (!HasFatalFailure())
        {
            peak = Peak(m, 0, steps);
            if (saved)
                *saved = SaveBlock(m);
            if (ends)
                for (int k = 0; k < 2; ++k)
                    ends[k] = m.objects[k]->physObj->position;
        }
        }
        DropEntities();
        return peak;
    };
    tVect3 ends[2];
    const float unsaved = first(kSteps, nullptr, ends);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(unsaved, 1.0f);   // the landing shakes it
    for (const int at : {10, 44, 48, 52, 56, 60, 78, 120, 168})
    {
        std::string saved;
        float peak = first(at, &saved, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        cPhysManager m(4, 0);
        LoadBlock(m, saved);
        if (HasFatalFailure())
            return;
        peak = std::fmax(peak, Peak(m, at, kSteps));
        EXPECT_LT(peak, 1.2f * unsaved) << "saved at step " << at;
        for (int k = 0; k < 2; ++k)
            EXPECT_LT(VectLen(m.objects[k]->physObj->position - ends[k]), 0.03f)
                << (k ? "crate" : "car") << ", saved at step " << at;
        DropEntities();
    }
}

// The record holds no camber: the load learns it from how the wheels were
// turned in the last step, about the axles' centres of the step before.
TEST_F(cPhysCarCrateSaved, ACarSavedAsACrateRocksItLearnsItsCamberExactly)
{
    // A crate dropped on a corner of the roof rolls and pitches the hull;
    // saved as it lands and rocks, the loaded car's wheels take the camber
    // the host gave. Learnt off the hull's up of now, it came back off by
    // up to a fourteenth of a degree, exact in 2 saves of 20, and the
    // wheels then parted from the unsaved run's in the first step. Only a
    // hull its contacts turned after the step placed its wheels is left
    // with the estimate, within a thousandth of a degree.
    int exact = 0, saves = 0;
    for (int at = 40; at < 100; at += 3)
    {
        std::string saved;
        {
        cPhysManager m(4, 0);
        Build(m, tVect3(0.6f, 1.5f, 1.2f));
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < at; ++i)
            m.Update(kStep);
        saved = SaveBlock(m);
        }
        DropEntities();
        cPhysManager m(4, 0);
        LoadBlock(m, saved);
        if (HasFatalFailure())
            return;
        const cPhysVehicle* car = static_cast<const cPhysVehicle*>(m.objects[0]);
        ++saves;
        exact += car->camberOffset[0] == -90.0f && car->camberOffset[1] == -90.0f;
        for (int axle = 0; axle < 2; ++axle)
            EXPECT_NEAR(car->camberOffset[axle], -90.0f, 0.001f) << "axle " << axle << ", saved at step " << at;
        DropEntities();
    }
    EXPECT_GE(exact, saves * 3 / 4);
}

// The record holds no gear, clutch, throttle or traction: a car loaded
// while driving came back in first gear with its clutch out and its pedal
// up, and ended 6 to 10 m behind the unsaved one.
TEST_F(cPhysCarCrateSaved, ACarSavedWhileItDrivesOffGoesOnAsUnsaved)
{
    constexpr int kSteps = 700;
    struct tDrive
    {
        tVect3 end;
        float peak; // the greatest speed from the save on
    };
    // The car settled, then driven with the pedal held down: saved after
    // at steps and loaded into a new manager when at is given.
    const auto drive = [this](int at) {
        tDrive d{};
        std::string saved;
        {
        cPhysManager m(4, 0);
        cPhysVehicle* car = SettledCar(m);
        if (!car)
            return d;
        for (int i = 0; i < (at > 0 ? at : kSteps); ++i)
        {
            car->PressAcceleration(1.0f);
            m.Update(kStep);
            if (i >= at)
                d.peak = std::fmax(d.peak, VectLen(car->physObj->linearSpeed));
        }
        d.end = car->physObj->position;
        if (at > 0)
            saved = SaveBlock(m);
        }
        DropEntities();
        if (at <= 0)
            return d;
        GoOnLoaded(saved, [&](cPhysManager& m, cPhysVehicle* car) {
            for (int i = at; i < kSteps; ++i)
            {
                car->PressAcceleration(1.0f);
                m.Update(kStep);
                d.peak = std::fmax(d.peak, VectLen(car->physObj->linearSpeed));
            }
            d.end = car->physObj->position;
        });
        return d;
    };
    const tDrive unsaved = drive(0);
    ASSERT_FALSE(HasFatalFailure());
    // Saved in first gear, its wheels spinning; as the engine comes down
    // to second gear's wheels after the shift up, and to third's; and in
    // second with the clutch in. (Not compared: the first 1.3 s, while the
    // pedal's throttle still comes up, and the clutch coming in after the
    // engine has met the new gear's wheels, which nothing saved tells.)
    for (const int at : {130, 150, 160, 190, 400, 600, 615, 625})
    {
        const tDrive loaded = drive(at);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_LT(VectLen(loaded.end - unsaved.end), 0.03f) << "saved at step " << at;
        EXPECT_LT(loaded.peak, unsaved.peak + 0.01f) << "saved at step " << at;
    }
}

// A car made (its box put into first gear) and left parked falls asleep
// within a second, its clutch still coming in after that shift: asleep,
// its gearbox stood still, so the car driven off later lagged the one kept
// awake by over a metre; and the load, which cannot tell how far it had
// come, took it out, so the loaded car lagged the unsaved one too. Parked
// 3 s, its clutch is in whether it slept or not, and loaded as it was.
TEST_F(cPhysCarCrateSaved, ACarParkedAsleepOrSavedDrivesOffAsTheOneKeptAwake)
{
    constexpr int kOff = 300;
    struct tRun
    {
        tVect3 end;
        float peak = 0.0f; // the greatest speed while driven off
    };
    // The car settled 3 s in a manager kept awake or not, then (saved and
    // loaded into a new one when asked) driven off kOff steps.
    const auto run = [this](bool keptAwake, bool load) {
        tRun r;
        GoOnOrLoaded(
            keptAwake, load, [this](cPhysManager& m) { return SettledCar(m); },
            [&r](cPhysManager& m, cPhysVehicle* car) {
                for (int i = 0; i < kOff; ++i)
                {
                    car->PressAcceleration(1.0f);
                    m.Update(kStep);
                    r.peak = std::fmax(r.peak, VectLen(car->physObj->linearSpeed));
                }
                r.end = car->physObj->position;
            });
        return r;
    };
    const tRun awake = run(true, false), asleep = run(false, false), loaded = run(false, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(VectLen(awake.end - kOpenSpot), 5.0f) << "the car kept awake never drove off";
    EXPECT_LT(VectLen(asleep.end - awake.end), 0.03f);
    EXPECT_LT(VectLen(loaded.end - asleep.end), 0.03f);
    EXPECT_LT(loaded.peak, asleep.peak + 0.01f);
}

// Braked to a halt, the automatic box shifts down to first and the
// engine comes down, 50 rpm an update, to the locked wheels with the
// clutch coming in again from the shift. Saved then and loaded, the car
// was first given its clutch in and, driven off, went faster than the
// unsaved one; then its clutch out, and it lagged it by up to 34 cm. How far
// the engine has come down tells the updates since the shift.
TEST_F(cPhysCarCrateSaved, ACarSavedAsItBrakesToAHaltDrivesOffAsUnsaved)
{
    constexpr int kDrive = 300, kOff = 300;
    struct tRun
    {
        float travel = 0.0f; // from the save on, along the car's roll
        float peak = 0.0f;   // the greatest speed from the save on
    };
    // Driven kDrive steps and braked from then on; at the save step the
    // pedal is pressed for kOff steps, loaded into a new manager first
    // when asked.
    const auto run = [this](int at, bool load, int* shifted) {
        tRun r;
        const auto lead = [&](cPhysManager& m) {
            cPhysVehicle* car = SettledCar(m);
            for (int i = 0; car && i < at; ++i)
            {
                if (i < kDrive)
                    car->PressAcceleration(1.0f);
                else
                    car->PressBrake(1.0f);
                const int gear = car->gearbox->gear;
                m.Update(kStep);
                if (shifted && gear == 2 && car->gearbox->gear == 1)
                    *shifted = i + 1;
            }
            return car;
        };
        GoOnOrLoaded(false, load, lead, [&r](cPhysManager& m, cPhysVehicle* car) {
            const tVect3 from = car->physObj->position, roll = car->HullAxis(2);
            for (int i = 0; i < kOff; ++i)
            {
                car->PressAcceleration(1.0f);
                m.Update(kStep);
                r.peak = std::fmax(r.peak, VectLen(car->physObj->linearSpeed));
            }
            r.travel = (car->physObj->position - from) | roll;
        });
        return r;
    };
    int shifted = 0;
    run(kDrive + 200, false, &shifted);
    ASSERT_GT(shifted, kDrive) << "the box never shifted down to first";
    // Saved just after the shift down, and as the engine comes down.
    for (const int after : {1, 5, 10})
    {
        const int at = shifted + after;
        const tRun unsaved = run(at, false, nullptr);
        const tRun loaded = run(at, true, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_GT(unsaved.travel, 1.0f) << "saved at step " << at;
        EXPECT_NEAR(loaded.travel, unsaved.travel, 0.03f) << "saved at step " << at;
        EXPECT_LT(loaded.peak, unsaved.peak + 0.01f) << "saved at step " << at;
    }
}

// A crate landing sideways on a parked car the host pushes: its friction
// across the roof is worked out as against a hull its tyres hold across,
// and the hull takes back only the share along its roll. Given the whole
// of that friction as a carrier the host drives, the 1 kg hull was flung
// off at up to 12 m/s by a 20 kg crate, with energy nothing gave it.
TEST_F(cPhysCarCrate, ACrateLandingAcrossAPushedParkedCarAddsNoEnergy)
{
    const auto energy = [](const cPhysObj& b) { return MotionEnergy(b) - double(b.Weight() | b.position); };
    for (const float across : {1.0f, 2.0f, 3.0f})
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = ParkedCar(m);
        m.keptAwake = true;
        const m3x3& o = car->physObj->orientation;
        const tVect3 right = Unit(tVect3(o.m[0][0], 0, o.m[0][2])), fwd = Unit(tVect3(o.m[2][0], 0, o.m[2][2]));
        cPhysicsObject* crate = DropCrateOn(m, car, tVect3(0, 0.8f, 0) - 0.3f * across * right, 20.0f);
        crate->physObj->linearSpeed = across * right;
        const cPhysObj &v = *car->physObj, &c = *crate->physObj;
        const double start = energy(v) + energy(c);
        double pushed = 0.0, most = -1e30;
        for (int i = 0; i < 150; ++i)
        {
            const tVect3 at = v.position;
            car->AddInstForce(0.5f * fwd);
            m.Update(0.01f);
            // The facade takes a tenth of what it is given.
            pushed += std::fmax(0.0, 0.05 * double(fwd | (v.position - at)));
            most = std::fmax(most, energy(v) + energy(c) - start - pushed);
        }
        SCOPED_TRACE(across);
        EXPECT_LT(most, 0.5);
        }
        DropEntities();
    }
}

// A crate met as against the roof of a car on its bump stops, rolling on its
// wheels, shares with the car along the roll only what the roof's impulses
// gave it: the speed the crate loses against the ground as it meets a plane
// is no push on the car. Handed to the car, it drove a light hull on ahead
// under a heavy crate riding it, 0.07 m/s a step, until the crate was thrown.
// The crate is frictionless here, so that nothing else passes along the roll,
// and it slides across the roll too: across it nothing is shared, so what it
// keeps there is what it keeps of its own.
TEST_F(cPhysCarCrate, ACrateMetOnTheRoofOfARollingCarDoesNotDriveItOn)
{
    struct tCase
    {
        float car, crate;   // speeds along the car's roll
    };
    const tCase cases[] = {{5.0f, 5.0f}, {5.0f, 3.5f}, {-4.0f, -2.0f}};
    for (const tCase& k : cases)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
        Step(m, 300);
        cPhysicsObject* crate = DropCrateOn(m, car, tVect3(0, 1.5f, 0), 20.0f);
        Step(m, 1);
        cPhysObj &v = *car->physObj, &c = *crate->physObj;
        const tVect3 roll = v.HeldRoll(tVect3(0, 1, 0));
        ASSERT_GT(VectLen(roll), 0.9f);
        v.linearSpeed = k.car * roll;
        v.angularSpeed = tVect3(0, 0, 0);
        const tVect3 across = roll ^ tVect3(0, 1, 0);
        c.linearSpeed = k.crate * roll + across + tVect3(0, -0.5f, 0);
        c.angularSpeed = tVect3(0, 0, 0);
        c.frictionCoef = 0.0f;
        // Pressed onto the roof under its middle, the crate lower in the
        // pair, the car held on its stops.
        _tColision col{};
        col.normal = tVect3(0, -1, 0);
        col.point = c.position + tVect3(0, -0.3f, 0);
        col.nPoints = 1;
        const int fc = c.nInstForces, fv = v.nInstForces;
        c.SolveColisionAcording2ColisionPlanes(0, 1, &v, col);
        // The speeds along the roll the step leaves them, with what the
        // answer left as forces.
        const auto after = [&](const cPhysObj& b, int from) {
            tVect3 f(0, 0, 0);
            for (int i = from; i < b.nInstForces; ++i)
                f += b.instForces[i].force;
            return (b.linearSpeed + (b.invMass * c.dt) * f) | roll;
        };
        const float carAfter = after(v, fv), crateAfter = after(c, fc);
        SCOPED_TRACE(testing::Message() << "car " << k.car << " crate " << k.crate << ": " << carAfter << " " << crateAfter);
        EXPECT_NEAR(carAfter, k.car, 1e-4f);
        // The momentum along the roll, but for the crate's own loss.
        const float keep = (c.linearSpeed | across) / VectLenSquared(across);
        ASSERT_LT(keep, 1.0f);
        const float momentum = keep * k.crate / c.invMass + k.car / v.invMass;
        EXPECT_NEAR(crateAfter / c.invMass + carAfter / v.invMass, momentum, 1e-4f * std::fabs(momentum));
        }
        DropEntities();
    }
}

} // namespace

// A car starts each step from the planes its hull boxes and its bump stops
// met in the last one, and from those a body under it lent it. Loaded, an
// awake car on its roof was given none of its hull's, and a car asleep
// under a crate lost the floor its stops held it on, and with it its level
// above the ground. An awake car lying on a box the floor holds was lent
// nothing and stood on no level, and the crate on it was lent nothing
// either. A crate just landed on a parked car, the car awake on its stops,
// was lent no roof: the loaded crate stood on nothing and was not on the
// ground, where the unsaved one was. Nor was it lent the roof the step
// the hull first came down on its stops (they are met after the pairs),
// or when the stops' push-out lifted the hull into a crate the step had
// found clear of it; and the step it rose off them the unsaved crate kept
// the roof its stops had lent it.
TEST_F(cPhysCarCrateSaved, ALoadedCarStartsFromThePlanesItsLastStepMet)
{
    const auto planes = [](const cPhysObj& b) {
        std::vector<tVect3> p;
        for (int c = 0; c < b.nContacts; ++c)
            if (b.contacts[c].otherIndex == -1)
                p.push_back(b.contacts[c].normal);
        return p;
    };
    const auto within = [](const std::vector<tVect3>& a, const std::vector<tVect3>& b) {
        for (const tVect3& n : a)
            if (std::none_of(b.begin(), b.end(), [&](const tVect3& x) { return VectLen(x - n) < 1e-3f; }))
                return false;
        return true;
    };
    enum tScene
    {
        ROOF,
        UNDER_CRATE,
        UNDER_LANDED_CRATE,
        ON_A_BOX
    };
    // Saved after first to last steps, every so many; compared only where
    // a plane holds the car unless free says so.
    struct tCase
    {
        tScene scene;
        const char* name;
        int first, last, every;
        bool free;
    };
    const tCase cases[] = {
        {ROOF, "on its roof", 30, 150, 4, false},
        {UNDER_CRATE, "asleep under a crate", 200, 600, 50, false},
        // Every step: the hull bounces on and off its stops under the crate.
        {UNDER_LANDED_CRATE, "awake under a crate just landed", 52, 124, 1, true},
        {ON_A_BOX, "on a box, a crate on it", 60, 108, 6, false},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool awake = c.scene != UNDER_CRATE;
        int compared = 0;
        // Saved after steps steps and compared, where the car is as the case
        // has it, held by a plane: the car, and what lies on it.
        const auto compare = [&](int steps) {
            cPhysManager m(4, 0);
            cPhysVehicle* car = nullptr;
            if (c.scene == ROOF)
            {
                car = snew<cPhysVehicle>();
                phys_vehicle_test::BuildTestCar(car, kOpenSpot + tVect3(0, 1.2f, 0));
                car->SetOrientation(tVect3(0.0f, 0.0f, 3.1415927f));
                car->TestAllColisions();
                Carry(car);
                ASSERT_EQ(m.AddObject(car, 0.9f, 0.3f, 2.0f), 1);
                m.AddObject2ForceActivate(car);
                m.ActivateObjects();
            }
            else
            {
                if (c.scene != ON_A_BOX)
                    Build(m);
                else
                    CarOnABox(m);
                ASSERT_FALSE(HasFatalFailure());
                car = static_cast<cPhysVehicle*>(m.objects[0]);
            }
            for (int i = 0; i < steps; ++i)
                m.Update(kStep);
            if (car->IsInActiveList() != awake || (!c.free && planes(*car->physObj).empty()))
                return;
            ++compared;
            cPhysManager fresh(4, 0);
            LoadBlock(fresh, SaveBlock(m));
            for (int k = 0; k < m.objectSlots; ++k)
            {
                if (!m.objects[k] || (k > 0 && c.scene != ON_A_BOX && c.scene != UNDER_LANDED_CRATE))
                    continue;
                const cPhysObj& u = *m.objects[k]->physObj;
                const cPhysObj& l = *fresh.objects[k]->physObj;
                const std::vector<tVect3> was = planes(u), is = planes(l);
                EXPECT_TRUE(within(was, is) && within(is, was) && was.size() == is.size())
                    << "body " << k << " saved after " << steps << " steps: " << was.size() << " planes unsaved, "
                    << is.size() << " loaded";
                EXPECT_EQ(l.levelFromGround, u.levelFromGround) << "body " << k << " saved after " << steps << " steps";
                EXPECT_EQ(fresh.objects[k]->IsOnGround(), m.objects[k]->IsOnGround())
                    << "body " << k << " saved after " << steps << " steps";
            }
        };
        for (int steps = c.first; steps <= c.last; steps += c.every)
        {
            compare(steps);
            // The managers went first; their entities go now.
            DropEntities();
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_GT(compared, 0);
    }
}

// A car lying on its hull with no wheel on the ground (on a box the floor
// holds, its springs hanging) rolls on none of them: a crate landing on its
// roof and sliding across it meets it as a box lying held where it is.
// Taken as rolling, the 1 kg hull was handed most of what the crate's
// friction took along its length and slid off the box at up to 6 m/s, and
// the crate was handed back its speed through its centre while it kept the
// turn the same impulses gave it (a 22 kg box sliding over a car lying on a
// lift gained 10 J in a step).
TEST_F(cPhysCarCrateSaved, ACrateSlidingAcrossACarLyingOnABoxLeavesItThereAndGainsNothing)
{
    struct tCase
    {
        float along;   // the crate's speed along the car's length
        float spin;    // its turn about the car's right axis
    };
    const tCase cases[] = {{-4.7f, -7.0f}, {-3.0f, 0.0f}, {3.0f, -7.0f}};
    for (const tCase& k : cases)
    {
        {
        cPhysManager m(4, 0);
        CarOnABox(m);
        ASSERT_FALSE(HasFatalFailure());
        Run(m, 2.0f);
        cPhysVehicle* car = static_cast<cPhysVehicle*>(m.objects[0]);
        for (unsigned w = 0; w < 4; ++w)
            ASSERT_EQ(car->GetWheelCollStat(w), 0) << "wheel " << w << " on the ground";
        cPhysObj &v = *car->physObj, &box = *m.objects[1]->physObj, &c = *m.objects[2]->physObj;
        const m3x3& o = v.orientation;
        const tVect3 up(o.m[1][0], o.m[1][1], o.m[1][2]), right(o.m[0][0], o.m[0][1], o.m[0][2]);
        const tVect3 fwd(o.m[2][0], o.m[2][1], o.m[2][2]);
        // The crate comes down on the roof behind the middle, on its way
        // across.
        m.objects[2]->SetPosition(v.position + 0.9f * up - 0.25f * k.along * fwd);
        c.linearSpeed = k.along * fwd - up;
        c.angularSpeed = k.spin * right;
        const tVect3 start = v.position;
        // Motion and height of the three, the most it rises over the least
        // it has come down to.
        const auto total = [&]() {
            double e = 0.0;
            for (const cPhysObj* b : {&v, &box, &c})
                e += MotionEnergy(*b) - double(b->Weight() | b->position);
            return e;
        };
        double low = total(), rise = 0.0;
        for (int i = 0; i < 150; ++i)
        {
            m.Update(kStep);
            const double e = total();
            rise = std::fmax(rise, e - low);
            low = std::fmin(low, e);
        }
        SCOPED_TRACE(testing::Message() << "along " << k.along << " spin " << k.spin);
        EXPECT_LT(VectLen(v.position - start), 0.05f);
        EXPECT_LT(rise, 0.5);
        }
        DropEntities();
    }
}
