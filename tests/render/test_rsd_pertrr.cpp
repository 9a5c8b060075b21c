// PertRR stream data: registration, conversion from mesh trees, the block
// written and read back with both device buffers, the trees and blocks it
// refuses, failed buffer creation, and mutated blocks.

#include "byte_mutator.h"
#include "render/render_pipeline_replicator.h"
#include "rsd_pertrr_support.h"

namespace {

// A little-endian float from the bytes.
float FloatAt(const std::string& bytes, size_t at)
{
    // Nothing checks the length here: at + 4 must not pass the end of bytes, so callers confirm
    // the block's size first.
    return LoadLEFloat(bytes.data() + at);
}

// The bytes a device buffer holds (locked read-only).
template <class tBuffer>
std::string BufferBytes(tBuffer* buffer, size_t size)
{
    BYTE* data = nullptr;
    // A missing buffer, a failed lock and a null pointer all give an empty string, which fails the
    // caller's comparison with real bytes instead of crashing the test.
    if (!buffer || buffer->Lock(0, static_cast<UINT>(size), &data, D3DLOCK_READONLY) != D3D_OK || !data)
        return "";
    // The bytes are copied while the lock is held, since the pointer is not valid after Unlock.
    std::string out(reinterpret_cast<const char*>(data), size);
    buffer->Unlock();
    return out;
}

}   // namespace

TEST(cRSDPertRRClass, RegisteredAtStreamIndexTwo)
{
    // This has to be an ASSERT: with fewer than three replicators the lookups at index 2 below
    // would have nothing to read.
    ASSERT_GE(GetNumStreamReplicators(), 3);
    EXPECT_STREQ(GetStreamReplicator(2)->GetName(), "RSDPertRRXBOX");
    EXPECT_EQ(GetStreamReplicator(2), &cRSDPertRRDX::m_Replicator);
    EXPECT_EQ(ReplicateRSDPertRRDX(), cRSDPertRRDX::m_Replicator.GetName());
}

