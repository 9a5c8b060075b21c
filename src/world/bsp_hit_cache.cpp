// The world's ray hit cache: SetHitCache gathers the brushes, invisible
// brushes, surfaces and patches inside one box; HitCache tests short rays
// inside that box against them alone and falls back to RayHit otherwise.
#include "world/bsp_box_tests.h"
#include "core/guard.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"
#include "world/ray_flags.h"

namespace
{
enum
{
    HIT_KIND_INV_BRUSH = 512,              // working kind of an invisible brush hit
    HIT_SKIP_SURF = SURF_NO_COLLISION | SURF_WATER,   // surfaces left out without RAY_CONTENTS
};


// Appends to a fixed list: 0 when it is full.
template <int N>
int Append(int (&list)[N], int& count, int value)
{
    // Callers pass this 0 up to SetHitCache, which then marks the whole cache as not valid: a list
    // that dropped an entry could miss a hit.
    if (count >= N)
        return 0;
    list[count++] = value;
    return 1;
}

// The terrain keeps its own cache of cells: the world hands it the box and the rays.
void TerrainSetHitCache(cTerrain* terrain, const tAABB& box) { terrain->SetHitCache(box); }
int TerrainHitCache(cTerrain* terrain, const tVect3& from, const tVect3& to, tRayHitInfo& local)
{
    return terrain->HitCache(from, to, local);
}
}   // namespace

// Adds the primitives of one leaf that the flags admit and the box touches. Returns 0 only when a
// list is full; a leaf index out of range counts as nothing to add.
int cBspTree::HitCacheLeaf(int leafIndex, const tAABB& box, int flags)
{
    if (leafIndex < 0 || leafIndex >= m_nLeafs)
        return 1;
    tBspHitCache& c = m_hitCache;
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    if (flags & RAY_BRUSHES)
    {
        // Invisible brushes need both flags: RAY_BRUSHES from the test above and
        // RAY_ALL_INV_BRUSHES here.
        if (flags & RAY_ALL_INV_BRUSHES)
            for (int k = 0; k < leaf.numInvBrushes; ++k)
            {
                const int ib = leaf.invBrushList[k];
                tBspInvBrush& brush = m_pInvBrushes[ib];
                if (!RayAdmits(brush.contents, flags, RAY_BRUSH_ADMISSION) || brush.selectFrame == m_nSelectFrame)
                    continue;
                // Stamped before the box test: the box is the same for each leaf of a gathering,
                // so a brush rejected once need not be tested again.
                brush.selectFrame = m_nSelectFrame;
                if (BspBoxOverlaps(box, brush.bound) && !Append(c.invBrushes, c.nInvBrushes, ib))
                    return 0;
            }
        // Brushes carry no stamp: one reached through two leaves is listed twice.
        for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
        {
            const tBspBrushGroup& group = m_pBrushGroups[g];
            if (!BspBoxOverlaps(box, group.bound))
                continue;
            for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
            {
                const tBspBrush& brush = m_pBrushes[b];
                // A brush listed twice takes two of the 64 slots, so brushes that span many leaves
                // can fill the list early.
                if (RayAdmits(brush.flags, flags, RAY_BRUSH_ADMISSION) && BspBoxOverlaps(box, brush.bound) &&
                    !Append(c.brushes, c.nBrushes, b))
                    return 0;
            }
        }
    }
    for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs && s < m_nSurfs; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        if ((surf.flags & HIT_SKIP_SURF) && !(flags & RAY_CONTENTS))
            continue;
        // The bound of a slanted surface can overlap the box while its plane passes by. The plane
        // test drops such surfaces and saves slots.
        if (BspBoxOverlaps(box, surf.bound) && BspSurfPlaneCutsBox(m_pPlanes[surf.plane], box) &&
            !Append(c.surfs, c.nSurfs, s))
            return 0;
    }
    for (int k = 0; k < leaf.numBeziers; ++k)
    {
        const int pi = leaf.bezierList[k];
        tBezierPath& patch = m_pBeziers[pi];
        if (patch.selectFrame == m_nSelectFrame)
            continue;
        // Stamped even when the flags or the box then refuse the patch, since the answer would be
        // the same from another leaf.
        patch.selectFrame = m_nSelectFrame;
        if (RayAdmits(patch.flags, flags, RAY_PATCH_ADMISSION) && BspBoxOverlaps(box, patch.bound) &&
            !Append(c.patches, c.nPatches, pi))
            return 0;
    }
    return 1;
}

