// Mesh renderers: the choice for skinned meshes, the rigid renderer's
// buffers, draws and updates, processor skinning against the device's
// two-matrix blend, vertex duplication by weight, and the bounds of the
// shared work areas.
#include <functional>
#include <map>

#include "mesh_render_test_support.h"

namespace {

// Adds nothing to cMeshRenderTest. The tests build a mesh, choose the device's tnl setting, create
// a renderer and then read what the recording device noted: buffers created, draws and locks.
class MeshRendererTest : public cMeshRenderTest
{
};

const uint16_t kNoBone = MESH_NO_BONE;

std::string RendererOf(const cMesh* mesh, const cMeshRenderer* renderer)
{
    (void)mesh;
    // A mesh left without a renderer gives "none", so refusals can be compared as text like any
    // other choice.
    return renderer ? renderer->GetClassType() : "none";
}

// A template because the tests ask it of several mesh classes, each with its own Renderer().
template <class M>
cMeshRenderer* RendererIn(M* mesh)
{
    return mesh->Renderer();
}

// A bar along x of `columns` columns of two vertices (y 0 and 1, z 5,
// facing +z), column c carrying links[c], split into quads of two listed
// triangles.
tMeshSpec ColumnBar(const std::vector<tVertLink>& links, const std::vector<std::string>& bones)
{
    // N columns give 2N vertices and 6(N - 1) indices. Three columns make 6 vertices and the 12
    // indices 0 2 1, 1 2 3, 2 4 3, 3 4 5, so the chunk ranges used below can be worked out from
    // the column count.
    tMeshSpec s;
    s.bones = bones;
    tMeshGroupSpec list{RENDER_PRIMITIVE_TRIANGLELIST, {}};
    for (size_t c = 0; c < links.size(); ++c)
    {
        s.verts.push_back(MeshVertex(float(c), 0, 5, 0.25f * float(c), 0));
        s.verts.push_back(MeshVertex(float(c), 1, 5, 0.25f * float(c), 1));
        // The normals differ along the bar, so a normal taken from the wrong vertex shows up in a
        // comparison.
        s.verts[2 * c].normal = Unit(tVect3(0.1f * float(c), 0.2f, 1));
        s.verts[2 * c + 1].normal = Unit(tVect3(-0.1f, 0.1f * float(c), 1));
        // Both vertices of a column get the same link, which keeps one link per vertex.
        s.links.push_back(links[c]);
        s.links.push_back(links[c]);
        // The first column only starts the bar; each later one closes a quad with the column
        // before it.
        if (c)
        {
            const uint16_t a = uint16_t(2 * c - 2), b = uint16_t(2 * c);
            list.indices.insert(list.indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    }
    s.groups = {list};
    return s;
}

// tVXBMesh position blended between the two matrices.
tVect3 DeviceBlend(const tVect3& p, float w, const m4x4& a, const m4x4& b)
{
    // The weight belongs to the first matrix and the rest to the second: 0.6 gives 0.6 of a and
    // 0.4 of b, and 1 leaves b without effect. This is the reference the tests hold both kinds of
    // skinning against.
    tVect3 pa, pb;
    VectMul4x4(p, a, pa);
    VectMul4x4(p, b, pb);
    return w * pa + (1.0f - w) * pb;
}
tVect3 DeviceBlendNormal(const tVect3& n, float w, const m4x4& a, const m4x4& b)
{
    // Normals go through VectRot4x4 instead of VectMul4x4, and the blend is not scaled back to
    // unit length, so expected normals may be shorter than 1.
    tVect3 na, nb;
    VectRot4x4(n, a, na);
    VectRot4x4(n, b, nb);
    return w * na + (1.0f - w) * nb;
}

}   // namespace

// ---- the choice ---------------------------------------------------------------------------------------------

TEST_F(MeshRendererTest, TheChoiceFollowsTheDeviceAndTheMesh)
{
    // Each spec differs from the stripped case in one respect that rules it out: a third bone, a
    // second strip group, or no chunks. With tnl off, the same meshes go to the processor
    // renderer.
    tMeshSpec strip = StripSpec();
    strip.bones = {"Upper", "Lower"};
    strip.chunks = {{0, 6, 0, 1}};
    tMeshSpec threeBones = ColumnBar({Link(1, 0), Link(0.5f, 0, 1), Link(0.5f, 1, 2)}, {"Upper", "Lower", "Root"});
    threeBones.chunks = {{0, 12, 0, 1}};
    tMeshSpec twoGroups = StripSpec();
    twoGroups.bones = {"Upper", "Lower"};
    // Two strips cannot go out as one strip draw, so the general device renderer is expected. It
    // wants a triangle list, hence the assertion that is answered below.
    twoGroups.groups.push_back({RENDER_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2}});
    twoGroups.chunks = {{0, 6, 0, 1}};
    tMeshSpec noChunks = threeBones;
    noChunks.chunks.clear();
    struct
    {
        const char* what;
        const tMeshSpec* spec;
        int tnl;
        const char* kind;
    } cases[] = {
        {"one strip on two bones", &strip, 1, "MRHW2_BlendedStripped"},
        {"one strip on two bones, no tnl", &strip, 0, "MRSW_Blended"},
        {"three bones", &threeBones, 1, "MRHW2_Blended"},
        {"three bones, no tnl", &threeBones, 0, "MRSW_Blended"},
        {"two strip groups", &twoGroups, 1, "MRHW2_Blended"},
        {"no chunks", &noChunks, 1, "MRSW_Blended"},
    };
    SetMessageBoxAnswer(IDYES);   // two strip groups: the list assertion is continued
    for (const auto& c : cases)
    {
        // Set before the renderer is created, since that is when the device is asked what it can
        // do.
        m_pRender->SetTnl(c.tnl);
        cTestMeshBlended* mesh = BuildMesh(*c.spec, Level());
        mesh->CreateMeshRenderer();
        EXPECT_EQ(RendererOf(mesh, RendererIn(mesh)), c.kind) << c.what;
        mesh->Destroy();
    }
    // Only the last case has a device able to skin and a mesh without chunks, so the note appears
    // once; the cases with tnl off log nothing of the kind.
    EXPECT_EQ(CountOf(LogText(), "Skinned mesh of skin /models/test/bar.skin has no chunks: it is skinned on the "
                                 "processor\n"),
              1);
    EXPECT_EQ(m_pRender->GetBuffersCount(), 0) << "every device buffer went with its renderer";
}

TEST_F(MeshRendererTest, AChangedDeviceReplacesTheRendererAndAnUnchangedOneKeepsIt)
{
    tMeshSpec spec = ColumnBar({Link(1, 0), Link(0.5f, 0, 1), Link(1, 1)}, {"Upper", "Lower"});
    spec.chunks = {{0, 12, 0, 1}};
    cTestMeshBlended* mesh = BuildMesh(spec, Level());
    std::vector<std::string> kinds;
    cMeshRenderer* previous = nullptr;
    // The repeated values test that an unchanged device keeps the renderer, the changes that it is
    // replaced in both directions.
    for (int tnl : {1, 1, 0, 0, 1})
    {
        m_pRender->SetTnl(tnl);
        mesh->CreateMeshRenderer();
        cMeshRenderer* now = RendererIn(mesh);
        kinds.push_back(std::string(now->GetClassType()) + (now == previous ? " kept" : " new"));
        previous = now;
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"MRHW2_Blended new", "MRHW2_Blended kept", "MRSW_Blended new",
                                               "MRSW_Blended kept", "MRHW2_Blended new"}));
    // The bar has one chunk, so the renderer holds one vertex buffer and one index buffer. Four
    // would mean that the first hardware renderer had kept its pair.
    EXPECT_EQ(m_pRender->GetBuffersCount(), 2) << "the replaced hardware renderer gave its buffers back";
    mesh->Destroy();
    EXPECT_EQ(m_pRender->GetBuffersCount(), 0);
}

