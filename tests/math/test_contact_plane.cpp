/*
 * Checks what spheres, boxes and cylinders report against a plane: hit or miss, depth behind the
 * plane, contact point and a normal equal to the plane's. Shapes are placed by hand so that each
 * expected number can be worked out from centre, size and plane. Results land in a _tColision that
 * later calls in the same test reuse. A moved box needs its corners rebuilt before they are
 * measured, either by a transform call or through the last argument of BoxVsPlane.
 */
#include <cmath>

#include "math/constants.h"
#include "math/contact.h"
#include "math_test_util.h"
#include "test_contact_util.h"

namespace {

_tPlane Plane(const tVect3& normal, const tVect3& through)
{
    // The normal is scaled to length 1 so that depths come out as distances; (1, 1, 0) left as it
    // is would stretch them by sqrt(2).
    _tPlane plane;
    MakePlane(Unit(normal), through, plane);
    return plane;
}

} // namespace

TEST(SphereVsPlane, ReachingBehindThePlaneCountsWithoutMinimumDepth)
{
    const _tPlane floor = Plane(yAxis, nullVect);
    _tSphere s{{2, 0.5f, -1}, 1};
    _tColision col;
    ASSERT_EQ(SphereVsPlane(s, floor, col), 1);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    EXPECT_FLOAT_EQ(col.depth, 0.5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(2, -0.5f, -1), 1e-6f));

    s.centre.y = 1.0f;   // touching: depth 0 still counts
    ASSERT_EQ(SphereVsPlane(s, floor, col), 1);
    EXPECT_FLOAT_EQ(col.depth, 0.0f);
    s.centre.y = 1.01f;
    EXPECT_EQ(SphereVsPlane(s, floor, col), 0);

    // A slope through (0, 1, 0): the lowest point lies radius against the normal.
    const _tPlane slope = Plane(tVect3(1, 1, 0), yAxis);
    // The centre lies on the slope itself, so the depth equals the radius, 0.5.
    _tSphere t{{0, 1, 0}, 0.5f};
    ASSERT_EQ(SphereVsPlane(t, slope, col), 1);
    EXPECT_FLOAT_EQ(col.depth, 0.5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, 1, 0) - 0.5f * slope.normal, 1e-6f));
}

TEST(BoxVsPlane, FaceOnThePlane)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    box.centre = tVect3(0, 0.5f, 0);   // corners stale until the update
    _tColision col;
    col.nPoints = 0;
    // The final 1 asks for the corner update. With the centre at 0.5 and half height 1 the bottom
    // corners sit at y = -0.5; corners still placed around the origin would give depth 1.
    ASSERT_EQ(BoxVsPlane(box, Plane(yAxis, nullVect), col, 1), 1);
    EXPECT_EQ(col.nPoints, 4);
    EXPECT_FLOAT_EQ(col.depth, 0.5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, -0.5f, 0), 1e-6f));
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    EXPECT_EQ(col.faceContact, 1);
    EXPECT_EQ(col.edgeContact, 0);
    // The corners with y below the centre, in corner order, then zeros.
    const int below[4] = {2, 3, 6, 7};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(col.points[i] == box.corners[below[i]]) << i;
    for (int i = 4; i < 8; i++)
        EXPECT_TRUE(col.points[i] == nullVect) << i;
}

TEST(BoxVsPlane, EdgeAndCornerOnThePlane)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    box.centre = tVect3(3, 1.3f, 0);
    TransformBoxAbs(box, Turn(zAxis, 45));
    _tColision col;
    // The final 0 is enough here because TransformBoxAbs has just rebuilt the corners. The lowest
    // edge hangs sqrt(2) below the centre, at about y = -0.114, and the contact point is the
    // middle of its two corners.
    ASSERT_EQ(BoxVsPlane(box, Plane(yAxis, nullVect), col, 0), 1);
    EXPECT_EQ(col.nPoints, 2);
    EXPECT_NEAR(col.depth, std::sqrt(2.0f) - 1.3f, 1e-5f);
    EXPECT_TRUE(VectNear(col.point, tVect3(3, 1.3f - std::sqrt(2.0f), 0), 1e-5f));
    EXPECT_EQ(col.edgeContact, 1);
    EXPECT_EQ(col.faceContact, 0);

    // Turned about z and then x, a single corner is lowest.
    m3x3 corner;
    Mul3x3Plain(Turn(zAxis, 45), Turn(xAxis, 35), corner);
    TransformBoxAbs(box, corner);
    // The lowest corner is at about y = -0.43 and the next at about 0.71, so one corner alone is
    // behind the floor.
    ASSERT_EQ(BoxVsPlane(box, Plane(yAxis, nullVect), col, 0), 1);
    EXPECT_EQ(col.nPoints, 1);
    EXPECT_EQ(col.edgeContact, 0);
    EXPECT_EQ(col.faceContact, 0);
    EXPECT_TRUE(VectNear(col.point, col.points[0], 0));
}

