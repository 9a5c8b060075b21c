// Animation controls (base, key frames, light) and bone animations: records
// against hand-built bytes, sampling into bones, slots and their ownership.
#include "anim_pak_builder.h"
#include "byte_builder.h"
#include "model/bone_light.h"
#include "model/model_typed_record.h"
#include "model_test_support.h"

namespace {

// Fixture for controls living inside one animation. It owns a pak with two small pools, names that
// pak as the canvas, and hangs a two-slot bone animation in it. Tests put controls into the slots
// through Own, and the keys they create land in the pak's pools, so pool offsets and leftover room
// are predictable in each test.
class AnimControls : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        m_pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        // The pools never grow, so their sizes are set before a key is created. 64 elements hold
        // the small channels below, yet are few enough for one test to overrun on purpose.
        m_pak->GetPool32().SetSize(64);
        m_pak->GetPool16().SetSize(64);
        // Key channels are allocated from the canvas pak, even for controls whose animation is in
        // no pak, so the canvas must be set before a control's Create.
        cModelAnim::SetAnimCanvas(m_pak);
        m_anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        m_anim->SetName("Test");
        // Slots 0 and 1 exist; index 2 is the first one out of range.
        m_anim->Create(2);
        // From here the pak holds the animation, and TearDown destroys only the pak.
        m_pak->AddAnim(0, m_anim);
    }
    void TearDown() override
    {
        // The canvas is a static pointer, so it is cleared before the pak it names is destroyed.
        cModelAnim::ClearAnimCanvas();
        m_pak->Destroy();
        cModelTest::TearDown();
    }

    // A control of class C owned by the test animation in slot.
    template <class C>
    C* Own(int slot)
    {
        C* c = CreateInstance<C>(C::m_replModel);
        // The parent decides ownership: a slot owns a control whose parent is its own animation,
        // and merely shares one that has another parent.
        c->SetParent(m_anim);
        m_anim->SetControl(slot, c);
        return c;
    }

    // The bytes a control writes on its own, without file header or chunk: its type id first, then
    // its fields.
    template <class C>
    static std::string Record(const C* control)
    {
        cModelFileSaveMem out;
        control->Save(&out);
        return out.Bytes();
    }

    cModelAnimPak* m_pak = nullptr;
    cModelAnimBone* m_anim = nullptr;
};

}   // namespace

TEST_F(AnimControls, RecordsOfControlsWithoutKeys)
{
    cAnimControl* base = Own<cAnimControl>(0);
    EXPECT_EQ(Record(base), cByteBuilder().Le16(ReferenceTypeId("AnimControl")).Bytes());
    cAnimKeyFrame* keys = Own<cAnimKeyFrame>(1);
    // A key frame control adds a 16-bit channel mask after the id. With no channels the mask is 0
    // and nothing follows.
    EXPECT_EQ(Record(keys), cByteBuilder().Le16(ReferenceTypeId("AnimKeyframe")).Le16(0).Bytes());

    cAnimLight* light = CreateInstance<cAnimLight>(cAnimLight::m_replModel);
    light->SetParent(m_anim);
    m_anim->SetControl(1, light);   // the key frames are destroyed: the slot owned them
    cByteBuilder want;
    want.Le16(ReferenceTypeId("AnimLight")).Le16(10);
    // Each light channel is written even when empty, as an id byte, a 16-bit count and a 32-bit
    // offset. The ids come in the writer's fixed order, which starts with 3.
    for (int id : {3, 1, 2, 4, 5, 6, 7, 8, 9, 10})
        want.U8(uint32_t(id)).Le16(0).Le32(0);
    // 2 bytes of type id, 2 of channel count and 10 entries of 1 + 2 + 4 bytes make 74.
    EXPECT_EQ(want.Size(), 74u);
    EXPECT_EQ(Record(light), want.Bytes());

    // The base control leaves pose and visibility exactly as they were.
    cBone bone;
    // Hidden beforehand, so a TransformVis that wrongly showed the bone would be noticed.
    bone.ResetFlag(BONE_FLAG_VISIBLE);
    tVect3 pos(1, 2, 3), scale(4, 5, 6);
    tQuat rot(0.1f, 0.2f, 0.3f, 0.4f);
    base->Transform(0.5f, pos, rot, scale, &bone);
    base->TransformVis(0.5f, &bone);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(rot.z, 0.3f);
    EXPECT_EQ(scale.x, 4.0f);
    EXPECT_FALSE(bone.IsFlagSet(BONE_FLAG_VISIBLE));
}

