// Box overlap by GJK (phys_box_overlap.h).
#include "physics/phys_box_overlap.h"

#include <cmath>

#include "core/guard.h"

namespace {

// The simplex and Johnson's caches.
struct tGjkState
{
    int bits;        // points kept
    int allBits;     // kept points and the new one
    int last;        // index of the new point
    int lastBit;
    tVect3 y[4];     // points of the difference a - b
    tVect3 p[4];     // support points on a, box frame
    tVect3 q[4];     // support points on b, box frame
    // Symmetric dot products of the points in y. Only entries between kept points and the newest
    // are current; the rest may be stale.
    float dp[4][4];
    // det[subset][i] is the unnormalised weight of point i in that subset; divided by the subset's
    // sum it is a barycentric coordinate. Subsets without the newest point keep their values from
    // earlier rounds, so a kept point must stay in its slot.
    float det[16][4];
    int iterations;
};

tGjkState g_gjk = {};

// The subsets by growing size, so a subset's smaller parts come first.
const int kGjkSubsetsBySize[15] = {1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15};

const int kGjkMaxIterations = 100;
// Compared with squared lengths, so it stands for a length of 1e-7.
const float kGjkTouching = 1e-14f;

// The support point of the box in the world direction d, in the box's frame.
tVect3 GjkSupportLocal(const _tBox& box, const tVect3& d)
{
    tVect3 l;
    for (int i = 0; i < 3; ++i)
    {
        const tVect3 axis(box.axes.m[i][0], box.axes.m[i][1], box.axes.m[i][2]);
        // A zero dot product takes the positive side, so a direction square to a face still gives
        // one definite corner. d need not be a unit vector.
        l[i] = Dot(d, axis) >= 0.0f ? box.half[i] : -box.half[i];
    }
    return l;
}

tVect3 GjkToWorld(const _tBox& box, const tVect3& l)
{
    tVect3 w = box.centre;
    for (int i = 0; i < 3; ++i)
        w += l[i] * tVect3(box.axes.m[i][0], box.axes.m[i][1], box.axes.m[i][2]);
    return w;
}

// Only rotates: a direction goes in as it is, a point needs the box centre subtracted first.
tVect3 GjkToLocal(const _tBox& box, const tVect3& w)
{
    const tVect3 r = w;
    return tVect3(Dot(r, tVect3(box.axes.m[0][0], box.axes.m[0][1], box.axes.m[0][2])),
                  Dot(r, tVect3(box.axes.m[1][0], box.axes.m[1][1], box.axes.m[1][2])),
                  Dot(r, tVect3(box.axes.m[2][0], box.axes.m[2][1], box.axes.m[2][2])));
}

int GjkFinite(const tVect3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? 1 : 0;
}

}

void ComputeDet()
{
    tGjkState& s = g_gjk;
    const int l = s.last;
    for (int i = 0; i < 4; ++i)
        if (s.bits & (1 << i))
            s.dp[i][l] = s.dp[l][i] = Dot(s.y[i], s.y[l]);
    s.dp[l][l] = Dot(s.y[l], s.y[l]);
    for (int subset : kGjkSubsetsBySize)
    {
        if (!(subset & s.lastBit) || (subset & ~s.allBits))
            continue;
        if (subset == s.lastBit)
        {
            s.det[subset][l] = 1.0f;
            continue;
        }
        for (int j = 0; j < 4; ++j)
        {
            if (!(subset & (1 << j)))
                continue;
            // Johnson's recursion over the subset without j, measured from
            // its lowest point k.
            const int rest = subset & ~(1 << j);
            int k = 0;
            while (!(rest & (1 << k)))
                ++k;
            // With y0 = (2,0,0) and y1 = (-1,0,0), subset 3 gets det[1] = 4 + 2 = 6 and det[0] = 1
            // + 2 = 3; the weighted point (3 * 2 - 6 * 1) / 9 is the origin, which lies between
            // them.
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
                if (rest & (1 << i))
                    sum += s.det[rest][i] * (s.dp[i][k] - s.dp[i][j]);
            s.det[subset][j] = sum;
        }
    }
}

// Each member must have a positive weight, and each other known point must get none when added.
// The subset must hold the newest point, since only those determinants were refreshed this round.
int IsValidSubset(int subset)
{
    const tGjkState& s = g_gjk;
    for (int i = 0; i < 4; ++i)
    {
        const int bit = 1 << i;
        if (!(s.allBits & bit))
            continue;
        if (subset & bit)
        {
            if (!(s.det[subset][i] > 0.0f))
                return 0;
        }
        else if (s.det[subset | bit][i] > 0.0f)
            return 0;
    }
    return 1;
}

