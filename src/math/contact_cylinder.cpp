// Contact tests of upright cylinders against planes and against each other.
#include <cmath>

#include "math/contact.h"

int CylinderVsPlane(const _tCylinder& cyl, const _tPlane& plane, _tColision& col)
{
    const tVect3& n = plane.normal;
    const tVect3& c = cyl.centre;
    const float h = cyl.halfHeight;
    if (std::fabs(n.x) >= 0.001f || std::fabs(n.z) >= 0.001f)
    {
        // The rim points farthest against the normal, on the top and bottom caps.
        tVect3 u(-n.x, 0.0f, -n.z);
        VectNor(u);
        const tVect3 top(c.x + cyl.radius * u.x, c.y + h, c.z + cyl.radius * u.z);
        const tVect3 bottom(top.x, c.y - h, top.z);
        const float penTop = plane.d - Dot(n, top);
        const float penBottom = plane.d - Dot(n, bottom);
        if (penTop <= CONTACT_MIN_DEPTH && penBottom <= CONTACT_MIN_DEPTH)
            return 0;
        if (penTop > penBottom)
        {
            col.point = top;
            col.depth = penTop;
        }
        else if (penTop < penBottom)
        {
            col.point = bottom;
            col.depth = penBottom;
        }
        else
        {
            col.point = 0.5f * (top + bottom);
            col.depth = penTop;
        }
    }
    else
    {
        // Horizontal plane: the centre of the cap that faces it.
        col.point = tVect3(c.x, n.y > 0.0f ? c.y - h : c.y + h, c.z);
        col.depth = plane.d - Dot(n, col.point);
    }
    col.normal = n;
    return col.depth > CONTACT_MIN_DEPTH;
}

int CylinderVsCylinder(const _tCylinder& a, const _tCylinder& b, _tColision& col)
{
    const float dy = std::fabs(a.centre.y - b.centre.y);
    if (dy > a.halfHeight + b.halfHeight)
        return 0;
    const float vx = b.centre.x - a.centre.x;
    const float vz = b.centre.z - a.centre.z;
    const float dist = std::sqrt(vx * vx + vz * vz);
    if (dist > a.radius + b.radius)
        return 0;
    const float side = a.radius + b.radius - dist;
    const float vertical = a.halfHeight + b.halfHeight - dy;
    if (vertical <= side || dist <= 0.001f)
    {
        // Cap on cap, at the horizontal midpoint of the centres on B's cap.
        const int below = b.centre.y <= a.centre.y;
        col.normal = below ? tVect3(0.0f, -1.0f, 0.0f) : tVect3(0.0f, 1.0f, 0.0f);
        col.point = tVect3(b.centre.x - 0.5f * vx, below ? b.centre.y + b.halfHeight : b.centre.y - b.halfHeight,
                           b.centre.z - 0.5f * vz);
        col.depth = vertical;
    }
    else
    {
        // Side on side, on B's side halfway up the heights both share.
        col.normal = tVect3(vx / dist, 0.0f, vz / dist);
        const float low = std::fmax(a.centre.y - a.halfHeight, b.centre.y - b.halfHeight);
        const float high = std::fmin(a.centre.y + a.halfHeight, b.centre.y + b.halfHeight);
        col.point = b.centre - b.radius * col.normal;
        col.point.y = 0.5f * (low + high);
        col.depth = side;
    }
    return col.depth > CONTACT_MIN_DEPTH;
}
