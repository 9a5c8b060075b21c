// The pair search through the world's leaves (phys_pair_search.h).
#include "physics/phys_pair_search.h"

#include <cmath>
#include <utility>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/box.h"
#include "math/contact.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_round_world.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_model.h"
#include "world/bsp_tree.h"

namespace {

const int kPairVehicle = 10;
const uint32_t kPairBrushShapes = 0x2;
const uint32_t kPairBoxShape = 0x1;
const uint32_t kPairSkipBrush = 0x2;
const int kPairMaxBrushes = 64;

// One side of a pair as the shape tests see it.
struct tPairSide
{
    cPhysicsObject* o;
    int exact;
    int brushes;              // exact and taken by its brushes
    cBspModel* model;
    cPhysVehicle* vehicle;    // hull boxes for the refinement
    _tBox geom;               // geometric box
    tVect3 reference;
};

// The entity's position from its object and its bound from the object's box.
void PairRefreshBound(cObjEntity* e)
{
    if (!e->GetAABBUpdated())
    {
        e->CheckPhysics();
        cPhysicsObject* o = e->GetPhysObj();
        // A sphere or cylinder is bounded by its enclosing box.
        _tBox hull;
        if (_tBox* box = o ? o->GetBoundingBox() : nullptr)
            e->SetAABB(BoxToAABB(*box));
        else if (o && ObjectRoundHull(*o, hull))
            e->SetAABB(BoxToAABB(hull));
    }
    e->SetAABBUpdated(0);
}

int PairExact(const cPhysicsObject* o)
{
    return (o->physObj->flags & PHYS_STATE_HAS_COL_MODEL) ? 1 : 0;
}

void PairSetUp(cPhysManager& m, cPhysicsObject* o, tPairSide& s)
{
    s.o = o;
    s.exact = PairExact(o);
    const int slot = o->physObj->objIndex;
    s.model = slot >= 0 && slot < m.maxObjects && m.objects[slot] == o ? m.colModels[slot] : nullptr;
    s.brushes = s.exact && (o->colLOD & kPairBrushShapes) && s.model;
    s.vehicle = int(o->objType) == kPairVehicle ? dynamic_cast<cPhysVehicle*>(o) : nullptr;
    tGeometricObject* g = slot >= 0 && slot < m.maxObjects && m.objects[slot] == o ? m.geomObjects[slot] : nullptr;
    if (g && g->type == PHYS_OBJ_BOX && g->shape)
        s.geom = *static_cast<const _tBox*>(g->shape);
    else if (_tBox* box = o->GetBoundingBox())
        s.geom = *box;
    else
        MakeBox(0.0f, 0.0f, 0.0f, s.geom);
    for (int k = 0; k < 3; ++k)
        if (s.geom.half[k] < 0.0f)
            s.geom.half[k] = 0.0f;
    TransformBox(s.geom);
    s.reference = o->physObj->position;
}

// An exact object's shape kind, bit 0x2 first: 2 its brushes (0 without a
// model), 1 its box, 0 nothing.
int PairShapeKind(const tPairSide& s)
{
    if (s.o->colLOD & kPairBrushShapes)
        return s.brushes ? 2 : 0;
    return (s.o->colLOD & kPairBoxShape) ? 1 : 0;
}

// Brush k of the side's model as a world box; 0 when it is skipped.
int PairBrushBox(const tPairSide& s, int k, const tAABB& filter, _tBox& box)
{
    const tBspModelPart& part = s.model->m_pParts[k];
    if ((part.flags & kPairSkipBrush) || !part.worldBound.Touch(filter))
        return 0;
    BrushPartBox(part, *s.o->physObj, box);
    return 1;
}

int PairBrushCount(const tPairSide& s)
{
    if (!s.model || !s.model->m_pParts)
        return 0;
    return s.model->m_nParts < kPairMaxBrushes ? s.model->m_nParts : kPairMaxBrushes;
}

// The bound brushes of s are filtered against: the partner's model bound
// when both are exact and it has one, else its entity's bound.
tAABB PairFilterBound(const tPairSide& s, const tPairSide& other)
{
    if (s.exact && other.exact && other.model)
        return other.model->m_bound;
    return other.o->entity->GetAABB();
}

class cPairTester
{
public:
    cPairTester(cPhysManager& m, tPairSide& a, tPairSide& b) : m_m(m), m_a(a), m_b(b) {}

