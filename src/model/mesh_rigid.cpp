// cMeshRigid and cMeshRigidPrelit: registration, record, posed queries,
// shadow drawing and the renderer.
#include "model/mesh_rigid.h"

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/bone_static.h"
#include "model/mesh_decal_cut.h"
#include "model/mesh_renderer_rigid.h"
#include "render/render_camera.h"

// Implements a mesh that follows a single bone: its record, its posed vertex queries, its shadow
// test and the making of its renderer. Vertices stay in bone space, and each query or shadow draw
// fetches the transform of mesh bone 0 at the time of the call. CreateMeshRenderer has to run
// before DrawShadowed can draw, since that returns early without a renderer. The prelit class
// reuses all of this and reports a different vertex type.
cModelReplicator cMeshRigid::m_replModel("MeshRigid", cMeshRigid::CreateModel, &cMesh::m_replModel);
cModelReplicator cMeshRigidPrelit::m_replModel("MeshRigidPrelit", cMeshRigidPrelit::CreateModel,
                                               &cMeshRigid::m_replModel);

void* cMeshRigid::CreateModel()
{
    return ModelCreate<cMeshRigid>();
}

cMeshRigid::cMeshRigid()
{
    m_nBoneCount = 1;
}

void cMeshRigid::Destroy()
{
    GUARD_BEGIN("cMeshRigid::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshRigid::GetReplicator() const
{
    return m_replModel;
}

// Reads the parts in the order Save writes them; the two must change together or the record no
// longer lines up.
void cMeshRigid::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cMeshRigid::Load");
    cMesh::Load(file);
    LoadBoneList(file);
    LoadMeshData(file);
    GUARD_END;
}

void cMeshRigid::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cMeshRigid::Save");
    cMesh::Save(file);
    SaveBoneList(file);
    SaveMeshData(file);
    GUARD_END;
}

void cMeshRigid::DrawShadowed(int shader, tMeshBones bones, m4x4& shadow, float)
{
    GUARD_BEGIN("cMeshRigid::DrawShadowed");
    if (!(m_nFlags & MESHFLAG_SHADOW) || !m_pBoneBounds || !m_nBoneCount || !m_pMeshRenderer)
        return;
    m4x4 projection;
    // The bone's transform comes first and shadow second, taking box corners from bone space
    // straight to shadow space.
    Mul4x4(MeshDecalBoneTM(MeshBone(bones, 0)), shadow, projection);
    const tAABB& box = m_pBoneBounds[0];
    const float floats[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // The ranges start inverted so that the first ordinary corner replaces both ends. Corners
    // beyond 999 do no harm: if all x values exceed 999, minX stays 999 and the test below still
    // rejects the box.
    float minX = 999.0f, minY = 999.0f, maxX = -999.0f, maxY = -999.0f;
    for (int c = 0; c < 8; ++c)
    {
        // Each triple picks x, y and z from floats, where entries 0 to 2 are the box minimum and 3
        // to 5 its maximum.
        const int* pick = cRenderCamera::m_nBoxIndexes[0][c];
        tVect3 corner;
        VectMul4x4(tVect3(floats[pick[0]], floats[pick[1]], floats[pick[2]]), projection, corner);
        minX = corner.x < minX ? corner.x : minX;
        maxX = corner.x > maxX ? corner.x : maxX;
        minY = corner.y < minY ? corner.y : minY;
        maxY = corner.y > maxY ? corner.y : maxY;
    }
    // This compares the rectangle around the corners, not the exact outline, so a box can pass
    // without covering the square. An x range of -0.5 to 0.2 passes, 1.2 to 2.0 fails, and
    // touching an edge counts as reaching it.
    if (minX <= 1.0f && maxX >= 0.0f && minY <= 1.0f && maxY >= 0.0f)
        m_pMeshRenderer->Draw(shader, bones);
    GUARD_END;
}

void cMeshRigid::CreateMeshRenderer()
{
    GUARD_BEGIN("cMeshRigid::CreateMeshRenderer");
    cMesh::CreateMeshRenderer();
    // An existing renderer is kept, so calling this again does not make a second one.
    if (m_pMeshRenderer)
        return;
    cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(cMRHW_Rigid::m_replModel);
    if (!renderer)
        return;
    // Stored before Create, so the mesh already holds the renderer if Create raises an error.
    m_pMeshRenderer = renderer;
    renderer->Create(this);
    GUARD_END;
}

tVect3 cMeshRigid::GetVertPos(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshRigid::GetVertPos");
    if (index >= m_nVertCount)
        return nullVect;
    tVect3 out;
    return VectMul4x4(GetVertPos(index), MeshDecalBoneTM(MeshBone(bones, 0)), out);
    GUARD_END;
}

tVect3 cMeshRigid::GetVertNor(tMeshBones bones, uint16_t index)
{
    GUARD_BEGIN("cMeshRigid::GetVertNor");
    if (index >= m_nVertCount)
        return nullVect;
    tVect3 out;
    // A normal is a direction, so the bone's translation must not be added to it as it is for a
    // position.
    return VectRot4x4(GetVertNor(index), MeshDecalBoneTM(MeshBone(bones, 0)), out);
    GUARD_END;
}

uint32_t cMeshRigid::GetVertType() const
{
    return RENDER_VERTEX_MESH;
}

// ---- cMeshRigidPrelit ----------------------------------------------------------------------------------

void* cMeshRigidPrelit::CreateModel()
{
    return ModelCreate<cMeshRigidPrelit>();
}

void cMeshRigidPrelit::Destroy()
{
    GUARD_BEGIN("cMeshRigidPrelit::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshRigidPrelit::GetReplicator() const
{
    return m_replModel;
}

uint32_t cMeshRigidPrelit::GetVertType() const
{
    return RENDER_VERTEX_TMESH;
}
