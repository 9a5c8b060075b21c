// The debug overlays of a flush: what the draw switches and drawmode ask
// for, drawn through the renderer's debug primitives. Every overlay reads
// the stamps the marking left, so only what the pass saw is drawn.
#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "model/model_static.h"
#include "render/render.h"
#include "world/bsp_read_support.h"
#include "world/bsp_tree.h"
#include "world/clip_polygon.h"

namespace
{

// Room of the winding buffers.
const int kDebugWindingPoints = 32;

// Closes the loop with the modulo: for 4 points the last line runs from point 3 back to point 0.
// It uses render unchecked, so callers test it first.
void DebugOutline(const tVect3* points, int n, uint32_t colour)
{
    for (int i = 0; i < n; ++i)
        render->DrawLine3D(points[i], points[(i + 1) % n], colour);
}

// The triangles of a surface: edges as lines, or filled.
void DebugSurfEdges(const tSurfaceBsp& s, uint32_t colour)
{
    if (!s.verts || !s.indices)
        return;
    // An incomplete triangle at the end is ignored: 7 indices give two triangles.
    for (int i = 0; i + 2 < s.numIndices; i += 3)
        for (int k = 0; k < 3; ++k)
        {
            const int a = s.indices[i + k], b = s.indices[i + (k + 1) % 3];
            // A bad index drops only the edges that touch it, so the rest of the triangle still
            // shows. Edges shared by two triangles are drawn twice.
            if (a < s.numVerts && b < s.numVerts)
                render->DrawLine3D(s.verts[a].pos, s.verts[b].pos, colour);
        }
}

void DebugSurfFilled(const tSurfaceBsp& s, uint32_t colour)
{
    if (!s.verts || !s.indices)
        return;
    for (int i = 0; i + 2 < s.numIndices; i += 3)
    {
        const int a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
        // Unlike the edge version, one bad index drops the whole triangle, since a fill needs all
        // three corners.
        if (a < s.numVerts && b < s.numVerts && c < s.numVerts)
            render->DrawTriangle3D(s.verts[a].pos, s.verts[b].pos, s.verts[c].pos, colour);
    }
}

// The base winding of a plane inside a box: the box's extent on the two
// axes across the plane's major axis, moved onto the plane along it.
int DebugBaseWinding(const _tPlane& plane, const tAABB& box, tVect3* out)
{
    // The axis with the largest normal component is chosen because the plane equation is divided
    // by it below; a small divisor would throw the corners far away. On a tie the lower axis wins.
    int a = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(plane.normal[k]) > std::fabs(plane.normal[a]))
            a = k;
    // The largest component is 0 only for a zero normal, which describes no plane.
    if (plane.normal[a] == 0.0f)
        return 0;
    // The two other axes in cyclic order: for a = 2 they are 0 and 1.
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const float us[4] = {box.min[u], box.max[u], box.max[u], box.min[u]};
    const float vs[4] = {box.min[v], box.min[v], box.max[v], box.max[v]};
    for (int i = 0; i < 4; ++i)
    {
        tVect3 p;
        p[u] = us[i];
        p[v] = vs[i];
        // Solves normal * p = d for the major axis. With normal (0, 0, 1) and d = 5 each corner
        // gets z = 5. The result is not limited to the box along that axis, so a slanted plane can
        // reach beyond it.
        p[a] = (plane.d - plane.normal[u] * us[i] - plane.normal[v] * vs[i]) / plane.normal[a];
        out[i] = p;
    }
    return 4;
}

