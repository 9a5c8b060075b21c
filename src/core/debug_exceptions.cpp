// Descriptions of structured exceptions, the translator and the assertion box.
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "platform/message_box.h"
#include "platform/seh.h"

namespace {

// Pairs an exception code with the wording GetExceptionDescription prints for it; the address is
// added when the text is formatted.
struct tExceptionText
{
    DWORD code;
    const char* text;
};

// Access violations are missing here on purpose of form: their text needs the operation and the
// target address, so GetExceptionDescription builds it in a branch of its own before searching
// this table.
const tExceptionText kExceptionTexts[] = {
    {EXCEPTION_BREAKPOINT, "Breakpoint exception (EXCEPTION_BREAKPOINT)"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "FLT: Denormal operand exception (EXCEPTION_FLT_DENORMAL_OPERAND)"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "FLT: Divide by zero exception (EXCEPTION_FLT_DIVIDE_BY_ZERO)"},
    {EXCEPTION_FLT_INEXACT_RESULT, "FLT: Inexact result exception (EXCEPTION_FLT_INEXACT_RESULT)"},
    {EXCEPTION_FLT_INVALID_OPERATION, "FLT: Invalid operation exception (EXCEPTION_FLT_INVALID_OPERATION)"},
    {EXCEPTION_FLT_OVERFLOW, "FLT: Overflow exception (EXCEPTION_FLT_OVERFLOW)"},
    {EXCEPTION_FLT_STACK_CHECK, "FLT: Stack check exception (EXCEPTION_FLT_STACK_CHECK)"},
    {EXCEPTION_FLT_UNDERFLOW, "FLT: Underflow exception (EXCEPTION_FLT_UNDERFLOW)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction exception (EXCEPTION_ILLEGAL_INSTRUCTION)"},
    {EXCEPTION_IN_PAGE_ERROR, "In page error exception (EXCEPTION_IN_PAGE_ERROR)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "Divide by zero exception (EXCEPTION_INT_DIVIDE_BY_ZERO)"},
    {EXCEPTION_INT_OVERFLOW, "Owerflow exception (EXCEPTION_INT_OVERFLOW)"},
    {EXCEPTION_PRIV_INSTRUCTION, "Privileaged instruction exception (EXCEPTION_PRIV_INSTRUCTION)"},
    {EXCEPTION_STACK_OVERFLOW, "Stack overflow exception (EXCEPTION_STACK_OVERFLOW)"},
};

// Addresses and registers print at the full 64-bit width.
typedef unsigned long long u64;

// Appends text as far as dest (of size bytes, already terminated) has room.
void Append(char* dest, int size, const char* text)
{
    // The terminator of dest is the sole record of how much is used, so dest must hold a valid
    // string on entry.
    size_t used = CrtStrlen(dest);
    // Leaving early on a full buffer also keeps the unsigned subtraction below from wrapping round
    // to a huge limit.
    if (used + 1 >= static_cast<size_t>(size))
        return;
    // strncat writes its terminator beyond the limit it is given, hence the extra 1: with size 16
    // and 10 characters used, 5 more may be copied, and the terminator takes the last byte.
    CrtStrncat(dest, text, static_cast<size_t>(size) - used - 1);
}

// The translator and the unknown-exception path each fill a buffer of their own, so neither
// overwrites the other's text. Static storage also keeps 16 KB off the stack, which matters when
// the exception being described is a stack overflow.
char g_szTranslatorText[16384];
char g_szUnknownText[16384];
char g_szAssertText[2048];
int g_nAssertAnswer = 0;

}   // namespace

// Returns 1 with the text in dest, or 0 with dest left as an empty string (untouched if it is null
// or size is not positive). The caller decides what an undescribed code means: SETranslator
// substitutes a general text, HandleUnknownException gives up.
int cDebugSystem::GetExceptionDescription(char* dest, int size, EXCEPTION_POINTERS* pointers)
{
    if (!dest || size <= 0)
        return 0;
    dest[size - 1] = 0;
    dest[0] = 0;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    u64 at = reinterpret_cast<uintptr_t>(record->ExceptionAddress);

    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
    {
        // The first information word selects the verb and the second is the address touched: words
        // 0 and 0x10 give "reading from address 0x0000000000000010". The final address is that of
        // the faulting instruction.
        snprintf(dest, size, "Access violation exception while %s address 0x%016llx at address 0x%016llx",
                 record->ExceptionInformation[0] ? "writting to" : "reading from",
                 static_cast<u64>(record->ExceptionInformation[1]), at);
        const CONTEXT* c = pointers->ContextRecord;
        // Each register block below depends on its own group in ContextFlags, and a null context
        // record leaves just the first line. Append cuts whatever no longer fits, so a small dest
        // still ends up terminated.
        if (c && (c->ContextFlags & CONTEXT_DEBUG_REGISTERS))
            Append(dest, size,
                   sprint("\nDr0 = 0x%016llx  Dr1 = 0x%016llx  Dr2 = 0x%016llx\n"
                          "Dr3 = 0x%016llx  Dr7 = 0x%016llx  Dr7 = 0x%016llx\n",
                          (u64)c->Dr0, (u64)c->Dr1, (u64)c->Dr2, (u64)c->Dr3, (u64)c->Dr6, (u64)c->Dr7));
        if (c && (c->ContextFlags & CONTEXT_SEGMENTS))
            Append(dest, size,
                   sprint("SegGs = 0x%016llx  SegFs = 0x%016llx  SegEs = 0x%016llx  SegDs = 0x%016llx\n",
                          (u64)c->SegGs, (u64)c->SegFs, (u64)c->SegEs, (u64)c->SegDs));
        if (c && (c->ContextFlags & CONTEXT_INTEGER))
            Append(dest, size,
                   sprint("Edi = 0x%016llx  Esi = 0x%016llx  Ebx = 0x%016llx\n"
                          "Edx = 0x%016llx  Ecx = 0x%016llx  Eax = 0x%016llx\n",
                          (u64)c->Edi, (u64)c->Esi, (u64)c->Ebx, (u64)c->Edx, (u64)c->Ecx, (u64)c->Eax));
        if (c && (c->ContextFlags & CONTEXT_CONTROL))
            Append(dest, size,
                   sprint("Ebp    = 0x%016llx  Eip = 0x%016llx  SegCs = 0x%016llx\n"
                          "EFlags = 0x%016llx  Esp = 0x%016llx  SegSs = 0x%016llx\n",
                          (u64)c->Ebp, (u64)c->Eip, (u64)c->SegCs, (u64)c->EFlags, (u64)c->Esp, (u64)c->SegSs));
        return 1;
    }
    for (const tExceptionText& entry : kExceptionTexts)
    {
        if (entry.code == record->ExceptionCode)
        {
            snprintf(dest, size, "%s at adress 0x%016llx", entry.text, at);
            return 1;
        }
    }
    return 0;
}

// Turns a structured exception into a C++ one that GuardHandler can catch by type. It never
// returns; the code is read from the record, so the first argument goes unused.
void cDebugSystem::SETranslator(unsigned int, EXCEPTION_POINTERS* pointers)
{
    if (!GetExceptionDescription(g_szTranslatorText, sizeof(g_szTranslatorText), pointers))
        snprintf(g_szTranslatorText, sizeof(g_szTranslatorText), "%s", "Unknown structured exception");
    throw cStructuredException(g_szTranslatorText);
}

// Logs the exception with the function's name and returns 1. For a code without a description it
// returns 0 and logs nothing, leaving the report to the caller.
int cDebugSystem::HandleUnknownException(const char* function, EXCEPTION_POINTERS* pointers)
{
    if (!GetExceptionDescription(g_szUnknownText, sizeof(g_szUnknownText), pointers))
        return 0;
    Append(g_szUnknownText, sizeof(g_szUnknownText), " in function ");
    Append(g_szUnknownText, sizeof(g_szUnknownText), function ? function : "");
    // Storage has to be on before the send, or the message would miss m_strMsg. Text already being
    // collected is kept.
    EnableMsgStorage(1);
    // The finished text goes through "%s" so that a percent sign inside it is not taken for a
    // conversion.
    SendToLog(LOG_ERROR, "%s", g_szUnknownText);
    return 1;
}

// Yes simply returns and the program carries on, No goes to ENGINE_ERROR, and Cancel stops in the
// debugger.
void cDebugSystem::AssertHelper(const char* condition, const char* file, int line)
{
    static constexpr const char* const s_szGuardName = "cDebugSystem::AssertHelper";
    // Capping the condition at 1599 characters leaves 448 of the 2047 usable ones for the file,
    // the line and the question, so a long expression cannot push them out.
    snprintf(g_szAssertText, sizeof(g_szAssertText), "%.1599s\n\nIn file '%s'\nAt line %d\n\nContinue anyway?",
             condition ? condition : "", file ? file : "", line);
    // Logging comes before the modal box, so the failure is on record whatever the user answers.
    // The cancel hint is appended afterwards and shows in the box alone.
    SendToLog(LOG_ERROR, "%s\n", g_szAssertText);
    Append(g_szAssertText, sizeof(g_szAssertText), "(cancel to break)");

    g_nAssertAnswer = MessageBoxA(m_hwndMain, g_szAssertText, "ASSERTION FAILED",
                                  MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL);
    if (g_nAssertAnswer == IDNO)
        ENGINE_ERROR(LOG_ERROR, "Assertion Failed\n");
    if (g_nAssertAnswer == IDCANCEL)
        DebugBreak();
}
