// The export pass of the class manager: every registered class gets its
// export table, and with "-exp" on the command line the tables, the
// channels and the static lists are written to the export file the
// compiler (and the machine's in-memory compiler) reads.
//
// The file is little-endian 32-bit words and name bytes without
// terminators, written field by field: channel count and 16-byte channel
// records; class count N; cBaseClass's class record; the N registered
// classes with a table, in registry order; F and V; the V static variable
// records; the F static function records.
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "io/pak_stdio.h"
#include "platform/fs_helpers.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/script_host.h"
#include "script/str_hash.h"

namespace {

// Writes count words little-endian; 1 when every byte was written.
int PutWords(FILE* file, const uint32_t* words, int count)
{
    // Words go out in batches of at most eight, so a count of 10 takes two writes, of 8 and then
    // 2. A count of 0 writes nothing and succeeds.
    uint8_t bytes[4 * 8];
    int done = 0;
    while (done < count)
    {
        const int n = count - done < 8 ? count - done : 8;
        // Shifting fixes the byte order whatever the host's own is: 0x01020304 is stored as 04 03
        // 02 01.
        for (int i = 0; i < n; ++i)
            for (int b = 0; b < 4; ++b)
                bytes[4 * i + b] = static_cast<uint8_t>(words[done + i] >> (8 * b));
        // The element size is 4, so the returned number is compared with words, not bytes; a short
        // write ends the call with 0.
        if (PakFwrite(bytes, 4, static_cast<size_t>(n), file) != static_cast<size_t>(n))
            return 0;
        done += n;
    }
    return 1;
}

// A size of 0 succeeds before data is used, which lets callers pass a null name together with the
// length 0 that NameLength gives for it.
int PutBytes(FILE* file, const void* data, size_t size)
{
    return size == 0 || PakFwrite(data, 1, size, file) == size ? 1 : 0;
}

uint32_t NameLength(const char* name)
{
    return name ? static_cast<uint32_t>(strlen(name)) : 0u;
}

// The folder of path exists when the file is opened: created when missing.
void NeedFolder(const char* path)
{
    // A path that does not fit is left alone; no folder is made, and opening the file then shows
    // whether the path works.
    char folder[1024];
    const size_t length = strlen(path);
    if (length >= sizeof(folder))
        return;
    memcpy(folder, path, length + 1);
    char* cut = nullptr;
    // The loop ends with cut at the last separator of either kind, so "out/data/a.exp" is cut to
    // "out/data".
    for (char* p = folder; *p; ++p)
        if (*p == '\\' || *p == '/')
            cut = p;
    // Without a separator, or with the only one at the very start, there is no folder to create.
    if (!cut || cut == folder)
        return;
    *cut = 0;
    // Just the innermost folder is made: for "out/data/a.exp", "out" has to exist already. The
    // result of _mkdir is not tested, since the caller's PakFopen fails if the folder is still
    // missing.
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES)
        _mkdir(folder);
}

}   // namespace

