#pragma once
// Hashes of particle frames: a full container (sprites or model particles)
// run through an unusual frame (a long one, a burst past the container, or
// a whole container dying and refilling), every frame's particle records
// (models by name), the model pool in order and the generator's next draw
// hashed in turn. Effects are set up member by member, so that the same
// scenario can run against an older build of the effects.
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "fx/fx_gs.h"
#include "fx/fx_mod_force.h"
#include "fx/fx_model_common.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ps.h"
#include "fx/fx_pst.h"
#include "fx/mod_base.h"
#include "model/model.h"
#include "platform/crt.h"

// Plain model instances named after the request.
class cFXNamedModelSource : public cFXModelSource
{
public:
    cModel* Get(const char* name) override
    {
        cModel* m = snew<cModel>();
        m->SetName(name);
        return m;
    }
    void Remove(cModel* model) override { quietsdelete(model); }
    int Precache(const char*) override { return 1; }
};

struct tFXScenario
{
    int models;        // 0 sprites, 1 model particles
    int rule;          // full-container rule
    int capacity;
    float rate;        // a second, 0 for none
    float life;
    float unusual;     // the unusual frame's length
    int burst;         // a burst armed for the unusual frame (0: none)
    int refill;        // a burst of the container armed for the frame after
};

struct tFXFrameHash
{
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v)
    {
        Bytes(&v, sizeof(T));
    }
    void Vec(const tVect3& v)
    {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void Text(const char* s)
    {
        s = s ? s : "-";
        Bytes(s, strlen(s) + 1);
    }
    // What a generator modifier was last handed (the index and the
    // fraction of the batch's last birth).
    void Makers(const cFXBase* fx)
    {
        for (int m = 0; m < fx->m_nMods; ++m)
            if (fx->m_pMods[m] && (fx->m_pMods[m]->m_nCallMask & MODCALL_GENERATOR))
            {
                Add(fx->m_pMods[m]->m_nIndex);
                Add(fx->m_pMods[m]->m_fExchange[0]);
            }
    }
    // What the force modifiers hand the next step: the last acceleration,
    // and a perturbator's clock.
    void Forces(const cFXBase* fx)
    {
        for (int m = 0; m < fx->m_nMods; ++m)
            if (fx->m_pMods[m] && (fx->m_pMods[m]->m_nCallMask & MODCALL_FORCE))
            {
                for (int e = 0; e < 3; ++e)
                    Add(fx->m_pMods[m]->m_fExchange[e]);
                if (const cModPerturbator* p = dynamic_cast<const cModPerturbator*>(fx->m_pMods[m]))
                    Add(p->m_fTimeAcc);
            }
    }
    // Any effect of the two kinds.
    void Frame(const cFXBase* fx)
    {
        if (const cFXGS* gs = dynamic_cast<const cFXGS*>(fx))
            Frame(gs);
        else if (const cFXPS* ps = dynamic_cast<const cFXPS*>(fx))
            Frame(ps);
    }
    void Frame(const cFXPS* fx)
    {
        const cFXPST* trails = dynamic_cast<const cFXPST*>(fx);
        if (trails)
            Add(trails->m_fTrailTimer);
        Add(fx->m_nParticles);
        for (int i = 0; i < fx->m_nParticles; ++i)
        {
            const tParticlePS& p = fx->m_pParticles[i];
            if (trails)
                Trail(p.trail);
            Vec(p.pos);
            Vec(p.vel);
            Add(p.size);
            Add(p.time);
            Add(p.life);
            Add(p.scale);
            Add(p.rot);
            Add(p.flip);
            Add(p.color);
            Vec(p.oldPos);
        }
    }
    // A trail's points, oldest first.
    void Trail(const cPSTOther* t)
    {
        Add(t ? static_cast<int>(t->m_nCount) : -1);
        for (int j = 0; t && j < t->m_nCount; ++j)
        {
            Vec(t->m_pPoints[j].left);
            Vec(t->m_pPoints[j].right);
            Add(t->m_pPoints[j].age);
        }
    }
    void Frame(const cFXGS* fx)
    {
        Add(fx->m_nParticles);
        for (int i = 0; i < fx->m_nParticles; ++i)
        {
            const tParticleGS& p = fx->m_pParticles[i];
            Vec(p.pos);
            Vec(p.angles);
            Vec(p.vel);
            Vec(p.spin);
            Vec(p.size);
            Add(p.age);
            Add(p.life);
            Add(p.scale);
            Text(p.model ? p.model->GetName() : nullptr);
            Add(p.rest);
            Add(p.color);
            Vec(p.oldPos);
        }
        Add(fx->m_nPool);
        for (int i = 0; i < fx->m_nPool; ++i)
            Text(fx->m_pPool[i] ? fx->m_pPool[i]->GetName() : nullptr);
    }
};

