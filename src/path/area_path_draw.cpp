// Debug drawing of the area grid (cells, moves, jump links, obstacles) and
// of a solution's path, through the renderer's debug primitives.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"
#include "math/shapes.h"
#include "render/render.h"

namespace {
const tVect3 kUp(0.0f, 1.0f, 0.0f);

// Layers past the eleventh, and negative ones, share one fallback colour.
unsigned LayerColour(int layer)
{
    static const unsigned s_colours[11] = {0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000,
                                           0xFF7F7F7F, 0xFF257F7F, 0xFF253457, 0xFF251400, 0xFF007F7F};
    return layer >= 0 && layer < 11 ? s_colours[layer] : 0xFFFFFFFF;
}
}   // namespace

// The path appears only for a completed solution, but the two end markers are always drawn. With
// three points there are two lines between them, one back to m_vFrom and, if the target was
// reached, one on to m_vTo. Each line between points takes the colour of the point it starts from,
// so a type 1 link shows along its whole length.
void cAreaPathSol::Draw()
{
    GUARD_BEGIN("cAreaPathSol::Draw");
    if (!render)
        return;
    const tVect3 lift = 0.6f * kUp;
    if (Completed())
        for (int i = 0; i < m_nCount; ++i)
        {
            const unsigned colour = m_pLinkTypes[i] == 1 ? 0xFFFF0000 : 0xFFFFFF00;
            render->DrawDart(m_pPoints[i], kUp, colour, 0.6f);
            if (i < m_nCount - 1)
                render->DrawLine3D(m_pPoints[i] + lift, m_pPoints[i + 1] + lift, colour);
            if (i == 0)
                render->DrawLine3D(m_pPoints[0] + lift, m_vFrom + lift, colour);
            if (i == m_nCount - 1 && m_nReached)
                render->DrawLine3D(m_pPoints[i] + lift, m_vTo + lift, colour);
        }
    render->DrawDart(m_vTo, kUp, 0xFFFF0000, 1.0f);
    render->DrawDart(m_vFrom, kUp, 0xFF0000FF, 1.0f);
    GUARD_END;
}

