// Makeups (strokes, records, the precache cycle) and levels of detail
// (records, shared meshes, removal).
#include <gtest/gtest.h>

#include "byte_builder.h"
#include "byte_mutator.h"
#include "mesh_test_support.h"
#include "model/mesh_rigid.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_skin.h"
#include "model_test_support.h"
#include "shader_manager_support.h"

namespace {

// The tests run against a global shaderManager that knows three empty shaders; a stroke naming an
// unknown shader falls back to DefaultMESHShader. EdgeCases replaces the manager on its way, so
// TearDown deletes whichever one is current.
class Makeup : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        MakeShaderManager(EmptyShaders({"Skin01", "Skin02", "DefaultMESHShader"}));
    }
    void TearDown() override
    {
        quietsdelete(shaderManager);
        cModelTest::TearDown();
    }
};

// Saves the makeup into memory, so two makeups can be compared through their records without
// access to their fields.
std::string MakeupBytes(const cModelMakeup& m)
{
    cModelFileSaveMem out;
    m.Save(&out);
    return out.Bytes();
}

typedef cTestMeshOf<cMeshRigid> cTestMeshRigid;

// The new mesh holds the one reference from its creation. The caller passes that on with AddMesh
// or ends it with Destroy.
cMesh* QuadMesh()
{
    cTestMeshRigid* mesh = snew<cTestMeshRigid>();
    mesh->Fill(QuadSpec());
    return mesh;
}

}   // namespace

TEST_F(Makeup, PrecacheCycleGivesBackUnusedShaders)
{
    cModelMakeup m;
    m.SetName("red");
    EXPECT_EQ(m.AddShader("SKIN01"), 0);
    // A name with no shader behind it is accepted here; the failure shows only in Precache, which
    // still returns 1 and gives the stroke the default shader's index.
    EXPECT_EQ(m.AddShader("Missing"), 1);
    EXPECT_EQ(m.FindShader("skin01"), 0) << "ignoring case";
    EXPECT_THROW(m.AddShader("skin01"), cBackTraceException);
    cDebugSystem::EnableMsgStorage(0);
    EXPECT_NE(LogText().find("Shader skin01 already exists in makeup red.\n"), std::string::npos);

    EXPECT_EQ(m.Precache(), 1);
    EXPECT_NE(LogText().find("Could not load shader Missing from makeup red index 1\n"), std::string::npos);
    const int fallback = shaderManager->GetShaderIndex("DefaultMESHShader");
    EXPECT_EQ(m.GetShader(1), fallback);
    const int skin = m.GetShader(0);
    // Taken after the first Precache, so the comparison below shows that the second one raises the
    // usage to 2 without taking another shader reference.
    const int refs = ShaderRefs(skin);
    EXPECT_EQ(m.Precache(), 1);
    EXPECT_EQ(m.GetUsage(), 2);
    EXPECT_EQ(ShaderRefs(skin), refs) << "a loaded stroke is not loaded again";

    // No Precache follows the start of this cycle, so EndPrecache finds the makeup unused despite
    // its two earlier uses, and sets both indices to -1.
    m.BeginPrecache();
    EXPECT_EQ(m.EndPrecache(), 1);
    EXPECT_EQ(m.GetShader(0), -1);
    EXPECT_EQ(m.GetShader(1), -1);
    EXPECT_EQ(ShaderAt(skin), nullptr) << "the shader was given back";
    m.Dump();
    EXPECT_NE(LogText().find("\t\tPrecached: NO\n"), std::string::npos);

    m.Precache();
    EXPECT_EQ(m.EndPrecache(), 0) << "used in this cycle";
}

