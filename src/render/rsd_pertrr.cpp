// PertRR stream data: construction, conversion from data items, and the
// block writer and reader.
#include "render/rsd_pertrr.h"

#include <cstring>

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "render/data_item.h"
#include "render/rsd_block.h"
#include "render/rsd_mesh_tree.h"

namespace {

// Turns a data-item tree into the vertex, index and submesh arrays of a stream, writes them as a
// little-endian block and reads such a block back. Instance fills the source arrays alone, ready
// for Save; Load fills them from the block and then adds the vertex copy, the device buffers and
// the clip scratch, in that order. Save and Load walk the same sequence of fields, so a change to
// one needs the matching change in the other. Both ways in check that a submesh's indices stay
// inside its own vertices before the stream is accepted.
constexpr int kMaxIndexValue = 65535;   // indices and record fields are 16-bit

// 1 when every triangle value of the list addresses one of the vertices.
int ListInside(const cDataItemCustom* list, int triangles, int vertices)
{
    // The values are still signed and local to the mesh, so negatives have to be caught here: a
    // later cast to 16 bits would turn -1 into 65535. With 4 vertices, 0 to 3 pass and 4 is
    // refused. A list without triangles passes.
    for (int t = 0; t < triangles; ++t)
        for (int f = 0; f < 3; ++f)
            if (RSDIntField(list, f, t) < 0 || RSDIntField(list, f, t) >= vertices)
                return 0;
    return 1;
}

// Storing field by field keeps the record independent of the host's byte order and struct padding.
// One bone byte, one zero byte and eight 16-bit fields make 2 + 8 x 2 = 18 bytes, which the
// caller's buffer must hold.
void PackMesh(const tRSDPertRRMesh& mesh, unsigned char* bytes)
{
    bytes[0] = mesh.bone;
    // Save passes an uninitialised stack buffer, so without this line the unused byte would put a
    // random value in the block.
    bytes[1] = 0;
    StoreLE16(bytes + 2, mesh.firstIndex);
    StoreLE16(bytes + 4, mesh.firstListIndex);
    StoreLE16(bytes + 6, mesh.firstVertex);
    StoreLE16(bytes + 8, mesh.vertexCount);
    StoreLE16(bytes + 10, mesh.indexCount);
    StoreLE16(bytes + 12, mesh.listIndexCount);
    StoreLE16(bytes + 14, mesh.primitiveCount);
    StoreLE16(bytes + 16, mesh.listTriangleCount);
}

// Mirrors the offsets of PackMesh and skips byte 1. Nothing is judged here; the values may point
// anywhere until CheckMeshes has passed them.
void UnpackMesh(const unsigned char* bytes, tRSDPertRRMesh& mesh)
{
    mesh.bone = bytes[0];
    mesh.firstIndex = LoadLE16(bytes + 2);
    mesh.firstListIndex = LoadLE16(bytes + 4);
    mesh.firstVertex = LoadLE16(bytes + 6);
    mesh.vertexCount = LoadLE16(bytes + 8);
    mesh.indexCount = LoadLE16(bytes + 10);
    mesh.listIndexCount = LoadLE16(bytes + 12);
    mesh.primitiveCount = LoadLE16(bytes + 14);
    mesh.listTriangleCount = LoadLE16(bytes + 16);
}

// Returns the sum of what the single writes report, which Save adds to its own total. A count of 0
// touches neither the file nor the array, so a null array is fine then.
int WriteIndices(FILE* file, const uint16_t* indices, int count)
{
    int written = 0;
    for (int i = 0; i < count; ++i)
    {
        unsigned char bytes[2];
        StoreLE16(bytes, indices[i]);
        written += RSDWriteBytes(file, bytes, 2);
    }
    return written;
}

// Stops at the first read that fails and leaves the rest of the array unset; Load answers a 0 by
// releasing the whole stream. The array must have room for count values.
int ReadIndices(cRSDBlockReader& in, uint16_t* indices, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char bytes[2];
        if (!in.ReadBytes(bytes, 2, "indices"))
            return 0;
        indices[i] = LoadLE16(bytes);
    }
    return 1;
}

}   // namespace

