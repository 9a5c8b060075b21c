// Contact tests of oriented boxes against planes and against each other.
#include <cfloat>
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/contact.h"

int BoxVsPlane(_tBox& box, const _tPlane& plane, _tColision& col, int update)
{
    GUARD_BEGIN("BoxVsPlane");
    if (update)
        TransformBox(box);
    col.depth = 0.0f;
    for (int i = 0; i < 8; i++)
        col.points[i] = nullVect;
    float pen[8];
    int count = 0;
    for (int i = 0; i < 8; i++)
    {
        pen[i] = plane.d - Dot(plane.normal, box.corners[i]);
        if (pen[i] > 0.0f)
        {
            col.points[count++] = box.corners[i];
            if (pen[i] > col.depth)
                col.depth = pen[i];
        }
    }
    col.edgeContact = 0;
    col.faceContact = 0;
    if (!count)
        return 0;
    col.nPoints = static_cast<int8_t>(count);

    // The corners level with the deepest one: an edge or a face lying on the plane.
    tVect3 sum = nullVect;
    int deepest = 0;
    for (int i = 0; i < 8; i++)
    {
        if (col.depth - pen[i] <= 0.001f)
        {
            sum += box.corners[i];
            deepest++;
        }
    }
    col.edgeContact = deepest == 2;
    col.faceContact = deepest == 3 || deepest == 4;
    col.point = sum / static_cast<float>(deepest);
    col.normal = plane.normal;
    return 1;
    GUARD_END;
}

int SegmentClosestParams(float& s, float& t, const tVect3& p1, const tVect3& d1, const tVect3& p2, const tVect3& d2)
{
    const tVect3 r = p1 - p2;
    const float a = Dot(d1, d1);
    const float b = Dot(d1, d2);
    const float c = Dot(d2, d2);
    const float d = Dot(d1, r);
    const float e = Dot(d2, r);
    const float denom = a * c - b * b;
    if (denom <= 0.0f)
    {
        s = t = 0.0f;
        return 0;
    }
    s = (b * e - c * d) / denom;
    t = (a * e - b * d) / denom;
    return 1;
}

int EdgeNormalCheck(const tVect3& n, const tVect3& a1, const tVect3& a2, const tVect3& b1, const tVect3& b2)
{
    const int a = std::fabs(Dot(a1, n)) > 0.7f || std::fabs(Dot(a2, n)) > 0.7f;
    const int b = std::fabs(Dot(b1, n)) > 0.7f || std::fabs(Dot(b2, n)) > 0.7f;
    return !(a && b);
}

