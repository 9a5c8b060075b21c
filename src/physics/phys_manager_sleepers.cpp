// cPhysManager: what loaded objects rest on and touch, and what walls hold
// them (phys_manager.h).
//
// A saved object keeps its state but not the bodies it touched, and those
// records are what wakes a sleeper when its support moves or goes, what
// makes a sleeper hold up a body landing on it (its plane records) and what
// gives that body its level above the ground. The pass below rebuilds them
// without moving anything: a sleeper shows the bodies and planes it touches
// within a small margin, as the step it stopped in saw them. An awake body
// starts each step from what its last one met (the planes it stood on,
// its level, its touches, by which it leans or counts as supported): a
// loaded one is given them from what it touches, as a sleeper is: a touch
// of an immovable body along the normal the pair's own test gives (a box
// on a ramp stands on the ramp's face, not on the axis their bounds meet
// across), and an immovable body at rest under it holding it as the ground
// does (the step answers it as a wall's plane). Nor does a saved object keep the wall (of the
// level, or an immovable body) that last pushed it out, at which a held box
// pressing it stops as at the wall: a loaded body is held by the wall it
// touches.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "math/box.h"
#include "math/constants.h"
#include "physics/phys_list_ops.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/phys_round_world.h"
#include "physics/phys_vehicle.h"
#include "physics/phys_world_tests.h"
#include "physics/physics_object.h"
#include "world/bsp_tree.h"

namespace {

// Resting bodies sit within millimetres of what holds them (a step's fall,
// then pushed out); this margin finds them and little else.
constexpr float kRestMargin = 0.02f;
// An awake body's last step met what it overlapped, or what it was pushed
// out of a moment before.
constexpr float kAwakeMargin = 0.005f;
// A body pushed out of a plane or an immovable body lies flush with it
// within microns; one farther off was not in it.
constexpr float kRounding = 1e-4f;
// The step's world test keeps only the corners at least this deep in a
// plane (BABoxOnBsp), and its answer leaves the body flush with it.
constexpr float kWorldTestDepth = 0.001f;
// A clearance the pair test left unset: it takes no such pair of shapes.
constexpr float kNotTested = std::numeric_limits<float>::max();

struct tSleeper
{
    cPhysicsObject* o;
    tAABB bound;    // not grown
    bool learns;    // loaded by this load
    bool awake;
};

// The box the world and the neighbours see: a box's own, a sphere's or a
// cylinder's enclosing one. 0 without a shape.
int ShapeBox(cPhysManager& m, cPhysicsObject* o, _tBox& box)
{
    const int slot = o->physObj->objIndex;
    tGeometricObject* g = slot >= 0 && slot < m.maxObjects ? m.geomObjects[slot] : nullptr;
    if (g && g->shape && g->type == PHYS_OBJ_BOX)
    {
        box = *static_cast<const _tBox*>(g->shape);
        return 1;
    }
    return ObjectRoundHull(*o, box);
}

// The direction from a to b across the face where their bounds meet: the
// axis of least overlap.
tVect3 Across(const tAABB& a, const tAABB& b)
{
    int axis = 0;
    float least = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float overlap = std::min(a.max[k], b.max[k]) - std::max(a.min[k], b.min[k]);
        if (k == 0 || overlap < least)
        {
            least = overlap;
            axis = k;
        }
    }
    tVect3 n = nullVect;
    n[axis] = a.min[axis] + a.max[axis] <= b.min[axis] + b.max[axis] ? 1.0f : -1.0f;
    return n;
}

// 1 when an awake body closes on what it touches along n (from that
// towards the body; other: that body, null for the world) at half a step's
// fall or more: the step that left it so met nothing there (a resting body
// falls a step and is pushed out the next; a step that met a support left
// it no faster towards it than the support). at: where the two meet, when
// their test found it. steps: the share of a step's fall that tells.
bool Landing(const cPhysObj& b, const cPhysObj* other, const tVect3& n, const tVect3* at = nullptr,
             float steps = 0.5f)
{
    // A ball's answer leaves it its fall into the floor it rests on.
    if (n.y <= PHYS_GROUND_NORMAL_Y || b.invMass == 0.0f || b.objType == PHYS_OBJ_SPHERE)
        return false;
    const float fall = steps * VectLen(b.Weight()) * b.invMass * PHYS_MANAGER_STEP * n.y;
    const float centre = ((other ? other->linearSpeed : nullVect) - b.linearSpeed) | n;
    // A body turning on an edge may close on its support at its centre
    // while its edge does not: where the two meet, each body's speed there
    // closes as well (a box tumbling in closes there at its full fall or
    // faster; one the step met turns on the point it answered).
    if (at)
    {
        // It fell itself: one the step met, that the body under it rose
        // into since (a column's foot a lift pushes up), does not close at
        // its own speed.
        if (-(b.linearSpeed | n) <= fall)
            return false;
        const tVect3 mine = b.linearSpeed + (b.angularSpeed ^ (*at - b.position));
        const tVect3 theirs =
            other ? other->linearSpeed + (other->angularSpeed ^ (*at - other->position)) : nullVect;
        return centre > fall && ((theirs - mine) | n) > fall;
    }
    // Else every point of it, as far as its spin reaches.
    return centre - b.Extent() * VectLen(b.angularSpeed) > fall;
}

// 1 when a body found within margin of a plane (its box grown by margin)
// lies less than depth in it at its pose; a depth below zero: clear of it
// by more than that. The step tests the world at the pose it integrated
// to, and its answer leaves a body it met flush with the plane: one clear
// of it by more than rounding was not in it then, and one in it by less
// than the world test's depth was met only as it was pushed out. A ball's
// answer leaves it where it was.
bool LiesLess(const cPhysObj& b, const _tColision& c, float margin, float depth)
{
    return b.objType != PHYS_OBJ_SPHERE && c.depth < margin + depth;
}

