// One world step of ball-joint chains: chains of ten 0.1-m, 0.1-kg links
// hanging from the static world, released horizontally, N bodies in all;
// the same ERP (0.2), CFM (0.001) and gravity everywhere. Beside the
// engine's step (ten sub-steps, each joint solved on its own) run ODE's
// QuickStep at 10 iterations, ODE at 10 sub-steps of 1 iteration (the same
// shape as ours; Debian's ODE is double precision) and Bullet's discrete
// world with point-to-point constraints at 10 iterations.
//
// Each benchmark iteration is one 0.03-s step; a run is 100 steps from the
// released chains. The Gap benchmarks run 10 s (334 steps) of 100 bodies
// and report the largest anchor gap; every run reports the allocations of
// one steady step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include "core/debug_system.h"
#include "physics/rigid_body.h"
#include "physics/rigid_joint_ball.h"
#include "physics/rigid_world.h"

namespace {

constexpr float kStep = 0.03f;
constexpr int kLinks = 10;
constexpr float kSide = 0.1f;
constexpr float kMass = 0.1f;
constexpr int kRunSteps = 100;
constexpr int kGapSteps = 334;

// Heap blocks taken through the peers' allocation hooks.
long g_peerAllocs = 0;

void* CountingOdeAlloc(dsizeint size)
{
    g_peerAllocs++;
    return malloc(size);
}
void* CountingOdeRealloc(void* p, dsizeint, dsizeint size)
{
    g_peerAllocs++;
    return realloc(p, size);
}
void* CountingBulletAlloc(size_t size)
{
    g_peerAllocs++;
    return malloc(size);
}
void CountingBulletFree(void* p)
{
    free(p);
}

// Where chain c hangs from the world.
float ChainZ(int c)
{
    return 0.5f * static_cast<float>(c);
}

// ---- the engine --------------------------------------------------------

struct tEngineScene
{
    PHYSICS::cPhysWorld world;
    std::vector<PHYSICS::cPhysJointBS*> joints;

    explicit tEngineScene(int bodies)
    {
        world.SetERP(0.2f);
        world.SetCFM(0.001f);
        world.SetGravity(-9.81f);
        PHYSICS::cPhysMass mass;
        mass.SetBox(1.0f, tVect3(kSide, kSide, kSide));
        mass.AdjustMass(kMass);
        for (int c = 0; c < bodies / kLinks; c++)
        {
            PHYSICS::cPhysObject* prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                PHYSICS::cPhysObject* link = world.CreatePhysBody(2, 1);
                link->SetMass(mass);
                link->SetPosition(tVect3(kSide * (i + 0.5f), 0.0f, ChainZ(c)));
                auto* joint =
                    static_cast<PHYSICS::cPhysJointBS*>(world.CreatePhysJoint(PHYSICS::PHYS_JOINT_BS, 1));
                joint->SetBodies(link, prev);
                joint->SetAnchor(tVect3(kSide * i, 0.0f, ChainZ(c)));
                joints.push_back(joint);
                prev = link;
            }
        }
    }
    ~tEngineScene() { world.Clear(); }
    void Step() { world.Update(kStep); }
    double LargestGap()
    {
        double gap = 0.0;
        for (PHYSICS::cPhysJointBS* j : joints)
        {
            tVect3 a1, a2;
            j->GetAnchors(a1, a2);
            gap = std::max(gap, static_cast<double>(VectLen(a1 - a2)));
        }
        return gap;
    }
    long StepAllocations()
    {
        // The engine's tracked blocks (counted while the statistics are on).
        const int wasInited = cDebugSystem::m_bInited;
        cDebugSystem::m_bInited = 1;
        const long before = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
        Step();
        const long after = cDebugSystem::m_nMallocCount + cDebugSystem::m_nNewCount;
        cDebugSystem::m_bInited = wasInited;
        return after - before;
    }
};

// ---- ODE ---------------------------------------------------------------

struct tOdeScene
{
    dWorldID world;
    std::vector<dJointID> joints;
    int subSteps;

    tOdeScene(int bodies, int iterations, int subSteps_) : subSteps(subSteps_)
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -9.81, 0);
        dWorldSetERP(world, 0.2);
        dWorldSetCFM(world, 0.001);
        dWorldSetQuickStepNumIterations(world, iterations);
        dWorldSetAutoDisableFlag(world, 0);
        for (int c = 0; c < bodies / kLinks; c++)
        {
            dBodyID prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                dBodyID link = dBodyCreate(world);
                dMass m;
                dMassSetBoxTotal(&m, kMass, kSide, kSide, kSide);
                dBodySetMass(link, &m);
                dBodySetPosition(link, kSide * (i + 0.5), 0.0, ChainZ(c));
                dJointID joint = dJointCreateBall(world, nullptr);
                dJointAttach(joint, link, prev);
                dJointSetBallAnchor(joint, kSide * i, 0.0, ChainZ(c));
                joints.push_back(joint);
                prev = link;
            }
        }
    }
    ~tOdeScene() { dWorldDestroy(world); }
    void Step()
    {
        const double h = kStep / subSteps;
        for (int s = 0; s < subSteps; s++)
            dWorldQuickStep(world, h);
    }
    double LargestGap()
    {
        double gap = 0.0;
        for (dJointID j : joints)
        {
            dVector3 a1, a2;
            dJointGetBallAnchor(j, a1);
            dJointGetBallAnchor2(j, a2);
            gap = std::max(gap, std::sqrt((a1[0] - a2[0]) * (a1[0] - a2[0]) + (a1[1] - a2[1]) * (a1[1] - a2[1]) +
                                          (a1[2] - a2[2]) * (a1[2] - a2[2])));
        }
        return gap;
    }
    long StepAllocations()
    {
        dSetAllocHandler(CountingOdeAlloc);
        dSetReallocHandler(CountingOdeRealloc);
        const long before = g_peerAllocs;
        Step();
        const long after = g_peerAllocs;
        dSetAllocHandler(nullptr);
        dSetReallocHandler(nullptr);
        return after - before;
    }
};

