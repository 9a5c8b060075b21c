#pragma once
// The box tests of physics objects against the loaded world (BSP brushes,
// invisible brushes, patches and terrain), by short rays from the box
// centre through the world's hit cache, and the water test. The physics
// manager calls them in its step.
//
//   int n = 0;
//   int r = AABoxOnBsp(g_bsp, &box, n, contacts, colLOD);   // 1 contacts, 2 put back, 0 none
//
// Results: 0 nothing touches, 1 contacts found, 2 the box centre lies
// outside every leaf or the world refused a ray (the caller puts the object
// back to its previous position; no contacts). A contact's normal points
// out of the touched surface and its depth is the penetration along it.
//
// Bits of the flags word (the object's colLOD) read here:
//   0x8    AABoxOnBsp: first the upper box (centre raised 0.24 h1, half
//          height 0.7 h1) by BABoxOnBsp
//   0x10, 0x1  BABoxOnBsp: merge the contacts and report the raw points
//   0x20   BABoxOnBsp: the two face rays along the first axis reach
//          (h1^2 + h2^2) / h0 + h0 + 0.1
//   0x40   BABoxOnBsp: 14 rays (corners and faces), depth cap 0.1 (else 8
//          corner rays, cap 1.0)
//   0x80   hit-cache content mask 0x107AB7 (else 0x107ABD)
//   0x100  BABoxOnBsp: the caller prepared the hit cache (no leaf check)
//   0x200  content mask 0x7ABD (wins over 0x80)
//
// The tests keep their working data in process-wide static storage and the
// world's hit cache: not reentrant, host thread only.
#include "math/aabb.h"
#include "math/box.h"
#include "math/contact.h"

class cBspTree;
class cPhysObj;
class cPhysicsObject;
struct tBspModelPart;
struct tRayHitInfo;

// Most contacts a box test writes.
enum { PHYS_BOX_MAX_CONTACTS = 15 };

// The axis-aligned box test: six rays of 1.1 half extents along the box
// axes (and the upper box with flag 0x8); the contacts are merged
// (MergeColisions). Writes at most 15 contacts; nContacts their number.
int AABoxOnBsp(cBspTree* world, const _tBox* box, int& nContacts, _tColision* contacts, unsigned colLOD);
// The oriented box test: rays of length 1 from the centre through the
// corners (and face centres with flag 0x40), those pointing against a
// non-null direction skipped. Recomputes the box's corners and planes. A
// contact's depth is capped (0.1 with 0x40, else 1.0; the point becomes the
// hit point) and kept from 0.001. With 0x10 or 0x1 nPoints gets the count
// before merging and points (may be null, 14 entries) the kept points.
int BABoxOnBsp(cBspTree* world, _tBox* box, const tVect3& direction, int& nContacts, _tColision* contacts,
               int& nPoints, tVect3* points, unsigned colLOD);
// Joins contacts on one plane (normals within dot 0.98, the later point at
// most 0.01 behind the earlier's plane): the mean point, the largest depth
// and the number joined (the count byte) stay in the earlier contact; the
// last contact moves into each joined one's place.
void MergeColisions(int& count, _tColision* contacts);
// The bound of the box's centre and eight corners.
tAABB BoxToAABB(const _tBox& box);
// A brush of an object's collision model as a world box: its centre and
// axes turned by the body's orientation, the centre moved by its position;
// negative half extents count as 0. Corners and planes built.
void BrushPartBox(const tBspModelPart& part, const cPhysObj& body, _tBox& box);

// ---- water, buoyancy and leaf activation ---------------------------------------------------------
// 1 log each object's water state (channel 0), 2 draw each water probe box.
extern int g_nPhysDebugDump;
// An object that can swim tested against the water of g_bsp: in water it
// takes its water drag (the air drag saved once) and the buoyant force, and
// the in-water flag; out of it the flag goes and the air drag comes back.
// 1 in water, else 0 (also without an object, entity or world).
int GetMediumProps(cPhysicsObject* o);
// The buoyant force: -10 x buoyancy x the gravity force (forces reach the
// body scaled by 0.1), scaled by the immersed part of the height when the
// bottom lies less than the full height under level. An object of half
// height 0 gets the whole force.
void AddArchimedicForce(cPhysicsObject* o, float level);
// Wakes every physics object whose entity is linked into the leaf; nothing
// for a null world or a leaf outside 0 .. leaf count - 1.
void ActivatePhysObjectsInLeaf(cBspTree* world, int leaf);
