// Shader compilation end to end: scripts through their descriptions into
// the pass lists of one- and two-stage devices, light-map slots, parameter
// functions, custom pipelines and the precache record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render_pipeline.h"
#include "shader_compile_support.h"
#include "shader_script_corpus.h"

namespace {

using tStrings = std::vector<std::string>;

// One row describes a device, a script body and the compiled result as text. Each expected string
// stands for one pass: its stages as texture and operation number, then after the bar either
// "opaque" or the pair of frame blend factors with the fog colour. "A.TGA:0 LM:3 | opaque" is thus
// a single pass of two stages that does not blend.
struct tPassListCase
{
    // Streamed into the list and slot checks, because a failure inside the loop would not
    // otherwise say which row it came from.
    const char* what;
    int stages;                      // device stage count
    // An initializer_list only refers to its array. Brace-initialising a row in place keeps that
    // array alive as long as the row; rows copied into a container would be left pointing at
    // arrays that are gone.
    std::initializer_list<int> ops;  // operations the device performs after the first stage
    const char* body;
    tStrings list1;
    tStrings list0;
    int lightMapSlots;
};

// The same few scripts are compiled on devices that differ in stage count and supported
// operations, and both pass lists are compared as text. List 1 is the one with the light map and
// list 0 the one without it, so they differ only in the rows that call LightMap().
TEST_F(cShaderCompileTest, DescriptionsCompileIntoThePassListsOfTheDevice)
{
    const char* blended = "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) DestBlend(SHADER_INVSRCALPHA) EndBlend() ";
    // Kept in a named string because the table stores only its c_str(); a temporary would be
    // destroyed before the loop reads the row.
    const std::string threeBlended = std::string("BeginShader() S('a.tga', 0) S('b.tga', SHADER_MODULATE) "
                                                 "S('c.tga', SHADER_MODULATE) ") + blended + "EndShader()";
    // Rows one and two show the rule. With two stages and modulate support the light map joins the
    // pass of a.tga as operation 3. With one stage it moves to a second pass, where its stage
    // operation becomes 0 and the multiplication is done by the frame blend 0,2 instead. A pass
    // that already blends cannot be split that way, so its extra stage is dropped.
    const tPassListCase cases[] = {
        {"light map on two stages", 2, {SHADER_MODULATE},
         "BeginShader() LightMap() S('a.tga', 0) EndShader()",
         {"A.TGA:0 LM:3 | opaque"}, {"A.TGA:0 | opaque"}, 1},
        {"light map on one stage: a modulating second pass", 1, {SHADER_MODULATE},
         "BeginShader() LightMap() S('a.tga', 0) EndShader()",
         {"A.TGA:0 | opaque", "LM:0 | 0,2 ffffff"}, {"A.TGA:0 | opaque"}, 1},
        {"light map without modulate support", 2, {SHADER_ADD},
         "BeginShader() LightMap() S('a.tga', 0) EndShader()",
         {"A.TGA:0 | opaque", "LM:0 | 0,2 ffffff"}, {"A.TGA:0 | opaque"}, 1},
        {"additive stage without add support: a pass of its own", 2, {SHADER_MODULATE},
         "BeginShader() S('a.tga', 0) S('b.tga', SHADER_ADD) EndShader()",
         {"A.TGA:0 | opaque", "B.TGA:0 | 1,1 0"}, {"A.TGA:0 | opaque", "B.TGA:0 | 1,1 0"}, 0},
        {"additive stage with add support", 2, {SHADER_ADD},
         "BeginShader() S('a.tga', 0) S('b.tga', SHADER_ADD) EndShader()",
         {"A.TGA:0 B.TGA:2 | opaque"}, {"A.TGA:0 B.TGA:2 | opaque"}, 0},
        {"a blended pass of three stages on two: the third is dropped", 2, {SHADER_MODULATE}, threeBlended.c_str(),
         {"A.TGA:0 B.TGA:3 | 4,5 ff"}, {"A.TGA:0 B.TGA:3 | 4,5 ff"}, 0},
        {"a light-map-only pass is an empty pass without the light map", 2, {SHADER_MODULATE},
         "BeginShader() LightMap() EndShader()", {"LM:0 | opaque"}, {"| opaque"}, 1},
        {"a first stage that modulates blends with the frame", 2, {SHADER_MODULATE},
         "BeginShader() S('a.tga', SHADER_MODULATE) S('b.tga', SHADER_MODULATE) EndShader()",
         {"A.TGA:0 B.TGA:3 | 0,2 ffffff"}, {"A.TGA:0 B.TGA:3 | 0,2 ffffff"}, 0},
        {"a detail stage first: detail blend and its fog colour", 1, {},
         "BeginShader() S('a.tga', SHADER_DETAILOP) EndShader()", {"A.TGA:0 | 6,2 807f80"},
         {"A.TGA:0 | 6,2 807f80"}, 0},
        {"a bump stage keeps its operation and needs the next stage", 1, {},
         "BeginShader() S('a.tga', SHADER_ENVBUMP) S('b.tga', SHADER_MODULATE) EndShader()",
         {"A.TGA:6 | opaque", "B.TGA:0 | 0,2 ffffff"}, {"A.TGA:6 | opaque", "B.TGA:0 | 0,2 ffffff"}, 0},
        {"a stage modulating a different blend starts a new pass", 2, {SHADER_ADD, SHADER_MODULATE},
         "BeginShader() S('a.tga', SHADER_ADD) S('b.tga', SHADER_MODULATE) EndShader()",
         {"A.TGA:0 | 1,1 0", "B.TGA:0 | 0,2 ffffff"}, {"A.TGA:0 | 1,1 0", "B.TGA:0 | 0,2 ffffff"}, 0},
    };
    for (const tPassListCase& c : cases)
    {
        // The device has to be set before compiling, since the stage count and the operations
        // decide how the stages are spread over passes.
        SetDevice(c.stages, c.ops);
        const cShader* shader = Compile(c.body);
        EXPECT_EQ(shader->GetCompiled(), 1);
        EXPECT_EQ(Passes(shader, 1), c.list1) << c.what;
        EXPECT_EQ(Passes(shader, 0), c.list0) << c.what;
        EXPECT_EQ(shader->GetNumLightMapTextures(), c.lightMapSlots) << c.what;
        // The overload without an argument has to agree with list 1 right after compilation;
        // callers that name no list depend on it.
        EXPECT_EQ(shader->GetNumPasses(), shader->GetNumPasses(1)) << "list 1 is current";
    }
}

// The slots are addresses inside the compiled stages, not copies of texture indices. The test
// first checks which entries they point at, then writes through them as a renderer would, and
// finally destroys the shader to see who still owns the texture.
TEST_F(cShaderCompileTest, LightMapSlotsAddressTheLightMapEntriesAndAreResetOnDestruction)
{
    // With a single stage the compiler's light map cannot share the pass of a.tga, so the two
    // light-map entries end up in different passes and give two slots to tell apart.
    SetDevice(1, {});
    cShader* shader = Compile("BeginShader() LightMap() BeginStage() Texture('a.tga') "
                              "Texture('* Type: LightMapTexture') EndStage() EndShader()");
    // The script's own light-map entry marks its stage (left out of list 0)
    // and the compiler's light-map stage follows in a second pass.
    EXPECT_EQ(Passes(shader, 1), (tStrings{"A.TGA:0 | opaque", "LM:0 | 0,2 ffffff"}));
    // List 0 keeps the pass although its only stage was left out, so code that walks it must cope
    // with a pass of no stages.
    EXPECT_EQ(Passes(shader, 0), tStrings{"| opaque"});
    // Fatal on a mismatch because the next lines index slots 0 and 1.
    ASSERT_EQ(shader->GetNumLightMapTextures(), 2);
    // Slot 0 is the second texture of the first pass's stage, the entry written in the script
    // after a.tga. Slot 1 is the first texture of the stage the compiler added.
    EXPECT_EQ(shader->GetLightMapTexture(0), shader->GetPass(1, 0)->GetStage(0)->GetTextureAddr(1));
    EXPECT_EQ(shader->GetLightMapTexture(1), shader->GetPass(1, 1)->GetStage(0)->GetTextureAddr(0));

    // The backend writes a surface's light map into the slots; destroying
    // the shader must not release it.
    unsigned int pixels[4] = {1, 2, 3, 4};
    const int lightMap = textureManager->LoadTextureFromMemory("*Surface", TEXTURE_LIGHTMAP, pixels, 2, 2);
    // Read before the shader is deleted, as the stage that holds the index goes with it.
    const int file = shader->GetPass(1, 0)->GetStage(0)->GetTexture(0);
    ASSERT_GE(lightMap, 0);
    // The index is stored without taking a reference, so the stages now name a texture they do not
    // own.
    for (int i = 0; i < shader->GetNumLightMapTextures(); ++i)
        *shader->GetLightMapTexture(i) = lightMap;
    EXPECT_EQ(shader->GetPass(1, 1)->GetStage(0)->GetCurrentTexture(), lightMap);
    // Destruction has to empty the slots before the stages release their textures. If it did not,
    // the two slots would give back references that were never taken, and the light map's only
    // reference, the one from loading it, would be lost.
    Delete(shader);
    ASSERT_NE(textureManager->GetTexture(lightMap), nullptr);
    EXPECT_EQ(textureManager->GetTexture(lightMap)->GetRef(), 1);
    EXPECT_EQ(textureManager->GetTexture(file), nullptr) << "the file texture went with its only holder";
}

// The first part reads back the shader-wide settings of one script. The table then checks the
// blend bits and the flags that are worked out from the stages and their textures rather than set
// by a call.
TEST_F(cShaderCompileTest, SettingsBlendBitsAndTextureSurvey)
{
    // Shader-wide settings come from the description's state.
    const cShader* wall = Compile("BeginShader() UserFlags(5) BufferType(SHADER_MESH) Material(3) TessSize(0.5) "
                                  "GeometryCompileMethod(RW_METHOD_TRILIST) DontCastShadows() S('a.tga', 0) "
                                  "EndShader()");
    EXPECT_EQ(wall->GetUserFlags(), 5u);
    EXPECT_EQ(wall->GetBufferType(), 2u);
    EXPECT_EQ(wall->GetMaterial(), 3);
    EXPECT_EQ(wall->GetTessSize(), 0.5f);
    EXPECT_EQ(wall->GetGeometryCompileMethod(), RW_METHOD_TRILIST);
    EXPECT_EQ(wall->GetFlags(), unsigned(SHADER_FLAG_NOSHADOWS));
    EXPECT_EQ(wall->GetBlend(), 0u);

    struct tCase
    {
        const char* stages;
        // Bit 1 stands for blending with the frame and bit 2 for the alpha test. A blended shader
        // with an alpha texture gives 1 + 2 = 3; the explicit alpha test with a ONE, ZERO pair
        // keeps only 2.
        unsigned blend;
        unsigned flags;
    };
    const char* alpha = "BeginStage() Texture('b.tga') AlphaSource() EndStage() ";
    const std::string blended = std::string("BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) "
                                            "DestBlend(SHADER_INVSRCALPHA) EndBlend() ") + alpha;
    const tCase cases[] = {
        // An alpha texture in a blended shader adds the alpha test; in an opaque one nothing.
        {blended.c_str(), 3, 0},
        {alpha, 0, 0},
        // A pair that replaces is no blend; a first stage with an operation is one.
        {"BeginBlend(SHADER_BLEND + SHADER_ALPHATEST) SrcBlend(SHADER_ONE) DestBlend(SHADER_ZERO) EndBlend() "
         "BeginStage() Texture('b.tga') AlphaSource() EndStage()",
         2, 0},
        {"BeginStage() Texture('b.tga') AlphaSource() StageOp(SHADER_ADD) EndStage()", 3, 0},
        // Render targets and cube maps mark the shader.
        {"S('a.tga', 0) BeginStage() Texture('* Type: TargetTexture Name: Mirror Width: 64 Height: 64') "
         "StageOp(SHADER_MODULATE) EndStage()",
         0, SHADER_FLAG_TARGET},
        {"S('a.tga', 0) BeginStage() Texture('* Format: CubeMap Name: a.tga b.tga c.tga d.tga a.tga b.tga') "
         "StageOp(SHADER_MODULATE) EndStage()",
         0, SHADER_FLAG_CUBE},
    };
    for (const tCase& c : cases)
    {
        const std::string body = std::string("BeginShader() ") + c.stages + " EndShader()";
        const cShader* shader = Compile(body);
        EXPECT_EQ(shader->GetBlend(), c.blend) << body;
        EXPECT_EQ(shader->GetFlags(), c.flags) << body;
        if (c.flags & SHADER_FLAG_TARGET)
        {
            // The target texture is the script's second stage, so this relies on the fixture's
            // device holding both stages in one pass.
            const int index = shader->GetPass(1, 0)->GetStage(1)->GetTexture(0);
            EXPECT_EQ(shader->GetRenderTarget(), textureManager->GetTexture(index)->GetRenderTarget());
        }
    }
}

// Functions that follow a parameter are gathered in one list per parameter, and ApplyParam
// evaluates a list only when its parameter has changed. The test counts the lists, walks through
// parameter changes, and then plants a false value to show which calls leave it alone.
TEST_F(cShaderCompileTest, ParameterFunctionsAreListedOnceAndFollowOnlyChanges)
{
    cShader* shader = Compile(R"(
BeginShader()
BeginStage()
  Texture('a.tga') Texture('b.tga')
  TextureAnimationIndex('SAWTOOTHPARAM', 0, 1, 1, 0)
  ColorGen(SHADER_CUSTOM)
  MaterialDiffuse('PARAM', 1, 0, 'PARAM', 1, 0, 1, 'PARAM2', 2, 0)
  MaterialEmissive('PARAM2', 100, 0, 0, 0)
  Rotate(0.5, 0.5, 'PARAM', 90, 0)
EndStage()
BeginBlend(SHADER_ALPHATEST) AlphaCompare(64) EndBlend()
BeginVertexDef() DefFunc(SHADER_COMPONENT_X, 'SINPARAM2', 0, 1, 1, 0) EndVertexDef()
EndShader())");
    // PARAM(1, 0) is one shared function, listed once; the sawtooth index, the rotation's
    // PARAM(90, 0); PARAM2(2, 0), the emissive PARAM2(100, 0) and the vertex term. The
    // constant alpha reference follows nothing.
    EXPECT_EQ(shader->GetParamFunctions(), 1);
    // PARAM(1, 0) is written for two diffuse components. Four here would mean that equal functions
    // are no longer shared.
    EXPECT_EQ(shader->GetNumParamFunctions(), 3);
    EXPECT_EQ(shader->GetNumParam2Functions(), 3);
    const cShaderColorGen* colorGen = shader->GetPass(0)->GetColorGen();
    ASSERT_NE(colorGen, nullptr);
    EXPECT_EQ(colorGen->GetUserDiffuseState(), 0);

    const cShaderStage* stage = shader->GetPass(0)->GetStage(0);
    const int a = stage->GetTexture(0);
    const int b = stage->GetTexture(1);
    struct tStep
    {
        float param;
        float param2;
        float red;        // diffuse red: PARAM(1, 0) of param
        float emissive;   // PARAM2(100, 0) of param 2
        int texture;
    };
    // The order matters, because each step starts from the state the previous one left. The third
    // step changes only param 2 and the fourth only param. PARAM2(100, 0) at 0.5 gives 50, and the
    // texture index falls on a at 0.25 and on b at 0.75.
    const tStep steps[] = {
        {0.25f, 0.0f, 0.25f, 0.0f, a},
        {0.75f, 0.0f, 0.75f, 0.0f, b},
        {0.75f, 0.5f, 0.75f, 50.0f, b},
        {0.25f, 0.5f, 0.25f, 50.0f, a},
    };
    for (const tStep& s : steps)
    {
        shader->SetParam(s.param);
        shader->SetParam2(s.param2);
        // SetParam and SetParam2 are followed by this call before anything is read, since it is
        // what evaluates the functions.
        shader->ApplyParam();
        EXPECT_FLOAT_EQ(colorGen->GetDiffuse(1)->GetValue(), s.red);
        EXPECT_FLOAT_EQ(colorGen->GetEmissive(0)->GetValue(), s.emissive);
        // The cast is needed because GetCurrentTexture is not a const method, while the stage was
        // fetched through a const pointer.
        EXPECT_EQ(const_cast<cShaderStage*>(stage)->GetCurrentTexture(), s.texture);
    }
    // Only a change evaluates: a value written behind ApplyParam's back stays
    // until the parameter it follows changes.
    colorGen->GetDiffuse(1)->SetValue(-1.0f);
    EXPECT_EQ(shader->GetPass(0)->GetBlend()->GetAlphaCompare()->GetValue(), 64.0f);
    // Neither parameter was set since the last call, so the -1, which PARAM(1, 0) cannot give for
    // the values used here, has to survive.
    shader->ApplyParam();
    EXPECT_EQ(colorGen->GetDiffuse(1)->GetValue(), -1.0f);
    shader->SetParam2(0.25f);
    shader->ApplyParam();
    EXPECT_EQ(colorGen->GetDiffuse(1)->GetValue(), -1.0f) << "param 2 alone does not touch the param functions";
    EXPECT_FLOAT_EQ(colorGen->GetEmissive(0)->GetValue(), 25.0f);
}

// Two shaders with different names refer to one pipeline class. The instance is shared and counted
// by reference, while the script values (textures, functions, states) are read from the shader.
// Deleting the shaders one after the other shows when the instance goes.
TEST_F(cShaderCompileTest, ShadersNamingOnePipelineShareItsInstance)
{
    const char* body = R"(
BeginShader()
S('a.tga', 0)
BeginPipeline('TestPipeline')
  DrawingState(1, 42) DrawingState(2, -1)
  SetParam(1, 'PARAM', 2, 0)
  BeginStage() Texture('b.tga') EndStage()
  BeginStage() Texture('c.tga') EndStage()
  BeginStage() Texture('d.tga') EndStage()
EndPipeline()
EndShader())";
    cShader* first = Compile(body, "First");
    cShader* second = Compile(body, "Second");
    cRenderPipeline* pipeline = first->GetRenderPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(second->GetRenderPipeline(), pipeline);
    // One reference for each shader.
    EXPECT_EQ(pipeline->GetRef(), 2);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 1);
    EXPECT_STREQ(pipeline->GetSupportedStreamDataType(1), "RSDRigidXBOX");

    // Two of three script stages (the class's maximum), function 0 the
    // class default and 1 the script's, states 0 and 2 defaults, 1 the script's.
    const cRenderPipelineScriptParam* script = first->GetRenderPipelineScriptParam();
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->GetNumTextures(), 2);
    EXPECT_STREQ(textureManager->GetTexture(script->GetTexture(0)->GetTexture(0))->GetName(), "B.TGA");
    EXPECT_STREQ(textureManager->GetTexture(script->GetTexture(1)->GetTexture(0))->GetName(), "C.TGA");
    ASSERT_EQ(script->GetNumFunctions(), 2);
    EXPECT_EQ(script->GetFunction(0)->GetValue(), 7.0f);
    EXPECT_EQ(script->GetFunction(1)->GetType(), SHADER_FUNCTION_PARAM);
    EXPECT_EQ(script->GetNumParam1Functions(), 1);
    EXPECT_EQ(first->GetNumParamFunctions(), 1) << "the pipeline's PARAM follows the shader parameter";
    EXPECT_EQ(script->GetState(0), 10u);
    EXPECT_EQ(script->GetState(1), 42u);
    // The script does name state 2, but with -1, and that leaves the class default of 12 in place.
    EXPECT_EQ(script->GetState(2), 12u);
    ASSERT_NE(first->GetRenderPipelineParam(), nullptr);
    EXPECT_EQ(first->GetRenderPipelineParam()->GetSize(), 16);
    EXPECT_EQ(first->GetRenderPipelineValueFloat(0), 1.5f);
    first->SetRenderPipelineValue(4, 3);
    EXPECT_EQ(first->GetRenderPipelineValueInt(4), 3);
    EXPECT_EQ(Passes(first, 1), tStrings{"A.TGA:0 | opaque"}) << "the passes are compiled all the same";

    first->SetParam(0.5f);
    first->ApplyParam();
    // The pipeline gets the shader's own state, which is how the 0.5 set above reaches it. The
    // script function was already evaluated by ApplyParam: PARAM(2, 0) of 0.5 is 1.
    pipeline->Process(nullptr, &first->GetState(), script, first->GetRenderPipelineParam(), i4x4);
    EXPECT_EQ(cTestPipeline::s_fProcessedParam, 0.5f);
    EXPECT_FLOAT_EQ(script->GetParam1Function(0)->GetValue(), 1.0f);

    // The pipeline pointer remains valid after this, because the second shader still holds its
    // reference.
    Delete(first);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 1);
    EXPECT_EQ(second->GetRenderPipeline(), pipeline);
    EXPECT_EQ(pipeline->GetRef(), 1);
    EXPECT_EQ(cTestPipeline::s_nDestroyed, 0);
    // This drops the last reference, so the pointer must not be used from here on; the remaining
    // checks go through the manager and the class's counters.
    Delete(second);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 0);
    EXPECT_EQ(cTestPipeline::s_nMade, 1);
    EXPECT_EQ(cTestPipeline::s_nDestroyed, 1);
}