TEST_F(AnimControls, KeyFrameRecordAndSampling)
{
    m_anim->SetLength(1.0f);
    m_anim->SetLoopable(0);
    Own<cAnimControl>(0);   // takes no keys: the key frames start at offset 0 of both pools
    cAnimKeyFrame* k = Own<cAnimKeyFrame>(1);
    m_pak->GetPool32().AllocPtr(5);   // so the offsets are not 0
    // The counts belong to the channels named in the mask, in order, with no placeholder for an
    // absent one: 4 position, 1 scale and 17 visibility keys here. In the later call for positions
    // and rotations the second count goes to the rotations.
    k->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_SCALE | ANIM_CHANNEL_VIS, 4, 1, 17);
    EXPECT_EQ(k->GetRotCount(), 0);
    // Visibility takes one bit a key in 16-bit words: 17 keys round up to two words, 4 bytes.
    EXPECT_EQ(k->GetVisBytes(), 4u);
    for (int i = 0; i < 4; ++i)
        k->GetPosChannel()[i] = tVect3(float(i), float(10 * i), 0);
    k->GetScaleChannel()[0] = tVect3(2, 2, 2);
    for (unsigned i = 0; i < 17; ++i)
        k->SetVisKey(i, i == 16 || i == 5);
    // The result is the masked bit and not 0 or 1, so callers may only compare it with 0. Key 5
    // gives 1 << 5 = 32, while key 16 is bit 0 of the second word and gives 1.
    EXPECT_EQ(k->GetVisKey(5), 32) << "the word masked in place";
    EXPECT_EQ(k->GetVisKey(16), 1);
    EXPECT_EQ(k->GetVisKey(4), 0);
    EXPECT_EQ(k->GetVisKey(40), 0) << "past the words";

    // Past the words: the assertion, nothing written.
    SetMessageBoxAnswer(IDYES);
    // Index 32 would fall in word 2, but 4 bytes hold only words 0 and 1. The last valid word is
    // kept to show that the refused write did not land there.
    const uint16_t before = k->GetVisChannel()[1];
    k->SetVisKey(32, 1);
    EXPECT_EQ(k->GetVisChannel()[1], before);
    EXPECT_NE(LogText().find("(dwIndex >> 4) < (GetVisBytes() >> 1)\nReason: Index out of range!"), std::string::npos);
    SetMessageBoxAnswer(IDNO);

    // Offsets count pool elements, not bytes. Positions start at 5, after the reserved elements,
    // and take 4 x 3 = 12, so the scale key starts at 17. The visibility words are first in the
    // 16-bit pool, hence 0.
    EXPECT_EQ(Record(k), cByteBuilder()
                             .Le16(ReferenceTypeId("AnimKeyframe"))
                             .Le16(0x1 | 0x4 | 0x8)
                             .Le16(4)
                             .Le32(5)
                             .Le16(1)
                             .Le32(17)
                             .Le16(17)
                             .Le32(0)
                             .Bytes());

    cBone bone;
    tVect3 pos(0, 0, 0), scale(0, 0, 0);
    const tQuat rot0(0.5f, 0.5f, 0.5f, 0.5f);
    tQuat rot = rot0;
    // Without looping each of the 4 keys covers a quarter second: 0.625 x 4 = 2.5, halfway between
    // keys 2 and 3.
    k->Transform(0.625f, pos, rot, scale, &bone);
    EXPECT_FLOAT_EQ(pos.x, 2.5f);
    EXPECT_FLOAT_EQ(pos.y, 25.0f);
    EXPECT_EQ(scale.x, 2.0f) << "one scale key at every time";
    EXPECT_EQ(rot.x, rot0.x) << "no rotation keys: the bone's own";
    // 17 keys, not looping, over 1 s: key i from i / 17 s on; Transform also sets visibility.
    struct
    {
        float t;
        bool shown;
    } vis[] = {{0.0f, false}, {5.5f / 17, true}, {6.5f / 17, false}, {16.5f / 17, true}, {3.0f, true}};
    for (auto& v : vis)
    {
        // Visibility is stepped, not blended: 6.5 / 17 is inside key 6, which is off. A time past
        // the end holds the last key, 16, which is on.
        k->TransformVis(v.t, &bone);
        EXPECT_EQ(bone.IsFlagSet(BONE_FLAG_VISIBLE) != 0, v.shown) << v.t;
    }
    // The last case left the bone shown. 0.1 x 17 = 1.7 selects key 1, which is off, so the flag
    // can only have been cleared by Transform itself.
    k->Transform(0.1f, pos, rot, scale, &bone);
    EXPECT_FALSE(bone.IsFlagSet(BONE_FLAG_VISIBLE));

    // Without visibility keys the bone is always shown.
    cAnimKeyFrame* plain = Own<cAnimKeyFrame>(0);
    // The bone is still hidden from the check above, so the control has to set the flag actively.
    plain->TransformVis(0.3f, &bone);
    EXPECT_TRUE(bone.IsFlagSet(BONE_FLAG_VISIBLE));

    // Scaling doubles the position keys and nothing else.
    k->SetScale(tVect3(2, 2, 2));
    EXPECT_EQ(k->GetPosChannel()[3].y, 60.0f);
    EXPECT_EQ(k->GetScaleChannel()[0].x, 2.0f);

    // A channel the pool cannot hold is left without keys.
    SetMessageBoxAnswer(IDYES);
    cAnimKeyFrame* huge = Own<cAnimKeyFrame>(0);
    // 1000 position keys need 3000 elements of a 64-element pool, so that channel is refused. The
    // rotations come from the 16-bit pool, 2 x 4 words, and still fit: one failed channel does not
    // stop the next.
    huge->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, 1000, 2);
    EXPECT_EQ(huge->GetPosCount(), 0);
    EXPECT_EQ(huge->GetPosChannel(), nullptr);
    EXPECT_EQ(huge->GetRotCount(), 2);
    SetMessageBoxAnswer(IDNO);
}

