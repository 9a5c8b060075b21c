// Debug drawing and world statistics on a recording null renderer: the
// frame buffers, the overlays and their colours, the invisible-brush
// windings, the leaf levels, the visible-triangle counts and the drawing
// profile's result file.
#include <cmath>
#include <string>
#include <vector>

#include "world_test_support.h"

#include "io/stream_endian.h"
#include "model/model_manager.h"
#include "platform/mm_timer.h"
#include "render/render_camera.h"
#include "tests/render/null_render_support.h"
#include "world/light_engine.h"

namespace
{

// One line as the renderer received it, with the indices already resolved to positions. The colour
// is that of its first vertex.
struct tDebugLineSeen
{
    tVect3 a, b;
    uint32_t colour;
};
struct tDebugTriSeen
{
    tVect3 a, b, c;
    uint32_t colour;
};

const int kDebugTriShader = 7;
const int kDebugLineShader = 5;

// The tests share one cycle: load a map, stamp the parts that should count as visible with a frame
// number, call one drawing method, then let Take turn the recorded batches into plain lines and
// triangles. Expected counts are worked out from the world's own arrays, so they follow the
// generated map.
class cWorldDebugTest : public cNullRenderTest
{
protected:
    void SetUp() override
    {
        cNullRenderTest::SetUp();
        // The drawing switches are statics, so they are reset both before and after each test;
        // otherwise an overlay left on would add lines to the next test's counts.
        ResetDebugStatics();
        SetMessageBoxAnswer(IDOK);
        cRender::SetLineShader(kDebugLineShader);
        cRender::SetTriangleShader(kDebugTriShader);
        ASSERT_EQ(WorldGenWriteContent(m_dir.c_str()), 1);
        ASSERT_EQ(shaderManager->ExecuteScript(WORLDGEN_SHADER_SCRIPT), 1);
        // Both managers exist before LoadMap makes the world. TearDown deletes the world first and
        // then the managers in reverse order, so the world never outlives them.
        modelManager = snew<cModelManager>();
        lightEngine = snew<cLightEngine>();
    }
    void TearDown() override
    {
        quietsdelete(m_world);
        quietsdelete(lightEngine);
        quietsdelete(modelManager);
        // Takes out the scripted clock that the profile test installs, so later tests do not run
        // on it.
        SetTimeSource(nullptr);
        SetMessageBoxAnswer(0);
        ResetDebugStatics();
        cNullRenderTest::TearDown();
    }
    static void ResetDebugStatics()
    {
        cBspTree::SetDefaultDrawFlags();
        cBspTree::drawmode = 1;
        cBspTree::updateCtb = cBspTree::updateCtbInfo = cBspTree::updateBezierLodError = 1;
        cBspTree::lastCameraLeaf = -1;
        cBspTree::inCompiler = cBspTree::inViewer = cBspTree::useServer = 0;
        g_bsp = nullptr;
        cBspModel::pBsp = nullptr;
    }
    void LoadMap(const char* preset = "tworooms", const int* args = nullptr,
                 const tWorldGenOptions& options = tWorldGenOptions())
    {
        // The map is written under m_dir but loaded by its bare name, so the load also depends on
        // the file lookup reaching the test's folder.
        ASSERT_EQ(WorldGenWrite(preset, args, (m_dir + "/dbg.bsp").c_str(), options), 1);
        m_world = snew<cBspTree>();
        ASSERT_EQ(m_world->Load("dbg.bsp", 0x1FF, 1), 1) << LogText();
    }
    // What the renderer drew since the last call.
    void Take(std::vector<tDebugLineSeen>& lines, std::vector<tDebugTriSeen>& tris)
    {
        lines.clear();
        tris.clear();
        // Taking the renderer's batches also empties its recording. A call whose result is not
        // looked at therefore serves to throw away what was drawn before the step under test.
        for (const tNullFlush& f : m_pRender->Take())
        {
            if (f.vertices.empty())
                continue;
            // Lines use the indices in pairs and triangles in threes: 0 and 1 make the first line,
            // 2 and 3 the next. Leftover indices that do not fill a whole primitive are ignored.
            if (f.primitive == RENDER_PRIMITIVE_LINELIST)
                for (size_t i = 0; i + 1 < f.indices.size(); i += 2)
                    lines.push_back({f.vertices[f.indices[i]].pos, f.vertices[f.indices[i + 1]].pos,
                                     f.vertices[f.indices[i]].color});
            else if (f.primitive == RENDER_PRIMITIVE_TRIANGLELIST)
                for (size_t i = 0; i + 2 < f.indices.size(); i += 3)
                    tris.push_back({f.vertices[f.indices[i]].pos, f.vertices[f.indices[i + 1]].pos,
                                    f.vertices[f.indices[i + 2]].pos, f.vertices[f.indices[i]].color});
        }
    }
    // Only leaf l and its own surfaces carry the record's frame.
    tBspFlush StampOnly(int l)
    {
        tBspFlush record = {};
        // The number 777 is an arbitrary stamp, but OverlayTriangles compares with the same value,
        // so the two must change together. All other stamps are zeroed first, which leaves leaf l
        // and its surface range as the only match.
        record.drawFrame = 777;
        for (int i = 0; i < m_world->m_nLeafs; ++i)
            m_world->m_pLeafs[i].drawFrame = 0;
        for (int s = 0; s < m_world->m_nSurfs; ++s)
            m_world->m_pSurfs[s].drawFrame = 0;
        m_world->m_pLeafs[l].drawFrame = 777;
        for (int k = 0; k < m_world->m_pLeafs[l].numSurfs; ++k)
            m_world->m_pSurfs[m_world->m_pLeafs[l].firstSurf + k].drawFrame = 777;
        return record;
    }
    // The first leaf with own surfaces holding triangles.
    int LeafWithSurfs()
    {
        // Only the leaf's first surface is checked for a triangle, because the tests compare the
        // first triangle drawn with that surface's shade. If no leaf fits, the result is -1.
        for (int l = 0; l < m_world->m_nLeafs; ++l)
            if (m_world->m_pLeafs[l].numSurfs > 0 && m_world->m_pSurfs[m_world->m_pLeafs[l].firstSurf].numIndices >= 3)
                return l;
        return -1;
    }
    int TrianglesOfLeaf(int l)
    {
        int n = 0;
        for (int k = 0; k < m_world->m_pLeafs[l].numSurfs; ++k)
            n += m_world->m_pSurfs[m_world->m_pLeafs[l].firstSurf + k].numIndices / 3;
        return n;
    }
    // What an overlay draws for the stamped leaf: its own surfaces and the
    // stamped side surfaces of its brush groups' brushes.
    int OverlayTriangles(int l)
    {
        // A surface that belongs to the leaf and is also a side of one of its brushes counts
        // twice, since the overlays draw it once for each. Sides with a negative surface index
        // have nothing to draw.
        int n = TrianglesOfLeaf(l);
        const tBspLeaf& leaf = m_world->m_pLeafs[l];
        for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
            for (int b = m_world->m_pBrushGroups[g].firstBrush;
                 b < m_world->m_pBrushGroups[g].firstBrush + m_world->m_pBrushGroups[g].numBrushes; ++b)
                for (int k = 0; k < m_world->m_pBrushes[b].numSides; ++k)
                {
                    const int s = m_world->m_pBrushSides[m_world->m_pBrushes[b].firstSide + k].surf;
                    if (s >= 0 && m_world->m_pSurfs[s].drawFrame == 777)
                        n += m_world->m_pSurfs[s].numIndices / 3;
                }
        return n;
    }
    cNullRecordingRender* Rec() { return m_pRender; }

