/*
 * Answers processor queries from replaceable function pointers first, and from compiler intrinsics
 * when the pointer is null. Builds for other processor families report no CPUID, zero registers
 * and a zero counter. The priority calls keep no state, so a value that was set is not read back.
 */
#include "platform/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define TARVIK_HAS_CPUID 1
#else
#define TARVIK_HAS_CPUID 0
#endif

namespace {
tCpuIdAvailableSource g_availableSource = nullptr;
tCpuIdSource g_cpuidSource = nullptr;
tTimeStampSource g_tscSource = nullptr;
}   // namespace

int CpuIdAvailable()
{
    if (g_availableSource)
        return g_availableSource();
    // Every x86-64 processor has CPUID (the ID flag test is only needed on
    // 32-bit processors older than the Pentium).
    return TARVIK_HAS_CPUID;
}

void CpuId(uint32_t leaf, tCpuIdRegs& regs)
{
    if (g_cpuidSource)
    {
        g_cpuidSource(leaf, regs);
        return;
    }
    regs = tCpuIdRegs{0, 0, 0, 0};
#if TARVIK_HAS_CPUID
    // Some leaves take a sub-leaf from ECX, so it is passed as 0 explicitly.
    __cpuid_count(leaf, 0, regs.eax, regs.ebx, regs.ecx, regs.edx);
#endif
}

uint64_t ReadTimeStampCounter()
{
    if (g_tscSource)
        return g_tscSource();
#if TARVIK_HAS_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

void SetCpuIdSource(tCpuIdAvailableSource available, tCpuIdSource cpuid)
{
    // The two pointers are independent: passing null for one restores that answer alone.
    g_availableSource = available;
    g_cpuidSource = cpuid;
}

void SetTimeStampSource(tTimeStampSource source)
{
    g_tscSource = source;
}

HANDLE GetCurrentThread()
{
    // The pseudo handle value Windows uses; nothing is opened, so nothing needs closing.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

int GetThreadPriority(HANDLE)
{
    return THREAD_PRIORITY_NORMAL;
}

DWORD GetPriorityClass(HANDLE)
{
    return NORMAL_PRIORITY_CLASS;
}

BOOL SetThreadPriority(HANDLE, int)
{
    return TRUE;
}

BOOL SetPriorityClass(HANDLE, DWORD)
{
    return TRUE;
}