TEST_F(AnimControls, LightControlDrivesLightBones)
{
    m_anim->SetLength(2.0f);
    cAnimLight* l = Own<cAnimLight>(0);
    // CreateChannel returns an untyped block, and the caller must cast it to the key type of that
    // channel: float, tVect3 or packed quaternion.
    float* in = static_cast<float*>(l->CreateChannel(ANIM_LIGHT_INTENSITY, 2));
    in[0] = 0.0f;
    in[1] = 1.0f;
    static_cast<float*>(l->CreateChannel(ANIM_LIGHT_RANGE, 1))[0] = 12.0f;
    tVect3* colour = static_cast<tVect3*>(l->CreateChannel(ANIM_LIGHT_COLOR, 2));
    colour[0] = tVect3(0, 0, 0);
    colour[1] = tVect3(1, 0.5f, 0);
    tPackedQuat* rot = static_cast<tPackedQuat*>(l->CreateChannel(ANIM_LIGHT_ROT, 1));
    rot[0] = PackQuat(TestQuatY(90));
    // Channel ids run from 1 to 10. Others give null without an assertion, which would raise here
    // because the box answers No.
    EXPECT_EQ(l->CreateChannel(11, 3), nullptr);
    EXPECT_EQ(l->CreateChannel(0, 3), nullptr);
    EXPECT_EQ(l->GetChannelCount(ANIM_LIGHT_INTENSITY), 2);
    EXPECT_EQ(m_pak->GetPool16().OffsetOf(rot), 0u);

    cBoneLightSpot spot;
    tVect3 pos(1, 1, 1), scale(3, 3, 3);
    tQuat q(0, 0, 0, 1);
    spot.ResetFlag(BONE_FLAG_VISIBLE);
    // The animation loops by default, so the last of two keys stands at the full 2 s: 0.5 s is a
    // quarter of the way, giving intensity 0.25 and red 0.25.
    l->Transform(0.5f, pos, q, scale, &spot);
    EXPECT_FLOAT_EQ(spot.GetIntensity(), 0.25f);
    EXPECT_FLOAT_EQ(spot.GetColor().x, 0.25f);
    EXPECT_EQ(spot.GetRange(), 12.0f);
    EXPECT_EQ(spot.GetOuterAngle(), -1.0f) << "a channel without keys leaves its field";
    EXPECT_EQ(pos.x, 1.0f) << "no position keys: the bone's own";
    EXPECT_EQ(scale.x, 3.0f) << "the scale output is never written";
    EXPECT_FLOAT_EQ(q.y, UnpackQuat(rot[0]).y);
    l->TransformVis(0.5f, &spot);
    EXPECT_FALSE(spot.IsFlagSet(BONE_FLAG_VISIBLE)) << "visibility is not the light control's";
    l->Transform(2.0f, pos, q, scale, &spot);
    EXPECT_EQ(spot.GetIntensity(), 0.0f) << "a looping animation starts over at its length";

    // A bone of another kind keeps its fields; the pose is still sampled.
    cBone bone;
    // Reset to identity, since the earlier calls already wrote the sampled rotation and a stale
    // value would pass the check below.
    q = tQuat(0, 0, 0, 1);
    l->Transform(0.5f, pos, q, scale, &bone);
    EXPECT_FLOAT_EQ(q.y, UnpackQuat(rot[0]).y);

    // The record: every channel, in the writer's order, offsets in their pools.
    const std::string r = Record(l);
    ASSERT_EQ(r.size(), 74u);
    // Entry n starts at byte 4 + 7n. Intensity took elements 0 and 1 and range element 2, so
    // colour starts at 3. The rotation and intensity entries below both show offset 0 because they
    // count in different pools.
    EXPECT_EQ(r.substr(4, 7), cByteBuilder().U8(3).Le16(2).Le32(3).Bytes()) << "colour after intensity and range";
    EXPECT_EQ(r.substr(18, 7), cByteBuilder().U8(2).Le16(1).Le32(0).Bytes());
    EXPECT_EQ(r.substr(46, 7), cByteBuilder().U8(7).Le16(2).Le32(0).Bytes());
}

