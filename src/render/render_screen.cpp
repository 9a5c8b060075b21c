// Screen-space helpers: 2D clipping, viewports, gamma, and the transforms
// between screen, camera and world space.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "render/render.h"

// ---- clipping ------------------------------------------------------------------------------

void cRender::SetClippingRect(tRect<float>* rect)
{
    // A null rect resets the clip area to the full GetWidth() by GetHeight(). The flag below is
    // set either way, so passing null does not switch clipping off.
    if (rect)
        m_rClip = *rect;
    else
        m_rClip = tRect<float>(0.0f, 0.0f, GetWidth(), GetHeight());
    m_bClipping = 1;
}

namespace {
enum
{
    // Single bits, so that a corner can carry two of them: a point above and to the left gets 1 |
    // 4 = 5. ClipLine2D relies on this when it ands two codes.
    OUT_LEFT = 1,
    OUT_RIGHT = 2,
    OUT_TOP = 4,
    OUT_BOTTOM = 8,
};

// Returns 0 for a point inside. The right and bottom edges count as outside: with r spanning 0 to
// 640, x = 639.5 gets no bit but x = 640 gets OUT_RIGHT.
int OutCode(const tVect2& p, const tRect<float>& r)
{
    int code = p.x < r.left ? OUT_LEFT : (p.x >= r.right ? OUT_RIGHT : 0);
    code |= p.y < r.top ? OUT_TOP : (p.y >= r.bottom ? OUT_BOTTOM : 0);
    return code;
}

// Moves one end point by its own code only: x first, then y when still out.
void ClipEnd(tVect2& p, int code, const tRect<float>& r, float slope, bool vertical)
{
    // Sliding x to the edge also moves y along the line, so the tests below look at the new p.y.
    // An end that was out at the left and the top may already be back in range and then needs no
    // second move.
    if (code & (OUT_LEFT | OUT_RIGHT))
    {
        const float x = code & OUT_LEFT ? r.left : r.right;
        p.y += slope * (x - p.x);
        p.x = x;
    }
    if ((code & OUT_TOP) && p.y < r.top)
    {
        // The slope is not 0 here unless vertical is set: the ends of a level line share their top
        // or bottom bit, and ClipLine2D has already rejected such a pair. A vertical line keeps
        // its x, which avoids dividing by its zero slope.
        if (!vertical)
            p.x += (r.top - p.y) / slope;
        p.y = r.top;
    }
    else if ((code & OUT_BOTTOM) && p.y >= r.bottom)
    {
        if (!vertical)
            p.x += (r.bottom - p.y) / slope;
        p.y = r.bottom;
    }
}

// One Sutherland-Hodgman edge; inside(p) says which side is kept and
// cross(a, b) gives the crossing of the edge by the segment a-b.
template <class Inside, class Cross>
void ClipEdge(const tVect2* in, int count, tVect2* out, int& outCount, Inside inside, Cross cross)
{
    // The out array must not overlap in, because one input point can yield two output points and
    // the writes would overtake the reads. It needs room for 2 * count points.
    outCount = 0;
    if (count <= 0)
        return;
    // Starting from the last point makes the closing side of the polygon the first one tested. The
    // square (-1,0) (1,0) (1,1) (-1,1) cut at x >= 0 becomes (0,0) (1,0) (1,1) (0,1).
    tVect2 prev = in[count - 1];
    bool prevIn = inside(prev);
    for (int i = 0; i < count; ++i)
    {
        const tVect2 p = in[i];
        const bool pIn = inside(p);
        // The crossing is written before p itself, which keeps the points in their order around
        // the polygon.
        if (pIn != prevIn)
            out[outCount++] = cross(prev, p);
        if (pIn)
            out[outCount++] = p;
        prev = p;
        prevIn = pIn;
    }
}
}   // namespace

