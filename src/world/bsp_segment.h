#pragma once
// Segment helpers the world's ray casts, segment tests and surface queries
// share: node-plane distances, the slab clip against a box, and the inside
// test of a point in a surface's polygon.
#include <cmath>

#include "math/aabb.h"
#include "math/plane.h"
#include "math/vector.h"
#include "world/bsp_records.h"

// Points within this distance of a plane count as on it, in every segment
// test of the world.
constexpr float kPlaneEps = 0.001f;

// Signed distance from a node plane: axial planes compare one coordinate.
inline float BspNodeDist(const _tPlane& plane, const tVect3& p)
{
    return (plane.type < PLANE_GENERAL ? p[plane.type] : Dot(plane.normal, p)) - plane.d;
}

inline tVect3 BspLerp(const tVect3& a, const tVect3& b, float t)
{
    return tVect3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// Clips (p, q) to the box, faces in the order min x, y, z, max x, y, z.
// 0 when the segment misses it; entry gets the face the start entered by,
// -1 when the start was not clipped (it lies in the box).
inline int BspSlabClip(tVect3& p, tVect3& q, const tAABB& box, int& entry)
{
    entry = -1;
    for (int f = 0; f < 6; ++f)
    {
        const int axis = f % 3;
        const float a = f < 3 ? box.min[axis] - p[axis] : p[axis] - box.max[axis];
        const float b = f < 3 ? box.min[axis] - q[axis] : q[axis] - box.max[axis];
        if (a * b < 0.0f)
        {
            const tVect3 m = BspLerp(p, q, a / (a - b));
            if (a < 0.0f)
                q = m;
            else
            {
                p = m;
                entry = f;
            }
        }
        else if (a > 0.0f)
            return 0;
    }
    return 1;
}

// The segment meets the box.
inline int BspSegmentMeetsBox(tVect3 p, tVect3 q, const tAABB& box)
{
    int entry;
    return BspSlabClip(p, q, box, entry);
}

// p lies inside the surface's polygon on axes a and b: every edge turn has
// the sign of the first (0 counts with a negative first).
inline int BspInsidePolygon(const tSurfaceBsp& s, const tVect3& p, int a, int b)
{
    if (!s.verts || s.numVerts < 3)
        return 0;
    float first = 0.0f;
    for (int i = 0; i < s.numVerts; ++i)
    {
        const tVect3& v = s.verts[i].pos;
        const tVect3& w = s.verts[(i + 1) % s.numVerts].pos;
        const float c = (v[a] - p[a]) * (v[b] - w[b]) - (v[a] - w[a]) * (v[b] - p[b]);
        if (i == 0)
            first = c;
        else if ((first > 0.0f && c < 0.0f) || (first <= 0.0f && c > 0.0f))
            return 0;
    }
    return 1;
}

// v scaled to unit length; a zero vector stays zero.
inline tVect3 BspNormalised(const tVect3& v)
{
    const float len = std::sqrt(Dot(v, v));
    return len > 0.0f ? tVect3(v.x / len, v.y / len, v.z / len) : v;
}
