// Shader functions: the kinds' formulas. Straight-line float arithmetic;
// only the key lists search, from where their last search ended.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "render/shader_function.h"

namespace {

// The wave of a position: p0 * sin(travel * factor + phase), factor being
// 2pi / p1 and phase p5 * 2pi (computed by the caller, once for a block).
inline float WaveAt(const float* p, float argument, const tVect3& v, float factor, float phase)
{
    // With direction (1, 0, 0), a point one unit further along x reaches the same phase when the
    // argument is one larger, so the wave travels towards +x as the argument grows.
    const float travel = argument - p[2] * v.x - p[3] * v.y - p[4] * v.z;
    // Amplitude 2, period 4, phase 0 and travel 1 give the angle pi/2 and a value of about 2.
    return p[0] * FastSin(travel * factor + phase);
}

// The same of a texture coordinate, phase p4 * 2pi.
inline float WaveUVAt(const float* p, float argument, const tVect2& uv, float factor, float phase)
{
    const float travel = argument - p[2] * uv.x - p[3] * uv.y;
    return p[0] * FastSin(travel * factor + phase);
}

int IsWave(_tShaderFunctionType type)
{
    // The second-parameter type counts too, since it is the same class under another type value.
    // EvaluatePositions uses this test to bypass the virtual call, so every type listed here must
    // compute exactly what WaveAt does.
    return type == SHADER_FUNCTION_WAVE || type == SHADER_FUNCTION_WAVEPARAM || type == SHADER_FUNCTION_WAVEPARAM2;
}

int IsWaveUV(_tShaderFunctionType type)
{
    return type == SHADER_FUNCTION_WAVEUV || type == SHADER_FUNCTION_WAVEUVPARAM ||
           type == SHADER_FUNCTION_WAVEUVPARAM2;
}
}   // namespace

void cShaderFunctionTime::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionTime::Evaluate");
    m_fValue = x * m_pParams[0] + m_pParams[1];
    GUARD_END;
}

void cShaderFunctionSin::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionSin::Evaluate");
    const float* p = m_pParams;
    if (p[2] == 0.0f)   // no period: the wave never starts
    {
        m_fValue = p[0];
        return;
    }
    // The phase p3 is in cycles: 0.25 shifts the wave by a quarter period. With p = {1, 2, 4, 0}
    // and x = 1 the angle is pi/2 and the value about 3.
    m_fValue = p[0] + p[1] * FastSin((TWO_PI / p[2]) * x + p[3] * TWO_PI);
    GUARD_END;
}

void cShaderFunctionTriangle::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionTriangle::Evaluate");
    const float* p = m_pParams;
    // The period is a divisor below, and fmod by 0 would give NaN.
    if (p[2] == 0.0f)
    {
        m_fValue = p[0];
        return;
    }
    float a = std::fmod(x + p[3], p[2]);
    // With period 4, a = 0, 1, 2, 3 gives w = -1, 0, 1, 0. Both branches give 1 at half the
    // period, so the line has no jump there. The range -1 to 1 holds while x + p3 is not negative
    // and the period is positive.
    float w = a < p[2] * 0.5f ? a * (4.0f / p[2]) - 1.0f : 3.0f - a * (4.0f / p[2]);
    m_fValue = p[0] + p[1] * w;
    GUARD_END;
}

void cShaderFunctionSquare::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionSquare::Evaluate");
    const float* p = m_pParams;
    if (p[2] == 0.0f)
    {
        m_fValue = p[0];
        return;
    }
    float a = std::fmod(x + p[3], p[2]);
    m_fValue = p[0] + p[1] * (a < p[2] * 0.5f ? 1.0f : -1.0f);
    GUARD_END;
}

void cShaderFunctionSawTooth::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionSawTooth::Evaluate");
    const float* p = m_pParams;
    if (p[2] == 0.0f)
    {
        m_fValue = p[0];
        return;
    }
    // For positive input the ramp runs from 0 up to, but not including, 1 and then drops back:
    // period 4 and x + p3 = 7 give 3 / 4 = 0.75.
    float a = std::fmod(x + p[3], p[2]) * (1.0f / p[2]);
    m_fValue = p[0] + p[1] * a;
    GUARD_END;
}

