// Collision data in a box for the rigid-body physics: world surfaces and
// brush faces in place, invisible brushes as plane lists, Bezier patch
// triangles copied into the record.
#include <algorithm>
#include <cmath>

#include "world/bsp_box_tests.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "world/bsp_patch_tris.h"
#include "world/bsp_tree.h"
#include "world/coll_datas.h"
#include "world/ray_flags.h"
#include "world/terrain.h"

namespace
{
enum
{
    COLL_LEAF_LIST = 1024,          // leaves a query looks at
    COLL_NEVER_BRUSH = 0x2,         // cleared from the query: brushes flagged so never collide
    COLL_SKIP_SURF = SURF_NO_COLLISION | SURF_WATER,
    // A patch carrying this bit is taken only when the query's flags carry it as well.
    COLL_PATCH_ADMISSION = 0x100000,
};

}   // namespace

// A world surface's polygon, read in place. 0 when the record is full.
static int AddSurfacePoly(cCollDatas& datas, const tSurfaceBsp& surf, const _tPlane& plane)
{
    // A surface without vertices adds nothing but still reports success, because 0 would make the
    // callers stop the whole query.
    if (!surf.verts || surf.numVerts <= 0)
        return 1;
    tCollPoly* poly = datas.AddPoly();
    if (!poly)
        return 0;
    // The record points into the world's own vertices, so it must not outlive them. The skip value
    // covers the rest of each vertex between positions.
    poly->verts = &surf.verts[0].pos;
    poly->normal = plane.normal;
    poly->skip = COLL_SURFACE_SKIP;
    poly->count = surf.numVerts;
    return 1;
}

// One patch triangle the box takes; 0 when the record is full.
static int AddPatchTri(cCollDatas& datas, const tVect3& v0, const tVect3& v1, const tVect3& v2, const tVect3& n)
{
    // Both limits are checked before anything is added, so a refused triangle leaves no stray
    // vertices and the two calls below need no check of their own.
    if (datas.m_nVerts + 3 >= COLL_VERTS_LIMIT || datas.m_nPolys >= COLL_MAX_POLYS)
        return 0;
    tVect3* v = datas.AddVerts(3);
    tCollPoly* poly = datas.AddPoly();
    v[0] = v0;
    v[1] = v1;
    v[2] = v2;
    poly->verts = v;
    const float len = std::sqrt(Dot(n, n));
    // A triangle without area has a zero normal, which is kept as it is to avoid dividing by zero.
    poly->normal = len > 0.0f ? tVect3(n.x / len, n.y / len, n.z / len) : n;
    poly->skip = 0;
    poly->count = 3;
    return 1;
}

// Patch triangles are copied into the record, unlike surfaces, because they are formed from the
// control points at the asked level. A 0 result tells CollLeaf that the record is full.
int cBspTree::CollPatch(const tBezierPath& patch, const tAABB& box, cCollDatas& datas, int startLevel)
{
    return bsp_patch::ForPatchTris(patch, m_pSurfs, m_nSurfs, box, startLevel,
                                   [&](const tVect3& v0, const tVect3& v1, const tVect3& v2, int, const tVect3& n, int) {
                                       return AddPatchTri(datas, v0, v1, v2, n);
                                   });
}