namespace {

// An axis must beat the best so far by more than this to replace it, so the
// contact's face does not flip between two nearly equal ones.
constexpr float BOX_HYSTERESIS = 0.01f;
// Overlaps at or below this mean the boxes are apart or only touch. Any
// overlap is a contact: boxes that met only once a centimetre deep sank into
// each other every other step and were pushed out the next, so a stack of
// them never came to rest.
constexpr float BOX_TOUCH = 0.0f;
// Edge pairs whose cross product has a squared length at or below this
// (within about 6 degrees of parallel) never give the contact; they are
// still tested for separation, which the face axes alone miss by up to a
// few percent of the box size, unless they are parallel to within
// BOX_DEGENERATE_EDGES, where the face axes separate all but a sliver.
constexpr float BOX_PARALLEL_EDGES = 0.01f;
constexpr float BOX_DEGENERATE_EDGES = 1e-6f;
// Closest points this near an edge's end do not make an edge contact.
constexpr float BOX_EDGE_END = 0.01f;

// The two axes after i in cyclic order.
inline int Next(int i) { return i == 2 ? 0 : i + 1; }
inline int Prev(int i) { return i == 0 ? 2 : i - 1; }

struct tBoxPair
{
    tVect3 a[3], b[3];    // axes of A and B
    float ha[3], hb[3];   // half extents
    tVect3 t;             // B's centre - A's centre
    float r[3][3];        // a[i] . b[j]
    float ar[3][3];       // |r[i][j]|
    float ta[3], tb[3];   // t in A's and B's axes
};

// Offset from a box's centre to its edge parallel to axis k that lies
// farthest along dir (the two other axes taken with the signs of dir).
inline tVect3 EdgeOffset(const tVect3 axes[3], const float half[3], int k, const tVect3& dir)
{
    const int k1 = Next(k), k2 = Prev(k);
    const float s1 = Dot(axes[k1], dir) > 0.0f ? half[k1] : -half[k1];
    const float s2 = Dot(axes[k2], dir) > 0.0f ? half[k2] : -half[k2];
    return s1 * axes[k1] + s2 * axes[k2];
}

// The contact of edge pair (i, j): the point of A's edge nearest B's edge
// and the normal between them. 0 when the nearest points fall near or off
// an edge's end.
int EdgeContact(const tBoxPair& p, const tVect3& centreA, const tVect3& centreB, int i, int j, _tColision& col)
{
    tVect3 l = Cross(p.a[i], p.b[j]);
    if (Dot(l, p.t) <= 0.0f)
        l = -l;   // now toward B
    const tVect3 startA = centreA + EdgeOffset(p.a, p.ha, i, l) - p.ha[i] * p.a[i];
    const tVect3 dirA = (2.0f * p.ha[i]) * p.a[i];
    const tVect3 startB = centreB + EdgeOffset(p.b, p.hb, j, -l) - p.hb[j] * p.b[j];
    const tVect3 dirB = (2.0f * p.hb[j]) * p.b[j];
    float s, t;
    if (!SegmentClosestParams(s, t, startA, dirA, startB, dirB))
        return 0;
    if (s < BOX_EDGE_END || s > 1.0f - BOX_EDGE_END || t < BOX_EDGE_END || t > 1.0f - BOX_EDGE_END)
        return 0;
    const tVect3 point = startA + s * dirA;
    tVect3 normal = startB + t * dirB - point;
    // Edges that cross exactly give no direction of their own: use the axis.
    if (!VectNor(normal))
        normal = Unit(l);
    if (Dot(normal, p.t) < 0.0f)
        normal = -normal;
    // A normal across both edges lies in the plane of A's two other axes and
    // in that of B's, so it runs along (within 0.7) one of each pair; one
    // that does not has lost its direction to rounding.
    if (EdgeNormalCheck(normal, p.a[Next(i)], p.a[Prev(i)], p.b[Next(j)], p.b[Prev(j)]))
        return 0;
    col.point = point;
    col.normal = normal;
    return 1;
}

// Squared length of a[i] x b[j] as two entries of r: the other two rows of
// column j, except for the first pair, which takes the other two columns of row 0.
inline float EdgeAxisLengthSq(const float r[3][3], int i, int j)
{
    if (i == 0 && j == 0)
        return r[0][1] * r[0][1] + r[0][2] * r[0][2];
    const int i1 = Next(i), i2 = Prev(i);
    return r[i1][j] * r[i1][j] + r[i2][j] * r[i2][j];
}

} // namespace

