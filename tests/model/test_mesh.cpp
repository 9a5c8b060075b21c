// The mesh base class: typed creation, defaults, the triangle walk, data
// parameters, the record, bone names, clones, scale, renderer hooks and
// the per-bone boxes.
#include <array>
#include <memory>

#include "mesh_test_support.h"
#include "platform/message_box.h"

namespace {

class MeshTest : public cModelTest
{
};

// A class family of the tests' own, outside every engine family.
class cTestWidget
{
public:
    // The class names itself as its root, so it shares no ancestor with cMesh. The family test
    // uses it in both directions: asked for from a mesh id, and registered by name but asked for
    // as a mesh.
    typedef cTestWidget tModelRoot;
    static cModelReplicator m_replModel;
    static void* CreateModel() { return ModelCreate<cTestWidget>(); }
    virtual ~cTestWidget() {}
};
// Built during static initialisation, so the name "TestWidget" can be looked up before the first
// test runs.
cModelReplicator cTestWidget::m_replModel("TestWidget", cTestWidget::CreateModel, nullptr);

// A renderer that writes down what the mesh asks of it.
std::vector<std::string> g_rendererCalls;

class cProbeRenderer : public cMeshRenderer
{
public:
    // The log is a global and outlives the renderer, so a test can still read this entry after the
    // mesh and its renderer are gone.
    ~cProbeRenderer() override { g_rendererCalls.push_back("destroyed"); }
    void Draw(int shader, tMeshBones bones) override
    {
        // The bones pointer is recorded as present or absent and is not dereferenced.
        // RendererHooksForwardWithClampedRanges relies on this when it passes a pointer that isn't
        // a real bone array.
        g_rendererCalls.push_back("Draw " + std::to_string(shader) + (bones ? " bones" : " none"));
    }
    void Update(int first, int last, int indices) override
    {
        g_rendererCalls.push_back("Update " + std::to_string(first) + " " + std::to_string(last) + " " +
                                  std::to_string(indices));
    }
};

}   // namespace

// ---- typed creation --------------------------------------------------------------------------------------

TEST_F(MeshTest, TypesRegisterWithTheirParentsAndCreateThroughEveryForm)
{
    // One row per mesh class, from the root down. The base class has no vertex format of its own
    // and answers 0xFFFFFFFF as its vertex type.
    struct
    {
        const char* name;
        const char* parent;
        uint32_t vertexType;
    } types[] = {
        {"Mesh", nullptr, 0xFFFFFFFFu},
        {"MeshBlended", "Mesh", RENDER_VERTEX_MESH},
        {"MeshBlendedPrelit", "MeshBlended", RENDER_VERTEX_TMESH},
    };
    for (const auto& t : types)
    {
        const cModelReplicator* r = cModelReplicator::Find(t.name);
        // ASSERT rather than EXPECT: a missing registration must end the test here, because the
        // next lines dereference r.
        ASSERT_NE(r, nullptr) << t.name;
        EXPECT_EQ(r->GetTypeId(), ReferenceTypeId(t.name)) << t.name;
        // EXPECT_STREQ takes two null pointers as equal, so the root class, which has no parent,
        // goes through the same check as the derived ones.
        EXPECT_STREQ(r->GetParent() ? r->GetParent()->GetName() : nullptr, t.parent) << t.name;
        // By id, then by prototype: the record's own class.
        cMesh* mesh = CreateInstance<cMesh>(r->GetTypeId());
        ASSERT_NE(mesh, nullptr) << t.name;
        EXPECT_STREQ(mesh->GetClassType(), t.name);
        EXPECT_EQ(mesh->GetVertType(), t.vertexType) << t.name;
        // The prototype is passed through a base class pointer, yet the twin must have the
        // prototype's real class, not cMesh.
        cMesh* twin = CreateInstance<cMesh>(static_cast<const cMesh*>(mesh));
        EXPECT_STREQ(twin->GetClassType(), t.name);
        twin->Destroy();
        mesh->Destroy();
    }
    // A fixed number next to the comparison with ReferenceTypeId. Type ids are stored in files as
    // two bytes, so a change in how they are computed would make existing records unreadable.
    EXPECT_EQ(cModelReplicator::ComputeTypeId("Mesh"), 0x6A97);
    EXPECT_EQ(cModelReplicator::Find("MeshRenderer")->GetParent(), nullptr);

    cMesh* prelit = CreateInstance<cMesh>("MeshBlendedPrelit");
    ASSERT_NE(prelit, nullptr);
    // IsKindOf climbs the parent chain and takes a name or a replicator: MeshBlended is one step
    // up from here, Mesh two.
    EXPECT_TRUE(prelit->IsKindOf("MeshBlended"));
    EXPECT_TRUE(prelit->IsKindOf(cMesh::m_replModel));
    // The prelit vertex is the 32-byte blended vertex plus four bytes of colour. The colour sits
    // before the texture coordinates, which is why NewMeshDefaultsAndBaseAnswers finds those at
    // offset 28.
    EXPECT_EQ(prelit->GetVertSize(), 36u);
    prelit->Destroy();
    // An unknown name gives null without an assertion, unlike a known class of the wrong family,
    // which raises.
    EXPECT_EQ(CreateInstance<cMesh>("meshblended"), nullptr) << "names are case-sensitive";
    cMeshBlended* blended = CreateInstance<cMeshBlended>(cMeshBlended::m_replModel);
    EXPECT_EQ(blended->GetVertSize(), 32u);
    blended->Destroy();
}

