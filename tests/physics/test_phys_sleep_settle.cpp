// Sleeping never changes where a body ends up: each scene runs sleeping and
// with the manager kept awake (its step puts nothing to sleep), and the
// bodies end within 2 cm and a degree of the kept-awake run, or as far
// within a fifth. A car let go from several heights, a pyramid of three
// with a bottom box taken away, a lift that goes down from under its load,
// a column pushed slowly at its top and at its foot, a column a plate
// driven into its foot knocks over, the end box of a row
// balanced over an edge when the host wakes every object, a parked car
// woken to drive and a crate dropped on it, a car asleep on its roof shoved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "phys_sleep_test_support.h"
#include "phys_vehicle_level_test_support.h"

namespace {

using namespace phys_sleep_test;

struct tPose
{
    tVect3 position;
    m3x3 orientation;
};

std::vector<tPose> Poses(const std::vector<cPhysicsObject*>& bodies)
{
    std::vector<tPose> out;
    for (cPhysicsObject* b : bodies)
        out.push_back({b->physObj->position, b->physObj->orientation});
    return out;
}

// Each body within 2 cm and a degree of the kept-awake run.
void ExpectSamePoses(const std::vector<tPose>& slept, const std::vector<tPose>& awake, const char* what)
{
    ASSERT_EQ(slept.size(), awake.size());
    for (size_t k = 0; k < slept.size(); ++k)
    {
        const tVect3 d = slept[k].position - awake[k].position;
        EXPECT_LT(VectLen(d), 0.02f) << what << ": body " << k << " off by " << d.x << " " << d.y << " " << d.z;
        EXPECT_LT(TurnedDegrees(slept[k].orientation, awake[k].orientation), 1.0f) << what << ": body " << k;
    }
}

class cPhysSleepSettle : public cPhysSleep
{
};

TEST_F(cPhysSleepSettle, APyramidWithABottomBoxTakenAwayEndsAsKeptAwake)
{
    // Two boxes side by side with a box across them, asleep: taken away,
    // one leaves the top box over the other's edge, its centre past it, and
    // it tips off onto the floor. From the same start, kept awake from the
    // moment the box goes (what it wakes stays awake).
    for (const tSupportCase& c : {tSupportCase{"removed", true, false}, tSupportCase{"moved away", false, false},
                                  tSupportCase{"removed after a load", true, true},
                                  tSupportCase{"moved away after a load", false, true}})
    {
        std::vector<tPose> ends[2];
        for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
        {
            {
            cWakefulManager m(8);
            Scene(m, 8, c.reload, [this](cPhysManager& s) {
                AddBox(s, kOpenSpot + tVect3(-0.55f, 0.5f, 0));
                AddBox(s, kOpenSpot + tVect3(0.55f, 0.5f, 0));
                AddBox(s, kOpenSpot + tVect3(0.0f, 1.5f, 0));
                Run(s, 3.0f);
                ASSERT_EQ(ActiveCount(s), 0);
            });
            ASSERT_FALSE(HasFatalFailure()) << c.how;
            m.keptAwake = keptAwake != 0;
            cPhysicsObject* top = m.objects[2];
            TakeAway(m, m.objects[0], c, kOpenSpot + tVect3(0, 0.5f, 4.0f));
            Run(m, 5.0f);
            ends[keptAwake] = Poses({top, m.objects[1]});
            // Off the remaining box: it tipped and fell.
            EXPECT_LT(top->physObj->position.y, kFloorY + 1.2f) << c.how << (keptAwake ? " kept awake" : "");
            }
            DropEntities();
        }
        ExpectSamePoses(ends[0], ends[1], c.how);
    }
}

TEST_F(cPhysSleepSettle, APyramidGivenWeakForcesStaysWhereItRests)
{
    // A column of three unit boxes and a pyramid of 21 settle asleep; woken
    // and kept awake for 30 s, every box pushed along x by a thousandth of
    // its weight (far below what its friction holds), no box moves 2 cm. A
    // box with a force of its own taken for one the host drives gave what
    // lay on it friction against it that no reaction paid for, and a box on
    // the floor met it at one point under its face every other step, so it
    // rocked from face to edge: the column's foot slid 14 cm, the pyramid's
    // top 1.4 m.
    const struct
    {
        const char* what;
        std::vector<tVect3> at;
    } scenes[] = {
        {"column", {tVect3(0, 0.5f, 0), tVect3(0, 1.495f, 0), tVect3(0, 2.49f, 0)}},
        {"pyramid", [] {
             std::vector<tVect3> at;
             for (int row = 0; row < 6; ++row)
                 for (int k = 0; k < 6 - row; ++k)
                     at.push_back(tVect3(-2.525f + 0.505f * float(row) + 1.01f * float(k), 0.501f + 1.002f * float(row), 0));
             return at;
         }()},
    };
    for (const auto& scene : scenes)
    {
        {
        cWakefulManager m(32);
        std::vector<cPhysicsObject*> boxes;
        for (const tVect3& p : scene.at)
            boxes.push_back(AddBox(m, kOpenSpot + p));
        Run(m, 3.0f);
        ASSERT_EQ(ActiveCount(m), 0) << scene.what;
        const std::vector<tPose> rest = Poses(boxes);
        for (cPhysicsObject* b : boxes)
            b->AddPermForce(tVect3(10.0f * 0.001f * VectLen(b->physObj->Weight()), 0, 0));   // the facade takes a tenth
        m.keptAwake = true;
        m.ActivateAllObjects();
        Run(m, 30.0f);
        for (size_t k = 0; k < boxes.size(); ++k)
            EXPECT_LT(VectLen(boxes[k]->physObj->position - rest[k].position), 0.02f) << scene.what << ", box " << k;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleepSettle, ABoxLyingAtRestTakesAForceOrAStrikeAtOnce)
{
    // A box kept awake lying on the floor for 2 s comes to lie exactly as
    // it lay the step before, and its floor answer is given again as it
    // was: a force or a speed it is given after that must still count.
    // Twice its weight along x drags it off at 18 m/s per second; 4 m/s,
    // as a body striking it gives, slides it 0.59 m against its friction.
    const struct
    {
        const char* what;
        bool force;
        float least;   // how far it goes in the next second, m
    } changes[] = {{"a force", true, 3.0f}, {"a strike", false, 0.3f}};
    for (const auto& c : changes)
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 0.5f, 0));
        Run(m, 2.0f);
        const tVect3 rest = box->physObj->position;
        ASSERT_LT(VectLen(box->physObj->linearSpeed), 1e-3f) << c.what;
        if (c.force)
            box->AddPermForce(tVect3(10.0f * 2.0f * VectLen(box->physObj->Weight()), 0, 0));   // the facade takes a tenth
        else
            box->physObj->linearSpeed = tVect3(4.0f, 0, 0);
        Run(m, 1.0f);
        EXPECT_GT(box->physObj->position.x - rest.x, c.least) << c.what;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleepSettle, ALiftThatGoesDownCarriesItsLoadDownAsKeptAwake)
{
    // The host holds it still for 3 s (its load sleeps on it), then drives
    // it down, setting its speed every frame or once.
    for (float speed : {0.3f, 1.0f})
        for (bool everyFrame : {true, false})
        {
            std::vector<tPose> ends[2];
            for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
            {
                {
                cWakefulManager m(4);
                m.keptAwake = keptAwake != 0;
                cPhysicsObject* lift = AddLift(m, kOpenSpot + tVect3(0, 3.0f, 0), tVect3(1.5f, 0.1f, 1.5f));
                cPhysicsObject* crate = AddBox(m, kOpenSpot + tVect3(0, 3.61f, 0));
                for (int i = 0; i * kStep < 3.0f; ++i)
                {
                    if (everyFrame)
                        lift->SetLinearSpeed(0.0f, 0.0f, 0.0f);
                    m.Update(kStep);
                }
                if (!keptAwake)
                {
                    ASSERT_FALSE(crate->IsInActiveList()) << speed;
                }
                for (int i = 0; i * kStep < 2.0f / speed; ++i)
                {
                    if (everyFrame || i == 0)
                        lift->SetLinearSpeed(0.0f, -speed, 0.0f);
                    m.Update(kStep);
                }
                // Ridden down with the lift, on it.
                EXPECT_NEAR(crate->physObj->position.y - lift->physObj->position.y, 0.6f, 0.03f)
                    << speed << (everyFrame ? " every frame" : " once") << (keptAwake ? ", kept awake" : "");
                ends[keptAwake] = Poses({crate});
                }
                DropEntities();
            }
            ExpectSamePoses(ends[0], ends[1], everyFrame ? "set every frame" : "set once");
        }
}

TEST_F(cPhysSleepSettle, ALiftSetGoingCarriesItsSleepingLoadFromItsFirstStep)
{
    // A crate asleep on a lift the host held still; the lift set going
    // aside or down once: the crate goes with it from the lift's first step
    // as it does kept awake, not a step behind. And set going down after
    // the crate has lain still on it for nearly the time to sleep, awake,
    // the crate falling after it does not sleep in the air.
    const struct
    {
        tVect3 speed;
        float stillFor;   // seconds held before, the crate let go 1 cm above
        bool keptAwake;   // whether the other run is kept awake
    } rows[] = {{tVect3(0.8f, 0, 0), 3.0f, true},
                {tVect3(0, -0.6f, 0), 3.0f, true},
                {tVect3(0, -0.6f, 0), 0.45f, false}};
    for (const auto& r : rows)
    {
        std::vector<tPose> ends[2];
        float gap[2] = {0.0f, 0.0f};
        for (int run = 0; run < 2; ++run)
        {
            {
            cWakefulManager m(4);
            cPhysicsObject* lift = AddLift(m, kOpenSpot + tVect3(0, 3.0f, 0), tVect3(1.5f, 0.1f, 1.5f));
            cPhysicsObject* crate = AddBox(m, kOpenSpot + tVect3(0, 3.61f, 0));
            m.AddObject2ForceActivate(crate);
            m.ActivateObjects();
            m.keptAwake = run == 1 && r.keptAwake;
            for (int i = 0; i * kStep < r.stillFor; ++i)
            {
                lift->SetLinearSpeed(0.0f, 0.0f, 0.0f);
                m.Update(kStep);
            }
            EXPECT_EQ(crate->IsInActiveList(), r.stillFor < cPhysObj::kTimeToSleep || m.keptAwake ? 1 : 0);
            lift->SetLinearSpeed(r.speed.x, r.speed.y, r.speed.z);
            for (int i = 0; i < 10; ++i)
                m.Update(kStep);
            ends[run] = Poses({crate});
            Run(m, 0.6f);
            gap[run] = crate->physObj->position.y - lift->physObj->position.y;
            }
            DropEntities();
        }
        const tVect3 d = ends[0][0].position - ends[1][0].position;
        EXPECT_LT(VectLen(d), 0.001f) << r.speed.x << " " << r.speed.y << ": off by " << d.x << " " << d.y << " " << d.z;
        // Ridden on the lift.
        EXPECT_NEAR(gap[0], 0.6f, 0.03f) << r.speed.x << " " << r.speed.y << " held " << r.stillFor;
    }
}

TEST_F(cPhysSleepSettle, ACrateGivenAWeakForceRidesALiftAndStaysWhereItStops)
{
    // A crate with a thousandth of its weight pushing it aside, kept awake
    // on a lift that rises, goes aside or goes down for 2 s and stops: it
    // rides on the lift and, from a second after the lift stopped, stays
    // within 2 cm and a degree for 30 s, and ends still. Met by the plane answer at one
    // point under its face, it rocked from face to edge under that force
    // and went on rocking, 1-4 degrees, once the lift had stopped.
    for (const tVect3& v : {tVect3(0, 0.3f, 0), tVect3(0.3f, 0, 0), tVect3(0, -0.3f, 0)})
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        cPhysicsObject* lift = AddLift(m, kOpenSpot + tVect3(0, 1.5f, 0), tVect3(1.2f, 0.1f, 1.2f));
        cPhysicsObject* crate = AddBox(m, kOpenSpot + tVect3(0.2f, 2.11f, -0.1f));
        crate->AddPermForce(tVect3(0.6f, 0, 0.8f) * (10.0f * 0.001f * VectLen(crate->physObj->Weight())));   // the facade takes a tenth
        Run(m, 1.0f);
        lift->SetLinearSpeed(v.x, v.y, v.z);
        Run(m, 2.0f);
        lift->SetLinearSpeed(0.0f, 0.0f, 0.0f);
        Run(m, 1.0f);
        EXPECT_NEAR(crate->physObj->position.y - lift->physObj->position.y, 0.6f, 0.03f) << v.x << " " << v.y;
        const tPose rest = Poses({crate})[0];
        Run(m, 30.0f);
        const tVect3 d = crate->physObj->position - rest.position;
        EXPECT_LT(VectLen(d), 0.02f) << v.x << " " << v.y << ": crept " << d.x << " " << d.y << " " << d.z;
        EXPECT_LT(TurnedDegrees(crate->physObj->orientation, rest.orientation), 1.0f) << v.x << " " << v.y;
        // Still, not rocking on.
        const cPhysObj& b = *crate->physObj;
        EXPECT_LT(b.MotionSpeed(b.linearSpeed, b.angularSpeed), 0.01f) << v.x << " " << v.y;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleepSettle, ACrateSlidOffAStillLiftGainsNoEnergyGoingOverItsEdge)
{
    // A crate of 10 kg slid across a still lift, or pushed across it as a
    // host pushes, goes over its edge and falls: until it comes near the
    // floor its motion rises only by what its weight and the push gave it
    // (each step's drop times its weight, the push's force times the way it
    // went), its allowance falling to its energy whenever that is lower.
    // Held by the lift's resting answer while its centre was already past
    // the edge, it bore on that edge with an impulse that kept the edge
    // from sliding and so threw the crate on faster.
    const struct
    {
        float speed, push;   // m/s set once; the push in weights
        tVect3 way;
    } rows[] = {{5.5f, 0.0f, tVect3(1, 0, 0)}, {6.5f, 0.0f, tVect3(0.6f, 0, 0.8f)}, {5.0f, 0.0f, tVect3(0, 0, -1)},
                {0.0f, 1.1f, tVect3(-0.23f, 0, -0.97f)}, {0.0f, 2.0f, tVect3(1, 0, 0)}};
    for (const auto& row : rows)
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        AddLift(m, kOpenSpot + tVect3(0, 1.5f, 0), tVect3(1.2f, 0.1f, 1.2f));
        cPhysicsObject* crate = AddSlab(m, kOpenSpot + tVect3(0, 2.11f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
        Run(m, 0.5f);
        const cPhysObj& b = *crate->physObj;
        crate->SetLinearSpeed(row.speed * row.way.x, 0.0f, row.speed * row.way.z);
        const tVect3 push = row.way * (row.push * VectLen(b.Weight()));
        const auto kinetic = [&b]() { return MotionEnergy(b); };
        double allowed = kinetic(), worst = 0.0;
        tVect3 at = b.position;
        float fell = 0.0f;
        for (int i = 0; i < 300 && b.position.y > kOpenSpot.y + 0.9f; ++i)
        {
            if (row.push > 0.0f)
                crate->AddInstForce(10.0f * push);   // the facade takes a tenth
            m.Update(kStep);
            const double e = kinetic();
            const tVect3 moved = b.position - at;
            allowed += std::max(0.0, double(-moved.y) * double(-world.gravity) / double(b.invMass));
            allowed += std::max(0.0, double(Dot(push, moved)));
            worst = std::max(worst, e - allowed);
            allowed = std::min(allowed, e);
            at = b.position;
            fell = kOpenSpot.y + 2.11f - b.position.y;
        }
        // It went over the edge and fell.
        EXPECT_GT(fell, 0.5f) << row.speed << " " << row.push;
        EXPECT_LT(worst, 0.05) << row.speed << " " << row.push;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleepSettle, TheOrderBodiesWakeInChangesNoAnswer)
{
    // A column of three with a fourth box across the top one's edge, asleep,
    // then all woken by the host, in the order they were added and the other
    // way: the pairs are answered the same, so every pose after 2 s is the
    // same to the bit.
    std::vector<tPose> ends[2];
    for (int reverse = 0; reverse < 2; ++reverse)
    {
        {
        cPhysManager m(8, 0);
        std::vector<cPhysicsObject*> boxes = Column(m, 3);
        boxes.push_back(AddBox(m, kOpenSpot + tVect3(0.6f, 3.5f, 0.2f)));
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
        for (size_t k = 0; k < boxes.size(); ++k)
            boxes[reverse ? boxes.size() - 1 - k : k]->ForceActivate();
        Run(m, 2.0f);
        ends[reverse] = Poses(boxes);
        }
        DropEntities();
    }
    for (size_t k = 0; k < ends[0].size(); ++k)
    {
        EXPECT_EQ(ends[0][k].position, ends[1][k].position) << "box " << k;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(ends[0][k].orientation.Row(r), ends[1][k].orientation.Row(r)) << "box " << k;
    }
}

TEST_F(cPhysSleepSettle, AColumnPushedSlowlyAtItsTopOrFootMovesAsKeptAwake)
{
    // A column of 3 asleep; a body held at a slow speed pushes its top box
    // or its foot for 4 s: as kept awake, every box woken from the start.
    struct tRow
    {
        int box;        // the box pushed
        float speed;
    };
    for (const tRow& r : {tRow{2, 0.02f}, tRow{2, 0.05f}, tRow{0, 0.02f}, tRow{0, 0.05f}})
    {
        // Run 0 sleeping; runs 1 to 3 kept awake, the push starting 0, 4 and
        // 11 steps after all are woken (a resting body's jitter is in
        // another phase at each).
        std::vector<float> travel[4], heights[4];
        for (int run = 0; run < 4; ++run)
        {
            const int late = run == 2 ? 4 : run == 3 ? 11 : 0;
            {
            cWakefulManager m(8);
            std::vector<cPhysicsObject*> column = Column(m, 3);
            Run(m, 3.0f);
            ASSERT_EQ(ActiveCount(m), 0);
            const tVect3 at = column[size_t(r.box)]->physObj->position;
            // A lift 0.6 m across at the box's middle, 1 cm clear of its side.
            cPhysicsObject* pusher = AddLift(m, at + tVect3(-0.81f, 0, 0), tVect3(0.3f, 0.3f, 0.3f));
            if (run > 0)
            {
                m.keptAwake = true;
                m.ActivateAllObjects();
                for (int i = 0; i < late; ++i)
                    m.Update(kStep);
            }
            std::vector<tVect3> start;
            for (cPhysicsObject* b : column)
                start.push_back(b->physObj->position);
            for (int i = 0; i * kStep < 4.0f; ++i)
            {
                pusher->SetLinearSpeed(r.speed, 0.0f, 0.0f);
                m.Update(kStep);
            }
            for (size_t k = 0; k < column.size(); ++k)
            {
                travel[run].push_back(VectLen(column[k]->physObj->position - start[k]));
                heights[run].push_back(column[k]->physObj->position.y - start[k].y);
            }
            }
            DropEntities();
        }
        if (getenv("PUSH_PRINT"))
            for (int run = 0; run < 4; ++run)
                printf("box %d at %.2f, %s: %.4f %.4f %.4f\n", r.box, r.speed, run ? "kept awake" : "slept",
                       travel[run][0], travel[run][1], travel[run][2]);
        // The pushed box goes as far as kept awake, within a fifth of the
        // nearest and farthest of the starts; pushed at its top, the column
        // stands as kept awake (pushed at its foot by a body that nothing
        // stops, it topples, chaotically: each start topples it its own way).
        const size_t b = size_t(r.box);
        float least = travel[1][b], most = travel[1][b];
        for (int run = 2; run < 4; ++run)
        {
            least = std::min(least, travel[run][b]);
            most = std::max(most, travel[run][b]);
        }
        EXPECT_GE(travel[0][b], least - std::max(0.2f * least, 0.005f)) << "box " << r.box << " pushed at " << r.speed;
        EXPECT_LE(travel[0][b], most + std::max(0.2f * most, 0.005f)) << "box " << r.box << " pushed at " << r.speed;
        EXPECT_GT(travel[0][b], 0.5f * r.speed * 4.0f) << "box " << r.box << " pushed at " << r.speed;
        for (size_t k = 0; k < heights[0].size(); ++k)
            if (r.box == 2)
            {
                EXPECT_NEAR(heights[0][k], heights[1][k], 0.02f) << "box " << r.box << " pushed at " << r.speed << ": box " << k;
            }
    }
}

TEST_F(cPhysSleepSettle, AColumnALiftPlateKnocksOverFallsAsKeptAwake)
{
    // A plate on the floor driven 1 m sideways into the foot of a column
    // asleep knocks it over as it does the column kept awake. Kept awake, a
    // box lying at rest takes its floor's answer at every step, and a box
    // asleep has no speed at all: the answer must leave it none that the
    // next answer would not take out as from rest. Its corners started from
    // a share of its weight, the passes settled from above and left the box
    // parting from the floor at a micrometre a second, which no answer takes
    // back (the floor never pulls); struck by the plate, the column kept
    // awake fell otherwise (these ended 0.3 m, 4 degrees and 0.13 m apart).
    const struct
    {
        int boxes;
        float half, off, kg, speed;
    } columns[] = {{3, 0.4f, 0.2f, 15.0f, 0.2f}, {4, 0.3f, 0.05f, 6.0f, 0.5f}, {4, 0.5f, 0.05f, 6.0f, 0.2f}};
    for (const auto& c : columns)
    {
        SCOPED_TRACE(::testing::Message() << c.boxes << " boxes of " << c.half << " pushed at " << c.speed);
        std::vector<tPose> ends[2];
        for (int awake = 0; awake < 2; ++awake)
        {
            {
            cWakefulManager m(8);
            m.keptAwake = awake == 1;
            cPhysicsObject* plate = AddLift(m, kOpenSpot + tVect3(-1.2f, 0.1f, 0), tVect3(1.2f, 0.1f, 1.2f));
            std::vector<cPhysicsObject*> column;
            for (int k = 0; k < c.boxes; ++k)
                column.push_back(AddSlab(m, kOpenSpot + tVect3(c.half + c.off, c.half + (2.0f * c.half + 0.005f) * float(k) + 0.01f, 0),
                                         tVect3(c.half, c.half, c.half), c.kg));
            Run(m, 2.0f);
            if (!awake)
            {
                ASSERT_EQ(ActiveCount(m), 0);
            }
            plate->SetLinearSpeed(c.speed, 0, 0);
            Run(m, 1.0f / c.speed);
            plate->SetLinearSpeed(0, 0, 0);
            Run(m, 6.0f);
            ends[awake] = Poses(column);
            }
            DropEntities();
        }
        ExpectSamePoses(ends[0], ends[1], "knocked over");
    }
}

TEST_F(cPhysSleepSettle, ABoxKeptAwakeLyingOnTheFloorIsLeftNoSpeedOffIt)
{
    // The floor never pulls, so a speed off it that an answer leaves a box
    // lying at rest is never taken back, and a box asleep has none: the
    // corners' passes must settle from below (a share of the weight to
    // start from left 1.3 micrometres a second off the floor).
    for (const float kg : {1.0f, 10.0f, 60.0f})
    {
        SCOPED_TRACE(::testing::Message() << kg << " kg");
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        cPhysicsObject* box = AddSlab(m, kOpenSpot + tVect3(0, 0.31f, 0), tVect3(0.5f, 0.3f, 0.4f), kg);
        Run(m, 1.0f);
        float rise = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            m.Update(kStep);
            rise = std::fmax(rise, box->physObj->linearSpeed.y);
        }
        EXPECT_LE(rise, 0.0f);
        }
        DropEntities();
    }
}

TEST_F(cPhysSleepSettle, AWallsEndBoxBalancedOverAnEdgeStandsWhenAllAreWoken)
{
    // A row of four boxes on an immovable block, the last one's centre
    // 3 cm inside the block's edge: asleep, then every object woken by the
    // host, it stands as it does kept awake.
    cWakefulManager m(8);
    const tVect3 h(2.0f, 0.5f, 2.0f);
    cPhysicsObject* ledge = snew<cPhysicsObject>(0.0f, h.x, h.y, h.z, 0);
    ledge->SetPosition(kOpenSpot + tVect3(0, h.y, 0));
    ledge->TestAllColisions();
    Carry(ledge);
    ASSERT_EQ(m.AddObject(ledge, h.x, h.y, h.z), 1);
    std::vector<cPhysicsObject*> row;
    for (int k = 0; k < 4; ++k)
        row.push_back(AddBox(m, kOpenSpot + tVect3(1.97f - 1.002f * float(3 - k), 1.5f, 0)));
    Run(m, 3.0f);
    ASSERT_FALSE(row.back()->IsInActiveList());
    const tVect3 at = row.back()->physObj->position;
    m.ActivateAllObjects();
    Run(m, 3.0f);
    EXPECT_LT(VectLen(row.back()->physObj->position - at), 0.01f);
    m.keptAwake = true;
    m.ActivateAllObjects();
    Run(m, 3.0f);
    EXPECT_LT(VectLen(row.back()->physObj->position - at), 0.01f);
}

// ---------------------------------------------------------------- cars

class cPhysSleepSettleCar : public phys_vehicle_test::cVehicleLevelTest
{
protected:
    static void Run(cPhysManager& m, float seconds) { Step(m, int(seconds / kStep + 0.5f)); }
};

TEST_F(cPhysSleepSettleCar, ACarLetGoFromAnyHeightSleepsWhereItSettlesKeptAwake)
{
    // It bounces on its springs and sleeps only once it has settled: as
    // high and as level as kept awake (which creeps a centimetre or two
    // sideways in the 5 s).
    for (float height : {0.5f, 1.0f, 1.5f, 2.5f})
    {
        tPose ends[2];
        for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake != 0;
            cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, height, 0));
            Run(m, 5.0f);
            if (!keptAwake)
            {
                EXPECT_FALSE(car->IsInActiveList()) << height;
            }
            ends[keptAwake] = {car->physObj->position, car->physObj->orientation};
            }
            DropEntities();
        }
        EXPECT_NEAR(ends[0].position.y, ends[1].position.y, 0.02f) << height;
        EXPECT_LT(TurnedDegrees(ends[0].orientation, ends[1].orientation), 1.0f) << height;
        EXPECT_LT(VectLen(ends[0].position - ends[1].position), 0.03f) << height;
    }
}

