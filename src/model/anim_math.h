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
#include <cstdint>

#include "math/quat.h"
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

// Packs each component in double: u = trunc((c + 1) x 32767), kept in 16
// bits (a component outside -1 .. 1 wraps as the stored word would).
tPackedQuat PackQuat(const tQuat& q);
// Unpacks each component in double, rounded to float: c = u x step - 1.
tQuat UnpackQuat(const tPackedQuat& p);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc:
// t < 0 gives a, t > 0.99999 gives b exactly; otherwise the weighted sum of
// sines (cos of the angle capped at 0.99999), not normalised.
tQuat QuatSlerp(const tQuat& a, const tQuat& b, float t);

// Two neighbouring keys and the fraction between them.
struct tAnimKeySample
{
    int i0;
    int i1;
    float f;
};

// The sampling rule for a channel of count keys (at least 1) at time in an
// animation of length seconds. A negative or NaN time counts as 0; a length
// of 0 or less (or NaN) gives key 0; indices always lie below count.
tAnimKeySample AnimSampleKeys(float time, float length, int loopable, unsigned int count);

// One channel of count keys sampled at time into out, for an animation of
// length seconds: nothing for no keys, the key itself for one, otherwise
// the two sampled keys interpolated (k0 + f x (k1 - k0); rotations by
// QuatSlerp of the unpacked keys, packed and unpacked once more so the
// result lies on the packed grid).
void AnimSampleChannel(const float* keys, unsigned int count, float time, float length, int loopable, float& out);
void AnimSampleChannel(const tVect3* keys, unsigned int count, float time, float length, int loopable, tVect3& out);
void AnimSampleChannel(const tPackedQuat* keys, unsigned int count, float time, float length, int loopable,
                       tQuat& out);
