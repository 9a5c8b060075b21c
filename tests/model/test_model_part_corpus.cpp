// Broken input: part records in model files and part game records in
// saves, cut at every byte, broken on purpose, and mutated with a fixed
// seed. Each fails with a logged error (or loads), never crashes or leaks.
#include "byte_builder.h"
#include "byte_mutator.h"
#include "model_part_test_support.h"

namespace {

// The rig's model file whose parts hold animations without key data.
std::string ValidModelFile()
{
    cModelDef* def = BuildRigDef(3, 2, cTestPart::m_replModel);
    AddRecordAnims(def);
    // This gives the file a state machine class name as well; the cut test reads it back to see
    // that the parameter survives saving and loading.
    def->GetPart(1)->SetParam("bsm", "cAimer");
    const std::string bytes = RigModelFileBytes(def);
    sdelete(def);
    return bytes;
}

// A model file of the rig's skeleton and this MCT_PARTS payload.
std::string FileWithParts(const std::string& payload)
{
    // The definition serves only to produce the skeleton's bytes and is deleted at once. The
    // payload then goes in unchecked, so a case can state a part count that its chunks do not
    // match.
    cModelDef* def = BuildRigDef(3, 2);
    cModelFileSaveMem skeleton;
    def->GetBoneSkel()->Save(&skeleton);
    sdelete(def);
    cByteBuilder b;
    b.Le32(MODEL_SIGNATURE_QZMF).Le16(MODEL_FILE_VERSION);
    b.Open(MCT_SKELETON).Raw(skeleton.Bytes()).Close();
    b.Open(MCT_PARTS).Raw(payload).Close();
    // The end marker is a 16-bit id and a 32-bit length of zero, the 6 bytes the cut test reckons
    // with.
    b.Le16(MCT_END).Le32(0);
    return b.Bytes();
}

std::string PlainAnim(const char* name)
{
    return cByteBuilder().Le16(ReferenceTypeId("ModelAnim")).Str(name).U8(1).U8(0).F32(1).F32(1).Vec3(0, 0, 0).Bytes();
}

// One part chunk: type id, names, count and the entries as given.
std::string PartChunk(uint16_t type, int count, const std::string& entries, const std::string& extra = "")
{
    // The count is written as given and never compared with the entries, which lets a case promise
    // 500 animations and deliver one. `extra` lands after the entries but inside the chunk, like
    // the fields of a larger part class.
    return cByteBuilder()
        .Open(MCT_PART)
        .Le16(type)
        .Str("legs")
        .Str("Pelvis")
        .Str("")
        .Le16(uint32_t(count))
        .Raw(entries)
        .Raw(extra)
        .Close()
        .Bytes();
}

std::string Entry(uint16_t base, const std::string& record)
{
    // The base index comes before the animation's own record. 0xFFFF lies past any list used here
    // and so stands for no base.
    return cByteBuilder().Le16(base).Raw(record).Bytes();
}

class cPartCorpusTest : public cPartTest
{
protected:
    // 1 loaded (and exercised), -1 failed with the engine error.
    int TryLoad(const std::string& bytes, cModelDef** keep = nullptr)
    {
        cModelDef* def = nullptr;
        try
        {
            // Only the engine's own exception counts as a refusal. Anything else escapes and fails
            // the test, so a file cannot pass by breaking in some other way.
            def = LoadRigDef(bytes);
        }
        catch (cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
            return -1;
        }
        // Loading alone is not enough: whatever loads, mutants included, must also be usable. The
        // helper returns a description of the problem, empty when there is none.
        EXPECT_EQ(ExerciseRigDef(def), "");
        // With `keep` the caller takes over the definition and must delete it. On failure `keep`
        // is not written, so callers start it at null and test that.
        if (keep)
            *keep = def;
        else
            sdelete(def);
        return 1;
    }

