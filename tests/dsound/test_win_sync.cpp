// Win32 threads and synchronisation: events, semaphores, waits on one or
// several objects with timeouts, threads joined through their handles,
// critical sections, and refusals of bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/crt.h"
#include "platform/win_sync.h"

namespace {

using tClock = std::chrono::steady_clock;

// The cast to milliseconds drops the fraction, so a span of 99.9 ms is reported as 99 and a lower
// bound checked with it is strict. The steady clock does not jump when the system time is set.
long ElapsedMs(tClock::time_point since)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - since).count());
}

// After each test the fixture checks that no thread is still running and that none has ended
// without being joined. A new test must therefore see its threads finish before its body returns.
class cSyncTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(RunningThreadCount(), 0);
        EXPECT_EQ(UnjoinedThreadCount(), 0);
    }
};

TEST_F(cSyncTest, ManualAndAutoResetEvents)
{
    // A manual event stays signalled until ResetEvent, so the second wait succeeds too. An
    // auto-reset event is used up by the first successful wait, so the second one times out.
    struct tCase
    {
        BOOL manual;
        DWORD secondWait;   // a second wait after one SetEvent
    } const cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, WAIT_TIMEOUT}};
    for (const tCase& c : cases)
    {
        HANDLE e = CreateEvent(nullptr, c.manual, FALSE, nullptr);
        ASSERT_NE(e, nullptr);
        // A timeout of 0 polls: the call reports the present state and never sleeps, which keeps
        // these checks independent of timing.
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
        // ResetEvent answers TRUE in both rows, even for the auto-reset event that the wait above
        // has already cleared.
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
    // The third argument creates the event already signalled, so its first wait succeeds without a
    // SetEvent.
    HANDLE on = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(on, 0), WAIT_OBJECT_0);
    CloseHandle(on);
    // Named objects are not offered: a name makes the creation fail instead of being ignored.
    EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, "named"), nullptr);
}

