// The base entity's class registration, keys, key handling, model by name
// and position.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"
#include "world/bsp_model.h"

// ---- class statics -------------------------------------------------------------------------------

cEntityReplicator cObjEntity::m_classcObjEntity = {
    "cObjEntity", int(sizeof(cObjEntity)), "base_entity", -1, 0, nullptr, &cObjEntity::CreatecObjEntity};
int cObjEntity::m_nClassEditor_cObjEntity = 1;
unsigned cObjEntity::m_nClassRGB_cObjEntity = 0x00FFFFFFu;
const char* cObjEntity::m_classDescription = "base object for everything";
const char* cObjEntity::m_classExport = "";
tVect3 cObjEntity::m_vClassCornerA_cObjEntity(1.0f, 1.0f, 1.0f);
tVect3 cObjEntity::m_vClassCornerB_cObjEntity(-1.0f, -1.0f, -1.0f);
int cObjEntity::m_bExported_cObjEntity = 0;
int cObjEntity::m_nKeys_cObjEntity = 0;
cKeyProperty** cObjEntity::m_pKeys_cObjEntity = nullptr;
// One value for the class, not one per entity: the constructor puts it back to 1 and the mass key
// overwrites it, so the model_name key works with the last value set.
float cObjEntity::m_mass = 1.0f;
const char* cObjEntity::s_szExportMessageFormatB = "exporting '%s' (BASE CLASS)\n";
const char* cObjEntity::s_szExportMessageFormat = "exporting '%s' (extends '%s')\n";
const char* cObjEntity::s_szExportCommentFormat = "\n-- keys for '%s'\n";
const char* cObjEntity::s_szExportStringFormatB =
    "id = create_class(\"%s\", {%.2f, %.2f, %.2f, %.2f, %.2f, %.2f}, {%d, %d, %d}, \"%s\",\n\t%d, \"%s\")\n";
const char* cObjEntity::s_szExportStringFormat =
    "id = create_class(\"%s\", {%.2f, %.2f, %.2f, %.2f, %.2f, %.2f}, {%d, %d, %d}, \"%s\", \"%s\",\n\t%d, \"%s\")\n";
int cObjEntity::m_bDrawPivot = 0;
int cObjEntity::m_bDrawPhysModel = 0;
int cObjEntity::m_bDrawAABB = 0;
int cObjEntity::m_bDrawDebug = 0;

// The base class's keys, in declaration order, and its registration: both
// at module load, before any manager exists.
namespace
{
cKeyVectorProperty s_keyPosition("position", "object's position", tVect3(0.0f, 1.0f, 2.0f));
cKeyVectorProperty s_keyAngle("angle", "object's orientation", tVect3(0.0f, 0.0f, 0.0f));
cKeyFloatProperty s_keyMass("mass", "object's mass [Kg]", 1.0f);
cKeyFileNameProperty s_keyModelName("model_name", "file used to describe the model", "");

// Statics of one source file are constructed in the order they stand, so the four keys above exist
// before they are added. The order of the AddKey calls is the order SaveKey writes them.
struct tBaseEntityRegistration
{
    tBaseEntityRegistration()
    {
        cObjEntity::AddKey(&s_keyPosition);
        cObjEntity::AddKey(&s_keyAngle);
        cObjEntity::AddKey(&s_keyMass);
        cObjEntity::AddKey(&s_keyModelName);
        cObjManager::AddReplicator(&cObjEntity::m_classcObjEntity);
    }
} s_baseEntityRegistration;
}   // namespace

// Returns the key's index, 0 for the first, or -1 when memory runs out; the old array and count
// then stay valid. Only the pointer is stored, so the key must outlive the array.
int cObjEntity::AddKey(cKeyProperty* key)
{
    // Module-lifetime array, grown one entry at a time before the tracked
    // allocator's statistics exist: plain realloc.
    void* grown = realloc(m_pKeys_cObjEntity, sizeof(cKeyProperty*) * size_t(m_nKeys_cObjEntity + 1));
    if (!grown)
        return -1;
    m_pKeys_cObjEntity = static_cast<cKeyProperty**>(grown);
    m_pKeys_cObjEntity[m_nKeys_cObjEntity] = key;
    return m_nKeys_cObjEntity++;
}

// The replicator's factory. The constructor starts m_nRef at 1, so the new entity comes with one
// reference, which InternalRelease gives back.
cObjEntity* cObjEntity::CreatecObjEntity()
{
    GUARD_BEGIN("cObjEntity::CreatecObjEntity");
    return snew<cObjEntity>();
    GUARD_END;
}

cEntityReplicator* cObjEntity::GetReplicator() const
{
    return &m_classcObjEntity;
}

const char* cObjEntity::GetClassType() const
{
    return GetReplicator()->m_szClassName;
}

const char* cObjEntity::GetEntityType() const
{
    return GetReplicator()->m_szEntityType;
}

