#include "physics/phys_box_support.h"

#include <algorithm>
#include <cmath>

#include "math/constants.h"

namespace {

bool InsideGrown(const _tBox& box, const tVect3& p, float grow)
{
    const tVect3 d = p - box.centre;
    for (int k = 0; k < 3; ++k)
    {
        const tVect3 axis(box.axes.m[k][0], box.axes.m[k][1], box.axes.m[k][2]);
        if (std::fabs(Dot(d, axis)) > box.half[k] + grow)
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

void BoxPairSupport(const _tBox& a, const _tBox& b, _tColision& col)
{
    int n = 0;
    AddCornersInside(a, b, col, n);
    AddCornersInside(b, a, col, n);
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
    if (count < 3)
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
