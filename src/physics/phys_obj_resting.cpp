#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_box_support.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_obj_vehicle.h"

namespace {

// A plane contact this close to the pair's normal holds the body along it
// (as the pair's push rule reads its planes).
constexpr float PHYS_BLOCKED_DOT = 0.95f;

// Slides slower than this (m/s, over the next step) need no friction.
constexpr float RESTING_STILL = 1e-5f;

// Passes over the corners a box lies on in each of the manager's passes
// over the resting contacts, at most, and the largest change of a corner's
// speed (m/s) a pass may make for the answer to be taken as found.
constexpr int kCornerPasses = 32;
constexpr float kCornerSettled = 1e-5f;

// A contact normal's least height for the face under it to lie level
// (within 5 degrees).
constexpr float kLyingFlatY = 0.996f;

// How far over the lowest a corner of a box lying on the floor may be and
// still be met in its answer, m: four times what its touching corners may
// differ by, as a solver's speculative margin is to its slop.
constexpr float kFloorMargin = 4.0f * BOX_TOUCH_SLOP;

// A body's speed at the world point p at the end of the next step: its speed
// now, or the one the host holds it at, and what the forces already known
// for that step add, the friction of this step's other contacts among
// them, and the host's push. The host acts again only after this answer;
// its push and its hold are taken as going on. summed: b's force and
// torque sums are still those of its forces (nothing added one since).
tVect3 SpeedAfterStep(cPhysObj& b, const tVect3& p, bool summed = false)
{
    const tVect3 r = p - b.position;
    if (!summed)
    {
        b.ComputeTotalResultantOfPermanentForces();
        b.ComputeTotalResultantOfInstantaneousForces();
        b.ComputeTotalMomentumOfPermanentForces(nullVect);
        b.ComputeTotalMomentumOfInstantaneousForces(nullVect);
    }
    tVect3 turn;
    VectMul3x33(b.permTorque + b.instTorque, b.invInertiaWorld, turn);
    const tVect3 pull = b.invMass * (b.permForce + b.instForce + b.hostForce) + (turn ^ r);
    return (b.speedHeld ? b.heldSpeed : b.linearSpeed) + (b.angularSpeed ^ r) + b.dt * pull;
}

// The speed along d at the arm r a unit impulse along d there gives b.
float GiveAlong(const cPhysObj& b, const tVect3& r, const tVect3& d)
{
    tVect3 turn;
    VectMul3x33(r ^ d, b.invInertiaWorld, turn);
    return b.invMass + ((turn ^ r) | d);
}

// Of the corners of a box's floor contact col, those that touch the floor:
// within BOX_TOUCH_SLOP of the lowest along n. The ones over them are met
// only once they would reach the floor within the step, and bear nothing
// before.
_tColision FloorTouching(const _tColision& col, const tVect3& n)
{
    _tColision t = col;
    const int count = std::min<int>(col.nPoints, 8);
    float low = 0.0f;
    for (int i = 0; i < count; ++i)
        low = i == 0 || (col.points[i] | n) < low ? (col.points[i] | n) : low;
    t.nPoints = 0;
    for (int i = 0; i < count; ++i)
        if ((col.points[i] | n) - low <= BOX_TOUCH_SLOP)
            t.points[t.nPoints++] = col.points[i];
    return t;
}

// Where a box lying on the floor on the corners of col bears on it: under
// its centre when those that touch are a whole face (its centre lies over
// its own face whenever the face lies flat), else as SupportPointUnder
// finds it. An arm from the centre.
tVect3 FloorArm(const _tColision& col, const tVect3& centre, const tVect3& n)
{
    const _tColision t = FloorTouching(col, n);
    if (t.nPoints == 4)
        return ((t.point - centre) | n) * n;
    return SupportPointUnder(t, centre, n) - centre;
}

// A vehicle's hull held on its bump stops is held only against being pushed
// into them (along their normal p), and its springs may lift it off them:
// what lies on it presses it back, with at most the impulse press along n
// it gives here at its point at, which stops that rise (the stops take the
// rest of the weight). The weight lay on it through the step just taken,
// so the way it rose in that step is taken back with the speed, as the top
// is already pushed clear of it.
float PressHeldHull(cPhysObj& b, const tVect3& at, const tVect3& n, float press)
{
    if (press <= 0.0f)
        return 0.0f;
    const tVect3 p = b.StopsNormal(n);
    const float rise = (b.linearSpeed + (b.angularSpeed ^ at)) | p;
    tVect3 kp;
    VectMul3x33(p, phys_impulse::CollisionMatrix(b.invMass, at, b.invInertiaWorld), kp);
    const float give = kp | p;   // speed along p per unit impulse at at
    if (rise <= 0.0f || give <= 0.0f)
        return 0.0f;
    const tVect3 v = b.linearSpeed, w = b.angularSpeed;
    const float given = std::fmin(rise / give, press * (n | p));
    b.ApplyColisionImpulse(-given * p, 0, at, 0);
    b.position += b.dt * (b.linearSpeed - v);
    b.Rotate(b.dt * (b.angularSpeed - w));
    return given;
}

// A box body's pose as the pair support reads it: its local box axes
// turned as the shape's are.
tBoxFrame FrameOf(const cPhysObj& b)
{
    tBoxFrame f;
    f.centre = b.position;
    f.half = b.dimensions;
    const tVect3* local[3] = {&b.axisX, &b.axisY, &b.axisZ};
    for (int r = 0; r < 3; ++r)
        VectMul3x33(*local[r], b.auxBasis, f.axis[r]);
    return f;
}

// A box standing on one of its edges on another box, within the resting
// overlap: the pair test's two points are the top box's own corners at the
// two ends of one of its edges (it also lists the lower box's corners that
// lie inside the top one, which are no edge of it).
int StandsOnEdge(const cPhysObj& top, const cPhysObj& under, const _tColision& col, float overlap)
{
    if (top.objType != PHYS_OBJ_BOX || under.objType != PHYS_OBJ_BOX || overlap > PHYS_RESTING_OVERLAP ||
        col.nPoints != 2)
        return 0;
    const tBoxFrame f = FrameOf(top);
    const float slack = PHYS_RESTING_OVERLAP + 0.002f;
    int differ = 0;
    for (int k = 0; k < 3; ++k)
    {
        float along[2];
        for (int i = 0; i < 2; ++i)
        {
            along[i] = (col.points[i] - f.centre) | f.axis[k];
            if (std::fabs(std::fabs(along[i]) - f.half[k]) > slack)
                return 0;
        }
        differ += (along[0] > 0.0f) != (along[1] > 0.0f) ? 1 : 0;
    }
    return differ == 1 ? 1 : 0;
}

// A box pair's contact as the box on top takes it: the normal from the box
// under it up into it, the two already apart.
_tColision LyingContact(const _tColision& col, int otherOnTop)
{
    _tColision lying = col;
    lying.normal = otherOnTop ? col.normal : -col.normal;
    lying.depth = 0.0f;
    return lying;
}

// A point p of a box pair pressed along n (n up into the top box): its arm
// on top and on under, the turn a unit impulse along n there gives top and
// mate (the box under when it takes the opposite impulse, else null), and
// the speed apart along n that impulse gives there (returned).
float PointGive(const cPhysObj& top, const cPhysObj& under, const cPhysObj* mate, const tVect3& p, const tVect3& n,
                tVect3& arm, tVect3& armB, tVect3& turn, tVect3& turnB)
{
    arm = p - top.position;
    armB = p - under.position;
    VectMul3x33(arm ^ n, top.invInertiaWorld, turn);
    float give = top.invMass + ((turn ^ arm) | n);
    turnB = nullVect;
    if (mate)
    {
        VectMul3x33(armB ^ n, mate->invInertiaWorld, turnB);
        give += mate->invMass + ((turnB ^ armB) | n);
    }
    return give;
}

// One point of a push-only answer: the impulse kept at it moves to what
// stops its approach vn (counting how fast it may still come down), never
// below zero, and off grows to how far the point was from its answer.
// Returns the change, for the caller to give the bodies.
float PressPoint(float& kept, float vn, float give, float& off)
{
    off = std::fmax(off, kept > 0.0f ? std::fabs(vn) : -vn);
    const float now = std::fmax(kept - vn / give, 0.0f);
    const float change = now - kept;
    kept = now;
    return change;
}

// Presses each of count points with its own impulse kept[i], never
// pulling, pass after pass until none is off its answer by more than
// kCornerSettled: approach(i) is how fast point i comes on (counting how
// fast it may still come down), give[i] the speed apart a unit impulse
// there gives (a point giving none is left), and apply(i, change) gives
// the bodies a change of point i's impulse.
template <class Approach, class Apply>
void PressPoints(int count, const float* give, float* kept, Approach approach, Apply apply)
{
    for (int pass = 0; pass < kCornerPasses; ++pass)
    {
        float off = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            if (give[i] <= 0.0f)
                continue;
            const float change = PressPoint(kept[i], approach(i), give[i], off);
            if (change == 0.0f)
                continue;
            apply(i, change);
        }
        if (off <= kCornerSettled)
            break;
    }
}

} // namespace

