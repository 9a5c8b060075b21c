// cBoneSkeleton: bone array, skeleton record, hierarchy edits, proportions,
// pose snapshot.
#include "model/bone_skeleton.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "io/byte_stream.h"
#include "math/constants.h"
#include "model/bone.h"
#include "model/bone_bip_body.h"
#include "model/model.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_mesh.h"
#include "model/model_util.h"

// Builds, edits, saves and copies an array of bones kept parent before child, so one pass by index
// has settled a parent before its children depend on it. A record read from a file fills the array
// bone by bone, and Clone then duplicates it for a model and hangs the copied root under that
// model. InsertBone and RemoveBone first settle links and array slots, then finish in Rebuild,
// which renumbers, recomputes bind poses and refreshes masks. The bone count covers only slots
// that hold a bone or null, which lets the destructor clean up after a load or clone that throws
// halfway.
cModelReplicator cBoneSkeleton::m_replModel("BoneSkeleton", cBoneSkeleton::CreateModel, nullptr);

namespace {

// The fewest bytes one bone takes in a skeleton record: parent index,
// chunk header, type id, empty name, part index, flags, three vectors.
constexpr unsigned kBoneRecordMin = 2 + 6 + 2 + 1 + 1 + 2 + 36;

// A skeleton record the file cuts short.
[[noreturn]] void SkeletonCutShort(cModelFileLoad* file)
{
    cDebugSystem::SendToLog(CH_MESHMAN, "Unexpected end of skeleton record in file %s\n", file->GetPath());
    ModelErrorExit();
}

// The count is the number asked for, not the number held, so a full skeleton of 63 that is offered
// one more logs 64.
[[noreturn]] void TooManyBones(unsigned count)
{
    cDebugSystem::SendToLog(CH_MESHMAN, "Too many bones (%d) in skeleton! Max is %d\n", int(count),
                            int(BONE_SKELETON_REPORTED_MAX));
    ModelErrorExit();
}

}   // namespace

void* cBoneSkeleton::CreateModel()
{
    return ModelCreate<cBoneSkeleton>();
}

// No model is attached until Clone sets one, and ResetPose does nothing while it is null. A pelvis
// height of 1 is the neutral ratio.
cBoneSkeleton::cBoneSkeleton()
    : m_pModel(nullptr),
      m_pState(nullptr),
      m_fPelvisHeight(1.0f),
      m_AnimInvalid(fullBoneMask),
      m_TMInvalid(fullBoneMask),
      m_pBones(nullptr),
      m_nBoneCount(0)
{
}

cBoneSkeleton::~cBoneSkeleton()
{
    GUARD_BEGIN("cBoneSkeleton::~cBoneSkeleton");
    quietsdelete(m_pState);
    // Null slots occur when Clone fails partway, since it clears the whole array before it copies
    // the first bone.
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        if (m_pBones[i])
            m_pBones[i]->Destroy();
    m_nBoneCount = 0;
    ResizeArray(0);
    GUARD_END;
}

void cBoneSkeleton::Destroy()
{
    GUARD_BEGIN("cBoneSkeleton::Destroy");
    sdelete(this);
    GUARD_END;
}

// Virtual so that Save writes the type id of the actual class, which ReadSkeletonRecord then uses
// to create the same class again.
const cModelReplicator& cBoneSkeleton::GetReplicator() const
{
    return m_replModel;
}

// ---- the array -----------------------------------------------------------------------------------

void cBoneSkeleton::ResizeArray(unsigned int count)
{
    GUARD_BEGIN("cBoneSkeleton::ResizeArray");
    // A count of 0 frees the block and leaves a null pointer, so the next growth starts from a
    // fresh allocation.
    if (count == 0)
    {
        if (m_pBones)
            cDebugSystem::SafeFree(m_pBones);
        m_pBones = nullptr;
        return;
    }
    // Entries gained by growing are uninitialised. The caller must fill them before the bone count
    // covers them, because every loop here trusts the slots below the count.
    m_pBones = static_cast<cBoneStatic**>(cDebugSystem::SafeRealloc(count * sizeof(cBoneStatic*), m_pBones));
    GUARD_END;
}

