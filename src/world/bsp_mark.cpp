// The marking of a drawing pass: the PVS rows of the pass and the front to
// back walk of the tree against the clip volume, which stamps what it
// reaches and fills the draw record (surface bits, static placements,
// entities and their sort lists, the visible-leaf list).
#include <cstring>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "render/render.h"
#include "world/bsp_tree.h"

namespace
{

inline float CornerDot(const tCFrustrumPlane& p, const tAABB& box, const int* corner)
{
    return p.normal.x * box.v(corner[0]) + p.normal.y * box.v(corner[1]) + p.normal.z * box.v(corner[2]);
}

// Bits of one leaf or model row; a missing row counts as all visible.
inline int RowBit(const uint8_t* row, int i) { return !row || (row[i >> 3] & (1 << (i & 7))); }

// 1 when any bit lo..hi of the row is set (a missing row: all are).
int AnyRowBit(const uint8_t* row, int lo, int hi)
{
    if (!row)
        return 1;
    if (lo > hi)
        return 0;
    const int b0 = lo >> 3, b1 = hi >> 3;
    const unsigned first = 0xFFu << (lo & 7), last = 0xFFu >> (7 - (hi & 7));
    if (b0 == b1)
        return (row[b0] & first & last) != 0;
    if (row[b0] & first)
        return 1;
    int b = b0 + 1;
    for (; b + 8 <= b1; b += 8)
    {
        uint64_t word;
        memcpy(&word, row + b, sizeof(word));
        if (word)
            return 1;
    }
    for (; b < b1; ++b)
        if (row[b])
            return 1;
    return (row[b1] & last) != 0;
}

}  // namespace

int cBspTree::MarkBoxTest(const tAABB& box, const tCFrustrum& cfrustum, int& mask)
{
    const int n = (mask >> 24) & 0xFF;
    for (int i = 0; i < n; ++i)
    {
        const tCFrustrumPlane& p = cfrustum.planes[(mask >> (4 * i)) & 0xF];
        if (CornerDot(p, box, p.nearCorner) >= p.d)
            return 0;
    }
    int kept = 0, out = 0;
    for (int i = 0; i < n; ++i)
    {
        const int idx = (mask >> (4 * i)) & 0xF;
        const tCFrustrumPlane& p = cfrustum.planes[idx];
        if (CornerDot(p, box, p.farCorner) > p.d)
            out |= idx << (4 * kept++);
    }
    mask = out | kept << 24;
    return 1;
}

void cBspTree::UpdateVis(tBspFlush& record, int leaf)
{
    GUARD_BEGIN("cBspTree::UpdateVis");
    if (!useVis || leaf < 0 || leaf >= m_nLeafs)
    {
        record.leafPvs = m_defaultPvs.leafRow;
        record.modelPvs = m_defaultPvs.modelRow;
        return;
    }
    tLeafPvs pvs;
    GetLeafPvs(pvs, leaf);
    record.leafPvs = pvs.leafRow;
    record.modelPvs = pvs.modelRow;
    GUARD_END;
}

void cBspTree::UpdateVis(tBspFlush& record, int* leafs, int numLeafs)
{
    GUARD_BEGIN("cBspTree::UpdateVis");
    if (!useVis || !leafs || numLeafs <= 0 || !record.leafPvsBuf)
    {
        record.leafPvs = m_defaultPvs.leafRow;
        record.modelPvs = m_defaultPvs.modelRow;
        return;
    }
    const size_t leafBytes = size_t(GetPvsLeafRowBytes()), modelBytes = size_t(GetPvsModelRowBytes());
    auto rowsOf = [&](int leaf) {
        tLeafPvs pvs = m_defaultPvs;
        if (leaf >= 0 && leaf < m_nLeafs)
            GetLeafPvs(pvs, leaf);
        return pvs;
    };
    const tLeafPvs first = rowsOf(leafs[0]);
    if (leafBytes && first.leafRow)
        memcpy(record.leafPvsBuf, first.leafRow, leafBytes);
    if (modelBytes)
    {
        if (first.modelRow)
            memcpy(record.modelPvsBuf, first.modelRow, modelBytes);
        else
            memset(record.modelPvsBuf, 0xFF, modelBytes);
    }
    for (int i = 1; i < numLeafs; ++i)
    {
        if (leafs[i] < 0 || leafs[i] >= m_nLeafs)
            continue;
        const tLeafPvs pvs = rowsOf(leafs[i]);
        for (size_t k = 0; k < leafBytes; ++k)
            record.leafPvsBuf[k] |= pvs.leafRow[k];
        for (size_t k = 0; k < modelBytes; ++k)
            record.modelPvsBuf[k] |= pvs.modelRow ? pvs.modelRow[k] : 0xFF;
    }
    record.leafPvs = record.leafPvsBuf;
    record.modelPvs = record.modelPvsBuf;
    GUARD_END;
}

