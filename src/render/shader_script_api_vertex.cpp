// The shader-script API: the vertex deformation and the render pipeline
// description.
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/lua_layer.h"
#include "render/shader_interface.h"
#include "render/shader_script_api_args.h"

namespace {
// Pipeline drawing states and script functions a script may address.
const int kMostPipelineIndex = 63;

// A new function read from argument index on; null when no spec is there.
cShaderInterfaceFunction* ReadFunction(lua_State* L, int index)
{
    // The function belongs to this helper until it is returned; from then on the caller has to
    // pass it on or delete it.
    cShaderInterfaceFunction* function = snew<cShaderInterfaceFunction>();
    int read = 0;
    try
    {
        read = function->Load(L, index);
    }
    catch (...)
    {
        sdelete(function);
        throw;
    }
    // Load reports 0 when it found no spec, and the unused function is then deleted so that
    // callers need only test for null.
    if (read)
        return function;
    sdelete(function);
    return nullptr;
}
}   // namespace

// ---- vertex deformation -------------------------------------------------------------------------
int cShaderInterfaceScript::BeginVertexDef(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginVertexDef");
    // Creates no deformation and only marks the state as deforming. The state is not covered by
    // the checks asked of Prologue, hence the extra null test.
    if (Prologue(L, "BeginVertexDef", CHECK_INSTANCE | CHECK_VERTEXDEF, -1, 0) && m_pInstanceState)
        m_pInstanceState->m_nFlags |= SHADER_STATE_DEFORMS;
    return 0;
    GUARD_END;
}

// Argument 1 selects the component and the function spec starts at argument 2.
int cShaderInterfaceScript::DefFunc(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::DefFunc");
    if (!Prologue(L, "DefFunc", CHECK_INSTANCE | CHECK_VERTEXDEF, 2, 1))
        return 0;
    // Truncation comes before the range check, so -0.5 becomes component 0 and is accepted, while
    // -1 is refused.
    const int component = ScriptInt(lua_tonumber(L, 1));
    if (component < 0 || component >= SHADER_COMPONENTS)
    {
        LogFault(sprint("Component %d outside 0 to %d", component, SHADER_COMPONENTS - 1));
        return 0;
    }
    // The component has already been checked, so no refusal after this point has a function to
    // free.
    cShaderInterfaceFunction* function = ReadFunction(L, 2);
    if (!function)
    {
        LogFault("Less parameters");
        return 0;
    }
    m_pInstanceVertexDeformation->AddFunction(component, function);
    return 0;
    GUARD_END;
}

// Checks the component as DefFunc does, but the operation is a plain value, so there is nothing to
// allocate or release.
int cShaderInterfaceScript::DefOp(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::DefOp");
    if (!Prologue(L, "DefOp", CHECK_INSTANCE | CHECK_VERTEXDEF, 2, 0))
        return 0;
    const int component = ScriptInt(lua_tonumber(L, 1));
    if (component < 0 || component >= SHADER_COMPONENTS)
    {
        LogFault(sprint("Component %d outside 0 to %d", component, SHADER_COMPONENTS - 1));
        return 0;
    }
    m_pInstanceVertexDeformation->AddOperation(component,
                                               static_cast<_tRenderOperation>(ScriptInt(lua_tonumber(L, 2))));
    return 0;
    GUARD_END;
}

// Ends the description by clearing the current pointer; the deformation itself is not deleted.
int cShaderInterfaceScript::EndVertexDef(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndVertexDef");
    if (Prologue(L, "EndVertexDef", CHECK_INSTANCE | CHECK_VERTEXDEF, -1, 0))
        m_pInstanceVertexDeformation = nullptr;
    return 0;
    GUARD_END;
}

// ---- render pipeline description -------------------------------------------------------------------
int cShaderInterfaceScript::BeginPipeline(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::BeginPipeline");
    if (!Prologue(L, "BeginPipeline", CHECK_INSTANCE, 1, 0))
        return 0;
    cShaderInterfacePipeline* pipeline = snew<cShaderInterfacePipeline>();
    // Until SetRenderPipeline below, nothing else refers to the new pipeline, so a failure while
    // naming it must delete it here.
    try
    {
        pipeline->SetName(lua_tostring(L, 1));
    }
    catch (...)
    {
        sdelete(pipeline);
        throw;
    }
    // An earlier description of this shader goes, with its stages: an open
    // stage of it must not stay current.
    cShaderInterfacePipeline* old = m_pInstance->m_pPipeline;
    // This search has to precede SetRenderPipeline, since the old pipeline's stages can no longer
    // be examined once it has been replaced.
    if (old && m_pInstanceStage)
    {
        for (int i = 0; i < old->GetNumStages(); ++i)
        {
            // Stages are compared by address, so an open stage that belongs to a pass does not
            // match and remains current.
            if (old->GetStage(i) == m_pInstanceStage)
            {
                m_pInstanceStage = nullptr;
                m_pInstanceColorGen = nullptr;
                m_pInstanceTexture = nullptr;
                break;
            }
        }
    }
    m_pInstance->SetRenderPipeline(pipeline);
    // From here on BeginStage adds its stages to this pipeline, until EndPipeline.
    m_pInstancePipeline = pipeline;
    return 0;
    GUARD_END;
}

// Stores an integer value under an index from 0 to 63: the arguments 3 and 7 give AddState(3, 7),
// while index 64 is logged and ignored.
int cShaderInterfaceScript::DrawingState(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::DrawingState");
    if (!Prologue(L, "DrawingState", CHECK_INSTANCE | CHECK_PIPELINE, 2, 0))
        return 0;
    const int index = ScriptInt(lua_tonumber(L, 1));
    if (index < 0 || index > kMostPipelineIndex)
    {
        LogFault(sprint("Index %d outside 0 to %d", index, kMostPipelineIndex));
        return 0;
    }
    m_pInstancePipeline->AddState(index, ScriptInt(lua_tonumber(L, 2)));
    return 0;
    GUARD_END;
}

// The pipeline's counterpart to DefFunc: the index is checked first, then the function is read
// from argument 2 on and handed to the pipeline.
int cShaderInterfaceScript::SetParam(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::SetParam");
    if (!Prologue(L, "SetParam", CHECK_INSTANCE | CHECK_PIPELINE, 2, 1))
        return 0;
    const int index = ScriptInt(lua_tonumber(L, 1));
    if (index < 0 || index > kMostPipelineIndex)
    {
        LogFault(sprint("Index %d outside 0 to %d", index, kMostPipelineIndex));
        return 0;
    }
    cShaderInterfaceFunction* function = ReadFunction(L, 2);
    if (!function)
    {
        LogFault("Less parameters");
        return 0;
    }
    m_pInstancePipeline->AddFunction(index, function);
    return 0;
    GUARD_END;
}

// The shader keeps the finished description; only the current pointer is cleared, so a later
// BeginStage turns to the open pass again.
int cShaderInterfaceScript::EndPipeline(lua_State* L)
{
    GUARD_BEGIN("cShaderInterfaceScript::EndPipeline");
    if (Prologue(L, "EndPipeline", CHECK_INSTANCE | CHECK_PIPELINE, -1, 0))
        m_pInstancePipeline = nullptr;
    return 0;
    GUARD_END;
}
