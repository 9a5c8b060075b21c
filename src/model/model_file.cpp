// The model file container: bounded reader, writer, the file-manager and
// stdio variants and the loader loop.
#include "model/model_file.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"
#include "io/stream_endian.h"
#include "model/model_util.h"

namespace {

// Copies the bits instead of casting the pointer, which would break the aliasing rules. The value
// is not converted, so 0x3F800000 becomes 1.0f.
float FloatFromBits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

uint32_t BitsFromFloat(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

}   // namespace

// ---- cModelFileLoad --------------------------------------------------------------------------

cModelFileLoad::cModelFileLoad() : m_bCutShort(0)
{
    m_szPath[0] = 0;
}

cModelFileLoad::~cModelFileLoad() {}

void* cModelFileLoad::GetHandle()
{
    return nullptr;
}

// The base stands for a reader without a file: its size and position are 0, so BytesLeft is 0 and
// any read of at least one byte marks it cut short.
int cModelFileLoad::Open(const char*)
{
    return 0;
}

int cModelFileLoad::IsOk()
{
    return 0;
}

void cModelFileLoad::SetPos(unsigned int) {}

unsigned int cModelFileLoad::GetPos()
{
    return 0;
}

unsigned int cModelFileLoad::GetSize()
{
    return 0;
}

int cModelFileLoad::Eof()
{
    return 0;
}

unsigned int cModelFileLoad::RawRead(void*, unsigned int)
{
    return 0;
}

void cModelFileLoad::SetPath(const char* path)
{
    GUARD_BEGIN("cModelFileLoad::SetPath");
    // At most 255 characters are taken, which leaves room for the terminator in the 256-byte
    // buffer. A null path is stored as "".
    const size_t length = path ? CrtStrnlen(path, MODEL_PATH_SIZE - 1) : 0;
    if (length)
        CrtMemcpy(m_szPath, path, length);
    m_szPath[length] = 0;
    GUARD_END;
}

unsigned int cModelFileLoad::InnermostEnd()
{
    GUARD_BEGIN("cModelFileLoad::InnermostEnd");
    // Looking at the top of the stack is enough, since BeginChunk holds each chunk to the end of
    // the one around it.
    return m_chunks.IsEmpty() ? GetSize() : m_chunks[m_chunks.GetCount() - 1];
    GUARD_END;
}

unsigned int cModelFileLoad::BytesLeft()
{
    GUARD_BEGIN("cModelFileLoad::BytesLeft");
    const unsigned int end = InnermostEnd();
    const unsigned int pos = GetPos();
    // A position past the end gives 0. A plain subtraction would wrap: end 100 and position 104
    // would give 4294967292 bytes.
    return end > pos ? end - pos : 0;
    GUARD_END;
}

// Every field reader goes through here, so this is where the chunk limit is enforced. A refused
// read does not move the position, and the mark it sets stays, so a loader may read several fields
// and check once.
int cModelFileLoad::ReadMem(void* dst, unsigned int size)
{
    GUARD_BEGIN("cModelFileLoad::ReadMem");
    // An empty read succeeds even at the very end of a chunk, and dst is not touched.
    if (size == 0)
        return 1;
    if (size > BytesLeft())
    {
        MarkCutShort();
        return 0;
    }
    if (RawRead(dst, size) != size)
    {
        // A device that delivered less than the file's size claims.
        MarkCutShort();
        return 0;
    }
    return 1;
    GUARD_END;
}

int cModelFileLoad::ReadU8(uint8_t& value)
{
    return ReadMem(&value, 1);
}

int cModelFileLoad::ReadU16(uint16_t& value)
{
    GUARD_BEGIN("cModelFileLoad::ReadU16");
    // Read into a local first, so value changes only when both bytes arrived. The low byte comes
    // first: 34 12 in the file gives 0x1234.
    unsigned char b[2];
    if (!ReadMem(b, 2))
        return 0;
    value = LoadLE16(b);
    return 1;
    GUARD_END;
}

int cModelFileLoad::ReadU32(uint32_t& value)
{
    GUARD_BEGIN("cModelFileLoad::ReadU32");
    unsigned char b[4];
    if (!ReadMem(b, 4))
        return 0;
    value = LoadLE32(b);
    return 1;
    GUARD_END;
}

int cModelFileLoad::ReadF32(float& value)
{
    GUARD_BEGIN("cModelFileLoad::ReadF32");
    unsigned char b[4];
    if (!ReadMem(b, 4))
        return 0;
    value = FloatFromBits(LoadLE32(b));
    return 1;
    GUARD_END;
}

int cModelFileLoad::ReadVect3(tVect3& value)
{
    GUARD_BEGIN("cModelFileLoad::ReadVect3");
    // One read for the whole vector, so a short chunk cannot leave it half updated.
    unsigned char b[12];
    if (!ReadMem(b, 12))
        return 0;
    for (int i = 0; i < 3; ++i)
        value[i] = FloatFromBits(LoadLE32(b + 4 * i));
    return 1;
    GUARD_END;
}

int cModelFileLoad::ReadM4x4(m4x4& value)
{
    GUARD_BEGIN("cModelFileLoad::ReadM4x4");
    unsigned char b[64];
    if (!ReadMem(b, 64))
        return 0;
    // Elements follow Elem's own index order, the same one WriteM4x4 uses. The two must change
    // together.
    for (int k = 0; k < 16; ++k)
        value.Elem(k) = FloatFromBits(LoadLE32(b + 4 * k));
    return 1;
    GUARD_END;
}

int cModelFileLoad::CheckHeader(unsigned int signature, unsigned short version, const char* path, const char* kind)
{
    GUARD_BEGIN("cModelFileLoad::CheckHeader");
    const char* p = path ? path : "";
    const char* k = kind ? kind : "";
    uint32_t readSignature = 0;
    // The result needs no check: on a file too short the local stays 0, which is not a valid
    // signature and fails the compare below. The version works the same way.
    ReadU32(readSignature);
    if (readSignature != signature)
        ENGINE_ERROR(CH_MESHMAN, "Invalid %s file signature %x (expected %x) in file %s\n", k, readSignature,
                     signature, p);
    uint16_t readVersion = 0;
    ReadU16(readVersion);
    if (readVersion != version)
        ENGINE_ERROR(CH_MESHMAN, "Invalid %s file version %x (expected %x) in file %s\n", k, unsigned(readVersion),
                     unsigned(version), p);
    return 1;
    GUARD_END;
}

unsigned short cModelFileLoad::BeginChunk()
{
    GUARD_BEGIN("cModelFileLoad::BeginChunk");
    // Refused before anything is read. The limit is the capacity of m_chunks, which the Push below
    // relies on.
    if (m_chunks.GetCount() >= static_cast<unsigned>(MODEL_CHUNK_DEPTH))
        ENGINE_ERROR(CH_MESHMAN, "Chunks nested deeper than %d in file %s\n", int(MODEL_CHUNK_DEPTH), m_szPath);
    uint16_t id = 0;
    uint32_t size = 0;
    ReadU16(id);
    ReadU32(size);
    // The end the size claims, without 32-bit wrap-around, held to the
    // enclosing chunk (or the file).
    const uint64_t claimed = uint64_t(GetPos()) + size;
    const unsigned int limit = InnermostEnd();
    uint32_t end = static_cast<uint32_t>(claimed);
    if (claimed > limit)
    {
        MarkCutShort();
        // The end is cut back to the parent's, but never placed before the current position, so
        // closing the chunk does not move backwards.
        end = limit > GetPos() ? limit : GetPos();
    }
    // Pushed even when the header was cut short, so each BeginChunk that returns needs its
    // EndChunk.
    m_chunks.Push(end);
    return id;
    GUARD_END;
}

void cModelFileLoad::EndChunk()
{
    GUARD_BEGIN("cModelFileLoad::EndChunk");
    if (m_chunks.IsEmpty())
    {
        cDebugSystem::AssertHelper("!IsEmpty()", __FILE__, __LINE__);
        return;
    }
    const unsigned int end = m_chunks.Pop();
    // Skips whatever the loader did not read, which is how unknown chunks and extra trailing
    // fields are passed over.
    if (GetPos() != end)
        SetPos(end);
    GUARD_END;
}

void cModelFileLoad::ReadStaticString(char* buffer)
{
    GUARD_BEGIN("cModelFileLoad::ReadStaticString");
    uint8_t length = 0;
    // Terminated first, so a string that is missing or does not fit reads as "".
    buffer[0] = 0;
    if (!ReadU8(length))
        return;
    if (ReadMem(buffer, length))
        buffer[length] = 0;
    GUARD_END;
}

void cModelFileLoad::ReadString(char*& string)
{
    GUARD_BEGIN("cModelFileLoad::ReadString");
    // The old string goes first, whatever happens next, so the pointer must be null or a block of
    // the tracked allocator on entry.
    quietsfree(string);
    uint8_t length = 0;
    ReadU8(length);
    if (length == 0)
        return;
    // Checked ahead of ReadMem so that no block is allocated for a string the chunk cannot hold.
    if (length > BytesLeft())
    {
        MarkCutShort();
        return;
    }
    char* block = static_cast<char*>(cDebugSystem::SafeMalloc(size_t(length) + 1));
    if (!ReadMem(block, length))
    {
        cDebugSystem::SafeFree(block);
        return;
    }
    block[length] = 0;
    string = block;
    GUARD_END;
}

// ---- cModelFileLoadPak -----------------------------------------------------------------------

cModelFileLoadPak::cModelFileLoadPak() : m_bOwner(0), m_pFile(nullptr) {}

cModelFileLoadPak::cModelFileLoadPak(const char* path) : m_bOwner(0), m_pFile(nullptr)
{
    GUARD_BEGIN("cModelFileLoadPak::cModelFileLoadPak");
    Open(path);
    GUARD_END;
}

// m_bOwner stays 0, so the destructor leaves the file open for the caller. Reading starts at the
// file's current position, and chunk ends are positions in that whole file.
cModelFileLoadPak::cModelFileLoadPak(cFile* file) : m_bOwner(0), m_pFile(file)
{
    GUARD_BEGIN("cModelFileLoadPak::cModelFileLoadPak");
    if (file)
        SetPath(file->GetName());
    GUARD_END;
}

cModelFileLoadPak::~cModelFileLoadPak()
{
    GUARD_BEGIN("cModelFileLoadPak::~cModelFileLoadPak");
    if (m_bOwner && m_pFile)
        cFileManager::Close(m_pFile);
    GUARD_END;
}

void* cModelFileLoadPak::GetHandle()
{
    return m_pFile;
}

int cModelFileLoadPak::Open(const char* path)
{
    GUARD_BEGIN("cModelFileLoadPak::Open");
    if (m_pFile)
        cDebugSystem::AssertHelper("m_pFile == NULL", __FILE__, __LINE__);
    // Only a file this reader opened is closed. One handed in by the caller is merely let go.
    if (m_pFile && m_bOwner)
        cFileManager::Close(m_pFile);
    m_pFile = nullptr;
    m_bOwner = 0;
    // The mark belongs to the previous file and would fail the first chunk of the new one.
    m_bCutShort = 0;
    SetPath(path);
    if (fileManager && path)
        m_pFile = fileManager->Open(path, FILE_MODE_DEFAULT);
    m_bOwner = m_pFile ? 1 : 0;
    return m_pFile ? 1 : 0;
    GUARD_END;
}

int cModelFileLoadPak::IsOk()
{
    return m_pFile ? 1 : 0;
}

void cModelFileLoadPak::SetPos(unsigned int pos)
{
    GUARD_BEGIN("cModelFileLoadPak::SetPos");
    if (m_pFile)
        m_pFile->Seek(int64_t(pos), 0);
    GUARD_END;
}

unsigned int cModelFileLoadPak::GetPos()
{
    GUARD_BEGIN("cModelFileLoadPak::GetPos");
    return m_pFile ? static_cast<unsigned int>(m_pFile->GetPos()) : 0;
    GUARD_END;
}

unsigned int cModelFileLoadPak::GetSize()
{
    GUARD_BEGIN("cModelFileLoadPak::GetSize");
    return m_pFile ? static_cast<unsigned int>(m_pFile->GetSize()) : 0;
    GUARD_END;
}

int cModelFileLoadPak::Eof()
{
    GUARD_BEGIN("cModelFileLoadPak::Eof");
    // No file counts as the end, unlike the base class, which answers 0.
    return m_pFile ? m_pFile->Eof() : 1;
    GUARD_END;
}

unsigned int cModelFileLoadPak::RawRead(void* dst, unsigned int size)
{
    GUARD_BEGIN("cModelFileLoadPak::RawRead");
    if (!m_pFile)
        return 0;
    const int64_t got = m_pFile->Read(dst, size);
    // An error result below zero becomes 0 bytes, which ReadMem then sees as a short read.
    return got > 0 ? static_cast<unsigned int>(got) : 0;
    GUARD_END;
}

// ---- cModelFileSave --------------------------------------------------------------------------

cModelFileSave::cModelFileSave() {}

cModelFileSave::~cModelFileSave() {}

void* cModelFileSave::GetHandle()
{
    return nullptr;
}

void cModelFileSave::SetPos(unsigned int) {}

unsigned int cModelFileSave::GetPos()
{
    return 0;
}

void cModelFileSave::WriteMem(const void*, unsigned int) {}

void cModelFileSave::WriteU8(uint8_t value)
{
    GUARD_BEGIN("cModelFileSave::WriteU8");
    WriteMem(&value, 1);
    GUARD_END;
}

void cModelFileSave::WriteU16(uint16_t value)
{
    GUARD_BEGIN("cModelFileSave::WriteU16");
    unsigned char b[2];
    StoreLE16(b, value);
    WriteMem(b, 2);
    GUARD_END;
}

void cModelFileSave::WriteU32(uint32_t value)
{
    GUARD_BEGIN("cModelFileSave::WriteU32");
    unsigned char b[4];
    StoreLE32(b, value);
    WriteMem(b, 4);
    GUARD_END;
}

void cModelFileSave::WriteF32(float value)
{
    GUARD_BEGIN("cModelFileSave::WriteF32");
    // Stored by bit pattern, so the value read back is bit for bit the one written.
    WriteU32(BitsFromFloat(value));
    GUARD_END;
}

void cModelFileSave::WriteVect3(const tVect3& value)
{
    GUARD_BEGIN("cModelFileSave::WriteVect3");
    unsigned char b[12];
    for (int i = 0; i < 3; ++i)
        StoreLE32(b + 4 * i, BitsFromFloat(value[i]));
    WriteMem(b, 12);
    GUARD_END;
}

void cModelFileSave::WriteM4x4(const m4x4& value)
{
    GUARD_BEGIN("cModelFileSave::WriteM4x4");
    unsigned char b[64];
    for (int k = 0; k < 16; ++k)
        StoreLE32(b + 4 * k, BitsFromFloat(value.Elem(k)));
    WriteMem(b, 64);
    GUARD_END;
}

void cModelFileSave::WriteHeader(unsigned int signature, unsigned short version)
{
    GUARD_BEGIN("cModelFileSave::WriteHeader");
    WriteU32(signature);
    WriteU16(version);
    GUARD_END;
}

void cModelFileSave::BeginChunk(unsigned short id)
{
    GUARD_BEGIN("cModelFileSave::BeginChunk");
    // Refused before the id is written, so the file does not gain a header without a slot to close
    // it.
    if (m_chunks.GetCount() >= static_cast<unsigned>(MODEL_CHUNK_DEPTH))
        ENGINE_ERROR(CH_MESHMAN, "Chunks nested deeper than %d in a saved model file\n", int(MODEL_CHUNK_DEPTH));
    WriteU16(id);
    // Remembers where the size field lies, just after the id. The 0 written there is a placeholder
    // until EndChunk.
    m_chunks.Push(GetPos());
    WriteU32(0);
    GUARD_END;
}

void cModelFileSave::EndChunk()
{
    GUARD_BEGIN("cModelFileSave::EndChunk");
    if (m_chunks.IsEmpty())
    {
        cDebugSystem::AssertHelper("!IsEmpty()", __FILE__, __LINE__);
        return;
    }
    const unsigned int end = GetPos();
    const unsigned int field = m_chunks.Pop();
    SetPos(field);
    // The size counts the payload only, so the 4 bytes of the field itself come off. With the
    // field at 8 and the end at 22, it is 22 - 8 - 4 = 10. Inner chunks are closed first, so their
    // headers fall inside the outer size.
    WriteU32(end - field - 4);
    // Back to the end, or the next field would overwrite the payload just closed.
    SetPos(end);
    GUARD_END;
}

void cModelFileSave::WriteString(const char* string)
{
    GUARD_BEGIN("cModelFileSave::WriteString");
    size_t nLen = string ? CrtStrlen(string) : 0;
    // When the assertion is continued, a 300-byte string is cut to its first 254 bytes, and the
    // length byte matches what is written.
    if (nLen >= 255)
    {
        ENG_ASSERT_MSG(nLen < 255, "String too long to save in a file!\n");
        nLen = MODEL_STRING_MAX;
    }
    WriteU8(static_cast<uint8_t>(nLen));
    if (nLen)
        WriteMem(string, static_cast<unsigned int>(nLen));
    GUARD_END;
}

// ---- cModelFileSaveStd -----------------------------------------------------------------------

cModelFileSaveStd::cModelFileSaveStd(const char* path) : m_pFile(nullptr)
{
    GUARD_BEGIN("cModelFileSaveStd::cModelFileSaveStd");
    m_pFile = path ? PakFopen(path, "wb") : nullptr;
    // Continuing past the assertion leaves m_pFile null, which each operation below tests for.
    if (!m_pFile)
        cDebugSystem::AssertHelper("m_pFile != NULL", __FILE__, __LINE__);
    GUARD_END;
}

cModelFileSaveStd::~cModelFileSaveStd()
{
    GUARD_BEGIN("cModelFileSaveStd::~cModelFileSaveStd");
    if (m_pFile)
        PakFclose(m_pFile);
    m_pFile = nullptr;
    GUARD_END;
}

void* cModelFileSaveStd::GetHandle()
{
    return m_pFile;
}

void cModelFileSaveStd::SetPos(unsigned int pos)
{
    GUARD_BEGIN("cModelFileSaveStd::SetPos");
    if (m_pFile)
        PakFseek(m_pFile, long(pos), SEEK_SET);
    GUARD_END;
}

unsigned int cModelFileSaveStd::GetPos()
{
    GUARD_BEGIN("cModelFileSaveStd::GetPos");
    // Without a file this is 0, so chunk sizes come out meaningless, but WriteMem drops them
    // anyway.
    return m_pFile ? static_cast<unsigned int>(PakFtell(m_pFile)) : 0;
    GUARD_END;
}

void cModelFileSaveStd::WriteMem(const void* src, unsigned int size)
{
    GUARD_BEGIN("cModelFileSaveStd::WriteMem");
    // Skips empty writes, so src is not looked at when size is 0.
    if (m_pFile && size)
        PakFwrite(src, size, 1, m_pFile);
    GUARD_END;
}

// ---- the loader loop -------------------------------------------------------------------------

void ModelFileUnexpectedEnd(int kind, const char* path, unsigned short id)
{
    GUARD_BEGIN("ModelFileUnexpectedEnd");
    const char* p = path ? path : "";
    // Each branch ends in a call that does not return, so the kinds need no else. Any kind other
    // than skin or animation pak gets the model message, the only one that shows the chunk id.
    if (kind == MODEL_FILE_SKIN)
        ENGINE_ERROR(CH_MESHMAN, "Unexpected end of file in skin %s\n", p);
    if (kind == MODEL_FILE_ANIMPAK)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of file in animation pak %s\n", p);
        ModelErrorExit();
    }
    ENGINE_ERROR(CH_MESHMAN, "Unexpected end of file in model %s after chunk %x\n", p, unsigned(id));
    GUARD_END;
}

