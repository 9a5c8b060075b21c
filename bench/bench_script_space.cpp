// Checked script-memory access against raw pointer access on the same
// words, and the script string heap against malloc/free.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "script/script_space.h"

namespace {

const int kAccesses = 100000000;   // loads and stores per run, half each
const uint32_t kArrayBytes = 64 * 1024;
const int kAddresses = 1 << 16;

// One 64 KB array in the string heap, used two ways.
// Chain: pairs of words {next, count}; the next words form one random cycle
// through every pair, so each load gives the address of the next, as a
// script's frame, stack and operand words do. Each step loads next and
// stores count.
// Table: word addresses from a host table, each step loading a word and
// storing it back plus one: independent accesses, the checks' worst case.
struct tAccessSet
{
    uint32_t array;
    std::vector<uint32_t> offsets;
    tAccessSet()
    {
        ScriptSpace& space = ScriptSpace::Get();
        array = space.Alloc(kArrayBytes);
        memset(space.WritePtr(array, kArrayBytes), 0, kArrayBytes);
        std::mt19937 random(7);
        const uint32_t pairs = kArrayBytes / 8;
        std::vector<uint32_t> order(pairs);
        for (uint32_t i = 0; i < pairs; ++i)
            order[i] = i;
        std::shuffle(order.begin() + 1, order.end(), random);
        for (uint32_t i = 0; i < pairs; ++i)
            space.Write32(array + order[i] * 8, array + order[(i + 1) % pairs] * 8);
        offsets.resize(kAddresses);
        for (uint32_t& o : offsets)
            o = (random() % (kArrayBytes / 4)) * 4;
    }
};

tAccessSet& Accesses()
{
    static tAccessSet set;
    return set;
}

void BM_ScriptWordsChainChecked(benchmark::State& state)
{
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t array = Accesses().array;
    for (auto _ : state)
    {
        uint32_t a = array;
        for (int i = 0; i < kAccesses / 2; ++i)
        {
            space.Write32(a + 4, static_cast<uint32_t>(i));
            a = space.Read32(a);
        }
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ScriptWordsChainRaw(benchmark::State& state)
{
    uint8_t* base = ScriptSpace::Get().Base();
    const uint32_t array = Accesses().array;
    for (auto _ : state)
    {
        uint32_t a = array;
        for (int i = 0; i < kAccesses / 2; ++i)
        {
            const uint32_t count = static_cast<uint32_t>(i);
            memcpy(base + a + 4, &count, 4);
            memcpy(&a, base + a, 4);
        }
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ScriptWordsTableChecked(benchmark::State& state)
{
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t array = Accesses().array;
    const uint32_t* offsets = Accesses().offsets.data();
    for (auto _ : state)
    {
        for (int i = 0; i < kAccesses / 2; ++i)
        {
            const uint32_t a = array + offsets[i & (kAddresses - 1)];
            space.Write32(a, space.Read32(a) + 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

// The same steps as one checked read-modify-write each (the machine's
// increments): one write check covers the read.
void BM_ScriptWordsTableUpdate(benchmark::State& state)
{
    ScriptSpace& space = ScriptSpace::Get();
    const uint32_t array = Accesses().array;
    const uint32_t* offsets = Accesses().offsets.data();
    for (auto _ : state)
    {
        for (int i = 0; i < kAccesses / 2; ++i)
            space.Update32(array + offsets[i & (kAddresses - 1)], [](uint32_t word) { return word + 1; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

void BM_ScriptWordsTableRaw(benchmark::State& state)
{
    uint8_t* raw = ScriptSpace::Get().Base() + Accesses().array;
    const uint32_t* offsets = Accesses().offsets.data();
    for (auto _ : state)
    {
        for (int i = 0; i < kAccesses / 2; ++i)
        {
            uint8_t* p = raw + offsets[i & (kAddresses - 1)];
            uint32_t v;
            memcpy(&v, p, 4);
            ++v;
            memcpy(p, &v, 4);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAccesses);
}

// Allocation pattern of string work: a window of live blocks of 16-256
// bytes, each step freeing one and taking a new one.
const int kWindow = 1024;
const int kSizes = 1 << 14;

std::vector<uint32_t> Sizes()
{
    std::mt19937 random(11);
    std::vector<uint32_t> sizes(kSizes);
    for (uint32_t& s : sizes)
        s = 16 + random() % 241;
    return sizes;
}

void BM_ScriptHeapAllocFree(benchmark::State& state)
{
    ScriptSpace& space = ScriptSpace::Get();
    const std::vector<uint32_t> sizes = Sizes();
    std::vector<uint32_t> live(kWindow);
    for (int i = 0; i < kWindow; ++i)
        live[i] = space.Alloc(sizes[i]);
    int step = 0;
    for (auto _ : state)
    {
        const int slot = step & (kWindow - 1);
        space.Free(live[slot]);
        live[slot] = space.Alloc(sizes[step & (kSizes - 1)]);
        benchmark::DoNotOptimize(live[slot]);
        ++step;
    }
    for (uint32_t a : live)
        space.Free(a);
}

void BM_MallocFree(benchmark::State& state)
{
    const std::vector<uint32_t> sizes = Sizes();
    std::vector<void*> live(kWindow);
    for (int i = 0; i < kWindow; ++i)
        live[i] = malloc(sizes[i]);
    int step = 0;
    for (auto _ : state)
    {
        const int slot = step & (kWindow - 1);
        free(live[slot]);
        live[slot] = malloc(sizes[step & (kSizes - 1)]);
        benchmark::DoNotOptimize(live[slot]);
        ++step;
    }
    for (void* p : live)
        free(p);
}

}   // namespace

BENCHMARK(BM_ScriptWordsChainChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWordsChainRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWordsTableChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWordsTableRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptWordsTableUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptHeapAllocFree);
BENCHMARK(BM_MallocFree);

BENCHMARK_MAIN();
