// Shapes and distances shared by the contact tests.
#pragma once

#include <cmath>

#include "math/box.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/shapes.h"

// Right-handed turn by degrees about the axis, as box axes.
inline m3x3 Turn(const tVect3& axis, float degrees)
{
    m4x4 r;
    RotationAroundAxis(axis, degrees, r);
    m3x3 m;
    for (int i = 0; i < 3; i++)
        m.SetRow(i, r.Row(i));
    return m;
}

// A box with its corners and planes built.
inline _tBox Box(const tVect3& half, const tVect3& centre, const m3x3& axes = i3x3)
{
    _tBox box;
    MakeBox(half.x, half.y, half.z, box);
    box.centre = centre;
    TransformBoxAbs(box, axes);
    return box;
}

inline _tCylinder Cylinder(float radius, float halfHeight, const tVect3& centre)
{
    _tCylinder c;
    MakeCylinder(radius, halfHeight, c);
    c.centre = centre;
    return c;
}

// Distance from p to the solid box (0 inside).
inline float DistToBox(const tVect3& p, const _tBox& box)
{
    tVect3 local;
    PointToBoxSpace(p, box.centre, &box.axes, local);
    float sq = 0;
    for (int i = 0; i < 3; i++)
    {
        const float out = std::fmax(std::fabs(local[i]) - box.half[i], 0.0f);
        sq += out * out;
    }
    return std::sqrt(sq);
}

// Distance from p to the solid upright cylinder (0 inside).
inline float DistToCylinder(const tVect3& p, const _tCylinder& c)
{
    const float radial = std::fmax(std::hypot(p.x - c.centre.x, p.z - c.centre.z) - c.radius, 0.0f);
    const float vertical = std::fmax(std::fabs(p.y - c.centre.y) - c.halfHeight, 0.0f);
    return std::hypot(radial, vertical);
}