TEST_F(MeshTest, AClassOfAnotherFamilyFailsTheFamilyCheck)
{
    const unsigned short prelitId = cMeshBlendedPrelit::m_replModel.GetTypeId();
    // Answered No: the assertion raises.
    EXPECT_THROW(CreateInstance<cBoneStatic>(prelitId), cBackTraceException);
    EXPECT_THROW(CreateInstance<cTestWidget>(prelitId), cBackTraceException);
    EXPECT_THROW(CreateInstance<cMesh>(cBone::m_replModel.GetTypeId()), cBackTraceException);
    EXPECT_THROW(CreateInstance<cMeshBlended>(cMesh::m_replModel), cBackTraceException) << "a parent is not a kind";
    // The log accumulates, so this count covers the four throws above, one assertion text per
    // throw. It has to be taken before the answer changes, since the calls below go through the
    // same check.
    EXPECT_EQ(CountOf(LogText(), "pRepl->IsKindOf(MODEL_REPLICATOR(TYPE))"), 4);
    // Continued: null, never an object of a class the caller does not expect.
    SetMessageBoxAnswer(IDYES);
    // With the assertion answered Yes, the call goes on past the failed check and must still
    // refuse to create the object. The three calls cover creation by id, by name and by
    // replicator.
    EXPECT_EQ(CreateInstance<cBoneStatic>(prelitId), nullptr);
    EXPECT_EQ(CreateInstance<cMesh>("TestWidget"), nullptr);
    EXPECT_EQ(CreateInstance<cMeshRenderer>(cMesh::m_replModel), nullptr);
}

TEST_F(MeshTest, TheFileFormTakesTwoBytesAlsoForAnUnknownId)
{
    // Five bytes: an unregistered id, a valid one, and one extra byte that must stay unread.
    const std::string bytes = cByteBuilder()
                                  .Le16(ReferenceTypeId("TestNoSuchMesh"))
                                  .Le16(cMeshBlendedPrelit::m_replModel.GetTypeId())
                                  .U8(0x55)
                                  .Bytes();
    cModelFileLoadMem file(bytes);
    EXPECT_EQ(CreateInstance<cMesh>(&file), nullptr);
    // The unknown id is consumed although nothing was created, so the next read starts at the
    // following id. If the position stayed at 0, the second call would read the same bad id again.
    EXPECT_EQ(file.GetPos(), 2u);
    cMesh* mesh = CreateInstance<cMesh>(&file);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetClassType(), "MeshBlendedPrelit");
    EXPECT_EQ(file.GetPos(), 4u);
    mesh->Destroy();
}

// ---- a new mesh ----------------------------------------------------------------------------------------

