// Debug drawing of the links through `render`.
#include <cmath>

#include "core/guard.h"
#include "math/plane.h"
#include "physics/particle_base.h"
#include "physics/particle_link.h"
#include "render/render.h"

namespace {

// A segment of length centred on the models' midpoint along the link.
void DrawCentred(const tVect3& a, const tVect3& b, float length, unsigned colour)
{
    const float d = VectLen(a - b);
    // Coincident ends give no direction and 1/d would divide by zero, so nothing is drawn. For a =
    // (4,0,0), b = (0,0,0) and length 2, d is 4, u is (1,0,0), mid is (2,0,0), and the line runs
    // from x = 1 to x = 3.
    if (d == 0.0f)
        return;
    const tVect3 u = (a - b) * (1.0f / d), mid = 0.5f * (a + b);
    render->DrawLine3D(mid - (0.5f * length) * u, mid + (0.5f * length) * u, colour);
}

} // namespace

void cPhysBaseLink::Draw()
{
    GUARD_BEGIN("cPhysBaseLink::Draw");
    if (!render || !HasModels() || !(m_nFlags & LK_DRAWLINE))
        return;
    render->DrawLine3D(m_pFirst->GetPosition(), m_pSecond->GetPosition(), 0xFF00FFFFu);
    GUARD_END;
}

void cPhysLinkPlane::Draw()
{
    GUARD_BEGIN("cPhysLinkPlane::Draw");
    // The early return in the base ends only the base part, so the plane is drawn even without
    // models or LK_DRAWLINE.
    cPhysBaseLink::Draw();
    if (!render)
        return;
    _tPlane plane = {};
    plane.normal = tVect3(m_fParams[0], m_fParams[1], m_fParams[2]);
    plane.d = m_fParams[3];
    render->DrawPlane(plane, 0xFFFFFFFFu, 1.0f);
    GUARD_END;
}

void cPhysLinkRigid::Draw()
{
    GUARD_BEGIN("cPhysLinkRigid::Draw");
    cPhysBaseLink::Draw();
    if (!render || !HasModels())
        return;
    const tVect3 a = m_pFirst->GetPosition(), b = m_pSecond->GetPosition();
    const float r = m_fParams[4];
    // The segment appears only when the distance misses r by 0.2 or more: with r = 2, a distance
    // of 2.1 draws nothing and 2.25 draws a segment of length 2.
    if (std::fabs(VectLen(a - b) - r) >= 0.2f)
        DrawCentred(a, b, r, 0xFFFF00FFu);
    GUARD_END;
}

void cPhysLinkRange::Draw()
{
    GUARD_BEGIN("cPhysLinkRange::Draw");
    cPhysLinkRigid::Draw();
    if (!render || !HasModels())
        return;
    const tVect3 a = m_pFirst->GetPosition(), b = m_pSecond->GetPosition();
    if (m_nFlags & LK_DRAWSTATE)
    {
        // LK_PUSHED is tested first and wins if both bits are set.
        const unsigned colour = (m_nFlags & LK_PUSHED) ? 0xFFFF0077u : (m_nFlags & LK_PULLED) ? 0xFFFF7700u : 0xFF00FF00u;
        render->DrawLine3D(a, b, colour);
    }
    if (m_nFlags & LK_DRAWRANGE)
    {
        DrawCentred(a, b, m_fParams[3], 0xFFFF00FFu);
        DrawCentred(a, b, m_fParams[2], 0xFFFFFF00u);
    }
    GUARD_END;
}
