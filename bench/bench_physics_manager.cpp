// The physics manager's frame beside Bullet's discrete world: N boxes
// (1 m, 10 kg) on a grid 2 m apart, none touching, over a floor, at a fixed
// step of 0.01 s. The manager runs through Update with the pair search off,
// its boxes over the floor (y = 64) of the first room of the generated
// "demo" level; Bullet holds the same boxes above a btStaticPlaneShape with
// its default sleeping.
//
// Drop: the boxes fall from 1 m and the run is 300 steps (landing, coming
// to rest and, for the manager, going to sleep at once; Bullet's boxes
// sleep 2 s after they come to rest, in the last half-second of the run).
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
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_bullet_world.h"

#include "core/memory.h"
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

BENCHMARK_MAIN();