// Each block breaks the pipeline part of a script in a different way. A pipeline that cannot be
// used leaves the shader without one, and its ordinary passes are compiled regardless.
TEST_F(cShaderCompileTest, PipelineFaultsAreLoggedAndTheShaderStillCompiles)
{
    // Too few stages for the class's minimum.
    cTestPipeline::s_nMinTextures = 3;
    const cShader* few = Compile("BeginShader() S('a.tga', 0) BeginPipeline('TestPipeline') BeginStage() "
                                 "Texture('b.tga') EndStage() BeginStage() Texture('c.tga') EndStage() "
                                 "EndPipeline() EndShader()",
                                 "Few");
    // The message is matched character for character, so a change to the logged wording has to be
    // made here as well.
    EXPECT_NE(LogText().find("[RENDER  ] Shader 'Few': pipeline 'TestPipeline' need 3 stages this could lead to a "
                             "crush\n"),
              std::string::npos);
    EXPECT_EQ(few->GetRenderPipeline(), nullptr);
    EXPECT_EQ(few->GetRenderPipelineScriptParam(), nullptr);
    EXPECT_EQ(renderPipelineManager->GetNumInstances(), 0);
    // The instance is made before its minimum is checked, and must be destroyed again when the
    // check fails.
    EXPECT_EQ(cTestPipeline::s_nDestroyed, 1);
    EXPECT_EQ(Passes(few, 1), tStrings{"A.TGA:0 | opaque"});

    // Fewer script functions than the class takes: the defaults, logged.
    cTestPipeline::s_nMinTextures = 0;
    const cShader* missing = Compile("BeginShader() S('a.tga', 0) BeginPipeline('TestPipeline') "
                                     "SetParam(0, 5) EndPipeline() EndShader()",
                                     "Missing");
    EXPECT_NE(LogText().find("Shader 'Missing' need 2 functions. Reseted to default !!!!!\n"), std::string::npos);
    ASSERT_NE(missing->GetRenderPipelineScriptParam(), nullptr);
    // The script gave function 0 the value 5, yet 7 is expected: when functions are missing, the
    // whole set falls back to the defaults, including the ones that were given.
    EXPECT_EQ(missing->GetRenderPipelineScriptParam()->GetFunction(0)->GetValue(), 7.0f);
    EXPECT_EQ(missing->GetRenderPipelineScriptParam()->GetFunction(1)->GetValue(), 8.0f);

    // A slot that validation emptied keeps the class default.
    const cShader* emptied = Compile("BeginShader() S('a.tga', 0) BeginPipeline('TestPipeline') "
                                     "SetParam(0, 'NOSUCH', 1) SetParam(1, 5) EndPipeline() EndShader()",
                                     "Emptied");
    ASSERT_NE(emptied->GetRenderPipelineScriptParam(), nullptr);
    EXPECT_EQ(emptied->GetRenderPipelineScriptParam()->GetFunction(0)->GetValue(), 7.0f);
    // Two slots were named, so the count is sufficient and only the emptied slot falls back; the
    // script's 5 stays.
    EXPECT_EQ(emptied->GetRenderPipelineScriptParam()->GetFunction(1)->GetValue(), 5.0f);

    // A class nobody registered.
    const cShader* unknown = Compile("BeginShader() S('a.tga', 0) BeginPipeline('testpipeline') EndPipeline() "
                                     "EndShader()");
    // The name differs from the registered one only in case, so class names are compared
    // case-sensitively.
    EXPECT_NE(LogText().find("Pipeline class is not register 'testpipeline'\n"), std::string::npos);
    EXPECT_NE(LogText().find("[RENDER  ] Pipeline 'testpipeline' could not be instanced this could lead to a leak\n"),
              std::string::npos);
    EXPECT_EQ(unknown->GetRenderPipeline(), nullptr);
    EXPECT_EQ(Passes(unknown, 1), tStrings{"A.TGA:0 | opaque"});
}

