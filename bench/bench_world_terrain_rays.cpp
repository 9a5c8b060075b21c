// Terrain ray casts, hit cache and collision triangles on a generated
// 1025 x 1025 hilly terrain, beside Bullet's height field on the same
// heights (one thread, the same segments and boxes for both).
//   BM_TerrainRayHit / BM_BulletHeightfieldRaycast   random segments of up to 40 cells
//   BM_TerrainHitCache / BM_TerrainRayHitProbes      16 short probe rays per body box: SetHitCache + HitCache against RayHit
//   BM_TerrainCollData / BM_BulletProcessAllTriangles the triangles under body boxes
// Goals: the ray cast and the collision data at most 1.0x of Bullet; the
// cached probes at most 0.33x of the uncached.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <random>
#include <vector>

#include "core/debug_system.h"
#include "core/memory.h"
#include "world/coll_datas.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{
const int kSegments = 4096;
const int kBoxes = 1024;
// Probe points lie flat in pairs, so the list holds 1024 * 16 * 2 = 32768 points. Changing this
// number changes both the fill in Scene and the indexing in the two probe benchmarks.
const int kProbes = 16;

// One set of inputs for both engines. The shape reads its samples through a pointer into heights
// rather than a copy, so that vector must outlive the shape and must not be resized once the shape
// exists.
struct tRayScene
{
    cTerrain* terrain = nullptr;
    std::vector<float> heights;   // world heights for Bullet, row-major
    btHeightfieldTerrainShape* shape = nullptr;
    float midHeight = 0.0f;
    std::vector<tVect3> from, to;       // world segments
    std::vector<tAABB> boxes;           // body boxes on the ground
    std::vector<tVect3> probes;         // kProbes segment pairs per box
};

// Builds the scene on the first call and hands the same one to every later caller. Each benchmark
// calls it before its timed loop, so the building is not measured.
tRayScene& Scene()
{
    static tRayScene* scene = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* s = new tRayScene;
        cTerrain* t = snew<cTerrain>(10);
        t->scale = tVect3(2.0f, 0.004f, 2.0f);
        t->origin = tVect3(0.0f, 0.0f, 0.0f);
        // Reciprocals of the scale just set: 0.5 for x and z, 250 for y. They have to be
        // recomputed whenever scale changes.
        for (int i = 0; i < 3; ++i)
            t->invScale[i] = 1.0f / t->scale[i];
        WorldGenFillHills(*t, 1025);
        t->SetSplits(16);
        t->AfterLoad(0);
        s->terrain = t;
        const int n = t->size;
        s->heights.resize(size_t(n) * size_t(n));
        float lo = 1e30f, hi = -1e30f;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
            {
                // Sample takes the column first, while the array is indexed row first. A sample of
                // 1000 becomes a height of 4.0.
                const float h = float(t->Sample(c, r)) * t->scale.y + t->origin.y;
                s->heights[size_t(r) * size_t(n) + size_t(c)] = h;
                lo = std::min(lo, h);
                hi = std::max(hi, h);
            }
        // The up axis is 1, which is y. Bullet centres the shape vertically between lo and hi, so
        // both must be the true extremes of the array.
        s->shape = new btHeightfieldTerrainShape(n, n, s->heights.data(), lo, hi, 1, false);
        // Cell diagonals alternate between neighbouring cells instead of all running the same way.
        s->shape->setUseDiamondSubdivision(true);
        // The heights are already in world units, so y keeps a scale of 1 and only the grid
        // spacing is applied.
        s->shape->setLocalScaling(btVector3(t->scale.x, 1.0f, t->scale.z));
        s->midHeight = 0.5f * (lo + hi);
        // The fixed seed repeats the same inputs on every run. Adding or removing a draw shifts
        // everything drawn after it, boxes included.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float span = float(n - 1) * t->scale.x;
        for (int i = 0; i < kSegments; ++i)
        {
            // With 1025 samples the span is 2048, so starts fall between 40 and 2008. The end
            // moves at most 40 along each axis, which keeps the whole segment over the terrain.
            const float x = 40.0f + unit(rng) * (span - 80.0f), z = 40.0f + unit(rng) * (span - 80.0f);
            const float ground = t->GetHeight(x, z);
            const tVect3 a(x, ground + 1.0f + unit(rng) * 20.0f, z);
            // The end lies within 5 units above or below the ground height at the start, so the
            // set mixes hits and misses.
            const tVect3 b(x + (unit(rng) - 0.5f) * 80.0f, ground - 5.0f + unit(rng) * 10.0f, z + (unit(rng) - 0.5f) * 80.0f);
            s->from.push_back(a);
            s->to.push_back(b);
        }
        for (int i = 0; i < kBoxes; ++i)
        {
            const float x = 40.0f + unit(rng) * (span - 80.0f), z = 40.0f + unit(rng) * (span - 80.0f);
            const float ground = t->GetHeight(x, z);
            const tAABB box(tVect3(x - 1.0f, ground - 1.0f, z - 2.0f), tVect3(x + 1.0f, ground + 1.5f, z + 2.0f));
            s->boxes.push_back(box);
            for (int p = 0; p < kProbes; ++p)
            {
                // A probe starts just under the top of the box and ends just above its bottom,
                // drifting at most 0.25 sideways on each axis. The start goes to an even index and
                // its end to the next odd one.
                const tVect3 a(box.min.x + unit(rng) * 2.0f, box.max.y - 0.05f, box.min.z + unit(rng) * 4.0f);
                s->probes.push_back(a);
                s->probes.push_back(tVect3(a.x + (unit(rng) - 0.5f) * 0.5f, box.min.y + 0.05f, a.z + (unit(rng) - 0.5f) * 0.5f));
            }
        }
        return s;
    }();
    return *scene;
}

