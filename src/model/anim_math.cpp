// Packed quaternions, slerp and key sampling.
#include "model/anim_math.h"

#include <cmath>

#include "core/guard.h"
#include "math/scalar.h"

namespace {

// Turns a time into key values: a channel is sampled by finding two key indices and a fraction,
// then blending those keys. The AnimSampleChannel overloads settle zero and one key themselves and
// otherwise blend what AnimSampleKeys returns, rotations through QuatSlerp between unpacking and
// repacking. No state is kept between calls.
inline uint16_t PackComponent(float c)
{
    double v = (double(c) + 1.0) * 32767.0;
    // Out of the int range (or NaN) the conversion would be undefined;
    // such a component cannot come from a rotation.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        v = 0.0;
    // Truncation makes 0.5 (49150.5) the word 49150, read back as about 0.49998. The signed step
    // comes first because a double of -1 or below has no defined conversion to an unsigned type.
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

inline float UnpackComponent(uint16_t u)
{
    return static_cast<float>(double(u) * double(kPackedQuatStep) - 1.0);
}

}   // namespace

tPackedQuat PackQuat(const tQuat& q)
{
    GUARD_BEGIN("PackQuat");
    tPackedQuat p;
    p.x = PackComponent(q.x);
    p.y = PackComponent(q.y);
    p.z = PackComponent(q.z);
    p.w = PackComponent(q.w);
    return p;
    GUARD_END;
}

tQuat UnpackQuat(const tPackedQuat& p)
{
    GUARD_BEGIN("UnpackQuat");
    return tQuat(UnpackComponent(p.x), UnpackComponent(p.y), UnpackComponent(p.z), UnpackComponent(p.w));
    GUARD_END;
}

tQuat QuatSlerp(const tQuat& a, const tQuat& b, float t)
{
    GUARD_BEGIN("QuatSlerp");
    if (t < 0.0f)
        return a;
    if (t > 0.99999f)
        return b;
    tQuat from = a;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so a negative dot product means -a is
    // nearer to b. Negating a, not b, keeps results near t = 1 continuous with the exact b
    // returned above.
    if (d < 0.0f)
    {
        from = tQuat(-a.x, -a.y, -a.z, -a.w);
        d = -d;
    }
    // Equal inputs would give an angle of 0 and a division by zero below; the cap holds theta at
    // about 0.0045.
    if (d > 0.99999f)
        d = 0.99999f;
    const float theta = std::acos(d);
    const float s = FastSin(theta);
    const float wa = FastSin((1.0f - t) * theta) / s;
    const float wb = FastSin(t * theta) / s;
    return tQuat(from.x * wa + b.x * wb, from.y * wa + b.y * wb, from.z * wa + b.z * wb, from.w * wa + b.w * wb);
    GUARD_END;
}

tAnimKeySample AnimSampleKeys(float time, float length, int loopable, unsigned int count)
{
    GUARD_BEGIN("AnimSampleKeys");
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
        // The keys span count - 1 intervals: 5 keys, length 2 and time 0.75 give u = 0.375 and s =
        // 1.5, so keys 1 and 2 at 0.5.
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
    // Here there are count intervals: the same input gives s = 1.875, so keys 1 and 2 at 0.875.
    const float s = float(count) * u;
    r.i0 = static_cast<int>(s);
    if (r.i0 > last)
    {
        r.i0 = r.i1 = last;
        return r;
    }
    // On the last key both indices match, so a linear blend holds it whatever the fraction.
    r.i1 = r.i0 == last ? r.i0 : r.i0 + 1;
    r.f = s - float(r.i0);
    return r;
    GUARD_END;
}

void AnimSampleChannel(const float* keys, unsigned int count, float time, float length, int loopable, float& out)
{
    GUARD_BEGIN("AnimSampleChannel");
    if (count == 0)
        return;
    if (count == 1)
    {
        out = keys[0];
        return;
    }
    const tAnimKeySample s = AnimSampleKeys(time, length, loopable, count);
    out = keys[s.i0] + s.f * (keys[s.i1] - keys[s.i0]);
    GUARD_END;
}

void AnimSampleChannel(const tVect3* keys, unsigned int count, float time, float length, int loopable, tVect3& out)
{
    GUARD_BEGIN("AnimSampleChannel");
    if (count == 0)
        return;
    if (count == 1)
    {
        out = keys[0];
        return;
    }
    const tAnimKeySample s = AnimSampleKeys(time, length, loopable, count);
    const tVect3& a = keys[s.i0];
    const tVect3& b = keys[s.i1];
    out = tVect3(a.x + s.f * (b.x - a.x), a.y + s.f * (b.y - a.y), a.z + s.f * (b.z - a.z));
    GUARD_END;
}

void AnimSampleChannel(const tPackedQuat* keys, unsigned int count, float time, float length, int loopable,
                       tQuat& out)
{
    GUARD_BEGIN("AnimSampleChannel");
    // Without keys out keeps its former value, so the caller must have set it.
    if (count == 0)
        return;
    if (count == 1)
    {
        out = UnpackQuat(keys[0]);
        return;
    }
    const tAnimKeySample s = AnimSampleKeys(time, length, loopable, count);
    out = UnpackQuat(PackQuat(QuatSlerp(UnpackQuat(keys[s.i0]), UnpackQuat(keys[s.i1]), s.f)));
    GUARD_END;
}
