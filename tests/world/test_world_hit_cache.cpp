// The world's ray hit cache over generated maps: cached casts against the
// full cast for random short segments in body-sized boxes, the fall-backs,
// the one-sided surfaces, and the overflows that make a cache invalid.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "world/bsp_read_support.h"
#include "world/ray_flags.h"
#include "world_test_support.h"

namespace hit_cache_test
{
// Fills a world's hit cache for a box with SetHitCache, then compares HitCache answers with
// RayHit's on the same segments. Each test loads a generated map through the fixture, makes its
// edits to brushes or patches before SetHitCache, and casts between two points with Cached and
// Full. The per-user query counters show whether a cached cast was answered from the cache or went
// on to RayHit, so they are read just before the cast and again after it.
const int kLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;
const int kPhysFlags = 0x107abd;   // the mask the physics casts its probe rays with

// Compares axis by axis, so the tolerance is a cube of half-size eps, not a sphere. A NaN in
// either vector makes a comparison false and the result false.
bool Near(const tVect3& a, const tVect3& b, float eps)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// The cached hit names the same face as the full one: the same kind, or a
// brush face the map also lists among its leaf's surfaces (the surfaces are
// tested after the brushes, so at one point the surface is reported).
bool SameFace(const cBspTree& world, const tRayHitInfo& full, const tRayHitInfo& cached)
{
    // Equal kinds pass without a look at the indices; the agreement test compares brush, patch and
    // model itself.
    if (cached.type == full.type)
        return true;
    // Only a full brush hit against a cached surface hit may differ; the opposite pair counts as a
    // mismatch. It also guards the next step, because full.brush is used as an index from here on.
    if (full.type != RAYHIT_BRUSH || cached.type != RAYHIT_SURFACE)
        return false;
    const tBspBrush& brush = world.m_pBrushes[full.brush];
    for (int k = 0; k < brush.numSides; ++k)
        if (world.m_pBrushSides[brush.firstSide + k].surf == cached.surface)
            return true;
    return false;
}

// Callers keep Full outside the two reads around a cached cast, so a difference of 1 can only come
// from that cast falling back.
int RayHitCount() { return cBspTree::users[cBspTree::user].queries[BSP_QUERY_RAY_HIT]; }

// The world is held by value and the framework builds a new fixture for each test, so edits to
// brushes and groups never reach another test.
class cHitCacheTest : public cWorldTest
{
protected:
    void Load(const char* preset, const int* args = nullptr)
    {
        const std::string name = std::string(preset) + ".bsp";
        ASSERT_EQ(m_world.Load(Write(name, Generate(name, preset, args)).c_str(), kLoad, 0), 1) << LogText();
    }
    // Turns two points into the start, unit direction and length the cast takes: (140,140,80) to
    // (140,140,62) gives (0,0,-1) and 18. The points must differ, since the length is a divisor.
    // No mask is passed, because the cache keeps the one given to SetHitCache.
    int Cached(const tVect3& a, const tVect3& b, tRayHitInfo& info)
    {
        const tVect3 d = b - a;
        const float len = VectLen(d);
        return m_world.HitCache(a, d / len, len, info);
    }
    // Derives direction and length exactly as Cached does, so both casts get the same numbers and
    // a difference comes from the cast itself.
    int Full(const tVect3& a, const tVect3& b, tRayHitInfo& info, int flags)
    {
        const tVect3 d = b - a;
        const float len = VectLen(d);
        return m_world.RayHit(a, d / len, len, info, flags);
    }
    cBspTree m_world;
};

TEST_F(cHitCacheTest, CachedCastsAgreeWithTheFullCastInsideBodyBoxes)
{
    Load("tworooms");
    const int crate = m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush;
    m_world.m_pBrushes[crate].flags = 0;   // a convex box
    for (int i = 0; i < m_world.m_nBeziers; ++i)
        m_world.m_pBeziers[i].flags = 0;   // the arch's admission bit is not in the physics mask
    // Boxes around the details (every cached kind) and anywhere in the rooms.
    std::vector<tAABB> features = {m_world.m_pBrushes[crate].bound};
    for (int i = 0; i < m_world.m_nInvBrushes; ++i)
        features.push_back(m_world.m_pInvBrushes[i].bound);
    for (int i = 0; i < m_world.m_nBeziers; ++i)
        features.push_back(m_world.m_pBeziers[i].bound);
    const tAABB world = m_world.GetBound();

    // All random draws share this engine. Adding, removing or reordering one shifts every later
    // box and ray, and with them the totals checked at the end.
    std::mt19937 rng(131);
    std::uniform_real_distribution<float> u01(0, 1), dir(-1, 1), len(0.5f, 70);
    // Interpolates between min and max on each axis. The compiler chooses the order in which the
    // three arguments draw their numbers, so one seed may give different points on another
    // compiler.
    auto inBox = [&](const tAABB& b) {
        return tVect3(b.min.x + (b.max.x - b.min.x) * u01(rng), b.min.y + (b.max.y - b.min.y) * u01(rng),
                      b.min.z + (b.max.z - b.min.z) * u01(rng));
    };
    // Tests p itself (k = -1), then a step of 0.01 both ways along each axis; p - (q - p) is the
    // mirror point, so x = 10 is tried at 10.01 and 9.99. This keeps starts off the faces, where
    // rounding could decide whether they lie inside.
    auto clear = [&](const tVect3& p) {
        for (int k = -1; k < 3; ++k)
        {
            tVect3 q = p;
            if (k >= 0)
                q[k] += 0.01f;
            if (m_world.GetLeaf(q) < 0 || m_world.PointInSolid(q, kPhysFlags) || m_world.PointInSolid(p - (q - p), kPhysFlags))
                return false;
        }
        return true;
    };
    int compared = 0, hits[512] = {};
    for (int box = 0; box < 300; ++box)
    {
        // Even boxes walk round the feature list (box 0, 2, 4 take features 0, 1, 2), odd ones
        // land anywhere in the world bound.
        const tVect3 c = inBox(box % 2 ? world : features[size_t(box / 2) % features.size()]);
        const tAABB body(c, 24.0f + 24.0f * u01(rng));
        m_world.SetHitCache(body, kPhysFlags);
        // Must hold before any ray: with an invalid cache the cast falls back, and the full cast
        // would be compared with itself.
        ASSERT_EQ(m_world.GetHitCache().valid, 1);
        for (int ray = 0; ray < 40; ++ray)
        {
            const tVect3 a = inBox(body);
            tVect3 d(dir(rng), dir(rng), dir(rng));
            // Near-zero directions are dropped before Unit divides by their length.
            if (VectLen(d) < 0.1f || !clear(a))
                continue;
            const tVect3 b = a + Unit(d) * len(rng);
            // Ends on or beyond the box are skipped, because such a segment is cast in full. The
            // start needs no test, as inBox picked it from the body.
            if (b.x <= body.min.x || b.y <= body.min.y || b.z <= body.min.z || b.x >= body.max.x ||
                b.y >= body.max.y || b.z >= body.max.z)
                continue;
            tRayHitInfo full = {}, cached = {};
            // A kind of -1 keeps an untouched record from passing for a real hit.
            full.type = cached.type = -1;
            const int rf = Full(a, b, full, kPhysFlags);
            // Water surfaces are not cached (the physics flags lack 0x400).
            if (rf == 1 && full.type == RAYHIT_SURFACE && full.surface >= 0 &&
                (m_world.m_pSurfs[full.surface].flags & (SURF_WATER | SURF_NO_COLLISION)))
                continue;
            const int calls = RayHitCount();
            const int rc = Cached(a, b, cached);
            ++compared;
            const std::string what = std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.z) +
                                     " -> " + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                                     std::to_string(b.z);
            ASSERT_EQ(RayHitCount(), calls) << "a cached cast inside the box never falls back";
            ASSERT_NE(rf, 2) << what;
            ASSERT_EQ(rc, rf) << what;
            // Without a hit the equal return codes are the whole comparison.
            if (rf != 1)
                continue;
            // The cache holds the sky surface as a plain surface.
            if (full.type == RAYHIT_SKY && full.surface >= 0)
                full.type = RAYHIT_SURFACE;
            EXPECT_TRUE(SameFace(m_world, full, cached)) << what << ": " << full.type << " " << cached.type;
            EXPECT_TRUE(Near(cached.point, full.point, 2e-3f)) << what;
            EXPECT_TRUE(Near(cached.normal, full.normal, 1e-4f)) << what;
            // The record was zeroed before the cast, so -1 is a value the cast wrote.
            EXPECT_EQ(cached.material, -1);
            // Chosen by the full hit's kind, so the brush index must agree even where the cached
            // cast reported the surface lying on that brush.
            if (full.type == RAYHIT_BRUSH)
            {
                EXPECT_EQ(cached.brush, full.brush) << what;
            }
            if (full.type == RAYHIT_PATCH)
            {
                EXPECT_EQ(cached.patch, full.patch) << what;
            }
            if (full.type == RAYHIT_STATIC_MODEL)
            {
                EXPECT_EQ(cached.model, full.model) << what;
            }
            // Sky hits that carry a surface were renamed above and count as surfaces; RAYHIT_SKY
            // collects only those without one.
            ++hits[std::min(full.type, 511)];
        }
    }
    // Guards against the skips above leaving too little to compare: 300 boxes of 40 rays give at
    // most 12000 candidates.
    EXPECT_GT(compared, 2500);
    for (int kind : {RAYHIT_SURFACE, RAYHIT_BRUSH, RAYHIT_SKY, RAYHIT_STATIC_MODEL, RAYHIT_PATCH})
        EXPECT_GT(hits[kind], 5) << "kind " << kind;
}