// A striped tree: strips are the main indices, the lists are kept beside
// them, indices are absolute, and the summary is logged.
TEST_F(cRSDPertRRTest, StripedTreeKeepsBothIndexForms)
{
    cRSDPertRRDX* data = Build(StripedMeshes());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFormat(), 15u);
    EXPECT_EQ(data->IsStriped(), 1);
    // 4 is Direct3D's triangle list and 5 its triangle strip, so a striped stream that was built
    // and not loaded still reads 4.
    EXPECT_EQ(data->GetPrimitiveType(), 4) << "set by Load only";
    EXPECT_EQ(data->GetVertexBuffer(), nullptr) << "an instanced stream is for saving";
    EXPECT_EQ(data->GetVertexCopy(), nullptr);
    ASSERT_EQ(data->GetNumVertices(), 10);
    ASSERT_EQ(data->GetNumMeshes(), 2);
    // Mesh 1 starts where hip ends: hip has 4 vertices, 4 strip indices and 6 list indices. Its
    // own 6 strip indices make 6 - 2 = 4 triangles, and its 12 list indices make 12 / 3 = 4.
    const tRSDPertRRMesh& spine = data->GetMeshes()[1];
    EXPECT_EQ(spine.bone, 1);
    EXPECT_EQ(spine.firstIndex, 4);
    EXPECT_EQ(spine.firstListIndex, 6);
    EXPECT_EQ(spine.firstVertex, 4);
    EXPECT_EQ(spine.vertexCount, 6);
    EXPECT_EQ(spine.indexCount, 6);
    EXPECT_EQ(spine.listIndexCount, 12);
    EXPECT_EQ(spine.primitiveCount, 4);
    EXPECT_EQ(spine.listTriangleCount, 4);
    const std::vector<uint16_t> strips = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Spine's values are its local indices plus its first vertex, 4. Every second strip triangle
    // has two corners swapped to keep the winding: the strip 4, 5, 6, 7 becomes 4, 5, 6 and then
    // 6, 5, 7.
    const std::vector<uint16_t> lists = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 6, 7, 8, 8, 7, 9};
    EXPECT_EQ(std::vector<uint16_t>(data->GetIndices(), data->GetIndices() + data->GetNumIndices()), strips);
    EXPECT_EQ(std::vector<uint16_t>(data->GetListIndices(), data->GetListIndices() + data->GetNumListIndices()),
              lists);
    int count = 0;
    EXPECT_EQ(data->GetMeshListIndices(1, &count), data->GetListIndices() + 6);
    EXPECT_EQ(count, 12);
    const tVXMesh& v = data->GetVertices()[5];   // spine's vertex 1
    EXPECT_EQ(v.pos.z, MeshPos(1, 1, 2));
    EXPECT_EQ(v.normal.y, MeshNor(1, 1, 1));
    EXPECT_EQ(v.v, MeshUV(1, 1, 1));
    // Bone 1 is bounded by spine's vertices alone, with the least x at its vertex 0 and the
    // greatest at its vertex 5.
    EXPECT_EQ(data->GetBoneBound(1)->min.x, MeshPos(1, 0, 0));
    EXPECT_EQ(data->GetBoneBound(1)->max.x, MeshPos(1, 5, 0));

    // The log is read before the second Build below, so the lines found here cannot come from that
    // stream's summary.
    const std::string log = LogText();
    for (const char* line : {"Stream class: 'RSDPertRRXBOX'\n", "   Num meshes: 2\n", "   Mesh 1\n",
                             "      NumPrimitives: 4\n", "      NumVertexes: 6\n", "      NumIndexes: 6\n",
                             "      NumPrimitivesNS: 4\n", "      NumIndexesNS: 12\n", "      Striped: 'TRUE'\n",
                             "   Num Bones: 2\n", "      Bone 'spine'\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // One mesh without a strip makes the stream a listed one.
    std::vector<tMeshSpec> mixed = StripedMeshes();
    // Spine still has its strip, yet the whole stream falls back to lists: 6 + 12 = 18 main
    // indices and no separate list.
    mixed[0].strip.clear();
    cRSDPertRRDX* listed = Build(mixed);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->IsStriped(), 0);
    EXPECT_EQ(listed->GetNumListIndices(), 0);
    EXPECT_EQ(listed->GetNumIndices(), 18);
    EXPECT_EQ(listed->GetMeshes()[1].primitiveCount, 4);
    EXPECT_EQ(listed->GetMeshes()[1].listIndexCount, 0);
    // Without a separate list the call answers from the main indices, so a caller gets triangle
    // lists from either kind of stream.
    EXPECT_EQ(listed->GetMeshListIndices(1, &count), listed->GetIndices() + 6);
    EXPECT_EQ(count, 12);
}

