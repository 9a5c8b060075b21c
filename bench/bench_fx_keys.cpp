// Keyframe track lookups of the effects: cKeyArrayEx<4>::Get (a linear
// search over at most 64 keys) beside a reference lookup written here
// (std::upper_bound over the times and one linear blend), for tracks of 4,
// 16 and 64 keys at the same random times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/debug_system.h"
#include "fx/key_array.h"

namespace {

struct tTrackData
{
    std::vector<float> times;
    std::vector<float> values;   // 4 per key
    std::vector<float> queries;
};

tTrackData MakeData(int keys)
{
    std::mt19937 rng(1234u + static_cast<unsigned>(keys));
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::uniform_real_distribution<float> when(-0.05f, 1.05f);
    tTrackData d;
    for (int i = 0; i < keys; ++i)
    {
        d.times.push_back(static_cast<float>(i) / static_cast<float>(keys - 1));
        for (int c = 0; c < 4; ++c)
            d.values.push_back(value(rng));
    }
    for (int i = 0; i < 4096; ++i)
        d.queries.push_back(when(rng));
    return d;
}

// The reference: the first key whose time is above t, and one blend.
inline void ReferenceGet(const tTrackData& d, float t, float* out)
{
    const size_t n = d.times.size();
    const float* v = d.values.data();
    if (t <= d.times[0])
    {
        std::copy(v, v + 4, out);
        return;
    }
    if (t >= d.times[n - 1])
    {
        std::copy(v + 4 * (n - 1), v + 4 * n, out);
        return;
    }
    const size_t i = static_cast<size_t>(std::upper_bound(d.times.begin(), d.times.end(), t) - d.times.begin());
    const size_t e = i - 1;
    const float f = (t - d.times[e]) / (d.times[i] - d.times[e]);
    for (int c = 0; c < 4; ++c)
        out[c] = v[4 * e + c] + f * (v[4 * i + c] - v[4 * e + c]);
}

void BM_KeyArrayGet(benchmark::State& state)
{
    const tTrackData d = MakeData(static_cast<int>(state.range(0)));
    cKeyArrayEx<4> track;
    track.Init(static_cast<int>(d.times.size()));
    for (size_t i = 0; i < d.times.size(); ++i)
        track.AddKey(d.times[i], &d.values[4 * i]);
    size_t q = 0;
    float out[4];
    for (auto _ : state)
    {
        track.Get(d.queries[q], out);
        benchmark::DoNotOptimize(out);
        q = (q + 1) & 4095;
    }
}

void BM_ReferenceGet(benchmark::State& state)
{
    const tTrackData d = MakeData(static_cast<int>(state.range(0)));
    size_t q = 0;
    float out[4];
    for (auto _ : state)
    {
        ReferenceGet(d, d.queries[q], out);
        benchmark::DoNotOptimize(out);
        q = (q + 1) & 4095;
    }
}

}   // namespace

BENCHMARK(BM_KeyArrayGet)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_ReferenceGet)->Arg(4)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
