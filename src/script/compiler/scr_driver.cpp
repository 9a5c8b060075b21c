// The compiler driver: the project loop, parsing of one source, the pass
// sequence, the output file and the per-compile resets.
#include <cstdio>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"
#include "script/compiler/int_cod.h"
#include "script/compiler/scr_error.h"
#include "script/opcodes.h"
#include "script/compiler/scr_driver_util.h"
#include "script/compiler/scr_lexer.h"
#include "script/compiler/scr_parse.h"
#include "script/compiler/tree_check.h"
#include "script/compiler/tree_nod.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/script_types.h"
#include "script/str_hash.h"
#include "script/str_table.h"

namespace {

const uint16_t kReadMode = 257;

// A missing file manager or a null name looks like a file that did not open, so callers have a
// single case to test.
cFile* OpenByName(const char* name)
{
    return fileManager && name ? fileManager->Open(name, kReadMode) : nullptr;
}

}   // namespace

// Cuts the name at its last dot, so "a.b.scr" gives "a.b". The buffer behind out must hold
// SCR_NAME_BUFFER bytes; the limit leaves room for a four-character extension and the final zero.
// Nothing is written to out on failure.
int ScrBaseName(const char* name, char* out)
{
    const char* dot = std::strrchr(name, '.');
    const size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (length + 4 >= SCR_NAME_BUFFER)
    {
        // Cutting it could compile another file than the one listed.
        cDebugSystem::SendToLog(CH_SCRIPT, "ERROR: Source name too long while compiling: %.40s...\n", name);
        return 0;
    }
    std::memcpy(out, name, length);
    out[length] = 0;
    return 1;
}

void ScrReadProjectLines(cFile* project, cStrTable* pending)
{
    int64_t length = 0;
    char* text = cFileManager::ReadText(project, &length);
    if (!text)
        return;
    char line[SCR_PROJECT_LINE + 1];
    int used = 0;
    // The loop runs one step past the text and reads a zero there, which ends a last line that has
    // no line break. For "a\r\nb" the '\r' adds a, the '\n' finds an empty line and adds nothing,
    // and the extra step adds b.
    for (int64_t i = 0; i <= length; ++i)
    {
        const char c = i < length ? text[i] : 0;
        const bool end = c == '\n' || c == '\r' || c == 0;
        if (!end)
            line[used++] = c;
        // A line longer than the line buffer continues as the next read.
        if (end || used == SCR_PROJECT_LINE)
        {
            line[used] = 0;
            if (used > 0)
                pending->Add(line);
            used = 0;
        }
    }
    cDebugSystem::SafeFree(text);
}

void ScrFollowIncludes(cTreeNod* list, cStrHash* parsed, cStrTable* pending, cStrTable* strings)
{
    // Every node is examined, the last one too: a source made of includes
    // alone still brings its files in.
    for (cTreeNod* node = list; node; node = node->m_pNext)
    {
        if (node->m_nKind != NODE_INCLUDE)
            continue;
        const char* name = strings ? strings->GetName(node->m_nIdx) : nullptr;
        // Only sources already parsed are left out. One that is still waiting can be queued twice,
        // and CompileIntern drops the second entry when it gets there.
        if (name && !parsed->Get(name))
            pending->Add(name);
    }
}

void ScrDropList(cTreeNod* list)
{
    // Null is accepted, so ParseOne can pass on whatever a failed parse left behind.
    if (!list)
        return;
    list->Release();
    sdelete(list);
}

cScrScaner::cScrScaner()
{
    GUARD_BEGIN("cScrScaner::cScrScaner");
    m_pFiles = snew<cList<cFileInfo*>>(1, 1);
    m_pIds = snew<cStrTable>();
    m_pIds->AddHash();
    m_pStrings = snew<cStrTable>();
    GUARD_END;
}

