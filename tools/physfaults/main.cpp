// physfaults: the scenes of the physics faults a game saw, measured one by
// one in the generated one-room level, sleeping and kept awake, so that a
// tree can be put beside another. Each prints its figures on a line:
//   hold    a 50 kg carrier with two 10 kg boxes on it held at 0.5 m/s for
//           2 s in frames of 0.01, 1/60, 0.02 and 1/30 s: its travel, the
//           boxes' and its tilt; a box held at 0.2 m/s pushing another for
//           4 s: the pushed box's travel (HOLD_TRACE=1 prints both boxes' moves,
//           rise and tilt along the sleeping runs);
//   pin     a 10 kg box 1 cm from the room's wall met by a box held at 2 or
//           8 m/s: the deepest it goes into the wall or the holder; a
//           1000 kg box met the same way: its top speed;
//   walls   walls of 5 x 3 boxes placed by 12 seeds (the benches' unit
//           boxes, and the random check's boxes of 0.4-0.6 m and 5-20 kg):
//           how many are not all asleep by 10 s, the median time by which
//           they all are, their active box-steps;
//   lift    a column of boxes asleep whose foot a lift block or plate
//           pushes at a speed: the deepest two boxes sit inside each other
//           at the end;
//   lifts   80 such scenes drawn by seeds: those that leave boxes inside
//           each other where kept awake does not;
//   roof    a car asleep on its roof, its speed set once: how far it slides;
//   roofs   the same from nine heights, then 60 cars drawn by seeds: those
//           that slide apart from kept awake (ROOF_SEEDS=first,count draws
//           other seeds);
//   weak    a column of three unit boxes, 8 planks crossed in a tower and a
//           pyramid of 21 unit boxes settle asleep, then every box is given
//           a level force of a thousandth of its weight and the scene runs
//           30 s kept awake (and sleeping): the largest travel of a box
//           from where it rested, at 10 and at 30 s.
//
//   physfaults [scene...]   (all when none is named)
//
// WEAK_TRACE=1 prints every box's move in the weak-force scenes.
// ROOF_TRACE=1 prints the roof car's first 40 steps after the shove: its
// height, speeds, plane contacts, contact arm and up axis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phys_check_host.h"
#include "phys_check_scene.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_list.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_params.h"

using phys_check::cLevelEntity;
using phys_check::kStep;
using phys_check::tCheckRand;
using phys_sleep_test::TurnedDegrees;

namespace {

constexpr float kFloorY = 64.0f;
const tVect3 kSpot(160.0f, kFloorY, 160.0f);

// The shared check scene, with the boxes, lifts and frame lengths these
// scenes use.
class cScene : public phys_check::cCheckScene
{
public:
    using cCheckScene::cCheckScene;
    cPhysicsObject* Box(const tVect3& at, const tVect3& h, float kg, const tVect3& turn = nullVect)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, h.x, h.y, h.z, 0);
        o->SetPosition(at);
        if (VectLen(turn) > 0.0f)
            o->SetOrientation(turn);
        return Add(o, h.x, h.y, h.z);
    }
    cPhysicsObject* Lift(const tVect3& at, const tVect3& h)
    {
        cPhysicsObject* o = phys_check::NewLiftBody(at);
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, h.x, h.y, h.z);
        return o;
    }
    void Run(float seconds, float frame = kStep)
    {
        for (int i = 0; (float(i) + 0.5f) * frame < seconds; ++i)
            man->Update(frame);
    }
    int Active() const { return man->activeList->impl->count; }
};

