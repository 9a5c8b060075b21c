// cAnimKeyFrame: key-frame channels in the canvas's data pools.
#include "model/anim_keyframe.h"

#include <type_traits>

#include "core/guard.h"
#include "model/bone.h"
#include "model/model_anim.h"
#include "model/model_file.h"

// Reads, writes, samples and builds channels of keys that lie in the canvas's pools, each held
// here as a count and a pointer. The count decides whether a channel exists: saving and sampling
// test it before they use the pointer. Load or CreateChannels fills the pairs; after
// CreateChannels the caller still has to write the keys. Transform samples the pose and then the
// visibility, while Save turns the pointers back into pool offsets, so it needs the canvas whose
// pools hold the keys.
cModelReplicator cAnimKeyFrame::m_replModel("AnimKeyframe", cAnimKeyFrame::CreateModel, &cAnimControl::m_replModel);

namespace {

// Elements of the pool a channel of count keys takes.
inline uint64_t VectElements(unsigned count)
{
    // Counted in 32-bit elements, one per float: 40 keys take 120.
    return uint64_t(count) * 3;
}
inline uint64_t RotElements(unsigned count)
{
    // Counted in 16-bit elements, four per packed quaternion: 40 keys take 160.
    return uint64_t(count) * 4;
}
// Rounds up to whole 16-bit words, so 16 keys take one word and 17 take two ((17 + 15) >> 4 = 2).
inline uint64_t VisElements(unsigned count)
{
    return (uint64_t(count) + 15) >> 4;
}

}   // namespace

void* cAnimKeyFrame::CreateModel()
{
    return ModelCreate<cAnimKeyFrame>();
}

cAnimKeyFrame::cAnimKeyFrame()
    : m_wPosCount(0),
      m_wRotCount(0),
      m_wScaleCount(0),
      m_wVisCount(0),
      m_pPosKeys(nullptr),
      m_pRotKeys(nullptr),
      m_pScaleKeys(nullptr),
      m_pVisBits(nullptr)
{
}

// The keys belong to the pools' owner.
cAnimKeyFrame::~cAnimKeyFrame() {}

void cAnimKeyFrame::Destroy()
{
    GUARD_BEGIN("cAnimKeyFrame::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cAnimKeyFrame::GetReplicator() const
{
    return m_replModel;
}

// ---- record ----------------------------------------------------------------------------------------

void cAnimKeyFrame::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cAnimKeyFrame::Load");
    cAnimControl::Load(file);
    uint16_t mask = 0;
    file->ReadU16(mask);
    // The pools are not tested here because ResolveChannel refuses a null one. A record with an
    // empty mask never gets that far and loads without a canvas.
    cDataPool<uint32_t>* pool32 = cModelAnim::GetCanvasPool32();
    cDataPool<uint16_t>* pool16 = cModelAnim::GetCanvasPool16();
    // The channels carry no id of their own in the record, so these blocks must stay in the same
    // order as those in Save.
    if (mask & ANIM_CHANNEL_POS)
    {
        uint32_t offset = 0;
        file->ReadU16(m_wPosCount);
        file->ReadU32(offset);
        // After an early end of the file the offset cannot be relied on, so it must not reach
        // ResolveChannel, which could refuse the record for the wrong reason.
        if (file->IsCutShort())
            return;
        // The range is checked in pool elements, not keys: 40 keys at offset 300 need elements 300
        // to 419 to lie in the used part.
        m_pPosKeys = reinterpret_cast<tVect3*>(ResolveChannel(pool32, offset, VectElements(m_wPosCount), "position"));
    }
    if (mask & ANIM_CHANNEL_ROT)
    {
        uint32_t offset = 0;
        file->ReadU16(m_wRotCount);
        file->ReadU32(offset);
        if (file->IsCutShort())
            return;
        m_pRotKeys = reinterpret_cast<tPackedQuat*>(ResolveChannel(pool16, offset, RotElements(m_wRotCount), "rotation"));
    }
    if (mask & ANIM_CHANNEL_SCALE)
    {
        uint32_t offset = 0;
        file->ReadU16(m_wScaleCount);
        file->ReadU32(offset);
        if (file->IsCutShort())
            return;
        m_pScaleKeys = reinterpret_cast<tVect3*>(ResolveChannel(pool32, offset, VectElements(m_wScaleCount), "scale"));
    }
    if (mask & ANIM_CHANNEL_VIS)
    {
        uint32_t offset = 0;
        file->ReadU16(m_wVisCount);
        file->ReadU32(offset);
        if (file->IsCutShort())
            return;
        m_pVisBits = ResolveChannel(pool16, offset, VisElements(m_wVisCount), "visibility");
    }
    GUARD_END;
}

void cAnimKeyFrame::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cAnimKeyFrame::Save");
    cAnimControl::Save(file);
    uint16_t mask = 0;
    // The mask is built from the counts alone, so a channel that lost its keys in CreateChannels
    // is left out of the record.
    if (m_wPosCount)
        mask |= ANIM_CHANNEL_POS;
    if (m_wRotCount)
        mask |= ANIM_CHANNEL_ROT;
    if (m_wScaleCount)
        mask |= ANIM_CHANNEL_SCALE;
    if (m_wVisCount)
        mask |= ANIM_CHANNEL_VIS;
    file->WriteU16(mask);
    // A control without keys ends its record here, before the pools are looked at, and so can be
    // saved without a canvas.
    if (!mask)
        return;
    const cDataPool<uint32_t>* pool32 = cModelAnim::GetCanvasPool32();
    const cDataPool<uint16_t>* pool16 = cModelAnim::GetCanvasPool16();
    if (!pool32 || !pool16)
    {
        // Offsets mean nothing without the pools they count in.
        cDebugSystem::AssertHelper("cModelAnim::GetCanvasPool32() && cModelAnim::GetCanvasPool16()", __FILE__,
                                   __LINE__);
        return;
    }
    if (m_wPosCount)
    {
        file->WriteU16(m_wPosCount);
        // The reverse of ResolveChannel, which adds this offset to the start of the pool's data.
        file->WriteU32(pool32->OffsetOf(m_pPosKeys));
    }
    if (m_wRotCount)
    {
        file->WriteU16(m_wRotCount);
        file->WriteU32(pool16->OffsetOf(m_pRotKeys));
    }
    if (m_wScaleCount)
    {
        file->WriteU16(m_wScaleCount);
        file->WriteU32(pool32->OffsetOf(m_pScaleKeys));
    }
    if (m_wVisCount)
    {
        file->WriteU16(m_wVisCount);
        file->WriteU32(pool16->OffsetOf(m_pVisBits));
    }
    GUARD_END;
}

