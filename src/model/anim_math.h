#pragma once
// The arithmetic of key-frame animation: packed quaternions, the
// quaternion interpolation and the key sampling rule every animation
// channel uses.
//
// Keys carry no time stamps: the n keys of a channel are spread evenly over
// the animation's length L, so a time turns into two key indices and a
// fraction by arithmetic alone:
//
//   tAnimKeySample s = AnimSampleKeys(time, L, loopable, n);
//   value = key[s.i0] + s.f * (key[s.i1] - key[s.i0]);
//
// A looping channel's keys lie at 0, L/(n-1), ..., L (the last repeats the
// first); a channel that does not loop has its keys at 0, L/n, ...,
// (n-1)L/n and holds the last one over the final n-th and from L on.
//
// The operations sampled every frame for every animated bone are inline.
#include <cmath>
#include <cstdint>

#include "core/guard.h"
#include "math/quat.h"
#include "math/scalar.h"
#include "math/vector.h"

// A unit quaternion in four u16: component c is stored as
// trunc((c + 1) x 32767), so -1 is 0, 0 is 32767 and 1 is 65534.
struct tPackedQuat
{
    uint16_t x, y, z, w;
};
static_assert(sizeof(tPackedQuat) == 8, "a packed rotation key is 8 bytes in the 16-bit pool");

// The single-precision value nearest 1/32767, the unpacking step.
constexpr float kPackedQuatStep = 1.0f / 32767.0f;

// Two neighbouring keys and the fraction between them.
struct tAnimKeySample
{
    int i0;
    int i1;
    float f;
};

