// PertRR stream data drawn and clipped: the fixed-function path with its
// bone mask, the hand-over to the shader's pipeline, device loss, the
// once-per-frame deformation, the clip scratch's sizing and near-plane
// clipping case by case.
#include <algorithm>
#include <cmath>

#include "render/render_pipeline.h"
#include "render/render_pipeline_param.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "rsd_pertrr_support.h"
#include "tga_corpus.h"

namespace {

// A pipeline of the tests, "StreamProbe": remembers what Process got and
// what the renderer's shared block held then.
class cStreamProbe : public cRenderPipeline
{
public:
    const char* GetName() const override { return "StreamProbe"; }
    void Process(cRSD* data, const tShaderState* state, const cRenderPipelineScriptParam* script,
                 const cRenderPipelineParam* param, const m4x4& world) override
    {
        ++s_nCalls;
        s_pData = data;
        s_pState = state;
        s_pScript = script;
        s_pParam = param;
        s_bIdentity = memcmp(&world, &i4x4, sizeof(m4x4)) == 0;
        s_pMatrices = render->GetPipelineParam()->GetValuePVOID(RENDER_PARAM_BONE_MATRICES);
        s_pMask = render->GetPipelineParam()->GetValuePVOID(RENDER_PARAM_BONE_MASK);
    }
    static void* InstanceFunction() { return static_cast<cRenderPipeline*>(snew<cStreamProbe>()); }
    static void Register()
    {
        static cRenderPipelineReplicator s_record("StreamProbe", InstanceFunction, nullptr);
    }

    static inline int s_nCalls = 0;
    static inline cRSD* s_pData = nullptr;
    static inline const tShaderState* s_pState = nullptr;
    static inline const cRenderPipelineScriptParam* s_pScript = nullptr;
    static inline const cRenderPipelineParam* s_pParam = nullptr;
    static inline bool s_bIdentity = false;
    static inline void* s_pMatrices = nullptr;
    static inline void* s_pMask = nullptr;
};

const char* const kTwoPass = "BeginStage() Texture('a.tga') EndStage() EndPass() BeginPass() BeginStage() "
                             "Texture('b.tga') EndStage() BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) "
                             "DestBlend(SHADER_ONE) EndBlend()";
const char* const kDeforming = "BeginStage() Texture('a.tga') EndStage() BeginVertexDef() "
                               "DefFunc(SHADER_COMPONENT_Y, 'PARAM', 1, 0) EndVertexDef()";

m4x4 Translation(float x, float y, float z)
{
    m4x4 m = i4x4;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

class cRSDPertRRDrawTest : public cRSDPertRRTest
{
protected:
    void SetUp() override
    {
        cRSDPertRRTest::SetUp();
        for (const char* name : {"a.tga", "b.tga"})
            WriteFile(name, TgaBytes(TgaImage(4, 4, 32, true)));
        m_bones[0] = Translation(1.0f, 2.0f, 3.0f);
        m_bones[1] = Translation(-4.0f, 5.0f, 6.0f);
        m_boneTMs[0] = &m_bones[0];
        m_boneTMs[1] = &m_bones[1];
    }
    int LoadShader(const std::string& body)
    {
        const std::string name = "P" + std::to_string(++m_nShaders);
        EXPECT_EQ(shaderManager->ExecuteBuffer(
                      ("function " + name + "() BeginShader() " + body + " EndShader() end\n").c_str()),
                  1);
        const int index = shaderManager->LoadShader(name.c_str());
        EXPECT_GE(index, 0) << body;
        return index;
    }
    static uint64_t Calls(const char* method) { return sim::CallCount(method); }
    // The call log's lines of the methods while drawing.
    std::vector<std::string> DrawLines(cRSDPertRRDX* data, int shader, const unsigned (&mask)[2],
                                       const std::vector<std::string>& methods = {"DrawIndexedPrimitive"})
    {
        sim::FilterCallLog(methods);
        sim::ClearCallLog();
        sim::EnableCallLog(true);
        data->Draw(shader, m_boneTMs, m_boneTMs, mask);
        sim::EnableCallLog(false);
        return sim::CallLogLines();
    }

    m4x4 m_bones[2];
    const m4x4* m_boneTMs[2];
    int m_nShaders = 0;
};

// Clip vertex positions as a vector.
tVect3 At(const tRSDClipVertex& c)
{
    return tVect3(c.x, c.y, c.z);
}

// The sign of the triangle's facing along the axis (its normal's component).
float Facing(const tVect3& a, const tVect3& b, const tVect3& c, const tVect3& axis)
{
    const tVect3 u = b - a, v = c - a;
    const tVect3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return n.x * axis.x + n.y * axis.y + n.z * axis.z;
}

}   // namespace

// The fixed-function path: per pass, one draw per mesh whose bone bit is
// set, with that bone's world matrix, as strips of the main indices.
TEST_F(cRSDPertRRDrawTest, FixedFunctionDrawsTheMeshesOfTheMaskedBones)
{
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const int shader = LoadShader(kTwoPass);
    ASSERT_EQ(shaderManager->GetShader(shader)->GetNumPasses(), 2);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);

