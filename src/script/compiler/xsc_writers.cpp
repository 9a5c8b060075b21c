// The ".xsc" writers: one module per source file, nine chunks each, every
// field written little-endian one by one; chunk sizes are back-patched.
#include <cstdint>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/pak_stdio.h"
#include "script/compiler/int_cod.h"
#include "script/compiler/tree_nod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/extern_link.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/opcodes.h"
#include "script/scr_scaner.h"
#include "script/str_table.h"

namespace {

// Ids stored in the third byte of a chunk header. The numbers do not give the order in the module:
// SaveModule writes 1, 9, 2, 5, 3, 4, 6, 10 and then 7. They are part of the file's bytes, so
// renumbering one changes the format.
enum : uint8_t
{
    CHUNK_INFO = 1,
    CHUNK_EXP = 2,
    CHUNK_GLFNC = 3,
    CHUNK_CLS = 4,
    CHUNK_ID = 5,
    CHUNK_STR = 6,
    CHUNK_COD = 7,
    CHUNK_CLSINF = 8,
    CHUNK_DEP = 9,
    CHUNK_LNK = 10,
    CHUNK_FILEINFO = 11,
};

// Writes fields through the compiler's output and counts the bytes; the
// first short write makes every later one a no-op.
class cXscOut
{
public:
    cXscOut(cScrScaner* scaner, FILE* stream) : m_pScaner(scaner), m_pStream(stream) {}

    // The typed writers below all end here, so the byte count and the error state are kept in one
    // place. A count of 0 leaves the stream alone, which lets Text pass a null pointer with length
    // 0.
    cXscOut& Bytes(const void* bytes, int count)
    {
        if (m_bOk && count > 0)
            m_bOk = m_pScaner->Put(m_pStream, bytes, count) ? 1 : 0;
        // Tested again after the write, so the bytes of a write that failed are not counted.
        if (m_bOk)
            m_nSize += count;
        return *this;
    }
    cXscOut& U8(uint8_t value) { return Bytes(&value, 1); }
    cXscOut& U32(uint32_t value)
    {
        // Shifting gives the same bytes whatever the host's byte order: 0x01020304 goes out as 04
        // 03 02 01.
        const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        return Bytes(b, 4);
    }
    // The cast keeps the bit pattern, so -1 goes out as four bytes of 0xFF.
    cXscOut& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    // No terminator is written, so a reader needs the length, which the record writers store ahead
    // of the characters.
    cXscOut& Text(const char* text) { return Bytes(text, text ? static_cast<int>(std::strlen(text)) : 0); }
    // A record writer's result: its bytes are added (size by reference: it is
    // read only after the writer, an argument beside it, has run).
    cXscOut& Record(int written, const int& size)
    {
        // The record's bytes reached the stream through a cXscOut of their own, so here the size
        // is added without writing. A failure is taken over, which makes End of the enclosing
        // chunk return 0.
        if (!written)
            m_bOk = 0;
        else if (m_bOk)
            m_nSize += size;
        return *this;
    }

    int Ok() const { return m_bOk; }
    int Size() const { return m_nSize; }

private:
    cScrScaner* m_pScaner;
    FILE* m_pStream;
    // Nothing sets this back to 1 after a failure.
    int m_bOk = 1;
    // Counts this object's own bytes and those of nested records; a chunk's size field is taken
    // from it.
    int m_nSize = 0;
};

// Fills the 8 bytes that open a chunk. The size counts from the first header byte, so a chunk
// without a body has size 8; a size of 300 is stored as 2C 01 00 00.
void Header(uint8_t out[8], uint8_t id, uint32_t size)
{
    out[0] = 'J';
    out[1] = 'Q';
    out[2] = id;
    out[3] = 1;
    out[4] = uint8_t(size);
    out[5] = uint8_t(size >> 8);
    out[6] = uint8_t(size >> 16);
    out[7] = uint8_t(size >> 24);
}

// A chunk in the making: the header with size 8 at the start, rewritten
// with the final size when it ends.
class cChunk
{
public:
    cChunk(cScrScaner* scaner, FILE* stream, uint8_t id) : out(scaner, stream), m_pScaner(scaner), m_pStream(stream), m_nId(id)
    {
        // Taken before the header is written, because End must return to this exact place. A
        // negative position is kept and makes End fail.
        m_nStart = scaner->Mark(stream);
        uint8_t header[8];
        Header(header, id, 8);
        // The header goes through out, so its 8 bytes are already part of out.Size() when End
        // stores the final size.
        out.Bytes(header, 8);
    }
    // Must be called once the body is complete. There is no destructor that does it, so a chunk
    // left without End keeps the size 8 in its header.
    int End()
    {
        // After a failed write, or with no known start, the first header stays as it is and the
        // caller gets 0.
        if (!out.Ok() || m_nStart < 0)
            return 0;
        uint8_t header[8];
        Header(header, m_nId, static_cast<uint32_t>(out.Size()));
        // Patch also moves the stream back to its end, where the next chunk begins.
        return m_pScaner->Patch(m_pStream, m_nStart, header);
    }

