#pragma once
// cModelLOD: one level of detail of a skin: a switching distance and the
// meshes drawn together. Meshes know their level (cMesh::SetParent) and
// reach the skin, its model definition and the skeleton through it.
// Meshes are shared between levels by reference count: a level holds one
// reference of each mesh it lists and releases it when destroyed.
//
// Record (in a skin file's MCT_LODS chunk): u16 type id ("ModelLOD" 0x948B),
// f32 distance, u16 mesh count, the typed mesh records. The creator reads
// the type id (CreateInstance<cModelLOD>(file)); Load starts at the distance.
#include <cstdint>

#include "math/vector.h"
#include "model/model_replicator.h"

class cMesh;
class cModelFileLoad;
class cModelFileSave;
class cModelSkin;

class cModelLOD
{
public:
    typedef cModelLOD tModelRoot;
    static cModelReplicator m_replModel;   // "ModelLOD", no parent
    static void* CreateModel();

    cModelLOD() : m_pSkin(nullptr), m_fDistance(-1.0f), m_ppMeshes(nullptr), m_nMeshCount(0) {}
    // Releases each mesh once (destroying those whose count reaches 0).
    virtual ~cModelLOD();
    cModelLOD(const cModelLOD&) = delete;
    cModelLOD& operator=(const cModelLOD&) = delete;

    // ---- virtual operations (slot order) ---------------------------------------------------
    virtual void Destroy();
    virtual const cModelReplicator& GetReplicator() const { return m_replModel; }
    // From the distance on; a mesh type id that names no mesh class, or a
    // record cut short, raises after a MESHMAN line (the meshes read stay
    // and go with the level).
    virtual void Load(cModelFileLoad* file);
    // Type id, distance, count, meshes (each with regenerated boxes; console
    // meshes get their texture coordinates centred first).
    virtual void Save(cModelFileSave* file) const;

    const char* GetClassType() const { return GetReplicator().GetName(); }
    int IsKindOf(const char* name) const { return GetReplicator().IsKindOf(name); }
    int IsKindOf(const cModelReplicator& type) const { return GetReplicator().IsKindOf(type); }

    // Appends the mesh and makes this level its parent; the level takes over
    // the caller's reference.
    void AddMesh(cMesh* mesh);
    // n null entries (an earlier array is not released).
    void Create(unsigned short n);
    // A level of the same class for the skin, each mesh cloned into it.
    cModelLOD* Clone(cModelSkin* skin) const;
    void SetScale(const tVect3& scale);
    // Takes the first entry equal to mesh out (order kept); the mesh is
    // neither released nor destroyed.
    void RemoveMesh(cMesh* mesh);

    void SetSkin(cModelSkin* skin) { m_pSkin = skin; }
    cModelSkin* GetSkin() const { return m_pSkin; }
    uint16_t GetMeshCount() const { return m_nMeshCount; }
    // Entry i (below the count): no bounds check; setting neither releases
    // the old mesh nor adds a reference.
    cMesh* GetMesh(uint16_t i) const { return m_ppMeshes[i]; }
    void SetMesh(uint16_t i, cMesh* mesh) { m_ppMeshes[i] = mesh; }
    // -1.0: no distance set.
    void SetDistance(float distance) { m_fDistance = distance; }
    float GetDistance() const { return m_fDistance; }

protected:
    cModelSkin* m_pSkin;   // not owned
    float m_fDistance;
    cMesh** m_ppMeshes;    // tracked array of m_nMeshCount entries
    uint16_t m_nMeshCount;
};
