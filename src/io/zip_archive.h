#pragma once
// ZIP paks: standard ZIP archives read through their central directory.
// Only stored (0) and deflated (8) members are read; CRCs are not checked,
// multi-disk paks, ZIP64 and encryption are not supported, and paks are
// never written. cZipArchive reads the central directory once; cZipFile is
// one member opened for reading, with its own handle on the pak.
#include <cstdint>

#include "io/archive.h"
#include "io/file.h"
#include "io/pak_entry.h"

class cDiskFile;
class cInflater;

enum
{
    ZIP_END_SIGNATURE = 0x06054b50,       // "PK\5\6"
    ZIP_CENTRAL_SIGNATURE = 0x02014b50,   // "PK\1\2"
    ZIP_LOCAL_SIGNATURE = 0x04034b50,     // "PK\3\4"
    ZIP_END_SIZE = 22,
    ZIP_CENTRAL_SIZE = 46,
    ZIP_LOCAL_SIZE = 30,
    ZIP_END_SEARCH = 65535,               // bytes at the end searched for the end record
    ZIP_METHOD_STORED = 0,
    ZIP_METHOD_DEFLATED = 8,
    ZIP_FLAG_DESCRIPTOR = 0x8,            // sizes follow the data, not in the local header
};

// What the central directory says of a member: the local header may leave
// its sizes to a data descriptor, the central directory always has them.
struct tZipMember
{
    uint32_t m_nOffset;           // local header offset
    uint32_t m_nPackedSize;
    uint32_t m_nUnpackedSize;
    uint16_t m_nMethod;
};

class cZipArchive : public cArchive
{
public:
    cZipArchive();
    ~cZipArchive() override;

    // Drops the entries, the member table and the pak file; clears the home.
    void Release() override;
    // Reads the pak's central directory into the table (sorted). 0 when the
    // pak cannot be opened or its directory is damaged (logged).
    int SetHome(const char* path) override;
    // Opens a member; null when it is missing or cannot be opened (logged).
    cFile* Open(const char* name, uint16_t mode) override;
    // Offset of the end-of-central-directory record, 0 when there is none (logged).
    int64_t CentralDirectoryEnd();

    // The central directory's record of the member whose local header is
    // at offset; null when there is none.
    const tZipMember* FindMember(uint32_t offset) const;

private:
    // Parses the central directory; 0 when it is damaged (logged).
    int ReadCentralDirectory(const unsigned char* dir, uint32_t size, uint32_t count);

    cDiskFile* m_pFile;
    tZipMember* m_pMembers;   // sorted by offset
    int m_nMembers;
};

class cZipFile : public cPakEntry
{
public:
    cZipFile();
    ~cZipFile() override;

    int64_t LowRead(void* dest, int64_t count) override;
    // Forward in deflated members by inflating and discarding; backward by
    // starting the member again.
    int64_t LowSeek(int64_t delta) override;
    // Back to the member's first byte.
    void Reset() override;
    // path: the pak (a const char*, copied); offset: its local header. The
    // central directory's sizes are used when SetMember gave them. 1 on success.
    int Open(const void* path, int64_t offset) override;
    void Close() override;

    // The central directory's record for the next Open.
    void SetMember(const tZipMember& member);
    // zlib set-up: 1 start, 2 restart, 4 end.
    void InitZlib(int kind);
    int GetMethod() const { return m_nMethod; }

private:
    // Positions the pak at the member's first data byte; 0 when it cannot.
    int SeekToData();

    cInflater* m_zips;
    unsigned char m_localHeader[ZIP_LOCAL_SIZE];
    char* m_szPath;
    cDiskFile* m_pDiskFile;
    uint32_t m_nOffset;
    int64_t m_nDataStart;
    uint32_t m_nPackedSize;
    int m_nMethod;
    tZipMember m_member;
    int m_bMember;   // m_member holds the central directory's record
};
