// World transforms of 1,000 skeletons of 32 bones (depth 8): every bone
// invalidated, then every transform read with GetTM (the lazy path through
// the masks), beside a plain loop over flat arrays in parent order doing the
// same arithmetic, and that loop written with GLM (column vectors: the GLM
// matrices are the transposes of ours, so local * parent becomes
// parent * local).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "core/memory.h"
#include "model/bone.h"
#include "model/bone_skeleton.h"
#include "model/model_util.h"

namespace {

// Builds each skeleton three times from the same random values: as engine bones, as flat records
// and as GLM matrices. The engine run invalidates and reads the bones, while the two plain loops
// fill world and glmWorld in index order, which works because each parent has a lower index than
// its children. BM_Agreement then compares the engine's transforms with what those loops left
// behind. Each timed loop sums the x translations to keep the results in use.
constexpr int kSkeletons = 1000;
constexpr int kBones = 32;

// Bone 0 is the root; the other 31 hang in chains of at most 7 below it, so
// no bone is deeper than 8.
int ParentOf(int i)
{
    if (i == 0)
        return -1;
    // Bones 1 to 7 form the first chain: bone 1 hangs from the root and bone 7 from bone 6. Bone 8
    // gives (8 - 1) % 7 = 0 and starts a new chain at the root. The last chain has only bones 29
    // to 31.
    const int inChain = (i - 1) % 7;
    return inChain == 0 ? 0 : i - 1;
}

struct tFlatBone
{
    float rot[3][3];
    float pos[3];
    float scale[3];
    // Index within the same skeleton, not into the whole flat array, and -1 for the root. The
    // loops add the skeleton's base to it.
    int parent;
};

struct tData
{
    std::vector<cBoneSkeleton*> skeletons;
    std::vector<tFlatBone> flat;          // kSkeletons * kBones, parent order
    std::vector<m4x4> world;              // the plain loop's results
    std::vector<glm::mat4> glmLocal;      // local transforms, scale applied
    std::vector<int> glmParent;
    std::vector<glm::mat4> glmWorld;
};

const tData& Data()
{
    static const tData data = [] {
        tData d;
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> angle(-60, 60), offset(-1, 1);
        for (int s = 0; s < kSkeletons; ++s)
        {
            cBoneSkeleton* skel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
            for (int i = 0; i < kBones; ++i)
            {
                cBone* bone = snew<cBone>();
                skel->AddBone(bone);
                bone->SetBoneSkel(skel);
                const int parent = ParentOf(i);
                // The parent is already in the skeleton, because ParentOf returns a lower index.
                if (parent >= 0)
                    skel->GetBone(parent)->AddChild(bone);
                const tVect3 pos(offset(gen), 1 + offset(gen), offset(gen));
                const tVect3 rot(angle(gen), angle(gen), angle(gen));
                // Bones 0, 5, 10 and so on up to 30 are scaled, 7 of the 32. All three factors lie
                // outside the 0.99 to 1.01 band, so none is skipped as close to 1.
                const tVect3 scale = i % 5 == 0 ? tVect3(1.2f, 0.8f, 1.1f) : tVect3(1, 1, 1);
                bone->SetPosRel(pos);
                bone->SetRotRel(rot);
                bone->SetScaleRel(scale);

                tFlatBone f;
                // The flat and GLM copies use the matrix made from the same angles that the bone
                // received.
                const m3x3 r = BoneAnglesToRot(rot);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        f.rot[a][b] = r[a][b];
                for (int k = 0; k < 3; ++k)
                {
                    f.pos[k] = pos[k];
                    f.scale[k] = scale[k];
                }
                f.parent = parent;
                d.flat.push_back(f);

                glm::mat4 g(1.0f);
                for (int a = 0; a < 3; ++a)
                {
                    // Uses the same band as the plain loop: a factor within one percent of 1
                    // counts as exactly 1.
                    const float sc = scale[a] < 0.99f || scale[a] > 1.01f ? scale[a] : 1.0f;
                    for (int b = 0; b < 3; ++b)
                        g[a][b] = r[a][b] * sc;   // glm's [column][row] holds our [row][column]
                    g[3][a] = pos[a];
                }
                d.glmLocal.push_back(g);
                d.glmParent.push_back(parent);
            }
            // Called once all bones are added and linked, so that it sees the finished hierarchy.
            skel->Rebuild();
            d.skeletons.push_back(skel);
        }
        // Sized up front so that the timed loops only overwrite elements.
        d.world.resize(d.flat.size());
        d.glmWorld.resize(d.flat.size());
        return d;
    }();
    return data;
}

void BM_SkeletonGetTM(benchmark::State& state)
{
    const tData& d = Data();
    for (auto _ : state)
    {
        float sum = 0;
        for (cBoneSkeleton* skel : d.skeletons)
        {
            // Done in every iteration; otherwise later passes would read transforms that are
            // already up to date instead of computing them.
            skel->InvalidateTM(fullBoneMask);
            for (int i = 0; i < kBones; ++i)
                sum += skel->GetBone(i)->GetTM().m[3][0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_SkeletonGetTM)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state)
{
    tData& d = const_cast<tData&>(Data());
    for (auto _ : state)
    {
        float sum = 0;
        // One step per skeleton; base is the index of its root in the flat arrays.
        for (size_t base = 0; base < d.flat.size(); base += kBones)
            for (int i = 0; i < kBones; ++i)
            {
                const tFlatBone& f = d.flat[base + size_t(i)];
                m4x4& w = d.world[base + size_t(i)];
                // The root has no parent, so its local transform is its world transform.
                if (f.parent < 0)
                {
                    for (int a = 0; a < 3; ++a)
                    {
                        for (int b = 0; b < 3; ++b)
                            w.m[a][b] = f.rot[a][b];
                        w.m[a][3] = 0;
                        w.m[3][a] = f.pos[a];
                    }
                    w.m[3][3] = 1;
                }
                else
                {
                    // Already computed in this pass, as the parent comes earlier in the array.
                    // Another bone order would read the previous pass's matrix.
                    const m4x4& p = d.world[base + size_t(f.parent)];
                    for (int a = 0; a < 3; ++a)
                    {
                        // Row-vector order, local rotation times parent. The parent's rows already
                        // carry its scale, so the children inherit it.
                        for (int b = 0; b < 3; ++b)
                            w.m[a][b] = f.rot[a][0] * p.m[0][b] + f.rot[a][1] * p.m[1][b] + f.rot[a][2] * p.m[2][b];
                        w.m[a][3] = 0;
                    }
                    // Takes the local position through the parent's matrix and then adds the
                    // parent's translation.
                    for (int b = 0; b < 3; ++b)
                        w.m[3][b] = f.pos[0] * p.m[0][b] + f.pos[1] * p.m[1][b] + f.pos[2] * p.m[2][b] + p.m[3][b];
                    w.m[3][3] = 1;
                }
                // Scales the three axis rows after the product and leaves the translation row
                // alone. Scaling the local rows first gives the same result, since (S * R) * P = S
                // * (R * P), which is why glmLocal can hold the scale already.
                for (int a = 0; a < 3; ++a)
                {
                    const float s = f.scale[a];
                    if (s < 0.99f || s > 1.01f)
                        for (int b = 0; b < 3; ++b)
                            w.m[a][b] *= s;
                }
                sum += w.m[3][0];
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopGlm(benchmark::State& state)
{
    tData& d = const_cast<tData&>(Data());
    for (auto _ : state)
    {
        float sum = 0;
        for (size_t base = 0; base < d.glmLocal.size(); base += kBones)
            for (int i = 0; i < kBones; ++i)
            {
                const size_t at = base + size_t(i);
                const int parent = d.glmParent[at];
                d.glmWorld[at] = parent < 0 ? d.glmLocal[at] : d.glmWorld[base + size_t(parent)] * d.glmLocal[at];
                // Column 3, row 0 in GLM is the engine's m[3][0], so all three loops sum the same
                // quantity.
                sum += d.glmWorld[at][3][0];
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_PlainLoopGlm)->Unit(benchmark::kMicrosecond);

// The three agree (checked once before timing).
void BM_Agreement(benchmark::State& state)
{
    const tData& d = Data();
    // Empty on purpose: the state has to be iterated, but the comparison is not meant to be timed.
    for (auto _ : state)
    {
    }
    float worst = 0, worstGlm = 0;
    for (size_t s = 0; s < d.skeletons.size(); ++s)
        for (int i = 0; i < kBones; ++i)
        {
            const m4x4& tm = d.skeletons[s]->GetBone(i)->GetTM();
            const size_t at = s * kBones + size_t(i);
            // All four rows but only three columns are compared, since the fourth column of an
            // affine matrix is the constant 0, 0, 0, 1.
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 3; ++b)
                {
                    worst = std::max(worst, std::fabs(tm.m[a][b] - d.world[at].m[a][b]));
                    worstGlm = std::max(worstGlm, std::fabs(tm.m[a][b] - d.glmWorld[at][a][b]));
                }
        }
    state.counters["max_difference_plain"] = worst;
    state.counters["max_difference_glm"] = worstGlm;
}
// Registered last because world and glmWorld hold results only after BM_PlainLoop and
// BM_PlainLoopGlm have run. With a filter that leaves either out, its difference is measured
// against unfilled matrices.
BENCHMARK(BM_Agreement)->Iterations(1);

}   // namespace

BENCHMARK_MAIN();
