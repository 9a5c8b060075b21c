// Decal projection onto the world's surfaces.
#include "world/decal_split.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "world/bsp_tree.h"
#include "world/decal_clip.h"

namespace
{
// Limits for the two ways a square is cut here. SplitRectEx takes its surfaces from one box query
// on g_bsp, while SplitRect walks leaves and brushes itself; both then pass each surface to
// DecalSplitPiece, which flattens the square onto the plane and has ClipWinding trim it. The
// arrays sized by these values live on the stack, so raising one costs stack in the function that
// uses it.
enum
{
    DECAL_SPLIT_CANDIDATES = 128,     // surfaces one SplitRectEx asks of the world
    DECAL_SPLIT_QUERY_FLAGS = 0x16F737,
    DECAL_SPLIT_LEAVES = 64,          // leaves one SplitRect walks
    DECAL_SPLIT_SKIP_BRUSH = 0x08 | BRUSH_INVALID,
};

// The candidate box: r = sqrt(2 s^2) across, 2s below and s above along y.
tAABB DecalSplitBox(const tVect3& p, float s)
{
    // r is half the square's diagonal, so a square lying flat stays inside the box at any turn. s
    // = 0.5 gives about 0.707 across, 1 below and 0.5 above.
    const float r = std::sqrt(2.0f * s * s);
    return tAABB(p.x - r, p.y - 2.0f * s, p.z - r, p.x + r, p.y + s, p.z + r);
}

// The square as COLOR vertices.
void DecalSplitQuad(const tVect3& point, const tVect3& normal, const tRect<float>& rect, float s, float degrees,
                    uint32_t colour, tVXColor quad[4])
{
    tVect3 pos[4];
    float u[4], v[4];
    DecalCorners(point, normal, rect, s, degrees, pos, u, v);
    for (int i = 0; i < 4; ++i)
        SetVertex(quad[i], pos[i], colour, u[i], v[i]);
}

// The square moved onto the plane (n, d), clipped to the polygon and, when
// 3 or more vertices remain, lifted and appended as a piece. 0 once the
// last piece has been made.
int DecalSplitPiece(const tVXColor quad[4], const tVect3& n, float d, const tVect3* polygon, int numPoints, int leaf,
                    int surface, int& count, tSplitRectPoly* pieces, tVXColor* vertices)
{
    tVXColor onPlane[4];
    for (int i = 0; i < 4; ++i)
    {
        onPlane[i] = quad[i];
        // Removes the corner's signed distance to the plane, which needs n to be of unit length.
        // With n = (0, 1, 0) and d = 2, a corner at y = 2.5 moves down by 0.5 and keeps its x and
        // z.
        onPlane[i].pos = quad[i].pos - (Dot(n, quad[i].pos) - d) * n;
    }
    // Each piece owns a fixed block of 36 vertices, so piece 2 starts at vertex 72 however few the
    // earlier pieces used. When ClipWinding returns 0 it has written nothing and count stays, so
    // the next surface tries the same block.
    const int first = count * DECAL_SPLIT_PIECE_VERTS;
    const int m = ClipWinding(polygon, numPoints, onPlane, 4, vertices + first);
    if (m >= 3)
    {
        // Lifted only after clipping: a shift along n keeps the outline as it was cut and takes
        // the piece off the depth of the surface it covers.
        for (int i = 0; i < m; ++i)
            vertices[first + i].pos += kDecalSplitLift * n;
        pieces[count++] = tSplitRectPoly{leaf, surface, first, m};
    }
    // The 32nd piece is kept and then 0 is returned. Callers must stop there, as another call
    // would write from vertex 1152, just past the room they were asked to give.
    return count < DECAL_SPLIT_PIECES;
}

int DecalSplitArgsValid(const cBspTree* tree, int leaf, int surface, int shader)
{
    // surface and shader are only checked here; neither decides which surfaces get cut.
    return tree && leaf >= 0 && leaf < tree->m_nLeafs && surface >= 0 && surface < tree->m_nSurfs && shader >= 0;
}
}   // namespace

void DecalFrame(const tVect3& normal, tVect3& x, tVect3& y, tVect3& z)
{
    if (VectLenSquared(normal) == 0.0f)
    {
        x = tVect3(1, 0, 0);
        y = tVect3(0, 1, 0);
        z = tVect3(0, 0, 1);
        return;
    }
    z = normal;
    const float h = std::sqrt(normal.x * normal.x + normal.z * normal.z);
    // The test on h avoids dividing by zero for a vertical normal. For (0, 1, 0) x is (1, 0, 0)
    // and y becomes (0, 0, -1).
    x = h > 0.0f ? tVect3(normal.z / h, 0.0f, -normal.x / h) : tVect3(1, 0, 0);
    y = Cross(z, x);
}

