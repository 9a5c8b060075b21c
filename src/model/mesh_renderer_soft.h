#pragma once
// cMRSW_Blended ("MRSW_Blended"): draws a skinned mesh on the processor.
// Every frame it blends all of the mesh's vertices into the shared output
// area (mesh_skinning.h) and hands each primitive group to the renderer's
// DrawMesh with the identity world matrix. It holds nothing on the device,
// so Update does nothing. Devices without hardware transform and lighting
// draw skinned meshes with it, and every decal mesh of a skinned mesh uses it.
//
// The mesh must fit the work areas: at most SKIN_BONE_MATRICES bones and
// no more vertices than the output area holds (the renderer choice gives
// other meshes no renderer); Draw draws nothing for a mesh that does not.
#include "model/mesh_renderer.h"

class cMRSW_Blended : public cMeshRenderer
{
public:
    static cModelReplicator m_replModel;   // "MRSW_Blended", parent "MeshRenderer"
    static void* CreateModel();

    cMRSW_Blended();
    ~cMRSW_Blended() override {}

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Keeps the mesh (a cMeshBlended or a class derived from it whose
    // indices name its vertices; any other mesh is not drawn).
    void Create(cMesh* mesh) override;
    // Fills the bone matrices, blends every vertex, then one DrawMesh per
    // group with triangles (its indices, index count, triangle count and
    // render type; world i4x4, the mesh's vertex type).
    void Draw(int shader, cBoneStatic* const* bones) override;

    // 1 when the mesh fits the work areas: at most SKIN_BONE_MATRICES bones,
    // a vertex layout the blend takes and no more vertices than the output
    // area holds.
    static int Fits(const cMesh* mesh);

protected:
    cMesh* m_pMesh;
    int m_bDrawable;   // the mesh is skinned and its indices are in range
};
