// cModel: owner, cached world box, commands and synchronisation through
// the parts, game record, and the model operations' base versions.
#include "model/model.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/strings.h"
#include "io/byte_stream.h"
#include "model/game_stream.h"
#include "math/constants.h"
#include "model/body_state.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_anim.h"
#include "model/model_part.h"
#include "model/model_util.h"

namespace {

// At least two of the box's three extents are below 0.0001 (the empty box included).
int IsFlatBox(const tAABB& box)
{
    int flat = 0;
    // The negated test also counts a NaN extent or an inverted box as flat. A box of 2 x 2 x 0 has
    // one thin side and passes; 2 x 0 x 0 has two and is flat.
    for (int k = 0; k < 3; ++k)
        if (!(box.max[k] - box.min[k] >= 0.0001f))
            ++flat;
    return flat >= 2;
}

}   // namespace

cModel::cModel() : m_pOwner(nullptr)
{
    // Makes the first GetAABB compute the box instead of returning the empty one set below.
    SetFlag(BONE_FLAG_TM_CHANGED);
    m_InitBound.Init();
}

cModel::~cModel() {}

// The base is default-constructed, not copied, because CopyFrom looks at the current name and
// flags before it replaces them.
cModel::cModel(const cModel& other) : cBoneStatic()
{
    GUARD_BEGIN("cModel::cModel");
    CopyFrom(other);
    GUARD_END;
}

cModel& cModel::operator=(const cModel& other)
{
    GUARD_BEGIN("cModel::operator=");
    if (this != &other)
        CopyFrom(other);
    return *this;
    GUARD_END;
}

// Shared by the copy constructor and the assignment. The name is duplicated, while the parent,
// skeleton and owner pointers are taken over and point to the same objects as the original's.
void cModel::CopyFrom(const cModel& other)
{
    GUARD_BEGIN("cModel::CopyFrom");
    char* name = other.m_szName ? sstrdup(other.m_szName) : nullptr;
    // This must look at the old flags, so it comes before m_wFlags is overwritten: a shared name
    // belongs to someone else and is not freed.
    if (!IsFlagSet(BONE_FLAG_SHARED_NAME))
        quietsfree(m_szName);
    m_pParent = other.m_pParent;
    m_pBoneSkel = other.m_pBoneSkel;
    m_szName = name;
    m_mTM = other.m_mTM;
    m_mRotRel = other.m_mRotRel;
    m_vPosRel = other.m_vPosRel;
    m_vScaleRel = other.m_vScaleRel;
    // The copy owns its name, whatever the original's flag said.
    m_wFlags = static_cast<uint16_t>(other.m_wFlags & ~BONE_FLAG_SHARED_NAME);
    m_nIndexInModel = other.m_nIndexInModel;
    m_nPartIndex = other.m_nPartIndex;
    // The box travels with the flags copied above, so BONE_FLAG_TM_CHANGED still tells whether it
    // is current.
    m_InitBound = other.m_InitBound;
    m_Offspring = other.m_Offspring;
    m_pOwner = other.m_pOwner;
    GUARD_END;
}

// ---- game record -------------------------------------------------------------------------------

int cModel::GameSave(cByteStream& stream)
{
    // Writes position, angles and scale, then the parts by index. A missing part leaves no mark in
    // the record, so GameLoad needs a model with the same parts in the same order.
    GUARD_BEGIN("cModel::GameSave");
    int ok = GameWriteVect3(stream, GetPos());
    ok &= GameWriteVect3(stream, GetRotAngles());
    ok &= GameWriteVect3(stream, GetScaleRel());
    // A failed part does not stop the others. Its result is reduced to 1 or 0 because of the
    // bitwise and: a plain 2 would turn 1 & 2 into 0.
    for (int i = 0; i < GetPartCount(); ++i)
        if (cModelPart* part = GetPart(i))
            ok &= part->GameSave(stream) ? 1 : 0;
    return ok;
    GUARD_END;
}

