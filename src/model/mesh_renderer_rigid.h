#pragma once
// cMRHW_Rigid ("MRHW_Rigid"): the renderer of a rigid mesh. It keeps the
// mesh in static device buffers, one vertex buffer and one 16-bit index
// buffer per primitive group (consecutive ranges of the mesh's indices),
// and draws each group with the current transform of the skeleton bone of
// the mesh's bone 0 as world matrix.
//
//   cMeshRenderer* r = CreateInstance<cMeshRenderer>("MRHW_Rigid");
//   r->Create(mesh);            // needs the global render
//   r->Draw(shader, bones);     // every frame
//   r->Update(5, 9, 0);         // after vertices 5-8 changed
//
// Without the global render nothing is made or drawn.
#include "model/mesh_renderer.h"

class cMRHW_Rigid : public cMeshRenderer
{
public:
    static cModelReplicator m_replModel;   // "MRHW_Rigid", parent "MeshRenderer"
    static void* CreateModel();

    cMRHW_Rigid();
    // Deletes the buffers while render exists.
    ~cMRHW_Rigid() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The vertex buffer (buffer kind of the mesh's vertex type) from the
    // mesh's vertices, then one index buffer per group. A mesh of a vertex
    // type the render tables do not cover gets no vertex buffer.
    void Create(cMesh* mesh) override;
    // One DrawBuffer per group with triangles: the bone's current transform
    // (the identity for a missing bone), the group's triangle count and
    // render type.
    void Draw(int shader, cBoneStatic* const* bones) override;
    // Vertices [first, last) into the vertex buffer at first x vertex size,
    // or, when indices is not 0, indices [first, last) into group 0's index
    // buffer at first x 2. The range is cut to what the buffer holds.
    void Update(int first, int last, int indices) override;

    int GetVertexBuffer() const { return m_nVertexBuffer; }
    // The index buffer of a group; -1 for none.
    int GetIndexBuffer(int group) const
    {
        return group >= 0 && group < m_nIndexBufferCount ? m_pIndexBuffers[group] : -1;
    }

protected:
    // Deletes the buffers (while render exists) and frees the handle array.
    void Release();

    int m_nVertexBuffer;
    int* m_pIndexBuffers;
    cMesh* m_pMesh;
    // Handles in m_pIndexBuffers: the group count at Create, so the
    // destructor does not need the mesh.
    int m_nIndexBufferCount;
};
