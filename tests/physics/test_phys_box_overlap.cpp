// Box overlap by GJK: the edge cases, the contact helpers, degenerate boxes,
// and random box pairs against the separating-axis test and libccd.
#include <gtest/gtest.h>

#include <ccd/ccd.h>

#include <cmath>
#include <random>

#include "math/box.h"
#include "math/contact.h"
#include "oriented_box_test_support.h"
#include "physics/phys_box_overlap.h"

namespace {

// Builds boxes with OrientedTestBox and holds the overlap and contact functions to answers that
// follow from the centres and half extents. The random test has no expected values of its own:
// GjkSatGap first drops pairs too near touching, then BoxOverlap, BoxVsBox and libccd, which reads
// the same boxes through GjkCcdSupport, must give one answer for each pair left. Witness points
// are held to a tolerance or range, since an overlap leaves many valid points. The tests share no
// state, so they can run in any order.
bool GjkFinitePoint(const tVect3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(BoxOverlapGjk, CubesApartAndOverlapping)
{
    // The sevens are a marker no expected witness equals, so a write in the separated case shows
    // up.
    tVect3 pa(7, 7, 7), pb(7, 7, 7);
    const _tBox a = OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 1, 1));
    EXPECT_EQ(BoxOverlap(a, OrientedTestBox(tVect3(3, 0, 0), tVect3(1, 1, 1)), pa, pb), 0);
    EXPECT_TRUE(pa == tVect3(7, 7, 7)) << "separated: no witness written";

    ASSERT_EQ(BoxOverlap(a, OrientedTestBox(tVect3(1.5f, 0, 0), tVect3(1, 1, 1)), pa, pb), 1);
    EXPECT_LT(VectLen(pa - pb), 1e-4f);
    // The cubes share x from 1.5 - 1 = 0.5 to 1, and a witness anywhere in that span is accepted.
    EXPECT_GE(pa.x, 0.5f - 1e-4f);
    EXPECT_LE(pa.x, 1.0f + 1e-4f);

    // A turned box's edge poking into a face (it reaches x = c - 1.414) and a near miss.
    const _tBox poking = OrientedTestBox(tVect3(2.35f, 0, 0), tVect3(1, 1, 1), 0.785398f, tVect3(0, 0, 1));
    // The edge reaches x = 2.35 - 1.414 = 0.936, inside a's face at 1; for the miss below it stops
    // at 2.48 - 1.414 = 1.066.
    EXPECT_EQ(BoxOverlap(a, poking, pa, pb), 1);
    EXPECT_LT(VectLen(pa - pb), 1e-4f);
    const _tBox missing = OrientedTestBox(tVect3(2.48f, 0, 0), tVect3(1, 1, 1), 0.785398f, tVect3(0, 0, 1));
    EXPECT_EQ(BoxOverlap(a, missing, pa, pb), 0);
    EXPECT_EQ(BoxOverlap(a, OrientedTestBox(tVect3(2.5f, 2.5f, 0), tVect3(1, 1, 1)), pa, pb), 0);
    // Same centre: still an overlap with finite witnesses.
    ASSERT_EQ(BoxOverlap(a, a, pa, pb), 1);
    EXPECT_TRUE(GjkFinitePoint(pa) && GjkFinitePoint(pb));
}

