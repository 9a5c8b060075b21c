// tPhysRestingImpulse: what a resting contact between two bodies has
// received over the passes of one step, so that each pass applies only the
// change to the totals and the totals stay within their bounds (the
// normal one never pulls, the friction within the friction coefficient
// times it).
#pragma once

#include "math/vector.h"

struct tPhysRestingImpulse
{
    float normal;      // along the contact normal, never below 0
    tVect3 friction;   // across it
};
