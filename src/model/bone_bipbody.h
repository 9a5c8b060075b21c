#pragma once
// Two bones of biped skeletons.
//
// cBoneBipBody ("BoneBipBody"): the pelvis bone of a biped body, named
// "Bip" by convention. Its record holds the pelvis's height above the
// ground in the bind pose; the skeleton compares two skeletons' heights
// (cBoneSkeleton::ComputeRelativePelvisHeight) so that one model's
// animations play on a skin of other proportions, and the bone scales the
// vertical offset of every freshly sampled pose by that ratio.
//
// cBoneCompensator ("BoneCompensator"): a bone whose world orientation does
// not follow the rotations of its ancestors. While active (flag 0x0001,
// set by the constructor and by cBoneSkeleton::ActivateCompensators) its
// world rotation is the compensation rotation (the model's orientation
// turned, combined only with the relative rotations of ancestors named
// "Ctrl..."); its position follows the hierarchy as usual.
#include "model/bone.h"
#include "model/bone_bip_body.h"

class cBoneBipBody : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneBipBody", parent "Bone"
    static void* CreateModel();

    // Pelvis height 0.
    cBoneBipBody();
    ~cBoneBipBody() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The cBone record, then the pelvis height as one f32.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // cBone's sampling; a pose sampled by this call has its relative y
    // multiplied by the skeleton's pelvis-height ratio. A call that finds
    // the pose sampled already changes nothing, so the ratio applies once.
    void UpdateAnimation() override;

    // The clone (cBone's) starts with height 0, as a bone fresh from its
    // class; the pose record does not carry the height either.
    void SetPelvisHeight(float height) { m_fPelvisHeight = height; }
    float GetPelvisHeight() const { return m_fPelvisHeight; }

private:
    float m_fPelvisHeight;
};

class cBoneCompensator : public cBone
{
public:
    static cModelReplicator m_replModel;   // "BoneCompensator", parent "Bone"
    static void* CreateModel();

    // Active (flag 0x0001).
    cBoneCompensator();
    ~cBoneCompensator() override;

    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // Inactive: the plain hierarchical transform (cBoneStatic's). Active in
    // a model's skeleton: that transform with its rotation rows replaced by
    // the compensation rotation (no scale); the position stays. In a
    // definition's skeleton (no model) or without a skeleton: the plain one.
    const m4x4& GetTM() override;
};
