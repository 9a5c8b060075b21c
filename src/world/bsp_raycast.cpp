// Ray casts through the world: the front-to-back descent, the tests in a
// leaf (invisible brushes, brushes, patches, static models, entities), the
// brush tests and the conversion of the working record into the caller's.
#include <cmath>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "model/model.h"
#include "model/model_static.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "world/bsp_read_support.h"
#include "world/bsp_segment.h"
#include "world/bsp_tree.h"
#include "world/ray_flags.h"
#include "world/terrain.h"

namespace
{

// Normal of a box face in SlabClip's order.
tVect3 BoxFaceNormal(int face)
{
    tVect3 n = nullVect;
    // Faces 0 to 2 are the minimum sides of x, y and z, 3 to 5 the maximum sides: face 4 gives +y.
    // A negative face, meaning no face was entered, leaves the zero vector.
    if (face >= 0)
        n[face % 3] = face < 3 ? -1.0f : 1.0f;
    return n;
}

// The segment against a convex set of planes (inside: behind every one):
// 1 entered (point, side = firstSide + the plane entered through), 0 miss,
// -1 the start lies inside (within 0.001 of a plane counts as inside).
template <class PlaneAt>
int ConvexEntry(tVect3 s, tVect3 e, int count, PlaneAt&& planeAt, int firstSide, tRayHitInfo* info)
{
    // Stays -1 until some plane has the start in front of it; that is how a start inside the set
    // is told from an entry.
    int entry = -1;
    for (int i = 0; i < count; ++i)
    {
        const _tPlane* plane = planeAt(i);
        if (!plane)
            continue;
        const float d1 = PlaneDist(*plane, s), d2 = PlaneDist(*plane, e);
        if (d1 > kPlaneEps)
        {
            // The start is in front of this plane, so the segment must get clearly behind it or it
            // misses the whole set.
            if (d2 > -kPlaneEps)
                return 0;
            // The start moves up to the crossing, so the last plane to move it is the one entered
            // through. With d1 = 3 and d2 = -1 the crossing lies at 0.75 of what is left of the
            // segment.
            s = BspLerp(s, e, d1 / (d1 - d2));
            entry = i;
        }
        else if (d1 < -kPlaneEps && d2 >= kPlaneEps)
            e = BspLerp(s, e, d1 / (d1 - d2));
    }
    if (entry < 0)
        return -1;
    if (info)
    {
        info->point = s;
        info->side = firstSide + entry;
    }
    return 1;
}
}   // namespace

// Both buffers are sized together, one entry for each leaf and at least one, and are replaced only
// when the level has more leafs than they hold. The old contents are not kept.
void cBspTree::EnsureHitLeafs()
{
    if (m_nHitLeafsCapacity >= m_nLeafs && m_pHitLeafs)
        return;
    BspRelease(m_pHitLeafs);
    BspRelease(m_pSegLeafs);
    m_nHitLeafsCapacity = m_nLeafs > 0 ? m_nLeafs : 1;
    m_pHitLeafs = static_cast<int*>(cDebugSystem::SafeMalloc(sizeof(int) * size_t(m_nHitLeafsCapacity)));
    m_pSegLeafs = static_cast<int*>(cDebugSystem::SafeMalloc(sizeof(int) * size_t(m_nHitLeafsCapacity)));
}

void cBspTree::FreeCastState()
{
    BspRelease(m_pHitLeafs);
    BspRelease(m_pSegLeafs);
    // With no capacity left, the next cast in a level that has leafs allocates the buffers anew.
    m_nHitLeafsCapacity = 0;
    m_nHitLeafs = 0;
    m_bCollTruncLogged = 0;
    m_hitCache.valid = 0;   // its indices belong to the level that goes
}

// Returns -1 for a surface out of range, when there is no shader manager, or when the surface has
// no shader, so callers may pass -1 straight in.
int cBspTree::SurfMaterial(int surface) const
{
    if (surface < 0 || surface >= m_nSurfs || !shaderManager)
        return -1;
    const cShader* shader = shaderManager->GetShader(m_pSurfs[surface].shader);
    return shader ? shader->GetMaterial() : -1;
}

// ---- brushes ----------------------------------------------------------------------------------------

