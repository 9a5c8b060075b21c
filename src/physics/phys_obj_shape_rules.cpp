#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj_mover.h"
#include "physics/phys_obj_shapes.h"
#include "physics/phys_world_params.h"

namespace {

// Contact speeds below this along the floor count as rolling.
constexpr float SPHERE_ROLLING_SPEED = 0.0005f;
// Below this squared contact speed (1.5 m/s) the static coefficient holds.
constexpr float SPHERE_STATIC_SPEED_SQ = 2.25f;

} // namespace

// ---------------------------------------------------------------- cylinder

void cPhysCilinder::SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysCilinder::SolveColisions");
    if (!other)
    {
        SolveColisionWithPlane(col, surfaceSpeed);
        return;
    }
    if (other->objType == PHYS_OBJ_MOVER)
    {
        col.normal = -col.normal;
        col.reference = position;
        SolveColisionWithPlane(col, other->linearSpeed);
        return;
    }
    int thisBlocked = 0, otherBlocked = 0;
    GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    if (thisBlocked || otherBlocked)
    {
        SolveColisionAcording2ColisionPlanes(thisBlocked, otherBlocked, other, col);
        return;
    }
    tVect3 j;
    ComputeB2BColisionImpulse(col.normal, col.point, j, other);
    const tVect3 r1 = col.point - position;
    const tVect3 r2 = col.point - other->position;
    ApplyPairImpulse(j, r1);
    other->ApplyPairImpulse(-j, r2);
    flags |= PHYS_STATE_COLLIDED;
    other->flags |= PHYS_STATE_COLLIDED;
    Truncate5(linearSpeed, 5);
    Truncate5(angularSpeed, 5);
    Truncate5(other->linearSpeed, 5);
    Truncate5(other->angularSpeed, 5);
    FilterColisionSpeeds();
    other->FilterColisionSpeeds();
    GUARD_END;
}

void cPhysCilinder::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysCilinder::SolveColisionWithPlane");
    // An immovable cylinder (reached through a player or a mover) is neither
    // moved nor given an impulse or friction: the impulse below divides by
    // invMass.
    if (invMass == 0.0f)
        return;
    GetOutOfColisionWithPlane(col, nullVect);
    const tVect3 n = col.normal;
    const bool floor = PhysIsFloor(n);
    if (floor)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    const tVect3 u = linearSpeed - surfaceSpeed;
    const float vn = u | n;
    if (vn >= 0.0f)
        return;
    const tVect3 j = (-(1.0f + restitution) * vn / invMass) * n;
    // The slide over the surface: a platform moving under the cylinder
    // carries it by its friction (taken against the world, a cylinder was
    // held still while the platform slid away under it).
    // Friction acts on every slide: below a threshold a slow slide went on
    // frictionless for ever (2 cm/s on a level floor), though friction
    // stops one that slow well within a step. What it takes from the slide
    // it also takes from the step's move, which the integration made at the
    // speed before it: a cylinder its friction holds on a ramp crept down
    // it by its weight's pull over each step (4 cm/s on a 23 degree ramp).
    // The position goes on at the speed the answer leaves, as the speeds
    // are answered before the positions move in other solvers.
    const tVect3 t = u - (u | n) * n;
    if (VectLenSquared(t) > 0.0f && frictionCoef != 0.0f && floor)
    {
        const tVect3 before = linearSpeed;
        // Coulomb friction over the step, bounded by the push that stopped
        // the approach. The weight and the other forces are already in the
        // speed from the step's integration: added again here, they pulled
        // a cylinder down a ramp its friction holds, and down a steeper one
        // faster than its weight less friction.
        const tVect3 e = Unit(t);
        const tVect3 f = (-frictionCoef * VectLen(j) / dt) * e;
        const tVect3 a = invMass * f;
        const float ea = e | a;
        const float s = ea != 0.0f ? -(e | u) / ea : 0.0f;
        if (s > 0.0f && s < dt)   // the slide ends within the step
            linearSpeed = (linearSpeed | n) * n + (surfaceSpeed - (surfaceSpeed | n) * n);
        else
            linearSpeed += (ea * dt) * e;
        const tVect3 taken = linearSpeed - before;
        position += dt * (taken - (taken | n) * n);
    }
    linearSpeed += invMass * j;
    Truncate5(linearSpeed, truncDigits);
    FilterColisionSpeeds();
    GUARD_END;
}

// ---------------------------------------------------------------- sphere