// Only passes whose diffuse colour is a user colour go into the record: the constant colour of
// pass 0 and the vertex colour of pass 2. The animated colour of pass 1 is skipped, so the second
// entry in the record belongs to pass 2.
TEST_F(cShaderCompileTest, UserDiffuseColoursRoundTripThePrecache)
{
    const char* body = R"(
BeginShader()
BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse(1, 0.5, 0.25, 0.125) EndStage()
EndPass()
BeginPass()
BeginStage() Texture('b.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse('SIN', 0, 1, 1, 0, 1, 1, 1) EndStage()
BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) DestBlend(SHADER_ONE) EndBlend()
EndPass()
BeginPass()
BeginStage() Texture('c.tga') ColorGen(SHADER_VERTEX_COLOR) EndStage()
BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) DestBlend(SHADER_ONE) EndBlend()
EndPass()
EndShader())";
    cShader* shader = Compile(body, "Lit");
    ASSERT_EQ(shader->GetNumPasses(), 3);
    EXPECT_EQ(shader->GetPass(1)->GetColorGen()->GetUserDiffuseState(), 0);
    // Two counted passes: 8 bytes of header and 16 per pass.
    ASSERT_EQ(shader->GetPrecacheSize(), 40);
    // Changed after compilation, so the record has to hold the current value and not the one the
    // script would produce again.
    shader->GetPass(2)->GetColorGen()->SetDiffuseValue(2, 0.75f);
    // Larger than the record and filled with a marker byte, so that a write beyond byte 40 shows
    // up.
    std::vector<unsigned char> block(64, 0xEE);
    shader->Precache(block.data());
    EXPECT_EQ(cShader::GetPrecacheRecordSize(block.data()), 40);
    EXPECT_EQ(block[40], 0xEE) << "nothing written past the size";

    // Compiled from the same script, because the entries carry no pass number and are matched to
    // the counted passes by order.
    cShader* rebuilt = Compile(body, "Lit");
    rebuilt->Restore(block.data());
    const float first[4] = {1, 0.5f, 0.25f, 0.125f};
    const float third[4] = {1, 1, 0.75f, 1};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(rebuilt->GetPass(0)->GetColorGen()->GetDiffuseValue(k), first[k]);
        EXPECT_EQ(rebuilt->GetPass(2)->GetColorGen()->GetDiffuseValue(k), third[k]);
    }

    // A record that holds fewer passes than the shader counts restores only
    // those; one that says it holds more is read only as far as its size.
    unsigned char shortRecord[24] = {};
    // The header is the record size followed by the pass count. It claims 5 passes, but 24 bytes
    // leave room for (24 - 8) / 16 = 1, and the size has to win or the read would run past the
    // array.
    const int32_t header[2] = {24, 5};
    memcpy(shortRecord, header, sizeof(header));
    const float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    memcpy(shortRecord + 8, values, sizeof(values));
    rebuilt->Restore(shortRecord);
    EXPECT_EQ(rebuilt->GetPass(0)->GetColorGen()->GetDiffuseValue(1), 0.5f);
    // Left over from the full record restored above, as the short one has no entry for this pass.
    EXPECT_EQ(rebuilt->GetPass(2)->GetColorGen()->GetDiffuseValue(2), 0.75f);
}

