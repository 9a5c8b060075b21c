// Broken skeleton files: every one loads as its record says or fails with a
// clear logged error; nothing is read outside the data, nothing leaks (the
// sanitizer build checks both). Then a fixed-seed mutation run.
#include <random>

#include "byte_mutator.h"
#include "byte_builder.h"
#include "model/bone_fx.h"
#include "model/bone_light_visual.h"
#include "model/bone_sound.h"
#include "model_test_support.h"

namespace {

// Holds two sources of test data: files saved by the real writer, which serve as valid input for
// cuts and mutations, and files put together byte by byte, which can carry false sizes, counts and
// ids. TryLoad runs either kind and checks the skeleton that results.
class ModelFileCorpus : public cModelTest
{
protected:
    // A valid file of the project's writer: four bones of two classes.
    static std::string ValidFile()
    {
        // The bones are added parent first, because each call needs the parent's pointer, and
        // Rebuild runs before the save. The bytes are a separate copy, so the skeleton can be
        // destroyed before they are returned.
        cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = AddTestBone(s, "Root", nullptr, tVect3(0, 1, 0), tVect3(0, 90, 0));
        cBone* spine = AddTestBone(s, "Spine", root, tVect3(0, 2, 0), tVect3(10, 0, 0), tVect3(1, 2, 1));
        AddTestBone<cBoneStatic>(s, "Tag", spine, tVect3(1, 0, 0));
        AddTestBone(s, "Head", spine, tVect3(0, 1, 0));
        s->Rebuild();
        const std::string bytes = SkeletonFileBytes(s);
        s->Destroy();
        return bytes;
    }

    // A valid file with visual light bones: a root, a bulb and a spot.
    static std::string VisualFile()
    {
        cBoneSkeleton* s = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = AddTestBone(s, "Root", nullptr, tVect3(0, 1, 0));
        // The parameters give the light bones values of their own to save. The last number of the
        // spot's cone, 40, is the segment count that VisualLightBoneRecords reads back.
        AddTestBone<cBoneLightVisualBulb>(s, "Bulb", root, tVect3(1, 0, 0))->SetParam("light", "2,1,0.5,0");
        AddTestBone<cBoneLightVisualSpot>(s, "Spot", root, tVect3(0, 0, 1))->SetParam("cone", "0,5,0.2,1,40");
        s->Rebuild();
        const std::string bytes = SkeletonFileBytes(s);
        s->Destroy();
        return bytes;
    }

    // A file with one skeleton chunk around body (a bone count, then bones).
    static std::string SkeletonFile(const std::string& body, int64_t chunkSize = -1)
    {
        // A chunkSize of -1 leaves the size to Close; other values go into the header as they are,
        // whatever the body holds. The end chunk follows in either case, so a false size is the
        // only framing error.
        return cByteBuilder()
            .Le32(MODEL_SIGNATURE_QZMF)
            .Le16(MODEL_FILE_VERSION)
            .Open(MCT_SKELETON, chunkSize)
            .Le16(ReferenceTypeId("BoneSkeleton"))
            .Raw(body)
            .Close()
            .Le16(MCT_END)
            .Le32(0)
            .Bytes();
    }

    // One bone: parent index and an MCT_BONE chunk (id overridable) holding a record.
    static std::string BoneEntry(int parent, const std::string& name, uint32_t typeId, uint32_t chunkId = MCT_BONE,
                                 int64_t chunkSize = -1)
    {
        // The parent index takes 2 bytes and the chunk header 6, so the record starts at offset 8
        // with the type id. Tests that cut the record out with substr(8) rely on this. A parent of
        // 0xFFFF means none, and the first vector puts the bone at x = 1.
        return cByteBuilder()
            .Le16(uint32_t(parent))
            .Open(chunkId, chunkSize)
            .Le16(typeId)
            .Str(name)
            .U8(0)
            .Le16(1)
            .Vec3(1, 0, 0)
            .Vec3(0, 0, 0)
            .Vec3(1, 1, 1)
            .Close()
            .Bytes();
    }

    // The bone count as it stands in the file, a u16 with the low byte first. It need not match
    // the number of entries that follow.
    static std::string Count(int n) { return cByteBuilder().Le16(uint32_t(n)).Bytes(); }