// The plane's winding inside box clipped by the other planes, near-equal
// points dropped: the point count (0 when under 3 remain or the buffers
// would overflow).
template <class PlaneAt>
int DebugClippedWinding(int self, int numPlanes, PlaneAt planeAt, const tAABB& box, tVect3* out)
{
    // The polygon moves back and forth between the two buffers: each cut reads buffers[cur] and
    // writes the other one, then cur flips.
    tVect3 buffers[2][kDebugWindingPoints];
    const _tPlane own = planeAt(self);
    int n = DebugBaseWinding(own, box, buffers[0]);
    int cur = 0;
    for (int j = 0; j < numPlanes && n >= 3; ++j)
    {
        // The winding lies in its own plane, so cutting by it would test every point against a
        // distance of about zero and could lose the polygon to rounding.
        if (j == self)
            continue;
        const _tPlane p = planeAt(j);
        n = ClipPolygonToPlane(buffers[cur], n, p.normal, p.d, buffers[cur ^ 1], kDebugWindingPoints);
        // A negative count means the cut did not fit the buffer; the winding is given up rather
        // than drawn in part.
        if (n < 0)
            return 0;
        cur ^= 1;
    }
    if (n < 3)
        return 0;
    int kept = 0;
    for (int i = 0; i < n; ++i)
    {
        const tVect3& p = buffers[cur][i];
        // Cuts through a corner can leave points on top of each other. Each point is compared with
        // all those kept so far, 0.001 per axis, and the first one wins. The caller's out array
        // needs room for kDebugWindingPoints entries.
        int near = 0;
        for (int k = 0; k < kept && !near; ++k)
            near = std::fabs(out[k].x - p.x) < 0.001f && std::fabs(out[k].y - p.y) < 0.001f &&
                   std::fabs(out[k].z - p.z) < 0.001f;
        if (!near)
            out[kept++] = p;
    }
    return kept >= 3 ? kept : 0;
}

}  // namespace

