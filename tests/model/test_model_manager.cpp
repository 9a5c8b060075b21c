// The model manager, skins, model instances and static models through
// files the engine's savers wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "byte_mutator.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_mesh.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model/model_static.h"
#include "model_def_test_support.h"
#include "model_file_memory.h"
#include "model_manager_test_support.h"
#include "model_test_support.h"
#include "platform/crt.h"
#include "shader_manager_support.h"
#include "render/shader.h"
#include "render/shader_blend.h"
#include "render/shader_pass.h"
#include "world/bsp_chunks.h"
#include "world/bsp_model.h"
#include "world/bsp_tree.h"
#include "world/decal.h"
#include "world/ray_hit_info.h"
#include "worldgen.h"

namespace {

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the next call opens the file.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A manager whose queue and cache the tests can look into.
class cTestModelManager : public cModelManager
{
public:
    // The draw order the queue holds now, as FlushMeshes walks it.
    std::vector<std::pair<cMesh*, cModelStatic*>> Chain()
    {
        std::vector<std::pair<cMesh*, cModelStatic*>> out;
        // Queue 0 comes before queue 1. Heads are indices into m_pVisible, with 0xFFFF for an
        // empty queue, while the entries link by pointer. The bound on the size ends the walk if
        // the links ever form a loop.
        for (int q = 0; q < 2; ++q)
            for (tStaticQueueEntry* e = m_wHead[q] == 0xFFFF ? nullptr : &m_pVisible[m_wHead[q]];
                 e && out.size() < m_wEntriesUsed; e = e->next)
                out.push_back({e->mesh, e->model});
        return out;
    }
};

// Sets up the hero files and the global managers that loading a model goes through: files,
// shaders, models. TearDown takes the model manager down first, while the shader and file managers
// its models depend on still exist.
class ModelManager : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        WriteHeroFiles(m_dir);
        InitPakFileManager(".zip", 2);
        // Names such as /m/hero.skin resolve below m_dir, so a test can write a file there and
        // load it by its short name.
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        MakeShaderManager(EmptyShaders({"Skin01", "Skin02", "DefaultMESHShader"}));
        // m_pManager is the same object under its test type. Tests that point the global at a
        // manager of their own restore it from here, since TearDown deletes whatever the global
        // holds.
        modelManager = m_pManager = snew<cTestModelManager>();
    }
    void TearDown() override
    {
        quietsdelete(modelManager);
        quietsdelete(shaderManager);
        // Only the test that adds decals creates this manager.
        if (decalManager)
            quietsdelete(decalManager);
        DonePakFileManager();
        cModelTest::TearDown();
    }
    // The name is a skin path, then an optional makeup after $ and an optional pak after a comma.
    // A null result is recorded but does not end the test, so callers check the pointer before
    // use. The cast relies on a .skin name giving a cModelMesh.
    cModelMesh* Hero(const char* name = "/m/hero.skin$Red,walk.pak")
    {
        cModel* model = modelManager->GetModel(name, 0x2);
        EXPECT_NE(model, nullptr) << name;
        return static_cast<cModelMesh*>(model);
    }
    cTestModelManager* m_pManager = nullptr;
};

TEST_F(ModelManager, GetModelShares_TheDefinitionMergesTheSkinAndInstallsThePak)
{
    cModelMesh* a = Hero();
    cModelMesh* b = Hero();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    ASSERT_EQ(modelManager->GetModelDefCount(), 1) << "one definition for both and the first-person skin";
    cModelDef* def = a->GetModelDef();
    EXPECT_EQ(def, b->GetModelDef());
    EXPECT_EQ(def->GetCloneCount(), 4) << "two heroes and their first-person models";
    EXPECT_NE(def->GetBoneSkel()->GetBone("Tail"), nullptr) << "the skin's extra bone merged";
    EXPECT_NE(a->GetTag("Tail"), nullptr);
    EXPECT_STREQ(a->GetMakeup()->GetName(), "Red");
    EXPECT_EQ(def->GetAnimPakCount(), 1) << "the pak is read once";
    EXPECT_GE(a->GetPart(0)->GetAnimIndex("walk"), 0);
    EXPECT_EQ(def->GetPart(0)->GetAnimIndex("walk"), -1) << "the pak goes to the instances' parts";
    ASSERT_NE(a->Get1stPersonModel(), nullptr);
    EXPECT_STREQ(static_cast<cModelMesh*>(a->Get1stPersonModel())->GetMakeup()->GetName(), "Red");
    EXPECT_EQ(modelManager->IsModelValid(a), 1);

    // A new skin resets the part's pak animations, then installs the paks named.
    const int withPak = a->GetPart(0)->GetAnimCount();
    ASSERT_EQ(a->SetSkin("/m/hero.skin$Blue", 0x2), 1);
    EXPECT_EQ(a->GetPart(0)->GetAnimCount(), def->GetPart(0)->GetAnimCount());
    // Guards the comparison above it: equal counts would also pass if the pak had added no
    // animation in the first place.
    EXPECT_LT(a->GetPart(0)->GetAnimCount(), withPak);

    // RemoveModel sets the caller's pointer to null, so it gets cModel variables and not a and b
    // themselves. The definition leaves the cache with the second removal, when its last instance
    // is gone.
    cModel* ma = a;
    cModel* mb = b;
    modelManager->RemoveModel(ma, 1);
    EXPECT_EQ(ma, nullptr);
    EXPECT_EQ(modelManager->GetModelDefCount(), 1) << "b still uses it";
    modelManager->RemoveModel(mb, 1);
    EXPECT_EQ(modelManager->GetModelDefCount(), 0);
}

