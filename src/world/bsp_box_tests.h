#pragma once
// Box tests the world's region queries share: overlap and inside are strict
// (touching is neither), and a surface's plane must cross a query box
// strictly to count.
#include "math/aabb.h"
#include "world/bsp_patch_tris.h"
#include "world/bsp_records.h"

// Boxes overlap; touching faces do not.
inline int BspBoxOverlaps(const tAABB& box, const tAABB& item) { return box.Touch(item); }

// p lies strictly inside b.
inline int BspStrictlyInside(const tVect3& p, const tAABB& b)
{
    return p.x > b.min.x && p.x < b.max.x && p.y > b.min.y && p.y < b.max.y && p.z > b.min.z && p.z < b.max.z;
}

// A sloped plane must pass between the box's near and far corners; an
// axial one always does (the bound test has decided).
inline int BspSurfPlaneCutsBox(const _tPlane& plane, const tAABB& box)
{
    return plane.type < PLANE_GENERAL || bsp_patch::PlaneCutsBox(plane.normal, plane.d, box);
}
