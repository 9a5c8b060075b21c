// The particles of the model particle system: one step of a particle,
// orientation along the motion, drawing and the model pool.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "fx/fx_gs.h"
#include "fx/fx_model_common.h"
#include "model/model.h"

namespace {

const float kFXGSRadToDeg = 57.2957763671875f;

// v times the transpose of m: the components of v along m's rows.
tVect3 FXGSAlongRows(const tVect3& v, const m3x3& m)
{
    return tVect3(v.x * m[0][0] + v.y * m[0][1] + v.z * m[0][2], v.x * m[1][0] + v.y * m[1][1] + v.z * m[1][2],
                  v.x * m[2][0] + v.y * m[2][1] + v.z * m[2][2]);
}

m3x3 FXGSTranspose(const m3x3& m)
{
    return m3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
}

}   // namespace

m3x3 FXGSFrame(const tVect3& v)
{
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    const float L = std::sqrt(h * h + v.y * v.y);
    if (L == 0.0f)
        return m3x3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    float sy = 0.0f, cy = 1.0f;
    if (h != 0.0f)
    {
        sy = v.x / h;
        cy = v.z / h;
    }
    return FXEulerRot(-v.y / L, h / L, sy, cy, 0.0f, 1.0f);
}

tVect3 FXGSOrientAlong(const m3x3& rot, const tVect3& d, m3x3* turned)
{
    const tVect3 z(rot[2][0], rot[2][1], rot[2][2]);
    m3x3 undo, out;
    MatMul3x3(rot, FXGSTranspose(FXGSFrame(z)), undo);
    MatMul3x3(undo, FXGSFrame(d), out);
    const float h = std::sqrt(out[2][0] * out[2][0] + out[2][2] * out[2][2]);
    const float yaw = h != 0.0f ? std::atan2(out[2][0], out[2][2]) : 0.0f;
    const float pitch = std::atan2(-out[2][1], h);
    const tVect3 y = FXGSAlongRows(tVect3(out[1][0], out[1][1], out[1][2]),
                                   FXGSFrame(tVect3(out[2][0], out[2][1], out[2][2])));
    const float roll = std::atan2(-y.x, y.y);
    if (turned)
        *turned = out;
    return tVect3(pitch * kFXGSRadToDeg, yaw * kFXGSRadToDeg, roll * kFXGSRadToDeg);
}

void cFXGS::MoveOneParticle(int index, float dt, cFXRayCells* cells)
{
    tParticleGS& p = m_pParticles[index];

    // 1. to 3. Acceleration: gravity, drag that never reverses the motion, force modifiers.
    tVect3 a = StepAccel(p.vel, dt);
    ModsForce(index, a);

    // 4. and 5. Age, and the move while the particle has slow bounces left.
    p.age += dt;
    if (p.rest > 0)
    {
        p.vel += a * dt;
        p.oldPos = p.pos;
        p.pos += p.vel * dt;
        const float damp = m_vAVelParams.z * dt;
        for (int c = 0; c < 3; ++c)
        {
            float& w = p.spin[c];
            if (w > 0.0f)
                w = w > damp ? w - damp : 0.0f;
            else if (w < 0.0f)
                w = -w > damp ? w + damp : 0.0f;
        }
        if (m_nRotation == FXGS_ROT_ALL)
            p.angles += p.spin * dt;
        else
        {
            if (m_nRotation & FXGS_ROT_X)
                p.angles.x += p.spin.x * dt;
            if (m_nRotation & FXGS_ROT_Y)
                p.angles.y += p.spin.y * dt;
            if (m_nRotation & FXGS_ROT_Z)
                p.angles.z += p.spin.z * dt;
        }
        if (m_bColision)
        {
            tFXMovingPiece piece = {p.oldPos, p.pos, p.vel, p.spin, p.rest};
            FXWorldBounce(FXBOUNCE_PARTICLE, piece, m_fColisionK, m_fColisionJitter, cells);
            p.pos = piece.pos;
            p.vel = piece.vel;
            p.spin = piece.spin;
            p.rest = static_cast<uint8_t>(piece.rest);
        }
    }
}

void cFXGS::UpdateOneParticle(int index, float dt)
{
    GUARD_BEGIN("cFXGS::UpdateOneParticle");
    MoveOneParticle(index, dt);
    FinishOneParticle(index, dt);
    GUARD_END;
}

