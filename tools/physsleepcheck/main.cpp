// physsleepcheck: the sleeping rule held to the scene kept awake, a saved
// run to the unsaved one, weak forces to none, and every run to an energy
// audit. Each seed draws a scene in the generated one-room level (boxes,
// balls, cylinders, planks, stacks, ramps, lifts, cars, bodies removed and
// bodies the host pushes or holds; then walls of 5 x 3 boxes, a box pinned
// against the room's wall by a held box, jointed bodies, swimmers in the
// water cell, a parked car with a crate dropped on it, a car on its roof
// shoved once asleep and a lift plate pushing a column's foot), the length of
// the host's frames (0.01, 1/60, 0.02 or 1/30 s, or drawn each frame up to
// 1/30 s: the host acts once a frame, the manager runs the steps the frame
// holds) and whether the bodies carry a weak permanent force (a thousandth
// of their weight, the parked cars their accelerator at 0 each frame). It
// runs the scene with the manager's sleeping, kept awake (its step puts
// nothing to sleep), sleeping but saved and loaded into a fresh manager at
// a drawn frame, and, with the weak forces, kept awake 30 s with them and
// without them. A seed whose saved run raised a save flag runs once more:
// the twin, the sleeping run not saved, its movable bodies moved by one
// float step at the save frame (phys_check::NudgeMovable); one whose
// sleeping run ended apart from the run kept awake runs the awake twin: kept
// awake, its movable bodies moved by one float step when the sleeping run
// first put a body to sleep.
//
// What it counts, by kind, with the seeds to trace:
//   apart   a body at rest kept awake (under 5 cm/s and 0.05 rad/s at the
//           end) that ends more than 2 cm or a degree from it sleeping;
//           "apart parted" counts those of them that end that far from
//           the run kept awake in the awake twin too (a rounding when the
//           first body slept parts the scene as readily as the sleep);
//   weak    kept awake 30 s, one at rest without the weak forces from 4 s
//           on (or a second after the host's last act), that creeps more
//           than 2 cm or a degree from then on with them; "weak parted"
//           counts those of them whose two runs were already that far
//           apart at that time (creeping from another scene: a tumble or a
//           fall in one run alone parts them as readily as a weak force);
//   save    one at rest in the unsaved run that ends more than 3 cm or a
//           degree from it in the saved one; "save parted" counts those of
//           them that end that far from it in the twin too (a rounding at
//           the save parts them as readily as the load: a tumble);
//   flung   after the load a body goes faster than it ever did from there
//           on in the unsaved run (by 0.5 m/s and a fifth);
//   energy  the scene's energy (motion, height under its weight, stretched
//           springs, the cars' suspensions among them) rose past what the
//           host's pushes and weak forces gave it (while a hold, a lift or
//           an accelerator drives, the audit takes the energy as given;
//           AUDIT_NO_SUSPENSION=1 leaves the suspensions out, to weigh
//           them); "energy awake" the same kept awake;
//   inside  two boxes more than 2 cm inside each other at the end, sleeping
//           ("inside awake": kept awake); "crushed" (and "crushed awake")
//           counts apart a free body a lift left no room for: put out of
//           the immovable body it is inside, the way that parts them
//           least, it would sit as deep in the floor or in another
//           immovable body, and one of the two is a lift the host drove
//           that way onto it (a plate driven onto it, or it onto a plate;
//           nothing can keep them apart);
//   jump    a body that in one frame moved more than a metre past
//           twice what the faster of the frame's two ends' speeds carries
//           (a push-out that put it elsewhere); "jump awake" the same kept
//           awake;
//   deep    a pinned box more than 6 cm inside its holder or the wall at any
//           frame; fast: faster than its holder by a tenth and 0.1 m/s
//           (sleeping; "deep awake", "fast awake": kept awake);
//   not asleep  a body still awake at the end of the sleeping run whose twin
//           kept awake is at rest, 3 s after the host last touched it
//           (swimmers and jointed bodies aside: water and springs move them).
//
// The summary also counts the bodies the apart and save tests were put to
// (those at rest), and those that end apart at rest or not: a tree whose
// kept-awake bodies jitter on the floor puts fewer to the tests.
//
//   physsleepcheck [first seed] [seeds] [-v] [-t body]
//
//   physsleepcheck seed -p steps [shown]   (-P: every step)
//   physsleepcheck [first seed] [seeds] -s steps
//
// -p probes a seed's save field by field: every body's fields (and a car's
// drive) in the unsaved and the saved run, at the load and at each of the
// next steps; it prints the fields that differ at the load, grouped, then
// the steps where new ones appear and the first step where a body's pose
// or speed differs (PROBE_BODY=b3 lists that body's differing fields in
// full). -s prints, per seed, the first step after the load where a pose
// or speed differs (or none within steps), and how the loaded bodies'
// carried-over planes meet the unsaved ones' (PLANES_V=1: each body that
// differs). PROBE_COPY=groups (phys_check::ProbeCopy) has the loaded
// bodies take those fields from the unsaved ones at the load: the flag
// counts with and without a group show whether its derivation matters.
// -v lists every seed's scene, its frames and when its saved run is saved;
// -t body traces that body of the first seed in the sleeping, kept-awake,
// saved, twin and awake twin runs, and a weak scene's runs without and
// with its weak forces (its pose, speeds and whether it is awake every
// 0.1 s, or every TRACE_EVERY seconds), and the steps where the scene's
// motion rose past the audit's allowance (with what the springs hold and
// the two bodies whose motion rose most, "(on b2)" when one lies over car
// b2).
// WEAK_ONLY=1 runs only the weak scenes' two runs (the other kinds' counts
// then mean nothing); WEAK_V=1 prints with each weak flag how far the two
// runs were apart at the settled time and how fast the body went then.
// The exit code is 0; the counts are the result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "math/box.h"
#include "phys_check_host.h"
#include "phys_probe.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_constraint.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/phys_list.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_params.h"

using phys_check::cLevelEntity;
using phys_check::kStep;
using phys_sleep_test::TurnedDegrees;

