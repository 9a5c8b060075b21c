// Processor skinning: cMRSW_Blended::Draw of a 12,000-vertex two-bone mesh
// (the first half of the vertices on one bone with weight 1.0, the second
// half blended) into a renderer whose DrawMesh discards, beside a plain loop
// doing the same blend on the same arrays (fixed layout, no virtual calls),
// and beside a memcpy of the same output bytes (memory bandwidth).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "math/constants.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/mesh_blended.h"
#include "model/mesh_renderer_soft.h"
#include "model/mesh_skinning.h"
#include "render/render.h"

namespace {

// Times one skinning job three ways on the same input: through the engine's renderer, in a plain
// loop, and as a bare copy. Data() builds the vertices, bone links, skeleton and matrices once,
// and all three benchmarks read them. The engine path wraps the arrays in a cBenchMesh and draws
// into a cDiscardRender installed in the global render, so no drawing cost is added. The count
// must be a multiple of 3 and fit in 16 bits, as the mesh stores its counts and indices in
// uint16_t.
constexpr int kVertices = 12000;

// A renderer that takes the draws and does nothing with them.
class cDiscardRender : public cRender
{
public:
    cDiscardRender() { CreateTables(); }
    void DrawMesh(void* vertices, int, unsigned short*, int, int, const m4x4&, int, _tRenderVertexType,
                  _tRenderPrimitive) override
    {
        // Makes the compiler treat the vertex pointer as used, although nothing is drawn.
        benchmark::DoNotOptimize(vertices);
    }
};

// A skinned mesh filled in code: one triangle list, two bones.
class cBenchMesh : public cMeshBlended
{
public:
    // Copies both arrays into buffers owned by the mesh, so the caller's vectors stay untouched.
    // Call it once per mesh, as it allocates without releasing earlier buffers.
    void Fill(const std::vector<tVXMesh>& vertices, const std::vector<tVertLink>& links)
    {
        m_nVertCount = uint16_t(vertices.size());
        m_pVertBuffer = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(vertices.size() * sizeof(tVXMesh)));
        memcpy(m_pVertBuffer, vertices.data(), vertices.size() * sizeof(tVXMesh));
        m_pVertLinks = static_cast<tVertLink*>(cDebugSystem::SafeMalloc(links.size() * sizeof(tVertLink)));
        memcpy(m_pVertLinks, links.data(), links.size() * sizeof(tVertLink));
        m_nBoneCount = 2;
        m_pBoneLUT = static_cast<uint16_t*>(cDebugSystem::SafeMalloc(2 * sizeof(uint16_t)));
        // The table maps bone 0 to 0 and 1 to 1, so the numbers in the links are also skeleton
        // indices and indices into tData::matrices.
        m_pBoneLUT[0] = 0;
        m_pBoneLUT[1] = 1;
        // Creates the index buffer for 4,000 triangles, so it has to come before the loop that
        // fills its 12,000 entries. Each vertex is used exactly once.
        CreateTriList(uint16_t(kVertices / 3));
        for (int i = 0; i < kVertices; ++i)
            m_pIndBuffer[i] = uint16_t(i);
    }
};

struct tData
{
    std::vector<tVXMesh> vertices;
    std::vector<tVertLink> links;
    cBoneSkeleton* skeleton = nullptr;
    m4x4 matrices[2];
};

// The fixed seed gives the same data on each run of a build, and the static initialiser keeps the
// work out of the timed loops.
const tData& Data()
{
    static const tData data = [] {
        tData d;
        std::mt19937 gen(46);
        std::uniform_real_distribution<float> coord(-1, 1), weight(0.1f, 0.9f);
        for (int v = 0; v < kVertices; ++v)
        {
            tVXMesh m;
            m.pos = tVect3(coord(gen), coord(gen), coord(gen));
            // Adding 2 keeps z at 1 or more, so the vector passed to Unit never has zero length.
            m.normal = Unit(tVect3(coord(gen), coord(gen), coord(gen) + 2));
            m.u = coord(gen), m.v = coord(gen);
            d.vertices.push_back(m);
            tVertLink l;
            // Integer division makes the bone 0 for this whole half: the last vertex, 5,999, gives
            // 11,998 / 12,000 = 0. The other half has weights from 0.1 to 0.9, so it is always
            // blended between bones 0 and 1.
            if (v < kVertices / 2)
                l = {1.0f, uint16_t(v * 2 / kVertices), MESH_NO_BONE};
            else
                l = {weight(gen), 0, 1};
            d.links.push_back(l);
        }
        d.skeleton = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = snew<cBone>();
        // The order of the AddBone calls fixes the indices: root is 0 and child is 1, as the links
        // expect.
        d.skeleton->AddBone(root);
        root->SetBoneSkel(d.skeleton);
        root->SetName("Root");
        root->SetPosRel(tVect3(1, 2, 3));
        root->SetRotRel(tVect3(10, 20, 30));
        cBone* child = snew<cBone>();
        d.skeleton->AddBone(child);
        child->SetBoneSkel(d.skeleton);
        child->SetName("Child");
        root->AddChild(child);
        child->SetPosRel(tVect3(0, 1, 0));
        child->SetRotRel(tVect3(0, 0, 45));
        d.skeleton->Rebuild();
        for (int b = 0; b < 2; ++b)
        {
            cBoneStatic* bone = d.skeleton->GetBone(b);
            // Vectors are rows here, so the left matrix applies first: out of the initial pose
            // into bone space, then to the bone's current place.
            Mul4x4(bone->GetInvInitTM(), bone->GetTM(), d.matrices[b]);
        }
        return d;
    }();
    return data;
}

