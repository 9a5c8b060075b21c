// Projected surfaces and fake shadows: the world's polygons in a box for
// the decals (pool and array limits, water, brush faces, patch triangles
// wound about their normals), and the shadows on a stand-in ground that
// records what the world asked of the terrain: placement, clip planes,
// fades, texture maps and the triangles pushed to a recording renderer.
#include <cmath>
#include <vector>

#include "math/box.h"
#include "tests/render/null_render_support.h"
#include "world_test_support.h"
#include "ground_world_support.h"

namespace
{
const int kProjLoad = BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS;

class cProjSurfsTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ASSERT_EQ(m_world.Load(Write("m.bsp", Generate("m.bsp")).c_str(), kProjLoad, 0), 1) << LogText();
    }
    int Query(const tAABB& box, int flags, int capacity = 256)
    {
        int count = -1;
        m_world.ProjSurfsInBound(box, m_out, count, capacity, flags);
        return count;
    }
    int IsPatchSurface(int s) const
    {
        for (int b = 0; b < m_world.m_nBeziers; ++b)
        {
            const tBezierPath& p = m_world.m_pBeziers[b];
            if (s == p.capSurf[0] || s == p.capSurf[1] || (s >= p.firstSurf && s < p.firstSurf + p.surfCount))
                return 1;
        }
        return 0;
    }
    cBspTree m_world;
    tProjSurf m_out[257];
};

const tAABB kOneFloor(tVect3(140, 60, 140), tVect3(180, 100, 180));
const tAABB kFourFloors(tVect3(180, 60, 180), tVect3(200, 70, 200));

