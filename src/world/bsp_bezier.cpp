// Bezier patches: vertices for a choice of ring points, the choice by eye
// distance against per-point error levels, and ray tests on the control
// points.
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace
{
constexpr float kNormalScale = 0.007874016f;   // 1/127
constexpr float kUVScale = 0.0009765625f;      // 1/1024
constexpr float kLightUVScale = 0.000015259022f;   // 1/65535

// Stored attributes are integers: a normal component of 127 becomes 1.0, a u of 512 becomes 0.5, a
// light-map u of 65535 becomes 1.0.
tVXBsp Vertex(const tVect3& pos, const tBezierAttr& a)
{
    return tVXBsp(pos, tVect3(a.normal[0] * kNormalScale, a.normal[1] * kNormalScale, a.normal[2] * kNormalScale),
                  a.u * kUVScale, a.v * kUVScale, a.lu * kLightUVScale, a.lv * kLightUVScale);
}

// Slab clip of (p, q) against the bound: 0 when the segment misses it.
int SlabClip(tVect3 p, tVect3 q, const tAABB& bound)
{
    // Faces 0 to 2 are the minimum sides and 3 to 5 the maximum sides. a and b are how far p and q
    // lie outside the face, negative meaning inside.
    for (int f = 0; f < 6; ++f)
    {
        const int k = f % 3;
        const float a = f < 3 ? bound.min[k] - p[k] : p[k] - bound.max[k];
        const float b = f < 3 ? bound.min[k] - q[k] : q[k] - bound.max[k];
        if (a * b < 0.0f)
        {
            // The end that lies outside moves onto the face. With a = 2 and b = -6 the cut is at 2
            // / 8 = 0.25 of the way and p moves there. Both ends are copies, so the caller's
            // segment keeps its length.
            const tVect3 at = p + (q - p) * (a / (a - b));
            if (a < 0.0f)
                q = at;
            else
                p = at;
        }
        else if (a > 0.0f)
            return 0;
    }
    return 1;
}

// The projection test: 0 when the triangle cannot meet the segment's line.
int Projects(const tVect3& from, const tVect3& dir, const tVect3& v0, const tVect3& v1, const tVect3& v2)
{
    // Each pair is a coordinate plane to project on. If the three corners fall on one side of the
    // projected line in any of them, the line misses the triangle. Passing all three only means it
    // was not ruled out, so the callers still run a full test.
    static const int axes[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    for (const auto& pq : axes)
    {
        const int p = pq[0], q = pq[1];
        auto s = [&](const tVect3& v) { return dir[q] * (v[p] - from[p]) - (v[q] - from[q]) * dir[p]; };
        const float s0 = s(v0), s1 = s(v1), s2 = s(v2);
        if ((s0 <= 0.0f && s1 < 0.0f && s2 < 0.0f) || (s0 > 0.0f && s1 > 0.0f && s2 > 0.0f))
            return 0;
    }
    return 1;
}

// The point p inside the triangle on the axes other than the normal's dominant one.
int InsideTri(const tVect3& n, const tVect3& p, const tVect3& v0, const tVect3& v1, const tVect3& v2)
{
    // Dropping the axis where the normal is largest keeps the projected triangle from collapsing
    // to a line. For n = (1, -3, 2), k is 1 and the test runs on z and x.
    int k = fabsf(n.x) <= fabsf(n.y) ? 1 : 0;
    if (fabsf(n[k]) < fabsf(n.z))
        k = 2;
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    // The side of p for each edge (a, b).
    auto edge = [&](const tVect3& a, const tVect3& b) { return cBspTree::Cross2D(p[u], p[v], a[u], a[v], b[u], b[v]); };
    const float c1 = edge(v0, v1), c2 = edge(v1, v2), c3 = edge(v2, v0);
    // The first edge's sign decides which sign the other two must have, so triangles of either
    // winding are accepted.
    if (c1 > 0.0f)
        return c2 >= 0.0f && c3 >= 0.0f;
    return c2 <= 0.0f && c3 <= 0.0f;
}
}   // namespace

// ---- vertices ------------------------------------------------------------------------------------

void cBspTree::BezierSetEnableBits(tBezierPath& patch, int bits)
{
    GUARD_BEGIN("cBspTree::BezierSetEnableBits");
    // An unchanged mask costs nothing here, which lets BezierUpdate call this freely. It also
    // means a caller that needs a rebuild must first make enableBits differ, as PrepareBeziers
    // does by zeroing it.
    if (bits == patch.enableBits)
        return;
    patch.enableBits = bits;
    const int w = patch.ringSize;
    // sel packs the chosen ring indices in rising order. With w = 5 and bits 0x15 it holds 0, 2, 4
    // and n is 3. Bits at or above w are ignored, so -1 selects the whole ring.
    int sel[BEZIER_MAX_RING];
    int n = 0;
    for (int g = 0; g < w; ++g)
        if (bits & (1 << g))
            sel[n++] = g;
    if (n < 2)
        return;   // every mask the world makes holds both end points
    const tVect3* ring = patch.points;
    for (int j = 0; j < 2; ++j)
    {
        if (!patch.capData[j])
            continue;
        tSurfaceBsp& s = m_pSurfs[patch.capSurf[j]];
        // A cap is a fan around its centre: n = 3 gives 4 vertices and 2 triangles, or 6 indices.
        s.numVerts = n + 1;
        s.numIndices = uint16_t(3 * n - 3);
        s.flags |= SURF_LOADED;
        if (!s.verts)
            continue;
        // The patch has rowCount + 1 rings of w points each, one after another. Cap 0 closes the
        // first ring and cap 1 the last.
        const tVect3* r = ring + (j == 0 ? 0 : size_t(w) * size_t(patch.rowCount));
        s.verts[0] = Vertex(patch.capCentre[j], patch.capData[j][0]);
        // Attributes stay indexed by the full ring, with slot 0 for the centre, while the vertices
        // are packed. Hence sel[m] on the reading side and m on the writing side.
        for (int m = 0; m < n; ++m)
            s.verts[1 + m] = Vertex(r[sel[m]], patch.capData[j][1 + sel[m]]);
    }
    for (int k = 0; k < patch.rowCount; ++k)
    {
        tSurfaceBsp& s = m_pSurfs[patch.rows[k].surf];
        s.numVerts = 2 * n;
        // A row is a strip of n - 1 quads, two triangles each: n = 3 gives 6 vertices and 12
        // indices.
        s.numIndices = uint16_t(6 * n - 6);
        s.flags |= SURF_LOADED;
        if (!s.verts)
            continue;
        const tVect3* r0 = ring + size_t(w) * size_t(k);
        const tVect3* r1 = r0 + w;
        const tBezierAttr* attrs = patch.rows[k].attrs;
        for (int m = 0; m < n; ++m)
        {
            // Lower and upper ring vertices alternate, and so do their attributes. The shared
            // index tables that PrepareBeziers hands out rely on this layout at every detail.
            s.verts[2 * m] = Vertex(r0[sel[m]], attrs[2 * sel[m]]);
            s.verts[2 * m + 1] = Vertex(r1[sel[m]], attrs[2 * sel[m] + 1]);
        }
    }
    // Light-map coordinates are stored for the first placement.
    if (m_pLightmapInfos && m_nLightmapInfos > 0)
        for (int si = patch.firstSurf; si < patch.firstSurf + patch.surfCount; ++si)
        {
            const tLightmapInfo& lm = m_pSurfInfo[si].lightmap;
            const int use = lm.first + lm.current;
            if (lm.first < 0 || lm.count == 0 || use >= m_nLightmapInfos || !m_pSurfs[si].verts)
                continue;
            // The shift between the current and the first placement is added on top of coordinates
            // the loops above have just rewritten, so repeated rebuilds do not add it up. When
            // lm.current is 0 the shift is zero.
            const float du = m_pLightmapInfos[use].u - m_pLightmapInfos[lm.first].u;
            const float dv = m_pLightmapInfos[use].v - m_pLightmapInfos[lm.first].v;
            for (int v = 0; v < m_pSurfs[si].numVerts; ++v)
            {
                m_pSurfs[si].verts[v].lu += du;
                m_pSurfs[si].verts[v].lv += dv;
            }
        }
    GUARD_END;
}

void cBspTree::BezierUpdate(tBezierPath& patch, const tVect3& eye)
{
    GUARD_BEGIN("cBspTree::BezierUpdate");
    // Squared distance from the eye to the patch's box, summed over the axes where the eye is
    // outside it. An eye inside the box gives 0.
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float centre = (patch.bound.min[k] + patch.bound.max[k]) * 0.5f;
        const float half = (patch.bound.max[k] - patch.bound.min[k]) * 0.5f;
        const float out = fabsf(centre - eye[k]) - half;
        if (out > 0.0f)
            d2 += out * out;
    }
    // minDist2 and maxDist2 bound the distances for which the last choice holds, so a patch is
    // only reconsidered when the eye leaves that range.
    if (patch.minDist2 <= d2 && d2 <= patch.maxDist2)
        return;
    patch.maxDist2 = 9999999.0f;
    patch.minDist2 = 0.0f;
    const int w = patch.ringSize;
    // Both ring ends are always kept, which joins the patch to its neighbours' edges and gives
    // BezierSetEnableBits the two points it needs.
    int bits = (1 << (w - 1)) | 1;
    for (int i = 0; i + 3 <= w; ++i)
    {
        // levels[i] belongs to ring point i + 1, since the ends have no level. With thresholds
        // 100, 400, 100 and d2 = 250, points 1 and 3 go and point 2 stays: bits become 0x15, and
        // the choice holds from 100 to 400.
        const float m = bezierDists[patch.levels[i]];
        if (d2 >= m)
            patch.minDist2 = patch.minDist2 > m ? patch.minDist2 : m;
        else
        {
            bits |= 1 << (i + 1);
            patch.maxDist2 = patch.maxDist2 < m ? patch.maxDist2 : m;
        }
    }
    BezierSetEnableBits(patch, bits);
    GUARD_END;
}