TEST_F(ModelManager, RayHitGivesTheNearestMeshAndDecalsReuseTheirLevel)
{
    cModelMesh* hero = Hero();
    ASSERT_NE(hero, nullptr);
    // The ray is set up in the space of the Pelvis tag and carried to the world by the tag's
    // matrix, so the test does not depend on where the bone lies. It runs along z from 5 to -5 and
    // must stop at z = 1.
    const m4x4 tm = hero->GetTag("Pelvis")->GetTM();
    tVect3 start, end, want;
    VectMul4x4(tVect3(0.5f, 0.5f, 5), tm, start);
    VectMul4x4(tVect3(0.5f, 0.5f, -5), tm, end);
    VectMul4x4(tVect3(0.5f, 0.5f, 1), tm, want);
    tRayHitInfo hit{};
    ASSERT_EQ(hero->RayHit(start, end, hit, 0), 1);
    EXPECT_EQ(hit.mesh, 1) << "mesh 1 lies nearer to the start than mesh 0";
    ExpectVectNear(hit.point, want, 1e-4f, "hit point");
    EXPECT_NEAR(VectLen(hit.normal), 1.0f, 1e-5f);
    // Both ends move by 50 along x, which takes the ray past the model. Point2Point then gets the
    // first line again, the one that is blocked, and gives 0.
    EXPECT_EQ(hero->RayHit(start + tVect3(50, 0, 0), end + tVect3(50, 0, 0), hit, 0), 0);
    EXPECT_EQ(hero->Point2Point(start, end, 0), 0);

    EXPECT_EQ(hero->AddDecal(start, end, 1, 0), 0) << "no decal manager: no style";
    // One style, loaded as a host loads them.
    InitDecalManager(nullptr, nullptr);
    // The script goes into the home directory, where LoadDecalStyles finds it by its short name.
    // It defines one style, so 0 is the one valid style index below.
    WriteFile(m_dir + "/decals.lua", "DefineDecal(\"Skin01\", nil, 0, 0, 0, 0, 0.2, 0.2, 0, 0)\n");
    ASSERT_EQ(decalManager->LoadDecalStyles("decals.lua"), 1);
    ASSERT_EQ(decalManager->GetStyles().GetCount(), 1);
    EXPECT_EQ(hero->AddDecal(start, end, 2, 0), 0) << "mesh index past level 0";
    EXPECT_EQ(hero->AddDecal(start, end, 1, 1), 0) << "style index equal to the count";
    hero->AddDecal(start, end, 1, 0);
    cModelLOD* level = hero->GetDecalLOD();
    ASSERT_NE(level, nullptr);
    // The decal level is indexed like the level that was hit: the decal on mesh 1 is found at
    // index 1.
    cMesh* decal = level->GetMesh(1);
    ASSERT_NE(decal, nullptr);
    hero->AddDecal(start, end, 1, 0);
    EXPECT_EQ(hero->GetDecalLOD(), level);
    EXPECT_EQ(level->GetMesh(1), decal) << "the decal mesh is made once";
    hero->ClearDecals();
    EXPECT_EQ(hero->GetDecalLOD(), nullptr);
}