    // A saved game of the rig: the hero walking, the torso following, both
    // parts with machines.
    std::string SavedGame()
    {
        cRigModel* hero = RigModel();
        Own(hero);
        hero->GetPart(1)->SetSyncWith(hero->GetPart(0));
        hero->GetPart(0)->SetAnim("walk");
        // Advancing by 0.2 s gives the save an animation in mid-course, not one standing at its
        // start.
        hero->Update(0.2f);
        cByteStream s;
        SetLoadSaveObjManager(m_managers[0]);
        // The links between parts are saved as entity numbers, so the list that assigns them has
        // to exist before GameSave and is cleared after it.
        BuildReferenceList();
        EXPECT_EQ(hero->GameSave(s), 1);
        ClearReferenceList();
        // The length is passed explicitly because the record is full of zero bytes, at the first
        // of which a plain C string would end.
        return std::string(reinterpret_cast<const char*>(s.GetBuf()), s.GetSize());
    }

    // PlayRigGame on the rig's definition and pak.
    int TryGame(const std::string& bytes, int* following = nullptr)
    {
        std::string problem;
        // The result is 1 for a loaded record, 0 for one that ends early and -1 for one naming an
        // unknown machine type. `following` reports whether the torso still follows the legs
        // afterwards.
        const int result = PlayRigGame(m_defs[0], m_paks[0], bytes, following, &problem);
        EXPECT_EQ(problem, "");
        return result;
    }
};

}   // namespace

TEST_F(cPartCorpusTest, ModelFilesCutAtEveryByteFailOrLoad)
{
    const std::string valid = ValidModelFile();
    cModelDef* def = nullptr;
    ASSERT_EQ(TryLoad(valid, &def), 1);
    ASSERT_EQ(def->GetPartCount(), 2);
    EXPECT_STREQ(def->GetPart(1)->GetBsmClassName(), "cAimer");
    ASSERT_EQ(def->GetPart(0)->GetAnimCount(), 3);
    cModelAnimBone* step = static_cast<cModelAnimBone*>(def->GetPart(0)->GetAnim(1));
    EXPECT_EQ(step->GetBaseAnim(), def->GetPart(0)->GetAnim(0));
    // An animation with a base plays the base's keys: both hold the same control pointer, so the
    // record needs no key data of its own.
    EXPECT_EQ(step->GetControl(0), static_cast<cModelAnimBone*>(def->GetPart(0)->GetAnim(0))->GetControl(0));
    sdelete(def);
    // The file ends with the 6 bytes of MCT_END: it loads once its id is whole.
    for (size_t cut = 0; cut < valid.size(); ++cut)
        EXPECT_EQ(TryLoad(valid.substr(0, cut)), cut + 4 >= valid.size() ? 1 : -1) << cut;
}

