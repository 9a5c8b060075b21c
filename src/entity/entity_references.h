#pragma once
// Entity references of game saves. Entity pointers cannot be stored as they
// are: a save stores an entity's reference number (its position in the
// entity reference list built over the saving manager's table), a load puts
// the number into the counted pointer's cell and records the cell; once
// every entity is loaded the relink pass turns each number back into the
// entity, numbered the same way over the loaded manager:
//
//   save: SetLoadSaveObjManager(m); BuildReferenceList();
//         stream.WriteDWord(FindEntityReference(&cell)); ... ClearReferenceList();
//   load: cell.SetReference(stream.ReadDWord()); AddEntityPtr4Relink(&cell); ...
//         SetLoadSaveObjManager(m); BuildReferenceList(); RelinkEntityReferences();
//         ClearReferenceList();
//
// The reference list numbers the entities of the manager's table in slot
// order, each followed by the owned sub-entities of its save table
// (cObjEntity::EnumEntities).
#include "core/list.h"
#include "entity/safe_ptr.h"

class cObjEntity;
class cObjManager;

// The manager whose entities are numbered.
void SetLoadSaveObjManager(cObjManager* manager);
// A new reference list: every entity of the manager's table in slot order.
// Nothing without a manager.
void BuildReferenceList();
// The reference number of the cell's entity: -1 for an empty cell or an
// entity the list does not hold.
int FindEntityReference(cSafePtr<cObjEntity>* cell);
// The entity numbered n; null for -1 or a number outside the list.
cObjEntity* GetEntityFromReference(int n);
// Records a cell that holds a pending reference number (once).
void AddEntityPtr4Relink(cSafePtr<cObjEntity>* cell);
// For each recorded cell in recording order: a pending number becomes its
// entity (with a reference), or the cell empties when the number names no
// entity. The record is emptied.
void RelinkEntityReferences();
// Forgets the reference list, the relink record (cells still pending
// stay pending: empty) and the static address list.
void ClearReferenceList();
// Appends entity to the list unless it is null or already there (the
// parent is not used).
void AddEntityReference(cList<cObjEntity*>* list, cObjEntity* parent, cObjEntity* entity);
// Static addresses (functions, static variables) of type-19 save rows: a
// save stores an address as its position in this list.
void AddStaticPtr4Relink(void* address);
// The address numbered n; null for -1, without a list or out of range.
void* GetPtrFromReference(int n);
// The number of the address; -1 for null, without a list or absent.
int FindPtrReference(void* address);
