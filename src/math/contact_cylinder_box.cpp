// Upright cylinder against oriented box by separating axes.
//
// The candidate axes are the directions in which the surfaces of the two
// shapes can face each other: the cylinder's axis (its caps), the box face
// normals, the horizontal normals of the box edges (the cylinder's side
// against an edge), the horizontal directions from the axis to the box
// corners (the side against a corner), the directions from the rims to the
// box corners, and the best of the axes across each box edge direction and
// the rim's tangent (a rim against an edge). Any axis along which the shapes
// do not overlap separates them; otherwise the axis of least overlap is the
// contact normal.
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/contact.h"

namespace {

// An axis must beat the best so far by more than this to replace it, so the
// cylinder axis and then the box faces win ties.
constexpr float CYL_BOX_TIE = 0.001f;
// A part of either surface counts as flat when its depth along the normal
// varies by no more than this fraction of the contact's depth.
constexpr float CONTACT_FLAT = 0.25f;
// Samples over half a turn and refining steps of the search for the best
// axis of a rim against the box edges of one direction.
constexpr int RIM_EDGE_SAMPLES = 8;
constexpr int RIM_EDGE_STEPS = 8;
// Rounds of each alternate projection that places the contact point.
constexpr int CONTACT_POINT_STEPS = 8;

// The box relative to the cylinder's centre.
struct tCylBox
{
    tVect3 t;          // box centre - cylinder centre
    tVect3 axes[3];
    float half[3];
    float r, h;        // cylinder radius and half height
    float bestDepth;   // least overlap so far
    tVect3 bestNormal;
};

// Overlap along the unit axis l; normal = l turned toward the box.
inline float Overlap(const tCylBox& q, const tVect3& l, tVect3& normal)
{
    const float cyl = q.h * std::fabs(l.y) + q.r * std::sqrt(l.x * l.x + l.z * l.z);
    const float box = q.half[0] * std::fabs(Dot(q.axes[0], l)) + q.half[1] * std::fabs(Dot(q.axes[1], l)) +
                      q.half[2] * std::fabs(Dot(q.axes[2], l));
    const float centre = Dot(q.t, l);
    normal = centre < 0.0f ? -l : l;
    return cyl + box - std::fabs(centre);
}

// Tests the axis l (any length; too short to have a direction is skipped):
// 0 when it separates the shapes.
inline int TestAxis(tCylBox& q, tVect3 l)
{
    const float lenSq = VectLenSquared(l);
    if (lenSq < 1e-10f)
        return 1;
    l /= std::sqrt(lenSq);
    tVect3 normal;
    const float depth = Overlap(q, l, normal);
    if (depth <= CONTACT_MIN_DEPTH)
        return 0;
    if (depth < q.bestDepth - CYL_BOX_TIE)
    {
        q.bestDepth = depth;
        q.bestNormal = normal;
    }
    return 1;
}

inline tVect3 Corner(const tCylBox& q, int k)
{
    tVect3 p = q.t;
    for (int i = 0; i < 3; i++)
        p += ((k >> i) & 1 ? -q.half[i] : q.half[i]) * q.axes[i];
    return p;
}

// The rim point nearest p: on the rim at height y, toward p's side of the axis.
inline tVect3 RimNearest(const tCylBox& q, const tVect3& p, float y)
{
    const float radial = std::sqrt(p.x * p.x + p.z * p.z);
    if (radial <= 0.0f)
        return tVect3(q.r, y, 0.0f);
    return tVect3(q.r * p.x / radial, y, q.r * p.z / radial);
}

// The axes across the box edges along e and the rim's tangent
// (-sin a, 0, cos a) at rim angle a (a rim against an edge) are
// cos a (e x z) + sin a (x x e). Every projection the overlap needs is a
// blend of two, so they are taken once per edge direction.
struct tRimEdge
{
    tVect3 a, b;             // e x z and x x e
    float aa, ab, bb;        // their products, for the axis length
    float boxA[3], boxB[3];  // box axes along a and b
    float centreA, centreB;  // box centre along a and b
};

inline tRimEdge RimEdgeFamily(const tCylBox& q, const tVect3& e)
{
    tRimEdge f;
    f.a = Cross(e, zAxis);
    f.b = Cross(xAxis, e);
    f.aa = Dot(f.a, f.a);
    f.ab = Dot(f.a, f.b);
    f.bb = Dot(f.b, f.b);
    for (int i = 0; i < 3; i++)
    {
        f.boxA[i] = Dot(q.axes[i], f.a);
        f.boxB[i] = Dot(q.axes[i], f.b);
    }
    f.centreA = Dot(q.t, f.a);
    f.centreB = Dot(q.t, f.b);
    return f;
}

// Overlap along the family's axis for the rim direction (c, s) = (cos a,
// sin a); a degenerate axis counts as no overlap found.
inline float RimEdgeOverlap(const tCylBox& q, const tRimEdge& f, float c, float s)
{
    const float lenSq = c * c * f.aa + 2.0f * c * s * f.ab + s * s * f.bb;
    if (lenSq < 1e-10f)
        return MATH_UNSET;
    const tVect3 l = c * f.a + s * f.b;
    float reach = q.h * std::fabs(l.y) + q.r * std::sqrt(l.x * l.x + l.z * l.z);
    for (int i = 0; i < 3; i++)
        reach += q.half[i] * std::fabs(c * f.boxA[i] + s * f.boxB[i]);
    return (reach - std::fabs(c * f.centreA + s * f.centreB)) / std::sqrt(lenSq);
}

// cos(k pi / 16) for k = 0..16; sin(k pi / 16) is entry |8 - k|.
constexpr float kRimCos[17] = {1.0f,         0.98078528f,  0.92387953f,  0.83146961f,  0.70710678f, 0.55557023f,
                               0.38268343f,  0.19509032f,  0.0f,         -0.19509032f, -0.38268343f, -0.55557023f,
                               -0.70710678f, -0.83146961f, -0.92387953f, -0.98078528f, -1.0f};
static_assert(16 % RIM_EDGE_SAMPLES == 0, "the samples fall on the table's steps");

// Rim direction of sample k (-1 to RIM_EDGE_SAMPLES) over half a turn.
inline void RimSample(int k, float& c, float& s)
{
    const int step = k * (16 / RIM_EDGE_SAMPLES);
    c = kRimCos[step < 0 ? -step : step];
    s = step < 0 ? -kRimCos[8 + step] : kRimCos[step < 8 ? 8 - step : step - 8];
}

// The best axis of the family: samples over half a turn (a and a + pi give
// the same axis) bracket the least overlap, a golden-section search along
// the chord between the neighbouring samples refines it.
tVect3 BestRimEdgeAxis(const tCylBox& q, const tVect3& e)
{
    const tRimEdge f = RimEdgeFamily(q, e);
    int best = 0;
    float bestOverlap = MATH_UNSET;
    for (int k = 0; k < RIM_EDGE_SAMPLES; k++)
    {
        float c, s;
        RimSample(k, c, s);
        const float overlap = RimEdgeOverlap(q, f, c, s);
        if (overlap < bestOverlap)
        {
            bestOverlap = overlap;
            best = k;
        }
    }
    float c0, s0, c1, s1;
    RimSample(best - 1, c0, s0);
    RimSample(best + 1, c1, s1);
    // The direction at u along the chord (monotonic in the angle).
    auto at = [&](float u, float& c, float& s) {
        c = c0 + u * (c1 - c0);
        s = s0 + u * (s1 - s0);
        const float len = std::sqrt(c * c + s * s);
        c /= len;
        s /= len;
    };
    constexpr float invPhi = 0.618034f;
    float lo = 0.0f, hi = 1.0f;
    float u1 = hi - invPhi, u2 = lo + invPhi;
    float c, s;
    at(u1, c, s);
    float f1 = RimEdgeOverlap(q, f, c, s);
    at(u2, c, s);
    float f2 = RimEdgeOverlap(q, f, c, s);
    for (int k = 0; k < RIM_EDGE_STEPS; k++)
    {
        if (f1 < f2)
        {
            hi = u2;
            u2 = u1;
            f2 = f1;
            u1 = hi - invPhi * (hi - lo);
            at(u1, c, s);
            f1 = RimEdgeOverlap(q, f, c, s);
        }
        else
        {
            lo = u1;
            u1 = u2;
            f1 = f2;
            u2 = lo + invPhi * (hi - lo);
            at(u2, c, s);
            f2 = RimEdgeOverlap(q, f, c, s);
        }
    }
    at(0.5f * (lo + hi), c, s);
    return c * f.a + s * f.b;
}

// The parts of the two surfaces that face each other along the contact
// normal. A part counts as flat (a cap, a line of the cylinder's side; a
// face or an edge of the box) where its depth along the normal varies by no
// more than a tolerance; otherwise it is a single rim point or box corner.
enum { FACING_CAP, FACING_SIDE, FACING_RIM_POINT };

struct tFacing
{
    int cylinder;     // FACING_*
    float capY;       // the cap's height (cap), or the rim point's
    tVect3 rim;       // the side line's or the rim point's position
    int freeAxes;     // bit i: the box's part spans its axis i
    float fixed[3];   // box coordinates along the other axes
};

tFacing Facing(const tCylBox& q, const tVect3& n, float tolerance)
{
    tFacing f;
    const float horizontal = std::sqrt(n.x * n.x + n.z * n.z);
    f.capY = n.y > 0.0f ? q.h : -q.h;
    if (q.r * horizontal <= tolerance)
        f.cylinder = FACING_CAP;
    else
    {
        f.rim = tVect3(q.r * n.x / horizontal, f.capY, q.r * n.z / horizontal);
        f.cylinder = 2.0f * q.h * std::fabs(n.y) <= tolerance ? FACING_SIDE : FACING_RIM_POINT;
    }
    f.freeAxes = 0;
    for (int i = 0; i < 3; i++)
    {
        const float along = Dot(n, q.axes[i]);
        if (2.0f * q.half[i] * std::fabs(along) <= tolerance)
            f.freeAxes |= 1 << i;
        f.fixed[i] = along > 0.0f ? -q.half[i] : q.half[i];
    }
    return f;
}

// The point of the solid cylinder nearest p.
inline tVect3 CylinderNearest(const tCylBox& q, const tVect3& p)
{
    tVect3 out(p.x, std::fmin(std::fmax(p.y, -q.h), q.h), p.z);
    const float radial = std::sqrt(p.x * p.x + p.z * p.z);
    if (radial > q.r)
    {
        out.x *= q.r / radial;
        out.z *= q.r / radial;
    }
    return out;
}

// The point of the cylinder's facing part nearest p.
inline tVect3 CylinderFacingNear(const tCylBox& q, const tFacing& f, const tVect3& p)
{
    if (f.cylinder == FACING_CAP)
        return CylinderNearest(q, tVect3(p.x, f.capY, p.z));
    if (f.cylinder == FACING_SIDE)
        return tVect3(f.rim.x, std::fmin(std::fmax(p.y, -q.h), q.h), f.rim.z);
    return f.rim;
}

// The point of the box's part nearest p: coordinates along the axes in
// freeAxes clamped, the others fixed.
inline tVect3 BoxPartNear(const tCylBox& q, int freeAxes, const float fixed[3], const tVect3& p)
{
    const tVect3 d = p - q.t;
    tVect3 out = q.t;
    for (int i = 0; i < 3; i++)
    {
        const float c = (freeAxes >> i) & 1 ? std::fmin(std::fmax(Dot(d, q.axes[i]), -q.half[i]), q.half[i]) : fixed[i];
        out += c * q.axes[i];
    }
    return out;
}

inline float Clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

// Parameter on the segment a + s d (s in 0..1) of its point nearest the
// segment b + t e.
float NearestOnSegment(const tVect3& a, const tVect3& d, const tVect3& b, const tVect3& e)
{
    const tVect3 r = a - b;
    const float dd = Dot(d, d), ee = Dot(e, e), de = Dot(d, e), dr = Dot(d, r), er = Dot(e, r);
    if (dd <= 1e-12f)
        return 0.0f;
    if (ee <= 1e-12f)
        return Clamp01(-dr / dd);
    const float denom = dd * ee - de * de;
    float s = denom > 1e-12f ? Clamp01((de * er - dr * ee) / denom) : 0.5f;
    const float t = (de * s + er) / ee;
    if (t < 0.0f)
        s = Clamp01(-dr / dd);
    else if (t > 1.0f)
        s = Clamp01((de - dr) / dd);
    return s;
}

// The contact point for the normal n and the depth: the point of the
// cylinder's facing part nearest the box's facing part (the cap centre
// itself when it lies over a box face). Where that point misses the box
// (the facing parts do not overlap sideways), alternate projections onto
// the two solids bring it into their common part.
tVect3 ContactPoint(const tCylBox& q, const tVect3& n, float depth)
{
    const tFacing f = Facing(q, n, CONTACT_FLAT * depth);
    tVect3 p;
    const int edge = f.freeAxes == 1 ? 0 : f.freeAxes == 2 ? 1 : f.freeAxes == 4 ? 2 : -1;
    if (edge >= 0 && f.cylinder != FACING_RIM_POINT)
    {
        // A box edge from start along run: for a cap, its point nearest the
        // axis across; for a side line, the line's point nearest it.
        float at[3] = {f.fixed[0], f.fixed[1], f.fixed[2]};
        at[edge] = -q.half[edge];
        const tVect3 start = BoxPartNear(q, 0, at, nullVect);
        const tVect3 run = (2.0f * q.half[edge]) * q.axes[edge];
        if (f.cylinder == FACING_CAP)
        {
            const float across = run.x * run.x + run.z * run.z;
            const float s = across > 1e-12f ? Clamp01(-(start.x * run.x + start.z * run.z) / across) : 0.5f;
            p = CylinderFacingNear(q, f, start + s * run);
        }
        else
        {
            const tVect3 lineStart(f.rim.x, -q.h, f.rim.z);
            const tVect3 lineRun(0.0f, 2.0f * q.h, 0.0f);
            p = lineStart + NearestOnSegment(lineStart, lineRun, start, run) * lineRun;
        }
    }
    else
    {
        // Facing parts that are points or parallel flats: two rounds settle.
        p = CylinderFacingNear(q, f, nullVect);
        for (int k = 0; k < 2; k++)
            p = CylinderFacingNear(q, f, BoxPartNear(q, f.freeAxes, f.fixed, p));
    }
    for (int k = 0; k < CONTACT_POINT_STEPS; k++)
    {
        const tVect3 inBox = BoxPartNear(q, 7, f.fixed, p);
        if (VectLenSquared(inBox - p) <= 1e-12f)
            break;
        p = CylinderNearest(q, inBox);
    }
    return p;
}

} // namespace

