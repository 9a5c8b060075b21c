#include "math/intersect.h"

#include <cmath>

#include "core/guard.h"
#include "math/constants.h"
#include "math/scalar.h"

namespace {

float HorizontalDistSquared(const tVect3& p, const tVect3& centre)
{
    const float dx = p.x - centre.x;
    const float dz = p.z - centre.z;
    return dx * dx + dz * dz;
}

// Candidate hits of a ray's line with an upright cylinder that is not
// horizontal, each with its ray parameter t (point = origin + dir t).
struct tCylinderHits
{
    int count;
    tVect3 point[4];
    float t[4];
};

// Caps first (top, then bottom, each when strictly within the radius), then
// the side points (near, then far, each when strictly within the height).
// Heights come from the ray parameter, so vertical planes of motion (dir.x =
// 0) are handled like any other.
void CylinderHits(const _tRay& ray, const _tCylinder& cyl, tCylinderHits& hits)
{
    const tVect3& o = ray.origin;
    const tVect3& d = ray.dir;
    const tVect3& c = cyl.centre;
    const float r2 = cyl.radius * cyl.radius;
    hits.count = 0;

    const float tTop = (c.y + cyl.halfHeight - o.y) / d.y;
    const float tBottom = (c.y - cyl.halfHeight - o.y) / d.y;
    const tVect3 top = o + d * tTop;
    const tVect3 bottom = o + d * tBottom;
    if (HorizontalDistSquared(top, c) < r2)
    {
        hits.point[hits.count] = top;
        hits.t[hits.count++] = tTop;
    }
    if (HorizontalDistSquared(bottom, c) < r2)
    {
        hits.point[hits.count] = bottom;
        hits.t[hits.count++] = tBottom;
    }

    // Side: the line through the two cap crossings, seen from above.
    const float ux0 = bottom.x - top.x;
    const float uz0 = bottom.z - top.z;
    const float ulen = std::sqrt(ux0 * ux0 + uz0 * uz0);
    const float dxz2 = d.x * d.x + d.z * d.z;
    if (ulen == 0.0f || dxz2 == 0.0f)
        return;   // a vertical line meets the side nowhere but along it
    const float ux = ux0 / ulen;
    const float uz = uz0 / ulen;
    const float along = (c.x - top.x) * ux + (c.z - top.z) * uz;
    const float mx = top.x + ux * along;
    const float mz = top.z + uz * along;
    const float m2 = (mx - c.x) * (mx - c.x) + (mz - c.z) * (mz - c.z);
    if (!(m2 < r2))
        return;
    const float k = std::sqrt(r2 - m2);
    for (int side = 0; side < 2; side++)
    {
        const float s = side == 0 ? -k : k;
        const float px = mx + ux * s;
        const float pz = mz + uz * s;
        const float t = ((px - o.x) * d.x + (pz - o.z) * d.z) / dxz2;
        const float y = o.y + d.y * t;
        if (std::fabs(y - c.y) < cyl.halfHeight)
        {
            hits.point[hits.count] = tVect3(px, y, pz);
            hits.t[hits.count++] = t;
        }
    }
}

// Closest approach of a horizontal ray to the cylinder axis: the parameter t
// taken in x and z only, the point there and its squared distance to the axis.
struct tHorizontalApproach
{
    float t;
    tVect3 q;
    float dist2;
};

tHorizontalApproach HorizontalApproach(const _tRay& ray, const _tCylinder& cyl)
{
    const tVect3& o = ray.origin;
    const tVect3& d = ray.dir;
    tHorizontalApproach a;
    a.t = (cyl.centre.x - o.x) * d.x + (cyl.centre.z - o.z) * d.z;
    a.q = o + d * a.t;
    a.dist2 = HorizontalDistSquared(a.q, cyl.centre);
    return a;
}

int HorizontalHit(const tHorizontalApproach& a, const _tCylinder& cyl)
{
    return a.dist2 < cyl.radius * cyl.radius && std::fabs(a.q.y - cyl.centre.y) < cyl.halfHeight;
}

// Origin and direction of the ray in the box's space.
inline void RayToBoxSpace(const _tRay& ray, const _tBox& box, tVect3& o, tVect3& v)
{
    PointToBoxSpace(ray.origin, box.centre, &box.axes, o);
    VectToBoxSpace(ray.dir, &box.axes, v);
}

// Whether the box-space line o + v t meets face (Axis, sign); t receives the
// face parameter. Faces along which the direction is (nearly) parallel are
// skipped. The axis is a template argument so every component access folds.
template <int Axis>
inline int FaceHit(const tVect3& o, const tVect3& v, const tVect3& h, float sign, float& t)
{
    constexpr int a1 = Axis == 0 ? 1 : 0;
    constexpr int a2 = Axis == 2 ? 1 : 2;
    // Evaluated without branches: which faces a random ray meets is
    // unpredictable, and a parallel face divides by 1 and is then dropped.
    const int crosses = std::fabs(v[Axis]) > MATH_PARALLEL_EPSILON;
    t = (sign * h[Axis] - o[Axis]) / (crosses ? v[Axis] : 1.0f);
    return crosses & (std::fabs(o[a1] + v[a1] * t) <= h[a1]) & (std::fabs(o[a2] + v[a2] * t) <= h[a2]);
}

// Both faces of one axis, for the test with a hit point: the best parameter
// so far is replaced by a smaller one (the first hit always counts).
template <int Axis>
inline void BestFaceHit(const tVect3& o, const tVect3& v, const tVect3& h, float& best, int& bestFace)
{
    float t;
    if (FaceHit<Axis>(o, v, h, 1.0f, t) && (bestFace < 0 || t < best))
    {
        best = t;
        bestFace = 2 * Axis;
    }
    if (FaceHit<Axis>(o, v, h, -1.0f, t) && (bestFace < 0 || t < best))
    {
        best = t;
        bestFace = 2 * Axis + 1;
    }
}

} // namespace

