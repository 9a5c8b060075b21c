#pragma once
// cMeshRigid: the mesh of a model part that moves as one piece with one
// bone (weapons, props, the unanimated pieces of a character). Its vertices
// (RENDER_VERTEX_MESH, 32 bytes) are stored in the space of its bone, mesh
// bone 0, and drawn with that bone's current transform by a "MRHW_Rigid"
// renderer. cMeshRigidPrelit is the same mesh with a colour per vertex
// (RENDER_VERTEX_TMESH, 36 bytes).
//
// Record: the header, bone list and mesh data of cMesh, in that order; box 0
// bounds the mesh in its bone's space.
//
// Decals: a decal mesh (CreateDecalMesh, always a plain cMeshRigid) is a
// ring of 2n triangle slots that AddDecal(..., -1) fills with the decal
// square cut to the source mesh's triangles; AddDecal(..., buffer) on the
// mesh itself hands the pieces to that buffer of the decal manager instead.
//
//   cMesh* decals = mesh->CreateDecalMesh(100, shader);
//   decals->AddDecal(pos, normal, style, bones, -1);   // pos, normal in bone space
//   decals->Draw(shader, bones);
#include "model/mesh.h"

class cMeshRigid : public cMesh
{
public:
    static cModelReplicator m_replModel;   // "MeshRigid", parent "Mesh"
    static void* CreateModel();

    // A cMesh of one bone.
    cMeshRigid();
    ~cMeshRigid() override {}

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Header, bone list, mesh data.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // With MESHFLAG_SHADOW set: the renderer's Draw when box 0, through the
    // bone's transform followed by shadow, reaches the unit square (x and y
    // ranges of its corners touch [0, 1]); value is not used.
    void DrawShadowed(int shader, tMeshBones bones, m4x4& shadow, float value) override;
    // Resolves the bone table (cMesh), then makes a "MRHW_Rigid" renderer
    // when the mesh has none.
    void CreateMeshRenderer() override;
    using cMesh::GetVertNor;
    using cMesh::GetVertPos;
    // The stored position through the bone's current transform (the
    // identity for a missing bone); the zero vector past the vertices.
    tVect3 GetVertPos(tMeshBones bones, uint16_t index) override;
    // The stored normal through the 3x3 part of the same transform (not
    // renormalised); the zero vector past the vertices.
    tVect3 GetVertNor(tMeshBones bones, uint16_t index) override;
    // RENDER_VERTEX_MESH.
    uint32_t GetVertType() const override;
    // A new cMeshRigid holding n decal squares (2n triangle slots, 6n zeroed
    // 32-byte vertices, index i = i) with this mesh as its source, the
    // shader index (low 16 bits), copies of the bone table and boxes, and
    // its own renderer. Null (logged) for n outside 1 .. MESH_RIGID_DECALS_MAX.
    cMesh* CreateDecalMesh(int n, int shader) override;
    // Places the decal square of the style (pos and normal in the space of
    // the mesh's bone) and cuts it to the triangles it covers: with buffer
    // -1, called on a decal mesh, the pieces go into its ring and its
    // renderer's vertex buffer; otherwise, called on the mesh itself, to
    // that decal-manager buffer. 1 when carried out (whether or not a
    // triangle was covered); 0 for a style outside the decal manager's list
    // or buffer -1 on a mesh that is not a decal mesh, which change nothing.
    int AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int buffer) override;

    uint16_t GetDecalCursor() const { return m_nDecalCursor; }

protected:
    // The square cut to the triangle (positions pos, normals nor), lifted by
    // 0.001 along the normal interpolated at each point, and fanned into
    // AddDecalSplit.
    void SplitOnTri(const tVect3* pos, const tVect3* nor, const tVXMesh* square, int buffer, int value);
    // Triangle (poly[0], poly[i], poly[i + 1]) into slot m_nDecalCursor of
    // the ring (buffer -1), or to the decal manager's buffer.
    void AddDecalSplit(const tVXMesh* poly, uint16_t i, int buffer, int value);
};

class cMeshRigidPrelit : public cMeshRigid
{
public:
    static cModelReplicator m_replModel;   // "MeshRigidPrelit", parent "MeshRigid"
    static void* CreateModel();

    ~cMeshRigidPrelit() override {}
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // RENDER_VERTEX_TMESH.
    uint32_t GetVertType() const override;
};

enum
{
    MESH_RIGID_DECALS_MAX = 10922,   // decal squares of one rigid decal mesh (6n indices fit 16 bits)
};
