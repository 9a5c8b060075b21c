// The world's polygons in a box for the decals, copied as plain polygons
// with their normals into the world's projection pool.
#include <cmath>

#include "core/guard.h"
#include "world/bsp_patch_tris.h"
#include "world/bsp_tree.h"

namespace
{
// Collects the polygons touching a box into the caller's array, copying their corners into one
// pool held by the tree. ProjSurfsInBound empties the pool, finds the leaves, starts a new select
// frame and calls ProjSurfsOfLeaf for each until one reports that pool or array is full. Within a
// leaf, plain surfaces come first, then brush sides, then patch triangles. The entries point into
// the pool, so they hold only until the next query refills it.
enum
{
    PROJ_LEAF_LIST = 1024,
    PROJ_NEEDS_WATER_FLAG = SURF_NO_COLLISION | SURF_WATER,
};

inline int ProjPlaneCrosses(const _tPlane& plane, const tAABB& box)
{
    // Axial planes pass untested because the callers' test of the surface bound already settles
    // them.
    return plane.type < PLANE_GENERAL || bsp_patch::PlaneCutsBox(plane.normal, plane.d, box);
}
}   // namespace

// Each step returns 0 when the query ends (pool or result array full).
int cBspTree::ProjSurfsOfLeaf(int leafIndex, const tAABB& box, tProjSurf* out, int& count, int capacity, int flags)
{
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    // A polygon of n positions: 0 when it does not fit the pool or the array is then full.
    auto append = [&](int n, const tVect3& normal, int surface) -> tVect3* {
        // Tested before anything is written, so a polygon is never copied in part and count stays
        // as it was.
        if (m_nProjVerts + n > BSP_PROJ_POOL)
            return nullptr;
        // Needs a free slot in out. That holds because the query starts with capacity above 0 and
        // ends as soon as count reaches it.
        tProjSurf& e = out[count++];
        e.verts = &m_projVerts[m_nProjVerts];
        e.count = n;
        e.normal = normal;
        e.surface = surface;
        m_nProjVerts += n;
        return e.verts;
    };
    auto addSurface = [&](int s, const _tPlane& plane) {
        const tSurfaceBsp& surf = m_pSurfs[s];
        // A surface without vertices is passed over; 1 means go on, not that something was added.
        if (surf.numVerts <= 0 || !surf.verts)
            return 1;
        tVect3* v = append(surf.numVerts, plane.normal, s);
        if (!v)
            return 0;
        for (int i = 0; i < surf.numVerts; ++i)
            v[i] = surf.verts[i].pos;
        // The polygon just added stays: with capacity 2 the second one fills the array and returns
        // 0, ending the query.
        return count < capacity ? 1 : 0;
    };
    for (int s = leaf.firstSurf, se = s + leaf.numSurfs; s < se && s < m_nSurfs; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        // Sky is always left out; water and no-collision surfaces come only when the caller asks
        // with BSP_PROJ_WATER.
        if ((surf.flags & SURF_SKY) || ((surf.flags & PROJ_NEEDS_WATER_FLAG) && !(flags & BSP_PROJ_WATER)))
            continue;
        const _tPlane& plane = m_pPlanes[surf.plane];
        if (box.Touch(surf.bound) && ProjPlaneCrosses(plane, box) && !addSurface(s, plane))
            return 0;
    }
    for (int g = leaf.firstBrushGroup, ge = g + leaf.numBrushGroups; g < ge; ++g)
    {
        const tBspBrushGroup& group = m_pBrushGroups[g];
        if (!box.Touch(group.bound))
            continue;
        for (int b = group.firstBrush, be = b + group.numBrushes; b < be; ++b)
        {
            const tBspBrush& brush = m_pBrushes[b];
            if ((brush.flags & BRUSH_INVALID) || !box.Touch(brush.bound))
                continue;
            for (int k = 0; k < brush.numSides; ++k)
            {
                const tBspBrushSide& side = m_pBrushSides[brush.firstSide + k];
                if (side.surf < 0 || side.surf >= m_nSurfs || !box.Touch(m_pSurfs[side.surf].bound))
                    continue;
                // Takes the side's own plane, which also supplies the normal of the entry, rather
                // than the plane stored with the surface.
                const _tPlane& plane = m_pPlanes[side.plane];
                if (ProjPlaneCrosses(plane, box) && !addSurface(side.surf, plane))
                    return 0;
            }
        }
    }
    const int level = (flags & BSP_PROJ_FINE_PATCHES) ? 0 : 2;
    for (int k = 0; k < leaf.numBeziers; ++k)
    {
        tBezierPath& patch = m_pBeziers[leaf.bezierList[k]];
        if (patch.selectFrame == m_nSelectFrame)
            continue;
        // Marked before the box test, so a patch shared by several leaves is tested once, whether
        // it is hit or missed.
        patch.selectFrame = m_nSelectFrame;
        if (!box.Touch(patch.bound))
            continue;
        const int more = bsp_patch::ForPatchTris(
            patch, m_pSurfs, m_nSurfs, box, level,
            [&](const tVect3& v0, const tVect3& v1, const tVect3& v2, int reversed, const tVect3& n, int surf) {
                // The normal arrives at any length; one of length zero is passed on as it is to
                // avoid a division by zero.
                const float len = std::sqrt(Dot(n, n));
                tVect3* v = append(3, len > 0.0f ? n / len : n, surf);
                if (!v)
                    return 0;
                v[0] = v0;
                // Swapping the last two corners turns the winding round for reversed triangles.
                v[1] = reversed ? v2 : v1;
                v[2] = reversed ? v1 : v2;
                return count < capacity ? 1 : 0;
            });
        if (!more)
            return 0;
    }
    return 1;
}

void cBspTree::ProjSurfsInBound(const tAABB& box, tProjSurf* out, int& count, int capacity, int flags)
{
    GUARD_BEGIN("cBspTree::ProjSurfsInBound()");
    CountQuery(BSP_QUERY_PROJ_SURFS_IN_BOUND);
    count = 0;
    m_nProjVerts = 0;
    // Every entry ends the query when the array is full, so an empty array
    // takes nothing at all.
    if (capacity <= 0 || !out || m_nNodes <= 0)
        return;
    int leaves[PROJ_LEAF_LIST];
    // Goes in as the room in the list and comes back as the number of leaves found.
    int numLeaves = PROJ_LEAF_LIST;
    LeafsInBound(box, leaves, numLeaves);
    // Has to come before the leaf loop, or patches marked by the previous query would be taken as
    // already done.
    IncSelectFrame();
    for (int i = 0; i < numLeaves; ++i)
        if (!ProjSurfsOfLeaf(leaves[i], box, out, count, capacity, flags))
            break;
    GUARD_END;
}