int cModel::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cModel::GameLoad");
    tVect3 pos, angles, scale;
    // All three vectors are read before any is applied, so a record that ends here leaves the
    // transform as it was.
    if (!GameReadVect3(stream, pos) || !GameReadVect3(stream, angles) || !GameReadVect3(stream, scale))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the game record of model %s\n",
                                m_szName ? m_szName : "");
        return 0;
    }
    SetPos(pos);
    SetRot(angles);
    SetScaleRel(scale);
    // A part that fails ends the load at once, with the transform and the earlier parts already
    // changed.
    for (int i = 0; i < GetPartCount(); ++i)
        if (cModelPart* part = GetPart(i))
            if (!part->GameLoad(stream))
                return 0;
    return 1;
    GUARD_END;
}

// ---- bone operations -----------------------------------------------------------------------------

void cModel::Draw() {}
void cModel::Update(float) {}
void cModel::OnShow() {}

void cModel::UpdateVisAnimation()
{
    GUARD_BEGIN("cModel::UpdateVisAnimation");
    for (int i = 0; i < GetPartCount(); ++i)
        if (cModelPart* part = GetPart(i))
            part->UpdateVisAnimation();
    GUARD_END;
}

void cModel::OnHide()
{
    GUARD_BEGIN("cModel::OnHide");
    for (int i = 0; i < GetTagCount(); ++i)
    {
        cBoneStatic* tag = GetTag(i);
        // The base GetTag returns the model itself; without the test against this, such a tag
        // would call OnHide without end.
        if (tag && tag != this)
            tag->OnHide();
    }
    GUARD_END;
}

void cModel::Dump(int indent)
{
    GUARD_BEGIN("cModel::Dump");
    cBoneStatic::Dump(indent);
    // The skeleton is entered at bone 0, and its dump starts again at indent 0 whatever indent the
    // model was given.
    if (m_pBoneSkel && m_pBoneSkel->GetBoneCount())
        m_pBoneSkel->GetBone(0)->Dump(0);
    GUARD_END;
}

// ---- model operations ------------------------------------------------------------------------------

void cModel::SetOwner(cObjEntity* owner)
{
    GUARD_BEGIN("cModel::SetOwner");
    if (owner == m_pOwner)
        return;
    // The owner is stored before the parts' Init runs, so a part that asks its model sees the new
    // one. Setting the same owner again does not initialise the parts a second time.
    m_pOwner = owner;
    for (int i = 0; i < GetPartCount(); ++i)
        if (cModelPart* part = GetPart(i))
            part->Init();
    GUARD_END;
}

int cModel::GetModelType()
{
    return MODEL_TYPE_BASE;
}

int cModel::GetBlend()
{
    return 0;
}

cModel* cModel::Get1stPersonModel()
{
    return nullptr;
}

// Makes each part follow the source's part of the same index. Models with different part counts
// are left alone.
void cModel::SyncWithModel(cModel* source)
{
    GUARD_BEGIN("cModel::SyncWithModel");
    if (!source || source->GetPartCount() != GetPartCount())
        return;
    for (int i = 0; i < GetPartCount(); ++i)
    {
        cModelPart* src = source->GetPart(i);
        cModelPart* dst = GetPart(i);
        if (!src || !dst)
            continue;
        const float t = src->GetAnimElapsedTime();
        const int c = src->GetAnimIndex();
        // The sync value holds the source's animation index, not this model's, so an animation is
        // started only when the source changes to another.
        if (c != dst->GetSyncAnim())
        {
            if (c == -1)
                dst->StopAnimation(0);
            else
            {
                const cModelAnim* anim = src->GetAnim(c);
                // Animations are matched by name because the two parts may number them
                // differently. If the source's 5 is 2 here, SetAnim gets 2 and SetSyncAnim gets 5,
                // and the next call finds 5 equal to 5.
                dst->SetAnim(anim ? dst->GetAnimIndex(anim->GetName()) : -1, t, -1.0f);
            }
            dst->SetSyncAnim(c);
        }
        // Time and angles are copied on each call, which keeps the parts in step between animation
        // changes.
        dst->SetAnimElapsedTime(t);
        dst->SetRotAngles(src->GetRotAngles());
    }
    GUARD_END;
}

