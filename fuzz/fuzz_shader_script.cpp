// Shader scripts: the bytes run as a shader script in a "ShaderManager"
// state carrying the shader-script API; its function "Fuzz" is loaded as
// the shader manager loads a shader, then the description is validated as
// the compiler does, every function description becomes a shared shader
// function (evaluated once) and is given back, and the description is
// deleted. The same function then loads into a shader that compiles on a
// device of one texture stage and into one that compiles on a device of two,
// each drawn once (parameters, textures, deformations, vertices) and
// deleted. Properties: the API never raises a Lua error (a load fails only
// through the script's own faults), compilation raises nothing on a device
// with stages, no pass holds more stages than the device has, and no shared
// function, texture or pipeline outlives its holders. Finally the text runs
// through the shader manager: executed as a buffer (a failing script raises
// the documented engine error), "Fuzz" loaded in a batch with its model
// duplicate, reloaded, precached, deleted and restored; nothing else may
// raise, and deleting every shader leaves nothing behind. Scripts end after
// 10,000 instructions.
#include <initializer_list>
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "render/render.h"
#include "render/render_pipeline_manager.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"
#include "render/shader_manager.h"
#include "render/shader_texture_deformation.h"
#include "render/texture_manager.h"
#include "shader_description_walk.h"
#include "shader_script_corpus.h"

