#pragma once
// The global parameters of the object physics: gravity, the default air
// friction, a ground friction kept for the host and the restitution between
// bodies, set by name from the host's configuration and console.
//
//   PhysWorldInit(0);                        // the defaults
//   PhysSetWorldParam("gravity", "9.81");    // stored as -9.81 (y is up)
//
// Objects read gravity and airFriction when they are constructed and
// initialised, so a change reaches only objects made afterwards.
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"

// One initial-state record of the host's array: 120 bytes, the position,
// the orientation and four vectors that PhysInitInitialState resets, then
// six words the module never touches.
struct tPhysInitialState
{
    tVect3 position;
    m3x3 orientation;
    tVect3 vectors[4];
    uint32_t words[6];
};
static_assert(sizeof(tPhysInitialState) == 120, "the host strides through its array by 120 bytes");

struct tWorld
{
    float gravity;          // signed acceleration along +y, m/s^2 (the "gravity" value negated)
    float airFriction;      // copied into every object at construction
    float groundFriction;   // stored for the host only
    float bodyRestitCoef;   // restitution of body-to-body impulses
    int32_t nInitialStates;                 // records in initialStates, 0 unless the host sets it
    tPhysInitialState* initialStates;       // the host's array, not owned; memory only, never saved
};

// Zero until PhysWorldInit or PhysSetWorldParam runs.
extern tWorld world;

// Sets "gravity" 9.81, "airFriction" 0.12, "groundFriction" 0.5 and
// "bodyRestitCoef" 0.3 through PhysSetWorldParam; 1, or 0 at the first
// refusal (later ones stay unset). The argument is ignored.
int PhysWorldInit(int);

// Converts value as the C library's atof does (leading blanks, sign,
// digits, fraction, exponent, nan and inf; no number gives 0), always with
// a point as the decimal mark, narrows it to float and stores it under the
// name compared without letter case: "gravity" (negated), "airFriction",
// "groundFriction", "bodyRestitCoef". 1 after a store; 0 for an unknown,
// null or empty name or a null value, with world unchanged. Logs nothing.
int PhysSetWorldParam(const char* name, const char* value);

// Nothing to release.
void PhysWorldRelease();

// Resets position, orientation (identity) and the four vectors of every
// record of world.initialStates; the six words keep their values. Nothing
// when nInitialStates is 0 or below or the array is null.
void PhysInitInitialState();