TEST_F(MeshRendererTest, MeshesPastTheWorkAreasGetNoRenderer)
{
    // 65 bones (a mesh built in code; loading refuses it).
    tMeshSpec small = ColumnBar({Link(1, 0), Link(1, 0)}, {});
    cTestMeshBlended* manyBones = BuildMesh(small, Level());
    // Written straight into the bone table, because a record with 65 bones does not get past
    // loading. All entries may name the same skeleton bone: only their number matters.
    manyBones->SetBoneTable(std::vector<uint16_t>(65, 1));
    // The bone limit holds for the processor and the device alike, so each round logs one refusal.
    for (int tnl : {0, 1})
    {
        m_pRender->SetTnl(tnl);
        manyBones->CreateMeshRenderer();
        EXPECT_EQ(RendererIn(manyBones), nullptr);
    }
    EXPECT_EQ(CountOf(LogText(), "has 65 bones, the skinning holds 64: it is not drawn\n"), 2);
    manyBones->Destroy();

    // 12801 vertices of 32 bytes pass the 409600-byte output; 12800 fit.
    for (int count : {12800, 12801})
    {
        tMeshSpec s = ColumnBar({Link(1, 0), Link(1, 0)}, {"Upper"});
        // The padding vertices are used by no triangle; they only raise the count. Each gets a
        // link so that the two arrays stay equally long.
        while (s.verts.size() < size_t(count))
        {
            s.verts.push_back(MeshVertex(0, 0, 0));
            s.links.push_back(Link(1, 0));
        }
        s.chunks = {{0, 6, 0, kNoBone}};
        cTestMeshBlended* mesh = BuildMesh(s, Level());
        m_pRender->SetTnl(0);
        mesh->CreateMeshRenderer();
        EXPECT_EQ(RendererOf(mesh, RendererIn(mesh)), count == 12800 ? "MRSW_Blended" : "none") << count;
        // The same mesh is asked again with a device that can skin. The limit belongs to the
        // processor's output area, so this time the mesh gets a renderer even with 12801 vertices.
        m_pRender->SetTnl(1);
        mesh->CreateMeshRenderer();
        EXPECT_EQ(RendererOf(mesh, RendererIn(mesh)), "MRHW2_Blended") << "the device needs no output area";
        mesh->Destroy();
    }
    EXPECT_EQ(CountOf(LogText(), "has 12801 vertices, the skinning output holds 12800: it is not drawn\n"), 1);

    // A prelit mesh's 36-byte vertices: 11377 fit.
    tMeshSpec s = ColumnBar({Link(1, 0), Link(1, 0)}, {"Upper"});
    // 409600 / 36 is 11377.7, so 11377 vertices fit and 11378 is the first count refused.
    s.verts.resize(11378, MeshVertex(0, 0, 0));
    s.links.resize(11378, Link(1, 0));
    cTestMeshPrelit* prelit = BuildMeshOf<cTestMeshPrelit>(s, Level());
    // The device can still skin here, but this spec has no chunks, which sends the mesh to the
    // processor and its output limit.
    prelit->CreateMeshRenderer();
    EXPECT_EQ(RendererIn(prelit), nullptr);
    EXPECT_NE(LogText().find("has 11378 vertices, the skinning output holds 11377"), std::string::npos);
    prelit->Destroy();
}

