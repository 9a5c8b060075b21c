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
        // One leaf: no change of contents; nothing in it that the flags test.
        const int leafIndex = -1 - child;
        return leafIndex < m_nLeafs && RayCellLeafClear(leafIndex, flags) ? 0 : 1;
    }
    return 1;
    GUARD_END;
}

int cBspTree::RayCellLeafClear(int leafIndex, int flags) const
{
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    if ((flags & RAY_BRUSHES) && (leaf.numBrushGroups || leaf.numInvBrushes))
        return 0;
    if ((flags & (RAY_PATCHES_COARSE | RAY_PATCHES_FINE)) && leaf.numBeziers)
        return 0;
    if ((flags & (RAY_MODEL_BOUNDS | RAY_MODELS)) && leaf.numModels)
        return 0;
    if ((flags & (RAY_ENTITIES | RAY_BRUSH_MODELS)) && leaf.entLink[useServer] != -1)
        return 0;
    if ((flags & RAY_TERRAIN) && m_pTerrain)
        return 0;
    return 1;
}

int cBspTree::RayCrossing(const tVect3& a, const tVect3& b, int flags, float margin, tAABB& from, tAABB& to)
{
    GUARD_BEGIN("cBspTree::RayCrossing");
    CountQuery(BSP_QUERY_RAY_HIT);
    // A change of contents is a hit of its own kind; terrain may lie before
    // the plane.
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes || !(margin >= 0.0f) ||
        (flags & (RAY_RECORD_LEAFS | RAY_CONTENTS)) || ((flags & RAY_TERRAIN) && m_pTerrain) ||
        !(VectLenSquared(a) <= 1e12f) || !(VectLenSquared(b) <= 1e12f))
        return 0;
    const float past = kPlaneEps + margin;
    const float clear = past * 1.25f;
    const float reach = 65536.0f;
    const tVect3 far(reach, reach, reach);
    from = tAABB(a - far, a + far);
    to = tAABB(b - far, b + far);
    // The walk takes the whole segment down while both ends keep to one side
    // of a plane. At the one plane that parts them it takes a's piece (to
    // the crossing point, which lies between the boxes) into a's child and,
    // that child giving no hit, b's piece (from the crossing point) into
    // b's child, to a hit at the first solid child. Past the parting plane
    // every plane keeps both boxes, and so the crossing point, on one side:
    // a's piece reaches a's leaf alone, b's piece solid space alone.
    int node = 0, other = -1, depth = 0;
    // One plane: its side for a and b (-1 when either lies too near it),
    // both boxes clipped to it.
    auto side = [&](const tBspNode& n, int& sa, int& sb) -> int {
        const _tPlane& plane = m_pPlanes[n.plane];
        const float da = BspNodeDist(plane, a), db = BspNodeDist(plane, b);
        if (!(da >= past || da <= -past) || !(db >= past || db <= -past))
            return 0;
        sa = da >= past ? 0 : 1;
        sb = db >= past ? 0 : 1;
        return RayCellClip(from, a, plane, sa == 0 ? 1.0f : -1.0f, clear) &&
               RayCellClip(to, b, plane, sb == 0 ? 1.0f : -1.0f, clear);
    };
    for (; depth < 4096; ++depth)
    {
        if (node >= m_nNodes)
            return 0;
        const tBspNode& n = m_pNodes[node];
        int sa, sb;
        if (!side(n, sa, sb))
            return 0;
        if (sa != sb)
        {
            if (other >= 0 || n.child[sb] < 0)
                return 0;
            other = n.child[sb];
        }
        const int child = n.child[sa];
        if (child == 0)
            return 0;   // a lies in solid space
        if (child > 0)
        {
            node = child;
            continue;
        }
        const int leafIndex = -1 - child;
        if (other < 0 || leafIndex >= m_nLeafs || !RayCellLeafClear(leafIndex, flags))
            return 0;
        break;
    }
    // b's side of the parting plane, down to solid space.
    for (node = other; depth < 4096; ++depth)
    {
        if (node == 0)
            return 1;
        if (node < 0 || node >= m_nNodes)
            return 0;
        const tBspNode& n = m_pNodes[node];
        int sa, sb;
        if (!side(n, sa, sb) || sa != sb)
            return 0;
        node = n.child[sb];
    }
    return 0;
    GUARD_END;
}
