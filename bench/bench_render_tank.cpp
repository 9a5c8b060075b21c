// Particle-tank quads: the Direct3D tank's build of 10,000 camera-facing
// quads with its 2048-entry cosine table, beside the same quads built with
// sincosf for every particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/render_dx_buffer.h"

namespace {

constexpr int kParticles = 10000;

// Position, packed colour and one texture coordinate pair, 24 bytes without padding. Both
// benchmarks write four of these per particle.
struct tQuadVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Entries per particle differ by stream: one position, rotation and colour, two sizes (width,
// height) and four texture coordinates (u0, v0, u1, v1).
struct tStreams
{
    std::vector<tVect3> positions;
    std::vector<float> sizes, rotations, uvs;
    std::vector<uint32_t> colours;
};

tStreams Streams()
{
    tStreams s;
    for (int i = 0; i < kParticles; ++i)
    {
        // Spreads the particles over a 100 x 100 grid with seven depths: particle 1234 lands at
        // (34, 12, 2).
        s.positions.push_back(tVect3(float(i % 100), float(i / 100), float(i % 7)));
        s.sizes.push_back(1.0f + float(i % 3));
        s.sizes.push_back(2.0f);
        // Radians from -50 up to about 3650, so the angles include negative ones and many full
        // turns.
        s.rotations.push_back(float(i) * 0.37f - 50.0f);
        // i stays below 10000 and needs only 14 bits, so the alpha byte remains 0xFF.
        s.colours.push_back(0xFF000000u | unsigned(i));
        for (float f : {0.0f, 0.0f, 1.0f, 1.0f})
            s.uvs.push_back(f);
    }
    return s;
}

// The tank must already be initialised for at least as many particles as the streams hold. The one
// lock record is reused, so each copy has to finish before the next Lock replaces its data
// pointer.
void Fill(cRenderParticleTankDX& tank, const tStreams& s)
{
    tRenderParticleTankLockData d = {};
    tank.Lock(RENDER_PTANK_POSITION, d);
    memcpy(d.data, s.positions.data(), s.positions.size() * sizeof(tVect3));
    tank.Lock(RENDER_PTANK_SIZE, d);
    memcpy(d.data, s.sizes.data(), s.sizes.size() * sizeof(float));
    tank.Lock(RENDER_PTANK_ROTATION, d);
    memcpy(d.data, s.rotations.data(), s.rotations.size() * sizeof(float));
    tank.Lock(RENDER_PTANK_COLOR, d);
    memcpy(d.data, s.colours.data(), s.colours.size() * sizeof(uint32_t));
    tank.Lock(RENDER_PTANK_UVRECT, d);
    memcpy(d.data, s.uvs.data(), s.uvs.size() * sizeof(float));
}

const tVect3 kRight(0.8f, 0.0f, 0.6f), kUp(0.0f, 1.0f, 0.0f);

void BM_TankQuadsCosineTable(benchmark::State& state)
{
    cRenderParticleTankDX tank(nullptr);   // no renderer: memory streams only
    tank.Init(kParticles);
    Fill(tank, Streams());
    std::vector<tQuadVertex> out(size_t(kParticles) * 4);
    for (auto _ : state)
    {
        tank.BuildQuads(out.data(), kRight, kUp);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TankQuadsCosineTable);

void BM_TankQuadsSincosf(benchmark::State& state)
{
    const tStreams s = Streams();
    std::vector<tQuadVertex> out(size_t(kParticles) * 4);
    const tVect3 R = kRight, U = kUp;
    for (auto _ : state)
    {
        tQuadVertex* v = out.data();
        for (int i = 0; i < kParticles; ++i, v += 4)
        {
            const tVect3& P = s.positions[size_t(i)];
            float sn, co;
            sincosf(s.rotations[size_t(i)], &sn, &co);
            // The negated sine makes a = cos * R - sin * U and b = cos * U + sin * R. At angle 0
            // they are R and U; at a quarter turn a is -U and b is R.
            const float sg = -sn;
            const float ax = co * R.x + sg * U.x, ay = co * R.y + sg * U.y, az = co * R.z + sg * U.z;
            const float bx = co * U.x - sg * R.x, by = co * U.y - sg * R.y, bz = co * U.z - sg * R.z;
            const float hw = s.sizes[2 * size_t(i)] * 0.5f, hh = s.sizes[2 * size_t(i) + 1] * 0.5f;
            const float* uv = &s.uvs[4 * size_t(i)];
            const uint32_t c = s.colours[size_t(i)];
            // Corners go top left, top right, bottom left, bottom right along the turned axes.
            // Unrotated, a 1 x 2 particle at the origin has hw 0.5 and hh 1, which puts v[0] at
            // (-0.4, 1, -0.3).
            v[0] = {P.x - hw * ax + hh * bx, P.y - hw * ay + hh * by, P.z - hw * az + hh * bz, c, uv[0], uv[1]};
            v[1] = {P.x + hw * ax + hh * bx, P.y + hw * ay + hh * by, P.z + hw * az + hh * bz, c, uv[2], uv[1]};
            v[2] = {P.x - hw * ax - hh * bx, P.y - hw * ay - hh * by, P.z - hw * az - hh * bz, c, uv[0], uv[3]};
            v[3] = {P.x + hw * ax - hh * bx, P.y + hw * ay - hh * by, P.z + hw * az - hh * bz, c, uv[2], uv[3]};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TankQuadsSincosf);

}   // namespace

BENCHMARK_MAIN();