cScrScaner::~cScrScaner()
{
    GUARD_BEGIN("cScrScaner::~cScrScaner");
    // The class and inheritance tables are shared by all scanners. Only a scanner that went
    // through Init or StartCompile clears them, so destroying an unused one does not disturb
    // another's compile.
    if (m_bOwnsCompile)
    {
        Reset();
        ResetFiles();
        cTreeNod::DeleteClassTable();
        cTreeNod::DeleteInfTable();
    }
    ResetIntCod();
    // Shared pointers are cleared only where they refer to this scanner's objects, and before
    // those objects are deleted, since they would dangle otherwise.
    if (m_pFiles && cTreeNod::m_pFiles == m_pFiles)
        cTreeNod::m_pFiles = nullptr;
    ScrErrorForgetFiles(m_pFiles);
    if (m_pFiles)
    {
        // After ResetFiles the list is empty and this does nothing; it frees the records of a
        // scanner that does not own the compile.
        for (int i = 0; i < m_pFiles->GetCount(); ++i)
            sdelete((*m_pFiles)[i]);
        sdelete(m_pFiles);
    }
    if (cScrScaner::m_pIdTable == m_pIds)
        cScrScaner::m_pIdTable = nullptr;
    if (cScrScaner::m_pStrTable == m_pStrings)
        cScrScaner::m_pStrTable = nullptr;
    sdelete(m_pIds);
    sdelete(m_pStrings);
    quietsfree(m_szProjectName);
    sdelete_array(m_pCode);
    m_pCode = nullptr;
    GUARD_END;
}

int cScrScaner::Init(const char* exportFile)
{
    GUARD_BEGIN("cScrScaner::Init");
    // Set before the resets, so the destructor also cleans the shared tables when the import
    // fails.
    m_bOwnsCompile = 1;
    Reset();
    ResetFiles();
    cTreeNod::ResetClassTable();
    cTreeNod::ResetInfTable();
    ResetIntCod();
    return ImportInf(exportFile) ? 1 : 0;
    GUARD_END;
}

int cScrScaner::ImportInf(const char* name)
{
    GUARD_BEGIN("cScrScaner::ImportInf");
    cFile* file = OpenByName(name);
    if (!file)
        return 0;
    const int imported = ImportInf(file);
    cFileManager::Close(file);
    return imported;
    GUARD_END;
}

int cScrScaner::CompileProject(const char* project)
{
    GUARD_BEGIN("cScrScaner::CompileProject");
    cFile* file = OpenByName(project);
    if (!file)
        return 0;
    // The name lives only for the duration of this call. Save derives the output name from it, and
    // it is released below whether or not the compile succeeded.
    if (m_nNameOutput == 1)
        m_szProjectName = ScrStrDup(project);
    // The opened file is handed over here: CompileIntern closes it, so this method must not.
    const int compiled = CompileProject(file);
    quietsfree(m_szProjectName);
    if (!compiled)
        cDebugSystem::SendToLog(CH_SCRIPT, "Errors compiling project: %s\n", project);
    return compiled;
    GUARD_END;
}

int cScrScaner::CompileProject(cFile* project)
{
    GUARD_BEGIN("cScrScaner::CompileProject");
    int result = CompileIntern(project);
    if (result)
    {
        result = Save();
        if (!result)
            cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) saving ...\n");
    }
    else
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) compiling ...\n");
    // Runs after success and failure alike, and only after Save, because it empties the string and
    // identifier tables. The file records stay until ResetFiles.
    Reset();
    return result;
    GUARD_END;
}

// Points the shared state at this scanner's own tables, which is how the static tree passes reach
// them. It has to follow Reset, which clears those pointers and deletes the channel and include
// lists.
void cScrScaner::StartCompile()
{
    m_bOwnsCompile = 1;
    cScrScaner::m_pIdTable = m_pIds;
    cScrScaner::m_pStrTable = m_pStrings;
    cTreeNod::m_pFiles = m_pFiles;
    if (!cTreeNod::m_pChannelList)
        cTreeNod::m_pChannelList = snew<cList<int32_t>>(1, 1);
    cTreeNod::m_pChannelList->Reset();
    const int32_t publicChannel = 0;
    // Channel 0 is added straight after the reset, so it is the first entry of each compile's
    // list.
    cTreeNod::m_pChannelList->Add(&publicChannel);
    if (!cTreeNod::m_pIncludes)
        cTreeNod::m_pIncludes = snew<cList<tScrInclude>>(1, 1);
    cTreeNod::m_pIncludes->Reset();
    // Unlike the two lists above, this table is created once and not emptied here.
    if (!cTreeNod::m_pChannelTable)
        cTreeNod::m_pChannelTable = snew<cList<_tChannel>>(4, 4);
    if (!cScrScaner::m_pClassTable)
        cTreeNod::ResetClassTable();
}