tVect3 cPhysObj::StopsNormal(const tVect3& n) const
{
    tVect3 p = n;
    float most = PHYS_BLOCKED_DOT;
    for (int i = 0; i < nContacts; ++i)
        if (contacts[i].otherIndex == -1 && (contacts[i].normal | n) > most)
        {
            most = contacts[i].normal | n;
            p = contacts[i].normal;
        }
    return p;
}

tVect3 cPhysObj::HeldRoll(const tVect3& n) const
{
    if (objType != PHYS_OBJ_VEHICLE || invMass == 0.0f)
        return nullVect;
    // With no wheel on the ground it lies on what holds it as any box does
    // (a car lying on a lift with its springs hanging was taken as rolling,
    // and a box sliding over it was handed back its speed through its
    // centre while keeping the turn of the same impulse).
    const cPhysObjVehicle* hull = dynamic_cast<const cPhysObjVehicle*>(this);
    if (!hull || !hull->OnItsWheels())
        return nullVect;
    const tVect3 p = StopsNormal(n);
    tVect3 roll(orientation.m[2][0], orientation.m[2][1], orientation.m[2][2]);
    roll -= (roll | p) * p;
    const float len = VectLen(roll);
    return len > 1e-6f ? roll / len : nullVect;
}

int cPhysObj::RestsOn(const _tColision& col, float overlap) const
{
    return objType == PHYS_OBJ_BOX && overlap <= PHYS_RESTING_OVERLAP && col.nPoints >= 3 ? 1 : 0;
}

int cPhysObj::LiesOnBox(const cPhysObj& under, const _tColision& col, float overlap) const
{
    return RestsOn(col, overlap) || StandsOnEdge(*this, under, col, overlap) ? 1 : 0;
}

void cPhysObj::TwistFriction(const _tColision& col, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::TwistFriction");
    const tVect3 n = col.normal;
    const int count = std::min<int>(col.nPoints, 8);
    if (count < 2)
        return;
    // A face pressed evenly resists a turn about n as friction at two
    // thirds of its corners' mean reach from the centre would. The first
    // answer of a box's step keeps them for its next while it lies so.
    tFloorAnswer& a = floorAnswer;
    float reach;
    tVect3 spin;
    if (floorKeyed && a.twisted)
    {
        reach = a.twistReach;
        spin = a.spin;
    }
    else
    {
    const _tColision t = FloorTouching(col, n);
    reach = 0.0f;
    for (int i = 0; i < t.nPoints; ++i)
    {
        const tVect3 r = t.points[i] - position;
        reach += VectLen(r - (r | n) * n);
    }
    reach *= 2.0f / (3.0f * float(t.nPoints));
    VectMul3x33(n, invInertiaWorld, spin);
    if (floorKeyed)
    {
        a.twistReach = reach;
        a.spin = spin;
        a.twisted = 1;
    }
    }
    const float give = spin | n;   // turn speed about n per unit turn of impulse
    if (give <= 0.0f)
        return;
    const float most = frictionCoef * staticFrictionFactor * acc->normal * reach;
    const float total = std::fmax(-most, std::fmin(most, acc->twist - (angularSpeed | n) / give));
    angularSpeed += (total - acc->twist) * spin;
    acc->twist = total;
    GUARD_END;
}

void cPhysObj::PressCorners(const _tColision& col, const tVect3& surface, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::PressCorners");
    const tVect3 n = col.normal;
    const int count = std::min<int>(col.nPoints, 8);
    // Each corner's arm, the spin a unit impulse along n there gives, the
    // speed along n it gives there, and how fast the corner may still come
    // down and only touch by the step's end (one above the lowest). The
    // first answer of a box's step keeps them for its next while it lies
    // so.
    tFloorAnswer& a = floorAnswer;
    tVect3 armAt[8], turnAt[8];
    float giveAt[8], reachAt[8];
    tVect3* arm = floorKeyed ? a.arm : armAt;
    tVect3* turn = floorKeyed ? a.turn : turnAt;
    float* give = floorKeyed ? a.give : giveAt;
    float* reach = floorKeyed ? a.reach : reachAt;
    if (!floorKeyed || !a.armed)
    {
    float low = 0.0f;
    for (int i = 0; i < count; ++i)
        low = i == 0 || (col.points[i] | n) < low ? (col.points[i] | n) : low;
    for (int i = 0; i < count; ++i)
    {
        arm[i] = col.points[i] - position;
        VectMul3x33(arm[i] ^ n, invInertiaWorld, turn[i]);
        give[i] = invMass + ((turn[i] ^ arm[i]) | n);
        reach[i] = ((col.points[i] | n) - low) / dt;
    }
    if (floorKeyed)
        a.armed = 1;
    }
    float before = 0.0f;
    for (int i = 0; i < count; ++i)
        before += acc->corner[i];
    float press = before;
    // Until no corner is off its answer by more than kCornerSettled: one
    // pressed comes down or rises no faster than its reach allows, one
    // not pressed does not come down faster.
    PressPoints(
        count, give, acc->corner,
        [&](int i) { return ((linearSpeed + (angularSpeed ^ arm[i]) - surface) | n) + reach[i]; },
        [&](int i, float change) {
            press += change;
            linearSpeed += (invMass * change) * n;
            angularSpeed += change * turn[i];
        });
    acc->normal = press;
    floorWarm = 1;
    if (press > before)
    {
        normalImpulse = press - before;
        ApplyAbsoluteImpulse(&normalImpulse, 0, 1);
    }
    GUARD_END;
}

