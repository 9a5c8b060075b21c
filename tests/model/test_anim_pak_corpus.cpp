// Broken animation paks: every one loads as its data says or fails with a
// clear logged error; nothing is read outside the data, no key outside the
// pools is ever used, nothing leaks (the sanitizer build checks). Then a
// fixed-seed mutation run of a valid pak.
#include <array>
#include <random>

#include "anim_pak_builder.h"
#include "byte_builder.h"
#include "model/model_def.h"
#include "model_test_support.h"

namespace {

// Builds animation paks in memory, whole or broken in a chosen place, and passes them to TryLoad,
// which loads one, insists that no read went past the data and gives a loaded pak to CheckPak for
// sampling and a second save and load. The builders nest: a slot record goes into an animation
// record, that into a list, and the list into Pak. Loading relies on a static canvas pointer in
// cModelAnim that outlives a test, so it has to be cleared in between. The log grows while a test
// runs, so message counts are taken as differences or totals.
class AnimPakCorpus : public cModelTest
{
protected:
    // The canvas is static, so it is cleared before the base class tears down; otherwise the next
    // test could start with a pointer to an object that is already gone.
    void TearDown() override
    {
        cModelAnim::ClearAnimCanvas();
        cModelTest::TearDown();
    }

    // Returns the bytes of the saved test pak, so callers can cut or alter a copy. The canvas is
    // cleared before the pak is destroyed, or the static pointer could be left on a dead object.
    static std::string ValidPak()
    {
        tTestPak t = BuildTestPak();
        cModelFileSaveMem out;
        t.pak->Save(&out);
        cModelAnim::ClearAnimCanvas();
        t.pak->Destroy();
        return out.Bytes();
    }

    // A pak of zeroed pools (n32 and n16 elements) around an MCT_ANIMS payload.
    static std::string Pak(const std::string& anims, uint32_t n32 = 16, uint32_t n16 = 16)
    {
        // Pools of 16 elements keep the limits easy to work out by hand: 64 bytes of 32-bit data
        // and 32 bytes of 16-bit data. They come before the animations, whose offsets are checked
        // against them.
        return cByteBuilder()
            .Le32(MODEL_SIGNATURE_QZAF)
            .Le16(MODEL_FILE_VERSION)
            .U8(0)
            .Open(MCT_POOLS)
            .Le32(n32)
            .Raw(std::string(n32 * 4, '\0'))
            .Le32(n16)
            .Raw(std::string(n16 * 2, '\0'))
            .Close()
            .Open(MCT_ANIMS)
            .Raw(anims)
            .Close()
            .Le16(MCT_END)
            .Le32(0)
            .Bytes();
    }

    // One list of entries (base index and record each).
    static std::string List(const std::vector<std::pair<uint32_t, std::string>>& anims, uint32_t parts = 1)
    {
        cByteBuilder b;
        // The first byte is the number of lists the pak claims, but one list is written whatever
        // it says. With parts = 5 the loader has to refuse the number itself.
        b.U8(parts).Le16(uint32_t(anims.size()));
        for (auto& a : anims)
            b.Le16(a.first).Raw(a.second);
        return b.Bytes();
    }

    // A bone animation record "A" (loops, 1 s) with slots.
    static std::string Anim(const std::string& slots, uint32_t count, uint32_t type = ReferenceTypeId("ModelAnimBone"))
    {
        // The count is written as given and not derived from the slots, so callers keep the two in
        // step: one KeySlot or LightSlot goes with 1, an empty string with 0.
        return cByteBuilder()
            .Le16(type)
            .Str("A")
            .U8(1)
            .U8(0)
            .F32(1)
            .F32(1)
            .Vec3(0, 0, 0)
            .F32(0)
            .F32(0)
            .Le16(count)
            .Raw(slots)
            .Bytes();
    }

    // Slot kind 1 and a key-frame record of one channel.
    static std::string KeySlot(uint32_t mask, uint32_t count, uint32_t offset)
    {
        // The offset counts pool elements, not bytes: KeySlot(0x1, 5, 1) is five positions of
        // three elements each, which occupy elements 1 to 15.
        return cByteBuilder().U8(1).Le16(ReferenceTypeId("AnimKeyframe")).Le16(mask).Le16(count).Le32(offset).Bytes();
    }