    // The box test gives one point; the record carries no support points,
    // never those an earlier pair of the step left in the scratch record.
    int Test(const _tBox& x, const tVect3& rx, const _tBox& y, const tVect3& ry)
    {
        m_m.colision.nPoints = 0;
        return BoxVsBox(x, y, rx, ry, m_m.colision, 0);
    }
    void Report() { m_m.AddPhysManagerColisionData(m_a.o, m_b.o, m_m.colision, 0); }
    int TestReport(const _tBox& x, const tVect3& rx, const _tBox& y, const tVect3& ry)
    {
        if (!Test(x, rx, y, ry))
            return 0;
        Report();
        return 1;
    }

    // A is a box (both exact or only A).
    void ABox()
    {
        if (!Test(m_a.geom, m_a.reference, m_b.geom, m_b.reference))
            return;
        const int refineA = m_a.vehicle != nullptr;
        const int refineB = m_b.vehicle != nullptr || (m_b.exact && m_b.brushes);
        if (!refineA && !refineB)
        {
            Report();
            return;
        }
        const int na = refineA ? m_a.vehicle->nCollBoxes : 1;
        for (int i = 0; i < na; ++i)
        {
            const _tBox& sa = refineA ? m_a.vehicle->collBoxes[i] : m_a.geom;
            const tVect3 ra = refineA ? sa.centre : m_a.reference;
            if (m_b.vehicle)
                for (int k = 0; k < m_b.vehicle->nCollBoxes; ++k)
                    TestReport(sa, ra, m_b.vehicle->collBoxes[k], m_b.reference);
            else if (m_b.exact && m_b.brushes)
            {
                const tAABB filter = PairFilterBound(m_b, m_a);
                for (int k = 0, n = PairBrushCount(m_b); k < n; ++k)
                {
                    _tBox brush;
                    if (PairBrushBox(m_b, k, filter, brush))
                        TestReport(sa, ra, brush, brush.centre);
                }
            }
            else
                TestReport(sa, ra, m_b.geom, m_b.reference);
        }
    }

    // A is a brush model (both exact or only A).
    void ABrushes()
    {
        const tAABB filterA = PairFilterBound(m_a, m_b);
        for (int j = 0, nj = PairBrushCount(m_a); j < nj; ++j)
        {
            _tBox brush;
            if (!PairBrushBox(m_a, j, filterA, brush) || !Test(brush, brush.centre, m_b.geom, m_b.reference))
                continue;
            if (m_b.vehicle)
                for (int k = 0; k < m_b.vehicle->nCollBoxes; ++k)
                    TestReport(brush, brush.centre, m_b.vehicle->collBoxes[k], m_b.reference);
            else if (m_b.exact && m_b.brushes)
            {
                // Between two brushes: the first brush's world bound.
                const tAABB filterB = m_a.model->m_pParts[j].worldBound;
                for (int k = 0, nk = PairBrushCount(m_b); k < nk; ++k)
                {
                    _tBox other;
                    if (PairBrushBox(m_b, k, filterB, other))
                        TestReport(brush, brush.centre, other, other.centre);
                }
            }
            else
                Report();
        }
    }

    // A not exact, B an exact box: both boxes widened by their speeds.
    void BBoxWidened()
    {
        _tBox a = m_a.geom, b = m_b.geom;
        Widen(a, m_a.o);
        Widen(b, m_b.o);
        if (!Test(a, m_a.reference, b, m_b.reference))
            return;
        if (m_b.vehicle)
        {
            for (int k = 0; k < m_b.vehicle->nCollBoxes; ++k)
                TestReport(a, m_a.reference, m_b.vehicle->collBoxes[k], m_b.reference);
            return;
        }
        Report();
    }