namespace {

cShaderFunctionManager* g_pFunctions = nullptr;

// A device that draws nothing: texture formats for every kind, and the
// stage count and operations a compilation is made for.
class cFuzzRender : public cRender
{
public:
    cFuzzRender()
    {
        for (_tRenderPixelFormat* format :
             {&m_params.pfTexture, &m_params.pfTextureAlpha, &m_params.pfCube, &m_params.pfCubeAlpha,
              &m_params.pfTarget, &m_params.pfTargetAlpha, &m_params.pfTargetDepth, &m_params.pfTargetAlphaDepth,
              &m_params.pfCubeTarget, &m_params.pfCubeTargetAlpha, &m_params.pfCubeTargetDepth,
              &m_params.pfCubeTargetAlphaDepth, &m_params.pfEnvBump, &m_params.pfLumEnvBump})
            *format = PF_A8R8G8B8;
        m_caps.nTextureMaxWidth = m_caps.nTextureMaxHeight = 256;
    }
    void SetDevice(int stages, std::initializer_list<int> operations)
    {
        m_caps.nMaxStages = stages;
        for (int32_t& supported : m_caps.bStageOperation)
            supported = 0;
        for (int op : operations)
            m_caps.bStageOperation[op] = 1;
    }
};

cFuzzRender* g_pRender = nullptr;

void Use(const cShaderInterfaceFunction* description)
{
    if (!description)
        return;
    cShaderFunction* f = description->GetShaderFunction();
    if (!f)
        FuzzFail("a function description gave no shader function");
    f->Evaluate(0.75f);
    tVect3 v(1, -2, 3);
    f->Evaluate(v);
    tVect2 uv(0.5f, 2);
    f->Evaluate(uv);
    g_pFunctions->DeleteFunction(f);
}

// Loads "Fuzz" into a new shader, compiles it for the device and draws it once.
void CompileOn(lua_State* L, int stages, std::initializer_list<int> operations)
{
    g_pRender->SetDevice(stages, operations);
    cShader* shader = cShader::m_pInstanceFunction();
    try
    {
        cShaderInterfaceScript::SetLoadInstance(shader->GetInterfaceScript(), "Fuzz");
        LuaLayer::GetGlobal(L, "Fuzz");
        LuaLayer::Call(L, 0, 0);
        cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
        shader->ProcessInterfaceStates();
        shader->Compile();
        for (int group = 0; group < 2; ++group)
            for (int i = 0; i < shader->GetNumPasses(group); ++i)
                if (shader->GetPass(group, i)->GetNumStages() > stages)
                    FuzzFail("a pass holds more stages than the device");
        shader->SetParam(0.5f);
        shader->SetParam2(-3.0f);
        shader->ApplyParam();
        for (int i = 0; i < shader->GetNumPasses(); ++i)
            for (int s = 0; s < shader->GetPass(i)->GetNumStages(); ++s)
            {
                cShaderStage* stage = shader->GetPass(i)->GetStage(s);
                if (stage->GetTextures())
                    stage->GetCurrentTexture();
                m4x4 m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
                for (int d = 0; d < stage->GetNumTextureDeformation(); ++d)
                    stage->GetTextureDeformation(d)->Apply(m);
            }
        tVXMesh mesh[2] = {};
        shader->Deform(&mesh[0].pos, &mesh[0].normal, &mesh[0].u, &mesh[0].pos, &mesh[0].normal, sizeof(tVXMesh), 2);
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error out of a shader compilation");
    }
    cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
    sdelete(shader);
}

// The text through the shader manager (a fresh Lua state per input).
void ThroughManager(const uint8_t* data, size_t size)
{
    shaderManager->ResetScripts();
    LimitLuaState(shaderManager->GetLuaState(), 10000);
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        shaderManager->ExecuteBuffer(text.c_str());
    }
    catch (const cBackTraceException&)
    {
        // A script that fails to run raises; the manager goes on.
    }
    try
    {
        shaderManager->BeginShadersLoad();
        const int shader = shaderManager->LoadShader("Fuzz");
        const int duplicate = shader != -1 ? shaderManager->DuplicateBspShader(shader) : -1;
        shaderManager->EndShadersLoad();
        if (shader != -1)
        {
            if (shaderManager->LoadShader("Fuzz") != shader)
                FuzzFail("a second load of a name gave another index");
            shaderManager->ReloadShader(shader);
            if (shaderManager->GetShader(shader)->GetRef() != 2)
                FuzzFail("a reload lost references");
            const int shaders = shaderManager->GetNumShaders();
            std::vector<unsigned char> block(size_t(shaderManager->GetPrecacheSize()) + 8, 0xCD);
            shaderManager->Precache(block.data());
            if (block[block.size() - 8] != 0xCD)
                FuzzFail("the precache wrote past its size");
            shaderManager->DeleteAll();
            shaderManager->Restore(block.data());
            if (shaderManager->GetNumShaders() != shaders ||
                (duplicate != -1 && !shaderManager->GetShader(duplicate)))
                FuzzFail("the restore did not make every shader again");
        }
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error out of the shader manager");
    }
    shaderManager->DeleteAll();
    if (cShaderInterfaceScript::GetLoadInstance())
        FuzzFail("the shader manager left a load instance");
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (uint32_t seed = 1; seed <= 24; ++seed)
    {
        seeds.push_back(RandomShaderScript(seed, "Fuzz"));
        seeds.push_back(RandomCompilableShaderScript(seed, "Fuzz", seed % 2 ? "GenericPipeline" : "P"));
    }
    for (const tBrokenShaderScript& broken : BrokenShaderScripts())
    {
        std::string text = broken.text;
        for (size_t at = text.find("Broken"); at != std::string::npos; at = text.find("Broken", at))
            text.replace(at, 6, "Fuzz");
        seeds.push_back(text);
    }
    seeds.push_back("function Fuzz()\nBeginShader()\nBeginStage()\n"
                    "Texture('* Type: FileTextureDXT5 Format: CubeMap Name: a b c d e f')\n"
                    "MaterialDiffuse('KEYFRAME', 2, 0, 1, 1, 2, 'SIN', 0, 1, 2, 0.25, 1, 1)\n"
                    "Rotate(0.5, 0.5, 'TIME', 90, 0)\nEndStage()\nBeginVertexDef()\n"
                    "DefFunc(SHADER_COMPONENT_Y, 'WAVE', 1, 2, 0, 1, 0, 0)\nDefOp(SHADER_COMPONENT_Y, SHADER_ADD)\n"
                    "DefFunc(SHADER_COMPONENT_Y, 0.5)\nEndVertexDef()\nBeginPipeline('P')\nSetParam(0, 'DIST', 3, 0, 0, "
                    "0, 1, 1, 1)\nDrawingState(3, 1)\nEndPipeline()\nEndShader()\nend\n");
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_pFunctions)
    {
        g_pFunctions = snew<cShaderFunctionManager>();
        cShader::SetFunctionManager(g_pFunctions);
        // A device without a file manager: files never validate, targets,
        // void textures and light maps do.
        g_pRender = snew<cFuzzRender>();
        render = g_pRender;
        textureManager = snew<cTextureManager>();
        renderPipelineManager = snew<cRenderPipelineManager>();
        shaderManager = snew<cShaderManager>();   // borrows the function manager
    }
    lua_State* L = lua_open(256, "ShaderManager");
    if (!L)
        FuzzFail("no state");
    cShaderInterfaceScript::ExportLoadingFuctions(L);
    // Fewer instructions than plain Lua chunks get: every API call may
    // build description objects (a stage is a few dozen blocks), and lists
    // mostly grow one element at a time, so long loops only cost time and
    // memory.
    LimitLuaState(L, 10000);
    cShaderInterfaceScript* script = snew<cShaderInterfaceScript>();
    try
    {
        LuaLayer::DoBuffer(L, reinterpret_cast<const char*>(data), size, "fuzz");
        cShaderInterfaceScript::SetLoadInstance(script, "Fuzz");
        LuaLayer::GetGlobal(L, "Fuzz");
        LuaLayer::Call(L, 0, 0);
        CompileDescription(script, [](const cShaderInterfaceStage*) {}, Use);
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("an engine error out of a shader script");
    }
    sdelete(script);
    if (cShaderInterfaceScript::GetLoadInstance())
        FuzzFail("the load instance outlived its description");
    CompileOn(L, 1, {});
    CompileOn(L, 2, {SHADER_ADD, SHADER_MODULATE, SHADER_ALPHABLEND});
    LuaLayer::Close(L);
    ThroughManager(data, size);
    if (g_pFunctions->GetNumFunctions() != 0)
        FuzzFail("a shader function outlived its holders");
    if (textureManager->GetNumTextures() != 0)
        FuzzFail("a texture outlived its shaders");
    if (renderPipelineManager->GetNumInstances() != 0)
        FuzzFail("a pipeline outlived its shaders");
    FuzzEndInput();
    return 0;
}
