// The debug views of a brush model: wire outlines, plane normals, the
// rotated boxes, the world bounds and the mesh normals, as coloured lines
// in the render batch.
#include <cmath>

#include "render/render.h"
#include "render/render_types.h"
#include "world/bsp_model.h"

namespace
{
const unsigned kWhite = 0xFFFFFFFFu;
const unsigned kBlue = 0xFF0000FFu;
const unsigned kRed = 0xFFFF0000u;
const unsigned kYellow = 0xFFFFFF00u;
const unsigned kGreen = 0xFF00FF00u;
const float kPlaneDartLength = 0.3f;
const float kOnPlane = 0.01f;

// This rotates only: callers add m_vPosRel for points and leave it off for directions.
tVect3 Turn(const tVect3& v, const m3x3& m)
{
    tVect3 out;
    VectMul3x3Plain(v, m, out);
    return out;
}

// The position and normal of mesh vertex i of either vertex kind.
void MeshVertex(const tBspModelMesh& mesh, int i, tVect3& pos, tVect3& normal)
{
    // verts is untyped, so kind decides the element size that [i] steps by. Anything but 0 is read
    // as tVXBsp, so the caller must filter out other kinds first.
    if (mesh.kind == 0)
    {
        const tVXMesh& v = static_cast<const tVXMesh*>(mesh.verts)[i];
        pos = v.pos, normal = v.normal;
    }
    else
    {
        const tVXBsp& v = static_cast<const tVXBsp*>(mesh.verts)[i];
        pos = v.pos, normal = v.normal;
    }
}
}   // namespace

// Outlines, axis darts and mesh normals are placed with the current rotation and position, while
// worldNormal, worldDist and the bounds are read as cached. The two groups are sure to agree only
// when no move is pending.
void cBspModel::DrawDebugViews()
{
    if (!render)
        return;
    if (drawWired)
        for (int p = 0; p < m_nParts; ++p)
        {
            const tBspModelPart& part = m_pParts[p];
            const unsigned colour = (part.flags & 0x2) ? kBlue : (part.flags & BSP_PART_NO_RAYS) ? kRed : kWhite;
            for (int k = 0; k < part.numSides; ++k)
            {
                const tModelSide& side = part.sides[k];
                for (int i = 0; i < side.numPoints; ++i)
                {
                    const tVect3 a = Turn(side.points[i], m_mRotRel) + m_vPosRel;
                    // The modulo closes the outline: with 4 points, i = 3 joins point 3 back to
                    // point 0.
                    const tVect3 b = Turn(side.points[(i + 1) % side.numPoints], m_mRotRel) + m_vPosRel;
                    render->DrawLine3D(a, b, colour);
                }
            }
        }
    if (drawPlanes)
        for (int p = 0; p < m_nParts; ++p)
            for (int k = 0; k < m_pParts[p].numSides; ++k)
            {
                const tModelSide& side = m_pParts[p].sides[k];
                if (side.numPoints < 1)
                    continue;
                const tVect3 first = Turn(side.points[0], m_mRotRel) + m_vPosRel;
                // first comes from the current placement and worldDist from the cache, so a plane
                // that no longer matches its polygon shows no dart.
                if (std::fabs(Dot(side.worldNormal, first) - side.worldDist) <= kOnPlane)
                    render->DrawDart(first, side.worldNormal, kYellow, kPlaneDartLength);
            }
    if (drawOBB)
    {
        for (int i = 0; i < 3; ++i)
            render->DrawDart(m_vPosRel, Turn(m_axes[i], m_mRotRel), kYellow, m_extents[i]);
        for (int p = 0; p < m_nParts; ++p)
        {
            tVect3 corners[8];
            // Corner numbers are bit masks, so setting one clear bit gives the neighbour along
            // that axis. Corner 0 joins 1, 2 and 4, corner 5 joins only 7, and corner 7 starts no
            // line, which draws each of the 12 edges once.
            PartCorners(m_pParts[p], corners);
            // The edges join corners that differ along one axis.
            for (int c = 0; c < 8; ++c)
                for (int bit = 1; bit < 8; bit <<= 1)
                    if (!(c & bit))
                        render->DrawLine3D(corners[c], corners[c | bit], kGreen);
        }
    }
    if (drawAABB)
    {
        for (int p = 0; p < m_nParts; ++p)
        {
            tAABB box = m_pParts[p].worldBound;
            render->DrawAABB(box, kGreen);
        }
        tAABB box = m_bound;
        render->DrawAABB(box, kYellow);
    }
    if (drawNormals)
        for (int m = 0; m < m_nMeshes; ++m)
        {
            const tBspModelMesh& mesh = m_pMeshes[m];
            // MeshVertex would read a kind above 1 as tVXBsp, so such meshes are dropped here.
            if (!mesh.verts || mesh.kind > 1)
                continue;
            for (int i = 0; i < mesh.numVerts; ++i)
            {
                tVect3 pos, normal;
                MeshVertex(mesh, i, pos, normal);
                const tVect3 world = Turn(pos, m_mRotRel) + m_vPosRel;
                // The normal is turned but not moved, and its stored length sets the length of the
                // line.
                render->DrawLine3D(world, world + Turn(normal, m_mRotRel), kYellow);
            }
        }
}
