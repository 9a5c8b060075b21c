// cPhysManager: construction, Init, Destroy, the fixed-step frame and the
// loops over objects and joints of one step (phys_manager.h).
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "physics/phys_bridge.h"
#include "physics/phys_constraint.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

// Number of the latest manager. Init increments before use, so the first manager is number 0.
int32_t cPhysManager::countManIndex = -1;

namespace {

// Records kept for the collisions of one step before the buffer grows.
const int kColisionDataStart = 64;
const int kBrushColisions = 32;
const int kListCapacity = 64;

// Raw memory: no constructor runs, so the contents must be filled before they are read. A count of
// 0 still reserves one element, as for the joints of a default manager.
template <class T>
T* NewArray(int n)
{
    return static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing. No destructors run
// for the elements.
template <class T>
void FreeArray(T*& block)
{
    if (block)
        cDebugSystem::SafeFree(block);
    block = nullptr;
}

void DeleteList(cPhysList*& list)
{
    if (list)
        sdelete(list);
    list = nullptr;
}

// Binding copies m's manIndex, so m must already have its number. Without the binding the list
// would refuse its objects.
cPhysList* NewList(int large, cPhysManager* m)
{
    cPhysList* list = snew<cPhysList>(kListCapacity, large);
    list->SetPhysManager(m);
    return list;
}

}

cPhysManager::cPhysManager() : cPhysManager(3, 0) {}

// The sizes are checked before Init, which allocates from them.
cPhysManager::cPhysManager(int objectCount, int jointCount)
{
    GUARD_BEGIN("cPhysManager::cPhysManager");
    if (objectCount < 0 || objectCount > PHYS_MANAGER_MAX_SLOTS || jointCount < 0 || jointCount > PHYS_MANAGER_MAX_SLOTS)
        ENGINE_ERROR(CH_PHYS, "PHYS - Invalid manager size: %d objects, %d joints\n", objectCount, jointCount);
    maxObjects = objectCount;
    maxJoints = jointCount;
    Init();
    GUARD_END;
}

cPhysManager::~cPhysManager()
{
    GUARD_BEGIN("cPhysManager::~cPhysManager");
    if (g_pPhysBridge)
    {
        // The bridge is one global object shared by the managers. The pointer is cleared before
        // the deletion, so code that tests it meanwhile finds none; Init creates a new one when it
        // is null.
        cPhysBridge* bridge = g_pPhysBridge;
        g_pPhysBridge = nullptr;
        sdelete(bridge);
    }
    cPhysManager::Destroy();
    GUARD_END;
}

// Overwrites the array and list pointers without freeing what they held, so a manager in use must
// go through Destroy first, as Clean does.
void cPhysManager::Init()
{
    GUARD_BEGIN("cPhysManager::Init");
    if (!g_pPhysBridge)
    {
        g_pPhysBridge = snew<cPhysBridge>();
        g_pPhysBridge->Create();
    }
    // Must come before the NewList calls, which copy this number into the lists.
    manIndex = ++countManIndex;
    m_pushed.clear();
    m_nSpreads = 0;
    objects = NewArray<cPhysicsObject*>(maxObjects);
    geomObjects = NewArray<tGeometricObject*>(maxObjects);
    colModels = NewArray<cBspModel*>(maxObjects);
    joints = NewArray<cJoint*>(maxJoints);
    playerList = NewList(1, this);
    userList = NewList(1, this);
    activeList = NewList(1, this);
    toActivateList = NewList(1, this);
    toForceActivateList = NewList(1, this);
    toDeactivateList = NewList(1, this);
    stoppingList = NewList(1, this);
    wakeList = NewList(1, this);
    // These two are small lists, whose lookups scan the members; the others are large ones with
    // per-slot tables.
    stuckList = NewList(0, this);
    softHumanList = NewList(0, this);
    colisionData = NewArray<tPhysManagerColisionData>(kColisionDataStart);
    InitManagerColisionData();
    externData = NewArray<int32_t>(maxObjects);
    firstEmptySlot = -1;
    firstEmptyJoint = -1;
    nExternObjects = nObjects = nJoints = objectSlots = jointSlots = 0;
    nOverlappingPairs = nTestedPairs = 0;
    noTestColisions = noTestObjectToPlane = noTestObjectToObject = noTestMoverToPlane = noTestMoverToObjects = 0;
    spare = 0;
    activeCount = 0;
    timeRest = 0.0f;
    ResetObjectsToActivateByPlayerFlags(maxObjects);
    ResetActiveObjectsFlags(maxObjects);
    ResetActiveObjectsIndexes(maxObjects);
    ResetExternData();
    // The object, geometry, model and joint arrays hold indeterminate pointers until this call.
    // Destroy tests those entries, so they must be null before it can run.
    ResetObjects();
    GUARD_END;
}

void cPhysManager::Destroy()
{
    GUARD_BEGIN("cPhysManager::Destroy");
    // Destroying manager 0 restarts the numbering, so cleaning that manager gives it number 0
    // again. Another manager gets the next number from Init.
    if (manIndex == 0)
        countManIndex = -1;
    FreeArray(worldColisions);
    FreeArray(brushColisions);
    DeleteList(userList);
    if (objects)
    {
        // Runs over maxObjects, the full array, so it does not depend on objectSlots being right.
        // The joints, the geometry and the lists other than userList still exist while the objects
        // are deleted.
        for (int i = 0; i < maxObjects; ++i)
        {
            if (objects[i])
                sdelete(objects[i]);
            objects[i] = nullptr;
        }
        FreeArray(objects);
    }
    if (joints)
    {
        for (int i = 0; i < maxJoints; ++i)
            DeleteJoint(i);
        FreeArray(joints);
    }
    if (geomObjects)
    {
        for (int i = 0; i < maxObjects; ++i)
            DeleteGeometricObject(i);
        FreeArray(geomObjects);
    }
    FreeArray(colModels);
    FreeArray(colisionData);
    FreeArray(externData);
    DeleteObjectsToActivateByPlayerVector();
    DeleteActiveObjectsVector();
    DeleteList(toActivateList);
    DeleteList(toForceActivateList);
    DeleteList(toDeactivateList);
    DeleteList(stoppingList);
    DeleteList(wakeList);
    DeleteList(stuckList);
    DeleteList(softHumanList);
    // With these at 0, Update returns before its steps and the loops bounded by jointSlots or
    // objectSlots do not reach the freed arrays.
    nObjects = nJoints = objectSlots = jointSlots = nExternObjects = nColisionData = 0;
    colisionDataCapacity = 0;
    GUARD_END;
}

void cPhysManager::Clean()
{
    GUARD_BEGIN("cPhysManager::Clean");
    // Destroy leaves maxObjects and maxJoints alone, so Init rebuilds the manager at the same
    // size.
    Destroy();
    Init();
    GUARD_END;
}

// Needs colisionData to be allocated already with room for the starting records. The other two
// buffers are freed and allocated again here.
void cPhysManager::InitManagerColisionData()
{
    GUARD_BEGIN("cPhysManager::InitManagerColisionData");
    for (int i = 0; i < kColisionDataStart; ++i)
        colisionData[i].kind = 0;
    nColisionData = 0;
    colisionDataCapacity = kColisionDataStart;
    FreeArray(worldColisions);
    FreeArray(brushColisions);
    worldColisions = NewArray<_tColision>(PHYS_WORLD_COLISIONS);
    brushColisions = NewArray<_tColision>(kBrushColisions);
    GUARD_END;
}

void cPhysManager::ResetObjects()
{
    for (int i = 0; i < maxObjects; ++i)
    {
        objects[i] = nullptr;
        geomObjects[i] = nullptr;
        colModels[i] = nullptr;
    }
    for (int i = 0; i < maxJoints; ++i)
        joints[i] = nullptr;
}

void cPhysManager::ResetExternData()
{
    for (int i = 0; i < maxObjects; ++i)
        externData[i] = -1;
}

// The argument is not used: active objects are kept as a list, which is emptied whole.
void cPhysManager::ResetActiveObjectsFlags(int)
{
    EmptyList(activeList);
}

void cPhysManager::ResetActiveObjectsIndexes(int)
{
    EmptyList(activeList);
}

void cPhysManager::DeleteObjectsToActivateByPlayerVector()
{
    DeleteList(playerList);
}

void cPhysManager::DeleteActiveObjectsVector()
{
    DeleteList(activeList);
}

// ---------------------------------------------------------------- the frame

int cPhysManager::Update(float dt)
{
    // Cuts the frame into fixed steps and keeps the remainder: if dt and the rest make 2.6 steps,
    // two are taken and 0.6 of a step waits in timeRest. Returns 1 when a step was taken or the
    // manager is empty, 0 when the frame was too short for one. An empty manager still updates the
    // bridge but does not add to timeRest.
    GUARD_BEGIN("cPhysManager::Update");
    if (g_pPhysBridge)
        g_pPhysBridge->Update(dt);
    if (nObjects == 0)
        return 1;
    const float step = PHYS_MANAGER_STEP;
    const float total = dt + timeRest;
    timeFactor = step / step;
    const int n = static_cast<int>(total / step);
    float taken = 0.0f;
    const tForcesFromWithin within(this);
    const float carried = timeRest;
    if (n == 0)
        SpreadHostPushes(0, 0, carried, dt);   // the frame's pushes wait for a step
    for (int k = 0; k < n; ++k)
    {
        // Must precede ComputeForcesAndTorques, since it puts this step's share of the host's
        // pushes into the lists that are summed there.
        SpreadHostPushes(n, k, carried, dt);
        activeCount = 0;
        ActivateUserObjects();
        ActivateObjects();
        ComputeForcesAndTorques();
        ComputeConstraints();
        // Uses the forces summed above and clears forcesSummed, so the force pass has to run again
        // before each integration.
        Integrate(step);
        Flush();
        TestColisions();
        SolveColisions();
        ApplyConstraints();
        DeactivateObjects();
        Flush();
        SetState();
        LendHullsPlanes();
        taken += 1.0f;
    }
    timeRest = total - step * taken;
    if (n > 0)
    {
        activeCount = ListCount(activeList);
        // What the host set before this frame has lasted all its steps.
        ++m_hostFrame;
    }
    return n > 0 ? 1 : 0;
    GUARD_END;
    return 0;
}

// first is the place in instForces where the host's pushes of this frame begin. Only the first
// call counts until SpreadHostPushes sets hostFrom back to -1; later pushes lie behind it in the
// list and are collected with it.
void cPhysManager::NoteHostPush(cPhysObj& b, int first)
{
    static_assert(kHostForces == PHYS_MAX_INST_FORCES, "a spread push holds a body's instantaneous forces");
    if (b.hostFrom >= 0)
        return;
    b.hostFrom = first;
    if (cPhysicsObject* o = SlotObject(b.objIndex))
        if (o->physObj == &b)
            m_pushed.push_back({b.objIndex, o});
}

// Nulls the entries instead of erasing them; SpreadHostPushes skips or drops them later. Comparing
// pointers alone would not do, because a new object in this slot may be given the same address.
void cPhysManager::ForgetHostPushes(int slot)
{
    for (tHostPushed& p : m_pushed)
        if (p.slot == slot)
            p.object = nullptr;
    for (int e = 0; e < m_nSpreads; ++e)
        if (m_spreads[size_t(e)].slot == slot)
            m_spreads[size_t(e)].object = nullptr;
}

// Gives each step the share of a push that matches its time. With a step of 10 ms, 4 ms carried
// and dt 20 ms, the two steps hold 6 and 10 ms of this frame and take 0.3 and 0.5 of the push. The
// last 0.2 waits, and the next frame's first 4 ms take it.
void cPhysManager::SpreadHostPushes(int n, int k, float carried, float dt)
{
    if (k == 0)
    {
        // This frame's pushes leave the bodies' lists: the steps take them
        // back a part at a time. A frame of no step passes them on whole.
        for (const tHostPushed& p : m_pushed)
        {
            // A body the host took out of the manager since is gone.
            cPhysicsObject* o = SlotObject(p.slot);
            if (!o || o != p.object)
                continue;
            cPhysObj& b = *o->physObj;
            const int from = b.hostFrom;
            // Reset even when the entry is skipped below, so that the body's next push is noted
            // again.
            b.hostFrom = -1;
            if (from < 0 || from >= b.nInstForces)
                continue;
            int e = 0;
            // A body that already has an entry, from a waiting frame or with a remainder, keeps
            // it, so its pushes stay together.
            while (e < m_nSpreads && (m_spreads[size_t(e)].slot != p.slot || m_spreads[size_t(e)].object != o))
                ++e;
            if (e == m_nSpreads)
            {
                // The vector only grows. Places past m_nSpreads are used again and hold old
                // values, which is why the fields are reset here.
                if (size_t(m_nSpreads) == m_spreads.size())
                    m_spreads.emplace_back();
                tHostSpread& fresh = m_spreads[size_t(m_nSpreads++)];
                fresh.slot = p.slot;
                fresh.object = o;
                fresh.nFrame = fresh.nLeft = 0;
                fresh.frameTime = fresh.leftTime = fresh.framePart = fresh.leftPart = 0.0f;
            }
            tHostSpread& h = m_spreads[size_t(e)];
            for (int f = from; f < b.nInstForces && h.nFrame < kHostForces; ++f)
                h.frame[h.nFrame++] = {b.instForces[f].force, b.instForces[f].applPoint};
            // Cuts the host's pushes off the list and keeps the entries before them. hostPush is
            // zeroed too, since the steps add their parts back to it.
            b.nInstForces = from;
            b.hostPush = nullVect;
            h.framePart = 1.0f;
        }
        m_pushed.clear();
        for (int e = 0; e < m_nSpreads; ++e)
            if (m_spreads[size_t(e)].nFrame > 0)
                m_spreads[size_t(e)].frameTime += dt;
        // After a load no push is left from the frame before: one the host
        // gives a loaded body now takes the carried time as well, at this
        // frame's rate.
        for (int e = 0; !m_loaded.empty() && carried > 0.0f && dt > 0.0f && e < m_nSpreads; ++e)
        {
            tHostSpread& h = m_spreads[size_t(e)];
            if (h.nFrame == 0 || h.nLeft > 0 ||
                std::find(m_loaded.begin(), m_loaded.end(), h.object) == m_loaded.end())
                continue;
            // The push also fills the remainder from the frame before. With 4 ms carried and dt 20
            // ms, leftPart is 0.2, so the first step gets 0.2 from here and 0.3 from the frame's
            // share, the same 0.5 as a full step.
            for (int f = 0; f < h.nFrame; ++f)
                h.left[f] = h.frame[f];
            h.nLeft = h.nFrame;
            h.leftTime = dt;
            h.leftPart = std::fmin(carried / dt, 1.0f);
        }
        m_loaded.clear();
    }
    if (n == 0)
        return;
    // The step's time: its part in the last frame's time, then in this.
    const float step = PHYS_MANAGER_STEP;
    const float begin = float(k) * step;
    // The carried time comes first. With 4 ms carried and a 10 ms step, step 0 has 4 ms of it and
    // step 1 has min(4, 20) - 10, which is negative and becomes 0.
    const float inLeft = std::fmax(0.0f, std::fmin(carried, begin + step) - begin);
    const float inFrame = step - inLeft;
    const bool last = k == n - 1;
    int kept = 0;
    for (int e = 0; e < m_nSpreads; ++e)
    {
        tHostSpread& h = m_spreads[size_t(e)];
        // Skipping the increment of kept drops the entry from the list.
        if (SlotObject(h.slot) != h.object || !h.object)
            continue;   // gone from the manager
        cPhysObj& b = *h.object->physObj;
        const auto take = [&b](const tHostForce* list, int count, float& left, float part) {
            // Limiting the part to what is left keeps the shares of one push from adding up to
            // more than the whole.
            part = std::fmin(part, left);
            left -= part;
            for (int f = 0; f < count && b.nInstForces < PHYS_MAX_INST_FORCES && part > 0.0f; ++f)
            {
                // The first field is the entry's own place in the list, so the count may rise only
                // after this line has used it.
                b.instForces[b.nInstForces] = {b.nInstForces, list[f].force * part, list[f].applPoint};
                b.hostPush += list[f].force * part;
                ++b.nInstForces;
            }
        };
        // What the last frame left is all taken in this frame's steps.
        if (h.nLeft > 0)
            take(h.left, h.nLeft, h.leftPart, last ? h.leftPart : inLeft / h.leftTime);
        if (h.nFrame > 0)
            take(h.frame, h.nFrame, h.framePart, inFrame / h.frameTime);
        if (last)
        {
            // The frame's time past its last step is the next frame's to take.
            for (int f = 0; f < h.nFrame; ++f)
                h.left[f] = h.frame[f];
            // A part still undelivered becomes the next frame's remainder; an entry with none is
            // dropped just below.
            h.nLeft = h.framePart > 0.0f ? h.nFrame : 0;
            h.leftTime = h.frameTime;
            h.leftPart = h.framePart;
            h.nFrame = 0;
            h.frameTime = h.framePart = 0.0f;
            if (h.nLeft == 0)
                continue;
        }
        // Closes the gaps left by dropped entries. Swapping moves those behind kept, where their
        // places can be used again.
        if (kept != e)
            std::swap(m_spreads[size_t(kept)], h);
        ++kept;
    }
    m_nSpreads = kept;
}

// Sorts the records from first onward by indexA, then indexB, so their order does not depend on
// the order in which different pairs were found. Records of the same pair keep their relative
// order.
void cPhysManager::OrderPairRecords(int first)
{
    GUARD_BEGIN("cPhysManager::OrderPairRecords");
    const int n = nColisionData - first;
    if (first < 0 || n < 2 || !colisionData)
        return;
    tPhysManagerColisionData* records = colisionData + first;
    bool ordered = true;
    for (int k = 1; k < n && ordered; ++k)
        ordered = records[k - 1].indexA < records[k].indexA ||
                  (records[k - 1].indexA == records[k].indexA && records[k - 1].indexB <= records[k].indexB);
    if (ordered)
        return;
    m_pairOrder.resize(size_t(n));
    for (int k = 0; k < n; ++k)
        m_pairOrder[size_t(k)] = k;
    // Sorts places, not records: pairs (2,5), (1,7), (1,3) give the order 2, 1, 0. Comparing the
    // places on a tie is what keeps equal pairs in order, as std::sort alone does not promise
    // that.
    std::sort(m_pairOrder.begin(), m_pairOrder.end(), [records](int32_t x, int32_t y) {
        const tPhysManagerColisionData &a = records[x], &b = records[y];
        if (a.indexA != b.indexA)
            return a.indexA < b.indexA;
        if (a.indexB != b.indexB)
            return a.indexB < b.indexB;
        return x < y;
    });
    // The records are overwritten in place, so they must be read from a copy.
    m_pairCopies.assign(records, records + n);
    for (int k = 0; k < n; ++k)
        records[k] = m_pairCopies[size_t(m_pairOrder[size_t(k)])];
    GUARD_END;
}

// Returns null for an empty slot, an index out of range or a manager whose arrays are freed, so
// callers can pass stored indices unchecked.
cPhysicsObject* cPhysManager::SlotObject(int i) const
{
    return objects && i >= 0 && i < maxObjects ? objects[i] : nullptr;
}

tGeometricObject* cPhysManager::SlotGeom(const cPhysicsObject* o) const
{
    const int slot = o->physObj->objIndex;
    // The comparison also proves the slot to be in range before geomObjects is indexed. o and its
    // physObj must not be null.
    return SlotObject(slot) == o ? geomObjects[slot] : nullptr;
}

cPhysicsObject* cPhysManager::PartnerOf(int index, int manager) const
{
    // An index means something only together with its manager; one from another manager could name
    // an unrelated object here.
    return manager == manIndex ? SlotObject(index) : nullptr;
}

void cPhysManager::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysManager::ComputeForcesAndTorques");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
        if (cPhysicsObject* o = SlotObject(l->indices[k]))
            ForcesOf(*o);
    GUARD_END;
}

