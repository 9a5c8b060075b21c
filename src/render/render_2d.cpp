// Sprites and 2D primitives: tVXColor quads, lines and triangles pushed into
// the dynamic batch.
#include "core/guard.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "render/render.h"

namespace {
// Index lists for PushDynamicElements, counted from the first vertex of the array passed with
// them, so the order in which each method fills its v array has to match the list it uses.
unsigned short s_line[2] = {0, 1};
unsigned short s_triangle[3] = {0, 1, 2};
unsigned short s_quad[6] = {0, 1, 2, 0, 2, 3};    // corners in turn
// Splits the quad along the same 0-2 diagonal and with the same winding as s_quad; only the order
// of the two triangles differs.
unsigned short s_sprite[6] = {0, 2, 3, 0, 1, 2};  // the 2D sprite's order

// Moves a sprite edge lying outside the clipping rectangle onto it; its
// texture coordinate moves by texSize * distance / size.
void ClipSide(float& edge, float limit, bool outside, float& tex, float texSize, float size)
{
    if (!outside)
        return;
    // The signed distance serves both ends of an axis. With size 40 and texSize 1, a left edge at
    // -10 against limit 0 adds 10/40 = 0.25, while a right edge 10 past its limit subtracts 0.25.
    // This has to come before edge is overwritten, or the distance would be zero.
    tex += texSize * (limit - edge) / size;
    edge = limit;
}
}   // namespace

// ---- screen space ---------------------------------------------------------------------------

void cRender::DrawLine2D(const tVect2& a, const tVect2& b, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawLine2D");
    DrawLine2D(a, b, colour, colour);
    GUARD_END;
}

void cRender::DrawLine2D(const tVect2& a, const tVect2& b, unsigned colourA, unsigned colourB)
{
    GUARD_BEGIN("cRender::DrawLine2D");
    if (m_nLineShader == -1)
        return;
    // Clipping works on copies because the end points belong to the caller. Colours are not passed
    // to ClipLine2D, so colourA and colourB end up on the clipped ends and the blend spans the
    // visible part.
    tVect2 p1 = a, p2 = b;
    if (m_bClipping && !ClipLine2D(p1, p2))
        return;
    SetShader(m_nLineShader);
    // Half a unit beyond the near plane, so the primitive sits close to the camera without lying
    // on the plane itself.
    const float z = m_camera.GetZNear() + 0.5f;
    tVXColor v[2];
    SetVertex(v[0], ScreenToCamera(p1.x, p1.y, z), colourA, 0.0f, 0.0f);
    SetVertex(v[1], ScreenToCamera(p2.x, p2.y, z), colourB, 0.0f, 0.0f);
    // Two vertices, two indices, one line. The last argument is 0 because ScreenToCamera has
    // already given camera positions; the methods that push world positions pass RENDER_FLAG_VIEW
    // instead.
    PushDynamicElements(v, 2, s_line, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1, 0);
    GUARD_END;
}

void cRender::DrawSprite(tRect<float>& rect, tRect<float>& texRect, int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSprite");
    if (shader == -1)
        return;
    SetShader(shader);
    // The parameters are non-const references, so clipping is done on copies and the caller's
    // rectangles keep their values.
    tRect<float> r = rect;
    tRect<float> t = texRect;
    if (m_bClipping)
    {
        const tRect<float>& c = m_rClip;
        // Rejecting sprites wholly outside also protects the divisions in ClipSide: a rectangle of
        // zero width or height that passes this test has neither edge beyond the limits on that
        // axis, so ClipSide returns before dividing.
        if (r.right < c.left || r.left > c.right || r.bottom < c.top || r.top > c.bottom)
            return;
        // Each clipped edge moves its texture coordinate by the same fraction
        // of the texture rectangle (sizes taken before clipping).
        const float w = rect.right - rect.left;
        const float h = rect.bottom - rect.top;
        const float tw = texRect.right - texRect.left;
        const float th = texRect.bottom - texRect.top;
        ClipSide(r.left, c.left, r.left < c.left, t.left, tw, w);
        ClipSide(r.right, c.right, r.right > c.right, t.right, tw, w);
        ClipSide(r.top, c.top, r.top < c.top, t.top, th, h);
        ClipSide(r.bottom, c.bottom, r.bottom > c.bottom, t.bottom, th, h);
    }
    // Two x and two y values make the four corners.
    const float z = m_camera.GetZNear() + 0.5f;
    const tVect3 topLeft = ScreenToCamera(r.left, r.top, z);
    const tVect3 bottomRight = ScreenToCamera(r.right, r.bottom, z);
    tVXColor v[4];
    SetVertex(v[0], topLeft, colour, t.left, t.top);
    SetVertex(v[1], tVect3(bottomRight.x, topLeft.y, z), colour, t.right, t.top);
    SetVertex(v[2], bottomRight, colour, t.right, t.bottom);
    SetVertex(v[3], tVect3(topLeft.x, bottomRight.y, z), colour, t.left, t.bottom);
    PushDynamicElements(v, 4, s_sprite, 6, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 2, 0);
    GUARD_END;
}