void cBspTree::FlushDebug(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushDebug");
    if (!render)
        return;
    // Leaves, surfaces, placements, groups and patches carry the number of the pass that last
    // marked them; equality with this one means they belong to this flush.
    const int frame = record.drawFrame;
    // 1. Bounds of the listed placements and the marked entities.
    if (drawBound)
    {
        for (int i = 0; i < record.numModels; ++i)
            if (record.models[i].index >= 0 && record.models[i].index < m_nStaticModels)
                render->DrawAABB(m_pStaticModels[record.models[i].index].bound, 0xFF00FF00u);
        for (int i = 0; i < record.numEnts; ++i)
        {
            cObjEntity* e = record.ents[i];
            tAABB box = e->GetAABB();
            render->DrawAABB(box, e->m_nBoundColor);
            const struct
            {
                uint16_t prop;
                float grow;
                uint32_t colour;
            } rings[3] = {{0x40, 0.1f, 0xFFFF00FFu}, {0x100, 0.2f, 0xFFFF0000u}, {0x200, 0.3f, 0xFF0000FFu}};
            // The rings are tested independently, so an entity with several of these properties
            // gets several boxes. Their different growth keeps them from covering one another or
            // the entity's own box.
            for (const auto& r : rings)
                if (e->GetProps() & r.prop)
                {
                    tAABB grown(box.min - tVect3(r.grow, r.grow, r.grow), box.max + tVect3(r.grow, r.grow, r.grow));
                    render->DrawAABB(grown, r.colour);
                }
        }
    }
    // 2. Invisible brushes.
    if (drawInvisible)
        DrawInvisible(record);
    // 3. Vertex normals of the drawn surfaces.
    if (drawNormals)
        for (int s = 0; s < m_nSurfs; ++s)
        {
            const tSurfaceBsp& surf = m_pSurfs[s];
            if (surf.drawFrame != frame || !surf.verts)
                continue;
            // Half a unit of the normal is drawn from each vertex, including vertices no triangle
            // uses.
            for (int v = 0; v < surf.numVerts; ++v)
                render->DrawLine3D(surf.verts[v].pos, surf.verts[v].pos + surf.verts[v].normal * 0.5f, 0xFFFFFF00u);
        }
    // 4. The drawmode views, then the placement boxes and axes.
    if (drawmode & 0x103C)
    {
        // The mask 0x103C is the sum of the view bits tested below (0x4, 0x8, 0x10, 0x20 and
        // 0x1000). The views do not exclude each other, and the placement boxes appear only while
        // at least one is on.
        if (drawmode & 0x10)
            FlushWire(record);
        if (drawmode & 0x4)
            FlushLeafs(record);
        if (drawmode & 0x8)
            FlushZones(record);
        if (drawmode & 0x20)
            FlushLevels(record);
        if (drawmode & 0x1000)
            FlushVisCount(record);
        if (drawModels)
            for (int i = 0; i < m_nStaticModels; ++i)
            {
                tBspModel& m = m_pStaticModels[i];
                if (m.drawFrame != frame)
                    continue;
                // The first matching flag decides, so a placement with both 0x1 and 0x4 is red,
                // not green.
                const uint32_t colour = (m.flags & 0x1)   ? 0xFFFF0000u
                                        : (m.flags & 0x2) ? 0xFFFF7F00u
                                        : (m.flags & 0x4) ? 0xFF00FF00u
                                                          : 0xFF00FFFFu;
                render->DrawAABB(m.bound, colour);
                if (m.instance)
                {
                    const m4x4& tm = m.instance->GetTM();
                    // Row 3 of the matrix is the position and rows 0 to 2 are the axes. They are
                    // not normalised, so a scaled model shows longer or shorter axis lines.
                    const tVect3 at(tm.m[3][0], tm.m[3][1], tm.m[3][2]);
                    const uint32_t axes[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
                    for (int r = 0; r < 3; ++r)
                        render->DrawLine3D(at, at + tVect3(tm.m[r][0], tm.m[r][1], tm.m[r][2]), axes[r]);
                }
            }
    }
    // 5. Portal windings between two drawn leaves.
    if (drawPortals && m_pPrtPortals && m_pPortals)
        for (int i = 0; i < m_nPrtPortals && i < m_nPortals; ++i)
        {
            // Entry i of both portal arrays describes the same portal: the leaves come from one
            // and the points from the other, which is why the loop stops at the shorter of the
            // two.
            const int a = m_pPortals[i].leaf[0], b = m_pPortals[i].leaf[1];
            if (a >= m_nLeafs || b >= m_nLeafs || m_pLeafs[a].drawFrame != frame || m_pLeafs[b].drawFrame != frame)
                continue;
            if (m_pPrtPortals[i].points && m_pPrtPortals[i].numPoints > 1)
                DebugOutline(m_pPrtPortals[i].points, m_pPrtPortals[i].numPoints, 0xFFFFFF00u);
        }
    // 6. Brush-group and patch boxes.
    if (drawBrushGroups)
    {
        for (int g = 0; g < m_nBrushGroups; ++g)
            if (m_pBrushGroups[g].frame == frame)
                render->DrawAABB(m_pBrushGroups[g].bound, 0xFFFF7F00u);
        // Patches keep their stamps in a separate array that may be absent; without it no patch
        // box can be chosen.
        if (m_pBezierFrames)
            for (int p = 0; p < m_nBeziers; ++p)
                if (m_pBezierFrames[p] == frame)
                    render->DrawAABB(m_pBeziers[p].bound, 0xFFFF0000u);
    }
    GUARD_END;
}

void cBspTree::DrawInvisible(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::DrawInvisible");
    if (!render)
        return;
    // The windings are built on the first draw that wants them and then kept, so later frames pay
    // nothing until ClearInvBrushesSides drops them.
    if (drawInvisibleSides && !m_ppInvBrushWindings)
        GenerateInvBrushesSides();
    // This loop tests no stamp: brushes flagged 0x8 are outlined wherever they stand in the map,
    // unlike the invisible brushes below, which need a drawn leaf.
    for (int b = 0; b < m_nBrushes; ++b)
        if (m_pBrushes[b].flags & 0x8)
            for (int k = 0; k < m_pBrushes[b].numSides; ++k)
            {
                const int side = m_pBrushes[b].firstSide + k;
                if (side >= 0 && side < m_nBrushSides && m_pBrushSides[side].surf >= 0 &&
                    m_pBrushSides[side].surf < m_nSurfs)
                    DebugSurfEdges(m_pSurfs[m_pBrushSides[side].surf], 0xFFFF00FFu);
            }
    // A brush tied to a model is green whatever its contents; otherwise the 0x400 contents bit
    // gives blue and the rest are magenta.
    auto colourOf = [&](int i) {
        if (m_pInvBrushModels && i < m_nInvBrushModels && m_pInvBrushModels[i] != -1)
            return 0xFF00FF00u;
        return (m_pInvBrushes[i].contents & 0x400) ? 0xFF0000FFu : 0xFFFF00FFu;
    };
    // Each invisible brush of the drawn leaves once per walk.
    auto walk = [&](auto&& visit) {
        // A fresh number makes all marks of earlier walks stale. A brush listed in several leaves
        // is stamped on the first visit and skipped on the others. The second walk needs its own
        // number too, or it would find every brush already stamped.
        IncSelectFrame();
        for (int l = 0; l < m_nLeafs; ++l)
        {
            const tBspLeaf& leaf = m_pLeafs[l];
            if (leaf.drawFrame != record.drawFrame || !leaf.invBrushList)
                continue;
            for (int k = 0; k < leaf.numInvBrushes; ++k)
            {
                const int i = leaf.invBrushList[k];
                if (i >= m_nInvBrushes || m_pInvBrushes[i].selectFrame == m_nSelectFrame)
                    continue;
                m_pInvBrushes[i].selectFrame = m_nSelectFrame;
                visit(i);
            }
        }
    };
    // Evaluated after the attempt to build the windings, which makes none when the map has no
    // invisible brushes; the outline walk then falls back to boxes.
    const int withSides = drawInvisibleSides && m_ppInvBrushWindings;
    walk([&](int i) {
        const uint32_t colour = colourOf(i);
        if (!withSides)
        {
            render->DrawAABB(m_pInvBrushes[i].bound, colour);
            return;
        }
        if (i < m_nInvBrushWindings && m_ppInvBrushWindings[i])
            for (int p = 0; p < m_pInvBrushes[i].numPlanes; ++p)
                if (m_ppInvBrushWindings[i][p].numPoints)
                    DebugOutline(m_ppInvBrushWindings[i][p].points, m_ppInvBrushWindings[i][p].numPoints, colour);
    });
    // The fills run as a second walk after all outlines, so the shader is set once.
    if (withSides && m_shaderHandles[3] != -1)
    {
        render->SetShader(m_shaderHandles[3]);
        walk([&](int i) {
            // Keeps the outline's colour but replaces its alpha with 0x3F, about a quarter opaque.
            const uint32_t colour = (colourOf(i) & 0x00FFFFFFu) | 0x3F000000u;
            if (i >= m_nInvBrushWindings || !m_ppInvBrushWindings[i])
                return;
            for (int p = 0; p < m_pInvBrushes[i].numPlanes; ++p)
            {
                const tBspWinding& w = m_ppInvBrushWindings[i][p];
                if (w.numPoints < 3)
                    continue;
                // Large enough because the stored windings come from DebugClippedWinding, which
                // never returns more than kDebugWindingPoints points.
                tVXColor verts[kDebugWindingPoints];
                for (int v = 0; v < w.numPoints; ++v)
                    SetVertex(verts[v], w.points[v], colour, 0.0f, 0.0f);
                // The shared fan table serves any winding of 3 to 32 points: 5 points send 9
                // indices for 3 triangles.
                render->PushDynamicElements(verts, w.numPoints, const_cast<uint16_t*>(triFanIndexes),
                                            w.numPoints * 3 - 6, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST,
                                            w.numPoints - 2, 1);
            }
        });
    }
    GUARD_END;
}

// The stamped surfaces of a leaf and of its brush groups' brush sides
// (brushes flagged 0x8 skipped when skipHidden), each with its surface index.
template <class Visit>
static void DebugLeafSurfs(cBspTree& w, int l, int frame, int skipHidden, Visit visit)
{
    const tBspLeaf& leaf = w.m_pLeafs[l];
    for (int k = 0; k < leaf.numSurfs; ++k)
    {
        const int s = leaf.firstSurf + k;
        // The -1 tells the visitor that the surface belongs to the leaf itself and not to a brush.
        // No visited mark is kept here, so a surface reachable by two paths is visited twice.
        if (s >= 0 && s < w.m_nSurfs && w.m_pSurfs[s].drawFrame == frame)
            visit(s, -1);
    }
    // Each range is cut at the end of its array as well as by its own count, so a range that runs
    // too far ends early.
    for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups && g < w.m_nBrushGroups; ++g)
        for (int b = w.m_pBrushGroups[g].firstBrush;
             b < w.m_pBrushGroups[g].firstBrush + w.m_pBrushGroups[g].numBrushes && b < w.m_nBrushes; ++b)
        {
            // Only the wire view asks for this skip; the filled views pass 0 and show these
            // brushes when their surfaces are stamped.
            if (skipHidden && (w.m_pBrushes[b].flags & 0x8))
                continue;
            for (int k = 0; k < w.m_pBrushes[b].numSides; ++k)
            {
                const int side = w.m_pBrushes[b].firstSide + k;
                if (side < 0 || side >= w.m_nBrushSides)
                    continue;
                const int s = w.m_pBrushSides[side].surf;
                if (s >= 0 && s < w.m_nSurfs && w.m_pSurfs[s].drawFrame == frame)
                    visit(s, b);
            }
        }
}

