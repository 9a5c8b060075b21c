#pragma once
// cMeshRenderer: the device-side half of a mesh. Every mesh owns at most one
// renderer (cMesh::m_pMeshRenderer); the renderer turns the mesh's data into
// device resources once (Create), draws it every frame with the model's
// bones (Draw) and refreshes its device copy after the mesh's vertices or
// indices changed (Update). The renderer keeps a plain pointer to its mesh
// and never owns it; the mesh destroys its renderer first when it goes.
//
// This root class does nothing in any operation; the concrete renderers
// (rigid, software and hardware skinning) derive from it and register
// under the "MeshRenderer" record, so a mesh picks one by type:
//
//   cMeshRenderer* r = CreateInstance<cMeshRenderer>("MRSW_Blended");
//   r->Create(mesh);
#include "model/model_replicator.h"

class cBoneStatic;
class cMesh;

class cMeshRenderer
{
public:
    typedef cMeshRenderer tModelRoot;
    static cModelReplicator m_replModel;   // "MeshRenderer", no parent
    static void* CreateModel();

    cMeshRenderer() {}
    virtual ~cMeshRenderer() {}
    cMeshRenderer(const cMeshRenderer&) = delete;
    cMeshRenderer& operator=(const cMeshRenderer&) = delete;

    // ---- virtual operations (slot order) -----------------------------------------------------
    // Deletes the object (tracked).
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const;
    // Makes the device resources of the mesh. Root: nothing.
    virtual void Create(cMesh* mesh);
    // Draws the mesh with the render shader of that index; bones is the
    // model's skeleton bone array (one bone per skeleton index). Root: nothing.
    virtual void Draw(int shader, cBoneStatic* const* bones);
    // Copies the mesh's vertices [first, last) into the device copy, or its
    // indices [first, last) of group 0 when indices is not 0. Root: nothing.
    virtual void Update(int first, int last, int indices);

    // ---- non-virtual ---------------------------------------------------------------------------
    // 1 when every index of the mesh names one of its vertices (always so
    // for a loaded mesh); the renderers make nothing of a mesh built in code
    // that breaks this, so no device reads past its vertices.
    static int IndicesInRange(const cMesh* mesh);

    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* typeName) const { return GetReplicator().IsKindOf(typeName); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }
};
