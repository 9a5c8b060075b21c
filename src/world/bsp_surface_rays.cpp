// Surface-level ray queries: the leaves a segment passes (without cutting
// it at the planes), the world surfaces it crosses, and where it meets the
// sky. The last physics contact record lives here too.
#include <cmath>

#include "core/guard.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"

namespace
{
// Finds what a segment meets by walking the BSP to the leaves around it and testing the surfaces
// those leaves list. RayHitLeafs gathers the leaves, then RayHitSurfs and RayHitSky pass their
// surfaces to RayHitSurf; RayHitLastSky starts from the one leaf RayHitLastRec leaves in
// m_hitInfo, and PointCastSurf needs no leaves. This size bounds the leaf lists held on the stack;
// leaves beyond it are dropped silently.
const int kLeafList = 1024;

}   // namespace

// Starts out null, so callers of GetLastCollInfo must be ready for a null record.
tRayHitInfo* g_pLastCollInfo = nullptr;

tRayHitInfo* GetLastCollInfo() { return g_pLastCollInfo; }

// Recurses only where the segment spans a plane and loops otherwise. Both ends are passed down
// whole, so deeper planes judge the full segment and the list may hold leaves it does not really
// enter; callers must still test the surfaces themselves.
void cBspTree::RayHitLeafsRec(int node, const tVect3& from, const tVect3& to, int* leafs, int& count, int max)
{
    for (int depth = 0; node >= 0; ++depth)
    {
        if (node >= m_nNodes || depth > m_nNodes)
            return;
        const tBspNode& n = m_pNodes[node];
        const _tPlane& plane = m_pPlanes[n.plane];
        const float c = BspNodeDist(plane, from), d = BspNodeDist(plane, to);
        int next;
        if (c > -kPlaneEps && d > -kPlaneEps)
            next = n.child[0];
        else if (c >= kPlaneEps || d >= kPlaneEps)
        {
            // The side holding the start goes first, which keeps the list running from near to
            // far. With c = 5 and d = -3 child 0 is walked before child 1; with c = -3 and d = 5
            // it is the reverse.
            const int near = c >= 0.0f ? 0 : 1;
            if (n.child[near] != 0)
                RayHitLeafsRec(n.child[near], from, to, leafs, count, max);
            next = n.child[near ^ 1];
        }
        else
            next = n.child[1];
        if (next == 0)
            return;
        node = next;
    }
    if (count < max && -1 - node < m_nLeafs)
        leafs[count++] = -1 - node;
}

int cBspTree::RayHitLeafs(const tVect3& from, const tVect3& to, int* leafs, int& count, int max)
{
    GUARD_BEGIN("cBspTree::RayHitLeafs");
    count = 0;
    if (m_nNodes > 0 && leafs && max > 0)
        RayHitLeafsRec(0, from, to, leafs, count, max);
    return count;
    GUARD_END;
}

