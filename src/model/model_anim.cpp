// cModelAnim, the animation canvas, and cModelAnimBone with its control slots.
#include "model/model_anim.h"

#include <cmath>

#include "core/guard.h"
#include "core/strings.h"
#include "math/constants.h"
#include "model/anim_control.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_part.h"
#include "model/model_anim_pak.h"
#include "model/model_def_pools.h"
#include "model/model_file.h"
#include "model/model_typed_record.h"
#include "model/model_util.h"

// Holds one named motion of a model part, moves it to and from its file record, and drives the
// part's bones with it. The pak or definition that owns the key data is announced through two
// shared static pointers, from which the canvas pool getters pick a pool. A bone animation keeps
// one control pointer per bone and works out who owns a control from the control's parent. Load
// fills those slots, Apply hands them to the bones, and GenerateBound plays the motion to sample
// boxes that GetBound later blends. The base animation must be set before Load and must outlive
// the animations that share its controls.
cModelReplicator cModelAnim::m_replModel("ModelAnim", cModelAnim::CreateModel, nullptr);
// Defined after its parent because statics of one source file are constructed in order of
// definition, so the pointer names a finished object.
cModelReplicator cModelAnimBone::m_replModel("ModelAnimBone", cModelAnimBone::CreateModel, &cModelAnim::m_replModel);

// Both pointers are borrowed and shared by the whole program, so two owners cannot load or build
// animations at the same time.
const cModelDef* cModelAnim::m_pModelDef = nullptr;
const cModelAnimPak* cModelAnim::m_pModelAnimPak = nullptr;

// ---- canvas ------------------------------------------------------------------------------------

void cModelAnim::SetAnimCanvas(const cModelDef* def)
{
    m_pModelAnimPak = nullptr;
    m_pModelDef = def;
}

void cModelAnim::SetAnimCanvas(const cModelAnimPak* pak)
{
    // The definition has to be cleared here: the pool getters test it first, so one left behind
    // would win over the new pak.
    m_pModelDef = nullptr;
    m_pModelAnimPak = pak;
}

void cModelAnim::ClearAnimCanvas()
{
    m_pModelDef = nullptr;
    m_pModelAnimPak = nullptr;
}

cDataPool<uint32_t>* cModelAnim::GetCanvasPool32()
{
    GUARD_BEGIN("cModelAnim::GetCanvasPool32");
    if (m_pModelDef)
        return GetModelDefPool32(m_pModelDef);
    // The canvas names the pak the animations are read into or built in.
    return m_pModelAnimPak ? &const_cast<cModelAnimPak*>(m_pModelAnimPak)->GetPool32() : nullptr;
    GUARD_END;
}

cDataPool<uint16_t>* cModelAnim::GetCanvasPool16()
{
    GUARD_BEGIN("cModelAnim::GetCanvasPool16");
    if (m_pModelDef)
        return GetModelDefPool16(m_pModelDef);
    return m_pModelAnimPak ? &const_cast<cModelAnimPak*>(m_pModelAnimPak)->GetPool16() : nullptr;
    GUARD_END;
}

// ---- cModelAnim ----------------------------------------------------------------------------------

void* cModelAnim::CreateModel()
{
    return ModelCreate<cModelAnim>();
}

// With length 0, GenerateBound takes a single sample and GetBound always answers with the first
// box, until Load or SetLength gives a length.
cModelAnim::cModelAnim()
    : m_szName(nullptr),
      m_szFileName(nullptr),
      m_fLength(0.0f),
      m_vVelocity(nullVect),
      m_fSpeedFactor(1.0f),
      m_pBaseAnim(nullptr),
      m_bLoopable(1),
      m_bySkelClassId(0)
{
}

// The base animation is only pointed to, so it is not released here.
cModelAnim::~cModelAnim()
{
    GUARD_BEGIN("cModelAnim::~cModelAnim");
    quietsfree(m_szFileName);
    quietsfree(m_szName);
    GUARD_END;
}