    // Slot kind 1 and a light record of the entries (id, count, offset).
    static std::string LightSlot(const std::vector<std::array<uint32_t, 3>>& entries)
    {
        cByteBuilder b;
        // Unlike the key-frame record, each entry carries its own count and offset, and its id
        // selects the channel, such as 2 for rotation and 3 for colour.
        b.U8(1).Le16(ReferenceTypeId("AnimLight")).Le16(uint32_t(entries.size()));
        for (auto& e : entries)
            b.U8(e[0]).Le16(e[1]).Le32(e[2]);
        return b.Bytes();
    }

    // Loads; 1 when the pak loaded (checked, then destroyed), -1 for an error.
    int TryLoad(const std::string& bytes, cModelAnimPak** keep = nullptr)
    {
        // The pak belongs to this method until it is handed over through keep, and then the caller
        // destroys it. After an error keep is not written, so callers must start it as null.
        cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        pak->SetName("memory.pak");
        cModelFileLoadMem file(bytes, "memory.pak");
        try
        {
            pak->Load(&file);
        }
        catch (const cBackTraceException&)
        {
            // The failed load must have let go of the static canvas by the time the exception
            // arrives here, since the half-loaded pak is destroyed next.
            cDebugSystem::EnableMsgStorage(0);
            EXPECT_EQ(file.m_nOverreads, 0u);
            EXPECT_EQ(cModelAnim::m_pModelAnimPak, nullptr);
            pak->Destroy();
            return -1;
        }
        EXPECT_EQ(file.m_nOverreads, 0u);
        // An ASSERT that fails inside CheckPak leaves that method alone, so 1 is still returned;
        // the loops over many paks notice it through HasFailure.
        CheckPak(pak);
        if (keep)
            *keep = pak;
        else
            pak->Destroy();
        return 1;
    }

    // Every key of every control lies in the pools; every control samples;
    // a pak that loaded saves and loads again.
    static void CheckPak(cModelAnimPak* pak)
    {
        // One overlong string, the first-person file name or an animation name, is enough to skip
        // the save further down. The key checks still run for every bone animation.
        bool longName = pak->Get1stPersonFile() && strlen(pak->Get1stPersonFile()) > 254;
        for (unsigned short p = 0; p < pak->GetPartCount(); ++p)
            for (unsigned short i = 0; i < pak->GetAnimCount(p); ++i)
            {
                cModelAnim* anim = pak->GetAnim(p, i);
                ASSERT_NE(anim, nullptr);
                longName = longName || (anim->GetName() && strlen(anim->GetName()) > 254);
                if (!anim->IsKindOf(cModelAnimBone::m_replModel))
                    continue;
                cModelAnimBone* bone = static_cast<cModelAnimBone*>(anim);
                // A slot without a control gives null and is skipped. The cast above relies on the
                // IsKindOf test, which also passes over plain animations.
                for (int s = 0; s < bone->GetControlCount(); ++s)
                    if (cAnimControl* c = bone->GetControl(s))
                    {
                        EXPECT_TRUE(TestControlKeysInPools(pak, c));
                        TestSampleControl(c);
                    }
            }
        if (longName)
            return;   // loads, but no writer writes a string of 255 bytes
        cModelFileSaveMem out;
        pak->Save(&out);
        // Cleared between the save and the second load, so that the copy has to load without the
        // first pak as canvas.
        cModelAnim::ClearAnimCanvas();
        cModelAnimPak* again = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        cModelFileLoadMem in(out.Bytes());
        EXPECT_NO_THROW(again->Load(&in));
        EXPECT_EQ(again->GetPartCount(), pak->GetPartCount());
        again->Destroy();
    }
};

}   // namespace