// How deep in a plane the deepest corner of a box found within margin of
// it (grown, its box) lies. The world test grew every corner by margin
// along each of the box's axes: a tilted box's deepest corner lies less
// deep than the test found it by the margin times the axes' reach along
// the normal, more than the margin itself.
float CornerDepth(const _tBox& grown, const _tColision& c, float margin)
{
    float reach = 0.0f;
    for (int k = 0; k < 3; ++k)
        reach += std::fabs(grown.axes.Row(k) | c.normal);
    return c.depth - margin * reach;
}

// 1 when a box found within margin of a plane (grown, its box) lies where
// the step's answer to the plane leaves a box it met: its deepest corner
// flush with the plane (the answer pushes it out by that corner's depth),
// or, on the floor, PHYS_FLOOR_SINK in (the floor's answer to a box lying
// on it), within a position's rounding. The floor's answer leaves a box
// the world test found (its corners at least kWorldTestDepth in) less
// than PHYS_FLOOR_SINK in where it lies: one there was met when it closes
// slower than a whole step's fall, which a box that fell onto the floor
// from flush in its last step reaches everywhere, a step's fall in (a box
// sliding in on its edge lands flat a millimetre in, its centre still
// coming down as the answer stops its edge).
bool LeftByPlaneAnswer(const cPhysObj& b, const _tColision& c, const _tBox& grown, float margin)
{
    if (b.objType != PHYS_OBJ_BOX)
        return false;
    const float depth = CornerDepth(grown, c, margin);
    constexpr float kPlaced = 2e-5f;
    if (std::fabs(depth) < kPlaced)
        return true;
    if (!PhysIsFloor(c.normal) || depth < kWorldTestDepth || depth > PHYS_FLOOR_SINK + kPlaced)
        return false;
    return std::fabs(depth - PHYS_FLOOR_SINK) < kPlaced || !Landing(b, nullptr, c.normal, &c.point, 1.0f);
}

bool Touch(const tAABB& a, const tAABB& b, float margin)
{
    for (int k = 0; k < 3; ++k)
        if (a.max[k] + margin < b.min[k] || b.max[k] + margin < a.min[k])
            return false;
    return true;
}

} // namespace

void cPhysManager::LendHullsPlanes()
{
    GUARD_BEGIN("cPhysManager::LendHullsPlanes");
    // A car's hull meets its bump stops among the world's planes, after the
    // pairs: the step it first comes down on them, what lies on it was
    // pushed out as off a free hull and lent nothing; the step it rises off
    // them, it was lent the stops it had left. A load finds the hull held as
    // the step leaves it and lends by that, so the step ends lending by the
    // same: a crate pushed out of a held hull stands on its roof, loaded or
    // not.
    for (const tPhysPairTouch& t : m_pairTouches.list)
    {
        cPhysicsObject* a = SlotObject(t.a);
        cPhysicsObject* b = SlotObject(t.b);
        if (!a || !b || (int(a->objType) == PHYS_OBJ_VEHICLE) == (int(b->objType) == PHYS_OBJ_VEHICLE))
            continue;
        cPhysicsObject* hull = int(a->objType) == PHYS_OBJ_VEHICLE ? a : b;
        cPhysicsObject* over = hull == a ? b : a;
        cPhysObj& h = *hull->physObj;
        cPhysObj& load = *over->physObj;
        if (h.invMass == 0.0f || load.invMass == 0.0f || h.MovesAsSet() || load.MovesAsSet() ||
            static_cast<cPhysVehicle*>(hull)->HullFrozen() || !hull->IsInActiveList() || !over->IsInActiveList())
            continue;
        // As the load finds the two: the pair test's normal from the hull,
        // flush where their push-out left them before the stops lifted the
        // hull, and the load not closing on it as one landing, nor coming
        // down as onto nothing that held it.
        tVect3 at = nullVect;
        float clearance = kNotTested;
        const tVect3 n = TouchNormal(hull, over, kAwakeMargin, Unit(load.position - h.position), true, &clearance, &at);
        if (clearance == kNotTested)
            continue;
        const float lifted = clearance + (static_cast<cPhysVehicle*>(hull)->StopsLift() | n);
        const float steps = clearance < -kRounding ? 1.0f : 0.5f;
        bool holds = false;
        for (int k = 0; k < h.nContacts && !holds; ++k)
            holds = h.contacts[k].otherIndex == -1 && (h.contacts[k].normal | n) > PHYS_LENDS_ALONG;
        if (holds && clearance < kAwakeMargin && lifted <= kRounding && !Landing(load, &h, n, &at, steps) &&
            !Landing(load, nullptr, n, &at))
        {
            load.AddContact(nullptr, n, nullVect, 0.0f, nullVect);
            if (n.y > PHYS_GROUND_NORMAL_Y)
            {
                load.touchedPlane = 1;
                load.levelFromGround = load.levelBefore = std::min(load.levelFromGround, h.levelFromGround + 1);
            }
            continue;
        }
        const int before = load.nContacts;
        load.EraseContactsWhere([&n](const tPhysContact& c) {
            return c.otherIndex == -1 && !c.placed && (c.normal | n) > PHYS_LENDS_ALONG;
        });
        // One lent nothing else stands on no plane.
        if (load.nContacts != before)
        {
            load.touchedPlane = 0;
            for (int k = 0; k < load.nContacts; ++k)
                if (load.contacts[k].otherIndex == -1 && load.contacts[k].normal.y > PHYS_GROUND_NORMAL_Y)
                    load.touchedPlane = 1;
            if (!load.touchedPlane)
                load.levelFromGround = load.levelBefore = PHYS_LEVEL_UNSUPPORTED;
        }
    }
    GUARD_END;
}

