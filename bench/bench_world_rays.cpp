// Ray casts through a generated "grid" map of about 10,000 triangles, one
// thread: RayHit with flags 0x4001 and Point2Point for (a) random 5-unit
// gameplay segments inside the rooms and (b) long segments between random
// rooms, beside Embree 3 (rtcIntersect1 / rtcOccluded1) and Bullet's
// btCollisionWorld::rayTest on a btBvhTriangleMeshShape built from the same
// triangles; and CollDataInBound for body-sized boxes beside Bullet's
// processAllTriangles over the same box. One iteration is every segment (or
// box) of its set; the "agree" counters give how many segments the peers
// answer as the world does (hit or not).
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/debug_system.h"
#include "world/bsp_tree.h"
#include "world/coll_datas.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace
{
// Everything is timed against one tScene, which holds the world, a flat copy of its triangles for
// Embree and Bullet, and the segments and boxes to ask about. Peer ray casts go through TimePeer,
// which keeps each answer and, once the timed loop is over, has Agree put the same segments to the
// world and count equal answers. The world's own casts are timed in plain loops and report no
// agreement. The order of the segments ties a peer's answer to the world's, so both sides must
// walk the same set from the start.
const int kRooms = 10;         // 10 x 10 rooms of 2 x 2 cells
const int kSegments = 10000;
const int kBoxes = 10000;
const int kRayFlags = 0x4001;
const int kCollFlags = 0x107abd;
const float kCell = 64.0f;

unsigned g_seed = 4242;
float Rnd()
{
    g_seed = g_seed * 214013u + 2531011u;
    return float((g_seed >> 16) & 0x7FFF) / 32767.0f;
}

// A point inside a random room, an inset unit from its walls.
tVect3 RoomPoint()
{
    // Rnd() can return exactly 1, which would give room 10; the modulo turns that into room 0.
    const int rx = int(Rnd() * kRooms) % kRooms, ry = int(Rnd() * kRooms) % kRooms;
    // Room 0 gives lo = (65, 65, 65) and points up to (191, 127, 191), one unit inside its walls
    // at 64 and 192 and its floor and ceiling at 64 and 128.
    const tVect3 lo(float(1 + 3 * ry) * kCell + 1.0f, kCell + 1.0f, float(1 + 3 * rx) * kCell + 1.0f);
    return lo + tVect3((2.0f * kCell - 2.0f) * Rnd(), (kCell - 2.0f) * Rnd(), (2.0f * kCell - 2.0f) * Rnd());
}

struct tSegment
{
    // The direction has unit length in both sets, so length is a distance and from + dir * length
    // is the end point. The Embree casts rely on this when they use length as tfar.
    tVect3 from, dir;
    float length;
};

struct tScene
{
    cBspTree world;
    std::vector<float> verts;        // x, y, z
    std::vector<unsigned> tris;      // three vertex indices each
    std::vector<tSegment> shortSegs, longSegs;
    std::vector<tAABB> boxes;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    btTriangleMesh* mesh = nullptr;
    btBvhTriangleMeshShape* shape = nullptr;
    btCollisionObject* object = nullptr;
    btDefaultCollisionConfiguration config;
    // Must stay declared after config, whose address it takes and which it reads while being
    // constructed.
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld* bullet = nullptr;

    tScene()
    {
        cDebugSystem::SetLogFile("/dev/null");
        cDebugSystem::Init();
        const int args[2] = {kRooms, kRooms};
        if (!WorldGenBuild(world, "grid", args, tWorldGenOptions()))
            abort();
        // The triangles the 0x4001 cast tests: every surface but the patches'
        // (patches need flags 0x80 / 0x100), water and non-colliding ones.
        std::vector<char> patch(size_t(world.m_nSurfs), 0);
        for (int b = 0; b < world.m_nBeziers; ++b)
        {
            const tBezierPath& p = world.m_pBeziers[b];
            for (int s = 0; s < p.surfCount; ++s)
                patch[size_t(p.firstSurf + s)] = 1;
            // A patch can have up to two cap surfaces outside its firstSurf range; an index
            // outside the surface array means there is no such cap.
            for (int c = 0; c < 2; ++c)
                if (p.capSurf[c] >= 0 && p.capSurf[c] < world.m_nSurfs)
                    patch[size_t(p.capSurf[c])] = 1;
        }
        for (int i = 0; i < world.m_nSurfs; ++i)
        {
            const tSurfaceBsp& s = world.m_pSurfs[i];
            if (patch[size_t(i)] || !s.verts || !s.indices || (s.flags & (SURF_WATER | SURF_NO_COLLISION)))
                continue;
            // Surface indices count from the surface's own first vertex, while the peers get one
            // shared array. If the first surface kept has 4 vertices, verts holds 12 floats, base
            // is 4 for the next one, and its index 2 becomes 6.
            const unsigned base = unsigned(verts.size() / 3);
            for (int v = 0; v < s.numVerts; ++v)
                verts.insert(verts.end(), {s.verts[v].pos.x, s.verts[v].pos.y, s.verts[v].pos.z});
            for (int k = 0; k < s.numIndices; ++k)
                tris.push_back(base + s.indices[k]);
        }
        g_seed = 4242;
        for (int i = 0; i < kSegments; ++i)
        {
            // The short and the long segment of each round start at the same point; only direction
            // and length differ.
            const tVect3 from = RoomPoint();
            tVect3 d(Rnd() - 0.5f, Rnd() - 0.5f, Rnd() - 0.5f);
            d = d * (1.0f / VectLen(d));
            shortSegs.push_back({from, d, 5.0f});
            const tVect3 to = RoomPoint();
            const float len = VectLen(to - from);
            longSegs.push_back({from, (to - from) * (1.0f / len), len});
        }
        // Boxes of 24 x 56 x 24 units around room points. Centres may be one unit from a wall, so
        // many boxes reach through walls, floors or ceilings and have triangles to collect.
        for (int i = 0; i < kBoxes; ++i)
            boxes.push_back(tAABB(RoomPoint(), 12.0f, 28.0f, 12.0f));

        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Embree allocates this buffer and the index buffer and frees them with the geometry. Both
        // have to be filled before rtcCommitGeometry.
        float* vb = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), verts.size() / 3));
        std::copy(verts.begin(), verts.end(), vb);
        unsigned* ib = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), tris.size() / 3));
        std::copy(tris.begin(), tris.end(), ib);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        // The scene holds its own reference after the attach, so only the local one is dropped
        // here.
        rtcReleaseGeometry(g);
        // Builds the acceleration structure; the scene can't be queried before this commit.
        rtcCommitScene(scene);

        mesh = new btTriangleMesh();
        auto at = [&](unsigned v) { return btVector3(verts[3 * v], verts[3 * v + 1], verts[3 * v + 2]); };
        for (size_t t = 0; t < tris.size(); t += 3)
            mesh->addTriangle(at(tris[t]), at(tris[t + 1]), at(tris[t + 2]));
        // Builds the tree over the triangles present now, so they must all be added first. The
        // shape refers to the mesh instead of copying it, and the mesh has to outlive it.
        shape = new btBvhTriangleMeshShape(mesh, true);
        object = new btCollisionObject();
        object->setCollisionShape(shape);
        // Keeps pointers to three members of this scene, which therefore must not be copied or
        // moved.
        bullet = new btCollisionWorld(&dispatcher, &broadphase, &config);
        bullet->addCollisionObject(object);
        bullet->updateAabbs();
    }
};

