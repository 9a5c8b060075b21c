/*
 * Checks how pushed geometry gathers in the renderer's one batch and which changes force it out.
 * SetShader, SetWorld0 and PushDynamicElements act on that shared batch, so the order of calls
 * decides what each flush holds. The test renderer records flushes that carry geometry and counts
 * Flush calls separately. TakeFlushes also sends out what is still waiting, so the first two tests
 * call it after their last push. The last test draws from buffers and grows the shared parameter
 * block instead.
 */
#include <cstring>
#include <string>
#include <vector>

#include "math/constants.h"
#include "render_test_support.h"

namespace {

// The tag goes in x and the number in y and the low colour bits, so a lost or swapped vertex shows
// in a memcmp. Each vertex takes 24 bytes.
std::vector<tVXColor> ColorVertices(int count, float tag)
{
    std::vector<tVXColor> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[i] = tVXColor{tVect3(tag, float(i), 0.0f), 0xFF000000u | unsigned(i), 0.0f, 0.0f};
    return v;
}

// The remainder keeps each index below vertices, which must not be 0: five indices over 3 vertices
// give 0 1 2 0 1.
std::vector<unsigned short> Indices(int count, int vertices)
{
    std::vector<unsigned short> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned short>(i % vertices);
    return out;
}

m4x4 Translation(float x)
{
    m4x4 m = i4x4;
    m.m[3][0] = x;
    return m;
}

// A scripted run of settings and pushes against the records of every flush.
TEST_F(cRenderTest, BatchFlushesWhereItMust)
{
    std::vector<tVXColor> colors = ColorVertices(100, 1.0f);
    std::vector<unsigned short> tris = Indices(150, 100);
    render->SetShader(3);
    render->SetWorld0(Translation(5.0f));
    render->PushDynamicElements(colors.data(), 100, tris.data(), 150, RENDER_VERTEX_COLOR, 1);
    render->PushDynamicElements(colors.data(), 100, tris.data(), 150, RENDER_VERTEX_COLOR, 1);
    EXPECT_EQ(m_pRender->GetBatchVertexCount(), 200);   // one batch
    // The settings made before the first push met an empty batch, which leaves no record.
    EXPECT_TRUE(m_pRender->m_flushes.empty());

    // Other flags flush even a nearly empty batch; so do a new shader and world.
    std::vector<tVXColor> line = ColorVertices(2, 2.0f);
    unsigned short lineIndices[2] = {0, 1};
    // The change of primitive and flags sends the 200 triangle vertices out first; the line then
    // waits until SetShader(4, 2).
    render->PushDynamicElements(line.data(), 2, lineIndices, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1, 3);
    render->SetShader(4, 2);
    render->SetShader(4);   // the same shader: the sub-index stays
    EXPECT_EQ(m_pRender->GetBatchSubIndex(), 2);

    // Mesh vertices up to exactly 31680 bytes stay in one batch.
    std::vector<tVXMesh> mesh(495);
    for (int i = 0; i < 495; ++i)
        mesh[i] = tVXMesh{tVect3(float(i), 0, 0), zAxis, 0.0f, 0.0f};
    unsigned short tri[3] = {0, 1, 2};
    // 495 vertices of 32 bytes are 15840 bytes, so two pushes reach the limit of 31680. One vertex
    // more would make 31712, so the batch goes out before it is stored.
    render->PushDynamicElements(mesh.data(), 495, tri, 3, RENDER_VERTEX_MESH, 1);
    render->PushDynamicElements(mesh.data(), 495, tri, 3, RENDER_VERTEX_MESH, 1);
    EXPECT_EQ(m_pRender->GetBatchVertexCount(), 990);
    const size_t before = m_pRender->m_flushes.size();
    render->PushDynamicElements(mesh.data(), 1, tri, 3, RENDER_VERTEX_MESH, 1);   // one vertex more
    EXPECT_EQ(m_pRender->m_flushes.size(), before + 1);
    EXPECT_EQ(m_pRender->GetBatchVertexCount(), 1);

    // Indices up to exactly 20480 bytes stay; one index more flushes first.
    std::vector<unsigned short> many = Indices(5120, 3);
    // The new shader sends out the single mesh vertex, so the index limit is tested on a fresh
    // batch: 2 * 5120 indices of 2 bytes are 20480 bytes.
    render->SetShader(5);
    render->PushDynamicElements(colors.data(), 3, many.data(), 5120, RENDER_VERTEX_COLOR, 1);
    render->PushDynamicElements(colors.data(), 3, many.data(), 5120, RENDER_VERTEX_COLOR, 1);
    EXPECT_EQ(m_pRender->GetBatchIndexCount(), 10240);
    // Pushes larger than the whole batch are refused and change nothing.
    std::vector<unsigned short> tooMany = Indices(10241, 3);
    // 1320 vertices would be exactly 31680 bytes and still fit. A refused push does not flush
    // either, so the waiting 10240 indices stay.
    std::vector<tVXColor> tooLarge = ColorVertices(1321, 3.0f);   // 31704 bytes
    render->PushDynamicElements(colors.data(), 3, tooMany.data(), 10241, RENDER_VERTEX_COLOR, 1);
    render->PushDynamicElements(tooLarge.data(), 1321, tri, 3, RENDER_VERTEX_COLOR, 1);
    render->PushDynamicElements(colors.data(), 3, tri, 3, static_cast<_tRenderVertexType>(8), 1);
    EXPECT_EQ(m_pRender->GetBatchIndexCount(), 10240);
    EXPECT_EQ(CountOf(LogText(), "cRender::PushDynamicElements:"), 3);
    render->PushDynamicElements(colors.data(), 3, tri, 3, RENDER_VERTEX_COLOR, 1);

    // A world matrix equal on the diagonal and the translation is no change.
    m4x4 skewed = Translation(5.0f);
    skewed.m[0][1] = 9.0f;
    // The old matrix is kept as a whole, so the 9 is dropped and the waiting push is not flushed.
    render->SetWorld0(skewed);
    EXPECT_EQ(m_pRender->GetBatchWorld().m[0][1], 0.0f);

    const std::vector<tFlushRecord> records = TakeFlushes();
    ASSERT_EQ(records.size(), 6u);
    // 1: the two triangle pushes, the second's indices raised by 100.
    EXPECT_EQ(records[0].shader, 3);
    EXPECT_EQ(records[0].subIndex, -1);
    EXPECT_EQ(records[0].type, RENDER_VERTEX_COLOR);
    EXPECT_EQ(records[0].primitive, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(records[0].primitives, 100);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(records[0].world.m[3][0], 5.0f);
    ASSERT_EQ(records[0].vertexCount, 200);
    EXPECT_EQ(memcmp(records[0].vertices.data() + 2400, colors.data(), 2400), 0);
    ASSERT_EQ(records[0].indices.size(), 300u);
    for (int i = 0; i < 150; ++i)
    {
        EXPECT_EQ(records[0].indices[i], tris[i]);
        EXPECT_EQ(records[0].indices[150 + i], tris[i] + 100);
    }
    // 2: the line with its own flags; the shared shader and world carried on.
    EXPECT_EQ(records[1].primitive, RENDER_PRIMITIVE_LINELIST);
    EXPECT_EQ(records[1].flags, 3);
    EXPECT_EQ(records[1].shader, 3);
    EXPECT_EQ(records[1].world.m[3][0], 5.0f);
    EXPECT_EQ(records[1].vertexCount, 2);
    // 3: 990 mesh vertices (31680 bytes) under shader 4, sub-index 2.
    EXPECT_EQ(records[2].shader, 4);
    EXPECT_EQ(records[2].subIndex, 2);
    EXPECT_EQ(records[2].type, RENDER_VERTEX_MESH);
    EXPECT_EQ(records[2].vertexCount, 990);
    EXPECT_EQ(records[2].vertices.size(), 31680u);
    EXPECT_EQ(records[2].indices, (std::vector<unsigned short>{0, 1, 2, 495, 496, 497}));
    // 4: the one mesh vertex that did not fit, flushed by the new shader.
    EXPECT_EQ(records[3].vertexCount, 1);
    EXPECT_EQ(records[3].shader, 4);
    // 5: exactly 10240 indices; 6: the push after them.
    EXPECT_EQ(records[4].shader, 5);
    EXPECT_EQ(records[4].indices.size(), 10240u);
    EXPECT_EQ(records[4].indices[5120], 3);
    // Primitives are counted per push: 5120 / 3 gives 1706 and twice that is 3412, while 10240 / 3
    // would give 3413.
    EXPECT_EQ(records[4].primitives, 3412);
    EXPECT_EQ(records[5].indices, (std::vector<unsigned short>{0, 1, 2}));
    EXPECT_EQ(records[5].world.m[0][1], 0.0f);
}

TEST_F(cRenderTest, IndicesAreRebasedBySixteenBitAddition)
{
    render->SetShader(1);
    std::vector<tVXColor> v = ColorVertices(1, 0.0f);
    unsigned short first[3] = {0, 0, 0};
    // One vertex is already waiting, so each index gets 1 added: 65535 wraps to 0, 0 becomes 1 and
    // 65534 becomes 65535.
    unsigned short wrapping[3] = {65535, 0, 65534};
    render->PushDynamicElements(v.data(), 1, first, 3, RENDER_VERTEX_COLOR, 1);
    render->PushDynamicElements(v.data(), 1, wrapping, 3, RENDER_VERTEX_COLOR, 1);
    const std::vector<tFlushRecord> records = TakeFlushes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].indices, (std::vector<unsigned short>{0, 0, 0, 0, 1, 65535}));
}

