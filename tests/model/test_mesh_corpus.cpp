// Broken mesh records: cut at every byte, counts and indices that do not
// hold together, bones past the bone list; and a fixed-seed mutation run
// over records of every shape. Each record is read through the model-file
// form of CreateInstance and either fails with a logged error or gives a
// mesh that answers every query and saves and loads again.
#include <random>

#include "mesh_test_support.h"
#include "platform/message_box.h"

namespace {

// Adds nothing to cModelTest; the derived name only groups the corpus tests. They share one path:
// a spec becomes bytes through MeshRecordBytes, the bytes are cut, patched or mutated, and
// LoadMeshRecord answers with a mesh, null or a cBackTraceException.
class MeshCorpusTest : public cModelTest
{
};

// The bar with boxes and its chunk: the fullest record.
tMeshSpec FullBar()
{
    tMeshSpec s = BarSpec();
    s.boxes = {tAABB(0, 0, 0, 1, 1, 0), tAABB(0, 0, 0, 1, 1, 0)};
    // The four numbers are first index, index count, first bone and second bone. This one chunk
    // covers all 12 indices of the bar's 6 vertices and uses both of its bones; the broken cases
    // below start from these counts.
    s.chunks = {{0, 12, 0, 1}};
    return s;
}

// Offset of the u16 index count I in a record of the spec.
size_t IndexCountOffset(const tMeshSpec& s)
{
    // Ten fixed bytes come first, then each bone name as a length byte and its characters, then
    // four more bytes before the count. Two five-letter names would give 10 + 6 + 6 + 4 = 26. Must
    // follow the record layout, as callers patch the byte found here.
    size_t at = 8 + 2;
    for (const auto& name : s.bones)
        at += 1 + name.size();
    return at + 4;
}

// Every query a loaded mesh answers; raises only where the operation itself
// may refuse (a bone the skeleton lacks, links the chunk builder refuses).
void QueryMesh(cMesh* mesh, cMeshScene& scene)
{
    const tMeshBones bones = scene.Bones();
    for (unsigned v = 0; v < mesh->GetVertCount(); ++v)
    {
        const uint16_t i = uint16_t(v);
        // The volatile sink keeps the compiler from dropping reads whose results nobody uses;
        // without it the accessors might not be exercised at all.
        volatile float sink = mesh->GetVertPos(i).x + mesh->GetVertNor(i).y + mesh->GetVertTex(i).x;
        sink = sink + float(mesh->GetVertCol(i) & 1);
        sink = sink + mesh->GetVertPos(bones, i).z + mesh->GetVertNor(bones, i).z;
        (void)sink;
    }
    // Only cBackTraceException is swallowed here and around GenerateMeshChunks. Anything else
    // thrown still reaches the test and fails it.
    try
    {
        mesh->CreateMeshRenderer();
    }
    catch (const cBackTraceException&)
    {
    }
    const tVect3 from[] = {{0.5f, 0.5f, 20}, {0.3f, 0.6f, 2}, {-3, -3, -3}, {1, 2, 9}};
    const tVect3 to[] = {{0.5f, 0.5f, -20}, {0.3f, 0.6f, -2}, {3, 3, 3}, {1, 2, -9}};
    for (int k = 0; k < 4; ++k)
    {
        tVect3 hit, normal;
        mesh->RayHit(from[k], to[k], hit, normal, bones);
        // Null bones ask the same question in mesh space, so each segment runs through both the
        // posed and the unposed search.
        mesh->RayHit(from[k], to[k], hit, normal, nullptr);
        mesh->Point2Point(from[k], to[k], bones);
    }
    mesh->GenerateBoundingBoxes();
    mesh->UpdateBoundingBoxes(bones);
    mesh->SetScale(tVect3(1, 1, 1));
    mesh->UpdateMeshRenderer(-1, -1);
    // The check must come before the cast: a record can carry the plain mesh type, and such a mesh
    // has no chunk calls.
    if (mesh->IsKindOf(cMeshBlended::m_replModel))
    {
        cMeshBlended* blended = static_cast<cMeshBlended*>(mesh);
        // Visits whole triangles only. With 7 indices t takes 0 and 3, and stops at 6 because 6 +
        // 3 is more than 7.
        for (unsigned t = 0; t + 3 <= mesh->GetIndCount(); t += 3)
            blended->CreateMeshChunk(uint16_t(t));
        try
        {
            blended->GenerateMeshChunks();
        }
        catch (const cBackTraceException&)
        {
        }
    }
    // The clone is destroyed here, while the mesh itself stays with the caller, who still destroys
    // it.
    cMesh* clone = mesh->Clone(scene.Level());
    clone->Destroy();
}

}   // namespace

