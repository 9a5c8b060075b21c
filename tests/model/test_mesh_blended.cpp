// Skinned meshes: skinned positions and normals, bone links, chunk merging
// and chunk building.
#include <array>

#include "mesh_test_support.h"

namespace {

class MeshBlendedTest : public cModelTest
{
};

typedef std::array<tVertLink, 3> tTriLinks;

tTriLinks One(uint16_t b)
{
    return {Link(1, b), Link(1, b), Link(1, b)};
}
tTriLinks Blend(uint16_t a, uint16_t b)
{
    return {Link(0.5f, a, b), Link(0.5f, a, b), Link(0.5f, a, b)};
}
tTriLinks Mixed(uint16_t a, uint16_t b)
{
    return {Link(1, a), Link(1, a), Link(1, b)};
}
tTriLinks Three(uint16_t a, uint16_t b, uint16_t c)
{
    return {Link(1, a), Link(1, b), Link(1, c)};
}
tTriLinks NoBone()
{
    return One(MESH_NO_BONE);
}

// A list of triangles with three vertices of their own each: triangle t is
// vertices 3t .. 3t + 2 (at x = t), with the links given.
cTestMeshBlended* ChunkMesh(const std::vector<tTriLinks>& triangles, int bones)
{
    tMeshSpec s;
    for (int b = 0; b < bones; ++b)
        s.bones.push_back("B" + std::to_string(b));
    tMeshGroupSpec list{RENDER_PRIMITIVE_TRIANGLELIST, {}};
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int j = 0; j < 3; ++j)
        {
            s.verts.push_back(MeshVertex(float(t), float(j), 0));
            s.links.push_back(triangles[t][j]);
            list.indices.push_back(uint16_t(3 * t + j));
        }
    s.groups = {list};
    return BuildMesh(s);
}

// The triangles in index order, by their former number; each must be whole.
std::vector<int> TriangleOrder(const cMesh* mesh, unsigned count)
{
    std::vector<int> order;
    const uint16_t* i = mesh->GetIndBuffer();
    for (unsigned t = 0; t < count; ++t)
    {
        EXPECT_EQ(i[3 * t] % 3, 0);
        EXPECT_EQ(i[3 * t + 1], i[3 * t] + 1);
        EXPECT_EQ(i[3 * t + 2], i[3 * t] + 2);
        order.push_back(i[3 * t] / 3);
    }
    return order;
}

std::vector<std::array<uint16_t, 4>> Chunks(const cMeshBlended* mesh)
{
    std::vector<std::array<uint16_t, 4>> out;
    for (unsigned j = 0; j < mesh->GetChunkCount(); ++j)
    {
        const tMeshChunk& c = mesh->GetChunkBuffer()[j];
        out.push_back({c.firstIndex, c.indexCount, c.bone0, c.bone1});
    }
    return out;
}

const uint16_t N = MESH_NO_BONE;

}   // namespace

// ---- skinned queries -------------------------------------------------------------------------------------

TEST_F(MeshBlendedTest, SkinnedPositionsAndNormalsOfABentPose)
{
    cMeshScene scene;
    tMeshSpec spec;
    spec.bones = {"Upper", "Lower"};
    spec.verts = {MeshVertex(2, 0, 5), MeshVertex(1, 2, 5), MeshVertex(1, 2, 5), MeshVertex(1, 2, 5),
                  MeshVertex(3, 3, 3)};
    spec.verts[0].normal = tVect3(1, 0, 0);
    spec.verts[3].normal = tVect3(0, 1, 0);
    spec.links = {Link(1, 1), Link(1.0f, 0, 1), Link(0.999f, 0, 1), Link(0.5f, 0, 1), Link(1, N)};
    cTestMeshBlended* mesh = BuildMesh(spec, scene.Level());
    mesh->CreateMeshRenderer();

    // In the bind pose every skinning matrix is the identity.
    for (uint16_t v = 0; v < 5; ++v)
        ExpectVectNear(mesh->GetVertPos(scene.Bones(), v), mesh->GetVertPos(v), 1e-6f, "bind pose");

    // Upper turned to Rz(90) at (0, 0, 5), Lower to Rz(180) at (0, 1, 5):
    //  A (2, 0, 5) on Lower: (1, 0, 0) from its bind place, turned half round: (-1, 1, 5).
    //  (1, 2, 5) on Upper: (1, 2, 0) turned a quarter, (-2, 1, 0), at (-2, 1, 5);
    //            on Lower: (0, 2, 0) turned half round, (0, -2, 0), at (0, -1, 5).
    scene.Bend();
    const tMeshBones bones = scene.Bones();
    ExpectVectNear(mesh->GetVertPos(bones, 0), tVect3(-1, 1, 5), 1e-5f, "one bone");
    ExpectVectNear(mesh->GetVertPos(bones, 1), tVect3(-2, 1, 5), 1e-5f, "weight 1.0 ignores bone1");
    ExpectVectNear(mesh->GetVertPos(bones, 2), tVect3(0.999f * -2 + 0.001f * 0, 0.999f * 1 + 0.001f * -1, 5), 1e-5f,
                   "weight 0.999 blends both");
    ExpectVectNear(mesh->GetVertPos(bones, 3), tVect3(-1, 0, 5), 1e-5f, "half and half");
    ExpectVectNear(mesh->GetVertPos(bones, 4), tVect3(3, 3, 3), 1e-6f, "no bone: as stored");
    // Normals turn without translation and are not renormalised.
    ExpectVectNear(mesh->GetVertNor(bones, 0), tVect3(-1, 0, 0), 1e-5f, "normal, one bone");
    ExpectVectNear(mesh->GetVertNor(bones, 3), tVect3(-0.5f, -0.5f, 0), 1e-5f, "normal, half and half");
    // The stored forms keep the bind pose; past the vertices the zero vector.
    EXPECT_TRUE(mesh->GetVertPos(0) == tVect3(2, 0, 5));
    EXPECT_TRUE(mesh->GetVertPos(bones, 5) == nullVect);
    EXPECT_TRUE(mesh->GetVertNor(bones, 60000) == nullVect);
    mesh->Destroy();
}