int PointInBox(const tVect3& p, const _tBox& box)
{
    GUARD_BEGIN("PointInBox");
    tVect3 local;
    PointToBoxSpace(p, box.centre, &box.axes, local);
    return std::fabs(local.x) <= box.half.x && std::fabs(local.y) <= box.half.y && std::fabs(local.z) <= box.half.z;
    GUARD_END;
}

int PointInCylinder(const tVect3& p, const _tCylinder& cyl)
{
    if (std::fabs(p.y - cyl.centre.y) > cyl.halfHeight)
        return 0;
    if (HorizontalDistSquared(p, cyl.centre) > cyl.radius * cyl.radius)
        return 0;
    return 1;
}

int PlaneVsSegment(const _tPlane& plane, const _tSegment& seg, tVect3& out)
{
    tVect3 dir = seg.end - seg.start;
    const float length = VectLen(dir);
    VectNor(dir);
    const float den = Dot(plane.normal, dir);
    if (den > -MATH_PARALLEL_EPSILON && den < MATH_PARALLEL_EPSILON)
        return 0;
    const float t = (plane.d - Dot(plane.normal, seg.start)) / den;
    if (t < 0.0f)
        return 0;
    out = seg.start + dir * t;
    return t <= length;
}

int PlaneVsRay(const _tPlane& plane, const _tRay& ray, tVect3& out)
{
    const float den = Dot(plane.normal, ray.dir);
    if (den > -MATH_PARALLEL_EPSILON && den < MATH_PARALLEL_EPSILON)
        return 0;
    const float t = (plane.d - Dot(plane.normal, ray.origin)) / den;
    out = ray.origin + ray.dir * t;
    return 1;
}

int RayInSphere(const _tRay& ray, const _tSphere& sphere)
{
    const float t = Dot(sphere.centre - ray.origin, ray.dir);
    const tVect3 q = ray.origin + ray.dir * t;
    return VectLenSquared(q - sphere.centre) < sphere.radius * sphere.radius;
}

int RayInSphere(const _tRay& ray, const _tSphere& sphere, tVect3& out)
{
    const float t = Dot(sphere.centre - ray.origin, ray.dir);
    const tVect3 q = ray.origin + ray.dir * t;
    const float s2 = VectLenSquared(q - sphere.centre);
    const float r2 = sphere.radius * sphere.radius;
    if (s2 > r2)
        return 0;
    out = q - ray.dir * std::sqrt(r2 - s2);
    return 1;
}

int RayInCylinder(const _tRay& ray, const _tCylinder& cyl)
{
    if (std::fabs(ray.dir.y) < MATH_PARALLEL_EPSILON)
        return HorizontalHit(HorizontalApproach(ray, cyl), cyl);
    tCylinderHits hits;
    CylinderHits(ray, cyl, hits);
    return hits.count > 0;
}

