// The PVS cache: a hit, and a miss that decodes a packed row of a 4096-leaf
// "grid" map (rows from sight lines), beside a memcpy of one row (the limit).
// The map is built once in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/debug_system.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
cBspTree& World()
{
    static cBspTree* world = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* w = new cBspTree;
        tWorldGenOptions options;
        options.vis = 3;
        const int args[2] = {26, 26};   // about 4096 leaves
        if (!WorldGenBuild(*w, "grid", args, options) || !w->HoldsPackedVis())
            abort();
        w->CreatePvs();
        return w;
    }();
    return *world;
}

void BM_PvsHit(benchmark::State& state)
{
    cBspTree& world = World();
    world.GetLeafPvs(100);
    tLeafPvs pvs;
    for (auto _ : state)
    {
        world.GetLeafPvs(pvs, 100);
        benchmark::DoNotOptimize(pvs.leafRow);
    }
}
BENCHMARK(BM_PvsHit);

void BM_PvsMiss(benchmark::State& state)
{
    cBspTree& world = World();
    // Leaves 13 apart in turn, a cycle longer than the 256 slots: every request misses and decodes.
    int leaf = 0;
    tLeafPvs pvs;
    for (auto _ : state)
    {
        world.GetLeafPvs(pvs, leaf);
        benchmark::DoNotOptimize(pvs.leafRow);
        leaf = leaf + 13 < world.m_nLeafs ? leaf + 13 : leaf + 13 - world.m_nLeafs;
    }
    state.counters["misses"] = double(world.GetPvsCacheMisses());
}
BENCHMARK(BM_PvsMiss);

void BM_RowMemcpy(benchmark::State& state)
{
    cBspTree& world = World();
    const size_t bytes = size_t(world.GetPvsLeafRowBytes());
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state)
    {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RowMemcpy);
}   // namespace

BENCHMARK_MAIN();
