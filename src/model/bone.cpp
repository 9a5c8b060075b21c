// cBone: bind pose, quaternion conversions, clone, pose record.
#include "model/bone.h"
#include "model/dyna_control.h"

#include <cmath>

#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "model/anim_control.h"
#include "model/anim_math.h"
#include "model/bone_skeleton.h"
#include "model/model_part.h"
#include "model/model_util.h"

// Keeps a bone's relative pose current and turns it into a world matrix on demand. GetTM pulls the
// work in: UpdateAnimation refreshes position, rotation and scale from the physics or animation
// control, then UpdateTM builds the matrix. The skeleton holds two dirty marks per bone, one for
// the sampled pose and one for the matrix, and a pose change has to set the matching one. Rotation
// lives twice, as m_qRot for sampling and blending and as m_mRotRel for the matrix. Under a dyna
// control the relative fields hold world values.
cModelReplicator cBone::m_replModel("Bone", cBone::CreateModel, &cBoneStatic::m_replModel);

namespace {

void WriteQuat(cByteStream* stream, const tQuat& q)
{
    stream->WriteFloat(q.x);
    stream->WriteFloat(q.y);
    stream->WriteFloat(q.z);
    stream->WriteFloat(q.w);
}

void ReadQuat(cByteStream* stream, tQuat& q)
{
    q.x = stream->ReadFloat(q.x);
    q.y = stream->ReadFloat(q.y);
    q.z = stream->ReadFloat(q.z);
    q.w = stream->ReadFloat(q.w);
}

void WriteVect(cByteStream* stream, const tVect3& v)
{
    for (int i = 0; i < 3; ++i)
        stream->WriteFloat(v[i]);
}

void ReadVect(cByteStream* stream, tVect3& v)
{
    for (int i = 0; i < 3; ++i)
        v[i] = stream->ReadFloat(v[i]);
}

}   // namespace

// ---- quaternions -------------------------------------------------------------------------------

namespace {

// The rotation matrix of a quaternion, for the guarded form and the
// per-frame path alike.
inline m3x3 QuatRows(const tQuat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The rows are the images of the x, y and z axes, for row vectors multiplied from the left. A
    // unit quaternion is assumed; nothing is normalized here. A quarter turn about z, (0, 0,
    // 0.7071, 0.7071), gives the first row (0, 1, 0): x turns to y.
    return m3x3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w),   //
                2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w),   //
                2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y));
}

}   // namespace

m3x3 BoneQuatToRot(const tQuat& q)
{
    GUARD_BEGIN("BoneQuatToRot");
    return QuatRows(q);
    GUARD_END;
}

tQuat BoneRotToQuat(const m3x3& m)
{
    GUARD_BEGIN("BoneRotToQuat");
    tQuat q;
    // For a rotation matrix the trace is 4 * w * w - 1, so a positive t means w is at least 0.5 in
    // size and s is above 1. The quarter turn about z has trace 1: s = 1.4142, h = 0.3536, w =
    // 0.7071 and z = 0.3536 * 2 = 0.7071.
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0f)
    {
        const float s = std::sqrt(t + 1.0f);
        const float h = 0.5f / s;
        q.w = s * 0.5f;
        q.x = h * (m[1][2] - m[2][1]);
        q.y = h * (m[2][0] - m[0][2]);
        q.z = h * (m[0][1] - m[1][0]);
        return q;
    }
    // With w small, the largest diagonal entry picks the largest of x, y and z, which keeps s at
    // about 1 or more for a rotation matrix. A half turn about x has the diagonal 1, -1, -1: i =
    // 0, s = 2, x = 1 and the rest 0.
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i])
        i = 2;
    // j and k follow i cyclically, so i = 2 gives 0 and 1; this order gives w the same sign
    // convention as the branch above.
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    float c[3];
    c[i] = s * 0.5f;
    // A zero s (no rotation matrix) leaves the other components 0.
    const float h = s != 0.0f ? 0.5f / s : 0.0f;
    c[j] = h * (m[j][i] + m[i][j]);
    c[k] = h * (m[k][i] + m[i][k]);
    q.x = c[0];
    q.y = c[1];
    q.z = c[2];
    q.w = h * (m[j][k] - m[k][j]);
    return q;
    GUARD_END;
}

// ---- construction ------------------------------------------------------------------------------

void* cBone::CreateModel()
{
    return ModelCreate<cBone>();
}

