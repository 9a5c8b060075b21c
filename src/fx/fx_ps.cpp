// The particle-system effect: life cycle, commands, the frame update and
// emission scheduling.
#include "fx/fx_ps.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "fx/fx_manager.h"
#include "fx/fx_model_common.h"
#include "fx/fx_particle_replace.h"
#include "model/bone_static.h"
#include "platform/crt.h"
#include "render/font.h"
#include "render/shader_manager.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/ray_hit_info.h"

namespace {

// Average of the red, green and blue bytes of an ARGB colour, 0 .. 1.
float FXPSColorLevel(unsigned int argb)
{
    // Alpha is left out: 0xFFFF8000 gives (255 + 128 + 0) / 765, about 0.5.
    const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return static_cast<float>(r + g + b) / (3.0f * 255.0f);
}

}   // namespace

int FXBurstCount(int lo, int hi)
{
    // A maximum below the minimum has no range to draw from: the minimum.
    const int64_t range = static_cast<int64_t>(hi) - lo + 1;
    // Returns without a draw, and keeps the remainder below from dividing by zero.
    if (range < 1)
        return lo;
    // Both ends are included: 3 to 5 is a range of 3, and a draw of 7 gives 3 + 1 = 4. The 64-bit
    // range keeps hi - lo + 1 from overflowing.
    return static_cast<int>(lo + crt_rand() % range);
}

// The rotation's rows fill the first three rows and the translation the fourth.
m4x4 FXEffectMatrix(const tVect3& angles, const tVect3& t)
{
    const m3x3 r = BoneAnglesToRot(angles);
    return m4x4(r[0][0], r[0][1], r[0][2], 0.0f, r[1][0], r[1][1], r[1][2], 0.0f, r[2][0], r[2][1], r[2][2], 0.0f, t.x,
                t.y, t.z, 1.0f);
}

// Allocates no particles: the array stays null until Init, and Update and GenerateParticles return
// early on that.
cFXPS::cFXPS()
    : m_pParticles(nullptr), m_nParticles(0), m_fLightFactor(1.0f), m_fFrameTime(0.0f), m_nShader(-1),
      m_fGenTime(0.0f), m_vGenPos(0.0f, 0.0f, 0.0f), m_vGenRot(0.0f, 0.0f, 0.0f), m_nMaxParticles(16),
      m_vGForce(0.0f, 0.0f, 0.0f), m_fWindScale(0.0f), m_nFrictionType(0), m_fFriction(0.0f), m_nColisionType(0),
      m_fColisionK(1.0f), m_fColisionJitter(0.0f), m_nBurstMin(0), m_nBurstMax(0), m_fBurstSpan(0.0f),
      m_nGenerator(0), m_nShapeType(0), m_vShapeBox(0.0f, 0.0f, 0.0f), m_fSphereRadius(0.0f),
      m_fSphereSpread(0.0f), m_nVelType(0), m_vVelBox(0.0f, 0.0f, 0.0f), m_vVelBoxSpread(0.0f, 0.0f, 0.0f),
      m_fConeAngle(0.0f), m_fConeMin(0.0f), m_fConeMax(0.0f), m_fConeOffset(0.0f), m_fVelInherit(0.0f),
      m_bRandomRot(0), m_fRotMin(0.0f), m_fRotMax(0.0f), m_nFlip(0), m_BaseColor(1.0f, 1.0f, 1.0f, 1.0f),
      m_nColorUse(3), m_bSizeLoop(0), m_bColorLoop(0), m_nLighting(0), m_bAnimLoop(1), m_bAnimByAge(0),
      m_nDrawType(0), m_nSpace(0), m_bBurstPending(1), m_szShader(), m_pBorn(nullptr), m_nBornSlots(0), m_pBatchFrame(nullptr)
{
    m_nClassID = CLASSID_CFXPS;
}

cFXPS::~cFXPS()
{
    GUARD_BEGIN("cFXPS::~cFXPS");
    cFXPS::Destroy();
    GUARD_END;
}

