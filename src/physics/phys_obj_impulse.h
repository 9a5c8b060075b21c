#pragma once
// The collision matrix of the object physics' impulses: the change of a
// contact point's velocity per unit impulse.
#include "math/matrix.h"
#include "math/vector.h"

namespace phys_impulse {

// invMass I - [r] invInertia [r], with [r] the cross-product matrix of r.
m3x3 CollisionMatrix(float invMass, const tVect3& r, const m3x3& invInertia);

// Sum of two collision matrices.
m3x3 Add(const m3x3& a, const m3x3& b);

// The inverse through the adjugate and the determinant; 0 (out unset) when
// the determinant is 0 or not finite.
int InvertCollisionMatrix(const m3x3& k, m3x3& out);

// The impulse at one contact point, as contact solvers give it: along the
// normal n (into the first body) what leaves the point's normal speed at
// -restitution times its approach and no more (never pulling), across it
// friction that stops the slide through the point's effective mass,
// bounded by mu times that same normal impulse; the two solved together
// (each changes the other's speed through k). v is the point's speed
// relative to what it meets, k the pair's collision matrix. The first
// body takes the result, the second its opposite.
tVect3 ContactImpulse(const m3x3& k, const tVect3& v, const tVect3& n, float restitution, float mu);

// The energy an impulse j at a point of speed v gives the body (k as
// above): j.v + j.kj / 2.
float EnergyGiven(const m3x3& k, const tVect3& v, const tVect3& j);

// For an impulse from that gives energy and one to that gives none: the
// least share s in [0, 1] of the way from one to the other at which
// from + s (to - from) gives none (1 when none is found short of to).
float ShareToGiveNoEnergy(const m3x3& k, const tVect3& v, const tVect3& from, const tVect3& to);

// j where it gives no energy; else j moved toward the frictionless impulse
// along n (with that restitution) as far as it takes to give none.
tVect3 GivingNoEnergy(const m3x3& k, const tVect3& v, const tVect3& j, const tVect3& n, float restitution);

} // namespace phys_impulse
