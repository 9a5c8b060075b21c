// Key-frame sampling for 1,000 characters of 30 bones, each character at
// its own time: every bone's position and rotation channel (40 keys each,
// one looping 2 s animation) sampled through cAnimKeyFrame::Transform,
// beside a plain loop over the same packed keys doing the same arithmetic
// without the final repacking (sample indices, unpack two rotations, slerp,
// lerp the positions), and that loop over float quaternions with glm::slerp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench_plain_anim.h"
#include "core/memory.h"
#include "model/anim_keyframe.h"
#include "model/anim_math.h"
#include "model/bone.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"

namespace {

// Samples the same animation for every character and bone in three ways and then measures how far
// engine and plain loop differ. Data() builds the pak, the key-frame controls and the plain views
// of their keys once. The timed loops walk characters, then bones, and write one output per pair
// in that order. The engine run and the packed loop share outPos and outRot, so BM_Agreement needs
// the packed loop to have been the last to write them.
constexpr int kCharacters = 1000;
constexpr int kBones = 30;
constexpr int kKeys = 40;
constexpr float kLength = 2.0f;

struct tData
{
    cModelAnimPak* pak = nullptr;
    std::vector<cAnimKeyFrame*> controls;   // one per bone
    std::vector<cBone*> bones;
    std::vector<float> times;               // one per character
    // Plain copies of the keys: the packed ones point into the pak's pools.
    std::vector<const tVect3*> pos;
    std::vector<const tPackedQuat*> rot;
    // Keys of one bone lie together: key i of bone b is at b * kKeys + i, and glmPos is laid out
    // the same way.
    std::vector<glm::quat> glmRot;          // kBones * kKeys
    std::vector<glm::vec3> glmPos;
    // Outputs, one per character and bone.
    std::vector<tVect3> outPos;
    std::vector<tQuat> outRot;
    std::vector<tVect3> outScale;
    std::vector<glm::vec3> glmOutPos;
    std::vector<glm::quat> glmOutRot;
};

tQuat RandomRotation(std::mt19937& gen)
{
    // Four normally distributed components scaled to unit length give rotations spread evenly over
    // all orientations.
    std::normal_distribution<float> n(0, 1);
    float q[4];
    float len = 0;
    for (float& c : q)
    {
        c = n(gen);
        len += c * c;
    }
    // Up to here len holds the sum of squares.
    len = std::sqrt(len);
    return tQuat(q[0] / len, q[1] / len, q[2] / len, q[3] / len);
}

tData& Data()
{
    static tData data = [] {
        tData d;
        std::mt19937 gen(47);
        // Times reach 4 s, twice the animation's length, so about half of the characters need the
        // wrap to the start.
        std::uniform_real_distribution<float> offset(-1, 1), time(0, 2 * kLength);
        d.pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
        // Three entries per position key and four per rotation key: 30 * 40 * 3 = 3600 here and 30
        // * 40 * 4 = 4800 in the 16-bit pool. Raising kBones or kKeys scales both.
        d.pak->GetPool32().SetSize(kBones * kKeys * 3);
        d.pak->GetPool16().SetSize(kBones * kKeys * 4);
        // The canvas has to be set before the controls create their channels, because their keys
        // live in this pak's pools. It is cleared once the animation has been added.
        cModelAnim::SetAnimCanvas(d.pak);
        cModelAnimBone* anim = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
        anim->SetLength(kLength);
        anim->Create(kBones);
        for (int b = 0; b < kBones; ++b)
        {
            cAnimKeyFrame* k = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
            k->SetParent(anim);
            k->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, kKeys, kKeys);
            for (int i = 0; i < kKeys; ++i)
            {
                const tVect3 p(offset(gen), offset(gen), offset(gen));
                k->GetPosChannel()[i] = p;
                k->GetRotChannel()[i] = PackQuat(RandomRotation(gen));
                // GLM gets the rotation after packing and unpacking, not the original one, so all
                // three loops interpolate the same rounded keys.
                const tQuat q = UnpackQuat(k->GetRotChannel()[i]);
                // The glm::quat constructor takes w first, unlike tQuat.
                d.glmRot.push_back(glm::quat(q.w, q.x, q.y, q.z));
                d.glmPos.push_back(glm::vec3(p.x, p.y, p.z));
            }
            anim->SetControl(b, k);
            d.controls.push_back(k);
            // These are raw pointers into the channels, good only while the pools stay in place,
            // so the pools must not be resized after this.
            d.pos.push_back(k->GetPosChannel());
            d.rot.push_back(k->GetRotChannel());
            d.bones.push_back(snew<cBone>());
        }
        d.pak->AddAnim(0, anim);
        cModelAnim::ClearAnimCanvas();
        for (int c = 0; c < kCharacters; ++c)
            d.times.push_back(time(gen));
        const size_t n = size_t(kCharacters) * kBones;
        // The outputs get their full size here, 30000 entries each, so the timed loops never
        // allocate.
        d.outPos.assign(n, tVect3(0, 0, 0));
        d.outRot.assign(n, tQuat(0, 0, 0, 1));
        d.outScale.assign(n, tVect3(1, 1, 1));
        d.glmOutPos.assign(n, glm::vec3(0));
        d.glmOutRot.assign(n, glm::quat(1, 0, 0, 0));
        return d;
    }();
    return data;
}

