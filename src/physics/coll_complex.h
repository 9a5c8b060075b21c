#pragma once
// Geometries that hold other geometries. cCollTxGeom places one wrapped
// geometry relative to its own position and rotation; cCollComplex is a
// geometry and a manager at once: a physics-driven skeleton keeps its bone
// geometries in one while its physics is off and moves them into
// g_pPhysCollMan (AddGeom) when it comes on. Neither has colliders, so
// neither makes contacts itself.
#include "physics/coll_geom.h"
#include "physics/coll_man.h"

namespace COLLISION_BRUTE {

class cCollTxGeom : public cCollGeom
{
public:
    cCollTxGeom();
    // Frees the wrapped geometry's placement storage (it keeps null
    // pointers and can be placed by pointer again); the geometry lives on.
    ~cCollTxGeom() override;

    // Wraps g: its current placement becomes its local placement, kept
    // here, and g gets placement storage of its own (reused when g already
    // has it) that GetBound fills with the world placement.
    void SetGeometry(cCollGeom* g);
    cCollGeom* GetGeometry() const { return m_pGeom; }
    // The wrapped geometry's placement relative to the wrapper (4 and 12 floats).
    void SetLocalPlacement(const float* pos, const float* rot);
    const float* GetLocalPos() const { return m_localPos; }
    const float* GetLocalRot() const { return m_localRot; }
    // The wrapped geometry's bound at world = R local + p, R Q; the empty
    // bound without one. Repeated calls agree.
    tAABB& GetBound() override;
    tCollider GetColliderFn(unsigned) override { return nullptr; }

protected:
    void ComputeTransform();

private:
    cCollGeom* m_pGeom;
    float* m_pStorage;   // 16 floats: the wrapped geometry's world position, then rotation
    float m_localPos[4];
    float m_localRot[12];
};

class cCollComplex : public cCollGeom, public cCollMan
{
public:
    cCollComplex();
    ~cCollComplex() override;
    // The embedded manager's block: the members, not the compound's own record.
    int Load(cByteStream* stream) override;
    int Save(cByteStream* stream) override;
    // The union of the members' bounds, rebuilt on every call.
    tAABB& GetBound() override;
    using cCollGeom::Draw;
};

} // namespace COLLISION_BRUTE
