#include "physics/phys_basis.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/scalar.h"

cBasis::cBasis() : orientation(i3x3)
{
}

void cBasis::rotate(const tVect3& rotation)
{
    GUARD_BEGIN("cBasis::rotate");
    tVect3 axis = rotation;
    const float angle = VectLen(axis);
    if (angle != 0.0f)
        axis = axis / angle;
    rotate(angle, axis);
    GUARD_END;
}

void cBasis::rotate(float angle, const tVect3& axis)
{
    GUARD_BEGIN("cBasis::rotate");
    const float len = VectLen(axis);
    if (len == 0.0f)
    {
        orientation = i3x3;
        return;
    }
    // A turns the axis onto +z (first about y into the y-z plane, then about
    // x); the rotation is A * Rz(angle) * A transposed.
    const float h = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    const float s1 = h != 0.0f ? -axis.x / h : 0.0f;
    const float c1 = h != 0.0f ? axis.z / h : 1.0f;
    const float s2 = axis.y / len;
    const float c2 = h / len;
    // The round trip through degrees only changes the rounding.
    const float a = angle * 57.295776f * 0.017453292f;
    m3x3 turned, align, r;
    turned.FromSinCos(s1, c1, s2, c2, FastSin(a), FastCos(a));
    align.FromSinCos(s1, c1, s2, c2, 0.0f, 1.0f);
    const m3x3 back(align.m[0][0], align.m[1][0], align.m[2][0], align.m[0][1], align.m[1][1], align.m[2][1],
                    align.m[0][2], align.m[1][2], align.m[2][2]);
    MatMul3x3(turned, back, r);

    // Re-orthonormalise by columns: 0 normalised, 2 = 0 x 1, 1 = 2 x 0.
    tVect3 col0(r.m[0][0], r.m[1][0], r.m[2][0]);
    const tVect3 col1(r.m[0][1], r.m[1][1], r.m[2][1]);
    VectNor(col0);
    tVect3 col2 = col0 ^ col1;
    VectNor(col2);
    tVect3 col1n = col2 ^ col0;
    VectNor(col1n);
    for (int i = 0; i < 3; i++)
    {
        orientation.m[i][0] = col0[i];
        orientation.m[i][1] = col1n[i];
        orientation.m[i][2] = col2[i];
    }
    GUARD_END;
}

cPhysState::cPhysState()
    : position(nullVect), linearSpeed(nullVect), angularSpeed(nullVect), auxBasis(i3x3),
      levelFromGround(PHYS_LEVEL_UNSUPPORTED), inertia(o3x3), invInertiaWorld(o3x3)
{
}
