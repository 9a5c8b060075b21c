/*
 * Reads a system file through a handle this object opens, owns and closes. Open finds the size,
 * binds the cache and only then marks the file open; the base class then reads and seeks through
 * LowRead and LowSeek. Reset undoes all of this and also runs from the destructor, before the
 * cache it empties is deleted.
 */
#include "io/disk_file.h"

#include <cstdio>

#include "core/guard.h"
#include "core/memory.h"
#include "io/file_cache.h"
#include "platform/crt_io.h"

cDiskFile::cDiskFile() : m_nHandle(-1)
{
    GUARD_BEGIN("cDiskFile::cDiskFile");
    m_nType = FILE_TYPE_DISK;
    m_pCache = snew<cFileCache>();
    m_bReadAhead = 1;
    GUARD_END;
}

cDiskFile::~cDiskFile()
{
    GUARD_BEGIN("cDiskFile::~cDiskFile");
    cDiskFile::Reset();
    quietsdelete(m_pCache);
    GUARD_END;
}

int64_t cDiskFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cDiskFile::LowRead");
    if (!dest || m_nHandle == -1 || count <= 0 || GetPos() >= m_nSize)
        return 0;
    return ReadHandle(m_nHandle, dest, count);
    GUARD_END;
}

int64_t cDiskFile::LowSeek(int64_t delta)
{
    GUARD_BEGIN("cDiskFile::LowSeek");
    // A zero delta gives 0, not the position; cFile::Seek calls here only with a distance left to
    // move.
    if (m_nHandle == -1 || delta == 0)
        return 0;
    int64_t result = _lseeki64(m_nHandle, delta, SEEK_CUR);
    if (result == -1)
    {
        cDebugSystem::SendToLog(CH_PAK, "_lseek() failed\n");
        return -1;
    }
    m_nPos = result;
    return GetPos();
    GUARD_END;
}

void cDiskFile::Reset()
{
    GUARD_BEGIN("cDiskFile::Reset");
    if (m_nHandle != -1)
        _close(m_nHandle);
    m_nHandle = -1;
    m_nPos = 0;
    m_nSize = 0;
    ClearPutBack();
    EmptyCache();
    quietsfree(m_szName);
    GUARD_END;
}

int cDiskFile::Open(const void* path, int64_t size)
{
    GUARD_BEGIN("cDiskFile::Open");
    if (!path)
        return 0;
    // Closing also releases m_szName, so path must not point to that string when an open file is
    // opened again.
    if (m_nHandle != -1)
        Close();
    m_nHandle = _open(static_cast<const char*>(path), _O_RDONLY | _O_BINARY);
    if (m_nHandle == -1)
        return 0;
    if (size != 0)
        m_nSize = size;
    else
    {
        // The offset of the end is the size. The handle must then return to the start, because
        // m_nPos is 0 at this point.
        int64_t end = _lseeki64(m_nHandle, 0, SEEK_END);
        if (end == -1 || _lseeki64(m_nHandle, 0, SEEK_SET) == -1)
            return 0;
        m_nSize = end;
    }
    // The cache is bound even while streaming keeps it unused, so that
    // StrmStop can turn it on at any time.
    m_pCache->Init(this, FILE_CACHE_SIZE);
    m_bOpened = 1;
    return 1;
    GUARD_END;
}

void cDiskFile::Close()
{
    GUARD_BEGIN("cDiskFile::Close");
    m_bOpened = 0;
    Reset();
    GUARD_END;
}