namespace {

constexpr float kSeconds = 9.0f;
constexpr float kWeakSeconds = 30.0f;  // the runs that weigh the weak forces
constexpr float kFloorY = 64.0f;
constexpr float kRoomWallX = 256.0f;   // the room's wall at +x
constexpr float kRestSpeed = 0.05f;    // the kept-awake body is at rest
constexpr float kFar = 0.02f;          // m
constexpr float kSavedFar = 0.03f;     // m
constexpr float kTurned = 1.0f;        // degrees
constexpr float kInside = 0.02f;       // m, two boxes at the end
constexpr float kDeep = 0.06f;         // m, a pinned box at any frame
constexpr float kJump = 1.0f;          // m, a frame's move past its speed
constexpr float kSettled = 4.0f;       // s: the weak forces' creep is measured from here,
                                       // or a second after the host's last act
const tVect3 kWaterSpot(96.0f, kFloorY, 224.0f);

using tRand = phys_check::tCheckRand;

// What the host does to a body, from a time for a while.
enum tActKind
{
    ACT_REMOVE,
    ACT_PUSH_FORCE,    // a force every frame (its impulse the frame's)
    ACT_HOLD_SPEED,    // a speed set every frame
    ACT_LIFT_GO,       // a lift set going, then stopped
    ACT_THROTTLE,      // a car's accelerator held, then the brake pressed once
    ACT_IDLE_PEDAL,    // a parked car's accelerator held at 0 every frame
};

struct tAct
{
    tActKind kind;
    int body;
    float start, length;   // s
    tVect3 v;
    bool begun = false, ended = false;
    bool weak = false;     // left out of the run without the weak forces
};

struct tBody
{
    const char* kind;
    cPhysicsObject* o = nullptr;
    int slot = -1;
    bool gone = false;
    bool free = true;        // jointed and swimming bodies are not
    int pin = -1;            // a pinned box: its holder's body
    tVect3 weak = nullVect;  // its weak permanent force (N), if any
    float lastTouched = -1.0f;
};

// A pin: the held box, the box it pins and the speed it is held at.
struct tPin
{
    int holder, pinned;
    float speed;
};

class cScene
{
public:
    cScene(bool keptAwake, float frame, unsigned frameSeed)
    {
        cPhysManager::countManIndex = -1;
        PhysWorldInit(0);
        g_bsp = phys_check::Level();
        man = phys_check::NewManager(96, 16, keptAwake);
        frames.length = frame;
        frames.s = frameSeed;
    }
    ~cScene()
    {
        phys_check::DropEntities(entities);
        man.reset();
        g_bsp = nullptr;
    }
    int Add(cPhysicsObject* o, const char* kind, float a, float b, float c)
    {
        o->TestAllColisions();
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, a, b, c);
        man->AddObject2ForceActivate(o);
        man->ActivateObjects();
        bodies.push_back({kind, o, o->physObj->objIndex});
        return int(bodies.size()) - 1;
    }
    int Box(const char* kind, const tVect3& at, const tVect3& h, float kg, const tVect3& turn)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, h.x, h.y, h.z, 0);
        o->SetPosition(at);
        if (VectLen(turn) > 0.0f)
            o->SetOrientation(turn);
        return Add(o, kind, h.x, h.y, h.z);
    }
    int Ball(const tVect3& at, float r, float kg)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, r, 0);
        o->SetPosition(at);
        return Add(o, "ball", r, 0.0f, 0.0f);
    }
    int Cylinder(const tVect3& at, float r, float h, float kg, const tVect3& turn)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kg, r, h, 0);
        o->SetPosition(at);
        if (VectLen(turn) > 0.0f)
            o->SetOrientation(turn);
        return Add(o, "cylinder", r, h, 0.0f);
    }
    int Ramp(const tVect3& at, float slope)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(0.0f, 2.0f, 0.2f, 1.0f, 0);
        o->SetPosition(at);
        o->SetOrientation(tVect3(0, 0, slope));
        return Add(o, "ramp", 2.0f, 0.2f, 1.0f);
    }
    int Lift(const tVect3& at)
    {
        cPhysicsObject* o = phys_check::NewLiftBody(at);
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, 1.2f, 0.1f, 1.2f);
        bodies.push_back({"lift", o, o->physObj->objIndex});
        return int(bodies.size()) - 1;
    }
    int Car(const tVect3& at)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, at);
        return Add(car, "car", 0.9f, 0.3f, 2.0f);
    }
    cJoint* Joint(PhysJointType type, int a, int b)
    {
        cJoint* j = snew<cJoint>(type);
        j->SetBodies(a >= 0 ? bodies[size_t(a)].o : nullptr, b >= 0 ? bodies[size_t(b)].o : nullptr);
        return j;
    }
    void Remove(int k)
    {
        tBody& b = bodies[size_t(k)];
        if (b.gone)
            return;
        cObjEntity* e = b.o->entity;
        phys_check::Level()->ClearEntity(e);
        e->SetPhysObj(nullptr);
        b.o->SetEntity(nullptr);
        man->RemoveObject(b.o, 1, 1);
        b.gone = true;
    }
    // The host's part of a frame that starts at time t and lasts dt.
    void Act(tAct& a, float t, float dt)
    {
        tBody& b = bodies[size_t(a.body)];
        if (b.gone || a.ended || t + 1e-4f < a.start)
            return;
        const bool first = !a.begun;
        a.begun = true;
        const bool over = t + 1e-4f >= a.start + a.length;
        b.lastTouched = t;
        switch (a.kind)
        {
        case ACT_REMOVE:
            Remove(a.body);
            a.ended = true;
            return;
        case ACT_PUSH_FORCE:
            if (!over)
            {
                // The force over the frame: its impulse is the frame's, which
                // the manager spreads over the steps by their time.
                const tVect3 f = (dt / kStep) * a.v;
                b.o->AddInstForce(f);
            }
            break;
        case ACT_HOLD_SPEED:
            if (!over)
            {
                b.o->SetLinearSpeed(a.v);
                driven = true;
            }
            break;
        case ACT_LIFT_GO:
            // Set going once and stopped once; it carries its load between.
            if (first || over)
                b.o->SetLinearSpeed(over ? nullVect : a.v);
            driven = true;
            break;
        case ACT_THROTTLE:
            if (over)
                static_cast<cPhysVehicle*>(b.o)->PressBrake(1.0f);
            else
                static_cast<cPhysVehicle*>(b.o)->PressAcceleration(1.0f);
            driven = true;
            break;
        case ACT_IDLE_PEDAL:
            static_cast<cPhysVehicle*>(b.o)->PressAcceleration(0.0f);
            break;
        }
        if (over)
            a.ended = true;
    }
    // Saves the manager and goes on with a fresh one loaded from it.
    // Springs and pendulums keep no saved record: the host sets them up
    // again after a load, as it did when it made them.
    void Reload()
    {
        const std::string saved = phys_check::Save(*man);
        const bool awake = man->keptAwake;
        const float rest = man->timeRest;
        struct tSetUp
        {
            int slot, type;
            float a, b, c;
            tVect3 u, v;
        };
        std::vector<tSetUp> setUps;
        for (int j = 0; j < man->jointSlots; ++j)
            if (const cJoint* k = man->joints[j])
            {
                if (k->type == PHYS_JOINT_SPRING)
                {
                    const cSpring& c = *static_cast<const cSpring*>(k->constraint);
                    setUps.push_back({j, k->type, c.stiffness, c.damping, c.restLength, c.anchor1, c.anchor2});
                }
                else if (k->type == PHYS_JOINT_PENDULUM)
                {
                    const cPendulum& c = *static_cast<const cPendulum*>(k->constraint);
                    setUps.push_back({j, k->type, c.length, 0.0f, 0.0f, c.pivot, c.anchor});
                }
            }
        phys_check::DropEntities(entities);
        phys_check::tManagerPtr unsaved = std::move(man);
        cPhysManager::countManIndex = -1;
        man = phys_check::NewManager(96, 16, awake);
        phys_check::Load(*man, saved, entities, rest);
        // PROBE_COPY=groups: what the loaded bodies take from the unsaved
        // ones (phys_check::ProbeCopy), to find which gaps of the load matter.
        if (const char* groups = std::getenv("PROBE_COPY"))
            phys_check::ProbeCopy(*man, *unsaved, groups);
        unsaved.reset();
        for (tBody& b : bodies)
            if (!b.gone)
                b.o = man->objects[b.slot];
        for (const tSetUp& e : setUps)
        {
            cConstraint* c = man->joints[e.slot] ? man->joints[e.slot]->constraint : nullptr;
            if (!c)
                continue;
            if (e.type == PHYS_JOINT_SPRING)
            {
                cSpring& k = *static_cast<cSpring*>(c);
                k.stiffness = e.a;
                k.damping = e.b;
                k.restLength = e.c;
                k.anchor1 = e.u;
                k.anchor2 = e.v;
            }
            else
            {
                cPendulum& k = *static_cast<cPendulum*>(c);
                k.length = e.a;
                k.pivot = e.u;
                k.anchor = e.v;
            }
        }
        Hook();
    }
    void Hook()
    {
        man->onStep = [](void* p) { static_cast<cScene*>(p)->StepEnd(); };
        man->onStepData = this;
    }
    // The audit at a step's end; each step also takes the work of the
    // host's push the step took.
    void StepEnd()
    {
        if (probe && probeSteps > 0)
        {
            --probeSteps;
            Probe();
        }
        const int n = man->objectSlots;
        std::vector<tVect3> at(size_t(n), tVect3(0.0f, 0.0f, 0.0f));
        std::vector<phys_check::tBodyEnergy> each{size_t(n)};
        double kinetic = 0.0, weight = 0.0, given = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const cPhysicsObject* o = man->objects[i];
            // Swimmers are left out: the water lifts them.
            if (!o || (o->physObj->flags & PHYS_STATE_CAN_SWIM))
                continue;
            at[size_t(i)] = o->physObj->position;
            each[size_t(i)] = phys_check::BodyEnergy(*o->physObj, kFloorY);
            kinetic += each[size_t(i)].kinetic;
            weight += each[size_t(i)].weight;
            if (size_t(i) < lastEnergy.size())
                given += std::max(0.0, lastEnergy[size_t(i)].height - each[size_t(i)].height);
        }
        const auto moved = [&](int slot) {
            return slot < int(last.size()) && slot < n ? at[size_t(slot)] - last[size_t(slot)] : nullVect;
        };
        for (int i = 0; i < n; ++i)
            if (man->objects[i] && !(man->objects[i]->physObj->flags & PHYS_STATE_CAN_SWIM))
                given += phys_check::HostPushWork(*man->objects[i]->physObj, moved(i));
        for (const tBody& b : bodies)
            if (!b.gone && VectLen(b.weak) > 0.0f)
                given += double(Dot(b.weak, moved(b.slot)));
        // What the springs gave back: the joints' and the cars' suspensions'
        // (AUDIT_NO_SUSPENSION=1 leaves the cars' out, to weigh them).
        const double joints = SpringEnergy();
        const double released = countSuspension ? suspension.Given(*man, lastSprings, joints)
                                                : std::max(0.0, lastSprings - joints);
        if (lastSprings >= 0.0)
            given += released;
        lastSprings = joints;
        const double before = audit.excess;
        if (traceEnergy && !driven && kinetic > audit.allowed + given)
        {
            // The two bodies whose motion rose most in the step.
            int top[2] = {-1, -1};
            for (size_t i = 0; i < each.size() && i < lastEnergy.size(); ++i)
            {
                const double d = each[i].kinetic - lastEnergy[i].kinetic;
                if (top[0] < 0 || d > each[size_t(top[0])].kinetic - lastEnergy[size_t(top[0])].kinetic)
                {
                    top[1] = top[0];
                    top[0] = int(i);
                }
                else if (top[1] < 0 || d > each[size_t(top[1])].kinetic - lastEnergy[size_t(top[1])].kinetic)
                    top[1] = int(i);
            }
            double springs = joints;
            for (int i = 0; countSuspension && i < n; ++i)
                if (const cPhysVehicle* v = dynamic_cast<const cPhysVehicle*>(man->objects[i]))
                    springs += phys_check::SuspensionEnergy(*v);
            std::printf("  energy %.2f s: %.3f J, allowed %.3f + given %.3f (springs hold %.3f J)", double(man->steps) * kStep,
                        kinetic, audit.allowed, given, springs);
            for (const int t : top)
                if (t >= 0)
                    std::printf("; %s %+.3f J", SlotName(t).c_str(), each[size_t(t)].kinetic - lastEnergy[size_t(t)].kinetic);
            std::printf("\n");
        }
        audit.Step(kinetic, given, driven, weight, double(man->steps) * kStep);
        // The body whose motion rose most in the step that set the worst.
        if (audit.excess > before)
        {
            double most = -1e30;
            for (size_t i = 0; i < each.size() && i < lastEnergy.size(); ++i)
                if (each[i].kinetic - lastEnergy[i].kinetic > most)
                {
                    most = each[i].kinetic - lastEnergy[i].kinetic;
                    worstSlot = int(i);
                }
        }
        last = at;
        lastEnergy = each;
    }
    // What the joints' springs hold (J): what a spring pulls with reaches
    // its bodies at a tenth. The cars' suspensions are counted beside them
    // (phys_check::tSuspensionLedger).
    double SpringEnergy() const
    {
        double e = 0.0;
        for (int j = 0; j < man->jointSlots; ++j)
        {
            const cJoint* k = man->joints[j];
            if (!k || k->type != PHYS_JOINT_SPRING || !k->constraint)
                continue;
            const cSpring& s = *static_cast<const cSpring*>(k->constraint);
            if (!s.body1)
                continue;
            const tVect3 a = s.body1->physObj->position + PhysToWorld(s.body1, s.anchor1);
            const tVect3 b = s.body2 ? s.body2->physObj->position + PhysToWorld(s.body2, s.anchor2) : s.anchor2;
            const double x = double(VectLen(a - b) - s.restLength);
            e += 0.5 * 0.1 * double(s.stiffness) * x * x;
        }
        return e;
    }
    int Active() const { return man->activeList->impl->count; }
    // A manager slot's body as the scene lists it ("b3 car").
    std::string SlotName(int slot) const
    {
        for (size_t k = 0; k < bodies.size(); ++k)
            if (!bodies[k].gone && bodies[k].slot == slot)
            {
                // Over a car's hull, within its footprint: what lies on it.
                const tVect3& p = bodies[k].o->physObj->position;
                std::string on;
                for (size_t c = 0; c < bodies.size(); ++c)
                    if (c != k && !bodies[c].gone && dynamic_cast<const cPhysVehicle*>(bodies[c].o))
                    {
                        const cPhysObj& h = *bodies[c].o->physObj;
                        const tVect3 d = p - h.position;
                        if (std::fabs(Dot(d, h.orientation.Row(0))) < 1.2f && std::fabs(Dot(d, h.orientation.Row(2))) < 2.2f &&
                            Dot(d, h.orientation.Row(1)) > 0.2f && Dot(d, h.orientation.Row(1)) < 3.0f)
                            on = " (on b" + std::to_string(c) + ")";
                    }
                return "b" + std::to_string(k) + " " + bodies[k].kind + on;
            }
        return "slot " + std::to_string(slot);
    }

    phys_check::tManagerPtr man{nullptr, nullptr};
    std::vector<std::unique_ptr<cLevelEntity>> entities;
    std::vector<tBody> bodies;
    std::vector<tAct> acts;
    std::vector<tPin> pins;
    phys_check::tFrames frames;
    phys_check::tEnergyAudit audit;
    bool driven = false;   // this frame
    bool traceEnergy = false;
    bool countSuspension = std::getenv("AUDIT_NO_SUSPENSION") == nullptr;
    std::vector<tVect3> last;
    std::vector<phys_check::tBodyEnergy> lastEnergy;
    double lastSprings = -1.0;
    phys_check::tSuspensionLedger suspension;
    int worstSlot = -1;   // the body that gained most in the audit's worst step
    // The probe (-p): a record of every body's fields at each step's end
    // while probeSteps lasts.
    std::vector<phys_check::tProbeRecord>* probe = nullptr;
    int probeSteps = 0;
    void Probe()
    {
        std::vector<phys_check::tProbeBody> listed;
        for (size_t k = 0; k < bodies.size(); ++k)
            if (!bodies[k].gone)
                listed.push_back({"b" + std::to_string(k), bodies[k].o});
        probe->push_back(phys_check::ProbeManager(*man, listed));
    }
};