void cFXGS::FinishOneParticle(int index, float dt)
{
    tParticleGS& p = m_pParticles[index];

    // 6. and 7. Size and colour over the particle's life (a particle of no
    // life is at its end).
    const float u = p.life > 0.0f ? p.age / p.life : 1.0f;
    float size[3] = {0.0f, 0.0f, 0.0f};
    if (!m_SizeKeys.Get(u, size))
        size[0] = size[1] = size[2] = 0.0f;
    p.size = tVect3(size[0], size[1], size[2]) * p.scale;
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!m_ColorKeys.Get(u, rgba))
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    p.color = FXPackColor(rgba, m_nLighting, m_fLightFactor);

    // 8. and 9. The model's pose (turned along the motion when asked), then
    // the effect's box from the model's transform (in local space through
    // the effect's matrix). In world space without a turn both are one
    // matrix, set once.
    int turned = 0;
    m3x3 R;
    if (p.model && (m_nRotation & FXGS_ROT_MOTION) && p.pos != p.oldPos)
    {
        tVect3 d = p.pos - p.oldPos;
        if (VectNor(d))
        {
            p.angles = FXGSOrientAlong(FXEulerRot(p.angles), d, &R);
            turned = 1;
        }
    }
    const m4x4 M = m_nSpace == 1 ? FXModelTransform(p.size, p.angles, p.pos, GetMatrix())
                                 : FXModelTransform(p.size, p.angles, p.pos);
    if (p.model)
    {
        if (turned || m_nSpace == 1)
        {
            if (!turned)
                R = FXEulerRot(p.angles);
            const tVect3& s = p.size;
            p.model->SetTM(m4x4(R[0][0] * s.x, R[0][1] * s.x, R[0][2] * s.x, 0.0f, R[1][0] * s.y, R[1][1] * s.y,
                                R[1][2] * s.y, 0.0f, R[2][0] * s.z, R[2][1] * s.z, R[2][2] * s.z, 0.0f, p.pos.x,
                                p.pos.y, p.pos.z, 1.0f));
            p.model->Update(dt);
            FXGrowBound(m_Bound, p.model, M, tAABB(m_vPos, 0.01f));
        }
        else
        {
            p.model->SetTM(M);
            p.model->Update(dt);
            tAABB box;
            p.model->GetAABB(box);
            m_Bound.Add(box);
        }
    }
    else
        m_Bound.Add(tAABB(m_vPos, 0.01f));
}

int cFXGS::Draw()
{
    GUARD_BEGIN("cFXGS::Draw");
    if (!m_pParticles)
        return -1;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    const int local = m_nSpace == 1;
    const m4x4 effect = GetMatrix();
    for (int i = 0; i < m_nParticles; ++i)
    {
        const tParticleGS& p = m_pParticles[i];
        if (!p.model)
            continue;
        const m4x4 M = local ? FXModelTransform(p.size, p.angles, p.pos, effect)
                             : FXModelTransform(p.size, p.angles, p.pos);
        FXDrawModel(p.model, p.color, M);
    }
    ModsDraw();
    return 0;
    GUARD_END;
}

void cFXGS::DeleteParticle(tParticleGS& p)
{
    if (p.model)
        FXRemoveModel(p.model);
    p.model = nullptr;
}

void cFXGS::PoolOpen()
{
    m_nPoolOpen = 1;
    m_nPoolEnd = m_nPool;
    for (int& from : m_nPoolFrom)
        from = 0;
}

void cFXGS::PoolClose()
{
    PoolCompact();
    m_nPoolOpen = 0;
}

void cFXGS::PoolCompact()
{
    for (int& from : m_nPoolFrom)
        from = 0;
    // Without holes (no take since the last close-up) nothing moves.
    if (!m_pPool || m_nPoolEnd == m_nPool)
        return;
    int kept = 0;
    for (int i = 0; i < m_nPoolEnd; ++i)
        if (m_pPool[i])
            m_pPool[kept++] = m_pPool[i];
    for (int i = kept; i < m_nPoolEnd; ++i)
        m_pPool[i] = nullptr;
    m_nPoolEnd = kept;
}

void cFXGS::FXRemoveModel(cModel* model)
{
    GUARD_BEGIN("cFXGS::FXRemoveModel");
    tFXGSPoolScope pool(this);
    if (m_pPool && m_nPool < m_nPoolMax)
    {
        // Room for twice the pool's models (Init): a close-up leaves room.
        if (m_nPoolEnd >= 2 * m_nPoolMax)
            PoolCompact();
        m_pPool[m_nPoolEnd++] = model;
        ++m_nPool;
    }
    else
        g_pFXModelSource->Remove(model);
    GUARD_END;
}

cModel* cFXGS::FXGetModel(const char* name)
{
    GUARD_BEGIN("cFXGS::FXGetModel");
    tFXGSPoolScope pool(this);
    if (m_pPool && name)
    {
        // A name of the list searches on from its last take: no model of
        // that name lies before it.
        int slot = -1;
        for (int i = 0; i < FXGS_MAX_MODELS && slot < 0; ++i)
            if (m_szModels[i] == name)
                slot = i;
        for (int i = slot >= 0 ? m_nPoolFrom[slot] : 0; i < m_nPoolEnd; ++i)
        {
            cModel* model = m_pPool[i];
            const char* pooled = model ? model->GetName() : nullptr;
            // Byte for byte: a name differing in letter case is another model.
            if (pooled && strcmp(pooled, name) == 0)
            {
                m_pPool[i] = nullptr;
                --m_nPool;
                if (slot >= 0)
                    m_nPoolFrom[slot] = i + 1;
                return model;
            }
        }
        if (slot >= 0)
            m_nPoolFrom[slot] = m_nPoolEnd;
    }
    return g_pFXModelSource->Get(name);
    GUARD_END;
}
