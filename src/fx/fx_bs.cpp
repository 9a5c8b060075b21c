// The piece-scatter effect: pieces, life cycle, the step and drawing.
#include "fx/fx_bs.h"

#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/memory.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "model/model.h"
#include "world/bsp_model.h"

// Runs a set of separately moving model pieces as one effect. SetParticles allocates the array and
// takes start position and mass from the models, the pushes add velocity and spin, Update advances
// the clock and steps the pieces, and Draw uses the pose and colour that the step left behind.
// Models and array are released together in FreePieces, which serves Destroy, the destructor and a
// second SetParticles. The count survives that release, so m_pParticles and not m_nParticles tells
// whether there are pieces.
cFXBS::cFXBS()
    : m_nParticles(0), m_pParticles(nullptr), m_fLightFactor(1.0f), m_nPushMode(0), m_fPushForce(0.0f),
      m_fPushRadius(1.0f), m_fUMass(1000.0f), m_fFadeTime(0.0f), m_fSpawn(0.0f), m_fFriction(0.0f),
      m_nFrictionMode(0), m_bColision(0), m_fColisionK(1.0f), m_fColisionJitter(0.0f), m_nLighting(0)
{
    m_nClassID = CLASSID_CFXBS;
}

cFXBS::~cFXBS()
{
    // After an earlier Destroy m_pParticles is null, so FreePieces returns at once and no model is
    // removed twice.
    cFXBS::Destroy();
}

int cFXBS::Init()
{
    GUARD_BEGIN("cFXBS::Init");
    SendCmd(FXCMD_RESET);
    return 0;
    GUARD_END;
}

void cFXBS::FreePieces()
{
    if (!m_pParticles)
        return;
    for (int i = 0; i < m_nParticles; ++i)
        if (m_pParticles[i].model)
            g_pFXModelSource->Remove(m_pParticles[i].model);
    cDebugSystem::SafeFree(m_pParticles);
    m_pParticles = nullptr;
}

void cFXBS::Destroy()
{
    GUARD_BEGIN("cFXBS::Destroy");
    FreePieces();
    cFXBase::Destroy();
    GUARD_END;
}

int cFXBS::SetParticles(int count, cModel** models)
{
    GUARD_BEGIN("cFXBS::SetParticles");
    if (count <= 0 || !models)
        return 0;
    // The new array is obtained before the old one is let go, so a failed allocation returns 0
    // with the earlier pieces intact.
    tParticleBS* pieces = static_cast<tParticleBS*>(cDebugSystem::SafeMalloc(sizeof(tParticleBS) * count));
    if (!pieces)
        return 0;
    // A second call replaces the first pieces (their models go as on Destroy).
    FreePieces();
    m_pParticles = pieces;
    m_nParticles = count;
    for (int i = 0; i < count; ++i)
    {
        tParticleBS& p = pieces[i];
        p = tParticleBS();   // a piece without a model lies at rest
        p.mass = 0.001f;
        p.color = 0xFFFFFFFFu;
        // Read after FreePieces has run, so a model the effect already holds must not be passed in
        // again.
        cModel* model = models[i];
        if (!model)
            continue;
        p.model = model;
        model->GetTM();
        p.pos = model->GetPos();
        p.oldPos = p.pos;
        p.rest = FXMODEL_REST_BOUNCES;
        tVect3 c[8];
        model->GetBound(c);
        // Corners 1, 4 and 3 must be the neighbours of corner 0 along the box edges. Measuring
        // lengths between corners works for a turned box too.
        float h[3] = {VectLen(c[0] - c[1]) * 0.5f, VectLen(c[0] - c[4]) * 0.5f, VectLen(c[0] - c[3]) * 0.5f};
        float mass = 1.0f;
        // A half extent under 0.02 counts as 0.01, so a flat piece keeps a mass: 0.5, 0.5 and 0
        // give 0.0025, while 0.1, 0.1 and 0 give 0.0001 and are raised to 0.001.
        for (float e : h)
            mass *= e < 0.02f ? 0.01f : e;
        p.mass = mass < 0.001f ? 0.001f : mass;
    }
    return 1;
    GUARD_END;
}

void cFXBS::SendCmd(int cmd)
{
    GUARD_BEGIN("cFXBS::SendCmd");
    LifeCommandKeepStart(cmd);
    // The light is sampled at the effect's position on reset and shared by the pieces, so m_vPos
    // must be set before Init.
    if (cmd == FXCMD_RESET)
        m_fLightFactor = FXLightFactor(m_nLighting, m_vPos);
    GUARD_END;
}

m4x4 cFXBS::PieceTransform(const tParticleBS& p)
{
    return FXModelTransform(tVect3(1.0f, 1.0f, 1.0f), p.angles, p.pos);
}

