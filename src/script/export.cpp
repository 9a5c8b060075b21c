/*
 * Builds, searches and frees the entries and tables that describe native members to scripts.
 * ExportFnc turns a parameter list into an entry that owns its name and values, and GetExportInf
 * makes a table with two empty lists for such entries. Destroying a table destroys the entries in
 * its lists too. Both kinds of object come from snew and are released through Destroy.
 */
#include "script/export.h"

#include <cstdarg>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/script_types.h"

// ---- cExportKey -------------------------------------------------------------

cExportKey::cExportKey()
    : m_nType(SCR_TYPE_VOID), m_szName(nullptr), m_nIndex(0), m_pNative(nullptr), m_nAddress(0), m_nCount(0),
      m_pValues(nullptr), m_nHookId(-1), m_nChannel(0), m_nLatent(0), m_nWords(0)
{
}

cExportKey::~cExportKey()
{
    GUARD_BEGIN("cExportKey::~cExportKey");
    quietsfree(m_szName);
    quietsfree(m_pValues);
    GUARD_END;
}

void cExportKey::Destroy()
{
    GUARD_BEGIN("cExportKey::Destroy");
    sdelete(this);
    GUARD_END;
}

void* cExportKey::AllocMem(int size)
{
    GUARD_BEGIN("cExportKey::AllocMem");
    // A negative size becomes 0, because the cast to size_t would turn it into a huge request.
    return cDebugSystem::SafeMalloc(size > 0 ? static_cast<size_t>(size) : 0);
    GUARD_END;
}

cExportKey* cExportKey::GetExportKey()
{
    GUARD_BEGIN("cExportKey::GetExportKey");
    return snew<cExportKey>();
    GUARD_END;
}

cExportKey* cExportKey::ExportFnc(const char* name, int latent, int type, int index, ...)
{
    GUARD_BEGIN("cExportKey::ExportFnc");
    int32_t codes[MAX_PARAMS];
    int count = 0;
    va_list args;
    va_start(args, index);
    while (count < MAX_PARAMS)
    {
        const int code = va_arg(args, int);
        // The end mark is not stored. A short list without it would make va_arg read arguments
        // that were not passed.
        if (code == -1)
            break;
        codes[count++] = code;
    }
    va_end(args);

    int floats = 0;
    // Adds 1 for a float code and 0 otherwise. One float among three codes logs the warning, three
    // out of three does not; the entry is built in both cases.
    for (int i = 0; i < count; ++i)
        floats += static_cast<uint32_t>(codes[i]) == SCR_TYPE_FLOAT;
    if (floats && floats != count)
        cDebugSystem::SendToLog(CH_SCRIPT, "WARNING Exported Function contains float and other type parameters %s\n",
                                name ? name : "");

    // The block is made before the entry, so nothing is left behind when it fails.
    int32_t* values = static_cast<int32_t*>(AllocMem(count * static_cast<int>(sizeof(int32_t))));
    for (int i = 0; i < count; ++i)
        values[i] = codes[i];
    cExportKey* key = nullptr;
    try
    {
        key = GetExportKey();
        key->m_pValues = values;
        key->m_szName = ScrStrDup(name);
    }
    catch (...)
    {
        // Once the entry exists it owns the value block, so destroying it frees both. If making
        // the entry failed, the block still belongs to this function and is freed directly.
        if (key)
            key->Destroy();
        else
            cDebugSystem::SafeFree(values);
        throw;
    }
    key->m_nType = static_cast<uint32_t>(type);
    key->m_nIndex = index;
    key->m_nCount = count;
    key->m_nLatent = latent;
    return key;
    GUARD_END;
}

// ---- cExportInf -------------------------------------------------------------

cExportInf::cExportInf()
    : m_nObjSize(0), m_pFunctions(nullptr), m_pVariables(nullptr), m_nChannel(0), m_szBaseName(nullptr),
      m_nBaseIndex(-1), m_nFlags(0), m_nReserved(0)
{
}

// A null list and null slots are accepted, so a table whose second list could not be made can
// still be destroyed.
void ScrDestroyEntries(cList<cExportKey*>*& list)
{
    GUARD_BEGIN("ScrDestroyEntries");
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i)
        if ((*list)[i])
            (*list)[i]->Destroy();
    quietsdelete(list);
    GUARD_END;
}

namespace {

// Serves both lookups. Entries without a name are passed over, and a null name gives -1 like one
// that is not found.
int SearchList(cList<cExportKey*>* list, const char* name)
{
    if (!list || !name)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i)
    {
        const cExportKey* key = (*list)[i];
        if (key && key->m_szName && CrtStrcmp(key->m_szName, name) == 0)
            return i;
    }
    return -1;
}

}   // namespace

cExportInf::~cExportInf()
{
    GUARD_BEGIN("cExportInf::~cExportInf");
    ScrDestroyEntries(m_pFunctions);
    ScrDestroyEntries(m_pVariables);
    quietsfree(m_szBaseName);
    GUARD_END;
}

int cExportInf::SearchFnc(const char* name)
{
    GUARD_BEGIN("cExportInf::SearchFnc");
    return SearchList(m_pFunctions, name);
    GUARD_END;
}

int cExportInf::SearchVar(const char* name)
{
    GUARD_BEGIN("cExportInf::SearchVar");
    return SearchList(m_pVariables, name);
    GUARD_END;
}

void cExportInf::Destroy()
{
    GUARD_BEGIN("cExportInf::Destroy");
    sdelete(this);
    GUARD_END;
}

void cExportInf::SetBaseName(const char* name)
{
    GUARD_BEGIN("cExportInf::SetBaseName");
    char* copy = nullptr;
    if (name)
    {
        // The length includes the terminator, so the copy is a complete string.
        const size_t length = CrtStrlen(name) + 1;
        copy = static_cast<char*>(AllocMem(static_cast<int>(length)));
        CrtMemcpy(copy, name, length);
    }
    // Freed after the copy is made, so name may point at the current base name, and an allocation
    // that throws leaves the old name in place. A null name clears it.
    quietsfree(m_szBaseName);
    m_szBaseName = copy;
    GUARD_END;
}

void* cExportInf::AllocMem(int size)
{
    GUARD_BEGIN("cExportInf::AllocMem");
    return cExportKey::AllocMem(size);
    GUARD_END;
}

cExportInf* cExportInf::GetExportInf()
{
    GUARD_BEGIN("cExportInf::GetExportInf");
    cExportInf* table = snew<cExportInf>();
    try
    {
        table->m_pFunctions = snew<cList<cExportKey*>>(1, 1);
        table->m_pVariables = snew<cList<cExportKey*>>(1, 1);
    }
    catch (...)
    {
        // The constructor set both lists to null, so the destructor frees just what was made
        // before the failure.
        table->Destroy();
        throw;
    }
    return table;
    GUARD_END;
}

// ---- cClassReplicator -------------------------------------------------------

cBaseClass* cClassReplicator::CreateObject()
{
    GUARD_BEGIN("cClassReplicator::CreateObject");
    return m_pCreate ? m_pCreate() : nullptr;
    GUARD_END;
}
