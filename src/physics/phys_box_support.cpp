#include "physics/phys_box_support.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "math/constants.h"

namespace {

bool InsideGrown(const _tBox& box, const tVect3& p, float grow)
{
    const tVect3 d = p - box.centre;
    for (int k = 0; k < 3; ++k)
    {
        if (std::fabs(Dot(d, box.axes.Row(k))) > box.half[k] + grow)
            return false;
    }
    return true;
}

void AddCornersInside(const _tBox& from, const _tBox& into, _tColision& col, int& n)
{
    for (int i = 0; i < 8 && n < COLISION_MAX_POINTS; ++i)
        if (InsideGrown(into, from.corners[i], BOX_SUPPORT_TOLERANCE))
            col.points[n++] = from.corners[i];
}

// The corner pairs of a box's twelve edges (corners differ in one sign).
constexpr int kEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 3}, {1, 2},
                               {4, 7}, {5, 6}, {0, 1}, {3, 2}, {4, 5}, {7, 6}};

// A face lies on another when their normals are within 5.7 degrees, and an
// edge lies in the face when within as much of the contact plane.
constexpr float kFlatOn = 0.995f;
constexpr float kInPlane = 0.1f;
// cos 45 degrees: a pair normal within this of vertical is a box lying on
// another.
constexpr float kLyingNormalY = 0.70710677f;

// 1 when one axis of the box lies along n: a face of it lies across n.
bool FaceAcross(const _tBox& box, const tVect3& n)
{
    for (int k = 0; k < 3; ++k)
        if (std::fabs(Dot(box.axes.Row(k), n)) > kFlatOn)
            return true;
    return false;
}

// Support points closer than this to one already taken add nothing, m.
constexpr float kSamePoint = 1.5f * BOX_SUPPORT_TOLERANCE;

// Where the edges of from enter and leave into (grown by the tolerance):
// the ends of the patch's sides that no corner marks, as where two faces
// lying on one another overlap corner past corner.
void AddEdgeCrossings(const _tBox& from, const _tBox& into, _tColision& col, int& n)
{
    for (const auto& e : kEdges)
    {
        const tVect3 a = from.corners[e[0]], d = from.corners[e[1]] - a;
        // Only the sides of the face that lies on the other box.
        if (std::fabs(Dot(d, col.normal)) > kInPlane * VectLen(d))
            continue;
        float t0 = 0.0f, t1 = 1.0f;
        for (int k = 0; k < 3 && t0 <= t1; ++k)
        {
            const tVect3 axis = into.axes.Row(k);
            const float p = Dot(a - into.centre, axis), v = Dot(d, axis);
            const float lim = into.half[k] + BOX_SUPPORT_TOLERANCE;
            if (std::fabs(v) < 1e-9f)
            {
                if (std::fabs(p) > lim)
                    t1 = -1.0f;
                continue;
            }
            float lo = (-lim - p) / v, hi = (lim - p) / v;
            if (lo > hi)
                std::swap(lo, hi);
            t0 = std::max(t0, lo);
            t1 = std::min(t1, hi);
        }
        if (t0 > t1)
            continue;
        for (const float t : {t0, t1})
        {
            if (t <= 0.0f || t >= 1.0f || n >= COLISION_MAX_POINTS)
                continue;
            const tVect3 q = a + t * d;
            bool known = false;
            for (int i = 0; i < n && !known; ++i)
                known = VectLenSquared(col.points[i] - q) < kSamePoint * kSamePoint;
            if (!known)
                col.points[n++] = q;
        }
    }
}

struct tFlat
{
    float x, y;
};

float Turn(const tFlat& o, const tFlat& a, const tFlat& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The point of segment a-b nearest p.
tFlat NearestOnSegment(const tFlat& a, const tFlat& b, const tFlat& p)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = std::min(1.0f, std::max(0.0f, t));
    return {a.x + t * dx, a.y + t * dy};
}

