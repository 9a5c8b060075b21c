/*
 * Classifies boxes against planes and points against boxes. The plane tests avoid checking all
 * eight corners: the plane's octant picks the nearest and farthest corner from boxxx, and axial
 * planes mostly need one coordinate. The point tests share AABBOutCode, whose two bits per axis
 * tell DistToAABB and PointToAABB which face to use.
 */
#include "math/aabb.h"

#include <cmath>

#include "core/guard.h"

// Octant bit 0 stands for a negative x component, bit 1 for y and bit 2 for z. Octant 5 thus has
// its near corner at {3, 1, 5}: maximum x, minimum y, maximum z.
const int boxxx[8][2][3] = {
    {{0, 1, 2}, {3, 4, 5}}, {{3, 1, 2}, {0, 4, 5}}, {{0, 4, 2}, {3, 1, 5}}, {{3, 4, 2}, {0, 1, 5}},
    {{0, 1, 5}, {3, 4, 2}}, {{3, 1, 5}, {0, 4, 2}}, {{0, 4, 5}, {3, 1, 2}}, {{3, 4, 5}, {0, 1, 2}},
};

namespace {

tVect3 Corner(const tAABB& box, const int* c) { return tVect3(box.v(c[0]), box.v(c[1]), box.v(c[2])); }

} // namespace

// If even the near corner is not behind, no corner is; the far corner settles the opposite case.
// For normal (0.6, 0.8, 0), d = 1 and the unit box, they give -1 and 0.4, so the result is 3.
int BoxSide2(const tAABB& box, const _tPlane& plane)
{
    const int octant = plane.octant & 7;
    if (Dot(plane.normal, Corner(box, boxxx[octant][0])) - plane.d >= 0.0f)
        return 1;
    if (Dot(plane.normal, Corner(box, boxxx[octant][1])) - plane.d <= 0.0f)
        return 2;
    return 3;
}

int BoxSide(const tAABB& box, const _tPlane& plane)
{
    if (plane.type >= PLANE_GENERAL)
        return BoxSide2(box, plane);
    const int i = plane.type;
    if (plane.normal[i] > 0.0f)
    {
        if (plane.d <= box.min[i])
            return 1;
        if (box.max[i] <= plane.d)
            return 2;
        return 3;
    }
    // The axis component is taken as -1 here, so the plane lies at -d and its front is the lower
    // side. With d = -5 the plane is at 5, and a box from 6 to 8 is behind.
    if (-plane.d <= box.min[i])
        return 2;
    if (box.max[i] <= -plane.d)
        return 1;
    return 3;
}

int BoxSide3(const tAABB& box, const _tPlane& plane, float t)
{
    int mask = 0;
    // Only axial planes with a positive normal take the short way; negative ones use the corners.
    // For a box from 0 to 10, d = 4 and t = 1, the distances -4 and 6 set both bits.
    if (plane.type < PLANE_GENERAL && plane.normal[plane.type] > 0.0f)
    {
        const int i = plane.type;
        if (box.min[i] - plane.d < -t)
            mask |= 2;
        if (box.max[i] - plane.d > t)
            mask |= 1;
        return mask;
    }
    const int octant = plane.octant & 7;
    if (Dot(plane.normal, Corner(box, boxxx[octant][0])) - plane.d < -t)
        mask |= 2;
    if (Dot(plane.normal, Corner(box, boxxx[octant][1])) - plane.d > t)
        mask |= 1;
    return mask;
}

// For p = (12, 5, -3), a box from 0 to 10 and t = 1, x sets 1 and z sets 2 << 4 = 32, giving 33.
int AABBOutCode(const tVect3& p, const tAABB& box, float t)
{
    int code = 0;
    for (int i = 0; i < 3; i++)
    {
        if (p[i] - box.max[i] > t)
            code |= 1 << (2 * i);
        else if (box.min[i] - p[i] > t)
            code |= 2 << (2 * i);
    }
    return code;
}

float DistToAABB(const tAABB& box, const tVect3& p, float t)
{
    GUARD_BEGIN("DistToAABB");
    const int code = AABBOutCode(p, box, t);
    if (!code)
        return -1.0f;
    float sum = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        const int bits = (code >> (2 * i)) & 3;
        if (bits == 3)
            return 0.0f;   // both sides of one axis: cannot happen
        float gap = 0.0f;
        if (bits == 1)
            gap = p[i] - box.max[i];
        else if (bits == 2)
            gap = box.min[i] - p[i];
        // An axis within t has no bits set and adds nothing. Code 33 from gaps of 2 and 3 gives
        // sqrt(4 + 9), about 3.61.
        sum += gap * gap;
    }
    return std::sqrt(sum);
    GUARD_END;
}

int PointToAABB(const tAABB& box, const tVect3& p, tVect3& out, float t)
{
    GUARD_BEGIN("PointToAABB");
    const int code = AABBOutCode(p, box, t);
    out = p;
    // Axes without bits keep p's value, so (12, 5, -3) becomes (10, 5, 0) for a box from 0 to 10
    // with t = 1.
    for (int i = 0; i < 3; i++)
    {
        const int bits = (code >> (2 * i)) & 3;
        if (bits == 1)
            out[i] = box.max[i];
        else if (bits == 2)
            out[i] = box.min[i];
    }
    return code != 0;
    GUARD_END;
}
