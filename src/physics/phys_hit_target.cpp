// Aiming at a target that moves at constant velocity: the launch velocity
// of a given speed whose path meets the target's.
#include <cmath>

#include "physics/physics_object.h"

int HitMovingTarget(const tVect3& target, const tVect3& origin, const tVect3& targetVelocity, const float& speed,
                    tVect3& out)
{
    const tVect3 d = target - origin;
    const float s = VectLen(targetVelocity);
    if (s < 0.00001f)
    {
        out = speed * Unit(d);
        return 0;
    }
    // u: the target's direction of motion; w: the unit direction of the
    // part of d across u.
    const tVect3 u = targetVelocity / s;
    const tVect3 n = Unit(d);
    const tVect3 across = Unit(Cross(n, u));
    const tVect3 w = Unit(Cross(u, across));
    const float r = Dot(u, d);
    const float p2 = VectLenSquared(d) - r * r;
    if (p2 < 0.00001f)
    {
        out = speed * Unit(d);
        return 0;
    }
    // t: the launch speed against u; the speed across then follows from
    // q^2 + t^2 = speed^2.
    const float k = r / std::sqrt(p2);
    const float a = k * k + 1.0f;
    const float b = 2.0f * s;
    const float c = s * s - (k * speed) * (k * speed);
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return 1;
    const float root = std::sqrt(disc);
    const float t1 = (-b - root) * 0.5f / a;
    float t = t1;
    if (r < 0.0f)
    {
        const float t2 = (root - b) * 0.5f / a;
        if (std::fabs(t2) <= std::fabs(t1) || k < -1.0f)
            t = t2;
    }
    // A target crossing faster than the launch speed cannot be met.
    const float q2 = speed * speed - t * t;
    if (q2 < 0.0f)
        return 1;
    out = std::sqrt(q2) * w - t * u;
    return 0;
}
