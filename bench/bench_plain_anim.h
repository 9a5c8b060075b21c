#pragma once
// The plain reference arithmetic of the animation benchmarks: packed
// rotation keys unpacked and interpolated written out over plain floats,
// as a loop without the engine's classes would do it.
#include <cmath>
#include <cstdint>

#include "math/quat.h"
#include "model/anim_math.h"

// One packed component: u x (1/32767) - 1, in double.
inline float PlainUnpack(uint16_t u)
{
    return float(double(u) * double(kPackedQuatStep) - 1.0);
}

// Slerp from a to b along the shorter arc (cosine capped at 0.99999).
inline tQuat PlainSlerp(float ax, float ay, float az, float aw, const tQuat& b, float f)
{
    float dot = ax * b.x + ay * b.y + az * b.z + aw * b.w;
    if (dot < 0)
    {
        ax = -ax;
        ay = -ay;
        az = -az;
        aw = -aw;
        dot = -dot;
    }
    if (dot > 0.99999f)
        dot = 0.99999f;
    const float theta = std::acos(dot);
    const float s = std::sin(theta);
    const float wa = std::sin((1 - f) * theta) / s, wb = std::sin(f * theta) / s;
    return tQuat(ax * wa + b.x * wb, ay * wa + b.y * wb, az * wa + b.z * wb, aw * wa + b.w * wb);
}

// Slerp between two packed keys.
inline tQuat PlainSlerpPacked(const tPackedQuat& a, const tPackedQuat& b, float f)
{
    return PlainSlerp(PlainUnpack(a.x), PlainUnpack(a.y), PlainUnpack(a.z), PlainUnpack(a.w),
                      tQuat(PlainUnpack(b.x), PlainUnpack(b.y), PlainUnpack(b.z), PlainUnpack(b.w)), f);
}
