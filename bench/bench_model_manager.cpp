// The model manager: a cold-cache GetModel of a sample model (40 bones,
// about 1 MB of meshes, a skin and an animation pak) from loose files, from
// a stored ZIP pak and from a deflated one, beside the raw read of the same
// bytes (read(2) of the loose files; zlib inflate of the deflated members);
// and 2,000 static models queued and flushed beside a std::stable_sort by
// mesh of the same entries drawn in that order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_temp_folder.h"
#include "core/debug_system.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "model/anim_keyframe.h"
#include "model/anim_math.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/mesh.h"
#include "model/mesh_rigid.h"
#include "model/model.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"
#include "model/model_def.h"
#include "model/model_lod.h"
#include "model/model_makeup.h"
#include "model/model_manager.h"
#include "model/model_part.h"
#include "model/model_skin.h"
#include "model/model_static.h"
#include "model_file_memory.h"
#include "render/shader_manager.h"
#include "test_pak_writers.h"

namespace {

// Builds one sample on first use, lays it out on disk in three forms, and times loading and
// drawing it. Sample() makes the files through the engine's own Save calls; the load benchmarks
// read them back through a file manager opened on one layout, or directly with ReadDisk. The two
// static benchmarks share the models kept by Scene(), which needs the loose files from Sample().
// State passes through the globals shaderManager, fileManager and modelManager, so both the order
// of setup and the order of registration at the end matter.
const int kBones = 40;
const int kVerts = 800;     // per mesh, one mesh per bone: 40 x (25.6 KB + indices)
const int kStatics = 2000;

// Collects the file in 64 KB chunks until read returns 0 at the end, so an empty file gives an
// empty string. A file that cannot be opened aborts the run.
std::string ReadDisk(const std::string& path)
{
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        abort();
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;)
        bytes.append(buffer, size_t(n));
    close(fd);
    return bytes;
}

// Replaces any existing file; a failed open or a short fwrite aborts the run.
void WriteDisk(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        abort();
    fclose(f);
}

// A rigid mesh record of a grid of kVerts vertices on one bone.
cMesh* GridMesh(int bone, cModelLOD* level)
{
    // The record is written by hand in the order in which Load takes it back below, so a field
    // added, dropped or moved here must match the loader of cMeshRigid.
    cModelFileSaveMem out;
    cMeshRigid::m_replModel.WriteType(&out);
    out.WriteU16(0);   // shader index
    out.WriteU16(0);
    out.WriteU16(0);
    out.WriteU16(1);
    // The bone is stored by name, so this pattern must stay the same as the names "B0" to "B39"
    // given in BuildDef.
    out.WriteString(("B" + std::to_string(bone)).c_str());
    // 800 / 40 gives 20 rows. kVerts should stay a multiple of 40: with 810 there would still be
    // 20 rows, and the last 10 vertices would be in no triangle.
    const int side = 40, rows = kVerts / side;
    std::vector<uint16_t> indices;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < side; ++c)
        {
            // Each grid cell becomes two triangles: b is right of a, d is one row on, and e is the
            // corner opposite a. The first cell gives 0, 1, 41 and 0, 41, 40. The 19 x 39 cells
            // make 4,446 indices, the largest being 799, so 16 bits are enough.
            const uint16_t a = uint16_t(r * side + c), b = uint16_t(a + 1), d = uint16_t(a + side), e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    out.WriteU16(uint16_t(kVerts));
    out.WriteU16(1);
    out.WriteU16(uint16_t(indices.size()));
    for (int v = 0; v < kVerts; ++v)
    {
        // A vertex takes 32 bytes: position, normal and two texture coordinates. Vertex 41 is
        // column 1 of row 1, so it lies at (0.01, 0.01, 0) with coordinates (0.025, 0.05).
        out.WriteVect3(tVect3(float(v % side) * 0.01f, float(v / side) * 0.01f, 0));
        out.WriteVect3(tVect3(0, 0, 1));
        out.WriteF32(float(v % side) / side);
        out.WriteF32(float(v / side) / rows);
    }
    out.WriteU16(RENDER_PRIMITIVE_TRIANGLELIST);
    out.WriteU16(uint16_t(indices.size()));
    for (uint16_t i : indices)
        out.WriteU16(i);
    for (int k = 0; k < 6; ++k)
        out.WriteF32(k < 3 ? 0.0f : 0.4f);
    cModelFileLoadMem in(out.Bytes(), "grid");
    // CreateInstance picks the class from the type that WriteType put first in the stream; Load
    // then goes on from there, so the two calls cannot be swapped.
    cMesh* mesh = CreateInstance<cMesh>(&in);
    mesh->SetParent(level);
    mesh->Load(&in);
    return mesh;
}

