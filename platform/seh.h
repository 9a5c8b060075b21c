#pragma once
// Structured exceptions on Linux: processor faults arrive as POSIX signals
// and are handed, on the faulting thread, to that thread's translator in the
// Windows shape (exception code, record, register context). The translator
// is expected to throw; engine code is built with -fnon-call-exceptions so
// the throw unwinds out of the faulting instruction.
#include "platform/win_types.h"

enum : DWORD
{
    EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
    EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
    EXCEPTION_INVALID_HANDLE = 0xC0000008u,
    EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
    EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
    EXCEPTION_FLT_STACK_CHECK = 0xC0000092u,
    EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
    EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    EXCEPTION_INT_OVERFLOW = 0xC0000095u,
    EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,
    EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
    EXCEPTION_BREAKPOINT = 0x80000003u,
};

enum : DWORD
{
    CONTEXT_i386 = 0x10000u,
    CONTEXT_CONTROL = CONTEXT_i386 | 0x1u,
    CONTEXT_INTEGER = CONTEXT_i386 | 0x2u,
    CONTEXT_SEGMENTS = CONTEXT_i386 | 0x4u,
    CONTEXT_DEBUG_REGISTERS = CONTEXT_i386 | 0x10u,
    CONTEXT_FULL_SIGNAL = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_DEBUG_REGISTERS,
};

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[15];   // access violation: [0] 1 for a write, [1] the address
};

// Register names keep the 32-bit layout's names; each holds the full 64-bit
// register of the signal context (Edi is rdi, Eip is rip, ...). There are no
// debug registers on this platform: they read 0.
struct CONTEXT
{
    DWORD ContextFlags;
    uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    uint64_t SegGs, SegFs, SegEs, SegDs;
    uint64_t Edi, Esi, Ebx, Edx, Ecx, Eax;
    uint64_t Ebp, Eip, SegCs, EFlags, Esp, SegSs;
};

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

typedef void (*_se_translator_function)(unsigned int code, EXCEPTION_POINTERS* pointers);

// Sets the calling thread's translator and returns the one it replaces.
// While any thread has a translator the fault signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP) are routed here, with an alternate signal stack
// for the thread so that a stack overflow can still be reported; when the
// last translator is removed the handlers that were in force before are put
// back. A fault on a thread without a translator goes to those handlers.
_se_translator_function _set_se_translator(_se_translator_function translator);

// 1 when a debugger is attached to the process (its tracer).
int IsDebuggerPresent();

// Breaks into an attached debugger; without one it does nothing.
void DebugBreak();
