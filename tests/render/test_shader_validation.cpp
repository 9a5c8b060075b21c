// Validation of shader descriptions: what survives, what is replaced by a
// default, and what is deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_test_support.h"

namespace {

// Checks what validation leaves of a shader description built by a Lua script. Most tests run a
// script through Shader, call CheckValidation on the description it returns, then read back the
// passes, stages, functions and operations that survived; the setter test builds its objects
// directly in C++. Validation edits the description in place, so indexes move when something
// before them is deleted, and the unvalidated state has to be read before the call. The last test
// covers the load instance, the static pointer shared between the script functions and the
// description being filled.
class cShaderValidationTest : public cShaderScriptTest
{
protected:
    void SetUp() override
    {
        cShaderScriptTest::SetUp();
        // Scripts below use gone.tga as the texture that can't be loaded. Adding that name here
        // would turn their dropped stages into kept ones.
        for (const char* file : {"a.tga", "b.tga", "c.tga", "d.tga"})
            Touch(file);
    }

    // The first texture name of every stage of pass p, in order.
    static std::vector<std::string> StageTextures(const cShaderInterfacePass* pass)
    {
        std::vector<std::string> names;
        for (int i = 0; i < pass->GetNumStages(); ++i)
        {
            const cShaderInterfaceTexture* texture = pass->GetStage(i)->m_pTexture;
            // A stage without a texture list, or with an empty one, gives "-", so the result still
            // has one item per stage. The first entry must have a name: a light-map slot has a
            // null one, which can't become a std::string.
            names.push_back(texture && texture->GetNumEntries() ? texture->GetEntry(0).name : "-");
        }
        return names;
    }
};

// The kept names are in upper case because the description stores them so: 'a.tga' reads back as
// A.TGA.
struct tStageCase
{
    const char* stages;
    std::vector<std::string> kept;
};

TEST_F(cShaderValidationTest, ReplaceStagesCoverTheStagesBeforeThem)
{
    // A stage with operation 0 replaces the result so far, so the stages before it are deleted: in
    // the first row c.tga removes a.tga and b.tga. A bump stage directly before it prevents this,
    // as in the second and third rows. In the sixth row gone.tga is deleted, but its
    // SHADER_ENVBUMP still protects a.tga from c.tga. In the seventh the replacing stage is itself
    // deleted and covers nothing.
    const tStageCase cases[] = {
        {"S('a.tga', 0) S('b.tga', SHADER_MODULATE) S('c.tga', 0)", {"C.TGA"}},
        {"S('a.tga', SHADER_ENVBUMP) S('b.tga', 0)", {"A.TGA", "B.TGA"}},
        {"S('a.tga', SHADER_LUMENVBUMP) S('b.tga', 0)", {"A.TGA", "B.TGA"}},
        {"S('a.tga', 0)", {"A.TGA"}},
        {"S('a.tga', SHADER_ADD) S('b.tga', SHADER_MODULATE)", {"A.TGA", "B.TGA"}},
        // The stage before counts as it was listed, whatever its own verdict.
        {"S('a.tga', 0) S('gone.tga', SHADER_ENVBUMP) S('c.tga', 0)", {"A.TGA", "C.TGA"}},
        {"S('a.tga', 0) S('b.tga', SHADER_ADD) S('gone.tga', 0)", {"A.TGA", "B.TGA"}},
        {"S('gone.tga', 0) S('b.tga', SHADER_ADD)", {"B.TGA"}},
    };
    // S becomes a global of the Lua state and stays there, so one definition serves the script of
    // every case.
    ASSERT_EQ(Run("function S(name, op) BeginStage() Texture(name) StageOp(op) EndStage() end"), 0);
    for (const tStageCase& c : cases)
    {
        tDescription script = Shader(std::string("BeginShader() ") + c.stages + " EndShader()");
        EXPECT_EQ(script->CheckValidation(), 1) << c.stages;
        // Has to stop the test on failure, as the next line reads pass 0.
        ASSERT_EQ(script->GetNumPasses(), 1) << c.stages;
        EXPECT_EQ(StageTextures(script->GetPass(0)), c.kept) << c.stages;
    }
}

// The valid field is the expected return value of CheckValidation: 0 when no pass is left, as in
// the last row.
struct tPassCase
{
    const char* passes;
    int valid;
    std::vector<int> kept;   // pass numbers left
};

TEST_F(cShaderValidationTest, AnUnblendedPassCoversThePassesBeforeIt)
{
    const char* blended = "BeginBlend(SHADER_BLEND)";
    // With these factors the result is source * 1 + destination * 0, which is the source alone.
    // Such a pass hides what is below it just as one without a blend does.
    const char* noBlend = "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) DestBlend(SHADER_ZERO)";
    const tPassCase cases[] = {
        {"P(1, 'B') P(2, '') P(3, 'B')", 1, {2, 3}},
        {"P(1, '') P(2, 'B') P(3, '')", 1, {3}},
        {"P(1, 'B') P(2, 'N')", 1, {2}},                  // ONE / ZERO blends nothing: unblended
        {"P(1, 'B') P(2, 'B')", 1, {1, 2}},
        {"P(1, '') P(2, 'Z') P(3, 'B')", 1, {1, 3}},      // the depth-never pass goes and covers nothing
        {"P(1, 'E') P(2, 'B')", 1, {2}},                  // a pass without stages goes
        {"P(1, 'Z')", 0, {}},
    };
    // The kind picks one variation: 'E' leaves out the stage, 'B' blends, 'N' sets the ONE / ZERO
    // blend and 'Z' sets the depth test to never. An empty kind matches none of these and gives a
    // textured pass without a blend.
    ASSERT_EQ(Run(std::string("function P(n, kind)\n"
                              "  BeginPass(n)\n"
                              "  if kind ~= 'E' then BeginStage() Texture('a.tga') EndStage() end\n"
                              "  if kind == 'B' then ") +
                  blended + " end\n  if kind == 'N' then " + noBlend +
                  " end\n"
                  "  if kind == 'Z' then ZFunc(SHADER_NEVER) end\n"
                  "  EndPass()\n"
                  "end\n"),
              0);
    for (const tPassCase& c : cases)
    {
        // The leading EndPass closes the pass that BeginShader opened, so that P can begin its
        // own.
        tDescription script = Shader(std::string("BeginShader() EndPass() ") + c.passes + " EndShader()");
        // BeginShader's own pass has no stage: it always goes.
        EXPECT_EQ(script->CheckValidation(), c.valid) << c.passes;
        std::vector<int> kept;
        // Compares pass numbers, not positions: once pass 1 is deleted, pass 2 sits at index 0 but
        // keeps its number.
        for (int i = 0; i < script->GetNumPasses(); ++i)
            kept.push_back(script->GetPass(i)->m_nPassNumber);
        EXPECT_EQ(kept, c.kept) << c.passes;
    }

    // A blend that blends nothing is deleted by its pass's check.
    tDescription plain = Shader(std::string("BeginShader() BeginStage() Texture('a.tga') EndStage() ") + noBlend +
                                " EndShader()");
    EXPECT_EQ(plain->CheckValidation(), 1);
    EXPECT_EQ(plain->GetPass(0)->m_pBlend, nullptr);
}

TEST_F(cShaderValidationTest, StagesKeepWhatCanBeDrawn)
{
    // The SHADER_ADD operations matter: with operation 0 the third stage would delete the second.
    tDescription script = Shader(R"(
BeginShader()
BeginStage()                                  -- nothing loadable, no colour: dropped
  Texture("gone.tga", "* Type: FileTexture")
EndStage()
BeginStage()                                  -- one loadable entry: kept without colour generator
  Texture("gone.tga", "b.tga", "* Type: LightMapTexture", "* Type: TargetTexture Name: T")
  Rotate(1, "SIN", 0, 1, 2, "x", 3)
  Translate(0.5, 0.25)
  TextureAnimationIndex("SIN", 1)
  StageOp(SHADER_ADD)
EndStage()
BeginStage()                                  -- colour only: kept without texture list
  Texture("gone.tga")
  Translate(1, 1)
  ColorGen(SHADER_VERTEX_LIGHT)
  MaterialDiffuse("SIN", 0, 1, "COSINE", 2, 1, 1)
  MaterialEmissive("TIME", 1, "SIN", 0, 1, 2, 3, 0.5)
  StageOp(SHADER_ADD)
EndStage()
EndShader()
)");
    EXPECT_EQ(script->CheckValidation(), 1);
    const cShaderInterfacePass* pass = script->GetPass(0);
    ASSERT_EQ(pass->GetNumStages(), 2);

    // The first stage of the script is gone, so index 0 is its second stage and index 1 its third.
    const cShaderInterfaceStage* textured = pass->GetStage(0);
    EXPECT_EQ(textured->m_pColorGen, nullptr);
    ASSERT_NE(textured->m_pTexture, nullptr);
    const cShaderInterfaceTexture* texture = textured->m_pTexture;
    ASSERT_EQ(texture->GetNumEntries(), 3);
    EXPECT_STREQ(texture->GetEntry(0).name, "B.TGA");
    EXPECT_EQ(texture->GetEntry(1).name, nullptr);   // a light-map slot stays whatever it names
    EXPECT_STREQ(texture->GetEntry(2).name, "T");    // a render target needs no file
    // The rotation's sine had three parameters: the deformation goes, the translation stays.
    ASSERT_EQ(textured->m_listTextureDeformations.GetCount(), 1);
    EXPECT_EQ(textured->m_listTextureDeformations[0]->m_nType, SHADER_TEXDEF_TRANSLATE);
    // A failing animation index becomes constant 1.
    EXPECT_EQ(Name(texture->m_pAnimationIndex), "Constant");
    EXPECT_EQ(Params(texture->m_pAnimationIndex), std::vector<float>{1});

    const cShaderInterfaceStage* coloured = pass->GetStage(1);
    EXPECT_EQ(coloured->m_pTexture, nullptr);
    EXPECT_EQ(coloured->m_listTextureDeformations.GetCount(), 0);   // nothing to deform
    ASSERT_NE(coloured->m_pColorGen, nullptr);
    // Diffuse functions start at slot 0 and emissive ones at slot 4, one slot for each spec:
    // "TIME", 1 goes to slot 4, "SIN", 0, 1, 2, 3 to slot 5 and 0.5 to slot 6. A failing function
    // is replaced in its own slot, so those after it don't move.
    const cShaderInterfaceFunction* const* f = coloured->m_pColorGen->m_pFunctions;
    EXPECT_EQ(Params(f[0]), std::vector<float>{1});   // a short sine: the diffuse default
    EXPECT_EQ(Name(f[1]), "Constant");                // an unknown kind: the diffuse default
    EXPECT_EQ(Params(f[1]), std::vector<float>{1});
    EXPECT_EQ(Name(f[4]), "Constant");                // a short time: the emissive default
    EXPECT_EQ(Params(f[4]), std::vector<float>{0});
    EXPECT_EQ(Name(f[5]), "SIN");                     // the specs after it stay
    EXPECT_EQ(Params(f[6]), std::vector<float>{0.5f});
}

TEST_F(cShaderValidationTest, NoMipMapOfThePassReachesEveryStage)
{
    // NoMipMap comes before the first BeginStage, when no stage is open, so it applies to the
    // pass.
    tDescription script =
            Shader("BeginShader() NoMipMap() BeginStage() Texture('a.tga') EndStage() "
                   "BeginStage() Texture('b.tga') StageOp(SHADER_ADD) EndStage() EndShader()");
    EXPECT_EQ(script->CheckValidation(), 1);
    const cShaderInterfacePass* pass = script->GetPass(0);
    ASSERT_EQ(pass->GetNumStages(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pass->GetStage(i)->m_nFlags & SHADER_STAGE_NOMIPMAP, unsigned(SHADER_STAGE_NOMIPMAP)) << i;
}

TEST_F(cShaderValidationTest, VertexComponentsKeepOneFunctionMoreThanOperations)
{
    // Operations join neighbouring functions, so n functions need n - 1 operations and the surplus
    // of either is cut from the end. X has 3 functions and 1 operation: the third function goes. Y
    // has 1 function and 2 operations: both operations go. Z is counted after its failing sine is
    // deleted, which leaves 1 function and no use for its operation.
    tDescription script = Shader(R"(
BeginShader()
BeginStage() Texture("a.tga") EndStage()
DefFunc(SHADER_COMPONENT_X, 1) DefFunc(SHADER_COMPONENT_X, 2) DefFunc(SHADER_COMPONENT_X, 3)
DefOp(SHADER_COMPONENT_X, SHADER_MODULATE)
DefFunc(SHADER_COMPONENT_Y, 1)
DefOp(SHADER_COMPONENT_Y, SHADER_ADD) DefOp(SHADER_COMPONENT_Y, SHADER_ADD)
DefFunc(SHADER_COMPONENT_Z, "SIN", 1) DefFunc(SHADER_COMPONENT_Z, 4)
DefOp(SHADER_COMPONENT_Z, SHADER_ADD)
DefOp(SHADER_COMPONENT_NORMAL, SHADER_ADD)
EndShader()
)");
    EXPECT_EQ(script->CheckValidation(), 1);
    const cShaderInterfaceVertexDeformation* vertex = script->GetVertexDeformation();
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->GetNumFunctions(SHADER_COMPONENT_X), 2);
    EXPECT_EQ(Params(vertex->GetFunction(SHADER_COMPONENT_X, 1)), std::vector<float>{2});
    EXPECT_EQ(vertex->GetNumOperations(SHADER_COMPONENT_X), 1);
    EXPECT_EQ(vertex->GetNumFunctions(SHADER_COMPONENT_Y), 1);
    EXPECT_EQ(vertex->GetNumOperations(SHADER_COMPONENT_Y), 0);
    // The failing sine goes; the constant after it is left alone, without an operation.
    EXPECT_EQ(vertex->GetNumFunctions(SHADER_COMPONENT_Z), 1);
    EXPECT_EQ(Params(vertex->GetFunction(SHADER_COMPONENT_Z, 0)), std::vector<float>{4});
    EXPECT_EQ(vertex->GetNumOperations(SHADER_COMPONENT_Z), 0);
    // An operation without any function joins nothing.
    EXPECT_EQ(vertex->GetNumFunctions(SHADER_COMPONENT_NORMAL), 0);
    EXPECT_EQ(vertex->GetNumOperations(SHADER_COMPONENT_NORMAL), 0);

    // Nothing valid in any component: the deformation is deleted.
    tDescription empty = Shader("BeginShader() BeginStage() Texture('a.tga') EndStage() "
                                "DefFunc(SHADER_COMPONENT_NORMAL, 'TIME', 1) DefOp(0, 2) EndShader()");
    // Still 1, because the pass with a.tga can be drawn without the deformation.
    EXPECT_EQ(empty->CheckValidation(), 1);
    EXPECT_EQ(empty->GetVertexDeformation(), nullptr);
}

TEST_F(cShaderValidationTest, PipelinesValidateApartAndCountAsSomethingToDraw)
{
    tDescription none = Shader("BeginShader() EndShader()");
    EXPECT_EQ(none->CheckValidation(), 0);
    EXPECT_EQ(none->GetNumPasses(), 0);

    tDescription piped = Shader(R"(
BeginShader()
BeginPipeline("P")
  BeginStage() Texture("a.tga") EndStage()
  BeginStage() Texture("gone.tga") EndStage()
  BeginStage() Texture("c.tga") EndStage()
  SetParam(0, "SIN", 1, 2)
  SetParam(2, 5)
EndPipeline()
EndShader()
)");
    EXPECT_EQ(piped->CheckValidation(), 1);   // no pass left, but a pipeline description
    cShaderInterfacePipeline* pipeline = piped->GetRenderPipeline();
    EXPECT_EQ(pipeline->GetNumStages(), 3);   // the shader's check leaves the pipeline alone
    // The pipeline needs its own check before use; until then it still holds the stage whose
    // texture can't be loaded.
    EXPECT_EQ(pipeline->CheckValidation(), 1);
    ASSERT_EQ(pipeline->GetNumStages(), 2);
    // Stages close up: c.tga moves from index 2 to 1.
    EXPECT_STREQ(pipeline->GetTexture(1, 0).name, "C.TGA");
    EXPECT_EQ(pipeline->GetFunction(0), nullptr);
    ASSERT_NE(pipeline->GetFunction(2), nullptr);
    // Function slots don't close up, since their index is the parameter number. The failing sine
    // leaves null in slot 0 and slot 2 stays where it was, so code walking the slots must expect
    // null.
    EXPECT_EQ(pipeline->GetNumFunctions(), 3);
}

TEST_F(cShaderValidationTest, ListSettersGrowToTheirIndex)
{
    cShaderInterfaceFunction function(0.5f);
    function.SetParam(3, 2.5f);
    // The constructor sets parameter 0; growing to index 3 fills the gap with zeros.
    EXPECT_EQ(Params(&function), (std::vector<float>{0.5f, 0, 0, 2.5f}));
    function.SetParam(-1, 9);   // nothing
    EXPECT_EQ(function.GetNumParams(), 4);

    cShaderInterfacePipeline pipeline;
    // Slots skipped while growing hold -1, which marks them as unset.
    pipeline.AddState(2, 7);
    EXPECT_EQ(pipeline.GetNumStates(), 3);
    EXPECT_EQ(pipeline.GetState(0), -1);
    EXPECT_EQ(pipeline.GetState(1), -1);
    EXPECT_EQ(pipeline.GetState(2), 7);
    // AddFunction takes ownership whatever the index, so the caller must not delete or reuse the
    // pointer, even when nothing is stored.
    pipeline.AddFunction(1, snew<cShaderInterfaceFunction>(1.0f));
    pipeline.AddFunction(1, snew<cShaderInterfaceFunction>(2.0f));   // the first is deleted
    EXPECT_EQ(Params(pipeline.GetFunction(1)), std::vector<float>{2});
    pipeline.AddFunction(-1, snew<cShaderInterfaceFunction>(3.0f));  // deleted, nothing stored
    EXPECT_EQ(pipeline.GetNumFunctions(), 2);

    cShaderInterfacePass pass;
    cShaderInterfaceStage* a = snew<cShaderInterfaceStage>();
    cShaderInterfaceStage* b = snew<cShaderInterfaceStage>();
    cShaderInterfaceStage* c = snew<cShaderInterfaceStage>();
    cShaderInterfaceStage* d = snew<cShaderInterfaceStage>();
    // The order after each call is a; a b; a c b; d a c b. An insert moves the stage at that index
    // and those after it back by one.
    pass.InsertStage(0, a);    // empty list: appended
    pass.InsertStage(1, b);    // at the end
    pass.InsertStage(1, c);    // between
    pass.InsertStage(-5, d);   // clamped to the front
    ASSERT_EQ(pass.GetNumStages(), 4);
    EXPECT_EQ(pass.GetStage(0), d);
    EXPECT_EQ(pass.GetStage(1), a);
    EXPECT_EQ(pass.GetStage(2), c);
    EXPECT_EQ(pass.GetStage(3), b);

    // A deformation keeps no more functions than its type uses.
    cShaderInterfaceTextureDeformation translate(SHADER_TEXDEF_TRANSLATE);
    // Adding doesn't enforce the limit: the list holds four functions until CheckValidation cuts
    // it to the two a translation uses.
    for (int i = 0; i < 4; ++i)
        translate.AddFunction(snew<cShaderInterfaceFunction>(static_cast<float>(i)));
    EXPECT_EQ(translate.CheckValidation(), 1);
    EXPECT_EQ(translate.m_listFunctions.GetCount(), 2);
    cShaderInterfaceTextureDeformation odd(static_cast<_tShaderInterfaceTextureDeformation>(9));
    odd.AddFunction(snew<cShaderInterfaceFunction>(1.0f));
    EXPECT_EQ(odd.CheckValidation(), 1);   // an unknown type needs nothing and keeps nothing
    EXPECT_EQ(odd.m_listFunctions.GetCount(), 0);
}

TEST_F(cShaderValidationTest, ValidationEndsALoadStillOpenOnTheDescription)
{
    tDescription script = Shader("BeginShader() BeginStage() Texture('gone.tga')");   // no EndShader
    EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), script.get());
    // The one stage has no loadable texture and no colour, so its pass goes too and nothing is
    // left to draw.
    EXPECT_EQ(script->CheckValidation(), 0);
    // Validation has deleted the stage and pass that the script was still filling, so the load
    // must end here, or later calls would write to freed objects.
    EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr);
    // Calls after it reach nothing that validation deleted.
    EXPECT_EQ(Run("Texture('x.tga') EndStage()"), 0);
    EXPECT_EQ(TakeShaderLines().size(), 5u);

    // Deleting the description a load still fills clears the load too.
    tDescription open = Shader("BeginShader()");
    // Without clearing the static pointer on deletion, the BeginStage below would work on a
    // deleted description.
    open.reset();
    EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr);
    EXPECT_EQ(Run("BeginStage()"), 0);
}

}   // namespace
