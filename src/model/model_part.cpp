// cModelPart: registry, records, game record, bones, clones, the body
// state machine's creation, the animation list.
#include "model/model_part.h"

#include "core/crt_calls.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"
#include "entity/obj_entity.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "model/body_state.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/dyna_skeleton.h"
#include "model/game_stream.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_mesh.h"
#include "model/model_typed_record.h"
#include "model/model_util.h"

// Keeps one section of a model: its bones, the animations it can play and its body state machine.
// A part without a model belongs to a definition: Load fills its strings and animations, which it
// owns, and GatherBones or FastGatherBones then collects its bones. Clone makes an instance part
// that shares those strings and animations but points at the bones of its own skeleton, so the
// definition part has to outlive its clones. Init then starts playback and the machine, and
// GameSave and GameLoad carry the running state.
cModelReplicator cModelPart::m_replModel("ModelPart", cModelPart::CreateModel, nullptr);

namespace {

// Bytes of the smallest animation entry of a part record: u16 base index,
// u16 type id, an empty name, the two bytes, the speed factor, the length
// and the velocity.
constexpr unsigned kAnimEntryMin = 2 + 2 + 1 + 1 + 1 + 4 + 4 + 12;

int SameText(const char* a, const char* b)
{
    // Two null names are equal, but null and an empty text are not.
    if (!a || !b)
        return a == b;
    return CrtStrcmp(a, b) == 0;
}

// The bone as a cBone (parts hold only animated bones), or null.
cBone* AsBone(cBoneStatic* bone)
{
    return bone && bone->IsKindOf(cBone::m_replModel) ? static_cast<cBone*>(bone) : nullptr;
}

// Replaces an owned string (bit of owned) with a copy of a non-empty text.
void ReplaceText(char*& field, uint8_t& owned, uint8_t bit, const char* text)
{
    // A string shared with the definition part has its bit clear, so it is left alone here and
    // only the pointer is replaced. The text must not be the owned field itself, which is freed
    // before the copy is made.
    if (owned & bit)
        quietsfree(field);
    field = text && *text ? sstrdup(text) : nullptr;
    // The bit follows the field: with owned 3 and bit 2, an empty text gives owned 1, so the
    // destructor will not free what is no longer there.
    owned = static_cast<uint8_t>(field ? owned | bit : owned & ~bit);
}

}   // namespace

// Which of the three strings the part owns (a clone shares its
// definition part's): bits 1 name, 2 base bone name, 4 script class.
static_assert(sizeof(uint8_t) == 1, "owned-name bits");

void* cModelPart::CreateModel()
{
    return ModelCreate<cModelPart>();
}

// A null m_pModel marks a definition part, which destroys its animations; only Clone fills it in.
// An index of -1 in m_nAnim or m_nSyncAnim stands for no animation.
cModelPart::cModelPart()
    : m_szName(nullptr),
      m_szBaseBoneName(nullptr),
      m_szBsm(nullptr),
      m_pModel(nullptr),
      m_pBaseBone(nullptr),
      m_vRotAngles(nullVect),
      m_fBlendTime(-1.0f),
      m_fBlendBase(0.0f),
      m_fAnimElapsedTime(0.0f),
      m_fAnimSpeedFactor(1.0f),
      m_wFlags(0),
      m_nSyncAnim(-1),
      m_nAnim(-1),
      m_vVelocity(nullVect),
      m_vPrevVelocity(nullVect),
      m_vMoveVelocity(nullVect),
      m_wAnimCount(0),
      m_wBoneCount(0),
      m_pAnims(nullptr),
      m_pBones(nullptr),
      m_pstmBody(nullptr),
      m_bForwarding(0),
      m_nOwnedNames(0)
{
    m_bound.Init();
}