int cScrScaner::ParseOne(const char* name, cStrHash* parsed, cStrTable* pending)
{
    cDebugSystem::SendToLog(CH_SCRIPT, "----->> Parsing file: %s\n", name);
    // Recorded before parsing and before the includes are followed, so a source that includes
    // itself, or two that include each other, are not queued again.
    parsed->Add(name, cScrScaner::m_nCurFile);
    // The parse result is shared, so the previous value is put aside and restored once this
    // source's list has been picked up.
    cTreeNod* saved = cScrScaner::m_pParseResult;
    cScrScaner::m_pParseResult = nullptr;
    cScrScaner::m_nLine = 1;
    int ok = 1;
    if (!ParseFile(name))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Errors parsing script file %s", name);
        ok = 0;
    }
    // A parse can come back as successful although a syntax error was noted on the way, so the
    // flag decides as well.
    if (cScrScaner::m_nSyntaxError)
        ok = 0;
    cTreeNod* list = cScrScaner::m_pParseResult;
    cScrScaner::m_pParseResult = saved;
    if (!ok)
    {
        // The failed source's tree joins nothing: drop it with its record's view.
        for (int i = 0; m_pFiles && i < m_pFiles->GetCount(); ++i)
            if ((*m_pFiles)[i]->m_pTree == list)
                (*m_pFiles)[i]->m_pTree = nullptr;
        ScrDropList(list);
        return 0;
    }
    if (list)
    {
        if (!m_pRoot)
            m_pRoot = list;
        else
        {
            // A list whose tail is its own head has a single node. An integer constant 0 is added
            // behind it, so a list joined to the root has at least two nodes.
            if (cTreeNod::Tail(list) == list)
            {
                cTreeNod* zero = snew<cTreeNod>(0, NODE_INT_CONST, SCR_CTYPE_INT, 0, -1, 0);
                cTreeNod::Append(list, zero);
            }
            cTreeNod::Append(m_pRoot, list);
        }
        // The list is now the end of the root's chain, so walking from its head sees this source's
        // nodes and none of the earlier ones.
        ScrFollowIncludes(list, parsed, pending, m_pStrings);
    }
    // Moves on only after success and keeps the file number equal to the record's place in
    // m_pFiles.
    ++cScrScaner::m_nCurFile;
    return 1;
}

// Takes over the project file and closes it once the names are read. The names form a queue that
// grows while it is worked off: if the project lists a and b, and a includes c, the order is a, b,
// c. The first failure ends the loop, and linking is skipped.
int cScrScaner::CompileIntern(cFile* project)
{
    GUARD_BEGIN("cScrScaner::CompileIntern");
    if (!project)
        return 0;
    Reset();
    ResetFiles();
    StartCompile();
    cStrHash* parsed = snew<cStrHash>(39);
    cStrTable* pending = snew<cStrTable>();
    cScrScaner::m_nCurFile = 0;
    int ok = 1;
    try
    {
        ScrReadProjectLines(project, pending);
        cFileManager::Close(project);
        while (pending->GetCount() > 0 && ok)
        {
            const char* name = pending->GetName(0);
            if (!parsed->Get(name))
                ok = ParseOne(name, parsed, pending);
            // The name may belong to this entry, so the entry is deleted only after ParseOne has
            // finished with it.
            sdelete((*pending)[0]);
            pending->Remove(0);
        }
    }
    catch (...)
    {
        if (project)
            cFileManager::Close(project);
        sdelete(parsed);
        sdelete(pending);
        throw;
    }
    sdelete(parsed);
    sdelete(pending);
    return ok ? Linker() : 0;
    GUARD_END;
}

