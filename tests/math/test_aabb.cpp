/*
 * Checks axis-aligned boxes and planes: growing a box, strict overlap, the side of a plane a box
 * lies on, outcodes, point distances and clamping, and plane inversion. Most expectations are
 * worked by hand, while the side functions also run over random boxes and planes, where the signed
 * distances of the eight corners give the expected answer. Side results read 1 for in front, 2 for
 * behind and 3 for both. Planes are built through one helper, so the octant is filled in before a
 * query uses the plane.
 */
#include "math/aabb.h"
#include "math_test_util.h"

#include <algorithm>

namespace {

_tPlane Plane(const tVect3& n, float d, int type)
{
    _tPlane p;
    p.normal = n;
    p.d = d;
    p.type = static_cast<uint16_t>(type);
    // Needs the normal in place, since the octant comes from the signs of its components.
    GetPlaneOctant(p);
    return p;
}

// Signed distances of the eight corners: their smallest and largest.
void CornerRange(const tAABB& box, const _tPlane& plane, float& lo, float& hi)
{
    lo = 1e30f;
    hi = -1e30f;
    for (int c = 0; c < 8; c++)
    {
        // Bits 0, 1 and 2 of c pick max over min for x, y and z: c = 5 gives (max.x, min.y,
        // max.z).
        const tVect3 p((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                       (c & 4) ? box.max.z : box.min.z);
        const float dist = PlaneDist(plane, p);
        lo = std::min(lo, dist);
        hi = std::max(hi, dist);
    }
}

// A random box and plane on a small integer grid, so every product is exact
// and planes often pass through corners or faces.
void RandomCase(cMathRandom& rnd, tAABB& box, _tPlane& plane)
{
    box.Init();
    // The two points may share coordinates, so flat boxes and single points are covered too.
    box.Add(tVect3(rnd.Int(-3, 3), rnd.Int(-3, 3), rnd.Int(-3, 3)));
    box.Add(tVect3(rnd.Int(-3, 3), rnd.Int(-3, 3), rnd.Int(-3, 3)));
    if (rnd.Int(0, 1))
    {
        const int axis = rnd.Int(0, 2);
        tVect3 n(0, 0, 0);
        n[axis] = rnd.Int(0, 1) ? 1.0f : -1.0f;
        plane = Plane(n, static_cast<float>(rnd.Int(-4, 4)), axis);
    }
    else
    {
        // These normals are not unit length and may be all zero, in which case each corner has
        // distance -d.
        plane = Plane(tVect3(rnd.Int(-2, 2), rnd.Int(-2, 2), rnd.Int(-2, 2)), static_cast<float>(rnd.Int(-6, 6)),
                      PLANE_GENERAL);
    }
}

} // namespace

TEST(AABB, InitAddInflate)
{
    tAABB box;
    box.Init();
    // An empty box is inverted, min above max, so the first point added becomes both corners.
    EXPECT_TRUE(box.min == tVect3(9999999, 9999999, 9999999));
    EXPECT_TRUE(box.max == tVect3(-9999999, -9999999, -9999999));
    box.Add(tVect3(1, -2, 3));
    EXPECT_TRUE(box.min == tVect3(1, -2, 3));
    EXPECT_TRUE(box.max == tVect3(1, -2, 3));
    box.Add(tVect3(-1, 5, 3));
    EXPECT_TRUE(box.min == tVect3(-1, -2, 3));
    EXPECT_TRUE(box.max == tVect3(1, 5, 3));
    // A cube of half size 4 about the origin; max.y stays 5 because Add only ever widens.
    box.Add(tAABB(tVect3(0, 0, 0), 4.0f));
    EXPECT_TRUE(box.min == tVect3(-4, -4, -4));
    EXPECT_TRUE(box.max == tVect3(4, 5, 4));
    box.Inflate(-1);
    EXPECT_TRUE(box.min == tVect3(-3, -3, -3));
    EXPECT_TRUE(box.max == tVect3(3, 4, 3));
    // v indexes the six floats, min first and then max, so v(4) is max.y. It returns a reference,
    // which lets v(0) write min.x.
    EXPECT_EQ(box.v(4), 4.0f);
    box.v(0) = -7;
    EXPECT_EQ(box.min.x, -7.0f);

    const tAABB b(tVect3(1, 2, 3), 1, 2, 3);
    EXPECT_TRUE(b.min == tVect3(0, 0, 0) && b.max == tVect3(2, 4, 6));
    const tAABB unsorted(5, 5, 5, 1, 1, 1);   // kept as given
    EXPECT_EQ(unsorted.min.x, 5.0f);
}

TEST(AABB, TouchIsStrict)
{
    const tAABB a(0, 0, 0, 1, 1, 1);
    EXPECT_FALSE(a.Touch(tAABB(1, 0, 0, 2, 1, 1)));          // shared face
    EXPECT_FALSE(a.Touch(tAABB(1, 1, 1, 2, 2, 2)));          // shared corner
    EXPECT_TRUE(a.Touch(tAABB(0.999f, 0, 0, 2, 1, 1)));
    // Full containment counts as touching, while a gap on one axis, y in the next case, is enough
    // to reject.
    EXPECT_TRUE(a.Touch(tAABB(0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f)));
    EXPECT_FALSE(a.Touch(tAABB(0.2f, 2, 0.2f, 0.3f, 3, 0.3f)));
}

TEST(AABB, BoxInThePlane)
{
    const tAABB flat(0, 0, 2, 1, 1, 2);
    const _tPlane z2 = Plane(tVect3(0, 0, 1), 2, PLANE_GENERAL);
    // All corners have distance 0, so both tests hold; BoxSide2 reports such a box as in front.
    EXPECT_EQ(flat.InFront(z2), 1);
    EXPECT_EQ(flat.Behind(z2), 1);
    EXPECT_EQ(BoxSide2(flat, z2), 1);
}

TEST(AABB, BoxSideAxialWithNegativeNormal)
{
    // The distance is 5 - x, so x from 6 to 7 gives -1 to -2, which is behind. The type names only
    // the axis; the sign must still come from the normal.
    const _tPlane x5 = Plane(tVect3(-1, 0, 0), -5, 0);   // the plane x = 5, facing -x
    EXPECT_EQ(BoxSide(tAABB(6, 0, 0, 7, 1, 1), x5), 2);
    EXPECT_EQ(BoxSide(tAABB(3, 0, 0, 4, 1, 1), x5), 1);
    EXPECT_EQ(BoxSide(tAABB(4, 0, 0, 6, 1, 1), x5), 3);
}

TEST(AABB, SideClassificationsAgreeWithAllEightCorners)
{
    cMathRandom rnd(11);
    for (int n = 0; n < 5000; n++)
    {
        tAABB box;
        _tPlane plane;
        RandomCase(rnd, box, plane);
        float lo, hi;
        CornerRange(box, plane, lo, hi);
        // Comparing with exact zero works because the grid keeps the distances free of rounding.
        const int expected = lo >= 0 ? 1 : (hi <= 0 ? 2 : 3);
        EXPECT_EQ(BoxSide2(box, plane), expected) << n;
        EXPECT_EQ(box.InFront(plane), lo >= 0) << n;
        EXPECT_EQ(box.Behind(plane), hi <= 0) << n;
        const float t = 0.5f * rnd.Int(0, 3);
        // Bit 2 means some corner is below -t, bit 1 that some corner is above t. A distance of
        // exactly t counts as on the plane, so a box lying in the plane gives 0 here even with t =
        // 0.
        EXPECT_EQ(BoxSide3(box, plane, t), (lo < -t ? 2 : 0) | (hi > t ? 1 : 0)) << n;
        // The axial rule differs from the corners only for a box lying in the plane.
        if (!(lo == 0 && hi == 0))
        {
            EXPECT_EQ(BoxSide(box, plane), expected) << n;
        }
    }
}

TEST(AABB, BoxSide3WithinTolerance)
{
    const tAABB box(0, 0, -0.3f, 1, 1, 0.3f);
    EXPECT_EQ(BoxSide3(box, Plane(tVect3(0, 0, 1), 0, 2), 0.5f), 0);
    EXPECT_EQ(BoxSide3(box, Plane(tVect3(0, 0, -1), 0, 2), 0.5f), 0);
    EXPECT_EQ(BoxSide3(box, Plane(tVect3(0, 0, 1), 0, 2), 0.1f), 3);
    // With d = -1 the distances run from 0.7 to 1.3, all above the tolerance.
    EXPECT_EQ(BoxSide3(box, Plane(tVect3(0, 0, 1), -1, 2), 0.1f), 1);
}

TEST(AABB, OutCodesAndDistances)
{
    const tAABB box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(AABBOutCode(tVect3(0.5f, 0.5f, 0.5f), box, 0.001f), 0);
    // Bits 1 and 2 stand for beyond max and min x, 4 and 8 for y, 16 and 32 for z. Here x = 2 is
    // past max and y = -1 below min.
    EXPECT_EQ(AABBOutCode(tVect3(2, -1, 0.5f), box, 0.001f), 1 | 8);
    EXPECT_EQ(AABBOutCode(tVect3(-1, 0.5f, 3), box, 0.001f), 2 | 16);
    EXPECT_EQ(AABBOutCode(tVect3(0.5f, 0.5f, -1), box, 0.001f), 32);

    // -1, not 0, marks a point inside the box or within the tolerance of it.
    EXPECT_EQ(DistToAABB(box, tVect3(0.5f, 0.5f, 0.5f), 0.001f), -1.0f);
    // Gaps of 3 in x and 4 in y give 5; z is within the box and adds nothing.
    EXPECT_FLOAT_EQ(DistToAABB(box, tVect3(4, 5, 0.5f), 0.001f), 5.0f);
    EXPECT_EQ(DistToAABB(box, tVect3(1.0005f, 0.5f, 0.5f), 0.001f), -1.0f);
    EXPECT_FLOAT_EQ(DistToAABB(box, tVect3(0.5f, -2, 0.5f), 0.001f), 2.0f);
    EXPECT_FLOAT_EQ(DistToAABB(box, tVect3(-1, -2, 3), 0.001f), 3.0f);
    // The gap is measured from the box, not from the tolerance.
    EXPECT_FLOAT_EQ(DistToAABB(box, tVect3(1.5f, 0.5f, 0.5f), 0.25f), 0.5f);

    tVect3 out;
    // Returns 1 when the point had to be clamped. Within the tolerance it returns 0 and the point
    // comes back as it was, 1.0005 included.
    EXPECT_EQ(PointToAABB(box, tVect3(4, 0.5f, -3), out, 0.001f), 1);
    EXPECT_TRUE(out == tVect3(1, 0.5f, 0));
    EXPECT_EQ(PointToAABB(box, tVect3(0.25f, 0.5f, 1.0005f), out, 0.001f), 0);
    EXPECT_TRUE(out == tVect3(0.25f, 0.5f, 1.0005f));
}

TEST(Plane, InvertAndOctant)
{
    const _tPlane p = Plane(tVect3(-0.6f, 0, -0.8f), 3, PLANE_GENERAL);
    // Negative x and z set bits 1 and 4, giving 5. Inverting flips all three bits, 5 ^ 7 = 2, so
    // y's bit is set although its component is just a negated zero.
    EXPECT_EQ(p.octant, 5);
    EXPECT_FLOAT_EQ(PlaneDist(p, tVect3(-3, 7, -4)), 2.0f);
    const _tPlane q = InvPlane(p);
    EXPECT_EQ(q.octant, 2);
    EXPECT_EQ(q.type, p.type);
    EXPECT_TRUE(q.normal == tVect3(0.6f, -0.0f, 0.8f));
    EXPECT_EQ(q.d, -3.0f);
    EXPECT_FLOAT_EQ(PlaneDist(q, tVect3(-3, 7, -4)), -2.0f);
    const _tPlane r = InvPlane(q);
    EXPECT_TRUE(r.normal == p.normal);
    EXPECT_EQ(r.d, p.d);
    EXPECT_EQ(r.octant, p.octant);
}
