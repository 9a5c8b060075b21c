// The area path finder's search on a generated 256 x 256-cell level with
// walls and pillars: 2000 fixed-seed queries, each FindSolution plus Update
// until completed (no frame budget), beside Detour's findPath plus
// findStraightPath on a navigation mesh Recast builds from the level's
// floor triangles, and beside a plain A* over the same cells (8 neighbours,
// the same squared-distance estimate, std::priority_queue). Each run times
// every query; the counters give the mean and the worst query in
// microseconds and the share of queries that reached their goal.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "area_path_gen.h"
#include "core/debug_system.h"
#include "core/memory.h"
#include "io/mem_file.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"

namespace
{
// Side of the level in cells. The A* cell numbers, the Detour triangles and the query coordinates
// all rely on it.
const int kSide = 256;
const int kQueries = 2000;

struct tQuery
{
    // Cell coordinates of start and goal. They also serve as world positions, because a cell is
    // one unit wide and centred on its whole-number coordinates.
    int x0, z0, x1, z1;
};

struct tSetup
{
    tAreaPathLevel level;
    std::vector<tQuery> queries;
};

const tSetup& Setup()
{
    // Built on the first call and kept for the life of the process, so all three searches get the
    // same level and the same queries in the same order.
    static tSetup* setup = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* s = new tSetup;
        s->level = AreaPathWallsAndPillars(kSide, kSide, 91u);
        std::mt19937 rng(2026u);
        std::uniform_int_distribution<int> cell(0, kSide - 1);
        while (int(s->queries.size()) < kQueries)
        {
            // Braced initialisation evaluates from left to right, which fixes the order of the
            // random draws and thus the queries for a given seed.
            tQuery q{cell(rng), cell(rng), cell(rng), cell(rng)};
            // Pairs with a start or goal on a blocked cell are drawn again. A route between the
            // two is not checked, which is why the share of reached goals is reported.
            if (s->level.Has(q.x0, q.z0, 0) && s->level.Has(q.x1, q.z1, 0))
                s->queries.push_back(q);
        }
        return s;
    }();
    return *setup;
}

// Times each query; sets the counters.
template <class F>
void TimeQueries(benchmark::State& state, F&& query)
{
    // Fetched before the first clock reading, so building the level is never charged to a query.
    const tSetup& s = Setup();
    double total = 0.0, worst = 0.0;
    int reached = 0, runs = 0;
    for (auto _ : state)
    {
        for (const tQuery& q : s.queries)
        {
            const auto t0 = std::chrono::steady_clock::now();
            reached += query(q) ? 1 : 0;
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            total += us;
            worst = us > worst ? us : worst;
        }
        ++runs;
    }
    // The mean covers every query of every run: 50,000 microseconds over one run of 2000 queries
    // give 25. The worst value is a single query's time over all runs.
    const double n = double(runs) * kQueries;
    state.counters["mean_us"] = total / n;
    state.counters["worst_us"] = worst;
    state.counters["reached"] = double(reached) / n;
}

void BM_AreaPathFinder(benchmark::State& state)
{
    const tSetup& s = Setup();
    const std::vector<uint8_t> block = AreaPathWrite(s.level);
    cAreaPathFinder* finder = snew<cAreaPathFinder>();
    cMemFile file;
    file.Open(block.data(), int64_t(block.size()));
    // A search on a level that did not load would give meaningless times, so the program stops.
    if (!finder->Load(&file))
        abort();
    // Lifts the node limit per update, so the time shows the search itself and not how it is
    // spread over frames.
    finder->MaxFrameNodes(INT_MAX);
    // One solution object serves all queries, so creating and destroying it stays outside the
    // timing.
    cPathSolInterface* sol = finder->CreateSolution(-1);
    auto* area = static_cast<cAreaPathSol*>(sol);
    TimeQueries(state, [&](const tQuery& q) {
        finder->FindSolution(tVect3(float(q.x0), 0.0f, float(q.z0)), tVect3(float(q.x1), 0.0f, float(q.z1)), sol);
        while (!sol->Completed())
            finder->Update();
        // Completed only says that the search has ended, possibly without a route, so success is
        // asked for separately.
        return area->GoalReached() == 1;
    });
    // The solution is given back to the finder that created it, so this has to come before the
    // finder is deleted.
    finder->DestroySolution(sol);
    sdelete(finder);
}
BENCHMARK(BM_AreaPathFinder)->Iterations(1)->Unit(benchmark::kMillisecond);