int cScrScaner::ParseFile(const char* name)
{
    GUARD_BEGIN("cScrScaner::ParseFile");
    if (!name)
        return 0;
    char base[SCR_NAME_BUFFER];
    if (!ScrBaseName(name, base))
        return 0;
    // The base array already counts the final zero, so four more bytes are enough for ".xsc" or
    // ".scr".
    char path[sizeof base + 4];   // any base with its extension
    std::snprintf(path, sizeof path, "%s.xsc", base);
    const int compiled = fileManager && fileManager->FileExists(path);

    cFileInfo* info = snew<cFileInfo>();
    info->m_szName = ScrStrDup(base);
    info->m_nFile = cScrScaner::m_nCurFile;
    const int strings = m_pStrings->GetCount();
    if (m_pFiles->GetCount() > 0)
    {
        cFileInfo* previous = (*m_pFiles)[m_pFiles->GetCount() - 1];
        // Ends the previous file's string range exactly where this one begins. If the first file
        // brought 10 strings, it gets the range 0 to 9 and the next one starts at 10. Optimize
        // relies on these ranges to make string operands relative.
        previous->m_nStrings = strings - previous->m_nFirstString;
    }
    info->m_nFirstString = strings;
    // From here on the list owns the record, so the failure returns below need not free it.
    m_pFiles->Add(&info);

    if (compiled)
    {
        cFile* file = OpenByName(path);
        if (file)
        {
            const int taken = LoadDef(file, info);
            cFileManager::Close(file);
            if (taken)
                return 1;
        }
    }
    std::snprintf(path, sizeof path, "%s.scr", base);
    if (!fileManager || !fileManager->FileExists(path))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "ERROR: File not found while compiling: %s\n", path);
        return 0;
    }
    cFile* file = OpenByName(path);
    if (!file)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "ERROR: Unable to open file while compiling: %s\n", path);
        return 0;
    }
    int scanned = 0;
    try
    {
        scanned = FScan(file);
    }
    catch (...)
    {
        cFileManager::Close(file);
        throw;
    }
    if (scanned)
    {
        // Only a view of the tree: ParseOne joins the nodes to m_pRoot, which owns them, so the
        // record must not delete them.
        info->m_pTree = cScrScaner::m_pParseResult;
        info->m_nStrings = m_pStrings->GetCount() - info->m_nFirstString;
    }
    cFileManager::Close(file);
    return scanned;
    GUARD_END;
}

int cScrScaner::FScan(cFile* file)
{
    GUARD_BEGIN("cScrScaner::FScan");
    if (!file)
        return 0;
    const int64_t size = file->GetSize();
    if (size < 0 || size > SCR_MAX_SOURCE)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "ERROR: Source file too large to compile\n");
        return 0;
    }
    const int length = static_cast<int>(size);
    // Two extra bytes hold the zeros that BufferScan writes. If 60 of 100 bytes could be read, the
    // size passed on is 62 and the zeros land at 60 and 61. An empty source is scanned as two
    // zeros.
    char* text = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(length) + 2));
    const int64_t read = file->Read(text, length);
    // What could not be read scans as the end of the source.
    const int got = read > 0 ? static_cast<int>(read) : 0;
    int result = 0;
    try
    {
        result = BufferScan(text, got + 2);
    }
    catch (...)
    {
        cDebugSystem::SafeFree(text);
        throw;
    }
    cDebugSystem::SafeFree(text);
    return result;
    GUARD_END;
}

int cScrScaner::BufferScan(char* text, int size)
{
    GUARD_BEGIN("cScrScaner::BufferScan");
    if (!text || size < 2)
        return 0;
    // A scanner generated by flex works in place on such a buffer and requires its last two bytes
    // to be zero. The size includes them, so the text itself is size - 2 bytes long.
    text[size - 2] = 0;
    text[size - 1] = 0;
    yy_buffer_state* buffer = nullptr;
    int parsed = 1;
    try
    {
        buffer = leX_scan_buffer(text, static_cast<size_t>(size));
        parsed = leXparse();
    }
    catch (const cScrCompileAbort& abort)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Script scanner failed: %s\n", abort.Msg());
        parsed = 1;
    }
    if (buffer)
        leX_delete_buffer(buffer);
    if (parsed != 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) parsing script ..\n");
        return 0;
    }
    return 1;
    GUARD_END;
}

