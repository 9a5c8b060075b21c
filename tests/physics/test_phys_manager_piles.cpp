// Piles of boxes that rest on one another in the generated level, let go as
// a host builds them, over twelve seeds: a wall of 5 x 3 unit boxes a few
// millimetres apart and out of line, and a heap of 24 boxes turned at random
// in four layers. Each comes to rest and sleeps whole in its time, at a
// bounded cost in active box-steps, and stays asleep: no box of the settled
// pile rattles awake. A box dropped onto a settled wall sleeps on it with
// the wall, each within a second and a half.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "phys_kept_awake.h"
#include "phys_sleep_test_support.h"

namespace {

using namespace phys_sleep_test;

// Seeds of our own: the classic generator of the C runtime.
struct tPileSeed
{
    unsigned s;
    float Unit()
    {
        s = s * 1103515245u + 12345u;
        return float((s >> 8) & 0xFFFFFF) / float(0x1000000);
    }
    float Spread(float a) { return (2.0f * Unit() - 1.0f) * a; }
};

// What a pile did in the steps it was run: its active box-steps, and since
// when all its boxes have been asleep (negative: some box was awake at the
// end).
struct tPileRun
{
    long boxSteps = 0;
    float asleepSince = -1.0f;
};

class cPhysPiles : public cPhysSleep
{
protected:
    // A box of 10 kg let go at kOpenSpot + at, turned.
    cPhysicsObject* Turned(cPhysManager& m, const tVect3& at, float half, const tVect3& turn)
    {
        m_boxes.push_back(AddSlab(m, kOpenSpot + at, tVect3(half, half, half), 10.0f, turn));
        return m_boxes.back();
    }
    void Wall(cPhysManager& m, unsigned seed)
    {
        tPileSeed r{seed * 7919u + 17u};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 5; ++col)
                Turned(m, tVect3(-2.0f + 1.002f * col + r.Spread(0.01f), 0.5f + 1.003f * row + 0.003f * r.Unit(), r.Spread(0.01f)),
                       0.5f, tVect3(0, r.Spread(0.03f), 0));
    }
    void Heap(cPhysManager& m, unsigned seed)
    {
        tPileSeed r{seed * 104729u + 3u};
        for (int i = 0; i < 24; ++i)
        {
            const int layer = i / 6, k = i % 6;
            const float shift = (layer & 1) ? 0.7f : 0.0f;
            Turned(m, tVect3(-1.4f + 1.4f * float(k % 3) + shift + r.Spread(0.1f), 0.8f + 1.4f * float(layer),
                             -0.7f + 1.4f * float(k / 3) + r.Spread(0.1f)),
                   0.4f, tVect3(r.Spread(3.0f), r.Spread(3.0f), r.Spread(3.0f)));
        }
    }
    // Steps for the time, or until the pile has slept a second whole (a box
    // that wakes again in that second shows).
    tPileRun RunPile(cPhysManager& m, float seconds)
    {
        tPileRun run;
        for (int i = 1; float(i) * kStep <= seconds + 0.001f; ++i)
        {
            if (run.asleepSince >= 0.0f && float(i) * kStep > run.asleepSince + 1.0f)
                break;
            m.Update(kStep);
            int active = 0;
            for (cPhysicsObject* b : m_boxes)
                active += b->IsInActiveList();
            run.boxSteps += active;
            if (active != 0)
                run.asleepSince = -1.0f;
            else if (run.asleepSince < 0.0f)
                run.asleepSince = float(i) * kStep;
        }
        return run;
    }
    void Next()
    {
        m_boxes.clear();
        DropEntities();
    }

    std::vector<cPhysicsObject*> m_boxes;
};

