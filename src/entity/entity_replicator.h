#pragma once
// cEntityReplicator: the registry record of one entity class. Every class
// has one static record naming the class, its entity type name (by which
// levels, saves and the factory address it), its parent class's record and
// its creation function; cObjManager::AddReplicator files it in one of 256
// slots at module load and the slot becomes the class id.
class cObjEntity;

struct cEntityReplicator
{
    const char* m_szClassName;    // "cObjEntity"
    int m_nObjectSize;            // sizeof the class
    const char* m_szEntityType;   // "base_entity"
    int m_nClassId;               // registry slot, -1 until registered
    unsigned m_nModuleId;         // id of the registering module
    cEntityReplicator* m_pParent; // the base class's record; null for cObjEntity
    cObjEntity* (*m_pCreate)();   // makes one instance (reference count 1)

    // A new instance through the creation function; null without one.
    cObjEntity* CreateObject() const { return m_pCreate ? m_pCreate() : nullptr; }
};

// The id of the running module, taken once from cDebugSystem::m_nLoadedModules.
unsigned GetEntityModuleId();