// A plain A* over the same cells: f = g + the squared distance, 8 neighbours.
void BM_PlainAStar(benchmark::State& state)
{
    const tSetup& s = Setup();
    const int n = kSide * kSide;
    std::vector<uint8_t> walk(static_cast<size_t>(n));
    // Cells are numbered row by row: 300 is x = 44, z = 1. Copying walkability into a flat array
    // first keeps level lookups out of the timed search.
    for (int i = 0; i < n; ++i)
        walk[size_t(i)] = s.level.Has(i % kSide, i / kSide, 0) ? 1 : 0;
    std::vector<float> g(static_cast<size_t>(n));
    // Both arrays hold the number of the query that last touched a cell. Raising round makes all
    // old entries stale at once, which saves clearing 65,536 cells per query. The count starts at
    // 1, so the initial zeros match no query.
    std::vector<int> stamp(static_cast<size_t>(n), 0), closed(static_cast<size_t>(n), 0);
    int round = 0;
    // The directions go round the cell, so odd indices are the diagonals. The step cost below
    // relies on this order.
    const int dx[8] = {-1, -1, 0, 1, 1, 1, 0, -1}, dz[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    typedef std::pair<float, int> tItem;
    TimeQueries(state, [&](const tQuery& q) {
        ++round;
        // std::greater turns the queue into a min-heap, so the lowest estimate comes out first.
        std::priority_queue<tItem, std::vector<tItem>, std::greater<tItem>> open;
        const int start = q.x0 + q.z0 * kSide, goal = q.x1 + q.z1 * kSide;
        g[size_t(start)] = 0.0f;
        stamp[size_t(start)] = round;
        open.push({0.0f, start});
        while (!open.empty())
        {
            const int c = open.top().second;
            open.pop();
            // A cell is pushed again whenever a cheaper way to it is found, and the older entries
            // stay in the queue. Those that surface after the cell is closed are skipped here.
            if (closed[size_t(c)] == round)
                continue;
            closed[size_t(c)] = round;
            if (c == goal)
                return true;
            const int x = c % kSide, z = c / kSide;
            for (int d = 0; d < 8; ++d)
            {
                const int nx = x + dx[d], nz = z + dz[d];
                if (nx < 0 || nz < 0 || nx >= kSide || nz >= kSide)
                    continue;
                const int nc = nx + nz * kSide;
                if (!walk[size_t(nc)] || closed[size_t(nc)] == round)
                    continue;
                const float ng = g[size_t(c)] + ((d & 1) ? 1.4142135f : 1.0f);
                // The stored cost counts only if it was written in this query. An equal cost is
                // not pushed again.
                if (stamp[size_t(nc)] == round && ng >= g[size_t(nc)])
                    continue;
                stamp[size_t(nc)] = round;
                g[size_t(nc)] = ng;
                const float ex = float(q.x1 - nx), ez = float(q.z1 - nz);
                // The squared distance outweighs the step costs: 10 cells from the goal it adds
                // 100 where about 10 steps remain. The search therefore heads straight for the
                // goal, and the route found need not be the shortest.
                open.push({ng + ex * ex + ez * ez, nc});
            }
        }
        return false;
    });
}
BENCHMARK(BM_PlainAStar)->Iterations(1)->Unit(benchmark::kMillisecond);

// Recast's navigation mesh of the floor triangles (two per walkable cell).
struct tDetour
{
    // Both pointers are owned by whoever receives the struct; there is no destructor, so
    // BM_DetourFindPath frees them itself.
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    int polys = 0;
};

tDetour BuildDetour(const tAreaPathLevel& level)
{
    std::vector<float> verts;
    std::vector<int> tris;
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
        {
            if (!level.Has(x, z, 0))
                continue;
            const int base = int(verts.size() / 3);
            // Half a unit either way puts the cell's centre on its coordinates: cell 3 spans 2.5
            // to 3.5. A query point thus lies in the middle of its floor square.
            const float x0 = float(x) - 0.5f, x1 = float(x) + 0.5f, z0 = float(z) - 0.5f, z1 = float(z) + 0.5f;
            const float v[12] = {x0, 0, z0, x0, 0, z1, x1, 0, z1, x1, 0, z0};
            verts.insert(verts.end(), v, v + 12);
            // This winding makes both normals point up. Recast judges the slope by the normal, so
            // the reverse order would leave the whole floor unwalkable.
            const int t[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
            tris.insert(tris.end(), t, t + 6);
        }
    const int nverts = int(verts.size() / 3), ntris = int(tris.size() / 3);
    rcConfig cfg = {};
    // Half a unit gives two voxels along a cell's side, so a level of 256 cells becomes at most
    // 512 voxels wide.
    cfg.cs = 0.5f;
    cfg.ch = 0.2f;
    cfg.walkableSlopeAngle = 45.0f;
    // Recast counts height and climb in voxels of ch: 10 x 0.2 is 2.0 and 4 x 0.2 is 0.8. The
    // Detour parameters further down repeat these in world units and must be changed along with
    // them.
    cfg.walkableHeight = 10;
    cfg.walkableClimb = 4;
    // With no agent radius the walkable area needs no shrinking, so the build has no erosion step.
    cfg.walkableRadius = 0;
    cfg.maxEdgeLen = 24;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = 3.0f;
    cfg.detailSampleMaxError = 0.2f;
    rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
    // The floor is flat, so its bounds have no height; the extra unit gives the voxel grid some.
    cfg.bmax[1] += 1.0f;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcContext ctx(false);
    rcHeightfield* hf = rcAllocHeightfield();
    std::vector<unsigned char> areas(size_t(ntris), 0);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcContourSet* cset = rcAllocContourSet();
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    if (!rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        abort();
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris, areas.data());
    // Each stage works on the output of the one before, and the chain stops at the first failure.
    // The distance field has to exist before the regions are built from it.
    if (!rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *hf, cfg.walkableClimb) ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) ||
        !rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) ||
        !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) ||
        !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pm) ||
        !rcBuildPolyMeshDetail(&ctx, *pm, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dm))
        abort();
    // Detour's default filter rejects polygons whose flags are zero, so without this no query
    // would find a polygon.
    for (int i = 0; i < pm->npolys; ++i)
        pm->flags[i] = 1;
    dtNavMeshCreateParams p = {};
    p.verts = pm->verts;
    p.vertCount = pm->nverts;
    p.polys = pm->polys;
    p.polyAreas = pm->areas;
    p.polyFlags = pm->flags;
    p.polyCount = pm->npolys;
    p.nvp = pm->nvp;
    p.detailMeshes = dm->meshes;
    p.detailVerts = dm->verts;
    p.detailVertsCount = dm->nverts;
    p.detailTris = dm->tris;
    p.detailTriCount = dm->ntris;
    p.walkableHeight = 2.0f;
    p.walkableRadius = 0.0f;
    p.walkableClimb = 0.8f;
    rcVcopy(p.bmin, pm->bmin);
    rcVcopy(p.bmax, pm->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size))
        abort();
    tDetour d;
    d.polys = pm->npolys;
    d.mesh = dtAllocNavMesh();
    // With this flag the mesh takes over the data block and frees it along with itself, so it is
    // not freed here.
    if (dtStatusFailed(d.mesh->init(data, size, DT_TILE_FREE_DATA)))
        abort();
    d.query = dtAllocNavMeshQuery();
    // The largest node pool the query accepts. A search that runs out of nodes returns a partial
    // path.
    if (dtStatusFailed(d.query->init(d.mesh, 65535)))
        abort();
    // dtCreateNavMeshData has copied what it needs into its own block, so the Recast structures
    // can go.
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pm);
    rcFreePolyMeshDetail(dm);
    return d;
}