TEST_F(AnimPakCorpus, TruncatedAtEveryByte)
{
    const std::string valid = ValidPak();
    ASSERT_EQ(TryLoad(valid), 1);
    // The pak ends with a 2-byte id and a 4-byte size. A cut inside the size leaves the id whole
    // and still loads: of a 100-byte pak, lengths 0 to 95 fail and 96 to 99 load.
    const size_t endSize = valid.size() - 4;   // where MCT_END's size field begins
    int headerErrors = 0, ends = 0;
    for (size_t n = 0; n < valid.size(); ++n)
    {
        const int before = CountOf(LogText(), "Unexpected end of file in animation pak memory.pak\n");
        if (n >= endSize)
        {
            EXPECT_EQ(TryLoad(valid.substr(0, n)), 1) << n;
            continue;
        }
        EXPECT_EQ(TryLoad(valid.substr(0, n)), -1) << n;
        // Signature (4 bytes) and version (2) have messages of their own, so cuts to 0 to 5 bytes
        // are counted apart. For 100 bytes that makes 6 header errors, and lengths 6 to 95 give 90
        // unexpected ends.
        if (n < 6)
            ++headerErrors;
        else
            ends += CountOf(LogText(), "Unexpected end of file in animation pak memory.pak\n") - before;
        if (HasFailure())
            return;
    }
    EXPECT_EQ(ends, int(endSize) - 6) << "each cut past the header is one unexpected end";
    EXPECT_EQ(CountOf(LogText(), "Invalid animation pak file signature") +
                  CountOf(LogText(), "Invalid animation pak file version"),
              headerErrors);
}

