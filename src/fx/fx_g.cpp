// The thrown-model effect.
#include "fx/fx_g.h"

#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_l.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "model/model.h"
#include "model/model_manager.h"
#include "platform/crt.h"

// Throws a single model and moves the effect along with it. Init fetches the model by name,
// Generate draws velocity, spin and scale at random, and the reset command starts the run. Update
// then integrates m_vPos and m_vRot, reads size and colour keys at the elapsed fraction of the
// life, and hands the matrix to the model before the modifiers run. Draw builds its matrix from
// the same fields. Name, rotation, cone and loop flags must be set before Init, which reads them.
cFXG::cFXG()
    : m_pModel(nullptr), m_fLightFactor(1.0f), m_vVel(), m_vAVel(), m_vSize(1.0f, 1.0f, 1.0f), m_fSizeScale(1.0f),
      m_nRest(0), m_nColor(0xFFFFFFFFu), m_vLastPos(), m_szModel(nullptr), m_vGForce(), m_fFriction(0.0f),
      m_nFrictionMode(0), m_bColision(0), m_fColisionK(1.0f), m_fColisionJitter(0.0f), m_vVelCone(),
      m_vAVelParams(0.0f, 1.0f, 0.0f), m_fScaleMin(1.0f), m_fScaleMax(1.0f), m_nRotation(0), m_bRotAdd(0),
      m_bSizeLoop(0), m_bColorLoop(0), m_nLighting(0)
{
    m_nClassID = CLASSID_CFXG;
}

cFXG::~cFXG()
{
    cFXG::Destroy();
}

// Keeps its own copy and frees the old one first, so name must not point into the stored string.
// The model itself changes at the next Init.
void cFXG::SetModelName(const char* name)
{
    quietsfree(m_szModel);
    if (name && name[0])
        m_szModel = sstrdup(name);
}

int cFXG::Init()
{
    GUARD_BEGIN("cFXG::Init");
    // Clamping is the opposite of looping; a loop flag changed later has no effect on the keys
    // until the next Init.
    m_SizeKeys.m_nClamp = m_bSizeLoop ? 0 : 1;
    m_ColorKeys.m_nClamp = m_bColorLoop ? 0 : 1;
    // A second Init replaces the model rather than leaking it.
    if (m_pModel)
    {
        g_pFXModelSource->Remove(m_pModel);
        m_pModel = nullptr;
    }
    if (m_szModel && m_szModel[0])
        m_pModel = g_pFXModelSource->Get(m_szModel);
    Generate();
    ModsInit();
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXG::Generate()
{
    GUARD_BEGIN("cFXG::Generate");
    const m3x3 R = FXEulerRot(m_vRot);
    // The cone's x is its full opening in degrees: 60 tilts the throw by 0 to 30 from the effect's
    // z axis, and b turns it around that axis.
    const float a = FXRandom(0.0f, m_vVelCone.x * 0.5f) * DEG2RAD;
    const float b = FXRandUnit() * 360.0f * DEG2RAD;   // drawn even for a cone of 0
    const float sa = FastSin(a);
    const tVect3 local(sa * FastCos(b), sa * FastSin(b), FastCos(a));
    const tVect3 dir = local.x * R.Row(0) + local.y * R.Row(1) + local.z * R.Row(2);
    m_vVel = dir * FXRandom(m_vVelCone.y, m_vVelCone.z);

    // One draw is shared by the three axes and divided by 1, 2 or 3 on each: an s of 90 gives 90,
    // 45 or 30, before the part that follows the velocity.
    const float s = FXRandom(-m_vAVelParams.x, m_vAVelParams.x);
    const int d1 = crt_rand() % 3 + 1;
    const int d2 = crt_rand() % 3 + 1;
    const int d3 = crt_rand() % 3 + 1;
    const float B = m_vAVelParams.y;
    m_vAVel = tVect3(s / d1 + m_vVel.x * B, s / d2 + m_vVel.y * B, s / d3 + m_vVel.z * B);
    // The values are dropped, but the calls advance the random sequence, so removing them would
    // change later draws.
    if (m_nRotation)
        for (int i = 0; i < 3; ++i)
            crt_rand();
    m_fSizeScale = FXRandom(m_fScaleMin, m_fScaleMax);
    m_nColor = FXRandomOpaqueColor();
    m_vSize = tVect3(1.0f, 1.0f, 1.0f);
    m_nRest = FXMODEL_REST_BOUNCES;
    GUARD_END;
}

void cFXG::Destroy()
{
    GUARD_BEGIN("cFXG::Destroy");
    // While the model manager clears its cache it removes the instances itself.
    if (m_pModel && !(modelManager && modelManager->IsInClearCache()))
        g_pFXModelSource->Remove(m_pModel);
    // Cleared even when the manager removes the instance itself, so the destructor's second pass
    // finds nothing to remove.
    m_pModel = nullptr;
    quietsfree(m_szModel);
    cFXBase::Destroy();
    GUARD_END;
}

void cFXG::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXG::SendCmd");
    LifeCommandKeepStart(cmd);
    // Sampled on reset, so the model keeps the light of its starting place while it flies.
    if (cmd == FXCMD_RESET)
        m_fLightFactor = FXLightFactor(m_nLighting, m_vPos);
    GUARD_END;
}