tScene& Scene()
{
    static tScene* scene = new tScene;
    return *scene;
}

const std::vector<tSegment>& Segments(const benchmark::State& state)
{
    return state.range(0) ? Scene().longSegs : Scene().shortSegs;
}

// Needs a benchmark registered with an Arg, since it reads state.range(0). A negative agree leaves
// that counter out, as the world's own runs do.
void Label(benchmark::State& state, int hits, int agree)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
    state.SetLabel(state.range(0) ? "long" : "5 units");
    state.counters["hits"] = hits;
    state.counters["triangles"] = double(Scene().tris.size() / 3);
    if (agree >= 0)
        state.counters["agree"] = agree;
}

// The world's answers, to count agreement with.
std::vector<char> WorldHits(int longSegs, int occlusion)
{
    tScene& s = Scene();
    std::vector<char> out;
    for (const tSegment& g : longSegs ? s.longSegs : s.shortSegs)
    {
        tRayHitInfo info;
        // Point2Point answers true for a clear line and is negated, so that 1 means "hit" or
        // "blocked" in both modes, as in the peers' answers.
        out.push_back(occlusion ? !s.world.Point2Point(g.from, g.from + g.dir * g.length, kRayFlags)
                                : s.world.RayHit(g.from, g.dir, g.length, info, kRayFlags) == 1);
    }
    return out;
}

// How many of the peer's answers (one per segment of the state's set) are the world's.
int Agree(const benchmark::State& state, const std::vector<char>& mine, int occlusion)
{
    // Casts the whole set again through the world. TimePeer calls this after its loop, so the cost
    // isn't timed.
    const std::vector<char> world = WorldHits(int(state.range(0)), occlusion);
    int agree = 0;
    for (size_t i = 0; i < mine.size() && i < world.size(); ++i)
        agree += mine[i] == world[i];
    return agree;
}

// Times one peer: hit(segment) answers whether it hits (or is blocked).
template <class F>
void TimePeer(benchmark::State& state, int occlusion, F hit)
{
    int hits = 0;
    std::vector<char> mine;
    for (auto _ : state)
    {
        hits = 0;
        // Only the last pass is kept for the comparison. Clearing keeps the capacity, so the
        // vector grows in the first pass only.
        mine.clear();
        for (const tSegment& g : Segments(state))
        {
            const bool h = hit(g);
            hits += h;
            mine.push_back(h);
        }
    }
    Label(state, hits, Agree(state, mine, occlusion));
}

void BM_WorldRayHit(benchmark::State& state)
{
    tScene& s = Scene();
    int hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const tSegment& g : Segments(state))
        {
            tRayHitInfo info;
            hits += s.world.RayHit(g.from, g.dir, g.length, info, kRayFlags) == 1;
            benchmark::DoNotOptimize(info.point);
        }
    }
    Label(state, hits, -1);
}

