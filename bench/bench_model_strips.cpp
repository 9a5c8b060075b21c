// The tunneling stripifier beside meshoptimizer's stripifier on the same
// generated meshes (shuffled tori of 1,000, 5,000 and 10,240 triangles),
// both stitching one strip: time per mesh, and the output index count as
// a counter ("indices"; meshoptimizer gets restart index 0, which makes it
// stitch with degenerate triangles as well). meshoptimizer runs on the
// shuffled list as given and on the same list in its vertex cache order.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <vector>

#include "core/debug_system.h"
#include "model/tunnel_strips.h"
#include "tests/model/tunnel_test_meshes.h"

namespace {

// Rings x segments of the tori (two triangles per quad).
const int kShapes[][2] = {{20, 25}, {50, 50}, {64, 80}};

tIndexList Mesh(int shape)
{
    return Shuffled(TorusMesh(kShapes[shape][0], kShapes[shape][1]), 1234u + unsigned(shape));
}

void BM_TunnelStrips(benchmark::State& state)
{
    const tIndexList mesh = Mesh(int(state.range(0)));
    SetTunnelSingleStrip(1);
    SetTunnelIgnoreWinding(int(state.range(1)));
    size_t indices = 0;
    for (auto _ : state)
    {
        tTunnelPrimitiveGroup* groups;
        unsigned short count;
        GenerateTunnelStrips(mesh.data(), unsigned(mesh.size()), groups, count);
        indices = 0;
        for (unsigned g = 0; g < count; ++g)
        {
            indices += groups[g].indexCount;
            cDebugSystem::SafeFree(groups[g].indices);
        }
        cDebugSystem::SafeFree(groups);
    }
    state.counters["triangles"] = double(mesh.size() / 3);
    state.counters["indices"] = double(indices);
}

// Second argument 1: the list is first put in meshoptimizer's vertex cache
// order (outside the timing), the order its stripifier is made for.
void BM_MeshoptStripify(benchmark::State& state)
{
    const tIndexList mesh = Mesh(int(state.range(0)));
    std::vector<unsigned> in(mesh.begin(), mesh.end());
    unsigned vertices = 0;
    for (unsigned v : in)
        vertices = v + 1 > vertices ? v + 1 : vertices;
    if (state.range(1))
        meshopt_optimizeVertexCache(in.data(), in.data(), in.size(), vertices);
    std::vector<unsigned> out(meshopt_stripifyBound(in.size()));
    size_t indices = 0;
    for (auto _ : state)
    {
        indices = meshopt_stripify(out.data(), in.data(), in.size(), vertices, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(mesh.size() / 3);
    state.counters["indices"] = double(indices);
}

}   // namespace

// Arguments: mesh (0, 1, 2), and for the tunneling stripifier whether the
// winding is ignored (1) or kept (0).
BENCHMARK(BM_TunnelStrips)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptStripify)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
