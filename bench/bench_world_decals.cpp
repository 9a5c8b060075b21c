// Decal projection: SplitRectEx for 1000 decals on random wall points of a
// generated "grid" map (4 x 4 rooms, plain quads), half sizes 4 to 16,
// beside Clipper intersecting the same square with each candidate polygon
// in its plane (the same candidates from ProjSurfsInBound, the same 45
// degree test, the square's corners moved onto the plane and both polygons
// taken into the plane's two major axes in fixed point). One iteration is
// all 1000 decals.
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/debug_system.h"
#include "world/bsp_tree.h"
#include "world/decal_split.h"
#include "worldgen.h"

namespace
{
// The scene is built once, on first use, and both benchmarks run over its list of shots, each a
// wall point with its normal, leaf and half size. SplitRectEx gets a shot whole and returns its
// pieces. The Clipper side does the steps itself: corners, candidate polygons, projection to two
// axes, intersection. Each counts the pieces it made, so the pieces_per_decal counters show
// whether the two did similar work.
const int kDecals = 1000;
const double kFixed = 1024.0;   // Clipper's integer grid: 1/1024 of a unit

unsigned g_decalSeed = 777;
float DecalRnd()
{
    // A linear congruential step; the unsigned product wraps by design. Bits 16 to 30 are used, so
    // the result runs from 0 to 1 with both ends possible. The fixed seed gives the same sequence
    // in each run.
    g_decalSeed = g_decalSeed * 214013u + 2531011u;
    return float((g_decalSeed >> 16) & 0x7FFF) / 32767.0f;
}

struct tDecalShot
{
    int leaf, surface;
    tVect3 point, normal;
    float half;
};

struct tDecalScene
{
    cBspTree world;
    std::vector<tDecalShot> shots;

    tDecalScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        const int args[2] = {4, 4};
        tWorldGenOptions options;
        options.tessellation = 1;
        if (!WorldGenBuild(world, "grid", args, options))
            abort();
        g_bsp = &world;
        std::vector<int> walls;
        // Below 0.1 the normal is within about 6 degrees of horizontal, so floors and ceilings are
        // left out.
        for (int s = 0; s < world.m_nSurfs; ++s)
            if (world.m_pSurfs[s].numVerts >= 3 && std::fabs(world.m_pPlanes[world.m_pSurfs[s].plane].normal.y) < 0.1f)
                walls.push_back(s);
        while (int(shots.size()) < kDecals)
        {
            // DecalRnd can return exactly 1, so the factor is size - 1: with 10 walls the highest
            // index is 9, reached only at that value.
            const int s = walls[size_t(DecalRnd() * float(walls.size() - 1))];
            const tSurfaceBsp& surf = world.m_pSurfs[s];
            const tVect3 n = world.m_pPlanes[surf.plane].normal;
            const tVect3 p(surf.bound.min.x + (surf.bound.max.x - surf.bound.min.x) * DecalRnd(),
                           surf.bound.min.y + (surf.bound.max.y - surf.bound.min.y) * DecalRnd(),
                           surf.bound.min.z + (surf.bound.max.z - surf.bound.min.z) * DecalRnd());
            // The leaf is looked up one unit out from the wall, on the side the normal points to,
            // as a point on the plane itself lies on a leaf border. A negative result drops the
            // shot and the loop draws another until there are 1000.
            const int leaf = world.GetLeaf(p + n);
            if (leaf >= 0)
                shots.push_back(tDecalShot{leaf, s, p, n, 4.0f + 12.0f * DecalRnd()});
        }
    }
};

tDecalScene& DecalScene()
{
    // Never deleted, so the world is not torn down at exit and g_bsp, which points into it, stays
    // valid.
    static tDecalScene* scene = new tDecalScene;
    return *scene;
}