    cBspTree* m_world = nullptr;
    std::vector<tDebugLineSeen> m_lines;
    std::vector<tDebugTriSeen> m_tris;
};

}  // namespace

TEST_F(cWorldDebugTest, FrameBuffersDropWhenFullAndDrawLinesBoxesThenTriangles)
{
    LoadMap();
    // The lines carry their number as x. With room for 2048, the last one kept has x = 2047, which
    // shows that the newest line is dropped and the oldest are not overwritten.
    for (int i = 0; i < 2049; ++i)
        m_world->AddDebugLine(tVect3(float(i), 0, 0), tVect3(float(i), 1, 0), 0xFF112233u);
    EXPECT_EQ(m_world->GetNumFrameDebugLines(), 2048) << "the 2049th line is dropped";
    m_world->AddDebugAABB(tAABB(tVect3(0, 0, 0), 1.0f), 0xFF445566u);
    m_world->AddDebugTri(tVect3(0, 0, 0), tVect3(1, 0, 0), tVect3(0, 1, 0), 0xFF778899u);
    // Discards whatever was recorded so far, so the counts below belong to FlushDebugBuf alone.
    Take(m_lines, m_tris);
    m_world->FlushDebugBuf();
    Take(m_lines, m_tris);
    // A box is drawn as its 12 edges. They follow the 2048 lines, so the box colour starts at
    // index 2048.
    ASSERT_EQ(m_lines.size(), 2048u + 12u);
    EXPECT_EQ(m_lines[2047].colour, 0xFF112233u);
    EXPECT_EQ(m_lines[2047].a.x, 2047.0f);
    EXPECT_EQ(m_lines[2048].colour, 0xFF445566u) << "the box after the lines";
    ASSERT_EQ(m_tris.size(), 1u);
    EXPECT_EQ(m_tris[0].colour, 0xFF778899u);
    EXPECT_EQ(m_world->GetNumFrameDebugLines(), 0);
    EXPECT_EQ(m_world->GetNumFrameDebugTris(), 0);
    EXPECT_EQ(m_world->GetNumFrameDebugBoxes(), 0);
    m_world->AddDebugLine(tVect3(0, 0, 0), tVect3(0, 0, 1), 0xFF000001u);
    EXPECT_EQ(m_world->GetNumFrameDebugLines(), 1) << "stored again after the flush";
}

