// The model type registry: ids, lookups, kinds, the CreateInstance forms.
#include <set>

#include "byte_builder.h"
#include "io/byte_stream.h"
#include "model_test_support.h"

namespace {

// Adds nothing to cModelTest but a suite name of its own, so these tests can be selected together.
class ModelRegistry : public cModelTest
{
};

// The names are hashed as plain text, so an entry needs no record in the registry. The first test
// fixes the count at 52; a name added or removed here needs that number changed in both of its
// checks.
const char* const kModelTypeNames[] = {
    "BoneStatic", "Bone", "BoneBipBody", "BoneCompensator", "BoneFx", "BoneLight", "BoneLightOmni",
    "BoneLightSpot", "BoneLightVisual", "BoneLightVisualBulb", "BoneLightVisualFire", "BoneLightVisualSun",
    "BoneLightVisualSunSet", "BoneLightVisualMoon", "BoneLightVisualSpot", "BoneSoundRandom", "BoneSoundStep",
    "BoneSkeleton", "ModelMesh", "AnimControl", "AnimKeyframe", "AnimLight", "ModelAnim", "ModelAnimBone",
    "ModelAnimPak", "Mesh", "MeshBlended", "MeshBlendedPrelit", "MeshBlendedDecals", "MeshRigid",
    "MeshRigidPrelit", "MeshRigidPS2", "MeshBlendedPS2", "MeshBlendedExtDecals", "MeshRSD", "MeshRenderer",
    "MRHW_Rigid", "MRSW_Blended", "MRHW2_Blended", "MRHW2_BlendedStripped", "ModelLOD", "BodyStateMachine",
    "ScriptedBodyStateMachine", "ModelPart", "HumanLegs", "HumanTorso", "DynaControl", "DynaLink", "DynaRigid",
    "DynaSkeletonBase", "DynaSkeleton", "DynaSkeletonRigid",
};

// A bone class of the tests' own, registered only where a test makes its record.
class cProbeBone : public cBone
{
public:
    // Has to be set before a probe bone is asked for its type, because GetReplicator dereferences
    // it. The test that uses the class makes the record as a function static, so the pointer stays
    // good until the process ends.
    static cModelReplicator* s_pRepl;
    // Handed to the record as its factory; the untyped return matches what the cModelReplicator
    // constructor takes.
    static void* CreateModel() { return ModelCreate<cProbeBone>(); }
    const cModelReplicator& GetReplicator() const override { return *s_pRepl; }
};
cModelReplicator* cProbeBone::s_pRepl = nullptr;

// Stands in as the factory for records whose tests look at names, ids and ancestry but create no
// object.
void* CreateNothing()
{
    return nullptr;
}

}   // namespace

TEST_F(ModelRegistry, TheFiftyTwoNamesGiveDistinctNonZeroIds)
{
    ASSERT_EQ(sizeof(kModelTypeNames) / sizeof(kModelTypeNames[0]), 52u);
    std::set<unsigned short> ids;
    for (const char* name : kModelTypeNames)
    {
        // Hashing the name is checked against a second implementation in the test support, so a
        // slip in one of them shows as a mismatch.
        const unsigned short id = cModelReplicator::ComputeTypeId(name);
        EXPECT_EQ(id, ReferenceTypeId(name)) << name;
        // Zero has to stay free: a lookup of id 0 gives null, and a file that ends inside an id
        // reads as 0.
        EXPECT_NE(id, 0) << name;
        ids.insert(id);
    }
    // A set drops duplicates, so 52 entries remain just when no two names share an id.
    EXPECT_EQ(ids.size(), 52u);
    // Literal values pin the hash itself. Ids are written into files, so a changed hash would
    // break data already saved even if both implementations still agreed.
    EXPECT_EQ(cModelReplicator::ComputeTypeId("Bone"), 0xEFB6);
    EXPECT_EQ(cModelReplicator::ComputeTypeId("Mesh"), 0x6A97);
    EXPECT_EQ(cModelReplicator::ComputeTypeId("BoneSkeleton"), 0x963C);
    EXPECT_EQ(cModelReplicator::ComputeTypeId("ModelLOD"), 0x948B);
}

