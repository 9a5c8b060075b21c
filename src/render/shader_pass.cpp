// A pass of a compiled shader and how script stages are packed into it.
#include "render/shader_pass.h"

#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"
#include "render/shader_interface.h"

// Builds a device pass out of script stages and owns what it builds. AddInterfaceStage first tests
// whether a stage fits, using the device's limits and the blend and colour generator already
// chosen, and only then changes the pass. The first stage can set that blend and colour generator,
// which in turn decide what later stages may join. SetInterfaceBlend and SetInterfaceColorGen fill
// a replacement before dropping the old object, so an exception while reading the description
// leaves the pass as it was.
cShaderPass* (*cShaderPass::m_pInstanceFunction)() = cShaderPass::InstancePass;

namespace {

// The device's texture stages; one without a renderer.
int DeviceStages()
{
    return render ? render->GetCapability().nMaxStages : 1;
}

// 1 when the device performs the operation in a stage after the first.
int DeviceSupports(_tRenderOperation operation)
{
    if (!render)
        return 0;
    const tRenderCapability& caps = render->GetCapability();
    // The table's own length is the limit, so an operation beyond it counts as unsupported instead
    // of being read past the end.
    const int known = static_cast<int>(sizeof(caps.bStageOperation) / sizeof(caps.bStageOperation[0]));
    return operation >= 0 && operation < known && caps.bStageOperation[operation] ? 1 : 0;
}

int IsBumpOperation(_tRenderOperation operation)
{
    return operation == SHADER_ENVBUMP || operation == SHADER_LUMENVBUMP ? 1 : 0;
}

}   // namespace

cShaderPass* cShaderPass::InstancePass()
{
    GUARD_BEGIN("cShaderPass::InstancePass");
    return snew<cShaderPass>();
    GUARD_END;
}

// Room for two stages from the start: most passes have one or two.
cShaderPass::cShaderPass()
    : m_nCulling(SHADER_CCW), m_nDepthFunction(SHADER_LESSEQUAL), m_nFlags(0), m_listStages(2, 1),
      m_pColorGen(nullptr), m_pBlend(nullptr)
{
}

cShaderPass::~cShaderPass()
{
    GUARD_BEGIN("cShaderPass::~cShaderPass");
    for (int i = 0; i < m_listStages.GetCount(); ++i)
        sdelete(m_listStages[i]);
    m_listStages.Reset();
    quietsdelete(m_pColorGen);
    quietsdelete(m_pBlend);
    GUARD_END;
}

void cShaderPass::SetStates() {}

void cShaderPass::Compile() {}

void cShaderPass::AddStage(cShaderStage* stage)
{
    GUARD_BEGIN("cShaderPass::AddStage");
    try
    {
        m_listStages.Add(&stage);
    }
    catch (...)
    {
        // Ownership passed with the call, so the stage is deleted even when the list cannot take
        // it.
        sdelete(stage);
        throw;
    }
    GUARD_END;
}

void cShaderPass::SetBlend(cShaderBlend* blend)
{
    GUARD_BEGIN("cShaderPass::SetBlend");
    // Setting the blend already held must not delete it, or the pass would keep a dangling
    // pointer.
    if (blend != m_pBlend)
        quietsdelete(m_pBlend);
    m_pBlend = blend;
    GUARD_END;
}

void cShaderPass::SetBlend(_tRenderOperation operation)
{
    GUARD_BEGIN("cShaderPass::SetBlend");
    cShaderBlend* blend = snew<cShaderBlend>();
    blend->SetBlend(operation);
    SetBlend(blend);
    GUARD_END;
}

void cShaderPass::SetInterfaceBlend(const cShaderInterfaceBlend* description)
{
    GUARD_BEGIN("cShaderPass::SetInterfaceBlend");
    cShaderBlend* blend = snew<cShaderBlend>();
    try
    {
        blend->SetInterfaceBlend(description);
    }
    catch (...)
    {
        sdelete(blend);
        throw;
    }
    SetBlend(blend);
    GUARD_END;
}

void cShaderPass::SetInterfaceColorGen(const cShaderInterfaceColorGen* description)
{
    GUARD_BEGIN("cShaderPass::SetInterfaceColorGen");
    cShaderColorGen* colorGen = snew<cShaderColorGen>();
    try
    {
        colorGen->SetInterfaceColorGen(description);
    }
    catch (...)
    {
        sdelete(colorGen);
        throw;
    }
    quietsdelete(m_pColorGen);
    m_pColorGen = colorGen;
    GUARD_END;
}

int cShaderPass::AddInterfaceStage(const cShaderInterfaceStage* stage)
{
    GUARD_BEGIN("cShaderPass::AddInterfaceStage");
    const _tRenderOperation op = stage->m_nOperation;
    const int n = m_listStages.GetCount();
    const int max = DeviceStages();
    const int bump = IsBumpOperation(op);
    // Operations that blend with the frame buffer when they come first.
    const int blends = op != SHADER_REPLACE && !bump;

    // A pass has one frame-buffer blend: once that is SHADER_ADD, a SHADER_MODULATE stage needs
    // another pass. Replace and bump stages skip this test.
    if (blends && m_pBlend && m_pBlend->GetOperation() != op)
        return 0;
    if (n > 0 && !DeviceSupports(op))
        return 0;
    if (n > 0 && op == SHADER_ALPHABLEND && (stage->m_pColorGen || m_pColorGen))
        return 0;
    if (bump && n + 1 > max)
        return 0;
    // The colour generator belongs to the whole pass, so only the first stage may bring one.
    if (stage->m_pColorGen && n > 0)
        return 0;
    if (n >= max)
        return 0;

    // The tests are over and nothing has changed so far, so a refused stage leaves the pass
    // untouched and can be offered to a new one.
    if (blends && !m_pBlend && n == 0)
        SetBlend(op);
    if (n == 0 && stage->m_pColorGen)
        SetInterfaceColorGen(stage->m_pColorGen);

    cShaderStage* compiled = snew<cShaderStage>();
    try
    {
        if (stage->m_pTexture)
            compiled->SetInterfaceTexture(stage->m_pTexture);
        const int deformations = stage->m_listTextureDeformations.GetCount();
        if (deformations > 0)
        {
            compiled->CreateTextureDeformationList();
            for (int i = 0; i < deformations; ++i)
                compiled->AddInterfaceTextureDeformation(stage->m_listTextureDeformations[i]);
        }
    }
    catch (...)
    {
        // The stage is not in the list yet, so the pass's destructor would not free it.
        sdelete(compiled);
        throw;
    }
    // The first stage of a pass draws as it is; its operation became the blend.
    compiled->SetOperation(bump || n > 0 ? op : SHADER_REPLACE);
    compiled->SetAddressMode(stage->m_nAddressMode);
    compiled->SetMappingSource(stage->m_nMappingSource);
    compiled->SetFlags(compiled->GetFlags() | stage->m_nFlags);
    // AddStage deletes the stage itself if the list throws, so this call can sit outside the try.
    AddStage(compiled);
    return 1;
    GUARD_END;
}
