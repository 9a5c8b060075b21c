// The base entity's life: the constructor with every field's starting
// value and the cleared state block, the destructor and Destroy, the
// reference count's InternalRelease, and SetModel, which hands a model
// to the entity.
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "model/model.h"

// ---- cObjEntity --------------------------------------------------------------------------------

cObjEntity::cObjEntity()
    : m_pManager(nullptr),
      m_nRef(1),
      m_nFlags(1),
      m_box(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f),
      m_pModel(nullptr),
      m_vAngle(0.0f, 0.0f, 0.0f),
      m_pPhysObj(nullptr),
      m_nObjIdx(-1),
      m_vPos(0.0f, 0.0f, 0.0f),
      m_wProps(0),
      m_bHitFlags(0),
      m_bAIFlags(0),
      m_pWaterModel(nullptr),
      m_szModelName(nullptr),
      m_bOwnsModel(0),
      m_vLastPos(12345.679f, 23456.789f, 34567.891f),
      m_vLastAngle(12345.679f, 23456.789f, 34567.891f),
      m_bAABBUpdated(0),
      m_nUserValue(0),
      m_nChildren(0),
      m_pLights(nullptr),
      m_nLightSlots(0),
      m_nShadowSet(-1),
      m_bInChildPass(0),
      m_bOwnsPhysObj(0)
{
    for (int16_t& child : m_aChildren)
        child = -1;
    m_mass = 1.0f;
    ClearState();
    SetRFlags(ENTITY_RFLAG_LIT);
    // The world's link indices start unset; the frame stamps are among
    // them and are saved as they stand (-1 in a record of a new entity).
    m_nDrawFrame = m_nSelectFrame = -1;
    m_nLeafHead = m_nCacheHead = -1;
    m_nLinkGeneration = -1;
    m_cacheBox = m_linkedBox = tAABB(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    m_nBoundColor = 0xFFFFFFFFu;
}

void cObjEntity::ClearState()
{
    memset(m_state.bytes, 0, sizeof(m_state.bytes));
    m_state.bytes[tEntityStateDescriptor::OBJ_INDEX] = 0xFF;
    m_state.bytes[tEntityStateDescriptor::OBJ_INDEX + 1] = 0xFF;
    m_state.bytes[tEntityStateDescriptor::MODEL_INDEX] = 2047 & 0xFF;
    m_state.bytes[tEntityStateDescriptor::MODEL_INDEX + 1] = 2047 >> 8;
    m_state.bytes[tEntityStateDescriptor::PARENT] = 0xFF;
    m_state.bytes[tEntityStateDescriptor::PARENT + 1] = 0xFF;
    m_state.bytes[tEntityStateDescriptor::TAG] = 0xFF;
    m_state.bytes[tEntityStateDescriptor::ATTACH] = 1;
    m_state.bytes[tEntityStateDescriptor::ATTACH + 1] = 1;
    m_state.bytes[tEntityStateDescriptor::LIGHT_BITS] = 0xFF;
}

cObjEntity::~cObjEntity()
{
    GUARD_BEGIN("cObjEntity::~cObjEntity");
    if (m_bOwnsModel)
        DropOwnedModel();
    SetModel(nullptr);
    quietsfree(m_szModelName);
    ResizeLightSlots(0);
    if (m_pManager)
    {
        DetachAll();
        Detach();
        m_pManager->ForgetEntity(this);
    }
    if (m_bOwnsPhysObj)
        UnlinkWithPhysics(1);
    else
        DestroyPhysModel();   // a lent object stays with its owner, without this entity
    GUARD_END;
}

void cObjEntity::Destroy()
{
    GUARD_BEGIN("cObjEntity::Destroy");
    sdelete(this);
    GUARD_END;
}

int cObjEntity::IsOnLadder()
{
    return 0;
}

void cObjEntity::SetOnLadder(int) {}

float cObjEntity::GetLadderTime()
{
    return 0.0f;
}


void cObjEntity::InternalRelease()
{
    GUARD_BEGIN("cObjEntity::InternalRelease");
    --m_nRef;
    if (m_nRef < 0)
    {
        cDebugSystem::SendToLog(CH_RUNTIME, "InternalRelease: Negative reference count %d on entity '%s' (idx=%d)\n",
                                m_nRef, GetEntityType(), m_nObjIdx);
        return;   // destroyed when the count reached 0
    }
    if (m_nRef == 0)
        Destroy();
    GUARD_END;
}

void cObjEntity::SetModel(cModel* model)
{
    GUARD_BEGIN("cObjEntity::SetModel");
    if (m_pModel == model)
        return;
    if (m_bOwnsModel)
        DropOwnedModel();
    cModel* old = m_pModel;
    m_pModel = model;
    if (old && old->GetOwner() == this)
        old->SetOwner(nullptr);
    SizeLightSlotsForModel();
    if (!model)
        return;
    model->SetOwner(this);
    model->GetAABB(m_box);
    GUARD_END;
}

