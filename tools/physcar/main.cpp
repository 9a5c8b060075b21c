// physcar: the test car in the generated one-room level, measured so that a
// tree can be put beside another. Each scene prints its figures on a line:
//   park    the car parked, alone or carrying a 10 kg crate let go over it
//           (laid on its roof, dropped 1 m, and dropped off its middle as the
//           random sleeping check draws it) and let fall asleep, then kept
//           awake 30 s: untouched, its accelerator held at 0 every frame,
//           and pushed by 0.01 or 0.1 N (a thousandth or a hundredth of the
//           crate's weight) ahead, back, right or left: its travel;
//   load    the crate laid on the roof, on the middle and off it, kept
//           awake from then on: each second the car's travel, the
//           horizontal momentum of car and crate together (nothing but the
//           ground's grip and the drags acts on the two from outside) and
//           where the crate lies on the car;
//   drop    a crate dropped 1.5 m on the parked car, sleeping and kept
//           awake: where both are each second from 15 s, and how far apart
//           they end at 30 s;
//   drops   crates of 5 to 30 kg dropped on it off its middle, drawn by 40
//           seeds: those that end more than 2 cm apart sleeping and kept
//           awake (DROP_SEEDS=first,count draws others; DROP_TRACE=seed
//           traces that seed, DROP_EVERY=n every n steps; DROP_AUDIT=1
//           puts the kept-awake run to the energy audit, DROP_AUDIT=seed
//           traces that seed's audit over its first 2 s);
//   fall    let go level from 0.2 to 2 m: how far the landing rolls it;
//   spin    set turning on the spot once, either way: how far it turns;
//   coast   let go at 5 m/s on the flat, and pulled from rest as grades of
//           0.1 to 10% pull it, 10 s, no brake, kept awake and sleeping:
//           how far it rolls;
//   audit   the energy audit's hand-worked cases (Audit below).
//
//   physcar [scene...]   (all when none is named)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "phys_check_scene.h"

using phys_check::kStep;