int cBspTree::RayHitBrush(tVect3 from, tVect3 to, const tBspBrush& brush, tRayHitInfo* info)
{
    // Returns 1 for a hit, 0 for a miss and -1 when the start lies inside. The last can come only
    // from the convex form, since a single polygon has no inside. info is written only on a hit
    // and may be null.
    GUARD_BEGIN("cBspTree::RayHitBrush");
    if (brush.flags & BRUSH_FACE)
    {
        // One polygon: hit through its first side's surface, from behind
        // only when the brush has a second side.
        if (brush.numSides <= 0)
            return 0;
        const tBspBrushSide& first = m_pBrushSides[brush.firstSide];
        const _tPlane& plane = m_pPlanes[first.plane];
        const float d1 = PlaneDist(plane, from), d2 = PlaneDist(plane, to);
        // The product rejects segments that stay on one side or only touch the plane with an end,
        // so d1 - d2 below cannot be zero.
        if ((brush.numSides == 1 && d1 <= 0.0f) || d1 * d2 >= 0.0f)
            return 0;
        const tVect3 h = BspLerp(from, to, d1 / (d1 - d2));
        // The two axes the polygon is tested in, leaving out the axis given by plane.type modulo
        // 3: type 2 gives axes 0 and 1. The bound check in these axes is a cheap rejection before
        // the polygon test.
        const int a = (plane.type + 1) % 3, b = (plane.type + 2) % 3;
        if (h[a] < brush.bound.min[a] || h[a] > brush.bound.max[a] || h[b] < brush.bound.min[b] ||
            h[b] > brush.bound.max[b])
            return 0;
        if (first.surf < 0 || first.surf >= m_nSurfs)
            return 0;
        if (!BspInsidePolygon(m_pSurfs[first.surf], h, a, b))
            return 0;
        if (info)
        {
            info->point = h;
            // A hit from in front reports the first side, one from behind the second, which
            // directly follows it in m_pBrushSides.
            info->side = brush.firstSide + (d1 >= 0.0f ? 0 : 1);
        }
        return 1;
    }
    return ConvexEntry(from, to, brush.numSides, [&](int i) { return &m_pPlanes[m_pBrushSides[brush.firstSide + i].plane]; },
                       brush.firstSide, info);
    GUARD_END;
}

int cBspTree::RayHitInvBrush(tVect3 from, tVect3 to, const tBspInvBrush& brush, tRayHitInfo* info)
{
    GUARD_BEGIN("cBspTree::RayHitInvBrush");
    // A plane index out of range yields null, which ConvexEntry skips. The side returned counts
    // within brush.planes, not within m_pBrushSides, and ConvertHit reads it that way.
    return ConvexEntry(from, to, brush.numPlanes, [&](int i) -> const _tPlane* {
        const int p = brush.planes[i];
        return p >= 0 && p < m_nPlanes ? &m_pPlanes[p] : nullptr;
    }, 0, info);
    GUARD_END;
}

// ---- surfaces at a hit -------------------------------------------------------------------------------

int cBspTree::GetHitLeafSurf(tRayHitInfo& info)
{
    // Finds a surface for the point in info by scanning the surfaces of info.leaf in stored order;
    // the first match wins. Surface and normal are written only on success, so on 0 they keep
    // their former values.
    GUARD_BEGIN("cBspTree::GetHitLeafSurf");
    if (info.leaf < 0 || info.leaf >= m_nLeafs || !m_pSurfs)
        return 0;
    const tBspLeaf& leaf = m_pLeafs[info.leaf];
    const tVect3& p = info.point;
    for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs && s < m_nSurfs; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        const _tPlane& plane = m_pPlanes[surf.plane];
        // Rejects only planes the point is clearly in front of; a point on the plane or behind it
        // goes on to the bound test.
        if (PlaneDist(plane, p) > kPlaneEps)
            continue;
        const int a = (plane.type + 1) % 3, b = (plane.type + 2) % 3;
        // The bound is widened by the plane tolerance, because a computed hit point may fall
        // slightly outside the edge of its own surface. The polygon itself is not tested.
        if (p[a] < surf.bound.min[a] - kPlaneEps || p[a] > surf.bound.max[a] + kPlaneEps ||
            p[b] < surf.bound.min[b] - kPlaneEps || p[b] > surf.bound.max[b] + kPlaneEps)
            continue;
        info.surface = s;
        info.normal = plane.normal;
        return 1;
    }
    return 0;
    GUARD_END;
}

