// carriedstack [first seed] [seeds]: random stacks on random carriers in
// the generated "onebox" level. Each seed draws a carrier (a slab of 20 to
// 100 kg, floor friction 0.1 like a sled or 0.7), a column of one to three
// boxes lying on it (1 to 30 kg, friction 0.3 to 0.9, a few centimetres
// off centre) and a drive along a random level direction: a host force
// (100 to 1500 N, the facade taking a tenth of what it is given), or a
// speed of 0.5 to 4 m/s the host sets from rest and holds. It also draws
// the length of the host's frames (0.01, 1/60, 0.02 or 1/30 s, or drawn
// each frame up to 1/30 s): the host sets the hold once a frame and gives
// the push once a frame, its impulse the frame's; whether the boxes carry
// a weak permanent force (a thousandth of their weight, level, each its
// own way); and a time to save the sleeping run and go on from its load.
// Each scene settles a second, is driven 2 s, and runs with the manager
// putting bodies to sleep and kept awake.
//
// Per box, its travel along the drive beside the carrier's:
//   against  it went more than 2 cm the other way while the carrier went
//            forward (friction pulled it back against its carrier);
//   ahead    it went more than 3 cm farther than the carrier;
//   slip     a single box on a carrier held from rest at v (where the
//            carrier keeps its speed): its slip back beside v^2 / (2 mu g);
//            off by a quarter and a centimetre counts;
//   apart    its travel beside the carrier's, sleeping, differs from the
//            kept-awake run's by more than a fifth and 5 cm.
// A box no longer on the carrier's top at the end (slipped off it) is
// left out: the floor moved it last. And per run:
//   held     a held carrier ends more than 2 cm off its speed times the
//            time of the steps it was held for, or tilted more than 5
//            degrees;
//   frames   kept awake, the carrier or a box ends more than 2 cm from
//            where the same scene driven in frames of one step ends,
//            driven over the same steps (the host's frames start and end
//            the drive on their own edges, up to a frame past 1 s and 3 s:
//            the drive's first and last step are the framed run's, and a
//            push's first step takes the share the framed host gave it);
//   weak     kept awake, a body ends more than 2 cm from where it ends
//            without the weak forces;
//   save     the saved run's carrier or a box ends more than 3 cm from the
//            unsaved run's (sleeping); "save parted" counts those of them
//            that end that far from it in the twin too (the unsaved run,
//            its bodies moved by one float step at the save time and not
//            saved, phys_check::NudgeMovable; run only for a seed with a
//            save flag): a rounding at the save parts them as readily as
//            the load, a tumble; flung: after the load a body goes faster
//            than it did from there on unsaved, by 0.5 m/s and a fifth;
//   energy   the bodies' motion rose past what their weight, the host's
//            pushes and the weak forces gave it (a held carrier's drive
//            cannot be told: the audit is off while it is held).
// Prints one line per flag and the counts, with seeds to trace (a kept-awake
// run's flags counted apart, as "held awake"); exit status 0.
//
// carriedstack -t: the figure table instead. Two 10 kg unit boxes on a
// 50 kg box (3 x 1 x 2 m, floor friction 0.7) pushed along +x for 4 s
// (host forces 1000 to 8000) or held at 0.5 and 2 m/s; one box on a sled
// (floor friction 0.1) held at 2 and 4 m/s for 2 s beside Coulomb's slip;
// then the carrier held at 0.5 and 2 m/s and pushed with 2000 for 2 s in
// frames of 0.01, 1/60, 0.02 and 1/30 s. Travel along x, the carrier's
// tilt and the energy audit's excess, kept awake and sleeping.
//
// PROBE_COPY=groups has the loaded bodies take those fields from the
// unsaved ones at the load (phys_check::ProbeCopy), to weigh each gap of
// the load by the save flags; PLANES_V=1 prints, at each load, the bodies
// whose carried-over planes differ from the unsaved run's, with their
// speed and spin and those of the body under them (the slot before).
//
// carriedstack -s seed [asleep]: that seed's scene, and its run (kept
// awake unless a third argument is given; asleep, the run saved and loaded
// at the seed's time) every 5 frames of the drive:
// travel along the drive, height and speeds of the carrier, its spin and
// up axis, then each box's travel, height and speed; last, the steps the
// drive lasted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "phys_check_host.h"
#include "phys_probe.h"
#include "physics/phys_bridge.h"
#include "physics/phys_list.h"
#include "physics/phys_world_params.h"