namespace {

constexpr float kFloorY = 64.0f;
const tVect3 kSpot(160.0f, kFloorY, 160.0f);

using cScene = phys_check::cCheckScene;

tVect3 Row(const m3x3& m, int r) { return tVect3(m.m[r][0], m.m[r][1], m.m[r][2]); }

// Where the crate (0.6 m, 10 kg) is let go from, from the car's centre
// once the car has settled: laid on its roof (on the middle and off it),
// and dropped as
// the tests drop it and as the random sleeping check draws it (across,
// height, along).
const tVect3 kDrops[] = {{0.0f, 0.62f, 0.0f},  {0.4f, 0.62f, 0.6f},  {-0.5f, 0.62f, -0.8f},
                         {0.0f, 1.0f, 0.0f},   {0.3f, 1.3f, -0.5f},  {-0.25f, 2.2f, 0.6f}};
constexpr int kNDrops = int(sizeof kDrops / sizeof kDrops[0]);

void Park()
{
    static const char* const kHow[] = {"untouched", "accelerator at 0", "ahead", "behind", "to the right", "to the left"};
    for (int drop = -1; drop < kNDrops; ++drop)
        for (const float newtons : {0.01f, 0.1f})
            for (int how = 0; how < 6; ++how)
            {
                if (newtons > 0.01f && how < 2)
                    continue;
                cScene s(false);
                cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
                s.Run(3.0f);
                cPhysicsObject* crate = nullptr;
                float settled = 0.0f;
                if (drop >= 0)
                {
                    crate = snew<cPhysicsObject>(10.0f, 0.3f, 0.3f, 0.3f, 0);
                    crate->SetPosition(car->physObj->position + kDrops[drop]);
                    s.Add(crate, 0.3f, 0.3f, 0.3f);
                    // The landing sets the car rolling: it is let come to
                    // rest and fall asleep first.
                    int i = 0;
                    for (; i < 6000 && (car->IsInActiveList() || crate->IsInActiveList()); ++i)
                        s.man->Update(kStep);
                    s.Run(1.0f);
                    settled = float(i) * kStep;
                }
                s.man->keptAwake = true;
                s.man->ActivateAllObjects();
                const m3x3& o = car->physObj->orientation;
                const tVect3 right = Row(o, 0), fwd = Row(o, 2);
                const tVect3 way = how == 2 ? fwd : how == 3 ? -fwd : how == 4 ? right : -right;
                if (how >= 2)
                    car->AddPermForce(newtons * Unit(tVect3(way.x, 0.0f, way.z)));
                const tVect3 start = car->physObj->position;
                const tVect3 on = crate ? crate->physObj->position - start : nullVect;
                float fastest = 0.0f;
                for (int i = 0; i < 3000; ++i)
                {
                    if (how == 1)
                        car->PressAcceleration(0.0f);
                    s.man->Update(kStep);
                    fastest = std::fmax(fastest, VectLen(car->physObj->linearSpeed));
                }
                const tVect3 d = car->physObj->position - start;
                char what[64];
                if (how < 2)
                    std::snprintf(what, sizeof what, "%s", kHow[how]);
                else
                    std::snprintf(what, sizeof what, "%.2f N %s", double(newtons), kHow[how]);
                char load[160] = "";
                if (crate)
                    std::snprintf(load, sizeof load, " with a crate let go %.2f m up, %.2f m right, %.2f m ahead (asleep at %.1f s, "
                                  "on it at %.2f right, %.2f ahead)", double(kDrops[drop].y), double(kDrops[drop].x),
                                  double(kDrops[drop].z), double(settled), double(Dot(on, right)), double(Dot(on, fwd)));
                std::printf("parked car%s, %s, kept awake 30 s: %.2f cm (ahead %.2f, right %.2f), fastest %.4f m/s%s\n", load,
                            what, 100.0 * std::sqrt(d.x * d.x + d.z * d.z), 100.0 * double(Dot(d, fwd)),
                            100.0 * double(Dot(d, right)), double(fastest),
                            crate && crate->physObj->position.y < car->physObj->position.y + 0.4f ? " (the crate fell off)" : "");
            }
}

// The crate laid on the parked car's roof (the first three of kDrops), kept
// awake from then on for 30 s: each second the car's travel, the
// horizontal momentum of car and crate together, and the crate's place on
// the car (right, up, ahead).
void Load()
{
    for (int drop = 0; drop < 3; ++drop)
    {
        cScene s(true);
        cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
        s.Run(3.0f);
        cPhysicsObject* crate = snew<cPhysicsObject>(10.0f, 0.3f, 0.3f, 0.3f, 0);
        crate->SetPosition(car->physObj->position + kDrops[drop]);
        s.Add(crate, 0.3f, 0.3f, 0.3f);
        std::printf("crate laid %.2f m right, %.2f m ahead on the parked car, kept awake:\n", double(kDrops[drop].x),
                    double(kDrops[drop].z));
        const tVect3 start = car->physObj->position;
        for (int i = 1; i <= 3000; ++i)
        {
            s.man->Update(kStep);
            if (i % 100 != 0)
                continue;
            const cPhysObj& b = *car->physObj;
            const cPhysObj& c = *crate->physObj;
            const tVect3 p = b.linearSpeed / b.invMass + c.linearSpeed / c.invMass;
            const tVect3 d = b.position - start, on = c.position - b.position;
            const tVect3 right = Row(b.orientation, 0), up = Row(b.orientation, 1), fwd = Row(b.orientation, 2);
            std::printf("  %2d s: car %.3f m ahead, %.3f m right; momentum %.3f ahead, %.3f right; crate on it %.3f right, "
                        "%.3f up, %.3f ahead\n", i / 100, double(Dot(d, fwd)), double(Dot(d, right)), double(Dot(p, fwd)),
                        double(Dot(p, right)), double(Dot(on, right)), double(Dot(on, up)), double(Dot(on, fwd)));
        }
    }
}

// The crate dropped 1.5 m over the parked car's centre, sleeping and kept
// awake from the drop on: where the car and the crate are every second
// once the car has all but stopped, and where they end at 30 s.
void Drop()
{
    tVect3 ends[2][2];
    for (const bool awake : {false, true})
    {
        cScene s(false);
        cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
        s.Run(3.0f);
        s.man->keptAwake = awake;
        cPhysicsObject* crate = snew<cPhysicsObject>(10.0f, 0.3f, 0.3f, 0.3f, 0);
        crate->SetPosition(car->physObj->position + tVect3(0, 1.5f, 0));
        s.Add(crate, 0.3f, 0.3f, 0.3f);
        for (int i = 1; i <= 3000; ++i)
        {
            s.man->Update(kStep);
            const cPhysObj& b = *car->physObj;
            const cPhysObj& c = *crate->physObj;
            if (i % 100 == 0 && i >= 1500)
                std::printf("  %s %2d s: car %.4f %.4f %.4f v %.4f %.4f %.4f w %.4f %.4f %.4f%s; crate on it %.4f %.4f %.4f%s\n",
                            awake ? "kept awake" : "sleeping", i / 100, b.position.x - kSpot.x, b.position.y, b.position.z - kSpot.z,
                            b.linearSpeed.x, b.linearSpeed.y, b.linearSpeed.z, b.angularSpeed.x, b.angularSpeed.y,
                            b.angularSpeed.z, car->IsInActiveList() ? "" : " asleep", c.position.x - b.position.x,
                            c.position.y - b.position.y, c.position.z - b.position.z, crate->IsInActiveList() ? "" : " asleep");
        }
        ends[awake][0] = car->physObj->position;
        ends[awake][1] = crate->physObj->position;
    }
    std::printf("crate dropped 1.5 m on the parked car, 30 s: car %.2f cm, crate %.2f cm apart sleeping and kept awake\n",
                100.0 * double(VectLen(ends[0][0] - ends[1][0])), 100.0 * double(VectLen(ends[0][1] - ends[1][1])));
}

// The energy audit of physsleepcheck over a scene of the car and a crate,
// kept either way at once: with the car's suspension left out ([0]) and
// counted ([1]). The motion may rise only by what weight and the springs
// gave back.
struct tCarAudit
{
    cPhysManager* man = nullptr;
    cPhysicsObject* bodies[2] = {};
    cPhysVehicle* car = nullptr;
    double lastHeight[2] = {};
    phys_check::tSuspensionLedger ledger;
    phys_check::tEnergyAudit audit[2];
    double rise[2] = {};   // the most the motion rose past the allowance, tolerance kept (J)
    long riseStep[2] = {};
    long steps = 0;
    long traceFrom = -1, traceTo = -1;
    // The work the springs' pushes did on the hull, summed as the steps
    // applied them: the push the last step's end left for this step's
    // force pass, along the ground's normal, over the mount's travel.
    double work = 0.0;
    struct tWheelWas
    {
        bool pushes = false;
        tVect3 along, mount;
    } was[VEH_WHEELS];
    void SpringWork()
    {
        const cPhysObj& h = *car->physObj;
        for (unsigned i = 0; i < VEH_WHEELS && i < car->nWheels; ++i)
        {
            const cPhysSuspension& s = *car->suspensions[i];
            tVect3 mount;
            VectMul3x33(car->springOffsets[i], h.orientation, mount);
            mount += h.position;
            if (steps > 1 && was[i].pushes && s.length < s.restLength)
            {
                const float push = PHYS_HOST_FORCE_SCALE * (s.restLength - s.length + 0.1f) * s.springConst;
                work += double(push) * double(Dot(was[i].along, mount - was[i].mount));
            }
            const tVect3 g = car->wheels[i]->GroundNormal();
            const float l = VectLen(s.springVector);
            was[i].pushes = phys_check::WheelBears(*car, i) && l > 0.0f && l <= s.maxLength;
            was[i].along = l > 0.0f ? g * Dot(g, s.springVector * (1.0f / l)) : nullVect;
            was[i].mount = mount;
        }
    }
    void Step()
    {
        ++steps;
        SpringWork();
        double kinetic = 0.0, weight = 0.0, given = 0.0, height = 0.0;
        for (int i = 0; i < 2 && bodies[i]; ++i)
        {
            const phys_check::tBodyEnergy e = phys_check::BodyEnergy(*bodies[i]->physObj, kFloorY);
            kinetic += e.kinetic;
            weight += e.weight;
            height += e.height;
            if (steps > 1)
                given += std::max(0.0, lastHeight[i] - e.height);
            lastHeight[i] = e.height;
        }
        const double released = ledger.Given(*man, 0.0, 0.0);
        for (int k = 0; k < 2; ++k)
        {
            const double g = given + (k ? released : 0.0);
            if (steps > 1 && kinetic - audit[k].allowed - g > rise[k])
            {
                rise[k] = kinetic - audit[k].allowed - g;
                riseStep[k] = steps;
            }
            if (steps >= traceFrom && steps <= traceTo)
                std::printf("    step %4ld, suspension %-8s: motion %.3f J, allowed %.3f + given %.3f, rise past it %+.3f J\n",
                            steps, k ? "counted" : "left out", kinetic, audit[k].allowed, g, kinetic - audit[k].allowed - g);
            audit[k].Step(kinetic, g, false, weight, double(steps) * kStep);
        }
        if (steps < traceFrom || steps > traceTo)
            return;
        const double holds = phys_check::SuspensionEnergy(*car);
        std::printf("      springs hold %.3f J; motion, height and springs %.3f J; the springs' work so far %.3f J\n", holds,
                    kinetic + height + holds, work);
        for (int i = 0; i < 2 && bodies[i]; ++i)
        {
            const cPhysObj& b = *bodies[i]->physObj;
            std::printf("      %s: motion %.3f J, up %.4f m, speed %.4f %.4f %.4f, spin %.4f %.4f %.4f\n", i ? "crate" : "car",
                        phys_check::KineticEnergy(b), double(b.position.y - kFloorY), double(b.linearSpeed.x),
                        double(b.linearSpeed.y), double(b.linearSpeed.z), double(b.angularSpeed.x),
                        double(b.angularSpeed.y), double(b.angularSpeed.z));
        }
    }
    void Hook(cPhysManager& m, cPhysVehicle* c, cPhysicsObject* crate)
    {
        man = &m;
        car = c;
        bodies[0] = c;
        bodies[1] = crate;
        static_cast<phys_check::cCheckManager&>(m).onStep = [](void* p) { static_cast<tCarAudit*>(p)->Step(); };
        static_cast<phys_check::cCheckManager&>(m).onStepData = this;
    }
    void Print(const char* what) const
    {
        for (int k = 0; k < 2; ++k)
            std::printf("audit, %s, suspension %s: most rise past the allowance %.3f J (step %ld), excess %.3f J, %ld steps "
                        "over\n", what, k ? "counted" : "left out", rise[k], riseStep[k], audit[k].excess,
                        audit[k].stepsOver);
    }
};

// Crates of 5 to 30 kg dropped on the parked car from 1 to 2.5 m, off its
// middle by up to 0.4 m across and 0.8 m along, drawn by 40 seeds: how far
// the car and the crate end apart at 30 s sleeping and kept awake (audit:
// the energy audit over the run, from the crate's release).
tVect3 DropEnd(bool awake, unsigned seed, tVect3* crateEnd, tCarAudit* audit = nullptr)
{
    phys_check::tCheckRand r{seed * 2654435761u + 97u};
    cScene s(false);
    cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
    s.Run(3.0f);
    s.man->keptAwake = awake;
    cPhysicsObject* crate = snew<cPhysicsObject>(r.In(5.0f, 30.0f), 0.3f, 0.3f, 0.3f, 0);
    const tVect3 from(r.In(-0.4f, 0.4f), r.In(1.0f, 2.5f), r.In(-0.8f, 0.8f));
    crate->SetPosition(car->physObj->position + from);
    s.Add(crate, 0.3f, 0.3f, 0.3f);
    if (audit)
        audit->Hook(*s.man, car, crate);
    const char* trace = std::getenv("DROP_TRACE");
    if (!trace || unsigned(std::atoi(trace)) != seed)
    {
        s.Run(30.0f);
        *crateEnd = crate->physObj->position;
        return car->physObj->position;
    }
    // The traced seed: every DROP_EVERY steps (10) the car's and the
    // crate's horizontal momentum along the car, their energy (motion and
    // height over the floor, the springs' left out), the car's place, speed
    // and spin, and the crate's place on it and speed (DROP_POSE=1: the
    // car's and the crate's tilt too).
    std::printf("  seed %u: crate %.2f kg let go %.4f %.4f %.4f from the car's centre\n", seed,
                1.0 / double(crate->physObj->invMass), double(from.x), double(from.y), double(from.z));
    const int every = std::getenv("DROP_EVERY") ? std::max(1, std::atoi(std::getenv("DROP_EVERY"))) : 10;
    for (int i = 1; i <= 3000; ++i)
    {
        s.man->Update(kStep);
        if (i % every != 0)
            continue;
        const cPhysObj& b = *car->physObj;
        const cPhysObj& c = *crate->physObj;
        const tVect3 fwd = Unit(tVect3(b.orientation.m[2][0], 0.0f, b.orientation.m[2][2]));
        const tVect3 p = b.linearSpeed / b.invMass + c.linearSpeed / c.invMass;
        const double e = phys_check::KineticEnergy(b) + phys_check::KineticEnergy(c) +
                         9.81 * ((b.position.y - kFloorY) / b.invMass + (c.position.y - kFloorY) / c.invMass);
        std::printf("  %s %5.2f s: p %.4f E %.3f car %.4f %.4f %.4f v %.4f %.4f %.4f w %.4f %.4f %.4f; crate on it %.4f %.4f "
                    "%.4f v %.4f %.4f %.4f\n", awake ? "awake" : "sleeping", double(i) * double(kStep), double(p | fwd), e,
                    b.position.x - kSpot.x, b.position.y, b.position.z - kSpot.z, b.linearSpeed.x, b.linearSpeed.y,
                    b.linearSpeed.z, b.angularSpeed.x, b.angularSpeed.y, b.angularSpeed.z, c.position.x - b.position.x,
                    c.position.y - b.position.y, c.position.z - b.position.z, c.linearSpeed.x, c.linearSpeed.y, c.linearSpeed.z);
        if (std::getenv("DROP_POSE"))
            std::printf("    car forward's rise %.4f, up %.4f %.4f %.4f; crate axes' rise %.4f %.4f %.4f\n",
                        double(b.orientation.m[2][1]), double(b.orientation.m[1][0]), double(b.orientation.m[1][1]),
                        double(b.orientation.m[1][2]), double(c.orientation.m[0][1]), double(c.orientation.m[1][1]),
                        double(c.orientation.m[2][1]));
    }
    *crateEnd = crate->physObj->position;
    return car->physObj->position;
}

void Drops()
{
    unsigned first = 1, count = 40;
    if (const char* e = std::getenv("DROP_SEEDS"))
        std::sscanf(e, "%u,%u", &first, &count);
    const bool audited = std::getenv("DROP_AUDIT") != nullptr;
    int apart = 0, over[2] = {};
    float worst = 0.0f;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        tVect3 c0, c1;
        tCarAudit audit;
        if (audited && unsigned(std::atoi(std::getenv("DROP_AUDIT"))) == seed)
        {
            audit.traceFrom = 1;
            audit.traceTo = 200;
        }
        const tVect3 a = DropEnd(false, seed, &c0), b = DropEnd(true, seed, &c1, audited ? &audit : nullptr);
        if (audited)
        {
            for (int k = 0; k < 2; ++k)
                over[k] += audit.audit[k].excess > 0.0 ? 1 : 0;
            std::printf("  drop seed %u kept awake: most rise past the allowance %.3f J (step %ld) with the suspension "
                        "left out, %.3f J (step %ld) counted; excess %.3f and %.3f J\n", seed, audit.rise[0],
                        audit.riseStep[0], audit.rise[1], audit.riseStep[1], audit.audit[0].excess, audit.audit[1].excess);
        }
        const float off = std::fmax(VectLen(a - b), VectLen(c0 - c1));
        worst = std::fmax(worst, off);
        if (off > 0.02f)
        {
            ++apart;
            std::printf("  drop seed %u: car %.3f m, crate %.3f m apart sleeping and kept awake\n", seed, VectLen(a - b),
                        VectLen(c0 - c1));
        }
    }
    std::printf("crates dropped on the parked car drawn by %u seeds from %u: %d end more than 2 cm apart sleeping and kept awake; "
                "worst %.3f m\n", count, first, apart, double(worst));
    if (audited)
        std::printf("energy audit kept awake: %d seeds over with the suspension left out, %d counted\n", over[0], over[1]);
}

