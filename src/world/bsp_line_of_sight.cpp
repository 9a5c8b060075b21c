// Line of sight through the world: the segment is split at the node planes
// and each piece followed into the children it crosses; reaching solid
// space (child 0) blocks it. With flags the leaves it passes are collected
// and the brushes, patches, static models and entities in them tested.
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "model/model_static.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"
#include "world/ray_flags.h"
#include "world/terrain.h"

// Returns 1 when the piece from-to is clear below this node and 0 when it meets solid space. A
// negative node is a leaf, coded as -1 - index, so -1 is leaf 0 and -5 is leaf 4. Node 0 is the
// root, where both callers start, which leaves 0 free as a child value to mean solid.
int cBspTree::Point2PointRec(const tVect3& from, const tVect3& to, int node, int* leafs, int* count, int capacity,
                             int depth)
{
    if (node < 0)
    {
        // A full list or an out-of-range leaf only goes unrecorded; the leaf still counts as open.
        // A null list turns collecting off, and count is then never read.
        if (leafs && *count < capacity && -1 - node < m_nLeafs)
            leafs[(*count)++] = -1 - node;
        return 1;
    }
    // A broken link or a cycle blocks nothing.
    if (node >= m_nNodes || depth > m_nNodes || m_pNodes[node].plane >= m_nPlanes)
        return 1;
    const tBspNode& n = m_pNodes[node];
    const _tPlane& plane = m_pPlanes[n.plane];
    const float d1 = BspNodeDist(plane, from), d2 = BspNodeDist(plane, to);
    int side = -1;
    // The tolerance keeps a segment that only touches the plane whole. One lying within it at both
    // ends passes both tests and goes to child 0 of the node, as this test comes first.
    if (d1 > -kPlaneEps && d2 > -kPlaneEps)
        side = 0;
    else if (d1 < kPlaneEps && d2 < kPlaneEps)
        side = 1;
    if (side >= 0)
        return n.child[side] == 0 ? 0 : Point2PointRec(from, to, n.child[side], leafs, count, capacity, depth + 1);
    // The segment truly crosses the plane here, so a solid child on either side blocks it without
    // further descent.
    if (n.child[0] == 0 || n.child[1] == 0)
        return 0;
    // The ends lie on opposite sides, so the divisor cannot be zero. With d1 = 3 and d2 = -1, t is
    // 0.75 and the split falls three quarters of the way along.
    const float t = d1 / (d1 - d2);
    const tVect3 mid(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
    const int near = d1 < 0.0f ? 1 : 0;
    // The half holding the start goes first, so leaves are collected in order from start to end,
    // and a blocked near half skips the far one.
    return Point2PointRec(from, mid, n.child[near], leafs, count, capacity, depth + 1) &&
           Point2PointRec(mid, to, n.child[near ^ 1], leafs, count, capacity, depth + 1);
}

int cBspTree::Point2Point(const tVect3& from, const tVect3& to)
{
    GUARD_BEGIN("cBspTree::Point2Point");
    CountQuery(BSP_QUERY_POINT2POINT_BSP);
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes)
        return 1;
    return Point2PointRec(from, to, 0, nullptr, nullptr, 0, 0);
    GUARD_END;
}

