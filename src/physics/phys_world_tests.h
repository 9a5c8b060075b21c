#pragma once
// The box tests of physics objects against the loaded world and the water
// test, as the physics manager calls them in its step.
//
//   int n = 0;
//   int r = AABoxOnBsp(g_bsp, &box, n, contacts, colLOD);   // 1 contacts, 2 put back, else none
//
// Stand-in: the world's geometry is not queried. The tests answer from a
// list of world planes that tests and the demo set (a floor at the level's
// ground height, say), each plane tested with BoxVsPlane; a test switch
// makes every query answer 2. The world-contact side replaces
// phys_world_tests.cpp with the real queries and keeps this interface.
#include "math/box.h"
#include "math/contact.h"
#include "math/plane.h"

class cBspTree;
class cPhysicsObject;

// Most planes the stand-in keeps.
constexpr int PHYS_WORLD_MAX_PLANES = 16;

// The stand-in's planes (at most 16 are kept; n 0 clears them).
void PhysSetWorldPlanes(const _tPlane* planes, int n);
// Nonzero: every query answers 2 (the object must be put back).
void PhysSetWorldStuck(int on);

// The box against the world by the axis-aligned method: 1 with the
// contacts written and nContacts set, 2 to put the object back, other
// values for no contact. Writes at most 64 contacts.
int AABoxOnBsp(cBspTree* world, const _tBox* box, int& nContacts, _tColision* contacts, unsigned colLOD);
// The same for the oriented box; also writes the touching points (at most
// 16) into planes and their count into nPlanes.
int BABoxOnBsp(cBspTree* world, const _tBox* box, const tVect3& vector, int& nContacts, _tColision* contacts,
               int& nPlanes, tVect3* planes, unsigned colLOD);
// Sets the water state of an object that can swim (nothing in the stand-in).
void GetMediumProps(cPhysicsObject* o);
