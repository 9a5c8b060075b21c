// The force modifiers: magnet bones, a magnet point and random forces.
#include "fx/fx_mod_force.h"

#include "core/guard.h"
#include "fx/fx_base.h"
#include "fx/fx_mod_emit.h"
#include "fx/fx_particle_replace.h"
#include "fx/fx_ps.h"
#include "math/matrix.h"
#include "model/bone_fx.h"
#include "platform/crt.h"

// The last frame time of the effect: the particle system keeps it; other
// kinds give the time their clock advanced.
static float ModForceFrameTime(const cModBase* mod)
{
    // m_pFX must not be null, as the fallback below reads it unchecked; Do and Pass test it before
    // they call Acts.
    if (const cFXPS* ps = ModPSEffect(mod))
        return ps->GetFrameTime();
    return mod->m_pFX->m_fTime - mod->m_pFX->m_fOldTime;
}

cModMagnet::cModMagnet()
    : cModBase(CLASSID_CMODMAGNET, MODCALL_FORCE), m_fRadius(0.1f), m_nFalloff(1), m_bScaleByBone(0)
{
}

int cModMagnet::Do()
{
    GUARD_BEGIN("cModMagnet::Do");
    cBoneFx* bone = GetBone();
    if (!m_pFX || !bone)
        return -1;
    const tVect3 p = *m_pFX->GetPPos(m_nIndex);
    tVect3 sum(0.0f, 0.0f, 0.0f);
    const int n = bone->GetMagneticCount();
    for (int i = 0; i < n; ++i)
    {
        cBoneStatic* magnet = GetMagneticBone(i);
        if (!magnet)
            continue;
        tVect3 d = magnet->GetPos() - p;
        const float dist = VectLen(d);
        // A particle exactly on the magnet keeps a zero vector and gets no pull, which also avoids
        // dividing by zero.
        if (dist != 0.0f)
            d = d / dist;
        // The scale comes from the effect's bone, not from the magnet's, so one radius holds for
        // all magnets of the call.
        const float r = m_bScaleByBone ? m_fRadius * bone->GetScale().z : m_fRadius;
        if (dist < r)
        {
            // The weight is the absolute depth inside the radius, not a fraction of it. Radius 0.1
            // and distance 0.04 give 0.06 for linear, 0.0036 for squared and 0.000216 for cubed.
            const float w = r - dist;
            if (m_nFalloff == 1)
                d = d * w;
            else if (m_nFalloff == 2)
                d = d * (w * w);
            else if (m_nFalloff == 3)
                d = d * (w * w * w);
        }
        // Pulls add up over the magnets, so opposite ones can cancel; with no magnet the sum stays
        // zero and is still written out.
        sum = sum + d;
    }
    m_fExchange[0] = sum.x;
    m_fExchange[1] = sum.y;
    m_fExchange[2] = sum.z;
    return 0;
    GUARD_END;
}

cModMagnetS::cModMagnetS()
    : cModBase(CLASSID_CMODMAGNETS, MODCALL_FORCE), m_vPos(0.0f, 0.0f, 0.0f), m_fRadius(1.0f), m_fStrength(1.0f),
      m_nFalloff(1), m_bWorld(0)
{
}

int cModMagnetS::Do()
{
    GUARD_BEGIN("cModMagnetS::Do");
    // Written as a negation so that a NaN radius is refused too. A positive radius is needed for
    // the division below.
    if (!m_pFX || !(m_fRadius > 0.0f))
        return -1;
    tVect3 m = m_vPos;
    if (!m_bWorld)
    {
        // The point follows the effect's rotation and position, which brings it into the space the
        // particle position is compared in.
        const m4x4 tm = FXEffectMatrix(m_pFX->m_vRot, m_pFX->m_vPos);
        VectMul4x4(m_vPos, tm, m);
    }
    const tVect3 d = m - *m_pFX->GetPPos(m_nIndex);
    const float dist = VectLen(d);
    if (dist == 0.0f || dist >= m_fRadius)
    {
        // Zeros have to be written because the effect adds the exchange elements after each call;
        // old values would act as a force.
        m_fExchange[0] = m_fExchange[1] = m_fExchange[2] = 0.0f;
        return 0;
    }
    // Unlike cModMagnet, depth is a fraction of the radius: radius 2 and distance 0.5 give 0.75,
    // squared 0.5625, and strength 4 makes that a pull of 2.25.
    const float t = (m_fRadius - dist) / m_fRadius;
    const tVect3 u = d / dist;
    float f;
    switch (m_nFalloff)
    {
    case 1: f = t; break;
    case 2: f = t * t; break;
    case 3: f = t * t * t; break;
    default:
        m_fExchange[0] = u.x;
        m_fExchange[1] = u.y;
        m_fExchange[2] = u.z;
        return 0;
    }
    const tVect3 e = u * (f * m_fStrength);
    m_fExchange[0] = e.x;
    m_fExchange[1] = e.y;
    m_fExchange[2] = e.z;
    return 0;
    GUARD_END;
}