// The point of the convex hull of pts (n >= 1, reordered) nearest p.
tFlat NearestInHull(tFlat* pts, int n, const tFlat& p)
{
    std::sort(pts, pts + n, [](const tFlat& a, const tFlat& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Andrew's monotone chain, counter-clockwise.
    tFlat hull[2 * COLISION_MAX_POINTS];
    int k = 0;
    for (int i = 0; i < n; ++i)
    {
        while (k >= 2 && Turn(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f)
            --k;
        hull[k++] = pts[i];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; --i)
    {
        while (k >= lower && Turn(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f)
            --k;
        hull[k++] = pts[i];
    }
    const int m = k > 1 ? k - 1 : 1;   // the last repeats the first
    bool inside = m >= 3;
    for (int i = 0; inside && i < m; ++i)
        inside = Turn(hull[i], hull[(i + 1) % m], p) >= 0.0f;
    if (inside)
        return p;
    tFlat best = hull[0];
    float bestD = INFINITY;
    for (int i = 0; i < m; ++i)
    {
        const tFlat q = NearestOnSegment(hull[i], hull[(i + 1) % m], p);
        const float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        if (d < bestD)
        {
            bestD = d;
            best = q;
        }
    }
    return best;
}

} // namespace

void BoxPairSupport(const _tBox& a, const _tBox& b, _tColision& col, int edgeOnFace)
{
    int n = 0;
    AddCornersInside(a, b, col, n);
    AddCornersInside(b, a, col, n);
    // A box lying on another overlaps it over a patch whose corners need
    // not be box corners (two boxes offset both ways, or turned about the
    // normal): where the faces' sides cross the other box completes it.
    // Three corners leave out the fourth, where two sides cross.
    // Boxes side by side keep their corners (what pushes them reads them).
    const bool lying = std::fabs(col.normal.y) > kLyingNormalY;
    const bool faceA = FaceAcross(a, col.normal), faceB = FaceAcross(b, col.normal);
    if (n < 4 && lying && faceA && faceB)
    {
        AddEdgeCrossings(a, b, col, n);
        AddEdgeCrossings(b, a, col, n);
    }
    else if (edgeOnFace && n < 4 && lying && faceA != faceB)
    {
        // An edge lying across the other's face (a box standing on its
        // edge, or a face lying on a ridge) touches it along the part of
        // the edge the face covers, the incident edge clipped to the
        // reference face: where the edge leaves the face stands for an end
        // no corner marks. With the one corner inside alone, the support
        // went from one end of the edge to the other as the box rocked, and
        // each step's answer turned the box about another end.
        AddEdgeCrossings(faceA ? b : a, faceA ? a : b, col, n);
    }
    col.nPoints = static_cast<int8_t>(n);
}

void SupportCentreAsPoint(_tColision& col)
{
    if (col.nPoints <= 0)
        return;
    tVect3 sum = nullVect;
    for (int i = 0; i < col.nPoints; i++)
        sum += col.points[i];
    col.point = sum / float(col.nPoints);
}

tVect3 SupportPointUnder(const _tColision& col, const tVect3& centre, const tVect3& n)
{
    const int count = std::min<int>(col.nPoints, COLISION_MAX_POINTS);
    if (count < 1)
        return col.point;
    // Two directions across n.
    const tVect3 u = Unit(std::fabs(n.x) < 0.6f ? Cross(n, tVect3(1, 0, 0)) : Cross(n, tVect3(0, 1, 0)));
    const tVect3 v = Cross(n, u);
    tFlat pts[COLISION_MAX_POINTS];
    for (int i = 0; i < count; ++i)
    {
        const tVect3 d = col.points[i] - col.point;
        pts[i] = {Dot(d, u), Dot(d, v)};
    }
    const tVect3 c = centre - col.point;
    const tFlat q = NearestInHull(pts, count, {Dot(c, u), Dot(c, v)});
    return col.point + q.x * u + q.y * v;
}

namespace {

// The axis of b most along n, signed to point along n, and its half extent.
int FaceAlong(const tBoxFrame& b, const tVect3& n, tVect3& axis)
{
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(Dot(b.axis[i], n)) > std::fabs(Dot(b.axis[k], n)))
            k = i;
    axis = Dot(b.axis[k], n) < 0.0f ? -b.axis[k] : b.axis[k];
    return k;
}

// The face of b across n on side `up`: its outward axis, the axis's part
// along n and the face's distance from the centre. It is the same for every
// point of a patch.
struct tFaceAcross
{
    tVect3 centre, axis;
    float along, half;
};

tFaceAcross FaceOn(const tBoxFrame& b, const tVect3& n, bool up)
{
    tFaceAcross f;
    const int k = FaceAlong(b, n, f.axis);
    if (!up)
        f.axis = -f.axis;
    f.centre = b.centre;
    f.along = Dot(f.axis, n);
    f.half = b.half[k];
    return f;
}

// How far along n from p the face lies.
float FaceHeight(const tFaceAcross& f, const tVect3& p)
{
    if (std::fabs(f.along) < 1e-6f)
        return 0.0f;
    return (f.half - Dot(f.axis, p - f.centre)) / f.along;
}

} // namespace

float FaceGap(const tBoxFrame& top, const tBoxFrame& under, const tVect3& n, const tVect3& p)
{
    return FaceHeight(FaceOn(top, n, false), p) - FaceHeight(FaceOn(under, n, true), p);
}

void KeepTouchingSupport(const tBoxFrame& top, const tBoxFrame& under, const tVect3& n, _tColision& col)
{
    const int count = std::min<int>(col.nPoints, COLISION_MAX_POINTS);
    if (count < 1)
        return;
    float gap[COLISION_MAX_POINTS];
    float least = INFINITY;
    for (int i = 0; i < count; ++i)
    {
        gap[i] = FaceGap(top, under, n, col.points[i]);
        least = std::min(least, gap[i]);
    }
    int kept = 0;
    tVect3 sum = nullVect;
    for (int i = 0; i < count; ++i)
        if (gap[i] <= least + BOX_TOUCH_SLOP)
        {
            sum += col.points[i];
            col.points[kept++] = col.points[i];
        }
    col.nPoints = static_cast<int8_t>(kept);
    col.point = sum / float(kept);
}

int SpanningPoints(const _tColision& col, const tVect3& n, int pick[4])
{
    const int count = std::min<int>(col.nPoints, COLISION_MAX_POINTS);
    if (count <= 4)
    {
        for (int i = 0; i < count; ++i)
            pick[i] = i;
        return std::max(count, 0);
    }
    // The part of d across n.
    const auto across = [&](const tVect3& d) { return d - Dot(d, n) * n; };
    tVect3 mean = nullVect;
    for (int i = 0; i < count; ++i)
        mean += col.points[i];
    mean = mean / float(count);
    // The index of the largest score(i), ties to the first.
    const auto most = [&](auto score) {
        int best = 0;
        float top = score(0);
        for (int i = 1; i < count; ++i)
        {
            const float s = score(i);
            if (s > top)
            {
                top = s;
                best = i;
            }
        }
        return best;
    };
    const int a = most([&](int i) { return VectLenSquared(across(col.points[i] - mean)); });
    const tVect3 pa = col.points[a];
    const int b = most([&](int i) { return VectLenSquared(across(col.points[i] - pa)); });
    const tVect3 ab = col.points[b] - pa;
    // Twice the signed area of the triangle a, b, p seen along n.
    const auto area = [&](int i) { return Dot(Cross(ab, col.points[i] - pa), n); };
    // Points closer than a millimetre, and triangles thinner than that
    // over the patch's length, add nothing.
    const float len = std::sqrt(VectLenSquared(across(ab)));
    pick[0] = a;
    if (len < 1e-3f)
        return 1;
    pick[1] = b;
    const int c = most([&](int i) { return std::fabs(area(i)); });
    const float side = area(c);
    if (std::fabs(side) < 1e-3f * len)
        return 2;
    pick[2] = c;
    const int d = most([&](int i) { return side > 0.0f ? -area(i) : area(i); });
    const float other = side > 0.0f ? -area(d) : area(d);
    if (other < 1e-3f * len)
        return 3;
    pick[3] = d;
    return 4;
}
