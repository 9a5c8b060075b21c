// The model particle system: life cycle, commands, the frame update and
// emission.
#include "fx/fx_gs.h"

#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"
#include "fx/fx_model_common.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ps.h"
#include "model/model.h"
#include "model/model_part.h"
#include "platform/crt.h"
#include "render/font.h"

namespace {

const float kFXGSTwoPi = 6.2831855f;
const float kFXGSDegToRad = 0.017453292f;
// The emitter moved this far since the last emission: it jumped.
const float kFXGSJump = 5.0f;

// v times the rotation m (a row vector).
inline tVect3 FXGSRotate(const tVect3& v, const m3x3& m)
{
    return tVect3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                  v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

// FXRandom's value on `draws`: a without a draw when b - a is exactly 0.
inline float FXGSRandom(float a, float b, tFXDraws& draws)
{
    const float d = b - a;
    if (d == 0.0f)
        return a;
    return a + FXRandUnitOf(draws.Next()) * d;
}

}   // namespace

cFXGS::cFXGS()
    : m_nFlags(FXGS_BURST_DUE), m_fEmitTime(0.0f), m_vEmitPos(0.0f, 0.0f, 0.0f), m_vEmitRot(0.0f, 0.0f, 0.0f),
      m_nParticles(0), m_pParticles(nullptr), m_nModels(0), m_fLightFactor(1.0f), m_nMaxParticles(16), m_nSpace(0),
      m_szModels(), m_szAnim(nullptr), m_vGForce(0.0f, 0.0f, 0.0f), m_fFriction(0.0f), m_nFrictionMode(0),
      m_bColision(0), m_fColisionK(1.0f), m_fColisionJitter(0.0f), m_nGenerator(0), m_nBurstMin(0), m_nBurstMax(0),
      m_fBurstTime(0.0f), m_nShape(0), m_vShapeBox(0.0f, 0.0f, 0.0f), m_fShapeRadius(0.0f), m_fShapeRadiusRand(0.0f),
      m_nVelType(0), m_vVelBox(0.0f, 0.0f, 0.0f), m_vVelBoxRand(0.0f, 0.0f, 0.0f), m_fVelCone(), m_fVelInherit(0.0f),
      m_vAVelParams(0.0f, 1.0f, 0.0f), m_nRotation(0), m_nLighting(0), m_nPool(0), m_nPoolMax(0), m_pPool(nullptr),
      m_pOrdered(nullptr), m_pBorn(nullptr), m_nBornSlots(0), m_nPoolOpen(0), m_nPoolEnd(0), m_nPoolFrom()
{
    m_nClassID = CLASSID_CFXGS;
}

cFXGS::~cFXGS()
{
    GUARD_BEGIN("cFXGS::~cFXGS");
    cFXGS::Destroy();
    GUARD_END;
}

void cFXGS::SetModelName(int i, const char* name)
{
    if (i < 0 || i >= FXGS_MAX_MODELS)
        return;
    quietsfree(m_szModels[i]);
    m_szModels[i] = sstrdup(name);
}

void cFXGS::ClearModelNames()
{
    for (char*& name : m_szModels)
        quietsfree(name);
    m_nModels = 0;
}

void cFXGS::SetAnimName(const char* name)
{
    quietsfree(m_szAnim);
    m_szAnim = sstrdup(name);
}

m4x4 cFXGS::GetMatrix() const
{
    return FXEffectMatrix(m_vRot, m_vPos);
}

int cFXGS::Init()
{
    GUARD_BEGIN("cFXGS::Init");
    m_ColorKeys.m_nClamp = (m_nFlags & FXGS_COLOR_LOOP) ? 0 : 1;
    m_SizeKeys.m_nClamp = (m_nFlags & FXGS_SIZE_LOOP) ? 0 : 1;
    // A second Init starts again from an empty system and pool.
    if (m_pParticles)
        ClearParticles();
    quietsfree(m_pParticles);
    for (int i = 0; i < m_nPool; ++i)
        g_pFXModelSource->Remove(m_pPool[i]);
    quietsfree(m_pPool);
    m_nPool = 0;
    if (m_nMaxParticles < 0)
        m_nMaxParticles = 0;
    // At least one record, so that a system of capacity 0 still counts as
    // initialised (its emission does nothing).
    const int records = m_nMaxParticles > 0 ? m_nMaxParticles : 1;
    // And one past the container: a planned batch moves the births it skips
    // there when their draws depend on where they go.
    m_pParticles = static_cast<tParticleGS*>(cDebugSystem::SafeMalloc(sizeof(tParticleGS) * (records + 1)));
    memset(static_cast<void*>(m_pParticles), 0, sizeof(tParticleGS) * (records + 1));
    m_nPoolMax = m_nMaxParticles;
    m_pPool = static_cast<cModel**>(cDebugSystem::SafeMalloc(sizeof(cModel*) * 2 * records));
    memset(static_cast<void*>(m_pPool), 0, sizeof(cModel*) * 2 * records);
    // Only a rule that replaces needs the places of its batches, and only
    // the oldest and random rules their tree (a rule set after Init makes
    // them at its first batch).
    const int replaces = m_nGenerator != 0;
    m_Victims.Reserve(m_nGenerator == 1 || m_nGenerator == 2 ? 2 * m_nMaxParticles : 0);
    quietsfree(m_pOrdered);
    m_Plan.Reserve(replaces ? m_nMaxParticles : 0, 1);
    m_Ranks.Reserve(m_nGenerator == 2 && m_nMaxParticles > FX_LISTED_PLACES ? 2 * m_nMaxParticles : 0);
    if (replaces)
        m_PoolPlan.Reserve(m_nMaxParticles + 1, m_nPoolMax);
    else
        m_PoolPlan.Free();
    ModsInit();
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXGS::Destroy()
{
    GUARD_BEGIN("cFXGS::Destroy");
    cFXBase::Destroy();
    ClearModelNames();
    quietsfree(m_szAnim);
    if (m_pParticles)
        ClearParticles();
    quietsfree(m_pParticles);
    if (m_pPool)
    {
        for (int i = 0; i < m_nPool; ++i)
        {
            g_pFXModelSource->Remove(m_pPool[i]);
            m_pPool[i] = nullptr;
        }
    }
    m_nPool = 0;
    quietsfree(m_pPool);
    m_Victims.Free();
    m_Ranks.Free();
    m_PoolPlan.Free();
    quietsfree(m_pOrdered);
    quietsfree(m_pBorn);
    m_nBornSlots = 0;
    m_Plan.Free();
    GUARD_END;
}

void cFXGS::RemoveDead()
{
    int kept = 0;
    for (int i = 0; i < m_nParticles; ++i)
    {
        tParticleGS& p = m_pParticles[i];
        if (p.life <= p.age)
        {
            DeleteParticle(p);
            continue;
        }
        if (kept != i)
            m_pParticles[kept] = p;
        ++kept;
    }
    // The vacated records keep no model another record holds.
    for (int i = kept; i < m_nParticles; ++i)
        m_pParticles[i].model = nullptr;
    m_nParticles = kept;
}

void cFXGS::ClearParticles()
{
    for (int i = 0; i < m_nParticles; ++i)
        DeleteParticle(m_pParticles[i]);
    m_nParticles = 0;
}

void cFXGS::RemoveParticle(int i)
{
    DeleteParticle(m_pParticles[i]);
    const int last = m_nParticles - 1;
    if (i < last)
        memmove(static_cast<void*>(m_pParticles + i), m_pParticles + i + 1, sizeof(tParticleGS) * (last - i));
    // The vacated record keeps no model another record holds.
    m_pParticles[last].model = nullptr;
    m_nParticles = last;
}

void cFXGS::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXGS::SendCmd");
    if (cmd == FXCMD_PLAY && (m_nStatus == FXSTATUS_STOPPED || m_nStatus == FXSTATUS_REMOVE))
        m_nFlags |= FXGS_BURST_DUE;
    // A reset keeps the restart flag: Init resets, and a new effect still
    // plays at its first update.
    const int autoStart = m_bAutoStart;
    LifeCommand(cmd);
    if (cmd == FXCMD_RESET)
        m_bAutoStart = autoStart;
    if (cmd == FXCMD_STOP || cmd == FXCMD_RESET)
    {
        m_fEmitTime = 0.0f;
        m_vEmitPos = m_vPos;
        m_vEmitRot = m_vRot;
    }
    if (cmd == FXCMD_RESET)
    {
        m_Bound.min = tVect3(0.0f, 0.0f, 0.0f);
        m_Bound.max = tVect3(0.0f, 0.0f, 0.0f);
        m_fOldTime = 0.0f;
        m_vOldPos = m_vPos;
        m_vOldRot = m_vRot;
        m_fLightFactor = FXLightFactor(m_nLighting, m_vPos);
        if (m_pParticles)
            ClearParticles();
        m_nParticles = 0;
    }
    GUARD_END;
}

int cFXGS::Update(float dt)
{
    GUARD_BEGIN("cFXGS::Update");
    if (!m_pParticles)
        return -1;   // before Init nothing changes, the restart included
    LifeAutoStart();
    if (m_nStatus != FXSTATUS_PLAYING)
    {
        m_fEmitTime = m_fTime;
        m_vEmitPos = m_vPos;
        m_vEmitRot = m_vRot;
        m_vOldPos = m_vPos;
        m_vOldRot = m_vRot;
    }
    if (m_nStatus == FXSTATUS_FREEZED)
        return 0;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;

    m_Bound = tAABB(m_nSpace == 1 ? tVect3(0.0f, 0.0f, 0.0f) : m_vPos, 0.01f);
    m_fOldTime = dt;
    tFXGSPoolScope pool(this);

    if (m_nStatus == FXSTATUS_PLAYING && (m_nFlags & FXGS_BURST_DUE) && m_nBurstMax > 0)
    {
        const int n = FXBurstCount(m_nBurstMin, m_nBurstMax);
        m_fEmitTime = m_fTime;
        m_vEmitPos = m_vPos;
        m_vEmitRot = m_vRot;
        GenerateParticles(n, m_fBurstTime);
        m_nFlags &= ~static_cast<uint32_t>(FXGS_BURST_DUE);
    }
    LifeClockAndLoop(dt);
    for (int i = 0; i < m_nParticles; ++i)
        UpdateOneParticle(i, dt);
    if (m_nStatus == FXSTATUS_PLAYING && !FXModsEmit(this, m_nParticles, dt))
        AutoGenerate(dt);
    RemoveDead();
    return ParticleUpdateEnd(dt, m_nParticles, m_nSpace == 1);
    GUARD_END;
}

void cFXGS::AutoGenerate(float)
{
    GUARD_BEGIN("cFXGS::AutoGenerate");
    if (VectLen(m_vPos - m_vEmitPos) >= kFXGSJump)
    {
        // The effect jumped: emission starts again from here.
        m_fEmitTime = m_fTime;
        m_vEmitPos = m_vPos;
        m_vEmitRot = m_vRot;
        return;
    }
    float rate = 0.0f;
    if (!m_DebitKeys.Get(RunFraction(), &rate) || !(rate > 0.0f))
        return;   // the elapsed time keeps growing
    const double want = static_cast<double>(m_fTime - m_fEmitTime) * rate;
    if (!(want >= 1.0))
        return;
    const int n = want >= FX_MAX_BATCH ? FX_MAX_BATCH : static_cast<int>(want);
    GenerateParticles(n, static_cast<float>(n) / rate);
    // The fraction of a particle left over is dropped.
    m_fEmitTime = m_fTime;
    m_vEmitPos = m_vPos;
    m_vEmitRot = m_vRot;
    GUARD_END;
}

void cFXGS::GenerateParticles(int n, float span)
{
    GUARD_BEGIN("cFXGS::GenerateParticles");
    // Nothing to fill or replace in a system of capacity 0.
    if (!m_pParticles || m_nMaxParticles < 1)
        return;
    if (n > FX_MAX_BATCH)
        n = FX_MAX_BATCH;
    tFXGSPoolScope pool(this);
    if (PlansBatch(n))
    {
        PlanBatch(n, span);
        return;
    }
    const int births = n, parts = n;
    for (int i = 0; i < births; ++i)
    {
        if (m_nParticles >= m_nMaxParticles)
        {
            // Full with model names: every further birth replaces one, so
            // several go through the tree (without names a birth only
            // removes, and the batch's next births find room).
            if (births - i > 1 && m_nGenerator != 0 && m_nModels > 0 && m_nParticles == m_nMaxParticles &&
                (m_Victims.Places() >= 2 * m_nParticles || m_Victims.Reserve(2 * m_nMaxParticles)))
            {
                // Only a batch that is not planned (modifiers or the world
                // take part in its births) needs it: made at its first need.
                if (!m_pOrdered)
                    m_pOrdered = static_cast<tParticleGS*>(
                        cDebugSystem::SafeMalloc(sizeof(tParticleGS) * static_cast<size_t>(m_nMaxParticles)));
                ReplaceParticles(i, births, parts, span);
                return;
            }
            const int victim = FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
                                                  [](const tParticleGS& p) { return p.age; });
            if (victim < 0)
                return;
            RemoveParticle(victim);
        }
        const float f = static_cast<float>(i) / static_cast<float>(parts);
        if (m_nModels == 0)
            continue;
        const int index = m_nParticles;
        if (ModsGenerate(index, f) == -2)
            GenerateOneParticle(index, f);
        UpdateOneParticle(index, f * span);
        ++m_nParticles;
    }
    GUARD_END;
}

