// The model particle system's planned batches: a batch of more
// replacements than its container holds picks every victim on the places
// alone, gives each birth its model and each victim's model back to the
// pool in the order the birth-by-birth rule does, and makes only the
// births still in the container at its end, each from the generator state
// its birth had.
#include <cmath>

#include "core/guard.h"
#include "fx/fx_gs.h"
#include "fx/fx_particle_replace.h"
#include "model/model.h"
#include "platform/crt.h"

int cFXGS::PlansBatch(int n) const
{
    if (g_nFXPlainBatches || m_nGenerator == 0 || m_nModels < 1 || m_bColision)
        return 0;
    // Any batch of two replacements or more: a plan keeps the records in
    // place and puts them in order once (a birth a later one replaces is
    // never made).
    const int64_t capacity = m_nMaxParticles;
    if (capacity < 1 || n - (capacity - m_nParticles) < 2)
        return 0;
    if (ModsInBirths())
        return 0;
    return 1;
}

void cFXGS::PlanBatch(int n, float span)
{
    GUARD_BEGIN("cFXGS::PlanBatch");
    const int C = m_nMaxParticles, mode = m_nGenerator;
    const int ranked = mode == 1 || mode == 2;
    m_Plan.Reserve(C, 1);
    if (ranked && m_Victims.Places() < 2 * C)
        m_Victims.Reserve(2 * C);

    // The draws of one birth, in FillParticle's order; the model's name is
    // the last.
    const float t = RunFraction();
    int64_t draws = 0;
    const tVect3 h = m_vShapeBox * 0.5f;
    if (m_nShape == 0)
        draws += FXRandomDraws(-h.x, h.x) + FXRandomDraws(-h.y, h.y) + FXRandomDraws(-h.z, h.z);
    else if (m_nShape == 1)
        draws += FXRandomDraws(0.0f, m_fShapeRadiusRand) + 2;
    if (m_nVelType == 0)
        draws += FXRandomDraws(-m_vVelBoxRand.x, m_vVelBoxRand.x) + FXRandomDraws(-m_vVelBoxRand.y, m_vVelBoxRand.y) +
                 FXRandomDraws(-m_vVelBoxRand.z, m_vVelBoxRand.z);
    else if (m_nVelType == 1)
        draws += FXRandomDraws(0.0f, m_fVelCone[0] * 0.5f) + 1 + FXRandomDraws(m_fVelCone[1], m_fVelCone[2]);
    draws += FXRandomDraws(-m_vAVelParams.x, m_vAVelParams.x) + 3;
    if (m_nRotation == FXGS_ROT_ALL)
        draws += 3;
    else
        draws += ((m_nRotation & FXGS_ROT_X) != 0) + ((m_nRotation & FXGS_ROT_Y) != 0) + ((m_nRotation & FXGS_ROT_Z) != 0);
    float range[2] = {1.0f, 1.0f};
    if (!m_ScaleKeys.Get(t, range))
        range[0] = range[1] = 1.0f;
    draws += FXRandomDraws(range[0], range[1]);
    range[0] = range[1] = 0.0f;
    if (!m_LifeKeys.Get(t, range))
        range[0] = range[1] = 0.0f;
    draws += FXRandomDraws(range[0], range[1]);
    draws += 12;
    const int named = !(m_nFlags & FXGS_NO_MODEL);
    const tFXRandJump birth = tFXRandJump::Draws(static_cast<uint64_t>(draws + named));
    const tFXRandJump toName = tFXRandJump::Draws(static_cast<uint64_t>(draws + 1));
    const tFXRandJump one = tFXRandJump::Draws(1);
    uint32_t s = crt_rand_state();

    // A birth at state s: its slot and model; s moves past its draws.
    auto born = [&](int k) {
        const int slot = m_Plan.Take(k, s);
        if (named)
            m_Plan.m_pModel[slot] = FXGetModel(m_szModels[FXRandValue(toName(s)) % m_nModels]);
        s = birth(s);
        return C + slot;
    };
    // What a place held leaves: its model back to the pool.
    auto leave = [&](int id) {
        cModel* model;
        if (id < C)
        {
            model = m_pParticles[id].model;
            m_pParticles[id].model = nullptr;
        }
        else
        {
            model = static_cast<cModel*>(m_Plan.m_pModel[id - C]);
            m_Plan.Release(id - C);
        }
        if (model)
            FXRemoveModel(model);
    };

    // The order of the container: places of the tree under the ranked
    // rules, else a ring (each birth replaces the first, the queue's head).
    m_Plan.Reset();
    int* ring = m_Plan.m_pPlace;
    int head = 0, live = m_nParticles, next = live, newest = -1;
    int first = !ranked;
    int odd = 0;   // places whose age is not 0 (see cFXPS::PlanBatch)
    if (ranked)
    {
        m_Victims.Build(live, &m_pParticles[0].age, sizeof(tParticleGS));
        for (int i = 0; i < live; ++i)
            odd += !(m_pParticles[i].age == 0.0f);
    }
    else
        for (int i = 0; i < live; ++i)
            ring[i] = i;
    const int rising = span >= 0.0f && std::isfinite(span);
    for (int k = 0; k < n; ++k)
    {
        if (live == C)
        {
            if (!first && mode == 1 && span == 0.0f && odd == 0)
            {
                // Every age is equal: the oldest rule takes the first from now on.
                const int count = m_Victims.Compact();
                for (int i = 0; i < count; ++i)
                    ring[i] = m_Victims.Record(i);
                head = 0;
                first = 1;
            }
            if (first)
            {
                leave(ring[head]);
                head = head + 1 == C ? 0 : head + 1;
            }
            else
            {
                int place;
                if (mode == 2)
                {
                    s = one(s);
                    place = m_Victims.Nth(FXRandValue(s) % C);
                }
                else
                    place = m_Victims.Oldest();
                if (mode == 1 && rising && place == newest)
                {
                    // The newest birth is the oldest particle: each later
                    // birth replaces the one before it.
                    int id = m_Victims.Record(place);
                    for (int j = k; j < n; ++j)
                    {
                        leave(id);
                        id = born(j);
                    }
                    m_Victims.Set(place, id, 0.0f);
                    break;
                }
                odd -= !(m_Victims.Age(place) == 0.0f);
                leave(m_Victims.Record(place));
                if (mode == 2)
                    m_Victims.Mark(place, -1);
                else
                    m_Victims.Set(place, -1, 0.0f);
            }
            --live;
        }
        const int id = born(k);
        if (first)
        {
            const int at = head + live;
            ring[at >= C ? at - C : at] = id;
        }
        else
        {
            if (next == m_Victims.Places())
                next = m_Victims.Compact();
            const float a = static_cast<float>(k) / static_cast<float>(n) * span;
            if (mode == 2)
                m_Victims.Mark(next, id);
            else
                m_Victims.Set(next, id, a);
            odd += !(a == 0.0f);
            newest = next++;
        }
        ++live;
    }

    // The order the batch left: the records left first, in their order, move
    // down; then the births left are made after them, in birth order.
    int count = live;
    if (!first)
    {
        count = m_Victims.Compact();
        for (int i = 0; i < count; ++i)
            ring[i] = m_Victims.Record(i);
        head = 0;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const int id = ring[(head + i) % C];
        if (id >= C)
            continue;
        if (id != kept)
            m_pParticles[kept] = m_pParticles[id];
        ++kept;
    }
    m_nParticles = kept;
    for (int i = 0; i < count; ++i)
    {
        const int id = ring[(head + i) % C];
        if (id < C)
            continue;
        const int slot = id - C;
        crt_srand(m_Plan.m_pState[slot]);
        const float f = static_cast<float>(m_Plan.m_pBirth[slot]) / static_cast<float>(n);
        const int index = m_nParticles;
        FillParticle(index, f, 1, static_cast<cModel*>(m_Plan.m_pModel[slot]));
        UpdateOneParticle(index, f * span);
        ++m_nParticles;
    }
    crt_srand(s);
    GUARD_END;
}
