#pragma once
// The chunked container of every model data file (model definitions,
// skins, animation paks, model archives): a header of a four-letter
// signature and a 16-bit version, then little-endian fields without padding,
// gathered into tagged, length-prefixed chunks that may nest:
//
//   chunk:  u16 id, u32 size (payload bytes after this field, nested chunk
//           headers included), payload
//   string: u8 length L, then L bytes (no terminator); null and "" are L = 0
//
// Readers (cModelFileLoad; cModelFileLoadPak reads through the file
// manager, so model files may lie in archives) and writers (cModelFileSave;
// cModelFileSaveStd writes a plain file) are made by the code that loads or
// saves, used once and destroyed by it; every model class reads and writes
// its own fields through them.
//
//   cModelFileLoadPak file("/models/hero/hero.skin");
//   file.CheckHeader(MODEL_SIGNATURE_QZSF, MODEL_FILE_VERSION, path, "skin");
//   ... fixed fields ...
//   ModelFileReadChunks(&file, MODEL_FILE_SKIN, path, reader);   // to MCT_END
//
// Model files are outside input, so reading is bounded: the reader keeps
// the end of the innermost open chunk (the file's size at top level).
// ReadMem never reads past it: a read that does not fit leaves its
// destination untouched and marks the reader cut short, and so does a chunk
// whose size runs past its enclosing chunk or the file. BytesLeft() says how
// much the innermost chunk still holds, so a loader checks every count it
// reads (count x element size <= BytesLeft()) before allocating. A loader
// that finds the mark after a chunk header or a record raises its kind's
// unexpected-end error (ModelFileUnexpectedEnd).
#include <cstdint>
#include <cstdio>

#include "core/static_array.h"
#include "math/matrix.h"
#include "math/vector.h"

class cFile;

// File signatures: the four letters in file order, read as one u32.
#define MODEL_SIGNATURE(a, b, c, d) \
    (uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24)

enum : uint32_t
{
    MODEL_SIGNATURE_QZMF = MODEL_SIGNATURE('Q', 'Z', 'M', 'F'),   // model definition, "model"
    MODEL_SIGNATURE_QZSF = MODEL_SIGNATURE('Q', 'Z', 'S', 'F'),   // skin, "skin"
    MODEL_SIGNATURE_QZAF = MODEL_SIGNATURE('Q', 'Z', 'A', 'F'),   // animation pak, "animation pak"
    MODEL_SIGNATURE_QZMA = MODEL_SIGNATURE('Q', 'Z', 'M', 'A'),   // model archive, "archive"
};

enum : uint16_t
{
    MODEL_FILE_VERSION = 0x0300,      // models, skins, animation paks
    MODEL_ARCHIVE_VERSION = 0x0100,   // model archives
};

// Chunk ids: the complete set used in model files.
enum : uint16_t
{
    MCT_END = 0xEFE0,        // last in model, skin and pak files; size 0, never closed by the writer
    MCT_SKELETON = 0xEFE1,   // typed skeleton record; per bone a u16 parent index and an MCT_BONE
    MCT_DYNASKEL = 0xEFE2,   // typed dyna skeleton record
    MCT_LODS = 0xEFE3,       // u16 count, typed level-of-detail records
    MCT_PARTS = 0xEFE4,      // u16 count, MCT_PART chunks
    MCT_CLASS = 0xEFE6,      // string: the instances' type name
    MCT_ANIMS = 0xEFE8,      // the animations of a pak
    MCT_PROPS = 0xEFF0,      // u16 count, pairs of strings
    MCT_POOLS = 0xEFF1,      // the 32-bit, then the 16-bit animation data pool
    MCT_TM = 0xEFF2,         // one m4x4: the model's transform
    MCT_BONE = 0xEFF3,       // typed bone record, inside MCT_SKELETON
    MCT_PART = 0xEFF4,       // typed part record, inside MCT_PARTS
};

enum
{
    MODEL_CHUNK_DEPTH = 4,         // open chunks a reader or writer holds
    MODEL_STRING_MAX = 254,        // longest string written
    MODEL_STATIC_STRING_SIZE = 256,   // buffer ReadStaticString needs
    MODEL_PATH_SIZE = 256,
};