// Cuts the segment to m_rClip. Returns 1 with the remaining part in p1 and p2, or 0 with both left
// as they were. The work is done on copies sorted by x, so a is the left end.
int cRender::ClipLine2D(tVect2& p1, tVect2& p2)
{
    const bool swapped = p1.x > p2.x;
    tVect2 a = swapped ? p2 : p1;
    tVect2 b = swapped ? p1 : p2;
    const int codeA = OutCode(a, m_rClip);
    const int codeB = OutCode(b, m_rClip);
    if (!codeA && !codeB)
    {
        p1 = a;   // inside: the points stay in x order
        p2 = b;
        return 1;
    }
    // A shared bit means both ends lie beyond the same edge, so no part of the line can be
    // visible.
    if (codeA & codeB)
        return 0;
    // Below this x distance the division would give a huge or infinite slope, so the line is
    // treated as exactly vertical.
    const bool vertical = std::fabs(b.x - a.x) < 0.001f;
    const float slope = vertical ? 0.0f : (b.y - a.y) / (b.x - a.x);
    ClipEnd(a, codeA, m_rClip, slope, vertical);
    ClipEnd(b, codeB, m_rClip, slope, vertical);
    // Ends that have changed places show that the line passed a corner without touching the
    // rectangle. With a clip area of 0 to 10, the line (-5,5) to (5,-10) has slope -1.5: a moves
    // to (0,-2.5), b to about (-1.67,0), and 0 > -1.67 rejects it.
    if (a.x > b.x)
        return 0;
    // A cut line goes back in the caller's order, unlike the untouched line above, where p1
    // becomes the left point.
    p1 = swapped ? b : a;
    p2 = swapped ? a : b;
    return 1;
}

// Keeps points with x >= left. ClipEdge asks for a crossing only when a and b are on different
// sides, so b.x - a.x is not 0. For (-2,0) to (2,4) and l = 0 the crossing is y = 4 + 4 * (0 - 2)
// / 4 = 2.
void cRender::ClipPolyLeft(tVect2* in, int count, tVect2* out, int& outCount)
{
    const float l = m_rClip.left;
    ClipEdge(in, count, out, outCount, [l](const tVect2& p) { return p.x >= l; },
             [l](const tVect2& a, const tVect2& b) { return tVect2(l, b.y + (b.y - a.y) * (l - b.x) / (b.x - a.x)); });
}

// Points exactly on the right edge are kept here, whereas OutCode counts them as outside for
// lines.
void cRender::ClipPolyRight(tVect2* in, int count, tVect2* out, int& outCount)
{
    const float r = m_rClip.right;
    ClipEdge(in, count, out, outCount, [r](const tVect2& p) { return p.x <= r; },
             [r](const tVect2& a, const tVect2& b) { return tVect2(r, b.y + (b.y - a.y) * (r - b.x) / (b.x - a.x)); });
}

// Here y is fixed at the edge and x is interpolated; the two y values differ for the same reason
// as the x values in ClipPolyLeft.
void cRender::ClipPolyTop(tVect2* in, int count, tVect2* out, int& outCount)
{
    const float t = m_rClip.top;
    ClipEdge(in, count, out, outCount, [t](const tVect2& p) { return p.y >= t; },
             [t](const tVect2& a, const tVect2& b) { return tVect2(b.x + (b.x - a.x) * (t - b.y) / (b.y - a.y), t); });
}

void cRender::ClipPolyBottom(tVect2* in, int count, tVect2* out, int& outCount)
{
    const float bottom = m_rClip.bottom;
    ClipEdge(in, count, out, outCount, [bottom](const tVect2& p) { return p.y <= bottom; },
             [bottom](const tVect2& a, const tVect2& b) {
                 return tVect2(b.x + (b.x - a.x) * (bottom - b.y) / (b.y - a.y), bottom);
             });
}

// Clips in place against the four edges. The points array must have room for count + 4 entries,
// since up to that many are written back.
void cRender::ClipPoly(tVect2* points, int& count)
{
    GUARD_BEGIN("cRender::ClipPoly");
    if (count <= 0)
    {
        count = 0;
        return;
    }
    // Each edge can at most double the points (once per input point); the
    // scratch holds every stage, on the stack for the usual small polygons.
    constexpr int kStackPoints = 256;
    // Four edges that may each double the count give 2^4 = 16. A polygon of 16 points needs 256
    // entries and stays on the stack; 17 points need 272 and go to the heap.
    const size_t stagePoints = static_cast<size_t>(count) * 16;
    tVect2 stack[2 * kStackPoints];
    tVect2* scratch = stagePoints <= kStackPoints
                          ? stack
                          : static_cast<tVect2*>(cDebugSystem::SafeMalloc(2 * stagePoints * sizeof(tVect2)));
    tVect2* a = scratch;
    tVect2* b = scratch + (stagePoints <= kStackPoints ? kStackPoints : stagePoints);
    int n = 0, m = 0;
    // The stages alternate between the two halves, so none reads the buffer it writes. After four
    // of them the result is in b, which the copy below depends on.
    ClipPolyLeft(points, count, a, n);
    ClipPolyRight(a, n, b, m);
    ClipPolyTop(b, m, a, n);
    ClipPolyBottom(a, n, b, m);
    // A convex polygon gains at most one point per edge, 4 in total. A concave one can gain more;
    // it is then dropped with count 0 and the points array untouched.
    if (m > count + 4)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRender::ClipPoly: %d points clipped to %d do not fit\n", count, m);
        m = 0;
    }
    if (m)
        memcpy(static_cast<void*>(points), b, static_cast<size_t>(m) * sizeof(tVect2));
    count = m;
    if (scratch != stack)
        cDebugSystem::SafeFree(scratch);
    GUARD_END;
}

