/*
 * Checks oriented boxes, from construction and transforms to box-space conversion and outcodes,
 * and then the makers of rays, planes, spheres and cylinders. A box's centre, half extents and
 * axes define it; its corners, face planes and radius are derived and go stale until a transform
 * function rebuilds them. A shared helper recomputes corners and planes from the definition, and
 * the transform tests call it after each step. Axes are matrix rows, and a 4x4 matrix carries its
 * translation in row 3.
 */
#include "math/box.h"
#include "math/constants.h"
#include "math/shapes.h"
#include "math_test_util.h"

#include <cmath>

namespace {

// Same index order as box.corners. Entries 4 to 7 repeat 0 to 3 with x negated, so corner 0 is (+,
// +, +) and corner 6 its opposite.
const int kCornerSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {1, -1, -1},  {1, -1, 1},
                                {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}};

// Corners and planes checked against the box's definition for the given axes.
void ExpectDerivedGeometry(const _tBox& box, const tVect3 axes[3], float tol)
{
    for (int c = 0; c < 8; c++)
    {
        tVect3 p = box.centre;
        for (int i = 0; i < 3; i++)
            p += axes[i] * (kCornerSigns[c][i] * box.half[i]);
        EXPECT_TRUE(VectNear(box.corners[c], p, tol)) << "corner " << c;
    }
    for (int f = 0; f < 6; f++)
    {
        // Planes come in pairs per axis, positive side first: f = 3 gives axis 1 with sign -1, the
        // -y face.
        const int axis = f / 2;
        const float sign = (f % 2) ? -1.0f : 1.0f;
        const _tPlane& plane = box.planes[f];
        EXPECT_TRUE(VectNear(plane.normal, axes[axis] * sign, tol)) << "plane " << f;
        // Outward: the centre lies half an extent behind; four corners on it, four further behind.
        EXPECT_NEAR(PlaneDist(plane, box.centre), -box.half[axis], tol) << "plane " << f;
        int on = 0;
        for (int c = 0; c < 8; c++)
        {
            const float dist = PlaneDist(plane, box.corners[c]);
            EXPECT_LE(dist, tol);
            // Corners of the opposite face lie twice the half extent behind, so counting exactly
            // four works only while that exceeds tol; the random boxes keep it at 0.2 or more
            // against 1e-4.
            on += std::fabs(dist) <= tol;
        }
        EXPECT_EQ(on, 4) << "plane " << f;
    }
}

// For boxes whose stored axes describe their geometry. After TransformBoxWMAxis they do not, and
// the axes have to be passed in.
void ExpectDerivedGeometry(const _tBox& box, float tol)
{
    const tVect3 axes[3] = {box.axes.Row(0), box.axes.Row(1), box.axes.Row(2)};
    ExpectDerivedGeometry(box, axes, tol);
}

} // namespace

TEST(Box, MakeBox)
{
    _tBox box;
    MakeBox(1, 2, 3, box);
    EXPECT_TRUE(box.corners[0] == tVect3(1, 2, 3));
    EXPECT_TRUE(box.corners[6] == tVect3(-1, -2, -3));
    EXPECT_TRUE(box.planes[3].normal == tVect3(0, -1, 0));
    // The distance to this plane is -y - 2, which is zero at y = -2.
    EXPECT_EQ(box.planes[3].d, 2.0f);
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(14.0f));
    EXPECT_TRUE(box.centre == nullVect);
    // Zero tolerance holds because an unturned box with whole-number extents involves no rounding.
    ExpectDerivedGeometry(box, 0);
}

// A box filled in field by field is completed by TransformBox, its bounding
// radius included.
TEST(Box, TransformBoxDerivesTheRadius)
{
    _tBox box;
    box.centre = tVect3(4, 5, 6);
    box.half = tVect3(2, 3, 6);
    box.axes = i3x3;
    // An impossible radius, so a value left over from before the call would show.
    box.radius = -1;
    TransformBox(box);
    // sqrt(4 + 9 + 36) = 7, and for the second set of extents sqrt(1 + 16 + 64) = 9.
    EXPECT_EQ(box.radius, 7.0f);
    EXPECT_TRUE(box.corners[0] == tVect3(6, 8, 12));
    box.half = tVect3(1, 4, 8);
    TransformBoxWMAxis(box, i3x3);
    EXPECT_EQ(box.radius, 9.0f);
}

