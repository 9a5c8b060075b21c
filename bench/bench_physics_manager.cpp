// The physics manager's frame beside Bullet's discrete world: N boxes
// (1 m, 10 kg) on a grid 2 m apart, none touching, over a floor, at a fixed
// step of 0.01 s. The manager runs through Update with the pair search off,
// its boxes over the floor (y = 64) of the first room of the generated
// "demo" level; Bullet holds the same boxes above a btStaticPlaneShape with
// its default sleeping.
//
// Drop: the boxes fall from 1 m and the run is 300 steps (landing, coming
// to rest and, for the manager, going to sleep half a second later;
// Bullet's boxes sleep 2 s after they come to rest, in the last
// half-second of the run).
// The Awake pair keeps every object awake: the manager puts none to sleep
// (its step's deactivation skipped), Bullet's bodies have deactivation
// disabled.
//
// Settled: the same boxes dropped and left to come to rest before timing
// (the manager until none is active, Bullet for 5 s), then 300 steps of the
// scene at rest: the manager and Bullet with their sleeping, and the
// manager with every box kept awake.
//
// One benchmark iteration is one whole run (scene building and settling
// not timed). Counters: per_obj_step, the time of one object for one step;
// rest_y, the boxes' mean height above their floor at the end (0.5 when
// they rest on it); awake, the share of boxes active after the run.
//
// Piles: boxes that rest on one another, with the pair search on, over 12
// seeds each (one iteration runs them all; the counters are what sleeping
// costs and how soon it comes, not time). Walls: 5 x 3 unit boxes of 10 kg
// let go 3 mm apart, a centimetre and a few hundredths of a radian out of
// line, for 10 s. Heaps: 24 boxes of 0.8 m let go turned at random in four
// layers, 1.4 m apart, for 20 s. A box dropped 1 m onto each settled wall.
// Counters: body_steps, the steps of all boxes while active; wakes, a box
// going from asleep to active; asleep_3s, boxes asleep at 3 s (mean of the
// seeds); late, seeds not all asleep by 10 s (walls) or 20 s (heaps); mean_s and worst_s, when all
// were asleep for good (for the dropped box, from its landing; the mean of
// the seeds where they were, 99 for one where they never were); tilted,
// boxes asleep at the end tilted more than 2 degrees off lying flat (all
// seeds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_bullet_world.h"

#include "core/memory.h"
#include "entity/obj_entity.h"
#include "math/plane.h"
#include "physics/phys_bridge.h"
#include "physics/phys_list.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_world_params.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

constexpr int kSteps = 300;
constexpr float kHalf = 0.5f;
constexpr float kMass = 10.0f;
constexpr float kSpacing = 2.0f;
constexpr float kDropY = 1.5f;   // bottom face 1 m above the floor
// Where the manager's grid stands in the level: over the first room's floor.
constexpr float kLevelX = 196.0f, kLevelY = 64.0f, kLevelZ = 160.0f;

// The generated level the manager's boxes fall into, made once.
cBspTree* BenchLevel()
{
    static cBspTree* level = [] {
        cBspTree* t = new cBspTree;
        WorldGenBuild(*t, "demo", nullptr, tWorldGenOptions());
        return t;
    }();
    return level;
}

// Box i's place on a square grid centred on the origin.
btVector3 GridPlace(int i, int n)
{
    const int side = int(std::ceil(std::sqrt(double(n))));
    const float x = (float(i % side) - 0.5f * float(side)) * kSpacing;
    const float z = (float(i / side) - 0.5f * float(side)) * kSpacing;
    return btVector3(x, kDropY, z);
}

// A manager that counts its whole steps (Update takes as many as the time
// owed asks, which float rounding can make 0 or 2 for one 0.01-s call).
class cCountingManager : public cPhysManager
{
public:
    cCountingManager(int objects) : cPhysManager(objects, 0) {}
    void SetState() override
    {
        ++steps;
        cPhysManager::SetState();
    }
    // Kept awake, nothing is ever put to sleep.
    void DeactivateObjects() override
    {
        if (!keepAwake)
            cPhysManager::DeactivateObjects();
    }
    int steps = 0;
    bool keepAwake = false;
};