// The stamped sub-surfaces of a leaf's stamped patches, with the patch.
template <class Visit>
static void DebugLeafPatchSurfs(cBspTree& w, int l, int frame, Visit visit)
{
    const tBspLeaf& leaf = w.m_pLeafs[l];
    if (!leaf.bezierList || !w.m_pBezierFrames)
        return;
    for (int k = 0; k < leaf.numBeziers; ++k)
    {
        const int p = leaf.bezierList[k];
        // The patch must be stamped as well as each of its surfaces, so a patch of the leaf that
        // the pass left out costs only this test.
        if (p >= w.m_nBeziers || w.m_pBezierFrames[p] != frame)
            continue;
        const tBezierPath& patch = w.m_pBeziers[p];
        for (int i = 0; i < patch.surfCount; ++i)
        {
            const int s = patch.firstSurf + i;
            if (s >= 0 && s < w.m_nSurfs && w.m_pSurfs[s].drawFrame == frame)
                visit(s, p);
        }
    }
}

// Every stamped leaf's surfaces (with its patches' when asked) filled in
// the leaf's colour, shaded per surface.
template <class RgbOf>
static void DebugFillStampedLeafs(cBspTree& w, int frame, int patches, RgbOf rgbOf)
{
    for (int l = 0; l < w.m_nLeafs; ++l)
    {
        if (w.m_pLeafs[l].drawFrame != frame)
            continue;
        // The colour is asked for once per leaf, then shaded for each surface. The fill ignores
        // its second argument, so the same lambda serves brush and patch visits.
        const uint32_t rgb = rgbOf(l);
        auto fill = [&](int s, int) { DebugSurfFilled(w.m_pSurfs[s], w.DebugShade(rgb, s)); };
        DebugLeafSurfs(w, l, frame, 0, fill);
        if (patches)
            DebugLeafPatchSurfs(w, l, frame, fill);
    }
}