TEST_F(MeshBlendedTest, WhichBonesAVertexFollows)
{
    tMeshSpec spec = QuadSpec();
    spec.bones = {"Upper", "Lower", "Root"};
    spec.links = {Link(1, 0, 1), Link(0.5f, 0, 1), Link(0.25f, 2, 0), Link(1, N, N)};
    cTestMeshBlended* mesh = BuildMesh(spec);
    struct
    {
        uint16_t vertex, bone;
        int linked;
    } cases[] = {
        {0, 0, 1}, {0, 1, 0},   // weight exactly 1.0: bone1 is not followed
        {1, 0, 1}, {1, 1, 1}, {1, 2, 0},
        {2, 2, 1}, {2, 0, 1},
        {3, 0, 0}, {3, N, 1},   // the stored "no bone" value compares as it is
        {4, 0, 0},              // past the vertices
    };
    for (const auto& c : cases)
        EXPECT_EQ(mesh->IsVertLinked(c.vertex, c.bone), c.linked) << c.vertex << " / " << c.bone;
    const uint16_t tri[3] = {0, 3, 2};
    EXPECT_EQ(mesh->IsTriLinked(tri, 2), 1);
    EXPECT_EQ(mesh->IsTriLinked(tri, 1), 0);
    mesh->Destroy();
}

// ---- chunks ----------------------------------------------------------------------------------------------

TEST_F(MeshBlendedTest, MergingChunks)
{
    struct
    {
        tMeshChunk self, other;
        uint16_t bone0, bone1;
    } merges[] = {
        {{0, 3, N, N}, {0, 3, 3, N}, 3, N},  {{0, 3, 3, N}, {0, 3, 1, N}, 1, 3},  {{0, 3, 1, 3}, {0, 3, 3, 1}, 1, 3},
        {{0, 3, 2, N}, {0, 3, 2, N}, 2, N},  {{0, 3, 1, 3}, {0, 3, N, N}, 1, 3},  {{0, 3, 5, N}, {0, 3, 2, 5}, 2, 5},
    };
    for (auto& m : merges)
    {
        tMeshChunk c = m.self;
        c.AddChunk(m.other);
        EXPECT_EQ(c.bone0, m.bone0);
        EXPECT_EQ(c.bone1, m.bone1);
        EXPECT_EQ(c.firstIndex, m.self.firstIndex);
        EXPECT_EQ(c.indexCount, m.self.indexCount) << "the index range is the caller's";
    }
    tMeshChunk full = {0, 3, 1, 3};
    EXPECT_THROW(full.AddChunk({0, 3, 4, N}), cBackTraceException);
    EXPECT_NE(LogText().find("Could not add0 chunk 4 65535 to 1 3\n"), std::string::npos);
    full = {0, 3, 1, 3};
    EXPECT_THROW(full.AddChunk({0, 3, 1, 4}), cBackTraceException);
    EXPECT_NE(LogText().find("Could not add1 chunk 1 4 to 1 3\n"), std::string::npos);
}