// ---- errors, levels, planes ------------------------------------------------------------------------

float cBspTree::GetBezierPointError(const tBezierPath& patch, int i)
{
    const int w = patch.ringSize;
    if (i < 1 || i > w - 2)
        return 0.0f;
    // The lowest set bit of i gives the distance to the two points that remain once i is dropped
    // with its detail level: i = 6 lies between 4 and 8, i = 4 between 0 and 8. This needs a ring
    // of a power of two plus one points, or r could pass the end.
    const int b = i & -i;
    const int l = i - b, r = i + b;
    float worst = 0.0f;
    for (int k = 0; k <= patch.rowCount; ++k)
    {
        const tVect3* ring = patch.points + size_t(w) * size_t(k);
        const tVect3 d = ring[l] - ring[r];
        const float dd = Dot(d, d);
        // A chord of zero length has no direction to measure from and would divide by zero.
        if (dd == 0.0f)
            continue;
        const tVect3 c = Cross(d, ring[l] - ring[i]);
        // Squared distance of the point from the line through its neighbours. For a chord from
        // (0,0,0) to (4,0,0) and a point at (2,1,0) this is 16 / 16 = 1. The worst ring counts,
        // because a point is switched on or off in all rings together.
        const float e = Dot(c, c) / dd;
        if (e > worst)
            worst = e;
    }
    return worst;
}