TEST_F(AnimControls, AnimationFieldsAndVelocity)
{
    cModelAnim* a = CreateInstance<cModelAnim>(cModelAnim::m_replModel);
    EXPECT_EQ(a->GetLoopable(), 1);
    EXPECT_EQ(a->GetSpeedFactor(), 1.0f);
    EXPECT_EQ(a->GetLength(), 0.0f);
    EXPECT_EQ(a->GetVelocity().z, 0.0f);
    a->SetLoopable(0x100);
    EXPECT_EQ(a->GetLoopable(), 0) << "the low byte";
    a->Destroy();

    m_anim->SetVelocity(tVect3(0, 0, 2));
    m_anim->SetSpeedFactor(1.5f);
    m_anim->SetLength(0.5f);
    // The getter returns the stored velocity times the speed factor, 2 x 1.5 = 3. The log line
    // shows this product, while the record below keeps the raw 2 and the factor 1.5 apart.
    EXPECT_EQ(m_anim->GetVelocity().z, 3.0f);
    m_anim->SetName("Run");
    m_anim->SetName("");
    // An empty name is stored as no name at all, so readers must expect null.
    EXPECT_EQ(m_anim->GetName(), nullptr);
    m_anim->SetName("Run");
    cModelFileSaveMem out;
    m_anim->Save(&out);
    EXPECT_NE(LogText().find("Write anim  2 0.500s 3.00m/s \"Run\"\n"), std::string::npos);
    EXPECT_EQ(out.Bytes(), cByteBuilder()
                               .Le16(ReferenceTypeId("ModelAnimBone"))
                               .Str("Run")
                               .U8(1)
                               .U8(0)
                               .F32(1.5f)
                               .F32(0.5f)
                               .Vec3(0, 0, 2)
                               .F32(0)
                               .F32(0)
                               .Le16(2)
                               .U8(0)
                               .U8(0)
                               .Bytes());

    // Reading a slot out of range quietly gives null, whereas setting one asserts.
    EXPECT_EQ(m_anim->GetControl(-1), nullptr);
    EXPECT_EQ(m_anim->GetControl(2), nullptr);
    SetMessageBoxAnswer(IDYES);
    cAnimControl* stray = CreateInstance<cAnimControl>(cAnimControl::m_replModel);
    m_anim->SetControl(2, stray);
    EXPECT_NE(LogText().find("nIndex >= 0 && nIndex < m_wControlCount"), std::string::npos);
    // The refused slot did not take the control, so the test still has to destroy it.
    stray->Destroy();
    SetMessageBoxAnswer(IDNO);
}