TEST_F(cPhysSleepSettleCar, AParkedCarWokenDrivesAsKeptAwakeAndWakesUnderADroppedCrate)
{
    float driven[2] = {0.0f, 0.0f};
    for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
    {
        {
        cWakefulManager m(4);
        cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
        Run(m, 3.0f);
        ASSERT_FALSE(car->IsInActiveList());
        if (keptAwake)
        {
            m.keptAwake = true;
            m.ActivateAllObjects();
        }
        const tVect3 parked = car->physObj->position;
        for (int i = 0; i * kStep < 2.0f; ++i)
        {
            car->PressAcceleration(1.0f);
            m.Update(kStep);
        }
        driven[keptAwake] = VectLen(car->physObj->position - parked);
        }
        DropEntities();
    }
    EXPECT_NEAR(driven[0], driven[1], 0.2f * driven[1]);
    EXPECT_GT(driven[1], 1.0f);

    // A crate dropped on the parked car wakes it (the crate lands on it)
    // and stays on it.
    cPhysManager m(4, 0);
    cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
    Run(m, 3.0f);
    ASSERT_FALSE(car->IsInActiveList());
    cPhysicsObject* crate = DropCrateOn(m, car, 1.5f);
    bool carWoke = false;
    for (int i = 0; i * kStep < 3.0f; ++i)
    {
        m.Update(kStep);
        carWoke = carWoke || car->IsInActiveList();
    }
    EXPECT_TRUE(carWoke);
    EXPECT_GT(crate->physObj->position.y, car->physObj->position.y + 0.5f);
}

