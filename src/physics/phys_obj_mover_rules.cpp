#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_box_support.h"
#include "physics/phys_obj_mover.h"

namespace {

enum class eRole
{
    PLAYER,
    ELEVATOR,
    MOVER,
    OBJECT,
};

bool IsPlayer(const cPhysObj* o)
{
    return (o->flags & PHYS_STATE_PLAYER) && o->invMass != 0.0f;
}

// The role of a party; only a cPhysMover plays a mover's role, whatever its
// flags or objType say, so the rules below may call its mover operations.
eRole RoleOf(cPhysObj* o, cPhysMover*& asMover)
{
    asMover = dynamic_cast<cPhysMover*>(o);
    if (!asMover)
        return eRole::OBJECT;
    if (IsPlayer(o))
        return eRole::PLAYER;
    if (o->objType != PHYS_OBJ_MOVER)
        return eRole::OBJECT;
    return o->invMass == 0.0f ? eRole::ELEVATOR : eRole::MOVER;
}

// A mover that slept wakes when another one runs into it.
void Wake(cPhysObj* o)
{
    if (!(o->flags & PHYS_STATE_ACTIVE))
        o->ForceActivate();
}

// The share of a step's approach a player backs off a heavy object (the
// float just below 0.2).
constexpr float PLAYER_BACK_OFF = 0.19999999f;
// Share of its own approach a player keeps against movers and objects.
constexpr float PLAYER_PUSH = 0.8f;

// 1 when a body whose centre is at centre lies over the patch of col
// (col.normal up into it): the point it bears on is under its centre, not
// the edge it would tip over.
bool CentreOverPatch(const _tColision& col, const tVect3& centre)
{
    const tVect3 n = col.normal;
    tVect3 off = SupportPointUnder(col, centre, n) - centre;
    off -= (off | n) * n;
    return VectLenSquared(off) < 1e-8f;
}

} // namespace

void cPhysMover::SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysMover::SolveColisions");
    if (!other)
    {
        SolveColisionWithPlane(col, surfaceSpeed);
        return;
    }
    const float overlap = col.depth;
    int thisBlocked = 0, otherBlocked = 0;
    GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    if ((thisBlocked || otherBlocked) && invMass != 0.0f && other->invMass != 0.0f)
    {
        SolveColisionAcording2ColisionPlanes(thisBlocked, otherBlocked, other, col);
        return;
    }
    const eRole mine = IsPlayer(this) ? eRole::PLAYER : (invMass == 0.0f ? eRole::ELEVATOR : eRole::MOVER);
    cPhysMover* mover = nullptr;
    const eRole theirs = RoleOf(other, mover);
    switch (mine)
    {
    case eRole::PLAYER:
        if (theirs == eRole::PLAYER)
            SolvePlayerVSPlayer(col, other);
        else if (theirs == eRole::ELEVATOR)
            SolvePlayerVSElevator(col, other);
        else if (theirs == eRole::MOVER)
            SolvePlayerVSMover(col, other);
        else if (other->invMass != 0.0f)
            SolvePlayerVSObject(col, other);
        else
        {
            // An immovable object answers the contact itself.
            col.normal = -col.normal;
            other->SolveColisions(this, col, nullVect);
        }
        break;
    case eRole::ELEVATOR:
        if (theirs == eRole::PLAYER)
        {
            col.normal = -col.normal;
            mover->SolvePlayerVSElevator(col, this);
        }
        else if (theirs == eRole::MOVER)
        {
            col.normal = -col.normal;
            mover->SolveMoverVsElevator(col, this);
        }
        else if (theirs == eRole::OBJECT)
        {
            // The object meets a plane moving at the elevator's speed. A box
            // lying on it over a patch rests on it, as on a wall: the plane
            // answer's one point under its face and its losses rocked it
            // from face to edge under the least force, and so on for ever
            // once the elevator stopped under it. Only while its centre lies
            // over the patch: past the edge it tips, and the resting answer
            // bore on that edge with an impulse that kept the edge from
            // sliding, throwing a box slid off the elevator on faster.
            col.reference = other->position;
            if (PhysIsFloor(col.normal) && other->RestsOn(col, overlap) && CentreOverPatch(col, other->position))
                other->SolveRestingContact(col, linearSpeed);
            else
            {
                // On an elevator at rest the answer is guarded as on the
                // world's planes: where the impulse that turns only the
                // point's normal speed would give the body energy, it is
                // moved toward the one with the friction at once as far as
                // it takes to give none. Unguarded, it gave a plank
                // tumbling on a still plate's edge up to 2.3 J an answer.
                // One the host drives keeps its answer: guarded, or given
                // the friction at once, a column's foot a plate pushed left
                // it between its meetings, and a run loaded after a step
                // the plate had not met the foot took the plate's face as
                // met (the load cannot tell a driven plate that met a body
                // in its last step from one closing on it) and parted from
                // the unsaved one.
                other->againstFace = MovesAsSet() ? 0 : 2;
                other->SolveColisions(nullptr, col, linearSpeed);
                other->againstFace = 0;
            }
        }
        break;
    default:
        if (theirs == eRole::PLAYER)
        {
            col.normal = -col.normal;
            mover->SolvePlayerVSMover(col, this);
        }
        else if (theirs == eRole::ELEVATOR)
            SolveMoverVsElevator(col, other);
        else if (theirs == eRole::MOVER)
            SolveMoverVsMover(col, other);
        else
            SolveMoverVSObject(col, other);
        break;
    }
    GUARD_END;
}

