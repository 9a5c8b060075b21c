// cPhysManager: which bodies go to sleep at the end of a step, and which
// sleepers a touch wakes (phys_manager.h).
//
// Island sleeping, as Box2D does it: each awake body follows how long it has
// been still (cPhysObj::FollowSleep), and the movable awake bodies that touch
// one another form groups that sleep together once every member has been
// still for cPhysObj::kTimeToSleep. Immovable bodies join no group, as a
// static body joins no island; one that moves (a lift) keeps what it
// touches awake. Resting bodies touch what holds them every other step (a
// contact pushes them out, the next step's fall brings them back), so the
// groups join the bodies that touched in this step or the one before.
//
// A sleeper that an awake movable body touches while moving wakes and joins
// its group, as a contact beginning between an awake and a sleeping body
// wakes that island; so does one touched by an immovable body that moves,
// and a sleeper resting on or leaning against an immovable body that moves
// or is put elsewhere. A sleeper woken (by a touch, the host, or its
// support waking or going) wakes what it recorded as touching it as it
// starts, and so its whole sleeping group. An awake neighbour that has been
// still a while only leans on a sleeper; the two record each other when its
// group sleeps.
#include <cmath>

#include "core/guard.h"
#include "physics/phys_constraint.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_pair_search.h"
#include "physics/phys_vehicle.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"

namespace {

// How long an awake body must have been still before its touch no longer
// counts as a moving body's: a few of its stillness windows.
constexpr float kLeaningStill = 0.1f;

} // namespace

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

void cPhysManager::NotePairTouch(cPhysicsObject* a, cPhysicsObject* b)
{
    m_pairTouches.Add({a->physObj->objIndex, b->physObj->objIndex, -1, -1}, maxObjects);
}

int cPhysManager::ActedOn(int slot) const
{
    cPhysicsObject* o = SlotObject(slot);
    return o && InList(activeList, o) && m_sleepActed[size_t(slot)];
}

int cPhysManager::MovingToucher(cPhysicsObject* p, int acted) const
{
    // An awake body that touches a sleeper while moving joins it to its
    // group, as a contact beginning between an awake and a sleeping body
    // does in an island; so does an immovable one that moves (a lift). One
    // that has been still a while only leans on it: the jitter of a resting
    // neighbour leaves it asleep, and the two record each other when the
    // neighbour's group sleeps.
    return p && InList(activeList, p) && (acted || (p->physObj->invMass != 0.0f && !p->physObj->StillFor(kLeaningStill)));
}

void cPhysManager::WakeTouchedSleepers()
{
    // Before the step's contacts are answered, as a contact beginning wakes
    // an island before its solve: the sleepers a moving body meets start
    // now, with their sleeping groups, and take part in this step's answers
    // with every contact they have (the floor under them too), as they
    // would kept awake. A sleeper that starts only in the next step meets
    // the push a step late, from wherever its resting jitter left it.
    int woken = 0;
    const int n = nColisionData;
    for (int i = 0; i < n; ++i)
    {
        const tPhysManagerColisionData& d = colisionData[i];
        if (d.kind != 0)
            continue;
        cPhysicsObject* side[2] = {SlotObject(d.indexA), SlotObject(d.indexB)};
        for (int k = 0; k < 2; ++k)
        {
            cPhysicsObject* s = side[k];
            cPhysicsObject* p = side[1 - k];
            if (!s || !p || s == p || InList(activeList, s) || s->physObj->invMass == 0.0f ||
                s->physObj->managerId != manIndex || !MovingToucher(p, Acts(*p->physObj)))
                continue;
            woken += StartGroupNow(s);
        }
    }
    if (!woken)
        return;
    // Their pairs: those met already are not tested again.
    AskBsp(this, g_bsp);
    OrderPairRecords(0);
}

int cPhysManager::StartGroupNow(cPhysicsObject* o)
{
    int started = 0;
    m_startNow.clear();
    m_startNow.push_back(o);
    while (!m_startNow.empty())
    {
        cPhysicsObject* s = m_startNow.back();
        m_startNow.pop_back();
        if (InList(activeList, s))
            continue;
        cPhysObj& b = *s->physObj;
        for (int k = 0; k < b.nBodiesInContact; ++k)
        {
            cPhysicsObject* p = PartnerOf(b.bodiesInContact[k].index, b.bodiesInContact[k].manager);
            if (p && p != s && p->physObj->invMass != 0.0f && !InList(activeList, p))
                m_startNow.push_back(p);
        }
        s->Start();
        if (cPhysListBase* l = ListOf(toActivateList))
            l->RemoveObjectFromList(s);
        if (cPhysListBase* l = ListOf(toForceActivateList))
            l->RemoveObjectFromList(s);
        // The step it takes part in moves it as it moves the others: its
        // forces, then its move. A body whose step is more than that (a
        // car, whose forces follow its wheels' last tests; one a joint
        // holds) sits this part of the step out, as it did asleep.
        if (StepsAlone(*s))
        {
            ForcesOf(*s);
            s->Integrate(PHYS_MANAGER_STEP);
            b.forcesSummed = 0;
            Flush(s);
        }
        ++started;
    }
    return started;
}