// End to end: saved, then read through the manager with both device buffers
// filled, the vertex copy, the primitive type and the memory size.
TEST_F(cRSDPertRRTest, SavedStreamsLoadWithBothDeviceBuffers)
{
    for (bool striped : {true, false})
    {
        cRSDPertRRDX* data = Build(striped ? StripedMeshes() : ListedMeshes());
        ASSERT_NE(data, nullptr);
        const int n = 10, i = striped ? 10 : 18, s = striped ? 18 : 0, m = 2;
        // The 16 bytes are four 32-bit fields: striped flag, vertex count, index count and mesh
        // count. A vertex takes 32 bytes, an index 2 and a mesh record 18. A striped stream adds a
        // list count and its list. Beyond the geometry part that is 16 + 320 + 20 + 40 + 36 = 432
        // bytes striped and 16 + 320 + 36 + 36 = 408 listed.
        const int size = GeometryBytes({"hip", "spine"}) + 16 + 32 * n + 2 * i + (striped ? 4 + 2 * s : 0) + 18 * m;
        const std::string bytes = Saved(data);
        EXPECT_EQ(static_cast<int>(bytes.size()), size) << striped;
        // With no target Save still returns the block's size, the same number as the bytes it
        // writes.
        EXPECT_EQ(data->Save(nullptr), size);
        // Vertex 5's u, little-endian at its place.
        const size_t vertices = static_cast<size_t>(GeometryBytes({"hip", "spine"})) + 8;
        // Within a vertex, u follows three position floats and three normal floats, hence offset
        // 24. Vertex 5 is spine's vertex 1.
        EXPECT_EQ(FloatAt(bytes, vertices + 32 * 5 + 24), MeshUV(1, 1, 0));

        // The built stream makes no device buffers, so the rise by one in each count below is due
        // to the load.
        const int vbs = m_dx->GetVertexBufferCount(), ibs = m_dx->GetIndexBufferCount();
        int64_t consumed = 0;
        // The four extra bytes stand for whatever follows the block in a longer file; a load that
        // ran on into them would show in consumed.
        cRSDPertRRDX* loaded = LoadBlock(bytes + "next", &consumed);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(consumed, size) << "reads exactly its block";
        EXPECT_EQ(Saved(loaded), bytes);
        EXPECT_EQ(loaded->GetPrimitiveType(), striped ? 5 : 4);
        EXPECT_EQ(m_dx->GetVertexBufferCount(), vbs + 1);
        EXPECT_EQ(m_dx->GetIndexBufferCount(), ibs + 1);
        ASSERT_NE(loaded->GetVertexCopy(), nullptr);
        EXPECT_NE(loaded->GetVertexCopy(), loaded->GetVertices());
        EXPECT_EQ(memcmp(loaded->GetVertexCopy(), loaded->GetVertices(), 32 * n), 0);
        EXPECT_EQ(BufferBytes(loaded->GetVertexBuffer(), 32 * n), bytes.substr(vertices, 32 * n));
        // The extra 4 skips the index count. The device buffer holds the main indices, which are
        // the strips of a striped stream; the separate list is not part of this comparison.
        EXPECT_EQ(BufferBytes(loaded->GetIndexBuffer(), 2 * i), bytes.substr(vertices + 32 * n + 4, 2 * i));
        // 64 N + 28 B + 2 S + 4 I + 18 M + the names' lengths.
        EXPECT_EQ(loaded->GetMemSize(), static_cast<uint32_t>(64 * n + 28 * 2 + 2 * s + 4 * i + 18 * m + 3 + 5));
        // The built stream is still alive here but does not count, as the counter follows loaded
        // streams.
        EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 1);
        // The loaded stream goes first, while the built one still exists. That shows the clip
        // scratch is freed by the count of loaded streams and not by the last stream of any kind.
        rsdManager->DeleteStreamData(loaded);
        EXPECT_EQ(m_dx->GetVertexBufferCount(), vbs);
        EXPECT_EQ(m_dx->GetIndexBufferCount(), ibs);
        EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 0);
        EXPECT_EQ(cRSDPertRRDX::GetClipVertices(), nullptr) << "the last loaded stream frees the scratch";
        rsdManager->DeleteStreamData(data);
    }
}

