// The waypoint grid's node search on a generated graph of 3072 nodes (three
// 32 x 32 rooms joined by doorways): 2000 fixed-seed node pairs, each
// GetFullPath in mode 0, beside a plain A* over the same nodes and links
// (std::priority_queue, the same straight-line estimate) written here; and
// whole FindSolution requests (grounding, beacon search, the first node
// piece and its straightening) against a flat world of the same rooms, and
// against a generated map through its own ray casts.
// Each run times every query; the counters give the mean and the worst
// query in microseconds and the share of queries that reached their goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "core/debug_system.h"
#include "fake_path_world.h"
#include "io/mem_file.h"
#include "path/path_grid.h"
#include "path_grid_gen.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
const int kQueries = 2000;

// kQueries fixed-seed pairs of distinct nodes.
std::vector<std::pair<int, int>> RandomPairs(int nodes)
{
    std::vector<std::pair<int, int>> pairs;
    std::mt19937 rng(20261213u);
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    while (int(pairs.size()) < kQueries)
    {
        const int a = pick(rng), b = pick(rng);
        if (a != b)
            pairs.push_back({a, b});
    }
    return pairs;
}

struct tSetup
{
    tWaypointLevel level = WaypointRooms(3, 32, 1.0f);
    cPathGrid grid;
    cFakePathWorld world;
    std::vector<std::pair<int, int>> pairs;
    tSetup()
    {
        const std::vector<uint8_t> payload = WaypointWrite(level);
        cMemFile file;
        file.Open(payload.data(), int64_t(payload.size()));
        grid.Load(&file);
        MatchRooms(world, level);
        grid.SetWorld(&world);
        pairs = RandomPairs(int(level.nodes.size()));
    }
};

tSetup& Setup()
{
    static tSetup s;
    return s;
}

// Times each query; sets the counters.
template <class F>
void TimeQueries(benchmark::State& state, F query)
{
    double total = 0.0, worst = 0.0;
    int reached = 0;
    for (auto _ : state)
        for (const auto& p : Setup().pairs)
        {
            const auto t0 = std::chrono::steady_clock::now();
            reached += query(p.first, p.second);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            total += us;
            worst = std::max(worst, us);
        }
    state.counters["mean_us"] = total / kQueries;
    state.counters["worst_us"] = worst;
    state.counters["reached"] = double(reached) / kQueries;
}

void BM_GridFullPath(benchmark::State& state)
{
    cPathGrid& grid = Setup().grid;
    TimeQueries(state, [&](int a, int b) {
        int32_t* path = nullptr;
        int count = 0, reached = 0;
        if (!grid.GetFullPath(a, b, path, count, reached, 0, 0, 0))
            return 0;
        cDebugSystem::SafeFree(path);
        return reached;
    });
}
BENCHMARK(BM_GridFullPath)->Iterations(1)->Unit(benchmark::kMillisecond);