TEST_F(MeshTest, NewMeshDefaultsAndBaseAnswers)
{
    cMesh* mesh = CreateInstance<cMesh>(cMesh::m_replModel);
    EXPECT_EQ(mesh->GetShaderIndex(), 0xFFFF);
    EXPECT_EQ(mesh->GetFlags(), 0);
    EXPECT_EQ(mesh->GetVertCount(), 0u);
    EXPECT_EQ(mesh->GetBoneCount(), 0);
    EXPECT_EQ(mesh->GetBone(0), MESH_NO_BONE);
    EXPECT_EQ(mesh->GetOriginal(), nullptr);
    EXPECT_EQ(mesh->GetVertSize(), 0u);
    EXPECT_EQ(mesh->GetVertPosOffset(), uint32_t(VC_NONE));
    // A mesh without link data treats its vertices and triangles as tied to bone 0 and to no
    // other, so code that asks per bone also works on an unskinned mesh.
    EXPECT_EQ(mesh->IsVertLinked(7, 0), 1);
    EXPECT_EQ(mesh->IsVertLinked(7, 1), 0);
    const uint16_t tri[3] = {0, 1, 2};
    EXPECT_EQ(mesh->IsTriLinked(tri, 0), 1);
    EXPECT_EQ(mesh->IsTriLinked(tri, 3), 0);
    EXPECT_TRUE(mesh->GetVertPos(nullptr, 3) == nullVect);
    EXPECT_TRUE(mesh->GetVertNor(nullptr, 3) == nullVect);
    // The base class has no decal support and says so with null and 0 instead of raising.
    EXPECT_EQ(mesh->CreateDecalMesh(100, 4), nullptr);
    EXPECT_EQ(mesh->AddDecal(nullVect, zAxis, 0, nullptr, -1), 0);
    // The level holds references.
    mesh->AddRef();
    // One AddRef followed by a Release that returns 1 shows that a new mesh starts with a count of
    // 1. Reaching 0 doesn't destroy the mesh: it is still used on the next line and needs the
    // explicit Destroy.
    EXPECT_EQ(mesh->Release(), 1);
    EXPECT_EQ(mesh->Release(), 0);
    EXPECT_EQ(mesh->Release(), 0) << "a count of 0 stays 0";
    mesh->Destroy();

    // A format without colour answers opaque white; one with colour its own.
    cTestMeshBlended* plain = BuildMesh(QuadSpec());
    EXPECT_EQ(plain->GetVertColOffset(), uint32_t(VC_NONE));
    EXPECT_EQ(plain->GetVertCol(1), 0xFFFFFFFFu);
    // GetVertCol returns a reference even when the format has no colour. The write lands in a
    // placeholder outside the vertices and is lost, as the next call sets it back to white.
    plain->GetVertCol(1) = 5;
    EXPECT_EQ(plain->GetVertCol(2), 0xFFFFFFFFu) << "set again on every call";
    plain->Destroy();
    cTestMeshPrelit* lit = snew<cTestMeshPrelit>();
    tMeshSpec quad = QuadSpec();
    quad.verts[2].color = 0x11223344u;
    lit->Fill(quad);
    EXPECT_EQ(lit->GetVertCol(2), 0x11223344u);
    EXPECT_EQ(lit->GetVertTex(2).x, 1.0f);
    EXPECT_EQ(lit->GetVertTexOffset(), 28u);
    lit->Destroy();
}

// ---- primitive groups ------------------------------------------------------------------------------------

