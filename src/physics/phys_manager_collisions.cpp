// cPhysManager: the collisions of a step (phys_manager.h): which pairs are
// tested and solved, the shape tests of a pair, the step's collision
// records and their solving, and the impulse each object received.
#include <cmath>
#include <cstring>
#include <utility>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/box.h"
#include "math/contact.h"
#include "math/shapes.h"
#include "physics/phys_box_support.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_pair_search.h"
#include "physics/phys_round_world.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_model.h"
#include "world/bsp_tree.h"

namespace {

// Passes over the resting box pairs in a step (Box2D iterates its contacts
// eight times; the first pass is the answer itself). With each contact's
// impulses kept over the passes, four measured best on heaps of boxes (3,
// 6 and 8 left more of them late).
constexpr int kRestingPasses = 4;
// The highest stack on a pushed box whose boxes all pass their weight to it.
constexpr int kPushedStackLevels = 8;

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

const int kWorldContacts = 64;
const int kBrushContacts = 32;
const int kPlaneVectors = 16;
const int kMaxBrushes = 64;
// The oriented test's level of detail for a walking player off the ground.
const unsigned kAirLOD = 0x10;
// The implementation flag that lets a mover use the oriented world test.
const uint32_t kOrientedTest = 0x200000;
const int kVehicle = 10;

// A box pushed out of a plane lies flush with it within a position's
// rounding; one farther off has left it.
constexpr float kOffPlane = 1e-4f;
// How far off the wall that pushed it out a body is still held by it
// (cPhysManager::LearnHoldingWalls seeks a loaded body's wall as near).
constexpr float kHeldMargin = 0.02f;

// How deep a body pair's record lies, as its answer takes it: no deeper
// than the two bodies' centres leave room for along its normal.
float PairOverlap(const tPhysManagerColisionData& d, const cPhysObj& a, const cPhysObj& b)
{
    const float dist = std::fabs(Dot(a.position - b.position, d.colision.normal));
    if (dist > d.separation)
        return 0.0f;
    return d.colision.depth > d.separation - dist ? d.separation - dist : d.colision.depth;
}

}

void cPhysManager::PutBack(cPhysicsObject* o, int emptyRestingPoints)
{
    GUARD_BEGIN("cPhysManager::PutBack");
    o->Return2PrevPosition();
    if (emptyRestingPoints)
        o->physObj->nRestingPoints = 0;
    o->physObj->linearSpeed = tVect3(0.0f, 0.0f, 0.0f);
    o->physObj->angularSpeed = tVect3(0.0f, 0.0f, 0.0f);
    o->Wake();
    JoinList(stuckList, o);
    GUARD_END;
}

int cPhysManager::TestBrushes(cPhysicsObject* o, int& nContacts)
{
    GUARD_BEGIN("cPhysManager::TestBrushes");
    cBspModel* model = colModels[o->physObj->objIndex];
    nContacts = 0;
    if (!model)
        return 0;
    if (model->m_nParts > kMaxBrushes)
        ENGINE_ERROR(CH_PHYS, "collision buffer overflow: too many brushes\n");
    const cPhysObj& b = *o->physObj;
    int outcome = 0;
    tVect3 planes[kPlaneVectors];
    for (int k = 0; k < model->m_nParts; ++k)
    {
        _tBox box;
        BrushPartBox(model->m_pParts[k], b, box);
        int n = 0, nPlanes = 0;
        const int r = BABoxOnBsp(g_bsp, &box, tVect3(0.0f, 0.0f, 0.0f), n, brushColisions, nPlanes, planes, o->colLOD);
        if (r == 1)
        {
            outcome = 1;
            for (int p = 0; p < nPlanes && p < kPlaneVectors; ++p)
                o->physObj->AddColisionPoint(planes[p]);
        }
        else if (r == 2)
        {
            PutBack(o, 1);
            outcome = 2;
        }
        // The brushes together fill at most the 64 world records.
        for (int c = 0; c < n && c < kBrushContacts && nContacts < kWorldContacts; ++c)
            worldColisions[nContacts++] = brushColisions[c];
    }
    return outcome;
    GUARD_END;
    return 0;
}