// Where the k-th item of a scene goes: a cell of its own on the open floor.
tVect3 Cell(int k)
{
    return tVect3(140.0f + 4.0f * float(k % 5), kFloorY, 150.0f + 5.0f * float(k / 5));
}

// Walls of 5 x 3 boxes, each box placed a little off by the seed.
void Wall(cScene& s, tRand& r, const tVect3& at)
{
    const float h = r.In(0.2f, 0.3f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col)
            s.Box("wall", at + tVect3((2.0f * h + r.In(0.0f, 0.01f)) * float(col - 2) + r.In(-0.02f, 0.02f),
                                     h + (2.0f * h + r.In(0.0f, 0.005f)) * float(row) + 0.002f, r.In(-0.02f, 0.02f)),
                  tVect3(h, h, h), r.In(5.0f, 20.0f), tVect3(0.0f, r.In(-0.03f, 0.03f), 0.0f));
}

// A box set against the room's wall and another held at a speed into it.
void Pin(cScene& s, tRand& r, float z)
{
    const float h = r.In(0.3f, 0.5f);
    const float kg = r.Unit() < 0.5f ? 10.0f : std::exp(r.In(std::log(10.0f), std::log(1000.0f)));
    const float x = kRoomWallX - h - 0.01f;
    const int pinned = s.Box("pinned", tVect3(x, kFloorY + h + 0.01f, z), tVect3(h, h, h), kg, nullVect);
    const float gap = r.In(0.1f, 1.5f), hh = r.In(0.3f, 0.5f);
    const int holder = s.Box("holder", tVect3(x - h - gap - hh, kFloorY + hh + 0.01f, z), tVect3(hh, hh, hh),
                             r.In(10.0f, 50.0f), nullVect);
    const float v = r.Unit() < 0.3f ? 8.0f : r.In(0.5f, 8.0f);
    tAct a{ACT_HOLD_SPEED, holder, 1.0f, gap / v + r.In(0.2f, 1.0f), tVect3(v, 0.0f, 0.0f)};
    s.acts.push_back(a);
    s.bodies[size_t(pinned)].pin = holder;
    s.pins.push_back({holder, pinned, v});
}

// Bodies held by joints: a pendulum, a door hinged to the world, a box on
// a damped spring from a world point, two boxes tied by a spring.
void Jointed(cScene& s, tRand& r, const tVect3& at)
{
    const int kind = r.Pick(4);
    const float h = r.In(0.2f, 0.4f), kg = r.In(2.0f, 20.0f);
    cJoint* j = nullptr;
    if (kind == 0)
    {
        const int b = s.Box("pendulum", at + tVect3(r.In(-1.0f, 1.0f), 1.2f, 0.0f), tVect3(h, h, h), kg, nullVect);
        j = s.Joint(PHYS_JOINT_PENDULUM, b, -1);
        static_cast<cPendulum*>(j->constraint)->Init(at + tVect3(0.0f, 3.0f, 0.0f), nullVect);
        s.bodies[size_t(b)].free = false;
    }
    else if (kind == 1)
    {
        const tVect3 c = at + tVect3(0.0f, 1.0f + 0.02f, 0.0f);
        const int b = s.Box("door", c, tVect3(0.5f, 1.0f, 0.05f), kg, nullVect);
        j = s.Joint(PHYS_JOINT_HINGE, -1, b);
        static_cast<cHinge*>(j->constraint)->Init(tVect3(0, 1, 0), c - tVect3(0.5f, 0.0f, 0.0f));
        s.bodies[size_t(b)].free = false;
        s.bodies[size_t(b)].o->SetAngularSpeed(0.0f, r.In(-1.0f, 1.0f), 0.0f);
    }
    else if (kind == 2)
    {
        const tVect3 c = at + tVect3(0.0f, 1.5f, 0.0f);
        const int b = s.Box("on spring", c, tVect3(h, h, h), kg, nullVect);
        // Stretched about 0.3 m by the weight, damped a tenth to wholly.
        const float k = kg * 9.81f / 0.3f, damp = r.In(0.1f, 1.0f) * 2.0f * std::sqrt(k * kg);
        j = s.Joint(PHYS_JOINT_SPRING, b, -1);
        static_cast<cSpring*>(j->constraint)->Init(10.0f * k, 10.0f * damp, tVect3(0.0f, h, 0.0f), c + tVect3(0.0f, h + 0.8f, 0.0f));
        s.bodies[size_t(b)].free = false;
    }
    else
    {
        const int a = s.Box("tied", at + tVect3(-0.6f, h + 0.01f, 0.0f), tVect3(h, h, h), kg, nullVect);
        const int b = s.Box("tied", at + tVect3(0.6f, h + 0.01f, 0.0f), tVect3(h, h, h), kg, nullVect);
        const float k = kg * 9.81f / 0.1f, damp = r.In(0.1f, 1.0f) * 2.0f * std::sqrt(k * kg);
        j = s.Joint(PHYS_JOINT_SPRING, a, b);
        static_cast<cSpring*>(j->constraint)->Init(10.0f * k, 10.0f * damp, nullVect, nullVect);
        s.bodies[size_t(a)].free = s.bodies[size_t(b)].free = false;
    }
    s.man->AddJoint(j);
}