void cBoneSkeleton::CheckRoomForBone() const
{
    GUARD_BEGIN("cBoneSkeleton::CheckRoomForBone");
    // With 62 bones held one more passes and makes 63; with 63 held the call raises and reports
    // 64. Callers run this before they touch the array, so a refusal leaves the skeleton as it
    // was.
    if (m_nBoneCount >= BONE_SKELETON_MAX)
        TooManyBones(m_nBoneCount + 1u);
    GUARD_END;
}

// Checks neither the limit nor the range of the place, which must be at most the count. Indices
// stored in the moved bones are stale afterwards: AddBone moves none and sets the new index
// itself, while InsertBone relies on Rebuild.
void cBoneSkeleton::InsertAt(unsigned int at, cBoneStatic* bone)
{
    GUARD_BEGIN("cBoneSkeleton::InsertAt");
    ResizeArray(m_nBoneCount + 1u);
    // Runs from the top down so that no pointer is overwritten before it has moved. With 4 bones
    // and place 1, slots 4, 3 and 2 take over from 3, 2 and 1, and slot 1 is free.
    for (unsigned i = m_nBoneCount; i > at; --i)
        m_pBones[i] = m_pBones[i - 1];
    m_pBones[at] = bone;
    ++m_nBoneCount;
    GUARD_END;
}

// Appending keeps the parent-first order only if the bone's parent is already in the array. Masks
// and bind poses are not touched here.
void cBoneSkeleton::AddBone(cBoneStatic* bone)
{
    GUARD_BEGIN("cBoneSkeleton::AddBone");
    CheckRoomForBone();
    const unsigned index = m_nBoneCount;
    InsertAt(index, bone);
    bone->SetIndexInModel(static_cast<unsigned char>(index));
    GUARD_END;
}

// Linear search in index order with a case-sensitive compare. Bones without a name are passed
// over, and 0 is a valid result (the root), so callers must test for a negative value.
int cBoneSkeleton::GetBoneIndex(const char* name) const
{
    GUARD_BEGIN("cBoneSkeleton::GetBoneIndex");
    if (!name || !*name)
        return -1;
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        const char* own = m_pBones[i]->GetName();
        if (own && CrtStrcmp(own, name) == 0)
            return int(i);
    }
    return -1;
    GUARD_END;
}

cBoneStatic* cBoneSkeleton::GetBone(const char* name) const
{
    GUARD_BEGIN("cBoneSkeleton::GetBone");
    const int index = GetBoneIndex(name);
    return index < 0 ? nullptr : m_pBones[index];
    GUARD_END;
}

// ---- records -------------------------------------------------------------------------------------