bool cPhysManager::StepsAlone(const cPhysicsObject& o) const
{
    const int kind = int(o.objType);
    if (kind != PHYS_OBJ_BOX && kind != PHYS_OBJ_CYLINDER && kind != PHYS_OBJ_SPHERE)
        return false;
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i] && joints[i]->constraint &&
            (joints[i]->constraint->body1 == &o || joints[i]->constraint->body2 == &o))
            return false;
    return true;
}

int cPhysManager::WokenByTouch(cPhysicsObject* o)
{
    cPhysObj& b = *o->physObj;
    const int self = b.objIndex;
    int woken = 0;
    m_pairTouches.ForSlot(self, [&](const tPhysPairTouch& t) {
        const int other = t.a == self ? t.b : t.a;
        cPhysicsObject* p = woken ? nullptr : SlotObject(other);
        woken = p && p != o && MovingToucher(p, ActedOn(other));
    });
    if (woken)
        return 1;
    return b.TakeTouch(PHYS_MANAGER_STEP);
}

int cPhysManager::Acts(const cPhysObj& b)
{
    // An immovable body is acted on only when it moves, by its speed or by
    // the host's hand: a host holding a lift still by setting its speed to
    // nothing each frame leaves its load to sleep.
    if (b.invMass == 0.0f)
        return b.MovesAsSet() || !(b.position == b.savedState->position) ? 1 : 0;
    return b.Driven() ? 1 : 0;
}

void cPhysManager::WakeRecordersOf(cPhysicsObject* o)
{
    // The sleepers that rest on or lean against it: it moves or was put
    // elsewhere, so they go with it. Those it recorded itself are woken when it
    // starts (ActivateBodiesInContact); an awake body keeps no records, so
    // they are found from their side.
    for (int i = 0; cPhysicsObject* p = NextRecorderOf(*o->physObj, i);)
        if (!InList(activeList, p))
            p->Wake();
}

int cPhysManager::IslandOf(int slot)
{
    int r = slot;
    while (m_island[size_t(r)] != r)
        r = m_island[size_t(r)];
    while (m_island[size_t(slot)] != r)
    {
        const int next = m_island[size_t(slot)];
        m_island[size_t(slot)] = r;
        slot = next;
    }
    return r;
}

void cPhysManager::CollectSleepingIslands()
{
    cPhysListBase* active = ListOf(activeList);
    const int n = active ? active->count : 0;
    const auto joins = [this](int slot) {
        cPhysicsObject* p = SlotObject(slot);
        return p && p->physObj->invMass != 0.0f && InList(activeList, p);
    };
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        m_island[size_t(i)] = i;
        m_islandAwake[size_t(i)] = 0;
    }
    const auto unite = [this](int a, int b) {
        const int ra = IslandOf(a), rb = IslandOf(b);
        if (ra != rb)
            m_island[size_t(ra)] = rb;
    };
    // Movable awake bodies that touched in this step or the one before,
    // side by side or one on the other.
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        const cPhysicsObject* o = SlotObject(i);
        if (!o || !joins(i))
            continue;
        ForTouches(*o->physObj, [&](int index, int manager, const tVect3&) {
            const cPhysicsObject* p = PartnerOf(index, manager);
            if (p && p != o && joins(p->physObj->objIndex))
                unite(i, p->physObj->objIndex);
        });
    }
    // A group stays awake while a member has not been still long enough, is
    // forced awake, touches an immovable body that moves or a sleeper about
    // to wake. (An immovable body that the host holds where it is, setting
    // its speed to nothing, keeps nothing awake.)
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (!o)
            continue;
        // A body that touched nothing in this step or the one before (a
        // resting body touches what holds it every other step) and moves
        // faster than kSleepSpeed is falling: one that crept and is now left
        // by a lift going down under it does not sleep in the air. (A car
        // stands on its wheels, touching nothing.)
        const cPhysObj& b = *o->physObj;
        const bool inAir = b.invMass != 0.0f && b.nContacts == 0 && b.nLastTouches == 0 &&
                           VectLen(b.linearSpeed) > cPhysObj::kSleepSpeed;
        // Asleep, a car's gearbox would stop with its clutch part in: it
        // stays awake until the clutch is in, as the car kept awake has it.
        const bool clutching =
            int(o->objType) == PHYS_OBJ_VEHICLE && static_cast<const cPhysVehicle*>(o)->ClutchComingIn();
        bool awake = !b.Sleepy() || InList(toForceActivateList, o) || inAir || clutching;
        ForTouches(*o->physObj, [&](int index, int manager, const tVect3&) {
            cPhysicsObject* p = awake ? nullptr : PartnerOf(index, manager);
            if (!p || p == o)
                return;
            if (InList(activeList, p))
                awake = p->physObj->invMass == 0.0f && ActedOn(p->physObj->objIndex);
            else
                awake = !InList(stoppingList, p) && (InList(toActivateList, p) || InList(toForceActivateList, p));
        });
        if (awake)
            m_islandAwake[size_t(IslandOf(i))] = 1;
    }
    for (int k = 0; k < n; ++k)
    {
        const int i = active->indices[k];
        if (cPhysicsObject* o = SlotObject(i))
            if (!m_islandAwake[size_t(IslandOf(i))])
                JoinList(stoppingList, o);
    }
}