TEST_F(ModelManager, ArchiveLoadsAnEqualDefinition)
{
    cModelMesh* hero = Hero("/m/hero.skin");
    ASSERT_NE(hero, nullptr);
    // Saved from the separate files first, as the reference that the archive's definition must
    // match byte for byte.
    const std::string fromFiles = SaveDefBytes(hero->GetModelDef());

    cModelFileSaveMem out;
    out.WriteHeader(MODEL_SIGNATURE_QZMA, MODEL_ARCHIVE_VERSION);
    std::string archive = out.Bytes();
    // A record is a 32-bit kind, the name and then the file's bytes. No length is stored, so the
    // reader reaches the next record only by reading the file exactly to its end.
    auto record = [&](uint32_t kind, const char* name, const std::string& file) {
        cModelFileSaveMem r;
        r.WriteU32(kind);
        r.WriteString(name);
        archive += r.Bytes() + file;
    };
    record(MODEL_SIGNATURE_QZMF, "/m/hero.model", ReadFile(m_dir + "/m/hero.model"));
    record(MODEL_SIGNATURE_QZSF, "/m/hero.skin", ReadFile(m_dir + "/m/hero.skin"));
    // The four X are read as an unknown kind, which ends the archive without an error:
    // PrecacheArchive still returns 1.
    WriteFile(m_dir + "/m/hero.qzma", archive + "XXXXtrailing");

    // The global points to this empty manager while the archive loads, so the definition cannot
    // come from the fixture's cache. It must be set back before the test ends, because other is a
    // local and TearDown deletes what the global points to.
    cTestModelManager other;
    modelManager = &other;
    EXPECT_EQ(other.PrecacheArchive("/m/hero.qzma"), 1);
    ASSERT_EQ(other.GetModelDefCount(), 1);
    EXPECT_EQ(SaveDefBytes(other.GetModelDef(0)), fromFiles) << "skin skeleton merged, same definition";
    EXPECT_THROW(other.PrecacheArchive("/m/hero.qzma"), cBackTraceException) << "names cached already";
    EXPECT_EQ(other.GetModelDefCount(), 1);
    modelManager = m_pManager;
}

TEST_F(ModelManager, BrokenSkinsAndArchivesFailCleanly)
{
    const std::string skin = ReadFile(m_dir + "/m/hero.skin");
    std::vector<std::string> inputs;
    // Every cut is shorter than the whole skin and must be refused, which gives the lower bound of
    // skin.size() checked after the loop.
    for (size_t n = 0; n < skin.size(); ++n)
        inputs.push_back(skin.substr(0, n));
    // Counts past the data and past the limits: the makeup count follows the
    // flags and the two strings.
    const size_t makeupCount = 6 + 4 + 1 + std::string("hero.model").size() + 1 + std::string("hero_fp.skin").size();
    // The offset is 6 + 4 + (1 + 10) + (1 + 12) = 34: the bytes before the flags, the flags, and
    // the two strings with one extra byte each. The count is stored low byte first, so 17 becomes
    // 11 00 in hex.
    for (uint16_t count : {uint16_t(17), uint16_t(0xFFFF)})
    {
        std::string b = skin;
        b[makeupCount] = char(count & 0xFF);
        b[makeupCount + 1] = char(count >> 8);
        inputs.push_back(b);
    }
    // The fixed seed makes a failing run repeatable. A changed skin may still load, so these
    // inputs have no set result and can only add to the number refused.
    std::mt19937 random(50);
    for (int i = 0; i < 300; ++i)
    {
        std::string b = skin;
        MutateRecord(b, random);
        inputs.push_back(b);
    }
    int refused = 0;
    for (const std::string& bytes : inputs)
    {
        // The skin starts without a definition; Load has to get one from the model that the file
        // names.
        cModelSkin* s = snew<cModelSkin>(nullptr);
        s->SetName("/m/broken.skin");
        cModelFileLoadMem file(bytes, "/m/broken.skin");
        try
        {
            s->Load(&file, 0);
            ASSERT_NE(s->GetModelDef(), nullptr);
            // After a successful Load the skin belongs to its definition and is removed through
            // it. A Load that raised leaves the skin to the caller, which deletes it below.
            s->GetModelDef()->RemoveSkin(s);
        }
        catch (const cBackTraceException&)
        {
            ++refused;
            sdelete(s);
        }
        EXPECT_EQ(file.m_nOverreads, 0u);
    }
    EXPECT_GE(refused, int(skin.size()));

    // A parent above the root resolves to no path: refused, and no nameless
    // definition stays cached (the manager could never remove it).
    std::string above = skin;
    // The new name has the same 10 bytes, two dots and eight zeros, so nothing behind it in the
    // file moves. The length is passed because the string would otherwise end at the first zero.
    above.replace(above.find("hero.model"), 10, std::string("..\0\0\0\0\0\0\0\0", 10));
    cModelSkin* orphan = snew<cModelSkin>(nullptr);
    orphan->SetName("/m/above.skin");
    cModelFileLoadMem aboveFile(above, "/m/above.skin");
    EXPECT_THROW(orphan->Load(&aboveFile, 0), cBackTraceException);
    sdelete(orphan);
    // An empty name must find nothing even after the failed load, and each definition still cached
    // must have a name.
    EXPECT_EQ(m_pManager->PrecacheModel(""), nullptr);
    for (int i = 0; i < m_pManager->GetModelDefCount(); ++i)
        EXPECT_NE(m_pManager->GetModelDef(i)->GetName(), nullptr) << i;

    // Archives: cut at every byte, an unknown kind ending it, a bad file.
    cModelFileSaveMem head;
    head.WriteHeader(MODEL_SIGNATURE_QZMA, MODEL_ARCHIVE_VERSION);
    head.WriteU32(MODEL_SIGNATURE_QZMF);
    head.WriteString("/m/other.model");
    const std::string archive = head.Bytes() + ReadFile(m_dir + "/m/hero.model");
    // Runs up to the full size, so the intact archive is read as well. Each cut gets a new
    // manager, so the count of 0 after an error depends on that cut alone.
    for (size_t n = 0; n <= archive.size(); ++n)
    {
        cTestModelManager other;
        modelManager = &other;
        cModelFileLoadMem file(archive.substr(0, n), "/m/a.qzma");
        try
        {
            EXPECT_EQ(other.ReadArchive(&file, "/m/a.qzma"), 1);
        }
        catch (const cBackTraceException&)
        {
            EXPECT_EQ(other.GetModelDefCount(), 0) << "a definition that failed is not cached";
        }
    }
    // The local manager that the global last pointed to is already destroyed here, so the
    // fixture's must come back before anything else uses it.
    modelManager = m_pManager;
}

