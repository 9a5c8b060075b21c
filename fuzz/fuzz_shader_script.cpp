// Shader scripts: the bytes run as a shader script in a "ShaderManager"
// state carrying the shader-script API; its function "Fuzz" is loaded as
// the shader manager loads a shader, then the description is validated as
// the compiler does, every function description becomes a shared shader
// function (evaluated once) and is given back, and the description is
// deleted. Properties: the API never raises a Lua error (a load fails only
// through the script's own faults), and no shared function outlives its
// holders. Scripts end after 10,000 instructions.
#include <string>
#include <vector>

#include "core/guard.h"
#include "fuzz_support.h"
#include "io/lua_internal.h"
#include "fuzz_lua_limits.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"
#include "render/texture_manager.h"
#include "shader_description_walk.h"
#include "shader_script_corpus.h"

namespace {

cShaderFunctionManager* g_pFunctions = nullptr;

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

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    for (uint32_t seed = 1; seed <= 24; ++seed)
        seeds.push_back(RandomShaderScript(seed, "Fuzz"));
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
        // No renderer and no file manager: files never validate, targets
        // and void textures do.
        textureManager = snew<cTextureManager>();
    }
    lua_State* L = lua_open(256, "ShaderManager");
    if (!L)
        FuzzFail("no state");
    cShaderInterfaceScript::ExportLoadingFuctions(L);
    // Fewer instructions than plain Lua chunks get: every API call may
    // build description objects (a stage is a few dozen blocks), and lists
    // grow one element at a time, so long loops only cost time and memory.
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
    if (g_pFunctions->GetNumFunctions() != 0)
        FuzzFail("a shader function outlived its holders");
    LuaLayer::Close(L);
    FuzzEndInput();
    return 0;
}
