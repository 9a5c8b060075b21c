// Physics objects against the world, beside their peers in one run:
// - BoxOverlap (GJK) against libccd's ccdGJKIntersect on the same 1,000,000
//   box pairs (made from 4,096 random boxes, about half of the pairs
//   overlapping); one iteration tests every pair (counter per_pair).
// - BABoxOnBsp for a box resting on the floor of a generated room (its four
//   lower corners 0.05 under the floor, contacts merged) against Bullet's
//   btCollisionWorld::contactTest of a btBoxShape on a
//   btBvhTriangleMeshShape of the same room's surfaces; one iteration is one
//   test (counter contacts: what the last test found).
#include <benchmark/benchmark.h>

#include <ccd/ccd.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_bullet_world.h"

#include "math/box.h"
#include "math/contact.h"
#include "physics/phys_box_overlap.h"
#include "physics/phys_world_tests.h"
#include "tests/physics/oriented_box_test_support.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

// Pairs are drawn from a small set of boxes, so the data stays compact while a million different
// tests are run.
constexpr int kBoxes = 4096;
constexpr int kPairs = 1000000;

// Random oriented boxes and index pairs into them. The fixed seed gives both libraries the same
// work on every run.
struct tBoxPairs
{
    std::vector<_tBox> boxes;
    std::vector<std::pair<int, int>> pairs;

    tBoxPairs()
    {
        std::mt19937 rng(85u);
        std::uniform_real_distribution<float> pos(-1.6f, 1.6f), half(0.2f, 1.0f), ang(0.0f, 6.2831853f), ax(-1, 1);
        boxes.resize(kBoxes);
        for (_tBox& b : boxes)
        {
            const tVect3 h{half(rng), half(rng), half(rng)};
            const tVect3 u{ax(rng), ax(rng), ax(rng) + 0.01f};
            const float a = ang(rng);
            b = OrientedTestBox(tVect3{pos(rng), pos(rng), pos(rng)}, h, a, u);
        }
        std::uniform_int_distribution<int> pick(0, kBoxes - 1);
        pairs.resize(kPairs);
        // The two picks are independent, so a box can be paired with itself, which happens about
        // 1000000 / 4096 = 244 times.
        for (auto& p : pairs)
            p = {pick(rng), pick(rng)};
    }
};

// Built once and shared by both GJK benchmarks; each calls it before timing starts.
const tBoxPairs& Pairs()
{
    static const tBoxPairs pairs;
    return pairs;
}

// Gives libccd the box's farthest point in a direction: from the centre, go half an extent along
// each axis, towards whichever side the direction leans. Only signs matter, so the direction need
// not have unit length. For an axis-aligned box at the origin with half extents (1, 2, 3),
// direction (1, -1, 0) gives (1, -2, 3), as a zero product takes the positive side.
void BenchCcdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out)
{
    const _tBox& b = *static_cast<const _tBox*>(obj);
    const tVect3 d(float(ccdVec3X(dir)), float(ccdVec3Y(dir)), float(ccdVec3Z(dir)));
    tVect3 p = b.centre;
    for (int i = 0; i < 3; ++i)
    {
        // The box's axes are the rows of its matrix.
        const tVect3 axis(b.axes.m[i][0], b.axes.m[i][1], b.axes.m[i][2]);
        p += (Dot(d, axis) >= 0 ? b.half[i] : -b.half[i]) * axis;
    }
    ccdVec3Set(out, p.x, p.y, p.z);
}