float cBspTree::GetBezierMaxError()
{
    GUARD_BEGIN("cBspTree::GetBezierMaxError");
    float worst = 0.0f;
    for (int p = 0; p < m_nBeziers; ++p)
    {
        // Only the middle point of each ring is measured, the one whose chord spans the whole
        // ring. The result is a plain length, unlike the squared value GetBezierPointError
        // returns.
        const float e = GetBezierPointError(m_pBeziers[p], m_pBeziers[p].ringSize >> 1);
        if (e > worst)
            worst = e;
    }
    return sqrtf(worst);
    GUARD_END;
}

void cBspTree::PrepareBeziers()
{
    GUARD_BEGIN("cBspTree::PrepareBeziers");
    // Vertex room for every patch surface at full detail.
    size_t verts = 0;
    for (int p = 0; p < m_nBeziers; ++p)
    {
        const tBezierPath& b = m_pBeziers[p];
        // Must add up to exactly what the loop below hands out. A ring of 5 with two caps and 3
        // rows needs 6 + 6 + 30 = 42 vertices.
        verts += size_t(b.capData[0] ? b.ringSize + 1 : 0) + size_t(b.capData[1] ? b.ringSize + 1 : 0) +
                 size_t(b.ringSize) * 2 * size_t(b.rowCount);
    }
    if (m_pBezierVerts)
        cDebugSystem::SafeFree(m_pBezierVerts);
    m_pBezierVerts = static_cast<tVXBsp*>(cDebugSystem::SafeMalloc(sizeof(tVXBsp) * (verts ? verts : 1)));
    tVXBsp* at = m_pBezierVerts;
    for (int p = 0; p < m_nBeziers; ++p)
    {
        // Vertices from the patch's block, indices from the shared tables.
        tBezierPath& b = m_pBeziers[p];
        const int wound = b.flags & 1;
        for (int j = 0; j < 2; ++j)
            if (b.capData[j])
            {
                m_pSurfs[b.capSurf[j]].verts = at;
                // The first cap uses table 1 and the second table 0, swapped when the patch is
                // wound the other way. RayHitBezier derives its reversed flag by the same rule, so
                // the two must change together.
                m_pSurfs[b.capSurf[j]].indices = bezierCapIndexes[(j == 0) != (wound != 0) ? 1 : 0][0];
                at += b.ringSize + 1;
            }
        for (int r = 0; r < b.rowCount; ++r)
        {
            m_pSurfs[b.rows[r].surf].verts = at;
            m_pSurfs[b.rows[r].surf].indices = bezierRowIndexes[wound ? 1 : 0][0][0];
            // Each surface gets room for the full ring, so every later choice of points is
            // rewritten in place and the pointers never move.
            at += b.ringSize * 2;
        }
        // The stored mask means nothing: the first choice always builds.
        b.enableBits = 0;
    }
    // Error table and level bytes.
    const float maxError = GetBezierMaxError();
    // The 256 levels follow a cubic curve from 0 to maxError, which puts more of them at small
    // errors. With maxError = 8, entry 51 has t = 0.2 and e = 0.064. Entries are squared to
    // compare directly with GetBezierPointError.
    for (int i = 0; i < 256; ++i)
    {
        const float t = float(i) * 0.003921568859368563f;
        const float e = t * t * t * maxError;
        bezierErrors[i] = e * e;
    }
    for (int p = 0; p < m_nBeziers; ++p)
    {
        tBezierPath& b = m_pBeziers[p];
        for (int i = 1; i <= b.ringSize - 2; ++i)
        {
            const float error = GetBezierPointError(b, i);
            int lo = 0, hi = 255, found = -1;
            // Bisection over the rising table. Without an exact match it settles on the entry just
            // below the error, and errors beyond the table's end get 255.
            while (lo < hi - 1)
            {
                const int mid = (lo + hi) / 2;
                if (error < bezierErrors[mid])
                    hi = mid;
                else if (error > bezierErrors[mid])
                    lo = mid;
                else
                {
                    found = mid;
                    break;
                }
            }
            if (found < 0)
                found = error < bezierErrors[hi] ? lo : hi;
            b.levels[i - 1] = uint8_t(found);
        }
        // A minimum above the maximum is an empty range, so the next BezierUpdate has to choose
        // anew.
        b.minDist2 = 1.0f;
        b.maxDist2 = -1.0f;
    }
    // The plane table: entry 0 a copy of world plane 0, then one per patch
    // surface from its coarsest first triangle.
    if (m_pBezierPlanes)
        cDebugSystem::SafeFree(m_pBezierPlanes);
    if (m_pBezierSurfNumbers)
        cDebugSystem::SafeFree(m_pBezierSurfNumbers);
    // Entry 0 is taken, so patch surfaces count from 1. In m_pBezierSurfNumbers, 0 therefore marks
    // a surface that belongs to no patch.
    int planes = 1;
    for (int p = 0; p < m_nBeziers; ++p)
        planes += m_pBeziers[p].surfCount;
    m_nBezierPlanes = planes;
    m_pBezierPlanes = static_cast<_tPlane*>(cDebugSystem::SafeMalloc(sizeof(_tPlane) * size_t(planes)));
    memset(m_pBezierPlanes, 0, sizeof(_tPlane) * size_t(planes));
    if (m_nPlanes > 0)
        m_pBezierPlanes[0] = m_pPlanes[0];
    const int surfs = m_nSurfs > 0 ? m_nSurfs : 1;
    m_pBezierSurfNumbers = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(surfs)));
    memset(m_pBezierSurfNumbers, 0, sizeof(int32_t) * size_t(surfs));
    int next = 1;
    for (int p = 0; p < m_nBeziers; ++p)
    {
        tBezierPath& b = m_pBeziers[p];
        if (inCompiler && b.surfCount)
            BezierSetEnableBits(b, -1);
        // With only the two end points chosen, the first triangle spans the full width of the
        // surface, and the plane below is taken from it.
        BezierSetEnableBits(b, (1 << (b.ringSize - 1)) | 1);
        for (int s = b.firstSurf; s < b.firstSurf + b.surfCount; ++s, ++next)
        {
            _tPlane& plane = m_pBezierPlanes[next];
            const tSurfaceBsp& surf = m_pSurfs[s];
            if (surf.verts && surf.indices && surf.numIndices >= 3)
            {
                const tVect3& p0 = surf.verts[surf.indices[0]].pos;
                const tVect3& p1 = surf.verts[surf.indices[1]].pos;
                const tVect3& p2 = surf.verts[surf.indices[2]].pos;
                plane.normal = Cross(p0 - p1, p1 - p2);
                VectNor(plane.normal);
                plane.d = Dot(plane.normal, p0);
            }
            if (surf.plane >= 0 && surf.plane < m_nPlanes)
            {
                plane.type = m_pPlanes[surf.plane].type;
                plane.octant = m_pPlanes[surf.plane].octant;
            }
            m_pBezierSurfNumbers[s] = next;
        }
    }
    // Patches are left at full detail until BezierUpdate picks points for an eye position.
    for (int p = 0; p < m_nBeziers; ++p)
        BezierSetEnableBits(m_pBeziers[p], -1);
    GUARD_END;
}

