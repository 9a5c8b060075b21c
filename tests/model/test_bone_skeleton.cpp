// Skeletons: a model file end to end through the file manager, record
// limits, hierarchy edits, proportions and compensators.
#include <sys/stat.h>

#include "byte_builder.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "math/constants.h"
#include "model/model_util.h"
#include "model_test_support.h"

namespace {

// Exercises building, saving, loading and editing a bone hierarchy, and checks the outcome through
// names, parent links, offspring masks and world matrices. Each test starts with an empty skeleton
// in m_skel, fills it with AddTestBone or from file bytes, and calls Rebuild where masks and bind
// poses matter. Edits then go through the skeleton's own methods, and Names() turns the bone array
// into one string while checking that the numbering still holds. Refused operations show up as a
// cBackTraceException plus a text in the log. Skeletons made besides m_skel are destroyed by the
// test that made them.
class Skeleton : public cModelTest
{
protected:
    // The base fixture comes up before the skeleton is created and goes down after it is
    // destroyed, so the skeleton lives entirely inside what the base provides.
    void SetUp() override
    {
        cModelTest::SetUp();
        m_skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    }
    void TearDown() override
    {
        // A test may have destroyed the skeleton itself and left null here, for example when a
        // later load gave nothing back.
        if (m_skel)
            m_skel->Destroy();
        cModelTest::TearDown();
    }

    // Hips(0) -> Spine(1) -> L(2) -> LHand(3); Spine -> R(4).
    void MakeBody()
    {
        // The 30 degree turn on Spine makes world positions below it differ from plain sums of
        // offsets, so a wrong multiplication order would show.
        cBone* hips = AddTestBone(m_skel, "Hips", nullptr, tVect3(1, 0, 0));
        cBone* spine = AddTestBone(m_skel, "Spine", hips, tVect3(0, 2, 0), tVect3(0, 30, 0));
        cBone* l = AddTestBone(m_skel, "L", spine, tVect3(0, 0, 3));
        AddTestBone(m_skel, "LHand", l, tVect3(0, 0, 1));
        AddTestBone(m_skel, "R", spine, tVect3(0, 0, -3));
        m_skel->Rebuild();
    }

    // Gives "name<parent" for each bone in array order, with nothing after "<" for a root and "-"
    // for a nameless bone. The expectations inside also run when a caller drops the string, so a
    // call alone is a consistency check.
    std::string Names() const
    {
        std::string s;
        for (unsigned i = 0; i < m_skel->GetBoneCount(); ++i)
        {
            const cBoneStatic* b = m_skel->GetBone(int(i));
            s += (i ? " " : "") + std::string(b->GetName() ? b->GetName() : "-");
            const cBoneStatic* p = b->GetParent();
            s += "<" + std::string(p && p->GetName() ? p->GetName() : "");
            EXPECT_EQ(b->GetIndexInModel(), i) << "indices follow the array";
            EXPECT_EQ(b->GetBoneSkel(), m_skel);
            if (p)
            {
                // With parents ahead of their children, one forward pass over the array can
                // compute a parent before anything that depends on it.
                EXPECT_LT(p->GetIndexInModel(), i) << "parents come first";
            }
        }
        return s;
    }

    // Owned by the fixture: a test that destroys or replaces it must leave either null or a live
    // skeleton for TearDown.
    cBoneSkeleton* m_skel = nullptr;
};

// A bone whose record carries a type id no class registers (as a file of
// another tool's version would).
class cAlienBone : public cBone
{
public:
    // Writes the same fields in the same order as an ordinary bone record, and only the type id
    // differs. The loader can therefore substitute a plain Bone and still read the name, part,
    // flags and pose correctly.
    void Save(cModelFileSave* file) const override
    {
        // The pose getters are not callable on a const object, while Save is const; the cast only
        // reads through them.
        cAlienBone* self = const_cast<cAlienBone*>(this);
        file->WriteU16(ReferenceTypeId("BoneFromAnotherTool"));
        file->WriteString(GetName());
        file->WriteU8(GetPartIndex());
        file->WriteU16(GetFlags());
        file->WriteVect3(self->GetPosRel());
        file->WriteVect3(self->GetRotRelAngles());
        file->WriteVect3(self->GetScaleRel());
    }
};

// A bone type whose replicator is supplied at run time, so that the class is registered only once
// the compensator test runs.
class cTestCompensator : public cBone
{
public:
    static cModelReplicator* s_pRepl;
    static void* CreateModel() { return ModelCreate<cTestCompensator>(); }
    // Dereferences the pointer without a check, so s_pRepl has to be set before an instance is
    // asked for its type.
    const cModelReplicator& GetReplicator() const override { return *s_pRepl; }
};
cModelReplicator* cTestCompensator::s_pRepl = nullptr;

}   // namespace

