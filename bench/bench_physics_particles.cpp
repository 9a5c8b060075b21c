// The particle system stepped by the physics bridge: 200 compound models,
// each a 5 x 5 grid of point masses with rigid links along every row and
// column (40 links), 1000 particle steps per iteration with no world
// collision, beside Bullet's soft-body patches of the same node and link
// counts (one constraint iteration, no collision). Also 20 soft human
// bodies lying on a generated floor, one step of all of them, and the
// bridge's worst frame: the 500 particle steps it owes after a 5-s hitch.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/particle_link.h"
#include "physics/particle_mov.h"
#include "physics/phys_bridge.h"
#include "physics/phys_complex.h"
#include "physics/phys_human_soft.h"
#include "physics/phys_world_params.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
const int kBodies = 200;
const int kSteps = 1000;
const int kSoftHumans = 20;

// 200 grids paired (without collision models) with a bridge of their own.
struct tParticleScene
{
    std::unique_ptr<cPhysBridge> bridge;

    tParticleScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        PhysWorldInit(0);
        bridge.reset(new cPhysBridge());
        bridge->Create();
        for (int b = 0; b < kBodies; b++)
        {
            cPhysComplex* body = snew<cPhysComplex>();
            for (int i = 0; i < 25; i++)
            {
                cPhysBase* m = body->GetModel(unsigned(body->cPhysMan::AddModel(5u)));
                m->SetPosition(tVect3(float(b % 20) * 6.0f + float(i / 5), 10.0f, float(b / 20) * 6.0f + float(i % 5)));
                m->m_vPrevPos = m->m_vPos;
            }
            auto join = [body](int a, int c) {
                cPhysBaseLink* l = PhysCreateLinks(PHYS_LINK_RIGID);
                l->SetModels(body->GetModel(unsigned(a)), body->GetModel(unsigned(c)));
                float p[7] = {0, 0, 0, 0, 1.0f, 0, 0};
                l->SetParams(p);
                body->cPhysMan::AddLink(l);
            };
            for (int r = 0; r < 5; r++)
                for (int c = 0; c < 4; c++)
                {
                    join(5 * r + c, 5 * r + c + 1);
                    join(5 * c + r, 5 * (c + 1) + r);
                }
            body->SetCenterIndex(12);
            bridge->AddModel(body, nullptr);
        }
    }
};

tParticleScene& ParticleScene()
{
    static tParticleScene scene;
    return scene;
}

void BM_BridgeCompoundGrids(benchmark::State& state)
{
    tParticleScene& s = ParticleScene();
    for (auto _ : state)
    {
        PhysBridgeResetClocks();
        for (int i = 0; i < kSteps; i++)
            s.bridge->Update(0.01f - 1e-6f);   // one particle step each
        benchmark::DoNotOptimize(s.bridge->GetPhysMan()->GetModel(0)->GetPosition());
    }
    state.counters["steps"] = benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BridgeCompoundGrids)->Unit(benchmark::kMillisecond);

// The same node and link counts as Bullet soft-body patches.
void BM_BulletSoftPatches(benchmark::State& state)
{
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    info.m_gravity = btVector3(0, -9.81f, 0);
    info.m_sparsesdf.Initialize();
    std::vector<btSoftBody*> patches;
    for (int b = 0; b < kBodies; b++)
    {
        const btScalar x = btScalar(b % 20) * 6, z = btScalar(b / 20) * 6;
        btSoftBody* patch = btSoftBodyHelpers::CreatePatch(info, btVector3(x, 10, z), btVector3(x + 4, 10, z),
                                                           btVector3(x, 10, z + 4), btVector3(x + 4, 10, z + 4), 5, 5,
                                                           0, false);
        patch->m_cfg.piterations = 1;
        patch->m_cfg.collisions = 0;
        patch->setTotalMass(25.0f);
        world.addSoftBody(patch, 0, 0);
        patches.push_back(patch);
    }
    if (patches[0]->m_nodes.size() != 25 || patches[0]->m_links.size() != 40)
        state.SkipWithError("the patches are not 5 x 5 nodes with 40 links");
    for (auto _ : state)
    {
        for (int i = 0; i < kSteps; i++)
            world.stepSimulation(0.01f, 0, 0.01f);
        benchmark::DoNotOptimize(patches[0]->m_nodes[12].m_x);
    }
    for (btSoftBody* p : patches)
    {
        world.removeSoftBody(p);
        delete p;
    }
    state.counters["steps"] = benchmark::Counter(double(kSteps), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulletSoftPatches)->Unit(benchmark::kMillisecond);

// The frame after a 5-s hitch: the bridge owes 500 particle steps and pays them at once.
void BM_BridgeWorstFrameAfterHitch(benchmark::State& state)
{
    tParticleScene& s = ParticleScene();
    for (auto _ : state)
    {
        PhysBridgeResetClocks();
        s.bridge->Update(5.0f);
        benchmark::DoNotOptimize(s.bridge->GetParticleAccount());
    }
}
BENCHMARK(BM_BridgeWorstFrameAfterHitch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Twenty soft human bodies lying on the floor of a generated room.
struct tHumanScene
{
    cBspTree world;
    std::vector<cPhysHumanSoft*> bodies;

    tHumanScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        if (!WorldGenBuild(world, "onebox", nullptr, tWorldGenOptions()))
            abort();
        g_bsp = &world;
        // Lying along z on the floor at y = 64, shoulder A toward +x.
        const float pose[PHYS_SOFT_PARTICLES][2] = {
            {0, 1.5f},      {0.2f, 1.45f},  {-0.2f, 1.45f}, {0.12f, 0.95f}, {-0.12f, 0.95f},
            {0.25f, 1.15f}, {-0.25f, 1.15f}, {0.12f, 0.5f},  {-0.12f, 0.5f}, {0.25f, 0.85f},
            {-0.25f, 0.85f}, {0.12f, 0.05f}, {-0.12f, 0.05f}, {0, 1.75f},
        };
        for (int b = 0; b < kSoftHumans; b++)
        {
            cPhysHumanSoft* body = snew<cPhysHumanSoft>();
            // Clear of the first cell's crate (x and z 72..104).
            const tVect3 at(150.0f + 6.0f * float(b % 5), 64.101f, 150.0f + 6.0f * float(b / 5));
            for (int i = 0; i < PHYS_SOFT_PARTICLES; i++)
                body->GetParticle(i)->SetPosition(at + tVect3(pose[i][0], 0, pose[i][1]));
            body->Create(b);
            for (int k = 0; k < 200; k++)
                body->Update(1.0f / 60.0f);
            bodies.push_back(body);
        }
    }
};

void BM_SoftHumansOnTheFloor(benchmark::State& state)
{
    static tHumanScene scene;
    g_bsp = &scene.world;
    // Settled: the hips rest on the floor (y = 64) rather than falling through it.
    const float hips = scene.bodies[0]->GetParticle(3)->GetPosition().y;
    if (hips < 64.0f || hips > 64.3f)
        state.SkipWithError("the bodies did not come to rest on the floor");
    for (auto _ : state)
        for (cPhysHumanSoft* body : scene.bodies)
            body->Update(1.0f / 60.0f);
    state.counters["bodies"] = double(kSoftHumans);
}
BENCHMARK(BM_SoftHumansOnTheFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
