/*
 * Loads an archive's directory into the entry table and opens entries as files over a small pool
 * of shared disk handles. SetHome finds the header near the end of the file, inflates the
 * directory, checks its records one by one and sorts the resulting entries. Open needs that table:
 * it looks the name up, takes a handle from TakeHandler and wraps it in a cArcFile. The handle's
 * slot stays marked as used until the entry closes and frees it, or until the archive's destructor
 * passes the handle on to the entry.
 */
#include "io/arc_archive.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/mem_pool.h"
#include "io/stream_endian.h"
#include "io/zip_inflate.h"

namespace {

// Reads count bytes at offset; 1 when all of them arrived.
int ReadAt(cFile* file, int64_t offset, void* dest, int64_t count)
{
    // The seek must land exactly on offset before the read is tried, and a short read counts as
    // failure.
    return file->Seek(offset, 0) == offset && file->Read(dest, count) == count ? 1 : 0;
}

// deflate never shrinks data by more than this factor.
constexpr uint64_t kMaxInflateRatio = 1032;

}   // namespace

// Fields are loaded one at a time because a record follows a name of any length and so may start
// at an address unfit for a direct struct access.
tArcArchiveFileHeader ReadArcRecord(const unsigned char* bytes)
{
    tArcArchiveFileHeader h;
    h.m_nSignature = LoadLE32(bytes);
    h.m_nSector = LoadLE32(bytes + 4);
    h.m_nData = LoadLE32(bytes + 8);
    h.m_nUnpackedSize = LoadLE32(bytes + 12);
    h.m_nPackedSize = LoadLE32(bytes + 16);
    h.m_nCompression = LoadLE32(bytes + 20);
    h.m_nNameLength = LoadLE32(bytes + 24);
    return h;
}

cArcArchive::cArcArchive() : m_nPresetHandle(0), m_nPresetSize(0), m_nHandlers(0)
{
    m_nType = ARCHIVE_TYPE_ARC;
    memset(m_handlers, 0, sizeof(m_handlers));
}

cArcArchive::~cArcArchive()
{
    GUARD_BEGIN("cArcArchive::~cArcArchive");
    for (tFileHandler& slot : m_handlers)
    {
        if (!slot.m_pFile)
            continue;
        // An entry in use takes over the file, so the slot is then only zeroed; deleting the file
        // here would leave that entry with a dangling pointer.
        if (!slot.m_bFree && slot.m_pUser)
            slot.m_pUser->KeepArchiveFile();
        else
            sdelete(slot.m_pFile);
        --m_nHandlers;
        memset(&slot, 0, sizeof(slot));
    }
    GUARD_END;
}

int cArcArchive::SetHome(const char* path)
{
    GUARD_BEGIN("cArcArchive::SetHome");
    if (!cArchive::SetHome(path))
        return 0;
    cDiskFile* file = snew<cDiskFile>();
    if (!file->Open(path, 0))
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, can't open arc file : '%s'!\n", path);
        sdelete(file);
        return 0;
    }
    int64_t fileSize = file->GetSize();
    unsigned char head[ARC_HEADER_SIZE];
    // The division rounds down to a sector start that leaves room for the header. A file of 10000
    // bytes gives 9976 / 2048 = 4, offset 8192; one of 8200 bytes gives 3, offset 6144, since 24
    // bytes do not fit behind 8192.
    if (fileSize < ARC_HEADER_SIZE || !ReadAt(file, (fileSize - ARC_HEADER_SIZE) / ARC_SECTOR * ARC_SECTOR, head, ARC_HEADER_SIZE))
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, can't read archive: '%s' header!\n", path);
        sdelete(file);
        return 0;
    }
    if (LoadLE32(head) != ARC_SIGNATURE)
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, bad archive signature in arc file : '%s'!\n", path);
        sdelete(file);
        return 0;
    }
    int64_t dirOffset = static_cast<int64_t>(LoadLE32(head + 8)) * ARC_SECTOR;
    uint32_t unpacked = LoadLE32(head + 12);
    uint32_t packed = LoadLE32(head + 16);
    uint32_t count = LoadLE32(head + 20);

    // The header's sizes are checked against the file before anything is taken.
    unsigned char* packedDir = nullptr;
    unsigned char* dir = nullptr;
    uint32_t dirSize = 0;
    // The product is computed in 64 bits. 100 packed bytes may claim at most 103200 unpacked ones,
    // which bounds the allocation by the real file size. When a test fails, dir stays null and the
    // error exit below is taken.
    if (packed > 0 && dirOffset + packed <= fileSize && unpacked <= packed * kMaxInflateRatio)
    {
        packedDir = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(packed));
        if (ReadAt(file, dirOffset, packedDir, packed))
            dir = cInflater::InflateBlock(packedDir, packed, unpacked, &dirSize);
        cDebugSystem::SafeFree(packedDir);
    }
    // This handle served only the directory and never enters the pool; TakeHandler opens its own.
    sdelete(file);
    if (!dir)
    {
        cDebugSystem::SendToLog(CH_PAK, "bad arc '%s'!\n", path);
        return 0;
    }

    // Every record and its name must lie inside the inflated directory and
    // its data inside the file.
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // at never passes dirSize, because each name length was checked against the room left, so
        // the unsigned subtraction cannot wrap. A count that is too large ends here.
        if (dirSize - at < ARC_RECORD_SIZE)
        {
            cDebugSystem::SendToLog(CH_PAK, "bad arc '%s'!\n", path);
            break;
        }
        tArcArchiveFileHeader record = ReadArcRecord(dir + at);
        char* name = reinterpret_cast<char*>(dir + at + ARC_RECORD_SIZE);
        uint32_t room = dirSize - at - ARC_RECORD_SIZE;
        int64_t dataEnd = static_cast<int64_t>(record.m_nSector) * ARC_SECTOR +
                          (record.m_nCompression ? record.m_nPackedSize : record.m_nUnpackedSize);
        // The name needs a zero byte within its stated length, or the string calls below could run
        // past the directory; a length of 0 therefore fails too. For the data end, a stored entry
        // of 100 bytes at sector 3 needs a file of at least 6144 + 100 bytes.
        if (record.m_nSignature != ARC_RECORD_SIGNATURE || record.m_nNameLength > room ||
            !CrtMemchr(name, 0, record.m_nNameLength) || dataEnd > fileSize)
        {
            cDebugSystem::SendToLog(CH_PAK, "bad arc '%s'!\n", path);
            break;
        }
        // The step comes before the name filter, so a skipped entry still advances the walk. A
        // name length of 10 moves it by 38 bytes.
        at += ARC_RECORD_SIZE + record.m_nNameLength;
        if (CrtStrstr(name, "CVS\\"))
            continue;
        // The entry points to its record for as long as Open may need it, while record is a local
        // and dir is freed after the loop. If no memory is left, the entries inserted so far stay.
        tArcArchiveFileHeader* copy = static_cast<tArcArchiveFileHeader*>(
            FileSystemGetStaticMemory(sizeof(tArcArchiveFileHeader), alignof(tArcArchiveFileHeader)));
        if (!copy)
            break;
        *copy = record;
        Insert(CreateFileEntry(name, record.m_nUnpackedSize, record.m_nData, copy));
    }
    cDebugSystem::SafeFree(dir);
    // Lookups are binary searches: a directory written out of order would
    // hide some of its names.
    Sort();
    return 1;
    GUARD_END;
}