    const unsigned none[2] = {0, 0}, spine[2] = {2, 0}, both[2] = {3, 0};
    const uint64_t draws = Calls("DrawIndexedPrimitive");
    EXPECT_TRUE(DrawLines(data, shader, none).empty()) << "an empty mask draws nothing";
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), draws);

    const int triangles = render->GetTnlRenderedTriangleCount();
    std::vector<std::string> lines = DrawLines(data, shader, spine, {"DrawIndexedPrimitive", "SetTransform"});
    // The passes' own texture transforms aside: the world matrix before each draw.
    lines.erase(std::remove(lines.begin(), lines.end(), "SetTransform(TEXTURE0, ...)"), lines.end());
    const std::vector<std::string> expected = {"SetTransform(WORLD, ...)", "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 6, 4, 4)",
                                               "SetTransform(WORLD, ...)", "DrawIndexedPrimitive(TRIANGLESTRIP, 0, 6, 4, 4)"};
    EXPECT_EQ(lines, expected);
    const D3DMATRIX world = sim::Transform(cRenderDX::m_d3dd, D3DTS_WORLD);
    EXPECT_EQ(memcmp(world.m, m_bones[1].m, sizeof(world.m)), 0);
    EXPECT_EQ(render->GetTnlRenderedTriangleCount(), triangles + 8);

    EXPECT_EQ(DrawLines(data, shader, both).size(), 4u) << "two passes of two meshes";
    EXPECT_EQ(sim::RenderState(cRenderDX::m_d3dd, D3DRS_VERTEXBLEND), DWORD(D3DVBF_DISABLE));

    // A listed stream draws lists.
    cRSDPertRRDX* listed = BuildAndLoad(ListedMeshes());
    ASSERT_NE(listed, nullptr);
    const std::vector<std::string> list = DrawLines(listed, shader, spine);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], "DrawIndexedPrimitive(TRIANGLELIST, 0, 6, 6, 4)");
    render->EndFrame(1);
}

// A shader with a pipeline hands the stream over: bone matrices and mask in
// the shared block, the shader's own state and parameters, the identity.
TEST_F(cRSDPertRRDrawTest, PipelineShadersHandTheStreamToTheirPipeline)
{
    cStreamProbe::Register();
    cStreamProbe::s_nCalls = 0;
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const int shader = LoadShader("BeginStage() Texture('a.tga') EndStage() BeginPipeline('StreamProbe') "
                                  "EndPipeline()");
    cShader* s = shaderManager->GetShader(shader);
    ASSERT_NE(s->GetRenderPipeline(), nullptr);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    render->SetPipelineValue(RENDER_PARAM_MASKING, 1);
    const unsigned mask[2] = {1, 0};
    const uint64_t draws = Calls("DrawIndexedPrimitive");
    data->Draw(shader, m_boneTMs, m_boneTMs, mask);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), draws) << "the pipeline draws, not the stream";
    EXPECT_EQ(cStreamProbe::s_nCalls, 1);
    EXPECT_EQ(cStreamProbe::s_pData, data);
    EXPECT_EQ(cStreamProbe::s_pState, &s->GetState());
    EXPECT_EQ(cStreamProbe::s_pScript, s->GetRenderPipelineScriptParam());
    EXPECT_EQ(cStreamProbe::s_pParam, s->GetRenderPipelineParam());
    EXPECT_TRUE(cStreamProbe::s_bIdentity);
    EXPECT_EQ(cStreamProbe::s_pMatrices, static_cast<const void*>(m_boneTMs));
    EXPECT_EQ(cStreamProbe::s_pMask, static_cast<const void*>(mask));
    EXPECT_EQ(render->GetPipelineValueInt(RENDER_PARAM_MASKING), 1) << "the world's request stays";
    render->EndFrame(1);
}

