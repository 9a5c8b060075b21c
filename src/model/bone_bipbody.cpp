// The biped body (pelvis) bone and the compensator bone.
#include "model/bone_bipbody.h"

#include "core/guard.h"
#include "core/memory.h"
#include "model/bone_skeleton.h"
#include "model/model_file.h"
#include "model/model_part.h"

// Two bone kinds that adjust what cBone computes so that biped animation fits. The pelvis bone
// corrects the pose: it lets cBone sample, then scales the vertical offset by a ratio taken from
// the skeleton. The compensator corrects the matrix instead: it lets the hierarchy compute the
// world transform, then overwrites its rotation. Both corrections change fields in place, so each
// depends on the skeleton's dirty marks to know whether the value is new.
cModelReplicator cBoneBipBody::m_replModel("BoneBipBody", cBoneBipBody::CreateModel, &cBone::m_replModel);
cModelReplicator cBoneCompensator::m_replModel("BoneCompensator", cBoneCompensator::CreateModel, &cBone::m_replModel);

float GetBipBodyPelvisHeight(cBoneStatic* bone)
{
    GUARD_BEGIN("GetBipBodyPelvisHeight");
    // The kind is tested before the cast, so null and ordinary bones get the neutral height 1
    // instead of a misread field.
    if (!bone || !bone->IsKindOf(cBoneBipBody::m_replModel))
        return 1.0f;
    return static_cast<cBoneBipBody*>(bone)->GetPelvisHeight();
    GUARD_END;
}

// ---- cBoneBipBody ----------------------------------------------------------------------------------

void* cBoneBipBody::CreateModel()
{
    return ModelCreate<cBoneBipBody>();
}

cBoneBipBody::cBoneBipBody() : m_fPelvisHeight(0.0f) {}

cBoneBipBody::~cBoneBipBody() {}

void cBoneBipBody::Destroy()
{
    GUARD_BEGIN("cBoneBipBody::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneBipBody::GetReplicator() const
{
    return m_replModel;
}

void cBoneBipBody::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneBipBody::Load");
    cBone::Load(file);
    // The height sits directly behind the base record, so the base has to be read first, as Save
    // writes it first.
    file->ReadMem(&m_fPelvisHeight, 4);
    GUARD_END;
}

void cBoneBipBody::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneBipBody::Save");
    cBone::Save(file);
    file->WriteMem(&m_fPelvisHeight, 4);
    GUARD_END;
}

void cBoneBipBody::UpdateAnimation()
{
    GUARD_BEGIN("cBoneBipBody::UpdateAnimation");
    // cBone samples only when the skeleton asks (its animation bit) and a
    // control and part drive the bone; only such a call gives a pose that
    // has not been scaled yet.
    const int fresh = m_pAnimControl && m_pPart && !IsFlagSet(BONE_FLAG_POSE_HELD) &&
                      (!m_pBoneSkel || m_pBoneSkel->IsAnimInvalid(m_nIndexInModel));
    // This call clears the animation mark, so fresh must be worked out before it. With a ratio of
    // 0.8 a sampled y of 1 becomes 0.8; a second call finds the mark clear and leaves 0.8, where
    // scaling again would give 0.64.
    cBone::UpdateAnimation();
    if (fresh && m_pBoneSkel)
        m_vPosRel.y *= m_pBoneSkel->GetPelvisHeight();
    GUARD_END;
}

// ---- cBoneCompensator --------------------------------------------------------------------------------

void* cBoneCompensator::CreateModel()
{
    return ModelCreate<cBoneCompensator>();
}

cBoneCompensator::cBoneCompensator()
{
    SetFlag(BONE_FLAG_VISIBLE);
}

cBoneCompensator::~cBoneCompensator() {}

void cBoneCompensator::Destroy()
{
    GUARD_BEGIN("cBoneCompensator::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBoneCompensator::GetReplicator() const
{
    return m_replModel;
}

const m4x4& cBoneCompensator::GetTM()
{
    GUARD_BEGIN("cBoneCompensator::GetTM");
    if (!IsFlagSet(BONE_FLAG_VISIBLE))
        return cBoneStatic::GetTM();
    if (m_pBoneSkel && m_nIndexInModel < 64 && !m_pBoneSkel->IsTMInvalid(m_nIndexInModel))
        return m_mTM;
    // Called for its effect on m_mTM; the returned reference is not needed.
    cBoneStatic::GetTM();
    if (!m_pBoneSkel || !m_pBoneSkel->GetModel())
        return m_mTM;
    const m3x3 r = GetCompensRot();
    // Only the upper 3x3 part is replaced. Row 3, the position, stays as the hierarchy computed
    // it.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            m_mTM.m[a][b] = r.m[a][b];
    return m_mTM;
    GUARD_END;
}
