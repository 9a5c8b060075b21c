// cPhysManager: the collisions of a step (phys_manager.h): which pairs are
// tested and solved, the shape tests of a pair, the step's collision
// records and their solving, and the impulse each object received. The
// saved block is still inert (nothing saved or loaded, 0 answered).
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "math/box.h"
#include "math/contact.h"
#include "math/shapes.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_pair_search.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"

namespace {


// The pair rules count types 2 and 8 as movers.
bool TestsAsMover(const cPhysicsObject& o)
{
    return int(o.objType) == PHYS_OBJ_MOVER || int(o.objType) == PHYS_OBJ_OTHER_MOVER;
}

// The switch bit that stands for o's kind: 4 a mover, 2 any other object.
int32_t KindBit(const cPhysicsObject& o)
{
    return TestsAsMover(o) ? PHYS_COL_MOV : PHYS_COL_OBJ;
}

}

void cPhysManager::TestColisions()
{
    GUARD_BEGIN("cPhysManager::TestColisions");
    try
    {
        cPhysListBase* l = ListOf(activeList);
        for (int k = 0; l && k < l->count; ++k)
            if (cPhysicsObject* o = SlotObject(l->indices[k]))
            {
                o->physObj->ResetColisionParameters();
                if (o->objList2)
                    o->objList2->ResetList();
            }
        nColisionData = 0;
        stepCounter = 0;
        if (!noTestObjectToObject)
            AskBsp(this, g_bsp);
        // The world tests of the objects come with the world-contact side.
    }
    catch (...)
    {
        DumpReport(0);
        throw;
    }
    GUARD_END;
}

int cPhysManager::StillTestColision(cPhysicsObject* a, cPhysicsObject* b)
{
    GUARD_BEGIN("cPhysManager::StillTestColision");
    if (!a || !b)
        return 0;
    if (((a->ignoreFlags | b->ignoreFlags) & PHYS_COL_ALL) == PHYS_COL_ALL)
        return 0;
    if (InList(a->objList1, b) || InList(b->objList1, a))
        return 0;
    if ((a->ignoreFlags & KindBit(*b)) || (b->ignoreFlags & KindBit(*a)))
        return 0;
    return (a->testFlags & KindBit(*b)) || (b->testFlags & KindBit(*a)) ? 1 : 0;
    GUARD_END;
    return 0;
}

int cPhysManager::TestColision(cPhysicsObject* a, cPhysicsObject* b, int& swapped)
{
    GUARD_BEGIN("cPhysManager::TestColision");
    const int ia = a->physObj->objIndex, ib = b->physObj->objIndex;
    tGeometricObject* ga = SlotObject(ia) == a ? geomObjects[ia] : nullptr;
    tGeometricObject* gb = SlotObject(ib) == b ? geomObjects[ib] : nullptr;
    if (!ga || !gb || !ga->shape || !gb->shape)
        return 0;
    const tVect3& prevA = a->physObj->savedState->position;
    const tVect3& prevB = b->physObj->savedState->position;
    const int ta = ga->type, tb = gb->type;
    auto box = [](tGeometricObject* g) -> _tBox& { return *static_cast<_tBox*>(g->shape); };
    auto cyl = [](tGeometricObject* g) -> _tCylinder& { return *static_cast<_tCylinder*>(g->shape); };
    auto ball = [](tGeometricObject* g) -> _tSphere& { return *static_cast<_tSphere*>(g->shape); };
    int hit = 0;
    if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_BOX)
        hit = BoxVsBox(box(ga), box(gb), prevA, prevB, colision, 0);
    else if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_CYLINDER)
        swapped = (hit = CylinderVsBox(cyl(gb), box(ga), colision, 0)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_SPHERE)
        swapped = (hit = SphereVsBox(ball(gb), box(ga), colision, 1)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_BOX)
        hit = CylinderVsBox(cyl(ga), box(gb), colision, 0);
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_CYLINDER)
        hit = CylinderVsCylinder(cyl(ga), cyl(gb), colision);
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_SPHERE)
        swapped = (hit = SphereVsCylinder(ball(gb), cyl(ga), colision)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_BOX)
        hit = SphereVsBox(ball(ga), box(gb), colision, 1);
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_CYLINDER)
        hit = SphereVsCylinder(ball(ga), cyl(gb), colision);
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_SPHERE)
        hit = SphereVsSphere(ball(ga), ball(gb), colision);
    return hit ? 1 : 0;
    GUARD_END;
    return 0;
}

