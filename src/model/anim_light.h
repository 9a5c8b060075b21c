#pragma once
// cAnimLight: the control of a light bone (cBoneLight). Besides the bone's
// position and rotation it animates the light's parameters, each a channel
// of keys in the canvas's data pools sampled like key-frame channels (see
// AnimSampleKeys):
//
//   id  channel       per key            pool    drives
//   1   position      3 floats           32-bit  the pos output
//   2   rotation      tPackedQuat        16-bit  the rot output
//   3   colour        3 floats (r, g, b) 32-bit  colour
//   4   value 2       1 float            32-bit  value 2
//   5   value 3       1 float            32-bit  value 3
//   6   value 1       1 float            32-bit  value 1
//   7   intensity     1 float            32-bit  intensity
//   8   outer angle   1 float            32-bit  outer cone angle
//   9   inner angle   1 float            32-bit  inner cone angle
//   10  range         1 float            32-bit  range
//
// The scale output and the bone's visibility are never touched, and
// scaling a pak leaves these keys alone.
//
// Record (after the u16 type id): u16 entry count, then per entry u8
// channel id (1 to 10), u16 key count, u32 offset of the channel's first
// element in its pool. The writer writes all ten channels in the order 3,
// 1, 2, 4 .. 10 (offset 0 for a channel without keys); the reader takes
// any order.
#include <cstdint>

#include "model/anim_control.h"
#include "model/anim_math.h"

enum
{
    ANIM_LIGHT_POS = 1,
    ANIM_LIGHT_ROT = 2,
    ANIM_LIGHT_COLOR = 3,
    ANIM_LIGHT_VALUE2 = 4,
    ANIM_LIGHT_VALUE3 = 5,
    ANIM_LIGHT_VALUE1 = 6,
    ANIM_LIGHT_INTENSITY = 7,
    ANIM_LIGHT_OUTER_ANGLE = 8,
    ANIM_LIGHT_INNER_ANGLE = 9,
    ANIM_LIGHT_RANGE = 10,
    ANIM_LIGHT_CHANNELS = 10,
};

class cAnimLight : public cAnimControl
{
public:
    static cModelReplicator m_replModel;   // "AnimLight", parent "AnimControl"
    static void* CreateModel();

    // No keys in any channel.
    cAnimLight();
    ~cAnimLight() override;

    // ---- overrides and additions (slot order) -----------------------------------------------
    void Destroy() override;
    const cModelReplicator& GetReplicator() const override;
    // The record after its type id, resolved against the canvas's pools. A
    // channel id outside 1 to 10 logs "Invalid AnimLight chunk: %d\n" and
    // ends with ModelErrorExit; keys outside the pool's used elements, or a
    // record read without a canvas, refuse the file as key frames do.
    void Load(cModelFileLoad* file) override;
    void Save(cModelFileSave* file) const override;
    // The light parameters of a light bone (a bone of another kind keeps
    // its fields), then pos and rot; scale and visibility stay as they are.
    void Transform(float time, tVect3& pos, tQuat& rot, tVect3& scale, cBone* bone) override;
    // Nothing: a light control does not drive visibility.
    void TransformVis(float time, cBone* bone) override;
    // Stores count for channel (1 to 10) and takes its keys from the
    // canvas's pools; the first key, not initialised. Null for another id
    // (nothing stored), or when the pool refuses (the channel then has no keys).
    virtual void* CreateChannel(int channel, int count);

    // Keys and count of a channel (1 to 10); null and 0 for another id.
    void* GetChannel(int channel) const;
    unsigned short GetChannelCount(int channel) const;

protected:
    // Slot of a channel id in the arrays below (colour first), -1 for none.
    static int SlotOf(int channel);
    // Elements of its pool one key of the channel takes.
    static unsigned ElementsPerKey(int channel);

    // In the order colour, intensity, outer angle, inner angle, value 1,
    // range, value 2, value 3, position, rotation.
    uint16_t m_wCounts[ANIM_LIGHT_CHANNELS];
    void* m_pKeys[ANIM_LIGHT_CHANNELS];
};