    // A not exact, B an exact brush model.
    void BBrushes()
    {
        const tAABB filter = PairFilterBound(m_b, m_a);
        for (int k = 0, n = PairBrushCount(m_b); k < n; ++k)
        {
            _tBox brush;
            if (!PairBrushBox(m_b, k, filter, brush) || !Test(m_a.geom, m_a.reference, brush, brush.centre))
                continue;
            if (m_a.vehicle)
                for (int i = 0; i < m_a.vehicle->nCollBoxes; ++i)
                    TestReport(m_a.vehicle->collBoxes[i], m_a.reference, brush, brush.centre);
            else if (m_b.vehicle)
                for (int i = 0; i < m_b.vehicle->nCollBoxes; ++i)
                    TestReport(brush, brush.centre, m_b.vehicle->collBoxes[i], m_b.reference);
            else
                Report();
        }
    }

private:
    static void Widen(_tBox& box, cPhysicsObject* o)
    {
        const float m = 0.04f * VectLen(o->physObj->linearSpeed);
        for (int k = 0; k < 3; ++k)
            if (box.half[k] < m)
                box.half[k] = m;
        TransformBox(box);
    }

    cPhysManager& m_m;
    tPairSide& m_a;
    tPairSide& m_b;
};

// The entity bound widened on its thin axes by 0.04 x the object's speed.
tAABB PairInflated(cObjEntity* e)
{
    tAABB r = e->GetAABB();
    cPhysicsObject* o = e->GetPhysObj();
    const float m = 0.04f * VectLen(o->physObj->linearSpeed);
    for (int k = 0; k < 3; ++k)
        if (r.max[k] - r.min[k] < m)
        {
            r.min[k] -= m;
            r.max[k] += m;
        }
    return r;
}

// A movable body asleep is met where it would be met kept awake: an awake
// body at rest is tested after its step's fall under its weight (the
// contacts push it back after the tests), a sleeper where it rests. Tested
// where it rests, it met a body grazing it within that fall (another's
// corner passing over it) a step before its kept-awake twin, and was woken
// by it. Its shape is moved down by that fall for its tests against awake
// bodies and put back after; one woken by them falls just as far.
class cSleeperFall
{
public:
    cSleeperFall(cPhysManager& m, cPhysicsObject* o)
    {
        cPhysObj& b = *o->physObj;
        const int kind = int(o->objType);
        const int slot = b.objIndex;
        if (b.invMass == 0.0f || InList(m.activeList, o) || slot < 0 || slot >= m.maxObjects ||
            m.objects[slot] != o || !(b.flags & PHYS_STATE_HAS_GEOM_OBJECT) || !m.geomObjects ||
            (kind != PHYS_OBJ_BOX && kind != PHYS_OBJ_CYLINDER && kind != PHYS_OBJ_SPHERE))
            return;
        tGeometricObject* g = m.geomObjects[slot];
        if (!g || !g->shape)
            return;
        const float step = PHYS_MANAGER_STEP;
        const tVect3 fall = b.invMass * step * step * b.Weight();
        if (g->type == PHYS_OBJ_BOX)
        {
            _tBox& box = *static_cast<_tBox*>(g->shape);
            m_box = box;
            box.centre += fall;
            TransformBox(box);
        }
        else if (g->type == PHYS_OBJ_CYLINDER)
        {
            m_centre = static_cast<_tCylinder*>(g->shape)->centre;
            static_cast<_tCylinder*>(g->shape)->centre += fall;
        }
        else if (g->type == PHYS_OBJ_SPHERE)
        {
            m_centre = static_cast<_tSphere*>(g->shape)->centre;
            static_cast<_tSphere*>(g->shape)->centre += fall;
        }
        else
            return;
        m_g = g;
    }
    ~cSleeperFall()
    {
        if (!m_g)
            return;
        if (m_g->type == PHYS_OBJ_BOX)
            *static_cast<_tBox*>(m_g->shape) = m_box;
        else if (m_g->type == PHYS_OBJ_CYLINDER)
            static_cast<_tCylinder*>(m_g->shape)->centre = m_centre;
        else
            static_cast<_tSphere*>(m_g->shape)->centre = m_centre;
    }
    cSleeperFall(const cSleeperFall&) = delete;
    cSleeperFall& operator=(const cSleeperFall&) = delete;

private:
    tGeometricObject* m_g = nullptr;
    _tBox m_box = {};
    tVect3 m_centre;
};

void PairTest(cPhysManager& m, cPhysicsObject* a, cPhysicsObject* b)
{
    // A pair is tested once in the step, whichever side and leaf meets it.
    if (InList(a->objList2, b) || InList(b->objList2, a))
        return;
    JoinList(a->objList2, b);
    // The pair is answered with its lower slot first, whichever of the two
    // met the other: which bodies are awake, and in what order they woke,
    // must not change how a pair is answered.
    if (b->physObj->objIndex < a->physObj->objIndex)
        std::swap(a, b);
    tPairSide sa, sb;
    PairSetUp(m, a, sa);
    PairSetUp(m, b, sb);
    if (!sa.exact && !sb.exact)
    {
        int swapped = 0;
        if (!a->entity->GetAABB().Touch(b->entity->GetAABB()))
            return;
        int hit = 0;
        {
            const cSleeperFall fallA(m, a), fallB(m, b);
            hit = m.TestColision(a, b, swapped);
        }
        if (hit)
            m.AddPhysManagerColisionData(a, b, m.colision, swapped);
        return;
    }
    if (sa.vehicle)
        sa.vehicle->UpdateCollModel();
    if (sb.vehicle)
        sb.vehicle->UpdateCollModel();
    cPairTester t(m, sa, sb);
    if (sa.exact)
    {
        const int kind = PairShapeKind(sa);
        if (kind == 2)
            t.ABrushes();
        else if (kind == 1 && (!sb.exact || PairShapeKind(sb)))
            t.ABox();
        return;
    }
    const int kind = PairShapeKind(sb);
    if (kind == 2)
        t.BBrushes();
    else if (kind == 1)
        t.BBoxWidened();
}

}

