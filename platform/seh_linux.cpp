// Fault signals turned into structured exceptions for the faulting thread.
#include "platform/seh.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Turns processor fault signals into calls of the faulting thread's translator. Setting a thread's
// first translator prepares that thread's alternate stack and stack bound, and the first one in
// the process also installs a shared handler for the listed signals. On a fault the handler packs
// the signal details and registers into a record and a context for the translator; a thread that
// has none falls through to the handlers saved at installation. A process-wide count of threads
// with a translator decides when those saved handlers go back.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
const int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Runs parallel to kSignals: entry i is the action that kSignals[i] had before installation, used
// both for chaining and for restoring.
struct sigaction g_previous[kSignalCount];
std::atomic<int> g_translators{0};
pthread_mutex_t g_installLock = PTHREAD_MUTEX_INITIALIZER;

// Belongs to one thread, so a fault only ever reaches the translator its own thread has set.
thread_local _se_translator_function t_translator = nullptr;
thread_local void* t_altStack = nullptr;
// Lowest address of this thread's stack, or 0 when it could not be read; with 0, CodeFor reports
// an overflow as an ordinary access violation.
thread_local uintptr_t t_stackLow = 0;

const size_t kAltStackSize = 256 * 1024;

int IndexOf(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

// Hands the signal to whatever was installed before us.
void ChainToPrevious(int sig, siginfo_t* info, void* uctx)
{
    int i = IndexOf(sig);
    const struct sigaction& prev = g_previous[i];
    // SA_SIGINFO tells which member of the handler union is in use, so it must be tested before
    // either pointer is read.
    if (prev.sa_flags & SA_SIGINFO)
    {
        if (prev.sa_sigaction)
        {
            prev.sa_sigaction(sig, info, uctx);
            return;
        }
    }
    else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
    {
        prev.sa_handler(sig);
        return;
    }
    // Default action: restore it and let the fault happen again (or re-raise
    // for signals whose instruction does not repeat).
    signal(sig, SIG_DFL);
    // A breakpoint has already moved past its instruction, and a code of 0 or less means that a
    // process sent the signal, so returning would not bring it back; it has to be raised.
    if (sig == SIGTRAP || info->si_code <= 0)
        raise(sig);
}

DWORD CodeFor(int sig, const siginfo_t* info, uintptr_t faultAddress)
{
    switch (sig)
    {
    case SIGSEGV:
        // Counts as an overflow from 16 MiB below the stack's low end up to 64 KiB above it. With
        // the low end at 0x7f0000000000, address 0x7f000000ffff is an overflow and 0x7f0000010000
        // is an access violation.
        if (t_stackLow && faultAddress < t_stackLow + 64 * 1024 && faultAddress + 16 * 1024 * 1024 > t_stackLow)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                            : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
        return EXCEPTION_BREAKPOINT;
    case SIGFPE:
        switch (info->si_code)
        {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_FLT_STACK_CHECK;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    }
    return 0;
}

void OnFaultSignal(int sig, siginfo_t* info, void* uctx)
{
    _se_translator_function translator = t_translator;
    if (!translator)
    {
        ChainToPrevious(sig, info, uctx);
        return;
    }

    const ucontext_t* uc = static_cast<const ucontext_t*>(uctx);
    const greg_t* r = uc->uc_mcontext.gregs;
    uintptr_t faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);

    // Record and context are locals of this handler, so a translator must copy whatever should
    // outlive the call.
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = CodeFor(sig, info, faultAddress);
    record.ExceptionAddress = reinterpret_cast<void*>(r[REG_RIP]);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR)
    {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = (r[REG_ERR] & 2) ? 1 : 0;   // page-fault error code: bit 1 is a write
        record.ExceptionInformation[1] = faultAddress;
    }

    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL_SIGNAL;
    // One 64-bit register slot packs several 16-bit selectors: CS in bits 0-15, GS in 16-31, FS in
    // 32-47. A low half of 0x00000033 gives SegCs 0x33 and SegGs 0.
    uint64_t segments = static_cast<uint64_t>(r[REG_CSGSFS]);
    context.SegCs = segments & 0xFFFF;
    context.SegGs = (segments >> 16) & 0xFFFF;
    context.SegFs = (segments >> 32) & 0xFFFF;
    context.Edi = r[REG_RDI];
    context.Esi = r[REG_RSI];
    context.Ebx = r[REG_RBX];
    context.Edx = r[REG_RDX];
    context.Ecx = r[REG_RCX];
    context.Eax = r[REG_RAX];
    context.Ebp = r[REG_RBP];
    context.Eip = r[REG_RIP];
    context.EFlags = r[REG_EFL];
    context.Esp = r[REG_RSP];

    EXCEPTION_POINTERS pointers = {&record, &context};
    // The handler runs with SA_NODEFER, so leaving it by an exception leaves
    // the signal unblocked for the next fault.
    translator(record.ExceptionCode, &pointers);
}

void InstallHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnFaultSignal;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there is no room
    // left on the normal one.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
}

void RestoreHandlers()
{
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
}

// Works on the calling thread only. Both results are kept when the translator is removed, so
// setting one again does not repeat the work.
void PrepareThread()
{
    if (!t_altStack)
    {
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            t_altStack = current.ss_sp;   // someone (a sanitizer) already gave this thread one
        else
        {
            t_altStack = malloc(kAltStackSize);
            stack_t alt = {};
            alt.ss_sp = t_altStack;
            alt.ss_size = kAltStackSize;
            sigaltstack(&alt, nullptr);
        }
    }
    if (!t_stackLow)
    {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0)
        {
            void* low = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0)
                t_stackLow = reinterpret_cast<uintptr_t>(low);
            pthread_attr_destroy(&attr);
        }
    }
}

}   // namespace

_se_translator_function _set_se_translator(_se_translator_function translator)
{
    _se_translator_function previous = t_translator;
    if (translator == previous)
        return previous;

    // The lock keeps the count and the handler changes in step when several threads set or remove
    // translators at once.
    pthread_mutex_lock(&g_installLock);
    if (translator && !previous)
    {
        PrepareThread();
        // The old count is returned, so 0 here means the first thread and 1 below means the last.
        // Swapping one translator for another changes neither count nor handlers.
        if (g_translators.fetch_add(1) == 0)
            InstallHandlers();
    }
    t_translator = translator;
    if (!translator && previous)
    {
        if (g_translators.fetch_sub(1) == 1)
            RestoreHandlers();
    }
    pthread_mutex_unlock(&g_installLock);
    return previous;
}

int IsDebuggerPresent()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buffer[n] = 0;
    const char* tracer = strstr(buffer, "TracerPid:");
    if (!tracer)
        return 0;
    // Skips the 10 characters of "TracerPid:"; atoi passes over the tab. A value of 0 means no
    // tracer, 4321 gives 1.
    return atoi(tracer + 10) != 0;
}

void DebugBreak()
{
    // Without the check, the signal would reach the translator or end the process by its default
    // action.
    if (IsDebuggerPresent())
        raise(SIGTRAP);
}