// Gathers one leaf's surfaces, then invisible brushes, brushes and patches as the flags allow. It
// returns 0 as soon as something does not fit, leaving what was already added in place.
int cBspTree::CollLeaf(int leafIndex, const tAABB& box, cCollDatas& datas, int flags, int patchLevel)
{
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs && s < m_nSurfs; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        if ((surf.flags & COLL_SKIP_SURF) || !box.Touch(surf.bound) || !BspSurfPlaneCutsBox(m_pPlanes[surf.plane], box))
            continue;
        if (!AddSurfacePoly(datas, surf, m_pPlanes[surf.plane]))
            return 0;
    }
    if (flags & RAY_ALL_INV_BRUSHES)
        for (int k = 0; k < leaf.numInvBrushes; ++k)
        {
            tBspInvBrush& brush = m_pInvBrushes[leaf.invBrushList[k]];
            // Several leaves can list the same invisible brush. The frame stamp lets it through
            // once per query.
            if (!RayAdmits(brush.contents, flags, RAY_BRUSH_ADMISSION) || brush.selectFrame == m_nSelectFrame)
                continue;
            // Stamped before the box test, so a brush that misses the box is not tested again from
            // the next leaf.
            brush.selectFrame = m_nSelectFrame;
            if (!box.Touch(brush.bound))
                continue;
            if (datas.m_nVolumes >= COLL_MAX_VOLUMES ||
                datas.m_nPlanes + uint32_t(brush.numPlanes) >= COLL_PLANES_LIMIT)
                return 0;
            tCollVolume* volume = datas.AddVolume();
            _tPlane** planes = datas.AddPlanes(brush.numPlanes);
            volume->count = brush.numPlanes;
            volume->planes = planes;
            // Only pointers into the world's plane table are stored, so the volume is valid as
            // long as that table is.
            for (int p = 0; p < brush.numPlanes; ++p)
                planes[p] = &m_pPlanes[brush.planes[p]];
        }
    if (flags & RAY_BRUSHES)
        for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
        {
            const tBspBrushGroup& group = m_pBrushGroups[g];
            if (!box.Touch(group.bound))
                continue;
            for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
            {
                const tBspBrush& brush = m_pBrushes[b];
                if (!RayAdmits(brush.flags, flags, RAY_BRUSH_ADMISSION) || !box.Touch(brush.bound))
                    continue;
                for (int i = 0; i < brush.numSides; ++i)
                {
                    const tBspBrushSide& side = m_pBrushSides[brush.firstSide + i];
                    // Sides without a surface of their own have no polygon to give.
                    if (side.surf < 0 || side.surf >= m_nSurfs)
                        continue;
                    const tSurfaceBsp& surf = m_pSurfs[side.surf];
                    if (!box.Touch(surf.bound) || !BspSurfPlaneCutsBox(m_pPlanes[side.plane], box))
                        continue;
                    // The side's plane is used here, not the one named by the surface.
                    if (!AddSurfacePoly(datas, surf, m_pPlanes[side.plane]))
                        return 0;
                }
            }
        }
    if (flags & (RAY_PATCHES_COARSE | RAY_PATCHES_FINE))
        for (int k = 0; k < leaf.numBeziers; ++k)
        {
            tBezierPath& patch = m_pBeziers[leaf.bezierList[k]];
            // The same once-per-query stamp as for invisible brushes, with the admission bit
            // checked first.
            if (((patch.flags & COLL_PATCH_ADMISSION) && !(flags & COLL_PATCH_ADMISSION)) ||
                patch.selectFrame == m_nSelectFrame)
                continue;
            patch.selectFrame = m_nSelectFrame;
            if (box.Touch(patch.bound) && !CollPatch(patch, box, datas, patchLevel))
                return 0;
        }
    return 1;
}

void cBspTree::CollDataInBound(const tAABB& box, cCollDatas& datas, int flags)
{
    GUARD_BEGIN("cBspTree::CollDataInBound");
    CountQuery(BSP_QUERY_COLL_DATA_IN_BOUND);
    int leaves[COLL_LEAF_LIST];
    // Goes in as the room in the list and comes back as the number of leaves found.
    int count = COLL_LEAF_LIST;
    if (m_nNodes > 0)
        LeafsInBound(box, leaves, count);
    else
        count = 0;
    datas.Clear();
    // Has to come before the leaf loop: a new frame number makes the stamps of earlier queries
    // stale, otherwise their brushes and patches would be skipped.
    IncSelectFrame();
    // Coarse wins when both patch flags are set; level 2 takes every fourth ring point.
    const int patchLevel = (flags & RAY_PATCHES_COARSE) ? 2 : 0;
    flags &= ~COLL_NEVER_BRUSH;
    for (int i = 0; i < count; ++i)
        if (!CollLeaf(leaves[i], box, datas, flags, patchLevel))
        {
            // The readers rely on the limits: keep what was gathered, say so
            // out of band, and log it once a level.
            datas.m_bTruncated = 1;
            if (!m_bCollTruncLogged)
            {
                m_bCollTruncLogged = 1;
                cDebugSystem::SendToLog(CH_BSP, "WARNING: collision data in a box cut short by a full array\n");
            }
            // Terrain is left out as well once the record is full.
            return;
        }
    // Terrain does not depend on the leaves, so it is gathered even for a world without nodes.
    if (m_pTerrain && (flags & RAY_TERRAIN))
        m_pTerrain->CollDataInBound(box, datas);
    GUARD_END;
}
