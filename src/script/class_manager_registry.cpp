// The registry half of the class manager: what every class registration
// calls while the module is being loaded, the removal of a module's
// classes, the global export lists and the channels, and the release of
// everything static.
#include <cstdlib>
#include <new>

#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/empty_heap.h"
#include "script/native_call.h"
#include "script/str_hash.h"

// Holds the class registry in static members, so that classes can be added before a manager
// exists. AddReplicator makes the list on first use and returns a position that serves as the
// class's index; the nodes of m_repHash carry the same index under the class name.
// RemoveModuleReplicators empties slots without moving the others and queues their indices in
// m_repSpace for later registrations. FinalRelease destroys the export tables and the lists, but
// does not free the class records the list points to.
cClassManager* g_pClassManager = nullptr;

cReplicatorList* cClassManager::m_replicators = nullptr;
// Stays null until the first class is removed, so its users test it first.
cEmptyHeap* cClassManager::m_repSpace = nullptr;
cStrHash* cClassManager::m_repHash = nullptr;
cList<cExportKey*>* cClassManager::m_stFnc = nullptr;
cList<cExportKey*>* cClassManager::m_stVar = nullptr;
cList<_tChannel>* cClassManager::m_channels = nullptr;
// The three import maps are released with SafeFree, so whatever fills them must allocate from the
// same heap.
int* cClassManager::m_coreC = nullptr;
int* cClassManager::m_coreF = nullptr;
int* cClassManager::m_coreV = nullptr;
// Entries in use in m_coreC, m_coreF and m_coreV; the three m_nMap values below are the room in
// the same maps. ForgetImports clears each pointer together with its two numbers.
int cClassManager::m_nImCl = 0;
int cClassManager::m_nImFn = 0;
int cClassManager::m_nImVa = 0;
int cClassManager::m_nMapCl = 0;
int cClassManager::m_nMapFn = 0;
int cClassManager::m_nMapVa = 0;
int cClassManager::m_exported = 0;

// ---- cReplicatorList ----------------------------------------------------------

cReplicatorList::cReplicatorList(int capacity, int grow)
    : m_nLast(-1), m_nGrow(grow), m_nMaxSize(0), m_pData(nullptr)
{
    GUARD_BEGIN("cReplicatorList::cReplicatorList");
    // At least one slot is asked for, since malloc may return null for zero bytes and that would
    // be taken for a lack of memory.
    const int slots = capacity > 0 ? capacity : 1;
    m_pData = static_cast<cClassReplicator**>(malloc(sizeof(cClassReplicator*) * static_cast<size_t>(slots)));
    if (!m_pData)
        ENGINE_ERROR(CH_SCRIPT, "Out of memory for the script class registry\n");
    m_nMaxSize = slots;
    GUARD_END;
}

cReplicatorList::~cReplicatorList()
{
    // Only the array of pointers is freed; the records belong to others.
    free(m_pData);
    m_pData = nullptr;
    m_nMaxSize = 0;
    m_nLast = -1;
}

int cReplicatorList::Add(cClassReplicator* record)
{
    GUARD_BEGIN("cReplicatorList::Add");
    // m_nLast is the last used position, -1 when empty. With capacity 1 and grow 1, the first Add
    // fits at 0, and the second finds 1 >= 1 and grows the array to 2.
    if (m_nLast + 1 >= m_nMaxSize)
    {
        const int slots = m_nMaxSize + (m_nGrow > 0 ? m_nGrow : 1);
        // The result is kept apart from m_pData because a failed realloc leaves the old block
        // allocated, and its address must not be lost.
        void* grown = realloc(m_pData, sizeof(cClassReplicator*) * static_cast<size_t>(slots));
        if (!grown)
            ENGINE_ERROR(CH_SCRIPT, "Out of memory for the script class registry\n");
        m_pData = static_cast<cClassReplicator**>(grown);
        m_nMaxSize = slots;
    }
    m_pData[++m_nLast] = record;
    return m_nLast;
    GUARD_END;
}

// Fills the gap with the last entry, which changes that entry's index: removing 1 from positions 0
// to 4 moves 4 to 1 and returns 3. Unfit where the index names a class, so module removal clears
// the slot instead. A bad index changes nothing and returns the present last position.
int cReplicatorList::RemoveFast(int index)
{
    GUARD_BEGIN("cReplicatorList::RemoveFast");
    if (m_nLast < 0 || index < 0 || index > m_nLast)
        return m_nLast;
    m_pData[index] = m_pData[m_nLast];
    return --m_nLast;
    GUARD_END;
}

// The list is built in a malloc block, so it must go back through Release and not through delete.
cReplicatorList* cReplicatorList::Create(int capacity, int grow)
{
    GUARD_BEGIN("cReplicatorList::Create");
    void* block = malloc(sizeof(cReplicatorList));
    if (!block)
        ENGINE_ERROR(CH_SCRIPT, "Out of memory for the script class registry\n");
    try
    {
        return new (block) cReplicatorList(capacity, grow);
    }
    catch (...)
    {
        // A constructor that throws leaves the raw block behind, as no destructor or Release will
        // run for it.
        free(block);
        throw;
    }
    GUARD_END;
}

void cReplicatorList::Release(cReplicatorList* list)
{
    if (!list)
        return;
    list->~cReplicatorList();
    free(list);
}

// ---- registry ---------------------------------------------------------------------

