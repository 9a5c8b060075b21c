#pragma once
// cModelLOD: one level of detail of a skin: a switching distance and the
// meshes drawn together. Meshes know their level (cMesh::SetParent) and
// reach the skin, its model definition and the skeleton through it. Only the
// fields and the inline accessors are here so far; the level's own work
// (records, cloning, mesh references) completes the class around them.
#include <cstdint>

class cMesh;
class cModelSkin;

class cModelLOD
{
public:
    cModelLOD() : m_pSkin(nullptr), m_fDistance(-1.0f), m_ppMeshes(nullptr), m_nMeshCount(0) {}
    virtual ~cModelLOD() {}
    cModelLOD(const cModelLOD&) = delete;
    cModelLOD& operator=(const cModelLOD&) = delete;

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
