// cModelPart: playing, cross-fading, advancing, ending, stopping and
// forwarding animations, and following a leader part.
#include <cmath>

#include "core/guard.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "model/body_state.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_file.h"
#include "model/model_part.h"

namespace {

// Sets a flag for the life of the scope (cleared however it is left).
class cForwarding
{
public:
    // The destructor writes 0, not the earlier value, so a second guard on the same flag would
    // clear it too soon. The methods below therefore test m_bForwarding before they make one.
    explicit cForwarding(uint8_t& flag) : m_flag(flag) { m_flag = 1; }
    ~cForwarding() { m_flag = 0; }
    // A copy would clear the flag at its own end while the first object still needs it set.
    cForwarding(const cForwarding&) = delete;
    cForwarding& operator=(const cForwarding&) = delete;

private:
    uint8_t& m_flag;
};

const char* ModelName(const cModel* model)
{
    // A null model or a null name gives "", so the result can go straight to a %s.
    return model && model->GetName() ? model->GetName() : "";
}

}   // namespace

// Builds the name under which a follower looks up its leader's animation. Inside one model the
// name passes unchanged; across models it gets the leader part's name in front, so "Walk" on
// leader "Body" becomes "Body/Walk", unless the flagged part asks for plain names. SetAnim
// consults the follower's flag, SetSyncWith the leader's.
const char* cModelPart::ForwardName(const cModelPart* leader, const cModelPart* follower, const char* animName,
                                    int useFollowerFlag) const
{
    const cModelPart* flagged = useFollowerFlag ? follower : leader;
    if (leader->m_pModel == follower->m_pModel || flagged->IsFlagSet(MODEL_PART_FLAG_PLAIN_NAMES))
        return animName;
    return sprint("%s/%s", leader->m_szName ? leader->m_szName : "", animName ? animName : "");
}

// ---- starting and stopping ---------------------------------------------------------------------

int cModelPart::SetAnim(int index, float elapsedTime, float blendTime)
{
    GUARD_BEGIN("cModelPart::SetAnim");
    if (!m_pBaseBone)
        return 0;
    cModelAnim* anim = GetAnim(index);
    // An index without an animation stops the part and its followers. This comes before the
    // physics test, so it also stops a held part.
    if (!anim)
    {
        StopAnimation(0);
        return 0;
    }
    if (IsPhysicsHeld())
        return 0;
    // Setting the current animation again only moves its time, which SetAnimElapsedTime passes on
    // to the followers. Blend, speed and velocity stay as they are.
    if (index == m_nAnim)
    {
        SetAnimElapsedTime(elapsedTime);
        return 1;
    }
    if (elapsedTime > 0.0f)
        SetAnimElapsedTime(elapsedTime);
    const cModelAnimBone* boneAnim =
        anim->IsKindOf(cModelAnimBone::m_replModel) ? static_cast<cModelAnimBone*>(anim) : nullptr;
    int immediate = 0;
    // An explicit blendTime wins. With -1 the stored m_fBlendTime decides: if that is -1 too, as
    // after StopAnimation with resetBlend, there is no blend and the bones are posed at once;
    // otherwise the length comes from the two animations.
    if (blendTime != -1.0f)
    {
        m_fBlendBase = elapsedTime;
        m_fBlendTime = blendTime;
    }
    else if (m_fBlendTime == -1.0f)
    {
        m_fBlendBase = m_fBlendTime = 0.0f;
        immediate = 1;
    }
    else
    {
        // This has to run while m_nAnim still names the outgoing animation. A blend-in of 0.2 and
        // a blend-out of 0.3 give a blend of 0.5; an animation that is not a bone animation adds
        // 0.
        const cModelAnimBone* current = GetCurrentBoneAnim();
        m_fBlendBase = elapsedTime;
        m_fBlendTime = (boneAnim ? boneAnim->GetBlendInTime() : 0.0f) + (current ? current->GetBlendOutTime() : 0.0f);
        // The time is set after the blend window is stored, so it is tested against the new
        // window: base 2.0 and blend 0.5 stay open at time 2.0.
        SetAnimElapsedTime(elapsedTime);
    }
    SetAnimSpeedFactor(anim->GetSpeedFactor());

    // While the flag is set, a call that comes back to this part does not forward again.
    if (!m_bForwarding)
    {
        cForwarding forwarding(m_bForwarding);
        // Followers get the settled time and blend length, never the -1 default, so they blend
        // exactly as this part does.
        const float t = m_fAnimElapsedTime, b = m_fBlendTime;
        ForEachFollower([&](cModelPart* follower) {
            char name[2 * MODEL_STRING_MAX + 4];
            // The name is copied to a local buffer because the follower's SetAnim can forward in
            // turn and build names of its own.
            snprint(name, sizeof(name), "%s", ForwardName(this, follower, anim->GetName(), 1));
            // The index is looked up by name because each part has its own numbering. The
            // forwarded form is tried first, then the bare name. A follower that is held by
            // physics or has no base bone also returns 0 twice and ends in the error below.
            if (follower->SetAnim(follower->GetAnimIndex(name), t, b))
                return;
            if (follower->SetAnim(follower->GetAnimIndex(anim->GetName()), t, b))
                return;
            ENGINE_ERROR(CH_MESHMAN, "Could not forward animation %s from %s to %s model %s\n",
                         anim->GetName() ? anim->GetName() : "", m_szName ? m_szName : "",
                         follower->m_szName ? follower->m_szName : "", ModelName(m_pModel));
        });
    }

    if (boneAnim)
        const_cast<cModelAnimBone*>(boneAnim)->Apply(this);
    else
        for (unsigned i = 0; i < m_wBoneCount; ++i)
            m_pBones[i]->ReleaseAnimControl();   // a plain animation drives no bone
    m_nAnim = static_cast<int16_t>(index);
    m_nSyncAnim = -1;
    // Without a blend the bones are evaluated now, after m_nAnim has changed, so the new pose does
    // not wait for the next update.
    if (immediate)
        for (unsigned i = 0; i < m_wBoneCount; ++i)
            m_pBones[i]->UpdateAnimation();
    // The velocity in use until now is kept as the previous one before the new animation's
    // velocity is stored.
    m_vPrevVelocity = m_vMoveVelocity;
    m_vVelocity = anim->GetVelocity();
    return 1;
    GUARD_END;
}