void BM_MRSW_Blended_Draw(benchmark::State& state)
{
    const tData& d = Data();
    cDiscardRender discard;
    // The global points at a local object, so it is set before the renderer is made and cleared
    // before this function returns.
    render = &discard;
    cBenchMesh* mesh = snew<cBenchMesh>();
    mesh->Fill(d.vertices, d.links);
    cMeshRenderer* renderer = CreateInstance<cMeshRenderer>(cMRSW_Blended::m_replModel);
    renderer->Create(mesh);
    cBoneStatic* const* bones = d.skeleton->GetBoneArray();
    for (auto _ : state)
    {
        renderer->Draw(0, bones);
        benchmark::ClobberMemory();
    }
    // The two flags turn the count into seconds per vertex: a draw of 120 microseconds shows as
    // 120 / 12,000, or 10 ns.
    state.counters["per_vertex"] =
        benchmark::Counter(kVertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The renderer was created on the mesh, so it goes first.
    renderer->Destroy();
    mesh->Destroy();
    render = nullptr;
}
BENCHMARK(BM_MRSW_Blended_Draw)->Unit(benchmark::kMicrosecond);

// The same blend written plainly over the arrays, every product inline.
inline tVect3 PlainPoint(const tVect3& p, const m4x4& m)
{
    // A row vector times the matrix, with the translation taken from row 3.
    return tVect3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// Leaves out row 3, since a normal must not be moved by the translation.
inline tVect3 PlainDirection(const tVect3& d, const m4x4& m)
{
    return tVect3(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                  d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                  d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

void BM_PlainBlendLoop(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<tVXMesh> out(kVertices);
    // __restrict promises that the arrays do not overlap, so the compiler need not reload inputs
    // after each write; out is a separate vector, which keeps that promise.
    const tVXMesh* __restrict in = d.vertices.data();
    const tVertLink* __restrict links = d.links.data();
    tVXMesh* __restrict to = out.data();
    for (auto _ : state)
    {
        for (int v = 0; v < kVertices; ++v)
        {
            const tVXMesh& s = in[v];
            tVXMesh& o = to[v];
            const m4x4& a = d.matrices[links[v].bone0];
            tVect3 p = PlainPoint(s.pos, a), n = PlainDirection(s.normal, a);
            // The exact comparison works because single-bone links store the literal 1.0f. It also
            // keeps MESH_NO_BONE from being used as a matrix index.
            if (links[v].weight != 1.0f)
            {
                const m4x4& b = d.matrices[links[v].bone1];
                const float w = links[v].weight;
                // bone0 gets w and bone1 the rest: w = 0.25 gives a quarter of the first point and
                // three quarters of the second. The blended normal is not brought back to unit
                // length.
                p = w * p + (1.0f - w) * PlainPoint(s.pos, b);
                n = w * n + (1.0f - w) * PlainDirection(s.normal, b);
            }
            o.pos = p;
            o.normal = n;
            o.u = s.u;
            o.v = s.v;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_vertex"] =
        benchmark::Counter(kVertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainBlendLoop)->Unit(benchmark::kMicrosecond);

// Copying the output bytes: the memory traffic the blend cannot beat.
void BM_MemcpyOutput(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<tVXMesh> out(kVertices);
    for (auto _ : state)
    {
        memcpy(out.data(), d.vertices.data(), kVertices * sizeof(tVXMesh));
        benchmark::DoNotOptimize(out.data());
        // Forces the copied bytes to count as written, so the copy cannot be dropped or merged
        // across iterations.
        benchmark::ClobberMemory();
    }
    state.counters["per_vertex"] =
        benchmark::Counter(kVertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
