// Binding the native names a project imports: the imported-names chunk
// fills the class manager's import maps from compile-time positions (the
// export file the compiler read) to the live registry and static lists,
// once for the life of the module.
#include <cstdint>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/export.h"
#include "script/state.h"
#include "script/vm.h"
#include "script/vm_stack.h"
#include "script/xsc_reader.h"

namespace {

// Replaces map with a new block of count entries (count above 0 only).
void NewMap(int*& map, int& room, uint32_t count)
{
    // A count of 0 leaves map and room as they were. A kind that has never been imported therefore
    // keeps a null map, which Append treats as full.
    if (count == 0)
        return;
    if (map)
        cDebugSystem::SafeFree(map);
    // The map reads as empty until the new block is in place, so the freed pointer is not left
    // behind in the class manager.
    map = nullptr;
    room = 0;
    map = static_cast<int*>(cDebugSystem::SafeMalloc(sizeof(int) * size_t(count)));
    room = static_cast<int>(count);
}

// Appends value to a map; 0 (logged) when the map is full: the chunk held
// more entries of this kind than it counted.
int Append(int* map, int& count, int room, int value, const char* name)
{
    if (!map || count >= room)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: more imported entries than counted %s!\n", name);
        return 0;
    }
    map[count++] = value;
    return 1;
}

// Position of the first entry of list named name; -1 when none.
int FindEntry(const cList<cExportKey*>* list, const char* name)
{
    // A null list skips the loop and gives -1. The position returned is what the import maps
    // store, so it stays meaningful only while the order of the list does not change.
    for (int i = 0; list && i < list->GetCount(); ++i)
        if ((*list)[i] && (*list)[i]->m_szName && CrtStrcmp((*list)[i]->m_szName, name) == 0)
            return i;
    return -1;
}

// Registry index of the first registered class named name; -1 when none.
int FindReplicator(const char* name)
{
    cReplicatorList* registry = cClassManager::m_replicators;
    for (int i = 0; registry && i < registry->GetCount(); ++i)
    {
        const cClassReplicator* record = (*registry)[i];
        if (record && record->m_szClassName && CrtStrcmp(record->m_szClassName, name) == 0)
            return i;
    }
    return -1;
}

}   // namespace

// Reads three counts, sizes one map per kind, then hands each record to ImportClass. Returns 1
// when everything is bound or the chunk is skipped, and 0 at the first record that fails.
int cVMachine::LoadExp(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::LoadExp");
    if (cClassManager::m_coreC)
        return 1;   // bound by an earlier project: the chunk is skipped
    uint32_t total, functions, variables;
    if (!in.U32(total) || !in.U32(functions) || !in.U32(variables))
        return 0;
    // The sum is taken in 64 bits because it could wrap in 32: 0xFFFFFFFF functions and 2
    // variables would look like 1. Passing this test also keeps the class count below from going
    // under zero.
    if (uint64_t(functions) + variables > total)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: %u imported entries cannot hold %u functions and %u variables!\n",
                                total, functions, variables);
        return 0;
    }
    // Asked before the maps are allocated, so the counts are held against the chunk first.
    if (!in.Need(int64_t(total) * XSC_EXP_RECORD))
        return 0;
    // These counters are the next free position in each map, so they must be 0 before the first
    // Append.
    cClassManager::m_nImCl = 0;
    cClassManager::m_nImFn = 0;
    cClassManager::m_nImVa = 0;
    // Classes have no count of their own and are what remains: 10 entries with 4 functions and 3
    // variables leave room for 3 classes.
    NewMap(cClassManager::m_coreC, cClassManager::m_nMapCl, total - functions - variables);
    NewMap(cClassManager::m_coreF, cClassManager::m_nMapFn, functions);
    NewMap(cClassManager::m_coreV, cClassManager::m_nMapVa, variables);
    for (uint32_t i = 0; i < total; ++i)
        if (!ImportClass(in))
            return 0;
    return 1;
    GUARD_END;
}

