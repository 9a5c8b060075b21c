// cPhysManager: object slots, the ways of adding an object, soft humans,
// removal and deletion, moving an object to another slot, and the
// geometric objects the collision tests use (phys_manager.h).
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "math/box.h"
#include "math/shapes.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_message_box.h"
#include "physics/physics_object.h"

namespace {

const uint32_t kColLOD = 0x15;
const uint32_t kColLODBuilt = 0x55;

const char* const kFullText = "Maximum number of Physics objects reached. Try again later";
const char* const kFullCaption = "Physics Error";

bool IsMoverType(int t)
{
    return t == PHYS_OBJ_MOVER || t == PHYS_OBJ_OTHER_MOVER;
}

// Frees the shape record of a box, cylinder or sphere, then g.
void FreeGeometricObject(tGeometricObject* g)
{
    if (g->ownedShape)
    {
        if (g->type == PHYS_OBJ_BOX)
            sdelete(static_cast<_tBox*>(g->ownedShape));
        else if (g->type == PHYS_OBJ_CYLINDER)
            sdelete(static_cast<_tCylinder*>(g->ownedShape));
        else if (g->type == PHYS_OBJ_SPHERE)
            sdelete(static_cast<_tSphere*>(g->ownedShape));
    }
    sdelete(g);
}

}

int cPhysManager::CheckObject(cPhysicsObject* o)
{
    return o && o->physObj ? 1 : 0;
}

cPhysicsObject* cPhysManager::GetObjectA(int i)
{
    ENG_ASSERT(i >= 0 && i < maxObjects);
    return SlotObject(i);
}

int cPhysManager::GetFirstEmptySlot()
{
    firstEmptySlot = -1;
    for (int i = 0; i < maxObjects; ++i)
        if (!objects[i])
        {
            firstEmptySlot = i;
            break;
        }
    return firstEmptySlot;
}

tGeometricObject* cPhysManager::ConstructGeometricObject(PhysObjType type)
{
    GUARD_BEGIN("cPhysManager::ConstructGeometricObject");
    tGeometricObject* g = snew<tGeometricObject>();
    *g = tGeometricObject{0, nullptr, 0, nullptr};
    void* shape = nullptr;
    if (int(type) == PHYS_OBJ_BOX)
        shape = snew<_tBox>();
    else if (int(type) == PHYS_OBJ_CYLINDER)
        shape = snew<_tCylinder>();
    else if (int(type) == PHYS_OBJ_SPHERE)
        shape = snew<_tSphere>();
    else
        return g;
    g->type = type;
    g->shape = g->ownedShape = shape;
    return g;
    GUARD_END;
    return nullptr;
}

void cPhysManager::BuildGeometricObject(PhysObjType type)
{
    GUARD_BEGIN("cPhysManager::BuildGeometricObject");
    const int i = firstEmptySlot;
    cPhysicsObject* o = SlotObject(i);
    if (!o)
        return;
    tGeometricObject* g = ConstructGeometricObject(type);
    geomObjects[i] = g;
    const tVect3& d = o->dimensions;
    if (int(type) == PHYS_OBJ_BOX)
        MakeBox(d.x, d.y, d.z, *static_cast<_tBox*>(g->shape));
    else if (int(type) == PHYS_OBJ_CYLINDER)
        MakeCylinder(d.x, d.y, *static_cast<_tCylinder*>(g->shape));
    else if (int(type) == PHYS_OBJ_SPHERE)
        MakeSphere(d.x, *static_cast<_tSphere*>(g->shape));
    GUARD_END;
}

int cPhysManager::PlaceObject(cPhysicsObject* o, tGeometricObject* g, uint32_t lod)
{
    GUARD_BEGIN("cPhysManager::PlaceObject");
    if (nObjects >= maxObjects || GetFirstEmptySlot() < 0)
    {
        cDebugSystem::SendToLog(0, "PHYS - No memory left for alocating objects\n");
        return 0;
    }
    const int i = firstEmptySlot;
    ClaimSlot(i, o);
    geomObjects[i] = g;
    if (g)
        o->physObj->flags |= PHYS_STATE_HAS_GEOM_OBJECT;
    else
        o->physObj->flags &= ~PHYS_STATE_HAS_GEOM_OBJECT;
    o->SetPhysManager(this);
    o->colLOD = lod;
    AddActiveObject2List(o, 1);
    Flush(o);
    o->SetState();
    o->SetState();
    return 1;
    GUARD_END;
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject* o, int buildGeometric)
{
    GUARD_BEGIN("cPhysManager::AddObject");
    if (!CheckObject(o))
        return 0;
    const int type = o->objType;
    const tVect3 d = o->dimensions;
    const bool noSize = d.x == 0.0f && d.y == 0.0f && d.z == 0.0f;
    if ((IsMoverType(type) || type == PHYS_OBJ_SOFT_HUMAN) && noSize)
        return 0;
    if (IsMoverType(type))
        return AddObject(o, d.x, d.y, d.z);
    if (nObjects >= maxObjects)
    {
        PhysMessageBox(kFullText, kFullCaption);
        cDebugSystem::SendToLog(0, "PHYS - No memory left for alocating objects\n");
        return 0;
    }
    if (!PlaceObject(o, nullptr, kColLODBuilt))
        return 0;
    if (buildGeometric)
    {
        o->physObj->flags |= PHYS_STATE_HAS_GEOM_OBJECT;
        // The slot just filled is the first empty one of the search before.
        BuildGeometricObject(PhysObjType(o->geometricType));
        Flush(o);
    }
    return 1;
    GUARD_END;
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject* o, tVect3& d)
{
    return AddObject(o, d.x, d.y, d.z);
}

