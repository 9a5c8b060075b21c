// The support two touching boxes give each other and the contact point the
// pair's impulse acts at: the middle of the patch they share, not the one
// corner the box test names.
#include <gtest/gtest.h>

#include <cmath>

#include "math/contact.h"
#include "oriented_box_test_support.h"
#include "physics/phys_box_support.h"

namespace {

// Tilted about z.
_tBox SupportTestBox(const tVect3& centre, const tVect3& half, float tilt = 0.0f)
{
    return OrientedTestBox(centre, half, tilt, tVect3(0, 0, 1));
}

// A unit cube turned so that one corner is lowest, that corner sunk 1.5 cm
// under the height top, over (x, z); lowest takes the corner.
_tBox CornerDown(float top, float x, float z, tVect3& lowest)
{
    _tBox b = OrientedTestBox(tVect3(x, 0, z), tVect3(0.5f, 0.5f, 0.5f), 0.6f, tVect3(0.8f, 0.0f, 0.6f));
    lowest = b.corners[0];
    for (const tVect3& c : b.corners)
        if (c.y < lowest.y)
            lowest = c;
    b.centre.y += top - 0.015f - lowest.y;
    TransformBox(b);
    lowest.y = top - 0.015f;
    return b;
}

tBoxFrame FrameOf(const _tBox& b)
{
    tBoxFrame f;
    f.centre = b.centre;
    f.half = b.half;
    for (int k = 0; k < 3; ++k)
        f.axis[k] = tVect3(b.axes.m[k][0], b.axes.m[k][1], b.axes.m[k][2]);
    return f;
}

TEST(BoxPairContactPoint, TheMiddleOfTheSharedPatch)
{
    const tVect3 unit(0.5f, 0.5f, 0.5f);
    const float tilt = 0.6f;
    const float c = std::cos(tilt), s = std::sin(tilt);
    const _tBox cube = SupportTestBox(tVect3(0, 0, 0), unit);
    const _tBox slab = SupportTestBox(tVect3(0, -2.0f, 0), tVect3(2.0f, 2.5f, 2.0f));
    tVect3 corner;
    const struct
    {
        const char* what;
        _tBox lower, upper;
        tVect3 point;   // expected contact point
        float tolerance;
    } cases[] = {
        // A cube lying on a cube, sunk 1.5 cm: under its centre.
        {"stacked", cube, SupportTestBox(tVect3(0, 0.985f, 0), unit), tVect3(0, 0.4925f, 0), 0.01f},
        // Over the edge by 0.6: the middle of the overlap 0.1 .. 0.5.
        {"overhanging", cube, SupportTestBox(tVect3(0.6f, 0.985f, 0), unit), tVect3(0.3f, 0.4925f, 0), 0.01f},
        // A small box on a wide slab: under the small box's centre.
        {"small on wide", slab, SupportTestBox(tVect3(1.2f, 0.735f, -0.7f), tVect3(0.25f, 0.25f, 0.25f)), tVect3(1.2f, 0.485f, -0.7f), 0.01f},
        // Tilted, its lowest corner 1.5 cm in: that corner.
        {"on a corner", cube, CornerDown(0.5f, 0.1f, 0.0f, corner), corner, 0.01f},
        // Tilted about z, its low edge 1.5 cm in from z = -0.3 to past the
        // side at 0.5: the middle of the part of the edge on the face (to
        // the side's crossing, grown by the tolerance).
        {"on an edge past the side", cube, SupportTestBox(tVect3(0.2f, 0.485f + 0.5f * (c + s), 0.2f), unit, tilt),
         tVect3(0.2f + 0.5f * (s - c), 0.485f, 0.5f * (-0.3f + 0.5f + BOX_SUPPORT_TOLERANCE)), 0.01f},
    };
    for (const auto& k : cases)
    {
        _tColision col;
        ASSERT_EQ(BoxVsBox(k.lower, k.upper, k.lower.centre, k.upper.centre, col, 0), 1) << k.what;
        BoxPairSupport(k.lower, k.upper, col);
        ASSERT_GT(col.nPoints, 0) << k.what;
        SupportCentreAsPoint(col);
        EXPECT_NEAR(col.point.x, k.point.x, k.tolerance) << k.what;
        EXPECT_NEAR(col.point.y, k.point.y, k.tolerance) << k.what;
        EXPECT_NEAR(col.point.z, k.point.z, k.tolerance) << k.what;
    }
}

TEST(BoxPairContactPoint, WithoutSupportThePointStays)
{
    _tColision col;
    col.point = tVect3(1, 2, 3);
    col.nPoints = 0;
    SupportCentreAsPoint(col);
    EXPECT_TRUE(col.point == tVect3(1, 2, 3));
}

TEST(BoxPairContactPoint, ARestingBoxBearsUnderItsCentreOrOnTheEdgeItTipsOver)
{
    const tVect3 unit(0.5f, 0.5f, 0.5f);
    const float tilt = 0.6f;
    const float c = std::cos(tilt), s = std::sin(tilt);
    const float kTilt = 0.035f;
    const float tc = std::cos(kTilt), ts = std::sin(kTilt);
    const _tBox cube = SupportTestBox(tVect3(0, 0, 0), unit);
    tVect3 corner;
    const struct
    {
        const char* what;
        _tBox upper;
        tVect3 point;   // where it bears on the cube below
    } cases[] = {
        {"stacked", SupportTestBox(tVect3(0, 0.985f, 0), unit), tVect3(0, 0.4925f, 0)},
        // Over the edge by 0.3, its centre still over the patch -0.2 .. 0.5
        // (whose middle, 0.15, is the plain support point): under it.
        {"overhanging", SupportTestBox(tVect3(0.3f, 0.985f, 0), unit), tVect3(0.3f, 0.4925f, 0)},
        // Its centre past the edge: on the edge, the nearest point.
        {"tipping", SupportTestBox(tVect3(0.6f, 0.985f, 0), unit), tVect3(0.5f, 0.4925f, 0)},
        // Offset both ways, one corner of each inside the other: the sides'
        // crossings complete the patch -0.2 .. 0.5 square, and it bears
        // under its centre (the two corners alone put it at their middle).
        {"offset both ways", SupportTestBox(tVect3(0.3f, 0.985f, 0.3f), unit), tVect3(0.3f, 0.4925f, 0.3f)},
        // Past both edges: on the patch's corner.
        {"tipping off a corner", SupportTestBox(tVect3(0.6f, 0.985f, 0.6f), unit), tVect3(0.5f, 0.4925f, 0.5f)},
        // On one corner: that corner.
        {"on a corner", CornerDown(0.5f, 0.1f, 0.0f, corner), corner},
        // On an edge that runs past the side, its centre over the part on
        // the face: under its centre, on the edge.
        {"on an edge past the side", SupportTestBox(tVect3(0.2f, 0.485f + 0.5f * (c + s), 0.2f), unit, tilt),
         tVect3(0.2f + 0.5f * (s - c), 0.485f, 0.2f)},
        // Tilted 2 degrees on the face, its low edge 5 mm in and its far
        // side 3 cm clear: it bears on the edge that is down, not under its
        // centre where the faces are 2 cm apart.
        {"tilted on the face", SupportTestBox(tVect3(0.2f, 0.495f + 0.5f * (ts + tc), 0), unit, kTilt),
         tVect3(0.2f - 0.5f * (tc - ts), 0.495f, 0)},
    };
    for (const auto& k : cases)
    {
        _tColision col;
        ASSERT_EQ(BoxVsBox(cube, k.upper, cube.centre, k.upper.centre, col, 0), 1) << k.what;
        BoxPairSupport(cube, k.upper, col);
        SupportCentreAsPoint(col);
        const tVect3 up = col.normal.y < 0.0f ? -col.normal : col.normal;
        KeepTouchingSupport(FrameOf(k.upper), FrameOf(cube), up, col);
        const tVect3 p = SupportPointUnder(col, k.upper.centre, up);
        EXPECT_NEAR(p.x, k.point.x, 0.01f) << k.what;
        EXPECT_NEAR(p.y, k.point.y, 0.01f) << k.what;
        EXPECT_NEAR(p.z, k.point.z, 0.01f) << k.what;
    }
}

// A face lying across an edge of the other box bears on the part of the
// edge the face covers, from end to end, whichever end dips deeper: not on
// the one corner of the edge that happens to lie inside, nor on none.
TEST(BoxPairSupport, AFaceOnAnEdgeBearsOnBothEndsOfTheEdgeItCovers)
{
    const float kQuarter = 0.7853982f;
    const float ridge = 0.2f * std::sqrt(2.0f);   // a square bar's edge above its axis, turned 45 degrees
    const float dip = 0.035f;                      // 2 degrees
    const struct
    {
        const char* what;
        _tBox lower, upper;
        tVect3 from, to;   // the ends of the covered part of the edge
    } cases[] = {
        // A level cube across a bar lying on its edge, the bar reaching
        // past both sides of the cube's face.
        {"face on a ridge", OrientedTestBox(tVect3(0, 0, 0), tVect3(1.0f, 0.2f, 0.2f), kQuarter, tVect3(1, 0, 0)),
         OrientedTestBox(tVect3(0.1f, ridge + 0.235f, 0), tVect3(0.25f, 0.25f, 0.25f)), tVect3(-0.15f, ridge, 0),
         tVect3(0.35f, ridge, 0)},
        // The same, the cube tipped 2 degrees one way and the other.
        {"face dipping right", OrientedTestBox(tVect3(0, 0, 0), tVect3(1.0f, 0.2f, 0.2f), kQuarter, tVect3(1, 0, 0)),
         OrientedTestBox(tVect3(0.1f, ridge + 0.235f, 0), tVect3(0.25f, 0.25f, 0.25f), dip, tVect3(0, 0, 1)),
         tVect3(-0.15f, ridge, 0), tVect3(0.35f, ridge, 0)},
        {"face dipping left", OrientedTestBox(tVect3(0, 0, 0), tVect3(1.0f, 0.2f, 0.2f), kQuarter, tVect3(1, 0, 0)),
         OrientedTestBox(tVect3(0.1f, ridge + 0.235f, 0), tVect3(0.25f, 0.25f, 0.25f), -dip, tVect3(0, 0, 1)),
         tVect3(-0.15f, ridge, 0), tVect3(0.35f, ridge, 0)},
        // A cube standing on its edge across a narrow beam.
        {"edge across a beam", OrientedTestBox(tVect3(0, 0, 0), tVect3(0.1f, 0.25f, 1.0f)),
         OrientedTestBox(tVect3(0, 0.25f + 0.25f * std::sqrt(2.0f) - 0.015f, 0), tVect3(0.25f, 0.25f, 0.25f), kQuarter,
                         tVect3(1, 0, 0)),
         tVect3(-0.1f, 0.235f, 0), tVect3(0.1f, 0.235f, 0)},
    };
    for (const auto& k : cases)
    {
        _tColision col;
        ASSERT_EQ(BoxVsBox(k.lower, k.upper, k.lower.centre, k.upper.centre, col, 0), 1) << k.what;
        BoxPairSupport(k.lower, k.upper, col);
        ASSERT_GE(col.nPoints, 2) << k.what;
        // Every point lies on the edge, and the points reach both ends of
        // the part the face covers (within the support's tolerance).
        const tVect3 along = Unit(k.to - k.from);
        float least = INFINITY, most = -INFINITY;
        for (int i = 0; i < col.nPoints; ++i)
        {
            const tVect3 d = col.points[i] - k.from;
            const float t = Dot(d, along);
            EXPECT_LT(VectLen(d - t * along), 0.03f) << k.what << " point " << i;
            least = std::fmin(least, t);
            most = std::fmax(most, t);
        }
        const float length = VectLen(k.to - k.from);
        EXPECT_NEAR(least, 0.0f, 0.03f) << k.what;
        EXPECT_NEAR(most, length, 0.03f) << k.what;
        // A vehicle's hull box keeps the corners inside alone.
        _tColision hull;
        BoxVsBox(k.lower, k.upper, k.lower.centre, k.upper.centre, hull, 0);
        BoxPairSupport(k.lower, k.upper, hull, 0);
        EXPECT_LT(hull.nPoints, col.nPoints) << k.what;
    }
}

} // namespace