    cXscOut out;

private:
    cScrScaner* m_pScaner;
    FILE* m_pStream;
    uint8_t m_nId;
    long m_nStart;
};

// Null counts as length 0, in step with cXscOut::Text, so a stored length and the characters that
// follow it agree.
int Length(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// Gives an empty string rather than null for a missing definition or name, so the result can go
// straight to strcmp in AddLink.
const char* Name(const cGlDef* def)
{
    const char* text = def ? ScrIdText(def->m_nName) : nullptr;
    return text ? text : "";
}

int Count(const cList<cGlDef*>* list)
{
    return list ? list->GetCount() : 0;
}

// A missing code node gives 0, so 0 alone does not tell a reader whether there is code.
int32_t Position(const cIntCod* code)
{
    return code ? static_cast<int32_t>(code->m_nNumber) : 0;
}

// A function record after its first word: type, parameter count, name
// length, address (code position or class slot offset), frame, a zero word,
// the name and the parameter types.
void FunctionRecord(cXscOut& out, const cGlDef* function, int32_t address)
{
    const char* name = Name(function);
    // Without a type array the count is written as 0, so the stored count matches the types that
    // follow the name.
    const int params = function->m_pParTypes ? function->m_nParams : 0;
    out.U32(static_cast<uint32_t>(function->m_nType)).U32(static_cast<uint32_t>(params));
    out.U32(static_cast<uint32_t>(Length(name))).I32(address).I32(function->m_nFrame).U32(0);
    out.Text(name);
    for (int i = 0; i < params; ++i)
        out.U32(static_cast<uint32_t>(function->m_pParTypes[i]));
}

// Bytes divided by 4, rounded toward minus infinity.
int32_t Words(int32_t bytes)
{
    // Integer division in C++ rounds toward zero, so negative values take their own path: -5
    // becomes -((5 + 3) / 4) = -2, and -4 becomes -(7 / 4) = -1. The 64-bit step lets the smallest
    // int32_t be negated without overflow.
    return bytes >= 0 ? bytes / 4 : -((-static_cast<int64_t>(bytes) + 3) / 4);
}

// Records that a file refers to a class by name. The list is shared by the whole compile and
// SaveLnk writes it out, so calls for a file must come before its SaveLnk. Without a list the call
// does nothing.
void AddLink(int file, int32_t reference, const char* name)
{
    cList<cExternLink*>* links = cTreeNod::m_pExternLinks;
    if (!links)
        return;
    for (int i = 0; i < links->GetCount(); ++i)
    {
        const cExternLink* link = (*links)[i];
        // Several slots of one table can refer to the same base class, so an equal entry ends the
        // call and the link is stored once per file.
        if (link->m_nLink == reference && link->m_nFile == file && link->m_szName && std::strcmp(link->m_szName, name) == 0)
            return;
    }
    cExternLink* link = snew<cExternLink>();
    link->m_nFile = file;
    link->m_nLink = reference;
    link->m_szName = sstrdup(name);
    links->Add(&link);
}

// The length of a hook array is not kept in the record; it is the static m_nBaseHooks. The count
// fields and the loop in WriteTables both use this function, so they stay equal.
int HookCount(const cGlDef* record)
{
    return record->m_pHooks && cScrScaner::m_nBaseHooks > 0 ? cScrScaner::m_nBaseHooks : 0;
}

int TableCount(const cGlDef* record)
{
    return record->m_pFncTable ? record->m_pFncTable->GetCount() : 0;
}

// The script function table and the hook table of a class or state.
void WriteTables(cXscOut& out, const cGlDef* record, int file, const cGlDef* scriptBase)
{
    // A function slot takes three words: code position, frame in words, link. The number of slots
    // is not written here; ExportCls and ExportClsSta have put it in their fixed part.
    for (int i = 0; i < TableCount(record); ++i)
    {
        const tGlFncEntry* entry = (*record->m_pFncTable)[i];
        int32_t position = Position(entry->m_pCode);
        int32_t words = 0;
        int32_t link = 0;
        if (entry->m_pDef)
        {
            words = Words(entry->m_pDef->m_nFrame);
            // A function from another file has no position in this module's code, so the slot
            // holds -1 and a link to the script base instead. The link is the negated name id plus
            // one: id 6 gives -7, and id 0 gives -1, which stays distinct from 0 for no link.
            if (entry->m_pDef->m_nFile != file && scriptBase)
            {
                position = -1;
                link = -(scriptBase->m_nName + 1);
                AddLink(file, link, Name(scriptBase));
            }
        }
        out.I32(position).I32(words).I32(link);
    }
    for (int i = 0; i < HookCount(record); ++i)
    {
        const tGlHookEntry& hook = record->m_pHooks[i];
        // Both forms take three words. A key of 4 is stored as -5 in the first word, but a key of
        // 0 gives -1, the same first word as the other form. The last word, -1 or 0, is what tells
        // the two apart.
        if (hook.m_nNativeClass == -1)
            out.I32(-1).I32(hook.m_nWordsOrKey).I32(-1);
        else
            out.I32(-(hook.m_nWordsOrKey + 1)).I32(hook.m_nNativeClass).I32(0);
    }
}

}   // namespace

int cScrScaner::Put(FILE* stream, const void* bytes, int count)
{
    GUARD_BEGIN("cScrScaner::Put");
    // Nothing to write counts as success, and the stream is not touched.
    if (count <= 0)
        return 1;
    // With an element size of 1 the result is a number of bytes, so a partial write is seen as a
    // failure.
    return PakFwrite(bytes, 1, static_cast<size_t>(count), stream) == static_cast<size_t>(count) ? 1 : 0;
    GUARD_END;
}

long cScrScaner::Mark(FILE* stream)
{
    GUARD_BEGIN("cScrScaner::Mark");
    return PakFtell(stream);
    GUARD_END;
}

// Overwrites the 8 header bytes at position and leaves the stream at its end. Length and content
// of the chunk body are not changed.
int cScrScaner::Patch(FILE* stream, long position, const void* header)
{
    GUARD_BEGIN("cScrScaner::Patch");
    if (PakFseek(stream, position, SEEK_SET) != 0)
        return 0;
    const int written = Put(stream, header, 8);
    // The seek runs whether or not the write succeeded, since later chunks are written at the
    // current position. A failed seek gives 0 even after a good write.
    return PakFseek(stream, 0, SEEK_END) == 0 ? written : 0;
    GUARD_END;
}

// Compares pointers, not names, so a different function with the same name is not found. The
// result is the index in the class's function list, or -1, which is also the answer for a missing
// class or list.
int cScrScaner::IsFunctionFromClass(cGlDef* scriptClass, cGlDef* function)
{
    GUARD_BEGIN("cScrScaner::IsFunctionFromClass");
    if (!scriptClass || !scriptClass->m_pFncs)
        return -1;
    for (int i = 0; i < scriptClass->m_pFncs->GetCount(); ++i)
        if ((*scriptClass->m_pFncs)[i] == function)
            return i;
    return -1;
    GUARD_END;
}

int cScrScaner::ExportFncKey(FILE* stream, cImpTree* key, int& size)
{
    (void)stream;
    (void)key;
    size = 0;
    return 1;
}

int cScrScaner::ExportVarKey(FILE* stream, cImpTree* key, int& size)
{
    (void)stream;
    (void)key;
    size = 0;
    return 1;
}

// Writes a fixed part of six words, then the name. An entry that is not a class gets zero for both
// counts and for the object size, but keeps its kind, flags and name.
int cScrScaner::ExportClass(FILE* stream, cImpTree* entry, int& size)
{
    GUARD_BEGIN("cScrScaner::ExportClass");
    cXscOut out(this, stream);
    const bool isClass = entry->m_nKind == cImpTree::KIND_CLASS;
    const int fncs = isClass && entry->m_pFncKeys ? entry->m_pFncKeys->GetCount() : 0;
    const int vars = isClass && entry->m_pVarKeys ? entry->m_pVarKeys->GetCount() : 0;
    out.U32(static_cast<uint32_t>(fncs)).U32(static_cast<uint32_t>(vars));
    // The kind is narrowed to a signed byte first, so a byte value of 0xFF is written as -1 and
    // not as 255.
    out.I32(static_cast<int8_t>(entry->m_nKind)).U32(static_cast<uint32_t>(Length(entry->m_szName)));
    out.U32(isClass ? static_cast<uint32_t>(entry->m_nObjSize) : 0u).U32(entry->m_nFlags).Text(entry->m_szName);
    for (int i = 0; i < fncs; ++i)
    {
        int keySize = 0;
        out.Record(ExportFncKey(stream, (*entry->m_pFncKeys)[i], keySize), keySize);
    }
    for (int i = 0; i < vars; ++i)
    {
        int keySize = 0;
        out.Record(ExportVarKey(stream, (*entry->m_pVarKeys)[i], keySize), keySize);
    }
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

int cScrScaner::ExportGlFnc(FILE* stream, cGlDef* function, int& size)
{
    GUARD_BEGIN("cScrScaner::ExportGlFnc");
    cXscOut out(this, stream);
    // The same first word that ExportClsFnc puts before a full record; an index of 0 or more would
    // mean that no record follows.
    out.I32(-1);
    // The address of a global function is its code position, while ExportClsFnc passes the
    // definition's offset.
    FunctionRecord(out, function, Position(function->m_pCode));
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

// Writes either a full record or a reference of 4 bytes. An index of 2 writes just the word 2; a
// negative index is written and followed by the record itself. The reported size differs
// accordingly, so callers must use it.
int cScrScaner::ExportClsFnc(FILE* stream, cGlDef* function, int& size, int referenceIndex)
{
    GUARD_BEGIN("cScrScaner::ExportClsFnc");
    cXscOut out(this, stream);
    out.I32(referenceIndex);
    if (referenceIndex < 0)
        FunctionRecord(out, function, function->m_nOffset);
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

// Writes 16 fixed bytes and then the name, so a variable with a two-letter name takes 18 bytes.
int cScrScaner::ExportClsVar(FILE* stream, cGlDef* variable, int& size)
{
    GUARD_BEGIN("cScrScaner::ExportClsVar");
    cXscOut out(this, stream);
    const char* name = Name(variable);
    out.U32(static_cast<uint32_t>(variable->m_nType)).U32(static_cast<uint32_t>(Length(name)));
    out.I32(variable->m_nOffset).U32(0).Text(name);
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

// Writes seven words, the name, the functions and then the two tables. The counts stand in the
// fixed part, because the lists that follow carry no lengths of their own.
int cScrScaner::ExportClsSta(FILE* stream, cGlDef* state, cGlDef* scriptBase, int classFileIndex, int& size,
                             cGlDef* ownerClass)
{
    GUARD_BEGIN("cScrScaner::ExportClsSta");
    cXscOut out(this, stream);
    const char* name = Name(state);
    const int fncs = Count(state->m_pFncs);
    out.U32(static_cast<uint32_t>(state->m_nType)).U32(static_cast<uint32_t>(Length(name)));
    out.I32(state->m_nOffset).U32(0).U32(static_cast<uint32_t>(fncs));
    out.U32(static_cast<uint32_t>(TableCount(state))).U32(static_cast<uint32_t>(HookCount(state))).Text(name);
    for (int i = 0; i < fncs; ++i)
    {
        cGlDef* function = (*state->m_pFncs)[i];
        int recordSize = 0;
        // A function that the owner class lists too is written as its index there; another one is
        // written in full. The index can be resolved because ExportCls puts the class's functions
        // before its states.
        out.Record(ExportClsFnc(stream, function, recordSize, IsFunctionFromClass(ownerClass, function)), recordSize);
    }
    // The owner class's file and script base are used for the state's tables, so foreign functions
    // in a state are linked like those in the class.
    WriteTables(out, state, classFileIndex, scriptBase);
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

// Writes a fixed part of 48 bytes, the two names, then functions, variables, states and tables.
// Functions must stay ahead of states, whose records may point back to them by index.
int cScrScaner::ExportCls(FILE* stream, cGlDef* scriptClass, int& size)
{
    GUARD_BEGIN("cScrScaner::ExportCls");
    cXscOut out(this, stream);
    const bool native = scriptClass->m_nBaseKind == cGlDef::BASE_NATIVE;
    // m_nBase has two meanings: for a native base it is written to the record as it stands,
    // otherwise it is an index for ScrClassAt, and a negative one means no script base.
    cGlDef* scriptBase = !native && scriptClass->m_nBase >= 0 ? ScrClassAt(scriptClass->m_nBase) : nullptr;
    const char* name = Name(scriptClass);
    const char* baseName = scriptBase ? Name(scriptBase) : "";
    const int fncs = Count(scriptClass->m_pFncs);
    const int vars = Count(scriptClass->m_pVars);
    const int states = Count(scriptClass->m_pStates);
    out.U32(static_cast<uint32_t>(Length(name))).U32(static_cast<uint32_t>(Length(baseName)));
    out.U32(static_cast<uint32_t>(scriptClass->m_nSize)).U8(static_cast<uint8_t>(scriptClass->m_nBaseKind));
    // Three zero bytes follow each single-byte field, so the next word starts at a multiple of
    // four within the record: the base kind is at offset 12, the native index at 16, the flag at
    // 20 and the variable count at 24.
    out.U8(0).U8(0).U8(0).I32(native ? scriptClass->m_nBase : -1).U8(native ? 1 : 0).U8(0).U8(0).U8(0);
    out.U32(static_cast<uint32_t>(vars)).U32(static_cast<uint32_t>(fncs)).U32(static_cast<uint32_t>(states));
    out.U32(static_cast<uint32_t>(TableCount(scriptClass))).U32(static_cast<uint32_t>(HookCount(scriptClass)));
    out.U32(scriptClass->m_nFlags).Text(name).Text(baseName);
    for (int i = 0; i < fncs; ++i)
    {
        int recordSize = 0;
        // The index -1 asks for the full record, since this is the list that state functions refer
        // to.
        out.Record(ExportClsFnc(stream, (*scriptClass->m_pFncs)[i], recordSize, -1), recordSize);
    }
    for (int i = 0; i < vars; ++i)
    {
        int recordSize = 0;
        out.Record(ExportClsVar(stream, (*scriptClass->m_pVars)[i], recordSize), recordSize);
    }
    for (int i = 0; i < states; ++i)
    {
        int recordSize = 0;
        out.Record(ExportClsSta(stream, (*scriptClass->m_pStates)[i], scriptBase, scriptClass->m_nFile, recordSize,
                                scriptClass),
                   recordSize);
    }
    WriteTables(out, scriptClass, scriptClass->m_nFile, scriptBase);
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

// Writes the number of strings, then the lengths, then the characters without terminators. The
// strings of a file are a run of the shared table plus the late ones, which are listed by index.
int cScrScaner::ExportStrTbl(FILE* stream, cStrTable* table, int& size, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::ExportStrTbl");
    cXscOut out(this, stream);
    const int total = table ? table->GetCount() : 0;
    int first = info->m_nFirstString;
    int count = info->m_nStrings;
    // A start outside the table becomes the end of the table, which leaves an empty run.
    if (first < 0 || first > total)
        first = total;
    // Compared with total - first, because first + count could overflow. With 10 strings, a start
    // of 7 and a count of 5, the run is cut to 3.
    if (count < 0 || count > total - first)
        count = total - first;
    const cList<int32_t>* late = info->m_pLateStrings;
    const int lateCount = late ? late->GetCount() : 0;
    // Joins both sources into one numbering: with a run of 3, i = 2 reads table entry first + 2
    // and i = 3 reads the first late index.
    const auto name = [&](int i) { return table->GetName(i < count ? first + i : (*late)[i - count]); };
    out.U32(static_cast<uint32_t>(count + lateCount));
    for (int i = 0; i < count + lateCount; ++i)
        out.U32(static_cast<uint32_t>(Length(name(i))));
    for (int i = 0; i < count + lateCount; ++i)
        out.Text(name(i));
    size = out.Size();
    return out.Ok();
    GUARD_END;
}

int cScrScaner::SaveInfo(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveInfo");
    (void)info;
    uint8_t header[10];
    // The length is fixed at 8 header bytes plus 2 body bytes, so the final size is known at once
    // and no patching is needed.
    Header(header, CHUNK_INFO, 10);
    header[8] = header[9] = 1;
    return Put(stream, header, 10);
    GUARD_END;
}

int cScrScaner::SaveFileInfo(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveFileInfo");
    (void)info;
    cChunk chunk(this, stream, CHUNK_FILEINFO);
    chunk.out.U32(0);
    return chunk.End();
    GUARD_END;
}

// Passes over the shared include list three times: count, lengths, texts. The file test must be
// the same in each pass, or the count no longer fits the data. Names of 1 and 4 characters give
// the words 2, 1, 4 and then 5 characters.
int cScrScaner::SaveDependencies(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveDependencies");
    cChunk chunk(this, stream, CHUNK_DEP);
    const cList<tScrInclude>* includes = cTreeNod::m_pIncludes;
    const int all = includes ? includes->GetCount() : 0;
    int count = 0;
    for (int i = 0; i < all; ++i)
        if ((*includes)[i].m_nFile == info->m_nFile)
            ++count;
    chunk.out.U32(static_cast<uint32_t>(count));
    for (int i = 0; i < all; ++i)
        if ((*includes)[i].m_nFile == info->m_nFile)
            chunk.out.U32(static_cast<uint32_t>(Length(m_pStrings->GetName((*includes)[i].m_nString))));
    for (int i = 0; i < all; ++i)
        if ((*includes)[i].m_nFile == info->m_nFile)
            chunk.out.Text(m_pStrings->GetName((*includes)[i].m_nString));
    return chunk.End();
    GUARD_END;
}

// Writes the import table without filtering by file. A missing table is written as a count of 0.
int cScrScaner::SaveExp(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveExp");
    (void)info;
    cChunk chunk(this, stream, CHUNK_EXP);
    const cList<cImpTree*>* inf = cScrScaner::m_pInfTable;
    const int count = inf ? inf->GetCount() : 0;
    chunk.out.U32(static_cast<uint32_t>(count)).U32(static_cast<uint32_t>(m_nStFncCount));
    chunk.out.U32(static_cast<uint32_t>(m_nStVarCount));
    for (int i = 0; i < count; ++i)
    {
        int size = 0;
        chunk.out.Record(ExportClass(stream, (*inf)[i], size), size);
    }
    return chunk.End();
    GUARD_END;
}

// Writes the links of one file, including those that AddLink collects while SaveCls runs, so it
// must come after SaveCls for the same file.
int cScrScaner::SaveLnk(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveLnk");
    const cList<cExternLink*>* links = cTreeNod::m_pExternLinks;
    // A missing list fails before a byte is written, while a list with no entry for this file
    // gives a chunk with count 0.
    if (!links)
        return 0;
    cChunk chunk(this, stream, CHUNK_LNK);
    int count = 0;
    for (int i = 0; i < links->GetCount(); ++i)
        if ((*links)[i]->m_nFile == info->m_nFile)
            ++count;
    chunk.out.U32(static_cast<uint32_t>(count));
    for (int i = 0; i < links->GetCount(); ++i)
    {
        const cExternLink* link = (*links)[i];
        if (link->m_nFile != info->m_nFile)
            continue;
        chunk.out.I32(link->m_nLink).I32(link->m_nFile).U32(static_cast<uint32_t>(Length(link->m_szName)));
        chunk.out.Text(link->m_szName);
    }
    return chunk.End();
    GUARD_END;
}

// Writes the count of the definitions that belong to one file, then the record
// exportOne makes of each of them, in table order.
template <class tExport>
static void PutFileRecords(cChunk& chunk, const cList<cGlDef*>* table, int file, tExport exportOne)
{
    const int all = Count(table);
    int count = 0;
    // Empty slots are left out here and in the loop below. Both tests must agree, because the
    // count is written before the records.
    for (int i = 0; i < all; ++i)
        if ((*table)[i] && (*table)[i]->m_nFile == file)
            ++count;
    chunk.out.U32(static_cast<uint32_t>(count));
    for (int i = 0; i < all; ++i)
    {
        if (!(*table)[i] || (*table)[i]->m_nFile != file)
            continue;
        int size = 0;
        chunk.out.Record(exportOne((*table)[i], size), size);
    }
}

int cScrScaner::SaveGlFnc(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveGlFnc");
    cChunk chunk(this, stream, CHUNK_GLFNC);
    PutFileRecords(chunk, cTreeNod::m_pGlFncTable, info->m_nFile,
                   [&](cGlDef* def, int& size) { return ExportGlFnc(stream, def, size); });
    return chunk.End();
    GUARD_END;
}

int cScrScaner::SaveClsInf(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveClsInf");
    (void)info;
    cChunk chunk(this, stream, CHUNK_CLSINF);
    const cList<cGlDef*>* classes = cTreeNod::ClassTable();
    const int count = Count(classes);
    chunk.out.U32(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i)
        chunk.out.U32(static_cast<uint32_t>(Length(Name((*classes)[i]))));
    for (int i = 0; i < count; ++i)
        chunk.out.Text(Name((*classes)[i]));
    return chunk.End();
    GUARD_END;
}

// Writing the classes also extends the shared link list through WriteTables, so this step does
// more than fill its own chunk.
int cScrScaner::SaveCls(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveCls");
    cChunk chunk(this, stream, CHUNK_CLS);
    PutFileRecords(chunk, cTreeNod::ClassTable(), info->m_nFile,
                   [&](cGlDef* def, int& size) { return ExportCls(stream, def, size); });
    return chunk.End();
    GUARD_END;
}

int cScrScaner::SaveID(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveID");
    (void)info;
    cChunk chunk(this, stream, CHUNK_ID);
    return chunk.End();
    GUARD_END;
}

int cScrScaner::SaveStr(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveStr");
    cChunk chunk(this, stream, CHUNK_STR);
    int size = 0;
    chunk.out.Record(ExportStrTbl(stream, m_pStrings, size, info), size);
    return chunk.End();
    GUARD_END;
}

// Writes the instructions of one file, 8 bytes each, from its range of the shared code array.
int cScrScaner::SaveCod(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveCod");
    if (!m_pCode)
        return 0;
    int first = info->m_nFirstCode;
    int count = info->m_nCodeCount;
    // The range is cut to the code that exists: with 100 instructions, a start of 90 and a count
    // of 20, 10 are written.
    if (first < 0 || first > m_nCodeCount)
        first = m_nCodeCount;
    if (count < 0 || count > m_nCodeCount - first)
        count = m_nCodeCount - first;
    cChunk chunk(this, stream, CHUNK_COD);
    chunk.out.U32(static_cast<uint32_t>(count));
    // Records go out in batches: one output call per instruction field made
    // the writing cost more than the compiling of simple code.
    uint8_t batch[512 * 8];
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        const _tScrCod& code = m_pCode[first + i];
        uint8_t* record = batch + used;
        record[0] = uint8_t(code.m_nOperand);
        record[1] = uint8_t(code.m_nOperand >> 8);
        record[2] = uint8_t(code.m_nOperand >> 16);
        record[3] = uint8_t(code.m_nOperand >> 24);
        record[4] = code.m_nGroup;
        record[5] = code.m_nOp;
        // The buffer is not initialised and is used again, so the two spare bytes must be cleared
        // for each record.
        record[6] = 0;
        record[7] = 0;
        used += 8;
        if (used == int(sizeof(batch)))
        {
            chunk.out.Bytes(batch, used);
            used = 0;
        }
    }
    // Sends what is left. For 1000 instructions that is 488 records after one full batch of 512;
    // for none, or an exact multiple of 512, used is 0 and nothing is written.
    chunk.out.Bytes(batch, used);
    return chunk.End();
    GUARD_END;
}

// Stops at the first writer that fails and returns 0, with the earlier chunks already in the
// stream. The stream must be seekable and stand at its end, because patching a chunk moves it
// there. SaveCls has to stay ahead of SaveLnk, which writes the links it adds.
int cScrScaner::SaveModule(FILE* stream, cFileInfo* info)
{
    GUARD_BEGIN("cScrScaner::SaveModule");
    return SaveInfo(stream, info) && SaveDependencies(stream, info) && SaveExp(stream, info) && SaveID(stream, info) &&
                   SaveGlFnc(stream, info) && SaveCls(stream, info) && SaveStr(stream, info) && SaveLnk(stream, info) &&
                   SaveCod(stream, info)
               ? 1
               : 0;
    GUARD_END;
}
