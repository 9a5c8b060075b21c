/*
 * Serves reads from a block of memory that Refill loads from the owning file, so many small reads
 * can share one LowRead. Read drains the unread bytes and refills once none are left, while Skip
 * only moves the index inside the block. Until Init has bound an owner and a buffer, they deliver
 * nothing.
 */
#include "io/file_cache.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/file.h"

cFileCache::cFileCache() : m_nCapacity(0), m_nFill(0), m_nIndex(0), m_pBuffer(nullptr), m_pOwner(nullptr)
{
}

cFileCache::~cFileCache()
{
    if (m_pBuffer)
        cDebugSystem::SafeFree(m_pBuffer);
}

void cFileCache::Init(cFile* owner, int size)
{
    GUARD_BEGIN("cFileCache::Init");
    if (!owner || size <= 0)
        return;
    if (!m_pBuffer || m_nCapacity < size)
    {
        if (m_pBuffer)
            cDebugSystem::SafeFree(m_pBuffer);
        m_pBuffer = nullptr;
        m_pBuffer = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(size)));
    }
    // The requested size is recorded even when a larger old block is kept, so refills stay within
    // size.
    m_nCapacity = size;
    m_pOwner = owner;
    Empty();
    GUARD_END;
}

int64_t cFileCache::Read(void* dest, int64_t count)
{
    GUARD_BEGIN("cFileCache::Read");
    if (!m_pBuffer || !dest || count <= 0)
        return 0;
    char* out = static_cast<char*>(dest);
    int64_t done = 0;
    while (done < count)
    {
        int64_t unread = Unread();
        if (unread > 0)
        {
            int64_t n = count - done < unread ? count - done : unread;
            CrtMemcpy(out + done, m_pBuffer + m_nIndex, static_cast<size_t>(n));
            m_nIndex += static_cast<int>(n);
            done += n;
            continue;
        }
        int64_t filled = Refill();
        if (filled == 0)
            return done;
        // A failed refill gives -1 even when earlier rounds already copied bytes to dest.
        if (filled < 0)
            return -1;
    }
    return done;
    GUARD_END;
}

int64_t cFileCache::Refill()
{
    GUARD_BEGIN("cFileCache::Refill");
    if (!m_pBuffer || !m_pOwner)
        return 0;
    // GetPos leaves out unread cached bytes; Read has used them up before it calls this.
    int64_t want = m_pOwner->GetSize() - m_pOwner->GetPos();
    if (want > m_nCapacity)
        want = m_nCapacity;
    int64_t got = want > 0 ? m_pOwner->LowRead(m_pBuffer, want) : 0;
    // A failed or impossible fill leaves the cache holding nothing.
    m_nFill = got > 0 && got <= m_nCapacity ? static_cast<int>(got) : 0;
    m_nIndex = 0;
    return got;
    GUARD_END;
}

// The result can fall short of delta: with 100 bytes filled and the index at 30, a delta of 90
// gives 70 and -50 gives -30.
int64_t cFileCache::Skip(int64_t delta)
{
    if (delta == 0 || !m_pBuffer)
        return 0;
    if (delta > 0)
    {
        int64_t unread = Unread();
        int64_t n = delta < unread ? delta : unread;
        m_nIndex += static_cast<int>(n);
        return n;
    }
    if (m_nIndex < 1 || m_nIndex > m_nFill)
        return 0;
    if (-delta > m_nIndex)
    {
        int64_t moved = -static_cast<int64_t>(m_nIndex);
        m_nIndex = 0;
        return moved;
    }
    m_nIndex += static_cast<int>(delta);
    return delta;
}