TEST_F(cHitCacheTest, FallBacksOneSidedSurfacesAndStartsInside)
{
    Load("tworooms");
    const int crate = m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush;
    m_world.m_pBrushes[crate].flags = 0;
    // Cell (1..3, 1..3, 1..2) of 64 units: the floor at z 64, the crate 72..104 x 72..104 x 64..96.
    const tAABB body(tVect3(90, 90, 60), tVect3(150, 150, 120));
    const int setBefore = cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE];
    m_world.SetHitCache(body, kPhysFlags);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_SET_HIT_CACHE], setBefore + 1);
    const tBspHitCache& cache = m_world.GetHitCache();
    ASSERT_EQ(cache.valid, 1);
    EXPECT_EQ(cache.flags, kPhysFlags);
    // The stored box is the body grown by 0.01 on each side: 90 - 0.01 here and 120 + 0.01 below.
    EXPECT_FLOAT_EQ(cache.box.min.x, 89.99f);
    EXPECT_FLOAT_EQ(cache.box.max.z, 120.01f);
    ASSERT_GE(cache.nBrushes, 1);

    // fallsBack is the expected rise of the RayHit counter, 0 or 1; type, point and normal matter
    // only when result is 1. The start at body.max.z + 0.01 lies on the face of the grown box, not
    // inside it, and so is cast in full.
    struct tCase
    {
        const char* name;
        tVect3 a, b;
        int result, type, fallsBack;
        tVect3 point, normal;
    } cases[] = {
        {"floor from above", {140, 140, 80}, {140, 140, 62}, 1, RAYHIT_SURFACE, 0, {140, 140, 64}, {0, 0, 1}},
        {"floor from behind is not hit", {140, 140, 62}, {140, 140, 80}, 0, 0, 0, {}, {}},
        {"crate side", {120, 90, 80}, {100, 90, 80}, 1, RAYHIT_BRUSH, 0, {104, 90, 80}, {1, 0, 0}},
        {"start inside the crate", {100, 90, 80}, {120, 90, 80}, -1, 0, 0, {}, {}},
        {"a miss returns 0", {140, 140, 80}, {145, 141, 90}, 0, 0, 0, {}, {}},
        {"start on the box face casts in full", {140, 140, body.max.z + 0.01f}, {140, 140, 62}, 1, RAYHIT_SURFACE, 1,
         {140, 140, 64}, {0, 0, 1}},
        {"end outside casts in full", {140, 140, 80}, {140, 140, 20}, 1, RAYHIT_SURFACE, 1, {140, 140, 64},
         {0, 0, 1}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        tRayHitInfo info;
        // A recognisable fill shows which fields the cast leaves alone; the leaf check below
        // relies on it.
        memset(&info, 0x5A, sizeof(info));
        const int calls = RayHitCount();
        const int hitCache = cBspTree::users[cBspTree::user].queries[BSP_QUERY_HIT_CACHE];
        ASSERT_EQ(Cached(c.a, c.b, info), c.result);
        // Rises by one for fall-backs too, as it counts calls and not answers from the cache.
        EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_HIT_CACHE], hitCache + 1);
        EXPECT_EQ(RayHitCount(), calls + c.fallsBack);
        if (c.result != 1)
            continue;
        tRayHitInfo expect = {};
        expect.type = c.type;
        // SameFace looks up this brush's sides when the expected kind is a brush.
        expect.brush = crate;
        EXPECT_TRUE(SameFace(m_world, expect, info)) << info.type;
        EXPECT_TRUE(Near(info.point, c.point, 1e-3f));
        EXPECT_TRUE(Near(info.normal, c.normal, 1e-5f));
        if (!c.fallsBack)
        {
            EXPECT_EQ(info.leaf, 0x5A5A5A5A) << "a cached cast reports no leaf";
        }
    }

    // A level that goes takes its cache with it.
    m_world.Free();
    EXPECT_EQ(m_world.GetHitCache().valid, 0);
    tRayHitInfo info = {};
    // The same segment hit the floor at z 64 before the release; the empty world reports a miss.
    EXPECT_EQ(Cached(tVect3(140, 140, 80), tVect3(140, 140, 62), info), 0);
}