// Device loss: the buffers go and come back; a stream whose buffers could
// not be made again is skipped with one line.
TEST_F(cRSDPertRRDrawTest, DeviceLossReleasesAndRestoresTheBuffers)
{
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const int shader = LoadShader(kTwoPass);
    const unsigned both[2] = {3, 0};
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);

    data->DestroyPlatformData();
    EXPECT_EQ(data->GetVertexBuffer(), nullptr);
    EXPECT_EQ(data->GetIndexBuffer(), nullptr);
    EXPECT_EQ(m_dx->GetVertexBufferCount(), 0);
    EXPECT_EQ(m_dx->GetIndexBufferCount(), 0);

    sim::FailCall("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    data->Restore(nullptr);
    EXPECT_NE(LogText().find("Error on Re Creating the VertexBuffer in cPertRRDX::Restore\n"), std::string::npos);
    EXPECT_EQ(data->GetVertexBuffer(), nullptr);
    EXPECT_NE(data->GetIndexBuffer(), nullptr);
    const size_t logBefore = LogText().size();
    EXPECT_TRUE(DrawLines(data, shader, both).empty());
    EXPECT_TRUE(DrawLines(data, shader, both).empty());
    const std::string log = LogText().substr(logBefore);
    const std::string line = "Stream data 'RSDPertRRXBOX': no device buffers, not drawn\n";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";

    data->DestroyPlatformData();
    sim::FailCall("CreateIndexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    data->Restore(nullptr);
    EXPECT_NE(LogText().find("Error on Re Creating the IndexBuffer in cPertRRDX::Restore\n"), std::string::npos);
    data->Restore(nullptr);
    EXPECT_EQ(m_dx->GetVertexBufferCount(), 1);
    EXPECT_EQ(m_dx->GetIndexBufferCount(), 1);
    EXPECT_EQ(DrawLines(data, shader, both).size(), 4u) << "drawn again once restored";
    render->EndFrame(1);
}

// A deforming shader rewrites the device vertices from the source once
// per frame; the source stays as loaded.
TEST_F(cRSDPertRRDrawTest, DeformationRewritesTheVertexBufferOncePerFrame)
{
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const std::vector<tVXMesh> source(data->GetVertices(), data->GetVertices() + data->GetNumVertices());
    const int shader = LoadShader(kDeforming);
    const unsigned both[2] = {3, 0};
    // From the renderer's first frame (number 0) on.
    ASSERT_EQ(render->GetCurrentFrame(), 0u);
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
        const uint64_t locks = Calls("Lock");
        data->Draw(shader, m_boneTMs, m_boneTMs, both);
        data->Draw(shader, m_boneTMs, m_boneTMs, both);
        EXPECT_EQ(Calls("Lock"), locks + 1) << frame;
        EXPECT_EQ(data->GetFrameStamp(), render->GetCurrentFrame());
        render->EndFrame(1);
    }
    EXPECT_EQ(memcmp(source.data(), data->GetVertices(), source.size() * sizeof(tVXMesh)), 0);
}