TEST_F(cWorldDebugTest, StaticListsGrowBy256AndKeepTheirRecords)
{
    LoadMap();
    // Loading may already have stored some lines, so count and capacity are compared with their
    // values from before.
    const int before = m_world->m_debugLines.count, room = m_world->m_debugLines.capacity;
    for (int i = 0; i < 300; ++i)
        m_world->AddStaticDebugLine(tVect3(float(i), 2, 3), tVect3(4, 5, 6), 0xFF00FF00u);
    EXPECT_EQ(m_world->m_debugLines.count, before + 300);
    EXPECT_GE(m_world->m_debugLines.capacity, before + 300);
    // Only the added room has to be a multiple of 256: a list starting with none would need two
    // steps, 512 records, to hold 300 lines.
    EXPECT_EQ((m_world->m_debugLines.capacity - room) % 256, 0);
    // A record is 28 bytes: two points of three floats each, then the colour at offset 24.
    // LoadLE32 reads the raw bits, which is why the expected x is the bit pattern of 299.0f.
    const uint8_t* last = m_world->m_debugLines.records + size_t(before + 299) * 28;
    EXPECT_EQ(LoadLE32(last), 0x43958000u) << "299.0f";
    EXPECT_EQ(LoadLE32(last + 24), 0xFF00FF00u);
}

TEST_F(cWorldDebugTest, ShadeScalesTheBaseColour)
{
    LoadMap();
    ASSERT_NE(m_world->m_pShadeBytes, nullptr);
    // The expected colours fit each channel times the shade byte, divided by 256 and rounded down,
    // with full alpha added. Shade 128 turns 0xFF into 0x7F and 0x7F into 0x3F. Even shade 255
    // leaves 0xFE, so full brightness is not reached.
    m_world->m_pShadeBytes[0] = 128;
    EXPECT_EQ(m_world->DebugShade(0x00FF00u, 0), 0xFF007F00u);
    EXPECT_EQ(m_world->DebugShade(0xFF7F00u, 0), 0xFF7F3F00u);
    m_world->m_pShadeBytes[0] = 255;
    EXPECT_EQ(m_world->DebugShade(0xFFFFFFu, 0), 0xFFFEFEFEu);
}

TEST_F(cWorldDebugTest, VisCountColoursFollowTheThresholds)
{
    LoadMap();
    const int leaf = LeafWithSurfs();
    ASSERT_GE(leaf, 0);
    m_world->MakeVisCount();
    ASSERT_NE(m_world->m_pVisCount, nullptr);
    // Up to 5000 the colour is green; then red rises until 7500 gives yellow, and green falls
    // until 10000 gives red. At 6250 half of the first ramp is done, 255 * 1250 / 2500 = 127, or
    // 0x7F. Larger counts stay red.
    const struct
    {
        int count;
        uint32_t rgb;
    } cases[] = {{0, 0x00FF00u},     {5000, 0x00FF00u}, {6250, 0x7FFF00u}, {7500, 0xFFFF00u},
                 {8750, 0xFF7F00u}, {10000, 0xFF0000u}, {20000, 0xFF0000u}};
    const int surf = m_world->m_pLeafs[leaf].firstSurf;
    for (const auto& c : cases)
    {
        // The computed count is overwritten, so the colour depends on the number in the table and
        // not on what the generated map happens to show.
        m_world->m_pVisCount[leaf] = c.count;
        tBspFlush record = StampOnly(leaf);
        m_world->FlushVisCount(record);
        Take(m_lines, m_tris);
        ASSERT_EQ(int(m_tris.size()), OverlayTriangles(leaf)) << c.count;
        // The leaf's own surfaces are drawn first, so triangle 0 belongs to its first surface and
        // takes that surface's shade.
        EXPECT_EQ(m_tris[0].colour, m_world->DebugShade(c.rgb, surf)) << c.count;
    }
}

TEST_F(cWorldDebugTest, VisCountIsBuiltOnceWithItsFigures)
{
    LoadMap();
    m_world->MakeVisCount();
    m_world->MakeVisCount();
    // The second call has to find the table already built; a rebuild would log the line again.
    EXPECT_EQ(CountOf(LogText(), "generating vis count..."), 1);
    for (int l = 0; l < m_world->m_nLeafs; ++l)
        EXPECT_GE(m_world->m_pVisCount[l], TrianglesOfLeaf(l)) << "a leaf sees its own surfaces";
    EXPECT_LE(m_world->m_nVisCountMin, m_world->m_fVisCountAvg);
    EXPECT_GE(float(m_world->m_nVisCountMax), m_world->m_fVisCountAvg);
    EXPECT_GT(m_world->m_nVisCountMax, 0);
}