cModelPart::~cModelPart()
{
    GUARD_BEGIN("cModelPart::~cModelPart");
    // Nobody may keep following or leading a part that is gone.
    LeaveLeader();
    // The number of passes is bounded, so a chain of links that closes on itself cannot keep the
    // destructor running.
    for (int n = 0; n < kMaxFollowers; ++n)
    {
        cModelPart* follower = m_syncPart.Get();
        if (!follower)
            break;
        // The head moves on to the next follower before this follower's links are cut; the other
        // way round the rest of the chain would be lost.
        m_syncPart = follower->m_syncNext;
        follower->m_syncNext.Unlink();
        follower->m_syncFromPart.Unlink();
    }
    m_syncPart.Unlink();
    // Instance parts hold only copies of the pointers and must not destroy the animations. The
    // loop runs backwards because a loaded animation's base has a lower index, so an animation
    // goes before the base it refers to.
    if (!m_pModel)
        for (int i = int(m_wAnimCount) - 1; i >= 0; --i)
            if (m_pAnims[i])
            {
                m_pAnims[i]->Destroy();
                m_pAnims[i] = nullptr;
            }
    if (m_nOwnedNames & 1)
        quietsfree(m_szName);
    if (m_nOwnedNames & 2)
        quietsfree(m_szBaseBoneName);
    if (m_nOwnedNames & 4)
        quietsfree(m_szBsm);
    quietsfree(m_pAnims);
    m_wAnimCount = 0;
    ClearBones();
    if (m_pstmBody)
    {
        cBodyStateMachine* machine = m_pstmBody;
        // The member is cleared first, so code that reaches this part during the machine's
        // destruction finds no machine.
        m_pstmBody = nullptr;
        machine->Destroy();
    }
    GUARD_END;
}

void cModelPart::Destroy()
{
    GUARD_BEGIN("cModelPart::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cModelPart::GetReplicator() const
{
    return m_replModel;
}

// ---- names and parameters ------------------------------------------------------------------------

void cModelPart::SetName(const char* name)
{
    GUARD_BEGIN("cModelPart::SetName");
    ReplaceText(m_szName, m_nOwnedNames, 1, name);
    GUARD_END;
}

// Set the name before bones are gathered: IsBoneInPart and FastGatherBones look the base bone up
// by it only while m_pBaseBone is null.
void cModelPart::SetBase(const char* name)
{
    GUARD_BEGIN("cModelPart::SetBase");
    ReplaceText(m_szBaseBoneName, m_nOwnedNames, 2, name);
    GUARD_END;
}

void cModelPart::SetParam(const char* name, const char* value)
{
    GUARD_BEGIN("cModelPart::SetParam");
    // Only these two names are known; others are ignored without a message.
    if (SameText(name, "base"))
        ReplaceText(m_szBaseBoneName, m_nOwnedNames, 2, value);
    else if (SameText(name, "bsm"))
        ReplaceText(m_szBsm, m_nOwnedNames, 4, value);
    GUARD_END;
}

// ---- part record -----------------------------------------------------------------------------------

void cModelPart::RefuseRecord(cModelFileLoad* file, const char* reason) const
{
    GUARD_BEGIN("cModelPart::RefuseRecord");
    cDebugSystem::SendToLog(CH_MESHMAN, "Part \"%s\" in file %s: %s\n", m_szName ? m_szName : "", file->GetPath(),
                            reason);
    // Load counts on this call not returning: after refusing a missing animation, its next steps
    // would store and use the null pointer.
    ModelErrorExit();
    GUARD_END;
}

void cModelPart::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cModelPart::Load");
    // A definition part loads once; what it held goes.
    if (!m_pModel)
        for (int i = int(m_wAnimCount) - 1; i >= 0; --i)
            if (m_pAnims[i])
                m_pAnims[i]->Destroy();
    quietsfree(m_pAnims);
    m_wAnimCount = 0;

    file->ReadString(m_szName);
    file->ReadString(m_szBaseBoneName);
    file->ReadString(m_szBsm);
    // All three bits are set (1 + 2 + 4), because the strings just read belong to this part and
    // not to a definition it was cloned from.
    m_nOwnedNames = 7;
    uint16_t count = 0;
    file->ReadU16(count);
    // An entry takes at least 27 bytes, so a count of 100 needs 2700 bytes left in the file. An
    // impossible count is thus refused before memory is allocated for it, and the 64-bit product
    // cannot overflow.
    if (file->IsCutShort() || uint64_t(count) * kAnimEntryMin > file->BytesLeft())
        RefuseRecord(file, "the record ends early");
    if (count)
    {
        m_pAnims = static_cast<cModelAnim**>(cDebugSystem::SafeMalloc(count * sizeof(cModelAnim*)));
        // The full count is set before the animations are read, so unread slots must be null: when
        // loading fails halfway, the destructor walks all of them and skips the null ones.
        for (unsigned i = 0; i < count; ++i)
            m_pAnims[i] = nullptr;
    }
    m_wAnimCount = count;
    for (unsigned i = 0; i < count; ++i)
    {
        uint16_t base = ANIM_INDEX_NONE;
        file->ReadU16(base);
        unsigned short id = 0;
        cModelAnim* anim = CreateTypedRecord<cModelAnim>(file, id);
        // The cut is checked before the missing type, so that a short file is reported as short
        // and not as an unknown animation type. The animation is in no list yet and has to be
        // destroyed by hand.
        if (file->IsCutShort())
        {
            if (anim)
                anim->Destroy();
            RefuseRecord(file, "the record ends early");
        }
        if (!anim)
            RefuseRecord(file, sprint("animation %u has no animation type (%x)", i, unsigned(id)));
        // Owned from here: the destructor releases it whatever happens next.
        m_pAnims[i] = anim;
        // A base must come earlier in the list. For animation 3 of 5, base 2 is accepted, 3 and 4
        // are refused, and 5 or more means that there is no base.
        if (base < count && base >= i)
            RefuseRecord(file, sprint("animation %u names animation %u, not read yet, as its base", i, unsigned(base)));
        if (base < count)
            anim->SetBaseAnim(m_pAnims[base]);
        anim->Load(file);
        if (file->IsCutShort())
            RefuseRecord(file, "the record ends early");
    }
    GUARD_END;
}

void cModelPart::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cModelPart::Save");
    // The type id goes in front of the fields Load reads: ReadModelPartRecord takes it to choose
    // the class and only then calls Load, which starts at the name.
    GetReplicator().WriteType(file);
    file->WriteString(m_szName);
    file->WriteString(m_szBaseBoneName);
    file->WriteString(m_szBsm);
    file->WriteU16(m_wAnimCount);
    for (unsigned i = 0; i < m_wAnimCount; ++i)
    {
        // The search goes by pointer, so a base that is missing or not in this part's list gives
        // -1 and is written as none.
        const int base = GetAnimIndex(m_pAnims[i]->GetBaseAnim());
        file->WriteU16(base < 0 ? uint16_t(ANIM_INDEX_NONE) : static_cast<uint16_t>(base));
        m_pAnims[i]->Save(file);
    }
    GUARD_END;
}