int cModelPart::SetAnim(const char* name)
{
    GUARD_BEGIN("cModelPart::SetAnim");
    if (!m_pBaseBone)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Could not set anim '%s' there is no base bone, on model '%s'\n",
                                name ? name : "", ModelName(m_pModel));
        return 0;
    }
    // Starts at time 0 with the default blend. If the name yields no animation, the index overload
    // has already stopped the part by the time the failure is logged.
    if (SetAnim(GetAnimIndex(name), 0.0f, -1.0f))
        return 1;
    cDebugSystem::SendToLog(CH_MESHMAN, "Could not set anim '%s' on bone '%s' on model '%s'\n", name ? name : "",
                            m_pBaseBone->GetName() ? m_pBaseBone->GetName() : "", ModelName(m_pModel));
    return 0;
    GUARD_END;
}

int cModelPart::SetAnimSmooth(const char* name)
{
    GUARD_BEGIN("cModelPart::SetAnimSmooth");
    const cModelAnim* current = GetCurrentAnim();
    if (m_nAnim == -1 || !current)
        return SetAnim(name);
    const int index = GetAnimIndex(name);
    // Unlike SetAnim, an unknown name leaves the current animation running.
    if (index == -1)
        return 0;
    if (index == m_nAnim)
        return 1;
    // The new animation starts at the time reached within the current cycle. At 5.0 in a looping
    // animation of length 2.0 the status is 2.5, its fraction 0.5, and the start time 1.0.
    const float length = current->GetLength();
    const float status = GetAnimStatus();
    return SetAnim(index, std::fmod(status, 1.0f) * length, -1.0f);
    GUARD_END;
}

void cModelPart::StopAnimation(int resetBlend)
{
    GUARD_BEGIN("cModelPart::StopAnimation");
    // Time and hook come before the m_nAnim test, so they also apply to a part that plays nothing.
    // The ended time reaches the followers through SetAnimElapsedTime, even when the return below
    // skips stopping them.
    SetAnimElapsedTime(kAnimTimeEnded);
    OnAnimationFinished();
    if (m_nAnim == -1)
        return;
    InvalidateBound();
    for (unsigned i = 0; i < m_wBoneCount; ++i)
        m_pBones[i]->ReleaseAnimControl();
    m_nAnim = -1;
    m_nSyncAnim = -1;
    m_vPrevVelocity = m_vMoveVelocity;
    m_vVelocity = nullVect;
    // Stored only after the time was set, because SetAnimElapsedTime can turn a -1 into 0. The
    // next SetAnim with a default blend then starts without one.
    if (resetBlend)
        m_fBlendTime = -1.0f;
    if (m_bForwarding)
        return;
    cForwarding forwarding(m_bForwarding);
    ForEachFollower([&](cModelPart* follower) { follower->StopAnimation(resetBlend); });
    GUARD_END;
}

