// Shader scripts through the Lua API: what a script's calls record in the
// description, the messages of misuse, spec reading, texture names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_test_support.h"

namespace {

using tLines = std::vector<std::string>;

const tShaderInterfaceTextureEntry& Entry(const cShaderInterfaceStage* stage, int i)
{
    return stage->m_pTexture->GetEntry(i);
}

// Entries can have no name at all, and building a std::string from a null pointer is undefined.
// The substitute text also keeps a missing name distinct from an empty one.
std::string EntryName(const tShaderInterfaceTextureEntry& e)
{
    return e.name ? e.name : "(null)";
}

// One script uses most of the calls, and the description is then read back part by part: state,
// first pass and its two stages, second pass, vertex deformation, pipeline. Neighbouring arguments
// mostly differ, so a value stored in the wrong place shows.
TEST_F(cShaderScriptTest, ScriptFillsTheWholeDescription)
{
    // Running the text just defines the function Wall; the shader calls inside it happen when Load
    // calls it by name. In the raw string the double backslash reaches Lua as an escape, so the
    // texture name holds a single one.
    ASSERT_EQ(Run(R"(
function Wall()
  BeginShader()
  UserFlags(5)
  BufferType(SHADER_MESH)
  Material(3)
  TessSize(0.5)
  GeometryCompileMethod(RW_METHOD_TRILIST)
  LightMap()
  DontCastShadows()
  SkyShader(1)
  Line() PolygonOffset(1, 2) BackShader("x") Mirror()
  Cull(SHADER_NONE)
  ZFunc(SHADER_LESS)
  ZWriteDisable()
  BeginStage()
    Texture("Textures\\Wall.tga")
    ColorGen(SHADER_CUSTOM)
    MaterialDiffuse(1, 0.5, "SIN", 0, 1, 2, 0.25, 1)
    MaterialEmissive(0.25, "Time", 1, 0, 0.75)
    MaterialSpecular(1, 2, 3)
    MaterialShines(8)
    Rotate(0.5, 0.5, "TIME", 90, 0)
    Translate("SAWTOOTH", 0, 1, 4, 0, 0)
    AddressMode(SHADER_CLAMP)
    StageOp(SHADER_MODULATE)
    PS2MipMapValues(-2.5, 3)
    AlphaSource()
  EndStage()
  BeginStage()
    Texture("* Type: TargetTexture Name: Mirror Width: 256 Height: 128")
    NoMipMap()
    MappingSource(SHADER_WORLD_ENV)
  EndStage()
  BeginBlend(SHADER_BLEND)
  SrcBlend(SHADER_ONE)
  DestBlend(SHADER_ONE)
  AlphaCompare(64)
  EndBlend()
  EndPass()
  BeginPass(2)
  FogDisable()
  BeginStage()
    VoidTexture(64, 32)
    TextureAnim(2, "a.tga", "b.tga")
    TextureAnimationIndex("SawTooth", 0, 1, 3, 0)
    Noresize()
  EndStage()
  EndPass()
  BeginVertexDef()
    DefFunc(SHADER_COMPONENT_Y, "WAVE", 1, 2, 0, 0, 1, 0)
    DefOp(SHADER_COMPONENT_Y, SHADER_MODULATE)
    DefFunc(SHADER_COMPONENT_Y, 0.5)
  EndVertexDef()
  BeginPipeline("GenericPipeline")
    DrawingState(2, 7)
    SetParam(1, "SIN", 0, 1, 4, 0)
    BeginStage()
      Texture("Textures/Bump.tga")
    EndStage()
  EndPipeline()
  EndShader()
end
)"),
              0);
    // Starts at -1 so that a 0 afterwards must have been written by Load.
    int result = -1;
    tDescription wall = Load("Wall", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), nullptr);   // EndShader: the load is complete
    // Line, PolygonOffset, BackShader, Mirror and the rest pass without a message, so old scripts
    // that use them still load.
    EXPECT_TRUE(TakeShaderLines().empty());

    const cShaderInterfaceState* state = wall->GetState();
    EXPECT_EQ(state->m_nUserFlags, 5u);
    EXPECT_EQ(state->m_nBufferType, 2u);
    EXPECT_EQ(state->m_nMaterial, 3);
    EXPECT_EQ(state->m_fTessSize, 0.5f);
    EXPECT_EQ(state->m_nGeometryCompileMethod, RW_METHOD_TRILIST);
    // The sum is 0x40 + 0x02 + 0x01. The 0x40 bit is the one StageCallsSetTheirFlags gets from a
    // clamped address mode or from Scale.
    EXPECT_EQ(state->m_nFlags, 0x43u);   // light map, no shadows, coordinates change

    ASSERT_EQ(wall->GetNumPasses(), 2);
    const cShaderInterfacePass* first = wall->GetPass(0);
    EXPECT_EQ(first->m_nCulling, SHADER_NONE);
    EXPECT_EQ(first->m_nDepthFunction, SHADER_LESS);
    // BeginShader opens this pass by itself; the script has no BeginPass for it, hence number 0.
    EXPECT_EQ(first->m_nPassNumber, 0);
    EXPECT_EQ(first->m_nFlags, unsigned(SHADER_PASS_NOZWRITE));
    EXPECT_EQ(first->m_pBlend->m_nMode, 1u);
    // BeginBlend has already put the alpha factors in place, so the SrcBlend and DestBlend calls
    // that follow it are what make this ONE, ONE. Called before BeginBlend they would be
    // overwritten.
    EXPECT_EQ(first->m_pBlend->m_nSrc, SHADER_ONE);
    EXPECT_EQ(first->m_pBlend->m_nDest, SHADER_ONE);
    EXPECT_EQ(Params(first->m_pBlend->m_pAlphaRef), std::vector<float>{64});
    ASSERT_EQ(first->GetNumStages(), 2);