cModelPart* ReadModelPartRecord(cModelFileLoad* file)
{
    GUARD_BEGIN("ReadModelPartRecord");
    const cModelReplicator* type = cModelReplicator::Find(ReadModelTypeId(file));
    // An unknown type, or one that is not a kind of part, is read as a plain cModelPart.
    if (!type || !type->IsKindOf(cModelPart::m_replModel))
        type = &cModelPart::m_replModel;
    cModelPart* part = CreateInstance<cModelPart>(type);
    try
    {
        part->Load(file);
    }
    catch (...)
    {
        // The half-loaded part has no other owner yet, so it is destroyed here before the error
        // travels on.
        part->Destroy();
        throw;
    }
    return part;
    GUARD_END;
}

// ---- game record -------------------------------------------------------------------------------------

int cModelPart::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cModelPart::GameSave");
    // The order of the fields is a contract with GameLoad. Since &= does not short-circuit, every
    // write is attempted, and one failure is enough to make the result 0.
    int ok = stream.WriteInt16(m_nAnim);
    ok &= stream.WriteFloat(m_fAnimElapsedTime);
    ok &= GameWriteVect3(stream, m_vVelocity);
    ok &= GameWriteVect3(stream, GetRotAngles());
    ok &= stream.WriteInt16(m_nSyncAnim);
    ok &= m_syncPart.GameSave(stream);
    ok &= m_syncFromPart.GameSave(stream);
    ok &= m_syncNext.GameSave(stream);
    if (m_pstmBody)
    {
        ok &= stream.WriteWord(m_pstmBody->GetReplicator().GetTypeId());
        ok &= m_pstmBody->GameSave(stream);
    }
    else
        ok &= stream.WriteWord(0);
    return ok ? 1 : 0;
    GUARD_END;
}