TEST_F(MeshTest, TriangleWalk)
{
    // Type 4 is a list with n / 3 triangles, type 5 a strip with n - 2, and other types have none.
    // A group's indices start where the previous group's end, whether or not those made triangles.
    // In "list of 7", 7 / 3 gives two triangles and index 6 is left over, yet the next group
    // starts at index 7. A strip of one index must give 0, not -1.
    struct
    {
        const char* what;
        std::vector<tMeshGroupSpec> groups;
        std::vector<int> triCounts;
        std::vector<std::array<uint16_t, 3>> triangles;
    } cases[] = {
        {"strip of 5", {{5, {0, 1, 2, 3, 4}}}, {3}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
        {"list of 6", {{4, {0, 1, 2, 3, 4, 5}}}, {2}, {{0, 1, 2}, {3, 4, 5}}},
        {"skip after a strip", {{5, {0, 1, 2, 3}}, {4, {7, 8, 9}}}, {2, 1}, {{0, 1, 2}, {1, 2, 3}, {7, 8, 9}}},
        {"list after a list", {{4, {0, 1, 2}}, {4, {3, 4, 5}}}, {1, 1}, {{0, 1, 2}, {3, 4, 5}}},
        {"other type: no triangles", {{6, {0, 1, 2, 3}}, {4, {4, 5, 6}}}, {0, 1}, {{4, 5, 6}}},
        {"short strips", {{5, {0}}, {5, {1, 2}}, {4, {3, 4, 5}}}, {0, 0, 1}, {{3, 4, 5}}},
        {"list of 7", {{4, {0, 1, 2, 3, 4, 5, 6}}, {4, {7, 8, 9}}}, {2, 1}, {{0, 1, 2}, {3, 4, 5}, {7, 8, 9}}},
    };
    for (const auto& c : cases)
    {
        tMeshSpec spec;
        spec.groups = c.groups;
        cTestMesh* mesh = snew<cTestMesh>();
        mesh->Fill(spec);
        EXPECT_EQ(mesh->GetIndCount(), spec.IndexCount()) << c.what;
        for (uint16_t g = 0; g < mesh->GetPrimGroupCount(); ++g)
        {
            EXPECT_EQ(mesh->GetPrimGroupTriCount(g), c.triCounts[g]) << c.what << " group " << g;
            const int type = c.groups[g].type;
            // The step is how far the walk moves on for the next triangle: three indices in a
            // list, one in a strip. Step and render type are both 0 for a group that can't be
            // walked.
            EXPECT_EQ(mesh->GetPrimGroupIndStep(g), type == 4 ? 3 : type == 5 ? 1 : 0) << c.what;
            EXPECT_EQ(mesh->GetPrimGroupRenderType(g), type == 4 || type == 5 ? type : 0) << c.what;
        }
        std::vector<std::array<uint16_t, 3>> walked;
        // The walk hands over strip triangles in stored order: the second triangle of a strip is
        // {1, 2, 3}, with no swap for the alternating winding. Code that derives a normal from the
        // indices has to allow for that.
        mesh->ForEachTriangle([&](uint16_t, int, const uint16_t* i) {
            walked.push_back({i[0], i[1], i[2]});
            return true;
        });
        EXPECT_EQ(walked, c.triangles) << c.what;
        mesh->Destroy();
    }
}

// ---- data parameters ---------------------------------------------------------------------------------

TEST_F(MeshTest, DataParameters)
{
    cTestMesh* mesh = snew<cTestMesh>();
    // The flag parameters work on bits: 3 sets bits 0 and 1, then resetting 2 clears bit 1 and
    // leaves 1.
    mesh->SetParam("set_flags", "3");
    mesh->SetParam("reset_flags", "2");
    EXPECT_EQ(mesh->GetFlags(), 1);
    mesh->SetParam("meshformat", "7");
    // Number parsing skips leading blanks and stops at the first character that isn't a digit, so
    // " 2x" reads as 2.
    mesh->SetParam("stripmethod", " 2x");
    EXPECT_EQ(mesh->MeshFormat(), 7);
    EXPECT_EQ(mesh->StripMethod(), 2);
    mesh->SetFlags(0x8000);
    mesh->ClearFlags(1);
    EXPECT_EQ(mesh->GetFlags(), 0x8000);
    // Parameter names must match exactly. A different case, a trailing blank and an empty name are
    // refused, and the log repeats the name as it was given.
    for (const char* name : {"Meshformat", "set_flags ", ""})
    {
        EXPECT_THROW(mesh->SetParam(name, "1"), cBackTraceException) << name;
        EXPECT_NE(LogText().find(std::string("Param ") + name + " not supported by cMesh\n"), std::string::npos);
    }
    mesh->Destroy();
}

// ---- the record ----------------------------------------------------------------------------------------

TEST_F(MeshTest, SkinnedBarRoundTripsThroughTheRecord)
{
    cMeshScene scene;
    const tMeshSpec spec = BarSpec();
    cTestMeshBlended* built = BuildMesh(spec, scene.Level());
    built->CreateMeshRenderer();   // resolves the names: Upper and Lower are skeleton bones 1 and 2
    EXPECT_EQ(built->GetBone(0), 1);
    EXPECT_EQ(built->GetBone(1), 2);
    // Boxes and chunks are part of the record, so both are made before the first save. The boxes
    // need the bone table that CreateMeshRenderer has just filled.
    built->GenerateBoundingBoxes();
    built->GenerateMeshChunks();
    ASSERT_EQ(built->GetChunkCount(), 1);
    const std::string first = SaveMeshBytes(built);

    // The same record by hand.
    tMeshSpec expected = spec;
    // The boxes are copied from the mesh itself, so the comparison checks where and how they are
    // written, not their values. BoxesPerBoneInBindSpace checks the values.
    expected.boxes.assign(built->Boxes(), built->Boxes() + 2);
    expected.chunks = {{0, 12, 0, 1}};
    EXPECT_EQ(first, MeshRecordBytes(expected));
    // The sum is 354 bytes. Among its parts are 2 for the bone count, 12 for "Upper" and "Lower"
    // with their terminators, 6 * 32 for the vertices, 24 for twelve 16-bit indices, 48 for two
    // boxes of six floats and 6 * 8 for the vertex links.
    EXPECT_EQ(first.size(), 8u + 2 + 12 + 6 + 6 * 32 + 4 + 24 + 48 + 6 * 8 + 2 + 8);

    // Created again from its type id and loaded: the same bytes.
    unsigned consumed = 0;
    cMesh* loaded = LoadMeshRecord(first, scene.Level(), &consumed);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(consumed, first.size());
    EXPECT_STREQ(loaded->GetClassType(), "MeshBlended");
    EXPECT_EQ(loaded->GetShaderIndex(), 1);
    EXPECT_EQ(loaded->GetFlags(), MESHFLAG_SHADOW | 0x0100);
    EXPECT_EQ(loaded->GetUsedIndCount(), 12);
    EXPECT_EQ(loaded->GetBone(0), MESH_NO_BONE) << "names are kept until they are resolved";
    // Saved before and again after the names are resolved. Both must give the same bytes, so
    // resolving may not lose or reorder the names that the record needs.
    EXPECT_EQ(SaveMeshBytes(loaded), first);
    loaded->CreateMeshRenderer();
    EXPECT_EQ(loaded->GetBone(0), 1);
    EXPECT_EQ(loaded->GetBone(1), 2);
    EXPECT_EQ(SaveMeshBytes(loaded), first);
    for (uint16_t v = 0; v < 6; ++v)
    {
        EXPECT_TRUE(loaded->GetVertPos(v) == built->GetVertPos(v));
        EXPECT_TRUE(loaded->GetVertNor(v) == built->GetVertNor(v));
        EXPECT_EQ(loaded->GetVertTex(v).x, built->GetVertTex(v).x);
    }
    // The links aren't part of the vertex buffer, so they need their own comparison: six vertices
    // at eight bytes are 48.
    EXPECT_EQ(memcmp(static_cast<cMeshBlended*>(loaded)->GetVertLinkBuffer(), built->GetVertLinkBuffer(), 48), 0);
    loaded->Destroy();
    built->Destroy();
}

TEST_F(MeshTest, PrelitAndBonelessRecordsMatchTheirBytes)
{
    cMeshScene scene;
    tMeshSpec lit = QuadSpec();
    lit.type = "MeshBlendedPrelit";
    lit.verts[3].color = 0x80FF0000u;
    lit.boxes = {tAABB(0, 0, 0, 1, 1, 0)};
    cTestMeshPrelit* built = snew<cTestMeshPrelit>();
    built->Fill(lit);
    // The names are resolved through the parent level's skin and skeleton. Without this parent,
    // CreateMeshRenderer would find no bone and raise.
    built->SetParent(scene.Level());
    built->CreateMeshRenderer();
    EXPECT_EQ(SaveMeshBytes(built), MeshRecordBytes(lit));
    cMesh* loaded = LoadMeshRecord(MeshRecordBytes(lit), scene.Level());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetVertCol(3), 0x80FF0000u);
    EXPECT_EQ(SaveMeshBytes(loaded), MeshRecordBytes(lit));
    loaded->Destroy();
    built->Destroy();

    // No bones: the bone list is its count only, no boxes follow.
    tMeshSpec bare = QuadSpec();
    bare.bones.clear();
    // With the bone list empty, the four vertices may not refer to bone 0 any more, so their links
    // name no bone.
    bare.links.assign(4, Link(1, MESH_NO_BONE));
    const std::string bytes = MeshRecordBytes(bare);
    // The length is passed explicitly because a string built from the literal alone would end at
    // the first zero byte and be empty. The count sits at offset 8, right after the fixed head of
    // the record.
    EXPECT_EQ(bytes.substr(8, 2), std::string("\0\0", 2));
    cMesh* none = LoadMeshRecord(bytes, scene.Level());
    ASSERT_NE(none, nullptr);
    none->CreateMeshRenderer();
    none->GenerateBoundingBoxes();
    EXPECT_EQ(SaveMeshBytes(none), bytes);
    none->UpdateBoundingBoxes(scene.Bones());
    for (unsigned i = 0; i < 3; ++i)
    {
        tAABB b;
        scene.m_pSkeleton->GetBone(int(i))->GetInitBound(b);
        EXPECT_TRUE(b.min == nullVect && b.max == nullVect) << "no skeleton bone touched";
    }
    // Having no bones isn't reported as an empty bound. That message is for a mesh that has bones
    // but no usable extent.
    EXPECT_EQ(LogText().find("Mesh has empty bound"), std::string::npos);
    none->Destroy();
}