// ---- Bullet ------------------------------------------------------------

struct tBulletScene
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape shape{btVector3(kSide / 2, kSide / 2, kSide / 2)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;

    explicit tBulletScene(int n)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = 10;
        info.m_erp = 0.2f;
        info.m_globalCfm = 0.001f;
        btVector3 inertia;
        shape.calculateLocalInertia(kMass, inertia);
        for (int c = 0; c < n / kLinks; c++)
        {
            btRigidBody* prev = nullptr;
            for (int i = 0; i < kLinks; i++)
            {
                btTransform place(btQuaternion::getIdentity(), btVector3(kSide * (i + 0.5f), 0, ChainZ(c)));
                btRigidBody::btRigidBodyConstructionInfo ci(kMass, nullptr, &shape, inertia);
                ci.m_startWorldTransform = place;
                ci.m_linearDamping = ci.m_angularDamping = 0;
                auto* body = new btRigidBody(ci);
                body->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(body, 0, 0);   // the links never collide
                const btVector3 pivotHere(-kSide / 2, 0, 0);
                btPoint2PointConstraint* joint;
                if (prev)
                    joint = new btPoint2PointConstraint(*body, *prev, pivotHere, btVector3(kSide / 2, 0, 0));
                else
                    joint = new btPoint2PointConstraint(*body, pivotHere);
                world.addConstraint(joint, true);
                joints.emplace_back(joint);
                bodies.emplace_back(body);
                prev = body;
            }
        }
    }
    ~tBulletScene()
    {
        for (auto& j : joints)
            world.removeConstraint(j.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
    void Step() { world.stepSimulation(kStep, 0); }
    double LargestGap()
    {
        double gap = 0.0;
        for (auto& j : joints)
        {
            const btVector3 a = j->getRigidBodyA().getCenterOfMassTransform() * j->getPivotInA();
            const btVector3 b = j->getRigidBodyB().getCenterOfMassTransform() * j->getPivotInB();
            gap = std::max(gap, static_cast<double>((a - b).length()));
        }
        return gap;
    }
    long StepAllocations()
    {
        btAlignedAllocSetCustom(CountingBulletAlloc, CountingBulletFree);
        const long before = g_peerAllocs;
        Step();
        const long after = g_peerAllocs;
        btAlignedAllocSetCustom(nullptr, nullptr);
        return after - before;
    }
};

template <class tScene, class... Args>
void RunSteps(benchmark::State& state, Args... args)
{
    const int bodies = static_cast<int>(state.range(0));
    std::unique_ptr<tScene> scene;
    int steps = kRunSteps;
    long allocations = 0;
    for (auto _ : state)
    {
        if (steps == kRunSteps)
        {
            state.PauseTiming();
            scene.reset();
            scene = std::make_unique<tScene>(bodies, args...);
            scene->Step();   // the first step grows the buffers
            allocations = scene->StepAllocations();
            steps = 0;
            state.ResumeTiming();
        }
        scene->Step();
        steps++;
    }
    state.counters["us_per_body"] =
        benchmark::Counter(static_cast<double>(bodies), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["allocs_per_step"] = static_cast<double>(allocations);
}

template <class tScene, class... Args>
void Gap(benchmark::State& state, Args... args)
{
    double gap = 0.0;
    for (auto _ : state)
    {
        tScene scene(100, args...);
        for (int i = 0; i < kGapSteps; i++)
            scene.Step();
        gap = scene.LargestGap();
    }
    state.counters["gap_mm"] = gap * 1000.0;
}

void BM_EngineStep(benchmark::State& state)
{
    RunSteps<tEngineScene>(state);
}
void BM_OdeQuickStep10(benchmark::State& state)
{
    RunSteps<tOdeScene>(state, 10, 1);
}
void BM_OdeQuickStep1x10(benchmark::State& state)
{
    RunSteps<tOdeScene>(state, 1, 10);
}
void BM_BulletStep(benchmark::State& state)
{
    RunSteps<tBulletScene>(state);
}
void BM_EngineGap(benchmark::State& state)
{
    Gap<tEngineScene>(state);
}
void BM_OdeQuickStep10Gap(benchmark::State& state)
{
    Gap<tOdeScene>(state, 10, 1);
}
void BM_OdeQuickStep1x10Gap(benchmark::State& state)
{
    Gap<tOdeScene>(state, 1, 10);
}
void BM_BulletGap(benchmark::State& state)
{
    Gap<tBulletScene>(state);
}

struct tOdeInit
{
    tOdeInit() { dInitODE2(0); }
    ~tOdeInit() { dCloseODE(); }
} g_odeInit;

#define STEP_SIZES Arg(100)->Arg(1000)->Arg(5000)->Iterations(kRunSteps)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EngineStep)->STEP_SIZES;
BENCHMARK(BM_OdeQuickStep10)->STEP_SIZES;
BENCHMARK(BM_OdeQuickStep1x10)->STEP_SIZES;
BENCHMARK(BM_BulletStep)->STEP_SIZES;
BENCHMARK(BM_EngineGap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeQuickStep10Gap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdeQuickStep1x10Gap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletGap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
