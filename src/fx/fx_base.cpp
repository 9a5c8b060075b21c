// The effect base: state, the shared life cycle, modifier calls and the
// debug text.
#include "fx/fx_base.h"

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "fx/mod_base.h"
#include "platform/crt.h"
#include "render/font.h"

// Implements the state and life cycle that effect kinds build on, plus the loops that run attached
// modifiers by call mask. The status decides whether the clock advances, and the life-cycle
// helpers change it mostly through the virtual SendCmd, so a kind's own clearing runs on automatic
// stops and restarts too. Since the base SendCmd does nothing, a kind using these helpers has to
// route its commands to LifeCommand or LifeCommandKeepStart. LifeBegin and LifeClockAndLoop both
// advance m_fTime, so calling both in one update would count dt twice.
tVect3 cFXBase::t_vect3(0.0f, 0.0f, 0.0f);
float cFXBase::t_float = 0.0f;
int cFXBase::t_int = 0;
unsigned int cFXBase::t_dword = 0;
unsigned char cFXBase::t_byte = 0;

// Equal minimum and maximum give a 36000 second run without a random draw. One loop means one
// replay, so two runs in all.
cFXBase::cFXBase()
    : m_nClassID(CLASSID_CFXBASE), m_nID(0), m_szName(), m_pOwner(nullptr), m_nMods(0), m_pMods(),
      m_Bound(tVect3(0.0f, 0.0f, 0.0f), 1.0f), m_nStatus(FXSTATUS_STOPPED), m_fLife(36000.0f), m_fTime(0.0f),
      m_bAutoStart(1), m_nLifeArg5(1), m_nLifeArg6(0), m_vPos(0.0f, 0.0f, 0.0f), m_vRot(0.0f, 0.0f, 0.0f),
      m_fOldTime(0.0f), m_vOldPos(0.0f, 0.0f, 0.0f), m_vOldRot(0.0f, 0.0f, 0.0f), m_fLifeMin(36000.0f),
      m_fLifeMax(36000.0f), m_nLoops(1)
{
}

cFXBase::~cFXBase()
{
    GUARD_BEGIN("cFXBase::~cFXBase");
    // The derived part is already gone here, so an overridden Destroy is not reached. Calling
    // Destroy earlier is harmless: it leaves the count at 0 and nothing is deleted twice.
    cFXBase::Destroy();
    GUARD_END;
}

int cFXBase::Init()
{
    GUARD_BEGIN("cFXBase::Init");
    NewRunLength();
    return 0;
    GUARD_END;
}

void cFXBase::Destroy()
{
    GUARD_BEGIN("cFXBase::Destroy");
    for (int i = 0; i < m_nMods && i < FX_MAX_MODS; ++i)
    {
        if (m_pMods[i])
            sdelete(m_pMods[i]);
        m_pMods[i] = nullptr;
    }
    m_nMods = 0;
    GUARD_END;
}

int cFXBase::Update(float)
{
    return 0;
}

int cFXBase::Draw()
{
    return 0;
}

void cFXBase::SendCmd(int)
{
}

const char* cFXBase::StatusWord(int status)
{
    switch (status)
    {
    case FXSTATUS_PLAYING:
        return "playing";
    case FXSTATUS_STOPPED:
        return "stopped";
    case FXSTATUS_PAUSED:
        return "paused";
    case FXSTATUS_FREEZED:
        return "freezed";
    case FXSTATUS_REMOVE:
        return "remove";
    default:
        return "";
    }
}

unsigned int cFXBase::StatusColor(int status)
{
    switch (status)
    {
    case FXSTATUS_PLAYING:
        return 0xFF00A000u;
    case FXSTATUS_STOPPED:
        return 0xFFFF3000u;
    case FXSTATUS_PAUSED:
        return 0xFF0030FFu;
    case FXSTATUS_FREEZED:
        return 0xFF00B0FFu;
    // FXSTATUS_REMOVE has a word but no colour of its own, so it lands here too.
    default:
        return 0xFFFFFFFFu;
    }
}

void cFXBase::DrawDebugInfo(float x, float y, cFont* font)
{
    GUARD_BEGIN("cFXBase::DrawDebugInfo");
    if (!font)
        return;
    font->m_fScaleX = 0.7f;
    font->m_fScaleY = 0.9f;
    font->m_nColor = 0xFFFFFFFFu;
    font->Printf(x, y, "\"%s\"", m_szName);
    font->m_nColor = StatusColor(m_nStatus);
    font->Print(x, y + 12.0f, StatusWord(m_nStatus));
    // The font keeps its colour between calls; without this the life line would take the status
    // colour.
    font->m_nColor = 0xFFFFFFFFu;
    font->Printf(x, y + 24.0f, "life: %.1f / %.1f x %i ", m_fTime, m_fLife, m_nLoops);
    GUARD_END;
}