// ---- bone names ------------------------------------------------------------------------------------------

TEST_F(MeshTest, MissingBonesAreWarnedAboutAndAbsentAfterwards)
{
    cMeshScene scene;
    tMeshSpec spec = BarSpec();
    spec.bones = {"Upper", "Elbow"};
    cTestMeshBlended* mesh = BuildMesh(spec, scene.Level());
    // InitBoneLUT itself only warns and returns 0. The operations in the table further down turn
    // that 0 into an exception.
    EXPECT_EQ(mesh->InitBoneLUT(), 0);
    EXPECT_NE(LogText().find("WARNING: Bone Elbow not found during load in skin /models/test/bar.skin!\n"),
              std::string::npos);
    EXPECT_EQ(mesh->GetBone(0), 1);
    EXPECT_EQ(mesh->GetBone(1), MESH_NO_BONE);
    // The second call returns 1 although Elbow is still missing: it says that the table was built,
    // not that the bones were found. GetBone is the way to tell whether a given bone exists.
    EXPECT_EQ(mesh->InitBoneLUT(), 1) << "resolved already";

    // The missing bone counts as the identity and has no box to hand over.
    scene.Bend();
    // The pose has been bent, but vertex 4 follows the missing bone and stays at its stored
    // position (2, 0, 5).
    ExpectVectNear(mesh->GetVertPos(scene.Bones(), 4), tVect3(2, 0, 5), 1e-6f, "vertex on the missing bone");
    mesh->GenerateBoundingBoxes();
    mesh->UpdateBoundingBoxes(scene.Bones());
    tAABB lower;
    scene.m_pLower->GetInitBound(lower);
    EXPECT_TRUE(lower.min == nullVect && lower.max == nullVect);
    tVect3 hit, normal;
    // The result is ignored on purpose: the ray test just has to get through a mesh with an absent
    // bone without raising.
    mesh->RayHit(tVect3(0.5f, 0.5f, 3), tVect3(0.5f, 0.5f, -3), hit, normal, scene.Bones());
    mesh->Destroy();

    // Each operation that needs the table raises while a name is missing.
    struct
    {
        const char* what;
        void (*run)(cMesh*, tMeshBones);
    } needsTable[] = {
        {"CreateMeshRenderer", [](cMesh* m, tMeshBones) { m->CreateMeshRenderer(); }},
        {"Clone", [](cMesh* m, tMeshBones) { m->Clone(nullptr); }},
        {"InitBoundingBoxes", [](cMesh* m, tMeshBones b) { m->InitBoundingBoxes(b); }},
    };
    for (const auto& n : needsTable)
    {
        tMeshSpec blank = BarSpec();
        blank.bones = {"Upper", ""};
        // A fresh mesh for each operation. Once the names have been looked up, later attempts
        // count as resolved and would no longer raise.
        cTestMeshBlended* m = BuildMesh(blank, scene.Level());
        // The log keeps the messages of earlier rounds, so the check is for one more message than
        // before, not for a total.
        const int before = CountOf(LogText(), "Better exit gracefully than crash!\n");
        EXPECT_THROW(n.run(m, scene.Bones()), cBackTraceException) << n.what;
        EXPECT_EQ(CountOf(LogText(), "Better exit gracefully than crash!\n"), before + 1) << n.what;
        m->Destroy();
    }
    EXPECT_NE(LogText().find("WARNING: Bone  not found during load in skin /models/test/bar.skin!\n"),
              std::string::npos);

    // Without a level no skeleton is reachable: every bone is missing.
    cTestMeshBlended* loose = BuildMesh(QuadSpec());
    EXPECT_EQ(loose->InitBoneLUT(), 0);
    EXPECT_NE(LogText().find("WARNING: Bone Upper not found during load in skin !\n"), std::string::npos);
    loose->Destroy();
}

