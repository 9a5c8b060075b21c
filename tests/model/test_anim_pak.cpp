// Animation paks: a pak built as a tool builds one, saved, loaded back
// through the file manager as the model manager loads it, sampled; the
// file form against hand-built bytes; lists and base indices.
#include <sys/stat.h>

#include "anim_pak_builder.h"
#include "byte_builder.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "model/bone_light.h"
#include "model_test_support.h"

namespace {

// Fixture for whole paks. It holds no pak itself: each test builds or loads one and destroys it.
// The helpers move a pak to bytes and back in memory, so tests can compare a file exactly or cut
// it up and rearrange it before loading.
class AnimPak : public cModelTest
{
protected:
    void TearDown() override
    {
        // The canvas is static and would outlive a test that stopped early, so it is cleared for
        // the next one.
        cModelAnim::ClearAnimCanvas();
        cModelTest::TearDown();
    }

    static std::string SaveToMemory(const cModelAnimPak* pak)
    {
        cModelFileSaveMem out;
        pak->Save(&out);
        // Cleared once the bytes are out, so the canvas does not go on naming a pak the caller is
        // about to destroy.
        cModelAnim::ClearAnimCanvas();
        return out.Bytes();
    }

    // A pak read from bytes (the caller destroys it); errors pass on.
    static cModelAnimPak* LoadFromMemory(const std::string& bytes, const char* name = "memory.pak")
    {
        cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        // Pak and file get the same name, which the tests then look for in the log messages.
        pak->SetName(name);
        cModelFileLoadMem file(bytes, name);
        try
        {
            pak->Load(&file);
        }
        catch (...)
        {
            // A refused pak never reaches the caller, so it is destroyed here before the error
            // passes on.
            pak->Destroy();
            throw;
        }
        EXPECT_EQ(file.m_nOverreads, 0u);
        return pak;
    }

