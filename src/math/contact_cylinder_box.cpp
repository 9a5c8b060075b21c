// Upright cylinder against oriented box by separating axes.
//
// The candidate axes are the directions in which the surfaces of the two
// shapes can face each other: the cylinder's axis (its caps), the box face
// normals, the horizontal normals of the box edges (the cylinder's side
// against an edge), the horizontal directions from the axis to the box
// corners (the side against a corner) and, for each rim circle and box edge,
// the direction between their nearest points (a rim against an edge or a
// corner). Any axis along which the shapes do not overlap separates them;
// otherwise the axis of least overlap is the contact normal.
#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/contact.h"

namespace {

// An axis must beat the best so far by more than this to replace it, so the
// cylinder axis and then the box faces win ties.
constexpr float CYL_BOX_TIE = 0.001f;
// Normals within this cosine of the cylinder axis meet a whole cap; those
// within this sine of horizontal meet a line of the side.
constexpr float CYL_BOX_CAP_COS = 0.999f;
constexpr float CYL_BOX_SIDE_SIN = 0.001f;
// Samples and refining steps of the search for the rim point nearest an edge.
constexpr int RIM_EDGE_SAMPLES = 8;
constexpr int RIM_EDGE_STEPS = 12;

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

// The point of the box (solid) nearest p, both relative to the cylinder.
inline tVect3 BoxNearest(const tCylBox& q, const tVect3& p)
{
    const tVect3 d = p - q.t;
    tVect3 out = q.t;
    for (int i = 0; i < 3; i++)
        out += std::fmin(std::fmax(Dot(d, q.axes[i]), -q.half[i]), q.half[i]) * q.axes[i];
    return out;
}

// Squared distance of p from the rim circle at height y.
inline float RimDistSq(const tCylBox& q, const tVect3& p, float y)
{
    const float radial = std::sqrt(p.x * p.x + p.z * p.z) - q.r;
    const float dy = p.y - y;
    return radial * radial + dy * dy;
}

// The rim circle at height y against the edge from a to a + d: the direction
// between their nearest points, or, where they meet, the normal to both the
// edge and the rim's tangent there.
tVect3 RimEdgeAxis(const tCylBox& q, float y, const tVect3& a, const tVect3& d)
{
    // Coarse samples bracket the nearest point, a golden-section search refines it.
    int bestSample = 0;
    float bestDist = RimDistSq(q, a, y);
    for (int k = 1; k <= RIM_EDGE_SAMPLES; k++)
    {
        const float dist = RimDistSq(q, a + (static_cast<float>(k) / RIM_EDGE_SAMPLES) * d, y);
        if (dist < bestDist)
        {
            bestDist = dist;
            bestSample = k;
        }
    }
    constexpr float invPhi = 0.618034f;
    float lo = static_cast<float>(bestSample > 0 ? bestSample - 1 : 0) / RIM_EDGE_SAMPLES;
    float hi = static_cast<float>(bestSample < RIM_EDGE_SAMPLES ? bestSample + 1 : RIM_EDGE_SAMPLES) / RIM_EDGE_SAMPLES;
    float s1 = hi - invPhi * (hi - lo), s2 = lo + invPhi * (hi - lo);
    float f1 = RimDistSq(q, a + s1 * d, y), f2 = RimDistSq(q, a + s2 * d, y);
    for (int k = 0; k < RIM_EDGE_STEPS; k++)
    {
        if (f1 < f2)
        {
            hi = s2;
            s2 = s1;
            f2 = f1;
            s1 = hi - invPhi * (hi - lo);
            f1 = RimDistSq(q, a + s1 * d, y);
        }
        else
        {
            lo = s1;
            s1 = s2;
            f1 = f2;
            s2 = lo + invPhi * (hi - lo);
            f2 = RimDistSq(q, a + s2 * d, y);
        }
    }
    const tVect3 p = a + (0.5f * (lo + hi)) * d;
    const float radial = std::sqrt(p.x * p.x + p.z * p.z);
    const tVect3 out = radial > 0.0f ? tVect3(p.x / radial, 0.0f, p.z / radial) : xAxis;
    const tVect3 rim(q.r * out.x, y, q.r * out.z);
    const tVect3 gap = p - rim;
    if (VectLenSquared(gap) > 1e-8f)
        return gap;
    return Cross(d, tVect3(-out.z, 0.0f, out.x));
}

// The point of the cylinder's surface facing along n (a cap, a line of the
// side or a rim point) nearest p.
tVect3 CylinderFeatureNear(const tCylBox& q, const tVect3& n, const tVect3& p)
{
    const float horizontal = std::sqrt(n.x * n.x + n.z * n.z);
    const float capY = n.y > 0.0f ? q.h : -q.h;
    if (std::fabs(n.y) > CYL_BOX_CAP_COS)
    {
        tVect3 out(p.x, capY, p.z);
        const float radial = std::sqrt(p.x * p.x + p.z * p.z);
        if (radial > q.r)
        {
            out.x *= q.r / radial;
            out.z *= q.r / radial;
        }
        return out;
    }
    const tVect3 rim(q.r * n.x / horizontal, capY, q.r * n.z / horizontal);
    if (std::fabs(n.y) < CYL_BOX_SIDE_SIN)
        return tVect3(rim.x, std::fmin(std::fmax(p.y, -q.h), q.h), rim.z);
    return rim;
}

// The contact point for the normal n: the cylinder's facing surface point
// nearest the box, halfway to the box point nearest it.
tVect3 ContactPoint(const tCylBox& q, const tVect3& n)
{
    const tVect3 centre = CylinderFeatureNear(q, n, nullVect);
    const tVect3 onCylinder = CylinderFeatureNear(q, n, BoxNearest(q, centre));
    return 0.5f * (onCylinder + BoxNearest(q, onCylinder));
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
    // Each rim against each box edge (corner k to the corner across axis i).
    for (int rim = 0; rim < 2; rim++)
    {
        const float y = rim ? -q.h : q.h;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 8; k++)
                if (!((k >> i) & 1) && !TestAxis(q, RimEdgeAxis(q, y, corners[k], corners[k | (1 << i)] - corners[k])))
                    return 0;
    }

    col.depth = q.bestDepth;
    col.normal = q.bestNormal;
    col.point = ContactPoint(q, q.bestNormal) + cyl.centre;
    return col.depth > CONTACT_MIN_DEPTH;
    GUARD_END;
}