    const cShaderInterfaceStage* wallStage = first->GetStage(0);
    ASSERT_EQ(wallStage->m_pTexture->GetNumEntries(), 1);
    EXPECT_EQ(EntryName(Entry(wallStage, 0)), "TEXTURES/WALL.TGA");
    // AlphaSource comes after Texture in the script and still reaches the entry, so the order of
    // these two calls inside a stage does not matter. Mip maps are on because the stage has no
    // NoMipMap.
    EXPECT_EQ(Entry(wallStage, 0).flags, unsigned(TEXTURE_ALPHA | TEXTURE_MIPMAP));
    EXPECT_EQ(Entry(wallStage, 0).width, -1);
    EXPECT_EQ(Entry(wallStage, 0).source, RENDER_TEXTURE_FILE);
    const cShaderInterfaceColorGen* gen = wallStage->m_pColorGen;
    EXPECT_EQ(gen->m_nMode, SHADER_CUSTOM);
    // The slots run four diffuse, three emissive, three specular, one shininess. The
    // MaterialDiffuse arguments 1, 0.5, "SIN", 0, 1, 2, 0.25, 1 fill four slots: a bare number
    // becomes a Constant, and SIN takes the next four numbers as its parameters.
    const struct
    {
        const char* name;
        std::vector<float> params;
    } slots[SHADER_COLORGEN_FUNCTIONS] = {
        {"Constant", {1}},    {"Constant", {0.5f}},        {"SIN", {0, 1, 2, 0.25f}}, {"Constant", {1}},
        {"Constant", {0.25f}}, {"Time", {1, 0}},           {"Constant", {0.75f}},     {"Constant", {1}},
        {"Constant", {2}},    {"Constant", {3}},           {"Constant", {8}},
    };
    for (int i = 0; i < SHADER_COLORGEN_FUNCTIONS; ++i)
    {
        EXPECT_EQ(Name(gen->m_pFunctions[i]), slots[i].name) << i;
        EXPECT_EQ(Params(gen->m_pFunctions[i]), slots[i].params) << i;
    }
    ASSERT_EQ(wallStage->m_listTextureDeformations.GetCount(), 2);
    const cShaderInterfaceTextureDeformation* rotate = wallStage->m_listTextureDeformations[0];
    EXPECT_EQ(rotate->m_nType, SHADER_TEXDEF_ROTATE);
    // Rotate stores three functions: the constants 0.5 and 0.5, then TIME with its two parameters
    // 90 and 0. Five arguments thus make three functions.
    ASSERT_EQ(rotate->m_listFunctions.GetCount(), 3);
    EXPECT_EQ(Params(rotate->m_listFunctions[1]), std::vector<float>{0.5f});
    EXPECT_EQ(Name(rotate->m_listFunctions[2]), "TIME");
    EXPECT_EQ(Params(rotate->m_listFunctions[2]), (std::vector<float>{90, 0}));
    const cShaderInterfaceTextureDeformation* translate = wallStage->m_listTextureDeformations[1];
    EXPECT_EQ(translate->m_nType, SHADER_TEXDEF_TRANSLATE);
    // SAWTOOTH consumes 0, 1, 4, 0, and the 0 that is left becomes the second function.
    EXPECT_EQ(Params(translate->m_listFunctions[0]), (std::vector<float>{0, 1, 4, 0}));
    EXPECT_EQ(Params(translate->m_listFunctions[1]), std::vector<float>{0});
    EXPECT_EQ(wallStage->m_nAddressMode, SHADER_CLAMP);
    EXPECT_EQ(wallStage->m_nOperation, SHADER_MODULATE);
    EXPECT_EQ(wallStage->m_fMipValue1, -2.5f);
    EXPECT_EQ(wallStage->m_nMipValue2, 3);
    EXPECT_EQ(wallStage->m_nFlags, unsigned(SHADER_STAGE_ALPHASOURCE));

    const cShaderInterfaceStage* mirror = first->GetStage(1);
    // A name that begins with a star is read as keys and values, so the size and the target flag
    // come from the text itself. The source is NONE because a render target has no file to load.
    const tShaderInterfaceTextureEntry& target = Entry(mirror, 0);
    EXPECT_EQ(EntryName(target), "MIRROR");
    EXPECT_EQ(target.flags, unsigned(TEXTURE_TARGET));   // NoMipMap: no 0x40
    EXPECT_EQ(target.width, 256);
    EXPECT_EQ(target.height, 128);
    EXPECT_EQ(target.source, RENDER_TEXTURE_NONE);
    EXPECT_EQ(mirror->m_nMappingSource, SHADER_WORLD_ENV);
    EXPECT_EQ(mirror->m_nFlags, unsigned(SHADER_STAGE_NOMIPMAP | SHADER_STAGE_ENVMAP));
    // This stage calls no ColorGen, and the generator it is built with stays at SHADER_DISABLE.
    EXPECT_EQ(mirror->m_pColorGen->m_nMode, SHADER_DISABLE);

