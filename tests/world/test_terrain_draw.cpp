// The terrain's node cache and drawing on the recording renderer: fans,
// one draw per split, draw states with the red outline, splits without a
// shader, culling that keeps nodes, the far-plane offset and the growth
// of the node cache.
#include "terrain_test_support.h"

namespace
{
// Every vertex of every block of every level enabled.
void EnableAll(cTerrain& t)
{
    for (int l = 0; l < t.levels; ++l)
        for (int z = 0; z < (1 << l); ++z)
            for (int x = 0; x < (1 << l); ++x)
                for (int v = 0; v < 5; ++v)
                    t.EnableVertex(l, x, z, v);
}
}   // namespace

TEST_F(cTerrainTest, FanMasks)
{
    struct
    {
        int mask, triangles;
    } cases[] = {
        {0xFF, 8},   // the full ring
        {0x55, 4},   // the four corners
        {0x57, 5},   // corners and the top midpoint
        {0x15, 0},   // the bottom side holds one vertex of three
        {0x05, 0},   // left and bottom sides with one vertex each
        {0x00, 0},
    };
    for (const auto& c : cases)
    {
        int first, count;
        cTerrain::GetFan(c.mask, first, count);
        EXPECT_EQ(count, c.triangles) << std::hex << c.mask;
    }
    // The full ring's fan: centre, next, current around the ring.
    int first, count;
    cTerrain::GetFan(0xFF, first, count);
    const uint16_t* idx = cTerrain::FanIndices() + first;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(idx[3 * i], 0);
        EXPECT_EQ(idx[3 * i + 1], (i + 1) % 8 + 1);
        EXPECT_EQ(idx[3 * i + 2], i + 1);
    }
}

TEST_F(cTerrainTest, EveryBlockEnabledCachesOneNodeEachAndFullFansAtTheLastLevel)
{
    cTerrain* t = MakeTerrain(3, 8);
    Prepare(*t, 1);
    EnableAll(*t);
    t->CacheBlocks();
    ASSERT_EQ(t->GetNumCachedNodes(), 1 + 4 + 16);
    int full = 0;
    for (int i = 0; i < t->numNodes; ++i)
    {
        const tTerrainNode& n = t->GetNodes()[i];
        EXPECT_TRUE(n.flags & TERRAIN_NODE_DRAWABLE);
        if ((n.flags & TERRAIN_BLOCK_CHILDREN) == TERRAIN_BLOCK_CHILDREN)
            EXPECT_EQ(n.mask, 0) << "a node whose children cover it draws nothing";
        else
        {
            EXPECT_EQ(n.mask, 0x1FF << 7);
            ++full;
        }
    }
    EXPECT_EQ(full, 16);
    // Drawn from high above (the viewer box there too): every cell as its two triangles.
    const float above[6] = {-6.0f, 30000.0f, -6.0f, 14.0f, 30010.0f, 14.0f};
    memcpy(t->updateGrid, above, sizeof(above));
    Look(World(*t, 4.0f, 30000.0f, 4.5f), World(*t, 4.0f, 0.0f, 4.0f), 120.0f, 100000.0f);
    t->Flush();
    EXPECT_EQ(DrawnTriangles().size(), 8u * 8u * 2u);

    // A larger terrain grows its cache past the first 4096 nodes.
    cTerrain* big = MakeTerrain(7, 8);
    Prepare(*big, 1);
    EnableAll(*big);
    big->CacheBlocks();
    EXPECT_EQ(big->GetNumCachedNodes(), (16384 - 1) / 3);
    EXPECT_EQ(big->maxNodes, 6144);
    EXPECT_NE(LogText().find("Nodes cache grow to 6144!\n"), std::string::npos);
    // One split, far more than a batch: drawn whenever the batch is nearly full.
    memcpy(big->updateGrid, above, sizeof(above));
    big->updateGrid[0] = big->updateGrid[2] = 0.0f;
    big->updateGrid[3] = big->updateGrid[5] = 128.0f;
    Look(World(*big, 64.0f, 1e6f, 64.5f), World(*big, 64.0f, 0.0f, 64.0f), 120.0f, 1e7f);
    m_pRender->m_drawMeshes.clear();
    big->Flush();
    ASSERT_GT(m_pRender->m_drawMeshes.size(), 8u);
    size_t triangles = 0;
    for (const tDrawMeshRecord& m : m_pRender->m_drawMeshes)
    {
        EXPECT_LE(m.vertexCount, 4096);
        EXPECT_LE(m.indices.size(), 8192u);
        EXPECT_EQ(m.shader, 100);
        triangles += m.indices.size() / 3;
    }
    EXPECT_EQ(triangles, 128u * 128u * 2u);
    sdelete(big);
    sdelete(t);
}