// Draws the scene of a seed into s and returns its frame length: a few
// items, each in a cell of its own on the open floor or dropped onto the
// one before, what the host does, then the further items and whether the
// weak forces act (weak false leaves them out, the draw unchanged).
void Draw(cScene& s, unsigned seed, std::string& what, bool weak)
{
    tRand r{seed * 2654435761u + 12345u};
    const int items = 3 + r.Pick(5);
    int cell = 0;
    tVect3 last = Cell(0);
    int lastLiftAct = -1;   // the last item's lift, if it was one: its act
    float lastCrateTop = 0.0f;  // and the top of its crate at rest
    for (int i = 0; i < items; ++i)
    {
        // On the last item's cell (dropped onto it) or on a cell of its own.
        const bool onto = i > 0 && r.Unit() < 0.35f;
        tVect3 at = onto ? last : Cell(cell);
        if (!onto)
            ++cell;
        const float lift = onto ? 2.6f : 0.0f;
        const int kind = r.Pick(8);
        const tVect3 turn = r.Unit() < 0.5f ? tVect3(r.In(-0.3f, 0.3f), r.In(-1.0f, 1.0f), r.In(-0.3f, 0.3f))
                                            : tVect3(r.In(-3.0f, 3.0f), r.In(-3.0f, 3.0f), r.In(-3.0f, 3.0f));
        switch (kind)
        {
        case 0: {
            const tVect3 h(r.In(0.2f, 0.6f), r.In(0.2f, 0.6f), r.In(0.2f, 0.6f));
            s.Box("box", at + tVect3(r.In(-0.3f, 0.3f), lift + 0.7f + r.In(0.0f, 1.2f), r.In(-0.3f, 0.3f)), h,
                  r.In(2.0f, 40.0f), turn);
            what += " box";
            break;
        }
        case 1:
            s.Ball(at + tVect3(r.In(-0.3f, 0.3f), lift + 0.6f + r.In(0.0f, 1.0f), 0.0f), r.In(0.15f, 0.5f), r.In(1.0f, 20.0f));
            what += " ball";
            break;
        case 2:
            s.Cylinder(at + tVect3(0.0f, lift + 0.9f + r.In(0.0f, 1.0f), 0.0f), r.In(0.2f, 0.4f), r.In(0.3f, 0.7f),
                       r.In(5.0f, 30.0f), r.Unit() < 0.5f ? nullVect : turn);
            what += " cylinder";
            break;
        case 3:
            s.Box("plank", at + tVect3(r.In(-0.2f, 0.2f), lift + 0.2f + r.In(0.0f, 1.0f), 0.0f),
                  tVect3(r.In(0.8f, 1.6f), r.In(0.03f, 0.08f), r.In(0.15f, 0.4f)), r.In(2.0f, 10.0f),
                  tVect3(0.0f, r.In(-1.0f, 1.0f), r.In(-0.05f, 0.05f)));
            what += " plank";
            break;
        case 4: {
            const int n = 2 + r.Pick(3);
            const float h = r.In(0.3f, 0.5f);
            float y = lift + h;
            for (int k = 0; k < n; ++k)
            {
                s.Box("stacked", at + tVect3(r.In(-0.25f, 0.25f) * h, y + 0.01f, r.In(-0.1f, 0.1f)), tVect3(h, h, h),
                      r.In(5.0f, 20.0f), tVect3(0.0f, r.In(-0.3f, 0.3f), 0.0f));
                y += 2.0f * h + 0.005f;
            }
            what += " stack" + std::to_string(n);
            break;
        }
        case 5: {
            const float slope = r.In(0.15f, 0.7f);
            s.Ramp(at + tVect3(0.0f, 1.2f, 0.0f), slope);
            if (r.Unit() < 0.5f)
                s.Box("box on ramp", at + tVect3(0.8f, 1.2f + 0.8f * std::tan(slope) + 0.75f, 0.0f), tVect3(0.4f, 0.4f, 0.4f),
                      r.In(5.0f, 20.0f), tVect3(0.0f, 0.0f, slope));
            else
                s.Ball(at + tVect3(0.8f, 1.2f + 0.8f * std::tan(slope) + 0.8f, 0.0f), 0.3f, 5.0f);
            what += " ramp";
            break;
        }
        case 6: {
            // Over the last item's cell it starts above that item, as every
            // other item dropped onto it does (and its travel keeps it
            // there): a plate driven down onto a car or a stack only
            // crushed it into the floor, which nothing can keep apart.
            const float y = r.In(0.8f, 2.5f);
            const int plate = s.Lift(at + tVect3(0.0f, lift + y, 0.0f));
            s.Box("crate on lift", at + tVect3(r.In(-0.5f, 0.5f), lift + y + 0.61f, r.In(-0.5f, 0.5f)),
                  tVect3(0.5f, 0.5f, 0.5f), r.In(5.0f, 30.0f), nullVect);
            // Held still, then set going down, up or aside, then stopped.
            const int way = r.Pick(3);
            const float v = r.In(0.05f, 1.0f);
            const tVect3 dir = way == 0 ? tVect3(0, -1, 0) : way == 1 ? tVect3(0, 1, 0) : tVect3(1, 0, 0);
            float length = float(int(std::min(0.7f * y / v, 3.0f) / kStep)) * kStep;
            s.acts.push_back({ACT_LIFT_GO, plate, float(100 + r.Pick(300)) * kStep, length, v * dir});
            // Over another lift, the two plates never close on the crate
            // between them: two plates the host drives crush what lies
            // between them, which nothing can keep apart. Only the travels
            // are cut, so the draw goes on as before.
            if (onto && lastLiftAct >= 0)
            {
                tAct& below = s.acts[size_t(lastLiftAct)];
                const float room = lift + y - 0.1f - lastCrateTop - 0.02f;
                if (room > 0.0f)
                {
                    if (way == 0 && v * length > room)
                        s.acts.back().length = length = float(int(room / v / kStep)) * kStep;
                    const float left = room - (way == 0 ? v * length : 0.0f);
                    if (below.v.y > 0.0f && below.v.y * below.length > left)
                        below.length = float(int(left / below.v.y / kStep)) * kStep;
                }
            }
            lastLiftAct = int(s.acts.size()) - 1;
            lastCrateTop = lift + y + 0.1f + 1.0f;
            what += " lift";
            break;
        }
        default: {
            const int car = s.Car(at + tVect3(0.0f, lift + r.In(0.4f, 2.0f), 0.0f));
            if (r.Unit() < 0.5f)
                s.acts.push_back({ACT_THROTTLE, car, float(150 + r.Pick(300)) * kStep, float(50 + r.Pick(150)) * kStep, nullVect});
            what += " car";
            break;
        }
        }
        last = at;
        if (kind != 6)
            lastLiftAct = -1;
    }
    // The host: removals and pushes of random bodies at random times.
    const int acts = r.Pick(4);
    const int n = int(s.bodies.size());
    for (int k = 0; k < acts; ++k)
    {
        const int body = r.Pick(n);
        if (!std::strcmp(s.bodies[size_t(body)].kind, "lift") || !std::strcmp(s.bodies[size_t(body)].kind, "ramp"))
            continue;
        const float mass = s.bodies[size_t(body)].o->physObj->mass * 10.0f;
        const tVect3 dir = Unit(tVect3(r.In(-1.0f, 1.0f), 0.0f, r.In(-1.0f, 1.0f)));
        const float start = float(100 + r.Pick(400)) * kStep;
        switch (r.Pick(3))
        {
        case 0:
            s.acts.push_back({ACT_REMOVE, body, start, 0.0f, nullVect});
            what += " remove";
            break;
        case 1:
            s.acts.push_back({ACT_PUSH_FORCE, body, start, float(20 + r.Pick(200)) * kStep, r.In(1.0f, 15.0f) * mass * dir});
            what += " force";
            break;
        default:
            s.acts.push_back({ACT_HOLD_SPEED, body, start, float(20 + r.Pick(200)) * kStep, r.In(0.01f, 1.0f) * dir});
            what += " speed";
            break;
        }
    }
    // Further items, on cells of their own.
    const int more = r.Pick(3);
    for (int k = 0; k < more; ++k)
    {
        const tVect3 at = Cell(cell++);
        switch (r.Pick(7))
        {
        case 0:
            Wall(s, r, at);
            what += " wall";
            break;
        case 5: {
            // A car on its roof, left to sleep, then shoved.
            const int car = s.Car(at + tVect3(0.0f, 1.2f, 0.0f));
            s.bodies[size_t(car)].o->SetOrientation(tVect3(0.0f, 0.0f, 3.1415927f));
            s.bodies[size_t(car)].kind = "car on its roof";
            const tVect3 dir = Unit(tVect3(r.In(-1.0f, 1.0f), 0.0f, r.In(-1.0f, 1.0f)));
            s.acts.push_back({ACT_HOLD_SPEED, car, r.In(3.0f, 5.0f), r.In(0.2f, 1.0f), r.In(0.3f, 2.0f) * dir});
            what += " roof car";
            break;
        }
        case 6: {
            // A lift plate on the floor driven sideways into a column's foot.
            const float h = r.In(0.3f, 0.5f);
            const int lift = s.Lift(at + tVect3(-1.2f, 0.1f, 0.0f));
            const int n = 2 + r.Pick(3);
            for (int k = 0; k < n; ++k)
                s.Box("lift-pushed", at + tVect3(h + r.In(0.01f, 0.3f), h + (2.0f * h + 0.005f) * float(k) + 0.01f, 0.0f),
                      tVect3(h, h, h), r.In(5.0f, 20.0f), nullVect);
            const float v = r.In(0.2f, 1.0f);
            s.acts.push_back({ACT_LIFT_GO, lift, r.In(1.5f, 3.0f), r.In(0.5f, 1.5f) / v, tVect3(v, 0.0f, 0.0f)});
            what += " lift-push";
            break;
        }
        case 1:
            Pin(s, r, 150.0f + 5.0f * float(cell));
            what += " pin";
            break;
        case 2:
            Jointed(s, r, at);
            what += " joint";
            break;
        case 3: {
            const tVect3 w = kWaterSpot + tVect3(r.In(-20.0f, 20.0f), 0.0f, r.In(-20.0f, 20.0f));
            const float h = r.In(0.2f, 0.5f);
            const int b = s.Box("swimmer", tVect3(w.x, 128.0f + r.In(-1.5f, 1.0f), w.z), tVect3(h, h, h), r.In(2.0f, 20.0f),
                                tVect3(0.0f, r.In(-1.0f, 1.0f), 0.0f));
            s.bodies[size_t(b)].o->physObj->flags |= PHYS_STATE_CAN_SWIM;
            s.bodies[size_t(b)].free = false;
            what += " swimmer";
            break;
        }
        default: {
            const int car = s.Car(at + tVect3(0.0f, 0.6f, 0.0f));
            s.Box("crate on car", at + tVect3(r.In(-0.4f, 0.4f), 1.6f + r.In(0.0f, 1.5f), r.In(-0.8f, 0.8f)),
                  tVect3(0.35f, 0.35f, 0.35f), r.In(5.0f, 30.0f), nullVect);
            tAct idle{ACT_IDLE_PEDAL, car, 0.0f, kWeakSeconds + 1.0f, nullVect};
            idle.weak = true;
            s.acts.push_back(idle);
            what += " parked car";
            break;
        }
        }
    }
    // The weak forces: a thousandth of the weight of every free box, plank
    // and car, along a level direction of its own, and the parked cars'
    // accelerator held at 0 (drawn above in every scene, acted only in a
    // weak one: held in all, it kept every parked car and its crate awake
    // to the end, and the not-asleep count took them for sleep's faults).
    const bool weakScene = r.Unit() < 0.5f;
    if (weakScene)
        what += " weak";
    for (tBody& b : s.bodies)
    {
        const tVect3 dir = Unit(tVect3(r.In(-1.0f, 1.0f), 0.0f, r.In(-1.0f, 1.0f)));
        const bool kind = !std::strcmp(b.kind, "ball") || !std::strcmp(b.kind, "cylinder") || b.o->physObj->invMass == 0.0f;
        if (!weakScene || !weak || kind || !b.free)
            continue;
        b.weak = 0.001f * VectLen(b.o->physObj->Weight()) * dir;
        b.o->AddPermForce(10.0f * b.weak);   // the facade takes a tenth
    }
    if (!weak || !weakScene)
        s.acts.erase(std::remove_if(s.acts.begin(), s.acts.end(), [](const tAct& a) { return a.weak; }), s.acts.end());
}

