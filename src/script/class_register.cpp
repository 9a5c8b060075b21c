/*
 * Registration stores the registry index in the class's static record, and binding later copies it
 * from there to a new object's handle.
 */
#include "script/class_register.h"

int ScrRegisterClass(cClassReplicator* record, cClassReplicator* parent, cBaseClass* (*create)())
{
    GUARD_BEGIN("ScrRegisterClass");
    record->m_nClassIndex = cClassManager::AddReplicator(record);
    record->m_nModuleId = cDebugSystem::GetModuleId();
    record->m_pParent = parent;
    record->m_pCreate = create;
    record->m_pExportInf = nullptr;
    return record->m_nClassIndex;
    GUARD_END;
}

void ScrBindCreated(cBaseClass* object, const cClassReplicator* record)
{
    GUARD_BEGIN("ScrBindCreated");
    // A null object is skipped, since GetHandle needs a real one.
    if (object)
        ScriptSpace::Get().Handles().SetClassIndex(object->GetHandle(), record->m_nClassIndex);
    GUARD_END;
}
