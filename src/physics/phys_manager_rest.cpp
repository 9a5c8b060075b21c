// cPhysManager: which bodies go to sleep at the end of a step
// (phys_manager.h).
//
// A body sleeps once it has rested a short while (cPhysObj::FollowRest) and
// is held up where it rests, together with the awake bodies beside it; a
// body still settling keeps those it touches awake, but not what it rests
// on, which may sleep under it first. Resting bodies touch what holds them
// every other step (a contact pushes them out, the next step's fall brings
// them back), so the decisions look at the contacts of the last two steps.
// A contact's normal points into the body: a floor's (PhysIsFloor) says the
// partner lies under it, and the body rests on it. A body's own record of a
// contact with another may carry a zero or turned normal (the one below a
// load often does), so where the normal decides, the pairs the step solved
// (NotePairTouch) give it.
#include <cmath>

#include "core/guard.h"
#include "math/box.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"

namespace {

// The pairs of the step before concern a body only if it was awake through
// it: one that went to sleep since forgot what it touched then
// (cPhysObj::lastTouches), and its neighbours may have moved away.
bool AwakeThroughLastStep(const cPhysObj& b)
{
    return (b.flags & PHYS_STATE_ACTIVE) && b.nLastTouches > 0;
}

// A ball or a standing cylinder: nothing but a floor holds it still, and
// nothing slows it rolling on one, however slowly it goes.
bool Rolls(const cPhysObj& b)
{
    return b.objType == PHYS_OBJ_SPHERE || b.objType == PHYS_OBJ_CYLINDER;
}

} // namespace

int cPhysManager::RestsOn(const cPhysObj& b, const cPhysObj& p) const
{
    // Either side may say it: the push a body takes from what it rests on
    // points up, while the one below may record its push turned aside by
    // the floor that holds it. The pairs solved say it for both.
    int on = 0;
    ForTouches(b, [&](int index, int manager, const tVect3& n) {
        on = on || (index == p.objIndex && manager == p.managerId && PhysIsFloor(n));
    });
    ForTouches(p, [&](int index, int manager, const tVect3& n) {
        on = on || (index == b.objIndex && manager == b.managerId && PhysIsFloor(-n));
    });
    if (b.managerId != manIndex || p.managerId != manIndex)
        return on;
    const auto onP = [&](int other, const tVect3& n) { on = on || (other == p.objIndex && PhysIsFloor(n)); };
    m_pairTouches.ForSlot(b.objIndex, onP);
    if (AwakeThroughLastStep(b) && AwakeThroughLastStep(p))
        m_lastPairTouches.ForSlot(b.objIndex, onP);
    return on;
}

void cPhysManager::NotePairTouch(cPhysicsObject* a, cPhysicsObject* b, const tVect3& normal)
{
    m_pairTouches.Add({a->physObj->objIndex, b->physObj->objIndex, normal, -1, -1}, maxObjects);
}

template <class F>
void cPhysManager::ForSolvedTouches(const cPhysObj& b, F f) const
{
    const bool awake = AwakeThroughLastStep(b);
    const int self = b.managerId == manIndex ? b.objIndex : -1;
    m_pairTouches.ForSlot(self, [&](int other, const tVect3& n) { f(other, manIndex, n); });
    if (awake)
        m_lastPairTouches.ForSlot(self, [&](int other, const tVect3& n) { f(other, manIndex, n); });
    ForTouches(b, [&](int index, int manager, const tVect3& n) {
        const bool solved = manager == manIndex && index >= 0 &&
                            (m_pairTouches.Paired(self, index) || (awake && m_lastPairTouches.Paired(self, index)));
        if (!solved)
            f(index, manager, n);
    });
}

