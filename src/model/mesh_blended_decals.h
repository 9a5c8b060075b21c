#pragma once
// cMeshBlendedDecals: the decal mesh of a skinned mesh. Decals on an
// animated model must follow the skin, so a decal copies every source
// triangle it covers into a ring of triangle slots, with texture
// coordinates from the decal square and each copied vertex bound to the
// bones of the source vertex it copies; the ring is then skinned and drawn
// like any skinned mesh, by its own "MRSW_Blended" renderer.
//
//   cMesh* decals = skinned->CreateDecalMesh(0, shader);   // size unused
//   decals->AddDecal(pos, normal, style, bones, -1);        // in bone 0's space
//   decals->Draw(shader, bones);                            // after the model
//
// The ring holds MESH_DECAL_TRIANGLES slots (slot s: vertices 3s .. 3s + 2,
// 32-byte RENDER_VERTEX_MESH vertices, index i = i), written in turn from
// m_nDecalCursor and wrapping to slot 0; unwritten slots are zero vertices
// (zero-area triangles). The source mesh (GetOriginal) must stay as it was
// when the decal mesh was made.
#include "model/mesh_blended.h"

enum
{
    MESH_DECAL_TRIANGLES = 2048,                     // slots of a skinned decal mesh
    MESH_DECAL_VERTICES = 3 * MESH_DECAL_TRIANGLES,  // 6144
    MESH_DECAL_FLOOD = 8,                            // flood-fill stack and neighbour list
};

class cMeshBlendedDecals : public cMeshBlended
{
public:
    static cModelReplicator m_replModel;   // "MeshBlendedDecals", parent "MeshBlended"
    static void* CreateModel();

    cMeshBlendedDecals();
    // Frees the slot sources, then the cMeshBlended data.
    ~cMeshBlendedDecals() override;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Through the renderer (cMesh::Draw).
    void Draw(int shader, tMeshBones bones) override;
    // pos and normal are in the space of the skeleton bone of the source
    // mesh's bone 0; normal points out of the surface and its length scales
    // the probe. Probes the skinned source mesh from pos + 0.01 normal to
    // pos - 0.01 normal for the first triangle it crosses from the front;
    // builds the style's square there (in bind pose); copies the covered
    // triangles that face it into the ring: a flood fill from the hit
    // triangle for a source of one triangle list, every triangle otherwise.
    // 1 when a triangle was hit (even if none was copied), else 0; 0 and no
    // change for a style outside the decal manager's list or a decal mesh
    // without a skinned source. buffer is not used.
    int AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int buffer) override;

    // Entry s: three times the source triangle copied into slot s (its
    // number within its group), 0xFFFF while never written.
    const uint16_t* GetDecalSource() const { return m_pDecalSource; }
    uint16_t GetDecalCursor() const { return m_nDecalCursor; }

protected:
    friend class cMeshBlended;   // CreateDecalMesh makes the ring

    // Source triangle pts (bind pose) with its links tested against the
    // square and copied into the next slot; 1 when it passed the tests.
    int SplitOnTri(const tVect3 pts[3], const uint16_t* indices, const tVertLink links[3], const tVXMesh quad[4],
                   uint16_t triangle);
    // Slot m_nDecalCursor = verts[0], verts[n], verts[n + 1] with the links,
    // each lifted by 0.001 along its normal; nothing for a triangle whose
    // corners' determinant is below 1e-7 in magnitude.
    void AddDecalSplit(const tVXMesh* verts, uint16_t n, const tVect3 pts[3], const uint16_t* indices,
                       const tVertLink links[3], uint16_t triangle);

    uint16_t* m_pDecalSource;
};
