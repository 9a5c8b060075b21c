// cMeshRenderer: the root of the mesh renderers, which does nothing.
#include "model/mesh_renderer.h"

#include "core/guard.h"
#include "core/memory.h"
#include "model/mesh.h"

// The null parent makes this the root record of the renderer types.
cModelReplicator cMeshRenderer::m_replModel("MeshRenderer", cMeshRenderer::CreateModel, nullptr);

void* cMeshRenderer::CreateModel()
{
    return ModelCreate<cMeshRenderer>();
}

// The object is gone after this call, so it must come from the matching tracked allocation and
// must not be used again.
void cMeshRenderer::Destroy()
{
    GUARD_BEGIN("cMeshRenderer::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cMeshRenderer::GetReplicator() const
{
    return m_replModel;
}

void cMeshRenderer::Create(cMesh*)
{
}

void cMeshRenderer::Draw(int, cBoneStatic* const*)
{
}

void cMeshRenderer::Update(int, int, int)
{
}

int cMeshRenderer::IndicesInRange(const cMesh* mesh)
{
    GUARD_BEGIN("cMeshRenderer::IndicesInRange");
    const uint16_t* indices = mesh->GetIndBuffer();
    const uint32_t count = mesh->GetIndCount(), vertices = mesh->GetVertCount();
    // A mesh without indices passes even with a null buffer; a null buffer with a count above 0
    // fails.
    if (count && !indices)
        return 0;
    // Stops at the first bad index and logs it. With 4 vertices the indices 0 to 3 pass and 4
    // fails.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertices)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Mesh index %u names vertex %u of %u; the mesh is not drawn\n", i,
                                    unsigned(indices[i]), vertices);
            return 0;
        }
    return 1;
    GUARD_END;
}
