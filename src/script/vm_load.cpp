// Project loading: finding a project by name, telling compiled files from
// source, the chunk loop and the loaded-projects keys.
#include <climits>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "script/class_manager.h"
#include "script/file_info.h"
#include "script/mem_scaner.h"
#include "script/str_hash.h"
#include "script/str_table.h"
#include "script/vm.h"
#include "script/xsc_reader.h"

namespace {

const char* const kExportFile = "scripts/scripter.exp";
const uint16_t kReadMode = 257;

// A tracked text block that frees itself: a project key, or a key with an
// extension appended.
class cKeyText
{
public:
    // The block holds both texts and one terminator: "A/B" with ".xsc" takes 3 + 4 + 1 = 8 bytes.
    // Built from a name alone, it is large enough for TestForDuplicates to write the key over it,
    // because a key is never longer than its name.
    cKeyText(const char* text, const char* suffix = "")
    {
        const size_t a = CrtStrlen(text), b = CrtStrlen(suffix);
        m_szText = static_cast<char*>(cDebugSystem::SafeMalloc(a + b + 1));
        CrtMemcpy(m_szText, text, a);
        // The count b + 1 brings the suffix's terminator along and so ends the joined text. With
        // an empty suffix it copies just the terminator.
        CrtMemcpy(m_szText + a, suffix, b + 1);
    }
    ~cKeyText() { cDebugSystem::SafeFree(m_szText); }
    // Copying is barred because two objects would then free the same block.
    cKeyText(const cKeyText&) = delete;
    cKeyText& operator=(const cKeyText&) = delete;
    char* Get() const { return m_szText; }

private:
    char* m_szText;
};

// A missing file manager gives null just like a null name, so callers have one test for failure.
cFile* OpenFile(const char* name)
{
    return fileManager && name ? fileManager->Open(name, kReadMode) : nullptr;
}

}   // namespace

// Builds the key from the name up to its last dot, with slashes unified and a-z raised:
// "scripts\main.spj" and "Scripts/Main.xsc" both give "SCRIPTS/MAIN". The key buffer must hold the
// whole name and its terminator. Returns 1 when the key is already filed; it does not file the key
// itself, which is left to the loaders once they succeed.
int cVMachine::TestForDuplicates(const char* name, char* key, char** unused)
{
    GUARD_BEGIN("cVMachine::TestForDuplicates");
    (void)unused;
    const size_t length = CrtStrlen(name);
    const char* dot = CrtStrrchr(name, '.');
    // A dot in first place does not count as the start of an extension, since cutting there would
    // leave an empty key.
    if (dot && dot != name)
    {
        const size_t keyLength = static_cast<size_t>(dot - name);
        for (size_t i = 0; i < keyLength; ++i)
        {
            char c = name[i];
            if (c == '\\')
                c = '/';
            else if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            key[i] = c;
        }
        key[keyLength] = 0;
    }
    else
        CrtMemcpy(key, name, length + 1);
    if (!m_pProjects)
    {
        // The table is made on first use here. The loaders add their key later without a null
        // test, so they must have called this method first.
        m_pProjects = snew<cStrHash>(cStrHash::DEFAULT_BUCKETS);
        return 0;
    }
    return m_pProjects->Get(key) ? 1 : 0;
    GUARD_END;
}

// May be called repeatedly: SmartLoadPrj by name calls it before trying the source file, and the
// overload taking a file calls it again.
void cVMachine::NeedCompiler()
{
    GUARD_BEGIN("cVMachine::NeedCompiler");
    if (m_pCompiler)
        return;
    m_pCompiler = snew<cScrMemScaner>();
    if (!m_pCompiler->Init(kExportFile))
    {
        // A compiler whose Init failed must not stay in m_pCompiler, or the test at the top would
        // take it for a ready one on the next call.
        quietsdelete(m_pCompiler);
        ENGINE_ERROR(CH_SCRIPT, "Could not open script EXPort file!\n");
    }
    GUARD_END;
}

