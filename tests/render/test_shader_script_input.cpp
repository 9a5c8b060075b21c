// Shader scripts as outside input: broken scripts, every API function with
// any arguments, and fixed-seed random call sequences. The API never raises
// a Lua error and only logs; every description validates and deletes
// cleanly afterwards (the sanitizer build checks the memory).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shader_description_walk.h"
#include "shader_script_corpus.h"
#include "shader_test_support.h"

namespace {

class cShaderInputTest : public cShaderScriptTest
{
protected:
    void SetUp() override
    {
        cShaderScriptTest::SetUp();
        Touch("a.tga");
    }

    // Validates the description as the compiler does, turns every function
    // description left into a shared function and gives them back, then
    // deletes the description.
    void ValidateAndDelete(tDescription script)
    {
        CompileDescription(
                script.get(),
                [](const cShaderInterfaceStage* stage) {
                    EXPECT_TRUE(stage->m_pTexture || stage->m_pColorGen);
                    for (int i = 0; i < stage->m_listTextureDeformations.GetCount(); ++i)
                    {
                        const cShaderInterfaceTextureDeformation* deformation = stage->m_listTextureDeformations[i];
                        EXPECT_EQ(deformation->m_listFunctions.GetCount(),
                                  cShaderInterfaceTextureDeformation::GetNumFunctionsNeeded(deformation->m_nType));
                    }
                },
                [this](const cShaderInterfaceFunction* f) { Use(f); });
        const cShaderInterfaceVertexDeformation* vertex = script->GetVertexDeformation();
        for (int c = 0; vertex && c < SHADER_COMPONENTS; ++c)
            EXPECT_EQ(vertex->GetNumOperations(c), vertex->GetNumFunctions(c) ? vertex->GetNumFunctions(c) - 1 : 0);
        script.reset();
        EXPECT_EQ(m_pFunctions->GetNumFunctions(), 0);
    }

    // A function description becomes a shared function, never null; released at once.
    void Use(const cShaderInterfaceFunction* description)
    {
        cShaderFunction* f = description->GetShaderFunction();
        ASSERT_NE(f, nullptr);
        f->Evaluate(1.5f);
        tVect3 v(1, 2, 3);
        f->Evaluate(v);
        tVect2 uv(0.5f, 0.25f);
        f->Evaluate(uv);
        m_pFunctions->DeleteFunction(f);
    }

    int m_nLinesSeen = 0;

    // Every channel-20 line is one of the API's formats or a manager's note.
    void ExpectOnlyKnownLines()
    {
        static const std::regex known(
                "'[^']*' in function '[A-Za-z0-9_]*'\\(\\) from shader '[A-Za-z0-9]*'|"
                "Invalid parameters in function '[A-Za-z0-9]+' \\([0-9]+\\(expected\\) '(==|>=)' [0-9]+\\(recived\\)\\) "
                "from shader '[A-Za-z0-9]*'|"
                "Shader error '.*' from shader '[A-Za-z0-9]*'|"
                "Shader function '[^']*' takes [0-9]+ parameters, [0-9]+ given: the rest are 0|"
                "Shader function '[^']*' needs two keys or more .*: constant 0 used|"
                "Unknown shader function '[^']*'");
        for (const std::string& line : TakeShaderLines())
        {
            EXPECT_TRUE(std::regex_match(line, known)) << line;
            ++m_nLinesSeen;
        }
    }
};

TEST_F(cShaderInputTest, BrokenScriptsFailTheLoadAndLeaveTheStateUsable)
{
    for (const tBrokenShaderScript& broken : BrokenShaderScripts())
    {
        SCOPED_TRACE(broken.what);
        EXPECT_EQ(Run(broken.text), broken.defines);
        int result = -1;
        tDescription script = Load("Broken", &result);
        EXPECT_EQ(result != 0, broken.callFails != 0);
        // The load counts as complete only after EndShader.
        EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), script.get());
        EXPECT_EQ(CountOf(LogText(), "from shader 'Broken'\n"), broken.callFails) << LogText();
        ExpectOnlyKnownLines();
        ValidateAndDelete(std::move(script));
        EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr);
        Run("Broken = nil");

        // The next shader loads as usual.
        tDescription good = Shader("BeginShader() BeginStage() Texture('a.tga') EndStage() EndShader()", "Good");
        EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr);
        EXPECT_EQ(good->CheckValidation(), 1);
        m_nLogRead = 0;
        cDebugSystem::Init();   // a fresh log for the next script
    }
}

TEST_F(cShaderInputTest, EveryFunctionTakesAnyArgumentsAndGoesOn)
{
    const std::vector<std::string>& functions = ShaderApiFunctions();
    const std::vector<std::string>& values = ShaderApiArguments();
    ASSERT_EQ(functions.size(), 58u);
    for (size_t f = 0; f < functions.size(); ++f)
    {
        for (int count = 0; count <= 12; ++count)
        {
            std::string call = functions[f] + "(";
            for (int i = 0; i < count; ++i)
                call += (i ? ", " : "") + values[(f * 7 + static_cast<size_t>(count) * 3 + static_cast<size_t>(i)) %
                                                 values.size()];
            call += ")";
            // With every block open, and with nothing current at all.
            for (const char* context : {"BeginShader() BeginStage() BeginPipeline('P') BeginStage() ", ""})
            {
                const std::string body = std::string(context) + call + " " + call;
                ASSERT_EQ(Run("function T()\n" + body + "\nend\n"), 0) << body;
                int result = -1;
                tDescription script = Load("T", &result);
                EXPECT_EQ(result, 0) << body;
                ExpectOnlyKnownLines();
                ValidateAndDelete(std::move(script));
            }
        }
    }
    EXPECT_GT(m_nLinesSeen, 1000);
}

TEST_F(cShaderInputTest, RandomCallSequencesLogAndValidate)
{
    int complete = 0;
    for (uint32_t seed = 1; seed <= 150; ++seed)
    {
        const std::string text = RandomShaderScript(seed, "Random");
        ASSERT_EQ(Run(text), 0) << text;
        int result = -1;
        tDescription script = Load("Random", &result);
        EXPECT_EQ(result, 0) << text;   // the API never raises
        if (!cShaderInterfaceScript::GetLoadInstance())
            ++complete;
        ExpectOnlyKnownLines();
        ValidateAndDelete(std::move(script));
        if (HasFailure())
        {
            ADD_FAILURE() << "seed " << seed << ":\n" << text;
            break;
        }
    }
    // Both outcomes occur: loads that EndShader completed and loads left open.
    EXPECT_GT(complete, 25);
    EXPECT_LT(complete, 137);
}

}   // namespace
