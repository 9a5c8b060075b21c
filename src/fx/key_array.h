#pragma once
// cKeyArrayEx<W>: the keyframe track of the effect kinds, a short list of
// (time, value) keys whose value is W floats (W = 1 .. 4), looked up at a
// time with step or linear interpolation, held at its ends or wrapped
// around. The script setters fill a track once (Init, then AddKey in script
// order); the kinds look values up every update.
//
//   cKeyArrayEx<4> color;
//   color.Init(2);
//   color.AddKey(0.0f, white);  color.AddKey(1.0f, clear);
//   float rgba[4];
//   if (!color.Get(age / life, rgba)) { /* the caller's default */ }
//
// Keys are kept in the order given (times are expected ascending); the
// lookup searches linearly, allocates nothing and never reads past the keys.
#include <cmath>
#include <cstdint>

#include "core/debug_system.h"
#include "core/guard.h"

enum
{
    KEYARRAY_MAX_KEYS = 64,
    KEYARRAY_STEP = 0,     // the value of the segment's first key
    KEYARRAY_LINEAR = 1,   // linear between the two keys around the time
};

template <int W>
class cKeyArrayEx
{
    static_assert(W >= 1 && W <= 4, "tracks hold 1 to 4 floats per key");

public:
    cKeyArrayEx() = default;
    // Frees both arrays.
    virtual ~cKeyArrayEx() { Free(); }
    cKeyArrayEx(const cKeyArrayEx&) = delete;   // the arrays are owned
    cKeyArrayEx& operator=(const cKeyArrayEx&) = delete;

    // Frees the arrays and makes room for min(n, 64) keys; the track is
    // empty afterwards, so a second fill starts again at key 0.
    void Init(int n)
    {
        GUARD_BEGIN("cKeyArrayEx::Init");
        Free();
        m_nKeys = 0;
        const int room = n < 0 ? 0 : (n > KEYARRAY_MAX_KEYS ? KEYARRAY_MAX_KEYS : n);
        if (room)
        {
            m_pTimes = static_cast<float*>(cDebugSystem::SafeMalloc(sizeof(float) * room));
            m_pValues = static_cast<float*>(cDebugSystem::SafeMalloc(sizeof(float) * W * room));
        }
        m_nRoom = room;
        GUARD_END;
    }

    // Appends a key of W values: 1, or 0 (nothing stored) when the room
    // made by Init is full.
    int AddKey(float time, const float* values)
    {
        if (m_nKeys >= m_nRoom)
            return 0;
        m_pTimes[m_nKeys] = time;
        for (int c = 0; c < W; ++c)
            m_pValues[m_nKeys * W + c] = values[c];
        ++m_nKeys;
        return 1;
    }

    // The value at time t into out (W floats): 1, or 0 with out untouched
    // when there are no keys or the interpolation is neither step nor linear.
    // Clamped: before the first key the first value, from the last key on
    // the last. Wrapping (clamp 0, two keys or more): t is folded into
    // [first time, last time) first, a time before the range from its end.
    int Get(float t, float* out) const
    {
        const int n = m_nKeys;
        if (!n || m_nInterpolation > KEYARRAY_LINEAR)
            return 0;
        const float t0 = m_pTimes[0];
        const float t1 = m_pTimes[n - 1];
        if (!m_nClamp && n > 1 && t1 > t0)
        {
            const float d = std::fmod(t - t0, t1 - t0);
            t = d >= 0.0f ? d + t0 : d + t1;
        }
        if (!(t >= t0))   // also a time that is not a number
            return Copy(0, out);
        if (t >= t1)
            return Copy(n - 1, out);
        // t0 <= t < t1, so at least two keys, and the last key ends the search.
        int i = 0;
        while (m_pTimes[i] < t)
            ++i;
        const int e = i ? i - 1 : 0;
        const float span = m_pTimes[e + 1] - m_pTimes[e];
        if (m_nInterpolation == KEYARRAY_STEP || span == 0.0f)
            return Copy(e, out);
        const float f = (t - m_pTimes[e]) / span;
        const float* a = m_pValues + e * W;
        for (int c = 0; c < W; ++c)
            out[c] = a[c] + f * (a[W + c] - a[c]);
        return 1;
    }

    int GetCount() const { return m_nKeys; }
    int GetRoom() const { return m_nRoom; }
    static constexpr int GetWidth() { return W; }
    float GetTime(int i) const { return m_pTimes[i]; }
    const float* GetValue(int i) const { return m_pValues + i * W; }

    uint8_t m_nKeys = 0;           // keys stored, at most 64
    uint8_t m_nClamp = 1;          // 1: hold the end values; 0: wrap
    uint8_t m_nInterpolation = KEYARRAY_LINEAR;
    float m_fUnused = 1.0f;        // kept for the layout; nothing reads it
    int m_nWidth = W;              // floats per key
    float* m_pTimes = nullptr;     // m_nKeys times (tracked block)
    float* m_pValues = nullptr;    // m_nKeys * W values, key after key (tracked block)
    int m_nRoom = 0;               // keys the arrays can hold

private:
    int Copy(int key, float* out) const
    {
        const float* v = m_pValues + key * W;
        for (int c = 0; c < W; ++c)
            out[c] = v[c];
        return 1;
    }
    void Free()
    {
        if (m_pTimes)
            cDebugSystem::SafeFree(m_pTimes);
        if (m_pValues)
            cDebugSystem::SafeFree(m_pValues);
        m_pTimes = nullptr;
        m_pValues = nullptr;
        m_nRoom = 0;
    }
};
