// The physics manager's vehicles beside Bullet's btRaycastVehicle: 64
// vehicles of 4 wheels (10 kg, a hull 1.8 x 0.6 x 4, springs 1.4 ahead and
// behind, 0.8 to each side) on an 8 x 8 grid over a flat floor, stepped
// 1000 times at 0.01 s. The manager's vehicles stand on the floor (y = 64)
// of the generated one-room level with the pair search off; Bullet's
// raycast vehicles stand on a btStaticPlaneShape at the same fixed step.
// Every vehicle is kept awake (the manager force-activates each before
// every step, Bullet's chassis have deactivation disabled) and, in the
// Drive pair, holds its accelerator down (Bullet: an engine force on the
// rear wheels) for the last 100 steps, driving a few metres.
//
// One benchmark iteration is one whole run (scene building not timed).
// Counter: per_vehicle_step, the time of one vehicle for one step.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include "bench_bullet_world.h"

#include "core/memory.h"
#include "math/box.h"
#include "physics/phys_bridge.h"
#include "physics/phys_manager.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_params.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

constexpr int kVehBenchCount = 64;
constexpr int kVehBenchSteps = 1000;
constexpr int kVehBenchDriveSteps = 100;
constexpr float kVehBenchLevelY = 64.0f;

// The one-room level (x 64 .. 256, z 64 .. 192 over the floor), made once.
cBspTree* VehBenchLevel()
{
    static cBspTree* level = [] {
        cBspTree* t = new cBspTree;
        WorldGenBuild(*t, "onebox", nullptr, tWorldGenOptions());
        return t;
    }();
    return level;
}

// Vehicle i's place on the grid (5 apart across, 8 along), level frame.
tVect3 VehBenchPlace(int i) { return tVect3(120.0f + 5.0f * float(i % 8), 0.0f, 80.0f + 8.0f * float(i / 8)); }

class cVehBenchManager : public cPhysManager
{
public:
    cVehBenchManager() : cPhysManager(kVehBenchCount, 0) {}
    void SetState() override
    {
        ++steps;
        cPhysManager::SetState();
    }
    int steps = 0;
};

struct tVehEngineScene
{
    std::unique_ptr<cVehBenchManager, void (*)(cVehBenchManager*)> man{nullptr, [](cVehBenchManager* m) {
                                                                           quietsdelete(m);
                                                                       }};
    std::vector<cPhysVehicle*> cars;

    tVehEngineScene()
    {
        PhysWorldInit(0);
        g_bsp = VehBenchLevel();
        man.reset(snew<cVehBenchManager>());
        man->DoNotTestObjectToObjectColisions();
        for (int i = 0; i < kVehBenchCount; ++i)
        {
            cPhysVehicle* car = snew<cPhysVehicle>();
            car->SetMass(10.0f);
            car->SetDimensions(1.8f, 0.6f, 4.0f);
            car->SetGearboxType(GEARBOX_AUTOMATIC);
            car->SetNumWheels(4);
            car->Create();
            for (unsigned w = 0; w < 4; ++w)
            {
                const float side = (w & 1) ? 0.8f : -0.8f, end = w < 2 ? 1.4f : -1.4f;
                car->SetPosTire(w, tVect3(side, -0.4f, end));
                car->SetPosSpring(w, tVect3(side, 0.0f, end));
            }
            car->SetSuspInitLength(0.5f, 0.15f, 0.7f);
            car->SetSuspConst(100.0f, 600.0f);
            const float heights[2] = {0.4f, 0.4f}, lengths[2] = {0.8f, 0.8f};
            car->SetBascHeight(heights);
            car->SetBascLen(lengths);
            car->SetAxleParams(0, 0.0f, -90.0f);
            car->SetAxleParams(1, 0.0f, -90.0f);
            _tBox boxes[2];
            for (int k = 0; k < 2; ++k)
            {
                MakeBox(0.9f, 0.3f, 1.0f, boxes[k]);
                boxes[k].centre = tVect3(0, 0, k ? -1.0f : 1.0f);
                TransformBox(boxes[k]);
            }
            car->SetCollBoxes(boxes, 2);
            car->SetPosition(VehBenchPlace(i) + tVect3(0, kVehBenchLevelY + 0.8f, 0));
            car->TestAllColisions();
            man->AddObject(car, 0.9f, 0.3f, 2.0f);
            cars.push_back(car);
        }
    }
    ~tVehEngineScene()
    {
        man.reset();
        g_bsp = nullptr;
    }
    void Run(bool drive)
    {
        const int end = man->steps + kVehBenchSteps;
        while (man->steps < end)
        {
            const bool pressing = drive && end - man->steps <= kVehBenchDriveSteps;
            for (cPhysVehicle* c : cars)
            {
                if (pressing)
                    c->PressAcceleration(1.0f);
                man->AddObject2ForceActivate(c);
            }
            man->Update(PHYS_MANAGER_STEP);
        }
    }
};

