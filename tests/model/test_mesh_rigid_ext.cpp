// The console rigid mesh: raw records, the compiler hook and the refused load.
#include <gtest/gtest.h>

#include "byte_builder.h"
#include "mesh_test_support.h"
#include "model/mesh_blended_ext.h"
#include "model/mesh_rigid_ext.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "model_test_support.h"

namespace {

// Builds small meshes by hand, saves them and compares the record's size with the sum of its
// parts, then shows that reading such a record back throws. FakeCompiler serves as the compiler
// hook and copies its arguments into g_hook, which the tests read after a save. A save reaches the
// hook when one is set and the saver has a file; an in-memory saver leaves it uncalled. The
// skinned mesh is also asked for posed positions and bone links, after its weights are written
// straight into its buffers.
class MeshRigidExt : public cModelTest
{
};

// Holds the arguments of the latest hook call, while calls counts up. The -1 in kind tells a hook
// that has not run from one that got kind 6 or 7.
struct tHookCall
{
    int calls = 0;
    int kind = -1;
    uint32_t tris = 0, verts = 0, bones = 0;
    unsigned strokes = 0;
    bool file = false;
    std::vector<uint32_t> triShaders;
};
// Shared by the tests, so FourWeightQueries assigns a new tHookCall before its own save.
tHookCall g_hook;

int FakeCompiler(_tRenderBufferType kind, cRigidCompileData data, const tMakeupStroke* const* strokes,
                 unsigned strokeCount, unsigned, unsigned, FILE* file)
{
    ++g_hook.calls;
    g_hook.kind = int(kind);
    g_hook.tris = data.triCount, g_hook.verts = data.vertCount, g_hook.bones = data.boneCount;
    g_hook.strokes = strokeCount;
    g_hook.file = file != nullptr;
    // Copied, one entry per triangle, so the test can still read the shaders once the save has
    // returned.
    g_hook.triShaders.assign(data.triShaders, data.triShaders + data.triCount);
    // strokes[0] may be read only when the count is nonzero.
    if (strokeCount)
    {
        EXPECT_STREQ(strokes[0]->name, "Skin01");
    }
    return 1;
}

// Two triangles share the edge 0-2. The second gets shader 3 so that the order of the per-triangle
// shaders shows as {0, 3}. The caller destroys the mesh.
cMeshRigidExt* Quad(cModelLOD* level, int colors)
{
    cMeshRigidExt* mesh = CreateInstance<cMeshRigidExt>(cMeshRigidExt::m_replModel);
    mesh->SetParent(level);
    const uint16_t ind[] = {0, 1, 2, 0, 2, 3};
    mesh->Build(4, ind, 6, colors);
    mesh->GetTriShaders()[1] = 3;
    return mesh;
}

}   // namespace

TEST_F(MeshRigidExt, RawRecordsAndTheRefusedLoad)
{
    cMeshScene scene;
    for (int colors = 0; colors < 2; ++colors)
    {
        cMeshRigidExt* mesh = Quad(scene.Level(), colors);
        if (colors)
            mesh->SetFlags(1);
        cModelFileSaveMem out;
        mesh->Save(&out);
        const std::string& b = out.Bytes();
        // Stops the test before b[2] is indexed in a record that is too short.
        ASSERT_GE(b.size(), 6u);
        EXPECT_EQ(uint8_t(b[2]), colors ? 5 : 0) << "record flags";
        // header, [flags], one empty bone name, one box, V I G, arrays, shaders, [colours]
        const size_t want = 2 + 4 + (colors ? 2 : 0) + 2 + 1 + 24 + 6 + 4 * 32 + 4 + 12 + 2 + (colors ? 16 : 0);
        // Without colours the sum is 185 bytes. With them it is 203: 2 more for the extra flag
        // word and 4 for each of the four vertices.
        EXPECT_EQ(b.size(), want);
        EXPECT_EQ(mesh->GetPrimGroupIndStep(0), 3);
        EXPECT_EQ(mesh->CreateDecalMesh(10, 0), nullptr);

        cModelFileLoadMem in(b, "ext.skin");
        // The class is picked from the stream here, which works; the refusal comes from Load.
        cMesh* loaded = CreateInstance<cMesh>(&in);
        ASSERT_NE(loaded, nullptr);
        EXPECT_THROW(loaded->Load(&in), cBackTraceException);
        cDebugSystem::EnableMsgStorage(0);
        loaded->Destroy();
        mesh->Destroy();
    }
    EXPECT_NE(LogText().find("PS2 models cannot be loaded on PC!\n"), std::string::npos);
}