void cPhysManager::AddPhysManagerColisionData(cPhysicsObject* a, cPhysicsObject* b, _tColision& c, int swapped)
{
    GUARD_BEGIN("cPhysManager::AddPhysManagerColisionData");
    if (!CheckObject(a))
        return;
    if (nColisionData >= colisionDataCapacity - 1)
    {
        const int grown = colisionDataCapacity * 2;
        colisionData = static_cast<tPhysManagerColisionData*>(
            cDebugSystem::SafeRealloc(sizeof(tPhysManagerColisionData) * static_cast<size_t>(grown), colisionData));
        colisionDataCapacity = grown;
    }
    tPhysManagerColisionData& d = colisionData[nColisionData];
    d.sourceKind = -1;
    d.sourceIndex = -1;
    cPhysObj& pa = *a->physObj;
    if (!b)
    {
        pa.flags |= PHYS_STATE_MET_OBJECT;
        d.kind = 1;
        d.indexA = pa.objIndex;
        d.colision = c;
        d.colision.reference = pa.position;
        d.separation = std::fabs(Dot(c.point - pa.position, c.normal)) + c.depth;
        ++nColisionData;
        if ((a->callbackFlags & 2) && a->callback)
            a->callback(a->callbackData, nullptr);
        return;
    }
    cPhysObj& pb = *b->physObj;
    pa.flags |= PHYS_STATE_MET_OBJECT;
    pb.flags |= PHYS_STATE_MET_OBJECT;
    d.kind = 0;
    d.pairTag = -1;
    if (swapped)
        c.normal = -c.normal;
    d.indexA = pa.objIndex;
    d.indexB = pb.objIndex;
    d.separation = std::fabs(Dot(pa.position - pb.position, c.normal)) + c.depth;
    d.colision = c;
    d.colision.reference = tVect3(0.0f, 0.0f, 0.0f);
    const int maxPoints = COLISION_MAX_POINTS;
    const int n = colision.nPoints < 0 ? 0 : (colision.nPoints > maxPoints ? maxPoints : colision.nPoints);
    for (int k = 0; k < n; ++k)
    {
        pa.AddColisionPoint(colision.points[k]);
        pb.AddColisionPoint(colision.points[k]);
    }
    ++nColisionData;
    if ((a->callbackFlags & 1) && a->callback)
        a->callback(a->callbackData, b->callbackData);
    if ((b->callbackFlags & 1) && b->callback)
        b->callback(b->callbackData, a->callbackData);
    GUARD_END;
}

// ---------------------------------------------------------------- solving

int cPhysManager::StillSolveColision(cPhysicsObject* a, cPhysicsObject* b)
{
    GUARD_BEGIN("cPhysManager::StillSolveColision");
    if (!a || !b)
        return 0;
    const bool moverA = int(a->objType) == PHYS_OBJ_MOVER, moverB = int(b->objType) == PHYS_OBJ_MOVER;
    if (!moverA && !(b->solveFlags & PHYS_COL_OBJ))
        return 0;
    if (!moverB && !(a->solveFlags & PHYS_COL_OBJ))
        return 0;
    if (moverA && !(b->solveFlags & PHYS_COL_MOV))
        return 0;
    if (moverB && !(a->solveFlags & PHYS_COL_MOV))
        return 0;
    return 1;
    GUARD_END;
    return 0;
}

