// Stand-in for the debug primitives until their family (points, rays,
// boxes, spheres, darts, ...) is built: only the line the model code draws
// its boxes with, pushed into the dynamic batch as the family will push it.
// The debug primitives' own file replaces this one and keeps DrawLine3D.
#include "core/guard.h"
#include "render/render.h"

void cRender::DrawLine3D(const tVect3& a, const tVect3& b, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawLine3D");
    static unsigned short s_line[2] = {0, 1};
    SetShader(m_nLineShader);
    tVXColor v[2];
    v[0].pos = a;
    v[0].color = colour;
    v[0].u = 0.0f;
    v[0].v = 0.0f;
    v[1].pos = b;
    v[1].color = colour;
    v[1].u = 1.0f;
    v[1].v = 1.0f;
    PushDynamicElements(v, 2, s_line, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1, 1);
    GUARD_END;
}
