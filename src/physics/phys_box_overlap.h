#pragma once
// Two oriented boxes by the Gilbert-Johnson-Keerthi distance algorithm with
// Johnson's sub-algorithm (dot products and determinants cached over the 15
// subsets of a simplex of at most four points, subsets as 4-bit masks), and
// a contact made from its witness points.
//
//   tVect3 pa, pb;
//   if (BoxOverlap(a, b, pa, pb)) ...          // pa on a, pb on b (world)
//   _tColision c;
//   if (BoxContact(a, b, c)) ...               // point, normal out of a, depth
//
// Only the centre, the half extents and the axes of a box are read. The
// working state is process-wide: one test at a time, host thread only.
#include "math/box.h"
#include "math/contact.h"

// 1 when the boxes overlap, with a witness point on each (world); 0 when
// they are separated. At most 100 iterations; a degenerate simplex (a sum of
// determinants of 0) ends the loop with the answer so far: touching when
// the current direction is shorter than 1e-7, else separated.
int BoxOverlap(const _tBox& a, const _tBox& b, tVect3& pointA, tVect3& pointB);

// Johnson's step on the current simplex: v becomes the point of the best
// subset nearest the origin (1), or 0 when no subset qualifies or the best
// one is degenerate.
int Closest(tVect3& v);

// The determinants of the subsets that hold the newest point.
void ComputeDet();
// 1 when the subset (a 4-bit mask) is the one that holds the nearest point.
int IsValidSubset(int subset);
// The point of the subset's affine hull nearest the origin; 0 when the sum
// of its determinants is not positive (v untouched).
int ComputeVector(int subset, tVect3& v);
// The witness points of the kept simplex in each box's frame; 0 when the
// sum of the determinants is not positive.
int ComputePoints(int subset, tVect3& pointA, tVect3& pointB);

// The face, edge or corner normal (world) of the box at the position rel
// (relative to the box centre, world axes): each local coordinate divided
// by its half extent (0 for a zero half extent), normalised, components
// below 0.5 dropped, normalised again. Zero for a zero position.
void ComputeNormal(const _tBox& box, const tVect3& rel, tVect3& normal);

// How far the world point lies inside the box's faces on its side, measured
// along normal (given in the box's own axes): |e . n| with e the distance to
// the face of each axis.
float BoxFaceDistance(const _tBox& box, const tVect3& point, const tVect3& normal);

// BoxOverlap, then the contact at a's witness point: normal = ComputeNormal
// of a there, depth = BoxFaceDistance of that point. 1 on overlap.
int BoxContact(const _tBox& a, const _tBox& b, _tColision& contact);
