// cPhysManager: the activity cycle of its objects (phys_manager.h): the
// queues of objects to start, force awake and stop, the start of each step,
// the shapes that follow their objects, and the end of each step that
// corrects players against moving planes and corners and puts resting
// objects to sleep.
#include <utility>

#include "core/guard.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/matrix.h"
#include "math/shapes.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

namespace {

// Boxes take their axes from the object's local box axes turned by auxBasis.
void TurnBoxAxes(_tBox& box, const cPhysObj& b)
{
    tVect3 out;
    const tVect3* local[3] = {&b.axisX, &b.axisY, &b.axisZ};
    for (int r = 0; r < 3; ++r)
    {
        VectMul3x33(*local[r], b.auxBasis, out);
        box.axes.m[r][0] = out.x;
        box.axes.m[r][1] = out.y;
        box.axes.m[r][2] = out.z;
    }
}

void MoveShapeCentre(tGeometricObject& g, const tVect3& p)
{
    if (!g.shape)
        return;
    if (g.type == PHYS_OBJ_BOX)
        static_cast<_tBox*>(g.shape)->centre = p;
    else if (g.type == PHYS_OBJ_CYLINDER)
        static_cast<_tCylinder*>(g.shape)->centre = p;
    else if (g.type == PHYS_OBJ_SPHERE)
        static_cast<_tSphere*>(g.shape)->centre = p;
}

// The geometric object of o's slot when o has one.
tGeometricObject* GeomOf(cPhysManager& m, cPhysicsObject* o)
{
    const int i = o->physObj->objIndex;
    if (!(o->physObj->flags & PHYS_STATE_HAS_GEOM_OBJECT) || !m.geomObjects || i < 0 || i >= m.maxObjects)
        return nullptr;
    return m.geomObjects[i];
}

}

// ---------------------------------------------------------------- the queues

void cPhysManager::AddObject2Activate(cPhysicsObject* o)
{
    if (o && InList(activeList, o))
        return;
    JoinList(toActivateList, o);
}

void cPhysManager::AddObject2ForceActivate(cPhysicsObject* o)
{
    JoinList(toForceActivateList, o);
}

void cPhysManager::AddObject2Deactivate(cPhysicsObject* o)
{
    JoinList(toDeactivateList, o);
}

void cPhysManager::AddObject2ActivateByPlayer(cPhysicsObject* o)
{
    if (o && o->physObj && (o->physObj->flags & PHYS_STATE_PLAYER))
        JoinList(playerList, o);
}

void cPhysManager::AddObject2ActivateByPlayer(int i)
{
    AddObject2ActivateByPlayer(SlotObject(i));
}

void cPhysManager::RemoveObjectFromObject2ActivateByPlayerList(cPhysicsObject* o, int)
{
    LeaveList(playerList, o);
}

void cPhysManager::RemoveObjectFromObject2ActivateByPlayerList(int i, int)
{
    RemoveObjectFromObject2ActivateByPlayerList(SlotObject(i), 0);
}

void cPhysManager::AddActiveObject2List(cPhysicsObject* o, int)
{
    JoinList(activeList, o);
}

void cPhysManager::AddActiveObject2List(int i, int flag)
{
    AddActiveObject2List(SlotObject(i), flag);
}

void cPhysManager::RemoveObjectFromActiveList(cPhysicsObject* o, int)
{
    LeaveList(activeList, o);
}

// ---------------------------------------------------------------- start of a step

void cPhysManager::ActivateUserObjects()
{
    GUARD_BEGIN("cPhysManager::ActivateUserObjects");
    if (cPhysListBase* l = ListOf(activeList))
        for (int k = 0; k < l->count; ++k)
            if (cPhysicsObject* o = SlotObject(l->indices[k]))
                if (o->physObj->flags & PHYS_STATE_FLYING)
                    o->physObj->linearSpeed = nullVect;
    cPhysList* forced[2] = {playerList, userList};
    for (cPhysList* list : forced)
    {
        cPhysListBase* l = ListOf(list);
        const int n = l ? l->count : 0;
        for (int k = 0; k < n && k < l->count; ++k)
        {
            cPhysicsObject* o = SlotObject(l->indices[k]);
            if (!o)
                continue;
            cPhysObj& b = *o->physObj;
            const bool inAir = !b.IsOnGround() && !(b.flags & PHYS_STATE_FLYING);
            o->speedFactor = inAir ? cPhysicsObject::speed.onAirCoef : 1.0f;
            o->ForceActivate();
        }
    }
    GUARD_END;
}

void cPhysManager::ActivateObjects()
{
    GUARD_BEGIN("cPhysManager::ActivateObjects");
    cPhysList* queues[2] = {toActivateList, toForceActivateList};
    for (cPhysList* list : queues)
    {
        cPhysListBase* l = ListOf(list);
        for (int k = 0; l && k < l->count; ++k)
            if (cPhysicsObject* o = SlotObject(l->indices[k]))
                o->Start();
    }
    EmptyList(toActivateList);
    EmptyList(toForceActivateList);
    GUARD_END;
}