// The null pointers matter from the first use on: Instance and Load both begin with Release, which
// hands every array pointer to the deleter.
cRSDPertRRDX::cRSDPertRRDX()
    : m_bStriped(0),
      m_nNumVertices(0),
      m_pVertices(nullptr),
      m_pVertexCopy(nullptr),
      m_nNumIndices(0),
      m_pIndices(nullptr),
      m_nNumListIndices(0),
      m_pListIndices(nullptr),
      m_nNumMeshes(0),
      m_pMeshes(nullptr),
      m_pVertexBuffer(nullptr),
      m_pIndexBuffer(nullptr),
      m_nPrimitiveType(RSD_PERTRR_PRIM_LIST),
      m_nFrameStamp(RSD_PERTRR_NEVER_STAMPED),
      m_bLoaded(0),
      m_bMissingLogged(0)
{
}

const char* cRSDPertRRDX::GetName() const
{
    return GetClassNameA();
}

void* cRSDPertRRDX::InstanceFunction()
{
    GUARD_BEGIN("cRSDPertRRDX::InstanceFunction");
    // The result travels as an untyped pointer, so the cast decides which address it holds. It has
    // to be turned back into a cRSD*, not into the derived class.
    return static_cast<cRSD*>(snew<cRSDPertRRDX>());
    GUARD_END;
}

void cRSDPertRRDX::Release()
{
    GUARD_BEGIN("cRSDPertRRDX::Release");
    // m_bLoaded is left alone in this method. A stream that is loaded a second time is therefore
    // still marked as counted, and ReserveClipScratch does not count it twice.
    ReleaseBuffers();
    sdelete_array(m_pVertices);
    m_pVertices = nullptr;
    sdelete_array(m_pVertexCopy);
    m_pVertexCopy = nullptr;
    sdelete_array(m_pIndices);
    m_pIndices = nullptr;
    sdelete_array(m_pListIndices);
    m_pListIndices = nullptr;
    sdelete_array(m_pMeshes);
    m_pMeshes = nullptr;
    m_bStriped = 0;
    m_nNumVertices = m_nNumIndices = m_nNumListIndices = m_nNumMeshes = 0;
    m_nPrimitiveType = RSD_PERTRR_PRIM_LIST;
    m_nFrameStamp = RSD_PERTRR_NEVER_STAMPED;
    m_bMissingLogged = 0;
    ReleaseBones();
    m_nFormat = 0;
    SetMemSize(0);
    GUARD_END;
}

const uint16_t* cRSDPertRRDX::GetMeshListIndices(int mesh, int* count) const
{
    GUARD_BEGIN("cRSDPertRRDX::GetMeshListIndices");
    // The mesh number is not checked, and the returned pointer leads into the stream's own array,
    // so it is invalid after the next Release, Load or Instance. Listed streams keep
    // listIndexCount at 0, which is why their count has to come from the main indices.
    const tRSDPertRRMesh& m = m_pMeshes[mesh];
    if (m_bStriped)
    {
        *count = m.listIndexCount;
        return m_pListIndices + m.firstListIndex;
    }
    *count = m.indexCount;
    return m_pIndices + m.firstIndex;
    GUARD_END;
}

// ---- conversion -------------------------------------------------------------------------------

