#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_impulse.h"
#include "physics/phys_world_params.h"

namespace {

// How far a body goes off the wall that held it before it has left it (m).
constexpr float kOffWall = 0.005f;

// How much of an overlap d a push-out leaves a body in what it lies on
// along up (from that to the body) when it sinks: a load on a vehicle's hull
// held on its bump stops, and a cylinder on an immovable body or on one a
// plane holds (answered as a plane), stay in it by PHYS_FLOOR_SINK, as a box
// lying on the floor does. A step's fall under its weight (a millimetre in
// a step of 0.01 s) then takes it past the pair test's touch when it is
// tested next. Put back flush, it met what it lay on only every other step:
// the light hull sprang up on its springs in the steps between and rocked
// under it, and a heavy crate lying over an end of the roof crept off that
// way (its recoil then sent the hull rolling for metres); and the fall of
// the step between, pushed out along the normal, left its part down a
// slope: a cylinder its friction holds crept down a ramp at 1.3 cm/s.
float LeftIn(const tVect3& up, float d, bool sinks)
{
    return sinks && PhysIsFloor(up) ? std::fmin(d, PHYS_FLOOR_SINK) : 0.0f;
}

// 1 when a normal pointing into a body (a plane's, or the sum an
// immovable body pushes it along) faces a push along p.
int Against(const tVect3& normal, const tVect3& p)
{
    const float len = VectLen(normal);
    return len > 0.0f && (normal | p) < -PHYS_GROUND_NORMAL_Y * len ? 1 : 0;
}

// 1 when a held box meets a free body that can give way: a meets it as a
// kinematic body.
int KinematicAgainst(const cPhysObj& a, const cPhysObj& b, const tVect3& n)
{
    return a.HoldsAgainst(b, n) && !b.HeldAgainst(n) ? 1 : 0;
}

// 1 when a held box meets a body that a wall or an immovable body holds
// against its push: b is a wall to a. The held box gives way alone and
// neither takes an impulse: met as a kinematic body, b was driven into what
// holds it; shared as between free bodies, half the held speed went into b
// and the wall threw it back; bounced off as off a plane, the holder took
// the turn and the lift of an off-centre impulse and climbed over b.
int PinnedAgainst(const cPhysObj& a, const cPhysObj& b, const tVect3& n)
{
    return a.HoldsAgainst(b, n) && b.HeldAgainst(n) ? 1 : 0;
}

// 1 for a body no hand, wall or immovable body steers, and that nothing
// but pair holds against a push along -p (p as the normal of what would
// block it points): a push-out may move it by its share of the pair's.
// A vehicle's hull clear of its bump stops shares it too, as the pair
// answer weighs it: handed wholly to a load falling onto the light hull,
// the load rose by the overlap at every step while the answer, given the
// hull's mass, left its middle falling, and its weight refilled that fall.
int SharesPushOut(const cPhysObj& o, const cPhysObj& pair, const tVect3& p)
{
    if (o.HostDrives() || o.holdDriven != 0 || VectLenSquared(o.heldBy) != 0.0f)
        return 0;
    for (int i = 0; i < o.nContacts; i++)
    {
        const tPhysContact& c = o.contacts[i];
        const int ofPair = c.otherIndex == pair.objIndex && c.otherManager == pair.managerId;
        if (!ofPair && (c.normal | p) > PHYS_GROUND_NORMAL_Y)
            return 0;
    }
    return 1;
}

} // namespace

int cPhysObj::HoldsAgainst(const cPhysObj& other, const tVect3& n) const
{
    return objType == PHYS_OBJ_BOX && speedHeld && invMass != 0.0f && !other.speedHeld && other.invMass != 0.0f &&
                   std::fabs(n.y) <= PHYS_GROUND_NORMAL_Y
               ? 1
               : 0;
}

int cPhysObj::HeldAgainst(const tVect3& p) const
{
    for (int i = 0; i < nContacts; ++i)
        if (contacts[i].otherIndex == -1 && Against(contacts[i].normal, p))
            return 1;
    return Against(heldBy, p) && (position | heldBy) < heldAt + kOffWall ? 1 : 0;
}

void cPhysObj::PinnedBy(const tVect3& p)
{
    // Pressed by a held box that gives way, it is held where it is.
    if (Against(heldBy, p))
        heldAt = position | heldBy;
}

