/*
 * Moves a body through a step and manages its speeds, mass and saved states. Integration changes
 * the speeds first, limits them, and moves the body with the new values; Rotate then turns it and
 * brings the world inverse inertia up to date. SetMass rescales inertia and weight together, with
 * an inverse mass of 0 standing for an immovable body. Two state buffers, swapped by pointer, let
 * the pose be taken back.
 */
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"

void cPhysObj::Integrate(float step)
{
    GUARD_BEGIN("cPhysObj::Integrate");
    if (flags & PHYS_STATE_FROZEN)
        return;
    IntegrateUnfrozen(step);
    GUARD_END;
}

void cPhysObj::IntegrateUnfrozen(float step)
{
    GUARD_BEGIN("cPhysObj::IntegrateUnfrozen");
    dt = step;
    // With invMass 0.5, force (0, -20, 0) and step 0.02, a body at rest gains -0.2 in y and then
    // moves by -0.004 in this same step.
    linearSpeed += invMass * force * step;
    tVect3 angularAcc;
    VectMul3x33(torque, invInertiaWorld, angularAcc);
    angularSpeed += step * angularAcc;
    // pendingSpeed is a change of speed, not an acceleration, so it is added whole and not scaled
    // by the step.
    linearSpeed += pendingSpeed;
    // Cutting to five decimals turns components below 0.00001 into 0, so tiny leftovers do not
    // keep the body creeping.
    Truncate5(linearSpeed, 5);
    Truncate5(angularSpeed, 5);
    // The limits come after all additions and before the move, so that no step goes beyond
    // maxLinearSpeed times step. The two numbers are not read.
    FilterSpeeds(0, 12.0f, 5.0f);
    position += step * linearSpeed;
    // This is the position after the move, not the one the step began with.
    lastPosition = position;
    lastLinearSpeed = linearSpeed;
    Rotate(step * angularSpeed);
    // The instantaneous forces are spent here; permanent ones stay in their table and are summed
    // again next time.
    nInstForces = 0;
    force = torque = pendingSpeed = nullVect;
    GUARD_END;
}

void cPhysObj::SetMaxSpeeds(float linear, float angular)
{
    maxLinearSpeed = linear;
    maxAngularSpeed = angular;
}

void cPhysObj::FilterSpeeds(int mode, float, float)
{
    GUARD_BEGIN("cPhysObj::FilterSpeeds");
    if (mode != 0)
        return;
    const float angular = VectLen(angularSpeed);
    const float linear = VectLen(linearSpeed);
    // The whole vector is scaled, which keeps its direction: speed 10 with a limit of 5 is halved.
    // A speed of 0 never gets to the division.
    if (linear > maxLinearSpeed)
        linearSpeed *= maxLinearSpeed / linear;
    if (angular > maxAngularSpeed)
        angularSpeed *= maxAngularSpeed / angular;
    GUARD_END;
}

void cPhysObj::Filter1(float& value, float limit)
{
    if (value > limit)
        value = limit;
    else if (value < -limit)
        value = -limit;
}

// Limits each axis by itself, so the direction can change: (10, 1, 0) with limit 5 becomes (5, 1,
// 0).
void cPhysObj::Filter2(tVect3& v, float limit)
{
    Filter1(v.x, limit);
    Filter1(v.y, limit);
    Filter1(v.z, limit);
}

// Acts only above a speed of 2.5 (6.25 squared): 3 becomes 2.94. The factor applies per call,
// whatever the step.
void cPhysObj::ApplyLinearAirFriction()
{
    if (VectLenSquared(linearSpeed) > 6.25f)
        linearSpeed *= 0.98f;
}

void cPhysObj::ApplyAngularAirFriction()
{
    if (VectLenSquared(angularSpeed) > 6.25f)
        angularSpeed *= 0.97f;
}

// The maximum speeds are not applied here but at the next integration.
void cPhysObj::SetLinearSpeed(const tVect3& v)
{
    GUARD_BEGIN("cPhysObj::SetLinearSpeed");
    linearSpeed = v;
    ForceActivate();
    GUARD_END;
}

void cPhysObj::SetLinearSpeed(float x, float y, float z)
{
    SetLinearSpeed(tVect3(x, y, z));
}

void cPhysObj::SetAngularSpeed(const tVect3& w)
{
    GUARD_BEGIN("cPhysObj::SetAngularSpeed");
    angularSpeed = w;
    ForceActivate();
    GUARD_END;
}

void cPhysObj::SetAngularSpeed(float x, float y, float z)
{
    SetAngularSpeed(tVect3(x, y, z));
}

void cPhysObj::Rotate(const tVect3& rotation)
{
    GUARD_BEGIN("cPhysObj::Rotate");
    lastRotation = rotation;
    // The truncated rotation is the one applied, so lastRotation matches the turn really made.
    Truncate5(lastRotation, truncDigits);
    cBasis turn;
    turn.rotate(lastRotation);
    m3x3 turned;
    // The rows of orientation are the body axes, so a turn multiplied on the right turns each of
    // them in world space.
    MatMul3x3(orientation, turn.orientation, turned);
    orientation = turned;
    SetInvInertia();
    GUARD_END;
}