void cBspTree::FlushWire(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushWire");
    if (!render)
        return;
    const int frame = record.drawFrame;
    // Terrain is added only at draw depth 0, so nested passes do not repeat it.
    if (m_pTerrain && drawTerrain && m_nDrawDepth == 0)
        TerrainFlush();
    // Outlined zone portals depend on their flag alone, not on the leaves this pass marked.
    for (int z = 0; z < m_nZonePortals; ++z)
        if (m_pZonePortals[z].flags & ZONE_PORTAL_OUTLINED)
            DebugOutline(m_pZonePortals[z].corners, 4, 0xFFFFFF00u);
    // A pending light-map change shows white once and is dropped.
    auto edges = [&](int s, uint32_t colour) {
        tSurfaceBsp& surf = m_pSurfs[s];
        // The flag is cleared on the first visit, so a surface reached again in the same flush is
        // drawn in its normal colour the second time.
        if (surf.flags & 0x100)
        {
            colour = 0xFFFFFFFFu;
            surf.flags &= ~0x100u;
        }
        DebugSurfEdges(surf, colour);
    };
    for (int l = 0; l < m_nLeafs; ++l)
    {
        if (m_pLeafs[l].drawFrame != frame)
            continue;
        // The palette repeats after 22 zones: zones 0 and 22 look alike.
        const uint32_t zoneColour = 0xFF000000u | debugPalette[m_pLeafs[l].zone % 22];
        DebugLeafSurfs(*this, l, frame, 1, [&](int s, int b) {
            if (b < 0)
                edges(s, zoneColour);
            else
                edges(s, (m_pBrushes[b].flags & 0x10)  ? 0xFF0000FFu
                         : (m_pBrushes[b].flags & 0x1) ? 0xFF00FF00u
                                                       : 0xFFFF0000u);
        });
        DebugLeafPatchSurfs(*this, l, frame, [&](int s, int p) {
            // Only flag 0x4 can change the result, because the OR forces the other bits that the
            // shift can reach. With 0x4 clear the colour is 0xFFFFFF00, yellow; with it set, 4 <<
            // 13 flips bit 15 and leaves 0xFFFF7F00, orange.
            const uint32_t v = m_pBeziers[p].flags;
            edges(s, ((v << 13) ^ 0xFFFFFF00u) | 0xFFFF7F00u);
        });
    }
    GUARD_END;
}

