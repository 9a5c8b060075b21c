// cModelPart: bound boxes, ray hits on the bones' boxes, compensators.
#include "core/guard.h"
#include "core/strings.h"
#include "math/box.h"
#include "math/intersect.h"
#include "math/matrix.h"
#include "math/shapes.h"
#include "model/anim_keyframe.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_def.h"
#include "model/model_part.h"
#include "model/model_util.h"

namespace {

// At least two of the three extents are 0.0001 or more.
int IsUsableBox(const tAABB& box)
{
    // Counting extents lets a flat plate pass but not a line or a point: sizes 2, 0.5 and 0 give
    // two wide axes and are usable, while 2, 0 and 0 give one and are not.
    int wide = 0;
    for (int k = 0; k < 3; ++k)
        if (box.max[k] - box.min[k] >= 0.0001f)
            ++wide;
    return wide >= 2;
}

// The compensation matrix: rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
const m3x3 kCompensation(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

}   // namespace

void cModelPart::InvalidateBound()
{
    // A part without a model returns here with its cached box untouched.
    if (!m_pModel)
        return;
    // The emptied box is what makes the next GetBound measure the bones again; there is no
    // separate dirty flag.
    m_bound.Init();
    m_pModel->SetFlag(BONE_FLAG_TM_CHANGED);
}

// Merges the bones' boxes first and transforms only the merged box, so the result can be looser
// than the bones themselves. A 1 x 1 square turned by 45 degrees, for example, comes back about
// 1.41 wide.
void cModelPart::CalcBound(tAABB& box, const m4x4& m)
{
    GUARD_BEGIN("cModelPart::CalcBound");
    tAABB all;
    all.Init();
    for (unsigned i = 0; i < m_wBoneCount; ++i)
    {
        tAABB b;
        m_pBones[i]->GetBound(b);
        if (IsUsableBox(b))
            all.Add(b);
    }
    // Also the way out for a part without bones, since nothing was added to the merged box.
    if (!IsUsableBox(all))
    {
        box.Init();
        return;
    }
    tVect3 corners[8];
    AABB2OOBB(all, corners, m);
    // Seeding with a corner drops whatever the caller's box held before.
    box.min = box.max = corners[0];
    for (int i = 1; i < 8; ++i)
        box.Add(corners[i]);
    if (IsUsableBox(box))
        NormalizeAABB(box);
    GUARD_END;
}

void cModelPart::GetBound(tAABB& box)
{
    GUARD_BEGIN("cModelPart::GetBound");
    // A box sampled from the animation depends on the elapsed time, so it goes straight to the
    // caller and never into the cache.
    if (cModelAnimBone* current = GetCurrentBoneAnim())
        if (current->GetBound(box, m_fAnimElapsedTime))
            return;
    if (!m_wBoneCount)
    {
        box.Init();
        return;
    }
    // The bones are measured only while the cached box is unusable. Without a base bone there is
    // no space to measure in, and the cached box is returned as it stands.
    if (!IsUsableBox(m_bound) && m_pBaseBone)
    {
        const m4x4 toBase = ModelMatInv(m_pBaseBone->GetTM());
        tAABB computed;
        CalcBound(computed, toBase);
        m_bound = computed;   // the bones' sampling above empties the cache
    }
    box = m_bound;
    GUARD_END;
}

cBoneStatic* cModelPart::RayHitBone(const tVect3& start, const tVect3& dir, tVect3& hit, tVect3* localHit)
{
    GUARD_BEGIN("cModelPart::RayHitBone");
    _tRay ray;
    MakeRay(start, start + dir, ray);
    // dir is not normalised, so the reach scales with it: a dir of length 2 searches 2000 units.
    // That length is also the first distance to beat, so a hit at or beyond it is ignored, and a
    // zero dir hits nothing.
    hit = start + 1000.0f * dir;
    float nearest = VectLen(hit - start);
    cBoneStatic* result = nullptr;
    for (unsigned i = 0; i < m_wBoneCount; ++i)
    {
        cBone* bone = m_pBones[i];
        tVect3 c[8];
        bone->GetBound(c);
        // The corner order of the bone box matters here: corners 1, 4 and 3 are taken as the
        // neighbours of corner 0, and corner 6 as the one diagonally opposite, which gives the
        // centre.
        const tVect3 e0 = c[0] - c[1], e1 = c[0] - c[4], e2 = c[0] - c[3];
        const float l0 = VectLen(e0), l1 = VectLen(e1), l2 = VectLen(e2);
        // This also protects the divisions by the edge lengths below. It is stricter than the
        // bounds code, where a box flat along one axis still counts.
        if (l0 == 0.0f || l1 == 0.0f || l2 == 0.0f)
            continue;   // no volume: never hit
        _tBox box;
        box.centre = 0.5f * (c[0] + c[6]);
        box.axes.SetRow(0, (1.0f / l0) * e0);
        box.axes.SetRow(1, (1.0f / l1) * e1);
        box.axes.SetRow(2, (1.0f / l2) * e2);
        box.half = tVect3(0.5f * l0, 0.5f * l1, 0.5f * l2);
        TransformBox(box);
        tVect3 p;
        if (!RayInBox(ray, box, p))
            continue;
        const float distance = VectLen(p - start);
        if (!(distance < nearest))
            continue;   // a tie keeps the earlier bone
        nearest = distance;
        result = bone;
        hit = p;
        // Rewritten for every closer bone, so it ends up matching the returned one; without a hit
        // the caller's value is left alone.
        if (localHit)
        {
            tVect3 inBone;
            VectMul4x4(p, ModelMatInv(bone->GetTM()), inBone);
            VectMul4x4(inBone, bone->GetInvInitTM(), *localHit);
        }
    }
    return result;
    GUARD_END;
}

void cModelPart::CreateCompensator(cModelDef* def, const char* boneName, cModelAnimBone* anim,
                                   cModelAnimBone* source)
{
    GUARD_BEGIN("cModelPart::CreateCompensator");
    cBoneSkeleton* skeleton = def ? def->GetBoneSkel() : nullptr;
    cBoneStatic* bone = skeleton ? skeleton->GetBone(boneName) : nullptr;
    if (!bone || !anim)
        return;
    if (source)
    {
        // Only a cBone carries an index in its part; any other bone kind gets BONE_INDEX_NONE and
        // is refused below.
        const unsigned index = bone->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(bone)->GetIndexInPart()
                                                                   : unsigned(BONE_INDEX_NONE);
        if (index == BONE_INDEX_NONE || index >= anim->GetControlCount())
        {
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Could not compensate: bone %s lies outside any part or past the %u slots of "
                                    "animation %s\n",
                                    boneName, unsigned(anim->GetControlCount()), anim->GetName() ? anim->GetName() : "");
            return;
        }
        anim->SetControl(int(index), source->GetControl(int(index)));
        return;
    }
    const char* name = m_szName ? m_szName : "";
    // Cleared before the lookup so that a failed search cannot leave the earlier base bone in use.
    m_pBaseBone = nullptr;
    cBoneStatic* base = skeleton->GetBone(m_szBaseBoneName);
    if (base && base->IsKindOf(cBone::m_replModel))
        m_pBaseBone = static_cast<cBone*>(base);
    if (!m_pBaseBone)
        ENGINE_ERROR(CH_MESHMAN, "Could not find base bone to compensate part %s!\n", name);
    if (!m_pBaseBone->GetParent())
        ENGINE_ERROR(CH_MESHMAN, "Could not compensate. Base of part %s is the root!\n", name);
    // The steps below pose the definition's own skeleton, so its state is saved here and restored
    // once the parts are stopped.
    skeleton->SaveState();
    const int parts = def->GetPartCount();
    for (int p = 0; p < parts; ++p)
    {
        cModelPart* part = def->GetPart(p);
        if (!part)
            continue;
        // Parts are matched by animation name, as each has its own list and indices. A blend time
        // of 0 avoids the automatic cross-fade, which would mix another pose into the samples. A
        // part lacking the animation is accepted unless it lies above the base bone, where its
        // motion would be missing from the matrix.
        const int index = part->GetAnimIndex(anim->GetName());
        if (index >= 0)
            part->SetAnim(index, 0.0f, 0.0f);
        else if (part != this && m_pBaseBone->FindReversed(part->m_szBaseBoneName))
            ENGINE_ERROR(CH_MESHMAN, "Could not compensate. Parent part %s of part %s doesn't have animation %s!\n",
                         part->m_szName ? part->m_szName : "", name, anim->GetName() ? anim->GetName() : "");
    }
    cAnimControl* control = m_pBaseBone->GetAnimControl();
    if (control && control->IsKindOf(cAnimKeyFrame::m_replModel))
    {
        cAnimKeyFrame* keys = static_cast<cAnimKeyFrame*>(control);
        const unsigned n = keys->GetRotCount();
        // New keys are collected aside because the base bone is still being sampled from the old
        // ones; writing them in place would disturb the later samples.
        tPackedQuat* packed = n ? static_cast<tPackedQuat*>(cDebugSystem::SafeMalloc(n * sizeof(tPackedQuat))) : nullptr;
        for (unsigned j = 0; j < n; ++j)
        {
            // Without this the bones could return the matrices of the previous key's time.
            skeleton->InvalidateTM(fullBoneMask);
            skeleton->InvalidateAnim(fullBoneMask);
            // Key times are taken as evenly spaced, with the end itself left out: length 2.0 and 4
            // keys give 0, 0.5, 1.0 and 1.5.
            const float at = anim->GetLength() * (float(j) / float(n));
            // Every part must reach the new time before GetTM, because the base bone's matrix
            // includes bones above it that belong to other parts.
            for (int p = 0; p < parts; ++p)
                if (cModelPart* part = def->GetPart(p))
                    part->SetAnimElapsedTime(at);
            const m4x4& tm = m_pBaseBone->GetTM();
            const m3x3 R(tm[0][0], tm[0][1], tm[0][2], tm[1][0], tm[1][1], tm[1][2], tm[2][0], tm[2][1], tm[2][2]);
            m3x3 turned;
            Mul3x31(R, kCompensation, turned);
            packed[j] = PackQuat(BoneRotToQuat(turned));
        }
        for (unsigned j = 0; j < n; ++j)
            keys->GetRotChannel()[j] = packed[j];
        quietsfree(packed);
    }
    for (int p = 0; p < parts; ++p)
        if (cModelPart* part = def->GetPart(p))
            part->StopAnimation(1);
    skeleton->RestoreState();
    GUARD_END;
}