int cFXPS::Init()
{
    GUARD_BEGIN("cFXPS::Init");
    // The loop flags are turned into clamping here, so a flag changed after Init has no effect on
    // the tracks until Init runs again.
    m_kSize.m_nClamp = m_bSizeLoop ? 0 : 1;
    m_kColor.m_nClamp = m_bColorLoop ? 0 : 1;
    // A second Init starts from an empty container.
    for (int i = 0; i < m_nParticles; ++i)
        DeleteOneParticle(i);
    m_nParticles = 0;
    if (m_pParticles)
        cDebugSystem::SafeFree(m_pParticles);
    m_pParticles = nullptr;
    if (m_nMaxParticles < 0)
        m_nMaxParticles = 0;
    // A record past the container: a planned batch moves the births it
    // skips there when their draws depend on where they go.
    const int records = m_nMaxParticles + 1;
    m_pParticles = static_cast<tParticlePS*>(cDebugSystem::SafeMalloc(sizeof(tParticlePS) * records));
    // Zeroed records start with a null trail pointer.
    memset(static_cast<void*>(m_pParticles), 0, sizeof(tParticlePS) * records);
    // Only the oldest rule searches (a rule set after Init makes the tree at its first batch).
    m_Victims.Reserve(m_nGenerator == 1 ? m_nMaxParticles : 0);
    float interval = 0.0f;
    // Only whether BirthTimer returns a pointer matters here; the interval is a throwaway. Mode 0
    // never replaces a particle, so it reserves no plan.
    m_Plan.Reserve(m_nGenerator != 0 ? m_nMaxParticles : 0, 0, BirthTimer(&interval) != nullptr);
    m_nShader = shaderManager && m_szShader[0] ? shaderManager->GetShaderIndex(m_szShader) : -1;
    ModsInit();
    // Comes last, once the records exist. It leaves the effect stopped with no particles.
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXPS::Destroy()
{
    GUARD_BEGIN("cFXPS::Destroy");
    cFXBase::Destroy();
    if (m_pParticles)
    {
        // Each particle is released on its own before the array goes, while its record can still
        // be read.
        for (int i = 0; i < m_nParticles; ++i)
            DeleteOneParticle(i);
        cDebugSystem::SafeFree(m_pParticles);
    }
    m_pParticles = nullptr;
    m_nParticles = 0;
    m_Victims.Free();
    m_Plan.Free();
    m_ColorDraws.Free();
    if (m_pBorn)
        cDebugSystem::SafeFree(m_pBorn);
    m_pBorn = nullptr;
    m_nBornSlots = 0;
    GUARD_END;
}

// Nothing to release for a plain particle. Init, Destroy, a reset and RemoveParticle call this
// before they drop a record.
void cFXPS::DeleteOneParticle(int)
{
}

// Null means that births keep no timer, and Init then reserves the batch plan without timers.
float* cFXPS::BirthTimer(float*)
{
    return nullptr;
}

// Records the time, position and turn from which AutoGenerate counts the particles due and the
// distance moved.
void cFXPS::MarkEmission()
{
    m_fGenTime = m_fTime;
    m_vGenPos = m_vPos;
    m_vGenRot = m_vRot;
}

// Fills the gap with the last record, so order is not kept and a loop must look at index i again.
// Removing 1 of 5 copies record 4 to place 1 and leaves 4. Needs a live index.
void cFXPS::RemoveParticle(int i)
{
    DeleteOneParticle(i);
    const int last = m_nParticles - 1;
    if (i != last)
        m_pParticles[i] = m_pParticles[last];
    // After the copy two records hold the same trail pointer; clearing the vacated one leaves a
    // single holder.
    m_pParticles[last].trail = nullptr;
    m_nParticles = last;
}

void cFXPS::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXPS::SendCmd");
    switch (cmd)
    {
    case FXCMD_PLAY:
        // Only a start from stopped or removed arms the burst and draws a new run length; playing
        // on from a pause or freeze keeps both.
        if (m_nStatus == FXSTATUS_STOPPED || m_nStatus == FXSTATUS_REMOVE)
        {
            m_bBurstPending = 1;
            NewRunLength();
        }
        m_nStatus = FXSTATUS_PLAYING;
        break;
    case FXCMD_STOP:
    // Both rewind the clock, but a stop leaves the living particles to finish in Update, while a
    // reset deletes them.
    case FXCMD_RESET:
        m_fTime = 0.0f;
        m_fGenTime = 0.0f;
        // A reset keeps the restart flag: Init resets, and a new effect
        // still plays at its first update.
        if (cmd == FXCMD_STOP)
            m_bAutoStart = 0;
        m_nStatus = FXSTATUS_STOPPED;
        m_vGenPos = m_vPos;
        m_vGenRot = m_vRot;
        if (cmd == FXCMD_RESET)
        {
            m_Bound.min = tVect3(0.0f, 0.0f, 0.0f);
            m_Bound.max = tVect3(0.0f, 0.0f, 0.0f);
            m_fFrameTime = 0.0f;
            m_vOldPos = m_vPos;
            m_vOldRot = m_vRot;
            SampleLight();
            // A reset may arrive before Init, when there is no array yet.
            if (m_pParticles)
                for (int i = 0; i < m_nParticles; ++i)
                    DeleteOneParticle(i);
            m_nParticles = 0;
        }
        break;
    case FXCMD_PAUSE:
        m_nStatus = FXSTATUS_PAUSED;
        break;
    case FXCMD_FREEZE:
        m_nStatus = FXSTATUS_FREEZED;
        break;
    default:
        break;
    }
    GUARD_END;
}

