// The compiled shader objects: defaults, the blend tables and fog colours,
// texture picking, and how a pass accepts script stages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "shader_compile_support.h"

namespace {

using cShaderObjectTest = cShaderCompileTest;

// Starts from a shader nothing has been compiled into, reads its defaults, then adds passes by
// hand to show how the calls that name a drawing group relate to those that leave it out.
TEST_F(cShaderObjectTest, ANewShaderHasItsDefaults)
{
    // The shader is created with one reference already counted, so the AddRef and DecRef further
    // down lift the count to 2 and bring it back to 1, leaving the shader alive for the rest of
    // the test.
    tShaderPtr shader(cShader::m_pInstanceFunction());
    EXPECT_EQ(shader->GetRef(), 1);
    EXPECT_EQ(shader->GetDuplicateModelShader(), -1);
    EXPECT_EQ(shader->GetNumLightMap(), -1);
    EXPECT_EQ(shader->GetDrawingGroup(), 1u);
    EXPECT_EQ(shader->GetNumPasses(0), 0);
    EXPECT_EQ(shader->GetNumPasses(1), 0);
    EXPECT_EQ(shader->GetGeometryCompileMethod(), RW_METHOD_PREPROCESS_IGNORE_WINDING_TRISTRIP);
    const tColor& colour = shader->GetMatColor();
    // Four channels at 1 add up to exactly 4 in floating point, so opaque white can be compared
    // without a tolerance.
    EXPECT_EQ(colour.r + colour.g + colour.b + colour.a, 4.0f);
    EXPECT_NE(shader->GetInterfaceScript(), nullptr);
    EXPECT_EQ(shader->GetCompiled(), 0);
    EXPECT_EQ(shader->GetNumLightMapTextures(), 0);
    EXPECT_EQ(shader->GetParamFunctions(), 0);
    EXPECT_EQ(shader->AddRef(), 2);
    EXPECT_EQ(shader->DecRef(), 1);

    // The drawing group picks the current pass list.
    shader->AddPass(0, cShaderPass::m_pInstanceFunction());
    // Group 0 holds one pass and group 1 two, so a count alone tells which group was read. Group 1
    // is current by default, hence 2 from the call without an argument.
    shader->AddPass(1, cShaderPass::m_pInstanceFunction());
    shader->AddPass(1, cShaderPass::m_pInstanceFunction());
    EXPECT_EQ(shader->GetNumPasses(), 2);
    shader->SetDrawingGroup(0);
    EXPECT_EQ(shader->GetNumPasses(), 1);
    EXPECT_EQ(shader->GetNumPasses(1), 2);
    EXPECT_EQ(shader->GetPass(0), shader->GetPass(0, 0));
    shader->SetDrawingGroup(1);
    EXPECT_EQ(shader->GetPass(1), shader->GetPass(1, 1));

    // Group 1 is still current here, so this is the first of its two passes, which nothing has
    // touched since it was made.
    const cShaderPass* pass = shader->GetPass(0);
    EXPECT_EQ(pass->GetCulling(), SHADER_CCW);
    EXPECT_EQ(pass->GetDepthFunction(), SHADER_LESSEQUAL);
    // ONE and ZERO are the replace pair: the new colour times 1 plus the frame times 0. The fog
    // value 255 is what a blend holds before a fog colour is set, and the tables below meet it
    // again for operations that choose none.
    const cShaderBlend blend;
    EXPECT_EQ(blend.GetType(), unsigned(SHADER_BLEND));
    EXPECT_EQ(blend.GetSrcBlend(), SHADER_ONE);
    EXPECT_EQ(blend.GetDstBlend(), SHADER_ZERO);
    EXPECT_EQ(blend.GetFogColor(), 255u);
    const cShaderColorGen colorGen;
    // State 1 means the diffuse colour is held as plain numbers, not as functions;
    // ConstantDiffuseFunctionsBecomePlainValues shows both states.
    EXPECT_EQ(colorGen.GetUserDiffuseState(), 1);
    EXPECT_EQ(colorGen.GetDiffuseValue(3), 1.0f);
}

struct tBlendCase
{
    // Kept as an int and cast at the call, so that rows can hold values such as 42 and -1 that
    // name no operation.
    int op;
    _tRenderBlend src, dst;
    unsigned fog;
};

// SetBlend turns an operation into a source factor, a destination factor and a fog colour, and
// GetOperation goes the other way by looking for the pair. The test walks the table in both
// directions.
TEST_F(cShaderObjectTest, OperationsBecomeFactorPairsAndFogColours)
{
    // The fog colours are those that leave the frame as it was under their pair: adding 0 changes
    // nothing, multiplying by white keeps the colour, and the detail pair computes twice source
    // times frame, so about one half in each channel (0x807F80) gives a factor of about 1.
    const tBlendCase cases[] = {
        {SHADER_REPLACE, SHADER_ONE, SHADER_ZERO, 255},
        {SHADER_KEEP, SHADER_ZERO, SHADER_ONE, 255},
        {SHADER_ADD, SHADER_ONE, SHADER_ONE, 0},
        {SHADER_MODULATE, SHADER_ZERO, SHADER_SRCCOLOR, 0xFFFFFF},
        {SHADER_DETAILOP, SHADER_DESTCOLOR, SHADER_SRCCOLOR, 0x807F80},
        {SHADER_ALPHABLEND, SHADER_SRCALPHA, SHADER_INVSRCALPHA, 255},
        {SHADER_ENVBUMP, SHADER_ZERO, SHADER_ZERO, 255},
        {SHADER_LUMENVBUMP, SHADER_ZERO, SHADER_ZERO, 255},
        {42, SHADER_ONE, SHADER_ZERO, 255},   // outside the table: as replace
        {-1, SHADER_ONE, SHADER_ZERO, 255},
    };
    for (const tBlendCase& c : cases)
    {
        cShaderBlend blend;
        // The type begins at 3 because a fresh blend already has type 1; without this the check
        // below would pass even if SetBlend left the type alone.
        blend.SetType(3);
        blend.SetBlend(static_cast<_tRenderOperation>(c.op));
        EXPECT_EQ(blend.GetType(), 1u) << c.op;
        EXPECT_EQ(blend.GetSrcBlend(), c.src) << c.op;
        EXPECT_EQ(blend.GetDstBlend(), c.dst) << c.op;
        EXPECT_EQ(blend.GetFogColor(), c.fog) << c.op;
        // Back through the pair table (the bump maps' pair means nothing).
        const int back = c.op >= 0 && c.op <= SHADER_ALPHABLEND ? c.op : c.op == 42 || c.op == -1 ? 0 : 9;
        // Operation 9 stands for no match. Rows 42 and -1 were given the ONE, ZERO pair, so they
        // read back as 0, the replace operation, and the ZERO, ZERO pair of both bump maps finds
        // nothing and gives 9.
        EXPECT_EQ(blend.GetOperation(), back) << c.op;
    }
    // The fog colour is set only once.
    cShaderBlend twice;
    // Modulate sets 0xFFFFFF first. Add then changes the factors to ONE, ONE, but its own fog
    // colour 0 is not taken, so a blend reused for another operation keeps the earlier fog.
    twice.SetBlend(SHADER_MODULATE);
    twice.SetBlend(SHADER_ADD);
    EXPECT_EQ(twice.GetFogColor(), 0xFFFFFFu);
    EXPECT_EQ(twice.GetSrcBlend(), SHADER_ONE);

    // Pairs: (DESTCOLOR, ZERO) modulates too; other pairs and other types match nothing.
    struct tPair
    {
        unsigned type;
        int src, dst;
        int op;
    };
    // A pair is looked up for type 1 alone: the detail pair with type 3 and the replace pair with
    // type 2 both give 9. Factors 9, 10 and -1 lie outside the factor list and must end as no
    // match too, which is why the fields are plain ints.
    const tPair pairs[] = {
        {1, SHADER_DESTCOLOR, SHADER_ZERO, SHADER_MODULATE}, {1, SHADER_DESTCOLOR, SHADER_SRCCOLOR, SHADER_DETAILOP},
        {3, SHADER_DESTCOLOR, SHADER_SRCCOLOR, 9},           {2, SHADER_ONE, SHADER_ZERO, 9},
        {1, SHADER_SRCALPHA, SHADER_ONE, 9},                 {1, 9, 9, 9},
        {1, 10, SHADER_ZERO, 9},                             {1, -1, SHADER_ONE, 9},
    };
    for (const tPair& p : pairs)
    {
        cShaderBlend blend;
        blend.SetType(p.type);
        blend.SetSrcBlend(static_cast<_tRenderBlend>(p.src));
        blend.SetDstBlend(static_cast<_tRenderBlend>(p.dst));
        EXPECT_EQ(blend.GetOperation(), p.op) << p.type << " " << p.src << "," << p.dst;
    }
}

// SetInterfaceBlend copies mode and factors from a script's description and derives the fog colour
// from the factors. Unlike GetOperation it does not insist on mode 1: ONE, ONE under mode 3 still
// gets fog 0.
TEST_F(cShaderObjectTest, DescriptionBlendsTakeFogColoursByTheirPair)
{
    struct tCase
    {
        unsigned mode;
        _tRenderBlend src, dst;
        unsigned fog;
    };
    // SRCALPHA, ONE gets 0 like plain addition, although the pair table knows no operation for it.
    // The alpha blend and replace pairs set no fog colour and stay at 255.
    const tCase cases[] = {
        {1, SHADER_ZERO, SHADER_SRCCOLOR, 0xFFFFFF}, {1, SHADER_DESTCOLOR, SHADER_ZERO, 0xFFFFFF},
        {3, SHADER_ONE, SHADER_ONE, 0},              {1, SHADER_DESTCOLOR, SHADER_SRCCOLOR, 0x807F80},
        {1, SHADER_SRCALPHA, SHADER_ONE, 0},         {1, SHADER_SRCALPHA, SHADER_INVSRCALPHA, 255},
        {2, SHADER_ONE, SHADER_ZERO, 255},
    };
    for (const tCase& c : cases)
    {
        cShaderInterfaceBlend description;
        description.m_nMode = c.mode;
        description.m_nSrc = c.src;
        description.m_nDest = c.dst;
        cShaderBlend blend;
        blend.SetInterfaceBlend(&description);
        EXPECT_EQ(blend.GetType(), c.mode);
        EXPECT_EQ(blend.GetFogColor(), c.fog) << c.src << "," << c.dst;
        ASSERT_NE(blend.GetAlphaCompare(), nullptr);
        // The description's alpha reference is left alone, so 128 is its default, carried over
        // into a function the blend holds.
        EXPECT_EQ(blend.GetAlphaCompare()->GetValue(), 128.0f);
        // A blend whose fog colour is set keeps it.
        blend.SetFogColor(7);
        blend.SetInterfaceBlend(&description);
        EXPECT_EQ(blend.GetFogColor(), 7u);
    }
    // Each blend above took its alpha reference twice, once per SetInterfaceBlend, and was
    // destroyed at the end of its loop turn. A count of 0 shows that both replacing the reference
    // and destroying the blend release it.
    EXPECT_EQ(m_pFunctions->GetNumFunctions(), 0) << "every alpha reference went back";

    // Setting a pass's blend frees the one it held, but never the one it is given.
    cShaderPass pass;
    // The pass owns what it is given. Passing the same pointer again must not delete it, and the
    // third call deletes it, so the variable dangles from there on and is not used again.
    cShaderBlend* first = snew<cShaderBlend>();
    pass.SetBlend(first);
    pass.SetBlend(first);
    pass.SetBlend(snew<cShaderBlend>());
    EXPECT_NE(pass.GetBlend(), nullptr);
    pass.SetBlend(SHADER_ADD);
    EXPECT_EQ(pass.GetBlend()->GetOperation(), SHADER_ADD);
}

TEST_F(cShaderObjectTest, TheIndexFunctionPicksATextureInsideTheList)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct tCase
    {
        float value;
        int texture;
    };
    // A value of 1 would give index 4, one past the end, so it is held at 3. Converting NaN, an
    // infinity or a float too large for int is undefined in C++, so such values have to be caught
    // before the conversion; NaN picks the first entry.
    const tCase cases[] = {
        {0.0f, 10}, {0.5f, 12}, {0.99f, 13}, {0.25f, 11}, {1.0f, 13}, {7.5f, 13},
        {-0.5f, 10}, {nan, 10}, {inf, 13}, {-inf, 10}, {777.0f, 13},
    };
    cShaderTexture texture;
    EXPECT_EQ(texture.GetCurrentTexture(), -1) << "no entries";
    for (int i = 0; i < 4; ++i)
        texture.AddTexture(10 + i);
    const float zero = 0;
    // One constant function serves for the whole table: SetValue overwrites its result, so it can
    // play the output of any animated function at any moment.
    texture.SetIndexFunction(m_pFunctions->CreateFunction("CONSTANT", &zero, 1));
    EXPECT_EQ(texture.GetCurrentTexture(), 10);
    for (const tCase& c : cases)
    {
        texture.GetIndexFunction()->SetValue(c.value);
        EXPECT_EQ(texture.GetCurrentTexture(), c.texture) << c.value;
    }
    // The picked entry is read on every call: a light map written into it shows at once.
    texture.GetIndexFunction()->SetValue(0.5f);
    EXPECT_EQ(texture.GetCurrentTexture(), 12);
    *texture.GetTextureAddr(2) = 99;
    EXPECT_EQ(texture.GetCurrentTexture(), 99);
    for (int i = 0; i < texture.GetNumTextures(); ++i)
        *texture.GetTextureAddr(i) = -1;   // no texture of the manager's: nothing to release
}

