// Near-plane clipping of a PertRR submesh: ClipNearPlane over a loaded
// stream of 10,000 triangles in clip space (a third wholly in front, a
// third with one vertex behind the plane, a third with two), beside a
// straightforward clipper written here over the same vertices and indices
// into growing vectors (the limit). The stream is read through the
// stream-data manager on the stand-in's recording device, as a game loads
// it, so the shared clip scratch is sized by Load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/mem_file.h"
#include "io/stream_endian.h"
#include "platform/d3d8/sim_config.h"
#include "recording_device.h"
#include "platform/window.h"
#include "render/render_dx.h"
#include "render/rsd_manager.h"
#include "render/rsd_pertrr.h"

namespace {

constexpr int kTriangles = 10000;
constexpr int kVertices = 3 * kTriangles;

void PutU32(std::string& out, uint32_t v)
{
    char b[4];
    StoreLE32(b, v);
    out.append(b, 4);
}

void PutU16(std::string& out, uint16_t v)
{
    char b[2];
    StoreLE16(b, v);
    out.append(b, 2);
}

void PutFloat(std::string& out, float v)
{
    char b[4];
    StoreLEFloat(b, v);
    out.append(b, 4);
}

// One bone, one listed submesh of independent triangles; triangle t has
// t % 3 vertices behind z = 1 (the matrix moves z = 1 onto the plane),
// the one behind at a position that turns with t.
std::string Block()
{
    std::string b;
    PutU32(b, 15);
    PutU32(b, 1);
    b += std::string(1, '\2') + "b" + std::string(1, '\0');
    for (int k = 0; k < 6; ++k)
        PutFloat(b, 0.0f);
    PutU32(b, 0);
    PutU32(b, kVertices);
    for (int t = 0; t < kTriangles; ++t)
    {
        const int behind = t % 3, first = (t / 3) % 3;
        for (int k = 0; k < 3; ++k)
        {
            const bool back = ((k - first + 3) % 3) < behind;
            const float x = float(t % 100) + (k == 1 ? 1.0f : 0.0f), y = float(t / 100) + (k == 2 ? 1.0f : 0.0f);
            PutFloat(b, x);
            PutFloat(b, y);
            PutFloat(b, back ? 0.25f + 0.001f * float(k) : 2.0f + 0.5f * float(k));
            PutFloat(b, 0.0f);
            PutFloat(b, 0.0f);
            PutFloat(b, 1.0f);
            PutFloat(b, x * 0.01f);
            PutFloat(b, y * 0.01f);
        }
    }
    PutU32(b, kVertices);
    for (int i = 0; i < kVertices; ++i)
        PutU16(b, static_cast<uint16_t>(i));
    PutU32(b, 1);
    b += std::string(2, '\0');
    for (int v : {0, 0, 0, kVertices, kVertices, 0, kTriangles, 0})
        PutU16(b, static_cast<uint16_t>(v));
    return b;
}

struct tStream
{
    cRSDPertRRDX* stream = nullptr;
    std::string block;

