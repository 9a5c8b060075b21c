// Compilation of a shader's description into passes for the device at
// hand: shader-wide settings, the custom pipeline, the two pass lists, the
// light-map slots and the functions that follow the shader parameters.
#include "core/guard.h"
#include "core/memory.h"
#include "render/render_pipeline_manager.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_interface.h"
#include "render/shader_texture_deformation.h"
#include "render/shader_vertex_deformation.h"
#include "render/texture_manager.h"

namespace {

// The stage the compiler adds to a shader drawn with a light map; the name
// only marks its single entry as a light map.
const char* const kLightMapStageTexture =
    "* Type: LightMapTexture Format: Texture Name: LightMapIndexHolder Width: 256 Height: 256";

// Opens a texture batch for the scope (the batch closes on the way out of a failure too).
class cTextureBatch
{
public:
    // The batch opens only if a texture manager exists, and the destructor makes the same test, so
    // the scope also works without a manager.
    cTextureBatch()
    {
        if (textureManager)
            textureManager->BeginTextureLoad();
    }
    ~cTextureBatch()
    {
        if (textureManager)
            textureManager->EndTextureLoad();
    }
    // Copying is ruled out because a copy would close the same batch a second time when it is
    // destroyed.
    cTextureBatch(const cTextureBatch&) = delete;
    cTextureBatch& operator=(const cTextureBatch&) = delete;
};

}   // namespace

// Copies the script's shader-wide settings, then derives m_nBlend from the first pass and the
// light-map flags from the texture entries of every stage. It has to run before Compile:
// CompileFixedPipeline tests the light-map flag, AddInterfacePass the stage flags, and
// SurveyTextures the blend bit set here.
void cShader::ProcessInterfaceStates()
{
    GUARD_BEGIN("cShader::ProcessInterfaceStates");
    const cShaderInterfaceScript* script = m_pInterfaceScript;
    const cShaderInterfaceState* state = script->GetState();
    m_nFlags = state->m_nFlags;
    m_nUserFlags = state->m_nUserFlags;
    m_nMaterial = state->m_nMaterial;
    m_nBufferType = state->m_nBufferType;
    m_fTessSize = state->m_fTessSize;
    m_nGeometryCompileMethod = state->m_nGeometryCompileMethod;

    if (script->GetNumPasses() > 0)
    {
        // Only the first pass decides the blend mode of the shader as a whole; later passes keep
        // their blending to themselves.
        const cShaderInterfacePass* first = script->GetPass(0);
        if (const cShaderInterfaceBlend* blend = first->m_pBlend)
        {
            m_nBlend = blend->m_nMode;
            // A source and destination pair that amounts to a plain replace does not count as
            // blending, so the bit is taken out again while the other mode bits stay.
            if ((m_nBlend & SHADER_BLEND) &&
                cShaderBlend::GetPairOperation(blend->m_nSrc, blend->m_nDest) == SHADER_REPLACE)
                m_nBlend &= ~static_cast<unsigned>(SHADER_BLEND);
        }
        // A first stage that does not replace makes the shader count as blended. The test comes
        // after the clearing above, so a replace-like pair with a modulating first stage still
        // ends with the bit set.
        if (first->GetNumStages() > 0 && first->GetStage(0)->m_nOperation != SHADER_REPLACE)
            m_nBlend |= SHADER_BLEND;
    }

    for (int p = 0; p < script->GetNumPasses(); ++p)
    {
        const cShaderInterfacePass* pass = script->GetPass(p);
        for (int s = 0; s < pass->GetNumStages(); ++s)
        {
            cShaderInterfaceStage* stage = pass->GetStage(s);
            if (!stage->m_pTexture)
                continue;
            for (int e = 0; e < stage->m_pTexture->GetNumEntries(); ++e)
                if (stage->m_pTexture->GetEntry(e).flags & TEXTURE_LIGHTMAP)
                {
                    // One light-map entry is enough to mark the whole stage, which
                    // AddInterfacePass then leaves out of pass list 0.
                    stage->m_nFlags |= SHADER_STAGE_LIGHTMAP;
                    m_nFlags |= SHADER_FLAG_LIGHTMAP;
                }
        }
    }
    GUARD_END;
}

