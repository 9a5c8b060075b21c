// The base entity's physics object and its model's light switches.
#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "math/matrix.h"
#include "model/model.h"
#include "model/model_mesh.h"
#include "physics/phys_basis.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

// Ties an entity to its physics object and switches its model's lights by name. LinkWithPhysics
// hands the object to a manager, CheckPhysics copies position and, if a property asks for it,
// angles back to the entity, and UnlinkWithPhysics takes the object out again. m_bOwnsPhysObj
// decides whether dropping the object deletes it, so it has to change together with m_pPhysObj.
// Orientation becomes degrees by taking heading and pitch from the matrix's third row and roll
// from the second.
tVect3 cObjEntity::AnglesFromOrientation(const m3x3& m)
{
    const tVect3 z(m.m[2][0], m.m[2][1], m.m[2][2]);
    const tVect3 y(m.m[1][0], m.m[1][1], m.m[1][2]);
    const float h = sqrtf(z.z * z.z + z.x * z.x);
    const float l = sqrtf(z.x * z.x + z.y * z.y + z.z * z.z);
    // A vertical third row has no heading to measure, so these defaults stand for heading 0: (0,
    // 1, 0) gives -90 about x and 0 about y.
    float s = 0.0f, c = 1.0f;
    if (h != 0.0f)
    {
        s = -z.x / h;
        c = z.z / h;
    }
    const float ps = l != 0.0f ? z.y / l : 0.0f;
    const float pc = l != 0.0f ? h / l : 1.0f;
    const m3x3 r(c, ps * s, -pc * s, 0.0f, pc, ps, s, -ps * c, pc * c);
    tVect3 o;
    // Turning the second row back by heading and pitch leaves just the roll, which is read from
    // o.x and o.y.
    VectMul3x33(y, r, o);
    const float k = 57.295776f;
    // k turns radians into degrees. A third row of (1, 0, 0) gives s = -1 and c = 0, so the angle
    // about y is atan2f(1, 0), or 90 degrees.
    return tVect3(atan2f(-ps, pc) * k, atan2f(-s, c) * k, atan2f(-o.x, o.y) * k);
}

void cObjEntity::CheckPhysics()
{
    GUARD_BEGIN("cObjEntity::CheckPhysics");
    if (!m_pPhysObj || !m_pPhysObj->physObj)
        return;
    // SetPos and not Move, which would write the position straight back into the physics object.
    SetPos(m_pPhysObj->physObj->position);
    if (TestProps(8))
        SetAngle(AnglesFromOrientation(m_pPhysObj->physObj->orientation));
    GUARD_END;
}

void cObjEntity::LinkWithPhysics(cPhysManager* pm)
{
    GUARD_BEGIN("cObjEntity::LinkWithPhysics");
    // An object that already has a manager is left there, so linking twice does not add it twice.
    if (!pm || !m_pPhysObj || m_pPhysObj->GetPhysManager())
        return;
    pm->AddObject(m_pPhysObj, 1);
    m_pPhysObj->SetEntity(this);
    GUARD_END;
}

void cObjEntity::UnlinkWithPhysics(int destroy)
{
    GUARD_BEGIN("cObjEntity::UnlinkWithPhysics");
    // The manager lets go first, so it is not left holding an object that DestroyPhysModel
    // deletes.
    if (m_pPhysObj)
        if (cPhysManager* pm = m_pPhysObj->GetPhysManager())
            pm->RemoveObject(m_pPhysObj, 0, 1);
    if (destroy)
        DestroyPhysModel();
    GUARD_END;
}

void cObjEntity::DestroyPhysModel()
{
    GUARD_BEGIN("cObjEntity::DestroyPhysModel");
    // The fields are cleared before the deletion, so code reached from it finds no object here. A
    // borrowed object survives and merely loses its link to this entity.
    cPhysicsObject* object = m_pPhysObj;
    const int owned = m_bOwnsPhysObj;
    m_pPhysObj = nullptr;
    m_bOwnsPhysObj = 0;
    if (!object)
        return;
    if (object->entity == this)
        object->SetEntity(nullptr);   // nothing may reach a dead entity through it
    if (owned)
        sdelete(object);
    GUARD_END;
}

