// The "PertRR" pipeline on the stand-in's recording backend: its place in
// the registry, construction (programs, screen texture, device range) and
// the unusable pipeline after a failed creation, the class defaults and
// the two value rules (screen texture size, pass 2's alpha offset).
#include <gtest/gtest.h>

#include <string>

#include "render/pipeline_pertrr.h"
#include "render/render_dx.h"
#include "render/render_pipeline_param.h"
#include "render/shader_function.h"
#include "render_dx_texture_support.h"

namespace {

// The tests of this fixture first call Make, then Instance, and end with Delete; the tests that
// need no device use plain TEST instead.
class cPertRRTest : public cRenderDXTextureTest
{
protected:
    // A null from the manager stays null through the cast, so callers assert on the result before
    // they use it.
    cPertRRDX* Instance()
    {
        return static_cast<cPertRRDX*>(renderPipelineManager->InstancePipeline("PertRR"));
    }
    // The manager gets a base-class copy of the pointer. The caller's own pointer is cleared
    // through the reference, so the deleted pipeline can't be reached through it afterwards.
    static void Delete(cPertRRDX*& pipeline)
    {
        cRenderPipeline* p = pipeline;
        renderPipelineManager->DeletePipeline(p);
        pipeline = nullptr;
    }
    static cRenderDX* DX() { return static_cast<cRenderDX*>(render); }
};

}   // namespace

TEST(cPertRRRegistry, PipelineIndexOneAndTheReplicatedName)
{
    // An assertion rather than an expectation, because the next line dereferences entry 1 and
    // needs at least two entries.
    ASSERT_GE(GetNumPipelineReplicators(), 2);
    EXPECT_STREQ(GetPipelineReplicator(1)->GetName(), "PertRR");
    EXPECT_EQ(FindPipelineReplicator("PertRR"), &cPertRRDX::m_Replicator);
    EXPECT_STREQ(ReplicatePertRRDX(), "PertRR");
    EXPECT_EQ(cPertRRDX::m_Replicator.GetInstanceFunction(), &cPertRRDX::InstanceFunction);
}