// Writes a model by hand, compares parts of its bytes, then loads it back by a differently spelled
// path. The result is checked against matrices computed independently by the Ref helpers.
TEST_F(Skeleton, ModelFileEndToEndThroughTheFileManager)
{
    // The project's writer: header, a chunk no loader knows, the skeleton, the end.
    cBone* root = AddTestBone(m_skel, "Root", nullptr, tVect3(1, 2, 3), tVect3(10, 20, 30));
    cBone* spine = AddTestBone(m_skel, "Spine", root, tVect3(0, 1, 0), tVect3(0, 45, 0), tVect3(1.005f, 1.005f, 1.005f));
    AddTestBone<cAlienBone>(m_skel, "Head", spine, tVect3(0, 0.5f, 0), tVect3(5, 0, 0), tVect3(1.02f, 1, 0.98f));
    cBoneStatic* arm = AddTestBone<cBoneStatic>(m_skel, "Arm", spine, tVect3(0.25f, 0, 0));
    cBone* marker = AddTestBone(m_skel, "Marker", arm, tVect3(5, 5, 5), tVect3(0, 0, 90));
    // An absolute bone ignores its parent's transform, though it stays Arm's child in the
    // hierarchy and in the offspring masks.
    marker->SetFlag(BONE_FLAG_ABSOLUTE);
    m_skel->Rebuild();

    mkdir((m_dir + "/Models").c_str(), 0755);
    const std::string path = m_dir + "/Models/Hero.model";
    {
        // The inner block ends the writer's life before the file is read back below.
        cModelFileSaveStd out(path.c_str());
        out.WriteHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION);
        // An id the reader does not know must be skipped by its length, leaving the skeleton chunk
        // after it readable.
        out.BeginChunk(0x7777);
        out.WriteU32(0x12345678);
        out.EndChunk();
        out.BeginChunk(MCT_SKELETON);
        m_skel->Save(&out);
        out.EndChunk();
        out.BeginChunk(MCT_END);
    }
    const std::string bytes = ReadWholeFile(path);
    // Six header bytes plus the six of the end chunk make 12, so both substr calls below stay in
    // range.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 6), cByteBuilder().Le32(MODEL_SIGNATURE_QZMF).Le16(0x0300).Bytes());
    // The end chunk is the id 0xEFE0, low byte first, with a length of zero. The explicit count of
    // 6 is needed because the literal contains null bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\xE0\xEF\0\0\0\0", 6));
    // The parent index stands in front of the bone's chunk, not inside it. Arm is bone 3, but the
    // 1 written here is the array index of Spine.
    const std::string armRecord = cByteBuilder()
                                      .Le16(1)   // parent: Spine
                                      .Open(0xEFF3)
                                      .Le16(ReferenceTypeId("BoneStatic"))
                                      .Str("Arm")
                                      .U8(255)
                                      .Le16(0x0003)
                                      .Vec3(0.25f, 0, 0)
                                      .Vec3(0, 0, 0)
                                      .Vec3(1, 1, 1)
                                      .Close()
                                      .Bytes();
    EXPECT_NE(bytes.find(armRecord), std::string::npos) << "the bone record as built by hand";
    m_skel->Destroy();
    // Cleared at once, so an assertion that leaves the test before the reload does not make
    // TearDown destroy the skeleton twice.
    m_skel = nullptr;

    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    {
        // The directory on disk is "Models" and the file "Hero.model"; the lookup has to bridge
        // both the letter case and the backslash. Messages keep the path as it was asked for.
        cModelFileLoadPak file("models\\hero.MODEL");
        ASSERT_EQ(file.IsOk(), 1);
        file.CheckHeader(MODEL_SIGNATURE_QZMF, MODEL_FILE_VERSION, file.GetPath(), "model");
        cSkeletonChunkReader reader;
        ModelFileReadChunks(&file, MODEL_FILE_MODEL, file.GetPath(), reader);
        // Take hands the skeleton over to the test, so it outlives the reader and is destroyed by
        // TearDown.
        m_skel = reader.Take();
    }
    DonePakFileManager();
    ASSERT_NE(m_skel, nullptr);
    EXPECT_NE(LogText().find("Invalid chunk 7777 in model file models\\hero.MODEL\n"), std::string::npos);
    EXPECT_NE(LogText().find("Missing bone replicator for: Head\n"), std::string::npos);

    ASSERT_EQ(m_skel->GetBoneCount(), 5u);
    EXPECT_EQ(Names(), "Root< Spine<Root Head<Spine Arm<Spine Marker<Arm");
    const char* classes[] = {"Bone", "Bone", "Bone", "BoneStatic", "Bone"};
    // Bit i stands for bone i, and grandchildren count too: Root has bones 1 to 4, 0x1E; Spine has
    // 2, 3 and 4, 0x1C; Arm has only Marker, 0x10.
    const uint64_t offspring[] = {0x1E, 0x1C, 0, 0x10, 0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(m_skel->GetBone(i)->GetClassType(), classes[i]) << i;
        EXPECT_EQ(m_skel->GetBone(i)->GetOffspring().GetBits(), offspring[i]) << i;
    }
    EXPECT_TRUE(m_skel->GetBone(4)->IsFlagSet(BONE_FLAG_ABSOLUTE));

    // Everything stale, then one question: only the bones on Head's way up are computed.
    m_skel->GetBone(0)->SetRotRel(tVect3(10, 20, 30));
    // Turning the root makes all five bones stale, Marker included, even though its absolute
    // transform does not depend on the root.
    EXPECT_EQ(m_skel->GetTMInvalid().GetBits() & 0x1F, 0x1Fu);
    const m4x4 head = m_skel->GetBone(2)->GetTM();
    // Asking for Head computes bones 0, 1 and 2 and clears their bits: 0x1F without 0x07 leaves
    // 0x18.
    EXPECT_EQ(m_skel->GetTMInvalid().GetBits() & 0x1F, 0x18u) << "Arm and Marker are still stale";

    const tRefMat rRoot = RefLocal(tVect3(1, 2, 3), tVect3(10, 20, 30), tVect3(1, 1, 1));
    // The local matrix goes on the left and the parent's on the right, so errors in the chain
    // order would show in Head and Arm.
    const tRefMat rSpine = RefMul(RefLocal(tVect3(0, 1, 0), tVect3(0, 45, 0), tVect3(1.005f, 1.005f, 1.005f)), rRoot);
    const tRefMat rHead = RefMul(RefLocal(tVect3(0, 0.5f, 0), tVect3(5, 0, 0), tVect3(1.02f, 1, 0.98f)), rSpine);
    const tRefMat rArm = RefMul(RefLocal(tVect3(0.25f, 0, 0), tVect3(0, 0, 0), tVect3(1, 1, 1)), rSpine);
    // No multiplication by Arm's matrix here, because the absolute flag makes the local pose the
    // world pose.
    const tRefMat rMarker = RefLocal(tVect3(5, 5, 5), tVect3(0, 0, 90), tVect3(1, 1, 1));
    ExpectMatNear(head, rHead, 1e-5, "Head");
    ExpectMatNear(m_skel->GetBone(0)->GetTM(), rRoot, 1e-5, "Root");
    ExpectMatNear(m_skel->GetBone(1)->GetTM(), rSpine, 1e-5, "Spine (1.005 not applied)");
    ExpectMatNear(m_skel->GetBone(3)->GetTM(), rArm, 1e-5, "Arm");
    ExpectMatNear(m_skel->GetBone(4)->GetTM(), rMarker, 1e-5, "Marker (absolute)");
    // The substituted bone's bind pose is its loaded world transform.
    ExpectMatNear(m_skel->GetBone(2)->GetInitTM(), rHead, 1e-4, "Head bind pose");
}