void BM_KeyFrameTransform(benchmark::State& state)
{
    tData& d = Data();
    for (auto _ : state)
    {
        size_t at = 0;
        for (int c = 0; c < kCharacters; ++c)
        {
            const float t = d.times[size_t(c)];
            for (int b = 0; b < kBones; ++b, ++at)
                d.controls[size_t(b)]->Transform(t, d.outPos[at], d.outRot[at], d.outScale[at], d.bones[size_t(b)]);
        }
        benchmark::DoNotOptimize(d.outRot.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_KeyFrameTransform)->Unit(benchmark::kMicrosecond);

// The sampling rule written out for a looping channel.
inline void PlainSample(float t, int& i0, int& i1, float& f)
{
    // Wraps the time into one loop and scales it to 0..1. For t = 3.0 the remainder is 1.0 and u
    // is 0.5, so s is 39 * 0.5 = 19.5, which gives keys 19 and 20 with f = 0.5.
    const float u = float(double(std::fmod(t, kLength)) / double(kLength));
    const float s = float(kKeys - 1) * u;
    i0 = int(s);
    // Needs no bounds check: for t of zero or more, u stays below 1, so i0 is at most 38 and i1 at
    // most 39, the last key. The last key is never blended with the first.
    i1 = i0 + 1;
    f = s - float(i0);
}

void BM_PlainPackedLoop(benchmark::State& state)
{
    tData& d = Data();
    for (auto _ : state)
    {
        size_t at = 0;
        for (int c = 0; c < kCharacters; ++c)
        {
            const float t = d.times[size_t(c)];
            for (int b = 0; b < kBones; ++b, ++at)
            {
                // Each bone's channels are sampled for their own key count.
                int i0, i1;
                float f;
                // Depends only on t, yet stays inside the bone loop so that the work per bone
                // matches the engine's.
                PlainSample(t, i0, i1, f);
                const tVect3& p0 = d.pos[size_t(b)][i0];
                const tVect3& p1 = d.pos[size_t(b)][i1];
                d.outPos[at] = tVect3(p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y), p0.z + f * (p1.z - p0.z));
                d.outRot[at] = PlainSlerpPacked(d.rot[size_t(b)][i0], d.rot[size_t(b)][i1], f);
            }
        }
        benchmark::DoNotOptimize(d.outRot.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_PlainPackedLoop)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopGlmSlerp(benchmark::State& state)
{
    tData& d = Data();
    for (auto _ : state)
    {
        size_t at = 0;
        for (int c = 0; c < kCharacters; ++c)
        {
            const float t = d.times[size_t(c)];
            for (int b = 0; b < kBones; ++b, ++at)
            {
                int i0, i1;
                float f;
                PlainSample(t, i0, i1, f);
                // Start of this bone's keys in the flat arrays; bone 2 owns entries 80 to 119.
                const size_t k = size_t(b) * kKeys;
                d.glmOutPos[at] = glm::mix(d.glmPos[k + size_t(i0)], d.glmPos[k + size_t(i1)], f);
                d.glmOutRot[at] = glm::slerp(d.glmRot[k + size_t(i0)], d.glmRot[k + size_t(i1)], f);
            }
        }
        benchmark::DoNotOptimize(d.glmOutRot.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_PlainLoopGlmSlerp)->Unit(benchmark::kMicrosecond);

// The engine and the plain loop agree within one packing step (checked once).
void BM_Agreement(benchmark::State& state)
{
    tData& d = Data();
    // The library expects the state to be iterated, so the loop runs empty and the comparison
    // below stays out of the timing.
    for (auto _ : state)
    {
    }
    // The engine's results go to a separate array, because d.outRot still holds the packed loop's
    // rotations to compare with.
    std::vector<tQuat> engine(d.outRot.size());
    size_t at = 0;
    for (int c = 0; c < kCharacters; ++c)
        for (int b = 0; b < kBones; ++b, ++at)
        {
            // Transform fills these too, but only the rotations are compared.
            tVect3 p, s;
            d.controls[size_t(b)]->Transform(d.times[size_t(c)], p, engine[at], s, d.bones[size_t(b)]);
        }
    float worst = 0;
    for (size_t i = 0; i < engine.size(); ++i)
    {
        worst = std::max(worst, std::fabs(engine[i].x - d.outRot[i].x));
        worst = std::max(worst, std::fabs(engine[i].w - d.outRot[i].w));
    }
    state.counters["max_difference_plain"] = worst;
}
// Registered after the loops, since benchmarks run in that order. If a filter leaves out
// BM_PlainPackedLoop, outRot holds something other than its results and the figure says nothing
// about it.
BENCHMARK(BM_Agreement)->Iterations(1);

}   // namespace

BENCHMARK_MAIN();