void cPhysObj::PushedOutBy(const tVect3& n, const cPhysObj* by)
{
    // A floor or a roof holds nothing against a push across it.
    if (std::fabs(n.y) > PHYS_GROUND_NORMAL_Y)
        return;
    heldBy = n;
    heldAt = position | n;
    heldBody = by ? by->objIndex : -1;
    heldBodyAt = by ? by->position : nullVect;
}

void cPhysObj::StopAgainst(const tVect3& n)
{
    const float in = linearSpeed | n;
    if (in > 0.0f)
        linearSpeed -= in * n;
}

void cPhysObj::SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObj::SolveColisions");
    flags |= PHYS_STATE_COLLIDED;
    if (!other)
    {
        SolveColisionWithPlane(col, surfaceSpeed);
        return;
    }
    pairAnswer = 0;
    const tVect3 r1 = col.point - position;
    const tVect3 r2 = col.point - other->position;
    int thisBlocked = 0, otherBlocked = 0;
    const float overlap = col.depth;
    GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    const tVect3 n = col.normal;
    const tVect3 va = linearSpeed + (angularSpeed ^ r1);
    const tVect3 vb = other->linearSpeed + (other->angularSpeed ^ r2);
    if ((va | n) < 0.0f && (vb | n) > 0.0f)
        return;
    // A held box that gives way to what a wall holds stops at it as at the
    // wall, without the turn and the lift an off-centre impulse would give
    // it, and the pinned body goes no nearer it: no impulse passes.
    if (PinnedAgainst(*this, *other, n))
    {
        StopAgainst(n);
        other->StopAgainst(-n);
        return;
    }
    if (PinnedAgainst(*other, *this, -n))
    {
        other->StopAgainst(-n);
        StopAgainst(n);
        return;
    }
    // A box on a box that a plane holds along the normal but that turns
    // meets it as two free boxes meet (the general answer below): the plane
    // holds the lower box only along its normal, and the held answer took
    // it for a surface moving at its own speed that took nothing back. The
    // foot of a column a plate pushed, turning under the boxes on it, spun
    // them up and threw them up: 8 to 12 J gained as the column fell.
    // Only a box: a cylinder, a ball or a hull on it was lifted by the
    // whole overlap (the push-out holds the box on its floor) while the
    // free answer handed the box, and so the floor, part of its fall, and
    // the fall it kept grew step by step (a 27 kg cylinder lying on a
    // plank that turned slowly on the floor fell at 1.7 m/s standing
    // still, 28 J past its height).
    if ((thisBlocked && !otherBlocked && PhysIsFloor(n) && TurnsFree() && other->objType == PHYS_OBJ_BOX) ||
        (otherBlocked && !thisBlocked && PhysIsFloor(-n) && other->TurnsFree() && objType == PHYS_OBJ_BOX))
        thisBlocked = otherBlocked = 0;
    else if (SolveRestingPair(thisBlocked, otherBlocked, other, col, overlap))
        return;
    // A box the host pushes drives a box it meets side on as a held box
    // does: the driven box slides flat on the floor's corners (met at one
    // point under its face, the floor's friction stood it on its leading
    // edge and it rocked along, a little differently each run).
    if (std::fabs(n.y) <= PHYS_GROUND_NORMAL_Y && objType == PHYS_OBJ_BOX && other->objType == PHYS_OBJ_BOX)
    {
        if (pushedNow && other->invMass != 0.0f)
            other->holdDriven = 2;
        if (other->pushedNow && invMass != 0.0f)
            holdDriven = 2;
    }
    if (thisBlocked || otherBlocked)
    {
        SolveColisionAcording2ColisionPlanes(thisBlocked, otherBlocked, other, col);
        return;
    }
    if (SolveLeaningPair(other, col))
        return;
    if (other->objType == PHYS_OBJ_MOVER)
    {
        col.normal = -col.normal;
        other->SolveColisions(this, col, surfaceSpeed);
        return;
    }
    // A body the host holds at a speed meets what it touches as a kinematic
    // body: the contact is solved as if its mass and inertia were infinite,
    // and it keeps its speed and spin. Shared as between two free bodies,
    // the held speed came to what it pushed halved for one step, the
    // pushed body's floor stopped it and the two sank into one another.
    const int thisFree = !KinematicAgainst(*this, *other, n);
    const int otherFree = !KinematicAgainst(*other, *this, -n);
    if (thisFree)
    {
        ApplyPenalty(n, 0);
        linearSpeed *= 0.95f;
    }
    if (otherFree)
    {
        other->ApplyPenalty(n, 0);
        other->linearSpeed *= 0.95f;
    }
    const tVect3 vrel = va - vb;
    const tVect3 drivenBefore = thisFree ? linearSpeed : other->linearSpeed;
    const float im1 = thisFree ? invMass : 0.0f;
    const float im2 = otherFree ? other->invMass : 0.0f;
    // Two immovable bodies have no collision matrix to invert.
    m3x3 invK;
    if (im1 != 0.0f || im2 != 0.0f)
    {
        const m3x3 zero(0, 0, 0, 0, 0, 0, 0, 0, 0);
        const m3x3 k = phys_impulse::Add(
            phys_impulse::CollisionMatrix(im1, r1, thisFree ? invInertiaWorld : zero),
            phys_impulse::CollisionMatrix(im2, r2, otherFree ? other->invInertiaWorld : zero));
        if (phys_impulse::InvertCollisionMatrix(k, invK))
        {
            tVect3 j;
            VectMul3x33(-(vrel | n) * n, invK, j);
            // That impulse turns only the point's normal speed (as measured
            // before the damping and the spin penalty) and keeps its slide
            // through a part across n that nothing bounds: meeting a
            // spinning or sliding body it gave the pair up to a joule, and
            // it could pull a pair now parting. Between two free bodies it
            // is kept wherever it gives no energy at the speeds it meets;
            // elsewhere it is moved toward the normal impulse that never
            // pulls as far as it takes to give none, as on the world's
            // planes (the bodies share no friction).
            if (thisFree && otherFree)
            {
                const tVect3 v = linearSpeed + (angularSpeed ^ r1) - other->linearSpeed - (other->angularSpeed ^ r2);
                j = phys_impulse::GivingNoEnergy(k, v, j, -n, 0.0f);
            }
            if (thisFree)
                ApplyColisionImpulse(j, 0, r1, 0);
            if (otherFree)
                other->ApplyColisionImpulse(-j, 0, r2, 0);
        }
    }
    // What a held body drives it drives no faster than itself, and lifts
    // no faster than it rises (a push through a tilted face would throw it
    // up, or ahead).
    if (thisFree != otherFree)
    {
        cPhysObj& driven = thisFree ? *this : *other;
        driven.holdDriven = 2;
        const tVect3& holder = thisFree ? other->linearSpeed : linearSpeed;
        driven.linearSpeed.y = std::fmin(driven.linearSpeed.y, std::fmax(drivenBefore.y, holder.y));
        const float most = std::fmax(VectLen(holder), VectLen(drivenBefore));
        const float now = VectLen(driven.linearSpeed);
        if (now > most)
            driven.linearSpeed *= most / now;
    }
    // The spin the penalty takes goes to the body's speed about this
    // contact's own arm, so the point keeps its speed; the arm a body kept
    // from its last plane answer turned a spin about the normal into a
    // slide from nowhere.
    const tVect3 vt = vrel - (vrel | n) * n;
    if (VectLen(vt) <= 0.001f)
    {
        const auto transferAt = [&n](cPhysObj& body, const tVect3& arm) {
            const tVect3 kept = body.contactArm;
            body.contactArm = arm;
            body.ApplyPenalty(n, 1);
            body.contactArm = kept;
        };
        if (thisFree)
            transferAt(*this, r1);
        if (otherFree)
            transferAt(*other, r2);
    }
    GUARD_END;
}

