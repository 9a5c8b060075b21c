// Segment questions to the height field: line of sight, the ray cast that
// finds where a segment enters the ground, and the triangles under a box
// for the rigid-body physics. Tests descend the block quadtree in grid
// units, rejecting blocks by their height range and box.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "world/coll_datas.h"
#include "world/ray_hit_info.h"
#include "world/terrain.h"

namespace
{
// Multiplying a block's minCode or maxCode by this gives the unit Sample returns, so block ranges
// compare directly with heights in grid space: code 1 becomes about 257, code 255 about 65536.
const float kCodeToSample = 257.00394f;   // the float nearest to 65536 / 255
// Slightly below zero so that a point on an edge shared by two triangles counts as inside both.
// With a bound of exactly 0, rounding could drop it from both and a segment would slip through the
// seam.
const float kInsideEps = -0.00001f;

// Corner k of a cell lies at (c + (k & 1), r + (k >> 1)); two triangles a
// cell, by its parity, both turning so that their normals point up.
const int kCellTris[2][2][3] = {{{0, 2, 3}, {3, 1, 0}}, {{1, 0, 2}, {2, 3, 1}}};

// The point lies inside the triangle seen from above.
int InsideXZ(const tVect3& p, const tVect3& t0, const tVect3& t1, const tVect3& t2)
{
    // Each value is twice the signed area of the triangle made by p and one edge, positive when p
    // is on the inner side. For corners (0,0), (0,1), (1,1) in (x, z) and p = (0.25, 0.75) they
    // are 0.25, 0.25 and 0.5. The corners must turn so that the normal points up; the opposite
    // turn makes all three negative and rejects inner points.
    const float e0 = (t0.x - p.x) * (t0.z - t1.z) - (t0.x - t1.x) * (t0.z - p.z);
    const float e1 = (t1.z - t2.z) * (t1.x - p.x) - (t1.z - p.z) * (t1.x - t2.x);
    const float e2 = (t2.z - t0.z) * (t2.x - p.x) - (t2.x - t0.x) * (t2.z - p.z);
    return e0 >= kInsideEps && e1 >= kInsideEps && e2 >= kInsideEps;
}

// The segment meets the box [lo, hi] (inclusive) somewhere: the slab test.
int SegmentMeetsBox(const tVect3& a, const tVect3& b, const float lo[3], const float hi[3])
{
    // t0 to t1 is the part of the segment still inside every slab tested so far. An axis running
    // from 0 to 10 against a slab of 4 to 6 narrows it to 0.4 to 0.6; once t0 passes t1 no common
    // part is left.
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float d = b[k] - a[k];
        // A segment parallel to this slab has no entry or exit, and dividing by d would give
        // infinities or NaN. It is either within the slab along its whole length or misses the
        // box.
        if (d == 0.0f)
        {
            if (a[k] < lo[k] || a[k] > hi[k])
                return 0;
            continue;
        }
        float u0 = (lo[k] - a[k]) / d, u1 = (hi[k] - a[k]) / d;
        if (u0 > u1)
            std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1)
            return 0;
    }
    return 1;
}
}   // namespace

// Cells with an even c + r are split along the diagonal from corner 0 to 3, odd ones from 1 to 2,
// so the diagonals alternate like a chessboard. The result points at three corner indices into an
// array filled by GridCorners or CellCorners.
const int* cTerrain::CellTriangleCorners(int c, int r, int triangle) { return kCellTris[(c + r) & 1][triangle & 1]; }

int cTerrain::EdgeVsTriangle(const tVect3& e0, const tVect3& e1, const tVect3& t0, const tVect3& t1,
                             const tVect3& t2, tVect3* hitPoint, tVect3* normal)
{
    // n is left unnormalized: s0 and s1 are then scaled distances, which is enough for their signs
    // and their ratio. A caller that keeps the normal has to normalize it, as RayHit does.
    const tVect3 n = Cross(t0 - t1, t1 - t2);
    const float d = Dot(n, t0);
    const float s0 = Dot(n, e0) - d, s1 = Dot(n, e1) - d;
    // One-sided: the segment must start strictly on the normal's side and end on the plane or
    // beyond it, so rays leaving the ground from below do not count. It also makes s0 - s1
    // positive for the division that follows; s0 = 3 and s1 = -1 put the crossing at 3/4 of the
    // way.
    if (!(s0 > 0.0f && s1 <= 0.0f))
        return 0;
    const tVect3 p = e0 + (e1 - e0) * (s0 / (s0 - s1));
    if (!InsideXZ(p, t0, t1, t2))
        return 0;
    if (hitPoint)
        *hitPoint = p;
    if (normal)
        *normal = n;
    return 1;
}