// The index is ignored. This cell also answers GetPOldPos and GetPVel, for every effect using the
// base accessors, so a value written through one shows up in the others.
tVect3* cFXBase::GetPPos(int)
{
    return &t_vect3;
}
tVect3* cFXBase::GetPOldPos(int)
{
    return &t_vect3;
}
tVect3* cFXBase::GetPVel(int)
{
    return &t_vect3;
}
float* cFXBase::GetPSize(int)
{
    return &t_float;
}
float* cFXBase::GetPTime(int)
{
    return &t_float;
}
float* cFXBase::GetPLife(int)
{
    return &t_float;
}
float* cFXBase::GetPScale(int)
{
    return &t_float;
}
float* cFXBase::GetPRot(int)
{
    return &t_float;
}
unsigned int* cFXBase::GetPColor(int)
{
    return &t_dword;
}
unsigned char* cFXBase::GetPFlip(int)
{
    return &t_byte;
}
int* cFXBase::GetNParticles()
{
    return &t_int;
}
int* cFXBase::GetMaxParticles()
{
    return &t_int;
}
float* cFXBase::GetColisionK()
{
    return &t_float;
}
float* cFXBase::GetColisionJitter()
{
    return &t_float;
}

// A null modifier also gives 0. Add a modifier only once, because Destroy deletes every slot.
int cFXBase::AddMod(cModBase* mod)
{
    GUARD_BEGIN("cFXBase::AddMod");
    if (!mod || m_nMods >= FX_MAX_MODS)
        return 0;
    m_pMods[m_nMods++] = mod;
    mod->m_pFX = this;
    return 1;
    GUARD_END;
}

// ---- life cycle ---------------------------------------------------------------------------------

void cFXBase::NewRunLength()
{
    // A draw of 0 gives the minimum and 32767 the maximum; with 2 to 4 seconds, a draw of 16384
    // gives about 3.
    if (m_fLifeMin == m_fLifeMax)
        m_fLife = m_fLifeMin;
    else
        m_fLife = m_fLifeMin + static_cast<float>(crt_rand()) / 32767.0f * (m_fLifeMax - m_fLifeMin);
}

