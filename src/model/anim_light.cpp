// cAnimLight: the light parameters, position and rotation of a light bone.
#include "model/anim_light.h"

#include "core/guard.h"
#include "model/bone_light.h"
#include "model/model_anim.h"
#include "model/model_file.h"
#include "model/model_util.h"

// Animates a light bone's parameters along with its position and rotation, from keys in the
// canvas's pools. Records and callers name a channel by its id, while the count and key arrays are
// indexed by slot, so each access goes through SlotOf first. Load or CreateChannel fills a slot,
// Transform samples the slots into the bone and the pose outputs, and Save turns the key pointers
// back into offsets. The keys a new channel gets must be written by the caller before sampling.
cModelReplicator cAnimLight::m_replModel("AnimLight", cAnimLight::CreateModel, &cAnimControl::m_replModel);

namespace {

// Channel ids in the arrays' slot order.
const int kSlotChannel[ANIM_LIGHT_CHANNELS] = {
    ANIM_LIGHT_COLOR,  ANIM_LIGHT_INTENSITY, ANIM_LIGHT_OUTER_ANGLE, ANIM_LIGHT_INNER_ANGLE, ANIM_LIGHT_VALUE1,
    ANIM_LIGHT_RANGE,  ANIM_LIGHT_VALUE2,    ANIM_LIGHT_VALUE3,      ANIM_LIGHT_POS,         ANIM_LIGHT_ROT,
};

// The order the writer puts the entries in.
const int kWriteOrder[ANIM_LIGHT_CHANNELS] = {3, 1, 2, 4, 5, 6, 7, 8, 9, 10};

}   // namespace

void* cAnimLight::CreateModel()
{
    return ModelCreate<cAnimLight>();
}

cAnimLight::cAnimLight()
{
    // Save relies on the null pointers to write offset 0 for channels that were never filled.
    for (int i = 0; i < ANIM_LIGHT_CHANNELS; ++i)
    {
        m_wCounts[i] = 0;
        m_pKeys[i] = nullptr;
    }
}

// The keys belong to the pools' owner.
cAnimLight::~cAnimLight() {}

void cAnimLight::Destroy()
{
    GUARD_BEGIN("cAnimLight::Destroy");
    sdelete(this);
    GUARD_END;
}

const cModelReplicator& cAnimLight::GetReplicator() const
{
    return m_replModel;
}

// Searches the slot table for the id: 3 gives slot 0, 1 gives slot 8, and 0 or 11 gives -1.
// Callers that take an id from outside must test for -1 before indexing; Save and Transform pass
// only ids that are in the table.
int cAnimLight::SlotOf(int channel)
{
    for (int i = 0; i < ANIM_LIGHT_CHANNELS; ++i)
        if (kSlotChannel[i] == channel)
            return i;
    return -1;
}

// Counts in elements of the channel's own pool: five colour keys take 15 32-bit elements, five
// rotation keys 20 16-bit ones. An unknown id also yields 1, so the id has to be checked with
// SlotOf beforehand.
unsigned cAnimLight::ElementsPerKey(int channel)
{
    if (channel == ANIM_LIGHT_POS || channel == ANIM_LIGHT_COLOR)
        return 3;
    return channel == ANIM_LIGHT_ROT ? 4 : 1;
}

void* cAnimLight::GetChannel(int channel) const
{
    const int slot = SlotOf(channel);
    return slot < 0 ? nullptr : m_pKeys[slot];
}

unsigned short cAnimLight::GetChannelCount(int channel) const
{
    const int slot = SlotOf(channel);
    return slot < 0 ? 0 : m_wCounts[slot];
}

// ---- record ----------------------------------------------------------------------------------------

void cAnimLight::Load(cModelFileLoad* file)
{
    GUARD_BEGIN("cAnimLight::Load");
    cAnimControl::Load(file);
    uint16_t entries = 0;
    file->ReadU16(entries);
    cDataPool<uint32_t>* pool32 = cModelAnim::GetCanvasPool32();
    cDataPool<uint16_t>* pool16 = cModelAnim::GetCanvasPool16();
    // A repeated id replaces the count and keys of the earlier entry, and a channel without an
    // entry keeps what it had.
    for (unsigned e = 0; e < entries; ++e)
    {
        uint8_t id = 0;
        // Without this test a file that ends early could be reported as having an invalid channel
        // id.
        if (!file->ReadU8(id))
            return;   // the loader reports the unexpected end
        const int slot = SlotOf(id);
        if (slot < 0)
        {
            cDebugSystem::SendToLog(CH_MESHMAN, "Invalid AnimLight chunk: %d\n", int(id));
            ModelErrorExit();
        }
        uint16_t count = 0;
        uint32_t offset = 0;
        file->ReadU16(count);
        file->ReadU32(offset);
        // Count and offset may be incomplete at this point, so they must not be resolved or
        // stored.
        if (file->IsCutShort())
            return;
        // Indexed by channel id, not by slot; ids start at 1, hence the unused first entry and the
        // extra element.
        static const char* const s_names[ANIM_LIGHT_CHANNELS + 1] = {
            "",        "position", "rotation", "colour",      "value 2",     "value 3",
            "value 1", "intensity", "outer angle", "inner angle", "range"};
        const uint64_t elements = uint64_t(count) * ElementsPerKey(id);
        // Packed rotations are the only keys in the 16-bit pool. A null pool is refused even when
        // the entry has no keys.
        void* keys = id == ANIM_LIGHT_ROT ? static_cast<void*>(ResolveChannel(pool16, offset, elements, s_names[id]))
                                          : static_cast<void*>(ResolveChannel(pool32, offset, elements, s_names[id]));
        // Stored only once ResolveChannel has accepted the range, so the slot never holds a count
        // whose keys were not checked.
        m_wCounts[slot] = count;
        m_pKeys[slot] = keys;
    }
    GUARD_END;
}