TEST(BoxOverlapGjk, NormalsAndFaceDistances)
{
    const _tBox cube = OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 1, 1));
    struct
    {
        // rel is a point's offset from the box centre. In the expected normals a coordinate well
        // below the largest drops out: (0.9, 0.8, 0.1) loses its 0.1, and (0.9, 0.8) over its
        // length 1.204 gives (0.747, 0.664).
        tVect3 rel, normal;
    } normals[] = {
        {tVect3(0.9f, 0.2f, 0.1f), tVect3(1, 0, 0)},
        {tVect3(0.9f, 0.8f, 0.1f), tVect3(0.747409f, 0.664364f, 0)},
        {tVect3(-0.9f, -0.9f, -0.9f), tVect3(-0.57735f, -0.57735f, -0.57735f)},
        {tVect3(0, 0, 0), tVect3(0, 0, 0)},
    };
    for (const auto& c : normals)
    {
        tVect3 n;
        ComputeNormal(cube, c.rel, n);
        EXPECT_NEAR(n.x, c.normal.x, 1e-3f);
        EXPECT_NEAR(n.y, c.normal.y, 1e-3f);
        EXPECT_NEAR(n.z, c.normal.z, 1e-3f);
    }
    // A long box turned a quarter about y (its x axis along -z): the
    // coordinates are measured in its axes and half extents.
    const _tBox turned = OrientedTestBox(tVect3(5, 0, 0), tVect3(2, 1, 1), 1.5707964f, tVect3(0, 1, 0));
    tVect3 n;
    // Along the box's long axis the offset is 1.2 / 2 = 0.6 of the half extent, across it 0.9 / 1
    // = 0.9. Normalised and turned back to world axes, (0.9, 0, 0.6) gives (0.832, 0, 0.555).
    ComputeNormal(turned, tVect3(0.9f, 0.0f, 1.2f), n);
    EXPECT_NEAR(n.x, 0.83205f, 1e-3f);
    EXPECT_NEAR(n.y, 0.0f, 1e-3f);
    EXPECT_NEAR(n.z, 0.5547f, 1e-3f);
    // A flat box (half height 0): that coordinate counts as 0.
    ComputeNormal(OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 0, 1)), tVect3(0.2f, 0.5f, 0.9f), n);
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));

    EXPECT_NEAR(BoxFaceDistance(cube, tVect3(0, 0.75f, 0), tVect3(0, 1, 0)), 0.25f, 1e-6f);
    // The distance is to the face on the point's own side, 1 - 0.6 = 0.4, although the normal
    // points the other way.
    EXPECT_NEAR(BoxFaceDistance(cube, tVect3(0.2f, -0.6f, 0), tVect3(0, 1, 0)), 0.4f, 1e-6f);
    EXPECT_NEAR(BoxFaceDistance(OrientedTestBox(tVect3(0, 10, 0), tVect3(1, 1, 1)), tVect3(0, 10.75f, 0), tVect3(0, 1, 0)),
                0.25f, 1e-6f);
}

TEST(BoxOverlapGjk, ContactOfTwoBoxes)
{
    const _tBox a = OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 1, 1));
    _tColision c{};
    EXPECT_EQ(BoxContact(a, OrientedTestBox(tVect3(0, 3, 0), tVect3(1, 1, 1)), c), 0);
    ASSERT_EQ(BoxContact(a, OrientedTestBox(tVect3(0.1f, 1.8f, 0.05f), tVect3(1, 1, 1)), c), 1);
    EXPECT_NEAR(c.normal.y, 1.0f, 1e-3f);
    // b's underside is at 1.8 - 1 = 0.8 and a's top at 1, so the point lies between them and depth
    // is its distance below a's top.
    EXPECT_NEAR(c.depth, 1.0f - c.point.y, 1e-4f);
    EXPECT_GE(c.point.y, 0.8f - 1e-4f);
}

// Flat and zero boxes and coincident supports never divide by zero.
TEST(BoxOverlapGjk, DegenerateBoxesGiveFiniteAnswers)
{
    const struct
    {
        _tBox a, b;
        int overlap;
    } cases[] = {
        {OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 0, 1)), OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 0, 1)), 1},
        {OrientedTestBox(tVect3(0, 0, 0), tVect3(0, 0, 0)), OrientedTestBox(tVect3(0, 0, 0), tVect3(0, 0, 0)), 1},
        {OrientedTestBox(tVect3(0, 0, 0), tVect3(0, 0, 0)), OrientedTestBox(tVect3(0.5f, 0, 0), tVect3(0, 0, 0)), 0},
        {OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 0, 1)), OrientedTestBox(tVect3(0, 0.5f, 0), tVect3(1, 0, 1)), 0},
        {OrientedTestBox(tVect3(0, 0, 0), tVect3(1, 0, 0)), OrientedTestBox(tVect3(0, 0, 0), tVect3(0, 0, 1)), 1},
    };
    for (const auto& c : cases)
    {
        // Set beforehand because a separated pair may leave them unwritten, and the finite check
        // below reads them either way.
        tVect3 pa(0, 0, 0), pb(0, 0, 0);
        EXPECT_EQ(BoxOverlap(c.a, c.b, pa, pb), c.overlap);
        EXPECT_TRUE(GjkFinitePoint(pa) && GjkFinitePoint(pb));
        _tColision col{};
        if (BoxContact(c.a, c.b, col))
        {
            EXPECT_TRUE(GjkFinitePoint(col.normal) && GjkFinitePoint(col.point));
            EXPECT_TRUE(std::isfinite(col.depth));
        }
    }
}

// libccd's view of a box.
void GjkCcdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out)
{
    const _tBox& b = *static_cast<const _tBox*>(obj);
    tVect3 p = b.centre;
    const tVect3 d(float(ccdVec3X(dir)), float(ccdVec3Y(dir)), float(ccdVec3Z(dir)));
    for (int i = 0; i < 3; ++i)
    {
        const tVect3 axis(b.axes.m[i][0], b.axes.m[i][1], b.axes.m[i][2]);
        // Taking the sign of each axis on its own yields the farthest corner along d. For an
        // unturned cube of half extent 1, d = (1, -2, 0) picks (1, -1, 1) from the centre; a zero
        // counts as positive.
        p += (Dot(d, axis) >= 0 ? b.half[i] : -b.half[i]) * axis;
    }
    ccdVec3Set(out, p.x, p.y, p.z);
}