void cBoneSkeleton::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cBoneSkeleton::Load");
    // A skeleton loads once; whatever it held goes.
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        if (m_pBones[i])
            m_pBones[i]->Destroy();
    m_nBoneCount = 0;
    ResizeArray(0);

    uint16_t count = 0;
    if (!file->ReadU16(count))
        SkeletonCutShort(file);
    if (count > BONE_SKELETON_MAX)
        TooManyBones(count);
    // Rejects an impossible count before the array is allocated. The minimum adds up to 50 bytes a
    // bone, so 10 bones need at least 500 bytes and a file with 400 left is refused at once.
    if (uint64_t(count) * kBoneRecordMin > file->BytesLeft())
        SkeletonCutShort(file);
    ResizeArray(count);

    for (unsigned i = 0; i < count; ++i)
    {
        uint16_t parent = 0xFFFF;
        if (!file->ReadU16(parent))
            SkeletonCutShort(file);
        const unsigned short id = file->BeginChunk();
        if (file->IsCutShort())
            SkeletonCutShort(file);
        if (id != MCT_BONE)
            cDebugSystem::AssertHelper("pFile->BeginChunk() == MCT_BONE", __FILE__, __LINE__);

        // A type that is not registered, or not a bone, is read as a cBone.
        const cModelReplicator* type = cModelReplicator::Find(ReadModelTypeId(file));
        // The fallback to cBone keeps the array complete, so the parent indices of later bones
        // still point at the right slots.
        const int missing = !type || !type->IsKindOf(cBoneStatic::m_replModel);
        cBoneStatic* bone = CreateInstance<cBoneStatic>(missing ? &cBone::m_replModel : type);
        bone->SetBoneSkel(this);
        bone->SetIndexInModel(static_cast<unsigned char>(i));
        m_pBones[i] = bone;
        // The count grows only once the slot is filled. If reading this bone raises, the
        // destructor run by ReadSkeletonRecord destroys exactly the bones created so far, this one
        // included.
        m_nBoneCount = static_cast<uint16_t>(i + 1);
        // Only an earlier bone can be a parent, since later slots are still empty. The value
        // 0xFFFF fails the test as well and leaves the bone unlinked, as the root is.
        if (parent < i)
            m_pBones[parent]->AddChild(bone);
        bone->Load(file);
        if (file->IsCutShort())
            SkeletonCutShort(file);
        if (missing)
            cDebugSystem::SendToLog(CH_MESHMAN, "Missing bone replicator for: %s\n",
                                    bone->GetName() ? bone->GetName() : "");
        // Closes the bone's chunk before the next parent index is read, as that index lies outside
        // the chunk.
        file->EndChunk();
    }
    // Done after the loop, because the masks depend on the finished hierarchy and a bone's
    // children are linked only as they are read.
    if (m_nBoneCount)
        m_pBones[0]->BuildMasks();
    ActivateCompensators(1);
    GUARD_END;
}

void cBoneSkeleton::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cBoneSkeleton::Save");
    if (m_nBoneCount > BONE_SKELETON_MAX)
        TooManyBones(m_nBoneCount);
    GetReplicator().WriteType(file);
    file->WriteU16(m_nBoneCount);
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        const cBoneStatic* parent = m_pBones[i]->GetParent();
        // A root hanging under a model has a parent that is not in this array. It is written as
        // 0xFFFF, which Load takes as no parent.
        const uint16_t parentIndex =
            parent && parent->GetBoneSkel() == this ? uint16_t(parent->GetIndexInModel()) : uint16_t(0xFFFF);
        file->WriteU16(parentIndex);
        file->BeginChunk(MCT_BONE);
        m_pBones[i]->Save(file);
        file->EndChunk();
    }
    GUARD_END;
}

// Writes no count and no names around the bones' own data, so GameLoad must run on a skeleton with
// the same bones in the same order.
int cBoneSkeleton::GameSave(cByteStream& stream)
{
    GUARD_BEGIN("cBoneSkeleton::GameSave");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->GameSave(stream);
    return 1;
    GUARD_END;
}

int cBoneSkeleton::GameLoad(cByteStream& stream)
{
    GUARD_BEGIN("cBoneSkeleton::GameLoad");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->GameLoad(stream);
    return 1;
    GUARD_END;
}

cBoneSkeleton* ReadSkeletonRecord(cModelFileLoad* file)
{
    GUARD_BEGIN("ReadSkeletonRecord");
    const unsigned short id = ReadModelTypeId(file);
    const cModelReplicator* type = cModelReplicator::Find(id);
    // The type id has already been consumed when null is returned, so the file stands at the
    // skeleton's fields, not at the start of the record.
    if (!type || !type->IsKindOf(cBoneSkeleton::m_replModel))
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "No skeleton type %x for the skeleton record in file %s\n", unsigned(id),
                                file->GetPath());
        return nullptr;
    }
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(type);
    try
    {
        skeleton->Load(file);
    }
    catch (...)
    {
        // Load raises on a short or oversized record. The half-filled skeleton has no other owner
        // yet, so it is destroyed here before the error goes on.
        skeleton->Destroy();
        throw;
    }
    return skeleton;
    GUARD_END;
}

// ---- instance copy -----------------------------------------------------------------------------