int cRSDPertRRDX::Instance(cDataItemNode* root)
{
    GUARD_BEGIN("cRSDPertRRDX::Instance");
    // Releasing first means that a refused tree leaves an empty stream, not the previous contents.
    // No array is built until all checks have passed, so the refusals below need no cleanup.
    Release();

    // The meshes and the names of their bones.
    cList<tRSDMeshItems> meshes(8, 8);
    cList<const char*> boneNames(8, 8);
    if (!RSDGatherMeshes(root, meshes, boneNames))
        return 0;

    // What every mesh has (colours are not used); strips only when every
    // mesh has one.
    const uint32_t format = RSDMeshFormat(meshes) & 15u;
    // One flag serves the whole stream, because all its submeshes are drawn with one primitive
    // type. If two meshes have strips and a third has none, all three are built from their lists
    // and the two strips go unused.
    int striped = 1;
    for (int m = 0; m < meshes.GetCount(); ++m)
        if (!meshes[m].node->Get("triangle_strip_indexed", nullptr, 0))
            striped = 0;
    // All four low bits must be set: 7 is refused, while 31 was masked to 15 above and passes.
    if (format != 15u)
        return RSDRefuse("Input format error! Format should be indexed with pos, nor, mapping\n");
    // The bone mask the pipeline and Draw test holds 64 bits.
    if (boneNames.GetCount() > RSD_PERTRR_MAX_BONES)
        return RSDRefuse("Mesh bound to %d bones, at most %d\n", boneNames.GetCount(),
                         static_cast<int>(RSD_PERTRR_MAX_BONES));

    // The submeshes, checked against what their lists hold and what 16-bit
    // indices can address before anything is built.
    cList<tRSDPertRRMesh> records(8, 8);
    // Running totals that become the start offsets of the next mesh. After a mesh of 100 vertices
    // and 300 indices, the next record starts at vertex 100 and index 300.
    int vertexTotal = 0, indexTotal = 0, listTotal = 0;
    for (int m = 0; m < meshes.GetCount(); ++m)
    {
        tRSDMeshItems& mesh = meshes[m];
        const cDataItemNode* node = mesh.node;
        mesh.pos = RSDComposite(node, "vertex_pos", 3, cDataItem::FLOAT);
        mesh.nor = RSDComposite(node, "vertex_nor", 3, cDataItem::FLOAT);
        mesh.uv = RSDComposite(node, "vertex_uv", 2, cDataItem::FLOAT);
        mesh.list = RSDComposite(node, "triangle_indexed", 3, cDataItem::INT);
        const cDataItem* strip = node->Get("triangle_strip_indexed", nullptr, 0);
        // The static_cast checks nothing itself, so the item type is tested first. A strip of
        // another type is not taken over, and the next test refuses the mesh.
        if (striped && strip && strip->GetType() == cDataItem::INT)
            mesh.strip = static_cast<const cDataItemInt*>(strip);
        if (!mesh.pos || !mesh.nor || !mesh.uv || (striped && !mesh.strip))
            return RSDRefuse("Mesh %d: positions, normals and coordinates must be composites of FLOAT (3, 3, 2), "
                             "strips INT\n", m);
        // Near-plane clipping works on triangle lists: a striped mesh needs
        // its list too, and a listed one has nothing else.
        if (!mesh.list)
            return RSDRefuse("Mesh %d has no \"triangle_indexed\" list of INT (3)%s\n", m,
                             striped ? " beside its strip" : "");
        // The positions set the vertex count. Surplus normals or coordinates are ignored, but too
        // few would make the copy loop read past their end.
        const int vertices = RSDTupleCount(mesh.pos);
        if (RSDTupleCount(mesh.nor) < vertices || RSDTupleCount(mesh.uv) < vertices)
            return RSDRefuse("Mesh %d has fewer normals or coordinates than its %d positions\n", m, vertices);

        const int triangles = RSDTupleCount(mesh.list);
        if (!ListInside(mesh.list, triangles, vertices))
            return RSDRefuse("Mesh %d: a triangle index is outside its %d vertices\n", m, vertices);
        const int listIndices = 3 * triangles;
        int mainIndices = listIndices;
        if (mesh.strip)
        {
            mainIndices = mesh.strip->GetItemCount();
            // A strip of n indices draws n - 2 triangles. With a single index the count would be
            // -1, which the 16-bit primitiveCount would store as 65535.
            if (mainIndices < 3)
                return RSDRefuse("Mesh %d has a strip of %d indices\n", m, mainIndices);
            for (int k = 0; k < mainIndices; ++k)
                if (mesh.strip->Get(k) < 0 || mesh.strip->Get(k) >= vertices)
                    return RSDRefuse("Mesh %d: index %d outside its %d vertices\n", m, mesh.strip->Get(k), vertices);
        }
        // Start offsets and index counts must fit 16-bit fields, hence the limit of 65535. The
        // vertex sum may be one higher, since 65536 vertices are numbered 0 to 65535: 65000 before
        // the mesh plus 536 passes, plus 537 does not. The index totals may end above the limit,
        // because a record holds where its submesh starts and how many indices it has, not where
        // it ends.
        if (indexTotal > kMaxIndexValue || listTotal > kMaxIndexValue || mainIndices > kMaxIndexValue ||
            listIndices > kMaxIndexValue || vertexTotal > kMaxIndexValue || vertexTotal + vertices > kMaxIndexValue + 1)
            return RSDRefuse("Mesh %d does not fit 16-bit indices (%d vertices and %d indices before it)\n", m,
                             vertexTotal, indexTotal);

        // The zeroing counts for listed streams: their three list fields are not set below, yet
        // PackMesh writes them to the block.
        tRSDPertRRMesh record = {};
        // No more than 64 names got past the check above, so an index into them fits the byte.
        record.bone = static_cast<uint8_t>(cRSDGeometry::GetBoneIndex(mesh.bone, &boneNames));
        record.firstIndex = static_cast<uint16_t>(indexTotal);
        record.firstVertex = static_cast<uint16_t>(vertexTotal);
        record.vertexCount = static_cast<uint16_t>(vertices);
        record.indexCount = static_cast<uint16_t>(mainIndices);
        if (striped)
        {
            // Six strip indices give 4 triangles, where six list indices would give 2. CheckMeshes
            // tests the same relation when the block is loaded.
            record.primitiveCount = static_cast<uint16_t>(mainIndices - 2);
            record.firstListIndex = static_cast<uint16_t>(listTotal);
            record.listTriangleCount = static_cast<uint16_t>(triangles);
            record.listIndexCount = static_cast<uint16_t>(listIndices);
            listTotal += listIndices;
        }
        else
            record.primitiveCount = static_cast<uint16_t>(triangles);
        indexTotal += mainIndices;
        vertexTotal += vertices;
        records.Add(&record);
    }

    // Bones: copied names, empty bounds.
    m_nFormat = format;
    m_bStriped = striped;
    AllocBones(boneNames.GetCount());
    for (int b = 0; b < boneNames.GetCount(); ++b)
        m_ppBoneNames[b] = sstrdup(boneNames[b]);
    m_nNumMeshes = records.GetCount();
    m_pMeshes = snew_array<tRSDPertRRMesh>(static_cast<size_t>(m_nNumMeshes));
    for (int m = 0; m < m_nNumMeshes; ++m)
        m_pMeshes[m] = records[m];

    // Vertices, mesh after mesh; positions grow their bone's bound.
    m_nNumVertices = vertexTotal;
    m_pVertices = snew_array<tVXMesh>(static_cast<size_t>(vertexTotal));
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDMeshItems& mesh = meshes[m];
        // Held by reference, so two meshes bound to the same bone grow one bound that encloses
        // both.
        tAABB& bound = m_pBoneBounds[m_pMeshes[m].bone];
        for (int v = 0; v < m_pMeshes[m].vertexCount; ++v)
        {
            tVXMesh& vertex = m_pVertices[m_pMeshes[m].firstVertex + v];
            vertex.pos =
                tVect3(RSDFloatField(mesh.pos, 0, v), RSDFloatField(mesh.pos, 1, v), RSDFloatField(mesh.pos, 2, v));
            vertex.normal =
                tVect3(RSDFloatField(mesh.nor, 0, v), RSDFloatField(mesh.nor, 1, v), RSDFloatField(mesh.nor, 2, v));
            vertex.u = RSDFloatField(mesh.uv, 0, v);
            vertex.v = RSDFloatField(mesh.uv, 1, v);
            bound.Add(vertex.pos);
        }
    }

    // Indices, made absolute: strips (or lists) as the main form, lists
    // beside the strips.
    m_nNumIndices = indexTotal;
    m_pIndices = snew_array<uint16_t>(static_cast<size_t>(indexTotal));
    m_nNumListIndices = listTotal;
    // Null for a listed stream; code that uses this array has to test m_bStriped first, as Save
    // and GetMeshListIndices do.
    m_pListIndices = striped ? snew_array<uint16_t>(static_cast<size_t>(listTotal)) : nullptr;
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDMeshItems& mesh = meshes[m];
        const tRSDPertRRMesh& record = m_pMeshes[m];
        // The same loop fills either array: the triangles are side data in a striped stream and
        // the main indices in a listed one. The tree counts vertices from 0 in each mesh, so with
        // firstVertex 100 a local 7 becomes 107. The sum fits 16 bits because of the vertex limit
        // checked above.
        uint16_t* list = striped ? m_pListIndices + record.firstListIndex : m_pIndices + record.firstIndex;
        const int triangles = striped ? record.listTriangleCount : record.primitiveCount;
        for (int t = 0; t < triangles; ++t)
            for (int f = 0; f < 3; ++f)
                list[3 * t + f] = static_cast<uint16_t>(RSDIntField(mesh.list, f, t) + record.firstVertex);
        if (striped)
            for (int k = 0; k < record.indexCount; ++k)
                m_pIndices[record.firstIndex + k] = static_cast<uint16_t>(mesh.strip->Get(k) + record.firstVertex);
    }

    // The summary.
    cDebugSystem::SendToLog(LOG_ERROR, "Stream class: '%s'\n", GetName());
    cDebugSystem::SendToLog(LOG_ERROR, "   Num meshes: %d\n", m_nNumMeshes);
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDPertRRMesh& record = m_pMeshes[m];
        cDebugSystem::SendToLog(LOG_ERROR, "   Mesh %d\n", m);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumPrimitives: %d\n", record.primitiveCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumVertexes: %d\n", record.vertexCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumIndexes: %d\n", record.indexCount);
        // This line and the next print 0 for a listed stream, whose triangles are counted under
        // NumPrimitives.
        cDebugSystem::SendToLog(LOG_ERROR, "      NumPrimitivesNS: %d\n", record.listTriangleCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumIndexesNS: %d\n", record.listIndexCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      Striped: '%s'\n", m_bStriped ? "TRUE" : "FALSE");
    }
    cDebugSystem::SendToLog(LOG_ERROR, "   Num Bones: %d\n", m_nNumBones);
    for (int b = 0; b < m_nNumBones; ++b)
        cDebugSystem::SendToLog(LOG_ERROR, "      Bone '%s'\n", m_ppBoneNames[b]);
    return 1;
    GUARD_END;
}