namespace anim_math_detail {

inline uint16_t PackComponent(float c)
{
    // Kept within the int range first (NaN as its bottom), where the
    // conversion would be undefined; such a component cannot come from a
    // rotation.
    double v = (double(c) + 1.0) * 32767.0;
    v = v > -2147483648.0 ? v : -2147483648.0;
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

}   // namespace anim_math_detail

// Packs each component in double: u = trunc((c + 1) x 32767), kept in 16
// bits (a component outside -1 .. 1 wraps as the stored word would).
inline tPackedQuat PackQuat(const tQuat& q)
{
    using namespace anim_math_detail;
    return tPackedQuat{PackComponent(q.x), PackComponent(q.y), PackComponent(q.z), PackComponent(q.w)};
}

namespace anim_math_detail {

// Four lanes at once (the compiler's portable vector types): the same
// arithmetic as the components above, for the per-frame paths.
typedef float tLanesF __attribute__((vector_size(16)));
typedef double tLanesD __attribute__((vector_size(32)));
typedef int32_t tLanesI __attribute__((vector_size(16)));

inline tQuat UnpackLanes(tLanesI u)
{
    const tLanesD d = __builtin_convertvector(u, tLanesD) * double(kPackedQuatStep) - 1.0;
    const tLanesF c = __builtin_convertvector(d, tLanesF);
    return tQuat(c[0], c[1], c[2], c[3]);
}

// UnpackQuat(PackQuat(q)): the rotation moved onto the packed grid.
inline tQuat Requantise(const tQuat& q)
{
    const tLanesF c = {q.x, q.y, q.z, q.w};
    tLanesD v = (__builtin_convertvector(c, tLanesD) + 1.0) * 32767.0;
    const tLanesD lo = {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0};
    const tLanesD hi = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
    v = v > lo ? v : lo;   // NaN takes the bottom, as PackComponent does
    v = v < hi ? v : hi;
    return UnpackLanes(__builtin_convertvector(v, tLanesI) & 0xFFFF);
}

}   // namespace anim_math_detail

// Unpacks each component in double, rounded to float: c = u x step - 1.
inline tQuat UnpackQuat(const tPackedQuat& p)
{
    const anim_math_detail::tLanesI u = {p.x, p.y, p.z, p.w};
    return anim_math_detail::UnpackLanes(u);
}

namespace anim_math_detail {

// The bodies of QuatSlerp and AnimSampleKeys, inlined into the per-frame
// samplers (which carry the guard).
__attribute__((always_inline)) inline tQuat Slerp(const tQuat& a, const tQuat& b, float t)
{
    if (t < 0.0f)
        return a;
    if (t > 0.99999f)
        return b;
    float ax = a.x, ay = a.y, az = a.z, aw = a.w;
    float d = ax * b.x + ay * b.y + az * b.z + aw * b.w;
    if (d < 0.0f)
    {
        ax = -ax;
        ay = -ay;
        az = -az;
        aw = -aw;
        d = -d;
    }
    if (d > 0.99999f)
        d = 0.99999f;
    const float theta = std::acos(d);
    const float s = FastSin(theta);
    const float wa = FastSin((1.0f - t) * theta) / s;
    const float wb = FastSin(t * theta) / s;
    return tQuat(ax * wa + b.x * wb, ay * wa + b.y * wb, az * wa + b.z * wb, aw * wa + b.w * wb);
}

__attribute__((always_inline)) inline tAnimKeySample Sample(float time, float length, int loopable,
                                                            unsigned int count)
{
    tAnimKeySample r = {0, 0, 0.0f};
    if (count < 2 || !(length > 0.0f))
        return r;
    if (!(time > 0.0f))
        time = 0.0f;
    const int last = static_cast<int>(count) - 1;
    if (!loopable && time >= length)
    {
        r.i0 = r.i1 = last;
        return r;
    }
    float u = static_cast<float>(double(std::fmod(time, length)) / double(length));
    // fmod of an infinite time is NaN; the division can round up to 1.
    if (!(u >= 0.0f && u < 1.0f))
        u = loopable ? 0.0f : 1.0f;
    if (loopable)
    {
        const float s = float(last) * u;
        r.i0 = static_cast<int>(s);
        r.i1 = r.i0 + 1;
        r.f = s - float(r.i0);
        if (r.i1 > last)   // only where float rounding reaches the end
        {
            r.i0 = r.i1 = last;
            r.f = 0.0f;
        }
        return r;
    }
    const float s = float(count) * u;
    r.i0 = static_cast<int>(s);
    if (r.i0 > last)
    {
        r.i0 = r.i1 = last;
        return r;
    }
    r.i1 = r.i0 == last ? r.i0 : r.i0 + 1;
    r.f = s - float(r.i0);
    return r;
}

}   // namespace anim_math_detail

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc:
// t < 0 gives a, t > 0.99999 gives b exactly; otherwise the weighted sum of
// sines (cos of the angle capped at 0.99999), not normalised.
inline tQuat QuatSlerp(const tQuat& a, const tQuat& b, float t)
{
    GUARD_BEGIN("QuatSlerp");
    return anim_math_detail::Slerp(a, b, t);
    GUARD_END;
}

// The sampling rule for a channel of count keys (at least 1) at time in an
// animation of length seconds. A negative or NaN time counts as 0; a length
// of 0 or less (or NaN) gives key 0; indices always lie below count.
inline tAnimKeySample AnimSampleKeys(float time, float length, int loopable, unsigned int count)
{
    GUARD_BEGIN("AnimSampleKeys");
    return anim_math_detail::Sample(time, length, loopable, count);
    GUARD_END;
}

// Keys of a channel at a sample: k0 + f x (k1 - k0) per component; for
// rotations QuatSlerp of the unpacked keys, packed and unpacked once more
// so the result lies on the packed grid.
inline float AnimLerpKeys(const float* keys, const tAnimKeySample& s)
{
    return keys[s.i0] + s.f * (keys[s.i1] - keys[s.i0]);
}

inline tVect3 AnimLerpKeys(const tVect3* keys, const tAnimKeySample& s)
{
    const tVect3& a = keys[s.i0];
    const tVect3& b = keys[s.i1];
    return tVect3(a.x + s.f * (b.x - a.x), a.y + s.f * (b.y - a.y), a.z + s.f * (b.z - a.z));
}

inline tQuat AnimLerpKeys(const tPackedQuat* keys, const tAnimKeySample& s)
{
    return anim_math_detail::Requantise(anim_math_detail::Slerp(UnpackQuat(keys[s.i0]), UnpackQuat(keys[s.i1]), s.f));
}

// The value of a single key.
inline float AnimKeyValue(const float& key)
{
    return key;
}
inline tVect3 AnimKeyValue(const tVect3& key)
{
    return key;
}
inline tQuat AnimKeyValue(const tPackedQuat& key)
{
    return UnpackQuat(key);
}

// One channel of count keys sampled at time into out, for an animation of
// length seconds: nothing for no keys, the key itself for one (a rotation
// unpacked, without a further packing step), otherwise AnimLerpKeys at
// AnimSampleKeys.
template <class K, class V>
inline void AnimSampleChannel(const K* keys, unsigned int count, float time, float length, int loopable, V& out)
{
    if (count == 0)
        return;
    if (count == 1)
        out = AnimKeyValue(keys[0]);
    else
        out = AnimLerpKeys(keys, anim_math_detail::Sample(time, length, loopable, count));
}