int cTerrain::EdgeVsTriangle(const tVect3& e0, const tVect3& e1, const tVect3& t0, const tVect3& t1,
                             const tVect3& t2)
{
    // The two-sided form used for line of sight: a crossing in either direction counts, and so
    // does one end touching the plane, since the product is then 0.
    const tVect3 n = Cross(t0 - t1, t1 - t2);
    const float d = Dot(n, t0);
    const float s0 = Dot(n, e0) - d, s1 = Dot(n, e1) - d;
    // Both ends on the plane: no crossing point.
    if (s0 * s1 > 0.0f || s0 == s1)
        return 0;
    const tVect3 p = e0 + (e1 - e0) * (s0 / (s0 - s1));
    return InsideXZ(p, t0, t1, t2);
}

namespace
{
// The block or cell (x, z) at level in grid units: 0 when it is hidden.
// lo and hi receive its box (x, sample height, z).
int TerrainNodeBox(cTerrain& t, int x, int z, int level, float lo[3], float hi[3])
{
    const tTerrainBlock* block;
    // Levels 0 to levels - 1 are blocks; level == levels stands for single cells, which is where
    // both recursions stop.
    if (level < t.levels)
    {
        block = &t.Block(level, x, z);
        if (block->flags & TERRAIN_BLOCK_HIDDEN)
            return 0;
    }
    else
    {
        if (t.IsCellHidden(x, z))
            return 0;
        // A cell has no height range of its own, so it borrows that of the finest block, which
        // covers 2 x 2 cells. The range may be wider than the cell's, which costs a needless
        // triangle test but loses no hit.
        block = &t.Block(t.levels - 1, x >> 1, z >> 1);
    }
    // With size 257 and 8 levels a node is 256 cells wide at level 0, 2 at level 7 and 1 at level
    // 8, the cell itself.
    const int w = (t.size - 1) >> level;
    lo[0] = float(x * w);
    hi[0] = float(x * w + w);
    lo[2] = float(z * w);
    hi[2] = float(z * w + w);
    lo[1] = float(block->minCode) * kCodeToSample;
    hi[1] = float(block->maxCode) * kCodeToSample;
    return 1;
}

// Grid-unit corners of cell (c, r): (column, sample, row).
void GridCorners(const cTerrain& t, int c, int r, tVect3 p[4])
{
    // The heights stay raw samples, matching the grid units the segment has been converted to.
    for (int k = 0; k < 4; ++k)
    {
        const int cc = c + (k & 1), rr = r + (k >> 1);
        p[k] = tVect3(float(cc), float(t.Sample(cc, rr)), float(rr));
    }
}
}   // namespace

// Returns 1 when nothing blocks the view, which is also the answer when there is no height map.
// Both ends are converted to grid units once, so the descent can work with whole columns, rows and
// raw samples.
int cTerrain::Point2Point(const tVect3& a, const tVect3& b)
{
    GUARD_BEGIN("cTerrain::Point2Point()");
    if (!heights || levels <= 0 || !blockMaps[0])
        return 1;
    const tVect3 ga((a.x - origin.x) * invScale[0], (a.y - origin.y) * invScale[1], (a.z - origin.z) * invScale[2]);
    const tVect3 gb((b.x - origin.x) * invScale[0], (b.y - origin.y) * invScale[1], (b.z - origin.z) * invScale[2]);
    return Point2PointHiRec(ga, gb, 0, 0, 0);
    GUARD_END;
}

