// Sleepers that something keeps pushing, in the generated level: a box
// whose speed is held (fast, or slowly from a centimetre away), a force
// every frame, a permanent force on the pusher or on the box itself, a
// thrown box, a ball rolled or held against it, a walking or crouching
// player, a lift (a mover of mass 0 that keeps its speed and ignores the
// world) held at its speed or set going once, and a parked car's winch
// (whichever of the car and its box steps first).
// Each scene settles asleep, then is pushed from that start:
// sleeping, and with the manager kept awake (its step puts nothing to
// sleep) as the reference. A resting box kept awake rises and falls a
// millimetre from step to step, and where it is in that when the push
// arrives changes how far a slow or glancing push takes it, and so does the
// order the bodies step in (the pusher woken first steps first): the
// reference is the range of kept-awake runs whose push starts a few steps
// later, in either order. The pushed boxes go as far as that range (within
// a fifth and 2 cm) and end as high as kept awake, none ends inside
// another, and those pushed off what held them fall. A box held at a speed
// moves the box it meets as a body of infinite mass would: at its speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "math/box.h"
#include "physics/phys_box_overlap.h"
#include "phys_sleep_test_support.h"
#include "phys_vehicle_test_support.h"

namespace {

using namespace phys_sleep_test;

struct tPushScene
{
    cPhysManager* m = nullptr;
    std::vector<cPhysicsObject*> boxes;    // pushed: measured
    cPhysicsObject* ledge = nullptr;       // the boxes may not end inside it either
    cPhysicsObject* pusher = nullptr;
};

struct tPush
{
    const char* what;
    float seconds;
    std::function<void(tPushScene&)> build;
    std::function<void(tPushScene&, int step)> drive;   // before each step
    std::vector<int> fall;                              // boxes pushed off onto the floor
    // The push is weaker than the box's friction on the floor: it holds the
    // box (which moves under a centimetre).
    bool held = false;
};

// What one run left: the boxes' travels, ends and half heights, and the
// pairs of boxes (the ledge among them) inside one another by more than 2 cm.
struct tPushRun
{
    std::vector<float> travel;
    std::vector<tVect3> end;
    std::vector<float> half;    // half heights
    std::string overlaps;
    int asleepAtStart = 0;
};

const tVect3 kBoxHalf(0.5f, 0.5f, 0.5f);

class cPhysPush : public cPhysSleep
{
protected:
    cPhysicsObject* AddBall(cPhysManager& m, const tVect3& p, float radius, float kg)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, radius, 0);
        o->SetPosition(p);
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, radius, 0.0f, 0.0f), 1);
        return o;
    }
    cPhysicsObject* AddPlayer(cPhysManager& m, const tVect3& p)
    {
        cPhysicsObject* o = NewPlayer();
        o->SetPosition(p);
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, 0.4f, 0.9f, 0.4f), 1);
        return o;
    }
    // An immovable block, 1 m high and 4 m across, centred on x = z = 0.
    cPhysicsObject* AddLedge(cPhysManager& m)
    {
        const tVect3 h(2.0f, 0.5f, 2.0f);
        cPhysicsObject* o = snew<cPhysicsObject>(0.0f, h.x, h.y, h.z, 0);
        o->SetPosition(kOpenSpot + tVect3(0, h.y, 0));
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, h.x, h.y, h.z), 1);
        return o;
    }

    // The scene settles asleep for 1.5 s, then is pushed for the row's time;
    // kept awake, the push starts late steps after the scene woke, and the
    // pushed boxes step after the rest (pusherFirst, as when the pusher wakes
    // first) or in the order they were added.
    tPushRun Push(const tPush& row, bool keptAwake, int late = 0, bool pusherFirst = false)
    {
        tPushRun run;
        {
        cWakefulManager m(8);
        tPushScene s;
        s.m = &m;
        row.build(s);
        Run(m, 1.5f);
        for (cPhysicsObject* b : s.boxes)
            run.asleepAtStart += b->IsInActiveList() ? 0 : 1;
        if (keptAwake)
        {
            m.keptAwake = true;
            m.ActivateAllObjects();
            if (pusherFirst)
                for (cPhysicsObject* b : s.boxes)
                {
                    m.RemoveObjectFromActiveList(b, 0);
                    m.AddActiveObject2List(b, 0);
                }
            Run(m, late * kStep);
        }
        std::vector<tVect3> start;
        for (cPhysicsObject* b : s.boxes)
            start.push_back(b->physObj->position);
        for (int i = 0; i * kStep < row.seconds; ++i)
        {
            row.drive(s, i);
            m.Update(kStep);
        }
        std::vector<cPhysicsObject*> solids = s.boxes;
        if (s.ledge)
            solids.push_back(s.ledge);
        for (size_t k = 0; k < s.boxes.size(); ++k)
        {
            run.end.push_back(s.boxes[k]->physObj->position - kOpenSpot);
            run.travel.push_back(VectLen(s.boxes[k]->physObj->position - start[k]));
            run.half.push_back(s.boxes[k]->dimensions.y);
        }
        for (size_t a = 0; a < solids.size(); ++a)
            for (size_t b = a + 1; b < solids.size(); ++b)
                if (Overlap(*solids[a], *solids[b]))
                    run.overlaps += " " + std::to_string(a) + " and " + std::to_string(b);
        }
        DropEntities();
        return run;
    }

    // The two bodies' boxes, each 2 cm smaller all round, overlap: they sit
    // inside one another by more than a resting contact does.
    static bool Overlap(const cPhysicsObject& a, const cPhysicsObject& b)
    {
        _tBox box[2];
        const cPhysicsObject* o[2] = {&a, &b};
        for (int k = 0; k < 2; ++k)
        {
            const tVect3 d = o[k]->dimensions;
            MakeBox(d.x - 0.02f, d.y - 0.02f, d.z - 0.02f, box[k]);
            box[k].centre = o[k]->physObj->position;
            TransformBoxAbs(box[k], o[k]->physObj->orientation);
        }
        tVect3 pa, pb;
        return BoxOverlap(box[0], box[1], pa, pb) != 0;
    }
};