// The four diffuse channels are decided together. If their functions are all constants the
// generator stores numbers and holds no diffuse functions; a single animated channel makes it hold
// functions for the channels and turns the state to 0.
TEST_F(cShaderObjectTest, ConstantDiffuseFunctionsBecomePlainValues)
{
    cShaderInterfaceColorGen constant;
    constant.m_nMode = SHADER_CUSTOM;
    // The function slots lie in one array, with SHADER_COLORGEN_DIFFUSE and its like as the start
    // of each group. The added 2 is therefore the third diffuse channel, read back below as index
    // 2.
    constant.m_pFunctions[SHADER_COLORGEN_DIFFUSE + 2]->Load(0.25f);
    constant.m_pFunctions[SHADER_COLORGEN_SPECULAR]->Load(0.5f);
    constant.m_pFunctions[SHADER_COLORGEN_SHINE]->Load(8.0f);
    cShaderColorGen plain;
    plain.SetInterfaceColorGen(&constant);
    EXPECT_EQ(plain.GetType(), unsigned(SHADER_CUSTOM));
    EXPECT_EQ(plain.GetUserDiffuseState(), 1);
    EXPECT_EQ(plain.GetDiffuseValue(2), 0.25f);
    // No function is held for a diffuse channel stored as a number, so callers must look at
    // GetUserDiffuseState before using this pointer. Specular, emissive and shininess stay
    // functions even when constant.
    EXPECT_EQ(plain.GetDiffuse(2), nullptr);
    EXPECT_EQ(plain.GetSpecular(0)->GetValue(), 0.5f);
    EXPECT_EQ(plain.GetEmissive(2)->GetValue(), 0.0f);
    EXPECT_EQ(plain.GetShininess()->GetValue(), 8.0f);

    cShaderInterfaceColorGen animated;
    // Changing the name of one channel is enough to make the whole diffuse colour animated; the
    // other channels keep their default constants.
    animated.m_pFunctions[SHADER_COLORGEN_DIFFUSE + 1]->SetName("TIME");
    cShaderColorGen functions;
    functions.SetInterfaceColorGen(&animated);
    EXPECT_EQ(functions.GetUserDiffuseState(), 0);
    // Channel 0 is still a constant, yet it has a function now, because channel 1 is animated.
    ASSERT_NE(functions.GetDiffuse(0), nullptr);
    EXPECT_EQ(functions.GetDiffuse(1)->GetType(), SHADER_FUNCTION_TIME);
}

