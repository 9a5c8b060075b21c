#pragma once
// The ray against an oriented box with the normal of the face hit, for the
// effects' collision modifier. The face is chosen as RayInBox chooses it:
// the smallest line parameter among the faces crossed inside their bounds
// (ties to the first of +x, -x, +y, -y, +z, -z), with no test of its sign,
// so an origin inside the box reports the face behind it. Faces the
// direction runs parallel to (within 0.001) are never reported.
#include "math/box.h"
#include "math/shapes.h"

// 1 with the world hit point in out and the face's outward world normal
// (plus or minus a box axis) in normal; 0 with both left untouched.
int RayInBoxEx(const _tRay& ray, const _tBox& box, tVect3& out, tVect3& normal);