// The gap between two boxes along the best of the 15 separating axes
// (negative: the overlap), to keep out of the thin band around touching.
float GjkSatGap(const _tBox& a, const _tBox& b)
{
    // Three face axes from each box and nine edge cross products.
    tVect3 axes[15];
    int n = 0;
    for (int i = 0; i < 3; ++i)
    {
        axes[n++] = tVect3(a.axes.m[i][0], a.axes.m[i][1], a.axes.m[i][2]);
        axes[n++] = tVect3(b.axes.m[i][0], b.axes.m[i][1], b.axes.m[i][2]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes[n++] = Cross(tVect3(a.axes.m[i][0], a.axes.m[i][1], a.axes.m[i][2]),
                              tVect3(b.axes.m[j][0], b.axes.m[j][1], b.axes.m[j][2]));
    float best = -1e30f;
    for (int k = 0; k < n; ++k)
    {
        const float len = VectLen(axes[k]);
        // Parallel edges have a cross product near zero, which can't be normalised; the face axes
        // already cover that case.
        if (len < 1e-3f)
            continue;
        const tVect3 u = axes[k] / len;
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            ra += a.half[i] * std::fabs(Dot(u, tVect3(a.axes.m[i][0], a.axes.m[i][1], a.axes.m[i][2])));
            rb += b.half[i] * std::fabs(Dot(u, tVect3(b.axes.m[i][0], b.axes.m[i][1], b.axes.m[i][2])));
        }
        // One positive axis proves the boxes apart, so the largest value decides. Cubes of half
        // extent 1 with centres 3 apart give 3 - 1 - 1 = 1, and 1.5 apart give -0.5.
        best = std::fmax(best, std::fabs(Dot(b.centre - a.centre, u)) - ra - rb);
    }
    return best;
}

TEST(BoxOverlapGjk, AgreesWithSeparatingAxesAndLibccd)
{
    // The fixed seed repeats the same pairs on each run of a build. Another toolchain may draw
    // others, as the distributions' algorithms and the order of evaluating arguments are left to
    // it.
    std::mt19937 rng(20261213u);
    std::uniform_real_distribution<float> pos(-2.5f, 2.5f), half(0.1f, 1.2f), ang(0.0f, 6.2831853f), ax(-1, 1);
    ccd_t ccd;
    // CCD_INIT fills in defaults, so the support functions and the iteration cap must be set after
    // it.
    CCD_INIT(&ccd);
    ccd.support1 = GjkCcdSupport;
    ccd.support2 = GjkCcdSupport;
    ccd.max_iterations = 100;
    int tested = 0, overlaps = 0, satMismatch = 0, ccdMismatch = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const _tBox a = OrientedTestBox(tVect3(pos(rng), pos(rng), pos(rng)), tVect3(half(rng), half(rng), half(rng)), ang(rng),
                                   tVect3(ax(rng), ax(rng), ax(rng) + 0.01f));
        const _tBox b = OrientedTestBox(tVect3(pos(rng), pos(rng), pos(rng)), tVect3(half(rng), half(rng), half(rng)), ang(rng),
                                   tVect3(ax(rng), ax(rng), ax(rng) + 0.01f));
        const float gap = GjkSatGap(a, b);
        if (std::fabs(gap) < 0.02f)
            continue;   // the band around touching, and BoxVsBox's 0.01 margin
        ++tested;
        tVect3 pa, pb;
        const int gjk = BoxOverlap(a, b, pa, pb);
        // The sum and the comparisons below rely on each overlap answer being exactly 0 or 1.
        overlaps += gjk;
        _tColision col{};
        satMismatch += gjk != BoxVsBox(a, b, a.centre, b.centre, col, 0);
        ccdMismatch += gjk != ccdGJKIntersect(&a, &b, &ccd);
        if (gjk)
        {
            EXPECT_LT(VectLen(pa - pb), 1e-3f);
        }
    }
    // Guards against an empty pass: enough pairs must survive the filter, and both answers must be
    // common. With 3500 tested, 351 to 3149 overlaps are accepted.
    EXPECT_GT(tested, 3000);
    EXPECT_GT(overlaps, tested / 10);
    EXPECT_LT(overlaps, tested * 9 / 10);
    EXPECT_EQ(satMismatch, 0);
    EXPECT_EQ(ccdMismatch, 0);
}

}