void cPhysManager::TestObjectToWorld(cPhysicsObject* o)
{
    GUARD_BEGIN("cPhysManager::TestObjectToWorld");
    GetMediumProps(o);
    if (int(o->objType) == kVehicle)
    {
        // A vehicle body tests itself against the world.
        if (cPhysVehicle* v = dynamic_cast<cPhysVehicle*>(o))
            v->TestCollisions();
        return;
    }
    cPhysObj& b = *o->physObj;
    tGeometricObject* g = SlotGeom(o);
    if (!(o->testFlags & PHYS_COL_BSP) || (o->ignoreFlags & PHYS_COL_BSP) || !g || !g->shape)
        return;
    // A sphere or cylinder meets the world through its enclosing box, its
    // contacts then taken back to its own surface; a mover keeps to boxes.
    const bool round = g->type == PHYS_OBJ_SPHERE || g->type == PHYS_OBJ_CYLINDER;
    if ((g->type != PHYS_OBJ_BOX && !round) || (round && int(o->objType) == PHYS_OBJ_MOVER))
        return;
    _tBox hull;
    if (round)
        RoundHull(g->type, g->shape, hull);
    _tBox* box = round ? &hull : static_cast<_tBox*>(g->shape);
    int nContacts = 0, nPlanes = 0;
    tVect3 planes[kPlaneVectors];
    bool walking = false, oriented = false;
    int r;
    if (int(o->objType) != PHYS_OBJ_MOVER)
    {
        r = BABoxOnBsp(g_bsp, box, tVect3(0.0f, 0.0f, 0.0f), nContacts, worldColisions, nPlanes, planes, o->colLOD);
        if (r == 2)
        {
            PutBack(o, 0);
            return;
        }
        if (r != 1)
            return;
        if (round)
        {
            nContacts = FitRoundContacts(g->type, g->shape, worldColisions, nContacts);
            if (nContacts == 0)
                return;
        }
        else if (b.managerId == manIndex)
        {
            if ((b.flags & PHYS_STATE_HAS_COL_MODEL) && (o->colLOD & 2))
            {
                if (TestBrushes(o, nContacts) != 1)
                    return;
            }
            else
                for (int p = 0; p < nPlanes && p < kPlaneVectors; ++p)
                    b.AddColisionPoint(planes[p]);
        }
    }
    else
    {
        if ((b.flags & PHYS_STATE_PLAYER) && (o->colLOD & 8))
        {
            walking = true;
            b.airSteps = b.levelFromGround > 100 ? b.airSteps + 1 : 1;
        }
        if ((b.flags & kOrientedTest) && b.airSteps >= 9)
        {
            r = BABoxOnBsp(g_bsp, box, tVect3(0.0f, 0.0f, 0.0f), nContacts, worldColisions, nPlanes, planes, kAirLOD);
            oriented = true;
        }
        else
            r = AABoxOnBsp(g_bsp, box, nContacts, worldColisions, o->colLOD);
        if (r == 2)
        {
            PutBack(o, 0);
            return;
        }
        if (r != 1)
            return;
    }
    if (walking && oriented)
    {
        bool floor = false;
        for (int c = 0; c < nContacts && c < kWorldContacts; ++c)
            floor = floor || worldColisions[c].normal.y > PHYS_FLOOR_NORMAL_Y;
        if (floor && AABoxOnBsp(g_bsp, box, nContacts, worldColisions, o->colLOD) != 1)
            return;
    }
    b.flags |= PHYS_STATE_MET_OBJECT;
    for (int c = 0; c < nContacts && c < kWorldContacts; ++c)
        AddPhysManagerColisionData(o, nullptr, worldColisions[c], 0);
    GUARD_END;
}