void BM_DetourFindPath(benchmark::State& state)
{
    const tSetup& s = Setup();
    // Building the mesh happens before TimeQueries and is not part of any query's time.
    tDetour d = BuildDetour(s.level);
    dtQueryFilter filter;
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    std::vector<dtPolyRef> path(4096), straightRefs(4096);
    std::vector<float> straight(3 * 4096);
    std::vector<unsigned char> flags(4096);
    TimeQueries(state, [&](const tQuery& q) {
        const float a[3] = {float(q.x0), 0.0f, float(q.z0)}, b[3] = {float(q.x1), 0.0f, float(q.z1)};
        dtPolyRef from = 0, to = 0;
        float fa[3], fb[3];
        d.query->findNearestPoly(a, extents, &filter, &from, fa);
        d.query->findNearestPoly(b, extents, &filter, &to, fb);
        // A zero reference means that no polygon lies within the search box around the point; such
        // a query counts as not reached.
        if (!from || !to)
            return false;
        int count = 0;
        d.query->findPath(from, to, fa, fb, &filter, path.data(), &count, int(path.size()));
        if (!count)
            return false;
        float end[3] = {fb[0], fb[1], fb[2]};
        // A partial path ends in another polygon than the goal's. The end point is then moved onto
        // that last polygon, so the straight path stays inside the corridor.
        if (path[size_t(count - 1)] != to)
            d.query->closestPointOnPoly(path[size_t(count - 1)], fb, end, nullptr);
        int points = 0;
        d.query->findStraightPath(fa, end, path.data(), count, straight.data(), flags.data(), straightRefs.data(),
                                  &points, int(straightRefs.size()));
        // Partial paths are still straightened and timed, but only a corridor that ends in the
        // goal's polygon counts as reached.
        return path[size_t(count - 1)] == to && points > 0;
    });
    state.counters["polys"] = d.polys;
    // The query refers to the mesh, so it is freed first.
    dtFreeNavMeshQuery(d.query);
    dtFreeNavMesh(d.mesh);
}
BENCHMARK(BM_DetourFindPath)->Iterations(1)->Unit(benchmark::kMillisecond);
}   // namespace

BENCHMARK_MAIN();