int cModelPart::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cModelPart::GameLoad");
    // Everything up to the machine is read first: a record cut short
    // changes nothing.
    uint16_t anim = 0, sync = 0, machineId = 0;
    float time = 0.0f;
    tVect3 velocity, angles;
    uint32_t number[3] = {cModelPartLink::kNoEntity, cModelPartLink::kNoEntity, cModelPartLink::kNoEntity};
    int index[3] = {-1, -1, -1};
    // The && chain stops at the first failed read, so later fields are not taken from a stream
    // that has already run out.
    int ok = GameReadU16(stream, anim) && GameReadF32(stream, time) && GameReadVect3(stream, velocity) &&
             GameReadVect3(stream, angles) && GameReadU16(stream, sync);
    for (int i = 0; i < 3 && ok; ++i)
        ok = cModelPartLink::ReadRecord(stream, number[i], index[i]);
    ok = ok && GameReadU16(stream, machineId);
    if (!ok)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of the game record of part %s\n",
                                m_szName ? m_szName : "");
        return 0;
    }
    const cModelReplicator* type = nullptr;
    if (machineId)
    {
        type = cModelReplicator::Find(machineId);
        if (!type || !type->IsKindOf(cBodyStateMachine::m_replModel))
        {
            // The machine's record cannot be skipped: its length is its class's.
            cDebugSystem::SendToLog(CH_MESHMAN, "Unknown body state machine type %x in the game record of part %s\n",
                                    unsigned(machineId), m_szName ? m_szName : "");
            ModelErrorExit();
        }
    }

    m_nAnim = static_cast<int16_t>(anim);
    // The record may name an animation this part does not have; playback is then set to none and
    // the rest of the record still counts.
    if (m_nAnim != -1 && !GetAnim(m_nAnim))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Part %s has no animation %d of its game record\n",
                                m_szName ? m_szName : "", int(m_nAnim));
        m_nAnim = -1;
    }
    m_fAnimElapsedTime = time;
    m_vVelocity = velocity;
    SetRotAngles(angles);
    m_nSyncAnim = static_cast<int16_t>(sync);
    m_syncPart.Restore(number[0], index[0]);
    m_syncFromPart.Restore(number[1], index[1]);
    m_syncNext.Restore(number[2], index[2]);
    // A record without a machine leaves the present machine in place.
    if (type)
    {
        cBodyStateMachine* machine = CreateInstance<cBodyStateMachine>(type);
        if (m_pstmBody)
            m_pstmBody->Destroy();
        m_pstmBody = machine;
        machine->SetModelPart(this);
        // A failure at this point comes after the fields above have been set and the old machine
        // replaced, so here a return of 0 does not mean that the part is unchanged.
        if (!machine->GameLoad(stream))
            return 0;
    }
    if (cModelAnimBone* current = GetCurrentBoneAnim())
        current->Apply(this);
    // The box is taken after the animation has been applied, so it matches the restored pose.
    GetBound(m_bound);
    return 1;
    GUARD_END;
}

// ---- bones -----------------------------------------------------------------------------------------

void cModelPart::ClearBones()
{
    // Only the array is released, the bones belong to the skeleton. The mask and the offspring set
    // are cleared with it because TakeBone only ever adds to them.
    quietsfree(m_pBones);
    m_wBoneCount = 0;
    m_boneMask.Clear();
    m_offspring.Clear();
}

// The old array is not freed here: callers run ClearBones first or, like Clone, start with a fresh
// part. With a count of 0 no array is made.
void cModelPart::StoreBones(cBone* const* bones, unsigned count)
{
    GUARD_BEGIN("cModelPart::StoreBones");
    if (count)
    {
        m_pBones = static_cast<cBone**>(cDebugSystem::SafeMalloc(count * sizeof(cBone*)));
        for (unsigned i = 0; i < count; ++i)
            m_pBones[i] = bones[i];
    }
    m_wBoneCount = static_cast<uint16_t>(count);
    GUARD_END;
}

void cModelPart::TakeBone(cBone* bone, cBone** bones, unsigned& count)
{
    // A bone's index in the part is its position in the list, so it has to be read from count
    // before the increment at the end. The caller makes sure that the list has room.
    bone->SetIndexInPart(static_cast<unsigned short>(count));
    bone->SetPart(this);
    // The index is reduced to 0..63, so bones 6 and 70 share one entry. An entry in the mask
    // therefore says that such a bone may be present, not which one.
    m_boneMask.Add(bone->GetIndexInModel() & 63);
    m_offspring.Add(bone->GetOffspring());
    bones[count++] = bone;
}

// Decides by the bone hierarchy which bones belong to the part and stamps them with the part
// index. FastGatherBones relies on that stamp and needs no hierarchy search.
void cModelPart::GatherBones(cModelDef* def, int partIndex)
{
    GUARD_BEGIN("cModelPart::GatherBones");
    ClearBones();
    cBoneSkeleton* skeleton = def ? def->GetBoneSkel() : nullptr;
    if (!skeleton)
        return;
    cBone* bones[BONE_SKELETON_MAX];
    unsigned count = 0;
    for (unsigned i = 0; i < skeleton->GetBoneCount() && count < BONE_SKELETON_MAX; ++i)
    {
        cBoneStatic* bone = skeleton->GetBone(int(i));
        cBone* animated = AsBone(bone);
        if (!animated || !IsBoneInPart(bone, def))
            continue;
        animated->SetPartIndex(static_cast<unsigned char>(partIndex));
        TakeBone(animated, bones, count);
    }
    StoreBones(bones, count);
    GUARD_END;
}

