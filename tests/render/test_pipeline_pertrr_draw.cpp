// The "PertRR" pipeline drawing a stream on the stand-in's recording
// backend, end to end: a mesh tree built in code is instanced as
// "RSDPertRRXBOX", saved and loaded through the stream manager, and drawn
// by Process with the renderer's shared block filled as the stream's Draw
// fills it: the masking drawing, the frame copy once per masking, pass 1
// (direct and clipped meshes) and pass 2 with their constants, the bone
// mask, the wave, and the frame texture that does not fit the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data_item_corpus.h"
#include "data_item_test_support.h"
#include "io/mem_file.h"
#include "render/pipeline_pertrr.h"
#include "render/render_dx.h"
#include "render/render_pipeline_param.h"
#include "render/rsd_manager.h"
#include "render/rsd_pertrr.h"
#include "render_dx_texture_support.h"
#include "tga_corpus.h"

namespace {

// Three meshes of one quad each (strip and list), bones "a", "b", "c".
std::vector<tMeshSpec> ThreeQuads()
{
    // The list holds the strip's own two triangles, 0 1 2 and 2 1 3, the second with its winding
    // turned as a strip does. Direct draws go out as strips, clipped meshes as lists.
    return {{"a", 4, false, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
            {"b", 4, false, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
            {"c", 4, false, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}}};
}

m4x4 Translation(float x, float y, float z)
{
    m4x4 m = i4x4;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The open bracket in a prefix matters: "DrawIndexedPrimitive(" leaves out the
// DrawIndexedPrimitiveUP calls, which the bare name would count too.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

// The fixture sets up a device, texture files, three bones and a mask that passes a and b. Bones,
// pointer table and mask are members because the shared block is handed their addresses, so they
// must live as long as the drawing.
class cPertRRDrawTest : public cRenderDXTextureTest
{
protected:
    void SetUp() override
    {
        cRenderDXTextureTest::SetUp();
        // Textures of any size, so that a frame texture can match the 640 x 480 target.
        sim::tAdapter adapter = sim::DefaultAdapter();
        adapter.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_POW2);
        ASSERT_EQ(Make(adapter), 1);
        for (const char* name : {"n.tga", "e.tga"})
            WriteFile(name, TgaBytes(TgaImage(4, 4, 32, true)));
        DeclareMeshItems(m_file.GetDefPool());
        // Bone a sits across the near plane, b and c far in front.
        m_bones[0] = Translation(0.0f, 0.0f, -1.0f);
        m_bones[1] = Translation(0.0f, 0.0f, 20.0f);
        m_bones[2] = Translation(0.0f, 0.0f, 30.0f);
        for (int i = 0; i < 3; ++i)
            m_boneTMs[i] = &m_bones[i];
        // Tests that call Process directly skip the stream's Draw, so the block must already hold
        // the bones and the mask.
        render->SetPipelineValue(int(RENDER_PARAM_BONE_MATRICES), static_cast<void*>(m_boneTMs));
        render->SetPipelineValue(int(RENDER_PARAM_BONE_MASK), static_cast<void*>(m_mask));
    }
    void TearDown() override
    {
        sim::EnableCallLog(false);
        // Instance 0 is deleted until none is left, so that the streams and their buffers are gone
        // before the base class takes its part down.
        if (rsdManager)
            while (rsdManager->GetNumInstances())
                rsdManager->DeleteStreamData(rsdManager->GetInstance(0));
        cRenderDXTextureTest::TearDown();
    }

    // The stream the tree makes, saved and read back with its device data.
    cRSDPertRRDX* LoadStream(const std::vector<tMeshSpec>& meshes)
    {
        // The stream is made twice: once from the tree, just to be saved, and once from the saved
        // bytes. The result is null when the tree cannot be instanced, so callers check it before
        // use.
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), meshes);
        m_file.SetRoot(root);
        cRSD* built = rsdManager->InstanceStreamData("RSDPertRRXBOX");
        if (!built || !static_cast<cRSDGeometry*>(built)->Instance(root))
            return nullptr;
        const std::string bytes = WrittenBytes([built](FILE* f) { built->Save(f); });
        rsdManager->DeleteStreamData(built);
        m_block.assign(bytes.begin(), bytes.end());
        cMemFile file;
        file.Open(m_block.data(), int64_t(m_block.size()));
        return static_cast<cRSDPertRRDX*>(rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file));
    }

    // A "PertRR" shader: its three stages and all 25 functions, the
    // defaults with the given changes.
    cShader* LoadShader(const std::string& frame, std::vector<std::pair<int, float>> changes = {})
    {
        // Entry 19 is the alpha offset, and 20 to 24 shape the wave: its period, the shift along u
        // and v, and how far positions and normals move. A change must name an entry from 0 to 24,
        // as nothing checks the index.
        float f[25] = {1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, -0.33f, 2, 0.6f, 0.6f, 0.1f, 0.05f};
        for (const auto& c : changes)
            f[c.first] = c.second;
        std::string body = "BeginShader() BeginPipeline('PertRR') ";
        for (int i = 0; i < 25; ++i)
            body += "SetParam(" + std::to_string(i) + ", " + std::to_string(f[i]) + ") ";
        // The second stage takes the frame argument where the others name a file, so the caller
        // decides the size of the texture the frame is copied to.
        body += "BeginStage() Texture('n.tga') EndStage() BeginStage() Texture('" + frame +
                "') NoMipMap() EndStage() BeginStage() Texture('e.tga') EndStage() EndPipeline() EndShader()";
        const std::string name = "P" + std::to_string(++m_nShaders);
        EXPECT_EQ(shaderManager->ExecuteBuffer(("function " + name + "() " + body + " end\n").c_str()), 1);
        const int index = shaderManager->LoadShader(name.c_str());
        EXPECT_GE(index, 0);
        m_nLastShader = index;
        cShader* shader = shaderManager->GetShader(index);
        EXPECT_NE(shader->GetRenderPipeline(), nullptr);
        return shader;
    }
    static cPertRRDX* Pipeline(cShader* shader) { return static_cast<cPertRRDX*>(shader->GetRenderPipeline()); }
    static void Process(cShader* shader, cRSDPertRRDX* stream)
    {
        Pipeline(shader)->Process(stream, &shader->GetState(), shader->GetRenderPipelineScriptParam(),
                                  shader->GetRenderPipelineParam(), i4x4);
    }
    static void Record()
    {
        // Earlier lines are dropped first, so counts cover just the drawing that follows. Calls
        // missing from the filter do not show in Lines.
        sim::ClearCallLog();
        sim::FilterCallLog({"SetRenderState", "SetTransform", "DrawIndexedPrimitive", "DrawIndexedPrimitiveUP",
                            "DrawPrimitiveUP", "CopyRects", "SetRenderTarget", "SetVertexShaderConstant",
                            "SetPixelShaderConstant", "Lock"});
        sim::EnableCallLog(true);
    }
    static std::vector<std::string> Lines() { return sim::CallLogLines(); }
    static const float* VC(DWORD reg) { return sim::VertexShaderConstant(cRenderDX::m_d3dd, reg); }

    static constexpr const char* kFrame = "* Type: TargetTexture Name: Frame Width: 640 Height: 480";

    cTestDataItemFile m_file;
    std::vector<char> m_block;
    m4x4 m_bones[3];
    const m4x4* m_boneTMs[3];
    unsigned int m_mask[2] = {0x3u, 0u};   // bone c's bit clear
    int m_nShaders = 0;
    int m_nLastShader = -1;
};

}   // namespace