int cBspTree::GetHitLeafPlane(tRayHitInfo& info)
{
    GUARD_BEGIN("cBspTree::GetHitLeafPlane");
    // The leaf is taken from m_hitInfo and the normal is written back there; info supplies only
    // the point.
    if (m_hitInfo.leaf < 0 || m_hitInfo.leaf >= m_nLeafs || !m_pSurfs)
        return 0;
    const tBspLeaf& leaf = m_pLeafs[m_hitInfo.leaf];
    for (int s = leaf.firstSurf; s < leaf.firstSurf + leaf.numSurfs && s < m_nSurfs; ++s)
    {
        const _tPlane& plane = m_pPlanes[m_pSurfs[s].plane];
        if (PlaneDist(plane, info.point) <= kPlaneEps)
        {
            m_hitInfo.normal = plane.normal;
            return 1;
        }
    }
    return 0;
    GUARD_END;
}

// ---- the descent -------------------------------------------------------------------------------------

int cBspTree::ContentsChange(const tVect3& from, int leafIndex)
{
    tRayHitInfo& w = m_hitInfo;
    const int c = m_pLeafs[leafIndex].contents;
    // RayHit sets contents to -1 before the walk, so the first leaf reached only records what the
    // ray starts in.
    if (w.contents == -1)
    {
        w.contents = c;
        w.lastLeaf = leafIndex;
    }
    else if (w.contents != c)
    {
        w.changeLeaf = leafIndex;
        // The walk clips the segment to each leaf, so from is the point where the ray crosses into
        // the new contents. Going from leaf 4 to a differing leaf 7 gives leaf 4, changeLeaf 7 and
        // the entry point of 7.
        w.point = from;
        w.newContents = c;
        w.leaf = w.lastLeaf;
        w.type = RAYHIT_CONTENTS;
        return 1;
    }
    else
        w.lastLeaf = leafIndex;
    return 0;
}

