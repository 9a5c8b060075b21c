// cPhysManager: construction, Init, Destroy, the fixed-step frame and the
// loops over objects and joints of one step (phys_manager.h).
#include <algorithm>

#include "core/guard.h"
#include "core/memory.h"
#include "physics/phys_bridge.h"
#include "physics/phys_constraint.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/physics_object.h"

int32_t cPhysManager::countManIndex = -1;

namespace {

// Records kept for the collisions of one step before the buffer grows.
const int kColisionDataStart = 64;
const int kBrushColisions = 32;
const int kListCapacity = 64;

template <class T>
T* NewArray(int n)
{
    return static_cast<T*>(cDebugSystem::SafeMalloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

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

cPhysList* NewList(int large, cPhysManager* m)
{
    cPhysList* list = snew<cPhysList>(kListCapacity, large);
    list->SetPhysManager(m);
    return list;
}

}

cPhysManager::cPhysManager() : cPhysManager(3, 0) {}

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
        cPhysBridge* bridge = g_pPhysBridge;
        g_pPhysBridge = nullptr;
        sdelete(bridge);
    }
    cPhysManager::Destroy();
    GUARD_END;
}

void cPhysManager::Init()
{
    GUARD_BEGIN("cPhysManager::Init");
    if (!g_pPhysBridge)
    {
        g_pPhysBridge = snew<cPhysBridge>();
        g_pPhysBridge->Create();
    }
    manIndex = ++countManIndex;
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
    ResetObjects();
    GUARD_END;
}

void cPhysManager::Destroy()
{
    GUARD_BEGIN("cPhysManager::Destroy");
    if (manIndex == 0)
        countManIndex = -1;
    FreeArray(worldColisions);
    FreeArray(brushColisions);
    DeleteList(userList);
    if (objects)
    {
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
    nObjects = nJoints = objectSlots = jointSlots = nExternObjects = nColisionData = 0;
    colisionDataCapacity = 0;
    GUARD_END;
}

void cPhysManager::Clean()
{
    GUARD_BEGIN("cPhysManager::Clean");
    Destroy();
    Init();
    GUARD_END;
}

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
    for (int k = 0; k < n; ++k)
    {
        activeCount = 0;
        ActivateUserObjects();
        ActivateObjects();
        ComputeForcesAndTorques();
        ComputeConstraints();
        Integrate(step);
        Flush();
        TestColisions();
        SolveColisions();
        ApplyConstraints();
        DeactivateObjects();
        Flush();
        SetState();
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
    std::sort(m_pairOrder.begin(), m_pairOrder.end(), [records](int32_t x, int32_t y) {
        const tPhysManagerColisionData &a = records[x], &b = records[y];
        if (a.indexA != b.indexA)
            return a.indexA < b.indexA;
        if (a.indexB != b.indexB)
            return a.indexB < b.indexB;
        return x < y;
    });
    m_pairCopies.assign(records, records + n);
    for (int k = 0; k < n; ++k)
        records[k] = m_pairCopies[size_t(m_pairOrder[size_t(k)])];
    GUARD_END;
}

cPhysicsObject* cPhysManager::SlotObject(int i) const
{
    return objects && i >= 0 && i < maxObjects ? objects[i] : nullptr;
}

cPhysicsObject* cPhysManager::PartnerOf(int index, int manager) const
{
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
    // (the push's force itself acts in the first).
    b.hostForce = b.hostPush;
    b.hostPush = nullVect;
    b.speedHeld = b.heldFrame == m_hostFrame ? 1 : 0;
    b.pushedNow = b.pushFrame == m_hostFrame ? 1 : 0;
    // What keeps pushing it besides its weight, for its stillness at the
    // end of the step: its other permanent forces and user forces.
    b.keptForce = nullVect;
    if (b.flags & PHYS_STATE_FROZEN)
        return;
    b.forcesSummed = 1;
    // The user forces are what the total holds beyond both lists, rounding
    // left out.
    tVect3 user = b.force - b.instForce - b.permForce;
    if (VectLenSquared(user) <= 1e-8f * (VectLenSquared(b.instForce) + VectLenSquared(b.permForce)))
        user = nullVect;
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
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i] && joints[i]->constraint)
            joints[i]->constraint->ComputeConstraint();
    GUARD_END;
}

void cPhysManager::ApplyConstraints()
{
    GUARD_BEGIN("cPhysManager::ApplyConstraints");
    for (int i = 0; i < jointSlots; ++i)
        if (joints[i] && joints[i]->constraint)
            joints[i]->constraint->ApplyConstraint();
    GUARD_END;
}

void cPhysManager::SetObjectDeltaTime(float dt)
{
    for (int i = 0; i < objectSlots; ++i)
        if (objects[i] && objects[i]->physObj)
            objects[i]->physObj->dt = dt;
}