TEST_F(cPhysPush, PushedSleepersMoveAsTheyDoKeptAwake)
{
    const tVect3 O = kOpenSpot;
    // A 10 kg box on the floor, and one 0.3 m behind it that pushes.
    const auto boxAndPusher = [this, O](tPushScene& s) {
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
        s.pusher = AddSlab(*s.m, O + tVect3(-1.3f, 0.5f, 0), kBoxHalf, 10.0f);
    };
    const auto heldAt = [](float v) {
        return [v](tPushScene& s, int) { s.pusher->SetLinearSpeed(v, s.pusher->physObj->linearSpeed.y, 0); };
    };
    // A box on the floor and a player who starts at x walking into it.
    const auto player = [this, O](float kg, float x) {
        return [this, O, kg, x](tPushScene& s) {
            s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, kg));
            s.pusher = AddPlayer(*s.m, O + tVect3(x, 0.9f, 0));
        };
    };
    const auto walk = [](tPushScene& s, int) { s.pusher->WalkForward(tVect3(1, 0, 0)); };
    const auto liftAt = [](const tVect3& v) { return [v](tPushScene& s, int) { s.pusher->SetLinearSpeed(v); }; };
    const auto liftRow = [this, O](tPushScene& s) {
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(1.05f, 0.5f, 0), kBoxHalf, 10.0f));
        s.pusher = AddLift(*s.m, O + tVect3(-1.05f, 0.5f, 0), kBoxHalf);
    };
    const auto column = [this, O](tPushScene& s) {
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 1.5f, 0), kBoxHalf, 10.0f));
    };
    // The same, the pusher a centimetre from the box.
    const auto boxAndNearPusher = [this, O](tPushScene& s) {
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
        s.pusher = AddSlab(*s.m, O + tVect3(-1.01f, 0.5f, 0), kBoxHalf, 10.0f);
    };
    const auto box = [this, O](tPushScene& s) { s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f)); };
    const auto permanent = [](float f, bool onBox) {
        return [f, onBox](tPushScene& s, int i) {
            if (i == 0)
                (onBox ? s.boxes[0] : s.pusher)->AddPermForce(tVect3(f, 0, 0));
        };
    };
    // The pusher set off at v along x in the first frame, then left alone.
    const auto setOff = [](float v) {
        return [v](tPushScene& s, int i) {
            if (i == 0)
                s.pusher->SetLinearSpeed(v, 0, 0);
        };
    };
    // A box on the floor and a ball of 20 kg 0.6 m behind it.
    const auto boxAndBall = [this, O](tPushScene& s) {
        s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
        s.pusher = AddBall(*s.m, O + tVect3(-1.5f, 0.4f, 0), 0.4f, 20.0f);
    };
    // A box on the floor and a lift beside it, gap metres away, set going
    // slowly along x once: it keeps going.
    const auto sideLift = [this, O](float gap) {
        return [this, O, gap](tPushScene& s) {
            s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
            s.pusher = AddLift(*s.m, O + tVect3(-1.0f - gap, 0.5f, 0), tVect3(0.5f, 0.4f, 0.5f));
        };
    };
    const auto liftOnce = [](float v) {
        return [v](tPushScene& s, int i) {
            if (i == 0)
                s.pusher->SetLinearSpeed(v, 0, 0);
        };
    };
    const tPush rows[] = {
        {"a box held at 0.05 m/s", 6.0f, boxAndNearPusher, heldAt(0.05f), {}},
        {"a box held at 0.1 m/s", 6.0f, boxAndNearPusher, heldAt(0.1f), {}},
        {"a box held at 0.2 m/s", 6.0f, boxAndNearPusher, heldAt(0.2f), {}},
        {"a box held at 0.75 m/s", 3.0f, boxAndPusher, heldAt(0.75f), {}},
        {"a box held at 0.9 m/s", 3.0f, boxAndPusher, heldAt(0.9f), {}},
        {"a box held at 0.1 m/s pushing one with a box on it", 6.0f,
         [this, O](tPushScene& s) {
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f));
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 1.25f, 0), tVect3(0.25f, 0.25f, 0.25f), 2.0f));
             s.pusher = AddSlab(*s.m, O + tVect3(-1.01f, 0.5f, 0), kBoxHalf, 10.0f);
         },
         heldAt(0.1f), {}},
        // 90 N on the pusher, past the 69 N its friction on the floor takes:
        // it runs 0.3 m into the box and the two slide a few centimetres,
        // and then the friction of both (137 N) holds them. (Met at one
        // point under its face, the pusher's bounce on the floor took
        // about 100 N and it never reached the box.)
        {"a force of 900 every frame", 3.0f, boxAndPusher,
         [](tPushScene& s, int) { s.pusher->AddInstForce(tVect3(900.0f, 0, 0)); }, {}},
        {"a force of 2,000 every frame", 3.0f, boxAndPusher,
         [](tPushScene& s, int) { s.pusher->AddInstForce(tVect3(2000.0f, 0, 0)); }, {}},
        {"a permanent force of 2,000", 3.0f, boxAndPusher, permanent(2000.0f, false), {}},
        // 55 N on a box of 10 kg with a friction coefficient of 0.7 (69 N).
        {"a permanent force of 550 on the box", 3.0f, box, permanent(550.0f, true), {}, true},
        {"a permanent force of 700 on the box", 3.0f, box, permanent(700.0f, true), {}},
        {"a box thrown at 8 m/s", 3.0f, boxAndPusher, setOff(8.0f), {}},
        {"a ball of 20 kg rolled at 2 m/s into a box", 4.0f, boxAndBall, setOff(2.0f), {}},
        {"a ball of 20 kg rolled at 3 m/s into a box", 4.0f, boxAndBall, setOff(3.0f), {}},
        {"a ball held at 0.6 m/s against a box on a ledge", 4.0f,
         [this, O](tPushScene& s) {
             s.ledge = AddLedge(*s.m);
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(1.3f, 1.5f, 0), kBoxHalf, 10.0f));
             s.pusher = AddBall(*s.m, O + tVect3(0.1f, 1.4f, 0), 0.4f, 10.0f);
         },
         [](tPushScene& s, int) { s.pusher->SetLinearSpeed(0.6f, s.pusher->physObj->linearSpeed.y, 0); }, {0}},
        {"a player walking into a 10 kg box", 3.0f, player(10.0f, -2.0f), walk, {}},
        {"a player walking into a 200 kg crate", 3.0f, player(200.0f, -2.0f), walk, {}},
        {"a player crouching into a 10 kg box", 6.0f, player(10.0f, -1.0f),
         [](tPushScene& s, int) {
             s.pusher->Crouch();
             s.pusher->WalkForward(tVect3(1, 0, 0));
         },
         {}},
        {"a lift pushing a row of two at 0.3 m/s", 4.0f, liftRow, liftAt(tVect3(0.3f, 0, 0)), {}},
        {"a lift pushing a row of two at 1 m/s", 4.0f, liftRow, liftAt(tVect3(1.0f, 0, 0)), {}},
        {"a lift rising under a column of two", 3.0f,
         [this, column, O](tPushScene& s) {
             column(s);
             s.pusher = AddLift(*s.m, O + tVect3(0, -0.52f, 0), tVect3(1.0f, 0.5f, 1.0f));
         },
         liftAt(tVect3(0, 0.3f, 0)), {}},
        {"a lift pushing the bottom of a column aside", 3.0f,
         [this, column, O](tPushScene& s) {
             column(s);
             s.pusher = AddLift(*s.m, O + tVect3(-1.05f, 0.5f, 0), tVect3(0.5f, 0.4f, 0.5f));
         },
         liftAt(tVect3(2.0f, 0, 0)), {}},
        {"a lift pushing a box along a ledge and past it", 4.0f,
         [this, O](tPushScene& s) {
             s.ledge = AddLedge(*s.m);
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(1.0f, 1.5f, 0), kBoxHalf, 10.0f));
             s.pusher = AddLift(*s.m, O + tVect3(-0.05f, 1.55f, 0), tVect3(0.5f, 0.4f, 0.5f));
         },
         liftAt(tVect3(0.5f, 0, 0)), {0}},
        {"a lift pushing a slab with a small box on it", 5.0f,
         [this, O](tPushScene& s) {
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.1f, 0), tVect3(1.0f, 0.1f, 1.0f), 20.0f));
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.45f, 0.5f), tVect3(0.25f, 0.25f, 0.25f), 2.0f));
             s.pusher = AddLift(*s.m, O + tVect3(-1.55f, 0.1f, 0), tVect3(0.5f, 0.1f, 0.3f));
         },
         // The small box rides the slab, held by friction.
         liftAt(tVect3(0.6f, 0, 0)), {}},
        {"a lift set going at 0.01 m/s against a box", 6.0f, sideLift(0.0f), liftOnce(0.01f), {}},
        {"a lift set going at 0.03 m/s towards a box", 6.0f, sideLift(0.05f), liftOnce(0.03f), {}},
        {"a parked car's winch hooked to a 1 kg box 12 m away", 5.0f,
         [this, O](tPushScene& s) {
             // The car is added first; the box wakes after it.
             cPhysVehicle* car = snew<cPhysVehicle>();
             phys_vehicle_test::BuildTestCar(car, O + tVect3(0, 0.8f, 0));
             car->TestAllColisions();
             Carry(car);
             EXPECT_EQ(s.m->AddObject(car, 0.9f, 0.3f, 2.0f), 1);
             s.pusher = car;
             s.boxes.push_back(AddSlab(*s.m, O + tVect3(0, 0.5f, 12.0f), kBoxHalf, 1.0f));
         },
         [](tPushScene& s, int i) {
             if (i == 0)
                 static_cast<cPhysVehicle*>(s.pusher)->WhinchHook(nullVect, s.boxes[0]);
         },
         {}},
    };
    // A box held at a speed carries the box it meets at that speed (its
    // travel less the gap, within a tenth), asleep or kept awake.
    struct tCarried
    {
        const char* what;
        float travel;
    };
    const tCarried carried[] = {
        {"a box held at 0.05 m/s", 0.05f * 6.0f - 0.01f}, {"a box held at 0.1 m/s", 0.1f * 6.0f - 0.01f},
        {"a box held at 0.2 m/s", 0.2f * 6.0f - 0.01f},   {"a box held at 0.75 m/s", 0.75f * 3.0f - 0.3f},
        {"a box held at 0.9 m/s", 0.9f * 3.0f - 0.3f},
        {"a box held at 0.1 m/s pushing one with a box on it", 0.1f * 6.0f - 0.01f},
    };
    for (const tPush& row : rows)
    {
        const tPushRun asleep = Push(row, false);
        // Kept awake from a few starts: the push a few steps later, and the
        // pushed boxes stepping in the order they were added or after the
        // pusher, as when the pusher wakes first.
        tPushRun awake;
        std::vector<float> least, most, yGap;
        std::vector<int> fellAwake;   // kept-awake starts that end it on the floor
        int starts = 0;
        for (const bool pusherFirst : {false, true})
            for (const int late : {0, 4, 11})
            {
                const tPushRun run = Push(row, true, late, pusherFirst);
                ++starts;
                if (least.empty())
                {
                    awake = run;
                    least = most = run.travel;
                }
                yGap.resize(run.travel.size(), 1e9f);
                fellAwake.resize(run.travel.size(), 0);
                for (size_t k = 0; k < run.end.size() && k < fellAwake.size(); ++k)
                    fellAwake[k] += std::fabs(run.end[k].y - run.half[k]) <= 0.05f ? 1 : 0;
                for (size_t k = 0; k < run.travel.size() && k < least.size(); ++k)
                {
                    least[k] = std::fmin(least[k], run.travel[k]);
                    most[k] = std::fmax(most[k], run.travel[k]);
                    if (k < asleep.end.size())
                        yGap[k] = std::fmin(yGap[k], std::fabs(asleep.end[k].y - run.end[k].y));
                }
            }
        if (HasFatalFailure())
            return;
        const size_t n = awake.travel.size();
        if (getenv("PUSH_PRINT"))
            for (size_t k = 0; k < n; ++k)
                printf("%-60s box %zu asleep %.3f awake %.3f (%.3f..%.3f)\n", row.what, k, asleep.travel[k],
                       awake.travel[k], least[k], most[k]);
        ASSERT_EQ(asleep.asleepAtStart, int(n)) << row.what;
        float pushed = 0.0f;
        for (size_t k = 0; k < n; ++k)
        {
            // As far as kept awake (within a fifth of that and 2 cm), and as
            // high as one of the kept-awake starts: fallen where it falls,
            // held up where it is held (a box pushed by a box rides up its
            // face by a few centimetres). Where the starts themselves part,
            // a box carried in some and fallen in others, either is as kept
            // awake.
            EXPECT_GE(asleep.travel[k], least[k] - std::fmax(0.02f, 0.2f * least[k])) << row.what << ", box " << k;
            EXPECT_LE(asleep.travel[k], most[k] + std::fmax(0.02f, 0.2f * most[k])) << row.what << ", box " << k;
            EXPECT_LE(yGap[k], 0.2f) << row.what << ", box " << k << " ends at y " << asleep.end[k].y;
            pushed = std::fmax(pushed, most[k]);
        }
        // The scene does push (a crouching player moves a 10 kg box 2 to
        // 3 cm in its 6 s), unless friction holds the box.
        if (row.held)
            EXPECT_LT(pushed, 0.01f) << row.what;
        else
            EXPECT_GT(pushed, 0.02f) << row.what;
        for (const tCarried& c : carried)
            if (std::string(c.what) == row.what)
            {
                EXPECT_GE(least[0], 0.9f * c.travel) << row.what << ", kept awake";
                EXPECT_GE(asleep.travel[0], 0.9f * c.travel) << row.what << ", sleeping";
            }
        EXPECT_EQ(asleep.overlaps, "") << row.what << ": inside one another";
        // Pushed off what held it, it lies on the floor (perhaps leaning on
        // what it fell from), as in the kept-awake starts; where only some
        // of those end it there (the rest carried off on the pusher), the
        // height check above holds it to one of them.
        for (int k : row.fall)
        {
            EXPECT_GT(fellAwake[size_t(k)], 0) << row.what << ", box " << k << " never falls kept awake";
            if (fellAwake[size_t(k)] == starts)
            {
                EXPECT_NEAR(asleep.end[k].y, asleep.half[k], 0.05f) << row.what << ", box " << k << " on the floor";
            }
        }
    }
}