int cPhysObj::LiesStillOnFloor(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObj::LiesStillOnFloor");
    const tVect3 n = col.normal;
    floorSame = 0;
    floorKeyed = 0;
    // A vehicle's hull lying on its roof or side is a box that no wheel
    // carries. The plane answer put it back flush, so it met the floor every
    // other step and, kept awake, rocked on it for ever: a shove found it
    // another way each step (its slide 2-6 cm apart from one step to the
    // next), never as it lay asleep, and its one point under the roof stood
    // the sliding hull on its edges by chance.
    const tVect3 up(auxBasis.m[1][0], auxBasis.m[1][1], auxBasis.m[1][2]);
    const bool overturned =
        objType == PHYS_OBJ_VEHICLE && (n | up) < cPhysObjVehicle::kOverturnedUpDot && !(flags & PHYS_STATE_FROZEN);
    if ((objType != PHYS_OBJ_BOX && !overturned) || invMass == 0.0f || !PhysIsFloor(n) || col.depth > PHYS_RESTING_OVERLAP ||
        speedHeld)
        return 0;
    // The force sums the slide below and the answer need (but for a box a
    // held box drives), then what the answer reads. One a held box drives
    // is answered afresh, and so are one the host pushes and an overturned
    // hull (its answer is a vehicle's, not only a box's).
    if (!holdDriven)
    {
        ComputeTotalResultantOfPermanentForces();
        ComputeTotalResultantOfInstantaneousForces();
        ComputeTotalMomentumOfPermanentForces(nullVect);
        ComputeTotalMomentumOfInstantaneousForces(nullVect);
    }
    if (!holdDriven && !overturned && !pushedNow)
    {
        tFloorKey k;
        k.position = position;
        k.linearSpeed = linearSpeed;
        k.angularSpeed = angularSpeed;
        k.permForce = permForce;
        k.instForce = instForce;
        k.permTorque = permTorque;
        k.instTorque = instTorque;
        k.hostForce = hostForce;
        k.normal = n;
        k.reference = col.reference;
        k.dimensions = dimensions;
        k.axis[0] = axisX;
        k.axis[1] = axisY;
        k.axis[2] = axisZ;
        k.basis = auxBasis;
        k.invInertia = invInertiaWorld;
        k.depth = col.depth;
        k.invMass = invMass;
        k.dt = dt;
        k.friction[0] = frictionCoef;
        k.friction[1] = staticFrictionFactor;
        k.spinKeep[0] = normalSpinKeep;
        k.spinKeep[1] = slowNormalSpinDivisor;
        k.spinKeep[2] = tangentSpinKeep;
        k.spinKeep[3] = slowTangentSpinDivisor;
        k.warm = floorWarm;
        k.instForces = nInstForces;
        tFloorAnswer& a = floorAnswer;
        if (a.valid && std::memcmp(&k, &a.key, sizeof k) == 0)
        {
            std::copy(a.corner, a.corner + 8, floorCorner);
            col.nPoints = a.nPoints;
            std::copy(a.points, a.points + a.nPoints, col.points);
            col.point = a.point;
            floorSame = 1;
            return 1;
        }
        // In the same pose on the same floor as at the last answer (the
        // common case: at rest but for the last roundings), it
        // lies on the same corners; as deep, with the same inertia, what the
        // answer works out from those alone (PressCorners, TwistFriction)
        // is the same too.
        const bool samePose = std::memcmp(&k.position, &a.key.position, sizeof k.position) == 0 &&
                              std::memcmp(&k.normal, &a.key.normal, offsetof(tFloorKey, invInertia) - offsetof(tFloorKey, normal)) == 0;
        const bool sameRest = samePose && std::memcmp(&k.invInertia, &a.key.invInertia, offsetof(tFloorKey, friction) -
                                                                                          offsetof(tFloorKey, invInertia)) == 0;
        a.shaped = a.shaped && samePose;
        a.armed = a.armed && sameRest;
        a.twisted = a.twisted && sameRest;
        a.valid = 0;
        a.key = k;
        floorKeyed = 1;
    }
    _tColision lying = col;
    const tFloorAnswer& last = floorAnswer;
    if (floorKeyed && last.shaped)
    {
        lying.nPoints = last.nPoints;
        std::copy(last.points, last.points + last.nPoints, lying.points);
        lying.point = last.point;
        std::copy(last.corner, last.corner + last.nPoints, floorCorner);
    }
    else
    {
    const tBoxFrame f = FrameOf(*this);
    // Corner k lies at the centre plus or minus each half axis, bit a of k
    // saying which along axis a; the sums are shared by the corners that
    // start alike (axis 0's half first, then 1's, then 2's).
    tVect3 side[3][2];
    for (int a = 0; a < 3; ++a)
    {
        side[a][0] = -f.half[a] * f.axis[a];
        side[a][1] = f.half[a] * f.axis[a];
    }
    tVect3 part[4];
    for (int k = 0; k < 4; ++k)
        part[k] = f.centre + side[0][k & 1] + side[1][k >> 1];
    tVect3 corners[8];
    float height[8];
    float low = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        corners[k] = part[k & 3] + side[2][k >> 2];
        height[k] = corners[k] | n;
        low = k == 0 || height[k] < low ? height[k] : low;
    }
    lying.nPoints = 0;
    tVect3 sum = nullVect;
    for (int k = 0; k < 8; ++k)
        if (height[k] - low <= BOX_TOUCH_SLOP)
        {
            floorCorner[lying.nPoints] = int8_t(k);
            lying.points[lying.nPoints++] = corners[k];
            sum += corners[k];
        }
    const int touching = lying.nPoints;
    // Two corners are an edge it stands on, held at both ends at once. The
    // plane answer met such an edge at one end a step, the ends in turn:
    // the box fell a step into the floor at the end left free, was lifted
    // out of it again, and stood rocking on the edge, gaining what it fell.
    // A box leaning on a box stands on one corner as on an edge: put back
    // flush by the plane answer, its next step's fall was under the world
    // test's depth, so it met the floor every other step and leant its
    // whole weight on the box between, which it pushed along the floor.
    if (lying.nPoints < (leansNow ? 1 : 2))
    {
        floorKeyed = 0;
        return 0;
    }
    lying.point = sum / float(lying.nPoints);
    // Its corners a little over the floor are met too, each with its own
    // impulse, as a solver keeps every point within its speculative margin:
    // one of them may come down by its gap in the step (PressCorners'
    // reach) and is stopped only past it. Held at the corners that touch
    // alone, a long plank lying 7 mm off flat stood on the end that was
    // down while its other end fell into the floor; put back flush, it
    // stood on that end the next step, and rocked end to end for ever, its
    // middle coming down at 0.66 m/s (a box landing on it drove it through
    // the floor).
    if (touching >= 2)
        for (int k = 0; k < 8; ++k)
            if (height[k] - low > BOX_TOUCH_SLOP && height[k] - low <= kFloorMargin)
            {
                floorCorner[lying.nPoints] = int8_t(k);
                lying.points[lying.nPoints++] = corners[k];
            }
    }
    // What the resting answer would give: the normal impulse that stops the
    // approach under its centre, and the friction that stops the slide.
    // One a held box drives slides flat, however fast: the plane answer's
    // one point under its face could not shift the floor's pressure to
    // the leading edge, so its friction stood it on that edge (tipped, it
    // wedged on the holder and went with it by chance, shorter at long
    // frames). So does an overturned hull, and one the host pushes or a
    // pushed box drives: on one point it rocked along on an edge, at a
    // fraction of its friction or gaining speed from the answer, and never
    // stood still under a push its friction holds.
    if (!holdDriven && !pushedNow && !overturned)
    {
        const tVect3 r = FloorArm(lying, position, n);
        const tVect3 arm = r - (r | n) * n;
        const float vn = (linearSpeed + (angularSpeed ^ r) - surfaceSpeed) | n;
        const float kn = GiveAlong(*this, r, n);
        const float press = kn > 0.0f && vn < 0.0f ? -vn / kn : 0.0f;
        tVect3 slide = SpeedAfterStep(*this, position + arm, true) - surfaceSpeed;
        slide -= (slide | n) * n;
        const float len = VectLen(slide);
        if (len > RESTING_STILL)
        {
            const tVect3 t = slide / len;
            const float kt = GiveAlong(*this, arm, t);
            if (kt <= 0.0f || len / kt > frictionCoef * press)
            {
                floorKeyed = 0;
                return 0;
            }
        }
    }
    const tVect3 reference = col.reference;
    const float depth = col.depth;
    col = lying;
    col.reference = reference;
    col.depth = depth;
    return 1;
    GUARD_END;
    return 0;
}