// Makes a single chain of bones, each the child of the one before and 0.1 above it, so B39 rests
// at a height of 3.9. One part, "body", starts at B0. The caller owns the result and frees it with
// sdelete.
cModelDef* BuildDef()
{
    cModelDef* def = snew<cModelDef>();
    cBoneSkeleton* skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    def->SetBoneSkel(skeleton);
    cBone* parent = nullptr;
    for (int i = 0; i < kBones; ++i)
    {
        cBone* bone = snew<cBone>();
        skeleton->AddBone(bone);
        bone->SetBoneSkel(skeleton);
        bone->SetName(("B" + std::to_string(i)).c_str());
        if (parent)
            parent->AddChild(bone);
        bone->SetPosRel(i ? tVect3(0, 0.1f, 0) : tVect3(0, 0, 0));
        bone->SetRotRel(tVect3(0, 0, 0));
        bone->SetScaleRel(tVect3(1, 1, 1));
        parent = bone;
    }
    // Masks and the rebuild come after the loop because they work on the whole tree, with its
    // links and poses set.
    skeleton->GetBone(0)->BuildMasks();
    skeleton->Rebuild();
    cModelPart* part = CreateInstance<cModelPart>(cModelPart::m_replModel);
    part->SetName("body");
    part->SetBase("B0");
    def->AddPart(part);
    // BuildPak sizes its pools and its loops from the bone count of part 0, so the bones have to
    // be gathered before the definition is handed on.
    def->GetPart(0)->GatherBones(def, 0);
    return def;
}

// Fills a pak with two looping one-second animations, "idle" and "walk", both for part 0, with a
// position and a rotation channel for each bone of the part.
cModelAnimPak* BuildPak(cModelDef* def)
{
    const int keys = 30;
    cModelAnimPak* pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    pak->SetName("walk.pak");
    const unsigned bones = def->GetPart(0)->GetBoneCount();
    // Room for both animations: 3 floats per position key here and 4 16-bit values per rotation
    // key below. With 40 bones that is 7,200 and 9,600 entries. The leading 2 has to follow the
    // count of the animation loop.
    pak->GetPool32().SetSize(2 * bones * 3u * keys);
    pak->GetPool16().SetSize(2 * bones * 4u * keys);
    // The canvas is shared static state: it is set before any key frame is created and cleared
    // after the last one, so that later animations are not tied to this pak.
    cModelAnim::SetAnimCanvas(pak);
    for (int a = 0; a < 2; ++a)
    {
        cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        anim->SetName(a ? "walk" : "idle");
        anim->SetLength(1.0f);
        anim->SetLoopable(1);
        anim->SetSpeedFactor(1.0f);
        anim->Create(uint16_t(bones));
        for (unsigned b = 0; b < bones; ++b)
        {
            cAnimKeyFrame* control = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
            control->SetParent(anim);
            control->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, keys, keys);
            for (int k = 0; k < keys; ++k)
            {
                // h is half the turning angle, since the quaternion is (sin h, 0, 0, cos h), a
                // turn about x. The last "walk" key has h = 2 * 0.01 * 29 = 0.58, a turn of 1.16
                // radians; "idle" turns half as far.
                const double h = (a + 1) * 0.01 * k;
                control->GetPosChannel()[k] = tVect3(0, 0.1f, 0);
                control->GetRotChannel()[k] = PackQuat(tQuat(float(std::sin(h)), 0, 0, float(std::cos(h))));
            }
            anim->SetControl(int(b), control);
        }
        pak->AddAnim(0, anim);
    }
    cModelAnim::ClearAnimCanvas();
    return pak;
}

// The three vectors run in parallel: index i is the same file in each. total sums the plain sizes,
// not the deflated ones.
struct tSample
{
    std::string root;
    std::vector<std::string> names;    // m/bench.model, m/bench.skin, m/walk.pak
    std::vector<std::string> bytes;
    std::vector<std::string> deflated;
    size_t total = 0;
};

