// Drawing through the Direct3D renderer on the stand-in's recording
// backend: the batch flush, meshes, device buffers and particle tanks with
// one device draw per pass, their matrices and statistics, deformation
// without touching the caller's data, the debug overlays, lights and the
// faults around shaders, buffers and tank sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/render_camera.h"
#include "render/render_dx_buffer.h"
#include "render/shader.h"
#include "render_dx_texture_support.h"
#include "tga_corpus.h"

namespace {

// Load() puts this text between BeginShader() and EndShader(), so the first pass is already open
// when it starts. The EndPass() BeginPass() pair in the middle therefore splits the body into two
// passes, each with its own texture, and the second adds a blend.
const char* const kTwoPass = "BeginStage() Texture('a.tga') EndStage() EndPass() BeginPass() BeginStage() "
                             "Texture('b.tga') EndStage() BeginBlend(SHADER_BLEND) SrcBlend(SHADER_ONE) "
                             "DestBlend(SHADER_ONE) EndBlend()";
// The deformation works on Y and takes its strength from the shader parameter. SetParam() can
// therefore change the result between draws, while X has to come through unchanged.
const char* const kDeforming = "BeginStage() Texture('a.tga') EndStage() BeginVertexDef() "
                               "DefFunc(SHADER_COMPONENT_Y, 'PARAM', 1, 0) EndVertexDef()";

class cRenderDXDrawTest : public cRenderDXTextureTest
{
protected:
    void SetUp() override
    {
        cRenderDXTextureTest::SetUp();
        ASSERT_EQ(Make(), 1);
        // The shader scripts name these two textures, so the files are written before a test calls
        // Load().
        for (const char* name : {"a.tga", "b.tga"})
            WriteFile(name, TgaBytes(TgaImage(4, 4, 32, true)));
        m_dx = static_cast<cRenderDX*>(render);
    }
    void TearDown() override
    {
        // The wire shader and the two overlay switches are static members of cRender and outlive
        // the renderer of one test. Without the reset, the extra overlay draws would upset the
        // draw counts of later tests.
        cRender::SetWireShader(-1);
        cRender::m_bShowTris = 0;
        cRender::m_bShowNormals = 0;
        cRenderDXTextureTest::TearDown();
    }
    int Load(const std::string& body)
    {
        // The counter gives each shader of a test its own function name, D1, D2 and so on, so one
        // test can load several bodies side by side. Load() returns a value, which rules out
        // ASSERT here: a failed load is reported and the negative index still reaches the caller.
        const std::string name = "D" + std::to_string(++m_nShaders);
        EXPECT_EQ(shaderManager->ExecuteBuffer(
                      ("function " + name + "() BeginShader() " + body + " EndShader() end\n").c_str()),
                  1);
        const int index = shaderManager->LoadShader(name.c_str());
        EXPECT_GE(index, 0) << body;
        return index;
    }
    static uint64_t Calls(const char* method) { return sim::CallCount(method); }
    static uint64_t Draws()
    {
        // Summing the four draw entry points keeps a test independent of whether the renderer
        // draws from device buffers or from memory. The totals are cumulative, so tests compare
        // the difference around a call.
        return Calls("DrawIndexedPrimitive") + Calls("DrawIndexedPrimitiveUP") + Calls("DrawPrimitive") +
               Calls("DrawPrimitiveUP");
    }
    static uint64_t StateCalls()
    {
        // Transforms are left out on purpose of this sum: a draw that sends its matrices again
        // does not count as a state change here.
        return Calls("SetRenderState") + Calls("SetTextureStageState") + Calls("SetTexture") +
               Calls("SetVertexShader");
    }
    static D3DMATRIX Device(D3DTRANSFORMSTATETYPE which) { return sim::Transform(cRenderDX::m_d3dd, which); }
    // The comparison is bytewise, so it holds when a matrix reaches the device unchanged. Results
    // of arithmetic could differ in the last bit, or as -0 against 0, and would need a tolerance.
    static bool Same(const D3DMATRIX& a, const m4x4& b) { return memcmp(a.m, b.m, sizeof(a.m)) == 0; }
    static DWORD RS(D3DRENDERSTATETYPE state) { return sim::RenderState(cRenderDX::m_d3dd, state); }
    // A camera away from the origin, so the view matrix is not the identity.
    static void MovedCamera(const tVect3& position, const tVect3& angles = tVect3(0.0f, 0.0f, 0.0f))
    {
        cRenderCamera camera;
        camera.SetPosition(position);
        camera.SetRotation(angles);
        render->SetCamera(camera);
    }
    // A grid of tVXMesh vertices and a triangle list over it.
    static void Grid(int triangles, std::vector<tVXMesh>& vertices, std::vector<unsigned short>& indices)
    {
        // Triangle t uses vertices t, t + 1 and t + 2, so n triangles need n + 2 vertices: 100
        // triangles give 102 vertices and 300 indices. The highest index is n + 1 and has to fit
        // 16 bits.
        vertices.resize(size_t(triangles) + 2);
        // Y alternates between 0 and 1, which makes the vertices a zigzag and gives every triangle
        // an area.
        for (size_t i = 0; i < vertices.size(); ++i)
            vertices[i] = {tVect3(float(i), float(i % 2), 1.0f), tVect3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f};
        indices.clear();
        for (int t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k)
                indices.push_back(static_cast<unsigned short>(t + k));
    }
    static m4x4 Translation(float x, float y, float z)
    {
        m4x4 m = i4x4;
        // Direct3D multiplies row vectors from the left, so the translation sits in the fourth
        // row.
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        return m;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches count
        // separately.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    cRenderDX* m_dx = nullptr;
    int m_nShaders = 0;
};

tVXColor Colour(float x, float y)
{
    return {tVect3(x, y, 1.0f), 0xFFFFFFFFu, 0.0f, 0.0f};
}

}   // namespace

// The sections share one frame and one device, and each starts from the state the previous draw
// left behind. Their order matters: the mesh check on the view matrix means something because the
// batch before it had set the identity.
TEST_F(cRenderDXDrawTest, EveryKindOfDrawMakesOneDeviceDrawPerPassWithItsMatricesAndStatistics)
{
    const int shader = Load(kTwoPass);
    ASSERT_EQ(shaderManager->GetShader(shader)->GetNumPasses(), 2);
    MovedCamera(tVect3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);

    // The batch with flags 0: identity view, world and world 1.
    tVXColor quad[4] = {Colour(0, 0), Colour(1, 0), Colour(0, 1), Colour(1, 1)};
    unsigned short quadIndices[6] = {0, 1, 2, 1, 3, 2};
    render->SetShader(shader);
    // This world matrix is set so that the identity check below has something to catch: a batch
    // pushed with flags 0 has to ignore it.
    render->SetWorld0(Translation(5.0f, 0.0f, 0.0f));
    render->PushDynamicElements(quad, 4, quadIndices, 6, RENDER_VERTEX_COLOR, 0);
    uint64_t draws = Draws();
    // Both counters are read after the push, so the differences belong to Flush() alone. Two
    // passes make two device draws but raise the flush count by one.
    const int flushes = render->GetFlushesCount();
    render->Flush();
    EXPECT_EQ(Draws() - draws, 2u);
    EXPECT_EQ(render->GetFlushesCount(), flushes + 1);
    EXPECT_TRUE(Same(Device(D3DTS_VIEW), i4x4));
    EXPECT_TRUE(Same(Device(D3DTS_WORLD), i4x4));
    EXPECT_TRUE(Same(Device(D3DTS_WORLD1), i4x4));
    // In Direct3D 8 a fixed-function vertex format goes through SetVertexShader as flag bits.
    // 0x142 is position 0x002, diffuse colour 0x040 and one texture coordinate set 0x100, which
    // matches tVXColor.
    EXPECT_EQ(sim::VertexShader(cRenderDX::m_d3dd), 0x142u);

    // An indexed mesh of 100 triangles: 100 system triangles, 200 rendered.
    std::vector<tVXMesh> vertices;
    std::vector<unsigned short> indices;
    Grid(100, vertices, indices);
    const m4x4 world = Translation(0.0f, 0.0f, 7.0f);
    // The triangle count rises once per mesh and the rendered count once per pass, hence 100 and
    // 200. The vertices, 102 here, are counted once however many passes there are.
    const int tris = render->GetSystemTriangleCount(), rendered = render->GetSystemRenderedTriangleCount();
    const int systemVertices = render->GetSystemVertexCount();
    draws = Draws();
    render->DrawMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 100, world, shader,
                     RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Draws() - draws, 2u);
    EXPECT_EQ(render->GetSystemTriangleCount() - tris, 100);
    EXPECT_EQ(render->GetSystemRenderedTriangleCount() - rendered, 200);
    EXPECT_EQ(render->GetSystemVertexCount() - systemVertices, int(vertices.size()));
    EXPECT_FALSE(Same(Device(D3DTS_VIEW), i4x4)) << "the device view matrix";
    EXPECT_TRUE(Same(Device(D3DTS_WORLD), world));
    EXPECT_EQ(RS(D3DRS_VERTEXBLEND), DWORD(D3DVBF_DISABLE));
    // Against the colour batch the diffuse bit 0x040 gives way to the normal bit 0x010: 0x002 +
    // 0x010 + 0x100 = 0x112.
    EXPECT_EQ(sim::VertexShader(cRenderDX::m_d3dd), 0x112u);