void cPhysMover::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysMover::SolveColisionWithPlane");
    if (flags & PHYS_STATE_PLAYER)
        SolvePlayerVSPlane(col, surfaceSpeed);
    else
        SolveMoverVSPlane(col, surfaceSpeed);
    GUARD_END;
}

void cPhysMover::GetOutOfColisionWithBody(_tColision& col, cPhysObj* other, int& thisBlocked, int& otherBlocked)
{
    GUARD_BEGIN("cPhysMover::GetOutOfColisionWithBody");
    const float ny = col.normal.y;
    if (ny < PHYS_FLOOR_NORMAL_Y || ((other->flags & PHYS_STATE_PLAYER) && ny > -PHYS_FLOOR_NORMAL_Y))
        flags |= PHYS_STATE_HIT_WALL;
    cPhysObj::GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    GUARD_END;
}

void cPhysMover::GetOutOfColisionWithPlane(_tColision& col, tVect3 surfaceSpeed)
{
    GUARD_BEGIN("cPhysMover::GetOutOfColisionWithPlane");
    if (!PhysIsFloor(col.normal))
    {
        flags |= PHYS_STATE_HIT_WALL;
        cPhysObj::GetOutOfColisionWithPlane(col, surfaceSpeed);
        return;
    }
    AddContact(nullptr, col.normal, surfaceSpeed, col.depth, col.point);
    // Straight up out of a floor or gentle slope, never along it.
    position.y = col.reference.y + col.depth * col.normal.y;
    col.depth = 0.0f;
    GUARD_END;
}

void cPhysMover::SolvePlayerVSPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysMover::SolvePlayerVSPlane");
    GetOutOfColisionWithPlane(col, surfaceSpeed);
    const tVect3 n = col.normal;
    // The speed relative to the plane as this step's pushes will leave it.
    ComputeTotalResultantOfInstantaneousForces();
    const tVect3 u = linearSpeed - surfaceSpeed + (dt * invMass) * instForce;
    const float vn = u | n;
    if (vn < 0.0f)
    {
        if (IsCrushed() && (flags & PHYS_STATE_DAMAGE_ARMED))
        {
            damage += 100.0f;
            return;
        }
        // Only a fall from high enough hurts.
        if (savedState->levelFromGround < 100)
            TakeNoDamage();
    }
    else
    {
        if (n.y > 0.0f)
            linearSpeed -= (linearSpeed | n) * n;
        TakeNoDamage();
    }
    const bool floor = PhysIsFloor(n);
    if (floor)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    if (invMass == 0.0f)
    {
        linearSpeed = nullVect;
        return;
    }
    tVect3 j = nullVect;
    if (!((flags & PHYS_STATE_IN_WATER) && linearSpeed.y >= 0.0f))
        j = (-vn / invMass) * n;
    ApplyColisionImpulse(j, 0, nullVect, 1);
    const float mu = floor ? 100.0f : 0.0f;
    const tVect3 t = u - (u | n) * n;
    if (VectLenSquared(t) > 0.00001f && mu > 0.01f)
    {
        tVect3 f;
        ComputePlayerFriction(t, j, mu, f);
        ApplyColisionImpulse(f, 1, nullVect, 1);
    }
    GUARD_END;
}

