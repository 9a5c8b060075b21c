// cMeshRigid decals: the decal mesh's ring, the square cut to the source
// mesh's triangles, and the pieces handed to the ring or the decal manager.
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/mesh_decal_cut.h"
#include "model/mesh_renderer.h"
#include "model/mesh_rigid.h"
#include "model/model_util.h"
#include "world/decal.h"

// Makes decal meshes and cuts decal squares to the triangles of a rigid mesh. AddDecal builds the
// square in bone space and offers it to each triangle facing it; SplitOnTri clips and lifts the
// piece, and AddDecalSplit stores it triangle by triangle. A buffer of -1 selects the ring of a
// decal mesh, whose triangles to cut come from its source mesh, while other values send the pieces
// to the decal manager. The ring's cursor carries over between calls, so new pieces follow the
// earlier ones and wrap round to the start.
cMesh* cMeshRigid::CreateDecalMesh(int n, int shader)
{
    GUARD_BEGIN("cMeshRigid::CreateDecalMesh");
    // The limit keeps vertex and index counts in 16 bits: 6 * 10922 is 65532, while one more
    // square would need 65538.
    if (n < 1 || n > MESH_RIGID_DECALS_MAX)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "cMeshRigid::CreateDecalMesh: %d decal squares asked, 1 to %d fit\n", n,
                                int(MESH_RIGID_DECALS_MAX));
        return nullptr;
    }
    // The plain rigid class is made even when this mesh is prelit, because AddDecalSplit copies
    // tVXMesh vertices and refuses a mesh with another vertex size.
    cMeshRigid* decals = CreateInstance<cMeshRigid>(m_replModel);
    if (!decals)
        return nullptr;
    try
    {
        // The pointer is used again by AddDecal, so the source mesh must still exist whenever a
        // decal is added to the ring.
        decals->m_pSourceMesh = this;
        decals->m_nShaderIndex = static_cast<uint16_t>(shader);
        decals->m_nBoneCount = m_nBoneCount;
        decals->m_nVertCount = static_cast<uint16_t>(6 * n);
        const size_t vertexBytes = size_t(6 * n) * decals->GetVertSize();
        decals->m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(vertexBytes));
        memset(decals->m_pVertBuffer, 0, vertexBytes);
        if (m_nBoneCount && m_pBoneBounds)
        {
            decals->m_pBoneBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(tAABB)));
            memcpy(static_cast<void*>(decals->m_pBoneBounds), m_pBoneBounds, m_nBoneCount * sizeof(tAABB));
        }
        if (m_nBoneCount && m_pBoneLUT)
        {
            decals->m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(m_nBoneCount * sizeof(uint16_t)));
            memcpy(decals->m_pBoneLUT, m_pBoneLUT, m_nBoneCount * sizeof(uint16_t));
        }
        decals->CreateTriList(static_cast<uint16_t>(2 * n));
        // Each slot thus owns three vertices of its own, slot 5 having 15 to 17, and a piece can
        // be replaced by writing vertices alone.
        for (int i = 0; i < 6 * n; ++i)
            decals->m_pIndBuffer[i] = static_cast<uint16_t>(i);
        decals->m_nDecalCursor = 0;
        decals->m_nUsedIndCount = 0;
        // Comes last, so that the renderer is handed a mesh whose vertices and indices are already
        // in place.
        decals->CreateMeshRenderer();
    }
    catch (...)
    {
        // A failed allocation or renderer must not leave the half-built mesh behind, so it is
        // destroyed before the error travels on.
        decals->Destroy();
        throw;
    }
    return decals;
    GUARD_END;
}