// Reads one record, finds its name in the live lists and appends the position to the map of its
// kind. Records of a kind are numbered in reading order, so skipping one would shift the numbers
// of those after it; an unknown name fails instead.
int cVMachine::ImportClass(cXscReader& in)
{
    GUARD_BEGIN("cVMachine::ImportClass");
    cClassManager::InitExportLists();
    // Function keys, variable keys, kind, name length, object size, flags.
    uint32_t head[6];
    for (uint32_t& word : head)
        if (!in.U32(word))
            return 0;
    // A name of exactly XSC_EXP_NAME_MAX bytes is accepted, since the buffer has one more byte for
    // the terminator.
    if (head[3] > XSC_EXP_NAME_MAX)
    {
        cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: imported name of %u bytes is too long!\n", head[3]);
        return 0;
    }
    char name[XSC_EXP_NAME_MAX + 1];
    if (!in.Bytes(name, head[3]))
        return 0;
    name[head[3]] = 0;
    const int32_t kind = static_cast<int32_t>(head[2]);
    const uint32_t flags = head[5];
    switch (kind)
    {
    case 1:
    {
        // cBaseClass is stored as -1 instead of a registry index, and GetClassReference turns -1
        // back into its replicator.
        if (CrtStrcmp(name, "cBaseClass") == 0)
        {
            if (!Append(cClassManager::m_coreC, cClassManager::m_nImCl, cClassManager::m_nMapCl, -1, name))
                return 0;
            if (cExportInf* table = cBaseClass::m_replicator.m_pExportInf)
                table->m_nFlags = flags;
            return 1;
        }
        const int index = FindReplicator(name);
        if (index < 0)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: class invalid %s!\n", name);
            return 0;
        }
        if (!Append(cClassManager::m_coreC, cClassManager::m_nImCl, cClassManager::m_nMapCl, index, name))
            return 0;
        cClassReplicator* record = (*cClassManager::m_replicators)[index];
        if (record->m_pParent && record->m_pParent->m_szClassName)
        {
            cReplicatorList* registry = cClassManager::m_replicators;
            // Turns the parent's name into a registry index. The search does not stop at a match,
            // so the last record of that name decides; with no match m_nBaseIndex is left
            // unchanged.
            for (int i = 0; i < registry->GetCount(); ++i)
            {
                const cClassReplicator* parent = (*registry)[i];
                if (!parent || !parent->m_szClassName ||
                    CrtStrcmp(parent->m_szClassName, record->m_pParent->m_szClassName) != 0)
                    continue;
                if (record->m_pExportInf)
                    record->m_pExportInf->m_nBaseIndex = i;
                else
                    cDebugSystem::SendToLog(CH_SCRIPT, "Replicator export member not found: %s\n", name);
            }
        }
        // A class without an export table is logged but still counts as bound, as its map entry is
        // already made.
        if (record->m_pExportInf)
            record->m_pExportInf->m_nFlags = flags;
        else
            cDebugSystem::SendToLog(CH_SCRIPT, "Replicator export member not found: %s\n", name);
        return 1;
    }
    case 3:
    {
        const int at = FindEntry(cClassManager::m_stFnc, name);
        if (at < 0)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: static function invalid %s!\n", name);
            return 0;
        }
        return Append(cClassManager::m_coreF, cClassManager::m_nImFn, cClassManager::m_nMapFn, at, name);
    }
    // Both kinds share the variable map and one numbering.
    case 4:
    case 8:
    {
        const int at = FindEntry(cClassManager::m_stVar, name);
        if (at < 0)
        {
            cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: static variabile invalid %s!\n", name);
            return 0;
        }
        return Append(cClassManager::m_coreV, cClassManager::m_nImVa, cClassManager::m_nMapVa, at, name);
    }
    default:
        cDebugSystem::SendToLog(CH_SCRIPT, "Loading Error: description invalid %s!\n", name);
        return 0;
    }
    GUARD_END;
}

// Gives the native function that m_nOperand selects in the class whose import number is on the
// stack. With m_coreC holding -1, 5, 7, a popped 2 selects registry entry 7 and a popped 0
// cBaseClass. Callers must expect null.
cExportKey* cVMachine::GetClassReference()
{
    GUARD_BEGIN("cVMachine::GetClassReference");
    if (!m_pCurrent)
        return nullptr;
    // The number is popped before any check, so it is gone from the stack even when null is
    // returned.
    const uint32_t number = m_pCurrent->Memory().Pop();
    m_aTemp[0] = number;
    if (!cClassManager::m_coreC || number >= uint32_t(cClassManager::m_nImCl))
        return nullptr;
    const int index = cClassManager::m_coreC[number];
    // Replaces the import number with the registry index; cBaseClass leaves 0xFFFFFFFF here.
    m_aTemp[0] = static_cast<uint32_t>(index);
    const cExportInf* table = nullptr;
    if (index == -1)
        table = cBaseClass::m_replicator.m_pExportInf;
    else if (cClassManager::m_replicators && index >= 0 && index < cClassManager::m_replicators->GetCount() &&
             (*cClassManager::m_replicators)[index])
        table = (*cClassManager::m_replicators)[index]->m_pExportInf;
    if (!table || !table->m_pFunctions || m_nOperand >= uint32_t(table->m_pFunctions->GetCount()))
        return nullptr;
    return (*table->m_pFunctions)[static_cast<int>(m_nOperand)];
    GUARD_END;
}