void cPhysObj::SolveRestingContact(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObj::SolveRestingContact");
    flags |= PHYS_STATE_COLLIDED;
    const tVect3 n = col.normal;
    GetOutOfColisionWithPlane(col, nullVect);
    if (n.y > PHYS_GROUND_NORMAL_Y)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    SolveRestingOn(nullptr, 0, col, surfaceSpeed);
    GUARD_END;
}

void cPhysObj::SolveLyingOnFloor(_tColision& col, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::SolveLyingOnFloor");
    flags |= PHYS_STATE_COLLIDED;
    tFloorAnswer& answer = floorAnswer;
    if (floorKeyed)
    {
        answer.valid = 0;
        answer.shaped = 1;
        std::copy(floorCorner, floorCorner + 8, answer.corner);
        answer.nPoints = col.nPoints;
        std::copy(col.points, col.points + std::min<int>(col.nPoints, 8), answer.points);
        answer.point = col.point;
    }
    // Out of the floor but for PHYS_FLOOR_SINK: the world test finds a
    // corner only a millimetre in, so a box put back flush on the floor
    // left it every other step, free of its friction, and was carried off
    // by what pushed or lay against it. The corners found where the body
    // was go with it.
    const tVect3 was = position;
    const tVect3 n = col.normal;
    AddContact(nullptr, n, nullVect, col.depth, col.point);
    position -= (position | n) * n;
    position += ((col.reference | n) + std::fmax(col.depth - PHYS_FLOOR_SINK, 0.0f)) * n;
    col.depth = 0.0f;
    for (int i = 0; i < col.nPoints && i < COLISION_MAX_POINTS; ++i)
        col.points[i] += position - was;
    col.point += position - was;
    levelFromGround = 0;
    touchedPlane = 1;
    if (floorSame)
    {
        floorSame = 0;
        linearSpeed = answer.linearSpeed;
        angularSpeed = answer.angularSpeed;
        contactArm = answer.contactArm;
        *acc = answer.rest;
        normalImpulse = answer.normalImpulse;
        frictionImpulse = answer.frictionImpulse;
        floorWarm = 1;
        return;
    }
    acc->normal = 0.0f;
    acc->friction = nullVect;
    acc->twist = 0.0f;
    for (float& c : acc->corner)
        c = 0.0f;
    if (pushedFloorWarm == 1)
    {
        acc->friction = pushedFloorFriction;
        pushedFloorWarm = 2;
    }
    // The corners start from nothing, as a load's first answer does: the
    // corners of a box on four or more share its weight in as many ways as
    // they can, and a start carried over from the last step's answer
    // steered the box and what lies on it otherwise than a loaded box's
    // answer (a stack on a pushed carrier saved mid-push ended up to 28 cm
    // from the unsaved run). The passes run until the corners settle to
    // within kCornerSettled. Started from a share of the box's weight, they
    // settled from above and left a box at rest parting from the floor at a
    // micrometre a second, which no later answer takes back (the floor
    // never pulls) and a box asleep has not: a column a plate struck fell
    // otherwise kept awake than woken. From nothing, what they leave is a
    // slight approach, which the next answer takes out as from rest.
    // The entry test summed its forces (but for a box the host pushes or a
    // held or pushed box drives), and nothing has added one since.
    const int forcesBefore = nInstForces;
    const float damageBefore = damage;
    SolveRestingOn(nullptr, 0, col, nullVect, acc, holdDriven || pushedNow ? 1 : 2);
    // An overturned hull loses a little speed on each contact, as in the
    // plane answer.
    if (objType == PHYS_OBJ_VEHICLE)
        linearSpeed *= cPhysObjVehicle::kOverturnedKeep;
    acc->speed = linearSpeed;
    acc->spin = angularSpeed;
    acc->forces = nInstForces;
    // Kept to be given again when it left nothing else behind (a landing's
    // damage, a friction force added; the impulse it recorded is kept with
    // it). Kept only when it recorded none, a box at rest, whose corners
    // take its weight again at every answer, was worked out anew at every
    // step.
    answer.valid = floorKeyed && nInstForces == forcesBefore && damage == damageBefore;
    floorKeyed = 0;
    if (answer.valid)
    {
        answer.linearSpeed = linearSpeed;
        answer.angularSpeed = angularSpeed;
        answer.contactArm = contactArm;
        answer.rest = *acc;
        answer.normalImpulse = normalImpulse;
        answer.frictionImpulse = frictionImpulse;
    }
    GUARD_END;
}

void cPhysObj::RepeatLyingOnFloor(const _tColision& col, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::RepeatLyingOnFloor");
    if (linearSpeed == acc->speed && angularSpeed == acc->spin && nInstForces == acc->forces)
        return;
    SolveRestingOn(nullptr, 0, col, nullVect, acc, 1);
    acc->speed = linearSpeed;
    acc->spin = angularSpeed;
    acc->forces = nInstForces;
    GUARD_END;
}

void cPhysObj::GiveFloorFrictionFirst(const tVect3& n, float loadKg)
{
    GUARD_BEGIN("cPhysObj::GiveFloorFrictionFirst");
    if (invMass == 0.0f || frictionCoef <= 0.0f || dt <= 0.0f)
        return;
    // Only lying flat: one tipped on an edge takes its floor answer's
    // friction alone.
    bool flat = false;
    for (const tVect3& a : FrameOf(*this).axis)
        flat = flat || std::fabs(a | n) > kLyingFlatY;
    if (!flat)
        return;
    tVect3 slide = SpeedAfterStep(*this, position);
    slide -= (slide | n) * n;
    tVect3 f = -slide / invMass;
    const float most = frictionCoef * std::fabs(world.gravity * n.y) * (1.0f / invMass + loadKg) * dt;
    const float len = VectLen(f);
    if (len > most)
        f *= most / len;
    if (VectLenSquared(f) == 0.0f)
        return;
    ApplyColisionImpulse(f, 1, nullVect, 0);
    pushedFloorFriction = f;
    pushedFloorWarm = 1;
    GUARD_END;
}

int cPhysObj::PressPatch(cPhysObj* under, cPhysObj* mate, const _tColision& patch, const tVect3& n,
                         tPhysRestingImpulse* acc, tVect3 at[4], float given[4])
{
    GUARD_BEGIN("cPhysObj::PressPatch");
    int pick[4];
    const int count = SpanningPoints(patch, n, pick);
    // Each point's arm on both boxes, the turn a unit impulse along n there
    // gives each, the speed apart along n it gives there, and how fast the
    // point may still come down and only touch by the step's end (its gap
    // over the least, as the floor's corners above the lowest).
    const tBoxFrame top = FrameOf(*this), low = FrameOf(*under);
    tVect3 arm[4], armB[4], turn[4], turnB[4];
    float give[4], reach[4], gap[4];
    float least = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        at[i] = patch.points[pick[i]];
        gap[i] = FaceGap(top, low, n, at[i]);
        least = i == 0 || gap[i] < least ? gap[i] : least;
    }
    for (int i = 0; i < count; ++i)
    {
        give[i] = PointGive(*this, *under, mate, at[i], n, arm[i], armB[i], turn[i], turnB[i]);
        reach[i] = dt > 0.0f ? (gap[i] - least) / dt : 0.0f;
        given[i] = acc->corner[i];
    }
    // The speed apart along n at point i; a box a plane holds moves along
    // n with nothing this one gives it.
    const auto approach = [&](int i) {
        tVect3 surface = under->linearSpeed + (under->angularSpeed ^ armB[i]);
        if (!mate)
            surface -= (surface | n) * n;
        return ((linearSpeed + (angularSpeed ^ arm[i]) - surface) | n) + reach[i];
    };
    PressPoints(count, give, acc->corner, approach, [&](int i, float change) {
        linearSpeed += (invMass * change) * n;
        angularSpeed += change * turn[i];
        if (mate)
        {
            mate->linearSpeed -= (mate->invMass * change) * n;
            mate->angularSpeed -= change * turnB[i];
        }
    });
    acc->normal = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        acc->normal += acc->corner[i];
        given[i] = acc->corner[i] - given[i];
    }
    return count;
    GUARD_END;
    return 0;
}

