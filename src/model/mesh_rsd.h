#pragma once
// cMeshRSD ("MeshRSD", parent "Mesh"): a mesh whose geometry is not held by
// the mesh but by a render-stream-data object that the stream-data manager
// makes by class name and draws.
//
// Stand-in: only the type record exists so far, so that the type name is
// registered wherever the renderer is (the Direct3D backend reads it through
// GetName). Its create function makes nothing: a model file holding such a
// mesh fails to load it as it fails for a type it does not know, instead of
// reading the record as another kind of mesh. The mesh class proper
// replaces this stand-in and keeps the record.
#include "model/mesh.h"

class cMeshRSD : public cMesh
{
public:
    static cModelReplicator m_replModel;   // "MeshRSD", parent "Mesh"
    // Stand-in: null.
    static void* CreateModel();
};
