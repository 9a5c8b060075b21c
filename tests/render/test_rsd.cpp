// Render stream data: the classes in the stream table, the manager, the
// geometry block, and rigid stream data built from data items, saved and
// loaded, with broken and mutated blocks.
#include <cstring>
#include <random>

#include "core/memory.h"
#include "data_item_test_support.h"
#include "io/mem_file.h"
#include "io/stream_endian.h"
#include "render/rsd_manager.h"
#include "render/rsd_rigid_xbox.h"

namespace {

// A stream class of the tests: its precache snapshot is its number.
class cTestRSD : public cRSD
{
public:
    const char* GetName() const override { return "TestRSD"; }
    // Must equal what Precache writes and Restore reads, one 32-bit value, because the manager
    // places the snapshots one after another by these sizes.
    int GetPrecacheSize() override { return 4; }
    void Precache(unsigned char* block) override { StoreLE32(block, m_nId); }
    // Stored apart from m_nId, so a test can tell a value that came back from the block from one
    // that was there all along.
    void Restore(unsigned char* block) override { m_nRestored = static_cast<int>(LoadLE32(block)); }
    void DestroyPlatformData() override { m_bDestroyed = 1; }
    // Converts to cRSD* before the pointer becomes void*, as a void pointer may only be cast back
    // to the type it was made from. Dropping the cast would hand out the address of a cTestRSD.
    static void* InstanceFunction() { return static_cast<cRSD*>(snew<cTestRSD>()); }
    int m_nId = 0;
    // -1 means Restore has not run; the ids used in the tests start at 10.
    int m_nRestored = -1;
    int m_bDestroyed = 0;
};

// The static inside the function registers the class on the first call and does nothing on later
// ones, so any test may call it. Until then the class is unknown to the stream table.
void RegisterTestRSD()
{
    static cRenderPipelineReplicator s_record("TestRSD", cTestRSD::InstanceFunction);
}

// Makes Add callable from a test, which needs it to add an instance a second time. SetUp creates
// the manager as this type, and the cast in ManagerMakesListsAndDeletes relies on that.
class cManagerProbe : public cRSDManager
{
public:
    using cRSDManager::Add;
};

class cRSDTest : public cDataItemTest
{
protected:
    // The mesh items must be declared in the pool of m_file before Build is called, since
    // BuildMeshTree creates its tree from that pool.
    void SetUp() override
    {
        cDataItemTest::SetUp();
        rsdManager = snew<cManagerProbe>();
        DeclareMeshItems(m_file.GetDefPool());
    }
    void TearDown() override
    {
        // The manager goes before the base fixture is torn down, together with the streams a test
        // has left in it. ManagerMakesListsAndDeletes has already deleted it by this point, so
        // this call must cope with being the second one.
        quietsdelete(rsdManager);
        cDataItemTest::TearDown();
    }

    // A rigid stream built from the meshes (null when Instance refuses).
    cRSDRigidXBOX* Build(const std::vector<tMeshSpec>& meshes)
    {
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), meshes);
        m_file.SetRoot(root);
        // No null check: the helper counts on RSDRigidXBOX being registered.
        auto* data = static_cast<cRSDRigidXBOX*>(rsdManager->InstanceStreamData("RSDRigidXBOX"));
        // A refused stream is still listed in the manager, so it has to be removed here or it
        // would count as an instance.
        if (!data->Instance(root))
        {
            rsdManager->DeleteStreamData(data);
            return nullptr;
        }
        // The stream stays with the manager. Callers may delete it through DeleteStreamData or
        // leave it for TearDown.
        return data;
    }

    // The stream of the class loaded from the bytes, read from a heap block
    // of their exact size; consumed is what Load read.
    cRSD* LoadBlock(const char* className, const std::string& bytes, int64_t* consumed = nullptr)
    {
        // This copy ends with the function, so a loaded stream must own its data and may not point
        // into the block.
        std::vector<char> block(bytes.begin(), bytes.end());
        cMemFile file;
        // data() of an empty vector may or may not be null, so the empty case passes null
        // explicitly, with size 0.
        file.Open(block.empty() ? nullptr : block.data(), static_cast<int64_t>(block.size()));
        cRSD* data = rsdManager->InstanceStreamDataAndLoad(className, &file);
        if (consumed)
            *consumed = file.GetPos();
        return data;
    }

    // Provides the definition pool and holds the root of the latest tree; each Build sets a new
    // root.
    cTestDataItemFile m_file;
};

std::string SavedBytes(const cRSD* data)
{
    return WrittenBytes([data](FILE* f) { data->Save(f); });
}