void Hold()
{
    for (const bool awake : {false, true})
        for (const float frame : {0.01f, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f})
        {
            cScene s(awake);
            cPhysicsObject* carrier = s.Box(kSpot + tVect3(0, 0.5f, 0), tVect3(1.5f, 0.5f, 1.0f), 50.0f);
            carrier->SetFrictionCoef(0.7f);
            cPhysicsObject* middle = s.Box(kSpot + tVect3(0, 1.5f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
            cPhysicsObject* top = s.Box(kSpot + tVect3(0, 2.5f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
            s.Run(1.0f);
            const tVect3 c0 = carrier->physObj->position, m0 = middle->physObj->position, t0 = top->physObj->position;
            const m3x3 turn0 = carrier->physObj->orientation;
            for (int i = 0; (float(i) + 0.5f) * frame < 2.0f; ++i)
            {
                carrier->SetLinearSpeed(0.5f, carrier->physObj->linearSpeed.y, 0.0f);
                s.man->Update(frame);
            }
            std::printf("hold 0.5 m/s 2 s, frame %.4f %s: carrier %.3f m, tilt %.1f deg, boxes %.3f %.3f m\n", frame,
                        awake ? "kept awake" : "sleeping", carrier->physObj->position.x - c0.x,
                        TurnedDegrees(turn0, carrier->physObj->orientation), middle->physObj->position.x - m0.x,
                        top->physObj->position.x - t0.x);
        }
    for (const bool awake : {false, true})
        for (const float frame : {0.01f, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f})
        {
            cScene s(awake);
            cPhysicsObject* holder = s.Box(kSpot + tVect3(-1.02f, 0.5f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
            cPhysicsObject* box = s.Box(kSpot + tVect3(0, 0.5f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
            s.Run(1.0f);
            const tVect3 b0 = box->physObj->position;
            const tVect3 h0 = holder->physObj->position;
            const m3x3 bt0 = box->physObj->orientation, ht0 = holder->physObj->orientation;
            for (int i = 0; (float(i) + 0.5f) * frame < 4.0f; ++i)
            {
                holder->SetLinearSpeed(0.2f, holder->physObj->linearSpeed.y, 0.0f);
                s.man->Update(frame);
                if (std::getenv("HOLD_TRACE") && !awake && (i < 40 || i % 10 == 0))
                    std::printf("  %.3f s: holder x %.4f y %.4f tilt %.2f | box x %.4f y %.4f tilt %.2f vx %.3f wz %.3f\n",
                                (i + 1) * frame, holder->physObj->position.x - h0.x, holder->physObj->position.y - h0.y,
                                TurnedDegrees(ht0, holder->physObj->orientation), box->physObj->position.x - b0.x,
                                box->physObj->position.y - b0.y, TurnedDegrees(bt0, box->physObj->orientation),
                                box->physObj->linearSpeed.x, box->physObj->angularSpeed.z);
            }
            std::printf("held box at 0.2 m/s 4 s, frame %.4f %s: pushed box %.3f m\n", frame, awake ? "kept awake" : "sleeping",
                        VectLen(box->physObj->position - b0));
        }
}

void Pin()
{
    for (const bool awake : {false, true})
        for (const float v : {2.0f, 8.0f})
            for (const bool heavy : {false, true})
            {
                cScene s(awake);
                const tVect3 wall(256.0f, kFloorY, kSpot.z);
                cPhysicsObject* box = s.Box(wall + tVect3(-0.51f, 0.5f, 0), tVect3(0.5f, 0.5f, 0.5f), heavy ? 1000.0f : 10.0f);
                cPhysicsObject* holder = s.Box(wall + tVect3(-1.6f, 0.5f, 0), tVect3(0.5f, 0.5f, 0.5f), 10.0f);
                s.Run(1.0f);
                float deepest = 0.0f, fastest = 0.0f;
                for (int i = 0; i < 200; ++i)
                {
                    holder->SetLinearSpeed(v, holder->physObj->linearSpeed.y, 0.0f);
                    s.man->Update(kStep);
                    const _tBox* b = phys_check::ShapeBox(*s.man, box->physObj->objIndex);
                    const _tBox* h = phys_check::ShapeBox(*s.man, holder->physObj->objIndex);
                    float d = 0.0f;
                    for (int k = 0; b && k < 8; ++k)
                        d = std::max(d, b->corners[k].x - wall.x);
                    if (b && h)
                        d = std::max(d, phys_check::BoxDepth(*b, *h));
                    deepest = std::max(deepest, d);
                    fastest = std::max(fastest, VectLen(box->physObj->linearSpeed));
                }
                std::printf("pin %s, holder %.0f m/s %s: deepest %.3f m, fastest %.2f m/s\n", heavy ? "1000 kg" : "10 kg", v,
                            awake ? "kept awake" : "sleeping", deepest, fastest);
            }
}

// The classic generator of the runtime, as the benches' walls draw.
struct tSeed
{
    unsigned s;
    float Unit()
    {
        s = s * 1103515245u + 12345u;
        return float((s >> 8) & 0xFFFFFF) / float(0x1000000);
    }
    float Spread(float a) { return (2.0f * Unit() - 1.0f) * a; }
};

void Walls()
{
    for (const int kind : {0, 1})
        for (const float frame : {0.01f, 1.0f / 60.0f, 1.0f / 30.0f})
        {
            int never = 0;
            long boxSteps = 0;
            std::vector<float> times;
            std::string each;
            for (unsigned seed = 1; seed <= 12; ++seed)
            {
                cScene s(false);
                std::vector<cPhysicsObject*> boxes;
                if (kind == 0)
                {
                    tSeed r{seed * 7919u + 17u};
                    for (int row = 0; row < 3; ++row)
                        for (int col = 0; col < 5; ++col)
                            boxes.push_back(s.Box(kSpot + tVect3(-2.0f + 1.002f * float(col) + r.Spread(0.01f),
                                                                 0.5f + 1.003f * float(row) + 0.003f * r.Unit(), r.Spread(0.01f)),
                                                  tVect3(0.5f, 0.5f, 0.5f), 10.0f, tVect3(0, r.Spread(0.03f), 0)));
                }
                else
                {
                    tCheckRand r{seed * 2654435761u + 777u};
                    const float h = r.In(0.2f, 0.3f);
                    for (int row = 0; row < 3; ++row)
                        for (int col = 0; col < 5; ++col)
                            boxes.push_back(s.Box(kSpot + tVect3((2.0f * h + r.In(0.0f, 0.01f)) * float(col - 2) + r.In(-0.02f, 0.02f),
                                                                 h + (2.0f * h + r.In(0.0f, 0.005f)) * float(row) + 0.002f,
                                                                 r.In(-0.02f, 0.02f)),
                                                  tVect3(h, h, h), r.In(5.0f, 20.0f), tVect3(0.0f, r.In(-0.03f, 0.03f), 0.0f)));
                }
                float since = -1.0f, t = 0.0f;
                while (t < 10.0f - 1e-4f)
                {
                    s.man->Update(frame);
                    t += frame;
                    int active = 0;
                    for (cPhysicsObject* b : boxes)
                        active += b->IsInActiveList();
                    boxSteps += long(active) * long((frame + 0.5f * kStep) / kStep);
                    if (active)
                        since = -1.0f;
                    else if (since < 0.0f)
                        since = t;
                }
                char b[32];
                std::snprintf(b, sizeof b, " %.2f", double(since));
                each += b;
                if (since < 0.0f)
                {
                    ++never;
                    times.push_back(99.0f);
                }
                else
                    times.push_back(since);
            }
            std::sort(times.begin(), times.end());
            std::printf("walls (%s) frame %.4f: %d of 12 not all asleep by 10 s, median %.2f s, %ld active box-steps;%s\n",
                        kind == 0 ? "bench's" : "check's", frame, never, 0.5 * double(times[5] + times[6]), boxSteps, each.c_str());
        }
}

void Lift()
{
    // A column of 3 unit boxes asleep, a lift 0.6 m across 1 cm off its
    // foot box, at 0.6 m/s for 2 s, then 8 s more; and the random check's
    // plate on the floor driven into a column's foot.
    for (const int kind : {0, 1})
        for (const float v : {0.3f, 0.6f, 1.0f})
            for (const bool awake : {false, true})
            {
                cScene s(awake);
                std::vector<cPhysicsObject*> column;
                const float h = kind == 0 ? 0.5f : 0.4f;
                const int n = kind == 0 ? 3 : 4;
                for (int k = 0; k < n; ++k)
                    column.push_back(s.Box(kSpot + tVect3(kind == 0 ? 0.0f : h + 0.1f, h + (2.0f * h + 0.005f) * float(k) + 0.01f, 0),
                                           tVect3(h, h, h), 10.0f));
                s.Run(3.0f);
                cPhysicsObject* lift = kind == 0 ? s.Lift(column[0]->physObj->position + tVect3(-0.81f, 0, 0), tVect3(0.3f, 0.3f, 0.3f))
                                                 : s.Lift(kSpot + tVect3(-1.2f, 0.1f, 0.0f), tVect3(1.2f, 0.1f, 1.2f));
                if (kind == 0)
                {
                    for (int i = 0; i < 200; ++i)
                    {
                        lift->SetLinearSpeed(v, 0.0f, 0.0f);
                        s.man->Update(kStep);
                    }
                }
                else
                {
                    lift->SetLinearSpeed(v, 0.0f, 0.0f);
                    s.Run(1.0f / v);
                    lift->SetLinearSpeed(0.0f, 0.0f, 0.0f);
                }
                s.Run(8.0f);
                float deepest = 0.0f;
                int asleep = 0;
                for (size_t a = 0; a < column.size(); ++a)
                {
                    asleep += !column[a]->IsInActiveList();
                    for (size_t b = a + 1; b < column.size(); ++b)
                    {
                        const _tBox* x = phys_check::ShapeBox(*s.man, column[a]->physObj->objIndex);
                        const _tBox* y = phys_check::ShapeBox(*s.man, column[b]->physObj->objIndex);
                        if (x && y)
                            deepest = std::max(deepest, phys_check::BoxDepth(*x, *y));
                    }
                }
                std::printf("lift (%s) %.1f m/s %s: deepest two boxes %.3f m inside each other, %d of %zu asleep\n",
                            kind == 0 ? "0.6 m block at the foot" : "plate on the floor", v, awake ? "kept awake" : "sleeping",
                            deepest, asleep, column.size());
            }
}

// Lifts pushing a column's foot drawn by 80 seeds: the column's boxes
// (2 to 4, 0.3 to 0.5 m half sides, 5 to 20 kg), the lift (a block at the
// foot box's middle or a plate on the floor), its speed (0.2 to 1 m/s), how
// long it goes (0.5 to 3 s) and the host's frames. The deepest two boxes
// sit inside each other at the end, sleeping and kept awake.
float LiftScene(bool awake, unsigned seed, float* depthAsleepBoxes)
{
    tCheckRand r{seed * 747796405u + 2891336453u};
    cScene s(awake);
    const int n = 2 + int(r.Unit() * 3.0f);
    const float h = r.In(0.3f, 0.5f);
    std::vector<cPhysicsObject*> column;
    for (int k = 0; k < n; ++k)
        column.push_back(s.Box(kSpot + tVect3(0.0f, h + (2.0f * h + 0.005f) * float(k) + 0.01f, 0.0f), tVect3(h, h, h),
                               r.In(5.0f, 20.0f)));
    const bool plate = r.Unit() < 0.5f;
    const float v = r.In(0.2f, 1.0f), length = r.In(0.5f, 3.0f);
    const float frame = phys_check::kFrameLengths[int(r.Unit() * 4.0f)];
    s.Run(3.0f);
    cPhysicsObject* lift = plate ? s.Lift(kSpot + tVect3(-h - 1.21f, 0.1f, 0.0f), tVect3(1.2f, 0.1f, 1.2f))
                                 : s.Lift(column[0]->physObj->position + tVect3(-h - 0.31f, 0.0f, 0.0f), tVect3(0.3f, 0.3f, 0.3f));
    float t = 0.0f;
    while (t < length + 8.0f)
    {
        lift->SetLinearSpeed(t < length ? v : 0.0f, 0.0f, 0.0f);
        s.man->Update(frame);
        t += frame;
    }
    float deepest = 0.0f;
    *depthAsleepBoxes = 0.0f;
    for (size_t a = 0; a < column.size(); ++a)
        for (size_t b = a + 1; b < column.size(); ++b)
        {
            const _tBox* x = phys_check::ShapeBox(*s.man, column[a]->physObj->objIndex);
            const _tBox* y = phys_check::ShapeBox(*s.man, column[b]->physObj->objIndex);
            const float d = x && y ? phys_check::BoxDepth(*x, *y) : 0.0f;
            deepest = std::max(deepest, d);
            if (!column[a]->IsInActiveList() && !column[b]->IsInActiveList())
                *depthAsleepBoxes = std::max(*depthAsleepBoxes, d);
        }
    return deepest;
}

void Lifts()
{
    int inside = 0;
    float worst = 0.0f;
    for (unsigned seed = 1; seed <= 80; ++seed)
    {
        float asleep = 0.0f, unused = 0.0f;
        const float slept = LiftScene(false, seed, &asleep);
        const float awake = LiftScene(true, seed, &unused);
        worst = std::max(worst, asleep);
        if (slept > 0.02f && awake <= 0.02f)
        {
            ++inside;
            std::printf("  lift seed %u: boxes %.3f m inside each other (asleep: %.3f), kept awake %.3f\n", seed, slept, asleep,
                        awake);
        }
    }
    std::printf("lifts at a column's foot drawn by 80 seeds: %d leave boxes more than 2 cm inside each other where kept awake "
                "does not; deepest two sleeping boxes %.3f m\n",
                inside, worst);
}

void Roof()
{
    for (const float v : {0.5f, 2.0f})
        for (const bool awake : {false, true})
        {
            cScene s(awake);
            cPhysVehicle* car = s.Car(kSpot + tVect3(0.0f, 1.2f, 0.0f));
            car->SetOrientation(tVect3(0.0f, 0.0f, 3.1415927f));
            s.Run(4.0f);
            const bool slept = !car->IsInActiveList();
            const tVect3 at = car->physObj->position;
            car->SetLinearSpeed(v, 0.0f, 0.0f);
            for (int i = 0; getenv("ROOF_TRACE") && i < 40; ++i)
            {
                const cPhysObj& b = *car->physObj;
                std::printf("  %s step %d: y %.4f vx %.4f vy %.4f w %.3f %.3f %.3f contacts %d last %d bodies %d %s\n",
                            awake ? "awake" : "slept", i, b.position.y, b.linearSpeed.x, b.linearSpeed.y, b.angularSpeed.x,
                            b.angularSpeed.y, b.angularSpeed.z, b.nContacts, b.nLastTouches, b.nBodiesInContact,
                            car->IsInActiveList() ? "active" : "asleep");
                std::printf("      arm %.4f %.4f %.4f up %.5f %.5f %.5f\n", b.contactArm.x, b.contactArm.y, b.contactArm.z,
                            b.orientation.m[1][0], b.orientation.m[1][1], b.orientation.m[1][2]);
                s.man->Update(kStep);
            }
            s.Run(5.0f);
            const tVect3 d = car->physObj->position - at;
            std::printf("roof car %s before, shoved at %.1f m/s %s: slid %.3f m\n", slept ? "asleep" : "awake", v,
                        awake ? "kept awake" : "sleeping", std::sqrt(d.x * d.x + d.z * d.z));
        }
}

// The same shove on cars let go on their roofs from nine heights (each
// comes to rest a little differently turned), then on 60 drawn from seeds
// (height, heading, the shove's speed and way): the slides, and how many
// part from kept awake by more than 2 cm and a fifth.
float RoofSlide(bool awake, float height, float heading, const tVect3& shove)
{
    cScene s(awake);
    cPhysVehicle* car = s.Car(kSpot + tVect3(0.0f, height, 0.0f));
    // Half a turn about a level axis: on its roof, its heading set by the
    // axis.
    car->SetOrientation(3.1415927f * tVect3(std::cos(heading), 0.0f, std::sin(heading)));
    s.Run(4.0f);
    const tVect3 at = car->physObj->position;
    car->SetLinearSpeed(shove);
    s.Run(5.0f);
    const tVect3 d = car->physObj->position - at;
    return std::sqrt(d.x * d.x + d.z * d.z);
}

void RoofSpread()
{
    for (const float v : {0.5f, 2.0f})
    {
        std::string line[2];
        for (const bool awake : {false, true})
            for (int k = 0; k < 9; ++k)
            {
                char b[16];
                std::snprintf(b, sizeof b, " %.3f", double(RoofSlide(awake, 1.0f + 0.05f * float(k), 1.5707963f, tVect3(v, 0, 0))));
                line[awake] += b;
            }
        std::printf("roof cars from 9 heights shoved at %.1f m/s, slides (m): sleeping%s; kept awake%s\n", v, line[0].c_str(),
                    line[1].c_str());
    }
    // ROOF_SEEDS=first,count draws other cars than the usual 1-60.
    unsigned first = 1, count = 60;
    if (const char* e = std::getenv("ROOF_SEEDS"))
        std::sscanf(e, "%u,%u", &first, &count);
    int apart = 0, past2cm = 0;
    float worst = 0.0f;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        tCheckRand r{seed * 2246822519u + 3266489917u};
        const float height = r.In(1.0f, 1.6f), heading = r.In(-1.57f, 1.57f), v = r.In(0.3f, 2.5f), way = r.In(-3.1f, 3.1f);
        const tVect3 shove(v * std::cos(way), 0.0f, v * std::sin(way));
        const float slept = RoofSlide(false, height, heading, shove), awake = RoofSlide(true, height, heading, shove);
        const float off = std::fabs(slept - awake);
        if (off > std::max(0.02f, 0.2f * awake))
        {
            ++apart;
            std::printf("  roof seed %u (%.2f m, heading %.2f, %.2f m/s): slid %.3f m asleep, %.3f m kept awake\n", seed, height,
                        heading, v, slept, awake);
        }
        past2cm += off > 0.02f;
        worst = std::max(worst, off);
    }
    std::printf("roof cars drawn by %u seeds from %u: %d slide apart from kept awake by more than 2 cm and a fifth, "
                "%d by more than 2 cm; worst %.3f m\n",
                count, first, apart, past2cm, worst);
}

// The weak-force scenes: their boxes, at rest on the floor, each built at
// the spot given.
std::vector<cPhysicsObject*> WeakScene(cScene& s, int kind)
{
    std::vector<cPhysicsObject*> boxes;
    const tVect3 unit(0.5f, 0.5f, 0.5f);
    if (kind == 0)
        for (int i = 0; i < 3; ++i)
            boxes.push_back(s.Box(kSpot + tVect3(0, 0.5f + 0.995f * float(i), 0), unit, 10.0f));
    else if (kind == 1)
        for (int i = 0; i < 8; ++i)
            boxes.push_back(s.Box(kSpot + tVect3(0, 0.05f + 0.101f * float(i), 0), tVect3(1.0f, 0.05f, 0.15f), 5.0f,
                                  tVect3(0, (i % 2) ? 1.5707964f : 0.0f, 0)));
    else
        for (int row = 0; row < 6; ++row)
            for (int k = 0; k < 6 - row; ++k)
                boxes.push_back(
                    s.Box(kSpot + tVect3(-2.525f + 0.505f * float(row) + 1.01f * float(k), 0.501f + 1.002f * float(row), 0), unit,
                          10.0f));
    return boxes;
}

void Weak()
{
    const char* names[] = {"column of 3", "8 crossed planks", "pyramid of 21"};
    for (int kind = 0; kind < 3; ++kind)
        for (const bool awake : {true, false})
        {
            cScene s(false);
            const std::vector<cPhysicsObject*> boxes = WeakScene(s, kind);
            s.Run(4.0f);
            const int settled = s.Active();
            std::vector<tVect3> rest;
            for (cPhysicsObject* b : boxes)
                rest.push_back(b->physObj->position);
            for (cPhysicsObject* b : boxes)
                b->AddPermForce(10.0f * 0.001f * VectLen(b->physObj->Weight()) * tVect3(1.0f, 0.0f, 0.0f));   // the facade takes a tenth
            s.man->keptAwake = awake;
            s.man->ActivateAllObjects();
            float most[2] = {0.0f, 0.0f};
            for (int part = 0; part < 2; ++part)
            {
                s.Run(part == 0 ? 10.0f : 20.0f);
                for (size_t k = 0; k < boxes.size(); ++k)
                    most[part] = std::max(most[part], VectLen(boxes[k]->physObj->position - rest[k]));
            }
            std::printf("weak forces, %s %s (%d awake after settling): largest travel %.3f m at 10 s, %.3f m at 30 s\n",
                        names[kind], awake ? "kept awake" : "sleeping", settled, most[0], most[1]);
            if (std::getenv("WEAK_TRACE"))
                for (size_t k = 0; k < boxes.size(); ++k)
                {
                    const tVect3 d = boxes[k]->physObj->position - rest[k];
                    std::printf("  box %zu at %.3f %.3f: moved %.3f %.3f %.3f\n", k, rest[k].x - kSpot.x, rest[k].y - kFloorY, d.x,
                                d.y, d.z);
                }
        }
}

} // namespace

int main(int argc, char** argv)
{
    const phys_check::tNamedScene scenes[] = {{"hold", Hold}, {"pin", Pin},     {"walls", Walls},      {"lift", Lift},
                                              {"lifts", Lifts}, {"roof", Roof}, {"roofs", RoofSpread}, {"weak", Weak}};
    return phys_check::RunNamedScenes(argc, argv, scenes);
}
