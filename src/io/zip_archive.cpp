/*
 * Turns a ZIP pak into a sorted entry list and hands out members by name. SetHome finds the end
 * record from the back of the file, checks the directory's position and size against it, and loads
 * the directory in one block for ReadCentralDirectory to parse. That fills two structures joined
 * by the local header offset: the base class's entries, found by name, and m_pMembers, found by
 * offset. Open goes through both in that order, so it finds nothing until SetHome has filled them.
 */
#include "io/zip_archive.h"

#include <algorithm>
#include <cstring>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/disk_file.h"
#include "io/file_name.h"
#include "io/stream_endian.h"

cZipArchive::cZipArchive() : m_pFile(nullptr), m_pMembers(nullptr), m_nMembers(0)
{
    m_nType = ARCHIVE_TYPE_ZIP;
    m_szHome[0] = 0;
}

// Inside a destructor the virtual call resolves to this class's own Release, which runs the base
// one in turn.
cZipArchive::~cZipArchive()
{
    GUARD_BEGIN("cZipArchive::~cZipArchive");
    Release();
    GUARD_END;
}

void cZipArchive::Release()
{
    GUARD_BEGIN("cZipArchive::Release");
    cArchive::Release();
    quietsdelete(m_pFile);
    // Pointer and count are cleared together, so a second Release frees nothing and FindMember
    // sees an empty range.
    if (m_pMembers)
        cDebugSystem::SafeFree(m_pMembers);
    m_pMembers = nullptr;
    m_nMembers = 0;
    m_szHome[0] = 0;
    GUARD_END;
}

// Reads the last ZIP_END_SEARCH bytes, or the whole of a smaller file, and scans them backward for
// the signature. The record closest to the end of the file therefore wins. Offset 0 doubles as
// "not found".
int64_t cZipArchive::CentralDirectoryEnd()
{
    GUARD_BEGIN("cZipArchive::CentralDirectoryEnd");
    if (!m_pFile)
    {
        cDebugSystem::SendToLog(CH_PAK, "zip m_pFile == NULL!\n");
        return 0;
    }
    int64_t size = m_pFile->GetSize();
    int64_t back = size < ZIP_END_SEARCH ? size : static_cast<int64_t>(ZIP_END_SEARCH);
    unsigned char* tail = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(back > 0 ? back : 1));
    int64_t got = m_pFile->Seek(size - back, 0) == size - back ? m_pFile->Read(tail, back) : 0;
    if (got != back)
    {
        cDebugSystem::SendToLog(CH_PAK, "zip max_back != read(max_back) ret = %d\n", static_cast<int>(got));
        if (got < 0)
            got = 0;
    }
    // The record is searched only where all of it was read.
    int64_t found = 0;
    // Starts at the last place a whole record fits, which is where it sits when no pak comment
    // follows. For a file of 100000 bytes, back is 65535 and at starts at 65513, giving 34465 +
    // 65513 = 99978, which is the size less 22.
    for (int64_t at = got - ZIP_END_SIZE; at >= 0; --at)
        if (LoadLE32(tail + at) == ZIP_END_SIGNATURE)
        {
            found = size - back + at;
            break;
        }
    cDebugSystem::SafeFree(tail);
    if (!found)
        cDebugSystem::SendToLog(CH_PAK, "zip signature not found!\n");
    return found;
    GUARD_END;
}

int cZipArchive::SetHome(const char* path)
{
    GUARD_BEGIN("cZipArchive::SetHome");
    // The base drops the old pak (through Release, which clears the home).
    if (!cArchive::SetHome(path))
        return 0;
    // Stored only after the base call, because the Release inside that call clears m_szHome.
    snprint(m_szHome, sizeof(m_szHome), "%s", path);
    m_pFile = snew<cDiskFile>();
    if (!m_pFile->Open(path, 0))
    {
        quietsdelete(m_pFile);
        return 0;
    }
    int64_t end = CentralDirectoryEnd();
    unsigned char record[ZIP_END_SIZE];
    if (!end || m_pFile->Seek(end, 0) != end || m_pFile->Read(record, ZIP_END_SIZE) != ZIP_END_SIZE)
    {
        m_pFile->Close();
        return 0;
    }
    // The count is a 16-bit field. The check below works in 64 bits, so a large offset plus size
    // cannot wrap round and pass; a count of 3, for example, needs a directory of at least 3 * 46
    // = 138 bytes.
    uint32_t count = LoadLE16(record + 10);
    uint32_t dirSize = LoadLE32(record + 12);
    uint32_t dirOffset = LoadLE32(record + 16);
    // The directory must lie before its end record and hold at least the
    // fixed part of every header it claims, before anything is taken for it.
    if (static_cast<int64_t>(dirOffset) + dirSize > end || static_cast<uint64_t>(count) * ZIP_CENTRAL_SIZE > dirSize)
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, zip file header signature incorrect!\n");
        m_pFile->Close();
        return 0;
    }
    unsigned char* dir = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(dirSize ? dirSize : 1));
    int ok = m_pFile->Seek(dirOffset, 0) == dirOffset && m_pFile->Read(dir, dirSize) == dirSize;
    // The whole directory is in memory now, and each opened member uses its own handle, so this
    // one need not stay open.
    m_pFile->Close();
    if (ok)
        ok = ReadCentralDirectory(dir, dirSize, count);
    else
        cDebugSystem::SendToLog(CH_PAK, "Error, zip file header signature incorrect!\n");
    cDebugSystem::SafeFree(dir);
    if (!ok)
        return 0;
    Sort();
    // FindMember's binary search needs ascending offsets, and the directory may list members in
    // another order.
    std::sort(m_pMembers, m_pMembers + m_nMembers,
              [](const tZipMember& a, const tZipMember& b) { return a.m_nOffset < b.m_nOffset; });
    return 1;
    GUARD_END;
}

