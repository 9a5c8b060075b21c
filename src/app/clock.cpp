/*
 * Reports elapsed time as the system timer's reading minus a base stored by the first Reset.
 * Elapsed readings all pass through TimeMs, which overwrites last, so Reset and Unlock take theirs
 * first and only then store their own value there.
 */
#include "app/clock.h"

#include "platform/mm_timer.h"

cClock::cClock() : m_nBase(0), m_nLast(0), m_nLocked(0), m_bStarted(0)
{
    timeBeginPeriod(1);
    Reset();
}

cClock::cClock(const cClock& other)
    : m_nBase(other.m_nBase), m_nLast(other.m_nLast), m_nLocked(other.m_nLocked), m_bStarted(other.m_bStarted)
{
    // Every clock ends a period in its destructor, so a copy asks for one too.
    timeBeginPeriod(1);
}

cClock::~cClock()
{
    timeEndPeriod(1);
}

void cClock::Reset()
{
    if (!m_bStarted)
    {
        m_nBase = timeGetTime();
        m_bStarted = 1;
    }
    Time();
    m_nLast = 0;
    m_nLocked = 0;
}

int cClock::TimeMs()
{
    m_nLast = static_cast<int>(timeGetTime() - m_nBase);
    return m_nLast;
}

float cClock::Time()
{
    return static_cast<float>(TimeMs() * 0.001);
}

void cClock::Unlock()
{
    Time();
    m_nLast = m_nLocked;
}
