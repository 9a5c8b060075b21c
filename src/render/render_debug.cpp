// Debug lines and shapes: every shape ends in the two basic pushes
// (DrawLine3D, DrawTriangle3D or their World forms), so it batches with
// everything else drawn with the same shader, vertex type, primitive and flags.
#include "core/guard.h"
#include "math/aabb.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "math/shapes.h"
#include "render/render.h"

namespace {

// Half extent of the cube whose corners lie on the unit sphere (1 / sqrt(3)).
const float kCubeOnSphere = 0.57735026f;

// Both index lists are the identity, so vertices are used in the order the pushes build them. The
// plain and World forms share them.
unsigned short s_lineIndices[2] = {0, 1};
unsigned short s_triangleIndices[3] = {0, 1, 2};

// p as a row vector times the rows of a rotation, moved by at.
inline tVect3 Place(const tVect3& p, const tVect3 rows[3], const tVect3& at)
{
    // The rows act as local axes: with p = (0, 0, 5) the result lies 5 units from at along
    // rows[2], which LookAlong points along its direction.
    return at + p.x * rows[0] + p.y * rows[1] + p.z * rows[2];
}

// Corner triples of the cube whose faces the sphere's triangles start from.
const int s_sphereFaces[12][3] = {{1, 5, 6}, {6, 2, 1}, {0, 4, 5}, {5, 1, 0}, {0, 1, 2}, {2, 3, 0},
                                  {7, 4, 0}, {0, 3, 7}, {7, 3, 2}, {2, 6, 7}, {5, 4, 7}, {7, 6, 5}};

// The cube on a sphere of radius round centre.
void SphereCube(const tVect3& centre, float radius, _tBox& box)
{
    // A corner at (h, h, h) lies h * sqrt(3) from the middle, which is the radius again: radius 2
    // gives h = 1.1547 and corners 2 units out.
    const float h = radius * kCubeOnSphere;
    MakeBox(h, h, h, box);
    // The centre has to be in place before TransformBox, which works out the corners that the
    // callers read.
    box.centre = centre;
    TransformBox(box);
}

// The point of the sphere above the middle of a and c.
tVect3 SplitPoint(const tVect3& centre, const tVect3& a, const tVect3& c, float radius)
{
    // The chord's midpoint lies inside the sphere, so only its direction from the centre is kept
    // and then stretched to the radius. This is what rounds the cube with each split.
    tVect3 m = 0.5f * (a + c) - centre;
    VectNor(m);
    return centre + radius * m;
}

}   // namespace

// ---- the basic pushes ------------------------------------------------------------------------

void cRender::DrawLine3D(const tVect3& a, const tVect3& b, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawLine3D");
    SetShader(m_nLineShader);
    tVXColor v[2];
    // The last two arguments are the texture coordinates, which run from (0, 0) at a to (1, 1) at
    // b.
    SetVertex(v[0], a, colour, 0.0f, 0.0f);
    SetVertex(v[1], b, colour, 1.0f, 1.0f);
    PushDynamicElements(v, 2, s_lineIndices, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1, RENDER_FLAG_VIEW);
    GUARD_END;
}

// As DrawLine3D, but a and b are in the local space of m. The matrix is set before the push, and
// RENDER_FLAG_WORLD goes with it. The previous world matrix is not put back here.
void cRender::DrawLine3DWorld(const m4x4& m, const tVect3& a, const tVect3& b, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawLine3DWorld");
    SetWorld0(m);
    SetShader(m_nLineShader);
    tVXColor v[2];
    SetVertex(v[0], a, colour, 0.0f, 0.0f);
    SetVertex(v[1], b, colour, 1.0f, 1.0f);
    PushDynamicElements(v, 2, s_lineIndices, 2, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_LINELIST, 1,
                        RENDER_FLAG_VIEW | RENDER_FLAG_WORLD);
    GUARD_END;
}

void cRender::DrawTriangle3D(const tVect3& a, const tVect3& b, const tVect3& c, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawTriangle3D");
    // With no triangle shader (-1) nothing is drawn, and the current shader stays as it was
    // because the test comes before SetShader.
    if (m_nTriangleShader == -1)
        return;
    SetShader(m_nTriangleShader);
    tVXColor v[3];
    SetVertex(v[0], a, colour, 0.0f, 0.0f);
    SetVertex(v[1], b, colour, 1.0f, 0.0f);
    SetVertex(v[2], c, colour, 1.0f, 1.0f);
    PushDynamicElements(v, 3, s_triangleIndices, 3, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 1,
                        RENDER_FLAG_VIEW);
    GUARD_END;
}

