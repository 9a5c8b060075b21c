/*
 * Reads one archive entry as a file of its own, either straight from the archive file or through
 * an inflater. The constructor borrows a pool handle if given one, Open moves it to the entry's
 * data, and reads continue from wherever the archive file and the inflater stand. Those two
 * positions belong together, so Reset puts both back to the start. m_bOwnFile decides who disposes
 * of the archive file: an owned one is deleted with the entry, a borrowed one goes back to the
 * pool on Close.
 */
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/arc_archive.h"
#include "io/cd_file.h"
#include "io/disk_file.h"
#include "io/file_cache.h"
#include "io/zip_inflate.h"

cArcFile::cArcFile(tFileHandler* handler, const tArcArchiveFileHeader* header, unsigned presetHandle,
                   unsigned presetSize)
    : m_zs(nullptr), m_pArcFile(nullptr), m_szPath(nullptr), m_nPresetHandle(presetHandle),
      m_nPresetSize(presetSize), m_bOwnFile(0), m_pHandler(handler)
{
    GUARD_BEGIN("cArcFile::cArcFile");
    m_nType = FILE_TYPE_ARC;
    memset(&m_header, 0, sizeof(m_header));
    // Without a header the signature stays 0, and Open then refuses the entry.
    if (header)
        m_header = *header;
    m_pCache = snew<cFileCache>();
    m_bReadAhead = 1;
    m_zs = snew<cInflater>(INFLATE_ZLIB);
    // This has to follow the copying of the header, since InitZlib looks at the compression field
    // to skip stored entries.
    InitZlib(1);
    if (handler)
    {
        m_pArcFile = handler->m_pFile;
        handler->m_bFree = 0;
        // The archive's destructor reaches the entry through this pointer to hand over the file.
        handler->m_pUser = this;
    }
    GUARD_END;
}

cArcFile::~cArcFile()
{
    GUARD_BEGIN("cArcFile::~cArcFile");
    // Close still uses the inflater and the cache, so it runs before they are deleted. It also
    // drops a borrowed file, leaving only an owned one to delete.
    Close();
    quietsdelete(m_pCache);
    quietsdelete(m_zs);
    if (m_bOwnFile)
        quietsdelete(m_pArcFile);
    quietsfree(m_szPath);
    GUARD_END;
}

void cArcFile::InitZlib(int kind)
{
    GUARD_BEGIN("cArcFile::InitZlib");
    // Stored entries never inflate.
    if (!m_zs || IsStored())
        return;
    if (kind == 4)
    {
        if (!m_zs->End())
            cDebugSystem::SendToLog(CH_PAK, "arc inflateEnd fail\n");
        return;
    }
    // Start and restart are the same call; a failure is only logged here.
    if ((kind == 1 || kind == 2) && !m_zs->Start())
        cDebugSystem::SendToLog(CH_PAK, "arc inflateInit2 fail\n");
    GUARD_END;
}

// m_pArcFile is left as it is, so reading goes on at the same position. Clearing the handler keeps
// a later Close from writing into a slot of the destroyed archive.
void cArcFile::KeepArchiveFile()
{
    m_bOwnFile = 1;
    m_pHandler = nullptr;
}

int cArcFile::SeekToData()
{
    GUARD_BEGIN("cArcFile::SeekToData");
    // The sector is widened before multiplying: sector 2097152 already lies at 4294967296, beyond
    // 32 bits.
    int64_t target = static_cast<int64_t>(m_header.m_nSector) * ARC_SECTOR;
    for (int i = 0; i < ARC_SEEK_TRIES; ++i)
        if (m_pArcFile->Seek(target, 0) == target)
            return 1;
    return 0;
    GUARD_END;
}

int cArcFile::Open(const void* path, int64_t)
{
    GUARD_BEGIN("cArcFile::Open");
    if (!path || m_header.m_nSignature != ARC_RECORD_SIGNATURE)
        return 0;
    // The entry keeps its own copy: the archive may go before it does.
    if (!m_szPath || CrtStrcmp(m_szPath, static_cast<const char*>(path)) != 0)
    {
        quietsfree(m_szPath);
        m_szPath = sstrdup(static_cast<const char*>(path));
    }
    // Close ends the inflater, so opening again needs a fresh start.
    InitZlib(2);
    // An owned file survives Close as a closed object and is opened again here.
    if (m_pArcFile && m_bOwnFile && !m_pArcFile->IsOpened() && !m_pArcFile->Open(m_szPath, 0))
    {
        cDebugSystem::SendToLog(CH_PAK, "cArcFile::Open('%s') failed!\n", m_szPath);
        return 0;
    }
    if (!m_pArcFile)
    {
        // Either preset value being nonzero selects the CD file; with both 0 a plain disk file is
        // used.
        cFile* own = m_nPresetHandle || m_nPresetSize
                         ? static_cast<cFile*>(snew<cCdFile>(static_cast<int>(m_nPresetHandle),
                                                             static_cast<int>(m_nPresetSize)))
                         : static_cast<cFile*>(snew<cDiskFile>());
        if (!own->Open(m_szPath, 0))
        {
            cDebugSystem::SendToLog(CH_PAK, "cArcFile::Open('%s') failed!\n", m_szPath);
            sdelete(own);
            return 0;
        }
        // The member is set only after a successful open, so a failed attempt leaves it null and
        // the next Open tries afresh.
        m_pArcFile = own;
        m_bOwnFile = 1;
    }
    if (!SeekToData())
    {
        cDebugSystem::SendToLog(CH_PAK, "cArcFile::Open('%s') failed!\n", m_szPath);
        return 0;
    }
    StartEntry(m_header.m_nUnpackedSize);
    return 1;
    GUARD_END;
}

