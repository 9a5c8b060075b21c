// Angle helpers working in degrees.
#pragma once

#include "math/vector.h"

// Interpolates three angles component by component along the shorter way
// round: d = b - a brought into [-180, 180] (exactly +-180 stays), a + d t.
// The result is not wrapped into any range.
tVect3 AngLerp(const tVect3& a, const tVect3& b, float t);

// Angle in degrees between the directions a and b (0 to 180), or -1 when the
// triple product (a x b) . axis of the normalized vectors is exactly 0 (the
// physics joint code then retries with another axis). A triple product below
// -1 gives 360 minus the angle.
float AngleAroundAxis(const tVect3& a, const tVect3& b, const tVect3& axis);
