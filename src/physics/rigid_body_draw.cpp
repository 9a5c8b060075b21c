/*
 * Draws a body as three coloured darts along its axes and a green box, both placed from pos and R
 * directly, so the cached pose is neither read nor refreshed.
 */
#include "core/guard.h"
#include "math/box.h"
#include "physics/rigid_body.h"
#include "render/render.h"

namespace PHYSICS {

void cPhysObject::Draw()
{
    GUARD_BEGIN("PHYSICS::cPhysObject::Draw");
    if (!render)
        return;
    const tVect3 centre(pos[0], pos[1], pos[2]);
    // The columns of R are the body axes.
    const tVect3 axes[3] = {tVect3(R[0], R[4], R[8]), tVect3(R[1], R[5], R[9]), tVect3(R[2], R[6], R[10])};
    const unsigned colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 3; i++)
        render->DrawDart(centre, axes[i], colours[i], 0.1f);
    _tBox box;
    box.centre = centre;
    box.half = dims;
    // The box takes the axes as rows, the transpose of R.
    for (int i = 0; i < 3; i++)
        box.axes.SetRow(i, axes[i]);
    render->DrawBox(box, 0xFF00FF00u);
    GUARD_END;
}

} // namespace PHYSICS