int64_t cArcFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cArcFile::LowRead");
    if (!m_pArcFile || !dest || count <= 0)
        return 0;
    // The constructor turns read-ahead on, so the streaming way is taken only after it has been
    // switched off.
    if (!IsStored())
        return InflateRead(dest, count, (m_wOpenMode & FILE_MODE_STREAM) && !m_bReadAhead);
    return ReadContainer(m_pArcFile, dest, count);
    GUARD_END;
}

int64_t cArcFile::InflateRead(void* dest, int64_t count, bool streaming)
{
    GUARD_BEGIN("cArcFile::InflateRead");
    char* out = static_cast<char*>(dest);
    int64_t room = count;
    if (streaming)
    {
        // The caller hands the same whole-entry buffer every time:
        // decompression goes on after what is already in it.
        int64_t done = static_cast<int64_t>(m_zs->TotalOut());
        if (done >= count)
            room = 0;
        else
        {
            out += done;
            room = count - done;
        }
    }
    else if (room > m_nSize - m_nPos)
        room = m_nSize - m_nPos;
    int64_t produced = 0;
    // Room is 0 at the entry's end or when the streaming buffer is already complete; the inflater
    // is then left alone and the result counts as full.
    eInflateStop stop = room > 0 ? m_zs->Inflate(m_pArcFile, m_header.m_nPackedSize, out, room, &produced) : INFLATE_FULL;
    if (stop == INFLATE_READ_FAILED)
        return -1;
    if (stop == INFLATE_NO_INPUT)
        cDebugSystem::SendToLog(CH_PAK, "arc error! m_zs->avail_in = %d\n", static_cast<int>(m_zs->AvailIn()));
    else if (stop == INFLATE_FAILED)
        cDebugSystem::SendToLog(CH_PAK, "arc Uncompress fail: '%s'\n", m_zs->Message());
    if (!streaming)
    {
        // Bytes produced before an input or data error still count and are delivered.
        m_nPos += produced;
        return produced;
    }
    // The position moves only once the whole buffer is complete, not with each partial call.
    if (static_cast<int64_t>(m_zs->TotalOut()) >= count)
    {
        m_nPos += count;
        return count;
    }
    // The stream stopped short: the buffer can never be completed.
    return stop == INFLATE_FULL ? 0 : -1;
    GUARD_END;
}

int64_t cArcFile::LowSeek(int64_t delta)
{
    GUARD_BEGIN("cArcFile::LowSeek");
    if (!m_pArcFile)
        return GetPos();
    // A stored entry can jump within the archive file, while deflate data depends on what came
    // before it and has to be read through.
    return IsStored() ? SeekContainer(m_pArcFile, delta) : SeekByReading(delta);
    GUARD_END;
}

void cArcFile::Reset()
{
    GUARD_BEGIN("cArcFile::Reset");
    InitZlib(2);
    // Put-back and cached bytes belong to the old position and would otherwise be delivered ahead
    // of the entry's first byte.
    ClearPutBack();
    EmptyCache();
    m_nPos = 0;
    if (m_pArcFile)
        SeekToData();
    GUARD_END;
}

void cArcFile::Close()
{
    GUARD_BEGIN("cArcFile::Close");
    m_bOpened = 0;
    m_nPos = 0;
    ClearPutBack();
    EmptyCache();
    InitZlib(4);
    if (m_bOwnFile && m_pArcFile)
    {
        // The file object is kept for a later Open; the destructor deletes it.
        m_pArcFile->Close();
        return;
    }
    // The handler goes back once, however often the entry is closed.
    if (m_pHandler)
    {
        m_pHandler->m_bFree = 1;
        m_pHandler->m_pUser = nullptr;
        m_pHandler = nullptr;
    }
    // The pool's file stays open for other entries. With the pointer gone, LowRead delivers 0, and
    // a later Open makes a file of its own.
    m_pArcFile = nullptr;
    GUARD_END;
}
