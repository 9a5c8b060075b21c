// The spark modifier: particles drawn as streaks.
#include "fx/fx_mod_spark.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_model_common.h"
#include "fx/fx_ps.h"
#include "render/render.h"

// Draws each particle of the effect as a line sprite from its position back along its velocity.
// Draw settles the space and the packed own colour once, then loops over the particles and hands
// each streak to the renderer; it changes no particle.
cModSpark::cModSpark()
    : cModBase(CLASSID_CMODSPARK, MODCALL_DRAW), m_fMaxTime(0.2f), m_fWidth(0.1f), m_bOwnColor(1),
      m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_nShader(-1), m_TexRect(0.0f, 0.0f, 1.0f, 1.0f)
{
}

int cModSpark::Draw()
{
    GUARD_BEGIN("cModSpark::Draw");
    if (!m_pFX)
        return -1;
    if (!render)
        return 0;
    // Only a local-space particle system draws through its matrix; the
    // trail particle system and other kinds are drawn as they are.
    const cFXPS* ps = m_pFX->m_nClassID == CLASSID_CFXPS ? static_cast<const cFXPS*>(m_pFX) : nullptr;
    const bool local = ps && ps->m_nSpace == FXPS_SPACE_LOCAL;
    const m4x4 M = local ? ps->GetMatrix() : m4x4();
    const unsigned own = FXPackColor(m_Color.r, m_Color.g, m_Color.b, m_Color.a);
    for (int j = 0; j < *m_pFX->GetNParticles(); ++j)
    {
        float t = *m_pFX->GetPTime(j);
        // The cap limits the tail: at speed 5 a particle with time 0.1 trails 0.5 units, and from
        // time 0.2 on the default cap holds it at 1.
        if (m_fMaxTime < t)
            t = m_fMaxTime;
        tVect3 head = *m_pFX->GetPPos(j);
        tVect3 tail = head - *m_pFX->GetPVel(j) * t;
        if (local)
        {
            // Both ends are transformed after the subtraction, because the velocity is in local
            // space too.
            tVect3 h, tl;
            VectMul4x4(head, M, h);
            VectMul4x4(tail, M, tl);
            head = h;
            tail = tl;
        }
        const unsigned colour = m_bOwnColor ? own : *m_pFX->GetPColor(j);
        render->DrawLineSprite(head, tail, m_fWidth, m_fWidth, colour, m_TexRect, m_nShader);
    }
    return 0;
    GUARD_END;
}