TEST_F(cPhysPush, AWinchPullsWhatItHooksWhicheverOfTheTwoStepsFirst)
{
    // A parked car winches a box on the floor toward it for 3 s. The box
    // steps before the car or after it: kept awake, in the order they are
    // made active; sleeping, the host wakes the box or the hook wakes the
    // car first. Every run pulls the box as far as the car stepping first
    // kept awake does, within a fifth.
    struct tWinchRow
    {
        float kg, away;
    };
    const tWinchRow rows[] = {{1.0f, 12.0f}, {1.0f, 8.0f}, {10.0f, 12.0f}};
    const auto pull = [this](const tWinchRow& row, bool boxFirst, bool keptAwake) {
        float pulled = 0.0f;
        {
        cWakefulManager m(4);
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, kOpenSpot + tVect3(0, 0.8f, 0));
        car->TestAllColisions();
        Carry(car);
        EXPECT_EQ(m.AddObject(car, 0.9f, 0.3f, 2.0f), 1);
        cPhysicsObject* box = AddSlab(m, kOpenSpot + tVect3(0, 0.5f, row.away), kBoxHalf, row.kg);
        Run(m, 1.5f);
        EXPECT_FALSE(box->IsInActiveList());
        if (keptAwake)
        {
            m.keptAwake = true;
            m.ActivateAllObjects();
            if (boxFirst)
            {
                m.RemoveObjectFromActiveList(car, 0);
                m.AddActiveObject2List(car, 0);
            }
        }
        else if (boxFirst)
            box->ForceActivate();
        const float z = box->physObj->position.z;
        car->WhinchHook(nullVect, box);
        Run(m, 3.0f);
        pulled = z - box->physObj->position.z;
        }
        DropEntities();
        return pulled;
    };
    for (const tWinchRow& row : rows)
    {
        const float reference = pull(row, false, true);
        EXPECT_GT(reference, 0.005f) << row.kg << " kg at " << row.away << " m";
        for (const bool boxFirst : {false, true})
            for (const bool keptAwake : {false, true})
                EXPECT_NEAR(pull(row, boxFirst, keptAwake), reference, 0.2f * reference)
                    << row.kg << " kg at " << row.away << " m, " << (boxFirst ? "the box" : "the car")
                    << " stepping first, " << (keptAwake ? "kept awake" : "sleeping");
    }
}

