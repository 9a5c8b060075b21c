// physsleepcheck: the sleeping rule held to the scene kept awake. Each seed
// draws a scene in the generated one-room level (boxes, balls, cylinders,
// planks, stacks, ramps, lifts, cars, bodies removed and bodies the host
// pushes) and runs it twice from the same start: with the manager's
// sleeping, and kept awake (its step puts nothing to sleep). Every body
// that has come to rest in the kept-awake run (under 5 cm/s and 0.05
// rad/s at the end) and ends more than 2 cm or a degree from it in the
// sleeping run is listed, with the body-steps each run took, and counted by
// its kind.
//
//   physsleepcheck [first seed] [seeds] [-v] [-t body]
//
// -v lists every seed's scene; -t body traces that body of the first seed
// in both runs (its pose and whether it is awake every 0.1 s). The exit code is 0; the counts are the
// result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "math/box.h"
#include "phys_kept_awake.h"
#include "phys_level_entity.h"
#include "phys_vehicle_test_support.h"
#include "physics/phys_bridge.h"
#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_params.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

using phys_sleep_test::cWakefulManager;
using phys_sleep_test::TurnedDegrees;

namespace {

constexpr float kStep = 0.01f;
constexpr int kSteps = 900;           // 9 s
constexpr float kFloorY = 64.0f;
constexpr float kRestSpeed = 0.05f;   // the kept-awake body is at rest
constexpr float kFar = 0.02f;         // m
constexpr float kTurned = 1.0f;       // degrees

cBspTree* Level()
{
    static cBspTree* level = [] {
        cBspTree* t = new cBspTree;
        tWorldGenOptions options;
        options.terrain = 17;
        WorldGenBuild(*t, "onebox", nullptr, options);
        return t;
    }();
    return level;
}

using phys_sleep_test::cLevelEntity;

struct tRand
{
    unsigned s;
    float Unit()
    {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / 16777216.0f;
    }
    float In(float a, float b) { return a + (b - a) * Unit(); }
    int Pick(int n) { return std::min(n - 1, int(Unit() * float(n))); }
};

// What the host does to a body at a step.
enum tActKind
{
    ACT_REMOVE,
    ACT_PUSH_FORCE,    // a force every step for a while
    ACT_HOLD_SPEED,    // a speed set every step for a while
    ACT_LIFT_GO,       // a lift set going, then stopped
    ACT_THROTTLE,      // a car's accelerator held for a while
};

struct tAct
{
    tActKind kind;
    int body;
    int start, steps;
    tVect3 v;
};

struct tBody
{
    const char* kind;
    cPhysicsObject* o = nullptr;
    bool gone = false;
};

class cScene
{
public:
    explicit cScene(bool keptAwake)
    {
        cPhysManager::countManIndex = -1;
        PhysWorldInit(0);
        g_bsp = Level();
        man.reset(snew<cWakefulManager>(64));
        man->keptAwake = keptAwake;
    }
    ~cScene()
    {
        for (auto& e : entities)
            Level()->ClearEntity(e.get());
        man.reset();
        entities.clear();
        g_bsp = nullptr;
    }
    int Add(cPhysicsObject* o, const char* kind, float a, float b, float c)
    {
        o->TestAllColisions();
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, a, b, c);
        man->AddObject2ForceActivate(o);
        man->ActivateObjects();
        bodies.push_back({kind, o});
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
        cPhysicsObject* o = snew<cPhysicsObject>(0.0f, 1);
        o->SetPosition(at);
        o->TestAllColisions();
        o->DontTestBspColisions();
        o->IgnoreBspColisions();
        o->physObj->flags |= PHYS_STATE_KEEP_SPEEDS;
        entities.push_back(std::make_unique<cLevelEntity>(o));
        man->AddObject(o, 1.2f, 0.1f, 1.2f);
        bodies.push_back({"lift", o});
        return int(bodies.size()) - 1;
    }
    int Car(const tVect3& at)
    {
        cPhysVehicle* car = snew<cPhysVehicle>();
        phys_vehicle_test::BuildTestCar(car, at);
        return Add(car, "car", 0.9f, 0.3f, 2.0f);
    }
    void Remove(int k)
    {
        tBody& b = bodies[size_t(k)];
        if (b.gone)
            return;
        cObjEntity* e = b.o->entity;
        Level()->ClearEntity(e);
        e->SetPhysObj(nullptr);
        b.o->SetEntity(nullptr);
        man->RemoveObject(b.o, 1, 1);
        b.gone = true;
    }
    void Act(const tAct& a, int step)
    {
        tBody& b = bodies[size_t(a.body)];
        if (b.gone || step < a.start || step > a.start + a.steps)
            return;
        switch (a.kind)
        {
        case ACT_REMOVE:
            if (step == a.start)
                Remove(a.body);
            break;
        case ACT_PUSH_FORCE:
            if (step < a.start + a.steps)
                b.o->AddInstForce(a.v);
            break;
        case ACT_HOLD_SPEED:
            if (step < a.start + a.steps)
                b.o->SetLinearSpeed(a.v);
            break;
        case ACT_LIFT_GO:
            if (step == a.start)
                b.o->SetLinearSpeed(a.v);
            else if (step == a.start + a.steps)
                b.o->SetLinearSpeed(0.0f, 0.0f, 0.0f);
            break;
        case ACT_THROTTLE:
            if (step < a.start + a.steps)
                static_cast<cPhysVehicle*>(b.o)->PressAcceleration(1.0f);
            else
                static_cast<cPhysVehicle*>(b.o)->PressBrake(1.0f);
            break;
        }
    }
    int Active() const { return man->activeList->impl->count; }