// The scratch holds V + 2 T clip vertices and 2 x the list indices of the
// largest submesh of the loaded streams: a submesh of few vertices and
// many triangles, every one with a vertex behind, fits.
TEST_F(cRSDPertRRDrawTest, ClipScratchFitsTheWorstCaseOfEveryLoadedSubmesh)
{
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 0);
    std::vector<int> fan;
    for (int t = 0; t < 10; ++t)
        fan.insert(fan.end(), {0, 1, 2});
    cRSDPertRRDX* small = BuildAndLoad(StripedMeshes());   // spine: 6 + 2 x 4, 2 x 12
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 14);
    EXPECT_EQ(cRSDPertRRDX::GetClipIndexCapacity(), 24);
    cRSDPertRRDX* dense = BuildAndLoad({{"a", 3, false, {}, fan}});
    ASSERT_NE(dense, nullptr);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 23);
    EXPECT_EQ(cRSDPertRRDX::GetClipIndexCapacity(), 60);
    cRSDPertRRDX* third = BuildAndLoad(ListedMeshes());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 23) << "never shrinks while streams are loaded";
    EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 3);

    // Vertex 0 behind (z = 1 maps to -1): two new vertices and two triangles each.
    m4x4 back = i4x4;
    back.m[3][2] = -1.0f;
    int count = 0;
    const uint16_t* list = dense->GetMeshListIndices(0, &count);
    std::vector<tVXMesh> vertices(dense->GetVertices(), dense->GetVertices() + 3);
    vertices[0].pos = tVect3(0.0f, 0.0f, 0.5f);
    vertices[1].pos = tVect3(1.0f, 0.0f, 2.0f);
    vertices[2].pos = tVect3(0.0f, 1.0f, 2.0f);
    dense->ClipNearPlane(vertices.data(), 0, 3, list, count, back);
    EXPECT_EQ(cRSDPertRRDX::GetNumClipVertices(), 23);
    EXPECT_EQ(cRSDPertRRDX::GetNumClipIndices(), 60);
    // More than the scratch holds clips nothing.
    dense->ClipNearPlane(vertices.data(), 0, 24, list, count, back);
    EXPECT_EQ(cRSDPertRRDX::GetNumClipVertices(), 0);
    EXPECT_EQ(cRSDPertRRDX::GetNumClipIndices(), 0);

    rsdManager->DeleteStreamData(dense);
    rsdManager->DeleteStreamData(small);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 23);
    rsdManager->DeleteStreamData(third);
    EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 0);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertices(), nullptr);
    EXPECT_EQ(cRSDPertRRDX::GetClipVertexCapacity(), 0);
}