void cPhysObj::SolveRestingOn(cPhysObj* under, int underHeld, const _tColision& col, const tVect3& surfaceSpeed,
                              tPhysRestingImpulse* acc, int onCorners)
{
    GUARD_BEGIN("cPhysObj::SolveRestingOn");
    // A vehicle hull's normal comes from its collision boxes turned with it,
    // a little off unit length: the part of the arm across it then read as
    // a tenth of a millimetre off the middle, and a box lying flat on the
    // roof was left rocking.
    const tVect3 n = under && under->objType == PHYS_OBJ_VEHICLE ? Unit(col.normal) : col.normal;
    // The box bears on the patch under its centre (or on the edge it would
    // tip over): the patch's pressure carries the turn a single point would
    // give. Its friction acts level with the centre, so a sliding box does
    // not roll over its leading edge either; the body under it takes the
    // opposite friction on the same line, as the patch's pressure passes it
    // on.
    // On a box it bears only where the faces touch, not on the whole patch
    // the pair test's tolerance finds: tilted on a face, it turns about the
    // edge that is down.
    const bool boxOnBox = under && under->objType == PHYS_OBJ_BOX && objType == PHYS_OBJ_BOX;
    _tColision touching = col;
    if (boxOnBox)
        KeepTouchingSupport(FrameOf(*this), FrameOf(*under), n, touching);
    tVect3 p = onCorners && !under ? position + FloorArm(touching, position, n) : SupportPointUnder(touching, position, n);
    // Its centre past the part of a box it touches, that part's friction
    // acts at its middle and the part bears on it over the whole patch
    // (PressPatch). A box across several boxes is held by all of them, their
    // patches spanning its base (the nearest points of each would all lie
    // close under its centre, and it would rock on them); one tipping over
    // an edge touches only along that edge.
    const tVect3 off = (p - position) - ((p - position) | n) * n;
    const bool past = boxOnBox && VectLenSquared(off) > 1e-8f;
    if (past)
        p = touching.point;
    contactArm = p - position;
    Truncate5(contactArm, 5);
    const tVect3 r = contactArm;
    const tVect3 arm = r - (r | n) * n;
    // A body under it that moves answers with it. One held by a plane is a
    // surface sliding at its own speed (a box pushed along the floor carries
    // what lies on it), and a wall moves at surfaceSpeed.
    cPhysObj* mate = under && !underHeld && under->invMass != 0.0f ? under : nullptr;
    // A vehicle's hull held on its bump stops (PressHeldHull).
    const bool hull = under && !mate && under->invMass != 0.0f && under->objType == PHYS_OBJ_VEHICLE;
    // It takes, through its centre, what the pair gives along its roll.
    const tVect3 roll = hull ? under->HeldRoll(n) : nullVect;
    const tVect3 rb = under ? position + r - under->position : nullVect;
    const tVect3 fb = under ? position + arm - under->position : nullVect;
    // The pushed box that bears the body under it (FindPushedCarriers), on
    // its floor answer or lying level, as for a box lying on it.
    cPhysObj* bearer = under && !mate && !under->HostDrives() && under->invMass != 0.0f && under->pushedBelow &&
                               under->pushedBelow != this && under->pushedBelow->pushedRests &&
                               (under->pushedBelow->floorWarm || n.y > kLyingFlatY)
                           ? under->pushedBelow
                           : nullptr;
    // A box the host pushes along the floor on its corners, or lying level,
    // that this one lies on: it bears what lies on it. Only one lying on
    // the floor or on a box, whose answers take that back (a pushed box
    // riding a lift, whose answer came before, kept the landing of a box on
    // it as a spin: 51 J).
    const bool onPushed = under && under->invMass != 0.0f && under->pushedNow && under->pushedRests &&
                          (under->floorWarm || n.y > kLyingFlatY);
    // What it bears in all (its own press and the load on it) presses the
    // box under it too: that box's friction is bounded by it.
    const auto passLoad = [&] {
        if (!bearer || !acc)
            return;
        const float bears = acc->normal + pushedLoad;
        under->pushedLoad += bears - pushedPassed;
        pushedPassed = bears;
    };
    if (!under)
        ApplyPenalty(n, 0);
    else if (VectLenSquared(arm) < 1e-8f)
    {
        // Its centre over the patch, a box lies on the whole face of another:
        // it cannot rock on it, only turn about the normal with what it lies
        // on, and that turn slows as at a plane contact. (One pass of pair
        // answers leaves each box rocking on a face by a degree or more.)
        const tVect3 base = mate ? under->angularSpeed : nullVect;
        const tVect3 wn = ((angularSpeed - base) | n) * n;
        const float keep = VectLenSquared(wn) < 0.5f ? normalSpinKeep / slowNormalSpinDivisor : normalSpinKeep;
        angularSpeed = keep * wn + base;
    }
    // Its centre past the patch, it tips over the edge it bears on, and
    // nothing slows that turn but what stops it.
    tVect3 surface = under ? under->linearSpeed + (under->angularSpeed ^ rb) : surfaceSpeed;
    if (under && !mate)
        surface -= (surface | n) * n;   // the plane holds it along n
    tVect3 j;
    if (onCorners && !under && acc)
    {
        if (invMass == 0.0f)
            return;
        PressCorners(col, surface, acc);
        // Parting with nothing given, there is no friction either.
        if (acc->normal <= 0.0f && VectLenSquared(acc->friction) == 0.0f)
            return;
    }
    else if (past && acc)
    {
        // Its centre past the patch, it bears on the whole patch, as on the
        // floor's corners: pressed at each patch's middle alone, a box lying
        // across two boxes was held only along the line between their
        // middles, and its weight turned it about that line for seconds.
        // (With its centre over the patch it cannot rock on it: the one
        // point under its centre holds it.)
        if (invMass == 0.0f)
            return;
        tVect3 at[4];
        float given[4];
        const int count = PressPatch(under, mate, touching, n, acc, at, given);
        // What a box the host pushes, or the pushed box bearing the one
        // under it, takes of the press, at the points pressed.
        cPhysObj* passTo = mate ? nullptr : onPushed ? under : bearer;
        for (int i = 0; passTo && i < count; ++i)
            if (given[i] != 0.0f)
                passTo->Bear(-given[i] * n, at[i] - passTo->position);
        passLoad();
        if (acc->normal <= 0.0f && VectLenSquared(acc->friction) == 0.0f)
            return;
    }
    else
    {
    const float vn = (linearSpeed + (angularSpeed ^ r) - surface) | n;
    // Parting with nothing given yet, there is nothing to take back.
    if (invMass == 0.0f || (vn >= 0.0f && (!acc || acc->normal == 0.0f)))
        return;
    // The speed apart per unit impulse at the arms of this box and of the
    // body that answers with it.
    const auto pairMatrix = [&](const tVect3& at, const tVect3& mateAt) {
        const m3x3 own = phys_impulse::CollisionMatrix(invMass, at, invInertiaWorld);
        return mate ? phys_impulse::Add(own, phys_impulse::CollisionMatrix(mate->invMass, mateAt, mate->invInertiaWorld))
                    : own;
    };
    const m3x3 k = pairMatrix(r, rb);
    // Against a wall or an immovable body the impulse acts along n alone,
    // as the passes' totals do, and never pulls. The impulse that stops only
    // the point's approach (K's inverse applied to it) has a part across n
    // wherever the arm is off the normal, and that part drove the slide on:
    // a box pushed along a ramp, its support moving ahead as it tipped over
    // the ramp's end, gained up to 4.5 J an answer. Across n only the
    // friction below acts, bounded. A body under it answered in one go
    // still takes that impulse whole: its part across n is what the pair
    // passes between the two (a hull's roll among it).
    if (under && !acc)
    {
        m3x3 invK;
        if (!phys_impulse::InvertCollisionMatrix(k, invK))
            return;
        VectMul3x33(-vn * n, invK, j);
    }
    else
    {
        tVect3 kn;
        VectMul3x33(n, k, kn);
        const float give = kn | n;
        if (give <= 0.0f)
            return;
        const float before = acc ? acc->normal : 0.0f;
        const float total = std::fmax(before - vn / give, 0.0f);
        j = (total - before) * n;
        if (acc)
            acc->normal = total;
    }
    // A wall's contact is recorded as a plane's; a body pair's is not, as
    // no body contact deals damage.
    if (VectLenSquared(j) != 0.0f)
    {
        ApplyColisionImpulse(j, 0, r, under ? 0 : 1);
        if (mate)
            mate->ApplyColisionImpulse(-j, 0, rb, 0);
        else if (hull)
        {
            const float given = PressHeldHull(*under, rb, n, j | n);
            under->ApplyColisionImpulse(-(j | roll) * roll, 0, nullVect, 0);
            // The rest of the press the stops bear: its wheels bear it.
            if (under->dt > 0.0f)
                if (cPhysObjVehicle* v = dynamic_cast<cPhysObjVehicle*>(under))
                    v->heldPress += ((j | under->StopsNormal(n)) - given) / under->dt;
        }
        else if (onPushed)
        {
            // A box the host pushes along the floor on its corners bears
            // what lies on it: the weight reaches the floor's answer, which
            // takes it back in its next pass, and with it the bound on the
            // floor's friction (bearing its own weight only, a loaded box
            // was pushed along under a fraction of its friction). The mark
            // that its floor answer ran is not saved, and a step meets the
            // stack before the floor: one whose top lies level counts too
            // (a loaded carrier bore its own weight only in its first step,
            // the stack ending 2 cm off the unsaved run). One tipped on an
            // edge takes the plane answer, which takes nothing back (given
            // the load, a tipped stack gained 7.6 J).
            under->Bear(-(j | n) * n, rb);
        }
        else if (bearer)
        {
            // On a box that lies on a pushed one, held by it as by a plane:
            // the weight goes on down to the pushed box, at the point it
            // bears on (stopped at the box under it, the top box of a stack
            // was left out of the floor's friction bound, and the stack
            // crept under a push its friction holds).
            bearer->Bear(-(j | n) * n, position + r - bearer->position);
        }
    }
    passLoad();
    }
    if (frictionCoef <= 0.0f)
        return;
    if (onCorners && !under && acc)
        TwistFriction(col, acc);

    // The slide where it acts at the end of the next step. The friction acts
    // over that step, as against a plane, and stops it there when it can.
    // A movable body under it that the host drives slides across n even
    // when a plane holds it along n: it takes the opposite friction, and its
    // own speed and forces over that step count in the slide (taken as a
    // still surface, a pushed box drew what lay on it back against its
    // push). A held one takes it through its centre: what holds it bears
    // the turn, as the patch's pressure bears the top box's.
    // One the host holds at a speed goes at it, as the floor's friction
    // leaves it (a kinematic body): it takes none back. A hull held on its
    // bump stops is no carrier even when the host pushes the car: the
    // friction is worked out as against a hull its tyres hold across, and it
    // takes back only the share along its roll (given the whole, a 1 kg hull
    // was flung by the friction of a 20 kg crate sliding across its roof).
    const int kinematic = under && under->speedHeld;
    cPhysObj* carrier = under && under->invMass != 0.0f && !kinematic && !hull &&
                                (mate || under->HostDrives() || bearer)
                            ? under
                            : nullptr;
    const tVect3 carrierArm = mate ? fb : nullVect;
    // What it lies on moves at where its friction acts: a free body's
    // speed over the next step; one a plane or the host holds as its
    // centre goes over that step, with its turn about n. What holds it
    // stops it rocking or tipping: the turn about its base that its forces
    // or this step's answers give it never comes (followed, a box pushed
    // from the side drew what lay on it back by its rocking). A surface's
    // speed now.
    tVect3 carried = surfaceSpeed;
    if (mate && !kinematic)
        carried = SpeedAfterStep(*mate, position + arm);
    else if (hull)
    {
        // A hull held on its bump stops goes only along its roll: its tyres
        // hold it across and from turning (what the turn about n read there
        // was its rocking on the stops, seen about a tilted roof, and it
        // dragged a box lying off the middle across the roof).
        carried = (SpeedAfterStep(*under, under->position) | roll) * roll;
    }
    else if (under)
        carried = SpeedAfterStep(*under, under->position) + (((under->angularSpeed | n) * n) ^ rb);
    tVect3 slide = SpeedAfterStep(*this, position + arm, onCorners == 2) - carried;
    slide -= (slide | n) * n;
    const float len = VectLen(slide);
    tVect3 f = nullVect;   // this pass's friction, before the bound
    if (hull)
    {
        // The hull gives way along its roll only, and not even there while
        // its coasting hold bears what the pair gives it (the box's share
        // of that hold): the box is then stopped on it as on the ground.
        // Answered as free along its roll, a box pushed weakly was matched
        // to a speed the hold then took from the hull, and slid across the
        // roof. The impulse that stops a slide is not along it (the pair's
        // 2 x 2 answer in the contact's plane).
        const m3x3 own = phys_impulse::CollisionMatrix(invMass, arm, invInertiaWorld);
        const auto answer = [&](const tVect3& s, float im) {
            const float l = VectLen(s);
            if (l <= RESTING_STILL)
                return nullVect;
            const tVect3 t = s / l, u = n ^ t;
            const m3x3 k = phys_impulse::Add(own, m3x3(im * roll.x * roll.x, im * roll.x * roll.y, im * roll.x * roll.z,
                                                        im * roll.y * roll.x, im * roll.y * roll.y, im * roll.y * roll.z,
                                                        im * roll.z * roll.x, im * roll.z * roll.y, im * roll.z * roll.z));
            tVect3 kt, ku;
            VectMul3x33(t, k, kt);
            VectMul3x33(u, k, ku);
            const float a = kt | t, b = ku | t, c = ku | u, det = a * c - b * b;
            return det > 0.0f ? (-l * c / det) * t + (l * b / det) * u : nullVect;
        };
        tVect3 still = SpeedAfterStep(*this, position + arm, onCorners == 2);
        still -= (still | n) * n;
        const tVect3 held = answer(still, 0.0f), rolling = answer(slide, under->invMass);
        const float press = acc ? acc->normal : (j | n);
        const tVect3 before = press * n + (acc ? acc->friction : nullVect);   // what the pair gave so far
        const float given = std::fabs((before + held) | roll);
        const float bears = cPhysObjVehicle::kRollingHold * press;
        // Its roll but for what the pair gave it, slow enough for its hold;
        // a hold that cannot bear the whole answer bears its share of it.
        const float rolls = std::fabs((under->linearSpeed | roll) + under->invMass * (before | roll));
        f = rolls > kSleepSpeed ? rolling : given <= bears ? held : rolling + (bears / given) * (held - rolling);
    }
    else if (len > RESTING_STILL)
    {
        const tVect3 t = slide / len;
        m3x3 kf = phys_impulse::CollisionMatrix(invMass, arm, invInertiaWorld);
        if (carrier)
            kf = phys_impulse::Add(kf, phys_impulse::CollisionMatrix(carrier->invMass, carrierArm, carrier->invInertiaWorld));
        tVect3 kt;
        VectMul3x33(t, kf, kt);
        const float give = kt | t;   // slide speed per unit impulse along t
        if (give > 0.0f)
            f = -(len / give) * t;
    }
    // Coulomb's bound: on the total over the passes when kept, so a pass
    // whose normal impulse was taken back gives back friction too.
    // On the floor, a slow slide meets the static friction the plane answer
    // gives it, but one the host pushes, or a held or pushed box drives,
    // slides at its own coefficient, as the plane answer lets a box the
    // host drives slide.
    const float mu = onCorners && len < 1.0f && !holdDriven && !pushedNow ? frictionCoef * staticFrictionFactor : frictionCoef;
    const float most = mu * (acc ? acc->normal + (under && pushedBelow ? pushedLoad : 0.0f) : VectLen(j));
    if (acc)
        f += acc->friction;
    const float fl = VectLen(f);
    if (fl > most)
        f *= most / fl;
    if (acc)
    {
        const tVect3 total = f;
        f -= acc->friction;
        acc->friction = total;
    }
    if (VectLenSquared(f) == 0.0f)
        return;
    ApplyColisionImpulse(f, 1, arm, under ? 0 : 1);
    if (carrier)
        carrier->ApplyColisionImpulse(-f, 1, carrierArm, 0);
    else if (hull)
        under->ApplyColisionImpulse(-(f | roll) * roll, 0, nullVect, 0);
    GUARD_END;
}

