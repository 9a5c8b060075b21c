#include "math/scalar.h"
#include "math/vector.h"

#include <cstring>

float InverseSqrt(float s)
{
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    // Half of s: one less in the exponent.
    const uint32_t halfBits = bits - 0x00800000u;
    const uint32_t guessBits = (0xBE6EB508u - bits) >> 1;
    float h, y;
    std::memcpy(&h, &halfBits, sizeof h);
    std::memcpy(&y, &guessBits, sizeof y);
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    y = y * (1.5f - h * y * y);
    return y;
}

namespace {

// trunc(v * k) / k with the product cut toward zero through a 32-bit integer;
// a product outside that range is already integral in float and is kept.
float TruncateScaled(float v, int32_t k)
{
    const float scaled = v * static_cast<float>(k);
    if (!(std::fabs(scaled) < 2147483648.0f))
        return v;
    return static_cast<float>(static_cast<int32_t>(scaled)) / static_cast<float>(k);
}

} // namespace

float Truncate(float& f, unsigned n)
{
    if (n > 9)
        return f;
    const int32_t k = static_cast<int32_t>(std::pow(10.0, static_cast<double>(n)));
    f = TruncateScaled(f, k);
    return f;
}

float TDot(const tVect3& a, const tVect3& b)
{
    return TruncateScaled(Dot(a, b), 100000);
}