void cShaderFunctionDoubleSin::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionDoubleSin::Evaluate");
    const float* p = m_pParams;
    if (p[2] == 0.0f || p[3] == 0.0f)
    {
        m_fValue = p[0];
        return;
    }
    // The phases pair with the periods in order: p4 belongs to p2, and p5 to p3.
    float first = FastSin((TWO_PI / p[2]) * x + p[4] * TWO_PI);
    float second = FastSin(x * (TWO_PI / p[3]) + p[5] * TWO_PI);
    m_fValue = p[0] + p[1] * first * second;
    GUARD_END;
}

int cShaderFunctionKeys::Search(float x, float& a)
{
    const float* p = m_pParams;
    // Clearing the low bit drops a time without a value: 5 floats count as 4, which is two keys.
    const int n = m_nNumParams & ~1;   // whole keys only
    if (n < 2)
    {
        m_fValue = 0.0f;
        return 0;
    }
    const float period = p[n - 2];
    if (n < 4 || period == 0.0f)
    {
        m_fValue = p[1];
        return 0;
    }
    // fmod keeps the sign of x, so a negative remainder is moved up by one period: x = -3 with
    // period 10 becomes 7.
    a = std::fmod(x, period);
    if (a < 0.0f)
        a += period;
    // The cursor indexes floats, not keys, and stays even: 4 means the third key. Resuming there
    // is valid because times ascend, so once a >= p[c] all earlier keys are passed as well.
    int c = m_nKeyCursor;
    // A cursor past the keys (a position that rounded onto the period) or
    // beyond the position starts over from the first key.
    if (c < 0 || c >= n || a < p[c])
        c = 0;
    // For key times 0, 5, 10 and a = 7 the walk stops at c = 4, the key at 10. Keys with equal
    // times are passed together, so the later one counts.
    while (c < n && a >= p[c])
        c += 2;
    m_nKeyCursor = c;
    return 1;
}

void cShaderFunctionKeyFrame::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionKeyFrame::Evaluate");
    float a = 0.0f;
    // On 0, Search has already written m_fValue.
    if (!Search(x, a))
        return;
    const float* p = m_pParams;
    const int n = m_nNumParams & ~1;
    int c = m_nKeyCursor;
    // Search may end at n when a rounded up to the period; without this step p[c + 1] would be
    // read past the keys.
    if (c > n - 2)
        c = n - 2;
    m_nKeyCursor = c;
    if (c < 2)   // before the first key
    {
        m_fValue = p[1];
        return;
    }
    float span = p[c] - p[c - 2];
    // Keys (0, 1) and (10, 5) with a = 5 give 1 + 4 * 5 / 10 = 3. The span can be 0 when the clamp
    // above lands on two final keys with the same time; the last key's value is then taken.
    m_fValue = span != 0.0f ? p[c - 1] + (p[c + 1] - p[c - 1]) * (a - p[c - 2]) / span : p[c + 1];
    GUARD_END;
}

void cShaderFunctionTable::Evaluate(float x)
{
    GUARD_BEGIN("cShaderFunctionTable::Evaluate");
    float a = 0.0f;
    if (!Search(x, a))
        return;
    const int c = m_nKeyCursor;
    // No clamp is needed: even with c = n, p[c - 1] is the last key's value. For keys (0, 1), (5,
    // 2), (10, 3) and a = 7, c is 4 and the result 2.
    m_fValue = c < 2 ? m_pParams[1] : m_pParams[c - 1];
    GUARD_END;
}

void cShaderFunctionWave::Evaluate(float x)
{
    // m_fValue stays as it was until the next per-vertex call, so the argument must be stored
    // before the vertices are evaluated.
    m_fArgument = x;
}

void cShaderFunctionWave::Evaluate(tVect3& v)
{
    GUARD_BEGIN("cShaderFunctionWave::Evaluate");
    const float* p = m_pParams;
    // Tested here because the caller, not WaveAt, divides by the period.
    if (p[1] == 0.0f)
    {
        m_fValue = 0.0f;
        return;
    }
    m_fValue = WaveAt(p, m_fArgument, v, TWO_PI / p[1], p[5] * TWO_PI);
    GUARD_END;
}

void cShaderFunctionWaveUV::Evaluate(float x)
{
    m_fArgument = x;
}

