/*
 * Keeps an entry's position in step with the container it is read from. StartEntry sets the size
 * and position but does not move the container, which the derived class must have placed.
 */
#include "io/pak_entry.h"

#include "core/guard.h"
#include "io/file_cache.h"

void cPakEntry::StartEntry(int64_t size)
{
    GUARD_BEGIN("cPakEntry::StartEntry");
    m_nSize = size;
    m_nPos = 0;
    ClearPutBack();
    // An empty entry still asks the cache for one byte.
    if (m_bReadAhead && m_pCache)
        m_pCache->Init(this, size < 1 ? 1 : size < FILE_CACHE_SIZE ? static_cast<int>(size) : FILE_CACHE_SIZE);
    m_bOpened = 1;
    GUARD_END;
}

int64_t cPakEntry::ReadContainer(cFile* container, void* dest, int64_t count)
{
    GUARD_BEGIN("cPakEntry::ReadContainer");
    if (!container || !dest)
        return 0;
    // With size 100 and position 90, a request for 20 is cut to 10; the next one returns 0.
    if (count > m_nSize - m_nPos)
        count = m_nSize - m_nPos;
    if (count <= 0)
        return 0;
    int64_t got = container->Read(dest, count);
    if (got < 0)
        return -1;
    m_nPos += got;
    return got;
    GUARD_END;
}

int64_t cPakEntry::SeekContainer(cFile* container, int64_t delta)
{
    GUARD_BEGIN("cPakEntry::SeekContainer");
    if (!container)
        return GetPos();
    int64_t before = container->GetPos();
    int64_t after = container->Seek(delta, 1);
    if (after == -1)
        return -1;
    // Adds the distance the container really moved, which may differ from delta.
    m_nPos += after - before;
    return GetPos();
    GUARD_END;
}

int64_t cPakEntry::SeekByReading(int64_t delta)
{
    GUARD_BEGIN("cPakEntry::SeekByReading");
    if (delta <= 0)
    {
        // Worked out before Reset changes the position: from 500 with delta -200 the target is
        // 300, counted from the entry's start.
        int64_t target = GetPos() + delta;
        Reset();
        return Seek(target, 0);
    }
    char scratch[4096];
    while (delta > 0)
    {
        int64_t got = Read(scratch, delta < static_cast<int64_t>(sizeof(scratch)) ? delta : sizeof(scratch));
        if (got <= 0)
            break;
        delta -= got;
    }
    return GetPos();
    GUARD_END;
}