tVect3 cPhysManager::TouchNormal(cPhysicsObject* a, cPhysicsObject* b, float margin, const tVect3& across,
                                 bool faces, float* clearance, tVect3* at)
{
    // The step tests a pair with its lower slot first, and the box test
    // keeps the first box's face unless another overlaps less by its
    // hysteresis: tested the other way round, two boxes lying face to face
    // answer along the other box's face, a hair off.
    if (faces && a && b && a->physObj && b->physObj && b->physObj->objIndex < a->physObj->objIndex)
        return -TouchNormal(b, a, margin, -across, true, clearance, at);
    // The normal the pair's own test gives, one of the two grown by the
    // margin so that bodies resting a hair apart meet: a box on a ramp was
    // pushed out along the face it lies on, not along the axis their
    // bounds meet across.
    tGeometricObject* ga = SlotGeom(a);
    tGeometricObject* gb = SlotGeom(b);
    // A lift the host set going pushes what it meets on from wherever it is
    // now: it keeps the way across.
    if (!ga || !gb || !ga->shape || !gb->shape || (!faces && (a->physObj->MovesAsSet() || b->physObj->MovesAsSet())))
        return across;
    // Between two free bodies the push-out that records the touch goes
    // along their shares of the push, which the planes holding either one
    // steer, not along the shapes' normal: loaded stacks and columns went
    // on nearer their unsaved runs with the way across.
    if (!faces && a->physObj->invMass != 0.0f && b->physObj->invMass != 0.0f)
        return across;
    // A vehicle meets what lies on it with its hull's boxes taken as one
    // shape, as the step's pair test has it.
    const bool carA = int(a->objType) == PHYS_OBJ_VEHICLE, carB = int(b->objType) == PHYS_OBJ_VEHICLE;
    if (faces && carA != carB)
    {
        cPhysVehicle* v = dynamic_cast<cPhysVehicle*>(carA ? a : b);
        // A car just loaded has placed no hull boxes yet: they are placed
        // from its pose first.
        if (v)
            v->UpdateCollModel();
        if (!v || (carA ? gb : ga)->type != PHYS_OBJ_BOX || v->nCollBoxes <= 0 || !v->collBoxes)
            return across;
        int swapped = 0;
        if (!TestHull(a, b, margin, swapped))
        {
            if (clearance)
                *clearance = margin;
            return across;
        }
        if (VectLen(colision.normal) < 0.5f)
            return across;
        if (clearance)
            *clearance = margin - colision.depth;
        if (at)
            *at = colision.point;
        return swapped ? -colision.normal : colision.normal;
    }
    const bool growB = gb->type == PHYS_OBJ_BOX;
    if (!growB && ga->type != PHYS_OBJ_BOX)
        return across;
    _tBox grown = GrownBox(*static_cast<const _tBox*>((growB ? gb : ga)->shape), margin);
    int swapped = 0;
    const int hit = growB ? TestShapes(ga->type, ga->shape, PHYS_OBJ_BOX, &grown, a->physObj->position,
                                       b->physObj->position, swapped)
                          : TestShapes(gb->type, gb->shape, PHYS_OBJ_BOX, &grown, b->physObj->position,
                                       a->physObj->position, swapped);
    // Apart by the margin or more: the test found no touch. A lift the
    // host set going has moved on since it met the body: how far apart
    // the two are now does not tell.
    if (!hit && clearance && !a->physObj->MovesAsSet() && !b->physObj->MovesAsSet())
        *clearance = margin;
    if (!hit || VectLen(colision.normal) < 0.5f)
        return across;
    if (clearance)
        *clearance = margin - colision.depth;
    if (at)
        *at = colision.point;
    // From the first shape tested into the second.
    const tVect3 n = swapped ? -colision.normal : colision.normal;
    return growB ? n : -n;
}