// Runs the custom pipeline, if the script names one, and then the fixed passes. The fixed passes
// are built in either case, so a custom pipeline that could not be made still leaves them to the
// shader.
void cShader::Compile()
{
    GUARD_BEGIN("cShader::Compile");
    // Compiling twice would build every pass and pipeline a second time.
    if (m_bCompiled)
        return;
    // Set before the work starts, so a later call returns at once even if this one is left by an
    // exception.
    m_bCompiled = 1;
    if (m_pInterfaceScript->GetRenderPipeline())
        CompileCustomPipeline();
    CompileFixedPipeline();
    GUARD_END;
}

// Turns the script's passes into the two pass lists in a fixed order: add the light-map stage,
// build the passes, attach the vertex deformation, compile, then survey textures and collect
// functions. Each step reads what the earlier ones left. A script without passes stops at once and
// gets no vertex deformation either.
void cShader::CompileFixedPipeline()
{
    GUARD_BEGIN("cShader::CompileFixedPipeline");
    cShaderInterfaceScript* script = m_pInterfaceScript;
    if (script->GetNumPasses() == 0)
        return;

    if (m_nFlags & SHADER_FLAG_LIGHTMAP)
    {
        // Until a pass of the script receives the stage, this function is its only holder, so a
        // failure while the texture is added must delete it here.
        cShaderInterfaceStage* stage = snew<cShaderInterfaceStage>();
        try
        {
            stage->m_pTexture->AddTexture(kLightMapStageTexture);
        }
        catch (...)
        {
            sdelete(stage);
            throw;
        }
        stage->m_nMappingSource = SHADER_LIGHTMAP;
        // The light-map flag is what keeps this stage out of list 0, where AddInterfacePass is
        // told to exclude it; list 1 excludes nothing and receives it.
        stage->m_nFlags = SHADER_STAGE_NOMIPMAP | SHADER_STAGE_NORESIZE | SHADER_STAGE_LIGHTMAP;
        cShaderInterfacePass* first = script->GetPass(0);
        if (first->GetNumStages() > 0)
        {
            // The light map goes in directly after the first stage and multiplies its result. With
            // stages A and B the order becomes A, light map, B.
            stage->m_nOperation = SHADER_MODULATE;
            first->InsertStage(1, stage);
        }
        else
        {
            // With no stage before it there is nothing to multiply, so the light map replaces.
            // List 0 then gets a pass without stages, since AddInterfacePass adds its pass even
            // when every stage was excluded.
            stage->m_nOperation = SHADER_REPLACE;
            first->AddStage(stage);
        }
    }

    // Without texture loading no pass is made from the script, and the compile, survey and
    // collection steps below find only what the lists already hold.
    if (m_bLoadTexture)
    {
        cTextureBatch batch;
        script->CheckValidation();
        // The same descriptions are compiled twice: list 0 without the light-map stages, list 1
        // with every stage.
        for (int p = 0; p < script->GetNumPasses(); ++p)
            AddInterfacePass(0, script->GetPass(p), SHADER_STAGE_LIGHTMAP);
        for (int p = 0; p < script->GetNumPasses(); ++p)
            AddInterfacePass(1, script->GetPass(p), 0);
    }

    if (const cShaderInterfaceVertexDeformation* vertex = script->GetVertexDeformation())
    {
        cShaderVertexDeformation* deformation = snew<cShaderVertexDeformation>();
        // The deformation is attached before it is filled, so the shader already knows it if
        // reading the description throws. Without texture loading it stays attached but unfilled.
        SetVertexDeformation(deformation);
        if (m_bLoadTexture)
            deformation->SetInterfaceVertexDeformation(vertex);
    }

    // Passes are compiled only after every stage is in place, because a pass sizes its records by
    // its stage count; the Direct3D pass does this in its Compile.
    for (cList<cShaderPass*>& list : m_listPasses)
        for (int i = 0; i < list.GetCount(); ++i)
            list[i]->Compile();

    // Every stage texture list has its final size now, so the addresses of
    // its entries stay valid as long as the shader.
    SurveyTextures();
    // Comes after the vertex deformation is attached, since its functions are collected as well.
    CollectParamFunctions();
    GUARD_END;
}

