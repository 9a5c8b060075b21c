// Stand-in of the stream-data mesh's type record (mesh_rsd.h).
#include "model/mesh_rsd.h"

cModelReplicator cMeshRSD::m_replModel("MeshRSD", cMeshRSD::CreateModel, &cMesh::m_replModel);

void* cMeshRSD::CreateModel()
{
    GUARD_BEGIN("cMeshRSD::CreateModel");
    return nullptr;
    GUARD_END;
}
