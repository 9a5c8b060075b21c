// Debug drawing of the collision models through `render`.
#include "core/guard.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/shapes.h"
#include "physics/collision_model.h"
#include "render/render.h"

// Derived kinds call this first for the shared bounds, then test `render` again, because the
// return here leaves only this method.
void cCollModel::Draw()
{
    GUARD_BEGIN("cCollModel::Draw");
    if (!render)
        return;
    if (m_nFlags & CM_DRAWSPHERE)
    {
        _tSphere sphere;
        sphere.centre = m_vPos;
        sphere.radius = m_fBoundRad;
        render->DrawSphere(sphere, 0xFF5533FFu);
    }
    if (m_nFlags & CM_DRAWAABB)
    {
        tAABB box;
        GetAABB(box);
        render->DrawAABB(box, 0xFF3333FFu);
    }
    GUARD_END;
}

void cCMParticle::Draw()
{
    GUARD_BEGIN("cCMParticle::Draw");
    cCollModel::Draw();
    if (render && (m_nFlags & CM_DRAWSHAPE))
        render->DrawLine3D(m_vPos, m_vLastPos, 0xFF00FFFFu);
    GUARD_END;
}

void cCMRay::Draw() {}

void cCMBox::Draw()
{
    GUARD_BEGIN("cCMBox::Draw");
    cCollModel::Draw();
    if (!render || !(m_nFlags & CM_DRAWSHAPE))
        return;
    _tBox box;
    MakeBox(m_vDim.x, m_vDim.y, m_vDim.z, box);
    // Centre and axes are set after MakeBox, so the model's own placement reaches the renderer
    // whatever MakeBox put there.
    box.centre = m_vPos;
    box.axes = m_mRot;
    render->DrawBox(box, 0xFFFFFFFFu);
    GUARD_END;
}

void cCMEllipsys::Draw()
{
    GUARD_BEGIN("cCMEllipsys::Draw");
    cCollModel::Draw();
    if (!render)
        return;
    if (m_nFlags & CM_DRAWSHAPE)
    {
        m4x4 m = i4x4;
        const float scale[3] = {m_vDim.x, m_vDim.y, m_vDim.z};
        // Row r of the rotation is scaled by component r of m_vDim: with no rotation and m_vDim
        // (1, 2, 3) the diagonal becomes 1, 2, 3. The position then goes into row 3.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m.m[r][c] = m_mRot.m[r][c] * scale[r];
        m.m[3][0] = m_vPos.x;
        m.m[3][1] = m_vPos.y;
        m.m[3][2] = m_vPos.z;
        render->DrawElipsoid(m, 0xFFFFFFFFu);
    }
    // Contacts are drawn even without CM_DRAWSHAPE, which is why the shape test above is not an
    // early return as in the box.
    for (int i = 0; i < m_collisions.GetCount(); i++)
        render->DrawDart(m_collisions[i].pos, m_collisions[i].normal, 0xFFFFFFFFu, 1.0f);
    GUARD_END;
}
