// The container templates against the standard containers on the same data:
// list append and indexed read against std::vector, the priority queue
// against std::priority_queue, the sorter against std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

#include "core/list.h"
#include "core/pqueue.h"
#include "core/sort.h"
#include "platform/crt.h"

namespace {

std::vector<int> RandomInts(int count, unsigned seed)
{
    crt_srand(seed);
    std::vector<int> values(static_cast<size_t>(count));
    for (int& v : values)
        v = (crt_rand() << 15) | crt_rand();
    return values;
}

// ---- list append ------------------------------------------------------------
// A list kept by its owner and refilled each frame (Reset, then appends): the
// engine's common use, no allocation after the first frame. The second
// argument is the growth step, the one its owner would choose for the size:
// 16 for a thousand elements, an eighth of the size for a hundred thousand
// (a step of 16 would copy the list 6,250 times on its first fill, a second
// of work that would stand for the whole measurement).

void BM_ListAppend(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 1);
    cList<int> list(16, static_cast<int>(state.range(1)));
    for (auto _ : state)
    {
        list.Reset();
        for (int v : data)
            list.Add(&v);
        benchmark::DoNotOptimize(list.GetData());
        benchmark::ClobberMemory();
    }
}

void BM_VectorAppend(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 1);
    std::vector<int> vector;
    for (auto _ : state)
    {
        vector.clear();
        for (int v : data)
            vector.push_back(v);
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
}

// A new container each time, grown from empty. The list grows linearly by
// its step (here an eighth of the final size), the vector by doubling.
void BM_ListAppendFresh(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<int> data = RandomInts(count, 1);
    for (auto _ : state)
    {
        cList<int> list(0, count / 8);
        for (int v : data)
            list.Add(&v);
        benchmark::DoNotOptimize(list.GetData());
        benchmark::ClobberMemory();
    }
}

void BM_VectorAppendFresh(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 1);
    for (auto _ : state)
    {
        std::vector<int> vector;
        for (int v : data)
            vector.push_back(v);
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
}

// ---- indexed read -----------------------------------------------------------

void BM_ListIndexedRead(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 2);
    cList<int> list(static_cast<int>(data.size()), 16);
    for (int v : data)
        list.Add(&v);
    for (auto _ : state)
    {
        int sum = 0;
        for (int i = 0; i < list.GetCount(); ++i)
            sum += list[i];
        benchmark::DoNotOptimize(sum);
    }
}

void BM_VectorIndexedRead(benchmark::State& state)
{
    const std::vector<int> vector = RandomInts(static_cast<int>(state.range(0)), 2);
    for (auto _ : state)
    {
        int sum = 0;
        for (size_t i = 0; i < vector.size(); ++i)
            sum += vector[i];
        benchmark::DoNotOptimize(sum);
    }
}

// ---- priority queue ---------------------------------------------------------
// Every item pushed, then every item popped, in a queue its owner keeps.

int CompareInts(const int* a, const int* b)
{
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

void BM_PQueuePushPop(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 3);
    cPQueue<int> queue(CompareInts, static_cast<int>(data.size()) + 1, 16);
    for (auto _ : state)
    {
        for (int v : data)
            queue.EnQ(v);
        int out = 0;
        long long sum = 0;
        while (queue.DeQ(out))
            sum += out;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StdPriorityQueuePushPop(benchmark::State& state)
{
    const std::vector<int> data = RandomInts(static_cast<int>(state.range(0)), 3);
    std::vector<int> storage;
    storage.reserve(data.size() + 1);
    std::priority_queue<int, std::vector<int>, std::greater<int>> queue(std::greater<int>(), std::move(storage));
    for (auto _ : state)
    {
        for (int v : data)
            queue.push(v);
        long long sum = 0;
        while (!queue.empty())
        {
            sum += queue.top();
            queue.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The node queue compares float keys inside the nodes without a call: the
// same heap code as cPQueue, without the comparison function's cost.

struct tBenchNode
{
    int m_nId;
    float m_fKey;
};

std::vector<tBenchNode> RandomNodes(int count)
{
    const std::vector<int> values = RandomInts(count, 3);
    std::vector<tBenchNode> nodes(values.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = tBenchNode{static_cast<int>(i), static_cast<float>(values[i])};
    return nodes;
}

void BM_NodePQueuePushPop(benchmark::State& state)
{
    std::vector<tBenchNode> nodes = RandomNodes(static_cast<int>(state.range(0)));
    cNodePQueue<tBenchNode> queue(static_cast<int>(nodes.size()) + 1, 128);
    for (auto _ : state)
    {
        for (tBenchNode& node : nodes)
            queue.EnQ(&node);
        tBenchNode* out = nullptr;
        float sum = 0;
        while (queue.DeQ(out))
            sum += out->m_fKey;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StdPriorityQueueNodes(benchmark::State& state)
{
    std::vector<tBenchNode> nodes = RandomNodes(static_cast<int>(state.range(0)));
    auto later = [](const tBenchNode* a, const tBenchNode* b) { return a->m_fKey > b->m_fKey; };
    std::vector<tBenchNode*> storage;
    storage.reserve(nodes.size() + 1);
    std::priority_queue<tBenchNode*, std::vector<tBenchNode*>, decltype(later)> queue(later, std::move(storage));
    for (auto _ : state)
    {
        for (tBenchNode& node : nodes)
            queue.push(&node);
        float sum = 0;
        while (!queue.empty())
        {
            sum += queue.top()->m_fKey;
            queue.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// ---- sorter -----------------------------------------------------------------
// 1024 (pointer, depth) entries filled and sorted farthest first.

struct tDrawEntry
{
    const void* item;
    float key;
};

std::vector<float> RandomKeys(int count)
{
    crt_srand(4);
    std::vector<float> keys(static_cast<size_t>(count));
    for (float& k : keys)
        k = static_cast<float>(crt_rand()) * 0.01f;
    return keys;
}

void BM_SorterSort(benchmark::State& state)
{
    const std::vector<float> keys = RandomKeys(1024);
    static cSort<const void*, 1024> sorter;
    for (auto _ : state)
    {
        sorter.Clear();
        for (size_t i = 0; i < keys.size(); ++i)
            sorter.Add(&keys[i], keys[i]);
        sorter.Sort(0, sorter.GetCount() - 1);
        benchmark::DoNotOptimize(sorter[0]);
        benchmark::ClobberMemory();
    }
}

void BM_StdSort(benchmark::State& state)
{
    const std::vector<float> keys = RandomKeys(1024);
    std::vector<tDrawEntry> entries;
    entries.reserve(keys.size());
    for (auto _ : state)
    {
        entries.clear();
        for (size_t i = 0; i < keys.size(); ++i)
            entries.push_back(tDrawEntry{&keys[i], keys[i]});
        std::sort(entries.begin(), entries.end(),
                  [](const tDrawEntry& a, const tDrawEntry& b) { return a.key > b.key; });
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
}

}   // namespace

BENCHMARK(BM_ListAppend)->Args({1000, 16})->Args({100000, 100000 / 8});
BENCHMARK(BM_VectorAppend)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListAppendFresh)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorAppendFresh)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListIndexedRead)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorIndexedRead)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PQueuePushPop)->Arg(100000);
BENCHMARK(BM_StdPriorityQueuePushPop)->Arg(100000);
BENCHMARK(BM_NodePQueuePushPop)->Arg(100000);
BENCHMARK(BM_StdPriorityQueueNodes)->Arg(100000);
BENCHMARK(BM_SorterSort);
BENCHMARK(BM_StdSort);
BENCHMARK_MAIN();