// Returns 1 when the segment is clear within this node. A hidden node counts as clear, together
// with everything below it.
int cTerrain::Point2PointHiRec(const tVect3& a, const tVect3& b, int x, int z, int level)
{
    float lo[3], hi[3];
    if (!TerrainNodeBox(*this, x, z, level, lo, hi))
        return 1;
    if ((a.y > hi[1] && b.y > hi[1]) || (a.y < lo[1] && b.y < lo[1]))
        return 1;
    if (!SegmentMeetsBox(a, b, lo, hi))
        return 1;
    if (level == levels)
    {
        tVect3 p[4];
        GridCorners(*this, x, z, p);
        for (int t = 0; t < 2; ++t)
        {
            const int* k = CellTriangleCorners(x, z, t);
            if (EdgeVsTriangle(a, b, p[k[0]], p[k[1]], p[k[2]]))
                return 0;
        }
        return 1;
    }
    // Child q of block (x, z) is (2x + (q & 1), 2z + (q >> 1)): child 3 of (1, 0) is (3, 1). The
    // answer is yes or no, so the first blocked child ends the search and the order does not
    // matter.
    for (int q = 0; q < 4; ++q)
        if (!Point2PointHiRec(a, b, 2 * x + (q & 1), 2 * z + (q >> 1), level + 1))
            return 0;
    return 1;
}

int cTerrain::RayHit(const tVect3& start, const tVect3& end, tRayHitInfo& info)
{
    GUARD_BEGIN("cTerrain::RayHit()");
    const tVect3 gs((start.x - origin.x) * invScale[0], (start.y - origin.y) * invScale[1],
                    (start.z - origin.z) * invScale[2]);
    // Not const: RayHitRec pulls this end back to each hit it finds.
    tVect3 ge((end.x - origin.x) * invScale[0], (end.y - origin.y) * invScale[1], (end.z - origin.z) * invScale[2]);
    const tVect3 d = ge - gs;
    info.dirCode = (d.x < 0.0f ? 1 : 0) + (d.y < 0.0f ? 2 : 0) + (d.z < 0.0f ? 4 : 0);
    // Drops the y bit and moves the z bit from 4 to 2, giving 0 to 3 as the row of quadTab. A
    // dirCode of 5 or 7 (x and z both falling) gives 3.
    info.dirCodeXZ = (info.dirCode & 1) + ((info.dirCode >> 1) & 2);
    if (!heights || levels <= 0 || !blockMaps[0])
        return 0;
    // The descent writes grid-unit results into this copy; the caller's point and normal change
    // only after a hit, already in world units.
    tRayHitInfo found = info;
    if (!RayHitRec(gs, ge, found, 0, 0, 0))
        return 0;
    info.point = tVect3(found.point.x * scale.x + origin.x, found.point.y * scale.y + origin.y,
                        found.point.z * scale.z + origin.z);
    // A normal scales by the inverse of what points scale by. With y stretched by 2, the grid
    // normal (1, 1, 0) becomes (1, 0.5, 0), still square to the steeper slope; multiplying by
    // scale would tilt it the wrong way.
    tVect3 n(found.normal.x * invScale[0], found.normal.y * invScale[1], found.normal.z * invScale[2]);
    VectNor(n);
    info.normal = n;
    return 1;
    GUARD_END;
}

// Every hit shortens the segment (end moves to the hit point), so the
// nearest entry wins whatever order the children are visited in; the
// direction's quadrant puts the nearer children first.
int cTerrain::RayHitRec(const tVect3& start, tVect3& end, tRayHitInfo& info, int x, int z, int level)
{
    float lo[3], hi[3];
    if (!TerrainNodeBox(*this, x, z, level, lo, hi))
        return 0;
    // end may already have been pulled back by an earlier hit, so blocks beyond that hit drop out
    // here or in the box test.
    if ((start.y > hi[1] && end.y > hi[1]) || (start.y < lo[1] && end.y < lo[1]))
        return 0;
    if (!SegmentMeetsBox(start, end, lo, hi))
        return 0;
    int hit = 0;
    if (level == levels)
    {
        tVect3 p[4];
        GridCorners(*this, x, z, p);
        for (int t = 0; t < 2; ++t)
        {
            const int* k = CellTriangleCorners(x, z, t);
            tVect3 point, normal;
            if (EdgeVsTriangle(start, end, p[k[0]], p[k[1]], p[k[2]], &point, &normal))
            {
                info.point = point;
                info.normal = normal;
                end = point;
                hit = 1;
            }
        }
        return hit;
    }
    const int* order = quadTab[info.dirCodeXZ & 3];
    for (int k = 0; k < 4; ++k)
    {
        const int q = order[k];
        // All four children are visited even after a hit, since a later one may hold a nearer
        // entry.
        hit |= RayHitRec(start, end, info, 2 * x + (q & 1), 2 * z + (q >> 1), level + 1);
    }
    return hit;
}