TEST_F(cWorldDebugTest, LeafLevelsAreDepthsAndEqualLevelsDrawBlack)
{
    // The viewer switch must be on before the map is loaded, because the test expects the leaf
    // levels to be there straight after the load.
    cBspTree::inViewer = 1;
    LoadMap();
    ASSERT_NE(m_world->m_pLeafLevels, nullptr);
    // The starting values lie beyond any depth the map can have, so the first leaf replaces both.
    int lo = 1 << 30, hi = -1;
    for (int l = 0; l < m_world->m_nLeafs; ++l)
    {
        int depth = 0;
        // Counts the nodes from the leaf up to the root, whose parent is negative. A leaf hanging
        // directly on the root has depth 1.
        for (int n = m_world->m_pLeafs[l].parent; n >= 0; n = m_world->m_pNodes[n].parent)
            ++depth;
        EXPECT_EQ(m_world->m_pLeafLevels[l], depth) << "leaf " << l;
        lo = std::min(lo, depth);
        hi = std::max(hi, depth);
    }
    EXPECT_EQ(m_world->m_nLeafLevelMin, lo);
    EXPECT_EQ(m_world->m_nLeafLevelMax, hi);

    const int leaf = LeafWithSurfs();
    tBspFlush record = StampOnly(leaf);
    // With the lowest and highest level equal there is no range to place a level in, and the view
    // has to draw black.
    m_world->m_nLeafLevelMin = m_world->m_nLeafLevelMax = m_world->m_pLeafLevels[leaf];
    m_world->FlushLevels(record);
    Take(m_lines, m_tris);
    ASSERT_EQ(int(m_tris.size()), OverlayTriangles(leaf));
    for (const tDebugTriSeen& t : m_tris)
        EXPECT_EQ(t.colour, 0xFF000000u);
    // The level table still exists at this point, so the empty result comes from the switch and
    // not from missing data.
    cBspTree::inViewer = 0;
    m_world->FlushLevels(record);
    Take(m_lines, m_tris);
    EXPECT_TRUE(m_tris.empty()) << "only in a viewer";
}

TEST_F(cWorldDebugTest, LeafAndZonePalettes)
{
    LoadMap();
    const int leaf = LeafWithSurfs();
    const int surf = m_world->m_pLeafs[leaf].firstSurf;
    tBspFlush record = StampOnly(leaf);
    m_world->FlushLeafs(record);
    Take(m_lines, m_tris);
    ASSERT_EQ(int(m_tris.size()), OverlayTriangles(leaf));
    // The palette has 22 colours and wraps around, so leaf 25 gets the colour of leaf 3.
    EXPECT_EQ(m_tris[0].colour, m_world->DebugShade(cBspTree::debugPalette[leaf % 22], surf));
    int zone = -1;
    // The zone is found through the zones' leaf ranges, in which the end, firstLeaf + numLeafs, is
    // already outside.
    for (int z = 0; z < m_world->m_nZones; ++z)
        if (leaf >= m_world->m_pZones[z].firstLeaf && leaf < m_world->m_pZones[z].firstLeaf + m_world->m_pZones[z].numLeafs)
            zone = z;
    ASSERT_GE(zone, 0);
    // The same record is used again, since drawing the leaf view leaves the stamps in place.
    m_world->FlushZones(record);
    Take(m_lines, m_tris);
    ASSERT_EQ(int(m_tris.size()), OverlayTriangles(leaf));
    EXPECT_EQ(m_tris[0].colour, m_world->DebugShade(cBspTree::debugPalette[zone % 22], surf));
}

TEST_F(cWorldDebugTest, WireViewDrawsPendingLightMapWhiteOnceAndOutlinesPortals)
{
    LoadMap();
    const int leaf = LeafWithSurfs();
    const int surf = m_world->m_pLeafs[leaf].firstSurf;
    tBspFlush record = StampOnly(leaf);
    // All portals lose the flag before the first one gets it back, so exactly one portal is
    // outlined and adds four lines.
    for (int z = 0; z < m_world->m_nZonePortals; ++z)
        m_world->m_pZonePortals[z].flags &= ~uint32_t(ZONE_PORTAL_OUTLINED);
    ASSERT_GT(m_world->m_nZonePortals, 0);
    m_world->m_pZonePortals[0].flags |= ZONE_PORTAL_OUTLINED;
    // Bit 0x100 marks a light map change still to be handled. The wire view shows such a surface
    // in white once and clears the bit, so the second pass must see the zone colour.
    m_world->m_pSurfs[surf].flags |= 0x100;
    const uint32_t zoneColour = 0xFF000000u | cBspTree::debugPalette[m_world->m_pLeafs[leaf].zone % 22];
    for (int pass = 0; pass < 2; ++pass)
    {
        m_world->FlushWire(record);
        Take(m_lines, m_tris);
        EXPECT_TRUE(m_tris.empty());
        // Triangles give three edges each, and an edge shared by two triangles is drawn twice, so
        // the count needs no merging. The four portal edges come before them all.
        ASSERT_EQ(int(m_lines.size()), 4 + 3 * OverlayTriangles(leaf));
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(m_lines[size_t(i)].colour, 0xFFFFFF00u);
            EXPECT_EQ(VectLen(m_lines[size_t(i)].a - m_world->m_pZonePortals[0].corners[i]), 0.0f);
        }
        const int first = m_world->m_pSurfs[surf].numIndices;   // the pending surface's edges come first
        EXPECT_EQ(m_lines[4].colour, pass == 0 ? 0xFFFFFFFFu : zoneColour) << pass;
        EXPECT_EQ(m_lines[size_t(4 + first - 1)].colour, pass == 0 ? 0xFFFFFFFFu : zoneColour) << pass;
        // This is where the leaf's own surfaces end and the brush sides begin. The line just
        // before it has the zone colour in the first pass too, so the last surface must be a
        // different one from the pending surface.
        const size_t own = size_t(4 + 3 * TrianglesOfLeaf(leaf));
        EXPECT_EQ(m_lines[own - 1].colour, zoneColour);
        for (size_t i = own; i < m_lines.size(); ++i)
        {
            const uint32_t c = m_lines[i].colour;
            EXPECT_TRUE(c == 0xFF0000FFu || c == 0xFF00FF00u || c == 0xFFFF0000u) << "brush side edges " << c;
        }
        EXPECT_EQ(m_world->m_pSurfs[surf].flags & 0x100, 0u) << "the pending change is dropped";
    }
}

