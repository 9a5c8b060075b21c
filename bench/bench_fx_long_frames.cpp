// Particle frames far from ordinary, beside the ordinary frame of the same
// container and rule: sprites (kind 0) and model particles (kind 1) in a
// full container of 65,535 places at 60,000 a second, by each full-container
// rule (0 replaces nothing, 1 the oldest, 2 a random one, 3 the first):
//   Ordinary   a frame of 1/60 s (1,000 births);
//   Long       one frame of 0.1 / 1 / 5 / 8.7 s (6,000 to 522,000 births);
//   Burst      a frame with a burst of 524,280;
//   Runaway    an ordinary frame at a rate of 10^9 a second (the batch
//              ceiling of 2^20 births);
//   Tiny       a container of 7 places at 60,000 a second: an ordinary
//              frame (0) and one of 8.7 s (1);
//   KeyColours a small sprite container whose colours are drawn around
//              keys (10 places at 1,500 a second, 7 at 60,000, 100 at
//              15,000): its ordinary frame, planned (0) and birth by birth (1);
//   Bounded    trails, bouncing model particles, effects with a force
//              modifier and sprites with a generator modifier: ordinary,
//              8.7 s and runaway frames, planned and birth by birth;
// and a full container of 65,535 model particles of one life:
//   ModelsDie     the frame in which all of them die;
//   ModelsRefill  the frame that refills it (a burst of 65,535) from the pool;
//   ModelsStill   a frame of the same container with no birth or death.
// Each unusual frame runs on a container made and filled outside the timing.
//
// "--once <kind> <rule> <frame> [plain]" makes one container of
// BM_FXBounded's (frame 0 ordinary, 1 of 8.7 s, 2 at 10^9 a second; plain 1:
// birth by birth) and runs that one frame in BenchFrameOnce, for callgrind
// (valgrind --tool=callgrind --toggle-collect='*BenchFrameOnce*'
// bench_fx_long_frames --once 8 1 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx/fx_manager.h"
#include "fx/fx_mod_emit.h"
#include "fx/fx_mod_force.h"
#include "fx_frame_hash.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

const int kBenchPlaces = 65535;
const float kBenchRate = 60000.0f;
const float kBenchFrame = 1.0f / 60.0f;
const float kBenchLong[] = {0.1f, 1.0f, 5.0f, 8.7f};
const int kBenchBurst = 524280;

// The model source, and a manager with a room whose floor (y 64) the
// bouncing model particles meet.
struct tBenchLongScope
{
    tBenchLongScope() : saved(g_pFXModelSource)
    {
        g_pFXModelSource = &source;
        static cBspTree* world = nullptr;
        if (!world)
        {
            world = snew<cBspTree>();
            WorldGenBuild(*world, "onebox", nullptr, tWorldGenOptions());
        }
        fxManager = snew<cFXManager>();
        fxManager->SetBsp(world);
    }
    ~tBenchLongScope()
    {
        g_pFXModelSource = saved;
        quietsdelete(fxManager);
        fxManager = nullptr;
    }
    cFXNamedModelSource source;
    cFXModelSource* saved;
};