int cBspTree::SetHitCacheRec2(const tAABB& box, int flags)
{
    GUARD_BEGIN("cBspTree::SetHitCacheRec2");
    int leaves[HIT_CACHE_LEAFS];
    // Goes in as the capacity of the list and comes back as the number of leaves found.
    int count = HIT_CACHE_LEAFS;
    LeafsInBound(box, leaves, count);
    // A full list may have dropped leaves the box reaches: not cached.
    if (count >= HIT_CACHE_LEAFS)
        return 0;
    // One overflowing leaf ends the gathering, as the lists are then incomplete.
    for (int i = 0; i < count; ++i)
        if (!HitCacheLeaf(leaves[i], box, flags))
            return 0;
    return 1;
    GUARD_END;
}

// Gathers by walking the tree itself. A value of 0 or more is a node, a negative one a leaf: -1 is
// leaf 0 and -5 is leaf 4. Returns 1 also where the box misses the branch.
int cBspTree::SetHitCacheRec(const tAABB& box, int flags, int node)
{
    if (node >= 0)
    {
        if (node >= m_nNodes)
            return 1;
        const tBspNode& n = m_pNodes[node];
        if (!BspBoxOverlaps(box, n.bound))
            return 1;
        // A child of 0 stands for no child, since node 0 is the root and cannot be below another
        // node.
        for (int c = 0; c < 2; ++c)
            if (n.child[c] != 0 && !SetHitCacheRec(box, flags, n.child[c]))
                return 0;
        return 1;
    }
    const int leaf = -node - 1;
    if (leaf >= m_nLeafs || !BspBoxOverlaps(box, m_pLeafs[leaf].bound))
        return 1;
    return HitCacheLeaf(leaf, box, flags);
}

void cBspTree::SetHitCache(const tAABB& box, int flags)
{
    GUARD_BEGIN("cBspTree::SetHitCache");
    CountQuery(BSP_QUERY_SET_HIT_CACHE);
    tBspHitCache& c = m_hitCache;
    c.nBrushes = c.nInvBrushes = c.nSurfs = c.nPatches = 0;
    // HitCache asks for both ray ends strictly inside the box, so without the margin a probe
    // ending exactly on a face of the given box would be refused.
    c.box = tAABB(box.min - tVect3(0.01f, 0.01f, 0.01f), box.max + tVect3(0.01f, 0.01f, 0.01f));
    // Stored before the early return, because HitCache hands these flags to RayHit even when the
    // cache is not valid.
    c.flags = flags;
    c.valid = 0;
    if (m_nNodes <= 0 || !m_pNodes || !m_pLeafs)
        return;
    // A fresh stamp is needed before gathering, otherwise a patch or invisible brush visited by an
    // earlier query would be taken as already listed.
    IncSelectFrame();
    c.valid = SetHitCacheRec2(c.box, flags);
    if (m_pTerrain && (flags & RAY_TERRAIN))
        TerrainSetHitCache(m_pTerrain, c.box);
    GUARD_END;
}