tFileHandler* cArcArchive::TakeHandler()
{
    GUARD_BEGIN("cArcArchive::TakeHandler");
    // Handles already open are reused before another one is opened.
    for (tFileHandler& slot : m_handlers)
        if (slot.m_pFile && slot.m_bFree)
            return &slot;
    if (m_nHandlers < ARC_MAX_HANDLERS)
        for (tFileHandler& slot : m_handlers)
        {
            if (slot.m_pFile)
                continue;
            cDiskFile* file = snew<cDiskFile>();
            // On failure the slot stays empty and the count unchanged, so a later call can try
            // again.
            if (!file->Open(m_szHome, 0))
            {
                cDebugSystem::SendToLog(CH_PAK,
                                        "When trying to alocate one more handler, error can't open arc file : "
                                        "'%s'! Total: %d/%d handlers.\n",
                                        m_szHome, m_nHandlers, ARC_MAX_HANDLERS);
                sdelete(file);
                return nullptr;
            }
            slot.m_pFile = file;
            // The slot is returned still marked free; the caller has to claim it before the next
            // call, or the same handle would be given out twice.
            slot.m_bFree = 1;
            slot.m_pUser = nullptr;
            ++m_nHandlers;
            cDebugSystem::SendToLog(CH_PAK, "Allocating one more handler! Total: %d/%d .\n", m_nHandlers,
                                    ARC_MAX_HANDLERS);
            return &slot;
        }
    cDebugSystem::SendToLog(CH_PAK, "Error, reached max simultaneous open files: %d!\n", ARC_MAX_HANDLERS);
    return nullptr;
    GUARD_END;
}

cFile* cArcArchive::Open(const char* name, uint16_t mode)
{
    GUARD_BEGIN("cArcArchive::Open");
    if (!name || !m_ppEntries)
        return nullptr;
    tFileEntry* entry = BSearch(name);
    if (!entry || !entry->m_pHeader)
        return nullptr;
    // The handle is taken only after the name was found, so a failed lookup neither opens nor
    // occupies one.
    tFileHandler* handler = TakeHandler();
    if (!handler)
        return nullptr;
    handler->m_bFree = 0;
    // A reused handle may still be in the mode of its last entry, so streaming is switched
    // explicitly both ways.
    if (mode & FILE_MODE_STREAM)
        handler->m_pFile->StrmStart();
    else
        handler->m_pFile->StrmStop();
    cArcFile* file = snew<cArcFile>(handler, entry->m_pHeader, m_nPresetHandle, m_nPresetSize);
    if (file->Open(m_szHome, 0))
        return file;
    // A file that failed to open is no file: the handler goes back with it.
    sdelete(file);
    return nullptr;
    GUARD_END;
}