TEST_F(ModelManager, NamesFromOutsideGiveAModelNullOrAnError)
{
    // Null and an error are different results: a skin or makeup that is not found gives null,
    // while an unknown extension, or a definition or pak that does not open, raises.
    struct tRow
    {
        const char* name;
        int result;   // 1 a model, 0 null, -1 an engine error
    } rows[] = {
        {"hero.skin", 0},            // no separator
        {"~/m/none.skin", 0},        // no world: the path rules, no such skin
        {"/m/hero.skin$", 1},        // empty makeup: the first
        {"/m/hero.skin$Green", 0},   // no such makeup
        {"/m/none.skin", 0},
        {"/m/hero.txt", -1},         // "Unknown file extension: %s\n"
        {"/m/a.model.skin", -1},     // holds ".model": a definition file that does not open
        {"/m/hero.skin,", -1},       // an empty pak entry names no pak file
        {"/m/hero.skin,none.pak", -1},
    };
    for (const tRow& row : rows)
    {
        cModel* model = nullptr;
        int result = 0;
        try
        {
            model = modelManager->GetModel(row.name, 0x2);
            result = model ? 1 : 0;
        }
        catch (const cBackTraceException&)
        {
            result = -1;
        }
        EXPECT_EQ(result, row.result) << row.name;
        // Also runs with null, for the rows that gave no model.
        modelManager->RemoveModel(model, 0);
    }
    std::string longName = "/m/" + std::string(400, 'a') + ".skin";
    EXPECT_THROW(modelManager->GetModel(longName.c_str(), 0), cBackTraceException) << "refused path, logged";
    const std::string log = LogText();
    EXPECT_NE(log.find("WARNING: Makeup Green not found in skin file /m/hero.skin!\n"), std::string::npos);
    EXPECT_NE(log.find("Unknown file extension: /m/hero.txt\n"), std::string::npos);
    EXPECT_EQ(modelManager->Precache("hero.skin"), 0);
    EXPECT_EQ(modelManager->Precache("~/m/x.skin"), 1);

    // The brush models of a generated map with a door.
    const std::string map = m_dir + "/two.bsp";
    ASSERT_EQ(WorldGenWrite("tworooms", nullptr, map.c_str(), tWorldGenOptions()), 1);
    cBspTree world;
    ASSERT_EQ(world.Load(map.c_str(), BSP_LOAD_VIS | BSP_LOAD_GEOMETRY | BSP_LOAD_MODELS, 0), 1) << LogText();
    // A name of ~ and a plain word is looked up among the brush models of the loaded world, so the
    // global must be set before GetModel.
    g_bsp = &world;
    cModel* door = modelManager->GetModel("~DOOR", 0);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetModelType(), MODEL_TYPE_BRUSH);
    EXPECT_STREQ(door->GetName(), "~DOOR");
    EXPECT_GT(static_cast<cBspModel*>(door)->m_nParts, 0);
    EXPECT_EQ(modelManager->GetModel("~gate", 0), nullptr);
    // The door goes while its world is still set. Both globals are cleared afterwards because
    // world is a local, and they would be left pointing at a destroyed tree.
    modelManager->RemoveModel(door, 1);
    g_bsp = nullptr;
    cBspModel::pBsp = nullptr;
}

