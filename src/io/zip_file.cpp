/*
 * Reads one ZIP member as a file of its own. Open checks the local header, works out where the
 * data starts and prepares the inflater; LowRead then copies stored bytes from the pak or inflates
 * deflated ones. Three things must move together: m_nPos, the inflater's stream and the pak's file
 * position. Reset and Open bring them back to the start as a set, and m_nMethod decides whether
 * the inflater takes part at all.
 */
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/disk_file.h"
#include "io/file_cache.h"
#include "io/file_name.h"
#include "io/stream_endian.h"
#include "io/zip_archive.h"
#include "io/zip_inflate.h"

// m_nMethod starts at -1, which matches no method, so InitZlib sets nothing up here. The zlib
// state is first built when Open meets a deflated member.
cZipFile::cZipFile()
    : m_zips(nullptr), m_szPath(nullptr), m_pDiskFile(nullptr), m_nOffset(0), m_nDataStart(0), m_nPackedSize(0),
      m_nMethod(-1), m_bMember(0)
{
    GUARD_BEGIN("cZipFile::cZipFile");
    m_nType = FILE_TYPE_ZIP;
    memset(m_localHeader, 0, sizeof(m_localHeader));
    memset(&m_member, 0, sizeof(m_member));
    m_pCache = snew<cFileCache>();
    m_bReadAhead = 1;
    m_pDiskFile = snew<cDiskFile>();
    m_zips = snew<cInflater>(INFLATE_RAW);
    InitZlib(1);
    GUARD_END;
}

// Close runs first because it still uses the disk file, the cache and the inflater freed after it.
cZipFile::~cZipFile()
{
    GUARD_BEGIN("cZipFile::~cZipFile");
    Close();
    quietsdelete(m_pDiskFile);
    quietsdelete(m_pCache);
    quietsdelete(m_zips);
    quietsfree(m_szPath);
    GUARD_END;
}

// The record is copied, so it may outlive the archive's table. Open does not compare its offset
// with the one it is given; the caller must pass the record of the same member.
void cZipFile::SetMember(const tZipMember& member)
{
    m_member = member;
    m_bMember = 1;
}

// Depends on m_nMethod, so the method must be stored before a call for a new member. Start handles
// first set-up and restart alike, which is why kinds 1 and 2 share a branch.
void cZipFile::InitZlib(int kind)
{
    GUARD_BEGIN("cZipFile::InitZlib");
    // Only deflated members inflate.
    if (!m_zips || m_nMethod != ZIP_METHOD_DEFLATED)
        return;
    if (kind == 4)
        m_zips->End();
    else if (kind == 1 || kind == 2)
        m_zips->Start();   // a restart resets the stream it has
    GUARD_END;
}

// Uses an absolute position, so it works wherever the last read left the pak. m_nDataStart must
// have been computed by Open.
int cZipFile::SeekToData()
{
    return m_pDiskFile->Seek(m_nDataStart, 0) == m_nDataStart ? 1 : 0;
}

int cZipFile::Open(const void* path, int64_t offset)
{
    GUARD_BEGIN("cZipFile::Open");
    // Local header offsets are kept in 32 bits, so larger values are refused before the cast
    // below.
    if (!path || offset < 0 || offset > UINT32_MAX)
        return 0;
    if (m_bOpened)
        Close();
    // The member keeps its own copy of the pak's path: the archive may go first.
    quietsfree(m_szPath);
    m_szPath = sstrdup(static_cast<const char*>(path));
    m_nOffset = static_cast<uint32_t>(offset);
    if (!m_pDiskFile->Open(m_szPath, 0))
    {
        cDebugSystem::SendToLog(CH_PAK, "zip failed to open: '%s'\n", m_szPath);
        return 0;
    }
    // Compressed input and stored data are read in large pieces already.
    m_pDiskFile->SetReadAhead(0);
    if (m_pDiskFile->Seek(offset, 0) != offset ||
        m_pDiskFile->Read(m_localHeader, ZIP_LOCAL_SIZE) != ZIP_LOCAL_SIZE ||
        LoadLE32(m_localHeader) != ZIP_LOCAL_SIGNATURE)
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, zip local header incorrect in '%s' at %u!\n", m_szPath, m_nOffset);
        m_pDiskFile->Close();
        return 0;
    }
    uint32_t version = LoadLE16(m_localHeader + 4);
    uint32_t flags = LoadLE16(m_localHeader + 6);
    uint32_t method = LoadLE16(m_localHeader + 8);
    uint32_t packed = LoadLE32(m_localHeader + 18);
    uint32_t unpacked = LoadLE32(m_localHeader + 22);
    uint32_t nameLength = LoadLE16(m_localHeader + 26);
    uint32_t extraLength = LoadLE16(m_localHeader + 28);
    // The central directory always holds the sizes; the local header may
    // leave them to a data descriptor after the data.
    if (m_bMember)
    {
        packed = m_member.m_nPackedSize;
        unpacked = m_member.m_nUnpackedSize;
    }
    // The name only serves the log messages, so cutting a long one does no harm: SeekToData later
    // positions the pak without regard to how much was read here.
    char name[FILE_PATH_MAX];
    uint32_t kept = nameLength < FILE_PATH_MAX - 1 ? nameLength : FILE_PATH_MAX - 1;
    int64_t got = m_pDiskFile->Read(name, kept);
    name[got > 0 ? got : 0] = 0;
    if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED)
    {
        cDebugSystem::SendToLog(CH_PAK, "'%s', file: '%s'\n", m_szPath, name);
        cDebugSystem::SendToLog(CH_PAK, "unsupported compression method : %d (0x%X)\n", method, method);
        cDebugSystem::SendToLog(CH_PAK, "version needed to extract : %d (0x%X)\n", version, version);
        cDebugSystem::SendToLog(CH_PAK, "bit-flag : %d (0x%X)\n", flags, flags);
        m_pDiskFile->Close();
        return 0;
    }
    // Name and extra lengths come from the local header, since the central directory's extra field
    // can differ in length. A header at 100 with a 9-byte name and no extra field puts the data at
    // 100 + 30 + 9 = 139.
    m_nDataStart = offset + ZIP_LOCAL_SIZE + nameLength + extraLength;
    // Stored data takes up its unpacked size in the pak, deflated data its packed size. The whole
    // range must fit in the file before the member is accepted.
    int64_t stored = method == ZIP_METHOD_STORED ? unpacked : packed;
    if (m_nDataStart + stored > m_pDiskFile->GetSize() || !SeekToData())
    {
        cDebugSystem::SendToLog(CH_PAK, "Error, zip member '%s' lies outside '%s'!\n", name, m_szPath);
        m_pDiskFile->Close();
        return 0;
    }
    // Set before InitZlib, which tests it.
    m_nMethod = static_cast<int>(method);
    m_nPackedSize = packed;
    InitZlib(2);
    StartEntry(unpacked);
    return 1;
    GUARD_END;
}