TEST_F(Makeup, EdgeCases)
{
    cModelMakeup empty;
    // A makeup without strokes still precaches with success and counts the use. Without a shader
    // manager, below, the result is 0 and the usage stays 0.
    EXPECT_EQ(empty.Precache(), 1);
    EXPECT_EQ(empty.GetBlend(), 0);
    EXPECT_EQ(empty.GetUsage(), 1);
    quietsdelete(shaderManager);
    cModelMakeup none;
    none.AddShader("Skin01");
    EXPECT_EQ(none.Precache(), 0) << "no shader manager";
    EXPECT_EQ(none.GetUsage(), 0);
    none.RemoveShader(0);
    EXPECT_EQ(none.GetShaderCount(), 0);
    // Long names are cut and logged.
    const std::string longName(40, 'n');
    // The setters cut a long name and go on, while Load refuses a shader name of 32 characters, as
    // the broken records show.
    none.SetName(longName.c_str());
    EXPECT_EQ(std::string(none.GetName()), longName.substr(0, 23));
    none.AddShader(longName.c_str());
    EXPECT_EQ(std::string(none.GetShaderName(0)), longName.substr(0, 31));
    EXPECT_NE(LogText().find("is longer than 23 characters: cut"), std::string::npos);
    // TearDown deletes the shader manager, so a new one takes the place of the one deleted above.
    MakeShaderManager(EmptyShaders({"Skin01"}));
}

TEST_F(Makeup, RecordsRoundTripAndBrokenOnesFail)
{
    cModelMakeup m;
    m.SetName("blue");
    m.AddShader("Skin01");
    m.AddShader("Skin02");
    const std::string bytes = MakeupBytes(m);
    EXPECT_EQ(bytes, cByteBuilder().Str("blue").Le16(2).Str("Skin01").Str("Skin02").Bytes());
    cModelMakeup loaded;
    // The target starts with a precached stroke of its own: Load must replace the stroke list, and
    // the new stroke 0 must count as not loaded.
    loaded.AddShader("Old");
    loaded.Precache();
    cModelFileLoadMem in(bytes);
    loaded.Load(&in);
    EXPECT_EQ(MakeupBytes(loaded), bytes);
    EXPECT_EQ(loaded.GetShader(0), -1);

    // In order: a name of 200 characters, a shader name one character above the 31 that fit, a
    // count of 3 followed by one name, and a record cut inside its first string.
    const std::string broken[] = {
        cByteBuilder().Str(std::string(200, 'm')).Le16(0).Bytes(),
        cByteBuilder().Str("a").Le16(1).Str(std::string(32, 's')).Bytes(),
        cByteBuilder().Str("a").Le16(3).Str("x").Bytes(),
        bytes.substr(0, 3),
    };
    for (const std::string& b : broken)
    {
        cModelMakeup bad;
        cModelFileLoadMem file(b);
        EXPECT_THROW(bad.Load(&file), cBackTraceException);
        cDebugSystem::EnableMsgStorage(0);
        EXPECT_EQ(file.m_nOverreads, 0u);
    }
    // The fixed seed repeats the same 500 inputs. A changed record may still be valid, so loading
    // and raising are both accepted; a crash or another type of exception is not.
    cByteMutator mutator(133u);
    for (int i = 0; i < 500; ++i)
    {
        cModelMakeup any;
        cModelFileLoadMem file(mutator.Mutate(bytes, {0, 1, 0xFFFF}, {}));
        try
        {
            any.Load(&file);
        }
        catch (const cBackTraceException&)
        {
            cDebugSystem::EnableMsgStorage(0);
        }
    }
}