cBone::cBone()
    : m_mInvInitTM(i4x4),
      m_qRot(nullQuat),
      m_pAnimControl(nullptr),
      m_pDynaControl(nullptr),
      m_vBlendPos(nullVect),
      m_vBlendScale(nullVect),
      m_qBlendRot(nullQuat),
      m_pPart(nullptr),
      m_nIndexInPart(BONE_INDEX_NONE)
{
}

cBone::~cBone() {}

void cBone::Destroy()
{
    GUARD_BEGIN("cBone::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cBone::GetReplicator() const
{
    return m_replModel;
}

// ---- records -----------------------------------------------------------------------------------

void cBone::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBone::Load");
    cBoneStatic::Load(file);
    // The bind matrix is taken from the pose just read, so this has to follow the base record and
    // precede any control that moves the bone.
    m_mInvInitTM = ModelMatInv(GetTM());
    GUARD_END;
}

void cBone::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBone::Save");
    cBoneStatic::Save(file);
    GUARD_END;
}

void cBone::SaveState(cByteStream* stream) const
{
    GUARD_BEGIN("cBone::SaveState");
    cBoneStatic::SaveState(stream);
    // RestoreState reads these fields back in exactly this order. Controls and part are pointers
    // and stay out of the record, so they have to be set separately after a restore.
    for (int k = 0; k < 16; ++k)
        stream->WriteFloat(m_mInvInitTM.Elem(k));
    WriteQuat(stream, m_qRot);
    WriteQuat(stream, m_qBlendRot);
    WriteVect(stream, m_vBlendPos);
    WriteVect(stream, m_vBlendScale);
    GUARD_END;
}

void cBone::RestoreState(cByteStream* stream)
{
    GUARD_BEGIN("cBone::RestoreState");
    cBoneStatic::RestoreState(stream);
    for (int k = 0; k < 16; ++k)
        m_mInvInitTM.Elem(k) = stream->ReadFloat(m_mInvInitTM.Elem(k));
    ReadQuat(stream, m_qRot);
    ReadQuat(stream, m_qBlendRot);
    ReadVect(stream, m_vBlendPos);
    ReadVect(stream, m_vBlendScale);
    GUARD_END;
}

// ---- transforms --------------------------------------------------------------------------------

m4x4 cBone::GetInitTM()
{
    GUARD_BEGIN("cBone::GetInitTM");
    return ModelMatInv(GetInvInitTM());
    GUARD_END;
}

const m4x4& cBone::GetTM()
{
    GUARD_BEGIN("cBone::GetTM");
    // A valid matrix returns at once without a look at the animation mark, so a new pose is picked
    // up only if the matrix is invalidated too; SetAnimControl does both. Bones with index 64 and
    // up never take this shortcut and are recomputed on each call.
    if (m_pBoneSkel && m_nIndexInModel < 64 && !m_pBoneSkel->IsTMInvalid(m_nIndexInModel))
        return m_mTM;
    // Sampling calls InvalidateTM, so it has to come before ValidateOwnTM; the other way round the
    // fresh matrix would be marked stale again.
    UpdateAnimation();
    UpdateTM(m_pDynaControl != nullptr || IsFlagSet(BONE_FLAG_ABSOLUTE));
    ValidateOwnTM();
    return m_mTM;
    GUARD_END;
}

void cBone::InvalidateTM()
{
    GUARD_BEGIN("cBone::InvalidateTM");
    cBoneStatic::InvalidateTM();
    if (m_pPart)
        m_pPart->InvalidateBound();
    GUARD_END;
}

// ---- animation -----------------------------------------------------------------------------------

void cBone::SetAnimControl(cAnimControl* control)
{
    GUARD_BEGIN("cBone::SetAnimControl");
    m_pAnimControl = control;
    if (!m_pBoneSkel)
        return;
    m_pBoneSkel->InvalidateAnim(m_nIndexInModel);
    InvalidateTM();
    // A bone outside any part has no blend time: no cross-fade.
    if (m_pPart && m_pPart->GetBlendTime() > 0.0f)
    {
        // The fade start is a snapshot of the relative pose. The quaternion is rebuilt from the
        // matrix because SetRotRel changes only the matrix, and m_qRot could otherwise describe an
        // older rotation.
        m_vBlendPos = m_vPosRel;
        m_qRot = BoneRotToQuat(m_mRotRel);
        m_qBlendRot = m_qRot;
        m_vBlendScale = m_vScaleRel;
    }
    GUARD_END;
}

