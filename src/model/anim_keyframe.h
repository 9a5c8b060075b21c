#pragma once
// cAnimKeyFrame: the key-frame control of an ordinary bone. Up to four
// channels of keys (position, rotation, scale, visibility) spread evenly
// over the parent animation's length (see AnimSampleKeys); the keys lie in
// the canvas's data pools and the control only points at them:
//
//   channel     per key                      pool
//   position    3 floats                     32-bit
//   rotation    tPackedQuat (4 x u16)        16-bit
//   scale       3 floats                     32-bit
//   visibility  1 bit (16 per word, LSB first)  16-bit, ceil(count / 16) words
//
// Record (after the u16 type id): u16 channel mask (0x1 position, 0x2
// rotation, 0x4 scale, 0x8 visibility; set exactly for channels with keys),
// then per present channel in that order: u16 key count, u32 offset of its
// first element in its pool (in that pool's elements).
#include <cstdint>

#include "model/anim_control.h"
#include "model/anim_math.h"

enum : uint16_t
{
    ANIM_CHANNEL_POS = 0x1,
    ANIM_CHANNEL_ROT = 0x2,
    ANIM_CHANNEL_SCALE = 0x4,
    ANIM_CHANNEL_VIS = 0x8,
};

class cAnimKeyFrame : public cAnimControl
{
public:
    static cModelReplicator m_replModel;   // "AnimKeyframe", parent "AnimControl"
    static void* CreateModel();

    // No channels.
    cAnimKeyFrame();
    ~cAnimKeyFrame() override;

    // ---- overrides and additions (slot order) -----------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The record after its type id, resolved against the canvas's pools. A
    // channel whose keys do not lie within the pool's used elements, or a
    // record read without a canvas, refuses the file (a MESHMAN line naming
    // the parent animation, then ModelErrorExit).
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // Position and scale interpolated linearly; rotation by QuatSlerp of the
    // unpacked keys, quantised to the packed grid once more (one key: that
    // key unpacked). A channel without keys leaves its output alone. Then
    // TransformVis through its slot.
    void Transform(float time, tVect3& pos, tQuat& rot, tVect3& scale, cBone* bone) override;
    // Sets or clears the bone's flag 0x0001 from the visibility key at time
    // (never interpolated); no visibility keys: shown.
    void TransformVis(float time, cBone* bone) override;
    // Multiplies every position key by scale, in the pool.
    void SetScale(const tVect3& scale) override;
    // For each bit of mask in the order 0x1, 0x2, 0x4, 0x8 one further int
    // argument gives that channel's key count; the channels are taken from
    // the canvas's pools (AllocPtr) and not initialised. A channel the pool
    // refuses (or no canvas), or a bit without a count, is left without keys.
    //
    //   keyframe->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, 40, 40);
    template <class... tCounts>
    void Create(unsigned short mask, tCounts... counts)
    {
        const int list[] = {0, static_cast<int>(counts)...};
        CreateChannels(mask, list + 1, sizeof...(counts));
    }
    // Create with the counts as an array of n.
    virtual void CreateChannels(unsigned short mask, const int* counts, unsigned int n);

    // ---- channel access --------------------------------------------------------------------------
    tVect3* GetPosChannel() const { return m_pPosKeys; }
    tPackedQuat* GetRotChannel() const { return m_pRotKeys; }
    tVect3* GetScaleChannel() const { return m_pScaleKeys; }
    uint16_t* GetVisChannel() const { return m_pVisBits; }
    unsigned short GetPosCount() const { return m_wPosCount; }
    unsigned short GetRotCount() const { return m_wRotCount; }
    unsigned short GetScaleCount() const { return m_wScaleCount; }
    unsigned short GetVisCount() const { return m_wVisCount; }
    // 2 x ceil(visibility count / 16): the bytes of the visibility words.
    unsigned int GetVisBytes() const { return 2u * ((unsigned(m_wVisCount) + 15u) >> 4); }
    // Sets (bShow != 0) or clears visibility bit dwIndex. An index past the
    // words fails the assertion "(dwIndex >> 4) < (GetVisBytes() >> 1)"
    // ("Index out of range!") and writes nothing.
    void SetVisKey(unsigned int dwIndex, int bShow);
    // The word masked in place (non-zero, not necessarily 1, when shown); 0
    // for an index past the words.
    int GetVisKey(unsigned int index) const;

protected:
    // Transform's position, rotation and scale.
    void SampleChannels(float time, tVect3& pos, tQuat& rot, tVect3& scale) const;

    uint16_t m_wPosCount;
    uint16_t m_wRotCount;
    uint16_t m_wScaleCount;
    uint16_t m_wVisCount;
    tVect3* m_pPosKeys;
    tPackedQuat* m_pRotKeys;
    tVect3* m_pScaleKeys;
    uint16_t* m_pVisBits;
};
