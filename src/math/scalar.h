// Fast scalar helpers shared by the math code. Angles are radians.
#pragma once

#include <cmath>
#include <cstdint>

// The library's float functions at full float precision (no tables, no
// range reduction of our own).
inline float FastSin(float a) { return std::sin(a); }
inline float FastCos(float a) { return std::cos(a); }
inline float FastTan(float a) { return std::tan(a); }
inline float FastAbs(float a) { return std::fabs(a); }

// Converts with the current rounding mode (round to nearest, ties to even,
// unless changed), not by truncation.
inline int f2i(float s) { return static_cast<int>(std::lrintf(s)); }

// Approximation of 1 / sqrt(s): a guess from the float's bits refined by three
// Newton steps.
float InverseSqrt(float s);

// f = trunc(f * 10^n) / 10^n, cutting toward zero; returns the new f. Values
// whose scaled magnitude does not fit a 32-bit integer (they hold no digits
// below 10^-n anyway) and n above 9 leave f unchanged.
float Truncate(float& f, unsigned n);

// Truncation toward zero that is defined for every value (a plain cast of
// a value outside the target's range is undefined): NaN gives 0, values
// beyond the range give its nearest end.
inline int64_t TruncToInt64(double s)
{
    if (!(s == s))
        return 0;
    if (s >= 9223372036854775807.0)
        return INT64_MAX;
    if (s <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(s);
}
inline int TruncToInt(double s)
{
    int64_t t = TruncToInt64(s);
    return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<int>(t);
}
