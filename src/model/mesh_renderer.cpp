// cMeshRenderer: the root of the mesh renderers, which does nothing.
#include "model/mesh_renderer.h"

#include "core/guard.h"
#include "core/memory.h"

cModelReplicator cMeshRenderer::m_replModel("MeshRenderer", cMeshRenderer::CreateModel, nullptr);

void* cMeshRenderer::CreateModel()
{
    return ModelCreate<cMeshRenderer>();
}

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
