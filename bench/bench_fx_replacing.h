#pragma once
// The replacing benchmarks of the particle containers (sprites and model
// particles): a container filled at a rate its places cannot hold is run
// until full, and only the frames after that, each replacing particles,
// are timed.
#include <benchmark/benchmark.h>

// Steps fx (already set up and initialised) 0.05 s at a time until it holds
// capacity particles or 100 frames have passed, then times its frames;
// counter "live": the particles it holds at the end.
template <class tContainer>
void BenchFramesOnceFull(benchmark::State& state, tContainer* fx, int capacity)
{
    const float dt = 0.05f;
    for (int f = 0; f < 100 && fx->m_nParticles < capacity; ++f)
        fx->Update(dt);
    for (auto _ : state)
        fx->Update(dt);
    state.counters["live"] = static_cast<double>(fx->m_nParticles);
}