// The parked car set turning on the spot once, either way, at 0.5 and
// 2 rad/s, kept awake: how far it has turned after 2 s.
void Spin()
{
    for (const float rate : {0.5f, 2.0f})
        for (const float way : {1.0f, -1.0f})
        {
            cScene s(true);
            cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
            s.Run(3.0f);
            const tVect3 fwd0 = Row(car->physObj->orientation, 2);
            car->SetAngularSpeed(0.0f, way * rate, 0.0f);
            s.Run(2.0f);
            const tVect3 fwd = Row(car->physObj->orientation, 2);
            const float turned = std::atan2(fwd0.z * fwd.x - fwd0.x * fwd.z, fwd0.x * fwd.x + fwd0.z * fwd.z);
            std::printf("car set turning on the spot at %+.1f rad/s: turned %.2f deg in 2 s\n", double(way * rate),
                        double(turned) * 57.29578);
        }
}

// The car let go level from heights of 0.2 to 2 m over the floor, kept
// awake: how far its landing sets it rolling and sliding in 10 s.
void Fall()
{
    for (int k = 0; k < 10; ++k)
    {
        const float height = 0.2f + 0.2f * float(k);
        cScene s(true);
        cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.55f + height, 0));
        const tVect3 start = car->physObj->position;
        const m3x3& o = car->physObj->orientation;
        const tVect3 right = Row(o, 0), fwd = Row(o, 2);
        s.Run(10.0f);
        const tVect3 d = car->physObj->position - start;
        std::printf("car let go %.1f m over the floor: after 10 s %.3f m ahead, %.3f m right, %.3f m/s\n", double(height),
                    double(Dot(d, fwd)), double(Dot(d, right)), double(VectLen(car->physObj->linearSpeed)));
    }
}