TEST_F(AnimPakCorpus, BrokenPaks)
{
    // Channel bits of the key-frame mask. Six positions need 18 elements and fail in a pool of 16.
    // Visibility keys are packed: 33 of them from 14 take 3 elements and end at 17, one too many,
    // while 32 from 14 still fit.
    const uint32_t pos = 0x1, rot = 0x2, vis = 0x8;
    const std::string okSlot = KeySlot(pos, 5, 1);   // 15 of the 16 elements
    // Limits are tested from both sides where that is possible. An offset must not wrap:
    // 0xFFFFFFFF + 4 is 3 in 32 bits and would look valid. A start at 17 fails even with zero
    // keys. A base must stand earlier in its list, so entry 1 naming 1 is an error, while an index
    // past the list, such as 7 or 0xFFFF, means no base.
    struct
    {
        const char* what;
        std::string bytes;
        int result;            // 1 loads, -1 error
        // Null when no text is looked for. Two rows give just the start of their message, because
        // the type id in it comes from ReferenceTypeId.
        const char* message;   // logged
    } cases[] = {
        {"a valid small pak", Pak(List({{0xFFFF, Anim(okSlot, 1)}})), 1, nullptr},
        {"a pool count past the chunk",
         cByteBuilder().Le32(MODEL_SIGNATURE_QZAF).Le16(0x300).U8(0).Open(MCT_POOLS).Le32(0x10000000).Le32(0).Close().Le16(MCT_END).Le32(0).Bytes(),
         -1, "Data pool of 268435456 32-bit elements runs past its chunk in file memory.pak\n"},
        {"a 16-bit pool count past the chunk",
         cByteBuilder().Le32(MODEL_SIGNATURE_QZAF).Le16(0x300).U8(0).Open(MCT_POOLS).Le32(0).Le32(3).Le16(1).Close().Le16(MCT_END).Le32(0).Bytes(),
         -1, "Data pool of 3 16-bit elements runs past its chunk in file memory.pak\n"},
        {"positions past the pool", Pak(List({{0xFFFF, Anim(KeySlot(pos, 6, 0), 1)}})), -1,
         "Animation \"A\": position keys at 0 (18 elements) lie outside the data pool of 16 elements\n"},
        {"an offset past the pool", Pak(List({{0xFFFF, Anim(KeySlot(rot, 1, 0xFFFFFFFF), 1)}})), -1,
         "Animation \"A\": rotation keys at 4294967295 (4 elements) lie outside the data pool of 16 elements\n"},
        {"an empty channel far outside", Pak(List({{0xFFFF, Anim(KeySlot(pos, 0, 17), 1)}})), -1,
         "Animation \"A\": position keys at 17 (0 elements) lie outside the data pool of 16 elements\n"},
        {"visibility words past the pool", Pak(List({{0xFFFF, Anim(KeySlot(vis, 33, 14), 1)}})), -1,
         "Animation \"A\": visibility keys at 14 (3 elements) lie outside the data pool of 16 elements\n"},
        {"visibility words up to the end", Pak(List({{0xFFFF, Anim(KeySlot(vis, 32, 14), 1)}})), 1, nullptr},
        {"a light channel past the pool", Pak(List({{0xFFFF, Anim(LightSlot({{3, 6, 0}}), 1)}})), -1,
         "Animation \"A\": colour keys at 0 (18 elements) lie outside the data pool of 16 elements\n"},
        {"a light rotation past the 16-bit pool", Pak(List({{0xFFFF, Anim(LightSlot({{2, 2, 9}}), 1)}})), -1,
         "Animation \"A\": rotation keys at 9 (8 elements) lie outside the data pool of 16 elements\n"},
        {"light entry id 11", Pak(List({{0xFFFF, Anim(LightSlot({{7, 1, 0}, {11, 1, 0}}), 1)}})), -1,
         "Invalid AnimLight chunk: 11\n"},
        {"light entry id 0", Pak(List({{0xFFFF, Anim(LightSlot({{0, 1, 0}}), 1)}})), -1, "Invalid AnimLight chunk: 0\n"},
        {"a light record without entries", Pak(List({{0xFFFF, Anim(LightSlot({}), 1)}})), 1, nullptr},
        {"5 part lists", Pak(List({}, 5)), -1, "5 part lists (at most 4) in animation pak memory.pak\n"},
        {"4 part lists", Pak(cByteBuilder().U8(4).Le16(0).Le16(0).Le16(0).Le16(0).Bytes()), 1, nullptr},
        {"a base not read yet", Pak(List({{0xFFFF, Anim("", 0)}, {1, Anim("", 0)}})), -1,
         "Animation 1 of list 0 names animation 1, not read yet, as its base in animation pak memory.pak\n"},
        {"its own base first", Pak(List({{0, Anim("", 0)}})), -1,
         "Animation 0 of list 0 names animation 0, not read yet, as its base in animation pak memory.pak\n"},
        {"a base index past the list is none", Pak(List({{0xFFFF, Anim(okSlot, 1)}, {7, Anim(cByteBuilder().U8(2).Bytes(), 1)}})), 1, nullptr},
        {"slot kind 3", Pak(List({{0xFFFF, Anim(cByteBuilder().U8(3).Bytes(), 1)}})), -1,
         "Animation \"A\": invalid control slot kind 3 in slot 0\n"},
        {"an unregistered control", Pak(List({{0xFFFF, Anim(cByteBuilder().U8(1).Le16(0x1234).Bytes(), 1)}})), -1,
         "Animation \"A\": no control type 1234 for slot 0\n"},
        {"a bone record as a control", Pak(List({{0xFFFF, Anim(cByteBuilder().U8(1).Le16(ReferenceTypeId("Bone")).Bytes(), 1)}})), -1,
         "Animation \"A\": no control type"},
        {"an unregistered animation", Pak(List({{0xFFFF, Anim("", 0, 0x4321)}})), -1,
         "Animation 0 of list 0 has no animation type (4321) in animation pak memory.pak\n"},
        {"a control record as an animation", Pak(List({{0xFFFF, cByteBuilder().Le16(ReferenceTypeId("AnimControl")).Bytes()}})), -1,
         "Animation 0 of list 0 has no animation type"},
        {"a plain animation", Pak(List({{0xFFFF, cByteBuilder().Le16(ReferenceTypeId("ModelAnim")).Str("P").U8(0).U8(0).F32(1).F32(1).Vec3(0, 0, 0).Bytes()}})), 1, nullptr},
    };
    for (auto& c : cases)
    {
        // Stays null when the load fails, so the checks on a kept pak are skipped; a kept one is
        // destroyed at the end of the round.
        cModelAnimPak* kept = nullptr;
        EXPECT_EQ(TryLoad(c.bytes, &kept), c.result) << c.what;
        if (c.message)
        {
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what << ": " << c.message;
        }
        if (!kept)
            continue;
        // The row is found by its text, so both must change together. Base 7 lies past a list of
        // two and becomes null, and slot kind 2 gives no control.
        if (std::string(c.what) == "a base index past the list is none")
        {
            EXPECT_EQ(kept->GetAnim(0, 1)->GetBaseAnim(), nullptr);
            EXPECT_EQ(static_cast<cModelAnimBone*>(kept->GetAnim(0, 1))->GetControl(0), nullptr);
        }
        if (std::string(c.what) == "4 part lists")
        {
            EXPECT_EQ(kept->GetPartCount(), 0) << "empty lists are made only by their animations";
        }
        kept->Destroy();
    }
}

