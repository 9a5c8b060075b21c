/*
 * Searches and tears down the tables of a loaded script program. Lookups walk a list in order and
 * return positions, while the destructors free what each object owns. A function can sit in both a
 * class's list and its states' lists, so ~cScrClass calls RemoveFunction on the states before it
 * deletes the function, and ~cStaClass later deletes what remains. GetAtb only reads the hook
 * tables and hands out no ownership.
 */
#include "script/script_tables.h"

#include <cstdint>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "script/str_hash.h"

namespace {

// The value memory written over by something else leaves in a pointer field.
inline bool WrittenOver(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) == 0x7FFFFFFFu;
}

// Position of the first element of list whose whole name equals name.
template <class T>
int SearchByName(const cList<T*>* list, const char* name)
{
    if (!list || !name)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i)
    {
        // Null and unnamed elements are skipped but keep their positions: in a list of null,
        // "Run", "Run", a search for "Run" gives 1.
        const T* element = (*list)[i];
        if (element && element->m_szName && CrtStrcmp(element->m_szName, name) == 0)
            return i;
    }
    return -1;
}

// Deletes every element and the list.
template <class T>
void DeleteAll(cList<T*>*& list)
{
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i)
        sdelete((*list)[i]);
    quietsdelete(list);
}

// Frees a code-address table (null afterwards).
void FreeTable(tScrTableEntry*& table)
{
    sdelete_array(table);
    table = nullptr;
}

}   // namespace

cVarClass::~cVarClass()
{
    GUARD_BEGIN("cVarClass::~cVarClass");
    quietsfree(m_szName);
    GUARD_END;
}

cFncClass::~cFncClass()
{
    GUARD_BEGIN("cFncClass::~cFncClass");
    sdelete_array(m_pParTypes);
    m_pParTypes = nullptr;
    quietsfree(m_szName);
    GUARD_END;
}

// ---- cStaClass -------------------------------------------------------------------

cStaClass::cStaClass()
    : m_szName(nullptr), m_nType(0), m_nSlot(0), m_nReserved(0), m_nTableCount(0), m_nHookCount(0),
      m_pFunctions(nullptr), m_pFncHash(nullptr), m_pTable(nullptr), m_pHooks(nullptr)
{
}

cStaClass::~cStaClass()
{
    GUARD_BEGIN("cStaClass::~cStaClass");
    // The mark is not null, so a null test alone would let it through to the delete; clearing the
    // field first leaves nothing to delete.
    if (WrittenOver(m_pFncHash))
    {
        cDebugSystem::SendToLog(LOG_ERROR, "SOMEONE IS WRITING OVER SCRIPTER \n");
        m_pFncHash = nullptr;
    }
    quietsdelete(m_pFncHash);
    if (m_pFunctions)
    {
        for (int i = 0; i < m_pFunctions->GetCount(); ++i)
        {
            cFncClass*& function = (*m_pFunctions)[i];
            if (WrittenOver(function))
            {
                cDebugSystem::SendToLog(LOG_ERROR, "SOMEONE IS WRITING OVER SCRIPTER \n");
                function = nullptr;
            }
            quietsdelete(function);
        }
        quietsdelete(m_pFunctions);
    }
    FreeTable(m_pTable);
    FreeTable(m_pHooks);
    quietsfree(m_szName);
    GUARD_END;
}

// Compares pointers only and does not read through function. Elements are set to null, not
// removed, so the list positions held in m_pFncHash still fit; the scan runs to the end and so
// clears repeats too.
void cStaClass::RemoveFunction(const cFncClass* function)
{
    GUARD_BEGIN("cStaClass::RemoveFunction");
    if (!m_pFunctions)
        return;
    for (int i = 0; i < m_pFunctions->GetCount(); ++i)
        if ((*m_pFunctions)[i] == function)
            (*m_pFunctions)[i] = nullptr;
    GUARD_END;
}

// ---- cScrClass -------------------------------------------------------------------

cScrClass::cScrClass()
    : m_szName(nullptr), m_szBaseName(nullptr), m_nObjSize(0), m_nNativeBase(-1), m_nFlags(0), m_nVarCount(0),
      m_nTableCount(0), m_nHookCount(0), m_pHooks(nullptr), m_pVars(nullptr), m_pFncs(nullptr), m_pStates(nullptr),
      m_pStateHash(nullptr), m_pTable(nullptr), m_nBaseKind(1), m_nNativeBaseFlag(0)
{
}

cScrClass::~cScrClass()
{
    GUARD_BEGIN("cScrClass::~cScrClass");
    DeleteAll(m_pVars);
    if (m_pFncs)
    {
        for (int i = 0; i < m_pFncs->GetCount(); ++i)
        {
            // If a function is at position 2 here and at 0 in a state, RemoveFunction nulls that
            // state's element 0 before the function is deleted, so ~cStaClass finds null there.
            cFncClass* function = (*m_pFncs)[i];
            // The states share some of the class's functions: clear them
            // there first, so the states free only their own.
            if (m_pStates && function)
                for (int s = 0; s < m_pStates->GetCount(); ++s)
                    if ((*m_pStates)[s])
                        (*m_pStates)[s]->RemoveFunction(function);
            sdelete(function);
        }
        quietsdelete(m_pFncs);
    }
    // Must follow the function loop, which still reaches into the states.
    DeleteAll(m_pStates);
    FreeTable(m_pTable);
    FreeTable(m_pHooks);
    quietsdelete(m_pStateHash);
    quietsfree(m_szName);
    quietsfree(m_szBaseName);
    GUARD_END;
}

int cScrClass::SearchFnc(const char* name, int)
{
    GUARD_BEGIN("cScrClass::SearchFnc");
    return SearchByName(m_pFncs, name);
    GUARD_END;
}

int cScrClass::SearchVar(const char* name, int)
{
    GUARD_BEGIN("cScrClass::SearchVar");
    return SearchByName(m_pVars, name);
    GUARD_END;
}

const tScrTableEntry* cScrClass::GetAtb(int state, int* count) const
{
    GUARD_BEGIN("cScrClass::GetAtb");
    *count = 0;
    // Any negative state selects the class itself. The count follows the pointer: without a table
    // it is 0, whatever m_nHookCount holds.
    if (state < 0)
    {
        *count = m_pHooks ? m_nHookCount : 0;
        return m_pHooks;
    }
    // With two states, 0 and 1 are in range; 2 gives null and leaves the count at 0.
    if (!m_pStates || state >= m_pStates->GetCount())
        return nullptr;
    const cStaClass* entry = (*m_pStates)[state];
    *count = entry->m_pHooks ? entry->m_nHookCount : 0;
    return entry->m_pHooks;
    GUARD_END;
}