// The geometry part's size for bone names.
int RsdGeometryBytes(std::initializer_list<const char*> names)
{
    // Eight bytes of head, then per bone a length byte, the letters, a closing zero and 24 bytes
    // more. For hip and spine: 8 + (2 + 3 + 24) + (2 + 5 + 24) = 68.
    int size = 8;
    for (const char* name : names)
        size += 2 + static_cast<int>(strlen(name)) + 24;
    return size;
}

// Valid for RENDER_VERTEX_TMESH only, where a vertex takes 36 bytes and the colour follows
// position and normal at byte 24. The colour of vertex 2 is thus read at 36 * 2 + 24 = 96.
uint32_t VertexColor(const cRSDRigidXBOX* data, int v)
{
    return LoadLE32(data->GetVertices() + 36 * v + 24);
}

// The vertex size depends on the type, but the offset is taken as given: with a colour present the
// coordinates start at 28, so the caller must pass offsets that fit the layout.
float VertexFloat(const cRSDRigidXBOX* data, int v, int offset)
{
    const int size = data->GetVertexType() == RENDER_VERTEX_TMESH ? 36 : 32;
    float value;
    // Copied with memcpy, as the vertices are raw bytes and reading them through a float pointer
    // would break the aliasing rules.
    memcpy(&value, data->GetVertices() + size * v + offset, 4);
    return value;
}

}   // namespace

TEST(cRSDClasses, StreamTableHoldsTheClassesInOrder)
{
    const int generic = 0;
    // Slots 0 and 1 are dereferenced next, so the test stops here if the table is too short.
    ASSERT_GE(GetNumStreamReplicators(), 3);
    EXPECT_STREQ(GetStreamReplicator(generic)->GetName(), "GenericRSD");
    EXPECT_STREQ(GetStreamReplicator(1)->GetName(), "RSDGeometry");
    EXPECT_EQ(FindStreamReplicator("RSDGeometry"), GetStreamReplicator(1));
    // The lookup is case-sensitive.
    EXPECT_EQ(FindStreamReplicator("rsdgeometry"), nullptr);
    cRenderPipelineReplicator* rigid = FindStreamReplicator("RSDRigidXBOX");
    ASSERT_NE(rigid, nullptr);
    // Addressed through the count, which leaves the number of classes between the second and the
    // last one open.
    EXPECT_STREQ(GetStreamReplicator(GetNumStreamReplicators() - 1)->GetName(), "RSDRigidXBOX");
    // Stream classes use the same replicator type as pipelines but must not turn up in the
    // pipeline lookup.
    EXPECT_EQ(FindPipelineReplicator("RSDRigidXBOX"), nullptr);
    EXPECT_STREQ(cRSD::GetClassNameA(), "GenericRSD");
}

// Follows one list through its life: three instances are made, a repeated Add is refused, a
// deletion moves the last entry, a failed load leaves no trace, and the manager is deleted with
// two instances still inside.
TEST_F(cRSDTest, ManagerMakesListsAndDeletes)
{
    EXPECT_EQ(rsdManager->IsClassRegisted("RSDGeometry"), 1);
    EXPECT_EQ(rsdManager->IsClassRegisted("Nothing"), 0);
    EXPECT_EQ(rsdManager->GetNumClasses(), GetNumStreamReplicators());
    EXPECT_EQ(rsdManager->GetClass(0), GetStreamReplicator(0));

    // An unknown class name gives null and a log line, and adds nothing to the list.
    EXPECT_EQ(rsdManager->InstanceStreamData("Nothing"), nullptr);
    EXPECT_NE(LogText().find("Stream Data class is not register 'Nothing'\n"), std::string::npos);

    cRSD* a = rsdManager->InstanceStreamData("RSDGeometry");
    cRSD* b = rsdManager->InstanceStreamData("RSDGeometry");
    cRSD* c = rsdManager->InstanceStreamData("GenericRSD");
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b) << "never shared";
    EXPECT_STREQ(a->GetName(), "RSDGeometry");
    EXPECT_STREQ(c->GetName(), "GenericRSD");
    EXPECT_EQ(rsdManager->GetNumInstances(), 3);

    // b is already listed, so the second Add is only logged and the count stays at 3. A double
    // entry would later be deleted twice.
    static_cast<cManagerProbe*>(rsdManager)->Add(b);
    EXPECT_NE(LogText().find("(Name 'RSDGeometry') is allready registed\n"), std::string::npos);
    EXPECT_EQ(rsdManager->GetNumInstances(), 3);

    // The list goes from a, b, c to c, b. Indices are therefore not stable across a deletion, and
    // a loop that deletes while counting upwards would skip entries.
    rsdManager->DeleteStreamData(a);
    EXPECT_EQ(rsdManager->GetIndex(c), 0) << "the last instance takes the hole";
    EXPECT_EQ(rsdManager->GetIndex(b), 1);
    EXPECT_EQ(rsdManager->GetIndex(a), -1);
    // Null counts as an unmanaged stream: it is logged with an empty name and the list stays as it
    // is.
    rsdManager->DeleteStreamData(nullptr);
    EXPECT_NE(LogText().find("(Name '') is not managed\n"), std::string::npos);

    // The base class reads nothing: loading it fails and leaves nothing.
    EXPECT_EQ(LoadBlock("GenericRSD", "abcd"), nullptr);
    // Still b and c: the instance made for the failed load was removed again by
    // InstanceStreamDataAndLoad.
    EXPECT_EQ(rsdManager->GetNumInstances(), 2);

    // Instances left at the end are reported and deleted (the leak check sees the rest).
    quietsdelete(rsdManager);
    EXPECT_NE(LogText().find("Stream Data List was not empty !!!!!!!!!!!!!!\n"), std::string::npos);
}

