/*
 * Defines the shared identity, zero and axis values.
 */
#include "math/constants.h"

const m3x3 i3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
const m4x4 i4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const m3x3 o3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
const m4x4 o4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

const tVect3 nullVect(0, 0, 0);
const tVect3 xAxis(1, 0, 0);
const tVect3 yAxis(0, 1, 0);
const tVect3 zAxis(0, 0, 1);
const tVect3 xNegAxis(-1, 0, 0);
const tVect3 yNegAxis(0, -1, 0);
const tVect3 zNegAxis(0, 0, -1);
// Entry i + 3 is the negative of entry i. The literals repeat the axes because copying xAxis would
// not be a constant expression.
const tVect3 axisVect[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

const tQuat nullQuat(0, 0, 0, 1);