void cModelPart::FastGatherBones(cModelDef* def, int partIndex)
{
    GUARD_BEGIN("cModelPart::FastGatherBones");
    ClearBones();
    cBoneSkeleton* skeleton = def ? def->GetBoneSkel() : nullptr;
    if (!skeleton)
        return;
    // The part's animations play through its base bone: know it too.
    if (!m_pBaseBone)
        m_pBaseBone = AsBone(skeleton->GetBone(m_szBaseBoneName));
    cBone* bones[BONE_SKELETON_MAX];
    unsigned count = 0;
    for (unsigned i = 0; i < skeleton->GetBoneCount() && count < BONE_SKELETON_MAX; ++i)
    {
        cBone* bone = AsBone(skeleton->GetBone(int(i)));
        // The index is narrowed to a byte just as in GatherBones, so both sides of the comparison
        // are cut in the same way.
        if (bone && bone->GetPartIndex() == static_cast<unsigned char>(partIndex))
            TakeBone(bone, bones, count);
    }
    StoreBones(bones, count);
    GUARD_END;
}

// A bone belongs to the part if the part's base bone is found on its way up the hierarchy and no
// other part's base lies in between. The base bone is looked up on first use and kept.
int cModelPart::IsBoneInPart(cBoneStatic* bone, cModelDef* def)
{
    GUARD_BEGIN("cModelPart::IsBoneInPart");
    if (!bone)
        return 0;
    if (!m_pBaseBone)
    {
        cBoneSkeleton* skeleton = bone->GetBoneSkel();
        m_pBaseBone = skeleton ? AsBone(skeleton->GetBone(m_szBaseBoneName)) : nullptr;
        if (!m_pBaseBone)
            return 0;
    }
    if (!bone->FindReversed(m_szBaseBoneName))
        return 0;
    const int parts = def ? def->GetPartCount() : 0;
    for (int i = 0; i < parts; ++i)
    {
        const cModelPart* other = def->GetPart(i);
        // Parts are compared by name and not by address, so a part also recognises its own entry
        // in the definition when it is a different object.
        if (!other || SameText(other->m_szName, m_szName))
            continue;
        const char* otherBase = other->m_szBaseBoneName;
        // Take a part based at the pelvis and another based at the neck. The neck is not above the
        // pelvis but is above the head, so the head is not the pelvis part's. Seen from the neck
        // part, the pelvis lies above its own base and takes nothing away.
        if (otherBase && *otherBase && !m_pBaseBone->FindReversed(otherBase) && bone->FindReversed(otherBase))
            return 0;   // the bone belongs to the deeper part
    }
    return 1;
    GUARD_END;
}

// ---- instances ---------------------------------------------------------------------------------------

