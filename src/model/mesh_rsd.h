#pragma once
// cMeshRSD ("MeshRSD", parent "Mesh"): a mesh whose geometry is not held by
// the mesh but by a geometry stream (cRSDGeometry) that the stream-data
// manager makes by class name and that draws itself with the bone matrices
// the mesh hands over. The mesh keeps what every mesh has (level, shader
// index, flags, bone table) and has no vertices, groups or renderer.
//
//   mesh->Create("RSDRigidXBOX", node);   // tools: stream filled from a data item
//   mesh->CreateMeshRenderer();            // resolves the stream's bone names
//   mesh->Draw(shader, bones);
//
// Record: the mesh header {u16 type id, u16 shader index, u16 flags, u16 0},
// the stream class name (string), then the stream's own block. A class the
// manager does not know, one that is no geometry stream, or a block the
// stream refuses fails the load; the stream reads only within the record
// that encloses the mesh. A clone draws through its source's stream.
#include <cstdint>

#include "model/mesh.h"

class cDataItemNode;
class cRSDGeometry;

class cMeshRSD : public cMesh
{
public:
    static cModelReplicator m_replModel;   // "MeshRSD", parent "Mesh"
    static void* CreateModel();

    cMeshRSD();
    // Deletes the stream through the manager.
    ~cMeshRSD() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;

protected:
    // The skeleton index of each stream bone (0xFFFF, silently, for a name
    // the skeleton lacks); always 1.
    int InitBoneLUT() override;

public:
    // Nothing: the boxes come with the stream.
    void GenerateBoundingBoxes() override {}
    // Merges the stream's box k into the initial bound of mesh bone k's bone.
    void UpdateBoundingBoxes(tMeshBones bones) override;
    // Hands the shader, the bones' transforms and inverse bind transforms
    // and the mask of shown bones to the stream (at most 64 bones; a bone
    // the skeleton lacks gets identity matrices and a clear bit).
    void Draw(int shader, tMeshBones bones) override;
    tVect3 GetVertPos(tMeshBones, uint16_t) override { return tVect3(0.0f, 0.0f, 0.0f); }
    tVect3& GetVertPos(uint16_t index) override;
    tVect3 GetVertNor(tMeshBones, uint16_t) override { return tVect3(0.0f, 0.0f, 0.0f); }
    tVect3& GetVertNor(uint16_t index) override;
    tVect2& GetVertTex(uint16_t index) override;
    uint32_t& GetVertCol(uint16_t index) override;
    int IsVertLinked(uint16_t, uint16_t) override { return 1; }

    // Builds the mesh from a data item: the shader named by the first entry's
    // "shader" item joins the skin's default makeup (or is found there), and
    // a stream of the class fills itself from node. 0 when the class is not
    // known or the stream refuses the node (the mesh then draws nothing).
    int Create(const char* streamClass, cDataItemNode* node);
    // The stream drawn: the mesh's own, or its source's for a clone.
    cRSDGeometry* GetStreamData() const;

private:
    cRSDGeometry* m_pStreamData;   // owned, deleted through the manager
    int m_bWarnedBones;            // the 64-bone limit was logged
};
