#pragma once
// The high-resolution performance counter and the process identifier, with
// the Windows contract: the counter reads the monotonic clock in
// nanoseconds, so its frequency is 1000000000.
#include <cstdint>

#include "platform/win_types.h"

// The counter now: TRUE, or FALSE for a null argument.
BOOL QueryPerformanceCounter(int64_t* count);
// Counts per second: TRUE, or FALSE for a null argument.
BOOL QueryPerformanceFrequency(int64_t* frequency);
// This process's identifier.
DWORD GetCurrentProcessId();