// The block carries no names or sizes, so Precache and Restore have to walk the same instances in
// the same order. Creating or deleting a stream between the two calls would shift the snapshots.
TEST_F(cRSDTest, PrecacheConcatenatesTheInstancesInListOrder)
{
    RegisterTestRSD();
    EXPECT_EQ(rsdManager->GetPrecacheSize(), 0);
    // An instance without a snapshot, placed first in the list, must not move the ones that
    // follow.
    rsdManager->InstanceStreamData("RSDGeometry");
    unsigned char block[16] = {};
    rsdManager->Precache(block);
    EXPECT_EQ(block[0], 0) << "nothing written by instances without a snapshot";

    cTestRSD* tests[3];
    for (int i = 0; i < 3; ++i)
    {
        tests[i] = static_cast<cTestRSD*>(rsdManager->InstanceStreamData("TestRSD"));
        tests[i]->m_nId = 10 + i;
    }
    // Three snapshots of 4 bytes plus nothing for the geometry stream. Precache is given no size,
    // so its caller must provide at least this many bytes.
    ASSERT_EQ(rsdManager->GetPrecacheSize(), 12);
    rsdManager->Precache(block);
    // The first snapshot lies at 0 and the third at 2 * 4 = 8, which shows that the geometry
    // stream took no room.
    EXPECT_EQ(LoadLE32(block), 10u);
    EXPECT_EQ(LoadLE32(block + 8), 12u);
    rsdManager->DestroyPlatformData();
    rsdManager->Restore(block);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(tests[i]->m_bDestroyed, 1);
        EXPECT_EQ(tests[i]->m_nRestored, 10 + i);
    }
    // Deleting entry 0 pulls the last one into its place, so the loop asks for entry 0 until the
    // list is empty. It also removes the geometry stream.
    while (rsdManager->GetNumInstances() > 0)
        rsdManager->DeleteStreamData(rsdManager->GetInstance(0));
}

