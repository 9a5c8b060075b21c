// The stream-data mesh: its record through a stream class of the tests,
// the bone table, the shown-bone mask and the failures.
#include <gtest/gtest.h>

#include <cstring>

#include "byte_builder.h"
#include "math/constants.h"
#include "core/strings.h"
#include "mesh_test_support.h"
#include "model/mesh_rsd.h"
#include "model/model_lod.h"
#include "model_test_support.h"
#include "render/render_pipeline_replicator.h"
#include "render/rsd.h"
#include "render/rsd_manager.h"

namespace {

// A geometry stream of the tests: bones set by hand; Draw records its arguments.
class cTestGeometry : public cRSDGeometry
{
public:
    // The same string is registered with s_testGeometry and written into the records, where the
    // loader looks the class up by it, so they must agree.
    const char* GetName() const override { return "TestGeometryRSD"; }
    // The cast to cRSD comes first so that the void pointer holds the address of the cRSD base,
    // which is what a reader of a cRSD expects.
    static void* InstanceFunction() { return static_cast<cRSD*>(snew<cTestGeometry>()); }
    // Gives bone i a unit box starting at x = i, so a box found later tells which bone it came
    // from.
    void SetBones(std::initializer_list<const char*> names)
    {
        // Must come first: it provides the name and bounds arrays that the loop fills.
        AllocBones(int(names.size()));
        int i = 0;
        for (const char* n : names)
        {
            m_ppBoneNames[i] = sstrdup(n);
            m_pBoneBounds[i] = tAABB(float(i), 0, 0, float(i) + 1, 1, 1);
            ++i;
        }
    }
    // The stream sits inside the mesh, out of the tests' reach, so the arguments go to statics.
    // Entry 1 of both matrix lists is read, so a mesh drawn here needs at least two bones.
    void Draw(int shader, const m4x4* const* tms, const m4x4* const* inv, const unsigned int* mask) override
    {
        s_shader = shader;
        s_mask[0] = mask[0], s_mask[1] = mask[1];
        s_tm1 = tms[1];
        s_inv1 = inv[1];
        ++s_draws;
    }
    // The counter is not reset between tests; compare it with a value taken before the draw.
    static int s_shader, s_draws;
    static unsigned s_mask[2];
    // The addresses are kept, not the matrices, so a test can check which matrix was passed, but
    // must look while it still exists.
    static const m4x4* s_tm1;
    static const m4x4* s_inv1;
};
int cTestGeometry::s_shader = 0, cTestGeometry::s_draws = 0;
unsigned cTestGeometry::s_mask[2] = {0, 0};
const m4x4* cTestGeometry::s_tm1 = nullptr;
const m4x4* cTestGeometry::s_inv1 = nullptr;

// Registers the class under its name during static initialisation, before a test asks for it.
cRenderPipelineReplicator s_testGeometry("TestGeometryRSD", cTestGeometry::InstanceFunction);

class MeshRSD : public cModelTest
{
protected:
    void SetUp() override
    {
        cModelTest::SetUp();
        rsdManager = snew<cRSDManager>();
    }
    // Reverses SetUp: the stream manager goes before the base fixture is taken down.
    void TearDown() override
    {
        quietsdelete(rsdManager);
        cModelTest::TearDown();
    }
};

// A stream mesh of the scene's level with the three bones.
cMeshRSD* StreamMesh(cMeshScene& scene, std::initializer_list<const char*> bones)
{
    cMeshRSD* mesh = CreateInstance<cMeshRSD>(cMeshRSD::m_replModel);
    mesh->SetParent(scene.Level());
    // Build the stream by hand: a record of the test class read back.
    cTestGeometry proto;
    // The stream saves to a FILE, so its bytes take a detour through a temporary file to end up in
    // a string.
    proto.SetBones(bones);
    FILE* scratch = tmpfile();
    proto.Save(scratch);
    // Taken before the rewind, while the position still equals the number of bytes written.
    const long size = ftell(scratch);
    rewind(scratch);
    std::string block(size_t(size), '\0');
    EXPECT_EQ(fread(&block[0], 1, block.size(), scratch), block.size());
    fclose(scratch);
    // The record is shader index 7, flags 0x0100, a zero word, the terminated class name and then
    // the stream's own bytes.
    cModelFileLoadMem in(cByteBuilder().Le16(7).Le16(0x0100).Le16(0).Str("TestGeometryRSD").Raw(block).Bytes(),
                         "rsd.skin");
    mesh->Load(&in);
    // The load must consume the record exactly; bytes left over would shift whatever follows it in
    // a larger file.
    EXPECT_EQ(in.GetPos(), in.GetSize());
    return mesh;
}

}   // namespace

