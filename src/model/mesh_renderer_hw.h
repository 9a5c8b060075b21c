#pragma once
// The hardware skinning renderers: the device blends each vertex between
// two world matrices by the weight it carries (the first matrix gets the
// weight, the second one minus it).
//
// cMRHW2_Blended ("MRHW2_Blended") draws a triangle-list mesh chunk by
// chunk, one two-matrix DrawBuffer per chunk with the chunk's bone
// matrices. Its vertex buffer holds blended vertices (RENDER_VERTEX_BMESH
// from a RENDER_VERTEX_MESH mesh, RENDER_VERTEX_PRELITBMESH from
// RENDER_VERTEX_TMESH) whose weight is that of the chunk's first bone; a
// vertex used by chunks that need different weights is duplicated. The
// triangles of the chunks without bones (no bone, or more than two) are
// blended on the processor every frame as cMRSW_Blended does and drawn with
// DrawMesh.
//
// cMRHW2_BlendedStripped ("MRHW2_BlendedStripped") draws a mesh of one strip
// group on at most two bones with one two-matrix DrawBuffer, the matrices
// of the mesh's first chunk.
//
// Both keep the device buffers of the moment they were created (Update does
// nothing) and delete them in their destructors while render exists. A mesh
// that is not a cMeshBlended is not made into buffers. The renderer choice
// (cMeshBlended::CreateMeshRenderer) picks these only for meshes they can
// draw: with chunks, and for cMRHW2_Blended one whose blended vertices fit
// 16-bit indices.
#include <cstdint>

#include "model/mesh_renderer.h"

class cMeshBlended;

enum
{
    HW_SKIN_VERTICES_MAX = 65535,   // blended vertices 16-bit indices reach
};

class cMRHW2_Blended : public cMeshRenderer
{
public:
    static cModelReplicator m_replModel;   // "MRHW2_Blended", parent "MeshRenderer"
    static void* CreateModel();

    cMRHW2_Blended();
    ~cMRHW2_Blended() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Builds the blended vertices, one index buffer per chunk with bones and
    // the processor-blended part, then the vertex buffer. Asserts
    // "m_pMesh->GetPrimGroupRenderType(0) == RENDER_PRIMITIVE_TRILIST" (and,
    // continued, takes the index array as a list anyway); raises "Invalid
    // vertex type!\n" for a vertex type other than MESH or TMESH. A mesh
    // whose blended vertices would pass HW_SKIN_VERTICES_MAX is refused: no
    // buffers, Refused() 1, nothing drawn.
    void Create(cMesh* mesh) override;
    // The bone matrices, one DrawBuffer per chunk with bones, then the
    // processor-blended triangles with one DrawMesh.
    void Draw(int shader, cBoneStatic* const* bones) override;

    // 1 after a Create that refused the mesh.
    int Refused() const { return m_bRefused; }
    int GetVertexBuffer() const { return m_nVertexBuffer; }
    // The blended vertex count of the vertex buffer.
    int GetBlendedVertexCount() const { return m_nBlendedVertCount; }
    // The index buffer of a chunk; -1 for a chunk without bones or none.
    int GetIndexBuffer(int chunk) const
    {
        return chunk >= 0 && chunk < m_nIndexBufferCount ? m_pIndexBuffers[chunk] : -1;
    }
    uint16_t GetSoftVertCount() const { return m_wSoftVertCount; }
    uint16_t GetSoftIndexCount() const { return m_wSoftIndexCount; }
    const uint16_t* GetSoftVertMap() const { return m_pSoftVertMap; }
    const uint16_t* GetSoftIndices() const { return m_pSoftIndices; }

protected:
    // Deletes the buffers (while render exists) and frees every array.
    void Release();

    cMeshBlended* m_pMesh;
    void* m_pVertices;
    uint16_t* m_pIndices;
    int m_nVertexBuffer;
    int* m_pIndexBuffers;
    uint16_t m_wSoftTriCount;
    uint16_t m_wSoftIndexCount;
    uint16_t m_wSoftVertCount;
    uint16_t* m_pSoftVertMap;
    uint16_t* m_pSoftIndices;
    // Handles in m_pIndexBuffers (the chunk count at Create, so the
    // destructor does not need the mesh), blended vertices, refusal.
    int m_nIndexBufferCount;
    int m_nBlendedVertCount;
    int m_bRefused;
};

class cMRHW2_BlendedStripped : public cMeshRenderer
{
public:
    static cModelReplicator m_replModel;   // "MRHW2_BlendedStripped", parent "MeshRenderer"
    static void* CreateModel();

    cMRHW2_BlendedStripped();
    ~cMRHW2_BlendedStripped() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // One blended vertex per mesh vertex, weighted for the mesh's bone 0,
    // the vertex buffer and one index buffer of the whole index array.
    // Raises "Invalid vertex type!\n" for a type other than MESH or TMESH.
    void Create(cMesh* mesh) override;
    // The bone matrices, then one two-matrix DrawBuffer with the matrices of
    // the first chunk's bones (the identity for none), group 0's triangle
    // count and render type. Nothing for a mesh without chunks or groups.
    void Draw(int shader, cBoneStatic* const* bones) override;

    int GetVertexBuffer() const { return m_nVertexBuffer; }
    int GetIndexBuffer() const { return m_nIndexBuffer; }

protected:
    void Release();

    cMeshBlended* m_pMesh;
    int m_nVertexBuffer;
    int m_nIndexBuffer;
    void* m_pVertices;
};
