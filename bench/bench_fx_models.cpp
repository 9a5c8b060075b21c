// A model particle system of 500 live model particles (gravity, drag, size
// and colour keys, spin, no world collision): (a) its update beside a
// reference written here that does the same arithmetic on plain arrays;
// (b) its drawing on the null renderer (ambient off, colour, transform,
// draw and a flush per model) beside the same models drawn in one batch
// without the ambient switch and with one flush. The draw calls (flushes)
// per frame are reported. (c) Full systems replacing by their rule, a
// frame each: 2,000 places at 20,000 a second and 20 frames a second
// (1,000 births a frame), and 65,535 places at a runaway rate, by each rule
// (rule 0 replaces nothing: its frame is the update alone).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_fx_replacing.h"
#include "fx_frame_hash.h"
#include "core/memory.h"
#include "fx/fx_gs.h"
#include "fx/fx_model_common.h"
#include "model/model.h"
#include "render/render.h"
#include "render/render_null.h"

namespace {

const int kBenchGSParticles = 500;
const float kBenchGSDt = 0.016f;

struct tBenchGSScope
{
    tBenchGSScope()
    {
        r = snew<cRenderNULL>();
        r->Init(nullptr, tRenderParam());
        render = r;
        saved = g_pFXModelSource;
        g_pFXModelSource = &source;
    }
    ~tBenchGSScope()
    {
        g_pFXModelSource = saved;
        render = nullptr;
        sdelete(r);
    }
    cRenderNULL* r;
    cFXNamedModelSource source;
    cFXModelSource* saved;
};

template <int W>
void BenchGSKeys(cKeyArrayEx<W>& keys, const float* a, const float* b)
{
    keys.Init(2);
    keys.AddKey(0.0f, a);
    keys.AddKey(1.0f, b);
}

const float kBenchGSSize0[3] = {0.5f, 0.5f, 0.5f}, kBenchGSSize1[3] = {2.0f, 1.0f, 2.0f};
const float kBenchGSCol0[4] = {1.0f, 0.8f, 0.2f, 1.0f}, kBenchGSCol1[4] = {0.2f, 0.2f, 0.2f, 0.0f};

cFXGS* BenchGSMake()
{
    cFXGS* fx = snew<cFXGS>();
    fx->m_nMaxParticles = kBenchGSParticles;
    fx->m_nBurstMin = fx->m_nBurstMax = kBenchGSParticles;
    fx->SetModelName(0, "box");
    fx->m_nModels = 1;
    fx->m_vGForce = tVect3(0.0f, -2.0f, 0.0f);
    fx->m_nFrictionMode = 1;
    fx->m_fFriction = 0.2f;
    fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
    fx->m_vVelBoxRand = tVect3(3.0f, 3.0f, 3.0f);
    fx->m_nRotation = FXGS_ROT_ALL;
    fx->m_vAVelParams = tVect3(90.0f, 1.0f, 5.0f);
    const float life[2] = {1e6f, 1e6f};
    BenchGSKeys(fx->m_LifeKeys, life, life);
    BenchGSKeys(fx->m_SizeKeys, kBenchGSSize0, kBenchGSSize1);
    BenchGSKeys(fx->m_ColorKeys, kBenchGSCol0, kBenchGSCol1);
    fx->m_vPos = tVect3(160.0f, 128.0f, 160.0f);
    fx->Init();
    fx->Update(kBenchGSDt);
    return fx;
}

void BM_FXModelsUpdate(benchmark::State& state)
{
    tBenchGSScope scope;
    cFXGS* fx = BenchGSMake();
    for (auto _ : state)
        fx->Update(kBenchGSDt);
    state.counters["live"] = static_cast<double>(fx->m_nParticles);
    state.SetItemsProcessed(state.iterations() * fx->m_nParticles);
    sdelete(fx);
}
BENCHMARK(BM_FXModelsUpdate)->Unit(benchmark::kMicrosecond);

// The reference update: the same step on plain arrays, each model given
// its transform and updated, its box read, as the effect does.
void BM_FXModelsUpdateReference(benchmark::State& state)
{
    tBenchGSScope scope;
    cFXGS* fx = BenchGSMake();
    const size_t n = static_cast<size_t>(fx->m_nParticles);
    std::vector<tVect3> pos(n), vel(n), old(n), spin(n), ang(n), size(n);
    std::vector<float> age(n), life(n), scale(n);
    std::vector<unsigned> color(n);
    std::vector<cModel*> model(n);
    for (size_t i = 0; i < n; ++i)
    {
        const tParticleGS& p = fx->m_pParticles[i];
        pos[i] = p.pos, vel[i] = p.vel, spin[i] = p.spin, ang[i] = p.angles;
        age[i] = p.age, life[i] = p.life, scale[i] = p.scale, model[i] = p.model;
    }
    const tVect3 g = fx->m_vGForce;
    const float k = fx->m_fFriction, damp = fx->m_vAVelParams.z * kBenchGSDt;
    for (auto _ : state)
    {
        tAABB box(fx->m_vPos, 0.01f);
        for (size_t i = 0; i < n; ++i)
        {
            const tVect3 a = g - vel[i] * k;
            age[i] += kBenchGSDt;
            vel[i] += a * kBenchGSDt;
            old[i] = pos[i];
            pos[i] += vel[i] * kBenchGSDt;
            for (int c = 0; c < 3; ++c)
                spin[i][c] = spin[i][c] > damp ? spin[i][c] - damp : (spin[i][c] < -damp ? spin[i][c] + damp : 0.0f);
            ang[i] += spin[i] * kBenchGSDt;
            float f = age[i] / life[i];
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            size[i] = tVect3(kBenchGSSize0[0] + f * (kBenchGSSize1[0] - kBenchGSSize0[0]),
                             kBenchGSSize0[1] + f * (kBenchGSSize1[1] - kBenchGSSize0[1]),
                             kBenchGSSize0[2] + f * (kBenchGSSize1[2] - kBenchGSSize0[2])) *
                      scale[i];
            float c[4];
            for (int j = 0; j < 4; ++j)
                c[j] = kBenchGSCol0[j] + f * (kBenchGSCol1[j] - kBenchGSCol0[j]);
            color[i] = FXPackColor(c[0], c[1], c[2], c[3]);
            model[i]->SetTM(FXModelTransform(size[i], ang[i], pos[i]));
            model[i]->Update(kBenchGSDt);
            tAABB mb;
            model[i]->GetAABB(mb);
            box.Add(mb);
        }
        benchmark::DoNotOptimize(box);
        benchmark::DoNotOptimize(color.data());
    }
    state.counters["live"] = static_cast<double>(n);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    sdelete(fx);
}
BENCHMARK(BM_FXModelsUpdateReference)->Unit(benchmark::kMicrosecond);

void BM_FXModelsDraw(benchmark::State& state)
{
    tBenchGSScope scope;
    cFXGS* fx = BenchGSMake();
    int flushes = 0;
    for (auto _ : state)
    {
        const int before = render->GetFlushesCount();
        fx->Draw();
        flushes = render->GetFlushesCount() - before;
    }
    state.counters["draw_calls"] = static_cast<double>(flushes);
    state.SetItemsProcessed(state.iterations() * fx->m_nParticles);
    sdelete(fx);
}
BENCHMARK(BM_FXModelsDraw)->Unit(benchmark::kMicrosecond);

// The same models in one batch: colour, transform and draw each, no
// ambient switch, one flush for all.
void BM_FXModelsDrawBatched(benchmark::State& state)
{
    tBenchGSScope scope;
    cFXGS* fx = BenchGSMake();
    int flushes = 0;
    for (auto _ : state)
    {
        const int before = render->GetFlushesCount();
        for (int i = 0; i < fx->m_nParticles; ++i)
        {
            const tParticleGS& p = fx->m_pParticles[i];
            p.model->SetColor(FXUnpackColor(p.color));
            p.model->SetTM(FXModelTransform(p.size, p.angles, p.pos));
            p.model->Draw();
        }
        render->Flush();
        flushes = render->GetFlushesCount() - before;
    }
    state.counters["draw_calls"] = static_cast<double>(flushes);
    state.SetItemsProcessed(state.iterations() * fx->m_nParticles);
    sdelete(fx);
}
BENCHMARK(BM_FXModelsDrawBatched)->Unit(benchmark::kMicrosecond);

// A system of `capacity` places at `rate` a second, long lives, replacing by
// `mode`, run until full; the frames after are the benchmark's.
void BenchGSReplacingFrames(benchmark::State& state, int capacity, float rate)
{
    tBenchGSScope scope;
    cFXGS* fx = snew<cFXGS>();
    fx->m_nMaxParticles = capacity;
    fx->m_nGenerator = static_cast<int>(state.range(0));
    fx->SetModelName(0, "box");
    fx->m_nModels = 1;
    fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
    fx->m_vVelBoxRand = tVect3(3.0f, 3.0f, 3.0f);
    const float life[2] = {1e6f, 1e6f};
    BenchGSKeys(fx->m_LifeKeys, life, life);
    BenchGSKeys(fx->m_DebitKeys, &rate, &rate);
    fx->m_vPos = tVect3(160.0f, 128.0f, 160.0f);
    fx->Init();
    BenchFramesOnceFull(state, fx, capacity);
    sdelete(fx);
}

void BM_FXModelsReplacing(benchmark::State& state)
{
    BenchGSReplacingFrames(state, 2000, 20000.0f);
}
BENCHMARK(BM_FXModelsReplacing)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_FXModelsRunaway(benchmark::State& state)
{
    BenchGSReplacingFrames(state, 65535, 1e30f);
}
BENCHMARK(BM_FXModelsRunaway)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