void cPhysManager::ForcesOf(cPhysicsObject& o)
{
    o.ComputeForcesAndTorques();
    cPhysObj& b = *o.physObj;
    // What the host pushed it with since its last step, and whether it
    // holds its speed or pushes it: what the host did in this frame lasts
    // for all the frame's steps, however many the frame's length makes
    // (the push's force is spread over them: SpreadHostPushes).
    b.hostForce = b.hostPush;
    b.hostPush = nullVect;
    // m_hostFrame does not change until all steps of the frame are done, so the comparison gives
    // the same answer in each of them.
    b.speedHeld = b.heldFrame == m_hostFrame ? 1 : 0;
    b.pushedNow = b.pushFrame == m_hostFrame ? 1 : 0;
    b.holdDriven = b.holdDriven > 0 ? b.holdDriven - 1 : 0;
    // What keeps pushing it besides its weight, for its stillness at the
    // end of the step: its other permanent forces and user forces.
    b.keptForce = nullVect;
    // A frozen body leaves with keptForce zero and without forcesSummed being set here.
    if (b.flags & PHYS_STATE_FROZEN)
        return;
    b.forcesSummed = 1;
    // The user forces are what the total holds beyond both lists, rounding
    // left out.
    tVect3 user = b.force - b.instForce - b.permForce;
    // Compares squared lengths, so 1e-8 stands for a ratio of 1e-4. With list forces of 300 and
    // 400, a remainder up to 0.05 long counts as rounding.
    if (VectLenSquared(user) <= 1e-8f * (VectLenSquared(b.instForce) + VectLenSquared(b.permForce)))
        user = nullVect;
    // The weight is taken out because it is part of the permanent forces.
    b.keptForce = b.permForce - b.Weight() + user;
}

