// The pushes of the piece-scatter effect.
#include <cmath>

#include "core/guard.h"
#include "fx/fx_bs.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "platform/crt.h"

namespace {

// Each spin component becomes, by a random sign, 0 or minus a draw in
// [w / 8, w] (the draw comes before the sign).
void FXBSScrambleSpin(tVect3& spin)
{
    // The radial push's spin of 20 therefore ends as 0 or between -20 and -2.5 on each axis.
    for (int c = 0; c < 3; ++c)
    {
        const float w = spin[c];
        const float d = FXRandom(w / 8.0f, w);
        spin[c] = crt_rand() % 2 ? -d : 0.0f;
    }
}

// The travel direction moved by a draw in [-j, j] per component, the speed kept.
void FXBSJitter(tVect3& vel, float j)
{
    // Measured before the jitter so that it can be restored afterwards; a speed of 0 skips the
    // division.
    const float speed = VectLen(vel);
    tVect3 u = speed != 0.0f ? vel * (1.0f / speed) : vel;
    u.x += FXRandom(-j, j);
    u.y += FXRandom(-j, j);
    u.z += FXRandom(-j, j);
    VectNor(u);
    vel = u * speed;
}

}   // namespace

void cFXBS::Push(int mode, float force, float radius)
{
    m_nPushMode = mode;
    m_fPushForce = force;
    m_fPushRadius = radius;
    Push();
}

void cFXBS::Push()
{
    GUARD_BEGIN("cFXBS::Push");
    if (m_nPushMode == 1)
        PushDir();
    else
        PushRadial();
    GUARD_END;
}

void cFXBS::PushRadial()
{
    // The negated test also turns away a NaN radius, and it keeps the division by R below from
    // meeting 0.
    if (!m_pParticles || !(m_fPushRadius > 0.0f))
        return;
    const float R = m_fPushRadius;
    for (int i = 0; i < m_nParticles; ++i)
    {
        tParticleBS& p = m_pParticles[i];
        tVect3 d = p.pos - m_vPos;
        const float dist = VectLen(d);
        // Beyond the radius the velocity stays as it was and the old spin is replaced by a slow
        // one.
        if (dist > R)
        {
            p.spin = tVect3(20.0f, 20.0f, 20.0f);
            FXBSScrambleSpin(p.spin);
            continue;
        }
        if (dist != 0.0f)
            d *= 1.0f / dist;
        // The force falls off linearly: force 10 and radius 5 give 6 at distance 2 and 0 at the
        // edge. A resting piece then has speed 6, and its spin of 36 is raised to 100.
        const float s = (1.0f - dist / R) * m_fPushForce;
        p.vel += d * s;
        FXBSJitter(p.vel, m_fSpawn);
        float w = VectLen(p.vel) * s;
        if (w < 100.0f)
            w = 100.0f;
        p.spin = tVect3(w, w, w);
        FXBSScrambleSpin(p.spin);
    }
}

void cFXBS::PushDir()
{
    GUARD_BEGIN("cFXBS::PushDir");
    if (!m_pParticles || !(m_fPushRadius > 0.0f))
        return;
    // One axis drives all the pieces; the direction d from the centre only shapes their spin.
    const tVect3 axis = FXEulerRot(m_vRot).Row(2);
    for (int i = 0; i < m_nParticles; ++i)
    {
        tParticleBS& p = m_pParticles[i];
        tVect3 d = p.pos - m_vPos;
        const float dist = VectLen(d);
        if (dist != 0.0f)
            d *= 1.0f / dist;
        // Pieces beyond the radius still move, with a random strength in place of the force.
        const float s = dist <= m_fPushRadius ? m_fPushForce : FXRandUnit();
        p.vel += axis * s;
        FXBSJitter(p.vel, m_fSpawn);
        for (int c = 0; c < 3; ++c)
        {
            const int sign = crt_rand() % 2;
            const float D = d[c] * p.vel[c] * s * 5.0f + (2.0f * FXRandUnit() - 1.0f);
            p.spin[c] += sign ? D : -D;
        }
        // Nearer pieces tumble faster: the factor is 200 at distance 0, 100 at 1 and a flat 2 from
        // 2 onwards. It scales the whole spin, including what the piece had before.
        const float f = dist >= 2.0f ? 2.0f : (2.0f - dist) * 0.5f * 200.0f;
        p.spin *= f;
    }
    GUARD_END;
}
