#include <cmath>
#include <vector>

#include "math/constants.h"
#include "math/contact.h"
#include "math_test_util.h"
#include "test_contact_util.h"

namespace {

// How far p lies inside the box (negative outside).
float DepthInBox(const tVect3& p, const _tBox& box)
{
    tVect3 local;
    PointToBoxSpace(p, box.centre, &box.axes, local);
    return std::fmin(std::fmin(box.half.x - std::fabs(local.x), box.half.y - std::fabs(local.y)),
                     box.half.z - std::fabs(local.z));
}

// Directions spread evenly over the sphere.
std::vector<tVect3> SphereDirections(int n)
{
    std::vector<tVect3> dirs;
    const double golden = 3.14159265358979 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; i++)
    {
        const double y = 1.0 - 2.0 * (i + 0.5) / n;
        const double r = std::sqrt(1.0 - y * y);
        dirs.push_back(tVect3(float(r * std::cos(golden * i)), float(y), float(r * std::sin(golden * i))));
    }
    return dirs;
}

// Overlap of the projections of the cylinder and the box on the unit axis l.
double OverlapAlong(const _tCylinder& c, const _tBox& box, const tVect3& l)
{
    double reach = c.halfHeight * std::fabs(double(l.y)) + c.radius * std::hypot(double(l.x), double(l.z));
    for (int i = 0; i < 3; i++)
        reach += box.half[i] * std::fabs(double(Dot(box.axes.Row(i), l)));
    return reach - std::fabs(double(Dot(box.centre - c.centre, l)));
}

// Least overlap over the given directions, the box axes and the cylinder
// axis; negative when one of them separates the shapes.
double SampledOverlap(const _tCylinder& c, const _tBox& box, const std::vector<tVect3>& dirs)
{
    double least = OverlapAlong(c, box, yAxis);
    for (int i = 0; i < 3; i++)
        least = std::fmin(least, OverlapAlong(c, box, box.axes.Row(i)));
    for (const tVect3& l : dirs)
        least = std::fmin(least, OverlapAlong(c, box, l));
    return least;
}

// Points filling the cylinder: its axis, two inner rings and its surface.
std::vector<tVect3> CylinderSamples(const _tCylinder& c)
{
    std::vector<tVect3> pts;
    const int levels = 13, around = 24;
    for (int j = 0; j < levels; j++)
    {
        const float y = c.centre.y + c.halfHeight * (2.0f * j / (levels - 1) - 1.0f);
        pts.push_back(tVect3(c.centre.x, y, c.centre.z));
        for (float f : {0.35f, 0.7f, 1.0f})
            for (int k = 0; k < around; k++)
            {
                const float a = 6.2831853f * k / around;
                pts.push_back(tVect3(c.centre.x + f * c.radius * std::cos(a), y, c.centre.z + f * c.radius * std::sin(a)));
            }
    }
    return pts;
}

float DeepestSampleInBox(const std::vector<tVect3>& pts, const _tBox& box)
{
    float deepest = -1e30f;
    for (const tVect3& p : pts)
        deepest = std::fmax(deepest, DepthInBox(p, box));
    return deepest;
}

} // namespace

