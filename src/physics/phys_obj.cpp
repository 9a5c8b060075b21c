/*
 * Gives a rigid body its starting state and frees the saved states it owns. The constructors
 * differ only in the arguments they hand to one common body, which sets the defaults, overwrites
 * mass, position and speed, copies the pose into both saved states and last derives mass and
 * weight. That order matters: defaults set later would wipe the arguments, and the weight needs
 * the final inverse mass. The defaults also empty the force lists and reset the force ids to -1,
 * so the last step adds its two permanent forces as new ones.
 */
#include "physics/phys_obj.h"

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "physics/phys_world_params.h"

// Both pointers must be null before Construct runs, because MainInit allocates a saved state only
// where it finds null.
cPhysObj::cPhysObj() : savedState(nullptr), prevState(nullptr)
{
    Construct(nullptr, nullptr, nullptr);
}

cPhysObj::cPhysObj(float m) : savedState(nullptr), prevState(nullptr)
{
    Construct(&m, nullptr, nullptr);
}

cPhysObj::cPhysObj(float m, const tVect3& p) : savedState(nullptr), prevState(nullptr)
{
    Construct(&m, &p, nullptr);
}

cPhysObj::cPhysObj(float m, const tVect3& p, const tVect3& v) : savedState(nullptr), prevState(nullptr)
{
    Construct(&m, &p, &v);
}

void cPhysObj::Construct(const float* m, const tVect3* p, const tVect3* v)
{
    GUARD_BEGIN("cPhysObj::cPhysObj");
    MainInit();
    // A mass of 0 is not divided by but stored as an inverse mass of 0, which means immovable; 4
    // kg gives 0.25.
    if (m)
        invMass = *m != 0.0f ? 1.0f / *m : 0.0f;
    if (p)
        position = *p;
    if (v)
        linearSpeed = *v;
    // The saved states start as the initial state, so Return2PrevState
    // before the first SetState calls has a pose to return to.
    static_cast<cPhysState&>(*savedState) = *this;
    static_cast<cPhysState&>(*prevState) = *this;
    // Inside a constructor the call cannot reach a derived class's Init, so a derived kind has to
    // run its own.
    cPhysObj::Init();
    GUARD_END;
}

cPhysObj::~cPhysObj()
{
    sdelete(savedState);
    sdelete(prevState);
    savedState = nullptr;
    prevState = nullptr;
}

void cPhysObj::InitForces()
{
    force = torque = permTorque = instTorque = instForce = permForce = nullVect;
    for (int i = 0; i < PHYS_MAX_PERM_FORCES; i++)
        permForces[i] = {i, nullVect, nullVect};
    for (int i = 0; i < PHYS_MAX_INST_FORCES; i++)
        instForces[i] = {i, nullVect, nullVect};
    nPermForces = nInstForces = 0;
}

void cPhysObj::MainInit()
{
    GUARD_BEGIN("cPhysObj::MainInit");
    InitForces();
    dt = 0.02f;
    flags = PHYS_OBJ_DEFAULT_FLAGS;
    restitution = 0.0f;
    frictionCoef = 0.7f;
    staticFrictionFactor = 7.0f;
    // Copied from world at this moment; changing world.airFriction later does not by itself alter
    // these two.
    airFriction = airFriction2 = world.airFriction;
    waterFrictionCoef = 0.2f;
    archimedicCoef = 1.085f;
    waterLevel = 0.0f;
    axisX = xAxis;
    axisY = yAxis;
    axisZ = zAxis;
    halfExtents = nullVect;
    airSteps = 1;
    normalSpinKeep = 0.9f;
    slowNormalSpinDivisor = 1.15f;
    tangentSpinKeep = 0.9f;
    slowTangentSpinDivisor = 1.15f;
    truncDigits = 5;
    SetMaxSpeeds(24.0f, 8.0f);
    nRestingPoints = nContacts = 0;
    ForgetBodiesInContact();
    ResetColisionInfo();
    lastPosition = lastLinearSpeed = rotationPoint = lastRotation = contactArm = nullVect;
    impulseReceived = dimensions = nullVect;
    damage = normalImpulse = frictionImpulse = 0.0f;
    mass = 0.0f;
    levelFromGround = PHYS_LEVEL_UNSUPPORTED;
    orientation = auxBasis = i3x3;
    inertia = invInertiaWorld = o3x3;
    position = linearSpeed = angularSpeed = nullVect;
    objIndex = managerId = -1;
    reservedForceId = weightForceId = thirdForceId = -1;
    objType = 4;
    invMass = 1.0f;
    pendingSpeed = nullVect;
    touchedPlane = 0;
    resting = 0;
    for (int i = 0; i < PHYS_MAX_RESTING_POINTS; i++)
    {
        projectedPoints[i] = restingPoints[i] = nullVect;
        restingAngles[i] = 0.0f;
    }
    // A repeated call keeps the states already allocated and does not refill them; Construct does
    // the filling.
    if (!savedState)
        savedState = snew<cPhysState>();
    if (!prevState)
        prevState = snew<cPhysState>();
    nUserForces = 0;
    for (tPhysUserForce& f : userForces)
        f = nullptr;
    userForceData = nullptr;
    GUARD_END;
}

void cPhysObj::Init()
{
    GUARD_BEGIN("cPhysObj::Init");
    tVect3 weight = nullVect;
    // With an inverse mass of 0.5 this gives mass 2 and a weight of twice the gravity. An
    // immovable body keeps its mass field and gets a zero weight, but still takes both force
    // entries.
    if (invMass != 0.0f)
    {
        mass = 1.0f / invMass;
        weight = tVect3(0.0f, world.gravity / invMass, 0.0f);
    }
    PutPermForce(weightForceId, weight);
    PutPermForce(reservedForceId, nullVect);
    GUARD_END;
}