template <class F>
void cPhysManager::ForTouches(const cPhysObj& b, F f) const
{
    for (int c = 0; c < b.nContacts; ++c)
        f(b.contacts[c].otherIndex, b.contacts[c].otherManager, b.contacts[c].normal);
    if (!(b.flags & PHYS_STATE_ACTIVE))
        return;
    // Those of the step before that this one did not meet again.
    for (int t = 0; t < b.nLastTouches; ++t)
    {
        const cPhysObj::tPhysTouch& last = b.lastTouches[t];
        bool again = false;
        for (int c = 0; c < b.nContacts && !again; ++c)
        {
            const tPhysContact& con = b.contacts[c];
            again = last.index == -1 ? con.otherIndex == -1 && (con.normal | last.normal) > 0.95f
                                     : con.otherIndex == last.index && con.otherManager == last.manager;
        }
        if (!again)
            f(last.index, last.manager, last.normal);
    }
}

template <class F>
void cPhysManager::SpreadOverTouches(std::vector<uint8_t>& marks, F reached)
{
    for (size_t q = 0; q < m_restQueue.size(); ++q)
    {
        const cPhysObj& b = *objects[m_restQueue[q]]->physObj;
        ForTouches(b, [&](int index, int manager, const tVect3&) {
            cPhysicsObject* p = PartnerOf(index, manager);
            if (!p || p->physObj == &b || p->physObj->invMass == 0.0f || !InList(activeList, p) ||
                RestsOn(b, *p->physObj))
                return;
            const int i = p->physObj->objIndex;
            if (!marks[i])
            {
                marks[i] = 1;
                reached(*p->physObj);
                m_restQueue.push_back(i);
            }
        });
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
        m_restActed[i] = b.actedOn || VectLenSquared(b.keptForce) != 0.0f || b.MovesAsSet() ? 1 : 0;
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

int cPhysManager::PushedByActor(const cPhysObj& b)
{
    // A body resting on the sleeper presses down on it (a ball rolled about
    // on a platform, a crate pushed across it): that leaves it asleep, as
    // long as the touch does not move it (TakeTouch).
    const auto acts = [&](int index, int manager, const tVect3& n) {
        cPhysicsObject* p = PartnerOf(index, manager);
        return p && InList(activeList, p) && m_restActed[p->physObj->objIndex] && !PhysIsFloor(-n);
    };
    int pushed = 0;
    m_pairTouches.ForSlot(b.objIndex, [&](int other, const tVect3& n) { pushed = pushed || acts(other, manIndex, n); });
    for (int c = 0; c < b.nContacts && !pushed; ++c)
    {
        const tPhysContact& con = b.contacts[c];
        const bool solved = con.otherManager == manIndex && m_pairTouches.Paired(b.objIndex, con.otherIndex);
        pushed = !con.prev && !solved && acts(con.otherIndex, con.otherManager, con.normal);
    }
    return pushed;
}

int cPhysManager::PushedByMover(const cPhysObj& b)
{
    for (int c = 0; c < b.nContacts; ++c)
    {
        const tPhysContact& con = b.contacts[c];
        cPhysicsObject* p = con.prev ? nullptr : PartnerOf(con.otherIndex, con.otherManager);
        if (!p || !InList(activeList, p) || p->physObj->invMass == 0.0f)
            continue;
        const cPhysObj& q = *p->physObj;
        if (!q.AtRest() && !RestsOn(q, b))
            return 1;
    }
    return 0;
}

int cPhysManager::OnASlope(const cPhysObj& b) const
{
    // A level support holds a body that rests on it, however it jitters; on
    // a slope its weight keeps pulling it along, and a slow slide shows only
    // over a longer rest.
    constexpr float kLevel = 0.99f;
    int slope = 0;
    ForTouches(b, [&](int index, int manager, const tVect3& n) {
        if (!PhysIsFloor(n) || n.y >= kLevel)
            return;
        cPhysicsObject* p = PartnerOf(index, manager);
        if (!p || p->physObj->invMass == 0.0f)
            slope = 1;
    });
    return slope;
}

int cPhysManager::PushedAside(const cPhysObj& b) const
{
    int aside = 0;
    // A load pressing down on it from a body above leaves it where it is.
    ForSolvedTouches(b, [&](int index, int, const tVect3& n) {
        aside = aside || (!PhysIsFloor(n) && !(index >= 0 && PhysIsFloor(-n)));
    });
    return aside;
}

int cPhysManager::OverItsSupports(const cPhysObj& b) const
{
    int over = 1;
    ForTouches(b, [&](int index, int manager, const tVect3& n) {
        cPhysicsObject* p = PartnerOf(index, manager);
        const int slot = p ? p->physObj->objIndex : -1;
        tGeometricObject* g = slot >= 0 ? geomObjects[slot] : nullptr;
        if (!g || !g->shape || g->type != PHYS_OBJ_BOX || !PhysIsFloor(n))
            return;
        const tAABB under = BoxToAABB(*static_cast<const _tBox*>(g->shape));
        if (b.position.x < under.min.x || b.position.x > under.max.x || b.position.z < under.min.z ||
            b.position.z > under.max.z)
            over = 0;
    });
    return over;
}

int cPhysManager::HeldWhereItRests(cPhysicsObject* o)
{
    cPhysObj& b = *o->physObj;
    // Its stop test, in this step or the one before (when it touched what
    // holds it).
    const int stops = o->TestStop();
    const int stopped = stops || b.stoppedBefore;
    b.stoppedBefore = stops;
    if (Rolls(b) && (!b.restStill || PushedAside(b)))
        return 0;
    // Lying on a floor (a plane or a body under it): flat on it (within a
    // degree), or in any way once it has rested kRestLong (a box across two
    // others, one wedged between its neighbours).
    constexpr float kFlat = 0.99985f;
    bool floor = false, flat = false, tilted = false;
    ForSolvedTouches(b, [&](int, int, const tVect3& n) {
        if (!PhysIsFloor(n))
            return;
        floor = true;
        bool along = false;
        for (int r = 0; r < 3; r++)
            along = along || std::fabs(b.orientation.Row(r) | n) >= kFlat;
        flat = flat || along;
        tilted = tilted || !along;
    });
    if (!floor && !stopped)
        return 0;
    // Held up by nothing it touches, but by its stop test alone (a car on
    // its springs, which turn a fall round slowly): only once it has stayed
    // put a long while.
    if (!floor)
        return b.settledTime >= cPhysObj::kRestLong ? 1 : 0;
    if (OnASlope(b))
        return b.settledTime >= cPhysObj::kRestLong ? 1 : 0;
    if (b.restTime >= cPhysObj::kRestLong)
        return 1;
    // Tilted on something that holds it and still turning, however
    // slowly: it may be falling flat (a crate let go turned, landing on an
    // edge) or off.
    if (tilted && b.restTurning && !Rolls(b))
        return 0;
    // Flat on a box, its centre over that box: a box hanging over another's
    // edge tips off within kRestLong.
    return stopped || (flat && OverItsSupports(b)) ? 1 : 0;
}

void cPhysManager::CollectRested()
{
    cPhysListBase* active = ListOf(activeList);
    if (!active || active->count == 0)
        return;
    m_restQueue.clear();
    const int n = active->count;
    // A body waits while it has not rested (longer after something acted on
    // it), is not held where it rests, is forced awake, or touches a sleeper
    // that wakes.
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (!o)
            continue;
        bool waits = !HeldWhereItRests(o) || !o->physObj->HasRested() || InList(toForceActivateList, o);
        ForTouches(*o->physObj, [&](int index, int manager, const tVect3&) {
            cPhysicsObject* p = waits ? nullptr : PartnerOf(index, manager);
            waits = waits || (p && p != o && !InList(activeList, p) && !InList(stoppingList, p) &&
                              (InList(toActivateList, p) || InList(toForceActivateList, p)));
        });
        m_restWaits[i] = waits ? 1 : 0;
        if (waits)
            m_restQueue.push_back(i);
    }
    // A body that waits keeps every awake body it touches waiting but those
    // it rests on: bodies side by side or one on another sleep together,
    // and a body under one that still settles may sleep first.
    SpreadOverTouches(m_restWaits, [](cPhysObj&) {});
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
            ForTouches(*o->physObj, [&](int index, int manager, const tVect3&) {
                cPhysicsObject* p = m_restWaits[i] ? nullptr : PartnerOf(index, manager);
                if (p && p != o && InList(activeList, p) && m_restWaits[p->physObj->objIndex] &&
                    RestsOn(*o->physObj, *p->physObj))
                    m_restWaits[i] = more = true;
            });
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

void cPhysManager::PutRestingToSleep()
{
    // The objects to stop: sleepers a touch did not wake, those asked to
    // stop, and awake bodies that have rested with what they touch.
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
            else if (PushedByMover(b))
                ;   // wakes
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
        ForTouches(b, [&](int index, int manager, const tVect3& normal) {
            if (woken || unrecorded)
                return;
            cPhysicsObject* p = PartnerOf(index, manager);
            if (!p || p == o)
            {
                b.AddBodyInContact(nullptr, normal);
                return;
            }
            // A partner that stops with it, or one already asleep and not
            // about to wake, does not keep it moving.
            const bool stops = InList(stoppingList, p) && !InList(wakeList, p);
            const bool asleep =
                !InList(activeList, p) && !InList(toActivateList, p) && !InList(toForceActivateList, p);
            if (stops || asleep)
            {
                b.AddBodyInContact(p->physObj, -normal);
                p->physObj->AddBodyInContact(&b, normal);
                // Known on neither side (both lists full), the pair could
                // not wake each other: o stays awake instead.
                unrecorded = !b.IsInBodyContact(p->physObj) && !p->physObj->IsInBodyContact(&b);
                return;
            }
            // A body still settling on it records it when it stops there
            // itself; a sleeper the touch did not wake stays asleep and
            // keeps holding what rests on it.
            if (wasAsleep || rested)
                return;
            JoinList(wakeList, o);
            JoinList(wakeList, p);
            o->ActivateObject();
            p->ActivateObject();
            woken = true;
        });
        if (woken || unrecorded)
            continue;
        if (!wasAsleep)
        {
            b.RestAt();
            // Stopped in a step it did not touch what holds it, it keeps the
            // level it had when it did.
            if (b.levelFromGround >= PHYS_LEVEL_UNSUPPORTED)
                b.levelFromGround = b.levelBefore;
        }
        o->Stop();
        // Woken, it judges from its steps awake again.
        b.nLastTouches = 0;
        b.stoppedBefore = 0;
        b.levelBefore = PHYS_LEVEL_UNSUPPORTED;
    }

    if (cPhysListBase* wake = ListOf(wakeList))
        for (int k = 0; k < wake->count; ++k)
        {
            cPhysicsObject* w = SlotObject(wake->indices[k]);
            if (!w)
                continue;
            cPhysObj& b = *w->physObj;
            // A partner in another manager shares only the slot number
            // with one of ours: it is not ours to wake.
            for (int c = 0; c < b.nContacts; ++c)
                if (cPhysicsObject* p = PartnerOf(b.contacts[c].otherIndex, b.contacts[c].otherManager))
                    p->Wake();
        }

    // What each awake body touched, for the next step's decisions.
    cPhysListBase* active = ListOf(activeList);
    for (int k = 0; active && k < active->count; ++k)
        if (cPhysicsObject* o = SlotObject(active->indices[k]))
        {
            cPhysObj& b = *o->physObj;
            b.levelBefore = b.levelFromGround;
            b.nLastTouches = b.nContacts;
            for (int c = 0; c < b.nContacts; ++c)
                b.lastTouches[c] = {b.contacts[c].otherIndex, b.contacts[c].otherManager, b.contacts[c].normal};
        }
}
