#pragma once
// Steps a physics object by hand as a manager would, without one: forces,
// integration, a shallow floor contact, path following, the rest test and
// the saved state, n times.
#include "physics/physics_object.h"

inline void PhysStepByHand(cPhysicsObject& o, int n)
{
    _tColision floor = {};
    floor.normal = tVect3(0, 1, 0);
    floor.depth = 0.01f;
    for (int step = 0; step < n; step++)
    {
        o.ComputeForcesAndTorques();
        o.Integrate(0.01f);
        o.SolveColisions(nullptr, floor, tVect3(0, 0, 0));
        o.UpdateMovement();
        o.TestStop();
        o.SetState();
        o.GetAIOrientation();
    }
}
