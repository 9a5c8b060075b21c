// Tracked memory: counters of the heap's real block sizes.
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "platform/crt.h"

// Keeps running totals of heap use by asking the heap for a block's size when it is taken and
// again when it is released, so no size has to be stored beside the block. The malloc-style
// functions allocate and count in one step, while NewHelper and DeleteHelper only count blocks
// that their callers take and release. Both families share m_nAllocated and keep separate
// subtotals. Counting depends on m_bInited, so a block taken before it is set and released
// afterwards lowers the totals by bytes that were never added. The dump functions log these
// counters, and CreateDump separately renders raw bytes as text.
int cDebugSystem::m_bInited = 0;
int cDebugSystem::m_bDebugFinished = 0;
int cDebugSystem::m_nAllocated = 0;
int cDebugSystem::m_nMaxAllocated = 0;
int cDebugSystem::m_nMallocAllocated = 0;
int cDebugSystem::m_nNewAllocated = 0;
int cDebugSystem::m_nMallocCount = 0;
int cDebugSystem::m_nFreeCount = 0;
int cDebugSystem::m_nNewCount = 0;
int cDebugSystem::m_nDeleteCount = 0;
int cDebugSystem::m_nApiAllocated = 0;
int cDebugSystem::m_nApiCountAlloc = 0;
int cDebugSystem::m_nApiCountFree = 0;

namespace {

[[noreturn]] void OutOfMemory(const char* function, const char* format)
{
    // The store must be on before the prefix is sent, so that it holds both the prefix and the
    // message when the exception reaches the host.
    cDebugSystem::EnableMsgStorage(1);
    cDebugSystem::SendPrefixToLog("Error", __FILE__, __LINE__, function);
    // The -1 fills the %d of the caller's format; the format must take line, file and function in
    // that order.
    cDebugSystem::SendToLogRaiseException(LOG_ERROR, format, -1, __FILE__, function);
}

int BlockSize(void* block)
{
    return static_cast<int>(_msize(block));
}

// A new block of the malloc family, counted.
void* CountMalloc(void* block, const char* function)
{
    if (!block)
        OutOfMemory(function, "Out of memory at line %d in file %s in function %s\n");
    // The null test above runs even when counting is off, so callers never receive a null block.
    if (cDebugSystem::m_bInited)
    {
        int bytes = BlockSize(block);
        cDebugSystem::m_nAllocated += bytes;
        cDebugSystem::m_nMallocAllocated += bytes;
        // With 300 bytes in use and a peak of 500, a 250-byte block gives 550 and moves the peak
        // to 550.
        if (cDebugSystem::m_nAllocated >= cDebugSystem::m_nMaxAllocated)
            cDebugSystem::m_nMaxAllocated = cDebugSystem::m_nAllocated;
        ++cDebugSystem::m_nMallocCount;
    }
    return block;
}

}   // namespace

void* cDebugSystem::SafeMalloc(size_t size)
{
    return CountMalloc(malloc(size), "safe_malloc");
}

void* cDebugSystem::SafeCalloc(size_t size)
{
    // One element of size bytes, so the request needs no multiplication.
    return CountMalloc(calloc(1, size), "safe_calloc");
}

void* cDebugSystem::SafeRealloc(size_t size, void* block)
{
    // The runtime's realloc frees a block resized to 0 bytes and returns
    // null, which would read as an exhausted heap while the caller keeps the
    // freed pointer: such a block is kept at the smallest size instead.
    if (size == 0)
        size = 1;
    // Read before realloc, which may release the old block and leave nothing to measure.
    int oldSize = block ? BlockSize(block) : 0;
    void* result = block ? realloc(block, size) : malloc(size);
    // A failed realloc leaves the old block allocated, and the counters still include it because
    // they change only below.
    if (!result)
        OutOfMemory("safe_realloc", "Out of memory at line %d in file %s in function %s\n");
    if (m_bInited)
    {
        // Only the difference is booked: growing from 64 to 160 bytes adds 96, and shrinking back
        // adds -96.
        int diff = BlockSize(result) - oldSize;
        m_nAllocated += diff;
        m_nMallocAllocated += diff;
        // A resize is not a new allocation; counting it would upset the match between malloc and
        // free calls.
        if (!block)
            ++m_nMallocCount;
    }
    return result;
}

void cDebugSystem::SafeFree(void* block)
{
    if (!block)
    {
        SendToLog(LOG_MEMORY, "Passed NULL pointer for freeing in function %s file %s line %d !\n", "safe_free",
                  __FILE__, -1);
        return;
    }
    if (m_bInited)
    {
        // The size must be taken while the block is still allocated, hence before free.
        int bytes = BlockSize(block);
        ++m_nFreeCount;
        m_nAllocated -= bytes;
        m_nMallocAllocated -= bytes;
    }
    free(block);
}

int NewHelper(void* block)
{
    if (!block)
        OutOfMemory("NewHelper", "Out of memory at line %d in file %s in function %s !\n");
    // Measured outside the test below because the size is returned even while counting is off.
    int bytes = BlockSize(block);
    if (cDebugSystem::m_bInited)
    {
        cDebugSystem::m_nAllocated += bytes;
        cDebugSystem::m_nNewAllocated += bytes;
        ++cDebugSystem::m_nNewCount;
    }
    return bytes;
}