void cPhysManager::LearnRestingContacts(cPhysicsObject* const* loaded, int count)
{
    GUARD_BEGIN("cPhysManager::LearnRestingContacts");
    std::vector<tSleeper> sleepers;
    for (int i = 0; i < objectSlots; ++i)
    {
        cPhysicsObject* o = objects[i];
        _tBox box;
        if (!o || !o->physObj || !ShapeBox(*this, o, box))
            continue;
        const bool learns = std::find(loaded, loaded + count, o) != loaded + count;
        const bool awake = (o->physObj->flags & PHYS_STATE_ACTIVE) || InList(activeList, o);
        // An awake body is learnt only as it was loaded: what it touched in
        // its last step is what its next one starts from. An awake vehicle
        // not loaded now is still met by what lies on it.
        const bool car = int(o->objType) == PHYS_OBJ_VEHICLE;
        if (awake && !learns && !car)
            continue;
        sleepers.push_back({o, BoxToAABB(box), learns, awake});
    }
    // The flags are the saved ones: the pass leaves them as they were read.
    std::vector<uint32_t> flags(sleepers.size());
    for (size_t k = 0; k < sleepers.size(); ++k)
        flags[k] = sleepers[k].o->physObj->flags;

    // A body whose last step fell onto nothing still held its support's
    // plane, carried over from the step before, when that step pushed what
    // lies on it out: it lent them their planes.
    // Each with what it fell onto (null: the floor).
    std::vector<std::pair<const cPhysObj*, const cPhysObj*>> fellOnto;
    // And the normal of what it fell onto, from that towards it; none
    // (null) where it held no plane there.
    std::vector<tVect3> fellAlong;
    // A body the step found in a plane leaves it clear when a body it
    // touches pushed it out of the plane's way before the plane's answer
    // (a lift plate lifting a column's foot): the answer still met it.
    const auto pushedOff = [&](const tSleeper& s, const tVect3& plane, const cPhysicsObject* besides) {
        for (const tSleeper& p : sleepers)
        {
            if (p.o == s.o || p.o == besides || !Touch(p.bound, s.bound, kAwakeMargin) || !StillTestColision(p.o, s.o))
                continue;
            const tVect3 n = TouchNormal(p.o, s.o, kAwakeMargin, Across(p.bound, s.bound), true);
            if ((n | plane) > 0.0f)
                return true;
        }
        return false;
    };
    // Where each awake box's world planes lie (its normal, its offset along
    // it), as the step that met them placed them.
    std::vector<std::vector<std::pair<tVect3, float>>> placed(sleepers.size());
    // The world planes each awake body met. The step's pair answers lend
    // their planes before the world's answer, which then takes a lent one
    // this near as its own plane, along the world's normal: no lent plane
    // is kept beside it.
    std::vector<std::vector<tVect3>> worldMet(sleepers.size());
    const auto metAlong = [&worldMet](size_t k, const tVect3& n) {
        return std::any_of(worldMet[k].begin(), worldMet[k].end(),
                           [&n](const tVect3& w) { return (w | n) > PHYS_SAME_NORMAL_DOT; });
    };
    // Planes first, as a body stops on the ground before anything lands on
    // it: the world around each learner within the margin.
    for (tSleeper& s : sleepers)
    {
        cPhysicsObject* o = s.o;
        cPhysObj& b = *o->physObj;
        const size_t k = size_t(&s - sleepers.data());
        _tBox box;
        // An immovable body takes no answer from the world: it stands on
        // no plane.
        // A car meets it with its hull's boxes (below).
        if (!s.learns || b.invMass == 0.0f || int(o->objType) == PHYS_OBJ_VEHICLE || !g_bsp ||
            !(o->testFlags & PHYS_COL_BSP) || (o->ignoreFlags & PHYS_COL_BSP) || !ShapeBox(*this, o, box))
            continue;
        const float margin = s.awake ? kAwakeMargin : kRestMargin;
        box = GrownBox(box, margin);
        int n = 0, nPlanes = 0;
        tVect3 planes[16];
        if (!worldColisions || BABoxOnBsp(g_bsp, &box, nullVect, n, worldColisions, nPlanes, planes, o->colLOD) != 1)
            continue;
        for (int c = 0; c < n && c < PHYS_WORLD_COLISIONS; ++c)
        {
            const _tColision& w = worldColisions[c];
            // A plane it clears its last step did not meet. Nor did it meet
            // one it lies flush with unless its weight drove it back in by
            // the test's depth (what it stands on): a box left against a
            // wall, or pinned there by a held box that gives way to what
            // the wall holds, met the wall once and dropped its plane the
            // step after.
            const bool unmet = (s.awake && LiesLess(b, w, kAwakeMargin, -kRounding)) ||
                               (LiesLess(b, w, margin, kWorldTestDepth) && (b.Weight() | w.normal) >= 0.0f);
            if (unmet && !pushedOff(s, w.normal, nullptr))
                continue;
            // Closing on it where the world test finds the two meeting, as
            // for a body: a box tumbling down onto the floor closes there
            // however far its spin reaches elsewhere. But a box left where
            // the plane's answer leaves one was met, however it closes
            // since: one settling flat from a tilt comes down at its centre
            // as it turns, and a box sliding in on its edge lands flat a
            // millimetre in, its centre still coming down.
            // A box lying in the plane where the answer leaves none got no
            // answer in its last step, however it closes: it came in after
            // the test, by its own fall (less than the test's depth: the
            // test keeps no corner that shallow) or by a push-out.
            // An awake box's world planes are placed: reach is how far its
            // corners reach along the normal (negative for any other body).
            const float reach = s.awake ? BoxReach(*o, w.normal) : -1.0f;
            const float depth = reach >= 0.0f ? CornerDepth(box, w, margin) : 0.0f;
            const bool cameIn = reach >= 0.0f && depth > kRounding;
            if (!s.awake || LeftByPlaneAnswer(b, w, box, margin) ||
                (!cameIn && !Landing(b, nullptr, w.normal, &w.point)))
            {
                b.AddBodyInContact(nullptr, w.normal);
                if (s.awake)
                    worldMet[k].push_back(w.normal);
                // Placed where the step that met it placed it.
                if (reach >= 0.0f)
                    placed[k].push_back({w.normal, (b.position | w.normal) - reach + depth});
            }
            else
            {
                // A box that kept the plane it carried and came less than
                // the world test's depth into it was not answered, and held
                // it. One deeper in, unanswered, was put there after the
                // test by a push-out that its planes did not steer (a box
                // holding a plane takes no share of a push into it): it had
                // risen off the plane and dropped it, and held none.
                fellOnto.push_back({&b, nullptr});
                fellAlong.push_back(depth <= kWorldTestDepth + kRounding ? w.normal : nullVect);
            }
        }
    }

    // A car meets the world with its hull's boxes (its own geometric box
    // stands clear on its wheels), each record answered as a plane ahead
    // of its bump stops, which its own load gave it back.
    const auto hullPlanes = [this](cPhysVehicle& v, float margin, const auto& take) {
        v.UpdateCollModel();
        for (int k = 0; k < v.nCollBoxes && v.collBoxes; ++k)
        {
            _tBox box = GrownBox(v.collBoxes[k], margin);
            int n = 0, nPlanes = 0;
            tVect3 planes[16];
            if (BABoxOnBsp(g_bsp, &box, nullVect, n, worldColisions, nPlanes, planes, v.colLOD | 0x100) != 1)
                continue;
            for (int c = 0; c < n && c < PHYS_WORLD_COLISIONS; ++c)
                take(worldColisions[c]);
        }
    };
    for (tSleeper& s : sleepers)
    {
        cPhysVehicle* v = int(s.o->objType) == PHYS_OBJ_VEHICLE ? dynamic_cast<cPhysVehicle*>(s.o) : nullptr;
        if (!v || !g_bsp || !worldColisions || v->HullFrozen() ||
            std::find(loaded, loaded + count, s.o) == loaded + count)
            continue;
        cPhysObj& h = *v->physObj;
        // A sleeping car holds them as what it rests on.
        if (!s.awake)
        {
            hullPlanes(*v, kRestMargin, [&h](const _tColision& w) { h.AddBodyInContact(nullptr, w.normal); });
            for (int k = 0; k < h.nContacts; ++k)
                if (h.contacts[k].otherIndex == -1)
                    h.AddBodyInContact(nullptr, h.contacts[k].normal);
            continue;
        }
        // An awake one's boxes the step found in the world lie flush with
        // it now.
        const int kept = std::min(h.nContacts, int(PHYS_MAX_CONTACTS));
        tPhysContact stops[PHYS_MAX_CONTACTS];
        std::copy(h.contacts, h.contacts + kept, stops);
        h.nContacts = 0;
        hullPlanes(*v, kAwakeMargin, [&h](const _tColision& w) {
            if (LiesLess(h, w, kAwakeMargin, -kRounding) || Landing(h, nullptr, w.normal))
                return;
            h.AddContact(nullptr, w.normal, nullVect, 0.0f, w.point);
            if (w.normal.y > PHYS_GROUND_NORMAL_Y)
            {
                h.levelFromGround = 0;
                h.touchedPlane = 1;
            }
        });
        for (int k = 0; k < kept; ++k)
        {
            if (stops[k].otherIndex == -1)
                h.AddContact(nullptr, stops[k].normal, stops[k].planePoint, stops[k].depth, stops[k].point);
            else if (h.nContacts < PHYS_MAX_CONTACTS)
                h.contacts[h.nContacts++] = stops[k];
        }
    }

    // Bodies: every touching pair of sleepers one of which learns, swept
    // along x.
    std::vector<size_t> order(sleepers.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sleepers[a].bound.min.x < sleepers[b].bound.min.x; });
    for (size_t i = 0; i < order.size(); ++i)
    {
        const tSleeper& a = sleepers[order[i]];
        for (size_t j = i + 1; j < order.size(); ++j)
        {
            const tSleeper& b = sleepers[order[j]];
            if (b.bound.min.x > a.bound.max.x + kRestMargin)
                break;
            const float margin = a.awake || b.awake ? kAwakeMargin : kRestMargin;
            if ((!a.learns && !b.learns) || !Touch(a.bound, b.bound, margin) || !StillTestColision(a.o, b.o))
                continue;
            // Each records the direction from the other towards itself, as
            // a stop does (the way the other pushes it).
            // A sleeper records a body awake beside it only when its own
            // group sleeps: the awake one alone learns of the other.
            const tVect3 n = TouchNormal(a.o, b.o, margin, Across(a.bound, b.bound));
            // Closing along the pair test's own normal: a box sliding down
            // the tilted face of the box under it closes on it straight
            // down but not along the face; and where the test finds them
            // meeting. The clearance stays at its largest where the test
            // could not be made (a pair of shapes it does not take).
            tVect3 at = nullVect;
            float clearance = kNotTested;
            const tVect3 f = TouchNormal(a.o, b.o, margin, n, true, &clearance, &at);
            // Bounds that meet where the shapes do not (a tilted box's reach
            // over its neighbour's corner): the pair's own test found them
            // apart by the margin or more, and no step met them.
            if (clearance >= margin && clearance != kNotTested)
                continue;
            const tVect3* met = clearance < margin ? &at : nullptr;
            const cPhysObj& pa = *a.o->physObj;
            const cPhysObj& pb = *b.o->physObj;
            if (!pa.MovesAsSet() && !pb.MovesAsSet())
            {
                // Two lying inside each other were met by the step, or put
                // there after its pair test by a push-out from a third body
                // (a column's foot a plate drives up into the box on it).
                // One put there falling closes on the other at its full
                // fall or faster; one the step met and answered closes
                // slower, however its spin carries the point where they
                // meet.
                const float steps = clearance < -kRounding ? 1.0f : 0.5f;
                bool aFell = Landing(pa, &pb, -f, met, steps), bFell = Landing(pb, &pa, f, met, steps);
                // A box rocking on the one under it closes where the test
                // finds them meeting (the middle of what overlaps) but not
                // at the corner it turns on, which the step answered: one
                // that fell onto nothing closes at every point of them (the
                // points of the pair test just made).
                const bool boxes = pa.objType == PHYS_OBJ_BOX && pb.objType == PHYS_OBJ_BOX;
                const int points = met && boxes ? std::min<int>(colision.nPoints, COLISION_MAX_POINTS) : 0;
                for (int k = 0; k < points && (aFell || bFell); ++k)
                {
                    const tVect3 point = colision.points[k];
                    aFell = aFell && Landing(pa, &pb, -f, &point, steps);
                    bFell = bFell && Landing(pb, &pa, f, &point, steps);
                }
                if (aFell)
                {
                    fellOnto.push_back({&pa, &pb});
                    fellAlong.push_back(-f);
                }
                if (bFell)
                {
                    fellOnto.push_back({&pb, &pa});
                    fellAlong.push_back(f);
                }
                if (aFell || bFell)
                    continue;
            }
            if ((a.awake || !b.awake) && (a.learns || !a.awake))
                a.o->physObj->AddBodyInContact(b.o->physObj, -n);
            if ((b.awake || !a.awake) && (b.learns || !b.awake))
                b.o->physObj->AddBodyInContact(a.o->physObj, n);
        }
    }

    // Levels: on the ground (or immovable) 0, on a body one above it. An
    // immovable body at rest (a ramp, a lift stopped) holds what lies on it
    // as the ground does: the step answers it as a wall's plane.
    const auto floorBelow = [this](const cPhysObj& b) {
        for (int k = 0; k < b.nBodiesInContact; ++k)
        {
            const tPhysBodyInContact& r = b.bodiesInContact[k];
            if (r.normal.y <= PHYS_GROUND_NORMAL_Y)
                continue;
            const cPhysicsObject* p = r.index == -1 ? nullptr : PartnerOf(r.index, r.manager);
            if (r.index == -1 || (p && p->physObj->invMass == 0.0f && !p->physObj->MovesAsSet()))
                return true;
        }
        return false;
    };
    for (tSleeper& s : sleepers)
        if (s.learns)
        {
            cPhysObj& b = *s.o->physObj;
            // An awake car whose hull boxes lie flush with the world stands
            // on it (its hull's planes, above).
            const bool hullOnFloor = int(s.o->objType) == PHYS_OBJ_VEHICLE && s.awake && b.touchedPlane;
            b.levelFromGround = b.invMass == 0.0f || floorBelow(b) || hullOnFloor ? 0 : PHYS_LEVEL_UNSUPPORTED;
        }
    // The level a body held what lies on it at, in the step that pushed
    // that out: its own, or for one that fell onto nothing since, the one
    // its support gave it.
    const auto heldLevel = [&fellOnto](const cPhysObj* p) {
        for (int above = 0; p && above < PHYS_MAX_BODIES_IN_CONTACT; ++above)
        {
            if (p->levelFromGround < PHYS_LEVEL_UNSUPPORTED)
                return p->levelFromGround + above;
            const auto fell = std::find_if(fellOnto.begin(), fellOnto.end(), [p](const auto& f) { return f.first == p; });
            if (fell == fellOnto.end())
                break;
            if (!fell->second)
                return above;
            p = fell->second;
        }
        return int(PHYS_LEVEL_UNSUPPORTED);
    };
    for (bool changed = true; changed;)
    {
        changed = false;
        for (tSleeper& s : sleepers)
        {
            cPhysObj& b = *s.o->physObj;
            if (!s.learns)
                continue;
            for (int k = 0; k < b.nBodiesInContact; ++k)
            {
                const tPhysBodyInContact& r = b.bodiesInContact[k];
                cPhysicsObject* p = r.normal.y > PHYS_GROUND_NORMAL_Y ? PartnerOf(r.index, r.manager) : nullptr;
                const int held = p ? heldLevel(p->physObj) : int(PHYS_LEVEL_UNSUPPORTED);
                if (held + 1 < b.levelFromGround)
                {
                    b.levelFromGround = held + 1;
                    changed = true;
                }
            }
        }
    }
    // The planes each awake body was lent: the step's pair answers lend
    // them before the world's answer, so they come first.
    std::vector<std::vector<tVect3>> lent(sleepers.size());
    // Each body's place among them, looked up once per contact (a file
    // may hold many bodies).
    std::unordered_map<const cPhysObj*, size_t> place;
    place.reserve(sleepers.size());
    for (size_t k = 0; k < sleepers.size(); ++k)
        place.emplace(sleepers[k].o->physObj, k);
    const auto indexOf = [&place, &sleepers](const cPhysObj* p) {
        const auto at = place.find(p);
        return at == place.end() ? sleepers.size() : at->second;
    };
    // Two awake free bodies (a car among them) lend each other planes by
    // the rule of their push-out (below); a body lying on any other is lent
    // one as here.
    const auto freeAwake = [](const tSleeper& s) {
        return s.awake && s.learns && s.o->physObj->invMass != 0.0f && !s.o->physObj->MovesAsSet();
    };
    const auto freePair = [&](const tSleeper& s, const cPhysicsObject* p) {
        const size_t k = p ? indexOf(p->physObj) : sleepers.size();
        return k < sleepers.size() && freeAwake(s) && freeAwake(sleepers[k]);
    };
    // A car's hull meets a box under it as the step does, its boxes taken
    // as one shape; a ball or a can under it is tested by no shape here,
    // and lends it nothing.
    const auto hullOverRound = [this](const tSleeper& s, const cPhysicsObject* p) {
        if (int(s.o->objType) != PHYS_OBJ_VEHICLE || !p)
            return false;
        const tGeometricObject* g = SlotGeom(p);
        return !g || g->type != PHYS_OBJ_BOX;
    };
    // A sleeper on a body holds what lands on it as a plane, as the plane
    // the body below lent it when it stopped. An immovable body is lent
    // none: the step answers it no pair.
    for (tSleeper& s : sleepers)
    {
        cPhysObj& b = *s.o->physObj;
        if (!s.learns || b.invMass == 0.0f)
            continue;
        const size_t at = size_t(&s - sleepers.data());
        const int n = b.nBodiesInContact;
        for (int k = 0; k < n; ++k)
        {
            const tPhysBodyInContact r = b.bodiesInContact[k];
            cPhysicsObject* p = r.normal.y > PHYS_GROUND_NORMAL_Y ? PartnerOf(r.index, r.manager) : nullptr;
            // A lift the host set going is recorded along the way across,
            // but its answer lends the body it pushes the pair's normal (a
            // plate driven into a box's foot meets its tilted face).
            if (!p && s.awake && r.index != -1)
            {
                cPhysicsObject* lift = PartnerOf(r.index, r.manager);
                if (lift && lift->physObj->MovesAsSet() &&
                    TouchNormal(lift, s.o, kAwakeMargin, r.normal, true).y > PHYS_GROUND_NORMAL_Y)
                    p = lift;
            }
            if (freePair(s, p) || hullOverRound(s, p))
                continue;
            // An awake body's plane is the one the pair's push-out lent it:
            // along the pair test's normal (a column leaning on a lift
            // stands on its lower box's tilted face).
            if (p && heldLevel(p->physObj) < PHYS_LEVEL_UNSUPPORTED)
            {
                // A lift the host set going has moved on since it met the
                // body: how far apart the two are now does not tell, and
                // one it threw up off its edge may lie farther from it now
                // than the margin: the face they meet across within a
                // resting body's margin is the one it lent.
                const bool lift = s.awake && p->physObj->MovesAsSet();
                float clearance = lift ? kNotTested : 0.0f;
                tVect3 face = s.awake ? TouchNormal(p, s.o, kAwakeMargin, r.normal, true, &clearance) : r.normal;
                if (lift && clearance == kNotTested)
                    face = TouchNormal(p, s.o, kRestMargin, r.normal, true);
                // What it lies on pushed it out flush when they met (an
                // immovable body whole, a free one by shares): one clear
                // of it was not met, unless a body it touches pushed it off
                // since. One its shape does not meet within the margin at
                // all lends nothing, as no world plane past the margin is
                // looked for.
                if (s.awake && clearance > kRounding && !lift &&
                    (clearance >= kAwakeMargin || !pushedOff(s, face, p)))
                    continue;
                if (metAlong(at, face))
                    continue;
                // Along the pair's normal however steep, as the step lends
                // it: the axis their bounds meet across is no normal the
                // step met them by (a box tumbling against the side of a
                // box at rest met no floor there).
                b.AddBodyInContact(nullptr, face);
                lent[at].push_back(face);
            }
        }
    }
    // The push-out of two free bodies lends the one it pushes the pair's
    // normal as a plane when the other holds a plane along it, one it
    // carried into the step or was lent earlier in it: a box on a box the
    // floor holds stands on it, one on a tilted column's foot does not.
    // What a body carried into the step is the planes it holds now (the
    // world's and those lent it above) and what it fell onto since (its
    // support's plane, carried over), and no more: standing on a supported
    // body lends it no plane unless that body holds one along the pair's
    // normal (a box on a ball, or on a box on one, holds none). Lent
    // planes pass up a stack until none is added.
    std::vector<std::vector<tVect3>> holds(sleepers.size());
    for (size_t k = 0; k < sleepers.size(); ++k)
    {
        const cPhysObj& b = *sleepers[k].o->physObj;
        for (int r = 0; r < b.nBodiesInContact; ++r)
            if (b.bodiesInContact[r].index == -1)
                holds[k].push_back(b.bodiesInContact[r].normal);
        // And the planes it holds as contacts, which the push-out reads: an
        // awake car's hull planes and bump stops are kept there (above),
        // and a crate on its roof stands on the roof by them.
        for (int r = 0; r < b.nContacts; ++r)
            if (b.contacts[r].otherIndex == -1)
                holds[k].push_back(b.contacts[r].normal);
        for (size_t f = 0; f < fellOnto.size(); ++f)
        {
            const cPhysObj* onto = fellOnto[f].second;
            if (fellOnto[f].first == &b && fellAlong[f] != nullVect &&
                (!onto || heldLevel(onto) < PHYS_LEVEL_UNSUPPORTED))
                holds[k].push_back(fellAlong[f]);
        }
    }
    const auto along = [](const std::vector<tVect3>& planes, const tVect3& n, float near) {
        return std::any_of(planes.begin(), planes.end(), [&](const tVect3& c) { return (c | n) > near; });
    };
    std::vector<size_t> lentBefore(sleepers.size());
    for (size_t k = 0; k < sleepers.size(); ++k)
        lentBefore[k] = lent[k].size();
    for (bool added = true; added;)
    {
        added = false;
        for (size_t k = 0; k < sleepers.size(); ++k)
        {
            const cPhysObj& b = *sleepers[k].o->physObj;
            for (int r = 0; r < b.nBodiesInContact; ++r)
            {
                const tPhysBodyInContact c = b.bodiesInContact[r];
                cPhysicsObject* p = c.normal.y > PHYS_GROUND_NORMAL_Y ? PartnerOf(c.index, c.manager) : nullptr;
                if (!freePair(sleepers[k], p) || hullOverRound(sleepers[k], p))
                    continue;
                // The pair test's normal, steep or not: a box tumbling
                // against the side of a box the floor holds meets it along
                // the side, and is lent no floor.
                float clearance = 0.0f;
                tVect3 at = nullVect;
                const tVect3 n = TouchNormal(p, sleepers[k].o, kAwakeMargin, c.normal, true, &clearance, &at);
                // A car's bump stops push its hull out after the pairs: how
                // far the hull then lies in what is on it tells nothing of
                // how the pair's test found the two. Clear of it before the
                // stops lifted the hull, a body met nothing there.
                if (int(p->objType) == PHYS_OBJ_VEHICLE && clearance != kNotTested)
                    clearance += static_cast<const cPhysVehicle*>(p)->StopsLift() | n;
                // Their push-out leaves the two flush, as a plane's does:
                // a pair clear of each other by more than rounding was not
                // pushed apart in the last step (a box bouncing or tumbling
                // on another met it a step or more before), and lent nothing.
                if (clearance > kRounding)
                    continue;
                // Lent once: a second plane this near is the same one.
                if (!along(holds[indexOf(p->physObj)], n, PHYS_LENDS_ALONG) || along(lent[k], n, PHYS_LENDS_ALONG) ||
                    metAlong(k, n))
                    continue;
                // A hull its stops hold answers what it meets as a still
                // plane: a body coming down on it at half a step's fall or
                // more met nothing there.
                if (int(p->objType) == PHYS_OBJ_VEHICLE && Landing(b, nullptr, n, &at))
                    continue;
                lent[k].push_back(n);
                holds[k].push_back(n);
                added = true;
            }
        }
    }
    for (size_t k = 0; k < sleepers.size(); ++k)
        for (size_t n = lentBefore[k]; n < lent[k].size(); ++n)
            sleepers[k].o->physObj->AddBodyInContact(nullptr, lent[k][n]);
    // Whether a body stands on a plane it holds (the world's or one lent
    // it): what the step that left it there told it, and what its level
    // is kept by when it wakes.
    const auto standsOnPlane = [](const cPhysObj& b) {
        for (int r = 0; r < b.nBodiesInContact; ++r)
            if (b.bodiesInContact[r].index == -1 && b.bodiesInContact[r].normal.y > PHYS_GROUND_NORMAL_Y)
                return true;
        return false;
    };
    // Their contacts follow from the records, as for any sleeper. An awake
    // body starts its next step from what its last one left: the planes it
    // stood on (carried over until met again), whether one was ground, its
    // level, and all it touched.
    for (size_t k = 0; k < sleepers.size(); ++k)
    {
        cPhysObj& b = *sleepers[k].o->physObj;
        if (sleepers[k].awake && !sleepers[k].learns)
            continue;
        if (!sleepers[k].awake)
        {
            // A sleeper keeps what its last step told it; one loaded is
            // told it here, or it wakes off the ground.
            if (sleepers[k].learns && standsOnPlane(b))
                b.touchedPlane = 1;
            b.ResetColisionParameters();
            b.flags = flags[k];
            continue;
        }
        // A car's hull planes were taken above, ground among them.
        if (int(sleepers[k].o->objType) != PHYS_OBJ_VEHICLE)
            b.touchedPlane = 0;
        b.nLastTouches = 0;
        for (const tVect3& n : lent[k])
            b.AddContact(nullptr, n, nullVect, 0.0f, b.position);
        for (int r = 0; r < b.nBodiesInContact; ++r)
        {
            const tPhysBodyInContact& c = b.bodiesInContact[r];
            if (b.nLastTouches < PHYS_MAX_CONTACTS)
                b.lastTouches[b.nLastTouches++] = {c.index, c.manager, c.normal};
            if (c.index != -1)
                continue;
            b.AddContact(nullptr, c.normal, nullVect, 0.0f, b.position);
        }
        for (const auto& p : placed[k])
            b.PlacePlane(p.first, p.second);
        if (standsOnPlane(b))
            b.touchedPlane = 1;
        if (!b.touchedPlane && b.invMass != 0.0f)
            b.levelFromGround = PHYS_LEVEL_UNSUPPORTED;
        b.levelBefore = b.levelFromGround;
        b.ForgetBodiesInContact();
    }
    GUARD_END;
}