// Loads the compiler's output files in list order and stops at the first failure. Needs
// m_pCompiler set and releases it on success and on failure alike. Modules loaded before a failure
// stay in place, so the callers roll back to a mark of their own.
int cVMachine::LoadCompiled(unsigned mask)
{
    GUARD_BEGIN("cVMachine::LoadCompiled");
    int loaded = 1;
    const cList<cFileInfo*>* files = m_pCompiler->GetFiles();
    // A null or empty list leaves loaded at 1. The null name keeps LoadPrj from filing a key for
    // these in-memory files.
    for (int i = 0; loaded && files && i < files->GetCount(); ++i)
        loaded = LoadPrj((*files)[i]->m_pMemFile, mask, nullptr);
    // Released after the loop because LoadPrj reads straight from each file's m_pMemFile.
    m_pCompiler->ResetFiles();
    quietsdelete(m_pCompiler);
    return loaded;
    GUARD_END;
}

namespace {

// The value a newly loaded project's key is filed with: one more than the
// number of keys filed so far, so the values give the load order (a saved
// game lists its projects in that order: loading them again in another
// order would give other class indices and code positions).
int ScrNextProjectOrder(const cStrHash* projects)
{
    // With two keys filed the result is 3. The count starts at each bucket's m_pNext, so the entry
    // in the table itself is not counted. Callers work out this value before Add runs, so the new
    // key does not count itself.
    int count = 0;
    for (int bucket = 0; bucket < projects->GetDim(); ++bucket)
        for (const cHNod* node = projects->GetTableEntry(bucket)->m_pNext; node; node = node->m_pNext)
            ++count;
    return count + 1;
}

}   // namespace

// For "scripts/main.spj" it tries "SCRIPTS/MAIN.xsc", then the name as given, then
// "SCRIPTS/MAIN.spj". A compiled file therefore wins over its source. A project already filed
// returns 1 without opening a file.
int cVMachine::SmartLoadPrj(const char* name, unsigned mask)
{
    GUARD_BEGIN("cVMachine::SmartLoadPrj");
    if (!name || !*name)
        return 0;
    cKeyText key(name);
    if (TestForDuplicates(name, key.Get(), nullptr))
        return 1;
    cFile* file = OpenFile(cKeyText(key.Get(), ".xsc").Get());
    if (!file)
    {
        NeedCompiler();
        file = OpenFile(name);
    }
    if (!file)
        file = OpenFile(cKeyText(key.Get(), ".spj").Get());
    if (!file)
    {
        quietsdelete(m_pCompiler);
        return 0;
    }
    const int loaded = SmartLoadPrj(file, mask);
    // The source path has already released the compiler in LoadCompiled; this catches a file
    // opened under the given name that turned out to be compiled. It relies on quietsdelete
    // clearing the pointer.
    quietsdelete(m_pCompiler);
    // Registered only now: a load that failed is not reported as loaded later.
    if (loaded)
        m_pProjects->Add(key.Get(), ScrNextProjectOrder(m_pProjects));
    return loaded;
    GUARD_END;
}

// Chooses the route by content, not by extension: a file starting with "JQ" goes to the chunk
// loop, anything else to the compiler. A file shorter than two bytes is closed and refused.
int cVMachine::SmartLoadPrj(cFile* file, unsigned mask)
{
    GUARD_BEGIN("cVMachine::SmartLoadPrj");
    if (!file)
        return 0;
    // The class count before loading is the index of the first class this load adds, which is
    // where Relink is told to start.
    const int firstClass = m_nClasses;
    tScrLoadMark mark;
    TakeMark(mark);
    char signature[2];
    if (file->Read(signature, 2) != 2)
    {
        cFileManager::Close(file);
        return 0;
    }
    // Goes back over the two bytes just read, so that the chunk loop or the compiler sees the file
    // from its start.
    file->Seek(0, 0);
    if (signature[0] == 'J' && signature[1] == 'Q')
    {
        const int loaded = LoadPrj(file, mask, nullptr);
        cFileManager::Close(file);
        if (!loaded)
            ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
    }
    else
    {
        NeedCompiler();
        if (!m_pCompiler->CompileProject(file))
        {
            // LoadCompiled below uses m_pCompiler untested, so this branch depends on ENGINE_ERROR
            // not returning.
            quietsdelete(m_pCompiler);
            ENGINE_ERROR(CH_SCRIPT, "Could not compile main project!\n");
        }
        if (!LoadCompiled(mask))
        {
            // LoadChunks has undone just the module file that failed. If the third of three files
            // fails, this takes the first two out as well.
            Rollback(mark);
            ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
        }
    }
    if (!Relink(firstClass))
        ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
    return 1;
    GUARD_END;
}

