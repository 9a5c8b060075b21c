// Terrain tessellation on a generated 1025 x 1025 hilly terrain (16
// splits) drawn into a renderer that discards what it receives, with a
// camera walking and turning over it for 1000 frames.
//   BM_TerrainFrame        one frame of the walk: Mark, then Flush
//   BM_TerrainFullUpdate   one full level-of-detail update (reset, refine, node cache) at a walk position
//   BM_TerrainEmission     RenderBlocks over a fixed node cache (the fans into the batch)
//   BM_TerrainEmissionCopy memcpy of the vertex and index bytes that emission hands the renderer
// There is no packaged peer for this kind of terrain: the frame is judged
// against the full update (goal at most 0.25x: the update box and the
// direction history spare most frames) and the emission against the copy
// of its own output (goal within 4x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "render/render_camera.h"
#include "render/render_null.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{
const int kFrames = 1000;

// Discards every mesh, counting the bytes it was handed.
class cDiscardRender : public cRenderNULL
{
public:
    using cRenderNULL::DrawMesh;
    void DrawMesh(void*, int vertexCount, unsigned short*, int indexCount, int, const m4x4&, int, _tRenderVertexType,
                  _tRenderPrimitive) override
    {
        m_nBytes += int64_t(vertexCount) * int64_t(sizeof(tVXColor)) + int64_t(indexCount) * 2;
        ++m_nDraws;
    }
    int64_t m_nBytes = 0;
    int64_t m_nDraws = 0;
};

struct tScene
{
    cDiscardRender* render = nullptr;
    cTerrain* terrain = nullptr;
    std::vector<cRenderCamera> cameras;   // the walk
};

tScene& Scene()
{
    static tScene* scene = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* s = new tScene;
        s->render = snew<cDiscardRender>();
        s->render->Init(nullptr, tRenderParam());
        render = s->render;
        cTerrain* t = snew<cTerrain>(10);
        t->scale = tVect3(2.0f, 0.004f, 2.0f);
        t->origin = tVect3(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 3; ++i)
            t->invScale[i] = 1.0f / t->scale[i];
        WorldGenFillHills(*t, 1025);
        t->SetSplits(16);
        t->AfterLoad(0);
        for (int i = 0; i < t->numSplits; ++i)
            t->splits[i].shader = 1 + i;
        s->terrain = t;
        // A walk of 0.6 units a frame across the terrain, turning a degree
        // a frame and looking slightly down, 2 m above the ground.
        float x = 300.0f, z = 300.0f, yaw = 0.3f;
        for (int f = 0; f < kFrames; ++f)
        {
            yaw += 0.0175f * std::sin(float(f) * 0.01f);
            x += 0.6f * std::cos(yaw);
            z += 0.6f * std::sin(yaw);
            const tVect3 eye(x, t->GetHeight(x, z) + 2.0f, z);
            const tVect3 target = eye + tVect3(std::cos(yaw), -0.15f, std::sin(yaw));
            cRenderCamera camera;
            camera.SetProjection(75.0f, 1.0f, 1.0f, 0.5f, 1500.0f);
            camera.SetPosRot(eye, target, 0.0f);
            s->cameras.push_back(camera);
        }
        return s;
    }();
    return *scene;
}

void Frame(tScene& s, int f)
{
    const cRenderCamera& camera = s.cameras[size_t(f)];
    s.render->SetCamera(camera);
    s.terrain->Mark(camera.GetPosition());
    s.terrain->Flush();
}

void BM_TerrainFrame(benchmark::State& state)
{
    tScene& s = Scene();
    int f = 0;
    int64_t draws = 0, frames = 0;
    for (auto _ : state)
    {
        const int64_t before = s.render->m_nDraws;
        Frame(s, f);
        draws += s.render->m_nDraws - before;
        ++frames;
        f = (f + 1) % kFrames;
        if (f == 0)
            s.terrain->RequestFullUpdate();
    }
    state.counters["draws/frame"] = frames ? double(draws) / double(frames) : 0.0;
}
BENCHMARK(BM_TerrainFrame)->Iterations(kFrames);

void BM_TerrainFullUpdate(benchmark::State& state)
{
    tScene& s = Scene();
    int f = 0;
    for (auto _ : state)
    {
        s.render->SetCamera(s.cameras[size_t(f)]);
        s.terrain->RequestFullUpdate();
        s.terrain->Mark(s.cameras[size_t(f)].GetPosition());
        f = (f + 97) % kFrames;
    }
    state.counters["nodes"] = double(s.terrain->GetNumCachedNodes());
}
BENCHMARK(BM_TerrainFullUpdate);

// The node cache of the walk's middle frame.
tTFrustrum FixedFrame(tScene& s)
{
    s.render->SetCamera(s.cameras[kFrames / 2]);
    s.terrain->RequestFullUpdate();
    s.terrain->Mark(s.cameras[kFrames / 2].GetPosition());
    tTFrustrum frustum;
    s.terrain->MakeFrustrum(frustum);
    s.terrain->RenderBlocks(frustum);   // the facing test runs once
    return frustum;
}

void BM_TerrainEmission(benchmark::State& state)
{
    tScene& s = Scene();
    const tTFrustrum frustum = FixedFrame(s);
    const int64_t before = s.render->m_nBytes;
    s.terrain->RenderBlocks(frustum);
    const int64_t bytes = s.render->m_nBytes - before;
    for (auto _ : state)
        s.terrain->RenderBlocks(frustum);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_TerrainEmission);

void BM_TerrainEmissionCopy(benchmark::State& state)
{
    tScene& s = Scene();
    const tTFrustrum frustum = FixedFrame(s);
    const int64_t before = s.render->m_nBytes;
    s.terrain->RenderBlocks(frustum);
    const size_t bytes = size_t(s.render->m_nBytes - before);
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state)
    {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_TerrainEmissionCopy);
}   // namespace

BENCHMARK_MAIN();