void cModel::GetAABB(tAABB& box)
{
    GUARD_BEGIN("cModel::GetAABB");
    // m_InitBound serves as the cache of the last result. Code that moves the model or its parts
    // must set BONE_FLAG_TM_CHANGED, or the old box is returned.
    if (!IsFlagSet(BONE_FLAG_TM_CHANGED))
    {
        box = m_InitBound;
        return;
    }
    box.Init();
    for (int i = 0; i < GetPartCount(); ++i)
    {
        cModelPart* part = GetPart(i);
        if (!part || !part->GetBaseBone())
            continue;
        tAABB local;
        part->GetBound(local);
        if (IsFlatBox(local))
            continue;
        tVect3 corners[8];
        // All eight corners are needed, as two would not bound a turned box: a unit square turned
        // by 45 degrees is about 1.41 wide, yet its corners (0,0) and (1,1) land on one line.
        AABB2OOBB(local, corners, part->GetBaseBone()->GetTM());
        for (const tVect3& c : corners)
            box.Add(c);
    }
    // Reached with a flat box when no part gave a usable one, for instance when the model has no
    // parts.
    if (IsFlatBox(box))
        GetExactBound(box);
    m_InitBound = box;
    ResetFlag(BONE_FLAG_TM_CHANGED);
    GUARD_END;
}

int cModel::SetCommand(tBodyCommand& command)
{
    GUARD_BEGIN("cModel::SetCommand");
    int result = 0;
    // Runs from the last part to the first and offers the command to each, even after one has
    // accepted it. The command is passed by reference, so a part's changes are seen by those after
    // it.
    for (int i = GetPartCount() - 1; i >= 0; --i)
        if (cModelPart* part = GetPart(i))
            result |= part->SetCommand(command);
    return result;
    GUARD_END;
}

void cModel::SetColor(const tColor&) {}

int cModel::SetSkin(const char*, unsigned int)
{
    return 0;
}

cBoneStatic* cModel::GetTag(int)
{
    // The model stands in for whatever tag is asked for, so a non-null result does not prove the
    // tag exists; GetTagCount is 0 here.
    return this;
}

cBoneStatic* cModel::GetTag(const char*)
{
    return this;
}

int cModel::GetTagIndex(const char*)
{
    return 0;
}

int cModel::GetTagCount()
{
    return 0;
}

cModelPart* cModel::GetPart(int)
{
    return nullptr;
}

cModelPart* cModel::GetPart(const char* name)
{
    GUARD_BEGIN("cModel::GetPart");
    if (!name)
        return nullptr;
    // The first part with the name wins, and parts without a name are passed over.
    for (int i = 0; i < GetPartCount(); ++i)
    {
        cModelPart* part = GetPart(i);
        if (part && part->GetName() && CrtStrcmp(part->GetName(), name) == 0)
            return part;
    }
    return nullptr;
    GUARD_END;
}

uint16_t cModel::GetPartCount()
{
    // With no parts, the loops over parts in this file do nothing until a derived model overrides
    // both this and GetPart.
    return 0;
}

int cModel::AttachModel(cModel*, const char*)
{
    return 0;
}

void cModel::DettachModel(cModel*) {}

int cModel::RayHit(const tVect3&, const tVect3&, tRayHitInfo&, tRayHitInfo&, int)
{
    // The hit records are left unwritten, so a caller may read them only after a non-zero result.
    return 0;
}

int cModel::RayHit(const tVect3&, const tVect3&, tRayHitInfo&, int)
{
    return 0;
}

int cModel::Point2Point(const tVect3&, const tVect3&, int)
{
    return 0;
}

void cModel::ClearDecals() {}

int cModel::AddDecal(const tVect3&, const tVect3&, int, int)
{
    return 0;
}

void cModel::Draw(int) {}
// The matrix is left as the caller passed it.
void cModel::DrawShadowed(int, m4x4&, float) {}
void cModel::DrawDebug() {}