void ModelFileReadChunks(cModelFileLoad* file, int kind, const char* path, cModelChunkReader& reader)
{
    GUARD_BEGIN("ModelFileReadChunks");
    const char* p = path ? path : "";
    for (;;)
    {
        const unsigned short id = file->BeginChunk();
        // Tested before Eof, because a complete file ends right after this header and is at its
        // end by now.
        if (id == MCT_END)
        {
            file->EndChunk();
            return;
        }
        // Any other chunk at the end of the file means MCT_END is missing. A header that could not
        // be read or a size past the file shows in the mark.
        if (file->Eof() || file->IsCutShort())
            ModelFileUnexpectedEnd(kind, p, id);
        // An id the reader refuses is only logged. EndChunk below then skips its payload and the
        // loop goes on.
        if (!reader.ReadChunk(file, id))
        {
            if (kind == MODEL_FILE_SKIN)
                cDebugSystem::SendToLog(CH_MESHMAN, "Invalid chunk in skin file %s: %x\n", p, unsigned(id));
            else if (kind == MODEL_FILE_ANIMPAK)
                cDebugSystem::SendToLog(CH_MESHMAN, "Invalid chunk in animation pak file %s: %x\n", p,
                                        unsigned(id));
            else
                cDebugSystem::SendToLog(CH_MESHMAN, "Invalid chunk %x in model file %s\n", unsigned(id), p);
        }
        // Catches a payload that needed more than its chunk held. Readers may therefore ignore the
        // results of single reads and leave the error to this check.
        if (file->IsCutShort())
            ModelFileUnexpectedEnd(kind, p, id);
        file->EndChunk();
    }
    GUARD_END;
}