void DeleteHelper(void* block)
{
    // Tested before the null check, so a null delete is reported only while counting is active.
    if (cDebugSystem::m_bDebugFinished || !cDebugSystem::m_bInited)
        return;
    if (!block)
    {
        cDebugSystem::SendToLog(LOG_MEMORY, "Passed NULL pointer for delete in %s at line %d in function %s !\n",
                                __FILE__, -1, "DeleteHelper");
        return;
    }
    // The block must still be allocated here, so callers announce it before releasing it.
    int bytes = BlockSize(block);
    ++cDebugSystem::m_nDeleteCount;
    cDebugSystem::m_nAllocated -= bytes;
    cDebugSystem::m_nNewAllocated -= bytes;
}

namespace {
const char kRule[] = "=======================================================\n";

void WriteTotalLine()
{
    // Integer division drops the remainder: 5000000 bytes print as 4882Kb and 4Mb.
    cDebugSystem::SendToLog(LOG_MEMORY, "Total allocated memory %d (%dKb) (%dMb) peek: %d\n",
                            cDebugSystem::m_nAllocated, cDebugSystem::m_nAllocated / 1024,
                            cDebugSystem::m_nAllocated / 1048576, cDebugSystem::m_nMaxAllocated);
}

void WriteCallCounts()
{
    cDebugSystem::SendToLog(LOG_MEMORY, "smalloc called %d times\n", cDebugSystem::m_nMallocCount);
    cDebugSystem::SendToLog(LOG_MEMORY, "sfree called %d times\n", cDebugSystem::m_nFreeCount);
    cDebugSystem::SendToLog(LOG_MEMORY, "snew called %d times\n", cDebugSystem::m_nNewCount);
    cDebugSystem::SendToLog(LOG_MEMORY, "sdelete called %d times\n", cDebugSystem::m_nDeleteCount);
}
}   // namespace

void cDebugSystem::DumpAlloc(int)
{
    // The console callback is swapped out for the length of the report and put back at the end, so
    // the host's own callback does not receive these lines.
    int (*saved)(char*) = ConsoleCallBack;
    ConsoleCallBack = NullConsoleCallBack;
    SendToLog(LOG_MEMORY, "%s", kRule);
    WriteTotalLine();
    WriteCallCounts();
    SendToLog(LOG_MEMORY, "malloc mem = %d\n", m_nMallocAllocated);
    SendToLog(LOG_MEMORY, "new mem = %d\n", m_nNewAllocated);
    SendToLog(LOG_MEMORY, "%s", kRule);
    ConsoleCallBack = saved;
}

void cDebugSystem::DumpMemoryState(const char*)
{
    GUARD_BEGIN("cDebugSystem::DumpMemoryState");
    DumpAlloc(0);
    GUARD_END;
}

void cDebugSystem::DumpStatistics()
{
    SendToLog(LOG_MEMORY, "------------------ Allocation Statistics ------------------\n");
    // The total falls below zero when more bytes are subtracted at release than were added, as
    // with blocks taken before counting began.
    if (m_nAllocated < 0)
        SendToLog(LOG_MEMORY,
                  "Total allocated memory is negative (%d). Probably you've allocated memory with libc functions "
                  "(malloc, realloc etc.) and freed it with sfree.\n",
                  m_nAllocated);
    else
        WriteTotalLine();
    WriteCallCounts();
    if (m_nApiCountAlloc > 0 || m_nApiCountFree > 0)
    {
        SendToLog(LOG_MEMORY, "api_alloc called %d times\n", m_nApiCountAlloc);
        SendToLog(LOG_MEMORY, "api_free called %d times\n", m_nApiCountFree);
    }
}

void cDebugSystem::CreateDump(char* dest, const void* data, int count)
{
    // Shorter dumps are padded to this width: 3 bytes are followed by 45 spaces. From 48 bytes on
    // there is no padding and the text grows with count.
    const int kWidth = 48;
    if (count < 0)
        count = 0;
    char* out = dest + sprintf(dest, "Dump [");
    // Memory that cannot be read must not fault here: copy it through the
    // kernel, which reports an unreadable range instead of faulting.
    const char* source = static_cast<const char*>(data);
    for (int done = 0; done < count;)
    {
        char chunk[256];
        // Works in pieces of at most 256 bytes to bound the stack buffer; 600 bytes are read as
        // 256, 256 and 88.
        int n = count - done < 256 ? count - done : 256;
        iovec local = {chunk, static_cast<size_t>(n)};
        iovec remote = {const_cast<char*>(source + done), static_cast<size_t>(n)};
        // A short read counts as a failure too, since the rest of chunk would be unset. A null
        // source is caught first, but with a count of 0 the loop is skipped and the dump is blank.
        if (!source || process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != n)
        {
            // Writing restarts at dest, so pieces already rendered are replaced by the notice. Its
            // 23 characters get 25 spaces, the same width as a short dump.
            const char* text = " <<< Not accessible >>>";
            int len = sprintf(dest, "Dump [%s", text);
            int pad = kWidth - static_cast<int>(CrtStrlen(text));
            CrtMemset(dest + len, ' ', pad);
            CrtStrcpy(dest + len + pad, "]");
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            unsigned char c = static_cast<unsigned char>(chunk[i]);
            *out++ = (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
        }
        done += n;
    }
    for (int i = count; i < kWidth; ++i)
        *out++ = ' ';
    CrtStrcpy(out, "]");
}