// Loads compiled chunks without looking at the signature, and leaves the file open for the caller.
// Relink runs even when the project was already loaded.
int cVMachine::DumbLoadPrj(cFile* file, unsigned mask, const char* name)
{
    GUARD_BEGIN("cVMachine::DumbLoadPrj");
    const int firstClass = m_nClasses;
    cKeyText key(name ? name : "");
    const int already = name && TestForDuplicates(name, key.Get(), nullptr);
    // The name is withheld from LoadPrj, which would otherwise file the key before Relink has run.
    if (!already && !LoadPrj(file, mask, nullptr))
        ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
    if (!Relink(firstClass))
        ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
    // The key goes in once the project is linked and verified.
    if (name && !already)
        m_pProjects->Add(key.Get(), ScrNextProjectOrder(m_pProjects));
    return 1;
    GUARD_END;
}

// Opens the name exactly as given and closes the file on every path, including a throw. Unlike
// SmartLoadPrj and DumbLoadPrj, it does not call Relink.
int cVMachine::LoadPrj(const char* name, unsigned mask)
{
    GUARD_BEGIN("cVMachine::LoadPrj");
    if (!name)
        return 0;
    cKeyText key(name);
    if (TestForDuplicates(name, key.Get(), nullptr))
        return 1;
    cFile* file = OpenFile(name);
    if (!file)
        return 0;
    int loaded = 0;
    try
    {
        loaded = LoadChunks(file, mask);
    }
    catch (...)
    {
        cFileManager::Close(file);
        throw;
    }
    cFileManager::Close(file);
    if (loaded)
        m_pProjects->Add(key.Get(), ScrNextProjectOrder(m_pProjects));
    return loaded;
    GUARD_END;
}

// The caller keeps the file and closes it. With a null name there is no duplicate test and no key
// is filed.
int cVMachine::LoadPrj(cFile* file, unsigned mask, const char* name)
{
    GUARD_BEGIN("cVMachine::LoadPrj");
    if (!file)
        return 0;
    cKeyText key(name ? name : "");
    if (name && TestForDuplicates(name, key.Get(), nullptr))
        return 1;
    if (!LoadChunks(file, mask))
        return 0;
    if (name)
        m_pProjects->Add(key.Get(), ScrNextProjectOrder(m_pProjects));
    return 1;
    GUARD_END;
}

// Compiles text from memory and loads the result with SCR_LOAD_MASK. No key is filed and Relink is
// not called here.
int cVMachine::ParseBuffer(const char* text, int length)
{
    GUARD_BEGIN("cVMachine::ParseBuffer");
    if (!text)
        return 0;
    tScrLoadMark mark;
    TakeMark(mark);
    NeedCompiler();
    if (!m_pCompiler->CompileBuffer(text, length))
    {
        quietsdelete(m_pCompiler);
        ENGINE_ERROR(CH_SCRIPT, "Could not compile file!\n");
    }
    if (!LoadCompiled(SCR_LOAD_MASK))
    {
        Rollback(mark);
        ENGINE_ERROR(CH_SCRIPT, "Could not load the project!\n");
    }
    return 1;
    GUARD_END;
}