void cPhysManager::PutRestingToSleep()
{
    cPhysListBase* active = ListOf(activeList);
    if (int(m_island.size()) < maxObjects)
    {
        m_island.resize(size_t(maxObjects));
        m_islandAwake.resize(size_t(maxObjects));
        m_sleepActed.resize(size_t(maxObjects));
    }
    // Each awake body's stillness, and whether the host or its own forces
    // acted on it in this step (an immovable body moving acts on what it
    // touches every step).
    const int nActive = active ? active->count : 0;
    for (int k = 0; k < nActive; ++k)
    {
        const int i = active->indices[k];
        cPhysicsObject* o = SlotObject(i);
        if (!o)
            continue;
        cPhysObj& b = *o->physObj;
        const int acted = Acts(b);
        m_sleepActed[size_t(i)] = uint8_t(acted);
        if (acted && b.invMass == 0.0f)
            WakeRecordersOf(o);
        b.FollowSleep(PHYS_MANAGER_STEP, acted);
        b.actedOn = 0;
    }

    // The objects to stop: sleepers a touch did not wake, those asked to
    // stop, and the groups of awake bodies that have all been still.
    for (cPhysList* list : {toActivateList, toDeactivateList})
    {
        cPhysListBase* l = ListOf(list);
        for (int k = 0; l && k < l->count; ++k)
        {
            cPhysicsObject* o = SlotObject(l->indices[k]);
            if (!o || InList(toForceActivateList, o))
                continue;
            if (list == toDeactivateList)
                JoinList(stoppingList, o);
            else if (InList(activeList, o))
                continue;
            else if (o->physObj->invMass == 0.0f)
            {
                if (o->TestStop())
                    JoinList(stoppingList, o);
            }
            else if (!WokenByTouch(o))
                JoinList(stoppingList, o);
        }
    }
    CollectSleepingIslands();

    cPhysListBase* stopping = ListOf(stoppingList);
    const int nStopping = stopping ? stopping->count : 0;
    for (int k = 0; k < nStopping; ++k)
    {
        cPhysicsObject* o = SlotObject(stopping->indices[k]);
        if (!o || o->physObj->managerId != manIndex)
            continue;
        cPhysObj& b = *o->physObj;
        const bool wasAsleep = !InList(activeList, o);
        const bool still = !wasAsleep && !InList(toDeactivateList, o);
        // Each records what it touches that sleeps with it or already
        // sleeps, both ways: those records wake it when they wake or go. An
        // awake partner of a still group records it when it stops itself;
        // one asked to stop beside a partner that goes on moving wakes both.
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
            const bool stops = InList(stoppingList, p);
            const bool asleep =
                !InList(activeList, p) && !InList(toActivateList, p) && !InList(toForceActivateList, p);
            if (!stops && !asleep)
            {
                // An awake immovable body that holds it keeps no records:
                // the sleeper's own wakes it when the body is acted on,
                // moves or goes (WakeRecordersOf).
                if (p->physObj->invMass == 0.0f && o->physObj->invMass != 0.0f)
                {
                    b.AddBodyInContact(p->physObj, -normal);
                    return;
                }
                if (wasAsleep || still)
                    return;
                JoinList(wakeList, o);
                JoinList(wakeList, p);
                o->ActivateObject();
                p->ActivateObject();
                woken = true;
                return;
            }
            b.AddBodyInContact(p->physObj, -normal);
            p->physObj->AddBodyInContact(&b, normal);
            // Known on neither side (both lists full), the pair could not
            // wake each other: o stays awake instead.
            unrecorded = !b.IsInBodyContact(p->physObj) && !p->physObj->IsInBodyContact(&b);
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
        // What its last step awake queued for the next (a plane's friction,
        // holding it against its weight on a slope) stays queued while it
        // sleeps: woken, its first step starts from it, as each step of the
        // body kept awake does. Dropped, a box a push woke on a ramp slid
        // down it by a step's fall before its friction held it again, and
        // went on millimetres to centimetres from the box kept awake. A
        // sleeper stopped again keeps none: what the touches of its sleep
        // queued is not its step's, and no step of its own would use it up.
        const int queued = b.nInstForces;
        o->Stop();
        if (!wasAsleep)
            b.nInstForces = queued;
        // Woken, it judges from its steps awake again.
        b.nLastTouches = 0;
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
    active = ListOf(activeList);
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