// The audit's hand-worked cases, kept awake 6 s: the car let fall level
// (every joule of its motion came from its weight or from its springs,
// which hold nothing in the air; the work their pushes took from the hull
// is printed beside what they hold at the end, alike for springs that
// push as their length is), the same with its dampers off (the landing's
// bounce then rises well past the motion's allowance unless what the
// springs hold is counted), the parked car's hull lifted and let fall onto
// its springs, and a crate dropped on the parked car.
// Each prints the most the motion rose past the audit's allowance (J,
// tolerance kept), its excess and steps over, with the suspension counted
// and left out; AUDIT_TRACE=n prints the n-th case's audit step by step
// over its first 1.5 s (0: the first). First, the parked car's springs
// beside the energy worked out by hand from its weight: four springs bear
// it level, each pushing a tenth of (x + 0.1) times its stiffness.
void Audit()
{
    {
        cScene s(true);
        cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, 0));
        s.Run(6.0f);
        const cPhysSuspension& sp = *car->suspensions[0];
        const double k = double(PHYS_HOST_FORCE_SCALE) * double(sp.springConst);
        const double x = VectLen(car->physObj->Weight()) / (double(VEH_WHEELS) * k) - 0.1;
        const double byHand = double(VEH_WHEELS) * k * (0.5 * x * x + 0.1 * x);
        std::printf("audit, parked car: its springs hold %.4f J, by hand %.4f J (each %.4f m short of its rest length)\n",
                    phys_check::SuspensionEnergy(*car), byHand, x);
    }
    const int traced = std::getenv("AUDIT_TRACE") ? std::atoi(std::getenv("AUDIT_TRACE")) : -1;
    int index = 0;
    const auto run = [&](float fall, bool dampers, float lift, float crateKg) {
        char what[96];
        if (fall > 0.0f)
            std::snprintf(what, sizeof what, "car let fall %.1f m%s", double(fall), dampers ? "" : ", dampers off");
        else if (lift > 0.0f)
            std::snprintf(what, sizeof what, "parked hull lifted %.0f cm", 100.0 * double(lift));
        else
            std::snprintf(what, sizeof what, "%.0f kg crate dropped on the parked car", double(crateKg));
        cScene s(true);
        cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f + fall, 0));
        if (!dampers)
            car->SetSuspConst(phys_vehicle_test::kVehSpring, 0.0f);
        cPhysicsObject* crate = nullptr;
        if (fall <= 0.0f)
        {
            s.Run(3.0f);
            if (lift > 0.0f)
                car->SetPosition(car->physObj->position + tVect3(0, lift, 0));
            if (crateKg > 0.0f)
            {
                crate = snew<cPhysicsObject>(crateKg, 0.3f, 0.3f, 0.3f, 0);
                crate->SetPosition(car->physObj->position + tVect3(0.2f, 1.3f, -0.4f));
                s.Add(crate, 0.3f, 0.3f, 0.3f);
            }
        }
        tCarAudit a;
        if (traced == index)
        {
            a.traceFrom = 1;
            a.traceTo = 150;
        }
        a.Hook(*s.man, car, crate);
        s.Run(6.0f);
        s.man->onStep = nullptr;
        a.Print(what);
        if (fall > 0.0f)
            std::printf("  its springs took %.3f J from the hull as the steps pushed and hold %.3f J at the end\n", -a.work,
                        phys_check::SuspensionEnergy(*car));
        ++index;
    };
    for (const float h : {0.1f, 0.3f, 1.0f})
        run(h, true, 0.0f, 0.0f);
    for (const float h : {0.1f, 0.3f, 1.0f})
        run(h, false, 0.0f, 0.0f);
    for (const float lift : {0.05f, 0.2f})
        run(0.0f, true, lift, 0.0f);
    for (const float kg : {10.0f, 30.0f})
        run(0.0f, true, 0.0f, kg);
}

