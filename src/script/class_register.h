#pragma once
// Registration of a script-visible native class.
//
//   // monster.h
//   class cMonster : public cBaseClass
//   {
//       SCR_CLASS(cMonster)            // m_replicator, Create, GetManager; leaves access public
//   public:
//       cMonster() : cBaseClass(sizeof(tMonsterView)) {}
//       cExportInf* ScrExport() override;
//       ...
//   };
//
//   // monster.cpp
//   SCR_REGISTER(cMonster, cBaseClass, tMonsterView);
//
// SCR_REGISTER emits the class's record m_replicator (class name and entity
// name the class's own name, object size the size of its view struct), its
// static Create (a tracked new object) and the static initialiser that runs
// when the module is loaded and, in this order: registers the record with
// cClassManager::AddReplicator and keeps the registry index it returns,
// takes the module id (cDebugSystem::GetModuleId), links the parent's
// record, sets the create function and leaves the export table null (the
// export pass builds it). The record's constant data needs no initialiser,
// so registrations may run in any order.
#include "core/guard.h"
#include "core/memory.h"
#include "script/base_class.h"
#include "script/class_manager.h"

// The initialiser's five steps; the registry index.
int ScrRegisterClass(cClassReplicator* record, cClassReplicator* parent, cBaseClass* (*create)());
// Records the registry class of an object that record's Create just made
// in the object's handle.
void ScrBindCreated(cBaseClass* object, const cClassReplicator* record);

#define SCR_CLASS(cls)                                                         \
public:                                                                        \
    static cClassReplicator m_replicator;                                      \
    static cBaseClass* Create();                                               \
    cClassReplicator* GetManager() override { return &m_replicator; }

#define SCR_REGISTER(cls, parent, view)                                                              \
    cClassReplicator cls::m_replicator(#cls, static_cast<int>(sizeof(view)), #cls);                  \
    cBaseClass* cls::Create()                                                                        \
    {                                                                                                \
        GUARD_BEGIN(#cls "::Create");                                                                \
        cls* object = snew<cls>();                                                                   \
        ScrBindCreated(object, &cls::m_replicator);                                                  \
        return object;                                                                               \
        GUARD_END;                                                                                   \
    }                                                                                                \
    [[maybe_unused]] static const int s_nScrRegistered_##cls =                                       \
        ScrRegisterClass(&cls::m_replicator, &parent::m_replicator, &cls::Create)