    const cShaderInterfacePass* second = wall->GetPass(1);
    // The number is the argument of BeginPass and is independent of the position: this is pass
    // index 1 with number 2.
    EXPECT_EQ(second->m_nPassNumber, 2);
    EXPECT_EQ(second->m_nFlags, unsigned(SHADER_PASS_NOFOG));
    EXPECT_EQ(second->m_pBlend->m_nSrc, SHADER_ONE);   // untouched default
    EXPECT_EQ(second->m_pBlend->m_nDest, SHADER_ZERO);
    ASSERT_EQ(second->GetNumStages(), 1);
    const cShaderInterfaceStage* anim = second->GetStage(0);
    // VoidTexture adds one entry and TextureAnim appends two more to the same list, so the
    // animation runs over the void texture as well.
    ASSERT_EQ(anim->m_pTexture->GetNumEntries(), 3);
    // Finding the prefix at position 0 means the name starts with it. The number behind it depends
    // on how many void textures were made earlier, so it is left out of the comparison.
    EXPECT_EQ(EntryName(Entry(anim, 0)).rfind("DEFAULTVOIDTEXTURE", 0), 0u);
    EXPECT_EQ(Entry(anim, 0).source, RENDER_TEXTURE_NONE);
    EXPECT_EQ(Entry(anim, 0).width, 64);
    EXPECT_EQ(Entry(anim, 0).height, 32);
    EXPECT_EQ(EntryName(Entry(anim, 2)), "B.TGA");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Entry(anim, i).flags, unsigned(TEXTURE_NORESIZE | TEXTURE_MIPMAP)) << i;
    EXPECT_EQ(Name(anim->m_pTexture->m_pAnimationIndex), "SawTooth");
    // TextureAnim alone would have set the SawTooth parameters to 0, 1, 2, 0. The later
    // TextureAnimationIndex replaces that function, hence the 3.
    EXPECT_EQ(Params(anim->m_pTexture->m_pAnimationIndex), (std::vector<float>{0, 1, 3, 0}));

    const cShaderInterfaceVertexDeformation* vertex = wall->GetVertexDeformation();
    ASSERT_EQ(vertex->GetNumFunctions(SHADER_COMPONENT_Y), 2);
    EXPECT_EQ(Name(vertex->GetFunction(SHADER_COMPONENT_Y, 0)), "WAVE");
    EXPECT_EQ(Params(vertex->GetFunction(SHADER_COMPONENT_Y, 0)), (std::vector<float>{1, 2, 0, 0, 1, 0}));
    EXPECT_EQ(Params(vertex->GetFunction(SHADER_COMPONENT_Y, 1)), std::vector<float>{0.5f});
    ASSERT_EQ(vertex->GetNumOperations(SHADER_COMPONENT_Y), 1);
    EXPECT_EQ(vertex->GetOperation(SHADER_COMPONENT_Y, 0), SHADER_MODULATE);
    // Component Y has two functions and one operation, 3 together; the other components must stay
    // empty.
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
        EXPECT_EQ(vertex->GetNumFunctions(c) + vertex->GetNumOperations(c), c == SHADER_COMPONENT_Y ? 3 : 0) << c;

    const cShaderInterfacePipeline* pipeline = wall->GetRenderPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_STREQ(pipeline->GetName(), "GenericPipeline");
    // Setting state 2 makes the list three long. The gap at 0 reads as -1, and so does index 3
    // beyond the end, so a reader cannot tell an unset state from one outside the list.
    EXPECT_EQ(pipeline->GetNumStates(), 3);
    EXPECT_EQ(pipeline->GetState(0), -1);
    EXPECT_EQ(pipeline->GetState(2), 7);
    EXPECT_EQ(pipeline->GetState(3), -1);
    // SetParam at index 1 leaves slot 0 without a function, so callers must expect null between
    // set parameters.
    EXPECT_EQ(pipeline->GetFunction(0), nullptr);
    ASSERT_NE(pipeline->GetFunction(1), nullptr);
    EXPECT_EQ(Params(pipeline->GetFunction(1)), (std::vector<float>{0, 1, 4, 0}));
    ASSERT_EQ(pipeline->GetNumStages(), 1);
    ASSERT_EQ(pipeline->GetNumTextures(0), 1);
    // Asking for the textures of a stage that does not exist gives 0 and not an error.
    EXPECT_EQ(pipeline->GetNumTextures(1), 0);
    EXPECT_EQ(EntryName(pipeline->GetTexture(0, 0)), "TEXTURES/BUMP.TGA");
}

// A description's function is turned into a compiled one by the manager, which shares it between
// shaders when name and parameters agree. Case does not count ('sin' and 'SIN'), nor does the
// slot: one is diffuse, the other emissive.
TEST_F(cShaderScriptTest, EqualSpecsOfTwoShadersBecomeOneFunction)
{
    tDescription a = Shader("BeginShader() BeginStage() MaterialDiffuse('sin', 0, 1, 2, 0, 1, 1, 1) EndShader()", "A");
    tDescription b = Shader("BeginShader() BeginStage() MaterialEmissive('SIN', 0, 1, 2, 0, 1, 1) EndShader()", "B");
    cShaderFunction* fa = a->GetPass(0)->GetStage(0)->m_pColorGen->m_pFunctions[SHADER_COLORGEN_DIFFUSE]
                                  ->GetShaderFunction();
    cShaderFunction* fb = b->GetPass(0)->GetStage(0)->m_pColorGen->m_pFunctions[SHADER_COLORGEN_EMISSIVE]
                                  ->GetShaderFunction();
    EXPECT_EQ(fa, fb);
    EXPECT_EQ(fa->GetRef(), 2);
    EXPECT_EQ(fa->GetType(), SHADER_FUNCTION_SIN);
    // The constants in the other slots are not counted, because a compiled function is made on
    // request and GetShaderFunction was called for these two slots alone.
    EXPECT_EQ(m_pFunctions->GetNumFunctions(), 1);

    // A name the manager does not know becomes the shared constant 0.
    tDescription c = Shader("BeginShader() BeginStage() MaterialShines('Cosine', 1, 2) EndShader()", "C");
    // The description accepts the unknown name; the fallback happens here, when the compiled
    // function is asked for.
    cShaderFunction* unknown = c->GetPass(0)->GetStage(0)->m_pColorGen->m_pFunctions[SHADER_COLORGEN_SHINE]
                                       ->GetShaderFunction();
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetType(), SHADER_FUNCTION_CONSTANT);
    EXPECT_EQ(unknown->GetValue(), 0);
}

// The body is run as shader 'T', and the lines are compared as a whole, so their wording, number
// and order are all fixed.
struct tMisuse
{
    const char* body;
    tLines lines;
};

