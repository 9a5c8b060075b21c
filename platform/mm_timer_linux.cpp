/*
 * Serves both timers from one reading, taken from the installed source or else the monotonic
 * clock.
 */
#include "platform/mm_timer.h"

#include <time.h>

namespace {
tTimeSource g_source = nullptr;

DWORD MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and cut afterwards, so 4294967296 ms reads as 0.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}
}   // namespace

DWORD timeGetTime()
{
    return g_source ? g_source() : MonotonicMs();
}

DWORD GetTickCount()
{
    return timeGetTime();
}

UINT timeBeginPeriod(UINT)
{
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT)
{
    return TIMERR_NOERROR;
}

void SetTimeSource(tTimeSource source)
{
    g_source = source;
}