struct tVehBulletScene : tBulletWorld
{
    btBoxShape hull{btVector3(0.9f, 0.3f, 2.0f)};
    btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
    btRigidBody* ground = nullptr;
    std::vector<std::unique_ptr<btRigidBody>> chassis;
    std::vector<std::unique_ptr<btRaycastVehicle>> cars;
    btVehicleRaycaster* raycaster = nullptr;
    btRaycastVehicle::btVehicleTuning tuning;

    tVehBulletScene()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        btRigidBody::btRigidBodyConstructionInfo gi(0, nullptr, &plane);
        ground = new btRigidBody(gi);
        world.addRigidBody(ground);
        raycaster = new btDefaultVehicleRaycaster(&world);
        btVector3 inertia;
        hull.calculateLocalInertia(10.0f, inertia);
        for (int i = 0; i < kVehBenchCount; ++i)
        {
            const tVect3 p = VehBenchPlace(i);
            btRigidBody::btRigidBodyConstructionInfo ci(10.0f, nullptr, &hull, inertia);
            ci.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, 0.8f, p.z));
            chassis.emplace_back(new btRigidBody(ci));
            btRigidBody* body = chassis.back().get();
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body);
            cars.emplace_back(new btRaycastVehicle(tuning, body, raycaster));
            btRaycastVehicle* v = cars.back().get();
            v->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < 4; ++w)
            {
                const float side = (w & 1) ? 0.8f : -0.8f, end = w < 2 ? 1.4f : -1.4f;
                v->addWheel(btVector3(side, 0.0f, end), btVector3(0, -1, 0), btVector3(-1, 0, 0), 0.5f, 0.5f, tuning,
                            w < 2);
            }
            world.addVehicle(v);
        }
    }
    ~tVehBulletScene()
    {
        for (auto& v : cars)
            world.removeVehicle(v.get());
        for (auto& b : chassis)
            world.removeRigidBody(b.get());
        world.removeRigidBody(ground);
        delete ground;
        delete raycaster;
    }
    void Run(bool drive)
    {
        for (int s = 0; s < kVehBenchSteps; ++s)
        {
            if (drive && kVehBenchSteps - s <= kVehBenchDriveSteps)
                for (auto& v : cars)
                {
                    v->applyEngineForce(100.0f, 2);
                    v->applyEngineForce(100.0f, 3);
                }
            world.stepSimulation(PHYS_MANAGER_STEP, 1, PHYS_MANAGER_STEP);
        }
    }
};

template <class tScene>
void VehBenchRun(benchmark::State& state, bool drive)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<tScene>();
        state.ResumeTiming();
        scene->Run(drive);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["per_vehicle_step"] = benchmark::Counter(
        double(state.iterations()) * kVehBenchCount * kVehBenchSteps,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ManagerVehicles(benchmark::State& state) { VehBenchRun<tVehEngineScene>(state, false); }
void BM_BulletVehicles(benchmark::State& state) { VehBenchRun<tVehBulletScene>(state, false); }
void BM_ManagerVehiclesDrive(benchmark::State& state) { VehBenchRun<tVehEngineScene>(state, true); }
void BM_BulletVehiclesDrive(benchmark::State& state) { VehBenchRun<tVehBulletScene>(state, true); }

} // namespace

BENCHMARK(BM_ManagerVehicles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulletVehicles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManagerVehiclesDrive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulletVehiclesDrive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