// ---- the block --------------------------------------------------------------------------------

int cRSDPertRRDX::Save(FILE* file) const
{
    GUARD_BEGIN("cRSDPertRRDX::Save");
    // The geometry part goes first because Load reads it first. Each array follows its count, so
    // the reader can size it beforehand. A listed stream with 3 vertices, 3 indices and one mesh
    // adds 16 + 96 + 6 + 18 = 136 bytes to that part.
    int written = cRSDGeometry::Save(file);
    written += RSDWriteU32(file, static_cast<uint32_t>(m_bStriped));
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumVertices));
    for (int v = 0; v < m_nNumVertices; ++v)
    {
        const tVXMesh& vertex = m_pVertices[v];
        // This order fixes the byte offsets that Load uses: position at 0, normal at 12, u at 24
        // and v at 28.
        const float fields[8] = {vertex.pos.x,    vertex.pos.y,    vertex.pos.z, vertex.normal.x,
                                 vertex.normal.y, vertex.normal.z, vertex.u,     vertex.v};
        unsigned char bytes[RSD_PERTRR_VERTEX_BYTES];
        for (int k = 0; k < 8; ++k)
            StoreLEFloat(bytes + 4 * k, fields[k]);
        written += RSDWriteBytes(file, bytes, sizeof(bytes));
    }
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumIndices));
    written += WriteIndices(file, m_pIndices, m_nNumIndices);
    // A listed stream writes no count here, not even a zero. Load decides by the striped flag it
    // read earlier; if the two disagreed, the mesh count would be taken for a list index count.
    if (m_bStriped)
    {
        written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumListIndices));
        written += WriteIndices(file, m_pListIndices, m_nNumListIndices);
    }
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumMeshes));
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        unsigned char bytes[RSD_PERTRR_MESH_BYTES];
        PackMesh(m_pMeshes[m], bytes);
        written += RSDWriteBytes(file, bytes, sizeof(bytes));
    }
    return written;
    GUARD_END;
}