// A full container at `rate`, by `rule`: a first burst of the container
// spread over `span` s, then one ordinary frame.
cFXBase* BenchLongFull(int kind, int rule, float life, float rate = kBenchRate, float span = kBenchPlaces / kBenchRate,
                       int places = kBenchPlaces)
{
    const float lives[2] = {life, life};
    const float size0 = 0.5f, size1 = 2.0f;
    const float c0[4] = {1.0f, 0.8f, 0.2f, 1.0f}, c1[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    cFXBase* out;
    if (kind == 0 || kind == 2 || kind == 5 || kind >= 7)
    {
        cFXPS* fx = kind == 2 ? snew<cFXPST>() : snew<cFXPS>();
        fx->m_nMaxParticles = places;
        fx->m_nGenerator = static_cast<uint8_t>(rule);
        fx->m_nBurstMin = fx->m_nBurstMax = places;
        fx->m_fBurstSpan = span;
        fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
        fx->m_vVelBoxSpread = tVect3(3.0f, 3.0f, 3.0f);
        fx->m_vGForce = tVect3(0.0f, -2.0f, 0.0f);
        FXHashTrack(fx->m_kLife, lives, lives);
        if (rate > 0.0f)
            FXHashTrack(fx->m_kDebit, &rate, &rate);
        FXHashTrack(fx->m_kSize, &size0, &size1);
        FXHashTrack(fx->m_kColor, c0, c1);
        if (kind == 7)
        {
            fx->m_nColisionType = 1;
            fx->m_fColisionK = 0.6f;
            fx->m_fColisionJitter = 0.3f;
        }
        out = fx;
    }
    else
    {
        cFXGS* fx = snew<cFXGS>();
        fx->m_nMaxParticles = places;
        fx->m_nGenerator = rule;
        fx->m_nBurstMin = fx->m_nBurstMax = places;
        fx->m_fBurstTime = span;
        fx->SetModelName(0, "box");
        fx->SetModelName(1, "plank");
        fx->m_nModels = 2;
        fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
        fx->m_vVelBoxRand = tVect3(3.0f, 3.0f, 3.0f);
        fx->m_vGForce = tVect3(0.0f, -2.0f, 0.0f);
        fx->m_nRotation = FXGS_ROT_ALL;
        fx->m_vAVelParams = tVect3(90.0f, 1.0f, 5.0f);
        FXHashTrack(fx->m_LifeKeys, lives, lives);
        if (rate > 0.0f)
            FXHashTrack(fx->m_DebitKeys, &rate, &rate);
        const float s0[3] = {0.5f, 0.5f, 0.5f}, s1[3] = {2.0f, 1.0f, 2.0f};
        FXHashTrack(fx->m_SizeKeys, s0, s1);
        FXHashTrack(fx->m_ColorKeys, c0, c1);
        if (kind == 3 || kind == 4)
        {
            fx->m_bColision = 1;
            fx->m_fColisionK = 0.6f;
            fx->m_fColisionJitter = kind == 4 ? 0.3f : 0.0f;
        }
        out = fx;
    }
    if (kind == 5 || kind == 6)
    {
        // A modifier of every particle step that draws forces and a jitter.
        cModPerturbator* mod = snew<cModPerturbator>();
        mod->m_fForceMin = 0.1f;
        mod->m_fJitter = 0.05f;
        out->AddMod(mod);
    }
    // The bouncing models and sprites start just over the room's floor.
    out->m_vPos = tVect3(160.0f, kind == 3 || kind == 4 || kind == 7 ? 64.5f : 128.0f, 160.0f);
    if (kind == 8)
    {
        // Half the births made, by the distance from the camera (at the
        // origin: no renderer here).
        cModLodDebit* lod = snew<cModLodDebit>();
        const float d = VectLen(out->m_vPos);
        lod->m_fNear = d - 5.0f;
        lod->m_fFar = d + 5.0f;
        out->AddMod(lod);
    }
    else if (kind == 9)
    {
        // Every birth made, changed by the effect's speed.
        cModSpeeder* sp = snew<cModSpeeder>();
        sp->m_fLifeFactor = 0.5f;
        sp->m_fRateMin = sp->m_fRateMax = rate;
        out->AddMod(sp);
    }
    out->Init();
    out->Update(kBenchFrame);
    return out;
}

int BenchLive(cFXBase* fx)
{
    return *fx->GetNParticles();
}

// Arms the next update's burst of n, all born at once.
void BenchArmBurst(cFXBase* fx, int n)
{
    if (cFXPS* ps = dynamic_cast<cFXPS*>(fx))
        ps->m_fBurstSpan = 0.0f;
    else if (cFXGS* gs = dynamic_cast<cFXGS*>(fx))
        gs->m_fBurstTime = 0.0f;
    FXScenarioBurst(fx, n);
}

// One frame of dt on a container made by `make` for each iteration.
template <class Make>
void BenchOneFrame(benchmark::State& state, Make make, float dt)
{
    tBenchLongScope scope;
    int live = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        cFXBase* fx = make();
        state.ResumeTiming();
        fx->Update(dt);
        state.PauseTiming();
        live = BenchLive(fx);
        sdelete(fx);
        state.ResumeTiming();
    }
    state.counters["live"] = live;
}

void BM_FXOrdinary(benchmark::State& state)
{
    tBenchLongScope scope;
    cFXBase* fx = BenchLongFull(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1e6f);
    for (auto _ : state)
        fx->Update(kBenchFrame);
    state.counters["live"] = BenchLive(fx);
    sdelete(fx);
}
BENCHMARK(BM_FXOrdinary)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

