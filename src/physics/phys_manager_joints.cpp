// cPhysManager: joint slots, collision models taken from brush models of
// the world, external objects held for one step, and the binding of
// objects to their entities (phys_manager.h).
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "entity/obj_entity.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "physics/phys_constraint.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"
#include "world/bsp_model.h"

namespace {

// The implementation flag set with a collision model: an entity's brush
// model is applied only to objects that carry it.
const uint32_t kTakesEntityModel = 0x20000;
// Set on an object whose data is backed up as external.
const uint32_t kExternal = PHYS_STATE_KEEP_CONTACTS;

}

// ---------------------------------------------------------------- joints

cJoint* cPhysManager::GetJoint(int i)
{
    // An index outside the array, or a call before the array exists, gives null, so callers must
    // test the result. An empty slot gives null too.
    ENG_ASSERT(i >= 0 && i < maxJoints);
    return joints && i >= 0 && i < maxJoints ? joints[i] : nullptr;
}

// Returns the lowest free slot. When every slot is taken it leaves firstEmptyJoint as it was and
// returns that old value, so a caller that must notice a full array sets the field to -1 first, as
// AddJoint does.
int cPhysManager::GetFirstEmptyJoint()
{
    for (int i = 0; i < maxJoints; ++i)
        if (!joints[i])
        {
            firstEmptyJoint = i;
            break;
        }
    return firstEmptyJoint;
}

// Returns 1 when the joint has a slot, 0 when it is null or there is no room. The joint learns its
// index and manager here, and RemoveJoint checks both before it touches the array.
int cPhysManager::AddJoint(cJoint* j)
{
    GUARD_BEGIN("cPhysManager::AddJoint");
    if (!j || nJoints >= maxJoints)
        return 0;
    firstEmptyJoint = -1;
    const int i = GetFirstEmptyJoint();
    if (i < 0)
        return 0;
    joints[i] = j;
    j->index = i;
    j->physManager = this;
    // jointSlots is one past the highest slot in use, the bound for loops over joints. Filling a
    // hole leaves it alone: with slots 0 and 2 taken it is 3, and a joint put in slot 1 keeps it
    // at 3.
    if (i == jointSlots)
        ++jointSlots;
    ++nJoints;
    return 1;
    GUARD_END;
    return 0;
}

// Takes out only a joint that this manager holds at the index the joint itself records; anything
// else is ignored. With deleteJoint zero the joint survives, detached, and belongs to the caller.
void cPhysManager::RemoveJoint(cJoint* j, int deleteJoint)
{
    GUARD_BEGIN("cPhysManager::RemoveJoint");
    if (!j || j->physManager != this || j->index < 0 || j->index >= jointSlots || joints[j->index] != j)
        return;
    // Kept in a local because j may be deleted before its slot is cleared.
    const int i = j->index;
    j->physManager = nullptr;
    if (deleteJoint)
        sdelete(j);
    else
        j->index = -1;
    // The bound drops by one at most, even if the slot below is empty too, so loops up to
    // jointSlots must still skip null entries.
    if (i == jointSlots - 1)
        --jointSlots;
    joints[i] = nullptr;
    --nJoints;
    GUARD_END;
}

void cPhysManager::DeleteJoint(int i)
{
    GUARD_BEGIN("cPhysManager::DeleteJoint");
    if (!joints || i < 0 || i >= maxJoints || !joints[i])
        return;
    cJoint* j = joints[i];
    joints[i] = nullptr;
    sdelete(j);
    GUARD_END;
}

// ---------------------------------------------------------------- collision models

void cPhysManager::SetColModel(int i, cBspModel* m)
{
    GUARD_BEGIN("cPhysManager::SetColModel");
    if (i < 0 || i >= maxObjects)
    {
        cDebugSystem::SendToLog(CH_PHYS, "Object index is not valid - index = %d\n", i);
        return;
    }
    cPhysicsObject* o = SlotObject(i);
    if (!o)
        return;
    // A null model leaves the object's present model and size as they are; the object is still
    // flushed and activated below.
    if (m)
    {
        cPhysObj& b = *o->physObj;
        colModels[i] = m;
        b.flags |= PHYS_STATE_HAS_COL_MODEL | kTakesEntityModel;
        tVect3 half;
        if (int(o->objType) == PHYS_OBJ_MOVER)
        {
            // A mover takes half the size of the model's bound: from -16 to 48 along x gives 32.
            // Other objects take the model's own extents and axes instead.
            half = (m->m_bound.max - m->m_bound.min) * 0.5f;
            o->dimensions = half;
            b.halfExtents = half;
            o->SetDimensions(half.x, half.y, half.z);
        }
        else
        {
            half = tVect3(m->m_extents[0], m->m_extents[1], m->m_extents[2]);
            b.axisX = m->m_axes[0];
            b.axisY = m->m_axes[1];
            b.axisZ = m->m_axes[2];
            b.halfExtents = half;
            o->SetDimensions(half);
        }
        tGeometricObject* g = geomObjects[i];
        // The box shape holds its own copy of axes and half extents, so it must be rewritten along
        // with the body's.
        if (g && g->type == PHYS_OBJ_BOX && g->shape)
        {
            _tBox& box = *static_cast<_tBox*>(g->shape);
            for (int r = 0; r < 3; ++r)
            {
                box.axes.m[r][0] = m->m_axes[r].x;
                box.axes.m[r][1] = m->m_axes[r].y;
                box.axes.m[r][2] = m->m_axes[r].z;
            }
            box.half = half;
        }
    }
    Flush(o);
    o->ForceActivate();
    GUARD_END;
}