TEST_F(cRenderTest, SharedSettingsCompare)
{
    struct
    {
        const char* step;
        int shader, subIndex;   // subIndex -2: the one-argument form
        int flushes;            // Flush calls the step makes
        int expectSub;
    } steps[] = {
        {"first shader", 5, 2, 1, 2},  {"same pair", 5, 2, 0, 2},  {"same shader", 5, -2, 0, 2},
        {"new sub-index", 5, 3, 1, 3}, {"new shader", 6, -2, 1, -1}, {"same, -1 sub", 6, -1, 0, -1},
    };
    // Each step starts from the state the one before left. A new shader without a sub-index sets
    // it to -1, so the explicit -1 after it changes nothing.
    for (const auto& s : steps)
    {
        // Nothing is pushed in this test, so the flushes carry no geometry and the calls are
        // counted instead.
        const int calls = m_pRender->m_nFlushCalls;
        if (s.subIndex == -2)
            render->SetShader(s.shader);
        else
            render->SetShader(s.shader, s.subIndex, 0.5f);
        EXPECT_EQ(m_pRender->m_nFlushCalls - calls, s.flushes) << s.step;
        EXPECT_EQ(m_pRender->GetBatchShader(), s.shader) << s.step;
        EXPECT_EQ(m_pRender->GetBatchSubIndex(), s.expectSub) << s.step;
    }
    // The world matrix: six elements decide.
    struct
    {
        int row, column;
    } elements[] = {{0, 1}, {1, 0}, {2, 3}, {0, 3}, {3, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};
    for (const auto& e : elements)
    {
        m4x4 m = m_pRender->GetBatchWorld();
        m.m[e.row][e.column] += 1.0f;
        const int calls = m_pRender->m_nFlushCalls;
        render->SetWorld0(m);
        // The first three diagonal elements and the translation decide; [3][3] lies on the
        // diagonal but does not count.
        const bool decides = e.row == e.column ? e.row < 3 : (e.row == 3 && e.column < 3);
        EXPECT_EQ(m_pRender->m_nFlushCalls - calls, decides ? 1 : 0) << e.row << e.column;
        // m was raised by 1, so after an ignored change the batch must still hold the value before
        // that.
        EXPECT_EQ(m_pRender->GetBatchWorld().m[e.row][e.column], decides ? m.m[e.row][e.column] : m.m[e.row][e.column] - 1.0f);
    }
}

TEST_F(cRenderTest, ConvenienceDrawsAndPipelineBlock)
{
    std::vector<unsigned short> indices = Indices(300, 100);
    std::vector<tVXMesh> vertices(100);
    const int vb = render->CreateVertexBuffer(RENDER_VERTEX_MESH, vertices.data(), 100);
    const int ib = render->CreateIndexBuffer(indices.data(), 300);
    // Both kinds of buffer share one run of handles, so the vertex buffer is 0 and the index
    // buffer 1; 300 indices give 100 triangles.
    render->DrawBuffer(vb, ib, i4x4, 7);
    render->DrawBuffer(vb, ib, i4x4, i4x4, 8);
    render->DrawBuffer(vb, 5, i4x4, 9);   // no such index buffer: nothing
    ASSERT_EQ(m_pRender->m_calls.size(), 2u);
    EXPECT_EQ(m_pRender->m_calls[0], "DrawBuffer 0 1 shader 7 primitives 100 kind 4");
    EXPECT_EQ(m_pRender->m_calls[1], "DrawBuffer 0 1 blended shader 8 primitives 100 kind 4");
    EXPECT_NE(LogText().find("cRender::DrawBuffer: no buffer 5\n"), std::string::npos);

    cRenderPipelineParam* block = render->GetPipelineParam();
    EXPECT_EQ(block->GetSize(), 128);
    // A request can only enlarge the block, so 64 leaves it at 128. The pointer taken above still
    // serves after the growth.
    render->RequestPipelineParamSize(64);
    EXPECT_EQ(block->GetSize(), 128);
    EXPECT_EQ(cRender::m_nPipelineParamSize, 128u);
    render->RequestPipelineParamSize(256);
    EXPECT_EQ(block->GetSize(), 256);
    EXPECT_EQ(cRender::m_nPipelineParamSize, 256u);
    render->SetPipelineValue(RENDER_PARAM_MASKING, 1);
    // 200 lies past the first 128, so this value needs the growth before it.
    render->SetPipelineValue(200, tVect3(1, 2, 3));
    EXPECT_EQ(render->GetPipelineValueInt(RENDER_PARAM_MASKING), 1);
    EXPECT_EQ(render->GetPipelineValueTVect3(200), tVect3(1, 2, 3));
    EXPECT_EQ(render->GetPipelineMemZone(8), block->GetMemZone(8));
    EXPECT_EQ(render->GetPipelineMemZone(-1), nullptr);
    // The size is static and outlives this renderer, so it goes back to 128 for the tests that
    // follow.
    cRender::m_nPipelineParamSize = 128;
}

}   // namespace
