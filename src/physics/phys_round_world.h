#pragma once
// Spheres and upright cylinders of a physics manager against the loaded
// world. The world's oriented box test finds the planes around the shape's
// enclosing box; each contact is then taken back to the shape itself: the
// depth is that of the shape's own deepest point along the contact normal
// (exact for the plane the contact lies on) and the point is that deepest
// point. Contacts the shape itself does not reach are dropped.
//
//   _tBox hull;
//   RoundHull(type, shape, hull);
//   int r = BABoxOnBsp(g_bsp, &hull, nullVect, n, contacts, np, planes, lod);
//   if (r == 1) n = FitRoundContacts(type, shape, contacts, n);
#include "math/box.h"
#include "math/contact.h"

// The axis-aligned box enclosing a sphere (type 6) or an upright cylinder
// (type 5), corners and planes built. 0 for any other type.
int RoundHull(int type, const void* shape, _tBox& hull);

class cPhysicsObject;

// The enclosing box of the sphere or cylinder that is o's geometric object
// in its manager: 1, or 0 when o has none of those.
int ObjectRoundHull(cPhysicsObject& o, _tBox& hull);

// Rewrites the count contacts found for the hull as contacts of the shape,
// keeping those at least 0.001 deep in their order; returns how many.
int FitRoundContacts(int type, const void* shape, _tColision* contacts, int count);