TEST(CylinderVsCylinder, CapAndSideContacts)
{
    _tColision col;
    const _tCylinder a = Cylinder(1, 1, nullVect);

    // Caps: B above, then below; the point on B's cap between the axes.
    ASSERT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(0.5f, 1.8f, 0.5f)), col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    EXPECT_NEAR(col.depth, 0.2f, 1e-6f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0.25f, 0.8f, 0.25f), 1e-6f));
    ASSERT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(0.5f, -1.8f, 0.5f)), col), 1);
    EXPECT_TRUE(VectNear(col.normal, yNegAxis, 0));
    EXPECT_TRUE(VectNear(col.point, tVect3(0.25f, -0.8f, 0.25f), 1e-6f));

    // Sides: horizontal normal from A to B, the point on B's side.
    ASSERT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(0, 0.5f, -1.5f)), col), 1);
    EXPECT_TRUE(VectNear(col.normal, zNegAxis, 0));
    EXPECT_NEAR(col.depth, 0.5f, 1e-6f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, 0.25f, -0.5f), 1e-6f));
    // A short cylinder against a tall one: the point lies where both reach.
    ASSERT_EQ(CylinderVsCylinder(Cylinder(1, 10, nullVect), Cylinder(1, 1, tVect3(1.5f, 9, 0)), col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(0.5f, 9, 0), 1e-6f));

    // Apart, or too shallow.
    EXPECT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(0, 2.01f, 0)), col), 0);
    EXPECT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(1.5f, 0, 1.5f)), col), 0);
    EXPECT_EQ(CylinderVsCylinder(a, Cylinder(1, 1, tVect3(0, 1.9995f, 0)), col), 0);
}

// Coincident axes have no horizontal direction: always the caps, even when
// the vertical overlap is far larger than the side one.
TEST(CylinderVsCylinder, CoincidentAxesGiveACapContact)
{
    _tColision col;
    ASSERT_EQ(CylinderVsCylinder(Cylinder(0.2f, 5, nullVect), Cylinder(0.2f, 5, tVect3(0, 0.1f, 0)), col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    EXPECT_NEAR(col.depth, 9.9f, 1e-5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, -4.9f, 0), 1e-5f));
}

TEST(CylinderVsBox, StandingOnAndThroughTheTopFace)
{
    const _tBox box = Box(tVect3(1, 1, 1), nullVect);
    struct
    {
        float y;
        int hit;
        tVect3 normal;
        float depth;
        tVect3 point;
    } cases[] = {
        {1.8f, 1, {0, -1, 0}, 0.2f, {0, 0.8f, 0}},
        {-1.8f, 1, {0, 1, 0}, 0.2f, {0, -0.8f, 0}},
        {0.5f, 1, {0, -1, 0}, 1.5f, {0, -0.5f, 0}},
        {2.5f, 0, {}, 0, {}},
        {1.9995f, 0, {}, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.y);
        _tBox b = box;
        _tColision col;
        ASSERT_EQ(CylinderVsBox(Cylinder(0.5f, 1, tVect3(0, c.y, 0)), b, col, 0), c.hit);
        if (!c.hit)
        {
            EXPECT_EQ(col.depth, 0.0f);
            continue;
        }
        EXPECT_TRUE(VectNear(col.normal, c.normal, 1e-6f));
        EXPECT_NEAR(col.depth, c.depth, 1e-5f);
        EXPECT_TRUE(VectNear(col.point, c.point, 1e-5f));
    }

    // Off the face's middle, the cap centre still gives the point.
    _tBox big = Box(tVect3(4, 1, 4), tVect3(1, 0, 2));
    _tColision col;
    ASSERT_EQ(CylinderVsBox(Cylinder(0.5f, 1, tVect3(3, 1.9f, -1)), big, col, 0), 1);
    EXPECT_TRUE(VectNear(col.normal, yNegAxis, 1e-6f));
    EXPECT_NEAR(col.depth, 0.1f, 1e-5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(3, 0.9f, -1), 1e-5f));
}