TEST(BoxVsPlane, NoCornerBehindIsNoContact)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    box.centre = tVect3(0, 1.5f, 0);
    TransformBox(box);
    _tColision col;
    // A count no box can produce shows that a miss leaves nPoints alone, so callers must check the
    // return value before reading the points.
    col.nPoints = 77;
    EXPECT_EQ(BoxVsPlane(box, Plane(yAxis, nullVect), col, 0), 0);
    EXPECT_EQ(col.nPoints, 77);
    EXPECT_EQ(col.depth, 0.0f);
    EXPECT_EQ(col.edgeContact, 0);
    EXPECT_EQ(col.faceContact, 0);
}

TEST(CylinderVsPlane, RimPointsAgainstSlopedAndUprightPlanes)
{
    _tCylinder cyl;
    MakeCylinder(1, 1, cyl);
    _tColision col;

    // A 45 degree slope: the bottom rim point toward the slope is deepest.
    const _tPlane slope = Plane(tVect3(1, 1, 0), nullVect);
    // The rim point is (1.5 - 1, -1, 0), whose distance along the unit normal is (0.5 - 1) /
    // sqrt(2).
    cyl.centre = tVect3(1.5f, 0, 0);
    ASSERT_EQ(CylinderVsPlane(cyl, slope, col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(0.5f, -1, 0), 1e-6f));
    EXPECT_NEAR(col.depth, 0.5f / std::sqrt(2.0f), 1e-6f);
    EXPECT_TRUE(VectNear(col.normal, slope.normal, 0));
    // The slope seen from below: the top rim point is deepest.
    cyl.centre = tVect3(-1.5f, 0, 0);
    ASSERT_EQ(CylinderVsPlane(cyl, InvPlane(slope), col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(-0.5f, 1, 0), 1e-6f));

    // An upright wall: both rim points equally deep, the contact between them.
    cyl.centre = tVect3(0.7f, 3, 2);
    ASSERT_EQ(CylinderVsPlane(cyl, Plane(xAxis, nullVect), col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(-0.3f, 3, 2), 1e-6f));
    EXPECT_NEAR(col.depth, 0.3f, 1e-6f);

    // Unlike the sphere, which counts at depth 0, a cylinder needs a minimum depth.
    cyl.centre = tVect3(1.0005f, 3, 2);   // 0.0005 deep: too shallow
    EXPECT_EQ(CylinderVsPlane(cyl, Plane(xAxis, nullVect), col), 0);
}

TEST(CylinderVsPlane, CapsAgainstFloorAndCeiling)
{
    _tCylinder cyl;
    MakeCylinder(1, 1, cyl);
    _tColision col;

    // On a level plane the contact point is the centre of the cap, not a rim point: 0.8 - 1 =
    // -0.2.
    cyl.centre = tVect3(1, 0.8f, 2);
    ASSERT_EQ(CylinderVsPlane(cyl, Plane(yAxis, nullVect), col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(1, -0.2f, 2), 1e-6f));
    EXPECT_NEAR(col.depth, 0.2f, 1e-6f);
    EXPECT_TRUE(VectNear(col.normal, yAxis, 0));
    cyl.centre.y = 1.2f;
    EXPECT_EQ(CylinderVsPlane(cyl, Plane(yAxis, nullVect), col), 0);

    // A ceiling at y = 5 facing down (d = -5) is measured on its own side.
    const _tPlane ceiling = Plane(yNegAxis, tVect3(0, 5, 0));
    cyl.centre = tVect3(0, 4.5f, 0);
    ASSERT_EQ(CylinderVsPlane(cyl, ceiling, col), 1);
    EXPECT_TRUE(VectNear(col.point, tVect3(0, 5.5f, 0), 1e-6f));
    EXPECT_NEAR(col.depth, 0.5f, 1e-6f);
    EXPECT_TRUE(VectNear(col.normal, yNegAxis, 0));
    // The top cap now ends at 4.9, short of the ceiling.
    cyl.centre.y = 3.9f;
    EXPECT_EQ(CylinderVsPlane(cyl, ceiling, col), 0);
}