// Walks every texture of both pass lists and gathers what the shader as a whole must know: the
// slots that await a light map, whether alpha testing is wanted, and whether a render target or
// cube texture is used.
void cShader::SurveyTextures()
{
    GUARD_BEGIN("cShader::SurveyTextures");
    for (cList<cShaderPass*>& list : m_listPasses)
        for (int p = 0; p < list.GetCount(); ++p)
        {
            cShaderPass* pass = list[p];
            for (int s = 0; s < pass->GetNumStages(); ++s)
            {
                cShaderStage* stage = pass->GetStage(s);
                if (!stage->GetTextures())
                    continue;
                for (int t = 0; t < stage->GetNumTextures(); ++t)
                {
                    const int index = stage->GetTexture(t);
                    // An entry without an index is a place kept for the light map. Its address is
                    // stored, not its value, so that the index can be written into the stage
                    // later, at draw time.
                    if (index == TEXTURE_NO_INDEX)
                    {
                        // The list is made on the first slot found, so a shader without such slots
                        // keeps a null pointer here.
                        if (!m_pLightMapSlots)
                            m_pLightMapSlots = snew<cList<int*>>(15, 4);
                        int* slot = stage->GetTextureAddr(t);
                        m_pLightMapSlots->Add(&slot);
                        continue;
                    }
                    // A negative index, an absent manager or an unknown texture all give null, and
                    // the entry then adds nothing to the shader's flags.
                    cTexture* texture = index >= 0 && textureManager ? textureManager->GetTexture(index) : nullptr;
                    if (!texture)
                        continue;
                    const unsigned flags = texture->GetFlags();
                    // Alpha testing is added only where the shader already blends, so an alpha
                    // texture on an opaque shader changes nothing. This alters the shader's own
                    // mode, not the blend object of a pass.
                    if ((flags & TEXTURE_ALPHA) && (m_nBlend & SHADER_BLEND))
                        m_nBlend |= SHADER_ALPHATEST;
                    if (flags & TEXTURE_TARGET)
                    {
                        m_nFlags |= SHADER_FLAG_TARGET;
                        // The first render target met is kept; later ones only set the flag, which
                        // is set already.
                        if (!m_pRenderTarget)
                            m_pRenderTarget = texture->GetRenderTarget();
                    }
                    if (flags & TEXTURE_CUBE)
                        m_nFlags |= SHADER_FLAG_CUBE;
                }
            }
        }
    GUARD_END;
}

// Offers every function used by the passes of list 1 and by the vertex deformation to
// AddParamFunction, which keeps those that depend on a shader parameter. List 1 is the one
// compiled with no stage left out. A new kind of function held by a pass or stage has to be
// offered here too, or it will be missing from the parameter lists.
void cShader::CollectParamFunctions()
{
    GUARD_BEGIN("cShader::CollectParamFunctions");
    cList<cShaderPass*>& list = m_listPasses[1];
    for (int p = 0; p < list.GetCount(); ++p)
    {
        cShaderPass* pass = list[p];
        // The compare function matters only to a pass that tests alpha, so it is left out
        // otherwise.
        if (const cShaderBlend* blend = pass->GetBlend())
            if (blend->GetType() & SHADER_ALPHATEST)
                AddParamFunction(blend->GetAlphaCompare());
        if (const cShaderColorGen* colorGen = pass->GetColorGen())
        {
            // Slots may be null, for instance when four constant diffuse functions were turned
            // into plain values; AddParamFunction skips them.
            for (int i = 0; i < 4; ++i)
                AddParamFunction(colorGen->GetDiffuse(i));
            for (int i = 0; i < 3; ++i)
            {
                AddParamFunction(colorGen->GetSpecular(i));
                AddParamFunction(colorGen->GetEmissive(i));
            }
            AddParamFunction(colorGen->GetShininess());
        }
        for (int s = 0; s < pass->GetNumStages(); ++s)
        {
            const cShaderStage* stage = pass->GetStage(s);
            if (stage->GetTextures())
                AddParamFunction(stage->GetTextureIndexFunction());
            for (int d = 0; d < stage->GetNumTextureDeformation(); ++d)
            {
                const cShaderTextureDeformation* deformation = stage->GetTextureDeformation(d);
                const int count = deformation->GetNumParams();
                // The count given by the deformation is held to SHADER_TEXDEF_PARAMS, so no
                // parameter beyond that limit is asked for.
                for (int i = 0; i < count && i < SHADER_TEXDEF_PARAMS; ++i)
                    AddParamFunction(deformation->GetParam(i));
            }
        }
    }
    // The loop runs over the component values from X to NORMAL inclusive, so a component numbered
    // outside that range would not be visited.
    if (m_pVertexDeformation)
        for (int c = SHADER_COMPONENT_X; c <= SHADER_COMPONENT_NORMAL; ++c)
            for (int i = 0; i < m_pVertexDeformation->GetNumFunctions(c); ++i)
                AddParamFunction(m_pVertexDeformation->GetFunction(c, i));
    GUARD_END;
}