    // Two matrices: blending by one weight, WORLD1 the second matrix.
    tVXBMesh blended[3] = {};
    unsigned short tri[3] = {0, 1, 2};
    const m4x4 world1 = Translation(0.0f, 9.0f, 0.0f);
    draws = Draws();
    render->DrawMesh(blended, 3, tri, 3, 1, world, world1, shader, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Draws() - draws, 2u);
    // One stored weight blends two matrices, since the second weight is implied as one minus the
    // first. The vertex format changes with it: position with one weight is 0x006 in place of
    // 0x002, which gives 0x116.
    EXPECT_EQ(RS(D3DRS_VERTEXBLEND), DWORD(D3DVBF_1WEIGHTS));
    EXPECT_TRUE(Same(Device(D3DTS_WORLD1), world1));
    EXPECT_EQ(sim::VertexShader(cRenderDX::m_d3dd), 0x116u);

    // A buffer: TnL statistics, stream and indices set for the draw and reset after.
    const int vb = render->CreateVertexBuffer(RENDER_VERTEX_MESH, vertices.data(), int(vertices.size()));
    const int ib = render->CreateIndexBuffer(indices.data(), int(indices.size()));
    ASSERT_GE(vb, 0);
    ASSERT_GE(ib, 0);
    const int tnl = render->GetTnlTriangleCount(), tnlRendered = render->GetTnlRenderedTriangleCount();
    // Just DrawIndexedPrimitive is counted, as it reads the bound stream and index buffer. A
    // fallback to drawing from caller memory would go through the UP variant and fail this check.
    draws = Calls("DrawIndexedPrimitive");
    render->DrawBuffer(vb, ib, world, shader, 100, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Calls("DrawIndexedPrimitive") - draws, 2u);
    EXPECT_EQ(render->GetTnlTriangleCount() - tnl, 100);
    EXPECT_EQ(render->GetTnlRenderedTriangleCount() - tnlRendered, 200);
    // The device holds a reference to whatever is bound, so a buffer left on the stream would stay
    // alive after its deletion.
    EXPECT_EQ(sim::StreamSource(cRenderDX::m_d3dd, nullptr), nullptr);
    EXPECT_EQ(sim::Indices(cRenderDX::m_d3dd, nullptr), nullptr);