TEST_F(MeshRendererTest, BlendedVerticesPastSixteenBitIndicesAreRefusedByTheDevice)
{
    // 65000 vertices; the first 600 are used by 200 triangles twice, in
    // chunks that need opposite weights, so 600 duplicates would be needed.
    tMeshSpec s;
    s.bones = {"Upper", "Lower", "Root"};
    s.verts.assign(65000, MeshVertex(0, 0, 5));
    for (int v = 0; v < 600; ++v)
        s.verts[v] = MeshVertex(float(v), float(v % 2), 5);
    // The weight is stored for the first bone of the link. The chunk on bones 0 and 1 needs 0.3,
    // the one on bones 1 and 2 needs 1 - 0.3 = 0.7 for its first bone, so no vertex can serve
    // both. That makes 65000 + 600 = 65600 vertices, past 65535.
    s.links.assign(65000, Link(0.3f, 0, 1));
    tMeshGroupSpec list{RENDER_PRIMITIVE_TRIANGLELIST, {}};
    for (int round = 0; round < 2; ++round)
        for (int v = 0; v < 600; ++v)
            list.indices.push_back(uint16_t(v));
    s.groups = {list};
    s.chunks = {{0, 600, 0, 1}, {600, 600, 1, 2}};
    cTestMeshBlended* mesh = BuildMesh(s, Level());
    m_pRender->SetTnl(1);

    // Created by hand so that the refusal itself can be seen; the mesh's own choice would already
    // have replaced this renderer.
    cMRHW2_Blended* direct = CreateInstance<cMRHW2_Blended>(cMRHW2_Blended::m_replModel);
    direct->Create(mesh);
    EXPECT_EQ(direct->Refused(), 1);
    EXPECT_EQ(direct->GetVertexBuffer(), -1);
    EXPECT_EQ(m_pRender->GetBuffersCount(), 0) << "the first chunk's index buffer went back";
    // A refused renderer can still be drawn and destroyed; it sends nothing to the device.
    direct->Draw(0, Bones());
    EXPECT_TRUE(m_pRender->m_drawBuffers.empty() && m_pRender->m_drawMeshes.empty());
    direct->Destroy();

    // The choice goes to the processor, whose output cannot hold 65000
    // vertices either: no renderer, and the hardware is not asked again.
    mesh->CreateMeshRenderer();
    EXPECT_EQ(RendererIn(mesh), nullptr);
    // The second call repeats the processor's refusal, which is logged twice, but not the
    // hardware's, which is logged once.
    mesh->CreateMeshRenderer();
    EXPECT_EQ(CountOf(LogText(), "needs more than 65535 blended vertices: it is skinned on the processor\n"), 1);
    EXPECT_EQ(CountOf(LogText(), "has 65000 vertices, the skinning output holds 12800: it is not drawn\n"), 2);
    mesh->Destroy();
}

// ---- processor skinning against the device's blend ----------------------------------------------------------

TEST_F(MeshRendererTest, ProcessorSkinningEqualsTheDeviceBlendPlusItsProcessorPart)
{
    // Bones: Upper 0, Lower 1, Root 2. Column 2 (Lower alone) is in a chunk
    // whose first bone is Upper (weight 0) and one whose first is Lower
    // (weight 1); the quad from column 3 to 4 touches all three bones.
    tMeshSpec spec = ColumnBar({Link(1, 0), Link(0.6f, 0, 1), Link(1, 1), Link(0.5f, 1, 2), Link(0.8f, 2, 0),
                                Link(1, 2), Link(0.4f, 0, 2)},
                               {"Upper", "Lower", "Root"});
    // Seven columns make 14 vertices, 6 quads and 36 indices.
    cTestMeshBlended* mesh = BuildMesh(spec, Level());
    // The spec has no chunks, and without them the mesh would be skinned on the processor in both
    // halves of the test.
    mesh->GenerateMeshChunks();
    // The bones are bent and the root is turned and moved, so that a swapped or forgotten matrix
    // changes the result.
    m_pScene->Bend();
    m_pScene->m_pRoot->SetRotRel(tVect3(10, 20, 30));
    m_pScene->m_pRoot->SetPosRel(tVect3(1, 2, 3));

    m_pRender->SetTnl(0);
    mesh->CreateMeshRenderer();
    mesh->Draw(6, Bones());
    ASSERT_EQ(m_pRender->m_drawMeshes.size(), 1u);
    // Taken as a copy, because the device's list is cleared before the second half while this
    // record remains the reference.
    const tDrawMeshRecord soft = m_pRender->m_drawMeshes[0];
    // Processor skinning puts the vertices in their final place already, so the world matrix must
    // be exactly the identity.
    ExpectMatrixNear(soft.world, i4x4, 0, "identity world");
    EXPECT_EQ(soft.shader, 6);
    EXPECT_EQ(soft.type, RENDER_VERTEX_MESH);
    EXPECT_EQ(soft.primitive, RENDER_PRIMITIVE_TRIANGLELIST);
    EXPECT_EQ(soft.primitives, 12);
    ASSERT_EQ(soft.indices.size(), 36u);
    for (uint16_t v = 0; v < mesh->GetVertCount(); ++v)
        ExpectVectNear(soft.Vertex<tVXMesh>(v).pos, mesh->GetVertPos(Bones(), v), 1e-6f, "the skinned query");

    m_pRender->SetTnl(1);
    m_pRender->m_drawMeshes.clear();
    mesh->CreateMeshRenderer();
    auto* hw = static_cast<cMRHW2_Blended*>(RendererIn(mesh));
    ASSERT_STREQ(hw->GetClassType(), "MRHW2_Blended");
    mesh->Draw(6, Bones());

    // Every index slot of the mesh as the device draws it.
    std::vector<tVXMesh> device(36);
    // Marks the index slots that some chunk has drawn, so that a hole in the chunk ranges fails
    // instead of comparing an empty vertex.
    std::vector<bool> seen(36, false);
    const std::vector<tVXBMesh> blended = BufferAs<tVXBMesh>(hw->GetVertexBuffer());
    // draw counts through the buffer draws and softAt through the indices of the one processor
    // draw. Both advance in chunk order, so the renderer has to send its work in that order.
    size_t draw = 0, softAt = 0;
    int softChunks = 0;
    for (unsigned c = 0; c < mesh->GetChunkCount(); ++c)
    {
        const tMeshChunk& chunk = mesh->GetChunkBuffer()[c];
        // No first bone marks a chunk that two matrices cannot cover. Such chunks go out together
        // in a single DrawMesh, whose indices follow each other chunk by chunk.
        if (chunk.bone0 == kNoBone)
        {
            ++softChunks;
            ASSERT_EQ(m_pRender->m_drawMeshes.size(), 1u);
            const tDrawMeshRecord& part = m_pRender->m_drawMeshes[0];
            for (unsigned k = 0; k < chunk.indexCount; ++k, ++softAt)
            {
                device[chunk.firstIndex + k] = part.Vertex<tVXMesh>(part.indices[softAt]);
                seen[chunk.firstIndex + k] = true;
            }
            continue;
        }
        ASSERT_LT(draw, m_pRender->m_drawBuffers.size());
        const tDrawBufferRecord& d = m_pRender->m_drawBuffers[draw++];
        EXPECT_EQ(d.blended, 1);
        EXPECT_EQ(d.shader, 6);
        EXPECT_EQ(d.primitives, chunk.indexCount / 3);
        EXPECT_EQ(d.vertexBuffer, hw->GetVertexBuffer());
        const std::vector<uint16_t> indices = BufferAs<uint16_t>(d.indexBuffer);
        ASSERT_EQ(indices.size(), chunk.indexCount);
        for (unsigned k = 0; k < chunk.indexCount; ++k)
        {
            // The index points into the device's own vertices, where a vertex may have been copied
            // for another weight, so it can differ from the mesh's index for the same corner.
            const tVXBMesh& b = blended.at(indices[k]);
            tVXMesh& out = device[chunk.firstIndex + k];
            out.pos = DeviceBlend(b.pos, b.weight, d.world0, d.world1);
            out.normal = DeviceBlendNormal(b.normal, b.weight, d.world0, d.world1);
            out.u = b.u, out.v = b.v;
            seen[chunk.firstIndex + k] = true;
        }
    }
    // No buffer draw may be left over that belongs to no chunk.
    EXPECT_EQ(draw, m_pRender->m_drawBuffers.size());
    // Only the quad between columns 3 and 4 needs three bones: 1 and 2 on one side, 2 and 0 on the
    // other.
    EXPECT_EQ(softChunks, 1);
    EXPECT_EQ(softAt, size_t(hw->GetSoftIndexCount()));
    for (size_t k = 0; k < 36; ++k)
    {
        ASSERT_TRUE(seen[k]) << k;
        // Compared by index slot and not by vertex number, because copies give the two renderers
        // different numbers for the same corner.
        const tVXMesh want = soft.Vertex<tVXMesh>(soft.indices[k]);
        ExpectVectNear(device[k].pos, want.pos, 2e-5f, "position");
        ExpectVectNear(device[k].normal, want.normal, 2e-5f, "normal");
        EXPECT_EQ(device[k].u, want.u);
        EXPECT_EQ(device[k].v, want.v);
    }
    // Column 2 needed both weights: one duplicate per vertex.
    EXPECT_EQ(hw->GetBlendedVertexCount(), 14 + 2);
    mesh->Destroy();
}