// The level adds detail: below 2 only a mark on each cell's floor, from 2 also the moves and kind
// 4 links, from 3 also the deflectors. Blockers are drawn at every level.
void cAreaPathFinder::Draw(tAABB& box, tVect3 viewpoint, eDrawGridType what)
{
    GUARD_BEGIN("cAreaPathFinder::Draw");
    if (!render || m_nX < 1)
        return;
    const float cell = m_fCell;
    const int level = int(what);
    // Cell centres lie at m_vMin plus whole cells, so half a cell is added to pick the nearest.
    // With cell size 2 and m_vMin.x 10, a box from 13 to 17 gives firstX 2 and endX 4; the end is
    // exclusive, so cells 2 and 3 are drawn.
    const int firstX = std::max(0, AreaTrunc((box.min.x - m_vMin.x + cell / 2) / cell));
    const int firstZ = std::max(0, AreaTrunc((box.min.z - m_vMin.z + cell / 2) / cell));
    const int endX = std::min(m_nX, AreaTrunc((box.max.x - m_vMin.x + cell / 2) / cell));
    const int endZ = std::min(m_nZ, AreaTrunc((box.max.z - m_vMin.z + cell / 2) / cell));
    // The box's middle cell, at the middle of its height.
    tVect3 centre(float(CellOfX((box.min.x + box.max.x) / 2)) * cell + m_vMin.x, (box.min.y + box.max.y) / 2,
                  float(CellOfZ((box.min.z + box.max.z) / 2)) * cell + m_vMin.z);
    m_nodeSearchRadius = 4;
    tAreaInfo info;
    GetAreaInfo(centre, info);
    const tVect3 mark = m_fMarkerLength * kUp;
    for (int layer = 0; layer < m_nLayers; ++layer)
    {
        const unsigned colour = LayerColour(layer);
        for (int z = firstZ; z < endZ; ++z)
            for (int x = firstX; x < endX; ++x)
            {
                int maskPos, cellIndex;
                // A negative result means there is no cell here on this layer; otherwise maskPos
                // and cellIndex are filled for the lookups that follow.
                if (CheckMask(x, z, layer, maskPos, cellIndex) < 0)
                    continue;
                const tVect3 p(float(x) * cell + m_vMin.x, FloorOf(maskPos) * cell + m_vMin.y, float(z) * cell + m_vMin.z);
                render->DrawLine3D(p, p + mark, colour);
                if (level < 2)
                    continue;
                // Bit d of each mask stands for direction d, so dirs 5 means directions 0 and 2.
                // Edge records on this layer go into same; those leading to another layer go into
                // other, with the layer of the first record found for that direction.
                int same = 0, other = 0, otherLayer[8] = {};
                if (m_cache.area->edgeCount)
                {
                    int first;
                    const int count = FindEdges(maskPos, first);
                    for (int k = first; k < first + count; ++k)
                    {
                        const tAreaEdge& e = m_edges[k];
                        if (e.layer == layer)
                            same |= e.dirs;
                        else
                            for (int d = 0; d < 8; ++d)
                                if ((e.dirs & (1 << d)) && !(other & (1 << d)))
                                {
                                    other |= 1 << d;
                                    otherLayer[d] = e.layer;
                                }
                    }
                }
                for (int d = 0; d < 8; ++d)
                {
                    // Without a record leading elsewhere, the neighbour is looked for on the
                    // cell's own layer.
                    const int nl = (other & (1 << d)) ? otherLayer[d] : layer;
                    const int nx = x + kAreaDirX[d], nz = z + kAreaDirZ[d];
                    int nPos, nCell;
                    if (CheckMask(nx, nz, nl, nPos, nCell) < 0)
                        continue;
                    const tVect3 q(float(nx) * cell + m_vMin.x, FloorOf(nPos) * cell + m_vMin.y,
                                   float(nz) * cell + m_vMin.z);
                    // Directions named by a record on this layer get a colour of their own, apart
                    // from ordinary moves and changes of layer.
                    render->DrawLine3D(p + mark, q + mark, (same & (1 << d)) ? 0xFF000000 : 0xFFFFFF00);
                }
                // The scan stops at the first link of another cell, so it relies on the links of
                // one cell standing together in the table.
                for (int k = FirstLink(cellIndex); k < m_links.GetCount() && m_links[k].from == cellIndex; ++k)
                    if (m_links[k].kind == 4)
                        render->DrawDart(p, kUp, 0xFFFF00FF, 1.0f);
            }
        render->DrawDart(centre, kUp, 0xFFFF0000, m_fMarkerLength);
    }
    for (int i = 0; i < m_blockers.GetCount(); ++i)
    {
        const tAreaBlocker& b = m_blockers[i];
        // The blocker's last cell is inclusive and the drawn range's end is exclusive, hence the
        // mix of strict and non-strict comparisons.
        if (b.slot < 0 || !(b.firstX < endX && b.lastX >= firstX && b.firstZ < endZ && b.lastZ >= firstZ))
            continue;
        // Half a cell is added on each side to reach the outer edges of the cells: with cell size
        // 2 and m_vMin.x 0, cells 3 to 5 span 5 to 11. The record holds no height, so the drawn
        // box takes that of the viewed box.
        tAABB shape(tVect3((float(b.firstX) - 0.5f) * cell + m_vMin.x, box.min.y, (float(b.firstZ) - 0.5f) * cell + m_vMin.z),
                    tVect3((float(b.lastX) + 0.5f) * cell + m_vMin.x, box.max.y, (float(b.lastZ) + 0.5f) * cell + m_vMin.z));
        render->DrawAABB(shape, b.disabled ? 0xFF000000 : 0xFFFF0000);
    }
    if (level >= 3)
        for (int i = 0; i < m_deflectors.GetCount(); ++i)
        {
            const tAreaDeflector& d = m_deflectors[i];
            _tSphere sphere;
            sphere.centre = tVect3(float(d.cellX) * cell + m_vMin.x, float(d.cellY) * cell + m_vMin.y,
                                   float(d.cellZ) * cell + m_vMin.z);
            // radius2 is in squared cells, so the root is scaled back to world units: 36 at cell
            // size 0.5 gives 3.
            sphere.radius = d.radius2 > 1e-6f ? std::sqrt(d.radius2) * cell : 0.0f;
            render->DrawSphere(sphere, 0xFFFFFF00);
        }
    GUARD_END;
}
