#pragma once
// PHYSICS::tPhysContactGeomParam: one contact point between two rigid
// bodies, written by the colliders (pos, normal, depth) and completed by the
// world's collision tester (the two bodies). The normal points from body 2
// towards body 1; a null body is the static world (ground or level).
//
// A plain record copied as a block; colliders address consecutive records
// by a byte stride, which may be the size of a larger object holding one.
namespace PHYSICS {

class cPhysObject;

struct tPhysContactGeomParam
{
    float pos[4];          // world point x, y, z; the fourth is unused
    float normal[4];       // unit normal x, y, z; the fourth is negated with the rest
    float depth;           // penetration, 0 or more
    cPhysObject* body1;    // pushed along the normal
    cPhysObject* body2;    // pushed against it
};
static_assert(sizeof(tPhysContactGeomParam) == 56, "two pointers make the record 56 bytes");

} // namespace PHYSICS