TEST_F(cPhysPiles, WallsAndHeapsSettleAndSleepWhole)
{
    // Twelve seeds of each kind: every pile asleep whole by its time, and
    // the active box-steps of all twelve within a bound. A box sleeps once
    // its group has been still for the time to sleep (half a second): the
    // walls, whose boxes are let go up to about a centimetre and a half
    // into their neighbours and are pushed apart for a few tenths of a
    // second, take about 12,500 in all (each asleep by 0.5 to 1.4 s; the
    // clang build's rounding changes the chaotic piles: 10,400 there). A
    // heap's boxes go on sliding off one another and pushing those they
    // lean on, and the last sleeps 6 to 18 s after the start: 160,000 to
    // 190,000 as rounding or a change of friction moves these chaotic
    // heaps. A pile whose resting boxes rattle, or wake their neighbours
    // again and again, or that never sleeps, takes far more.
    const struct
    {
        bool heap;
        float within;
        long steps;
    } kinds[] = {{false, 2.0f, 16000}, {true, 20.0f, 200000}};
    for (const auto& k : kinds)
    {
        long steps = 0;
        for (unsigned seed = 1; seed <= 12; ++seed)
        {
            {
            cPhysManager m(32, 0);
            if (k.heap)
                Heap(m, seed);
            else
                Wall(m, seed);
            const tPileRun run = RunPile(m, k.within + 1.0f);
            if (getenv("PILE_PRINT"))
                printf("%s %u: asleep since %.2f s, %ld box-steps\n", k.heap ? "heap" : "wall", seed, run.asleepSince,
                       run.boxSteps);
            EXPECT_GE(run.asleepSince, 0.0f) << (k.heap ? "heap " : "wall ") << seed;
            EXPECT_LE(run.asleepSince, k.within) << (k.heap ? "heap " : "wall ") << seed;
            steps += run.boxSteps;
            // Nothing went through the floor or flew off.
            for (cPhysicsObject* b : m_boxes)
            {
                EXPECT_GT(b->physObj->position.y, kFloorY + 0.3f);
                EXPECT_LT(VectLen(b->physObj->position - kOpenSpot), 6.0f);
            }
            }
            Next();
        }
        EXPECT_LE(steps, k.steps) << (k.heap ? "heaps" : "walls");
    }
}

TEST_F(cPhysPiles, ABoxDroppedOnASettledWallSleepsOnItSoon)
{
    // On each of the twelve walls: the wall and the box asleep again, the
    // box on the wall; each within 1.5 s of the landing, and within a
    // second on the mean of the twelve (0.55 to 0.65 s in the g++ build,
    // 0.55 to 1.1 s in the clang build's rounding: a box that lands across
    // two columns rocks on them a while). A resting column beside one that
    // rocks, or a box that comes to rest against a sleeping one, waking it
    // again and again would keep a wall awake for seconds.
    float sum = 0.0f;
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        {
        cPhysManager m(32, 0);
        Wall(m, seed);
        ASSERT_GE(RunPile(m, 5.0f).asleepSince, 0.0f) << seed;
        cPhysicsObject* box = Turned(m, tVect3(0.3f, 4.5f, 0), 0.5f, tVect3(0, 0, 0));
        // It falls a metre and lands on the top row, which it wakes.
        bool fast = false, landed = false;
        for (int i = 0; i < 100 && !landed; ++i)
        {
            m.Update(kStep);
            fast = fast || box->physObj->linearSpeed.y < -3.0f;
            landed = fast && box->physObj->linearSpeed.y > -2.0f;
        }
        ASSERT_TRUE(landed) << seed;
        const tPileRun run = RunPile(m, 3.0f);
        if (getenv("PILE_PRINT"))
            printf("wall %u with a box dropped on it: asleep since %.2f s, %ld box-steps\n", seed, run.asleepSince,
                   run.boxSteps);
        EXPECT_GE(run.asleepSince, 0.0f) << seed;
        EXPECT_LE(run.asleepSince, 1.5f) << seed;
        sum += run.asleepSince;
        EXPECT_GT(box->physObj->position.y, kFloorY + 3.0f) << seed;   // on the wall
        }
        Next();
    }
    EXPECT_LE(sum / 12.0f, 1.0f);
}

