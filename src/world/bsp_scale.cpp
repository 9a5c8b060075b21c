// Scaling a loaded world about the origin: every length times s, texture
// and light-map axes divided by s so that textures keep their size on the
// scaled geometry; the terrain, the path data and the rain scale
// themselves. Brush-model instances made earlier hold their own copies and
// keep their size.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "io/stream_endian.h"
#include "model/model_static.h"
#include "path/path_finder.h"
#include "world/bsp_rain.h"
#include "world/bsp_tree.h"
#include "world/terrain.h"

namespace
{

void ScaleBox(tAABB& box, float s)
{
    box.min = box.min * s;
    box.max = box.max * s;
}

// The first three floats of each of count records of stride bytes (records
// may lie at any alignment in a raw block).
void ScaleLeadingFloats(uint8_t* at, int count, size_t stride, float s)
{
    for (int i = 0; i < count; ++i, at += stride)
        for (int k = 0; k < 3; ++k)
        {
            float f;
            memcpy(&f, at + 4 * k, 4);
            f *= s;
            memcpy(at + 4 * k, &f, 4);
        }
}

// The floats of a static debug list: floats per record, then the colour;
// stored little-endian.
void ScaleDebugList(tBspDebugList& list, int floats, float s)
{
    if (!list.records)
        return;
    const size_t stride = size_t(floats) * 4 + 4;
    for (int i = 0; i < list.count; ++i)
        for (int k = 0; k < floats; ++k)
        {
            uint8_t* at = list.records + size_t(i) * stride + size_t(k) * 4;
            const uint32_t bits = LoadLE32(at);
            float f;
            memcpy(&f, &bits, 4);
            f *= s;
            uint32_t out;
            memcpy(&out, &f, 4);
            StoreLE32(at, out);
        }
}

}  // namespace