TEST_F(cPhysSleepSettleCar, ACarAsleepOnItsRoofShovedSlidesAsKeptAwake)
{
    // Let go upside down from a height it comes to rest on its roof, a
    // little differently turned each time; its speed set once, it slides
    // as far as kept awake. Its hull took friction only as far as the
    // contact lay out to the side, as against the ground under its wheels:
    // asleep it had come to rest flat enough for both halves of its roof to
    // touch under their middles, and slid 1 to 1.3 m from 2 m/s. Kept awake
    // its hull met the floor every other step and rocked on it for ever, so
    // a shove found it another way each step, and sliding it rocked from
    // edge to edge by chance: slides 2-4 cm apart from the sleeping car's
    // (the drawn rows).
    const struct
    {
        float height, heading;   // the turn's level axis: (cos, 0, sin)
        tVect3 shove;
    } rows[] = {
        {1.0f, 1.5707963f, tVect3(0.5f, 0, 0)}, {1.2f, 1.5707963f, tVect3(0.5f, 0, 0)}, {1.3f, 1.5707963f, tVect3(0.5f, 0, 0)},
        {1.0f, 1.5707963f, tVect3(2.0f, 0, 0)}, {1.2f, 1.5707963f, tVect3(2.0f, 0, 0)}, {1.3f, 1.5707963f, tVect3(2.0f, 0, 0)},
        {1.32f, 1.21f, tVect3(1.27f, 0, 1.87f)}, {1.48f, 0.24f, tVect3(-1.59f, 0, -1.0f)},
        {1.45f, -0.56f, tVect3(-0.69f, 0, -0.46f)}, {1.18f, 0.11f, tVect3(-1.63f, 0, -1.87f)},
        {1.31f, 1.48f, tVect3(0.98f, 0, 0.39f)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.height << " " << row.heading << " " << row.shove.x << " " << row.shove.z);
        float slid[2] = {0.0f, 0.0f};
        for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake != 0;
            cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, row.height, 0));
            car->SetOrientation(3.1415927f * tVect3(std::cos(row.heading), 0.0f, std::sin(row.heading)));
            Run(m, 3.8f);
            // Kept awake, it lies still on its roof as it would asleep.
            float turn = 0.0f;
            for (int i = 0; i < 20; ++i)
            {
                m.Update(kStep);
                turn = std::max(turn, VectLen(car->physObj->angularSpeed));
            }
            if (!keptAwake)
            {
                ASSERT_FALSE(car->IsInActiveList());
            }
            else
            {
                EXPECT_LT(turn, 0.01f);
            }
            ASSERT_LT(car->physObj->orientation.m[1][1], -0.99f);   // on its roof
            const tVect3 at = car->physObj->position;
            car->SetLinearSpeed(row.shove);
            Run(m, 5.0f);
            const tVect3 d = car->physObj->position - at;
            slid[keptAwake] = std::sqrt(d.x * d.x + d.z * d.z);
            }
            DropEntities();
        }
        if (getenv("ROOF_PRINT"))
            printf("roof car from %.2f m shoved at %.2f m/s: slid %.3f m asleep, %.3f m kept awake\n", row.height,
                   VectLen(row.shove), slid[0], slid[1]);
        EXPECT_NEAR(slid[0], slid[1], 0.02f);
    }
}

} // namespace
