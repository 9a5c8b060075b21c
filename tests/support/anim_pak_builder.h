#pragma once
// A small animation pak built through the public interface, as a tool
// builds one (the pak as the canvas, pools sized first), for the model
// tests and the pak fuzz seeds. List 0 holds:
//
//   "Walk" (loops, 2 s, speed 1.5, velocity (0, 0, 2)), three slots:
//     0 body  key frames: 3 position, 3 rotation, 3 scale, 17 visibility keys
//     1 lamp  light control: intensity 0, 1; position keys; one colour key
//     2 arm   key frames: 2 position keys
//   "Stop" (base "Walk", does not loop, 1 s), three slots:
//     0 own key frames: 4 position, 4 rotation keys
//     1 none
//     2 shared: Walk's arm
//
// Also the checks the broken-pak tests and the pak fuzz harness make on a
// pak that loaded.
#include <cmath>
#include <cstdint>

#include "model/anim_keyframe.h"
#include "model/anim_light.h"
#include "model/anim_math.h"
#include "model/bone_light.h"
#include "model/model_anim.h"
#include "model/model_anim_pak.h"

struct tTestPak
{
    cModelAnimPak* pak;
    cModelAnimBone* walk;
    cModelAnimBone* stop;
    cAnimKeyFrame* body;
    cAnimLight* lamp;
    cAnimKeyFrame* arm;
    cAnimKeyFrame* stopBody;
};

// Unit quaternion of angle degrees about y.
inline tQuat TestQuatY(float degrees)
{
    const double h = double(degrees) * M_PI / 360.0;
    return tQuat(0.0f, float(std::sin(h)), 0.0f, float(std::cos(h)));
}

// Whether visibility key i of the body is shown.
inline bool TestBodyShown(unsigned i)
{
    return i % 2 == 0 || i == 15;
}

inline tTestPak BuildTestPak()
{
    tTestPak t;
    t.pak = CreateInstance<cModelAnimPak>(cModelAnimPak::m_replModel);
    t.pak->Set1stPersonFile("fp_walk.pak");
    t.pak->GetPool32().SetSize(47);
    t.pak->GetPool16().SetSize(30);
    cModelAnim::SetAnimCanvas(t.pak);

    t.walk = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
    t.walk->SetName("Walk");
    t.walk->SetLength(2.0f);
    t.walk->SetSpeedFactor(1.5f);
    t.walk->SetVelocity(tVect3(0, 0, 2));
    t.walk->SetSkelClassId(3);
    t.walk->SetBlendIn(0.1f);
    t.walk->SetBlendOut(0.2f);
    t.walk->Create(3);

    t.body = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
    t.body->SetParent(t.walk);
    t.body->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT | ANIM_CHANNEL_SCALE | ANIM_CHANNEL_VIS, 3, 3, 3, 17);
    const tVect3 pos[3] = {tVect3(0, 0, 0), tVect3(2, 0, 0), tVect3(4, 4, 0)};
    const float angles[3] = {0.0f, 90.0f, 180.0f};
    for (int i = 0; i < 3; ++i)
    {
        t.body->GetPosChannel()[i] = pos[i];
        t.body->GetRotChannel()[i] = PackQuat(TestQuatY(angles[i]));
        t.body->GetScaleChannel()[i] = tVect3(float(i + 1), float(i + 1), float(i + 1));
    }
    for (unsigned i = 0; i < 17; ++i)
        t.body->SetVisKey(i, TestBodyShown(i) ? 1 : 0);
    t.walk->SetControl(0, t.body);

    t.lamp = CreateInstance<cAnimLight>(cAnimLight::m_replModel);
    t.lamp->SetParent(t.walk);
    float* intensity = static_cast<float*>(t.lamp->CreateChannel(ANIM_LIGHT_INTENSITY, 2));
    intensity[0] = 0.0f;
    intensity[1] = 1.0f;
    tVect3* lampPos = static_cast<tVect3*>(t.lamp->CreateChannel(ANIM_LIGHT_POS, 2));
    lampPos[0] = tVect3(5, 0, 0);
    lampPos[1] = tVect3(7, 0, 0);
    *static_cast<tVect3*>(t.lamp->CreateChannel(ANIM_LIGHT_COLOR, 1)) = tVect3(1.0f, 0.5f, 0.25f);
    t.walk->SetControl(1, t.lamp);

    t.arm = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
    t.arm->SetParent(t.walk);
    t.arm->Create(ANIM_CHANNEL_POS, 2);
    t.arm->GetPosChannel()[0] = tVect3(0, 1, 0);
    t.arm->GetPosChannel()[1] = tVect3(0, 3, 0);
    t.walk->SetControl(2, t.arm);

    t.stop = CreateInstance<cModelAnimBone>(cModelAnimBone::m_replModel);
    t.stop->SetName("Stop");
    t.stop->SetLength(1.0f);
    t.stop->SetLoopable(0);
    t.stop->SetBaseAnim(t.walk);
    t.stop->Create(3);
    t.stopBody = CreateInstance<cAnimKeyFrame>(cAnimKeyFrame::m_replModel);
    t.stopBody->SetParent(t.stop);
    t.stopBody->Create(ANIM_CHANNEL_POS | ANIM_CHANNEL_ROT, 4, 4);
    for (int i = 0; i < 4; ++i)
    {
        t.stopBody->GetPosChannel()[i] = tVect3(float(10 * (i + 1)), 0, 0);
        t.stopBody->GetRotChannel()[i] = PackQuat(TestQuatY(float(30 * i)));
    }
    t.stop->SetControl(0, t.stopBody);
    t.stop->SetControl(2, t.arm);

    t.pak->AddAnim(0, t.walk);
    t.pak->AddAnim(0, t.stop);
    cModelAnim::ClearAnimCanvas();
    return t;
}

