// Rigid stream data in the XBOX layout: built from data items, saved and
// loaded; no device data.
#include "render/rsd_rigid_xbox.h"

#include <cstring>

#include "core/memory.h"
#include "io/file.h"
#include "io/stream_endian.h"
#include "math/scalar.h"
#include "render/data_item.h"
#include "render/rsd_block.h"
#include "render/rsd_mesh_tree.h"

namespace {

constexpr int kMaxBones = 256;              // a mesh record's bone is a byte
constexpr int kMaxIndexValue = 65535;       // indices and record fields are 16-bit

// A colour component 0..1 as the byte of an ARGB colour: the product with
// 255 truncated (its bits as a 32-bit value, as the shift expects).
uint32_t ColorByte(float value)
{
    // For example 0.5 gives 127.5 and so 127, and 1.0 gives 255.
    return static_cast<uint32_t>(TruncToInt(value * 255.0f));
}

}   // namespace

// The destructor, Load and Instance all start with Release, which hands these pointers to
// sdelete_array, so they must be null from the start.
cRSDRigidXBOX::cRSDRigidXBOX()
    : m_eVertexType(RENDER_VERTEX_NONE),
      m_nNumVertices(0),
      m_pVertices(nullptr),
      m_nNumIndices(0),
      m_pIndices(nullptr),
      m_nNumMeshes(0),
      m_pMeshes(nullptr)
{
}

cRSDRigidXBOX::~cRSDRigidXBOX()
{
    GUARD_BEGIN("cRSDRigidXBOX::~cRSDRigidXBOX");
    Release();
    GUARD_END;
}

const char* cRSDRigidXBOX::GetName() const
{
    return "RSDRigidXBOX";
}

void* cRSDRigidXBOX::InstanceFunction()
{
    GUARD_BEGIN("cRSDRigidXBOX::InstanceFunction");
    // The pointer becomes a cRSD* before it turns into void*, so the caller has to cast it back to
    // cRSD* and not to the derived class; with a different base offset the two addresses need not
    // be equal.
    return static_cast<cRSD*>(snew<cRSDRigidXBOX>());
    GUARD_END;
}

// Arrays, counts, vertex type, bones and format are reset together, so no count outlives its
// array. Load also relies on this to clear a stream that was only partly read.
void cRSDRigidXBOX::Release()
{
    GUARD_BEGIN("cRSDRigidXBOX::Release");
    sdelete_array(m_pVertices);
    m_pVertices = nullptr;
    sdelete_array(m_pIndices);
    m_pIndices = nullptr;
    sdelete_array(m_pMeshes);
    m_pMeshes = nullptr;
    m_nNumVertices = m_nNumIndices = m_nNumMeshes = 0;
    m_eVertexType = RENDER_VERTEX_NONE;
    ReleaseBones();
    m_nFormat = 0;
    GUARD_END;
}

void cRSDRigidXBOX::Draw(int, const m4x4* const*, const m4x4* const*, const unsigned int*) {}