    tStream()
    {
        // The renderer (made first: it starts without a device) only makes and
        // counts the buffers here.
        render = snew<cRenderDX>();
        if (!MakeRecordingDevice("BenchPertRR"))
            return;
        rsdManager = snew<cRSDManager>();
        block = Block();
        cMemFile file;
        file.Open(block.data(), static_cast<int64_t>(block.size()));
        stream = static_cast<cRSDPertRRDX*>(rsdManager->InstanceStreamDataAndLoad("RSDPertRRXBOX", &file));
    }
};

tStream& Stream()
{
    static tStream s;
    return s;
}

m4x4 Matrix()
{
    m4x4 m = i4x4;
    m.m[0][0] = 1.2f;
    m.m[1][1] = 1.6f;
    m.m[2][3] = 1.0f;   // w = z
    m.m[3][2] = -1.0f;
    m.m[3][3] = 0.0f;
    return m;
}

void BM_ClipNearPlane(benchmark::State& state)
{
    tStream& s = Stream();
    if (!s.stream)
    {
        state.SkipWithError("no stream");
        return;
    }
    const m4x4 m = Matrix();
    int count = 0;
    const uint16_t* list = s.stream->GetMeshListIndices(0, &count);
    for (auto _ : state)
    {
        s.stream->ClipNearPlane(s.stream->GetVertexCopy(), 0, kVertices, list, count, m);
        benchmark::DoNotOptimize(cRSDPertRRDX::GetClipVertices());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = cRSDPertRRDX::GetNumClipVertices();
    state.counters["indices"] = cRSDPertRRDX::GetNumClipIndices();
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

// The reference: every vertex through the matrix into a vector, then each
// triangle kept, dropped or cut, new vertices and indices pushed back.
struct tClip
{
    float x, y, z, w, nx, ny, nz, u, v;
};

tClip Lerp(const tClip& p, const tClip& q)
{
    const float t = p.z / (p.z - q.z);
    return {p.x + t * (q.x - p.x),   p.y + t * (q.y - p.y),   0.0f,
            p.w + t * (q.w - p.w),   p.nx + t * (q.nx - p.nx), p.ny + t * (q.ny - p.ny),
            p.nz + t * (q.nz - p.nz), p.u + t * (q.u - p.u),   p.v + t * (q.v - p.v)};
}

void BM_ReferenceClipper(benchmark::State& state)
{
    tStream& s = Stream();
    if (!s.stream)
    {
        state.SkipWithError("no stream");
        return;
    }
    const m4x4 m = Matrix();
    int count = 0;
    const uint16_t* list = s.stream->GetMeshListIndices(0, &count);
    const tVXMesh* in = s.stream->GetVertexCopy();
    std::vector<tClip> vertices;
    std::vector<bool> behind;
    std::vector<uint16_t> indices;
    for (auto _ : state)
    {
        vertices.clear();
        behind.clear();
        indices.clear();
        for (int i = 0; i < kVertices; ++i)
        {
            const tVect3& p = in[i].pos;
            tClip c;
            c.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
            c.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
            c.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
            c.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
            c.nx = in[i].normal.x;
            c.ny = in[i].normal.y;
            c.nz = in[i].normal.z;
            c.u = in[i].u;
            c.v = in[i].v;
            vertices.push_back(c);
            behind.push_back(c.z <= 0.0f);
        }
        for (int t = 0; t < count / 3; ++t)
        {
            const uint16_t k[3] = {list[3 * t], list[3 * t + 1], list[3 * t + 2]};
            const int n = int(behind[k[0]]) + int(behind[k[1]]) + int(behind[k[2]]);
            if (n == 0)
                indices.insert(indices.end(), k, k + 3);
            else if (n == 2)
            {
                const int a = !behind[k[0]] ? 0 : !behind[k[1]] ? 1 : 2;
                const uint16_t A = k[a], B = k[(a + 1) % 3], C = k[(a + 2) % 3];
                const uint16_t ab = uint16_t(vertices.size());
                vertices.push_back(Lerp(vertices[A], vertices[B]));
                vertices.push_back(Lerp(vertices[A], vertices[C]));
                indices.insert(indices.end(), {A, ab, uint16_t(ab + 1)});
            }
            else if (n == 1)
            {
                const int a = behind[k[0]] ? 0 : behind[k[1]] ? 1 : 2;
                const uint16_t A = k[a], B = k[(a + 1) % 3], C = k[(a + 2) % 3];
                const uint16_t ba = uint16_t(vertices.size());
                vertices.push_back(Lerp(vertices[B], vertices[A]));
                vertices.push_back(Lerp(vertices[C], vertices[A]));
                indices.insert(indices.end(), {ba, B, C, C, uint16_t(ba + 1), ba});
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(vertices.size());
    state.counters["indices"] = double(indices.size());
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

BENCHMARK(BM_ClipNearPlane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceClipper)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
