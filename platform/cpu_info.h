#pragma once
// Processor identification and timing: the CPUID instruction, the
// time-stamp counter and the thread and process priority calls around a
// timing loop. On x86-64 CPUID and the counter are the processor's own; the
// priority calls are accepted and change nothing (a timing loop on Linux
// runs at the caller's normal priority).
#include <cstdint>

#include "platform/win_types.h"

// The four registers CPUID returns for one leaf.
struct tCpuIdRegs
{
    uint32_t eax, ebx, ecx, edx;
};

// 1 when the CPUID instruction can be executed (always on x86-64; 0 on a
// processor family without it).
int CpuIdAvailable();
// Executes CPUID for leaf (sub-leaf 0); all zero where CPUID is missing.
void CpuId(uint32_t leaf, tCpuIdRegs& regs);
// The time-stamp counter; 0 where the processor has none.
uint64_t ReadTimeStampCounter();

// Test hooks: replace the processor's answers (null restores the real ones).
typedef int (*tCpuIdAvailableSource)();
typedef void (*tCpuIdSource)(uint32_t leaf, tCpuIdRegs& regs);
typedef uint64_t (*tTimeStampSource)();
void SetCpuIdSource(tCpuIdAvailableSource available, tCpuIdSource cpuid);
void SetTimeStampSource(tTimeStampSource source);

// Priorities, with the Windows values the engine passes.
enum : int
{
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};
enum : DWORD
{
    NORMAL_PRIORITY_CLASS = 0x20,
    REALTIME_PRIORITY_CLASS = 0x100,
};

// Pseudo handles of the calling thread and process.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// Always THREAD_PRIORITY_NORMAL and NORMAL_PRIORITY_CLASS.
int GetThreadPriority(HANDLE thread);
DWORD GetPriorityClass(HANDLE process);
// Accepted (TRUE) without changing anything.
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