// Works in two stages. The first only looks up and checks the tree, collecting one record per mesh
// in local lists; the second allocates and fills the members and has no refusal left in it. A
// refused tree therefore leaves the stream empty, and since Release comes first, the previous
// contents are gone as well.
int cRSDRigidXBOX::Instance(cDataItemNode* root)
{
    GUARD_BEGIN("cRSDRigidXBOX::Instance");
    Release();

    // 1. The meshes and the names of their bones.
    cList<tRSDMeshItems> meshes(8, 8);
    cList<const char*> boneNames(8, 8);
    if (!RSDGatherMeshes(root, meshes, boneNames))
        return 0;

    // 3. What every mesh has.
    const uint32_t format = RSDMeshFormat(meshes);
    const uint32_t needed = RSD_FORMAT_INDEXED | RSD_FORMAT_POSITION | RSD_FORMAT_NORMAL | RSD_FORMAT_UV;
    // All four bits have to be present; comparing with needed, not with zero, refuses a tree that
    // has only some of them.
    if ((format & needed) != needed)
        return RSDRefuse("Input format error! Format should at least be indexed with pos, nor, mapping\n");

    // 4. Colours only when every mesh has them.
    const int colors = (format & RSD_FORMAT_COLOR) ? 1 : 0;
    const _tRenderVertexType type = colors ? RENDER_VERTEX_TMESH : RENDER_VERTEX_MESH;
    // A bone number is stored in a byte, so 256 names, numbered 0 to 255, are the most a record
    // can tell apart.
    if (boneNames.GetCount() > kMaxBones)
        return RSDRefuse("Mesh bound to %d bones, at most %d\n", boneNames.GetCount(), kMaxBones);

    // 6. The submeshes, checked against what their lists hold and what
    // 16-bit indices can address before anything is built.
    cList<tRSDRigidMesh> records(8, 8);
    int vertexTotal = 0, indexTotal = 0;
    for (int m = 0; m < meshes.GetCount(); ++m)
    {
        // Taken by reference: the items found here stay in the meshes list, and the filling loops
        // further down read them from there without searching the tree again.
        tRSDMeshItems& mesh = meshes[m];
        const cDataItemNode* node = mesh.node;
        mesh.pos = RSDComposite(node, "vertex_pos", 3, cDataItem::FLOAT);
        mesh.nor = RSDComposite(node, "vertex_nor", 3, cDataItem::FLOAT);
        mesh.uv = RSDComposite(node, "vertex_uv", 2, cDataItem::FLOAT);
        mesh.color = colors ? RSDComposite(node, "color_rgb", 3, cDataItem::FLOAT) : nullptr;
        // A strip item of any type keeps the list from being looked up. If the strip is not INT,
        // both pointers stay null and the mesh is refused below, even when it has a usable list.
        const cDataItem* strip = node->Get("triangle_strip_indexed", nullptr, 0);
        if (strip && strip->GetType() == cDataItem::INT)
            mesh.strip = static_cast<const cDataItemInt*>(strip);
        if (!strip)
            mesh.list = RSDComposite(node, "triangle_indexed", 3, cDataItem::INT);
        if (!mesh.pos || !mesh.nor || !mesh.uv || (colors && !mesh.color) || (!mesh.strip && !mesh.list))
            return RSDRefuse("Mesh %d: positions, normals, colours and coordinates must be composites of FLOAT "
                          "(3, 3, 3, 2), triangles of INT (3), strips INT\n", m);
        // The positions decide the vertex count. Longer normal, coordinate or colour lists are
        // accepted and their surplus is ignored; shorter ones are refused, because the filling
        // loop reads every list up to this count.
        const int vertices = RSDTupleCount(mesh.pos);
        if (RSDTupleCount(mesh.nor) < vertices || RSDTupleCount(mesh.uv) < vertices ||
            (colors && RSDTupleCount(mesh.color) < vertices))
            return RSDRefuse("Mesh %d has fewer normals, coordinates or colours than its %d positions\n", m, vertices);

        tRSDRigidMesh record = {};
        int indices = 0, primitives = 0;
        if (mesh.strip)
        {
            indices = mesh.strip->GetItemCount();
            if (indices < 3)
                return RSDRefuse("Mesh %d has a strip of %d indices\n", m, indices);
            // Each index after the first two adds a triangle: 3 indices make 1, 6 indices make 4.
            primitives = indices - 2;
            // Indices are still local to the mesh here and come from signed INTs, so both ends are
            // tested. firstVertex is added only when the index array is built.
            for (int k = 0; k < indices; ++k)
                if (mesh.strip->Get(k) < 0 || mesh.strip->Get(k) >= vertices)
                    return RSDRefuse("Mesh %d: index %d outside its %d vertices\n", m, mesh.strip->Get(k), vertices);
        }
        else
        {
            primitives = RSDTupleCount(mesh.list);
            // A list may be empty and then gives a record without indices or primitives, whereas a
            // strip needs at least 3 indices.
            indices = 3 * primitives;
            for (int t = 0; t < primitives; ++t)
                for (int f = 0; f < 3; ++f)
                    if (RSDIntField(mesh.list, f, t) < 0 || RSDIntField(mesh.list, f, t) >= vertices)
                        return RSDRefuse("Mesh %d: index %d outside its %d vertices\n", m, RSDIntField(mesh.list, f, t),
                                      vertices);
        }
        // Indices are limited by where a mesh starts and by its own count, not by their sum: after
        // a mesh of 60000 indices another 60000 still pass, since the second starts at 60000, but
        // a third would start at 120000 and is refused. Vertices are limited by their sum, because
        // an absolute index must not go above 65535.
        if (indexTotal > kMaxIndexValue || indices > kMaxIndexValue || vertexTotal > kMaxIndexValue ||
            vertexTotal + vertices > kMaxIndexValue + 1)
            return RSDRefuse("Mesh %d does not fit 16-bit indices (%d vertices and %d indices before it)\n", m,
                          vertexTotal, indexTotal);
        // The number is the name's place in boneNames. The names are copied to m_ppBoneNames in
        // the same order below, so it serves for m_pBoneBounds too.
        record.bone = static_cast<uint8_t>(cRSDGeometry::GetBoneIndex(mesh.bone, &boneNames));
        record.firstIndex = static_cast<uint16_t>(indexTotal);
        record.firstVertex = static_cast<uint16_t>(vertexTotal);
        record.vertexCount = static_cast<uint16_t>(vertices);
        record.indexCount = static_cast<uint16_t>(indices);
        record.primitiveCount = static_cast<uint16_t>(primitives);
        record.strip = mesh.strip ? 1 : 0;
        records.Add(&record);
        vertexTotal += vertices;
        indexTotal += indices;
    }

    // 5. Bones: copied names, empty bounds.
    m_nFormat = format;
    m_eVertexType = type;
    AllocBones(boneNames.GetCount());
    // The list holds only pointers to the names, so the stream makes its own copies.
    for (int b = 0; b < boneNames.GetCount(); ++b)
        m_ppBoneNames[b] = sstrdup(boneNames[b]);
    m_nNumMeshes = records.GetCount();
    m_pMeshes = snew_array<tRSDRigidMesh>(static_cast<size_t>(m_nNumMeshes));
    for (int m = 0; m < m_nNumMeshes; ++m)
        m_pMeshes[m] = records[m];

    // 7. Vertices, mesh after mesh.
    const int size = static_cast<int>(g_RenderVertexTypeSize[type]);
    const uint8_t* offset = g_VertexComponentOffset[type];
    m_nNumVertices = vertexTotal;
    m_pVertices = snew_array<unsigned char>(static_cast<size_t>(vertexTotal) * size);
    memset(m_pVertices, 0, static_cast<size_t>(vertexTotal) * size);
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDMeshItems& mesh = meshes[m];
        // The box belongs to the bone, not to the submesh: submeshes that share a bone enlarge the
        // same box.
        tAABB& bound = m_pBoneBounds[m_pMeshes[m].bone];
        for (int v = 0; v < m_pMeshes[m].vertexCount; ++v)
        {
            unsigned char* vertex = m_pVertices + static_cast<size_t>(m_pMeshes[m].firstVertex + v) * size;
            // Positions are stored and added to the bound exactly as the tree gives them; no bone
            // matrix is applied.
            const tVect3 position(RSDFloatField(mesh.pos, 0, v), RSDFloatField(mesh.pos, 1, v),
                                  RSDFloatField(mesh.pos, 2, v));
            for (int k = 0; k < 3; ++k)
            {
                // Stored byte by byte as little-endian, which lets Save write the whole array in
                // one piece on any machine.
                StoreLEFloat(vertex + offset[VC_POSITION] + 4 * k, position[k]);
                StoreLEFloat(vertex + offset[VC_NORMAL] + 4 * k, RSDFloatField(mesh.nor, k, v));
            }
            StoreLEFloat(vertex + offset[VC_UV], RSDFloatField(mesh.uv, 0, v));
            StoreLEFloat(vertex + offset[VC_UV] + 4, RSDFloatField(mesh.uv, 1, v));
            // Alpha is fixed at 255, with red, green and blue below it: the colour (1, 0.5, 0)
            // becomes 0xFFFF7F00.
            if (colors)
                StoreLE32(vertex + offset[VC_COLOR], 0xFF000000u | ColorByte(RSDFloatField(mesh.color, 0, v)) << 16 |
                                                         ColorByte(RSDFloatField(mesh.color, 1, v)) << 8 |
                                                         ColorByte(RSDFloatField(mesh.color, 2, v)));
            bound.Add(position);
        }
    }

    // 8. Indices, mesh after mesh, made absolute.
    m_nNumIndices = indexTotal;
    m_pIndices = snew_array<uint16_t>(static_cast<size_t>(indexTotal));
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDMeshItems& mesh = meshes[m];
        const tRSDRigidMesh& record = m_pMeshes[m];
        // Each submesh writes its own range, beginning at firstIndex, and strips are not joined to
        // one another. Adding firstVertex makes the numbers absolute: local index 3 of a mesh that
        // starts at vertex 24 is stored as 27.
        uint16_t* out = m_pIndices + record.firstIndex;
        if (mesh.strip)
            for (int k = 0; k < record.indexCount; ++k)
                out[k] = static_cast<uint16_t>(mesh.strip->Get(k) + record.firstVertex);
        else
            for (int t = 0; t < record.primitiveCount; ++t)
                for (int f = 0; f < 3; ++f)
                    out[3 * t + f] = static_cast<uint16_t>(RSDIntField(mesh.list, f, t) + record.firstVertex);
    }

    // 9. The summary.
    cDebugSystem::SendToLog(LOG_ERROR, "Stream class: '%s'\n", GetName());
    cDebugSystem::SendToLog(LOG_ERROR, "   Vertex format: '%s'\n", GetDesc(m_eVertexType));
    cDebugSystem::SendToLog(LOG_ERROR, "   Num meshes: %d\n", m_nNumMeshes);
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        cDebugSystem::SendToLog(LOG_ERROR, "   Mesh %d\n", m);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumPrimitives: %d\n", m_pMeshes[m].primitiveCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumVertexes: %d\n", m_pMeshes[m].vertexCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      NumIndexes: %d\n", m_pMeshes[m].indexCount);
        cDebugSystem::SendToLog(LOG_ERROR, "      Striped: '%s'\n", m_pMeshes[m].strip ? "TRUE" : "FALSE");
    }
    cDebugSystem::SendToLog(LOG_ERROR, "   Num Bones: %d\n", m_nNumBones);
    for (int b = 0; b < m_nNumBones; ++b)
        cDebugSystem::SendToLog(LOG_ERROR, "      Bone '%s'\n", m_ppBoneNames[b]);
    return 1;
    GUARD_END;
}

