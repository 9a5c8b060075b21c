// One lock guards every event, semaphore and thread state: a wait checks
// its objects under the lock and sleeps on a condition of its own, listed
// with each object it waits on; a change wakes the waiters of that object
// only, which check again. Waits on several objects stay simple and no
// wake-up is lost, and a stream worker is not woken by every other
// worker's events.
#include "platform/win_sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

enum eKind
{
    KIND_EVENT,
    KIND_SEMAPHORE,
    KIND_THREAD,
};

struct tSyncObject
{
    explicit tSyncObject(eKind k) : kind(k) {}
    eKind kind;
    // Event: signalled, manual; semaphore: count, maximum; thread: ended, exit code.
    bool signalled = false;
    bool manual = false;
    LONG count = 0;
    LONG maximum = 0;
    DWORD exitCode = STILL_ACTIVE;
    // The threads waiting on the object (under the lock), each by the
    // condition it sleeps on: a change wakes only them, not every waiter of
    // the process.
    std::vector<std::condition_variable*> waiters;
};

struct tSync
{
    std::mutex lock;
    // Live handles (under the lock); a waiter holds its own reference, so closing a handle
    // another thread waits on is safe.
    std::unordered_map<HANDLE, std::shared_ptr<tSyncObject>> handles;
};

tSync& Sync()
{
    static tSync* sync = new tSync;   // threads may end after static destructors ran
    return *sync;
}

// The threads not joined yet. Its destructor, at process end, joins the rest.
struct tThreadRecord
{
    std::thread thread;
    std::shared_ptr<tSyncObject> state;
    bool handleClosed = false;
};

struct tThreads
{
    std::mutex lock;
    std::list<tThreadRecord> records;
    ~tThreads()
    {
        for (tThreadRecord& r : records)
            if (r.thread.joinable())
                r.thread.join();
    }
};

tThreads& Threads()
{
    static tThreads threads;
    return threads;
}

struct tThreadExit
{
    DWORD code;
};

std::shared_ptr<tSyncObject> Find(HANDLE handle)
{
    auto it = Sync().handles.find(handle);
    return it == Sync().handles.end() ? nullptr : it->second;
}

// Handles are numbers counted up and never given out twice, so a stale
// handle fails instead of naming a newer object.
HANDLE Add(std::shared_ptr<tSyncObject> object)
{
    static uintptr_t last = 0;
    last += 4;
    HANDLE handle = reinterpret_cast<HANDLE>(last);
    Sync().handles.emplace(handle, std::move(object));
    return handle;
}

bool Ended(const tSyncObject& object)
{
    std::lock_guard<std::mutex> hold(Sync().lock);
    return object.signalled;
}

// Joins the recorded threads that have ended and that either nobody holds a
// handle to any more or whose handle state is the one given.
void JoinEnded(const tSyncObject* waited)
{
    std::list<tThreadRecord> done;
    {
        tThreads& t = Threads();
        std::lock_guard<std::mutex> hold(t.lock);
        for (auto it = t.records.begin(); it != t.records.end();)
        {
            if ((it->handleClosed || it->state.get() == waited) && Ended(*it->state))
                done.splice(done.end(), t.records, it++);
            else
                ++it;
        }
    }
    for (tThreadRecord& r : done)
        r.thread.join();
}

// Wakes the threads waiting on the object (the lock held).
void Wake(const tSyncObject& o)
{
    for (std::condition_variable* waiter : o.waiters)
        waiter->notify_one();
}

bool IsSignalled(const tSyncObject& o)
{
    return o.kind == KIND_SEMAPHORE ? o.count > 0 : o.signalled;
}

void Take(tSyncObject& o)
{
    if (o.kind == KIND_SEMAPHORE)
        o.count--;
    else if (o.kind == KIND_EVENT && !o.manual)
        o.signalled = false;
}

DWORD Wait(DWORD count, const HANDLE* handles, bool all, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
        return WAIT_FAILED;
    tSync& s = Sync();
    std::shared_ptr<tSyncObject> objects[MAXIMUM_WAIT_OBJECTS];
    std::unique_lock<std::mutex> hold(s.lock);
    for (DWORD i = 0; i < count; i++)
        if (!(objects[i] = Find(handles[i])))
            return WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    std::condition_variable changed;
    for (DWORD i = 0; i < count; i++)
        objects[i]->waiters.push_back(&changed);
    for (;;)
    {
        if (all)
        {
            DWORD ready = 0;
            while (ready < count && IsSignalled(*objects[ready]))
                ready++;
            if (ready == count)
            {
                for (DWORD i = 0; i < count; i++)
                    Take(*objects[i]);
                result = WAIT_OBJECT_0;
                break;
            }
        }
        else
        {
            DWORD i = 0;
            while (i < count && !IsSignalled(*objects[i]))
                i++;
            if (i < count)
            {
                Take(*objects[i]);
                result = WAIT_OBJECT_0 + i;
                break;
            }
        }
        // A poll (no time to wait) has had its look: no sleep, no system call.
        if (milliseconds == 0)
            break;
        if (milliseconds == INFINITE)
            changed.wait(hold);
        else if (changed.wait_until(hold, deadline) == std::cv_status::timeout)
        {
            // One last look: a change may have come with the timeout.
            if (milliseconds != 0)
            {
                milliseconds = 0;
                continue;
            }
            break;
        }
    }
    for (DWORD i = 0; i < count; i++)
    {
        std::vector<std::condition_variable*>& w = objects[i]->waiters;
        w.erase(std::find(w.begin(), w.end(), &changed));
    }
    hold.unlock();
    // A thread handle that is signalled has ended: join it now.
    if (result != WAIT_TIMEOUT)
        for (DWORD i = 0; i < count; i++)
            if (objects[i]->kind == KIND_THREAD && objects[i]->signalled)
                JoinEnded(objects[i].get());
    return result;
}