TEST_F(cProjSurfsTest, FloorsAreCopiedIntoThePoolWithTheirNormals)
{
    ASSERT_EQ(Query(kOneFloor, 0), 1);
    const tProjSurf& e = m_out[0];
    const tSurfaceBsp& surf = m_world.m_pSurfs[e.surface];
    ASSERT_EQ(e.count, surf.numVerts);
    EXPECT_EQ(e.verts, m_world.GetProjPool());
    EXPECT_EQ(e.normal, m_world.m_pPlanes[surf.plane].normal);
    for (int i = 0; i < e.count; ++i)
        EXPECT_EQ(e.verts[i], surf.verts[i].pos) << i;
    EXPECT_EQ(m_world.GetNumProjVerts(), e.count);

    // Four cells: consecutive in the pool, each once.
    ASSERT_EQ(Query(kFourFloors, 0), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(m_out[i].verts, m_out[i - 1].verts + m_out[i - 1].count);
    // Capacities: 0 or less writes nothing, otherwise the array ends the query.
    for (int capacity : {-1, 0, 1, 3})
    {
        for (tProjSurf& e : m_out)
            e.surface = -7;
        EXPECT_EQ(Query(kFourFloors, 0, capacity), std::max(capacity, 0)) << capacity;
        if (capacity <= 0)
        {
            EXPECT_EQ(m_out[0].surface, -7);
        }
        EXPECT_EQ(m_out[std::max(capacity, 0)].surface, -7) << capacity;
    }
    // The query is counted for the current user.
    const int before = cBspTree::users[cBspTree::user].queries[BSP_QUERY_PROJ_SURFS_IN_BOUND];
    Query(kOneFloor, 0);
    EXPECT_EQ(cBspTree::users[cBspTree::user].queries[BSP_QUERY_PROJ_SURFS_IN_BOUND], before + 1);
}

TEST_F(cProjSurfsTest, APolygonThatDoesNotFitThePoolEndsTheQuery)
{
    ASSERT_EQ(Query(kFourFloors, 0), 4);
    const int third = m_out[2].surface;
    const int taken = m_out[2].verts - m_world.GetProjPool();
    ASSERT_EQ(taken, 8);
    tSurfaceBsp& surf = m_world.m_pSurfs[third];
    const tSurfaceBsp saved = surf;
    std::vector<tVXBsp> many(1000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].pos = saved.verts[i % 4].pos;
    surf.verts = many.data();
    struct
    {
        int verts, count, used;
    } cases[] = {
        {1012, 4, 1024},   // the four fill the pool exactly
        {1013, 3, 1021},   // fits; the fourth (4 more) does not
        {1017, 2, 8},      // 8 + 1017 > 1024: no entry, the query ends there
    };
    for (const auto& c : cases)
    {
        many.resize(size_t(c.verts), many[0]);
        surf.verts = many.data();
        surf.numVerts = c.verts;
        EXPECT_EQ(Query(kFourFloors, 0), c.count) << c.verts;
        EXPECT_EQ(m_world.GetNumProjVerts(), c.used) << c.verts;
        for (int i = 0; i < c.count; ++i)
            EXPECT_LE(m_out[i].verts + m_out[i].count, m_world.GetProjPool() + BSP_PROJ_POOL);
    }
    surf = saved;
}

TEST_F(cProjSurfsTest, WaterOnlyWhenAskedSkyNeverInvalidBrushesNot)
{
    ASSERT_EQ(Query(kOneFloor, 0), 1);
    tSurfaceBsp& floor = m_world.m_pSurfs[m_out[0].surface];
    for (uint32_t flag : {uint32_t(SURF_WATER), uint32_t(SURF_NO_COLLISION)})
    {
        floor.flags |= flag;
        EXPECT_EQ(Query(kOneFloor, 0), 0) << flag;
        EXPECT_EQ(Query(kOneFloor, BSP_PROJ_WATER), 1) << flag;
        floor.flags &= ~flag;
    }
    floor.flags |= SURF_SKY;
    EXPECT_EQ(Query(kOneFloor, BSP_PROJ_WATER), 0);
    floor.flags &= ~SURF_SKY;

    // The crate's faces come with the brush; an invalidated brush gives none,
    // any other brush flag is not looked at.
    const tAABB crateTop(tVect3(80, 90, 80), tVect3(90, 100, 90));
    const int withCrate = Query(crateTop, 0);
    tBspBrush& crate = m_world.m_pBrushes[m_world.m_pBrushGroups[m_world.m_pLeafs[0].firstBrushGroup].firstBrush];
    crate.flags |= 0x2 | 0x8;
    EXPECT_EQ(Query(crateTop, 0), withCrate);
    crate.flags |= BRUSH_INVALID;
    EXPECT_EQ(Query(crateTop, 0), withCrate - 1);
    crate.flags &= ~(0x2 | 0x8 | BRUSH_INVALID);
}

TEST_F(cProjSurfsTest, PatchTrianglesTurnCounterClockwiseAboutTheirNormals)
{
    const tAABB arch(tVect3(86, 100, 70), tVect3(106, 122, 122));
    struct
    {
        int flags, triangles;
    } levels[] = {{0, 12}, {BSP_PROJ_FINE_PATCHES, 48}};
    for (const auto& c : levels)
    {
        const int count = Query(arch, c.flags);
        int triangles = 0, reversedSeen = 0;
        for (int i = 0; i < count; ++i)
        {
            const tProjSurf& e = m_out[i];
            // (the patch's own surfaces may also be listed by the leaves as polygons)
            if (!IsPatchSurface(e.surface) || e.count != 3)
                continue;
            ++triangles;
            EXPECT_NEAR(Dot(e.normal, e.normal), 1.0f, 1e-4f);
            const tVect3 n = Cross(e.verts[1] - e.verts[0], e.verts[2] - e.verts[0]);
            EXPECT_GT(Dot(n, e.normal), 0.0f) << i;
            reversedSeen |= e.surface == m_world.m_pBeziers[0].capSurf[0];
        }
        EXPECT_EQ(triangles, c.triangles) << c.flags;
        EXPECT_TRUE(reversedSeen) << "the first cap is the reversed winding";
    }
}

// ---- shadows ----------------------------------------------------------------------------------------

class cShadowTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        m_world = snew<cGroundWorld>();
        cBspTree::drawmode = 1;
    }
    void TearDown() override
    {
        quietsdelete(m_world);
        cNullRenderTest::TearDown();
    }
    std::vector<tNullFlush> Flushes() { return static_cast<cNullRecordingRender*>(m_pRender)->Take(); }
    static int Alpha(uint32_t colour) { return int(colour >> 24); }
    cGroundWorld* m_world = nullptr;
};