TEST_F(cHitCacheTest, SixtyFiveBrushesMakeTheCacheInvalid)
{
    Load("tworooms");
    tBspBrushGroup& group = m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup];
    // A copy, not a reference, because the array it comes from is released inside the loop.
    const tBspBrush crate = m_world.m_pBrushes[group.firstBrush];
    const tAABB body(tVect3(70, 70, 66), tVect3(110, 110, 100));
    for (int n : {64, 65})
    {
        SCOPED_TRACE(n);
        // n copies of the crate, all inside the body box, in the leaf's group.
        const int first = m_world.m_nBrushes;
        // The world keeps this array as its own, so it is made with BspAlloc and the old one goes
        // through BspRelease. The second round appends 65 more after the first 64 copies, and the
        // group then points at the new ones only.
        tBspBrush* grown = BspAlloc<tBspBrush>(first + n);
        memcpy(grown, m_world.m_pBrushes, sizeof(tBspBrush) * size_t(first));
        for (int i = 0; i < n; ++i)
        {
            grown[first + i] = crate;
            grown[first + i].flags = 0;
        }
        BspRelease(m_world.m_pBrushes);
        m_world.m_pBrushes = grown;
        m_world.m_nBrushes = first + n;
        group.firstBrush = first;
        group.numBrushes = n;

        m_world.SetHitCache(body, kPhysFlags);
        EXPECT_EQ(m_world.GetHitCache().valid, n <= 64 ? 1 : 0);
        // Invalid or not, the cached answer is the full one here.
        tRayHitInfo full = {}, cached = {};
        const int calls = RayHitCount();
        // The segment enters the crate's side at x 104, a seventh of the way along, at z about
        // 82.6. It ends at z 98, above the crate's top at 96 but still inside the body, so only an
        // invalid cache can cause a fall-back.
        ASSERT_EQ(Cached(tVect3(108, 90, 80), tVect3(80, 90, 98), cached), 1);
        EXPECT_EQ(RayHitCount(), calls + (n <= 64 ? 0 : 1));
        ASSERT_EQ(Full(tVect3(108, 90, 80), tVect3(80, 90, 98), full, kPhysFlags), 1);
        EXPECT_EQ(full.type, RAYHIT_BRUSH);
        EXPECT_TRUE(SameFace(m_world, full, cached)) << cached.type;
        EXPECT_TRUE(Near(cached.point, full.point, 2e-3f));
    }
}