void BM_SplitRectEx(benchmark::State& state)
{
    tDecalScene& scene = DecalScene();
    std::vector<tSplitRectPoly> pieces(DECAL_SPLIT_PIECES);
    std::vector<tVXColor> verts(DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS);
    long made = 0;
    for (auto _ : state)
        for (const tDecalShot& d : scene.shots)
        {
            int count = 0;
            SplitRectEx(&scene.world, d.leaf, d.surface, d.point, d.normal, 0, tRect<float>(0, 0, 1, 1), d.half, 30.0f,
                        0xFFFFFFFFu, count, pieces.data(), verts.data());
            made += count;
        }
    state.counters["pieces_per_decal"] = double(made) / double(state.iterations() * kDecals);
}
BENCHMARK(BM_SplitRectEx)->Unit(benchmark::kMillisecond);

void BM_ClipperIntersection(benchmark::State& state)
{
    tDecalScene& scene = DecalScene();
    std::vector<tProjSurf> candidates(128);
    long made = 0;
    ClipperLib::Clipper clipper;
    ClipperLib::Paths solution;
    for (auto _ : state)
        for (const tDecalShot& d : scene.shots)
        {
            tVect3 pos[4];
            float u[4], v[4];
            DecalCorners(d.point, d.normal, tRect<float>(0, 0, 1, 1), d.half, 30.0f, pos, u, v);
            // r is half the square's diagonal. For s = 4 the box reaches 5.66 to each side in x
            // and z, 8 down and 4 up.
            const float s = d.half, r = std::sqrt(2.0f * s * s);
            const tAABB box(d.point.x - r, d.point.y - 2.0f * s, d.point.z - r, d.point.x + r, d.point.y + s,
                            d.point.z + r);
            int found = 0;
            scene.world.ProjSurfsInBound(box, candidates.data(), found, 128, 0x16F737);
            for (int c = 0; c < found; ++c)
            {
                const tProjSurf& cand = candidates[size_t(c)];
                if (cand.count < 3 || Dot(cand.normal, d.normal) < kDecalSplitMinDot)
                    continue;
                // The plane's two major axes.
                const tVect3 an(std::fabs(cand.normal.x), std::fabs(cand.normal.y), std::fabs(cand.normal.z));
                // Dropping the axis where the normal is largest keeps the polygon from collapsing
                // to a line. A normal of (0.1, 0, -0.99) drops z, leaving a = 0 and b = 1, so x
                // and y are kept.
                const int drop = an.x >= an.y && an.x >= an.z ? 0 : (an.y >= an.z ? 1 : 2);
                const int a = (drop + 1) % 3, b = (drop + 2) % 3;
                const float dist = Dot(cand.normal, cand.verts[0]);
                ClipperLib::Path square(4), polygon(size_t(cand.count));
                for (int i = 0; i < 4; ++i)
                {
                    // Moves the corner along the normal onto the plane, which needs a normal of
                    // unit length. With dist 5 and a corner at 7, it goes back by 2.
                    const tVect3 q = pos[i] - (Dot(cand.normal, pos[i]) - dist) * cand.normal;
                    square[size_t(i)] = ClipperLib::IntPoint(ClipperLib::cInt(std::lround(q[a] * kFixed)),
                                                             ClipperLib::cInt(std::lround(q[b] * kFixed)));
                }
                for (int i = 0; i < cand.count; ++i)
                    polygon[size_t(i)] = ClipperLib::IntPoint(ClipperLib::cInt(std::lround(cand.verts[i][a] * kFixed)),
                                                              ClipperLib::cInt(std::lround(cand.verts[i][b] * kFixed)));
                // The clipper is reused, and without Clear the paths of the previous candidate
                // would join this intersection.
                clipper.Clear();
                clipper.AddPath(square, ClipperLib::ptSubject, true);
                clipper.AddPath(polygon, ClipperLib::ptClip, true);
                clipper.Execute(ClipperLib::ctIntersection, solution);
                // Each path in the solution is one piece, so a decal lying across two quads adds
                // 2.
                made += long(solution.size());
            }
        }
    state.counters["pieces_per_decal"] = double(made) / double(state.iterations() * kDecals);
}
BENCHMARK(BM_ClipperIntersection)->Unit(benchmark::kMillisecond);
}   // namespace

BENCHMARK_MAIN();