// With texture loading switched off a shader still counts as compiled, but both pass lists stay
// empty and callers must not expect a pass 0.
TEST_F(cShaderCompileTest, WithoutLoadingTexturesNoPassIsBuilt)
{
    cShader::m_bLoadTexture = 0;
    const cShader* shader = Compile("BeginShader() S('a.tga', 0) BeginVertexDef() DefFunc(SHADER_COMPONENT_Y, 1) "
                                    "EndVertexDef() EndShader()");
    EXPECT_EQ(shader->GetCompiled(), 1);
    EXPECT_EQ(shader->GetNumPasses(0), 0);
    EXPECT_EQ(shader->GetNumPasses(1), 0);
    ASSERT_NE(shader->GetVertexDeformation(), nullptr);
    EXPECT_EQ(shader->GetVertexDeformation()->GetNumFunctions(SHADER_COMPONENT_Y), 0) << "made but not filled";
    EXPECT_EQ(textureManager->GetNumTextures(), 0);
}

TEST_F(cShaderCompileTest, AStageThatFitsNoPassIsFatal)
{
    SetDevice(0, {});
    // Described stops short of compiling, so the exception can only come from the Compile call
    // below.
    cShader* shader = Described("BeginShader() S('a.tga', 0) EndShader()");
    EXPECT_THROW(shader->Compile(), cBackTraceException);
    EXPECT_NE(LogText().find("Excetion when adding the stage to pass\n"), std::string::npos);
    EXPECT_NE(LogText().find("cShader::AddInterfacePass"), std::string::npos);
    // The pass that could not take its stage must not remain in the list after the exception.
    EXPECT_EQ(shader->GetNumPasses(1), 0);
}