// Returns 1 to end the walk and 0 to let it go on. Ending with type RAYHIT_NONE means the ray
// began inside something, which RayHit turns into -1.
int cBspTree::RayHitLeaf(const tVect3& from, const tVect3& to, int flags, int leafIndex)
{
    tRayHitInfo& w = m_hitInfo;
    w.leaf = leafIndex;
    // The list stops growing when it is full; the cast itself goes on.
    if ((flags & RAY_RECORD_LEAFS) && m_nHitLeafs < m_nHitLeafsCapacity)
        m_pHitLeafs[m_nHitLeafs++] = leafIndex;
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    if ((flags & RAY_CONTENTS) && ContentsChange(from, leafIndex))
        return 1;

    // Every test runs against (from, e); each hit pulls e in, so the nearest survives.
    const tVect3 step = w.step;
    // Brush tests start one small step before the leaf piece and end one step past it, so that a
    // face lying right on the boundary between two leafs is not lost to rounding.
    const tVect3 from0 = from - step;
    tVect3 e = to;
    int kind = -1, index = -1, side = -1, surface = -1, mesh = -1, material = -1;
    tVect3 normal = nullVect;
    tRayHitInfo local;

    if (flags & RAY_BRUSHES)
    {
        // Without RAY_ALL_INV_BRUSHES these brushes are looked at only in leafs with flag bit 0
        // set, and then only the sky ones count.
        if ((flags & RAY_ALL_INV_BRUSHES) || (leaf.flags & 1))
            for (int k = 0; k < leaf.numInvBrushes; ++k)
            {
                const int ib = leaf.invBrushList[k];
                const tBspInvBrush& brush = m_pInvBrushes[ib];
                if (flags & RAY_ALL_INV_BRUSHES ? !RayAdmits(brush.contents, flags, RAY_BRUSH_ADMISSION)
                                                : !(brush.contents & BRUSH_SKY))
                    continue;
                const int r = RayHitInvBrush(from0, e + step, brush, &local);
                if (r < 0)
                {
                    // Starting inside a brush ends the whole cast, whatever was found so far.
                    w.type = RAYHIT_NONE;
                    return 1;
                }
                if (r > 0)
                {
                    // Working kind for an invisible brush. It never reaches the caller: ConvertHit
                    // turns it into a sky, static model or brush hit.
                    kind = 512;
                    index = ib;
                    side = local.side;
                    e = local.point;
                }
            }
        for (int g = leaf.firstBrushGroup; g < leaf.firstBrushGroup + leaf.numBrushGroups; ++g)
        {
            const tBspBrushGroup& group = m_pBrushGroups[g];
            // The clip works on copies, because from and e are still needed whole. As e is already
            // pulled in, groups beyond the nearest hit are rejected here.
            tVect3 p = from, q = e;
            int entry;
            if (!BspSlabClip(p, q, group.bound, entry))
                continue;
            for (int b = group.firstBrush; b < group.firstBrush + group.numBrushes; ++b)
            {
                const tBspBrush& brush = m_pBrushes[b];
                if (!RayAdmits(brush.flags, flags, RAY_BRUSH_ADMISSION))
                    continue;
                const int r = RayHitBrush(from0, e + step, brush, &local);
                if (r < 0)
                {
                    w.type = RAYHIT_NONE;
                    return 1;
                }
                if (r > 0)
                {
                    kind = RAYHIT_BRUSH;
                    index = b;
                    side = local.side;
                    e = local.point;
                }
            }
        }
    }

    if (flags & (RAY_PATCHES_COARSE | RAY_PATCHES_FINE))
    {
        // Level 0 is used for fine patches and 2 for coarse ones; when both flags are set, fine
        // wins.
        const int level = flags & RAY_PATCHES_FINE ? 0 : 2;
        for (int k = 0; k < leaf.numBeziers; ++k)
        {
            const int pi = leaf.bezierList[k];
            const tBezierPath& patch = m_pBeziers[pi];
            if (!RayAdmits(patch.flags, flags, RAY_PATCH_ADMISSION))
                continue;
            tVect3 p = from, q = e;
            int entry;
            if (!BspSlabClip(p, q, patch.bound, entry))
                continue;
            if (RayHitBezier(from0, e, patch, &local, level))
            {
                kind = RAYHIT_PATCH;
                index = pi;
                surface = local.surface;
                normal = local.normal;
                e = local.point;
            }
        }
    }

    if (flags & (RAY_MODEL_BOUNDS | RAY_MODELS))
        for (int k = 0; k < leaf.numModels; ++k)
        {
            const int mi = leaf.modelList[k];
            const tBspModel& placement = m_pStaticModels[mi];
            if (!placement.instance)
                continue;
            tVect3 p = from, q = e;
            int entry;
            if (!BspSlabClip(p, q, placement.bound, entry))
                continue;
            if (flags & RAY_MODELS)
            {
                // local is shared by all the tests in this leaf, so these are reset lest a value
                // from an earlier test be reported for this model.
                local.mesh = -1;
                local.material = -1;
                if (placement.instance->RayHit(from, e, local, 0) == 1)
                {
                    kind = RAYHIT_STATIC_MODEL;
                    index = mi;
                    normal = local.normal;
                    mesh = local.mesh;
                    material = local.material;
                    e = local.point;
                }
                continue;
            }
            // With bounds only, the box itself is the obstacle, and no entered face means that the
            // ray starts inside it.
            if (entry < 0)
            {
                w.type = RAYHIT_NONE;
                return 1;
            }
            // A bound-only hit takes the normal of the face entered.
            kind = RAYHIT_STATIC_MODEL;
            index = mi;
            normal = BoxFaceNormal(entry);
            mesh = -1;
            material = -1;
            e = p;
        }

    if (flags & (RAY_ENTITIES | RAY_BRUSH_MODELS))
    {
        const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer];
        // Entities come last, against the segment already cut at the nearest brush, patch or
        // model. Any entity found therefore lies no farther than those, and returning it at once
        // is right.
        cObjEntity* best = nullptr;
        tVect3 bestPoint = nullVect;
        for (int i = leaf.entLink[useServer]; i != -1 && pool.links; i = pool.links[i].next)
        {
            cObjEntity* ent = pool.links[i].entity;
            if (!ent || !ent->TestFlags(ENTITY_HIT_TESTABLE))
                continue;
            tVect3 p = from0, q = e;
            int entry;
            if (!BspSlabClip(p, q, ent->GetAABB(), entry))
                continue;
            cModel* model = ent->GetModel();
            // Models of type 2 are cast against their own geometry, with the box only as a first
            // rejection; other entities are hit at their box.
            if ((flags & RAY_BRUSH_MODELS) && model && model->GetModelType() == 2)
            {
                tRayHitInfo hit;
                hit.type = RAYHIT_NONE;
                if (model->RayHit(from, e, hit, 0) != 1)
                    continue;
                p = hit.point;
            }
            else if (entry < 0)
            {
                // A ray starting inside an entity's box ignores that entity unless
                // RAY_ENTITY_START is set, in which case the hit is placed at the start.
                if (!(flags & RAY_ENTITY_START))
                    continue;
                p = from;
            }
            best = ent;
            bestPoint = p;
            // Shortening the segment makes later entities in the list compete with this one, so
            // the last one accepted is the nearest.
            e = p;
        }
        if (best)
        {
            w.type = RAYHIT_ENTITY;
            w.point = bestPoint;
            w.entity = best;
            return 1;
        }
    }

    if (kind == -1)
    {
        // Empty space so far: a solid child reached later is a world hit.
        w.type = RAYHIT_SURFACE;
        return 0;
    }
    // Only the fields belonging to the winning kind are filled in; the rest may be left from
    // earlier casts, so readers must go by type.
    w.type = kind;
    w.point = e;
    switch (kind)
    {
    case RAYHIT_BRUSH:
    case 512:
        w.brush = index;
        w.side = side;
        break;
    case RAYHIT_PATCH:
        w.normal = BspNormalised(normal);
        w.surface = surface;
        w.patch = index;
        break;
    default:   // static model
        w.normal = BspNormalised(normal);
        w.model = index;
        w.mesh = mesh;
        w.material = material;
        break;
    }
    return 1;
}