namespace {

using phys_check::cLevelEntity;
using phys_check::kStep;

const tVect3 kSpot(160.0f, 64.0f, 160.0f);   // open floor of the room
constexpr float kSettle = 1.0f;              // s before the drive

bool trace = false;   // -s: the carrier and the boxes every 5 frames of the drive

// The runtime's classic generator, for seeds of our own.
struct tRand
{
    unsigned s;
    float Unit()
    {
        s = s * 214013u + 2531011u;
        return float((s >> 16) & 0x7FFF) / 32767.0f;
    }
    float In(float a, float b) { return a + (b - a) * Unit(); }
};

struct tScene
{
    tVect3 carrierHalf;
    float carrierKg, floorFriction;
    int n;
    float half[3], kg[3], friction[3], offX[3], offZ[3];
    bool hold;
    float amount;   // force (host units) or speed
    tVect3 dir;
    int steps = 200;   // of the drive
    // The host's frames, the boxes' weak forces and when the sleeping run
    // is saved and loaded (s from the start; negative: never).
    float frame = kStep;
    unsigned frameSeed = 1;
    bool weak = false;
    tVect3 weakDir[3] = {};
    float saveAt = -1.0f;
    bool twin = false;   // at saveAt, the bodies are moved a float step, not saved
    float watchFrom = -1.0f;   // s: the bodies' most speed is taken from here
    // Non-negative: the drive starts after this many steps and lasts
    // `steps` steps (frames of one step), in place of starting at kSettle;
    // a push's first frame then gives the share of its step past
    // driveCarried (s), the time the framed run's host started into it.
    int driveAt = -1;
    float driveCarried = 0.0f;
};

tScene Draw(unsigned seed)
{
    tRand r{seed * 2654435761u + 12345u};
    tScene s;
    s.carrierHalf = tVect3(r.In(1.0f, 2.0f), r.In(0.25f, 0.6f), r.In(1.0f, 1.5f));
    s.carrierKg = r.In(20.0f, 100.0f);
    s.floorFriction = r.Unit() < 0.5f ? 0.1f : 0.7f;
    s.n = 1 + int(r.Unit() * 2.999f);
    for (int i = 0; i < s.n; ++i)
    {
        s.half[i] = r.In(0.25f, 0.5f);
        s.kg[i] = r.In(1.0f, 30.0f);
        s.friction[i] = r.In(0.3f, 0.9f);
        s.offX[i] = r.In(-0.05f, 0.05f);
        s.offZ[i] = r.In(-0.05f, 0.05f);
    }
    s.hold = r.Unit() < 0.5f;
    s.amount = s.hold ? r.In(0.5f, 4.0f) : r.In(1000.0f, 15000.0f);
    const float a = r.In(0.0f, 6.2831853f);
    s.dir = tVect3(std::cos(a), 0.0f, std::sin(a));
    // Drawn after the scene, so each seed keeps the scene it had.
    s.frame = phys_check::kFrameLengths[std::min(phys_check::kFrameKinds - 1, int(r.Unit() * phys_check::kFrameKinds))];
    s.frameSeed = seed;
    s.weak = r.Unit() < 0.5f;
    for (tVect3& w : s.weakDir)
    {
        const float b = r.In(0.0f, 6.2831853f);
        w = tVect3(std::cos(b), 0.0f, std::sin(b));
    }
    s.saveAt = r.In(0.2f, kSettle + 0.01f * float(s.steps));
    s.watchFrom = s.saveAt;
    return s;
}

struct tRun
{
    float carrier = 0.0f;
    float box[3] = {};
    bool on[3] = {};   // still lying on the carrier's top at the end
    float tilt = 0.0f;   // of the carrier's up axis, degrees
    float peak[4] = {};   // most speed of carrier and boxes after the save time
    double energy = 0.0, energyAt = 0.0;   // the audit's excess (J) and when
    long firstStep = -1, driveSteps = 0;   // steps before the drive, and in it
    float carried = 0.0f;   // the manager's time past its last step when the drive began
};

// The audit's view of the scene over its steps.
struct tAudit
{
    std::vector<cPhysicsObject*>* bodies = nullptr;
    bool driven = false;
    std::vector<tVect3> weak, last;
    std::vector<double> height;
    phys_check::tEnergyAudit audit;
    long steps = 0;
    void Step()
    {
        ++steps;
        double kinetic = 0.0, weight = 0.0, given = 0.0;
        for (size_t i = 0; i < bodies->size(); ++i)
        {
            const cPhysObj& b = *(*bodies)[i]->physObj;
            const phys_check::tBodyEnergy e = phys_check::BodyEnergy(b, kSpot.y);
            kinetic += e.kinetic;
            weight += e.weight;
            if (i < last.size())
            {
                const tVect3 moved = b.position - last[i];
                given += std::max(0.0, height[i] - e.height) + double(Dot(weak[i], moved));
                given += phys_check::HostPushWork(b, moved);
            }
            if (last.size() <= i)
            {
                last.push_back(b.position);
                height.push_back(e.height);
            }
            last[i] = b.position;
            height[i] = e.height;
        }
        audit.Step(kinetic, given, driven, weight, double(steps) * kStep);
    }
};

tRun Run(const tScene& s, bool keptAwake)
{
    tRun out;
    cPhysManager::countManIndex = -1;
    PhysWorldInit(0);
    g_bsp = phys_check::Level();
    std::vector<std::unique_ptr<cLevelEntity>> entities;
    std::vector<cPhysicsObject*> bodies;
    {
        phys_check::tManagerPtr m = phys_check::NewManager(8, 0, keptAwake);
        const auto add = [&](const tVect3& at, const tVect3& h, float kg, float mu) {
            cPhysicsObject* o = snew<cPhysicsObject>(kg, h.x, h.y, h.z, 0);
            o->SetPosition(at);
            o->TestAllColisions();
            o->SetFrictionCoef(mu);
            entities.push_back(std::make_unique<cLevelEntity>(o));
            m->AddObject(o, h.x, h.y, h.z);
            m->AddObject2ForceActivate(o);
            m->ActivateObjects();
            bodies.push_back(o);
            return o;
        };
        cPhysicsObject* carrier = add(kSpot + tVect3(0, s.carrierHalf.y, 0), s.carrierHalf, s.carrierKg, s.floorFriction);
        float y = 2.0f * s.carrierHalf.y;
        tAudit audit;
        audit.bodies = &bodies;
        audit.weak.push_back(nullVect);
        for (int i = 0; i < s.n; ++i)
        {
            cPhysicsObject* o = add(kSpot + tVect3(s.offX[i], y + s.half[i], s.offZ[i]),
                                    tVect3(s.half[i], s.half[i], s.half[i]), s.kg[i], s.friction[i]);
            y += 2.0f * s.half[i] - 0.005f;
            // A thousandth of its weight; the facade takes a tenth.
            const tVect3 w = s.weak ? 0.001f * VectLen(o->physObj->Weight()) * s.weakDir[i] : nullVect;
            if (s.weak)
                o->AddPermForce(10.0f * w);
            audit.weak.push_back(w);
        }
        const auto hook = [&] {
            m->onStep = [](void* p) { static_cast<tAudit*>(p)->Step(); };
            m->onStepData = &audit;
        };
        hook();
        std::vector<tVect3> start;
        const float end = kSettle + kStep * float(s.steps);
        phys_check::tFrames frames{s.frame, s.frameSeed};
        bool saved = false;
        int frame = 0;
        const auto running = [&](float t) {
            return s.driveAt >= 0 ? audit.steps < long(s.driveAt) + s.steps : t < end - 1e-4f;
        };
        for (float t = 0.0f; running(t); ++frame)
        {
            const float dt = frames.Next();
            const bool drive = s.driveAt >= 0 ? audit.steps >= s.driveAt : t >= kSettle - 1e-4f;
            if (drive && start.empty())
            {
                for (cPhysicsObject* b : bodies)
                    start.push_back(b->physObj->position);
                out.firstStep = audit.steps;
                out.carried = m->timeRest;
            }
            audit.driven = false;
            if (drive && s.hold)
            {
                const tVect3 v = s.amount * s.dir;
                carrier->SetLinearSpeed(v.x, carrier->physObj->linearSpeed.y, v.z);
                audit.driven = true;
            }
            else if (drive)
            {
                // The force over the frame: its impulse is the frame's, shared
                // among the frame's steps.
                const float share = s.driveAt >= 0 && audit.steps == s.driveAt ? 1.0f - s.driveCarried / kStep : 1.0f;
                const tVect3 f = (share * dt / kStep) * s.amount * s.dir;
                carrier->AddInstForce(f);
            }
            m->Update(dt);
            t += dt;
            if (s.twin && s.saveAt >= 0.0f && !saved && t >= s.saveAt)
            {
                phys_check::NudgeMovable(*m);
                saved = true;
            }
            if (s.saveAt >= 0.0f && !saved && t >= s.saveAt)
            {
                const std::string block = phys_check::Save(*m);
                const float rest = m->timeRest;
                phys_check::DropEntities(entities);
                auto unsaved = std::move(m);
                cPhysManager::countManIndex = -1;
                m = phys_check::NewManager(8, 0, keptAwake);
                phys_check::Load(*m, block, entities, rest);
                // PROBE_COPY=groups: what the loaded bodies take from the
                // unsaved ones (phys_check::ProbeCopy), to weigh the load's gaps.
                if (const char* groups = std::getenv("PROBE_COPY"))
                    phys_check::ProbeCopy(*m, *unsaved, groups);
                // PLANES_V=1: each body's carried-over planes, unsaved and
                // loaded, where they differ.
                for (int i = 0; std::getenv("PLANES_V") && i < m->objectSlots; ++i)
                {
                    const cPhysicsObject* a = unsaved->objects[i];
                    const cPhysicsObject* b = m->objects[i];
                    if (!a || !b)
                        continue;
                    std::string u, l;
                    char text[64];
                    for (int k = 0; k < a->physObj->nContacts; ++k)
                        if (a->physObj->contacts[k].otherIndex == -1)
                        {
                            const tVect3& n = a->physObj->contacts[k].normal;
                            std::snprintf(text, sizeof(text), " (%.3f %.3f %.3f)", n.x, n.y, n.z);
                            u += text;
                        }
                    for (int k = 0; k < b->physObj->nContacts; ++k)
                        if (b->physObj->contacts[k].otherIndex == -1)
                        {
                            const tVect3& n = b->physObj->contacts[k].normal;
                            std::snprintf(text, sizeof(text), " (%.3f %.3f %.3f)", n.x, n.y, n.z);
                            l += text;
                        }
                    if (u != l)
                        std::printf("  b%d v %.3f %.3f %.3f w %.3f under v %.3f w %.3f: unsaved%s; loaded%s\n", i,
                                    a->physObj->linearSpeed.x, a->physObj->linearSpeed.y, a->physObj->linearSpeed.z,
                                    VectLen(a->physObj->angularSpeed),
                                    i > 0 ? unsaved->objects[i - 1]->physObj->linearSpeed.y : 0.0f,
                                    i > 0 ? VectLen(unsaved->objects[i - 1]->physObj->angularSpeed) : 0.0f, u.c_str(),
                                    l.c_str());
                }
                unsaved.reset();
                for (size_t i = 0; i < bodies.size(); ++i)
                    bodies[i] = m->objects[i];
                carrier = bodies[0];
                hook();
                saved = true;
            }
            if (s.watchFrom >= 0.0f && t >= s.watchFrom)
                for (size_t i = 0; i < bodies.size() && i < 4; ++i)
                    out.peak[i] = std::max(out.peak[i], VectLen(bodies[i]->physObj->linearSpeed));
            if (trace && drive && frame % 5 == 0)
            {
                const cPhysObj& c = *carrier->physObj;
                tVect3 up;
                VectMul3x33(c.axisY, c.auxBasis, up);
                std::printf("%5.2f c %+.3f %+.3f v %+.3f %+.3f w %+.3f %+.3f %+.3f up %+.3f %+.3f", t - kSettle,
                            Dot(c.position - start[0], s.dir), c.position.y - start[0].y, Dot(c.linearSpeed, s.dir),
                            c.linearSpeed.y, c.angularSpeed.x, c.angularSpeed.y, c.angularSpeed.z, up.x, up.y);
                for (size_t b = 1; b < bodies.size(); ++b)
                    std::printf(" | %+.3f %+.3f %+.3f", Dot(bodies[b]->physObj->position - start[b], s.dir),
                                bodies[b]->physObj->position.y - start[b].y, Dot(bodies[b]->physObj->linearSpeed, s.dir));
                std::printf("\n");
            }
        }
        out.driveSteps = audit.steps - out.firstStep;
        if (trace)
            std::printf("driven over steps %ld to %ld (%ld steps)\n", out.firstStep + 1, audit.steps, out.driveSteps);
        out.energy = audit.audit.excess;
        out.energyAt = audit.audit.worstTime;
        out.carrier = Dot(carrier->physObj->position - start[0], s.dir);
        {
            const cPhysObj& c = *carrier->physObj;
            tVect3 up;
            VectMul3x33(c.axisY, c.auxBasis, up);
            out.tilt = std::acos(std::fmin(std::fabs(up.y) / std::fmax(VectLen(up), 1e-6f), 1.0f)) * 57.29578f;
        }
        const float topFace = carrier->physObj->position.y + s.carrierHalf.y;
        for (int i = 0; i < s.n; ++i)
        {
            const cPhysObj& b = *bodies[size_t(i) + 1]->physObj;
            out.box[i] = Dot(b.position - start[size_t(i) + 1], s.dir);
            out.on[i] = b.position.y > topFace && std::fabs(Dot(b.position - carrier->physObj->position, s.dir)) <
                                                         std::fmax(s.carrierHalf.x, s.carrierHalf.z) + 0.5f;
        }
        phys_check::DropEntities(entities);
    }
    if (g_pPhysBridge)
    {
        cPhysBridge* b = g_pPhysBridge;
        g_pPhysBridge = nullptr;
        sdelete(b);
    }
    cPhysManager::countManIndex = -1;
    g_bsp = nullptr;
    return out;
}

tScene TableScene(bool hold, float amount, bool sled)
{
    tScene s{};
    s.carrierHalf = tVect3(1.5f, 0.5f, 1.0f);
    s.carrierKg = 50.0f;
    s.floorFriction = sled ? 0.1f : 0.7f;
    s.n = sled ? 1 : 2;
    for (int i = 0; i < s.n; ++i)
    {
        s.half[i] = 0.5f;
        s.kg[i] = 10.0f;
        s.friction[i] = 0.7f;
    }
    s.hold = hold;
    s.amount = amount;
    s.dir = tVect3(1.0f, 0.0f, 0.0f);
    s.steps = sled ? 200 : 400;
    return s;
}

int Table()
{
    std::printf("%-20s %-6s %8s %8s %8s %6s  %s\n", "drive", "run", "carrier", "box 0", "box 1", "tilt", "energy past the audit");
    const auto row = [](const char* name, const tScene& s) {
        for (const bool awake : {true, false})
        {
            const tRun r = Run(s, awake);
            std::printf("%-20s %-6s %+8.3f", name, awake ? "awake" : "asleep", r.carrier);
            if (s.n == 0)
                std::printf(" %17s", "");
            else if (s.n == 2)
                std::printf(" %+8.3f %+8.3f", r.box[0], r.box[1]);
            else
                std::printf(" %+8.3f", r.box[0]);
            if (s.n == 1)
                std::printf(" slip %.3f Coulomb %.3f", r.carrier - r.box[0],
                            s.amount * s.amount / (2.0f * s.friction[0] * 9.81f));
            std::printf(" %5.1f  %.2f J\n", r.tilt, r.energy);
        }
    };
    char name[32];
    for (const float push : {1000.0f, 2000.0f, 4000.0f, 8000.0f})
    {
        std::snprintf(name, sizeof name, "push %.0f", push);
        row(name, TableScene(false, push, false));
    }
    {
        tScene s = TableScene(false, 8000.0f, false);
        s.n = 0;
        row("alone 8000", s);
    }
    for (const float v : {0.5f, 2.0f})
    {
        std::snprintf(name, sizeof name, "held %.1f", v);
        row(name, TableScene(true, v, false));
    }
    for (const float v : {2.0f, 4.0f})
    {
        std::snprintf(name, sizeof name, "sled %.0f", v);
        row(name, TableScene(true, v, true));
    }
    // The same drives for 2 s at the host's frame lengths.
    for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 4; ++f)
        {
            tScene s = d < 2 ? TableScene(true, d == 0 ? 0.5f : 2.0f, false) : TableScene(false, 2000.0f, false);
            s.steps = 200;
            s.frame = phys_check::kFrameLengths[f];
            std::snprintf(name, sizeof name, "%s %s 2s", d == 0 ? "held 0.5" : d == 1 ? "held 2.0" : "push 2000",
                          phys_check::tFrames{s.frame}.Name().c_str());
            row(name, s);
        }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == 't')
        return Table();
    if (argc > 2 && argv[1][0] == '-' && argv[1][1] == 's')
    {
        tScene s = Draw(unsigned(std::atoi(argv[2])));
        std::printf("carrier %.2f %.2f %.2f %.0f kg floor %.1f; %s %.2f dir %.2f %.2f; frames %s%s, saved at %.2f s\n",
                    s.carrierHalf.x, s.carrierHalf.y, s.carrierHalf.z, s.carrierKg, s.floorFriction,
                    s.hold ? "hold" : "push", s.amount, s.dir.x, s.dir.z, phys_check::tFrames{s.frame}.Name().c_str(),
                    s.weak ? ", weak forces" : "", s.saveAt);
        for (int i = 0; i < s.n; ++i)
            std::printf("box %d half %.2f %.1f kg mu %.2f\n", i, s.half[i], s.kg[i], s.friction[i]);
        trace = true;
        const bool asleep = argc > 3;
        if (!asleep)
            s.saveAt = -1.0f;
        Run(s, !asleep);
        return 0;
    }
    const unsigned first = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 1u;
    const unsigned count = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 200u;
    int slipRuns = 0, runs = 0;
    double slipErr = 0.0;
    phys_check::tTally tally;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        const tScene drawn = Draw(seed);
        tScene unsaved = drawn;
        unsaved.saveAt = -1.0f;
        const char* drive = drawn.hold ? "hold" : "push";
        const std::string frames = phys_check::tFrames{drawn.frame}.Name();
        const float mu = drawn.friction[0];
        const tRun keptAwake = Run(unsaved, true);
        const tRun slept = Run(unsaved, false);
        runs += 2;
        // A flag of a kept-awake run is counted apart ("held awake"), but for
        // the comparisons made kept awake only (frames, weak).
        const auto flag = [&](const char* kind, const char* run, int box, const char* fmt, double x, double y) {
            const bool apartKind = std::string(kind) == "frames" || std::string(kind) == "weak";
            tally.Add((std::string(kind) + (std::string(run) == "awake" && !apartKind ? " awake" : "")).c_str(), seed);
            std::printf("seed %u %s: %s", seed, run, kind);
            if (box >= 0)
                std::printf(" box %d", box);
            std::printf(" ");
            std::printf(fmt, x, y);
            std::printf(" (%s %.2f, frames %s%s)\n", drive, drawn.amount, frames.c_str(), drawn.weak ? ", weak" : "");
        };
        for (int i = 0; i < drawn.n; ++i)
        {
            const float a = keptAwake.box[i] - keptAwake.carrier, b = slept.box[i] - slept.carrier;
            if (slept.on[i] && keptAwake.on[i] && std::fabs(a - b) > std::fmax(0.05f, 0.2f * std::fabs(a)))
                flag("apart", "asleep", i, "%+.3f beside its carrier, kept awake %+.3f", b, a);
        }
        for (const bool awake : {true, false})
        {
            const tRun& r = awake ? keptAwake : slept;
            const char* run = awake ? "awake" : "asleep";
            for (int i = 0; i < drawn.n; ++i)
            {
                if (!r.on[i])
                    continue;   // fell off: the floor moved it last
                if (r.carrier > 0.01f && r.box[i] < -0.02f)
                    flag("against", run, i, "went %+.3f against a carrier going %+.3f", r.box[i], r.carrier);
                if (r.box[i] > r.carrier + 0.03f)
                    flag("ahead", run, i, "went %+.3f ahead of a carrier going %+.3f", r.box[i], r.carrier);
            }
            const float time = kStep * float(r.driveSteps);
            if (drawn.hold && (std::fabs(r.carrier - drawn.amount * time) > 0.02f || r.tilt > 5.0f))
                flag("held", run, -1, "carrier went %.3f, tilted %.1f deg", r.carrier, r.tilt);
            if (drawn.hold && drawn.n == 1 && r.on[0] && std::fabs(r.carrier - 2.0f * drawn.amount) < 0.1f * drawn.amount)
            {
                const float expect = drawn.amount * drawn.amount / (2.0f * mu * 9.81f);
                const float slip = r.carrier - r.box[0];
                ++slipRuns;
                slipErr += std::fabs(slip / expect - 1.0f);
                if (std::fabs(slip - expect) > 0.25f * expect + 0.01f)
                    flag("slip", run, 0, "%.3f, Coulomb %.3f", slip, expect);
            }
            if (r.energy > 0.01)
                flag("energy", run, -1, "%.2f J past its allowance at %.2f s", r.energy, r.energyAt);
        }
        // Kept awake: beside frames of one step, and beside no weak forces.
        // Past far, and past a part (share) of the reference's own travel.
        const auto ends = [&](const char* kind, const tRun& r, const tRun& ref, float far, float share) {
            if (std::fabs(r.carrier - ref.carrier) > std::fmax(far, share * std::fabs(ref.carrier)))
                flag(kind, "awake", -1, "carrier %+.3f against %+.3f", r.carrier, ref.carrier);
            for (int i = 0; i < drawn.n; ++i)
                if (r.on[i] && ref.on[i] && std::fabs(r.box[i] - ref.box[i]) > std::fmax(far, share * std::fabs(ref.box[i])))
                    flag(kind, "awake", i, "%+.3f against %+.3f", r.box[i], ref.box[i]);
        };
        if (drawn.frame != kStep)
        {
            // The frames of one step drive the framed run's steps: a push
            // given once a frame acts over the frame's time at its rate, so
            // the first step takes the part of it the host's frame covers.
            // Holds and pushes are held to 2 cm.
            tScene oneStep = unsaved;
            oneStep.frame = kStep;
            oneStep.driveAt = int(keptAwake.firstStep);
            oneStep.steps = int(keptAwake.driveSteps);
            oneStep.driveCarried = keptAwake.carried;
            ends("frames", keptAwake, Run(oneStep, true), 0.02f, 0.0f);
        }
        if (drawn.weak)
        {
            // Past 2 cm and what the weak force alone moves a free body
            // over the run: 0.001 g t^2 / 2.
            const float t = kSettle + kStep * float(drawn.steps);
            tScene unweak = unsaved;
            unweak.weak = false;
            ends("weak", keptAwake, Run(unweak, true), 0.02f + 0.0005f * 9.81f * t * t, 0.0f);
        }
        // Box i's travel, the carrier's for -1.
        const auto travel = [](const tRun& r, int i) { return i < 0 ? r.carrier : r.box[i]; };
        // The sleeping run saved and loaded beside the unsaved one.
        const tRun saved = Run(drawn, false);
        std::vector<int> savedFlags;   // the bodies flagged "save"
        for (int i = -1; i < drawn.n; ++i)
            if (std::fabs(travel(saved, i) - travel(slept, i)) > 0.03f)
            {
                flag("save", "asleep", i, i < 0 ? "carrier %+.3f, unsaved %+.3f" : "%+.3f, unsaved %+.3f", travel(saved, i),
                     travel(slept, i));
                savedFlags.push_back(i);
            }
        for (int i = 0; i <= drawn.n; ++i)
            if (saved.peak[i] > slept.peak[i] + std::max(0.5f, 0.2f * slept.peak[i]))
                flag("flung", "asleep", i - 1, "%.2f m/s after the load, unsaved %.2f", saved.peak[i], slept.peak[i]);
        // A save flag is counted apart too when the twin, moved a float step
        // at the save and not saved, ends that far from the unsaved run: a
        // rounding parts them as readily as the load does.
        if (!savedFlags.empty())
        {
            tScene nudged = drawn;
            nudged.twin = true;
            const tRun twin = Run(nudged, false);
            for (const int i : savedFlags)
                if (std::fabs(travel(twin, i) - travel(slept, i)) > 0.03f)
                    flag("save parted", "asleep", i,
                         i < 0 ? "carrier %+.3f in its twin, unsaved %+.3f" : "%+.3f in its twin, unsaved %+.3f",
                         travel(twin, i), travel(slept, i));
        }
    }
    std::printf("%d runs; held runs' slip off Coulomb's by %.0f%% on the mean (%d runs)\n", runs,
                slipRuns ? 100.0 * slipErr / slipRuns : 0.0, slipRuns);
    tally.Print();
    return 0;
}