void BM_FXLong(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), rule = static_cast<int>(state.range(1));
    BenchOneFrame(state, [&] { return BenchLongFull(kind, rule, 1e6f); }, kBenchLong[state.range(2)]);
}
BENCHMARK(BM_FXLong)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_FXBurst(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), rule = static_cast<int>(state.range(1));
    BenchOneFrame(state,
                  [&] {
                      cFXBase* fx = BenchLongFull(kind, rule, 1e6f);
                      BenchArmBurst(fx, kBenchBurst);
                      return fx;
                  },
                  kBenchFrame);
}
BENCHMARK(BM_FXBurst)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FXRunaway(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), rule = static_cast<int>(state.range(1));
    const float rate = 1e9f;
    BenchOneFrame(state, [&] { return BenchLongFull(kind, rule, 1e6f, rate, kBenchPlaces / rate); }, kBenchFrame);
}
BENCHMARK(BM_FXRunaway)->ArgsProduct({{0, 1}, {1, 2, 3}})->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FXTiny(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), rule = static_cast<int>(state.range(1));
    const int places = 7;
    BenchOneFrame(state, [&] { return BenchLongFull(kind, rule, 1e6f, kBenchRate, places / kBenchRate, places); },
                  state.range(2) ? 8.7f : kBenchFrame);
}
BENCHMARK(BM_FXTiny)->ArgsProduct({{0, 1}, {1, 2, 3}, {0, 1}})->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FXKeyColours(benchmark::State& state)
{
    const int places[] = {10, 7, 100};
    const float rates[] = {1500.0f, 60000.0f, 15000.0f};
    const int n = places[state.range(0)];
    const float rate = rates[state.range(0)];
    tBenchLongScope scope;
    cFXBase* fx = BenchLongFull(0, static_cast<int>(state.range(1)), 1e6f, rate, n / rate, n);
    static_cast<cFXPS*>(fx)->m_nColorUse = 0x13;
    g_nFXPlainBatches = static_cast<int>(state.range(2));
    for (auto _ : state)
        fx->Update(kBenchFrame);
    g_nFXPlainBatches = 0;
    state.counters["live"] = BenchLive(fx);
    sdelete(fx);
}
BENCHMARK(BM_FXKeyColours)->ArgsProduct({{0, 1, 2}, {1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The kinds built birth by birth before they were planned: trails (2),
// model particles bouncing off the floor without jitter (3) and with it
// (4), sprites (5) and model particles (6) with a force modifier that
// draws, sprites bouncing with jitter (7), sprites whose births a
// generator modifier makes, half of them on a chance draw (8) or every one
// (9), by rule (1 to 3), full at 60,000 a second: an ordinary frame (0),
// one of 8.7 s (1), one at 10^9 a second (2); planned (0) and birth by
// birth (1).
void BM_FXBounded(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0)), rule = static_cast<int>(state.range(1));
    const int frame = static_cast<int>(state.range(2));
    g_nFXPlainBatches = static_cast<int>(state.range(3));
    if (frame == 0)
    {
        tBenchLongScope scope;
        cFXBase* fx = BenchLongFull(kind, rule, 1e6f);
        for (auto _ : state)
            fx->Update(kBenchFrame);
        state.counters["live"] = BenchLive(fx);
        sdelete(fx);
    }
    else
    {
        const float rate = frame == 2 ? 1e9f : kBenchRate;
        BenchOneFrame(state, [&] { return BenchLongFull(kind, rule, 1e6f, rate, kBenchPlaces / rate); },
                      frame == 2 ? kBenchFrame : 8.7f);
    }
    g_nFXPlainBatches = 0;
}
BENCHMARK(BM_FXBounded)
    ->ArgsProduct({{2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3}, {0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A full container of model particles born together with one life of 1 s, no rate.
cFXBase* BenchModelsOfOneLife()
{
    return BenchLongFull(1, 0, 1.0f, 0.0f, 0.0f);
}

void BM_FXModelsDie(benchmark::State& state)
{
    BenchOneFrame(state, BenchModelsOfOneLife, 1.0f);
}
BENCHMARK(BM_FXModelsDie)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FXModelsRefill(benchmark::State& state)
{
    BenchOneFrame(state,
                  [] {
                      cFXBase* fx = BenchModelsOfOneLife();
                      fx->Update(1.0f);
                      BenchArmBurst(fx, kBenchPlaces);
                      return fx;
                  },
                  kBenchFrame);
}
BENCHMARK(BM_FXModelsRefill)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FXModelsStill(benchmark::State& state)
{
    tBenchLongScope scope;
    cFXBase* fx = BenchModelsOfOneLife();
    for (auto _ : state)
        fx->Update(0.0f);
    state.counters["live"] = BenchLive(fx);
    sdelete(fx);
}
BENCHMARK(BM_FXModelsStill)->Unit(benchmark::kMillisecond);

// One frame of dt, alone in its own function so that a profiler can count
// it (its result is used after the call: a jump into Update instead of a
// call would leave the profiler counting past the frame).
__attribute__((noinline)) int BenchFrameOnce(cFXBase* fx, float dt)
{
    int result = fx->Update(dt);
    benchmark::DoNotOptimize(result);
    return result;
}

int Once(int kind, int rule, int frame, int plain)
{
    tBenchLongScope scope;
    const float rate = frame == 2 ? 1e9f : kBenchRate;
    cFXBase* fx = BenchLongFull(kind, rule, 1e6f, rate, kBenchPlaces / rate);
    g_nFXPlainBatches = plain;
    BenchFrameOnce(fx, frame == 1 ? 8.7f : kBenchFrame);
    g_nFXPlainBatches = 0;
    printf("live %d\n", BenchLive(fx));
    sdelete(fx);
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && strcmp(argv[1], "--once") == 0)
        return Once(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argc > 5 ? atoi(argv[5]) : 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
