#include "physics/phys_obj_impulse.h"

#include <cmath>

namespace phys_impulse {

m3x3 CollisionMatrix(float invMass, const tVect3& r, const m3x3& invInertia)
{
    const m3x3 cr(0.0f, -r.z, r.y, r.z, 0.0f, -r.x, -r.y, r.x, 0.0f);
    m3x3 t, rir;
    MatMul3x3(cr, invInertia, t);
    MatMul3x3(t, cr, rir);
    m3x3 k;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            k.m[i][j] = (i == j ? invMass : 0.0f) - rir.m[i][j];
    return k;
}

m3x3 Add(const m3x3& a, const m3x3& b)
{
    m3x3 s;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            s.m[i][j] = a.m[i][j] + b.m[i][j];
    return s;
}

int InvertCollisionMatrix(const m3x3& k, m3x3& out)
{
    const float det = MatDet3x3(k);
    if (det == 0.0f || !std::isfinite(det))
        return 0;
    const float r = 1.0f / det;
    const auto& m = k.m;
    out = m3x3((m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r,
               (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r, (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * r,
               (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r,
               (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r,
               (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r);
    return 1;
}

} // namespace phys_impulse
