// Axis-aligned bounding boxes and their classification against planes.
#pragma once

#include "math/constants.h"
#include "math/plane.h"
#include "math/vector.h"

// For each plane octant, the indices (0-5 into tAABB::v) of the x, y, z
// coordinates of the box corner nearest along the normal ([o][0]: the minimum
// where the normal component is >= 0, the maximum where it is negative) and of
// the farthest corner ([o][1]).
extern const int boxxx[8][2][3];

struct tAABB
{
    tVect3 min;
    tVect3 max;

    tAABB() = default;   // bounds unset; Init makes the empty box
    tAABB(const tVect3& centre, float half)
        : min(centre.x - half, centre.y - half, centre.z - half), max(centre.x + half, centre.y + half, centre.z + half) {}
    tAABB(const tVect3& centre, float hx, float hy, float hz)
        : min(centre.x - hx, centre.y - hy, centre.z - hz), max(centre.x + hx, centre.y + hy, centre.z + hz) {}
    tAABB(float minx, float miny, float minz, float maxx, float maxy, float maxz)
        : min(minx, miny, minz), max(maxx, maxy, maxz) {}
    tAABB(const tVect3& vmin, const tVect3& vmax) : min(vmin), max(vmax) {}   // no sorting

    // Float i of the six: 0-2 the minimum, 3-5 the maximum.
    float& v(int i) { return i < 3 ? min[i] : max[i - 3]; }
    float v(int i) const { return i < 3 ? min[i] : max[i - 3]; }

    // The empty box: minimum +9999999, maximum -9999999 on every axis.
    void Init()
    {
        min = tVect3(MATH_UNSET, MATH_UNSET, MATH_UNSET);
        max = tVect3(-MATH_UNSET, -MATH_UNSET, -MATH_UNSET);
    }

    // Grows to hold the point (the first point added to an empty box sets both bounds).
    void Add(const tVect3& p)
    {
        for (int i = 0; i < 3; i++)
        {
            if (p[i] < min[i])
                min[i] = p[i];
            if (p[i] > max[i])
                max[i] = p[i];
        }
    }

    // Grows to hold the other box.
    void Add(const tAABB& b)
    {
        for (int i = 0; i < 3; i++)
        {
            if (b.min[i] < min[i])
                min[i] = b.min[i];
            if (b.max[i] > max[i])
                max[i] = b.max[i];
        }
    }

    // Moves every face out by s (in when s is negative).
    void Inflate(float s)
    {
        min -= tVect3(s, s, s);
        max += tVect3(s, s, s);
    }

    // 1 when the corner nearest along the normal is on or in front of the
    // plane. The plane's octant must be current.
    int InFront(const _tPlane& plane) const
    {
        const int* c = boxxx[plane.octant & 7][0];
        return Dot(plane.normal, tVect3(v(c[0]), v(c[1]), v(c[2]))) >= plane.d;
    }

    // 1 when the farthest corner is on or behind the plane. The octant must be current.
    int Behind(const _tPlane& plane) const
    {
        const int* c = boxxx[plane.octant & 7][1];
        return Dot(plane.normal, tVect3(v(c[0]), v(c[1]), v(c[2]))) <= plane.d;
    }

    // 1 when the boxes overlap by a positive amount on every axis; sharing a
    // face, edge or corner is not touching.
    int Touch(const tAABB& b) const
    {
        return max.x > b.min.x && min.x < b.max.x && max.y > b.min.y && min.y < b.max.y && max.z > b.min.z &&
               min.z < b.max.z;
    }
};

// Side of a plane: 1 wholly in front, 2 wholly behind, 3 straddling. Axial
// planes (type 0-2) compare one axis; other planes use the near and far
// corners chosen by the octant. A box lying in the plane counts as in front.
int BoxSide(const tAABB& box, const _tPlane& plane);

// BoxSide's corner rule whatever the plane type.
int BoxSide2(const tAABB& box, const _tPlane& plane);

// Mask: 2 when part of the box lies more than t behind the plane, 1 when part
// lies more than t in front (0: within t on both sides, 3: straddling).
int BoxSide3(const tAABB& box, const _tPlane& plane, float t);

// Region code of p: x sets 1 (above the maximum by more than t) or 2 (below
// the minimum by more than t), y 4 or 8, z 16 or 32; 0 inside or within t.
int AABBOutCode(const tVect3& p, const tAABB& box, float t);

// Distance from p to the box (edge and corner distances included) when p lies
// more than t outside it; -1 when it is inside or within t.
float DistToAABB(const tAABB& box, const tVect3& p, float t);

// out = p moved onto the box on each axis where it lies more than t outside;
// 1 when any axis moved, else 0 with out = p.
int PointToAABB(const tAABB& box, const tVect3& p, tVect3& out, float t);
