// The model definition: its file, instances, skins, properties and the
// precache cycle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

#include "byte_builder.h"
#include "byte_mutator.h"
#include "model/bone_light.h"
#include "model/dyna_skeleton.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "core/strings.h"
#include "io/file_manager.h"
#include "model/model_manager.h"
#include "model/model_mesh.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model_def_test_support.h"
#include "model_part_rig.h"
#include "model_test_support.h"
#include "shader_manager_support.h"

namespace {

// Saves model definitions to bytes, loads them back and compares, then feeds the loader damaged
// files that must throw without reading past their end. A file is a header followed by chunks,
// each with a 16-bit id, a 32-bit payload length and the payload, up to the end chunk 0xEFE0.
// Other tests cover what a definition holds at run time: instances, skins, animation paks, flags
// and its skeleton. The precache tests also set up global managers, which have to be released
// after the definitions that use them.
class ModelDef : public cModelTest
{
};

// Header of a model file with skeleton class id 0.
cByteBuilder ModelHeader()
{
    // 12 bytes: signature, version word, a 32-bit zero and the class id. Written low byte first,
    // 0x464D5A51 gives the letters QZMF.
    cByteBuilder b;
    b.Le32(0x464D5A51).Le16(0x0300).Le32(0).Le16(0);
    return b;
}

}   // namespace

TEST_F(ModelDef, DefaultSavesTheGoldenFileAndNamesModelMesh)
{
    cModelDef def;
    const std::string bytes = SaveDefBytes(&def);
    const std::string golden = cByteBuilder()
                                   .Raw("QZMF")
                                   .Le16(0x0300)
                                   .Le32(0)
                                   .Le16(0)
                                   .Le16(0xEFE6)
                                   .Le32(10)
                                   .Str("ModelMesh")
                                   .Le16(0xEFF1)
                                   .Le32(8)
                                   .Le32(0)
                                   .Le32(0)
                                   .Le16(0xEFE0)
                                   .Le32(0)
                                   .Bytes();
    // 12 for the header, 6 + 10 for the mesh class, 6 + 8 for the pools and 6 for the empty end
    // chunk.
    EXPECT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes, golden);
    EXPECT_STREQ(def.GetMeshClass(), "ModelMesh");
}

TEST_F(ModelDef, FullDefinitionRoundTripsByteIdentical)
{
    cModelDef* def = BuildRigDef(2, 3);
    def->SetSkelClassId(0x1234);
    def->SetCustomProp("mass", "80");
    // A property without a value must stay distinct from one with an empty value, such as the next
    // one.
    def->SetCustomProp("tag", nullptr);
    // Differs from "mass" in case alone, so it has to be a second property and leave the 80 in
    // place.
    def->SetCustomProp("Mass", "");
    m4x4 m = i4x4;
    // Moves the matrix off identity; otherwise its chunk would not be written and the test would
    // miss it.
    m.Elem(12) = 2.5f;
    def->SetMatTransform(m);
    def->CreateDynaSkel(cDynaSkeleton::m_replModel);
    const std::string first = SaveDefBytes(def);
    cModelDef* loaded = LoadDefBytes(first);
    EXPECT_EQ(loaded->GetPartCount(), 2);
    EXPECT_EQ(loaded->GetSkelClassId(), 0x1234);
    EXPECT_STREQ(loaded->GetCustomProp("mass"), "80");
    EXPECT_EQ(loaded->GetCustomProp("tag"), nullptr);
    EXPECT_EQ(loaded->GetCustomProp("MASS"), nullptr) << "case-sensitive";
    EXPECT_NE(loaded->FindPart("torso"), nullptr);
    EXPECT_EQ(loaded->FindPart("Torso"), nullptr);
    EXPECT_NE(loaded->GetDynaSkel(), nullptr);
    EXPECT_EQ(loaded->GetMatTransform().Elem(12), 2.5f);
    // Comparing the bytes also covers fields that the checks above do not ask for.
    EXPECT_EQ(SaveDefBytes(loaded), first);
    // A second load into the same definition releases what the first read.
    cModelFileLoadMem again(first, "test.model");
    loaded->Load(&again);
    EXPECT_EQ(loaded->GetPartCount(), 2);
    // Data kept from the first load would show up here as doubled parts or properties.
    EXPECT_EQ(SaveDefBytes(loaded), first);
    sdelete(loaded);
    sdelete(def);
}