TEST_F(MeshBlendedTest, OneTriangleChunks)
{
    cTestMeshBlended* mesh =
        ChunkMesh({Blend(3, 1), Three(0, 1, 3), NoBone(), Mixed(2, 0), {Link(1, 4), Link(0.5f, N, 4), Link(1, 4)}}, 5);
    struct
    {
        uint16_t first;
        uint16_t bone0, bone1;
    } cases[] = {{0, 1, 3}, {3, N, N}, {6, N, N}, {9, 0, 2}, {12, 4, N}, {13, N, N}};
    for (const auto& c : cases)
    {
        const tMeshChunk n = mesh->CreateMeshChunk(c.first);
        EXPECT_EQ(n.firstIndex, c.first);
        EXPECT_EQ(n.indexCount, 3);
        EXPECT_EQ(n.bone0, c.bone0) << c.first;
        EXPECT_EQ(n.bone1, c.bone1) << c.first;
    }
    mesh->Destroy();
}

TEST_F(MeshBlendedTest, BuildingChunksGroupsTrianglesInCreationOrder)
{
    // Chunk 0 starts with bone 2 and takes bone 0; chunk 1 takes bone 1,
    // then 3; chunk 2 holds the triangle of three bones and the bone-less one.
    cTestMeshBlended* mesh = ChunkMesh({One(2), One(0), One(1), Three(0, 1, 3), Mixed(0, 2), NoBone(), Blend(1, 3),
                                        One(3), One(2)},
                                       4);
    mesh->GenerateMeshChunks();
    EXPECT_EQ(TriangleOrder(mesh, 9), (std::vector<int>{0, 1, 4, 8, 2, 6, 7, 3, 5}));
    EXPECT_EQ(Chunks(mesh), (std::vector<std::array<uint16_t, 4>>{{0, 12, 0, 2}, {12, 9, 1, 3}, {21, 6, N, N}}));
    mesh->Destroy();

    // The compatible chunk with the fewest indices, the earlier on a tie.
    mesh = ChunkMesh({Blend(0, 1), Blend(0, 2), One(0), One(0)}, 3);
    mesh->GenerateMeshChunks();
    EXPECT_EQ(TriangleOrder(mesh, 4), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(Chunks(mesh), (std::vector<std::array<uint16_t, 4>>{{0, 6, 0, 1}, {6, 6, 0, 2}}));
    // Built again, the chunks are the same (the order is already theirs).
    mesh->GenerateMeshChunks();
    EXPECT_EQ(TriangleOrder(mesh, 4), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(mesh->GetChunkCount(), 2);
    mesh->Destroy();

    // Only group 0, as a list; no triangles there: no chunks.
    tMeshSpec empty = QuadSpec();
    empty.groups = {{RENDER_PRIMITIVE_TRIANGLELIST, {0, 1}}, {RENDER_PRIMITIVE_TRIANGLELIST, {0, 1, 2}}};
    mesh = BuildMesh(empty);
    mesh->GenerateMeshChunks();
    EXPECT_EQ(mesh->GetChunkCount(), 0);
    EXPECT_EQ(mesh->GetChunkBuffer(), nullptr);
    mesh->Destroy();
}

TEST_F(MeshBlendedTest, ChunkBuilderRefusals)
{
    std::vector<tTriLinks> pairs;
    for (uint16_t a = 0; a < 17; ++a)
        for (uint16_t b = uint16_t(a + 1); b < 17; ++b)
            pairs.push_back(Blend(a, b));
    struct
    {
        const char* what;
        std::vector<tTriLinks> triangles;
        const char* message;
    } cases[] = {
        {"zero weight", {{Link(0, 0), Link(1, 0), Link(1, 0)}}, "Invalid vertex link: Bone0 0 Bone1 65535 Weight 0.000000!\n"},
        {"first bone outside the chunk", {{Link(1, 0), Link(0.5f, N, 1), Link(1, 0)}}, "Invalid mesh chunk 0!\n"},
        {"second bone outside the chunk", {Blend(3, 4), Blend(2, 2)}, "Invalid mesh chunk 1!\n"},
        {"129 chunks", std::vector<tTriLinks>(pairs.begin(), pairs.begin() + 129),
         "Mesh needs more than 128 chunks of two bones!\n"},
    };
    for (const auto& c : cases)
    {
        cTestMeshBlended* mesh = ChunkMesh(c.triangles, 17);
        EXPECT_THROW(mesh->GenerateMeshChunks(), cBackTraceException) << c.what;
        EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(mesh->GetChunkCount(), 0) << c.what;
        mesh->Destroy();
    }
    // 128 chunks fit.
    cTestMeshBlended* mesh = ChunkMesh(std::vector<tTriLinks>(pairs.begin(), pairs.begin() + 128), 17);
    mesh->GenerateMeshChunks();
    EXPECT_EQ(mesh->GetChunkCount(), 128);
    mesh->Destroy();
}