int cBspTree::RayHitRec(const tVect3& from, const tVect3& to, int flags, int node)
{
    // The null list selects the full leaf tests; the count exists only to satisfy the reference.
    int none = 0;
    return RayHitWalk(from, to, flags, node, nullptr, none, 0);
}

int cBspTree::RayHitRec(const tVect3& from, const tVect3& to, int flags, int node, int* leafs, int& count,
                        int capacity)
{
    // Without a list the walk stays the list form, with no room.
    return RayHitWalk(from, to, flags, node, leafs ? leafs : &count, count, leafs ? capacity : 0);
}

// Walks the segment front to back and returns 1 at the first hit. Node numbers carry three
// meanings: positive is an inner node, negative a leaf, and a child of 0 is solid space. Node 0 is
// the root, which only the first call passes.
int cBspTree::RayHitWalk(const tVect3& from, const tVect3& to, int flags, int node, int* leafs, int& count,
                         int capacity)
{
    if (node < 0)
    {
        // Leafs are stored as -1 - index, so -1 is leaf 0 and -6 is leaf 5.
        const int leafIndex = -1 - node;
        if (leafIndex >= m_nLeafs)
            return 0;
        if (!leafs)
            return RayHitLeaf(from, to, flags, leafIndex);
        // The list form: the contents test and the caller's list only.
        tRayHitInfo& w = m_hitInfo;
        w.leaf = leafIndex;
        if ((flags & RAY_CONTENTS) && ContentsChange(from, leafIndex))
            return 1;
        if ((flags & RAY_RECORD_LEAFS) && count < capacity)
            leafs[count++] = leafIndex;
        w.type = RAYHIT_SURFACE;
        return 0;
    }
    if (node >= m_nNodes)
        return 0;
    const tBspNode& n = m_pNodes[node];
    const _tPlane& plane = m_pPlanes[n.plane];
    const float d1 = BspNodeDist(plane, from), d2 = BspNodeDist(plane, to);
    int side;
    // A segment lying within the tolerance of the plane goes to child 0 only. Past both tests one
    // end is at least the tolerance in front and the other as far behind, so the division below
    // has a divisor away from zero.
    if (d1 > -kPlaneEps && d2 > -kPlaneEps)
        side = 0;
    else if (d1 < kPlaneEps && d2 < kPlaneEps)
        side = 1;
    else
    {
        const int near = d1 < 0.0f ? 1 : 0;
        // With d1 = 6 and d2 = -2 the split lies at 0.75 of the segment.
        const tVect3 mid = BspLerp(from, to, d1 / (d1 - d2));
        if (n.child[near] == 0)
        {
            // The type is not set here. It is RAYHIT_SURFACE if an empty leaf was passed on the
            // way, or still RAYHIT_NONE if the ray began in solid space.
            m_hitInfo.point = from;
            return 1;
        }
        // The near half must be finished before the far one is looked at; this order is what makes
        // the first hit the nearest.
        if (RayHitWalk(from, mid, flags, n.child[near], leafs, count, capacity))
            return 1;
        if (n.child[near ^ 1] == 0)
        {
            // The near half was empty and the far side is solid, so the splitting plane is the
            // wall and the hit lies on it. The leaf in m_hitInfo is still the one in front of the
            // wall.
            m_hitInfo.point = mid;
            return 1;
        }
        return RayHitWalk(mid, to, flags, n.child[near ^ 1], leafs, count, capacity) ? 1 : 0;
    }
    if (n.child[side] == 0)
    {
        m_hitInfo.point = from;
        return 1;
    }
    return RayHitWalk(from, to, flags, n.child[side], leafs, count, capacity);
}

