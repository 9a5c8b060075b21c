// The reference state of game saves: the entity reference list (every
// entity of the load/save manager's table in slot order, each followed by
// the owned sub-entities its save table names), the relink list of cells
// read during a load, and the static address list of type-19 rows.
#include "core/guard.h"
#include "core/list.h"
#include "core/memory.h"
#include "entity/entity_references.h"
#include "entity/obj_entity.h"

namespace {

// Turns entity pointers into list positions for a save and back into pointers after a load.
// BuildReferenceList numbers the entities of the chosen manager, and the relink list collects
// cells whose numbers wait for that list, so a load must build it before relinking. Numbers match
// only if saving and loading enumerate in the same order. A separate list does the same for static
// addresses.
cObjManager* s_pLoadSaveManager = nullptr;
cList<cObjEntity*>* s_pReferences = nullptr;
cList<cSafePtr<cObjEntity>*>* s_pRelink = nullptr;
cList<void*>* s_pStatics = nullptr;

void DropRelinkList()
{
    if (!s_pRelink)
        return;
    // The flags must be cleared before the list goes: a cell still marked as listed would be
    // refused by AddEntityPtr4Relink in the next load.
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
    // Empty slots take no number, so a reference number is a position in this list and not a slot
    // index.
    for (int i = 0; i < s_pLoadSaveManager->GetEntityCount(); ++i)
        if (cObjEntity* entity = s_pLoadSaveManager->Get(i))
            entity->EnumEntities(s_pReferences);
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

// The list keeps the cell's address, so a cell that goes away before the relink pass must be
// withdrawn with ForgetEntityPtr4Relink.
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
    // Runs backwards so that a removal does not shift entries still to be checked.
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
        // A cell that is no longer pending keeps what it holds. A saved -1 comes back as -1
        // through the cast, finds no entity and resolves to null, as does every number if no
        // reference list was built.
        if (cell->IsPending())
            cell->Resolve(GetEntityFromReference(static_cast<int>(cell->GetReference())));
    }
    DropRelinkList();
    GUARD_END;
}

// The chosen manager stays set, so a later BuildReferenceList numbers it again unless another is
// given.
void ClearReferenceList()
{
    GUARD_BEGIN("ClearReferenceList");
    quietsdelete(s_pReferences);
    DropRelinkList();
    quietsdelete(s_pStatics);
    GUARD_END;
}

void AddEntityReference(cList<cObjEntity*>* list, cObjEntity*, cObjEntity* entity)
{
    GUARD_BEGIN("AddEntityReference");
    if (!list || !entity)
        return;
    // An entity reached a second time keeps its first number, so later numbers do not shift.
    for (int i = 0; i < list->GetCount(); ++i)
        if ((*list)[i] == entity)
            return;
    list->Add(&entity);
    GUARD_END;
}

void AddStaticPtr4Relink(void* address)
{
    GUARD_BEGIN("AddStaticPtr4Relink");
    if (!s_pStatics)
        s_pStatics = snew<cList<void*>>(0, 16);
    // Null needs its own test because FindPtrReference answers -1 for it, just as for a new
    // address. Addresses must be added in the same order for saving and loading, since the
    // position is the number.
    if (FindPtrReference(address) >= 0 || !address)
        return;
    s_pStatics->Add(&address);
    GUARD_END;
}

void* GetPtrFromReference(int n)
{
    if (!s_pStatics || n < 0 || n >= s_pStatics->GetCount())
        return nullptr;
    return (*s_pStatics)[n];
}

int FindPtrReference(void* address)
{
    if (!address || !s_pStatics)
        return -1;
    for (int i = 0; i < s_pStatics->GetCount(); ++i)
        if ((*s_pStatics)[i] == address)
            return i;
    return -1;
}
