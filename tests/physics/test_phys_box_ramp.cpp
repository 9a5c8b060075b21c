// A box resting on an immovable box (a wall) or on a movable one in the
// generated level, driven through Update as a game drives it: on a ramp it
// holds while the slope is below its friction angle and slides flat down
// it, as Coulomb friction lets it, when steeper, asleep as far as kept
// awake; a column standing on a wall rests and sleeps; a plank laid across
// two boxes lies flat on both and sleeps; a plank tumbling
// down a ramp, a box sliding off a ramp's side and a box tumbling onto the
// floor gain no energy; a plank let go just off flat comes to rest on the
// floor; a cylinder its friction holds lies still on a ramp;
// a box sliding slowly to a stop sleeps where it stops kept awake; a box
// asleep on a ramp, woken or pushed across it, is held by its friction from
// its first step as the box kept awake is.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "phys_sleep_test_support.h"

namespace {

using namespace phys_sleep_test;

// A body's motion over steps, kept awake: worst, how far it rose past what
// it had and what its weight gave it since (what it loses is not given
// back); most, the most it had; low, the lowest its middle went.
struct tMotionAudit
{
    double worst = 0.0, most = 0.0;
    float low = 0.0f;
};

tMotionAudit AuditSteps(cPhysManager& m, const cPhysObj& b, int steps)
{
    tMotionAudit a;
    double allowed = MotionEnergy(b);
    float y = b.position.y;
    a.low = y;
    for (int i = 0; i < steps; ++i)
    {
        m.Update(kStep);
        const double e = MotionEnergy(b);
        allowed += std::max(0.0, double(y - b.position.y) * double(-world.gravity) / double(b.invMass));
        a.worst = std::max(a.worst, e - allowed);
        a.most = std::max(a.most, e);
        allowed = std::min(allowed, e);
        y = b.position.y;
        a.low = std::fmin(a.low, y);
    }
    return a;
}

class cPhysBoxRamp : public cPhysSleep
{
protected:
    // A slab 12 m long, 0.4 m thick, its +x end raised by slope: immovable
    // (kg 0), or of kg with a force that bears its weight, so that it floats
    // and takes every push of what lies on it.
    cPhysicsObject* AddRamp(cPhysManager& m, const tVect3& centre, float slope, float kg = 0.0f)
    {
        cPhysicsObject* ramp = snew<cPhysicsObject>(kg, 6.0f, 0.2f, 2.0f, 0);
        ramp->SetPosition(centre);
        ramp->SetOrientation(tVect3(0, 0, slope));
        ramp->TestAllColisions();
        Carry(ramp);
        EXPECT_EQ(m.AddObject(ramp, 6.0f, 0.2f, 2.0f), 1);
        if (kg > 0.0f)
        {
            ramp->physObj->AddPermForce(-ramp->physObj->Weight());
            m.AddObject2ForceActivate(ramp);
            m.ActivateObjects();
        }
        return ramp;
    }
};

TEST_F(cPhysBoxRamp, ABoxSlidesOnlyDownARampSteeperThanItsFriction)
{
    // A unit box let go 2 mm over the ramp's upper half, turned with it,
    // for 8 s. tan 0.55 and tan 0.65 are 0.61 and 0.76: friction 0.7 holds
    // the box on the first only, friction 0.9 on both. The ramp is a wall,
    // or a movable slab of 100 t whose weight a force bears (it never
    // sleeps, and neither does what lies on it; 6 m up, clear of the floor).
    const struct
    {
        float slope, friction;
        bool slides;
    } rows[] = {{0.55f, 0.7f, false}, {0.65f, 0.7f, true}, {0.65f, 0.9f, false}};
    for (const float kg : {0.0f, 1e5f})
    for (const auto& row : rows)
    {
        float travel[2] = {};
        for (const bool keptAwake : {false, true})
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake;
            const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, kg > 0.0f ? 6.0f : 3.5f, 0);
            AddRamp(m, centre, row.slope, kg);
            const tVect3 up(-std::sin(row.slope), std::cos(row.slope), 0);
            const tVect3 along(std::cos(row.slope), std::sin(row.slope), 0);
            cPhysicsObject* box = AddBox(m, centre + 3.0f * along + 0.702f * up);
            box->SetOrientation(tVect3(0, 0, row.slope));
            box->SetFrictionCoef(row.friction);
            const cPhysObj& b = *box->physObj;
            const tVect3 start = b.position;
            Run(m, 1.0f);
            const float speed1 = -(b.linearSpeed | along);
            Run(m, 1.0f);
            const float speed2 = -(b.linearSpeed | along);
            // Still on the ramp at 2 s, lying flat on it.
            EXPECT_GT(b.orientation.Row(1) | up, std::cos(0.02f)) << row.slope << " " << keptAwake << " " << kg;
            if (row.slides && keptAwake)
            {
                // Down the slope at g (sin - friction cos), less a little air drag.
                const float gain = -world.gravity * (std::sin(row.slope) - row.friction * std::cos(row.slope));
                EXPECT_NEAR(speed2 - speed1, gain, 0.15f * gain) << row.slope << " " << kg;
            }
            Run(m, 6.0f);
            travel[keptAwake] = VectLen(b.position - start);
            if (row.slides)
            {
                EXPECT_LT(b.position.y, phys_level_test::kFloorY + 1.0f) << row.slope << " " << keptAwake << " " << kg;   // slid off onto the floor
            }
            else
            {
                EXPECT_LT(travel[keptAwake], 0.02f) << row.slope << " " << row.friction << " " << keptAwake << " " << kg;
                EXPECT_LT(std::fabs(speed2), 0.01f) << row.slope << " " << row.friction << " " << keptAwake << " " << kg;
                if (!keptAwake && kg == 0.0f)
                {
                    EXPECT_FALSE(box->IsInActiveList()) << row.slope << " " << row.friction;
                }
            }
            }
            DropEntities();
        }
        EXPECT_NEAR(travel[0], travel[1], std::fmax(0.02f, 0.2f * travel[1])) << row.slope << " " << row.friction << " " << kg;
    }
}

