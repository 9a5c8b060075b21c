/*
 * Serves reads from a memory block through the file interface, with the position and size held in
 * the inherited fields. Open attaches a block, LowRead copies from it and advances, and Close
 * detaches it through Reset.
 */
#include "io/mem_file.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"

cMemFile::cMemFile() : cMemFile(0)
{
}

cMemFile::cMemFile(int ownData) : m_pData(nullptr), m_bOwnData(ownData)
{
    m_nType = FILE_TYPE_MEM;
}

cMemFile::~cMemFile()
{
    GUARD_BEGIN("cMemFile::~cMemFile");
    cMemFile::Reset();
    GUARD_END;
}

int64_t cMemFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cMemFile::LowRead");
    // A seek can leave the position before the block or past its end; both read as 0 bytes.
    if (!m_pData || !dest || m_nPos < 0)
        return 0;
    // Never past the block, whatever the caller asks.
    if (count > m_nSize - m_nPos)
        count = m_nSize - m_nPos;
    if (count <= 0)
        return 0;
    CrtMemcpy(dest, static_cast<const char*>(m_pData) + m_nPos, static_cast<size_t>(count));
    m_nPos += count;
    return count;
    GUARD_END;
}

int64_t cMemFile::LowSeek(int64_t delta)
{
    if (!m_pData)
        return 0;
    // The move is relative and not clamped; LowRead does the range checks.
    m_nPos += delta;
    return GetPos();
}

void cMemFile::Reset()
{
    GUARD_BEGIN("cMemFile::Reset");
    m_nPos = 0;
    m_nSize = 0;
    ClearPutBack();
    if (m_bOwnData && m_pData)
        cDebugSystem::SafeFree(const_cast<void*>(m_pData));
    // Ownership ends with the block, so SetOwnData must be called again before a reused file can
    // own another one.
    m_bOwnData = 0;
    m_pData = nullptr;
    GUARD_END;
}

int cMemFile::Open(const void* block, int64_t size)
{
    GUARD_BEGIN("cMemFile::Open");
    if (!block || size <= 0)
        return 0;
    // Opening over an owned block gives that block back first.
    if (m_bOwnData && m_pData && m_pData != block)
        cDebugSystem::SafeFree(const_cast<void*>(m_pData));
    ClearPutBack();
    m_nSize = size;
    m_pData = block;
    m_nPos = 0;
    m_bOpened = 1;
    return 1;
    GUARD_END;
}

void cMemFile::Close()
{
    GUARD_BEGIN("cMemFile::Close");
    m_bOpened = 0;
    Reset();
    GUARD_END;
}