void cPhysManager::LearnHoldingWalls(cPhysicsObject* const* loaded, int count)
{
    GUARD_BEGIN("cPhysManager::LearnHoldingWalls");
    // A box a held box presses against a wall rocks there, up to a
    // centimetre and more off it, and is held wherever the held box last
    // gave way to it: a loaded box this near a wall is held where it is. One
    // merely near a wall, taken as held, stops a held box up to this far
    // early; a pinned box taken as free was driven into the wall at the
    // holder's speed.
    constexpr float margin = kRestMargin;
    for (int k = 0; k < count; ++k)
    {
        cPhysicsObject* o = loaded[k];
        cPhysObj& b = *o->physObj;
        // A ball or a cylinder is sought by the box around it: against the
        // flat walls that pin a body the two meet alike.
        _tBox grown;
        if (SlotObject(b.objIndex) != o || b.invMass == 0.0f || int(o->objType) == PHYS_OBJ_VEHICLE ||
            !ShapeBox(*this, o, grown))
            continue;
        grown = GrownBox(grown, margin);
        const tAABB reach = BoxToAABB(grown);
        // The nearest wall holds it, as a box against two is held by the
        // last one that pushed it out.
        float deepest = 0.0f;
        const auto hold = [&](const tVect3& n, const cPhysObj* by, float depth) {
            if (depth <= deepest || std::fabs(n.y) > PHYS_GROUND_NORMAL_Y)
                return;
            deepest = depth;
            b.PushedOutBy(n, by);
        };
        for (int i = 0; i < objectSlots; ++i)
        {
            cPhysicsObject* w = objects[i];
            tGeometricObject* gw = w && w != o && w->physObj ? geomObjects[i] : nullptr;
            _tBox wallBox;
            if (!gw || !gw->shape || w->physObj->invMass != 0.0f || w->physObj->MovesAsSet() ||
                int(w->objType) == PHYS_OBJ_VEHICLE || !StillTestColision(o, w) || !ShapeBox(*this, w, wallBox) ||
                !Touch(reach, BoxToAABB(wallBox), 0.0f))
                continue;
            int swapped = 0;
            if (!TestShapes(gw->type, gw->shape, PHYS_OBJ_BOX, &grown, w->physObj->position, b.position, swapped))
                continue;
            hold(swapped ? -colision.normal : colision.normal, w->physObj, colision.depth);
        }
        if (!g_bsp || !worldColisions || !(o->testFlags & PHYS_COL_BSP) || (o->ignoreFlags & PHYS_COL_BSP) ||
            !(o->solveFlags & PHYS_COL_BSP))
            continue;
        int n = 0, nPlanes = 0;
        tVect3 planes[16];
        if (BABoxOnBsp(g_bsp, &grown, nullVect, n, worldColisions, nPlanes, planes, o->colLOD) != 1)
            continue;
        for (int c = 0; c < n && c < PHYS_WORLD_COLISIONS; ++c)
            hold(worldColisions[c].normal, nullptr, worldColisions[c].depth);
    }
    GUARD_END;
}
