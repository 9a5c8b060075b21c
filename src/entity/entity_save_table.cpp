// The base entity's save table and its Save, Load and EnumEntities.
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "model/model.h"
#include "model/model_mesh.h"

// The world's link words saved here are its two frame stamps: restoring a
// leaf-list head or a link generation would make a loaded entity look
// linked into lists it is not in.
ENTITY_SAVE_TABLE_BEGIN
tEntityVar cObjEntity::m_saveData[cObjEntity::kSaveRows] = {
    {ENTITY_VAR_RAW, ENTITY_VAR_FIELD(cObjEntity, m_state), 1, 0, int16_t(sizeof(tEntityStateDescriptor))},
    {ENTITY_VAR_INT32, ENTITY_VAR_FIELD(cObjEntity, m_nFlags), 1, 0, 0},
    {ENTITY_VAR_SHORT, ENTITY_VAR_FIELD(cObjEntity, m_wProps), 1, 0, 0},
    {ENTITY_VAR_RAW, ENTITY_VAR_FIELD(cObjEntity, m_box), 1, 0, int16_t(sizeof(tAABB))},
    {ENTITY_VAR_DWORD, ENTITY_VAR_FIELD(cObjEntity, m_bAABBUpdated), 1, 0, 0},
    {ENTITY_VAR_STRING, ENTITY_VAR_FIELD(cObjEntity, m_szModelName), 1, 0, 0},
    {ENTITY_VAR_MODEL, ENTITY_VAR_FIELD(cObjEntity, m_pModel), 1, 0, 0},
    {ENTITY_VAR_VECT3, ENTITY_VAR_FIELD(cObjEntity, m_vPos), 1, 0, 0},
    {ENTITY_VAR_VECT3, ENTITY_VAR_FIELD(cObjEntity, m_vAngle), 1, 0, 0},
    {ENTITY_VAR_PHYSICS, ENTITY_VAR_FIELD(cObjEntity, m_pPhysObj), 1, 0, 0},
    {ENTITY_VAR_INT, ENTITY_VAR_FIELD(cObjEntity, m_nDrawFrame), 1, 0, 0},
    {ENTITY_VAR_INT, ENTITY_VAR_FIELD(cObjEntity, m_nSelectFrame), 1, 0, 0},
    {ENTITY_VAR_RAW, ENTITY_VAR_FIELD(cObjEntity, m_cacheBox), 1, 0, int16_t(sizeof(tAABB))},
    {ENTITY_VAR_RAW, ENTITY_VAR_FIELD(cObjEntity, m_linkedBox), 1, 0, int16_t(sizeof(tAABB))},
    {ENTITY_VAR_INT, ENTITY_VAR_FIELD(cObjEntity, m_nBoundColor), 1, 0, 0},
    {ENTITY_VAR_DWORD, ENTITY_VAR_FIELD(cObjEntity, m_nUserValue), 1, 0, 0},
    {ENTITY_VAR_UINT16, ENTITY_VAR_FIELD(cObjEntity, m_aChildren), kMaxChildren, 0, 0},
    {ENTITY_VAR_INT, ENTITY_VAR_FIELD(cObjEntity, m_nChildren), 1, 0, 0},
};
// Ends the warning suppression that ENTITY_SAVE_TABLE_BEGIN opened; without it the suppression
// would cover the rest of the source as well.
ENTITY_SAVE_TABLE_END

static_assert(sizeof(tAABB) == 24, "boxes are saved as 24 bytes");

// Replaces the slot array without keeping old contents: new slots start at -1. A count of 0 or
// less just frees it, which is how Load clears the slots.
void cObjEntity::ResizeLightSlots(int n)
{
    if (m_pLights)
        cDebugSystem::SafeFree(m_pLights);
    // Pointer and count are reset before the early return, so they agree when no new array is
    // made.
    m_pLights = nullptr;
    m_nLightSlots = 0;
    if (n <= 0)
        return;
    m_pLights = static_cast<int*>(cDebugSystem::SafeMalloc(sizeof(int) * size_t(n)));
    for (int i = 0; i < n; ++i)
        m_pLights[i] = -1;
    m_nLightSlots = n;
}

// The type test has to come before the cast, because a model of another type is not a cModelMesh.
// Those models and null count as having no lights.
int cObjEntity::ModelLightCount(cModel* model)
{
    if (!model || model->GetModelType() != MODEL_TYPE_MESH)
        return 0;
    return static_cast<cModelMesh*>(model)->GetLightCount();
}

// One byte with the light count follows the table's rows, and it is written even when a row
// failed. It is 0 without allocated slots and capped at 255, so 300 lights are stored as 255. The
// slot contents are not saved.
int cObjEntity::Save(cByteStream& stream)
{
    GUARD_BEGIN("cObjEntity::Save");
    const int result = SaveFields(stream, "cObjEntity", this, m_saveData, kSaveRows);
    const int lights = m_pLights ? ModelLightCount(m_pModel) : 0;
    stream.WriteByte(uint8_t(lights > 255 ? 255 : lights));
    return result;
    GUARD_END;
}

int cObjEntity::Load(cByteStream& stream)
{
    GUARD_BEGIN("cObjEntity::Load");
    // The fields are overwritten: give back what they own first.
    if (m_bOwnsModel)
        DropOwnedModel();
    SetModel(static_cast<cModel*>(nullptr));
    const int result = LoadFields(stream, "cObjEntity", this, m_saveData, kSaveRows);
    // This runs before the result is tested because LoadModel fills the field before reading the
    // model's state, so even a failed load can leave a model that this entity has to give back.
    if (m_pModel)
        m_bOwnsModel = 1;   // the load took it from modelManager
    SetObjSlot(m_pManager, m_nObjIdx);   // the saved index is the saving table's, not ours
    // The count comes from the save, so it is limited to the size of m_aChildren before anything
    // can use it as a loop bound.
    m_nChildren = m_nChildren < 0 ? 0 : (m_nChildren > kMaxChildren ? kMaxChildren : m_nChildren);
    ResizeLightSlots(0);
    if (!result)
        return 0;
    if (stream.GetReadByteSize() < 1)
    {
        cDebugSystem::SendToLog(CH_LOADSAVE, "LoadFields: 'cObjEntity' light count missing at byte %u\n", stream.GetPos());
        return 0;
    }
    const int n = stream.ReadByte();
    const int model = ModelLightCount(m_pModel);
    // Any nonzero count brings the slots back, and the larger number wins. A stored 255 with a
    // model of 300 lights gives 300 slots, which makes up for the cap in Save.
    if (n)
        ResizeLightSlots(n > model ? n : model);
    m_vLastPos = m_vLastAngle = tVect3(12345.679f, 23456.789f, 34567.891f);
    return result;
    GUARD_END;
}

// The base table has no sub-entity or static rows, so for this table the call adds just the entity
// itself.
void cObjEntity::EnumEntities(cList<cObjEntity*>* list)
{
    EnumEntitiesA(list, this, m_saveData, kSaveRows);
}