    // Exact comparison without tolerance: a rotation one packing step off must count as different,
    // and so must q and -q.
    static bool SameQuat(const tQuat& a, const tQuat& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
};

}   // namespace

TEST_F(AnimPak, BuiltSavedLoadedThroughTheFileManagerAndSampled)
{
    tTestPak built = BuildTestPak();
    mkdir((m_dir + "/Anims").c_str(), 0755);
    const std::string path = m_dir + "/Anims/Walk.pak";
    // The path form of Save; the pak is then destroyed, so everything checked further down comes
    // from the file alone.
    built.pak->Save(path.c_str());
    EXPECT_EQ(cModelAnim::m_pModelAnimPak, nullptr) << "saving to a path clears the canvas";
    EXPECT_NE(LogText().find("Write anim  3 2.000s 3.00m/s \"Walk\"\n"), std::string::npos);
    built.pak->Destroy();
    const std::string bytes = ReadWholeFile(path);
    // Signature 4 bytes, version 2 and the first-person file name 12 make the 18 bytes before the
    // first chunk.
    EXPECT_EQ(bytes.substr(0, 18), cByteBuilder().Le32(MODEL_SIGNATURE_QZAF).Le16(0x0300).Str("fp_walk.pak").Bytes());
    // A chunk is a 16-bit id and a 32-bit length that leaves out these 6 bytes. The pools hold 47
    // 32-bit and 30 16-bit elements, each pool preceded by its count: 4 + 188 + 4 + 60 = 256.
    EXPECT_EQ(bytes.substr(18, 6), cByteBuilder().Le16(MCT_POOLS).Le32(4 + 47 * 4 + 4 + 30 * 2).Bytes());

    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("anims\\walk.PAK");
    {
        // Opened with other letter case and a backslash than the file was created with; the file
        // manager has to match the two. The inner scope closes the file before the manager is shut
        // down.
        cModelFileLoadPak file("anims\\walk.PAK");
        ASSERT_EQ(file.IsOk(), 1);
        pak->Load(&file);
    }
    DonePakFileManager();
    EXPECT_EQ(cModelAnim::m_pModelAnimPak, nullptr);
    EXPECT_STREQ(pak->GetName(), "anims\\walk.PAK");
    EXPECT_STREQ(pak->Get1stPersonFile(), "fp_walk.pak");
    ASSERT_EQ(pak->GetPartCount(), 1);
    ASSERT_EQ(pak->GetAnimCount(0), 2);
    cModelAnimBone* walk = static_cast<cModelAnimBone*>(pak->GetAnim(0, 0));
    cModelAnimBone* stop = static_cast<cModelAnimBone*>(pak->GetAnim(0, 1));
    // The casts above are unchecked, so the kinds are asserted before a member of the derived
    // class is used.
    ASSERT_TRUE(walk->IsKindOf("ModelAnimBone"));
    ASSERT_TRUE(stop->IsKindOf("ModelAnimBone"));
    EXPECT_STREQ(walk->GetName(), "Walk");
    EXPECT_EQ(walk->GetLength(), 2.0f);
    EXPECT_EQ(walk->GetVelocity().z, 3.0f);
    EXPECT_EQ(walk->GetSkelClassId(), 3);
    EXPECT_EQ(walk->GetBlendInTime(), 0.1f);
    EXPECT_EQ(walk->GetBlendOutTime(), 0.2f);
    EXPECT_EQ(walk->GetBaseAnim(), nullptr);
    // Saved as an index into the list and turned back into a pointer to the loaded Walk.
    EXPECT_EQ(stop->GetBaseAnim(), walk);
    EXPECT_EQ(stop->GetLoopable(), 0);
    EXPECT_EQ(stop->GetControl(1), nullptr);
    EXPECT_EQ(stop->GetControl(2), walk->GetControl(2)) << "the shared slot holds the base's control";
    EXPECT_EQ(walk->GetControl(2)->GetParent(), walk);
    ASSERT_TRUE(walk->GetControl(0)->IsKindOf("AnimKeyframe"));
    ASSERT_TRUE(walk->GetControl(1)->IsKindOf("AnimLight"));
    ASSERT_TRUE(stop->GetControl(0)->IsKindOf("AnimKeyframe"));
    cAnimKeyFrame* body = static_cast<cAnimKeyFrame*>(walk->GetControl(0));
    cAnimControl* lamp = walk->GetControl(1);
    cAnimKeyFrame* stopBody = static_cast<cAnimKeyFrame*>(stop->GetControl(0));
    cAnimKeyFrame* arm = static_cast<cAnimKeyFrame*>(walk->GetControl(2));

    // The loaded pak writes the very bytes it was read from.
    EXPECT_EQ(SaveToMemory(pak), bytes);

    // Walk loops over 2 s with 3 keys: 1.5 s lies halfway between keys 1 and 2.
    cBone bone;
    tVect3 pos(9, 9, 9), scale(9, 9, 9);
    tQuat rot(0, 0, 0, 0);
    // A looping channel puts its last key at the full length, so 3 keys span two intervals of 1 s.
    body->Transform(1.5f, pos, rot, scale, &bone);
    EXPECT_FLOAT_EQ(pos.x, 3.0f);
    EXPECT_FLOAT_EQ(pos.y, 2.0f);
    EXPECT_FLOAT_EQ(scale.x, 2.5f);
    const tQuat k1 = UnpackQuat(body->GetRotChannel()[1]), k2 = UnpackQuat(body->GetRotChannel()[2]);
    EXPECT_TRUE(SameQuat(rot, UnpackQuat(PackQuat(QuatSlerp(k1, k2, 0.5f))))) << "quantised after the slerp";
    EXPECT_NEAR(rot.y, TestQuatY(135).y, 1e-4);
    EXPECT_NEAR(rot.w, TestQuatY(135).w, 1e-4);
    // 2 s wraps to key 0, and the identity key comes out one packing step lower.
    body->Transform(2.0f, pos, rot, scale, &bone);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(scale.x, 1.0f);
    // 32767 unpacks to slightly below 0 and packs again as 32766, while 65534 unpacks to exactly 1
    // and stays.
    EXPECT_TRUE(SameQuat(rot, UnpackQuat(tPackedQuat{32766, 32766, 32766, 65534})));

    // Stop does not loop: 4 keys over 1 s.
    struct
    {
        float t, x;
    } stopCases[] = {{0.8f, 40.0f}, {0.5f, 30.0f}, {0.625f, 35.0f}, {1.0f, 40.0f}, {5.0f, 40.0f}};
    for (auto& c : stopCases)
    {
        // Keys stand a quarter second apart and the last is held: 0.625 s is position 2.5, between
        // 30 and 40, while 0.8 s is position 3.2, already past key 3, and stays at 40.
        stopBody->Transform(c.t, pos, rot, scale, &bone);
        EXPECT_FLOAT_EQ(pos.x, c.x) << c.t;
    }
    // Sampled again because the loop ended at 5 s, which left the last key's rotation in rot.
    stopBody->Transform(0.625f, pos, rot, scale, &bone);
    const tQuat s2 = UnpackQuat(stopBody->GetRotChannel()[2]), s3 = UnpackQuat(stopBody->GetRotChannel()[3]);
    EXPECT_TRUE(SameQuat(rot, UnpackQuat(PackQuat(QuatSlerp(s2, s3, 0.5f)))));
    EXPECT_NEAR(rot.y, TestQuatY(75).y, 1e-4);

    // Visibility: 17 keys, looping over 2 s (key i from i / 8 s on; key 16 is never reached).
    for (unsigned i = 0; i < 16; ++i)
    {
        // The flag starts as the opposite of what is expected, so a TransformVis that did nothing
        // would fail for each key.
        bone.SetFlag(BONE_FLAG_VISIBLE, !TestBodyShown(i));
        // 17 looping keys make 16 intervals of 1/8 s. The extra 0.01 s keeps the time off the
        // boundary, where rounding could pick the neighbouring key.
        body->TransformVis(float(i) / 8.0f + 0.01f, &bone);
        EXPECT_EQ(bone.IsFlagSet(BONE_FLAG_VISIBLE) != 0, TestBodyShown(i)) << i;
    }

    // The light control drives a light bone.
    cBoneLightOmni light;
    tVect3 lightPos(0, 0, 0), lightScale(1, 1, 1);
    lamp->Transform(0.5f, lightPos, rot, lightScale, &light);
    EXPECT_FLOAT_EQ(light.GetIntensity(), 0.25f);
    EXPECT_FLOAT_EQ(lightPos.x, 5.5f);
    EXPECT_FLOAT_EQ(light.GetColor().y, 0.5f);

    // Scaling the pak doubles every key-frame position once (the shared arm
    // included), the velocities, and leaves light keys alone.
    pak->SetScale(tVect3(2, 2, 2));
    EXPECT_EQ(walk->GetVelocity().z, 6.0f);
    EXPECT_EQ(body->GetPosChannel()[2].y, 8.0f);
    // Scale keys are factors, not distances, and stay as they were.
    EXPECT_EQ(body->GetScaleChannel()[2].x, 3.0f);
    EXPECT_EQ(arm->GetPosChannel()[1].y, 6.0f) << "shared by two animations, scaled once";
    EXPECT_EQ(stopBody->GetPosChannel()[0].x, 20.0f);
    // Time 0 gives the first key itself: still 5, where a scaled key would give 10.
    lamp->Transform(0.0f, lightPos, rot, lightScale, &light);
    EXPECT_EQ(lightPos.x, 5.0f);
    pak->Destroy();
}

TEST_F(AnimPak, FileFormAgainstHandBuiltBytes)
{
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    const std::string empty = SaveToMemory(pak);
    const std::string want = cByteBuilder()
                                 .Le32(MODEL_SIGNATURE_QZAF)
                                 .Le16(0x0300)
                                 .U8(0)
                                 .Open(MCT_POOLS)
                                 .Le32(0)
                                 .Le32(0)
                                 .Close()
                                 .Open(MCT_ANIMS)
                                 .U8(0)
                                 .Close()
                                 .Le16(MCT_END)
                                 .Le32(0)
                                 .Bytes();
    // Header 7 bytes with an empty name, pools 6 + 8, animations 6 + 1, end 6: together 34.
    EXPECT_EQ(want.size(), 34u);
    EXPECT_EQ(empty, want);

    // AddAnim(2) makes lists 0 to 2; a base first in its list saves index 0, none 0xFFFF.
    cModelAnim* a = CreateInstance<cModelAnim>(cModelAnim::m_replModel);
    cModelAnim* b = CreateInstance<cModelAnim>(cModelAnim::m_replModel);
    a->SetName("A");
    b->SetName("B");
    // The base must be in the same list as the animation that uses it, because it is saved as an
    // index into that list.
    b->SetBaseAnim(a);
    pak->AddAnim(2, a);
    pak->AddAnim(2, b);
    EXPECT_EQ(pak->GetPartCount(), 3);
    EXPECT_EQ(pak->GetAnimCount(0), 0);
    EXPECT_EQ(pak->GetAnimIndex(2, b), 1);
    // 0xFFFF stands for not found, whether the animation is in another list, is null, or the list
    // does not exist.
    EXPECT_EQ(pak->GetAnimIndex(1, b), 0xFFFF);
    EXPECT_EQ(pak->GetAnimIndex(2, nullptr), 0xFFFF);
    EXPECT_EQ(pak->GetAnimIndex(7, a), 0xFFFF);
    // A plain animation with default fields: loopable 1, speed factor 1, length and velocity 0.
    auto record = [](const char* name) {
        return cByteBuilder().Le16(ReferenceTypeId("ModelAnim")).Str(name).U8(1).U8(0).F32(1).F32(0).Vec3(0, 0, 0).Bytes();
    };
    const std::string lists = SaveToMemory(pak);
    // The number of lists is one byte and each list's count 16 bits. The base index is written
    // ahead of each record, outside it, so a loader can know the base before it reads the record.
    const std::string anims = cByteBuilder()
                                  .Open(MCT_ANIMS)
                                  .U8(3)
                                  .Le16(0)
                                  .Le16(0)
                                  .Le16(2)
                                  .Le16(0xFFFF)
                                  .Raw(record("A"))
                                  .Le16(0)
                                  .Raw(record("B"))
                                  .Close()
                                  .Bytes();
    // With no keys the pools chunk is as small as in the empty pak, so the animations start at 7 +
    // 14 = 21.
    EXPECT_EQ(lists.substr(21, anims.size()), anims);

    cModelAnimPak* back = LoadFromMemory(lists);
    ASSERT_EQ(back->GetPartCount(), 3);
    ASSERT_EQ(back->GetAnimCount(2), 2);
    EXPECT_EQ(back->GetAnim(2, 1)->GetBaseAnim(), back->GetAnim(2, 0));
    back->Destroy();

    // Refused additions: a fifth list, no animation; a base outside the list.
    SetMessageBoxAnswer(IDYES);
    cModelAnim* c = CreateInstance<cModelAnim>(cModelAnim::m_replModel);
    // Valid list numbers are 0 to 3. A refused animation is not taken over, so c can be added to
    // another list below.
    pak->AddAnim(4, c);
    pak->AddAnim(0, nullptr);
    EXPECT_EQ(pak->GetPartCount(), 3);
    EXPECT_EQ(CountOf(LogText(), "part < 4 && anim != NULL"), 2);
    c->SetBaseAnim(a);
    pak->AddAnim(1, c);
    // Only the log matters here. The base sits in list 2 and c in list 1, so the lookup gives
    // 0xFFFF although a base is set, and the assertion in Save fails.
    SaveToMemory(pak);
    EXPECT_NE(LogText().find("(wBaseAnim == 0xffff && pAnim->GetBaseAnim() == NULL) || (wBaseAnim < wAnimCount && "
                             "pAnim->GetBaseAnim() != NULL)"),
              std::string::npos);
    SetMessageBoxAnswer(IDNO);
    // Destroys c as well, which list 1 holds by now.
    pak->Destroy();
}

TEST_F(AnimPak, ChunkOrderAndEnds)
{
    tTestPak t = BuildTestPak();
    const std::string valid = SaveToMemory(t.pak);
    t.pak->Destroy();
    // Split into header + name, pools, anims and end.
    const size_t pools = 18, anims = pools + 6 + (4 + 47 * 4 + 4 + 30 * 2), end = valid.size() - 6;
    // The pieces are exact slices, so each file below differs from a valid one only in which
    // chunks it has and in what order.
    const std::string head = valid.substr(0, pools), poolChunk = valid.substr(pools, anims - pools),
                      animChunk = valid.substr(anims, end - anims), endChunk = valid.substr(end);
    // An unknown id with 4 bytes of content; a reader gets past it only by using the chunk length.
    const std::string other = cByteBuilder().Open(0x1234).Le32(99).Close().Bytes();

    cModelAnimPak* pak = LoadFromMemory(head + poolChunk + other + animChunk + endChunk, "odd.pak");
    // Both animations lie behind the unknown chunk, so it was logged and skipped without losing
    // the position in the file.
    EXPECT_EQ(pak->GetAnimCount(0), 2);
    EXPECT_EQ(CountOf(LogText(), "Invalid chunk in animation pak file odd.pak: 1234\n"), 1);
    pak->Destroy();

    // The data stops cleanly after a whole chunk, and still the missing end chunk is an error.
    EXPECT_THROW(LoadFromMemory(head + poolChunk + animChunk, "noend.pak"), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Unexpected end of file in animation pak noend.pak\n"), std::string::npos);

    // Animations before their pools: no key lies in an empty pool.
    EXPECT_THROW(LoadFromMemory(head + animChunk + poolChunk + endChunk, "late.pak"), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    // The 9 elements are Walk's 3 position keys of three floats. The range is checked against the
    // pool as it is at that moment, so the pools have to come first in the file.
    EXPECT_NE(LogText().find("Animation \"Walk\": position keys at 0 (9 elements) lie outside the data pool of 0 "
                             "elements\n"),
              std::string::npos);
    // Pools a second time would move the keys under the controls read.
    EXPECT_THROW(LoadFromMemory(head + poolChunk + animChunk + poolChunk + endChunk, "twice.pak"),
                 cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("A second data pool chunk in animation pak twice.pak\n"), std::string::npos);
    // LoadFromMemory does not clear the canvas itself, so this holds only because a failed load,
    // or destroying its pak, resets it.
    EXPECT_EQ(cModelAnim::m_pModelAnimPak, nullptr) << "no canvas is left naming a refused pak";
}