void cPhysManager::SolveColisions()
{
    GUARD_BEGIN("cPhysManager::SolveColisions");
    cPhysListBase* active = ListOf(activeList);
    auto forActive = [&](auto fn) {
        for (int k = 0; active && k < active->count; ++k)
            if (cPhysicsObject* o = SlotObject(active->indices[k]))
                fn(*o);
    };
    forActive([](cPhysicsObject& o) { o.physObj->touchedPlane = 0; });
    bool planesReset = false;
    for (int i = 0; i < nColisionData; ++i)
    {
        tPhysManagerColisionData& d = colisionData[i];
        _tColision& col = d.colision;
        cPhysicsObject* a = SlotObject(d.indexA);
        if (d.kind == 0)
        {
            cPhysicsObject* b = SlotObject(d.indexB);
            if (!a || !b)
                continue;
            const int ta = a->objType, tb = b->objType;
            if (ta == PHYS_OBJ_SOFT_HUMAN || tb == PHYS_OBJ_SOFT_HUMAN || ta == PHYS_OBJ_OTHER_MOVER || tb == PHYS_OBJ_OTHER_MOVER)
                continue;
            if (!StillSolveColision(a, b) || InList(stuckList, a) || InList(stuckList, b))
                continue;
            const float dist = std::fabs(Dot(a->physObj->position - b->physObj->position, col.normal));
            if (dist > d.separation)
                col.depth = 0.0f;
            else if (col.depth > d.separation - dist)
                col.depth = d.separation - dist;
            a->physObj->AddColisionPoint(col.point);
            b->physObj->AddColisionPoint(col.point);
            a->TakeDamage();
            b->TakeDamage();
            a->physObj->ResetColisionImpulses();
            b->physObj->ResetColisionImpulses();
            tVect3 normal = col.normal;
            TestIfTakeDamage(a, b, normal, d);
            a->SolveColisions(b, col, tVect3(0.0f, 0.0f, 0.0f));
            a->ActivateObject();
            b->ActivateObject();
            continue;
        }
        if (!planesReset)
        {
            forActive([](cPhysicsObject& o) { o.physObj->ResetPlaneContacts(); });
            planesReset = true;
        }
        if (!a || !(a->solveFlags & PHYS_COL_BSP) || InList(stuckList, a))
            continue;
        const float dist = std::fabs(Dot(col.point - a->physObj->position, col.normal));
        if (!(dist < d.separation))
        {
            col.depth = 0.0f;
            col.reference = a->physObj->position;
        }
        a->physObj->ResetColisionImpulses();
        a->TakeDamage();
        a->SolveColisions(nullptr, col, tVect3(0.0f, 0.0f, 0.0f));
    }
    if (!planesReset)
        forActive([](cPhysicsObject& o) { o.physObj->ResetPlaneContacts(); });
    forActive([](cPhysicsObject& o) { o.physObj->ResetLevelFromGround(); });
    nColisionData = 0;
    EmptyList(stuckList);
    RemoveExternalObjects();
    ComputeTotaImpulseReceived();
    GUARD_END;
}

void cPhysManager::ComputeTotaImpulseReceived()
{
    GUARD_BEGIN("cPhysManager::ComputeTotaImpulseReceived");
    cPhysListBase* l = ListOf(activeList);
    for (int k = 0; l && k < l->count; ++k)
        if (cPhysicsObject* o = SlotObject(l->indices[k]))
        {
            cPhysObj& b = *o->physObj;
            // An immovable object receives nothing (its inverse mass is 0).
            b.impulseReceived = b.invMass != 0.0f ? (b.linearSpeed - b.savedState->linearSpeed) / b.invMass
                                                  : tVect3(0.0f, 0.0f, 0.0f);
        }
    GUARD_END;
}

tPhysManagerColisionData* cPhysManager::GetLastCollisionData()
{
    return colisionData && nColisionData > 0 ? &colisionData[nColisionData - 1] : nullptr;
}

void cPhysManager::TestIfTakeDamage(cPhysicsObject*, cPhysicsObject*, tVect3&, tPhysManagerColisionData&)
{}

// ---------------------------------------------------------------- the saved block (not built yet)

int cPhysManager::Load(cByteStream*)
{
    return 0;
}

int cPhysManager::Load(FILE*)
{
    return 0;
}

int cPhysManager::Save(cByteStream*)
{
    return 0;
}

int cPhysManager::Save(FILE*)
{
    return 0;
}

int cPhysManager::Load(cByteStream&, cPhysicsObject*&)
{
    return 0;
}

int cPhysManager::Save(cByteStream&, cPhysicsObject*)
{
    return 0;
}
