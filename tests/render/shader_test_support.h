#pragma once
// Fixture of the shader description and shader-script tests: the texture
// fixture (renderer with every texture format, file manager on the test's
// folder, texture manager), a shader function manager as cShader's, and a
// Lua state "ShaderManager" carrying the shader-script API.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/lua_layer.h"
#include "render/shader.h"
#include "render/shader_function_manager.h"
#include "render/shader_interface.h"
#include "texture_test_support.h"

struct tDescriptionDeleter
{
    void operator()(cShaderInterfaceScript* script) const { sdelete(script); }
};
using tDescription = std::unique_ptr<cShaderInterfaceScript, tDescriptionDeleter>;

class cShaderScriptTest : public cTextureTest
{
protected:
    void SetUp() override
    {
        cTextureTest::SetUp();
        tRenderParam& p = m_pRender->Params();
        for (_tRenderPixelFormat* format :
             {&p.pfTexture, &p.pfTextureAlpha, &p.pfCube, &p.pfCubeAlpha, &p.pfTarget, &p.pfTargetAlpha,
              &p.pfTargetDepth, &p.pfTargetAlphaDepth, &p.pfCubeTarget, &p.pfCubeTargetAlpha, &p.pfCubeTargetDepth,
              &p.pfCubeTargetAlphaDepth, &p.pfEnvBump, &p.pfLumEnvBump})
            *format = PF_A8R8G8B8;
        m_pFunctions = snew<cShaderFunctionManager>();
        cShader::SetFunctionManager(m_pFunctions);
        L = lua_open(256, "ShaderManager");
        ASSERT_NE(L, nullptr);
        cShaderInterfaceScript::ExportLoadingFuctions(L);
    }
    void TearDown() override
    {
        cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
        if (L)
            lua_close(L);
        cShader::SetFunctionManager(nullptr);
        quietsdelete(m_pFunctions);
        cTextureTest::TearDown();
    }

    // Runs script text in the state (defines shader functions): the run result.
    int Run(const std::string& text) { return lua_dostring(L, text.c_str()); }

    // Loads shader `name` as the shader manager does: a new description as
    // the load instance, the script function called; the call's result in *result.
    tDescription Load(const char* name, int* result = nullptr)
    {
        tDescription script(snew<cShaderInterfaceScript>());
        cShaderInterfaceScript::SetLoadInstance(script.get(), name);
        lua_getglobal(L, name);
        const int code = lua_call(L, 0, 0);
        if (result)
            *result = code;
        return script;
    }

    // Defines `function name() body end` and loads it; the call must not fail.
    tDescription Shader(const std::string& body, const char* name = "Test")
    {
        EXPECT_EQ(Run("function " + std::string(name) + "()\n" + body + "\nend\n"), 0);
        int result = -1;
        tDescription script = Load(name, &result);
        EXPECT_EQ(result, 0) << body;
        return script;
    }

    // The channel-20 lines logged since the last call, without the channel label.
    std::vector<std::string> TakeShaderLines()
    {
        const std::string log = LogText();
        std::vector<std::string> lines;
        std::istringstream in(log.substr(m_nLogRead));
        m_nLogRead = log.size();
        const std::string label = "[SHADERMAN] ";
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, label.size(), label) == 0)
                lines.push_back(line.substr(label.size()));
        return lines;
    }

    // Writes a (content-free) texture file under the test's folder.
    void Touch(const std::string& name) { WriteFile(name, "tga"); }

    lua_State* L = nullptr;
    cShaderFunctionManager* m_pFunctions = nullptr;
    size_t m_nLogRead = 0;
};

// The parameters of a description function as a vector.
inline std::vector<float> Params(const cShaderInterfaceFunction* f)
{
    std::vector<float> params;
    for (int i = 0; i < f->GetNumParams(); ++i)
        params.push_back(f->GetParam(i));
    return params;
}

inline std::string Name(const cShaderInterfaceFunction* f)
{
    return f->GetName() ? f->GetName() : "(null)";
}
