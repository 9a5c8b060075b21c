// A shader's vertex deformation: Deform of 10,000 tVXMesh vertices whose Y
// component is Wave(position) x Constant + Constant and whose NORMAL
// component is a constant, beside a plain loop doing the same arithmetic
// on the same vertices (the limit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "math/scalar.h"
#include "render/render_types.h"
#include "render/shader.h"
#include "render/shader_function.h"
#include "render/shader_function_manager.h"
#include "render/shader_vertex_deformation.h"

namespace {

// Times the engine's vertex deformation against the same formula written as a loop. Mesh()
// supplies both with the same flat grid, and both take their parameters from the constants below
// and evaluate at time 1.5. Each iteration restores the output from the source with the timer
// paused, then deforms it. A change to the functions or operations on one side has to be repeated
// on the other.
constexpr int kVertices = 10000;
constexpr float kTwoPi = 6.2831855f;

// Wave: amplitude, period, direction (x, y, z), phase.
const float kWave[6] = {0.25f, 4.0f, 1.0f, 0.0f, 0.5f, 0.125f};
// Height is wave x 3 + 0.5, so a wave between -0.25 and 0.25 lifts a vertex by about -0.25 to
// 1.25.
const float kScale = 3.0f;
const float kLift = 0.5f;
const float kAlong = 0.05f;

// A grid of 100 x 100 points 0.1 apart, normals up. Vertex 250 lies in column 50 of row 2: x =
// 5.0, z = 0.2, u = 0.5, v = 0.02.
std::vector<tVXMesh> Mesh()
{
    std::vector<tVXMesh> mesh(kVertices);
    for (int i = 0; i < kVertices; ++i)
    {
        mesh[i].pos = tVect3(float(i % 100) * 0.1f, 0.0f, float(i / 100) * 0.1f);
        mesh[i].normal = tVect3(0.0f, 1.0f, 0.0f);
        mesh[i].u = float(i % 100) * 0.01f;
        mesh[i].v = float(i / 100) * 0.01f;
    }
    return mesh;
}

void BM_Deform(benchmark::State& state)
{
    cShaderFunctionManager functions;
    // Set before the deformation is built. The inner block makes the deformation go away while the
    // manager is still set and alive.
    cShader::SetFunctionManager(&functions);
    {
        cShaderVertexDeformation deformation;
        deformation.AddFunction(SHADER_COMPONENT_Y, functions.CreateFunction("WAVE", kWave, 6));
        deformation.AddFunction(SHADER_COMPONENT_Y, functions.CreateFunction("CONSTANT", &kScale, 1));
        deformation.AddFunction(SHADER_COMPONENT_Y, functions.CreateFunction("CONSTANT", &kLift, 1));
        // Two operations join three functions in the order they were added: (wave x scale) + lift.
        // Swapping them would give a different height.
        deformation.AddOperation(SHADER_COMPONENT_Y, SHADER_MODULATE);
        deformation.AddOperation(SHADER_COMPONENT_Y, SHADER_ADD);
        deformation.AddFunction(SHADER_COMPONENT_NORMAL, functions.CreateFunction("CONSTANT", &kAlong, 1));
        // Has to match the 1.5 in the last slot of the plain loop's array.
        functions.EvaluateTimeFunction(1.5f);
        const std::vector<tVXMesh> source = Mesh();
        std::vector<tVXMesh> out = source;
        for (auto _ : state)
        {
            state.PauseTiming();
            out = source;
            state.ResumeTiming();
            // Passes the first vertex's fields with the vertex size as stride. Input comes from
            // source and results go to out, so the positions read are not the ones being changed.
            deformation.Deform(&source[0].pos, &source[0].normal, nullptr, &out[0].pos, &out[0].normal,
                               sizeof(tVXMesh), kVertices);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    // Cleared before the local manager goes out of scope, or the static pointer would dangle.
    cShader::SetFunctionManager(nullptr);
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Deform);

void BM_PlainLoop(benchmark::State& state)
{
    const std::vector<tVXMesh> source = Mesh();
    std::vector<tVXMesh> out = source;
    // The values live in memory as the functions' parameters do, so the
    // compiler cannot fold them into the loop.
    float k[10] = {kWave[0], kWave[1], kWave[2], kWave[3], kWave[4], kWave[5], kScale, kLift, kAlong, 1.5f};
    benchmark::DoNotOptimize(k);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The loop adds to out, so without this reset the displacements would pile up from one
        // iteration to the next.
        out = source;
        state.ResumeTiming();
        for (int i = 0; i < kVertices; ++i)
        {
            const tVect3& p = source[i].pos;
            // Time minus the distance along the wave's direction. At vertex 0 this is 1.5, the
            // angle is (1.5 / 4 + 0.125) x 2 pi = pi, and the wave is about 0. So y is 0.5, and
            // with 0.05 along the normal the vertex ends near 0.55.
            const float travel = k[9] - k[2] * p.x - k[3] * p.y - k[4] * p.z;
            const float wave = k[0] * FastSin(travel * (kTwoPi / k[1]) + k[5] * kTwoPi);
            const float y = wave * k[6] + k[7];
            const tVect3& n = source[i].normal;
            out[i].pos.x += k[8] * n.x;
            out[i].pos.y += y + k[8] * n.y;
            out[i].pos.z += k[8] * n.z;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainLoop);

}   // namespace

BENCHMARK_MAIN();