template <int W>
void FXHashTrack(cKeyArrayEx<W>& keys, const float* a, const float* b)
{
    keys.Init(2);
    keys.AddKey(0.0f, a);
    keys.AddKey(1.0f, b);
}

// The scenario's effect (g_pFXModelSource makes the models): full at its
// first update, from a burst of the container spread as the rate would.
inline cFXBase* FXScenarioEffect(const tFXScenario& c)
{
    const float life[2] = {c.life, c.life};
    const float span = c.rate > 0.0f ? c.capacity / c.rate : 0.0f;
    cFXBase* out;
    if (!c.models)
    {
        cFXPS* fx = snew<cFXPS>();
        fx->m_nMaxParticles = c.capacity;
        fx->m_nGenerator = static_cast<uint8_t>(c.rule);
        fx->m_nBurstMin = fx->m_nBurstMax = c.capacity;
        fx->m_fBurstSpan = span;
        fx->m_vShapeBox = tVect3(4.0f, 1.0f, 4.0f);
        fx->m_vVelBoxSpread = tVect3(1.0f, 1.0f, 1.0f);
        fx->m_vGForce = tVect3(0.0f, -1.0f, 0.0f);
        fx->m_nFlip = 3;
        fx->m_nColorUse = 0x13;   // colours drawn around keys that are 0 in part
        const float c0[4] = {1.0f, 0.0f, 0.5f, 1.0f}, c1[4] = {0.0f, 0.5f, 0.0f, 0.0f};
        FXHashTrack(fx->m_kColor, c0, c1);
        FXHashTrack(fx->m_kLife, life, life);
        if (c.rate > 0.0f)
            FXHashTrack(fx->m_kDebit, &c.rate, &c.rate);
        out = fx;
    }
    else
    {
        cFXGS* fx = snew<cFXGS>();
        fx->m_nMaxParticles = c.capacity;
        fx->m_nGenerator = c.rule;
        fx->m_nBurstMin = fx->m_nBurstMax = c.capacity;
        fx->m_fBurstTime = span;
        fx->SetModelName(0, "crate");
        fx->SetModelName(1, "plank");
        fx->SetModelName(2, "rock");
        fx->m_nModels = 3;
        fx->m_vShapeBox = tVect3(4.0f, 1.0f, 4.0f);
        fx->m_vVelBoxRand = tVect3(1.0f, 1.0f, 1.0f);
        fx->m_vGForce = tVect3(0.0f, -1.0f, 0.0f);
        fx->m_nRotation = FXGS_ROT_ALL;
        fx->m_vAVelParams = tVect3(90.0f, 1.0f, 5.0f);
        FXHashTrack(fx->m_LifeKeys, life, life);
        if (c.rate > 0.0f)
            FXHashTrack(fx->m_DebitKeys, &c.rate, &c.rate);
        out = fx;
    }
    out->m_vPos = tVect3(10.0f, 2.0f, 10.0f);
    out->Init();
    return out;
}

// Arms a burst of n for the next update.
inline void FXScenarioBurst(cFXBase* fx, int n)
{
    if (cFXPS* ps = dynamic_cast<cFXPS*>(fx))
    {
        ps->m_nBurstMin = ps->m_nBurstMax = n;
        ps->m_bBurstPending = 1;
    }
    else if (cFXGS* gs = dynamic_cast<cFXGS*>(fx))
    {
        gs->m_nBurstMin = gs->m_nBurstMax = n;
        gs->m_nFlags |= FXGS_BURST_DUE;
    }
}

// Two ordinary frames, the unusual one, two more (the first with the
// refill's burst when asked): the hash of every frame in turn.
inline uint64_t FXScenarioHash(const tFXScenario& c)
{
    crt_srand(7);
    cFXBase* fx = FXScenarioEffect(c);
    tFXFrameHash h;
    const float ordinary = 1.0f / 60.0f;
    for (int f = 0; f < 5; ++f)
    {
        if (f == 2 && c.burst)
            FXScenarioBurst(fx, c.burst);
        if (f == 3 && c.refill)
            FXScenarioBurst(fx, c.capacity);
        fx->m_vPos += tVect3(0.02f, 0.0f, 0.01f);
        fx->Update(f == 2 ? c.unusual : ordinary);
        h.Frame(fx);
        h.Add(crt_rand());
    }
    sdelete(fx);
    return h.h;
}

// One frame of dt of fx from the generator state `state` (left where the
// frame left it), with batch planning off when plain: the frame, the state
// and what its generator modifier was handed go into hash.
inline void FXHashFrame(cFXBase* fx, int plain, uint32_t& state, float dt, tFXFrameHash& hash)
{
    g_nFXPlainBatches = plain;
    crt_srand(state);
    fx->Update(dt);
    state = crt_rand_state();
    g_nFXPlainBatches = 0;
    hash.Frame(fx);
    hash.Add(state);
    hash.Makers(fx);
    hash.Forces(fx);
}