// Can be called repeatedly. The channels and the table of cBaseClass are built once under
// m_exported, while the loop over the registry fills in just the records that still have no table,
// so classes registered since the last call are picked up.
void cClassManager::PrepareExport()
{
    GUARD_BEGIN("cClassManager::PrepareExport");
    InitExportLists();
    InitLists();
    if (!m_exported)
    {
        DefineChannels();
        m_exported = 1;
        cBaseClass* base = snew<cBaseClass>();
        // The object exists just to be asked for its table and is deleted on both the normal and
        // the throwing path. The table is used after that, so it must not depend on the object's
        // lifetime.
        cExportInf* table = nullptr;
        try
        {
            table = base->ScrExport();
        }
        catch (...)
        {
            sdelete(base);
            throw;
        }
        sdelete(base);
        // The replicator holds one table at a time, so an earlier one is destroyed before the
        // pointer is overwritten.
        if (cExportInf* old = cBaseClass::m_replicator.m_pExportInf)
            old->Destroy();
        cBaseClass::m_replicator.m_pExportInf = table;
    }
    // Maps a class name to its registry index. These are not the class numbers used in the export
    // file, which skip classes without a table.
    if (!m_repHash)
        m_repHash = snew<cStrHash>(39);
    for (int i = 0; i < m_replicators->GetCount(); ++i)
    {
        cClassReplicator* record = (*m_replicators)[i];
        if (!record)
            continue;
        // The first record with a given name keeps the entry; a later duplicate does not replace
        // its index.
        if (!m_repHash->Get(record->m_szClassName))
            m_repHash->Add(record->m_szClassName, i);
        if (record->m_pExportInf)
            continue;
        // The manager's own creation path is preferred, with the record's factory as the fallback
        // while no global manager exists. Either way the object is released through DestroyClass
        // below.
        cBaseClass* object = g_pClassManager ? g_pClassManager->CreateClass(i) : record->CreateObject();
        if (!object)
            continue;   // no table: left out of the file
        cExportInf* table = nullptr;
        try
        {
            table = object->ScrExport();
        }
        catch (...)
        {
            object->DestroyClass();
            throw;
        }
        object->DestroyClass();
        // The base name "none" marks a class without a parent. WriteExport tests for the same word
        // and gives such a class the base index -1 without a warning.
        if (table && table->m_szBaseName && strcmp(table->m_szBaseName, "none") == 0)
            table->m_nFlags |= SCR_EXPORT_ROOT;
        // A null table is stored as it is: the class then stays out of the file, and the next call
        // tries it again.
        record->m_pExportInf = table;
    }
    GUARD_END;
}

// The fallback of ExportClasses whenever no file can or should be written. It still builds the
// tables in memory, ignores the name and returns 1.
int cClassManager::ExportClassesNoSave(const char*)
{
    GUARD_BEGIN("cClassManager::ExportClassesNoSave");
    PrepareExport();
    return 1;
    GUARD_END;
}

// Writes five header words, the name bytes, then the values. The name length in the header is the
// reader's way to find where the unterminated name stops.
int cClassManager::ExportVarKey(FILE* file, cExportKey* key)
{
    GUARD_BEGIN("cClassManager::ExportVarKey");
    const uint32_t length = NameLength(key->m_szName);
    // A negative count is written as 0, so the header never announces a huge unsigned number.
    const uint32_t count = key->m_nCount > 0 ? static_cast<uint32_t>(key->m_nCount) : 0u;
    const uint32_t header[5] = {key->m_nType, length, static_cast<uint32_t>(key->m_nIndex),
                                static_cast<uint32_t>(key->m_nChannel), count};
    if (!PutWords(file, header, 5) || !PutBytes(file, key->m_szName, length))
        return 0;
    // A count without a value array is accepted here, and the record ends after the name;
    // ExportFncKey returns 0 in that case.
    if (count >= 1 && key->m_pValues)
        return PutWords(file, reinterpret_cast<const uint32_t*>(key->m_pValues), static_cast<int>(count));
    return 1;
    GUARD_END;
}

// The header has seven words with the count first, unlike the variable record. A function named
// "Move" with a count of 2 takes 28 + 4 + 8 = 40 bytes.
int cClassManager::ExportFncKey(FILE* file, cExportKey* key)
{
    GUARD_BEGIN("cClassManager::ExportFncKey");
    const uint32_t length = NameLength(key->m_szName);
    const uint32_t count = key->m_nCount > 0 ? static_cast<uint32_t>(key->m_nCount) : 0u;
    const uint32_t header[7] = {count,
                                key->m_nType,
                                length,
                                static_cast<uint32_t>(key->m_nHookId),
                                static_cast<uint32_t>(key->m_nIndex),
                                static_cast<uint32_t>(key->m_nChannel),
                                static_cast<uint32_t>(key->m_nLatent)};
    if (!PutWords(file, header, 7) || !PutBytes(file, key->m_szName, length))
        return 0;
    if (count == 0)
        return 1;
    if (!key->m_pValues)
        return 0;
    return PutWords(file, reinterpret_cast<const uint32_t*>(key->m_pValues), static_cast<int>(count));
    GUARD_END;
}