// StopAnimation calls this even when no animation is current, so code here cannot count on m_nAnim
// being set.
void cModelPart::OnAnimationFinished() {}

// ---- time ----------------------------------------------------------------------------------------

float cModelPart::GetAnimStatus()
{
    GUARD_BEGIN("cModelPart::GetAnimStatus");
    const cModelAnim* current = GetCurrentAnim();
    if (!current)
        return kAnimTimeEnded;
    // A zero length would divide by zero, so such an animation reports its start. Otherwise the
    // ratio is not wrapped: 3.0 in a length of 2.0 gives 1.5.
    if (current->GetLength() == 0.0f)
        return 0.0f;
    return m_fAnimElapsedTime / current->GetLength();
    GUARD_END;
}

void cModelPart::SetAnimElapsedTime(float time)
{
    GUARD_BEGIN("cModelPart::SetAnimElapsedTime");
    m_fAnimElapsedTime = time;
    // The blend closes once the time passes base plus length: with base 1.0 and length 0.5 it is
    // still open at 1.5 and closed at 1.6. A stored -1 passes the test as well, as soon as the
    // time exceeds base minus 1, and becomes 0.
    if (m_fBlendTime != 0.0f && m_fBlendTime + m_fBlendBase < time)
    {
        m_fBlendTime = 0.0f;
        m_fBlendBase = 0.0f;
    }
    if (m_bForwarding)
        return;
    cForwarding forwarding(m_bForwarding);
    // Each follower forwards to its own followers, so the time travels down the whole chain.
    ForEachFollower([&](cModelPart* follower) { follower->SetAnimElapsedTime(time); });
    GUARD_END;
}

void cModelPart::Update(float dt)
{
    GUARD_BEGIN("cModelPart::Update");
    // A part that follows another does not step its own body.
    if (m_pstmBody && !IsSyncChild())
    {
        const tBodyCommand& current = m_pstmBody->GetCurCommand();
        const uint32_t status = m_pstmBody->GetStatusBits();
        // A body not yet evaluated gets its current command again, with no movement delta, before
        // its first step.
        if (!m_pstmBody->IsEvaluated())
        {
            tBodyCommand command = current;
            command.delta = nullVect;
            SetCommand(command);
        }
        else if ((current.command & 0xFFFF0000u) != status)
        {
            // The low 16 bits of the command are kept and the high 16 replaced by the body's
            // status: command 0x00010005 with status 0x00020000 becomes 0x00020005.
            tBodyCommand command = current;
            command.command = (current.command & 0xFFFFu) | status;
            command.delta = nullVect;
            SetCommand(command);
        }
        // The body steps after the command is corrected, so this step already uses it.
        m_pstmBody->Update(dt);
    }
    const int held = IsPhysicsHeld();
    // A held part needs this even with no animation playing.
    if (m_nAnim != -1 || held)
        if (cBoneSkeleton* skeleton = m_pModel ? m_pModel->GetBoneSkel() : nullptr)
        {
            skeleton->InvalidateAnim(m_boneMask);
            skeleton->InvalidateTM(m_boneMask);
            // Offspring bones only have their transforms marked stale; their animation state is
            // untouched.
            skeleton->InvalidateTM(m_offspring);
        }
    InvalidateBound();
    if (m_nAnim == -1)
    {
        if (held)
            SetAnimElapsedTime(m_fAnimElapsedTime + dt);   // the time runs on, unscaled
        return;
    }
    // The leader's time is taken as it stands; dt and this part's speed factor play no role.
    if (const cModelPart* leader = GetSyncFromPart())
        SetAnimElapsedTime(leader->m_fAnimElapsedTime);
    else
    {
        const cModelAnim* current = GetCurrentAnim();
        const float d = dt * m_fAnimSpeedFactor;
        // A looping time is not wrapped here and keeps growing. Without looping, reaching the
        // length ends the animation: at 1.9 of 2.0, a dt of 0.1 with factor 2 gives 2.1, so it
        // ends.
        if (current && (current->GetLoopable() || m_fAnimElapsedTime + d < current->GetLength()))
            SetAnimElapsedTime(m_fAnimElapsedTime + d);
        else
        {
            // Ended, not stopped: the animation stays current.
            SetAnimElapsedTime(kAnimTimeEnded);
            OnAnimationFinished();
        }
    }
    if (m_bForwarding)
        return;
    cForwarding forwarding(m_bForwarding);
    const float time = m_fAnimElapsedTime;
    ForEachFollower([&](cModelPart* follower) { follower->SetAnimElapsedTime(time); });
    GUARD_END;
}