TEST_F(cShadowTest, DirShadowFlattensPlacesAndFadesOverTenUnits)
{
    const tAABB bound(tVect3(-1, 0.5f, -1), tVect3(1, 2.5f, 1));
    tShadowData data;
    m_world->DirShadow(tVect3(1, 0, 0), 25.0f, tColor(1, 1, 1, 1), bound, data, 0, 1.0f, 0.0f);
    EXPECT_NEAR(data.dir.x, 0.894f, 1e-3f);
    EXPECT_NEAR(data.dir.y, -0.447f, 1e-3f);
    EXPECT_EQ(data.dir.z, 0.0f);
    EXPECT_EQ(data.tris.vertexCount, 0) << "project 0 fills only the placement";
    EXPECT_EQ(data.tris.indexCount, 0);
    EXPECT_EQ(data.tris.verts, m_world->m_shadowVerts);
    EXPECT_EQ(data.tris.vertexCapacity, BSP_SHADOW_VERTS);
    EXPECT_EQ(data.tris.indexCapacity, BSP_SHADOW_INDICES);
    // The centre lies on the top plane through the middle, the axes are
    // perpendicular to the light, u horizontal.
    const tVect3 n = -data.dir;
    const float top = n.x * bound.min.x + n.y * bound.max.y;   // the corner farthest towards the light
    EXPECT_NEAR(Dot(n, data.centre), top, 1e-4f);
    EXPECT_NEAR(Dot(data.uAxis, data.dir), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(data.vAxis, data.dir), 0.0f, 1e-5f);
    EXPECT_EQ(data.uAxis.y, 0.0f);
    EXPECT_NEAR(data.uSize, 2.0f, 1e-4f);
    EXPECT_NEAR(data.vSize, 2.0f * (std::fabs(data.vAxis.x) + std::fabs(data.vAxis.y) + std::fabs(data.vAxis.z)), 1e-4f);
    // A light steeper than the limit keeps its direction.
    const tVect3 steep = Unit(tVect3(0.3f, -0.8f, 0.2f));
    m_world->DirShadow(steep, 25.0f, tColor(1, 1, 1, 1), bound, data, 0, 1.0f, 0.0f);
    EXPECT_EQ(data.dir, steep);

    // Projected: faded over 10 (the cut), shaded 192 x strength at the top.
    const float lift = 0.05f;
    m_world->DirShadow(tVect3(1, 0, 0), 25.0f, tColor(1, 1, 1, 1), bound, data, 1, 0.5f, lift);
    ASSERT_GT(data.tris.vertexCount, 0);
    ASSERT_EQ(data.tris.indexCount % 3, 0);
    EXPECT_EQ(m_world->m_lastClip, 0);
    int darkest = 0;
    for (int i = 0; i < data.tris.vertexCount; ++i)
    {
        const tVXColor& v = data.tris.verts[i];
        const float expected = (Dot(-data.dir, v.pos) - (top - 10.0f)) * 0.5f * 192.0f / 10.0f;
        EXPECT_NEAR(Alpha(v.color), std::clamp(int(expected), 0, 255), 1) << i;
        EXPECT_LE(Alpha(v.color), 96);
        EXPECT_EQ(v.color & 0xFFFFFFu, 0u);
        // The texture spans the winding seen along the light (the lift
        // moves the lifted vertices by less than 0.02).
        EXPECT_GE(v.u, -0.02f);
        EXPECT_LE(v.u, 1.02f);
        EXPECT_GE(v.v, -0.02f);
        EXPECT_LE(v.v, 1.02f);
        EXPECT_NEAR(v.pos.y, lift, 1e-6f);
        darkest = std::max(darkest, Alpha(v.color));
    }
    EXPECT_GT(darkest, 48) << "near the caster the shadow is dark";
    for (int i = 0; i < data.tris.indexCount; ++i)
        EXPECT_LT(data.tris.indices[i], data.tris.vertexCount);
    // No vertex beyond the far plane or behind the caster's bound along the light.
    for (int i = 0; i < data.tris.vertexCount; ++i)
    {
        const tVect3 p = data.tris.verts[i].pos - tVect3(0, lift, 0);
        EXPECT_GE(Dot(-data.dir, p), top - 10.0f - 1e-3f);
        EXPECT_GE(p.x, bound.min.x - 1e-3f);
        EXPECT_LE(p.y, bound.max.y + 1e-3f);
    }
}