TEST_F(MeshRendererTest, AVertexIsDuplicatedOncePerOtherWeight)
{
    // Vertex 0 (link 0.3, bones 0 and 1) in chunks {0, 1}, {1, 2}, {1, 3}:
    // weights 0.3, 0.7, 0.7.
    tMeshSpec s;
    for (int v = 0; v < 7; ++v)
        s.verts.push_back(MeshVertex(float(v), float(v * v), 5, float(v), 0));
    // Each weight is the share of the chunk's first bone. Vertex 2 follows bone 1 alone in a chunk
    // that starts with bone 0 and gets 0; vertex 3 has the same link in a chunk that starts with
    // bone 1 and gets 1.
    s.links = {Link(0.3f, 0, 1), Link(1, 0), Link(1, 1), Link(1, 1), Link(1, 2), Link(1, 3), Link(1, 1)};
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2, 0, 3, 4, 0, 5, 6}}};
    s.chunks = {{0, 3, 0, 1}, {3, 3, 1, 2}, {6, 3, 1, 3}};
    cTestMeshBlended* mesh = BuildMesh(s, Level());
    // Maps the mesh's bones 0 to 3 to skeleton bones 1, 2, 0 and 1, so mesh bones 0 and 3 are the
    // same skeleton bone. Filled by hand because the spec names no bones.
    mesh->SetBoneTable({1, 2, 0, 1});
    cMRHW2_Blended* hw = CreateInstance<cMRHW2_Blended>(cMRHW2_Blended::m_replModel);
    hw->Create(mesh);

    // Seven stored vertices and one copy: the third chunk needs 0.7 like the second and shares its
    // copy, as the two index lists starting with 7 show.
    ASSERT_EQ(hw->GetBlendedVertexCount(), 8);
    const std::vector<tVXBMesh> v = BufferAs<tVXBMesh>(hw->GetVertexBuffer());
    ASSERT_EQ(v.size(), 8u);
    const float weights[8] = {0.3f, 1, 0, 1, 0, 0, 1, 0.7f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(v[i].weight, weights[i]) << i;
    EXPECT_TRUE(v[7].pos == v[0].pos && v[7].normal == v[0].normal && v[7].u == v[0].u) << "a copy of vertex 0";
    EXPECT_EQ(BufferAs<uint16_t>(hw->GetIndexBuffer(0)), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(BufferAs<uint16_t>(hw->GetIndexBuffer(1)), (std::vector<uint16_t>{7, 3, 4}));
    EXPECT_EQ(BufferAs<uint16_t>(hw->GetIndexBuffer(2)), (std::vector<uint16_t>{7, 5, 6}));
    EXPECT_EQ(hw->GetSoftVertCount(), 0);

    // No chunk on the processor: no DrawMesh; each chunk its two matrices.
    m_pScene->Bend();
    hw->Draw(2, Bones());
    EXPECT_TRUE(m_pRender->m_drawMeshes.empty());
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 3u);
    cBoneStatic* skel[3] = {m_pScene->m_pRoot, m_pScene->m_pUpper, m_pScene->m_pLower};
    const int table[4] = {1, 2, 0, 1};
    for (int c = 0; c < 3; ++c)
    {
        const tMeshChunk& chunk = s.chunks[c];
        // Chunk bones are looked up through the table before the skeleton. The second chunk's
        // first bone is 1, table[1] is 2, and skeleton bone 2 is Lower.
        ExpectMatrixNear(m_pRender->m_drawBuffers[c].world0, SkinOf(skel[table[chunk.bone0]]), 1e-6f, "first");
        ExpectMatrixNear(m_pRender->m_drawBuffers[c].world1, SkinOf(skel[table[chunk.bone1]]), 1e-6f, "second");
    }
    hw->Destroy();
    mesh->Destroy();
}