// Returns the sum of what the single writes report, geometry part included. After that part, 24
// TMESH vertices, 36 indices and 1 mesh take 16 + 864 + 72 + 14 = 966 bytes. The order of the
// fields has to match Load.
int cRSDRigidXBOX::Save(FILE* file) const
{
    GUARD_BEGIN("cRSDRigidXBOX::Save");
    int written = cRSDGeometry::Save(file);
    // The size table is read only for the two types this class builds; an empty stream gets size 0
    // and writes no vertex bytes.
    const size_t size = m_eVertexType == RENDER_VERTEX_MESH || m_eVertexType == RENDER_VERTEX_TMESH
                            ? g_RenderVertexTypeSize[m_eVertexType]
                            : 0;
    written += RSDWriteU32(file, static_cast<uint32_t>(m_eVertexType));
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumVertices));
    written += RSDWriteBytes(file, m_pVertices, static_cast<size_t>(m_nNumVertices) * size);
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumIndices));
    for (int i = 0; i < m_nNumIndices; ++i)
    {
        unsigned char bytes[2];
        StoreLE16(bytes, m_pIndices[i]);
        written += RSDWriteBytes(file, bytes, 2);
    }
    written += RSDWriteU32(file, static_cast<uint32_t>(m_nNumMeshes));
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDRigidMesh& mesh = m_pMeshes[m];
        // The record is laid out by hand, since the struct in memory has the compiler's padding
        // and the machine's byte order. Starting from zeros keeps bytes 1 and 13, which carry no
        // field, at 0.
        unsigned char bytes[RSD_RIGID_MESH_BYTES] = {};
        bytes[0] = mesh.bone;
        StoreLE16(bytes + 2, mesh.firstIndex);
        StoreLE16(bytes + 4, mesh.firstVertex);
        StoreLE16(bytes + 6, mesh.vertexCount);
        StoreLE16(bytes + 8, mesh.indexCount);
        StoreLE16(bytes + 10, mesh.primitiveCount);
        bytes[12] = mesh.strip;
        written += RSDWriteBytes(file, bytes, RSD_RIGID_MESH_BYTES);
    }
    return written;
    GUARD_END;
}

