// Two unit boxes of 10 kg lying on a box of 50 kg that the host pushes
// along the floor or holds at a speed, in the generated level, kept awake
// and sleeping: friction between a lying box and the box under it only
// ever slows their relative slide, so the stack goes its carrier's way,
// never against it nor ahead of it, and slips back on it by what Coulomb
// friction gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "phys_sleep_test_support.h"

namespace {

using namespace phys_sleep_test;

constexpr float kCarrierKg = 50.0f;
const tVect3 kCarrierHalf(1.5f, 0.5f, 1.0f);

struct tCarried
{
    float carrier, middle, top;   // travel along x after the drive
    float pitch;                  // how far the carrier ends turned, degrees
    float stepped;                // the seconds the frames' steps took
};

class cPhysCarriedStack : public cPhysSleep
{
protected:
    // A scene build(m) makes settles for a second, then drive(m) acts
    // before each of frames frames of that length. With saveAt >= 0 the
    // manager is saved after frame saveAt and loaded into a new one, which
    // goes on with the rest of the frame the saved one had not stepped, as
    // a host carries it. The first three bodies' places at the end.
    template <class tBuild, class tDrive>
    std::vector<tVect3> SavedRunEnds(tBuild build, tDrive drive, int frames, float frame, int saveAt)
    {
        std::vector<tVect3> end;
        std::string saved;
        float rest = 0.0f;
        {
        cWakefulManager m(4);
        build(m);
        Run(m, 1.0f);
        for (int f = 0; f < frames && saved.empty(); ++f)
        {
            drive(m);
            m.Update(frame);
            if (f == saveAt)
            {
                saved = SaveBlock(m);
                rest = m.timeRest;
            }
        }
        for (int i = 0; i < 3; ++i)
            end.push_back(m.objects[i]->physObj->position);
        }
        DropEntities();
        if (saveAt < 0)
            return end;
        cWakefulManager m(4);
        LoadBlock(m, saved);
        if (HasFatalFailure())
            return end;
        m.timeRest = rest;
        for (int f = saveAt + 1; f < frames; ++f)
        {
            drive(m);
            m.Update(frame);
        }
        for (int i = 0; i < 3; ++i)
            end[size_t(i)] = m.objects[i]->physObj->position;
        DropEntities();
        return end;
    }

    // The stack settles for a second on a carrier of that friction, then
    // drive acts on the carrier before each frame of that length for
    // seconds (with uneven lengths, frames of those lengths in turn until
    // the seconds have passed; m_frame is the frame's length).
    tCarried Run(bool keptAwake, float seconds, const std::function<void(cPhysicsObject*)>& drive, float carrierFriction = 0.7f,
                 float frame = kStep, const std::vector<float>* uneven = nullptr)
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
        const m3x3 turn0 = carrier->physObj->orientation;
        double elapsed = 0.0;
        for (int i = 0; uneven ? elapsed < seconds - 1e-4 : (i + 0.5f) * frame < seconds; ++i)
        {
            m_frame = uneven ? (*uneven)[size_t(i) % uneven->size()] : frame;
            drive(carrier);
            m.Update(m_frame);
            elapsed += double(m_frame);
        }
        out.pitch = TurnedDegrees(turn0, carrier->physObj->orientation);
        out.stepped = std::round((float(elapsed) - m.timeRest) / kStep) * kStep;
        out.carrier = carrier->physObj->position.x - c0.x;
        out.middle = middle->physObj->position.x - m0.x;
        out.top = top->physObj->position.x - t0.x;
        DropEntities();
        return out;
    }
    using cPhysSleep::Run;
    float m_frame = kStep;
};

