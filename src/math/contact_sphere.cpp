// Contact tests of spheres against planes, spheres, boxes and cylinders.
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/contact.h"

int SphereVsPlane(const _tSphere& sphere, const _tPlane& plane, _tColision& col)
{
    const float behind = plane.d - Dot(plane.normal, sphere.centre);
    if (behind < -sphere.radius)
        return 0;
    col.normal = plane.normal;
    col.depth = behind + sphere.radius;
    col.point = sphere.centre - sphere.radius * plane.normal;
    return 1;
}

int SphereVsSphere(const _tSphere& a, const _tSphere& b, _tColision& col)
{
    const tVect3 v = b.centre - a.centre;
    const float s = VectLenSquared(v);
    const float reach = a.radius + b.radius;
    if (s >= reach * reach)
        return 0;
    col.normal = v;
    // Coincident centres have no direction of their own: B is pushed up.
    if (!VectNor(col.normal))
        col.normal = yAxis;
    col.point = b.centre - b.radius * col.normal;
    const float dist = std::sqrt(s);
    col.depth = s >= a.radius * a.radius ? reach - dist : dist + b.radius - a.radius;
    return col.depth > CONTACT_MIN_DEPTH;
}

int SphereVsBox(const _tSphere& sphere, _tBox& box, _tColision& col, int update)
{
    GUARD_BEGIN("SphereVsBox");
    col.depth = -1.0f;
    if (update)
        TransformBox(box);
    const float r = sphere.radius;
    const tVect3& h = box.half;
    tVect3 p;
    PointToBoxSpace(sphere.centre, box.centre, &box.axes, p);

    // n: box space, from the box toward the sphere; negated when stored.
    tVect3 n;
    if (BoxOutCode(p, box) == 0)
    {
        // Centre inside: out through the face with the smallest margin.
        const tVect3 margin(h.x - std::fabs(p.x), h.y - std::fabs(p.y), h.z - std::fabs(p.z));
        int axis = 0;
        if (margin.y < margin[axis])
            axis = 1;
        if (margin.z < margin[axis])
            axis = 2;
        n = nullVect;
        n[axis] = p[axis] >= 0.0f ? 1.0f : -1.0f;
        col.depth = margin[axis] + r;
    }
    else
    {
        // Outside: the nearest point of the box (on a face, an edge or a
        // corner) gives the direction toward the centre.
        tVect3 q = p;
        for (int i = 0; i < 3; i++)
            q[i] = std::fmin(std::fmax(p[i], -h[i]), h[i]);
        n = p - q;
        const float dist = VectLen(n);
        if (dist >= r)
            return 0;
        n /= dist;
        col.depth = r - dist;
    }
    // The sphere's deepest point: r from the centre against the normal.
    tVect3 world;
    VectToWorld(n, &box.axes, world);
    col.normal = -world;
    col.point = sphere.centre - r * world;
    return col.depth > CONTACT_MIN_DEPTH;
    GUARD_END;
}

int SphereVsCylinder(const _tSphere& sphere, const _tCylinder& cyl, _tColision& col)
{
    col.depth = -1.0f;
    const tVect3& s = sphere.centre;
    const tVect3& c = cyl.centre;
    const float top = c.y + cyl.halfHeight;
    const float bottom = c.y - cyl.halfHeight;
    const float dx = s.x - c.x;
    const float dz = s.z - c.z;
    const float distSq = dx * dx + dz * dz;
    const float dist = std::sqrt(distSq);
    const int above = s.y > top;
    const int below = s.y < bottom;
    const int beside = distSq > cyl.radius * cyl.radius;
    // Horizontal unit vector from the axis toward the sphere; a centre on
    // the axis goes out along +x.
    const tVect3 out = dist > 0.0f ? tVect3(dx / dist, 0.0f, dz / dist) : xAxis;

    if (!above && !below && !beside)
    {
        // Inside: out through the nearest of top, bottom and side.
        const float topDepth = top - s.y + sphere.radius;
        const float bottomDepth = s.y - bottom + sphere.radius;
        const float sideDepth = cyl.radius - dist + sphere.radius;
        col.normal = yNegAxis;
        col.depth = topDepth;
        if (bottomDepth < col.depth)
        {
            col.normal = yAxis;
            col.depth = bottomDepth;
        }
        if (sideDepth < col.depth)
        {
            col.normal = -out;
            col.depth = sideDepth;
        }
    }
    else
    {
        // Outside: against the nearest point of the cylinder (a cap, the
        // side or a rim), from the sphere's centre toward it.
        const float cy = std::fmin(std::fmax(s.y, bottom), top);
        const float reach = beside ? cyl.radius : dist;
        const tVect3 nearest(c.x + reach * out.x, cy, c.z + reach * out.z);
        col.normal = nearest - s;
        const float gap = VectLen(col.normal);
        if (gap >= sphere.radius)
            return 0;
        col.normal /= gap;
        col.depth = sphere.radius - gap;
    }
    col.point = s + sphere.radius * col.normal;
    return col.depth > CONTACT_MIN_DEPTH;
}
