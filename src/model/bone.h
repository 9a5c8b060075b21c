#pragma once
// cBone: the bone that moves. It adds to cBoneStatic the inverse of its
// bind-pose world transform (for skinning), its rotation as a quaternion,
// the hook-up to an animation control and to a dyna (physics) control, the
// cross-fade start pose, and the model part it belongs to with its index in
// that part. Every ordinary skeleton bone is a cBone; a bone record of an
// unregistered class is read as one.
//
// The controls and the part are owned by others (animations, dyna
// skeletons, parts) and set by them; while a dyna control is set the world
// transform ignores the parent.
#include <cstdint>

#include "math/quat.h"
#include "model/bone_static.h"

class cAnimControl;
class cDynaControl;
class cModelPart;

enum
{
    BONE_POSE_RECORD_SIZE_ANIMATED = 246,   // SaveState bytes of a cBone
};

// The rotation matrix of a quaternion (x, y, z, w).
m3x3 BoneQuatToRot(const tQuat& q);
// The quaternion of a rotation matrix.
tQuat BoneRotToQuat(const m3x3& m);

class cBone : public cBoneStatic
{
public:
    static cModelReplicator m_replModel;   // "Bone", parent "BoneStatic"
    static void* CreateModel();

    cBone();
    ~cBone() override;

    // ---- overrides (slot order) -------------------------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBoneStatic record; then the inverse initial transform becomes
    // the inverse of the world transform just computed.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The 126-byte base record, then the inverse initial transform (64),
    // the rotation quaternion (16), the blend start rotation (16), position
    // (12) and scale (12): 246 bytes.
    void SaveState(cByteStream* stream) const override;
    void RestoreState(cByteStream* stream) override;
    const m4x4& GetInvInitTM() override { return m_mInvInitTM; }
    // The bind-pose world transform: the inverse of GetInvInitTM().
    m4x4 GetInitTM() override;
    void SetInvInitTM(const m4x4& tm) override { m_mInvInitTM = tm; }
    // As the base, with the pose brought up to date first (UpdateAnimation)
    // and the parent ignored while a dyna control holds the bone.
    const m4x4& GetTM() override;
    // As the base; then the part's cached box is stale.
    void InvalidateTM() override;
    // Shadows of the child bones when this bone is visible; none of its own.
    void DrawShadow(int mode) override;
    // Once per invalidation of the bone's animation bit (the part sets it
    // while it plays): the control samples the pose at the part's elapsed
    // time into the relative position, rotation and scale, cross-faded from
    // the blend start pose while the part's time lies in [blend base, blend
    // base + blend time); then the visibility channel. Nothing without a
    // control or part, or with flag 0x0008 (pose held). With a dyna control
    // (which wins) the pose is the control's GetPos(0) and GetRot.
    void UpdateAnimation() override;
    // The control's visibility channel at the part's time (control and part needed).
    void UpdateVisAnimation() override;
    // The cBoneStatic clone with the inverse initial transform and the
    // index in part; controls, part, quaternions and blend state start anew.
    cBoneStatic* Clone(cBoneSkeleton* skeleton, int copyName) override;
    // The first child bone hit (a bone has no geometry of its own).
    cBoneStatic* RayHitBone(const tVect3& start, const tVect3& dir, tVect3& hit, tVect3* localHit) override;
    // The base line, then the child cBones at indent + 2.
    void Dump(int indent) override;

    // ---- added operations (slot order) -----------------------------------------------------------
    // The control drives the bone from now on (not owned). In a skeleton the
    // bone is flagged for sampling, and while its part's blend time is
    // positive a cross-fade starts from the current pose.
    virtual void SetAnimControl(cAnimControl* control);
    // Forgets the control (the animation bit is cleared; the pose stays).
    virtual void ReleaseAnimControl();

    // ---- physics hold (ragdolls) -------------------------------------------------------------------
    // The current world transform becomes the relative one, then the
    // control holds the bone (not owned): GetTM ignores the parent and the
    // relative setters and getters convert from and to world values.
    virtual void SetDynaControl(cDynaControl* control);
    // The bone hangs under its parent again: with flag 0x0080 at its
    // current world pose, else at its bind-pose offset from the parent
    // keeping the orientation physics gave it. Nothing without a control.
    virtual void ReleaseDynaControl();
    // With a parent and a dyna control: world position = parent's + pos.
    void SetPosRel(const tVect3& pos) override;
    tVect3 GetPosRel() override;
    // With a parent and a dyna control: world rotation = rot x parent's.
    void SetRotRel(const m3x3& rot) override;
    using cBoneStatic::SetRotRel;

    // ---- accessors -----------------------------------------------------------------------------
    cAnimControl* GetAnimControl() const { return m_pAnimControl; }
    cDynaControl* GetDynaControl() const { return m_pDynaControl; }
    cModelPart* GetPart() const { return m_pPart; }
    void SetPart(cModelPart* part) { m_pPart = part; }
    unsigned short GetIndexInPart() const { return m_nIndexInPart; }
    // Keeps the low byte.
    void SetIndexInPart(unsigned short index) { m_nIndexInPart = static_cast<uint8_t>(index); }
    const tQuat& GetQuat() const { return m_qRot; }
    const tQuat& GetBlendQuat() const { return m_qBlendRot; }
    const tVect3& GetBlendPos() const { return m_vBlendPos; }
    const tVect3& GetBlendScale() const { return m_vBlendScale; }

protected:
    // The cross-fade at fraction f (clamped to 0 .. 1) from the blend start
    // pose to the pose just sampled.
    void BlendFromStart(float f);
    // After sampling: the cross-fade when d (the part's time since the blend
    // base) lies in [0, T), then the relative rotation rebuilt when the
    // quaternion moved from old by more than 0.00001 in a component.
    void SettlePose(const tQuat& old, float d, float T);

    m4x4 m_mInvInitTM;
    tQuat m_qRot;               // animated relative rotation
    cAnimControl* m_pAnimControl;
    cDynaControl* m_pDynaControl;
    tVect3 m_vBlendPos;         // cross-fade start pose
    tVect3 m_vBlendScale;
    tQuat m_qBlendRot;
    cModelPart* m_pPart;
    uint8_t m_nIndexInPart;
};