// Visits every open leaf along the segment in order and lets each overwrite the last, so m_hitInfo
// ends with the final open leaf and the point where its piece ends. Solid children are passed
// over, not hit. The result is always 0; callers look at m_hitInfo.leaf.
int cBspTree::RayHitLastRec(const tVect3& from, const tVect3& to, int node)
{
    if (node < 0)
    {
        if (-1 - node < m_nLeafs)
        {
            m_hitInfo.leaf = -1 - node;
            m_hitInfo.point = to;
        }
        return 0;
    }
    if (node >= m_nNodes)
        return 0;
    const tBspNode& n = m_pNodes[node];
    const _tPlane& plane = m_pPlanes[n.plane];
    const float b = BspNodeDist(plane, from), c = BspNodeDist(plane, to);
    const int near = b > 0.0f ? 0 : 1;
    if (c * b >= 0.0f)
    {
        if (n.child[near] != 0)
            RayHitLastRec(from, to, n.child[near]);
        return 0;
    }
    const tVect3 mid = BspLerp(from, to, b / (b - c));
    if (n.child[near] != 0)
        RayHitLastRec(from, mid, n.child[near]);
    if (n.child[near ^ 1] != 0)
        RayHitLastRec(mid, to, n.child[near ^ 1]);
    return 0;
}

// ---- the casts -------------------------------------------------------------------------------------

int cBspTree::ConvertHit(tRayHitInfo& info, int flags)
{
    // Returns 1 when info is complete, 0 for a working record without a hit, and 2 when a surface
    // was asked for but none was found at the point; info is then only partly filled.
    tRayHitInfo& w = m_hitInfo;
    switch (w.type)
    {
    case RAYHIT_SURFACE:
    case RAYHIT_CONTENTS:
    {
        const int contents = w.type == RAYHIT_CONTENTS;
        if (!contents)
            info.type = RAYHIT_SURFACE;
        info.material = -1;
        int surface = -1;
        // Finding the surface costs a scan of the leaf, so it is done on request only. Without the
        // flag info.normal is not written and info.surface is -1.
        if (flags & RAY_SURFACE)
        {
            if (!GetHitLeafSurf(w))
                return 2;
            surface = w.surface;
            if (flags & RAY_MATERIAL)
                info.material = SurfMaterial(surface);
            if (!contents && (m_pSurfs[surface].flags & SURF_SKY))
                info.type = RAYHIT_SKY;
            info.normal = w.normal;
        }
        if (contents)
        {
            info.type = RAYHIT_CONTENTS;
            info.contents = w.contents;
            info.newContents = w.newContents;
        }
        info.leaf = w.leaf;
        info.point = w.point;
        info.surface = surface;
        info.reserved = w.reserved;
        return 1;
    }
    case RAYHIT_BRUSH:
    {
        // Here w.side indexes m_pBrushSides directly, as ConvexEntry added the brush's first side
        // to it.
        const tBspBrushSide& side = m_pBrushSides[w.side];
        info.type = RAYHIT_BRUSH;
        info.leaf = w.leaf;
        info.point = w.point;
        info.surface = side.surf;
        info.brush = w.brush;
        info.normal = m_pPlanes[side.plane].normal;
        info.material = (flags & RAY_MATERIAL) ? SurfMaterial(side.surf) : -1;
        return 1;
    }
    case 512:
    {
        const tBspInvBrush& brush = m_pInvBrushes[w.brush];
        if (brush.contents & BRUSH_SKY)
            info.type = RAYHIT_SKY;
        else if (m_pInvBrushModels && w.brush < m_nInvBrushModels && m_pInvBrushModels[w.brush] != -1)
        {
            // An invisible brush can stand for a static model: the table gives the model's index,
            // or -1 for none. Sky is checked first and so takes precedence.
            info.type = RAYHIT_STATIC_MODEL;
            info.model = m_pInvBrushModels[w.brush];
            info.mesh = -1;
        }
        else
            info.type = RAYHIT_BRUSH;
        info.leaf = w.leaf;
        info.point = w.point;
        info.surface = -1;
        // The index at hand belongs to m_pInvBrushes, and a caller would look it up among the
        // ordinary brushes, so none is given.
        info.brush = -1;
        info.material = -1;
        info.normal = m_pPlanes[brush.planes[w.side]].normal;
        return 1;
    }
    case RAYHIT_PATCH:
        info.type = RAYHIT_PATCH;
        info.leaf = w.leaf;
        info.point = w.point;
        info.normal = w.normal;
        info.patch = w.patch;
        info.surface = w.surface;
        info.material = (flags & RAY_MATERIAL) ? SurfMaterial(w.surface) : -1;
        return 1;
    case RAYHIT_STATIC_MODEL:
        info.type = RAYHIT_STATIC_MODEL;
        info.leaf = w.leaf;
        info.point = w.point;
        info.normal = w.normal;
        info.model = w.model;
        info.mesh = w.mesh;
        info.material = w.material;
        return 1;
    case RAYHIT_ENTITY:
        // Normal, surface and material are not written for an entity hit.
        info.type = RAYHIT_ENTITY;
        info.leaf = w.leaf;
        info.point = w.point;
        info.entity = w.entity;
        return 1;
    default:
        return 0;
    }
}