cModelPart* cModelPart::Clone(cModel* model)
{
    GUARD_BEGIN("cModelPart::Clone");
    if (!model)
    {
        cDebugSystem::AssertHelper("model != NULL", __FILE__, __LINE__);
        return nullptr;   // a part without model would own the shared names
    }
    cBoneSkeleton* skeleton = model->GetBoneSkel();
    // Every bone of the part must have its counterpart in the instance.
    cBone* bones[BONE_SKELETON_MAX];
    const unsigned count = m_wBoneCount < unsigned(BONE_SKELETON_MAX) ? m_wBoneCount : unsigned(BONE_SKELETON_MAX);
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned index = m_pBones[i]->GetIndexInModel();
        // The counterpart is found by index, so the instance's skeleton must number its bones like
        // the definition's. All of them are checked before the new part is created.
        bones[i] = skeleton && index < skeleton->GetBoneCount() ? AsBone(skeleton->GetBone(int(index))) : nullptr;
        if (!bones[i])
            ENGINE_ERROR(CH_MESHMAN, "Part %s: bone %u is not an animated bone of the model's skeleton\n",
                         m_szName ? m_szName : "", index);
    }
    cModelPart* part = CreateInstance<cModelPart>(this);
    if (!part)
        return nullptr;
    // The strings are shared, and the new part's ownership bits stay 0, so neither its destructor
    // nor a later SetName frees the definition's text.
    part->m_szName = m_szName;
    part->m_szBaseBoneName = m_szBaseBoneName;
    part->m_szBsm = m_szBsm;
    part->m_pModel = model;
    part->m_pBaseBone = skeleton ? AsBone(skeleton->GetBone(m_szBaseBoneName)) : nullptr;
    if (m_wAnimCount)
    {
        // The array is the part's own although the animations are shared, so adding or removing
        // entries in one instance leaves the lists of the others alone.
        part->m_pAnims = static_cast<cModelAnim**>(cDebugSystem::SafeMalloc(m_wAnimCount * sizeof(cModelAnim*)));
        for (unsigned i = 0; i < m_wAnimCount; ++i)
            part->m_pAnims[i] = m_pAnims[i];
        part->m_wAnimCount = m_wAnimCount;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        // The bones of the instance are pointed at the new part in the definition's order, so a
        // bone has the same index in both parts.
        bones[i]->SetIndexInPart(static_cast<unsigned short>(i));
        bones[i]->SetPart(part);
    }
    part->StoreBones(bones, count);
    // Mask and offspring can be copied as they are, since they are built from bone indices that
    // are the same in both skeletons.
    part->m_boneMask = m_boneMask;
    part->m_offspring = m_offspring;
    if (part->m_pBaseBone)
        part->m_vRotAngles = part->m_pBaseBone->GetRotRelAngles();
    return part;
    GUARD_END;
}

int cModelPart::GetPartIndex() const
{
    GUARD_BEGIN("cModelPart::GetPartIndex");
    // A definition part has no model and gets -1, and so does an instance part that its model does
    // not list yet.
    if (!m_pModel)
        return -1;
    const int parts = m_pModel->GetPartCount();
    for (int i = 0; i < parts; ++i)
        if (m_pModel->GetPart(i) == this)
            return i;
    return -1;
    GUARD_END;
}

// The result is 1 only when a scripted body state machine is present; 0 also covers the cases
// where an animation was started or a plain machine was made.
int cModelPart::Init()
{
    GUARD_BEGIN("cModelPart::Init");
    cObjEntity* owner = m_pModel ? m_pModel->GetOwner() : nullptr;
    if (!owner)
        return 0;
    // A part whose sole animation is called "default" starts it at once, whether or not it gets a
    // machine.
    if (m_wAnimCount == 1 && SameText(m_pAnims[0]->GetName(), "default"))
        SetAnim(0, 0.0f, -1.0f);
    cObjManager* manager = owner->GetObjMgr();
    // An owner without a manager is treated like one on a server.
    if (!manager || manager->IsServer())
    {
        if (!m_szBsm || !*m_szBsm)
            return 0;
        // A repeated call keeps the running machine and its state.
        if (m_pstmBody)
            return 1;
        m_pstmBody = CreateScriptedBodyStateMachine(this, m_szBsm);
        if (m_pstmBody)
            return 1;
        cDebugSystem::SendToLog(CH_MESHMAN, "Could not create scripted body state machine: %s\n", m_szBsm);
        return 0;
    }
    // A second owner keeps the machine the first one made.
    if (owner->TestFlags(ENTITY_FLAG_BODY_MACHINE) && !m_pstmBody)
    {
        // Away from the server the machine is of the base class and runs no script; it serves
        // owners that carry the flag.
        m_pstmBody = CreateInstance<cBodyStateMachine>(cBodyStateMachine::m_replModel);
        m_pstmBody->SetModelPart(this);
    }
    return 0;
    GUARD_END;
}

void cModelPart::Reset()
{
    GUARD_BEGIN("cModelPart::Reset");
    if (m_pstmBody)
    {
        m_pstmBody->GotoState("Idle");
        // The command is cleared after the change of state, so one that the change itself may have
        // set is wiped as well.
        m_pstmBody->GetCurCommand().command = 0;
        m_pstmBody->GetCurCommand().delta = nullVect;
    }
    SetRotAngles(nullVect);
    GUARD_END;
}

int cModelPart::SetCommand(tBodyCommand& command)
{
    GUARD_BEGIN("cModelPart::SetCommand");
    // Without a machine there is nobody to take the command, and the result is 0.
    return m_pstmBody ? m_pstmBody->SetCommand(&command) : 0;
    GUARD_END;
}

tVect3 cModelPart::GetRotAngles()
{
    return m_vRotAngles;
}