TEST_F(cWorldDebugTest, BoundViewDrawsPlacementsEntitiesAndTheirRings)
{
    LoadMap();
    ASSERT_GT(m_world->m_nStaticModels, 0);
    // All overlays are turned off before the bounds alone go on, so each recorded line comes from
    // a box.
    cBspTree::SetDrawFlags(0);
    cBspTree::drawBound = 1;
    cBspTree::drawmode = 0;
    cTestBox box(tAABB(tVect3(10, 20, 30), 1.0f));
    box.m_nBoundColor = 0xFF123456u;
    // With these two property bits the entity gets two rings around its own box, which is why
    // three boxes are drawn for it.
    box.SetProps(0x40 | 0x200);
    tBspFlushModel listed = {0, 0};
    tBspFlush record = {};
    record.drawFrame = 5;
    record.numModels = 1;
    record.models = &listed;
    record.numEnts = 1;
    record.ents[0] = &box;
    m_world->FlushDebug(record);
    Take(m_lines, m_tris);
    ASSERT_EQ(m_lines.size(), 4u * 12u) << "placement, entity and two rings";
    const uint32_t colours[4] = {0xFF00FF00u, 0xFF123456u, 0xFFFF00FFu, 0xFF0000FFu};
    // How far each box reaches beyond the entity's own, whose largest x is 10 + 1 = 11; the rings
    // end at 11.1 and 11.3. The -1 marks the placement, which is compared with its own stored
    // bound instead.
    const float grow[4] = {-1.0f, 0.0f, 0.1f, 0.3f};
    for (int b = 0; b < 4; ++b)
    {
        tAABB seen;
        // Init makes the box empty, so adding both ends of the 12 edges rebuilds exactly the box
        // that was drawn.
        seen.Init();
        for (int k = 0; k < 12; ++k)
        {
            EXPECT_EQ(m_lines[size_t(b * 12 + k)].colour, colours[b]) << b;
            seen.Add(m_lines[size_t(b * 12 + k)].a);
            seen.Add(m_lines[size_t(b * 12 + k)].b);
        }
        if (grow[b] >= 0.0f)
            EXPECT_NEAR(seen.max.x, 11.0f + grow[b], 1e-5f) << b;
        else
            EXPECT_EQ(seen.max.x, m_world->m_pStaticModels[0].bound.max.x);
    }
}