void cBspTree::FlushLeafs(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushLeafs");
    if (!render)
        return;
    // Colours go by leaf index, so neighbours usually differ, though leaves 22 apart share one.
    // Patches are filled too.
    DebugFillStampedLeafs(*this, record.drawFrame, 1, [](int l) { return debugPalette[l % 22]; });
    GUARD_END;
}

void cBspTree::FlushZones(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushZones");
    if (!render)
        return;
    const int frame = record.drawFrame;
    for (int z = 0; z < m_nZones; ++z)
    {
        const uint32_t rgb = debugPalette[z % 22];
        // Leaves are reached through each zone's own range, so a leaf outside all ranges stays
        // unfilled. Patches are not drawn in this view.
        for (int l = m_pZones[z].firstLeaf; l < m_pZones[z].firstLeaf + m_pZones[z].numLeafs && l < m_nLeafs; ++l)
            if (m_pLeafs[l].drawFrame == frame)
                DebugLeafSurfs(*this, l, frame, 0,
                               [&](int s, int) { DebugSurfFilled(m_pSurfs[s], DebugShade(rgb, s)); });
    }
    GUARD_END;
}

void cBspTree::FlushLevels(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushLevels");
    if (!render || !inViewer || !m_pLeafLevels)
        return;
    const int range = m_nLeafLevelMax - m_nLeafLevelMin;
    DebugFillStampedLeafs(*this, record.drawFrame, 0, [&](int l) {
        // Maps the level to grey from black at the minimum to white at the maximum, multiplying
        // before the integer division: with levels 2 to 6, level 3 gives 1 * 255 / 4 = 63. When
        // all levels are equal the range is 0, and the test avoids dividing by it.
        const uint32_t g = range > 0 ? uint32_t((m_pLeafLevels[l] - m_nLeafLevelMin) * 255 / range) & 0xFF : 0;
        return g << 16 | g << 8 | g;
    });
    GUARD_END;
}

