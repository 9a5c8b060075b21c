// Frame drawing of the world on a "grid" map of 32 x 32 rooms (packed
// visibility rows) into the null renderer, which discards what it gets.
// (a) The marking of one pass (PVS, then the frustum walk of the tree;
//     drawmode 0, so the flush draws nothing) per camera of a fixed path,
//     beside Bullet's dynamic AABB tree culling the same leaf boxes with the
//     same six planes (btDbvt::collideKDOP). One iteration: 64 cameras.
// (b) FlushSurfs over every surface of the map (every bit set) beside a
//     memcpy of the same vertex and index bytes. One iteration: one flush.
#include <benchmark/benchmark.h>
// Bullet's box classification (btDbvtAabbMm::Classify, inlined into
// btDbvt::collideKDOP) sets its two corners in a switch over all eight sign
// cases; once inlined here g++ no longer sees that and warns of the peer's
// header, which a system include directory does not keep out of inlined code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <btBulletCollisionCommon.h>
#pragma GCC diagnostic pop

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "render/render_camera.h"
#include "render/render_null.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
const int kRooms = 32;
const int kCameras = 64;
const float kCell = 64.0f;

struct tLeafCounter : btDbvt::ICollide
{
    int count = 0;
    void Process(const btDbvtNode*) override { ++count; }
};

struct tScene
{
    cRenderNULL* renderer = nullptr;
    cBspTree world;
    std::vector<cRenderCamera> cameras;
    btDbvt tree;
    std::vector<uint8_t> scratch;
    size_t surfaceBytes = 0;

    tScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        renderer = snew<cRenderNULL>();
        render = renderer;
        tRenderParam params = {};
        params.bWindowed = 1;
        renderer->Init(nullptr, params);
        const int args[2] = {kRooms, kRooms};
        tWorldGenOptions options;
        options.vis = 3;
        const std::string path = "/tmp/bench_world_draw_" + std::to_string(getpid()) + ".bsp";
        if (!WorldGenWrite("grid", args, path.c_str(), options) || !world.Load(path.c_str(), 0x8C, 0))
            abort();
        remove(path.c_str());
        std::string prt = path.substr(0, path.size() - 4) + ".prt";
        remove(prt.c_str());
        // No shaders are loaded: every surface drawn in one solid range, in order.
        world.m_pSurfOrder =
            static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(world.m_nSurfs > 0 ? world.m_nSurfs : 1)));
        for (int s = 0; s < world.m_nSurfs; ++s)
        {
            world.m_pSurfs[s].drawPos = s;
            world.m_pSurfOrder[s] = s;
            surfaceBytes += sizeof(tVXBsp) * size_t(world.m_pSurfs[s].numVerts) +
                            sizeof(uint16_t) * world.m_pSurfs[s].numIndices;
        }
        scratch.resize(surfaceBytes);
        // Cameras along the room rows, looking along them, turning slowly.
        for (int i = 0; i < kCameras; ++i)
        {
            const int room = i % kRooms, row = (i * 7) % kRooms;
            const tVect3 eye(float(1 + 3 * row) * kCell + 64.0f, kCell * 1.5f, float(1 + 3 * room) * kCell + 20.0f);
            const float a = float(i) * 0.35f;
            tVect3 dir(sinf(a), -0.1f, cosf(a));
            dir = dir * (1.0f / VectLen(dir));
            tVect3 side = Cross(tVect3(0, 1, 0), dir);
            side = side * (1.0f / VectLen(side));
            cRenderCamera camera;
            camera.SetProjection(90.0f, 0.75f, 1.0f, 1.0f, 3000.0f);
            camera.SetRotation(dir, Cross(dir, side));
            camera.SetPosition(eye);
            cameras.push_back(camera);
        }
        for (int l = 0; l < world.m_nLeafs; ++l)
        {
            const tAABB& b = world.m_pLeafs[l].bound;
            tree.insert(btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z)),
                        nullptr);
        }
        tree.optimizeTopDown();
    }
};

tScene& Scene()
{
    static tScene* scene = new tScene;
    return *scene;
}

// Every surface in the solid group, the range FlushSurfs walks.
void SolidRange(tScene& s)
{
    s.world.m_drawGroups[BSP_DRAW_GROUP_SOLID] = cBspTree::tDrawGroup{0, s.world.m_nSurfs};
}

void BM_MarkPvsFrustum(benchmark::State& state)
{
    tScene& s = Scene();
    cBspTree::drawmode = 0;
    int leafs = 0;
    for (auto _ : state)
    {
        for (const cRenderCamera& camera : s.cameras)
        {
            render->SetCamera(camera);
            s.world.Draw();
            leafs += s.world.GetNumVisLeafs();
        }
    }
    benchmark::DoNotOptimize(leafs);
    state.counters["leafs/pass"] = double(leafs) / double(state.iterations() * int64_t(kCameras));
    cBspTree::drawmode = 1;
}
BENCHMARK(BM_MarkPvsFrustum)->Unit(benchmark::kMicrosecond);

void BM_BulletKdopCulling(benchmark::State& state)
{
    tScene& s = Scene();
    int leafs = 0;
    for (auto _ : state)
    {
        for (const cRenderCamera& camera : s.cameras)
        {
            const _tPlane* planes = camera.GetPlanes();
            btVector3 normals[6];
            btScalar offsets[6];
            for (int k = 0; k < 6; ++k)
            {
                // Bullet keeps n . p + o >= 0; the camera's inside is n . p < d.
                normals[k] = btVector3(-planes[k].normal.x, -planes[k].normal.y, -planes[k].normal.z);
                offsets[k] = planes[k].d;
            }
            tLeafCounter counter;
            btDbvt::collideKDOP(s.tree.m_root, normals, offsets, 6, counter);
            leafs += counter.count;
        }
    }
    benchmark::DoNotOptimize(leafs);
    state.counters["leafs/pass"] = double(leafs) / double(state.iterations() * int64_t(kCameras));
}
BENCHMARK(BM_BulletKdopCulling)->Unit(benchmark::kMicrosecond);

void BM_FlushSurfs(benchmark::State& state)
{
    tScene& s = Scene();
    SolidRange(s);
    tBspFlush& r = s.world.GetFlush();
    const int words = (s.world.m_nSurfs + 32) / 32;
    for (auto _ : state)
    {
        for (int w = 0; w < words; ++w)
            r.surfBits[w] = ~0u;
        s.world.FlushSurfs(r, 0, s.world.m_nSurfs);
        render->Flush();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.surfaceBytes));
    state.counters["surfaces"] = double(s.world.m_nSurfs);
}
BENCHMARK(BM_FlushSurfs)->Unit(benchmark::kMicrosecond);

void BM_MemcpySurfaceBytes(benchmark::State& state)
{
    tScene& s = Scene();
    for (auto _ : state)
    {
        uint8_t* at = s.scratch.data();
        for (int i = 0; i < s.world.m_nSurfs; ++i)
        {
            const tSurfaceBsp& surf = s.world.m_pSurfs[i];
            const size_t v = sizeof(tVXBsp) * size_t(surf.numVerts), n = sizeof(uint16_t) * surf.numIndices;
            if (v)
                memcpy(at, surf.verts, v);
            if (n)
                memcpy(at + v, surf.indices, n);
            at += v + n;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.surfaceBytes));
}
BENCHMARK(BM_MemcpySurfaceBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