cBoneSkeleton* cBoneSkeleton::Clone(cModel* pModel)
{
    GUARD_BEGIN("cBoneSkeleton::Clone");
    cBoneSkeleton* clone = CreateInstance<cBoneSkeleton>(this);
    if (!clone)
        return nullptr;
    try
    {
        clone->m_pModel = pModel;
        clone->m_fPelvisHeight = m_fPelvisHeight;
        clone->ResizeArray(m_nBoneCount);
        // The new slots must be null before the count is set. If cloning a later bone throws, the
        // destructor walks all the slots and has to tell copied ones from empty ones.
        for (unsigned i = 0; i < m_nBoneCount; ++i)
            clone->m_pBones[i] = nullptr;
        clone->m_nBoneCount = m_nBoneCount;
        if (m_nBoneCount)
            m_pBones[0]->SetTM(i4x4);
        for (unsigned i = 0; i < m_nBoneCount; ++i)
        {
            clone->m_pBones[i] = m_pBones[i]->Clone(clone, 0);
            const cBoneStatic* parent = m_pBones[i]->GetParent();
            // A parent outside this skeleton (an instance's model) has no clone.
            if (i && parent && parent->GetBoneSkel() == this && parent->GetIndexInModel() < i)
                clone->m_pBones[parent->GetIndexInModel()]->AddChild(clone->m_pBones[i]);
        }
    }
    catch (...)
    {
        // Bones not cloned yet are null; the destructor skips them.
        clone->Destroy();
        throw;
    }
    // The root joins the model only after every bone has been copied, so a failed clone leaves
    // nothing attached to the model.
    if (!pModel)
        cDebugSystem::AssertHelper("pModel != NULL", __FILE__, __LINE__);
    else if (m_nBoneCount)
        pModel->AddChild(clone->m_pBones[0]);
    return clone;
    GUARD_END;
}

// ---- pose snapshot --------------------------------------------------------------------------------

void cBoneSkeleton::SaveState()
{
    GUARD_BEGIN("cBoneSkeleton::SaveState");
    // A snapshot that was never restored is overwritten and its stream reused, so snapshots do not
    // nest.
    if (m_pState)
        m_pState->Empty();
    else
        m_pState = snew<cByteStream>(512, 512);
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->SaveState(m_pState);
    GUARD_END;
}

void cBoneSkeleton::RestoreState()
{
    GUARD_BEGIN("cBoneSkeleton::RestoreState");
    ENG_ASSERT_MSG(m_pState != NULL, "Skeleton state not previously saved!\n");
    if (!m_pState)
        return;
    // Writing left the stream at its end. The bones carry no markers from here and are read back
    // purely by order, so no bone may be added, removed or moved between SaveState and
    // RestoreState.
    m_pState->Seek(0);
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->RestoreState(m_pState);
    quietsdelete(m_pState);
    GUARD_END;
}

// ---- hierarchy edits --------------------------------------------------------------------------------

void cBoneSkeleton::Rebuild()
{
    GUARD_BEGIN("cBoneSkeleton::Rebuild");
    // Marks every cached world transform stale first, so that the bind poses below come from the
    // edited links and offsets.
    m_TMInvalid.Add(fullBoneMask);
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        cBoneStatic* bone = m_pBones[i];
        // The index must be set before the transform is asked for, since it selects the bone's
        // stale bit. After an insertion, a bone moved from 3 to 4 would otherwise look at bit 3,
        // which the bone now in slot 3 may just have cleared.
        bone->SetIndexInModel(static_cast<unsigned char>(i));
        bone->SetInvInitTM(ModelMatInv(bone->GetTM()));
    }
    if (m_nBoneCount)
        m_pBones[0]->BuildMasks();
    GUARD_END;
}