struct tEngineScene
{
    std::unique_ptr<cCountingManager, void (*)(cCountingManager*)> man{nullptr, [](cCountingManager* m) {
                                                                           quietsdelete(m);
                                                                       }};
    std::vector<cPhysicsObject*> boxes;

    explicit tEngineScene(int n)
    {
        PhysWorldInit(0);
        g_bsp = BenchLevel();
        man.reset(snew<cCountingManager>(n));
        man->DoNotTestObjectToObjectColisions();
        boxes.reserve(size_t(n));
        for (int i = 0; i < n; i++)
        {
            cPhysicsObject* b = snew<cPhysicsObject>(kMass, kHalf, kHalf, kHalf, 0);
            const btVector3 p = GridPlace(i, n);
            b->SetPosition(tVect3(kLevelX + p.x(), kLevelY + p.y(), kLevelZ + p.z()));
            b->TestAllColisions();
            man->AddObject(b, kHalf, kHalf, kHalf);
            boxes.push_back(b);
        }
    }
    ~tEngineScene()
    {
        man.reset();   // deletes the boxes, the bridge and its world
        g_bsp = nullptr;
    }
    void Run(bool awake)
    {
        if (awake && !man->keepAwake)
        {
            man->keepAwake = true;
            man->ActivateAllObjects();
        }
        const int end = man->steps + kSteps;
        while (man->steps < end)
            man->Update(PHYS_MANAGER_STEP);
    }
    // Steps (at most 10 s) until no box is active.
    void Settle()
    {
        for (int s = 0; s < 1000 && Awake() > 0; s++)
            man->Update(PHYS_MANAGER_STEP);
    }
    int Awake() const { return man->activeList->impl->count; }
    double RestY() const
    {
        double y = 0.0;
        for (const cPhysicsObject* b : boxes)
            y += b->physObj->position.y - kLevelY;
        return y / double(boxes.size());
    }
};

struct tBulletScene : tBulletWorld
{
    btBoxShape shape{btVector3(kHalf, kHalf, kHalf)};
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit tBulletScene(int n)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &plane);
        bodies.emplace_back(new btRigidBody(gi));
        world.addRigidBody(bodies.back().get());
        btVector3 inertia;
        shape.calculateLocalInertia(kMass, inertia);
        for (int i = 0; i < n; i++)
        {
            btRigidBody::btRigidBodyConstructionInfo ci(kMass, nullptr, &shape, inertia);
            ci.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), GridPlace(i, n));
            bodies.emplace_back(new btRigidBody(ci));
            world.addRigidBody(bodies.back().get());
        }
    }
    ~tBulletScene()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void Run(bool awake)
    {
        if (awake)
            for (size_t i = 1; i < bodies.size(); i++)
                bodies[i]->setActivationState(DISABLE_DEACTIVATION);
        for (int s = 0; s < kSteps; s++)
            world.stepSimulation(PHYS_MANAGER_STEP, 1, PHYS_MANAGER_STEP);
    }
    // 5 s: landing, coming to rest and the 2 s Bullet waits before sleeping.
    void Settle()
    {
        for (int s = 0; s < 500; s++)
            world.stepSimulation(PHYS_MANAGER_STEP, 1, PHYS_MANAGER_STEP);
    }
    int Awake() const
    {
        int n = 0;
        for (size_t i = 1; i < bodies.size(); i++)
            n += bodies[i]->isActive() ? 1 : 0;
        return n;
    }
    double RestY() const
    {
        double y = 0.0;
        for (size_t i = 1; i < bodies.size(); i++)
            y += bodies[i]->getCenterOfMassPosition().y();
        return y / double(bodies.size() - 1);
    }
};