void cPhysManager::MeetWallsAhead(cPhysicsObject* o, const cPhysicsObject* by, const tVect3& before)
{
    GUARD_BEGIN("cPhysManager::MeetWallsAhead");
    cPhysObj& b = *o->physObj;
    const tVect3 push = b.position - before;
    const float length = VectLen(push);
    if (length == 0.0f || !by->physObj->HoldsAgainst(b, push / length) || int(o->objType) != PHYS_OBJ_BOX)
        return;
    const int slot = b.objIndex;
    tGeometricObject* g = SlotGeom(o);
    if (!g || g->type != PHYS_OBJ_BOX || !g->shape)
        return;
    // n points out of the wall towards the box.
    const auto ahead = [&](const tVect3& n) { return Dot(n, push) < -PHYS_GROUND_NORMAL_Y * length; };
    _tBox& shape = *static_cast<_tBox*>(g->shape);
    const _tBox tested = shape;
    shape.centre = b.position;
    TransformBox(shape);
    bool planes = g_bsp && (o->testFlags & PHYS_COL_BSP) && !(o->ignoreFlags & PHYS_COL_BSP);
    for (int i = 0; i < nColisionData && planes; ++i)
        planes = !(colisionData[i].kind == 1 && colisionData[i].indexA == slot && ahead(colisionData[i].colision.normal));
    int nContacts = 0, nPlanes = 0;
    tVect3 found[kPlaneVectors];
    if (planes && BABoxOnBsp(g_bsp, &shape, tVect3(0.0f, 0.0f, 0.0f), nContacts, worldColisions, nPlanes, found,
                             o->colLOD) == 1)
        for (int c = 0; c < nContacts && c < kWorldContacts; ++c)
            if (ahead(worldColisions[c].normal))
                AddPhysManagerColisionData(o, nullptr, worldColisions[c], 0);
    // An immovable body the box had not met in the step's tests.
    for (int leaf = g_bsp && o->entity ? g_bsp->FindFirstLeaf(o->entity) : -1; leaf != -1; leaf = g_bsp->FindNextLeaf())
        for (cObjEntity* e = g_bsp->FindFirstEnt(leaf); e; e = g_bsp->FindNextEnt())
        {
            cPhysicsObject* w = e->GetPhysObj();
            if (!w || w == o || w->GetPhysManager() != this || !w->entity || w->physObj->invMass != 0.0f ||
                (w->physObj->flags & PHYS_STATE_HAS_COL_MODEL) || int(w->objType) == kVehicle || !StillTestColision(o, w))
                continue;
            const int other = w->physObj->objIndex;
            bool met = false;
            for (int i = 0; i < nColisionData && !met; ++i)
            {
                const tPhysManagerColisionData& d = colisionData[i];
                met = d.kind == 0 && ((d.indexA == slot && d.indexB == other) || (d.indexA == other && d.indexB == slot));
            }
            cPhysicsObject* first = other < slot ? w : o;
            cPhysicsObject* second = other < slot ? o : w;
            int swapped = 0;
            if (met || !TestColision(first, second, swapped))
                continue;
            const tVect3 n = swapped ? -colision.normal : colision.normal;   // from first to second
            if (ahead(first == w ? n : -n))
                AddPhysManagerColisionData(first, second, colision, swapped);
        }
    shape = tested;
    GUARD_END;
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
        {
            AskBsp(this, g_bsp);
            WakeTouchedSleepers();
        }
        if (!noTestObjectToPlane)
            for (int k = 0; l && k < l->count; ++k)
                if (cPhysicsObject* o = SlotObject(l->indices[k]))
                    TestObjectToWorld(o);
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

// The shape table: one shape of a (type ta) against one of b; swapped set
// when the test ran with b's shape first.
int cPhysManager::TestShapes(int ta, void* sa, int tb, void* sb, const tVect3& prevA, const tVect3& prevB, int& swapped,
                             int hull)
{
    auto box = [](void* p) -> _tBox& { return *static_cast<_tBox*>(p); };
    auto cyl = [](void* p) -> _tCylinder& { return *static_cast<_tCylinder*>(p); };
    auto ball = [](void* p) -> _tSphere& { return *static_cast<_tSphere*>(p); };
    int hit = 0;
    // The shape tests give one contact point; the record's points are the
    // support the pair gives each other (boxes only), never an earlier pair's.
    colision.nPoints = 0;
    if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_BOX)
    {
        hit = BoxVsBox(box(sa), box(sb), prevA, prevB, colision, 0);
        if (hit)
        {
            BoxPairSupport(box(sa), box(sb), colision, !hull);
            SupportCentreAsPoint(colision);
        }
    }
    else if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_CYLINDER)
        swapped = (hit = CylinderVsBox(cyl(sb), box(sa), colision, 0)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_BOX && tb == PHYS_OBJ_SPHERE)
        swapped = (hit = SphereVsBox(ball(sb), box(sa), colision, 1)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_BOX)
        hit = CylinderVsBox(cyl(sa), box(sb), colision, 0);
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_CYLINDER)
        hit = CylinderVsCylinder(cyl(sa), cyl(sb), colision);
    else if (ta == PHYS_OBJ_CYLINDER && tb == PHYS_OBJ_SPHERE)
        swapped = (hit = SphereVsCylinder(ball(sb), cyl(sa), colision)) ? 1 : swapped;
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_BOX)
        hit = SphereVsBox(ball(sa), box(sb), colision, 1);
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_CYLINDER)
        hit = SphereVsCylinder(ball(sa), cyl(sb), colision);
    else if (ta == PHYS_OBJ_SPHERE && tb == PHYS_OBJ_SPHERE)
        hit = SphereVsSphere(ball(sa), ball(sb), colision);
    return hit ? 1 : 0;
}

