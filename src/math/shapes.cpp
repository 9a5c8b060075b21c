/*
 * Fills caller-supplied planes, rays, spheres and cylinders from points and sizes, overwriting
 * what they held.
 */
#include "math/shapes.h"

#include <cmath>

#include "math/constants.h"

void MakePlane(const tVect3& p0, const tVect3& p1, const tVect3& p2, _tPlane& plane)
{
    // Point order picks the front side: (0,0,0), (1,0,0), (0,1,0) give normal (0,0,1), and
    // swapping the last two reverses it.
    plane.normal = Cross(p1 - p0, p2 - p0);
    VectNor(plane.normal);
    plane.d = Dot(plane.normal, p0);
}

void MakePlane(const _tRay& ray, const tVect3& p, _tPlane& plane)
{
    plane.normal = Cross(p - ray.origin, ray.dir);
    VectNor(plane.normal);
    plane.d = Dot(plane.normal, p);
}

void MakePlane(const tVect3& normal, const tVect3& p, _tPlane& plane)
{
    plane.normal = normal;
    // With a non-unit normal, PlaneDist returns the distance times the normal's length.
    plane.d = Dot(normal, p);
}

void MakeRay(const tVect3& p0, const tVect3& p1, _tRay& ray)
{
    ray.origin = p0;
    ray.dir = p1 - p0;
    VectNor(ray.dir);
}

void MakeSphere(float radius, _tSphere& sphere)
{
    sphere.centre = nullVect;
    sphere.radius = radius;
}

void MakeCylinder(float radius, float halfHeight, _tCylinder& cylinder)
{
    cylinder.centre = nullVect;
    cylinder.axis = yAxis;
    cylinder.radius = radius;
    cylinder.halfHeight = halfHeight;
    // Distance from centre to rim: 3 and 4 give 5.
    cylinder.boundRadius = std::sqrt(radius * radius + halfHeight * halfHeight);
}
