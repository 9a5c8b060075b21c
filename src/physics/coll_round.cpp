// The sphere and capsule colliders: most end in one sphere-against-sphere
// contact between a point of each shape.
#include <cmath>

#include "core/guard.h"
#include "physics/coll_shapes.h"

namespace COLLISION_BRUTE {

// Last step of most colliders here: they reduce each shape to a point with a radius and hand their
// output record through. The order of the arguments decides which way the normal points, so
// swapping the two spheres flips it. rec is written only on a hit.
int ContactSpheres(const tVect3& c1, float r1, const tVect3& c2, float r2, PHYSICS::tPhysContactGeomParam* rec)
{
    const tVect3 v = c1 - c2;
    const float dist = VectLen(v);
    // Strictly greater, so spheres that just touch still give a contact, with depth 0.
    if (dist > r1 + r2)
        return 0;
    if (dist > 0.0f)
    {
        const tVect3 n = v / dist;
        // The midpoint of c1 - n * r1 and c2 + n * r2, written from c1. With c1 = (3, 0, 0), c2 at
        // the origin and both radii 2, dist is 3 and the offset (2 - 2 - 3) * 0.5 = -1.5, so pos
        // is (1.5, 0, 0) and the depth 1.
        CollPut(rec, c1 + n * ((r2 - r1 - dist) * 0.5f), n, r1 + r2 - dist);
    }
    else
        CollPut(rec, c1, tVect3(1, 0, 0), r1 + r2);
    return 1;
}

// Finds the t in 0..1 where the segment is nearest to the box by following the slope of the
// squared distance. That distance is convex in t, so the first place where the slope stops being
// negative is the minimum. The axes must be unit length and perpendicular; a segment of no length
// ends with t = 0 and ls = e1.
void ClosestSegmentBoxPoints(const tVect3& e1, const tVect3& e2, const tVect3& p, const tVect3 axes[3],
                             const tVect3& sides, tVect3& ls, tVect3& bs)
{
    float s[3], v[3], l[3], sign[3], tanchor[3];
    int region[3];
    const tVect3 rel = e1 - p, dir = e2 - e1;
    for (int i = 0; i < 3; i++)
    {
        s[i] = Dot(axes[i], rel);
        v[i] = Dot(axes[i], dir);
        l[i] = sides[i] * 0.5f;
        sign[i] = 1.0f;
        // Mirrors the axis so that v is never negative. Each axis can then only pass from region
        // -1 through 0 to 1 as t grows; sign undoes the mirroring at the end.
        if (v[i] < 0.0f)
        {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
    }
    for (int i = 0; i < 3; i++)
    {
        // tanchor is the t at which this axis meets a face: the low one while below the box,
        // otherwise the high one. Outside the box it is also where the axis stops adding distance;
        // between the faces it is where the segment leaves.
        if (v[i] > 0.0f)
        {
            if (s[i] < -l[i])
            {
                region[i] = -1;
                tanchor[i] = (-l[i] - s[i]) / v[i];
            }
            else
            {
                region[i] = s[i] > l[i] ? 1 : 0;
                tanchor[i] = (l[i] - s[i]) / v[i];
            }
        }
        else
        {
            // An axis the segment does not move along adds a constant distance and no slope. The
            // anchor 2 lies beyond the segment, so it is never taken as a breakpoint.
            region[i] = 0;
            tanchor[i] = 2.0f;
        }
    }
    // g is half the slope at t; each axis outside its slab adds v * v * (t - tanchor), here with t
    // = 0. For one axis with s = -4, v = 8, l = 1 the anchor is 0.375 and g = -24. When g is not
    // negative, e1 is already the nearest point.
    float t = 0.0f, g = 0.0f;
    for (int i = 0; i < 3; i++)
        if (region[i])
            g -= v[i] * v[i] * tanchor[i];
    if (g < 0.0f)
    {
        // Walk the pieces of the slope of the squared distance until it turns.
        for (;;)
        {
            // The current piece ends at the nearest breakpoint past t, or at the end of the
            // segment.
            float next = 1.0f;
            for (int i = 0; i < 3; i++)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < next)
                    next = tanchor[i];
            float nextG = 0.0f;
            for (int i = 0; i < 3; i++)
                if (region[i])
                    nextG += v[i] * v[i] * (next - tanchor[i]);
            if (nextG >= 0.0f)
            {
                // Within a piece the slope is a straight line, so its zero is exact. In the
                // example nextG is 0 at next = 0.375, the line climbs 24 / 0.375 = 64 per unit,
                // and t = 24 / 64 = 0.375, where the segment reaches the low face.
                t -= g / ((nextG - g) / (next - t));
                break;
            }
            // Exact comparison works because next was copied from one of these values. Several
            // axes can cross at the same t, and all of them have to change region before the next
            // piece.
            for (int i = 0; i < 3; i++)
                if (tanchor[i] == next)
                {
                    region[i]++;
                    tanchor[i] = (l[i] - s[i]) / v[i];
                }
            t = next;
            g = nextG;
            if (t >= 1.0f)
            {
                t = 1.0f;
                break;
            }
        }
    }
    ls = e1 + dir * t;
    bs = p;
    for (int i = 0; i < 3; i++)
    {
        // Back in the box's own direction, the segment point is clamped to the faces; a point
        // within the box stays as it is, so bs then matches ls apart from rounding.
        float b = sign[i] * (s[i] + t * v[i]);
        b = b < -l[i] ? -l[i] : (b > l[i] ? l[i] : b);
        bs = bs + axes[i] * b;
    }
}

namespace {

// A capsule cut down to what the colliders use: centre p, unit axis a, half length hl and radius
// r. Its segment runs from p - a * hl to p + a * hl.
struct tCapsule
{
    tVect3 p, a;
    float hl, r;
};

// The cast is unchecked, so g has to be a cCollCylinder. A bad axis id raises the engine's error
// here, before any contact is written.
tCapsule ViewCapsule(cCollGeom* g)
{
    const cCollCylinder* c = static_cast<const cCollCylinder*>(g);
    tCapsule v;
    v.p = c->Position();
    c->GetAxis(v.a);
    v.hl = c->GetLength() * 0.5f;
    v.r = c->GetRadius();
    return v;
}

} // namespace

int cCollSphere::TestSpherePlane(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                                 unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::TestSpherePlane");
    const cCollSphere* sphere = static_cast<const cCollSphere*>(g1);
    const cCollPlane* plane = static_cast<const cCollPlane*>(g2);
    const tVect3 c = sphere->Position(), n = plane->Normal();
    const float r = sphere->GetRadius();
    // Height of the sphere's lowest point over the plane. With radius 1 and the centre 0.75 above,
    // k = -0.25 and the depth is 0.25. A centre below the plane still collides, with a depth
    // greater than the radius.
    const float k = plane->Dist(c) - r;
    if (k > 0.0f)
        return 0;
    CollPut(CollRecord(out, stride, 0), c - n * r, n, -k);
    CollSetCount(flags, 1);
    return 1;
    GUARD_END;
}

int cCollSphere::TestSphereSphere(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                                  unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::TestSphereSphere");
    const cCollSphere* s1 = static_cast<const cCollSphere*>(g1);
    const cCollSphere* s2 = static_cast<const cCollSphere*>(g2);
    // Set ahead of the test, so the return value is what tells a hit from a miss.
    CollSetCount(flags, 1);
    return ContactSpheres(s1->Position(), s1->GetRadius(), s2->Position(), s2->GetRadius(), CollRecord(out, stride, 0));
    GUARD_END;
}

int cCollSphere::TestSphereBox(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                               unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollSphere::TestSphereBox");
    const cCollSphere* sphere = static_cast<const cCollSphere*>(g1);
    const cCollBox* box = static_cast<const cCollBox*>(g2);
    const tVect3 c = sphere->Position(), p = box->Position();
    const float r = sphere->GetRadius();
    const tVect3 v = c - p;
    float t[3];
    bool outside = false;
    // The centre in the box's axes, clamped to the faces; outside records whether a clamp changed
    // anything.
    for (int i = 0; i < 3; i++)
    {
        const float l = box->GetDims()[i] * 0.5f;
        t[i] = Dot(v, box->Axis(i));
        if (t[i] < -l)
            t[i] = -l, outside = true;
        else if (t[i] > l)
            t[i] = l, outside = true;
    }
    // With the centre inside or on the surface, the clamped point is the centre itself and gives
    // no direction, so the normal is taken from a box axis instead.
    if (!outside)
    {
        int i = 0;
        for (int k = 1; k < 3; k++)
            if (std::fabs(t[k]) > std::fabs(t[i]))
                i = k;
        const float sign = t[i] > 0.0f ? 1.0f : -1.0f;
        CollPut(CollRecord(out, stride, 0), c, -(box->Axis(i) * sign),
                box->GetDims()[i] * 0.5f - std::fabs(t[i]) + r);
        CollSetCount(flags, 1);
        return 1;
    }
    // The box point nearest to the centre. For a box of side 2 at the origin and a sphere of
    // radius 1 at (1.5, 0, 0), q is (1, 0, 0), len 0.5, the depth 0.5 and the normal (-1, 0, 0).
    const tVect3 q = p + box->Axis(0) * t[0] + box->Axis(1) * t[1] + box->Axis(2) * t[2];
    const tVect3 w = c - q;
    const float len = VectLen(w);
    const float depth = r - len;
    if (depth < 0.0f)
        return 0;
    CollPut(CollRecord(out, stride, 0), q, len > 0.0f ? -(w / len) : tVect3(1, 0, 0), depth);
    CollSetCount(flags, 1);
    return 1;
    GUARD_END;
}

int cCollCylinder::TestCylPlane(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                                unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::TestCylPlane");
    const tCapsule c = ViewCapsule(g1);
    const cCollPlane* plane = static_cast<const cCollPlane*>(g2);
    // The incoming count field is the caller's limit. It must be read before CollSetCount replaces
    // it with the number found.
    const unsigned maxc = flags & kCollCountMask;
    const tVect3 n = plane->Normal();
    // e1: the end lower along the normal.
    const float sign = Dot(n, c.a) > 0.0f ? -1.0f : 1.0f;
    const tVect3 e1 = c.p + c.a * (sign * c.hl);
    const float depth1 = c.r - plane->Dist(e1);
    // The lower end sphere has to touch or cut the plane. One sunk wholly below it, depth past 2 *
    // r, gives no contact, whereas TestSpherePlane goes on reporting one.
    if (depth1 < 0.0f || depth1 > 2.0f * c.r)
        return 0;
    CollPut(CollRecord(out, stride, 0), e1 - n * c.r, n, depth1);
    CollSetCount(flags, 1);
    if (maxc == 1)
        return 1;
    const tVect3 e2 = c.p - c.a * (sign * c.hl);
    const float depth2 = c.r - plane->Dist(e2);
    // The second end adds a contact when it meets the plane too, which holds a lying capsule at
    // both ends. The return value stays 1; the number of records is in flags.
    if (depth2 >= 0.0f && depth2 < 2.0f * c.r)
    {
        CollPut(CollRecord(out, stride, 1), e2 - n * c.r, n, depth2);
        CollSetCount(flags, 2);
    }
    return 1;
    GUARD_END;
}

int cCollCylinder::TestCylSph(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                              unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::TestCylSph");
    const tCapsule c = ViewCapsule(g1);
    const cCollSphere* sphere = static_cast<const cCollSphere*>(g2);
    CollSetCount(flags, 1);
    const tVect3 centre = sphere->Position();
    // Projects the centre on the axis and clamps to the segment: with hl = 1 a projection of 1.7
    // becomes 1, the end sphere. The sphere goes first in the call below, which makes the normal
    // point away from the capsule.
    float t = Dot(centre - c.p, c.a);
    t = t < -c.hl ? -c.hl : (t > c.hl ? c.hl : t);
    return ContactSpheres(centre, sphere->GetRadius(), c.p + c.a * t, c.r, CollRecord(out, stride, 0));
    GUARD_END;
}

int cCollCylinder::TestCylBox(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                              unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::TestCylBox");
    const tCapsule c = ViewCapsule(g1);
    const cCollBox* box = static_cast<const cCollBox*>(g2);
    CollSetCount(flags, 1);
    const tVect3 axes[3] = {box->Axis(0), box->Axis(1), box->Axis(2)};
    tVect3 ls, bs;
    ClosestSegmentBoxPoints(c.p + c.a * c.hl, c.p - c.a * c.hl, box->Position(), axes, box->GetDims(), ls, bs);
    PHYSICS::tPhysContactGeomParam* rec = CollRecord(out, stride, 0);
    // The box point acts as a sphere of radius 0. The normal comes back pointing from box to
    // capsule, and the loop below turns it round.
    if (!ContactSpheres(ls, c.r, bs, 0.0f, rec))
        return 0;
    for (int i = 0; i < 3; i++)
        rec->normal[i] = -rec->normal[i];
    return 1;
    GUARD_END;
}

int cCollCylinder::TestCylCyl(cCollGeom* g1, cCollGeom* g2, PHYSICS::tPhysContactGeomParam* out, unsigned stride,
                              unsigned& flags)
{
    GUARD_BEGIN("COLLISION_BRUTE::cCollCylinder::TestCylCyl");
    const tCapsule c1 = ViewCapsule(g1), c2 = ViewCapsule(g2);
    const unsigned m = flags & kCollCountMask;
    // The limit is saved in m first; with the count cleared, the early misses below leave 0
    // behind.
    CollSetCount(flags, 0);
    const tVect3 p1 = c1.p, p2 = c2.p, a1 = c1.a;
    tVect3 a2 = c2.a;
    const float hl1 = c1.hl, hl2 = c2.hl;
    float dd = Dot(a1, a2);
    // The squared sine of the angle between the axes. Near 0 the line solution below would divide
    // by almost nothing, so such pairs are handled as parallel.
    const float k = 1.0f - dd * dd;
    PHYSICS::tPhysContactGeomParam* rec0 = CollRecord(out, stride, 0);
    if (k < 0.0001f)
    {
        if (dd < 0.0f)
            a2 = -a2;
        // The point at s along the first axis lies at s + t along the second, once a2 points the
        // same way. lo..hi is the shared stretch in terms of s: with hl1 = 2, hl2 = 1 and t = 1.5
        // it is -2..-0.5, or -0.5..1 on the second capsule.
        const float t = Dot(a1, p1 - p2);
        const float lo = std::fmax(-hl2 - t, -hl1), hi = std::fmin(hl2 - t, hl1);
        if (lo > hi)
        {
            // End to end: the facing end spheres (no overlap along the axis
            // does not mean the capsules are apart).
            const bool beyond = -hl2 - t > hl1;
            const tVect3 e1 = p1 + a1 * (beyond ? hl1 : -hl1), e2 = p2 + a2 * (beyond ? -hl2 : hl2);
            if (!ContactSpheres(e1, c1.r, e2, c2.r, rec0))
                return 0;
            CollSetCount(flags, 1);
            return 1;
        }
        if (m >= 2 && lo < hi)
        {
            const int first = ContactSpheres(p1 + a1 * lo, c1.r, p2 + a2 * (lo + t), c2.r, rec0);
            const int second = ContactSpheres(p1 + a1 * hi, c1.r, p2 + a2 * (hi + t), c2.r, CollRecord(out, stride, 1));
            CollSetCount(flags, unsigned(first + second));
            if (first && second)
                return 1;
        }
        // Also reached when only one of the two ends touched. That contact may sit in record 1, so
        // the middle one is written to record 0 and the count set anew.
        const float mid = (lo + hi) * 0.5f;
        if (!ContactSpheres(p1 + a1 * mid, c1.r, p2 + a2 * (mid + t), c2.r, rec0))
        {
            CollSetCount(flags, 0);
            return 0;
        }
        CollSetCount(flags, 1);
        return 1;
    }

    // Each segment free (0) or held at an end (-1, +1); nine changes give up.
    int state1 = 0, state2 = 0, changes = 0;
    tVect3 q1, q2;
    for (;;)
    {
        if (changes == 9)
            return 0;
        float t1 = 0.0f, t2 = 0.0f;
        if (!state1 && !state2)
        {
            // Closest points of the two endless lines. With a1 along x, a2 along y, p1 at the
            // origin and p2 = (3, 0, 1), t1 is 3 and t2 is 0; if hl1 is 2, state1 becomes 1 and
            // the next pass starts from q1 = (2, 0, 0).
            const tVect3 w = p1 - p2;
            const float e1 = Dot(w, a1), e2 = Dot(w, a2);
            t1 = (e2 * dd - e1) / k;
            t2 = (e2 - e1 * dd) / k;
            q1 = p1 + a1 * t1;
            q2 = p2 + a2 * t2;
        }
        else if (!state1)
        {
            q2 = p2 + a2 * (float(state2) * hl2);
            t1 = Dot(a1, q2 - p1);
            q1 = p1 + a1 * t1;
        }
        else if (!state2)
        {
            q1 = p1 + a1 * (float(state1) * hl1);
            t2 = Dot(a2, q1 - p2);
            q2 = p2 + a2 * t2;
        }
        else
        {
            q1 = p1 + a1 * (float(state1) * hl1);
            q2 = p2 + a2 * (float(state2) * hl2);
        }
        // Only one hold changes per pass, since holding one segment moves the best point on the
        // other and both must be worked out again.
        if (!state1 && (t1 < -hl1 || t1 > hl1))
        {
            state1 = t1 < -hl1 ? -1 : 1;
            changes++;
            continue;
        }
        if (!state2 && (t2 < -hl2 || t2 > hl2))
        {
            state2 = t2 < -hl2 ? -1 : 1;
            changes++;
            continue;
        }
        const tVect3 w = q1 - q2;
        const float w1 = Dot(w, a1), w2 = Dot(w, a2);
        // An end is let go when the other point lies back along the segment, as sliding inwards
        // would then shorten the gap. The signs for segment 2 are reversed because w runs from q2
        // to q1.
        if ((state1 == 1 && w1 > 0.0f) || (state1 == -1 && w1 < 0.0f))
        {
            state1 = 0;
            changes++;
            continue;
        }
        if ((state2 == 1 && w2 < 0.0f) || (state2 == -1 && w2 > 0.0f))
        {
            state2 = 0;
            changes++;
            continue;
        }
        break;
    }
    if (!ContactSpheres(q1, c1.r, q2, c2.r, rec0))
        return 0;
    CollSetCount(flags, 1);
    return 1;
    GUARD_END;
}

} // namespace COLLISION_BRUTE
