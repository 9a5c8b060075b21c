#pragma once
// Win32 threads and synchronisation as the engine calls them (the sound
// stream workers, the network channels), over the C++ threads of the C
// library.
//
// Handles name events, semaphores and threads; each stays valid until
// CloseHandle. A call on a null, closed or unknown handle fails (FALSE,
// WAIT_FAILED) and touches nothing. Timeouts are milliseconds measured on
// the monotonic clock; INFINITE waits for ever.
//
// Every thread CreateThread starts is joined: waiting on its handle once it
// has ended joins it, closing the handle of an ended thread joins it, a
// thread whose handle was closed while it ran is joined by the next
// CreateThread or CloseHandle after it ends, and whatever is left is joined
// when the process ends.
#include <cstddef>

#include "platform/win_types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

enum : DWORD
{
    INFINITE = 0xFFFFFFFFu,
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
    MAXIMUM_WAIT_OBJECTS = 64,
    CREATE_SUSPENDED = 0x4,
};

// ---- threads

// Starts start(parameter) on a new thread; the handle is signalled when it
// has ended (returned, or called ExitThread). threadId, when given, gets
// the thread's id. Flags other than 0 (CREATE_SUSPENDED) and a null start
// are refused: null. stackSize and security are ignored.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId);
// Ends the calling thread with code, unwinding its stack (it must have been
// started by CreateThread and nothing on its stack may swallow the unwind
// with catch (...) without rethrowing).
[[noreturn]] void ExitThread(DWORD code);
// The calling thread's id (the kernel's thread id: unique among live threads).
DWORD GetCurrentThreadId();
// The code a thread ended with: TRUE and *code, or FALSE while it runs
// (then *code is STILL_ACTIVE) or for a bad handle.
enum : DWORD
{
    STILL_ACTIVE = 259,
};
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);

// ---- events and semaphores

// manualReset: stays signalled until ResetEvent (wakes every waiter); else
// a successful wait resets it (wakes one). name must be null (named events
// are not shared between processes here): a name gives null.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// A count of 0 <= initial <= maximum, maximum >= 1; each successful wait
// takes one. Out of range: null.
HANDLE CreateSemaphore(void* security, LONG initialCount, LONG maximumCount, const char* name);
// Adds count (>= 1); refused (FALSE, nothing added) when the count would
// pass the maximum. previous, when given, gets the count before.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous);

// ---- waiting and closing

// WAIT_OBJECT_0 once the object is signalled (taking an auto-reset
// event's signal or one count of a semaphore), WAIT_TIMEOUT after
// milliseconds, WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// waitAll FALSE: WAIT_OBJECT_0 + i for the lowest i signalled, taking only
// that object. waitAll TRUE: once all are signalled at the same time, all
// are taken, WAIT_OBJECT_0. WAIT_TIMEOUT, or WAIT_FAILED for a count of 0,
// more than MAXIMUM_WAIT_OBJECTS or any bad handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);
// Closes a handle of an event, a semaphore or a thread (joining it when it
// has ended; a running thread goes on and is joined later). FALSE for a
// bad handle.
BOOL CloseHandle(HANDLE object);

// Test hooks: threads started by CreateThread that have not ended yet, and
// those not joined yet.
int RunningThreadCount();
int UnjoinedThreadCount();

// ---- critical sections

// A lock the same thread may enter again; Leave as often as Enter.
struct CRITICAL_SECTION
{
    void* impl;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