void cPhysSphere::SolveColisions(cPhysObj* other, _tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysSphere::SolveColisions");
    if (!other)
    {
        SolveColisionWithPlane(col, surfaceSpeed);
        return;
    }
    if (other->objType == PHYS_OBJ_MOVER)
    {
        col.normal = -col.normal;
        SolveColisionWithPlane(col, other->linearSpeed);
        return;
    }
    if (other->objType != PHYS_OBJ_SPHERE)
    {
        // The other body answers the contact, seen from its side.
        col.normal = -col.normal;
        other->SolveColisions(this, col, nullVect);
        return;
    }
    tVect3 r1 = col.point - position;
    tVect3 r2 = col.point - other->position;
    Truncate5(r1, 5);
    Truncate5(r2, 5);
    int thisBlocked = 0, otherBlocked = 0;
    GetOutOfColisionWithBody(col, other, thisBlocked, otherBlocked);
    if (thisBlocked || otherBlocked)
    {
        SolveColisionAcording2ColisionPlanes(thisBlocked, otherBlocked, other, col);
        return;
    }
    // The impulse of the pair's masses, as between any two bodies: the
    // approach times (1 + restitution) taken as an impulse, with no mass,
    // gave two light balls back more speed than they met with (two of 1 kg
    // meeting at 1 m/s each parted at 1.6 m/s each). Balls not approaching
    // are given none.
    tVect3 j;
    ComputeB2BColisionImpulse(col.normal, col.point, j, other);
    ApplyPairImpulse(j, r1);
    other->ApplyPairImpulse(-j, r2);
    GUARD_END;
}

void cPhysSphere::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysSphere::SolveColisionWithPlane");
    // An immovable sphere has no impulse to take and is not moved.
    if (invMass == 0.0f)
        return;
    const tVect3 n = col.normal;
    if (PhysIsFloor(n))
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    contactArm = col.point - position;
    Truncate5(contactArm, truncDigits);
    GetOutOfColisionWithPlane(col, nullVect);
    tVect3 u = linearSpeed + (angularSpeed ^ contactArm) - surfaceSpeed;
    if ((u | n) >= 0.0f)
        return;
    Truncate5(u, truncDigits);
    tVect3 t = u - (u | n) * n;
    Truncate5(t, truncDigits);
    float mu = frictionCoef;
    if (VectLenSquared(u) < SPHERE_STATIC_SPEED_SQ)
        mu *= staticFrictionFactor;
    tVect3 j;
    const float slide = VectLen(t);
    if (slide <= SPHERE_ROLLING_SPEED || mu <= 0.0f)
    {
        // Rolling (or frictionless): the normal impulse through the centre.
        ApplyPenalty(n, 1);
        ComputeColisionImpulse(n, j, surfaceSpeed);
        Truncate5(j, truncDigits);
        ApplyColisionImpulse(j, 0, nullVect, 1);
        return;
    }
    const tVect3 e = t / slide;
    ComputeColisionImpulse(n, j, surfaceSpeed);
    Truncate5(j, truncDigits);
    const tVect3 jd = j / dt;
    tVect3 f = (-mu * VectLen(jd)) * e;
    Truncate5(f, truncDigits);
    // The contact point's acceleration under the friction and the normal push.
    const tVect3& r = contactArm;
    tVect3 spinF, spinN;
    VectMul3x33(r ^ f, invInertiaWorld, spinF);
    VectMul3x33(r ^ jd, invInertiaWorld, spinN);
    const tVect3 a = invMass * (f + jd) + (spinF ^ r) + (spinN ^ r);
    const float ea = e | a;
    // The time the slide takes to stop: the slide's own speed, not the
    // contact's speed along e. The rounded e is not quite level with the
    // plane, and a ball landing fast with a slide of millimetres a second
    // read part of its fall as sliding the other way: a stop time below
    // zero, so the full static friction (seven times the coefficient, of
    // the landing's push) flung it sideways at metres a second.
    const float s = ea != 0.0f ? -slide / ea : -1.0f;
    if (s > 0.0f && s < dt)
        f *= s / dt;   // the friction just stops the slide
    else if (s == 0.0f)
    {
        f = nullVect;
        linearSpeed -= t;
    }
    ApplyPenalty(n, 0);
    ApplyColisionImpulse(j, 0, contactArm, 1);
    ApplyColisionImpulse(f * dt, 1, contactArm, 1);
    GUARD_END;
}

void cPhysSphere::ApplyPenalty(const tVect3& n, int transfer)
{
    GUARD_BEGIN("cPhysSphere::ApplyPenalty");
    const tVect3 w = angularSpeed;
    const tVect3 wn = (w | n) * n;
    float kn = normalSpinKeep;
    if (VectLenSquared(wn) < 0.5f)
        kn /= slowNormalSpinDivisor;
    angularSpeed = w - (1.0f - kn) * wn;
    if (transfer)
        linearSpeed += (w - angularSpeed) ^ contactArm;
    GUARD_END;
}