void DecalCorners(const tVect3& point, const tVect3& normal, const tRect<float>& rect, float s, float degrees,
                  tVect3 pos[4], float u[4], float v[4])
{
    tVect3 x, y, z;
    DecalFrame(normal, x, y, z);
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), sn = std::sin(a);
    const float cx[4] = {-s, s, s, -s}, cy[4] = {s, s, -s, -s};
    const float cu[4] = {rect.left, rect.right, rect.right, rect.left};
    const float cv[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
    for (int i = 0; i < 4; ++i)
    {
        // At 90 degrees the first corner (-s, s) turns to (-s, -s). It keeps its own texture
        // coordinates, so the image turns with the square.
        const float rx = cx[i] * c - cy[i] * sn, ry = cx[i] * sn + cy[i] * c;
        pos[i] = point + rx * x + ry * y;
        u[i] = cu[i];
        v[i] = cv[i];
    }
}

int ClipWinding(const tVect3* polygon, int numPoints, const tVXColor* in, int n, tVXColor* out)
{
    GUARD_BEGIN("ClipWinding");
    // The limit on n protects the copy into work. Cutting a convex winding by one edge adds at
    // most one vertex, so 4 corners and 32 edges need no more than 36.
    if (numPoints < 3 || numPoints > DECAL_SPLIT_POLY_POINTS || n < 3 || n > DECAL_SPLIT_PIECE_VERTS)
        return 0;
    // Taken from the first three points alone. Its sign follows their order, and that decides
    // which side of every edge counts as inside.
    tVect3 normal = Cross(polygon[0] - polygon[1], polygon[0] - polygon[2]);
    VectNor(normal);
    tVXColor work[2][DECAL_SPLIT_PIECE_VERTS];
    memcpy(work[0], in, sizeof(tVXColor) * size_t(n));
    int cur = 0;
    for (int e = 0; e < numPoints && n >= 3; ++e)
    {
        // Edges from the last point to the first, then in order.
        const tVect3& start = polygon[e ? e - 1 : numPoints - 1];
        const tVect3& end = polygon[e ? e : 0];
        // Lies in the polygon's plane and points inward. For the edge from (0, 0, 0) to (1, 0, 0)
        // with normal (0, 0, 1) it is (0, 1, 0).
        const tVect3 clip = Cross(start - end, normal);
        // Reads one work buffer and fills the other; flipping cur afterwards makes the result the
        // input of the next edge.
        n = DecalClipToPlane(work[cur], n, clip, Dot(clip, start), work[cur ^ 1], DECAL_SPLIT_PIECE_VERTS);
        cur ^= 1;
    }
    if (n < 3)
        return 0;
    // out is touched only on success, so a refused winding leaves the caller's vertices alone.
    memcpy(out, work[cur], sizeof(tVXColor) * size_t(n));
    return n;
    GUARD_END;
}

void SplitRectEx(cBspTree* tree, int leaf, int surface, const tVect3& point, const tVect3& normal, int shader,
                 const tRect<float>& rect, float s, float degrees, uint32_t colour, int& count,
                 tSplitRectPoly* pieces, tVXColor* vertices)
{
    GUARD_BEGIN("SplitRectEx");
    count = 0;
    if (!DecalSplitArgsValid(tree, leaf, surface, shader) || !g_bsp)
        return;
    tVXColor quad[4];
    DecalSplitQuad(point, normal, rect, s, degrees, colour, quad);
    tProjSurf candidates[DECAL_SPLIT_CANDIDATES];
    int found = 0;
    g_bsp->ProjSurfsInBound(DecalSplitBox(point, s), candidates, found, DECAL_SPLIT_CANDIDATES,
                            DECAL_SPLIT_QUERY_FLAGS);
    for (int c = 0; c < found; ++c)
    {
        const tProjSurf& cand = candidates[c];
        // This also drops surfaces facing away from the decal, whose dot product is negative.
        if (cand.count < 3 || Dot(cand.normal, normal) < kDecalSplitMinDot)
            continue;
        // ClipWinding refuses more than 32 points, so a longer polygon is cut by its first 32
        // instead of being lost.
        const int points = cand.count < DECAL_SPLIT_POLY_POINTS ? cand.count : int(DECAL_SPLIT_POLY_POINTS);
        if (!DecalSplitPiece(quad, cand.normal, Dot(cand.normal, cand.verts[0]), cand.verts, points, leaf,
                             cand.surface, count, pieces, vertices))
            return;
    }
    GUARD_END;
}

