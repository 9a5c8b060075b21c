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
    // A box lying on the floor: the floor's on each corner it bears on
    // (normal their sum), never below 0; and the box's speeds and number of
    // instantaneous forces as its last answer left them (unchanged at a
    // later pass, nothing met it since: the answer stands).
    float corner[8];
    float twist;   // the friction's turn about the normal
    tVect3 speed, spin;
    int32_t forces;
};