// A bar is a sprite drawn with m_nTriangleShader, so it takes its clipping and its depth from
// DrawSprite.
void cRender::DrawBar(tRect<float>& rect, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawBar");
    if (m_nTriangleShader == -1)
        return;
    tRect<float> texRect(0.0f, 0.0f, 0.5f, 0.5f);
    DrawSprite(rect, texRect, m_nTriangleShader, colour);
    GUARD_END;
}

void cRender::DrawTriangle2D(const tVect2& a, const tVect2& b, const tVect2& c, tVect2& uvA, tVect2& uvB, tVect2& uvC,
                             int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawTriangle2D");
    SetShader(shader);
    const float z = m_camera.GetZNear() + 0.5f;
    tVXColor v[3];
    SetVertex(v[0], ScreenToCamera(a.x, a.y, z), colour, uvA.x, uvA.y);
    SetVertex(v[1], ScreenToCamera(b.x, b.y, z), colour, uvB.x, uvB.y);
    SetVertex(v[2], ScreenToCamera(c.x, c.y, z), colour, uvC.x, uvC.y);
    PushDynamicElements(v, 3, s_triangle, 3, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 1, 0);
    GUARD_END;
}

void cRender::DrawTriangle2D(const tVect2& a, const tVect2& b, const tVect2& c, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawTriangle2D");
    // Tested here because the overload called below hands its shader straight to SetShader.
    if (m_nTriangleShader == -1)
        return;
    // Fixed coordinates covering half of the texture square, for callers that supply only a
    // colour.
    tVect2 uvA(0.0f, 0.0f), uvB(1.0f, 0.0f), uvC(1.0f, 1.0f);
    DrawTriangle2D(a, b, c, uvA, uvB, uvC, m_nTriangleShader, colour);
    GUARD_END;
}

// ---- world space ----------------------------------------------------------------------------------

void cRender::DrawTriangle3D(const tVect3& a, const tVect2& uvA, const tVect3& b, const tVect2& uvB, const tVect3& c,
                             const tVect2& uvC, int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawTriangle3D");
    if (shader == -1)
        return;
    SetShader(shader);
    tVXColor v[3];
    SetVertex(v[0], a, colour, uvA.x, uvA.y);
    SetVertex(v[1], b, colour, uvB.x, uvB.y);
    SetVertex(v[2], c, colour, uvC.x, uvC.y);
    // The corners are world positions, so RENDER_FLAG_VIEW is passed, unlike in the 2D methods.
    PushDynamicElements(v, 3, s_triangle, 3, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 1, RENDER_FLAG_VIEW);
    GUARD_END;
}

namespace {
// The two textured triangles of a quad spanned by the axes a and b around c.
void QuadCorners(const tVect3& c, const tVect2& size, const tVect3& a, const tVect3& b, tVect3 corners[4])
{
    // Half extents make size the full width and height when a and b have unit length: size (4, 2)
    // puts the corners 2 along a and 1 along b from c. The corners come out row by row, not in
    // turn, so they do not fit s_quad; callers draw 0,1,2 and 3,1,2, which share the edge 1-2.
    const tVect3 halfA = a * (size.x * 0.5f);
    const tVect3 halfB = b * (size.y * 0.5f);
    corners[0] = c - halfA + halfB;   // top left
    corners[1] = c + halfA + halfB;   // top right
    corners[2] = c - halfA - halfB;   // bottom left
    corners[3] = c + halfA - halfB;   // bottom right
}
}   // namespace

void cRender::DrawSprite(tVect3& centre, tVect2& size, tRect<float>& texRect, int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSprite");
    tVect3 q[4];
    // Using the camera's own axes keeps the quad parallel to the screen wherever it stands in
    // view. A shader of -1 is caught in DrawTriangle3D.
    QuadCorners(centre, size, m_camera.GetXAxis(), m_camera.GetYAxis(), q);
    const tVect2 tl(texRect.left, texRect.top), tr(texRect.right, texRect.top);
    const tVect2 bl(texRect.left, texRect.bottom), br(texRect.right, texRect.bottom);
    DrawTriangle3D(q[0], tl, q[1], tr, q[2], bl, shader, colour);
    DrawTriangle3D(q[3], br, q[1], tr, q[2], bl, shader, colour);
    GUARD_END;
}

