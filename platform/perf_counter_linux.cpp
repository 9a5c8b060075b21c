// The performance counter over CLOCK_MONOTONIC, the process id over getpid.
#include "platform/perf_counter.h"

#include <time.h>
#include <unistd.h>

BOOL QueryPerformanceCounter(int64_t* count)
{
    if (!count)
        return 0;
    timespec now;
    // CLOCK_MONOTONIC is not moved when the wall clock is set, so later readings do not run
    // backwards. A time of 2 s and 5 ns gives 2000000005.
    clock_gettime(CLOCK_MONOTONIC, &now);
    *count = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return 1;
}

BOOL QueryPerformanceFrequency(int64_t* frequency)
{
    if (!frequency)
        return 0;
    *frequency = 1000000000;
    return 1;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}