TEST_F(ModelRegistry, FindsRegisteredRecordsByExactNameAndId)
{
    for (const char* name : {"BoneStatic", "Bone", "BoneSkeleton"})
    {
        const cModelReplicator* r = cModelReplicator::Find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_STREQ(r->GetName(), name);
        // Both lookups must end at the same object, not merely at records with equal contents.
        EXPECT_EQ(cModelReplicator::Find(r->GetTypeId()), r);
    }
    EXPECT_EQ(cModelReplicator::Find("bone"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(cModelReplicator::Find(""), nullptr);
    // The casts choose the overload: Find takes either a name or an id, and a bare null or 0 would
    // not say which is meant.
    EXPECT_EQ(cModelReplicator::Find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(cModelReplicator::Find(static_cast<unsigned short>(0)), nullptr);
    EXPECT_EQ(cModelReplicator::Find(ReferenceTypeId("TestNotRegistered")), nullptr) << "not registered here";
}

TEST_F(ModelRegistry, KindsFollowTheParentRecords)
{
    // A branch like the light bones', made in this test's process only.
    static cModelReplicator visual("TestVisual", CreateNothing, &cBone::m_replModel);
    // The chain runs TestVisualBulb, TestVisual, Bone, BoneStatic. The records are static because
    // the registry gives out their addresses and must not be left pointing at a finished stack
    // frame.
    static cModelReplicator bulb("TestVisualBulb", CreateNothing, &visual);
    static cModelReplicator sun("TestVisualSun", CreateNothing, &visual);
    static cModelReplicator light("TestLight", CreateNothing, &cBone::m_replModel);
    struct
    {
        const cModelReplicator* record;
        const char* name;
        // The expected result, 1 or 0. A record is of its own kind and of each ancestor's, so bulb
        // against BoneStatic climbs three parents and gives 1, while a sibling, a child, a wrongly
        // cased name or a null name gives 0.
        int kind;
    } cases[] = {
        {&bulb, "TestVisualBulb", 1}, {&bulb, "TestVisual", 1},  {&bulb, "Bone", 1},
        {&bulb, "BoneStatic", 1},     {&bulb, "TestLight", 0},   {&bulb, "TestVisualSun", 0},
        {&sun, "TestVisualBulb", 0},  {&bulb, "bone", 0},        {&cBoneSkeleton::m_replModel, "BoneStatic", 0},
        {&cBone::m_replModel, "BoneStatic", 1}, {&cBoneStatic::m_replModel, "Bone", 0}, {&bulb, nullptr, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.record->IsKindOf(c.name), c.kind) << c.record->GetName() << " / " << (c.name ? c.name : "null");
    EXPECT_EQ(bulb.IsKindOf(cBoneStatic::m_replModel), 1);
    EXPECT_EQ(bulb.IsKindOf(light), 0);
    EXPECT_EQ(cBoneStatic::m_replModel.IsKindOf(bulb), 0);
}

TEST_F(ModelRegistry, RecordsCompareByIdAndTheFirstOfAnIdIsFound)
{
    // Counted relative to the start, since the library's own records are already registered.
    const int before = cModelReplicator::GetCount();
    static cModelReplicator first("TestDuplicate", CreateNothing, nullptr);
    static cModelReplicator second("TestDuplicate", CreateNothing, nullptr);
    EXPECT_EQ(cModelReplicator::GetCount(), before + 2);
    // Registration order decides: the second record is counted but cannot be reached by name or
    // id.
    EXPECT_EQ(cModelReplicator::Find(first.GetTypeId()), &first);
    EXPECT_EQ(cModelReplicator::Find("TestDuplicate"), &first);
    // Two separate objects compare equal because equality looks at the id, and equal names hash to
    // equal ids.
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first != second);
    EXPECT_TRUE(first != cBone::m_replModel);
}

TEST_F(ModelRegistry, The257thRegistrationRaises)
{
    // Static, so the strings and the records made from them last as long as the registry that
    // refers to them.
    static std::vector<std::string> names;
    static std::vector<cModelReplicator*> records;
    const int room = MODEL_REPLICATORS_MAX - cModelReplicator::GetCount();
    // Without the reserve a growing vector would move the strings, and the c_str() pointers
    // already handed to records could dangle. The extra place is for the name that is refused.
    names.reserve(size_t(room) + 1);
    for (int i = 0; i < room; ++i)
    {
        names.push_back("TestFiller" + std::to_string(i));
        // These records are not deleted, so the registry stays full; a test that registers records
        // needs a process in which this one has not run.
        records.push_back(new cModelReplicator(names.back().c_str(), CreateNothing, nullptr));
    }
    EXPECT_EQ(cModelReplicator::GetCount(), MODEL_REPLICATORS_MAX);
    names.push_back("TestOneTooMany");
    // A constructor that throws gets no destructor call, so the count and the lookup below show
    // what the failed registration itself left behind.
    EXPECT_THROW(cModelReplicator(names.back().c_str(), CreateNothing, nullptr), cBackTraceException);
    EXPECT_NE(LogText().find("Too many replicators 256. Limit reached at TestOneTooMany\n"), std::string::npos);
    EXPECT_EQ(cModelReplicator::GetCount(), MODEL_REPLICATORS_MAX);
    EXPECT_EQ(cModelReplicator::Find("TestOneTooMany"), nullptr);
}

TEST_F(ModelRegistry, CreateInstanceForms)
{
    // By record, name and id: the class of the record.
    cBoneStatic* a = CreateInstance<cBoneStatic>(cBone::m_replModel);
    // The template argument is the type the caller requires and receives a pointer to; the record
    // decides which class is built.
    cBoneStatic* b = CreateInstance<cBoneStatic>("BoneStatic");
    cBoneStatic* c = CreateInstance<cBoneStatic>(cBone::m_replModel.GetTypeId());
    ASSERT_TRUE(a && b && c);
    EXPECT_STREQ(a->GetClassType(), "Bone");
    EXPECT_STREQ(b->GetClassType(), "BoneStatic");
    EXPECT_STREQ(c->GetClassType(), "Bone");
    // Prototype: a new default object of the prototype's own class.
    cBoneStatic* d = CreateInstance<cBoneStatic>(static_cast<const cBoneStatic*>(a));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetClassType(), "Bone");
    EXPECT_NE(d, a);
    // The caller owns what CreateInstance returns and gives it back through Destroy.
    for (cBoneStatic* bone : {a, b, c, d})
        bone->Destroy();

    EXPECT_EQ(CreateInstance<cBoneStatic>(static_cast<const cModelReplicator*>(nullptr)), nullptr);
    EXPECT_EQ(CreateInstance<cBoneStatic>("NoSuchBone"), nullptr);
    EXPECT_EQ(CreateInstance<cBoneStatic>(static_cast<unsigned short>(ReferenceTypeId("NoSuchBone"))), nullptr);
    // Must stay ahead of the mismatch below, which puts this very text into the log.
    EXPECT_EQ(LogText().find("pRepl->IsKindOf"), std::string::npos) << "no assertion for a missing record";

    // A record of another family fails the assertion; continued, null.
    EXPECT_THROW(CreateInstance<cBoneStatic>(cBoneSkeleton::m_replModel), cBackTraceException);
    EXPECT_NE(LogText().find("pRepl->IsKindOf(MODEL_REPLICATOR(TYPE))"), std::string::npos);
    // Answering yes lets the failed assertion continue instead of raising. Bone does not descend
    // from BoneSkeleton, so the call then yields null.
    SetMessageBoxAnswer(IDYES);
    EXPECT_EQ(CreateInstance<cBoneSkeleton>("Bone"), nullptr);
}

TEST_F(ModelRegistry, FileFormReadsTheIdAndLeavesTheReaderAfterIt)
{
    static cModelReplicator probe("TestProbeBone", cProbeBone::CreateModel, &cBone::m_replModel);
    // Set before the first read, since the created bone reports its type through this pointer.
    cProbeBone::s_pRepl = &probe;
    // Seven bytes: three ids of two bytes each and a single byte over. The reader should stand at
    // 2, 4 and 6 after the three ids.
    const std::string bytes = cByteBuilder()
                                  .Le16(probe.GetTypeId())
                                  .Le16(ReferenceTypeId("TestNotRegistered"))
                                  .Le16(cBoneSkeleton::m_replModel.GetTypeId())
                                  .U8(1)
                                  .Bytes();
    cModelFileLoadMem file(bytes);
    cBoneStatic* bone = CreateInstance<cBoneStatic>(&file);
    ASSERT_NE(bone, nullptr);
    EXPECT_TRUE(bone->IsKindOf(probe));
    EXPECT_TRUE(bone->IsKindOf("Bone"));
    bone->Destroy();
    EXPECT_EQ(CreateInstance<cBoneStatic>(&file), nullptr);
    EXPECT_EQ(file.GetPos(), 4u) << "just after the unregistered id";
    // Succeeds because the failed call before it consumed its id, so the reader is still aligned
    // on the next one.
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(&file);
    ASSERT_NE(skeleton, nullptr);
    skeleton->Destroy();
    EXPECT_EQ(CreateInstance<cBoneStatic>(&file), nullptr) << "one byte left: the id reads as 0";
}

TEST_F(ModelRegistry, WriteTypePutsTheIdLittleEndian)
{
    cModelFileSaveMem file;
    cBone::m_replModel.WriteType(&file);
    // The id 0xEFB6 goes out low byte first, as B6 EF. The explicit length makes the comparison
    // cover exactly two bytes.
    EXPECT_EQ(file.Bytes(), std::string("\xB6\xEF", 2));
    cByteStream stream;
    cBoneSkeleton::m_replModel.WriteType(stream);
    ASSERT_EQ(stream.GetSize(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetBuf()), 2), std::string("\x3C\x96", 2));
}
