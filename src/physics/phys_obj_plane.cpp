#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"
#include "physics/phys_obj_impulse.h"

void cPhysObj::SolveColisionWithPlane(_tColision& col, const tVect3& surfaceSpeed)
{
    GUARD_BEGIN("cPhysObj::SolveColisionWithPlane");
    SolvePlaneContact(col, surfaceSpeed, PHYS_PLANE_SPEED_KEEP);
    GUARD_END;
}

int cPhysObj::SolvePlaneContact(_tColision& col, const tVect3& surfaceSpeed, float speedKeep)
{
    GUARD_BEGIN("cPhysObj::SolvePlaneContact");
    const tVect3 n = col.normal;
    GetOutOfColisionWithPlane(col, nullVect);
    if (n.y > PHYS_GROUND_NORMAL_Y)
    {
        levelFromGround = 0;
        touchedPlane = 1;
    }
    contactArm = col.point - position;
    Truncate5(contactArm, 5);
    const tVect3 r = contactArm;
    ApplyPenalty(n, 0);
    // A body the host holds at a speed keeps it between the host's
    // settings, however many steps its frame takes: the hold bears what
    // the contact takes, as it bears the friction below.
    if (!speedHeld)
        linearSpeed *= speedKeep;

    const tVect3 vrel = linearSpeed + (angularSpeed ^ r) - surfaceSpeed;
    const float vn = vrel | n;
    if (vn >= 0.0f)
        return 0;
    // An immovable body (K zero) or a singular K takes no impulse.
    m3x3 invK;
    const m3x3 k = phys_impulse::CollisionMatrix(invMass, r, invInertiaWorld);
    if (invMass == 0.0f || !phys_impulse::InvertCollisionMatrix(k, invK))
        return 0;
    const tVect3 vt = vrel - vn * n;
    const float slide = VectLen(vt);
    // A free body sliding on an immovable body's face takes its normal
    // impulse and its friction at once, together, the friction bounded by
    // Coulomb against that normal impulse. The impulse that only turns the
    // point's normal speed keeps its slide whole through a part across n
    // that no friction bounds, which can drive the slide on; and the
    // friction, left as a force for the next step, meets a body that has
    // turned onto another edge by then: a plank tumbling down a ramp gained
    // up to 10 J a landing, a box flung off a fast carrier up to 180 J
    // landing on the floor on an edge. On the world's planes a sliding body
    // keeps that impulse wherever it gives no energy (heaps of boxes given
    // the friction at once never settled); where it would give some, it is
    // moved toward the impulse with the friction at once as far as it takes
    // to give none, and the friction left for the next step shrinks with
    // it, so the answer changes smoothly from one to the other. A vehicle's
    // hull keeps its own friction rule (its wheels take the grip), and a
    // body the host holds at a speed takes none.
    const bool coulomb =
        slide > 0.001f && (againstFace == 1 || againstFace == 2) && !speedHeld && objType != PHYS_OBJ_VEHICLE;
    const tVect3 dv = (-(1.0f + PlaneRestitution(n)) * vn) * n;
    tVect3 j;
    VectMul3x33(dv, invK, j);
    float share = 0.0f;
    if (coulomb && (againstFace == 1 || phys_impulse::EnergyGiven(k, vrel, j) > 0.0f))
    {
        float mu = frictionCoef;
        if (slide < 1.0f && !HostDrives())
            mu *= staticFrictionFactor;
        const tVect3 jc = phys_impulse::ContactImpulse(k, vrel, n, PlaneRestitution(n), std::fmax(mu, 0.0f));
        share = againstFace == 1 ? 1.0f : phys_impulse::ShareToGiveNoEnergy(k, vrel, j, jc);
        if (share == 1.0f)
        {
            j = jc;
            const tVect3 jn = (j | n) * n;
            ApplyColisionImpulse(jn, 0, r, 1);
            ApplyColisionImpulse(j - jn, 0, r, 0);
            frictionImpulse = VectLen(j - jn);
            return 1;
        }
        j += share * (jc - j);
    }
    // The face of a free body a plane holds shares no friction with it, as
    // two free bodies share none: where the impulse would give energy it is
    // moved toward the normal impulse, as far as it takes to give none. Kept
    // whole there, a box falling spinning onto a box lying on the floor was
    // thrown off it faster than it came (25 J in one answer).
    else if (againstFace == 3 && !speedHeld && objType != PHYS_OBJ_VEHICLE)
        j = phys_impulse::GivingNoEnergy(k, vrel, j, n, PlaneRestitution(n));
    ApplyColisionImpulse(j, 0, r, 1);

    // A body the host holds at a speed goes at it: what holds it bears the
    // friction (and its turn), as a kinematic body's contacts never slow it.
    if (slide > 0.001f && frictionCoef > 0.0f && !speedHeld)
    {
        const tVect3 t = vt / slide;
        tVect3 f;
        int stopped;
        ComputeFrictionImpulse(j, dt, f, t, vt, stopped);
        ApplyColisionImpulse((1.0f - share) * f, 1, r, 1);
        return 1;
    }
    linearSpeed -= (linearSpeed | n) * n;
    ApplyPenalty(n, 1);
    return 0;
    GUARD_END;
}

