#pragma once
// cCarWheel binds a wheel to a car body and prepares its spring's rest
// length; it never steps its spring and hinge (the vehicles the host drives
// are the vehicle classes). cCar is a small stand-alone assembly of a box
// body, four sphere wheels and four springs that Update steps.
#include "physics/phys_constraint.h"

class cSpring;
class cHinge;

class cCarWheel : public cConstraint
{
public:
    using cConstraint::Init;
    cCarWheel();
    ~cCarWheel() override;

    // Marks the bodies and gives them to the spring and the hinge.
    void SetBodies(cPhysicsObject* b1, cPhysicsObject* b2) override;
    // Stores both; the spring's rest length = |point - p(body2)|.
    virtual void Init(const tVect3& point, const tVect3& dir);
    // The per-step operations do nothing: the wheel never moves its bodies.

    cSpring* spring = nullptr;  // owned
    cHinge* hinge = nullptr;    // owned
    tVect3 wheelDir{};          // stored only
    tVect3 wheelPoint{};
};

class cCar
{
public:
    cCar();
    virtual void Reserved() {}
    virtual ~cCar();
    cCar(const cCar&) = delete;
    cCar& operator=(const cCar&) = delete;

    // Each spring computes and applies in turn. A spring without bodies does
    // nothing (the car binds none: the caller binds and Inits them first).
    void Update();

    int32_t wheelCount = 4;
    cPhysicsObject* body = nullptr;       // owned
    cPhysicsObject** wheels = nullptr;    // owned, wheelCount entries
    cSpring** springs = nullptr;          // owned, wheelCount entries
};