int cPhysManager::AddObject(cPhysicsObject* o, float x, float y, float z)
{
    GUARD_BEGIN("cPhysManager::AddObject");
    if (!CheckObject(o))
        return 0;
    if (nObjects >= maxObjects)
    {
        cDebugSystem::SendToLog(0, "PHYS - No memory left for alocating objects\n");
        return 0;
    }
    o->dimensions = tVect3(x, y, z);
    PhysObjType type;
    if (y == 0.0f)
        type = PhysObjType(PHYS_OBJ_SPHERE);
    else if (z == 0.0f)
        type = PhysObjType(PHYS_OBJ_CYLINDER);
    else
        type = PhysObjType(PHYS_OBJ_BOX);
    tGeometricObject* g = ConstructGeometricObject(type);
    if (int(type) == PHYS_OBJ_SPHERE)
        MakeSphere(x, *static_cast<_tSphere*>(g->shape));
    else if (int(type) == PHYS_OBJ_CYLINDER)
        MakeCylinder(x, y, *static_cast<_tCylinder*>(g->shape));
    else
        MakeBox(x, y, z, *static_cast<_tBox*>(g->shape));
    o->geometricType = type;
    if (PlaceObject(o, g, kColLOD))
    {
        // The volume follows the sizes given here, as a loaded object's
        // does: one set before (a car's full sides given to SetDimensions)
        // would otherwise outlive the sizes it came from.
        o->ModifyBBox(o->dimensions);
        return 1;
    }
    FreeGeometricObject(g);
    return 0;
    GUARD_END;
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject* o, tGeometricObject* g)
{
    GUARD_BEGIN("cPhysManager::AddObject");
    if (!g)
    {
        PhysMessageBox("You must pass a valid geometric Object", "Physics error");
        return 0;
    }
    if (!CheckObject(o))
        return 0;
    const bool sized = IsMoverType(o->objType) && g->shape;
    if (sized)
    {
        if (g->type == PHYS_OBJ_BOX)
            o->dimensions = static_cast<_tBox*>(g->shape)->half;
        else if (g->type == PHYS_OBJ_CYLINDER)
        {
            const _tCylinder& c = *static_cast<_tCylinder*>(g->shape);
            o->dimensions = tVect3(c.radius, c.halfHeight, 0.0f);
        }
        else if (g->type == PHYS_OBJ_SPHERE)
            o->dimensions = tVect3(static_cast<_tSphere*>(g->shape)->radius, 0.0f, 0.0f);
    }
    if (!PlaceObject(o, g, kColLOD))
        return 0;
    o->geometricType = g->type;
    if (sized)
        o->ModifyBBox(o->dimensions);   // as the sized form's
    return 1;
    GUARD_END;
    return 0;
}

int cPhysManager::AddObject(cPhysicsObject* o, PhysObjType shape)
{
    GUARD_BEGIN("cPhysManager::AddObject");
    if (!CheckObject(o) || int(o->objType) != PHYS_OBJ_MOVER)
        return 0;
    if (int(shape) != PHYS_OBJ_BOX && int(shape) != PHYS_OBJ_CYLINDER && int(shape) != PHYS_OBJ_SPHERE)
        return 0;
    tGeometricObject* g = ConstructGeometricObject(shape);
    tVect3 size;
    if (int(shape) == PHYS_OBJ_BOX)
    {
        MakeBox(1.0f, 1.0f, 1.0f, *static_cast<_tBox*>(g->shape));
        size = tVect3(1.0f, 1.0f, 1.0f);
    }
    else if (int(shape) == PHYS_OBJ_CYLINDER)
    {
        MakeCylinder(1.0f, 2.0f, *static_cast<_tCylinder*>(g->shape));
        size = tVect3(1.0f, 2.0f, 0.0f);
    }
    else
    {
        MakeSphere(1.0f, *static_cast<_tSphere*>(g->shape));
        size = tVect3(1.0f, 0.0f, 0.0f);
    }
    o->SetGeometricType(shape);
    o->dimensions = size;
    if (AddObject(o, g))
        return 1;
    // Not placed: the geometric object made here is not the caller's.
    FreeGeometricObject(g);
    return 0;
    GUARD_END;
    return 0;
}