// A refused call logs and returns, and the script goes on, which is why a body with several faults
// yields several lines. A single call can log more than one: ColorGen after EndPass misses the
// pass, the stage and the colour generator in turn.
TEST_F(cShaderScriptTest, MisuseLogsOneLinePerFaultAndDoesNothing)
{
    const std::string T = "' from shader 'T'";
    // Two checks follow each other. Rotate(1) fails the argument count, 3 or more wanted.
    // Rotate('SIN', 1, 2, 3) passes it with four arguments, but SIN takes 1, 2 and 3 as its
    // parameters, nothing is left for the second function, and the message is 'Less parameters'.
    const tMisuse cases[] = {
        {"UserFlags(1)", {"'Internal error creation instance state not found' in function 'UserFlags'() from shader 'T'"}},
        {"BeginShader() EndPass() ColorGen(SHADER_VERTEX_LIGHT)",
         {"'Internal error creation instance pass not found' in function 'ColorGen'() from shader 'T'",
          "'Function was called outside a BeginStage()..EndStage()' in function 'ColorGen'() from shader 'T'",
          "'Internal error creation instance state colorgen not found' in function 'ColorGen'() from shader 'T'"}},
        {"BeginShader() EndBlend(1)",
         {"Invalid parameters in function 'EndBlend' (0(expected) '==' 1(recived)) from shader 'T'"}},
        {"BeginShader() EndBlend() SrcBlend(1)",
         {"'Function was not called inside BeginBlend()...EndBlend()' in function 'SrcBlend'() from shader 'T'"}},
        {"BeginShader() BeginStage() Rotate(1)",
         {"Invalid parameters in function 'Rotate' (3(expected) '>=' 1(recived)) from shader 'T'"}},
        {"BeginShader() BeginStage() Rotate('SIN', 1, 2, 3)",
         {"'Less parameters' in function 'Rotate'() from shader 'T'"}},
        {"BeginShader() BeginStage() TextureProjMatrixCurrentCamera(1, 2, 3)",
         {"Invalid parameters in function 'TextureProjMatrixCurrentCamera' (2(expected) '==' 3(recived)) from shader 'T'"}},
        {"BeginShader() BeginStage() MaterialShines({})", {"'Less parameters' in function 'MaterialShines'() from shader 'T'"}},
        {"BeginShader() BeginStage() Texture()",
         {"Invalid parameters in function 'Texture' (1(expected) '>=' 0(recived)) from shader 'T'"}},
        {"BeginShader() DefFunc(7, 1) DefOp(-1, 2)",
         {"'Component 7 outside 0 to 6' in function 'DefFunc'() from shader 'T'",
          "'Component -1 outside 0 to 6' in function 'DefOp'() from shader 'T'"}},
        {"BeginShader() DefFunc(0, {})", {"'Less parameters' in function 'DefFunc'() from shader 'T'"}},
        {"BeginShader() EndVertexDef() DefOp(0, 1)",
         {"'Function was not called inside BeginVertexDef()...EndVertexDef()' in function 'DefOp'() from shader 'T'"}},
        {"BeginShader() BeginPipeline('P') DrawingState(64, 1) SetParam(-1, 1) SetParam(63)",
         {"'Index 64 outside 0 to 63' in function 'DrawingState'() from shader 'T'",
          "'Index -1 outside 0 to 63' in function 'SetParam'() from shader 'T'",
          "Invalid parameters in function 'SetParam' (2(expected) '>=' 1(recived)) from shader 'T'"}},
        {"DrawingState(1, 1)",
         {"'Function was not called inside BeginPipeline()...EndPipeline()' in function 'DrawingState'() from shader 'T'"}},
        {"BeginShader() EndPass() BeginStage() NoMipMap()",
         {"'Internal error creation instance pass not found' in function 'BeginStage'() from shader 'T'",
          "'Internal error creation instance pass not found' in function 'NoMipMap'() from shader 'T'"}},
        // After EndShader every call is refused; the shader name is gone.
        {"BeginShader() EndShader() Cull(1)",
         {"'Internal error creation instance not found' in function 'Cull'() from shader ''",
          "'Internal error creation instance pass not found' in function 'Cull'() from shader ''"}},
        {"_ERRORMESSAGE({}) _ERRORMESSAGE('boom') _ERRORMESSAGE(12)",
         {"Shader error '(no message)' from shader 'T'", "Shader error 'boom' from shader 'T'",
          "Shader error '12' from shader 'T'"}},
    };
    for (const tMisuse& c : cases)
    {
        // Empties the log first, so a line left by the case before cannot be counted against this
        // one.
        TakeShaderLines();
        tDescription script = Shader(c.body, "T");
        EXPECT_EQ(TakeShaderLines(), c.lines) << c.body;
    }
}

// Mixes faulty calls with valid ones and looks at what is left. Calls refused by their first check
// leave no trace, while Scale and MaterialDiffuse pass that check and stop midway, so part of
// their effect remains.
TEST_F(cShaderScriptTest, RefusedCallsChangeNothing)
{
    tDescription script = Shader(R"(
UserFlags(9)
BeginShader()
EndBlend(1)
SrcBlend(SHADER_SRCCOLOR)
BeginStage()
Rotate(1)
Scale("SIN", 1, 2, 3)
MaterialDiffuse("SIN", 0, 1, 1, 0, 1, 1)
EndStage()
DefFunc(9, 1)
EndPass()
ColorGen(SHADER_VERTEX_LIGHT)
)");
    // UserFlags(9) ran before BeginShader, when there was no state to hold it, and the state made
    // afterwards starts at 0.
    EXPECT_EQ(script->GetState()->m_nUserFlags, 0u);
    const cShaderInterfacePass* pass = script->GetPass(0);
    EXPECT_EQ(pass->m_pBlend->m_nSrc, SHADER_SRCCOLOR);   // EndBlend(1) left the blend current
    const cShaderInterfaceStage* stage = pass->GetStage(0);
    // Rotate(1) was refused by its count, and Scale lost its functions because SIN took the three
    // numbers, so neither adds an entry.
    EXPECT_EQ(stage->m_listTextureDeformations.GetCount(), 0);
    // Scale passed its count check: the state bit is set even though its specs ran out.
    EXPECT_EQ(script->GetState()->m_nFlags, unsigned(SHADER_STATE_DEFORMS));
    // The diffuse specs read before the arguments ran out stay; slot 3 keeps its default.
    const cShaderInterfaceColorGen* gen = stage->m_pColorGen;
    EXPECT_EQ(Name(gen->m_pFunctions[0]), "SIN");
    // SIN takes 0, 1, 1, 0, the last two numbers fill slots 1 and 2, and slot 3 finds no argument.
    // The slots are written one by one as they are read and not rolled back.
    EXPECT_EQ(Params(gen->m_pFunctions[0]), (std::vector<float>{0, 1, 1, 0}));
    EXPECT_EQ(Params(gen->m_pFunctions[1]), std::vector<float>{1});
    EXPECT_EQ(Params(gen->m_pFunctions[2]), std::vector<float>{1});
    EXPECT_EQ(Params(gen->m_pFunctions[3]), std::vector<float>{1});
    // ColorGen was called after EndPass, when neither a pass nor a stage was current, so it could
    // not reach back into the closed stage.
    EXPECT_EQ(gen->m_nMode, SHADER_DISABLE);
    // Component 9 is outside 0 to 6. Looking at all components shows that the call did not land in
    // some other one either.
    for (int c = 0; c < SHADER_COMPONENTS; ++c)
        EXPECT_EQ(script->GetVertexDeformation()->GetNumFunctions(c), 0);
    // No EndShader: the load stays open.
    EXPECT_EQ(cShaderInterfaceScript::GetLoadInstance(), script.get());

    // Rotate with one argument: refused before it sets anything.
    tDescription rotate = Shader("BeginShader() BeginStage() Rotate(1) EndShader()", "R");
    EXPECT_EQ(rotate->GetState()->m_nFlags, 0u);
}