void cBspTree::UpdateBezierLodError()
{
    GUARD_BEGIN("cBspTree::UpdateBezierLodError");
    const float fov = render ? render->GetCamera().GetFov() : 90.0f;
    bezierFov = fov;
    // The angle is 0.375 of the field of view, turned into radians: 90 degrees gives 33.75 and a
    // tangent of about 0.668.
    const float t = tanf(fov * 0.375f * 0.017453292f);
    for (int i = 0; i < 256; ++i)
    {
        // The distance from which an error of this level may be dropped. An error of 1 with
        // bezierLodError = 1/200 gives 100 / 0.668, about 150 units. It is squared because
        // BezierUpdate compares squared distances. bezierErrors must have been filled by
        // PrepareBeziers.
        const float d = sqrtf(bezierErrors[i]) / (2.0f * bezierLodError) / t;
        bezierDists[i] = d * d;
    }
    // The cached ranges were built from the old thresholds, so they are emptied to make each patch
    // choose again.
    for (int p = 0; p < m_nBeziers; ++p)
    {
        m_pBeziers[p].minDist2 = 1.0f;
        m_pBeziers[p].maxDist2 = -1.0f;
    }
    updateBezierLodError = 0;
    GUARD_END;
}

void cBspTree::SetBezierDetail(int level)
{
    if (level == bezierDetail)
        return;
    // The clamp keeps the index inside the four distances below.
    level = level < 0 ? 0 : level > 3 ? 3 : level;
    bezierDetail = level;
    static const float distances[4] = {200.0f, 350.0f, 480.0f, 600.0f};
    // A higher level tolerates less error: level 3 keeps ring points out to three times the
    // distance of level 0.
    SetBezierLodError(1.0f / distances[level]);
}