    // Loads; 1 when a skeleton came back (destroyed here), 0 for none, -1 for an error.
    int TryLoad(const std::string& bytes, cBoneSkeleton** keep = nullptr)
    {
        // The try block also covers CheckSkeleton, so an error while saving or reloading the
        // skeleton counts as -1 too.
        try
        {
            cBoneSkeleton* s = LoadSkeletonFile(bytes);
            if (!s)
                return 0;
            CheckSkeleton(s);
            // With keep, ownership passes to the caller, who must destroy the skeleton. The
            // pointer is written only on success, so callers set it to null first and test it
            // afterwards.
            if (keep)
                *keep = s;
            else
                s->Destroy();
            return 1;
        }
        catch (const cBackTraceException&)
        {
            // An error can leave a load partway through, so message storage is switched off here
            // before the next one starts.
            cDebugSystem::EnableMsgStorage(0);
            return -1;
        }
    }

    // What every loaded skeleton keeps, and a save that loads again.
    static void CheckSkeleton(cBoneSkeleton* s)
    {
        // The largest count that loads is 63, as a count of 64 is refused. A failed ASSERT leaves
        // just this function, and TryLoad still returns 1, so long runs have to ask
        // HasFatalFailure themselves.
        ASSERT_LE(s->GetBoneCount(), 63u);
        bool longName = false;
        for (unsigned i = 0; i < s->GetBoneCount(); ++i)
        {
            cBoneStatic* b = s->GetBone(int(i));
            ASSERT_EQ(b->GetIndexInModel(), i);
            ASSERT_EQ(b->GetBoneSkel(), s);
            if (b->GetParent())
            {
                // A parent comes before its children, so one forward pass finds each parent's
                // transform ready, and no loop of parents can exist.
                ASSERT_LT(b->GetParent()->GetIndexInModel(), i);
            }
            // The result is not used. The call makes each loaded bone work out its transform, so a
            // bad parent or value shows up here.
            b->GetTM();
            // The length byte of a name can say 255 when read, but WriteString asserts on anything
            // above 254. Such a skeleton has to skip the save below.
            longName = longName || (b->GetName() && strlen(b->GetName()) > 254);
        }
        s->SaveState();
        s->RestoreState();
        if (longName)
            return;   // loads, but no writer writes a name of 255 bytes
        // Saving and loading again shows that what was accepted from a damaged file is consistent
        // enough to write. The bone count is compared, and the second skeleton is destroyed here.
        cBoneSkeleton* again = LoadSkeletonFile(SkeletonFileBytes(s));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetBoneCount(), s->GetBoneCount());
        again->Destroy();
    }

    // A fixed-seed mutation run over a valid file: every mutant loads or
    // fails with a logged error.
    void RunMutants(const std::string& valid, unsigned seed)
    {
        // Thousands of expected errors: their texts are tested above.
        cDebugSystem::OpenChannel(CH_MESHMAN, 0);
        // The seed fixes the sequence of mutants, so a failing round comes up again on the next
        // run.
        cByteMutator mutator(seed);
        int loaded = 0, failed = 0;
        // Among the chunk sizes tried, 0xFFFFFFFA plus the 6-byte header is exactly 2^32, which
        // wraps to 0 in 32 bits. Among the counts, 63 and 64 sit on either side of the bone limit.
        for (int round = 0; round < 3000; ++round)
        {
            // Extreme u16s (counts, ids, parents) and u32s (chunk sizes).
            const std::string m = mutator.Mutate(valid, {0, 1, 63, 64, 0x7FFF, 0xFFFF, MCT_BONE, MCT_END},
                                                 {0, 1, 5, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA});
            // A result of 0, a file without a skeleton and without an error, counts as loaded.
            const int r = TryLoad(m);
            if (r < 0)
                ++failed;
            else
                ++loaded;
            // A fatal failure inside CheckSkeleton does not stop this loop by itself. Without this
            // check the remaining rounds would go on after a broken skeleton.
            if (HasFatalFailure())
                return;
        }
        // Both outcomes must be common. If nearly all mutants failed or nearly all loaded, the run
        // would be testing one path only.
        EXPECT_GT(loaded, 100);
        EXPECT_GT(failed, 100);
    }
};

}   // namespace