TEST_F(cTerrainTest, FlushDrawsOnePassPerSplitWithItsShaderAndTheOutlineByDrawState)
{
    cTerrain* t = MakeTerrain(6, 21, 2.0f, -1, 0.004f);
    t->invisible = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(4));
    t->invisible[0] = 4u << 28 | 5u << 14 | 9u;   // cells 20..23 by 36..39
    t->numInvisible = 1;
    Prepare(*t, 16);
    const tVect3 eye = World(*t, 20.0f, 30000.0f, -30.0f);
    Look(eye, World(*t, 32.0f, 0.0f, 40.0f), 100.0f, 5000.0f);
    t->Mark(eye);
    ASSERT_NE(t->GetRootNode(), TERRAIN_NODE_NONE);

    struct
    {
        uint32_t state;
        bool meshes, lines;
    } cases[] = {{0x1, true, false}, {0x11, true, true}, {0x10, false, true}, {0x0, false, false}};
    size_t trianglesDrawn = 0;
    for (const auto& c : cases)
    {
        m_pRender->m_drawMeshes.clear();
        m_pRender->m_flushes.clear();
        t->drawState = c.state;
        t->Flush();
        EXPECT_EQ(t->drawState, c.state) << "restored after the outline";
        EXPECT_EQ(!m_pRender->m_drawMeshes.empty(), c.meshes) << c.state;
        size_t lines = 0;
        for (const tFlushRecord& f : m_pRender->m_flushes)
        {
            ASSERT_EQ(f.primitive, RENDER_PRIMITIVE_LINELIST);
            EXPECT_EQ(f.shader, 7);
            for (int v = 0; v < f.vertexCount; ++v)
                ASSERT_EQ(f.Vertex<tVXColor>(v).color, 0xFFFF0000u);
            lines += size_t(f.primitives);
        }
        EXPECT_EQ(lines > 0, c.lines) << c.state;
        if (c.state == 0x1)
        {
            const std::vector<tTri> tris = DrawnTriangles();
            trianglesDrawn = tris.size();
            // One draw per split, each with its split's shader, its
            // vertices inside the split (16 cells a side) and u, v across it.
            std::set<int> shaders;
            for (const tDrawMeshRecord& m : m_pRender->m_drawMeshes)
            {
                EXPECT_TRUE(shaders.insert(m.shader).second) << "split " << m.shader - 100 << " drawn twice";
                EXPECT_EQ(m.type, RENDER_VERTEX_COLOR);
                EXPECT_EQ(m.primitive, RENDER_PRIMITIVE_TRIANGLELIST);
                EXPECT_EQ(m.primitives * 3, int(m.indices.size()));
                EXPECT_EQ(m.world.m[0][0], t->scale.x);
                EXPECT_EQ(m.world.m[3][1], t->origin.y);
                const int split = m.shader - 100, sx = split & 3, sz = split >> 2;
                for (int v = 0; v < m.vertexCount; ++v)
                {
                    const tVXColor p = m.Vertex<tVXColor>(v);
                    EXPECT_EQ(p.color, 0xFFFFFFFFu);
                    ASSERT_GE(p.pos.x, 16.0f * float(sx));
                    ASSERT_LE(p.pos.x, 16.0f * float(sx + 1));
                    ASSERT_GE(p.pos.z, 16.0f * float(sz));
                    ASSERT_LE(p.pos.z, 16.0f * float(sz + 1));
                    EXPECT_FLOAT_EQ(p.u, (p.pos.x - 16.0f * float(sx)) / 16.0f);
                    EXPECT_FLOAT_EQ(p.v, (p.pos.z - 16.0f * float(sz)) / 16.0f);
                }
            }
            EXPECT_GT(shaders.size(), 4u);
            for (const tTri& tri : tris)
            {
                const float cc = (tri.c[0] + tri.c[1] + tri.c[2]) / 3.0f, cr = (tri.r[0] + tri.r[1] + tri.r[2]) / 3.0f;
                EXPECT_FALSE(cc > 20.0f && cc < 24.0f && cr > 36.0f && cr < 40.0f) << "a triangle in the hole";
            }
        }
        if (c.state == 0x11)
        {
            EXPECT_EQ(lines, 3 * trianglesDrawn) << "three edges a triangle";
        }
    }
    sdelete(t);
}