void cBspTree::FlushVisCount(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::FlushVisCount");
    if (!render)
        return;
    if (!m_pVisCount)
        MakeVisCount();
    // Tested again because the build may leave no counts, and the colour lookup below reads them
    // for each stamped leaf.
    if (!m_pVisCount)
        return;
    const float span1 = float(triCount[1] - triCount[0]), span2 = float(triCount[2] - triCount[1]);
    DebugFillStampedLeafs(*this, record.drawFrame, 0, [&](int l) {
        // Fades from green through yellow at triCount[1] to red. With limits 100, 200 and 400, a
        // count of 150 gives 0x7FFF00 and 300 gives 0xFF7F00. The two outer tests must come first:
        // past them a count lies strictly between the limits, so the span used as divisor is never
        // 0, even if two limits are equal.
        const int c = m_pVisCount[l];
        if (c <= triCount[0])
            return 0x00FF00u;
        if (c >= triCount[2])
            return 0xFF0000u;
        if (c < triCount[1])
            return uint32_t(int(float(c - triCount[0]) / span1 * 255.0f)) << 16 | 0x00FF00u;
        return 0xFF0000u | uint32_t(int((1.0f - float(c - triCount[1]) / span2) * 255.0f)) << 8;
    });
    GUARD_END;
}

void cBspTree::DrawHitCache()
{
    GUARD_BEGIN("cBspTree::DrawHitCache");
    if (!render)
        return;
    tBspHitCache& c = m_hitCache;
    // The loops stop at the array sizes as well as at the counts, so a count larger than its array
    // cannot read past the end. Cached indices are checked against the map before use.
    for (int i = 0; i < c.nBrushes && i < HIT_CACHE_BRUSHES; ++i)
        if (c.brushes[i] >= 0 && c.brushes[i] < m_nBrushes)
            render->DrawAABB(m_pBrushes[c.brushes[i]].bound, 0xFFFF0000u);
    for (int i = 0; i < c.nInvBrushes && i < HIT_CACHE_INV_BRUSHES; ++i)
        if (c.invBrushes[i] >= 0 && c.invBrushes[i] < m_nInvBrushes)
            render->DrawAABB(m_pInvBrushes[c.invBrushes[i]].bound, 0xFFFF0000u);
    for (int i = 0; i < c.nSurfs && i < HIT_CACHE_SURFS; ++i)
        if (c.surfs[i] >= 0 && c.surfs[i] < m_nSurfs)
            render->DrawAABB(m_pSurfs[c.surfs[i]].bound, 0xFFFFFFFFu);
    for (int i = 0; i < c.nPatches && i < HIT_CACHE_PATCHES; ++i)
        if (c.patches[i] >= 0 && c.patches[i] < m_nBeziers)
            render->DrawAABB(m_pBeziers[c.patches[i]].bound, 0xFFFF00FFu);
    // The cache's own box is drawn last and even when the lists are empty, so the covered region
    // is visible either way.
    render->DrawAABB(c.box, 0xFF0000FFu);
    GUARD_END;
}

void cBspTree::DrawLeafHull(int leaf)
{
    GUARD_BEGIN("cBspTree::DrawLeafHull");
    if (!render || !m_pLeafHulls || leaf < 0 || leaf >= m_nLeafHulls || leaf >= m_nLeafs)
        return;
    const tBspLeafHull& hull = m_pLeafHulls[leaf];
    if (!hull.planes)
        return;
    // The portal file does not tell which side of its hull planes a leaf
    // lies on: the side of the leaf box's centre is kept.
    const tVect3 centre = (m_pLeafs[leaf].bound.min + m_pLeafs[leaf].bound.max) * 0.5f;
    // Works on a copy of the plane, so turning it leaves the map's plane untouched for other
    // users.
    auto planeAt = [&](int j) {
        _tPlane p = m_pPlanes[hull.planes[j] < m_nPlanes ? hull.planes[j] : 0];
        // Turns the plane so that the centre has a distance of 0 or less, the side the cutting
        // keeps. With normal (0, 0, 1), d = 2 and the centre at z = 5 the distance is 3; turned to
        // (0, 0, -1) and d = -2 it is -3.
        if (Dot(p.normal, centre) - p.d > 0.0f)
        {
            p.normal = -p.normal;
            p.d = -p.d;
        }
        return p;
    };
    for (int i = 0; i < hull.numPlanes; ++i)
    {
        if (hull.planes[i] >= m_nPlanes)
            continue;
        tVect3 points[kDebugWindingPoints];
        // The leaf's box only sets the starting size of each face, which keeps a hull with open
        // sides from growing without limit.
        const int n = DebugClippedWinding(i, hull.numPlanes, planeAt, m_pLeafs[leaf].bound, points);
        if (n >= 3)
            DebugOutline(points, n, 0xFFFFFFFFu);
    }
    GUARD_END;
}