int cRSDPertRRDX::Load(cFile* file)
{
    GUARD_BEGIN("cRSDPertRRDX::Load");
    Release();
    if (!cRSDGeometry::Load(file))
        return 0;
    cRSDBlockReader in(file, GetName());
    // Carries the state through the whole read: after the first failure the && chains skip all
    // further reads, and control falls to the one place below that releases the partly filled
    // stream.
    int ok = 1;
    if (m_nNumBones > RSD_PERTRR_MAX_BONES)
        ok = in.Fail("%d bones, at most %d (the bone mask has 64 bits)", m_nNumBones,
                     static_cast<int>(RSD_PERTRR_MAX_BONES));
    uint32_t striped = 0, vertices = 0, indices = 0, lists = 0, meshes = 0;
    ok = ok && in.ReadU32(striped, "striped flag");
    if (ok && striped > 1)
        ok = in.Fail("striped flag %u (0 or 1 expected)", striped);
    // The count comes from the file, so it is tested against the size of one vertex before it sets
    // the size of an allocation. The other three counts are treated alike.
    ok = ok && in.ReadU32(vertices, "vertex count") && in.Holds(vertices, RSD_PERTRR_VERTEX_BYTES, "vertex count");
    if (ok)
    {
        m_bStriped = static_cast<int>(striped);
        m_nNumVertices = static_cast<int>(vertices);
        m_pVertices = snew_array<tVXMesh>(vertices);
        for (uint32_t v = 0; ok && v < vertices; ++v)
        {
            unsigned char bytes[RSD_PERTRR_VERTEX_BYTES];
            ok = in.ReadBytes(bytes, sizeof(bytes), "vertices");
            tVXMesh& vertex = m_pVertices[v];
            vertex.pos = tVect3(LoadLEFloat(bytes), LoadLEFloat(bytes + 4), LoadLEFloat(bytes + 8));
            vertex.normal = tVect3(LoadLEFloat(bytes + 12), LoadLEFloat(bytes + 16), LoadLEFloat(bytes + 20));
            vertex.u = LoadLEFloat(bytes + 24);
            vertex.v = LoadLEFloat(bytes + 28);
        }
    }
    ok = ok && in.ReadU32(indices, "index count") && in.Holds(indices, 2, "index count");
    if (ok)
    {
        m_nNumIndices = static_cast<int>(indices);
        m_pIndices = snew_array<uint16_t>(indices);
        ok = ReadIndices(in, m_pIndices, indices);
    }
    // When the stream is listed, lists stays 0, which is also the right value for the memory sum
    // at the end.
    if (ok && striped)
    {
        ok = in.ReadU32(lists, "list index count") && in.Holds(lists, 2, "list index count");
        if (ok)
        {
            m_nNumListIndices = static_cast<int>(lists);
            m_pListIndices = snew_array<uint16_t>(lists);
            ok = ReadIndices(in, m_pListIndices, lists);
        }
    }
    // The records come last in the block, so index values cannot be checked against their submesh
    // while they are read. CheckMeshes does that once all the arrays are in memory.
    ok = ok && in.ReadU32(meshes, "mesh count") && in.Holds(meshes, RSD_PERTRR_MESH_BYTES, "mesh count");
    if (ok)
    {
        m_nNumMeshes = static_cast<int>(meshes);
        m_pMeshes = snew_array<tRSDPertRRMesh>(meshes);
        for (uint32_t m = 0; ok && m < meshes; ++m)
        {
            unsigned char bytes[RSD_PERTRR_MESH_BYTES];
            ok = in.ReadBytes(bytes, sizeof(bytes), "mesh records");
            UnpackMesh(bytes, m_pMeshes[m]);
        }
    }
    // The order of the test matters: CheckMeshes walks the arrays, and after a failed read they
    // may be absent or half filled.
    if (!ok || !CheckMeshes(in))
    {
        Release();
        return 0;
    }

    // The working copy, the device buffers, then the clip scratch.
    m_pVertexCopy = snew_array<tVXMesh>(vertices);
    if (vertices)
        memcpy(m_pVertexCopy, m_pVertices, sizeof(tVXMesh) * vertices);
    if (!CreateBuffers(0))
    {
        Release();
        return 0;
    }
    // Release has put this back to lists, so a striped stream needs it set again on each load.
    m_nPrimitiveType = m_bStriped ? RSD_PERTRR_PRIM_STRIP : RSD_PERTRR_PRIM_LIST;
    uint32_t names = 0;
    for (int b = 0; b < m_nNumBones; ++b)
        names += static_cast<uint32_t>(CrtStrlen(m_ppBoneNames[b]));
    // A vertex counts as two 32-byte records, a main index as two 16-bit values, a list index as
    // one. For a listed stream of 100 vertices, 300 indices, one mesh and one bone with a 4-letter
    // name the sum is 6400 + 28 + 0 + 1200 + 18 + 4 = 7650.
    SetMemSize(64u * vertices + 28u * static_cast<uint32_t>(m_nNumBones) + 2u * lists + 4u * indices +
               18u * meshes + names);
    // Must follow the last step that can fail: it counts the stream as loaded, and Release does
    // not take that back. Placed earlier, a failed load would remain in the count and keep the
    // scratch allocated.
    ReserveClipScratch();
    return 1;
    GUARD_END;
}

