// Entity-leaf links: 2000 entities taking small steps every frame through a
// "grid" map (12 x 12 rooms of 2 x 2 cells), each relinked with
// UpdateEntity, beside Bullet's dynamic AABB tree broadphase updating the
// same boxes (btDbvtBroadphase::setAabb, with and without its pair search).
// One iteration is one frame of
// all 2000 moves.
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
const int kEntities = 2000;
const int kRooms = 12;
const float kCell = 64.0f;
const float kHalf = 6.0f;   // half size of an entity's box

cBspTree& World()
{
    static cBspTree* world = [] {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        auto* w = new cBspTree;
        const int args[2] = {kRooms, kRooms};
        if (!WorldGenBuild(*w, "grid", args, tWorldGenOptions()))
            abort();
        return w;
    }();
    return *world;
}

class cMover : public cObjEntity
{
public:
    void Destroy() override {}
};

// The movers: a centre inside its room (rooms of 2 x 2 cells every 3
// cells, one cell high) and a step of at most 0.75 units per axis, turned
// back at the room's walls. The same walk drives both sides.
struct tWalk
{
    std::vector<tVect3> centre, step;
    std::vector<tAABB> room;

    tWalk()
    {
        unsigned seed = 12345;
        auto rnd = [&seed] {
            seed = seed * 214013u + 2531011u;
            return float((seed >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kEntities; ++i)
        {
            const int rx = i % kRooms, ry = (i / kRooms) % kRooms;
            const tVect3 lo(float(1 + 3 * ry) * kCell + kHalf, kCell + kHalf, float(1 + 3 * rx) * kCell + kHalf);
            const tVect3 hi = lo + tVect3(2 * kCell - 2 * kHalf, kCell - 2 * kHalf, 2 * kCell - 2 * kHalf);
            room.push_back(tAABB(lo, hi));
            centre.push_back(tVect3(lo.x + (hi.x - lo.x) * rnd(), lo.y + (hi.y - lo.y) * rnd(), lo.z + (hi.z - lo.z) * rnd()));
            step.push_back(tVect3(rnd() * 1.5f - 0.75f, rnd() * 0.5f - 0.25f, rnd() * 1.5f - 0.75f));
        }
    }
    // Moves mover i one step; its new box.
    tAABB Move(int i)
    {
        tVect3& c = centre[size_t(i)];
        tVect3& s = step[size_t(i)];
        for (int k = 0; k < 3; ++k)
        {
            c[k] += s[k];
            if (c[k] < room[size_t(i)].min[k] || c[k] > room[size_t(i)].max[k])
            {
                s[k] = -s[k];
                c[k] += 2 * s[k];
            }
        }
        return tAABB(c, kHalf);
    }
};

void BM_UpdateEntity(benchmark::State& state)
{
    cBspTree& world = World();
    tWalk walk;
    std::vector<cMover> movers(kEntities);
    for (int i = 0; i < kEntities; ++i)
    {
        movers[size_t(i)].SetAABB(walk.Move(i));
        world.UpdateEntity(&movers[size_t(i)]);
    }
    long rebuilt = 0;
    for (auto _ : state)
        for (int i = 0; i < kEntities; ++i)
        {
            cMover& m = movers[size_t(i)];
            m.SetAABB(walk.Move(i));
            world.UpdateEntity(&m);
            rebuilt += m.m_nBoundColor == BSP_ENTITY_BOUND_REBUILT;
        }
    state.counters["rebuilt/frame"] = benchmark::Counter(double(rebuilt), benchmark::Counter::kAvgIterations);
    state.counters["links"] = double(world.GetLeafEntPool(0).count);
    for (cMover& m : movers)
        world.ClearEntity(&m);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_UpdateEntity);

// deferred: 0 as constructed (setAabb also finds the new overlapping pairs
// of the moved proxy), 1 with m_deferedcollide (only the tree is updated,
// the closest peer of relinking).
void BM_BulletDbvtSetAabb(benchmark::State& state)
{
    btDbvtBroadphase broadphase;
    broadphase.m_deferedcollide = state.range(0) != 0;
    btCollisionDispatcher* dispatcher = nullptr;   // setAabb never dispatches
    tWalk walk;
    std::vector<btBroadphaseProxy*> proxies;
    auto bt = [](const tVect3& v) { return btVector3(v.x, v.y, v.z); };
    for (int i = 0; i < kEntities; ++i)
    {
        const tAABB box = walk.Move(i);
        proxies.push_back(broadphase.createProxy(bt(box.min), bt(box.max), 0, nullptr, 1, -1, dispatcher));
    }
    for (auto _ : state)
        for (int i = 0; i < kEntities; ++i)
        {
            const tAABB box = walk.Move(i);
            broadphase.setAabb(proxies[size_t(i)], bt(box.min), bt(box.max), dispatcher);
        }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_BulletDbvtSetAabb)->Arg(0)->Arg(1);
}   // namespace

BENCHMARK_MAIN();
