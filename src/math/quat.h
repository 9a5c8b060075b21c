// Quaternion storage; its operations live with the animation code.
#pragma once

struct tQuat
{
    float x, y, z, w;

    tQuat() = default;   // components unset
    constexpr tQuat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
};
