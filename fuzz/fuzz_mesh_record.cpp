// libFuzzer harness of mesh records: the input is one typed mesh record
// (u16 type id first) as a level of detail reads it from a skin file: the
// mesh is made from the id through the model-file form of CreateInstance,
// placed in a level whose skin and model definition hold a three-bone
// skeleton, and loaded. Each input either fails with the engine error or
// gives a mesh that answers every query (vertices, skinned vertices, ray
// and free-line tests, boxes, chunk building, cloning) and is drawn through
// the renderers the choice gives it with and without hardware transform and
// lighting (the tests' recording backend), decal mesh included; nothing is
// read outside the input, nothing leaks, no device buffer is left behind,
// and what the mesh saves loads again and saves the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/memory.h"
#include "fuzz_support.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/mesh_blended.h"
#include "model/model_def.h"
#include "model/model_file.h"
#include "model/model_lod.h"
#include "model/model_skin.h"
#include "model_file_memory.h"
#include "platform/message_box.h"
#include "recording_render.h"
#include "world/decal.h"

namespace {

const char* const kBoneNames[] = {"Root", "Upper", "Lower"};

// A model definition with the skeleton Root -> Upper -> Lower, its skin and
// a level the meshes are placed in; made once.
struct tScene
{
    cModelDef def;
    cModelSkin skin{&def};
    cModelLOD level;
    cBoneSkeleton* skeleton = nullptr;