struct tSpecCase
{
    const char* args;
    // One entry for each diffuse slot, since the arguments are put into a MaterialDiffuse call.
    const char* names[4];
    std::vector<float> params[4];
};

// A bare number is a Constant. A known name takes a fixed number of parameters, such as 2 for
// TIME, 4 for SIN and 6 for DOUBLESINPARAM2, but stops early at a string that is no number.
// KeyFrame, the table functions and unknown names first read a count of pairs.
TEST_F(cShaderScriptTest, SpecsConsumeTheirArgumentsByKind)
{
    // 'KeyFrame', 2 takes two pairs, so 0, 1, 1, 2 belong to it and 7, 8, 9 fill the remaining
    // slots. 'Foo', 1 takes the pair 7, 8, and '10' counts as the number 10. A count of 0 or -3
    // takes nothing. Numbers beyond the range of a float become infinities.
    const tSpecCase cases[] = {
        {"'TIME', 1, 2, 3, 4, 5", {"TIME", "Constant", "Constant", "Constant"}, {{1, 2}, {3}, {4}, {5}}},
        {"'KeyFrame', 2, 0, 1, 1, 2, 7, 8, 9", {"KeyFrame", "Constant", "Constant", "Constant"},
         {{0, 1, 1, 2}, {7}, {8}, {9}}},
        {"'Foo', 1, 7, 8, '10', 11, 12", {"Foo", "Constant", "Constant", "Constant"}, {{7, 8}, {10}, {11}, {12}}},
        {"'SIN', 1, 2, 'time', 3, 4, 5, 6, 7", {"SIN", "time", "Constant", "Constant"}, {{1, 2}, {3, 4}, {5}, {6}}},
        {"'TABLEPARAM2', 0, 5, 6, 7", {"TABLEPARAM2", "Constant", "Constant", "Constant"}, {{}, {5}, {6}, {7}}},
        {"'TABLE', -3, 5, 6, 7", {"TABLE", "Constant", "Constant", "Constant"}, {{}, {5}, {6}, {7}}},
        {"1e300, -1e300, 0/0, 'Wave'", {"Constant", "Constant", "Constant", "Wave"}, {{INFINITY}, {-INFINITY}, {NAN}, {}}},
        // Longer names and parameter lists than a function keeps inside, and
        // a slot loaded again (long name and short list, then the reverse).
        {"'DOUBLESINPARAM2', 1, 2, 3, 4, 5, 6, 7, 8, 9", {"DOUBLESINPARAM2", "Constant", "Constant", "Constant"},
         {{1, 2, 3, 4, 5, 6}, {7}, {8}, {9}}},
        {"'INVSAWTOOTHPARAM2', 1, 2, 3, 4, 5, 6, 7) MaterialDiffuse('KEYFRAME', 3, 0, 1, 1, 2, 2, 3, 9, 8, 7",
         {"KEYFRAME", "Constant", "Constant", "Constant"}, {{0, 1, 1, 2, 2, 3}, {9}, {8}, {7}}},
    };
    for (const tSpecCase& c : cases)
    {
        // The arguments are pasted in as text, so the last row can close the call and open a
        // second MaterialDiffuse on the same stage, which loads the slots a second time.
        tDescription script =
                Shader(std::string("BeginShader() BeginStage() MaterialDiffuse(") + c.args + ") EndShader()");
        const cShaderInterfaceColorGen* gen = script->GetPass(0)->GetStage(0)->m_pColorGen;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Name(gen->m_pFunctions[i]), c.names[i]) << c.args << " slot " << i;
            const std::vector<float> got = Params(gen->m_pFunctions[i]);
            // Stops the test on a different length, because the loop below uses one index for both
            // vectors.
            ASSERT_EQ(got.size(), c.params[i].size()) << c.args << " slot " << i;
            for (size_t k = 0; k < got.size(); ++k)
            {
                // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right
                // result.
                if (std::isnan(c.params[i][k]))
                    EXPECT_TRUE(std::isnan(got[k])) << c.args;
                else
                    EXPECT_EQ(got[k], c.params[i][k]) << c.args << " slot " << i;
            }
        }
        // Arguments left over after the fourth slot are ignored without a message: in the 'SIN',
        // 'time' row the final 7 is not used.
        EXPECT_TRUE(TakeShaderLines().empty()) << c.args;
    }
}

struct tNameCase
{
    const char* text;
    // A null pointer here means the entry has no name; an empty string means it has one of length
    // zero, as the last row expects.
    const char* name;
    unsigned flags;
    int width, height;
    _tRenderTextureLoadingSource source;
};