TEST_F(cPhysBoxRamp, AColumnOnAWallRestsAndSleeps)
{
    // Three unit boxes let go a millimetre apart on a level immovable slab
    // a metre over the floor.
    for (const bool keptAwake : {false, true})
    {
        {
        cWakefulManager m(6);
        m.keptAwake = keptAwake;
        const tVect3 top = phys_level_test::kOpenSpot + tVect3(0, 1.2f, 0);
        AddRamp(m, top - tVect3(0, 0.2f, 0), 0.0f);
        std::vector<cPhysicsObject*> boxes;
        for (int i = 0; i < 3; ++i)
            boxes.push_back(AddBox(m, top + tVect3(0, 0.501f + 1.001f * float(i), 0)));
        Run(m, 1.0f);
        if (!keptAwake)
        {
            EXPECT_EQ(ActiveCount(m), 0);
        }
        std::vector<tVect3> at;
        for (cPhysicsObject* b : boxes)
            at.push_back(b->physObj->position);
        Run(m, 1.0f);
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const cPhysObj& b = *boxes[i]->physObj;
            EXPECT_LT(VectLen(b.position - at[i]), 0.003f) << i << " " << keptAwake;
            EXPECT_NEAR(b.position.y, top.y + 0.5f + float(i), 0.02f) << i << " " << keptAwake;
            EXPECT_GT(b.orientation.m[1][1], 0.999f) << i << " " << keptAwake;
        }
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, StacksOfBoxesOffsetOrTurnedLieStillKeptAwake)
{
    // Unit boxes of 10 kg let go a millimetre over one another on the
    // floor, turned about the vertical, kept awake from 2 s to 4 s: a box
    // lying on another over part of its face (a patch whose corners are
    // not all box corners) must not rock on it.
    const struct
    {
        const char* what;
        std::vector<tVect3> at;
        std::vector<float> turn;
    } stacks[] = {
        {"offset both ways", {tVect3(0, 0.5f, 0), tVect3(0.3f, 1.501f, 0.3f)}, {0.0f, 0.0f}},
        {"turned on top", {tVect3(0, 0.5f, 0), tVect3(0.2f, 1.501f, 0.1f)}, {0.0f, 0.6f}},
        {"column of four", {tVect3(0, 0.5f, 0), tVect3(0.2f, 1.501f, 0.1f), tVect3(0, 2.502f, 0.25f), tVect3(0.2f, 3.503f, 0.3f)},
         {0.0f, 0.3f, 0.7f, 0.2f}},
        // Across two boxes, its centre over the gap between them: held by
        // both at once, not rocking from one to the other.
        {"bridging two", {tVect3(-0.55f, 0.5f, 0), tVect3(0.55f, 0.5f, 0), tVect3(0.05f, 1.501f, 0.1f)}, {0.0f, 0.0f, 0.2f}},
        // Across the corners of four boxes, square or turned: each pass of
        // contact answers must not undo what the others gave, or it rocks
        // among them.
        {"across four corners",
         {tVect3(-0.65f, 0.5f, -0.65f), tVect3(0.65f, 0.5f, -0.65f), tVect3(-0.65f, 0.5f, 0.65f), tVect3(0.65f, 0.5f, 0.65f),
          tVect3(0.05f, 1.501f, 0.05f)},
         {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"turned across four corners",
         {tVect3(-0.7f, 0.5f, -0.7f), tVect3(0.7f, 0.5f, -0.7f), tVect3(-0.7f, 0.5f, 0.7f), tVect3(0.7f, 0.5f, 0.7f),
          tVect3(0, 1.501f, 0)},
         {0.0f, 0.0f, 0.0f, 0.0f, 0.785f}},
    };
    for (const auto& stack : stacks)
    {
        {
        cWakefulManager m(8);
        m.keptAwake = true;
        std::vector<cPhysicsObject*> boxes;
        for (size_t k = 0; k < stack.at.size(); ++k)
            boxes.push_back(AddSlab(m, phys_level_test::kOpenSpot + stack.at[k], tVect3(0.5f, 0.5f, 0.5f), 10.0f,
                                    tVect3(0, stack.turn[k], 0)));
        Run(m, 2.0f);
        std::vector<tVect3> at;
        for (cPhysicsObject* b : boxes)
            at.push_back(b->physObj->position);
        float spin = 0.0f;
        for (int i = 0; i * kStep < 2.0f; ++i)
        {
            m.Update(kStep);
            for (cPhysicsObject* b : boxes)
                spin = std::fmax(spin, VectLen(b->physObj->angularSpeed));
        }
        EXPECT_LT(spin, 0.05f) << stack.what;
        for (size_t k = 0; k < boxes.size(); ++k)
        {
            const cPhysObj& b = *boxes[k]->physObj;
            EXPECT_LT(VectLen(b.position - at[k]), 0.003f) << stack.what << " " << k;
            EXPECT_NEAR(b.position.y, phys_level_test::kOpenSpot.y + std::floor(stack.at[k].y) + 0.5f, 0.02f) << stack.what << " " << k;
            EXPECT_GT(b.orientation.m[1][1], std::cos(0.01f)) << stack.what << " " << k;   // upright within 0.6 degrees
        }
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, ABoxLaidAcrossTwoBoxesLiesStillOnBoth)
{
    // A plank let go a millimetre over two unit boxes standing apart on the
    // floor, its centre between them but off the line through the middles
    // of the two patches it lies on (it overhangs them on one side, or they
    // stand staggered): it must come to rest flat on both (the two stand
    // as high) and sleep soon.
    // Held at each patch's middle alone, it was held only along that line,
    // and its weight turned it about it for seconds.
    const struct
    {
        const char* what;
        tVect3 plank, half;     // its centre over the floor, its half extents
        float plankKg, boxKg;
        float leftZ, rightZ;    // where the boxes under it stand across it
    } rows[] = {
        {"overhanging", tVect3(0, 1.101f, 0.3f), tVect3(1.3f, 0.1f, 0.6f), 20.0f, 10.0f, 0.0f, 0.0f},
        {"off centre", tVect3(0.35f, 1.101f, 0.4f), tVect3(1.3f, 0.1f, 0.6f), 20.0f, 10.0f, 0.0f, 0.0f},
        {"staggered", tVect3(0, 1.101f, 0.0f), tVect3(1.3f, 0.1f, 0.5f), 20.0f, 10.0f, -0.4f, 0.35f},
        {"heavy on light", tVect3(0.2f, 1.101f, 0.3f), tVect3(1.3f, 0.1f, 0.6f), 60.0f, 4.0f, 0.0f, 0.1f},
        {"light on heavy", tVect3(-0.2f, 1.101f, 0.25f), tVect3(1.3f, 0.1f, 0.6f), 3.0f, 40.0f, 0.1f, -0.05f},
    };
    for (const auto& row : rows)
    {
        {
        cWakefulManager m(4);
        const tVect3 at = phys_level_test::kOpenSpot;
        AddSlab(m, at + tVect3(-0.8f, 0.5f, row.leftZ), tVect3(0.5f, 0.5f, 0.5f), row.boxKg);
        AddSlab(m, at + tVect3(0.8f, 0.5f, row.rightZ), tVect3(0.5f, 0.5f, 0.5f), row.boxKg);
        cPhysicsObject* plank = AddSlab(m, at + row.plank, row.half, row.plankKg);
        const float slept = SettleWithin(m, 8.0f);
        EXPECT_GE(slept, 0.0f) << row.what;
        EXPECT_LT(slept, 3.0f) << row.what;
        const cPhysObj& b = *plank->physObj;
        EXPECT_GT(b.orientation.m[1][1], std::cos(0.00175f)) << row.what;   // flat within 0.1 degrees
        EXPECT_NEAR(b.position.y, at.y + 1.1f, 0.005f) << row.what;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, APlankTumblingOntoARampGainsNoEnergy)
{
    // A plank of 7 kg (2.4 by 0.1 by 0.6 m) let go over an immovable ramp
    // turned off its slope, so that it lands on an end or an edge and
    // tumbles down it, kept awake for 3 s. Its motion may rise only by what
    // its weight gave it (its weight times its drop in each step), its
    // allowance falling to its energy whenever that is lower, as the random
    // checks audit it (under 0.7 J now): each of these rose 2 to 10 J past
    // it when the ramp's answer kept the plank's slide whole through its
    // impulse and left its friction to the next step.
    const struct
    {
        float height, across, yaw, roll;
    } rows[] = {{1.25f, 0.0f, 0.2f, 0.06f},  {1.5f, 0.6f, -0.2f, -0.06f}, {1.75f, 0.0f, -0.6f, -0.04f},
                {1.5f, 0.0f, 0.6f, 0.06f},   {1.75f, -0.6f, 0.2f, 0.0f},  {1.25f, 0.0f, 0.2f, 0.0f}};
    const float slope = 0.4f;
    for (const auto& row : rows)
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, 3.5f, 0);
        AddRamp(m, centre, slope);
        const tVect3 up(-std::sin(slope), std::cos(slope), 0);
        cPhysicsObject* plank = snew<cPhysicsObject>(7.0f, 1.2f, 0.05f, 0.3f, 0);
        plank->SetPosition(centre + row.height * up + tVect3(row.across, 0, 0));
        plank->SetOrientation(tVect3(0.0f, row.yaw, row.roll));
        plank->TestAllColisions();
        Carry(plank);
        EXPECT_EQ(m.AddObject(plank, 1.2f, 0.05f, 0.3f), 1);
        m.AddObject2ForceActivate(plank);
        m.ActivateObjects();
        const tMotionAudit audit = AuditSteps(m, *plank->physObj, 300);
        // It fell and tumbled (a still plank would prove nothing).
        EXPECT_GT(audit.most, 30.0) << row.height << " " << row.yaw;
        EXPECT_LT(audit.worst, 1.0) << row.height << " " << row.across << " " << row.yaw << " " << row.roll;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, ABoxTumblingOntoTheFloorGainsNoEnergy)
{
    // A 29 kg box (0.86 m) thrown fast and spinning, turned so that it
    // lands on an edge or a corner, as a box flung off a carrier pushed to
    // 20 m/s lands: kept awake 1.5 s, its motion may rise only by what its
    // weight gave it, audited as the plank's above (under 0.4 J now). The
    // floor's answer that turned only the point's normal speed kept its
    // slide whole through a part across the normal: these gained 53 to
    // 158 J at a landing.
    const struct
    {
        tVect3 speed, spin, turn;
    } rows[] = {{tVect3(9.0f, -2.0f, 0.0f), tVect3(0.0f, 0.0f, -3.0f), tVect3(0.0f, 0.2f, 0.6f)},
                {tVect3(-7.4f, -3.5f, -3.9f), tVect3(-2.7f, 2.2f, -1.3f), tVect3(-0.6f, -0.6f, -0.3f)},
                {tVect3(-7.2f, -3.1f, -9.5f), tVect3(-1.3f, -0.7f, 1.0f), tVect3(-0.8f, -0.1f, -0.5f)},
                {tVect3(-8.7f, -1.7f, 1.9f), tVect3(-2.4f, -0.9f, -1.4f), tVect3(0.5f, -0.5f, -0.8f)}};
    for (const auto& row : rows)
    {
        {
        cWakefulManager m(2);
        m.keptAwake = true;
        cPhysicsObject* box = AddSlab(m, phys_level_test::kOpenSpot + tVect3(0, 1.0f, 0), tVect3(0.43f, 0.43f, 0.43f),
                                      29.0f, row.turn);
        box->physObj->SetLinearSpeed(row.speed);
        box->physObj->SetAngularSpeed(row.spin);
        const tMotionAudit audit = AuditSteps(m, *box->physObj, 150);
        // It reached the floor (a box still in the air would prove nothing).
        EXPECT_LT(audit.low, phys_level_test::kOpenSpot.y + 0.75f) << row.speed.x << " " << row.speed.z;
        EXPECT_LT(audit.worst, 1.0) << row.speed.x << " " << row.speed.z;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, APlankLetGoJustOffFlatComesToRestKeptAwake)
{
    // A plank of 3.3 kg (2.01 by 0.13 by 0.38 m) let go with its middle
    // 0.3 m over the floor, tilted a little along its length, at any yaw,
    // kept awake: it lands, and within 2 s lies flat and still, as a box
    // does. The floor's answer held only the corners within 5 mm of the
    // lowest, the two at the end that was down: its other end fell in and
    // was put back flush, the tilt flipped, and it rocked end to end for
    // ever, its middle coming down at 0.66 m/s every step.
    const struct
    {
        float yaw, tilt;
    } rows[] = {{0.0f, 0.01f}, {0.3f, 0.01f}, {0.85f, 0.01f}, {0.0f, -0.03f}};
    for (const auto& row : rows)
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        cPhysicsObject* plank = AddSlab(m, phys_level_test::kOpenSpot + tVect3(0, 0.3f, 0),
                                        tVect3(1.005862f, 0.067094f, 0.190320f), 3.314f, tVect3(0.0f, row.yaw, row.tilt));
        const cPhysObj& b = *plank->physObj;
        Run(m, 2.0f);
        float v = 0.0f, w = 0.0f, tilt = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            m.Update(kStep);
            v = std::fmax(v, VectLen(b.linearSpeed));
            w = std::fmax(w, VectLen(b.angularSpeed));
            tilt = std::fmax(tilt, std::fabs(b.orientation.m[0][1]));
        }
        EXPECT_LT(v, 0.01f) << row.yaw << " " << row.tilt;
        EXPECT_LT(w, 0.01f) << row.yaw << " " << row.tilt;
        // Flat: its ends level to within a millimetre.
        EXPECT_LT(tilt, 0.001f) << row.yaw << " " << row.tilt;
        // On the floor, not held over it or in it.
        EXPECT_NEAR(b.position.y, phys_level_test::kOpenSpot.y + 0.067094f, 0.01f) << row.yaw << " " << row.tilt;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, ABoxSlidingOffARampsSideGainsNoEnergy)
{
    // A 14.5 kg box (0.8 m) lying on an immovable ramp sloped 0.4, sent
    // across the slope toward the ramp's side at 3.5 to 7 m/s: it slides off
    // over that edge, tipping as its middle passes it, and falls to the
    // floor. Kept awake 1.5 s, its motion may rise only by what its weight
    // gave it, audited as the plank's above (under 0.6 J now). The ramp's
    // answer that stopped only its point's approach pushed it on along its
    // slide as its support moved toward the edge: 3.6 and 7 J past it.
    const float slope = 0.4f;
    for (const float speed : {3.5f, 5.0f, 7.0f})
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, 3.5f, 0);
        AddRamp(m, centre, slope);
        const tVect3 up(-std::sin(slope), std::cos(slope), 0);
        cPhysicsObject* box =
            AddSlab(m, centre + 0.601f * up + tVect3(0, 0, 1.0f), tVect3(0.4f, 0.4f, 0.4f), 14.5f, tVect3(0, 0, slope));
        box->physObj->SetLinearSpeed(tVect3(0, 0, speed));
        const tMotionAudit audit = AuditSteps(m, *box->physObj, 150);
        // It went off the side (one stopped on the ramp would prove nothing).
        EXPECT_GT(box->physObj->position.z, centre.z + 2.4f) << speed;
        EXPECT_LT(audit.worst, 1.0) << speed;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, ACylinderItsFrictionHoldsLiesStillOnARamp)
{
    // A cylinder of 20 kg (radius 0.3 m, height 0.6 m) let go a centimetre
    // over a 0.4 rad ramp, turned with it, kept awake: tan 0.4 is 0.42,
    // and its friction of 0.7 holds it. It lies on the immovable ramp, or
    // on a box of 10 kg lying on the ramp (held by the ramp, the box is
    // answered as a plane). Put back flush at each push-out, it met what
    // it lay on only every other step, and the step between's fall, pushed
    // out along the normal, left its part down the slope: 7.6 cm in 4 s.
    const float slope = 0.4f;
    const tVect3 up(-std::sin(slope), std::cos(slope), 0);
    const tVect3 along(std::cos(slope), std::sin(slope), 0);
    for (const bool onBox : {false, true})
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, 3.5f, 0);
        AddRamp(m, centre, slope);
        tVect3 base = centre + 3.0f * along + 0.2f * up;
        cPhysicsObject* box = nullptr;
        if (onBox)
        {
            box = AddBox(m, base + 0.501f * up);
            box->SetOrientation(tVect3(0, 0, slope));
            base += up;
        }
        cPhysicsObject* cylinder = snew<cPhysicsObject>(20.0f, 0.3f, 0.6f, 0);
        cylinder->SetPosition(base + 0.31f * up);
        cylinder->SetOrientation(tVect3(0, 0, slope));
        cylinder->TestAllColisions();
        Carry(cylinder);
        EXPECT_EQ(m.AddObject(cylinder, 0.3f, 0.6f, 0.0f), 1);
        m.AddObject2ForceActivate(cylinder);
        m.ActivateObjects();
        const cPhysObj& c = *cylinder->physObj;
        Run(m, 1.0f);
        // Measured against what it lies on: the box may creep on the ramp.
        const auto at = [&] { return c.position - (box ? box->physObj->position : nullVect); };
        const tVect3 settled = at();
        Run(m, 4.0f);
        EXPECT_LT(VectLen(at() - settled), 0.001f) << onBox;
        EXPECT_LT(VectLen(c.linearSpeed), 0.01f) << onBox;
        }
        DropEntities();
    }
}

TEST_F(cPhysBoxRamp, ABoxSlidingSlowlyToAStopSleepsWhereItStopsKeptAwake)
{
    // A unit box of 10 kg set sliding slowly on a surface its friction all
    // but holds it on slows to a stop over seconds, creeping its last
    // centimetres at under 5 cm/s: on a level wall, down a wall sloped
    // 0.3 rad (tan 0.309) and on a slab of a tonne lying on the floor.
    // Asleep it must come to rest where it does kept awake, not where its
    // creep began.
    const struct
    {
        const char* what;
        float slope, friction, speed;
        bool onSlab;
    } rows[] = {
        {"on a wall", 0.0f, 0.003f, 0.08f, false},
        {"down a ramp", 0.3f, 0.312f, 0.1f, false},
        {"on a slab", 0.0f, 0.003f, 0.08f, true},
    };
    for (const auto& row : rows)
    {
        tVect3 end[2];
        for (const bool keptAwake : {false, true})
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake;
            const tVect3 up(-std::sin(row.slope), std::cos(row.slope), 0);
            const tVect3 along(std::cos(row.slope), std::sin(row.slope), 0);
            tVect3 start;
            if (row.onSlab)
            {
                AddSlab(m, phys_level_test::kOpenSpot + tVect3(0, 0.1f, 0), tVect3(3.0f, 0.1f, 2.0f), 1000.0f);
                start = phys_level_test::kOpenSpot + tVect3(-1.5f, 0.701f, 0);
            }
            else
            {
                const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, 3.5f, 0);
                AddRamp(m, centre, row.slope);
                start = centre + 3.0f * along + 0.702f * up;
            }
            cPhysicsObject* box = AddBox(m, start);
            box->SetOrientation(tVect3(0, 0, row.slope));
            box->SetFrictionCoef(row.friction);
            Run(m, 0.5f);
            const tVect3 from = box->physObj->position;
            box->SetLinearSpeed(-row.speed * along);
            Run(m, 12.0f);
            const cPhysObj& b = *box->physObj;
            end[keptAwake] = b.position;
            // It slid its v^2 / 2a (11 cm, 20 cm) and stopped.
            EXPECT_GT(VectLen(b.position - from), 0.1f) << row.what << " " << keptAwake;
            EXPECT_LT(VectLen(b.linearSpeed), 0.001f) << row.what << " " << keptAwake;
            if (!keptAwake)
            {
                EXPECT_FALSE(box->IsInActiveList()) << row.what;
            }
            }
            DropEntities();
        }
        EXPECT_LT(VectLen(end[0] - end[1]), 0.01f) << row.what;
    }
}

