// Bezier patches: vertices for a mask, the choice of points by eye
// distance, error levels, detail settings and the ray tests.
#include <vector>

#include "world/ray_hit_info.h"
#include "world_test_support.h"

namespace
{
const int kBezierLoad = BSP_LOAD_GEOMETRY | BSP_LOAD_VIS;

class cBezierTest : public cWorldTest
{
protected:
    void SetUp() override
    {
        cWorldTest::SetUp();
        ResetBezierStatics();
        ASSERT_EQ(m_world.Load(Write("two.bsp", Generate("two.bsp")).c_str(), kBezierLoad, 0), 1) << LogText();
        ASSERT_EQ(m_world.m_nBeziers, 1);
    }
    void TearDown() override
    {
        ResetBezierStatics();
        cWorldTest::TearDown();
    }
    static void ResetBezierStatics()
    {
        cBspTree::bezierDetail = -1;
        cBspTree::bezierLodError = 0.0020833334f;
        cBspTree::updateBezierLodError = 1;
    }

    // A patch of w points per ring and `rings` rings over the surfaces of
    // the map's arch (room for ring size 9, two rows), without caps: ring k
    // lies at y = 10k, point g at x = g, z = height(g).
    tBezierPath Patch(int w, int rings, float (*height)(int), int wound = 0)
    {
        const tBezierPath& arch = m_world.m_pBeziers[0];
        tBezierPath p = arch;
        p.ringSize = uint16_t(w);
        p.flags = uint32_t(wound);
        p.capData[0] = p.capData[1] = nullptr;
        p.rowCount = rings - 1;
        m_points.clear();
        for (int k = 0; k < rings; ++k)
            for (int g = 0; g < w; ++g)
                m_points.push_back(tVect3(float(g), 10.0f * float(k), height(g)));
        m_attrs.assign(size_t(w) * 2, tBezierAttr{});
        m_rows.clear();
        for (int r = 0; r < p.rowCount; ++r)
            m_rows.push_back(tBezierRow{arch.rows[r].surf, m_attrs.data()});
        p.rows = m_rows.data();
        p.points = m_points.data();
        // The rows' bounds hold the patch (the slab clip reads them).
        for (const tBezierRow& row : m_rows)
            m_world.m_pSurfs[row.surf].bound = tAABB(-1, -1, -100, float(w), 100, 100);
        return p;
    }

