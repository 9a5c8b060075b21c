#pragma once
// Fixture of the compiled-shader tests: the shader-script fixture with a
// pipeline manager, the test pipeline class registered, four small TGA
// files (a.tga .. d.tga) and a device whose stage count and per-operation
// support the test sets. Shaders compiled here are deleted at tear-down.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "render/render_pipeline_manager.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_texture_deformation.h"
#include "render/shader_vertex_deformation.h"
#include "shader_test_support.h"

// A pipeline class of the tests, "TestPipeline": two script functions
// (defaults constant 7 and 8), three states (defaults 10, 11, 12), a
// parameter block whose float at 0 defaults to 1.5, texture limits the
// test sets. Counts what happens to it.
class cTestPipeline : public cRenderPipeline
{
public:
    cTestPipeline()
    {
        static const char* const types[] = {"RSDGeometry", "RSDRigidXBOX"};
        SetSupportedStreamDataTypes(types, 2);
        ++s_nMade;
    }
    ~cTestPipeline() override { ++s_nDestroyed; }

    const char* GetName() const override { return "TestPipeline"; }
    void Process(cRSD*, const tShaderState* state, const cRenderPipelineScriptParam*, const cRenderPipelineParam*,
                 const m4x4&) override
    {
        s_fProcessedParam = state->fParam;
    }
    int GetParamSize() const override { return s_nParamSize; }
    int GetNumMinScriptTextures() const override { return s_nMinTextures; }
    int GetNumMaxScriptTextures() const override { return s_nMaxTextures; }
    int GetNumScriptStates() const override { return 3; }
    int GetNumScriptFunctions() const override { return 2; }
    void SetDefaultScriptStates(cRenderPipelineScriptParam* script) const override
    {
        for (int i = 0; i < 3; ++i)
            script->SetState(i, 10u + unsigned(i));
    }
    void SetDefaultScriptFunctions(cRenderPipelineScriptParam* script) const override
    {
        for (int i = 0; i < 2; ++i)
        {
            const float value = 7.0f + float(i);
            script->SetFunction(i, cShader::GetFunctionManager()->CreateFunction("CONSTANT", &value, 1));
        }
    }
    void SetDefaultPipelineParam(cRenderPipelineParam* param) const override { param->SetValue(0u, 1.5f); }

    static void* InstanceFunction() { return static_cast<cRenderPipeline*>(snew<cTestPipeline>()); }
    static void RegisterLuaInterface(const lua_State*) { ++s_nLuaCalls; }
    // Enters the class in the pipeline table once per process.
    static void Register()
    {
        static cRenderPipelineReplicator s_record("TestPipeline", InstanceFunction, RegisterLuaInterface);
    }
    static void Reset()
    {
        s_nMinTextures = 0;
        s_nMaxTextures = 2;
        s_nParamSize = 16;
        s_nMade = s_nDestroyed = s_nLuaCalls = 0;
        s_fProcessedParam = 0.0f;
    }

    static inline int s_nMinTextures = 0;
    static inline int s_nMaxTextures = 2;
    static inline int s_nParamSize = 16;
    static inline int s_nMade = 0;
    static inline int s_nDestroyed = 0;
    static inline int s_nLuaCalls = 0;
    static inline float s_fProcessedParam = 0.0f;
};

struct tShaderDeleter
{
    void operator()(cShader* shader) const { sdelete(shader); }
};
using tShaderPtr = std::unique_ptr<cShader, tShaderDeleter>;

class cShaderCompileTest : public cShaderScriptTest
{
protected:
    void SetUp() override
    {
        cShaderScriptTest::SetUp();
        const unsigned int pixels[4] = {0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0};
        for (const char* file : {"a.tga", "b.tga", "c.tga", "d.tga"})
            ASSERT_EQ(cTexture::SaveTga(file, 2, 2, pixels), 1);
        renderPipelineManager = snew<cRenderPipelineManager>();
        cTestPipeline::Register();
        cTestPipeline::Reset();
        cShader::m_bLoadTexture = 1;
        SetDevice(2, {SHADER_ADD, SHADER_MODULATE});
        ASSERT_EQ(Run("function S(name, op) BeginStage() Texture(name) StageOp(op) EndStage() end"), 0);
    }
    void TearDown() override
    {
        m_shaders.clear();
        quietsdelete(renderPipelineManager);
        cShader::m_bLoadTexture = 1;
        cShaderScriptTest::TearDown();
    }

    // A device of `stages` texture stages that performs `operations` after the first.
    void SetDevice(int stages, std::initializer_list<int> operations)
    {
        tRenderCapability caps = m_pRender->GetCapability();
        caps.nMaxStages = stages;
        for (int& supported : caps.bStageOperation)
            supported = 0;
        for (int op : operations)
            caps.bStageOperation[op] = 1;
        m_pRender->SetCapability(caps);
    }

    // Runs `function name() body end` into a new shader as the shader
    // manager does (script, ProcessInterfaceStates, Compile); the fixture
    // keeps the shader.
    cShader* Compile(const std::string& body, const char* name = "Test")
    {
        cShader* shader = Described(body, name);
        shader->Compile();
        return shader;
    }
    // The same without Compile.
    cShader* Described(const std::string& body, const char* name = "Test")
    {
        EXPECT_EQ(Run("function " + std::string(name) + "()\n" + body + "\nend\n"), 0);
        cShader* shader = cShader::m_pInstanceFunction();
        m_shaders.emplace_back(shader);
        cShaderInterfaceScript::SetLoadInstance(shader->GetInterfaceScript(), name);
        lua_getglobal(L, name);
        EXPECT_EQ(lua_call(L, 0, 0), 0) << body;
        EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr) << "no EndShader: " << body;
        shader->SetName(name);
        shader->ProcessInterfaceStates();
        return shader;
    }
    // Deletes a shader the fixture keeps.
    void Delete(cShader* shader)
    {
        for (tShaderPtr& kept : m_shaders)
            if (kept.get() == shader)
                kept.reset();
    }

    // A stage as "NAME:op" (NAME the first texture's file name, LM for the
    // light-map entry, - without textures).
    static std::string Stage(const cShaderStage* stage)
    {
        std::string name = "-";
        if (stage->GetTextures() && stage->GetNumTextures() > 0)
        {
            const int index = stage->GetTexture(0);
            const cTexture* texture = index >= 0 && index != TEXTURE_NO_INDEX ? textureManager->GetTexture(index) : nullptr;
            name = index == TEXTURE_NO_INDEX ? "LM" : texture ? texture->GetName() : "?";
        }
        return name + ":" + std::to_string(stage->GetOperation());
    }
    // A pass as "stage stage ... | src,dst fog" ("opaque" without blend).
    static std::string Pass(const cShaderPass* pass)
    {
        std::string text;
        for (int i = 0; i < pass->GetNumStages(); ++i)
            text += Stage(pass->GetStage(i)) + " ";
        const cShaderBlend* blend = pass->GetBlend();
        if (!blend)
            return text + "| opaque";
        char tail[64];
        snprintf(tail, sizeof(tail), "| %d,%d %x", int(blend->GetSrcBlend()), int(blend->GetDstBlend()),
                 blend->GetFogColor());
        return text + tail;
    }
    // Every pass of list `group`.
    static std::vector<std::string> Passes(const cShader* shader, int group)
    {
        std::vector<std::string> passes;
        for (int i = 0; i < shader->GetNumPasses(group); ++i)
            passes.push_back(Pass(shader->GetPass(group, i)));
        return passes;
    }

    std::vector<tShaderPtr> m_shaders;
};