// The order of the passes matters: each one works on what the earlier ones left in the tree and
// the definitions. Compile comes last because it copies m_nOffset from the definitions into call
// operands. A pass reports failure with a negative value, and the first failure stops the chain.
int cScrScaner::Linker()
{
    GUARD_BEGIN("cScrScaner::Linker");
    if (!m_pRoot)
        return 0;
    cTreeNod::m_pFiles = m_pFiles;
    if (cTreeNod::GetDef(m_pRoot, 0) < 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) generating definition header ...\n");
        return 0;
    }
    if (cTreeNod::GetInheritance(m_pRoot) < 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) during inheritance ...\n");
        return 0;
    }
    if (cTreeNod::Check(m_pRoot) < 0 || ScrCheckStateChangingCalls() < 0 || ScrCheckWaits() < 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) during main checks ...\n");
        return 0;
    }
    if (cTreeNod::Sizes() < 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) calculating class sizes ...\n");
        return 0;
    }
    if (cTreeNod::Offsets(m_pRoot, 0) < 0)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) calculating offsets ...\n");
        return 0;
    }
    if (!Compile())
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) compiling ...\n");
        return 0;
    }
    return 1;
    GUARD_END;
}

int cScrScaner::Save()
{
    GUARD_BEGIN("cScrScaner::Save");
    if (!m_pFiles || m_pFiles->GetCount() == 0)
        return 0;
    char name[SCR_NAME_BUFFER + 8];
    if (m_nNameOutput == 1 && m_szProjectName)
    {
        const char* full = fileManager ? fileManager->GetFullPath(m_szProjectName) : m_szProjectName;
        std::snprintf(name, sizeof name, "%s", full ? full : m_szProjectName);
        const size_t length = std::strlen(name);
        // Replaces the last three characters, so "game.prj" becomes "game.xsc". This counts on a
        // project name with a three-letter extension.
        if (length > 3)
            std::memcpy(name + length - 3, "xsc", 3);
    }
    else
        std::snprintf(name, sizeof name, "%s.xsc", (*m_pFiles)[0]->m_szName);
    FILE* stream = PakFopen(name, "wb");
    if (!stream)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Unable to open file (%s)!", name);
        return 0;
    }
    // The modules go one after another into a single stream in the order of m_pFiles, and the
    // first one that fails ends the loop.
    int written = 1;
    for (int i = 0; written && i < m_pFiles->GetCount(); ++i)
        written = SaveModule(stream, (*m_pFiles)[i]);
    // Buffered data may reach the disk only on closing, so an error at this point also counts as a
    // failed save.
    if (PakFclose(stream) != 0)
        written = 0;
    // A partial file would be found before the source by the next load.
    if (!written)
        PakFremove(name);
    return written;
    GUARD_END;
}

void cScrScaner::Reset()
{
    GUARD_BEGIN("cScrScaner::Reset");
    if (m_pStrings)
        m_pStrings->Reset();
    if (m_pIds)
        m_pIds->Reset();
    if (m_pRoot)
    {
        // The records only point into the tree, so their pointers are cleared before the nodes
        // they refer to are deleted.
        for (int i = 0; m_pFiles && i < m_pFiles->GetCount(); ++i)
            (*m_pFiles)[i]->m_pTree = nullptr;
        ScrDropList(m_pRoot);
        m_pRoot = nullptr;
    }
    ResetIntCod();
    cTreeNod::ResetClassTable();
    quietsdelete(cTreeNod::m_pChannelList);
    quietsdelete(cTreeNod::m_pIncludes);
    ResetExtraVtb();
    cScrScaner::m_nSyntaxError = 0;
    // The shared tables may belong to another scanner by now, so they are let go only if they are
    // this one's.
    if (cScrScaner::m_pIdTable == m_pIds)
        cScrScaner::m_pIdTable = nullptr;
    if (cScrScaner::m_pStrTable == m_pStrings)
        cScrScaner::m_pStrTable = nullptr;
    cScrScaner::m_nLine = 1;
    GUARD_END;
}

void cScrScaner::ResetFiles()
{
    GUARD_BEGIN("cScrScaner::ResetFiles");
    if (!m_pFiles)
        return;
    // Deletes the records but keeps the list itself, so the next compile can fill it again.
    for (int i = 0; i < m_pFiles->GetCount(); ++i)
        sdelete((*m_pFiles)[i]);
    m_pFiles->Reset();
    GUARD_END;
}

int cScrScaner::LoadDef(cFile* file, cFileInfo* info)
{
    (void)file;
    (void)info;
    // Zero tells ParseFile that the compiled module was not taken, and it goes on to the .scr
    // source.
    return 0;
}