void cFXGS::ReplaceParticles(int i, int births, int parts, float span)
{
    GUARD_BEGIN("cFXGS::ReplaceParticles");
    const int full = m_nParticles;
    m_Victims.Build(full, &m_pParticles[0].age, sizeof(tParticleGS));
    int next = full;   // the place of the next birth: after every live one
    for (; i < births; ++i)
    {
        int place;
        if (m_nGenerator == 1)
            place = m_Victims.Oldest();
        else
            place = m_Victims.Nth(m_nGenerator == 2 ? crt_rand() % full : 0);
        // The newborn takes the victim's record; it is the last in order.
        const int record = m_Victims.Record(place);
        DeleteParticle(m_pParticles[record]);
        m_Victims.Set(place, -1, 0.0f);
        m_nParticles = full - 1;
        const float f = static_cast<float>(i) / static_cast<float>(parts);
        if (ModsGenerate(record, f) == -2)
            GenerateOneParticle(record, f);
        else if (full > 1)
        {
            // A record no modifier filled keeps what the plain loop's
            // keeps: a copy of the last record in order, model cleared (the
            // removed particle's own record when it was the last).
            const int last = m_Victims.Nth(full - 2);
            if (last > place)
            {
                m_pParticles[record] = m_pParticles[m_Victims.Record(last)];
                m_pParticles[record].model = nullptr;
            }
        }
        UpdateOneParticle(record, f * span);
        m_nParticles = full;
        if (next == m_Victims.Places())
            next = m_Victims.Compact();
        m_Victims.Set(next++, record, m_pParticles[record].age);
    }
    // The records into the order of their places (place j's record to j),
    // from the first that moves on, through the second array.
    const int moved = m_Victims.Compact();
    int from = 0;
    while (from < moved && m_Victims.Record(from) == from)
        ++from;
    for (int j = from; j < moved; ++j)
        m_pOrdered[j - from] = m_pParticles[m_Victims.Record(j)];
    if (from < moved)
        memcpy(static_cast<void*>(m_pParticles + from), m_pOrdered, sizeof(tParticleGS) * static_cast<size_t>(moved - from));
    GUARD_END;
}