// Makes the list on first use and adds the function unless the same pointer is there already. Two
// separate functions with equal contents count as two entries.
void cShader::AddOnce(cList<cShaderFunction*>*& list, cShaderFunction* function)
{
    if (!list)
        list = snew<cList<cShaderFunction*>>(2, 2);
    for (int i = 0; i < list->GetCount(); ++i)
        if ((*list)[i] == function)
            return;
    list->Add(&function);
}

// Sorts a function by its dependence bits. The tests are independent: a function that depends on
// both parameters goes into both lists, and one that depends on neither goes into none.
void cShader::AddParamFunction(cShaderFunction* function)
{
    GUARD_BEGIN("cShader::AddParamFunction");
    if (!function)
        return;
    if (function->GetDependence() & SHADER_DEPEND_PARAM)
        AddOnce(m_pParamFunctions, function);
    if (function->GetDependence() & SHADER_DEPEND_PARAM2)
        AddOnce(m_pParam2Functions, function);
    GUARD_END;
}

// Builds one or more passes from a description, leaving out stages that carry an excluded flag.
// When a stage does not fit, an unblended description continues in a new pass, while a blended one
// ends there. If only two of three stages fit, the first case gives passes of two and one stages,
// the second a single pass of two.
void cShader::AddInterfacePass(int list, cShaderInterfacePass* description, unsigned exclude)
{
    GUARD_BEGIN("cShader::AddInterfacePass");
    // Remembers where the new passes begin, so that the settings at the end reach only these. With
    // two passes in the list and a split into two, the loop covers entries 2 and 3.
    const int first = m_listPasses[list].GetCount();
    cShaderPass* pass = cShaderPass::m_pInstanceFunction();
    try
    {
        for (int s = 0; s < description->GetNumStages(); ++s)
        {
            const cShaderInterfaceStage* stage = description->GetStage(s);
            if (stage->m_nFlags & exclude)
                continue;
            if (!pass->AddInterfaceStage(stage))
            {
                if (description->m_pBlend)
                {
                    // A blended pass cannot be split: the stages that do not fit are not drawn.
                    pass->SetInterfaceBlend(description->m_pBlend);
                    cShaderPass* full = pass;
                    pass = nullptr;
                    AddPass(list, full);
                    break;
                }
                // The local pointer is cleared before the hand-over, so the catch block cannot
                // delete a pass that was already given to AddPass.
                cShaderPass* full = pass;
                pass = nullptr;
                AddPass(list, full);
                pass = cShaderPass::m_pInstanceFunction();
                if (!pass->AddInterfaceStage(stage))
                    ENGINE_ERROR(LOG_ERROR, "Excetion when adding the stage to pass\n");
            }
            // Added to the flags the pass already has, and repeated for every stage so that each
            // pass of a split receives them.
            pass->SetFlags(pass->GetFlags() | description->m_nFlags);
        }
        // The pointer is null here only when a blended description was cut short above and its
        // pass has been added already.
        if (pass)
        {
            if (description->m_pBlend)
                pass->SetInterfaceBlend(description->m_pBlend);
            cShaderPass* last = pass;
            pass = nullptr;
            AddPass(list, last);
        }
    }
    catch (...)
    {
        sdelete(pass);
        throw;
    }
    for (int i = first; i < m_listPasses[list].GetCount(); ++i)
    {
        m_listPasses[list][i]->SetCulling(description->m_nCulling);
        m_listPasses[list][i]->SetDepthFunction(description->m_nDepthFunction);
    }
    GUARD_END;
}