int ComputeVector(int subset, tVect3& v)
{
    const tGjkState& s = g_gjk;
    float sum = 0.0f;
    tVect3 r(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        if (subset & (1 << i))
        {
            sum += s.det[subset][i];
            r += s.det[subset][i] * s.y[i];
        }
    if (!(sum > 0.0f))
        return 0;
    r = r / sum;
    if (!GjkFinite(r))
        return 0;
    v = r;
    return 1;
}

int ComputePoints(int subset, tVect3& pointA, tVect3& pointB)
{
    const tGjkState& s = g_gjk;
    float sum = 0.0f;
    tVect3 a(0.0f, 0.0f, 0.0f), b(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        if (subset & (1 << i))
        {
            sum += s.det[subset][i];
            a += s.det[subset][i] * s.p[i];
            b += s.det[subset][i] * s.q[i];
        }
    if (!(sum > 0.0f))
        return 0;
    a = a / sum;
    b = b / sum;
    if (!GjkFinite(a) || !GjkFinite(b))
        return 0;
    pointA = a;
    pointB = b;
    return 1;
}

int Closest(tVect3& v)
{
    tGjkState& s = g_gjk;
    ComputeDet();
    // Counting down from the mask visits its subsets, itself first: for bits 5 that is 5, 4, 1,
    // while 3 and 2 are skipped. The newest point joins each one.
    for (int subset = s.bits; subset > 0; --subset)
    {
        if (subset & ~s.bits)
            continue;
        const int t = subset | s.lastBit;
        if (IsValidSubset(t))
        {
            if (!ComputeVector(t, v))
                return 0;
            s.bits = t;
            return 1;
        }
    }
    if (IsValidSubset(s.lastBit))
    {
        s.bits = s.lastBit;
        v = s.y[s.last];
        return 1;
    }
    return 0;
}

int BoxOverlap(const _tBox& a, const _tBox& b, tVect3& pointA, tVect3& pointB)
{
    GUARD_BEGIN("BoxOverlap");
    tGjkState& s = g_gjk;
    s.bits = s.allBits = 0;
    s.iterations = 0;
    // v runs over the difference a - b, from its centre toward the origin.
    tVect3 v = a.centre - b.centre;
    if (VectLenSquared(v) < kGjkTouching)
        v = tVect3(1.0f, 0.0f, 0.0f);
    for (;;)
    {
        s.last = 0;
        // A free slot exists, because the loop below ends once bits reaches 15.
        while (s.bits & (1 << s.last))
            ++s.last;
        s.lastBit = 1 << s.last;
        s.p[s.last] = GjkSupportLocal(a, -v);
        s.q[s.last] = GjkSupportLocal(b, v);
        const tVect3 w = GjkToWorld(a, s.p[s.last]) - GjkToWorld(b, s.q[s.last]);
        // w is the point of a - b least far along v; if even that lies beyond the origin, a plane
        // separates the boxes. With half extents 1 and centres 3 apart on x, w.x = 2 - 1 = 1 and
        // the dot product is 3. Centres 2 apart give 0, which goes on and counts as touching.
        if (Dot(w, v) > 0.0f)
            return 0;
        s.y[s.last] = w;
        s.allBits = s.bits | s.lastBit;
        ++s.iterations;
        if (!Closest(v))
        {
            // A degenerate simplex: the answer so far.
            if (VectLenSquared(v) >= kGjkTouching)
                return 0;
            break;
        }
        // Four kept points all have positive weights, so the origin lies inside their tetrahedron.
        // Each exit here leads to the overlap answer.
        if (s.iterations > kGjkMaxIterations || s.bits == 15 || VectLenSquared(v) < kGjkTouching)
            break;
    }
    tVect3 la, lb;
    if (!ComputePoints(s.bits, la, lb))
    {
        // The newest point alone stands for the simplex.
        la = s.p[s.last];
        lb = s.q[s.last];
    }
    pointA = GjkToWorld(a, la);
    pointB = GjkToWorld(b, lb);
    return 1;
    GUARD_END;
    return 0;
}

void ComputeNormal(const _tBox& box, const tVect3& rel, tVect3& normal)
{
    tVect3 l = GjkToLocal(box, rel);
    for (int i = 0; i < 3; ++i)
        l[i] = box.half[i] != 0.0f ? l[i] / box.half[i] : 0.0f;
    float len = VectLen(l);
    if (len != 0.0f && std::isfinite(len))
        l = l / len;
    // A unit vector has a component of at least 0.577, so one survives. For half extents (2,1,1),
    // rel (2,0.2,0) scales to (1,0.2,0), normalises to about (0.98,0.20,0) and ends as the x face.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(l[i]) >= 0.5f))
            l[i] = 0.0f;
    len = VectLen(l);
    if (len != 0.0f)
        l = l / len;
    normal = tVect3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        normal += l[i] * tVect3(box.axes.m[i][0], box.axes.m[i][1], box.axes.m[i][2]);
}

float BoxFaceDistance(const _tBox& box, const tVect3& point, const tVect3& normal)
{
    const tVect3 l = GjkToLocal(box, point - box.centre);
    tVect3 e;
    // A point at local (1.5,0.2,0) in half extents (2,1,1) gives e = (0.5,0.8,1), so along the x
    // face normal the distance is 0.5.
    for (int i = 0; i < 3; ++i)
        e[i] = (l[i] >= 0.0f ? box.half[i] : -box.half[i]) - l[i];
    return std::fabs(Dot(e, normal));
}

int BoxContact(const _tBox& a, const _tBox& b, _tColision& contact)
{
    GUARD_BEGIN("BoxContact");
    tVect3 pa, pb;
    if (!BoxOverlap(a, b, pa, pb))
        return 0;
    ComputeNormal(a, pa - a.centre, contact.normal);
    // The normal was just made in world axes and BoxFaceDistance takes it in a's, hence the
    // rotation back.
    contact.depth = BoxFaceDistance(a, pa, GjkToLocal(a, contact.normal));
    contact.point = pa;
    return 1;
    GUARD_END;
    return 0;
}