int cRSDPertRRDX::CheckMeshes(cRSDBlockReader& in) const
{
    GUARD_BEGIN("cRSDPertRRDX::CheckMeshes");
    // Stops at the first fault found. The 16-bit fields are added as int, so a sum such as 65535 +
    // 10 stays 65545 and cannot wrap round to a small number that would pass.
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDPertRRMesh& mesh = m_pMeshes[m];
        // The bone is unsigned, so the upper end is all there is to test. A larger value would
        // lead past the bone arrays.
        if (mesh.bone >= m_nNumBones)
            return in.Fail("mesh %d is bound to bone %d of %d", m, mesh.bone, m_nNumBones);
        // The end is exclusive: start 100 with 50 vertices passes in a stream of 150.
        if (mesh.firstVertex + mesh.vertexCount > m_nNumVertices)
            return in.Fail("mesh %d reaches vertex %d of %d", m, mesh.firstVertex + mesh.vertexCount, m_nNumVertices);
        if (mesh.firstIndex + mesh.indexCount > m_nNumIndices)
            return in.Fail("mesh %d reaches index %d of %d", m, mesh.firstIndex + mesh.indexCount, m_nNumIndices);
        // Five strip indices must come with 3 primitives, nine list indices with 3. An empty
        // submesh passes in a listed stream, but a strip needs at least 3 indices.
        if (m_bStriped ? mesh.indexCount < 3 || mesh.primitiveCount != mesh.indexCount - 2
                       : mesh.indexCount != 3 * mesh.primitiveCount)
            return in.Fail("mesh %d: %d indices do not make %d %s primitives", m, mesh.indexCount,
                           mesh.primitiveCount, m_bStriped ? "strip" : "list");
        if (m_bStriped && mesh.firstListIndex + mesh.listIndexCount > m_nNumListIndices)
            return in.Fail("mesh %d reaches list index %d of %d", m, mesh.firstListIndex + mesh.listIndexCount,
                           m_nNumListIndices);
        // Whole triangles are needed because clipping takes the list three indices at a time.
        if (m_bStriped && mesh.listIndexCount != 3 * mesh.listTriangleCount)
            return in.Fail("mesh %d: %d list indices do not make %d triangles", m, mesh.listIndexCount,
                           mesh.listTriangleCount);
        // Every index stays within the submesh's own vertices: drawing
        // passes the submesh's vertex range, and clipping makes indices
        // local to it.
        const uint16_t* forms[2] = {m_pIndices + mesh.firstIndex, m_bStriped ? m_pListIndices + mesh.firstListIndex
                                                                            : nullptr};
        // The count of 0 keeps the loop off the null second pointer of a listed stream.
        const int counts[2] = {mesh.indexCount, m_bStriped ? mesh.listIndexCount : 0};
        // With firstVertex 100 and 50 vertices, values 100 to 149 pass. A submesh without vertices
        // can therefore have no indices either.
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < counts[f]; ++k)
                if (forms[f][k] < mesh.firstVertex || forms[f][k] >= mesh.firstVertex + mesh.vertexCount)
                    return in.Fail("mesh %d uses vertex %d outside its vertices %d .. %d", m, forms[f][k],
                                   mesh.firstVertex, mesh.firstVertex + mesh.vertexCount - 1);
    }
    return 1;
    GUARD_END;
}