TEST_F(cPhysPush, APushItsFrictionHoldsLeavesABoxStillAtAnyFrameLength)
{
    // A frame's push is spread over the frame's steps: 1500 once a 1/30 s
    // frame is 45 N, as 450 once a 0.01 s frame is. A 10 kg box's 69 N of
    // friction holds it still under that for 3 s at every frame length,
    // sleeping and kept awake. (Answered at one point under its face, a
    // pushed box crept 14-15 cm at every frame length.)
    for (const float frame : {kStep, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f})
        for (const bool keptAwake : {false, true})
        {
            cWakefulManager m(4);
            cPhysicsObject* box = AddSlab(m, kOpenSpot + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f);
            Run(m, 1.5f);
            m.keptAwake = keptAwake;
            const tVect3 start = box->physObj->position;
            for (int f = 0; f < int(3.0f / frame); ++f)
            {
                box->AddInstForce(tVect3(450.0f * frame / kStep, 0, 0));
                m.Update(frame);
            }
            EXPECT_LT(VectLen(box->physObj->position - start), 0.002f)
                << "frames of " << frame << " s, " << (keptAwake ? "kept awake" : "sleeping");
            DropEntities();
        }
}

TEST_F(cPhysPush, ABoxSavedAtAnyMomentOfAPushGoesOnAsTheUnsavedRun)
{
    // A 10 kg box on the floor that the host pushes every frame with 150 N
    // (1500 for each 0.01 s of the frame), twice what its friction takes,
    // for 3 s, saved at moments of
    // the push (before a frame's Update, its force added, and after it),
    // loaded into a new manager and pushed on, ends where the run without
    // the save ends: sleeping and kept awake. The forces the box holds for
    // its next step are part of what it carries. (At 900 the push is within
    // a tenth of what friction and the bounce on the floor take: the box
    // went far only by tumbling over its leading edge.)
    // In frames of 1/60 and 1/30 s a frame's push acts over the frame's
    // time, and the time past its last step is the next frame's first
    // step's, with that share of the push, which the block does not hold:
    // saved after such a frame and loaded (the host keeping its own carried
    // time), the box goes on within a millimetre. Loaded without that
    // share, each save lost up to a step's part of a frame's push: the box
    // ended up to 4.6 mm short (a stack on a carrier pushed so was flung or
    // left behind).
    constexpr float kSeconds = 3.0f;
    for (const float frame : {kStep, 1.0f / 60.0f, 1.0f / 30.0f})
    for (const bool keptAwake : {false, true})
    {
        const tVect3 push(1500.0f * frame / kStep, 0, 0);
        const int frames = int(kSeconds / frame);
        const auto run = [&](int saveAt, bool afterUpdate) {
            std::string saved;
            float x = 0.0f, rest = 0.0f;
            {
            cWakefulManager m(4);
            cPhysicsObject* box = AddSlab(m, kOpenSpot + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f);
            Run(m, 1.5f);
            m.keptAwake = keptAwake;
            for (int f = 0; f < frames && saved.empty(); ++f)
            {
                box->AddInstForce(push);
                if (f == saveAt && !afterUpdate)
                    saved = SaveBlock(m);
                m.Update(frame);
                if (f == saveAt && afterUpdate)
                {
                    saved = SaveBlock(m);
                    rest = m.timeRest;
                }
            }
            x = box->physObj->position.x;
            }
            DropEntities();
            if (saveAt < 0)
                return x;
            cWakefulManager m(4);
            LoadBlock(m, saved);
            if (HasFatalFailure())
                return 0.0f;
            m.timeRest = rest;
            m.keptAwake = keptAwake;
            if (keptAwake)
                m.ActivateAllObjects();
            cPhysicsObject* box = m.objects[0];
            // Saved before its update, the frame's force came with the block.
            if (!afterUpdate)
                m.Update(frame);
            for (int f = saveAt + 1; f < frames; ++f)
            {
                box->AddInstForce(push);
                m.Update(frame);
            }
            x = box->physObj->position.x;
            DropEntities();
            return x;
        };
        const float unsaved = run(-1, false);
        const bool steps = frame == kStep;
        EXPECT_GT(unsaved - kOpenSpot.x, 1.0f) << keptAwake;   // the push moves it far
        for (const int at : {0, 1, 2, 5, 17, 50, 150, 298})
            for (const bool afterUpdate : {false, true})
            {
                if (!steps && (!afterUpdate || at >= frames))
                    continue;
                EXPECT_NEAR(run(at, afterUpdate), unsaved, steps ? 0.01f : 0.001f)
                    << (keptAwake ? "kept awake" : "sleeping") << ", frames of " << frame << " s, saved at frame "
                    << at << (afterUpdate ? " after" : " before") << " its update";
            }
    }
}

