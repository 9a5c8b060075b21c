#pragma once
// An oriented test box: the half sizes, turned by angle radians about the
// unit axis (rows of the result are the box axes in world coordinates),
// centred where asked, its corners computed.
#include <cmath>

#include "math/box.h"

inline _tBox OrientedTestBox(const tVect3& centre, const tVect3& half, float angle = 0.0f, const tVect3& axis = tVect3(0, 1, 0))
{
    _tBox b;
    MakeBox(half.x, half.y, half.z, b);
    const tVect3 u = Unit(axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float m[3][3] = {{t * u.x * u.x + c, t * u.x * u.y + s * u.z, t * u.x * u.z - s * u.y},
                           {t * u.x * u.y - s * u.z, t * u.y * u.y + c, t * u.y * u.z + s * u.x},
                           {t * u.x * u.z + s * u.y, t * u.y * u.z - s * u.x, t * u.z * u.z + c}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            b.axes.m[i][j] = m[i][j];
    b.centre = centre;
    TransformBox(b);
    return b;
}