TEST_F(ModelDef, TransformChunkOnlyWhenNotIdentity)
{
    cModelDef def;
    // The id 0xEFF2 as it lies in the file, low byte first.
    EXPECT_EQ(SaveDefBytes(&def).find(std::string("\xF2\xEF", 2)), std::string::npos);
    m4x4 m = i4x4;
    // The smallest step above 1.0, so a comparison with any tolerance would take the matrix for
    // identity and fail the test.
    m.Elem(5) = std::nextafter(1.0f, 2.0f);
    def.SetMatTransform(m);
    // The chunk adds its 6-byte header and 16 floats of 4 bytes.
    EXPECT_EQ(SaveDefBytes(&def).size(), 48u + 6 + 64);
}

TEST_F(ModelDef, ForeignChunksAreLoggedAndSkipped)
{
    // The unwanted chunk comes first, so the mesh class is found only if exactly its two payload
    // bytes are skipped. The junk behind the end chunk must be ignored.
    const std::string bytes =
        ModelHeader().Open(0xEFE3).Le16(0).Close().Open(0xEFE6).Str("X").Close().Le16(0xEFE0).Le32(0).Raw("junk").Bytes();
    cModelDef* def = LoadDefBytes(bytes, "lods.model");
    EXPECT_STREQ(def->GetMeshClass(), "X");
    const std::string log = LogText();
    const std::string line = "Invalid chunk efe3 in model file ./lods.model\n";
    EXPECT_NE(log.find(line), std::string::npos);
    // Equal first and last positions mean that the line was logged once.
    EXPECT_EQ(log.find(line), log.rfind(line));
    sdelete(def);
}