TEST(Box, TransformedCornersAndPlanesMatchBruteForce)
{
    cMathRandom rnd(21);
    for (int n = 0; n < 200; n++)
    {
        _tBox box;
        MakeBox(rnd.Uniform(0.1f, 5), rnd.Uniform(0.1f, 5), rnd.Uniform(0.1f, 5), box);
        // Moving the centre by hand leaves the corners and planes at the origin until the next
        // transform rebuilds them.
        box.centre = rnd.Vect(-50, 50);
        const m3x3 r3 = rnd.Rotation3();
        TransformBox(box, r3);
        EXPECT_TRUE(VectNear(box.axes.Row(0), r3.Row(0), 1e-6f));   // identity axes turned by r3
        ExpectDerivedGeometry(box, 1e-4f);

        m4x4 r4 = rnd.Rotation();
        r4.SetRow(3, rnd.Vect(-10, 10));
        // Both are overwritten by the call below, so the expected result needs copies taken first.
        const tVect3 before = box.centre;
        const m3x3 oldAxes = box.axes;
        // Both functions must behave alike: they add the translation to the centre and turn the
        // current axes by r4.
        if (n % 2)
            TransformBox(box, r4);
        else
            TransformBoxRel(box, r4);
        EXPECT_TRUE(VectNear(box.centre, before + r4.Translation(), 1e-4f));
        for (int i = 0; i < 3; i++)
        {
            tVect3 expected;
            VectRot4x4(oldAxes.Row(i), r4, expected);
            EXPECT_TRUE(VectNear(box.axes.Row(i), expected, 1e-6f));
        }
        ExpectDerivedGeometry(box, 1e-4f);

        const m3x3 abs = rnd.Rotation3();
        // Replaces the axes instead of turning them further, hence the exact comparison.
        TransformBoxAbs(box, abs);
        EXPECT_TRUE(RowsNear(box.axes, {abs.Row(0), abs.Row(1), abs.Row(2)}, 0));
        ExpectDerivedGeometry(box, 1e-4f);

        const m3x3 keep = box.axes;
        const m3x3 w = rnd.Rotation3();
        // Corners and planes follow the stored axes turned by w, yet box.axes keeps its old value.
        // The geometry is therefore checked against keep times w.
        TransformBoxWMAxis(box, w);
        EXPECT_TRUE(RowsNear(box.axes, {keep.Row(0), keep.Row(1), keep.Row(2)}, 0));   // stored axes stay
        tVect3 moved[3];
        for (int i = 0; i < 3; i++)
            VectMul3x33(keep.Row(i), w, moved[i]);
        ExpectDerivedGeometry(box, moved, 1e-4f);
    }
}

TEST(Box, TranslationMovesTheCentreWithoutTurningIt)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    box.centre = tVect3(1, 0, 0);
    m4x4 m;
    RotationAroundAxis(yAxis, 90, m);
    m.SetRow(3, tVect3(5, 0, 0));
    TransformBox(box, m);
    // Were the centre turned as well, (1, 0, 0) would become (0, 0, -1) and end at (5, 0, -1).
    EXPECT_TRUE(box.centre == tVect3(6, 0, 0));
    EXPECT_TRUE(VectNear(box.axes.Row(0), tVect3(0, 0, -1), 1e-6f));
}

TEST(Box, BoxSpaceTransforms)
{
    cMathRandom rnd(4);
    const m3x3 axes = rnd.Rotation3();
    const tVect3 centre(3, -2, 7);
    for (int n = 0; n < 50; n++)
    {
        const tVect3 p = rnd.Vect(-10, 10);
        tVect3 local, back;
        PointToBoxSpace(p, centre, &axes, local);
        // Each local coordinate is the offset from the centre projected on one axis row.
        EXPECT_NEAR(local.y, Dot(p - centre, axes.Row(1)), 1e-5f);
        BoxToWorld(local, centre, &axes, back);
        EXPECT_TRUE(VectNear(back, p, 1e-4f));
        // The vector forms take no centre, so directions are turned but not shifted.
        VectToBoxSpace(p, &axes, local);
        VectToWorld(local, &axes, back);
        EXPECT_TRUE(VectNear(back, p, 1e-4f));

        tVect3 plain;
        PointToBoxSpace(p, centre, &axes, plain);
        for (uint8_t r = 0; r < 3; r++)
        {
            PointToBoxSpaceRot(p, centre, &axes, r, local);
            // Box axis Y, Z or X plays the local y.
            EXPECT_FLOAT_EQ(local.y, plain[(r + 1) % 3]) << int(r);
            // Going back needs the same r, because the local coordinates are permuted by it.
            BoxToWorldRot(local, centre, &axes, r, back);
            EXPECT_TRUE(VectNear(back, p, 1e-4f)) << int(r);
        }
    }
    // Null axes and an unknown r leave the output unwritten.
    tVect3 untouched(42, 42, 42);
    BoxToWorld(xAxis, centre, nullptr, untouched);
    VectToWorld(xAxis, nullptr, untouched);
    PointToBoxSpace(xAxis, centre, nullptr, untouched);
    VectToBoxSpace(xAxis, nullptr, untouched);
    PointToBoxSpaceRot(xAxis, centre, nullptr, 1, untouched);
    PointToBoxSpaceRot(xAxis, centre, &axes, 3, untouched);
    BoxToWorldRot(xAxis, centre, &axes, 7, untouched);
    EXPECT_TRUE(untouched == tVect3(42, 42, 42));
}