void cFXGS::GenerateOneParticle(int index, float f)
{
    FillParticle(index, f, 0, nullptr);
}

int cFXGS::BirthFrame(m3x3& frame) const
{
    // The rotation along the path is the same at every f when it does not
    // change: d * f keeps the sign of a zero d for every f >= 0.
    tVect3 a(0.0f, 0.0f, 0.0f);
    if (m_nSpace != 1)
    {
        const tVect3 d = m_vRot - m_vEmitRot;
        if (!(d.x == 0.0f && d.y == 0.0f && d.z == 0.0f))
            return 0;
        a = m_vRot - d * 0.0f;
    }
    frame = FXEulerRot(a);
    return 1;
}

tVect3 cFXGS::BirthPlace(float f, const m3x3* frame, m3x3& R, tFXDraws& draws) const
{
    // 1. Origin and frame: back along the emitter's path in world space.
    tVect3 o(0.0f, 0.0f, 0.0f), a(0.0f, 0.0f, 0.0f);
    if (m_nSpace != 1)
    {
        o = m_vPos - (m_vPos - m_vEmitPos) * f;
        if (!frame)
            a = m_vRot - (m_vRot - m_vEmitRot) * f;
    }
    R = frame ? *frame : FXEulerRot(a);

    // 2. Shape.
    if (m_nShape == 0)
    {
        const tVect3 h = m_vShapeBox * 0.5f;
        const float x = FXGSRandom(-h.x, h.x, draws);
        const float y = FXGSRandom(-h.y, h.y, draws);
        const float z = FXGSRandom(-h.z, h.z, draws);
        o += FXGSRotate(tVect3(x, y, z), R);
    }
    else if (m_nShape == 1)
    {
        const float rho = m_fShapeRadius + FXGSRandom(0.0f, m_fShapeRadiusRand, draws);
        const float theta = FXRandUnitOf(draws.Next()) * kFXGSTwoPi;
        const float phi = FXRandUnitOf(draws.Next()) * kFXGSTwoPi;
        o += tVect3(std::cos(theta) * std::sin(phi), std::sin(theta), std::cos(theta) * std::cos(phi)) * rho;
    }
    return o;
}