// Reads the parts in the order Save writes them. ok carries the first failure through the rest, so
// later parts are skipped, and the single exit at the end clears whatever was already allocated.
// Success means that CheckMeshes has passed too.
int cRSDRigidXBOX::Load(cFile* file)
{
    GUARD_BEGIN("cRSDRigidXBOX::Load");
    Release();
    if (!cRSDGeometry::Load(file))
        return 0;
    cRSDBlockReader in(file, GetName());
    uint32_t type = 0, vertices = 0, indices = 0, meshes = 0;
    int ok = in.ReadU32(type, "vertex type");
    if (ok && type != RENDER_VERTEX_MESH && type != RENDER_VERTEX_TMESH)
        ok = in.Fail("vertex type %u (2 or 3 expected)", type);
    // The table is indexed only after the type has been accepted, because the value comes straight
    // from the file.
    const uint32_t size = ok ? g_RenderVertexTypeSize[type] : 0;
    // Holds has to accept the count before it is used as an allocation size or converted to int;
    // the index and mesh counts below follow the same order.
    ok = ok && in.ReadU32(vertices, "vertex count") && in.Holds(vertices, size, "vertex count");
    if (ok)
    {
        m_eVertexType = static_cast<_tRenderVertexType>(type);
        m_nNumVertices = static_cast<int>(vertices);
        m_pVertices = snew_array<unsigned char>(static_cast<size_t>(vertices) * size);
        ok = in.ReadBytes(m_pVertices, int64_t(vertices) * size, "vertices");
    }
    ok = ok && in.ReadU32(indices, "index count") && in.Holds(indices, 2, "index count");
    if (ok)
    {
        m_nNumIndices = static_cast<int>(indices);
        m_pIndices = snew_array<uint16_t>(indices);
        unsigned char bytes[2];
        // The test of ok in the condition ends the loop at the first failed read instead of going
        // through the remaining count.
        for (uint32_t i = 0; ok && i < indices; ++i)
        {
            ok = in.ReadBytes(bytes, 2, "indices");
            m_pIndices[i] = LoadLE16(bytes);
        }
    }
    ok = ok && in.ReadU32(meshes, "mesh count") && in.Holds(meshes, RSD_RIGID_MESH_BYTES, "mesh count");
    if (ok)
    {
        m_nNumMeshes = static_cast<int>(meshes);
        m_pMeshes = snew_array<tRSDRigidMesh>(meshes);
        for (uint32_t m = 0; ok && m < meshes; ++m)
        {
            unsigned char bytes[RSD_RIGID_MESH_BYTES];
            ok = in.ReadBytes(bytes, RSD_RIGID_MESH_BYTES, "mesh records");
            tRSDRigidMesh& mesh = m_pMeshes[m];
            // Fields are taken from the same offsets Save uses; bytes 1 and 13 are not looked at.
            mesh.bone = bytes[0];
            mesh.firstIndex = LoadLE16(bytes + 2);
            mesh.firstVertex = LoadLE16(bytes + 4);
            mesh.vertexCount = LoadLE16(bytes + 6);
            mesh.indexCount = LoadLE16(bytes + 8);
            mesh.primitiveCount = LoadLE16(bytes + 10);
            mesh.strip = bytes[12];
        }
    }
    // CheckMeshes runs only after a complete read, since it goes through the arrays by their
    // counts.
    if (!ok || !CheckMeshes(in))
    {
        Release();
        return 0;
    }
    return 1;
    GUARD_END;
}

