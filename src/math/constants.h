// Constant vectors, matrices and factors shared by the whole engine. They are
// constant-initialised, so they hold their values even for code that runs
// during static initialisation.
#pragma once

#include "math/matrix.h"
#include "math/quat.h"
#include "math/vector.h"

// Degrees to radians and back (the engine's angle interfaces take degrees).
constexpr float DEG2RAD = 0.017453292f;
constexpr float RAD2DEG = 57.29578f;
// A whole turn in radians.
constexpr float TWO_PI = 6.2831855f;

// "Not found yet": the value a search or an empty bound starts from.
constexpr float MATH_UNSET = 9999999.0f;

extern const m3x3 i3x3;   // identity
extern const m4x4 i4x4;
extern const m3x3 o3x3;   // all zeros
extern const m4x4 o4x4;

extern const tVect3 nullVect;   // (0, 0, 0)
extern const tVect3 xAxis, yAxis, zAxis;
extern const tVect3 xNegAxis, yNegAxis, zNegAxis;
// xAxis, yAxis, zAxis, xNegAxis, yNegAxis, zNegAxis in this order.
extern const tVect3 axisVect[6];

extern const tQuat nullQuat;   // (0, 0, 0, 1)