TEST_F(cPhysPiles, ABoxLeaningOnABoxOnTheFloorLeavesItWhereItStands)
{
    // Four boxes of a heap as they lay after 12 s: box 0 upright on the
    // floor with box 2 on it, box 3 tilted on one corner on the floor and
    // leaning on box 0 and on box 1. Whether box 3 stays leaning or slides
    // down, box 0 stands where it stood, kept awake for 10 s as well as let
    // sleep, and the four sleep: box 3 fell into box 0 by a step's fall
    // every step, and the push-out of that overlap drove box 0 20 cm across
    // the floor, its friction notwithstanding.
    const struct
    {
        tVect3 at;
        float turn[9];
    } boxes[] = {
        {{-0.284622f, 0.398720f, -1.117203f},
         {-0.985148f, -0.000300f, -0.171842f, -0.171843f, -0.000244f, 0.985142f, -0.000338f, 1.000006f, 0.000189f}},
        {{0.402908f, 0.398613f, -0.060944f},
         {-0.947123f, -0.000211f, 0.320946f, -0.320947f, -0.000083f, -0.947124f, 0.000226f, -1.000008f, 0.000011f}},
        {{-0.428070f, 1.199638f, -0.918472f},
         {0.999801f, -0.000780f, -0.020420f, -0.020416f, 0.004535f, -0.999789f, 0.000873f, 0.999998f, 0.004518f}},
        {{0.761475f, 0.678909f, -1.150040f},
         {-0.163919f, 0.679869f, -0.714837f, 0.725543f, -0.407902f, -0.554324f, -0.668425f, -0.609485f, -0.426390f}},
    };
    for (const bool awake : {true, false})
    {
        {
        cWakefulManager m(32);
        m.keptAwake = awake;
        for (const auto& b : boxes)
        {
            const float* r = b.turn;
            Turned(m, b.at, 0.4f, nullVect)->SetOrientation(m3x3(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]));
        }
        const tVect3 stood = m_boxes[0]->physObj->position;
        const tPileRun run = RunPile(m, 10.0f);
        EXPECT_LT(VectLen(m_boxes[0]->physObj->position - stood), 0.01f) << (awake ? "kept awake" : "let sleep");
        if (!awake)
        {
            EXPECT_GE(run.asleepSince, 0.0f);
        }
        }
        Next();
    }
}

TEST_F(cPhysPiles, AColumnWhoseFootALiftPushedFallsWithoutGainingEnergy)
{
    // A plate slides into the foot of a column of four boxes of 18 kg and
    // stops; the column leans and falls, its foot turning under the boxes
    // on it. From the plate's stop on, what the boxes' motion gains in a
    // step is what their fall gave them (what they lose is not given
    // back), within 1.5 J (under 0.8 J now). The foot held by its floor
    // was answered as a surface moving at its own speed that took nothing
    // back: turning, it spun the boxes on it and threw them up, 8 to 12 J
    // gained.
    const struct
    {
        float half, speed, travel, off;
    } scenes[] = {{0.35f, 0.6f, 1.0f, 0.2f}, {0.45f, 0.9f, 1.0f, 0.2f}, {0.35f, 0.9f, 0.5f, 0.05f}};
    const float kg = 18.0f;
    for (const auto& c : scenes)
    {
        SCOPED_TRACE(::testing::Message() << "boxes of " << c.half << " pushed at " << c.speed << " m/s for " << c.travel
                                          << " m, " << c.off << " m off the plate");
        {
            cPhysManager m(8, 0);
            cPhysicsObject* plate = AddLift(m, kOpenSpot + tVect3(-1.2f, 0.1f, 0), tVect3(1.2f, 0.1f, 1.2f));
            std::vector<cPhysicsObject*> column;
            for (int k = 0; k < 4; ++k)
            {
                const float y = c.half + (2.0f * c.half + 0.005f) * float(k) + 0.01f;
                column.push_back(AddSlab(m, kOpenSpot + tVect3(c.half + c.off, y, 0), tVect3(c.half, c.half, c.half), kg));
            }
            Run(m, 1.5f);
            plate->SetLinearSpeed(c.speed, 0, 0);
            Run(m, c.travel / c.speed);
            plate->SetLinearSpeed(0, 0, 0);
            const auto motion = [&column] {
                double e = 0.0;
                for (const cPhysicsObject* b : column)
                    e += MotionEnergy(*b->physObj);
                return e;
            };
            const float topFrom = column.back()->physObj->position.y;
            std::vector<float> heights;
            for (const cPhysicsObject* b : column)
                heights.push_back(b->physObj->position.y);
            double allowed = motion(), worst = 0.0;
            for (int i = 0; i < 500; ++i)
            {
                m.Update(kStep);
                double fell = 0.0;
                for (size_t k = 0; k < column.size(); ++k)
                {
                    const float y = column[k]->physObj->position.y;
                    fell += double(heights[k] - y) * double(-world.gravity) * double(kg);
                    heights[k] = y;
                }
                const double e = motion();
                allowed += std::max(0.0, fell);
                worst = std::max(worst, e - allowed);
                allowed = std::min(allowed, e);
            }
            // The column fell (a column left standing would prove nothing).
            EXPECT_GT(topFrom - column.back()->physObj->position.y, c.half);
            EXPECT_LT(worst, 1.5);
        }
        DropEntities();
    }
}

} // namespace