    std::unique_ptr<cWakefulManager, void (*)(cWakefulManager*)> man{nullptr, [](cWakefulManager* m) { quietsdelete(m); }};
    std::vector<std::unique_ptr<cLevelEntity>> entities;
    std::vector<tBody> bodies;
    std::vector<tAct> acts;
};

// Draws the scene of a seed into s: a few items, each in a cell of its own
// on the open floor or dropped onto the one before, and what the host does.
void Draw(cScene& s, unsigned seed, std::string& what)
{
    tRand r{seed * 2654435761u + 12345u};
    const tVect3 origin(140.0f, kFloorY, 150.0f);
    const int items = 3 + r.Pick(5);
    int cell = 0;
    tVect3 last = origin;
    for (int i = 0; i < items; ++i)
    {
        // On the last item's cell (dropped onto it) or on a cell of its own.
        const bool onto = i > 0 && r.Unit() < 0.35f;
        tVect3 at = onto ? last : origin + tVect3(4.0f * float(cell % 5), 0.0f, 5.0f * float(cell / 5));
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
            const float y = r.In(0.8f, 2.5f);
            const int lift = s.Lift(at + tVect3(0.0f, y, 0.0f));
            s.Box("crate on lift", at + tVect3(r.In(-0.5f, 0.5f), y + 0.61f, r.In(-0.5f, 0.5f)), tVect3(0.5f, 0.5f, 0.5f),
                  r.In(5.0f, 30.0f), nullVect);
            // Held still, then set going down, up or aside, then stopped.
            const int way = r.Pick(3);
            const float v = r.In(0.05f, 1.0f);
            const tVect3 dir = way == 0 ? tVect3(0, -1, 0) : way == 1 ? tVect3(0, 1, 0) : tVect3(1, 0, 0);
            const int steps = int(std::min(0.7f * y / v, 3.0f) / kStep);
            s.acts.push_back({ACT_LIFT_GO, lift, 100 + r.Pick(300), steps, v * dir});
            what += " lift";
            break;
        }
        default: {
            const int car = s.Car(at + tVect3(0.0f, lift + r.In(0.4f, 2.0f), 0.0f));
            if (r.Unit() < 0.5f)
                s.acts.push_back({ACT_THROTTLE, car, 150 + r.Pick(300), 50 + r.Pick(150), nullVect});
            what += " car";
            break;
        }
        }
        last = at;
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
        const int start = 100 + r.Pick(400);
        switch (r.Pick(3))
        {
        case 0:
            s.acts.push_back({ACT_REMOVE, body, start, 0, nullVect});
            what += " remove";
            break;
        case 1:
            s.acts.push_back({ACT_PUSH_FORCE, body, start, 20 + r.Pick(200), r.In(1.0f, 15.0f) * mass * dir});
            what += " force";
            break;
        default:
            s.acts.push_back({ACT_HOLD_SPEED, body, start, 20 + r.Pick(200), r.In(0.01f, 1.0f) * dir});
            what += " speed";
            break;
        }
    }
}

struct tEnd
{
    tVect3 position;
    m3x3 orientation;
    float speed;
    bool gone;
};

struct tRun
{
    std::vector<tEnd> ends;
    std::vector<const char*> kinds;
    long bodySteps = 0;
    std::string what;
};

