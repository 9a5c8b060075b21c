// Culling axis-aligned boxes against the render camera's view volume: the
// engine's BoxInView and BoxInViewUCF beside cglm's glm_aabb_frustum on the
// same planes and boxes, and the two ways of building the planes.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include <cglm/cglm.h>

#include "math/constants.h"
#include "render/render_camera.h"

namespace {

// Times three box tests over one set of a million random boxes, then two ways of deriving the six
// planes. Data() builds the camera, the boxes and their cglm copies once, so the tests see
// identical geometry in the layout each library expects. Each box test reports the fraction it
// found visible, which lets the results be checked against each other as well as the speeds.
constexpr int kCount = 1000000;

// One scene held twice, as engine types and as cglm arrays. Both forms must describe the same
// planes and boxes or the comparison means nothing.
struct tData
{
    cRenderCamera camera;
    std::vector<tAABB> boxes;
    vec4 planes[6];                  // the camera's planes in cglm's form (inside: n . p + w >= 0)
    std::vector<std::array<vec3, 2>> glmBoxes;
    mat4 viewProj;                   // for glm_frustum_planes
};

const tData& Data()
{
    static const tData data = [] {
        tData d;
        d.camera.SetProjection(90.0f, 0.75f, 1.0f, 0.5f, 400.0f);
        d.camera.SetPosRot(tVect3(10, 5, -20), tVect3(60, -10, 100), 10.0f);
        const _tPlane* planes = d.camera.GetPlanes();
        for (int i = 0; i < 6; i++)
        {
            // The camera's normals point out of the volume, with inside meaning n . p <= d, so
            // negating the normal and keeping d gives cglm's form. A plane with normal (0, 0, 1)
            // and d = 400 becomes (0, 0, -1, 400), which yields 200 for a point at z = 200.
            d.planes[i][0] = -planes[i].normal.x;
            d.planes[i][1] = -planes[i].normal.y;
            d.planes[i][2] = -planes[i].normal.z;
            d.planes[i][3] = planes[i].d;
        }
        // Row-vector view * projection laid out row by row is cglm's column-major matrix.
        const m4x4& view = d.camera.GetViewMatrix();
        const m4x4& proj = d.camera.GetProjMatrix();
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
            {
                // The view's fourth column is not read from the matrix but taken as 0, 0, 0, 1.
                // For k = 3, rows 0 to 2 therefore add nothing and row 3 adds proj.m[3][c]
                // unchanged.
                float sum = 0.0f;
                for (int k = 0; k < 4; k++)
                    sum += (k == 3 ? (r == 3 ? 1.0f : 0.0f) : view.m[r][k]) * proj.m[k][c];
                d.viewProj[r][c] = sum;
            }
        std::mt19937 gen(1);
        // Centres spread 265 units each way in x and z and half that in y, around a point 200
        // units along the camera's z axis. The boxes are between 1 and 16 units wide.
        std::uniform_real_distribution<float> spread(-265.0f, 265.0f), half(0.5f, 8.0f);
        const tVect3 centre = d.camera.GetPosition() + d.camera.GetZAxis() * 200.0f;
        d.boxes.resize(kCount);
        d.glmBoxes.resize(kCount);
        for (int i = 0; i < kCount; i++)
        {
            const tVect3 c = centre + tVect3(spread(gen), spread(gen) * 0.5f, spread(gen));
            const tVect3 h(half(gen), half(gen), half(gen));
            // The half sizes are at least 0.5, so min lies below max on every axis.
            d.boxes[i] = tAABB(c - h, c + h);
            for (int k = 0; k < 3; k++)
            {
                d.glmBoxes[i][0][k] = d.boxes[i].min[k];
                d.glmBoxes[i][1][k] = d.boxes[i].max[k];
            }
        }
        return d;
    }();
    return data;
}

void BM_BoxInView(benchmark::State& state)
{
    const tData& d = Data();
    int visible = 0;
    for (auto _ : state)
    {
        // Restarted in each pass, so after the loop it holds the count of one pass and the counter
        // below is a fraction of kCount. Summing the results relies on BoxInView returning 0 or 1.
        visible = 0;
        for (const tAABB& box : d.boxes)
            visible += d.camera.BoxInView(box, RENDER_PLANES_ALL);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kCount;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BoxInView)->Unit(benchmark::kMillisecond);

void BM_BoxInViewUCF(benchmark::State& state)
{
    const tData& d = Data();
    int visible = 0;
    for (auto _ : state)
    {
        visible = 0;
        for (const tAABB& box : d.boxes)
        {
            // The mask is an in-out argument, so it is set afresh for each box; otherwise one box
            // could be tested with the planes left over from the one before. Handing it to
            // DoNotOptimize keeps the work spent on it from being removed.
            int mask = RENDER_PLANES_ALL;
            visible += d.camera.BoxInViewUCF(box, mask);
            benchmark::DoNotOptimize(mask);
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kCount;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BoxInViewUCF)->Unit(benchmark::kMillisecond);

void BM_GlmAabbFrustum(benchmark::State& state)
{
    tData& d = const_cast<tData&>(Data());
    int visible = 0;
    for (auto _ : state)
    {
        visible = 0;
        // The boxes are taken by non-const reference because cglm's functions accept plain,
        // non-const arrays; the test only reads them.
        for (auto& box : d.glmBoxes)
            visible += glm_aabb_frustum(box.data(), d.planes) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = double(visible) / kCount;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GlmAabbFrustum)->Unit(benchmark::kMillisecond);

// Building the six planes: the camera's from its corners after a move, cglm's from a matrix.
void BM_CameraPlanes(benchmark::State& state)
{
    // A camera of its own, since the loop moves it and the shared one must stay where the boxes
    // were placed around it.
    cRenderCamera camera;
    camera.SetProjection(90.0f, 0.75f, 1.0f, 0.5f, 400.0f);
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.001f;
        // Moving the camera ahead of each read makes the planes be asked for after a change, not
        // repeatedly for one position.
        camera.SetPosition(tVect3(x, 1.0f, 2.0f));
        benchmark::DoNotOptimize(camera.GetPlanes()[0].d);
    }
}
BENCHMARK(BM_CameraPlanes);

void BM_GlmFrustumPlanes(benchmark::State& state)
{
    tData& d = const_cast<tData&>(Data());
    vec4 planes[6];
    for (auto _ : state)
    {
        d.viewProj[3][0] += 0.001f;
        // The planes go to a local array, leaving the shared ones used by the box test alone.
        glm_frustum_planes(d.viewProj, planes);
        benchmark::DoNotOptimize(planes[0][3]);
    }
}
BENCHMARK(BM_GlmFrustumPlanes);

}   // namespace

BENCHMARK_MAIN();
