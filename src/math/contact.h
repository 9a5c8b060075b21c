// Contact tests between pairs of primitives for the physics collision step.
// Every test fills a _tColision record and returns 1 for a contact, 0 for
// none; on 0 the record may hold partial results. The normal is a unit
// vector pointing from the first shape toward the second (the direction in
// which the second must move to separate), except in the tests against a
// plane, which give the plane's normal (the direction in which the shape
// must move), and the depth is the penetration along it. Cylinders are upright: their axis is the world y axis and they
// span centre.y +- halfHeight. Unless said otherwise a test reports a contact
// only when its depth exceeds CONTACT_MIN_DEPTH.
#pragma once

#include <cstdint>

#include "math/box.h"
#include "math/plane.h"
#include "math/shapes.h"
#include "math/vector.h"

// Contacts shallower than this are not reported.
constexpr float CONTACT_MIN_DEPTH = 0.001f;
// Number of contact points a record can hold.
enum { COLISION_MAX_POINTS = 15 };

// The contact record shared with the physics code.
struct _tColision
{
    tVect3 point;       // contact point, world space
    tVect3 reference;   // the body's position when the contact was found (physics only)
    tVect3 normal;      // unit, from the first shape toward the second
    float depth;        // penetration along normal
    tVect3 points[COLISION_MAX_POINTS];   // contact points (BoxVsPlane writes up to 8)
    int8_t nPoints;     // how many of points hold contacts
    int edgeContact;    // 1: exactly two box corners at the deepest penetration
    int faceContact;    // 1: three or four box corners at the deepest penetration
};

// ---------------------------------------------------------------- planes

// 1 when the sphere reaches behind the plane (no minimum depth): normal =
// the plane normal, depth = how far the sphere's lowest point lies behind,
// point = that lowest point.
int SphereVsPlane(const _tSphere& sphere, const _tPlane& plane, _tColision& col);

// The corners of the box behind the plane (no minimum depth). Depth = the
// deepest corner's distance behind; points = the corners behind in corner
// order (the first eight points are zeroed first), nPoints their count;
// point = the average of the corners within 0.001 of the deepest; edgeContact
// when those are exactly two, faceContact when three or four; normal = the
// plane normal. With no corner behind, 0 (nPoints not written). A non-zero
// update recomputes the box's corners and planes first.
int BoxVsPlane(_tBox& box, const _tPlane& plane, _tColision& col, int update);

// An upright cylinder against a plane: the rim point deepest behind the
// plane (the middle of the two when the top and bottom rim points are
// equally deep; the centre of the cap facing a horizontal plane, floor or
// ceiling); normal = the plane normal.
int CylinderVsPlane(const _tCylinder& cyl, const _tPlane& plane, _tColision& col);

// ---------------------------------------------------------------- spheres

// Two spheres, v = B's centre - A's centre: normal = v normalized, point =
// B's surface point toward A, depth = rA + rB - |v|. When B's centre lies
// inside A the depth is how far B reaches out through A's surface,
// |v| + rB - rA, so a sphere wholly inside the other gives no contact.
// Coincident centres give the normal (0, 1, 0).
int SphereVsSphere(const _tSphere& a, const _tSphere& b, _tColision& col);

// A sphere against an oriented box; the normal points from the sphere into
// the box, for a centre outside along the line from the nearest point of
// the box (on a face, an edge or a corner), for a centre inside against the
// face with the least margin (x, then y, then z on ties). Point = the
// sphere's deepest point (for a centre inside, the sphere point across from
// the nearest face). The record's depth is -1 unless the sphere reaches the
// box. A non-zero update recomputes
// the box's corners and planes first.
int SphereVsBox(const _tSphere& sphere, _tBox& box, _tColision& col, int update);

// A sphere against an upright cylinder; the normal points from the sphere
// into the cylinder and the point is the sphere's deepest point. A centre
// outside pushes along the line to the nearest point of the cylinder (a cap,
// the side or a rim); a centre inside leaves through the nearest of top,
// bottom and side (the top on ties, then the bottom). The record's depth is
// -1 unless the sphere reaches the cylinder.
int SphereVsCylinder(const _tSphere& sphere, const _tCylinder& cyl, _tColision& col);

// ---------------------------------------------------------------- cylinders

// Two upright cylinders: a cap contact (vertical normal, point at the
// horizontal midpoint of the centres on B's cap) when the vertical overlap
// is not larger than the side overlap or the axes (nearly) coincide, else a
// side contact (horizontal normal, point on B's side halfway up the heights
// both cylinders share).
int CylinderVsCylinder(const _tCylinder& a, const _tCylinder& b, _tColision& col);

// An upright cylinder against an oriented box, by separating axes: the
// cylinder axis, the box faces, the horizontal directions against the box
// edges and corners, the rims against the box corners and edges. The normal
// points from the cylinder into the box along the axis of least overlap
// (within 0.001 the cylinder axis wins, then the box faces), the depth is
// that overlap and the point lies on the cylinder's surface facing the box,
// nearest the box's facing surface (for a cap on a face: the cap centre).
// The record's depth is 0 when the shapes are apart. A non-zero update
// recomputes the box's corners and planes first.
int CylinderVsBox(const _tCylinder& cyl, _tBox& box, _tColision& col, int update);

// ---------------------------------------------------------------- boxes

// Two oriented boxes by separating axes (the three faces of each, then the
// nine edge pairs). Any axis with an overlap of 0.01 or less means no
// contact. The axis of least overlap gives the contact, an earlier axis
// winning within 0.01: a face gives the other box's deepest vertex, an edge
// pair the point of A's edge nearest B's edge. An edge pair whose nearest
// points fall near or off the edge ends is rejected and the next best axis
// tried. Edge pairs within about 6 degrees of parallel only test for
// separation and never give the contact. The two previous positions and
// flag are not used.
int BoxVsBox(const _tBox& a, const _tBox& b, const tVect3& prevA, const tVect3& prevB, _tColision& col, int flag);

// Parameters of the closest points of the lines p1 + s d1 and p2 + t d2, as
// fractions of d1 and d2: 1, or 0 with s = t = 0 for parallel lines.
int SegmentClosestParams(float& s, float& t, const tVect3& p1, const tVect3& d1, const tVect3& p2, const tVect3& d2);

// 0 when some pair of one of a1, a2 and one of b1, b2 both have |axis . n|
// above 0.7 (n runs along a face of each box), else 1.
int EdgeNormalCheck(const tVect3& n, const tVect3& a1, const tVect3& a2, const tVect3& b1, const tVect3& b2);