int RayInCylinder(const _tRay& ray, const _tCylinder& cyl, tVect3& out)
{
    if (std::fabs(ray.dir.y) < MATH_PARALLEL_EPSILON)
    {
        const tHorizontalApproach a = HorizontalApproach(ray, cyl);
        if (!HorizontalHit(a, cyl))
            return 0;
        // The side point nearer the origin: where the ray enters when it heads
        // for the cylinder, where it left when the cylinder lies behind.
        const float k = std::sqrt(cyl.radius * cyl.radius - a.dist2);
        const float s = a.t >= 0.0f ? -k : k;
        out = tVect3(a.q.x + ray.dir.x * s, ray.origin.y, a.q.z + ray.dir.z * s);
        return 1;
    }
    tCylinderHits hits;
    CylinderHits(ray, cyl, hits);
    if (!hits.count)
        return 0;
    int best = 0;
    for (int i = 1; i < hits.count; i++)
        if (std::fabs(hits.t[i]) < std::fabs(hits.t[best]))
            best = i;
    out = hits.point[best];
    return 1;
}

int RayInBox(const _tRay& ray, const _tBox& box)
{
    GUARD_BEGIN("RayInBox");
    tVect3 o, v;
    RayToBoxSpace(ray, box, o, v);
    const tVect3& h = box.half;
    float t;
    return FaceHit<0>(o, v, h, 1.0f, t) | FaceHit<0>(o, v, h, -1.0f, t) | FaceHit<1>(o, v, h, 1.0f, t) |
           FaceHit<1>(o, v, h, -1.0f, t) | FaceHit<2>(o, v, h, 1.0f, t) | FaceHit<2>(o, v, h, -1.0f, t);
    GUARD_END;
}

int RayInBox(const _tRay& ray, const _tBox& box, tVect3& out)
{
    int face;
    return RayInBoxFace(ray, box, out, face);
}

int RayInBoxFace(const _tRay& ray, const _tBox& box, tVect3& out, int& face)
{
    GUARD_BEGIN("RayInBox");
    tVect3 o, v;
    RayToBoxSpace(ray, box, o, v);
    VectNor(v);
    float best = MATH_UNSET;
    int bestFace = -1;   // 2 * axis, + 1 for the negative face
    BestFaceHit<0>(o, v, box.half, best, bestFace);
    BestFaceHit<1>(o, v, box.half, best, bestFace);
    BestFaceHit<2>(o, v, box.half, best, bestFace);
    if (bestFace < 0)
        return 0;
    // The face point in box space, its own coordinate exactly on the face.
    const int axis = bestFace >> 1;
    tVect3 local = o + v * best;
    local[axis] = (bestFace & 1) ? -box.half[axis] : box.half[axis];
    BoxToWorld(local, box.centre, &box.axes, out);
    face = bestFace;
    return 1;
    GUARD_END;
}

int RaySeparated(const tVect3& p, const tVect3& angles, const tVect3& a, const tVect3& b)
{
    GUARD_BEGIN("RaySeparated");
    const float ax = angles.x * DEG2RAD;
    const float ay = angles.y * DEG2RAD;
    // The image of the z axis, seen from above.
    float dx = FastSin(ay) * FastCos(ax);
    float dz = FastCos(ay) * FastCos(ax);
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len < MATH_PARALLEL_EPSILON)
        return 0;   // looking straight up or down: no horizontal direction
    dx /= len;
    dz /= len;

    const float nx = -dz, nz = dx;
    const float sa = nx * (p.x - a.x) + nz * (p.z - a.z);
    const float sb = nx * (p.x - b.x) + nz * (p.z - b.z);
    const auto sign = [](float s) { return (s > 0.0f) - (s < 0.0f); };
    if (sign(sa) == sign(sb))
        return 0;

    float ex = b.x - a.x, ez = b.z - a.z;
    const float elen = std::sqrt(ex * ex + ez * ez);
    ex /= elen;   // elen > 0: a and b lie on opposite sides of the ray's line
    ez /= elen;
    const float s = sa / (nx * ex + nz * ez);
    return dx * (a.x - p.x) + dz * (a.z - p.z) + s * (dx * ex + dz * ez) > 0.0f;
    GUARD_END;
}
