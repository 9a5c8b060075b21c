/*
 * Turns contacts found for a box into contacts of the sphere or upright cylinder inside it.
 * RoundHull builds the box, the caller gathers contacts with it, and FitRoundContacts rebuilds
 * that box from the same shape and corrects the contacts in place. The shape must therefore stay
 * unchanged between the two calls.
 */
#include "physics/phys_round_world.h"

#include <cmath>

#include "math/shapes.h"
#include "physics/phys_manager.h"
#include "physics/phys_obj.h"
#include "physics/physics_object.h"

namespace {

// Least depth a world contact keeps (the box test's own bound).
constexpr float kMinDepth = 0.001f;

// The shape's deepest point along -n, relative to its centre.
tVect3 DeepestOffset(int type, const void* shape, const tVect3& n)
{
    if (type == PHYS_OBJ_SPHERE)
        return -static_cast<const _tSphere*>(shape)->radius * n;
    const _tCylinder& c = *static_cast<const _tCylinder*>(shape);
    tVect3 side(n.x, 0.0f, n.z);
    const float len = std::sqrt(side.x * side.x + side.z * side.z);
    tVect3 out(0.0f, 0.0f, 0.0f);
    if (len > 1e-6f)
        out = (-c.radius / len) * side;
    // A horizontal normal leaves y at 0, so the point for a wall sits at half height.
    if (n.y > 0.0f)
        out.y = -c.halfHeight;
    else if (n.y < 0.0f)
        out.y = c.halfHeight;
    return out;
}

} // namespace

int RoundHull(int type, const void* shape, _tBox& hull)
{
    if (!shape)
        return 0;
    if (type == PHYS_OBJ_SPHERE)
    {
        const _tSphere& s = *static_cast<const _tSphere*>(shape);
        MakeBox(s.radius, s.radius, s.radius, hull);
        hull.centre = s.centre;
    }
    else if (type == PHYS_OBJ_CYLINDER)
    {
        const _tCylinder& c = *static_cast<const _tCylinder*>(shape);
        MakeBox(c.radius, c.halfHeight, c.radius, hull);
        hull.centre = c.centre;
    }
    else
        return 0;
    TransformBox(hull);
    return 1;
}

int FitRoundContacts(int type, const void* shape, _tColision* contacts, int count)
{
    _tBox hull;
    if (!RoundHull(type, shape, hull))
        return 0;
    int kept = 0;
    for (int k = 0; k < count; ++k)
    {
        _tColision c = contacts[k];
        const tVect3& n = c.normal;
        // The hull reaches this far further along -n than the shape does.
        const float hullReach = hull.half.x * std::fabs(n.x) + hull.half.y * std::fabs(n.y) + hull.half.z * std::fabs(n.z);
        const tVect3 deepest = DeepestOffset(type, shape, n);
        const float shapeReach = -Dot(deepest, n);
        // For a sphere of radius 1 and normal (0.6, 0.8, 0) the box reaches 1.4 and the sphere 1,
        // so a depth of 0.5 becomes 0.1.
        c.depth -= hullReach - shapeReach;
        if (c.depth < kMinDepth)
            continue;
        c.point = hull.centre + deepest;
        c.nPoints = 0;
        c.edgeContact = c.faceContact = 0;
        // kept never passes k, so writing here cannot overwrite a contact still to be read.
        contacts[kept++] = c;
    }
    return kept;
}

int ObjectRoundHull(cPhysicsObject& o, _tBox& hull)
{
    cPhysManager* m = o.GetPhysManager();
    const int slot = o.physObj ? o.physObj->objIndex : -1;
    // The slot must lead back to o itself, or another object's shape could be returned.
    if (!m || !m->geomObjects || slot < 0 || slot >= m->maxObjects || m->objects[slot] != &o)
        return 0;
    const tGeometricObject* g = m->geomObjects[slot];
    return g ? RoundHull(g->type, g->shape, hull) : 0;
}