void cObjEntity::SetPhysObj(cPhysicsObject* object)
{
    GUARD_BEGIN("cObjEntity::SetPhysObj");
    // Passing the object already held gives up ownership in place, without unlinking or deleting
    // it.
    if (object == m_pPhysObj)
    {
        m_bOwnsPhysObj = 0;
        return;
    }
    if (m_bOwnsPhysObj)
        UnlinkWithPhysics(1);
    m_pPhysObj = object;
    m_bOwnsPhysObj = 0;
    GUARD_END;
}

void cObjEntity::SetOwnedPhysObj(cPhysicsObject* object)
{
    GUARD_BEGIN("cObjEntity::SetOwnedPhysObj");
    // The object already held just becomes owned; a different one first has its owned predecessor
    // unlinked and deleted. Null leaves nothing owned.
    if (object != m_pPhysObj && m_bOwnsPhysObj)
        UnlinkWithPhysics(1);
    m_pPhysObj = object;
    m_bOwnsPhysObj = object ? 1 : 0;
    GUARD_END;
}

void cObjEntity::Impulse(tVect3&, tVect3& dir, float strength)
{
    GUARD_BEGIN("cObjEntity::Impulse");
    if (!m_pPhysObj)
        return;
    const float len = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Scales dir to the length strength: (0, 3, 4) with strength 10 has len 5 and k 2, giving (0,
    // 6, 8). A zero direction gives a zero impulse instead of a division by zero.
    const float k = len > 0.0f ? strength / len : 0.0f;
    m_pPhysObj->AddImpulse(tVect3(dir.x * k, dir.y * k, dir.z * k), tVect3(0.0f, 0.0f, 0.0f));
    GUARD_END;
}

void cObjEntity::Update(float dt)
{
    GUARD_BEGIN("cObjEntity::Update");
    if (m_pModel)
        m_pModel->Update(dt);
    UpdatePos();
    UpdateAngle();
    GUARD_END;
}

void cObjEntity::Move(const tVect3& v)
{
    GUARD_BEGIN("cObjEntity::Move");
    SetPos(v);
    // Runs after SetPos because it passes on the stored m_vPos, not v.
    if (m_pPhysObj)
        m_pPhysObj->SetPosition(m_vPos);
    GUARD_END;
}

void cObjEntity::UpdateAABB()
{
    if (m_pModel)
        m_pModel->GetAABB(m_box);
}

// The light bit of a named light of a skinned model; -1 when there is none.
static int LightBit(cModel* model, const char* name)
{
    if (!model || model->GetModelType() != MODEL_TYPE_MESH)
        return -1;
    const int index = static_cast<cModelMesh*>(model)->GetLightIndex(name);
    if (index < 0)
        return -1;
    return index % 32;   // an 8-bit field: lights above 7 have no bit
}

void cObjEntity::LightsTurnOn(char* name)
{
    // -1 means no such light, and bits from 8 up do not fit the 8-bit field; both leave the lights
    // as they are.
    const int bit = LightBit(m_pModel, name);
    if (bit >= 0 && bit < 8)
        LightsSetBits(uint8_t(LightsGetBits() | (1u << bit)));
}

void cObjEntity::LightsTurnOff(char* name)
{
    const int bit = LightBit(m_pModel, name);
    // The inverted mask clears one bit and keeps the rest: bits 7 with bit 1 turned off become 5.
    if (bit >= 0 && bit < 8)
        LightsSetBits(uint8_t(LightsGetBits() & ~(1u << bit)));
}

void cObjEntity::LightsToggle(char* name)
{
    const int bit = LightBit(m_pModel, name);
    if (bit >= 0 && bit < 8)
        LightsSetBits(uint8_t(LightsGetBits() ^ (1u << bit)));
}