void cFXGS::BirthMotionBounds(float& speed, float& offset) const
{
    // The velocity's draws lie between their ends, its frame turns it
    // without stretching it, and a cone's direction is a unit vector. A
    // setting that is not a number leaves a bound that is not one.
    speed = 0.0f;
    offset = 0.0f;
    if (m_nVelType == 0)
    {
        const tVect3 v(std::fabs(m_vVelBox.x) + std::fabs(m_vVelBoxRand.x),
                       std::fabs(m_vVelBox.y) + std::fabs(m_vVelBoxRand.y),
                       std::fabs(m_vVelBox.z) + std::fabs(m_vVelBoxRand.z));
        speed = VectLen(v);
    }
    else if (m_nVelType == 1)
    {
        speed = std::fabs(m_fVelCone[1]) + std::fabs(m_fVelCone[2]);   // a NaN end stays NaN
        if (m_fVelCone[3] > 0.0f)
            offset = m_fVelCone[3];
    }
    float mul = 1.0f;
    if (!m_VelMulKeys.Get(RunFraction(), &mul))
        mul = 1.0f;
    speed *= std::fabs(mul);
    if (m_fVelInherit > 0.0f && m_fOldTime > 0.0f)
        speed += VectLen((m_vPos - m_vOldPos) / m_fOldTime) * m_fVelInherit;
}