TEST_F(cPhysBoxRamp, ABoxWokenOnARampIsHeldByItsFrictionFromItsFirstStep)
{
    // A unit box of 10 kg at rest on a ramp its friction of 0.7 holds it
    // on, asleep or kept awake, then woken by the host or pushed across the
    // slope with 30 N (under its friction) for 0.3 s. Kept awake, each step
    // starts with the friction its last step's answer queued against its
    // weight down the slope: the woken box must start from it too, and not
    // slide a step's fall down the slope first (0.04 m/s on 0.4 rad).
    const struct
    {
        float slope;
        bool pushed;
    } rows[] = {{0.4f, false}, {0.4f, true}, {0.6f, true}};
    for (const auto& row : rows)
    {
        const tVect3 up(-std::sin(row.slope), std::cos(row.slope), 0);
        const tVect3 along(std::cos(row.slope), std::sin(row.slope), 0);
        float down[2] = {}, travel[2] = {};
        for (const bool keptAwake : {false, true})
        {
            {
            cWakefulManager m(4);
            m.keptAwake = keptAwake;
            const tVect3 centre = phys_level_test::kOpenSpot + tVect3(0, 3.5f, 0);
            AddRamp(m, centre, row.slope);
            cPhysicsObject* box = AddBox(m, centre + along + 0.702f * up);
            box->SetOrientation(tVect3(0, 0, row.slope));
            box->SetFrictionCoef(0.7f);
            Run(m, 2.0f);
            ASSERT_EQ(box->IsInActiveList() != 0, keptAwake) << row.slope << " " << row.pushed;
            const cPhysObj& b = *box->physObj;
            const tVect3 from = b.position;
            for (int i = 0; i < 30; ++i)
            {
                if (row.pushed)
                    box->AddInstForce(tVect3(0, 0, 300.0f));
                else if (i == 0)
                    box->ForceActivate();
                m.Update(kStep);
                if (i == 0)
                    down[keptAwake] = -(b.linearSpeed | along);
            }
            travel[keptAwake] = -((b.position - from) | along);
            }
            DropEntities();
        }
        EXPECT_LT(std::fabs(down[1]), 0.005f) << row.slope << " " << row.pushed;
        EXPECT_NEAR(down[0], down[1], 0.005f) << row.slope << " " << row.pushed;
        EXPECT_NEAR(travel[0], travel[1], 1e-4f) << row.slope << " " << row.pushed;
    }
}

} // namespace