int cMeshRigid::AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int buffer)
{
    GUARD_BEGIN("cMeshRigid::AddDecal");
    const tDecalStyle* s = MeshDecalStyle(style);
    if (!s)
        return 0;
    // buffer -1 fills this mesh's ring, so it must be a decal mesh.
    cMesh* target = buffer == -1 ? m_pSourceMesh : this;
    if (!target)
        return 0;

    const m4x4 frame = MeshDecalFrame(normal, MeshDecalBoneTM(MeshBone(bones, 0)), pos);
    tVXMesh square[4];
    MakeDecal(square, *s, frame, normal);
    if (m_nShaderIndex == MESH_NO_SHADER)
        m_nShaderIndex = static_cast<uint16_t>(s->nShader);
    // A ring has one shader for the whole mesh, so the first square's shader stays for later
    // styles; the decal manager is given each style's own.
    const int value = buffer == -1 ? int(m_nShaderIndex) : s->nShader;

    target->ForEachTriangle([&](uint16_t g, int t, const uint16_t* i) {
        uint16_t c[3];
        if (!FacingCorners(target->GetPrimGroupRenderType(g), t, i, c))
            return true;
        // These are the stored, unposed vertices, in the same bone space as pos and normal, so the
        // cut stays right however the bone moves later.
        const tVect3 p[3] = {target->GetVertPos(c[0]), target->GetVertPos(c[1]), target->GetVertPos(c[2])};
        const tVect3 n[3] = {target->GetVertNor(c[0]), target->GetVertNor(c[1]), target->GetVertNor(c[2])};
        SplitOnTri(p, n, square, buffer, value);
        return true;
    });

    // The ring's vertices go to the renderer's vertex buffer whole.
    if (buffer == -1 && m_pMeshRenderer)
        m_pMeshRenderer->Update(0, int(m_nVertCount), 0);
    return 1;
    GUARD_END;
}

// Clips a copy of the square against one triangle, then moves each resulting point off the surface
// before fanning the polygon into triangles.
void cMeshRigid::SplitOnTri(const tVect3* pos, const tVect3* nor, const tVXMesh* square, int buffer, int value)
{
    GUARD_BEGIN("cMeshRigid::SplitOnTri");
    tVXMesh corners[4] = {square[0], square[1], square[2], square[3]};
    tVXMesh out[MODEL_CLIP_MAX];
    unsigned short count = 0;
    tVect3 n;
    if (!MeshDecalCut(pos, corners, n, count, out))
        return;
    const float det = Dot(pos[0], Cross(pos[1], pos[2]));
    const m3x3 normals(nor[0].x, nor[0].y, nor[0].z, nor[1].x, nor[1].y, nor[1].z, nor[2].x, nor[2].y, nor[2].z);
    for (unsigned k = 0; k < count; ++k)
    {
        tVect3 b, surface;
        ModelComputeBarycentric(pos, det, out[k].pos, b);
        // The barycentric weights blend the three corner normals: weights of 0.5, 0.5 and 0 give
        // half the sum of the first two.
        VectMul3x33(b, normals, surface);
        // The lift keeps the decal from lying in the same plane as the surface, where the two
        // would flicker. The blended normal is not renormalised, so halfway between two
        // perpendicular unit normals the lift is about 0.0007.
        out[k].pos += 0.001f * surface;
    }
    // Five points give the triangles 0-1-2, 0-2-3 and 0-3-4; fewer than three points give none.
    for (unsigned i = 1; i + 1 < count; ++i)
        AddDecalSplit(out, static_cast<uint16_t>(i), buffer, value);
    GUARD_END;
}

void cMeshRigid::AddDecalSplit(const tVXMesh* poly, uint16_t i, int buffer, int value)
{
    GUARD_BEGIN("cMeshRigid::AddDecalSplit");
    tVXMesh triangle[3] = {poly[0], poly[i], poly[i + 1]};
    if (buffer != -1)
    {
        if (decalManager)
            decalManager->AddDecalInBuffer(buffer, value, 3, triangle);
        return;
    }
    const uint32_t slot = m_nDecalCursor;
    const uint32_t indices = GetIndCount();
    // Refuses a slot that would write past the vertices, or a vertex format the copy below does
    // not match.
    if (!m_pVertBuffer || GetVertSize() != sizeof(tVXMesh) || indices < 3 || 3 * slot + 3 > m_nVertCount)
        return;
    memcpy(m_pVertBuffer + size_t(3 * slot) * sizeof(tVXMesh), triangle, sizeof(triangle));
    // With 12 indices the last slot is 3, as 3 * 3 equals 12 - 3, and the next piece then
    // overwrites slot 0. A square cut by many triangles takes many slots, so the ring can wrap
    // before n squares have been added.
    if (3 * slot == indices - 3)
        m_nDecalCursor = 0;
    else
    {
        m_nDecalCursor = static_cast<uint16_t>(slot + 1);
        if (m_nDecalCursor > m_nUsedIndCount)
            m_nUsedIndCount = m_nDecalCursor;
    }
    GUARD_END;
}