// The caller's header must describe the same table, because its counts tell a reader how many key
// records follow. Variables come before functions, although the function count is the first header
// word. A null table leaves just the header and name.
int cClassManager::ExportClass(FILE* file, const _tSaveClass& header, const char* name, cExportInf* table)
{
    GUARD_BEGIN("cClassManager::ExportClass");
    const uint32_t words[6] = {header.nFunctions, header.nVariables, header.nNameLength,
                               header.nObjSize,   header.nChannel,   static_cast<uint32_t>(header.nBase)};
    if (!PutWords(file, words, 6) || !PutBytes(file, name, header.nNameLength))
        return 0;
    if (!table)
        return 1;
    if (table->m_pVariables)
        for (int i = 0; i < table->m_pVariables->GetCount(); ++i)
            if (!ExportVarKey(file, (*table->m_pVariables)[i]))
                return 0;
    if (table->m_pFunctions)
        for (int i = 0; i < table->m_pFunctions->GetCount(); ++i)
            if (!ExportFncKey(file, (*table->m_pFunctions)[i]))
                return 0;
    return 1;
    GUARD_END;
}

namespace {

// A missing table or list counts as 0, matching ExportClass, which writes no keys for it.
_tSaveClass HeaderOf(const cExportInf* table, const char* name, uint32_t objSize, int32_t base)
{
    _tSaveClass header;
    header.nFunctions = table && table->m_pFunctions ? static_cast<uint32_t>(table->m_pFunctions->GetCount()) : 0u;
    header.nVariables = table && table->m_pVariables ? static_cast<uint32_t>(table->m_pVariables->GetCount()) : 0u;
    header.nNameLength = NameLength(name);
    header.nObjSize = objSize;
    header.nChannel = table ? static_cast<uint32_t>(table->m_nChannel) : 0u;
    header.nBase = base;
    return header;
}

// Everything after the preparation; 0 when a part whose failure matters
// could not be written.
int WriteExport(FILE* file, cStrHash& index)
{
    cList<_tChannel>* channels = cClassManager::m_channels;
    const uint32_t channelCount = channels ? static_cast<uint32_t>(channels->GetCount()) : 0u;
    if (!PutWords(file, &channelCount, 1))
        return 0;
    for (uint32_t i = 0; i < channelCount; ++i)
    {
        const _tChannel& channel = (*channels)[static_cast<int>(i)];
        const uint32_t id = static_cast<uint32_t>(channel.id);
        // The whole fixed-size name array is written, including what follows a shorter name, so
        // that all channel records have equal length.
        if (!PutWords(file, &id, 1) || !PutBytes(file, channel.name, sizeof(channel.name)))
            return 0;
    }

    cReplicatorList& registry = *cClassManager::m_replicators;
    // The count precedes the records, so it needs a pass of its own. Its test must stay the same
    // as in the writing loop below and in the numbering loop of ExportClasses. cBaseClass is not
    // included in it.
    uint32_t classCount = 0;
    for (int i = 0; i < registry.GetCount(); ++i)
        if (registry[i] && registry[i]->m_pExportInf)
            ++classCount;
    if (!PutWords(file, &classCount, 1))
        return 0;
    cExportInf* base = cBaseClass::m_replicator.m_pExportInf;
    if (!cClassManager::ExportClass(file, HeaderOf(base, "cBaseClass", 40u, -1), "cBaseClass", base))
        return 0;
    for (int i = 0; i < registry.GetCount(); ++i)
    {
        cClassReplicator* record = registry[i];
        if (!record || !record->m_pExportInf)
            continue;
        cExportInf* table = record->m_pExportInf;
        // Base indices use the file's numbering, with cBaseClass as 0. If A and C have tables and
        // B between them has none, A is 1 and C is 2, so a class derived from C stores 2.
        int32_t baseIndex = -1;
        const char* baseName = table->m_szBaseName;
        // A null base name enters this branch as well, so that it is logged like an unknown one;
        // both keep -1.
        if (!baseName || strcmp(baseName, "none") != 0)
        {
            const cHNod* node = baseName ? index.Get(baseName) : nullptr;
            if (node)
                baseIndex = node->m_nValue;
            else
                cDebugSystem::SendToLog(CH_SCRIPT, "WARNING class %s names an unknown base class %s\n",
                                        record->m_szClassName, baseName ? baseName : "(none)");
        }
        // The outcome of the other class records is not tested (as the
        // readers find out a damaged file themselves).
        cClassManager::ExportClass(file, HeaderOf(table, record->m_szClassName, static_cast<uint32_t>(table->m_nObjSize), baseIndex),
                                   record->m_szClassName, table);
    }

    // The function count is written first, yet the variable records are the first to follow, hence
    // counts[1] before counts[0] below.
    const uint32_t counts[2] = {
        cClassManager::m_stFnc ? static_cast<uint32_t>(cClassManager::m_stFnc->GetCount()) : 0u,
        cClassManager::m_stVar ? static_cast<uint32_t>(cClassManager::m_stVar->GetCount()) : 0u};
    if (!PutWords(file, counts, 2))
        return 0;
    for (uint32_t i = 0; i < counts[1]; ++i)
        if (!cClassManager::ExportVarKey(file, (*cClassManager::m_stVar)[static_cast<int>(i)]))
            return 0;
    for (uint32_t i = 0; i < counts[0]; ++i)
        if (!cClassManager::ExportFncKey(file, (*cClassManager::m_stFnc)[static_cast<int>(i)]))
            return 0;
    return 1;
}

}   // namespace