    // A particle tank draws from its device buffers, one draw per pass.
    const int tank = render->CreateParticleTank(3);
    ASSERT_GE(tank, 0);
    tRenderParticleTankLockData data = {};
    ASSERT_EQ(render->LockParticleTank(tank, RENDER_PTANK_SIZE, data), 1);
    // The size stream holds two floats per particle, so particle i owns elements 2i and 2i + 1.
    for (int i = 0; i < 3; ++i)
        static_cast<float*>(data.data)[2 * i] = static_cast<float*>(data.data)[2 * i + 1] = 1.0f;
    // The number of particles to draw is set apart from the capacity given at creation.
    render->GetParticleTank(tank)->SetDrawingParticleCount(3);
    draws = Calls("DrawIndexedPrimitive");
    render->DrawParticleTank(tank, shader);
    EXPECT_EQ(Calls("DrawIndexedPrimitive") - draws, 2u);

    // Only changed states reach the device: a one-pass draw repeated sends none.
    const int single = Load("BeginStage() Texture('a.tga') EndStage()");
    // This first draw moves the device from the tank's state to that of the new shader and is not
    // measured. The identical draw after it has nothing left to change.
    render->DrawMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 100, world, single,
                     RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
    const uint64_t states = StateCalls();
    render->DrawMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 100, world, single,
                     RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(StateCalls(), states);
    render->DeleteParticleTank(tank);
    render->EndFrame(1);
}

