// The box tests against the world (phys_world_tests.h).
#include "physics/phys_world_tests.h"

#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "math/constants.h"
#include "physics/phys_obj.h"
#include "world/bsp_records.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

namespace {

// The tests' process-wide scratch storage.
tRayHitInfo g_boxAxisHit;        // AABoxOnBsp's hit record
tRayHitInfo g_boxCornerHit;      // BABoxOnBsp's hit record
_tBox g_boxUpper;                // AABoxOnBsp's upper box (its six planes inside)
// Must hold as many contacts as AABoxOnBsp can gather, because the whole list is copied in before
// merging.
_tColision g_boxMergeBuffer[PHYS_BOX_MAX_CONTACTS];

const int kBoxCornerRays = 8;
const int kBoxAllRays = 14;

unsigned BoxContentMask(unsigned flags)
{
    if (flags & 0x200)
        return 0x7ABD;
    return (flags & 0x80) ? 0x107AB7 : 0x107ABD;
}

tVect3 BoxAxis(const _tBox& box, int i)
{
    // The axes are the rows of the matrix, the same layout BrushPartBox writes.
    return tVect3(box.axes.m[i][0], box.axes.m[i][1], box.axes.m[i][2]);
}

// A fresh contact record: point, normal and depth; no further points.
void BoxPutContact(_tColision& c, const tVect3& point, const tVect3& normal, float depth)
{
    c.point = point;
    c.reference = tVect3(0.0f, 0.0f, 0.0f);
    c.normal = normal;
    c.depth = depth;
    c.nPoints = 1;
    c.edgeContact = 0;
    c.faceContact = 0;
}

}

tAABB BoxToAABB(const _tBox& box)
{
    // With the centre as both bounds min never exceeds max, so a coordinate can pass only one of
    // them and the else below is enough.
    tAABB r(box.centre, box.centre);
    for (const tVect3& c : box.corners)
        for (int k = 0; k < 3; ++k)
        {
            if (c[k] > r.max[k])
                r.max[k] = c[k];
            else if (c[k] < r.min[k])
                r.min[k] = c[k];
        }
    return r;
}

void BrushPartBox(const tBspModelPart& part, const cPhysObj& body, _tBox& box)
{
    MakeBox(part.half[0] > 0.0f ? part.half[0] : 0.0f, part.half[1] > 0.0f ? part.half[1] : 0.0f,
            part.half[2] > 0.0f ? part.half[2] : 0.0f, box);
    for (int r = 0; r < 3; ++r)
    {
        tVect3 axis;
        VectMul3x33(part.axes[r], body.orientation, axis);
        box.axes.m[r][0] = axis.x;
        box.axes.m[r][1] = axis.y;
        box.axes.m[r][2] = axis.z;
    }
    VectMul3x33(part.centre, body.orientation, box.centre);
    box.centre += body.position;
    // Has to come last: the corners and planes are built from the axes and centre set above.
    TransformBox(box);
}

void MergeColisions(int& count, _tColision* contacts)
{
    GUARD_BEGIN("MergeColisions");
    if (!contacts)
        return;
    for (int i = 0; i < count; ++i)
    {
        _tColision& ci = contacts[i];
        tVect3 sum = ci.point;
        int merged = 0;
        float depth = ci.depth;
        // Runs from the end so that the contact moved into slot j has already been compared with
        // ci; walking forwards would skip it.
        for (int j = count - 1; j > i; --j)
        {
            const _tColision& cj = contacts[j];
            // ci.point stays unchanged until the loop ends, so joined points do not shift the
            // plane. With normal (0,1,0) and ci at height 1, a point at 0.995 joins and one at
            // 0.98 stays separate.
            if (Dot(ci.normal, cj.normal) <= 0.98f || Dot(ci.point - cj.point, ci.normal) >= 0.01f)
                continue;
            sum += cj.point;
            ++merged;
            if (cj.depth > depth)
                depth = cj.depth;
            // The last contact takes the joined one's place, however deep it is.
            contacts[j] = contacts[count - 1];
            --count;
        }
        ci.nPoints = int8_t(merged + 1);
        ci.point = sum / float(merged + 1);
        ci.depth = depth;
    }
    GUARD_END;
}