int CylinderVsBox(const _tCylinder& cyl, _tBox& box, _tColision& col, int update)
{
    GUARD_BEGIN("CylinderVsBox");
    col.depth = 0.0f;
    if (update)
        TransformBox(box);
    tCylBox q;
    q.t = box.centre - cyl.centre;
    for (int i = 0; i < 3; i++)
    {
        q.axes[i] = box.axes.Row(i);
        q.half[i] = box.half[i];
    }
    q.r = cyl.radius;
    q.h = cyl.halfHeight;
    q.bestDepth = MATH_UNSET;
    q.bestNormal = yAxis;

    // Bounding spheres apart: no axis needs testing.
    const float reach = std::sqrt(q.r * q.r + q.h * q.h) + VectLen(box.half) + CONTACT_MIN_DEPTH;
    if (VectLenSquared(q.t) >= reach * reach)
        return 0;

    // Caps, box faces, the side against the box edges.
    if (!TestAxis(q, yAxis))
        return 0;
    for (int i = 0; i < 3; i++)
        if (!TestAxis(q, q.axes[i]))
            return 0;
    for (int i = 0; i < 3; i++)
        if (!TestAxis(q, tVect3(q.axes[i].z, 0.0f, -q.axes[i].x)))
            return 0;
    // The side against the box corners.
    tVect3 corners[8];
    for (int k = 0; k < 8; k++)
    {
        corners[k] = Corner(q, k);
        if (!TestAxis(q, tVect3(corners[k].x, 0.0f, corners[k].z)))
            return 0;
    }
    // Each rim against each box corner, then against the box edges.
    for (int k = 0; k < 8; k++)
        for (int rim = 0; rim < 2; rim++)
            if (!TestAxis(q, corners[k] - RimNearest(q, corners[k], rim ? -q.h : q.h)))
                return 0;
    for (int i = 0; i < 3; i++)
        if (!TestAxis(q, BestRimEdgeAxis(q, q.axes[i])))
            return 0;

    col.depth = q.bestDepth;
    col.normal = q.bestNormal;
    col.point = ContactPoint(q, q.bestNormal, q.bestDepth) + cyl.centre;
    return col.depth > CONTACT_MIN_DEPTH;
    GUARD_END;
}
