// Validation of shader descriptions: every list takes all its verdicts in
// list order first and drops afterwards, keeping the order of the rest.
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "render/shader_interface.h"
#include "render/texture.h"
#include "render/texture_manager.h"

namespace {

// One keep (1) or drop (0) per element of a list, all keep at first. The
// lists of a description are short: their verdicts stay on the stack, and
// only a longer list takes a tracked block.
class cVerdicts
{
public:
    explicit cVerdicts(int count)
        : m_pKeep(count > kShort ? snew_array<int>(static_cast<size_t>(count)) : m_nShort)
    {
        for (int i = 0; i < count; ++i)
            m_pKeep[i] = 1;
    }
    ~cVerdicts()
    {
        if (m_pKeep != m_nShort)
            sdelete_array(m_pKeep);
    }
    cVerdicts(const cVerdicts&) = delete;
    cVerdicts& operator=(const cVerdicts&) = delete;

    int& operator[](int i) { return m_pKeep[i]; }

private:
    static constexpr int kShort = 16;
    int m_nShort[kShort];
    int* m_pKeep;
};

// Deletes the elements whose verdict is drop and closes the gaps.
template <class T>
void DropMarked(cList<T*>& list, cVerdicts& keep)
{
    int kept = 0;
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (keep[i])
            list[kept++] = list[i];
        else
            sdelete(list[i]);
    }
    list.SetCount(kept);
}

// Replaces a failing function by a constant.
void CheckOrConstant(cShaderInterfaceFunction* function, float constant)
{
    if (function && !function->CheckValidation())
    {
        function->ClearParams();
        function->Load(constant);
    }
}

}   // namespace

int cShaderInterfaceColorGen::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceColorGen::CheckValidation");
    for (int i = 0; i < SHADER_COLORGEN_FUNCTIONS; ++i)
        CheckOrConstant(m_pFunctions[i], i < SHADER_COLORGEN_EMISSIVE ? 1.0f : 0.0f);
    return m_nMode != SHADER_DISABLE ? 1 : 0;
    GUARD_END;
}

int cShaderInterfaceTexture::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceTexture::CheckValidation");
    const int count = m_listEntries.GetCount();
    cVerdicts keep(count);
    for (int i = 0; i < count; ++i)
    {
        const tShaderInterfaceTextureEntry& entry = m_listEntries[i];
        // A light-map slot takes the surface's light map, whatever it names.
        keep[i] = (entry.flags & TEXTURE_LIGHTMAP) ||
                                  (entry.name && textureManager &&
                                   textureManager->CheckValidation(entry.source, entry.flags, entry.name))
                          ? 1
                          : 0;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        if (keep[i])
            m_listEntries[kept++] = m_listEntries[i];
        else
            quietsfree(m_listEntries[i].name);
    }
    m_listEntries.SetCount(kept);

    if (m_pAnimationIndex && !m_pAnimationIndex->CheckValidation())
        m_pAnimationIndex->Load(1.0f);
    return kept > 0 ? 1 : 0;
    GUARD_END;
}

int cShaderInterfaceTextureDeformation::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceTextureDeformation::CheckValidation");
    const int needed = GetNumFunctionsNeeded(m_nType);
    cVerdicts keep(m_listFunctions.GetCount());
    for (int i = 0; i < m_listFunctions.GetCount(); ++i)
        keep[i] = i < needed && m_listFunctions[i] && m_listFunctions[i]->CheckValidation() ? 1 : 0;
    DropMarked(m_listFunctions, keep);
    return m_listFunctions.GetCount() >= needed ? 1 : 0;
    GUARD_END;
}

int cShaderInterfaceStage::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceStage::CheckValidation");
    if (m_pTexture && !m_pTexture->CheckValidation())
        quietsdelete(m_pTexture);

    cVerdicts keep(m_listTextureDeformations.GetCount());
    for (int i = 0; i < m_listTextureDeformations.GetCount(); ++i)
    {
        cShaderInterfaceTextureDeformation* deformation = m_listTextureDeformations[i];
        // Validated either way; without textures there is nothing to deform.
        const int valid = deformation ? deformation->CheckValidation() : 0;
        keep[i] = valid && m_pTexture ? 1 : 0;
    }
    DropMarked(m_listTextureDeformations, keep);

    // A disabled generator goes whatever its functions hold: they are not mended first.
    if (m_pColorGen && (m_pColorGen->m_nMode == SHADER_DISABLE || !m_pColorGen->CheckValidation()))
        quietsdelete(m_pColorGen);
    return m_pTexture || m_pColorGen ? 1 : 0;
    GUARD_END;
}