// Each tree goes to Instance, which must return null and log its reason. The largest bone count
// that is allowed follows as the counterpart.
TEST_F(cRSDPertRRTest, TreesThatMakeNoStreamAreRefused)
{
    // The gap is put in the middle of three complete meshes, so a check that looks at just the
    // first or the last mesh would miss it.
    auto withoutUV = [this](int mesh) {
        std::vector<tMeshSpec> three = ListedMeshes();
        three.push_back({"hip", 3, false, {}, {0, 1, 2}});
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), three);
        auto* node = static_cast<cDataItemNode*>(root->Get(mesh));
        cDataItem* uv = node->Get("vertex_uv", nullptr, 0);
        node->Delete(node->Find(uv));
        return root;
    };
    auto twoBones = [this]() {
        cDataItemNode* root = BuildMeshTree(*m_file.GetDefPool(), ListedMeshes());
        auto* bone = static_cast<cDataItemLiteral*>(static_cast<cDataItemNode*>(root->Get(1))->Get("bone", nullptr, 0));
        // The mesh must end up with "neck" beside the bone name it already has, so that it is
        // linked to two bones.
        bone->Set("neck", -1);
        return root;
    };
    auto bones = [this](int count) {
        std::vector<tMeshSpec> meshes;
        static std::vector<std::string> names;
        // The vector gets its full size before any c_str() is taken. Growing it inside the loop
        // could move the strings and invalidate pointers handed out earlier.
        names.resize(size_t(count));
        for (int b = 0; b < count; ++b)
        {
            names[size_t(b)] = "b" + std::to_string(b);
            meshes.push_back({names[size_t(b)].c_str(), 3, false, {}, {0, 1, 2}});
        }
        return BuildMeshTree(*m_file.GetDefPool(), meshes);
    };
    std::vector<tMeshSpec> stripOnly = StripedMeshes();
    stripOnly[1].list.clear();
    std::vector<tMeshSpec> outside = ListedMeshes();
    // Hip's 4 vertices allow indices 0 to 3, so 4 is the first value outside.
    outside[0].list[4] = 4;
    struct
    {
        const char* name;
        cDataItemNode* root;
        const char* message;
    } cases[] = {
        {"second of three meshes without vertex_uv", withoutUV(1),
         "Input format error! Format should be indexed with pos, nor, mapping\n"},
        {"a mesh on two bones", twoBones(), "Mesh is linked to more than one bone.\n"},
        {"no mesh", BuildMeshTree(*m_file.GetDefPool(), {}), "Mesh information was not available in the input data\n"},
        {"no tree", nullptr, "Mesh information was not available in the input data\n"},
        {"striped mesh without its list", BuildMeshTree(*m_file.GetDefPool(), stripOnly),
         "Mesh 1 has no \"triangle_indexed\" list of INT (3) beside its strip\n"},
        {"index beyond the mesh", BuildMeshTree(*m_file.GetDefPool(), outside),
         "Mesh 0: a triangle index is outside its 4 vertices\n"},
        {"65 bones", bones(65), "Mesh bound to 65 bones, at most 64\n"},
    };
    for (const auto& c : cases)
    {
        m_file.SetRoot(c.root);
        // The search starts at the log's present end. The cases "no mesh" and "no tree" expect the
        // same message, and the first one's line must not satisfy the second.
        const size_t logBefore = LogSize();
        EXPECT_EQ(Instance(c.root), nullptr) << c.name;
        EXPECT_NE(LogText().find(c.message, logBefore), std::string::npos) << c.name;
    }
    // The mask that Draw takes is two 32-bit words, one bit for each bone, so 64 is the last count
    // that fits.
    m_file.SetRoot(bones(64));
    EXPECT_NE(Instance(static_cast<cDataItemNode*>(m_file.GetDataRoot())), nullptr) << "64 bones fit the mask";
    // The one instance is the stream just made; the seven refused trees have left none.
    EXPECT_EQ(rsdManager->GetNumInstances(), 1);
}

