// Loading a large generated map ("grid 40 40", about 50 MB) through the
// file manager, beside reading the same file's bytes into memory (the
// limit). The map is written once at start-up into a temporary folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "world/bsp_chunks.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
const int kAll = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS | BSP_LOAD_ENTITIES | BSP_LOAD_PATH;

struct tMap
{
    std::string folder;
    std::string path;
    int64_t bytes = 0;
};

tMap& Map()
{
    static tMap map = [] {
        tMap m;
        char folder[] = "/tmp/tarvik_bench_world.XXXXXX";
        if (!mkdtemp(folder))
            abort();
        m.folder = folder;
        m.path = m.folder + "/grid.bsp";
        const std::string log = m.folder + "/debug.log";
        cDebugSystem::SetLogFile(log.c_str());
        cDebugSystem::Init();
        OpenDebugChannels();
        const int args[2] = {40, 40};
        tWorldGenOptions options;
        options.visAll = 1;   // sight lines between 9000 leaves take too long to set up
        if (!WorldGenWrite("grid", args, m.path.c_str(), options))
            abort();
        struct stat st;
        stat(m.path.c_str(), &st);
        m.bytes = st.st_size;
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m.folder.c_str(), 0);
        fprintf(stderr, "map: %.1f MB\n", double(m.bytes) / 1048576.0);
        return m;
    }();
    return map;
}

void BM_WorldLoad(benchmark::State& state)
{
    tMap& map = Map();
    for (auto _ : state)
    {
        cBspTree world;
        if (!world.Load("grid.bsp", kAll, 1))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(world.m_nSurfs);
    }
    state.SetBytesProcessed(state.iterations() * map.bytes);
}

void BM_ReadBytes(benchmark::State& state)
{
    tMap& map = Map();
    // One buffer for every pass: only the reading is timed.
    std::vector<char> bytes(size_t(map.bytes));
    for (auto _ : state)
    {
        FILE* f = fopen(map.path.c_str(), "rb");
        if (!f || fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("short read");
        if (f)
            fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * map.bytes);
}
}   // namespace

BENCHMARK(BM_WorldLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
