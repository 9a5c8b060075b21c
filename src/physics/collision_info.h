#pragma once
// tCollInfo: one contact found by a collision model's test and handed to
// its particle model: where the particle should stand on the contact plane
// and the plane's unit normal. 24 bytes.
#include "math/vector.h"

struct tCollInfo
{
    tVect3 pos;      // point on the contact plane
    tVect3 normal;   // unit normal of the plane, out of the touched surface
};
static_assert(sizeof(tCollInfo) == 24, "a collision record is six floats");