void cRender::DrawTriangle3DWorld(const m4x4& m, const tVect3& a, const tVect3& b, const tVect3& c, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawTriangle3DWorld");
    // Tested before SetWorld0 as well, so a skipped triangle changes neither the shader nor the
    // world matrix.
    if (m_nTriangleShader == -1)
        return;
    SetShader(m_nTriangleShader);
    SetWorld0(m);
    tVXColor v[3];
    SetVertex(v[0], a, colour, 0.0f, 0.0f);
    SetVertex(v[1], b, colour, 1.0f, 0.0f);
    SetVertex(v[2], c, colour, 1.0f, 1.0f);
    PushDynamicElements(v, 3, s_triangleIndices, 3, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 1,
                        RENDER_FLAG_VIEW | RENDER_FLAG_WORLD);
    GUARD_END;
}

// ---- lines -----------------------------------------------------------------------------------

void cRender::DrawPoint(const tVect3& p, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawPoint");
    // Three lines cross at p, each reaching one axis vector to either side. The size is fixed in
    // world units, so the cross shrinks on screen with distance.
    DrawLine3D(p - xAxis, p + xAxis, colour);
    DrawLine3D(p - yAxis, p + yAxis, colour);
    DrawLine3D(p - zAxis, p + zAxis, colour);
    GUARD_END;
}

// Draws to both sides of the origin: origin 0, direction +z and length 5 give a line from z = 5 to
// z = -5. The direction is not normalised, so its length scales the line. The line goes through
// the global renderer, not this object, and nothing is drawn when that is null.
void cRender::DrawRay(_tRay& ray, unsigned colour, float length)
{
    GUARD_BEGIN("cRender::DrawRay");
    if (render)
        render->DrawLine3D(ray.origin + length * ray.dir, ray.origin - length * ray.dir, colour);
    GUARD_END;
}

// Like DrawRay, this draws through the global renderer and does nothing when there is none.
void cRender::DrawSeg(_tSegment& seg, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSeg");
    if (render)
        render->DrawLine3D(seg.start, seg.end, colour);
    GUARD_END;
}

void cRender::DrawAABB(tAABB& box, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawAABB");
    const tVect3 lo = box.min, hi = box.max;
    // Corners 0 to 3 go round the bottom (y = min) and 4 to 7 round the top in the same order, so
    // corner i + 4 stands right above corner i.
    const tVect3 p[8] = {tVect3(lo.x, lo.y, lo.z), tVect3(hi.x, lo.y, lo.z), tVect3(hi.x, lo.y, hi.z),
                         tVect3(lo.x, lo.y, hi.z), tVect3(lo.x, hi.y, lo.z), tVect3(hi.x, hi.y, lo.z),
                         tVect3(hi.x, hi.y, hi.z), tVect3(lo.x, hi.y, hi.z)};
    // Four bottom edges, four top edges, then the four uprights i to i + 4.
    static const int s_edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const int* e : s_edges)
        DrawLine3D(p[e[0]], p[e[1]], colour);
    GUARD_END;
}

void cRender::DrawCircle3D(tVect3 centre, tVect3 normal, float radius, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawCircle3D");
    // The normal was passed by value, so normalising it leaves the caller's vector alone.
    VectNor(normal);
    tVect3 rows[3];
    LookAlong(normal, rows);
    // Sixteen chords of 22.5 degrees. The points have z = 0 in the frame whose z row is the
    // normal, so the circle lies in the plane perpendicular to it.
    const float step = TWO_PI / 16.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float a0 = float(i) * step, a1 = float(i + 1) * step;
        DrawLine3D(Place(tVect3(radius * FastSin(a0), radius * FastCos(a0), 0.0f), rows, centre),
                   Place(tVect3(radius * FastSin(a1), radius * FastCos(a1), 0.0f), rows, centre), colour);
    }
    GUARD_END;
}

// Both circles lie round base, one of each radius, but the side lines from the apex run only to
// the radius2 circle. If apex and base coincide, LookAlong gives the identity and the side lines
// spread in the xy plane.
void cRender::DrawCone3D(tVect3 apex, tVect3 base, float radius1, float radius2, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawCone3D");
    const tVect3 axis = base - apex;
    DrawLine3D(apex, base, colour);
    DrawCircle3D(base, axis, radius1, colour);
    DrawCircle3D(base, axis, radius2, colour);
    tVect3 rows[3];
    LookAlong(axis, rows);
    // Eight side lines, 45 degrees apart. They use the same frame as the 16-sided circle, so each
    // meets every second corner of it.
    const float step = TWO_PI / 8.0f;
    for (int i = 0; i < 8; ++i)
    {
        const float a = float(i) * step;
        DrawLine3D(apex, Place(tVect3(radius2 * FastSin(a), radius2 * FastCos(a), 0.0f), rows, base), colour);
    }
    GUARD_END;
}