TEST(Box, OutCodes)
{
    _tBox box;
    MakeBox(1, 2, 3, box);
    EXPECT_EQ(BoxOutCode(tVect3(0, 0, 0), box), 0);
    EXPECT_EQ(BoxOutCode(tVect3(1, -2, 3), box), 0);   // on the faces
    // Same bits as the axis-aligned outcode: x = 1.5 exceeds 1, y = -2.5 is below -2. Points
    // exactly on a face, as above, count as inside.
    EXPECT_EQ(BoxOutCode(tVect3(1.5f, -2.5f, 0), box), 1 | 8);
    EXPECT_EQ(BoxOutCode(tVect3(-1.5f, 0, 3.5f), box), 2 | 16);
    EXPECT_EQ(BoxOutCode(tVect3(0, 2.5f, -3.5f), box), 4 | 32);
    MakeBox(1, 1, 1, box);
    // BoxOutCode2 has a built-in tolerance: 0.0005 outside passes, 0.002 does not.
    EXPECT_EQ(BoxOutCode2(tVect3(1.0005f, 0, 0), box), 0);
    EXPECT_EQ(BoxOutCode2(tVect3(1.002f, 0, 0), box), 1);
    EXPECT_EQ(BoxOutCode2(tVect3(0, -1.002f, 0), box), 8);
    // One tolerance per axis: 1.2 exceeds 1 + 0.1 in x but not 1 + 0.3 in y and z. In the next
    // case y and z are the ones beyond their limits.
    EXPECT_EQ(BoxOutCode3(tVect3(1.2f, 1.2f, 1.2f), box, 0.1f, 0.3f, 0.3f), 1);
    EXPECT_EQ(BoxOutCode3(tVect3(-1.2f, -1.2f, -1.4f), box, 0.3f, 0.1f, 0.3f), 8 | 32);
}

TEST(Box, PlaneTransformTurnsTheFirstPlaneOnly)
{
    _tPlane plane, other;
    plane.normal = xAxis;
    plane.d = 4;
    plane.type = 0;
    plane.octant = 0;
    other = plane;
    m4x4 r4;
    RotationAroundAxis(zAxis, 90, r4);
    m3x3 r;
    for (int i = 0; i < 3; i++)
        r.SetRow(i, r4.Row(i));
    // Turning about the origin keeps a plane's distance from it, so d stays 4 while the normal
    // goes from x to y.
    PlaneTransform(plane, r, other);
    EXPECT_TRUE(VectNear(plane.normal, yAxis, 1e-6f));
    EXPECT_EQ(plane.d, 4.0f);
    EXPECT_EQ(plane.type, 0);
    EXPECT_TRUE(other.normal == xAxis);
}

TEST(Shapes, Constructors)
{
    _tRay ray;
    MakeRay(tVect3(1, 1, 1), tVect3(1, 1, 4), ray);
    EXPECT_TRUE(ray.origin == tVect3(1, 1, 1));
    EXPECT_TRUE(ray.dir == zAxis);
    // Coincident points have no direction; the result is a zero vector, not a division by zero
    // length.
    MakeRay(tVect3(1, 1, 1), tVect3(1, 1, 1), ray);
    EXPECT_TRUE(ray.dir == nullVect);

    _tPlane plane;
    // The order of the points sets the facing: counter-clockwise seen from +z gives a normal along
    // +z.
    MakePlane(tVect3(0, 0, 2), tVect3(1, 0, 2), tVect3(0, 1, 2), plane);
    EXPECT_TRUE(plane.normal == zAxis);
    EXPECT_EQ(plane.d, 2.0f);
    // Points on one line span no plane, which shows as a zero normal and d = 0.
    MakePlane(tVect3(0, 0, 0), tVect3(1, 1, 1), tVect3(2, 2, 2), plane);
    EXPECT_TRUE(plane.normal == nullVect);
    EXPECT_EQ(plane.d, 0.0f);
    MakePlane(tVect3(0, 2, 0), tVect3(1, 5, 9), plane);   // normal kept as given
    EXPECT_TRUE(plane.normal == tVect3(0, 2, 0));
    // d is the dot product of normal and point, 2 * 5 = 10. With a normal of length 2 that is
    // twice the real distance from the origin.
    EXPECT_EQ(plane.d, 10.0f);
    MakeRay(tVect3(0, 0, 0), tVect3(1, 0, 0), ray);
    MakePlane(ray, tVect3(0, 3, 0), plane);   // holds the ray and the point
    EXPECT_NEAR(PlaneDist(plane, ray.origin + ray.dir * 7), 0, 1e-6f);
    EXPECT_NEAR(PlaneDist(plane, tVect3(0, 3, 0)), 0, 1e-6f);
    EXPECT_NEAR(VectLen(plane.normal), 1, 1e-6f);

    _tSphere sphere;
    MakeSphere(2.5f, sphere);
    EXPECT_TRUE(sphere.centre == nullVect);
    EXPECT_EQ(sphere.radius, 2.5f);
    _tCylinder cyl;
    MakeCylinder(3, 4, cyl);
    EXPECT_TRUE(cyl.axis == yAxis);
    // The bounding radius reaches the rim of a cap: sqrt(3 * 3 + 4 * 4) = 5, the second argument
    // being half the height.
    EXPECT_EQ(cyl.boundRadius, 5.0f);
    EXPECT_EQ(cyl.halfHeight, 4.0f);
}