TEST_F(MeshRigidExt, TheHookGetsTheMeshThroughAFileSaver)
{
    cMeshScene scene;
    cModelMakeup* makeup = snew<cModelMakeup>();
    makeup->AddShader("Skin01");
    scene.m_skin.AddMakeup(makeup);
    cMeshRigidExt* mesh = Quad(scene.Level(), 0);
    mesh->SetCompiler(FakeCompiler);
    {
        cModelFileSaveMem noFile;
        mesh->Save(&noFile);
        EXPECT_EQ(g_hook.calls, 0) << "no file handle: only the common part";
        // These 33 bytes end after the box: no vertices, indices or shaders follow, although a
        // hook is set.
        EXPECT_EQ(noFile.Bytes().size(), 2u + 4 + 2 + 1 + 24);
    }
    {
        cModelFileSaveStd file((m_dir + "/ext.bin").c_str());
        mesh->Save(&file);
    }
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_EQ(g_hook.kind, 6);
    EXPECT_EQ(g_hook.tris, 2u);
    EXPECT_EQ(g_hook.verts, 4u);
    EXPECT_EQ(g_hook.bones, 1u);
    EXPECT_EQ(g_hook.strokes, 1u);
    EXPECT_TRUE(g_hook.file);
    EXPECT_EQ(g_hook.triShaders, (std::vector<uint32_t>{0, 3}));
    mesh->Destroy();
}

namespace {

typedef cTestMeshOf<cMeshBlendedExt> cTestBlendedExt;

// A triangle on mesh bones Upper, Lower, Root of the scene, weights set per vertex.
cTestBlendedExt* SkinnedTriangle(cMeshScene& scene)
{
    cTestBlendedExt* mesh = snew<cTestBlendedExt>();
    tMeshSpec s;
    s.bones = {"Upper", "Lower", "Root"};
    mesh->Fill(s);
    mesh->SetParent(scene.Level());
    const uint16_t ind[] = {0, 1, 2};
    mesh->Build(3, ind, 3, 0);
    // Follows Build, which sets the vertex count, and makes the buffers that FourWeightQueries
    // writes to.
    mesh->BuildWeights();
    for (uint16_t v = 0; v < 3; ++v)
        mesh->GetVertPos(v) = tVect3(float(v), 1.0f, 5.0f);
    return mesh;
}

// Computes the expected position without the mesh: the inverse initial matrix takes the point into
// the bone's space, then the current matrix takes it to the bone's present pose.
tVect3 ByBone(cBoneStatic* bone, const tVect3& p)
{
    m4x4 m;
    Mul4x4(bone->GetInvInitTM(), bone->GetTM(), m);
    tVect3 out;
    return VectMul4x4(p, m, out);
}

}   // namespace