void cModelAnim::Destroy()
{
    GUARD_BEGIN("cModelAnim::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cModelAnim::GetReplicator() const
{
    return m_replModel;
}

// Reads in exactly the order Save writes. The type id is already consumed by then, since it was
// needed to create the object. The file name and the base animation are not in this part of the
// record; whoever loads sets them.
void cModelAnim::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelAnim::Load");
    file->ReadString(m_szName);
    file->ReadU8(m_bLoopable);
    file->ReadU8(m_bySkelClassId);
    file->ReadF32(m_fSpeedFactor);
    file->ReadF32(m_fLength);
    file->ReadVect3(m_vVelocity);
    GUARD_END;
}

void cModelAnim::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelAnim::Save");
    GetReplicator().WriteType(file);
    file->WriteString(m_szName);
    file->WriteU8(m_bLoopable);
    file->WriteU8(m_bySkelClassId);
    file->WriteF32(m_fSpeedFactor);
    file->WriteF32(m_fLength);
    file->WriteVect3(m_vVelocity);
    GUARD_END;
}

// The old string is freed before the new one is copied, so name must not be the pointer GetName
// returned.
void cModelAnim::SetName(const char* name)
{
    GUARD_BEGIN("cModelAnim::SetName");
    quietsfree(m_szName);
    if (name && *name)
        m_szName = sstrdup(name);
    GUARD_END;
}

void cModelAnim::SetFileName(const char* name)
{
    GUARD_BEGIN("cModelAnim::SetFileName");
    quietsfree(m_szFileName);
    if (name && *name)
        m_szFileName = sstrdup(name);
    GUARD_END;
}

// Length and speed factor stay as they are, so the motion covers scaled ground in the same time:
// velocity (1, 0, 2) scaled by (2, 2, 2) becomes (2, 0, 4).
void cModelAnim::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelAnim::SetScale");
    m_vVelocity *= scale;
    GUARD_END;
}

// ---- cModelAnimBone ------------------------------------------------------------------------------

void* cModelAnimBone::CreateModel()
{
    return ModelCreate<cModelAnimBone>();
}

cModelAnimBone::cModelAnimBone()
    : m_fBlendIn(0.0f), m_fBlendOut(0.0f), m_wBoundCount(0), m_pBounds(nullptr), m_wControlCount(0), m_pControls(nullptr)
{
}

cModelAnimBone::~cModelAnimBone()
{
    GUARD_BEGIN("cModelAnimBone::~cModelAnimBone");
    ReleaseSlots();
    quietsfree(m_pBounds);
    m_wBoundCount = 0;
    GUARD_END;
}

