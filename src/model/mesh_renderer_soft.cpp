// cMRSW_Blended: processor skinning into the shared output area.
#include "model/mesh_renderer_soft.h"

#include "core/guard.h"
#include "core/memory.h"
#include "math/constants.h"
#include "model/mesh_blended.h"
#include "model/mesh_skinning.h"
#include "render/render.h"

// Draws a skinned mesh by blending its vertices on the processor and passing the result to the
// renderer group by group. Create settles once whether the mesh's type and indices allow drawing,
// while Draw tests its size through Fits on each call. The bone matrices must be filled before the
// vertices are blended, and the output buffer is shared, so the groups are drawn straight after
// the blend.
cModelReplicator cMRSW_Blended::m_replModel("MRSW_Blended", cMRSW_Blended::CreateModel,
                                            &cMeshRenderer::m_replModel);

void* cMRSW_Blended::CreateModel()
{
    return ModelCreate<cMRSW_Blended>();
}

cMRSW_Blended::cMRSW_Blended() : m_pMesh(nullptr), m_bDrawable(0) {}

void cMRSW_Blended::Destroy()
{
    GUARD_BEGIN("cMRSW_Blended::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMRSW_Blended::GetReplicator() const
{
    return m_replModel;
}

void cMRSW_Blended::Create(cMesh* mesh)
{
    GUARD_BEGIN("cMRSW_Blended::Create");
    m_pMesh = mesh;
    // The type test is what makes the static_cast in Draw valid, and the order of the conditions
    // keeps a null mesh from being dereferenced.
    m_bDrawable = mesh && mesh->IsKindOf(cMeshBlended::m_replModel) && IndicesInRange(mesh);
    GUARD_END;
}

int cMRSW_Blended::Fits(const cMesh* mesh)
{
    GUARD_BEGIN("cMRSW_Blended::Fits");
    tSkinLayout layout;
    // GetSkinLayout has to run before SkinVertexCapacity, which reads the layout it fills.
    return mesh->GetBoneCount() <= SKIN_BONE_MATRICES && GetSkinLayout(mesh, layout) &&
           mesh->GetVertCount() <= SkinVertexCapacity(layout);
    GUARD_END;
}

void cMRSW_Blended::Draw(int shader, cBoneStatic* const* bones)
{
    GUARD_BEGIN("cMRSW_Blended::Draw");
    // A set m_bDrawable implies a non-null mesh, so it is tested before Fits dereferences the
    // pointer.
    if (!m_bDrawable || !render || !Fits(m_pMesh))
        return;
    const cMeshBlended* mesh = static_cast<const cMeshBlended*>(m_pMesh);
    tSkinLayout layout;
    GetSkinLayout(mesh, layout);
    FillSkinBoneMatrices(mesh, bones);
    const int vertices = int(mesh->GetVertCount());
    SkinVertices(mesh, layout, nullptr, uint32_t(vertices));

    uint32_t start = 0;
    for (uint16_t g = 0; g < mesh->GetPrimGroupCount(); ++g)
    {
        const int count = mesh->GetPrimGroupIndCount(g);
        const int triangles = mesh->GetPrimGroupTriCount(g);
        if (triangles > 0)
            render->DrawMesh(g_SkinVertexBuffer, vertices, mesh->GetIndBuffer() + start, count, triangles, i4x4,
                             shader, static_cast<_tRenderVertexType>(layout.type),
                             static_cast<_tRenderPrimitive>(mesh->GetPrimGroupRenderType(g)));
        // Skipped groups advance the start too, because their indices still occupy the buffer:
        // counts of 6, 2 and 9 start at 0, 6 and 8.
        start += uint32_t(count);
    }
    GUARD_END;
}
