#pragma once
// ARC archives: the engine's own pack format. The file is laid out in
// 2048-byte sectors; a 24-byte header at the start of the last sector that
// can hold it points to a zlib-compressed directory of 28-byte records (each
// followed by its name); every entry's data starts on a sector and is either
// stored raw or a zlib stream. cArcArchive reads the directory into the
// entry table and keeps a pool of up to ten open handles on the archive
// file; cArcFile is one entry opened for reading.
#include <cstdint>

#include "io/archive.h"
#include "io/file.h"
#include "io/pak_entry.h"

class cInflater;
class cArcFile;

enum
{
    ARC_SECTOR = 2048,
    ARC_HEADER_SIZE = 24,
    ARC_RECORD_SIZE = 28,
    ARC_SIGNATURE = 0x00435241,          // "ARC\0"
    ARC_RECORD_SIGNATURE = 0x48435241,   // "ARCH"
    ARC_MAX_HANDLERS = 10,
    ARC_SEEK_TRIES = 3,                  // attempts to reach an entry's sector
};

// One directory record as the archive stores it (little-endian, 28 bytes,
// the name follows).
struct tArcArchiveFileHeader
{
    uint32_t m_nSignature;      // ARC_RECORD_SIGNATURE
    uint32_t m_nSector;         // the data starts at sector * 2048
    uint32_t m_nData;           // kept in the entry, not interpreted
    uint32_t m_nUnpackedSize;   // the entry's size as a file
    uint32_t m_nPackedSize;     // bytes of its zlib stream
    uint32_t m_nCompression;    // 0 stored, otherwise a zlib stream
    uint32_t m_nNameLength;     // bytes of name that follow the record
};
static_assert(sizeof(tArcArchiveFileHeader) == ARC_RECORD_SIZE, "ARC records are 28 bytes");

// Reads a record from 28 stored bytes.
tArcArchiveFileHeader ReadArcRecord(const unsigned char* bytes);

// One handle of the pool: a cDiskFile open on the archive.
struct tFileHandler
{
    cFile* m_pFile;     // null while the slot is empty
    int m_bFree;        // 1 when no entry uses it
    cArcFile* m_pUser;  // the entry using it; null when free
};

class cArcArchive : public cArchive
{
public:
    cArcArchive();
    // Handles no entry uses are closed; an entry still open keeps its
    // handle as its own, so it goes on reading after the archive is gone.
    ~cArcArchive() override;

    // Reads the archive's directory into the table (sorted). 0 when the file
    // cannot be opened or its header or directory is damaged (logged). A
    // damaged record logs "bad arc" and ends the directory: the records
    // before it stay and the result is 1.
    int SetHome(const char* path) override;
    // Opens an entry through a free handle (opening one more, up to ten).
    // Null when the name is missing, all ten handles are busy, or the entry
    // cannot be opened (logged).
    cFile* Open(const char* name, uint16_t mode) override;

    int GetHandlerCount() const { return m_nHandlers; }

private:
    // A slot with a free handle, a new handle in an empty slot, or null (logged).
    tFileHandler* TakeHandler();

    int m_nPresetHandle;
    int m_nPresetSize;
    int m_nHandlers;
    tFileHandler m_handlers[ARC_MAX_HANDLERS];
};

class cArcFile : public cPakEntry
{
public:
    // Uses the handler's file (null: opens its own on Open); the record is
    // copied, so the file does not depend on the archive's tables.
    cArcFile(tFileHandler* handler, const tArcArchiveFileHeader* header, unsigned presetHandle, unsigned presetSize);
    ~cArcFile() override;

    // Delivers count bytes of the entry. A compressed entry read with the
    // streaming bit set and read-ahead off continues, on every call, into
    // the same whole-entry buffer where the last call stopped: it reports
    // count once the entry is complete, 0 before, -1 when it can never complete.
    int64_t LowRead(void* dest, int64_t count) override;
    // Forward in compressed entries by inflating and discarding; backward
    // by starting the entry again.
    int64_t LowSeek(int64_t delta) override;
    // Back to the entry's first byte.
    void Reset() override;
    // path: the archive file (a const char*), used only when the entry has
    // no handler; the size argument is ignored. 1 on success.
    int Open(const void* path, int64_t size) override;
    // Closes and gives the handler back to the archive.
    void Close() override;

    // zlib set-up: 1 start, 2 restart, 4 end.
    void InitZlib(int kind);
    // The archive is going: the handler's file becomes this entry's own.
    void KeepArchiveFile();

    const tArcArchiveFileHeader& GetHeader() const { return m_header; }

private:
    int IsStored() const { return m_header.m_nCompression == 0; }
    // Positions the archive file at the entry's first byte; 0 when it cannot.
    int SeekToData();
    // The compressed read: output into dest, the streaming continuation
    // when asked. The count delivered, -1 on a device error.
    int64_t InflateRead(void* dest, int64_t count, bool streaming);

    cInflater* m_zs;
    tArcArchiveFileHeader m_header;
    cFile* m_pArcFile;
    char* m_szPath;
    unsigned m_nPresetHandle;
    unsigned m_nPresetSize;
    int m_bOwnFile;
    tFileHandler* m_pHandler;
};