TEST_F(ModelFileCorpus, TruncatedAtEveryByte)
{
    // The file is cut at each length from 0 to one byte short of whole, after the uncut file has
    // been shown to load.
    const std::string valid = ValidFile();
    ASSERT_EQ(TryLoad(valid), 1);
    const size_t endSize = valid.size() - 4;   // where MCT_END's size field begins
    int headerErrors = 0, ends = 0;
    for (size_t n = 0; n < valid.size(); ++n)
    {
        // The text stops before "file" or "skeleton record", so it counts the errors of both the
        // loader loop and the skeleton reader.
        const int before = CountOf(LogText(), "Unexpected end of");
        // The end chunk has a 2-byte id and a 4-byte size. The four lengths from endSize on keep
        // the whole id and lose some or all of the size.
        if (n >= endSize)
        {
            // The end chunk's id is whole: the file ends there, as when read
            // through the file layer.
            EXPECT_EQ(TryLoad(valid.substr(0, n)), 1) << n;
            continue;
        }
        EXPECT_EQ(TryLoad(valid.substr(0, n)), -1) << n;
        // Cuts 0 to 3 break the signature, and 4 and 5 the version. These are reported as header
        // errors and must not be counted as unexpected ends.
        if (n < 6)
            ++headerErrors;
        else
            ends += CountOf(LogText(), "Unexpected end of") - before;
    }
    // Lengths 6 to endSize - 1 each add exactly one line. A second error for the same cut would
    // make the sum too large.
    EXPECT_EQ(ends, int(endSize) - 6) << "each cut past the header is one unexpected end";
    EXPECT_EQ(CountOf(LogText(), "Invalid model file signature") + CountOf(LogText(), "Invalid model file version"),
              headerErrors);
}

