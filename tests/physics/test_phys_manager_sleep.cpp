// Resting objects of a physics manager in a generated level, driven only
// through Update as a game drives them: a dropped box, a column, boxes side
// by side and one hanging over an edge come to rest and sleep; a thrown box,
// a force, a speed, Start and a removed or moved support wake them, before
// a save and after its load; a block saved with sleepers loads them asleep
// and saves again unchanged; boxes of any mass land anywhere on a heavy
// sleeping platform (one loaded asleep too) and sleep on it with it, not
// moving it, and more of them than a body's contact records hold all fall
// when it goes; a body moving on the platform moves it and its load no more
// than kept awake; a plate grazing a sleeping box meets it as kept awake; a
// loaded sleeper takes a touch as its unsaved twin does;
// spheres and cylinders land on the level, sleep and roll down a
// slope; a car let go above the ground settles on its springs as low as
// kept awake before it sleeps, and its accelerator and its winch wake it.
// A crate let go standing on an edge gains no energy and stands or falls
// flat as it leans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "phys_sleep_test_support.h"
#include "phys_vehicle_level_test_support.h"

namespace {

using namespace phys_sleep_test;

const tSupportCase kSupportCases[] = {{"removed", true, false},
                                      {"moved away", false, false},
                                      {"removed after a load", true, true},
                                      {"moved away after a load", false, true}};

TEST_F(cPhysSleep, ADroppedBoxSleepsAndStaysPut)
{
    cPhysManager m(4, 0);
    cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 2.5f, 0));
    const float t = SettleWithin(m, 5.0f);
    ASSERT_GE(t, 0.0f);
    EXPECT_GT(t, 0.5f);   // it fell first
    const tVect3 rest = box->physObj->position;
    EXPECT_NEAR(rest.y, kFloorY + 0.5f, 0.01f);
    EXPECT_FALSE(box->IsInActiveList());
    // Asleep it still counts as on the ground, and nothing moves it.
    EXPECT_EQ(box->physObj->IsOnGround(), 1);
    for (int i = 0; i < 1000; ++i)
    {
        m.Update(kStep);
        ASSERT_LT(VectLen(box->physObj->position - rest), 0.01f) << i;
    }
    EXPECT_FALSE(box->IsInActiveList());
}

TEST_F(cPhysSleep, AColumnOfTenDroppedWithGapsSettlesUprightAndSleeps)
{
    // Let go with a gap under every box, so each lands on the one below
    // (asleep by then, or still falling): from millimetres, and from a few
    // centimetres each, the top box landing at about 3 m/s.
    const float gaps[] = {0.001f, 0.005f, 0.05f};
    for (const float gap : gaps)
    {
        {
        cPhysManager m(12, 0);
        std::vector<cPhysicsObject*> boxes;
        for (int i = 0; i < 10; ++i)
            boxes.push_back(AddBox(m, kOpenSpot + tVect3(0, 0.5f + gap + (1.0f + gap) * i, 0)));
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f) << gap;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const cPhysObj& o = *boxes[i]->physObj;
            EXPECT_GT(o.position.y - 0.5f, kFloorY - 0.01f) << gap << " " << i;
            if (i > 0)
            {
                EXPECT_GT(o.position.y - boxes[i - 1]->physObj->position.y, 1.0f - 0.01f) << gap << " " << i;
            }
            // Still a column: over the spot and upright, nothing tipped.
            EXPECT_NEAR(o.position.x, kOpenSpot.x, 0.05f) << gap << " " << i;
            EXPECT_NEAR(o.position.z, kOpenSpot.z, 0.05f) << gap << " " << i;
            EXPECT_GT(o.orientation.m[1][1], 0.999f) << gap << " " << i;
            EXPECT_EQ(o.levelFromGround, int(i)) << gap << " " << i;
        }
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, StacksSleepWithinASecondAndStayStacked)
{
    // Let go a millimetre apart: a column of five unit boxes, a pyramid of
    // rows of four, three, two and one, and a 200 kg box on a 5 kg one.
    struct tStackBox
    {
        tVect3 at;
        float kg;
    };
    const struct
    {
        const char* what;
        std::vector<tStackBox> boxes;
    } stacks[] = {
        {"column", {{{0, 0.501f, 0}, 10}, {{0, 1.502f, 0}, 10}, {{0, 2.503f, 0}, 10}, {{0, 3.504f, 0}, 10}, {{0, 4.505f, 0}, 10}}},
        {"pyramid",
         {{{-1.503f, 0.501f, 0}, 10}, {{-0.501f, 0.501f, 0}, 10}, {{0.501f, 0.501f, 0}, 10}, {{1.503f, 0.501f, 0}, 10},
          {{-1.002f, 1.502f, 0}, 10}, {{0, 1.502f, 0}, 10}, {{1.002f, 1.502f, 0}, 10},
          {{-0.501f, 2.503f, 0}, 10}, {{0.501f, 2.503f, 0}, 10}, {{0, 3.504f, 0}, 10}}},
        {"heavy on light", {{{0, 0.501f, 0}, 5}, {{0, 1.502f, 0}, 200}}},
    };
    for (const auto& st : stacks)
    {
        {
        cPhysManager m(12, 0);
        std::vector<cPhysicsObject*> boxes;
        for (const tStackBox& b : st.boxes)
            boxes.push_back(AddSlab(m, kOpenSpot + b.at, tVect3(0.5f, 0.5f, 0.5f), b.kg));
        // Each still for the time to sleep once settled: about 0.1 to 0.15 s.
        const float slept = SettleWithin(m, 1.0f);
        if (getenv("PUSH_PRINT"))
            printf("%s asleep after %.2f s\n", st.what, slept);
        EXPECT_GE(slept, 0.0f) << st.what;
        Run(m, 1.0f);
        EXPECT_EQ(ActiveCount(m), 0) << st.what;
        for (size_t k = 0; k < boxes.size(); ++k)
            EXPECT_LT(VectLen(boxes[k]->physObj->position - (kOpenSpot + st.boxes[k].at)), 0.02f) << st.what << " " << k;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, BoxesSideBySideStopInTheSameStep)
{
    cPhysManager m(4, 0);
    // On the floor, pressed into each other by 1.5 cm.
    cPhysicsObject* a = AddBox(m, kOpenSpot + tVect3(0, 0.498f, 0));
    cPhysicsObject* b = AddBox(m, kOpenSpot + tVect3(0.985f, 0.498f, 0));
    int stopA = -1, stopB = -1;
    for (int i = 0; i < 500 && (stopA < 0 || stopB < 0); ++i)
    {
        m.Update(kStep);
        if (stopA < 0 && !a->IsInActiveList())
            stopA = i;
        if (stopB < 0 && !b->IsInActiveList())
            stopB = i;
    }
    ASSERT_GE(stopA, 0);
    EXPECT_EQ(stopA, stopB);
    // Pushed apart by their first contact, each rests on the floor alone.
    EXPECT_GT(b->physObj->position.x - a->physObj->position.x, 0.985f);
    EXPECT_NEAR(a->physObj->position.y, kFloorY + 0.5f, 0.01f);
    EXPECT_NEAR(b->physObj->position.y, kFloorY + 0.5f, 0.01f);
}

TEST_F(cPhysSleep, ABoxHangingOverAnEdgeDoesNotStopThere)
{
    cPhysManager m(4, 0);
    cPhysicsObject* low = AddBox(m, kOpenSpot + tVect3(0, 0.5f, 0));
    ASSERT_GE(SettleWithin(m, 1.0f), 0.0f);
    // Its centre 0.7 past the lower box's middle: the corners it rests on
    // all lie on one side of it, so it never stops over the edge.
    cPhysicsObject* high = AddBox(m, kOpenSpot + tVect3(0.7f, 1.5f, 0));
    for (int i = 0; i < 500; ++i)
    {
        m.Update(kStep);
        const tVect3 p = high->physObj->position;
        if (!high->IsInActiveList())
        {
            ASSERT_TRUE(p.y < kFloorY + 0.6f || std::fabs(p.x - kOpenSpot.x) < 0.5f) << i << " " << p.x << " " << p.y;
        }
    }
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    EXPECT_LT(high->physObj->position.y, kFloorY + 1.0f);
    (void)low;
}

TEST_F(cPhysSleep, AThrownBoxKnocksTheTopOffASleepingColumn)
{
    cPhysManager m(8, 0);
    std::vector<cPhysicsObject*> boxes = Column(m, 3);
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    const tVect3 top = boxes[2]->physObj->position;
    cPhysicsObject* thrown = AddBox(m, top + tVect3(-1.6f, 0.0f, 0.0f));
    thrown->SetLinearSpeed(10.0f, 0.0f, 0.0f);
    bool woke = false;
    for (int i = 0; i < 300; ++i)
    {
        m.Update(kStep);
        woke = woke || boxes[2]->IsInActiveList();
    }
    EXPECT_TRUE(woke);
    // Off the column: pushed along the throw and fallen to a lower level.
    EXPECT_GT(boxes[2]->physObj->position.x - top.x, 0.5f);
    EXPECT_LT(boxes[2]->physObj->position.y, top.y - 0.5f);
    ASSERT_GE(SettleWithin(m, 10.0f), 0.0f);
}

TEST_F(cPhysSleep, APlateGrazingASleepingBoxMeetsItAsKeptAwake)
{
    // A plate carried at 1 m/s over a box resting on the floor, its
    // underside a hair below the box's top or deeper: the box, asleep or
    // kept awake from the start, is dragged along by it or left alone
    // alike (an awake body at rest is met after its step's fall).
    for (const float into : {0.0004f, 0.0008f, 0.002f})
    {
        float moved[2] = {};
        for (int awake = 0; awake < 2; ++awake)
        {
            {
            cWakefulManager m(8);
            m.keptAwake = awake == 1;
            cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 0.5f, 0));
            if (awake)
                Run(m, 3.0f);
            else
                ASSERT_GE(SettleWithin(m, 3.0f), 0.0f);
            const tVect3 rest = box->physObj->position;
            cPhysicsObject* plate = AddLift(m, rest + tVect3(-1.6f, 0.55f - into, 0), tVect3(0.5f, 0.05f, 0.5f));
            plate->SetLinearSpeed(1.0f, 0, 0);
            Run(m, 3.0f);
            moved[awake] = VectLen(box->physObj->position - rest);
            }
            DropEntities();
        }
        EXPECT_NEAR(moved[0], moved[1], 0.01f) << into << " m into its top";
    }
}