TEST_F(MeshRendererTest, TheStrippedRendererWeighsForBoneZeroAndDrawsOnce)
{
    tMeshSpec s = StripSpec();
    s.type = "MeshBlendedPrelit";
    s.bones = {"Upper", "Lower"};
    // The buffer holds the weight of bone 0 whichever way round a link is written: 0.25 for bone 1
    // first leaves 0.75, 0.25 for bone 0 first stays 0.25, and a vertex on bone 1 alone gets 0.
    s.links = {Link(1, 0), Link(1, 0), Link(0.25f, 1, 0), Link(0.25f, 0, 1), Link(1, 1), Link(1, 1)};
    s.chunks = {{0, 6, 0, 1}};
    cTestMeshPrelit* mesh = BuildMeshOf<cTestMeshPrelit>(s, Level());
    m_pRender->SetTnl(1);
    mesh->CreateMeshRenderer();
    auto* hw = static_cast<cMRHW2_BlendedStripped*>(RendererIn(mesh));
    ASSERT_STREQ(hw->GetClassType(), "MRHW2_BlendedStripped");
    const std::vector<tVXPrelitBMesh> v = BufferAs<tVXPrelitBMesh>(hw->GetVertexBuffer());
    ASSERT_EQ(v.size(), 6u);
    const float weights[6] = {1, 1, 0.75f, 0.25f, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].weight, weights[i]) << i;
        EXPECT_EQ(v[i].color, 0xFF804020u);
        EXPECT_TRUE(v[i].pos == s.verts[i].pos);
    }
    EXPECT_EQ(m_pRender->m_bufferCreates.back().type, RENDER_BUFFER_INDEX16);
    EXPECT_EQ(BufferAs<uint16_t>(hw->GetIndexBuffer()), s.groups[0].indices);

    m_pScene->Bend();
    mesh->Draw(3, Bones());
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 1u);
    const tDrawBufferRecord& d = m_pRender->m_drawBuffers[0];
    // A strip of 6 indices makes 6 - 2 = 4 triangles, sent in one draw with no splitting into
    // chunks.
    EXPECT_EQ(d.primitives, 4);
    EXPECT_EQ(d.primitive, RENDER_PRIMITIVE_TRIANGLESTRIP);
    ExpectMatrixNear(d.world0, SkinOf(m_pScene->m_pUpper), 1e-6f, "bone 0");
    ExpectMatrixNear(d.world1, SkinOf(m_pScene->m_pLower), 1e-6f, "bone 1");

    // One bone: the identity as the second matrix.
    m_pRender->m_drawBuffers.clear();
    // Changed in the mesh after the renderer was built: the next draw already follows it, so the
    // bones are read from the chunk at each draw and not kept from creation.
    mesh->GetChunkBuffer()[0].bone1 = kNoBone;
    mesh->Draw(3, Bones());
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 1u);
    ExpectMatrixNear(m_pRender->m_drawBuffers[0].world1, i4x4, 0, "identity");
    mesh->Destroy();
}

TEST_F(MeshRendererTest, ProcessorSkinningOfAPrelitMeshInTwoStripGroups)
{
    tMeshSpec s = StripSpec();
    s.type = "MeshBlendedPrelit";
    s.bones = {"Upper", "Lower"};
    s.groups.push_back({RENDER_PRIMITIVE_TRIANGLESTRIP, {5, 4, 3, 2}});
    // A weight of exactly 1.0 uses the first bone and ignores the second, though two of these
    // links name one. At 0.999 the second bone still counts for 0.001.
    s.links = {Link(1, 0, 1), Link(1, 0), Link(0.5f, 0, 1), Link(1, 1, 0), Link(1, 1), Link(0.999f, 1, 0)};
    s.verts[3].color = 0x11223344u;
    cTestMeshPrelit* mesh = BuildMeshOf<cTestMeshPrelit>(s, Level());
    // The spec has no chunks, so the mesh is skinned on the processor.
    mesh->CreateMeshRenderer();
    m_pScene->Bend();
    mesh->Draw(9, Bones());

    ASSERT_EQ(m_pRender->m_drawMeshes.size(), 2u);
    for (int g = 0; g < 2; ++g)
    {
        const tDrawMeshRecord& d = m_pRender->m_drawMeshes[g];
        EXPECT_EQ(d.indices, std::vector<unsigned short>(s.groups[g].indices.begin(), s.groups[g].indices.end()));
        // Each strip draws two triangles fewer than it has indices: 6 gives 4 and 4 gives 2. Both
        // draws carry all 6 vertices, as their indices refer to the whole mesh.
        EXPECT_EQ(d.primitives, g == 0 ? 4 : 2);
        EXPECT_EQ(d.primitive, RENDER_PRIMITIVE_TRIANGLESTRIP);
        EXPECT_EQ(d.type, RENDER_VERTEX_TMESH);
        EXPECT_EQ(d.vertexCount, 6);
    }
    // The second draw is the one checked, which shows that the skinned vertices are still intact
    // after the first.
    const tDrawMeshRecord& d = m_pRender->m_drawMeshes[1];
    const m4x4 upper = SkinOf(m_pScene->m_pUpper), lower = SkinOf(m_pScene->m_pLower);
    for (int v = 0; v < 6; ++v)
    {
        const tVXTMesh out = d.Vertex<tVXTMesh>(v);
        EXPECT_EQ(out.color, s.verts[v].color) << "colour kept";
        EXPECT_EQ(out.u, s.verts[v].u);
        const tVertLink l = s.links[v];
        // With weight 1 the second matrix is multiplied by zero, so the identity passed there only
        // fills the place.
        const tVect3 want = l.weight == 1.0f
                                ? DeviceBlend(s.verts[v].pos, 1, l.bone0 ? lower : upper, i4x4)
                                : DeviceBlend(s.verts[v].pos, l.weight, l.bone0 ? lower : upper, l.bone1 ? lower : upper);
        ExpectVectNear(out.pos, want, 1e-5f, "weight 1.0 follows bone0 alone");
    }
    mesh->Destroy();
}

// ---- the rigid renderer -------------------------------------------------------------------------------------