void cPhysObj::GetOutOfColisionWithBody(_tColision& col, cPhysObj* other, int& thisBlocked, int& otherBlocked)
{
    GUARD_BEGIN("cPhysObj::GetOutOfColisionWithBody");
    thisBlocked = otherBlocked = 0;
    const float d = col.depth;
    const tVect3 n = col.normal;
    if (invMass == 0.0f && other->invMass != 0.0f)
    {
        other->position += (d - LeftIn(n, d, other->objType == PHYS_OBJ_CYLINDER)) * n;
        if (!MovesAsSet())
            other->PushedOutBy(n, this);
        other->AddContact(this, n, nullVect, d, col.point);
        AddContact(other, -n, nullVect, 0.0f, col.point);
        thisBlocked = 1;
        col.depth = 0.0f;
        return;
    }
    if (invMass != 0.0f && other->invMass == 0.0f)
    {
        position -= (d - LeftIn(-n, d, objType == PHYS_OBJ_CYLINDER)) * n;
        if (!other->MovesAsSet())
            PushedOutBy(-n, other);
        AddContact(other, -n, nullVect, d, col.point);
        other->AddContact(this, n, nullVect, 0.0f, col.point);
        otherBlocked = 1;
        col.depth = 0.0f;
        return;
    }
    // The planes that hold either body steer both pushes away from them.
    tVect3 s1 = nullVect;
    for (int i = 0; i < nContacts; i++)
    {
        const tPhysContact& c = contacts[i];
        const float dn = n | c.normal;
        if (c.otherIndex != -1 || dn <= 0.0f)
            continue;
        s1 += dn * c.normal;
        if (dn > PHYS_LENDS_ALONG)
        {
            thisBlocked = 1;
            other->AddContact(nullptr, n, nullVect, 0.0f, nullVect);
        }
    }
    tVect3 s2 = nullVect;
    for (int i = 0; i < other->nContacts; i++)
    {
        const tPhysContact& c = other->contacts[i];
        const float dn = c.normal | n;
        if (c.otherIndex != -1 || dn >= 0.0f)
            continue;
        s2 += dn * c.normal;
        if (dn < -PHYS_LENDS_ALONG)
        {
            otherBlocked = 1;
            AddContact(nullptr, -n, nullVect, 0.0f, nullVect);
        }
    }
    tVect3 a = s1 - n - s2;
    tVect3 b = n + s1 - s2;
    bool heldLoad = false;   // a load on a hull held on its stops
    // A held body is not pushed back: what it meets gives way alone.
    if (KinematicAgainst(*this, *other, n))
    {
        b *= 2.0f;
        a = nullVect;
    }
    else if (KinematicAgainst(*other, *this, -n))
    {
        a *= 2.0f;
        b = nullVect;
    }
    else if (PinnedAgainst(*this, *other, n))
    {
        other->PinnedBy(n);
        a = -2.0f * n;
        b = nullVect;
    }
    else if (PinnedAgainst(*other, *this, -n))
    {
        PinnedBy(-n);
        a = nullVect;
        b = 2.0f * n;
    }
    else if (thisBlocked != otherBlocked && (thisBlocked ? objType : other->objType) == PHYS_OBJ_VEHICLE &&
             (thisBlocked ? other->objType : objType) != PHYS_OBJ_VEHICLE)
    {
        // A vehicle's hull held on its bump stops is not pushed out across
        // them either (it would roll away on its wheels): a load on it held
        // by nothing (not a car, which its own wheels hold) came into it
        // and gives way alone, along the normal. Pushed across
        // the stops' normal, a hull under a load off its middle and its
        // load stepped the same way each step, the load's sink along the
        // tilted roof's normal coming back along the stops' normal.
        a = thisBlocked ? nullVect : -2.0f * n;
        b = thisBlocked ? 2.0f * n : nullVect;
        heldLoad = true;
    }
    else if (objType == PHYS_OBJ_CYLINDER || (objType == PHYS_OBJ_SPHERE && other->objType == PHYS_OBJ_SPHERE) ||
             (objType == PHYS_OBJ_BOX && other->objType == PHYS_OBJ_BOX) ||
             (objType == PHYS_OBJ_BOX && other->objType == PHYS_OBJ_VEHICLE) ||
             (objType == PHYS_OBJ_VEHICLE && other->objType == PHYS_OBJ_BOX))
    {
        // The pair answer of a cylinder, or of two balls, weighs each body
        // by its inverse mass along the part of the push its planes let
        // through (ComputeB2BColisionImpulse); the push-out moves them by
        // the same shares. Handed wholly to the faster of two falling
        // bodies, or lifted off a ball its floor held, a cylinder rose by
        // the overlap at every step while the answer, moving the lighter
        // body, left its middle falling. Two boxes share it the same way:
        // the answers of a box on a box weigh the one under it as free
        // unless a plane holds it along the normal, and a box falling onto
        // one lying on a third was lifted by the whole overlap at every
        // step while its answer, sharing the impulse, left it falling. A
        // box and a vehicle's hull off its stops share it so too: shared by
        // their approach, a crate on the end of a light hull's roof took
        // most of each step's push-out and rose by its fall, which its
        // answer (the hull giving way by pitching) left unstopped; the hull
        // rocked off its stop and back, and each rock slid it ahead under
        // the crate until the crate tipped off the end.
        // Held along the normal from both sides (each by a plane within
        // PHYS_LENDS_ALONG of it), the pair has no share to weigh: it is
        // pushed as when its planes take all of each push. What little of
        // the push they leave runs along them, and the share, divided by
        // the little of it left along the normal, slid the two apart along
        // their planes by a hundred times the overlap and more (a box on
        // the floor under a car held down sent the car 100 m in a step).
        const tVect3 u1 = SteeredOffPlanes(-n), u2 = other->SteeredOffPlanes(n);
        const float k = invMass * std::fmax(0.0f, -(u1 | n)) + other->invMass * std::fmax(0.0f, u2 | n);
        if (k > 0.0f && !(thisBlocked && otherBlocked))
        {
            a = (2.0f * invMass / k) * u1;
            b = (2.0f * other->invMass / k) * u2;
        }
    }
    else if (std::fabs(a | b) > 0.95f)
    {
        // The push goes to the bodies in the share of their approach.
        const float v1 = linearSpeed | n;
        const float v2 = other->linearSpeed | n;
        float w1 = 1.0f, w2 = 1.0f;
        if ((v1 > 0.0f && v2 < 0.0f) || (v1 < 0.0f && v2 > 0.0f))
        {
            w1 = std::fabs(v1);
            w2 = std::fabs(v2);
        }
        else if (v1 * v2 > 0.0f && invMass != 0.0f && other->invMass != 0.0f && !thisBlocked && !otherBlocked &&
                 SharesPushOut(*this, *other, n) && SharesPushOut(*other, *this, -n))
        {
            // Two free bodies moving the same way share it by inverse mass,
            // about their centre of mass, as a solver's position pass does:
            // handed wholly to the faster, the upper of a pair falling
            // together rose by the overlap at every step. (Two lifts have
            // no inverse mass to share it by: 0 / 0 lost the faster one's
            // place.)
            w1 = invMass;
            w2 = other->invMass;
        }
        else if (std::fabs(v1) > std::fabs(v2))
            w2 = 0.0f;
        else if (std::fabs(v2) > std::fabs(v1))
            w1 = 0.0f;
        a *= 2.0f * w1 / (w1 + w2);
        b *= 2.0f * w2 / (w1 + w2);
    }
    // What gives way alone is left in what holds it where it sinks.
    float left = 0.0f;
    if (thisBlocked != otherBlocked)
        left = LeftIn(thisBlocked ? n : -n, d,
                      heldLoad || (thisBlocked ? other->objType : objType) == PHYS_OBJ_CYLINDER);
    // A box leaning on a box stays in it by PHYS_FLOOR_SINK, as a box lying
    // on the floor stays in the floor, so the pair test meets the two every
    // step and their answer keeps the overlap from growing. Put apart, the
    // two met every other step only: the leaning box fell into the other
    // in the step between, and the push-out of that fall moved the other
    // across its floor.
    else if (!thisBlocked && LeansOn(*other, col))
        left = std::fmin(d, PHYS_FLOOR_SINK);
    a *= (d - left) / 2.0f;
    b *= (d - left) / 2.0f;
    const float la = VectLen(a), lb = VectLen(b);
    AddContact(other, la != 0.0f ? a / la : a, nullVect, la, col.point);
    other->AddContact(this, lb != 0.0f ? b / lb : b, nullVect, lb, col.point);
    position += a;
    other->position += b;
    col.depth = 0.0f;
    GUARD_END;
}