TEST_F(cPhysSleep, TakingTheSupportAwayWakesWhatRestsOnIt)
{
    for (const tSupportCase& c : kSupportCases)
    {
        {
        cPhysManager m(8, 0);
        Scene(m, 8, c.reload, [this](cPhysManager& s) {
            Column(s, 3);
            ASSERT_GE(SettleWithin(s, 5.0f), 0.0f);
        });
        ASSERT_FALSE(HasFatalFailure()) << c.how;
        std::vector<cPhysicsObject*> boxes = {m.objects[0], m.objects[1], m.objects[2]};
        for (cPhysicsObject* b : boxes)
            ASSERT_FALSE(b->IsInActiveList()) << c.how;
        const float upper = boxes[1]->physObj->position.y;
        TakeAway(m, boxes[0], c, kOpenSpot + tVect3(3.0f, 0.5f, 0));
        EXPECT_TRUE(boxes[1]->IsInActiveList()) << c.how;
        // The boxes above fall one level and sleep again.
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f) << c.how;
        EXPECT_NEAR(boxes[1]->physObj->position.y, upper - 1.0f, 0.03f) << c.how;
        EXPECT_NEAR(boxes[2]->physObj->position.y, upper, 0.05f) << c.how;
        }
        DropEntities();
    }
}

// A column kept awake by the host holding its foot where it is has been
// still a long while: taken away, the foot leaves the boxes above to fall
// one level together (touching each other only now and then as they fall),
// not to sleep in the air in their first steps of falling.
TEST_F(cPhysSleep, TakingAwayTheHeldFootOfAnAwakeColumnLetsItFall)
{
    const tSupportCase removed = kSupportCases[0];
    cPhysManager m(8, 0);
    std::vector<cPhysicsObject*> boxes = Column(m, 5);
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    for (int i = 0; i < 100; ++i)
    {
        boxes[0]->SetLinearSpeed(nullVect);
        m.Update(kStep);
    }
    ASSERT_TRUE(boxes[1]->IsInActiveList());
    ASSERT_TRUE(boxes[4]->IsInActiveList());
    std::vector<float> was;
    for (cPhysicsObject* b : boxes)
        was.push_back(b->physObj->position.y);
    TakeAway(m, boxes[0], removed, nullVect);
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    for (size_t k = 1; k < boxes.size(); ++k)
        EXPECT_NEAR(boxes[k]->physObj->position.y, was[k] - 1.0f, 0.05f) << k;
    DropEntities();
}

TEST_F(cPhysSleep, LoadedSleepersKnowWhatTheyRestOnAsTheyDidBeforeTheSave)
{
    // Per sleeper: its level, the bodies it recorded and the planes (their
    // normals), as it stopped and as its load learnt them.
    const auto records = [](cPhysManager& m) {
        std::vector<std::string> out;
        for (int i = 0; i < m.objectSlots; ++i)
        {
            const cPhysObj& b = *m.objects[i]->physObj;
            std::vector<std::string> seen;
            for (int k = 0; k < b.nBodiesInContact; ++k)
            {
                const tPhysBodyInContact& r = b.bodiesInContact[k];
                char one[64];
                if (r.index >= 0)
                    snprintf(one, sizeof one, "body %d", r.index);
                else
                    snprintf(one, sizeof one, "plane %.1f %.1f %.1f", r.normal.x + 0.0f, r.normal.y + 0.0f, r.normal.z + 0.0f);
                seen.push_back(one);
            }
            std::sort(seen.begin(), seen.end());
            std::string line = "slot " + std::to_string(i) + " level " + std::to_string(b.levelFromGround) + ":";
            for (const std::string& r : seen)
                line += " [" + r + "]";
            out.push_back(line);
        }
        return out;
    };
    // A column, two boxes side by side, a small box on the floor.
    std::string saved;
    std::vector<std::string> before;
    {
    cPhysManager m(8, 0);
    Column(m, 3);
    AddBox(m, kOpenSpot + tVect3(4.0f, 0.498f, 0));
    AddBox(m, kOpenSpot + tVect3(4.985f, 0.498f, 0));
    AddSlab(m, kOpenSpot + tVect3(-4.0f, 1.6f, 0), tVect3(0.25f, 0.25f, 0.25f), 5.0f);
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    saved = SaveBlock(m);
    before = records(m);
    }
    DropEntities();
    cPhysManager m(8, 0);
    LoadBlock(m, saved);
    // Each sleeper knows all it knew, at its level; the load may find more
    // (boxes side by side that came apart before they slept).
    const std::vector<std::string> after = records(m);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        const std::string head = before[i].substr(0, before[i].find(':') + 1);
        EXPECT_EQ(after[i].compare(0, head.size(), head), 0) << after[i] << " / " << before[i];
        for (size_t at = before[i].find('['); at != std::string::npos; at = before[i].find('[', at + 1))
        {
            const std::string one = before[i].substr(at, before[i].find(']', at) - at + 1);
            EXPECT_NE(after[i].find(one), std::string::npos) << after[i] << " lacks " << one;
        }
    }
    // Nothing the block holds changed.
    EXPECT_EQ(SaveBlock(m), saved);
}

// ---------------------------------------------------------------- a heavy sleeping platform

// An 8 x 0.5 x 8 m platform on the floor at the open spot.
const tVect3 kPlatformHalf(4.0f, 0.25f, 4.0f);
constexpr float kPlatformTop = kFloorY + 0.5f;