TEST_F(cRSDTest, GeometryBlockWithoutBonesIsEightBytes)
{
    cRSD* geometry = rsdManager->InstanceStreamData("RSDGeometry");
    // With no bones only the fixed head is written, and all of it is zero.
    const std::string bytes = SavedBytes(geometry);
    EXPECT_EQ(bytes, std::string(8, '\0'));
    EXPECT_EQ(geometry->Save(nullptr), 8) << "the count whatever the writes";
    cRSDGeometry* loaded = static_cast<cRSDGeometry*>(LoadBlock("RSDGeometry", bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNumBones(), 0);
    // A bone index out of range gives null, here already at 0 because there are no bones.
    EXPECT_EQ(loaded->GetBoneName(0), nullptr);

    // A five-letter name: the byte 6, the letters and a zero.
    EXPECT_EQ(WrittenBytes([loaded](FILE* f) { loaded->SaveString(f, "spine"); }), std::string("\6spine\0", 7));
}

// Meshes of 4 (strip) and 6 (list) vertices with colours: vertex type
// TMESH, first vertices 0 and 4, indices made absolute, colours as bytes.
TEST_F(cRSDTest, RigidStreamFromMeshTree)
{
    // Both meshes have colours, so the whole stream takes the 36-byte vertex.
    cRSDRigidXBOX* data = Build(TwoMeshes(true));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetVertexType(), RENDER_VERTEX_TMESH);
    EXPECT_EQ(data->GetFormat(), static_cast<uint32_t>(RSD_FORMAT_ALL));
    ASSERT_EQ(data->GetNumVertices(), 10);
    ASSERT_EQ(data->GetNumMeshes(), 2);
    ASSERT_EQ(data->GetNumBones(), 2);
    EXPECT_STREQ(data->GetBoneName(0), "hip");
    EXPECT_STREQ(data->GetBoneName(1), "spine");
    const tRSDRigidMesh* meshes = data->GetMeshes();
    EXPECT_EQ(meshes[0].bone, 0);
    EXPECT_EQ(meshes[0].firstVertex, 0);
    EXPECT_EQ(meshes[0].vertexCount, 4);
    EXPECT_EQ(meshes[0].firstIndex, 0);
    EXPECT_EQ(meshes[0].indexCount, 4);
    // A strip of n indices makes n - 2 triangles, so 4 give 2. The list of the second mesh makes 9
    // / 3 = 3.
    EXPECT_EQ(meshes[0].primitiveCount, 2);
    EXPECT_EQ(meshes[0].strip, 1);
    EXPECT_EQ(meshes[1].bone, 1);
    // Vertices and indices of all meshes are stored back to back, so the second mesh starts after
    // the 4 vertices and 4 indices of the first.
    EXPECT_EQ(meshes[1].firstVertex, 4);
    EXPECT_EQ(meshes[1].firstIndex, 4);
    EXPECT_EQ(meshes[1].indexCount, 9);
    EXPECT_EQ(meshes[1].primitiveCount, 3);
    EXPECT_EQ(meshes[1].strip, 0);
    // The first four are the strip of mesh 0. The rest are the list of mesh 1 with its first
    // vertex added: its own 0 to 5 become 4 to 9, and its closing 5, 4, 3 become 9, 8, 7.
    const uint16_t expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 8, 7};
    ASSERT_EQ(data->GetNumIndices(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(data->GetIndices()[i], expected[i]) << i;
    for (int v = 0; v < 10; ++v)
    {
        // Turns the stream's vertex number back into a mesh and a number within it: vertex 6 is
        // vertex 2 of mesh 1.
        const int m = v < 4 ? 0 : 1, local = v < 4 ? v : v - 4;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(VertexFloat(data, v, 4 * k), MeshPos(m, local, k));
            EXPECT_EQ(VertexFloat(data, v, 12 + 4 * k), MeshNor(m, local, k));
        }
        EXPECT_EQ(VertexFloat(data, v, 28), MeshUV(m, local, 0));
        EXPECT_EQ(VertexFloat(data, v, 32), MeshUV(m, local, 1));
        // 1.0 makes 255, 0.999 makes 254, the blue steps by 0.25.
        const uint32_t blue = static_cast<uint32_t>(MeshColor(m, local, 2) * 255.0f);
        // From the top byte down: alpha 255, red 255, green 254, then blue. The conversion cuts
        // off the fraction, so 0.999 * 255 = 254.7 gives 254 and a blue of 0.25 gives 63.
        EXPECT_EQ(VertexColor(data, v), 0xFFFFFE00u | blue) << v;
    }
    // The bound spans the vertices of the meshes on that bone: the minimum comes from the first
    // vertex of mesh 0 and the maximum from its last.
    const tAABB* hip = data->GetBoneBound(0);
    EXPECT_EQ(hip->min.x, MeshPos(0, 0, 0));
    EXPECT_EQ(hip->max.z, MeshPos(0, 3, 2));
    EXPECT_EQ(data->GetBoneBound(1)->min.x, MeshPos(1, 0, 0));
    EXPECT_EQ(data->GetBoneBound(2), nullptr);

    const std::string log = LogText();
    EXPECT_NE(log.find("Stream class: 'RSDRigidXBOX'\n"), std::string::npos);
    EXPECT_NE(log.find("   Vertex format: 'RENDER_VERTEX_TMESH'\n"), std::string::npos);
    EXPECT_NE(log.find("   Num meshes: 2\n"), std::string::npos);
    EXPECT_NE(log.find("   Mesh 1\n"), std::string::npos);
    EXPECT_NE(log.find("      NumPrimitives: 3\n"), std::string::npos);
    EXPECT_NE(log.find("      NumVertexes: 6\n"), std::string::npos);
    EXPECT_NE(log.find("      NumIndexes: 9\n"), std::string::npos);
    EXPECT_NE(log.find("      Striped: 'TRUE'\n"), std::string::npos);
    EXPECT_NE(log.find("   Num Bones: 2\n"), std::string::npos);
    EXPECT_NE(log.find("      Bone 'spine'\n"), std::string::npos);
}

