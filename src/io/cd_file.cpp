/*
 * Reads a file through a handle that the creator supplies and keeps, so Reset and Close clear only
 * the state held here and leave the handle open. Position counts from where the handle stood at
 * construction and is tracked by adding up what was read and skipped. An object made without a
 * handle still opens, but its reads deliver nothing.
 */
#include "io/cd_file.h"

#include <cstdio>

#include "core/guard.h"
#include "core/memory.h"
#include "io/file_cache.h"
#include "platform/crt_io.h"

cCdFile::cCdFile() : m_nHandle(-1)
{
    GUARD_BEGIN("cCdFile::cCdFile");
    m_nType = FILE_TYPE_CD;
    m_pCache = snew<cFileCache>();
    m_bReadAhead = 1;
    GUARD_END;
}

cCdFile::cCdFile(int handle, int size) : m_nHandle(handle)
{
    m_nType = FILE_TYPE_CD;
    m_nSize = size;
}

cCdFile::~cCdFile()
{
    GUARD_BEGIN("cCdFile::~cCdFile");
    cCdFile::Reset();
    quietsdelete(m_pCache);
    GUARD_END;
}

int64_t cCdFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cCdFile::LowRead");
    if (!dest || count <= 0 || GetPos() >= m_nSize)
        return 0;
    // The handle may go on past this file's end, so the request is cut to the device position:
    // size 100, position 90 and count 50 read 10.
    if (count > m_nSize - m_nPos)
        count = m_nSize - m_nPos;
    // Without a handle there is nothing to deliver.
    if (m_nHandle < 0 || count <= 0)
        return 0;
    return ReadHandle(m_nHandle, dest, count);
    GUARD_END;
}

int64_t cCdFile::LowSeek(int64_t delta)
{
    GUARD_BEGIN("cCdFile::LowSeek");
    if (!m_bOpened)
        return 0;
    if (m_nHandle >= 0 && delta != 0 && _lseeki64(m_nHandle, delta, SEEK_CUR) == -1)
    {
        cDebugSystem::SendToLog(CH_PAK, "_lseek() failed\n");
        return -1;
    }
    // The delta is added rather than taking the offset _lseeki64 returns, which counts from the
    // handle's own start and not from this file's.
    m_nPos += delta;
    return GetPos();
    GUARD_END;
}

void cCdFile::Reset()
{
    m_nPos = 0;
    m_nSize = 0;
    ClearPutBack();
    EmptyCache();
}

int cCdFile::Open(const void* name, int64_t size)
{
    GUARD_BEGIN("cCdFile::Open");
    if (!name)
        return 0;
    if (m_bReadAhead && m_pCache)
    {
        if (m_nSize <= 0)
            m_bReadAhead = 0;
        else
            m_pCache->Init(this, FILE_CACHE_SIZE);
    }
    m_bOpened = 1;
    return 1;
    GUARD_END;
}

void cCdFile::Close()
{
    m_bOpened = 0;
    Reset();
}
