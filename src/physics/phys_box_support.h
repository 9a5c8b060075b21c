#pragma once
// The support two touching oriented boxes give each other: the corners of
// each that lie inside the other (grown by a tolerance). A box standing on
// another gets the corners of their shared face, so the stop test can tell
// a box resting on another from one hanging over its edge.
//
//   if (BoxVsBox(a, b, pa, pb, col, 0)) { BoxPairSupport(a, b, col); SupportCentreAsPoint(col); }
#include "math/box.h"
#include "math/contact.h"

// How far outside the other box a corner may lie and still count, m.
constexpr float BOX_SUPPORT_TOLERANCE = 0.02f;

// Replaces col.points with the corners of a inside b and of b inside a
// (each box's corners must be current), at most COLISION_MAX_POINTS, and
// sets col.nPoints to their number. Where those are fewer than four and
// one box lies flat on the other (col.normal, as the box test set it,
// within 45 degrees of vertical and along an axis of each), the points
// where the sides of their touching faces cross the other box follow,
// so that the points span the patch the faces share. Where instead only
// one of them has a face across col.normal, the points where the other's
// edges lying across col.normal enter and leave it follow: an edge on a
// face bears from end to end of the part the face covers (with edgeOnFace
// only: a vehicle's hull boxes keep their corners).
void BoxPairSupport(const _tBox& a, const _tBox& b, _tColision& col, int edgeOnFace = 1);

// A face lying on a face touches over the whole shared patch, not at the one
// corner the box test names: the contact point becomes the mean of the
// support points (as the world test merges the corners on one plane), so
// the impulse between an upright stack's boxes passes under their centres.
// Without support points the point stays.
void SupportCentreAsPoint(_tColision& col);

// A box's pose as the pair support reads it: its centre, its axes (unit,
// world) and its half extents along them.
struct tBoxFrame
{
    tVect3 centre;
    tVect3 axis[3];
    tVect3 half;
};

// How far apart two faces may be where they touch, m: a box bears only on
// the part of the patch within this of its closest approach (twice as much
// keeps a column pushed aside at its foot from carrying its top box).
constexpr float BOX_TOUCH_SLOP = 0.005f;

// Keeps of col.points (the support of top lying on under across n, n from
// under up to top) only those where the faces touch: where the gap between
// top's lower face and under's upper face, along n, is within
// BOX_TOUCH_SLOP of the least. The tolerance that finds the patch lets a
// tilted box count points a couple of centimetres clear of the face; it
// bears on the edge that touches. Sets col.point to the mean of those kept.
void KeepTouchingSupport(const tBoxFrame& top, const tBoxFrame& under, const tVect3& n, _tColision& col);

// How far apart along n (from under up to top) top's lower face and
// under's upper face lie at the point p: 0 where they touch, below 0 where
// they overlap.
float FaceGap(const tBoxFrame& top, const tBoxFrame& under, const tVect3& n, const tVect3& p);

// Of col.points, at most four that span the patch they make seen along n
// (the indices into col.points in pick, their number returned): all of
// them when they are four or fewer, else, as a contact manifold is cut
// down, one farthest from their mean, the one farthest from it, the one
// making the largest triangle with those two and the one farthest out on
// that edge's other side (fewer where the patch is a line or a point).
// Pressed at those, a box lying on the patch is held over all of it.
int SpanningPoints(const _tColision& col, const tVect3& n, int pick[4]);

// Where a body resting on the support patch of col (col.points, col.point
// on it, n its normal) bears on it: under its centre while the centre lies
// over the patch, else the patch's nearest point, the edge it would tip
// over. The patch is the hull of the support points seen along n (an edge
// of two, or one point); with none, col.point.
tVect3 SupportPointUnder(const _tColision& col, const tVect3& centre, const tVect3& n);