void cModelAnimBone::Destroy()
{
    GUARD_BEGIN("cModelAnimBone::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cModelAnimBone::GetReplicator() const
{
    return m_replModel;
}

// Finding out whether a slot is owned reads the control itself, so shared controls must still
// exist here. This is why derived animations go before their base.
void cModelAnimBone::ReleaseSlots()
{
    GUARD_BEGIN("cModelAnimBone::ReleaseSlots");
    for (unsigned i = 0; i < m_wControlCount; ++i)
    {
        if (GetAnimSlotType(static_cast<unsigned short>(i)) == ANIM_SLOT_OWN)
            m_pControls[i]->Destroy();
        m_pControls[i] = nullptr;
    }
    quietsfree(m_pControls);
    m_wControlCount = 0;
    GUARD_END;
}

void cModelAnimBone::Create(unsigned short count)
{
    GUARD_BEGIN("cModelAnimBone::Create");
    ReleaseSlots();
    if (count)
    {
        m_pControls = static_cast<cAnimControl**>(cDebugSystem::SafeMalloc(size_t(count) * sizeof(cAnimControl*)));
        // The slots must be null before anyone looks at them, because GetAnimSlotType follows
        // every pointer that is not.
        for (unsigned i = 0; i < count; ++i)
            m_pControls[i] = nullptr;
    }
    // Set last, so the count never covers slots that are not filled in yet.
    m_wControlCount = count;
    GUARD_END;
}

// Ownership is not stored anywhere else: changing a control's parent changes who destroys it, who
// scales it and how it is saved. The index is not checked, so callers keep it below
// m_wControlCount.
int cModelAnimBone::GetAnimSlotType(unsigned short index) const
{
    GUARD_BEGIN("cModelAnimBone::GetAnimSlotType");
    const cAnimControl* control = m_pControls[index];
    if (!control)
        return ANIM_SLOT_NONE;
    return control->GetParent() == this ? ANIM_SLOT_OWN : ANIM_SLOT_SHARED;
    GUARD_END;
}

void cModelAnimBone::RefuseRecord(const char* reason) const
{
    GUARD_BEGIN("cModelAnimBone::RefuseRecord");
    cDebugSystem::SendToLog(CH_MESHMAN, "Animation \"%s\": %s\n", m_szName ? m_szName : "", reason);
    ModelErrorExit();
    GUARD_END;
}

void cModelAnimBone::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelAnimBone::Load");
    cModelAnim::Load(file);
    file->ReadF32(m_fBlendIn);
    file->ReadF32(m_fBlendOut);
    uint16_t count = 0;
    // The cut is tested before Create, so a record that ends here leaves the existing slots in
    // place.
    file->ReadU16(count);
    if (file->IsCutShort())
        return;   // the loader reports the unexpected end
    Create(count);
    // The cast is valid only for a bone animation. With any other base, or none, shared slots stay
    // empty.
    const cModelAnimBone* base = m_pBaseAnim && m_pBaseAnim->IsKindOf(cModelAnimBone::m_replModel)
                                     ? static_cast<const cModelAnimBone*>(m_pBaseAnim)
                                     : nullptr;
    for (unsigned i = 0; i < count; ++i)
    {
        uint8_t kind = ANIM_SLOT_NONE;
        if (!file->ReadU8(kind))
            return;
        if (kind == ANIM_SLOT_NONE)
            continue;
        if (kind == ANIM_SLOT_SHARED)
        {
            // The base's slot may itself be shared. The pointer is passed on unchanged and its
            // parent remains the first owner, so it is still destroyed once.
            m_pControls[i] = base ? base->GetControl(int(i)) : nullptr;
            continue;
        }
        if (kind != ANIM_SLOT_OWN)
            RefuseRecord(sprint("invalid control slot kind %d in slot %u", int(kind), i));
        unsigned short id = 0;
        // Null has two causes, told apart below: the file ended inside the type id, or the id
        // names no control type.
        cAnimControl* control = CreateTypedRecord<cAnimControl>(file, id);
        if (!control)
        {
            if (file->IsCutShort())
                return;
            RefuseRecord(sprint("no control type %x for slot %u", unsigned(id), i));
        }
        // Owned from here on: the destructor releases it whatever Load does.
        control->SetParent(this);
        m_pControls[i] = control;
        control->Load(file);
        if (file->IsCutShort())
            return;
    }
    GUARD_END;
}

void cModelAnimBone::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelAnimBone::Save");
    cModelAnim::Save(file);
    // The log shows the effective speed while the record keeps both factors: velocity (3, 0, 4)
    // with speed factor 2 logs 10.00 m/s, but 3, 0, 4 and 2 are written.
    const tVect3 velocity = GetVelocity();
    cDebugSystem::SendToLog(CH_MESHMAN, "Write anim%3d %4.3fs %3.2fm/s \"%s\"\n", int(m_wControlCount),
                            double(m_fLength), double(VectLen(velocity)), m_szName ? m_szName : "");
    file->WriteF32(m_fBlendIn);
    file->WriteF32(m_fBlendOut);
    file->WriteU16(m_wControlCount);
    for (unsigned i = 0; i < m_wControlCount; ++i)
    {
        // A shared slot costs only this byte, so reading it back depends on the same base being
        // set first.
        const int kind = GetAnimSlotType(static_cast<unsigned short>(i));
        file->WriteU8(static_cast<uint8_t>(kind));
        if (kind == ANIM_SLOT_OWN)
            m_pControls[i]->Save(file);
    }
    GUARD_END;
}

void cModelAnimBone::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelAnimBone::SetScale");
    cModelAnim::SetScale(scale);
    for (unsigned i = 0; i < m_wControlCount; ++i)
        if (GetAnimSlotType(static_cast<unsigned short>(i)) == ANIM_SLOT_OWN)
            m_pControls[i]->SetScale(scale);
    GUARD_END;
}

void cModelAnimBone::SetControl(int nIndex, cAnimControl* control)
{
    GUARD_BEGIN("cModelAnimBone::SetControl");
    if (!(nIndex >= 0 && nIndex < m_wControlCount))
    {
        cDebugSystem::AssertHelper("nIndex >= 0 && nIndex < m_wControlCount", __FILE__, __LINE__);
        return;
    }
    // Putting the same control back must not destroy it. A new control whose parent is not this
    // animation counts as shared: it is saved as kind 2 and never destroyed here.
    if (GetAnimSlotType(static_cast<unsigned short>(nIndex)) == ANIM_SLOT_OWN && m_pControls[nIndex] != control)
        m_pControls[nIndex]->Destroy();
    m_pControls[nIndex] = control;
    GUARD_END;
}