    tScene()
    {
        level.SetSkin(&skin);
        skin.SetName("fuzz/mesh.skin");
        skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        def.SetBoneSkel(skeleton);
        cBoneStatic* parent = nullptr;
        for (int i = 0; i < 3; ++i)
        {
            cBone* bone = snew<cBone>();
            skeleton->AddBone(bone);
            bone->SetBoneSkel(skeleton);
            bone->SetName(kBoneNames[i]);
            if (parent)
                parent->AddChild(bone);
            bone->SetPosRel(tVect3(i == 2 ? 1.0f : 0.0f, 0, i == 0 ? 5.0f : 0.0f));
            parent = bone;
        }
        skeleton->Rebuild();
        skeleton->GetBone(1)->SetRotRel(tVect3(0, 0, 30));
        skeleton->GetBone(2)->SetRotRel(tVect3(0, 0, 60));
    }
};

tScene& Scene()
{
    static tScene* scene = new tScene();
    return *scene;
}

// The renderer and the decal manager every input draws through; made once.
cRecordingRender& Recorder()
{
    static cRecordingRender* recorder = [] {
        cRecordingRender* r = new cRecordingRender();
        r->Init(nullptr, tRenderParam());
        render = r;
        decalManager = new cDecalManager();
        tDecalStyle* style = snew<tDecalStyle>();
        *style = tDecalStyle{3, -1, 0.0f, 0.0f, 1.0f, 1.0f, 1.5f, 1.5f, 0, 0, -1.0f};
        decalManager->GetStyles().Add(&style);
        return r;
    }();
    return *recorder;
}

// The mesh drawn through the renderer the choice gives it with hardware
// transform and lighting and without, shadow included, and a decal mesh
// made for it, given decals at its first vertices and drawn.
void Draw(cMesh* mesh, tMeshBones bones)
{
    cRecordingRender& recorder = Recorder();
    for (int tnl : {1, 0})
    {
        recorder.SetTnl(tnl);
        try
        {
            mesh->CreateMeshRenderer();   // raises for a bone the skeleton lacks or a strip the device takes as a list
            mesh->Draw(0, bones);
            m4x4 shadow = i4x4;
            mesh->DrawShadowed(0, bones, shadow, 0);
        }
        catch (const cBackTraceException&)
        {
        }
    }
    cMesh* decals = mesh->CreateDecalMesh(4, 0xFFFF);
    if (decals)
    {
        for (uint16_t v = 0; v < mesh->GetVertCount() && v < 4; ++v)
            decals->AddDecal(mesh->GetVertPos(v), mesh->GetVertNor(v), 0, bones, -1);
        decals->Draw(0, bones);
        decals->Destroy();
    }
    recorder.m_drawMeshes.clear();
    recorder.m_drawBuffers.clear();
    recorder.m_bufferCreates.clear();
    recorder.m_locks.clear();
    recorder.m_calls.clear();
}

// The mesh of a record, or null for an unregistered type id; raises on a
// broken record (the mesh is destroyed first). overreads counts bytes asked
// for past the input.
cMesh* Load(const std::string& bytes, unsigned& overreads)
{
    cModelFileLoadMem file(bytes, "fuzz/mesh.skin");
    cMesh* mesh = nullptr;
    try
    {
        mesh = CreateInstance<cMesh>(&file);
        if (mesh)
        {
            mesh->SetParent(&Scene().level);
            mesh->Load(&file);
        }
    }
    catch (...)
    {
        overreads = file.m_nOverreads;
        if (mesh)
            mesh->Destroy();
        throw;
    }
    overreads = file.m_nOverreads;
    return mesh;
}

std::string Save(const cMesh* mesh)
{
    cModelFileSaveMem out;
    mesh->Save(&out);
    return out.Bytes();
}

void Query(cMesh* mesh)
{
    tScene& scene = Scene();
    for (unsigned i = 0; i < scene.skeleton->GetBoneCount(); ++i)
        scene.skeleton->GetBone(int(i))->SetInitBound(tAABB(-1, -1, -1, 2, 2, 1));
    const tMeshBones bones = scene.skeleton->GetBoneArray();
    float sum = 0;
    for (unsigned v = 0; v < mesh->GetVertCount(); ++v)
    {
        const uint16_t i = uint16_t(v);
        sum += mesh->GetVertPos(i).x + mesh->GetVertNor(i).y + mesh->GetVertTex(i).x + float(mesh->GetVertCol(i) & 1);
        sum += mesh->GetVertPos(bones, i).z + mesh->GetVertNor(bones, i).z;
    }
    try
    {
        mesh->CreateMeshRenderer();   // a bone the skeleton lacks raises
    }
    catch (const cBackTraceException&)
    {
    }
    Draw(mesh, bones);
    const tVect3 from[] = {{0.5f, 0.5f, 20}, {0.3f, 0.6f, 2}, {-3, -3, -3}};
    const tVect3 to[] = {{0.5f, 0.5f, -20}, {0.3f, 0.6f, -2}, {3, 3, 3}};
    for (int k = 0; k < 3; ++k)
    {
        tVect3 hit(0, 0, 0), normal(0, 0, 0);
        sum += float(mesh->RayHit(from[k], to[k], hit, normal, bones));
        sum += float(mesh->RayHit(from[k], to[k], hit, normal, nullptr));
        sum += float(mesh->Point2Point(from[k], to[k], bones));
    }
    mesh->GenerateBoundingBoxes();
    mesh->UpdateBoundingBoxes(bones);
    if (mesh->IsKindOf(cMeshBlended::m_replModel))
    {
        try
        {
            static_cast<cMeshBlended*>(mesh)->GenerateMeshChunks();   // links it refuses raise
        }
        catch (const cBackTraceException&)
        {
        }
    }
    cMesh* clone = mesh->Clone(&scene.level);
    clone->Destroy();
    volatile float sink = sum;
    (void)sink;
}

// A mesh record written field by field with the engine's model-file writer.
std::string Record(const char* type, int bones, int shape)
{
    cModelFileSaveMem out;
    cModelReplicator::Find(type)->WriteType(&out);
    out.WriteU16(1);
    out.WriteU16(MESHFLAG_SHADOW);
    out.WriteU16(0);
    out.WriteU16(uint16_t(bones));
    for (int k = 0; k < bones; ++k)
        out.WriteString(kBoneNames[k]);
    const bool prelit = std::string(type) == "MeshBlendedPrelit" || std::string(type) == "MeshRigidPrelit";
    const uint16_t verts = 6;
    const std::vector<uint16_t> list = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    const std::vector<uint16_t> strip = {0, 1, 2, 3, 4, 5};
    const std::vector<uint16_t>& indices = shape ? strip : list;
    out.WriteU16(verts);
    out.WriteU16(1);
    out.WriteU16(uint16_t(indices.size()));
    for (uint16_t v = 0; v < verts; ++v)
    {
        out.WriteVect3(tVect3(float(v / 2), float(v % 2), 5));
        out.WriteVect3(tVect3(0, 0, 1));
        if (prelit)
            out.WriteU32(0xFF808080u);
        out.WriteF32(0.5f * float(v / 2));
        out.WriteF32(float(v % 2));
    }
    out.WriteU16(shape ? RENDER_PRIMITIVE_TRIANGLESTRIP : RENDER_PRIMITIVE_TRIANGLELIST);
    out.WriteU16(uint16_t(indices.size()));
    for (uint16_t i : indices)
        out.WriteU16(i);
    for (int k = 0; k < bones; ++k)
    {
        out.WriteVect3(tVect3(0, 0, 0));
        out.WriteVect3(tVect3(1, 1, 0));
    }
    for (uint16_t v = 0; v < verts; ++v)
    {
        const int column = v / 2;
        out.WriteF32(column == 1 && bones > 1 ? 0.5f : 1.0f);
        out.WriteU16(uint16_t(bones == 0 ? int(MESH_NO_BONE) : bones > 1 && column == 2 ? 1 : 0));
        out.WriteU16(uint16_t(bones > 1 && column == 1 ? 1 : int(MESH_NO_BONE)));
    }
    out.WriteU16(0);
    return out.Bytes();
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    SetMessageBoxAnswer(IDNO);
    std::vector<std::string> seeds;
    const struct
    {
        const char* type;
        int bones, shape;
    } kinds[] = {{"MeshBlended", 2, 0},     {"MeshBlended", 3, 1},    {"MeshBlendedPrelit", 1, 0},
                 {"MeshBlended", 0, 0},     {"MeshRigid", 1, 0},      {"MeshRigidPrelit", 1, 1}};
    for (const auto& k : kinds)
    {
        // Through the mesh itself: loaded, its chunks built, saved.
        unsigned overreads = 0;
        cMesh* mesh = Load(Record(k.type, k.bones, k.shape), overreads);
        mesh->CreateMeshRenderer();
        if (mesh->IsKindOf(cMeshBlended::m_replModel))
            static_cast<cMeshBlended*>(mesh)->GenerateMeshChunks();
        mesh->GenerateBoundingBoxes();
        seeds.push_back(Save(mesh));
        mesh->Destroy();
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetMessageBoxAnswer(IDNO);   // a failed assertion (a type of another family) raises
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    unsigned overreads = 0;
    cMesh* mesh = nullptr;
    try
    {
        mesh = Load(bytes, overreads);
    }
    catch (const cBackTraceException&)
    {
        if (overreads)
            FuzzFail("a refused mesh record was read past its end");
        FuzzEndInput();
        return 0;
    }
    if (overreads)
        FuzzFail("a mesh record was read past its end");
    if (!mesh)
    {
        FuzzEndInput();
        return 0;
    }
    Query(mesh);
    const std::string saved = Save(mesh);
    try
    {
        cMesh* again = Load(saved, overreads);
        if (!again)
            FuzzFail("a saved mesh has no type");
        try
        {
            again->CreateMeshRenderer();
        }
        catch (const cBackTraceException&)
        {
        }
        if (Save(again) != saved)
            FuzzFail("a saved mesh did not save the same after loading");
        again->Destroy();
    }
    catch (const cBackTraceException&)
    {
        FuzzFail("a saved mesh did not load back");
    }
    mesh->Destroy();
    if (Recorder().GetBuffersCount())
        FuzzFail("a renderer left device buffers behind");
    FuzzEndInput();
    return 0;
}