int cBspTree::TerrainRayHit(const tVect3& start, const tVect3& end, tRayHitInfo& info, int flags)
{
    if (!m_pTerrain || !(flags & RAY_TERRAIN) || !m_pTerrain->RayHit(start, end, m_hitInfo))
        return 0;
    info.type = RAYHIT_TERRAIN;
    info.point = m_hitInfo.point;
    info.normal = m_hitInfo.normal;
    // The leaf the ground was met in, as for every other hit (a host grounding
    // an agent on the terrain finds its nodes by it).
    info.leaf = GetLeaf(info.point);
    return 1;
}

// Returns 1 for a hit, 0 for none, -1 when the ray starts inside something solid, and ConvertHit's
// 2 when the wanted surface was not found. The tree is cast first, then the terrain up to the
// tree's hit, and only then is the record converted.
int cBspTree::RayHit(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& info, int flags)
{
    GUARD_BEGIN("cBspTree::RayHit");
    CountQuery(BSP_QUERY_RAY_HIT);
    m_nHitLeafs = 0;
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes)
        return 0;
    EnsureHitLeafs();
    const tVect3 end(start.x + length * dir.x, start.y + length * dir.y, start.z + length * dir.z);
    // These fields are state for the walk and must be reset for each cast: the type tells a solid
    // start from a wall, and contents -1 marks that no leaf has been seen.
    m_hitInfo.type = RAYHIT_NONE;
    m_hitInfo.contents = -1;
    // dir is not normalised here, so both the reach and this step scale with it; a unit dir gives
    // a step of 0.001.
    m_hitInfo.step = tVect3(dir.x * 0.001f, dir.y * 0.001f, dir.z * 0.001f);
    // The material is looked up through the surface, so asking for one implies the other.
    if (flags & RAY_MATERIAL)
        flags |= RAY_SURFACE;
    if (!RayHitRec(start, end, flags, 0))
        return TerrainRayHit(start, end, info, flags);
    if (m_hitInfo.type == RAYHIT_NONE)
        return -1;
    // The ground may lie before what the tree hit.
    if (TerrainRayHit(start, m_hitInfo.point, info, flags))
        return 1;
    return ConvertHit(info, flags);
    GUARD_END;
}

