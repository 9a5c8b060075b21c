#pragma once
// Numbers from shader scripts: Lua numbers are doubles; the description
// keeps 32-bit integers and floats. Every conversion is defined for any
// double (a plain cast of an out-of-range value is not): integers truncate
// toward zero and saturate, NaN gives 0; unsigned fields take the low 32
// bits of the saturated 64-bit truncation (-1 gives 0xFFFFFFFF); floats
// beyond the float range become infinities.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "math/scalar.h"

inline int ScriptInt(double value)
{
    return TruncToInt(value);
}

inline unsigned ScriptUnsigned(double value)
{
    return static_cast<unsigned>(static_cast<uint64_t>(TruncToInt64(value)));
}

inline float ScriptFloat(double value)
{
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}