TEST_F(cPhysPush, AHeldBoxDrivesNothingIntoAWallNorFasterThanItself)
{
    // A box the host holds at 2 or 8 m/s meets a 10 kg box 1 cm from an
    // immovable wall or from the room's wall, or a 1000 kg box on the floor,
    // for 2 s. The pinned box is never driven into the wall (a wall the box
    // had not reached when the step was tested holds it in that step: driven
    // there at 8 m/s it sat 6 cm inside the wall until the next step's
    // test), goes no faster than the holder, and ends out
    // of both, against the wall, neither thrown back nor drifted off it; the
    // holder stops at it on the floor, not lifted over it. The heavy one goes
    // no faster than the holder and never ahead of where it would be carried.
    // Met as a body of infinite mass whatever held what it met, the pinned
    // box ended 0.6 m inside the wall at 2 m/s and passed through it at 8;
    // the heavy box was thrown at 1.6 times the held speed. Against the
    // room's wall, answered after the pair, the wall put the pinned box back
    // inside the holder: it left at 2.9 m/s from a holder at 2, and at 8
    // was thrown 1.8 m back past it. Against the immovable wall the pair
    // was shared as between free bodies, the wall threw the pinned box back
    // at the holder, and at 8 m/s it was wedged up the wall and thrown
    // 1.5 m back past the holder; later the pinned box drifted off the wall
    // by 6 cm in 2 s, and against the room's wall at 8 m/s the holder,
    // bounced off the pinned box as off a wall, took the turn and the lift of
    // an off-centre impulse and climbed over it, 4.4 m up.
    enum
    {
        PINNED_TO_BODY,
        PINNED_TO_ROOM,
        HEAVY
    };
    // The host holds once a frame, of one step or of three and more.
    for (const float frame : {kStep, 1.0f / 30.0f})
    for (const float v : {2.0f, 8.0f})
        for (const int kind : {PINNED_TO_BODY, PINNED_TO_ROOM, HEAVY})
        {
            const tVect3 wallFace = kind == PINNED_TO_ROOM ? tVect3(256.0f, kFloorY, kOpenSpot.z)
                                                           : kOpenSpot + tVect3(1.0f, 0, 0);
            const tVect3 start = wallFace - tVect3(1.0f, 0, 0);
            float deepest = 0.0f, fastest = 0.0f, travel = 0.0f, end = 0.0f, held = 0.0f, gap = 0.0f, rise = 0.0f;
            {
            cWakefulManager m(4);
            if (kind == PINNED_TO_BODY)
                AddSlab(m, wallFace + tVect3(0.5f, 1.0f, 0), tVect3(0.5f, 1.0f, 1.0f), 0.0f);
            cPhysicsObject* box = AddSlab(m, start + tVect3(0.49f, 0.5f, 0), kBoxHalf, kind == HEAVY ? 1000.0f : 10.0f);
            cPhysicsObject* holder = AddSlab(m, start + tVect3(-0.6f, 0.5f, 0), kBoxHalf, 10.0f);
            Run(m, 1.0f);
            const float x0 = box->physObj->position.x, h0 = holder->physObj->position.x;
            const float y0 = holder->physObj->position.y;
            for (float t = 0.0f; t < 2.0f - 1e-4f; t += frame)
            {
                holder->SetLinearSpeed(v, holder->physObj->linearSpeed.y, 0);
                m.Update(frame);
                deepest = std::fmax(deepest, box->physObj->position.x + 0.5f - wallFace.x);
                fastest = std::fmax(fastest, std::fabs(box->physObj->linearSpeed.x));
                rise = std::fmax(rise, holder->physObj->position.y - y0);
            }
            end = box->physObj->position.x + 0.5f - wallFace.x;
            travel = box->physObj->position.x - x0;
            held = holder->physObj->position.x - h0;
            gap = (box->physObj->position.x - kBoxHalf.x) - (holder->physObj->position.x + kBoxHalf.x);
            }
            DropEntities();
            if (getenv("PUSH_PRINT"))
                printf("frame %.3f, held at %.0f m/s, %d: deepest %.3f end %.3f fastest %.3f travel %.3f holder %.3f gap %.3f rise %.3f\n",
                       frame, v, kind, deepest, end, fastest, travel, held, gap, rise);
            if (kind != HEAVY)
            {
                EXPECT_LT(deepest, 0.01f) << frame << ", " << v << ", " << kind;
                EXPECT_LT(end, 0.02f) << frame << ", " << v << ", " << kind;
            }
            if (kind != HEAVY)
            {
                EXPECT_LT(fastest, 1.1f * v + 0.1f) << frame << ", " << v << ", " << kind;
            }
            if (kind != HEAVY)
            {
                EXPECT_GT(end, -0.02f) << frame << ", " << v << ", " << kind;   // still against the wall
                EXPECT_GT(gap, -0.02f) << frame << ", " << v << ", " << kind;   // out of the holder
                EXPECT_LT(rise, 0.05f) << frame << ", " << v << ", " << kind;   // which stays on the floor
            }
            if (kind == HEAVY)
            {
                EXPECT_GT(travel, 0.5f * v) << frame << ", " << v;   // it is pushed
                EXPECT_LT(fastest, 1.2f * v) << frame << ", " << v;
                EXPECT_LT(travel, held + 0.15f) << frame << ", " << v;
            }
        }
}