void cPhysMover::SolveMoverVSPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysMover::SolveMoverVSPlane");
    GetOutOfColisionWithPlane(col, nullVect);
    col.depth = 0.0f;
    if (invMass == 0.0f)
        return;
    const tVect3 n = col.normal;
    const bool floor = PhysIsFloor(n);
    if (floor)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    const tVect3 u = linearSpeed - surfaceSpeed;
    const float vn = u | n;
    const tVect3 t = u - vn * n;
    if (vn > 0.0f)
        return;
    const tVect3 j = (-vn / invMass) * n;
    ApplyColisionImpulse(j, 0, nullVect, 0);
    float mu = 0.7f;
    const float slide = VectLen(t);
    if (slide < 2.0f)
        mu *= staticFrictionFactor;
    if (slide != 0.0f && mu != 0.0f && floor)
    {
        // Coulomb friction that cannot reverse the slide.
        tVect3 f = (-mu * VectLen(j) / slide) * t;
        const tVect3 stop = t / invMass;
        if (VectLenSquared(stop) < VectLenSquared(f))
            f = -stop;
        ApplyColisionImpulse(f, 1, nullVect, 0);
    }
    GUARD_END;
}

void cPhysMover::SolvePlayerVSPlayer(_tColision& col, cPhysObj* other)
{
    GUARD_BEGIN("cPhysMover::SolvePlayerVSPlayer");
    const tVect3 n = col.normal;
    const tVect3 s1 = linearSpeed, s2 = other->linearSpeed;
    const float d1 = s1 | n, d2 = s2 | n;
    if (d1 < 0.0f && d2 > 0.0f)
        return;
    if (d1 * d2 >= 0.0f)
    {
        // The faster along the normal takes the other's normal speed.
        if (std::fabs(d1) >= std::fabs(d2))
            linearSpeed = s1 - d1 * n + d2 * n;
        else
            other->linearSpeed = s2 - d2 * n + d1 * n;
    }
    else
    {
        linearSpeed = s1 - d1 * n;
        other->linearSpeed = s2 - d2 * n;
    }
    // A player standing on another is held by friction.
    const float mu = std::fabs(n.y) > PHYS_FLOOR_NORMAL_Y ? 50.0f : 0.0f;
    const tVect3 p = (s1 - linearSpeed) / invMass + (s2 - other->linearSpeed) / other->invMass;
    const tVect3 rel = s1 - s2;
    const tVect3 t = rel - (rel | n) * n;
    const float slide = VectLen(t);
    if (slide > 0.0f && VectLenSquared(p) != 0.0f && mu != 0.0f)
    {
        const float m = std::min(mu * VectLen(p), slide / (invMass + other->invMass));
        const tVect3 f = (-m / slide) * t;
        ApplyColisionImpulse(f, 1, nullVect, 0);
        other->ApplyColisionImpulse(-f, 1, nullVect, 0);
    }
    GUARD_END;
}

void cPhysMover::SolvePlayerVSElevator(_tColision& col, cPhysObj* elevator)
{
    GUARD_BEGIN("cPhysMover::SolvePlayerVSElevator");
    col.normal = -col.normal;
    col.reference = position;
    SolveColisionWithPlane(col, elevator->linearSpeed);
    GUARD_END;
}