TEST_F(AnimPakCorpus, ControlsOutsideACanvasAreRefused)
{
    // A control record read while no canvas names the pools' owner.
    cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
    anim->SetName("Loose");
    // The body of a key-frame record (mask 1, 3 keys, offset 0) without slot kind and type id,
    // since Load is called on the control itself. The parent is set first because the error names
    // its animation.
    cModelFileLoadMem in(cByteBuilder().Le16(1).Le16(3).Le32(0).Bytes());
    cAnimKeyFrame* k = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
    k->SetParent(anim);
    EXPECT_THROW(k->Load(&in), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Animation \"Loose\": control read without an animation canvas\n"), std::string::npos);
    // A refused control must not keep a channel, and it can still be destroyed in the normal way.
    EXPECT_EQ(k->GetPosChannel(), nullptr);
    k->Destroy();
    // A model definition as canvas whose pools hold no keys.
    cModelDef def;
    cModelAnim::SetAnimCanvas(&def);
    ASSERT_NE(cModelAnim::GetCanvasPool32(), nullptr);
    EXPECT_EQ(cModelAnim::GetCanvasPool32()->GetUsed(), 0u);
    cAnimLight* l = CreateInstance<cAnimLight>(cAnimLight::m_replModel);
    l->SetParent(anim);
    // One entry with a single key at offset 0. The canvas has a pool, but an empty one, so even
    // the first element lies outside.
    cModelFileLoadMem in2(cByteBuilder().Le16(1).U8(7).Le16(1).Le32(0).Bytes());
    EXPECT_THROW(l->Load(&in2), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    // def is a local variable, so the static canvas has to let go of it before the test returns.
    cModelAnim::ClearAnimCanvas();
    l->Destroy();
    anim->Destroy();
}

TEST_F(AnimPakCorpus, MutantsLoadOrFailCleanly)
{
    // Thousands of expected errors: their texts are tested above.
    cDebugSystem::OpenChannel(CH_MESHMAN, 0);
    const std::string valid = ValidPak();
    // With a fixed seed a failing round comes back on the next run, as long as the valid pak and
    // the order of the calls to random stay the same.
    std::mt19937 rng(47u);
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    auto random = [&](uint32_t n) { return n ? uint32_t(rng() % n) : 0u; };
    int loaded = 0, failed = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string m = valid;
        // One to four edits, each made to the result of the one before, so the size is read again
        // for every position.
        const int edits = 1 + int(random(4));
        for (int e = 0; e < edits; ++e)
        {
            const uint32_t at = random(uint32_t(m.size()));
            switch (random(6))
            {
            case 0:   // a flipped bit
                m[at] = char(m[at] ^ (1 << random(8)));
                break;
            case 1:   // a random byte
                m[at] = char(random(256));
                break;
            case 2:   // an extreme u16 (counts, ids, base indices, masks)
            {
                const uint16_t values[] = {0, 1, 4, 5, 15, 16, 17, 0x7FFF, 0xFFFF, MCT_ANIMS, MCT_POOLS, MCT_END};
                // 12 is the length of the table above and must grow with it. The value goes in low
                // byte first, 0x7FFF as FF 7F, and is dropped when just one byte is left at this
                // position.
                const uint16_t v = values[random(12)];
                if (at + 1 < m.size())
                {
                    m[at] = char(v & 0xFF);
                    m[at + 1] = char(v >> 8);
                }
                break;
            }
            case 3:   // an extreme u32 (chunk sizes, pool counts, offsets)
            {
                const uint32_t values[] = {0, 1, 5, 46, 47, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA};
                const uint32_t v = values[random(8)];
                // Near the end of the data as many of the four bytes are written as still fit.
                for (int k = 0; k < 4 && at + k < m.size(); ++k)
                    m[at + k] = char((v >> (8 * k)) & 0xFF);
                break;
            }
            case 4:   // bytes in or out
                // Moves everything behind the position by 1 to 8 bytes, so that later ids, counts
                // and sizes are read out of step. erase stops at the end of the string by itself.
                if (random(2))
                    m.insert(at, std::string(1 + random(8), char(random(256))));
                else
                    m.erase(at, 1 + random(8));
                break;
            default:   // cut
                m.resize(at);
                break;
            }
        }
        // Either result is accepted; the demands are made inside TryLoad and CheckPak and show up
        // through HasFailure.
        if (TryLoad(m) < 0)
            ++failed;
        else
            ++loaded;
        if (HasFailure())
            return;
    }
    // Both outcomes must be common among the 3000 rounds, or the run would exercise little beyond
    // the error paths or the checks on loaded paks.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}