int cPhysObj::SolveRestingPair(int thisBlocked, int otherBlocked, cPhysObj* other, _tColision& col, float overlap)
{
    GUARD_BEGIN("cPhysObj::SolveRestingPair");
    // col.normal points from this body to the other: the one it points
    // up to lies on the other.
    const int otherOnTop = col.normal.y >= 0.0f ? 1 : 0;
    cPhysObj* top = otherOnTop ? other : this;
    cPhysObj* under = otherOnTop ? this : other;
    // A box lies on a box, or on a vehicle's hull as a crate on a car.
    if (top->objType != PHYS_OBJ_BOX || (under->objType != PHYS_OBJ_BOX && under->objType != PHYS_OBJ_VEHICLE))
        return 0;
    const int onEdge = StandsOnEdge(*top, *under, col, overlap);
    const int lies = PhysIsFloor(otherOnTop ? col.normal : -col.normal) && top->LiesOnBox(*under, col, overlap);
    // Held by a plane, the top body cannot be pushed down into the one
    // under it: the plane answer stands.
    if ((otherOnTop ? otherBlocked : thisBlocked) || !lies)
        return 0;
    const _tColision lying = LyingContact(col, otherOnTop);
    col.depth = 0.0f;
    top->flags |= PHYS_STATE_COLLIDED;
    under->flags |= PHYS_STATE_COLLIDED;
    const int underHeld = otherOnTop ? thisBlocked : otherBlocked;
    if (underHeld)
    {
        // As the plane answer to a held body does: the top records the face
        // as a plane (so what lies on it in turn meets a held body) and
        // stands on the ground one level above it.
        top->AddContact(nullptr, lying.normal, nullVect, 0.0f, lying.point);
        if (lying.normal.y > PHYS_GROUND_NORMAL_Y)
        {
            top->touchedPlane = 1;
            top->levelFromGround = under->levelFromGround + 1;
        }
    }
    if (pairImpulse)
        for (float& c : pairImpulse->corner)
            c = 0.0f;
    if (onEdge && pairImpulse)
    {
        // Its spin across the normal meets the loss a box's spin meets on
        // the floor once a step (ApplyPenalty): answered without it, a
        // crate tipping off its edge rose by a third of a joule as it fell.
        top->ApplyPenalty(lying.normal, 0);
        top->SolveRestingOnEdge(under, underHeld, lying, pairImpulse);
    }
    else
        top->SolveRestingOn(under, underHeld, lying, nullVect, pairImpulse);
    pairAnswer = PHYS_PAIR_RESTING | (otherOnTop ? PHYS_PAIR_OTHER_ON_TOP : 0) | (underHeld ? PHYS_PAIR_UNDER_HELD : 0) |
                 (onEdge && pairImpulse ? PHYS_PAIR_ON_EDGE : 0);
    return 1;
    GUARD_END;
    return 0;
}