TEST_F(cPhysSleep, ABoxSettlesAnywhereOnAHeavySleepingPlatform)
{
    // Small boxes (0.5 m) let go above a sleeping platform: its middle,
    // off it, near a corner, turned, from higher up, thrown to slide along
    // it, a heavy box on a light platform, and on a platform loaded asleep.
    const struct
    {
        const char* where;
        float x, z, yaw, drop, slide, kg, platformKg;
        bool reload;
    } cases[] = {
        {"centre", 0.0f, 0.0f, 0.0f, 0.3f, 0.0f, 5.0f, 1000.0f, false},
        {"off centre", 3.0f, 0.0f, 0.0f, 0.3f, 0.0f, 5.0f, 1000.0f, false},
        {"near a corner", 3.6f, -3.6f, 0.0f, 0.3f, 0.0f, 5.0f, 1000.0f, false},
        {"turned", -2.0f, 1.5f, 0.6f, 0.3f, 0.0f, 5.0f, 1000.0f, false},
        {"from 1.5 m", 1.0f, 2.0f, 0.0f, 1.5f, 0.0f, 5.0f, 1000.0f, false},
        {"sliding", -3.0f, 2.0f, 0.0f, 0.02f, 1.5f, 5.0f, 1000.0f, false},
        {"heavy on light", -3.0f, -1.0f, 0.0f, 0.3f, 0.0f, 500.0f, 100.0f, false},
        {"off centre, after a load", 3.0f, 0.0f, 0.0f, 0.3f, 0.0f, 5.0f, 1000.0f, true},
    };
    for (const auto& c : cases)
    {
        {
        cPhysManager m(4, 0);
        Scene(m, 4, c.reload, [this, &c](cPhysManager& s) {
            AddSlab(s, kOpenSpot + tVect3(0, kPlatformHalf.y, 0), kPlatformHalf, c.platformKg);
            ASSERT_GE(SettleWithin(s, 1.0f), 0.0f) << c.where;
        });
        ASSERT_FALSE(HasFatalFailure()) << c.where;
        cPhysicsObject* platform = m.objects[0];
        const tVect3 rest = platform->physObj->position;
        const tVect3 spot = kOpenSpot + tVect3(c.x, 0.5f + 0.25f + c.drop, c.z);
        cPhysicsObject* box = AddSlab(m, spot, tVect3(0.25f, 0.25f, 0.25f), c.kg);
        box->SetOrientation(tVect3(0, c.yaw, 0));
        box->SetLinearSpeed(c.slide, 0, 0);
        // It lands and sleeps, and the platform, which it wakes as it lands
        // (its group joins the box's), holds it without moving.
        bool platformWoke = false;
        int slept = -1;
        for (int i = 0; i < 300 && slept < 0; ++i)
        {
            m.Update(kStep);
            platformWoke = platformWoke || platform->IsInActiveList();
            if (ActiveCount(m) == 0)
                slept = i;
        }
        ASSERT_GE(slept, 0) << c.where << ": " << box->physObj->position.y - kPlatformTop << " above, at "
                            << VectLen(box->physObj->linearSpeed) << " m/s";
        EXPECT_TRUE(platformWoke) << c.where;
        // On it, not inside it (a box sliding to a stop may come to rest
        // tipped by a few degrees).
        // Its top where the platform lies now: the floor holds a box lying
        // on it a couple of millimetres in.
        const float top = platform->physObj->position.y + kPlatformHalf.y;
        EXPECT_GT(box->physObj->position.y, top + 0.25f - 0.002f) << c.where;
        EXPECT_LT(box->physObj->position.y, top + 0.25f + (c.slide == 0.0f ? 0.002f : 0.02f)) << c.where;
        if (c.slide == 0.0f)
            EXPECT_NEAR(box->physObj->position.x, spot.x, 0.05f) << c.where;
        else
            EXPECT_GT(box->physObj->position.x, spot.x + 0.05f) << c.where;
        EXPECT_NEAR(box->physObj->position.z, spot.z, 0.05f) << c.where;
        EXPECT_EQ(box->physObj->levelFromGround, 1) << c.where;
        EXPECT_LT(VectLen(platform->physObj->position - rest), 0.001f) << c.where;
        // And stays so.
        Run(m, 1.0f);
        EXPECT_EQ(ActiveCount(m), 0) << c.where;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, AllTwentyFiveBoxesOnAPlatformSleepAndFallWhenItGoes)
{
    // More boxes rest on the platform than its contact records hold: every
    // one still falls when it goes. The platform settles, then 25 boxes
    // are let go over it, 1.5 m apart.
    const auto build = [this](cPhysManager& m) {
        AddSlab(m, kOpenSpot + tVect3(0, kPlatformHalf.y, 0), kPlatformHalf, 1000.0f);
        ASSERT_GE(SettleWithin(m, 1.0f), 0.0f);
        for (int i = 0; i < 25; ++i)
            AddSlab(m, kOpenSpot + tVect3(-3.0f + 1.5f * (i % 5), 0.95f, -3.0f + 1.5f * (i / 5)),
                    tVect3(0.25f, 0.25f, 0.25f), 5.0f);
        ASSERT_GE(SettleWithin(m, 3.0f), 0.0f);
    };
    for (const tSupportCase& c : kSupportCases)
    {
        {
        cPhysManager m(32, 0);
        Scene(m, 32, c.reload, build);
        ASSERT_FALSE(HasFatalFailure()) << c.how;
        ASSERT_EQ(m.nObjects, 26) << c.how;
        for (int i = 1; i < 26; ++i)
            ASSERT_NEAR(m.objects[i]->physObj->position.y, kPlatformTop + 0.25f, 0.005f) << c.how << " " << i;
        std::vector<cPhysicsObject*> boxes(m.objects + 1, m.objects + 26);
        TakeAway(m, m.objects[0], c, kOpenSpot + tVect3(12.0f, kPlatformHalf.y, 0));
        ASSERT_GE(SettleWithin(m, 3.0f), 0.0f) << c.how;
        int fell = 0;
        for (cPhysicsObject* b : boxes)
            fell += std::fabs(b->physObj->position.y - (kFloorY + 0.25f)) < 0.01f ? 1 : 0;
        EXPECT_EQ(fell, 25) << c.how;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, ForcesSpeedsAndStartWakeASleeper)
{
    const struct
    {
        const char* how;
        void (*wake)(cPhysicsObject&);
    } cases[] = {
        {"force", [](cPhysicsObject& o) { o.AddInstForce(tVect3(0, 40000.0f, 0)); }},
        {"speed", [](cPhysicsObject& o) { o.SetLinearSpeed(0, 3.0f, 0); }},
        {"impulse", [](cPhysicsObject& o) { o.AddImpulse(tVect3(0, 500.0f, 0), nullVect); }},
        {"start", [](cPhysicsObject& o) { o.physObj->linearSpeed = tVect3(0, 3.0f, 0); o.Start(); }},
    };
    for (const auto& c : cases)
    {
        {
        cPhysManager m(4, 0);
        cPhysicsObject* box = AddBox(m, kOpenSpot + tVect3(0, 0.5f, 0));
        ASSERT_GE(SettleWithin(m, 1.0f), 0.0f) << c.how;
        const float rest = box->physObj->position.y;
        c.wake(*box);
        for (int i = 0; i < 5; ++i)
            m.Update(kStep);
        EXPECT_TRUE(box->IsInActiveList()) << c.how;
        EXPECT_GT(box->physObj->position.y, rest + 0.01f) << c.how;
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f) << c.how;
        EXPECT_NEAR(box->physObj->position.y, rest, 0.01f) << c.how;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, SleepersLoadAsleepAndSaveAgainUnchanged)
{
    cPhysManager m(8, 0);
    std::vector<cPhysicsObject*> boxes = Column(m, 2);
    AddBox(m, kOpenSpot + tVect3(3.0f, 0.5f, 0));
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    // One awake in the air beside the sleepers.
    cPhysicsObject* falling = AddBox(m, kOpenSpot + tVect3(-3.0f, 4.0f, 0));
    m.Update(kStep);
    const std::string saved = SaveBlock(m);

    cPhysManager fresh(8, 0);
    std::vector<unsigned char> copy(saved.begin(), saved.end());
    cByteStream in(1 << 16, 0);
    in.SetBuf(copy.data(), int(copy.size()), 0);
    ASSERT_EQ(fresh.Load(&in), 1);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(fresh.objects[i], nullptr) << i;
        EXPECT_EQ(fresh.objects[i]->IsInActiveList(), i == falling->physObj->objIndex ? 1 : 0) << i;
    }
    EXPECT_EQ(SaveBlock(fresh), saved);
    // The sleepers stay where they were while the other lands.
    const tVect3 p0 = fresh.objects[0]->physObj->position;
    Run(fresh, 2.0f);
    EXPECT_TRUE(fresh.objects[0]->physObj->position == p0);
    EXPECT_NEAR(fresh.objects[falling->physObj->objIndex]->physObj->position.y, kFloorY + 0.5f, 0.02f);
}

TEST_F(cPhysSleep, ALoadedSleeperTakesATouchAsTheUnsavedOneDoes)
{
    // A sleeper turned by a touch wakes once the turn times its reach
    // passes the drift it tolerates. A loaded box kept the default 2 m half
    // extents of the body made before its record was read: a small box and
    // the slab under it woke at turns their unsaved twins take asleep.
    std::string saved;
    cPhysManager m(4, 0);
    AddSlab(m, kOpenSpot + tVect3(0, 0.2f, 0), tVect3(1.5f, 0.2f, 1.5f), 200.0f);
    AddSlab(m, kOpenSpot + tVect3(0.3f, 0.6f, 0.2f), tVect3(0.2f, 0.2f, 0.2f), 5.0f);
    ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
    saved = SaveBlock(m);
    cPhysManager fresh(4, 0);
    LoadBlock(fresh, saved);
    // Per sleeper (the slab, the box), spins over one step: the answers of
    // the unsaved sleeper, the loaded one's, and whether it woke.
    const float spins[] = {0.2f, 0.5f, 2.0f};
    int woke = 0, slept = 0;
    for (int slot = 0; slot < 2; ++slot)
        for (float w : spins)
        {
            SCOPED_TRACE(::testing::Message() << "slot " << slot << ", spin " << w);
            int answer[2];
            cPhysManager* both[2] = {&m, &fresh};
            for (int k = 0; k < 2; ++k)
            {
                cPhysObj& b = *both[k]->objects[slot]->physObj;
                ASSERT_FALSE(both[k]->objects[slot]->IsInActiveList());
                const tVect3 at = b.position;
                b.angularSpeed = tVect3(0, 0, w);
                answer[k] = b.TakeTouch(kStep);
                // Back as it slept, for the next spin.
                b.angularSpeed = nullVect;
                b.position = at;
                b.RestAt();
            }
            EXPECT_EQ(answer[1], answer[0]);
            woke += answer[0];
            slept += 1 - answer[0];
        }
    // Both answers are met: the case draws the line between them.
    EXPECT_GT(woke, 0);
    EXPECT_GT(slept, 0);
}

TEST_F(cPhysSleep, ASleeperTheHostMovesAfterALoadGoesAsTheUnsavedOne)
{
    // A box asleep on a box, or on top of a column of three, is moved by
    // the host every step, saved and loaded or not. A move is taken whole
    // on the ground and as a small share of it in the air: a loaded
    // sleeper was not told it stood on a plane, woke off the ground and
    // took the second move as in the air, ending 8.6 cm short.
    for (const int n : {2, 3})
    {
        SCOPED_TRACE(::testing::Message() << "a column of " << n);
        cPhysManager m(4, 0);
        std::vector<cPhysicsObject*> boxes = Column(m, n);
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f);
        const std::string saved = SaveBlock(m);
        cPhysManager fresh(4, 0);
        LoadBlock(fresh, saved);
        cPhysicsObject* top[2] = {boxes.back(), fresh.objects[n - 1]};
        cPhysManager* both[2] = {&m, &fresh};
        for (int i = 0; i < 20; ++i)
        {
            for (int k = 0; k < 2; ++k)
            {
                top[k]->Move(tVect3(0.5f, 0, 0));
                both[k]->Update(kStep);
            }
            EXPECT_EQ(top[1]->physObj->IsOnGround(), top[0]->physObj->IsOnGround()) << "step " << i;
        }
        EXPECT_GT(top[0]->physObj->position.x, kOpenSpot.x + 0.5f);   // it went
        EXPECT_LT(VectLen(top[1]->physObj->position - top[0]->physObj->position), 1e-3f);
        DropEntities();
    }
}

// The loaded body starts its next step as the unsaved one: from the same
// planes, and at its level above the ground.
void ExpectStartsAsUnsaved(const cPhysObj& u, const cPhysObj& l)
{
    EXPECT_EQ(l.levelFromGround, u.levelFromGround);
    ExpectPlanesAsUnsaved(u, l);
}

TEST_F(cPhysSleep, ALoadedBoxOnARampStandsOnItsFaceAsTheUnsavedOneDoes)
{
    // A box settling on a ramp (an immovable body turned 0.25 rad) starts
    // each step from the plane its last one stood on and counts as on the
    // ground, as on the level's floor. Saved while it settles, the loaded
    // box was given the plane across which the two bodies' bounds meet
    // (straight up) and a level one above the ramp's: its next step pushed
    // and held it along another face than the unsaved one's.
    const float slope = 0.25f;
    const tVect3 n(-std::sin(slope), std::cos(slope), 0.0f);
    const tVect3 centre = kOpenSpot + tVect3(0, 0.6f, 0);
    int compared = 0;
    const auto Compare = [&](int steps) {
        cPhysManager m(4, 0);
        AddSlab(m, centre, tVect3(2.0f, 0.2f, 1.0f), 0.0f, tVect3(0, 0, slope));
        cPhysicsObject* box =
            AddSlab(m, centre + 0.502f * n, tVect3(0.3f, 0.3f, 0.3f), 10.0f, tVect3(0, 0, slope));
        for (int i = 0; i < steps; ++i)
            m.Update(kStep);
        const cPhysObj& u = *box->physObj;
        bool onFace = false;
        for (int c = 0; c < u.nContacts; ++c)
            onFace = onFace || (u.contacts[c].otherIndex == -1 && VectLen(u.contacts[c].normal - n) < 1e-3f);
        // A box at rest meets what holds it every other step: the moments
        // it did are compared.
        if (!box->IsInActiveList() || !onFace)
            return;
        ++compared;
        cPhysManager fresh(4, 0);
        LoadBlock(fresh, SaveBlock(m));
        const cPhysObj& l = *fresh.objects[u.objIndex]->physObj;
        ExpectStartsAsUnsaved(u, l);
    };
    for (int steps = 3; steps <= 40; ++steps)
    {
        SCOPED_TRACE(::testing::Message() << "saved after " << steps << " steps");
        Compare(steps);
        // The managers went first; their entities go now.
        DropEntities();
    }
    EXPECT_GT(compared, 3);
}


TEST_F(cPhysSleep, ALoadedBodyStartsFromThePlanesItsLastStepMet)
{
    // An awake body's next step starts from the planes its last one met
    // (the world's, and those the body under it lent it), which the record
    // does not hold. Saved at every step of two settling scenes, the loaded
    // body is compared with the unsaved one where the old derivation parted
    // them: a box that fell a step onto nothing (a resting box falls a step
    // and is pushed out the next) was given the floor it had not met, and
    // the top box of two on a ramp was given the plane straight up where the
    // box under it had lent it its tilted face. Both went on along other
    // planes than the unsaved run. A box the host throws up off the floor
    // (or off a ramp's face) is a millimetre or two off it a step later:
    // its last step met nothing, and the loaded one was given the plane it
    // lies within the load's margin of. A box settling on a ramp whose
    // bounds just reach down to those of an immovable shelf turned under
    // it, clear of the shelf itself, was given the plane across which the
    // bounds meet (straight up) from a shelf its last step never met; one
    // whose bounds reach those of a plank lying on the ramp a few
    // centimetres below it, as from the plank. A box dropped tilted that
    // settles flat (or tips over the edge it landed on) is left in the floor
    // by the floor's answer, its centre still coming down as it turns: it
    // met the floor, and the loaded one was taken for one landing on
    // nothing. A box thrown up off a box lying
    // on the floor is a millimetre or two off it a step later: their last
    // push-out was steps before, and the loaded one was lent the floor the
    // box under it stands on. A box sliding in on its edge rocks on it,
    // meeting the floor there as its centre comes down faster than a
    // step's fall, and at last lands flat a millimetre in, less than the
    // floor leaves a box lying on it: the loaded one was taken for one
    // landing on nothing.
    const float slope = 0.25f;
    const tVect3 n(-std::sin(slope), std::cos(slope), 0.0f);
    const tVect3 centre = kOpenSpot + tVect3(0, 0.6f, 0);
    // The settling box is dropped turned two ways: onto a corner, and onto
    // an edge, over which it tips down onto its face a step after another.
    const int kSettleTilts = 2;
    const tVect3 settleTilts[kSettleTilts] = {tVect3(0.4f, 0, 0.2f), tVect3(0.5f, 0, 0)};
    enum tKind
    {
        FLOOR,
        RAMP,
        STACK,
        HOP,
        RAMP_HOP,
        RAMP_OVER_SHELF,
        RAMP_OVER_PLANK,
        SETTLING,
        BOX_HOP,
        SLIDING_CORNER
    };
    struct tScene
    {
        const char* name;
        tKind kind;
    };
    const tScene scenes[] = {{"a box dropped on the floor", FLOOR},
                             {"two boxes on a ramp", RAMP},
                             {"a box on a barrel", STACK},
                             {"a box thrown up off the floor", HOP},
                             {"a box thrown up off a ramp", RAMP_HOP},
                             {"a box on a ramp over a shelf's bounds", RAMP_OVER_SHELF},
                             {"a box on a ramp over a plank's bounds", RAMP_OVER_PLANK},
                             {"a box settling flat from a tilt", SETTLING},
                             {"a box thrown up off a box", BOX_HOP},
                             {"a box sliding in on a corner", SLIDING_CORNER}};
    for (const tScene& scene : scenes)
    {
        // The box over the shelf lies on a steeper ramp: the plane straight
        // up stands apart from its face.
        const bool over = scene.kind == RAMP_OVER_SHELF || scene.kind == RAMP_OVER_PLANK;
        const float tilt = over ? 0.45f : slope;
        const tVect3 face(-std::sin(tilt), std::cos(tilt), 0.0f);
        int compared = 0;
        int turn = 0;
        const auto Compare = [&](int steps) {
            cPhysManager m(4, 0);
            cPhysicsObject* top;
            cPhysicsObject* under = nullptr;
            if (scene.kind == RAMP)
            {
                AddSlab(m, centre, tVect3(2.0f, 0.2f, 1.0f), 0.0f, tVect3(0, 0, slope));
                AddSlab(m, centre + 0.502f * n, tVect3(0.3f, 0.3f, 0.3f), 10.0f, tVect3(0, 0, slope));
                top = AddSlab(m, centre + 1.104f * n, tVect3(0.25f, 0.25f, 0.25f), 5.0f, tVect3(0, 0, slope));
            }
            else if (scene.kind == STACK)
            {
                // A standing barrel falls a step and is pushed out the next.
                under = snew<cPhysicsObject>(20.0f, 0.4f, 0.6f, 0);
                under->SetPosition(kOpenSpot + tVect3(0, 0.62f, 0));
                under->TestAllColisions();
                Carry(under);
                EXPECT_EQ(m.AddObject(under, 0.4f, 0.6f, 0.0f), 1);
                top = AddSlab(m, kOpenSpot + tVect3(0, 1.52f, 0), tVect3(0.3f, 0.3f, 0.3f), 5.0f);
            }
            else if (scene.kind == RAMP_HOP || over)
            {
                AddSlab(m, centre, tVect3(2.0f, 0.2f, 1.0f), 0.0f, tVect3(0, 0, tilt));
                top = AddSlab(m, centre + 0.502f * face, tVect3(0.3f, 0.3f, 0.3f), 10.0f, tVect3(0, 0, tilt));
                // A shelf turned 45 degrees about the vertical, its top 2 mm
                // under the box's lowest point, its bounds overlapping the
                // box's by 10 cm across: the corner of its bounds under the
                // box is empty, the shelf 36 cm off.
                const float reach = 0.5f * std::sqrt(2.0f); // the shelf's bounds' half width
                const tVect3 box = centre + 0.502f * face;
                const float boxHalf = 0.3f * (std::cos(tilt) + std::sin(tilt));
                const tVect3 shelf(box.x + boxHalf + reach - 0.1f, box.y - boxHalf - 0.002f - 0.1f,
                                   box.z + 0.3f + reach - 0.1f);
                if (scene.kind == RAMP_OVER_SHELF)
                    AddSlab(m, shelf, tVect3(0.5f, 0.1f, 0.5f), 0.0f, tVect3(0, 0.7853982f, 0));
                // A plank 5 cm thick lying on the ramp 10 cm down the slope
                // from the box: the two bounds overlap by 5 cm up and 13 cm
                // along x, the shapes 10 cm apart.
                const tVect3 down(-std::cos(tilt), -std::sin(tilt), 0.0f);
                if (scene.kind == RAMP_OVER_PLANK)
                    AddSlab(m, box + 0.7f * down - 0.25f * face, tVect3(0.3f, 0.05f, 0.3f), 5.0f, tVect3(0, 0, tilt));
            }
            else if (scene.kind == BOX_HOP)
            {
                AddSlab(m, kOpenSpot + tVect3(0, 0.3f, 0), tVect3(0.5f, 0.3f, 0.5f), 20.0f);
                top = AddSlab(m, kOpenSpot + tVect3(0, 0.902f, 0), tVect3(0.3f, 0.3f, 0.3f), 5.0f);
            }
            else if (scene.kind == SLIDING_CORNER)
            {
                // Tipped onto its edge a tenth of a millimetre over the
                // floor, sliding on and coming down.
                const float tip = 0.04f;
                top = AddSlab(m, kOpenSpot + tVect3(0, 0.3f * (std::cos(tip) + std::sin(tip)) + 1e-4f, 0),
                              tVect3(0.3f, 0.3f, 0.3f), 10.0f, tVect3(0, 0, tip));
                top->SetLinearSpeed(tVect3(0.9f, -0.35f, 0));
                top->SetAngularSpeed(tVect3(0, 0, 0.17f));
            }
            else if (scene.kind == SETTLING)
                top = AddSlab(m, kOpenSpot + tVect3(0, 0.47f, 0), tVect3(0.3f, 0.3f, 0.3f), 10.0f, settleTilts[turn]);
            else
                top = AddBox(m, kOpenSpot + tVect3(0, 0.52f, 0));
            // The throw: off the face it lies on, from a standstill.
            const tVect3 up = scene.kind == RAMP_HOP ? n : tVect3(0, 1, 0);
            for (int i = 0; i < steps; ++i)
            {
                // (Off the box twice: it is off it for two steps a throw.)
                if ((i == 20 && (scene.kind == HOP || scene.kind == RAMP_HOP || scene.kind == BOX_HOP)) ||
                    (i == 50 && scene.kind == BOX_HOP))
                    top->SetLinearSpeed(0.3f * up);
                m.Update(kStep);
            }
            const cPhysObj& u = *top->physObj;
            int planes = 0;
            bool tilted = false;
            for (int c = 0; c < u.nContacts; ++c)
                if (u.contacts[c].otherIndex == -1)
                {
                    ++planes;
                    tilted = tilted || VectLen(u.contacts[c].normal - face) < 1e-3f;
                }
            // The moments that show it: the box fell onto nothing, the
            // top box stands on the tilted face, the box under the top one
            // fell onto nothing while it held the top one up.
            const int underPlanes = under ? PlaneCount(*under->physObj) : 0;
            // How far the body's lowest point lies off the floor (or the
            // ramp's face), for the moments it met neither.
            const float half = scene.kind == HOP ? 0.5f : 0.3f;
            float lowest = (u.position | up) - (scene.kind == RAMP_HOP  ? (centre | n) + 0.2f
                                                : scene.kind == BOX_HOP ? kFloorY + 0.6f
                                                                        : kFloorY);
            for (int r = 0; r < 3; ++r)
                lowest -= half * std::fabs(u.orientation.Row(r) | up);
            const bool sunk = std::fabs(lowest + PHYS_FLOOR_SINK) < 1e-5f && u.linearSpeed.y < -0.05f;
            // Half a step's fall, which the centre of a box the step met
            // no longer comes down at unless it turns on what it met.
            const float fall = 0.5f * 9.81f * kStep;
            const bool shows = scene.kind == RAMP || over ? tilted
                               : scene.kind == SLIDING_CORNER ? planes != 0 && -u.linearSpeed.y > fall
                               : scene.kind == SETTLING ? planes != 0 && sunk
                               : scene.kind == STACK ? underPlanes == 0 && planes != 0
                               : scene.kind == FLOOR ? planes == 0
                                                     : planes == 0 && lowest > 2e-4f && lowest < 5e-3f;
            if (!top->IsInActiveList() || !shows)
                return;
            ++compared;
            cPhysManager fresh(4, 0);
            LoadBlock(fresh, SaveBlock(m));
            const cPhysObj& l = *fresh.objects[u.objIndex]->physObj;
            ExpectStartsAsUnsaved(u, l);
            EXPECT_EQ(PlaneCount(l), planes);
            // And the runs go on together.
            for (int i = 0; i < 100; ++i)
            {
                m.Update(kStep);
                fresh.Update(kStep);
            }
            EXPECT_LT(VectLen(fresh.objects[u.objIndex]->physObj->position - u.position), 1e-3f);
        };
        for (turn = 0; turn < (scene.kind == SETTLING ? kSettleTilts : 1); ++turn)
            for (int steps = 3; steps <= 80; ++steps)
            {
                SCOPED_TRACE(::testing::Message() << scene.name << " " << turn << ", saved after " << steps << " steps");
                Compare(steps);
                // The managers went first; their entities go now.
                DropEntities();
            }
        EXPECT_GT(compared, 3) << scene.name;
    }
}

TEST_F(cPhysSleep, ALoadedBoxTheFloorDidNotAnswerStartsFromThePlanesOfTheUnsavedOne)
{
    // A box on a box on the floor, saved a step after a blow. The step's
    // world test keeps no corner less than a millimetre in a plane, and
    // its answer leaves a box flush (on the floor, sunk by its sink): a
    // box lying in the floor otherwise was not answered in its last step.
    // Thrown up with the top one thrown down onto it, the box under it
    // rose off the floor and dropped it before the pairs: their push-out
    // drove it centimetres into the floor after the world test, and it
    // lent the top one nothing; the load took it for one that still held
    // the floor it landed on, and lent the top one the floor; with the top
    // one put down into it instead, it is pushed millimetres in still
    // rising, and the load took it as met by the floor. Thrown up
    // gently off its sink, it keeps the floor into the step, is still a
    // fraction of a millimetre in it, rising, and ends the step holding
    // none: the load took it as met. Lying on the floor, it holds the floor
    // through the push-out and lends it.
    struct tCase
    {
        const char* how;
        float rise, fall;     // m/s the box under it is thrown up, the top one down
        float sunk;           // m the top one is put down into it
        float lowMin, lowMax; // where the lowest point of the box under it lies
    };
    const tCase cases[] = {{"pushed into the floor", 0.6f, 1.5f, 0.0f, -1.0f, -0.005f},
                           {"pushed into the floor, rising", 0.6f, 0.0f, 0.012f, -1.0f, -0.0015f},
                           {"rising in the floor", 0.2f, 0.0f, 0.0f, -0.001f, -2e-5f},
                           {"lying on the floor", 0.0f, 1.5f, 0.0f, -0.002f, 0.001f}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        cPhysManager m(4, 0);
        cPhysicsObject* under = AddSlab(m, kOpenSpot + tVect3(0, 0.3f, 0), tVect3(0.3f, 0.3f, 0.3f), 10.0f);
        cPhysicsObject* top = AddSlab(m, kOpenSpot + tVect3(0, 0.851f, 0), tVect3(0.25f, 0.25f, 0.25f), 10.0f);
        for (int i = 0; i < 30; ++i)
            m.Update(kStep);
        // Thrown as by a blow, not held at the speed by the host.
        under->physObj->linearSpeed = tVect3(0, c.rise, 0);
        if (c.fall > 0.0f)
            top->physObj->linearSpeed = tVect3(0, -c.fall, 0);
        if (c.sunk > 0.0f)
            top->SetPosition(top->physObj->position - tVect3(0, c.sunk, 0));
        m.Update(kStep);
        // The moment that shows it.
        const float lowest = under->physObj->position.y - 0.3f - kFloorY;
        EXPECT_GT(lowest, c.lowMin);
        EXPECT_LT(lowest, c.lowMax);
        ASSERT_TRUE(under->IsInActiveList());
        ASSERT_TRUE(top->IsInActiveList());
        ExpectLoadedPlanesAsUnsaved(m, under, top);
        DropEntities();
    }
}

TEST_F(cPhysSleep, ALoadedBoxTumblingOntoABoxStartsAsTheUnsavedOne)
{
    // A box falling and turning onto a box on the floor, saved once its
    // lowest corner is in the other's top. The step that took it in met
    // the other and answered it: the loaded box stands on the other's top
    // as the unsaved one does. A box put there between two steps (as a
    // push-out from a third body leaves it, after the step's pair test)
    // met nothing there: its spin reaches farther than it falls a step,
    // but its centre and the point where it meets the other both close
    // at its full fall, and the load took it as resting there, lent it
    // the other's top and a level above it.
    struct tCase
    {
        float fall, spin;   // m/s down, rad/s about z
        bool put;           // put into the other's top, else fallen in
    };
    const tCase cases[] = {{1.0f, 4.0f, false}, {1.0f, -4.0f, false}, {2.0f, 6.0f, false},
                           {2.0f, -6.0f, false}, {1.5f, 6.0f, true},   {1.5f, -6.0f, true}};
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "falling " << c.fall << " m/s, turning " << c.spin << " rad/s"
                                          << (c.put ? ", put in" : ""));
        bool compared = false;
        {
            cPhysManager m(4, 0);
            cPhysicsObject* under = AddSlab(m, kOpenSpot + tVect3(0, 0.302f, 0), tVect3(0.8f, 0.3f, 0.8f), 40.0f);
            Run(m, 0.5f);
            const float top = under->physObj->position.y + 0.3f;
            const float tilt = 0.3f, half = 0.25f;
            // Its lowest corner 1.5 cm over the other's top, or 20 cm to be
            // put in.
            const float reach = half * (std::cos(tilt) + std::sin(tilt));
            cPhysicsObject* box = AddSlab(m, tVect3(kOpenSpot.x, top + reach + (c.put ? 0.2f : 0.015f), kOpenSpot.z),
                                          tVect3(half, half, half), 5.0f, tVect3(0, 0, tilt));
            box->SetLinearSpeed(tVect3(0, -c.fall, 0));
            box->SetAngularSpeed(tVect3(0, 0, c.spin));
            const cPhysObj& u = *box->physObj;
            const auto Lowest = [&]() {
                float lowest = u.position.y - top;
                for (int r = 0; r < 3; ++r)
                    lowest -= half * std::fabs(u.orientation.Row(r).y);
                return lowest;
            };
            for (int i = 0; i < 10 && Lowest() >= 0.0f; ++i)
            {
                m.Update(kStep);
                // 4 mm into the other's top, falling on.
                if (c.put && i == 1)
                {
                    box->SetPosition(u.position - tVect3(0, Lowest() + 0.004f, 0));
                    box->SetLinearSpeed(tVect3(0, -c.fall, 0));
                }
            }
            ASSERT_LT(Lowest(), 0.0f);
            compared = box->IsInActiveList();
            cPhysManager fresh(4, 0);
            LoadBlock(fresh, SaveBlock(m));
            const cPhysObj& l = *fresh.objects[u.objIndex]->physObj;
            ExpectStartsAsUnsaved(u, l);
            const int planes = PlaneCount(u);
            EXPECT_EQ(PlaneCount(l), planes);
            EXPECT_EQ(planes, c.put ? 0 : 1);
        }
        EXPECT_TRUE(compared);
        DropEntities();
    }
}

TEST_F(cPhysSleep, ALoadedStackOnARisingLiftStartsAsTheUnsavedOne)
{
    // Two boxes on a lift going up, saved at each step of the ride. The
    // lift pushes the lower box up into the upper one after the step's
    // pair test met them: the two lie millimetres inside each other and
    // close at the lift's speed, though the upper box does not fall. The
    // load took that as the upper box having fallen onto nothing, and left
    // it without the plane the lower box's push-out lent it.
    for (const float speed : {0.3f, 0.6f, 1.2f})
    {
        SCOPED_TRACE(::testing::Message() << "rising at " << speed << " m/s");
        const int compared = LoadsOfEachStepStartAsUnsaved(25, [this, speed](cPhysManager& m) {
            cPhysicsObject* lift = AddLift(m, kOpenSpot + tVect3(0, 0.05f, 0), tVect3(1.0f, 0.05f, 1.0f));
            cPhysicsObject* under = AddSlab(m, kOpenSpot + tVect3(0, 0.402f, 0), tVect3(0.3f, 0.3f, 0.3f), 10.0f);
            cPhysicsObject* top = AddSlab(m, kOpenSpot + tVect3(0, 0.954f, 0), tVect3(0.25f, 0.25f, 0.25f), 5.0f);
            Run(m, 0.5f);
            lift->SetLinearSpeed(0.0f, speed, 0.0f);
            return std::make_pair(under, top);
        });
        EXPECT_GT(compared, 10);
    }
}

TEST_F(cPhysSleep, ALoadedStackWhoseFootIsThrownUpStartsAsTheUnsavedOne)
{
    // A box lying on the floor under another is thrown up into it, saved at
    // each step of the throw. In the step it rose off the floor it still
    // held the floor's plane, carried over from the step before, while the
    // pair was answered: the push-out lent the box on it the pair's normal
    // as a plane, as a box the floor holds does. The load finds the lower
    // box clear of the floor and lends nothing.
    for (const float speed : {0.6f, 1.2f})
    {
        SCOPED_TRACE(::testing::Message() << "thrown up at " << speed << " m/s");
        const int compared = LoadsOfEachStepStartAsUnsaved(6, [this, speed](cPhysManager& m) {
            cPhysicsObject* under = AddSlab(m, kOpenSpot + tVect3(0, 0.3f, 0), tVect3(0.5f, 0.3f, 0.5f), 20.0f);
            cPhysicsObject* top = AddSlab(m, kOpenSpot + tVect3(0, 0.902f, 0), tVect3(0.3f, 0.3f, 0.3f), 5.0f);
            Run(m, 0.2f);
            // An impulse (the facade takes a tenth of it): a speed the
            // host sets would hold the box at it.
            under->AddImpulse(tVect3(0.0f, 10.0f * 20.0f * speed, 0.0f), nullVect);
            return std::make_pair(under, top);
        });
        EXPECT_EQ(compared, 6);
    }
}

// Columns of three boxes beside a plate that slides into their foot.
class cPhysColumnSaved : public cPhysSleep
{
protected:
    // Pushes the column of boxes of half size `half` at `speed` for
    // saveStep steps and saves it: the loaded run ends a second later
    // within 3 cm of the unsaved one.
    void ExpectGoesOnAsUnsaved(float half, float speed, int saveStep)
    {
        SCOPED_TRACE(::testing::Message() << "boxes of " << half << " pushed at " << speed << " m/s, saved after "
                                          << saveStep << " steps");
        const tVect3 foot = kOpenSpot + tVect3(0.05f + half, 0, 0);
        std::vector<tVect3> unsaved;
        std::string saved;
        {
            cPhysManager m(8, 0);
            cPhysicsObject* plate = AddLift(m, kOpenSpot + tVect3(-1.2f, 0.1f, 0), tVect3(1.2f, 0.1f, 1.2f));
            for (int k = 0; k < 3; ++k)
                AddSlab(m, foot + tVect3(0, half + 0.01f + (2.0f * half + 0.005f) * float(k), 0),
                        tVect3(half, half, half), 10.0f);
            Run(m, 1.0f);
            plate->SetLinearSpeed(speed, 0, 0);
            for (int i = 0; i < saveStep; ++i)
                m.Update(kStep);
            saved = SaveBlock(m);
            Run(m, 1.0f);
            for (int k = 1; k <= 3; ++k)
                unsaved.push_back(m.objects[k]->physObj->position);
        }
        DropEntities();
        {
            cPhysManager fresh(8, 0);
            LoadBlock(fresh, saved);
            Run(fresh, 1.0f);
            for (int k = 1; k <= 3; ++k)
                EXPECT_LT(VectLen(fresh.objects[k]->physObj->position - unsaved[size_t(k - 1)]), 0.03f) << "box " << k;
        }
        DropEntities();
    }
};

TEST_F(cPhysColumnSaved, AColumnPushedAtItsFootSavedMidPushGoesOnAsTheUnsavedOne)
{
    // A plate slides into the foot of a column of three and the column
    // leans and falls; saved at any moment of it, the loaded run ends a
    // second later where the unsaved one does. The planes the boxes
    // above are lent are met again every step along a face that turns as
    // the column leans: one kept at the normal of the step that first met
    // it followed the box's history, which no load can give back.
    for (const float speed : {0.4f, 0.8f})
        for (int saveStep = 10; saveStep <= 170; saveStep += 20)
            ExpectGoesOnAsUnsaved(0.4f, speed, saveStep);
}

TEST_F(cPhysColumnSaved, AFootTippedOverALiftsEdgeSavedThenGoesOnAsTheUnsavedOne)
{
    // Columns of smaller boxes saved at moments a box lies tipped past 45
    // degrees on the box under it, or the foot on the plate's edge: what
    // holds it there holds it along the pair's own steep normal, not the
    // floor's up, and the loaded run ends where the unsaved one does.
    ExpectGoesOnAsUnsaved(0.3f, 0.3f, 240);
    ExpectGoesOnAsUnsaved(0.3f, 0.6f, 150);
}

// ---------------------------------------------------------------- where they sleep

// The largest angle, in degrees, between one of a body's axes and the
// vertical: 0 for a box lying flat on a face.
float TiltDegrees(const cPhysObj& b)
{
    float most = 0.0f;
    for (int r = 0; r < 3; ++r)
        most = std::max(most, std::fabs(b.orientation.Row(r).y));
    return std::acos(std::min(1.0f, most)) * 57.29578f;
}

TEST_F(cPhysSleep, CratesLetGoTurnedSleepOnlyOnceTheyLieFlat)
{
    // A crate let go turned lands on an edge and falls flat over some
    // tenths of a second, turning slowly at the end: asleep, it lies flat
    // as kept awake (within a degree), and woken it stays where it slept.
    const struct
    {
        float height, turn;
    } cases[] = {{0.6f, 0.3f}, {0.6f, 0.5f}, {1.8f, 0.2f}};
    for (const auto& c : cases)
    {
        {
        cWakefulManager m(4);
        cPhysicsObject* crate = AddSlab(m, kOpenSpot + tVect3(0, c.height, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f,
                                        tVect3(c.turn, 0, 0.3f * c.turn));
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f) << c.height << " " << c.turn;
        const tVect3 slept = crate->physObj->position;
        EXPECT_LT(TiltDegrees(*crate->physObj), 1.0f) << c.height << " " << c.turn;
        EXPECT_NEAR(slept.y, kFloorY + 0.5f, 0.01f) << c.height << " " << c.turn;
        m.keptAwake = true;
        m.ActivateAllObjects();
        Run(m, 1.0f);
        EXPECT_LT(VectLen(crate->physObj->position - slept), 0.02f) << c.height << " " << c.turn;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, AColumnStruckAtItsFootSleepsUprightAsKeptAwake)
{
    // The foot of a sleeping column of three is knocked aside at 1, 2 and
    // 3 m/s: the column rocks and stands again. Each box sleeps leaning no
    // more than a degree beyond the kept-awake run's lean, not held up
    // mid-rock by a lower box that slept first.
    for (const float speed : {1.0f, 2.0f, 3.0f})
    {
        float lean[2][3] = {};
        for (int awake = 0; awake < 2; ++awake)
        {
            {
            cWakefulManager m(8);
            const std::vector<cPhysicsObject*> column = Column(m, 3);
            ASSERT_GE(SettleWithin(m, 3.0f), 0.0f);
            m.keptAwake = awake == 1;
            column[0]->SetLinearSpeed(speed, 0, 0);
            m.Update(kStep);
            if (awake)
                Run(m, 4.0f);
            else
                ASSERT_GE(SettleWithin(m, 6.0f), 0.0f) << speed;
            for (int k = 0; k < 3; ++k)
                lean[awake][k] = TiltDegrees(*column[size_t(k)]->physObj);
            }
            DropEntities();
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(lean[0][k], lean[1][k] + 1.0f) << speed << " m/s, box " << k;
    }
}

TEST_F(cPhysSleep, ABodyMovingOnASleepingPlatformMovesItAndItsLoadNoMoreThanKeptAwake)
{
    // A 1,000 kg platform with a crate at each corner, asleep; then a ball
    // rolled about on it, or a crate pushed to and fro, for 4 s. The rider
    // wakes the platform and its crates, as a body touching an island does;
    // they move no more than they do kept awake (a few millimetres).
    const struct
    {
        const char* what;
        bool ball;
    } riders[] = {{"a ball rolled about", true}, {"a crate pushed to and fro", false}};
    for (const auto& r : riders)
    {
        float moved[2][5] = {};
        for (int keptAwake = 0; keptAwake < 2; ++keptAwake)
        {
            {
            cWakefulManager m(8);
            std::vector<cPhysicsObject*> held = {
                AddSlab(m, kOpenSpot + tVect3(0, 0.2f, 0), tVect3(3.0f, 0.2f, 3.0f), 1000.0f)};
            for (int i = 0; i < 4; ++i)
                held.push_back(AddSlab(m, kOpenSpot + tVect3(i < 2 ? -2.2f : 2.2f, 0.901f, (i & 1) ? -2.2f : 2.2f),
                                       tVect3(0.5f, 0.5f, 0.5f), 10.0f));
            ASSERT_GE(SettleWithin(m, 3.0f), 0.0f) << r.what;
            if (keptAwake)
            {
                m.keptAwake = true;
                m.ActivateAllObjects();
            }
            std::vector<tVect3> start;
            for (cPhysicsObject* h : held)
                start.push_back(h->physObj->position);
            cPhysicsObject* rider = nullptr;
            if (r.ball)
            {
                rider = snew<cPhysicsObject>(20.0f, 0.3f, 0);
                rider->SetPosition(kOpenSpot + tVect3(0, 0.71f, 0));
                rider->TestAllColisions();
                Carry(rider);
                ASSERT_EQ(m.AddObject(rider, 0.3f, 0.0f, 0.0f), 1);
            }
            else
                rider = AddSlab(m, kOpenSpot + tVect3(0, 0.901f, 0), tVect3(0.4f, 0.4f, 0.4f), 10.0f);
            const tVect3 from = rider->physObj->position;
            float went = 0.0f;
            for (int i = 0; i < 400; ++i)
            {
                const float dir = (i / 100) % 2 ? -1.0f : 1.0f;
                if (r.ball)
                    rider->SetLinearSpeed(1.0f * dir, rider->physObj->linearSpeed.y, 0.5f * dir);
                else
                    rider->AddInstForce(tVect3(900.0f * dir, 0, 0));
                m.Update(kStep);
                went = std::max(went, VectLen(rider->physObj->position - from));
            }
            EXPECT_GT(went, 0.3f) << r.what;   // it does move about on the platform
            for (size_t k = 0; k < held.size(); ++k)
                moved[keptAwake][k] = VectLen(held[k]->physObj->position - start[k]);
            }
            DropEntities();
        }
        for (int k = 0; k < 5; ++k)
            EXPECT_LE(moved[0][k], moved[1][k] + 0.002f) << r.what << ", body " << k;
    }
}

// ---------------------------------------------------------------- round bodies

TEST_F(cPhysSleep, SpheresAndCylindersLandAndSleep)
{
    const struct
    {
        const char* what;
        float second;   // 0 for a sphere
    } cases[] = {{"sphere", 0.0f}, {"cylinder", 0.4f}};
    for (const auto& c : cases)
    {
        {
        cPhysManager m(4, 0);
        cPhysicsObject* o = c.second == 0.0f ? snew<cPhysicsObject>(10.0f, 0.5f, 0) : snew<cPhysicsObject>(10.0f, 0.5f, c.second, 0);
        o->SetPosition(kOpenSpot + tVect3(0, 2.0f, 0));
        o->TestAllColisions();
        Carry(o);
        ASSERT_EQ(m.AddObject(o, 0.5f, c.second, 0.0f), 1) << c.what;
        // Let go in the air it falls rather than stopping where it is.
        m.Update(kStep);
        EXPECT_TRUE(o->IsInActiveList()) << c.what;
        ASSERT_GE(SettleWithin(m, 5.0f), 0.0f) << c.what;
        const float half = c.second == 0.0f ? 0.5f : c.second;
        EXPECT_NEAR(o->physObj->position.y, kFloorY + half, 0.01f) << c.what;
        EXPECT_EQ(o->physObj->levelFromGround, 0) << c.what;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, StandingBarrelsCarryingLoadsSleep)
{
    // A barrel on a barrel, a crate on a barrel and a plank across two: each
    // stack at rest sleeps, and stays asleep where it stood.
    const auto barrel = [this](cPhysManager& m, const tVect3& at) {
        cPhysicsObject* o = snew<cPhysicsObject>(20.0f, 0.4f, 0.6f, 0);
        o->SetPosition(kOpenSpot + at);
        o->TestAllColisions();
        Carry(o);
        EXPECT_EQ(m.AddObject(o, 0.4f, 0.6f, 0.0f), 1);
        return o;
    };
    const struct
    {
        const char* what;
        std::function<std::vector<cPhysicsObject*>(cPhysManager&)> build;
    } stacks[] = {
        {"barrel on barrel", [&](cPhysManager& m) { return std::vector<cPhysicsObject*>{barrel(m, tVect3(0, 0.6f, 0)), barrel(m, tVect3(0, 1.81f, 0))}; }},
        {"crate on barrel",
         [&](cPhysManager& m) {
             return std::vector<cPhysicsObject*>{barrel(m, tVect3(0, 0.6f, 0)),
                                                 AddSlab(m, kOpenSpot + tVect3(0, 1.71f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f)};
         }},
        {"plank on barrels",
         [&](cPhysManager& m) {
             return std::vector<cPhysicsObject*>{barrel(m, tVect3(-1, 0.6f, 0)), barrel(m, tVect3(1, 0.6f, 0)),
                                                 AddSlab(m, kOpenSpot + tVect3(0, 1.31f, 0), tVect3(1.6f, 0.1f, 0.5f), 10.0f)};
         }},
    };
    for (const auto& st : stacks)
    {
        {
        cPhysManager m(4, 0);
        const std::vector<cPhysicsObject*> bodies = st.build(m);
        ASSERT_GE(SettleWithin(m, 2.0f), 0.0f) << st.what;
        std::vector<tVect3> slept;
        for (cPhysicsObject* b : bodies)
            slept.push_back(b->physObj->position);
        Run(m, 1.0f);
        EXPECT_EQ(ActiveCount(m), 0) << st.what;
        for (size_t k = 0; k < bodies.size(); ++k)
            EXPECT_LT(VectLen(bodies[k]->physObj->position - slept[k]), 0.01f) << st.what << " " << k;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, ASphereRollsDownARamp)
{
    cPhysManager m(4, 0);
    // The ramp: an immovable slab over the floor, its +x end raised 20 degrees.
    const float slope = 0.349f;
    cPhysicsObject* ramp = snew<cPhysicsObject>(0.0f, 2.0f, 0.2f, 1.0f, 0);
    ramp->SetPosition(kOpenSpot + tVect3(0, 1.2f, 0));
    ramp->SetOrientation(tVect3(0, 0, slope));
    ramp->TestAllColisions();
    Carry(ramp);
    ASSERT_EQ(m.AddObject(ramp, 2.0f, 0.2f, 1.0f), 1);
    // A ball dropped half a metre onto its upper half (landing with more
    // than 0.5 m/s along the slope: slower, a sphere's stop rule lets it
    // rest there).
    const float radius = 0.3f;
    cPhysicsObject* ball = snew<cPhysicsObject>(5.0f, radius, 0);
    const float x0 = 1.2f;
    ball->SetPosition(kOpenSpot + tVect3(x0, 1.2f + x0 * std::tan(slope) + 0.2f / std::cos(slope) + radius + 0.5f, 0));
    ball->TestAllColisions();
    Carry(ball);
    ASSERT_EQ(m.AddObject(ball, radius, 0.0f, 0.0f), 1);
    bool rolled = false;
    for (int i = 0; i < 150; ++i)
    {
        m.Update(kStep);
        const cPhysObj& b = *ball->physObj;
        // Down the slope (-x), turning about +z as a ball rolling that way does.
        if (b.linearSpeed.x < -0.3f && b.angularSpeed.z > 0.0f)
            rolled = rolled || std::fabs(b.angularSpeed.z * radius - VectLen(b.linearSpeed)) < 0.1f * VectLen(b.linearSpeed);
    }
    EXPECT_TRUE(rolled);
    EXPECT_LT(ball->physObj->position.x, kOpenSpot.x + x0 - 0.3f);
    // Off the low end it rolls on along the floor (nothing brakes a rolling ball).
    Run(m, 2.5f);
    EXPECT_NEAR(ball->physObj->position.y, kFloorY + radius, 0.01f);
    EXPECT_LT(ball->physObj->position.x, kOpenSpot.x - 2.5f);
    EXPECT_LT(ball->physObj->linearSpeed.x, -0.5f);
    EXPECT_GT(ball->physObj->angularSpeed.z, 0.5f / radius);
}

// ---------------------------------------------------------------- vehicles

class cPhysSleepVehicle : public phys_vehicle_test::cVehicleLevelTest
{
};

TEST_F(cPhysSleepVehicle, AParkedCarSleepsAndTheAcceleratorWakesIt)
{
    // Let go 1.5 m up, it falls and settles on its springs before it sleeps:
    // as low as it settles kept awake.
    float settled = 0.0f;
    {
    cWakefulManager awake(4);
    awake.keptAwake = true;
    cPhysVehicle* car = AddCar(awake, kOpenSpot + tVect3(0, 1.5f, 0));
    Step(awake, 500);
    settled = car->physObj->position.y;
    }
    DropEntities();
    cPhysManager m(4, 0);
    cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 1.5f, 0));
    int slept = -1;
    for (int i = 0; i < 500 && slept < 0; ++i)
    {
        m.Update(kStep);
        if (!car->IsInActiveList())
            slept = i;
    }
    ASSERT_GE(slept, 0);
    const tVect3 parked = car->physObj->position;
    if (getenv("PUSH_PRINT"))
        printf("car parked at %.3f after %d steps, kept awake %.3f\n", parked.y - kOpenSpot.y, slept,
               settled - kOpenSpot.y);
    EXPECT_NEAR(parked.y, settled, 0.02f);
    Step(m, 100);
    EXPECT_FALSE(car->IsInActiveList());
    EXPECT_TRUE(car->physObj->position == parked);
    car->PressAcceleration(1.0f);
    Step(m, 100);
    EXPECT_TRUE(car->IsInActiveList());
    EXPECT_GT(car->physObj->position.z - parked.z, 0.2f);   // driven off (+z)
}

TEST_F(cPhysSleepVehicle, AParkedCarsWinchPullsIt)
{
    cPhysManager m(4, 0);
    cPhysVehicle* car = AddCar(m, kOpenSpot + tVect3(0, 0.8f, 0));
    Step(m, 300);
    ASSERT_FALSE(car->IsInActiveList());
    const tVect3 parked = car->physObj->position;
    car->WhinchHook(parked + tVect3(0, 0, 10.0f), nullptr);
    Step(m, 100);
    EXPECT_GT(car->physObj->position.z - parked.z, 0.5f);
}

// The energy of a box: its motion, its spin and its height under its
// weight.
double BoxEnergy(const cPhysObj& b)
{
    return MotionEnergy(b) - double(b.mass) * double(world.gravity) * double(b.position.y - kFloorY);
}

TEST_F(cPhysSleep, ABoxStandingOnAnEdgeGainsNoEnergyAndSettles)
{
    // A crate let go standing on one of its edges (balanced, or leaning a
    // little either way) is held at both ends of that edge at once: it
    // never gains energy while it stands or tips over, the balanced one
    // stands still and the leaning ones lie flat on a face. Held at one end
    // a step, each end in turn, it fell a step's worth into the floor and
    // was lifted out again, 0.05 J gained each time, and a leaning one
    // stood on its edge up to seconds longer before it fell.
    const struct
    {
        float turn, drop;   // about the edge (45 degrees balances it); m
        float tilt;         // degrees, at the end
    } cases[] = {{0.785398f, 0.002f, 45.0f}, {0.785398f, 0.5f, 45.0f}, {0.77f, 0.002f, 0.0f}, {0.80f, 0.002f, 0.0f},
                 {0.80f, 0.5f, 0.0f}};
    for (const auto& c : cases)
    {
        {
        cWakefulManager m(4);
        m.keptAwake = true;
        const float half = 0.4f;
        const float edgeBelow = half * (std::cos(c.turn) + std::sin(c.turn));
        cPhysicsObject* crate = AddSlab(m, kOpenSpot + tVect3(0, edgeBelow + c.drop, 0), tVect3(half, half, half), 10.0f,
                                        tVect3(0, 0, c.turn));
        double least = BoxEnergy(*crate->physObj), gained = 0.0;
        float at = 0.0f;
        for (int i = 1; i <= 300; ++i)
        {
            m.Update(kStep);
            // Once on a face it has landed: its fall is the plane's to answer.
            if (TiltDegrees(*crate->physObj) < 5.0f)
                break;
            const double e = BoxEnergy(*crate->physObj);
            if (e - least > gained)
            {
                gained = e - least;
                at = float(i) * kStep;
            }
            least = std::min(least, e);
        }
        EXPECT_LT(gained, 0.005) << c.turn << " " << c.drop << " at " << at << " s";
        Run(m, 2.0f);
        EXPECT_NEAR(TiltDegrees(*crate->physObj), c.tilt, 1.0f) << c.turn << " " << c.drop;
        EXPECT_LT(crate->physObj->MotionSpeed(crate->physObj->linearSpeed, crate->physObj->angularSpeed), 0.01f)
            << c.turn << " " << c.drop;
        }
        DropEntities();
    }
}

TEST_F(cPhysSleep, ABoxStandingOnAnEdgeOfAnotherGainsNoEnergyAndSettles)
{
    // A crate standing on one of its edges on a broad, heavy box lying on
    // the floor, the edge level or a little off level along its length (one
    // end up to 16 mm above the other). The box under it holds both ends at
    // once: the pair never gains energy while the crate stands or tips
    // over, the balanced crate stands still on its edge and the leaning
    // ones lie flat. Answered at one point between the ends while only the
    // lower end touched, the crate turned its higher end up and its lower
    // end, sunk a step's fall into the box, was pushed out again: the crate
    // climbed a few millimetres, fell back and did it again, gaining 0.7 J
    // each time, and never came to rest.
    const struct
    {
        float turn, drop;   // about the edge (45 degrees balances it); m
        float along;        // the edge's tilt along its length, rad
        float tilt;         // degrees, at the end
    } cases[] = {{0.785398f, 0.002f, 0.0f, 45.0f},  {0.785398f, 0.5f, 0.0f, 45.0f},  {0.785398f, 0.002f, 0.005f, 45.0f},
                 {0.785398f, 0.002f, 0.01f, 45.0f}, {0.785398f, 0.002f, 0.02f, 45.0f}, {0.77f, 0.002f, 0.01f, 0.0f},
                 {0.80f, 0.002f, 0.02f, 0.0f},      {0.80f, 0.5f, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        {
            cWakefulManager m(4);
            m.keptAwake = true;
            const tVect3 baseHalf(1.0f, 0.3f, 1.0f);
            const tVect3 baseAt = kOpenSpot + tVect3(0, baseHalf.y, 0);
            cPhysicsObject* base = AddSlab(m, baseAt, baseHalf, 100.0f);
            const float half = 0.4f;
            // The lower end of the edge c.drop above the box.
            const float edgeBelow =
                half * (std::cos(c.turn) + std::sin(c.turn)) * std::cos(c.along) + half * std::sin(c.along);
            cPhysicsObject* crate = AddSlab(m, baseAt + tVect3(0, baseHalf.y + edgeBelow + c.drop, 0),
                                            tVect3(half, half, half), 10.0f, tVect3(c.along, 0, c.turn));
            const auto energy = [&] { return BoxEnergy(*crate->physObj) + BoxEnergy(*base->physObj); };
            double least = energy(), gained = 0.0;
            float at = 0.0f;
            for (int i = 1; i <= 300; ++i)
            {
                m.Update(kStep);
                // Once its face is within 10 degrees of the box's it is
                // landing on that face: the face's answer takes it.
                if (TiltDegrees(*crate->physObj) < 10.0f)
                    break;
                const double e = energy();
                if (e - least > gained)
                {
                    gained = e - least;
                    at = float(i) * kStep;
                }
                least = std::min(least, e);
            }
            EXPECT_LT(gained, 0.005) << c.turn << " " << c.drop << " " << c.along << " at " << at << " s";
            Run(m, 2.0f);
            EXPECT_NEAR(TiltDegrees(*crate->physObj), c.tilt, 1.0f) << c.turn << " " << c.drop << " " << c.along;
            EXPECT_LT(crate->physObj->MotionSpeed(crate->physObj->linearSpeed, crate->physObj->angularSpeed), 0.01f)
                << c.turn << " " << c.drop << " " << c.along;
            EXPECT_LT(VectLen(base->physObj->position - baseAt), 0.01f) << c.turn << " " << c.drop << " " << c.along;
        }
        DropEntities();
    }
}

} // namespace