// Text without a star is a file name: it is put in upper case and its backslashes become slashes.
// With a star anywhere in it, the text is split at spaces and colons and read as keys and values,
// again without regard to case.
TEST_F(cShaderScriptTest, TextureNamesParseIntoEntries)
{
    const _tRenderTextureLoadingSource F = RENDER_TEXTURE_FILE, N = RENDER_TEXTURE_NONE;
    // Flags of several keys add up: DXT5 0x2000 and CubeMap 0x4 make 0x2004. The format in force
    // when Name is read decides how many names it takes, up to six for a cube map, each followed
    // by a space. Numbers are read as far as they go, so 7x is 7, and too large a width stops at
    // 2147483647.
    const tNameCase cases[] = {
        {"Textures\\Sub\\Wall.tga", "TEXTURES/SUB/WALL.TGA", 0, -1, -1, F},
        {"* Type: TargetTexture Name: Mirror", "MIRROR", 0x2, -1, -1, N},
        {"* Type: TargetTextureAndZBuffer Name: m", "M", 0xA, -1, -1, N},
        {"* Type: VoidTexture Name: v Width: 16 Height: 8", "V", 0, 16, 8, N},
        {"* Type: FileTexture Name: f", "F", 0, -1, -1, F},
        {"* Type: FileTextureDXT1 Name: f", "F", 0x800, -1, -1, F},
        {"* Type: FileTextureDXT3 Name: f", "F", 0x1000, -1, -1, F},
        {"* Type: FileTextureDXT5 Name: f", "F", 0x2000, -1, -1, F},
        {"* Type: LightMapTexture", nullptr, 0x10, -1, -1, F},
        {"* Type: TargetTexture Type: LightMapTexture", nullptr, 0x12, -1, -1, N},   // leaves the source
        {"* Format: FrontBuffer Name: f", "F", 0x100, -1, -1, F},
        {"* Format: EnvBump Name: f", "F", 0x200, -1, -1, F},
        {"* Format: LumEnvBump Name: f", "F", 0x400, -1, -1, F},
        {"* Type: FileTextureDXT5 Format: CubeMap Name: a b c d e f", "A B C D E F ", 0x2004, -1, -1, F},
        {"* Name: a b c d e f Format: CubeMap", "A", 0x4, -1, -1, F},   // one name in force when read
        {"* Format: CubeMap Format: Texture Name: a b", "A", 0, -1, -1, F},
        {"* Format: CubeMap Name: a b", "A B ", 0x4, -1, -1, F},       // fewer tokens, fewer names
        {"* Type:TargetTexture Name:x:Width:12", "X", 0x2, 12, -1, N},
        {"*Type:TargetTexture Name:x", "X", 0, -1, -1, F},   // "*TYPE" is no key
        {"* type: targettexture NAME: y", "Y", 0x2, -1, -1, N},
        {"* Width: big Height: 7x", nullptr, 0, -1, 7, F},
        {"* Width: 99999999999 Height: -4", nullptr, 0, 2147483647, -4, F},
        {"* Type: Nonsense Format: Odd Name: n", "N", 0, -1, -1, F},
        {"* Name: one Name: two", "TWO", 0, -1, -1, F},
        {"* Name:", nullptr, 0, -1, -1, F},            // a key without its value ends the parse
        {"* Type: TargetTexture Width", nullptr, 0x2, -1, -1, N},
        {"name*with star Width: 3", nullptr, 0, 3, -1, F},
        {"", "", 0, -1, -1, F},
    };
    for (const tNameCase& c : cases)
    {
        // The entry returned here is not owned by any texture, so the caller has to free its name,
        // as is done at the end of the loop.
        tShaderInterfaceTextureEntry e = cShaderInterfaceTexture::GetTexture(c.text);
        EXPECT_EQ(EntryName(e), c.name ? c.name : "(null)") << c.text;
        EXPECT_EQ(e.flags, c.flags) << c.text;
        EXPECT_EQ(e.width, c.width) << c.text;
        EXPECT_EQ(e.height, c.height) << c.text;
        EXPECT_EQ(e.source, c.source) << c.text;
        quietsfree(e.name);
    }

    // Names of any length are kept whole.
    const std::string longName = std::string(3000, 'a') + ".tga";
    tShaderInterfaceTextureEntry plain = cShaderInterfaceTexture::GetTexture(longName.c_str());
    // 3000 letters and the four of ".tga" give 3004, with nothing cut off.
    EXPECT_EQ(CrtStrlen(plain.name), longName.size());
    quietsfree(plain.name);
    const std::string longCube = "* Format: CubeMap Name: " + std::string(700, 'b') + " " + std::string(700, 'c');
    tShaderInterfaceTextureEntry cube = cShaderInterfaceTexture::GetTexture(longCube.c_str());
    // Two names of 700 letters, each with its trailing space, make 1402 characters, so the joined
    // cube map name is kept whole as well.
    EXPECT_EQ(EntryName(cube), std::string(700, 'B') + " " + std::string(700, 'C') + " ");
    quietsfree(cube.name);
}

// Three stages cover the ways a texture list is filled: plain and void textures, a mirrored
// animation and a running one. A last shader then checks that void texture numbers continue.
TEST_F(cShaderScriptTest, TextureCallsAddNamesAndAnimation)
{
    tDescription script = Shader(R"(
BeginShader()
BeginStage()
  Texture("Mixed\\Case.Tga", 12, {}, 0.5, nil)
  VoidTexture(128, 64)
  VoidTexture(1, 2)
EndStage()
BeginStage()
  TextureAnimMirror(4, "x.tga", {}, "y.tga")
  NoMipMap()
  AlphaSource()
EndStage()
BeginStage()
  TextureAnim(0.5, "z.tga", "w.tga")
EndStage()
EndShader()
)");
    const cShaderInterfacePass* pass = script->GetPass(0);
    const cShaderInterfaceStage* first = pass->GetStage(0);
    // The void-texture counter runs for the whole module: numbers follow on.
    ASSERT_EQ(first->m_pTexture->GetNumEntries(), 5);
    const std::string prefix = "DEFAULTVOIDTEXTURE";
    ASSERT_EQ(EntryName(Entry(first, 3)).rfind(prefix, 0), 0u);
    // The first number depends on the void textures made by earlier tests, so it is read from the
    // entry, and the later names are checked relative to it.
    const int number = std::stoi(EntryName(Entry(first, 3)).substr(prefix.size()));
    const std::vector<std::string> names = {"MIXED/CASE.TGA", "12", "0.5", prefix + std::to_string(number),
                                            prefix + std::to_string(number + 1)};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(EntryName(Entry(first, i)), names[i]);
        EXPECT_EQ(Entry(first, i).flags, unsigned(TEXTURE_MIPMAP)) << i;   // EndStage's default
    }
    EXPECT_EQ(Entry(first, 3).width, 128);
    EXPECT_EQ(Entry(first, 3).height, 64);
    EXPECT_EQ(Entry(first, 3).source, RENDER_TEXTURE_NONE);
    EXPECT_EQ(Entry(first, 4).width, 1);
    EXPECT_EQ(Params(first->m_pTexture->m_pAnimationIndex), std::vector<float>{0});   // default: constant 0

    const cShaderInterfaceStage* mirrored = pass->GetStage(1);
    // The empty table between the two names is skipped and leaves no gap in the list.
    ASSERT_EQ(mirrored->m_pTexture->GetNumEntries(), 2);
    EXPECT_EQ(EntryName(Entry(mirrored, 1)), "Y.TGA");
    EXPECT_EQ(Entry(mirrored, 0).flags, unsigned(TEXTURE_ALPHA));   // NoMipMap: no mip maps
    EXPECT_EQ(Name(mirrored->m_pTexture->m_pAnimationIndex), "Triangle");
    // The first argument of the animation call lands in the third parameter, 4 here and 0.5 for
    // the next stage. The mirrored form differs just in using Triangle, which runs back down,
    // where TextureAnim uses SawTooth.
    EXPECT_EQ(Params(mirrored->m_pTexture->m_pAnimationIndex), (std::vector<float>{0, 1, 4, 0}));

    const cShaderInterfaceStage* animated = pass->GetStage(2);
    EXPECT_EQ(Name(animated->m_pTexture->m_pAnimationIndex), "SawTooth");
    EXPECT_EQ(Params(animated->m_pTexture->m_pAnimationIndex), (std::vector<float>{0, 1, 0.5f, 0}));

    // The void-texture counter runs across shaders.
    tDescription next = Shader("BeginShader() BeginStage() VoidTexture(8, 8) EndShader()", "Next");
    // The first script used up number and number + 1, so the next shader goes on at number + 2;
    // void textures of different shaders thus get different names.
    EXPECT_EQ(EntryName(Entry(next->GetPass(0)->GetStage(0), 0)), prefix + std::to_string(number + 2));
}

