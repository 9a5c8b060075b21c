#pragma once
// The exception guard every engine function carries, and the two exception
// types of the engine's failure path.
//
//   int cFoo::Bar(int x)
//   {
//       GUARD_BEGIN("cFoo::Bar");
//       ...
//       if (bad)
//           ENGINE_ERROR(CH_APP, "bad value %d\n", x);
//       return 1;
//       GUARD_END;
//   }
//
// The normal path costs nothing beyond zero-cost exception tables; a failure
// logs the function's name once on its way up (see cDebugSystem::GuardHandler).
// A processor fault inside the body (after InitTarvik) arrives as a
// cStructuredException. Calls of C library functions that the C headers
// declare as never throwing (memcpy, strlen, vsnprintf, ...) must go through
// core/crt_calls.h when a pointer or size may be bad, or a fault inside them
// would bypass this guard.
#include <cstring>

#include "core/debug_system.h"
#include "core/strings.h"

// Thrown by every guard; the counter says how many more guards write
// "Caught in function %s" before the rest write "<-%s".
class cBackTraceException
{
public:
    explicit cBackTraceException(int counter = 1) : m_nCounter(counter) {}
    int m_nCounter;
};

// A processor or operating-system fault, described in at most 255 characters.
class cStructuredException
{
public:
    explicit cStructuredException(const char* message)
    {
        size_t length = message ? strnlen(message, sizeof(m_szMsg) - 1) : 0;
        if (length)
            memcpy(m_szMsg, message, length);
        m_szMsg[length] = 0;
    }
    const char* Msg() const { return m_szMsg; }

private:
    char m_szMsg[256];
};

#define GUARD_BEGIN(name)                                      \
    static constexpr const char* const s_szGuardName = (name); \
    try                                                        \
    {

#define GUARD_END                                   \
    }                                               \
    catch (...)                                     \
    {                                               \
        cDebugSystem::GuardHandler(s_szGuardName);  \
    }

// Raises an engine error from inside a guarded function: the message store
// is switched on, the "Error" prefix line names this function and the
// message goes to channel 0 before the back-trace exception is thrown.
#define ENGINE_ERROR(channel, ...)                                                    \
    do                                                                                \
    {                                                                                 \
        cDebugSystem::EnableMsgStorage(1);                                            \
        cDebugSystem::SendPrefixToLog("Error", __FILE__, __LINE__, s_szGuardName);    \
        cDebugSystem::SendToLogRaiseException((channel), __VA_ARGS__);                \
    } while (0)

// Assertion: a false condition shows the assertion box (Yes continues,
// No raises an engine error).
#define ENG_ASSERT(cond)                                               \
    do                                                                 \
    {                                                                  \
        if (!(cond))                                                   \
            cDebugSystem::AssertHelper(#cond, __FILE__, __LINE__);     \
    } while (0)

#define ENG_ASSERT_MSG(cond, reason)                                                      \
    do                                                                                    \
    {                                                                                     \
        if (!(cond))                                                                      \
            cDebugSystem::AssertHelper(sprint("%s\nReason: %s", #cond, (reason)), __FILE__, __LINE__); \
    } while (0)