// ---- ray tests ---------------------------------------------------------------------------------------

int cBspTree::RayHitBezierTri(const tVect3& from, const tVect3& to, const tVect3& v0, const tVect3& v1,
                              const tVect3& v2, tVect3* point, tVect3* normal)
{
    const tVect3 n = Cross(v0 - v1, v1 - v2);
    const float a = Dot(n, from) - Dot(n, v0);
    const float b = Dot(n, to) - Dot(n, v0);
    // One-sided: the segment must start strictly in front and end on or behind the plane. That
    // also makes a - b positive, so the division below cannot be by zero, and it rejects triangles
    // without area.
    if (!(a > 0.0f) || b > 0.0f)
        return 0;
    // n has not been normalized, but its length cancels in the ratio: a = 3 and b = -1 cut at
    // 0.75. The normal handed back keeps its raw length.
    const tVect3 p = from + (to - from) * (a / (a - b));
    if (!InsideTri(n, p, v0, v1, v2))
        return 0;
    if (point)
        *point = p;
    if (normal)
        *normal = n;
    return 1;
}

int cBspTree::SegmentCrossesTri(const tVect3& from, const tVect3& to, const tVect3& v0, const tVect3& v1,
                                const tVect3& v2)
{
    const tVect3 n = Cross(v0 - v1, v1 - v2);
    const float a = Dot(n, from) - Dot(n, v0);
    const float b = Dot(n, to) - Dot(n, v0);
    // Works from either side, but the ends must lie at least 0.001 off the plane on opposite
    // sides, measured in units scaled by the length of n. A segment that merely starts or ends on
    // the triangle does not cross it.
    if ((a > -0.001f && b > -0.001f) || (a < 0.001f && b < 0.001f))
        return 0;
    const tVect3 p = from + (to - from) * (a / (a - b));
    return InsideTri(n, p, v0, v1, v2);
}