// ---- clones ----------------------------------------------------------------------------------------------

TEST_F(MeshTest, ClonesShareTheSourcesDataAndOwnTheirVertices)
{
    cMeshScene scene;
    cMesh* source = LoadMeshRecord(MeshRecordBytes(BarSpec()), scene.Level());
    ASSERT_NE(source, nullptr);
    const std::string before = SaveMeshBytes(source);
    cModelLOD instanceLevel;
    instanceLevel.SetSkin(&scene.m_skin);

    // The source has not been given a renderer, so its bone names are still unresolved. Clone
    // resolves them itself, which is why the clone's GetBone(1) answers 2 below.
    cMesh* clone = source->Clone(&instanceLevel);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetClassType(), "MeshBlended");
    EXPECT_EQ(clone->GetOriginal(), source);
    EXPECT_EQ(clone->GetParent(), &instanceLevel);
    // Indices and vertex links are shared with the source by pointer, while the vertices are a
    // copy that can be moved or scaled per instance. A write through the clone's index buffer
    // would therefore change the source as well.
    EXPECT_EQ(clone->GetIndBuffer(), source->GetIndBuffer());
    EXPECT_NE(clone->GetVertBuffer(), source->GetVertBuffer());
    EXPECT_EQ(memcmp(clone->GetVertBuffer(), source->GetVertBuffer(), 6 * 32), 0);
    EXPECT_EQ(clone->GetBone(1), 2);
    EXPECT_EQ(clone->GetShaderIndex(), source->GetShaderIndex());
    EXPECT_EQ(clone->GetFlags(), source->GetFlags());
    EXPECT_EQ(static_cast<cMeshBlended*>(clone)->GetVertLinkBuffer(),
              static_cast<cMeshBlended*>(source)->GetVertLinkBuffer());
    EXPECT_EQ(SaveMeshBytes(clone), before);

    // Restore copies the source's vertices back.
    clone->GetVertPos(2) = tVect3(9, 9, 9);
    // The edit and the scale are both applied to the clone's own vertices. One Restore undoes the
    // two together, because it copies the whole vertex data and keeps no list of changes.
    clone->SetScale(tVect3(2, 2, 2));
    EXPECT_TRUE(source->GetVertPos(2) == tVect3(1, 0, 5));
    clone->Restore();
    EXPECT_TRUE(clone->GetVertPos(2) == tVect3(1, 0, 5));

    // A clone of a clone, and the first clone destroyed before its source.
    cMesh* second = clone->Clone(&instanceLevel);
    // The original is the mesh that Clone was called on, not the first one in the chain. Clones go
    // before the mesh they came from, as they use its buffers.
    EXPECT_EQ(second->GetOriginal(), clone);
    second->Destroy();
    clone->Destroy();
    // Destroying the clones must leave the shared buffers alone. If a clone freed them, this save
    // and the third clone would read released memory.
    EXPECT_EQ(SaveMeshBytes(source), before);
    cMesh* third = source->Clone(&instanceLevel);
    third->Destroy();
    EXPECT_EQ(SaveMeshBytes(source), before);
    source->Destroy();
}