// What a seed draws beside its scene: the frame length and the frame the
// saved run is saved at.
struct tHost
{
    float frame;
    unsigned frameSeed;
    float saveAt;   // s
};

tHost DrawHost(unsigned seed)
{
    tRand r{seed * 40503u + 977u};
    tHost h;
    h.frame = phys_check::kFrameLengths[r.Pick(phys_check::kFrameKinds)];
    h.frameSeed = seed;
    h.saveAt = r.In(0.2f, kSeconds - 1.0f);
    return h;
}

struct tEnd
{
    tVect3 position;
    m3x3 orientation;
    float speed;
    bool gone, awake;
    float lastTouched;
    float peak;   // most speed after the save time
    float deep;   // pinned: most depth into the holder or the wall
    float pinSpeed;
    bool pin;
    tVect3 settled;   // where it was at the run's settled time
    m3x3 settledTurn;
    float settledSpeed = 0.0f;
    float jump = 0.0f;   // most a frame moved it past what its speed could
};

struct tRun
{
    std::vector<tEnd> ends;
    std::vector<const char*> kinds;
    std::vector<bool> free;
    long bodySteps = 0;
    std::string what;
    bool weakScene = false;
    double energyExcess = 0.0, energyAt = 0.0;
    int energyBody = -1;   // the body that gained most in its worst step
    float settledAt = kSettled;   // s: kSettled, or a second after the host's last act
    float inside = 0.0f;   // the deepest two boxes at the end
    int insideA = -1, insideB = -1;
    float crushed = 0.0f;  // the deepest free body a lift left no room for
    int crushedA = -1, crushedB = -1;
    float firstSleep = -1.0f;   // s: when a movable body first slept (sleeping runs)
};

enum tRunKind
{
    RUN_SLEEPING,
    RUN_AWAKE,
    RUN_SAVED,
    RUN_TWIN,           // sleeping, not saved, its movable bodies moved a float step at the save
    RUN_AWAKE_TWIN,     // kept awake, its movable bodies moved a float step when the sleeping run first slept one
    RUN_AWAKE_WEAK,     // kept awake to kWeakSeconds
    RUN_AWAKE_UNWEAK,   // the same, the weak forces left out
};

// Whether the host drove body k (a lift) along dir: its drive, once begun,
// had a part that way.
bool DrivenAlong(const cScene& s, size_t k, const tVect3& dir)
{
    for (const tAct& a : s.acts)
        if (a.kind == ACT_LIFT_GO && a.body == int(k) && a.begun && Dot(a.v, dir) > 0.0f)
            return true;
    return false;
}

// Whether free body k (box b), depth inside immovable body m along u (the
// way that puts it out of m), has no room: put out of m it would sit as deep
// in the floor or in another immovable body, and m was a lift driven along
// u or that body a lift driven against it. A driven plate pressing a body
// into the floor, a ramp or another plate crushes it, whatever the engine
// does.
bool Crushed(const cScene& s, size_t k, size_t m, const _tBox& b, const tVect3& u, float depth)
{
    _tBox out = b;
    out.centre = b.centre + depth * u;
    const bool pressedByM = DrivenAlong(s, m, u);
    float low = out.centre.y;
    for (int i = 0; i < 3; ++i)
        low -= out.half[i] * std::fabs(out.axes.Row(i).y);
    if (pressedByM && kFloorY - low > kInside)
        return true;
    for (size_t n = 0; n < s.bodies.size(); ++n)
    {
        const tBody& c = s.bodies[n];
        if (n == k || n == m || c.gone || c.o->physObj->invMass != 0.0f)
            continue;
        if (!pressedByM && !DrivenAlong(s, n, -u))
            continue;
        const _tBox* other = phys_check::ShapeBox(*s.man, c.slot);
        if (other && phys_check::BoxDepth(out, *other) > kInside)
            return true;
    }
    return false;
}

// The most one pinned box sits inside its holder or the room's wall.
float PinDepth(const cScene& s, const tBody& b)
{
    const tBody& h = s.bodies[size_t(b.pin)];
    const _tBox* box = phys_check::ShapeBox(*s.man, b.slot);
    if (!box)
        return 0.0f;
    float wall = 0.0f;
    for (int i = 0; i < 8; ++i)
        wall = std::max(wall, box->corners[i].x - kRoomWallX);
    const _tBox* held = h.gone ? nullptr : phys_check::ShapeBox(*s.man, h.slot);
    return std::max(wall, held ? phys_check::BoxDepth(*box, *held) : 0.0f);
}