// ---- following -----------------------------------------------------------------------------------

int cModelPart::IsLinkable() const
{
    GUARD_BEGIN("cModelPart::IsLinkable");
    // A link finds its part through the owner entity's model. If the entity used another model,
    // the link would resolve to a part of that one.
    const cObjEntity* owner = m_pModel ? m_pModel->GetOwner() : nullptr;
    return owner && owner->GetModel() == m_pModel && GetPartIndex() >= 0;
    GUARD_END;
}

int cModelPart::LeadsOrIs(const cModelPart* part) const
{
    GUARD_BEGIN("cModelPart::LeadsOrIs");
    // The walk goes up from this part through its leaders, so 1 means that the given part is this
    // one or stands above it. The bound ends the walk even if the links form a ring.
    const cModelPart* p = this;
    for (int n = 0; n < kMaxLeaders && p; ++n)
    {
        if (p == part)
            return 1;
        p = p->GetSyncFromPart();
    }
    return 0;
    GUARD_END;
}

void cModelPart::LeaveLeader()
{
    GUARD_BEGIN("cModelPart::LeaveLeader");
    if (cModelPart* leader = m_syncFromPart.Get())
    {
        // Followers form a singly linked list: the leader's m_syncPart is the head and m_syncNext
        // leads on. Taking B out of A, B, C makes A point to C.
        if (leader->m_syncPart == this)
            leader->m_syncPart = m_syncNext;
        else
        {
            // A follower missing from the list is detached all the same.
            cModelPart* p = leader->m_syncPart.Get();
            for (int n = 0; n < kMaxFollowers && p; ++n)
            {
                if (p->m_syncNext == this)
                {
                    p->m_syncNext = m_syncNext;
                    break;
                }
                p = p->m_syncNext.Get();
            }
        }
    }
    // Cleared last, because the neighbour has to copy m_syncNext first; otherwise the followers
    // after this one would be lost.
    m_syncNext.Unlink();
    m_syncFromPart.Unlink();
    GUARD_END;
}

void cModelPart::SetSyncWith(cModelPart* leader)
{
    GUARD_BEGIN("cModelPart::SetSyncWith");
    if (leader)
    {
        // Following itself, or a part that follows it, would forward without end.
        if (leader->LeadsOrIs(this))
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Part %s cannot follow part %s: it leads that part\n",
                                    m_szName ? m_szName : "", leader->m_szName ? leader->m_szName : "");
            return;
        }
        if (!IsLinkable() || !leader->IsLinkable())
        {
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Part %s cannot follow part %s: both need a model with an owner entity\n",
                                    m_szName ? m_szName : "", leader->m_szName ? leader->m_szName : "");
            return;
        }
    }
    // The old leader is left only after the checks, so a refused call changes nothing.
    LeaveLeader();
    if (!leader)
    {
        StopAnimation(0);
        if (m_pstmBody)
            m_pstmBody->Begin();
        return;
    }
    m_syncFromPart = leader;
    // The part goes in at the head. The old head is saved in m_syncNext before the next line
    // overwrites it.
    m_syncNext = leader->m_syncPart;
    leader->m_syncPart = this;
    // The part joins the leader's animation at the leader's current time. If it has no animation
    // of that name, SetAnim stops it.
    if (const cModelAnim* anim = leader->GetCurrentAnim())
    {
        char name[2 * MODEL_STRING_MAX + 4];
        snprint(name, sizeof(name), "%s", ForwardName(leader, this, anim->GetName(), 0));
        SetAnim(GetAnimIndex(name), leader->m_fAnimElapsedTime, -1.0f);
    }
    GUARD_END;
}