int cPhysManager::TestColision(cPhysicsObject* a, cPhysicsObject* b, int& swapped)
{
    GUARD_BEGIN("cPhysManager::TestColision");
    // A pair without a vehicle goes straight to the shape table there.
    return TestHull(a, b, 0.0f, swapped);
    GUARD_END;
    return 0;
}

int cPhysManager::TestHull(cPhysicsObject* a, cPhysicsObject* b, float grow, int& swapped)
{
    GUARD_BEGIN("cPhysManager::TestHull");
    tGeometricObject* ga = SlotGeom(a);
    tGeometricObject* gb = SlotGeom(b);
    if (!ga || !gb || !ga->shape || !gb->shape)
        return 0;
    const tVect3& prevA = a->physObj->savedState->position;
    const tVect3& prevB = b->physObj->savedState->position;
    cPhysVehicle* va = int(a->objType) == kVehicle ? dynamic_cast<cPhysVehicle*>(a) : nullptr;
    cPhysVehicle* vb = int(b->objType) == kVehicle ? dynamic_cast<cPhysVehicle*>(b) : nullptr;
    if (!va && !vb)
        return TestShapes(ga->type, ga->shape, gb->type, gb->shape, prevA, prevB, swapped);
    // Box by box: a vehicle's collision boxes, a partner's own shape, each
    // pair through the table (a cylinder or sphere is never read as a box).
    if (va)
        va->UpdateCollModel();
    if (vb)
        vb->UpdateCollModel();
    if ((va && (va->nCollBoxes <= 0 || !va->collBoxes)) || (vb && (vb->nCollBoxes <= 0 || !vb->collBoxes)))
        return 0;
    // The partner's box grown, for bodies resting a hair apart.
    _tBox grown = {};
    const bool growA = grow != 0.0f && !va && ga->type == PHYS_OBJ_BOX;
    const bool growB = grow != 0.0f && !vb && gb->type == PHYS_OBJ_BOX;
    if (growA || growB)
        grown = GrownBox(*static_cast<const _tBox*>((growA ? ga : gb)->shape), grow);
    // Every pair of boxes that touches is tested, as the parts of one
    // compound shape: the deepest pair answers, and the support of every
    // other pair pressed along the same normal is joined to its own, so a
    // load lying across two hull boxes bears on both (the first pair alone
    // let another sink unseen into the hull).
    const int na = va ? va->nCollBoxes : 1, nb = vb ? vb->nCollBoxes : 1;
    int hit = 0, hitSwapped = swapped;
    _tColision deepest = {};
    _tColision joined[4];
    int nJoined = 0, deepestJoined = -1;
    for (int i = 0; i < na; ++i)
        for (int k = 0; k < nb; ++k)
        {
            const int ta = va ? int(PHYS_OBJ_BOX) : ga->type, tb = vb ? int(PHYS_OBJ_BOX) : gb->type;
            void* sa = va ? static_cast<void*>(&va->collBoxes[i]) : growA ? &grown : ga->shape;
            void* sb = vb ? static_cast<void*>(&vb->collBoxes[k]) : growB ? &grown : gb->shape;
            int s = swapped;
            if (!TestShapes(ta, sa, tb, sb, prevA, prevB, s, 1))
                continue;
            const int at = nJoined < 4 && colision.nPoints > 0 ? nJoined : -1;
            if (at >= 0)
                joined[nJoined++] = colision;
            if (!hit || colision.depth > deepest.depth)
            {
                deepestJoined = at;
                hit = 1;
                deepest = colision;
                hitSwapped = s;
            }
        }
    if (hit)
    {
        colision = deepest;
        swapped = hitSwapped;
        for (int j = 0; j < nJoined; ++j)
        {
            const _tColision& c = joined[j];
            if (j == deepestJoined || Dot(c.normal, deepest.normal) < 0.9f)
                continue;
            for (int q = 0; q < c.nPoints && colision.nPoints < COLISION_MAX_POINTS; ++q)
                colision.points[colision.nPoints++] = c.points[q];
        }
        SupportCentreAsPoint(colision);
    }
    return hit;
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

float cPhysManager::BoxReach(const cPhysicsObject& o, const tVect3& n) const
{
    const tGeometricObject* g = SlotGeom(&o);
    if (!g || !g->shape || g->type != PHYS_OBJ_BOX || int(o.objType) != PHYS_OBJ_BOX ||
        (o.physObj->flags & PHYS_STATE_HAS_COL_MODEL))
        return -1.0f;
    const _tBox& box = *static_cast<const _tBox*>(g->shape);
    float reach = 0.0f;
    for (int k = 0; k < 3; ++k)
        reach += box.half[k] * std::fabs(Dot(box.axes.Row(k), n));
    return reach;
}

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
    forActive([this](cPhysicsObject& o) {
        cPhysObj& b = *o.physObj;
        b.touchedPlane = 0;
        b.leansNow = 0;
        b.floorWarm = b.floorWarm == 1 ? 2 : 0;
        // A plane a box carries from its last step holds it, and steers
        // and lends through the pairs answered before the world's, while
        // it lies on it; a box that rose off it has left it. One the host
        // holds at a speed keeps them: it meets what lies on it as a free
        // body, and a carrier rocking a millimetre off its floor under the
        // boxes sliding off it fell behind its held speed when held once a
        // frame of several steps.
        if (!b.speedHeld)
            b.DropPlanesLeft([&](const tVect3& n) { return BoxReach(o, n); }, kOffPlane);
        // A turning box starts its step holding none of the planes lent it:
        // what it lies on does not hold it while it turns
        // (cPhysObj::SolveColisions), and one carried from a box it had
        // tipped off held it as it fell, where a load, finding the two
        // apart, gave it none.
        if (b.TurnsFree())
            b.DropLentPlanes();
        // One that has come away from the wall that last pushed it out, by
        // the margin a load seeks a holding wall within, is held by it no
        // more: a box that once met a wall anywhere took no share of a
        // push-out for the rest of its life, which a load, finding it far
        // from any wall, gave it back.
        if (VectLenSquared(b.heldBy) != 0.0f && (b.position | b.heldBy) >= b.heldAt + kHeldMargin)
        {
            b.heldBy = nullVect;
            b.heldBody = -1;
        }
        // An immovable body that went (moved, set going or taken out) holds
        // nothing any more.
        if (b.heldBody < 0)
            return;
        const cPhysicsObject* w = SlotObject(b.heldBody);
        if (!w || w->physObj->invMass != 0.0f || w->physObj->MovesAsSet() || w->physObj->position != b.heldBodyAt)
        {
            b.heldBy = nullVect;
            b.heldBody = -1;
        }
    });
    FindPushedCarriers();
    m_pairTouches.Clear();
    bool planesReset = false;
    // What a pushed box bears reaches its speed once the pairs are answered
    // (only a step that meets a box the host pushes bears anything).
    if (m_pushedMarked)
        forActive([](cPhysicsObject& o) { o.physObj->bearsLater = 1; });
    const auto resetPlanes = [](cPhysicsObject& o) {
        o.physObj->ResetPlaneContacts();
        o.physObj->TakeBorne();
    };
    for (int i = 0; i < nColisionData; ++i)
    {
        tPhysManagerColisionData& d = colisionData[i];
        d.answer = 0;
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
            col.depth = PairOverlap(d, *a->physObj, *b->physObj);
            a->physObj->AddColisionPoint(col.point);
            b->physObj->AddColisionPoint(col.point);
            a->TakeDamage();
            b->TakeDamage();
            a->physObj->ResetColisionImpulses();
            b->physObj->ResetColisionImpulses();
            tVect3 normal = col.normal;
            NotePairTouch(a, b);
            TestIfTakeDamage(a, b, normal, d);
            a->physObj->pairAnswer = 0;
            d.rest.normal = 0.0f;
            d.rest.friction = tVect3(0.0f, 0.0f, 0.0f);
            a->physObj->pairImpulse = &d.rest;
            const tVect3 beforeA = a->physObj->position, beforeB = b->physObj->position;
            a->SolveColisions(b, col, tVect3(0.0f, 0.0f, 0.0f));
            a->physObj->pairImpulse = nullptr;
            d.answer = a->physObj->pairAnswer;
            a->ActivateObject();
            b->ActivateObject();
            // A held box met as a kinematic body drives a box as far as it
            // goes: a wall or an immovable body the box had not reached when
            // the step was tested holds it in this step, as a solver holds a
            // body between a kinematic body and a static one (d may move
            // with the records).
            if (b->physObj->speedHeld)
                MeetWallsAhead(a, b, beforeA);
            if (a->physObj->speedHeld)
                MeetWallsAhead(b, a, beforeB);
            continue;
        }
        if (!planesReset)
        {
            forActive(resetPlanes);
            planesReset = true;
        }
        if (!a || !(a->solveFlags & PHYS_COL_BSP) || InList(stuckList, a))
            continue;
        // Where the plane lies: the box's deepest corner was found col.depth
        // behind it.
        const float reach = BoxReach(*a, col.normal);
        const float planeAt = Dot(col.reference, col.normal) - reach + col.depth;
        const float dist = std::fabs(Dot(col.point - a->physObj->position, col.normal));
        if (!(dist < d.separation))
        {
            col.depth = 0.0f;
            col.reference = a->physObj->position;
        }
        a->physObj->ResetColisionImpulses();
        a->TakeDamage();
        // A box lying still on the floor is held by it as by an immovable
        // body: the plane answer's losses and its one point under the face
        // rocked it from face to edge under the least force.
        if (col.depth >= 0.0f && a->physObj->LiesStillOnFloor(col, nullVect))
        {
            a->physObj->SolveLyingOnFloor(col, &d.rest);
            d.answer = PHYS_PAIR_RESTING;
        }
        else
        {
            a->physObj->againstFace = 2;
            a->SolveColisions(nullptr, col, tVect3(0.0f, 0.0f, 0.0f));
            a->physObj->againstFace = 0;
        }
        a->physObj->PushedOutBy(col.normal, nullptr);
        if (reach >= 0.0f)
            a->physObj->PlacePlane(col.normal, planeAt);
    }
    if (!planesReset)
        forActive(resetPlanes);
    HeldBoxesGiveWay();
    // Boxes lying on boxes are answered again, as a solver iterates its
    // contacts: one pass leaves a box across two boxes rocking from one to
    // the other, each answer undoing part of the other's. Each contact
    // keeps its impulses' totals over the passes, so a later pass can take
    // back the share an earlier one gave too much.
    const auto repeatPair = [this](tPhysManagerColisionData& d) {
        cPhysicsObject* a = SlotObject(d.indexA);
        cPhysicsObject* b = SlotObject(d.indexB);
        if (a && b)
            a->physObj->RepeatRestingPair(b->physObj, d.colision, d.answer, &d.rest);
    };
    for (int pass = 1; pass < kRestingPasses; ++pass)
        for (int i = 0; i < nColisionData; ++i)
        {
            tPhysManagerColisionData& d = colisionData[i];
            if (!d.answer)
                continue;
            if (d.kind != 1)
                repeatPair(d);
            else if (cPhysicsObject* a = SlotObject(d.indexA))
                a->physObj->RepeatLyingOnFloor(d.colision, &d.rest);
        }
    // The leaning pairs once more, after the floors' answers: the last
    // floor pass turned a leaning box on its corner back toward the box it
    // leant on, and the next step's fall closed that into an overlap the
    // push-out shared across the other's floor.
    for (int i = 0; i < nColisionData; ++i)
        if (colisionData[i].kind == 0 && (colisionData[i].answer & PHYS_PAIR_LEANING))
            repeatPair(colisionData[i]);
    ForgetPushedCarriers();
    forActive([](cPhysicsObject& o) { o.physObj->ResetLevelFromGround(); });
    nColisionData = 0;
    EmptyList(stuckList);
    RemoveExternalObjects();
    ComputeTotaImpulseReceived();
    GUARD_END;
}

