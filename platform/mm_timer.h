#pragma once
// The system millisecond timers: the multimedia timer and the tick count.
// Both read CLOCK_MONOTONIC in milliseconds, truncated to 32 bits, so they
// wrap after 2^32 ms as their Windows originals do. The timer period calls
// are accepted and change nothing (the clock already has 1 ms resolution).
#include "platform/win_types.h"

enum : UINT
{
    TIMERR_NOERROR = 0,
};

// Milliseconds since an arbitrary start, modulo 2^32.
DWORD timeGetTime();
// The same reading: the tick count and the multimedia timer share one source.
DWORD GetTickCount();
// Asks for a timer resolution; always TIMERR_NOERROR, nothing changes.
UINT timeBeginPeriod(UINT period);
// Ends a resolution request; always TIMERR_NOERROR, nothing changes.
UINT timeEndPeriod(UINT period);

// Test hook: every later reading of both timers comes from source (called
// once per reading, so a source may advance on each call); null goes back
// to the monotonic clock.
typedef DWORD (*tTimeSource)();
void SetTimeSource(tTimeSource source);
