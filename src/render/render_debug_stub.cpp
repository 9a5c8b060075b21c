// Stand-in for the debug primitives until their family (points, rays,
// boxes, spheres, darts, ...) is built: only the shapes the model code
// draws (lines, spheres, darts, cones), pushed into the dynamic batch as the
// family will push them. The debug primitives' own file replaces this one
// and keeps their declarations.
#include "core/guard.h"
#include "math/box.h"
#include "math/scalar.h"
#include "math/shapes.h"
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

// ---- spheres, darts and cones ------------------------------------------------------------------
// Stand-ins of the same family, as it will draw them; the family's own
// file replaces these with the rest of it and keeps the declarations.

namespace {

// Faces of boxes and spheres: red, green and blue halved, alpha quartered.
inline unsigned DebugFaceColour(unsigned c)
{
    return (((c >> 1) & 0x7e000000u) | (c & 0xfefefeu)) >> 1;
}

// p as a row vector times the rows of a rotation, moved by at.
inline tVect3 Place(const tVect3& p, const tVect3 rows[3], const tVect3& at)
{
    return at + p.x * rows[0] + p.y * rows[1] + p.z * rows[2];
}

void PushDebugTriangle(cRender* r, const tVect3& a, const tVect3& b, const tVect3& c, unsigned colour)
{
    static unsigned short s_tri[3] = {0, 1, 2};
    if (cRender::GetTriangleShader() == -1)
        return;
    r->SetShader(cRender::GetTriangleShader());
    tVXColor v[3];
    v[0].pos = a;
    v[0].u = 0.0f;
    v[0].v = 0.0f;
    v[1].pos = b;
    v[1].u = 1.0f;
    v[1].v = 0.0f;
    v[2].pos = c;
    v[2].u = 1.0f;
    v[2].v = 1.0f;
    for (tVXColor& x : v)
        x.color = colour;
    r->PushDynamicElements(v, 3, s_tri, 3, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 1, 1);
}

// One eighth-subdivided sphere triangle (depth 0 to 3).
void DrawSphereTriangle(cRender* r, const tVect3& centre, const tVect3& a, const tVect3& b, const tVect3& c,
                        float radius, int depth, unsigned colour, int wire)
{
    if (depth >= 3)
    {
        if (wire)
        {
            r->DrawLine3D(a, b, colour);
            r->DrawLine3D(a, c, colour);
            r->DrawLine3D(c, b, colour);
        }
        else
            PushDebugTriangle(r, a, b, c, colour);
        return;
    }
    tVect3 m = 0.5f * (a + c) - centre;
    const float len = VectLen(m);
    if (len != 0.0f)
        m *= 1.0f / len;
    const tVect3 p = centre + radius * m;
    DrawSphereTriangle(r, centre, b, p, a, radius, depth + 1, colour, wire);
    DrawSphereTriangle(r, centre, c, p, b, radius, depth + 1, colour, wire);
}

// 16 lines around normal (normalised when not zero) at radius.
void DrawDebugCircle(cRender* r, const tVect3& centre, const tVect3& normal, float radius, unsigned colour)
{
    tVect3 rows[3];
    LookAlong(normal, rows);
    const float step = 6.2831855f / 16.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float a0 = float(i) * step, a1 = float(i + 1) * step;
        r->DrawLine3D(Place(tVect3(radius * FastSin(a0), radius * FastCos(a0), 0.0f), rows, centre),
                      Place(tVect3(radius * FastSin(a1), radius * FastCos(a1), 0.0f), rows, centre), colour);
    }
}

}   // namespace

void cRender::DrawSphere(_tSphere& sphere, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSphere");
    const tVect3& c = sphere.centre;
    const float r = sphere.radius;
    if (!m_camera.BoxInView(tAABB(c.x - r, c.y - r, c.z - r, c.x + r, c.y + r, c.z + r), RENDER_PLANES_ALL))
        return;
    _tBox box;
    const float h = r * 0.57735026f;
    MakeBox(h, h, h, box);
    box.centre = c;
    TransformBox(box);
    static const int s_faces[12][3] = {{1, 5, 6}, {6, 2, 1}, {0, 4, 5}, {5, 1, 0}, {0, 1, 2}, {2, 3, 0},
                                       {7, 4, 0}, {0, 3, 7}, {7, 3, 2}, {2, 6, 7}, {5, 4, 7}, {7, 6, 5}};
    for (int wire = 0; wire < 2; ++wire)
        for (const int* f : s_faces)
            DrawSphereTriangle(this, c, box.corners[f[0]], box.corners[f[1]], box.corners[f[2]], r, 0,
                               wire ? colour : DebugFaceColour(colour), wire);
    GUARD_END;
}

void cRender::DrawDart(const tVect3& from, const tVect3& dir, unsigned colour, float size)
{
    GUARD_BEGIN("cRender::DrawDart");
    tVect3 rows[3];
    LookAlong(dir, rows);
    const tVect3 tip = Place(tVect3(0.0f, 0.0f, size), rows, from);
    const tVect3 barbs[4] = {tVect3(-0.1f * size, 0.0f, 0.8f * size), tVect3(0.0f, 0.1f * size, 0.8f * size),
                             tVect3(0.1f * size, 0.0f, 0.8f * size), tVect3(0.0f, -0.1f * size, 0.8f * size)};
    DrawLine3D(from, tip, colour);
    for (const tVect3& b : barbs)
        DrawLine3D(tip, Place(b, rows, from), colour);
    GUARD_END;
}

void cRender::DrawCone3D(tVect3 apex, tVect3 base, float radius1, float radius2, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawCone3D");
    const tVect3 axis = base - apex;
    DrawLine3D(apex, base, colour);
    DrawDebugCircle(this, base, axis, radius1, colour);
    DrawDebugCircle(this, base, axis, radius2, colour);
    tVect3 rows[3];
    LookAlong(axis, rows);
    const float step = 6.2831855f / 8.0f;
    for (int i = 0; i < 8; ++i)
    {
        const float a = float(i) * step;
        DrawLine3D(apex, Place(tVect3(radius2 * FastSin(a), radius2 * FastCos(a), 0.0f), rows, base), colour);
    }
    GUARD_END;
}