int cBspTree::Point2Point(const tVect3& from, const tVect3& to, int flags)
{
    GUARD_BEGIN("cBspTree::Point2Point");
    CountQuery(BSP_QUERY_POINT2POINT_FLAGS);
    // Without a tree the answer is clear whatever the flags ask for; terrain and entities are not
    // tried either.
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes)
        return 1;
    if (flags == 0)
        return Point2PointRec(from, to, 0, nullptr, nullptr, 0, 0);
    // The leaves go to a world-owned list with room for every leaf: a
    // segment enters each (convex) leaf at most once.
    EnsureHitLeafs();
    int count = 0;
    // A solid hit may leave the list incomplete, which is harmless because the list is used only
    // after a clear result.
    if (!Point2PointRec(from, to, 0, m_pSegLeafs, &count, m_nHitLeafsCapacity, 0))
        return 0;
    if (m_pTerrain && (flags & RAY_TERRAIN) && !m_pTerrain->Point2Point(from, to))
        return 0;
    // Starts a new stamp for this query. An object linked into several leaves is tested in the
    // first and skipped in the rest, so this must come before the loops below.
    IncSelectFrame();
    if (flags & RAY_BRUSHES)
        for (int i = 0; i < count; ++i)
        {
            const tBspLeaf& leaf = m_pLeafs[m_pSegLeafs[i]];
            if (flags & RAY_ALL_INV_BRUSHES)
                for (int k = 0; k < leaf.numInvBrushes; ++k)
                {
                    tBspInvBrush& brush = m_pInvBrushes[leaf.invBrushList[k]];
                    if (!RayAdmits(brush.contents, flags, RAY_BRUSH_ADMISSION) || brush.selectFrame == m_nSelectFrame)
                        continue;
                    brush.selectFrame = m_nSelectFrame;
                    if (RayHitInvBrush(from, to, brush, nullptr) != 0)
                        return 0;
                }
            for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
            {
                const tBspBrushGroup& group = m_pBrushGroups[g];
                if (!BspSegmentMeetsBox(from, to, group.bound))
                    continue;
                for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
                    if (RayAdmits(m_pBrushes[b].flags, flags, RAY_BRUSH_ADMISSION) &&
                        RayHitBrush(from, to, m_pBrushes[b], nullptr) != 0)
                        return 0;
            }
        }
    if (flags & (RAY_PATCHES_COARSE | RAY_PATCHES_FINE))
    {
        // The fine flag wins when both are set.
        const int level = flags & RAY_PATCHES_FINE ? 0 : 3;
        for (int i = 0; i < count; ++i)
        {
            const tBspLeaf& leaf = m_pLeafs[m_pSegLeafs[i]];
            for (int k = 0; k < leaf.numBeziers; ++k)
            {
                tBezierPath& patch = m_pBeziers[leaf.bezierList[k]];
                if (patch.selectFrame == m_nSelectFrame)
                    continue;
                patch.selectFrame = m_nSelectFrame;
                if (RayAdmits(patch.flags, flags, RAY_PATCH_ADMISSION) && BspSegmentMeetsBox(from, to, patch.bound) &&
                    RayHitBezier(from, to, patch, nullptr, level))
                    return 0;
            }
        }
    }
    if (flags & (RAY_MODEL_BOUNDS | RAY_MODELS))
        for (int i = 0; i < count; ++i)
        {
            const tBspLeaf& leaf = m_pLeafs[m_pSegLeafs[i]];
            for (int k = 0; k < leaf.numModels; ++k)
            {
                tBspModel& placement = m_pStaticModels[leaf.modelList[k]];
                if (placement.selectFrame == m_nSelectFrame)
                    continue;
                placement.selectFrame = m_nSelectFrame;
                if (!placement.instance || !BspSegmentMeetsBox(from, to, placement.bound))
                    continue;
                // With only the bounds flag, meeting the box is enough to block. With RAY_MODELS
                // the model's own test decides, and any result other than 1 blocks.
                if (!(flags & RAY_MODELS) || placement.instance->Point2Point(from, to, 0) != 1)
                    return 0;
            }
        }
    if (flags & RAY_ENTITIES)
    {
        // The same index picks the link pool and the list head in each leaf, and the two must
        // match, since the heads are positions in that pool. A link of -1 ends a list.
        const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer];
        for (int i = 0; i < count && pool.links; ++i)
            for (int k = m_pLeafs[m_pSegLeafs[i]].entLink[useServer]; k != -1; k = pool.links[k].next)
            {
                cObjEntity* ent = pool.links[k].entity;
                if (!ent || !ent->TestFlags(ENTITY_HIT_TESTABLE) || ent->m_nSelectFrame == m_nSelectFrame)
                    continue;
                ent->m_nSelectFrame = m_nSelectFrame;
                if (BspSegmentMeetsBox(from, to, ent->GetAABB()) && ent->Point2Point(from, to) == 0)
                    return 0;
            }
    }
    return 1;
    GUARD_END;
}
