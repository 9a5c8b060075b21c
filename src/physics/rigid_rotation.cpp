/*
 * Converts between quaternions and 3 x 4 rotation matrices. RotationToQuat picks the one of its
 * four formulas whose square root is well away from zero, because the other three components are
 * divided by that root. Since q and -q describe the same rotation, a round trip may return the
 * negated quaternion.
 */
#include "physics/rigid_rotation.h"

#include <cmath>

#include "core/guard.h"

namespace PHYSICS {

void QuatToRotation(const float* q, float* R)
{
    GUARD_BEGIN("PHYSICS::QuatToRotation");
    // A quarter turn about z, q = (0.7071, 0, 0, 0.7071), gives R[1] = -1 and R[4] = 1, so local x
    // maps to world y.
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    R[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    R[1] = 2.0f * (x * y - w * z);
    R[2] = 2.0f * (x * z + w * y);
    R[4] = 2.0f * (x * y + w * z);
    R[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    R[6] = 2.0f * (y * z - w * x);
    R[8] = 2.0f * (x * z - w * y);
    R[9] = 2.0f * (y * z + w * x);
    R[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    GUARD_END;
}

void RotationToQuat(const float* R, float* q)
{
    GUARD_BEGIN("PHYSICS::RotationToQuat");
    const float R00 = R[0], R01 = R[1], R02 = R[2];
    const float R10 = R[4], R11 = R[5], R12 = R[6];
    const float R20 = R[8], R21 = R[9], R22 = R[10];
    // For a rotation t + 1 is 4 w * w, so s below is 2 |w|, at least 1 in this branch. The
    // identity has t = 3, s = 2 and gives (1, 0, 0, 0).
    const float t = R00 + R11 + R22;
    if (t >= 0.0f)
    {
        const float s = std::sqrt(t + 1.0f);
        const float k = 0.5f / s;
        q[0] = 0.5f * s;
        q[1] = (R21 - R12) * k;
        q[2] = (R02 - R20) * k;
        q[3] = (R10 - R01) * k;
        return;
    }
    // The largest diagonal element picks the component computed first.
    int c;
    // A half turn about x has the diagonal (1, -1, -1) and t = -1: c is 0, s is sqrt(1 + 2 + 1) =
    // 2 and x becomes 1, where the trace formula would divide by zero.
    if (R11 > R00)
        c = R22 > R11 ? 2 : 1;
    else
        c = R22 > R00 ? 2 : 0;
    if (c == 0)
    {
        const float s = std::sqrt(R00 - (R11 + R22) + 1.0f);
        const float k = 0.5f / s;
        q[1] = 0.5f * s;
        q[2] = (R01 + R10) * k;
        q[3] = (R20 + R02) * k;
        q[0] = (R21 - R12) * k;
    }
    else if (c == 1)
    {
        const float s = std::sqrt(R11 - (R22 + R00) + 1.0f);
        const float k = 0.5f / s;
        q[2] = 0.5f * s;
        q[3] = (R12 + R21) * k;
        q[1] = (R01 + R10) * k;
        q[0] = (R02 - R20) * k;
    }
    else
    {
        const float s = std::sqrt(R22 - (R00 + R11) + 1.0f);
        const float k = 0.5f / s;
        q[3] = 0.5f * s;
        q[1] = (R20 + R02) * k;
        q[2] = (R12 + R21) * k;
        q[0] = (R10 - R01) * k;
    }
    GUARD_END;
}

} // namespace PHYSICS