TEST_F(cPhysPush, ABoxPinnedAgainstAWallSavedMidPinGoesOnAsTheUnsavedRun)
{
    // A box that a box held at 2 or 8 m/s presses against an immovable slab
    // or the room's wall, saved mid-pin and loaded, goes on as the unsaved
    // run: within 3 cm of it, and no faster than it goes. The save does not
    // hold which wall holds the box; without it, the loaded holder met the
    // box as a free body and drove it a step into the wall at its own speed.
    struct tPin
    {
        float end = 0.0f;
        float fastest = 0.0f;   // the box, from the save on
    };
    constexpr int kFrames = 150;
    for (const float v : {2.0f, 8.0f})
        for (const bool room : {false, true})
        {
            const tVect3 wallFace = room ? tVect3(256.0f, kFloorY, kOpenSpot.z) : kOpenSpot + tVect3(1.0f, 0, 0);
            const tVect3 start = wallFace - tVect3(1.0f, 0, 0);
            const auto pin = [&](int saveAt, bool reload) {
                tPin run;
                std::string saved;
                int boxSlot = -1, holderSlot = -1;
                const auto hold = [&](cPhysManager& m, int from, int to) {
                    cPhysicsObject* box = m.objects[boxSlot];
                    cPhysicsObject* holder = m.objects[holderSlot];
                    for (int f = from; f < to; ++f)
                    {
                        holder->SetLinearSpeed(v, holder->physObj->linearSpeed.y, 0);
                        m.Update(kStep);
                        if (f >= saveAt)
                            run.fastest = std::fmax(run.fastest, VectLen(box->physObj->linearSpeed));
                    }
                    run.end = box->physObj->position.x;
                };
                {
                cWakefulManager m(4);
                if (!room)
                    AddSlab(m, wallFace + tVect3(0.5f, 1.0f, 0), tVect3(0.5f, 1.0f, 1.0f), 0.0f);
                boxSlot = AddSlab(m, start + tVect3(0.49f, 0.5f, 0), kBoxHalf, 10.0f)->physObj->objIndex;
                holderSlot = AddSlab(m, start + tVect3(-0.6f, 0.5f, 0), kBoxHalf, 10.0f)->physObj->objIndex;
                Run(m, 1.0f);
                hold(m, 0, reload ? saveAt + 1 : kFrames);
                if (reload)
                    saved = SaveBlock(m);
                }
                DropEntities();
                if (!reload)
                    return run;
                cWakefulManager m(4);
                LoadBlock(m, saved);
                if (!HasFatalFailure())
                    hold(m, saveAt + 1, kFrames);
                DropEntities();
                return run;
            };
            for (const int saveAt : {40, 100})
            {
                const tPin unsaved = pin(saveAt, false), loaded = pin(saveAt, true);
                if (getenv("PUSH_PRINT"))
                    printf("%s at %.0f m/s, saved at %d: end %.3f / %.3f, fastest %.3f / %.3f\n", room ? "room" : "slab",
                           v, saveAt, loaded.end, unsaved.end, loaded.fastest, unsaved.fastest);
                EXPECT_NEAR(loaded.end, unsaved.end, 0.03f) << (room ? "room" : "slab") << ", " << v << ", " << saveAt;
                EXPECT_LT(loaded.fastest, unsaved.fastest + 0.1f) << (room ? "room" : "slab") << ", " << v << ", " << saveAt;
            }
        }
}

} // namespace

namespace {

TEST_F(cPhysPush, ABoxThatLeftAWallSavedAnyStepGoesOnAsTheUnsavedRun)
{
    // A 10 kg box pushed out of a tall immovable slab up in the air, then
    // sent off it at 3 m/s and down at 2 m/s onto a 10 kg ball falling
    // under it, saved after any of the next 40 steps and loaded, goes on as
    // the unsaved run. The slab held the box for good once it had pushed it
    // out, however far off it the box went: the box took no share of the
    // push-out between it and the ball, which the faster of the two then
    // took whole, and the pair rose by the overlap at each step they met;
    // the load, finding the box far from any wall, gave it its share, and
    // the loaded pair ended up to 1.6 cm below the unsaved one.
    constexpr int kSteps = 40;
    const tVect3 face = kOpenSpot + tVect3(1.0f, 0, 0);
    // The scene run to kSteps, saved after saveAt steps and loaded when
    // saveAt >= 0: the box's and the ball's places.
    const auto run = [&](int saveAt, tVect3* ends) {
        std::string saved;
        int slots[2] = {-1, -1};
        const auto go = [&](cPhysManager& m, int from, int to) {
            for (int i = from; i < to; ++i)
                m.Update(kStep);
            for (int k = 0; k < 2; ++k)
                ends[k] = m.objects[slots[k]]->physObj->position;
        };
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        AddSlab(m, face + tVect3(0.5f, 3.0f, 0), tVect3(0.5f, 3.0f, 1.0f), 0.0f);
        cPhysicsObject* box = AddSlab(m, face + tVect3(-0.49f, 4.0f, 0), kBoxHalf, 10.0f);
        cPhysicsObject* ball = snew<cPhysicsObject>(10.0f, 0.5f, 0);
        ball->SetPosition(face + tVect3(-0.6f, 2.95f, 0.2f));
        ball->TestAllColisions();
        Carry(ball);
        ASSERT_EQ(m.AddObject(ball, 0.5f, 0.0f, 0.0f), 1);
        m.AddObject2ForceActivate(ball);
        m.ActivateObjects();
        slots[0] = box->physObj->objIndex;
        slots[1] = ball->physObj->objIndex;
        m.Update(kStep);   // the slab pushes the box out
        box->SetLinearSpeed(-3.0f, -2.0f, 0);
        ball->SetLinearSpeed(-3.0f, 0, 0);
        go(m, 0, saveAt >= 0 ? saveAt : kSteps);
        if (saveAt >= 0)
            saved = SaveBlock(m);
        }
        DropEntities();
        if (saveAt < 0)
            return;
        cWakefulManager m(4);
        m.keptAwake = true;
        LoadBlock(m, saved);
        if (!HasFatalFailure())
            go(m, saveAt, kSteps);
        DropEntities();
    };
    tVect3 unsaved[2];
    run(-1, unsaved);
    ASSERT_FALSE(HasFatalFailure());
    for (int at = 1; at < kSteps; ++at)
    {
        tVect3 loaded[2];
        run(at, loaded);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_LT(VectLen(loaded[k] - unsaved[k]), 0.001f) << (k ? "ball" : "box") << ", saved after step " << at;
        }
    }
}

TEST_F(cPhysPush, AHeldBoxPushesABoxOnceTheBodyThatHeldItIsGone)
{
    // A 10 kg box rests against an immovable slab (a door), or is pressed
    // against it by a held box, when the slab is moved away; the held box
    // then pushes it on at 0.5 or 2 m/s for 1 s. What held the box holds it
    // no longer: it is carried about as far as the holder goes.
    for (const float v : {0.5f, 2.0f})
        for (const bool pressed : {false, true})
        {
            float travel = 0.0f;
            {
            cWakefulManager m(4);
            const tVect3 face = kOpenSpot + tVect3(1.0f, 0, 0);
            cPhysicsObject* slab = AddSlab(m, face + tVect3(0.5f, 1.0f, 0), tVect3(0.5f, 1.0f, 1.0f), 0.0f);
            cPhysicsObject* box = AddSlab(m, face + tVect3(-0.49f, 0.5f, 0), kBoxHalf, 10.0f);
            cPhysicsObject* holder = AddSlab(m, face + tVect3(-1.6f, 0.5f, 0), kBoxHalf, 10.0f);
            const auto hold = [&](float seconds) {
                for (float t = 0.0f; t < seconds - 1e-4f; t += kStep)
                {
                    holder->SetLinearSpeed(v, holder->physObj->linearSpeed.y, 0);
                    m.Update(kStep);
                }
            };
            if (pressed)
                hold(0.5f);
            else
                Run(m, 1.0f);
            slab->SetPosition(face + tVect3(20.5f, 1.0f, 0));
            const float x0 = box->physObj->position.x;
            hold(1.0f);
            travel = box->physObj->position.x - x0;
            }
            DropEntities();
            EXPECT_GT(travel, 0.6f * v) << v << (pressed ? ", pressed" : ", resting");
        }
}