TEST_F(cPartCorpusTest, BrokenPartRecordsAreRefused)
{
    // After two bytes of base index and two of type id come the name and 22 bytes of fixed fields,
    // so the case that keeps only the first 20 bytes ends inside the animation.
    const std::string ok = Entry(0xFFFF, PlainAnim("A"));
    struct tCase
    {
        const char* what;
        std::string payload;
        int result;
        const char* message;
    };
    const uint16_t part = ReferenceTypeId("ModelPart");
    // A base must already have been read, so entry 1 may name 0 but neither itself nor a later
    // one. Index 7 in a list of two is past the end and means no base, so it loads. The unknown
    // part type loads too, because the chunk's length lets the reader step over fields it does not
    // know.
    const tCase cases[] = {
        {"no parts", cByteBuilder().Le16(0).Bytes(), 1, nullptr},
        {"a part count past the chunk", cByteBuilder().Le16(100).Raw(PartChunk(part, 0, "")).Bytes(), -1,
         "Unexpected end of the parts in file rig.model\n"},
        {"another chunk among the parts",
         cByteBuilder().Le16(1).Open(MCT_BONE).Raw(std::string(20, '\0')).Close().Bytes(), -1,
         "Part 0 in file rig.model is no part chunk (eff3)\n"},
        {"an animation count past the chunk", cByteBuilder().Le16(1).Raw(PartChunk(part, 500, ok)).Bytes(), -1,
         "Part \"legs\" in file rig.model: the record ends early\n"},
        {"a record cut inside an animation", cByteBuilder().Le16(1).Raw(PartChunk(part, 1, ok.substr(0, 20))).Bytes(),
         -1, "the record ends early\n"},
        {"an unregistered animation",
         cByteBuilder().Le16(1).Raw(PartChunk(part, 1, Entry(0xFFFF, cByteBuilder().Le16(0x1234).Raw(std::string(30, 'x')).Bytes()))).Bytes(),
         -1, "Part \"legs\" in file rig.model: animation 0 has no animation type (1234)\n"},
        {"a bone record as an animation",
         cByteBuilder().Le16(1).Raw(PartChunk(part, 1, Entry(0xFFFF, cByteBuilder().Le16(ReferenceTypeId("Bone")).Raw(std::string(30, 'x')).Bytes()))).Bytes(),
         -1, "has no animation type"},
        {"a base index at its own place",
         cByteBuilder().Le16(1).Raw(PartChunk(part, 2, ok + Entry(1, PlainAnim("B")))).Bytes(), -1,
         "animation 1 names animation 1, not read yet, as its base\n"},
        {"a base index after its own place",
         cByteBuilder().Le16(1).Raw(PartChunk(part, 2, Entry(1, PlainAnim("A")) + Entry(0xFFFF, PlainAnim("B")))).Bytes(),
         -1, "animation 0 names animation 1, not read yet, as its base\n"},
        {"a base index past the list is none",
         cByteBuilder().Le16(1).Raw(PartChunk(part, 2, ok + Entry(7, PlainAnim("B")))).Bytes(), 1, nullptr},
        {"an unknown part type reads as a plain part",
         cByteBuilder().Le16(1).Raw(PartChunk(0x4321, 1, ok, "more fields of a class we lack")).Bytes(), 1, nullptr},
    };
    for (const tCase& c : cases)
    {
        cModelDef* kept = nullptr;
        EXPECT_EQ(TryLoad(FileWithParts(c.payload), &kept), c.result) << c.what;
        if (c.message)
        {
            EXPECT_NE(LogText().find(c.message), std::string::npos) << c.what << ": " << c.message;
        }
        // `kept` stays null for a refused file, so the checks below see loaded definitions only,
        // and those have to be deleted here.
        if (!kept)
            continue;
        const std::string what = c.what;
        if (what == "a base index past the list is none")
        {
            EXPECT_EQ(kept->GetPart(0)->GetAnim(1)->GetBaseAnim(), nullptr);
        }
        if (what == "an unknown part type reads as a plain part")
        {
            EXPECT_STREQ(kept->GetPart(0)->GetClassType(), "ModelPart");
            EXPECT_EQ(kept->GetPart(0)->GetAnimCount(), 1);
        }
        sdelete(kept);
    }
}

TEST_F(cPartCorpusTest, ModelFileMutantsLoadOrFailCleanly)
{
    cDebugSystem::OpenChannel(CH_MESHMAN, 0);   // thousands of expected errors
    const std::string valid = ValidModelFile();
    // The fixed seed yields the same 1500 mutants on each run, so a failing round can be repeated.
    cByteMutator mutator(48u);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 1500; ++round)
    {
        // The first list holds 16-bit values, the second 32-bit ones. Chunk ids among them can
        // turn one chunk into another, and the extremes strike at counts, indices and lengths.
        const std::string m = mutator.Mutate(valid, {0, 1, 2, 3, 0x7FFF, 0xFFFF, MCT_PART, MCT_PARTS, MCT_END},
                                             {0, 1, 13, 0x7FFFFFFF, 0xFFFFFFFF});
        (TryLoad(m) < 0 ? failed : loaded)++;
        if (HasFailure())
            return;
    }
    // Both outcomes must occur often. If nearly all mutants were refused, the loading path would
    // go unexercised; if nearly all loaded, the mutations would be missing the fields that matter.
    EXPECT_GT(loaded, 50);
    EXPECT_GT(failed, 50);
}

// ---- game records --------------------------------------------------------------------------------