namespace {

// Calls fn(under, top, lies, d) for the two bodies of each pair d in the
// list (the lower one first when the pair's normal is a floor's; lies when
// it is one).
template <class Slots, class Fn>
void ForPairs(const tPhysManagerColisionData* data, int count, const Slots& slot, Fn fn)
{
    for (int i = 0; i < count; ++i)
    {
        const tPhysManagerColisionData& d = data[i];
        cPhysicsObject* a = d.kind == 0 ? slot(d.indexA) : nullptr;
        cPhysicsObject* b = a ? slot(d.indexB) : nullptr;
        const tVect3& n = d.colision.normal;
        if (b)
            fn(n.y >= 0.0f ? *a->physObj : *b->physObj, n.y >= 0.0f ? *b->physObj : *a->physObj,
               PhysIsFloor(n) || PhysIsFloor(-n), d);
    }
}

} // namespace

// A stack's boxes are answered in the list's order, the top's pair maybe
// before the pair under it: which pushed box bears each box is found first,
// level by level up the stacks, so the top's first answer already passes its
// weight down.
void cPhysManager::FindPushedCarriers()
{
    GUARD_BEGIN("cPhysManager::FindPushedCarriers");
    const auto slot = [this](int i) { return SlotObject(i); };
    const auto forPairs = [&](auto fn) { ForPairs(colisionData, nColisionData, slot, fn); };
    m_pushedMarked = false;
    for (int i = 0; i < nColisionData && !m_pushedMarked; ++i)
    {
        const tPhysManagerColisionData& d = colisionData[i];
        const cPhysicsObject* a = SlotObject(d.indexA);
        const cPhysicsObject* b = d.kind == 0 ? SlotObject(d.indexB) : nullptr;
        m_pushedMarked = (a && a->physObj->pushedNow) || (b && b->physObj->pushedNow);
    }
    if (!m_pushedMarked)
        return;
    for (int level = 0; level < kPushedStackLevels; ++level)
    {
        bool found = false;
        forPairs([&found](cPhysObj& under, cPhysObj& top, bool lies, const tPhysManagerColisionData&) {
            if (!lies || top.objType != PHYS_OBJ_BOX || under.objType != PHYS_OBJ_BOX || under.invMass == 0.0f)
                return;
            // Over a pushed box or over a box a pushed box bears.
            cPhysObj* carrier = under.pushedNow ? &under : under.pushedBelow;
            if (carrier && carrier != &top && !top.pushedBelow)
            {
                top.pushedBelow = carrier;
                found = true;
            }
        });
        if (!found)
            break;
    }
    // A pushed box on a movable box rests only where the two are answered
    // as a box lying on a box, whose answer the passes give again: sunk into
    // it deeper than a box rests, it was met once as against a plane, and
    // the landing of a box on it stayed in it (10 rad/s, 40 J).
    forPairs([](cPhysObj& under, cPhysObj& top, bool lies, const tPhysManagerColisionData& d) {
        if (lies && top.pushedNow && top.objType == PHYS_OBJ_BOX && under.objType == PHYS_OBJ_BOX &&
            under.invMass != 0.0f && top.LiesOnBox(under, d.colision, PairOverlap(d, under, top)))
            top.pushedRests = 1;
    });
    // Each pushed box lying on the floor is given the floor's friction
    // first, bounded by its own weight and the weight of every box it bears.
    forPairs([](cPhysObj&, cPhysObj& top, bool, const tPhysManagerColisionData&) {
        if (top.pushedBelow && !top.pushedCounted && top.invMass != 0.0f)
        {
            top.pushedBelow->pushedStackKg += 1.0f / top.invMass;
            top.pushedCounted = 1;
        }
    });
    for (int i = 0; i < nColisionData; ++i)
    {
        const tPhysManagerColisionData& d = colisionData[i];
        cPhysicsObject* o = d.kind == 1 ? SlotObject(d.indexA) : nullptr;
        cPhysObj* b = o ? o->physObj : nullptr;
        if (!b || !b->pushedNow || !PhysIsFloor(d.colision.normal) || b->objType != PHYS_OBJ_BOX)
            continue;
        b->pushedRests = 1;
        if (!b->pushedFloorWarm)
            b->GiveFloorFrictionFirst(d.colision.normal, b->pushedStackKg);
    }
    GUARD_END;
}