TEST_F(MeshRendererTest, TheRigidRendererKeepsAVertexBufferAndOneIndexBufferPerGroup)
{
    tMeshSpec s;
    s.type = "MeshRigid";
    s.bones = {"Upper"};
    for (int v = 0; v < 10; ++v)
        s.verts.push_back(MeshVertex(float(v), 0, float(v % 3), float(v), 1));
    // The groups hold 6, 5 and 3 indices, different lengths and kinds, so a buffer or a draw count
    // taken from the wrong group cannot pass unnoticed.
    s.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2, 2, 1, 3}},
                {RENDER_PRIMITIVE_TRIANGLESTRIP, {4, 5, 6, 7, 8}},
                {RENDER_PRIMITIVE_TRIANGLELIST, {9, 8, 7}}};
    cTestMeshRigid* mesh = BuildMeshOf<cTestMeshRigid>(s, Level());
    mesh->CreateMeshRenderer();
    auto* rigid = static_cast<cMRHW_Rigid*>(RendererIn(mesh));
    ASSERT_STREQ(rigid->GetClassType(), "MRHW_Rigid");
    mesh->CreateMeshRenderer();
    EXPECT_EQ(RendererIn(mesh), rigid) << "an existing renderer stays";

    const auto& created = m_pRender->m_bufferCreates;
    // One vertex buffer and three index buffers, the vertex buffer first; group g is therefore
    // created[g + 1].
    ASSERT_EQ(created.size(), 4u);
    EXPECT_EQ(created[0].type, RENDER_BUFFER_MESH);
    EXPECT_EQ(created[0].count, 10);
    // Ten vertices of 32 bytes, uploaded exactly as the mesh stores them.
    EXPECT_EQ(0, memcmp(created[0].data.data(), mesh->GetVertBuffer(), 320));
    for (int g = 0; g < 3; ++g)
    {
        EXPECT_EQ(created[g + 1].type, RENDER_BUFFER_INDEX16);
        EXPECT_EQ(rigid->GetIndexBuffer(g), created[g + 1].handle);
        EXPECT_EQ(BufferAs<uint16_t>(rigid->GetIndexBuffer(g)), s.groups[g].indices) << "group " << g;
    }

    m_pScene->m_pUpper->SetRotRel(tVect3(0, 30, 0));
    mesh->Draw(4, Bones());
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 3u);
    // Lists give indices / 3 and strips indices - 2: 6 / 3 = 2, 5 - 2 = 3, 3 / 3 = 1.
    const int primitives[3] = {2, 3, 1};
    const _tRenderPrimitive kinds[3] = {RENDER_PRIMITIVE_TRIANGLELIST, RENDER_PRIMITIVE_TRIANGLESTRIP,
                                        RENDER_PRIMITIVE_TRIANGLELIST};
    for (int g = 0; g < 3; ++g)
    {
        const tDrawBufferRecord& d = m_pRender->m_drawBuffers[g];
        EXPECT_EQ(d.blended, 0);
        EXPECT_EQ(d.vertexBuffer, rigid->GetVertexBuffer());
        EXPECT_EQ(d.indexBuffer, rigid->GetIndexBuffer(g));
        // A rigid mesh is drawn with the bone's own transform, not with the skinning matrix that
        // the blended renderers use.
        ExpectMatrixNear(d.world0, m_pScene->m_pUpper->GetTM(), 0, "the bone's transform");
        EXPECT_EQ(d.shader, 4);
        EXPECT_EQ(d.primitives, primitives[g]);
        EXPECT_EQ(d.primitive, kinds[g]);
    }

    // Vertices 5-8 changed: bytes 160-287 of the vertex buffer follow.
    const std::vector<unsigned char> before = BufferBytes(rigid->GetVertexBuffer());
    // All ten vertices move in the mesh, but only 5 to 8 are sent. The bytes on either side must
    // therefore keep their old values, which shows that the update does not touch more than its
    // range.
    for (uint16_t v = 0; v < 10; ++v)
        mesh->GetVertPos(v) += tVect3(0, 7, 0);
    // The end of the range is not included: (9 - 5) * 32 = 128 bytes starting at 5 * 32 = 160.
    mesh->UpdateMeshRenderer(5, 9);
    ASSERT_EQ(m_pRender->m_locks.size(), 1u);
    EXPECT_EQ(m_pRender->m_locks[0].handle, rigid->GetVertexBuffer());
    EXPECT_EQ(m_pRender->m_locks[0].offset, 160);
    EXPECT_EQ(m_pRender->m_locks[0].length, 128);
    EXPECT_EQ(m_pRender->m_nUnlocks, 1);
    const std::vector<unsigned char>& after = BufferBytes(rigid->GetVertexBuffer());
    const unsigned char* meshBytes = static_cast<const unsigned char*>(mesh->GetVertBuffer());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 160, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 160, after.begin() + 288, meshBytes + 160));
    EXPECT_TRUE(std::equal(after.begin() + 288, after.end(), before.begin() + 288));

    // Indices: group 0's buffer only, from the start of the mesh's indices.
    mesh->GetIndBuffer()[1] = 3;
    mesh->GetIndBuffer()[5] = 0;
    // A last argument of 1 selects the indices. They take 2 bytes each, so 1 to 6 locks 10 bytes
    // at offset 2 and carries both edits, at 1 and at 5.
    rigid->Update(1, 6, 1);
    ASSERT_EQ(m_pRender->m_locks.size(), 2u);
    EXPECT_EQ(m_pRender->m_locks[1].handle, rigid->GetIndexBuffer(0));
    EXPECT_EQ(m_pRender->m_locks[1].offset, 2);
    EXPECT_EQ(m_pRender->m_locks[1].length, 10);
    EXPECT_EQ(BufferAs<uint16_t>(rigid->GetIndexBuffer(0)), (std::vector<uint16_t>{0, 3, 2, 2, 1, 0}));
    EXPECT_EQ(BufferAs<uint16_t>(rigid->GetIndexBuffer(1)), s.groups[1].indices);
    // A range past the buffer is cut to it.
    rigid->Update(4, 50, 1);
    // Group 0 has 6 indices, 12 bytes. Starting at index 4 is byte 8, which leaves 4 bytes
    // whatever end is asked for.
    EXPECT_EQ(m_pRender->m_locks.back().length, 4);

    mesh->Destroy();
    EXPECT_EQ(m_pRender->GetBuffersCount(), 0);

    // A pre-lit mesh's vertex buffer is of the coloured kind.
    s.type = "MeshRigidPrelit";
    cTestMeshRigidPrelit* prelit = BuildMeshOf<cTestMeshRigidPrelit>(s, Level());
    prelit->CreateMeshRenderer();
    // Entries 0 to 3 belong to the first mesh, so the second one's vertex buffer is number 4: ten
    // vertices of 36 bytes make 360.
    EXPECT_EQ(m_pRender->m_bufferCreates[4].type, RENDER_BUFFER_TMESH);
    EXPECT_EQ(m_pRender->m_bufferCreates[4].data.size(), 360u);
    prelit->Destroy();
}