// ---- sampling --------------------------------------------------------------------------------------

void cAnimKeyFrame::Transform(float time, tVect3& pos, tQuat& rot, tVect3& scale, cBone* bone)
{
    GUARD_BEGIN("cAnimKeyFrame::Transform");
    SampleChannels(time, pos, rot, scale);
    // A virtual call, so a derived class that overrides only TransformVis still takes part in
    // Transform.
    TransformVis(time, bone);
    GUARD_END;
}

// Out of the guarded body: the arithmetic runs in a function without an
// exception region of its own, which the compiler schedules more freely.
__attribute__((noinline, flatten)) void cAnimKeyFrame::SampleChannels(float time, tVect3& pos, tQuat& rot, tVect3& scale) const
{
    const float length = ParentLength();
    const int loopable = ParentLoopable();
    // Channels of one control mostly hold as many keys as each other: the
    // sample of one count serves them all.
    tAnimKeySample s = {0, 0, 0.0f};
    // Zero never matches a request, since sample is called only for counts of two or more; the
    // first call therefore always computes.
    unsigned sampled = 0;
    auto sample = [&](unsigned count) -> const tAnimKeySample& {
        // Only the last count is remembered. Rotation, position and scale counts of 40, 40 and 10
        // cost two computations; 40, 10 and 40 cost three.
        if (count != sampled)
        {
            s = anim_math_detail::Sample(time, length, loopable, count);
            sampled = count;
        }
        // The reference shows the latest sample only, so each caller must finish with it before
        // asking for another count.
        return s;
    };
    // The rotation's long chain (acos, sines, requantising) first: the
    // other channels' arithmetic fills its waits. The outputs are independent.
    if (m_wRotCount == 1)
        rot = UnpackQuat(m_pRotKeys[0]);
    else if (m_wRotCount)
        rot = AnimLerpKeys(m_pRotKeys, sample(m_wRotCount));
    // A single key is copied as it is, with no sample to compute; with no keys neither branch runs
    // and pos keeps the caller's value.
    if (m_wPosCount == 1)
        pos = m_pPosKeys[0];
    else if (m_wPosCount)
        pos = AnimLerpKeys(m_pPosKeys, sample(m_wPosCount));
    if (m_wScaleCount == 1)
        scale = m_pScaleKeys[0];
    else if (m_wScaleCount)
        scale = AnimLerpKeys(m_pScaleKeys, sample(m_wScaleCount));
}

void cAnimKeyFrame::TransformVis(float time, cBone* bone)
{
    GUARD_BEGIN("cAnimKeyFrame::TransformVis");
    if (!bone)
        return;
    // The flag is set on each call rather than left alone, so a bone hidden earlier is shown again
    // by an animation without visibility keys.
    if (m_wVisCount == 0)
    {
        bone->SetFlag(BONE_FLAG_VISIBLE);
        return;
    }
    const tAnimKeySample s = AnimSampleKeys(time, ParentLength(), ParentLoopable(), m_wVisCount);
    // A one-bit key cannot be blended, so only i0 of the sample is used. GetVisKey returns the
    // masked bit, for example 8 for key 3, not a plain 1.
    bone->SetFlag(BONE_FLAG_VISIBLE, GetVisKey(unsigned(s.i0)));
    GUARD_END;
}