void cModelPart::SetRotAngles(const tVect3& angles)
{
    m_vRotAngles = angles;
}

void cModelPart::SetVelocity(const tVect3& v)
{
    m_vPrevVelocity = m_vMoveVelocity;
    m_vVelocity = v;
}

void cModelPart::SetAnimSpeedFactor(float f)
{
    m_fAnimSpeedFactor = f;
    // A factor of exactly 0 also ends the blend; other values leave the blend fields alone.
    if (f == 0.0f)
    {
        m_fBlendTime = 0.0f;
        m_fBlendBase = 0.0f;
    }
}

void cModelPart::UpdateVisAnimation()
{
    GUARD_BEGIN("cModelPart::UpdateVisAnimation");
    if (!GetCurrentAnim())
        return;
    for (unsigned i = 0; i < m_wBoneCount; ++i)
        m_pBones[i]->UpdateVisAnimation();
    GUARD_END;
}

// ---- animation list ------------------------------------------------------------------------------------

cModelAnimBone* cModelPart::GetCurrentBoneAnim() const
{
    cModelAnim* anim = GetCurrentAnim();
    // The kind is checked before the cast, so a current animation of another kind is reported as
    // null, like none at all.
    return anim && anim->IsKindOf(cModelAnimBone::m_replModel) ? static_cast<cModelAnimBone*>(anim) : nullptr;
}

// Returns the first match in list order, so with equal names an animation added later stays hidden
// behind the earlier one.
int cModelPart::GetAnimIndex(const char* name) const
{
    GUARD_BEGIN("cModelPart::GetAnimIndex");
    if (!name)
        return -1;
    // A leader holds same-named animations for several kinds of follower:
    // only those of the first follower's skeleton class (or of class 0) count.
    int skelClass = -1;
    if (cModelPart* follower = m_syncPart.Get())
    {
        cModel* model = follower->GetModel();
        if (model && model->GetModelType() == MODEL_TYPE_MESH && static_cast<cModelMesh*>(model)->GetModelDef())
            skelClass = static_cast<cModelMesh*>(model)->GetModelDef()->GetSkelClassId();
    }
    for (unsigned i = 0; i < m_wAnimCount; ++i)
    {
        const cModelAnim* anim = m_pAnims[i];
        // With a follower of class 3, animations of class 0 and 3 are compared and those of class
        // 2 are passed over. Without a mesh follower skelClass stays -1 and every animation
        // counts.
        if (skelClass >= 0 && anim->GetSkelClassId() != 0 && anim->GetSkelClassId() != skelClass)
            continue;
        if (anim->GetName() && CrtStrcmp(anim->GetName(), name) == 0)
            return int(i);
    }
    return -1;
    GUARD_END;
}

// Searches by identity and ignores names and skeleton classes, so Save finds the exact base even
// among animations of the same name.
int cModelPart::GetAnimIndex(const cModelAnim* anim) const
{
    GUARD_BEGIN("cModelPart::GetAnimIndex");
    if (!anim)
        return -1;
    for (unsigned i = 0; i < m_wAnimCount; ++i)
        if (m_pAnims[i] == anim)
            return int(i);
    return -1;
    GUARD_END;
}

void cModelPart::GrowAnims(unsigned more)
{
    GUARD_BEGIN("cModelPart::GrowAnims");
    const unsigned count = unsigned(m_wAnimCount) + more;
    // The count is kept in 16 bits: 65535 animations fit, one more would wrap it to 0.
    if (count > 0xFFFF)
        ENGINE_ERROR(CH_MESHMAN, "Part %s cannot hold %u animations\n", m_szName ? m_szName : "", count);
    // Only the room grows. The new slots hold no valid pointers until the caller fills them and
    // raises m_wAnimCount.
    m_pAnims = static_cast<cModelAnim**>(cDebugSystem::SafeRealloc(count * sizeof(cModelAnim*), m_pAnims));
    GUARD_END;
}

// What becomes of the animation depends on the part: a definition part destroys it in its
// destructor, an instance part only drops the pointer.
void cModelPart::AddAnim(cModelAnim* anim)
{
    GUARD_BEGIN("cModelPart::AddAnim");
    if (!anim)
        return;
    GrowAnims(1);
    m_pAnims[m_wAnimCount++] = anim;
    GUARD_END;
}