int cPhysManager::AddSoftHuman(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::AddSoftHuman");
    if (!CheckObject(o) || o->objType != PHYS_OBJ_SOFT_HUMAN)
        return 0;
    if (nObjects >= maxObjects || GetFirstEmptySlot() < 0)
    {
        PhysMessageBox(kFullText, kFullCaption);
        cDebugSystem::SendToLog(0, "PHYS - No memory left for alocating objects - soft Human\n");
        return 0;
    }
    ClaimSlot(firstEmptySlot, o);
    o->physObj->flags &= ~PHYS_STATE_HAS_GEOM_OBJECT;
    o->SetPhysManager(this);
    JoinList(softHumanList, o);
    return 1;
    GUARD_END;
    return 0;
}

// ---------------------------------------------------------------- removal

void cPhysManager::RemoveObjectFromLists(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::RemoveObjectFromLists");
    // A body that goes ends its contacts, as in island sleeping: what
    // touched it in its last steps no longer counts it as a touch, and the
    // awake bodies of its group (those that touched it, and all its last
    // step joined with them) have their stillness measured again from where
    // they are. A stack whose support is taken away has been still a long
    // while, and its boxes fall together without touching each other in
    // their first steps: kept on, their stillness put them to sleep in the
    // air as they began to fall.
    const int goes = o->physObj->objIndex;
    const bool grouped = InList(activeList, o) && goes < int(m_island.size());
    const int group = grouped ? IslandOf(goes) : -1;
    ForgetPlanesLentThrough(goes, group);
    for (int s = 0; s < objectSlots; ++s)
    {
        cPhysicsObject* p = objects[s];
        if (!p || p == o || !p->physObj)
            continue;
        cPhysObj& b = *p->physObj;
        bool touched = false;
        for (int c = 0; c < b.nContacts; ++c)
            touched = touched || (b.contacts[c].otherIndex == goes && b.contacts[c].otherManager == manIndex);
        int kept = 0;
        for (int t = 0; t < b.nLastTouches; ++t)
            if (b.lastTouches[t].index == goes && b.lastTouches[t].manager == manIndex)
                touched = true;
            else
                b.lastTouches[kept++] = b.lastTouches[t];
        b.nLastTouches = kept;
        const bool ofGroup = grouped && s < int(m_island.size()) && IslandOf(s) == group;
        if ((touched || ofGroup) && b.invMass != 0.0f && InList(activeList, p))
            b.RestartSleep();
    }
    UpdateBodiesInContact(o);
    UpdateContacts(o);
    cPhysList* lists[7] = {playerList, activeList, toActivateList, toDeactivateList, toForceActivateList,
                           stoppingList, userList};
    for (cPhysList* l : lists)
        LeaveList(l, o);
    GUARD_END;
}

void cPhysManager::ForgetPlanesLentThrough(int goes, int group)
{
    GUARD_BEGIN("cPhysManager::ForgetPlanesLentThrough");
    // What stood on a body that goes, directly or on what stood on it, was
    // held through it by the planes lent up the stack (a sleeper's, or the
    // plane each box of an awake stack carries from its last step). Kept
    // for the next step, a box whose support went was held by them in its
    // pairs, the boxes above fell a step behind it, and the load on a box
    // the host pushed was handed down to it as to a box its support bears,
    // throwing it down at ten times gravity. What stood lower lent it
    // nothing, and keeps its planes.
    if (goes < 0 || goes >= objectSlots || !objects[goes] || !objects[goes]->physObj)
        return;
    const int level = objects[goes]->physObj->levelFromGround;
    if (level >= PHYS_LEVEL_UNSUPPORTED)
        return;
    std::vector<uint8_t> above(size_t(objectSlots), 0);
    above[size_t(goes)] = 1;
    // It touches, higher up, a body that stood on the gone one.
    const auto standsOnAbove = [&](const cPhysObj& b) {
        const auto lower = [&](int i, int manager) {
            return manager == manIndex && i >= 0 && i < objectSlots && above[size_t(i)] && objects[i] &&
                   objects[i]->physObj && objects[i]->physObj->levelFromGround < b.levelFromGround;
        };
        for (int c = 0; c < b.nContacts; ++c)
            if (lower(b.contacts[c].otherIndex, b.contacts[c].otherManager))
                return true;
        for (int c = 0; c < b.nBodiesInContact; ++c)
            if (lower(b.bodiesInContact[c].index, b.bodiesInContact[c].manager))
                return true;
        return false;
    };
    for (bool grew = true; grew;)
    {
        grew = false;
        for (int s = 0; s < objectSlots; ++s)
        {
            cPhysicsObject* p = objects[s];
            if (!p || above[size_t(s)] || !p->physObj || p->physObj->invMass == 0.0f)
                continue;
            cPhysObj& b = *p->physObj;
            if (b.levelFromGround <= level || b.levelFromGround >= PHYS_LEVEL_UNSUPPORTED)
                continue;
            const bool ofGroup = group >= 0 && s < int(m_island.size()) && IslandOf(s) == group;
            if (ofGroup || standsOnAbove(b))
            {
                above[size_t(s)] = 1;
                grew = true;
                b.DropLentPlanes();
            }
        }
    }
    GUARD_END;
}