TEST_F(cRenderDXDrawTest, DeformationLeavesTheCallersVerticesAndDeformsABufferOncePerFrameAndParam)
{
    const int shader = Load(kDeforming);
    cShader* s = shaderManager->GetShader(shader);
    ASSERT_NE(s->GetVertexDeformation(), nullptr);
    s->SetParam(2.0f);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);

    // Larger than the fixed scratch (4000 * 32 bytes): still drawn deformed.
    std::vector<tVXMesh> vertices;
    std::vector<unsigned short> indices;
    // 3998 triangles give 4000 vertices, so the last one is index 3999, with X 3999 and Y 1.
    Grid(3998, vertices, indices);
    const std::vector<tVXMesh> before = vertices;
    const uint64_t draws = Draws();
    render->DrawMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 3998, i4x4, shader,
                     RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Draws() - draws, 1u);
    EXPECT_EQ(memcmp(before.data(), vertices.data(), vertices.size() * sizeof(tVXMesh)), 0);
    const tVXMesh* drawn = reinterpret_cast<const tVXMesh*>(m_dx->GetDeformationScratch());
    // Checking the last vertex shows that the deformation ran to the end of the mesh and not just
    // over a first part. X is compared as well because the shader deforms Y alone.
    EXPECT_NE(drawn[3999].pos.y, vertices[3999].pos.y) << "the last vertex was deformed in the scratch";
    EXPECT_EQ(drawn[3999].pos.x, vertices[3999].pos.x);

    // A buffer: once per frame and param.
    const int vb = render->CreateVertexBuffer(RENDER_VERTEX_MESH, vertices.data(), 3);
    const int ib = render->CreateIndexBuffer(indices.data(), 3);
    // The counter is read after both buffers were created, so the locks that fill them are left
    // out. From here each deformation shows up as one more Lock: the running total goes 1, 1, 2, 3
    // over the four draws.
    uint64_t locks = Calls("Lock");
    render->DrawBuffer(vb, ib, i4x4, shader, 1, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Calls("Lock") - locks, 1u) << "a fresh buffer deforms at its first draw";
    render->DrawBuffer(vb, ib, i4x4, shader, 1, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Calls("Lock") - locks, 1u) << "same frame, same param";
    s->SetParam(3.0f);
    render->DrawBuffer(vb, ib, i4x4, shader, 1, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Calls("Lock") - locks, 2u) << "a new param";
    render->EndFrame(1);
    // The parameter stays at 3 across the frame change, so the new frame alone has to trigger the
    // next deformation.
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    render->DrawBuffer(vb, ib, i4x4, shader, 1, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Calls("Lock") - locks, 3u) << "a new frame";
    EXPECT_EQ(memcmp(before.data(), vertices.data(), 3 * sizeof(tVXMesh)), 0) << "the source stays";
    render->EndFrame(1);
}