// Returns 1 when the file was written or when the call fell back to preparing the tables in
// memory, and 0 when WriteExport reports a failure.
int cClassManager::ExportClasses(const char* fileName)
{
    GUARD_BEGIN("cClassManager::ExportClasses");
    if (!ScrCommandLineHas("-exp"))
        return ExportClassesNoSave(fileName);
    cDebugSystem::SendToLog(CH_SCRIPT, "Scripter.exp WILL BE exported !\n");
    if (!fileName)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "NULL file name for export\n");
        return ExportClassesNoSave(fileName);
    }
    if (!fileManager)
        return ExportClassesNoSave(fileName);
    char path[1024];
    const char* full = fileManager->GetFullPath(fileName);
    const size_t length = full ? strlen(full) : 0;
    // The terminator needs room too, so a full path may have at most 1023 characters; a longer or
    // missing one falls back to memory.
    if (!full || length >= sizeof(path))
        return ExportClassesNoSave(fileName);
    // The file layer's separator on this system: no name with a literal
    // backslash is ever created.
    for (size_t i = 0; i <= length; ++i)
        path[i] = full[i] == '\\' ? '/' : full[i];
    InitExportLists();
    // Must come before PakFopen, which needs the folder to exist.
    NeedFolder(path);
    FILE* file = PakFopen(path, "wb");
    if (!file)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Unable to create the export file: %s\n", path);
        return ExportClassesNoSave(fileName);
    }
    int result = 0;
    cStrHash* index = nullptr;
    try
    {
        PrepareExport();
        if (!m_channels)
            m_channels = snew<cList<_tChannel>>(4, 4);
        // A separate index is built after PrepareExport because only then is it known which
        // classes have tables and therefore get a number.
        index = snew<cStrHash>(39);
        index->Add("cBaseClass", 0);
        int next = 1;
        for (int i = 0; i < m_replicators->GetCount(); ++i)
            if ((*m_replicators)[i] && (*m_replicators)[i]->m_pExportInf)
                index->Add((*m_replicators)[i]->m_szClassName, next++);
        result = WriteExport(file, *index);
    }
    catch (...)
    {
        // The guard around the function does not release these, so the index and the open file are
        // cleaned up here before the exception goes on.
        quietsdelete(index);
        PakFclose(file);
        throw;
    }
    quietsdelete(index);
    PakFclose(file);
    return result;
    GUARD_END;
}

// Logs for each registry record whether its export table has been built, so before PrepareExport
// has run a properly registered class can still be reported as NULL.
int cClassManager::DumpClasses()
{
    GUARD_BEGIN("cClassManager::DumpClasses");
    if (!m_replicators)
        return 1;
    for (int i = 0; i < m_replicators->GetCount(); ++i)
    {
        const cClassReplicator* record = (*m_replicators)[i];
        if (!record)
            continue;
        cDebugSystem::SendToLog(CH_SCRIPT,
                                record->m_pExportInf ? "Found replicator OK for class : %s\n"
                                                     : "NULL replicator for class : %s\n",
                                record->m_szClassName);
    }
    return 1;
    GUARD_END;
}