TEST_F(cHitCacheTest, ABoxReaching256LeavesIsNotCached)
{
    // A corridor of cells one leaf each: the box runs down its middle, clear
    // of the walls, so only the number of leaves can overflow.
    for (int leaves : {255, 256, 300})
    {
        SCOPED_TRACE(leaves);
        Load("corridor", &leaves);
        const float cell = WorldGenCellSize();
        // Along z the box starts 1 unit into cell 1 and stops 1 unit short of the end of cell
        // number leaves, so it touches exactly that many cells: 1 to 255 in the first round.
        const tAABB body(tVect3(cell + 8, cell + 8, cell + 1), tVect3(2 * cell - 8, 2 * cell - 8, (leaves + 1) * cell - 1));
        int list[512];
        // Carries the list's capacity in and the number of leaves found out.
        int count = 512;
        m_world.LeafsInBound(body, list, count);
        ASSERT_EQ(count, leaves);
        m_world.SetHitCache(body, kPhysFlags);
        // Few surfaces are held, so the surface list is not what makes the cache invalid.
        EXPECT_LT(m_world.GetHitCache().nSurfs, 16) << "only the first cell's details";
        EXPECT_EQ(m_world.GetHitCache().valid, leaves < 256 ? 1 : 0);
        EXPECT_EQ(m_world.SetHitCacheRec(body, kPhysFlags, 0), 1) << "the tree walk has no leaf list to fill";
        m_world.Free();
    }
}
}   // namespace hit_cache_test