void cBone::ReleaseAnimControl()
{
    GUARD_BEGIN("cBone::ReleaseAnimControl");
    if (!m_pAnimControl)
        return;
    if (m_pBoneSkel)
        m_pBoneSkel->ValidateAnim(m_nIndexInModel);
    m_pAnimControl = nullptr;
    GUARD_END;
}

// ---- physics hold ------------------------------------------------------------------------------

void cBone::SetDynaControl(cDynaControl* control)
{
    GUARD_BEGIN("cBone::SetDynaControl");
    // The world pose has to be read before the control is set; afterwards GetTM would ignore the
    // parent while the fields still held parent-relative values.
    SetTM(GetTM());
    m_pDynaControl = control;
    GUARD_END;
}

void cBone::ReleaseDynaControl()
{
    GUARD_BEGIN("cBone::ReleaseDynaControl");
    if (!m_pDynaControl)
        return;
    // The control stays set until the end, so each GetTM of this bone below still gives the world
    // pose under physics.
    m4x4 w, rel;
    if (IsFlagSet(BONE_FLAG_RELEASE_KEEP))
    {
        w = GetTM();
        // Local is world times the inverse of the parent's world. With translations only, a bone
        // at (5, 2, 0) under a parent at (3, 0, 0) gets (2, 2, 0).
        if (m_pParent)
            Mul4x4(m4x4(GetTM()), ModelMatInv(m_pParent->GetTM()), w);
        m_vPosRel = w.Row(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m_mRotRel[r][c] = w[r][c];
    }
    else
    {
        // Two matrices are mixed: w is the bind-pose local transform and supplies the offset,
        // while rel is the current local transform and supplies only the rotation.
        const m4x4 init = GetInitTM();
        if (m_pParent)
            Mul4x4(init, m4x4(m_pParent->GetInvInitTM()), w);
        else
            w = init;
        rel = GetTM();
        if (m_pParent)
            Mul4x4(m4x4(GetTM()), ModelMatInv(m_pParent->GetTM()), rel);
        m_vPosRel = w.Row(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m_mRotRel[r][c] = rel[r][c];
    }
    // The matrix was written directly, so the quaternion is brought in line; the next sample is
    // compared with it.
    m_qRot = BoneRotToQuat(m_mRotRel);
    m_pDynaControl = nullptr;
    GUARD_END;
}

void cBone::SetPosRel(const tVect3& pos)
{
    GUARD_BEGIN("cBone::SetPosRel");
    InvalidateTM();
    // While held, m_vPosRel is a world position. The parent's rotation is not applied: a parent at
    // (0, 1, 0) and pos (0, 0.5, 0) store (0, 1.5, 0), and GetPosRel subtracts the parent's
    // position again.
    m_vPosRel = (m_pParent && m_pDynaControl) ? m_pParent->GetPos() + pos : pos;
    GUARD_END;
}

tVect3 cBone::GetPosRel()
{
    GUARD_BEGIN("cBone::GetPosRel");
    return (m_pParent && m_pDynaControl) ? m_vPosRel - m_pParent->GetPos() : m_vPosRel;
    GUARD_END;
}

void cBone::SetRotRel(const m3x3& rot)
{
    GUARD_BEGIN("cBone::SetRotRel");
    InvalidateTM();
    if (m_pParent && m_pDynaControl)
        Mul3x3Plain(rot, m_pParent->GetRot(), m_mRotRel);
    else
        m_mRotRel = rot;
    GUARD_END;
}

void cBone::UpdateAnimation()
{
    GUARD_BEGIN("cBone::UpdateAnimation");
    if (m_pBoneSkel)
    {
        if (!m_pBoneSkel->IsAnimInvalid(m_nIndexInModel))
            return;   // sampled since the part last asked
        // The mark is cleared before sampling, so a nested call during Transform returns early
        // instead of sampling again. A bone without a skeleton has no mark and goes on to its
        // control at each call.
        m_pBoneSkel->ValidateAnim(m_nIndexInModel);
    }
    if (m_pDynaControl)
    {
        InvalidateTM();
        m_vPosRel = m_pDynaControl->GetPos(0);
        m_pDynaControl->GetRot(m_mRotRel);
        return;
    }
    // A control needs the part's times; a bone given one outside a part
    // keeps its pose.
    if (!m_pAnimControl || !m_pPart || IsFlagSet(BONE_FLAG_POSE_HELD))
        return;
    InvalidateTM();
    // Transform overwrites m_qRot, and SettlePose needs the previous value to tell whether the
    // matrix must be rebuilt.
    const tQuat old = m_qRot;
    const float t = m_pPart->GetAnimElapsedTime();
    m_pAnimControl->Transform(t, m_vPosRel, m_qRot, m_vScaleRel, this);
    SettlePose(old, t - m_pPart->GetBlendBase(), m_pPart->GetBlendTime());
    m_pAnimControl->TransformVis(t, this);
    GUARD_END;
}

// Out of the guarded body: the arithmetic runs in a function without an
// exception region of its own, which the compiler schedules more freely.
__attribute__((noinline, flatten)) void cBone::SettlePose(const tQuat& old, float d, float T)
{
    // With d = 0.1 and T = 0.4 the fraction is 0.25. A blend time of 0 cannot pass both tests, so
    // the division never sees it.
    if (d >= 0.0f && d < T)
        BlendFromStart(d / T);
    if (std::fabs(m_qRot.x - old.x) > 0.00001f || std::fabs(m_qRot.y - old.y) > 0.00001f ||
        std::fabs(m_qRot.z - old.z) > 0.00001f || std::fabs(m_qRot.w - old.w) > 0.00001f)
        m_mRotRel = QuatRows(m_qRot);
}

void cBone::BlendFromStart(float f)
{
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    // A start of 1 and a sample of 3 give 1.5 at f = 0.25. The sample is overwritten in place, so
    // this may run only once per sample.
    m_vPosRel = m_vBlendPos + f * (m_vPosRel - m_vBlendPos);
    // The sampled rotation from f above 0.99999 on; the shorter arc from
    // the start rotation before (q and -q are one rotation).
    if (!(f > 0.99999f))
        m_qRot = anim_math_detail::Slerp(m_qBlendRot, m_qRot, f);
    m_vScaleRel = m_vBlendScale + f * (m_vScaleRel - m_vBlendScale);
}

void cBone::UpdateVisAnimation()
{
    GUARD_BEGIN("cBone::UpdateVisAnimation");
    // The animation mark is left alone, so a pose that is still due gets sampled later as usual.
    if (m_pAnimControl && m_pPart)
        m_pAnimControl->TransformVis(m_pPart->GetAnimElapsedTime(), this);
    GUARD_END;
}

// ---- recursion over the children -----------------------------------------------------------------

void cBone::DrawShadow(int mode)
{
    GUARD_BEGIN("cBone::DrawShadow");
    if (!IsFlagSet(BONE_FLAG_VISIBLE) || !m_pBoneSkel)
        return;
    // Children are found by scanning the whole skeleton for bones whose parent is this one. The
    // return above therefore also drops what hangs below a hidden bone.
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->GetParent() == this)
            bone->DrawShadow(mode);
    }
    GUARD_END;
}

