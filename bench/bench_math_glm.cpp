// Point transforms and ray-against-oriented-box tests, the engine's against
// the same operations written with GLM (column vectors, so the GLM matrix is
// the transpose of ours).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "math/box.h"
#include "math/intersect.h"
#include "math/matrix.h"

namespace {

// Builds one set of random points and rays in both engine and GLM form, then times each library
// over it. Data() makes the set once, on the first call, and each benchmark fetches it before its
// timed loop. The point runs write to a preallocated array. The ray runs either count hits or sum
// the hit points, so the results stay in use. Every GLM value is converted from the finished
// engine value, which keeps the two sides on the same input.
constexpr int kCount = 1000000;

struct tData
{
    m4x4 matrix;
    glm::mat4 glmMatrix;
    std::vector<tVect3> points;
    std::vector<glm::vec3> glmPoints;
    _tBox box;
    std::vector<_tRay> rays;
    std::vector<glm::vec3> glmOrigins, glmDirs;
};

glm::vec3 ToGlm(const tVect3& v) { return glm::vec3(v.x, v.y, v.z); }

const tData& Data()
{
    static const tData data = [] {
        tData made;
        tData* d = &made;
        // The fixed seed and the order of the draws determine the whole data set; adding a draw in
        // between changes the values after it.
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> u(-10, 10);
        RotationAroundAxis(tVect3(1, 2, 3), 37, d->matrix);
        // Row 3 is the translation, since the engine multiplies row vectors from the left.
        d->matrix.SetRow(3, tVect3(4, -5, 6));
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                d->glmMatrix[r][c] = d->matrix.m[r][c];   // glm's [column][row] holds our [row][column]
        d->points.resize(kCount);
        d->glmPoints.resize(kCount);
        for (int i = 0; i < kCount; i++)
        {
            d->points[i] = tVect3(u(gen), u(gen), u(gen));
            d->glmPoints[i] = ToGlm(d->points[i]);
        }

        MakeBox(2, 3, 4, d->box);
        d->box.centre = tVect3(1, -1, 2);
        m3x3 axes;
        // The box gets the same rotation as the point matrix, so its faces are not aligned with
        // the world axes.
        for (int r = 0; r < 3; r++)
            axes.SetRow(r, d->matrix.Row(r));
        TransformBoxAbs(d->box, axes);
        d->rays.resize(kCount);
        d->glmOrigins.resize(kCount);
        d->glmDirs.resize(kCount);
        // Rays aim at points up to 6 units from the box centre along each axis, while origins lie
        // up to 30 units from zero. The hit_share counter shows how many rays strike.
        std::uniform_real_distribution<float> aim(-6, 6);
        for (int i = 0; i < kCount; i++)
        {
            const tVect3 origin(u(gen) * 3, u(gen) * 3, u(gen) * 3);
            MakeRay(origin, d->box.centre + tVect3(aim(gen), aim(gen), aim(gen)), d->rays[i]);
            // Copied from the finished ray and not worked out again, so GLM gets exactly the
            // origin and direction that MakeRay stored.
            d->glmOrigins[i] = ToGlm(d->rays[i].origin);
            d->glmDirs[i] = ToGlm(d->rays[i].dir);
        }
        return made;
    }();
    return data;
}

void BM_VectMul4x4_Tarvik(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<tVect3> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            VectMul4x4(d.points[i], d.matrix, out[i]);
        // The pointer is made visible to the compiler and memory is then declared clobbered, so
        // the writes to out can't be dropped as unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_VectMul4x4_Glm(benchmark::State& state)
{
    const tData& d = Data();
    std::vector<glm::vec3> out(kCount);
    for (auto _ : state)
    {
        // The full 4x4 product also computes a w component, which the conversion to vec3 throws
        // away; the affine variant leaves that work out.
        for (int i = 0; i < kCount; i++)
            out[i] = glm::vec3(d.glmMatrix * glm::vec4(d.glmPoints[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The affine form: the 3x3 part and the translation, as the engine computes it.
void BM_VectMul4x4_GlmAffine(benchmark::State& state)
{
    const tData& d = Data();
    const glm::mat3 rot(d.glmMatrix);
    // Column 3 of the GLM matrix is the engine's row 3, the translation; the conversion to vec3
    // drops its w.
    const glm::vec3 move(d.glmMatrix[3]);
    std::vector<glm::vec3> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            out[i] = rot * d.glmPoints[i] + move;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// The engine's face test written with GLM: the ray in box space, then each
// face of each axis whose direction component is not (nearly) zero.
struct tGlmBox
{
    glm::vec3 centre;
    glm::vec3 half;
    glm::mat3 toBox;   // rows of the box axes: box space = toBox * (p - centre)
};

// Evaluated without branches, as the engine does.
inline int GlmFaceHit(const glm::vec3& o, const glm::vec3& v, const glm::vec3& h, int axis, float sign, float& t)
{
    // Picks the two axes that span the face: 1 and 2 for axis 0, 0 and 2 for axis 1, 0 and 1 for
    // axis 2.
    const int a1 = axis == 0 ? 1 : 0;
    const int a2 = axis == 2 ? 1 : 2;
    const int crosses = std::fabs(v[axis]) > 0.001f;
    // Solves o + v * t = sign * h on this axis. With h = 2, o = 5, v = -0.5 and sign = 1, t is (2
    // - 5) / -0.5 = 6. For a nearly parallel ray the divisor becomes 1, which avoids dividing by
    // zero, and crosses then forces the result to 0.
    t = (sign * h[axis] - o[axis]) / (crosses ? v[axis] : 1.0f);
    // Each operand is 0 or 1, so & gives the same answer as && without a short-circuit branch. A
    // point exactly on an edge counts as a hit.
    return crosses & (std::fabs(o[a1] + v[a1] * t) <= h[a1]) & (std::fabs(o[a2] + v[a2] * t) <= h[a2]);
}

bool GlmRayInBox(const glm::vec3& origin, const glm::vec3& dir, const tGlmBox& box)
{
    const glm::vec3 o = box.toBox * (origin - box.centre);
    const glm::vec3 v = box.toBox * dir;
    int hit = 0;
    // Required by GlmFaceHit but ignored here, since only the yes or no answer matters.
    float t;
    for (int axis = 0; axis < 3; axis++)
        hit |= GlmFaceHit(o, v, box.half, axis, 1.0f, t) | GlmFaceHit(o, v, box.half, axis, -1.0f, t);
    return hit != 0;
}

// Tries all six faces and keeps the hit with the smallest t. On a miss it returns false and leaves
// out untouched, so callers may read out only after true.
bool GlmRayInBox(const glm::vec3& origin, const glm::vec3& dir, const tGlmBox& box, glm::vec3& out)
{
    const glm::vec3 o = box.toBox * (origin - box.centre);
    // With unit length, t is a distance along the ray, and the parallel threshold in GlmFaceHit
    // does not depend on the length of dir.
    const glm::vec3 v = glm::normalize(box.toBox * dir);
    float best = 9999999.0f;
    int bestAxis = -1;
    float bestSign = 0;
    for (int axis = 0; axis < 3; axis++)
        for (float sign : {1.0f, -1.0f})
        {
            float t;
            // The bestAxis < 0 test accepts the first hit whatever its t, so the starting value of
            // best sets no limit on distance.
            if (GlmFaceHit(o, v, box.half, axis, sign, t) && (bestAxis < 0 || t < best))
            {
                best = t;
                bestAxis = axis;
                bestSign = sign;
            }
        }
    if (bestAxis < 0)
        return false;
    glm::vec3 local = o + v * best;
    // Puts the point exactly on the face plane, removing the rounding left by o + v * best.
    local[bestAxis] = bestSign * box.half[bestAxis];
    // The box axes are orthonormal, so the transpose is the inverse and leads back to world space.
    out = glm::transpose(box.toBox) * local + box.centre;
    return true;
}

tGlmBox GlmBox(const _tBox& box)
{
    tGlmBox b;
    b.centre = ToGlm(box.centre);
    b.half = ToGlm(box.half);
    // GLM indexes column first, so writing [c][r] makes engine axis r the row r of toBox. The
    // product with p - centre is then the dot product with each axis.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            b.toBox[c][r] = box.axes.m[r][c];
    return b;
}

void BM_RayInBox_Tarvik(benchmark::State& state)
{
    const tData& d = Data();
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kCount; i++)
            hits += RayInBox(d.rays[i], d.box);
        benchmark::DoNotOptimize(hits);
        state.counters["hit_share"] = double(hits) / kCount;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RayInBox_Glm(benchmark::State& state)
{
    const tData& d = Data();
    // Converted once outside the timed loop, so only the ray tests are measured.
    const tGlmBox box = GlmBox(d.box);
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kCount; i++)
            hits += GlmRayInBox(d.glmOrigins[i], d.glmDirs[i], box);
        benchmark::DoNotOptimize(hits);
        state.counters["hit_share"] = double(hits) / kCount;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RayInBoxPoint_Tarvik(benchmark::State& state)
{
    const tData& d = Data();
    for (auto _ : state)
    {
        tVect3 sum(0, 0, 0), out;
        for (int i = 0; i < kCount; i++)
            if (RayInBox(d.rays[i], d.box, out))
                sum += out;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_RayInBoxPoint_Glm(benchmark::State& state)
{
    const tData& d = Data();
    const tGlmBox box = GlmBox(d.box);
    for (auto _ : state)
    {
        // out starts without a value and is read only after GlmRayInBox has returned true.
        glm::vec3 sum(0), out;
        for (int i = 0; i < kCount; i++)
            if (GlmRayInBox(d.glmOrigins[i], d.glmDirs[i], box, out))
                sum += out;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_VectMul4x4_Tarvik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectMul4x4_Glm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectMul4x4_GlmAffine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayInBox_Tarvik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayInBox_Glm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayInBoxPoint_Tarvik)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayInBoxPoint_Glm)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
