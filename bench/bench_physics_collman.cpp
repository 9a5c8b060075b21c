// The collision manager's step over 1000 particle collision models standing
// near the floor and walls of a generated room, beside the same six rays
// per model cast directly through the world's RayHit (the limit: what the
// models add is bookkeeping only). One iteration is one step of all models.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/debug_system.h"
#include "math/constants.h"
#include "physics/collision_manager.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace
{
const int kModels = 1000;

unsigned g_seed = 4242;
float Rnd()
{
    g_seed = g_seed * 214013u + 2531011u;
    return float((g_seed >> 16) & 0x7FFF) / 32767.0f;
}

struct tScene
{
    cBspTree world;
    std::vector<tVect3> positions;

    tScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        if (!WorldGenBuild(world, "onebox", nullptr, tWorldGenOptions()))
            abort();
        for (int i = 0; i < world.m_nSurfs; ++i)
            if (world.m_pSurfs[i].numVerts == 4 && world.m_pSurfs[i].verts)
                std::swap(world.m_pSurfs[i].verts[2], world.m_pSurfs[i].verts[3]);
        // The room spans 64..256 in x and z and 64..192 in y; each model
        // stands 0.02..0.09 in front of one of its six faces.
        for (int i = 0; i < kModels; ++i)
        {
            tVect3 p(96 + 128 * Rnd(), 96 + 64 * Rnd(), 96 + 128 * Rnd());
            const float gap = 0.02f + 0.07f * Rnd();
            switch (i % 6)
            {
            case 0: p.x = 64 + gap; break;
            case 1: p.x = 256 - gap; break;
            case 2: p.z = 64 + gap; break;
            case 3: p.z = 256 - gap; break;
            case 4: p.y = 64 + gap; break;
            default: p.y = 192 - gap; break;
            }
            positions.push_back(p);
        }
    }
};

tScene& Scene()
{
    static tScene scene;
    return scene;
}

void BM_CollManagerUpdate(benchmark::State& state)
{
    tScene& s = Scene();
    cCollManager man;
    man.SetBsp(&s.world);
    for (const tVect3& p : s.positions)
    {
        cCollModel* m = man.GetModel(unsigned(man.AddModel(CM_TYPE_PARTICLE)));
        m->SetBsp(&s.world);
        m->SetPos(p);
        m->SetPos(p);
    }
    for (auto _ : state)
    {
        man.Update();
        benchmark::DoNotOptimize(man.GetNumColls());
    }
    state.counters["collided"] = double(man.GetNumColls());
}
BENCHMARK(BM_CollManagerUpdate)->Unit(benchmark::kMicrosecond);

// The same six rays of radius 0.1 per model, straight through RayHit.
void BM_DirectRayHit(benchmark::State& state)
{
    tScene& s = Scene();
    const float radius = VectLen(tVect3(COLL_PARTICLE_HALF, COLL_PARTICLE_HALF, COLL_PARTICLE_HALF));
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const tVect3& p : s.positions)
            for (int d = 0; d < 6; d++)
            {
                tRayHitInfo hit;
                if (s.world.RayHit(p, axisVect[d], radius, hit, COLL_RAY_FLAGS) == 1)
                    hits++;
            }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_DirectRayHit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