int BoxVsBox(const _tBox& boxA, const _tBox& boxB, const tVect3&, const tVect3&, _tColision& col, int)
{
    GUARD_BEGIN("BoxVsBox");
    col.depth = FLT_MAX;

    tBoxPair p;
    p.t = boxB.centre - boxA.centre;
    for (int i = 0; i < 3; i++)
    {
        p.a[i] = boxA.axes.Row(i);
        p.b[i] = boxB.axes.Row(i);
        p.ha[i] = boxA.half[i];
        p.hb[i] = boxB.half[i];
    }
    for (int i = 0; i < 3; i++)
    {
        p.ta[i] = Dot(p.t, p.a[i]);
        p.tb[i] = Dot(p.t, p.b[i]);
        for (int j = 0; j < 3; j++)
        {
            p.r[i][j] = Dot(p.a[i], p.b[j]);
            p.ar[i][j] = std::fabs(p.r[i][j]);
        }
    }

    // Overlap along each candidate axis: 0-2 A's faces, 3-5 B's faces,
    // 6 + 3i + j the edge pair a[i] x b[j]. Axes not tested keep MATH_UNSET.
    float depth[15];
    int best = -1;
    float bestDepth = FLT_MAX;
    int tested = 0;
    auto consider = [&](int axis, float d) {
        depth[axis] = d;
        tested++;
        if (d < bestDepth - BOX_HYSTERESIS)
        {
            best = axis;
            bestDepth = d;
        }
        return d > BOX_TOUCH;
    };
    for (int i = 0; i < 3; i++)
        if (!consider(i, p.ha[i] + p.hb[0] * p.ar[i][0] + p.hb[1] * p.ar[i][1] + p.hb[2] * p.ar[i][2] - std::fabs(p.ta[i])))
            return 0;
    for (int j = 0; j < 3; j++)
        if (!consider(3 + j, p.hb[j] + p.ha[0] * p.ar[0][j] + p.ha[1] * p.ar[1][j] + p.ha[2] * p.ar[2][j] - std::fabs(p.tb[j])))
            return 0;
    for (int i = 0; i < 3; i++)
    {
        const int i1 = Next(i), i2 = Prev(i);
        for (int j = 0; j < 3; j++)
        {
            const int axis = 6 + 3 * i + j;
            const float lenSq = EdgeAxisLengthSq(p.r, i, j);
            if (lenSq <= BOX_DEGENERATE_EDGES)
            {
                depth[axis] = MATH_UNSET;
                continue;
            }
            const int j1 = Next(j), j2 = Prev(j);
            const float ra = p.ha[i1] * p.ar[i2][j] + p.ha[i2] * p.ar[i1][j];
            const float rb = p.hb[j1] * p.ar[i][j2] + p.hb[j2] * p.ar[i][j1];
            const float tl = p.ta[i2] * p.r[i1][j] - p.ta[i1] * p.r[i2][j];
            const float d = (ra + rb - std::fabs(tl)) / std::sqrt(lenSq);
            if (lenSq <= BOX_PARALLEL_EDGES)
            {
                depth[axis] = MATH_UNSET;
                if (d <= BOX_TOUCH)
                    return 0;
            }
            else if (!consider(axis, d))
                return 0;
        }
    }

    // Contact along the best axis; a rejected edge pair hands over to the
    // next best axis.
    for (int attempt = 0; attempt < tested; attempt++)
    {
        col.depth = depth[best];
        if (best < 3)
        {
            // A's face: B's vertex deepest in A.
            const int i = best;
            tVect3 offset = nullVect;
            for (int j = 0; j < 3; j++)
                offset += (p.r[i][j] > 0.0f ? p.hb[j] : -p.hb[j]) * p.b[j];
            const int ahead = p.ta[i] > 0.0f;
            col.normal = ahead ? p.a[i] : -p.a[i];
            col.point = ahead ? boxB.centre - offset : boxB.centre + offset;
            return 1;
        }
        if (best < 6)
        {
            // B's face: A's vertex deepest in B.
            const int j = best - 3;
            tVect3 offset = nullVect;
            for (int i = 0; i < 3; i++)
                offset += (p.r[i][j] > 0.0f ? p.ha[i] : -p.ha[i]) * p.a[i];
            const int ahead = p.tb[j] > 0.0f;
            col.normal = ahead ? p.b[j] : -p.b[j];
            col.point = ahead ? boxA.centre + offset : boxA.centre - offset;
            return 1;
        }
        if (EdgeContact(p, boxA.centre, boxB.centre, (best - 6) / 3, (best - 6) % 3, col))
            return 1;
        depth[best] = MATH_UNSET;
        best = 0;
        for (int k = 1; k < 15; k++)
            if (depth[k] < depth[best] - BOX_HYSTERESIS)
                best = k;
        if (depth[best] >= MATH_UNSET)
            return 0;
    }
    return 0;
    GUARD_END;
}