TEST_F(cShadowTest, PointShadowFakeBendsALevelLightDownAndShortensTheReach)
{
    const tAABB bound(tVect3(-1, 0.5f, -1), tVect3(1, 2.5f, 1));
    tShadowData data;
    // Level with the bottom: y becomes -0.2 before normalising.
    const tVect3 light(-6, 0.5f, 0);
    const tVect3 flat = Unit(tVect3(0, 1.5f, 0) - light);
    m_world->PointShadowFake(light, 20.0f, tColor(1, 1, 1, 1), bound, data, 0, 0.0f);
    EXPECT_NEAR(data.dir.x, Unit(tVect3(flat.x, -0.2f, 0)).x, 1e-5f);
    EXPECT_NEAR(data.dir.y, Unit(tVect3(flat.x, -0.2f, 0)).y, 1e-5f);
    // 0.3 lower it keeps its own slope; above the bottom it is flattened to -0.5 at most.
    const tVect3 low(-6, 0.2f, 0);
    m_world->PointShadowFake(low, 20.0f, tColor(1, 1, 1, 1), bound, data, 0, 0.0f);
    EXPECT_NEAR(data.dir.y, Unit(tVect3(0, 1.5f, 0) - low).y, 1e-5f);
    m_world->PointShadowFake(tVect3(-6, 2, 0), 20.0f, tColor(1, 1, 1, 1), bound, data, 0, 0.0f);
    EXPECT_NEAR(data.dir.y, Unit(tVect3(1, -0.5f, 0)).y, 1e-5f);

    // A light overhead: strongest near the top, 0 at the shortened reach.
    const tVect3 over(0.5f, 6, 0.25f);
    m_world->PointShadowFake(over, 8.0f, tColor(1, 1, 1, 1), bound, data, 1, 0.0f);
    ASSERT_GT(data.tris.vertexCount, 0);
    const tVect3 n = -data.dir;
    const float top = Dot(n, data.centre);
    const float reach = 8.0f - (Dot(n, over) - top);
    const float floor = Dot(n, data.centre + data.dir * reach);
    for (int i = 0; i < data.tris.vertexCount; ++i)
    {
        const tVect3& p = data.tris.verts[i].pos;
        EXPECT_NEAR(Alpha(data.tris.verts[i].color), std::clamp(int((Dot(n, p) - floor) * 255.0f / 8.0f), 0, 255), 1);
        EXPECT_GE(Dot(n, p), top - reach - 1e-3f);
    }
    // Too far to reach the ground: nothing.
    m_world->PointShadowFake(tVect3(0, 30, 0), 8.0f, tColor(1, 1, 1, 1), bound, data, 1, 0.0f);
    EXPECT_EQ(data.tris.vertexCount, 0);
}

