// Planes: normal . p = d on the plane; positive distances lie in front (the
// side the normal points to).
#pragma once

#include <cstdint>

#include "math/vector.h"

// 20 bytes: normal, d, type, octant.
struct _tPlane
{
    tVect3 normal;
    float d;
    uint16_t type;     // 0, 1, 2: normal along +-x, +-y, +-z (axial); above 2: general
    uint16_t octant;   // bit i set when normal component i is negative (see VectOct)

    _tPlane() = default;   // all fields unset
};
static_assert(sizeof(_tPlane) == 20, "planes are 20-byte records");

// Plane types below this value are axial.
enum { PLANE_GENERAL = 3 };

// normal . p - d: positive in front of the plane.
inline float PlaneDist(const _tPlane& plane, const tVect3& p) { return Dot(plane.normal, p) - plane.d; }

// The reversed plane: -normal, -d, the same type, the opposite octant.
inline _tPlane InvPlane(const _tPlane& plane)
{
    _tPlane r;
    r.normal = -plane.normal;
    r.d = -plane.d;
    r.type = plane.type;
    r.octant = static_cast<uint16_t>(plane.octant ^ 7);
    return r;
}

// Stores the octant of the plane's normal.
inline void GetPlaneOctant(_tPlane& plane) { plane.octant = static_cast<uint16_t>(VectOct(plane.normal)); }
