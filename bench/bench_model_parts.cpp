// One frame of 1,000 animated characters: 32 bones, the legs part (16
// bones) and the torso part (15 bones, following the legs), a looping 1 s
// "walk" of 30 position and rotation keys per bone, each character at its
// own phase, a quarter of them cross-fading from "idle". The engine: the
// model's parts updated last to first, then GetTM on every bone. Beside it
// in one run: a plain loop over flat arrays doing the same sampling,
// packed slerp (the result put back on the packed grid, as the engine's key
// frames do), cross-fade and hierarchy products, and Irrlicht's skinned
// mesh (one ISkinnedMesh built in code with the same joints and keys,
// animateMesh at each character's frame, blending a quarter of them, on a
// null device).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <irrlicht.h>

#include "bench_plain_anim.h"
#include "core/memory.h"
#include "model/anim_math.h"
#include "model_part_rig.h"

namespace {

constexpr int kCharacters = 1000;
constexpr int kLegBones = 16;     // Pelvis and 15 more
constexpr int kTorsoBones = 15;   // Spine and 14 more; with Root: 32 bones
constexpr int kKeys = 30;
constexpr float kLength = 1.0f;
constexpr float kFrame = 1.0f / 60.0f;

bool Fading(int character)
{
    return character % 4 == 0;
}

// ---- the engine --------------------------------------------------------------------------------

struct tEngine
{
    cModelDef* def = nullptr;
    cModelAnimPak* pak = nullptr;
    cObjManager manager;
    std::vector<cRigModel*> models;
};

tEngine& Engine()
{
    static tEngine* engine = [] {
        tEngine* e = new tEngine;
        e->def = BuildRigDef(kLegBones, kTorsoBones);
        const tRigAnim anims[] = {
            {0, "idle", 2.0f, 1, 1.0f, 0.0f, 0.0f, kKeys, tVect3(0, 0, 0)},
            {0, "walk", kLength, 1, 1.0f, 0.0f, 0.0f, kKeys, tVect3(0, 0, 2)},
            {1, "idle", 2.0f, 1, 1.0f, 0.0f, 0.0f, kKeys, tVect3(0, 0, 0)},
            {1, "walk", kLength, 1, 1.0f, 0.0f, 0.0f, kKeys, tVect3(0, 0, 2)},
        };
        e->pak = BuildRigPak(e->def, anims, 4);
        for (int c = 0; c < kCharacters; ++c)
        {
            cRigModel* model = snew<cRigModel>(e->def, "walker");
            model->AddAnimPak(e->pak);
            cObjEntity* entity = snew<cObjEntity>();
            e->manager.AddEntity(entity);
            entity->SetModel(model);
            cModelPart* legs = model->GetPart(0);
            model->GetPart(1)->SetSyncWith(legs);
            const float phase = float(c % 97) / 97.0f;
            legs->SetAnim(legs->GetAnimIndex("idle"), phase, -1.0f);
            model->PoseAll();
            // A fade that lasts the whole run.
            legs->SetAnim(legs->GetAnimIndex("walk"), phase, Fading(c) ? 1e6f : 0.0f);
            model->PoseAll();
            e->models.push_back(model);
        }
        return e;
    }();
    return *engine;
}

void BM_EngineParts(benchmark::State& state)
{
    tEngine& e = Engine();
    for (auto _ : state)
    {
        for (cRigModel* model : e.models)
        {
            model->Update(kFrame);
            model->PoseAll();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_EngineParts)->Unit(benchmark::kMicrosecond);

// ---- the plain loop ----------------------------------------------------------------------------

struct tPlainBone
{
    int parent;                 // -1 for the root
    const tVect3* pos;          // kKeys keys, null for the root
    const tPackedQuat* rot;
    tVect3 rest;                // the root's position
};

struct tPlainCharacter
{
    float time;
    float blendBase;
    float blendTime;
    tVect3 startPos[32];
    tQuat startRot[32];
    float world[32][12];        // 3x3 rotation rows, then the position
};

struct tPlain
{
    std::vector<tPlainBone> bones;
    std::vector<tPlainCharacter> characters;
};

tPlain& Plain()
{
    static tPlain* plain = [] {
        tPlain* p = new tPlain;
        tEngine& e = Engine();
        cBoneSkeleton* skeleton = e.models[0]->GetBoneSkel();
        for (unsigned i = 0; i < skeleton->GetBoneCount(); ++i)
        {
            cBone* bone = static_cast<cBone*>(skeleton->GetBone(int(i)));
            tPlainBone b;
            const cBoneStatic* parent = bone->GetParent();
            // The root's parent is the model (which is no bone of the skeleton).
            b.parent = parent && parent->GetIndexInModel() < i ? parent->GetIndexInModel() : -1;
            b.pos = nullptr;
            b.rot = nullptr;
            b.rest = bone->GetPosRel();
            if (cModelPart* part = bone->GetPart())
            {
                const cModelAnimBone* walk = static_cast<const cModelAnimBone*>(part->GetAnim(part->GetAnimIndex("walk")));
                const cAnimKeyFrame* keys = static_cast<const cAnimKeyFrame*>(walk->GetControl(bone->GetIndexInPart()));
                b.pos = keys->GetPosChannel();
                b.rot = keys->GetRotChannel();
            }
            p->bones.push_back(b);
        }
        for (int c = 0; c < kCharacters; ++c)
        {
            tPlainCharacter ch = {};
            ch.time = float(c % 97) / 97.0f;
            ch.blendBase = 0.0f;
            ch.blendTime = Fading(c) ? 1e6f : 0.0f;
            for (int b = 0; b < 32; ++b)
            {
                ch.startPos[b] = RigKeyPos(0, b, 1);
                ch.startRot[b] = RigQuatY(float(b));
            }
            p->characters.push_back(ch);
        }
        return p;
    }();
    return *plain;
}


// The rotation moved onto the packed grid, as every sampled key rotation is.
inline float Requantise(float c)
{
    const uint16_t u = uint16_t(int32_t((double(c) + 1.0) * 32767.0));
    return PlainUnpack(u);
}

void BM_PlainLoop(benchmark::State& state)
{
    tPlain& p = Plain();
    const size_t boneCount = p.bones.size();
    for (auto _ : state)
    {
        for (tPlainCharacter& ch : p.characters)
        {
            ch.time += kFrame;
            const float d = ch.time - ch.blendBase;
            const bool fading = d >= 0.0f && d < ch.blendTime;
            const float fade = fading ? d / ch.blendTime : 1.0f;
            for (size_t b = 0; b < boneCount; ++b)
            {
                const tPlainBone& bone = p.bones[b];
                tVect3 pos = bone.rest;
                tQuat q(0, 0, 0, 1);
                if (bone.pos)
                {
                    // Every bone's channels are sampled for their own key count.
                    const float u = float(double(std::fmod(ch.time, kLength)) / double(kLength));
                    const float s = float(kKeys - 1) * u;
                    const int i0 = int(s), i1 = i0 + 1;
                    const float f = s - float(i0);
                    const tVect3& p0 = bone.pos[i0];
                    const tVect3& p1 = bone.pos[i1];
                    pos = tVect3(p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y), p0.z + f * (p1.z - p0.z));
                    q = PlainSlerpPacked(bone.rot[i0], bone.rot[i1], f);
                    q = tQuat(Requantise(q.x), Requantise(q.y), Requantise(q.z), Requantise(q.w));
                    if (fading)
                    {
                        const tVect3& sp = ch.startPos[b];
                        pos = tVect3(sp.x + fade * (pos.x - sp.x), sp.y + fade * (pos.y - sp.y), sp.z + fade * (pos.z - sp.z));
                        const tQuat& sq = ch.startRot[b];
                        q = PlainSlerp(sq.x, sq.y, sq.z, sq.w, q, fade);
                    }
                }
                // The rotation matrix of the quaternion, then local x parent.
                const float x = q.x, y = q.y, z = q.z, w = q.w;
                const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                    2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                    2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
                float* out = ch.world[b];
                if (bone.parent < 0)
                {
                    for (int k = 0; k < 9; ++k)
                        out[k] = r[k];
                    out[9] = pos.x;
                    out[10] = pos.y;
                    out[11] = pos.z;
                    continue;
                }
                const float* P = ch.world[bone.parent];
                for (int row = 0; row < 3; ++row)
                    for (int col = 0; col < 3; ++col)
                        out[row * 3 + col] =
                            r[row * 3] * P[col] + r[row * 3 + 1] * P[3 + col] + r[row * 3 + 2] * P[6 + col];
                for (int col = 0; col < 3; ++col)
                    out[9 + col] = pos.x * P[col] + pos.y * P[3 + col] + pos.z * P[6 + col] + P[9 + col];
            }
        }
        benchmark::DoNotOptimize(p.characters.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

// ---- Irrlicht ------------------------------------------------------------------------------------

struct tIrrlicht
{
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::ISkinnedMesh* mesh = nullptr;
    std::vector<float> frames;   // per character
};

tIrrlicht& Irrlicht()
{
    static tIrrlicht* irr = [] {
        tIrrlicht* i = new tIrrlicht;
        i->device = irr::createDevice(irr::video::EDT_NULL);
        i->mesh = i->device->getSceneManager()->createSkinnedMesh();
        tPlain& p = Plain();
        std::vector<irr::scene::ISkinnedMesh::SJoint*> joints;
        for (const tPlainBone& bone : p.bones)
        {
            irr::scene::ISkinnedMesh::SJoint* joint = i->mesh->addJoint(bone.parent < 0 ? nullptr : joints[size_t(bone.parent)]);
            joint->LocalMatrix.setTranslation(irr::core::vector3df(bone.rest.x, bone.rest.y, bone.rest.z));
            for (int k = 0; bone.pos && k < kKeys; ++k)
            {
                irr::scene::ISkinnedMesh::SPositionKey* pk = i->mesh->addPositionKey(joint);
                pk->frame = float(k);
                pk->position.set(bone.pos[k].x, bone.pos[k].y, bone.pos[k].z);
                const tQuat q = UnpackQuat(bone.rot[k]);
                irr::scene::ISkinnedMesh::SRotationKey* rk = i->mesh->addRotationKey(joint);
                rk->frame = float(k);
                rk->rotation.set(q.x, q.y, q.z, q.w);
            }
            joints.push_back(joint);
        }
        i->mesh->finalize();
        for (const tPlainCharacter& ch : p.characters)
            i->frames.push_back(ch.time * float(kKeys - 1));
        return i;
    }();
    return *irr;
}

void BM_IrrlichtSkinnedMesh(benchmark::State& state)
{
    tIrrlicht& i = Irrlicht();
    for (auto _ : state)
    {
        for (int c = 0; c < kCharacters; ++c)
        {
            float& frame = i.frames[size_t(c)];
            frame = std::fmod(frame + kFrame * float(kKeys - 1), float(kKeys - 1));
            i.mesh->animateMesh(frame, Fading(c) ? 0.5f : 1.0f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_IrrlichtSkinnedMesh)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
