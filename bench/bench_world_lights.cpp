// Dynamic lights over a generated 6 x 6 "grid" map with a terrain of 129
// samples in its last room, drawn into a renderer that discards what it
// receives: one frame of 64 lights (every slot released, taken, placed and
// drawn; a point light in every other one, a spot light down in the rest,
// the last eight over the terrain).
//   BM_DynamicLightsFrame  the frame
//   BM_DynamicLightsDraw   the light passes alone (the 64 lights placed once)
//   BM_DynamicLightsCopy   memcpy of the COLOR vertex and index bytes the frame's passes push (the limit)
// Goal: the frame within 3x of the copy.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "render/render_camera.h"
#include "render/render_null.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{

// Counts the bytes of every batch it is handed and draws nothing.
class cLightsDiscardRender : public cRenderNULL
{
public:
    void Flush() override
    {
        if (m_nDynPrimitiveCount > 0)
            m_nBytes += int64_t(m_nDynVertexCount) * int64_t(sizeof(tVXColor)) + int64_t(m_nDynIndexCount) * 2;
        cRenderNULL::Flush();
    }
    int64_t m_nBytes = 0;
};

struct tLightsScene
{
    cLightsDiscardRender* renderer = nullptr;
    cBspTree world;
    std::vector<tVect3> spots;
    std::vector<uint8_t> from, to;

    tLightsScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        renderer = snew<cLightsDiscardRender>();
        render = renderer;
        tRenderParam params = {};
        params.bWindowed = 1;
        renderer->Init(nullptr, params);
        const int args[2] = {6, 6};
        tWorldGenOptions options;
        options.terrain = 129;
        const std::string path = "/tmp/bench_world_lights_" + std::to_string(getpid()) + ".bsp";
        if (!WorldGenWrite("grid", args, path.c_str(), options) || !world.Load(path.c_str(), 0x8C, 0))
            abort();
        remove(path.c_str());
        remove((path.substr(0, path.size() - 4) + ".prt").c_str());
        lightEngine = snew<cLightEngine>();
        lightEngine->SetMap(&world);
        lightEngine->SetDynamicLightDecalShader(1);
        // Seen whole from high above.
        const tAABB& b = world.GetBound();
        const tVect3 mid = (b.min + b.max) * 0.5f;
        cRenderCamera camera;
        camera.SetProjection(150.0f, 1.0f, 1.0f, 1.0f, 100000.0f);
        camera.SetRotation(tVect3(0, -1, 0), tVect3(0, 0, 1));
        camera.SetPosition(tVect3(mid.x, b.max.y + 2000.0f, mid.z));
        render->SetCamera(camera);
        // 56 lights low in the rooms' leaves, 8 over the terrain.
        for (int i = 0; i < 56; ++i)
        {
            const tAABB& lb = world.m_pLeafs[(i * 7) % world.m_nLeafs].bound;
            spots.push_back(tVect3((lb.min.x + lb.max.x) * 0.5f, lb.min.y + 10.0f, (lb.min.z + lb.max.z) * 0.5f));
        }
        cTerrain* t = world.GetTerrain();
        for (int i = 0; i < 8; ++i)
        {
            const float x = t->origin.x + t->scale.x * 128.0f * (0.2f + 0.08f * float(i));
            const float z = t->origin.z + t->scale.z * 128.0f * 0.5f;
            spots.push_back(tVect3(x, t->GetHeight(x, z) + 3.0f, z));
        }
        // The bytes one frame pushes, for the copy.
        Frame();
        renderer->Flush();
        renderer->m_nBytes = 0;
        Frame();
        renderer->Flush();
        from.assign(size_t(renderer->m_nBytes), 1);
        to.assign(size_t(renderer->m_nBytes), 0);
    }
    void Frame()
    {
        lightEngine->ReleaseAllDynamicLights();
        tColor colour(1.0f, 0.9f, 0.7f, 1.0f);
        tVect3 down(0, -1, 0);
        for (int i = 0; i < LIGHT_DYNAMIC_SLOTS; ++i)
        {
            const int spot = i & 1;
            const int slot = lightEngine->AddDynamicLight(spot);
            tVect3 pos = spots[size_t(i)];
            if (spot)
                lightEngine->SetDynamicLight(slot, pos, 40.0f, colour, down, 20.0f, 10.0f);
            else
                lightEngine->SetDynamicLight(slot, pos, 24.0f, colour);
        }
        for (int i = 0; i < LIGHT_DYNAMIC_SLOTS; ++i)
            lightEngine->DrawDynamicLight(i);
    }
};

tLightsScene& LightsScene()
{
    static tLightsScene* scene = new tLightsScene;
    return *scene;
}

void BM_DynamicLightsFrame(benchmark::State& state)
{
    tLightsScene& s = LightsScene();
    for (auto _ : state)
    {
        s.Frame();
        render->Flush();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.from.size()));
    state.counters["bytes"] = double(s.from.size());
}
BENCHMARK(BM_DynamicLightsFrame);

void BM_DynamicLightsDraw(benchmark::State& state)
{
    tLightsScene& s = LightsScene();
    s.Frame();
    render->Flush();
    for (auto _ : state)
    {
        for (int i = 0; i < LIGHT_DYNAMIC_SLOTS; ++i)
            lightEngine->DrawDynamicLight(i);
        render->Flush();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.from.size()));
}
BENCHMARK(BM_DynamicLightsDraw);

void BM_DynamicLightsCopy(benchmark::State& state)
{
    tLightsScene& s = LightsScene();
    for (auto _ : state)
    {
        memcpy(s.to.data(), s.from.data(), s.from.size());
        benchmark::DoNotOptimize(s.to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.from.size()));
}
BENCHMARK(BM_DynamicLightsCopy);

}   // namespace

BENCHMARK_MAIN();
