#pragma once
// What the randomized physics checks of tools/ share: the generated
// one-room level, a host that steps its manager in frames of drawn lengths
// (one or several fixed steps each) and may save it mid-run and go on from
// the loaded copy or from a twin of the unsaved run moved by a rounding,
// an audit of every step's energy, and the depth one box sits inside
// another. Header only: each check is one program.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/byte_stream.h"
#include "math/box.h"
#include "phys_kept_awake.h"
#include "phys_level_entity.h"
#include "physics/phys_host_units.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_vehicle_parts.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace phys_check {

using phys_sleep_test::cLevelEntity;

constexpr float kStep = 0.01f;   // the manager's fixed step

// The generated one-room level (floor at y 64; the water cell 64 .. 128 on
// x, 192 .. 256 on z, its top at y 128), built once.
inline cBspTree* Level()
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

// A lift: a mover of mass 0 that keeps the speed it is given and passes
// through the level (the caller adds it to its manager and keeps it alive).
inline cPhysicsObject* NewLiftBody(const tVect3& at)
{
    cPhysicsObject* o = snew<cPhysicsObject>(0.0f, 1);
    o->SetPosition(at);
    o->TestAllColisions();
    o->DontTestBspColisions();
    o->IgnoreBspColisions();
    o->physObj->flags |= PHYS_STATE_KEEP_SPEEDS;
    return o;
}

// The random checks' generator: their scenes are drawn by it, so that
// another tool can draw the same scenes from the same seeds.
struct tCheckRand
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

// The lengths of a host's frames: all the same, or each drawn anew between
// one step and 1/30 s (a game whose frame rate wanders).
struct tFrames
{
    float length = kStep;   // 0: drawn each frame
    unsigned s = 1;
    float Next()
    {
        if (length > 0.0f)
            return length;
        s = s * 1103515245u + 12345u;
        return kStep + (1.0f / 30.0f - kStep) * float((s >> 8) & 0xFFFF) / 65535.0f;
    }
    // A short name for the tables.
    std::string Name() const
    {
        char b[16];
        if (length <= 0.0f)
            std::snprintf(b, sizeof b, "drawn");
        else
            std::snprintf(b, sizeof b, "1/%.0f", 1.0f / length);
        return b;
    }
};

// The frame lengths a check draws from, the last drawn per frame.
constexpr float kFrameLengths[] = {kStep, 1.0f / 60.0f, 0.02f, 1.0f / 30.0f, 0.0f};
constexpr int kFrameKinds = int(sizeof kFrameLengths / sizeof kFrameLengths[0]);

// The kept-awake reference with joint slots, and a call after every step
// (where the step's sleeping is decided, so a step's end is seen once).
class cCheckManager : public phys_sleep_test::cWakefulManager
{
public:
    cCheckManager(int slots, int jointSlots) : cWakefulManager(slots)
    {
        // The reference is made without joint slots: made again with them.
        Destroy();
        maxJoints = jointSlots;
        Init();
    }
    void DeactivateObjects() override
    {
        cWakefulManager::DeactivateObjects();
        ++steps;
        if (onStep)
            onStep(onStepData);
    }
    long steps = 0;
    void (*onStep)(void*) = nullptr;
    void* onStepData = nullptr;
};

using tManagerPtr = std::unique_ptr<cCheckManager, void (*)(cCheckManager*)>;
inline tManagerPtr NewManager(int slots, int joints, bool keptAwake)
{
    tManagerPtr m(snew<cCheckManager>(slots, joints), [](cCheckManager* p) { quietsdelete(p); });
    m->keptAwake = keptAwake;
    return m;
}

// The manager's saved block.
inline std::string Save(cPhysManager& m)
{
    cByteStream s(1 << 16, 0);
    m.Save(&s);
    return std::string(reinterpret_cast<const char*>(s.GetBuf()), size_t(s.GetSize()));
}

// Loads a saved block into m and gives its objects entities in the level,
// as a host's entities take their objects back after a load. The part of a
// frame the saved manager had not yet stepped (rest) is carried over: the
// block leaves it out, and the checks weigh the scene, not the clock.
inline void Load(cPhysManager& m, const std::string& saved, std::vector<std::unique_ptr<cLevelEntity>>& entities,
                 float rest)
{
    std::vector<unsigned char> copy(saved.begin(), saved.end());
    cByteStream in(1 << 16, 0);
    in.SetBuf(copy.data(), int(copy.size()), 0);
    m.Load(&in);
    m.timeRest = rest;
    for (int i = 0; i < m.objectSlots; ++i)
        if (cPhysicsObject* o = m.objects[i])
        {
            entities.push_back(std::make_unique<cLevelEntity>(o));
            // Balls keep no box: a bound of a metre each way until their step.
            const tVect3& p = o->physObj->position;
            const _tBox* box = o->GetBoundingBox();
            o->entity->SetAABB(box ? BoxToAABB(*box) : tAABB(p - tVect3(1, 1, 1), p + tVect3(1, 1, 1)));
            Level()->UpdateEntity(o->entity);
        }
}

