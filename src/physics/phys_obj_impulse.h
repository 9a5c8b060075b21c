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

} // namespace phys_impulse