void cPhysObj::GetOutOfColisionWithPlane(_tColision& col, tVect3 planePoint)
{
    GUARD_BEGIN("cPhysObj::GetOutOfColisionWithPlane");
    const tVect3 n = col.normal;
    AddContact(nullptr, n, planePoint, col.depth, col.point);
    position -= (position | n) * n;
    position += ((col.reference | n) + col.depth) * n;
    col.depth = 0.0f;
    GUARD_END;
}

void cPhysObj::ApplyPenalty(const tVect3& n, int transfer)
{
    GUARD_BEGIN("cPhysObj::ApplyPenalty");
    const tVect3 w = angularSpeed;
    const tVect3 wn = (w | n) * n;
    const tVect3 wt = w - wn;
    float kn = normalSpinKeep;
    if (VectLenSquared(wn) < 0.5f)
        kn /= slowNormalSpinDivisor;
    float kt = tangentSpinKeep;
    if (VectLenSquared(wt) < 0.5f)
        kt /= slowTangentSpinDivisor;
    angularSpeed = kn * wn + kt * wt;
    if (transfer)
        linearSpeed += (w - angularSpeed) ^ contactArm;
    GUARD_END;
}

void cPhysObj::ApplyColisionImpulse(const tVect3& j, int asForce, const tVect3& arm, int record)
{
    GUARD_BEGIN("cPhysObj::ApplyColisionImpulse");
    if (!asForce)
    {
        linearSpeed += invMass * j;
        tVect3 dw;
        VectMul3x33(arm ^ j, invInertiaWorld, dw);
        angularSpeed += dw;
        if (record)
        {
            normalImpulse = VectLen(j);
            ApplyAbsoluteImpulse(&normalImpulse, 0, 1);
        }
    }
    else
    {
        AddInstForce(j / dt, arm);
        if (record)
        {
            frictionImpulse = VectLen(j);
            ApplyAbsoluteImpulse(&frictionImpulse, 1, 1);
        }
    }
    GUARD_END;
}

void cPhysObj::ApplyAbsoluteImpulse(float* magnitude, int kind, int)
{
    GUARD_BEGIN("cPhysObj::ApplyAbsoluteImpulse");
    if (!(flags & PHYS_STATE_DAMAGE_ARMED) || kind != 0 || !magnitude)
        return;
    const float change = invMass * *magnitude;
    if (change >= 7.75f)
        damage += change;
    GUARD_END;
}

void cPhysObj::ComputeFrictionImpulse(const tVect3& normalImpulse_, float step, tVect3& out, const tVect3& t,
                                      const tVect3& vt, int& stopped)
{
    GUARD_BEGIN("cPhysObj::ComputeFrictionImpulse");
    // The factor holds a slow slide still. A body the host pushes or holds
    // in this frame slides on at its own coefficient: held back by seven
    // times it, a box pushed along tipped over its leading edge.
    float mu = frictionCoef;
    if (VectLenSquared(vt) < 1.0f && !HostDrives())
        mu *= staticFrictionFactor;
    FrictionImpulseWithCoef(mu, normalImpulse_, step, out, t, vt, stopped);
    GUARD_END;
}

void cPhysObj::FrictionImpulseWithCoef(float mu, const tVect3& normalImpulse_, float step, tVect3& out,
                                       const tVect3& t, const tVect3& vt, int& stopped)
{
    GUARD_BEGIN("cPhysObj::FrictionImpulseWithCoef");
    stopped = 0;
    tVect3 ff = -t * (VectLen(normalImpulse_) / step * mu);
    ComputeTotalResultantOfInstantaneousForces();
    ComputeTotalMomentumOfInstantaneousForces(nullVect);
    const tVect3& r = contactArm;
    tVect3 permAcc, frictionAcc;
    VectMul3x33(permTorque, invInertiaWorld, permAcc);
    VectMul3x33(r ^ ff, invInertiaWorld, frictionAcc);
    const tVect3 a = invMass * (instForce + ff) + (permAcc ^ r) + (frictionAcc ^ r);
    const float at = a | t;
    if (at != 0.0f)
    {
        const float ts = -(vt | t) / at;
        if (ts >= 0.0f && ts < step)
        {
            ff *= ts / step;
            stopped = 1;
        }
    }
    out = ff * step;
    GUARD_END;
}
