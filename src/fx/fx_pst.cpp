// The trail particle system: per-particle ribbons laid down on a shared
// timer and drawn after the particles.
#include "fx/fx_pst.h"

#include <cmath>

#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"

// Gives each particle a ribbon of left and right point pairs, held in a block that lives from its
// birth to DeleteOneParticle. An update runs the base step and then StepTrail, which lays a point
// when the shared timer comes due, ages the stored points and drops expired ones. Draw joins
// neighbouring points into quads, relying on StepTrail's oldest-first order. Since each particle
// with a trail advances the one timer by dt, due points are spread over the particles.
cPSTOther::cPSTOther(int capacity)
    : m_nCount(0), m_nCapacity(static_cast<uint8_t>(capacity < 0 ? 0 : (capacity > 255 ? 255 : capacity))),
      m_pPoints(nullptr)
{
    // With no room the block stays null; StepTrail then never finds the count below the capacity,
    // and Draw skips the empty trail.
    if (m_nCapacity)
        m_pPoints = snew_array<tPSTPoint>(m_nCapacity);
}

cPSTOther::~cPSTOther()
{
    if (m_pPoints)
        sdelete_array(m_pPoints);
}

cFXPST::cFXPST()
    : m_fTrailTimer(0.0f), m_nTrailMaxPoints(10), m_fTrailLife(0.2f), m_fTrailWidth(0.2f), m_fTrailInterval(0.04f),
      m_nTrailShader(-1)
{
    m_nClassID = CLASSID_CFXPST;
}

cFXPST::~cFXPST()
{
    GUARD_BEGIN("cFXPST::~cFXPST");
    Destroy();   // the trails go while this class's DeleteOneParticle still runs
    GUARD_END;
}

void cFXPST::DeleteOneParticle(int index)
{
    GUARD_BEGIN("cFXPST::DeleteOneParticle");
    tParticlePS& p = m_pParticles[index];
    if (p.trail)
        sdelete(p.trail);
    p.trail = nullptr;
    GUARD_END;
}

// The trail pointer is overwritten without a free, so the slot must own no trail on entry.
void cFXPST::GenerateOneParticle(int index, float fraction)
{
    GUARD_BEGIN("cFXPST::GenerateOneParticle");
    cFXPS::GenerateOneParticle(index, fraction);
    // The record past the container, where a planned batch moves births it
    // may not keep (a generator modifier makes them there), gets no trail:
    // a birth it keeps gets one when it is finished in its place.
    if (index < m_nMaxParticles)
        m_pParticles[index].trail = snew<cPSTOther>(m_nTrailMaxPoints);
    GUARD_END;
}

void cFXPST::UpdateOneParticle(int index, float dt)
{
    GUARD_BEGIN("cFXPST::UpdateOneParticle");
    cFXPS::UpdateOneParticle(index, dt);
    StepTrail(index, dt);
    GUARD_END;
}

void cFXPST::FinishMovedBirth(int index, float dt)
{
    GUARD_BEGIN("cFXPST::FinishMovedBirth");
    cFXPS::FinishMovedBirth(index, dt);
    m_pParticles[index].trail = snew<cPSTOther>(m_nTrailMaxPoints);
    StepTrail(index, dt);
    GUARD_END;
}

void cFXPST::StepTrail(int index, float dt)
{
    tParticlePS& p = m_pParticles[index];
    cPSTOther* trail = p.trail;
    // Leaving before the timer step means a record without a trail does not advance the shared
    // timer.
    if (!trail)
        return;
    // At interval 0.04 and dt 0.016 the timer reads 0.016, 0.032, then 0.048, so the third call
    // lays a point and 0.008 stays. A dt spanning several intervals still lays one point.
    if (FXTrailTimerStep(m_fTrailTimer, dt, m_fTrailInterval))
    {
        if (trail->m_nCount < trail->m_nCapacity)
        {
            const tVect3 half(m_fTrailWidth * 0.5f, 0.0f, 0.0f);
            tPSTPoint& point = trail->m_pPoints[trail->m_nCount++];
            point.left = p.pos - half;
            point.right = p.pos + half;
            point.age = 0.0f;
        }
    }
    // Survivors slide down in place; kept never passes j, so no unread point is overwritten. With
    // life 0.2 and dt 0.016, ages 0.19 and 0.10 become 0.206, dropped, and 0.116, moved to slot 0.
    int kept = 0;
    for (int j = 0; j < trail->m_nCount; ++j)
    {
        tPSTPoint point = trail->m_pPoints[j];
        point.age += dt;
        if (point.age >= m_fTrailLife)
            continue;
        trail->m_pPoints[kept++] = point;
    }
    trail->m_nCount = static_cast<uint8_t>(kept);
}

float* cFXPST::BirthTimer(float* interval)
{
    *interval = m_fTrailInterval;
    return &m_fTrailTimer;
}

uint32_t cFXPST::TrailAlpha(float age, float life)
{
    // The negated tests also catch NaN, which must not reach the integer cast. Age 0.05 of life
    // 0.2 gives 191.25, cut to 191.
    if (!(life > 0.0f))
        return 255;
    const float a = (1.0f - age / life) * 255.0f;
    if (!(a > 0.0f))
        return 0;
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

int cFXPST::Draw()
{
    GUARD_BEGIN("cFXPST::Draw");
    cFXPS::Draw();
    if (m_nTrailShader == -1)
        return -1;
    if (!render || !m_pParticles)
        return 0;
    render->SetShader(m_nTrailShader);
    // One quad: previous left, previous right, new left, new right.
    struct tPSTVertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    static_assert(sizeof(tPSTVertex) == 24, "the renderer's COLOR vertex");
    unsigned short indices[6] = {2, 1, 0, 2, 3, 1};
    for (int i = 0; i < m_nParticles; ++i)
    {
        const cPSTOther* trail = m_pParticles[i].trail;
        if (!trail || trail->m_nCount < 1)
            continue;
        const int count = trail->m_nCount;
        const tPSTPoint* pts = trail->m_pPoints;
        tPSTVertex q[4];
        q[0] = {pts[0].left.x, pts[0].left.y, pts[0].left.z, 0u, 0.0f, 1.0f};
        q[1] = {pts[0].right.x, pts[0].right.y, pts[0].right.z, 0u, 0.0f, 0.0f};
        for (int j = 1; j < count; ++j)
        {
            const uint32_t colour = TrailAlpha(pts[j].age, m_fLife) << 24 | 0x00FFFFFFu;
            // count is at least 2 inside this loop, so the divisor is never 0; a lone point draws
            // nothing.
            const float u = static_cast<float>(j) / static_cast<float>(count - 1);
            q[2] = {pts[j].left.x, pts[j].left.y, pts[j].left.z, colour, u, 1.0f};
            q[3] = {pts[j].right.x, pts[j].right.y, pts[j].right.z, colour, u, 0.0f};
            render->PushDynamicElements(q, 4, indices, 6, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 2,
                                        RENDER_FLAG_VIEW);
            q[0] = q[2];
            q[1] = q[3];
        }
    }
    render->Flush();
    return 0;
    GUARD_END;
}