struct tFlagCase
{
    const char* call;
    // Both flag words are compared for equality, so a call that sets an extra bit fails just as
    // one that misses its own.
    unsigned state;
    unsigned stage;
};

// Some calls mark the stage, others the state of the whole shader, and some neither. Each row gets
// a new shader, so no bit can come from the row before.
TEST_F(cShaderScriptTest, StageCallsSetTheirFlags)
{
    // Wrap is the plain address mode and leaves no mark, while clamp and mirror set 0x40 on the
    // state. The four environment sources share stage bit 0x20, which WORLD_POS and PROJECTIVE do
    // not get. Scale marks the state, but Translate and TextureMatrix do not.
    const tFlagCase cases[] = {
        {"AddressMode(SHADER_WRAP)", 0, 0},
        {"AddressMode(SHADER_CLAMP)", 0x40, 0},
        {"AddressMode(SHADER_MIRROR)", 0x40, 0},
        {"MappingSource(SHADER_WORLD_ENV)", 0, 0x20},
        {"MappingSource(SHADER_ENV)", 0, 0x20},
        {"MappingSource(SHADER_PLANAR_ENV)", 0, 0x20},
        {"MappingSource(SHADER_WORLD_PLANAR_ENV)", 0, 0x20},
        {"MappingSource(SHADER_WORLD_POS)", 0, 0},
        {"MappingSource(SHADER_PROJECTIVE)", 0, 0},
        {"StageOp(SHADER_DETAILOP)", 0, 0x10},
        {"StageOp(SHADER_ADD)", 0, 0},
        {"NoMipMap()", 0, 0x02},
        {"Noresize()", 0, 0x04},
        {"AlphaSource()", 0, 0x01},
        {"Scale(1, 1, 0, 0)", 0x40, 0},
        {"Translate(1, 1)", 0, 0},
        {"TextureMatrix(1, 0, 0, 0, 1, 0, 0, 0, 1)", 0, 0},
    };
    for (const tFlagCase& c : cases)
    {
        tDescription script = Shader(std::string("BeginShader() BeginStage() ") + c.call + " EndStage() EndShader()");
        EXPECT_EQ(script->GetState()->m_nFlags, c.state) << c.call;
        EXPECT_EQ(script->GetPass(0)->GetStage(0)->m_nFlags, c.stage) << c.call;
        EXPECT_TRUE(TakeShaderLines().empty()) << c.call;
    }

    // Outside a stage NoMipMap marks the pass.
    tDescription pass = Shader("BeginShader() NoMipMap() BeginStage() EndStage() EndShader()");
    EXPECT_EQ(pass->GetPass(0)->m_nFlags, unsigned(SHADER_PASS_NOMIPMAP));
    // The mark on the pass is not copied to a stage opened later, so code that looks for it has to
    // ask both.
    EXPECT_EQ(pass->GetPass(0)->GetStage(0)->m_nFlags, 0u);
}

