// The class registry of cObjManager: 256 slots of entity class records,
// the factory over them and the key declaration file.
#include <cstring>
#include <ctime>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "io/pak_stdio.h"

// Maps entity class names and ids to the records that create their objects. AddReplicator puts a
// record into the first free slot, and that slot number becomes the class id used by the factory.
// Creation by name looks up the id and then goes through creation by id. The table is static and
// thus shared by all managers.
cEntityReplicator* cObjManager::m_pReplicators[cObjManager::kMaxReplicators];
// Static storage with constant values is ready before any static object's constructor runs, so
// records can be added that early.
int cObjManager::m_nRepCount = 0;
int cObjManager::m_nCurClassId = 0;
int cObjManager::m_nDriverType = 0;

unsigned GetEntityModuleId()
{
    // Fixed at the first call: if the counter is 3 then, the id stays 3 however many modules load
    // later.
    static const unsigned s_id = static_cast<unsigned>(cDebugSystem::m_nLoadedModules);
    return s_id;
}

int cObjManager::AddReplicator(cEntityReplicator* replicator)
{
    GUARD_BEGIN("cObjManager::AddReplicator");
    if (!replicator)
        return -1;
    for (int slot = 0; slot < kMaxReplicators; ++slot)
        if (!m_pReplicators[slot])
        {
            // The record is stored by pointer, not copied, so it must live until
            // RemoveInstanceReplicators clears its slot.
            m_pReplicators[slot] = replicator;
            replicator->m_nClassId = slot;
            replicator->m_nModuleId = GetEntityModuleId();
            ++m_nRepCount;
            return slot;
        }
    return -1;
    GUARD_END;
}

void cObjManager::RemoveInstanceReplicators(unsigned moduleId)
{
    GUARD_BEGIN("cObjManager::RemoveInstanceReplicators");
    // The loop variable is a reference so that the table entry itself is cleared. Other classes
    // keep their ids, and the hole goes to the next record added.
    for (cEntityReplicator*& slot : m_pReplicators)
        if (slot && slot->m_nModuleId == moduleId)
        {
            slot = nullptr;
            --m_nRepCount;
        }
    GUARD_END;
}

int cObjManager::GetClassIdByName(const char* type)
{
    GUARD_BEGIN("cObjManager::GetClassIdByName");
    if (!type)
        return -1;
    // The comparison is case-sensitive, records without a name are skipped, and of two equal names
    // the lower slot wins.
    for (int slot = 0; slot < kMaxReplicators; ++slot)
        if (m_pReplicators[slot] && m_pReplicators[slot]->m_szEntityType &&
            strcmp(m_pReplicators[slot]->m_szEntityType, type) == 0)
            return slot;
    return -1;
    GUARD_END;
}

cEntityReplicator* cObjManager::GetReplicatorByClassId(int id)
{
    return id >= 0 && id < kMaxReplicators ? m_pReplicators[id] : nullptr;
}

cObjEntity* cObjManager::CreateEntity(int id, int)
{
    GUARD_BEGIN("cObjManager::CreateEntity");
    if (id < 0 || id >= kMaxReplicators)
    {
        cDebugSystem::SendToLog(CH_RUNTIME, "CreateObject: Unknown class id %d\n", id);
        return nullptr;
    }
    // An unused slot in range gives null without a log line, unlike an id out of range.
    const cEntityReplicator* record = m_pReplicators[id];
    return record ? record->CreateObject() : nullptr;
    GUARD_END;
}

cObjEntity* cObjManager::CreateEntity(const char* type, int temp)
{
    GUARD_BEGIN("cObjManager::CreateEntity");
    const int id = GetClassIdByName(type);
    // There is no return here: id -1 goes on to the other overload, which logs it once more and
    // returns null.
    if (id == -1)
        cDebugSystem::SendToLog(CH_RUNTIME, "CreateObject: Unknown entity type '%s'\n", type ? type : "");
    return CreateEntity(id, temp);
    GUARD_END;
}

// Returns 0 for a null path or a file that does not open, otherwise 1, even if some classes were
// skipped.
int cObjManager::DumpClassesKeys(const char* path)
{
    GUARD_BEGIN("cObjManager::DumpClassesKeys");
    FILE* file = path ? PakFopen(path, "wt") : nullptr;
    if (!file)
        return 0;
    char date[64];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(date, sizeof(date), "-- Build date %d-%b-%Y %H:%M\n", &local);
    PakFprintf(file, "----------------------------------\n");
    PakFprintf(file, "-- File generated automatically\n");
    PakFprintf(file, "%s", date);
    PakFprintf(file, "----------------------------------\n\n");
    for (int slot = 0; slot < kMaxReplicators; ++slot)
    {
        const cEntityReplicator* record = m_pReplicators[slot];
        if (!record)
            continue;
        // Keys are written by a live object, so each class is instantiated briefly and released
        // without entering a manager's table. A record without a name yields null and is skipped.
        cObjEntity* entity = CreateEntity(record->m_szEntityType, 0);
        if (!entity)
            continue;
        entity->SaveKey(file);
        entity->Release();
    }
    PakFclose(file);
    return 1;
    GUARD_END;
}
