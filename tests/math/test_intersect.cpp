#include "math/constants.h"
#include "math/intersect.h"
#include "math_test_util.h"

#include <cmath>
#include <algorithm>

namespace {

_tRay Ray(const tVect3& origin, const tVect3& dir)
{
    _tRay r;
    r.origin = origin;
    r.dir = Unit(dir);
    return r;
}

_tCylinder Cylinder(const tVect3& centre, float radius, float halfHeight)
{
    _tCylinder c;
    MakeCylinder(radius, halfHeight, c);
    c.centre = centre;
    return c;
}

// Dense sampling of the ray's line over the parameters within reach of a
// shape (centre and bounding radius): whether any sample lies inside, and the
// smallest parameter and smallest |parameter| of those.
struct tSampled
{
    bool hit = false;
    float tMin = 1e30f;
    float tAbsMin = 1e30f;
};

template <class F>
tSampled Sample(const _tRay& ray, const tVect3& centre, float reach, F inside)
{
    const float step = 0.002f;
    const float mid = Dot(centre - ray.origin, ray.dir);
    tSampled s;
    for (float t = mid - reach - 0.1f; t <= mid + reach + 0.1f; t += step)
    {
        if (!inside(ray.origin + ray.dir * t))
            continue;
        s.hit = true;
        s.tMin = std::min(s.tMin, t);
        if (std::fabs(t) < std::fabs(s.tAbsMin))
            s.tAbsMin = t;
    }
    return s;
}

float RayParam(const _tRay& ray, const tVect3& p) { return Dot(p - ray.origin, ray.dir); }

float LineDistance(const _tRay& ray, const tVect3& p)
{
    return VectLen(p - (ray.origin + ray.dir * RayParam(ray, p)));
}

_tBox RandomBox(cMathRandom& rnd)
{
    _tBox box;
    MakeBox(rnd.Uniform(0.3f, 3), rnd.Uniform(0.3f, 3), rnd.Uniform(0.3f, 3), box);
    box.centre = rnd.Vect(-3, 3);
    TransformBoxAbs(box, rnd.Rotation3());
    return box;
}

_tBox Resized(const _tBox& box, float grow)
{
    _tBox b = box;
    b.half += tVect3(grow, grow, grow);
    TransformBox(b);
    return b;
}

} // namespace

TEST(Intersect, PointsOnTheSurfaceAreInside)
{
    _tBox box;
    MakeBox(1, 2, 3, box);
    box.centre = tVect3(10, 0, 0);
    TransformBox(box, m3x3(0, 1, 0, -1, 0, 0, 0, 0, 1));   // 90 degrees about z
    EXPECT_EQ(PointInBox(box.centre, box), 1);
    for (const tVect3& c : box.corners)
        EXPECT_EQ(PointInBox(c, box), 1);
    EXPECT_EQ(PointInBox(tVect3(10, 1.001f, 0), box), 0);
    EXPECT_EQ(PointInBox(tVect3(11.9f, 0, 0), box), 1);   // hy now lies along x
    EXPECT_EQ(PointInBox(tVect3(12.1f, 0, 0), box), 0);

    const _tCylinder cyl = Cylinder(tVect3(1, 2, 3), 2, 1);
    EXPECT_EQ(PointInCylinder(tVect3(3, 3, 3), cyl), 1);    // rim
    EXPECT_EQ(PointInCylinder(tVect3(1, 1, 1), cyl), 1);    // bottom rim
    EXPECT_EQ(PointInCylinder(tVect3(1, 3.01f, 3), cyl), 0);
    EXPECT_EQ(PointInCylinder(tVect3(2.5f, 2, 4.5f), cyl), 0);
}