int cShaderInterfaceBlend::CheckValidation() const
{
    return m_nMode == SHADER_BLEND && m_nSrc == SHADER_ONE && m_nDest == SHADER_ZERO ? 0 : 1;
}

int cShaderInterfacePass::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfacePass::CheckValidation");
    const int count = m_listStages.GetCount();
    cVerdicts keep(count);
    for (int i = 0; i < count; ++i)
    {
        cShaderInterfaceStage* stage = m_listStages[i];
        if (m_nFlags & SHADER_PASS_NOMIPMAP)
            stage->m_nFlags |= SHADER_STAGE_NOMIPMAP;
        keep[i] = stage->CheckValidation();
        // A replace stage covers the stages before it, unless the one just
        // before is a bump map that perturbs it.
        if (keep[i] && stage->m_nOperation == SHADER_REPLACE && i > 0)
        {
            const _tRenderOperation before = m_listStages[i - 1]->m_nOperation;
            if (before != SHADER_ENVBUMP && before != SHADER_LUMENVBUMP)
                for (int j = 0; j < i; ++j)
                    keep[j] = 0;
        }
    }
    DropMarked(m_listStages, keep);

    if (m_pBlend && !m_pBlend->CheckValidation())
        quietsdelete(m_pBlend);
    return m_nDepthFunction == SHADER_NEVER || m_listStages.GetCount() == 0 ? 0 : 1;
    GUARD_END;
}

int cShaderInterfaceVertexDeformation::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceVertexDeformation::CheckValidation");
    int any = 0;
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
    {
        if (!m_pFunctions[c])
        {
            // No function: no join either.
            if (m_pOperations[c])
                m_pOperations[c]->SetCount(0);
            continue;
        }
        cList<cShaderInterfaceFunction*>& functions = *m_pFunctions[c];
        const int operationCount = GetNumOperations(c);
        cVerdicts keep(functions.GetCount());
        for (int i = 0; i < functions.GetCount(); ++i)
            keep[i] = i <= operationCount && functions[i] && functions[i]->CheckValidation() ? 1 : 0;
        DropMarked(functions, keep);
        // Operations join consecutive functions: one fewer than the functions.
        const int joins = functions.GetCount() - 1;
        if (operationCount > (joins > 0 ? joins : 0))
            m_pOperations[c]->SetCount(joins > 0 ? joins : 0);
        if (functions.GetCount() > 0)
            any = 1;
    }
    return any;
    GUARD_END;
}

int cShaderInterfacePipeline::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfacePipeline::CheckValidation");
    cVerdicts keep(m_listStages.GetCount());
    for (int i = 0; i < m_listStages.GetCount(); ++i)
        keep[i] = m_listStages[i] && m_listStages[i]->CheckValidation() ? 1 : 0;
    DropMarked(m_listStages, keep);
    for (int i = 0; i < m_listFunctions.GetCount(); ++i)
        if (m_listFunctions[i] && !m_listFunctions[i]->CheckValidation())
            quietsdelete(m_listFunctions[i]);
    return 1;
    GUARD_END;
}

void cShaderInterfaceScript::DropDisabledColorGens()
{
    GUARD_BEGIN("cShaderInterfaceScript::DropDisabledColorGens");
    for (int p = 0; p < m_listPasses.GetCount(); ++p)
    {
        const cShaderInterfacePass* pass = m_listPasses[p];
        for (int s = 0; s < pass->GetNumStages(); ++s)
        {
            cShaderInterfaceStage* stage = pass->GetStage(s);
            if (stage->m_pColorGen && stage->m_pColorGen->m_nMode == SHADER_DISABLE)
                quietsdelete(stage->m_pColorGen);
        }
    }
    GUARD_END;
}

int cShaderInterfaceScript::CheckValidation()
{
    GUARD_BEGIN("cShaderInterfaceScript::CheckValidation");
    // Validation deletes children the load context may point to: a load
    // still open on this description ends here.
    if (m_pInstance == this)
        SetLoadInstance(nullptr, nullptr);

    const int count = m_listPasses.GetCount();
    cVerdicts keep(count);
    int lastCovering = -1;
    for (int i = 0; i < count; ++i)
    {
        cShaderInterfacePass* pass = m_listPasses[i];
        keep[i] = pass->CheckValidation();
        if (keep[i] && !pass->m_pBlend)
            lastCovering = i;
    }
    // An unblended pass covers whatever the passes before it drew.
    for (int i = 0; i < lastCovering; ++i)
        keep[i] = 0;
    DropMarked(m_listPasses, keep);

    if (m_pVertexDeformation && !m_pVertexDeformation->CheckValidation())
        quietsdelete(m_pVertexDeformation);
    if (m_listPasses.GetCount() > 0)
        return 1;
    return m_pPipeline ? 1 : 0;
    GUARD_END;
}