// ---- scale and renderer hooks ----------------------------------------------------------------------------

TEST_F(MeshTest, ScaleMovesPositionsOnly)
{
    cTestMeshBlended* mesh = BuildMesh(CubeSpec());
    // The normal points along y, the axis with the negative factor. If SetScale touched normals,
    // this one would come back as (0, -3, 0) or flipped.
    mesh->GetVertNor(7) = tVect3(0, 1, 0);
    mesh->SetScale(tVect3(2, -3, 0.5f));
    EXPECT_TRUE(mesh->GetVertPos(7) == tVect3(2, -3, 0.5f));
    EXPECT_TRUE(mesh->GetVertPos(0) == nullVect);
    EXPECT_TRUE(mesh->GetVertNor(7) == tVect3(0, 1, 0));
    mesh->Destroy();
}

TEST_F(MeshTest, RendererHooksForwardWithClampedRanges)
{
    g_rendererCalls.clear();
    tMeshSpec big;
    big.bones = {"Upper"};
    // 300 vertices give the clamping a known upper end to be checked against.
    for (int i = 0; i < 300; ++i)
        big.verts.push_back(MeshVertex(float(i), 0, 0));
    cTestMeshBlended* mesh = BuildMesh(big);
    // No renderer: nothing happens.
    mesh->Draw(3, nullptr);
    mesh->UpdateMeshRenderer(0, 10);
    m4x4 shadow = i4x4;
    mesh->DrawShadowed(3, nullptr, shadow, 1.0f);
    EXPECT_TRUE(g_rendererCalls.empty());

    // The mesh takes ownership of the renderer, so the test doesn't delete it. The "destroyed"
    // entry further down proves the hand-over.
    mesh->SetRenderer(snew<cProbeRenderer>());
    // A non-null pointer is enough here, since the probe just tests it.
    const tMeshBones someBones = reinterpret_cast<tMeshBones>(&big);
    struct
    {
        int first, last;
        const char* call;
    } updates[] = {
        {-5, 100000, "Update 0 300 0"}, {5, 9, "Update 5 9 0"}, {0, -1, "Update 0 300 0"}, {299, 300, "Update 299 300 0"},
    };
    for (const auto& u : updates)
    {
        mesh->UpdateMeshRenderer(u.first, u.last);
        EXPECT_EQ(g_rendererCalls.back(), u.call);
    }
    mesh->Draw(4, someBones);
    EXPECT_EQ(g_rendererCalls.back(), "Draw 4 bones");
    // The shadow draw of a skinned mesh needs the shadow flag.
    const size_t calls = g_rendererCalls.size();
    mesh->DrawShadowed(5, nullptr, shadow, 0.5f);
    // Comparing the number of calls shows that nothing at all was forwarded. Looking at the last
    // entry alone could not tell a second identical draw from none.
    EXPECT_EQ(g_rendererCalls.size(), calls);
    mesh->SetFlags(MESHFLAG_SHADOW);
    mesh->DrawShadowed(5, nullptr, shadow, 0.5f);
    EXPECT_EQ(g_rendererCalls.back(), "Draw 5 none");
    mesh->Destroy();
    EXPECT_EQ(g_rendererCalls.back(), "destroyed") << "the mesh destroys its renderer";

    // The base mesh never draws a shadow.
    cTestMesh* base = snew<cTestMesh>();
    base->SetFlags(MESHFLAG_SHADOW);
    // The flag and the renderer are both present, so the base class itself must be what refuses
    // the shadow draw.
    base->SetRenderer(snew<cProbeRenderer>());
    g_rendererCalls.clear();
    base->DrawShadowed(5, nullptr, shadow, 0.5f);
    EXPECT_TRUE(g_rendererCalls.empty());
    base->Destroy();
}

TEST_F(MeshTest, TriangleListsAndStripsMadeInCode)
{
    cTestMesh* mesh = snew<cTestMesh>();
    mesh->CreateTriList(5);
    EXPECT_EQ(mesh->GetPrimGroupCount(), 1);
    EXPECT_EQ(mesh->GetPrimGroupRenderType(0), RENDER_PRIMITIVE_TRIANGLELIST);
    // Five triangles need 5 * 3 = 15 indices as a list and 5 + 2 = 7 as a strip. The second call
    // replaces the group made by the first.
    EXPECT_EQ(mesh->GetIndCount(), 15);
    mesh->CreateTriStrip(5);
    EXPECT_EQ(mesh->GetPrimGroupRenderType(0), RENDER_PRIMITIVE_TRIANGLESTRIP);
    EXPECT_EQ(mesh->GetIndCount(), 7);
    EXPECT_EQ(mesh->GetPrimGroupTriCount(0), 5);
    // Index 6 is the last of the strip's seven, so the write reaches the end of the new array.
    mesh->GetIndBuffer()[6] = 1;   // the array holds the indices
    // 30000 triangles would need 90000 indices, more than the 65535 that 16 bits can count, and
    // the call raises.
    EXPECT_THROW(mesh->CreateTriList(30000), cBackTraceException);
    mesh->Destroy();
}