TEST_F(Skeleton, RecordLimits)
{
    // Builds a whole model file with count bones. A negative parentOf makes a chain, where bone i
    // hangs on i - 1 and bone 0 gets 0xFFFF, the low 16 bits of -1; otherwise every bone names the
    // same parent.
    auto file = [](int count, int parentOf) {
        cByteBuilder b;
        b.Le32(MODEL_SIGNATURE_QZMF).Le16(MODEL_FILE_VERSION).Open(MCT_SKELETON).Le16(ReferenceTypeId("BoneSkeleton"));
        b.Le16(uint32_t(count));
        for (int i = 0; i < count; ++i)
        {
            b.Le16(uint32_t(parentOf < 0 ? i - 1 : parentOf)).Open(MCT_BONE).Le16(ReferenceTypeId("Bone"));
            b.Str("B" + std::to_string(i)).U8(0).Le16(1).Vec3(0, 1, 0).Vec3(0, 0, 0).Vec3(1, 1, 1).Close();
        }
        return b.Close().Le16(MCT_END).Le32(0).Bytes();
    };
    cBoneSkeleton* full = LoadSkeletonFile(file(63, -1));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetBoneCount(), 63u);
    // Each bone adds one unit upwards, so the last of 63 in the chain stands at 63.
    EXPECT_NEAR(full->GetBone(62)->GetPos().y, 63.0f, 1e-4);
    full->Destroy();

    // The largest accepted count is 63: a count of 64 is already refused, whatever the message
    // gives as the maximum.
    EXPECT_THROW(LoadSkeletonFile(file(64, -1)), cBackTraceException);
    EXPECT_NE(LogText().find("Too many bones (64) in skeleton! Max is 64\n"), std::string::npos);
    EXPECT_NE(LogText().find("Fatal error in model subsystem encountered!\n"), std::string::npos);

    cBoneSkeleton* empty = LoadSkeletonFile(file(0, -1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetBoneCount(), 0u);
    EXPECT_EQ(empty->GetBoneArray(), nullptr);
    empty->Destroy();

    // Parent indices at or past the bone's own leave it without parent.
    for (int parent : {0xFFFF, 3, 200})
    {
        // With three bones the indices are 0 to 2, so parents 3, 200 and 0xFFFF are all out of
        // reach and each bone is expected to be a root.
        cBoneSkeleton* flat = LoadSkeletonFile(file(3, parent));
        ASSERT_NE(flat, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(flat->GetBone(i)->GetParent(), i > parent ? flat->GetBone(parent) : nullptr) << parent;
        flat->Destroy();
    }
}

TEST_F(Skeleton, AddingA64thBoneIsRefused)
{
    for (int i = 0; i < 63; ++i)
        AddTestBone(m_skel, ("B" + std::to_string(i)).c_str(), i ? m_skel->GetBone(i - 1) : nullptr, tVect3(0, 1, 0));
    // AddBone raises before it takes the bone over, so ownership stays here and the test has to
    // destroy it.
    cBone* extra = snew<cBone>();
    EXPECT_THROW(m_skel->AddBone(extra), cBackTraceException);
    EXPECT_NE(LogText().find("Too many bones (64) in skeleton! Max is 64\n"), std::string::npos);
    extra->Destroy();   // still the caller's
    EXPECT_THROW(m_skel->InsertBone(BONE_INSERT_BELOW, "B62", "Bone", "X", nullVect, nullVect, tVect3(1, 1, 1)),
                 cBackTraceException);
    EXPECT_EQ(m_skel->GetBoneCount(), 63u);
    // A record of 63 bones is written; the count stays in its limit.
    cModelFileSaveMem out;
    m_skel->Save(&out);
    // The record opens with a two-byte type id, so byte 2 is the low byte of the bone count.
    EXPECT_EQ(uint8_t(out.Bytes()[2]), 63);
}

TEST_F(Skeleton, InsertBoneModes)
{
    MakeBody();
    // Below makes the new bone a child of the reference. It is placed right behind LHand in the
    // array, which moves R from index 4 to 5.
    cBoneStatic* below = m_skel->InsertBone(BONE_INSERT_BELOW, "LHand", "Bone", "LFinger", tVect3(0, 0, 0.5f),
                                            tVect3(0, 0, 90), tVect3(2, 2, 2));
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(Names(), "Hips< Spine<Hips L<Spine LHand<L LFinger<LHand R<Spine");
    EXPECT_TRUE(below->GetPosRel() == tVect3(0, 0, 0.5f));
    EXPECT_TRUE(below->GetScaleRel() == tVect3(2, 2, 2));
    const m4x4 bind = below->GetInitTM();
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(bind.Elem(k), below->GetTM().Elem(k), 1e-5) << "the current pose is the bind pose";

    // Between also makes the new bone a child, but hands it all the reference's former children: L
    // and R both move from Spine to Chest.
    cBoneStatic* between = m_skel->InsertBone(BONE_INSERT_BETWEEN, "Spine", "BoneStatic", "Chest", tVect3(0, 1, 0),
                                              nullVect, tVect3(1, 1, 1));
    EXPECT_EQ(Names(), "Hips< Spine<Hips Chest<Spine L<Chest LHand<L LFinger<LHand R<Chest");
    EXPECT_STREQ(between->GetClassType(), "BoneStatic");
    // Spine is bone 1 and everything behind it, bones 2 to 6, descends from it, which gives 0x7C.
    EXPECT_EQ(m_skel->GetBone("Spine")->GetOffspring().GetBits(), 0x7Cu);

    // Copied before the insertion, because inserting above swaps offsets: World gets the old (1,
    // 0, 0) of Hips, and Hips gets the (0, 0, 7) passed in.
    const tVect3 hipsPos = m_skel->GetBone("Hips")->GetPosRel();
    m_skel->InsertBone(BONE_INSERT_ABOVE, "Hips", "Bone", "World", tVect3(0, 0, 7), nullVect, tVect3(1, 1, 1));
    EXPECT_EQ(Names(), "World< Hips<World Spine<Hips Chest<Spine L<Chest LHand<L LFinger<LHand R<Chest");
    EXPECT_TRUE(m_skel->GetBone("World")->GetPosRel() == hipsPos) << "takes the reference's offset";
    EXPECT_TRUE(m_skel->GetBone("Hips")->GetPosRel() == tVect3(0, 0, 7)) << "the reference gets the given one";

    // Above works below the root too: Wrist takes LHand's place under L, and LHand keeps its own
    // child.
    m_skel->InsertBone(BONE_INSERT_ABOVE, "LHand", "Bone", "Wrist", tVect3(0, 0, 1), nullVect, tVect3(1, 1, 1));
    EXPECT_EQ(Names(), "World< Hips<World Spine<Hips Chest<Spine L<Chest Wrist<L LHand<Wrist LFinger<LHand R<Chest");

    // A reference named "Root" that is no bone (or none at all): a new root in front.
    cBoneStatic* top = m_skel->InsertBone(BONE_INSERT_BELOW, "Root", "Bone", "Top", tVect3(9, 9, 9), nullVect, tVect3(1, 1, 1));
    // The (9, 9, 9) passed in is dropped, and the former root World becomes a child of Top.
    EXPECT_TRUE(top->GetPosRel() == nullVect) << "a new root keeps a zero offset";
    EXPECT_EQ(m_skel->GetBone(0), top);
    EXPECT_EQ(m_skel->GetBone(1)->GetParent(), top);

    // An unknown reference name is a quiet null result, whereas an unknown bone type raises.
    EXPECT_EQ(m_skel->InsertBone(BONE_INSERT_BELOW, "Nope", "Bone", "X", nullVect, nullVect, tVect3(1, 1, 1)), nullptr);
    EXPECT_THROW(m_skel->InsertBone(BONE_INSERT_BELOW, "L", "NoType", "X", nullVect, nullVect, tVect3(1, 1, 1)),
                 cBackTraceException);
    EXPECT_NE(LogText().find("Could not create bone of type: 'NoType'\n"), std::string::npos);

    const unsigned count = m_skel->GetBoneCount();
    // The bone is still created for an unknown mode, but it joins no skeleton, so the caller owns
    // it and has to destroy it.
    cBoneStatic* outside = m_skel->InsertBone(7, "L", "Bone", "Loose", nullVect, nullVect, tVect3(1, 1, 1));
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(m_skel->GetBoneCount(), count) << "another mode inserts nothing";
    EXPECT_EQ(outside->GetParent(), nullptr);
    outside->Destroy();

    // A taken name raises; the skeleton stays numbered.
    EXPECT_THROW(m_skel->InsertBone(BONE_INSERT_BELOW, "L", "Bone", "R", nullVect, nullVect, tVect3(1, 1, 1)),
                 cBackTraceException);
    // The clash is raised after the bone has entered the array, so the count has grown by one
    // despite the exception.
    EXPECT_EQ(m_skel->GetBoneCount(), count + 1);
    // Called only for the index and parent order checks inside.
    Names();
}

TEST_F(Skeleton, RemoveBoneTakesItsSubtree)
{
    MakeBody();
    // LHand goes along with L, and R moves up from index 4 to 2.
    m_skel->RemoveBone(m_skel->GetBone("L"));
    EXPECT_EQ(Names(), "Hips< Spine<Hips R<Spine");
    // Spine and R remain below Hips as bones 1 and 2, so the mask is 0x6.
    EXPECT_EQ(m_skel->GetBone(0)->GetOffspring().GetBits(), 0x6u);
    m_skel->RemoveBone(m_skel->GetBone(0));
    EXPECT_EQ(m_skel->GetBoneCount(), 0u) << "removing the root empties the skeleton";
    EXPECT_EQ(m_skel->GetBoneArray(), nullptr);
    // An emptied skeleton can be filled again: with no bone to refer to, the new one becomes the
    // root.
    cBoneStatic* fresh = m_skel->InsertBone(BONE_INSERT_BELOW, "", "Bone", "New", nullVect, nullVect, tVect3(1, 1, 1));
    EXPECT_EQ(m_skel->GetBone(0), fresh);

    EXPECT_THROW(m_skel->RemoveBone(nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("pBone != NULL"), std::string::npos);
    // Belongs to no skeleton, so the ownership check has to reject it before anything is unlinked.
    cBone stranger;
    EXPECT_THROW(m_skel->RemoveBone(&stranger), cBackTraceException);
    EXPECT_NE(LogText().find("pBone->GetBoneSkel() == this"), std::string::npos);
}

TEST_F(Skeleton, ChangeBoneTypeKeepsThePlace)
{
    MakeBody();
    cBoneStatic* spine = m_skel->GetBone("Spine");
    spine->SetFlag(0x1000);
    spine->SetPartIndex(1);
    // A copy by value, taken before the change, so the comparison does not depend on the replaced
    // bone.
    const m4x4 world = spine->GetTM();
    cBoneStatic* changed = m_skel->ChangeBoneType(spine, "BoneStatic");
    ASSERT_NE(changed, nullptr);
    EXPECT_STREQ(changed->GetClassType(), "BoneStatic");
    // L and R must now point to the new object as their parent; Names also checks that it kept its
    // index.
    EXPECT_EQ(Names(), "Hips< Spine<Hips L<Spine LHand<L R<Spine");
    EXPECT_EQ(m_skel->GetBone(1), changed);
    EXPECT_TRUE(changed->IsFlagSet(0x1000));
    EXPECT_EQ(changed->GetPartIndex(), 1);
    // Call Rebuild after a type change before relying on offspring masks.
    EXPECT_TRUE(changed->GetOffspring().IsEmpty()) << "masks wait for the next rebuild";
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(changed->GetTM().Elem(k), world.Elem(k), 1e-5);
    EXPECT_THROW(m_skel->ChangeBoneType(changed, "NoType"), cBackTraceException);
    EXPECT_NE(LogText().find("Could not ChangeBoneType of bone Spine to NoType\n"), std::string::npos);
}

TEST_F(Skeleton, SetRootBoneDropsWhatIsAboveAndBeside)
{
    MakeBody();
    m4x4 where = i4x4;
    where.SetRow(3, tVect3(0, 100, 0));   // along the turned axis: not turned itself
    // Has to be read first, since SetRootBone resets L's local pose to zero offset and no
    // rotation.
    const m4x4 lWorld = m_skel->GetBone("L")->GetTM();
    m_skel->SetRootBone(m_skel->GetBone("L"), &where);
    EXPECT_EQ(Names(), "L< LHand<L");
    // L stands at height 2, from Spine's offset, so the matrix ends at 102. What the new root
    // loses in its own pose is kept for the caller in this matrix.
    EXPECT_NEAR(where[3][1], lWorld[3][1] + 100, 1e-4) << "the matrix took the new root's world transform";
    EXPECT_NEAR(where[3][0], lWorld[3][0], 1e-4);
    EXPECT_NEAR(where[0][0], lWorld[0][0], 1e-6);
    EXPECT_TRUE(m_skel->GetBone(0)->GetPosRel() == nullVect);
    EXPECT_NEAR(m_skel->GetBone(0)->GetRotRel()[0][0], 1.0f, 1e-6);
    // LHand is now measured from a root at the origin, which leaves just its own offset of 1.
    EXPECT_NEAR(m_skel->GetBone(1)->GetTM()[3][2], 1.0f, 1e-5);
    // A root stays as it is.
    m_skel->SetRootBone(m_skel->GetBone(0), nullptr);
    EXPECT_EQ(m_skel->GetBoneCount(), 2u);
}

TEST_F(Skeleton, ScaleAndProportions)
{
    MakeBody();
    m_skel->SetScale(tVect3(2, 2, 2));
    EXPECT_TRUE(m_skel->GetBone("Spine")->GetPosRel() == tVect3(0, 4, 0));
    // Scaling refreshes the bind pose along with the offsets; otherwise the bind matrix would
    // still hold the old proportions.
    EXPECT_NEAR(m_skel->GetBone("LHand")->GetInitTM()[3][0], m_skel->GetBone("LHand")->GetTM()[3][0], 1e-5);

    cBoneSkeleton* other = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* hips = AddTestBone(other, "Hips", nullptr, tVect3(0, 0.5f, 0));
    cBone* spine = AddTestBone(other, "Spine", hips, tVect3(0, 1, 0));
    cBone* helper = AddTestBone(other, "L", spine, tVect3(0, 0, 0));   // no offset: passes it up
    m_skel->GetBone("L")->SetPosRel(tVect3(0, 9, 0));
    // The argument is the one that changes: offsets are copied from m_skel to the bones of the
    // same name in other. Spine would get its scaled (0, 4, 0), but L's (0, 9, 0) replaces it and
    // is not added to it.
    m_skel->CopySkeletonSize(other);
    EXPECT_TRUE(hips->GetPosRel() == tVect3(2, 0, 0));
    EXPECT_TRUE(spine->GetPosRel() == tVect3(0, 9, 0)) << "L's offset went to its nearest ancestor with one";
    EXPECT_TRUE(helper->GetPosRel() == nullVect);
    // The helper keeps its zero offset but still takes over the source's inverse bind matrix.
    EXPECT_EQ(helper->GetInvInitTM()[3][2], m_skel->GetBone("L")->GetInvInitTM()[3][2]);
    EXPECT_EQ(other->GetPelvisHeight(), 1.0f);

    m_skel->ComputeRelativePelvisHeight(other);
    EXPECT_EQ(m_skel->GetPelvisHeight(), 1.0f) << "no \"Bip\" bone";
    m_skel->ComputeRelativePelvisHeight(nullptr);
    EXPECT_EQ(m_skel->GetPelvisHeight(), 1.0f);
    other->Destroy();
}

TEST_F(Skeleton, CompensatorsAreSwitchedOnAfterLoading)
{
    // Static, so the replicator outlives the test and the class pointer to it stays valid. It must
    // exist before the load below, which finds the class by its type id.
    static cModelReplicator compensator("BoneCompensator", cTestCompensator::CreateModel, &cBone::m_replModel);
    cTestCompensator::s_pRepl = &compensator;
    cBone* root = AddTestBone(m_skel, "Root", nullptr, nullVect);
    cTestCompensator* c = AddTestBone<cTestCompensator>(m_skel, "Comp", root, tVect3(0, 1, 0));
    cBone* plain = AddTestBone(m_skel, "Plain", root, tVect3(0, 2, 0));
    m_skel->Rebuild();
    // Hidden before saving, so a visible flag on the loaded bone can only come from the loading.
    c->ResetFlag(BONE_FLAG_VISIBLE);
    cBoneSkeleton* loaded = LoadSkeletonFile(SkeletonFileBytes(m_skel));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetBone(1)->GetClassType(), "BoneCompensator");
    EXPECT_TRUE(loaded->GetBone(1)->IsFlagSet(BONE_FLAG_VISIBLE));
    loaded->Destroy();

    plain->ResetFlag(BONE_FLAG_VISIBLE);
    m_skel->ActivateCompensators(1);
    EXPECT_TRUE(c->IsFlagSet(BONE_FLAG_VISIBLE));
    EXPECT_FALSE(plain->IsFlagSet(BONE_FLAG_VISIBLE)) << "only compensators";
    // Brings the compensator's matrix up to date, so the stale bit found below must come from
    // switching it off.
    m_skel->ValidateTM(1);
    m_skel->ActivateCompensators(0);
    EXPECT_FALSE(c->IsFlagSet(BONE_FLAG_VISIBLE));
    EXPECT_EQ(m_skel->IsTMInvalid(1), 1);
    m_skel->PostLoad();
}