TEST_F(ModelManager, CacheCyclesAndDerivedMeshModels)
{
    cModelMesh* hero = Hero("/m/hero.skin");
    ASSERT_NE(hero, nullptr);
    cModelDef* def = hero->GetModelDef();
    const int pelvis = hero->GetTagIndex("Pelvis");
    // Makes a model from the meshes that hang on one tag; both meshes of the hero's level 0 hang
    // on Pelvis. The skin built for it joins the definition, so the number of skins shows whether
    // a later call built another.
    cModelMesh* part = modelManager->CreateModelFromMesh(hero, pelvis);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetSkin()->GetLOD(0)->GetMeshCount(), 2);
    const int skins = def->GetSkinCount();
    cModelMesh* again = modelManager->CreateModelFromMesh(hero, pelvis);
    EXPECT_EQ(def->GetSkinCount(), skins) << "the derived skin is reused";
    EXPECT_EQ(modelManager->CreateModelFromMesh(hero, 0), nullptr) << "no mesh on Root";
    EXPECT_EQ(def->GetSkinCount(), skins);

    modelManager->EndPrecache();
    EXPECT_EQ(LogText().find("EndPrecache.\n"), std::string::npos) << "cycles off";
    modelManager->SetAllowPrecache(1);
    // Nothing is precached between the two calls, so the models made above are all that holds the
    // definition in the cache.
    modelManager->BeginPrecache();
    modelManager->EndPrecache();
    EXPECT_EQ(modelManager->GetModelDefCount(), 1) << "instances keep it";

    def->SetFlag(MODELDEF_KEEP);
    // Existing instances do not stop ClearCache: only the flag keeps the definition while hero,
    // part and again are still there. Once the flag is reset the definition goes, so none of them
    // is dereferenced again and a new hero is loaded below.
    modelManager->ClearCache();
    EXPECT_EQ(modelManager->GetModelDefCount(), 1);
    def->ResetFlag(MODELDEF_KEEP);
    modelManager->ClearCache();
    EXPECT_EQ(modelManager->GetModelDefCount(), 0);
    (void)again;

    char out[_MAX_FNAME];
    // Null skips the parts that are not wanted, and the name comes back without its extension.
    // _strupr changes the buffer in place and returns it, so the result can be compared directly.
    _splitpath("c:\\anims\\Walk.Pak", nullptr, nullptr, out, nullptr);
    EXPECT_STREQ(_strupr(out), "WALK");

    // A pak handed in as an open file is named after its file name alone.
    cModelMesh* again2 = Hero("/m/hero.skin");
    ASSERT_NE(again2, nullptr);
    cFile* file = fileManager->Open("/m/walk.pak", FILE_MODE_DEFAULT);
    ASSERT_NE(file, nullptr);
    // The drive and both kinds of slash are dropped and only the last extension is exchanged:
    // walk.v2.pak is kept as WALK.V2.AP. The file remains the caller's to close.
    modelManager->PrecacheAnimPak(again2->GetSkin(), "d:\\x/anims\\walk.v2.pak", file);
    cFileManager::Close(file);
    EXPECT_NE(again2->GetModelDef()->GetAnimPak("WALK.V2.AP"), nullptr);
}