// Saved and loaded back through the manager, every field comes back; the
// size is the geometry part + 16 + vertices + indices + mesh records.
TEST_F(cRSDTest, RigidStreamSavesAndLoadsEveryField)
{
    // Runs both vertex layouts, as the vertex type decides the size of the vertex part.
    for (bool colors : {false, true})
    {
        cRSDRigidXBOX* data = Build(TwoMeshes(colors));
        ASSERT_NE(data, nullptr);
        const int size = colors ? 36 : 32;
        const std::string bytes = SavedBytes(data);
        // With colours this is 68 + 16 + 360 + 26 + 28 = 498, without them 458. The 16 are four
        // 32-bit words: vertex type, vertex count, index count and mesh count.
        const int total = RsdGeometryBytes({"hip", "spine"}) + 16 + 10 * size + 2 * 13 + 14 * 2;
        EXPECT_EQ(static_cast<int>(bytes.size()), total);
        EXPECT_EQ(data->Save(nullptr), total);

        int64_t consumed = 0;
        // The four extra letters stand for whatever follows the block in a larger file; Load must
        // stop in front of them.
        auto* loaded = static_cast<cRSDRigidXBOX*>(LoadBlock("RSDRigidXBOX", bytes + "next", &consumed));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(consumed, total) << "reads exactly its block";
        EXPECT_EQ(loaded->GetVertexType(), data->GetVertexType());
        EXPECT_EQ(loaded->GetFormat(), data->GetFormat());
        ASSERT_EQ(loaded->GetNumVertices(), 10);
        EXPECT_EQ(memcmp(loaded->GetVertices(), data->GetVertices(), 10 * size), 0);
        ASSERT_EQ(loaded->GetNumIndices(), 13);
        EXPECT_EQ(memcmp(loaded->GetIndices(), data->GetIndices(), 26), 0);
        ASSERT_EQ(loaded->GetNumMeshes(), 2);
        for (int m = 0; m < 2; ++m)
        {
            // Compared field by field, since a saved record also has two reserved bytes that carry
            // no field.
            const tRSDRigidMesh& a = loaded->GetMeshes()[m];
            const tRSDRigidMesh& b = data->GetMeshes()[m];
            EXPECT_TRUE(a.bone == b.bone && a.firstIndex == b.firstIndex && a.firstVertex == b.firstVertex &&
                        a.vertexCount == b.vertexCount && a.indexCount == b.indexCount &&
                        a.primitiveCount == b.primitiveCount && a.strip == b.strip)
                << m;
        }
        ASSERT_EQ(loaded->GetNumBones(), 2);
        EXPECT_STREQ(loaded->GetBoneName(1), "spine");
        EXPECT_EQ(memcmp(loaded->GetBoneBound(1), data->GetBoneBound(1), sizeof(tAABB)), 0);
        // Writing the loaded stream again must give identical bytes, which also covers whatever
        // has no getter checked above.
        EXPECT_EQ(SavedBytes(loaded), bytes);
    }

    // Vertex type 2, 10 vertices, 12 indices, 2 meshes.
    cRSDRigidXBOX* twelve = Build({{"a", 4, false, {0, 1, 2, 3, 0, 1}, {}}, {"b", 6, false, {}, {0, 1, 2, 3, 4, 5}}});
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->GetVertexType(), RENDER_VERTEX_MESH);
    // 8 + 27 + 27 = 62 for the geometry part, then 16, 10 * 32 = 320, 12 * 2 = 24 and 2 * 14 = 28,
    // in all 450.
    EXPECT_EQ(twelve->Save(nullptr), RsdGeometryBytes({"a", "b"}) + 16 + 320 + 24 + 28);
}

TEST_F(cRSDTest, RigidStreamChoices)
{
    // Colours only when every mesh has them; the strip wins over a list.
    std::vector<tMeshSpec> meshes = TwoMeshes(true);
    // One mesh without colours is enough to drop them from the whole stream, because all vertices
    // share one type.
    meshes[1].colors = false;
    // Mesh 0 now has a strip of 4 and a list of 3 indices, so an indexCount of 4 proves that the
    // strip was taken.
    meshes[0].list = {0, 1, 2};
    cRSDRigidXBOX* data = Build(meshes);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetVertexType(), RENDER_VERTEX_MESH);
    EXPECT_EQ(data->GetFormat(), static_cast<uint32_t>(RSD_FORMAT_ALL & ~RSD_FORMAT_COLOR));
    EXPECT_EQ(data->GetMeshes()[0].strip, 1);
    EXPECT_EQ(data->GetMeshes()[0].indexCount, 4);

    // Two meshes of one bone share it; the bound holds both.
    data = Build({{"hip", 3, false, {0, 1, 2}, {}}, {"hip", 3, false, {}, {2, 1, 0}}});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetNumBones(), 1);
    EXPECT_EQ(data->GetMeshes()[1].bone, 0);
    // The largest x belongs to the last vertex of the second mesh, so the shared bound must have
    // grown past the first mesh.
    EXPECT_EQ(data->GetBoneBound(0)->max.x, MeshPos(1, 2, 0));
}