TEST_F(cShadowTest, ProjectionStopsAtTheBufferAndDropsWhatIsOutside)
{
    const tAABB bound(tVect3(-1, 0.5f, -1), tVect3(1, 2.5f, 1));
    tShadowData data;
    m_world->DirShadow(Unit(tVect3(0.2f, -1, 0.1f)), 8.0f, tColor(1, 1, 1, 1), bound, data, 1, 1.0f, 0.0f);
    const int full = data.tris.vertexCount, fullIndices = data.tris.indexCount;
    ASSERT_GT(full, 0);
    // The same winding into small buffers: whole polygons only, within
    // capacity, the same triangles as far as they go.
    const tVect3 P = data.centre, u = data.uAxis, v = data.vAxis;
    const float hu = data.uSize / 2, hv = data.vSize / 2;
    const tVect3 R[4] = {P + v * hv - u * hu, P + v * hv + u * hu, P - v * hv + u * hu, P - v * hv - u * hu};
    std::vector<tVXColor> verts(static_cast<size_t>(full));
    std::vector<uint16_t> indices(static_cast<size_t>(fullIndices));
    for (int vcap : {2, 3, 7, 16, full})
    {
        tTriBuffer t = {vcap, fullIndices, 0, 0, verts.data(), indices.data()};
        m_world->DirProjectWinding(data.dir, R, 8.0f, bound, t, 0.0f);
        EXPECT_LE(t.vertexCount, vcap);
        EXPECT_EQ(t.indexCount % 3, 0);
        if (vcap >= 16)
        {
            EXPECT_GT(t.vertexCount, 0) << "a clipped triangle has at most 11 points";
        }
        for (int i = 0; i < t.vertexCount; ++i)
            EXPECT_EQ(verts[size_t(i)].pos, data.tris.verts[i].pos) << vcap;
        for (int i = 0; i < t.indexCount; ++i)
            EXPECT_EQ(indices[size_t(i)], data.tris.indices[i]) << vcap;
        if (vcap == full)
        {
            EXPECT_EQ(t.indexCount, fullIndices);
        }
    }
    // A winding turned away from the light casts nothing.
    const tVect3 back[4] = {R[3], R[2], R[1], R[0]};
    tTriBuffer t = {full, fullIndices, 0, 0, verts.data(), indices.data()};
    m_world->DirProjectWinding(data.dir, back, 8.0f, bound, t, 0.0f);
    EXPECT_EQ(t.vertexCount, 0);
    // The terrain's answer is taken whole and clipped here: the whole ground
    // under the winding, no triangle of it outside the winding seen along
    // the light.
    for (int i = 0; i < full; ++i)
    {
        const tVect3 p = data.tris.verts[i].pos;
        for (int e = 0; e < 4; ++e)
        {
            const tVect3 n = Cross(R[e] - R[(e + 1) % 4], data.dir);
            EXPECT_LE(Dot(n, p - R[e]), 1e-3f) << i << " edge " << e;
        }
    }
}