// ---- playing --------------------------------------------------------------------------------------

void cModelAnimBone::Apply(cModelPart* part)
{
    GUARD_BEGIN("cModelAnimBone::Apply");
    // Runs over the part's bones, not the slots, so no bone keeps a control from an earlier
    // animation. With 5 bones and 3 slots, bones 3 and 4 release theirs.
    for (int i = 0; i < part->GetBoneCount(); ++i)
    {
        cBone* bone = part->GetBone(i);
        if (cAnimControl* control = GetControl(i))
            bone->SetAnimControl(control);
        else
            bone->ReleaseAnimControl();
    }
    GUARD_END;
}

// ---- sampled bounds ---------------------------------------------------------------------------------

namespace {

int UsableBox(const tAABB& box)
{
    // A flat box of 1 x 2 x 0 passes, a line of 1 x 0 x 0 does not. A NaN extent fails the
    // comparison and counts as no width.
    int wide = 0;
    for (int k = 0; k < 3; ++k)
        if (box.max[k] - box.min[k] >= 0.0001f)
            ++wide;
    return wide >= 2;
}

}   // namespace

void cModelAnimBone::GenerateBound(cModelPart* part)
{
    GUARD_BEGIN("cModelAnimBone::GenerateBound");
    cBone* base = part->GetBaseBone();
    if (!base)
        return;
    quietsfree(m_pBounds);
    m_wBoundCount = 0;
    // A length beyond the u16 count of samples (or NaN) samples once.
    const float samples = m_fLength * 4.0f;
    // A length of 2 s gives 8 samples, 0.1 s gives 1. The range test comes before the cast because
    // converting NaN or an oversized float to unsigned is undefined.
    const unsigned count = samples >= 1.0f && samples < 65536.0f ? unsigned(samples) : 1u;
    m_pBounds = static_cast<tAABB*>(cDebugSystem::SafeMalloc(count * sizeof(tAABB)));
    m_wBoundCount = static_cast<uint16_t>(count);
    // The state is saved before Apply, since playing the animation below changes the pose.
    cBoneSkeleton* skeleton = base->GetBoneSkel();
    if (skeleton)
        skeleton->SaveState();
    Apply(part);
    // Taken once, before the first Update, so that all samples are measured against the same
    // frame.
    const m4x4 M = InvMat(base->GetTM());
    for (unsigned i = 0; i < count; ++i)
    {
        part->CalcBound(m_pBounds[i], M);
        if (!UsableBox(m_pBounds[i]))
            m_pBounds[i] = tAABB(-0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f);
        // Advances after measuring, so box 0 is the starting pose and box 3 follows three steps,
        // at 0.75 s.
        part->Update(0.25f);
    }
    part->StopAnimation(1);
    if (skeleton)
        skeleton->RestoreState();
    GUARD_END;
}

int cModelAnimBone::GetBound(tAABB& box, float time)
{
    GUARD_BEGIN("cModelAnimBone::GetBound");
    const unsigned n = m_wBoundCount;
    if (n == 0)
        box.Init();
    else if (n == 1 || !(m_fLength > 0.0f))
        box = m_pBounds[0];   // no length to divide by: the first sample
    else
    {
        // Written as a negated test so that NaN lands here too.
        if (!(time > 0.0f))
            time = 0.0f;
        // Maps the looped time to a sample position. With length 2 and 8 boxes, time 3.9 wraps to
        // 1.9 and gives 7.6: box 7 blended 0.6 of the way towards box 0.
        float s = float(double(std::fmod(time, m_fLength)) / double(m_fLength)) * float(n);
        // An infinite time (fmod NaN), or rounding up to n.
        if (!(s >= 0.0f && s < float(n)))
            s = 0.0f;
        const unsigned i0 = unsigned(s) < n ? unsigned(s) : n - 1;
        const unsigned i1 = (i0 + 1) % n;
        const float f = s - float(i0);
        const tAABB& a = m_pBounds[i0];
        const tAABB& b = m_pBounds[i1];
        for (int k = 0; k < 3; ++k)
        {
            box.min[k] = a.min[k] + f * (b.min[k] - a.min[k]);
            box.max[k] = a.max[k] + f * (b.max[k] - a.max[k]);
        }
    }
    return UsableBox(box);
    GUARD_END;
}
