// Spatial queries: EntsInBound and LeafsInBound for 10,000 random boxes on
// a "grid" map (12 x 12 rooms) with 2000 linked entities, beside Bullet's
// dynamic AABB tree answering the same boxes over the same entity boxes
// (btDbvtBroadphase::aabbTest). One iteration is all 10,000 queries.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cstdlib>
#include <vector>

#include "core/debug_system.h"
#include "entity/obj_entity.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace
{
// One tScene, built on the first call of Scene() and kept until the process ends, feeds all three
// benchmarks. Its constructor builds the map, links the entities and then draws the query boxes,
// all from the single g_seed sequence. The timed loops only ask for each box and add up the
// counts; the sums become per-query averages, so the two "ents/query" counters can be held against
// each other. Bullet's tree is filled from the entities' own boxes before its loop starts.
const int kEntities = 2000;
const int kQueries = 10000;
const int kRooms = 12;
const float kCell = 64.0f;

class cStill : public cObjEntity
{
public:
    void Destroy() override {}
};

unsigned g_seed = 12345;
// Advances g_seed and takes 15 of its bits, so the result runs from 0 to 1 with both ends
// included. The unsigned multiplication may wrap.
float Rnd()
{
    g_seed = g_seed * 214013u + 2531011u;
    return float((g_seed >> 16) & 0x7FFF) / 32767.0f;
}

// A box of half size 4..halfMax at a random point inside the map's rooms' extent.
tAABB RandomBox(float halfMax)
{
    const float extent = float(3 * kRooms + 1) * kCell;
    const tVect3 c(extent * Rnd(), kCell + kCell * Rnd(), extent * Rnd());
    return tAABB(c, 4.0f + (halfMax - 4.0f) * Rnd(), 4.0f + (halfMax - 4.0f) * Rnd(), 4.0f + (halfMax - 4.0f) * Rnd());
}

struct tScene
{
    cBspTree world;
    // Sized once and not resized afterwards: UpdateEntity is given pointers to the elements, and
    // growth would move them.
    std::vector<cStill> entities = std::vector<cStill>(kEntities);
    std::vector<tAABB> queries;

    tScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        const int args[2] = {kRooms, kRooms};
        if (!WorldGenBuild(world, "grid", args, tWorldGenOptions()))
            abort();
        // Entities and queries share one sequence from here on, so an extra draw in the entity
        // loop changes every query box too.
        g_seed = 12345;
        // Entities inside the rooms (rooms of 2 x 2 cells every 3 cells, one
        // cell high), so that every one is linked and both sides find the same.
        for (int i = 0; i < kEntities; ++i)
        {
            const int rx = i % kRooms, ry = (i / kRooms) % kRooms;
            // The margin of 12 is the largest half size drawn below (4 + 8). In room 0 the
            // centre's x lies in 76..180, so even the largest box stays within the room's 64..192.
            const tVect3 lo(float(1 + 3 * ry) * kCell + 12, kCell + 12, float(1 + 3 * rx) * kCell + 12);
            const tVect3 c = lo + tVect3((2 * kCell - 24) * Rnd(), (kCell - 24) * Rnd(), (2 * kCell - 24) * Rnd());
            entities[size_t(i)].SetAABB(tAABB(c, 4.0f + 8.0f * Rnd()));
            world.UpdateEntity(&entities[size_t(i)]);
        }
        for (int i = 0; i < kQueries; ++i)
            queries.push_back(RandomBox(48.0f));
    }
};

tScene& Scene()
{
    static tScene* scene = new tScene;
    return *scene;
}

void BM_EntsInBound(benchmark::State& state)
{
    tScene& s = Scene();
    cObjEntity* list[256];
    long found = 0;
    for (auto _ : state)
        for (const tAABB& box : s.queries)
        {
            // Goes in as the room in the list and comes back as the number found, so it has to be
            // set again for every box.
            int count = 256;
            s.world.EntsInBound(box, list, count);
            found += count;
        }
    // Dividing by kQueries here and by the iterations through kAvgIterations leaves the mean for
    // one box.
    state.counters["ents/query"] = benchmark::Counter(double(found) / kQueries, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EntsInBound);

void BM_LeafsInBound(benchmark::State& state)
{
    tScene& s = Scene();
    int list[1024];
    long found = 0;
    for (auto _ : state)
        for (const tAABB& box : s.queries)
        {
            int count = 1024;
            s.world.LeafsInBound(box, list, count);
            found += count;
        }
    state.counters["leaves/query"] = benchmark::Counter(double(found) / kQueries, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_LeafsInBound);

struct tCollect : btBroadphaseAabbCallback
{
    btBroadphaseProxy** list = nullptr;
    int count = 0;
    bool process(const btBroadphaseProxy* proxy) override
    {
        // Stops storing at the 256 entries that BM_EntsInBound also offers, which keeps writes
        // inside the caller's array.
        if (count < 256)
            list[count++] = const_cast<btBroadphaseProxy*>(proxy);
        return true;
    }
};

void BM_BulletDbvtAabbTest(benchmark::State& state)
{
    tScene& s = Scene();
    btDbvtBroadphase broadphase;
    auto bt = [](const tVect3& v) { return btVector3(v.x, v.y, v.z); };
    for (const cStill& e : s.entities)
        broadphase.createProxy(bt(e.GetAABB().min), bt(e.GetAABB().max), 0, nullptr, 1, -1, nullptr);
    btBroadphaseProxy* list[256];
    tCollect collect;
    collect.list = list;
    long found = 0;
    for (auto _ : state)
        for (const tAABB& box : s.queries)
        {
            collect.count = 0;
            broadphase.aabbTest(bt(box.min), bt(box.max), collect);
            found += collect.count;
        }
    state.counters["ents/query"] = benchmark::Counter(double(found) / kQueries, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_BulletDbvtAabbTest);
}   // namespace

BENCHMARK_MAIN();