void cClassManager::InitLists()
{
    GUARD_BEGIN("cClassManager::InitLists");
    if (!m_replicators)
        m_replicators = cReplicatorList::Create(1, 1);
    GUARD_END;
}

int cClassManager::AddReplicator(cClassReplicator* record)
{
    GUARD_BEGIN("cClassManager::AddReplicator");
    InitLists();
    int index = -1;
    // A queued index is used only if it lies inside the present list; otherwise it is dropped and
    // the record is appended.
    if (m_repSpace && m_repSpace->DeQ(&index) && index >= 0 && index < m_replicators->GetCount())
    {
        (*m_replicators)[index] = record;
        return index;
    }
    return m_replicators->Add(record);
    GUARD_END;
}

void cClassManager::RemoveModuleReplicators(unsigned int module)
{
    GUARD_BEGIN("cClassManager::RemoveModuleReplicators");
    // The module's objects go first, while their class records and export tables are still in
    // place.
    if (g_pClassManager)
        g_pClassManager->RemoveModuleObjects(module);
    if (!m_replicators)
        return;
    for (int index = 0; index < m_replicators->GetCount(); ++index)
    {
        cClassReplicator* record = (*m_replicators)[index];
        if (!record || static_cast<unsigned int>(record->m_nModuleId) != module)
            continue;
        if (record->m_pExportInf)
        {
            cExportInf* table = record->m_pExportInf;
            // The record lets go of its table before the table is destroyed, so it never points at
            // one being torn down.
            record->m_pExportInf = nullptr;
            table->Destroy();
        }
        // The node of this very class: another class may carry the same name.
        if (m_repHash)
            for (cHNod* node = m_repHash->Get(record->m_szClassName); node;
                 node = m_repHash->GetNext(record->m_szClassName, node))
                if (node->m_nValue == index)
                {
                    // The loop must end here, because the deleted node can no longer be used to
                    // find the next one.
                    m_repHash->Delete(node);
                    break;
                }
        (*m_replicators)[index] = nullptr;
        if (!m_repSpace)
            m_repSpace = snew<cEmptyHeap>(100, 20);
        // The slot is already null, so walks skip it until AddReplicator hands this index to
        // another class.
        m_repSpace->EnQ(&index);
    }
    GUARD_END;
}

namespace {

// Takes the pointer and both numbers by reference, so the statics themselves are reset and a
// second call frees nothing.
void FreeMap(int*& map, int& count, int& room)
{
    if (map)
        cDebugSystem::SafeFree(map);
    map = nullptr;
    count = 0;
    room = 0;
}

}   // namespace

void cClassManager::ForgetImports()
{
    GUARD_BEGIN("cClassManager::ForgetImports");
    FreeMap(m_coreV, m_nImVa, m_nMapVa);
    FreeMap(m_coreF, m_nImFn, m_nMapFn);
    FreeMap(m_coreC, m_nImCl, m_nMapCl);
    GUARD_END;
}

void cClassManager::FinalRelease()
{
    GUARD_BEGIN("cClassManager::FinalRelease");
    ScrDestroyEntries(m_stFnc);
    ScrDestroyEntries(m_stVar);
    if (cExportInf* base = cBaseClass::m_replicator.m_pExportInf)
    {
        // Cleared before the walk below: if the base class's record is in the list too, its table
        // is not destroyed twice.
        cBaseClass::m_replicator.m_pExportInf = nullptr;
        base->Destroy();
    }
    ForgetImports();
    quietsdelete(m_channels);
    quietsdelete(m_repHash);
    if (m_replicators)
    {
        for (int i = 0; i < m_replicators->GetCount(); ++i)
        {
            cClassReplicator* record = (*m_replicators)[i];
            if (record && record->m_pExportInf)
            {
                cExportInf* table = record->m_pExportInf;
                record->m_pExportInf = nullptr;
                table->Destroy();
            }
        }
        // The static pointer is cleared before the list is released, so a later InitLists makes a
        // new list.
        cReplicatorList* list = m_replicators;
        m_replicators = nullptr;
        cReplicatorList::Release(list);
    }
    quietsdelete(m_repSpace);
    GUARD_END;
}

// Makes only the lists that are missing, so repeated calls keep the entries already there.
void cClassManager::InitExportLists()
{
    GUARD_BEGIN("cClassManager::InitExportLists");
    if (!m_stFnc)
        m_stFnc = snew<cList<cExportKey*>>(1, 1);
    if (!m_stVar)
        m_stVar = snew<cList<cExportKey*>>(1, 1);
    GUARD_END;
}

void cClassManager::DefineChannels()
{
    GUARD_BEGIN("cClassManager::DefineChannels");
    if (!m_channels)
        m_channels = snew<cList<_tChannel>>(4, 4);
    // Empties the list first, so that a second call leaves three channels and not six.
    m_channels->Reset();
    static const char* const names[] = {"PUBLIC", "RENDER", "SOUND"};
    for (int id = 0; id < 3; ++id)
    {
        _tChannel channel;
        channel.Set(id, names[id]);
        m_channels->Add(&channel);
    }
    // Offers GetInstance to scripts on the public channel as a static function, which is why that
    // method finds its records through g_pClassManager.
    cBaseClass::s_ExportStaticFunction(
        SCR_FN(&cClassManager::GetInstance),
        cExportKey::ExportFnc("GetInstance", 0, SCR_TYPE_VOID, -1, SCR_TYPE_INT, SCR_TYPE_OBJECT, -1),
        SCR_CHANNEL_PUBLIC);
    GUARD_END;
}