TEST_F(cPhysPush, AHeldBoxPushesABoxAlikeAtAnyFrameLength)
{
    // A box held at 0.2 m/s once a frame, 2 cm behind a resting box, pushes
    // it for 4 s. The pushed box slides flat ahead of it, as far as the
    // holder goes less the gap, whether a frame takes one step or several.
    // Answered at one point under its face, it was stood on its leading
    // edge by the floor's friction, wedged on the holder and went 1.10 m at
    // 0.01 s frames, 0.74 m at 1/30 s.
    for (const bool awake : {false, true})
        for (const float frame : {0.01f, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f})
        {
            float travel = 0.0f, rise = 0.0f;
            {
            std::unique_ptr<cPhysManager> m(awake ? new cWakefulManager(4) : new cPhysManager(4, 0));
            cPhysicsObject* holder = AddSlab(*m, kOpenSpot + tVect3(-1.02f, 0.5f, 0), kBoxHalf, 10.0f);
            cPhysicsObject* box = AddSlab(*m, kOpenSpot + tVect3(0, 0.5f, 0), kBoxHalf, 10.0f);
            Run(*m, 1.0f);
            const tVect3 b0 = box->physObj->position;
            for (int i = 0; (float(i) + 0.5f) * frame < 4.0f; ++i)
            {
                holder->SetLinearSpeed(0.2f, holder->physObj->linearSpeed.y, 0);
                m->Update(frame);
                rise = std::fmax(rise, box->physObj->position.y - b0.y);
            }
            travel = box->physObj->position.x - b0.x;
            }
            DropEntities();
            EXPECT_NEAR(travel, 0.78f, 0.05f) << frame << (awake ? ", kept awake" : "");
            EXPECT_LT(rise, 0.01f) << frame << (awake ? ", kept awake" : "");
        }
}

TEST_F(cPhysPush, ABoxLeftAgainstTheRoomsWallIsLoadedWithoutItsPlane)
{
    // A box that a box held at 0.5, 2 or 8 m/s pins against the room's
    // wall for 0.6 s, then left there (awake, then asleep), saved at
    // moments of the pin and after it: the loaded box starts from the
    // planes the unsaved one starts from, and goes on as it does (within
    // 3 cm, no faster). The step meets the wall only where a corner is a
    // millimetre in it: it met the wall once and dropped its plane the step
    // after, while the held box gave way to the box the wall holds. The
    // load took any wall the box lay flush with as met.
    constexpr int kLetGo = 60, kFrames = 250;
    const tVect3 wallFace(256.0f, kFloorY, kOpenSpot.z);
    const tVect3 start = wallFace - tVect3(1.0f, 0, 0);
    for (const float v : {0.5f, 2.0f, 8.0f})
    {
        struct tRun
        {
            float end = 0.0f;
            std::vector<float> speed;   // the box's, after each frame
        };
        int boxSlot = -1, holderSlot = -1;
        const auto hold = [&](cPhysManager& m, int from, int to, tRun& run) {
            cPhysicsObject* box = m.objects[boxSlot];
            cPhysicsObject* holder = m.objects[holderSlot];
            for (int f = from; f < to; ++f)
            {
                if (f < kLetGo)
                    holder->SetLinearSpeed(v, holder->physObj->linearSpeed.y, 0);
                m.Update(kStep);
                run.speed.push_back(VectLen(box->physObj->linearSpeed));
            }
            run.end = box->physObj->position.x;
        };
        const auto scene = [&](cPhysManager& m) {
            boxSlot = AddSlab(m, start + tVect3(0.49f, 0.5f, 0), kBoxHalf, 10.0f)->physObj->objIndex;
            holderSlot = AddSlab(m, start + tVect3(-0.6f, 0.5f, 0), kBoxHalf, 10.0f)->physObj->objIndex;
            Run(m, 1.0f);
        };
        tRun unsaved;
        {
        cWakefulManager m(4);
        scene(m);
        hold(m, 0, kFrames, unsaved);
        }
        DropEntities();
        for (const int saveAt : {40, 55, 100, 150, 200})
        {
            SCOPED_TRACE(::testing::Message() << "held at " << v << " m/s, saved after " << saveAt << " frames");
            tRun loaded;
            std::string saved;
            {
            cWakefulManager m(4);
            scene(m);
            hold(m, 0, saveAt, loaded);
            saved = SaveBlock(m);
            cWakefulManager fresh(4);
            LoadBlock(fresh, saved);
            const cPhysObj& u = *m.objects[boxSlot]->physObj;
            const cPhysObj& l = *fresh.objects[boxSlot]->physObj;
            ExpectPlanesAsUnsaved(u, l);
            EXPECT_EQ(PlaneCount(l), PlaneCount(u)) << (m.objects[boxSlot]->IsInActiveList() ? "awake" : "asleep");
            }
            DropEntities();
            {
            cWakefulManager m(4);
            LoadBlock(m, saved);
            if (!HasFatalFailure())
                hold(m, saveAt, kFrames, loaded);
            }
            DropEntities();
            EXPECT_NEAR(loaded.end, unsaved.end, 0.03f);
            float faster = 0.0f;
            for (size_t f = size_t(saveAt); f < loaded.speed.size(); ++f)
                faster = std::fmax(faster, loaded.speed[f] - unsaved.speed[f]);
            EXPECT_LT(faster, 0.05f);
        }
    }
}

} // namespace

TEST_F(cPhysPush, BoxesWhoseSupportIsTakenAwayFallTogetherNoFasterThanFreely)
{
    // A column of two 10 kg boxes with a 5 kg box on them and a 50 kg box
    // on top; the 5 kg box is pushed along with 40 N, which its friction
    // holds, or left alone, and the box under it is taken out of the world.
    // The two top boxes fall onto the bottom one together, no faster than
    // gravity takes them. (The planes the gone box lent up the column held
    // each box a step longer than the one under it, and the load on the
    // pushed box, handed down to it as to a box its support bears, threw it
    // down at 1 m/s a step.)
    for (const bool pushed : {true, false})
        for (const bool keptAwake : {false, true})
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake;
            std::vector<cPhysicsObject*> boxes = Column(m, 2);
            boxes.push_back(AddBox(m, kOpenSpot + tVect3(0, 0.5f + 0.995f * 2, 0), 0.5f, 5.0f));
            boxes.push_back(AddBox(m, kOpenSpot + tVect3(0, 0.5f + 0.995f * 3, 0), 0.5f, 50.0f));
            Run(m, 1.0f);
            const tVect3 start = boxes[2]->physObj->position;
            const auto step = [&] {
                if (pushed)
                    boxes[2]->AddInstForce(tVect3(400.0f, 0, 0));
                m.Update(kStep);
            };
            for (int i = 0; i < 50; ++i)
                step();
            EXPECT_LT(VectLen(boxes[2]->physObj->position - start), 0.01f);
            cObjEntity* e = boxes[1]->entity;
            m_bsp.ClearEntity(e);
            e->SetPhysObj(nullptr);
            boxes[1]->SetEntity(nullptr);
            m.RemoveObject(boxes[1], 1, 1);
            float faster = 0.0f, apart = 0.0f;
            for (int i = 1; i <= 30; ++i)
            {
                step();
                const float v2 = boxes[2]->physObj->linearSpeed.y, v3 = boxes[3]->physObj->linearSpeed.y;
                faster = std::fmax(faster, -std::fmin(v2, v3) - 9.81f * kStep * float(i));
                apart = std::fmax(apart, std::fabs(v2 - v3));
            }
            SCOPED_TRACE(std::string(pushed ? "pushed, " : "left alone, ") + (keptAwake ? "kept awake" : "sleeping"));
            EXPECT_LT(faster, 0.05f);
            EXPECT_LT(apart, 0.05f);
            }
            DropEntities();
        }
}