TEST(cPertRRValues, ScreenTextureSizeIsTheLargestPowerOfTwoNotAboveTheHeight)
{
    const struct
    {
        // A power of two maps to itself (1024, 2, 1), one less drops to the power below (1023
        // gives 512), and 0 stays 0 instead of becoming 1. 100000 gives 65536 because 131072 would
        // already be above it.
        int height, size;
    } cases[] = {{600, 512}, {1024, 1024}, {480, 256}, {1023, 512}, {2, 2}, {3, 2}, {1, 1}, {0, 0}, {100000, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(cPertRRDX::ScreenTextureSize(c.height), c.size) << c.height;
}

TEST(cPertRRValues, AlphaOffsetStaysWithinTheDeviceRangeWithItsComplement)
{
    const struct
    {
        // Both a and 1 - a have to lie within -m..m, which for m of at least 1 leaves 1 - m..m for
        // a. With m = 8 the lowest value is -7: -9 is first raised to -8, whose complement 9 is
        // too large, and 1 - 8 = -7 has the complement 8. With m = 1 the lowest value is 0, so
        // -0.33 becomes 0.
        float a, m, limited;
    } cases[] = {
        {-0.33f, 1.0f, 0.0f},     // 1 - (-0.33) exceeds 1
        {-0.33f, 8.0f, -0.33f},
        {0.5f, 1.0f, 0.5f},
        {3.0f, 2.0f, 2.0f},       // above M
        {-9.0f, 8.0f, -7.0f},     // -M first, then 1 - (-8) > 8
        {0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(cPertRRDX::LimitAlphaOffset(c.a, c.m), c.limited) << c.a << " M " << c.m;
}

TEST_F(cPertRRTest, ConstructionMakesTheProgramsTheScreenTextureAndAsksForTheSharedBlock)
{
    sim::tAdapter adapter = sim::DefaultAdapter();
    // The range is set before Make, since the device takes its capabilities from this adapter.
    adapter.caps.MaxPixelShaderValue = 8.0f;
    ASSERT_EQ(Make(adapter), 1);
    // Counts from before the pipeline exists; the checks below compare differences, so shaders
    // made by others don't matter.
    const int vertexShaders = DX()->GetVertexShaderCount();
    const int pixelShaders = DX()->GetPixelShaderCount();

    cPertRRDX* pipeline = Instance();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->IsUsable(), 1);
    EXPECT_STREQ(pipeline->GetName(), "PertRR");
    EXPECT_EQ(pipeline->GetNumSupportedStreamDataType(), 1);
    EXPECT_STREQ(pipeline->GetSupportedStreamDataType(0), "RSDPertRRXBOX");
    // 64 bytes hold one 4 x 4 matrix of floats, the one the defaults test reads at offset 0.
    EXPECT_EQ(pipeline->GetParamSize(), 64);
    EXPECT_EQ(pipeline->GetNumMinScriptTextures(), 3);
    EXPECT_EQ(pipeline->GetNumMaxScriptTextures(), 3);
    EXPECT_EQ(pipeline->GetNumScriptStates(), 2);
    EXPECT_EQ(pipeline->GetNumScriptFunctions(), 25);
    EXPECT_EQ(DX()->GetVertexShaderCount(), vertexShaders + 3);
    EXPECT_EQ(DX()->GetPixelShaderCount(), pixelShaders + 2);
    EXPECT_EQ(pipeline->GetCopyPending(), 0);
    EXPECT_FLOAT_EQ(pipeline->GetMaxPixelShaderValue(), 8.0f);

    // A 480-pixel-high viewport: a 256 x 256 render-target texture.
    EXPECT_EQ(pipeline->GetScreenTextureSize(), 256);
    ASSERT_NE(pipeline->GetScreenTexture(), nullptr);
    D3DSURFACE_DESC desc = {};
    pipeline->GetScreenTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(pipeline->GetScreenTexture()->GetLevelCount(), 1u);

    // A lower bound, so the block may also be larger than this pipeline needs.
    EXPECT_GE(render->GetPipelineParam()->GetSize(), int(RENDER_PARAM_STREAM_BYTES));
    EXPECT_EQ(render->GetPipelineValueInt(int(RENDER_PARAM_MASKING)), 1);

    Delete(pipeline);
    // The pipeline owns its three vertex and two pixel shaders, so both counts return to their
    // starting values.
    EXPECT_EQ(DX()->GetVertexShaderCount(), vertexShaders);
    EXPECT_EQ(DX()->GetPixelShaderCount(), pixelShaders);
}

TEST_F(cPertRRTest, ADeviceRangeBelowOneCountsAsOne)
{
    sim::tAdapter adapter = sim::DefaultAdapter();
    adapter.caps.MaxPixelShaderValue = 0.5f;
    ASSERT_EQ(Make(adapter), 1);
    cPertRRDX* pipeline = Instance();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_FLOAT_EQ(pipeline->GetMaxPixelShaderValue(), 1.0f);
    Delete(pipeline);
}

TEST_F(cPertRRTest, EveryFailedCreationIsLoggedAndLeavesThePipelineUnusable)
{
    ASSERT_EQ(Make(), 1);
    const struct
    {
        const char* method;
        // Which call of the method fails, counted from the moment FailCall is armed: with 2, the
        // first creation succeeds and the second fails, so the cleanup has something to delete.
        int k;
        // Matched letter for letter, spelling and double spaces included. In the texture line,
        // usage 1 is the render target flag, format 21 is A8R8G8B8 and pool 0 is the default pool.
        const char* message;
    } cases[] = {
        {"CreatePixelShader", 1, "Pipeline: 'PertRR' failed to create pixel shader\n"},
        {"CreateVertexShader", 1, "Pipeline: 'PertRR' failed to create vertex shaider\n"},
        {"CreateVertexShader", 2, "Pipeline: 'PertRR' failed to create vertex shaider\n"},
        {"CreateVertexShader", 3, "Pipeline: 'PertRR' failed to create  vertex shader\n"},
        {"CreatePixelShader", 2, "Pipeline: 'PertRR' failed to create pixel shaider\n"},
        {"CreateTexture", 1, "CreateTexture Failed ! Width 256 Height 256 Levels: 1 Usage: 1 Format: 21 Pool: 0\n"},
    };
    const int vertexShaders = DX()->GetVertexShaderCount();
    const int pixelShaders = DX()->GetPixelShaderCount();
    for (const auto& c : cases)
    {
        const size_t before = LogText().size();
        // Armed before Instance, because the shaders and the texture are created during
        // construction.
        sim::FailCall(c.method, c.k, D3DERR_INVALIDCALL);
        cPertRRDX* pipeline = Instance();
        // A failed creation still yields an object; only IsUsable tells it from a working one.
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(pipeline->IsUsable(), 0) << c.message;
        EXPECT_NE(LogTextFrom(before).find(c.message), std::string::npos) << c.message;
        // Process draws nothing and says so once.
        const size_t at = LogText().size();
        // Both draw entry points are summed, so a draw through either would change the total.
        const uint64_t draws = sim::CallCount("DrawIndexedPrimitive") + sim::CallCount("DrawPrimitiveUP");
        // Two calls, so that a message repeated on each call would show up in the search below.
        pipeline->Process(nullptr, nullptr, nullptr, nullptr, i4x4);
        pipeline->Process(nullptr, nullptr, nullptr, nullptr, i4x4);
        const std::string said = LogTextFrom(at);
        const std::string line = "Pipeline: 'PertRR' is unusable and draws nothing\n";
        EXPECT_NE(said.find(line), std::string::npos);
        // Searches again from one character past the first match; finding nothing means the line
        // occurs a single time.
        EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << "once";
        EXPECT_EQ(sim::CallCount("DrawIndexedPrimitive") + sim::CallCount("DrawPrimitiveUP"), draws);
        Delete(pipeline);
        // What was made is deleted again; nothing deleted that was not made.
        EXPECT_EQ(DX()->GetVertexShaderCount(), vertexShaders) << c.message;
        EXPECT_EQ(DX()->GetPixelShaderCount(), pixelShaders) << c.message;
    }
}

TEST_F(cPertRRTest, DefaultsOfStatesFunctionsAndTheReflectionMatrix)
{
    ASSERT_EQ(Make(), 1);
    cPertRRDX* pipeline = Instance();
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(cShader::GetFunctionManager(), nullptr);
    {
        // The inner block ends the life of the script parameters before the pipeline is deleted.
        cRenderPipelineScriptParam script;
        // The sizes agree with GetNumScriptStates and GetNumScriptFunctions, so each default has a
        // slot.
        script.AllocStates(2);
        script.AllocFunctions(25);
        pipeline->SetDefaultScriptStates(&script);
        pipeline->SetDefaultScriptFunctions(&script);
        EXPECT_EQ(script.GetState(0), 4u);
        EXPECT_EQ(script.GetState(1), 8u);
        // The first sixteen values are one group of eight given twice. Entry 19, -0.33, is the
        // value the alpha offset cases start from: it becomes 0 on a device range of 1 and stays
        // as it is on 8.
        const float expected[25] = {1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, -0.33f, 2, 0.6f, 0.6f,
                                    0.1f, 0.05f};
        for (int i = 0; i < 25; ++i)
        {
            ASSERT_NE(script.GetFunction(i), nullptr) << i;
            EXPECT_EQ(script.GetFunction(i)->GetType(), SHADER_FUNCTION_CONSTANT) << i;
            EXPECT_FLOAT_EQ(script.GetFunction(i)->GetValue(), expected[i]) << i;
        }
    }
    cRenderPipelineParam param;
    param.Init(64);
    pipeline->SetDefaultPipelineParam(&param);
    const m4x4& m = param.GetValueM4x4(0);
    // Scales by a half and then adds a half, with the translation in the last row, so -1..1
    // becomes 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1. Halves are exact in floating point,
    // which allows the comparison without a tolerance.
    const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], expected[r][c]) << r << c;
    Delete(pipeline);
}
