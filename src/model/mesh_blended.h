#pragma once
// cMeshBlended: the mesh of an animated model, whose vertices follow the
// skeleton. Each vertex is bound to at most two of the mesh's bones by one
// weight (tVertLink), and the triangles are grouped into chunks
// (tMeshChunk) that each need at most two bone matrices, so hardware that
// blends between two world matrices draws a chunk in one call. The vertex
// buffer holds the bind pose. cMeshBlendedPrelit is the same mesh with
// coloured vertices.
//
// Bone numbers in links and chunks are mesh bones (GetBone gives the
// skeleton index); MESH_NO_BONE means none.
//
// Record: the mesh record header, bone list and mesh data (cMesh), then V
// links (8 bytes each), a u16 chunk count and the chunks (8 bytes each). A
// link or chunk naming a bone past the bone list, or a chunk that is not
// whole triangles inside the index array, fails the load.
//
// The model tools fill vertices, links and a triangle list, then call
// GenerateMeshChunks before saving; loading never builds chunks.
#include <cstdint>

#include "model/mesh.h"

// A vertex's bones: weight x bone0 + (1 - weight) x bone1; a weight of
// exactly 1.0 means bone0 alone (bone1 is then ignored). The same 8 bytes
// in memory and in the file.
struct tVertLink
{
    float weight;
    uint16_t bone0;
    uint16_t bone1;
};
static_assert(sizeof(tVertLink) == 8, "vertex links are 8-byte records");

// Triangles [firstIndex, firstIndex + indexCount) of the index array that
// need at most the two bones; both MESH_NO_BONE collects the triangles with
// no bone or more than two. When both are set, bone0 < bone1. The same 8
// bytes in memory and in the file.
struct tMeshChunk
{
    uint16_t firstIndex;
    uint16_t indexCount;
    uint16_t bone0;
    uint16_t bone1;

    // Merges the other chunk's bones into this one (the index range is the
    // caller's business). A third bone raises "Could not add0 chunk %d %d to
    // %d %d\n" (for the other's bone0) or "Could not add1 ..." (its bone1).
    void AddChunk(const tMeshChunk& other);
};
static_assert(sizeof(tMeshChunk) == 8, "mesh chunks are 8-byte records");

enum
{
    MESH_CHUNKS_MAX = 128,   // chunks GenerateMeshChunks builds
};

class cMeshBlended : public cMesh
{
public:
    static cModelReplicator m_replModel;   // "MeshBlended", parent "Mesh"
    static void* CreateModel();

    cMeshBlended();
    // Frees links and chunks unless the mesh is a clone.
    ~cMeshBlended() override;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Header, bone list, mesh data, links, chunk count, chunks.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The renderer's Draw when MESHFLAG_SHADOW is set and there is a
    // renderer; the matrix and the value are not used.
    void DrawShadowed(int shader, tMeshBones bones, m4x4& shadow, float value) override;
    // The renderer choice: resolves the bone table (cMesh), then makes the
    // renderer the device and the mesh call for, replacing one of the other
    // kind (hardware or processor) and keeping one of the right kind:
    //  - hardware transform and lighting (render's bTnl) and chunks:
    //    "MRHW2_BlendedStripped" for one group that is not a triangle list
    //    on at most two bones, else "MRHW2_Blended";
    //  - otherwise, or without chunks, or when the hardware renderer
    //    refused the mesh (blended vertices past 16-bit indices):
    //    "MRSW_Blended";
    //  - no renderer (a MESHMAN line; the mesh is not drawn) for more than
    //    SKIN_BONE_MATRICES bones, an index past the vertices, or a mesh for
    //    the processor with more vertices than the skinning output holds.
    // The fall-backs to the processor are logged when the renderer is made.
    void CreateMeshRenderer() override;
    // The mesh clone; the clone shares links and chunks with this mesh,
    // which keeps owning them.
    cMesh* Clone(cModelLOD* level) override;
    using cMesh::GetVertPos;
    using cMesh::GetVertNor;
    // The skinned position: the bind-pose position through bone0's skinning
    // matrix (inverse initial transform, then current transform), blended
    // with bone1's by the weight unless it is exactly 1.0. A missing bone
    // counts as the identity. Index past the vertices: the zero vector.
    tVect3 GetVertPos(tMeshBones bones, uint16_t index) override;
    // The same for the normal with the 3x3 parts (not renormalised).
    tVect3 GetVertNor(tMeshBones bones, uint16_t index) override;
    // bone0 is the bone, or the weight is below 1.0 and bone1 is.
    int IsVertLinked(uint16_t vertex, uint16_t bone) override;
    int IsTriLinked(const uint16_t* indices, uint16_t bone) override;
    // RENDER_VERTEX_MESH.
    uint32_t GetVertType() const override;
    // A new cMeshBlendedDecals for this mesh (size is not used: the ring
    // holds MESH_DECAL_TRIANGLES triangles) with the shader index (low 16
    // bits) and its own "MRSW_Blended" renderer.
    cMesh* CreateDecalMesh(int size, int shader) override;

    // ---- chunks --------------------------------------------------------------------------------
    // Builds the chunks from the links over the triangle list of group 0 and
    // sorts those triangles chunk by chunk (creation order, each chunk's
    // triangles in their former order). Raises on a vertex link of weight
    // 0.0 ("Invalid vertex link: Bone0 %d Bone1 %d Weight %f!\n"), on a
    // vertex whose bones its chunk lacks ("Invalid mesh chunk %d!\n"), and
    // when more than MESH_CHUNKS_MAX chunks would be needed.
    void GenerateMeshChunks();
    // The one-triangle chunk of the triangle whose indices start at
    // firstIndex: its bones (at most two, lower first), or none when it
    // needs three.
    tMeshChunk CreateMeshChunk(uint16_t firstIndex) const;

    tVertLink* GetVertLinkBuffer() const { return m_pVertLinks; }
    tMeshChunk* GetChunkBuffer() const { return m_pChunks; }
    uint16_t GetChunkCount() const { return m_wChunkCount; }

protected:
    // The skinning matrix of mesh bone k; the identity for none.
    m4x4 SkinMatrix(tMeshBones bones, uint16_t k) const;
    // v of vertex index through its bones' skinning matrices: a point
    // (VectMul4x4) or a direction (VectRot4x4), blended by the weight.
    typedef tVect3& (*tTransform)(const tVect3&, const m4x4&, tVect3&);
    tVect3 Skin(tMeshBones bones, uint16_t index, const tVect3& v, tTransform transform) const;
    // Frees links and chunks (when owned) and the cMesh data.
    void FreeSkinData();

    tVertLink* m_pVertLinks;
    uint16_t m_wChunkCount;
    tMeshChunk* m_pChunks;
    // Set when the hardware renderer refused the mesh: the choice keeps to
    // the processor from then on.
    uint8_t m_bHardwareRefused;
};

class cMeshBlendedPrelit : public cMeshBlended
{
public:
    static cModelReplicator m_replModel;   // "MeshBlendedPrelit", parent "MeshBlended"
    static void* CreateModel();

    ~cMeshBlendedPrelit() override {}
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // RENDER_VERTEX_TMESH.
    uint32_t GetVertType() const override;
};