TEST_F(cPartCorpusTest, GameRecordsCutShortChangeNothingAndSayWhy)
{
    const std::string saved = SavedGame();
    int following = 0;
    ASSERT_EQ(TryGame(saved, &following), 1);
    EXPECT_EQ(following, 1);
    for (size_t cut = 0; cut < saved.size(); ++cut)
        EXPECT_EQ(TryGame(saved.substr(0, cut)), 0) << cut;
    const std::string log = LogText();
    // Cuts at 0 to 35 fall inside the model's own 36 bytes, one message for each.
    EXPECT_EQ(CountOf(log, "Unexpected end of the game record of model hero"), 36);
    // The terms add up to 47: 32 bytes of animation state, 13 of links and 2 for the machine's
    // type id. A field added to the part record changes this sum and the offsets in the next test.
    EXPECT_EQ(CountOf(log, "Unexpected end of the game record of part legs"), 2 + 4 + 24 + 2 + 4 + 5 + 4 + 2);
    EXPECT_GT(CountOf(log, "Unexpected end of the game record of part torso"), 0);
}

TEST_F(cPartCorpusTest, BrokenGameRecordsAreRefusedOrHarmless)
{
    const std::string saved = SavedGame();
    // The legs' record: 36 bytes of the model, then i16, f32, 24, i16 = 32
    // bytes, the links (first follower 5, leader none 4, next none 4), the
    // machine's type id.
    const size_t legs = 36, links = legs + 32, machine = links + 5 + 4 + 4;
    ASSERT_EQ(uint8_t(saved[links + 4]), 1) << "the legs lead part 1";
    // Each call starts from a fresh copy of the intact save and overwrites bytes in place, so the
    // length never changes and cases do not build on each other.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string s = saved;
        for (uint8_t b : bytes)
            s[at++] = char(b);
        return s;
    };
    // A machine type no class has: the record's length is unknown.
    EXPECT_EQ(TryGame(patched(machine, {0x34, 0x12})), -1);
    EXPECT_NE(LogText().find("Unknown body state machine type 1234 in the game record of part legs"),
              std::string::npos);
    const uint16_t bone = ReferenceTypeId("Bone");
    // The id is written low byte first, as the record stores it. It is a registered type this
    // time, so the refusal has to come from the kind of class, not from a failed lookup.
    EXPECT_EQ(TryGame(patched(machine, {uint8_t(bone), uint8_t(bone >> 8)})), -1) << "a bone is no machine";
    // An index byte that names no part: the link is simply not valid.
    const size_t torso = machine + 2, torsoLeader = torso + 32 + 4;
    // Starting from 1 makes the 0 expected below meaningful: it must have been written by the
    // call.
    int following = 1;
    EXPECT_EQ(TryGame(patched(torsoLeader + 4, {7}), &following), 1);
    EXPECT_EQ(following, 0);
    EXPECT_EQ(TryGame(patched(torsoLeader + 4, {0xFF}), &following), 1);
    EXPECT_EQ(following, 0);
    // An entity number the save does not have.
    EXPECT_EQ(TryGame(patched(torsoLeader, {9, 0, 0, 0}), &following), 1);
    EXPECT_EQ(following, 0);
    // An animation index the part does not have: none, logged.
    EXPECT_EQ(TryGame(patched(legs, {40, 0})), 1);
    // The index is the first field of the part's record, and 40 is more than the part has. The
    // game still loads, unlike with an unknown machine type, because the record's length does not
    // depend on it.
    EXPECT_NE(LogText().find("Part legs has no animation 40 of its game record"), std::string::npos);
}

TEST_F(cPartCorpusTest, GameRecordMutantsLoadOrFailCleanly)
{
    cDebugSystem::OpenChannel(CH_MESHMAN, 0);
    const std::string valid = SavedGame();
    // The real machine id is among the replacement values, so that some mutants pass the type
    // check and reach the code behind it.
    const uint16_t machine = cBodyStateMachine::m_replModel.GetTypeId();
    cByteMutator mutator(4848u);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 1500; ++round)
    {
        // Read as floats, 0x7F800000 is infinity and 0x7FC00000 and 0xFFFFFFFF are NaN, so times
        // and positions in the record get values that ordinary comparisons do not catch.
        const std::string m =
            mutator.Mutate(valid, {0, 1, 2, 0x7FFF, 0xFFFF, machine}, {0, 1, 0x7F800000, 0xFFFFFFFF, 0x7FC00000});
        (TryGame(m) == 1 ? loaded : failed)++;
        if (HasFailure())
            return;
    }
    EXPECT_GT(loaded, 50);
    EXPECT_GT(failed, 50);
}