void cFXGS::BirthMotion(float f, tVect3& origin, tVect3& velocity, const m3x3* frame)
{
    tBirthTerms terms;
    BirthTerms(terms);
    tFXDraws draws = {crt_rand_state()};
    m3x3 R;
    origin = BirthPlace(f, frame, R, draws);
    BirthVelocity(R, terms, origin, velocity, draws);
    crt_srand(draws.s);
}

void cFXGS::BirthTerms(tBirthTerms& terms) const
{
    // 4. and 5. of the velocity (below).
    const float t = RunFraction();
    terms.mul = 1.0f;
    if (!m_VelMulKeys.Get(t, &terms.mul))
        terms.mul = 1.0f;
    terms.inherit = 0;
    terms.add = tVect3(0.0f, 0.0f, 0.0f);
    if (m_fVelInherit > 0.0f && m_fOldTime > 0.0f)
    {
        const tVect3 e = (m_vPos - m_vOldPos) / m_fOldTime;
        if (e != tVect3(0.0f, 0.0f, 0.0f))
        {
            terms.inherit = 1;
            terms.add = e * m_fVelInherit;
        }
    }
}

void cFXGS::BirthVelocity(const m3x3& R, const tBirthTerms& terms, tVect3& o, tVect3& velocity, tFXDraws& draws) const
{
    // 3. Velocity; types other than box and cone give none.
    tVect3 v(0.0f, 0.0f, 0.0f);
    if (m_nVelType == 0)
    {
        const float x = m_vVelBox.x + FXGSRandom(-m_vVelBoxRand.x, m_vVelBoxRand.x, draws);
        const float y = m_vVelBox.y + FXGSRandom(-m_vVelBoxRand.y, m_vVelBoxRand.y, draws);
        const float z = m_vVelBox.z + FXGSRandom(-m_vVelBoxRand.z, m_vVelBoxRand.z, draws);
        v = FXGSRotate(tVect3(x, y, z), R);
    }
    else if (m_nVelType == 1)
    {
        const float alpha = FXGSRandom(0.0f, m_fVelCone[0] * 0.5f, draws) * kFXGSDegToRad;
        const float beta = FXRandUnitOf(draws.Next()) * 360.0f * kFXGSDegToRad;
        const tVect3 d = FXGSRotate(
            tVect3(std::sin(alpha) * std::cos(beta), std::sin(alpha) * std::sin(beta), std::cos(alpha)), R);
        v = d * FXGSRandom(m_fVelCone[1], m_fVelCone[2], draws);
        if (m_fVelCone[3] > 0.0f)
            o += d * m_fVelCone[3];
    }

    // 4. and 5. The run's factor, then the emitter's own motion.
    v *= terms.mul;
    if (terms.inherit)
        v += terms.add;
    velocity = v;
}