TEST_F(cSyncTest, SemaphoreOfCountOneTimesOutAfterItsWait)
{
    HANDLE s = CreateSemaphore(nullptr, 1, 1, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 100), WAIT_OBJECT_0);
    // The clock starts after the first wait has taken the only count, so just the wait that must
    // time out is measured.
    const auto start = tClock::now();
    EXPECT_EQ(WaitForSingleObject(s, 100), WAIT_TIMEOUT);
    const long waited = ElapsedMs(start);
    EXPECT_GE(waited, 100);
    // The upper bound is loose on purpose, leaving room for a busy machine to wake the thread
    // late.
    EXPECT_LT(waited, 1000);
    // The start value of -1 cannot be a count, so the 0 found below must have been written by
    // ReleaseSemaphore: it is the count before the release.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 0);
    // The count is 1 and the maximum 1, so one more would make 2. The refused release changes
    // nothing, and the poll below still finds one count to take.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));   // past the maximum
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    CloseHandle(s);
    // Three refused pairs: a start count above the maximum, a maximum of zero and a negative start
    // count.
    EXPECT_EQ(CreateSemaphore(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphore(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphore(nullptr, -1, 1, nullptr), nullptr);
}

TEST_F(cSyncTest, WaitForAnyTakesTheLowestSignalledOnly)
{
    // Two auto-reset events and an empty semaphore that can hold 2, so each successful wait
    // changes the object it took and the next result shows it.
    HANDLE e[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateSemaphore(nullptr, 0, 2, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(e[1]);
    ReleaseSemaphore(e[2], 2, nullptr);
    // Objects 1 and 2 are both ready: the lower index wins and only that one is taken. The
    // semaphore keeps its 2 counts, which the next two polls take one by one (2, 1, 0) before the
    // last times out.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
    // Wait-all takes everything only once all are signalled.
    SetEvent(e[0]);
    // Event 0 is set but event 1 is not. The failed wait-all must leave event 0 signalled, or the
    // wait-all after the next SetEvent could not succeed.
    EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait-all reset both events, so neither is left for a wait-any.
    EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE h : e)
        CloseHandle(h);
}

// Sleepers are woken by the objects they wait on: a wait-all thread by the
// last of its objects, while a thread on another event sleeps on through
// every one of those changes until its own event comes.
struct tSleepers
{
    HANDLE all[2];
    HANDLE other;
    // WAIT_FAILED stands for "the wait has not returned yet". The fields are atomic because the
    // test reads them while the threads may be writing.
    std::atomic<DWORD> allResult{WAIT_FAILED};
    std::atomic<DWORD> otherResult{WAIT_FAILED};
};

// The result is stored before the thread ends, so whoever has joined the thread can rely on it.
// The parameter points into the test's stack frame, so the test has to outlast the thread.
DWORD WaitAllProc(void* parameter)
{
    tSleepers* s = static_cast<tSleepers*>(parameter);
    s->allResult = WaitForMultipleObjects(2, s->all, TRUE, 5000);
    return 0;
}

DWORD WaitOtherProc(void* parameter)
{
    tSleepers* s = static_cast<tSleepers*>(parameter);
    s->otherResult = WaitForSingleObject(s->other, 5000);
    return 0;
}

TEST_F(cSyncTest, SleepersWakeForTheirOwnObjects)
{
    tSleepers s;
    s.all[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    s.all[1] = CreateSemaphore(nullptr, 0, 1, nullptr);
    s.other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE threads[2] = {CreateThread(nullptr, 0, WaitAllProc, &s, 0, &id),
                         CreateThread(nullptr, 0, WaitOtherProc, &s, 0, &id)};
    const auto start = tClock::now();
    // The pause lets both threads fall asleep. A late thread does no harm, as an event or a count
    // stays signalled until some wait takes it.
    Sleep(20);
    SetEvent(s.all[0]);
    Sleep(20);
    // Only one of the two objects is signalled, so the wait-all must still be sleeping.
    EXPECT_EQ(s.allResult.load(), DWORD(WAIT_FAILED));
    ReleaseSemaphore(s.all[1], 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(threads[0], 2000), WAIT_OBJECT_0);
    EXPECT_EQ(s.allResult.load(), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(s.otherResult.load(), DWORD(WAIT_FAILED));
    SetEvent(s.other);
    EXPECT_EQ(WaitForSingleObject(threads[1], 2000), WAIT_OBJECT_0);
    EXPECT_EQ(s.otherResult.load(), DWORD(WAIT_OBJECT_0));
    // Less than the 5000 ms the threads were ready to wait, so they were woken by signals and not
    // by their own timeouts.
    EXPECT_LT(ElapsedMs(start), 4000);
    // Both objects were taken by the wait-all.
    EXPECT_EQ(WaitForMultipleObjects(2, s.all, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE h : {s.all[0], s.all[1], s.other, threads[0], threads[1]})
        CloseHandle(h);
}

// The worker waits on two events and reports which one woke it.
struct tWorker
{
    HANDLE events[2];
    HANDLE done;
    std::atomic<int> woken{-1};
};

// Ends a thread in both possible ways: event 0 leads to a plain return with code 7, event 1 to
// ExitThread with code 42.
DWORD WorkerProc(void* parameter)
{
    tWorker* w = static_cast<tWorker*>(parameter);
    DWORD r = WaitForMultipleObjects(2, w->events, FALSE, 5000);
    // Stored before the branch because ExitThread does not come back.
    w->woken = int(r);
    if (r == WAIT_OBJECT_0 + 1)
        ExitThread(42);
    return 7;
}

TEST_F(cSyncTest, ThreadsEndAndAreJoinedThroughTheirHandles)
{
    // Pass 0 sets event 0 and expects index 0 with code 7; pass 1 sets event 1 and expects index 1
    // with code 42.
    for (int which = 0; which < 2; which++)
    {
        tWorker w;
        w.events[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        w.events[1] = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        HANDLE t = CreateThread(nullptr, 0, WorkerProc, &w, 0, &id);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
        // Neither event is set yet, so the thread's handle is unsignalled and this short wait runs
        // out.
        EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
        DWORD code = 0;
        // For a running thread the call answers FALSE but still fills in STILL_ACTIVE; callers can
        // go by either.
        EXPECT_FALSE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, DWORD(STILL_ACTIVE));
        SetEvent(w.events[which]);
        EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(UnjoinedThreadCount(), 0);   // the wait joined it
        EXPECT_EQ(w.woken, int(WAIT_OBJECT_0) + which);
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, which == 0 ? 7u : 42u);
        EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);   // stays signalled
        EXPECT_TRUE(CloseHandle(t));
        CloseHandle(w.events[0]);
        CloseHandle(w.events[1]);
    }
}

TEST_F(cSyncTest, AThreadWhoseHandleWasClosedWhileRunningIsStillJoined)
{
    // Static so that the lambda can use it without a capture; only a lambda that captures nothing
    // converts to a plain thread function.
    static HANDLE go;
    go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return WaitForSingleObject(go, 5000); }, nullptr, 0, nullptr);
    // Closing the handle gives up the handle only. The thread sleeps on until the event is set and
    // stays counted as running.
    ASSERT_TRUE(CloseHandle(t));
    EXPECT_EQ(RunningThreadCount(), 1);
    SetEvent(go);
    // With no handle left to wait on, the count is polled, for 500 rounds of 2 ms or about one
    // second at most.
    for (int i = 0; i < 500 && RunningThreadCount() > 0; i++)
        Sleep(2);
    EXPECT_EQ(RunningThreadCount(), 0);
    // The next thread call joins what has ended.
    HANDLE quick = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
    // TearDown then finds no unjoined thread, which covers the one whose handle was closed early
    // as well as this one.
    EXPECT_EQ(WaitForSingleObject(quick, 5000), WAIT_OBJECT_0);
    CloseHandle(quick);
    CloseHandle(go);
}

TEST_F(cSyncTest, BadHandlesAndArgumentsAreRefused)
{
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_FALSE(SetEvent(e));
    // A closed handle and a null one give WAIT_FAILED, distinct from the WAIT_TIMEOUT that an
    // unsignalled object would give.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    HANDLE s = CreateSemaphore(nullptr, 0, 1, nullptr);
    EXPECT_FALSE(SetEvent(s));   // not an event
    HANDLE pair[2] = {s, e};
    // One bad handle fails the whole call, though the semaphore next to it is valid. A count of
    // zero objects is refused as well.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseSemaphore(e, 1, nullptr));
    CloseHandle(s);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    // Suspended creation is refused outright rather than started at once, so a caller cannot
    // mistake one for the other.
    EXPECT_EQ(CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
}

TEST_F(cSyncTest, CriticalSectionsAreRecursiveAndExclusive)
{
    // Static because the capture-free thread function below shares both. The counter is cleared by
    // hand, as it would keep its value if the test were repeated in one process.
    static CRITICAL_SECTION section;
    static int counter;
    counter = 0;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));   // the same thread enters again
    LeaveCriticalSection(&section);
    // Each enter needs its own leave. With one missing, this thread would still own the section
    // and the workers below would block.
    LeaveCriticalSection(&section);
    auto add = [](void*) -> DWORD {
        for (int i = 0; i < 10000; i++)
        {
            EnterCriticalSection(&section);
            // The second enter makes the first leave an inner one: the section must stay owned
            // until the outer leave.
            EnterCriticalSection(&section);
            // A plain int, protected by the section alone. Two threads of 10000 rounds must give
            // exactly 20000; an increment lost to overlap would make it less.
            counter++;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
        return 0;
    };
    HANDLE t[2] = {CreateThread(nullptr, 0, add, nullptr, 0, nullptr),
                   CreateThread(nullptr, 0, add, nullptr, 0, nullptr)};
    // Both threads must have ended before the counter is read and the section deleted.
    EXPECT_EQ(WaitForMultipleObjects(2, t, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(counter, 20000);
    CloseHandle(t[0]);
    CloseHandle(t[1]);
    DeleteCriticalSection(&section);
}

}   // namespace