// Like the plain cast, but also looks for where the ray leaves what it hit, by casting back from
// the far end. The return value speaks for the entry only; a missing exit shows as out.type still
// being RAYHIT_NONE.
int cBspTree::RayHit(const tVect3& start, const tVect3& dir, float length, tRayHitInfo& in, tRayHitInfo& out,
                     int flags)
{
    GUARD_BEGIN("cBspTree::RayHit");
    CountQuery(BSP_QUERY_RAY_HIT_IN_OUT);
    m_nHitLeafs = 0;
    out.type = RAYHIT_NONE;
    if (m_nNodes <= 0 || !m_pNodes || !m_pPlanes)
        return 0;
    EnsureHitLeafs();
    tRayHitInfo& w = m_hitInfo;
    const tVect3 end(start.x + length * dir.x, start.y + length * dir.y, start.z + length * dir.z);
    w.type = RAYHIT_NONE;
    w.contents = -1;
    w.material = -1;
    w.step = tVect3(dir.x * 0.001f, dir.y * 0.001f, dir.z * 0.001f);
    if (flags & RAY_MATERIAL)
        flags |= RAY_SURFACE;
    // A terrain hit has no exit (out stays -1).
    if (!RayHitRec(start, end, flags, 0))
        return TerrainRayHit(start, end, in, flags);
    if (w.type == RAYHIT_NONE)
        return -1;
    if (TerrainRayHit(start, w.point, in, flags))
        return 1;
    // Kept aside because in.type no longer tells an invisible brush from an ordinary one after the
    // conversion.
    const int kind = w.type;
    if (kind == RAYHIT_CONTENTS)
    {
        // Both records describe the boundary; its surface is always searched.
        if (!GetHitLeafSurf(w))
            return 0;
        in.type = out.type = RAYHIT_CONTENTS;
        in.point = out.point = w.point;
        in.normal = out.normal = w.normal;
        in.leaf = w.leaf;
        in.surface = w.surface;
        in.reserved = w.reserved;
        in.contents = w.contents;
        in.newContents = w.newContents;
        in.material = -1;
        return 1;
    }
    const int r = ConvertHit(in, flags);
    if (r != 1 || in.type == RAYHIT_SKY || kind == 512)
        return r;
    // Target of the backward casts: one step beyond the entry, so that they run just into the
    // object from its far side.
    const tVect3 hb = in.point + w.step;
    tRayHitInfo local;
    switch (kind)
    {
    case RAYHIT_SURFACE:
    {
        // Cleared so that a backward walk meeting no open leaf can be recognised. Otherwise the
        // last open leaf before the entry lies behind the wall, and its end point is the exit.
        w.leaf = -1;
        RayHitLastRec(end, hb, 0);
        if (w.leaf < 0)
            break;
        w.surface = -1;
        if ((flags & RAY_SURFACE) && !GetHitLeafSurf(w))
            break;
        out.type = RAYHIT_SURFACE;
        out.leaf = w.leaf;
        out.point = w.point;
        out.surface = (flags & RAY_SURFACE) ? w.surface : -1;
        out.normal = w.normal;
        out.reserved = w.reserved;
        out.material = (flags & RAY_MATERIAL) ? SurfMaterial(out.surface) : -1;
        break;
    }
    case RAYHIT_BRUSH:
    {
        const tBspBrush& brush = m_pBrushes[w.brush];
        int exitSide;
        if (brush.flags & BRUSH_FACE)
        {
            if (brush.numSides < 2)
                break;
            // The other face of a two-sided polygon, at the same point.
            const tBspBrushSide& first = m_pBrushSides[brush.firstSide];
            // Entered through the first side's plane, the ray leaves by the second side; otherwise
            // it leaves by the first.
            exitSide = (in.surface >= 0 && first.plane == m_pSurfs[in.surface].plane) ? brush.firstSide + 1
                                                                                        : brush.firstSide;
            out.point = in.point;
        }
        else
        {
            // Also fails with -1 when the ray's far end lies inside the brush: it never comes out,
            // so there is no exit.
            if (RayHitBrush(end, hb, brush, &local) != 1)
                break;
            exitSide = local.side;
            out.point = local.point;
        }
        const tBspBrushSide& side = m_pBrushSides[exitSide];
        out.type = RAYHIT_BRUSH;
        out.leaf = in.leaf;
        out.brush = w.brush;
        out.surface = side.surf;
        out.normal = m_pPlanes[side.plane].normal;
        out.material = (flags & RAY_MATERIAL) ? SurfMaterial(side.surf) : -1;
        break;
    }
    case RAYHIT_PATCH:
    {
        // Must match the level RayHitLeaf used, so that entry and exit are found on the same
        // shape.
        const int level = flags & RAY_PATCHES_FINE ? 0 : 2;
        if (RayHitBezier(end, hb, m_pBeziers[w.patch], &local, level) != 1)
            break;
        out.type = RAYHIT_PATCH;
        out.point = local.point;
        out.leaf = in.leaf;
        out.patch = w.patch;
        out.surface = local.surface;
        out.normal = BspNormalised(local.normal);
        out.material = (flags & RAY_MATERIAL) ? SurfMaterial(local.surface) : -1;
        break;
    }
    default:   // models and entities have no exit
        break;
    }
    return r;
    GUARD_END;
}