// LookAlong normalises dir, so only size sets the length, and a zero dir gives a dart along +z.
// With size 10 the tip is 10 units out and the four barbs run back to 8 units along and 1 unit
// aside.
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

// ---- shapes with faces ------------------------------------------------------------------------

void cRender::DrawBox(_tBox& box, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawBox");
    // Recomputes the corners in the caller's box before they are read, so a box moved since its
    // last use is drawn where it is now.
    TransformBox(box);
    const tVect3* k = box.corners;
    // Two triangles for each of the six faces, drawn first in the face colour. The edges follow in
    // the caller's own colour.
    static const int s_faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 4, 7}, {0, 7, 3},
                                       {1, 5, 6}, {1, 6, 2}, {0, 4, 5}, {0, 5, 1}, {3, 7, 6}, {3, 6, 2}};
    static const int s_edges[12][2] = {{0, 1}, {0, 3}, {0, 4}, {5, 1}, {5, 6}, {5, 4},
                                       {2, 1}, {2, 3}, {2, 6}, {7, 6}, {7, 3}, {7, 4}};
    const unsigned face = DebugFaceColour(colour);
    for (const int* f : s_faces)
        DrawTriangle3D(k[f[0]], k[f[1]], k[f[2]], face);
    for (const int* e : s_edges)
        DrawLine3D(k[e[0]], k[e[1]], colour);
    GUARD_END;
}

void cRender::DrawCylinder(_tCylinder& cyl, int count, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawCylinder");
    // Also keeps the division by count below from dividing by zero.
    if (count <= 0)
        return;
    const tVect3 c = cyl.centre;
    const float r = cyl.radius, hh = cyl.halfHeight;
    const float step = TWO_PI / float(count);
    const tVect3 bottomCentre(c.x, c.y - hh, c.z), topCentre(c.x, c.y + hh, c.z);
    const unsigned face = DebugFaceColour(colour);
    // The first pass pushes all the faces and the second all the lines. Mixing them side by side
    // would switch shader and primitive at each step and break up the batches.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The point at angle 0, from which the first side starts.
        tVect3 prevBottom(c.x + r, c.y - hh, c.z), prevTop(c.x + r, c.y + hh, c.z);
        // Runs up to and including count, so the last side ends at a full turn and closes the
        // ring: with count 4 the sides end at 90, 180, 270 and 360 degrees.
        for (int i = 1; i <= count; ++i)
        {
            const float a = float(i) * step;
            const tVect3 bottom(c.x + r * FastCos(a), c.y - hh, c.z + r * FastSin(a));
            const tVect3 top(bottom.x, c.y + hh, bottom.z);
            if (pass == 0)
            {
                // Two triangles make the side's rectangle; the next two are its slices of the
                // bottom and top caps.
                DrawTriangle3D(bottom, top, prevTop, face);
                DrawTriangle3D(bottom, prevTop, prevBottom, face);
                DrawTriangle3D(bottom, bottomCentre, prevBottom, face);
                DrawTriangle3D(top, topCentre, prevTop, face);
            }
            else
            {
                DrawLine3D(bottom, top, colour);
                DrawLine3D(bottom, prevBottom, colour);
                DrawLine3D(top, prevTop, colour);
            }
            prevBottom = bottom;
            prevTop = top;
        }
    }
    GUARD_END;
}

void cRender::DrawPlane(_tPlane& plane, unsigned colour, float size)
{
    GUARD_BEGIN("cRender::DrawPlane");
    const tVect3 n = plane.normal;
    // For a unit normal this is the plane's point nearest the origin, since normal . p0 = d. The
    // square is centred there.
    const tVect3 p0 = plane.d * n;
    tVect3 reference = xAxis;
    // The cross product below vanishes when the reference is parallel to the normal. For a normal
    // of (1, 0, 0) the y axis is therefore taken instead of x.
    if (FastAbs(n | xAxis) > 0.99f)
        reference = FastAbs(n | yAxis) > 0.99f ? zAxis : yAxis;
    tVect3 u = n ^ reference;
    VectNor(u);
    tVect3 w = u ^ n;
    VectNor(w);
    const float s = size;
    // q0 and q1 are opposite corners, so both triangles share the diagonal between them. The
    // square's side is 2 * size.
    const tVect3 q0 = p0 - s * u - s * w, q1 = p0 + s * u + s * w, q2 = p0 + s * u - s * w, q3 = p0 - s * u + s * w;
    const unsigned face = DebugFaceColour(colour);
    DrawTriangle3D(q0, q2, q1, face);
    DrawTriangle3D(q0, q1, q3, face);
    // The faces went through this object, but the grid goes through the global renderer; without
    // one only the faces are drawn.
    if (!render)
        return;
    // Grid lines every 4 units in both directions, starting at -s and stopping short of s: size 10
    // gives offsets -10, -6, -2, 2 and 6.
    for (float t = -s; t < s; t += 4.0f)
    {
        render->DrawLine3D(p0 - s * u + t * w, p0 + s * u + t * w, colour);
        render->DrawLine3D(p0 + t * u - s * w, p0 + t * u + s * w, colour);
    }
    GUARD_END;
}

