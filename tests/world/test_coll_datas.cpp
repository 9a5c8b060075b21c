// The collision record (limits, growth, pointer fix-ups) and the world's
// collision data in a box on generated maps.
#include <vector>

#include "world/coll_datas.h"
#include "world_test_support.h"

namespace
{
// Tests the record that collects collision polygons, vertices and brush volumes, first by itself
// and then filled by box queries on generated maps. Polygons may point at the world's own
// vertices, stepping over the other vertex fields by their skip, or into the record's vertex
// block, which can move as it grows. Volumes point into the record's list of plane pointers in the
// same way. The fixture reuses one record for successive queries, so each query must start it
// afresh.
const int kCollLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;
// Includes the bits 0x8, 0x80 and 0x100000, which tests below remove to switch off volumes, coarse
// patches and flagged patches. Bits 0x2 and 0x100 are not in it and are added where needed.
const int kPhysics = 0x107abd;

TEST(CollDatas, LimitsAreTestedFirstAndARefusedAddChangesNothing)
{
    cCollDatas d;
    EXPECT_EQ(d.m_nPolysCapacity, 16u);
    EXPECT_EQ(d.m_nVertsCapacity, 16u);
    struct
    {
        uint32_t held;
        int n;
        // The largest total accepted is 511: 508 + 3 fits, while 509 + 3 = 512 is refused. Adding
        // zero to a full record still succeeds, and a negative count is refused.
        bool ok;
    } verts[] = {{508, 3, true}, {509, 3, false}, {511, 0, true}, {511, 1, false}, {0, 511, true}, {0, 512, false}, {5, -1, false}};
    for (const auto& c : verts)
    {
        d.Clear();
        if (c.held)
        {
            ASSERT_NE(d.AddVerts(int(c.held)), nullptr);
        }
        tVect3* got = d.AddVerts(c.n);
        EXPECT_EQ(got != nullptr, c.ok) << c.held << "+" << c.n;
        // A refused add must leave the count as it was, with no partial reservation.
        EXPECT_EQ(d.m_nVerts, c.ok ? c.held + uint32_t(c.n) : c.held);
    }
    struct
    {
        uint32_t held;
        int n;
        // Planes stop at 255: 250 + 5 is accepted and 250 + 6 is not.
        bool ok;
    } planes[] = {{250, 5, true}, {250, 6, false}, {250, 10, false}, {0, 255, true}};
    for (const auto& c : planes)
    {
        d.Clear();
        if (c.held)
        {
            ASSERT_NE(d.AddPlanes(int(c.held)), nullptr);
        }
        EXPECT_EQ(d.AddPlanes(c.n) != nullptr, c.ok) << c.held << "+" << c.n;
        EXPECT_EQ(d.m_nPlanes, c.ok ? c.held + uint32_t(c.n) : c.held);
    }
    d.Clear();
    for (int i = 0; i < COLL_MAX_POLYS; ++i)
        ASSERT_NE(d.AddPoly(), nullptr);
    // The 257th polygon gets null and the count stays at 256. Volumes do the same after 64.
    EXPECT_EQ(d.AddPoly(), nullptr);
    EXPECT_EQ(d.m_nPolys, 256u);
    for (int i = 0; i < COLL_MAX_VOLUMES; ++i)
        ASSERT_NE(d.AddVolume(), nullptr);
    EXPECT_EQ(d.AddVolume(), nullptr);
    EXPECT_EQ(d.m_nVolumes, 64u);
}

TEST(CollDatas, GrowingMovesPointersIntoTheRecordAndLeavesOutsidePointersAlone)
{
    cCollDatas d;
    tVXBsp world[4];
    for (int i = 0; i < 4; ++i)
        world[i].pos = tVect3(float(i), 0, 0);
    tCollPoly* outside = d.AddPoly();
    // This pointer leads to memory the record does not own, so growth must not shift it.
    outside->verts = &world[0].pos;
    outside->skip = COLL_SURFACE_SKIP;
    tVect3* v = d.AddVerts(3);
    v[0] = tVect3(1, 2, 3);
    v[1] = tVect3(4, 5, 6);
    v[2] = tVect3(7, 8, 9);
    // Points one vertex into the block. Once the block grows, v itself is stale, so the checks
    // below compare with d.m_pVerts instead.
    d.AddPoly()->verts = v + 1;
    _tPlane p[12];
    _tPlane** list = d.AddPlanes(12);
    for (int i = 0; i < 12; ++i)
        list[i] = &p[i];
    tCollVolume* vol = d.AddVolume();
    vol->count = 12;
    vol->planes = list + 2;
    // Force both blocks to grow several times.
    ASSERT_NE(d.AddVerts(400), nullptr);
    ASSERT_NE(d.AddPlanes(200), nullptr);
    // 3 + 400 = 403 vertices cannot fit in the initial 16, so the block must have been
    // reallocated.
    EXPECT_GE(d.m_nVertsCapacity, 512u);
    EXPECT_EQ(d.m_pPolys[0].verts, &world[0].pos);
    EXPECT_EQ(d.m_pPolys[1].verts, d.m_pVerts + 1);
    EXPECT_EQ(d.m_pPolys[1].verts->x, 4.0f);
    EXPECT_EQ(d.m_pVolumes[0].planes, d.m_pPlanes + 2);
    // The list stores pointers to planes. Growth moves the list, but its entries must keep their
    // values, so the entry at offset 2 is still p[2].
    EXPECT_EQ(d.m_pVolumes[0].planes[0], &p[2]);
}

class cCollDataTest : public cWorldTest
{
protected:
    void LoadMap(const char* preset = "tworooms", const int* args = nullptr)
    {
        ASSERT_EQ(m_world.Load(Write("m.bsp", Generate("m.bsp", preset, args)).c_str(), kCollLoad, 0), 1) << LogText();
    }
    // Counts polygons that read world vertices, recognised by their skip. Patch triangles have a
    // skip of 0, so subtracting this count from the total leaves the triangles.
    int SurfacePolys() const
    {
        int n = 0;
        for (uint32_t i = 0; i < m_datas.m_nPolys; ++i)
            n += m_datas.m_pPolys[i].skip == COLL_SURFACE_SKIP;
        return n;
    }
    cBspTree m_world;
    cCollDatas m_datas;
};

TEST_F(cCollDataTest, BoxesInARoomCollectFloorsBrushesAndVolumesStrictly)
{
    LoadMap();
    struct
    {
        const char* name;
        tAABB box;
        uint32_t polys, volumes;
    } cases[] = {
        {"on the floor of one cell", tAABB(tVect3(140, 60, 140), tVect3(180, 100, 180)), 1, 0},
        {"touching the floor only", tAABB(tVect3(140, 64, 140), tVect3(180, 100, 180)), 0, 0},
        {"in the open", tAABB(tVect3(140, 80, 140), tVect3(180, 100, 180)), 0, 0},
        {"floor corner of four cells", tAABB(tVect3(180, 60, 180), tVect3(200, 70, 200)), 4, 0},
        {"beside the clip brush", tAABB(tVect3(68, 100, 125), tVect3(84, 110, 127)), 0, 0},
        {"into the clip brush", tAABB(tVect3(70, 100, 120), tVect3(80, 110, 127)), 0, 1},
    };
    // Contact alone does not count: a box starting at y 64, the floor's height, gets nothing,
    // while one starting at 60 gets the floor. The last two boxes show the same for the brush: the
    // first is wider in x but starts at z 125 and misses, and the second reaches down to z 120 and
    // hits.
    for (const auto& c : cases)
    {
        m_world.CollDataInBound(c.box, m_datas, kPhysics);
        EXPECT_EQ(m_datas.m_nPolys, c.polys) << c.name;
        EXPECT_EQ(m_datas.m_nVolumes, c.volumes) << c.name;
        EXPECT_EQ(m_datas.m_bTruncated, 0);
    }
    // The floor polygon reads the world's vertices in place.
    m_world.CollDataInBound(cases[0].box, m_datas, kPhysics);
    const tCollPoly& floor = m_datas.m_pPolys[0];
    EXPECT_EQ(floor.skip, 28);
    EXPECT_EQ(floor.count, 4);
    EXPECT_EQ(floor.normal.y, 1.0f);
    // Vertices are stepped through in bytes: 12 for the position plus a skip of 28 gives a stride
    // of 40.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(floor.verts);
    for (int k = 0; k < floor.count; ++k)
        EXPECT_EQ(reinterpret_cast<const tVect3*>(at + k * (12 + floor.skip))->y, 64.0f);
    // The clip brush's volume: its six planes, in its order.
    m_world.CollDataInBound(cases[5].box, m_datas, kPhysics);
    ASSERT_EQ(m_datas.m_nVolumes, 1u);
    ASSERT_EQ(m_datas.m_pVolumes[0].count, 6);
    // The volume refers to the world's planes by address and does not hold copies of them.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m_datas.m_pVolumes[0].planes[k], &m_world.m_pPlanes[m_world.m_pInvBrushes[0].planes[k]]);
    // Without 0x8 no volume; a brush flagged 0x2 never, even with 0x2 asked.
    m_world.CollDataInBound(cases[5].box, m_datas, kPhysics & ~0x8);
    EXPECT_EQ(m_datas.m_nVolumes, 0u);
    const tAABB crateTop(tVect3(80, 90, 80), tVect3(90, 100, 90));
    m_world.CollDataInBound(crateTop, m_datas, kPhysics);
    const uint32_t withCrate = m_datas.m_nPolys;
    EXPECT_GE(withCrate, 1u);
    // Reaches the crate through leaf 0: its first brush group, then that group's first brush.
    tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    crate.flags |= 0x2;
    m_world.CollDataInBound(crateTop, m_datas, kPhysics | 0x2);
    // Exactly one polygon goes, the crate's face in this box. Whatever else the box collected is
    // unaffected.
    EXPECT_EQ(m_datas.m_nPolys, withCrate - 1);
}

TEST_F(cCollDataTest, ItemsInTwoLeavesInvisibleBrushesOnceBrushFacesPerLeaf)
{
    LoadMap();
    // A box across the crate's and the clip brush's neighbour cell boundary.
    const tAABB box(tVect3(66, 66, 100), tVect3(90, 100, 150));
    m_world.CollDataInBound(box, m_datas, kPhysics);
    const uint32_t polys = m_datas.m_nPolys;
    ASSERT_EQ(m_datas.m_nVolumes, 1u);
    // List the clip brush and the crate's group in the neighbour leaf too.
    tBspLeaf& other = m_world.m_pLeafs[m_world.GetLeaf(tVect3(80, 80, 160))];
    const tBspLeaf& first = m_world.m_pLeafs[0];
    // The leaf is edited in place through a reference, so its contents are kept here and put back
    // after the query.
    const tBspLeaf saved = other;
    other.invBrushList = first.invBrushList;
    other.numInvBrushes = first.numInvBrushes;
    other.firstBrushGroup = first.firstBrushGroup;
    other.numBrushGroups = first.numBrushGroups;
    m_world.CollDataInBound(box, m_datas, kPhysics);
    // The brush is now listed in two leaves that the box reaches, yet it yields one volume. Brush
    // faces get no such check across leaves and are collected again.
    EXPECT_EQ(m_datas.m_nVolumes, 1u);
    EXPECT_EQ(m_datas.m_nPolys, polys + 3) << "the crate's three faces in the box, once more";
    other = saved;
}

TEST_F(cCollDataTest, PatchTrianglesByLevelAndTheVertexBlockMove)
{
    LoadMap();
    const tAABB arch(tVect3(86, 100, 70), tVect3(106, 122, 122));
    struct
    {
        int flags;
        // With n segments, two caps give 2n triangles and two rows give 4n, 6n in all: 12 for n =
        // 2 and 48 for n = 8. With neither level bit set, the patch gives none.
        uint32_t triangles;
    } levels[] = {
        // Level 2: 2 segments a ring, 2 caps x 2 + 2 rows x 4; level 0: 8 segments.
        {kPhysics, 12},
        {(kPhysics & ~0x80) | 0x100, 48},
        {kPhysics & ~0x80, 0},
    };
    for (const auto& c : levels)
    {
        m_world.CollDataInBound(arch, m_datas, c.flags);
        // The box also touches the crate, so its faces are taken off before counting triangles.
        EXPECT_EQ(m_datas.m_nPolys - uint32_t(SurfacePolys()), c.triangles) << std::hex << c.flags;
        // Triangles do not share vertices: each stores three of its own.
        EXPECT_EQ(m_datas.m_nVerts, 3 * c.triangles);
    }
    // Fine triangles grew the vertex block from 16 entries while the crate's
    // faces were held: those still read the world, the triangles the new block.
    m_world.CollDataInBound(arch, m_datas, (kPhysics & ~0x80) | 0x100);
    // 48 triangles need 144 vertices, far beyond the initial 16.
    ASSERT_GT(m_datas.m_nVertsCapacity, 16u);
    int surfaces = 0;
    for (uint32_t i = 0; i < m_datas.m_nPolys; ++i)
    {
        const tCollPoly& p = m_datas.m_pPolys[i];
        const bool inBlock = p.verts >= m_datas.m_pVerts && p.verts < m_datas.m_pVerts + m_datas.m_nVerts;
        // A polygon must lie in the record's block exactly when its skip is 0. A triangle left
        // pointing at the old block after growth would fail here.
        EXPECT_EQ(inBlock, p.skip == 0) << i;
        if (p.skip == 0)
        {
            EXPECT_NEAR(Dot(p.normal, p.normal), 1.0f, 1e-4f);
        }
        surfaces += p.skip != 0;
    }
    EXPECT_GT(surfaces, 0);
    // A patch flagged 0x100000 needs that bit in the query.
    m_world.m_pBeziers[0].flags |= 0x100000;
    m_world.CollDataInBound(arch, m_datas, kPhysics & ~0x100000);
    EXPECT_EQ(m_datas.m_nVerts, 0u);
    m_world.CollDataInBound(arch, m_datas, kPhysics);
    // Back at the coarse level: 12 triangles of 3 vertices each.
    EXPECT_EQ(m_datas.m_nVerts, 36u);
}

TEST_F(cCollDataTest, AFullRecordEndsTheQueryAndSaysSoOnce)
{
    const int args[2] = {8, 8};
    LoadMap("grid", args);
    const tAABB all = m_world.GetBound();
    m_world.CollDataInBound(all, m_datas, kPhysics);
    // The polygon limit ends the collection. What was gathered up to then stays in the record, and
    // the flag marks it as incomplete.
    EXPECT_EQ(m_datas.m_nPolys, 256u);
    EXPECT_EQ(m_datas.m_bTruncated, 1);
    m_world.CollDataInBound(all, m_datas, kPhysics);
    EXPECT_EQ(m_datas.m_bTruncated, 1);
    // Both queries were cut short, but the message is logged once, so repeated queries do not
    // flood the log.
    EXPECT_EQ(CountOf(LogText(), "collision data in a box cut short"), 1);
    m_world.CollDataInBound(tAABB(tVect3(140, 60, 140), tVect3(180, 100, 180)), m_datas, kPhysics);
    EXPECT_EQ(m_datas.m_bTruncated, 0) << "a whole collection clears the flag";
}
}   // namespace