cBoneStatic* cBoneSkeleton::InsertBone(int mode, const char* refName, const char* typeName, const char* name,
                                       const tVect3& pos, const tVect3& angles, const tVect3& scale)
{
    GUARD_BEGIN("cBoneSkeleton::InsertBone");
    cBoneStatic* ref = GetBone(refName);
    // A bone really named Root is found by the lookup and used as an ordinary reference. Only when
    // there is none does the word stand for a new root in front.
    if (!ref && refName && *refName && CrtStrcmp(refName, "Root") != 0)
        return nullptr;
    const int inserts = !ref || mode == BONE_INSERT_BETWEEN || mode == BONE_INSERT_ABOVE || mode == BONE_INSERT_BELOW;
    // The limit is checked before the bone is created, so a refusal leaves no bone behind.
    if (inserts)
        CheckRoomForBone();
    cBoneStatic* bone = CreateInstance<cBoneStatic>(typeName);
    if (!bone)
        ENGINE_ERROR(CH_MESHMAN, "Could not create bone of type: '%s'\n", typeName ? typeName : "");
    bone->SetBoneSkel(this);

    if (!ref)
    {
        // The old root is remembered before the insertion moves it to slot 1. It becomes the child
        // of the new bone in slot 0, which keeps parents first.
        cBoneStatic* oldRoot = m_nBoneCount ? m_pBones[0] : nullptr;
        InsertAt(0, bone);
        if (oldRoot)
            bone->AddChild(oldRoot);
    }
    else
    {
        const unsigned refIndex = unsigned(GetBoneIndex(refName));
        switch (mode)
        {
        case BONE_INSERT_BETWEEN:
            // Takes over the children of the reference before the new bone is linked to it.
            // Otherwise the new bone's own link to the reference would be among those searched
            // for.
            for (unsigned i = 0; i < m_nBoneCount; ++i)
                if (m_pBones[i]->GetParent() == ref)
                {
                    m_pBones[i]->UnlinkFromParent();
                    bone->AddChild(m_pBones[i]);
                }
            [[fallthrough]];   // then below the reference
        case BONE_INSERT_BELOW:
            bone->SetPosRel(pos);
            ref->AddChild(bone);
            // Directly behind the reference is after its parent and before all the children it
            // took over. With the reference at 2 and its children at 3 and 5, the bone gets 3 and
            // the children move to 4 and 6.
            InsertAt(refIndex + 1, bone);
            break;
        case BONE_INSERT_ABOVE:
            if (cBoneStatic* parent = ref->GetParent())
                parent->AddChild(bone);
            ref->UnlinkFromParent();
            bone->AddChild(ref);
            // The new bone takes over the reference's offset before that is replaced by the given
            // position, so it stands where the reference stood and the reference hangs from it at
            // that position.
            bone->SetPosRel(ref->GetPosRel());
            ref->SetPosRel(pos);
            // Taking the reference's own slot pushes the reference up one, so the new bone lies
            // after the old parent and before its new child.
            InsertAt(refIndex, bone);
            break;
        default:
            break;   // not inserted: the bone is the caller's
        }
    }

    try
    {
        bone->SetName(name);
    }
    catch (...)
    {
        if (inserts)
            Rebuild();   // the skeleton stays consistent around the refused name
        else
            bone->Destroy();
        throw;
    }
    bone->SetRotRel(angles);
    bone->SetScaleRel(scale);
    // Needed last, as the bind poses must include the rotation and scale just set.
    Rebuild();
    return bone;
    GUARD_END;
}

void cBoneSkeleton::RemoveBone(cBoneStatic* pBone)
{
    GUARD_BEGIN("cBoneSkeleton::RemoveBone");
    ENG_ASSERT(pBone != NULL);
    if (!pBone)
        return;
    ENG_ASSERT(pBone->GetBoneSkel() == this);
    for (;;)
    {
        cBoneStatic* child = nullptr;
        for (unsigned i = 0; i < m_nBoneCount && !child; ++i)
            if (m_pBones[i]->GetParent() == pBone)
                child = m_pBones[i];
        if (!child)
            break;
        // Removing a child shifts the array and may take several bones out, so the search starts
        // again from slot 0 each time. The recursion ends at bones without children.
        RemoveBone(child);
    }
    unsigned index = 0;
    // Searches by pointer, not by the stored index, so a bone that is not in the array is noticed
    // and left alone.
    while (index < m_nBoneCount && m_pBones[index] != pBone)
        ++index;
    if (index == m_nBoneCount)
        return;   // not a bone of this skeleton (after a continued assertion)
    for (unsigned i = index; i + 1 < m_nBoneCount; ++i)
        m_pBones[i] = m_pBones[i + 1];
    // The count drops before the bone is destroyed, so Rebuild never meets the destroyed bone. For
    // the last bone the count becomes 0 and the array is freed.
    --m_nBoneCount;
    ResizeArray(m_nBoneCount);
    pBone->UnlinkFromParent();
    pBone->Destroy();
    Rebuild();
    GUARD_END;
}

