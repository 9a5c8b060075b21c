#include "app/cpu_ident.h"

#include <cstdint>

#include "core/guard.h"
#include "platform/cpu_info.h"
#include "platform/mm_timer.h"

namespace {

// One row of the identification table: the values a passing check writes
// and what it requires.
struct tCpuCheck
{
    int first;
    unsigned level;
    int second;
    int minSignature;         // leaf 1's EAX taken whole as a signed number
    uint32_t features;        // leaf 1's EDX bits, all required
    int needsOsSse;           // SSE also needs the operating system's support
    int extended;             // 1: needs leaves 1 and 0x80000001
    uint32_t extFeatures;     // leaf 0x80000001's EDX bits, all required
};

constexpr uint32_t FPU = 1u << 0, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25;
constexpr uint32_t EXT_FPU = 1u << 0, EXT_CMOV = 1u << 15, EXT_MMXEXT = 1u << 22, EXT_MMX = 1u << 23,
                   EXT_3DNOWEXT = 1u << 30, EXT_3DNOW = 1u << 31;

const tCpuCheck s_checks[] = {
    {1, 1, 0, 5, FPU, 0, 0, 0},
    {1, 2, 1, 5, FPU | MMX, 0, 0, 0},
    {1, 3, 1, 6, FPU | CMOV, 0, 0, 0},
    {1, 4, 1, 6, FPU | CMOV | MMX, 0, 0, 0},
    {1, 5, 1, 6, FPU | CMOV | MMX | SSE, 1, 0, 0},
    {0, 6, 0, 5, 0, 0, 1, EXT_FPU | EXT_MMX},
    {0, 7, 1, 5, 0, 0, 1, EXT_FPU | EXT_MMX | EXT_3DNOW},
    {0, 8, 1, 6, 0, 0, 1, EXT_FPU | EXT_CMOV | EXT_MMX | EXT_MMXEXT | EXT_3DNOW | EXT_3DNOWEXT},
};

// The SSE state save needs the operating system's help; that support is
// taken as absent, so the SSE level is never reported.
constexpr int kOsSupportsSse = 0;

void SpinMs(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms)
    {
    }
}

DWORD CounterLow()
{
    return static_cast<DWORD>(ReadTimeStampCounter());
}

}   // namespace

void TestProcesor(int& first, int& second, unsigned& level, float& speed)
{
    GUARD_BEGIN("TestProcesor");
    if (!CpuIdAvailable())
    {
        first = 0;
        second = 0;
        level = 0;
    }
    else
    {
        tCpuIdRegs leaf0, leaf1, ext0, ext1;
        CpuId(0, leaf0);
        CpuId(1, leaf1);
        CpuId(0x80000000u, ext0);
        ext1 = tCpuIdRegs{0, 0, 0, 0};
        if (ext0.eax >= 0x80000001u)
            CpuId(0x80000001u, ext1);
        int signature = static_cast<int>(leaf1.eax);
        for (const tCpuCheck& check : s_checks)
        {
            if (signature < check.minSignature)
                continue;
            if ((leaf1.edx & check.features) != check.features)
                continue;
            if (check.needsOsSse && !kOsSupportsSse)
                continue;
            if (check.extended &&
                (leaf0.eax < 1 || ext0.eax < 0x80000001u || (ext1.edx & check.extFeatures) != check.extFeatures))
                continue;
            first = check.first;
            level = check.level;
            second = check.second;
        }
    }

    HANDLE thread = GetCurrentThread();
    HANDLE process = GetCurrentProcess();
    int oldPriority = GetThreadPriority(thread);
    DWORD oldClass = GetPriorityClass(process);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    SetPriorityClass(process, REALTIME_PRIORITY_CLASS);

    SpinMs(1);   // start at a tick edge
    DWORD t0 = CounterLow();
    SpinMs(100);
    DWORD t1 = CounterLow();
    if (t1 < t0)   // the low word wrapped: measure again
    {
        t0 = t1;
        SpinMs(100);
        t1 = CounterLow();
    }

    SetThreadPriority(thread, oldPriority);
    SetPriorityClass(process, oldClass);
    speed = static_cast<float>((t1 - t0) * 0.00001);
    GUARD_END;
}