int BABoxOnBsp(cBspTree* world, _tBox* box, const tVect3& direction, int& nContacts, _tColision* contacts,
               int& nPoints, tVect3* points, unsigned colLOD)
{
    GUARD_BEGIN("BABoxOnBsp");
    if (!world || !box || !contacts)
    {
        nContacts = 0;
        return 0;
    }
    // The ray directions and the cache bound are both taken from the corners, so these must be
    // current first.
    TransformBox(*box);
    const int nRays = (colLOD & 0x40) ? kBoxAllRays : kBoxCornerRays;
    const float cap = (colLOD & 0x40) ? 0.1f : 1.0f;
    if (!(colLOD & 0x100))
    {
        if (world->GetLeaf(box->centre) == -1)
        {
            nContacts = 0;
            nPoints = 0;
            return 2;
        }
        // With 0x100 this is skipped, and the rays run against the region and content mask the
        // caller set.
        world->SetHitCache(BoxToAABB(*box), int(BoxContentMask(colLOD)));
    }
    _tColision found[PHYS_BOX_MAX_CONTACTS];
    int count = 0, result = 0;
    const tVect3& h = box->half;
    for (int i = 0; i < nRays; ++i)
    {
        tVect3 v;
        if (i < 8)
            v = box->corners[i] - box->centre;
        else
        {
            // Rays 8 to 10 go along the negative axes 0 to 2 and rays 11 to 13 along the positive
            // ones; i = 12 gives axis 1, positive.
            const int a = (i - 8) % 3;
            const float sign = i < 11 ? -1.0f : 1.0f;
            float len = h[a];
            // The test for zero guards the division. Half extents 1, 0.5, 0.5 give 0.5 / 1 + 1 +
            // 0.1 = 1.6.
            if (a == 0 && (colLOD & 0x20) && h[0] != 0.0f)
                len = (h[1] * h[1] + h[2] * h[2]) / h[0] + h[0] + 0.1f;
            v = (sign * len) * BoxAxis(*box, a);
        }
        // A dot of 0 passes, so the null direction from AABoxOnBsp keeps all eight corner rays.
        if (Dot(v, direction) < 0.0f)
            continue;
        const int r = world->HitCache(box->centre, v, 1.0f, g_boxCornerHit);
        if (r == -1)
        {
            nContacts = 0;
            nPoints = 0;
            return 2;
        }
        if (r != 1)
            continue;
        // Set before the depth is judged, so result 1 can come with no contacts when the hits are
        // all too shallow to keep.
        result = 1;
        g_pLastCollInfo = &g_boxCornerHit;
        const tVect3 p = box->centre + v;
        const tVect3& n = g_boxCornerHit.normal;
        // How far the ray's end lies behind the surface: a floor at height 0 and an end at -0.02
        // give 0.02.
        float depth = Dot(g_boxCornerHit.point - p, n);
        tVect3 point = p;
        if (depth > cap)
        {
            depth = cap;
            point = g_boxCornerHit.point;
        }
        // The entry is provisional until count moves on; a contact that is too shallow is
        // overwritten by the next one. Count stops at 14, so this write stays inside the 15
        // entries.
        BoxPutContact(found[count], point, n, depth);
        if (depth >= 0.001f && count < PHYS_BOX_MAX_CONTACTS - 1)
            ++count;
    }
    // The raw points are copied first because merging averages them and shortens the list. Without
    // these bits nPoints stays as the caller set it.
    if (colLOD & 0x11)
    {
        nPoints = count;
        for (int k = 0; points && k < count; ++k)
            points[k] = found[k].point;
        MergeColisions(count, found);
    }
    nContacts = count;
    for (int k = 0; k < count; ++k)
        contacts[k] = found[k];
    return result;
    GUARD_END;
    return 0;
}

int AABoxOnBsp(cBspTree* world, const _tBox* box, int& nContacts, _tColision* contacts, unsigned colLOD)
{
    GUARD_BEGIN("AABoxOnBsp");
    nContacts = 0;
    if (!world || !box || !contacts)
        return 0;
    int result = 0;
    const tVect3& c = box->centre;
    const tVect3& h = box->half;
    if (colLOD & 0x8)
    {
        // Works on a copy, since the caller's box is const. The copy spans -0.46 to 0.94 of the
        // half height around the old centre, which leaves the lowest part to the axis rays.
        g_boxUpper = *box;
        g_boxUpper.centre = tVect3(c.x, c.y + 0.24f * h.y, c.z);
        g_boxUpper.half = tVect3(h.x, 0.7f * h.y, h.z);
        TransformBox(g_boxUpper, i3x3);
    }
    const tVect3 reach = 1.1f * h;
    // Set before the upper box is tested, because that call passes 0x100 and relies on this cache.
    world->SetHitCache(tAABB(c - reach, c + reach), int(BoxContentMask(colLOD)));
    if (world->GetLeaf(c) == -1)
        return 2;
    if (colLOD & 0x8)
    {
        int raw = 0;
        result = BABoxOnBsp(world, &g_boxUpper, tVect3(0.0f, 0.0f, 0.0f), nContacts, contacts, raw, nullptr, 0x100);
        // A refused upper box costs only its own contacts; the axis rays still run and decide the
        // result.
        if (result == 2)
        {
            nContacts = 0;
            result = 0;
        }
    }
    for (int k = 0; k < 6; ++k)
    {
        const int a = k % 3;
        const tVect3 dir = k < 3 ? BoxAxis(*box, a) : -BoxAxis(*box, a);
        const int r = world->HitCache(c, dir, 1.1f * h[a], g_boxAxisHit);
        if (r == -1)
        {
            contacts[0].depth = 0.0f;
            contacts[0].nPoints = 0;
            nContacts = 0;
            return 2;
        }
        if (r != 1)
            continue;
        result = 1;
        // With half extent 1, a hit at distance 0.9 gives depth 0.1, and one at 1.05 gives -0.05
        // and no contact.
        float depth = h[a] - VectLen(c - g_boxAxisHit.point);
        if (depth < 0.0f || nContacts >= PHYS_BOX_MAX_CONTACTS)
            continue;
        g_pLastCollInfo = &g_boxAxisHit;
        const tVect3& n = g_boxAxisHit.normal;
        // The face centre moved out along the normal by the depth: for a floor hit 0.9 below the
        // centre, -1 + 0.1 = -0.9.
        tVect3 point = c + h[a] * dir + depth * n;
        if (k == 1 && depth > 0.1f)
        {
            depth = 0.1f;
            point = g_boxAxisHit.point;
        }
        BoxPutContact(contacts[nContacts++], point, n, depth);
    }
    // Rays that hit only beyond the faces leave no contact, so their result of 1 becomes 0 here.
    if (nContacts == 0)
        return 0;
    int merged = nContacts;
    // A plain byte copy, so _tColision must stay trivially copyable.
    memcpy(g_boxMergeBuffer, contacts, sizeof(_tColision) * size_t(merged));
    MergeColisions(merged, g_boxMergeBuffer);
    memcpy(contacts, g_boxMergeBuffer, sizeof(_tColision) * size_t(merged));
    nContacts = merged;
    return result;
    GUARD_END;
    return 0;
}