int cZipArchive::ReadCentralDirectory(const unsigned char* dir, uint32_t size, uint32_t count)
{
    GUARD_BEGIN("cZipArchive::ReadCentralDirectory");
    // Room for every claimed header. Skipped or refused entries leave the tail unused, so
    // m_nMembers may end below count.
    m_pMembers = static_cast<tZipMember*>(cDebugSystem::SafeMalloc(sizeof(tZipMember) * (count ? count : 1)));
    m_nMembers = 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* h = dir + at;
        uint32_t left = size - at;
        uint32_t length = 0;
        // A record is its 46 fixed bytes plus name, extra field and comment: a 9-byte name with
        // nothing else makes 55, and the next header starts there. length stays 0 when the header
        // does not fit or lacks the signature, so one test catches both cases and at never passes
        // size.
        if (left >= ZIP_CENTRAL_SIZE && LoadLE32(h) == ZIP_CENTRAL_SIGNATURE)
            length = ZIP_CENTRAL_SIZE + LoadLE16(h + 28) + LoadLE16(h + 30) + LoadLE16(h + 32);
        if (!length || length > left)
        {
            cDebugSystem::SendToLog(CH_PAK, "Error, zip file header signature incorrect!\n");
            return 0;
        }
        at += length;
        uint32_t nameLength = LoadLE16(h + 28);
        char name[FILE_PATH_MAX];
        // The name in the record has no terminator; long ones are cut to leave room for it.
        uint32_t kept = nameLength < FILE_PATH_MAX - 1 ? nameLength : FILE_PATH_MAX - 1;
        CrtMemcpy(name, h + ZIP_CENTRAL_SIZE, kept);
        name[kept] = 0;
        // Folders are members too: they hold nothing to open.
        size_t n = CrtStrlen(name);
        if (!n || name[n - 1] == '\\' || name[n - 1] == '/' || CrtStrstr(name, "CVS\\"))
            continue;
        tZipMember member;
        member.m_nMethod = LoadLE16(h + 10);
        member.m_nPackedSize = LoadLE32(h + 20);
        member.m_nUnpackedSize = LoadLE32(h + 24);
        member.m_nOffset = LoadLE32(h + 42);
        // The offset given to the entry is the key Open passes to FindMember, so a record is kept
        // only when its entry was accepted.
        if (Insert(CreateFileEntry(name, nameLength, member.m_nOffset, nullptr)))
            m_pMembers[m_nMembers++] = member;
    }
    return 1;
    GUARD_END;
}

// lower_bound yields the first offset not below the wanted one, so equality must still be checked.
// With offsets 0, 120 and 300, asking for 200 lands on 300 and returns null.
const tZipMember* cZipArchive::FindMember(uint32_t offset) const
{
    const tZipMember* begin = m_pMembers;
    const tZipMember* end = begin + m_nMembers;
    const tZipMember* found = std::lower_bound(
        begin, end, offset, [](const tZipMember& m, uint32_t value) { return m.m_nOffset < value; });
    return found != end && found->m_nOffset == offset ? found : nullptr;
}

cFile* cZipArchive::Open(const char* name, uint16_t mode)
{
    GUARD_BEGIN("cZipArchive::Open");
    if (!name || !m_ppEntries)
        return nullptr;
    tFileEntry* entry = BSearch(name);
    if (!entry)
        return nullptr;
    cZipFile* file = snew<cZipFile>();
    // Must come before Open, which takes the sizes from this record. Without one, the local
    // header's sizes are used.
    if (const tZipMember* member = FindMember(entry->m_nData))
        file->SetMember(*member);
    if (file->Open(m_szHome, entry->m_nData))
        return file;
    // A member that cannot be read is reported missing, not handed out empty.
    sdelete(file);
    return nullptr;
    GUARD_END;
}
