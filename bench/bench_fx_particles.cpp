// One particle system of 10,000 live particles (gravity, drag, size and
// colour keys, one force modifier, no world collision) updated and drawn
// into the null renderer per frame, beside a reference written here that
// does the same arithmetic on plain arrays and draws the same sprites.
// A third run turns world collision on in a generated room (a ray per
// particle step); its time per particle is the figure.
// Full containers replacing by their rule, a frame each (update, no draw):
// 10,000 places at 10,000 a second and 20 frames a second (500 births a
// frame) by each rule, the oldest beside the random and first rules that
// pick without a search; and 65,535 places at a runaway rate. Rule 0
// replaces nothing: its frame is the update alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/debug_system.h"
#include "bench_fx_replacing.h"
#include "core/memory.h"
#include "fx/fx_manager.h"
#include "fx/fx_ps.h"
#include "fx/mod_base.h"
#include "render/render.h"
#include "render/render_null.h"
#include "world/bsp_tree.h"
#include "worldgen.h"

namespace {

const int kBenchParticles = 10000;
const float kBenchDt = 0.016f;
const tVect3 kBenchForce(0.5f, 0.0f, 0.25f);

class cBenchFXForce : public cModBase
{
public:
    cBenchFXForce() : cModBase(CLASSID_CMODMAGNET, MODCALL_FORCE) {}
    int Do() override
    {
        m_fExchange[0] = kBenchForce.x;
        m_fExchange[1] = kBenchForce.y;
        m_fExchange[2] = kBenchForce.z;
        return 0;
    }
};

// The null renderer as `render` for one benchmark.
struct tBenchFXRender
{
    tBenchFXRender()
    {
        r = snew<cRenderNULL>();
        r->Init(nullptr, tRenderParam());
        render = r;
    }
    ~tBenchFXRender()
    {
        render = nullptr;
        sdelete(r);
    }
    cRenderNULL* r;
};

template <int W>
void BenchFXKeys(cKeyArrayEx<W>& keys, const float* a, const float* b)
{
    keys.Init(2);
    keys.AddKey(0.0f, a);
    keys.AddKey(1.0f, b);
}

// The effect: a burst of 10,000 particles, boxes of position and velocity,
// long lives, keyed size and colour.
cFXPS* BenchFXMake(int collide)
{
    cFXPS* fx = snew<cFXPS>();
    fx->m_nMaxParticles = kBenchParticles;
    fx->m_nBurstMin = fx->m_nBurstMax = kBenchParticles;
    fx->m_vGForce = tVect3(0.0f, -2.0f, 0.0f);
    fx->m_nFrictionType = 1;
    fx->m_fFriction = 0.2f;
    fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
    fx->m_vVelBoxSpread = tVect3(3.0f, 3.0f, 3.0f);
    fx->m_nColisionType = static_cast<uint8_t>(collide);
    const float life[2] = {1e6f, 1e6f};
    BenchFXKeys(fx->m_kLife, life, life);
    const float s0 = 0.5f, s1 = 2.0f;
    BenchFXKeys(fx->m_kSize, &s0, &s1);
    const float c0[4] = {1.0f, 0.8f, 0.2f, 1.0f}, c1[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    BenchFXKeys(fx->m_kColor, c0, c1);
    fx->AddMod(snew<cBenchFXForce>());
    fx->m_vPos = tVect3(160.0f, 128.0f, 160.0f);
    fx->Init();
    fx->m_nShader = 0;   // any shader: the null renderer draws nothing
    fx->Update(kBenchDt);
    return fx;
}

// Frames of the effect (update, draw, flush) for the state's iterations;
// the effect is deleted afterwards.
void BenchFXFrames(benchmark::State& state, cFXPS* fx)
{
    for (auto _ : state)
    {
        fx->Update(kBenchDt);
        fx->Draw();
        render->Flush();
    }
    state.counters["live"] = static_cast<double>(fx->m_nParticles);
    state.SetItemsProcessed(state.iterations() * fx->m_nParticles);
    sdelete(fx);
}

void BM_FXParticlesUpdateDraw(benchmark::State& state)
{
    tBenchFXRender r;
    BenchFXFrames(state, BenchFXMake(0));
}
BENCHMARK(BM_FXParticlesUpdateDraw)->Unit(benchmark::kMicrosecond);

// The reference: the same particles (copied from the effect) in plain
// arrays, the same step, two-key lookups and the same sprites.
void BM_FXParticlesReference(benchmark::State& state)
{
    tBenchFXRender r;
    cFXPS* fx = BenchFXMake(0);
    const int n = fx->m_nParticles;
    const size_t count = static_cast<size_t>(n);
    std::vector<tVect3> pos(count), vel(count), old(count);
    std::vector<float> time(count), life(count), scale(count), size(count), rot(count);
    std::vector<unsigned> color(count);
    for (int i = 0; i < n; ++i)
    {
        const tParticlePS& p = fx->m_pParticles[i];
        pos[size_t(i)] = p.pos;
        vel[size_t(i)] = p.vel;
        time[size_t(i)] = p.time;
        life[size_t(i)] = p.life;
        scale[size_t(i)] = p.scale;
        rot[size_t(i)] = p.rot;
    }
    const tVect3 g = fx->m_vGForce;
    const float k = fx->m_fFriction;
    const float s0 = 0.5f, s1 = 2.0f;
    const float c0[4] = {1.0f, 0.8f, 0.2f, 1.0f}, c1[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    tRect<float> rect(0.0f, 0.0f, 1.0f, 1.0f);
    for (auto _ : state)
    {
        tAABB box(fx->m_vPos, 0.01f);
        for (size_t i = 0; i < size_t(n); ++i)
        {
            const tVect3 a = g - vel[i] * k + kBenchForce;
            time[i] += kBenchDt;
            vel[i] += a * kBenchDt;
            old[i] = pos[i];
            pos[i] += vel[i] * kBenchDt;
            float f = time[i] / life[i];
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            size[i] = (s0 + f * (s1 - s0)) * scale[i];
            const tVect3 s(size[i], size[i], size[i]);
            box.Add(pos[i] - s);
            box.Add(pos[i] + s);
            unsigned ch[4];
            for (int c = 0; c < 4; ++c)
                ch[c] = static_cast<unsigned>((c0[c] + f * (c1[c] - c0[c])) * 255.0f);
            color[i] = ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2];
        }
        for (size_t i = 0; i < size_t(n); ++i)
            render->DrawPointSprite(pos[i], size[i], rot[i], color[i], rect, 0);
        render->Flush();
        benchmark::DoNotOptimize(box);
    }
    state.counters["live"] = static_cast<double>(n);
    state.SetItemsProcessed(state.iterations() * n);
    sdelete(fx);
}
BENCHMARK(BM_FXParticlesReference)->Unit(benchmark::kMicrosecond);

// World collision on: each particle step casts a ray through a generated room.
void BM_FXParticlesWorldCollision(benchmark::State& state)
{
    tBenchFXRender r;
    cBspTree world;
    if (!WorldGenBuild(world, "onebox", nullptr, tWorldGenOptions()))
    {
        state.SkipWithError("no world");
        return;
    }
    fxManager = snew<cFXManager>();
    fxManager->SetBsp(&world);
    BenchFXFrames(state, BenchFXMake(1));
    fxManager->SetBsp(nullptr);
    quietsdelete(fxManager);
}
BENCHMARK(BM_FXParticlesWorldCollision)->Unit(benchmark::kMicrosecond);

// A container of `capacity` places at `rate` a second, long lives, replacing
// by the rule range(0), run until full; the frames after are the benchmark's.
void BenchFXReplacingFrames(benchmark::State& state, int capacity, float rate)
{
    cFXPS* fx = snew<cFXPS>();
    fx->m_nMaxParticles = capacity;
    fx->m_nGenerator = static_cast<uint8_t>(state.range(0));
    fx->m_vShapeBox = tVect3(20.0f, 20.0f, 20.0f);
    fx->m_vVelBoxSpread = tVect3(3.0f, 3.0f, 3.0f);
    const float life[2] = {1e6f, 1e6f};
    BenchFXKeys(fx->m_kLife, life, life);
    BenchFXKeys(fx->m_kDebit, &rate, &rate);
    fx->m_vPos = tVect3(160.0f, 128.0f, 160.0f);
    fx->Init();
    BenchFramesOnceFull(state, fx, capacity);
    sdelete(fx);
}

void BM_FXParticlesReplacing(benchmark::State& state)
{
    BenchFXReplacingFrames(state, 10000, 10000.0f);
}
BENCHMARK(BM_FXParticlesReplacing)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_FXParticlesRunaway(benchmark::State& state)
{
    BenchFXReplacingFrames(state, 65535, 1e30f);
}
BENCHMARK(BM_FXParticlesRunaway)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
