// The Direct3D shader and pass on the stand-in's recording backend:
// stage records from compiled scripts, and the render states, stage states,
// textures and texture matrices a pass sets through the state cache.
#include <gtest/gtest.h>

#include <string>

#include "render/render_camera.h"
#include "render/shader_dx.h"
#include "render_dx_texture_support.h"
#include "tga_corpus.h"

namespace {

// Runs shader scripts through the manager and checks what the resulting Direct3D shaders set on
// the simulated device. Load wraps a script body in a uniquely named function, has it compiled and
// returns the shader; Apply sets the shader's states and then one pass, as a draw does. The short
// readers then fetch render states, stage states and textures back from the device, so the tests
// see what got through the state cache. Culling direction and minification filter are static
// settings shared by all shaders, and TearDown puts them back.
class cShaderDXTest : public cRenderDXTextureTest
{
protected:
    void SetUp() override
    {
        cRenderDXTextureTest::SetUp();
        // An ASSERT ends SetUp here if the renderer cannot be made, so the files below are not
        // written for nothing.
        ASSERT_EQ(Make(), 1);
        // Nearly all scripts name these two textures, so they must exist before the first Load.
        for (const char* name : {"a.tga", "b.tga"})
            WriteFile(name, TgaBytes(TgaImage(4, 4, 32, true)));
    }
    void TearDown() override
    {
        // Static members outlive the fixture; a value left by a failed test would change the cull
        // modes expected by the next one.
        cShader::m_bReverseCulling = 0;
        cShaderDX::m_nTextureMinFilter = m_nMinFilter;
        cRenderDXTextureTest::TearDown();
    }
    // The shader of a script body (between BeginShader and EndShader).
    cShader* Load(const std::string& body)
    {
        // The counter gives S1, S2 and so on, so a second Load in the same test does not redefine
        // the function of the first.
        const std::string name = "S" + std::to_string(++m_nShaders);
        EXPECT_EQ(shaderManager->ExecuteBuffer(("function " + name + "() BeginShader() " + body + " EndShader() end\n").c_str()),
                  1);
        // The buffer has only defined the function; the shader is made when the manager loads it
        // by that name.
        const int index = shaderManager->LoadShader(name.c_str());
        EXPECT_GE(index, 0) << body;
        // EXPECT_GE does not stop the test, so a failed load returns null and callers check for it
        // before use.
        return index >= 0 ? shaderManager->GetShader(index) : nullptr;
    }
    // Null if the pass is of another class, which the factory test uses as its check.
    static cShaderPassDX* Pass(cShader* shader, int i = 0) { return dynamic_cast<cShaderPassDX*>(shader->GetPass(i)); }
    // The shader's states and pass i's, as a draw applies them.
    static void Apply(cShader* shader, int pass = 0)
    {
        shader->SetStates();
        shader->SetPass(pass);
    }
    static DWORD RS(D3DRENDERSTATETYPE state) { return sim::RenderState(cRenderDX::m_d3dd, state); }
    static DWORD TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE type) { return sim::StageState(cRenderDX::m_d3dd, stage, type); }
    // Sums just the three calls that the cache is expected to save; transforms and materials are
    // not counted, so a test of "nothing sent" says nothing about them.
    static uint64_t StateCalls()
    {
        return sim::CallCount("SetRenderState") + sim::CallCount("SetTextureStageState") + sim::CallCount("SetTexture");
    }

    int m_nShaders = 0;
    // Read when the fixture is constructed, before a test can change the setting, so TearDown
    // restores the value found at the start.
    DWORD m_nMinFilter = cShaderDX::m_nTextureMinFilter;
};

}   // namespace

TEST_F(cShaderDXTest, FactoriesMakeDirect3DShadersAndPasses)
{
    cShader* shader = Load("BeginStage() Texture('a.tga') EndStage()");
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(dynamic_cast<cShaderDX*>(shader), nullptr);
    ASSERT_NE(Pass(shader), nullptr);
    // Checked when the test is compiled: a copy would leave two shaders deleting the same passes.
    static_assert(!std::is_copy_constructible<cShaderDX>::value && !std::is_copy_assignable<cShaderDX>::value,
                  "a shader owns its passes");
}

