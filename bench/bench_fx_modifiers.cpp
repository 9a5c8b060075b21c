// The collision modifier on 10,000 particle steps against 4 collider bones
// (each bone's box rebuilt from the bone per particle, as the modifier
// does), beside a plain slab test of the same 4 boxes written here (boxes
// built once, the same reflection), and the cost of a magnet and a
// perturbator per particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/memory.h"
#include "fx/fx_base.h"
#include "fx/fx_mod_colider.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_model_common.h"
#include "model/bone_fx.h"
#include "model/bone_skeleton.h"
#include "model/model_replicator.h"
#include "platform/crt.h"
#include "skeleton_builder.h"

namespace {

// Times modifiers one particle at a time on a shared fixture: a skeleton with four box bones and
// an effect made of plain arrays. Each modifier benchmark attaches its modifier to the effect,
// then sets an index and calls Do for every particle. The two collision runs change the particles,
// so they restore the starting arrays with the clock stopped before each pass; the force runs
// restore them once. The plain slab run works on the same arrays but reads boxes worked out when
// the fixture was built.
const int kBenchModParticles = 10000;

// An effect that holds plain particle arrays.
class cBenchModFX : public cFXBase
{
public:
    // Reset assigns vectors of this same length, so the storage and the pointers the getters hand
    // out stay valid between passes.
    cBenchModFX() : pos(kBenchModParticles), old(kBenchModParticles), vel(kBenchModParticles) {}
    tVect3* GetPPos(int i) override { return &pos[i]; }
    tVect3* GetPOldPos(int i) override { return &old[i]; }
    tVect3* GetPVel(int i) override { return &vel[i]; }
    float* GetColisionK() override { return &k; }
    float* GetColisionJitter() override { return &jitter; }
    std::vector<tVect3> pos, old, vel;
    float k = 0.8f;
    float jitter = 0.0f;
};

struct tBenchModBox
{
    // Half extents along the box's own axes; the axes are the rows of the bone's rotation.
    tVect3 centre, half, axis[3];
};

struct tBenchModWorld
{
    // Adds the bones before Rebuild and attaches the effect to its bone last. The modifiers get
    // the boxes as bone names, the slab test as numbers, both from the same c, a and s.
    tBenchModWorld()
    {
        skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
        cBone* root = AddSkeletonBone(skel, "root", nullptr, tVect3(0, 0, 0));
        bone = AddSkeletonBone<cBoneFx>(skel, "fx", root, tVect3(0, 0, 0));
        const char* names[4] = {"b0", "b1", "b2", "b3"};
        for (int i = 0; i < 4; ++i)
        {
            // Centres fall at x = -6, -2, 2 and 6, with a first angle of 0, 10, 20 and 30.
            const tVect3 c(4.0f * static_cast<float>(i) - 6.0f, 0.0f, 0.0f);
            const tVect3 a(10.0f * static_cast<float>(i), 30.0f, 0.0f);
            const tVect3 s(2.0f, 3.0f, 2.5f);
            AddSkeletonBone(skel, names[i], root, c, a, s);
            bone->AddColider(names[i]);
            bone->AddMagnetic(names[i]);
            const m3x3 r = FXEulerRot(a);
            boxes[i] = {c, s * 0.5f, {r.Row(0), r.Row(1), r.Row(2)}};
        }
        skel->Rebuild();
        fx = snew<cBenchModFX>();
        fx->m_pOwner = bone;
        // The fixed seed gives each run the same particles, so timings can be compared.
        crt_srand(7);
        for (int i = 0; i < kBenchModParticles; ++i)
        {
            const tVect3 p(FXBenchRand(-10, 10), FXBenchRand(-3, 3), FXBenchRand(-3, 3));
            const tVect3 v(FXBenchRand(-8, 8), FXBenchRand(-8, 8), FXBenchRand(-8, 8));
            startOld.push_back(p);
            // Old and new positions are one 0.05 s step apart: a speed of 8 along an axis moves
            // the particle 0.4.
            startPos.push_back(p + v * 0.05f);
            startVel.push_back(v);
        }
    }
    ~tBenchModWorld()
    {
        // The effect lets go of its bone and is deleted before the skeleton that holds the bone.
        fx->m_pOwner = nullptr;
        sdelete(fx);
        skel->Destroy();
    }
    static float FXBenchRand(float a, float b)
    {
        // Result lies in [a, b) in 10,000 steps: for -10 to 10, a remainder of 5000 gives 0.
        return a + (b - a) * static_cast<float>(crt_rand() % 10000) / 10000.0f;
    }
    void Reset()
    {
        fx->pos = startPos;
        fx->old = startOld;
        fx->vel = startVel;
    }

    cBoneSkeleton* skel;
    cBoneFx* bone;
    cBenchModFX* fx;
    tBenchModBox boxes[4];
    std::vector<tVect3> startPos, startOld, startVel;
};

tBenchModWorld& BenchModWorld()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop, so the set-up
    // is not measured.
    static tBenchModWorld world;
    return world;
}

