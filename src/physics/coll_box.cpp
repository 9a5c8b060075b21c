// The box colliders: the box against a plane, and the box against a box by
// separating axes with edge-edge points or a clipped incident face.
#include <cmath>

#include "core/guard.h"
#include "physics/coll_shapes.h"

namespace COLLISION_BRUTE {

namespace {

// A box copied into plain arrays, so both tests can loop over axes by index. Sides are halved
// once, in ViewBox, and every extent below counts from the centre.
struct tBoxView
{
    tVect3 p;
    tVect3 R[3];   // local axes in world space
    float h[3];    // half sides
};

// The cast is unchecked: g must be a box.
tBoxView ViewBox(cCollGeom* g)
{
    const cCollBox* box = static_cast<const cCollBox*>(g);
    tBoxView v;
    v.p = box->Position();
    for (int i = 0; i < 3; i++)
    {
        v.R[i] = box->Axis(i);
        v.h[i] = box->GetDims()[i] * 0.5f;
    }
    return v;
}

// The closest points of the lines pa + alpha ua and pb + beta ub (unit directions).
void LineClosestApproach(const tVect3& pa, const tVect3& ua, const tVect3& pb, const tVect3& ub, float& alpha,
                         float& beta)
{
    const tVect3 p = pb - pa;
    const float uaub = Dot(ua, ub);
    const float q1 = Dot(ua, p), q2 = -Dot(ub, p);
    // This is the squared sine of the angle between the lines, and parallel lines give 0, where
    // any pair of points would do and the given ones are kept. For perpendicular lines along x
    // from the origin and along y through (3, 2, 5), q1 = 3 and q2 = -2, so the points are (3, 0,
    // 0) and (3, 0, 5).
    const float k = 1.0f - uaub * uaub;
    if (k <= 0.0f)
    {
        alpha = beta = 0.0f;
        return;
    }
    alpha = (q1 + uaub * q2) / k;
    beta = (uaub * q1 + q2) / k;
}

// Clips the quadrilateral q (4 points of x, y) against |x| <= h0, |y| <= h1,
// side by side in the order x = -h0, x = +h0, y = -h1, y = +h1; stops at 8 points.
int ClipQuadToRect(float h0, float h1, const float q[8], float out[16])
{
    float buffer[16];
    const float* in = q;
    int n = 4;
    float* dst = out;
    const float h[2] = {h0, h1};
    int written = 0;
    for (int dir = 0; dir < 2; dir++)
        for (float sign = -1.0f; sign <= 1.0f; sign += 2.0f)
        {
            // Each pass reads one array and writes the other. The result may end in buffer, which
            // is why the code after the label copies it to out when needed.
            dst = (in == out) ? buffer : out;
            written = 0;
            for (int i = 0; i < n; i++)
            {
                const float* a = in + 2 * i;
                const float* b = in + 2 * ((i + 1) % n);
                // The sign folds both sides into one test: with -1 it reads a > -h. A point
                // exactly on the line counts as outside, and the crossing of an edge that leads
                // inward restores it with t = 0.
                const bool aIn = sign * a[dir] < h[dir];
                const bool bIn = sign * b[dir] < h[dir];
                if (aIn)
                {
                    dst[2 * written] = a[0];
                    dst[2 * written + 1] = a[1];
                    if (++written == 8)
                        goto full;
                }
                if (aIn != bIn)
                {
                    // For h = 1, an edge from (0, 0) to (2, 1) crosses x = 1 at t = 0.5, giving
                    // (1, 0.5). The clipped coordinate is set to the bound itself, so no rounding
                    // creeps in.
                    const float t = (sign * h[dir] - a[dir]) / (b[dir] - a[dir]);
                    dst[2 * written + dir] = sign * h[dir];
                    dst[2 * written + 1 - dir] = a[1 - dir] + t * (b[1 - dir] - a[1 - dir]);
                    if (++written == 8)
                        goto full;
                }
            }
            in = dst;
            n = written;
            if (n == 0)
                return 0;
        }
full:
    if (dst != out)
        for (int i = 0; i < 2 * written; i++)
            out[i] = dst[i];
    return written;
}

// Chooses m of the n 2D points spread around their centre, i0 first.
void CullContactPoints(int n, const float* p, int m, int i0, int* chosen)
{
    float cx, cy;
    if (n == 1)
        cx = p[0], cy = p[1];
    else if (n == 2)
        cx = 0.5f * (p[0] + p[2]), cy = 0.5f * (p[1] + p[3]);
    else
    {
        // Shoelace sums, with a being twice the signed area. The square (0, 0), (2, 0), (2, 2),
        // (0, 2) gives a = 8 and sx = 24, so cx = 24 / 24 = 1.
        float a = 0.0f, sx = 0.0f, sy = 0.0f;
        for (int i = 0; i < n; i++)
        {
            const float* u = p + 2 * i;
            const float* v = p + 2 * ((i + 1) % n);
            const float q = u[0] * v[1] - v[0] * u[1];
            a += q;
            sx += q * (u[0] + v[0]);
            sy += q * (u[1] + v[1]);
        }
        if (std::fabs(a) > 1e-12f)
            cx = sx / (3.0f * a), cy = sy / (3.0f * a);
        else
        {
            // No area: the points' mean.
            cx = cy = 0.0f;
            for (int i = 0; i < n; i++)
                cx += p[2 * i] / float(n), cy += p[2 * i + 1] / float(n);
        }
    }
    float angle[8];
    int avail[8];
    for (int i = 0; i < n; i++)
    {
        angle[i] = std::atan2(p[2 * i + 1] - cy, p[2 * i] - cx);
        avail[i] = 1;
    }
    const float pi = 3.14159265f;
    avail[i0] = 0;
    chosen[0] = i0;
    for (int j = 1; j < m; j++)
    {
        // The sum stays below 3 pi, so one subtraction of a full turn brings it back into the
        // range of atan2.
        float target = angle[i0] + float(j) * (2.0f * pi / float(m));
        if (target > pi)
            target -= 2.0f * pi;
        float best = 1e9f;
        chosen[j] = i0;
        for (int i = 0; i < n; i++)
        {
            if (!avail[i])
                continue;
            // Angles are compared the short way round: 3.0 and -3.0 differ by 6.0, which becomes
            // about 0.28.
            float d = std::fabs(angle[i] - target);
            if (d > pi)
                d = 2.0f * pi - d;
            if (d < best)
            {
                best = d;
                chosen[j] = i;
            }
        }
        avail[chosen[j]] = 0;
    }
}

} // namespace

// Returns 1 on contact, while the number of records travels in flags. The deepest corner comes
// first, followed by up to two of its neighbours as long as they are still below the plane and the
// limit in flags allows.
int cCollBox::TestBoxPlane(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                           unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollBox::TestBoxPlane");
    const tBoxView b = ViewBox(g1);
    const cCollPlane* plane = static_cast<const cCollPlane*>(g2);
    const tVect3 n = plane->Normal();
    float A[3], B[3];
    for (int i = 0; i < 3; i++)
    {
        A[i] = Dot(n, b.R[i]) * (2.0f * b.h[i]);
        B[i] = std::fabs(A[i]);
    }
    // Half the box's extent along the normal, less the centre's distance. An upright box with
    // sides of 2 whose centre is 0.75 above the plane gives 1 - 0.75 = 0.25.
    const float depth = (B[0] + B[1] + B[2]) * 0.5f - plane->Dist(b.p);
    if (depth < 0.0f)
        return 0;
    // Stepping against the normal along each axis leads to the corner deepest below the plane.
    tVect3 v = b.p;
    for (int i = 0; i < 3; i++)
        v = A[i] > 0.0f ? v - b.R[i] * b.h[i] : v + b.R[i] * b.h[i];
    const unsigned maxc = flags & kCollCountMask;
    CollPut(CollRecord(out, stride, 0), v, n, depth);
    // The count field came in as 1, so it already holds the right number.
    if (maxc == 1)
        return 1;
    CollSetCount(flags, 1);
    CollPut(CollRecord(out, stride, 1), v, n, depth);
    if (maxc == 3)
        CollPut(CollRecord(out, stride, 2), v, n, depth);
    // Picks the sides with the smallest and second smallest extent along the normal, since moving
    // along those raises the corner least. With B = (4, 1, 2), first is 1 and second is 2.
    int first, second;
    if (B[1] <= B[0])
        first = B[2] >= B[1] ? 1 : 2;
    else
        first = B[2] < B[0] ? 2 : 0;
    if (first == 1)
        second = B[2] <= B[0] ? 2 : 0;
    else if (first == 2)
        second = B[1] <= B[0] ? 1 : 0;
    else
        second = B[2] <= B[1] ? 2 : 1;
    float d = depth;
    const int order[2] = {first, second};
    for (int k = 0; k < 2; k++)
    {
        const int i = order[k];
        d -= B[i];
        if (d < 0.0f)
            return 1;
        // A whole side, in the direction opposite to the one that led to the corner, so it ends on
        // the neighbouring corner. Both neighbours are measured from v.
        const tVect3 step = b.R[i] * (2.0f * b.h[i]);
        CollPut(CollRecord(out, stride, unsigned(k + 1)), A[i] > 0.0f ? v + step : v - step, n, d);
        CollSetCount(flags, unsigned(k + 2));
        if (unsigned(k + 2) >= maxc)
            return 1;
    }
    return 1;
    GUARD_END;
}

// Tries 15 axes and leaves at the first one that separates the boxes. Otherwise it keeps the axis
// of least overlap, numbered in code: 1 to 3 for faces of the first box, 4 to 6 for the second, 7
// to 15 for edge pairs. Returns the number of records; a return of 0 leaves flags unchanged.
int cCollBox::TestBoxBox(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                         unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollBox::TestBoxBox");
    const tBoxView b1 = ViewBox(g1), b2 = ViewBox(g2);
    const tVect3 d = b2.p - b1.p;
    float q[3], M[3][3], Q[3][3];
    for (int i = 0; i < 3; i++)
    {
        q[i] = Dot(b1.R[i], d);
        for (int j = 0; j < 3; j++)
        {
            M[i][j] = Dot(b1.R[i], b2.R[j]);
            Q[i][j] = std::fabs(M[i][j]);
        }
    }
    float best = -kCollEmptyBound;
    int code = 0;
    tVect3 N = nullVect;   // world axis of the best separation
    bool invert = false;

    for (int i = 0; i < 3; i++)
    {
        // Distance between centres less both half extents along the axis. Negative means overlap,
        // so the largest s is the shallowest penetration.
        const float s = std::fabs(q[i]) - (b1.h[i] + b2.h[0] * Q[i][0] + b2.h[1] * Q[i][1] + b2.h[2] * Q[i][2]);
        if (s > 0.0f)
            return 0;
        if (s > best)
            best = s, code = 1 + i, N = b1.R[i], invert = q[i] < 0.0f;
    }
    for (int j = 0; j < 3; j++)
    {
        const float pd = Dot(b2.R[j], d);
        const float s = std::fabs(pd) - (b2.h[j] + b1.h[0] * Q[0][j] + b1.h[1] * Q[1][j] + b1.h[2] * Q[2][j]);
        if (s > 0.0f)
            return 0;
        if (s > best)
            best = s, code = 4 + j, N = b2.R[j], invert = pd < 0.0f;
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            // The cross product of axis i of the first box with axis j of the second, expressed in
            // the first box's frame, where component i is always 0.
            float L[3];
            if (i == 0)
                L[0] = 0.0f, L[1] = -M[2][j], L[2] = M[1][j];
            else if (i == 1)
                L[0] = M[2][j], L[1] = 0.0f, L[2] = -M[0][j];
            else
                L[0] = -M[1][j], L[1] = M[0][j], L[2] = 0.0f;
            float radius = 0.0f;
            for (int k = 0; k < 3; k++)
                if (k != i)
                    radius += b1.h[k] * std::fabs(L[k]);
            // Along this axis, side l of the second box reaches as far as axis i reaches along the
            // remaining axis 3 - j - l; for j = 0 and l = 1 that is axis 2.
            for (int l = 0; l < 3; l++)
                if (l != j)
                    radius += b2.h[l] * Q[i][3 - j - l];
            const float proj = q[0] * L[0] + q[1] * L[1] + q[2] * L[2];
            float s = std::fabs(proj) - radius;
            if (s > 0.0f)
                return 0;
            const float len = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            // Parallel edges have no cross product and add no new axis. The separation test above
            // could run before normalising because length does not change the sign.
            if (len <= 0.0f)
                continue;
            s /= len;
            // s is negative, so the factor makes an edge axis look deeper, and it must beat a face
            // by about 5%. Against a face at -1.00, an edge at -0.97 scales to -1.02 and loses,
            // while -0.90 scales to -0.945 and wins. Faces are favoured because they can yield
            // several contacts.
            if (s * 1.05f > best)
            {
                best = s;
                code = 7 + 3 * i + j;
                N = (b1.R[0] * L[0] + b1.R[1] * L[1] + b1.R[2] * L[2]) / len;
                invert = proj < 0.0f;
            }
        }
    if (code == 0)
        return 0;
    // From here N points from the first box to the second; the recorded normal is the opposite.
    if (invert)
        N = -N;
    const float depth = -best;
    const tVect3 recNormal = -N;

    if (code >= 7)
    {
        // Moves each point to the corner of its box that reaches furthest toward the other, which
        // lies on the touching edge. Where it sits along that edge does not matter, as the line
        // solver slides it.
        tVect3 pa = b1.p, pb = b2.p;
        for (int i = 0; i < 3; i++)
            pa = pa + b1.R[i] * (Dot(N, b1.R[i]) > 0.0f ? b1.h[i] : -b1.h[i]);
        for (int j = 0; j < 3; j++)
            pb = pb + b2.R[j] * (Dot(N, b2.R[j]) > 0.0f ? -b2.h[j] : b2.h[j]);
        // Undoes 7 + 3 * i + j: code 11 gives axis 1 of both boxes.
        const tVect3 ua = b1.R[(code - 7) / 3], ub = b2.R[(code - 7) % 3];
        float alpha, beta;
        LineClosestApproach(pa, ua, pb, ub, alpha, beta);
        CollPut(CollRecord(out, stride, 0), ((pa + ua * alpha) + (pb + ub * beta)) * 0.5f, recNormal, depth);
        CollSetCount(flags, 1);
        return 1;
    }

    // Face: a is the reference box, b the incident one; N2 points from a to b.
    const bool firstRef = code <= 3;
    const tBoxView& a = firstRef ? b1 : b2;
    const tBoxView& b = firstRef ? b2 : b1;
    const tVect3 N2 = firstRef ? N : -N;
    const int c = firstRef ? code - 1 : code - 4;
    const int c1 = c == 0 ? 1 : 0, c2 = c == 2 ? 1 : 2;
    float nr[3], anr[3];
    for (int i = 0; i < 3; i++)
    {
        nr[i] = Dot(b.R[i], N2);
        anr[i] = std::fabs(nr[i]);
    }
    // The incident face is the one most nearly opposed to N2: the axis with the largest component
    // along it, on the side the sign of nr[k] selects.
    int k;
    if (anr[1] > anr[0])
        k = anr[1] > anr[2] ? 1 : 2;
    else
        k = anr[0] > anr[2] ? 0 : 2;
    const int a1 = k == 0 ? 1 : 0, a2 = k == 2 ? 1 : 2;
    const tVect3 centre = nr[k] >= 0.0f ? b.p - a.p - b.R[k] * b.h[k] : b.p - a.p + b.R[k] * b.h[k];
    const float cx = Dot(centre, a.R[c1]), cy = Dot(centre, a.R[c2]);
    const float m11 = Dot(b.R[a1], a.R[c1]), m12 = Dot(b.R[a2], a.R[c1]);
    const float m21 = Dot(b.R[a1], a.R[c2]), m22 = Dot(b.R[a2], a.R[c2]);
    const float k1 = m11 * b.h[a1], k2 = m21 * b.h[a1], k3 = m12 * b.h[a2], k4 = m22 * b.h[a2];
    // The corners must follow each other around the face, since the clipper joins each point to
    // the next.
    const float quad[8] = {cx - k1 - k3, cy - k2 - k4, cx - k1 + k3, cy - k2 + k4,
                           cx + k1 + k3, cy + k2 + k4, cx + k1 - k3, cy + k2 - k4};
    float ret[16];
    const int n = ClipQuadToRect(a.h[c1], a.h[c2], quad, ret);
    if (n < 1)
        return 0;
    const float det = m11 * m22 - m12 * m21;
    if (det == 0.0f)
        return 0;   // the incident face seen edge on: no point can be lifted back
    const float inv = 1.0f / det;
    tVect3 point[8];
    float dep[8], kept2d[16];
    int kept = 0;
    for (int j = 0; j < n; j++)
    {
        const float x = ret[2 * j] - cx, y = ret[2 * j + 1] - cy;
        // Inverts the 2x2 projection to recover the position on the incident face, which gives the
        // clipped 2D point its height back.
        const float u = (m22 * x - m12 * y) * inv, v = (-m21 * x + m11 * y) * inv;
        const tVect3 pt = centre + b.R[a1] * u + b.R[a2] * v;
        // Depth below the reference face: a half side of 1 and a reach of 0.8 give 0.2. Points
        // above the face are dropped.
        const float dp = a.h[c] - Dot(N2, pt);
        if (dp >= 0.0f)
        {
            point[kept] = pt;
            dep[kept] = dp;
            kept2d[2 * kept] = ret[2 * j];
            kept2d[2 * kept + 1] = ret[2 * j + 1];
            kept++;
        }
    }
    if (kept < 1)
        return 0;
    int m = int(flags & kCollCountMask);
    if (m < 1)
        m = 1;
    int written = 0;
    if (kept <= m)
    {
        for (int j = 0; j < kept; j++)
            CollPut(CollRecord(out, stride, unsigned(written++)), a.p + point[j], recNormal, dep[j]);
    }
    else
    {
        // The deepest point is always retained, then the others are spread around it. This branch
        // has m < kept <= 8, so the arrays of 8 suffice.
        int deepest = 0;
        for (int j = 1; j < kept; j++)
            if (dep[j] > dep[deepest])
                deepest = j;
        int chosen[8];
        CullContactPoints(kept, kept2d, m, deepest, chosen);
        for (int j = 0; j < m; j++)
            CollPut(CollRecord(out, stride, unsigned(written++)), a.p + point[chosen[j]], recNormal, dep[chosen[j]]);
    }
    CollSetCount(flags, unsigned(written));
    return written;
    GUARD_END;
}

} // namespace COLLISION_BRUTE