TEST_F(cWorldDebugTest, InvisibleBrushSidesAreClippedClosedAndFacingOut)
{
    LoadMap();
    ASSERT_GT(m_world->m_nInvBrushes, 0);
    m_world->GenerateInvBrushesSides();
    // The second call must change nothing: the log line may appear only once.
    m_world->GenerateInvBrushesSides();
    EXPECT_EQ(CountOf(LogText(), "generating inv brushes sides..."), 1);
    for (int i = 0; i < m_world->m_nInvBrushes; ++i)
    {
        const tBspInvBrush& brush = m_world->m_pInvBrushes[i];
        for (int p = 0; p < brush.numPlanes; ++p)
        {
            const cBspTree::tBspWinding& w = m_world->m_ppInvBrushWindings[i][p];
            ASSERT_GE(w.numPoints, 3) << i << " " << p;
            const _tPlane& own = m_world->m_pPlanes[brush.planes[p]];
            // The cross product of two successive edges points to the side from which the points
            // run counter-clockwise. A positive dot product with the plane normal means the
            // winding faces out of the brush.
            const tVect3 n = Cross(w.points[1] - w.points[0], w.points[2] - w.points[1]);
            EXPECT_GT(Dot(n, own.normal), 0.0f) << "wound along the plane normal";
            for (int k = 0; k < w.numPoints; ++k)
            {
                EXPECT_NEAR(Dot(own.normal, w.points[k]), own.d, 1e-3f);
                // The normals point outwards, so a point within the brush has a distance of zero
                // or less to every plane. A positive one would mean that plane failed to clip the
                // winding.
                for (int q = 0; q < brush.numPlanes; ++q)
                    EXPECT_LE(Dot(m_world->m_pPlanes[brush.planes[q]].normal, w.points[k]) -
                                  m_world->m_pPlanes[brush.planes[q]].d,
                              1e-3f);
            }
        }
    }
    // With sides the invisible view outlines them; without, boxes.
    cBspTree::drawInvisibleSides = 0;
    const int leaf = [&] {
        for (int l = 0; l < m_world->m_nLeafs; ++l)
            if (m_world->m_pLeafs[l].numInvBrushes)
                return l;
        return -1;
    }();
    ASSERT_GE(leaf, 0);
    tBspFlush record = StampOnly(leaf);
    // Ordinary brushes lose bit 0x8, so they add no lines and the count below is 12 for each
    // invisible brush of the leaf.
    for (int b = 0; b < m_world->m_nBrushes; ++b)
        m_world->m_pBrushes[b].flags &= ~0x8u;
    m_world->DrawInvisible(record);
    Take(m_lines, m_tris);
    EXPECT_EQ(int(m_lines.size()), 12 * m_world->m_pLeafs[leaf].numInvBrushes);
    const int first = m_world->m_pLeafs[leaf].invBrushList[0];
    // Green stands for a brush tied to a model and is tested first, so it wins over the blue of
    // contents bit 0x400. All others are magenta.
    const uint32_t want = m_world->m_pInvBrushModels[first] != -1 ? 0xFF00FF00u
                          : (m_world->m_pInvBrushes[first].contents & 0x400) ? 0xFF0000FFu
                                                                             : 0xFFFF00FFu;
    EXPECT_EQ(m_lines[0].colour, want);
    cBspTree::drawInvisibleSides = 1;
    m_world->DrawInvisible(record);
    Take(m_lines, m_tris);
    int outline = 0;
    // A closed winding has as many edges as points. Only the first brush is summed, and the leaf
    // may list more, so the result is a lower bound.
    for (int p = 0; p < m_world->m_pInvBrushes[first].numPlanes; ++p)
        outline += m_world->m_ppInvBrushWindings[first][p].numPoints;
    EXPECT_GE(int(m_lines.size()), outline);
    EXPECT_FALSE(m_tris.empty()) << "sides filled with the invisible-brush shader";
    EXPECT_EQ(m_tris[0].colour >> 24, 0x3Fu);
    m_world->ClearInvBrushesSides();
    EXPECT_EQ(m_world->m_ppInvBrushWindings, nullptr);
    cBspTree::drawInvisibleSides = 0;
}

TEST_F(cWorldDebugTest, WindingNeedingMoreThan32PointsIsDropped)
{
    // A 40-sided prism by hand: its caps would need 40 points, its sides 4.
    cBspTree world;
    std::vector<_tPlane> planes(42);
    std::vector<int32_t> indices(42);
    for (int i = 0; i < 40; ++i)
    {
        // The side planes are 9 degrees apart and all at distance 1 from the axis; plane 10
        // therefore has the normal (0, 0, 1), within rounding.
        const float a = float(i) * 6.2831853f / 40.0f;
        planes[size_t(i)].normal = tVect3(std::cos(a), 0.0f, std::sin(a));
        planes[size_t(i)].d = 1.0f;
    }
    planes[40].normal = tVect3(0, 1, 0);
    planes[40].d = 1.0f;
    planes[41].normal = tVect3(0, -1, 0);
    planes[41].d = 1.0f;
    for (int i = 0; i < 42; ++i)
    {
        planes[size_t(i)].type = PLANE_GENERAL;
        indices[size_t(i)] = i;
    }
    tBspInvBrush brush = {};
    brush.numPlanes = 42;
    brush.planes = indices.data();
    // The prism's edges lie about 1.003 from the axis, so a bound of 1.1 leaves room around it and
    // cuts nothing off.
    brush.bound = tAABB(tVect3(-1.1f, -1.1f, -1.1f), tVect3(1.1f, 1.1f, 1.1f));
    world.m_nPlanes = 42;
    world.m_pPlanes = planes.data();
    world.m_nInvBrushes = 1;
    world.m_pInvBrushes = &brush;
    world.GenerateInvBrushesSides();
    ASSERT_NE(world.m_ppInvBrushWindings, nullptr);
    for (int p = 0; p < 40; ++p)
        EXPECT_EQ(world.m_ppInvBrushWindings[0][p].numPoints, 4) << p;
    // A dropped winding is left with no points and a null pointer, so code that walks windings has
    // to accept a count of 0. The brush's other sides are kept.
    EXPECT_EQ(world.m_ppInvBrushWindings[0][40].numPoints, 0);
    EXPECT_EQ(world.m_ppInvBrushWindings[0][40].points, nullptr);
    EXPECT_EQ(world.m_ppInvBrushWindings[0][41].numPoints, 0);
    world.ClearInvBrushesSides();
    // The arrays belong to this test's local variables. They are detached before the world goes
    // out of scope, so its destructor finds nothing there to release.
    world.m_nPlanes = world.m_nInvBrushes = 0;
    world.m_pPlanes = nullptr;
    world.m_pInvBrushes = nullptr;
}