TEST_F(ModelManager, StaticModelsQueueByMeshAndFlushAtCapacity)
{
    // Static models come from a block of fixed size, so with 3 the fourth request gets null. The
    // queue holds one entry for each mesh drawn: three models with two meshes need 6 of the 8.
    modelManager->SetStaticModelCount(3);
    modelManager->SetVisibleStaticModelCount(8);
    cModelStatic* a = modelManager->GetModelStatic("/m/hero.skin", 0x2, nullptr);
    cModelStatic* b = modelManager->GetModelStatic("/m/hero.skin$Red", 0x2, nullptr);
    cModelStatic* c = modelManager->GetModelStatic("/m/hero.skin", 0x2, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(modelManager->GetModelStatic("/m/hero.skin", 0x2, nullptr), nullptr) << "block used up";
    EXPECT_EQ(modelManager->GetModelStatic("/m/hero.skin$Green", 0x2, nullptr), nullptr);
    // An existing model passed as the last argument comes back even though the makeup does not
    // exist and the block has no model left.
    EXPECT_EQ(modelManager->GetModelStatic("/m/hero.skin$Green", 0x2, a), a);
    EXPECT_NE(LogText().find("No static model left for /m/hero.skin"), std::string::npos);

    cModelLOD* level = a->GetCurrentLOD();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level, a->GetSkin()->GetLOD(0));
    cMesh* m0 = level->GetMesh(0);
    cMesh* m1 = level->GetMesh(1);
    a->Draw(0);
    b->Draw(0);
    c->Draw(1);
    // Entries are grouped by mesh, not by model: a new one goes behind the last entry of the same
    // mesh. Drawing a, b and c therefore gives all of m0 before all of m1, each in draw order.
    const std::vector<std::pair<cMesh*, cModelStatic*>> want = {{m0, a}, {m0, b}, {m0, c},
                                                                {m1, a}, {m1, b}, {m1, c}};
    EXPECT_EQ(m_pManager->Chain(), want);
    modelManager->FlushMeshes();
    EXPECT_EQ(modelManager->GetQueuedEntryCount(), 0);
    // The flush must reset the tail index kept in the mesh too, or the next entry would be linked
    // behind one that is no longer queued.
    EXPECT_EQ(m0->GetLastEntry(0), 0xFFFF);
    EXPECT_EQ(modelManager->GetCurrentModelStatic(), nullptr);

    // a adds two entries and b a third. The next one would fill the 4, so the three are drawn
    // first and it stays alone in the queue.
    modelManager->SetVisibleStaticModelCount(4);
    a->Draw(0);
    b->Draw(0);
    EXPECT_EQ(modelManager->GetQueuedEntryCount(), 1) << "the fourth entry flushed the three before it";
    modelManager->FlushMeshes();

    b->SetScale(tVect3(1, 2, 1));
    EXPECT_EQ(b->GetTM().m[1][1], 2.0f);
    EXPECT_EQ(b->GetTM().m[0][0], 1.0f);
    tRayHitInfo hit{};
    c->SetPos(tVect3(10, 0, 0));
    tVect3 start, end;
    // Puts the definition's skeleton, which a, b and c share, at c's position. It has to run
    // before the bone's matrix is read, or the ray would be aimed at another place.
    c->PlaceSkeleton();
    const m4x4 tm = c->GetSkin()->GetModelDef()->GetBoneSkel()->GetBone("Pelvis")->GetTM();
    VectMul4x4(tVect3(0.5f, 0.5f, 5), tm, start);
    VectMul4x4(tVect3(0.5f, 0.5f, -5), tm, end);
    ASSERT_EQ(c->RayHit(start, end, hit, 0), 1);
    EXPECT_EQ(hit.mesh, 1);

    for (cModelStatic* s : {a, b, c})
    {
        cModelStatic* p = s;
        modelManager->RemoveModel(p, 0);
    }
    EXPECT_EQ(modelManager->GetStaticModelCount(), 0) << "the block went with the last";
}

TEST_F(ModelManager, LevelChoiceByDistance)
{
    cModelDef def;
    cModelSkin skin(&def);
    for (float d : {10.0f, 20.0f, 30.0f, 40.0f})
        skin.AddLOD(HeroLevel(d, {}));
    // Gives the index of the level chosen for a box shrunk to one point on the x axis, or -1 if
    // the level is not in the skin.
    auto at = [&](float distance) {
        tAABB box;
        box.min = box.max = tVect3(distance, 0, 0);   // the camera stays at the origin
        cModelLOD* level = DefaultGetCurrentModelLOD(&skin, box);
        for (int i = 0; i < skin.GetLODCount(); ++i)
            if (skin.GetLOD(uint16_t(i)) == level)
                return i;
        return -1;
    };
    skin.RemoveLOD(skin.GetLOD(3));
    ASSERT_EQ(skin.GetLODCount(), 3);
    EXPECT_EQ(skin.GetLOD(2)->GetDistance(), 30.0f) << "order kept";
    // The distances left are 10, 20 and 30. 15 lies past the first, so the level of 20 is taken,
    // index 1; 35 lies past all of them and gives the last, index 2.
    EXPECT_EQ(at(15), 1);
    EXPECT_EQ(at(35), 2);
    skin.AddLOD(HeroLevel(40, {}));
    // With -1 in the first level the stored distances no longer decide: 7 now gives level 2,
    // although level 1 still holds 20.
    skin.GetLOD(0)->SetDistance(-1.0f);
    EXPECT_EQ(at(4.9f), 0);
    EXPECT_EQ(at(5), 1);
    EXPECT_EQ(at(7), 2);
    EXPECT_EQ(at(1000), 3);
    // The limit is a fraction of the levels: at 0.5 the farthest choice drops from index 3 to 1.
    cModelMesh::g_fMaxLod = 0.5f;
    EXPECT_EQ(at(1000), 1);
    cModelMesh::g_fMaxLod = 7.0f;   // clamped to 1
    cModelMesh::g_fMinLod = 3.0f;   // clamped to 1, then below the maximum
    EXPECT_EQ(at(1000), 0);
    // Both limits are static and outlive the test, so they go back to 1 and 0 for the tests that
    // follow.
    cModelMesh::g_fMaxLod = 1.0f;
    cModelMesh::g_fMinLod = 0.0f;
    EXPECT_EQ(DefaultGetCurrentModelLOD(nullptr, tAABB()), nullptr);
}

}   // namespace