template <class tScene>
void Drop(benchmark::State& state, bool awake)
{
    const int n = int(state.range(0));
    double restY = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<tScene>(n);
        state.ResumeTiming();
        scene->Run(awake);
        state.PauseTiming();
        restY = scene->RestY();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["per_obj_step"] = benchmark::Counter(double(state.iterations()) * n * kSteps,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rest_y"] = restY;
}

// The scene is built and settled once; every iteration runs 300 more steps.
template <class tScene>
void Settled(benchmark::State& state, bool awake)
{
    const int n = int(state.range(0));
    tScene scene(n);
    scene.Settle();
    for (auto _ : state)
        scene.Run(awake);
    state.counters["per_obj_step"] = benchmark::Counter(double(state.iterations()) * n * kSteps,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rest_y"] = scene.RestY();
    state.counters["awake"] = double(scene.Awake()) / double(n);
}

// ---------------------------------------------------------------- piles

// An entity that carries a physics object through the level's leaves (the
// pair search finds partners by entity).
class cPileEntity : public cObjEntity
{
public:
    explicit cPileEntity(cPhysicsObject* o)
    {
        SetPhysObj(o);
        o->SetEntity(this);
    }
    ~cPileEntity() override { m_pPhysObj = nullptr; }
    void Destroy() override {}
};

// The classic generator of the runtime, for seeds of our own.
struct tPileRand
{
    unsigned s;
    float Unit()
    {
        s = s * 214013u + 2531011u;
        return float((s >> 16) & 0x7FFF) / 32767.0f;
    }
    float Spread(float a) { return (2.0f * Unit() - 1.0f) * a; }
};

class cPileScene
{
public:
    cPileScene()
    {
        PhysWorldInit(0);
        g_bsp = BenchLevel();
        man.reset(snew<cPhysManager>(32, 0));
    }
    ~cPileScene()
    {
        for (auto& e : entities)
            BenchLevel()->ClearEntity(e.get());
        man.reset();
        entities.clear();
        g_bsp = nullptr;
    }
    cPhysicsObject* Box(const tVect3& at, float half, const tVect3& turn)
    {
        cPhysicsObject* o = snew<cPhysicsObject>(kMass, half, half, half, 0);
        o->SetPosition(tVect3(kLevelX, kLevelY, kLevelZ) + at);
        if (VectLen(turn) > 0.0f)
            o->SetOrientation(turn);
        o->TestAllColisions();
        entities.push_back(std::make_unique<cPileEntity>(o));
        man->AddObject(o, half, half, half);
        boxes.push_back(o);
        return o;
    }
    void Wall(unsigned seed)
    {
        tPileRand r{seed * 7919u + 17u};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 5; ++col)
                Box(tVect3(-2.0f + 1.002f * col + r.Spread(0.01f), 0.5f + 1.003f * row + 0.003f * r.Unit(), r.Spread(0.01f)),
                    0.5f, tVect3(0.0f, r.Spread(0.03f), 0.0f));
    }
    void Heap(unsigned seed)
    {
        tPileRand r{seed * 104729u + 3u};
        for (int i = 0; i < 24; ++i)
        {
            const int layer = i / 6, k = i % 6;
            const float shift = (layer & 1) ? 0.7f : 0.0f;
            Box(tVect3(-1.4f + 1.4f * float(k % 3) + shift + r.Spread(0.1f), 0.8f + 1.4f * float(layer),
                       -0.7f + 1.4f * float(k / 3) + r.Spread(0.1f)),
                0.4f, tVect3(r.Spread(3.0f), r.Spread(3.0f), r.Spread(3.0f)));
        }
    }
    int Active() const
    {
        int n = 0;
        for (cPhysicsObject* b : boxes)
            n += b->IsInActiveList();
        return n;
    }

    std::unique_ptr<cPhysManager, void (*)(cPhysManager*)> man{nullptr, [](cPhysManager* m) { quietsdelete(m); }};
    std::vector<std::unique_ptr<cPileEntity>> entities;
    std::vector<cPhysicsObject*> boxes;
};

struct tPileStats
{
    long bodySteps = 0;
    int wakes = 0;
    int asleepAt3 = 0;
    bool allInTime = false;    // all asleep at the bound
    float allAsleep = -1.0f;   // since when all are asleep for good, -1 never
    int tilted = 0;
};

tPileStats RunPile(cPileScene& p, float seconds, int boundSteps = 1000)
{
    tPileStats s;
    std::vector<int> was(p.boxes.size(), 1);
    for (int i = 1; float(i) * PHYS_MANAGER_STEP <= seconds + 0.001f; ++i)
    {
        p.man->Update(PHYS_MANAGER_STEP);
        int active = 0;
        for (size_t k = 0; k < p.boxes.size(); ++k)
        {
            const int a = p.boxes[k]->IsInActiveList();
            s.wakes += a && !was[k] ? 1 : 0;
            was[k] = a;
            active += a;
        }
        s.bodySteps += active;
        if (active != 0)
            s.allAsleep = -1.0f;
        else if (s.allAsleep < 0.0f)
            s.allAsleep = float(i) * PHYS_MANAGER_STEP;
        if (i == 300)
            s.asleepAt3 = int(p.boxes.size()) - active;
        if (i == boundSteps)
            s.allInTime = active == 0;
    }
    for (cPhysicsObject* b : p.boxes)
    {
        float most = 0.0f;
        for (int r = 0; r < 3; ++r)
            most = std::max(most, std::fabs(b->physObj->orientation.Row(r).y));
        s.tilted += !b->IsInActiveList() && most < std::cos(2.0f * 3.14159265f / 180.0f) ? 1 : 0;
    }
    return s;
}

// state.range(0): 0 walls, 1 heaps, 2 a box dropped on each settled wall.
void BM_ManagerPiles(benchmark::State& state)
{
    const int kind = int(state.range(0));
    constexpr int kSeeds = 12;
    tPileStats sum;
    int late = 0, slept = 0;
    double asleepSum = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        sum = tPileStats();
        late = slept = 0;
        asleepSum = worst = 0.0;
        for (unsigned seed = 1; seed <= kSeeds; ++seed)
        {
            cPileScene p;
            if (kind == 1)
                p.Heap(seed);
            else
                p.Wall(seed);
            tPileStats s;
            if (kind == 2)
            {
                for (int i = 0; i < 1000 && p.Active() > 0; ++i)
                    p.man->Update(PHYS_MANAGER_STEP);
                cPhysicsObject* box = p.Box(tVect3(0.3f, 4.5f, 0.0f), 0.5f, tVect3(0.0f, 0.0f, 0.0f));
                // Until it lands: fast, then slowed by the wall.
                bool fast = false;
                for (int i = 0; i < 500; ++i)
                {
                    p.man->Update(PHYS_MANAGER_STEP);
                    fast = fast || box->physObj->linearSpeed.y < -3.0f;
                    if (fast && box->physObj->linearSpeed.y > -2.0f)
                        break;
                }
                s = RunPile(p, 5.0f);
            }
            else
                s = RunPile(p, kind == 1 ? 20.0f : 10.0f, kind == 1 ? 2000 : 1000);
            sum.bodySteps += s.bodySteps;
            sum.wakes += s.wakes;
            sum.tilted += s.tilted;
            sum.asleepAt3 += s.asleepAt3;
            late += kind != 2 && !s.allInTime ? 1 : 0;
            if (s.allAsleep >= 0.0f)
            {
                asleepSum += s.allAsleep;
                ++slept;
            }
            worst = std::max(worst, s.allAsleep < 0.0f ? 99.0 : double(s.allAsleep));
        }
    }
    state.counters["body_steps"] = double(sum.bodySteps);
    state.counters["wakes"] = double(sum.wakes);
    state.counters["tilted"] = double(sum.tilted);
    if (kind != 2)
    {
        state.counters["asleep_3s"] = double(sum.asleepAt3) / kSeeds;
        state.counters["late"] = late;
    }
    state.counters["mean_s"] = slept ? asleepSum / slept : -1.0;
    state.counters["worst_s"] = worst;
}

void BM_ManagerDrop(benchmark::State& state) { Drop<tEngineScene>(state, false); }
void BM_BulletDrop(benchmark::State& state) { Drop<tBulletScene>(state, false); }
void BM_ManagerDropAwake(benchmark::State& state) { Drop<tEngineScene>(state, true); }
void BM_BulletDropAwake(benchmark::State& state) { Drop<tBulletScene>(state, true); }
void BM_ManagerSettled(benchmark::State& state) { Settled<tEngineScene>(state, false); }
void BM_ManagerSettledAwake(benchmark::State& state) { Settled<tEngineScene>(state, true); }
void BM_BulletSettled(benchmark::State& state) { Settled<tBulletScene>(state, false); }

} // namespace

BENCHMARK(BM_ManagerDrop)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletDrop)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerDropAwake)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletDropAwake)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerSettled)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerSettledAwake)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletSettled)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerPiles)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
