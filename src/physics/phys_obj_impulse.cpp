#include "physics/phys_obj_impulse.h"

#include <cmath>

#include "math/vector.h"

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

namespace {

// Passes over the point's normal and friction rows: each pass solves both
// against what the other left (one pass leaves the friction's pull along
// the normal unanswered, and the point sinks on).
constexpr int kContactPasses = 8;

tVect3 Times(const m3x3& k, const tVect3& v)
{
    return tVect3(k.m[0][0] * v.x + k.m[0][1] * v.y + k.m[0][2] * v.z, k.m[1][0] * v.x + k.m[1][1] * v.y + k.m[1][2] * v.z,
                  k.m[2][0] * v.x + k.m[2][1] * v.y + k.m[2][2] * v.z);
}

// The answer where the point's normal row and its friction fight: each
// pass's friction moves the point along n through k, and where that undoes
// at least as much of the normal row as the pass before did, passes that
// solve the rows in turn never settle. A corner sliding in on its trailing
// edge at the slow slide's coefficient is lifted by its friction more than
// its normal impulse pushes it: the normal row swung between its whole
// answer and none, the friction bounded by it with it, and eight passes
// ended on no impulse at all, the corner still closing at its full speed;
// one pressed in by its friction sank on. Solved together, the slide stops
// where the impulse that stops it (through k's inverse, leaving the point
// at its target) lies in Coulomb's cone. Else the point slides on: the
// friction at its bound mu jn along d, its direction in the fight, and the
// normal impulse leaving the point at its target through n.k.(n + mu d).
// Where neither exists (the friction pressing the point in faster than the
// normal impulse lifts it, and no stop inside the cone) the normal row
// alone answers.
tVect3 Fighting(const m3x3& k, const tVect3& v, const tVect3& n, float target, float mu, const tVect3& d)
{
    m3x3 invK;
    if (InvertCollisionMatrix(k, invK))
    {
        const tVect3 stop = Times(invK, target * n - v);
        const float jn = Dot(stop, n);
        const tVect3 across = stop - jn * n;
        if (jn >= 0.0f && Dot(across, across) <= mu * mu * jn * jn)
            return stop;
    }
    const tVect3 slide = n + mu * d;
    const float both = Dot(n, Times(k, slide));
    if (both > 0.0f)
        return std::fmax(0.0f, (target - Dot(v, n)) / both) * slide;
    return std::fmax(0.0f, (target - Dot(v, n)) / Dot(n, Times(k, n))) * n;
}

} // namespace

tVect3 ContactImpulse(const m3x3& k, const tVect3& v, const tVect3& n, float restitution, float mu)
{
    const float kn = Dot(n, Times(k, n));
    if (!(kn > 0.0f))
        return tVect3(0.0f, 0.0f, 0.0f);
    const float vn = Dot(v, n);
    const float target = vn < 0.0f ? -restitution * vn : 0.0f;
    // Two directions across n.
    const tVect3 a = std::fabs(n.x) < 0.57f ? tVect3(1.0f, 0.0f, 0.0f) : tVect3(0.0f, 1.0f, 0.0f);
    tVect3 t1 = Cross(n, a);
    t1 = t1 / VectLen(t1);
    const tVect3 t2 = Cross(n, t1);
    const tVect3 k1 = Times(k, t1), k2 = Times(k, t2);
    const float a11 = Dot(t1, k1), a12 = Dot(t1, k2), a22 = Dot(t2, k2);
    const float det = a11 * a22 - a12 * a12;
    float jn = 0.0f, j1 = 0.0f, j2 = 0.0f;
    // The friction's direction across n where the rows fight, and how far
    // the last pass moved the normal impulse.
    tVect3 fight(0.0f, 0.0f, 0.0f);
    float swing = 0.0f;
    for (int pass = 0; pass < kContactPasses; ++pass)
    {
        tVect3 vc = v + Times(k, jn * n + j1 * t1 + j2 * t2);
        const float now = std::fmax(0.0f, jn + (target - Dot(vc, n)) / kn);
        // The friction's pull along n undid no less of the normal row than
        // the pass before: the passes do not close in on an answer.
        const float change = std::fabs(now - jn);
        if (pass > 0 && change > 0.0f && change >= swing && (j1 != 0.0f || j2 != 0.0f))
        {
            fight = j1 * t1 + j2 * t2;
            break;
        }
        swing = change;
        vc = vc + (now - jn) * Times(k, n);
        jn = now;
        if (!(det > 0.0f) || mu <= 0.0f)
            break;
        // The impulse across n that stops the slide, then bounded.
        const float s1 = Dot(vc, t1), s2 = Dot(vc, t2);
        float f1 = j1 - (a22 * s1 - a12 * s2) / det;
        float f2 = j2 - (a11 * s2 - a12 * s1) / det;
        const float most = mu * jn;
        const float len = std::sqrt(f1 * f1 + f2 * f2);
        if (len > most)
        {
            f1 *= most / len;
            f2 *= most / len;
        }
        j1 = f1;
        j2 = f2;
    }
    if (fight.x == 0.0f && fight.y == 0.0f && fight.z == 0.0f)
        return jn * n + j1 * t1 + j2 * t2;
    return Fighting(k, v, n, target, mu, fight / VectLen(fight));
}

float EnergyGiven(const m3x3& k, const tVect3& v, const tVect3& j)
{
    return Dot(j, v + 0.5f * Times(k, j));
}

float ShareToGiveNoEnergy(const m3x3& k, const tVect3& v, const tVect3& from, const tVect3& to)
{
    // The energy given along the way: a s^2 + b s + c, with c above 0 and
    // at most 0 at s = 1; its first root, in the form that loses no digits.
    const tVect3 d = to - from;
    const float a = 0.5f * Dot(d, Times(k, d)), b = Dot(d, v + Times(k, from)), c = EnergyGiven(k, v, from);
    const float below = -b + std::sqrt(std::fmax(b * b - 4.0f * a * c, 0.0f));
    if (!(c > 0.0f) || !(below > 0.0f))
        return c > 0.0f ? 1.0f : 0.0f;
    return std::fmin(2.0f * c / below, 1.0f);
}

tVect3 GivingNoEnergy(const m3x3& k, const tVect3& v, const tVect3& j, const tVect3& n, float restitution)
{
    if (!(EnergyGiven(k, v, j) > 0.0f))
        return j;
    const tVect3 jn = ContactImpulse(k, v, n, restitution, 0.0f);
    return j + ShareToGiveNoEnergy(k, v, j, jn) * (jn - j);
}

} // namespace phys_impulse