void cAnimKeyFrame::SetScale(const tVect3& scale)
{
    GUARD_BEGIN("cAnimKeyFrame::SetScale");
    // Works in place on the shared keys, so calls add up: scaling by 2 twice leaves positions four
    // times as large.
    for (unsigned i = 0; i < m_wPosCount; ++i)
        m_pPosKeys[i] *= scale;
    GUARD_END;
}

// ---- building --------------------------------------------------------------------------------------

void cAnimKeyFrame::CreateChannels(unsigned short mask, const int* counts, unsigned int n)
{
    GUARD_BEGIN("cAnimKeyFrame::CreateChannels");
    cDataPool<uint32_t>* pool32 = cModelAnim::GetCanvasPool32();
    cDataPool<uint16_t>* pool16 = cModelAnim::GetCanvasPool16();
    // If execution goes on after the assertion, take meets the null pool and sets the count of
    // each channel that needed it to zero.
    if (!pool32 || !pool16)
        cDebugSystem::AssertHelper("cModelAnim::GetCanvasPool32() && cModelAnim::GetCanvasPool16()", __FILE__,
                                   __LINE__);
    unsigned next = 0;
    // Counts are used up only by bits that are set. A mask of 0x5 with counts 40 and 10 gives 40
    // position and 10 scale keys; with the 40 alone, scale gets 0.
    auto count = [&]() { return static_cast<uint16_t>(next < n ? counts[next++] : 0); };
    // A channel keeps its count only when the pool gave it room for the keys.
    auto take = [&](uint16_t& keys, auto*& at, auto* pool, uint64_t elements) {
        // The parameter is a reference to a pointer; the reference is stripped to get the pointer
        // type the raw block is cast to.
        typedef typename std::remove_reference<decltype(at)>::type tKeys;
        void* block = pool && elements <= 0xFFFFFFFFu ? static_cast<void*>(pool->AllocPtr(unsigned(elements))) : nullptr;
        // An empty channel asks for zero elements, so a null block is no failure there.
        if (!block && elements)
            keys = 0;
        at = static_cast<tKeys>(block);
    };
    if (mask & ANIM_CHANNEL_POS)
    {
        m_wPosCount = count();
        take(m_wPosCount, m_pPosKeys, pool32, VectElements(m_wPosCount));
    }
    if (mask & ANIM_CHANNEL_ROT)
    {
        m_wRotCount = count();
        take(m_wRotCount, m_pRotKeys, pool16, RotElements(m_wRotCount));
    }
    if (mask & ANIM_CHANNEL_SCALE)
    {
        m_wScaleCount = count();
        take(m_wScaleCount, m_pScaleKeys, pool32, VectElements(m_wScaleCount));
    }
    if (mask & ANIM_CHANNEL_VIS)
    {
        m_wVisCount = count();
        // GetVisBytes reads m_wVisCount, so the count has to be stored first. For 20 keys it gives
        // 4 bytes, which are 2 words.
        take(m_wVisCount, m_pVisBits, pool16, GetVisBytes() / 2);
    }
    GUARD_END;
}

void cAnimKeyFrame::SetVisKey(unsigned int dwIndex, int bShow)
{
    GUARD_BEGIN("cAnimKeyFrame::SetVisKey");
    // The limit is whole words, not the key count: with 20 keys there are two words, so index 31
    // is accepted and 32 refused. Without keys there are no words, every index is refused and the
    // pointer is never followed.
    if ((dwIndex >> 4) >= (GetVisBytes() >> 1))
    {
        ENG_ASSERT_MSG((dwIndex >> 4) < (GetVisBytes() >> 1), "Index out of range!");
        return;
    }
    // The low four bits pick the bit and the rest pick the word: index 37 is bit 5 of word 2, mask
    // 0x20. The other 15 keys in that word stay as they are.
    const uint16_t bit = static_cast<uint16_t>(1u << (dwIndex & 15));
    if (bShow)
        m_pVisBits[dwIndex >> 4] |= bit;
    else
        m_pVisBits[dwIndex >> 4] &= static_cast<uint16_t>(~bit);
    GUARD_END;
}

int cAnimKeyFrame::GetVisKey(unsigned int index) const
{
    GUARD_BEGIN("cAnimKeyFrame::GetVisKey");
    if ((index >> 4) >= (GetVisBytes() >> 1))
        return 0;
    return m_pVisBits[index >> 4] & (1u << (index & 15));
    GUARD_END;
}
