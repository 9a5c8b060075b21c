// Saving and loading a manager's whole entity table.
#include "entity/entity_table_save.h"

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"

// The reference list must exist before the first entity is saved, because safe pointers are
// written as numbers from it. An entity that fails makes the result 0, but the loop still saves
// those after it.
int SaveManagerEntities(cByteStream& s, cObjManager* m)
{
    GUARD_BEGIN("SaveManagerEntities");
    if (!m)
        return 0;
    SetLoadSaveObjManager(m);
    BuildReferenceList();
    s.WriteInt32(m->GetEntityCount());
    int ok = 1;
    for (int i = 0; i < m->GetEntityCount(); ++i)
    {
        cObjEntity* e = m->Get(i);
        // An empty slot is stored as an empty name, so the entities after it keep their slot
        // numbers.
        s.WriteString(e ? e->GetEntityType() : "");
        if (e && !e->Save(s))
            ok = 0;
    }
    ClearReferenceList();
    return ok;
    GUARD_END;
}

int LoadManagerEntities(cByteStream& s, cObjManager* m)
{
    GUARD_BEGIN("LoadManagerEntities");
    if (!m)
        return 0;
    const int n = s.GetReadByteSize() >= 4 ? s.ReadInt32() : -1;
    if (n < 0 || n > cObjManager::kTableSize)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "LoadManagerEntities: bad slot count %d\n", n);
        return 0;
    }
    int ok = 1;
    for (int i = 0; i < n && ok; ++i)
    {
        char type[144];
        if (!s.ReadString(type, sizeof(type)))
        {
            cDebugSystem::SendToLog(CH_LOADSAVE, "LoadManagerEntities: slot %d: bad type name at byte %u\n", i, s.GetPos());
            ok = 0;
            break;
        }
        if (!*type)
            continue;
        cObjEntity* e = cObjManager::CreateEntity(type, 0);
        if (!e)
        {
            ok = 0;   // CreateEntity logged the unknown type
            break;
        }
        // The entity enters its slot before Load, since loading physics objects and joints asks
        // the entity for its manager.
        m->Set(i, e);
        ok = e->Load(s);
    }
    // References can be resolved only after the loop, once the entities they name exist. This also
    // runs after a failed load.
    SetLoadSaveObjManager(m);
    BuildReferenceList();
    RelinkEntityReferences();
    ClearReferenceList();
    return ok;
    GUARD_END;
}