// Hits count from either side of the surface, and the normal returned is the plane's own, not
// turned towards the start. The outputs are written only on a hit, and either may be null.
int cBspTree::RayHitSurf(const tVect3& from, const tVect3& to, const tSurfaceBsp& surf, tVect3* point, tVect3* normal)
{
    if (surf.flags & SURF_NO_FILE_GEOMETRY)
        return 0;
    const _tPlane& plane = m_pPlanes[surf.plane];
    const float e = PlaneDist(plane, from), h = PlaneDist(plane, to);
    // What passes has one end at least kPlaneEps in front and the other at least that far behind.
    // A segment that merely touches the plane misses, and e - h below cannot be zero: e = 6 and h
    // = -2 give t = 0.75.
    if ((e > -kPlaneEps && h > -kPlaneEps) || (e < kPlaneEps && h < kPlaneEps))
        return 0;
    const float t = e / (e - h);
    const tVect3 p(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
    // The polygon is tested in two axes, dropping the one named by the plane type; type 2 leaves
    // axes 0 and 1. The cheap bound test comes before the exact one.
    const int a = (plane.type + 1) % 3, b = (plane.type + 2) % 3;
    if (p[a] < surf.bound.min[a] || p[a] > surf.bound.max[a] || p[b] < surf.bound.min[b] || p[b] > surf.bound.max[b])
        return 0;
    if (!BspInsidePolygon(surf, p, a, b))
        return 0;
    if (point)
        *point = p;
    if (normal)
        *normal = plane.normal;
    return 1;
}

void cBspTree::RayHitSurfs(const tVect3& from, const tVect3& to, int* surfaces, int& count, int max)
{
    GUARD_BEGIN("cBspTree::RayHitSurfs");
    int leafs[kLeafList];
    int numLeafs = 0;
    RayHitLeafs(from, to, leafs, numLeafs, kLeafList);
    count = 0;
    if (!surfaces || max <= 0)
        return;
    // A fresh selection number lets a patch listed by several leaves be tested once. Plain
    // surfaces and brush sides carry no such mark, so the result can name one of them twice.
    IncSelectFrame();
    // Returns true once the list is full, which ends the whole query. As max is above zero here,
    // the first write always fits.
    auto take = [&](int s) {
        if (s >= 0 && s < m_nSurfs && RayHitSurf(from, to, m_pSurfs[s], nullptr, nullptr))
            surfaces[count++] = s;
        return count >= max;
    };
    for (int i = 0; i < numLeafs; ++i)
    {
        const tBspLeaf& leaf = m_pLeafs[leafs[i]];
        for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs; ++s)
            if (!(m_pSurfs[s].flags & 0x32) && take(s))
                return;
        for (int k = 0; k < leaf.numBeziers; ++k)
        {
            tBezierPath& patch = m_pBeziers[leaf.bezierList[k]];
            if (patch.selectFrame == m_nSelectFrame)
                continue;
            patch.selectFrame = m_nSelectFrame;
            if (!BspSegmentMeetsBox(from, to, patch.bound))
                continue;
            for (int s = patch.firstSurf; s < patch.firstSurf + patch.surfCount; ++s)
                if (take(s))
                    return;
        }
        for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
        {
            const tBspBrushGroup& group = m_pBrushGroups[g];
            if (!BspSegmentMeetsBox(from, to, group.bound))
                continue;
            for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
            {
                const tBspBrush& brush = m_pBrushes[b];
                if ((brush.flags & 0x18) || !BspSegmentMeetsBox(from, to, brush.bound))
                    continue;
                for (int i = 0; i < brush.numSides; ++i)
                {
                    const int s = m_pBrushSides[brush.firstSide + i].surf;
                    if (s != -1 && take(s))
                        return;
                }
            }
        }
    }
    GUARD_END;
}

// The length is in units of dir, so it is a distance only if dir is normalized. The first hit in
// leaf order wins; within one leaf that is list order, not nearness.
int cBspTree::RayHitSky(const tVect3& start, const tVect3& dir, float length, tVect3* point, tVect3* normal)
{
    GUARD_BEGIN("cBspTree::RayHitSky");
    const tVect3 end(start.x + length * dir.x, start.y + length * dir.y, start.z + length * dir.z);
    int leafs[kLeafList];
    int numLeafs = 0;
    RayHitLeafs(start, end, leafs, numLeafs, kLeafList);
    for (int i = 0; i < numLeafs; ++i)
    {
        const tBspLeaf& leaf = m_pLeafs[leafs[i]];
        for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs; ++s)
            if ((m_pSurfs[s].flags & SURF_SKY) && RayHitSurf(start, end, m_pSurfs[s], point, normal))
                return 1;
    }
    return 0;
    GUARD_END;
}