// Takes the animation off the list without destroying it; that is left to the caller, as
// DeleteAnim shows.
void cModelPart::RemoveAnim(cModelAnim* anim)
{
    GUARD_BEGIN("cModelPart::RemoveAnim");
    const int i = anim ? GetAnimIndex(anim->GetName()) : -1;
    if (i < 0)
        return;
    // The bones must not keep controls of an animation that may go.
    if (i == m_nAnim)
        StopAnimation(0);
    else if (i < m_nAnim)
        --m_nAnim;
    // Closing the gap keeps the order of the rest. If entry 1 of 4 goes while 3 is playing,
    // entries 2 and 3 move to 1 and 2, and m_nAnim, lowered to 2 above, still names the same
    // animation.
    for (unsigned j = unsigned(i); j + 1 < m_wAnimCount; ++j)
        m_pAnims[j] = m_pAnims[j + 1];
    --m_wAnimCount;
    // An empty list is freed instead of being reallocated to size 0.
    if (m_wAnimCount)
        m_pAnims = static_cast<cModelAnim**>(cDebugSystem::SafeRealloc(m_wAnimCount * sizeof(cModelAnim*), m_pAnims));
    else
        quietsfree(m_pAnims);
    GUARD_END;
}

void cModelPart::DeleteAnim(const char* name)
{
    GUARD_BEGIN("cModelPart::DeleteAnim");
    const int i = GetAnimIndex(name);
    if (i < 0)
        return;
    // The pointer is saved first because RemoveAnim overwrites the slot. RemoveAnim searches by
    // the same name and so finds the same entry. Clones copy these pointers, so no other part may
    // still list the animation when it is destroyed.
    cModelAnim* anim = m_pAnims[i];
    RemoveAnim(anim);
    anim->Destroy();
    GUARD_END;
}

void cModelPart::AddAnimPak(cModelAnimPak* pak)
{
    GUARD_BEGIN("cModelPart::AddAnimPak");
    const int index = GetPartIndex();
    // The pak keeps one list for each part index, so a part that has no model, and with it no
    // index, gets nothing.
    if (!pak || index < 0 || index >= pak->GetPartCount())
        return;
    const unsigned short list = static_cast<unsigned short>(index);
    const unsigned n = pak->GetAnimCount(list);
    if (!n)
        return;
    GrowAnims(n);
    // The pak's animations go to the end, which keeps the existing indices valid and lets
    // ResetAnimSet remove them by shortening the list.
    for (unsigned j = 0; j < n; ++j)
        m_pAnims[m_wAnimCount++] = pak->GetAnim(list, static_cast<unsigned short>(j));
    GUARD_END;
}

void cModelPart::ResetAnimSet()
{
    GUARD_BEGIN("cModelPart::ResetAnimSet");
    if (!m_pModel || m_pModel->GetModelType() != MODEL_TYPE_MESH)
        return;
    cModelDef* def = static_cast<cModelMesh*>(m_pModel)->GetModelDef();
    const int index = GetPartIndex();
    // The part at the same index in the definition shows how long the list was before paks were
    // added.
    cModelPart* source = def && index >= 0 ? def->GetPart(index) : nullptr;
    if (!source || source->m_wAnimCount >= m_wAnimCount)
        return;
    // The pak animations appended since go; the current one among them stops.
    if (m_nAnim >= int(source->m_wAnimCount))
        StopAnimation(0);
    // If the definition has 10 animations and this part 14, entries 10 to 13 go. A current
    // animation 12 has been stopped above, while 4 plays on. The animations cut off are not
    // destroyed.
    m_wAnimCount = source->m_wAnimCount;
    if (m_wAnimCount)
        m_pAnims = static_cast<cModelAnim**>(cDebugSystem::SafeRealloc(m_wAnimCount * sizeof(cModelAnim*), m_pAnims));
    else
        quietsfree(m_pAnims);
    GUARD_END;
}

void cModelPart::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cModelPart::SetScale");
    // Clones share the animation objects, so a scale set through one instance also reaches the
    // definition and its other instances.
    for (unsigned i = 0; i < m_wAnimCount; ++i)
        m_pAnims[i]->SetScale(scale);
    GUARD_END;
}

int cModelPart::IsPhysicsHeld() const
{
    // The kind test has to come before the cast below, and it also lets classes derived from
    // cModelMesh through.
    if (!m_pModel || !m_pModel->IsKindOf(cModelMesh::m_replModel))
        return 0;
    const cDynaSkeleton* dyna = static_cast<const cModelMesh*>(m_pModel)->GetDynaSkel();
    return dyna && dyna->IsPhysicsActivated() ? 1 : 0;
}