void cBspTree::MarkSimple(tBspFlush& record, tCFrustrum& cfrustum)
{
    GUARD_BEGIN("cBspTree::MarkSimple");
    IncSelectFrame();
    if (m_nNodes > 0)
        MarkSimpleRec(0, record, cfrustum, BSP_PLANE_MASK_ALL);
    GUARD_END;
}

void cBspTree::MarkLeafSurf(tBspFlush& record, const tCFrustrum& cfrustum, int mask, int surface)
{
    if (surface < 0 || surface >= m_nSurfs)
        return;
    tSurfaceBsp& s = m_pSurfs[surface];
    if (s.drawFrame == record.drawFrame || s.drawPos < 0)
        return;
    if ((s.flags & SURF_ONE_SIDED) && s.plane >= 0 && s.plane < m_nPlanes)
    {
        const _tPlane& p = m_pPlanes[s.plane];
        if (Dot(p.normal, record.eye) - p.d <= 0.0f)
            return;
    }
    if (mask && !MarkBoxTest(s.bound, cfrustum, mask))
        return;
    s.drawFrame = record.drawFrame;
    record.surfBits[s.drawPos >> 5] |= 1u << (s.drawPos & 31);
}

void cBspTree::MarkLeafBeziers(tBspFlush& record, const tCFrustrum& cfrustum, const tBspLeaf& leaf)
{
    const int frame = record.drawFrame;
    for (int k = 0; k < leaf.numBeziers; ++k)
    {
        const int p = leaf.bezierList[k];
        if (p < 0 || p >= m_nBeziers)
            continue;
        tBezierPath& patch = m_pBeziers[p];
        const int subs = patch.surfCount;
        const uint64_t all = subs >= 64 ? ~uint64_t(0) : (uint64_t(1) << subs) - 1;
        if (m_pBezierFrames[p] == frame && m_pBezierDone[p] == all)
            continue;
        int pmask = BSP_PLANE_MASK_ALL;
        if (!MarkBoxTest(patch.bound, cfrustum, pmask))
            continue;
        if (m_pBezierFrames[p] != frame)
        {
            BezierUpdate(patch, record.eye);
            m_pBezierDone[p] = 0;
            m_pBezierFrames[p] = frame;
        }
        for (int i = 0; i < subs; ++i)
        {
            const uint64_t bit = i < 64 ? uint64_t(1) << i : 0;
            const int si = patch.firstSurf + i;
            if ((m_pBezierDone[p] & bit) || si < 0 || si >= m_nSurfs)
                continue;
            tSurfaceBsp& s = m_pSurfs[si];
            if (s.drawFrame == frame)
                continue;
            if (s.flags & SURF_ONE_SIDED)
            {
                const _tPlane& plane = GetBezierSurfPlane(si);
                if (Dot(plane.normal, record.eye) - plane.d <= 0.0f)
                {
                    m_pBezierDone[p] |= bit;
                    continue;
                }
            }
            int smask = pmask;
            if (smask && !MarkBoxTest(s.bound, cfrustum, smask))
                continue;
            s.drawFrame = frame;
            if (s.drawPos >= 0)
                record.surfBits[s.drawPos >> 5] |= 1u << (s.drawPos & 31);
            m_pBezierDone[p] |= bit;
        }
    }
}