void cFXPS::SampleLight()
{
    m_fLightFactor = 1.0f;
    if (m_nLighting != 1 && m_nLighting != 2)
        return;
    if (lightEngine)
    {
        const tColor& ambient = lightEngine->GetAmbientColour();
        m_fLightFactor = (ambient.r + ambient.g + ambient.b) / 3.0f;
    }
    if (m_nLighting == 2 && fxManager && fxManager->m_pBsp)
    {
        // A surface hit within 100 units below replaces the ambient level; a miss keeps it.
        cBspTree* world = fxManager->m_pBsp;
        tRayHitInfo hit = {};
        hit.surface = -1;
        if (world->RayHit(m_vPos, tVect3(0.0f, -1.0f, 0.0f), 100.0f, hit, 0x4001) == 1 && hit.surface >= 0 &&
            hit.surface < world->m_nSurfs)
            m_fLightFactor = FXPSColorLevel(fxManager->GetSurfaceColor(hit.surface, hit.point));
    }
    // A floor for the lit modes, so that particles in the dark do not go fully black; the unlit
    // ones returned above with 1.
    if (m_fLightFactor < 0.2f)
        m_fLightFactor = 0.2f;
}

int cFXPS::Update(float dt)
{
    GUARD_BEGIN("cFXPS::Update");
    if (!m_pParticles)
        return -1;   // before Init nothing changes, the restart included
    LifeAutoStart();
    if (m_nStatus != FXSTATUS_PLAYING)
    {
        // While the effect is not playing the mark moves along with it, so resuming owes no
        // particles for the idle time or the distance covered.
        MarkEmission();
        m_vOldPos = m_vPos;
        m_vOldRot = m_vRot;
    }
    // Frozen particles stand still. Paused and stopped effects go on below: their particles still
    // move and die, but none are born.
    if (m_nStatus == FXSTATUS_FREEZED)
        return 0;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;

    // Local particles are placed relative to the effect, so their box starts at the origin, not at
    // its world position.
    if (m_nSpace == FXPS_SPACE_LOCAL)
        m_Bound = tAABB(tVect3(0.0f, 0.0f, 0.0f), 0.01f);
    else
        m_Bound = tAABB(m_vPos, 0.01f);
    m_fFrameTime = dt;

    if (m_nStatus == FXSTATUS_PLAYING && m_bBurstPending && m_nBurstMax > 0)
    {
        const int n = FXBurstCount(m_nBurstMin, m_nBurstMax);
        MarkEmission();
        GenerateParticles(n, m_fBurstSpan);
        m_bBurstPending = 0;
    }
    LifeClockAndLoop(dt);
    // Burst particles are already in the container and take this full step on top of the step
    // given at birth.
    for (int i = 0; i < m_nParticles; ++i)
        UpdateOneParticle(i, dt);
    // Comes after the moving loop, so that this frame's births get only their own part of the
    // frame as a step.
    if (m_nStatus == FXSTATUS_PLAYING)
        AutoGenerate(dt);
    // The index stays put after a removal, because the last particle has moved into it. Births
    // whose first step outlived them go in the same frame.
    for (int i = 0; i < m_nParticles;)
    {
        if (m_pParticles[i].time >= m_pParticles[i].life)
            RemoveParticle(i);
        else
            ++i;
    }
    return ParticleUpdateEnd(dt, m_nParticles, m_nSpace == FXPS_SPACE_LOCAL);
    GUARD_END;
}