tRun RunScene(unsigned seed, tRunKind kind, int trace = -1, std::vector<phys_check::tProbeRecord>* probe = nullptr,
             int probeSteps = 0, float nudgeAt = -1.0f)
{
    tRun run;
    const tHost host = DrawHost(seed);
    const bool keptAwake = kind == RUN_AWAKE || kind == RUN_AWAKE_TWIN || kind == RUN_AWAKE_WEAK || kind == RUN_AWAKE_UNWEAK;
    cScene s(keptAwake, host.frame, host.frameSeed);
    const float seconds = kind == RUN_AWAKE_WEAK || kind == RUN_AWAKE_UNWEAK ? kWeakSeconds : kSeconds;
    Draw(s, seed, run.what, kind != RUN_AWAKE_UNWEAK);
    run.weakScene = run.what.find(" weak") != std::string::npos;
    for (const tAct& a : s.acts)
        if (!a.weak)
            run.settledAt = std::max(run.settledAt, a.start + a.length + 1.0f);
    s.Hook();
    s.traceEnergy = trace >= 0;
    std::vector<float> peak(s.bodies.size(), 0.0f), deep(s.bodies.size(), 0.0f), pinSpeed(s.bodies.size(), 0.0f);
    // Where each body was at the last frame, and its speed there.
    std::vector<float> jump(s.bodies.size(), 0.0f), wasSpeed(s.bodies.size(), -1.0f);
    std::vector<tVect3> was(s.bodies.size(), nullVect);
    struct tPose
    {
        tVect3 position;
        m3x3 orientation;
    };
    std::vector<tPose> settled(s.bodies.size(), tPose{nullVect, m3x3()});
    std::vector<float> settledSpeed(s.bodies.size(), 0.0f);
    bool saved = false, settledTaken = false, nudged = false;
    float t = 0.0f, nextTrace = 0.1f;
    while (t < seconds - 1e-4f)
    {
        const float dt = s.frames.Next();
        s.driven = false;
        for (tAct& a : s.acts)
            s.Act(a, t, dt);
        s.man->Update(dt);
        t += dt;
        run.bodySteps += long(s.Active()) * long((dt + 0.5f * kStep) / kStep);
        if (!saved && t >= host.saveAt)
        {
            if (kind == RUN_SAVED)
                s.Reload();
            else if (kind == RUN_TWIN)
                phys_check::NudgeMovable(*s.man);
            saved = true;
            if (probe)
            {
                s.probe = probe;
                s.probeSteps = probeSteps;
                s.Probe();
            }
        }
        if (kind == RUN_AWAKE_TWIN && !nudged && nudgeAt >= 0.0f && t >= nudgeAt - 1e-4f)
        {
            phys_check::NudgeMovable(*s.man);
            nudged = true;
        }
        if (kind == RUN_SLEEPING && run.firstSleep < 0.0f)
            for (const tBody& b : s.bodies)
                if (!b.gone && b.o->physObj->invMass != 0.0f && !b.o->IsInActiveList())
                    run.firstSleep = t;
        const bool settle = !settledTaken && t >= run.settledAt - 1e-4f;
        settledTaken = settledTaken || settle;
        for (size_t k = 0; k < s.bodies.size(); ++k)
        {
            const tBody& b = s.bodies[k];
            if (b.gone)
                continue;
            const cPhysObj& p = *b.o->physObj;
            if (settle)
            {
                settled[k].position = p.position;
                settled[k].orientation = p.orientation;
                settledSpeed[k] = p.MotionSpeed(p.linearSpeed, p.angularSpeed);
            }
            if (t >= host.saveAt)
                peak[k] = std::max(peak[k], VectLen(p.linearSpeed));
            // A frame's move beyond twice what the faster of its two ends'
            // speeds carries over it is no motion: the body was put
            // elsewhere.
            const float speed = VectLen(p.linearSpeed);
            if (wasSpeed[k] >= 0.0f)
                jump[k] = std::max(jump[k], VectLen(p.position - was[k]) - 2.0f * std::max(speed, wasSpeed[k]) * dt);
            was[k] = p.position;
            wasSpeed[k] = speed;
            if (b.pin >= 0)
            {
                deep[k] = std::max(deep[k], PinDepth(s, b));
                pinSpeed[k] = std::max(pinSpeed[k], VectLen(p.linearSpeed));
            }
        }
        if (trace >= 0 && trace < int(s.bodies.size()) && !s.bodies[size_t(trace)].gone && t >= nextTrace - 1e-4f)
        {
            static const float every = std::getenv("TRACE_EVERY") ? float(std::atof(std::getenv("TRACE_EVERY"))) : 0.1f;
            nextTrace += every;
            const cPhysObj& p = *s.bodies[size_t(trace)].o->physObj;
            std::printf("%s %4.2f s: %8.3f %8.3f %8.3f  v %6.3f %6.3f %6.3f  w %6.3f %6.3f %6.3f %s\n",
                        kind == RUN_AWAKE ? "awake" : kind == RUN_SAVED ? "saved" : kind == RUN_TWIN ? "twin" :
                        kind == RUN_AWAKE_TWIN ? "awake twin" : kind == RUN_AWAKE_WEAK ? "weak" :
                        kind == RUN_AWAKE_UNWEAK ? "unweak" : "slept", t, p.position.x, p.position.y,
                        p.position.z, p.linearSpeed.x, p.linearSpeed.y, p.linearSpeed.z, p.angularSpeed.x, p.angularSpeed.y,
                        p.angularSpeed.z, s.bodies[size_t(trace)].o->IsInActiveList() ? "active" : "asleep");
        }
    }
    run.energyExcess = s.audit.excess;
    run.energyAt = s.audit.worstTime;
    for (size_t k = 0; k < s.bodies.size(); ++k)
        if (s.bodies[k].slot == s.worstSlot)
            run.energyBody = int(k);
    struct tDeepPair
    {
        size_t a, b;
        float depth;
        bool crushed;
    };
    std::vector<tDeepPair> deepPairs;   // the boxes more than kInside inside each other
    std::vector<bool> crushedBody(s.bodies.size(), false);
    for (size_t k = 0; k < s.bodies.size(); ++k)
    {
        const tBody& b = s.bodies[k];
        run.kinds.push_back(b.kind);
        run.free.push_back(b.free);
        if (b.gone)
        {
            run.ends.push_back({nullVect, m3x3(), 0.0f, true, false, b.lastTouched, 0.0f, 0.0f, 0.0f, false, nullVect, m3x3()});
            continue;
        }
        const cPhysObj& p = *b.o->physObj;
        run.ends.push_back({p.position, p.orientation, p.MotionSpeed(p.linearSpeed, p.angularSpeed), false,
                            b.o->IsInActiveList() != 0, b.lastTouched, peak[k], deep[k], pinSpeed[k], b.pin >= 0,
                            settled[k].position, settled[k].orientation, settledSpeed[k], jump[k]});
        const _tBox* a = phys_check::ShapeBox(*s.man, b.slot);
        for (size_t m = k + 1; a && m < s.bodies.size(); ++m)
        {
            const tBody& c = s.bodies[m];
            const _tBox* other = c.gone ? nullptr : phys_check::ShapeBox(*s.man, c.slot);
            if (!other || (p.invMass == 0.0f && c.o->physObj->invMass == 0.0f))
                continue;
            tVect3 u;
            const float d = phys_check::BoxDepth(*a, *other, &u);
            if (d <= kInside)
                continue;
            const bool crushed = p.invMass == 0.0f ? Crushed(s, m, k, *other, u, d)
                                                   : c.o->physObj->invMass == 0.0f && Crushed(s, k, m, *a, -u, d);
            deepPairs.push_back({k, m, d, crushed});
            if (crushed)
                crushedBody[p.invMass == 0.0f ? m : k] = true;
        }
    }
    // A free body a lift left no room for is counted apart, and so is what
    // it is pressed into (a body crushed through a plate meets what lies on
    // the plate).
    for (const tDeepPair& q : deepPairs)
    {
        const bool crushed = q.crushed || crushedBody[q.a] || crushedBody[q.b];
        float& deepest = crushed ? run.crushed : run.inside;
        if (q.depth > deepest)
        {
            deepest = q.depth;
            (crushed ? run.crushedA : run.insideA) = int(q.a);
            (crushed ? run.crushedB : run.insideB) = int(q.b);
        }
    }
    // Past its holder's speed and a tenth of it and 0.1 m/s.
    for (const tPin& p : s.pins)
        run.ends[size_t(p.pinned)].pinSpeed -= 1.1f * p.speed + 0.1f;
    return run;
}

