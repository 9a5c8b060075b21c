/*
 * Computes the factors that shape a sample's gain and pitch over time. EvalSoundFunction picks the
 * input that a function's parameter source names, taken from the source being played, and passes
 * it to the function's Get. The random kind goes another way: its Refresh moves a walk held in a
 * tSoundFunctionParam, using the manager's clock and random draws, so one function object can
 * serve many channels. A key curve must be given its size by SetDim before Set can add points.
 */
#include "sound/sound_function.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "sound/snd_manager.h"
#include "sound/sound_source.h"

float cSoundFunction::Get(float)
{
    return 0.0f;
}

float cSoundFunctionConstant::Get(float)
{
    return m_fValue;
}

cSoundFunctionKey::~cSoundFunctionKey()
{
    GUARD_BEGIN("cSoundFunctionKey::~cSoundFunctionKey");
    sdelete_array(m_pKeys);
    sdelete_array(m_pValues);
    GUARD_END;
}

int cSoundFunctionKey::SetDim(int n)
{
    GUARD_BEGIN("cSoundFunctionKey::SetDim");
    sdelete_array(m_pKeys);
    sdelete_array(m_pValues);
    // Cleared before the early return, so a refused size leaves an empty curve and the destructor
    // has nothing stale to free.
    m_pKeys = m_pValues = nullptr;
    m_nDim = 0;
    m_nSet = 0;
    if (n <= 0)
        return 0;
    m_pKeys = snew_array<float>(size_t(n));
    m_pValues = snew_array<float>(size_t(n));
    for (int i = 0; i < n; ++i)
        m_pKeys[i] = m_pValues[i] = 0.0f;
    m_nDim = n;
    return 1;
    GUARD_END;
}

int cSoundFunctionKey::Set(float x, float y)
{
    GUARD_BEGIN("cSoundFunctionKey::Set");
    // The first test catches the -1 held before SetDim, when there are no arrays to write to.
    if (m_nSet < 0 || m_nSet >= m_nDim)
        return 0;
    m_pKeys[m_nSet] = x;
    m_pValues[m_nSet] = y;
    ++m_nSet;
    return 1;
    GUARD_END;
}

int cSoundFunctionKey::SetParamSource(int source)
{
    if (source < FP_NONE || source > FP_PARAM2)
        return 0;
    m_nParam = source;
    return 1;
}

float cSoundFunctionKey::Get(float x)
{
    GUARD_BEGIN("cSoundFunctionKey::Get");
    const int n = m_nDim;
    if (n <= 0 || m_nSet <= 0)
        return 0.0f;
    if (x <= m_pKeys[0])
        return m_pValues[0];
    // The end of the curve is the last slot of the dimension, not the last point set, so every
    // slot must be filled before the curve is read.
    if (x >= m_pKeys[n - 1])
        return m_pValues[n - 1];
    // Reaching index i means x is at or above key i-1, so the divisor is positive even if other
    // keys are equal. With keys 0 and 10 and values 100 and 50, x = 4 gives 100 + 0.4 * -50 = 80.
    for (int i = 1; i < n; ++i)
        if (x < m_pKeys[i])
            return m_pValues[i - 1] +
                   (x - m_pKeys[i - 1]) / (m_pKeys[i] - m_pKeys[i - 1]) * (m_pValues[i] - m_pValues[i - 1]);
    return 0.0f;   // unordered keys
    GUARD_END;
}

cSoundFunctionRandom::cSoundFunctionRandom()
    : m_fMin(0.0f), m_fMax(0.0f), m_fMinInterval(0.0f), m_fMaxInterval(0.0f), m_fMaxSpeed(0.0f)
{
    m_nParam = FP_RANDOM;
}

void cSoundFunctionRandom::Set(float min, float max, float minInterval, float maxInterval, float maxSpeed)
{
    m_fMin = min;
    m_fMax = max;
    m_fMinInterval = minInterval;
    m_fMaxInterval = maxInterval;
    m_fMaxSpeed = maxSpeed;
}

tSoundFunctionParam* cSoundFunctionRandom::CreateParam()
{
    GUARD_BEGIN("cSoundFunctionRandom::CreateParam");
    // The minimum is copied at this moment. A later Set leaves existing states alone, and Refresh
    // then pulls their values into the new range.
    return snew<tSoundFunctionParam>(tSoundFunctionParam{0.0f, 0.0f, m_fMin});
    GUARD_END;
}

void cSoundFunctionRandom::DeleteParam(tSoundFunctionParam* state)
{
    GUARD_BEGIN("cSoundFunctionRandom::DeleteParam");
    sdelete(state);
    GUARD_END;
}

float cSoundFunctionRandom::Refresh(tSoundFunctionParam* p, cSndManager* manager)
{
    GUARD_BEGIN("cSoundFunctionRandom::Refresh");
    if (!p)
        return 0.0f;
    const float now = manager->GetTime();
    if (now >= p->nextChange)
    {
        // With intervals 1 and 3, a unit draw of 0.5 puts the next change 2 seconds ahead.
        p->nextChange = now + m_fMinInterval + manager->UnitDraw() * std::fabs(m_fMaxInterval - m_fMinInterval);
        // A draw divisible by 5 makes the value rest until the next change. Otherwise, with a
        // maximum speed of 8, a unit draw of 0.25 gives -8 + 4 = -4.
        if (manager->Draw() % 5 == 0)
            p->speed = 0.0f;
        else
            p->speed = -m_fMaxSpeed + manager->UnitDraw() * std::fabs(2.0f * m_fMaxSpeed);
        // Looks one second ahead and turns round if that would leave the range: with a maximum of
        // 10, value 8 and speed 5 would reach 13, so the speed becomes -5.
        if (p->value + p->speed < m_fMin)
            p->speed = -p->speed;
        else if (p->value + p->speed > m_fMax)
            p->speed = -p->speed;
    }
    // Each call adds a whole frame step, so a state should be refreshed once per frame. The clamps
    // below are still needed, as an interval may outlast the second checked above.
    p->value += p->speed * (manager->m_fNow - manager->m_fLastRefresh);
    if (p->value < m_fMin)
        p->value = m_fMin;
    if (p->value > m_fMax)
        p->value = m_fMax;
    return p->value;
    GUARD_END;
}

float EvalSoundFunction(cSoundFunction* f, cSource* source, tSoundFunctionParam* state, cSndManager* manager)
{
    GUARD_BEGIN("EvalSoundFunction");
    switch (f->m_nParam)
    {
    case FP_TIME: return f->Get(source->m_fTimeSincePlay);
    case FP_PARAM1: return f->Get(source->m_fParam1);
    case FP_PARAM2: return f->Get(source->m_fParam2);
    case FP_RANDOM:
        // m_nParam is a public field, so the kind is checked before the cast.
        if (f->GetKind() == SF_RANDOM)
            return static_cast<cSoundFunctionRandom*>(f)->Refresh(state, manager);
        return f->Get(0.0f);
    default: return f->Get(0.0f);
    }
    GUARD_END;
}