// Broken blocks: a null stream after a channel-0 line, nothing left behind.
TEST_F(cRSDPertRRTest, BrokenBlocksAreRefused)
{
    cRSDPertRRDX* data = Build(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const std::string good = Saved(data);
    const int geometry = GeometryBytes({"hip", "spine"});
    // These offsets follow the layout Save writes for the striped stream: 320 is 32 x 10 vertex
    // bytes, 20 is 2 x 10 strip bytes and 36 is 2 x 18 list bytes. A change to the format or to
    // StripedMeshes has to be carried over here.
    const int stripedAt = geometry, vertexCountAt = geometry + 4, indexCountAt = vertexCountAt + 4 + 320;
    const int listCountAt = indexCountAt + 4 + 20, meshCountAt = listCountAt + 4 + 36;
    const int record0 = meshCountAt + 4, record1 = record0 + 18;
    // Bytes are overwritten in place, so the block keeps its length and the other offsets stay
    // valid.
    auto with = [&](int at, const std::string& bytes) {
        std::string out = good;
        out.replace(static_cast<size_t>(at), bytes.size(), bytes);
        return out;
    };
    // The geometry part of 65 bones, then an empty listed stream.
    std::string many = U32(15) + U32(65);
    for (int b = 0; b < 65; ++b)
        many += std::string(1, '\3') + "b" + std::string(1, char('A' + b % 26)) + std::string(1, '\0');
    many += std::string(65 * 24, '\0') + U32(0) + U32(0) + U32(0) + U32(0);
    // The record cases change one field and leave the rest valid. First vertex 5 plus 6 vertices
    // reaches 11 of 10, and first list index 7 plus 12 reaches 19 of 18. Hip's 4 strip indices
    // make 2 triangles, not 3. The last two cases keep the index counts right but point spine at
    // vertex 10, past the end, and at vertex 3, which is hip's.
    struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"65 bones", many, "65 bones, at most 64"},
        {"striped flag 2", with(stripedAt, U32(2)), "striped flag 2 (0 or 1 expected)"},
        {"vertex count beyond the block", with(vertexCountAt, U32(100000)), "vertex count 100000 needs"},
        {"index count beyond the block", with(indexCountAt, U32(1000)), "index count 1000 needs"},
        {"list count beyond the block", with(listCountAt, U32(0x7FFFFFFF)), "list index count 2147483647 needs"},
        {"mesh count beyond the block", with(meshCountAt, U32(3)), "mesh count 3 needs 18 bytes"},
        {"bone 2 of 2", with(record1, std::string(1, '\2')), "mesh 1 is bound to bone 2 of 2"},
        {"vertices past the end", with(record1 + 6, U16(5)), "mesh 1 reaches vertex 11 of 10"},
        {"indices past the end", with(record1 + 2, U16(5)), "mesh 1 reaches index 11 of 10"},
        {"list indices past the end", with(record1 + 4, U16(7)), "mesh 1 reaches list index 19 of 18"},
        {"strip that is no triangles", with(record0 + 14, U16(3)), "mesh 0: 4 indices do not make 3 strip"},
        {"list that is no triangles", with(record1 + 16, U16(3)), "mesh 1: 12 list indices do not make 3"},
        {"strip index beyond the vertices", with(indexCountAt + 4 + 2 * 9, U16(10)),
         "mesh 1 uses vertex 10 outside its vertices 4 .. 9"},
        {"list index in another mesh", with(listCountAt + 4 + 2 * 6, U16(3)),
         "mesh 1 uses vertex 3 outside its vertices 4 .. 9"},
    };
    for (const auto& c : cases)
    {
        const size_t logBefore = LogSize();
        EXPECT_EQ(LoadBlock(c.bytes), nullptr) << c.name;
        EXPECT_NE(LogText().find(c.message, logBefore), std::string::npos) << c.name;
    }
    // Cut anywhere, the block is short.
    for (size_t length = 0; length < good.size(); ++length)
    {
        // The loop stops one byte short of the full length, since the whole block would load.
        const size_t logBefore = LogSize();
        EXPECT_EQ(LoadBlock(good.substr(0, length)), nullptr) << length;
        EXPECT_NE(LogText().find("Stream data 'RSDPertRRXBOX': ", logBefore), std::string::npos) << length;
    }
    EXPECT_EQ(rsdManager->GetNumInstances(), 1) << "only the built stream";
    EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 0);
    // The built stream has no buffers, so zero means that no refused load kept one.
    EXPECT_EQ(m_dx->GetVertexBufferCount(), 0);
    EXPECT_EQ(m_dx->GetIndexBufferCount(), 0);
}

