// Drawing the particle system: one sprite per live particle through the
// renderer's dynamic batch.
#include "core/guard.h"
#include "fx/fx_ps.h"
#include "render/render.h"

// Draws the particles first, then the modifiers' own visuals, which run only when the particle
// pass returns 0. A missing particle array or shader gives -1 and a system marked for removal
// gives 1; either ends the draw early. Particle records are only read here, so motion and colour
// must already be updated.
int cFXPS::Draw()
{
    GUARD_BEGIN("cFXPS::Draw");
    const int drawn = DrawParticles();
    if (drawn)
        return drawn;
    ModsDraw();
    return 0;
    GUARD_END;
}

int cFXPS::DrawParticles()
{
    GUARD_BEGIN("cFXPS::DrawParticles");
    if (!m_pParticles || m_nShader == -1)
        return -1;
    if (m_nStatus == FXSTATUS_REMOVE)
        return 1;
    if (!render)
        return 0;
    const int local = m_nSpace == FXPS_SPACE_LOCAL;
    const m4x4 m = GetMatrix();
    // The texture rectangle steps from key to key.
    m_kRect.m_nInterpolation = KEYARRAY_STEP;
    m_kRect.m_nClamp = m_bAnimLoop ? 0 : 1;
    for (int i = 0; i < m_nParticles; ++i)
    {
        const tParticlePS& p = m_pParticles[i];
        // A zero life would divide by zero, so it reads the first moment; time 0.5 of life 2 gives
        // 0.25.
        float d = p.life != 0.0f ? p.time / p.life : 0.0f;
        if (m_bAnimByAge)
            d = p.time;
        float r[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        m_kRect.Get(d, r);
        tRect<float> rect(r[0], r[1], r[2], r[3]);
        // Bits 1 and 2 mirror the texture by swapping edges; bit 4 instead picks the spin
        // direction in FinishOneParticle.
        if (p.flip & 1)
        {
            rect.left = r[2];
            rect.right = r[0];
        }
        if (p.flip & 2)
        {
            rect.top = r[3];
            rect.bottom = r[1];
        }
        tVect3 pos = p.pos, old = p.oldPos;
        if (local)
        {
            VectMul4x4(p.pos, m, pos);
            VectMul4x4(p.oldPos, m, old);
        }
        switch (m_nDrawType)
        {
        case FXPS_DRAW_POINT:
            render->DrawPointSprite(pos, p.size, p.rot, p.color, rect, m_nShader);
            break;
        case FXPS_DRAW_LINE:
            if (pos != m_vPos)
                render->DrawLineSprite(m_vPos, pos, p.size, p.size, p.color, rect, m_nShader);
            break;
        case FXPS_DRAW_STREAK:
            // A newborn or just bounced particle has equal positions, so it has no streak to draw.
            if (old != pos)
                render->DrawLineSprite(pos, old, p.size, p.size, p.color, rect, m_nShader);
            break;
        default:
            break;
        }
    }
    return 0;
    GUARD_END;
}