TEST_F(AnimControls, SharedSlotsAcrossBaseAndDerivedAnimations)
{
    // Walk owns two key frames; Stop owns one and shares Walk's slot 1.
    m_anim->SetLength(2.0f);
    cAnimKeyFrame* k0 = Own<cAnimKeyFrame>(0);
    cAnimKeyFrame* k1 = Own<cAnimKeyFrame>(1);
    k0->Create(ANIM_CHANNEL_POS, 1);
    k1->Create(ANIM_CHANNEL_POS, 1);
    k0->GetPosChannel()[0] = tVect3(1, 1, 1);
    k1->GetPosChannel()[0] = tVect3(5, 5, 5);

    // A record whose slots are 1, 2, 0, read with the test animation as base.
    cModelFileSaveMem rec;
    {
        cModelAnimBone* tmp = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        tmp->SetName("Stop");
        tmp->SetVelocity(tVect3(1, 0, 0));
        tmp->Create(3);
        cAnimKeyFrame* own = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
        own->SetParent(tmp);
        // This animation is in no pak; its keys go into the canvas pak's pool.
        own->Create(ANIM_CHANNEL_POS, 1);
        own->GetPosChannel()[0] = tVect3(7, 7, 7);
        tmp->SetControl(0, own);
        tmp->SetControl(1, k1);   // used, not owned
        tmp->Save(&rec);
        // Destroys its own control but not k1, whose parent is the test animation. The key data
        // stays in the pool, which the record read below relies on.
        tmp->Destroy();
    }
    cModelFileLoadMem in(rec.Bytes());
    unsigned short id = 0;
    cModelAnimBone* stop = CreateTypedRecord<cModelAnimBone>(&in, id);
    ASSERT_NE(stop, nullptr);
    // The base must be set before Load, which resolves shared slots against it while reading.
    stop->SetBaseAnim(m_anim);
    stop->Load(&in);
    EXPECT_FALSE(in.IsCutShort());
    ASSERT_EQ(stop->GetControlCount(), 3);
    EXPECT_EQ(stop->GetControl(0)->GetParent(), stop);
    EXPECT_EQ(stop->GetControl(1), k1) << "the base's control itself";
    EXPECT_EQ(stop->GetControl(2), nullptr);

    // Scaling the derived animation scales its velocity and its own keys only.
    stop->SetScale(tVect3(2, 2, 2));
    EXPECT_EQ(stop->GetVelocity().x, 2.0f);
    EXPECT_EQ(static_cast<cAnimKeyFrame*>(stop->GetControl(0))->GetPosChannel()[0].x, 14.0f);
    // The shared control is left to its owner; scaling it here too would double its keys once for
    // each animation that uses it.
    EXPECT_EQ(k1->GetPosChannel()[0].x, 5.0f);
    // Saved again: the shared slot is one byte 2 and no record.
    cModelFileSaveMem again;
    stop->Save(&again);
    EXPECT_EQ(again.Bytes().size(), rec.Bytes().size());
    EXPECT_EQ(again.Bytes().substr(again.Bytes().size() - 2), cByteBuilder().U8(2).U8(0).Bytes());

    // A shared slot without a base (or past the base's slots) is null.
    cModelFileLoadMem in2(rec.Bytes());
    cModelAnimBone* orphan = CreateTypedRecord<cModelAnimBone>(&in2, id);
    // No base was set, so the slot marked as shared has nothing to resolve to.
    orphan->Load(&in2);
    EXPECT_EQ(orphan->GetControl(1), nullptr);
    orphan->Destroy();

    // Destroying the derived animation leaves the shared control alive in the base.
    stop->Destroy();
    // Had the slot destroyed it, the base would now hold a dangling pointer and TearDown would
    // destroy the control twice.
    EXPECT_EQ(m_anim->GetControl(1), k1);
    EXPECT_EQ(k1->GetParent(), m_anim);
}