namespace {

// 1 when no axis of the box is within 10 degrees of vertical.
int Leans(const cPhysObj& b)
{
    const tBoxFrame f = FrameOf(b);
    for (const tVect3& a : f.axis)
        if (std::fabs(a.y) > PHYS_LEANING_TILT)
            return 0;
    return 1;
}

} // namespace

int cPhysObj::LeansOn(const cPhysObj& other, const _tColision& col) const
{
    GUARD_BEGIN("cPhysObj::LeansOn");
    if (objType != PHYS_OBJ_BOX || other.objType != PHYS_OBJ_BOX || invMass == 0.0f || other.invMass == 0.0f)
        return 0;
    const tVect3 n = col.normal;   // from this body to the other
    if (std::fabs(n.y) > PHYS_GROUND_NORMAL_Y || (!Leans(*this) && !Leans(other)) || Driven() || other.Driven())
        return 0;
    const tVect3 r1 = col.point - position;
    const tVect3 r2 = col.point - other.position;
    const tVect3 vrel = linearSpeed + (angularSpeed ^ r1) - other.linearSpeed - (other.angularSpeed ^ r2);
    return VectLenSquared(vrel) > PHYS_LEANING_SPEED * PHYS_LEANING_SPEED ? 0 : 1;
    GUARD_END;
    return 0;
}

namespace {

// The friction between a box and another it leans on (col's normal from a
// to b) against the slide their speeds and forces give over the next step,
// within the mean of their coefficients times the push press.
void LeaningFriction(cPhysObj& a, cPhysObj& b, const _tColision& col, float press)
{
    const tVect3 n = col.normal;
    const tVect3 p = col.point;
    const float mu = 0.5f * (a.frictionCoef + b.frictionCoef);
    if (mu <= 0.0f || press <= 0.0f)
        return;
    tVect3 slide = SpeedAfterStep(a, p) - SpeedAfterStep(b, p);
    slide -= (slide | n) * n;
    const float len = VectLen(slide);
    if (len <= RESTING_STILL)
        return;
    const tVect3 r1 = p - a.position;
    const tVect3 r2 = p - b.position;
    const tVect3 t = slide / len;
    const m3x3 k = phys_impulse::Add(phys_impulse::CollisionMatrix(a.invMass, r1, a.invInertiaWorld),
                                     phys_impulse::CollisionMatrix(b.invMass, r2, b.invInertiaWorld));
    tVect3 kt;
    VectMul3x33(t, k, kt);
    const float give = kt | t;   // slide speed per unit impulse along t
    if (give <= 0.0f)
        return;
    const tVect3 f = -std::fmin(len / give, mu * press) * t;
    a.ApplyColisionImpulse(f, 0, r1, 0);
    b.ApplyColisionImpulse(-f, 0, r2, 0);
}

} // namespace

int cPhysObj::SolveLeaningPair(cPhysObj* other, const _tColision& col)
{
    GUARD_BEGIN("cPhysObj::SolveLeaningPair");
    if (!LeansOn(*other, col))
        return 0;
    tPhysRestingImpulse once;
    tPhysRestingImpulse* acc = pairImpulse ? pairImpulse : &once;
    acc->normal = 0.0f;
    acc->friction = nullVect;
    leansNow = leansNow || Leans(*this);
    other->leansNow = other->leansNow || Leans(*other);
    if (PressLeaning(other, col, acc))
    {
        // The friction once, at the first push: bounded anew by the push
        // as it grew over the passes, a box sliding down into three boxes
        // was pressed harder at each pass, the friction's turn drove it
        // back into them, and it never came to rest.
        LeaningFriction(*this, *other, col, acc->normal);
    }
    pairAnswer = PHYS_PAIR_LEANING;
    return 1;
    GUARD_END;
    return 0;
}