void cAnimLight::Save(cModelFileSave* file) const
{
    GUARD_BEGIN("cAnimLight::Save");
    cAnimControl::Save(file);
    // Empty channels are written too, which fixes the size of the record: 2 bytes here and 7 for
    // each of the ten entries, 72 in all.
    file->WriteU16(ANIM_LIGHT_CHANNELS);
    const cDataPool<uint32_t>* pool32 = cModelAnim::GetCanvasPool32();
    const cDataPool<uint16_t>* pool16 = cModelAnim::GetCanvasPool16();
    for (int channel : kWriteOrder)
    {
        // Needs no test for -1, because kWriteOrder holds just the ids 1 to 10, each once.
        const int slot = SlotOf(channel);
        uint32_t offset = 0;
        // Offset 0 is also where the pool's first element lies, so only the count tells a reader
        // that a channel is empty.
        if (m_pKeys[slot])
        {
            if (channel == ANIM_LIGHT_ROT)
                offset = pool16 ? pool16->OffsetOf(m_pKeys[slot]) : 0;
            else
                offset = pool32 ? pool32->OffsetOf(m_pKeys[slot]) : 0;
        }
        file->WriteU8(static_cast<uint8_t>(channel));
        file->WriteU16(m_wCounts[slot]);
        file->WriteU32(offset);
    }
    GUARD_END;
}

// ---- sampling --------------------------------------------------------------------------------------

void cAnimLight::Transform(float time, tVect3& pos, tQuat& rot, tVect3&, cBone* bone)
{
    GUARD_BEGIN("cAnimLight::Transform");
    const float length = ParentLength();
    const int loopable = ParentLoopable();
    // A file can pair a light control with a bone of another kind: only a
    // light bone has the fields.
    if (bone && bone->IsKindOf(cBoneLight::m_replModel))
    {
        cBoneLight* light = static_cast<cBoneLight*>(bone);
        struct tFloatTarget
        {
            int channel;
            float* field;
        };
        // Colour is a vector and does not fit the float pointer, so its null field marks it for
        // the separate branch in the loop. Another entry with a null field would be written to the
        // colour as well.
        const tFloatTarget floats[] = {
            {ANIM_LIGHT_VALUE2, &light->m_fValue2},
            {ANIM_LIGHT_VALUE3, &light->m_fValue3},
            {ANIM_LIGHT_COLOR, nullptr},
            {ANIM_LIGHT_INTENSITY, &light->m_fIntensity},
            {ANIM_LIGHT_OUTER_ANGLE, &light->m_fOuterAngle},
            {ANIM_LIGHT_INNER_ANGLE, &light->m_fInnerAngle},
            {ANIM_LIGHT_RANGE, &light->m_fRange},
            {ANIM_LIGHT_VALUE1, &light->m_fValue1},
        };
        for (const tFloatTarget& t : floats)
        {
            const int slot = SlotOf(t.channel);
            if (!t.field)
                AnimSampleChannel(static_cast<const tVect3*>(m_pKeys[slot]), m_wCounts[slot], time, length, loopable,
                                  light->m_vColor);
            else
                AnimSampleChannel(static_cast<const float*>(m_pKeys[slot]), m_wCounts[slot], time, length, loopable,
                                  *t.field);
        }
    }
    // Position and rotation are sampled outside the test for a light bone, so a bone of another
    // kind, or a null one, still gets its pose.
    const int posSlot = SlotOf(ANIM_LIGHT_POS);
    const int rotSlot = SlotOf(ANIM_LIGHT_ROT);
    AnimSampleChannel(static_cast<const tVect3*>(m_pKeys[posSlot]), m_wCounts[posSlot], time, length, loopable, pos);
    AnimSampleChannel(static_cast<const tPackedQuat*>(m_pKeys[rotSlot]), m_wCounts[rotSlot], time, length, loopable,
                      rot);
    GUARD_END;
}

void cAnimLight::TransformVis(float, cBone*) {}

// ---- building --------------------------------------------------------------------------------------

void* cAnimLight::CreateChannel(int channel, int count)
{
    GUARD_BEGIN("cAnimLight::CreateChannel");
    const int slot = SlotOf(channel);
    if (slot < 0)
        return nullptr;
    m_wCounts[slot] = static_cast<uint16_t>(count);
    // Sized from the stored 16-bit count rather than the argument, so the block matches what
    // sampling and saving will read.
    const unsigned elements = unsigned(m_wCounts[slot]) * ElementsPerKey(channel);
    void* keys = nullptr;
    if (channel == ANIM_LIGHT_ROT)
    {
        cDataPool<uint16_t>* pool = cModelAnim::GetCanvasPool16();
        keys = pool ? static_cast<void*>(pool->AllocPtr(elements)) : nullptr;
    }
    else
    {
        cDataPool<uint32_t>* pool = cModelAnim::GetCanvasPool32();
        keys = pool ? static_cast<void*>(pool->AllocPtr(elements)) : nullptr;
    }
    // A channel created with no keys asks for zero elements, and a null result is then no failure.
    if (!keys && elements)
    {
        if (!cModelAnim::GetCanvasPool32())
            cDebugSystem::AssertHelper("cModelAnim::GetCanvasPool32() && cModelAnim::GetCanvasPool16()", __FILE__,
                                       __LINE__);
        // The count was stored before the allocation and has to be taken back, or it would promise
        // keys that do not exist.
        m_wCounts[slot] = 0;
    }
    // Calling again for the same channel points it at the new block; the earlier keys are not
    // copied over.
    m_pKeys[slot] = keys;
    return keys;
    GUARD_END;
}