// A box side against the cylinder's side, and a cylinder on a ramp.
TEST(CylinderVsBox, SideAndSlopeContacts)
{
    _tColision col;
    _tBox box = Box(tVect3(1, 1, 1), nullVect);
    ASSERT_EQ(CylinderVsBox(Cylinder(0.5f, 1, tVect3(1.3f, 0.2f, 0.1f)), box, col, 0), 1);
    EXPECT_TRUE(VectNear(col.normal, xNegAxis, 1e-6f));
    EXPECT_NEAR(col.depth, 0.2f, 1e-5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0.8f, 0.2f, 0.1f), 1e-5f));

    // A box turned 20 degrees about z; the cylinder stands on its top face.
    _tBox ramp = Box(tVect3(5, 1, 5), tVect3(0, -1, 0));
    ramp.axes = Turn(zAxis, 20);   // stale corners: the update recomputes them
    const tVect3 up = ramp.axes.Row(1);
    const _tCylinder cyl = Cylinder(0.5f, 1, tVect3(0.5f, 1.3f, 0.5f));
    ASSERT_EQ(CylinderVsBox(cyl, ramp, col, 1), 1);
    EXPECT_TRUE(ramp.corners[0] == ramp.centre + 5.0f * ramp.axes.Row(0) + up + 5.0f * ramp.axes.Row(2));
    // The bottom rim point lowest along the face normal is the deepest.
    tVect3 across(up.x, 0, up.z);
    VectNor(across);
    const tVect3 rim = cyl.centre - tVect3(0, cyl.halfHeight, 0) - cyl.radius * across;
    EXPECT_TRUE(VectNear(col.normal, -up, 1e-5f));
    EXPECT_NEAR(col.depth, Dot(up, ramp.centre) + 1.0f - Dot(up, rim), 1e-5f);
    EXPECT_TRUE(VectNear(col.point, rim, 1e-5f));
}

// Random pairs against brute force: directions spread over the sphere that
// separate the projections rule a contact out, samples of the cylinder
// inside the box demand one; a contact's depth is no larger than the least
// sampled overlap, and moving the box by it along the normal frees every
// sample of the cylinder.
TEST(CylinderVsBox, RandomPairsMatchBruteForce)
{
    cMathRandom rnd(21);
    const std::vector<tVect3> dirs = SphereDirections(3000);
    int contacts = 0, apart = 0;
    for (int round = 0; round < 1500; round++)
    {
        const _tCylinder cyl = Cylinder(rnd.Uniform(0.2f, 1.5f), rnd.Uniform(0.2f, 1.5f), rnd.Vect(-3, 3));
        m3x3 axes = rnd.Rotation3();
        if (round % 3 == 0)
            axes = Turn(rnd.UnitVect(), rnd.Uniform(-3, 3));   // nearly upright
        _tBox box = Box(rnd.Vect(0.1f, 1.5f), cyl.centre + rnd.Vect(-2.5f, 2.5f), axes);
        const std::vector<tVect3> samples = CylinderSamples(cyl);

        _tColision col;
        const int hit = CylinderVsBox(cyl, box, col, 0);
        const double overlap = SampledOverlap(cyl, box, dirs);
        if (overlap < -0.002)
        {
            ASSERT_EQ(hit, 0) << "round " << round;
        }
        if (DeepestSampleInBox(samples, box) > 0.01f)
        {
            ASSERT_EQ(hit, 1) << "round " << round;
        }
        if (!hit)
        {
            apart++;
            continue;
        }
        contacts++;
        EXPECT_NEAR(VectLen(col.normal), 1.0f, 1e-5f) << "round " << round;
        EXPECT_GE(Dot(col.normal, box.centre - cyl.centre), 0.0f) << "round " << round;
        EXPECT_GT(col.depth, CONTACT_MIN_DEPTH) << "round " << round;
        EXPECT_LE(col.depth, overlap + 0.003) << "round " << round;
        EXPECT_NEAR(OverlapAlong(cyl, box, col.normal), col.depth, 1e-4) << "round " << round;
        EXPECT_LE(DistToBox(col.point, box), col.depth + 1e-3f) << "round " << round;
        EXPECT_LE(DistToCylinder(col.point, cyl), 1e-4f) << "round " << round;
        box.centre += (col.depth + 0.002f) * col.normal;
        EXPECT_LT(DeepestSampleInBox(samples, box), 0.0f) << "round " << round;
    }
    EXPECT_GT(contacts, 300);
    EXPECT_GT(apart, 300);
}
