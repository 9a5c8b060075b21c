// Ray cells: the cell of the tree around a point (the half-spaces of the
// nodes on its path, down to a solid child or a leaf) as a box that keeps
// clear of every one of those planes, so that a cast inside it takes the
// same path as the point, and so its answer is known without the walk.
#include "core/guard.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"
#include "world/ray_flags.h"

namespace
{

// Keeps box on the side of the plane where BspNodeDist has the sign sgn,
// at least `clear` from it, by moving an axial plane's face or by shrinking
// the box about p (which stays on that side already). 0 when p itself is
// nearer than that.
int RayCellClip(tAABB& box, const tVect3& p, const _tPlane& plane, float sgn, float clear)
{
    if (plane.type < PLANE_GENERAL)
    {
        const int a = plane.type;
        if (sgn > 0.0f)
        {
            if (box.min[a] < plane.d + clear)
                box.min[a] = plane.d + clear;
        }
        else if (box.max[a] > plane.d - clear)
            box.max[a] = plane.d - clear;
        return box.min[a] <= p[a] && p[a] <= box.max[a];
    }
    // The corner of the box nearest the plane on that side.
    tVect3 corner;
    for (int a = 0; a < 3; ++a)
        corner[a] = plane.normal[a] * sgn > 0.0f ? box.min[a] : box.max[a];
    const float near = sgn * BspNodeDist(plane, corner);
    if (near >= clear)
        return 1;
    const float here = sgn * BspNodeDist(plane, p);
    if (!(here > clear) || !(here > near))
        return 0;
    // Distances are linear along the box's shrink towards p.
    const float s = (here - clear) / (here - near) * 0.99f;
    box.min = p - (p - box.min) * s;
    box.max = p + (box.max - p) * s;
    return 1;
}

}   // namespace

int cBspTree::RayCell(const tVect3& p, int flags, float margin, tAABB& box)
{
    GUARD_BEGIN("cBspTree::RayCell");
    CountQuery(BSP_QUERY_RAY_HIT);
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes || !(margin >= 0.0f) || (flags & RAY_RECORD_LEAFS) ||
        !(VectLenSquared(p) <= 1e12f))
        return 1;
    // The walk keeps to one side of a plane for points past kPlaneEps from
    // it; the clip keeps a quarter more, for the rounding of distances
    // measured elsewhere in the box.
    const float past = kPlaneEps + margin;
    const float clear = past * 1.25f;
    const float reach = 65536.0f;
    box = tAABB(p - tVect3(reach, reach, reach), p + tVect3(reach, reach, reach));
    int node = 0;
    for (int depth = 0; depth < 4096; ++depth)
    {
        if (node >= m_nNodes)
            return 1;
        const tBspNode& n = m_pNodes[node];
        const _tPlane& plane = m_pPlanes[n.plane];
        const float d = BspNodeDist(plane, p);
        if (!(d >= past || d <= -past))
            return 1;
        const int side = d >= past ? 0 : 1;
        if (!RayCellClip(box, p, plane, side == 0 ? 1.0f : -1.0f, clear))
            return 1;
        const int child = n.child[side];
        if (child == 0)
            return -1;   // solid: the walk ends here before any test
        if (child > 0)
        {
            node = child;
            continue;
        }
        const int leafIndex = -1 - child;
        if (leafIndex >= m_nLeafs)
            return 1;
        // One leaf: no change of contents; nothing in it that the flags test.
        const tBspLeaf& leaf = m_pLeafs[leafIndex];
        if ((flags & RAY_BRUSHES) && (leaf.numBrushGroups || leaf.numInvBrushes))
            return 1;
        if ((flags & (RAY_PATCHES_COARSE | RAY_PATCHES_FINE)) && leaf.numBeziers)
            return 1;
        if ((flags & (RAY_MODEL_BOUNDS | RAY_MODELS)) && leaf.numModels)
            return 1;
        if ((flags & (RAY_ENTITIES | RAY_BRUSH_MODELS)) && leaf.entLink[useServer] != -1)
            return 1;
        if ((flags & RAY_TERRAIN) && m_pTerrain)
            return 1;
        return 0;
    }
    return 1;
    GUARD_END;
}