// The fixed-seed generators of random shader scripts (any calls, and
// scripts made to load): every shader compiles on a one-stage and two
// two-stage devices of different operation support, draws its parameters,
// textures, deformations and vertices, and is destroyed leaving no
// function, texture or pipeline behind.
TEST_F(cShaderCompileTest, RandomScriptsCompileOnEveryDevice)
{
    struct tDevice
    {
        int stages;
        std::initializer_list<int> ops;
    };
    // 400 seeds on these three devices make 1200 compilations, which is the total to hold the
    // counters at the end against.
    const tDevice devices[] = {{1, {}}, {2, {SHADER_ADD, SHADER_MODULATE, SHADER_ALPHABLEND}}, {2, {SHADER_DETAILOP}}};
    cTestPipeline::s_nMaxTextures = 1;
    int withPasses = 0, split = 0, withPipeline = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        const std::string pipeline = seed % 3 ? "TestPipeline" : "P";
        // Odd seeds take the generator of arbitrary calls and even seeds the one whose scripts are
        // made to load. The pipeline name is passed only to the latter, and is "P" for seeds
        // divisible by 3.
        const std::string text =
            seed % 2 ? RandomShaderScript(seed, "Random") : RandomCompilableShaderScript(seed, "Random", pipeline);
        ASSERT_EQ(Run(text), 0) << text;
        for (const tDevice& device : devices)
        {
            SetDevice(device.stages, device.ops);
            tShaderPtr shader(cShader::m_pInstanceFunction());
            // The script's calls act on whichever description is set here, so it must be set
            // before the Lua function runs and cleared afterwards; otherwise a later call could
            // write into a shader that has been destroyed.
            cShaderInterfaceScript::SetLoadInstance(shader->GetInterfaceScript(), "Random");
            lua_getglobal(L, "Random");
            lua_call(L, 0, 0);
            cShaderInterfaceScript::SetLoadInstance(nullptr, nullptr);
            // Has to come between running the script and compiling, which works from the processed
            // states.
            shader->ProcessInterfaceStates();
            shader->Compile();
            withPasses += shader->GetNumPasses(1) > 0;
            // Counts shaders that needed more passes than their script describes, that is, those
            // whose stages had to be spread out.
            split += shader->GetNumPasses(1) > shader->GetInterfaceScript()->GetNumPasses();
            withPipeline += shader->GetRenderPipeline() != nullptr;
            for (int group = 0; group < 2; ++group)
                for (int i = 0; i < shader->GetNumPasses(group); ++i)
                    ASSERT_LE(shader->GetPass(group, i)->GetNumStages(), device.stages) << text;
            // A new shader's slots are empty until someone writes a light map into them.
            for (int i = 0; i < shader->GetNumLightMapTextures(); ++i)
                ASSERT_EQ(*shader->GetLightMapTexture(i), TEXTURE_NO_INDEX) << text;

            shader->SetParam(0.5f);
            shader->SetParam2(0.25f);
            shader->ApplyParam();
            for (int i = 0; i < shader->GetNumPasses(); ++i)
                for (int s = 0; s < shader->GetPass(i)->GetNumStages(); ++s)
                {
                    cShaderStage* stage = shader->GetPass(i)->GetStage(s);
                    // A stage may have no textures, and then there is no current one to ask for.
                    if (stage->GetTextures())
                        stage->GetCurrentTexture();
                    m4x4 m = i4x4;
                    for (int d = 0; d < stage->GetNumTextureDeformation(); ++d)
                        stage->GetTextureDeformation(d)->Apply(m);
                }
            tVXMesh mesh[3] = {};
            // Source and destination are the same three vertices, so the deformation runs in
            // place.
            shader->Deform(&mesh[0].pos, &mesh[0].normal, &mesh[0].u, &mesh[0].pos, &mesh[0].normal,
                           sizeof(tVXMesh), 3);
        }
        // Checked after the device loop, when all three shaders of this seed have gone out of
        // scope; anything still counted was leaked by one of them.
        EXPECT_EQ(renderPipelineManager->GetNumInstances(), 0);
        EXPECT_EQ(m_pFunctions->GetNumFunctions(), 0) << text;
        EXPECT_EQ(textureManager->GetNumTextures(), 0) << text;
    }
    // The generators reach what they are for.
    EXPECT_GT(withPasses, 400);
    // Without these lower bounds the test would still pass if the generators produced nothing but
    // trivial shaders.
    EXPECT_GT(split, 50);
    EXPECT_GT(withPipeline, 50);
}

}   // namespace
