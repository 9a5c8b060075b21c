// The car-wheel joint and the small car assembly.
#include "physics/phys_constraint_car.h"

#include "core/guard.h"
#include "core/memory.h"
#include "physics/phys_constraint_hinge.h"
#include "physics/phys_constraint_kinds.h"
#include "physics/physics_object.h"

// Composes larger assemblies from simpler constraints and bodies, which they own and delete. The
// wheel's SetBodies hands one pair of bodies to both parts, and Init must follow it because it
// measures from body 2. The car steps its springs only through Update.
cCarWheel::cCarWheel()
{
    GUARD_BEGIN("cCarWheel::cCarWheel");
    spring = new cSpring;
    hinge = new cHinge;
    GUARD_END;
}

cCarWheel::~cCarWheel()
{
    delete spring;
    delete hinge;
}

void cCarWheel::SetBodies(cPhysicsObject* b1, cPhysicsObject* b2)
{
    GUARD_BEGIN("cCarWheel::SetBodies");
    cConstraint::SetBodies(b1, b2);
    spring->SetBodies(b1, b2);
    hinge->SetBodies(b1, b2);
    GUARD_END;
}

void cCarWheel::Init(const tVect3& point, const tVect3& dir)
{
    GUARD_BEGIN("cCarWheel::Init");
    wheelPoint = point;
    wheelDir = dir;
    // Only the rest length is set: a point 2 above body 2's centre gives 2, while stiffness and
    // damping keep their values.
    spring->restLength = VectLen(point - PhysPosition(body2));
    GUARD_END;
}

cCar::cCar()
{
    GUARD_BEGIN("cCar::cCar");
    body = new cPhysicsObject(PhysObjType(4), 0);
    wheels = snew_array<cPhysicsObject*>(static_cast<size_t>(wheelCount));
    springs = snew_array<cSpring*>(static_cast<size_t>(wheelCount));
    for (int i = 0; i < wheelCount; ++i)
        wheels[i] = nullptr, springs[i] = nullptr;
    const tVect3 zero(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < wheelCount; ++i)
    {
        wheels[i] = new cPhysicsObject(PhysObjType(6), 0);
        springs[i] = new cSpring;
        // No bodies are bound yet, so the rest length becomes 0 until the caller binds them and
        // calls Init again.
        springs[i]->Init(50.0f, 5.0f, zero, zero);
    }
    GUARD_END;
}

cCar::~cCar()
{
    delete body;
    // wheelCount must still be the count the arrays were allocated with.
    for (int i = 0; i < wheelCount; ++i)
    {
        delete wheels[i];
        delete springs[i];
    }
    sdelete_array(wheels);
    sdelete_array(springs);
}

void cCar::Update()
{
    GUARD_BEGIN("cCar::Update");
    for (int i = 0; i < wheelCount; ++i)
    {
        springs[i]->ComputeConstraint();
        springs[i]->ApplyConstraint();
    }
    GUARD_END;
}
