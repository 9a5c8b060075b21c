// The guard and the tracked allocator against their unguarded, untracked twins.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/guard.h"

namespace {

// Sets the price of one guarded call and one tracked allocation beside the same work done bare.
// PlainWork and GuardedWork compute the same value, so the gap between their benchmarks is the
// guard; the allocation pair runs at equal sizes for the same reason.
__attribute__((noinline)) int PlainWork(int x)
{
    benchmark::DoNotOptimize(x);
    return x * 3 + 1;
}

__attribute__((noinline)) int GuardedWork(int x)
{
    GUARD_BEGIN("GuardedWork");
    benchmark::DoNotOptimize(x);
    return x * 3 + 1;
    GUARD_END;
}

void BM_CallPlain(benchmark::State& state)
{
    int v = 0;
    for (auto _ : state)
        v = PlainWork(v);
    benchmark::DoNotOptimize(v);
}

void BM_CallGuarded(benchmark::State& state)
{
    int v = 0;
    // Each result is the next argument, so the calls form a dependent chain instead of
    // overlapping.
    for (auto _ : state)
        v = GuardedWork(v);
    benchmark::DoNotOptimize(v);
}

void BM_MallocFree(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

void BM_SafeMallocFree(benchmark::State& state)
{
    cDebugSystem::m_bInited = 1;   // count as the running engine does
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* p = cDebugSystem::SafeMalloc(size);
        benchmark::DoNotOptimize(p);
        cDebugSystem::SafeFree(p);
    }
    // The flag is static and outlives this function, so it is cleared for whatever runs next.
    cDebugSystem::m_bInited = 0;
}

}   // namespace

BENCHMARK(BM_CallPlain);
BENCHMARK(BM_CallGuarded);
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(4096);
BENCHMARK(BM_SafeMallocFree)->Arg(64)->Arg(4096);
BENCHMARK_MAIN();