int cBspTree::RayHitBezier(tVect3 from, tVect3 to, const tBezierPath& patch, tRayHitInfo* info, int level)
{
    GUARD_BEGIN("cBspTree::RayHitBezier");
    const int w = patch.ringSize;
    // Too coarse a level is lowered until the step fits the ring. A ring of 5 asked for level 3
    // drops to 2, giving a step of 4 and a single segment.
    while (level > 0 && w < (1 << level))
        --level;
    const int step = 1 << level;
    const int segs = (w - 1) >> level;
    const tVect3 dir = to - from;
    tVect3 end = to;
    int hit = 0;
    // One triangle; reversed triangles are tested with the winding turned.
    auto test = [&](const tVect3& a, const tVect3& b, const tVect3& c, int reversed, int surf) {
        if (!Projects(from, dir, a, b, c))
            return 0;
        // Without info the caller only wants yes or no, so the two-sided test is used and the
        // loops stop at the first crossing.
        if (!info)
            return SegmentCrossesTri(from, to, a, b, c);
        tVect3 p, n;
        const int ok = reversed ? RayHitBezierTri(from, end, a, c, b, &p, &n) : RayHitBezierTri(from, end, a, b, c, &p, &n);
        if (!ok)
            return 0;
        info->point = p;
        info->normal = n;
        info->surface = surf;
        // Shortening the segment to this hit means a later one can only replace it by being as
        // near or nearer. It also lets SlabClip skip surfaces beyond it.
        end = p;
        hit = 1;
        return 0;   // keep looking for a nearer one
    };
    const int wound = patch.flags & 1;
    for (int j = 0; j < 2; ++j)
    {
        if (!patch.capData[j])
            continue;
        const int surf = patch.capSurf[j];
        if (!SlabClip(from, end, m_pSurfs[surf].bound))
            continue;
        const int reversed = j == 0 ? !wound : wound;
        const tVect3* r = patch.points + (j == 0 ? 0 : size_t(w) * size_t(patch.rowCount));
        for (int m = 0; m < segs; ++m)
        {
            // A reversed cap is tested as (C, B, A).
            if (test(patch.capCentre[j], r[m * step], r[(m + 1) * step], reversed, surf) && !info)
                return 1;
        }
    }
    for (int k = 0; k < patch.rowCount; ++k)
    {
        const int surf = patch.rows[k].surf;
        if (!SlabClip(from, end, m_pSurfs[surf].bound))
            continue;
        const tVect3* r0 = patch.points + size_t(w) * size_t(k);
        const tVect3* r1 = r0 + w;
        for (int m = 0; m < segs; ++m)
        {
            // The quad between two rings is split along a-c, and both halves go round in the same
            // direction so one winding flag serves them.
            const tVect3 &a = r0[m * step], &b = r0[(m + 1) * step], &c = r1[(m + 1) * step], &d = r1[m * step];
            if (test(a, b, c, wound, surf) && !info)
                return 1;
            if (test(c, d, a, wound, surf) && !info)
                return 1;
        }
    }
    return hit;
    GUARD_END;
}
