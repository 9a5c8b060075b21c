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
#include "physics/phys_world_tests.h"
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
        o->physObj->ResetColisionInfo();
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
    for (int k = 0; k < b.nBodiesInContact; ++k)
    {
        cPhysicsObject* p = PartnerOf(b.bodiesInContact[k].index, b.bodiesInContact[k].manager);
        if (p && !InList(activeList, p) && !InList(toActivateList, p))
            p->Wake();
    }
    // Bodies its full list could not hold recorded it on their side.
    if (b.bodiesInContactLost)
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
    if (b.bodiesInContactLost)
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

namespace {

// n: the normal of one of a body's contacts (it points into the body): the
// partner lies under the body, which rests on it.
bool PartnerBelow(const tVect3& n)
{
    return n.y > PHYS_FLOOR_NORMAL_Y;
}

}

template <class F>
void cPhysManager::SpreadOverTouches(std::vector<uint8_t>& marks, F reached)
{
    for (size_t q = 0; q < m_restQueue.size(); ++q)
    {
        const cPhysObj& b = *objects[m_restQueue[q]]->physObj;
        for (int c = 0; c < b.nContacts; ++c)
        {
            cPhysicsObject* p = PartnerOf(b.contacts[c].otherIndex, b.contacts[c].otherManager);
            if (!p || p->physObj == &b || p->physObj->invMass == 0.0f || !InList(activeList, p) ||
                PartnerBelow(b.contacts[c].normal))
                continue;
            const int i = p->physObj->objIndex;
            if (!marks[i])
            {
                marks[i] = 1;
                reached(*p->physObj);
                m_restQueue.push_back(i);
            }
        }
    }
}

void cPhysManager::FollowActs()
{
    cPhysListBase* active = ListOf(activeList);
    if (int(m_restWaits.size()) < maxObjects)
    {
        m_restWaits.resize(size_t(maxObjects));
        m_restActed.resize(size_t(maxObjects));
        m_restQueue.reserve(size_t(maxObjects));
    }
    m_restQueue.clear();
    const int n = active ? active->count : 0;
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (!o)
            continue;
        cPhysObj& b = *o->physObj;
        b.FollowRest(PHYS_MANAGER_STEP);
        m_restActed[i] = b.actedOn || VectLenSquared(b.keptForce) != 0.0f ? 1 : 0;
        b.actedOn = 0;
        if (m_restActed[i])
            m_restQueue.push_back(i);
    }
    // What an acted body pushes is acted on through it (a row of boxes
    // before a lift) and rests longer before it sleeps (actedAgo): a slow
    // push reaches it again and again; what the body rests on only carries
    // it.
    SpreadOverTouches(m_restActed, [](cPhysObj& p) {
        p.RestartRest();
        p.FollowRest(PHYS_MANAGER_STEP);
        p.actedAgo = -PHYS_MANAGER_STEP;
    });
    for (int k = 0; k < n; ++k)
        if (cPhysicsObject* o = SlotObject(active->indices[k]))
            o->physObj->actedAgo += PHYS_MANAGER_STEP;
}

int cPhysManager::SlidesOnSupport(const cPhysObj& b) const
{
    // On a slope its weight keeps pulling it along; on level ground a body
    // at rest jitters sideways as fast without going anywhere.
    constexpr float kLevel = 0.99f;
    for (int c = 0; c < b.nContacts; ++c)
    {
        const tPhysContact& con = b.contacts[c];
        if (con.prev || !PartnerBelow(con.normal) || con.normal.y >= kLevel)
            continue;
        cPhysicsObject* p = PartnerOf(con.otherIndex, con.otherManager);
        const tVect3 v = b.linearSpeed - (p ? p->physObj->linearSpeed : nullVect);
        if (VectLenSquared(v - (v | con.normal) * con.normal) > cPhysObj::kWakeSpeed * cPhysObj::kWakeSpeed)
            return 1;
    }
    return 0;
}

int cPhysManager::OverItsSupports(const cPhysObj& b) const
{
    for (int c = 0; c < b.nContacts; ++c)
    {
        const tPhysContact& con = b.contacts[c];
        cPhysicsObject* p = con.prev ? nullptr : PartnerOf(con.otherIndex, con.otherManager);
        const int slot = p ? p->physObj->objIndex : -1;
        tGeometricObject* g = slot >= 0 ? geomObjects[slot] : nullptr;
        if (!g || !g->shape || g->type != PHYS_OBJ_BOX || !PartnerBelow(con.normal))
            continue;
        const tAABB under = BoxToAABB(*static_cast<const _tBox*>(g->shape));
        if (b.position.x < under.min.x || b.position.x > under.max.x || b.position.z < under.min.z ||
            b.position.z > under.max.z)
            return 0;
    }
    return 1;
}

int cPhysManager::PushedByActor(const cPhysObj& b)
{
    for (int c = 0; c < b.nContacts; ++c)
    {
        const tPhysContact& con = b.contacts[c];
        cPhysicsObject* p = con.prev ? nullptr : PartnerOf(con.otherIndex, con.otherManager);
        if (p && InList(activeList, p) && m_restActed[p->physObj->objIndex] && con.normal.y >= -PHYS_FLOOR_NORMAL_Y)
            return 1;
    }
    return 0;
}

