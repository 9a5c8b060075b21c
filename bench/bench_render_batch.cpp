// The dynamic batch: appending 1,000,000 tVXColor vertices (in 100-vertex
// elements and as 2-vertex lines) into a backend whose Flush only empties
// the batch, beside memcpy of the same bytes; and 100,000 clipped 2D sprites
// beside Dear ImGui's ImDrawList::AddImage on the same rectangles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <imgui.h>

#include "render/render.h"

namespace {

// Compares the cost of filling the dynamic batch with two yardsticks: a bare memcpy for vertices
// and Dear ImGui's draw list for sprites. Elements() and Rects() each build their input once, on
// first use, and the benchmarks share it, so both sides of a comparison work on the same data. The
// engine side pushes a whole input and then flushes once, so every iteration begins with an empty
// batch. Both sides of a comparison count the same items, which makes their rates directly
// comparable.
constexpr int kVertices = 1000000;
constexpr int kSprites = 100000;

// A backend that draws nothing: its flush only empties the batch.
class cEmptyingRender : public cRender
{
public:
    // Without the emptying, the vertices of one iteration would still sit in the batch when the
    // next one starts.
    void Flush() override { EmptyBatch(); }
};

// Input shared by the four vertex benchmarks. The index lists are relative to one element, so a
// single list serves every block of vertices.
struct tElements
{
    std::vector<tVXColor> vertices;
    std::vector<unsigned short> triangles;   // 150 indices over 100 vertices
    unsigned short line[2] = {0, 1};
};

const tElements& Elements()
{
    // Built on the first call. The benchmarks call Elements() ahead of their timing loop, so
    // filling a million vertices is not measured.
    static const tElements e = [] {
        tElements made;
        made.vertices.resize(kVertices);
        for (int i = 0; i < kVertices; ++i)
            made.vertices[i] = tVXColor{tVect3(float(i), 1.0f, 2.0f), 0xFFFFFFFFu, 0.5f, 0.5f};
        // Steps through the element out of order: 0, 7, 14 up to 98, then 5, 12 and so on. As 7
        // and 100 share no factor, the first 100 indices touch each vertex once and the last 50
        // repeat the first 50; all stay below 100.
        for (int i = 0; i < 150; ++i)
            made.triangles.push_back(static_cast<unsigned short>((i * 7) % 100));
        return made;
    }();
    return e;
}

void BM_PushElements100(benchmark::State& state)
{
    const tElements& e = Elements();
    cEmptyingRender batch;
    batch.SetShader(1);
    // The casts only drop const for the call. The arrays are shared with the memcpy benchmarks, so
    // nothing here may write to them.
    tVXColor* vertices = const_cast<tVXColor*>(e.vertices.data());
    unsigned short* indices = const_cast<unsigned short*>(e.triangles.data());
    for (auto _ : state)
    {
        // 10,000 pushes per iteration, each with the next 100 vertices and the same 150 indices.
        for (int i = 0; i < kVertices; i += 100)
            batch.PushDynamicElements(vertices + i, 100, indices, 150, RENDER_VERTEX_COLOR, 1);
        batch.Flush();
    }
    // One item is one element of 100 vertices, here and in the memcpy counterpart.
    state.SetItemsProcessed(state.iterations() * (kVertices / 100));
}
BENCHMARK(BM_PushElements100)->Unit(benchmark::kMillisecond);

// The limit: the same vertex and index bytes copied with memcpy into a batch-sized block.
void BM_MemcpyElements100(benchmark::State& state)
{
    const tElements& e = Elements();
    // The vertex block is sized in bytes, the index block in 16-bit indices; the two running
    // offsets below use the same units.
    std::vector<unsigned char> vertexMem(RENDER_BATCH_VERTEX_BYTES);
    std::vector<unsigned short> indexMem(RENDER_BATCH_INDICES);
    for (auto _ : state)
    {
        int vertexBytes = 0, indexCount = 0;
        for (int i = 0; i < kVertices; i += 100)
        {
            // Starts both blocks over when the next element would overrun either, in place of a
            // flush. Testing before the copy keeps the writes inside the blocks. 2400 bytes are
            // 100 vertices of 24 bytes: position 12, colour 4, coordinates 8.
            if (vertexBytes + 2400 > RENDER_BATCH_VERTEX_BYTES || indexCount + 150 > RENDER_BATCH_INDICES)
                vertexBytes = indexCount = 0;
            memcpy(vertexMem.data() + vertexBytes, &e.vertices[i], 2400);
            memcpy(indexMem.data() + indexCount, e.triangles.data(), 300);
            vertexBytes += 2400;
            indexCount += 150;
        }
        // Exposes the blocks' addresses so the compiler cannot drop the copies as unused.
        benchmark::DoNotOptimize(vertexMem.data());
        benchmark::DoNotOptimize(indexMem.data());
    }
    state.SetItemsProcessed(state.iterations() * (kVertices / 100));
}
BENCHMARK(BM_MemcpyElements100)->Unit(benchmark::kMillisecond);

// Smallest elements: 500,000 pushes per iteration with only 48 bytes of vertices each, so the work
// done per call shows far more than in the 100-vertex case.
void BM_PushLines(benchmark::State& state)
{
    const tElements& e = Elements();
    cEmptyingRender batch;
    batch.SetShader(1);
    tVXColor* vertices = const_cast<tVXColor*>(e.vertices.data());
    unsigned short* line = const_cast<unsigned short*>(e.line);
    for (auto _ : state)
    {
        for (int i = 0; i < kVertices; i += 2)
            batch.PushDynamicElements(vertices + i, 2, line, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1, 1);
        batch.Flush();
    }
    state.SetItemsProcessed(state.iterations() * (kVertices / 2));
}
BENCHMARK(BM_PushLines)->Unit(benchmark::kMillisecond);

void BM_MemcpyLines(benchmark::State& state)
{
    const tElements& e = Elements();
    std::vector<unsigned char> vertexMem(RENDER_BATCH_VERTEX_BYTES);
    std::vector<unsigned short> indexMem(RENDER_BATCH_INDICES);
    for (auto _ : state)
    {
        int vertexBytes = 0, indexCount = 0;
        for (int i = 0; i < kVertices; i += 2)
        {
            if (vertexBytes + 48 > RENDER_BATCH_VERTEX_BYTES)
                vertexBytes = indexCount = 0;
            // Two 24-byte vertices here and two 16-bit indices below.
            memcpy(vertexMem.data() + vertexBytes, &e.vertices[i], 48);
            memcpy(indexMem.data() + indexCount, e.line, 4);
            vertexBytes += 48;
            indexCount += 2;
        }
        benchmark::DoNotOptimize(vertexMem.data());
        benchmark::DoNotOptimize(indexMem.data());
    }
    state.SetItemsProcessed(state.iterations() * (kVertices / 2));
}
BENCHMARK(BM_MemcpyLines)->Unit(benchmark::kMillisecond);

// ---- sprites ------------------------------------------------------------------------------

const std::vector<tRect<float>>& Rects()
{
    static const std::vector<tRect<float>> rects = [] {
        std::vector<tRect<float>> made;
        std::mt19937 gen(3);
        // The corners reach beyond the 640 x 480 target on every side, so the set mixes sprites
        // inside, across the edge and outside. A left of -100 with the largest width, 64, ends at
        // -36 and is wholly outside. The fixed seed above repeats the sequence on each run.
        std::uniform_real_distribution<float> x(-100.0f, 700.0f), y(-100.0f, 540.0f), size(4.0f, 64.0f);
        for (int i = 0; i < kSprites; ++i)
        {
            const float left = x(gen), top = y(gen);
            made.push_back(tRect<float>(left, top, left + size(gen), top + size(gen)));
        }
        return made;
    }();
    return rects;
}

void BM_DrawSprite(benchmark::State& state)
{
    // A private copy, because the loop passes the rectangles by non-const reference; the ImGui
    // benchmark still sees the originals.
    std::vector<tRect<float>> rects = Rects();
    cEmptyingRender batch;
    batch.SetClippingRect(nullptr);   // the whole 640 x 480 target
    tRect<float> tex(0.0f, 0.0f, 1.0f, 1.0f);
    for (auto _ : state)
    {
        for (tRect<float>& rect : rects)
            batch.DrawSprite(rect, tex, 1, 0xFFFFFFFFu);
        batch.Flush();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond);

void BM_ImGuiAddImage(benchmark::State& state)
{
    const std::vector<tRect<float>>& rects = Rects();
    // The context has to exist before the draw list is made, since the shared data comes from the
    // current context.
    ImGui::CreateContext();
    ImDrawList list(ImGui::GetDrawListSharedData());
    const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));
    for (auto _ : state)
    {
        // The reset empties the list but keeps its memory, and it clears the clip and texture
        // stacks, so both are pushed again in each iteration. With the texture already current,
        // AddImage need not push its own. ImGui stores the clip rectangle with the draw command
        // and does not cut the quads themselves.
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(640, 480));
        list.PushTextureID(texture);
        for (const tRect<float>& r : rects)
            list.AddImage(texture, ImVec2(r.left, r.top), ImVec2(r.right, r.bottom));
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    ImGui::DestroyContext();
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ImGuiAddImage)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