// Halves a triangle until depth 3, so a call at depth 0 draws 8 small ones. The edge from a to c
// must be the longest: the cube triangles pass a face diagonal there, and both recursive calls
// keep the order.
void cRender::DrawSR(tVect3& centre, tVect3& a, tVect3& b, tVect3& c, float radius, int depth, unsigned colour,
                     int wire)
{
    GUARD_BEGIN("cRender::DrawSR");
    if (depth >= 3)
    {
        if (wire)
        {
            DrawLine3D(a, b, colour);
            DrawLine3D(a, c, colour);
            DrawLine3D(c, b, colour);
        }
        else
            DrawTriangle3D(a, b, c, colour);
        return;
    }
    tVect3 p = SplitPoint(centre, a, c, radius);
    // Each half starts and ends with an old edge's endpoints and has the new point in the middle,
    // so that old edge is split next. The order also keeps the winding of the parent triangle.
    DrawSR(centre, b, p, a, radius, depth + 1, colour, wire);
    DrawSR(centre, c, p, b, radius, depth + 1, colour, wire);
    GUARD_END;
}

// The same subdivision as DrawSR, done in the local space of m. The matrix is applied only when
// drawing, so the split points stay on a true sphere even when m stretches it unevenly.
void cRender::DrawSRWorld(const m4x4& m, tVect3& centre, tVect3& a, tVect3& b, tVect3& c, float radius, int depth,
                          unsigned colour, int wire)
{
    GUARD_BEGIN("cRender::DrawSRWorld");
    if (depth >= 3)
    {
        if (wire)
        {
            DrawLine3DWorld(m, a, b, colour);
            DrawLine3DWorld(m, a, c, colour);
            DrawLine3DWorld(m, c, b, colour);
        }
        else
            DrawTriangle3DWorld(m, a, b, c, colour);
        return;
    }
    tVect3 p = SplitPoint(centre, a, c, radius);
    DrawSRWorld(m, centre, b, p, a, radius, depth + 1, colour, wire);
    DrawSRWorld(m, centre, c, p, b, radius, depth + 1, colour, wire);
    GUARD_END;
}

void cRender::DrawSphere(_tSphere& sphere, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawSphere");
    tVect3 c = sphere.centre;
    const float r = sphere.radius;
    // Culls by the sphere's bounding box before any subdivision is done; 0 means the box lies
    // wholly outside one of the camera's planes.
    if (!m_camera.BoxInView(tAABB(c.x - r, c.y - r, c.z - r, c.x + r, c.y + r, c.z + r), RENDER_PLANES_ALL))
        return;
    _tBox box;
    SphereCube(c, r, box);
    // Pass 0 fills the faces in the face colour and pass 1 draws the outlines in the full colour.
    // Twelve start triangles with 8 pieces each make 96 triangles, then 288 lines.
    for (int wire = 0; wire < 2; ++wire)
        for (const int* f : s_sphereFaces)
            DrawSR(c, box.corners[f[0]], box.corners[f[1]], box.corners[f[2]], r, 0,
                   wire ? colour : DebugFaceColour(colour), wire);
    GUARD_END;
}

// Draws a unit sphere at the local origin and lets m place, turn and stretch it. Unlike DrawSphere
// it makes no view test, so a shape out of view is still subdivided and pushed.
void cRender::DrawElipsoid(const m4x4& m, unsigned colour)
{
    GUARD_BEGIN("cRender::DrawElipsoid");
    tVect3 c(0.0f, 0.0f, 0.0f);
    _tBox box;
    SphereCube(c, 1.0f, box);
    for (int wire = 0; wire < 2; ++wire)
        for (const int* f : s_sphereFaces)
            DrawSRWorld(m, c, box.corners[f[0]], box.corners[f[1]], box.corners[f[2]], 1.0f, 0,
                        wire ? colour : DebugFaceColour(colour), wire);
    GUARD_END;
}