// BeginShader already opens a pass, and BeginPass takes that one over for as long as it has not
// been closed. After an EndPass each further BeginPass adds a pass, even if the one before is
// still open.
TEST_F(cShaderScriptTest, PassesFollowBeginShaderAndBeginPass)
{
    // In the second row both BeginPass calls fall on the pass BeginShader opened, which gives 1.
    // In the fifth the EndPass closes that pass first, so the same two calls add one each, and the
    // total is 3.
    const struct
    {
        const char* body;
        int passes;
    } cases[] = {
        {"BeginShader() BeginPass() EndPass() BeginPass() EndPass() EndShader()", 2},
        {"BeginShader() BeginPass() BeginPass() EndShader()", 1},
        {"BeginShader() EndShader()", 1},
        {"BeginShader() BeginShader() EndShader()", 2},
        {"BeginShader() EndPass() BeginPass() BeginPass() EndPass() EndShader()", 3},
        {"BeginPass() EndShader()", 1},   // without BeginShader the first BeginPass makes the pass
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shader(c.body)->GetNumPasses(), c.passes) << c.body;

    tDescription numbered =
            Shader("BeginShader() BeginPass(4) ZFunc(SHADER_ALWAYS) BeginBlend(SHADER_ALPHATEST) EndPass() EndShader()");
    // BeginPass(4) reused the pass that BeginShader opened, so it sits at index 0 and only its
    // number changed.
    const cShaderInterfacePass* pass = numbered->GetPass(0);
    EXPECT_EQ(pass->m_nPassNumber, 4);
    EXPECT_EQ(pass->m_nDepthFunction, SHADER_ALWAYS);
    EXPECT_EQ(pass->m_nCulling, SHADER_CCW);   // the default
    // BeginBlend sets the mode and the usual alpha factors.
    EXPECT_EQ(pass->m_pBlend->m_nMode, unsigned(SHADER_ALPHATEST));
    EXPECT_EQ(pass->m_pBlend->m_nSrc, SHADER_SRCALPHA);
    EXPECT_EQ(pass->m_pBlend->m_nDest, SHADER_INVSRCALPHA);
    EXPECT_EQ(Params(pass->m_pBlend->m_pAlphaRef), std::vector<float>{128});

    // A stage opened inside a pipeline description belongs to it, not to the pass.
    tDescription piped = Shader("BeginShader() BeginPipeline('P') BeginStage() EndStage() EndPipeline() "
                                "BeginStage() EndStage() EndShader()");
    // BeginStage looks at whether a pipeline is open. After EndPipeline the second stage goes to
    // the pass again, which gives one stage to each.
    EXPECT_EQ(piped->GetRenderPipeline()->GetNumStages(), 1);
    EXPECT_EQ(piped->GetPass(0)->GetNumStages(), 1);
}

// Opens a second pipeline while the first still has an open stage. The first is dropped together
// with that stage, so the stage calls that follow have nothing to work on and must be refused
// without touching the old stage.
TEST_F(cShaderScriptTest, ASecondPipelineReplacesTheFirstAndItsOpenStage)
{
    tDescription script = Shader(R"(
BeginShader()
BeginPipeline("First")
BeginStage()
Texture("a.tga")
BeginPipeline("Second")
Texture("b.tga")
Noresize()
SetParam(2, 1.5)
SetParam(2, 2.5)
EndShader()
)");
    const cShaderInterfacePipeline* pipeline = script->GetRenderPipeline();
    EXPECT_STREQ(pipeline->GetName(), "Second");
    // The one stage belonged to the first pipeline and went with it; the script opens none in the
    // second.
    EXPECT_EQ(pipeline->GetNumStages(), 0);
    EXPECT_EQ(Params(pipeline->GetFunction(2)), std::vector<float>{2.5f});   // replaced, the first deleted
    const tLines lines = TakeShaderLines();
    // The size is asserted because the lines are then read by index, up to 2. The two calls
    // compared are the ones made after the stage was dropped.
    ASSERT_EQ(lines.size(), 3u);   // the discarded stage is no longer current
    EXPECT_EQ(lines[0], "'Function was called outside a BeginStage()..EndStage()' in function 'Texture'() from shader 'Test'");
    EXPECT_EQ(lines[2], "'Function was called outside a BeginStage()..EndStage()' in function 'Noresize'() from shader 'Test'");
}

// Scripts see the interface as plain Lua globals, so both the spelling of the names, odd ones
// included, and the numbers behind them are fixed by the scripts that use them.
TEST_F(cShaderScriptTest, ApiFunctionsAndConstantsAreGlobalsOfACoreOnlyState)
{
    // The values are compared exactly. PI is the single precision value widened to double, which
    // is why its digits leave those of pi after 3.141592.
    const struct
    {
        const char* name;
        double value;
    } constants[] = {
        {"SHADER_BSP", 0}, {"SHADER_MESH", 2}, {"SHADER_FX", 1}, {"PI", 3.1415927410125732},
        {"SHADER_CCW", 2}, {"SHADER_ALWAYS", 7}, {"SHADER_VERTEX_COLOR", 8}, {"SHADER_WORLD_POS", 12},
        {"SHADER_PROJECTIVE", 5}, {"SHADER_WORLD_PROJECTIVE", 13}, {"SHADER_ALPHATEST", 2},
        {"SHADER_DESTCOLOR", 6}, {"SHADER_INVSRCCOLOR", 3}, {"SHADER_CLAMP", 2}, {"SHADER_MIRROR", 1},
        {"SHADER_LUMENVBUMP", 7}, {"SHADER_COMPONENT_NORMAL_Z", 6}, {"SHADER_AXISZ", 4}, {"SHADER_AXISV", 2},
        {"RW_METHOD_DEFALUT_IGNORE_WINDING_TRISTRIP", 1}, {"RW_METHOD_TUNNELING_INGNORE_WINDING_TRISTRIP", 8},
        {"RW_METHOD_TRILIST", 9}, {"SHADER_PIPELINE_OPTIMIZED", 2},
    };
    for (const auto& c : constants)
    {
        lua_getglobal(L, c.name);
        // lua_type is asked because lua_isnumber would also accept a string that reads as a
        // number.
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << c.name;
        EXPECT_EQ(lua_tonumber(L, -1), c.value) << c.name;
        // lua_getglobal pushes one value, so it is popped in each turn to keep the stack from
        // growing.
        lua_pop(L, 1);
    }
    for (const char* name : {"_ERRORMESSAGE", "BeginShader", "TextureAnimMirror", "TextureProjMatrixCurrentCamera",
                             "EndVertexDef", "EndShader"})
    {
        lua_getglobal(L, name);
        // Tells a registered C function from a global of the same name defined in Lua.
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
    // Scripts cannot run commands or load code: no library is there.
    for (const char* name : {"io", "os", "require", "loadlib", "dofile", "loadstring", "loadfile", "package", "debug"})
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    // With os being nil, indexing it raises a Lua error before anything can be called, so Run
    // reports failure. The file check confirms that no command ran.
    EXPECT_NE(Run("os.execute('touch escaped')"), 0);
    EXPECT_FALSE(Exists(m_dir + "/escaped"));
    // Drops whatever the failed script logged, so the comparison below sees the line of
    // ExportLoadingFuctions alone.
    TakeShaderLines();

    cShaderInterfaceScript::ExportLoadingFuctions(nullptr);   // logged, nothing else
    EXPECT_EQ(TakeShaderLines(), tLines{"ExportLoadingFuctions: no Lua state"});
}

}   // namespace