void cPhysManager::CollectRested()
{
    cPhysListBase* active = ListOf(activeList);
    if (!active || active->count == 0)
        return;
    m_restQueue.clear();
    const int n = active->count;
    // A body waits while it has not rested (longer after something acted on
    // it), was acted on in this step or touches a sleeper that wakes.
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (!o)
            continue;
        const cPhysObj& b = *o->physObj;
        bool waits = !b.HasRested() || InList(toForceActivateList, o);
        for (int c = 0; c < b.nContacts && !waits; ++c)
        {
            cPhysicsObject* p = PartnerOf(b.contacts[c].otherIndex, b.contacts[c].otherManager);
            waits = p && p != o && !InList(activeList, p) && !InList(stoppingList, p) &&
                    (InList(toActivateList, p) || InList(toForceActivateList, p));
        }
        m_restWaits[i] = waits ? 1 : 0;
        if (waits)
            m_restQueue.push_back(i);
    }
    // A body that moves waits for every awake body it touches but those
    // resting on it: bodies side by side or one on another sleep together,
    // and a body under one that still settles sleeps first.
    SpreadOverTouches(m_restWaits, [](cPhysObj&) {});
    // It may sleep in a step that finds it held up (its stop test holds, or
    // it lies on what holds it) and not sliding down what holds it.
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (o && !m_restWaits[i] &&
            !((o->TestStop() || (o->physObj->HeldUp() && OverItsSupports(*o->physObj))) && !SlidesOnSupport(*o->physObj)))
            m_restWaits[i] = 1;
    }
    // What holds it up sleeps before it or with it, so that each records
    // the other: one on a body that goes on waiting waits too.
    for (bool more = true; more;)
    {
        more = false;
        for (int k = 0; k < n; ++k)
        {
            const int i = active->indices[k];
            const cPhysicsObject* o = SlotObject(i);
            if (!o || m_restWaits[i])
                continue;
            const cPhysObj& b = *o->physObj;
            for (int c = 0; c < b.nContacts && !m_restWaits[i]; ++c)
            {
                cPhysicsObject* p = PartnerOf(b.contacts[c].otherIndex, b.contacts[c].otherManager);
                if (p && p != o && PartnerBelow(b.contacts[c].normal) && InList(activeList, p) &&
                    m_restWaits[p->physObj->objIndex])
                    m_restWaits[i] = more = true;
            }
        }
    }
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        if (cPhysicsObject* o = SlotObject(i))
            if (!m_restWaits[i])
                JoinList(stoppingList, o);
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

        // The objects to stop: sleepers a touch did not wake, those asked
        // to stop, and awake bodies that have rested with what they touch.
        FollowActs();
        for (cPhysList* list : {toActivateList, toDeactivateList})
        {
            cPhysListBase* l = ListOf(list);
            for (int k = 0; l && k < l->count; ++k)
            {
                cPhysicsObject* o = SlotObject(l->indices[k]);
                if (!o || InList(toForceActivateList, o))
                    continue;
                cPhysObj& b = *o->physObj;
                if (list == toDeactivateList)
                    JoinList(stoppingList, o);
                else if (InList(activeList, o))
                    continue;
                else if (b.invMass == 0.0f)
                {
                    if (o->TestStop())
                        JoinList(stoppingList, o);
                }
                else if (PushedByActor(b))
                    b.actedAgo = 0.0f;   // wakes
                else if (!b.TakeTouch(PHYS_MANAGER_STEP))
                    JoinList(stoppingList, o);
            }
        }
        CollectRested();

        cPhysListBase* stopping = ListOf(stoppingList);
        const int nStopping = stopping ? stopping->count : 0;
        for (int k = 0; k < nStopping; ++k)
        {
            cPhysicsObject* o = SlotObject(stopping->indices[k]);
            if (!o || o->physObj->managerId != manIndex)
                continue;
            cPhysObj& b = *o->physObj;
            // Asleep at the start of the step, only touched since; or awake
            // and rested: what it touches that still moves rests on it.
            const bool wasAsleep = !InList(activeList, o);
            const bool rested = !wasAsleep && !InList(toDeactivateList, o);
            bool woken = false, unrecorded = false;
            for (int c = 0; c < b.nContacts && !woken && !unrecorded; ++c)
            {
                const tPhysContact& con = b.contacts[c];
                cPhysicsObject* p = PartnerOf(con.otherIndex, con.otherManager);
                if (!p)
                {
                    b.AddBodyInContact(nullptr, con.normal);
                    continue;
                }
                // A partner that stops with it, or one already asleep and not
                // about to wake, does not keep it moving.
                const bool stops = InList(stoppingList, p) && !InList(wakeList, p);
                const bool asleep = !InList(activeList, p) && !InList(toActivateList, p) &&
                                    !InList(toForceActivateList, p);
                if (stops || asleep)
                {
                    b.AddBodyInContact(p->physObj, -con.normal);
                    p->physObj->AddBodyInContact(&b, con.normal);
                    // Known on neither side (both lists full), the pair could
                    // not wake each other: o stays awake instead.
                    unrecorded = !b.IsInBodyContact(p->physObj) && !p->physObj->IsInBodyContact(&b);
                    continue;
                }
                // A body still settling on it records it when it stops there
                // itself; a sleeper the touch did not wake stays asleep and
                // keeps holding what rests on it.
                if (wasAsleep || rested)
                    continue;
                JoinList(wakeList, o);
                JoinList(wakeList, p);
                o->ActivateObject();
                p->ActivateObject();
                woken = true;
            }
            if (woken || unrecorded)
                continue;
            if (!wasAsleep)
                b.RestAt();
            o->Stop();
        }

        if (cPhysListBase* wake = ListOf(wakeList))
            for (int k = 0; k < wake->count; ++k)
            {
                cPhysicsObject* w = SlotObject(wake->indices[k]);
                if (!w)
                    continue;
                cPhysObj& b = *w->physObj;
                for (int c = 0; c < b.nContacts; ++c)
                    if (b.contacts[c].otherIndex >= 0)
                        if (cPhysicsObject* p = SlotObject(b.contacts[c].otherIndex))
                            p->Wake();
            }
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
