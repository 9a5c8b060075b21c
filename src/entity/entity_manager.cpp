// cObjManager's two entity tables.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"

// Keeps entities in two fixed-size slot tables, main and temporary, and gives each entity it takes
// its slot index and a pointer back to the manager. Both kinds of adding meet in AddTo, which
// takes over the caller's reference without adding one; removal with destroy set releases it
// again. The counts are upper bounds for scans, not numbers of live entities, so null slots below
// them are normal.
static cObjEntity** NewTable()
{
    void* table = cDebugSystem::SafeMalloc(sizeof(cObjEntity*) * cObjManager::kTableSize);
    // Null marks a free slot, so a table has to start zeroed.
    memset(table, 0, sizeof(cObjEntity*) * cObjManager::kTableSize);
    return static_cast<cObjEntity**>(table);
}

cObjManager::cObjManager()
    : m_ppEntities(NewTable()),
      m_nCount(0),
      m_nCapacity(kTableSize),
      m_ppTemp(NewTable()),
      m_nTempCount(0),
      m_pPhysManager(nullptr)
{
}

cObjManager::~cObjManager()
{
    GUARD_BEGIN("cObjManager::~cObjManager");
    // Has to run while both tables still exist, because a dying entity clears its own slot.
    DeleteAllObjects();
    cDebugSystem::SafeFree(m_ppEntities);
    cDebugSystem::SafeFree(m_ppTemp);
    GUARD_END;
}

void cObjManager::DeleteAllObjects()
{
    GUARD_BEGIN("cObjManager::DeleteAllObjects");
    // Releasing one entity can empty later slots too, so each slot is tested when the loop reaches
    // it. RemoveEntity leaves m_nCount alone, hence the reset afterwards.
    for (int i = 0; i < m_nCount; ++i)
        if (m_ppEntities[i])
            RemoveEntity(m_ppEntities[i], 1);
    m_nCount = 0;
    // Going down from the top lets the count shrink with the removals: three full slots take it
    // from 3 to 2, 1 and 0.
    for (int i = m_nTempCount; i-- > 0;)
        if (m_ppTemp[i])
            RemoveTempEntity(m_ppTemp[i], 1);
    m_nTempCount = 0;
    GUARD_END;
}

int cObjManager::AddEntity(const char* type, int temp)
{
    return AddEntity(CreateEntity(type, temp));
}

int cObjManager::AddEntity(int classId, int temp)
{
    return AddEntity(CreateEntity(classId, temp));
}

// Returns the slot, or -1 with the entity unchanged and its reference still the caller's.
int cObjManager::AddTo(cObjEntity** table, int& count, cObjEntity* entity)
{
    GUARD_BEGIN("cObjManager::AddTo");
    if (!entity)
        return -1;
    if (entity->m_pManager)
    {
        // Already held: by this table, its slot; by anything else, refused
        // (two holders of one slot reference would free it twice).
        const int idx = entity->m_nObjIdx;
        return entity->m_pManager == this && idx >= 0 && idx < kTableSize && table[idx] == entity ? idx : -1;
    }
    int slot = -1;
    // Holes are reused only once count has reached kTableSize: with count 5 and slot 2 empty, the
    // next entity gets slot 5.
    if (count < kTableSize)
        slot = count++;
    else
        for (int i = 0; i < count && slot < 0; ++i)
            if (!table[i])
                slot = i;
    if (slot < 0)
        return -1;
    table[slot] = entity;
    entity->SetObjSlot(this, slot);
    return slot;
    GUARD_END;
}

int cObjManager::AddEntity(cObjEntity* entity)
{
    return AddTo(m_ppEntities, m_nCount, entity);
}

int cObjManager::AddTempEntity(cObjEntity* entity)
{
    return AddTo(m_ppTemp, m_nTempCount, entity);
}

int cObjManager::IsServer()
{
    // A manager that only overrides IsClient still answers consistently.
    return IsClient() ? 0 : 1;
}

int cObjManager::IsClient()
{
    return 0;
}

// Only the index is passed on, so the entity must belong to the main table. A detached one has
// index -1 and gives 0.
int cObjManager::RemoveEntity(cObjEntity* entity, int destroy)
{
    return entity ? RemoveEntity(entity->GetObjIdx(), destroy) : 0;
}

// Takes the entity out of its slot: object index -1, no manager.
static void Detach(cObjEntity*& slot)
{
    cObjEntity* entity = slot;
    slot = nullptr;
    entity->SetObjSlot(nullptr, -1);
}

// With destroy 0 the entity leaves the table without a Release, so the table's reference passes to
// the caller.
int cObjManager::RemoveEntity(int index, int destroy)
{
    GUARD_BEGIN("cObjManager::RemoveEntity");
    if (index < 0 || index >= m_nCapacity || !m_ppEntities[index])
        return 0;
    cObjEntity* entity = m_ppEntities[index];
    if (destroy)
    {
        // Released while still in its slot, so a dying entity detaches its
        // children and itself through this manager and leaves the slot.
        entity->Release();
        // Compares pointers without touching the entity, which may be gone. One kept alive by
        // other references is still in the slot and is detached below.
        if (m_ppEntities[index] != entity)
            return 1;
    }
    Detach(m_ppEntities[index]);
    return 1;
    GUARD_END;
}

// Removal by pointer releases the entity whatever flag is given; the index form can also detach
// without releasing.
int cObjManager::RemoveTempEntity(cObjEntity* entity, int)
{
    return entity ? RemoveTempEntity(entity->GetObjIdx(), 1) : 0;
}

int cObjManager::RemoveTempEntity(int index, int destroy)
{
    GUARD_BEGIN("cObjManager::RemoveTempEntity");
    if (index < 0 || index >= m_nTempCount || !m_ppTemp[index])
        return 0;
    cObjEntity* entity = m_ppTemp[index];
    if (destroy)
    {
        entity->Release();   // a dying entity leaves its slot (and the count) itself
        // Going on would hand Detach an empty slot and lower the count a second time.
        if (m_ppTemp[index] != entity)
            return 1;
    }
    Detach(m_ppTemp[index]);
    if (index == m_nTempCount - 1)
        --m_nTempCount;
    return 1;
    GUARD_END;
}

// Takes over the caller's reference to e. There is no check for another holder as in AddTo, so e
// must not sit in a different slot.
void cObjManager::Set(int index, cObjEntity* e)
{
    GUARD_BEGIN("cObjManager::Set");
    if (index < 0 || index >= m_nCapacity)
        return;
    if (cObjEntity* old = m_ppEntities[index])
    {
        if (old == e)
            return;
        Detach(m_ppEntities[index]);
        old->Release();
    }
    // Setting slot 5 when the count is 2 makes it 6 and leaves slots 2 to 4 null. A null e raises
    // the count as well.
    if (index >= m_nCount)
        m_nCount = index + 1;
    m_ppEntities[index] = e;
    if (e)
        e->SetObjSlot(this, index);
    GUARD_END;
}

void cObjManager::ForgetEntity(cObjEntity* entity)
{
    const int idx = entity->m_nObjIdx;
    if (idx >= 0 && idx < kTableSize)
    {
        // One index field serves both tables, so the stored pointer decides which of them holds
        // the entity.
        if (m_ppEntities[idx] == entity)
            m_ppEntities[idx] = nullptr;
        else if (m_ppTemp[idx] == entity)
        {
            m_ppTemp[idx] = nullptr;
            if (idx == m_nTempCount - 1)
                --m_nTempCount;
        }
    }
    entity->SetObjSlot(nullptr, -1);
}