TEST(Intersect, PlaneVsSegmentAndRay)
{
    _tPlane plane;
    MakePlane(zAxis, tVect3(0, 0, 4), plane);
    _tSegment seg{tVect3(1, 2, 0), tVect3(1, 2, 4)};
    tVect3 out(0, 0, 0);
    EXPECT_EQ(PlaneVsSegment(plane, seg, out), 1);   // ends on the plane
    EXPECT_TRUE(out == tVect3(1, 2, 4));

    seg = {tVect3(0, 0, 5), tVect3(0, 0, 9)};         // beyond the plane, pointing away
    out = tVect3(7, 7, 7);
    EXPECT_EQ(PlaneVsSegment(plane, seg, out), 0);
    EXPECT_TRUE(out == tVect3(7, 7, 7));

    seg = {tVect3(0, 0, 0), tVect3(0, 1, 2)};         // its line reaches the plane beyond the end
    EXPECT_EQ(PlaneVsSegment(plane, seg, out), 0);
    EXPECT_TRUE(VectNear(out, tVect3(0, 2, 4), 1e-5f));

    seg = {tVect3(0, 0, 0), tVect3(10, 0, 0.005f)};   // parallel within 0.001
    EXPECT_EQ(PlaneVsSegment(plane, seg, out), 0);
    seg = {tVect3(3, 3, 3), tVect3(3, 3, 3)};         // zero length
    EXPECT_EQ(PlaneVsSegment(plane, seg, out), 0);

    _tRay ray = Ray(tVect3(2, 0, 10), tVect3(0, 0, 1));   // plane behind the origin
    EXPECT_EQ(PlaneVsRay(plane, ray, out), 1);
    EXPECT_TRUE(out == tVect3(2, 0, 4));
    ray = Ray(tVect3(2, 0, 10), tVect3(1, 0, 0));
    EXPECT_EQ(PlaneVsRay(plane, ray, out), 0);
}

TEST(Intersect, RayInSphereCases)
{
    _tSphere sphere{tVect3(1.2f, 0, 0), 2};
    _tRay ray = Ray(tVect3(0, 0, -10), zAxis);
    tVect3 out;
    EXPECT_EQ(RayInSphere(ray, sphere), 1);
    EXPECT_EQ(RayInSphere(ray, sphere, out), 1);
    EXPECT_TRUE(VectNear(out, tVect3(0, 0, -1.6f), 1e-5f));

    sphere = {tVect3(2, 0, 0), 2};   // tangent
    EXPECT_EQ(RayInSphere(ray, sphere), 0);
    EXPECT_EQ(RayInSphere(ray, sphere, out), 1);
    EXPECT_TRUE(out == tVect3(0, 0, 0));
    sphere = {tVect3(2.1f, 0, 0), 2};
    EXPECT_EQ(RayInSphere(ray, sphere, out), 0);
}

TEST(Intersect, RayInSphereAgreesWithSampling)
{
    cMathRandom rnd(31);
    for (int n = 0; n < 300; n++)
    {
        const _tSphere sphere{rnd.Vect(-2, 2), rnd.Uniform(0.5f, 3)};
        const _tRay ray = Ray(rnd.Vect(-12, 12), rnd.UnitVect());
        const float miss = LineDistance(ray, sphere.centre) - sphere.radius;
        if (std::fabs(miss) < 0.02f)
            continue;   // grazing: sampling cannot decide
        const tSampled s = Sample(ray, sphere.centre, sphere.radius, [&](const tVect3& p) {
            return VectLenSquared(p - sphere.centre) <= sphere.radius * sphere.radius;
        });
        EXPECT_EQ(RayInSphere(ray, sphere), s.hit ? 1 : 0) << n;
        tVect3 out;
        ASSERT_EQ(RayInSphere(ray, sphere, out), s.hit ? 1 : 0) << n;
        if (!s.hit)
            continue;
        EXPECT_NEAR(VectLen(out - sphere.centre), sphere.radius, 1e-3f) << n;
        EXPECT_NEAR(LineDistance(ray, out), 0, 1e-3f) << n;
        EXPECT_NEAR(RayParam(ray, out), s.tMin, 0.003f) << n;   // entry along the direction
    }
}