_tBox cPhysManager::GetBBox(cPhysicsObject* o)
{
    _tBox box;
    GUARD_BEGIN("cPhysManager::GetBBox");
    const cPhysObj& b = *o->physObj;
    const bool model = b.flags & PHYS_STATE_HAS_COL_MODEL;
    // Without a collision model the body's axis fields are not used; the unit axes stand in for
    // them.
    const tVect3 axes[3] = {model ? b.axisX : xAxis, model ? b.axisY : yAxis, model ? b.axisZ : zAxis};
    float half[3] = {0.0f, 0.0f, 0.0f};
    for (const tVect3& a : axes)
    {
        tVect3 r;
        VectMul3x33(a, b.orientation, r);
        for (int k = 0; k < 3; ++k)
            if (std::fabs(r[k]) > half[k])
                half[k] = std::fabs(r[k]);
    }
    MakeBox(half[0], half[1], half[2], box);
    GUARD_END;
    return box;
}

// Returns a mass and stores nothing; an immovable object or a missing model gives 0. Half extents
// 1, 2 and 0.5 make a volume of 8 and a mass of 2400, doubled to 4800 once the object's own volume
// reaches 80. Parts that overlap are counted twice.
float ComputeMassFromBoxes(cPhysicsObject* o, cBspModel* m)
{
    GUARD_BEGIN("ComputeMassFromBoxes");
    if (!o || !o->physObj || !m || o->physObj->invMass == 0.0f)
        return 0.0f;
    float v = 0.0f;
    for (int k = 0; k < m->m_nParts; ++k)
    {
        const float* h = m->m_pParts[k].half;
        v += 8.0f * h[0] * h[1] * h[2];
    }
    float mass = 300.0f * v;
    // Testing v first keeps a model without volume from dividing by zero.
    if (v > 0.0f && o->volume / v >= 10.0f)
        mass *= 2.0f;
    return mass;
    GUARD_END;
    return 0.0f;
}

// ---------------------------------------------------------------- external objects

void cPhysManager::AddExternalObject(cPhysicsObject*)
{}

// Copies no data: the backup is just a flag, which RestoreDataFromExternData clears.
void cPhysManager::BackUpExternalData(cPhysicsObject* o)
{
    if (CheckObject(o))
        o->physObj->flags |= kExternal;
}

void cPhysManager::RestoreDataFromExternData(cPhysicsObject* o, int)
{
    if (CheckObject(o))
        o->physObj->flags &= ~kExternal;
}

// The entry is the slot number held in firstEmptySlot, not anything read from the argument, so the
// call has to come while that field names the object's slot. A full list ignores the call.
void cPhysManager::AddExternalObject2List(cPhysicsObject*)
{
    if (nExternObjects < maxObjects)
        externData[nExternObjects++] = firstEmptySlot;
}

void cPhysManager::RemoveExternalObjectFromExternObjectList(int i)
{
    GUARD_BEGIN("cPhysManager::RemoveExternalObjectFromExternObjectList");
    for (int k = 0; k < nExternObjects; ++k)
    {
        if (externData[k] != i)
            continue;
        const int last = nExternObjects - 1;
        if (k != last)
        {
            // The last entry fills the gap, so order is not kept: removing 4 from 4, 7, 9 leaves
            // 9, 7.
            externData[k] = externData[last];
            externData[last] = -1;
            ClearExternData(last);
        }
        else
            externData[k] = -1;
        --nExternObjects;
        return;
    }
    GUARD_END;
}

void cPhysManager::RemoveExternalObject(int i)
{
    GUARD_BEGIN("cPhysManager::RemoveExternalObject");
    // Fetched before RemoveObject, as the object is still needed afterwards to clear its contact
    // records.
    cPhysicsObject* o = SlotObject(i);
    if (o)
    {
        RemoveObject(o, 0, 0);
        RestoreDataFromExternData(o, i);
    }
    // Done even when the slot holds no object, so that a stale entry leaves the list.
    RemoveExternalObjectFromExternObjectList(i);
    if (o)
    {
        o->physObj->RemoveExternContacts();
        o->physObj->RemoveExternBodiesInContact();
    }
    GUARD_END;
}

void cPhysManager::RemoveExternalObjects()
{
    GUARD_BEGIN("cPhysManager::RemoveExternalObjects");
    while (nExternObjects > 0)
    {
        const int before = nExternObjects;
        RemoveExternalObject(externData[0]);
        // Each pass has to shorten the list or the loop would never end; if the call above did
        // not, entry 0 is dropped here.
        if (nExternObjects == before)   // an entry that names no listed slot
        {
            externData[0] = externData[--nExternObjects];
            externData[nExternObjects] = -1;
        }
    }
    GUARD_END;
}

void cPhysManager::MoveExternData(int, int)
{}

void cPhysManager::ClearExternData(int)
{}

// ---------------------------------------------------------------- entities

void cPhysManager::SetObjEntity(int i, cObjEntity* e)
{
    GUARD_BEGIN("cPhysManager::SetObjEntity");
    ENG_ASSERT(i >= 0 && i < maxObjects);
    cPhysicsObject* o = SlotObject(i);
    if (!e || !o)
        return;
    o->SetEntity(e);
    cModel* model = e->GetModel();
    // The type test is what makes the cast to cBspModel valid. SetColModel then also resizes and
    // activates the object.
    if (model && model->GetModelType() == MODEL_TYPE_BRUSH && (o->physObj->flags & kTakesEntityModel))
        SetColModel(i, static_cast<cBspModel*>(model));
    GUARD_END;
}

// Only binds the entity; unlike the overload taking an index, it leaves the collision model alone.
void cPhysManager::SetObjEntity(cPhysicsObject* o, cObjEntity* e)
{
    if (o)
        o->SetEntity(e);
}