cBoneStatic* cBone::RayHitBone(const tVect3& start, const tVect3& dir, tVect3& hit, tVect3* localHit)
{
    GUARD_BEGIN("cBone::RayHitBone");
    if (!m_pBoneSkel)
        return nullptr;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        if (bone->GetParent() != this)
            continue;
        // The search ends at the first child that reports a hit, in skeleton index order, which
        // need not be the hit nearest to start.
        if (cBoneStatic* found = bone->RayHitBone(start, dir, hit, localHit))
            return found;
    }
    return nullptr;
    GUARD_END;
}

void cBone::Dump(int indent)
{
    GUARD_BEGIN("cBone::Dump");
    cBoneStatic::Dump(indent);
    if (!m_pBoneSkel)
        return;
    for (unsigned i = 0; i < m_pBoneSkel->GetBoneCount(); ++i)
    {
        cBoneStatic* bone = m_pBoneSkel->GetBone(int(i));
        // A child of another kind is left out together with everything below it.
        if (bone->GetParent() == this && bone->IsKindOf(cBone::m_replModel))
            bone->Dump(indent + 2);
    }
    GUARD_END;
}

cBoneStatic* cBone::Clone(cBoneSkeleton* skeleton, int copyName)
{
    GUARD_BEGIN("cBone::Clone");
    cBoneStatic* clone = cBoneStatic::Clone(skeleton, copyName);
    if (clone && clone->IsKindOf(cBone::m_replModel))
    {
        cBone* bone = static_cast<cBone*>(clone);
        // Copied rather than derived, since the source may be in mid-animation and its current
        // pose would give a different inverse.
        bone->m_mInvInitTM = m_mInvInitTM;
        bone->m_nIndexInPart = m_nIndexInPart;
    }
    return clone;
    GUARD_END;
}