int cBspTree::RayHitLastSky(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info)
{
    GUARD_BEGIN("cBspTree::RayHitLastSky");
    m_nHitLeafs = 0;
    if (m_nNodes <= 0)
        return 0;
    // Reset so that -1 after the walk means no leaf was found, not one from an earlier query.
    m_hitInfo.leaf = -1;
    const tVect3 end(start.x + length * dir.x, start.y + length * dir.y, start.z + length * dir.z);
    RayHitLastRec(start, end, 0);
    if (m_hitInfo.leaf < 0)
        return 0;
    const tBspLeaf& leaf = m_pLeafs[m_hitInfo.leaf];
    for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        if (!(surf.flags & SURF_SKY))
            continue;
        const _tPlane& plane = m_pPlanes[surf.plane];
        const float nd = Dot(plane.normal, dir);
        if (nd == 0.0f)
            continue;
        // Solves Dot(normal, start + dir * t) = d. For normal (0,0,-1), d -100, a start at z 20
        // and dir (0,0,1) this is (-100 + 20) / -1 = 80, giving z 100. A parallel ray was skipped
        // above because it would divide by zero.
        const float t = (plane.d - Dot(plane.normal, start)) / nd;
        const tVect3 q(start.x + dir.x * t, start.y + dir.y * t, start.z + dir.z * t);
        if (!BspInsidePolygon(surf, q, (plane.type + 1) % 3, (plane.type + 2) % 3))
            continue;
        info.point = q;
        info.normal = plane.normal;
        return 1;
    }
    return 0;
    GUARD_END;
}

// ---- shadowing between surfaces ---------------------------------------------------------------------

int cBspTree::PointCastSurf(const tVect3& p, int a, int b)
{
    GUARD_BEGIN("cBspTree::PointCastSurf");
    if (a < 0 || a >= m_nSurfs || b < 0 || b >= m_nSurfs)
        return 0;
    const tSurfaceBsp& sa = m_pSurfs[a];
    const tSurfaceBsp& sb = m_pSurfs[b];
    if (!sa.verts || !sb.verts || sa.numVerts <= 0 || sb.numVerts <= 0)
        return 0;
    const _tPlane& pa = m_pPlanes[sa.plane];
    const float e = PlaneDist(pa, p);
    if (e > -kPlaneEps && e < kPlaneEps)
        return 0;
    // Some vertex of B must lie on the far side of A from p.
    int mask = e > kPlaneEps ? 1 : 2;
    for (int i = 0; i < sb.numVerts && mask != 3; ++i)
    {
        const float d = PlaneDist(pa, sb.verts[i].pos);
        if (d > kPlaneEps)
            mask |= 1;
        else if (d < -kPlaneEps)
            mask |= 2;
    }
    if (mask != 3)
        return 0;
    // B wholly outside one side plane of the pyramid from p through one
    // surface's edges: no overlap.
    auto outside = [&](const tSurfaceBsp& edges, const tSurfaceBsp& other) {
        // The cross product below flips with the side p views the polygon from; this sign undoes
        // that, so positive distances always mean outside.
        const float side = PlaneDist(m_pPlanes[edges.plane], p) > 0.0f ? 1.0f : -1.0f;
        for (int i = 1; i <= edges.numVerts; ++i)
        {
            const tVect3& v0 = edges.verts[i - 1].pos;
            // The modulo closes the outline: with 4 vertices the last edge runs from 3 back to 0.
            const tVect3& v1 = edges.verts[i % edges.numVerts].pos;
            tVect3 m = Cross(p - v0, v0 - v1);
            const float len = std::sqrt(Dot(m, m));
            if (len > 0.0f)
                m = m * (side / len);
            const float mp = Dot(m, p);
            int all = 1;
            for (int k = 0; k < other.numVerts && all; ++k)
                all = Dot(m, other.verts[k].pos) - mp >= -kPlaneEps;
            if (all)
                return 1;
        }
        return 0;
    };
    // Both outlines are tried, since the edge that separates the two may belong to either surface.
    if (outside(sa, sb) || outside(sb, sa))
        return 0;
    return 1;
    GUARD_END;
}

int cBspTree::DirCastSurf(const tVect3&, int, int) { return 0; }
