// Decal projection: the frame, the clip of the square to a polygon and the
// pieces SplitRectEx and SplitRect make on a generated map.
#include "decal_test_support.h"

namespace
{
// Texture corners as u, v, u, v: this one maps the whole texture onto the square.
const tRect<float> kUnitRect(0.0f, 0.0f, 1.0f, 1.0f);

// The checks are non-fatal, so one call reports every component that is off; what names the vector
// in the message.
void ExpectNearVect(const tVect3& got, const tVect3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(DecalFrame, AxesFollowTheNormal)
{
    struct tCase
    {
        tVect3 normal, x, y, z;
    };
    // In each row z is the normal itself and x cross y gives z, so the frame stays right-handed.
    // For the floor, (1, 0, 0) x (0, 0, -1) = (0, 1, 0).
    const tCase cases[] = {
        {tVect3(0, 1, 0), tVect3(1, 0, 0), tVect3(0, 0, -1), tVect3(0, 1, 0)},   // a floor of a y-up world
        {tVect3(0, -1, 0), tVect3(1, 0, 0), tVect3(0, 0, 1), tVect3(0, -1, 0)},
        {tVect3(0, 0, 1), tVect3(1, 0, 0), tVect3(0, 1, 0), tVect3(0, 0, 1)},
        {tVect3(1, 0, 0), tVect3(0, 0, -1), tVect3(0, 1, 0), tVect3(1, 0, 0)},
        {tVect3(0, 0, 0), tVect3(1, 0, 0), tVect3(0, 1, 0), tVect3(0, 0, 1)},    // zero: identity
    };
    for (const tCase& c : cases)
    {
        tVect3 x, y, z;
        DecalFrame(c.normal, x, y, z);
        ExpectNearVect(x, c.x, "x");
        ExpectNearVect(y, c.y, "y");
        ExpectNearVect(z, c.z, "z");
    }
    // The square turns about the normal: a quarter turn takes corner (-s, s)
    // to (-s, -s); texture corners stay with their corners.
    tVect3 pos[4];
    float u[4], v[4];
    DecalCorners(tVect3(10, 20, 30), tVect3(0, 0, 1), tRect<float>(0.25f, 0.5f, 0.75f, 1.0f), 2.0f, 90.0f, pos, u, v);
    // With half size 2 about (10, 20), corner 0 starts at (8, 22) and turns to (8, 18); corner 1
    // goes from (12, 22) to (8, 22).
    ExpectNearVect(pos[0], tVect3(8, 18, 30), "corner 0 turned");
    ExpectNearVect(pos[1], tVect3(8, 22, 30), "corner 1 turned");
    EXPECT_EQ(u[0], 0.25f);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(u[2], 0.75f);
    EXPECT_EQ(v[2], 1.0f);
}

TEST(DecalClipWinding, TheSquareIsCutToThePolygon)
{
    // A triangle in z = 0, counter-clockwise about +z.
    const tVect3 tri[3] = {tVect3(0, 0, 0), tVect3(4, 0, 0), tVect3(0, 4, 0)};
    // Corners run clockwise seen from +z, against the triangle's winding. Each has its own colour,
    // so a clipped vertex shows which corner its colour came from.
    auto quad = [](float x0, float y0, float x1, float y1, tVXColor out[4]) {
        SetVertex(out[0], tVect3(x0, y1, 0), 0xFF102030u, 0, 0);
        SetVertex(out[1], tVect3(x1, y1, 0), 0xFF405060u, 1, 0);
        SetVertex(out[2], tVect3(x1, y0, 0), 0xFF708090u, 1, 1);
        SetVertex(out[3], tVect3(x0, y0, 0), 0xFFA0B0C0u, 0, 1);
    };
    tVXColor in[4], out[DECAL_SPLIT_PIECE_VERTS];
    quad(10, 10, 12, 12, in);
    EXPECT_EQ(ClipWinding(tri, 3, in, 4, out), 0) << "a quad wholly outside";
    quad(1, 1, 2, 2, in);
    // Corner (2, 2) lies exactly on the hypotenuse x + y = 4. A point on an edge counts as inside
    // and must not add a fifth vertex.
    ASSERT_EQ(ClipWinding(tri, 3, in, 4, out), 4) << "a quad wholly inside stays whole";
    // Only corner (2.5, 2.5) is outside. The cuts at (1.5, 2.5) and (2.5, 1.5) replace it, which
    // makes five vertices.
    quad(1, 1, 2.5f, 2.5f, in);
    const int n = ClipWinding(tri, 3, in, 4, out);
    ASSERT_EQ(n, 5) << "the hypotenuse cuts a corner off";
    float area = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const tVect3& a = out[i].pos;
        const tVect3& b = out[(i + 1) % n].pos;
        // Shoelace sum: twice the signed area, negative for a clockwise winding, hence the fabs
        // below.
        area += a.x * b.y - b.x * a.y;
        EXPECT_LE(out[i].pos.x + out[i].pos.y, 4.0f + 1e-5f);
        // u runs with x and v against y over the quad.
        EXPECT_NEAR(out[i].u, (out[i].pos.x - 1.0f) / 1.5f, 1e-5f);
        // Texture coordinates are interpolated at the cuts: (2.5, 1.5) has u = 1 and v = 2/3.
        EXPECT_NEAR(out[i].v, (2.5f - out[i].pos.y) / 1.5f, 1e-5f);
    }
    // The quad is 1.5 x 1.5 = 2.25, and the corner cut off is a right triangle with legs of 1,
    // area 0.5.
    EXPECT_NEAR(std::fabs(area) / 2.0f, 2.25f - 0.5f, 1e-4f);
    // New vertices take the colour of the vertex before them.
    EXPECT_EQ(out[2].color, 0xFF405060u);
    EXPECT_EQ(ClipWinding(tri, 2, in, 4, out), 0) << "a polygon needs three points";
}

class cDecalSplitTest : public cDecalWorldTest
{
protected:
    // Runs SplitRectEx and leaves the result in m_pieces and m_verts, which the next call reuses.
    // A negative surface means "look it up under p", so a bad index has to be passed as a value
    // past the end.
    int Split(const tVect3& p, const tVect3& n, float s, int surface = -1, int shader = 0, float degrees = 0.0f)
    {
        // The lookup uses kDecalUp rather than n, so a tilted decal still starts from the floor
        // surface.
        const int surf = surface >= 0 ? surface : SurfaceAt(p, kDecalUp);
        // Starts at -1 so that a refused call must be seen to write 0.
        m_count = -1;
        SplitRectEx(m_world, LeafAt(p, kDecalUp), surf, p, n, shader, kUnitRect, s, degrees, 0xFF123456u, m_count,
                    m_pieces, m_verts);
        return m_count;
    }
    int m_count = 0;
    tSplitRectPoly m_pieces[DECAL_SPLIT_PIECES];
    tVXColor m_verts[DECAL_SPLIT_PIECES * DECAL_SPLIT_PIECE_VERTS];
};

TEST_F(cDecalSplitTest, AFloorDecalLiesOnTheFloorLiftedWithItsColourAndArgumentsAreChecked)
{
    LoadWorld();
    const int floor = SurfaceAt(kDecalFloorPoint, kDecalUp);
    ASSERT_GE(floor, 0);
    ASSERT_EQ(Split(kDecalFloorPoint, kDecalUp, 4.0f), 1);
    const tSplitRectPoly& p = m_pieces[0];
    EXPECT_EQ(p.surface, floor);
    EXPECT_EQ(p.leaf, LeafAt(kDecalFloorPoint, kDecalUp));
    ASSERT_EQ(p.count, 4);
    for (int i = 0; i < p.count; ++i)
    {
        const tVXColor& v = m_verts[p.first + i];
        EXPECT_NEAR(v.pos.y, 64.0f + kDecalSplitLift, 1e-5f);
        // s is half the side: with 4, the corners lie at x = 156 and x = 164.
        EXPECT_NEAR(std::fabs(v.pos.x - 160.0f), 4.0f, 1e-4f);
        EXPECT_EQ(v.color, 0xFF123456u);
    }

    // Refused: no tree, bad leaf or surface, negative shader.
    int count = -1;
    SplitRectEx(nullptr, 0, floor, kDecalFloorPoint, kDecalUp, 0, kUnitRect, 4, 0, 0, count, m_pieces, m_verts);
    EXPECT_EQ(count, 0);
    // m_nSurfs is the first index past the end, and being positive it gets past Split's own
    // lookup.
    EXPECT_EQ(Split(kDecalFloorPoint, kDecalUp, 4.0f, m_world->m_nSurfs), 0);
    EXPECT_EQ(Split(kDecalFloorPoint, kDecalUp, 4.0f, floor, -1), 0);
    // Set back to -1, or the 0 left by the earlier refusal would satisfy the check below.
    count = -1;
    SplitRectEx(m_world, m_world->m_nLeafs, floor, kDecalFloorPoint, kDecalUp, 0, kUnitRect, 4, 0, 0, count, m_pieces,
                m_verts);
    EXPECT_EQ(count, 0);
}

TEST_F(cDecalSplitTest, SurfacesWithin45DegreesAreTaken)
{
    LoadWorld();
    const float rad = 0.017453292f;
    for (float degrees : {0.0f, 30.0f, 45.0f, 46.0f, 60.0f})
    {
        // Tilted about x: the floor's normal is degrees away.
        const tVect3 n(0.0f, std::cos(degrees * rad), std::sin(degrees * rad));
        // Counts only pieces on upward-facing planes, since a tilted square may also take other
        // surfaces. The floor is the surface passed in, so at 46 degrees even the start surface is
        // dropped.
        const int floorPieces = [&] {
            Split(kDecalFloorPoint, n, 4.0f);
            int k = 0;
            for (int i = 0; i < m_count; ++i)
                k += m_world->m_pPlanes[m_world->m_pSurfs[m_pieces[i].surface].plane].normal.y > 0.99f;
            return k;
        }();
        EXPECT_EQ(floorPieces, degrees <= 45.0f ? 1 : 0) << degrees << " degrees";
    }
}

TEST_F(cDecalSplitTest, ASquareOverManySmallSurfacesStopsAt32Pieces)
{
    // A corridor of 50 cells: 50 floors of 64 x 64 under a long square.
    const int cells = 50;
    tWorldGenOptions options;
    ASSERT_EQ(WorldGenWrite("corridor", &cells, (m_dir + "/c.bsp").c_str(), options), 1);
    m_world = snew<cBspTree>();
    ASSERT_EQ(m_world->Load("c.bsp", BSP_LOAD_SHADERS | BSP_LOAD_VIS | BSP_LOAD_GEOMETRY, 1), 1) << LogText();
    g_bsp = m_world;
    // One unit off the middle of a cell, at floor height.
    const tVect3 p(96.0f, 64.0f, 64.0f * 1.5f + 1.0f);
    const int surface = SurfaceAt(p, kDecalUp);
    ASSERT_GE(surface, 0);
    for (int walk : {0, 1})
    {
        // The half size of 45 cells puts more than 32 floors under the square, so the limit ends
        // the split, not the lack of surfaces. Both functions must stop there.
        int count = -1;
        (walk ? SplitRect : SplitRectEx)(m_world, LeafAt(p, kDecalUp), surface, p, kDecalUp, 0, kUnitRect, 64.0f * 45,
                                         0.0f, 0xFFFFFFFFu, count, m_pieces, m_verts);
        ASSERT_EQ(count, 32) << (walk ? "SplitRect" : "SplitRectEx");
        for (int i = 0; i < count; ++i)
        {
            // Each piece owns a fixed block of DECAL_SPLIT_PIECE_VERTS vertices. Read them through
            // first and count, as the blocks are not packed.
            EXPECT_EQ(m_pieces[i].first, i * DECAL_SPLIT_PIECE_VERTS);
            EXPECT_EQ(m_pieces[i].count, 4) << "each floor whole";
        }
    }
}

TEST_F(cDecalSplitTest, SplitRectWalksTheLeafPortalsAndRecordsEachPiecesLeaf)
{
    LoadWorld();
    // On the floor where two floor cells meet: the square covers both.
    const tVect3 p(160.0f, 64.0f, 384.0f);
    // The leaves are sampled one unit to either side of the seam at z = 384, because a point on
    // the seam belongs to neither cell clearly.
    const int left = LeafAt(p - tVect3(0, 0, 1), kDecalUp), right = LeafAt(p + tVect3(0, 0, 1), kDecalUp);
    ASSERT_NE(left, right);
    const int surface = SurfaceAt(p - tVect3(0, 0, 1), kDecalUp);
    int count = -1;
    SplitRect(m_world, left, surface, p, kDecalUp, 0, kUnitRect, 4.0f, 0.0f, 0xFFFFFFFFu, count, m_pieces, m_verts);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(m_pieces[0].leaf, left) << "the start leaf's own surface first";
    EXPECT_EQ(m_pieces[1].leaf, right) << "the neighbour's through the portal";
    EXPECT_NE(m_pieces[0].surface, m_pieces[1].surface);
    // SplitRectEx finds the same pieces, all with the leaf it was given.
    SplitRectEx(m_world, left, surface, p, kDecalUp, 0, kUnitRect, 4.0f, 0.0f, 0xFFFFFFFFu, count, m_pieces, m_verts);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(m_pieces[0].leaf, left);
    // This piece lies in right but carries left, so code that needs the leaf a piece lies in must
    // take it from SplitRect.
    EXPECT_EQ(m_pieces[1].leaf, left);
}
}   // namespace
