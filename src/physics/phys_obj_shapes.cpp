/*
 * Gives box, cylinder and sphere bodies their mass properties, their motion over a step and, for
 * the last two, a rest test. Each constructor stores the dimensions and then runs Init, which
 * derives the inertia of box and sphere and registers the weight as a permanent force. In a step
 * ComputeForcesAndTorques has to total the forces before Integrate turns them into speed and
 * movement.
 */
#include "physics/phys_obj_shapes.h"

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_world_params.h"

namespace {

constexpr float ONE_TWELFTH = 0.083333336f;

// 1 / value, 0 for a zero value (a flat shape has no inverse inertia there).
float Reciprocal(float value)
{
    return value != 0.0f ? 1.0f / value : 0.0f;
}

void SetDiagonal(m3x3& m, float x, float y, float z)
{
    m = o3x3;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
}

// The weight is gravity times mass, so the invMass factor in Integrate cancels and bodies of
// different mass gain the same speed. At invMass 0.1 the force is 10 times gravity.
tVect3 WeightOf(float invMass)
{
    return invMass != 0.0f ? tVect3(0.0f, world.gravity / invMass, 0.0f) : nullVect;
}

} // namespace

// ---------------------------------------------------------------- box

cPhysParalelipiped::cPhysParalelipiped()
{
    dimensions = tVect3(2.0f, 2.0f, 2.0f);
    Init();
}

cPhysParalelipiped::cPhysParalelipiped(float m) : cPhysObj(m)
{
    dimensions = tVect3(2.0f, 2.0f, 2.0f);
    Init();
}

cPhysParalelipiped::cPhysParalelipiped(float m, float x, float y, float z) : cPhysObj(m)
{
    // Has to come before Init, which derives the inertia from the sides.
    dimensions = tVect3(x, y, z);
    Init();
}

cPhysParalelipiped::cPhysParalelipiped(float m, float x, float y, float z, const tVect3& p) : cPhysObj(m, p)
{
    dimensions = tVect3(x, y, z);
    Init();
}

void cPhysParalelipiped::Init()
{
    GUARD_BEGIN("cPhysParalelipiped::Init");
    // An immovable box keeps mass 0 rather than an infinite one.
    mass = Reciprocal(invMass);
    // Cleared first, so an immovable box ends with zero matrices even when Init runs again.
    inertia = invInertiaWorld = o3x3;
    if (invMass != 0.0f)
    {
        const float x2 = dimensions.x * dimensions.x, y2 = dimensions.y * dimensions.y,
                    z2 = dimensions.z * dimensions.z;
        const float k = mass * ONE_TWELFTH;
        // Each axis takes the squares of the other two sides: 12 kg with sides 1, 2, 3 gives k = 1
        // and a diagonal of 13, 10, 5.
        SetDiagonal(inertia, (y2 + z2) * k, (z2 + x2) * k, (x2 + y2) * k);
        SetDiagonal(invInertiaWorld, Reciprocal(inertia.m[0][0]), Reciprocal(inertia.m[1][1]),
                    Reciprocal(inertia.m[2][2]));
    }
    PutPermForce(weightForceId, WeightOf(invMass));
    PutPermForce(reservedForceId, nullVect);
    objType = PHYS_OBJ_BOX;
    GUARD_END;
}

void cPhysParalelipiped::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysParalelipiped::ComputeForcesAndTorques");
    totalResultantOfForces();
    totalMomentumOfForces(nullVect);
    GUARD_END;
}

void cPhysParalelipiped::Integrate(float step)
{
    GUARD_BEGIN("cPhysParalelipiped::Integrate");
    IntegrateUnfrozen(step);
    GUARD_END;
}

// ---------------------------------------------------------------- cylinder

cPhysCilinder::cPhysCilinder()
{
    dimensions = tVect3(1.0f, 2.0f, 0.0f);
    Init();
}

cPhysCilinder::cPhysCilinder(float m) : cPhysObj(m)
{
    dimensions = tVect3(1.0f, 2.0f, 0.0f);
    Init();
}

cPhysCilinder::cPhysCilinder(float m, float first, float second) : cPhysObj(m)
{
    dimensions = tVect3(first, second, 0.0f);
    Init();
}

cPhysCilinder::cPhysCilinder(float m, float first, float second, const tVect3& p) : cPhysObj(m, p)
{
    dimensions = tVect3(first, second, 0.0f);
    Init();
}

void cPhysCilinder::Init()
{
    GUARD_BEGIN("cPhysCilinder::Init");
    if (invMass != 0.0f)
    {
        mass = 1.0f / invMass;
        PutPermForce(weightForceId, WeightOf(invMass));
    }
    else if (weightForceId == -1)
        weightForceId = AddPermForce(nullVect);
    // An id of -1 means no force has been added yet; without the test a second Init would add
    // another.
    if (reservedForceId == -1)
        reservedForceId = AddPermForce(nullVect);
    objType = PHYS_OBJ_CYLINDER;
    GUARD_END;
}

void cPhysCilinder::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysCilinder::ComputeForcesAndTorques");
    // No torque total is needed, since the cylinder's Integrate never turns it.
    totalResultantOfForces();
    GUARD_END;
}