// One triangle of a submesh that starts at vertex 2, with 0 to 3 vertices
// behind the plane: local indices, new vertices on the plane at the
// interpolated values, the winding kept.
TEST_F(cRSDPertRRDrawTest, ClipNearPlaneCases)
{
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    struct
    {
        const char* name;
        float z[3];
        std::vector<uint16_t> indices;   // local; 3 and 4 are the new vertices
        // Each new vertex: the vertex in front and the one behind it comes from.
        std::vector<std::pair<int, int>> cuts;
    } cases[] = {
        {"none behind", {1.0f, 2.0f, 0.5f}, {0, 1, 2}, {}},
        {"all behind (z = 0 counts)", {-1.0f, 0.0f, -2.0f}, {}, {}},
        {"two behind, front second", {-1.0f, 2.0f, 0.0f}, {1, 3, 4}, {{1, 2}, {1, 0}}},
        {"two behind, front first", {1.0f, -2.0f, -1.0f}, {0, 3, 4}, {{0, 1}, {0, 2}}},
        {"one behind, third", {1.0f, 2.0f, -1.0f}, {3, 0, 1, 1, 4, 3}, {{0, 2}, {1, 2}}},
        {"one behind, first", {-0.5f, 2.0f, 1.0f}, {3, 1, 2, 2, 4, 3}, {{1, 0}, {2, 0}}},
    };
    for (const auto& c : cases)
    {
        std::vector<tVXMesh> vertices(5);
        for (int v = 0; v < 5; ++v)
            vertices[size_t(v)] = {tVect3(float(v), float(v * v) * 0.5f, 9.0f), tVect3(0.0f, float(v), 1.0f),
                                   float(v) * 0.25f, 1.0f - float(v) * 0.125f};
        // Three vertices not on one line, at the case's depths.
        const tVect3 corners[3] = {tVect3(0.0f, 0.0f, 0.0f), tVect3(4.0f, 0.0f, 0.0f), tVect3(0.0f, 3.0f, 0.0f)};
        for (int k = 0; k < 3; ++k)
            vertices[size_t(2 + k)].pos = tVect3(corners[k].x, corners[k].y, c.z[k]);
        const uint16_t triangle[3] = {2, 3, 4};
        data->ClipNearPlane(vertices.data(), 2, 3, triangle, 3, i4x4);
        const tRSDClipVertex* out = cRSDPertRRDX::GetClipVertices();
        ASSERT_EQ(cRSDPertRRDX::GetNumClipVertices(), 3 + int(c.cuts.size())) << c.name;
        const std::vector<uint16_t> indices(cRSDPertRRDX::GetClipIndices(),
                                            cRSDPertRRDX::GetClipIndices() + cRSDPertRRDX::GetNumClipIndices());
        EXPECT_EQ(indices, c.indices) << c.name;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(out[k].z, c.z[k]) << c.name;
            EXPECT_EQ(out[k].w, 1.0f) << c.name;
            EXPECT_EQ((cRSDPertRRDX::GetClipBehind()[0] >> k) & 1, c.z[k] <= 0.0f ? 1 : 0) << c.name << k;
        }
        for (size_t n = 0; n < c.cuts.size(); ++n)
        {
            const tRSDClipVertex& p = out[c.cuts[n].first];
            const tRSDClipVertex& q = out[c.cuts[n].second];
            const tRSDClipVertex& made = out[3 + n];
            const float t = p.z / (p.z - q.z);
            EXPECT_EQ(made.z, 0.0f) << c.name << n;
            EXPECT_FLOAT_EQ(made.x, p.x + t * (q.x - p.x)) << c.name << n;
            EXPECT_FLOAT_EQ(made.y, p.y + t * (q.y - p.y)) << c.name << n;
            EXPECT_FLOAT_EQ(made.ny, p.ny + t * (q.ny - p.ny)) << c.name << n;
            EXPECT_FLOAT_EQ(made.u, p.u + t * (q.u - p.u)) << c.name << n;
            EXPECT_FLOAT_EQ(made.v, p.v + t * (q.v - p.v)) << c.name << n;
        }
        // Every triangle faces the way the source triangle does.
        const tVect3 facing(0.0f, 0.0f, 1.0f);
        const float source = Facing(At(out[0]), At(out[1]), At(out[2]), facing);
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            EXPECT_GT(Facing(At(out[indices[i]]), At(out[indices[i + 1]]), At(out[indices[i + 2]]), facing) * source,
                      0.0f)
                << c.name << i;
    }

    // Clip space: x, y, z as a point times the matrix, w from its fourth column.
    m4x4 m = {1.0f, 0.5f, 0.25f, 2.0f, -1.0f, 3.0f, 0.5f, 0.125f, 0.75f, -0.5f, 1.5f, 1.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    std::vector<tVXMesh> one(1);
    one[0] = {tVect3(1.5f, -2.0f, 0.25f), tVect3(0.0f, 1.0f, 0.0f), 0.5f, 0.5f};
    data->ClipNearPlane(one.data(), 0, 1, nullptr, 0, m);
    tVect3 expected;
    VectMul4x4(one[0].pos, m, expected);
    const tRSDClipVertex& c = cRSDPertRRDX::GetClipVertices()[0];
    EXPECT_EQ(c.x, expected.x);
    EXPECT_EQ(c.y, expected.y);
    EXPECT_EQ(c.z, expected.z);
    EXPECT_EQ(c.w, 1.5f * 2.0f + -2.0f * 0.125f + 0.25f * 1.0f + 7.0f);
    EXPECT_EQ(cRSDPertRRDX::GetNumClipIndices(), 0);
}

// A renderer reset snapshots and rebuilds the device resources: the stream
// gives its buffers up with the old device and makes them on the new one.
TEST_F(cRSDPertRRDrawTest, RendererResetBringsTheBuffersBack)
{
    cRSDPertRRDX* data = BuildAndLoad(StripedMeshes());
    ASSERT_NE(data, nullptr);
    renderInterface->Reset();
    ASSERT_NE(render, nullptr);
    auto* dx = static_cast<cRenderDX*>(render);
    EXPECT_NE(data->GetVertexBuffer(), nullptr);
    EXPECT_NE(data->GetIndexBuffer(), nullptr);
    EXPECT_EQ(dx->GetVertexBufferCount(), 1);
    EXPECT_EQ(dx->GetIndexBufferCount(), 1);
    const int shader = LoadShader(kTwoPass);
    const unsigned both[2] = {3, 0};
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    EXPECT_EQ(DrawLines(data, shader, both).size(), 4u);
    render->EndFrame(1);
}