cBoneStatic* cBoneSkeleton::ChangeBoneType(cBoneStatic* bone, const char* typeName)
{
    GUARD_BEGIN("cBoneSkeleton::ChangeBoneType");
    ENG_ASSERT(bone != NULL && bone->GetBoneSkel() == this);
    if (!bone || bone->GetBoneSkel() != this)
        return nullptr;
    cBoneStatic* replacement = CreateInstance<cBoneStatic>(typeName);
    if (!replacement)
        ENGINE_ERROR(CH_MESHMAN, "Could not ChangeBoneType of bone %s to %s\n",
                     bone->GetName() ? bone->GetName() : "", typeName ? typeName : "");
    replacement->SetName(bone->GetName());   // not in the skeleton yet: no name check
    // The name-shared bit stays the old bone's: the new name is a copy.
    replacement->SetFlag(static_cast<uint16_t>(bone->GetFlags() & ~BONE_FLAG_SHARED_NAME));
    replacement->SetPosRel(bone->GetPosRel());
    replacement->SetRotRel(bone->GetRotRel());
    replacement->SetScaleRel(bone->GetScaleRel());
    replacement->SetIndexInModel(bone->GetIndexInModel());
    replacement->SetPartIndex(bone->GetPartIndex());
    replacement->SetBoneSkel(this);
    // The bind pose is copied, not recomputed as in Rebuild, so changing a type while the skeleton
    // is posed does not turn that pose into the bind pose.
    replacement->SetInvInitTM(bone->GetInvInitTM());
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        // One pass moves the children to the replacement and swaps the slot. The replacement keeps
        // the old place and index, so the order holds without renumbering.
        if (m_pBones[i]->GetParent() == bone)
            replacement->AddChild(m_pBones[i]);
        if (m_pBones[i] == bone)
            m_pBones[i] = replacement;
    }
    // The parent may be a model when the root is replaced, so the link goes through the bone's own
    // parent and not through the array.
    if (cBoneStatic* parent = bone->GetParent())
        parent->AddChild(replacement);
    bone->UnlinkFromParent();
    bone->Destroy();
    return replacement;
    GUARD_END;
}

void cBoneSkeleton::SetRootBone(cBoneStatic* pRootBone, m4x4* tm)
{
    GUARD_BEGIN("cBoneSkeleton::SetRootBone");
    ENG_ASSERT(pRootBone != NULL);
    if (!pRootBone)
        return;
    ENG_ASSERT(pRootBone->GetBoneSkel() == this);
    // Already the root (also under a model): nothing to drop.
    if (!pRootBone->GetParent() || (m_nBoneCount && pRootBone == m_pBones[0]))
        return;
    // Must come before the unlinking, while the world transform still includes the bones above.
    // The copy of the matrix is needed because the result is written over the input.
    if (tm)
        Mul4x4(m4x4(*tm), pRootBone->GetTM(), *tm);
    pRootBone->UnlinkFromParent();
    // The new root is already unlinked, so the removal does not reach it or the bones below it.
    // They close up in order, which puts it in slot 0.
    RemoveBone(m_pBones[0]);
    pRootBone->SetPosRel(nullVect);
    pRootBone->SetRotRel(tVect3(0.0f, 0.0f, 0.0f));
    // RemoveBone has already rebuilt the bind poses, but with the new root still at its old offset
    // and rotation. Both are now zero, so all transforms and bind poses are computed again.
    m_TMInvalid.Add(fullBoneMask);
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->SetInvInitTM(ModelMatInv(m_pBones[i]->GetTM()));
    GUARD_END;
}

// ---- proportions ------------------------------------------------------------------------------------