void cShaderFunctionWaveUV::Evaluate(tVect2& uv)
{
    GUARD_BEGIN("cShaderFunctionWaveUV::Evaluate");
    const float* p = m_pParams;
    if (p[1] == 0.0f)
    {
        m_fValue = 0.0f;
        return;
    }
    m_fValue = WaveUVAt(p, m_fArgument, uv, TWO_PI / p[1], p[4] * TWO_PI);
    GUARD_END;
}

void cShaderFunctionDist::Evaluate(float x)
{
    m_fArgument = x;
}

void cShaderFunctionDist::Evaluate(tVect3& v)
{
    GUARD_BEGIN("cShaderFunctionDist::Evaluate");
    const float* p = m_pParams;
    // Only one axis is measured: a mask of 3 has bits 1 and 2 set, and x wins. With mask 2, centre
    // p2 = 1, scale p5 = 0.5 and v.y = 5 the value is 4 * 0.5 = 2.
    const int axes = TruncToInt(p[0]);
    if (axes & 1)
        m_fValue = std::fabs(v.x - p[1]) * p[4];
    else if (axes & 2)
        m_fValue = std::fabs(v.y - p[2]) * p[5];
    else if (axes & 4)
        m_fValue = std::fabs(v.z - p[3]) * p[6];
    else
        m_fValue = 0.0f;
    GUARD_END;
}

void cShaderFunctionDistUV::Evaluate(float x)
{
    m_fArgument = x;
}

void cShaderFunctionDistUV::Evaluate(tVect2& uv)
{
    GUARD_BEGIN("cShaderFunctionDistUV::Evaluate");
    const float* p = m_pParams;
    // With two axes the scales start at p3, not at p4 as in Dist.
    const int axes = TruncToInt(p[0]);
    if (axes & 1)
        m_fValue = std::fabs(uv.x - p[1]) * p[3];
    else if (axes & 2)
        m_fValue = std::fabs(uv.y - p[2]) * p[4];
    else
        m_fValue = 0.0f;
    GUARD_END;
}

void cShaderFunction::EvaluatePositions(const unsigned char* positions, ptrdiff_t stride, int n, float* values)
{
    GUARD_BEGIN("cShaderFunction::EvaluatePositions");
    // An empty block writes nothing and keeps m_fValue; it also protects the read of values[n - 1]
    // below.
    if (n <= 0)
        return;
    // A wave with period 0 takes the general loop, where Evaluate yields 0 for each vertex.
    if (IsWave(m_nType) && m_pParams[1] != 0.0f)
    {
        const float factor = TWO_PI / m_pParams[1];
        const float phase = m_pParams[5] * TWO_PI;
        for (int j = 0; j < n; ++j, positions += stride)
        {
            tVect3 v;
            memcpy(&v, positions, sizeof(v));
            values[j] = WaveAt(m_pParams, m_fArgument, v, factor, phase);
        }
        // Leaves the same value behind as single calls would, for holders of GetValueAddr.
        m_fValue = values[n - 1];
        return;
    }
    for (int j = 0; j < n; ++j, positions += stride)
    {
        tVect3 v;
        memcpy(&v, positions, sizeof(v));
        // A kind without a tVect3 overload reaches the empty base version, so its current value
        // fills the whole block.
        Evaluate(v);
        values[j] = m_fValue;
    }
    GUARD_END;
}

void cShaderFunction::EvaluateCoordinates(const unsigned char* coordinates, ptrdiff_t stride, int n, float* values)
{
    GUARD_BEGIN("cShaderFunction::EvaluateCoordinates");
    if (n <= 0)
        return;
    // Mirrors EvaluatePositions, but the phase is p4, because a texture coordinate has only two
    // direction parameters.
    if (IsWaveUV(m_nType) && m_pParams[1] != 0.0f)
    {
        const float factor = TWO_PI / m_pParams[1];
        const float phase = m_pParams[4] * TWO_PI;
        for (int j = 0; j < n; ++j, coordinates += stride)
        {
            tVect2 uv;
            memcpy(&uv, coordinates, sizeof(uv));
            values[j] = WaveUVAt(m_pParams, m_fArgument, uv, factor, phase);
        }
        m_fValue = values[n - 1];
        return;
    }
    for (int j = 0; j < n; ++j, coordinates += stride)
    {
        tVect2 uv;
        memcpy(&uv, coordinates, sizeof(uv));
        Evaluate(uv);
        values[j] = m_fValue;
    }
    GUARD_END;
}
