#pragma once
// Reading compiled script files (".xsc"): the chunk ids and load-mask bits,
// the 8-byte chunk header and a bounded reader over one chunk's payload.
//
// Layout (little-endian, nothing aligned): every chunk starts with "JQ",
// a one-byte id, a version byte 1 and a u32 size that includes the header.
// A module is the run INFO, DEP, EXP, ID, GLFNC, CLS, STR, LNK, COD; a file
// is modules back to back. The loader (vm_load*.cpp) and the dump tool
// both read through these.
//
// The reader never trusts a count: every read and every Need(bytes) is
// tested against the bytes left in the chunk before anything is read or
// allocated, so a damaged count fails the record instead of reading into
// the next chunk or allocating what the file does not hold.
#include <cstdint>

class cFile;

enum
{
    SCRCHUNK_INFO = 1,
    SCRCHUNK_EXP = 2,
    SCRCHUNK_GLFNC = 3,
    SCRCHUNK_CLS = 4,
    SCRCHUNK_ID = 5,
    SCRCHUNK_STR = 6,
    SCRCHUNK_COD = 7,
    SCRCHUNK_CLSINF = 8,
    SCRCHUNK_DEP = 9,
    SCRCHUNK_LNK = 10,
    SCRCHUNK_FILEINFO = 11,   // has a writer; the loader rejects it
};

// Load-mask bits: which chunk kinds a load reads. Every caller passes
// SCR_LOAD_MASK (every kind but the class-information chunk).
enum : unsigned
{
    SCR_MASK_EXP = 0x004,
    SCR_MASK_GLFNC = 0x008,
    SCR_MASK_CLS = 0x010,
    SCR_MASK_ID = 0x020,
    SCR_MASK_STR = 0x040,
    SCR_MASK_COD = 0x080,
    SCR_MASK_DEP = 0x100,
    SCR_MASK_CLSINF = 0x200,
    SCR_MASK_LNK = 0x400,
    SCR_LOAD_MASK = 1534,
};

// Fixed sizes of the records (their headers before names and arrays).
enum
{
    XSC_CHUNK_HEADER = 8,
    XSC_EXP_RECORD = 24,
    XSC_FNC_RECORD = 24,   // after the 4-byte reference index
    XSC_CLS_RECORD = 48,
    XSC_VAR_RECORD = 16,
    XSC_STA_RECORD = 28,
    XSC_TABLE_ENTRY = 12,
    XSC_LNK_RECORD = 12,
    XSC_CODE_RECORD = 8,
    XSC_EXP_NAME_MAX = 259,   // imported names: longer ones fail the load
};

// The mask bit of a chunk id; 0 for ids without one (INFO) and outside 1 .. 10.
unsigned XscChunkMaskBit(int id);
// "EXP", "COD", ...; null for an unknown id.
const char* XscChunkName(int id);

struct tXscChunkHeader
{
    char m_aSig[2];      // "JQ" (not examined by the loader)
    int m_nId;           // byte 2 as a signed byte
    uint8_t m_nVersion;  // 1 (not examined)
    uint32_t m_nSize;    // header included
};

// Reads the header at the file's position: 1 with a full header, 0 at the
// end of the file (nothing left), -1 when the file ends inside the header.
int XscReadChunkHeader(cFile* file, tXscChunkHeader& header);

// Reads at most limit bytes from the file's position.
class cXscReader
{
public:
    cXscReader(cFile* file, int64_t limit) : m_pFile(file), m_nLeft(limit > 0 ? limit : 0) {}

    int64_t Left() const { return m_nLeft; }
    // 1 when bytes more bytes are there to read (bytes may be huge or negative).
    int Need(int64_t bytes) const { return bytes >= 0 && bytes <= m_nLeft ? 1 : 0; }

    // Each read: 1, or 0 (nothing stored) when the chunk or the file ends first.
    int Bytes(void* dest, int64_t count);
    int U32(uint32_t& value);
    int I32(int32_t& value);
    // A name of length bytes as a tracked string (ScrStrDup-style block,
    // NUL-terminated; text after an embedded NUL is kept in the block but
    // ends the C string). Length 0 gives null with result 1.
    int Name(uint32_t length, char** name);

    cFile* File() const { return m_pFile; }

private:
    cFile* m_pFile;
    int64_t m_nLeft;
};