namespace {

TEST_F(ModelManager, SkinSaveWritesMovedMeshesAndKeepsMemory)
{
    cModelDef* def = BuildRigDef(2, 2);
    // The identity with a shift of 10 along z, which this matrix layout keeps in the last row.
    m4x4 moved = i4x4;
    moved.m[3][2] = 10.0f;
    // Saves a fresh skin twice to one path and returns the file's bytes, or the word raised after
    // an error. A vertex is copied by value beforehand, so the mesh can be compared with its
    // earlier state.
    auto save = [&](const m4x4& tm, const char* name, const char* shader) {
        def->SetMatTransform(tm);
        cModelSkin skin(def);
        AddHeroMakeup(&skin, "Default", shader);
        skin.AddLOD(HeroLevel(10, {0.0f, 1.0f}));
        cMesh* mesh = skin.GetLOD(0)->GetMesh(1);
        const tVect3 before = mesh->GetVertPos(uint16_t(0));
        const std::string path = m_dir + "/m/" + name;
        int raised = 0;
        try
        {
            skin.Save(path.c_str(), "hero.model");
            skin.Save(path.c_str(), "hero.model");   // a second save moves nothing twice
        }
        catch (const cBackTraceException&)
        {
            raised = 1;
        }
        const tVect3 after = mesh->GetVertPos(uint16_t(0));
        // Compared bit for bit, because moving a mesh away and back could leave rounding errors
        // that a comparison with a tolerance would let pass.
        EXPECT_EQ(memcmp(&before, &after, sizeof(tVect3)), 0) << name << ": the meshes in memory stay";
        return raised ? std::string("raised") : ReadFile(path);
    };
    const std::string plain = save(i4x4, "plain.skin", "Skin01");
    const std::string shifted = save(moved, "moved.skin", "Skin01");
    // The matrix changes values and not the layout, so the sizes agree. The third save, under
    // another name, must give the same bytes, so the file's own name may not appear in it.
    EXPECT_EQ(plain.size(), shifted.size());
    EXPECT_NE(plain, shifted) << "the file holds the meshes moved back";
    EXPECT_EQ(shifted, save(moved, "again.skin", "Skin01")) << "same bytes every time";

    // Two shaders in the default makeup, one never used: nothing is written.
    def->SetMatTransform(moved);
    cModelSkin skin(def);
    // The level gets a single mesh, which uses one of the two strokes; Skin02 is left without a
    // mesh and makes Save raise.
    cModelMakeup* makeup = skin.CreateMakeup();
    makeup->SetName("Default");
    makeup->AddShader("Skin01");
    makeup->AddShader("Skin02");
    skin.AddLOD(HeroLevel(10, {0.0f}));
    const tVect3 before = skin.GetLOD(0)->GetMesh(0)->GetVertPos(uint16_t(0));
    EXPECT_THROW(skin.Save((m_dir + "/m/bad.skin").c_str(), "hero.model"), cBackTraceException);
    const tVect3 after = skin.GetLOD(0)->GetMesh(0)->GetVertPos(uint16_t(0));
    EXPECT_EQ(memcmp(&before, &after, sizeof(tVect3)), 0);
    // Empty means either no file or one without bytes, since ReadFile gives the same result for
    // both.
    EXPECT_EQ(ReadFile(m_dir + "/m/bad.skin"), "");
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR: Shader Skin02 in default makeup but never used!\n"), std::string::npos);
    EXPECT_NE(log.find("Error in default makeup definition of skin " + m_dir + "/m/bad.skin!\n"), std::string::npos);
    sdelete(def);
}

TEST_F(ModelManager, AMeshQueuedUnderBothBlendsKeepsBothChains)
{
    // The new manager has a Skin02 that blends. It must be in place before the first model loads,
    // because makeups keep the indices of the shaders they loaded.
    quietsdelete(shaderManager);
    MakeShaderManager(EmptyShaders({"Skin01", "DefaultMESHShader"}) +
                      "function Skin02()\nBeginShader()\nBeginBlend(SHADER_BLEND + SHADER_ALPHATEST)\n"
                      "SrcBlend(SHADER_SRCALPHA)\nDestBlend(SHADER_INVSRCALPHA)\nEndBlend()\nEndShader()\nend\n");
    modelManager->SetStaticModelCount(2);
    modelManager->SetVisibleStaticModelCount(16);
    cModelStatic* a = modelManager->GetModelStatic("/m/hero.skin", 0x2, nullptr);
    cModelStatic* b = modelManager->GetModelStatic("/m/hero.skin$Red", 0x2, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->GetMakeup()->GetBlend(0) & 1, 1) << "Red's shader blends: its meshes go to queue 1";
    cModelLOD* level = a->GetSkin()->GetLOD(0);
    cMesh* m0 = level->GetMesh(0);
    cMesh* m1 = level->GetMesh(1);
    b->Draw(0);
    a->Draw(0);
    b->Draw(0);
    // a comes first although b was drawn before it, because queue 0 is walked before queue 1. A
    // mesh keeps a tail index for each queue; with a single one, b's second entry for m0 would be
    // linked behind a's, in the wrong queue.
    const std::vector<std::pair<cMesh*, cModelStatic*>> want = {{m0, a}, {m1, a}, {m0, b}, {m0, b}, {m1, b}, {m1, b}};
    EXPECT_EQ(m_pManager->Chain(), want) << "queue 0 first; each queue's chains apart";

    modelManager->FlushMeshes();
    for (cMesh* m : {m0, m1})
        EXPECT_TRUE(m->GetLastEntry(0) == 0xFFFF && m->GetLastEntry(1) == 0xFFFF);
    EXPECT_EQ(modelManager->GetQueuedEntryCount(), 0);
}

}   // namespace