// ---- viewports -----------------------------------------------------------------------------------

void cRender::SetViewPort(float width, float height, int flag)
{
    GUARD_BEGIN("cRender::SetViewPort");
    SetViewPort(tRect<float>(0.0f, 0.0f, width, height), flag);
    GUARD_END;
}

void cRender::SetViewportRect(tRect<int>* rect)
{
    GUARD_BEGIN("cRender::SetViewportRect");
    // A null rect selects the whole current target.
    if (rect)
        SetViewPort(tRect<float>(static_cast<float>(rect->left), static_cast<float>(rect->top),
                                 static_cast<float>(rect->right), static_cast<float>(rect->bottom)),
                    1);
    else
        SetViewPort(tRect<float>(0.0f, 0.0f, GetTargetWidth(), GetTargetHeight()), 1);
    GUARD_END;
}

void cRender::GetViewportRect(tRect<int>& rect) const
{
    // The casts cut fractions off, so an edge at 639.9 is reported as 639.
    const tRect<float>& r = m_target.m_rect;
    rect = tRect<int>(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                      static_cast<int>(r.bottom));
}

// ---- gamma -------------------------------------------------------------------------------------------

void cRender::SetGamma(float r, float g, float b)
{
    // The values are only stored, in the order red, green, blue that BuildGammaRamp uses for its
    // channels.
    m_fGamma[0] = r;
    m_fGamma[1] = g;
    m_fGamma[2] = b;
}

void cRender::SetBrightness(float r, float g, float b)
{
    m_fBrightness[0] = r;
    m_fBrightness[1] = g;
    m_fBrightness[2] = b;
}

void cRender::SetContrast(float r, float g, float b)
{
    m_fContrast[0] = r;
    m_fContrast[1] = g;
    m_fContrast[2] = b;
}

void cRender::SetGammaDefaults()
{
    // These values make the ramp formula return its input x, so the ramp is a straight line: entry
    // 128 becomes 32767 and entry 255 becomes 65279.
    SetGamma(1.0f, 1.0f, 1.0f);
    SetContrast(1.0f, 1.0f, 1.0f);
    SetBrightness(0.0f, 0.0f, 0.0f);
}

namespace {
float Clamped(int value, int low, int high)
{
    return static_cast<float>(value < low ? low : (value > high ? high : value));
}

// Contrast of the 0-100 scale, and the gamma exponent's reciprocal above 50.
float ContrastScale(float g)
{
    // The two lines meet at 75, where both give 2. Sample values: 0 gives -1, 25 gives 0, 50 gives
    // 1 and 100 gives 6.
    return g <= 75.0f ? 0.04f * (g - 25.0f) : 2.0f + 0.16f * (g - 75.0f);
}
}   // namespace

void cRender::SetGamma(int value)
{
    const float g = Clamped(value, 0, 100);
    // Both branches give 1 at 50, so the scale has no jump there. The divisor stays at 0.5 or
    // above: 0 gives an exponent of 2, 50 gives 1 and 100 gives 1/6. Smaller exponents brighten
    // the middle tones.
    const float a = g < 50.0f ? 0.5f + 0.01f * g : ContrastScale(g);
    const float gamma = 1.0f / a;
    SetGamma(gamma, gamma, gamma);
}

void cRender::SetContrast(int value)
{
    const float c = ContrastScale(Clamped(value, 0, 100));
    SetContrast(c, c, c);
}

void cRender::SetBrightness(int value)
{
    // The neutral setting is 50 here too, but the range runs to 200: 0 gives -0.5, 50 gives 0 and
    // 200 gives 1.5.
    const float b = 0.01f * (Clamped(value, 0, 200) - 50.0f);
    SetBrightness(b, b, b);
}