TEST(Intersect, RayInCylinderCases)
{
    const _tCylinder cyl = Cylinder(tVect3(0, 0, 0), 1, 1);
    tVect3 out;
    // Horizontal, below the bottom: a miss.
    _tRay ray = Ray(tVect3(-5, -1.5f, 0), xAxis);
    EXPECT_EQ(RayInCylinder(ray, cyl), 0);
    EXPECT_EQ(RayInCylinder(ray, cyl, out), 0);
    // Horizontal through the middle: the side facing the origin.
    ray = Ray(tVect3(-5, 0.5f, 0), xAxis);
    EXPECT_EQ(RayInCylinder(ray, cyl, out), 1);
    EXPECT_TRUE(VectNear(out, tVect3(-1, 0.5f, 0), 1e-6f));
    // Straight down through a cap: the top cap is nearer.
    ray = Ray(tVect3(0.5f, 5, 0.2f), yNegAxis);
    EXPECT_EQ(RayInCylinder(ray, cyl, out), 1);
    EXPECT_TRUE(VectNear(out, tVect3(0.5f, 1, 0.2f), 1e-6f));
    // A slanted ray with no x motion reaching only the side: heights come from
    // the ray parameter, so the hit is found and finite.
    ray = Ray(tVect3(0, 3, -4), tVect3(0, -3, 4));
    EXPECT_EQ(RayInCylinder(ray, cyl), 1);
    EXPECT_EQ(RayInCylinder(ray, cyl, out), 1);
    EXPECT_TRUE(VectNear(out, tVect3(0, 0.75f, -1), 1e-5f));
    // Moving away from the cylinder: the nearest hit lies behind the origin.
    ray = Ray(tVect3(0, 3, -4), tVect3(0, 3, -4));
    EXPECT_EQ(RayInCylinder(ray, cyl, out), 1);
    EXPECT_TRUE(VectNear(out, tVect3(0, 0.75f, -1), 1e-5f));
}

TEST(Intersect, RayInCylinderAgreesWithSampling)
{
    cMathRandom rnd(41);
    int hits = 0, checked = 0;
    for (int n = 0; n < 600; n++)
    {
        const _tCylinder cyl = Cylinder(rnd.Vect(-2, 2), rnd.Uniform(0.5f, 2.5f), rnd.Uniform(0.5f, 2.5f));
        const tVect3 origin = rnd.Vect(-10, 10);
        // Aimed near the cylinder, so hits and misses are both common.
        tVect3 dir = Unit(cyl.centre + rnd.Vect(-3, 3) - origin);
        switch (n % 4)
        {
        case 1: dir.y = 0; break;                     // horizontal
        case 2: dir.x = 0; break;                     // no x motion
        case 3: dir = tVect3(0, n % 8 < 4 ? 1.0f : -1.0f, 0); break;   // vertical
        }
        if (VectLen(dir) == 0)
            continue;
        const _tRay ray = Ray(origin, dir);
        if (PointInCylinder(ray.origin, Cylinder(cyl.centre, cyl.radius + 0.05f, cyl.halfHeight + 0.05f)))
            continue;   // the nearest hit is only compared for outside origins
        auto inside = [](const _tCylinder& c) {
            return [&c](const tVect3& p) { return PointInCylinder(p, c) != 0; };
        };
        const float g = 0.01f;
        const _tCylinder shrunk = Cylinder(cyl.centre, cyl.radius - g, cyl.halfHeight - g);
        const _tCylinder grown = Cylinder(cyl.centre, cyl.radius + g, cyl.halfHeight + g);
        const bool sure = Sample(ray, cyl.centre, cyl.boundRadius, inside(shrunk)).hit;
        const bool maybe = Sample(ray, cyl.centre, cyl.boundRadius, inside(grown)).hit;
        if (sure != maybe)
            continue;   // grazing
        checked++;
        EXPECT_EQ(RayInCylinder(ray, cyl), sure ? 1 : 0) << n;
        tVect3 out;
        ASSERT_EQ(RayInCylinder(ray, cyl, out), sure ? 1 : 0) << n;
        if (!sure)
            continue;
        hits++;
        const tSampled s = Sample(ray, cyl.centre, cyl.boundRadius, inside(cyl));
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z)) << n;
        // A ray within 0.001 of horizontal is taken as level: its hit keeps the origin's height.
        EXPECT_NEAR(LineDistance(ray, out), 0, 1e-3f + 1e-3f * std::fabs(RayParam(ray, out))) << n;
        EXPECT_NEAR(std::fabs(RayParam(ray, out)), std::fabs(s.tAbsMin), 0.005f) << n;
        // On the surface: on a cap within the radius, or on the side within the height.
        const float radial = std::sqrt((out.x - cyl.centre.x) * (out.x - cyl.centre.x) +
                                       (out.z - cyl.centre.z) * (out.z - cyl.centre.z));
        const float height = std::fabs(out.y - cyl.centre.y);
        const bool onCap = std::fabs(height - cyl.halfHeight) < 1e-3f && radial <= cyl.radius + 1e-3f;
        const bool onSide = std::fabs(radial - cyl.radius) < 1e-3f && height <= cyl.halfHeight + 1e-3f;
        EXPECT_TRUE(onCap || onSide) << n;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(checked - hits, 50);
}