void cPhysObj::SolveColisionAcording2ColisionPlanes(int thisBlocked, int otherBlocked, cPhysObj* other,
                                                    _tColision& col)
{
    GUARD_BEGIN("cPhysObj::SolveColisionAcording2ColisionPlanes");
    // Held along the normal from both sides, each body meets the other as
    // a plane: the push-out moved both apart, and an approach of either
    // left unanswered grew under its weight while the push-out put it back
    // every step (a cylinder between a still lift plate and a ball lying on
    // a stack stood still while its fall grew to 1.6 m/s, 13 J past its
    // height).
    const tVect3 n = col.normal;
    if (thisBlocked)
    {
        col.depth = 0.0f;
        col.reference = other->position;
        const int32_t level = other->levelFromGround;
        other->againstFace = invMass == 0.0f ? 1 : 3;
        other->SolveColisionWithPlane(col, nullVect);
        other->againstFace = 0;
        other->levelFromGround = col.normal.y > PHYS_GROUND_NORMAL_Y ? levelFromGround + 1 : level;
    }
    if (otherBlocked)
    {
        col.normal = -n;
        col.depth = 0.0f;
        col.reference = position;
        const int32_t level = levelFromGround;
        // The share counts only what the plane's impulses gave this body:
        // the speed a box's plane answer takes from it against the ground
        // before them is a loss no body gives, and shared it drove the
        // hull on along its roll, ahead under a box riding it (a 22 kg box
        // riding a car's 1 kg hull down a ramp at 3.5 m/s drove it on by
        // 0.07 m/s a step, and the box tumbling on it was thrown).
        const tVect3 speed = objType == PHYS_OBJ_BOX && !speedHeld ? PHYS_PLANE_SPEED_KEEP * linearSpeed : linearSpeed;
        const int forces = nInstForces;
        againstFace = other->invMass == 0.0f ? 1 : 3;
        SolveColisionWithPlane(col, nullVect);
        againstFace = 0;
        levelFromGround = col.normal.y > PHYS_GROUND_NORMAL_Y ? other->levelFromGround + 1 : level;
        // A vehicle's hull on its bump stops rolls on its wheels: along its
        // roll the two share, in the same forms, what the plane answer gave
        // this body, as bodies of their masses would (a landing off its
        // middle sent the body on with nothing taken from the hull; the
        // whole of it handed to a light hull flung that). A car on it is
        // held by its own wheels.
        const tVect3 roll = other->HeldRoll(col.normal);
        if (VectLenSquared(roll) != 0.0f && invMass != 0.0f && objType != PHYS_OBJ_VEHICLE)
        {
            const float share = other->invMass / (invMass + other->invMass);   // what this body gives back
            const tVect3 given = (((linearSpeed - speed) | roll) / invMass) * roll;
            ApplyColisionImpulse(-share * given, 0, nullVect, 0);
            other->ApplyColisionImpulse((share - 1.0f) * given, 0, nullVect, 0);
            tVect3 pushed = nullVect;
            for (int f = forces; f < nInstForces; ++f)
                pushed += instForces[f].force;
            pushed = (pushed | roll) * roll;
            if (VectLenSquared(pushed) != 0.0f)
            {
                AddInstForce(-share * pushed, nullVect);
                other->AddInstForce((share - 1.0f) * pushed, nullVect);
            }
        }
    }
    GUARD_END;
}