void Coast()
{
    for (const bool awake : {true, false})
        for (const float grade : {-1.0f, 0.001f, 0.002f, 0.003f, 0.005f, 0.01f, 0.03f, 0.1f})
        {
            cScene s(awake);
            cPhysVehicle* car = s.Car(kSpot + tVect3(0, 0.8f, -40.0f));
            s.Run(3.0f);
            const tVect3 fwd = Row(car->physObj->orientation, 2);
            if (grade < 0.0f)
                car->SetLinearSpeed(5.0f * fwd.x, 0.0f, 5.0f * fwd.z);
            else
                car->AddPermForce(fwd * (phys_vehicle_test::kVehMass * 9.81f * grade));
            const tVect3 start = car->physObj->position;
            s.Run(10.0f);
            const float went = Dot(car->physObj->position - start, fwd);
            if (grade < 0.0f)
                std::printf("coast %s from 5 m/s on the flat, 10 s: %.3f m, %.3f m/s at the end\n",
                            awake ? "kept awake" : "sleeping", went, VectLen(car->physObj->linearSpeed));
            else
                std::printf("coast %s pulled as a %.1f%% grade pulls, 10 s: %.3f m, %.3f m/s at the end\n",
                            awake ? "kept awake" : "sleeping", 100.0 * double(grade), went,
                            VectLen(car->physObj->linearSpeed));
        }
}

} // namespace

int main(int argc, char** argv)
{
    static const phys_check::tNamedScene scenes[] = {{"park", Park}, {"load", Load}, {"drop", Drop}, {"drops", Drops}, {"spin", Spin}, {"fall", Fall}, {"coast", Coast}, {"audit", Audit}};
    return phys_check::RunNamedScenes(argc, argv, scenes);
}