void cBspTree::GenerateInvBrushesSides()
{
    GUARD_BEGIN("cBspTree::GenerateInvBrushesSides");
    // Existing windings are never rebuilt; after a change to the brushes ClearInvBrushesSides must
    // run first.
    if (m_ppInvBrushWindings || m_nInvBrushes <= 0)
        return;
    cDebugSystem::SendToLog(CH_BSP, "generating inv brushes sides...\n");
    // Skipped brushes must read as null here and skipped planes as 0 points below, since the
    // drawing code tests for just that. This is why both arrays come from BspAlloc and not
    // BspAllocRaw.
    m_ppInvBrushWindings = BspAlloc<tBspWinding*>(m_nInvBrushes);
    m_nInvBrushWindings = m_nInvBrushes;
    for (int i = 0; i < m_nInvBrushes; ++i)
    {
        const tBspInvBrush& brush = m_pInvBrushes[i];
        if (brush.numPlanes <= 0 || !brush.planes)
            continue;
        auto planeAt = [&](int j) {
            const int p = brush.planes[j];
            return p >= 0 && p < m_nPlanes ? m_pPlanes[p] : m_pPlanes[0];
        };
        // One winding per plane and an end mark, so freeing needs no brush.
        tBspWinding* sides = BspAlloc<tBspWinding>(int64_t(brush.numPlanes) + 1);
        // The end mark is -1 and not 0 because a plane without a face keeps 0 points, and the
        // release loop must walk past it to the later ones.
        sides[brush.numPlanes].numPoints = -1;
        m_ppInvBrushWindings[i] = sides;
        for (int p = 0; p < brush.numPlanes; ++p)
        {
            if (brush.planes[p] < 0 || brush.planes[p] >= m_nPlanes)
                continue;
            tVect3 points[kDebugWindingPoints];
            const int n = DebugClippedWinding(p, brush.numPlanes, planeAt, brush.bound, points);
            if (n < 3)
                continue;
            // The cross product of the first two edges shows which way the points run. If it
            // opposes the plane's normal they are stored backwards, so all stored windings turn
            // the same way relative to their planes.
            const tVect3 normal = Cross(points[1] - points[0], points[2] - points[1]);
            const int reverse = Dot(normal, planeAt(p).normal) < 0.0f;
            sides[p].points = BspAllocRaw<tVect3>(n);
            sides[p].numPoints = n;
            for (int k = 0; k < n; ++k)
                sides[p].points[k] = points[reverse ? n - 1 - k : k];
        }
    }
    GUARD_END;
}

void cBspTree::ClearInvBrushesSides()
{
    GUARD_BEGIN("cBspTree::ClearInvBrushesSides()");
    if (!m_ppInvBrushWindings)
        return;
    for (int i = 0; i < m_nInvBrushWindings; ++i)
    {
        tBspWinding* sides = m_ppInvBrushWindings[i];
        if (!sides)
            continue;
        // Points go first, then the brush's array that leads to them, then the outer table;
        // releasing an array earlier would lose or misread the pointers inside it.
        for (int p = 0; sides[p].numPoints != -1; ++p)
            BspRelease(sides[p].points);
        BspRelease(m_ppInvBrushWindings[i]);
    }
    BspRelease(m_ppInvBrushWindings);
    m_nInvBrushWindings = 0;
    GUARD_END;
}
