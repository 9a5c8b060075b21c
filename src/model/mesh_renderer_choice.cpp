// cMeshBlended::CreateMeshRenderer: which renderer draws a skinned mesh.
#include "core/guard.h"
#include "model/mesh_blended.h"
#include "model/mesh_renderer_hw.h"
#include "model/mesh_renderer_soft.h"
#include "model/mesh_skinning.h"
#include "model/model_skin.h"
#include "render/render.h"

namespace {

// Settles which kind of renderer a skinned mesh needs, from its bone count, index range, chunks
// and the device's capability, then makes that renderer and gives it the mesh. The kind is settled
// first, so that a fitting renderer can stay; otherwise the old one goes before a new one is made.
// The chunk-by-chunk hardware kind may still refuse the mesh in Create, and the processor kind
// then takes over through the same final checks. A mesh that no kind can take ends without a
// renderer.
const char* SkinName(const cModelSkin* skin)
{
    return skin && skin->GetName() ? skin->GetName() : "";
}

bool IsHardware(const cModelReplicator* kind)
{
    return kind == &cMRHW2_Blended::m_replModel || kind == &cMRHW2_BlendedStripped::m_replModel;
}

}   // namespace

void cMeshBlended::CreateMeshRenderer()
{
    GUARD_BEGIN("cMeshBlended::CreateMeshRenderer");
    cMesh::CreateMeshRenderer();
    const int tnl = render ? render->GetCapability().bTnl : 0;
    const char* skin = SkinName(GetSkin());

    // The kind the mesh calls for now; null: none.
    const cModelReplicator* kind = &cMRSW_Blended::m_replModel;
    const bool chunks = m_pChunks && m_wChunkCount;
    // These two tests come first because they rule out the hardware and the processor path alike.
    // The null kind also makes the code below drop a renderer the mesh already has.
    if (m_nBoneCount > SKIN_BONE_MATRICES || !cMeshRenderer::IndicesInRange(this))
        kind = nullptr;
    else if (tnl && chunks && !m_bHardwareRefused)
    {
        // The strip renderer has a single matrix pair for the whole mesh, hence one group and at
        // most two bones. A one-group triangle list on 2 bones still goes to cMRHW2_Blended.
        if (m_nPrimGroupCount == 1 && GetPrimGroupRenderType(0) != RENDER_PRIMITIVE_TRIANGLELIST && m_nBoneCount <= 2)
            kind = &cMRHW2_BlendedStripped::m_replModel;
        else
            kind = &cMRHW2_Blended::m_replModel;
    }

    // A renderer of the right kind (hardware or processor) stays.
    if (m_pMeshRenderer)
    {
        const bool hw = m_pMeshRenderer->IsKindOf(cMRHW2_Blended::m_replModel) ||
                        m_pMeshRenderer->IsKindOf(cMRHW2_BlendedStripped::m_replModel);
        if (kind && hw == IsHardware(kind))
            return;
        cMeshRenderer* old = m_pMeshRenderer;
        // Cleared before Destroy, so the mesh does not point at a dying renderer.
        m_pMeshRenderer = nullptr;
        old->Destroy();
    }

    if (kind == &cMRHW2_Blended::m_replModel)
    {
        cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(*kind);
        if (!renderer)
            return;
        // Stored before Create runs, so the renderer stays reachable through the mesh if Create
        // throws.
        m_pMeshRenderer = renderer;
        renderer->Create(this);
        if (!static_cast<cMRHW2_Blended*>(renderer)->Refused())
            return;
        m_pMeshRenderer = nullptr;
        renderer->Destroy();
        // Without this flag the next call would choose hardware again, destroy the processor
        // renderer, build every blended vertex and be refused once more.
        m_bHardwareRefused = 1;
        cDebugSystem::SendToLog(CH_MESHMAN,
                                "Skinned mesh of skin %s needs more than %d blended vertices: it is skinned on the "
                                "processor\n",
                                skin, int(HW_SKIN_VERTICES_MAX));
        kind = &cMRSW_Blended::m_replModel;
    }
    else if (kind == &cMRSW_Blended::m_replModel && tnl && !chunks)
        cDebugSystem::SendToLog(CH_MESHMAN, "Skinned mesh of skin %s has no chunks: it is skinned on the processor\n",
                                skin);

    if (!kind)
    {
        if (m_nBoneCount > SKIN_BONE_MATRICES)
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Skinned mesh of skin %s has %u bones, the skinning holds %d: it is not drawn\n",
                                    skin, unsigned(m_nBoneCount), int(SKIN_BONE_MATRICES));
        return;
    }
    if (kind == &cMRSW_Blended::m_replModel)
    {
        tSkinLayout layout;
        if (!GetSkinLayout(this, layout))
        {
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Skinned mesh of skin %s has vertex type %u, which is not skinned: it is not "
                                    "drawn\n",
                                    skin, GetVertType());
            return;
        }
        // The processor path writes its vertices into an output of fixed capacity, so a larger
        // mesh must be stopped here. Exactly the capacity still passes.
        if (m_nVertCount > SkinVertexCapacity(layout))
        {
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Skinned mesh of skin %s has %u vertices, the skinning output holds %u: it is "
                                    "not drawn\n",
                                    skin, unsigned(m_nVertCount), SkinVertexCapacity(layout));
            return;
        }
    }
    cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(*kind);
    if (!renderer)
        return;
    m_pMeshRenderer = renderer;
    renderer->Create(this);
    GUARD_END;
}