// Trees Instance refuses, each with its message and nothing built.
TEST_F(cRSDTest, RigidStreamRefusesTreesItCannotUse)
{
    struct
    {
        const char* name;
        std::vector<tMeshSpec> meshes;
        // Alters the finished tree where a tMeshSpec cannot express the fault; null when the spec
        // alone is enough. The lambdas capture nothing, which lets them convert to this function
        // pointer.
        void (*change)(cDataItemNode* root, const cDataItemDefPool& pool);
        // Only a part of the log line is searched for, so some entries stop before its end.
        const char* message;
    } cases[] = {
        {"no mesh", {}, nullptr, "Mesh information was not available in the input data\n"},
        {"two bone names", TwoMeshes(false),
         [](cDataItemNode* root, const cDataItemDefPool&) {
             static_cast<cDataItemLiteral*>(static_cast<cDataItemNode*>(root->Get(1))->Get("bone", nullptr, 0))
                 ->Set("chest", -1);
         },
         "Mesh is linked to more than one bone.\n"},
        {"no normals", TwoMeshes(false),
         [](cDataItemNode* root, const cDataItemDefPool&) {
             cDataItemNode* mesh = static_cast<cDataItemNode*>(root->Get(0));
             mesh->Delete(mesh->Find(mesh->Get("vertex_nor", nullptr, 0)));
         },
         "Input format error! Format should at least be indexed with pos, nor, mapping\n"},
        {"fewer normals than positions", TwoMeshes(false),
         [](cDataItemNode* root, const cDataItemDefPool&) {
             // Mesh 1 has 6 positions, so 5 normals are one short.
             static_cast<cDataItemNode*>(root->Get(1))->Get("vertex_nor", nullptr, 0)->SetItemCount(5);
         },
         "Mesh 1 has fewer normals, coordinates or colours than its 6 positions\n"},
        {"index beyond the vertices", {{"hip", 3, false, {}, {0, 1, 3}}}, nullptr,
         "Mesh 0: index 3 outside its 3 vertices\n"},
        {"negative strip index", {{"hip", 3, false, {0, -1, 2}, {}}}, nullptr,
         "Mesh 0: index -1 outside its 3 vertices\n"},
        {"strip of two", {{"hip", 3, false, {0, 1}, {}}}, nullptr, "Mesh 0 has a strip of 2 indices\n"},
        {"positions of two floats", TwoMeshes(false),
         [](cDataItemNode* root, const cDataItemDefPool&) {
             cDataItemNode* mesh = static_cast<cDataItemNode*>(root->Get(0));
             // Replaces the positions with an item of two floats under the same name and at the
             // same place. It gets 4 items like the original, so that only its type is wrong.
             auto* pos = static_cast<cDataItemCustom*>(cDataItemDefPool::CreateItem("vertex_pos", cDataItem::CUSTOM));
             for (int k = 0; k < 2; ++k)
                 pos->SetSubItem(cDataItemDefPool::CreateItem("vertex_pos:k", cDataItem::FLOAT), -1);
             pos->SetItemCount(4);
             mesh->Set(pos, mesh->Find(mesh->Get("vertex_pos", nullptr, 0)));
         },
         "Mesh 0: positions, normals, colours and coordinates must be composites"},
        {"bone name of 255", {{"", 3, false, {0, 1, 2}, {}}},
         [](cDataItemNode* root, const cDataItemDefPool&) {
             // One letter over the limit. The length byte counts the closing zero too, so 254
             // letters give 255, the largest value a byte holds.
             static_cast<cDataItemLiteral*>(static_cast<cDataItemNode*>(root->Get(0))->Get("bone", nullptr, 0))
                 ->Set(std::string(255, 'b').c_str(), 0);
         },
         "is longer than 254 characters\n"},
    };
    for (const auto& c : cases)
    {
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), c.meshes);
        m_file.SetRoot(root);
        if (c.change)
            c.change(root, *m_file.GetDefPool());
        // Made directly and not with Build, which deletes a refused stream before the test could
        // look inside it.
        cRSD* data = rsdManager->InstanceStreamData("RSDRigidXBOX");
        // The search starts at this position, so a message left by an earlier case cannot satisfy
        // the check.
        const size_t logBefore = LogSize();
        EXPECT_EQ(static_cast<cRSDGeometry*>(data)->Instance(root), 0) << c.name;
        EXPECT_NE(LogText().find(c.message, logBefore), std::string::npos) << c.name;
        // A refusal after part of the tree was read must not leave meshes or bones behind.
        EXPECT_EQ(static_cast<cRSDRigidXBOX*>(data)->GetNumMeshes(), 0) << c.name;
        EXPECT_EQ(static_cast<cRSDGeometry*>(data)->GetNumBones(), 0) << c.name;
        rsdManager->DeleteStreamData(data);
    }
}