void BM_EmbreeIntersect1(benchmark::State& state)
{
    tScene& s = Scene();
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    TimePeer(state, 0, [&](const tSegment& g) {
        RTCRayHit rh;
        rh.ray.org_x = g.from.x, rh.ray.org_y = g.from.y, rh.ray.org_z = g.from.z;
        rh.ray.dir_x = g.dir.x, rh.ray.dir_y = g.dir.y, rh.ray.dir_z = g.dir.z;
        rh.ray.tnear = 0.0f;
        // Limits the ray to the segment; without it, walls beyond the end point would count as
        // hits.
        rh.ray.tfar = g.length;
        rh.ray.mask = 0xFFFFFFFFu;
        rh.ray.flags = 0;
        rh.ray.time = 0.0f;
        // Embree writes the hit only when it finds one, so the invalid id set here is what still
        // shows a miss afterwards.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(s.scene, &context, &rh);
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    });
}

// Bullet's rayTest with a callback of type C over the segment.
template <class C>
bool BulletHit(const tSegment& g)
{
    const btVector3 a(g.from.x, g.from.y, g.from.z);
    const tVect3 e = g.from + g.dir * g.length;
    const btVector3 b(e.x, e.y, e.z);
    // Both callback types are built from the two end points, which lets one template serve the
    // closest-hit and the any-hit test.
    C cb(a, b);
    Scene().bullet->rayTest(a, b, cb);
    return cb.hasHit();
}

void BM_BulletRayTest(benchmark::State& state)
{
    TimePeer(state, 0, BulletHit<btCollisionWorld::ClosestRayResultCallback>);
}

void BM_WorldPoint2Point(benchmark::State& state)
{
    tScene& s = Scene();
    int blocked = 0;
    for (auto _ : state)
    {
        blocked = 0;
        for (const tSegment& g : Segments(state))
            blocked += !s.world.Point2Point(g.from, g.from + g.dir * g.length, kRayFlags);
    }
    Label(state, blocked, -1);
}

void BM_EmbreeOccluded1(benchmark::State& state)
{
    tScene& s = Scene();
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    TimePeer(state, 1, [&](const tSegment& g) {
        RTCRay r;
        r.org_x = g.from.x, r.org_y = g.from.y, r.org_z = g.from.z;
        r.dir_x = g.dir.x, r.dir_y = g.dir.y, r.dir_z = g.dir.z;
        r.tnear = 0.0f;
        r.tfar = g.length;
        r.mask = 0xFFFFFFFFu;
        r.flags = 0;
        r.time = 0.0f;
        rtcOccluded1(s.scene, &context, &r);
        return r.tfar < 0.0f;   // -inf when something lies between
    });
}

// Bullet's any-hit form: the first triangle met ends the search.
struct tAnyHit : public btCollisionWorld::RayResultCallback
{
    // Ignores the end points; it exists to match the way BulletHit constructs its callback.
    tAnyHit(const btVector3&, const btVector3&) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool) override
    {
        // hasHit() only checks this pointer. The zero fraction set and returned below leaves no
        // later triangle near enough to be reported.
        m_collisionObject = r.m_collisionObject;
        m_closestHitFraction = 0.0f;
        return 0.0f;
    }
};

void BM_BulletRayTestAnyHit(benchmark::State& state)
{
    TimePeer(state, 1, BulletHit<tAnyHit>);
}

void BM_WorldCollDataInBound(benchmark::State& state)
{
    tScene& s = Scene();
    cCollDatas datas;
    int64_t polys = 0;
    for (auto _ : state)
    {
        polys = 0;
        for (const tAABB& b : s.boxes)
        {
            s.world.CollDataInBound(b, datas, kCollFlags);
            // Read after every box, so the sum relies on CollDataInBound starting datas afresh on
            // each call.
            polys += datas.m_nPolys;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
    state.counters["polygons"] = double(polys);
}

struct tCountTriangles : public btTriangleCallback
{
    int64_t count = 0;
    // Called for triangles whose bounds in the tree overlap the box, so the count includes some
    // that the box doesn't actually touch.
    void processTriangle(btVector3*, int, int) override { ++count; }
};

void BM_BulletProcessAllTriangles(benchmark::State& state)
{
    tScene& s = Scene();
    tCountTriangles cb;
    for (auto _ : state)
    {
        cb.count = 0;
        for (const tAABB& b : s.boxes)
            s.shape->processAllTriangles(&cb, btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
    state.counters["triangles"] = double(cb.count);
}
}   // namespace

// Arg 0 selects the 5-unit segments and Arg 1 the long ones, through Segments().
BENCHMARK(BM_WorldRayHit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbreeIntersect1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRayTest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldPoint2Point)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbreeOccluded1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRayTestAnyHit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The two box benchmarks take no Arg, so they set their own counters and must not call Segments()
// or Label().
BENCHMARK(BM_WorldCollDataInBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletProcessAllTriangles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