void cPhysManager::ActivateAllObjects()
{
    GUARD_BEGIN("cPhysManager::ActivateAllObjects");
    for (int i = 0; i < objectSlots; ++i)
    {
        cPhysicsObject* o = objects[i];
        if (!o)
            continue;
        // Its records are cleared with their counts: a sleeper's contacts
        // are rebuilt from its bodies in contact, and cleared records
        // counted still would come back as planes with no normal that no
        // step confirms or removes.
        o->physObj->ResetColisionInfo();
        o->physObj->RemoveContacts();
        o->physObj->ResetColisionParameters();
        o->Wake();
        o->physObj->ForgetBodiesInContact();
        AddActiveObject2List(i, 0);
    }
    GUARD_END;
}

// ---------------------------------------------------------------- shapes

void cPhysManager::Flush()
{
    GUARD_BEGIN("cPhysManager::Flush");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
    {
        cPhysicsObject* o = SlotObject(l->indices[k]);
        if (!o)
            continue;
        cPhysObj& b = *o->physObj;
        if (!(b.flags & PHYS_STATE_KEEP_SPEEDS) || (b.flags & 0x2))
            b.auxBasis = b.orientation;
        tGeometricObject* g = GeomOf(*this, o);
        if (!g)
            continue;
        MoveShapeCentre(*g, b.position);
        if (g->type == PHYS_OBJ_BOX && g->shape && o->objType != 8)
        {
            _tBox& box = *static_cast<_tBox*>(g->shape);
            TurnBoxAxes(box, b);
            TransformBox(box);
        }
    }
    GUARD_END;
}

void cPhysManager::Flush(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::Flush");
    if (!o || !o->physObj)
        return;
    tGeometricObject* g = GeomOf(*this, o);
    if (!g)
        return;
    cPhysObj& b = *o->physObj;
    MoveShapeCentre(*g, b.position);
    if (g->type != PHYS_OBJ_BOX || !g->shape)
        return;
    _tBox& box = *static_cast<_tBox*>(g->shape);
    if (b.flags & PHYS_STATE_HAS_COL_MODEL)
    {
        TurnBoxAxes(box, b);
        TransformBox(box);
    }
    else
        TransformBoxAbs(box, b.auxBasis);
    GUARD_END;
}

// ---------------------------------------------------------------- contacts between slots

void cPhysManager::ActivateBodiesInContact(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::ActivateBodiesInContact");
    if (!o || !o->physObj || o->physObj->managerId != manIndex)
        return;
    cPhysObj& b = *o->physObj;
    // An immovable body woken does not move what it holds: those that
    // recorded it wake when it moves or goes (below, PutRestingToSleep,
    // UpdateBodiesInContact), and a host setting a held lift's speed to
    // nothing each frame leaves its load asleep.
    for (int k = 0; k < b.nBodiesInContact && b.invMass != 0.0f; ++k)
    {
        cPhysicsObject* p = PartnerOf(b.bodiesInContact[k].index, b.bodiesInContact[k].manager);
        if (p && !InList(activeList, p) && !InList(toActivateList, p))
            p->Wake();
    }
    // One the host sets going or puts elsewhere carries what rests on it
    // from this step on, as it would carry it awake: a load woken only at
    // the step's end would stay a step behind.
    if (b.invMass == 0.0f && (b.MovesAsSet() || (b.savedState && !(b.position == b.savedState->position))))
        WakeRecordersOf(o);
    // Bodies its full list could not hold recorded it on their side.
    if (b.bodiesInContactLost && b.invMass != 0.0f)
        for (int i = 0; cPhysicsObject* p = NextRecorderOf(b, i);)
            if (!InList(activeList, p) && !InList(toActivateList, p))
                p->Wake();
    b.ForgetBodiesInContact();
    GUARD_END;
}

void cPhysManager::ActivateBodiesInContactIfNeeded()
{
    GUARD_BEGIN("cPhysManager::ActivateBodiesInContactIfNeeded");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
        if (cPhysicsObject* o = SlotObject(l->indices[k]))
            ActivateBodiesInContact(o);
    GUARD_END;
}

void cPhysManager::UpdateContacts(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::UpdateContacts");
    if (!o || !o->physObj || o->physObj->managerId != manIndex)
        return;
    cPhysObj& b = *o->physObj;
    for (int k = 0; k < b.nContacts; ++k)
        if (cPhysicsObject* p = PartnerOf(b.contacts[k].otherIndex, b.contacts[k].otherManager))
            p->physObj->RemoveContact(&b, nullVect);
    b.nContacts = 0;
    GUARD_END;
}