// Meshes beyond what 16-bit indices address are refused.
TEST_F(cRSDTest, RigidStreamStaysWithin16BitIndices)
{
    // The largest index used is 65534, so 65535 vertices still fit.
    EXPECT_NE(Build({{"a", 65535, false, {0, 1, 65534}, {}}}), nullptr);
    // The vertices of the second mesh would get the numbers 65535 and 65536, and the latter no
    // longer fits into 16 bits.
    EXPECT_EQ(Build({{"a", 65535, false, {0, 1, 2}, {}}, {"b", 2, false, {0, 1, 1}, {}}}), nullptr);
    EXPECT_NE(LogText().find("Mesh 1 does not fit 16-bit indices (65535 vertices and 3 indices before it)\n"),
              std::string::npos);
}

// Broken blocks: every one is refused with a log line and leaves nothing.
TEST_F(cRSDTest, BrokenBlocksAreRefused)
{
    cRSDRigidXBOX* data = Build(TwoMeshes(true));
    ASSERT_NE(data, nullptr);
    const std::string good = SavedBytes(data);
    const int geometry = RsdGeometryBytes({"hip", "spine"});
    // For this stream geometry is 68, so the vertex type lies at 68, the vertex count at 72 and,
    // after 10 * 36 = 360 bytes of vertices, the index count at 436.
    const int vertexCountAt = geometry + 4, indexCountAt = vertexCountAt + 4 + 360;
    // Past the 13 indices the mesh count lies at 466. Its records take 14 bytes each, so the
    // second starts at 484 and ends with the block at 498.
    const int meshCountAt = indexCountAt + 4 + 26, record1 = meshCountAt + 4 + 14;
    // Overwrites bytes in a copy without changing its length, so the offsets above stay valid and
    // one spot alone is broken.
    auto with = [&](int at, const std::string& bytes) {
        std::string out = good;
        out.replace(static_cast<size_t>(at), bytes.size(), bytes);
        return out;
    };
    // Gives the four bytes in little-endian order, as the block stores its numbers.
    auto u32 = [](uint32_t v) {
        std::string s(4, '\0');
        StoreLE32(&s[0], v);
        return s;
    };
    auto u16 = [](uint16_t v) {
        std::string s(2, '\0');
        StoreLE16(&s[0], v);
        return s;
    };
    // Within a mesh record the first index lies at 2, the first vertex at 4, the index count at 8,
    // the primitive count at 10 and the strip flag at 12. A first vertex of 5 with 6 vertices
    // reaches 11 of 10; a first index of 5 with 9 indices reaches 14 of 13. The strip of two is
    // refused even though its 0 primitives agree with n - 2.
    struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"bone count beyond the block", with(4, u32(0x7FFFFFFF)), "bone count 2147483647 needs"},
        {"name length 0", with(8, std::string(1, '\0')), "a name of length 0"},
        {"name without its zero", with(8 + 4, "x"), "a name without its closing zero"},
        {"name with an inner zero", with(8 + 2, std::string(1, '\0')), "a name without its closing zero"},
        {"vertex type 4", with(geometry, u32(4)), "vertex type 4 (2 or 3 expected)"},
        {"vertex count beyond the block", with(vertexCountAt, u32(100000)), "vertex count 100000 needs 36 bytes"},
        {"index count beyond the block", with(indexCountAt, u32(1000)), "index count 1000 needs"},
        {"mesh count beyond the block", with(meshCountAt, u32(3)), "mesh count 3 needs 14 bytes"},
        {"bone 2 of 2", with(record1, std::string(1, '\2')), "mesh 1 is bound to bone 2 of 2"},
        {"vertices past the end", with(record1 + 4, u16(5)), "mesh 1 reaches vertex 11 of 10"},
        {"indices past the end", with(record1 + 2, u16(5)), "mesh 1 reaches index 14 of 13"},
        {"index beyond the vertices", with(indexCountAt + 4 + 2 * 7, u16(10)), "mesh 1 uses vertex 10 of 10"},
        {"strip of two", with(meshCountAt + 4 + 8, u16(2) + u16(0)), "mesh 0: 2 indices do not make 0 strip"},
        {"list that is no triangles", with(record1 + 10, u16(2)), "mesh 1: 9 indices do not make 2 list"},
        {"strip flag 2", with(record1 + 12, std::string(1, '\2')), "mesh 1 has strip flag 2"},
    };
    for (const auto& c : cases)
    {
        const size_t logBefore = LogSize();
        EXPECT_EQ(LoadBlock("RSDRigidXBOX", c.bytes), nullptr) << c.name;
        EXPECT_NE(LogText().find(c.message, logBefore), std::string::npos) << c.name;
    }
    // Cut anywhere, the block is short.
    for (size_t length = 0; length < good.size(); ++length)
    {
        // Covers every length from 0 to one byte short of the full block, so each field is cut at
        // each of its bytes.
        const size_t logBefore = LogSize();
        EXPECT_EQ(LoadBlock("RSDRigidXBOX", good.substr(0, length)), nullptr) << length;
        EXPECT_NE(LogText().find("Stream data 'RSDRigidXBOX': ", logBefore), std::string::npos) << length;
    }
    EXPECT_EQ(rsdManager->GetNumInstances(), 1) << "only the built stream";
}