// ---- bones that are missing, and meshes built in code -------------------------------------------------------

TEST_F(MeshRendererTest, MissingBonesDrawWithTheIdentity)
{
    // Built without bone names, as the table is written by hand below; the chunk still refers to
    // bones 0 and 1.
    tMeshSpec spec = ColumnBar({Link(1, 0), Link(0.5f, 0, 1), Link(1, 1)}, {});
    spec.chunks = {{0, 12, 0, 1}};
    cTestMeshBlended* mesh = BuildMesh(spec, Level());
    mesh->SetBoneTable({kNoBone, 2});   // bone 0 not found, bone 1 is Lower
    m_pScene->Bend();
    const m4x4 lower = SkinOf(m_pScene->m_pLower);

    mesh->CreateMeshRenderer();
    mesh->Draw(0, Bones());
    ASSERT_EQ(m_pRender->m_drawMeshes.size(), 1u);
    // Vertex 0 hangs on bone 0 alone, which is not there, and keeps its stored place. Vertex 4, in
    // the third column, follows bone 1 alone and moves with Lower.
    ExpectVectNear(m_pRender->m_drawMeshes[0].Vertex<tVXMesh>(0).pos, spec.verts[0].pos, 1e-6f, "stays as stored");
    ExpectVectNear(m_pRender->m_drawMeshes[0].Vertex<tVXMesh>(4).pos, DeviceBlend(spec.verts[4].pos, 1, lower, i4x4),
                   1e-5f, "follows Lower");

    // The same mesh now goes through the device, where the bone that was not found must become an
    // identity matrix in the first place.
    m_pRender->SetTnl(1);
    mesh->CreateMeshRenderer();
    mesh->Draw(0, Bones());
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 1u);
    ExpectMatrixNear(m_pRender->m_drawBuffers[0].world0, i4x4, 0, "identity");
    ExpectMatrixNear(m_pRender->m_drawBuffers[0].world1, lower, 1e-6f, "Lower");
    mesh->Destroy();

    // A rigid mesh whose bone is missing draws with the identity too.
    tMeshSpec quad = QuadSpec();
    cTestMeshRigid* rigid = BuildMeshOf<cTestMeshRigid>(quad, Level());
    rigid->SetBoneTable({kNoBone});
    rigid->CreateMeshRenderer();
    rigid->Draw(0, Bones());
    // The device's list was not cleared, so the rigid mesh's draw is the second record.
    ASSERT_EQ(m_pRender->m_drawBuffers.size(), 2u);
    ExpectMatrixNear(m_pRender->m_drawBuffers[1].world0, i4x4, 0, "identity");
    rigid->Destroy();
}

TEST_F(MeshRendererTest, RenderersSurviveMeshesBuiltInCodeWithNothingInThem)
{
    tMeshSpec full = ColumnBar({Link(1, 0), Link(0.5f, 0, 1), Link(1, 1)}, {"Upper", "Lower"});
    // One chunk for the device and one without bones for the processor, so the renderer that
    // handles both kinds has work on each path.
    full.chunks = {{0, 6, 0, 1}, {6, 6, kNoBone, kNoBone}};
    std::map<std::string, tMeshSpec> meshes;
    // Each entry removes one thing from the full spec and leaves the rest, so counts and
    // references disagree: chunks with no bones to name, or indices with no vertices.
    meshes["zero bones"] = full;
    meshes["zero bones"].bones.clear();
    meshes["zero vertices"] = full;
    meshes["zero vertices"].verts.clear();
    meshes["no groups"] = full;
    meshes["no groups"].groups.clear();
    meshes["no chunks"] = full;
    meshes["no chunks"].chunks.clear();
    meshes["empty"] = tMeshSpec();
    const char* kinds[] = {"MRHW_Rigid", "MRSW_Blended", "MRHW2_Blended", "MRHW2_BlendedStripped"};
    m_pRender->SetTnl(1);
    for (const auto& m : meshes)
        for (const char* kind : kinds)
        {
            SCOPED_TRACE(m.first + " with " + kind);
            cTestMeshBlended* mesh = BuildMesh(m.second, Level());
            // One table entry per listed bone, all set to skeleton bone 1; without bones the table
            // stays empty.
            mesh->SetBoneTable(std::vector<uint16_t>(m.second.bones.size(), 1));
            // Created by name and attached directly, which pairs each kind with meshes that the
            // mesh's own choice might not give it.
            cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(kind);
            renderer->Create(mesh);
            renderer->Draw(0, Bones());
            // Drawing without a skeleton must be survived as well.
            renderer->Draw(0, nullptr);
            // The range ends far past the six vertices and twelve indices, so updates have to cut
            // it to what exists.
            renderer->Update(0, 100, 0);
            renderer->Update(0, 100, 1);
            renderer->Destroy();
            // After the forced kinds, the mesh makes its own choice and is drawn through it.
            mesh->CreateMeshRenderer();
            mesh->Draw(0, Bones());
            mesh->Destroy();
            // Checked after every pairing, so a buffer left behind is reported with the mesh and
            // kind named in the trace.
            EXPECT_EQ(m_pRender->GetBuffersCount(), 0);
        }
    // Nothing at all is drawn from a mesh without vertices or groups.
    for (const tDrawMeshRecord& d : m_pRender->m_drawMeshes)
        EXPECT_GT(d.vertexCount, 0);
}