TEST_F(MeshCorpusTest, ARecordCutAtAnyByteFails)
{
    cMeshScene scene;
    const std::string full = MeshRecordBytes(FullBar());
    // The uncut record has to load first; otherwise the failures below would say nothing about the
    // cut.
    cMesh* whole = LoadMeshRecord(full, scene.Level());
    ASSERT_NE(whole, nullptr);
    whole->Destroy();
    int refused = 0;
    // n is the number of bytes kept, from none to all but the last. Lengths 0 and 1 end inside the
    // two-byte type id and give null without an error; each longer prefix must raise. A 100-byte
    // record would thus count 98 refusals.
    for (size_t n = 0; n < full.size(); ++n)
    {
        cMesh* mesh = nullptr;
        try
        {
            mesh = LoadMeshRecord(full.substr(0, n), scene.Level());
        }
        catch (const cBackTraceException&)
        {
            ++refused;
            continue;
        }
        EXPECT_EQ(mesh, nullptr) << n << " bytes: only a missing type id gives no error";
        EXPECT_LT(n, 2u);
    }
    EXPECT_EQ(refused, int(full.size()) - 2);
    // Both messages are counted, not just searched for, so each refusal has to log each of them
    // exactly once.
    EXPECT_EQ(CountOf(LogText(), "Unexpected end of mesh record in file models/test/mesh.skin\n"), refused);
    EXPECT_EQ(CountOf(LogText(), "Fatal error in model subsystem encountered!\n"), refused);
}

TEST_F(MeshCorpusTest, BrokenRecords)
{
    cMeshScene scene;
    std::vector<std::string> manyBones;
    for (int k = 0; k < 300; ++k)
        manyBones.push_back("B" + std::to_string(k));

    struct tCase
    {
        const char* what;
        std::string bytes;
        const char* message;   // null: a valid mesh
    };
    std::vector<tCase> cases;
    // Fits cases whose damage can be written in a spec. Where the record must contradict itself,
    // the bytes are patched after building and pushed directly.
    auto add = [&](const char* what, const tMeshSpec& s, const char* message) {
        cases.push_back({what, MeshRecordBytes(s), message});
    };
    {
        tMeshSpec s = FullBar();
        // Vertices are numbered 0 to 5, so 6 is the first value out of range, placed in the last
        // of the 12 indices to show that the check reaches the end.
        s.groups[0].indices[11] = 6;
        add("index past V", s, "Invalid mesh record in file models/test/mesh.skin: index 11 is vertex 6 of 6\n");
    }
    {
        const tMeshSpec s = FullBar();
        std::string bytes = MeshRecordBytes(s);
        // Writing one byte is enough: the count is stored low byte first and 12 fits in that byte,
        // so the record now says 9 while its group still holds 12.
        bytes[IndexCountOffset(s)] = 9;
        cases.push_back({"group counts not summing", bytes,
                         "Invalid mesh record in file models/test/mesh.skin: the groups hold 12 indices, the record 9\n"});
    }
    {
        tMeshSpec s = FullBar();
        s.groups.push_back({RENDER_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2}});
        std::string bytes = MeshRecordBytes(s);
        bytes[IndexCountOffset(s)] = 12;   // the second group's three indices are counted nowhere
        cases.push_back({"groups holding more than the record", bytes,
                         "Invalid mesh record in file models/test/mesh.skin: the groups hold 15 indices, the record 12\n"});
    }
    {
        tMeshSpec s = FullBar();
        // The first chunk is valid, so the message must name chunk 1: 9 + 6 = 15 runs past the 12
        // indices.
        s.chunks = {{0, 9, 0, 1}, {9, 6, 0, 1}};
        add("chunk past I", s, "chunk 1 (first index 9, 6 indices, bones 0 1) is not whole triangles of 12 indices");
    }
    {
        tMeshSpec s = FullBar();
        // Indices 1 to 3 lie inside the 12, so only the start is wrong: it is not a multiple of 3.
        s.chunks = {{1, 3, 0, 1}};
        add("chunk off a triangle", s, "chunk 0 (first index 1, 3 indices");
    }
    {
        tMeshSpec s = FullBar();
        s.chunks = {{0, 12, 0, 2}};
        add("chunk bone past the bones", s, "chunk 0 (first index 0, 12 indices, bones 0 2)");
    }
    {
        tMeshSpec s = FullBar();
        s.links[2] = Link(0.5f, 0, 2);
        add("link bone past the bones", s,
            "Invalid mesh record in file models/test/mesh.skin: vertex 2 links bones 0 and 2 of 2\n");
    }
    {
        tMeshSpec s = FullBar();
        s.bones = manyBones;
        add("300 bones", s, "Invalid mesh record in file models/test/mesh.skin: 300 bones (at most 64)\n");
        // The same spec is cut from 300 names to 65 and then 64, which tests both sides of the
        // limit.
        s.bones.resize(65);
        add("65 bones", s, "65 bones (at most 64)");
        s.bones.resize(64);
        add("64 bones", s, nullptr);
    }
    {
        // The changes pile up on one spec: the second case keeps the empty name, and the third
        // also keeps the group type and the cleared chunks. The six links are one per vertex.
        tMeshSpec s = FullBar();
        s.bones[1] = "";
        add("an empty bone name", s, nullptr);
        s.groups[0].type = 6;
        s.chunks.clear();
        add("a group of another render type", s, nullptr);
        s.links.assign(6, Link(1, MESH_NO_BONE, MESH_NO_BONE));
        add("links on no bone", s, nullptr);
    }
    {
        std::string bytes = MeshRecordBytes(FullBar());
        // The type id is the first two bytes, low byte first. push_back copies the string, so the
        // second patch leaves the first case as it was.
        bytes[0] = char(cMesh::m_replModel.GetTypeId() & 0xFF);
        bytes[1] = char(cMesh::m_replModel.GetTypeId() >> 8);
        cases.push_back({"the plain mesh type", bytes, nullptr});
        bytes[0] = char(cBone::m_replModel.GetTypeId() & 0xFF);
        bytes[1] = char(cBone::m_replModel.GetTypeId() >> 8);
        cases.push_back({"a bone's type", bytes, "pRepl->IsKindOf(MODEL_REPLICATOR(TYPE))"});
    }

    for (const auto& c : cases)
    {
        cMesh* mesh = nullptr;
        if (c.message)
        {
            EXPECT_THROW(mesh = LoadMeshRecord(c.bytes, scene.Level()), cBackTraceException) << c.what;
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what;
            continue;
        }
        // Asserts rather than expects, because the queries below need a mesh.
        ASSERT_NO_THROW(mesh = LoadMeshRecord(c.bytes, scene.Level())) << c.what;
        ASSERT_NE(mesh, nullptr) << c.what;
        QueryMesh(mesh, scene);
        mesh->Destroy();
    }
    // The two spaces after "Bone" are where the empty name was printed.
    EXPECT_NE(LogText().find("WARNING: Bone  not found during load in skin /models/test/bar.skin!\n"),
              std::string::npos);
}