// Walks from this entity's replicator up through its parents, so a derived type also matches its
// ancestors' names. Case matters; a null type ends the loop at once and gives 0.
int cObjEntity::IsEntityKindOf(const char* type) const
{
    for (const cEntityReplicator* r = GetReplicator(); r && type; r = r->m_pParent)
        if (r->m_szEntityType && strcmp(r->m_szEntityType, type) == 0)
            return 1;
    return 0;
}

int cObjEntity::IsClassKindOf(const char* className) const
{
    for (const cEntityReplicator* r = GetReplicator(); r && className; r = r->m_pParent)
        if (r->m_szClassName && strcmp(r->m_szClassName, className) == 0)
            return 1;
    return 0;
}

// ---- keys ----------------------------------------------------------------------------------------

void cObjEntity::SaveKey(FILE* file)
{
    GUARD_BEGIN("cObjEntity::SaveKey");
    if (!file)
        return;
    const cEntityReplicator& r = m_classcObjEntity;
    cDebugSystem::SendToLog(0, s_szExportMessageFormatB, r.m_szClassName);
    m_bExported_cObjEntity = 1;
    fprintf(file, s_szExportCommentFormat, r.m_szClassName);
    const tVect3& a = m_vClassCornerA_cObjEntity;
    const tVect3& b = m_vClassCornerB_cObjEntity;
    // Corner A goes out before corner B, and the colour is split into bytes: 0x00FFFFFF becomes
    // {255, 255, 255}. The arguments must keep the order of s_szExportStringFormatB.
    fprintf(file, s_szExportStringFormatB, r.m_szEntityType, double(a.x), double(a.y), double(a.z), double(b.x),
            double(b.y), double(b.z), int((m_nClassRGB_cObjEntity >> 16) & 0xFF), int((m_nClassRGB_cObjEntity >> 8) & 0xFF),
            int(m_nClassRGB_cObjEntity & 0xFF), m_classDescription, m_nClassEditor_cObjEntity, m_classExport);
    for (int k = 0; k < m_nKeys_cObjEntity; ++k)
        m_pKeys_cObjEntity[k]->Save(file);
    GUARD_END;
}

// Turns about z, then x, then y for row vectors, so each row is one turned axis. k is pi / 180.
// For (0, 90, 0) the rows come out as (0, 0, -1), (0, 1, 0) and (1, 0, 0), give or take rounding.
m3x3 cObjEntity::EulerMatrix(const tVect3& degrees)
{
    const float k = 0.017453292f;
    const float sx = sinf(degrees.x * k), cx = cosf(degrees.x * k);
    const float sy = sinf(degrees.y * k), cy = cosf(degrees.y * k);
    const float sz = sinf(degrees.z * k), cz = cosf(degrees.z * k);
    m3x3 m;
    m.m[0][0] = cz * cy + sz * sx * sy; m.m[0][1] = sz * cx; m.m[0][2] = sz * sx * cy - cz * sy;
    m.m[1][0] = cz * sx * sy - sz * cy; m.m[1][1] = cz * cx; m.m[1][2] = cz * sx * cy + sz * sy;
    m.m[2][0] = cx * sy;                m.m[2][1] = -sx;     m.m[2][2] = cx * cy;
    return m;
}