void BM_ColiderModifier(benchmark::State& state)
{
    tBenchModWorld& w = BenchModWorld();
    cModColider mod;
    mod.m_pFX = w.fx;
    for (auto _ : state)
    {
        // Without the restore, later passes would run on particles that had already bounced.
        state.PauseTiming();
        w.Reset();
        state.ResumeTiming();
        for (int i = 0; i < kBenchModParticles; ++i)
        {
            mod.m_nIndex = i;
            mod.Do();
        }
        benchmark::DoNotOptimize(w.fx->vel.data());
    }
    mod.m_pFX = nullptr;
    // One iteration is 10,000 particles: 1000 microseconds shown means 100 ns a particle.
    state.SetItemsProcessed(state.iterations() * kBenchModParticles);
}
BENCHMARK(BM_ColiderModifier)->Unit(benchmark::kMicrosecond);

// The reference: the step as a segment against each prebuilt box by slabs,
// the entry face's normal, the same reflection and return.
void BM_ColiderPlainSlabs(benchmark::State& state)
{
    tBenchModWorld& w = BenchModWorld();
    for (auto _ : state)
    {
        state.PauseTiming();
        w.Reset();
        state.ResumeTiming();
        for (int i = 0; i < kBenchModParticles; ++i)
        {
            tVect3& p = w.fx->pos[i];
            const tVect3& o = w.fx->old[i];
            tVect3& v = w.fx->vel[i];
            for (const tBenchModBox& b : w.boxes)
            {
                // Worked out again for each box because a hit sets p back to o. The length is then
                // exactly 0 and the remaining boxes are skipped, so a particle bounces at most
                // once a pass.
                const tVect3 d = p - o;
                const float len = std::sqrt(Dot(d, d));
                if (len == 0.0f)
                    continue;
                const tVect3 dir = d * (1.0f / len);
                const tVect3 rel = o - b.centre;
                float tin = -1e30f, tout = 1e30f;
                int face = -1;
                bool miss = false;
                for (int a = 0; a < 3 && !miss; ++a)
                {
                    const float e = Dot(rel, b.axis[a]);
                    const float f = Dot(dir, b.axis[a]);
                    const float h = (&b.half.x)[a];
                    // A path parallel to this pair of faces is either outside them for good or not
                    // limited by them; dividing by f would blow up.
                    if (std::fabs(f) < 1e-6f)
                    {
                        miss = e < -h || e > h;
                        continue;
                    }
                    // Distances along dir to the two faces. With h = 1, e = 3 and f = -1 they come
                    // out as 4 and 2, and the swap puts the nearer first.
                    float t0 = (-h - e) / f, t1 = (h - e) / f;
                    if (t0 > t1)
                        std::swap(t0, t1);
                    if (t0 > tin)
                    {
                        // The latest entry over the three axes decides which face gives the
                        // normal.
                        tin = t0;
                        face = a;
                    }
                    tout = std::min(tout, t1);
                    miss = tin > tout;
                }
                if (miss || face < 0 || tin > len)
                    continue;
                tVect3 n = b.axis[face];
                // Each axis stands for two opposite faces, so the normal is turned to point
                // against the motion.
                if (Dot(n, dir) > 0.0f)
                    n = -n;
                const float dv = Dot(n, v);
                const float k = w.fx->k;
                // With k = 0.8 and dv = -5, n * -9 is subtracted, leaving +4 along the normal; the
                // part along the face is unchanged.
                v = v - n * ((k + 1.0f) * dv);
                p = o;
            }
        }
        benchmark::DoNotOptimize(w.fx->vel.data());
    }
    state.SetItemsProcessed(state.iterations() * kBenchModParticles);
}
BENCHMARK(BM_ColiderPlainSlabs)->Unit(benchmark::kMicrosecond);

// Do over every particle (the force modifiers move no particle back, so
// the particles are not reset between runs).
void BenchModForceRun(benchmark::State& state, cModBase& mod)
{
    tBenchModWorld& w = BenchModWorld();
    // A collision benchmark may have run before and left its bounced particles in the shared
    // arrays.
    w.Reset();
    mod.m_pFX = w.fx;
    for (auto _ : state)
    {
        for (int i = 0; i < kBenchModParticles; ++i)
        {
            mod.m_nIndex = i;
            mod.Do();
        }
        // Keeps the modifier's output alive, so the compiler can't drop the work.
        benchmark::DoNotOptimize(mod.m_fExchange);
    }
    mod.m_pFX = nullptr;
    state.SetItemsProcessed(state.iterations() * kBenchModParticles);
}

void BM_MagnetPerParticle(benchmark::State& state)
{
    // Runs with the settings of its constructor; the fixture gave the owner bone its four magnetic
    // bones.
    cModMagnet mod;
    BenchModForceRun(state, mod);
}
BENCHMARK(BM_MagnetPerParticle)->Unit(benchmark::kMicrosecond);

void BM_PerturbatorPerParticle(benchmark::State& state)
{
    cModPerturbator mod;
    mod.m_fForceMin = 0.1f;
    mod.m_fJitter = 0.01f;
    BenchModForceRun(state, mod);
}
BENCHMARK(BM_PerturbatorPerParticle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