TEST_F(MeshCorpusTest, MutationRun)
{
    cMeshScene scene;
    std::vector<std::string> bases;
    {
        bases.push_back(MeshRecordBytes(FullBar()));
        tMeshSpec lit = QuadSpec();
        lit.type = "MeshBlendedPrelit";
        bases.push_back(MeshRecordBytes(lit));
        bases.push_back(MeshRecordBytes(StripSpec()));
        bases.push_back(MeshRecordBytes(CubeSpec()));
        bases.push_back(MeshRecordBytes(ThreeBoneTriangleSpec()));
        tMeshSpec two = FullBar();
        two.groups.push_back({RENDER_PRIMITIVE_TRIANGLESTRIP, {0, 1, 2, 3, 4, 5}});
        two.chunks.clear();
        bases.push_back(MeshRecordBytes(two));
    }

    std::mt19937 random(20240545u);
    // The modulo on raw mt19937 output gives the same picks with any standard library, which the
    // standard's distributions do not promise. MutateRecord draws from the same generator, so one
    // extra draw anywhere changes all later rounds.
    auto pick = [&](size_t n) { return n ? size_t(random() % n) : size_t(0); };
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string bytes = bases[pick(bases.size())];
        MutateRecord(bytes, random);
        cMesh* mesh = nullptr;
        try
        {
            mesh = LoadMeshRecord(bytes, scene.Level());
        }
        catch (const cBackTraceException&)
        {
            ++refused;
            continue;
        }
        if (!mesh)
        {
            ++refused;   // an unregistered type id
            continue;
        }
        ++loaded;
        // Queried before saving, so the bytes compared below include whatever generating boxes and
        // chunks did to the mesh.
        QueryMesh(mesh, scene);
        // What the mesh saves loads again and saves the same.
        const std::string saved = SaveMeshBytes(mesh);
        cMesh* again = nullptr;
        ASSERT_NO_THROW(again = LoadMeshRecord(saved, scene.Level())) << "round " << round;
        ASSERT_NE(again, nullptr);
        try
        {
            // The first mesh went through this call in QueryMesh; the reloaded one gets it too
            // before its bytes are compared.
            again->CreateMeshRenderer();
        }
        catch (const cBackTraceException&)
        {
        }
        EXPECT_EQ(SaveMeshBytes(again), saved) << "round " << round;
        again->Destroy();
        mesh->Destroy();
    }
    RecordProperty("loaded", loaded);
    RecordProperty("refused", refused);
    // Both floors keep the run meaningful: of 3000 rounds enough must load to exercise the
    // queries, and enough must be refused to exercise the checks.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 1000);
}