TEST_F(MeshRendererTest, TheDeviceRendererAssertsATriangleListAndRefusesOtherVertexTypes)
{
    tMeshSpec strips = StripSpec();
    strips.bones = {"Upper", "Lower", "Root"};
    strips.chunks = {{0, 6, 0, 1}};
    cTestMeshBlended* mesh = BuildMesh(strips, Level());
    cMRHW2_Blended* hw = CreateInstance<cMRHW2_Blended>(cMRHW2_Blended::m_replModel);
    // With no answer set for the message box the failed assertion raises. The renderer stays
    // usable, and the same object is created again once the answer is "yes".
    EXPECT_ANY_THROW(hw->Create(mesh));
    EXPECT_NE(LogText().find("m_pMesh->GetPrimGroupRenderType(0) == RENDER_PRIMITIVE_TRILIST"), std::string::npos);
    // Continued, the index array is taken as a list.
    SetMessageBoxAnswer(IDYES);
    hw->Create(mesh);
    // The six strip indices arrive unchanged, with no conversion from strip to list.
    EXPECT_EQ(BufferAs<uint16_t>(hw->GetIndexBuffer(0)), strips.groups[0].indices);
    hw->Destroy();
    mesh->Destroy();

    // Reports a vertex type that the two device renderers do not know, while the contents stay
    // those of an ordinary quad.
    class cOtherVertices : public cTestMeshBlended
    {
    public:
        uint32_t GetVertType() const override { return RENDER_VERTEX_BSP; }
    };
    cOtherVertices* other = snew<cOtherVertices>();
    other->Fill(QuadSpec());
    for (const char* kind : {"MRHW2_Blended", "MRHW2_BlendedStripped"})
    {
        cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(kind);
        // The box answer is still "yes", yet this raises: an unknown vertex type is an error that
        // cannot be continued, unlike the list assertion.
        EXPECT_ANY_THROW(renderer->Create(other)) << kind;
        // A renderer whose Create raised must still be destroyed by its owner.
        renderer->Destroy();
    }
    EXPECT_EQ(CountOf(LogText(), "Invalid vertex type!\n"), 2);
    other->Destroy();
}

TEST_F(MeshRendererTest, MutatedRecordsThroughEveryRendererAndTheDecalMeshes)
{
    const int style = m_pDecals->AddStyle(2, 1.5f);
    std::vector<std::string> bases;
    {
        tMeshSpec bar = ColumnBar({Link(1, 0), Link(0.6f, 0, 1), Link(1, 1), Link(0.5f, 1, 2), Link(0.8f, 2, 0)},
                                  {"Upper", "Lower", "Root"});
        // Five columns have 24 indices, which the chunks cover as 12 + 6 + 6. The middle one names
        // no bones and goes to the processor, so mutations reach both paths of the device
        // renderer.
        bar.chunks = {{0, 12, 0, 1}, {12, 6, kNoBone, kNoBone}, {18, 6, 0, 2}};
        bases.push_back(MeshRecordBytes(bar));
        tMeshSpec strip = StripSpec();
        strip.bones = {"Upper", "Lower"};
        strip.links = {Link(1, 0), Link(1, 0), Link(0.5f, 0, 1), Link(0.5f, 0, 1), Link(1, 1), Link(1, 1)};
        strip.chunks = {{0, 6, 0, 1}};
        bases.push_back(MeshRecordBytes(strip));
        strip.type = "MeshBlendedPrelit";
        bases.push_back(MeshRecordBytes(strip));
        tMeshSpec cube = CubeSpec();
        cube.type = "MeshRigid";
        cube.boxes = {tAABB(0, 0, 0, 1, 1, 1)};
        cByteBuilder b;
        bases.push_back(MeshRecordPrefix(b, cube).Bytes());
    }
    SetMessageBoxAnswer(IDYES);   // a mutated strip may reach the list assertion
    std::mt19937 random(46u);
    int drawn = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::string bytes = bases[random() % bases.size()];
        MutateRecord(bytes, random);
        // Declared outside the try so that the handler can tell where it failed: null means
        // loading raised, otherwise creating the renderer did and the loaded mesh has to be
        // destroyed.
        cMesh* mesh = nullptr;
        try
        {
            mesh = LoadMeshRecord(bytes, Level());
            if (!mesh)
                continue;
            mesh->CreateMeshRenderer();
        }
        catch (const cBackTraceException&)
        {
            if (mesh)
                mesh->Destroy();
            continue;
        }
        // Off, on, off makes a skinned mesh change its renderer in both directions between draws.
        for (int tnl : {0, 1, 0})
        {
            m_pRender->SetTnl(tnl);
            mesh->CreateMeshRenderer();
            mesh->Draw(1, Bones());
            m4x4 shadow = i4x4;
            mesh->DrawShadowed(1, Bones(), shadow, 0);
        }
        // Every kind is tried on every mesh that loaded, whether or not it suits the mesh's
        // groups, chunks or bones.
        for (const char* kind : {"MRHW_Rigid", "MRSW_Blended", "MRHW2_Blended", "MRHW2_BlendedStripped"})
        {
            cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(kind);
            renderer->Create(mesh);
            renderer->Draw(0, Bones());
            renderer->Update(0, 1000, 0);
            renderer->Destroy();
        }
        cMesh* decals = mesh->CreateDecalMesh(4, 0xFFFF);
        if (decals)
        {
            // Adds at most four decals, the number passed to CreateDecalMesh, and fewer when the
            // mesh has fewer vertices. A mesh may also give no decal mesh at all, hence the check
            // above.
            for (uint16_t v = 0; v < mesh->GetVertCount() && v < 4; ++v)
                decals->AddDecal(mesh->GetVertPos(v), mesh->GetVertNor(v), style, Bones(), -1);
            decals->Draw(0, Bones());
            decals->Destroy();
        }
        mesh->Destroy();
        ++drawn;
        // Stops at the first round that leaves a buffer behind; later rounds would only repeat the
        // same count.
        ASSERT_EQ(m_pRender->GetBuffersCount(), 0) << "round " << round;
        // The records hold copies of vertices and buffer contents, so they are dropped each round
        // instead of growing over 1500 rounds.
        m_pRender->m_drawMeshes.clear();
        m_pRender->m_drawBuffers.clear();
        m_pRender->m_bufferCreates.clear();
        m_pRender->m_locks.clear();
        m_pRender->m_calls.clear();
    }
    // Guards against a run in which nearly every mutated record is refused and the renderers are
    // hardly used.
    EXPECT_GT(drawn, 200);
}
