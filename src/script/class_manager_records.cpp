// The object list of the class manager: records by object index, the free
// indices (smallest reused first), removal, and the record paths that
// scripts, the latent waits and the saved state use.
#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"
#include "script/empty_heap.h"
#include "script/native_call.h"
#include "script/obj_record.h"
#include "script/state.h"
#include "script/vm.h"

// Keeps the object records in a list whose position is the object's index, and gives freed
// positions out again through m_pFree. Removal empties a slot and does not shorten the list, so
// the indices of other objects stay valid and walks must skip null entries. InsertObject fills
// slots, and the three removal methods clear a slot before they destroy its record. The record
// paths look a record up by index and do nothing or return 0 when there is none.
cClassManager::cClassManager()
    : m_pObjects(nullptr), m_pFree(nullptr), m_pRemap(nullptr), m_nRemapLen(0), m_pVM(nullptr), m_args{},
      m_nScratch(0), m_argText{}, m_nLoading(0)
{
    GUARD_BEGIN("cClassManager::cClassManager");
    InitLists();
    m_pObjects = snew<cList<cObjRecord*>>(128, 16);
    try
    {
        m_pFree = snew<cEmptyHeap>(100, 20);
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the first list has to be
        // released here.
        quietsdelete(m_pObjects);
        throw;
    }
    GUARD_END;
}

cClassManager::~cClassManager()
{
    GUARD_BEGIN("cClassManager::~cClassManager");
    if (m_pRemap)
        cDebugSystem::SafeFree(m_pRemap);
    m_pRemap = nullptr;
    m_nRemapLen = 0;
    // The heap goes before the objects, which is why RemoveAllObjects is called with 1: it then
    // queues no index in the released heap.
    quietsdelete(m_pFree);
    RemoveAllObjects(1);
    quietsdelete(m_pObjects);
    GUARD_END;
}

// ---- the list -------------------------------------------------------------------

void cClassManager::InsertObject(cObjRecord* record)
{
    GUARD_BEGIN("cClassManager::InsertObject");
    int index = -1;
    // A freed index is taken before the list grows. With objects 0 to 4 and indices 3 and 1 freed,
    // the next three inserts get 1, 3 and then 5.
    if (m_pFree->DeQ(&index))
        (*m_pObjects)[index] = record;
    else
        index = m_pObjects->Add(&record);
    record->m_nIndex = index;
    // Word 4 too: references find records through it (as the machine's
    // object creation writes it), for objects the host made as well.
    cVMStack& memory = record->m_pState->Memory();
    memory.SetWord(2, static_cast<uint32_t>(index));
    memory.SetWord(4, static_cast<uint32_t>(index));
    GUARD_END;
}

// Returns 0 only for an index outside the list; a slot that is already empty still gives 1.
int cClassManager::RemoveObject(int index)
{
    GUARD_BEGIN("cClassManager::RemoveObject");
    if (index < 0 || index >= m_pObjects->GetCount())
        return 0;
    cObjRecord* record = (*m_pObjects)[index];
    // An empty slot is not queued again, as an index queued twice would be handed to two objects.
    if (record)
    {
        (*m_pObjects)[index] = nullptr;
        m_pFree->EnQ(&index);
        record->Destroy();
    }
    return 1;
    GUARD_END;
}

// With keepIndices 0 the emptied indices are queued, so that Load can number its objects from 0 as
// the saved remap table expects.
void cClassManager::RemoveAllObjects(int keepIndices)
{
    GUARD_BEGIN("cClassManager::RemoveAllObjects");
    if (!m_pObjects)
        return;
    for (int index = 0; index < m_pObjects->GetCount(); ++index)
    {
        cObjRecord* record = (*m_pObjects)[index];
        if (!record)
            continue;
        (*m_pObjects)[index] = nullptr;
        if (!keepIndices && m_pFree)
            m_pFree->EnQ(&index);
        record->Destroy();
    }
    GUARD_END;
}

void cClassManager::RemoveModuleObjects(unsigned int module)
{
    GUARD_BEGIN("cClassManager::RemoveModuleObjects");
    for (int index = 0; index < m_pObjects->GetCount(); ++index)
    {
        cObjRecord* record = (*m_pObjects)[index];
        // A record whose native object is not resolved yet is left alone.
        if (!record || !record->Object() || static_cast<unsigned int>(record->m_pObject->GetModule()) != module)
            continue;
        (*m_pObjects)[index] = nullptr;
        m_pFree->EnQ(&index);
        record->Destroy();
    }
    GUARD_END;
}

int cClassManager::GetObjectCount() const
{
    GUARD_BEGIN("cClassManager::GetObjectCount");
    return m_pObjects ? m_pObjects->GetCount() : 0;
    GUARD_END;
}

// Turns a saved index into the one given on load. If only objects 1 and 3 of four were saved, the
// table is -1, 0, -1, 1, so 3 gives 1 and 2 gives -1.
int cClassManager::GetNewIdx(int index)
{
    GUARD_BEGIN("cClassManager::GetNewIdx");
    if (!m_pRemap || index < 0 || index >= m_nRemapLen)
        return -1;
    return m_pRemap[index];
    GUARD_END;
}

// ---- record paths -----------------------------------------------------------------

int cClassManager::IsBasedOn(int index, const char* name)
{
    GUARD_BEGIN("cClassManager::IsBasedOn");
    cObjRecord* record = GetObjectA(index);
    if (!record)
        return 0;
    record->ResolveObject();
    if (record->IsNative() || !m_pVM)
        return 0;
    int nativeBase = -1;
    return m_pVM->IsBasedOn(record->m_nScrClass, name, &nativeBase);
    GUARD_END;
}

void cClassManager::ForceReturn(int index)
{
    GUARD_BEGIN("cClassManager::ForceReturn");
    if (cObjRecord* record = GetObjectA(index))
        record->ForceReturn();
    GUARD_END;
}

// The result 1 says that the record exists, and *object may still be null; on 0 *object is left
// untouched.
int cClassManager::GetRecordObject(int index, cBaseClass** object)
{
    GUARD_BEGIN("cClassManager::GetRecordObject");
    cObjRecord* record = GetObjectA(index);
    if (!record)
        return 0;
    *object = record->ResolveObject();
    return 1;
    GUARD_END;
}

void cClassManager::SwitchRecordToBack(int index)
{
    GUARD_BEGIN("cClassManager::SwitchRecordToBack");
    if (cObjRecord* record = GetObjectA(index))
        record->SwitchToBack();
    GUARD_END;
}

// A filter of 1 or more is a script class index, and one of 0 or less is a negated native class
// id, so -7 accepts native class 7. The comparison is exact: an object of a derived class does not
// match. The negation is done in 64 bits because the lowest int has no positive counterpart in 32.
void cClassManager::GetInstance(int index, ScrRef* ref, int classFilter)
{
    GUARD_BEGIN("cClassManager::GetInstance");
    cObjRecord* record = g_pClassManager ? g_pClassManager->GetObjectA(index) : nullptr;
    bool match = false;
    if (record && classFilter >= 1)
        match = record->m_nScrClass == classFilter;
    else if (record)
        match = record->Object() && -static_cast<int64_t>(classFilter) == record->m_pObject->GetClassID();
    // These words stay when nothing matches, so ref is overwritten in either case and keeps no
    // earlier reference.
    uint32_t words[3] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (match)
        record->MakeRef(words);
    ref->Set(words[0], words[1], words[2]);
    GUARD_END;
}