tRun RunScene(unsigned seed, bool keptAwake, int trace = -1)
{
    tRun run;
    cScene s(keptAwake);
    Draw(s, seed, run.what);
    for (int i = 0; i < kSteps; ++i)
    {
        for (const tAct& a : s.acts)
            s.Act(a, i);
        s.man->Update(kStep);
        run.bodySteps += s.Active();
        if (trace >= 0 && trace < int(s.bodies.size()) && !s.bodies[size_t(trace)].gone && i % 10 == 9)
        {
            const cPhysObj& p = *s.bodies[size_t(trace)].o->physObj;
            std::printf("%s %4.2f s: %8.3f %8.3f %8.3f  v %6.3f %6.3f %6.3f  w %6.3f %6.3f %6.3f %s\n",
                        keptAwake ? "awake" : "slept", float(i + 1) * kStep, p.position.x, p.position.y, p.position.z,
                        p.linearSpeed.x, p.linearSpeed.y, p.linearSpeed.z, p.angularSpeed.x, p.angularSpeed.y,
                        p.angularSpeed.z, s.bodies[size_t(trace)].o->IsInActiveList() ? "active" : "asleep");
        }
    }
    for (const tBody& b : s.bodies)
    {
        run.kinds.push_back(b.kind);
        if (b.gone)
        {
            run.ends.push_back({nullVect, m3x3(), 0.0f, true});
            continue;
        }
        const cPhysObj& p = *b.o->physObj;
        run.ends.push_back({p.position, p.orientation, p.MotionSpeed(p.linearSpeed, p.angularSpeed), false});
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned first = 1, count = 200;
    bool verbose = false;
    int n = 0, trace = -1;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "-v"))
            verbose = true;
        else if (!std::strcmp(argv[i], "-t") && i + 1 < argc)
            trace = std::atoi(argv[++i]);
        else if (n++ == 0)
            first = unsigned(std::strtoul(argv[i], nullptr, 10));
        else
            count = unsigned(std::strtoul(argv[i], nullptr, 10));
    }
    if (trace >= 0)
    {
        RunScene(first, false, trace);
        RunScene(first, true, trace);
        return 0;
    }
    long compared = 0, differ = 0, seedsDiffer = 0, stepsSlept = 0, stepsAwake = 0;
    std::vector<std::pair<std::string, long>> byKind;   // those that end elsewhere, by kind
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        const tRun slept = RunScene(seed, false);
        const tRun awake = RunScene(seed, true);
        stepsSlept += slept.bodySteps;
        stepsAwake += awake.bodySteps;
        if (verbose)
            std::printf("seed %u:%s, body-steps %ld / %ld\n", seed, slept.what.c_str(), slept.bodySteps, awake.bodySteps);
        bool any = false;
        for (size_t k = 0; k < awake.ends.size() && k < slept.ends.size(); ++k)
        {
            const tEnd& a = awake.ends[k];
            const tEnd& b = slept.ends[k];
            if (a.gone || b.gone || a.speed > kRestSpeed)
                continue;
            ++compared;
            const float far = VectLen(b.position - a.position);
            const float turned = TurnedDegrees(b.orientation, a.orientation);
            if (far <= kFar && turned <= kTurned)
                continue;
            ++differ;
            any = true;
            auto kind = std::find_if(byKind.begin(), byKind.end(),
                                     [&](const std::pair<std::string, long>& e) { return e.first == awake.kinds[k]; });
            if (kind == byKind.end())
                byKind.push_back({awake.kinds[k], 1});
            else
                ++kind->second;
            std::printf("seed %u body %zu (%s): %.3f m, %.2f deg from kept awake [%s]\n", seed, k, awake.kinds[k], far,
                        turned, slept.what.c_str());
        }
        seedsDiffer += any ? 1 : 0;
    }
    std::printf("seeds %u-%u: %ld bodies at rest kept awake, %ld end elsewhere sleeping (%ld seeds); body-steps %ld "
                "sleeping, %ld kept awake (%.2f)\n",
                first, first + count - 1, compared, differ, seedsDiffer, stepsSlept, stepsAwake,
                stepsAwake ? double(stepsSlept) / double(stepsAwake) : 0.0);
    std::sort(byKind.begin(), byKind.end());
    for (const auto& e : byKind)
        std::printf("  %s: %ld\n", e.first.c_str(), e.second);
    return 0;
}