// Bullet's shape is centred on its bounds: world to shape-local.
btVector3 Local(const tRayScene& s, const tVect3& p)
{
    // Half the side is 1024 here, so world (0, y, 0) becomes (-1024, y - midHeight, -1024). One
    // half serves both axes because the grid is square with equal x and z scale, and no origin is
    // subtracted because it is zero.
    const float half = 0.5f * float(s.terrain->size - 1) * s.terrain->scale.x;
    return btVector3(p.x - half, p.y - s.midHeight, p.z - half);
}

// Returning the fraction shortens the ray, so later triangles are reported only when nearer. The
// flag stays at 1 however many reports arrive, giving one hit per ray.
struct cNearestHit : public btTriangleRaycastCallback
{
    cNearestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar hitFraction, int, int) override
    {
        m_hit = 1;
        return hitFraction;
    }
    int m_hit = 0;
};

void BM_TerrainRayHit(benchmark::State& state)
{
    tRayScene& s = Scene();
    int64_t hits = 0;
    size_t i = 0;
    for (auto _ : state)
    {
        tRayHitInfo info;
        hits += s.terrain->RayHit(s.from[i], s.to[i], info);
        i = (i + 1) % s.from.size();
    }
    // A total over all iterations, not a rate: divide by the iteration count before comparing it
    // with another benchmark.
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_TerrainRayHit);

void BM_BulletHeightfieldRaycast(benchmark::State& state)
{
    tRayScene& s = Scene();
    int64_t hits = 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const btVector3 a = Local(s, s.from[i]), b = Local(s, s.to[i]);
        // A new callback for each ray, since the shortened fraction and the flag would otherwise
        // carry over to the next one.
        cNearestHit cb(a, b);
        s.shape->performRaycast(&cb, a, b);
        hits += cb.m_hit;
        i = (i + 1) % s.from.size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_BulletHeightfieldRaycast);

void BM_TerrainHitCache(benchmark::State& state)
{
    tRayScene& s = Scene();
    size_t b = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        // The cache is filled for this box before its probes run, and its cost is part of the
        // measured time. One iteration is therefore a whole box of 16 probes, not one ray.
        s.terrain->SetHitCache(s.boxes[b]);
        for (int p = 0; p < kProbes; ++p)
        {
            tRayHitInfo info;
            // Box 2, probe 3 reads points 2 * (2 * 16 + 3) = 70 and 71.
            hits += s.terrain->HitCache(s.probes[2 * (b * kProbes + p)], s.probes[2 * (b * kProbes + p) + 1], info);
        }
        b = (b + 1) % s.boxes.size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_TerrainHitCache);

// Walks the same boxes and probes in the same order as the cached benchmark, so the times per
// iteration compare directly.
void BM_TerrainRayHitProbes(benchmark::State& state)
{
    tRayScene& s = Scene();
    size_t b = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        for (int p = 0; p < kProbes; ++p)
        {
            tRayHitInfo info;
            hits += s.terrain->RayHit(s.probes[2 * (b * kProbes + p)], s.probes[2 * (b * kProbes + p) + 1], info);
        }
        b = (b + 1) % s.boxes.size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_TerrainRayHitProbes);

void BM_TerrainCollData(benchmark::State& state)
{
    tRayScene& s = Scene();
    cCollDatas datas;
    size_t b = 0;
    int64_t polys = 0;
    for (auto _ : state)
    {
        // The record is reused, so it is emptied first; otherwise m_nPolys would include the
        // triangles of earlier boxes.
        datas.Clear();
        s.terrain->CollDataInBound(s.boxes[b], datas);
        polys += datas.m_nPolys;
        b = (b + 1) % s.boxes.size();
    }
    state.counters["polys"] = double(polys);
}
BENCHMARK(BM_TerrainCollData);

struct cCountTriangles : public btTriangleCallback
{
    void processTriangle(btVector3* triangle, int, int) override
    {
        // Kept, as the record keeps them.
        m_last[0] = triangle[0];
        m_last[1] = triangle[1];
        m_last[2] = triangle[2];
        ++m_count;
    }
    btVector3 m_last[3];
    int64_t m_count = 0;
};

void BM_BulletProcessAllTriangles(benchmark::State& state)
{
    tRayScene& s = Scene();
    // One callback serves the whole run and is never reset, so its count is already the total that
    // the counter reports.
    cCountTriangles cb;
    size_t b = 0;
    for (auto _ : state)
    {
        const tAABB& box = s.boxes[b];
        // Local only translates, so the converted corners are still the minimum and maximum of the
        // box.
        s.shape->processAllTriangles(&cb, Local(s, box.min), Local(s, box.max));
        b = (b + 1) % s.boxes.size();
    }
    state.counters["polys"] = double(cb.m_count);
}
BENCHMARK(BM_BulletProcessAllTriangles);
}   // namespace

BENCHMARK_MAIN();