void cPhysCilinder::Integrate(float step)
{
    GUARD_BEGIN("cPhysCilinder::Integrate");
    // Kept for SolveColisionWithPlane, which divides by it to get the friction force.
    dt = step;
    linearSpeed += step * invMass * force;
    ApplyLinearAirFriction();
    FilterSpeeds(0, 12.0f, 5.0f);
    // Moves at the speed just updated. The contact friction relies on this when it takes dt times
    // the lost speed back out of the position.
    position += step * linearSpeed;
    // Holds the place after the move, not the one the step started from.
    lastPosition = position;
    // Instant forces last one step; permanent ones stay registered and are totalled again for the
    // next.
    nInstForces = 0;
    force = pendingSpeed = nullVect;
    GUARD_END;
}

int cPhysCilinder::TestStop()
{
    GUARD_BEGIN("cPhysCilinder::TestStop");
    // Asleep and untouched it stays asleep; awake and touching nothing it is
    // in the air, and an unsupported body never stops.
    if (!(flags & (PHYS_STATE_ACTIVE | PHYS_STATE_MET_OBJECT)))
        return 1;
    // The limit is squared: 0.4 m/s gives 0.16 and passes, 0.6 gives 0.36 and fails. Level 0 is
    // what a floor contact sets.
    if (VectLenSquared(linearSpeed + pendingSpeed) < 0.25f && levelFromGround == 0)
        return 1;
    // Covers a cylinder held up by something other than the floor; here a contact is required and
    // pendingSpeed is not counted.
    return VectLenSquared(linearSpeed) < 0.25f && levelFromGround < PHYS_LEVEL_UNSUPPORTED && nContacts > 0 ? 1 : 0;
    GUARD_END;
}

// ---------------------------------------------------------------- sphere

cPhysSphere::cPhysSphere()
{
    dimensions = tVect3(1.0f, 0.0f, 0.0f);
    Init();
}

cPhysSphere::cPhysSphere(float m) : cPhysObj(m)
{
    dimensions = tVect3(1.0f, 0.0f, 0.0f);
    Init();
}

cPhysSphere::cPhysSphere(float m, float radius) : cPhysObj(m)
{
    dimensions = tVect3(radius, 0.0f, 0.0f);
    Init();
}

cPhysSphere::cPhysSphere(float m, float radius, const tVect3& p) : cPhysObj(m, p)
{
    dimensions = tVect3(radius, 0.0f, 0.0f);
    Init();
}

void cPhysSphere::Init()
{
    GUARD_BEGIN("cPhysSphere::Init");
    if (invMass != 0.0f)
    {
        mass = 1.0f / invMass;
        const float r2 = dimensions.x * dimensions.x;
        const float i = 0.4f * mass * r2;
        // Inverse of 2/5 m r²: 10 kg at radius 0.5 gives i = 1 and inv = 1. A zero radius gives 0,
        // so torque cannot turn it.
        const float inv = r2 != 0.0f ? invMass * 2.5f / r2 : 0.0f;
        SetDiagonal(inertia, i, i, i);
        SetDiagonal(invInertiaWorld, inv, inv, inv);
        PutPermForce(weightForceId, WeightOf(invMass));
    }
    else if (weightForceId == -1)
        weightForceId = AddPermForce(nullVect);
    PutPermForce(reservedForceId, nullVect);
    objType = PHYS_OBJ_SPHERE;
    GUARD_END;
}

void cPhysSphere::ComputeForcesAndTorques()
{
    GUARD_BEGIN("cPhysSphere::ComputeForcesAndTorques");
    totalResultantOfForces();
    totalMomentumOfForces(nullVect);
    GUARD_END;
}

void cPhysSphere::Integrate(float step)
{
    GUARD_BEGIN("cPhysSphere::Integrate");
    dt = step;
    linearSpeed += step * invMass * force;
    tVect3 angularAcc;
    // A ball's inertia is equal about every axis, so the product holds in any orientation and
    // needs no gyroscopic term.
    VectMul3x33(torque, invInertiaWorld, angularAcc);
    angularSpeed += step * angularAcc;
    ApplyLinearAirFriction();
    ApplyAngularAirFriction();
    Truncate5(linearSpeed, truncDigits);
    Truncate5(angularSpeed, truncDigits);
    FilterSpeeds(0, 12.0f, 5.0f);
    position += step * linearSpeed;
    lastPosition = position;
    // The step's turn as a vector along the spin axis: 2 rad/s over 0.01 s is 0.02 rad.
    Rotate(step * angularSpeed);
    nInstForces = 0;
    force = torque = pendingSpeed = nullVect;
    GUARD_END;
}

// Spin has its own limit, so a small ball can stay awake while hardly moving: at radius 0.1,
// rolling at 0.1 m/s means 1 rad/s, above the 0.5 allowed.
int cPhysSphere::TestStop()
{
    GUARD_BEGIN("cPhysSphere::TestStop");
    if (!(flags & (PHYS_STATE_ACTIVE | PHYS_STATE_MET_OBJECT)))
        return 1;
    // Slow alone is not enough: a ball let go in the air must fall.
    return VectLenSquared(linearSpeed + pendingSpeed) < 0.25f && VectLenSquared(angularSpeed) < 0.25f &&
                   levelFromGround < PHYS_LEVEL_UNSUPPORTED
               ? 1
               : 0;
    GUARD_END;
}