// The static initialiser runs once, in whichever benchmark asks first, and each caller asks before
// its timed loop, so building the files is not measured.
tSample& Sample()
{
    static tSample sample = [] {
        tSample s;
        s.root = BenchTempFolder();
        cDebugSystem::SetLogFile((s.root + "/debug.log").c_str());
        cDebugSystem::Init();
        // Makeups precache their shaders: a model's paks load only when they do.
        shaderManager = snew<cShaderManager>();
        // The function name must equal the one passed to AddShader below.
        shaderManager->ExecuteBuffer("function BenchShader()\nBeginShader()\nEndShader()\nend\n");
        for (const char* dir : {"/loose", "/loose/m", "/stored", "/deflated"})
            mkdir((s.root + dir).c_str(), 0755);
        cModelDef* def = BuildDef();
        const std::string m = s.root + "/loose/m/";
        def->Save((m + "bench.model").c_str());
        {
            // The skin refers to the definition, and this block ends its life before sdelete(def)
            // further down.
            cModelSkin skin(def);
            cModelMakeup* makeup = skin.CreateMakeup();
            makeup->SetName("Default");
            makeup->AddShader("BenchShader");
            cModelLOD* level = CreateInstance<cModelLOD>(cModelLOD::m_replModel);
            skin.AddLOD(level);
            for (int b = 0; b < kBones; ++b)
                level->AddMesh(GridMesh(b, level));
            skin.Save((m + "bench.skin").c_str(), "bench.model");
        }
        cModelAnimPak* pak = BuildPak(def);
        pak->Save((m + "walk.pak").c_str());
        pak->Destroy();
        sdelete(def);
        std::vector<tZipItem> stored, deflated;
        for (const char* name : {"m/bench.model", "m/bench.skin", "m/walk.pak"})
        {
            s.names.push_back(name);
            s.bytes.push_back(ReadDisk(s.root + "/loose/" + name));
            s.deflated.push_back(RawDeflate(s.bytes.back()));
            s.total += s.bytes.back().size();
            // 0 and 8 are the ZIP method numbers for stored and deflated. Both archives get the
            // same names and contents, so only the method differs.
            stored.push_back({name, s.bytes.back(), 0, false});
            deflated.push_back({name, s.bytes.back(), 8, false});
        }
        WriteDisk(s.root + "/stored/bench.zip", BuildZip(stored));
        WriteDisk(s.root + "/deflated/bench.zip", BuildZip(deflated));
        fprintf(stderr, "sample: %zu bytes in 3 files\n", s.total);
        return s;
    }();
    return sample;
}

// A skin path, then a pak name after the comma. The model file is not named here; its name was
// given to skin.Save.
const char* const kName = "/m/bench.skin,walk.pak";

// Opens the file manager on one layout outside the timing. Each iteration then uses a new manager,
// so no model is left over from the last one; creating and deleting that manager is part of the
// measured time.
void ColdGetModel(benchmark::State& state, const char* folder)
{
    tSample& s = Sample();
    InitPakFileManager(".zip", 2);
    fileManager->AddHomeDirectory((s.root + folder).c_str(), 0);
    for (auto _ : state)
    {
        cModelManager* manager = snew<cModelManager>();
        modelManager = manager;
        cModel* model = manager->GetModel(kName, 0x2);
        if (!model)
            state.SkipWithError("no model");
        manager->RemoveModel(model, 1);
        modelManager = nullptr;
        sdelete(manager);
    }
    DonePakFileManager();
    // Counts the plain size for all three layouts, so the rates can be compared even when fewer
    // bytes are read from the deflated archive.
    state.SetBytesProcessed(int64_t(state.iterations() * s.total));
}

void BM_GetModelLoose(benchmark::State& state) { ColdGetModel(state, "/loose"); }
void BM_GetModelStoredPak(benchmark::State& state) { ColdGetModel(state, "/stored"); }
void BM_GetModelDeflatedPak(benchmark::State& state) { ColdGetModel(state, "/deflated"); }

void BM_RawRead(benchmark::State& state)
{
    tSample& s = Sample();
    for (auto _ : state)
        for (const std::string& name : s.names)
            benchmark::DoNotOptimize(ReadDisk(s.root + "/loose/" + name));
    state.SetBytesProcessed(int64_t(state.iterations() * s.total));
}