int cPhysObj::PressLeaning(cPhysObj* other, const _tColision& col, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::PressLeaning");
    const tVect3 n = col.normal;   // from this body to the other
    const tVect3 p = col.point;
    const tVect3 r1 = p - position;
    const tVect3 r2 = p - other->position;
    const float kn = GiveAlong(*this, r1, n) + GiveAlong(*other, r2, n);
    if (kn <= 0.0f)
        return 0;
    // The approach over the next step, the leaning box's fall in it
    // counted, as the passes answer it together with the floors' answers
    // of both boxes. Answered once on the speeds of now, the leaning box
    // fell a step into the box it leant on every step, and the push-out's
    // share of that overlap moved a box its floor held across the floor,
    // 2 cm/s whatever its friction.
    const float vn = (SpeedAfterStep(*this, p) - SpeedAfterStep(*other, p)) | n;
    const float total = std::fmax(acc->normal + vn / kn, 0.0f);
    const tVect3 j = (acc->normal - total) * n;
    ApplyColisionImpulse(j, 0, r1, 0);
    other->ApplyColisionImpulse(-j, 0, r2, 0);
    acc->normal = total;
    return 1;
    GUARD_END;
    return 0;
}

void cPhysObj::RepeatRestingPair(cPhysObj* other, const _tColision& col, int answer, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::RepeatRestingPair");
    // A leaning pair is pushed again only while one of its boxes lies
    // still on its floor (its floor answer given in this step): that
    // floor's friction answers in the same passes. Pressed again between
    // boxes tumbling together (a column whose foot a lift pushed), the
    // push drove the foot back into the lift and gave it energy.
    if (answer & PHYS_PAIR_LEANING)
    {
        if (floorWarm == 1 || other->floorWarm == 1)
            PressLeaning(other, col, acc);
        return;
    }
    if (!(answer & PHYS_PAIR_RESTING))
        return;
    const int otherOnTop = (answer & PHYS_PAIR_OTHER_ON_TOP) ? 1 : 0;
    cPhysObj* top = otherOnTop ? other : this;
    cPhysObj* under = otherOnTop ? this : other;
    const int underHeld = (answer & PHYS_PAIR_UNDER_HELD) ? 1 : 0;
    if (answer & PHYS_PAIR_ON_EDGE)
        top->SolveRestingOnEdge(under, underHeld, LyingContact(col, otherOnTop), acc);
    else
        top->SolveRestingOn(under, underHeld, LyingContact(col, otherOnTop), nullVect, acc);
    GUARD_END;
}

void cPhysObj::SolveRestingOnEdge(cPhysObj* under, int underHeld, const _tColision& col, tPhysRestingImpulse* acc)
{
    GUARD_BEGIN("cPhysObj::SolveRestingOnEdge");
    if (invMass == 0.0f || !acc)
        return;
    const tVect3 n = col.normal;
    cPhysObj* mate = !underHeld && under->invMass != 0.0f ? under : nullptr;
    // A held box the host pushes takes the friction back through its
    // centre, as a box lying on its face gives it (SolveRestingOn's
    // carrier): taken by this box alone, boxes tumbling onto sleds pushed
    // at 9 to 13 m/s were dragged on with nothing taken from the sleds, up
    // to 74 J in a step. One the host holds at a speed takes none.
    cPhysObj* carrier =
        !mate && under->invMass != 0.0f && under->objType == PHYS_OBJ_BOX && under->pushedNow && !under->speedHeld
            ? under
            : nullptr;
    // Each end's arm on both boxes, the turn a unit impulse along n there
    // gives each, the speed apart along n it gives there, and how fast the
    // end may still come down and only touch by the step's end (the higher
    // end by its height over the lower).
    tVect3 arm[2], armB[2], turn[2], turnB[2];
    float give[2], reach[2];
    const float low = std::fmin(col.points[0] | n, col.points[1] | n);
    for (int i = 0; i < 2; ++i)
    {
        give[i] = PointGive(*this, *under, mate, col.points[i], n, arm[i], armB[i], turn[i], turnB[i]);
        reach[i] = dt > 0.0f ? ((col.points[i] | n) - low) / dt : 0.0f;
    }
    // The speed apart at the arms r (this box) and rb (the one under it);
    // a box a plane holds moves along n with nothing this one gives it.
    const auto apart = [&](const tVect3& r, const tVect3& rb) {
        tVect3 surface = under->linearSpeed + (under->angularSpeed ^ rb);
        if (!mate)
            surface -= (surface | n) * n;
        return linearSpeed + (angularSpeed ^ r) - surface;
    };
    // The box under it bears on both ends at once, each impulse never
    // pulling, until neither end is off its answer. Answered at one point
    // between them while only the lower end touched, the box turned its
    // higher end up; the lower end, unanswered, sank a step's fall into the
    // box under it and the push-out lifted it back, and the box gained that
    // height each step.
    const auto press = [&] {
        PressPoints(
            2, give, acc->corner, [&](int i) { return (apart(arm[i], armB[i]) | n) + reach[i]; },
            [&](int i, float change) {
                linearSpeed += (invMass * change) * n;
                angularSpeed += change * turn[i];
                if (mate)
                {
                    mate->linearSpeed -= (mate->invMass * change) * n;
                    mate->angularSpeed -= change * turnB[i];
                }
            });
        acc->normal = acc->corner[0] + acc->corner[1];
    };
    press();
    // The friction acts where the edge bears, at the middle of its
    // pressure, within frictionCoef times it, and stops the slide there
    // when it can.
    const float pressed = acc->normal;
    const tVect3 p = pressed > 0.0f ? (acc->corner[0] * col.points[0] + acc->corner[1] * col.points[1]) / pressed
                                    : 0.5f * (col.points[0] + col.points[1]);
    const tVect3 r = p - position;
    const tVect3 rb = p - under->position;
    contactArm = r;
    tVect3 slide = apart(r, rb);
    slide -= (slide | n) * n;
    const float len = VectLen(slide);
    tVect3 total = acc->friction;
    if (len > RESTING_STILL)
    {
        m3x3 k = mate ? phys_impulse::Add(phys_impulse::CollisionMatrix(invMass, r, invInertiaWorld),
                                          phys_impulse::CollisionMatrix(mate->invMass, rb, mate->invInertiaWorld))
                      : phys_impulse::CollisionMatrix(invMass, r, invInertiaWorld);
        if (carrier)
            k = phys_impulse::Add(k, phys_impulse::CollisionMatrix(carrier->invMass, nullVect, carrier->invInertiaWorld));
        const tVect3 t = slide / len;
        tVect3 kt;
        VectMul3x33(t, k, kt);
        const float g = kt | t;   // slide speed per unit impulse along t
        if (g > 0.0f)
            total -= (len / g) * t;
    }
    const float most = frictionCoef * pressed;
    const float fl = VectLen(total);
    if (fl > most)
        total = fl > 0.0f ? total * (most / fl) : nullVect;
    const tVect3 f = total - acc->friction;
    acc->friction = total;
    if (VectLenSquared(f) == 0.0f)
        return;
    ApplyColisionImpulse(f, 0, r, 0);
    if (mate)
        mate->ApplyColisionImpulse(-f, 0, rb, 0);
    else if (carrier)
        carrier->ApplyColisionImpulse(-f, 0, nullVect, 0);
    // The friction's turn left the ends coming down again: pressed once
    // more, so no push-out turns that into height.
    press();
    GUARD_END;
}