TEST_F(cRenderDXDrawTest, OverlaysDrawWithTheWireShaderAndSkipWithoutIt)
{
    const int shader = Load("BeginStage() Texture('a.tga') EndStage()");
    const int wire = Load(kTwoPass);
    std::vector<tVXMesh> vertices;
    std::vector<unsigned short> indices;
    Grid(4, vertices, indices);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    cRender::m_bShowTris = 1;
    cRender::m_bShowNormals = 1;
    struct
    {
        int wireShader;
        // Grid(4) has 6 vertices and each gets its own normal line, drawn in the two passes of the
        // wire shader. That gives 1 + 2 + 12 = 15 draws; with wire shader -1 both overlays drop
        // out and the mesh draw remains.
        uint64_t draws;   // the draw, two wireframe passes, two passes per normal
    } cases[] = {{-1, 1}, {wire, 1 + 2 + 2 * 6}};
    for (const auto& c : cases)
    {
        cRender::SetWireShader(c.wireShader);
        const uint64_t draws = Draws();
        render->DrawMesh(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 4, i4x4, shader,
                         RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
        EXPECT_EQ(Draws() - draws, c.draws) << "wire shader " << c.wireShader;
        // The wireframe overlay has to put the fill mode back, or the next ordinary draw would
        // come out as lines.
        EXPECT_NE(RS(D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
    }
    // The normals overlay of a colour batch draws nothing: only the batch and its wireframe.
    tVXColor quad[4] = {Colour(0, 0), Colour(1, 0), Colour(0, 1), Colour(1, 1)};
    unsigned short quadIndices[6] = {0, 1, 2, 1, 3, 2};
    render->SetShader(shader);
    render->PushDynamicElements(quad, 4, quadIndices, 6, RENDER_VERTEX_COLOR, 0);
    const uint64_t draws = Draws();
    render->Flush();
    EXPECT_EQ(Draws() - draws, 1u + 2u);
    render->EndFrame(1);
}

TEST_F(cRenderDXDrawTest, FlushWithoutShaderPrimitiveOrAKnownShaderDrawsNothingAndEmptiesTheBatch)
{
    const int shader = Load("BeginStage() Texture('a.tga') EndStage()");
    tVXColor quad[4] = {Colour(0, 0), Colour(1, 0), Colour(0, 1), Colour(1, 1)};
    unsigned short quadIndices[6] = {0, 1, 2, 1, 3, 2};
    struct
    {
        const char* name;
        int shader;
        // Index 4321 stands for a shader that was not loaded, as opposed to -1, which means none
        // is set. With push 0 the shader is valid and the batch is empty.
        int push;
    } cases[] = {{"no shader", -1, 1}, {"no primitive", shader, 0}, {"stale shader", 4321, 1}};
    for (const auto& c : cases)
    {
        // The second round starts from whatever the first left behind, so a batch that survived a
        // skipped flush would show up in it.
        for (int round = 0; round < 2; ++round)
        {
            render->SetShader(c.shader);
            if (c.push)
                render->PushDynamicElements(quad, 4, quadIndices, 6, RENDER_VERTEX_COLOR, 0);
            const uint64_t draws = Draws();
            const int flushes = render->GetFlushesCount();
            render->Flush();
            EXPECT_EQ(Draws(), draws) << c.name;
            // A flush that draws nothing does not count as a flush.
            EXPECT_EQ(render->GetFlushesCount(), flushes) << c.name;
            // Empty: the next push of the full batch fits without a flush.
            render->PushDynamicElements(quad, 4, quadIndices, 6, RENDER_VERTEX_COLOR, 0);
            // This flush leaves the batch empty for the next round. It may draw, as it does for
            // the case with a valid shader, and so lies outside the measured span.
            render->Flush();
        }
    }
    std::vector<tVXMesh> vertices;
    std::vector<unsigned short> indices;
    Grid(1, vertices, indices);
    const uint64_t draws = Draws();
    // DrawMesh takes its shader as an argument and not from SetShader(), so the stale and the
    // missing index are tried on this path too.
    render->DrawMesh(vertices.data(), 3, indices.data(), 3, 1, i4x4, 4321, RENDER_VERTEX_MESH,
                     RENDER_PRIMITIVE_TRIANGLELIST);
    render->DrawMesh(vertices.data(), 3, indices.data(), 3, 1, i4x4, -1, RENDER_VERTEX_MESH,
                     RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(Draws(), draws);
    // By now index 4321 has been used by four flushes and one DrawMesh, and the log still holds a
    // single line for it.
    EXPECT_EQ(Count(LogText(), "no shader 4321"), 1u) << "one line per stale index";
}

TEST_F(cRenderDXDrawTest, ApplyLightsProgramsTheFirstCountLightsClampedToFour)
{
    tRenderLight lights[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        lights[i].type = i % 3;
        lights[i].diffuse = tColor(1.0f, 0.5f, 0.25f, 1.0f);
        lights[i].direction = tVect3(0.0f, 0.0f, 1.0f);
        lights[i].range = 100.0f;
        lights[i].attenuation0 = 1.0f;
        lights[i].theta = 0.5f;
        lights[i].phi = 1.0f;
        render->SetLight(i, lights[i]);
    }
    render->SetAmbient(0xFF203040u);
    struct
    {
        // Counts are clamped to 0..4, so 7 enables four lights and -3 none. The cases run in
        // sequence on one device, and going from four lights to none shows that lights enabled
        // earlier are switched off again.
        int count;
        int enabled;
    } cases[] = {{2, 2}, {7, 4}, {-3, 0}, {0, 0}, {4, 4}};
    for (const auto& c : cases)
    {
        render->ApplyLights(c.count);
        EXPECT_EQ(render->GetLightsCount(), c.enabled) << c.count;
        // All four slots are checked, since a light beyond the count has to be disabled and not
        // merely left unprogrammed.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sim::LightEnabled(cRenderDX::m_d3dd, DWORD(i)), i < c.enabled ? TRUE : FALSE)
                << c.count << " light " << i;
        EXPECT_EQ(RS(D3DRS_AMBIENT), 0xFF203040u);
    }
    render->ApplyLights(2);
    // Stored types start at 0 while the Direct3D light types start at 1, so 0 becomes a point
    // light and 1 a spot light.
    EXPECT_EQ(sim::Light(cRenderDX::m_d3dd, 0).Type, D3DLIGHT_POINT);
    EXPECT_EQ(sim::Light(cRenderDX::m_d3dd, 1).Type, D3DLIGHT_SPOT);
    // The conversion has to work on a copy. Done in place, it would shift the stored type again at
    // every ApplyLights() call.
    EXPECT_EQ(render->GetLight(0).type, 0) << "the stored type stays";
    EXPECT_EQ(render->GetLight(1).type, 1);
}

TEST_F(cRenderDXDrawTest, TankIndicesCornersAndRotations)
{
    const int tank = render->CreateParticleTank(3);
    auto* t = dynamic_cast<cRenderParticleTankDX*>(render->GetParticleTank(tank));
    ASSERT_NE(t, nullptr);
    // Particle i owns vertices 4i to 4i + 3, split into triangles (0, 1, 2) and (1, 3, 2) from
    // that base. Particle 2 starts at 8 and gives 8, 9, 10, 9, 11, 10.
    const unsigned short expected[18] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10};
    EXPECT_EQ(memcmp(t->GetIndices(), expected, sizeof(expected)), 0);
    EXPECT_NE(t->GetVertexBuffer(), -1);
    EXPECT_NE(t->GetIndexBuffer(), t->GetVertexBuffer());

    tRenderParticleTankLockData d = {};
    struct
    {
        _tRenderParticleTankFlag stream;
        // Strides are in bytes per particle: three floats for a position, two for a size, one
        // value each for colour and rotation, and four floats for a UV rectangle.
        uint32_t stride;
    } streams[] = {{RENDER_PTANK_POSITION, 12}, {RENDER_PTANK_SIZE, 8}, {RENDER_PTANK_COLOR, 4},
                   {RENDER_PTANK_ROTATION, 4}, {RENDER_PTANK_UVRECT, 16}};
    for (const auto& s : streams)
    {
        ASSERT_EQ(t->Lock(s.stream, d), 1);
        EXPECT_EQ(d.stride, s.stride);
    }
    // The pointers are collected first and written through later, so locking one stream must not
    // move or invalidate the memory of another.
    t->Lock(RENDER_PTANK_POSITION, d);
    tVect3* positions = static_cast<tVect3*>(d.data);
    t->Lock(RENDER_PTANK_SIZE, d);
    float* sizes = static_cast<float*>(d.data);
    t->Lock(RENDER_PTANK_ROTATION, d);
    float* rotations = static_cast<float*>(d.data);
    const float pi = 3.14159265f;
    // The last two angles lie a full turn apart, so they have to give the same quad. One is
    // negative and the other above pi, which exercises the wrapping of the angle into the table.
    const float angles[3] = {0.0f, -pi / 2, 3 * pi / 2};
    for (int i = 0; i < 3; ++i)
    {
        positions[i] = tVect3(10.0f, 20.0f, 30.0f);
        sizes[2 * i] = 2.0f;
        sizes[2 * i + 1] = 4.0f;
        rotations[i] = angles[i];
    }
    // BuildQuads writes into this array, so the field order and the 24 bytes per vertex have to
    // match what it writes. Three particles with four corners each need 12 entries.
    struct tV
    {
        float x, y, z;
        uint32_t c;
        float u, v;
    } quads[12];
    const tVect3 R(1.0f, 0.0f, 0.0f), U(0.0f, 1.0f, 0.0f);
    // Sizes are full extents, and each corner lies half of them away from the centre. Width 2
    // gives X 10 - 1 and 10 + 1, height 4 gives Y 20 - 2 and 20 + 2, and Z stays at 30 because
    // both axes lie in the XY plane.
    t->BuildQuads(quads, R, U);
    // Rotation 0, size (2, 4), centre (0, 0): P - R + 2U, P + R + 2U, P - R - 2U, P + R - 2U.
    const float corners[4][3] = {{9, 22, 30}, {11, 22, 30}, {9, 18, 30}, {11, 18, 30}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(quads[k].x, corners[k][0], 1e-5) << k;
        EXPECT_NEAR(quads[k].y, corners[k][1], 1e-5) << k;
        EXPECT_NEAR(quads[k].z, corners[k][2], 1e-5) << k;
    }
    // -pi/2 and 3pi/2 give the same quad up to the table's resolution.
    for (int k = 0; k < 4; ++k)
    {
        // The tolerance is wider than for the unrotated quad because sine and cosine come from a
        // table with limited steps.
        EXPECT_NEAR(quads[4 + k].x, quads[8 + k].x, 0.01) << k;
        EXPECT_NEAR(quads[4 + k].y, quads[8 + k].y, 0.01) << k;
    }
    // After a quarter turn the half height of 2 lies along X, so the left edge is at 10 - 2 = 8
    // instead of 9.
    EXPECT_NEAR(quads[4].x, 8.0f, 0.01) << "a quarter turn swaps the sides";
}

TEST_F(cRenderDXDrawTest, TankRebuildsAfterALockOrATurnButNotAfterAMove)
{
    const int shader = Load("BeginStage() Texture('a.tga') EndStage()");
    const int tank = render->CreateParticleTank(4);
    cRenderParticleTank* t = render->GetParticleTank(tank);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    struct
    {
        const char* name;
        int lock;
        tVect3 position, angles;
        int drawing;
        // The cases run in order on one tank, and each depends on the camera and the quads left by
        // the one before. The corners follow the camera's right and up axes, so a move keeps them
        // valid and a turn does not.
        uint64_t rebuilds, draws;
    } cases[] = {
        {"first draw", 0, {0, 0, 0}, {0, 0, 0}, 4, 1, 1},
        {"camera moves", 0, {5, 1, 2}, {0, 0, 0}, 4, 0, 1},
        {"camera turns", 0, {5, 1, 2}, {0, 90, 0}, 4, 1, 1},
        {"after a lock", 1, {5, 1, 2}, {0, 90, 0}, 4, 1, 1},
        {"drawing count 0 after a lock", 1, {5, 1, 2}, {0, 90, 0}, 0, 1, 0},
    };
    for (const auto& c : cases)
    {
        MovedCamera(c.position, c.angles);
        tRenderParticleTankLockData d = {};
        // The tank is locked before the counters are read, so the Lock counted below is that of
        // the vertex buffer being rebuilt during the draw.
        if (c.lock)
            render->LockParticleTank(tank, RENDER_PTANK_COLOR, d);
        t->SetDrawingParticleCount(c.drawing);
        const uint64_t locks = Calls("Lock"), draws = Draws();
        render->DrawParticleTank(tank, shader);
        EXPECT_EQ(Calls("Lock") - locks, c.rebuilds) << c.name;
        EXPECT_EQ(Draws() - draws, c.draws) << c.name;
    }
    render->EndFrame(1);
}

TEST_F(cRenderDXDrawTest, TanksAboveTheIndexRangeAreRefused)
{
    struct
    {
        int particles;
        // Each particle needs four vertices and indices have 16 bits. 16384 particles use 65536
        // vertices, with 65535 as the highest index, while one more particle would need index
        // 65539.
        bool made;
    } cases[] = {{16385, false}, {16384, true}, {-1, false}};
    for (const auto& c : cases)
    {
        const int count = render->GetParticleTanksCount();
        const int handle = render->CreateParticleTank(c.particles);
        EXPECT_EQ(handle >= 0, c.made) << c.particles;
        // A refused tank must not take up a slot, so the count rises only when a handle was made.
        EXPECT_EQ(render->GetParticleTanksCount(), count + (c.made ? 1 : 0)) << c.particles;
        if (handle >= 0)
            render->DeleteParticleTank(handle);
    }
    EXPECT_NE(LogText().find("cRenderDX::CreateParticleTank: 16385 particles (at most 16384)"), std::string::npos);
}

TEST_F(cRenderDXDrawTest, BuffersWhoseDeviceMemoryFailedStayEmptyAndTanksDrawFromMemory)
{
    const int shader = Load("BeginStage() Texture('a.tga') EndStage()");
    std::vector<tVXMesh> vertices;
    std::vector<unsigned short> indices;
    Grid(1, vertices, indices);
    // The index buffer is made before any failure is armed, so the vertex buffer is the one thing
    // that can keep DrawBuffer from drawing.
    const int ib = render->CreateIndexBuffer(indices.data(), 3);
    struct
    {
        // The two cases fail at different stages: the device refuses the buffer, or makes it and
        // then refuses the lock that fills it. In the second case the buffer already made has to
        // be released, which the count of 0 below checks.
        const char* method;
    } cases[] = {{"CreateVertexBuffer"}, {"Lock"}};
    ASSERT_EQ(render->BeginFrame(0xFF000000u), 1);
    for (const auto& c : cases)
    {
        sim::FailCall(c.method, 1, D3DERR_OUTOFVIDEOMEMORY);
        const int vb = render->CreateVertexBuffer(RENDER_VERTEX_MESH, vertices.data(), 3);
        // The handle is valid even though the device memory failed, so a caller learns of the
        // failure from IsReady() and not from the handle. The buffer still has to be deleted.
        ASSERT_GE(vb, 0) << c.method;
        auto* buffer = dynamic_cast<cRenderBufferDX*>(render->GetBuffer(vb));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->IsReady(), 0) << c.method;
        EXPECT_EQ(m_dx->GetVertexBufferCount(), 0) << "nothing left made: " << c.method;
        const uint64_t draws = Draws();
        render->DrawBuffer(vb, ib, i4x4, shader, 1, RENDER_PRIMITIVE_TRIANGLELIST);
        EXPECT_EQ(Draws(), draws) << c.method;
        render->DeleteBuffer(vb);
    }
    EXPECT_NE(LogText().find("has no device memory, nothing drawn"), std::string::npos);

    // A tank without device buffers draws its quads from memory.
    sim::FailCall("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    const int tank = render->CreateParticleTank(2);
    cRenderParticleTank* t = render->GetParticleTank(tank);
    EXPECT_EQ(t->GetVertexBuffer(), -1);
    // The failure was armed for the vertex buffer, yet the index buffer is missing too: a tank has
    // both device buffers or neither.
    EXPECT_EQ(t->GetIndexBuffer(), -1);
    t->SetDrawingParticleCount(2);
    // The UP variant takes vertices and indices straight from memory, so this count shows which
    // path the tank took.
    const uint64_t up = Calls("DrawIndexedPrimitiveUP");
    render->DrawParticleTank(tank, shader);
    EXPECT_EQ(Calls("DrawIndexedPrimitiveUP") - up, 1u);
    render->EndFrame(1);
}