// World-space twin of GridCorners with the same corner numbering, so the indices from
// CellTriangleCorners fit both.
void cTerrain::CellCorners(int c, int r, tVect3 p[4]) const
{
    for (int k = 0; k < 4; ++k)
    {
        const int cc = c + (k & 1), rr = r + (k >> 1);
        p[k] = tVect3(float(cc) * scale.x + origin.x, float(Sample(cc, rr)) * scale.y + origin.y,
                      float(rr) * scale.z + origin.z);
    }
}

// Gives half-open cell ranges: the minimum rounds down, the maximum up. A box from 2.3 to 4.1 in
// grid units yields 2 and 5, cells 2 to 4. A box wholly off one side of the map gets two equal
// bounds, an empty range.
void cTerrain::CellRect(const tAABB& box, int& x0, int& x1, int& z0, int& z1) const
{
    const int last = size - 1;
    auto cell = [&](float v, float o, float inv, int up) {
        const float g = (v - o) * inv;
        const float r = up ? std::ceil(g) : std::floor(g);
        // The limits are compared as floats before the conversion, because a far-off coordinate
        // could exceed what an int holds.
        return r <= 0.0f ? 0 : r >= float(last) ? last : int(r);
    };
    x0 = cell(box.min.x, origin.x, invScale[0], 0);
    x1 = cell(box.max.x, origin.x, invScale[0], 1);
    z0 = cell(box.min.z, origin.z, invScale[2], 0);
    z1 = cell(box.max.z, origin.z, invScale[2], 1);
}

void cTerrain::CollDataInBound(const tAABB& box, cCollDatas& datas)
{
    GUARD_BEGIN("cTerrain::CollDataInBound()");
    if (!heights || levels <= 0 || !blockMaps[0])
        return;
    int x0, x1, z0, z1;
    CellRect(box, x0, x1, z0, z1);
    for (int r = z0; r < z1; ++r)
        for (int c = x0; c < x1; ++c)
        {
            if (IsCellHidden(c, r))
                continue;
            const tTerrainBlock& b = Block(levels - 1, c >> 1, r >> 1);
            if (float(b.minCode) * scale.y * kCodeToSample + origin.y > box.max.y ||
                float(b.maxCode) * scale.y * kCodeToSample + origin.y < box.min.y)
                continue;
            tVect3 p[4];
            CellCorners(c, r, p);
            for (int t = 0; t < 2; ++t)
            {
                const int* k = CellTriangleCorners(c, r, t);
                const tVect3 &P0 = p[k[0]], &P1 = p[k[1]], &P2 = p[k[2]];
                const tVect3 n = Cross(P0 - P1, P0 - P2);
                tVect3 nearC, farC;
                for (int a = 0; a < 3; ++a)
                {
                    // nearC and farC are the box corners lying furthest against and furthest along
                    // the normal. The plane cuts the box exactly when its d lies between their dot
                    // products; for a normal of (0, 1, 0) that compares the triangle's height with
                    // the box's bottom and top.
                    nearC[a] = n[a] >= 0.0f ? box.min[a] : box.max[a];
                    farC[a] = n[a] >= 0.0f ? box.max[a] : box.min[a];
                }
                const float d = Dot(n, P0);
                // Strict on both sides, so a plane that just touches a corner or face is left out.
                // This tests the plane, not the triangle's outline, so a triangle beside the box
                // can still be handed over.
                if (!(Dot(n, nearC) < d && d < Dot(n, farC)))
                    continue;
                // Both limits are checked before anything is added, so no vertices are taken for a
                // polygon that cannot follow. When full, the triangles gathered so far stay and
                // the rest are dropped.
                if (datas.m_nVerts + 3 > COLL_VERTS_LIMIT - 1 || datas.m_nPolys >= COLL_MAX_POLYS)
                    return;
                tVect3* v = datas.AddVerts(3);
                tCollPoly* poly = datas.AddPoly();
                if (!v || !poly)
                    return;
                v[0] = P0;
                v[1] = P1;
                v[2] = P2;
                const float len = VectLen(n);
                // The polygon points at its own three vertices inside datas; neighbouring
                // triangles do not share them.
                poly->verts = v;
                poly->normal = len > 0.0f ? n / len : n;
                poly->skip = 0;
                poly->count = 3;
            }
        }
    GUARD_END;
}