void cFXBase::LifeCommand(int cmd)
{
    switch (cmd)
    {
    case FXCMD_PLAY:
        // Resuming keeps length and time: a run paused at 3 of 5 seconds still has 2 left.
        if (m_nStatus == FXSTATUS_STOPPED || m_nStatus == FXSTATUS_REMOVE)
            NewRunLength();
        m_nStatus = FXSTATUS_PLAYING;
        break;
    case FXCMD_STOP:
    case FXCMD_RESET:
        m_fTime = 0.0f;
        // Otherwise a stop sent before the first update would be undone by LifeAutoStart.
        m_bAutoStart = 0;
        m_nStatus = FXSTATUS_STOPPED;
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
}

void cFXBase::LifeAutoStart()
{
    if (!m_bAutoStart)
        return;
    SendCmd(FXCMD_RESET);
    SendCmd(FXCMD_PLAY);
    // Needed even after the reset, since LifeCommandKeepStart preserves the flag and the effect
    // would restart on every update.
    m_bAutoStart = 0;
}

int cFXBase::LifeBegin(float dt)
{
    LifeAutoStart();
    // Done before the frozen return, so an effect moved while frozen shows no jump from its old
    // pose when it resumes.
    if (m_nStatus != FXSTATUS_PLAYING)
    {
        m_vOldPos = m_vPos;
        m_vOldRot = m_vRot;
    }
    if (m_nStatus == FXSTATUS_FREEZED)
        return 0;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    m_fOldTime = m_fTime;
    if (m_nStatus == FXSTATUS_PLAYING)
        m_fTime += dt;
    // Paused and stopped effects get here as well, with the clock standing still; LifeEnd then
    // retires the stopped ones.
    return -1;
}

void cFXBase::LifeCommandKeepStart(int cmd)
{
    // Saved first because LifeCommand clears it on a reset.
    const int autoStart = m_bAutoStart;
    LifeCommand(cmd);
    if (cmd != FXCMD_RESET)
        return;
    m_bAutoStart = autoStart;
    m_Bound = tAABB(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    m_fOldTime = 0.0f;
    m_vOldPos = m_vPos;
    m_vOldRot = m_vRot;
}

void cFXBase::LifeClockAndLoop(float dt)
{
    if (m_nStatus == FXSTATUS_PLAYING)
        m_fTime += dt;
    // Time beyond the end is dropped: at 2.1 of 2.0 seconds the stop sets the clock to 0, not 0.1.
    // Without loops left the effect stays stopped, and ParticleUpdateEnd decides when it goes.
    if (m_fTime > m_fLife)
    {
        SendCmd(FXCMD_STOP);
        if (m_nLoops > 0)
        {
            --m_nLoops;
            SendCmd(FXCMD_PLAY);
        }
    }
}

int cFXBase::ParticleUpdateEnd(float dt, int liveParticles, int localSpace)
{
    // A stopped system with live particles carries on until the last one has died.
    if (m_nStatus == FXSTATUS_STOPPED && liveParticles == 0)
    {
        m_nStatus = FXSTATUS_REMOVE;
        return 1;
    }
    // The box is changed in place, so it must be in local space again before each call, or the
    // matrix would be applied twice.
    if (localSpace)
        FXBoundThrough(m_Bound, FXEffectMatrix(m_vRot, m_vPos));   // the systems' GetMatrix
    ModsUpdate(dt);
    // Comes after the modifiers so that they can still read the previous position.
    m_vOldPos = m_vPos;
    return 0;
}

int cFXBase::LifeEnd(int loop)
{
    // With one loop left, the first end replays and lowers the count to 0; the second leaves the
    // effect stopped, and the test below removes it.
    if (m_fTime > m_fLife)
    {
        SendCmd(FXCMD_STOP);
        if (loop && m_nLoops > 0)
        {
            SendCmd(FXCMD_PLAY);
            --m_nLoops;
        }
    }
    if (m_nStatus == FXSTATUS_STOPPED)
    {
        m_nStatus = FXSTATUS_REMOVE;
        return 1;
    }
    return 0;
}

// ---- modifier calls -----------------------------------------------------------------------------

void cFXBase::ModsInit()
{
    for (int i = 0; i < m_nMods; ++i)
        if (m_pMods[i] && (m_pMods[i]->m_nCallMask & MODCALL_INIT))
            m_pMods[i]->Init();
}

void cFXBase::ModsUpdate(float dt)
{
    for (int i = 0; i < m_nMods; ++i)
        if (m_pMods[i] && (m_pMods[i]->m_nCallMask & MODCALL_UPDATE))
            m_pMods[i]->Update(dt);
}

void cFXBase::ModsDraw()
{
    for (int i = 0; i < m_nMods; ++i)
        if (m_pMods[i] && (m_pMods[i]->m_nCallMask & MODCALL_DRAW))
            m_pMods[i]->Draw();
}

void cFXBase::ModsForce(int particle, tVect3& accel)
{
    for (int i = 0; i < m_nMods; ++i)
    {
        cModBase* mod = m_pMods[i];
        if (!mod || !(mod->m_nCallMask & MODCALL_FORCE))
            continue;
        mod->m_nIndex = particle;
        // Points at the running sum, so a later modifier sees what earlier ones added. It refers
        // to the caller's variable and is meaningful only during the call.
        mod->m_pAccel = &accel;
        mod->Do();
        // Exchange values are not cleared beforehand, so Do has to set all three. From zero, (0,
        // -10, 0) and (1, 0, 0) add up to (1, -10, 0).
        accel.x += mod->m_fExchange[0];
        accel.y += mod->m_fExchange[1];
        accel.z += mod->m_fExchange[2];
    }
}

int cFXBase::ModsColision(int particle)
{
    for (int i = 0; i < m_nMods; ++i)
    {
        cModBase* mod = m_pMods[i];
        if (mod && (mod->m_nCallMask & MODCALL_COLISION))
        {
            mod->m_nIndex = particle;
            mod->Do();
            // Later collision modifiers are not run, so list order decides, and the result of Do
            // is ignored.
            return 1;
        }
    }
    return 0;
}

int cFXBase::ModsInBirths() const
{
    int calls = 0;
    for (int i = 0; i < m_nMods; ++i)
        if (m_pMods[i])
            calls |= m_pMods[i]->m_nCallMask & (MODCALL_FORCE | MODCALL_COLISION | MODCALL_GENERATOR);
    return calls;
}

int cFXBase::ModsGenerate(int particle, float fraction)
{
    for (int i = 0; i < m_nMods; ++i)
    {
        cModBase* mod = m_pMods[i];
        if (mod && (mod->m_nCallMask & MODCALL_GENERATOR))
        {
            mod->m_nIndex = particle;
            // ModsForce reads its result from this same element, so the fraction is written right
            // before each Do.
            mod->m_fExchange[0] = fraction;
            return mod->Do();
        }
    }
    return -2;
}