// Returns the bytes delivered, or -1 when the pak reports a read error. Damaged or truncated
// deflate data is logged, but bytes inflated before the stop are still returned and counted in
// m_nPos.
int64_t cZipFile::LowRead(void* dest, int64_t count)
{
    GUARD_BEGIN("cZipFile::LowRead");
    if (!m_bOpened || !dest)
        return 0;
    if (m_nMethod == ZIP_METHOD_STORED)
        return ReadContainer(m_pDiskFile, dest, count);
    // Limits the request to what remains of the unpacked size: at 900 of 1000, a request for 400
    // becomes 100.
    if (count > m_nSize - m_nPos)
        count = m_nSize - m_nPos;
    if (count <= 0)
        return 0;
    // Input is read up to the member's end, never beyond.
    int64_t left = static_cast<int64_t>(m_nPackedSize) - static_cast<int64_t>(m_zips->InputRead());
    int64_t got = 0;
    eInflateStop stop = m_zips->Inflate(m_pDiskFile, left, dest, count, &got);
    if (stop == INFLATE_READ_FAILED)
        return -1;
    if (stop == INFLATE_NO_INPUT)
        cDebugSystem::SendToLog(CH_PAK, "zip error! m_zips->avail_in = %d\n", static_cast<int>(m_zips->AvailIn()));
    else if (stop == INFLATE_FAILED)
        cDebugSystem::SendToLog(CH_PAK, "zip Uncompress failed with code: %d, '%s'\n", m_zips->Code(),
                                m_zips->Message());
    m_nPos += got;
    return got;
    GUARD_END;
}

// Stored bytes match the pak's one for one, so seeking there moves the disk file. A closed member
// just reports its position.
int64_t cZipFile::LowSeek(int64_t delta)
{
    GUARD_BEGIN("cZipFile::LowSeek");
    if (!m_bOpened)
        return GetPos();
    return m_nMethod == ZIP_METHOD_DEFLATED ? SeekByReading(delta) : SeekContainer(m_pDiskFile, delta);
    GUARD_END;
}

void cZipFile::Reset()
{
    GUARD_BEGIN("cZipFile::Reset");
    // Restarting also zeroes the inflater's input count and drops its buffered bytes, so LowRead
    // again counts from the full packed size. That is right only together with the move back to
    // m_nDataStart below.
    InitZlib(2);
    ClearPutBack();
    EmptyCache();
    m_nPos = 0;
    if (m_pDiskFile->IsOpened())
        SeekToData();
    GUARD_END;
}

// Keeps m_szPath, m_nMethod and the record from SetMember; Open relies on the record surviving
// when it closes a member that is still open.
void cZipFile::Close()
{
    GUARD_BEGIN("cZipFile::Close");
    m_nPos = 0;
    m_bOpened = 0;
    ClearPutBack();
    EmptyCache();
    InitZlib(4);
    if (m_pDiskFile)
        m_pDiskFile->Close();
    quietsfree(m_szName);
    GUARD_END;
}