    cBspTree m_world;
    std::vector<tVect3> m_points;
    std::vector<tBezierAttr> m_attrs;
    std::vector<tBezierRow> m_rows;
};

float Bump(int g) { return float(g * g); }
float Flat(int) { return 0.0f; }

TEST_F(cBezierTest, RayLevelsUseFewerSegmentsAndLowerTheLevelToTheRing)
{
    // Straight down through x = 1, y = 5: the hit height tells which ring
    // points the triangles were made of.
    struct
    {
        int ring, level;
        float height;   // of the hit
    } cases[] = {
        {9, 0, 1.0f},                    // 8 segments: point 1 itself
        {9, 2, 0.25f * 16.0f},           // 2 segments: points 0 and 4
        {9, 3, 0.125f * 64.0f},          // 1 segment: points 0 and 8
        {3, 0, 1.0f},                    // 2 segments
        {3, 1, 0.5f * 4.0f},             // 1 segment: points 0 and 2
        {3, 2, 0.5f * 4.0f},             // lowered to level 1
    };
    for (const auto& c : cases)
    {
        const tBezierPath p = Patch(c.ring, 2, Bump);
        tRayHitInfo info = {};
        ASSERT_EQ(m_world.RayHitBezier(tVect3(1, 5, 90), tVect3(1, 5, -90), p, &info, c.level), 1)
            << c.ring << " " << c.level;
        EXPECT_NEAR(info.point.z, c.height, 1e-3f) << c.ring << " " << c.level;
        EXPECT_EQ(info.surface, p.rows[0].surf);
        EXPECT_GT(info.normal.z, 0.0f) << "not normalised, facing the ray";
    }
}

TEST_F(cBezierTest, RaysFromBehindHitOnlyAsYesNoTests)
{
    struct
    {
        int wound;
        float fromZ, toZ;
        int withInfo, yesNo;
    } cases[] = {
        {0, 50, -50, 1, 1},    // from the front
        {0, -50, 50, 0, 1},    // from behind: only the two-sided test
        {1, -50, 50, 1, 1},    // wound the other way: behind is the front
        {1, 50, -50, 0, 1},
        {0, 50, 20, 0, 0},     // stops short
    };
    for (const auto& c : cases)
    {
        const tBezierPath p = Patch(5, 2, Flat, c.wound);
        tRayHitInfo info = {};
        EXPECT_EQ(m_world.RayHitBezier(tVect3(2.5f, 3, c.fromZ), tVect3(2.5f, 3, c.toZ), p, &info, 0), c.withInfo)
            << c.wound << " " << c.fromZ;
        EXPECT_EQ(m_world.RayHitBezier(tVect3(2.5f, 3, c.fromZ), tVect3(2.5f, 3, c.toZ), p, nullptr, 0), c.yesNo);
    }
    // A ray over the second row reports that row's surface.
    const tBezierPath p = Patch(5, 3, Flat);
    tRayHitInfo info = {};
    ASSERT_EQ(m_world.RayHitBezier(tVect3(2.5f, 15, 5), tVect3(2.5f, 15, -5), p, &info, 0), 1);
    EXPECT_EQ(info.surface, p.rows[1].surf);
}

TEST_F(cBezierTest, MasksBuildCapsAndRowsOfTheSelectedPoints)
{
    tBezierPath& arch = m_world.m_pBeziers[0];
    // After loading every point is in.
    EXPECT_EQ(arch.enableBits, -1);
    struct
    {
        int bits, n;
    } masks[] = {{0x101, 2}, {0x111, 3}, {0x155, 5}, {0x1FF, 9}};
    for (const auto& m : masks)
    {
        m_world.BezierSetEnableBits(arch, m.bits);
        const tSurfaceBsp& cap = m_world.m_pSurfs[arch.capSurf[0]];
        const tSurfaceBsp& row = m_world.m_pSurfs[arch.rows[0].surf];
        EXPECT_EQ(cap.numVerts, m.n + 1);
        EXPECT_EQ(cap.numIndices / 3, m.n - 1) << m.bits;
        EXPECT_EQ(row.numVerts, 2 * m.n);
        EXPECT_EQ(row.numIndices / 3, 2 * (m.n - 1)) << m.bits;
        // The last selected point is the ring's last point.
        EXPECT_FLOAT_EQ(row.verts[2 * m.n - 1].pos.z, arch.points[arch.ringSize + 8].z);
        EXPECT_FLOAT_EQ(cap.verts[0].pos.x, arch.capCentre[0].x);
    }
    // The mask in force changes nothing.
    tSurfaceBsp& row = m_world.m_pSurfs[arch.rows[0].surf];
    row.verts[0].pos.x = 12345.0f;
    m_world.BezierSetEnableBits(arch, 0x1FF);
    EXPECT_EQ(row.verts[0].pos.x, 12345.0f);

    // Patch planes: unit normals from the coarsest triangles; other surfaces use plane 0.
    const _tPlane& rowPlane = m_world.GetBezierSurfPlane(arch.rows[0].surf);
    EXPECT_NEAR(Dot(rowPlane.normal, rowPlane.normal), 1.0f, 1e-5f);
    EXPECT_EQ(m_world.GetBezierSurfPlane(0).d, m_world.m_pPlanes[0].d);
}

TEST_F(cBezierTest, EyeDistanceChoosesPointsByTheirLevels)
{
    tBezierPath& arch = m_world.m_pBeziers[0];
    // The middle point bends the arch most: it has the top level.
    EXPECT_GT(m_world.GetBezierMaxError(), 0.0f);
    EXPECT_EQ(arch.levels[3], 255);
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(cBspTree::bezierErrors[i - 1], cBspTree::bezierErrors[i]);

    m_world.UpdateBezierLodError();
    EXPECT_EQ(cBspTree::updateBezierLodError, 0);
    // Inside the bound the distance is 0: every point with a distance entry above 0 stays.
    const tVect3 centre = (arch.bound.min + arch.bound.max) * 0.5f;
    m_world.BezierUpdate(arch, centre);
    int want = 0x101;
    for (int i = 0; i < arch.ringSize - 2; ++i)
        if (cBspTree::bezierDists[arch.levels[i]] > 0.0f)
            want |= 1 << (i + 1);
    EXPECT_EQ(arch.enableBits, want);
    EXPECT_NE(want, 0x101);
    EXPECT_EQ(arch.minDist2, 0.0f);
    // Far away only the end points remain; closer again, the middle returns first.
    m_world.BezierUpdate(arch, centre + tVect3(0, 0, 1e5f));
    EXPECT_EQ(arch.enableBits, 0x101);
    const float mid = cBspTree::bezierDists[arch.levels[3]];
    const float half = (arch.bound.max.z - arch.bound.min.z) * 0.5f;
    m_world.BezierUpdate(arch, centre + tVect3(0, 0, half + sqrtf(mid) * 0.999f));
    EXPECT_TRUE(arch.enableBits & (1 << 4));
}

TEST_F(cBezierTest, DetailLevelsSetTheAllowedError)
{
    cBspTree::updateBezierLodError = 0;
    cBspTree::SetBezierDetail(7);
    EXPECT_EQ(cBspTree::bezierDetail, 3);
    EXPECT_FLOAT_EQ(cBspTree::GetBezierLodError(), 1.0f / 600.0f);
    EXPECT_EQ(cBspTree::updateBezierLodError, 1);
    cBspTree::updateBezierLodError = 0;
    cBspTree::SetBezierDetail(3);
    EXPECT_EQ(cBspTree::updateBezierLodError, 0) << "the level in force";
    cBspTree::SetBezierDetail(7);
    EXPECT_EQ(cBspTree::updateBezierLodError, 1);
    cBspTree::SetBezierDetail(-4);
    EXPECT_FLOAT_EQ(cBspTree::GetBezierLodError(), 1.0f / 200.0f);
    // A smaller allowed error keeps points to a larger distance.
    m_world.UpdateBezierLodError();
    const float coarse = cBspTree::bezierDists[255];
    cBspTree::SetBezierLodError(1.0f / 600.0f);
    m_world.UpdateBezierLodError();
    EXPECT_NEAR(cBspTree::bezierDists[255], coarse * 9.0f, coarse * 1e-3f);
    EXPECT_EQ(m_world.m_pBeziers[0].maxDist2, -1.0f) << "every patch chooses again";
}

TEST(cBezierTriangles, OneSidedTwoSidedAndEdgeTests)
{
    const tVect3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    // (a, b, c): normal (a - b) x (b - c) points along -z... work out the front from the normal.
    const tVect3 n = Cross(a - b, b - c);
    const float front = n.z > 0 ? 1.0f : -1.0f;
    tVect3 p, normal;
    EXPECT_EQ(cBspTree::RayHitBezierTri(tVect3(1, 1, 5 * front), tVect3(1, 1, -5 * front), a, b, c, &p, &normal), 1);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    EXPECT_EQ(normal.z, n.z);
    EXPECT_EQ(cBspTree::RayHitBezierTri(tVect3(1, 1, -5 * front), tVect3(1, 1, 5 * front), a, b, c, &p, &normal), 0);
    EXPECT_EQ(cBspTree::SegmentCrossesTri(tVect3(1, 1, -5), tVect3(1, 1, 5), a, b, c), 1);
    EXPECT_EQ(cBspTree::SegmentCrossesTri(tVect3(3, 3, -5), tVect3(3, 3, 5), a, b, c), 0) << "outside the edge";
    EXPECT_EQ(cBspTree::SegmentCrossesTri(tVect3(1, 1, 0.0005f), tVect3(1, 1, 5), a, b, c), 0) << "within the tolerance";
    EXPECT_FLOAT_EQ(cBspTree::Cross2D(0, 0, 1, 0, 1, 1), -1.0f);
}
}   // namespace