void cBspTree::MarkSimpleRec(int node, tBspFlush& record, tCFrustrum& cfrustum, int planeMask)
{
    if (node >= 0)
    {
        if (node >= m_nNodes)
            return;
        const tBspNode& n = m_pNodes[node];
        // No leaf below in the PVS: nothing to mark.
        if (m_pNodeLeafRange && !AnyRowBit(record.leafPvs, m_pNodeLeafRange[node][0], m_pNodeLeafRange[node][1]))
            return;
        if (planeMask && !MarkBoxTest(n.bound, cfrustum, planeMask))
            return;
        const _tPlane& split = m_pPlanes[n.plane];
        const float d = split.type < 3 ? record.eye[split.type] : Dot(split.normal, record.eye);
        const int first = d > split.d ? 0 : 1;
        for (int k = 0; k < 2; ++k)
        {
            const int child = n.child[k == 0 ? first : 1 - first];
            // A leaf outside the PVS is skipped before the call.
            if (child > 0 || (child < 0 && -child - 1 < m_nLeafs && RowBit(record.leafPvs, -child - 1)))
                MarkSimpleRec(child, record, cfrustum, planeMask);
        }
        return;
    }

    const int l = -node - 1;
    if (l >= m_nLeafs || !RowBit(record.leafPvs, l))
        return;
    tBspLeaf& leaf = m_pLeafs[l];
    int mask = planeMask;
    if (mask && !MarkBoxTest(leaf.bound, cfrustum, mask))
        return;
    const int frame = record.drawFrame;
    leaf.drawFrame = frame;
    if (record.numLeafs < m_nLeafs)
        record.leafs[record.numLeafs++] = l;

    // 1. Static placements.
    for (int k = 0; k < leaf.numModels; ++k)
    {
        const int i = leaf.modelList[k];
        if (i >= m_nStaticModels)
            continue;
        if (i < tLeafPvs::maxModel && !RowBit(record.modelPvs, i))
            continue;
        tBspModel& m = m_pStaticModels[i];
        if (m.drawFrame == frame || m.selectFrame == m_nSelectFrame)
            continue;
        m.selectFrame = m_nSelectFrame;
        int mm = mask;
        if (mm && !MarkBoxTest(m.bound, cfrustum, mm))
            continue;
        if ((m.flags & MODEL_PLACE_CULL_BOUND) && !CtbTest(record, i))
            continue;
        m.drawFrame = frame;
        if (m.instance && record.numModels < record.modelCapacity)
            record.models[record.numModels++] = tBspFlushModel{i, int(m.flags)};
    }

    // 2. Entities of the side in use.
    const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer & 1];
    for (int link = leaf.entLink[useServer & 1], steps = 0; link >= 0 && link < pool.count && steps < pool.count;
         link = pool.links[link].next, ++steps)
    {
        cObjEntity* e = pool.links[link].entity;
        if (!e || e->m_nDrawFrame == frame)
            continue;
        if ((e->GetProps() & 0x1) && !drawInvisibleEnts)
            continue;
        if (e->GetRFlags() & 0x1)
        {
            e->m_nDrawFrame = frame;
            if (record.numEnts < BSP_FLUSH_ENTS)
                record.ents[record.numEnts++] = e;
            continue;
        }
        if (e->m_nSelectFrame == m_nSelectFrame)
            continue;
        e->m_nSelectFrame = m_nSelectFrame;
        int em = mask;
        if (em && !MarkBoxTest(e->GetAABB(), cfrustum, em))
            continue;
        e->m_nDrawFrame = frame;
        if (record.numEnts >= BSP_FLUSH_ENTS)
            continue;
        record.ents[record.numEnts++] = e;
        const uint16_t props = e->GetProps();
        if ((props & 0x100) && (props & 0x200))
            record.sorts[1].Add(e, Dot(e->GetPos() - record.eye, render->GetCameraZAxis()));
        else if (props & 0x100)
            record.sorts[2].Add(e, 0.0f);
        else
            record.sorts[0].Add(e, 0.0f);
    }

    // 3. Bezier patches.
    if (leaf.numBeziers && m_pBezierFrames)
        MarkLeafBeziers(record, cfrustum, leaf);

    // 4. The leaf's own surfaces and the side surfaces of its brush groups.
    for (int k = 0; k < leaf.numSurfs; ++k)
        MarkLeafSurf(record, cfrustum, mask, leaf.firstSurf + k);
    for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups && g < m_nBrushGroups; ++g)
    {
        tBspBrushGroup& group = m_pBrushGroups[g];
        if (group.frame == frame)
            continue;
        group.frame = frame;
        int gm = mask;
        if (gm && !MarkBoxTest(group.bound, cfrustum, gm))
            continue;
        for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes && b < m_nBrushes; ++b)
        {
            const tBspBrush& brush = m_pBrushes[b];
            if (brush.flags & (0x8 | BRUSH_INVALID))
                continue;
            for (int s = brush.firstSide; s < brush.firstSide + brush.numSides && s < m_nBrushSides; ++s)
                if (s >= 0)
                    MarkLeafSurf(record, cfrustum, gm, m_pBrushSides[s].surf);
        }
    }
}