// Reads the loose files for the disk cost, then inflates the deflated copies already held in
// memory. The output buffer lives outside the loop, so its storage is reused.
void BM_RawReadInflate(benchmark::State& state)
{
    tSample& s = Sample();
    std::vector<unsigned char> out;
    for (auto _ : state)
        for (size_t i = 0; i < s.names.size(); ++i)
        {
            benchmark::DoNotOptimize(ReadDisk(s.root + "/loose/" + s.names[i]));
            out.resize(s.bytes[i].size());
            z_stream z{};
            // Negative window bits select raw deflate data without a zlib header, as ZIP members
            // hold it; 15 allows the full 32 KB window.
            inflateInit2(&z, -15);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.deflated[i].data()));
            z.avail_in = uInt(s.deflated[i].size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // The output buffer is exactly the plain size, so one call with Z_FINISH must reach
            // the end of the stream; any other result is reported as an error.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("inflate");
            inflateEnd(&z);
        }
    state.SetBytesProcessed(int64_t(state.iterations() * s.total));
}

// ---- static models -------------------------------------------------------------------------------

struct tStaticScene
{
    cModelManager* manager = nullptr;
    std::vector<cModelStatic*> models;
    std::vector<std::pair<cMesh*, cModelStatic*>> entries;
};

// Creates the models once and keeps them, with their managers, for the rest of the run.
tStaticScene& Scene()
{
    static tStaticScene scene = [] {
        tSample& s = Sample();
        tStaticScene t;
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory((s.root + "/loose").c_str(), 0);
        t.manager = snew<cModelManager>();
        modelManager = t.manager;
        t.manager->SetStaticModelCount(kStatics);
        t.manager->SetVisibleStaticModelCount(0xFFFF);
        for (int i = 0; i < kStatics; ++i)
        {
            cModelStatic* model = t.manager->GetModelStatic("/m/bench.skin", 0x2, nullptr);
            // Places the models in rows of 50: number 1,999 stands at x = 49, z = 39.
            model->SetPos(tVect3(float(i % 50), 0, float(i / 50)));
            t.models.push_back(model);
            cModelLOD* level = model->GetCurrentLOD();
            // A model without a current level adds no entries. The benchmarks use the number of
            // entries as their item count.
            for (unsigned m = 0; level && m < level->GetMeshCount(); ++m)
                t.entries.push_back({level->GetMesh(uint16_t(m)), model});
        }
        return t;
    }();
    // Set on every call, not just the first, because ColdGetModel leaves this global null.
    modelManager = scene.manager;
    return scene;
}

// Times both halves together: Draw queues the meshes of each model and FlushMeshes draws what was
// queued. An item is one mesh of one model.
void BM_StaticQueueFlush(benchmark::State& state)
{
    tStaticScene& t = Scene();
    for (auto _ : state)
    {
        for (cModelStatic* model : t.models)
            model->Draw(0);
        t.manager->FlushMeshes();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * t.entries.size()));
}

// Rebuilds the list in every iteration, as the queue has to be refilled too; clear() keeps the
// reserved storage, so the loop does not allocate for it.
void BM_StaticSortByMesh(benchmark::State& state)
{
    tStaticScene& t = Scene();
    std::vector<std::pair<cMesh*, cModelStatic*>> work;
    work.reserve(t.entries.size());
    for (auto _ : state)
    {
        work.clear();
        for (cModelStatic* model : t.models)
        {
            cModelLOD* level = model->GetCurrentLOD();
            for (unsigned m = 0; level && m < level->GetMeshCount(); ++m)
                work.push_back({level->GetMesh(uint16_t(m)), model});
        }
        // Orders by mesh address, which puts equal meshes side by side; being stable, the sort
        // keeps the models of one mesh in their original order.
        std::stable_sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& e : work)
        {
            // The bones come from the definition behind the skin, not from the model itself, so
            // they are placed for this model right before its mesh is drawn.
            e.second->PlaceSkeleton();
            cBoneSkeleton* skeleton = e.second->GetSkin()->GetModelDef()->GetBoneSkel();
            e.first->Draw(e.second->MeshShader(e.first), skeleton->GetBoneArray());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * t.entries.size()));
}

}   // namespace

// The cold loads are registered before the static benchmarks: each closes the file manager when
// done, while Scene() opens one and leaves it open.
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawReadInflate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetModelLoose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetModelStoredPak)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetModelDeflatedPak)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticQueueFlush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticSortByMesh)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