TEST_F(ModelFileCorpus, BrokenRecords)
{
    const uint32_t bone = ReferenceTypeId("Bone");
    // A complete root bone. Rows that use it with a false count or chunk size fail because of that
    // number and not because of the bone.
    const std::string good = BoneEntry(0xFFFF, "Root", bone);
    struct
    {
        const char* what;
        // Padding after a short bone chunk lies inside the skeleton chunk. The 200-byte name would
        // fit into the 300 zero bytes there, so only the bone chunk's own bound refuses it. The
        // counts 64 and 65535 are rejected as numbers, while 40 passes that limit and fails when
        // the data runs out.
        std::string bytes;
        // Result 0 occurs in one row, where the skeleton record names a bone type: the loader logs
        // it and returns no skeleton.
        int result;            // 1 loads, 0 no skeleton, -1 error
        // A message can also go with a load that succeeds. An unusable bone type is logged, and a
        // plain bone is put in its place.
        const char* message;   // logged
    } cases[] = {
        {"skeleton chunk past the file", SkeletonFile(Count(1) + good, 500), -1,
         "Unexpected end of file in model memory.model after chunk efe1\n"},
        {"bone chunk past the skeleton", SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Root", bone, MCT_BONE, 300)), -1,
         "Unexpected end of skeleton record in file memory.model\n"},
        {"64 bones", SkeletonFile(Count(64) + good), -1, "Too many bones (64) in skeleton! Max is 64\n"},
        {"65535 bones", SkeletonFile(Count(65535) + good), -1, "Too many bones (65535) in skeleton! Max is 64\n"},
        {"a count the chunk cannot hold", SkeletonFile(Count(40) + good), -1,
         "Unexpected end of skeleton record in file memory.model\n"},
        {"a name past the bone chunk", SkeletonFile(Count(1) + cByteBuilder().Le16(0xFFFF).Open(MCT_BONE).Le16(bone).U8(200).Raw("Ro").Close().Raw(std::string(300, '\0')).Bytes()), -1,
         "Unexpected end of skeleton record in file memory.model\n"},
        {"a bone record cut short in its chunk", SkeletonFile(Count(1) + cByteBuilder().Le16(0xFFFF).Open(MCT_BONE).Le16(bone).Str("R").U8(0).Le16(1).Vec3(0, 0, 0).Close().Raw(std::string(100, '\0')).Bytes()), -1,
         "Unexpected end of skeleton record in file memory.model\n"},
        {"a bone chunk of another id", SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Root", bone, MCT_PART)), -1,
         "pFile->BeginChunk() == MCT_BONE"},
        {"parents out of range", SkeletonFile(Count(3) + BoneEntry(7, "A", bone) + BoneEntry(1, "B", bone) + BoneEntry(200, "C", bone)), 1,
         nullptr},
        {"an unregistered bone type", SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Odd", ReferenceTypeId("BoneOfTheFuture"))), 1,
         "Missing bone replicator for: Odd\n"},
        {"a registered type that is no bone", SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Skel", ReferenceTypeId("BoneSkeleton"))), 1,
         "Missing bone replicator for: Skel\n"},
        {"type id 0", SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Zero", 0)), 1, "Missing bone replicator for: Zero\n"},
        {"no bones", SkeletonFile(Count(0)), 1, nullptr},
        {"a skeleton record of a bone type", cByteBuilder().Le32(MODEL_SIGNATURE_QZMF).Le16(MODEL_FILE_VERSION).Open(MCT_SKELETON).Le16(bone).Close().Le16(MCT_END).Le32(0).Bytes(), 0,
         "No skeleton type efb6 for the skeleton record in file memory.model\n"},
        {"duplicate names", SkeletonFile(Count(2) + BoneEntry(0xFFFF, "Same", bone) + BoneEntry(0, "Same", bone)), 1, nullptr},
    };
    for (auto& c : cases)
    {
        // Reset for each case, since TryLoad leaves it alone when nothing was loaded.
        cBoneSkeleton* kept = nullptr;
        EXPECT_EQ(TryLoad(c.bytes, &kept), c.result) << c.what;
        if (c.message)
        {
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what << ": " << c.message;
        }
        if (!kept)
            continue;
        // The extra checks find their row by its text, so changing that text in the table without
        // changing it here would skip them silently. The parents 7, 1 and 200 belong to bones 0, 1
        // and 2; none is lower than the bone's own index, so each bone becomes a root.
        if (std::string(c.what) == "parents out of range")
        {
            EXPECT_EQ(kept->GetBone(0)->GetParent(), nullptr);
            EXPECT_EQ(kept->GetBone(1)->GetParent(), nullptr) << "its own index is no parent";
            EXPECT_EQ(kept->GetBone(2)->GetParent(), nullptr);
        }
        if (std::string(c.what) == "an unregistered bone type")
        {
            EXPECT_STREQ(kept->GetBone(0)->GetClassType(), "Bone");
            // Row 3 of the matrix holds the position, and its x is the 1 that BoneEntry writes.
            EXPECT_NEAR(kept->GetBone(0)->GetTM()[3][0], 1.0f, 1e-6) << "with the recorded transform";
        }
        // TryLoad handed over ownership through kept, so the skeleton is released here.
        kept->Destroy();
    }
    // Continued past the assertion, the chunk of the other id is read as the bone.
    SetMessageBoxAnswer(IDYES);
    EXPECT_EQ(TryLoad(SkeletonFile(Count(1) + BoneEntry(0xFFFF, "Root", bone, MCT_PART))), 1);
}

TEST_F(ModelFileCorpus, MutantsLoadOrFailCleanly)
{
    RunMutants(ValidFile(), 43u);
}

TEST_F(ModelFileCorpus, VisualLightBoneRecords)
{
    const std::string valid = VisualFile();
    cBoneSkeleton* kept = nullptr;
    ASSERT_EQ(TryLoad(valid, &kept), 1);
    ASSERT_EQ(kept->GetBoneCount(), 3u);
    EXPECT_STREQ(kept->GetBone(2)->GetClassType(), "BoneLightVisualSpot");
    // The value travels from the text "0,5,0.2,1,40" through the writer and the reader. The cast
    // relies on bone 2 being of the light class checked on the line before.
    EXPECT_EQ(static_cast<cBoneLightVisual*>(kept->GetBone(2))->GetConeSegments(), 40);
    kept->Destroy();

    // One visual bone whose record stops inside its ten values.
    const uint32_t bulb = ReferenceTypeId("BoneLightVisualBulb");
    // A plain bone record under the bulb's type id, with none of the light values behind it. On
    // its own it is already too short, which the table below uses as the "visual id, plain record"
    // row.
    const std::string bone = BoneEntry(0xFFFF, "Lamp", bulb);
    const size_t bodyEnd = bone.size();
    // Starts at 0, where no value is present at all, and stays below the full record size, so no
    // pass holds a complete record.
    for (size_t cut = 0; cut < BONE_LIGHT_VISUAL_RECORD_BYTES; cut += 3)
    {
        // The chunk holds the bone record and cut bytes of the ten values.
        std::string values(cut, '\x11');
        // The first 8 bytes, parent and old chunk header, are dropped and written anew. Close then
        // counts the added bytes, so the chunk's size is right and only the record inside it is
        // too short.
        std::string entry = cByteBuilder().Le16(0xFFFF).Open(MCT_BONE).Raw(bone.substr(8, bodyEnd - 8)).Raw(values).Close().Bytes();
        EXPECT_EQ(TryLoad(SkeletonFile(Count(1) + entry)), -1) << cut;
        EXPECT_NE(LogText().find("Unexpected end of skeleton record in file memory.model\n"), std::string::npos) << cut;
    }
    // Wrong type ids: a plain bone id before a visual record loads as a
    // bone (the rest of its chunk skipped); a visual id before a plain bone
    // record is cut short; the abstract base and an unknown light kind.
    const std::string full = cByteBuilder().Raw(bone.substr(8, bodyEnd - 8)).Raw(std::string(BONE_LIGHT_VISUAL_RECORD_BYTES, '\0')).Bytes();
    // Works on a copy and replaces the first two bytes, the type id, low byte first. The id efb6
    // goes in as B6 EF. The rest of the record stays the same, so the rows differ only in how the
    // reader interprets it.
    auto withId = [&](const std::string& body, uint32_t id) {
        std::string b = body;
        b[0] = char(id & 0xFF);
        b[1] = char(id >> 8);
        return cByteBuilder().Le16(0xFFFF).Open(MCT_BONE).Raw(b).Close().Bytes();
    };
    struct
    {
        const char* what;
        std::string entry;
        int result;
        // The class the bone must have after loading. The unknown kind falls back to a plain bone,
        // while the base and sun ids create their own classes. It is null in the failing row,
        // where there is no bone to ask.
        const char* type;
    } cases[] = {
        {"plain bone id, visual record", withId(full, ReferenceTypeId("Bone")), 1, "Bone"},
        {"visual id, plain record", bone, -1, nullptr},
        {"base visual id", withId(full, ReferenceTypeId("BoneLightVisual")), 1, "BoneLightVisual"},
        {"sun id", withId(full, ReferenceTypeId("BoneLightVisualSun")), 1, "BoneLightVisualSun"},
        {"unknown kind", withId(full, ReferenceTypeId("BoneLightVisualStar")), 1, "Bone"},
    };
    for (auto& c : cases)
    {
        cBoneSkeleton* s = nullptr;
        EXPECT_EQ(TryLoad(SkeletonFile(Count(1) + c.entry), &s), c.result) << c.what;
        // Leaves before the type comparison in the failing row, whose skeleton pointer is still
        // null.
        if (!s)
            continue;
        EXPECT_STREQ(s->GetBone(0)->GetClassType(), c.type) << c.what;
        s->Destroy();
    }
    RunMutants(valid, 73u);
}

// Effect and sound bone records: a valid file of the project's writer, the
// refused records (counts past the chunk, nine names, a short material
// block), then a mutation run.
TEST_F(ModelFileCorpus, EffectAndSoundBoneRecords)
{
    cBoneSkeleton* made = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddTestBone(made, "Root", nullptr, tVect3(0, 1, 0));
    cBoneFx* torch = AddTestBone<cBoneFx>(made, "Torch", root, tVect3(0, 2, 0));
    torch->SetParam("fxname", "flame");
    // The generator and colider are given as names. They come back as text from the loaded bone,
    // and the magnetic list, which is not set, must come back with a count of 0.
    torch->SetParam("fxgenerator", "Wick");
    torch->SetParam("fxcolider", "Root");
    cBoneSound* hum = AddTestBone<cBoneSound>(made, "Hum", root, tVect3(1, 0, 0));
    hum->SetParam("sound", "hum_a");
    hum->SetParam("doppler", "0.5");
    cBoneSoundStep* foot = AddTestBone<cBoneSoundStep>(made, "Foot", root, tVect3(0, 0, 0));
    // A comma list makes one entry for each material with the same sound. "1,3" and then "65535"
    // give three entries, with material 3 at index 1 and 0xFFFF at index 2.
    foot->SetParam("1,3", "step_stone");
    foot->SetParam("65535", "step_any");
    made->Rebuild();
    const std::string valid = SkeletonFileBytes(made);
    made->Destroy();

    cBoneSkeleton* kept = nullptr;
    ASSERT_EQ(TryLoad(valid, &kept), 1);
    // Stops the test on a wrong count, since the lines below index the bones and cast them by
    // position.
    ASSERT_EQ(kept->GetBoneCount(), 4u);
    const cBoneFx* fx = static_cast<cBoneFx*>(kept->GetBone(1));
    EXPECT_STREQ(fx->GetFxName(), "flame");
    EXPECT_STREQ(fx->GetGenerator(0), "Wick");
    EXPECT_STREQ(fx->GetColider(0), "Root");
    EXPECT_EQ(fx->GetMagneticCount(), 0);
    EXPECT_EQ(static_cast<cBoneSound*>(kept->GetBone(2))->GetDoppler(), 0.5f);
    const cBoneSoundStep* step = static_cast<cBoneSoundStep*>(kept->GetBone(3));
    // Also a stopping check, because the entries at index 1 and 2 are read next.
    ASSERT_EQ(step->GetSoundCount(), 3);
    EXPECT_EQ(step->GetMaterial(1), 3);
    EXPECT_EQ(step->GetMaterial(2), 0xFFFF);
    EXPECT_STREQ(step->GetSoundName(2), "step_any");
    kept->Destroy();

    // Records after the plain bone record of one bone.
    auto entry = [&](const char* type, const std::string& tail) {
        // The plain record is taken from offset 8, behind the parent index and chunk header, and
        // wrapped again together with the tail. The new chunk size covers both, so a failing row
        // fails on its tail.
        const std::string bone = BoneEntry(0xFFFF, "B", ReferenceTypeId(type));
        return cByteBuilder().Le16(0xFFFF).Open(MCT_BONE).Raw(bone.substr(8)).Raw(tail).Close().Bytes();
    };
    // Each name is 2 bytes, a length of 1 and the letter, so names(8) adds 16 bytes. The count
    // byte in front is written by the row itself and can therefore disagree.
    auto names = [](int n) {
        cByteBuilder b;
        for (int i = 0; i < n; ++i)
            b.Str("n");
        return b.Bytes();
    };
    struct
    {
        const char* what;
        // An effect tail is a name, then generator, colider and magnetic lists, each with a count
        // byte. Nine generators are present in full and refused for exceeding 8; five coliders are
        // within that limit but only one is there. The short step record needs 3 x 2 = 6 bytes of
        // materials and has 4.
        std::string entry;
        int result;
        const char* message;
    } cases[] = {
        {"fx: empty lists", entry("BoneFx", cByteBuilder().U8(0).U8(0).U8(0).U8(0).Bytes()), 1, nullptr},
        {"fx: eight magnetic names",
         entry("BoneFx", cByteBuilder().Str("f").U8(0).U8(0).U8(8).Raw(names(8)).Bytes()), 1, nullptr},
        {"fx: nine generator names", entry("BoneFx", cByteBuilder().Str("f").U8(9).Raw(names(9)).U8(0).U8(0).Bytes()),
         -1, "BoneFx B: 9 generator names in file memory.model (at most 8)\n"},
        {"fx: count past the chunk", entry("BoneFx", cByteBuilder().Str("f").U8(0).U8(5).Str("a").Bytes()), -1,
         "BoneFx B: 5 colider names in file memory.model (at most 8)\n"},
        {"fx: name cut", entry("BoneFx", cByteBuilder().U8(20).Raw("abc").Bytes()), -1,
         "Unexpected end of skeleton record"},
        {"sound: count past the chunk", entry("BoneSoundRandom", cByteBuilder().Le16(0xFFFF).Str("a").Bytes()), -1,
         "BoneSound B: 65535 sound names do not fit the record in file memory.model\n"},
        {"sound: two names", entry("BoneSoundRandom", cByteBuilder().Le16(2).Str("a").Str("b").Bytes()), 1, nullptr},
        {"step: material block short",
         entry("BoneSoundStep", cByteBuilder().Le16(3).Str("a").Str("b").Str("c").Le16(1).Le16(2).Bytes()), -1,
         "BoneSoundStep B: the material block of 3 sounds does not fit in file memory.model\n"},
        {"step: full", entry("BoneSoundStep", cByteBuilder().Le16(1).Str("a").Le16(7).Bytes()), 1, nullptr},
    };
    for (auto& c : cases)
    {
        // No pointer is passed, so TryLoad destroys the skeletons that load.
        EXPECT_EQ(TryLoad(SkeletonFile(Count(1) + c.entry)), c.result) << c.what;
        if (c.message)
        {
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what;
        }
    }
    // RunMutants closes the CH_MESHMAN channel and does not open it again, so checks on logged
    // text belong before this call.
    RunMutants(valid, 102u);
}
