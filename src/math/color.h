// Float colour; 32-bit colours elsewhere in the engine are ARGB.
#pragma once

struct tColor
{
    float r, g, b, a;

    tColor() = default;   // components unset
    constexpr tColor(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}
};