// Footprints drawn at once on the recording renderer.
TEST_F(cShadowTest, BoxAndCircleShadowsPushClampedColourTriangles)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    box.centre = tVect3(0, 1.5f, 0);
    TransformBox(box);
    // The ground is exactly the box's footprint.
    m_world->m_fixed = {tVect3(-1, 0, 1), tVect3(1, 0, 1), tVect3(1, 0, -1),
                        tVect3(-1, 0, 1), tVect3(1, 0, -1), tVect3(-1, 0, -1)};
    m_world->BoxShadow(box, 0, 0, 0.2f, 1.0f, 0, 0);
    std::vector<tNullFlush> f = Flushes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].shader, 0);
    EXPECT_EQ(f[0].primitive, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(f[0].primitives, 2);
    ASSERT_EQ(f[0].vertices.size(), 6u);
    // The lower face (y 0.5) lowered by depth 1 (0.2 clamped): half the alpha at y 0.
    struct
    {
        tVect3 p;
        float u, v;
    } corners[] = {{tVect3(-1, 0, 1), 0, 0}, {tVect3(1, 0, 1), 1, 0}, {tVect3(1, 0, -1), 1, 1}, {tVect3(-1, 0, -1), 0, 1}};
    for (const tVXColor& v : f[0].vertices)
    {
        EXPECT_EQ(Alpha(v.color), 127);
        for (const auto& c : corners)
            if (v.pos == c.p)
            {
                EXPECT_NEAR(v.u, c.u, 1e-5f);
                EXPECT_NEAR(v.v, c.v, 1e-5f);
            }
    }
    // The six planes: the footprint's corners on or inside, a point beside it outside.
    ASSERT_EQ(m_world->m_nPlanes, 6);
    EXPECT_EQ(m_world->m_lastClip, 1);
    for (const auto& c : corners)
        for (int p = 0; p < 6; ++p)
            EXPECT_LE(Dot(m_world->m_planes[p].normal, c.p) - m_world->m_planes[p].d, 1e-4f) << p;
    int outside = 0;
    for (int p = 0; p < 6; ++p)
        outside += Dot(m_world->m_planes[p].normal, tVect3(2, 0, 0)) - m_world->m_planes[p].d > 0.0f;
    EXPECT_EQ(outside, 1);
    EXPECT_NEAR(m_world->m_lastBox.min.y, -0.5f, 1e-5f);
    EXPECT_NEAR(m_world->m_lastBox.max.y, 1.5f, 1e-5f);

    // Alpha 2.0 is 255, the lift raises the vertices (and their fade).
    m_world->BoxShadow(box, 0, 0, 1.0f, 2.0f, 3, 0.25f);
    f = Flushes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].shader, 3);
    for (const tVXColor& v : f[0].vertices)
    {
        EXPECT_EQ(v.pos.y, 0.25f);
        EXPECT_EQ(Alpha(v.color), 191);
    }
    // Nothing for shader -1 or a steep face; upside down the other face.
    m_world->BoxShadow(box, 0, 0, 1.0f, 1.0f, -1, 0);
    m_world->m_nPlanes = 0;
    _tBox side = box;
    side.axes = m3x3(1, 0, 0, 0, 0, 1, 0, -1, 0);   // a quarter turn about x
    TransformBox(side);
    m_world->BoxShadow(side, 0, 0, 1.0f, 1.0f, 0, 0);
    EXPECT_TRUE(Flushes().empty());
    EXPECT_EQ(m_world->m_nPlanes, 0);

    // Circle: depth 0.2 uses 1, alpha 2.0 uses 255; u and v across the box.
    m_world->m_fixed.clear();
    m_world->CircleShadow(tVect3(0, 0.5f, 0), 2.0f, 0.2f, 2.0f, 5, 0);
    f = Flushes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].shader, 5);
    EXPECT_EQ(m_world->m_lastClip, 1);
    EXPECT_NEAR(m_world->m_lastBox.min.y, -0.5f, 1e-5f);
    EXPECT_NEAR(m_world->m_lastBox.max.y, 0.8f, 1e-5f);
    ASSERT_FALSE(f[0].vertices.empty());
    EXPECT_LE(f[0].vertices.size(), 128u);
    for (const tVXColor& v : f[0].vertices)
    {
        EXPECT_EQ(Alpha(v.color), 127);
        EXPECT_NEAR(v.u, (v.pos.x + 2.0f) / 4.0f, 1e-5f);
        EXPECT_NEAR(v.v, (v.pos.z + 2.0f) / 4.0f, 1e-5f);
    }
    m_world->CircleShadow(tVect3(0, 0.5f, 0), 2.0f, 1.0f, 1.0f, -1, 0);
    EXPECT_TRUE(Flushes().empty());
}

// Without a terrain the world lays no shadow.
TEST_F(cShadowTest, AWorldWithoutTerrainDrawsNothing)
{
    cBspTree plain;
    _tBox box;
    MakeBox(1, 1, 1, box);
    plain.BoxShadow(box, 0, 0, 1, 1, 0, 0);
    plain.CircleShadow(tVect3(0, 0, 0), 1, 1, 1, 0, 0);
    tShadowData data;
    plain.DirShadow(tVect3(0, -1, 0), 5, tColor(0, 0, 0, 1), tAABB(tVect3(-1, 0, -1), tVect3(1, 1, 1)), data, 1, 1, 0);
    EXPECT_EQ(data.tris.vertexCount, 0);
    EXPECT_TRUE(Flushes().empty());
}
}   // namespace