void cBoneSkeleton::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cBoneSkeleton::SetScale");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        cBoneStatic* bone = m_pBones[i];
        bone->SetPosRel(bone->GetPosRel() * scale);
        // The cached transform must be dropped before it is read for the bind pose. Parents come
        // first, so each bone is computed from a parent that is already scaled.
        bone->InvalidateTM();
        bone->SetInvInitTM(ModelMatInv(bone->GetTM()));
    }
    GUARD_END;
}

void cBoneSkeleton::CopySkeletonSize(cBoneSkeleton* other)
{
    GUARD_BEGIN("cBoneSkeleton::CopySkeletonSize");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        cBoneStatic* bone = m_pBones[i];
        cBoneStatic* target = other->GetBone(bone->GetName());
        if (!target)
            continue;
        // The bind pose goes to the bone of equal name itself, before the walk below may move the
        // target up to an ancestor that receives only the offset.
        target->SetInvInitTM(bone->GetInvInitTM());
        // A bone without an offset of its own passes it to the nearest
        // ancestor that has one.
        while (VectLenSquared(target->GetPosRel()) == 0.0f && target->GetParent())
            target = target->GetParent();
        target->SetPosRel(bone->GetPosRel());
    }
    other->m_fPelvisHeight = m_fPelvisHeight;
    GUARD_END;
}

void cBoneSkeleton::ComputeRelativePelvisHeight(cBoneSkeleton* other)
{
    GUARD_BEGIN("cBoneSkeleton::ComputeRelativePelvisHeight");
    // Set first so that every early return leaves the neutral ratio. Otherwise a body of height
    // 1.2 against one of 1.0 gives 1.2.
    m_fPelvisHeight = 1.0f;
    if (!other)
        return;
    cBoneStatic* own = GetBone("Bip");
    cBoneStatic* theirs = other->GetBone("Bip");
    if (!own || !theirs || !own->IsKindOf("BoneBipBody") || !theirs->IsKindOf("BoneBipBody"))
        return;
    m_fPelvisHeight = GetBipBodyPelvisHeight(own) / GetBipBodyPelvisHeight(theirs);
    GUARD_END;
}

void cBoneSkeleton::ActivateCompensators(int on)
{
    GUARD_BEGIN("cBoneSkeleton::ActivateCompensators");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
    {
        cBoneStatic* bone = m_pBones[i];
        if (!bone->IsKindOf("BoneCompensator"))
            continue;
        bone->SetFlag(BONE_FLAG_VISIBLE, on);
        bone->InvalidateTM();
    }
    GUARD_END;
}

void cBoneSkeleton::PostLoad()
{
    GUARD_BEGIN("cBoneSkeleton::PostLoad");
    for (unsigned i = 0; i < m_nBoneCount; ++i)
        m_pBones[i]->PostLoad();
    GUARD_END;
}

void cBoneSkeleton::ResetPose(int withRoot, int keepDyna)
{
    GUARD_BEGIN("cBoneSkeleton::ResetPose");
    // Only a model instance has a definition whose pose is the rest pose.
    if (!m_pModel || m_pModel->GetModelType() != MODEL_TYPE_MESH)
        return;
    cModelDef* def = static_cast<cModelMesh*>(m_pModel)->GetModelDef();
    cBoneSkeleton* source = def ? def->GetBoneSkel() : nullptr;
    if (!source)
        return;
    // Bones are paired by index, not by name, so the shorter array sets the limit. An instance
    // with 40 bones and a definition with 38 leaves bones 38 and 39 as they are.
    const unsigned count = source->GetBoneCount() < m_nBoneCount ? source->GetBoneCount() : m_nBoneCount;
    for (unsigned i = withRoot ? 0u : 1u; i < count; ++i)
    {
        cBoneStatic* bone = m_pBones[i];
        // The type is tested first because only a cBone has a dyna control to ask for, and the
        // cast is valid for nothing else.
        if (keepDyna && bone->IsKindOf(cBone::m_replModel) && static_cast<cBone*>(bone)->GetDynaControl())
            continue;
        cBoneStatic* from = source->GetBone(int(i));
        bone->SetPosRel(from->GetPosRel());
        bone->SetRotRel(from->GetRotRel());
        bone->SetScaleRel(from->GetScaleRel());
    }
    GUARD_END;
}