void cPhysManager::ForgetPushedCarriers()
{
    GUARD_BEGIN("cPhysManager::ForgetPushedCarriers");
    if (!m_pushedMarked)
        return;
    m_pushedMarked = false;
    // Every body of a pair, a sleeping one too: a mark left would point
    // at a body that may since have gone.
    ForPairs(colisionData, nColisionData, [this](int i) { return SlotObject(i); },
             [](cPhysObj& under, cPhysObj& top, bool, const tPhysManagerColisionData&) {
                 for (cPhysObj* o : {&under, &top})
                 {
                     o->pushedBelow = nullptr;
                     o->pushedLoad = o->pushedPassed = o->pushedStackKg = 0.0f;
                     o->pushedCounted = 0;
                     o->pushedRests = 0;
                 }
             });
    for (int i = 0; i < nColisionData; ++i)
    {
        cPhysicsObject* o = colisionData[i].kind == 1 ? SlotObject(colisionData[i].indexA) : nullptr;
        if (!o)
            continue;
        cPhysObj& b = *o->physObj;
        if (b.pushedFloorWarm == 1)
            b.ApplyColisionImpulse(-b.pushedFloorFriction, 1, nullVect, 0);
        b.pushedFloorWarm = 0;
        b.pushedRests = 0;
        b.pushedStackKg = 0.0f;
    }
    GUARD_END;
}