void cRender::DrawLookAtSprite(tVect3& centre, tVect2& size, tRect<float>& texRect, int shader, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawLookAtSprite");
    tVect3 d = centre - m_camera.GetPosition();
    // Without this the cross products below would grow with the distance to the camera, and the
    // sprite with them.
    VectNor(d);
    // The first cross product is at right angles to the y axis, so a stays horizontal; the second
    // is at right angles to both d and a. The quad therefore faces the camera's position rather
    // than lying parallel to the screen.
    const tVect3 a = d ^ yAxis;
    const tVect3 b = d ^ a;
    tVect3 q[4];
    QuadCorners(centre, size, a, b, q);
    const tVect2 tl(texRect.left, texRect.top), tr(texRect.right, texRect.top);
    const tVect2 bl(texRect.left, texRect.bottom), br(texRect.right, texRect.bottom);
    DrawTriangle3D(q[0], tl, q[1], tr, q[2], bl, shader, colour);
    DrawTriangle3D(q[3], br, q[1], tr, q[2], bl, shader, colour);
    GUARD_END;
}

// Takes corners in camera space, in turn around the quad as s_quad expects, starting with the one
// that gets the texture's left top.
void cRender::PushWorldQuad(const tVect3 cameraCorners[4], unsigned colour, const tRect<float>& t, int shader)
{
    GUARD_BEGIN("cRender::PushWorldQuad");
    const m4x4& toWorld = m_camera.GetInvViewMatrix();
    const float uv[4][2] = {{t.left, t.top}, {t.right, t.top}, {t.right, t.bottom}, {t.left, t.bottom}};
    tVXColor v[4];
    for (int i = 0; i < 4; ++i)
    {
        tVect3 world;
        // Back to world space, since the quad is pushed with RENDER_FLAG_VIEW like other world
        // geometry.
        VectMul4x4(cameraCorners[i], toWorld, world);
        SetVertex(v[i], world, colour, uv[i][0], uv[i][1]);
    }
    SetShader(shader);
    PushDynamicElements(v, 4, s_quad, 6, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 2, RENDER_FLAG_VIEW);
    GUARD_END;
}

void cRender::DrawPointSprite(const tVect3& centre, float radius, float angle, unsigned colour, tRect<float>& texRect,
                              int shader)
{
    GUARD_BEGIN("cRender::DrawPointSprite");
    if (shader == -1)
        return;
    tVect3 p;
    VectMul4x4(centre, m_camera.GetViewMatrix(), p);
    // The angle is in degrees, and the 135 offset puts the first corner at the upper left when
    // angle is 0: cosine -0.707, sine 0.707. The radius is half the diagonal, so radius 10 gives
    // sides of about 14.1.
    const float theta = (angle + 135.0f) * DEG2RAD;
    const float ca = radius * FastCos(theta);
    const float sa = radius * FastSin(theta);
    // Each corner is the previous one turned by a quarter, (x, y) to (y, -x), so one sine and
    // cosine pair serves all four.
    const tVect3 corners[4] = {p + tVect3(ca, sa, 0.0f), p + tVect3(sa, -ca, 0.0f), p + tVect3(-ca, -sa, 0.0f),
                               p + tVect3(-sa, ca, 0.0f)};
    PushWorldQuad(corners, colour, texRect, shader);
    GUARD_END;
}

void cRender::DrawLineSprite(const tVect3& from, const tVect3& to, float widthFrom, float widthTo, unsigned colour,
                             tRect<float>& texRect, int shader)
{
    GUARD_BEGIN("cRender::DrawLineSprite");
    if (shader == -1)
        return;
    tVect3 c0, c1;
    VectMul4x4(from, m_camera.GetViewMatrix(), c0);
    VectMul4x4(to, m_camera.GetViewMatrix(), c1);
    // In camera space the eye is the origin, so c0 is also the ray from the eye to the start of
    // the line. The cross product is at right angles to that ray and to the line, which turns the
    // strip's flat side to the viewer.
    tVect3 n = c0 ^ (c1 - c0);
    VectNor(n);
    // The widths are applied to both sides, so widthFrom 2 makes the strip 4 across at its start.
    // In this order the texture runs from left to right along the line and from top to bottom
    // across it.
    const tVect3 corners[4] = {c0 + n * widthFrom, c1 + n * widthTo, c1 - n * widthTo, c0 - n * widthFrom};
    PushWorldQuad(corners, colour, texRect, shader);
    GUARD_END;
}