TEST_F(cPhysCarriedStack, AStackOnAPushedBoxGoesItsWayNeverAgainstItNorAheadOfIt)
{
    // Host forces of 100 to 800 N (the facade scales them by a tenth) on a
    // carrier of friction 0.7 with two boxes on it, pushed once a frame of
    // 0.01 or 1/30 s (the push carries the frame's share). Under what the
    // floor's friction holds of the whole stack, nothing moves (the carrier
    // used to creep 0.1-0.2 m, its friction bounded by its own weight alone,
    // met at one point under its face; at 400 N, with the top box's weight
    // stopped at the middle box, it crept 1.2 cm). Past it, the stack goes
    // as one (the boxes need 0.7 g to slip, and it gives them 4.6 m/s^2 at
    // 800 N), as far as Coulomb's friction on the whole stack lets it: 36.5 m
    // in 4 s (with the top box's friction stopped at the middle box, the
    // carrier did not drag its mass and went 43 m; 51.8 m with its weight
    // stopped there too).
    // Taken as a still surface, the carrier drew its load back 0.1-0.5 m.
    const float floorHolds = 0.7f * 70.0f * 9.81f;
    for (const float frame : {kStep, 1.0f / 30.0f})
    for (const bool awake : {true, false})
        for (const float push : {1000.0f, 3000.0f, 4000.0f, 8000.0f})
        {
            const tCarried r = Run(
                awake, 4.0f, [push, frame](cPhysicsObject* c) { c->AddInstForce(tVect3(push * frame / kStep, 0, 0)); }, 0.7f,
                frame);
            if (HasFatalFailure())
                return;
            const float force = 0.1f * push;
            const float coulomb = 0.5f * (force - floorHolds) / 70.0f * 16.0f;
            if (force < floorHolds)
                EXPECT_NEAR(r.carrier, 0.0f, 0.002f) << push << " " << awake << " " << frame;
            else
                EXPECT_NEAR(r.carrier, coulomb, 0.1f * coulomb) << push << " " << awake << " " << frame;
            EXPECT_NEAR(r.middle, r.carrier, 0.01f + 0.001f * r.carrier) << push << " " << awake << " " << frame;
            EXPECT_NEAR(r.top, r.carrier, 0.01f + 0.001f * r.carrier) << push << " " << awake << " " << frame;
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

TEST_F(cPhysCarriedStack, AHoldSetOnceAFrameActsTheSameAtAnyFrameLength)
{
    // A host sets its carrier's speed once a frame, and a frame takes one
    // step or several. The hold lasts the whole frame: at 1/60 s (one or
    // two steps a frame) and 0.02 s a carrier held only in the frames' first
    // steps took the floor's friction in the others, tipped 45 degrees and
    // threw its stack.
    const float frames[] = {0.01f, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f};
    const struct
    {
        float v, floor;
    } rows[] = {{0.5f, 0.7f}, {2.0f, 0.1f}};
    for (const auto& row : rows)
    {
        const float v = row.v;
        tCarried first{};
        for (const float frame : frames)
        {
            tCarried r = Run(
                false, 2.0f, [v](cPhysicsObject* c) { c->SetLinearSpeed(v, c->physObj->linearSpeed.y, 0); }, row.floor,
                frame);
            if (HasFatalFailure())
                return;
            // The frames' steps may end a step short of the 2 s; by then all
            // three ride at v.
            const float late = v * (2.0f - r.stepped);
            r.carrier += late;
            r.middle += late;
            r.top += late;
            if (std::getenv("HOLD_PRINT"))
                std::printf("hold %.1f frame %.4f: %.3f %.3f %.3f pitch %.1f\n", v, frame, r.carrier, r.middle, r.top,
                            r.pitch);
            EXPECT_NEAR(r.carrier, 2.0f * v, 0.05f * v) << v << " " << frame;
            EXPECT_LT(r.pitch, 3.0f) << v << " " << frame;
            if (frame == frames[0])
                first = r;
            EXPECT_NEAR(r.carrier, first.carrier, 0.02f) << v << " " << frame;
            EXPECT_NEAR(r.middle, first.middle, 0.02f) << v << " " << frame;
            EXPECT_NEAR(r.top, first.top, 0.02f) << v << " " << frame;
        }
    }
}

TEST_F(cPhysCarriedStack, APushGivenOnceAFrameActsTheSameAtAnyFrameLength)
{
    // A host pushes its carrier once a frame with the frame's impulse (8000
    // for each 0.01 s: 800 N, past the 481 N the floor's friction holds the
    // stack with). Acting in the frame's first step alone, the push at
    // 1/30 s frames threw the carrier ahead and the floor took it back in
    // the frame's other steps, reversing it; the stack, kept awake, ended
    // behind where it started, 9 cm off the one pushed every step.
    const float frames[] = {0.01f, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f};
    tCarried first{};
    for (const float frame : frames)
    {
        const tCarried r = Run(
            true, 2.0f, [frame](cPhysicsObject* c) { c->AddInstForce(tVect3(8000.0f * frame / kStep, 0, 0)); }, 0.7f,
            frame);
        if (HasFatalFailure())
            return;
        if (frame == frames[0])
            first = r;
        EXPECT_GT(r.top, 0.03f) << frame;
        EXPECT_NEAR(r.carrier, first.carrier, 0.02f) << frame;
        EXPECT_NEAR(r.middle, first.middle, 0.02f) << frame;
        EXPECT_NEAR(r.top, first.top, 0.02f) << frame;
    }
}

TEST_F(cPhysCarriedStack, AHoldAndAPushGivenInFramesOfUnevenLengthActAsInFramesOfOneStep)
{
    // A game's frames are seldom even: here they run 0.0105 to 0.033 s in
    // turn, so a frame's steps start part-way into a frame and end part-way
    // into another. The host holds its carrier at 2 m/s on a sled (the
    // stack slips back on it) or pushes it with the frame's impulse of
    // 800 N, once a frame; driven over the same steps in frames of one step,
    // the carrier and both boxes end in the same places.
    const std::vector<float> uneven = {0.013f, 0.031f, 0.017f, 0.024f, 0.0105f, 0.033f, 0.02f, 0.0115f};
    const std::function<void(cPhysicsObject*)> hold = [](cPhysicsObject* c) {
        c->SetLinearSpeed(2.0f, c->physObj->linearSpeed.y, 0);
    };
    const std::function<void(cPhysicsObject*)> push = [this](cPhysicsObject* c) {
        c->AddInstForce(tVect3(8000.0f * m_frame / kStep, 0, 0));
    };
    for (const bool awake : {true, false})
        for (const bool held : {true, false})
        {
            const float floor = held ? 0.1f : 0.7f;
            const tCarried r = Run(awake, 2.0f, held ? hold : push, floor, kStep, &uneven);
            if (HasFatalFailure())
                return;
            const tCarried one = Run(awake, r.stepped, held ? hold : push, floor);
            if (HasFatalFailure())
                return;
            EXPECT_GT(r.carrier, 1.0f) << held << " " << awake;
            EXPECT_NEAR(r.carrier, one.carrier, 0.02f) << held << " " << awake;
            EXPECT_NEAR(r.middle, one.middle, 0.02f) << held << " " << awake;
            EXPECT_NEAR(r.top, one.top, 0.02f) << held << " " << awake;
        }
}

} // namespace

namespace {

TEST_F(cPhysCarriedStack, AStackSavedOnAMovingCarrierGoesOnAsTheUnsavedRun)
{
    // The carrier pushed or held for 2 s, saved at moments of the drive and
    // loaded into a new manager: the carrier and both boxes end where the
    // unsaved run ends them, within 3 cm (pushed, within 5 mm). The save
    // holds none of what each awake box's last step touched (the carrier's
    // face under it, its level above the floor); a loaded box took its
    // first step as one in the air, and the stack rode on, or slid off,
    // otherwise. The pushes are 400 N (the floor's friction holds the
    // stack) and 800 N at every frame length. When the stack's weight
    // reached the floor only once the carrier's floor answer had run (a
    // mark the save does not hold), the loaded carrier took its first step
    // bearing its own weight and the stack ended 2 cm off.
    const struct
    {
        bool hold;
        float amount;   // N pushed, or m/s held
    } rows[] = {{false, 4000.0f}, {false, 8000.0f}, {true, 0.5f}, {true, 2.0f}};
    constexpr int kFrames = 200;
    for (const float frame : {kStep, 1.0f / 30.0f})
    for (const auto& row : rows)
    {
        const auto build = [&](cPhysManager& m) {
            AddSlab(m, kOpenSpot + tVect3(0, 0.5f, 0), kCarrierHalf, kCarrierKg);
            AddBox(m, kOpenSpot + tVect3(0, 1.5f, 0));
            AddBox(m, kOpenSpot + tVect3(0, 2.5f, 0));
        };
        const auto drive = [&](cPhysManager& m) {
            cPhysicsObject* c = m.objects[0];
            if (row.hold)
                c->SetLinearSpeed(row.amount, c->physObj->linearSpeed.y, 0);
            else
                c->AddInstForce(tVect3(row.amount * frame / kStep, 0, 0));
        };
        const auto run = [&](int saveAt) { return SavedRunEnds(build, drive, kFrames, frame, saveAt); };
        const std::vector<tVect3> unsaved = run(-1);
        for (const int at : {5, 20, 60, 120, 180})
        {
            const std::vector<tVect3> loaded = run(at);
            for (size_t i = 0; i < 3; ++i)
            {
                if (getenv("PUSH_PRINT"))
                    printf("%.4f m: %s %.1f, frame %.3f, saved at %d, body %zu\n", double(VectLen(loaded[i] - unsaved[i])),
                           row.hold ? "held" : "pushed", double(row.amount), double(frame), at, i);
                EXPECT_LT(VectLen(loaded[i] - unsaved[i]), row.hold ? 0.03f : 0.005f)
                    << (row.hold ? "held " : "pushed ") << row.amount << ", frames of " << frame << " s, saved at frame " << at
                    << ", body " << i;
            }
        }
    }
}

} // namespace

namespace {

TEST_F(cPhysCarriedStack, AStackOnALightCarrierSavedAtAnyStepOfAPushGoesOnAsTheUnsavedRun)
{
    // A 27 kg carrier (floor friction 0.7) under a 3.5 kg box and a 25 kg
    // box a few centimetres off its centre, pushed hard for 2 s (the stack
    // slides off it), saved after any step of the push and loaded: the
    // carrier and both boxes end within a millimetre of the unsaved run.
    // The floor's answer to a box lying on it started each corner from the
    // impulse the last step left it, which the save does not hold: the
    // loaded carrier's corners started afresh, bore the stack's weight
    // otherwise, and the bodies ended up to 9 mm off.
    constexpr int kSteps = 200;
    const tVect3 push = 11942.0f * tVect3(-0.94f, 0, 0.35f);
    const auto build = [&](cPhysManager& m) {
        AddSlab(m, kOpenSpot + tVect3(0, 0.29f, 0), tVect3(1.83f, 0.29f, 1.25f), 27.0f)->SetFrictionCoef(0.7f);
        AddSlab(m, kOpenSpot + tVect3(0.03f, 1.02f, -0.02f), tVect3(0.44f, 0.44f, 0.44f), 3.5f)->SetFrictionCoef(0.77f);
        AddSlab(m, kOpenSpot + tVect3(-0.02f, 1.855f, 0.04f), tVect3(0.4f, 0.4f, 0.4f), 25.0f)->SetFrictionCoef(0.64f);
    };
    const auto drive = [&](cPhysManager& m) { m.objects[0]->AddInstForce(push); };
    const auto run = [&](int saveAt) { return SavedRunEnds(build, drive, kSteps, kStep, saveAt); };
    const std::vector<tVect3> unsaved = run(-1);
    ASSERT_FALSE(HasFatalFailure());
    for (int at = 0; at < kSteps - 1; ++at)
    {
        const std::vector<tVect3> loaded = run(at);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_LT(VectLen(loaded[i] - unsaved[i]), 0.001f) << "saved after step " << at << ", body " << i;
        }
    }
}

} // namespace