// Keys [at, at + n) lie in the pool's used elements.
template <class T>
inline bool TestKeysInPool(const cDataPool<T>& pool, const void* at, uint64_t n)
{
    if (n == 0)
        return true;
    const uintptr_t p = reinterpret_cast<uintptr_t>(at), b = reinterpret_cast<uintptr_t>(pool.GetData());
    return at && p >= b && (p - b) % sizeof(T) == 0 && (p - b) / sizeof(T) + n <= pool.GetUsed();
}

// Every key of the control lies in the pak's pools.
inline bool TestControlKeysInPools(cModelAnimPak* pak, const cAnimControl* c)
{
    if (c->IsKindOf(cAnimKeyFrame::m_replModel))
    {
        const cAnimKeyFrame* k = static_cast<const cAnimKeyFrame*>(c);
        return TestKeysInPool(pak->GetPool32(), k->GetPosChannel(), uint64_t(k->GetPosCount()) * 3) &&
               TestKeysInPool(pak->GetPool16(), k->GetRotChannel(), uint64_t(k->GetRotCount()) * 4) &&
               TestKeysInPool(pak->GetPool32(), k->GetScaleChannel(), uint64_t(k->GetScaleCount()) * 3) &&
               TestKeysInPool(pak->GetPool16(), k->GetVisChannel(), k->GetVisBytes() / 2);
    }
    if (c->IsKindOf(cAnimLight::m_replModel))
    {
        const cAnimLight* l = static_cast<const cAnimLight*>(c);
        for (int id = 1; id <= 10; ++id)
        {
            const uint64_t n = uint64_t(l->GetChannelCount(id)) * (id == 1 || id == 3 ? 3 : id == 2 ? 4 : 1);
            const bool ok = id == 2 ? TestKeysInPool(pak->GetPool16(), l->GetChannel(id), n)
                                    : TestKeysInPool(pak->GetPool32(), l->GetChannel(id), n);
            if (!ok)
                return false;
        }
    }
    return true;
}

// Samples the control into a light bone at a few times (negative and past
// the end included).
inline void TestSampleControl(cAnimControl* c)
{
    cBoneLightSpot bone;
    for (float t : {0.0f, 0.37f, 1.0f, 7.5f, -1.0f})
    {
        tVect3 pos(0, 0, 0), scale(1, 1, 1);
        tQuat rot(0, 0, 0, 1);
        c->Transform(t, pos, rot, scale, &bone);
        c->TransformVis(t, &bone);
    }
}
