#pragma once
// cMultiFile: a multi-part container (extension MTP) read front to back.
// The container starts with "MULT" and a part count, then one 264-byte
// record per part ("MULH", the part's size, its name), then the parts' data
// back to back in record order. LoadNext presents each part in turn as this
// file, whose size is the part's size, so loaders that take a cFile read
// the parts unchanged.
#include <cstdint>

#include "io/pak_entry.h"

enum
{
    MULTI_SIGNATURE = 0x544c554d,          // "MULT"
    MULTI_PART_SIGNATURE = 0x484c554d,     // "MULH"
    MULTI_HEADER_SIZE = 8,
    MULTI_PART_RECORD_SIZE = 264,
    MULTI_PART_NAME_SIZE = 256,
};

// One part record as read (the name always terminated).
struct tMultiPartHeader
{
    uint32_t m_nSignature;
    uint32_t m_nSize;
    char m_szName[MULTI_PART_NAME_SIZE];
};

class cMultiFile : public cPakEntry
{
public:
    cMultiFile();
    ~cMultiFile() override;

    // size <= 0: source is a name opened through the file manager; size > 0:
    // source is a memory block of that size (not owned). Reads the part
    // records; 0 when the container is missing or damaged (logged; the
    // container is given back at once). No part is presented yet.
    int Open(const void* source, int64_t size) override;
    // Skips what is left of the current part and presents the next: its
    // name (valid until Close), or null after the last part.
    const char* LoadNext();
    // Reads within the current part.
    int64_t LowRead(void* dest, int64_t count) override;
    int64_t LowSeek(int64_t delta) override;
    // Parts are visited once, in order: nothing to go back to.
    void Reset() override {}
    // Releases the records and the container.
    void Close() override;

    int GetPartCount() const { return m_nParts; }

private:
    // Reads and checks the records; 0 when they are damaged (logged).
    int ReadParts();

    cFile* m_pContainer;
    int m_nNextPart;
    tMultiPartHeader* m_pParts;
    int m_nParts;
    int m_bOwnContainer;
};