void cPhysObj::ComputeColisionImpulse(const tVect3& n, tVect3& out, const tVect3&)
{
    GUARD_BEGIN("cPhysObj::ComputeColisionImpulse");
    const tVect3& r = contactArm;
    const tVect3 vp = linearSpeed + (angularSpeed ^ r);
    tVect3 w;
    VectMul3x33(r ^ n, invInertiaWorld, w);
    const float k = invMass + ((w ^ r) | n);
    out = k != 0.0f ? (-(1.0f + restitution) * (vp | n) / (2.0f * k)) * n : nullVect;
    GUARD_END;
}

void cPhysObj::ComputeB2BColisionImpulse(const tVect3& n, const tVect3& point, tVect3& out, cPhysObj* other)
{
    GUARD_BEGIN("cPhysObj::ComputeB2BColisionImpulse");
    const tVect3 r1 = point - position;
    const tVect3 r2 = point - other->position;
    tVect3 w1, w2;
    VectMul3x33(r1 ^ n, invInertiaWorld, w1);
    VectMul3x33(r2 ^ n, other->invInertiaWorld, w2);
    // A body its planes hold against the push moves along n only by the
    // part they let through, as the push-out moves it. Weighed as free, a
    // light ball on the floor took the impulse of a cylinder lying on it
    // and was driven down and away, the cylinder's middle kept falling
    // and the push-out lifted it by the overlap at every step.
    // (A rounding never takes a share below none.)
    const float k = invMass * std::fmax(0.0f, -(SteeredOffPlanes(-n) | n)) + ((w1 ^ r1) | n) +
                    other->invMass * std::fmax(0.0f, other->SteeredOffPlanes(n) | n) + ((w2 ^ r2) | n);
    // Nor does a speed into those planes count toward the approach: they
    // stop it later in the step (a ball's fall of this step into its floor
    // read as its point giving way under the cylinder).
    const tVect3 va = SteeredOffPlanes(linearSpeed) + (angularSpeed ^ r1);
    const tVect3 vb = other->SteeredOffPlanes(other->linearSpeed) + (other->angularSpeed ^ r2);
    // A contact only pushes: a pair already parting at the point is given
    // nothing (the impulse turned its parting into an approach, pulling a
    // cylinder down onto a hull sinking away under it, and the push-out
    // then lifted it by the overlap it was pulled into).
    const float approach = (va - vb) | n;
    out = k != 0.0f && approach > 0.0f ? (-(1.0f + world.bodyRestitCoef) * approach / k) * n : nullVect;
    GUARD_END;
}

