/*
 * Moves a body by linear motion alone and passes the impulses it takes on to damage.
 * ComputeForcesAndTorques must run before Integrate, which turns the resultant into speed and
 * position. Collision rules then call ApplyColisionImpulse, which changes the speed at once or
 * leaves a force for the next step. With invMass 0, neither forces nor impulses change
 * linearSpeed.
 */
#include "physics/phys_obj_mover.h"

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_world_params.h"

namespace {

// The mover's drag per unit of airFriction, inverse mass and time.
constexpr float MOVER_AIR_DRAG = 61.3f;
// Impacts from bodies count this many times towards damage.
constexpr float BODY_IMPACT_DAMAGE_FACTOR = 3.0f;

} // namespace

cPhysMover::cPhysMover()
{
    GUARD_BEGIN("cMover::cMover");
    // During construction this binds to this class's Init, even when a derived class overrides it.
    Init();
    GUARD_END;
}

cPhysMover::cPhysMover(float m) : cPhysObj(m)
{
    Init();
}

cPhysMover::cPhysMover(float m, const tVect3& p) : cPhysObj(m, p)
{
    Init();
}

cPhysMover::cPhysMover(float m, const tVect3& p, const tVect3& v) : cPhysObj(m, p, v)
{
    Init();
}

void cPhysMover::Init()
{
    GUARD_BEGIN("cPhysMover::Init");
    tVect3 weight = nullVect;
    if (invMass != 0.0f)
    {
        mass = 1.0f / invMass;
        weight = tVect3(0.0f, world.gravity * mass, 0.0f);
    }
    PutPermForce(weightForceId, weight);
    PutPermForce(reservedForceId, nullVect);
    PutPermForce(thirdForceId, nullVect);
    objType = PHYS_OBJ_MOVER;
    GUARD_END;
}

void cPhysMover::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysMover::ComputeForcesAndTorques");
    totalResultantOfForces();
    GUARD_END;
}

void cPhysMover::Integrate(float step)
{
    GUARD_BEGIN("cPhysMover::Integrate");
    // Stored first: the drag below and later collision forces (j / dt) both read it.
    dt = step;
    linearSpeed += step * invMass * force;
    ApplyLinearAirFriction();
    // Added after the drag, so pending speed enters undamped.
    linearSpeed += pendingSpeed;
    Truncate5(linearSpeed, 5);
    FilterSpeeds(0, 12.0f, 5.0f);
    lastPosition = position;
    lastLinearSpeed = linearSpeed;
    position += step * linearSpeed;
    nInstForces = 0;
    pendingSpeed = nullVect;
    GUARD_END;
}

void cPhysMover::ApplyLinearAirFriction()
{
    if (levelFromGround == PHYS_LEVEL_UNSUPPORTED && invMass != 0.0f)
        linearSpeed -= linearSpeed * (MOVER_AIR_DRAG * airFriction * invMass * dt);
}

void cPhysMover::SetMass(float m)
{
    GUARD_BEGIN("cPhysMover::SetMass");
    if (m != 0.0f)
    {
        // Needs the old invMass, so it precedes the assignment below: going from 80 to 40 scales
        // the weight by 40 / 80 = 0.5.
        if (weightForceId >= 0 && weightForceId < PHYS_MAX_PERM_FORCES)
            ModifyPermForce(weightForceId, permForces[weightForceId].force * (m * invMass));
        invMass = 1.0f / m;
        return;
    }
    invMass = 0.0f;
    ModifyPermForce(weightForceId, nullVect);
    levelFromGround = 0;
    GUARD_END;
}

int cPhysMover::TestStop()
{
    GUARD_BEGIN("cPhysMover::TestStop");
    if (!(flags & (PHYS_STATE_ACTIVE | PHYS_STATE_MET_OBJECT)))
        return 1;
    const float s2 = VectLenSquared(linearSpeed + pendingSpeed);
    const bool keepSpeeds = (flags & PHYS_STATE_KEEP_SPEEDS) != 0;
    if (invMass == 0.0f && keepSpeeds)
        return s2 < 0.01f ? 1 : 0;
    // An airborne body can be momentarily slow, as at the top of a jump, and must not stop there.
    if (levelFromGround >= PHYS_LEVEL_UNSUPPORTED)
        return 0;
    if (s2 < 0.25f)
        return 1;
    // Reached when pendingSpeed lifts the sum to 0.25 or more; an elevator without keepSpeeds is
    // judged on linearSpeed alone.
    return invMass == 0.0f && !keepSpeeds && VectLenSquared(linearSpeed) < 0.25f ? 1 : 0;
    GUARD_END;
}

void cPhysMover::ApplyColisionImpulse(const tVect3& j, int asForce, const tVect3& arm, int kind)
{
    GUARD_BEGIN("cPhysMover::ApplyColisionImpulse");
    float length;
    if (!asForce)
    {
        linearSpeed += invMass * j;
        tVect3 dw;
        VectMul3x33(arm ^ j, invInertiaWorld, dw);
        angularSpeed += dw;
        normalImpulse = length = VectLen(j);
    }
    else
    {
        // Over a next step of equal dt this force changes the speed by invMass * j.
        AddInstForce(j / dt, arm);
        frictionImpulse = length = VectLen(j);
    }
    ApplyAbsoluteImpulse(&length, asForce != 0 ? 1 : 0, kind);
    GUARD_END;
}

void cPhysMover::ApplyAbsoluteImpulse(float* magnitude, int asForce, int kind)
{
    GUARD_BEGIN("cPhysMover::ApplyAbsoluteImpulse");
    if (!magnitude)
        return;
    // Scaling a copy leaves the caller's magnitude intact. For kind 0, a speed change of 2.6
    // counts as 7.8, past the base class's 7.75 threshold.
    float value = *magnitude;
    if (kind == 0)
        value *= BODY_IMPACT_DAMAGE_FACTOR;
    cPhysObj::ApplyAbsoluteImpulse(&value, asForce, kind);
    GUARD_END;
}