void cBspTree::Scale(float s)
{
    GUARD_BEGIN("cBspTree::Scale()");
    // A factor of 0 would collapse the world and divide the texture axes by 0.
    if (!std::isfinite(s) || !(s > 0.0f))
    {
        cDebugSystem::SendToLog(CH_BSP, "cBspTree::Scale(): factor %g refused\n", double(s));
        return;
    }
    const float inv = 1.0f / s;
    for (int i = 0; i < m_nBushes && m_pBushes; ++i)
        ScaleBox(m_pBushes[i].touchBox, s);
    m_fog.start *= s;
    m_fog.end *= s;
    m_fScale *= s;
    m_fLightmapScale *= s;
    m_vOrigin = m_vOrigin * s;
    for (int i = 0; i < m_nBezierPlanes && m_pBezierPlanes; ++i)
        m_pBezierPlanes[i].d *= s;
    for (float& c : m_ctbClasses)
        c *= s;
    updateCtb = 1;
    for (float& e : bezierErrors)
        e *= s * s;
    updateBezierLodError = 1;
    for (int i = 0; i < m_nLightmapInfos && m_pLightmapInfos; ++i)
    {
        tBspLightmapPlacement& p = m_pLightmapInfos[i];
        p.origin = p.origin * s;
        p.s = p.s * inv;
        p.t = p.t * inv;
    }
    if (m_pTerrain)
        m_pTerrain->Scale(s);
    if (m_pPathFinder)
        m_pPathFinder->Scale(s);
    if (m_pRain)
        m_pRain->Scale(s);
    for (int i = 0; i < m_nPlanes; ++i)
        m_pPlanes[i].d *= s;
    for (int i = 0; i < m_nNodes; ++i)
        ScaleBox(m_pNodes[i].bound, s);
    for (int i = 0; i < m_nLeafs; ++i)
        ScaleBox(m_pLeafs[i].bound, s);
    for (int i = 0; i < m_nSurfs; ++i)
    {
        tSurfaceBsp& surf = m_pSurfs[i];
        if (surf.verts)
            for (int v = 0; v < surf.numVerts; ++v)
                surf.verts[v].pos = surf.verts[v].pos * s;
        ScaleBox(surf.bound, s);
        // A per-vertex block of the information record: 24-byte entries.
        if (m_pSurfInfo && m_pSurfInfo[i].runtime)
            ScaleLeadingFloats(static_cast<uint8_t*>(m_pSurfInfo[i].runtime), surf.numVerts, 24, s);
    }
    for (int i = 0; i < m_nInvBrushes; ++i)
        ScaleBox(m_pInvBrushes[i].bound, s);
    for (int i = 0; i < m_nBrushes; ++i)
        ScaleBox(m_pBrushes[i].bound, s);
    for (int i = 0; i < m_nTexVecsInfos && m_pTexVecsInfos; ++i)
    {
        m_pTexVecsInfos[i].s = m_pTexVecsInfos[i].s * inv;
        m_pTexVecsInfos[i].t = m_pTexVecsInfos[i].t * inv;
    }
    for (int i = 0; i < m_nBrushGroups; ++i)
        ScaleBox(m_pBrushGroups[i].bound, s);
    for (int i = 0; i < m_nStaticModels; ++i)
    {
        tBspModel& m = m_pStaticModels[i];
        ScaleBox(m.bound, s);
        m.pos = m.pos * s;
        if (m.instance)
            m.instance->SetPos(m.pos);
    }
    for (int i = 0; i < m_nBrushModels && m_pBrushModels; ++i)
    {
        tBspBrushModel& bm = m_pBrushModels[i];
        ScaleBox(bm.bound, s);
        bm.pos = bm.pos * s;
        for (tVect3& a : bm.axes)
            a = a * s;
        for (int p = 0; p < bm.numParts && bm.parts; ++p)
        {
            tBspModelPart& part = bm.parts[p];
            ScaleBox(part.worldBound, s);
            part.centre = part.centre * s;
            for (float& h : part.half)
                h *= s;
            for (int k = 0; k < part.numSides && part.sides; ++k)
            {
                tModelSide& side = part.sides[k];
                side.plane.d *= s;
                for (int j = 0; j < side.numPoints && side.points; ++j)
                    side.points[j] = side.points[j] * s;
                side.texVecs.s = side.texVecs.s * inv;
                side.texVecs.t = side.texVecs.t * inv;
            }
        }
        for (int k = 0; k < bm.numMeshes && bm.meshes; ++k)
        {
            tBspModelMesh& mesh = bm.meshes[k];
            if (mesh.verts)
                ScaleLeadingFloats(static_cast<uint8_t*>(mesh.verts), mesh.numVerts, mesh.kind ? 40 : 32, s);
        }
    }
    for (int i = 0; i < m_nPrtPortals && m_pPrtPortals; ++i)
    {
        tBspPrtPortal& portal = m_pPrtPortals[i];
        ScaleBox(portal.bound, s);
        for (int k = 0; k < portal.numPoints && portal.points; ++k)
            portal.points[k] = portal.points[k] * s;
    }
    for (int i = 0; i < m_nDrawZones; ++i)
        ScaleBox(m_pDrawZones[i].bound, s);
    // A zone's bound is the six floats it holds at +16.
    for (int i = 0; i < m_nZones; ++i)
        ScaleLeadingFloats(m_pZones[i].held16, 2, 12, s);
    for (int i = 0; i < m_nZonePortals; ++i)
    {
        ScaleBox(m_pZonePortals[i].bound, s);
        for (tVect3& c : m_pZonePortals[i].corners)
            c = c * s;
    }
    for (int i = 0; i < m_nBeziers; ++i)
    {
        tBezierPath& patch = m_pBeziers[i];
        ScaleBox(patch.bound, s);
        patch.capCentre[0] = patch.capCentre[0] * s;
        patch.capCentre[1] = patch.capCentre[1] * s;
        const int points = int(patch.ringSize) * (patch.rowCount + 1);
        for (int k = 0; k < points && patch.points; ++k)
            patch.points[k] = patch.points[k] * s;
    }
    ScaleDebugList(m_debugLines, 6, s);
    ScaleDebugList(m_debugTriangles, 9, s);
    ScaleDebugList(m_debugBoxes, 6, s);
    GUARD_END;
}