tVect3 cPhysObj::SteeredOffPlanes(const tVect3& j) const
{
    GUARD_BEGIN("cPhysObj::SteeredOffPlanes");
    // What is left of j is the push nearest to it that goes into none of
    // the planes: what impulses on those planes leave once they agree, the
    // least change to the body's motion that they can make. It lies on one
    // plane, or on the crease of two, or is none where three close about it;
    // the nearest of those the planes allow is the one. Each plane's part
    // taken from j alone, one after another, took a push into two planes
    // not square to each other twice over: a fall onto the floor where a
    // ramp starts was turned into a rise off both.
    int pressed = 0;
    for (int i = 0; i < nContacts; i++)
        if (contacts[i].otherIndex == -1 && (contacts[i].normal | j) < 0.0f)
            pressed = 1;
    if (!pressed)
        return j;
    const float slack = PHYS_CLIP_SLACK * VectLen(j);
    const auto allowed = [&](const tVect3& v) {
        for (int m = 0; m < nContacts; m++)
            if (contacts[m].otherIndex == -1 && (contacts[m].normal | v) < -slack)
                return false;
        return true;
    };
    tVect3 best = nullVect;
    float bestLeft = VectLenSquared(j);
    for (int i = 0; i < nContacts; i++)
    {
        if (contacts[i].otherIndex != -1)
            continue;
        const tVect3& a = contacts[i].normal;
        const float along = a | j;
        const tVect3 onPlane = j - along * a;
        if (along * along < bestLeft && allowed(onPlane))
        {
            best = onPlane;
            bestLeft = along * along;
        }
        for (int k = i + 1; k < nContacts; k++)
        {
            if (contacts[k].otherIndex != -1)
                continue;
            tVect3 crease = a ^ contacts[k].normal;
            const float len = VectLen(crease);
            if (len < PHYS_CLIP_SLACK)
                continue;   // one plane met twice: its own clip stands
            crease = crease / len;
            const float kept = crease | j;
            const tVect3 onCrease = kept * crease;
            const float taken = VectLenSquared(j) - kept * kept;
            if (taken < bestLeft && allowed(onCrease))
            {
                best = onCrease;
                bestLeft = taken;
            }
        }
    }
    return best;
    GUARD_END;
}

void cPhysObj::ApplyPairImpulse(const tVect3& j, const tVect3& arm)
{
    GUARD_BEGIN("cPhysObj::ApplyPairImpulse");
    linearSpeed += invMass * SteeredOffPlanes(j);
    tVect3 dw;
    VectMul3x33(arm ^ j, invInertiaWorld, dw);
    angularSpeed += dw;
    GUARD_END;
}

int cPhysObj::BodiesSeparating(cPhysObj* other, _tColision& col)
{
    GUARD_BEGIN("cPhysObj::BodiesSeparating");
    const tVect3 va = linearSpeed + (angularSpeed ^ (col.point - position));
    const tVect3 vb = other->linearSpeed + (other->angularSpeed ^ (col.point - other->position));
    return (vb | col.normal) >= (va | col.normal) ? 1 : 0;
    GUARD_END;
}