void cFXGS::FillParticle(int index, float f, int planned, cModel* model, const m3x3* frame)
{
    GUARD_BEGIN("cFXGS::FillParticle");
    tParticleGS& p = m_pParticles[index];
    const float t = RunFraction();
    tVect3 o, v;
    BirthMotion(f, o, v, frame);

    // 6. Spin.
    const float s = FXRandom(-m_vAVelParams.x, m_vAVelParams.x);
    const float d1 = static_cast<float>(crt_rand() % 3 + 1);
    const float d2 = static_cast<float>(crt_rand() % 3 + 1);
    const float d3 = static_cast<float>(crt_rand() % 3 + 1);
    const float B = m_vAVelParams.y;
    const tVect3 spin(s / d1 + v.x * B, s / d2 + v.y * B, s / d3 + v.z * B);

    // 7. Start angles.
    tVect3 angles(0.0f, 0.0f, 0.0f);
    if (m_nRotation == FXGS_ROT_ALL)
    {
        angles.z = FXRandUnit() * 360.0f - 180.0f;
        angles.y = FXRandUnit() * 360.0f - 180.0f;
        angles.x = FXRandUnit() * 360.0f - 180.0f;
    }
    else
    {
        if (m_nRotation & FXGS_ROT_X)
            angles.x = FXRandUnit() * 360.0f - 180.0f;
        if (m_nRotation & FXGS_ROT_Y)
            angles.y = FXRandUnit() * 360.0f - 180.0f;
        if (m_nRotation & FXGS_ROT_Z)
            angles.z = FXRandUnit() * 360.0f - 180.0f;
    }

    // 8. Scale and life over the run.
    float range[2] = {1.0f, 1.0f};
    if (!m_ScaleKeys.Get(t, range))
        range[0] = range[1] = 1.0f;
    const float scale = FXRandom(range[0], range[1]);
    range[0] = range[1] = 0.0f;
    if (!m_LifeKeys.Get(t, range))
        range[0] = range[1] = 0.0f;
    const float life = FXRandom(range[0], range[1]);

    // 9. Colour: the sixth, eighth and tenth of twelve draws.
    uint32_t rgb[3] = {0, 0, 0};
    for (int call = 1; call <= 12; ++call)
    {
        const float r = FXRandUnit();
        if (call == 6 || call == 8 || call == 10)
            rgb[(call - 6) / 2] = static_cast<uint32_t>(r * 255.0f);
    }

    // 10. Model: a replaced particle's goes back to the pool first (a
    // planned birth's model was taken when the plan reached it).
    if (p.model && index < m_nParticles && !planned)
        FXRemoveModel(p.model);
    p.model = nullptr;
    if (m_nModels > 0 && !(m_nFlags & FXGS_NO_MODEL))
    {
        const char* name = m_szModels[crt_rand() % m_nModels];
        p.model = planned ? model : FXGetModel(name);
        StartAnim(p.model);
    }

    // 11. The record.
    p.pos = o;
    p.oldPos = o;
    p.angles = angles;
    p.vel = v;
    p.spin = spin;
    p.size = tVect3(1.0f, 1.0f, 1.0f);
    p.age = 0.0f;
    p.life = life;
    p.scale = scale;
    p.rest = FXMODEL_REST_BOUNCES;
    p.color = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    GUARD_END;
}

void cFXGS::StartAnim(cModel* model)
{
    if (model && m_szAnim && model->GetPartCount() != 0)
    {
        cModelPart* part = model->GetPart(0);
        if (part)
            part->SetAnim(part->GetAnimIndex(m_szAnim), 0.0f, -1.0f);
    }
}

void cFXGS::DrawDebugInfo(float x, float y, cFont* font)
{
    GUARD_BEGIN("cFXGS::DrawDebugInfo");
    if (!font)
        return;
    cFXBase::DrawDebugInfo(x, y, font);
    font->m_nColor = m_nParticles == m_nMaxParticles ? 0xFFFF0000u : 0xFFFFFFFFu;
    font->Printf(x, y + 36.0f, "container: %i / %i ", m_nParticles, m_nMaxParticles);
    GUARD_END;
}
