// World statistics for the debug views: how many triangles each leaf's PVS
// can show, and each leaf's depth in the BSP.
#include "core/guard.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"

// Builds two figures for each leaf, with their minimum, maximum and average: the triangles that
// can show from it and its depth below the root. MakeVisCount does its work once and keeps the
// array, while MakeLeafLevels releases the old array and builds anew. SetLeafLevels is the
// recursive half of the latter and writes straight into m_pLeafLevels, so that array must be
// allocated before the walk starts at node 0. The leaf, surface, brush and node arrays have to be
// loaded before either is called.
void cBspTree::MakeVisCount()
{
    GUARD_BEGIN("cBspTree::MakeVisCount()");
    if (m_pVisCount || m_nLeafs <= 0)
        return;
    cDebugSystem::SendToLog(CH_BSP, "generating vis count...\n");
    m_pVisCount = BspAlloc<int>(m_nLeafs);
    for (int i = 0; i < m_nLeafs; ++i)
    {
        const tAABB& box = m_pLeafs[i].bound;
        const tLeafPvs* pvs = m_pPvsCache ? &m_pPvsCache->GetPvs(i) : nullptr;
        int count = 0;
        for (int a = 0; a < m_nLeafs; ++a)
        {
            // Without a PVS cache, or without a row for leaf i, no leaf is skipped and the count
            // covers the whole map.
            if (pvs && pvs->leafRow && !pvs->TestLeaf(a))
                continue;
            const tBspLeaf& leaf = m_pLeafs[a];
            for (int k = 0; k < leaf.numSurfs; ++k)
            {
                const int s = leaf.firstSurf + k;
                if (s >= 0 && s < m_nSurfs)
                    count += m_pSurfs[s].numIndices / 3;
            }
            for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups && g < m_nBrushGroups;
                 ++g)
                for (int b = m_pBrushGroups[g].firstBrush;
                     b < m_pBrushGroups[g].firstBrush + m_pBrushGroups[g].numBrushes && b < m_nBrushes; ++b)
                {
                    if (m_pBrushes[b].flags & 0x8)
                        continue;
                    for (int k = 0; k < m_pBrushes[b].numSides; ++k)
                    {
                        const int side = m_pBrushes[b].firstSide + k;
                        if (side < 0 || side >= m_nBrushSides)
                            continue;
                        const tBspBrushSide& bs = m_pBrushSides[side];
                        if (bs.surf < 0 || bs.surf >= m_nSurfs || bs.plane < 0 || bs.plane >= m_nPlanes)
                            continue;
                        // Some of leaf i's box lies in front of the side.
                        const _tPlane& p = m_pPlanes[bs.plane];
                        // This is the box corner farthest along the normal, so if it is not in
                        // front of the plane, no part of the box is. With normal (0,0,1), d 64 and
                        // a box from z 0 to 64 the corner gives 64, which is not above 64, and the
                        // side adds nothing; a box top of 65 would count it.
                        const tVect3 corner(p.normal.x > 0.0f ? box.max.x : box.min.x,
                                            p.normal.y > 0.0f ? box.max.y : box.min.y,
                                            p.normal.z > 0.0f ? box.max.z : box.min.z);
                        if (Dot(p.normal, corner) > p.d)
                            count += m_pSurfs[bs.surf].numIndices / 3;
                    }
                }
        }
        m_pVisCount[i] = count;
    }
    m_nVisCountMin = 999999;
    m_nVisCountMax = -999999;
    double sum = 0.0;
    for (int i = 0; i < m_nLeafs; ++i)
    {
        m_nVisCountMin = m_pVisCount[i] < m_nVisCountMin ? m_pVisCount[i] : m_nVisCountMin;
        m_nVisCountMax = m_pVisCount[i] > m_nVisCountMax ? m_pVisCount[i] : m_nVisCountMax;
        sum += m_pVisCount[i];
    }
    m_fVisCountAvg = float(sum / m_nLeafs);
    cDebugSystem::SendToLog(CH_BSP, "done\n");
    GUARD_END;
}

void cBspTree::SetLeafLevels(int node, int depth)
{
    GUARD_BEGIN("cBspTree::SetLeafLevels");
    // The walk follows child links down only, so it ends even on a bad map;
    // a depth past the node count means a cycle and stops it.
    if (!m_pLeafLevels || depth > m_nNodes + 1)
        return;
    // A negative link is a leaf stored as -1 - index, so -1 is leaf 0 and -5 is leaf 4.
    if (node < 0)
    {
        const int leaf = -node - 1;
        if (leaf < m_nLeafs)
            m_pLeafLevels[leaf] = depth;
        return;
    }
    if (node >= m_nNodes)
        return;
    // Link 0 means no child, since node 0 is the root and cannot hang below another node.
    for (int c = 0; c < 2; ++c)
        if (m_pNodes[node].child[c] != 0)
            SetLeafLevels(m_pNodes[node].child[c], depth + 1);
    GUARD_END;
}

void cBspTree::MakeLeafLevels()
{
    GUARD_BEGIN("cBspTree::MakeLeafLevels");
    BspRelease(m_pLeafLevels);
    // Cleared before the early return, so an empty tree reports zeros and not the figures of the
    // last build.
    m_nLeafLevelMin = m_nLeafLevelMax = 0;
    m_fLeafLevelAvg = 0.0f;
    if (m_nLeafs <= 0 || m_nNodes <= 0)
        return;
    m_pLeafLevels = BspAlloc<int>(m_nLeafs);
    SetLeafLevels(0, 0);
    int lo = 99999, hi = -99999;
    double sum = 0.0;
    for (int l = 0; l < m_nLeafs; ++l)
    {
        lo = m_pLeafLevels[l] < lo ? m_pLeafLevels[l] : lo;
        hi = m_pLeafLevels[l] > hi ? m_pLeafLevels[l] : hi;
        sum += m_pLeafLevels[l];
    }
    m_nLeafLevelMin = lo;
    m_nLeafLevelMax = hi;
    m_fLeafLevelAvg = float(sum / m_nLeafs);
    GUARD_END;
}