void BM_BoxOverlapGjk(benchmark::State& state)
{
    const tBoxPairs& data = Pairs();
    int overlaps = 0;
    for (auto _ : state)
    {
        // Reset on each pass, so the counter shows the overlaps of one pass over the pairs and can
        // be compared between the two libraries.
        overlaps = 0;
        tVect3 pa, pb;
        for (const auto& p : data.pairs)
            overlaps += BoxOverlap(data.boxes[size_t(p.first)], data.boxes[size_t(p.second)], pa, pb);
        benchmark::DoNotOptimize(overlaps);
    }
    // Inverting the rate gives seconds per pair: ten passes in 1 s are 1 / 10000000 = 1e-7.
    state.counters["per_pair"] =
        benchmark::Counter(double(state.iterations()) * kPairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["overlaps"] = overlaps;
}

void BM_CcdGjkIntersect(benchmark::State& state)
{
    const tBoxPairs& data = Pairs();
    ccd_t ccd;
    // Fills in libccd's defaults, so it must come before the fields set below.
    CCD_INIT(&ccd);
    ccd.support1 = BenchCcdSupport;
    ccd.support2 = BenchCcdSupport;
    // A pair that GJK has not settled after 100 iterations is counted as not overlapping.
    ccd.max_iterations = 100;
    int overlaps = 0;
    for (auto _ : state)
    {
        overlaps = 0;
        for (const auto& p : data.pairs)
            overlaps += ccdGJKIntersect(&data.boxes[size_t(p.first)], &data.boxes[size_t(p.second)], &ccd);
        benchmark::DoNotOptimize(overlaps);
    }
    state.counters["per_pair"] =
        benchmark::Counter(double(state.iterations()) * kPairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["overlaps"] = overlaps;
}

// The generated one-room level; the resting box stands on its floor (y 64).
const tVect3 kRestAt(160.0f, 64.45f, 160.0f);

// The room is built once and kept for the whole run, since both contact benchmarks use it.
cBspTree& Room()
{
    static cBspTree* room = [] {
        cBspTree* t = new cBspTree;
        WorldGenBuild(*t, "onebox", nullptr, tWorldGenOptions());
        return t;
    }();
    return *room;
}

void BM_BABoxOnBsp(benchmark::State& state)
{
    cBspTree& room = Room();
    _tBox box;
    MakeBox(0.5f, 0.5f, 0.5f, box);
    // With a half height of 0.5 the box's bottom is at 64.45 - 0.5 = 63.95, which is 0.05 below
    // the floor.
    box.centre = kRestAt;
    TransformBox(box);
    _tColision contacts[PHYS_BOX_MAX_CONTACTS];
    tVect3 points[PHYS_BOX_MAX_CONTACTS];
    int n = 0, raw = 0;
    for (auto _ : state)
    {
        BABoxOnBsp(&room, &box, tVect3(0, 0, 0), n, contacts, raw, points, 0x10);
        benchmark::DoNotOptimize(contacts);
    }
    // Reports raw, not n, from the last call.
    state.counters["contacts"] = raw;
}

// Bullet's copy of the room and box. Member order matters: the world uses the dispatcher,
// broadphase and configuration, and the shape uses the mesh, so each is declared after what it
// needs and destroyed before it.
struct tBulletRoom
{
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btCollisionObject level;
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    btCollisionObject box;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};

    explicit tBulletRoom(const cBspTree& t)
    {
        for (int s = 0; s < t.m_nSurfs; ++s)
        {
            const tSurfaceBsp& surf = t.m_pSurfs[s];
            // Takes the indices three at a time. Surfaces without indices are skipped and a
            // leftover of one or two is ignored: 7 indices give two triangles.
            for (int k = 0; surf.indices && k + 2 < surf.numIndices; k += 3)
            {
                const tVect3& a = surf.verts[surf.indices[k]].pos;
                const tVect3& b = surf.verts[surf.indices[k + 1]].pos;
                const tVect3& c = surf.verts[surf.indices[k + 2]].pos;
                mesh.addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z));
            }
        }
        // The constructor builds the bounding-volume tree from the mesh, so all triangles must
        // have been added by now.
        shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
        level.setCollisionShape(shape.get());
        world.addCollisionObject(&level);
        box.setCollisionShape(&boxShape);
        box.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(kRestAt.x, kRestAt.y, kRestAt.z)));
        world.addCollisionObject(&box);
        world.updateAabbs();
    }
    ~tBulletRoom()
    {
        world.removeCollisionObject(&box);
        world.removeCollisionObject(&level);
    }
};

// Counts every contact point Bullet reports, so several points from one triangle count separately.
struct tBenchCounter : btCollisionWorld::ContactResultCallback
{
    int count = 0;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                             int, int) override
    {
        ++count;
        return 0;
    }
};

void BM_BulletContactTest(benchmark::State& state)
{
    tBulletRoom room(Room());
    int contacts = 0;
    for (auto _ : state)
    {
        // A new counter for each test, so the result is one test's contacts and not a running
        // total.
        tBenchCounter counter;
        room.world.contactTest(&room.box, counter);
        contacts = counter.count;
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["contacts"] = contacts;
}

} // namespace

// Milliseconds, because one iteration covers all the pairs; the two below keep the default unit
// for a single test.
BENCHMARK(BM_BoxOverlapGjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CcdGjkIntersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BABoxOnBsp);
BENCHMARK(BM_BulletContactTest);

BENCHMARK_MAIN();