void cFXPS::AutoGenerate(float)
{
    GUARD_BEGIN("cFXPS::AutoGenerate");
    // Compares squared lengths: the limit is a move of about 2.49 units since the last mark.
    if (VectLenSquared(m_vPos - m_vGenPos) >= 6.2f)
    {
        MarkEmission();   // the effect jumped: start again from here
        return;
    }
    float rate = 0.0f;
    // The negated test also stops a rate that is not a number.
    if (!m_kDebit.Get(AgeFraction(), &rate) || !(rate > 0.0f))
        return;
    const double want = static_cast<double>(m_fTime - m_fGenTime) * rate;
    if (!(want >= 1.0))
        return;   // time accumulates until a whole particle is due
    // The limit is tested before the cast, since a double too large for an int has no defined
    // conversion. At rate 50 with 0.05 seconds gathered, 2.5 are wanted: 2 are made over a span of
    // 2 / 50 = 0.04.
    const int n = want >= FX_MAX_BATCH ? FX_MAX_BATCH : static_cast<int>(want);
    GenerateParticles(n, static_cast<float>(n) / rate);
    MarkEmission();   // the fraction of a particle left over is dropped
    GUARD_END;
}

void cFXPS::GenerateParticles(int count, float span)
{
    GUARD_BEGIN("cFXPS::GenerateParticles");
    if (!m_pParticles)
        return;
    if (count > FX_MAX_BATCH)
        count = FX_MAX_BATCH;
    if (PlansBatch(count))
    {
        PlanBatch(count, span);
        return;
    }
    // The oldest rule reads the whole container for each replacement; a
    // batch of several takes them from the tree, which mirrors the array.
    int tree = 0;
    for (int k = 0; k < count; ++k)
    {
        if (m_nParticles >= m_nMaxParticles)
        {
            // The tree is built at the first replacement, and only if another birth follows, since
            // one pick costs a single scan anyway. If its room cannot be reserved, the plain scan
            // goes on.
            if (!tree && m_nGenerator == 1 && count - k > 1 && m_nParticles >= 1 &&
                (m_Victims.Places() >= m_nParticles || m_Victims.Reserve(m_nParticles)))
            {
                m_Victims.Build(m_nParticles, &m_pParticles[0].time, sizeof(tParticlePS));
                tree = 1;
            }
            // -1 also for a container of capacity 0: nothing to replace.
            const int pick = tree ? m_Victims.Oldest()
                                  : FXReplacedParticle(m_pParticles, m_nParticles, m_nGenerator,
                                                       [](const tParticlePS& p) { return p.time; });
            // Ends the batch and not just this birth: no later one would find room either.
            if (pick < 0)
                return;
            // The tree must repeat the move made here. With 16 particles and pick 3, record 15
            // lands in place 3, whose age is set again, and place 15 is emptied until the birth
            // fills it. If the pick was the last record, only the emptying is needed.
            RemoveParticle(pick);
            if (tree)
            {
                if (pick < m_nParticles)
                    m_Victims.Set(pick, pick, m_pParticles[pick].time);
                m_Victims.Set(m_nParticles, -1, 0.0f);
            }
        }
        // Runs from 0 to just below 1: a batch of 4 gives 0, 0.25, 0.5 and 0.75.
        const float fraction = static_cast<float>(k) / static_cast<float>(count);
        const int index = m_nParticles;
        // -2 hands the birth to the plain generator, 0 goes on with the record as made, and any
        // other result drops the birth; a particle removed to make room is gone even then.
        const int made = ModsGenerate(index, fraction);
        if (made == -2)
            GenerateOneParticle(index, fraction);
        else if (made != 0)
            continue;
        // The first step spreads the batch over its span: 2 births over 0.04 move by 0 and 0.02.
        // The record is counted only afterwards.
        UpdateOneParticle(index, fraction * span);
        ++m_nParticles;
        // Set after the first step, so that the tree holds the age the array has now.
        if (tree)
            m_Victims.Set(index, index, m_pParticles[index].time);
    }
    GUARD_END;
}

void cFXPS::DrawDebugInfo(float x, float y, cFont* font)
{
    GUARD_BEGIN("cFXPS::DrawDebugInfo");
    if (!font)
        return;
    cFXBase::DrawDebugInfo(x, y, font);
    // Red marks a full container, where further births replace a particle or are dropped.
    font->m_nColor = m_nParticles == m_nMaxParticles ? 0xFFFF0000u : 0xFFFFFFFFu;
    font->Printf(x, y + 36.0f, "container: %i / %i ", m_nParticles, m_nMaxParticles);
    // Shows the first key of the rate track, not the rate at the present age.
    if (m_kDebit.GetCount() >= 1)
        font->Printf(x, y + 48.0f, "debit: %f", m_kDebit.GetValue(0)[0]);
    GUARD_END;
}
