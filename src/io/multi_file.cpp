/*
 * Presents the parts of one container in turn as the file being read. Open gets the container,
 * either by name from the file manager or as a cMemFile over a memory block, and ReadParts takes
 * in all the records, which leaves the container at the first part's data. Each LoadNext then
 * skips to the end of the current part and starts the next, whose reads and seeks pass through the
 * cPakEntry helpers. No data offsets are kept: the container's own position is what ties a record
 * to its data, so nothing else may move it between calls.
 */
#include "io/multi_file.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "io/stream_endian.h"

cMultiFile::cMultiFile() : m_pContainer(nullptr), m_nNextPart(0), m_pParts(nullptr), m_nParts(0), m_bOwnContainer(0)
{
    m_nType = FILE_TYPE_MULTI;
    m_pCache = nullptr;
    m_bReadAhead = 0;
}

cMultiFile::~cMultiFile()
{
    GUARD_BEGIN("cMultiFile::~cMultiFile");
    Close();
    GUARD_END;
}

int cMultiFile::Open(const void* source, int64_t size)
{
    GUARD_BEGIN("cMultiFile::Open");
    if (!source)
        return 0;
    // Gives up an earlier container and its records first, so one object can be opened again.
    Close();
    if (size <= 0)
    {
        if (!m_pFileManager)
            return 0;
        m_pContainer = m_pFileManager->Open(static_cast<const char*>(source), FILE_MODE_DEFAULT);
        // Marks the container as the file manager's, so Close hands it back there; the cMemFile
        // made below is deleted instead.
        m_bOwnContainer = 0;
    }
    else
    {
        cMemFile* memory = snew<cMemFile>();
        memory->Open(source, size);
        m_pContainer = memory;
        m_bOwnContainer = 1;
    }
    if (!m_pContainer)
        return 0;
    // ReadParts can fail with the record array already allocated; Close releases that along with
    // the container.
    if (!ReadParts())
    {
        Close();
        return 0;
    }
    return 1;
    GUARD_END;
}

int cMultiFile::ReadParts()
{
    GUARD_BEGIN("cMultiFile::ReadParts");
    unsigned char head[MULTI_HEADER_SIZE];
    if (m_pContainer->Read(head, MULTI_HEADER_SIZE) != MULTI_HEADER_SIZE)
    {
        cDebugSystem::SendToLog(CH_PAK, "cMultiFile bad part record\n");
        return 0;
    }
    if (LoadLE32(head) != MULTI_SIGNATURE)
    {
        cDebugSystem::SendToLog(CH_PAK, "cMultiFile bad archive signature\n");
        return 0;
    }
    // The records, and then the parts, must fit in the container before
    // anything is taken for them.
    uint32_t count = LoadLE32(head + 4);
    // A container of 1000 bytes leaves 992, room for 3 records, so a count of 4 is refused here. A
    // count of 3 leaves 200 bytes for the parts' data. A count of 0 passes, and LoadNext then
    // returns null at once.
    int64_t left = m_pContainer->GetSize() - MULTI_HEADER_SIZE;
    if (static_cast<int64_t>(count) > left / MULTI_PART_RECORD_SIZE)
    {
        cDebugSystem::SendToLog(CH_PAK, "cMultiFile bad part record\n");
        return 0;
    }
    left -= static_cast<int64_t>(count) * MULTI_PART_RECORD_SIZE;
    m_pParts = snew_array<tMultiPartHeader>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char record[MULTI_PART_RECORD_SIZE];
        tMultiPartHeader& part = m_pParts[i];
        if (m_pContainer->Read(record, MULTI_PART_RECORD_SIZE) != MULTI_PART_RECORD_SIZE ||
            LoadLE32(record) != MULTI_PART_SIGNATURE)
        {
            cDebugSystem::SendToLog(CH_PAK, "cMultiFile bad part record\n");
            return 0;
        }
        part.m_nSignature = LoadLE32(record);
        part.m_nSize = LoadLE32(record + 4);
        CrtMemcpy(part.m_szName, record + 8, MULTI_PART_NAME_SIZE);
        part.m_szName[MULTI_PART_NAME_SIZE - 1] = 0;
        // The 64-bit signed total drops below zero instead of wrapping: with 200 bytes left, parts
        // of 150 and 60 bring it to -10 and the container is refused.
        left -= part.m_nSize;
        if (left < 0)
        {
            cDebugSystem::SendToLog(CH_PAK, "cMultiFile bad part record\n");
            return 0;
        }
    }
    m_nParts = static_cast<int>(count);
    m_nNextPart = 0;
    return 1;
    GUARD_END;
}

const char* cMultiFile::LoadNext()
{
    GUARD_BEGIN("cMultiFile::LoadNext");
    if (!m_pContainer)
        return nullptr;
    if (m_bOpened)
    {
        // The next part's data starts where this one ends, so the unread rest must be passed even
        // if the caller stopped early. Before the first part m_bOpened is 0 and nothing is
        // skipped.
        int64_t rest = m_nSize - GetPos();
        if (rest > 0)
            Seek(rest, 1);
    }
    if (m_nNextPart >= m_nParts)
        return nullptr;
    const tMultiPartHeader& part = m_pParts[m_nNextPart++];
    StartEntry(part.m_nSize);
    return part.m_szName;
    GUARD_END;
}

int64_t cMultiFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cMultiFile::LowRead");
    return ReadContainer(m_pContainer, dest, count);
    GUARD_END;
}

int64_t cMultiFile::LowSeek(int64_t delta)
{
    GUARD_BEGIN("cMultiFile::LowSeek");
    return SeekContainer(m_pContainer, delta);
    GUARD_END;
}

void cMultiFile::Close()
{
    GUARD_BEGIN("cMultiFile::Close");
    sdelete_array(m_pParts);
    m_pParts = nullptr;
    m_nParts = 0;
    m_nNextPart = 0;
    if (m_pContainer)
    {
        if (m_bOwnContainer)
            sdelete(m_pContainer);
        else
            cFileManager::Close(m_pContainer);
    }
    // Back to the constructed state, so that a second Close finds no container to release and
    // LoadNext returns null.
    m_pContainer = nullptr;
    m_bOwnContainer = 0;
    m_bOpened = 0;
    m_nPos = 0;
    m_nSize = 0;
    ClearPutBack();
    GUARD_END;
}
