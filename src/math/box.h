// Oriented boxes: centre, half extents and three unit axes (the rows of an
// m3x3) are the inputs; bounding radius, corners and face planes are derived
// by TransformBox and stale until it runs.
#pragma once

#include <cstdint>

#include "math/matrix.h"
#include "math/plane.h"
#include "math/vector.h"

struct _tBox
{
    tVect3 centre;
    tVect3 half;          // half extents hx, hy, hz
    m3x3 axes;            // rows X, Y, Z, kept orthonormal by the caller
    float radius;         // bounding radius sqrt(hx^2 + hy^2 + hz^2)
    // centre + sx hx X + sy hy Y + sz hz Z with (sx, sy, sz) in this order:
    // +++, ++-, +--, +-+, -++, -+-, ---, --+.
    tVect3 corners[8];
    // Outward faces: X through corner 0, -X through 4, Y through 0, -Y
    // through 2, Z through 0, -Z through 1 (normal and d only).
    _tPlane planes[6];
};
// 280 bytes, fields in this order with no padding: stored boxes keep this layout.
static_assert(sizeof(_tBox) == 280, "boxes are 280-byte records");

// Box at the origin along the world axes, corners and planes built.
void MakeBox(float hx, float hy, float hz, _tBox& box);
// box grown by margin on every side, placed as box is.
_tBox GrownBox(const _tBox& box, float margin);

// Recomputes bounding radius, corners and planes from centre, half extents
// and axes.
void TransformBox(_tBox& box);
// Turns the axes by m (axis * m); the centre stays.
void TransformBox(_tBox& box, const m3x3& m);
void TransformBoxRel(_tBox& box, const m3x3& m);
// Turns the axes by the 3x3 part of m and moves the centre by its
// translation (the centre itself is not rotated).
void TransformBox(_tBox& box, const m4x4& m);
void TransformBoxRel(_tBox& box, const m4x4& m);
// The axes become the rows of m.
void TransformBoxAbs(_tBox& box, const m3x3& m);
// Corners and planes as if the axes were axis * m; the stored axes stay.
void TransformBoxWMAxis(_tBox& box, const m3x3& m);

// Box-space transforms. Box space has its origin at the centre and the axes
// X, Y, Z (rows of *axes); a null axes pointer leaves out unwritten.

// out = p.x X + p.y Y + p.z Z + centre.
inline void BoxToWorld(const tVect3& p, const tVect3& centre, const m3x3* axes, tVect3& out)
{
    if (!axes)
        return;
    out = p.x * axes->Row(0) + p.y * axes->Row(1) + p.z * axes->Row(2) + centre;
}

// out = v.x X + v.y Y + v.z Z.
inline void VectToWorld(const tVect3& v, const m3x3* axes, tVect3& out)
{
    if (!axes)
        return;
    out = v.x * axes->Row(0) + v.y * axes->Row(1) + v.z * axes->Row(2);
}

// out = ((p - centre) . X, (p - centre) . Y, (p - centre) . Z).
inline void PointToBoxSpace(const tVect3& p, const tVect3& centre, const m3x3* axes, tVect3& out)
{
    if (!axes)
        return;
    const tVect3 d = p - centre;
    out = tVect3(Dot(d, axes->Row(0)), Dot(d, axes->Row(1)), Dot(d, axes->Row(2)));
}

// out = (v . X, v . Y, v . Z).
inline void VectToBoxSpace(const tVect3& v, const m3x3* axes, tVect3& out)
{
    if (!axes)
        return;
    out = tVect3(Dot(v, axes->Row(0)), Dot(v, axes->Row(1)), Dot(v, axes->Row(2)));
}

// Box coordinates (a, b, c) of p with the axes rotated so that box axis Y
// (r = 0), Z (r = 1) or X (r = 2) plays the local y: (a, b, c), (b, c, a) or
// (c, a, b). Any other r leaves out unwritten.
void PointToBoxSpaceRot(const tVect3& p, const tVect3& centre, const m3x3* axes, uint8_t r, tVect3& out);
// The inverse of PointToBoxSpaceRot with the same r.
void BoxToWorldRot(const tVect3& p, const tVect3& centre, const m3x3* axes, uint8_t r, tVect3& out);

// Region code of a box-space point against the half extents: 1 / 2 when x is
// above hx / below -hx, 4 / 8 for y, 16 / 32 for z.
int BoxOutCode(const tVect3& p, const _tBox& box);
// The same with a tolerance of 0.001.
int BoxOutCode2(const tVect3& p, const _tBox& box);
// The same with one tolerance per axis.
int BoxOutCode3(const tVect3& p, const _tBox& box, float tx, float ty, float tz);

// Replaces the normal of plane by normal * m; d, type and octant stay and
// other is not written.
void PlaneTransform(_tPlane& plane, const m3x3& m, _tPlane& other);