void cPhysManager::UpdateBodiesInContact(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::UpdateBodiesInContact");
    if (!o || !o->physObj || o->physObj->managerId != manIndex)
        return;
    cPhysObj& b = *o->physObj;
    for (int k = 0; k < b.nBodiesInContact; ++k)
    {
        cPhysicsObject* p = PartnerOf(b.bodiesInContact[k].index, b.bodiesInContact[k].manager);
        if (p && p != o)
        {
            p->physObj->RemoveBodyFromContact(&b, nullVect);
            p->Wake();
        }
    }
    // Bodies its full list could not hold, and those that recorded it awake
    // (it keeps no records then), recorded it on their side.
    if (b.bodiesInContactLost || InList(activeList, o))
        for (int i = 0; cPhysicsObject* p = NextRecorderOf(b, i);)
        {
            p->physObj->RemoveBodyFromContact(&b, nullVect);
            p->Wake();
        }
    b.ForgetBodiesInContact();
    GUARD_END;
}

cPhysicsObject* cPhysManager::NextRecorderOf(cPhysObj& o, int& i) const
{
    for (; i < objectSlots; ++i)
    {
        cPhysicsObject* p = objects[i];
        if (p && p->physObj && p->physObj != &o && p->physObj->IsInBodyContact(&o))
            return objects[i++];
    }
    return nullptr;
}

// ---------------------------------------------------------------- end of a step

void cPhysManager::Prepare2DeactivateObjects()
{
    GUARD_BEGIN("cPhysManager::Prepare2DeactivateObjects");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
    {
        cPhysicsObject* o = SlotObject(l->indices[k]);
        if (o && o->TestStop())
        {
            o->physObj->ForceDeactivate(1);
            o->physObj->flags |= PHYS_STATE_ACTIVE;
        }
    }
    GUARD_END;
}

namespace {

// Moves a player out of corners and along moving planes (the end of a step).
void CorrectPlayer(cPhysObj& b)
{
    tVect3 push = nullVect, bodyPush = nullVect;
    tVect3 direction[PHYS_MAX_CONTACTS];
    float depth[PHYS_MAX_CONTACTS];
    int m = 0;
    for (int k = 0; k < b.nContacts && k < PHYS_MAX_CONTACTS; ++k)
    {
        const tPhysContact& c = b.contacts[k];
        if (c.otherIndex != -1)
        {
            bodyPush += c.depth * c.normal;
            continue;
        }
        const tVect3& v = b.lastLinearSpeed;
        const float planeSpeed = Dot(c.normal, c.planePoint);
        if (Dot(c.normal, v) < planeSpeed)
            push += planeSpeed * c.normal;
        direction[m] = c.normal;
        depth[m] = c.depth;
        if (Dot(c.normal, v) >= 0.0f)
        {
            direction[m] = Cross(yAxis, c.normal);
            VectNor(direction[m]);
        }
        ++m;
    }
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j)
            if (direction[j].y > direction[i].y)
            {
                std::swap(direction[i], direction[j]);
                std::swap(depth[i], depth[j]);
            }
    if (m <= 1)
        push = bodyPush = nullVect;
    else if (m == 2)
    {
        if (direction[1].y < PHYS_FLOOR_NORMAL_Y && depth[0] > 0.05f)
            b.position += depth[0] * direction[0];
    }
    else if (m == 3)
    {
        if (depth[0] > 0.05f)
            b.position += depth[0] * direction[0];
    }
    else
        b.position = b.savedState->position;
    b.position += PHYS_MANAGER_STEP * push + bodyPush;
}

}

void cPhysManager::DeactivateObjects()
{
    GUARD_BEGIN("cPhysManager::DeactivateObjects");
    try
    {
        if (cPhysListBase* l = ListOf(softHumanList))
            for (int k = 0; k < l->count; ++k)
            {
                cPhysicsObject* o = SlotObject(l->indices[k]);
                if (o && o->TestStop())
                    o->physObj->flags &= ~PHYS_STATE_ACTIVE;
            }
        cPhysListBase* active = ListOf(activeList);
        const int nActive = active ? active->count : 0;
        for (int k = 0; k < nActive && k < active->count; ++k)
        {
            cPhysicsObject* o = SlotObject(active->indices[k]);
            if (!o)
                continue;
            cPhysObj& b = *o->physObj;
            if ((b.flags & PHYS_STATE_PLAYER) && b.IsOnGround() && !(b.flags & PHYS_STATE_FLYING))
                CorrectPlayer(b);
        }

        PutRestingToSleep();
        EmptyList(stoppingList);
        EmptyList(wakeList);
        EmptyList(toDeactivateList);
    }
    catch (...)
    {
        DumpReport(0);
        throw;
    }
    GUARD_END;
}
