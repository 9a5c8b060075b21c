// Rays, segments, spheres and upright cylinders, and the plane constructors.
#pragma once

#include "math/plane.h"
#include "math/vector.h"

struct _tRay
{
    tVect3 origin;
    tVect3 dir;   // unit length when built by MakeRay
};

struct _tSegment
{
    tVect3 start;
    tVect3 end;
};

struct _tSphere
{
    tVect3 centre;
    float radius;
};

// Every test treats a cylinder as upright: its axis is the world y axis
// whatever the axis field holds, and it spans centre.y +- halfHeight.
struct _tCylinder
{
    tVect3 centre;
    tVect3 axis;
    float radius;
    float halfHeight;
    float boundRadius;   // sqrt(radius^2 + halfHeight^2)
};

// Plane constructors set normal and d only; type and octant are the caller's.
// Through three points: normal = normalize((p1 - p0) x (p2 - p0)) (left zero
// for collinear points), d = normal . p0.
void MakePlane(const tVect3& p0, const tVect3& p1, const tVect3& p2, _tPlane& plane);
// Containing the ray and the point: normal = normalize((p - origin) x dir), d = normal . p.
void MakePlane(const _tRay& ray, const tVect3& p, _tPlane& plane);
// With the given normal (not normalized) through p.
void MakePlane(const tVect3& normal, const tVect3& p, _tPlane& plane);

// From p0 towards p1 with a unit direction (zero when the points are equal).
void MakeRay(const tVect3& p0, const tVect3& p1, _tRay& ray);

// Centred at the origin.
void MakeSphere(float radius, _tSphere& sphere);
// Centred at the origin, axis (0, 1, 0).
void MakeCylinder(float radius, float halfHeight, _tCylinder& cylinder);