// A device buffer that cannot be made fails the load and leaves nothing.
TEST_F(cRSDPertRRTest, FailedBufferCreationFailsTheLoad)
{
    cRSDPertRRDX* data = Build(StripedMeshes());
    ASSERT_NE(data, nullptr);
    const std::string bytes = Saved(data);
    for (const char* method : {"CreateVertexBuffer", "CreateIndexBuffer"})
    {
        // The failure is set for one call, so each round breaks one creation and the load after
        // the loop succeeds.
        sim::FailCall(method, 1, D3DERR_OUTOFVIDEOMEMORY);
        const size_t logBefore = LogSize();
        EXPECT_EQ(LoadBlock(bytes), nullptr) << method;
        EXPECT_NE(LogText().find("Stream data 'RSDPertRRXBOX': no ", logBefore), std::string::npos) << method;
        // Both counts are checked for either failure, because a buffer made before the failing one
        // has to be released as well.
        EXPECT_EQ(m_dx->GetVertexBufferCount(), 0) << method;
        EXPECT_EQ(m_dx->GetIndexBufferCount(), 0) << method;
        EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 0) << method;
        EXPECT_EQ(rsdManager->GetNumInstances(), 1) << method;
    }
    EXPECT_NE(LoadBlock(bytes), nullptr) << "the device is fine again";
}

// Fixed-seed mutants of saved blocks through the manager: a stream that
// writes back exactly what it read, or null after a log line; the sanitizer
// build sees any read past the block.
TEST_F(cRSDPertRRTest, MutatedBlocksGiveStreamsOrNull)
{
    std::vector<std::string> seeds;
    for (const auto& meshes : {StripedMeshes(), ListedMeshes()})
    {
        cRSDPertRRDX* data = Build(meshes);
        ASSERT_NE(data, nullptr);
        seeds.push_back(Saved(data));
        // The saved bytes are all that is needed; with the built streams gone, the counts at the
        // end speak for the mutants alone.
        rsdManager->DeleteStreamData(data);
    }
    cByteMutator mutator(31u);
    int streams = 0, refused = 0;
    for (int n = 0; n < 600; ++n)
    {
        // 64 and 65 lie on either side of the bone limit, while 0xFFFF and 0xFFFFFFFF are the
        // largest 16-bit and 32-bit values, which tempt the count and range sums to overflow.
        const std::string bytes = mutator.Mutate(seeds[mutator.Random(uint32_t(seeds.size()))], {0, 1, 3, 0xFFFF},
                                                 {0, 1, 64, 65, 0xFFFFFFFFu});
        const size_t logBefore = LogSize();
        int64_t consumed = 0;
        cRSDPertRRDX* data = LoadBlock(bytes, &consumed);
        if (data)
        {
            ++streams;
            // The reserved byte of a mesh record is written as 0, whatever was read.
            std::string read = bytes.substr(0, static_cast<size_t>(consumed));
            // The mesh records end the block, so they are found from its end: with two meshes they
            // start 36 and 18 bytes before it. The reserved byte is the second of a record, right
            // after the bone.
            for (int m = data->GetNumMeshes(); m > 0; --m)
                read[read.size() - 18 * m + 1] = 0;
            // Comparing with what was read, and not with the seed, lets a mutant that changed
            // harmless values such as positions pass as long as nothing is lost or altered.
            EXPECT_EQ(Saved(data), read) << "mutant " << n;
            rsdManager->DeleteStreamData(data);
        }
        else
        {
            ++refused;
            EXPECT_NE(LogTextFrom(logBefore).find("Stream data '"), std::string::npos) << "mutant " << n;
        }
    }
    // Both outcomes must occur, or one of the two branches above would have gone untested without
    // notice.
    EXPECT_GT(streams, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(cRSDPertRRDX::GetNumLoaded(), 0);
    EXPECT_EQ(m_dx->GetVertexBufferCount(), 0);
}