int cBspTree::HitCache(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info)
{
    GUARD_BEGIN("cBspTree::HitCache");
    CountQuery(BSP_QUERY_HIT_CACHE);
    const tBspHitCache& c = m_hitCache;
    // The end point is length times dir from the start; dir is used as given, not normalised here.
    const tVect3 end(start.x + length * dir.x, start.y + length * dir.y, start.z + length * dir.z);
    // A box is convex, so with both ends inside it the whole segment is, and the gathered
    // primitives are the ones it can meet.
    if (!c.valid || !BspStrictlyInside(start, c.box) || !BspStrictlyInside(end, c.box))
        return RayHit(start, dir, length, info, c.flags);

    // Every hit pulls e in, so a later primitive wins only nearer the start.
    tVect3 e = end;
    int kind = -1, index = -1, side = -1, surface = -1;
    tVect3 normal = nullVect;
    tRayHitInfo local;
    // A convex test's result: -1 ends the cast, a hit takes the primitive.
    auto entered = [&](int r, int hitKind, int hitIndex) {
        // A positive result moves e to the hit point, so the remaining tests run on the shortened
        // segment.
        if (r > 0)
        {
            kind = hitKind;
            index = hitIndex;
            side = local.side;
            e = local.point;
        }
        return r < 0;
    };
    // A negative result from either brush loop returns -1 at once, before info is written.
    for (int i = 0; i < c.nBrushes; ++i)
        if (entered(RayHitBrush(start, e, m_pBrushes[c.brushes[i]], &local), RAYHIT_BRUSH, c.brushes[i]))
            return -1;
    for (int i = 0; i < c.nInvBrushes; ++i)
        if (entered(RayHitInvBrush(start, e, m_pInvBrushes[c.invBrushes[i]], &local), HIT_KIND_INV_BRUSH,
                    c.invBrushes[i]))
            return -1;
    for (int i = 0; i < c.nSurfs; ++i)
    {
        // One-sided: only a segment coming from the front crosses.
        const tSurfaceBsp& surf = m_pSurfs[c.surfs[i]];
        const _tPlane& plane = m_pPlanes[surf.plane];
        const float d1 = PlaneDist(plane, start), d2 = PlaneDist(plane, e);
        // The signs also ensure that d1 - d2 below is greater than zero. With d1 = 3 and d2 = -1
        // the crossing lies at 3 / 4 of the segment.
        if (!(d1 > 0.0f && d2 <= 0.0f))
            continue;
        const tVect3 p = BspLerp(start, e, d1 / (d1 - d2));
        // The point is compared in two axes, leaving out the one given by the plane's type: type 1
        // gives a = 2 and b = 0.
        const int a = (plane.type + 1) % 3, b = (plane.type + 2) % 3;
        // A cheap rectangle test before the polygon test, with kPlaneEps as slack for rounding.
        if (p[a] < surf.bound.min[a] - kPlaneEps || p[a] > surf.bound.max[a] + kPlaneEps ||
            p[b] < surf.bound.min[b] - kPlaneEps || p[b] > surf.bound.max[b] + kPlaneEps)
            continue;
        if (!BspInsidePolygon(surf, p, a, b))
            continue;
        kind = RAYHIT_SURFACE;
        index = c.surfs[i];
        e = p;
    }
    for (int i = 0; i < c.nPatches; ++i)
    {
        const tBezierPath& patch = m_pBeziers[c.patches[i]];
        if (!BspSegmentMeetsBox(start, e, patch.bound))
            continue;
        if (RayHitBezier(start, e, patch, &local, 2))
        {
            kind = RAYHIT_PATCH;
            index = c.patches[i];
            // Copied now because local is reused by the next patch and by the terrain test.
            surface = local.surface;
            normal = local.normal;
            e = local.point;
        }
    }
    // Tested last and against the shortened segment, so a terrain hit lies no farther than the
    // best hit so far and can be returned directly.
    if (m_pTerrain && (c.flags & RAY_TERRAIN) && TerrainHitCache(m_pTerrain, start, e, local) == 1)
    {
        info.type = RAYHIT_TERRAIN;
        info.material = -1;
        info.point = local.point;
        info.normal = local.normal;
        return 1;
    }

    switch (kind)
    {
    case RAYHIT_SURFACE:
        info.type = RAYHIT_SURFACE;
        info.normal = m_pPlanes[m_pSurfs[index].plane].normal;
        info.surface = index;
        break;
    case RAYHIT_BRUSH:
        info.type = RAYHIT_BRUSH;
        info.normal = m_pPlanes[m_pBrushSides[side].plane].normal;
        info.brush = index;
        break;
    case RAYHIT_PATCH:
        info.type = RAYHIT_PATCH;
        // The patch normal is brought to unit length here; the other kinds take the normal of a
        // plane as stored.
        info.normal = Unit(normal);
        info.patch = index;
        info.surface = surface;
        break;
    case HIT_KIND_INV_BRUSH:
    {
        const tBspInvBrush& brush = m_pInvBrushes[index];
        // Sky wins over a model, and a model over a plain brush. An entry of -1 in
        // m_pInvBrushModels means the brush has no model.
        if (brush.contents & BRUSH_SKY)
            info.type = RAYHIT_SKY;
        else if (m_pInvBrushModels && index < m_nInvBrushModels && m_pInvBrushModels[index] != -1)
        {
            info.type = RAYHIT_STATIC_MODEL;
            info.model = m_pInvBrushModels[index];
            info.mesh = -1;
        }
        else
            info.type = RAYHIT_BRUSH;
        info.normal = m_pPlanes[brush.planes[side]].normal;
        // The index counts invisible brushes, so it must not be handed out as a brush index.
        info.brush = -1;
        break;
    }
    default:
        // The kind is still -1: nothing was hit, and info has not been written.
        return 0;
    }
    info.point = e;
    info.material = -1;
    return 1;
    GUARD_END;
}