TEST(Intersect, RayInBoxFromInsideGoesBehind)
{
    _tBox box;
    MakeBox(1, 1, 1, box);
    const _tRay ray = Ray(tVect3(0.5f, 0, 0), xAxis);
    tVect3 out;
    EXPECT_EQ(RayInBox(ray, box), 1);
    EXPECT_EQ(RayInBox(ray, box, out), 1);
    EXPECT_TRUE(out == tVect3(-1, 0, 0));
    const _tRay away = Ray(tVect3(5, 3, 0), xAxis);
    out = tVect3(9, 9, 9);
    EXPECT_EQ(RayInBox(away, box), 0);
    EXPECT_EQ(RayInBox(away, box, out), 0);
    EXPECT_TRUE(out == tVect3(9, 9, 9));
}

TEST(Intersect, RayInBoxAgreesWithSampling)
{
    cMathRandom rnd(51);
    int hits = 0, checked = 0;
    for (int n = 0; n < 600; n++)
    {
        const _tBox box = RandomBox(rnd);
        const tVect3 origin = rnd.Vect(-8, 8);
        // Aimed near the box, so hits and misses are both common.
        const _tRay ray = Ray(origin, box.centre + rnd.Vect(-4, 4) - origin);
        auto inside = [](const _tBox& b) { return [&b](const tVect3& p) { return PointInBox(p, b) != 0; }; };
        const _tBox shrunk = Resized(box, -0.01f), grown = Resized(box, 0.01f);
        const bool sure = Sample(ray, box.centre, box.radius, inside(shrunk)).hit;
        const bool maybe = Sample(ray, box.centre, box.radius, inside(grown)).hit;
        if (sure != maybe)
            continue;   // grazing
        checked++;
        EXPECT_EQ(RayInBox(ray, box), sure ? 1 : 0) << n;
        tVect3 out;
        ASSERT_EQ(RayInBox(ray, box, out), sure ? 1 : 0) << n;
        if (!sure)
            continue;
        hits++;
        const tSampled s = Sample(ray, box.centre, box.radius, inside(box));
        EXPECT_NEAR(RayParam(ray, out), s.tMin, 0.005f) << n;   // the smallest parameter
        EXPECT_NEAR(LineDistance(ray, out), 0, 1e-3f) << n;
        tVect3 local;
        PointToBoxSpace(out, box.centre, &box.axes, local);
        float onFace = 0;
        for (int i = 0; i < 3; i++)
        {
            EXPECT_LE(std::fabs(local[i]), box.half[i] + 1e-3f) << n;
            onFace = std::max(onFace, std::fabs(local[i]) - box.half[i]);
        }
        EXPECT_NEAR(onFace, 0, 1e-3f) << n;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(checked - hits, 50);
}

TEST(Intersect, RaySeparated)
{
    const tVect3 p(0, 0, 0);
    const tVect3 ahead(0, 0, 0);
    EXPECT_EQ(RaySeparated(p, ahead, tVect3(-1, 0, 5), tVect3(1, 0, 5)), 1);
    EXPECT_EQ(RaySeparated(p, ahead, tVect3(-1, 0, -5), tVect3(1, 0, -5)), 0);
    EXPECT_EQ(RaySeparated(p, ahead, tVect3(-1, 0, -1), tVect3(2.578f, 0, 0.789f)), 0);
    EXPECT_EQ(RaySeparated(p, ahead, tVect3(1, 0, 5), tVect3(2, 0, 5)), 0);   // beside the ray
    const tVect3 down(90, 0, 0);
    for (float z : {-5.0f, 5.0f})
        EXPECT_EQ(RaySeparated(p, down, tVect3(-1, 0, z), tVect3(1, 0, z)), 0);
    // Turned 90 degrees about y: looking along +x.
    const tVect3 right(0, 90, 0);
    EXPECT_EQ(RaySeparated(p, right, tVect3(3, 0, -1), tVect3(3, 0, 1)), 1);
    EXPECT_EQ(RaySeparated(p, right, tVect3(-3, 0, -1), tVect3(-3, 0, 1)), 0);
    // Pitched 45 degrees, still looking forward in the horizontal plane.
    EXPECT_EQ(RaySeparated(tVect3(0, 7, 0), tVect3(45, 0, 0), tVect3(-1, 0, 5), tVect3(1, 3, 5)), 1);
}