// A textbook A* over the same links: lazy deletion, a closed flag per node.
void BM_PlainAStar(benchmark::State& state)
{
    const tWaypointLevel& level = Setup().level;
    const size_t n = level.nodes.size();
    std::vector<double> g(n);
    std::vector<int> parent(n);
    std::vector<char> closed(n);
    auto dist = [&](int a, int b) {
        const float dx = level.nodes[size_t(a)].x - level.nodes[size_t(b)].x;
        const float dy = level.nodes[size_t(a)].y - level.nodes[size_t(b)].y;
        const float dz = level.nodes[size_t(a)].z - level.nodes[size_t(b)].z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    TimeQueries(state, [&](int from, int to) {
        std::fill(g.begin(), g.end(), 1e30);
        std::fill(closed.begin(), closed.end(), 0);
        using tItem = std::pair<double, int>;
        std::priority_queue<tItem, std::vector<tItem>, std::greater<tItem>> open;
        g[size_t(from)] = 0.0;
        parent[size_t(from)] = -1;
        open.push({dist(from, to), from});
        while (!open.empty())
        {
            const int cur = open.top().second;
            open.pop();
            if (closed[size_t(cur)])
                continue;
            if (cur == to)
            {
                int steps = 0;
                for (int k = to; k >= 0; k = parent[size_t(k)])
                    ++steps;
                return steps > 0 ? 1 : 0;
            }
            closed[size_t(cur)] = 1;
            const tWaypointNode& node = level.nodes[size_t(cur)];
            for (int k = 0; k < node.linkCount; ++k)
            {
                const int c = level.links[size_t(node.firstLink + k)];
                const double gc = g[size_t(cur)] + dist(cur, c);
                if (!closed[size_t(c)] && gc < g[size_t(c)])
                {
                    g[size_t(c)] = gc;
                    parent[size_t(c)] = cur;
                    open.push({gc + dist(c, to), c});
                }
            }
        }
        return 0;
    });
}
BENCHMARK(BM_PlainAStar)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whole requests between the pairs' positions (the ration reset before each, as a host does per frame).
void BM_GridFindSolution(benchmark::State& state)
{
    cPathGrid& grid = Setup().grid;
    TimeQueries(state, [&](int a, int b) {
        const _tPathNod& na = grid.GetNodes()[a];
        const _tPathNod& nb = grid.GetNodes()[b];
        _tPathSeek seek = {};
        seek.dim.height = -1.0f;
        seek.start = tVect3(na.pos[0], 2.0f, na.pos[2]);
        seek.goal = tVect3(nb.pos[0], 2.0f, nb.pos[2]);
        cPathGrid::m_called = 0;
        const int ok = grid.FindSolution(seek, -1, -1, 0);
        for (int32_t* p : {seek.beaconPath, seek.nodePath})
            if (p)
                cDebugSystem::SafeFree(p);
        return ok;
    });
}
BENCHMARK(BM_GridFindSolution)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whole requests on a generated map (8 x 8 rooms) and its own waypoint data,
// the grounding rays and straightening segments cast through the world.
struct tMapSetup
{
    cBspTree world;
    tWaypointLevel level;
    cPathGrid grid;
    cBspPathWorld* map = nullptr;
    std::vector<std::pair<int, int>> pairs;
    tMapSetup()
    {
        const int args[2] = {8, 8};
        if (!WorldGenBuild(world, "grid", args, tWorldGenOptions()) ||
            !WorldGenWaypoints(world, "grid", args, level))
            abort();
        const std::vector<uint8_t> payload = WaypointWrite(level);
        cMemFile file;
        file.Open(payload.data(), int64_t(payload.size()));
        grid.Load(&file);
        map = new cBspPathWorld(&world);
        grid.SetWorld(map);
        pairs = RandomPairs(int(level.nodes.size()));
    }
};

void BM_GridFindSolutionMap(benchmark::State& state)
{
    static tMapSetup* s = new tMapSetup;
    cPathGrid& grid = s->grid;
    double total = 0.0, worst = 0.0;
    int reached = 0;
    for (auto _ : state)
        for (const auto& p : s->pairs)
        {
            const _tPathNod& na = grid.GetNodes()[p.first];
            const _tPathNod& nb = grid.GetNodes()[p.second];
            _tPathSeek seek = {};
            seek.dim.height = -1.0f;
            seek.start = na.Pos() + tVect3(0.0f, 32.0f, 0.0f);
            seek.goal = nb.Pos() + tVect3(0.0f, 32.0f, 0.0f);
            cPathGrid::m_called = 0;
            const auto t0 = std::chrono::steady_clock::now();
            reached += grid.FindSolution(seek, -1, -1, 0);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            total += us;
            worst = std::max(worst, us);
            for (int32_t* q : {seek.beaconPath, seek.nodePath})
                if (q)
                    cDebugSystem::SafeFree(q);
        }
    state.counters["mean_us"] = total / kQueries;
    state.counters["worst_us"] = worst;
    state.counters["reached"] = double(reached) / kQueries;
    state.counters["nodes"] = grid.GetNodeCount();
}
BENCHMARK(BM_GridFindSolutionMap)->Iterations(1)->Unit(benchmark::kMillisecond);
}   // namespace

BENCHMARK_MAIN();