// Fixed-seed mutants of saved blocks: a stream that writes back exactly the
// bytes it read, or null after a log line; the sanitizer build sees any
// read past the block.
TEST_F(cRSDTest, MutatedBlocksGiveStreamsOrNull)
{
    std::vector<std::string> seeds;
    // Seeds for both vertex types; the single small mesh added after them makes hits on counts and
    // records more likely.
    for (bool colors : {false, true})
        seeds.push_back(SavedBytes(Build(TwoMeshes(colors))));
    seeds.push_back(SavedBytes(Build({{"a", 3, false, {0, 1, 2}, {}}})));
    // The C++ standard fixes the sequence of mt19937, so a mutant number in a failure message
    // leads back to the same generator output.
    std::mt19937 random(29);
    int streams = 0, refused = 0;
    for (int n = 0; n < 800; ++n)
    {
        std::string bytes = seeds[random() % seeds.size()];
        switch (random() % 3)
        {
        case 0:
            // Overwrites one to three bytes; a position may be hit twice.
            for (int k = 1 + random() % 3; k > 0; --k)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1:   // a small change of one byte, as counts and fields take
            bytes[random() % bytes.size()] += static_cast<char>(1 + random() % 3);
            break;
        // The remainder is always below the present size, so the block really gets shorter and may
        // become empty.
        default: bytes.resize(random() % bytes.size()); break;
        }
        // A rigid block begins with its geometry part, so about a quarter of the mutants are
        // loaded as plain geometry, which reads that part and leaves the rest.
        const char* className = random() % 4 == 0 ? "RSDGeometry" : "RSDRigidXBOX";
        const size_t logBefore = LogSize();
        int64_t consumed = 0;
        cRSD* data = LoadBlock(className, bytes, &consumed);
        if (data)
        {
            // Reaching this point with a damaged block is allowed: a changed coordinate or bone
            // letter still makes a valid stream.
            ++streams;
            // The two reserved bytes of a mesh record are written as 0, whatever was read.
            std::string read = bytes.substr(0, static_cast<size_t>(consumed));
            if (!strcmp(data->GetName(), "RSDRigidXBOX"))
                for (int m = static_cast<cRSDRigidXBOX*>(data)->GetNumMeshes(); m > 0; --m)
                {
                    // The mesh records close the block, so they are found by counting back 14
                    // bytes each from the end. With 498 bytes and 2 meshes the reserved bytes
                    // cleared are 471 and 483, then 485 and 497.
                    read[read.size() - 14 * m + 1] = 0;
                    read[read.size() - 14 * m + 13] = 0;
                }
            EXPECT_EQ(SavedBytes(data), read) << "mutant " << n;
            // Keeps the manager's list from growing with each accepted mutant; a refused load
            // leaves nothing to delete.
            rsdManager->DeleteStreamData(data);
        }
        else
        {
            ++refused;
            EXPECT_NE(LogTextFrom(logBefore).find("Stream data '"), std::string::npos) << "mutant " << n;
        }
    }
    // Both outcomes must occur often, otherwise the loop would exercise just one of the two paths
    // and still pass.
    EXPECT_GT(streams, 60);
    EXPECT_GT(refused, 60);
}