namespace {

TEST_F(ModelManager, InstancesUnlinkWhatHangsOnThemAndFailedSkinsLeaveNothing)
{
    cModelMesh* hero = Hero("/m/hero.skin");
    cModelMesh* sword = Hero("/m/hero.skin$Blue");
    ASSERT_TRUE(hero && sword);
    cModelDef* def = hero->GetModelDef();
    // Counted with both models alive, so the failed load below must also take back any
    // first-person model it made.
    const int instances = def->GetCloneCount();
    EXPECT_THROW(modelManager->GetModel("/m/hero.skin,none.pak", 0x2), cBackTraceException);
    EXPECT_EQ(def->GetCloneCount(), instances) << "the instance whose skin raised is gone";

    // Valid indices run from 0 to GetTagCount() - 1; the neighbours on both sides give null.
    EXPECT_EQ(hero->GetTag(-1), nullptr);
    EXPECT_EQ(hero->GetTag(hero->GetTagCount()), nullptr);
    EXPECT_EQ(hero->GetTagIndex("NoSuchBone"), -1);
    EXPECT_EQ(hero->AttachModel(sword, "NoSuchBone"), 0);
    ASSERT_EQ(hero->AttachModel(sword, "Spine"), 1);
    EXPECT_EQ(sword->GetParent(), hero->GetTag("Spine"));
    cModel* h = hero;
    // The sword hangs on a bone of the hero's own skeleton, so the link has to be cleared when the
    // hero goes. The sword itself lives on and is used below.
    modelManager->RemoveModel(h, 0);
    EXPECT_EQ(sword->GetParent(), nullptr) << "no parent link into freed bones";
    sword->DettachModel(sword);
    EXPECT_NE(LogText().find("was not linked with model"), std::string::npos);

    EXPECT_EQ(sword->SetMakeup(""), 1);
    EXPECT_STREQ(sword->GetMakeup()->GetName(), "Default") << "an empty name takes the first makeup";
    EXPECT_EQ(sword->SetMakeup(""), 1) << "and keeps Default";
    EXPECT_EQ(sword->SetMakeup("Red"), 1);
    // An unknown makeup gives 0 and must leave the current one in place.
    EXPECT_EQ(sword->SetMakeup("Green"), 0);
    EXPECT_STREQ(sword->GetMakeup()->GetName(), "Red");

    // Moves the bone in the sword's own skeleton only. The definition keeps the rest pose, which
    // ResetPose has to bring back.
    sword->GetBoneSkel()->GetBone("Pelvis")->SetPosRel(tVect3(5, 5, 5));
    sword->GetBoneSkel()->ResetPose(0, 0);
    const tVect3 rest = def->GetBoneSkel()->GetBone("Pelvis")->GetPosRel();
    ExpectVectNear(sword->GetBoneSkel()->GetBone("Pelvis")->GetPosRel(), rest, 1e-6f, "pose reset");
}

}   // namespace