TEST_F(ModelDef, BrokenFilesFailCleanly)
{
    cModelDef* five = BuildRigDef(2, 2);
    // Fills the definition up to its limit of four parts, two of them from BuildRigDef.
    for (int i = 0; i < 2; ++i)
        five->CreateModelPart("ModelPart");
    EXPECT_EQ(five->CreateModelPart("ModelPart"), nullptr) << "a fifth part";
    EXPECT_EQ(five->CreateModelPart("NoSuchPart"), nullptr);
    EXPECT_EQ(five->GetPartCount(), 4);
    // Kept for the end of the test, where its part count is raised by hand.
    std::string fiveParts = SaveDefBytes(five);
    // Raise the part count of the MCT_PARTS payload to 5 (one more entry copied).
    sdelete(five);

    cModelDef* lights = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    // Only the definition is deleted further down; the skeleton goes with it.
    lights->SetBoneSkel(skeleton);
    cBone* root = AddSkeletonBone(skeleton, "Root", nullptr, tVect3(0, 0, 0));
    for (int i = 0; i < 17; ++i)
        AddSkeletonBone<cBoneLight>(skeleton, ("Light" + std::to_string(i)).c_str(), root, tVect3(0, 0, 0));
    // Saving accepts seventeen light bones, so the file is well formed and it is the load that
    // must refuse it.
    const std::string seventeen = SaveDefBytes(lights);
    sdelete(lights);

    const std::string skeletonChunk = ModelHeader().Open(0xEFE1).Le16(0x4242).Close().Le16(0xEFE0).Le32(0).Bytes();
    const std::string dynaChunk = ModelHeader().Open(0xEFE2).Le16(0x4242).Close().Le16(0xEFE0).Le32(0).Bytes();
    // A complete chunk, but the file stops where the next id should be.
    const std::string noEnd = ModelHeader().Open(0xEFE6).Str("A").Close().Bytes();
    // Claims 500 properties in a payload that holds a single short string.
    const std::string props = ModelHeader().Open(0xEFF0).Le16(500).Str("a").Close().Le16(0xEFE0).Le32(0).Bytes();
    const std::string twoPools =
        ModelHeader().Open(0xEFF1).Le32(0).Le32(0).Close().Open(0xEFF1).Le32(0).Le32(0).Close().Le16(0xEFE0).Le32(0).Bytes();
    const std::string badSig = cByteBuilder().Raw("QZMG").Le16(0x0300).Le32(0).Le16(0).Bytes();
    struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"seventeen light bones", seventeen},  {"unknown skeleton type", skeletonChunk},
        {"unknown dyna type", dynaChunk},      {"no end chunk", noEnd},
        {"property count too large", props},   {"second pool chunk", twoPools},
        {"wrong signature", badSig},           {"header cut", badSig.substr(0, 7)},
    };
    for (const auto& c : cases)
    {
        // Passed by address because the call throws and so cannot return the count.
        unsigned overreads = 0;
        EXPECT_THROW(LoadDefBytes(c.bytes, "bad.model", &overreads), cBackTraceException) << c.what;
        EXPECT_EQ(overreads, 0u) << c.what;
        cDebugSystem::EnableMsgStorage(0);
    }
    // Five parts: the count field after MCT_PARTS's header says 5, one entry repeated.
    const size_t parts = fiveParts.find(std::string("\xE4\xEF", 2));
    // Without this check a missing chunk would make the next line write to a meaningless position.
    ASSERT_NE(parts, std::string::npos);
    // The id takes 2 bytes and the length 4, so offset 6 is the low byte of the count, which goes
    // from 4 to 5. The length and the entries stay as saved.
    fiveParts[parts + 6] = 5;
    EXPECT_THROW(LoadDefBytes(fiveParts, "five.model"), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("holds more than 4 parts"), std::string::npos);
    // Every prefix of a full file fails or loads, never reading past the end.
    cModelDef* full = BuildRigDef(2, 2);
    full->SetCustomProp("a", "b");
    const std::string bytes = SaveDefBytes(full);
    sdelete(full);
    // Starts with the empty file and ends one byte short of the whole.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        unsigned overreads = 0;
        try
        {
            // A definition is returned, and deleted, only when the load succeeds; after a throw
            // there is nothing here to delete.
            sdelete(LoadDefBytes(bytes.substr(0, n), "cut.model", &overreads));
        }
        catch (const cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
        }
        // Stands after the catch so that it judges loads that succeed as well as those that throw.
        EXPECT_EQ(overreads, 0u) << n;
    }
}

TEST_F(ModelDef, MutatedFilesLoadOrFailCleanly)
{
    cModelDef* def = BuildRigDef(2, 2);
    def->SetCustomProp("a", "b");
    const std::string bytes = SaveDefBytes(def);
    sdelete(def);
    // With a fixed seed the same mutants come back on every run, so a failing round can be
    // repeated.
    cByteMutator mutator(4901u);
    for (int round = 0; round < 1500; ++round)
    {
        // Among the values to plant are chunk ids such as 0xEFE0, the end chunk, along with small
        // and extreme numbers.
        const std::string mutant = mutator.Mutate(bytes, {0, 1, 5, 0xEFE0, 0xEFE1, 0xEFF4, 0xFFFF}, {0, 1, 0xFFFFFFFF});
        try
        {
            cModelDef* loaded = LoadDefBytes(mutant, "mutant.model");
            // A mutant that loads is saved too, which walks through its contents and would trip
            // over a half-built definition.
            SaveDefBytes(loaded);
            sdelete(loaded);
        }
        catch (const cBackTraceException&)
        {
            // Either outcome is accepted; the test fails through a crash or an exception of
            // another type.
            cDebugSystem::EnableMsgStorage(0);
        }
    }
}