TEST_F(MeshRSD, RecordRoundTripsAndTheMaskFollowsShownBones)
{
    cMeshScene scene;
    cMeshRSD* mesh = StreamMesh(scene, {"Root", "Upper", "Lower"});
    EXPECT_EQ(mesh->GetShaderIndex(), 7);
    EXPECT_EQ(mesh->GetFlags(), 0x0100);
    cModelFileSaveMem out;
    mesh->Save(&out);
    cModelFileLoadMem in(out.Bytes(), "rsd.skin");
    cMesh* again = CreateInstance<cMesh>(&in);
    ASSERT_NE(again, nullptr);
    again->SetParent(scene.Level());
    again->Load(&in);
    cModelFileSaveMem out2;
    again->Save(&out2);
    EXPECT_EQ(out2.Bytes(), out.Bytes());
    again->Destroy();

    // Matches the stream's bone names with the skeleton, so the bone indices are asked for after
    // it.
    mesh->CreateMeshRenderer();
    EXPECT_EQ(mesh->GetBoneCount(), 3);
    EXPECT_EQ(mesh->GetBone(1), 1);
    // Hides Upper, stream bone 1. The mask becomes 0x5: bits 0 and 2 set for Root and Lower, bit 1
    // clear. Its matrix is still passed.
    scene.m_pUpper->ResetFlag(1);
    mesh->Draw(4, scene.Bones());
    EXPECT_EQ(cTestGeometry::s_shader, 4);
    EXPECT_EQ(cTestGeometry::s_mask[0], 0x5u);
    EXPECT_EQ(cTestGeometry::s_mask[1], 0u);
    EXPECT_EQ(cTestGeometry::s_tm1, &scene.m_pUpper->GetTM());

    // A clone draws through its source's stream.
    cMesh* clone = mesh->Clone(scene.Level());
    const int draws = cTestGeometry::s_draws;
    clone->Draw(2, scene.Bones());
    EXPECT_EQ(cTestGeometry::s_draws, draws + 1);
    // The clone goes first because it draws through the stream of its source.
    clone->Destroy();

    // The stream's boxes reach the bones' initial bounds.
    mesh->UpdateBoundingBoxes(scene.Bones());
    tAABB box;
    scene.m_pLower->GetInitBound(box);
    // Lower is the third name, so SetBones gave it the box that starts at x = 2.
    EXPECT_EQ(box.min.x, 2.0f);
    mesh->Destroy();
    EXPECT_EQ(rsdManager->GetNumInstances(), 0);
}

TEST_F(MeshRSD, MissingBonesGetIdentityAndAClearBit)
{
    cMeshScene scene;
    cMeshRSD* mesh = StreamMesh(scene, {"Root", "Nowhere"});
    mesh->CreateMeshRenderer();
    EXPECT_EQ(mesh->GetBone(1), MESH_NO_BONE);
    mesh->Draw(0, scene.Bones());
    EXPECT_EQ(cTestGeometry::s_mask[0], 0x1u);
    // The contents are compared because what matters is that a bone without a match gets an
    // identity matrix, wherever that is stored.
    EXPECT_EQ(memcmp(cTestGeometry::s_tm1, &i4x4, sizeof(m4x4)), 0);
    mesh->Destroy();
}

TEST_F(MeshRSD, BrokenRecordsFail)
{
    cMeshScene scene;
    // In turn: a class name that nobody registered, a stream cut after its first 32-bit field, a
    // second field of 1000 with no data behind it, and a record that ends before the class name.
    const std::string cases[] = {
        cByteBuilder().Le16(0).Le16(0).Le16(0).Str("NoSuchStream").Bytes(),
        cByteBuilder().Le16(0).Le16(0).Le16(0).Str("TestGeometryRSD").Le32(0).Bytes(),
        cByteBuilder().Le16(0).Le16(0).Le16(0).Str("TestGeometryRSD").Le32(0).Le32(1000).Bytes(),
        cByteBuilder().Le16(0).Le16(0).Bytes(),
    };
    for (const std::string& bytes : cases)
    {
        cMeshRSD* mesh = CreateInstance<cMeshRSD>(cMeshRSD::m_replModel);
        mesh->SetParent(scene.Level());
        cModelFileLoadMem in(bytes, "rsd.skin");
        EXPECT_THROW(mesh->Load(&in), cBackTraceException);
        cDebugSystem::EnableMsgStorage(0);
        // The load has to notice the short input before it reads, not by running past the end.
        EXPECT_EQ(in.m_nOverreads, 0u);
        mesh->Destroy();
    }
    EXPECT_NE(LogText().find("Stream Data class is not register 'NoSuchStream'\n"), std::string::npos);
    // A failed load must not leave a stream behind in the manager.
    EXPECT_EQ(rsdManager->GetNumInstances(), 0);
}
