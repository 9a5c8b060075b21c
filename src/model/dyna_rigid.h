#pragma once
// Rigid-body ragdolls. cDynaSkeletonRigid ("DynaSkeletonRigid") keeps one
// rigid body per controlled bone, each with a cylinder geometry that spans
// from its bone towards a second bone, and joints between them. While the
// ragdoll is inactive they live in a private world and a private geometry
// manager; PhysActivate(1) moves them into g_pPhysWorld and g_pPhysCollMan,
// whose step moves them, and PhysDeactivate(1) brings them back (contact
// joints stay with the shared world's pool).
//
// cDynaControlRigid ("DynaRigid") places its body on the animated pose and
// reads its bone's pose back from the body. Record: the "DynaControl"
// fields, s32 body id, s32 geometry id, string second bone name, u32 has
// bone offset, and the offset's three f32 only when that is not 0.
//
// Position exchange: two entries per control, the Euler angles (degrees)
// of its body at 2c and its bone's position at 2c + 1. Indices outside 0 ..
// GetPosCount() - 1 are ignored (GetPos gives the zero vector).
//
// The physics block: the private world's block, then the compound
// geometry's; each geometry finds its body again by id.
#include "model/dyna_control.h"
#include "model/dyna_skeleton.h"

namespace PHYSICS {
class cPhysObjectBone;
class cPhysSkelCtrl;
}
namespace COLLISION_BRUTE {
class cCollGeom;
class cCollComplex;
}

class cDynaControlRigid : public cDynaControl
{
public:
    static cModelReplicator m_replModel;   // "DynaRigid", parent "DynaControl"
    static void* CreateModel();

    cDynaControlRigid();
    // Deletes its geometry and its body (with the body's joints but contact
    // joints) after taking them out of their managers.
    ~cDynaControlRigid() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // Binds the geometry to the body and places the body between the bone
    // and the second bone, turned as the bone. Nothing without body, bone
    // or second bone.
    void Preactivate() override;
    // Not without a body and a geometry.
    void Activate() override;
    void SetCollisionCall(void (*fn)(void*, void*), void* data) override;
    // 0: the bone's position; other: the body's Euler angles in degrees.
    tVect3 GetPos(int what) override;
    // The body's orientation times the bone's x scale.
    void GetRot(m3x3& m) override;
    void SetPos(int what, const tVect3& v) override;
    void Draw() override;
    cDynaControl* Clone(cDynaSkeleton* s) override;

    PHYSICS::cPhysObjectBone* GetPhysModel() const { return m_pBody; }
    COLLISION_BRUTE::cCollGeom* GetCollModel() const { return m_pGeom; }
    void SetPhysModelId(int id) { m_nBodyId = id; }
    void SetCollModelId(int id) { m_nGeomId = id; }
    void SetBone2Name(const char* name) { SetOwnedString(m_szBone2Name, name); }
    const char* GetBone2Name() const { return m_szBone2Name; }
    // The offset when it applies, else the zero vector.
    tVect3 GetBoneOffset() const;
    // Below 0.0001 long: no offset (silently); else logs "Setting offset".
    void SetBoneOffset(const tVect3& v);
    // Body and geometry scaled by the bone's x scale.
    void Rescale();

private:
    // The cylinder's world axis and half length; zero without a cylinder.
    void CylinderHalf(tVect3& axis, float& half) const;

    PHYSICS::cPhysObjectBone* m_pBody;
    COLLISION_BRUTE::cCollGeom* m_pGeom;
    char* m_szBone2Name;
    int m_nBodyId;
    int m_nGeomId;
    int m_bHasOffset;
    tVect3 m_vOffset;
};

class cDynaSkeletonRigid : public cDynaSkeleton
{
public:
    static cModelReplicator m_replModel;   // "DynaSkeletonRigid", parent "DynaSkeletonBase"
    static void* CreateModel();

    cDynaSkeletonRigid();
    ~cDynaSkeletonRigid() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override { return m_replModel; }
    cPhysicsBaseClass* GetPhysModel() const override;
    cCollisionBaseClass* GetCollModel() const override;
    // The first control's GetPos(0).
    tVect3 GetPhysModelPos() override;
    void SavePhysCollConnections(cByteStream*) const override {}
    void LoadPhysCollConnections(cByteStream* stream) const override;
    // The union of the controls' geometry bounds.
    void GetAABB(tAABB& box) override;
    void Create(cByteStream& stream) override;
    void Rescale() override;
    void PhysActivate(int simulate) override;
    void PhysDeactivate(int simulate) override;
    // impulse x 10 at the point on the body of "BipPelvis".
    void Impulse(const tVect3& point, const tVect3& impulse, float radius) override;
    int GetPosCount() override { return 2 * int(m_nPosCount); }
    tVect3 GetPos(int i) override;
    void SetPos(int i, const tVect3& p) override;
    int CreatePhysModel(unsigned int flags) override;

    PHYSICS::cPhysSkelCtrl* GetSkelCtrl() const { return m_pSkelCtrl; }
    COLLISION_BRUTE::cCollComplex* GetCollComplex() const { return m_pCollComplex; }

private:
    void ReleaseModels();

    PHYSICS::cPhysSkelCtrl* m_pSkelCtrl;
    COLLISION_BRUTE::cCollComplex* m_pCollComplex;
};
