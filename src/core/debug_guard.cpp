// The guard's handler and the raising of engine errors.
#include <cxxabi.h>
#include <cstdarg>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/debug_output.h"

namespace {

// Lua's C++ core throws a pointer to its own incomplete error record; it
// must reach the core's protected call untouched.
bool IsLuaError()
{
    // Yields null when no C++ exception is being handled, hence the check before name() is used.
    const std::type_info* type = abi::__cxa_current_exception_type();
    // The type is incomplete, so it is recognised by its mangled name: P for pointer, then 11, the
    // length of lua_longjmp.
    return type && CrtStrcmp(type->name(), "P11lua_longjmp") == 0;
}

}   // namespace

// Must be called from within a catch block, since the bare throw below ends the process when no
// exception is active. It never returns normally: each branch throws again, so the next guard up
// the stack adds its own line to the trace.
void cDebugSystem::GuardHandler(const char* function)
{
    try
    {
        // Rethrowing the active exception lets the handlers below sort it by type.
        throw;
    }
    catch (abi::__forced_unwind&)
    {
        throw;   // thread cancellation must finish unwinding
    }
    catch (cBackTraceException e)
    {
        EnableMsgStorage(1);
        int counter = e.m_nCounter;
        // The counter tells whether the catching function still has to be named. An engine error
        // starts at 1: the first guard logs "Caught in function A" and passes on 0, and the guards
        // above it log "<-B", "<-C".
        if (counter > 0)
        {
            SendToLog(LOG_RAW, "Caught in function %s", function);
            --counter;
        }
        else
            SendToLog(LOG_RAW, "<-%s", function);
        throw cBackTraceException(counter);
    }
    catch (cStructuredException e)
    {
        EnableMsgStorage(1);
        SendToLog(LOG_ERROR, "%s caught in function %s", e.Msg(), function);
        // The message above has already named this function, so the trace continues with a counter
        // of 0.
        throw cBackTraceException(0);
    }
    catch (...)
    {
        // The bare throw passes on the same exception object, as Lua's own handler expects.
        if (IsLuaError())
            throw;
        EnableMsgStorage(1);
        SendToLog(LOG_ERROR, "Unknown exception caught in function %s\n", function);
        throw cBackTraceException(0);
    }
}

// The message goes to LOG_ERROR whatever channel is passed. The counter of 1 makes the nearest
// guard report itself as the catching function.
void cDebugSystem::SendToLogRaiseException(int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SendToLogv(LOG_ERROR, format, args);
    va_end(args);
    throw cBackTraceException(1);
}

void cDebugSystem::OutputPrefixToFile(FILE* stream, const char* kind, const char* file, int line, const char* function)
{
    if (stream)
        fprintf(stream, "%s in file %s at line %d in function %s:\n", kind, file, line, function);
}

// Sending the pieces separately spares a buffer for the whole line, so long paths are not cut
// here. The number needs at most 12 bytes, sign and terminator included.
void cDebugSystem::OutputPrefixToDebug(const char* kind, const char* file, int line, const char* function)
{
    char number[16];
    snprintf(number, sizeof(number), "%d", line);
    OutputDebugStringA(kind);
    OutputDebugStringA(" in file ");
    OutputDebugStringA(file);
    OutputDebugStringA(" at line ");
    OutputDebugStringA(number);
    OutputDebugStringA(" in function ");
    OutputDebugStringA(function);
    OutputDebugStringA(":\n");
}

// Writes straight to the outputs without consulting a channel mask, and skips the console
// callback.
void cDebugSystem::SendPrefixToLog(const char* kind, const char* file, int line, const char* function)
{
    OutputPrefixToFile(stdout, kind, file, line, function);
    fflush(stdout);
    if (FILE* f = fopen(m_szLogFile, "at"))
    {
        OutputPrefixToFile(f, kind, file, line, function);
        fclose(f);
    }
    OutputPrefixToDebug(kind, file, line, function);
    if (m_bStoreMsg)
    {
        // The stored copy is cut to 1023 characters, unlike the other outputs.
        char text[1024];
        snprintf(text, sizeof(text), "%s in file %s at line %d in function %s:\n", kind, file, line, function);
        m_strMsg += text;
    }
}