void cPhysManager::ClaimSlot(int i, cPhysicsObject* o)
{
    objects[i] = o;
    o->physObj->objIndex = i;
    if (i == objectSlots)
        ++objectSlots;
    ++nObjects;
}

void cPhysManager::ReleaseSlot(int i)
{
    if (i == objectSlots - 1)
        --objectSlots;
    objects[i] = nullptr;
    geomObjects[i] = nullptr;
    colModels[i] = nullptr;
    --nObjects;
}

void cPhysManager::RemoveObject(cPhysicsObject* o, int deleteObject, int deleteGeometric)
{
    GUARD_BEGIN("cPhysManager::RemoveObject");
    if (!CheckObject(o))
        return;
    if (o->objType == PHYS_OBJ_SOFT_HUMAN)
    {
        RemoveSoftHuman(o);
        return;
    }
    const int i = o->physObj->objIndex;
    // Only an object of this manager's slot i leaves it.
    if (o->physObj->managerId != manIndex || SlotObject(i) != o)
        return;
    RemoveObjectFromLists(o);
    ForgetHostPushes(i);
    if (geomObjects[i])
    {
        if (deleteGeometric)
        {
            DeleteGeometricObject(i);
            o->physObj->flags &= ~(PHYS_STATE_HAS_GEOM_OBJECT | PHYS_STATE_HAS_COL_MODEL);
        }
        geomObjects[i] = nullptr;
    }
    o->physManager = nullptr;
    if (deleteObject)
        DeletePhysicsObject(i);
    ReleaseSlot(i);
    GUARD_END;
}

void cPhysManager::RemoveSoftHuman(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::RemoveSoftHuman");
    const int i = o->physObj->objIndex;
    if (o->physObj->managerId != manIndex || SlotObject(i) != o)
        return;
    RemoveObjectFromLists(o);
    LeaveList(softHumanList, o);
    ReleaseSlot(i);
    GUARD_END;
}

void cPhysManager::DeletePhysicsObject(int i)
{
    GUARD_BEGIN("cPhysManager::DeletePhysicsObject");
    if (cPhysicsObject* o = SlotObject(i))
    {
        objects[i] = nullptr;
        sdelete(o);
    }
    GUARD_END;
}

void cPhysManager::DeleteGeometricObject(int i)
{
    GUARD_BEGIN("cPhysManager::DeleteGeometricObject");
    if (!geomObjects || i < 0 || i >= maxObjects || !geomObjects[i])
        return;
    FreeGeometricObject(geomObjects[i]);
    geomObjects[i] = nullptr;
    GUARD_END;
}

void cPhysManager::MoveObj(int from, int to)
{
    GUARD_BEGIN("cPhysManager::MoveObj");
    if (from == to)
        return;
    cPhysicsObject* o = SlotObject(from);
    if (!o || to < 0 || to >= maxObjects || objects[to])
    {
        cDebugSystem::SendToLog(CH_PHYS, "PHYS - Cannot move object from slot %d to slot %d\n", from, to);
        return;
    }
    const int wasActive = o->IsInActiveList();
    if (wasActive)
        RemoveObjectFromActiveList(o, 0);
    objects[to] = o;
    o->physObj->objIndex = to;
    if (to >= objectSlots)
        objectSlots = to + 1;
    if (wasActive)
        AddActiveObject2List(o, 0);
    objects[from] = nullptr;
    geomObjects[to] = geomObjects[from];
    geomObjects[from] = nullptr;
    GUARD_END;
}

void cPhysManager::VerifyGeomObject(int i)
{
    GUARD_BEGIN("cPhysManager::VerifyGeomObject");
    if (!geomObjects || i < 0 || i >= maxObjects || !geomObjects[i] || geomObjects[i]->type != PHYS_OBJ_BOX)
        return;
    const _tBox& box = *static_cast<_tBox*>(geomObjects[i]->shape);
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            if (Dot(box.planes[a].normal, box.planes[b].normal) > 0.1f)
                DumpGeometricReport(i);
    GUARD_END;
}
