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
// sets col.nPoints to their number.
void BoxPairSupport(const _tBox& a, const _tBox& b, _tColision& col);

// A face lying on a face touches over the whole shared patch, not at the one
// corner the box test names: the contact point becomes the mean of the
// support points (as the world test merges the corners on one plane), so
// the impulse between an upright stack's boxes passes under their centres.
// Without support points the point stays.
void SupportCentreAsPoint(_tColision& col);

// Where a body resting on the support patch of col (col.points, col.point
// on it, n its normal) bears on it: under its centre while the centre lies
// over the patch, else the patch's nearest point, the edge it would tip
// over. The patch is the hull of the support points seen along n; with
// fewer than three points, col.point.
tVect3 SupportPointUnder(const _tColision& col, const tVect3& centre, const tVect3& n);