// File kinds of the loader loop, with their messages.
enum
{
    MODEL_FILE_MODEL = 0,
    MODEL_FILE_SKIN = 1,
    MODEL_FILE_ANIMPAK = 2,
};

// ---- reading ---------------------------------------------------------------------------------

class cModelFileLoad
{
public:
    cModelFileLoad();
    virtual ~cModelFileLoad();
    cModelFileLoad(const cModelFileLoad&) = delete;
    cModelFileLoad& operator=(const cModelFileLoad&) = delete;

    // ---- the variant's operations (base: no file) ---------------------------------------
    virtual void* GetHandle();
    // Opens path; 1 when it was found.
    virtual int Open(const char* path);
    // 1 while a file is open.
    virtual int IsOk();
    // Moves to byte pos from the start of the file.
    virtual void SetPos(unsigned int pos);
    // The position and the size (the low 32 bits of the file's).
    virtual unsigned int GetPos();
    virtual unsigned int GetSize();
    // 1 when the position is at or beyond the end.
    virtual int Eof();

protected:
    // Delivers up to size bytes at the position and moves on; the count
    // delivered. ReadMem calls it only for reads that fit. Base: 0.
    virtual unsigned int RawRead(void* dst, unsigned int size);

public:
    // Reads size bytes, never past the end of the innermost open chunk (the
    // file at top level). 1 when all were read; otherwise 0: the destination
    // is left as it was and the reader is marked cut short.
    int ReadMem(void* dst, unsigned int size);

    // Little-endian fields; each leaves its value untouched when it cannot be read.
    int ReadU8(uint8_t& value);
    int ReadU16(uint16_t& value);
    int ReadU32(uint32_t& value);
    int ReadF32(float& value);
    int ReadVect3(tVect3& value);
    int ReadM4x4(m4x4& value);

    // Reads the header: a wrong signature raises "Invalid %s file signature
    // %x (expected %x) in file %s\n" (the version is not read), a wrong
    // version "Invalid %s file version %x (expected %x) in file %s\n"; kind
    // and path only serve the messages. Returns 1; never 0.
    int CheckHeader(unsigned int signature, unsigned short version, const char* path, const char* kind);
    // Reads a chunk header (id and size start at 0, so at the end of the data
    // the id is 0), opens the chunk and returns its id. A size running past
    // the enclosing chunk or the file marks the reader cut short (the chunk
    // then ends where its parent does). A fifth nested chunk is refused: an
    // engine error on MESHMAN.
    unsigned short BeginChunk();
    // Closes the innermost chunk and moves to its end (skipping what was not
    // read). No open chunk: the assertion "!IsEmpty()", nothing moves.
    void EndChunk();
    // A string into a caller's buffer of at least 256 bytes, terminated. A
    // string the chunk cannot hold leaves "" (and the mark).
    void ReadStaticString(char* buffer);
    // A string into a new block of the tracked allocator (the caller owns
    // it); a string held before is freed. Length 0, or a length the chunk
    // cannot hold (marked), leaves the pointer null.
    void ReadString(char*& string);

    // Bytes between the position and the end of the innermost open chunk
    // (the end of the file at top level).
    unsigned int BytesLeft();
    // 1 once a read did not fit or a chunk ran past its parent.
    int IsCutShort() const { return m_bCutShort; }
    // Open chunks.
    int GetChunkDepth() const { return static_cast<int>(m_chunks.GetCount()); }
    // The name the file was opened by ("" when none), for messages.
    const char* GetPath() const { return m_szPath; }

protected:
    // Keeps a copy of the name (cut to 255 characters).
    void SetPath(const char* path);
    void MarkCutShort() { m_bCutShort = 1; }
    // The end of the innermost open chunk, or the size at top level.
    unsigned int InnermostEnd();

    cStaticArray<uint32_t, MODEL_CHUNK_DEPTH> m_chunks;   // end positions of the open chunks
    int m_bCutShort;
    char m_szPath[MODEL_PATH_SIZE];
};

// Reads one cFile, from the file manager or handed in by the caller.
class cModelFileLoadPak : public cModelFileLoad
{
public:
    // No file: Open follows.
    cModelFileLoadPak();
    // Opens path through the file manager (mode 0x101); when it is not found
    // IsOk stays 0.
    explicit cModelFileLoadPak(const char* path);
    // Wraps a file the caller opened and keeps owning.
    explicit cModelFileLoadPak(cFile* file);
    // Closes the file when this reader opened it.
    ~cModelFileLoadPak() override;

