// The sound manager's 3D refresh on the null driver: 256 playing 3D sources
// of two looping samples each with a moving listener, with a key-curve gain
// and a random-walk pitch, beside the same sources with constant functions
// (the bookkeeping floor). The cost per channel is the time / 512.
#include <benchmark/benchmark.h>

#include "core/memory.h"
#include "sound/snd_manager.h"
#include "sound/sound_function.h"

namespace {
void RunRefresh(benchmark::State& state, int functions)
{
    cSndManager* m = snew<cSndManager>();
    m->Init(nullptr);   // no console, no device: the null driver
    cSound* p = snew<cSound>("Bench", m->GetTime());
    for (int i = 0; i < 2; ++i)
    {
        cSound::cSoundSample* s = p->AddSample(i ? "b.wav" : "a.wav");
        s->m_bLoopable = 1;
        s->m_fMaxDistance = 1000.0f;
        if (functions)
        {
            cSoundFunctionKey* gain = snew<cSoundFunctionKey>();
            gain->SetParamSource(FP_TIME);
            gain->SetDim(3);
            gain->Set(0.0f, 20.0f);
            gain->Set(5.0f, 100.0f);
            gain->Set(10.0f, 60.0f);
            s->SetGain(gain, nullptr);
            cSoundFunctionRandom* pitch = snew<cSoundFunctionRandom>();
            pitch->Set(0.8f, 1.2f, 0.5f, 2.0f, 0.3f);
            s->SetPitch(pitch, nullptr);
        }
    }
    const int proto = m->AddSound(p);
    const int listener = m->NewListener();
    for (int i = 0; i < 256; ++i)
    {
        const int h = m->NewSource(proto);
        m->Set(h, FLS_POSITION, tVect3(float(i % 16) * 3.0f, 0.0f, float(i / 16) * 3.0f));
        m->Play(h);
    }
    m->Refresh3d(1);
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 0.01f;
        m->Set(listener, FLS_POSITION, tVect3(x, 1.0f, 0.0f));
        m->Refresh3d(1);
    }
    state.counters["channels"] = 512;
    state.counters["ns_per_channel"] =
        benchmark::Counter(512.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int i = 0; i < 256; ++i)
        m->DeleteSource(i + 1);
    m->DeleteListener(listener);
    m->ReleaseSound(proto);
    sdelete(m);
}

void BM_SoundRefreshFunctions(benchmark::State& state)
{
    RunRefresh(state, 1);
}
void BM_SoundRefreshConstants(benchmark::State& state)
{
    RunRefresh(state, 0);
}
}   // namespace

BENCHMARK(BM_SoundRefreshFunctions);
BENCHMARK(BM_SoundRefreshConstants);
BENCHMARK_MAIN();