TEST_F(cShaderDXTest, TwoStageShaderSetsTheDocumentedStatesOnceAndNothingTheSecondTime)
{
    cShader* shader = Load("BeginStage() Texture('a.tga') EndStage() "
                           "BeginStage() Texture('b.tga') StageOp(SHADER_MODULATE) MappingSource(SHADER_WORLD_PROJECTIVE) "
                           "AddressMode(SHADER_CLAMP) EndStage()");
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetNumPasses(), 1);
    ASSERT_EQ(shader->GetPass(0)->GetNumStages(), 2);
    cRenderCamera camera;
    // A position away from the origin makes the camera matrix differ from the identity; its x of 1
    // is looked for in the texture matrix below.
    camera.SetPosition(tVect3{1.0f, 2.0f, 3.0f});
    render->SetCamera(camera);
    cRenderDX::ResetState();
    Apply(shader);

    const IDirect3DBaseTexture8* a = Texture(shader->GetPass(0)->GetStage(0)->GetTexture(0))->GetDeviceTexture();
    const IDirect3DBaseTexture8* b = Texture(shader->GetPass(0)->GetStage(1)->GetTexture(0))->GetDeviceTexture();
    struct
    {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    } stages[] = {
        {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},   {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},     {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},     {0, D3DTSS_TEXCOORDINDEX, 0},
        {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
        {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},   {0, D3DTSS_MINFILTER, cShaderDX::m_nTextureMinFilter},
        {0, D3DTSS_MIPFILTER, cShaderDX::m_nTextureMipFilter},    {1, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {1, D3DTSS_COLORARG2, D3DTA_CURRENT},     {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT},     {1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
        {1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},  {1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
        {1, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP},  {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    for (const auto& s : stages)
        EXPECT_EQ(TSS(s.stage, s.type), s.value) << "stage " << s.stage << " state " << s.type;
    EXPECT_EQ(sim::Texture(cRenderDX::m_d3dd, 0), a);
    EXPECT_EQ(sim::Texture(cRenderDX::m_d3dd, 1), b);
    // The unused stage also holds no texture.
    EXPECT_EQ(sim::Texture(cRenderDX::m_d3dd, 2), nullptr);
    struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {
        {D3DRS_CULLMODE, D3DCULL_CCW},      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ZENABLE, D3DZB_TRUE},        {D3DRS_LIGHTING, FALSE},         {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},    {D3DRS_ALPHATESTENABLE, FALSE},  {D3DRS_FOGENABLE, FALSE},
    };
    for (const auto& s : states)
        EXPECT_EQ(RS(s.state), s.value) << "render state " << s.state;
    // Mapping source 13: the whole camera matrix (camera to world) as stage 1's texture matrix.
    const D3DMATRIX m1 = sim::Transform(cRenderDX::m_d3dd, D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1));
    const m4x4& toWorld = render->GetCamera().GetInvViewMatrix();
    // Compared exactly: the matrix is expected to arrive unchanged, with the translation in the
    // last row.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m1.m[r][c], toWorld.m[r][c]) << r << ", " << c;
    EXPECT_EQ(m1.m[3][0], 1.0f);
    // Stage 0 uses its own coordinates and must not pick up the camera matrix of stage 1.
    const D3DMATRIX m0 = sim::Transform(cRenderDX::m_d3dd, D3DTS_TEXTURE0);
    EXPECT_EQ(m0.m[3][0], 0.0f) << "stage 0: identity";

    // The same draw again sends no state; the filters are read by address.
    const uint64_t before = StateCalls();
    Apply(shader);
    EXPECT_EQ(StateCalls(), before);
    cShaderDX::m_nTextureMinFilter = D3DTEXF_ANISOTROPIC;
    // The shader is not compiled again. Its records point at the static setting, so a changed
    // filter reaches the device with the next draw.
    Apply(shader);
    EXPECT_EQ(TSS(0, D3DTSS_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC));
    // One minification filter call for each of the two textured stages; all other states are still
    // equal and stay unsent.
    EXPECT_EQ(StateCalls(), before + 2);
}

TEST_F(cShaderDXTest, StageRecordsFromTheStageDescription)
{
    struct
    {
        const char* what;
        const char* body;
        int stage;
        DWORD colorOp, colorArg2, alphaOp, alphaArg2, flags;
    } cases[] = {
        {"textured", "BeginStage() Texture('a.tga') EndStage()", 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
         D3DTOP_SELECTARG2, D3DTA_DIFFUSE, SHADER_DX_STAGE_TEXTURE},
        {"untextured", "BeginStage() ColorGen(SHADER_VERTEX_COLOR) EndStage()", 0, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
         D3DTA_DIFFUSE, 0},
        {"vertex light", "BeginStage() Texture('a.tga') ColorGen(SHADER_VERTEX_LIGHT) EndStage()", 0,
         D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, SHADER_DX_STAGE_TEXTURE},
        {"custom", "BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse(0.5, 1, 0, 0) EndStage()",
         0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TFACTOR, SHADER_DX_STAGE_TEXTURE},
        {"alpha source", "BeginStage() Texture('a.tga') AlphaSource() EndStage()", 0, D3DTOP_SELECTARG1,
         D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, SHADER_DX_STAGE_TEXTURE},
        {"alpha source with a generator",
         "BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) AlphaSource() EndStage()", 0, D3DTOP_MODULATE,
         D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR, SHADER_DX_STAGE_TEXTURE},
        {"second stage alpha source",
         "BeginStage() Texture('a.tga') EndStage() BeginStage() Texture('b.tga') StageOp(SHADER_ADD) AlphaSource() "
         "EndStage()",
         1, D3DTOP_ADD, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, SHADER_DX_STAGE_TEXTURE},
        {"two alpha sources",
         "BeginStage() Texture('a.tga') AlphaSource() EndStage() BeginStage() Texture('b.tga') "
         "StageOp(SHADER_MODULATE) AlphaSource() EndStage()",
         1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_CURRENT, SHADER_DX_STAGE_TEXTURE},
    };
    for (const auto& c : cases)
    {
        cShader* shader = Load(c.body);
        ASSERT_NE(shader, nullptr) << c.what;
        ASSERT_GE(shader->GetNumPasses(), 1) << c.what;
        // The record is filled when the shader is compiled, so no Apply is needed to read it.
        const tShaderStageDX* r = Pass(shader)->GetStageRecord(c.stage);
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->nColorOp, c.colorOp) << c.what;
        // The first argument is the texture even for the untextured stage; there the operation
        // selects argument 2 and never reads it.
        EXPECT_EQ(r->nColorArg1, DWORD(D3DTA_TEXTURE)) << c.what;
        EXPECT_EQ(r->nColorArg2, c.colorArg2) << c.what;
        EXPECT_EQ(r->nAlphaOp, c.alphaOp) << c.what;
        EXPECT_EQ(r->nAlphaArg2, c.alphaArg2) << c.what;
        EXPECT_EQ(r->nFlags, c.flags) << c.what;
        // Compares addresses, not filter values: the record must refer to the live setting so that
        // later changes take effect.
        EXPECT_EQ(r->pMipFilter, &cShaderDX::m_nTextureMipFilter) << c.what;
    }

    // The user diffuse colour (alpha, red, green, blue) becomes the texture factor.
    cShader* custom = Load(cases[3].body);
    Apply(custom);
    // Alpha 0.5 is 127.5 of 255 and is cut down to 0x7F; red 1 is 0xFF, and green and blue are 0.
    EXPECT_EQ(RS(D3DRS_TEXTUREFACTOR), 0x7FFF0000u);

    // Without mip maps: the NONE filter whatever the setting.
    cShader* noMip = Load("BeginStage() Texture('a.tga') NoMipMap() EndStage()");
    // Leaving out mip maps is done by pointing the record at another variable, so changes of the
    // normal mip filter cannot reach this stage.
    EXPECT_EQ(Pass(noMip)->GetStageRecord(0)->pMipFilter, &cShaderDX::m_nTextureNoMipFilter);
    Apply(noMip);
    EXPECT_EQ(TSS(0, D3DTSS_MIPFILTER), DWORD(D3DTEXF_NONE));

    // Mapping sources: coordinate index and record flags.
    const struct
    {
        int source;
        DWORD index, flags;
    } sources[] = {
        {0, 0, 0},
        {1, 1, 0},
        {2, 0x10000, 0},
        {3, 0x30000, 0},
        {4, 0x20004, SHADER_DX_STAGE_WHOLE_CAMERA},
        {5, 0x20000, SHADER_DX_STAGE_WHOLE_CAMERA | SHADER_DX_STAGE_PROJECTED},
        {7, 0, 0},
        {10, 0x10000, SHADER_DX_STAGE_CAMERA},
        {11, 0x30000, SHADER_DX_STAGE_CAMERA},
        {12, 0x20004, SHADER_DX_STAGE_CAMERA | SHADER_DX_STAGE_WHOLE_CAMERA},
        {13, 0x20000, SHADER_DX_STAGE_CAMERA | SHADER_DX_STAGE_WHOLE_CAMERA | SHADER_DX_STAGE_PROJECTED},
    };
    for (const auto& s : sources)
    {
        cShader* shader = Load("BeginStage() Texture('a.tga') MappingSource(" + std::to_string(s.source) + ") EndStage()");
        ASSERT_NE(shader, nullptr);
        ASSERT_GE(shader->GetNumPasses(), 1) << "source " << s.source;
        const tShaderStageDX* r = Pass(shader)->GetStageRecord(0);
        ASSERT_NE(r, nullptr) << "source " << s.source;
        EXPECT_EQ(r->nTexCoordIndex, s.index) << "source " << s.source;
        // The texture flag comes from the Texture command and not from the mapping, so it is added
        // here and left out of the table.
        EXPECT_EQ(r->nFlags, s.flags | SHADER_DX_STAGE_TEXTURE) << "source " << s.source;
    }
}

TEST_F(cShaderDXTest, CullingFogAndDepthByPass)
{
    // The wrapper opens the first pass and closes the last one, so the body only needs EndPass and
    // BeginPass in the middle. Cull, fog and depth commands before EndPass belong to pass 0; the
    // blend block belongs to pass 1.
    cShader* shader = Load("Cull(SHADER_CW) FogDisable() ZWriteDisable() BeginStage() Texture('a.tga') "
                           "EndStage() EndPass() BeginPass() Cull(SHADER_NONE) BeginStage() Texture('b.tga') EndStage() "
                           "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) DestBlend(SHADER_ONE) EndBlend()");
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetNumPasses(), 2);
    // Fog is on in the renderer, so a pass without it can only come from FogDisable in the script.
    render->EnableFog(0x00336699, 10.0f, 200.0f);
    Apply(shader, 0);
    EXPECT_EQ(RS(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(RS(D3DRS_FOGENABLE), DWORD(FALSE)) << "the pass draws without fog";
    EXPECT_EQ(RS(D3DRS_FOGCOLOR), 0x00336699u);
    float start = 0.0f;
    const DWORD startBits = RS(D3DRS_FOGSTART);
    // Direct3D takes the fog distance as the bits of a float in a DWORD; a numeric conversion
    // would give a different number.
    memcpy(&start, &startBits, 4);
    EXPECT_EQ(start, 10.0f);
    EXPECT_EQ(RS(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    // SetPass alone, as between two passes of one draw: it must undo what pass 0 changed without
    // another SetStates.
    shader->SetPass(1);
    EXPECT_EQ(RS(D3DRS_FOGENABLE), DWORD(TRUE)) << "the next pass turns fog on again";
    EXPECT_EQ(RS(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    // Blending does not turn depth writes off by itself; only ZWriteDisable in the script does.
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), DWORD(TRUE));

    // Reversal swaps the two winding orders, so CW becomes CCW, while a pass that culls nothing
    // stays that way.
    cShader::m_bReverseCulling = 1;
    Apply(shader, 0);
    EXPECT_EQ(RS(D3DRS_CULLMODE), DWORD(D3DCULL_CCW)) << "mirrored";
    shader->SetPass(1);
    EXPECT_EQ(RS(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    render->DisableFog();
    Apply(shader, 1);
    // Pass 1 allows fog, but the renderer's switch now decides.
    EXPECT_EQ(RS(D3DRS_FOGENABLE), DWORD(FALSE));
}

TEST_F(cShaderDXTest, BlendingByGeneratorAlphaAndTheAlphaTest)
{
    cShader* shader = Load("BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse(1, 1, 1, 1) EndStage() "
                           "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) DestBlend(SHADER_INVSRCALPHA) EndBlend()");
    ASSERT_NE(shader, nullptr);
    cShaderPassDX* pass = Pass(shader);
    // The generator is the only source of alpha here, so whether to blend can be decided from its
    // value at each draw.
    ASSERT_EQ(pass->GetBlendByGenAlpha(), 1);
    Apply(shader);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << "alpha 1.0 draws opaque";
    EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    // Index 0 is alpha. Anything below 1.0 has to blend, and 0.99 shows that the change is seen
    // without a new compilation.
    pass->GetColorGen()->SetDiffuseValue(0, 0.99f);
    Apply(shader);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(RS(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RS(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));

    // An alpha source on the stage: the texture's alpha counts, so it always blends.
    cShader* sourced = Load("BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) AlphaSource() EndStage() "
                            "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) DestBlend(SHADER_INVSRCALPHA) EndBlend()");
    EXPECT_EQ(Pass(sourced)->GetBlendByGenAlpha(), 0);

    cShader* tested = Load("BeginStage() Texture('a.tga') EndStage() BeginBlend(SHADER_ALPHATEST) AlphaCompare(64) "
                           "EndBlend()");
    ASSERT_NE(tested, nullptr);
    Apply(tested);
    EXPECT_EQ(RS(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    // With the reference 64, a pixel of alpha 64 is kept and one of 63 is dropped; no blending is
    // involved.
    EXPECT_EQ(RS(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
    EXPECT_EQ(RS(D3DRS_ALPHAREF), 64u);
}

TEST_F(cShaderDXTest, VertexLightSetsTheMaterial)
{
    cShader* shader = Load("BeginStage() Texture('a.tga') ColorGen(SHADER_VERTEX_LIGHT) MaterialDiffuse(0.5, 1, 0.25, 0) "
                           "EndStage()");
    ASSERT_NE(shader, nullptr);
    Apply(shader);
    EXPECT_EQ(RS(D3DRS_LIGHTING), DWORD(TRUE));
    // Vertex colours are switched off and the sources point to the material, otherwise the colour
    // set below would not enter the lighting.
    EXPECT_EQ(RS(D3DRS_COLORVERTEX), DWORD(FALSE));
    EXPECT_EQ(RS(D3DRS_AMBIENTMATERIALSOURCE), DWORD(D3DMCS_MATERIAL));
    const D3DMATERIAL8 m = sim::Material(cRenderDX::m_d3dd);
    // The script lists alpha first, so 0.5 lands in Diffuse.a and 1 and 0.25 in red and green.
    EXPECT_EQ(m.Diffuse.a, 0.5f);
    EXPECT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_EQ(m.Diffuse.g, 0.25f);
    EXPECT_EQ(m.Ambient.r, 1.0f);
    EXPECT_EQ(m.Specular.a, 1.0f);
}

TEST_F(cShaderDXTest, AStageNamingNoTextureBindsNone)
{
    cShader* shader = Load("BeginStage() Texture('a.tga') EndStage()");
    ASSERT_NE(shader, nullptr);
    Apply(shader);
    // A texture has to be bound first; only then does the null below prove that the pass unbinds
    // it.
    ASSERT_NE(sim::Texture(cRenderDX::m_d3dd, 0), nullptr);
    // A negative index, one expected to be past the loaded textures, and the named "no index"
    // value must all end the same way.
    for (int index : {-1, 999, int(TEXTURE_NO_INDEX)})
    {
        *shader->GetPass(0)->GetStage(0)->GetTextureAddr(0) = index;
        // The log keeps growing, so its length before the draw is used to search only the new
        // text; each index has to log its own message.
        const std::string before = LogText();
        Apply(shader);
        EXPECT_EQ(sim::Texture(cRenderDX::m_d3dd, 0), nullptr) << index;
        EXPECT_NE(LogText().substr(before.size()).find("names no texture"), std::string::npos) << index;
    }
    *shader->GetPass(0)->GetStage(0)->GetTextureAddr(0) = -1;   // nothing to release at the end
}