    void* GetHandle() override;
    // A reader that holds a file fails the assertion "m_pFile == NULL" first.
    int Open(const char* path) override;
    int IsOk() override;
    void SetPos(unsigned int pos) override;
    unsigned int GetPos() override;
    unsigned int GetSize() override;
    int Eof() override;

protected:
    unsigned int RawRead(void* dst, unsigned int size) override;

private:
    int m_bOwner;      // 1 when this reader opened the file
    cFile* m_pFile;    // null while no file is open
};

// ---- writing ---------------------------------------------------------------------------------

class cModelFileSave
{
public:
    cModelFileSave();
    virtual ~cModelFileSave();
    cModelFileSave(const cModelFileSave&) = delete;
    cModelFileSave& operator=(const cModelFileSave&) = delete;

    // ---- the variant's operations (base: no file) ---------------------------------------
    virtual void* GetHandle();
    virtual void SetPos(unsigned int pos);
    virtual unsigned int GetPos();
    virtual void WriteMem(const void* src, unsigned int size);

    // Little-endian fields, one by one.
    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteF32(float value);
    void WriteVect3(const tVect3& value);
    void WriteM4x4(const m4x4& value);

    // The u32 signature, then the u16 version.
    void WriteHeader(unsigned int signature, unsigned short version);
    // A chunk header with a size placeholder; opens the chunk. A fifth
    // nested chunk is refused: an engine error on MESHMAN, nothing written.
    void BeginChunk(unsigned short id);
    // Writes the innermost chunk's size into its header. No open chunk: the
    // assertion "!IsEmpty()", nothing written.
    void EndChunk();
    // The length byte and the bytes; null and "" write one 0 byte. Above 254
    // bytes the assertion "nLen < 255" ("String too long to save in a
    // file!\n"); continued, the first 254 bytes are written with length 254.
    void WriteString(const char* string);

    int GetChunkDepth() const { return static_cast<int>(m_chunks.GetCount()); }

protected:
    cStaticArray<uint32_t, MODEL_CHUNK_DEPTH> m_chunks;   // positions of the open chunks' size fields
};

// Writes a new plain file through the stdio wrappers.
class cModelFileSaveStd : public cModelFileSave
{
public:
    // Creates path ("wb"); a file that cannot be created fails the assertion
    // "m_pFile != NULL", and continued, the writer writes nothing.
    explicit cModelFileSaveStd(const char* path);
    ~cModelFileSaveStd() override;

    void* GetHandle() override;
    void SetPos(unsigned int pos) override;
    unsigned int GetPos() override;
    void WriteMem(const void* src, unsigned int size) override;

private:
    FILE* m_pFile;
};

// ---- the loader loop -------------------------------------------------------------------------

// What a loader does with the top-level chunks of its file.
class cModelChunkReader
{
public:
    virtual ~cModelChunkReader() {}
    // Reads the payload of a chunk of this id and returns 1, or returns 0
    // for an id the kind does not read (logged as an invalid chunk and
    // skipped).
    virtual int ReadChunk(cModelFileLoad* file, unsigned short id) = 0;
};

// Reads top-level chunks after the header and fixed fields up to MCT_END:
// each chunk is opened, handed to reader and closed (skipping what was not
// read). A chunk header at the end of the file (other than MCT_END), a chunk
// running past the file, or a payload that needed more than its chunk held
// raise the kind's unexpected-end error; an id the reader does not take is
// logged ("Invalid chunk %x in model file %s\n", "Invalid chunk in skin file
// %s: %x\n", "Invalid chunk in animation pak file %s: %x\n") and skipped.
// Nothing after MCT_END is read.
void ModelFileReadChunks(cModelFileLoad* file, int kind, const char* path, cModelChunkReader& reader);

// Raises the kind's unexpected-end error: "Unexpected end of file in model
// %s after chunk %x\n" (path, id), "Unexpected end of file in skin %s\n", or
// "Unexpected end of file in animation pak %s\n" logged and followed by
// ModelErrorExit.
[[noreturn]] void ModelFileUnexpectedEnd(int kind, const char* path, unsigned short id);
