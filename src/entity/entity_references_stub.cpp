// Stand-in of the entity references of game saves (entity_references.h)
// until the entity subsystem's save code is built: the entities of the
// load/save manager's table are numbered in slot order (the entity save
// code adds their owned sub-entities and the static addresses). It replaces
// this file and keeps the declarations.
#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"

namespace {

cObjManager* s_pLoadSaveManager = nullptr;
cList<cObjEntity*>* s_pReferences = nullptr;
cList<cSafePtr<cObjEntity>*>* s_pRelink = nullptr;

void DropRelinkList()
{
    if (!s_pRelink)
        return;
    for (int i = 0; i < s_pRelink->GetCount(); ++i)
        (*s_pRelink)[i]->SetListed(0);
    quietsdelete(s_pRelink);
}

}   // namespace

void SetLoadSaveObjManager(cObjManager* manager)
{
    s_pLoadSaveManager = manager;
}

void BuildReferenceList()
{
    GUARD_BEGIN("BuildReferenceList");
    if (!s_pLoadSaveManager)
        return;
    quietsdelete(s_pReferences);
    s_pReferences = snew<cList<cObjEntity*>>(0, 16);
    for (int i = 0; i < s_pLoadSaveManager->GetCount(); ++i)
        if (cObjEntity* entity = s_pLoadSaveManager->GetEntity(i))
            s_pReferences->Add(&entity);
    GUARD_END;
}

int FindEntityReference(cSafePtr<cObjEntity>* cell)
{
    GUARD_BEGIN("FindEntityReference");
    cObjEntity* entity = cell ? cell->Get() : nullptr;
    if (!entity || !s_pReferences)
        return -1;
    for (int i = 0; i < s_pReferences->GetCount(); ++i)
        if ((*s_pReferences)[i] == entity)
            return i;
    return -1;
    GUARD_END;
}

cObjEntity* GetEntityFromReference(int n)
{
    GUARD_BEGIN("GetEntityFromReference");
    if (!s_pReferences || n < 0 || n >= s_pReferences->GetCount())
        return nullptr;
    return (*s_pReferences)[n];
    GUARD_END;
}

void AddEntityPtr4Relink(cSafePtr<cObjEntity>* cell)
{
    GUARD_BEGIN("AddEntityPtr4Relink");
    if (!cell || cell->IsListed())
        return;
    if (!s_pRelink)
        s_pRelink = snew<cList<cSafePtr<cObjEntity>*>>(0, 16);
    s_pRelink->Add(&cell);
    cell->SetListed(1);
    GUARD_END;
}

void ForgetEntityPtr4Relink(cSafePtr<cObjEntity>* cell)
{
    GUARD_BEGIN("ForgetEntityPtr4Relink");
    if (!s_pRelink || !cell)
        return;
    for (int i = s_pRelink->GetCount() - 1; i >= 0; --i)
        if ((*s_pRelink)[i] == cell)
            s_pRelink->Remove(i);
    cell->SetListed(0);
    GUARD_END;
}

void RelinkEntityReferences()
{
    GUARD_BEGIN("RelinkEntityReferences");
    if (!s_pRelink)
        return;
    // Resolving only adds references (a pending cell holds no entity), so
    // no cell can go away during the pass.
    for (int i = 0; i < s_pRelink->GetCount(); ++i)
    {
        cSafePtr<cObjEntity>* cell = (*s_pRelink)[i];
        if (cell->IsPending())
            cell->Resolve(GetEntityFromReference(static_cast<int>(cell->GetReference())));
    }
    DropRelinkList();
    GUARD_END;
}

void ClearReferenceList()
{
    GUARD_BEGIN("ClearReferenceList");
    quietsdelete(s_pReferences);
    DropRelinkList();
    GUARD_END;
}