TEST_F(MeshRigidExt, FourWeightQueries)
{
    cMeshScene scene;
    cTestBlendedExt* mesh = SkinnedTriangle(scene);
    mesh->CreateMeshRenderer();
    EXPECT_EQ(mesh->GetRootBone(), 0) << "no Bip";
    // Moves the bones off their initial pose; otherwise ByBone would return the point unchanged
    // for both bones and wrong weights would go unnoticed.
    scene.Bend();
    float* w = mesh->GetWeightBuffer();
    // Vertex v owns four floats from w[4 * v] and the four bytes of b[v], lowest byte first.
    uint32_t* b = mesh->GetBoneIndexBuffer();
    // Vertex 0: (0.5, 0.5, 0, 0.7) over bytes (0, 1, 2, 2): the 0.7 is never read.
    w[0] = 0.5f, w[1] = 0.5f, w[2] = 0.0f, w[3] = 0.7f;
    b[0] = 0x02020100u;
    // Vertex 1: 1.0 on byte 1; the other bytes name bones that do not count.
    w[4] = 1.0f;
    // The low byte is 1, so the full weight goes to bone 1; the 2 above it and the zeros must not
    // link bones 2 and 0.
    b[1] = 0x00000201u;
    const tVect3 p0 = mesh->GetVertPos(uint16_t(0));
    const tVect3 want = ByBone(scene.m_pUpper, p0) * 0.5f + ByBone(scene.m_pLower, p0) * 0.5f;
    ExpectVectNear(mesh->GetVertPos(scene.Bones(), 0), want, 1e-5f, "two bones of four weights");
    ExpectVectNear(mesh->GetVertPos(scene.Bones(), 1), ByBone(scene.m_pLower, mesh->GetVertPos(uint16_t(1))), 1e-5f,
                   "one bone");
    // Vertex 0 is not linked to bone 2, although two of its bytes name it: the first has weight 0
    // and the second lies behind that end. Vertex 2 keeps what BuildWeights gave it.
    struct
    {
        uint16_t vertex, bone;
        int linked;
    } links[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 0}, {1, 1, 1}, {1, 2, 0}, {1, 0, 0}, {2, 0, 1}};
    for (const auto& l : links)
        EXPECT_EQ(mesh->IsVertLinked(l.vertex, l.bone), l.linked) << l.vertex << " " << l.bone;
    const uint16_t tri[] = {1, 1, 1};
    EXPECT_EQ(mesh->IsTriLinked(tri, 1), 1);
    EXPECT_EQ(mesh->CreateDecalMesh(10, 0), nullptr);

    // Raw record: the rigid raw data, then 16 + 4 bytes per vertex; refused on load.
    cModelFileSaveMem out;
    mesh->Save(&out);
    // 270 bytes in total. The 17 are the three bone names with their terminators: 6 + 6 + 5.
    EXPECT_EQ(out.Bytes().size(), 2u + 4 + 2 + 17 + 3 * 24 + 6 + 3 * 32 + 4 + 6 + 1 + 3 * 20);
    cModelFileLoadMem in(out.Bytes(), "ext.skin");
    cMesh* loaded = CreateInstance<cMesh>(&in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetClassType(), "MeshBlendedPS2");
    EXPECT_THROW(loaded->Load(&in), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    loaded->Destroy();

    // With a hook and a file saver: kind 7.
    g_hook = tHookCall();
    mesh->SetCompiler(FakeCompiler);
    {
        cModelFileSaveStd file((m_dir + "/skinned.bin").c_str());
        mesh->Save(&file);
    }
    EXPECT_EQ(g_hook.kind, 7);
    EXPECT_EQ(g_hook.bones, 3u);

    // Decal meshes: a style outside the (absent) list returns 0 untouched.
    cMeshBlendedExtDecals* decals = CreateInstance<cMeshBlendedExtDecals>(cMeshBlendedExtDecals::m_replModel);
    decals->SetSource(mesh);
    // Style -1 lies below the list and style 0 beyond its end, as it is empty.
    EXPECT_EQ(decals->AddDecal(tVect3(0, 0, 0), tVect3(0, 0, 1), -1, scene.Bones(), -1), 0);
    EXPECT_EQ(decals->AddDecal(tVect3(0, 0, 0), tVect3(0, 0, 1), 0, scene.Bones(), -1), 0);
    EXPECT_EQ(decals->GetShaderIndex(), MESH_NO_SHADER);
    // Goes before the mesh, which is its source.
    decals->Destroy();
    mesh->Destroy();
}