// ---- per-bone boxes --------------------------------------------------------------------------------------

TEST_F(MeshTest, BoxesPerBoneInBindSpace)
{
    cMeshScene scene;
    cTestMeshBlended* bar = BuildMesh(BarSpec(), scene.Level());
    bar->CreateMeshRenderer();
    bar->GenerateBoundingBoxes();
    // Upper (bind at (0, 0, 5)) holds columns 0 and 1, Lower (bind at
    // (1, 0, 5)) columns 1 and 2; each in its bone's own space.
    const tAABB* boxes = bar->Boxes();
    ExpectBoxNear(boxes[0], tAABB(tVect3(0, 0, 0), tVect3(1, 1, 0)));
    // Lower's columns lie at x 1 to 2 in mesh space. Taking off its bind position (1, 0, 5) gives
    // x 0 to 1 and z 0, the same box as Upper's.
    ExpectBoxNear(boxes[1], tAABB(tVect3(0, 0, 0), tVect3(1, 1, 0)));

    // One bone: the box stays in mesh space.
    cTestMeshBlended* quad = BuildMesh(QuadSpec(), scene.Level());
    // Raising one vertex to z 5 tells the two spaces apart: in Upper's bind space the box would
    // run from z -5 to 0 instead of 0 to 5.
    quad->GetVertPos(2).z = 5;
    quad->CreateMeshRenderer();
    quad->GenerateBoundingBoxes();
    ExpectBoxNear(quad->Boxes()[0], tAABB(tVect3(0, 0, 0), tVect3(1, 1, 5)));

    // Into the skeleton: an empty bound is replaced, another one extended.
    bar->InitBoundingBoxes(scene.Bones());
    tAABB b;
    scene.m_pUpper->GetInitBound(b);
    EXPECT_TRUE(b.min == nullVect && b.max == nullVect);
    // Lower gets a bound of its own before the update, so that the two cases show side by side:
    // Upper's is still empty and is replaced, Lower's is extended.
    scene.m_pLower->SetInitBound(tAABB(-1, -1, -1, 0.5f, 0.5f, 0.5f));
    bar->UpdateBoundingBoxes(scene.Bones());
    scene.m_pUpper->GetInitBound(b);
    ExpectBoxNear(b, tAABB(tVect3(0, 0, 0), tVect3(1, 1, 0)));
    scene.m_pLower->GetInitBound(b);
    // The union per axis of the bound set above and the mesh's box: the minimum stays at -1, x and
    // y grow from 0.5 to 1, and z keeps 0.5 because the mesh's box is flat at 0.
    ExpectBoxNear(b, tAABB(tVect3(-1, -1, -1), tVect3(1, 1, 0.5f)));
    tAABB root;
    scene.m_pRoot->GetInitBound(root);
    EXPECT_TRUE(root.min == nullVect && root.max == nullVect) << "a bone the mesh does not use";

    // Vertices on a line: every box empty, one message naming bone 0.
    tMeshSpec line = BarSpec();
    for (auto& v : line.verts)
        v.pos.y = 0;
    cTestMeshBlended* flat = BuildMesh(line, scene.Level());
    flat->CreateMeshRenderer();
    flat->GenerateBoundingBoxes();
    EXPECT_EQ(CountOf(LogText(), "Mesh has empty bound: Upper\n"), 1);
    // A bone no vertex follows gets the zero box (taken into its bind space).
    tMeshSpec unused = QuadSpec();
    unused.bones = {"Upper", "Lower"};
    cTestMeshBlended* lonely = BuildMesh(unused, scene.Level());
    lonely->CreateMeshRenderer();
    lonely->GenerateBoundingBoxes();
    // No vertex follows Lower, so its box starts as a point at the origin. Taking off the bind
    // position (1, 0, 5) moves both corners to (-1, 0, -5).
    ExpectBoxNear(lonely->Boxes()[1], tAABB(tVect3(-1, 0, -5), tVect3(-1, 0, -5)));
    // The meshes are destroyed by hand while the scene, which holds the level they belong to,
    // still exists.
    for (cMesh* m : std::initializer_list<cMesh*>{bar, quad, flat, lonely})
        m->Destroy();
}