void cPhysManager::Integrate(float step)
{
    GUARD_BEGIN("cPhysManager::Integrate");
    ApplyUserSpeeds();
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
        if (cPhysicsObject* o = SlotObject(l->indices[k]))
        {
            o->Integrate(step);
            // The sum has been used; the flag therefore holds only from ForcesOf to here.
            o->physObj->forcesSummed = 0;
        }
    GUARD_END;
}

void cPhysManager::SetState()
{
    GUARD_BEGIN("cPhysManager::SetState");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
        if (cPhysicsObject* o = SlotObject(l->indices[k]))
            o->SetState();
    GUARD_END;
}

void cPhysManager::ComputeConstraints()
{
    GUARD_BEGIN("cPhysManager::ComputeConstraints");
    // jointSlots bounds the used part of the array, which can have holes; a joint without a
    // constraint is passed over as well.
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i] && joints[i]->constraint)
            joints[i]->constraint->ComputeConstraint();
    GUARD_END;
}

void cPhysManager::ApplyConstraints()
{
    GUARD_BEGIN("cPhysManager::ApplyConstraints");
    // The second half of the joint work: it runs after collisions are solved, while
    // ComputeConstraint runs before integration.
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i] && joints[i]->constraint)
            joints[i]->constraint->ApplyConstraint();
    GUARD_END;
}

void cPhysManager::SetObjectDeltaTime(float dt)
{
    // Goes over the slots and not activeList, so objects that are not active get the new time as
    // well.
    for (int i = 0; i < objectSlots; ++i)
        if (objects[i] && objects[i]->physObj)
            objects[i]->physObj->dt = dt;
}