// Instances the pipeline named by the script and fills its script parameters with textures,
// functions and states, then makes its parameter block. The pipeline states how many of each it
// takes. If it cannot be instanced or gets too few stages, the shader is left without one and the
// function returns.
void cShader::CompileCustomPipeline()
{
    GUARD_BEGIN("cShader::CompileCustomPipeline");
    cShaderInterfacePipeline* description = m_pInterfaceScript->GetRenderPipeline();
    description->CheckValidation();
    const char* name = description->GetName() ? description->GetName() : "";
    m_pRenderPipeline = renderPipelineManager ? renderPipelineManager->InstancePipeline(name) : nullptr;
    if (!m_pRenderPipeline)
    {
        cDebugSystem::SendToLog(CH_RENDER, "Pipeline '%s' could not be instanced this could lead to a leak\n", name);
        return;
    }
    cRenderPipeline* pipeline = m_pRenderPipeline;
    m_pRenderPipelineScriptParam = snew<cRenderPipelineScriptParam>();
    cRenderPipelineScriptParam* script = m_pRenderPipelineScriptParam;

    const int minTextures = pipeline->GetNumMinScriptTextures();
    const int maxTextures = pipeline->GetNumMaxScriptTextures();
    if (minTextures || maxTextures)
    {
        const int stages = description->GetNumStages();
        // Too few stages undo the work: the script parameters are deleted, the pipeline goes back
        // to the manager and both pointers end null.
        if (stages < minTextures)
        {
            cDebugSystem::SendToLog(CH_RENDER, "Shader '%s': pipeline '%s' need %d stages this could lead to a crush\n",
                                    NameForLog(), pipeline->GetName(), minTextures);
            quietsdelete(m_pRenderPipelineScriptParam);
            renderPipelineManager->DeletePipeline(m_pRenderPipeline);
            m_pRenderPipeline = nullptr;
            return;
        }
        // Stages beyond the maximum are ignored. For a pipeline that takes 1 to 4 textures, two
        // stages give two textures, six give four, and none drops the pipeline.
        const int count = stages < maxTextures ? stages : maxTextures;
        script->AllocTextures(count);
        for (int i = 0; i < count; ++i)
        {
            cShaderTexture* texture = snew<cShaderTexture>();
            // Stored in the script parameters before it is filled, so it is not lost if reading
            // the list throws. A stage without a texture list leaves an unfilled texture in its
            // slot.
            script->SetTexture(i, texture);
            if (const cShaderInterfaceTexture* list = description->GetStage(i)->m_pTexture)
                texture->SetInterfaceTexture(list);
        }
    }

    const int functions = pipeline->GetNumScriptFunctions();
    if (functions)
    {
        script->AllocFunctions(functions);
        // The class defaults first: a slot the script leaves empty keeps its default.
        pipeline->SetDefaultScriptFunctions(script);
        // Functions are taken all or none: if three are needed and the script gives two, both are
        // ignored and all three defaults stay.
        if (description->GetNumFunctions() < functions)
            cDebugSystem::SendToLog(LOG_ERROR, "Shader '%s' need %d functions. Reseted to default !!!!!\n",
                                    NameForLog(), functions);
        else
            for (int i = 0; i < functions; ++i)
                if (const cShaderInterfaceFunction* f = description->GetFunction(i))
                    script->SetFunction(i, f->GetShaderFunction());
        // Reads the slots back from the script parameters, so defaults that depend on a shader
        // parameter are collected along with the script's own functions.
        for (int i = 0; i < script->GetNumFunctions(); ++i)
            AddParamFunction(script->GetFunction(i));
    }

    const int states = pipeline->GetNumScriptStates();
    if (states)
    {
        script->AllocStates(states);
        pipeline->SetDefaultScriptStates(script);
        // Unlike the functions, states may be given in part: missing ones, and those set to -1,
        // keep the default written just before.
        for (int i = 0; i < states && i < description->GetNumStates(); ++i)
            if (description->GetState(i) != -1)
                script->SetState(i, static_cast<unsigned>(description->GetState(i)));
    }

    const int size = pipeline->GetParamSize();
    if (size)
    {
        m_pRenderPipelineParam = snew<cRenderPipelineParam>();
        m_pRenderPipelineParam->Init(size);
        pipeline->SetDefaultPipelineParam(m_pRenderPipelineParam);
    }
    GUARD_END;
}