TEST_F(cWorldDebugTest, LeafHullAndHitCacheOverlays)
{
    LoadMap();
    ASSERT_GT(m_world->m_nLeafHulls, 0);
    m_world->DrawLeafHull(0);
    Take(m_lines, m_tris);
    ASSERT_FALSE(m_lines.empty());
    // The hull is cut from the leaf, so its lines must stay inside the leaf's bound apart from a
    // small rounding slack.
    const tAABB& box = m_world->m_pLeafs[0].bound;
    for (const tDebugLineSeen& l : m_lines)
    {
        EXPECT_EQ(l.colour, 0xFFFFFFFFu);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_GE(l.a[k], box.min[k] - 1e-3f);
            EXPECT_LE(l.a[k], box.max[k] + 1e-3f);
        }
    }
    m_world->DrawLeafHull(m_world->m_nLeafs);   // out of range: nothing
    Take(m_lines, m_tris);
    EXPECT_TRUE(m_lines.empty());

    m_world->SetHitCache(m_world->m_pLeafs[0].bound, 0x107ABD);
    const tBspHitCache& c = m_world->GetHitCache();
    m_world->DrawHitCache();
    Take(m_lines, m_tris);
    // Each brush, invisible brush, surface and patch in the cache gives a box of 12 lines, and the
    // cache's own box adds one more. Three cached items would make 48 lines.
    ASSERT_EQ(int(m_lines.size()), 12 * (c.nBrushes + c.nInvBrushes + c.nSurfs + c.nPatches + 1));
    EXPECT_EQ(m_lines.back().colour, 0xFF0000FFu) << "the cache's own box last";
}