void cPhysMover::SolveMoverVsElevator(_tColision& col, cPhysObj* elevator)
{
    GUARD_BEGIN("cPhysMover::SolveMoverVsElevator");
    SolvePlayerVSElevator(col, elevator);
    GUARD_END;
}

int cPhysMover::PushAlongNormal(const _tColision& col, cPhysObj* other, float ownShare, tVect3& u, tVect3& j)
{
    GUARD_BEGIN("cPhysMover::PushAlongNormal");
    Wake(this);
    Wake(other);
    const tVect3 n = col.normal;
    if ((linearSpeed | n) < 0.0f && (other->linearSpeed | n) > 0.0f)
        return 0;
    u = ownShare * linearSpeed - other->linearSpeed;
    j = (-(u | n) / (invMass + other->invMass)) * n;
    ApplyColisionImpulse(j, 0, nullVect, 0);
    other->ApplyColisionImpulse(-j, 0, nullVect, 0);
    return 1;
    GUARD_END;
}

void cPhysMover::SolvePlayerVSMover(_tColision& col, cPhysObj* mover)
{
    GUARD_BEGIN("cPhysMover::SolvePlayerVSMover");
    tVect3 u, j;
    PushAlongNormal(col, mover, PLAYER_PUSH, u, j);
    GUARD_END;
}

void cPhysMover::SolveMoverVsMover(_tColision& col, cPhysObj* other)
{
    GUARD_BEGIN("cPhysMover::SolveMoverVsMover");
    tVect3 u, j;
    if (!PushAlongNormal(col, other, 1.0f, u, j))
        return;
    const tVect3 t = u - (u | col.normal) * col.normal;
    const float slide = VectLen(t);
    if (slide > 0.0f && VectLenSquared(j) > 0.0f)
    {
        const float m = std::min(0.7f * VectLen(j), slide / (invMass + other->invMass));
        const tVect3 f = (-m / slide) * t;
        ApplyColisionImpulse(f, 1, nullVect, 0);
        other->ApplyColisionImpulse(-f, 1, nullVect, 0);
    }
    GUARD_END;
}

void cPhysMover::SolvePlayerVSObject(_tColision& col, cPhysObj* object)
{
    GUARD_BEGIN("cPhysMover::SolvePlayerVSObject");
    TakeNoDamage();
    if (BodiesSeparating(object, col))
        return;
    // Something lighter than twice this body, free to be pushed, is carried.
    if (object->invMass != 0.0f && invMass * 0.5f < object->invMass && (object->flags & PHYS_STATE_KEEP_SPEEDS))
    {
        object->linearSpeed = linearSpeed;
        object->angularSpeed = nullVect;
        return;
    }
    const tVect3 n = col.normal;
    const tVect3 r = col.point - object->position;
    const tVect3 w = object->linearSpeed + (object->angularSpeed ^ r);
    const tVect3 u = PLAYER_PUSH * linearSpeed - w;
    position -= (PLAYER_BACK_OFF * dt * (linearSpeed | n)) * n;
    tVect3 turn;
    VectMul3x33(r ^ n, object->invInertiaWorld, turn);
    const float d = invMass + object->invMass + ((turn ^ r) | n);
    if (d == 0.0f)
        return;
    const tVect3 j = (-(u | n) / d) * n;
    ApplyColisionImpulse(j, 0, nullVect, 0);
    object->ApplyColisionImpulse(-j, 0, nullVect, 0);
    GUARD_END;
}

void cPhysMover::SolveMoverVSObject(_tColision& col, cPhysObj* object)
{
    GUARD_BEGIN("cPhysMover::SolveMoverVSObject");
    SolvePlayerVSObject(col, object);
    GUARD_END;
}

void cPhysMover::ComputePlayerFriction(const tVect3& tangentialSpeed, const tVect3&, float, tVect3& out)
{
    out = -tangentialSpeed / invMass;
}