TEST_F(cPertRRDrawTest, MaskThenCopyOnceThenBothPassesWithTheirConstants)
{
    cRSDPertRRDX* stream = LoadStream(ThreeQuads());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->GetPrimitiveType(), 5);
    ASSERT_NE(stream->GetVertexBuffer(), nullptr);
    ASSERT_NE(stream->GetIndexBuffer(), nullptr);
    // Entries 23 and 24 are the wave's amplitudes. At 0 the vertices stay as loaded, so the
    // numbers checked below do not depend on the time.
    cShader* shader = LoadShader(kFrame, {{23, 0.0f}, {24, 0.0f}});
    const int index = m_nLastShader;
    cPertRRDX* pipeline = Pipeline(shader);
    ASSERT_EQ(pipeline->IsUsable(), 1);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    // The stream's Draw fills the shared block itself.
    render->SetPipelineValue(int(RENDER_PARAM_BONE_MATRICES), static_cast<void*>(nullptr));
    render->SetPipelineValue(int(RENDER_PARAM_BONE_MASK), static_cast<void*>(nullptr));

    // The masking drawing: alpha only, texture factor 0, each bone's world
    // matrix, nothing of the passes.
    EXPECT_EQ(render->GetPipelineValueInt(int(RENDER_PARAM_MASKING)), 1);
    Record();
    stream->Draw(index, m_boneTMs, nullptr, m_mask);
    std::vector<std::string> lines = Lines();
    // 8 is the alpha bit alone, 15 is all four channels (1 + 2 + 4 + 8). Without the return to 15,
    // later draws would write no colour.
    const auto alphaOnly = std::find(lines.begin(), lines.end(), "SetRenderState(COLORWRITEENABLE, 8)");
    // The 20 characters match both DrawIndexedPrimitive and DrawIndexedPrimitiveUP. With no draw
    // at all this is end() and the order check still passes; the strip count below catches that
    // case.
    const auto firstDraw = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.compare(0, 20, "DrawIndexedPrimitive") == 0;
    });
    ASSERT_NE(alphaOnly, lines.end());
    EXPECT_LT(alphaOnly, firstDraw);
    EXPECT_EQ(lines.back(), "SetRenderState(COLORWRITEENABLE, 15)");
    // One matrix and one strip each for a and b. Mesh a crosses the near plane but is clipped in
    // pass 1 alone, not here.
    EXPECT_EQ(CountPrefix(lines, "SetTransform(WORLD"), 2u);
    EXPECT_EQ(CountPrefix(lines, "DrawIndexedPrimitive(TRIANGLESTRIP"), 2u) << "bone c's mesh is masked out";
    EXPECT_EQ(CountPrefix(lines, "SetVertexShaderConstant"), 0u);
    EXPECT_EQ(CountPrefix(lines, "CopyRects"), 0u);
    EXPECT_EQ(sim::RenderState(cRenderDX::m_d3dd, D3DRS_TEXTUREFACTOR), 0u);
    EXPECT_EQ(sim::Transform(cRenderDX::m_d3dd, D3DTS_WORLD).m[3][2], 20.0f) << "the last drawn mesh's bone";
    // The masking drawing only asks for the copy; the next drawing with masking off takes it and
    // clears the flag.
    EXPECT_EQ(pipeline->GetCopyPending(), 1);

    // The world's second drawing: one frame copy for all streams, then both passes.
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
    const int tnl = render->GetTnlRenderedTriangleCount();
    const int system = render->GetSystemRenderedTriangleCount();
    Record();
    stream->Draw(index, m_boneTMs, nullptr, m_mask);
    lines = Lines();
    EXPECT_EQ(CountPrefix(lines, "CopyRects"), 1u);
    EXPECT_EQ(CountPrefix(lines, "DrawPrimitiveUP(TRIANGLEFAN, 2, ..., 24)"), 1u);
    EXPECT_EQ(CountPrefix(lines, "SetRenderTarget"), 2u);
    EXPECT_EQ(pipeline->GetCopyPending(), 0);
    EXPECT_EQ(CountPrefix(lines, "SetVertexShaderConstant(5, ..., 5)"), 1u);
    // Pass 1: b from the buffers, a clipped; pass 2: a and b.
    EXPECT_EQ(CountPrefix(lines, "DrawIndexedPrimitiveUP(TRIANGLELIST, 0, "), 1u);
    EXPECT_EQ(CountPrefix(lines, "DrawIndexedPrimitive(TRIANGLESTRIP"), 3u);
    EXPECT_EQ(CountPrefix(lines, "SetPixelShaderConstant(0, ..., 1)"), 1u);
    // A strip of 4 indices makes 4 - 2 = 2 triangles; pass 1 draws one strip and pass 2 draws two.
    EXPECT_EQ(render->GetTnlRenderedTriangleCount() - tnl, 6) << "three strips of two triangles";
    EXPECT_EQ(render->GetSystemRenderedTriangleCount() - system, cRSDPertRRDX::GetNumClipIndices() / 3);
    // Clipping decides how many triangles of a are left. Without this line, a clip that left
    // nothing would pass as 0 == 0.
    EXPECT_GT(cRSDPertRRDX::GetNumClipIndices(), 0);

    // Pass-1 constants (c5 .. c8; c9 is pass 2's by now), pass 2's fog row,
    // camera row and alpha offset (-0.33 with M = 1 gives 0).
    const float c5[4] = {1, 1, 0, 0}, c6[4] = {0.0015625f, 0, 0, 0.0020833334f}, c7[4] = {1, 1, 0, 0},
                c8[4] = {1, 0, 0, 1};
    // c6 holds 1/640 = 0.0015625 and 1/480 = 0.0020833334, the inverse size of the frame.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(VC(5)[k], c5[k]) << k;
        EXPECT_FLOAT_EQ(VC(6)[k], c6[k]) << k;
        EXPECT_FLOAT_EQ(VC(7)[k], c7[k]) << k;
        EXPECT_FLOAT_EQ(VC(8)[k], c8[k]) << k;
    }
    // c0 .. c3: the last drawn bone's world matrix times the view-projection.
    m4x4 worldViewProj;
    // Bone b is the last one drawn, since c is masked out, and each mesh's matrix replaces the one
    // before it in c0 to c3. Register r holds row r of the product.
    MulFull4x4(m_bones[1], static_cast<cRenderDX*>(render)->GetViewProjMatrix(), worldViewProj);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(VC(DWORD(r))[k], worldViewProj.m[r][k], 1e-4f) << r << k;
    EXPECT_FLOAT_EQ(VC(4)[2], -20.0f) << "the camera at the origin seen from bone b";
    EXPECT_FLOAT_EQ(VC(4)[3], 0.5f);
    EXPECT_FLOAT_EQ(VC(12)[0], 0.5f) << "the reflection's translation row";
    EXPECT_FLOAT_EQ(VC(12)[3], 1.0f);
    EXPECT_FLOAT_EQ(VC(9)[0], 0.5f);
    EXPECT_FLOAT_EQ(VC(13)[3], 1.0f);
    const float* pc0 = sim::PixelShaderConstant(cRenderDX::m_d3dd, 0);
    EXPECT_FLOAT_EQ(pc0[0], 1.0f);
    EXPECT_FLOAT_EQ(pc0[3], 0.0f);
    // The new colour is weighted by its own alpha and the old one by the alpha already in the
    // target, the channel that the masking drawing writes.
    EXPECT_EQ(sim::RenderState(cRenderDX::m_d3dd, D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(sim::RenderState(cRenderDX::m_d3dd, D3DRS_DESTBLEND), DWORD(D3DBLEND_DESTALPHA));
    EXPECT_EQ(sim::PixelShader(cRenderDX::m_d3dd), 0u) << "no pixel program is left to the next draws";

    // A second stream in the same frame: no second copy.
    Record();
    // The same stream stands in for a second one. The first drawing cleared the copy flag, and no
    // masking drawing has set it again.
    stream->Draw(index, m_boneTMs, nullptr, m_mask);
    EXPECT_EQ(CountPrefix(Lines(), "CopyRects"), 0u);
    EXPECT_EQ(CountPrefix(Lines(), "DrawIndexedPrimitive(TRIANGLESTRIP"), 3u);
    render->EndFrame(1);
}

TEST_F(cPertRRDrawTest, TheWaveRewritesTheBufferOncePerFrameOnlyWhileItMoves)
{
    cRSDPertRRDX* stream = LoadStream(ThreeQuads());
    ASSERT_NE(stream, nullptr);
    cShader* still = LoadShader(kFrame, {{23, 0.0f}, {24, 0.0f}});
    cShader* moving = LoadShader(kFrame, {{20, 4.0f}});
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
    // An empty frame takes the frame counter off 0, so the stamp compared later cannot match by
    // being a plain zero.
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    render->EndFrame(1);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    ASSERT_NE(render->GetCurrentFrame(), 0u);

    const uint64_t locks = sim::CallCount("Lock");
    Process(still, stream);
    EXPECT_EQ(sim::CallCount("Lock"), locks);
    EXPECT_EQ(stream->GetFrameStamp(), RSD_PERTRR_NEVER_STAMPED);

    shaderManager->SetAnimateTime(1.5f);
    Process(moving, stream);
    // The second call finds the stamp equal to the current frame and leaves the buffer alone.
    Process(moving, stream);
    EXPECT_EQ(sim::CallCount("Lock") - locks, 1u) << "once per frame";
    EXPECT_EQ(stream->GetFrameStamp(), render->GetCurrentFrame());
    for (int i = 0; i < stream->GetNumVertices(); ++i)
    {
        const tVXMesh& v = stream->GetVertices()[i];
        const tVXMesh& w = stream->GetVertexCopy()[i];
        // The angle is 2 pi / period * (time - 0.6 u - 0.6 v). At u = v = 0 that is 2 pi / 4 * 1.5
        // = 2.356 with sine 0.7071, so a position moves 0.0707 along its normal and the normal's x
        // grows by 0.0354.
        const float s = sinf(6.28318530718f / 4.0f * (1.5f - 0.6f * v.u - 0.6f * v.v));
        EXPECT_NEAR(w.pos.x, v.pos.x + 0.1f * s * v.normal.x, 1e-5f) << i;
        EXPECT_NEAR(w.pos.z, v.pos.z + 0.1f * s * v.normal.z, 1e-5f) << i;
        EXPECT_NEAR(w.normal.x, v.normal.x + 0.05f * s, 1e-5f) << i;
        EXPECT_EQ(w.normal.y, v.normal.y) << i;
        EXPECT_EQ(w.u, v.u) << i;
    }
    render->EndFrame(1);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    Process(moving, stream);
    EXPECT_EQ(sim::CallCount("Lock") - locks, 2u) << "a new frame";
    render->EndFrame(1);
}

TEST_F(cPertRRDrawTest, AFrameTextureThatDoesNotFitSkipsTheCopyWithOneLine)
{
    cRSDPertRRDX* stream = LoadStream(ThreeQuads());
    ASSERT_NE(stream, nullptr);
    cShader* shader = LoadShader("* Type: TargetTexture Name: Small Width: 64 Height: 64");
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    const uint64_t copies = sim::CallCount("CopyRects");
    for (int round = 0; round < 2; ++round)
    {
        // Each masking drawing asks for a copy again, so the second round tries once more and
        // would show a repeated log line.
        render->SetPipelineValue(int(RENDER_PARAM_MASKING), 1);
        Process(shader, stream);
        render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
        Process(shader, stream);
    }
    EXPECT_EQ(sim::CallCount("CopyRects"), copies);
    const std::string log = LogText();
    const std::string line = "cannot take a copy of the colour target";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
    // The request is dropped even though no copy was made, so the next stream does not try again.
    EXPECT_EQ(Pipeline(shader)->GetCopyPending(), 0);
    render->EndFrame(1);
}

TEST_F(cPertRRDrawTest, ASuspendAndRestoreMakesThePipelineAgainOnTheNewDevice)
{
    cRSDPertRRDX* stream = LoadStream(ThreeQuads());
    ASSERT_NE(stream, nullptr);
    LoadShader(kFrame);
    // Only the index is carried over the restore. The shader and its pipeline are looked up again
    // afterwards, as pointers from before may lead to objects of the old device.
    const int index = m_nLastShader;
    ASSERT_EQ(render->RenderSuspend(), 1);
    EXPECT_TRUE(sim::LastLeakReport().empty()) << "programs and screen texture went with the device";
    render->RenderRestore();
    ASSERT_NE(cRenderDX::m_d3dd, nullptr);
    cShader* shader = shaderManager->GetShader(index);
    ASSERT_NE(shader, nullptr);
    cPertRRDX* pipeline = Pipeline(shader);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->IsUsable(), 1);
    // The stream object lives through the restore, but its buffers belonged to the old device and
    // must be made again.
    ASSERT_NE(stream->GetVertexBuffer(), nullptr);

    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 1);
    // This drawing makes the new pipeline ask for a copy; without it the next drawing would take
    // none.
    stream->Draw(index, m_boneTMs, nullptr, m_mask);
    render->SetPipelineValue(int(RENDER_PARAM_MASKING), 0);
    const uint64_t copies = sim::CallCount("CopyRects");
    const int tnl = render->GetTnlRenderedTriangleCount();
    stream->Draw(index, m_boneTMs, nullptr, m_mask);
    EXPECT_EQ(sim::CallCount("CopyRects") - copies, 1u);
    EXPECT_EQ(render->GetTnlRenderedTriangleCount() - tnl, 6);
    render->EndFrame(1);
}