// The pairs are answered before the planes, and a body's pair with an
// immovable body may come before its pair with a held box: what holds a body
// a held box met can put it back inside the holder after the holder's
// answer. A held box ends the step out of every body that a wall or an
// immovable body holds against its push, as it would were all the answers
// given at once.
void cPhysManager::HeldBoxesGiveWay()
{
    GUARD_BEGIN("cPhysManager::HeldBoxesGiveWay");
    for (int i = 0; i < nColisionData; ++i)
    {
        const tPhysManagerColisionData& d = colisionData[i];
        cPhysicsObject* a = d.kind == 0 ? SlotObject(d.indexA) : nullptr;
        cPhysicsObject* b = a ? SlotObject(d.indexB) : nullptr;
        // Where the answers left a body is known only for the active ones.
        if (!b || !InList(activeList, a) || !InList(activeList, b))
            continue;
        cPhysObj& pa = *a->physObj;
        cPhysObj& pb = *b->physObj;
        // The pair's normal, from a to b (an answer may have turned it).
        const float along = Dot(pb.position - pa.position, d.colision.normal);
        const tVect3 n = along >= 0.0f ? d.colision.normal : -d.colision.normal;
        const float depth = d.separation - std::fabs(along);
        if (depth <= 0.0f)
            continue;
        if (pa.HoldsAgainst(pb, n) && pb.HeldAgainst(n))
            pa.position -= depth * n;
        else if (pb.HoldsAgainst(pa, -n) && pa.HeldAgainst(-n))
            pb.position += depth * n;
    }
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