void ThreadBody(LPTHREAD_START_ROUTINE start, void* parameter, std::shared_ptr<tSyncObject> state)
{
    DWORD code = 0;
    try
    {
        code = start(parameter);
    }
    catch (const tThreadExit& exit)
    {
        code = exit.code;
    }
    tSync& s = Sync();
    std::lock_guard<std::mutex> hold(s.lock);
    state->exitCode = code;
    state->signalled = true;
    Wake(*state);
}

}   // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* threadId)
{
    if (!start || flags != 0)
        return nullptr;
    JoinEnded(nullptr);
    auto state = std::make_shared<tSyncObject>(KIND_THREAD);
    HANDLE handle;
    {
        std::lock_guard<std::mutex> hold(Sync().lock);
        handle = Add(state);
    }
    // The id is the kernel's, known only on the thread: it hands it back.
    std::mutex idLock;
    std::condition_variable idReady;
    DWORD id = 0;
    auto body = [start, parameter, state, &idLock, &idReady, &id] {
        {
            // Notified under the lock: the creator, and with it these
            // locals, may be gone as soon as it is released.
            std::lock_guard<std::mutex> held(idLock);
            id = GetCurrentThreadId();
            idReady.notify_one();
        }
        ThreadBody(start, parameter, state);
    };
    {
        tThreads& t = Threads();
        std::lock_guard<std::mutex> hold(t.lock);
        t.records.push_back(tThreadRecord());
        t.records.back().state = state;
        try
        {
            t.records.back().thread = std::thread(body);
        }
        catch (const std::system_error&)
        {
            // No thread could be made: nothing was started.
            t.records.pop_back();
            std::lock_guard<std::mutex> held(Sync().lock);
            Sync().handles.erase(handle);
            return nullptr;
        }
    }
    std::unique_lock<std::mutex> wait(idLock);
    idReady.wait(wait, [&id] { return id != 0; });
    if (threadId)
        *threadId = id;
    return handle;
}

void ExitThread(DWORD code)
{
    throw tThreadExit{code};
}

DWORD GetCurrentThreadId()
{
    static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* code)
{
    std::lock_guard<std::mutex> hold(Sync().lock);
    std::shared_ptr<tSyncObject> o = Find(thread);
    if (!o || o->kind != KIND_THREAD || !code)
        return FALSE;
    *code = o->exitCode;
    return o->signalled ? TRUE : FALSE;
}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char* name)
{
    if (name)
        return nullptr;
    auto event = std::make_shared<tSyncObject>(KIND_EVENT);
    event->manual = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    std::lock_guard<std::mutex> hold(Sync().lock);
    return Add(std::move(event));
}

namespace {

BOOL ChangeEvent(HANDLE handle, bool signalled)
{
    tSync& s = Sync();
    std::lock_guard<std::mutex> hold(s.lock);
    std::shared_ptr<tSyncObject> o = Find(handle);
    if (!o || o->kind != KIND_EVENT)
        return FALSE;
    o->signalled = signalled;
    if (signalled)
        Wake(*o);
    return TRUE;
}

}   // namespace

BOOL SetEvent(HANDLE event)
{
    return ChangeEvent(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return ChangeEvent(event, false);
}

HANDLE CreateSemaphore(void*, LONG initialCount, LONG maximumCount, const char* name)
{
    if (name || maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
        return nullptr;
    auto semaphore = std::make_shared<tSyncObject>(KIND_SEMAPHORE);
    semaphore->count = initialCount;
    semaphore->maximum = maximumCount;
    std::lock_guard<std::mutex> hold(Sync().lock);
    return Add(std::move(semaphore));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous)
{
    tSync& s = Sync();
    std::lock_guard<std::mutex> hold(s.lock);
    std::shared_ptr<tSyncObject> o = Find(semaphore);
    if (!o || o->kind != KIND_SEMAPHORE || count < 1 || count > o->maximum - o->count)
        return FALSE;
    if (previous)
        *previous = o->count;
    o->count += count;
    Wake(*o);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return Wait(1, &object, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds)
{
    return Wait(count, objects, waitAll != FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE object)
{
    std::shared_ptr<tSyncObject> o;
    {
        std::lock_guard<std::mutex> hold(Sync().lock);
        o = Find(object);
        if (!o)
            return FALSE;
        Sync().handles.erase(object);
    }
    if (o->kind == KIND_THREAD)
    {
        tThreads& t = Threads();
        std::lock_guard<std::mutex> hold(t.lock);
        for (tThreadRecord& r : t.records)
            if (r.state == o)
                r.handleClosed = true;
    }
    JoinEnded(nullptr);
    return TRUE;
}

int RunningThreadCount()
{
    tThreads& t = Threads();
    std::lock_guard<std::mutex> hold(t.lock);
    int n = 0;
    for (const tThreadRecord& r : t.records)
        n += Ended(*r.state) ? 0 : 1;
    return n;
}

int UnjoinedThreadCount()
{
    tThreads& t = Threads();
    std::lock_guard<std::mutex> hold(t.lock);
    return static_cast<int>(t.records.size());
}

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    section->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return static_cast<std::recursive_mutex*>(section->impl)->try_lock() ? TRUE : FALSE;
}
