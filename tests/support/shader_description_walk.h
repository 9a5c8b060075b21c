#pragma once
// What the shader compiler does with a script-side description, for tests
// and fuzzing: validation (the pipeline description's too), then a visit of
// every stage and every function description that survived.
#include "render/shader_interface.h"

// stage(const cShaderInterfaceStage*) for each stage left, function(const
// cShaderInterfaceFunction*) for each function description left (pipeline
// slots that are empty are skipped).
template <class StageVisit, class FunctionVisit>
void CompileDescription(cShaderInterfaceScript* script, StageVisit stage, FunctionVisit function)
{
    auto visitStage = [&](const cShaderInterfaceStage* s) {
        stage(s);
        if (s->m_pTexture)
            function(s->m_pTexture->m_pAnimationIndex);
        if (s->m_pColorGen)
            for (const cShaderInterfaceFunction* f : s->m_pColorGen->m_pFunctions)
                function(f);
        for (int i = 0; i < s->m_listTextureDeformations.GetCount(); ++i)
        {
            const cShaderInterfaceTextureDeformation* deformation = s->m_listTextureDeformations[i];
            for (int k = 0; k < deformation->m_listFunctions.GetCount(); ++k)
                function(deformation->m_listFunctions[k]);
        }
    };
    script->CheckValidation();
    if (cShaderInterfacePipeline* pipeline = script->GetRenderPipeline())
    {
        pipeline->CheckValidation();
        for (int i = 0; i < pipeline->GetNumFunctions(); ++i)
            if (pipeline->GetFunction(i))
                function(pipeline->GetFunction(i));
        for (int i = 0; i < pipeline->GetNumStages(); ++i)
            visitStage(pipeline->GetStage(i));
    }
    for (int p = 0; p < script->GetNumPasses(); ++p)
    {
        const cShaderInterfacePass* pass = script->GetPass(p);
        if (pass->m_pBlend)
            function(pass->m_pBlend->m_pAlphaRef);
        for (int s = 0; s < pass->GetNumStages(); ++s)
            visitStage(pass->GetStage(s));
    }
    if (const cShaderInterfaceVertexDeformation* vertex = script->GetVertexDeformation())
        for (int c = 0; c < SHADER_COMPONENTS; ++c)
            for (int i = 0; i < vertex->GetNumFunctions(c); ++i)
                function(vertex->GetFunction(c, i));
}