// Takes a manager's entities out of the level before they go.
inline void DropEntities(std::vector<std::unique_ptr<cLevelEntity>>& entities)
{
    for (auto& e : entities)
        Level()->ClearEntity(e.get());
    entities.clear();
}

// The twin of a saved run: at the moment the run is saved, the unsaved run
// goes on instead with every movable body moved by one float step along x
// (the smallest move that changes where it is: 8 to 15 um in the
// room). A body the load parts from the unsaved run that ends as far
// from it in the twin too is parted by a rounding as readily: the scene
// tumbles there, whatever the load carried over. Sleepers are moved too,
// as the load places them anew.
inline void NudgeMovable(cPhysManager& m)
{
    for (int i = 0; i < m.objectSlots; ++i)
        if (cPhysicsObject* o = m.objects[i])
            if (o->physObj && o->physObj->invMass != 0.0f)
                o->physObj->position.x = std::nextafter(o->physObj->position.x, std::numeric_limits<float>::infinity());
}

// A body's kinetic energy, its spin's included (J).
inline double KineticEnergy(const cPhysObj& b)
{
    if (b.invMass == 0.0f)
        return 0.0;
    double e = 0.5 / double(b.invMass) * double(VectLenSquared(b.linearSpeed));
    for (int k = 0; k < 3; ++k)
    {
        const double w = Dot(b.angularSpeed, b.orientation.Row(k));
        e += 0.5 * double(b.inertia.m[k][k]) * w * w;
    }
    return e;
}

// The audit of a scene's motion. Its kinetic energy may only rise by what
// its weight gave it (each body's weight times its drop in the step), what
// its springs gave back and what the host's pushes and weak forces did;
// while the host holds a body at a speed, drives a lift or presses an
// accelerator its work cannot be told, so the audit takes the motion then
// as given. What the scene lost (to friction, or turned into height) is
// not owed back: the allowance falls to the energy whenever that is lower,
// so a rise spread over many steps adds up. The excess is the most it rose
// past the allowance, in joules, less the tolerance: 0.2 J and two
// thousandths of the scene's weight over a metre.
struct tEnergyAudit
{
    double allowed = -1.0;   // the energy the scene may have now
    double excess = 0.0;     // the largest rise past it, tolerance taken off
    double worstTime = 0.0;
    long stepsOver = 0;
    // One step's end: e the kinetic energy now, given what weight, springs
    // and the host gave this step, driven 1 while the host's work cannot be
    // told, weight the scene's (N).
    void Step(double e, double given, bool driven, double weight, double now)
    {
        if (allowed < 0.0 || driven)
        {
            allowed = e;
            return;
        }
        allowed += std::max(0.0, given);
        const double over = e - allowed - (0.2 + 0.002 * weight);
        if (over > 0.0)
        {
            ++stepsOver;
            if (over > excess)
            {
                excess = over;
                worstTime = now;
            }
        }
        allowed = std::min(allowed, e);
    }
};

// Whether car v's wheel i bears the hull (its spring can push it).
inline bool WheelBears(const cPhysVehicle& v, unsigned i)
{
    return v.wheels && i < v.nWheels && v.wheels[i] && !v.HullFrozen() && (v.wheels[i]->flags & WHEEL_INTACT) &&
           (v.wheels[i]->flags & WHEEL_ON_GROUND);
}

// What the spring of a car's wheel i holds (J), as the next force pass
// will push: a wheel that bears the hull (intact, on the ground, the hull
// not frozen) pushes it with (x + 0.1) times the spring's stiffness while
// the spring is x shorter than at rest (the hull takes a tenth of it, as a
// host's force), nothing past its rest length, and a spring pressed past
// its bump stop pushes as it does at the stop. Its energy is that push
// summed from the rest length down to the spring's length now. The bump
// stop holds the hull as a contact does and the dampers take motion out:
// neither holds any. A wheel that bears nothing holds nothing.
inline double WheelSpringEnergy(const cPhysVehicle& v, unsigned i)
{
    if (!v.suspensions || !WheelBears(v, i))
        return 0.0;
    const cPhysSuspension* s = v.suspensions[i];
    if (!s)
        return 0.0;
    const double l = double(VectLen(s->springVector));
    if (l > double(s->maxLength))
        return 0.0;
    const double at = std::max(l, double(s->bumpLength));
    if (at >= double(s->restLength))
        return 0.0;
    const double x = double(s->restLength) - at, k = double(PHYS_HOST_FORCE_SCALE) * double(s->springConst);
    return k * (0.5 * x * x + 0.1 * x) + k * (x + 0.1) * (at - l);
}

// What a car's suspension holds (J): its wheels' springs.
inline double SuspensionEnergy(const cPhysVehicle& v)
{
    double e = 0.0;
    for (unsigned i = 0; i < v.nWheels; ++i)
        e += WheelSpringEnergy(v, i);
    return e;
}