int cFXG::Update(float dt)
{
    GUARD_BEGIN("cFXG::Update");
    // An answer of 0 or more ends this update at once; a negative one lets it go on.
    const int early = LifeBegin(dt);
    if (early >= 0)
        return early;
    if (LifeEnd(1))
        return 1;

    m_Bound = tAABB(m_vPos, 0.01f);
    // A life of 0 reads the keys at their start instead of dividing by 0.
    const float t = m_fLife != 0.0f ? m_fTime / m_fLife : 0.0f;
    if (m_nRest > 0)
    {
        tVect3 accel = m_vGForce;
        // Modes 1 to 3 raise the friction to that power, so 0.5 in mode 3 gives 0.125; other modes
        // have no drag.
        if (m_nFrictionMode >= 1 && m_nFrictionMode <= 3)
        {
            float k = m_fFriction;
            for (int i = 1; i < m_nFrictionMode; ++i)
                k *= m_fFriction;
            accel -= m_vVel * k;
        }
        // Velocity changes before position, so a new acceleration already acts in this step: -10
        // over 0.1 from rest gives a speed of -1 and a move of -0.1.
        m_vVel += accel * dt;
        m_vLastPos = m_vPos;
        m_vPos += m_vVel * dt;
        if (!m_bRotAdd)
        {
            // Spin shrinks towards 0 and stops there without changing sign: with z at 30 and dt at
            // 0.1, 50 becomes 47 and 2 becomes 0.
            const float damp = m_vAVelParams.z * dt;
            for (int c = 0; c < 3; ++c)
            {
                float& w = m_vAVel[c];
                w = w > 0.0f ? (w > damp ? w - damp : 0.0f) : (w < -damp ? w + damp : 0.0f);
            }
            m_vRot += m_vAVel * dt;
        }
        else
        {
            // Here the keys give the turning rate per second, and m_vAVel does not turn the model.
            float w[3] = {0.0f, 0.0f, 0.0f};
            m_RotAddKeys.Get(t, w);
            m_vRot += tVect3(w[0], w[1], w[2]) * dt;
        }
        if (m_bColision)
        {
            // The bounce needs both ends of the move, so m_vLastPos must be stored before m_vPos
            // advances.
            tFXMovingPiece piece = {m_vLastPos, m_vPos, m_vVel, m_vAVel, m_nRest};
            FXWorldBounce(FXBOUNCE_BODY, piece, m_fColisionK, m_fColisionJitter);
            m_vPos = piece.pos;
            m_vVel = piece.vel;
            m_vAVel = piece.spin;
            m_nRest = static_cast<uint8_t>(piece.rest);
        }
    }
    float size[3] = {0.0f, 0.0f, 0.0f};
    m_SizeKeys.Get(t, size);
    m_vSize = tVect3(size[0], size[1], size[2]) * m_fSizeScale;
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_ColorKeys.Get(t, rgba);
    m_nColor = FXPackColor(rgba, m_nLighting, m_fLightFactor);
    const m4x4 tm = FXModelTransform(m_vSize, m_vRot, m_vPos);
    if (m_pModel)
    {
        m_pModel->SetTM(tm);
        m_pModel->Update(dt);
    }
    // The matrix was built before this call, so a pose changed by a modifier reaches the box at
    // the next update, while Draw already shows it.
    ModsUpdate(dt);
    FXGrowBound(m_Bound, m_pModel, tm, tAABB(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    // Written after the modifiers, so that they do not find it already equal to the new position.
    m_vOldPos = m_vPos;
    return 0;
    GUARD_END;
}

int cFXG::Draw()
{
    GUARD_BEGIN("cFXG::Draw");
    if (!m_pModel)
        return -1;
    // A paused or stopped effect is not drawn, yet the answer is still 0.
    if (m_nStatus != FXSTATUS_PLAYING)
        return 0;
    FXDrawModel(m_pModel, m_nColor, FXModelTransform(m_vSize, m_vRot, m_vPos));
    ModsDraw();
    return 0;
    GUARD_END;
}

void cFXG::DrawDebugInfo(float x, float y, cFont* font)
{
    cFXBase::DrawDebugInfo(x, y, font);
}