// One row of AddInterfaceStage: a pass holding `before` replace stages
// (and the blend of operation `blendOp` when it is not -1, a colour
// generator when `passColour`) is offered a stage of operation `op` (with
// a colour generator when `stageColour`) on a device of `stages` stages
// performing `supported` after the first.
struct tStageCase
{
    const char* what;
    int before;
    int blendOp;
    bool passColour;
    int op;
    bool stageColour;
    int stages;
    std::initializer_list<int> supported;
    int accepted;
    // Rows that expect a refusal put 0 here, and it is not read for them, since the loop moves on
    // before the stage is looked at.
    int stageOp;   // the operation the new stage keeps
};

// A first stage needs just one stage on the device. A later one needs a free stage, an operation
// the device performs, no colour generator of its own, and agreement with the pass's blend unless
// it replaces or bumps; an alpha blend stage is also refused once the pass has a colour generator.
TEST_F(cShaderObjectTest, APassAcceptsAStageWhenTheDeviceCanDrawItThere)
{
    // A first stage has no earlier stage to combine with, so its operation applies to the frame:
    // "first stage that modulates" moves modulate into the pass's blend and the stage itself keeps
    // replace. A bump stage is the exception and keeps its operation without making a blend.
    const tStageCase cases[] = {
        {"first stage", 0, -1, false, SHADER_REPLACE, false, 1, {}, 1, SHADER_REPLACE},
        {"first stage that modulates", 0, -1, false, SHADER_MODULATE, false, 1, {}, 1, SHADER_REPLACE},
        {"first stage of an unknown operation", 0, -1, false, 42, false, 1, {}, 1, SHADER_REPLACE},
        {"first bump stage", 0, -1, false, SHADER_ENVBUMP, false, 1, {}, 1, SHADER_ENVBUMP},
        {"second, supported", 1, -1, false, SHADER_MODULATE, false, 2, {SHADER_MODULATE}, 1, SHADER_MODULATE},
        {"second, not supported", 1, -1, false, SHADER_MODULATE, false, 2, {SHADER_ADD}, 0, 0},
        {"second replace, not supported", 1, -1, false, SHADER_REPLACE, false, 2, {SHADER_ADD}, 0, 0},
        {"second of an unknown operation", 1, -1, false, 42, false, 2, {SHADER_ADD}, 0, 0},
        {"device full", 2, -1, false, SHADER_ADD, false, 2, {SHADER_ADD}, 0, 0},
        {"no stages at all", 0, -1, false, SHADER_REPLACE, false, 0, {}, 0, 0},
        {"blend of another operation", 1, SHADER_MODULATE, false, SHADER_ADD, false, 2, {SHADER_ADD}, 0, 0},
        {"blend of the same operation", 1, SHADER_MODULATE, false, SHADER_MODULATE, false, 2, {SHADER_MODULATE}, 1,
         SHADER_MODULATE},
        {"blend and a replace stage", 1, SHADER_MODULATE, false, SHADER_REPLACE, false, 2, {SHADER_REPLACE}, 1,
         SHADER_REPLACE},
        {"blend and a bump stage", 1, SHADER_MODULATE, false, SHADER_LUMENVBUMP, false, 3, {SHADER_LUMENVBUMP}, 1,
         SHADER_LUMENVBUMP},
        {"alpha blend after a colour generator", 1, -1, true, SHADER_ALPHABLEND, false, 2, {SHADER_ALPHABLEND}, 0, 0},
        {"alpha blend with its colour generator", 1, -1, false, SHADER_ALPHABLEND, true, 2, {SHADER_ALPHABLEND}, 0, 0},
        {"alpha blend alone", 1, -1, false, SHADER_ALPHABLEND, false, 2, {SHADER_ALPHABLEND}, 1, SHADER_ALPHABLEND},
        {"a colour generator after the first stage", 1, -1, false, SHADER_MODULATE, true, 2, {SHADER_MODULATE}, 0, 0},
        {"a colour generator first", 0, -1, false, SHADER_REPLACE, true, 1, {}, 1, SHADER_REPLACE},
    };
    for (const tStageCase& c : cases)
    {
        SetDevice(c.stages, c.supported);
        cShaderPass pass;
        for (int i = 0; i < c.before; ++i)
            pass.AddStage(snew<cShaderStage>());
        if (c.blendOp >= 0)
            pass.SetBlend(static_cast<_tRenderOperation>(c.blendOp));
        cShaderInterfaceColorGen colour;
        colour.m_nMode = SHADER_VERTEX_LIGHT;
        if (c.passColour)
            pass.SetInterfaceColorGen(&colour);
        cShaderInterfaceStage stage;
        stage.m_nOperation = static_cast<_tRenderOperation>(c.op);
        stage.m_nAddressMode = SHADER_CLAMP;
        stage.m_nFlags = SHADER_STAGE_NOMIPMAP;
        // The description is built with a texture and a colour generator. The texture is removed
        // in each row, so the added stage ends with none, and the colour generator is left just
        // where the row asks for it.
        quietsdelete(stage.m_pTexture);
        if (!c.stageColour)
            quietsdelete(stage.m_pColorGen);
        // Remembered to show that a refused stage neither replaces the pass's blend nor creates
        // one where there was none.
        const cShaderBlend* blendBefore = pass.GetBlend();

        EXPECT_EQ(pass.AddInterfaceStage(&stage), c.accepted) << c.what;
        EXPECT_EQ(pass.GetNumStages(), c.before + c.accepted) << c.what;
        if (!c.accepted)
        {
            EXPECT_EQ(pass.GetBlend(), blendBefore) << c.what;
            continue;
        }
        const cShaderStage* added = pass.GetStage(c.before);
        EXPECT_EQ(added->GetOperation(), c.stageOp) << c.what;
        EXPECT_EQ(added->GetAddressMode(), SHADER_CLAMP);
        EXPECT_EQ(added->GetFlags(), unsigned(SHADER_STAGE_NOMIPMAP));
        EXPECT_EQ(added->GetTextures(), 0);
        // A first stage that blends with the frame makes the pass's blend.
        const bool blends = c.before == 0 && c.op != SHADER_REPLACE && c.op != SHADER_ENVBUMP &&
                            c.op != SHADER_LUMENVBUMP && c.blendOp < 0;
        // True for two rows, the first stages with modulate and with 42. Modulate brings its white
        // fog, while the unknown operation falls back to the replace pair and leaves 255.
        if (blends)
        {
            ASSERT_NE(pass.GetBlend(), nullptr) << c.what;
            EXPECT_EQ(pass.GetBlend()->GetFogColor(), c.op == SHADER_MODULATE ? 0xFFFFFFu : 255u) << c.what;
        }
        else if (c.blendOp < 0)
        {
            EXPECT_EQ(pass.GetBlend(), nullptr) << c.what;
        }
        // A first stage hands its colour generator to the pass, because the pass has one generator
        // for all its stages.
        EXPECT_EQ(pass.GetColorGen() != nullptr, c.passColour || (c.stageColour && c.before == 0)) << c.what;
    }
}

}   // namespace
