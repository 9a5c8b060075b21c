#include "io/async_reader.h"

#include "core/guard.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "io/multi_file.h"

int cAsyncReader::bReading = 0;

cAsyncReader::cAsyncReader(unsigned capacity)
    : m_pFile(nullptr), m_eState(READASYNC_IDLE), m_nSize(0), m_nCapacity(capacity), m_pBuffer(nullptr)
{
    GUARD_BEGIN("cAsyncReader::cAsyncReader");
    m_pBuffer = static_cast<char*>(cDebugSystem::SafeMalloc(capacity ? capacity : 1));
    GUARD_END;
}

cAsyncReader::~cAsyncReader()
{
    GUARD_BEGIN("cAsyncReader::~cAsyncReader");
    Stop();
    if (m_pBuffer)
        cDebugSystem::SafeFree(m_pBuffer);
    m_pBuffer = nullptr;
    GUARD_END;
}

void cAsyncReader::CloseReadFile()
{
    if (m_pFile)
        cFileManager::Close(m_pFile);
}

void cAsyncReader::EndReading(eReadAsyncState state)
{
    GUARD_BEGIN("cAsyncReader::EndReading");
    if (m_eState == READASYNC_READING)
        --bReading;
    CloseReadFile();
    m_eState = state;
    GUARD_END;
}

void cAsyncReader::StartRead(const char* name)
{
    GUARD_BEGIN("cAsyncReader::StartRead");
    Stop();
    m_nSize = 0;
    // Whatever goes wrong from here on (an exception included) leaves the
    // reader failed.
    m_eState = READASYNC_FAILED;
    cFileManager* manager = cFile::GetFileManager();
    if (!name || !manager)
        return;
    // The streaming bit: ARC entries inflate into the buffer without a cache
    // of their own, and a multi-part name is opened as a plain file.
    m_pFile = manager->Open(name, FILE_MODE_ASYNC);
    if (!m_pFile)
        return;
    m_pFile->SetReadAhead(0);
    int64_t size = m_pFile->GetSize();
    if (size > m_nCapacity)
    {
        CloseReadFile();
        return;
    }
    m_nSize = static_cast<uint32_t>(size);
    int64_t got = m_pFile->Read(m_pBuffer, m_nSize);
    if (got < 0)
    {
        CloseReadFile();
        return;
    }
    if (got == m_nSize || m_pFile->GetPos() >= m_nSize)
    {
        CloseReadFile();
        m_eState = READASYNC_DONE;
        return;
    }
    m_eState = READASYNC_READING;
    ++bReading;
    GUARD_END;
}

void cAsyncReader::Update()
{
    GUARD_BEGIN("cAsyncReader::Update");
    if (m_eState != READASYNC_READING || !m_pFile)
        return;
    // A streaming ARC entry stays at position 0 until it is complete and is
    // handed the whole buffer again; any other file goes on where it stopped.
    int64_t pos = m_pFile->GetPos();
    int64_t got = m_pFile->Read(m_pBuffer + pos, m_nSize - pos);
    if (got < 0)
        EndReading(READASYNC_FAILED);
    else if (got == m_nSize || m_pFile->GetPos() >= m_nSize)
        EndReading(READASYNC_DONE);
    GUARD_END;
}

void cAsyncReader::Stop()
{
    GUARD_BEGIN("cAsyncReader::Stop");
    EndReading(m_eState == READASYNC_DONE ? READASYNC_DONE : READASYNC_IDLE);
    GUARD_END;
}

cMemFile* cAsyncReader::GetMemFile()
{
    GUARD_BEGIN("cAsyncReader::GetMemFile");
    if (m_eState != READASYNC_DONE || m_nSize == 0)
        return nullptr;
    cMemFile* file = snew<cMemFile>();
    file->Open(m_pBuffer, m_nSize);
    return file;
    GUARD_END;
}

cMultiFile* cAsyncReader::GetMultiFile()
{
    GUARD_BEGIN("cAsyncReader::GetMultiFile");
    if (m_eState != READASYNC_DONE || m_nSize == 0)
        return nullptr;
    cMultiFile* file = snew<cMultiFile>();
    if (file->Open(m_pBuffer, m_nSize))
        return file;
    sdelete(file);
    return nullptr;
    GUARD_END;
}

void cAsyncReader::CloseFile(cFile*& file)
{
    GUARD_BEGIN("cAsyncReader::CloseFile");
    quietsdelete(file);
    GUARD_END;
}