// Makes a file load all or nothing: the mark is taken before the first chunk, and both a zero
// result and a throw roll back to it. The record readers can therefore return 0 halfway and leave
// what they already added.
int cVMachine::LoadChunks(cFile* file, unsigned mask)
{
    GUARD_BEGIN("cVMachine::LoadChunks");
    tScrLoadMark mark;
    TakeMark(mark);
    int loaded = 0;
    try
    {
        loaded = ChunkLoop(file, mask);
    }
    catch (...)
    {
        Rollback(mark);
        throw;
    }
    // A damaged file leaves nothing of itself behind.
    if (!loaded)
        Rollback(mark);
    return loaded;
    GUARD_END;
}

// The outer loop runs once per module and the inner one once per chunk; a code chunk ends the
// module. Success is returned in one place, when the file ends exactly where a header would begin.
int cVMachine::ChunkLoop(cFile* file, unsigned mask)
{
    GUARD_BEGIN("cVMachine::ChunkLoop");
    for (;;)
    {
        // A new module starts here.
        m_nStrBase = m_pStrings ? m_pStrings->GetCount() : 0;
        // The bases are the totals so far. If earlier modules left 100 code records, this module's
        // address 20 becomes 120.
        m_nCodeBase = m_nCodeLen;
        m_nClassBase = m_nClasses;
        m_nGlFncBase = m_nGlFncs;
        for (;;)
        {
            tXscChunkHeader header;
            const int64_t at = file->GetPos();
            const int got = XscReadChunkHeader(file, header);
            if (got == 0)
                return 1;
            if (got < 0)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Script project: the file ends inside a chunk header\n");
                return 0;
            }
            const int id = header.m_nId;
            if (id < SCRCHUNK_INFO || id > SCRCHUNK_LNK)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Unknown CHUNK !: %i\n", id);
                return 0;
            }
            // The stored size includes the header. Widening to 64 bits before subtracting makes a
            // size of 0 come out negative and be refused, where unsigned arithmetic would wrap to
            // a huge value.
            const int64_t payload = int64_t(header.m_nSize) - XSC_CHUNK_HEADER;
            if (payload < 0 || payload > file->GetSize() - file->GetPos())
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Script project: chunk %s at offset %lld has a bad size (%u)\n",
                                        XscChunkName(id), static_cast<long long>(at), header.m_nSize);
                return 0;
            }
            const int64_t end = file->GetPos() + payload;
            // Chunks outside the mask are stepped over unread. A code chunk skipped here does not
            // end the module, since the bases move only after one that was loaded.
            if (id == SCRCHUNK_INFO || !(mask & XscChunkMaskBit(id)))
            {
                file->Seek(payload, 1);
                continue;
            }
            cXscReader in(file, payload);
            int read = 0;
            switch (id)
            {
            case SCRCHUNK_EXP: read = LoadExp(in); break;
            case SCRCHUNK_GLFNC: read = LoadGlFnc(in); break;
            case SCRCHUNK_CLS: read = LoadCls(in); break;
            case SCRCHUNK_STR: read = LoadStr(in); break;
            case SCRCHUNK_COD: read = LoadCod(in); break;
            case SCRCHUNK_CLSINF: read = LoadClsInf(in, nullptr); break;
            case SCRCHUNK_DEP: read = LoadDep(in); break;
            case SCRCHUNK_LNK: read = LoadLnk(in); break;
            default:
                // The identifier chunk reads nothing, not even to its end:
                // the next header is read right after this one.
                if (!LoadID(in))
                    break;
                continue;
            }
            if (!read)
            {
                cDebugSystem::SendToLog(CH_SCRIPT, "Script project: damaged %s chunk at offset %lld\n", XscChunkName(id),
                                        static_cast<long long>(at));
                return 0;
            }
            // A reader that took less than the chunk holds leaves the rest.
            if (file->GetPos() != end)
                file->Seek(end, 0);
            if (id == SCRCHUNK_COD)
            {
                // Must run while the base fields still describe this module; the outer loop moves
                // them on straight afterwards.
                if (!Relocate())
                    return 0;
                break;
            }
        }
    }
    GUARD_END;
}
