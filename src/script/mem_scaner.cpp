/*
 * Compiles source into module images held in memory. Compiling first fills the list of file
 * records; Save then serialises each record through SaveModule into a growing buffer and hands
 * that buffer to the record's memory file. Put, Mark and Patch replace stream output with appends
 * and positions in this buffer, so a null stream is enough. A project goes through CompileIntern,
 * while a bare text runs its own loop over the files it includes before linking and saving.
 */
#include "script/mem_scaner.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "io/mem_file.h"
#include "script/compiler/scr_driver_util.h"
#include "script/compiler/tree_nod.h"
#include "script/file_info.h"
#include "script/script_types.h"
#include "script/str_hash.h"
#include "script/str_table.h"

namespace {

const char* const kBufferName = "buffer";

}   // namespace

cScrMemScaner::cScrMemScaner()
{
    m_nNameOutput = 0;
}

cScrMemScaner::~cScrMemScaner()
{
    GUARD_BEGIN("cScrMemScaner::~cScrMemScaner");
    if (m_pBuffer)
        cDebugSystem::SafeFree(m_pBuffer);
    m_pBuffer = nullptr;
    GUARD_END;
}

int cScrMemScaner::WriteToBuffer(const void* bytes, int count, int position)
{
    GUARD_BEGIN("cScrMemScaner::WriteToBuffer");
    if (count <= 0)
        return 1;
    if (position < 0)
    {
        position = m_nLength;
        m_nLength += count;
    }
    else if (position + count > m_nLength)
        m_nLength = position + count;
    // One byte beyond the content is kept in reserve: at length 155 a capacity of 155 is too small
    // and grows to 310.
    if (!m_pBuffer || m_nCapacity < m_nLength + 1)
    {
        // Doubling keeps a module that outgrows its estimate linear to write.
        int capacity = m_nCapacity > 0 ? m_nCapacity : 64;
        // Above 2^29 another doubling could overflow int, so the exact need is taken instead.
        while (capacity < m_nLength + 1)
            capacity = capacity > (1 << 29) ? m_nLength + 1 : capacity * 2;
        m_pBuffer = static_cast<char*>(cDebugSystem::SafeRealloc(static_cast<size_t>(capacity), m_pBuffer));
        m_nCapacity = capacity;
    }
    std::memcpy(m_pBuffer + position, bytes, static_cast<size_t>(count));
    return 1;
    GUARD_END;
}

int cScrMemScaner::Put(FILE* stream, const void* bytes, int count)
{
    (void)stream;
    return WriteToBuffer(bytes, count, -1);
}

long cScrMemScaner::Mark(FILE* stream)
{
    (void)stream;
    return m_nLength;
}

int cScrMemScaner::Patch(FILE* stream, long position, const void* header)
{
    (void)stream;
    // Patching 8 bytes inside what was already written leaves m_nLength alone, so later appends
    // continue at the end.
    return WriteToBuffer(header, 8, static_cast<int>(position));
}

int cScrMemScaner::Save()
{
    GUARD_BEGIN("cScrMemScaner::Save");
    if (!m_pFiles)
        return 0;
    for (int i = 0; i < m_pFiles->GetCount(); ++i)
    {
        cFileInfo* info = (*m_pFiles)[i];
        if (m_pBuffer)
            cDebugSystem::SafeFree(m_pBuffer);
        // For 10 instructions this reserves 155 bytes; a low guess costs only a reallocation in
        // WriteToBuffer.
        const int64_t estimate = int64_t(info->m_nCodeCount > 0 ? info->m_nCodeCount : 0) * 8 + 75;
        m_nCapacity = static_cast<int>(estimate);
        m_pBuffer = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(m_nCapacity)));
        m_nLength = 0;
        // On failure the partial buffer stays in m_pBuffer, where the next Save or the destructor
        // frees it; records saved earlier keep their images.
        if (!SaveModule(nullptr, info))
            return 0;
        if (info->m_pMemFile)
        {
            // The old image is fetched before Close and freed after it; the same cMemFile object
            // is then opened on the new one.
            void* old = info->m_pMemFile->GetData();
            info->m_pMemFile->Close();
            if (old)
                cDebugSystem::SafeFree(old);
        }
        else
            info->m_pMemFile = snew<cMemFile>();
        info->m_pMemFile->Open(m_pBuffer, m_nLength);
        // The record's memory file now holds this memory, and clearing the pointer keeps the next
        // round and the destructor from freeing it.
        m_pBuffer = nullptr;
        m_nCapacity = m_nLength = 0;
    }
    return 1;
    GUARD_END;
}