void cPhysObj::Rotate(float scale, const tVect3& v)
{
    Rotate(scale * v);
}

void cPhysObj::SetInvInertia()
{
    GUARD_BEGIN("cPhysObj::SetInvInertia");
    // An immovable body keeps the zero inverse inertia that SetMass gave it.
    if (invMass == 0.0f)
        return;
    const float ix = inertia.m[0][0], iy = inertia.m[1][1], iz = inertia.m[2][2];
    // A zero on the diagonal (a shape of no size, or after Lock and Unlock)
    // has no inverse: the old value stays.
    if (ix == 0.0f || iy == 0.0f || iz == 0.0f)
        return;
    // World torques reach the body frame through the transposed orientation
    // (its rows are the body axes): R^T diag(1/I) R.
    const float d[3] = {1.0f / ix, 1.0f / iy, 1.0f / iz};
    // Example: with 1/I of 1, 0.5 and 0.25 and the body turned a quarter about z, its y axis lies
    // along world x, so the first diagonal entry becomes 0.5 and the second 1.
    const m3x3& r = orientation;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            invInertiaWorld.m[i][j] = r.m[0][i] * d[0] * r.m[0][j] + r.m[1][i] * d[1] * r.m[1][j] +
                                      r.m[2][i] * d[2] * r.m[2][j];
    GUARD_END;
}

namespace {

void Scale(m3x3& m, float k)
{
    for (auto& row : m.m)
        for (float& e : row)
            e *= k;
}

} // namespace

// Leaves the mass field alone, which is how Unlock finds the value again. k needs the old invMass,
// so that is replaced last. Going from mass 2 to 6 gives k = 3: inertia and weight triple, and the
// inverse inertia falls to a third.
void cPhysObj::SetMass(float m)
{
    GUARD_BEGIN("cPhysObj::SetMass");
    if (m <= 0.00001f)
    {
        invMass = 0.0f;
        inertia = invInertiaWorld = o3x3;
        levelFromGround = 0;
        ModifyPermForce(weightForceId, nullVect);
        return;
    }
    // k = new mass / old mass; an immovable body has no inertia or weight
    // to rescale, so they all become zero.
    const float k = m * invMass;
    Scale(inertia, k);
    Scale(invInertiaWorld, k != 0.0f ? 1.0f / k : 0.0f);
    // The id is checked here because the old force is read from its slot before ModifyPermForce
    // can test it.
    if (weightForceId >= 0 && weightForceId < PHYS_MAX_PERM_FORCES)
        ModifyPermForce(weightForceId, k * permForces[weightForceId].force);
    invMass = 1.0f / m;
    GUARD_END;
}

void cPhysObj::Lock()
{
    GUARD_BEGIN("cPhysObj::Lock");
    SetMass(0.0f);
    SetLinearSpeed(nullVect);
    SetAngularSpeed(nullVect);
    GUARD_END;
}

void cPhysObj::Unlock()
{
    GUARD_BEGIN("cPhysObj::Unlock");
    SetMass(mass);
    GUARD_END;
}

// Swaps the pointers without copying, so savedState now points at the older snapshot, ready for
// SetState to overwrite.
void cPhysObj::BackupState()
{
    cPhysState* t = savedState;
    savedState = prevState;
    prevState = t;
}

void cPhysObj::SetState()
{
    GUARD_BEGIN("cPhysObj::SetState");
    BackupState();
    savedState->orientation = orientation;
    savedState->position = position;
    savedState->linearSpeed = linearSpeed;
    savedState->angularSpeed = angularSpeed;
    savedState->auxBasis = auxBasis;
    savedState->levelFromGround = levelFromGround;
    savedState->invInertiaWorld = invInertiaWorld;
    GUARD_END;
}

// Goes back to the snapshot before the latest SetState. Only the pose returns; the speeds keep
// their present values.
void cPhysObj::Return2PrevState()
{
    GUARD_BEGIN("cPhysObj::Return2PrevState");
    position = prevState->position;
    orientation = prevState->orientation;
    auxBasis = prevState->auxBasis;
    GUARD_END;
}

void cPhysObj::Truncate1(tVect3& v, float tolerance)
{
    Truncate2(v.x, tolerance);
    Truncate2(v.y, tolerance);
    Truncate2(v.z, tolerance);
}

void cPhysObj::Truncate2(float& value, float tolerance)
{
    if (std::fabs(value) <= tolerance)
        value = 0.0f;
}

// Cuts toward zero, not to the nearest: at 2 digits 1.239 gives 1.23 and -1.239 gives -1.23.
// Digits outside 0 to 9 are clamped to stay within the table.
void cPhysObj::Truncate4(float& value, int digits)
{
    static const float scales[10] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
    const float scale = scales[digits < 0 ? 0 : (digits > 9 ? 9 : digits)];
    value = std::trunc(value * scale) / scale;
}

void cPhysObj::Truncate5(tVect3& v, int digits)
{
    Truncate4(v.x, digits);
    Truncate4(v.y, digits);
    Truncate4(v.z, digits);
}

void cPhysObj::Truncate3(m3x3& m, int digits)
{
    for (auto& row : m.m)
        for (float& e : row)
            Truncate4(e, digits);
}