// Stops at the first record that breaks a rule and reports it through the reader. The order
// matters: the index range is checked before the loop at the end reads m_pIndices through it.
int cRSDRigidXBOX::CheckMeshes(cRSDBlockReader& in) const
{
    GUARD_BEGIN("cRSDRigidXBOX::CheckMeshes");
    for (int m = 0; m < m_nNumMeshes; ++m)
    {
        const tRSDRigidMesh& mesh = m_pMeshes[m];
        if (mesh.bone >= m_nNumBones)
            return in.Fail("mesh %d is bound to bone %d of %d", m, mesh.bone, m_nNumBones);
        // The 16-bit fields are added as int, so the sum cannot wrap: 65535 + 65535 is 131070 and
        // is compared as such.
        if (mesh.firstVertex + mesh.vertexCount > m_nNumVertices)
            return in.Fail("mesh %d reaches vertex %d of %d", m, mesh.firstVertex + mesh.vertexCount, m_nNumVertices);
        if (mesh.firstIndex + mesh.indexCount > m_nNumIndices)
            return in.Fail("mesh %d reaches index %d of %d", m, mesh.firstIndex + mesh.indexCount, m_nNumIndices);
        if (mesh.strip > 1)
            return in.Fail("mesh %d has strip flag %d", m, mesh.strip);
        // The same counts Instance produces: a strip of 6 indices must claim 4 primitives, a list
        // of 12 must claim 4. An empty list passes with 0 and 0.
        if (mesh.strip ? mesh.indexCount < 3 || mesh.primitiveCount != mesh.indexCount - 2
                       : mesh.indexCount != 3 * mesh.primitiveCount)
            return in.Fail("mesh %d: %d indices do not make %d %s primitives", m, mesh.indexCount,
                           mesh.primitiveCount, mesh.strip ? "strip" : "list");
        // Stored indices are absolute, so they are compared with the vertex count of the whole
        // stream and not with the submesh's own.
        for (int k = 0; k < mesh.indexCount; ++k)
            if (m_pIndices[mesh.firstIndex + k] >= m_nNumVertices)
                return in.Fail("mesh %d uses vertex %d of %d", m, m_pIndices[mesh.firstIndex + k], m_nNumVertices);
    }
    return 1;
    GUARD_END;
}