cModPerturbator::cModPerturbator()
    : cModBase(CLASSID_CMODPERTURBATOR, MODCALL_FORCE), m_fRate(0.0f), m_fForceMin(0.0f), m_fForceMax(0.2f),
      m_fAxisMul{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, m_fJitter(0.0f), m_fTimeAcc(0.0f)
{
}

int cModPerturbator::Do()
{
    GUARD_BEGIN("cModPerturbator::Do");
    if (!m_pFX)
        return -1;
    // Acts also advances the clock, so it must run exactly once per call.
    if (!Acts())
    {
        m_fExchange[0] = m_fExchange[1] = m_fExchange[2] = 0.0f;
        return 0;
    }
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (m_fForceMax > 0.0f)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (m_fForceMin > 0.0f)
            {
                // With a minimum above 0 the size and the sign are drawn apart, which keeps the
                // band around zero free. This order of draws is the one ActingDraws counts.
                const float magnitude = FXRandom(m_fForceMin, m_fForceMax);
                c[i] = (crt_rand() % 2 == 0) ? -magnitude : magnitude;
            }
            else
            {
                c[i] = FXRandom(-m_fForceMax, m_fForceMax);
            }
            // Each axis has a negative and a positive multiplier: a y draw of -0.1 uses element 2,
            // one of +0.1 uses element 3.
            c[i] *= c[i] < 0.0f ? m_fAxisMul[2 * i] : m_fAxisMul[2 * i + 1];
        }
    }
    m_fExchange[0] = c[0];
    m_fExchange[1] = c[1];
    m_fExchange[2] = c[2];
    if (m_fJitter != 0.0f)
    {
        // Jitter moves the position itself at once, not through the exchange elements.
        tVect3* p = m_pFX->GetPPos(m_nIndex);
        p->x += FXRandom(-m_fJitter, m_fJitter);
        p->y += FXRandom(-m_fJitter, m_fJitter);
        p->z += FXRandom(-m_fJitter, m_fJitter);
    }
    m_fTimeAcc = 0.0f;
    return 0;
    GUARD_END;
}

int cModPerturbator::Acts()
{
    // The modifier has one clock for all its particles, moved at each call. At rate 10 with frames
    // of 0.03 the product runs 0.3, 0.6, 0.9, 1.2, so the fourth call acts; Do and Pass then reset
    // the clock to 0 and drop the excess.
    m_fTimeAcc += ModForceFrameTime(this);
    return !(m_fRate != 0.0f && m_fTimeAcc * m_fRate < 1.0f);
}

int cModPerturbator::ActingDraws() const
{
    // Do's draws, test for test: FXRandom draws nothing for an empty range.
    int n = 0;
    if (m_fForceMax > 0.0f)
        for (int i = 0; i < 3; ++i)
            n += m_fForceMin > 0.0f ? FXRandomDraws(m_fForceMin, m_fForceMax) + 1
                                    : FXRandomDraws(-m_fForceMax, m_fForceMax);
    if (m_fJitter != 0.0f)
        n += 3 * FXRandomDraws(-m_fJitter, m_fJitter);
    return n;
}

int cModPerturbator::Pass()
{
    GUARD_BEGIN("cModPerturbator::Pass");
    if (!m_pFX || !Acts())
        return 0;
    // The same reset as in Do, so later steps act at the same moments whether this one was passed
    // or made.
    m_fTimeAcc = 0.0f;
    return ActingDraws();
    GUARD_END;
    return 0;
}

// The force modifiers ModsForce calls, in its order: `each(mod)` for each.
template <class Each>
static void FXEachForce(const cFXBase* fx, Each each)
{
    // Empty slots are skipped. The functions below share this walk, so their orders agree.
    for (int i = 0; i < fx->m_nMods; ++i)
        if (fx->m_pMods[i] && (fx->m_pMods[i]->m_nCallMask & MODCALL_FORCE))
            each(fx->m_pMods[i]);
}

int FXForceStepsKnown(const cFXBase* fx, int& draws)
{
    GUARD_BEGIN("FXForceStepsKnown");
    int known = 1;
    draws = 0;
    FXEachForce(fx, [&](const cModBase* mod) {
        switch (mod->m_nClassID)
        {
        case CLASSID_CMODPERTURBATOR:
        {
            const cModPerturbator* p = static_cast<const cModPerturbator*>(mod);
            // Do refuses such a modifier before any draw, so it adds nothing.
            if (!p->m_pFX)
                break;
            // Once -1, the total stays -1: the test below keeps later perturbators from adding to
            // it.
            if (p->m_fRate != 0.0f)
                draws = -1;
            else if (draws >= 0)
                draws += p->ActingDraws();
            break;
        }
        case CLASSID_CMODMAGNET:
        case CLASSID_CMODMAGNETS:
            break;
        default:
            known = 0;
            break;
        }
    });
    return known;
    GUARD_END;
    return 0;
}

int FXForcePass(cFXBase* fx)
{
    int draws = 0;
    FXEachForce(fx, [&](cModBase* mod) {
        // Magnets are left out since they have no draws and no clock to move.
        if (mod->m_nClassID == CLASSID_CMODPERTURBATOR)
            draws += static_cast<cModPerturbator*>(mod)->Pass();
    });
    return draws;
}

int FXForceClocks(const cFXBase* fx, float* to)
{
    int n = 0;
    FXEachForce(fx, [&](const cModBase* mod) {
        if (mod->m_nClassID != CLASSID_CMODPERTURBATOR)
            return;
        if (to)
            to[n] = static_cast<const cModPerturbator*>(mod)->m_fTimeAcc;
        ++n;
    });
    return n;
}

void FXForceSetClocks(cFXBase* fx, const float* from)
{
    int n = 0;
    FXEachForce(fx, [&](cModBase* mod) {
        // from must hold one value for each perturbator, and the modifier list must be as it was
        // when FXForceClocks filled it.
        if (mod->m_nClassID == CLASSID_CMODPERTURBATOR)
            static_cast<cModPerturbator*>(mod)->m_fTimeAcc = from[n++];
    });
}