TEST_F(cPhysPush, ABoxLandingOnAPushedBoxSetsItTurningNoFasterThanItCame)
{
    // A 10 kg box is pushed with a force its friction holds and a 20 kg box
    // lands on it off its middle. The pushed box passes what lies on it to
    // its support's answer, which takes it back in the passes; where that
    // answer is not given again, the landing's whole impulse turned the
    // pushed box about its arm (randomized scenes):
    // - riding a still lift plate, whose answer came first (13 and
    //   17 rad/s, 51 J);
    // - lying on a box on the floor, sunk into it deeper than a box rests
    //   (as a landing before leaves it): that pair is met once, as against
    //   a plane (10 rad/s, 40 J; the 20 kg box let go just over it at
    //   1 m/s down).
    for (const bool onLift : {true, false})
        for (const float offset : {0.0f, 0.25f, 0.45f})
        {
            SCOPED_TRACE(::testing::Message() << (onLift ? "riding a lift, " : "sunk into a box, ") << "landed on "
                                              << offset << " m off the middle");
            {
            cWakefulManager m(4);
            cPhysicsObject* pushed = nullptr;
            cPhysicsObject* top = nullptr;
            if (onLift)
            {
                AddLift(m, kOpenSpot + tVect3(0, 0.25f, 0), tVect3(1.5f, 0.25f, 1.5f));
                pushed = AddBox(m, kOpenSpot + tVect3(0, 1.0f, 0));
                Run(m, 1.0f);
                top = AddBox(m, kOpenSpot + tVect3(offset, 3.5f, offset * 0.5f), 0.5f, 20.0f);
            }
            else
            {
                pushed = Column(m, 2)[1];
                Run(m, 1.0f);
                const tVect3 at = pushed->physObj->position;
                const float sunk = 0.015f;
                pushed->SetPosition(at - tVect3(0, sunk, 0));
                top = AddBox(m, at + tVect3(offset, 1.002f - sunk, offset * 0.5f), 0.5f, 20.0f);
                top->SetLinearSpeed(tVect3(0, -1.0f, 0));
            }
            double most = 0.0, came = 0.0;
            float turn = 0.0f;
            for (int i = 0; i < 150; ++i)
            {
                pushed->AddInstForce(tVect3(20.0f, 0, 0));
                came = std::fmax(came, MotionEnergy(*top->physObj));
                m.Update(kStep);
                most = std::fmax(most, MotionEnergy(*pushed->physObj));
                turn = std::fmax(turn, VectLen(pushed->physObj->angularSpeed));
            }
            EXPECT_LT(most, came);
            EXPECT_LT(turn, 1.0f);
            }
            DropEntities();
        }
}

TEST_F(cPhysPush, ABoxOnAPushedPlankThrowsNothingLyingAgainstIt)
{
    // A 2 kg plank lying on the floor under a 20 kg box, pushed with a force
    // its friction holds, bears the box: the box's press goes into the
    // plank, and the floor's answer takes it back. A ball lying on the
    // floor against the plank's top edge is answered against the plank in
    // between, and read the press as the plank's edge dropping away from
    // it: the ball was pulled after it and thrown off along the floor (at
    // 1.9 m/s here; 13 to 33 J at each landing in a randomized scene). It
    // is never sent faster than the plank goes.
    for (const bool pushed : {true, false})
    {
        SCOPED_TRACE(pushed ? "pushed" : "left alone");
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        cPhysicsObject* plank = AddSlab(m, kOpenSpot + tVect3(0, 0.1f, 0), tVect3(1.5f, 0.1f, 0.5f), 2.0f);
        AddBox(m, kOpenSpot + tVect3(-1.0f, 0.61f, 0), 0.4f, 20.0f);
        cPhysicsObject* ball = AddBall(m, kOpenSpot + tVect3(1.78f, 0.3f, 0), 0.3f, 5.0f);
        float ahead = 0.0f;
        for (int i = 0; i < 150; ++i)
        {
            if (pushed)
                plank->AddInstForce(tVect3(250.0f, 0, 0));
            m.Update(kStep);
            const tVect3 b = ball->physObj->linearSpeed, p = plank->physObj->linearSpeed;
            ahead = std::fmax(ahead, std::hypot(b.x, b.z) - std::hypot(p.x, p.z));
        }
        EXPECT_LT(ahead, 0.2f);
        }
        DropEntities();
    }
}

TEST_F(cPhysPush, TwoLiftsMeetingAsTheyGoTheSameWayKeepTheirPlaces)
{
    // Two lift plates driven the same way, one catching up with the other.
    // Two bodies going the same way share the push-out by their inverse
    // masses; two lifts have none, and the share of each was 0 / 0: the
    // faster plate's place was lost (not a number), and the crates it bore
    // fell through it (a randomized scene).
    const struct
    {
        float upper, lower;   // their speeds up (m/s)
    } rows[] = {{-0.6f, -0.3f}, {0.3f, 0.6f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "upper at " << row.upper << " m/s, lower at " << row.lower << " m/s");
        {
        cWakefulManager m(4);
        cPhysicsObject* upper = AddLift(m, kOpenSpot + tVect3(0, 1.25f, 0), tVect3(1.0f, 0.1f, 1.0f));
        cPhysicsObject* lower = AddLift(m, kOpenSpot + tVect3(0.3f, 1.0f, 0), tVect3(1.0f, 0.1f, 1.0f));
        upper->SetLinearSpeed(0.0f, row.upper, 0.0f);
        lower->SetLinearSpeed(0.0f, row.lower, 0.0f);
        bool whole = true;
        for (int i = 0; i < 100 && whole; ++i)
        {
            m.Update(kStep);
            for (const cPhysicsObject* o : {upper, lower})
                for (int k = 0; k < 3; ++k)
                    whole = whole && std::isfinite(o->physObj->position[k]);
        }
        EXPECT_TRUE(whole);
        }
        DropEntities();
    }
}