TEST_F(cWorldDebugTest, ProfileOfOneLeafWritesHeaderAndSixteenTimes)
{
    const int args[1] = {1};
    tWorldGenOptions options;
    options.mapId = 0x12345678u;
    LoadMap("corridor", args, options);
    ASSERT_EQ(m_world->m_nLeafs, 1);
    // Bit 0 marks a leaf that touches the sky. It is cleared so that the profile measures this
    // leaf and does not pass over it.
    m_world->m_pLeafs[0].flags &= ~1u;
    // The clock is static because a lambda that is used as a plain function cannot capture a
    // local. Each reading is 7 ms after the last, so a time taken between two successive readings
    // is exactly 7.
    static DWORD clock = 1000;
    SetTimeSource([]() -> DWORD { return clock += 7; });
    const cRenderCamera camera = render->GetCamera();
    const int mode = cBspTree::drawmode = 0x10;
    std::string path = m_dir + "/profile.bin";
    m_world->DrawProfile(&path[0], 1.5f, 1);
    const std::string bytes = ReadWholeFile(path);
    // A header of three 32-bit words is followed by sixteen times of four bytes: 12 + 64 = 76
    // bytes. The size stays the same when the times are left at -1.
    ASSERT_EQ(bytes.size(), 12u + 64u);
    EXPECT_EQ(LoadLE32(&bytes[0]), 0xEEEEEEE1u);
    EXPECT_EQ(LoadLE32(&bytes[4]), 0x12345678u);
    EXPECT_EQ(LoadLE32(&bytes[8]), 16u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(int32_t(LoadLE32(&bytes[12 + 4 * k])), 7) << k;
    EXPECT_EQ(CountOf(LogText(), "leaf 0/1; times 7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7"), 1);
    EXPECT_EQ(cBspTree::drawmode, mode) << "restored";
    EXPECT_EQ(VectLen(render->GetCameraPos() - camera.GetPosition()), 0.0f) << "camera restored";

    // A leaf touching the sky keeps -1.
    m_world->m_pLeafs[0].flags |= 1;
    m_world->DrawProfile(&path[0], 1.5f, 1);
    const std::string sky = ReadWholeFile(path);
    ASSERT_EQ(sky.size(), 76u);
    EXPECT_EQ(LoadLE32(&sky[12]), 0xFFFFFFFFu);
    // A leaf whose every standing point is in solid is logged and keeps -1.
    m_world->m_pLeafs[0].flags &= ~1u;
    // Moving the leaf's bound 10000 units away puts all the points tried for the camera outside
    // the level, where they count as solid.
    m_world->m_pLeafs[0].bound.min.x += 10000.0f;
    m_world->m_pLeafs[0].bound.max.x += 10000.0f;
    m_world->DrawProfile(&path[0], 1.5f, 1);
    EXPECT_EQ(CountOf(LogText(), "leaf 0/1 in solid"), 1);
    const std::string solid = ReadWholeFile(path);
    ASSERT_EQ(solid.size(), 76u);
    // Offset 60 is the last of the sixteen times, while the sky case above looks at the first.
    EXPECT_EQ(LoadLE32(&solid[12 + 60]), 0xFFFFFFFFu);
    // A path that cannot be opened: nothing is written.
    std::string bad = m_dir + "/no/such/dir/p.bin";
    m_world->DrawProfile(&bad[0], 1.5f, 1);
    EXPECT_EQ(ReadWholeFile(bad).size(), 0u);
}

TEST_F(cWorldDebugTest, FlushDebugStepsDrawWhatWasStamped)
{
    LoadMap();
    // Everything carries the record's frame.
    tBspFlush record = {};
    record.drawFrame = 777;
    for (int i = 0; i < m_world->m_nLeafs; ++i)
        m_world->m_pLeafs[i].drawFrame = 777;
    for (int s = 0; s < m_world->m_nSurfs; ++s)
        m_world->m_pSurfs[s].drawFrame = 777;
    for (int g = 0; g < m_world->m_nBrushGroups; ++g)
        m_world->m_pBrushGroups[g].frame = 777;
    for (int i = 0; i < m_world->m_nStaticModels; ++i)
        m_world->m_pStaticModels[i].drawFrame = 777;
    ASSERT_NE(m_world->m_pBezierFrames, nullptr);
    for (int p = 0; p < m_world->m_nBeziers; ++p)
        m_world->m_pBezierFrames[p] = 777;
    // The expected numbers are one line for each vertex of the surfaces that have vertices, and
    // one for each point of a portal, whose closed outline has as many edges as points.
    int normals = 0, portalLines = 0;
    for (int s = 0; s < m_world->m_nSurfs; ++s)
        normals += m_world->m_pSurfs[s].verts ? m_world->m_pSurfs[s].numVerts : 0;
    for (int i = 0; i < m_world->m_nPrtPortals; ++i)
        portalLines += m_world->m_pPrtPortals[i].numPoints;
    ASSERT_GT(m_world->m_nStaticModels, 0);
    // The low three bits choose the box colour. They are set to 2 alone, so the first box has a
    // known colour whatever the generator stored.
    m_world->m_pStaticModels[0].flags = (m_world->m_pStaticModels[0].flags & ~7u) | 0x2;
    // Each case points at the static switch it turns on, so the loop can show one overlay at a
    // time and compare its line count exactly.
    const struct
    {
        int* on;
        int lines;
        uint32_t colour;   // of the first line
        const char* what;
    } cases[] = {
        {&cBspTree::drawNormals, normals, 0xFFFFFF00u, "vertex normals"},
        {&cBspTree::drawPortals, portalLines, 0xFFFFFF00u, "portal windings"},
        {&cBspTree::drawBrushGroups, 12 * (m_world->m_nBrushGroups + m_world->m_nBeziers), 0xFFFF7F00u,
         "brush-group then patch boxes"},
    };
    for (const auto& c : cases)
    {
        cBspTree::SetDrawFlags(0);
        cBspTree::drawmode = 0;
        *c.on = 1;
        m_world->FlushDebug(record);
        Take(m_lines, m_tris);
        *c.on = 0;
        ASSERT_EQ(int(m_lines.size()), c.lines) << c.what;
        EXPECT_EQ(m_lines[0].colour, c.colour) << c.what;
    }
    // The placement boxes after the count view, in their flag colours.
    cBspTree::SetDrawFlags(0);
    cBspTree::drawModels = 1;
    // This mode adds the count view, which draws filled triangles, so the recorded lines can still
    // be counted as placement boxes alone.
    cBspTree::drawmode = 0x1000;
    m_world->FlushDebug(record);
    Take(m_lines, m_tris);
    EXPECT_FALSE(m_tris.empty()) << "the count view";
    ASSERT_EQ(int(m_lines.size()), 12 * m_world->m_nStaticModels) << "no instances: boxes only";
    EXPECT_EQ(m_lines[0].colour, 0xFFFF7F00u);
    // The lowest set bit decides: 1 gives red, 2 orange, 4 green, and none of them cyan. Flags of
    // 6 would therefore be orange.
    EXPECT_EQ(m_lines.back().colour, m_world->m_pStaticModels[m_world->m_nStaticModels - 1].flags & 1 ? 0xFFFF0000u
                                     : m_world->m_pStaticModels[m_world->m_nStaticModels - 1].flags & 2 ? 0xFFFF7F00u
                                     : m_world->m_pStaticModels[m_world->m_nStaticModels - 1].flags & 4 ? 0xFF00FF00u
                                                                                                         : 0xFF00FFFFu);
}
