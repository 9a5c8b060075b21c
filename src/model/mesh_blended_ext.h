#pragma once
// cMeshBlendedExt ("MeshBlendedPS2", parent "MeshRigidPS2"): the skinned
// mesh of a console target: the console rigid mesh's separate arrays plus
// up to four bone weights per vertex. Built, queried, saved and compiled by
// the tools; never drawn here and always refused when loading.
//
// Per vertex: four f32 weights (the first 0.0 ends the list) and one u32 of
// four mesh-local bone indices, lowest byte first (byte k goes with weight k).
// Record: the console rigid record's common part, then the raw form (the
// rigid raw data, V x 16 bytes of weights, V x 4 of packed indices) or what
// the compiler hook writes (kind 7, the two arrays as its extra data).
//
// cMeshBlendedExtDecals ("MeshBlendedExtDecals"): its decal mesh type; the
// decal search runs (a hit, and the style's shader taken while the mesh has
// none) but no decal triangle is stored.
#include <cstdint>

#include "model/mesh_rigid_ext.h"

class cMeshBlendedExt : public cMeshRigidExt
{
public:
    static cModelReplicator m_replModel;   // "MeshBlendedPS2", parent "MeshRigidPS2"
    static void* CreateModel();

    cMeshBlendedExt();
    ~cMeshBlendedExt() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    // Always raises "PS2 models cannot be loaded on PC!\n" after the common part.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The bone table, then the root bone: the skeleton index of "Bip" (0 without one).
    void CreateMeshRenderer() override;
    // Four-weight skinned position and normal (normals not renormalised).
    tVect3 GetVertPos(tMeshBones bones, uint16_t index) override;
    using cMeshRigidExt::GetVertPos;
    tVect3 GetVertNor(tMeshBones bones, uint16_t index) override;
    using cMeshRigidExt::GetVertNor;
    int IsVertLinked(uint16_t vertex, uint16_t bone) override;
    int IsTriLinked(const uint16_t* indices, uint16_t bone) override;

    // The bone's current transform with rows 0-2 scaled by s (and, for a
    // bone with a parent, the translation too).
    static void GetBoneNoScaleTM(cBoneStatic* bone, m4x4& out, const tVect3& s);

    // Tools: weights and packed indices of the vertices (zeroed, after Build).
    void BuildWeights();
    float* GetWeightBuffer() const { return m_pWeights; }
    uint32_t* GetBoneIndexBuffer() const { return m_pBoneIndices; }
    int GetRootBone() const { return m_nRootBone; }

protected:
    float* m_pWeights;           // 4 per vertex
    uint32_t* m_pBoneIndices;    // 1 per vertex
    int m_nRootBone;
};

class cMeshBlendedExtDecals : public cMeshBlendedExt
{
public:
    static cModelReplicator m_replModel;   // "MeshBlendedExtDecals", parent "MeshBlendedPS2"
    static void* CreateModel();

    // Forgets the source mesh (never owned).
    ~cMeshBlendedExtDecals() override;
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    // 0 for a style outside the decal manager's list or one whose shader is
    // -1, and when the probe hits no triangle of the source mesh; else 1
    // (nothing is stored; the style's shader becomes the mesh's while it has none).
    int AddDecal(const tVect3& pos, const tVect3& normal, int style, tMeshBones bones, int buffer) override;
    // Makes this a decal mesh of source.
    void SetSource(cMesh* source) { m_pSourceMesh = source; }
};