int cFXBS::Update(float dt)
{
    GUARD_BEGIN("cFXBS::Update");
    LifeAutoStart();
    // Outside play the old pose follows the current one, so moving the effect meanwhile leaves no
    // jump between the two.
    if (m_nStatus != FXSTATUS_PLAYING)
    {
        m_vOldPos = m_vPos;
        m_vOldRot = m_vRot;
    }
    if (m_nStatus == FXSTATUS_FREEZED)
        return 0;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    if (!m_pParticles)
        return -1;
    // Restarted here because each piece's step grows the box; without this it would keep places
    // the pieces have left.
    m_Bound = tAABB(m_vPos, 0.01f);
    m_fOldTime = m_fTime;
    // Pausing stops the clock but not the loop below, so the pieces fly on while their fade stands
    // still.
    if (m_nStatus == FXSTATUS_PLAYING)
        m_fTime += dt;
    // The run's end stops the effect (loops are not replayed).
    if (LifeEnd(0))
        return 1;
    for (int i = 0; i < m_nParticles; ++i)
        UpdateOneParticle(m_pParticles[i], dt);
    return 0;
    GUARD_END;
}

// Motion needs rest above 0, but colour, matrix, model and box are redone either way, so a settled
// piece still fades.
void cFXBS::UpdateOneParticle(tParticleBS& p, float dt)
{
    GUARD_BEGIN("cFXBS::UpdateOneParticle");
    if (p.rest > 0)
    {
        float k;
        switch (m_nFrictionMode)
        {
        case 0: k = 0.0f; break;
        case 1: k = m_fFriction; break;
        case 2: k = m_fFriction * m_fFriction; break;
        case 3: k = m_fFriction * m_fFriction * m_fFriction; break;
        default: k = dt; break;
        }
        // With m_fUMass at 1000 the smallest mass, 0.001, falls at 9.81, and a mass of 0.0025
        // falls at 24.525.
        const float g = m_fUMass * p.mass * -9.81f;
        p.vel.x += -k * p.vel.x * dt;
        p.vel.y += (g - k * p.vel.y) * dt;
        p.vel.z += -k * p.vel.z * dt;
        p.oldPos = p.pos;
        p.pos += p.vel * dt;
        // Spin drifts towards 20 times the speed by at most q per step without overshooting: speed
        // 5 gives 100, and with k 0.5 and dt 0.1 a spin of 130 becomes 129.5. A k of 0 leaves it
        // unchanged.
        const float target = VectLen(p.vel) * 20.0f;
        const float q = k * 10.0f * dt;
        for (int c = 0; c < 3; ++c)
        {
            float& w = p.spin[c];
            if (w > target)
                w = w - q > target ? w - q : target;
            else if (w < target)
                w = w + q < target ? w + q : target;
        }
        p.angles += p.spin * dt;
        if (VectLen(p.spin) < 200.0f)
            for (int c = 0; c < 3; ++c)
            {
                const float d = FXRandom(0.0f, 4.0f * p.vel[c]);
                p.spin[c] += p.spin[c] < 0.0f ? -d : d;
            }
        if (m_bColision)
        {
            // The bounce works on a copy, so all four results must be written back. Once rest
            // comes back as 0, the next update skips the motion.
            tFXMovingPiece piece = {p.oldPos, p.pos, p.vel, p.spin, p.rest};
            FXWorldBounce(FXBOUNCE_PIECE, piece, m_fColisionK, m_fColisionJitter);
            p.pos = piece.pos;
            p.vel = piece.vel;
            p.spin = piece.spin;
            p.rest = piece.rest;
        }
    }
    float alpha = 1.0f;
    // With a life of 10 and a fade of 2, alpha is 1 up to time 8 and 0.5 at time 9.
    if (m_fFadeTime > 0.0f && m_fLife - m_fFadeTime < m_fTime)
        alpha = 1.0f - (m_fTime - (m_fLife - m_fFadeTime)) / m_fFadeTime;
    const float rgba[4] = {1.0f, 1.0f, 1.0f, alpha};
    p.color = FXPackColor(rgba, m_nLighting, m_fLightFactor);
    const m4x4 tm = PieceTransform(p);
    if (p.model)
    {
        p.model->SetTM(tm);
        p.model->Update(dt);
    }
    FXGrowBound(m_Bound, p.model, tm, tAABB(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    GUARD_END;
}

int cFXBS::Draw()
{
    GUARD_BEGIN("cFXBS::Draw");
    if (!m_pParticles)
        return -1;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    for (int i = 0; i < m_nParticles; ++i)
    {
        const tParticleBS& p = m_pParticles[i];
        if (!p.model)
            continue;
        // Brush models get their alpha set on the model before the draw call; the byte is scaled
        // by 1/255, so 128 becomes about 0.502.
        if (p.model->GetModelType() == MODEL_TYPE_BRUSH)
            static_cast<cBspModel*>(p.model)->SetAlpha((p.color >> 24) * 0.003921569f);
        FXDrawModel(p.model, p.color, PieceTransform(p));
    }
    return 0;
    GUARD_END;
}

void cFXBS::DrawDebugInfo(float x, float y, cFont* font)
{
    cFXBase::DrawDebugInfo(x, y, font);
}