void SplitRect(cBspTree* tree, int leaf, int surface, const tVect3& point, const tVect3& normal, int shader,
               const tRect<float>& rect, float s, float degrees, uint32_t colour, int& count,
               tSplitRectPoly* pieces, tVXColor* vertices)
{
    GUARD_BEGIN("SplitRect");
    count = 0;
    if (!DecalSplitArgsValid(tree, leaf, surface, shader))
        return;
    const cBspTree& t = *tree;
    // Breadth first through the leaf portals, the start leaf first, each leaf once.
    int leaves[DECAL_SPLIT_LEAVES];
    int numLeaves = 0;
    leaves[numLeaves++] = leaf;
    // leaves is both the result and the queue: q reads while new leaves join at the end. If leaf 5
    // has portals to 7 and 9, the list becomes 5, 7, 9 and then takes the neighbours of 7.
    for (int q = 0; q < numLeaves && numLeaves < DECAL_SPLIT_LEAVES; ++q)
        for (int p = 0; p < t.m_nPortals && numLeaves < DECAL_SPLIT_LEAVES; ++p)
        {
            const tBspPortal& portal = t.m_pPortals[p];
            int other = -1;
            if (portal.leaf[0] == leaves[q])
                other = portal.leaf[1];
            else if (portal.leaf[1] == leaves[q])
                other = portal.leaf[0];
            // other is still -1 when the portal does not touch this leaf, so one test covers that
            // case and a leaf index out of range.
            if (other < 0 || other >= t.m_nLeafs)
                continue;
            int seen = 0;
            for (int k = 0; k < numLeaves && !seen; ++k)
                seen = leaves[k] == other;
            if (!seen)
                leaves[numLeaves++] = other;
        }

    const tAABB box = DecalSplitBox(point, s);
    tVXColor quad[4];
    DecalSplitQuad(point, normal, rect, s, degrees, colour, quad);
    // One surface as a candidate: 0 once the last piece has been made.
    auto candidate = [&](int si, int at) -> int {
        // 1 means go on, whether the surface was cut or skipped; only a full set of pieces gives
        // 0. The index check here also covers the leaf loop, which passes its range on unchecked.
        if (si < 0 || si >= t.m_nSurfs)
            return 1;
        const tSurfaceBsp& surf = t.m_pSurfs[si];
        if (surf.numVerts < 3 || !surf.verts || !box.Touch(surf.bound) || surf.plane < 0 || surf.plane >= t.m_nPlanes)
            return 1;
        const _tPlane& plane = t.m_pPlanes[surf.plane];
        if (Dot(plane.normal, normal) < kDecalSplitMinDot)
            return 1;
        // ClipWinding wants bare positions in a row, so they are copied out of the surface's
        // vertices.
        tVect3 polygon[DECAL_SPLIT_POLY_POINTS];
        const int points = surf.numVerts < DECAL_SPLIT_POLY_POINTS ? surf.numVerts : int(DECAL_SPLIT_POLY_POINTS);
        for (int i = 0; i < points; ++i)
            polygon[i] = surf.verts[i].pos;
        return DecalSplitPiece(quad, plane.normal, plane.d, polygon, points, at, si, count, pieces, vertices);
    };
    for (int i = 0; i < numLeaves; ++i)
    {
        const tBspLeaf& l = t.m_pLeafs[leaves[i]];
        for (int si = l.firstSurf, se = si + l.numSurfs; si < se; ++si)
            if (!candidate(si, leaves[i]))
                return;
        for (int g = l.firstBrushGroup, ge = g + l.numBrushGroups; g < ge && g < t.m_nBrushGroups; ++g)
        {
            const tBspBrushGroup& group = t.m_pBrushGroups[g];
            // Boxes are tested from coarse to fine, group, then brush, then surface, so a group
            // out of reach costs a single test.
            if (!box.Touch(group.bound))
                continue;
            for (int b = group.firstBrush, be = b + group.numBrushes; b < be && b < t.m_nBrushes; ++b)
            {
                const tBspBrush& brush = t.m_pBrushes[b];
                if ((brush.flags & DECAL_SPLIT_SKIP_BRUSH) || !box.Touch(brush.bound))
                    continue;
                for (int k = 0; k < brush.numSides; ++k)
                {
                    const int side = brush.firstSide + k;
                    if (side < 0 || side >= t.m_nBrushSides || t.m_pBrushSides[side].surf < 0)
                        continue;
                    if (!candidate(t.m_pBrushSides[side].surf, leaves[i]))
                        return;
                }
            }
        }
    }
    GUARD_END;
}