int cScrMemScaner::CompileProject(const char* project)
{
    GUARD_BEGIN("cScrMemScaner::CompileProject");
    cFile* file = project && fileManager ? fileManager->Open(project, 257) : nullptr;
    if (!file)
        return 0;
    const int compiled = CompileProject(file);
    if (!compiled)
        cDebugSystem::SendToLog(CH_SCRIPT, "Errors compiling project: %s\n", project);
    return compiled;
    GUARD_END;
}

int cScrMemScaner::CompileProject(cFile* project)
{
    GUARD_BEGIN("cScrMemScaner::CompileProject");
    if (!CompileIntern(project))
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) compiling ...\n");
        return 0;
    }
    if (!Save())
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) saving ...\n");
        return 0;
    }
    return 1;
    GUARD_END;
}

int cScrMemScaner::CompileBuffer(const char* text, int length)
{
    GUARD_BEGIN("cScrMemScaner::CompileBuffer");
    if (!text || length < 0 || length > SCR_MAX_SOURCE)
        return 0;
    StartCompile();
    cTreeNod* saved = cScrScaner::m_pParseResult;
    cScrScaner::m_pParseResult = nullptr;
    cScrScaner::m_nCurFile = 0;
    cScrScaner::m_nLine = 1;

    // The text is a module of its own, so its strings and code have a range.
    cFileInfo* own = snew<cFileInfo>();
    own->m_szName = ScrStrDup(kBufferName);
    own->m_nFile = 0;
    // Taken before the scan, so that the difference afterwards counts this text's strings: a table
    // going from 5 to 17 entries gives 12.
    own->m_nFirstString = m_pStrings->GetCount();
    m_pFiles->Add(&own);

    // BufferScan is given two bytes more than the text, which the caller's buffer need not have,
    // hence a copy.
    char* copy = static_cast<char*>(cDebugSystem::SafeMalloc(static_cast<size_t>(length) + 2));
    std::memcpy(copy, text, static_cast<size_t>(length));
    int scanned = 0;
    try
    {
        scanned = BufferScan(copy, length + 2);
    }
    catch (...)
    {
        cDebugSystem::SafeFree(copy);
        throw;
    }
    cDebugSystem::SafeFree(copy);
    cTreeNod* list = cScrScaner::m_pParseResult;
    cScrScaner::m_pParseResult = saved;
    if (!scanned || cScrScaner::m_nSyntaxError || !list)
    {
        ScrDropList(list);
        Reset();
        ResetFiles();
        return 0;
    }
    own->m_pTree = list;
    // Must be counted before the includes are followed, since they receive the same string table.
    own->m_nStrings = m_pStrings->GetCount() - own->m_nFirstString;
    if (!m_pRoot)
        m_pRoot = list;
    else
        cTreeNod::Append(m_pRoot, list);

    cStrHash* parsed = snew<cStrHash>(39);
    cStrTable* pending = snew<cStrTable>();
    int ok = 1;
    try
    {
        ScrFollowIncludes(list, parsed, pending, m_pStrings);
        // Index 0 belongs to the text itself, so included files are numbered from 1.
        cScrScaner::m_nCurFile = 1;
        while (pending->GetCount() > 0 && ok)
        {
            const char* name = pending->GetName(0);
            if (name && !parsed->Get(name))
                ok = ParseOne(name, parsed, pending);
            // The name pointer comes from this entry, so the entry is deleted only after ParseOne
            // has returned.
            sdelete((*pending)[0]);
            pending->Remove(0);
        }
    }
    catch (...)
    {
        sdelete(parsed);
        sdelete(pending);
        throw;
    }
    sdelete(parsed);
    sdelete(pending);
    if (!ok || !Linker())
    {
        Reset();
        ResetFiles();
        return 0;
    }
    if (!Save())
    {
        Reset();
        cDebugSystem::SendToLog(CH_SCRIPT, "Error(s) saving ...\n");
        return 0;
    }
    return 1;
    GUARD_END;
}