TEST_F(cTerrainTest, SplitWithoutShaderIsDroppedAndCulledNodesAreKept)
{
    cTerrain* t = MakeTerrain(5, 3);
    Prepare(*t, 4);
    const tVect3 eye = World(*t, 16.0f, 30000.0f, -20.0f);
    Look(eye, World(*t, 16.0f, 0.0f, 16.0f), 100.0f, 5000.0f);
    t->Mark(eye);
    t->splits[2].shader = -1;
    t->Flush();
    EXPECT_NE(LogText().find("invalid shader for split 2 !\n"), std::string::npos);
    std::set<int> drawn;
    for (const tDrawMeshRecord& m : m_pRender->m_drawMeshes)
        drawn.insert(m.shader);
    EXPECT_EQ(drawn, (std::set<int>{100, 101, 103}));
    // The split's subtree left the cache: no second complaint.
    const size_t mark = LogText().size();
    t->Flush();
    EXPECT_EQ(LogText().substr(mark).find("invalid shader"), std::string::npos);

    // Looking away culls everything; the nodes stay and draw again when
    // the camera turns back, without a new update.
    Look(eye, eye + tVect3(0.0f, 50.0f, -100.0f), 60.0f, 5000.0f);
    m_pRender->m_drawMeshes.clear();
    t->Flush();
    EXPECT_TRUE(m_pRender->m_drawMeshes.empty());
    Look(eye, World(*t, 16.0f, 0.0f, 16.0f), 100.0f, 5000.0f);
    t->Flush();
    EXPECT_EQ(m_pRender->m_drawMeshes.size(), 3u);
    sdelete(t);
}

TEST_F(cTerrainTest, FarPlaneOffsetStopsShortOfTheCameraFarZ)
{
    cTerrain* t = MakeTerrain(4, 3);
    Prepare(*t, 1);
    Look(tVect3(3.0f, 40.0f, -50.0f), tVect3(10.0f, 0.0f, 60.0f), 90.0f, 2000.0f);
    cRenderCamera camera = m_pRender->GetCamera();
    camera.SetPlaneFar(500.0f);
    m_pRender->SetCamera(camera);
    const tVect3 forward = camera.GetZAxis();
    const float base = Dot(forward, camera.GetPosition());
    // The far plane in world units from the terrain's grid-unit plane.
    auto farDistance = [&](float offset) {
        t->SetClipFarOffset(offset);
        tTFrustrum f;
        t->MakeFrustrum(f);
        const _tPlane& p = m_pRender->GetCameraPlanes()[1];
        return f.planes[1].d + Dot(p.normal, t->origin) - base;
    };
    const float own = m_pRender->GetCameraPlanes()[1].d - base;
    EXPECT_NEAR(farDistance(0.0f), own, 1e-2f);
    EXPECT_NEAR(farDistance(100.0f), 600.0f, 1e-2f);
    EXPECT_NEAR(farDistance(1e6f), 2000.0f - 16.0f, 1e-2f);
    // Each plane's corner selectors follow its signs.
    tTFrustrum f;
    t->MakeFrustrum(f);
    for (const tTFrustrumPlane& p : f.planes)
    {
        EXPECT_EQ(p.nearCorner[0], p.a < 0.0f ? 3 : 0);
        EXPECT_EQ(p.farCorner[1], p.b < 0.0f ? 1 : 4);
        EXPECT_EQ(p.farCorner[2], p.c < 0.0f ? 2 : 5);
    }
    sdelete(t);
}

TEST_F(cTerrainTest, TrianglesFacingAwayFromTheViewerBoxAreNotDrawn)
{
    cTerrain* t = MakeTerrain(4, 0, 2.0f, 1000);
    Prepare(*t, 1);
    // From below the flat terrain every triangle faces away.
    const tVect3 below = World(*t, 8.0f, -3000.0f, 8.0f);
    Look(below, World(*t, 8.0f, 1000.0f, 9.0f), 120.0f, 5000.0f);
    t->Mark(below);
    t->Flush();
    EXPECT_TRUE(m_pRender->m_drawMeshes.empty());
    for (int i = 0; i < t->numNodes; ++i)
        if (t->nodes[i].mask)
        {
            EXPECT_EQ(t->nodes[i].flags & (TERRAIN_NODE_FACED | TERRAIN_NODE_DRAWABLE), TERRAIN_NODE_FACED);
        }
    // From above, after the next update, it is drawn.
    const tVect3 above = World(*t, 8.0f, 3000.0f, 8.0f);
    Look(above, World(*t, 8.0f, 1000.0f, 9.0f), 120.0f, 5000.0f);
    t->Mark(above);
    t->Flush();
    EXPECT_FALSE(m_pRender->m_drawMeshes.empty());
    sdelete(t);
}
