// Terrain grass on a generated 1025 x 1025 hilly terrain (the default
// mask: grass everywhere), tanks on a renderer that discards them, a
// camera walking across it at 0.6 units a frame for 1000 frames.
//   BM_GrassWalkFrame   one Draw of the walk (entering cells refilled, culling, sway, sorting)
//   BM_GrassFullRefill  one full refill of the 88 x 88 window with its colours and boxes
// There is no packaged peer: a walking frame is judged against the full
// refill (goal at most 0.1x: only the cells entering the window are refilled).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "render/render_camera.h"
#include "render/render_null.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"
#include "worldgen.h"

namespace
{
const int kFrames = 1000;

struct tScene
{
    cRenderNULL* render = nullptr;
    cTerrain* terrain = nullptr;
    cTerrainGrass* grass = nullptr;
    std::vector<cRenderCamera> cameras;
};

tScene& Scene()
{
    static tScene* scene = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* s = new tScene;
        s->render = snew<cRenderNULL>();
        s->render->Init(nullptr, tRenderParam());
        render = s->render;
        cTerrain* t = snew<cTerrain>(10);
        t->scale = tVect3(2.0f, 0.004f, 2.0f);
        for (int i = 0; i < 3; ++i)
            t->invScale[i] = 1.0f / t->scale[i];
        WorldGenFillHills(*t, 1025);
        t->OnChangeHeights();
        s->terrain = t;
        s->grass = CreateTerrainGrass();
        s->grass->SetMap(t);
        s->grass->Init("", "", 60.0f, 90, tVect2(0.4f, 0.5f));
        float x = 300.0f, z = 300.0f, yaw = 0.3f;
        for (int f = 0; f < kFrames; ++f)
        {
            yaw += 0.0175f * std::sin(float(f) * 0.01f);
            x += 0.6f * std::cos(yaw);
            z += 0.6f * std::sin(yaw);
            const tVect3 eye(x, t->GetHeight(x, z) + 2.0f, z);
            cRenderCamera camera;
            camera.SetProjection(75.0f, 1.0f, 1.0f, 0.5f, 1500.0f);
            camera.SetPosRot(eye, eye + tVect3(std::cos(yaw), -0.15f, std::sin(yaw)), 0.0f);
            s->cameras.push_back(camera);
        }
        return s;
    }();
    return *scene;
}

void BM_GrassWalkFrame(benchmark::State& state)
{
    tScene& s = Scene();
    size_t f = 0;
    int64_t filled = 0;
    for (auto _ : state)
    {
        s.render->SetCamera(s.cameras[f]);
        f = (f + 1) % s.cameras.size();
        s.grass->Update(1.0f / 60.0f);
        s.grass->Draw();
        filled += s.grass->GetLastFilledCells();
    }
    state.counters["cells/frame"] = double(filled) / double(state.iterations());
}
BENCHMARK(BM_GrassWalkFrame);

void BM_GrassFullRefill(benchmark::State& state)
{
    tScene& s = Scene();
    const float cell = 60.0f / 88.0f;
    float x = 300.0f;
    for (auto _ : state)
    {
        // A jump of more than the window's width: every cell is refilled.
        x = x > 1500.0f ? 300.0f : x + 100.0f * cell;
        s.grass->Update(tVect3(x, 0.0f, 300.0f));
    }
    state.counters["cells"] = double(s.grass->GetLastFilledCells());
}
BENCHMARK(BM_GrassFullRefill);
}   // namespace

BENCHMARK_MAIN();