// The springs' part of a step's audit: what the springs held at the last
// step's end and hold now, the two sums over the same springs. A wheel
// that stopped bearing the hull (lifted off the ground, its car removed)
// takes what its spring held with it: nothing of it reached the motion.
struct tSuspensionLedger
{
    std::vector<double> last;   // each wheel's at the last step's end, by slot * VEH_WHEELS + wheel
    // What the springs released over the step just ended (J): the joints'
    // springs held jointsBefore and hold jointsNow, the cars' are read from
    // manager m's bodies. 0 at the first step.
    double Given(const cPhysManager& m, double jointsBefore, double jointsNow)
    {
        std::vector<double> now(size_t(m.objectSlots) * VEH_WHEELS, 0.0);
        double before = jointsBefore, after = jointsNow;
        for (int k = 0; k < m.objectSlots; ++k)
            if (const cPhysVehicle* v = dynamic_cast<const cPhysVehicle*>(m.objects[k]))
                for (unsigned i = 0; i < v->nWheels && i < VEH_WHEELS; ++i)
                {
                    const size_t at = size_t(k) * VEH_WHEELS + i;
                    now[at] = WheelSpringEnergy(*v, i);
                    if (!WheelBears(*v, i))
                        continue;
                    after += now[at];
                    if (at < last.size())
                        before += last[at];
                }
        const bool first = last.empty();
        last.swap(now);
        return first ? 0.0 : std::max(0.0, before - after);
    }
};

// The work the host's pushes did on a body over the step just ended (J):
// the push the step took (the manager spreads a frame's push over the steps
// by their time, a frame's leftover going into the next frame's first step)
// over the step's move. A body's push is read at its step's start, so a
// body that did not step has not moved.
inline double HostPushWork(const cPhysObj& b, const tVect3& moved)
{
    return double(Dot(b.hostForce, moved));
}

// What the audit reads of one movable body: its kinetic energy, its
// height energy above the floor, its weight (N).
struct tBodyEnergy
{
    double kinetic = 0.0, height = 0.0, weight = 0.0;
};

inline tBodyEnergy BodyEnergy(const cPhysObj& b, float floorY)
{
    tBodyEnergy e;
    if (b.invMass == 0.0f)
        return e;
    const tVect3 g = b.Weight();
    e.kinetic = KineticEnergy(b);
    e.weight = VectLen(g);
    e.height = -double(Dot(g, b.position - tVect3(0.0f, floorY, 0.0f)));
    return e;
}

// How deep box a sits inside box b along the axis that parts them least
// (m; 0 when some axis parts them): the separating axes of two boxes.
// out, when given, takes that axis pointing from a to b (the way that puts
// b out of a).
inline float BoxDepth(const _tBox& a, const _tBox& b, tVect3* out = nullptr)
{
    tVect3 axes[15];
    int n = 0;
    for (int i = 0; i < 3; ++i)
    {
        axes[n++] = a.axes.Row(i);
        axes[n++] = b.axes.Row(i);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const tVect3 c = a.axes.Row(i) ^ b.axes.Row(j);
            if (VectLen(c) > 1e-3f)
                axes[n++] = Unit(c);
        }
    const tVect3 d = b.centre - a.centre;
    float least = 1e9f;
    for (int k = 0; k < n; ++k)
    {
        const tVect3& u = axes[k];
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            ra += a.half[i] * std::fabs(Dot(u, a.axes.Row(i)));
            rb += b.half[i] * std::fabs(Dot(u, b.axes.Row(i)));
        }
        const float depth = ra + rb - std::fabs(Dot(d, u));
        if (depth <= 0.0f)
            return 0.0f;
        if (depth < least)
        {
            least = depth;
            if (out)
                *out = Dot(d, u) < 0.0f ? -u : u;
        }
    }
    return least;
}

// The flags a check raised, counted by kind, with the seeds that raised
// them (the first few to trace).
struct tTally
{
    std::map<std::string, long> count;
    std::map<std::string, std::vector<unsigned>> seeds;
    void Add(const std::string& kind, unsigned seed)
    {
        ++count[kind];
        std::vector<unsigned>& v = seeds[kind];
        if (v.empty() || v.back() != seed)
            v.push_back(seed);
    }
    void Print() const
    {
        for (const auto& e : count)
        {
            const std::vector<unsigned>& v = seeds.at(e.first);
            std::printf("  %-14s %4ld in %3zu seeds, trace:", e.first.c_str(), e.second, v.size());
            for (size_t i = 0; i < v.size() && i < 6; ++i)
                std::printf(" %u", v[i]);
            std::printf("\n");
        }
    }
};

// The box the manager keeps for slot i (null for other shapes).
inline const _tBox* ShapeBox(const cPhysManager& m, int i)
{
    const tGeometricObject* g = m.geomObjects[i];
    return g && g->type == 4 && g->shape ? static_cast<const _tBox*>(g->shape) : nullptr;
}

} // namespace phys_check