bool Apart(const tEnd& a, const tEnd& b, float far)
{
    return VectLen(b.position - a.position) > far || TurnedDegrees(b.orientation, a.orientation) > kTurned;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned first = 1, count = 200;
    bool verbose = false;
    int n = 0, trace = -1, probeSteps = 0;
    int probeShown = 4, summarySteps = 0;
    bool probeAll = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "-v"))
            verbose = true;
        else if (!std::strcmp(argv[i], "-t") && i + 1 < argc)
            trace = std::atoi(argv[++i]);
        else if ((!std::strcmp(argv[i], "-p") || !std::strcmp(argv[i], "-P")) && i + 1 < argc)
        {
            probeAll = argv[i][1] == 'P';
            probeSteps = std::atoi(argv[++i]);
            if (i + 1 < argc && argv[i + 1][0] != '-' && n >= 1)
                probeShown = std::atoi(argv[++i]);
        }
        else if (!std::strcmp(argv[i], "-s") && i + 1 < argc)
            summarySteps = std::atoi(argv[++i]);
        else if (n++ == 0)
            first = unsigned(std::strtoul(argv[i], nullptr, 10));
        else
            count = unsigned(std::strtoul(argv[i], nullptr, 10));
    }
    if (summarySteps > 0)
    {
        // Per seed, the first step after the load where a body's pose or
        // speed differs between the unsaved and the saved run (its bits),
        // and the bodies that differ then: how long the loaded run stays
        // the unsaved one.
        long same = 0;
        for (unsigned seed = first; seed < first + count; ++seed)
        {
            std::vector<phys_check::tProbeRecord> unsaved, loaded;
            const tRun a = RunScene(seed, RUN_SLEEPING, -1, &unsaved, summarySteps);
            RunScene(seed, RUN_SAVED, -1, &loaded, summarySteps);
            int at = -1;
            std::string which;
            for (size_t i = 0; i < unsaved.size() && i < loaded.size() && at < 0; ++i)
                for (const phys_check::tProbeDiff& e : phys_check::ProbeCompare(unsaved[i], loaded[i]))
                {
                    const size_t dot = e.name.find('.');
                    const std::string f = dot == std::string::npos ? e.name : e.name.substr(dot + 1);
                    if (f.rfind("position", 0) && f.rfind("orientation", 0) && f.rfind("linearSpeed", 0) &&
                        f.rfind("angularSpeed", 0))
                        continue;
                    at = int(i);
                    const std::string body = e.name.substr(0, dot);
                    const size_t k = size_t(std::atoi(body.c_str() + 1));
                    const std::string named = body + "(" + (k < a.kinds.size() ? a.kinds[k] : "?") + ")";
                    if (which.find(" " + named + " ") == std::string::npos)
                        which += " " + named + " ";
                }
            // How the load's carried-over plane contacts and ground flags
            // meet the unsaved run's (the next step starts from them).
            if (!unsaved.empty() && !loaded.empty())
            {
                const auto planes = [](const phys_check::tProbeRecord& r) {
                    std::map<std::string, std::vector<tVect3>> out;
                    std::map<std::string, uint32_t> other;
                    for (size_t i = 0; i < r.size(); ++i)
                    {
                        const std::string& n = r[i].name;
                        const size_t c = n.find(".contact");
                        if (c == std::string::npos)
                            continue;
                        const std::string key = n.substr(0, n.find('.', c + 1));
                        if (n.compare(n.size() - 6, 6, ".other") == 0)
                            other[key] = r[i].bits;
                    }
                    for (size_t i = 0; i + 2 < r.size(); ++i)
                    {
                        const std::string& n = r[i].name;
                        const size_t c = n.find(".contact");
                        if (c == std::string::npos || n.compare(n.size() - 9, 9, ".normal.x") != 0)
                            continue;
                        const std::string key = n.substr(0, n.find('.', c + 1));
                        if (other[key] != 0xffffffffu)
                            continue;
                        float v[3];
                        for (int k = 0; k < 3; ++k)
                            std::memcpy(&v[k], &r[i + size_t(k)].bits, 4);
                        out[n.substr(0, c)].push_back(tVect3(v[0], v[1], v[2]));
                    }
                    return out;
                };
                auto pu = planes(unsaved[0]), pl = planes(loaded[0]);
                int missing = 0, extra = 0, bodies = 0;
                std::map<std::string, int> seenBody;
                for (auto& e : pu)
                    seenBody[e.first] = 1;
                for (auto& e : pl)
                    seenBody[e.first] = 1;
                for (auto& e : seenBody)
                {
                    std::vector<tVect3> u = pu[e.first], l = pl[e.first];
                    int m = 0, x = 0;
                    for (const tVect3& n : u)
                    {
                        auto it = std::find_if(l.begin(), l.end(), [&](const tVect3& q) { return VectLen(q - n) < 0.01f; });
                        if (it == l.end())
                            ++m;
                        else
                            l.erase(it);
                    }
                    x = int(l.size());
                    if (std::getenv("PLANES_V") && m + x > 0)
                    {
                        const size_t k = size_t(std::atoi(e.first.c_str() + 1));
                        std::printf("  %s (%s): unsaved", e.first.c_str(), k < a.kinds.size() ? a.kinds[k] : "?");
                        for (const tVect3& n : pu[e.first])
                            std::printf(" (%.3f %.3f %.3f)", n.x, n.y, n.z);
                        std::printf("; loaded");
                        for (const tVect3& n : pl[e.first])
                            std::printf(" (%.3f %.3f %.3f)", n.x, n.y, n.z);
                        std::printf("\n");
                    }
                    missing += m;
                    extra += x;
                    bodies += m + x > 0 ? 1 : 0;
                }
                std::printf("seed %u planes at the load: %d bodies differ, %d missing, %d extra\n", seed, bodies, missing,
                            extra);
            }
            same += at < 0 ? 1 : 0;
            if (at < 0)
                std::printf("seed %u same for %d steps\n", seed, summarySteps);
            else
                std::printf("seed %u differs at step %d:%s[%s]\n", seed, at, which.c_str(), a.what.c_str());
        }
        std::printf("seeds %u-%u: %ld of %u the same for %d steps after the load\n", first, first + count - 1, same,
                    count, summarySteps);
        return 0;
    }
    if (probeSteps > 0)
    {
        // The first fields that differ after the load, and at each step's
        // end after it, between the unsaved run and the saved one.
        std::vector<phys_check::tProbeRecord> unsaved, loaded;
        const tRun a = RunScene(first, RUN_SLEEPING, -1, &unsaved, probeSteps);
        RunScene(first, RUN_SAVED, -1, &loaded, probeSteps);
        std::printf("seed %u (saved at %.2f s):%s\n", first, DrawHost(first).saveAt, a.what.c_str());
        // The load's differences in full; then, step by step, those that
        // are new (a field that differed at no earlier step), the first
        // steps where some appear, and the first step where a body's pose
        // or speed differs.
        std::map<std::string, int> seen;
        int shown = 0;
        bool poseShown = false;
        for (size_t i = 0; i < unsaved.size() && i < loaded.size(); ++i)
        {
            const std::vector<phys_check::tProbeDiff> d = phys_check::ProbeCompare(unsaved[i], loaded[i]);
            std::vector<const phys_check::tProbeDiff*> fresh, pose;
            for (const phys_check::tProbeDiff& e : d)
            {
                if (!seen.count(e.name))
                    fresh.push_back(&e);
                const size_t dot = e.name.find('.');
                const std::string f = dot == std::string::npos ? e.name : e.name.substr(dot + 1);
                if (f.rfind("position", 0) == 0 || f.rfind("orientation", 0) == 0 || f.rfind("linearSpeed", 0) == 0 ||
                    f.rfind("angularSpeed", 0) == 0)
                    pose.push_back(&e);
            }
            for (const phys_check::tProbeDiff& e : d)
                seen.emplace(e.name, int(i));
            // PROBE_BODY=b3: that body's differing fields in full at the
            // load and the first three steps.
            if (const char* only = std::getenv("PROBE_BODY"); only && i == 0)
                for (const phys_check::tProbeField& f : unsaved[i])
                    if (f.name.rfind(std::string(only) + ".linearSpeed", 0) == 0 ||
                        f.name.rfind(std::string(only) + ".angularSpeed", 0) == 0)
                    {
                        float v;
                        std::memcpy(&v, &f.bits, 4);
                        std::printf("  [unsaved] %s %g\n", f.name.c_str(), double(v));
                    }
            if (const char* only = std::getenv("PROBE_BODY"); only && i < 4)
                for (const phys_check::tProbeDiff& e : d)
                    if (e.name.rfind(std::string(only) + ".", 0) == 0)
                        std::printf("  [%zu] %s %s\n", i, e.name.c_str(), e.line.c_str());
            const std::string label = i == 0 ? "load" : "step " + std::to_string(i);
            const bool showFresh = !fresh.empty() && (i == 0 || shown < probeShown || probeAll);
            if (showFresh)
            {
                ++shown;
                std::printf("%s: %zu fields differ, %zu new\n", label.c_str(), d.size(), fresh.size());
                // By field (the body's name and the component left out):
                // how many, and the first.
                std::map<std::string, std::pair<int, const phys_check::tProbeDiff*>> kinds;
                std::vector<std::string> order;
                for (const phys_check::tProbeDiff* e : fresh)
                {
                    const size_t dot = e->name.find('.');
                    std::string f = dot == std::string::npos ? e->name : e->name.substr(dot + 1);
                    while (!f.empty() && (f.back() == 'x' || f.back() == 'y' || f.back() == 'z' || f.back() == '.' ||
                                          f.back() == ']' || f.back() == '[' || (f.back() >= '0' && f.back() <= '9')))
                        f.pop_back();
                    auto it = kinds.find(f);
                    if (it == kinds.end())
                    {
                        kinds[f] = {1, e};
                        order.push_back(f);
                    }
                    else
                        ++it->second.first;
                }
                for (size_t k = 0; k < order.size() && (k < 60 || probeAll); ++k)
                {
                    const auto& e = kinds[order[k]];
                    std::printf("  %-28s %4d  first %s %s\n", order[k].c_str(), e.first, e.second->name.c_str(),
                                e.second->line.c_str());
                }
            }
            if (!pose.empty() && !poseShown)
            {
                poseShown = true;
                std::printf("%s: first pose or speed difference (%zu fields)\n", label.c_str(), pose.size());
                for (size_t k = 0; k < pose.size() && k < 12; ++k)
                    std::printf("  %s %s\n", pose[k]->name.c_str(), pose[k]->line.c_str());
            }
        }
        return 0;
    }
    if (trace >= 0)
    {
        const tRun sleeping = RunScene(first, RUN_SLEEPING, trace);
        RunScene(first, RUN_AWAKE, trace);
        RunScene(first, RUN_SAVED, trace);
        RunScene(first, RUN_TWIN, trace);
        if (sleeping.firstSleep >= 0.0f)
            RunScene(first, RUN_AWAKE_TWIN, trace, nullptr, 0, sleeping.firstSleep);
        // A weak scene's runs with and without its weak forces too.
        if (RunScene(first, RUN_AWAKE_UNWEAK, trace).weakScene)
            RunScene(first, RUN_AWAKE_WEAK, trace);
        return 0;
    }
    long compared = 0, stepsSlept = 0, stepsAwake = 0;
    // The same comparisons made of every body, at rest or not: a tree whose
    // kept-awake bodies rest more puts more of them to the flags' tests.
    long savedRest = 0, apartAny = 0, savedAny = 0;
    phys_check::tTally tally;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        const tHost host = DrawHost(seed);
        // WEAK_ONLY=1: only the weak forces' runs (the other kinds' counts
        // then mean nothing).
        const bool weakOnly = std::getenv("WEAK_ONLY") != nullptr;
        const tRun slept = RunScene(seed, weakOnly ? RUN_AWAKE_UNWEAK : RUN_SLEEPING);
        const tRun awake = weakOnly ? slept : RunScene(seed, RUN_AWAKE);
        const tRun saved = weakOnly ? slept : RunScene(seed, RUN_SAVED);
        stepsSlept += slept.bodySteps;
        stepsAwake += awake.bodySteps;
        const char* what = slept.what.c_str();
        if (verbose)
            std::printf("seed %u (frames %s, saved at %.2f s):%s, body-steps %ld / %ld\n", seed,
                        phys_check::tFrames{host.frame}.Name().c_str(), host.saveAt, what, slept.bodySteps, awake.bodySteps);
        const auto flag = [&](const char* kind, size_t k, const char* fmt, double x, double y) {
            tally.Add(kind, seed);
            std::printf("seed %u body %zu (%s): %s ", seed, k, k < awake.kinds.size() ? awake.kinds[k] : "scene", kind);
            std::printf(fmt, x, y);
            std::printf(" [%s; frames %s]\n", what, phys_check::tFrames{host.frame}.Name().c_str());
        };
        std::vector<size_t> savedFlags;   // the bodies flagged "save"
        std::vector<size_t> apartFlags;   // and "apart"
        for (size_t k = 0; k < awake.ends.size() && k < slept.ends.size(); ++k)
        {
            const tEnd& a = awake.ends[k];
            const tEnd& b = slept.ends[k];
            if (a.gone || b.gone)
                continue;
            if (a.speed <= kRestSpeed)
            {
                ++compared;
                if (Apart(a, b, kFar))
                {
                    flag("apart", k, "%.3f m, %.2f deg from kept awake", VectLen(b.position - a.position),
                         TurnedDegrees(b.orientation, a.orientation));
                    apartFlags.push_back(k);
                }
                if (b.awake && awake.free[k] && b.lastTouched < kSeconds - 3.0f)
                    flag("not asleep", k, "at the end, speed %.3f (kept awake %.3f)", b.speed, a.speed);
            }
            const tEnd& c = saved.ends[k];
            apartAny += Apart(a, b, kFar) ? 1 : 0;
            savedAny += !c.gone && Apart(b, c, kSavedFar) ? 1 : 0;
            savedRest += !c.gone && b.speed <= kRestSpeed ? 1 : 0;
            if (!c.gone && b.speed <= kRestSpeed && Apart(b, c, kSavedFar))
            {
                flag("save", k, "%.3f m, %.2f deg from the unsaved run", VectLen(c.position - b.position),
                     TurnedDegrees(c.orientation, b.orientation));
                savedFlags.push_back(k);
                // SAVE_AWAKE=1: which of the two runs the scene kept awake
                // stays nearer (the sleeping rule may be what parts them).
                if (std::getenv("SAVE_AWAKE"))
                    std::printf("  kept awake to unsaved %.3f m %.2f deg, to loaded %.3f m %.2f deg\n",
                                VectLen(b.position - a.position), TurnedDegrees(b.orientation, a.orientation),
                                VectLen(c.position - a.position), TurnedDegrees(c.orientation, a.orientation));
            }
            if (!c.gone && c.peak > b.peak + std::max(0.5f, 0.2f * b.peak))
                flag("flung", k, "%.2f m/s after the load, unsaved %.2f", c.peak, b.peak);
            if (b.jump > kJump)
                flag("jump", k, "%.2f m in a frame past what its speed carries (kept awake %.2f)", b.jump, a.jump);
            if (a.jump > kJump)
                flag("jump awake", k, "%.2f m in a frame past what its speed carries (sleeping %.2f)", a.jump, b.jump);
            if (b.deep > kDeep)
                flag("deep", k, "%.3f m inside its holder or the wall (kept awake %.3f)", b.deep, a.deep);
            if (a.deep > kDeep)
                flag("deep awake", k, "%.3f m inside its holder or the wall (sleeping %.3f)", a.deep, b.deep);
            if (b.pin && b.pinSpeed > 0.0f)
                flag("fast", k, "%.2f m/s past its holder's speed and a tenth (kept awake %.2f)", b.pinSpeed, a.pinSpeed);
            if (a.pin && a.pinSpeed > 0.0f)
                flag("fast awake", k, "%.2f m/s past its holder's speed and a tenth (sleeping %.2f)", a.pinSpeed, b.pinSpeed);
        }
        // A flagged body that ends as far from its reference in a twin, moved
        // a float step and not saved or put to sleep, is counted apart too.
        const auto parted = [&](const char* kind, const std::vector<size_t>& flagged, const tRun& ref, const tRun& twin,
                                float far, const char* fmt) {
            for (const size_t k : flagged)
            {
                const tEnd& r = ref.ends[k];
                const tEnd& d = twin.ends[k];
                if (!d.gone && Apart(r, d, far))
                    flag(kind, k, fmt, VectLen(d.position - r.position), TurnedDegrees(d.orientation, r.orientation));
            }
        };
        // A save flag's twin is moved at the save: a rounding there parts
        // it from the unsaved run as readily as the load does.
        if (!savedFlags.empty())
            parted("save parted", savedFlags, slept, RunScene(seed, RUN_TWIN), kSavedFar,
                   "%.3f m, %.2f deg from the unsaved run in its twin");
        // An apart flag's awake twin is moved when the sleeping run first
        // slept a body: from that moment a rounding parts the scene from the
        // run kept awake as readily as the sleep does.
        if (!apartFlags.empty() && slept.firstSleep >= 0.0f)
            parted("apart parted", apartFlags, awake, RunScene(seed, RUN_AWAKE_TWIN, -1, nullptr, 0, slept.firstSleep),
                   kFar, "%.3f m, %.2f deg from kept awake in its awake twin");
        if (slept.weakScene)
        {
            const tRun weak = RunScene(seed, RUN_AWAKE_WEAK);
            const tRun unweak = RunScene(seed, RUN_AWAKE_UNWEAK);
            for (size_t k = 0; k < weak.ends.size() && k < unweak.ends.size(); ++k)
            {
                // At rest without them from the settled time on (4 s, or a
                // second after the host's last act): with them it may not
                // creep from where it was then.
                const tEnd& a = weak.ends[k];
                const tEnd& u = unweak.ends[k];
                if (a.gone || u.gone || u.speed > kRestSpeed || VectLen(u.position - u.settled) > 0.5f * kFar)
                    continue;
                const float crept = VectLen(a.position - a.settled);
                const float turned = TurnedDegrees(a.orientation, a.settledTurn);
                if (crept > kFar || turned > kTurned)
                {
                    flag("weak", k, "crept %.3f m, %.2f deg to 30 s with weak forces from where they were at rest without "
                                    "them, kept awake", crept, turned);
                    // Counted apart too when the two runs had already parted
                    // by then (by the same bounds): it creeps from another
                    // scene, which a tumble or a fall in one run alone makes
                    // as readily as a weak force does.
                    const float parted = VectLen(a.settled - u.settled);
                    const float partedTurn = TurnedDegrees(a.settledTurn, u.settledTurn);
                    if (parted > kFar || partedTurn > kTurned)
                        flag("weak parted", k, "%.3f m, %.2f deg from the run without them at the settled time", parted,
                             partedTurn);
                    // WEAK_V=1: the same, and how fast it went then.
                    if (std::getenv("WEAK_V"))
                        std::printf("  at %.2f s: %.3f m, %.2f deg from the run without them, speed %.3f (without %.3f); "
                                    "height %.3f\n", weak.settledAt, parted, partedTurn, a.settledSpeed, u.settledSpeed,
                                    a.settled.y - kFloorY);
                }
            }
        }
        if (slept.energyExcess > 0.01)
            flag("energy", size_t(slept.energyBody), "%.2f J past its allowance at %.2f s", slept.energyExcess, slept.energyAt);
        if (awake.energyExcess > 0.01)
            flag("energy awake", size_t(awake.energyBody), "%.2f J past its allowance at %.2f s", awake.energyExcess, awake.energyAt);
        if (slept.inside > kInside)
            flag("inside", size_t(slept.insideA), "%.3f m inside body %.0f at the end", slept.inside, double(slept.insideB));
        if (awake.inside > kInside)
            flag("inside awake", size_t(awake.insideA), "%.3f m inside body %.0f at the end", awake.inside,
                 double(awake.insideB));
        if (slept.crushed > kInside)
            flag("crushed", size_t(slept.crushedA), "%.3f m inside body %.0f at the end, a lift left it no room",
                 slept.crushed, double(slept.crushedB));
        if (awake.crushed > kInside)
            flag("crushed awake", size_t(awake.crushedA), "%.3f m inside body %.0f at the end, a lift left it no room",
                 awake.crushed, double(awake.crushedB));
    }
    std::printf("seeds %u-%u: %ld bodies at rest kept awake; body-steps %ld sleeping, %ld kept awake (%.2f)\n", first,
                first + count - 1, compared, stepsSlept, stepsAwake,
                stepsAwake ? double(stepsSlept) / double(stepsAwake) : 0.0);
    std::printf("  %ld at rest in the unsaved run; at rest or not, %ld end apart from kept awake, %ld from the unsaved run\n",
                savedRest, apartAny, savedAny);
    tally.Print();
    return 0;
}