void cRender::BuildGammaRamp(tRenderGammaRamp& ramp) const
{
    uint16_t* channels[3] = {ramp.red, ramp.green, ramp.blue};
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float x = static_cast<float>(i) / 256.0f;
            // Contrast scales the distance from mid grey: the value is moved to -1..1, multiplied,
            // and moved back. Brightness is added last, so contrast does not scale it.
            float v = (m_fContrast[c] * ((std::pow(x, m_fGamma[c]) - 0.5f) * 2.0f) + 1.0f) * 0.5f + m_fBrightness[c];
            // The clamp must come before the cast, because converting a float outside the uint16_t
            // range is undefined.
            v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;   // NaN counts as 0
            channels[c][i] = static_cast<uint16_t>(v * 65535.0f);
        }
    }
}

// ---- transforms -----------------------------------------------------------------------------------------

tVect3 cRender::ScreenToCamera(float x, float y, float z) const
{
    const float w = GetWidth();
    const float h = GetHeight();
    // The pixel becomes an offset from the screen centre, with y turned upwards. In perspective
    // the offset grows with depth: on a 640 x 480 screen with both multipliers 1, pixel (0,0) at z
    // = 10 gives (-10, 10, 10). Otherwise z does not affect x and y.
    if (m_camera.GetProjectionType() == RENDER_CAMERA_PERSPECTIVE)
        return tVect3(z * ((x / w - 0.5f) * m_camera.GetZMullX()) * 2.0f,
                      z * ((0.5f - y / h) * m_camera.GetZMullY()) * 2.0f, z);
    return tVect3((x / w - 0.5f) * m_camera.GetWidth(), (0.5f - y / h) * m_camera.GetHeight(), z);
}

void cRender::Transform2dTo3dCameraSpace(const tVect3& screen, tVect3& out) const
{
    out = ScreenToCamera(screen.x, screen.y, screen.z);
}

void cRender::Transform2dTo3dCameraSpace(float x, float y, tVect3& out) const
{
    // Without a given depth the point is placed 0.5 beyond the near distance.
    out = ScreenToCamera(x, y, m_camera.GetZNear() + 0.5f);
}

void cRender::Transform2dTo3dWorldSpace(const tVect3& screen, tVect3& out) const
{
    VectMul4x4(ScreenToCamera(screen.x, screen.y, screen.z), m_camera.GetInvViewMatrix(), out);
}

void cRender::Transform2dTo3dWorldSpace(float x, float y, tVect3& out) const
{
    VectMul4x4(ScreenToCamera(x, y, m_camera.GetZNear() + 0.5f), m_camera.GetInvViewMatrix(), out);
}

void cRender::Transform3dTo2dCameraSpace(const tVect3& p, float& x, float& y) const
{
    const float w = GetWidth();
    const float h = GetHeight();
    if (m_camera.GetProjectionType() == RENDER_CAMERA_PERSPECTIVE)
    {
        // The inverse of ScreenToCamera: the point (-10, 10, 10) of its example returns to pixel
        // (0,0). The caller must keep p.z away from 0; a negative p.z gives a position mirrored
        // through the screen centre.
        x = p.x * (w / (2.0f * m_camera.GetZMullX())) / p.z + w / 2.0f;
        y = h / 2.0f - (h / (2.0f * m_camera.GetZMullY())) * p.y / p.z;
    }
    else
    {
        x = (p.x / m_camera.GetWidth() + 0.5f) * w;
        y = (0.5f - p.y / m_camera.GetHeight()) * h;
    }
}

void cRender::Transform3dTo2dCameraSpace(const tVect3& p, tVect2& out) const
{
    Transform3dTo2dCameraSpace(p, out.x, out.y);
}

void cRender::Transform3dTo2dWorldSpace(const tVect3& p, float& x, float& y) const
{
    // The view matrix takes the point into camera space first, since the projection expects depth
    // in z.
    tVect3 camera;
    VectMul4x4(p, m_camera.GetViewMatrix(), camera);
    Transform3dTo2dCameraSpace(camera, x, y);
}

void cRender::Transform3dTo2dWorldSpace(const tVect3& p, tVect2& out) const
{
    Transform3dTo2dWorldSpace(p, out.x, out.y);
}

void cRender::GetRayWorldSpace(float x, float y, tVect3& direction) const
{
    tVect3 world;
    Transform2dTo3dWorldSpace(x, y, world);
    // The ray runs from the camera position through the pixel's point just beyond the near
    // distance; normalizing removes that distance from the result.
    direction = world - m_camera.GetPosition();
    VectNor(direction);
}