TEST_F(Makeup, LevelsShareMeshesAndKeepTheirOrder)
{
    cModelLOD* a = snew<cModelLOD>();
    cModelLOD* b = snew<cModelLOD>();
    cMesh* shared = QuadMesh();
    a->AddMesh(shared);
    EXPECT_EQ(shared->GetParent(), a);
    // AddMesh takes over a reference and adds none, so the second level needs one of its own. The
    // count goes from 1 to 2 here and back to 1 when a is destroyed.
    shared->AddRef();
    b->AddMesh(shared);
    a->Destroy();
    // Release only counts down: at 0 the mesh still exists, and AddRef puts back the reference
    // that b gives up in Destroy.
    EXPECT_EQ(shared->Release(), 0) << "b's reference was the last";
    shared->AddRef();
    b->Destroy();   // the mesh goes with the second level (sanitizers check)

    cModelLOD level;
    cMesh* m[3] = {QuadMesh(), QuadMesh(), QuadMesh()};
    for (cMesh* mesh : m)
        level.AddMesh(mesh);
    // Removal closes the gap, so m[2] moves from index 2 to 1. The removed mesh is not destroyed
    // with it; the test does that itself.
    level.RemoveMesh(m[1]);
    ASSERT_EQ(level.GetMeshCount(), 2);
    EXPECT_EQ(level.GetMesh(0), m[0]);
    EXPECT_EQ(level.GetMesh(1), m[2]);
    level.RemoveMesh(m[1]);
    EXPECT_EQ(level.GetMeshCount(), 2) << "not in the level";
    m[1]->Destroy();
    cModelLOD single;
    cMesh* only = QuadMesh();
    single.AddMesh(only);
    single.RemoveMesh(only);
    EXPECT_EQ(single.GetMeshCount(), 0);
    only->Destroy();
}

TEST_F(Makeup, LevelRecords)
{
    cModelLOD empty;
    cModelFileSaveMem out;
    empty.Save(&out);
    // 2 bytes of type, 4 of distance, which is -1 until set, and 2 of mesh count: the first mesh
    // of a filled level therefore starts at offset 8.
    EXPECT_EQ(out.Bytes(), cByteBuilder().Le16(0x948B).F32(-1.0f).Le16(0).Bytes());

    cMeshScene scene;
    cModelLOD* level = snew<cModelLOD>();
    level->SetSkin(&scene.m_skin);
    level->SetDistance(25.0f);
    cTestMeshRigid* mesh = snew<cTestMeshRigid>();
    mesh->Fill(QuadSpec());
    level->AddMesh(mesh);
    cModelFileSaveMem saved;
    level->Save(&saved);
    cModelFileLoadMem in(saved.Bytes(), "level.skin");
    // CreateInstance uses up the type at the front of the record to pick the class; Load then goes
    // on from there in the same file.
    cModelLOD* loaded = CreateInstance<cModelLOD>(&in);
    ASSERT_NE(loaded, nullptr);
    loaded->SetSkin(&scene.m_skin);
    loaded->Load(&in);
    EXPECT_EQ(loaded->GetDistance(), 25.0f);
    ASSERT_EQ(loaded->GetMeshCount(), 1);
    EXPECT_EQ(loaded->GetMesh(0)->GetParent(), loaded);
    cModelFileSaveMem again;
    loaded->Save(&again);
    EXPECT_EQ(again.Bytes(), saved.Bytes());
    cModelLOD* clone = loaded->Clone(&scene.m_skin);
    EXPECT_EQ(clone->GetMeshCount(), 1);
    EXPECT_EQ(clone->GetMesh(0)->GetOriginal(), loaded->GetMesh(0));
    clone->Destroy();
    loaded->Destroy();
    level->Destroy();

    // A mesh type that names no class, and every cut, fail cleanly.
    std::string bytes = saved.Bytes();
    std::string unknown = bytes;
    // Overwrites the 16-bit type of the first mesh, right behind the level's own 8 bytes.
    unknown[8] = char(0x42), unknown[9] = char(0x42);
    // Starts at 2 because CreateInstance needs the whole type to give a level. The one input
    // skipped is the intact record; the full one with the unknown type stays in.
    for (size_t n = 2; n <= bytes.size(); ++n)
        for (const std::string& b : {bytes.substr(0, n), unknown.substr(0, n)})
        {
            if (b == bytes)
                continue;
            cModelFileLoadMem file(b, "level.skin");
            cModelLOD* l = CreateInstance<cModelLOD>(&file);
            try
            {
                l->Load(&file);
            }
            catch (const cBackTraceException&)
            {
                cDebugSystem::EnableMsgStorage(0);
            }
            // Runs after a failed Load too, so a half loaded level must still be destroyable.
            l->Destroy();
            EXPECT_EQ(file.m_nOverreads, 0u);
        }
    EXPECT_NE(LogText().find("Mesh type 4242 of a level of detail"), std::string::npos);
}