// Applies one name and value pair; returns 1 if the name was one of the four keys, 0 otherwise.
// Names match in either case. Position, angle and mass are passed on to the physics object when
// there is one.
int cObjEntity::HandleKey(char* name, char* value)
{
    GUARD_BEGIN("cObjEntity::HandleKey");
    if (!name)
        return 0;
    if (strcasecmp(name, s_keyPosition.GetName()) == 0)
    {
        const tVect3 v = s_keyPosition.Read(value);
        // Key values are hundredths of the entity's units: 250 becomes 2.5.
        const tVect3 p(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f);
        SetPos(p);
        // m_vPos, not p: for an attached entity SetPos ignores its argument and derives the place
        // from the parent.
        if (m_pPhysObj)
            m_pPhysObj->SetPosition(m_vPos);
        return 1;
    }
    if (strcasecmp(name, s_keyAngle.GetName()) == 0)
    {
        const tVect3 a = s_keyAngle.Read(value);
        SetAngle(a);
        if (m_pPhysObj)
            m_pPhysObj->SetOrientation(EulerMatrix(a));
        return 1;
    }
    if (strcasecmp(name, s_keyMass.GetName()) == 0)
    {
        m_mass = s_keyMass.Read(value);
        if (m_pPhysObj)
            m_pPhysObj->SetMass(m_mass);
        return 1;
    }
    if (strcasecmp(name, s_keyModelName.GetName()) == 0)
    {
        // The copy only names the model: SetModel keeps its own.
        char* file = s_keyModelName.Read(value);
        SetModel(static_cast<const char*>(file));
        quietsfree(file);
        if (m_pModel && m_pPhysObj)
        {
            tAABB box = m_box;
            // Half extents: a box from -1 to 3 along x gives 2.
            const tVect3 h((box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f);
            const int type = m_pModel->GetModelType();
            if (type == MODEL_TYPE_BRUSH)
            {
                m_pPhysObj->SetDimensions(h);
                // The default mass means "not given": a brush model weighs
                // what its boxes hold.
                float mass = m_mass;
                // A mass between 0.9 and 1.1 counts as the default, so 1.05 is replaced by the
                // computed mass while 2 is kept.
                if (m_mass > 0.001f && m_mass > 0.9f && m_mass < 1.1f)
                    mass = ComputeMassFromBoxes(m_pPhysObj, static_cast<cBspModel*>(m_pModel));
                m_pPhysObj->SetMass(mass);
            }
            else if (type == 1)
            {
                const tVect3 d = m_pPhysObj->dimensions;
                // Dimensions already set are kept; only a vector of length 0.01 or less is filled
                // from the model's box.
                if (sqrtf(d.x * d.x + d.y * d.y + d.z * d.z) <= 0.01f)
                    m_pPhysObj->SetDimensions(h);
            }
        }
        return 1;
    }
    return 0;
    GUARD_END;
}

// ---- model by name, position ---------------------------------------------------------------------

void cObjEntity::DropOwnedModel()
{
    if (m_pModel && m_bOwnsModel)
    {
        cModel* model = m_pModel;
        // Cleared before RemoveModel, so the entity no longer points at the model once the manager
        // may free it.
        m_pModel = nullptr;
        if (model->GetOwner() == this)
            model->SetOwner(nullptr);
        if (modelManager)
            modelManager->RemoveModel(model, 0);
    }
    m_bOwnsModel = 0;
}

static void StoreU16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// Gives the entity a model of its own by name. An owned model is first offered the name as a skin
// and is replaced only if SetSkin returns 0. The name is remembered even when no model could be
// made.
void cObjEntity::SetModel(const char* name)
{
    GUARD_BEGIN("cObjEntity::SetModel");
    uint8_t* index = m_state.bytes + tEntityStateDescriptor::MODEL_INDEX;
    if (!name || !*name)
    {
        if (m_bOwnsModel)
            DropOwnedModel();
        ResizeLightSlots(0);
        // 2047 stands for no model, as in ClearState; it is stored as 0xFF, 0x07.
        StoreU16(index, 2047);
        return;
    }
    if (m_pManager)
        StoreU16(index, 2047);   // the base manager keeps no model table
    if (m_pModel && m_bOwnsModel && !m_pModel->SetSkin(name, 0))
        DropOwnedModel();
    if (!m_pModel || !m_bOwnsModel)
    {
        // A model still held here is a lent one; the cast picks the overload that lets go of it.
        if (m_pModel)
            SetModel(static_cast<cModel*>(nullptr));
        cModel* model = modelManager ? modelManager->GetModel(name, 0) : nullptr;
        if (model)
        {
            SetModel(model);
            // Set after the call, because SetModel takes a model as lent and would clear an
            // earlier flag through DropOwnedModel.
            m_bOwnsModel = 1;
        }
    }
    if (!m_pModel)
    {
        StoreU16(index, 2047);
    }
    else
    {
        // The model is placed before GetAABB, so that m_box is read with the entity's position and
        // angle applied.
        m_pModel->SetPos(m_vPos);
        m_pModel->SetRot(m_vAngle);
        if (m_pModel->GetModelType() == MODEL_TYPE_BRUSH)
            m_pModel->Update(0.0f);
        m_pModel->GetAABB(m_box);
        if (m_pModel->GetBlend() == 3)
            SetProps(0x0300);
        else
            ClearProps(0x0300);
        SizeLightSlotsForModel();   // every slot -1: no light granted yet
    }
    // This return also covers a caller passing m_szModelName itself, which the lines below would
    // free before copying.
    if (m_szModelName && strcasecmp(m_szModelName, name) == 0)
        return;
    quietsfree(m_szModelName);   // the previous name is freed, not leaked
    m_szModelName = sstrdup(name);
    GUARD_END;
}

int cObjEntity::GetModelIndex() const
{
    return int(m_state.bytes[tEntityStateDescriptor::MODEL_INDEX] | (m_state.bytes[tEntityStateDescriptor::MODEL_INDEX + 1] << 8));
}

// Writes 12 bytes of raw floats; memcpy is used because a byte block need not be aligned for
// float. The caller must leave room for all 12 from offset on.
void cObjEntity::StoreStateVector(int offset, const tVect3& v)
{
    memcpy(m_state.bytes + offset, &v.x, 4);
    memcpy(m_state.bytes + offset + 4, &v.y, 4);
    memcpy(m_state.bytes + offset + 8, &v.z, 4);
}
