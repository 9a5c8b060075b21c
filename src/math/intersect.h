// Yes-or-no queries between points, rays, segments, planes and the shapes:
// 1 for yes, 0 for no; an output point is written only where stated. The ray
// tests work on the ray's whole line (hits behind the origin count) unless
// said otherwise, and expect unit directions. Rays or segments within 0.001
// of parallel to a plane, or of horizontal for the cylinder tests, are
// treated as parallel.
#pragma once

#include "math/box.h"
#include "math/plane.h"
#include "math/shapes.h"
#include "math/vector.h"

// Tolerance of the parallel tests.
constexpr float MATH_PARALLEL_EPSILON = 0.001f;

// Inside the box, faces included.
int PointInBox(const tVect3& p, const _tBox& box);
// Inside the upright cylinder, surface included.
int PointInCylinder(const tVect3& p, const _tCylinder& cyl);

// 1 when the segment crosses the plane, with out the crossing. A crossing of
// the segment's line beyond its end gives 0 but is still written to out; one
// before its start leaves out unwritten.
int PlaneVsSegment(const _tPlane& plane, const _tSegment& seg, tVect3& out);
// 1 unless the ray is parallel to the plane; out = the crossing of its line,
// ahead of or behind the origin.
int PlaneVsRay(const _tPlane& plane, const _tRay& ray, tVect3& out);

// 1 when the ray's line passes strictly inside the sphere.
int RayInSphere(const _tRay& ray, const _tSphere& sphere);
// 1 when the line meets the sphere (touching counts); out = the entry point
// on the near side along the direction.
int RayInSphere(const _tRay& ray, const _tSphere& sphere, tVect3& out);

// 1 when the ray's line meets the upright cylinder (caps or side).
int RayInCylinder(const _tRay& ray, const _tCylinder& cyl);
// The same; out = the hit nearest the ray origin (smallest |t|).
int RayInCylinder(const _tRay& ray, const _tCylinder& cyl, tVect3& out);

// 1 when the ray's line meets a face of the box.
int RayInBox(const _tRay& ray, const _tBox& box);
// The same; out = the face hit with the smallest ray parameter, which is
// negative when the box lies behind the origin or holds it.
int RayInBox(const _tRay& ray, const _tBox& box, tVect3& out);
// The same, and face = the face hit: 2 * axis, + 1 for the negative side
// (+x 0, -x 1, +y 2, -y 3, +z 4, -z 5); both outputs untouched on a miss.
int RayInBoxFace(const _tRay& ray, const _tBox& box, tVect3& out, int& face);

// In the horizontal xz plane: 1 when the ray from p looking along the angles
// (x, y, z in degrees) crosses the segment a-b ahead of p. A ray looking
// (nearly) straight up or down crosses nothing.
int RaySeparated(const tVect3& p, const tVect3& angles, const tVect3& a, const tVect3& b);