TEST_F(ModelDef, InstancesAndLookups)
{
    cModelDef def;
    // No such class exists, so CreateInstance(0) has to fall back to the plain ModelMesh.
    def.SetMeshClass("NoSuchClass");
    cModelMesh* a = def.CreateInstance(0);
    cModelMesh* b = def.CreateInstance(MODELMESH_PLAIN_CLASS);
    EXPECT_STREQ(a->GetClassType(), "ModelMesh");
    EXPECT_STREQ(b->GetClassType(), "ModelMesh");
    EXPECT_EQ(a->GetModelDef(), &def);
    EXPECT_EQ(def.GetCloneCount(), 2);
    cModelDef other;
    cModelMesh* foreign = other.CreateInstance(0);
    // An instance of another definition must leave the lists of both definitions alone.
    def.RemoveInstance(foreign);
    EXPECT_EQ(def.GetCloneCount(), 2);
    EXPECT_EQ(other.GetCloneCount(), 1);
    def.RemoveInstance(a);
    EXPECT_EQ(def.GetCloneCount(), 1);
    // Removing the first instance closes the gap, so b moves down to index 0; indices do not
    // survive a removal.
    EXPECT_EQ(def.GetClone(0), b);
    EXPECT_TRUE(b->HasAnimPak(""));

    cModelSkin* skin = snew<cModelSkin>(&def);
    skin->SetName("Models\\Hero\\Red.skin");
    def.AddSkin(skin);
    // The lookup also treats both kinds of slash alike and disregards the one in front.
    EXPECT_EQ(def.GetSkin("/MODELS/hero/red.skin"), skin) << "ignoring case";

    // One more than fits: twelve are accepted and the thirteenth is refused.
    cModelAnimPak* paks[13];
    for (int i = 0; i < 13; ++i)
    {
        paks[i] = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        paks[i]->SetName(("Pak" + std::to_string(i)).c_str());
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(def.AddAnimPak(paks[i]), 1);
    EXPECT_EQ(def.AddAnimPak(paks[12]), 0);
    // A refused pak still belongs to the caller, who has to destroy it.
    paks[12]->Destroy();
    EXPECT_EQ(def.GetAnimPak("pak3"), paks[3]);
    def.RemoveAnimPak(paks[3]);
    EXPECT_EQ(def.GetAnimPak("pak3"), nullptr);
    // RemoveAnimPak takes the pak off the list without destroying it, which leaves that to the
    // caller.
    paks[3]->Destroy();
    EXPECT_EQ(def.GetAnimPakCount(), 11);

    def.AddSkeleton(nullptr);   // no skeleton: logged, nothing done
    EXPECT_NE(LogText().find("has no skeleton to add bones to"), std::string::npos);
}

TEST_F(ModelDef, PrecacheCycleKeepsSkinsInstancesShow)
{
    // Set up before the inner scope and deleted after it, so the skins and their makeups are gone
    // before the shader manager is.
    MakeShaderManager(EmptyShaders({"Skin01", "DefaultMESHShader"}));
    {
        cModelDef def;
        EXPECT_EQ(def.EndPrecache(), 1) << "neither skins nor instances";
        cModelSkin* shared = snew<cModelSkin>(&def);
        shared->SetName("shared.skin");
        // Makes SetSkin give the model a copy of its own instead of the shared skin, as the checks
        // below confirm.
        shared->SetMustClone(1);
        cModelMakeup* makeup = shared->CreateMakeup();
        makeup->SetName("Default");
        makeup->AddShader("Skin01");
        def.AddSkin(shared);
        cModelSkin* unused = snew<cModelSkin>(&def);
        // No instance shows this skin, so the precache cycle has to drop it.
        unused->SetName("unused.skin");
        unused->CreateMakeup()->AddShader("Skin01");
        def.AddSkin(unused);
        cModelMesh* model = def.CreateInstance(0);
        ASSERT_EQ(model->SetSkin("shared.skin", 0), 1);
        ASSERT_NE(model->GetSkin(), shared);
        EXPECT_TRUE(model->GetSkin()->IsAClone());
        EXPECT_EQ(model->GetSkin()->GetOriginalSkin(), shared);
        EXPECT_FALSE(shared->IsAClone());
        EXPECT_EQ(shared->GetOriginalSkin(), nullptr);

        def.BeginPrecache();
        // 0 says that the definition is still in use; 1, as before and after, that neither skins
        // nor instances are left.
        EXPECT_EQ(def.EndPrecache(), 0);
        ASSERT_EQ(def.GetSkinCount(), 1);
        EXPECT_EQ(def.GetSkin(static_cast<unsigned short>(0)), shared) << "the clone's source survives";
        // The clone has no makeup of its own: both skins point to the same object.
        EXPECT_EQ(shared->GetMakeup(static_cast<unsigned short>(0)), model->GetMakeup());
        // A shader index of -1 would mean that the shader name was not resolved.
        EXPECT_NE(model->GetMakeup()->GetShader(0), -1);
        def.Dump();
        const std::string log = LogText();
        EXPECT_NE(log.find("Clone count: 1\n"), std::string::npos);
        EXPECT_NE(log.find("\tSkin: ./shared.skin\n"), std::string::npos);
        EXPECT_NE(log.find("\t\tPrecached: YES\n"), std::string::npos);
        // With its last viewer gone, the shared skin is dropped by the next cycle as well, which
        // leaves the definition empty.
        def.RemoveInstance(model);
        def.BeginPrecache();
        EXPECT_EQ(def.EndPrecache(), 1);
    }
    quietsdelete(shaderManager);
}

TEST_F(ModelDef, ManagerAndSkinAccessors)
{
    cModelManager manager;
    manager.SetAllowPrecache(1);
    // The test asks for every bit of the mask, and bit 0x2 is not set yet.
    EXPECT_EQ(manager.TestFlag(0x3), 0);
    EXPECT_EQ(manager.AllowPrecache(), 1);
    manager.SetFlag(0x2, 1);
    EXPECT_EQ(manager.IsInClearCache(), 1);
    manager.SetFlag(0x2, 0);
    EXPECT_EQ(manager.IsInClearCache(), 0);
    // Clearing one flag must not disturb the permission set at the start.
    EXPECT_EQ(manager.AllowPrecache(), 1);
    manager.SetLoadOptions(0x5);
    // 0x5 without 0x1 leaves 0x4, so the test for 0x4 passes and the one for 0x5 fails.
    manager.ResetLoadOptions(0x1);
    EXPECT_EQ(manager.TestLoadOptions(0x4), 1);
    EXPECT_EQ(manager.TestLoadOptions(0x5), 0);
    char out[MODEL_PATH_SIZE];
    // With no callback set, the path is copied unchanged.
    manager.ProcessModelPath("a/b.model", out, MODEL_SIGNATURE_QZMF);
    EXPECT_STREQ(out, "a/b.model");
    // Prints the signature instead of a path, which proves that the callback receives it and that
    // its output is what the caller gets.
    manager.SetProcessPathCallback([](const char*, char* result, unsigned signature) {
        snprint(result, MODEL_PATH_SIZE, "%x", signature);
    });
    manager.ProcessModelPath("a/b.model", out, MODEL_SIGNATURE_QZMF);
    EXPECT_STREQ(out, "464d5a51");

    cModelDef def;
    cModelSkin skin(&def);
    skin.SetFlag(0x6);
    EXPECT_EQ(skin.IsFlagSet(0x6), 1);
    EXPECT_EQ(skin.GetMustClone(), 0);
    skin.SetMustClone(1);
    // SetMustClone uses bit 0x1 of the same flags: 0x6 and 0x1 make 0x7.
    EXPECT_EQ(skin.IsFlagSet(0x7), 1);
    skin.ResetFlag(0x4);
    // 0x3 is left, so bit 0x2 is still set, but the test needs both bits.
    EXPECT_EQ(skin.IsFlagSet(0x6), 0);
    EXPECT_EQ(skin.GetMakeup(static_cast<const char*>(nullptr)), nullptr) << "no makeups";

    def.SetFlag(0x3);
    // The second argument 0 clears bits, so 0x3 becomes 0x2.
    def.SetFlag(0x1, 0);
    EXPECT_EQ(def.IsFlagSet(0x2), 1);
    EXPECT_EQ(def.IsFlagSet(0x3), 0);
    EXPECT_EQ(def.GetScale().x, 1.0f);
    EXPECT_EQ(def.GetLODCallback(), &DefaultGetCurrentModelLOD);
}

TEST_F(ModelDef, SavesAndPrecachesThroughFiles)
{
    mkdir((m_dir + "/Models").c_str(), 0755);
    cModelDef* def = BuildRigDef(2, 2);
    def->SetCustomProp("k", "v");
    def->Save((m_dir + "/Models/Rig.model").c_str());
    // The same definition saved to memory gives the bytes to compare with what comes back from
    // disk.
    const std::string bytes = SaveDefBytes(def);
    sdelete(def);
    InitPakFileManager(".zip", 2);
    // Makes the relative names below resolve inside the test's own directory.
    fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    {
        cModelDef loaded;
        loaded.SetName("Models\\Rig.model");
        // The backslash in the name still has to find the file saved under Models/Rig.model.
        EXPECT_EQ(loaded.Precache("Models\\Rig.model"), 1);
        EXPECT_EQ(SaveDefBytes(&loaded), bytes);

        cModelManager manager;
        // The global points at a local object, so it is set back to null before the scope ends.
        modelManager = &manager;
        // Redirects every path to a file that does not exist, so the log has to give both the
        // requested and the mapped name.
        manager.SetProcessPathCallback([](const char*, char* result, unsigned) {
            snprint(result, MODEL_PATH_SIZE, "%s", "models/elsewhere.model");
        });
        cModelDef missing;
        EXPECT_THROW(missing.Precache("models/none.model"), cBackTraceException);
        cDebugSystem::EnableMsgStorage(0);
        modelManager = nullptr;
        const std::string log = LogText();
        EXPECT_NE(log.find("File models/none.model aka models/elsewhere.model\n"), std::string::npos);
        EXPECT_NE(log.find("Could not open file models/none.model\n"), std::string::npos);
    }
    // Called after the scope has ended, when the definitions loaded through the file manager are
    // gone.
    DonePakFileManager();
}

TEST_F(ModelDef, SkeletonMergeAndScale)
{
    cModelDef* def = BuildRigDef(2, 2);
    const unsigned before = def->GetBoneSkel()->GetBoneCount();
    // Shares Pelvis with the rig and adds Tail, so the merge has one bone to match by name and one
    // to add.
    cBoneSkeleton* extra = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* pelvis = AddSkeletonBone(extra, "Pelvis", nullptr, tVect3(0, 0, 0));
    AddSkeletonBone(extra, "Tail", pelvis, tVect3(0, -1, 0));
    def->AddSkeleton(extra);
    // Destroyed before the checks: the merged skeleton must not depend on bones of the one it was
    // merged from.
    extra->Destroy();
    ASSERT_EQ(def->GetBoneSkel()->GetBoneCount(), before + 1) << "only the missing bone";
    cBoneStatic* tail = def->GetBoneSkel()->GetBone("Tail");
    ASSERT_NE(tail, nullptr);
    // Tail has to hang from the definition's own Pelvis, not from the namesake in the destroyed
    // skeleton.
    EXPECT_EQ(tail->GetParent(), def->GetBoneSkel()->GetBone("Pelvis"));

    def->SetScale(tVect3(2, 3, 4));
    const tVect3 p = def->GetBoneSkel()->GetBone("Pelvis")->GetPosRel();
    // The scale works per axis on relative positions, so Pelvis shows the y factor of 3.
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    EXPECT_EQ(def->GetScale().z, 4.0f);
    sdelete(def);
}