void AskBsp(cPhysManager* manager, cBspTree* world)
{
    GUARD_BEGIN("AskBsp");
    if (!manager || !manager->objects || !world)
        return;
    cPhysManager& m = *manager;
    const int first = m.nColisionData;
    cPhysListBase* active = ListOf(m.activeList);
    auto activeObject = [&](int k) -> cPhysicsObject* {
        const int i = active->indices[k];
        cPhysicsObject* o = i >= 0 && i < m.maxObjects ? m.objects[i] : nullptr;
        return o && o->entity ? o : nullptr;
    };
    // Every active entity follows its object into its leaves first, so a
    // pair meets in this step whichever of the two comes first in the list.
    for (int k = 0; active && k < active->count; ++k)
        if (cPhysicsObject* a = activeObject(k))
        {
            PairRefreshBound(a->entity);
            world->UpdateEntity(a->entity);
        }
    for (int k = 0; active && k < active->count; ++k)
    {
        cPhysicsObject* a = activeObject(k);
        if (!a)
            continue;
        cObjEntity* ea = a->entity;
        PairRefreshBound(ea);
        for (int leaf = world->FindFirstLeaf(ea); leaf != -1; leaf = world->FindNextLeaf())
            for (cObjEntity* e = world->FindFirstEnt(leaf); e; e = world->FindNextEnt())
            {
                cPhysicsObject* b = e->GetPhysObj();
                // Only objects of this manager: its records name partners by slot.
                if (!b || b->GetPhysManager() != manager || e == ea || b == a || !b->entity)
                    continue;
                PairRefreshBound(e);
                if (!m.StillTestColision(a, b))
                    continue;
                ++m.nTestedPairs;
                if (!PairInflated(ea).Touch(PairInflated(e)))
                    continue;
                ++m.nOverlappingPairs;
                PairTest(m, a, b);
            }
    }
    m.OrderPairRecords(first);
    GUARD_END;
}
