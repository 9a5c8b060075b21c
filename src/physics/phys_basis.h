#pragma once
// The orientation and the motion state a physics object carries and saves
// twice (the state at the end of the last step and the one before).
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"

// An orientation whose rows are the body axes in world coordinates.
class cBasis
{
public:
    cBasis();
    virtual ~cBasis() = default;

    // Rotation by |rotation| radians about its direction; the identity for
    // a zero vector.
    virtual void rotate(const tVect3& rotation);
    // orientation = the right-hand rotation of angle radians about the unit
    // axis, for row vectors (v becomes v * orientation), re-orthonormalised
    // by columns; the identity for a zero axis.
    virtual void rotate(float angle, const tVect3& axis);

    m3x3 orientation;
};

// Stacking level of a body that rests on nothing.
constexpr int32_t PHYS_LEVEL_UNSUPPORTED = 1000;

class cPhysState : public cBasis
{
public:
    // Everything zero, auxBasis identity, levelFromGround 1000.
    cPhysState();

    tVect3 position;        // centre of mass, world
    tVect3 linearSpeed;     // m/s
    tVect3 angularSpeed;    // rad/s, world axes
    m3x3 auxBasis;          // the constraints' rotation of the body, carried with the state
    int32_t levelFromGround;   // 0 on ground-like planes (and immovable), n + 1 on a body of level n, 1000 free
    m3x3 inertia;           // body frame; only the diagonal is used
    m3x3 invInertiaWorld;   // world-frame inverse inertia
};
