// Spatial queries of the world: leaves, entities, breakable brushes, static
// models and surfaces in a box; solid and water tests at a point; entity
// visibility. Items reached through several leaves are kept from being
// listed twice by the select frame (entities, placements, patches).
#include "world/bsp_box_tests.h"
#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "world/bsp_tree.h"

namespace
{
// Answers what lies in a box or at a point by descending the node tree. The plane walk sorts the
// box against each node's plane and yields leaves; the bound walk follows the nodes whose bounds
// the box overlaps. Models and surfaces are gathered from a leaf list made by the plane walk,
// entities and breakable brushes straight from the bound walk. A child index below zero means leaf
// -node - 1, and zero means solid space. In the list queries without a capacity argument, count
// carries the list's room in and the number found out.
enum
{
    LEAF_LIST_SIZE = 1024,           // leaves a leaf-list query looks at
    ADMISSION_MASK = 0x10387e,       // brush flag bits a query's flags must hold
    POINT_SOLID_INVISIBLE = 0x8,     // PointInSolid: invisible brushes count too
    LIGHT_SKIP_SURF = 0x33,          // sky, no collision, 0x10, water
    LIGHT_SKIP_BRUSH = 0x1c,
    SURFS_SKIP_BRUSH = 0x08,
};


// The plane crosses the box: axial planes always (the bound test decides),
// others when the box's near and far corners lie on either side.
inline int PlaneCrosses(const _tPlane& plane, const tAABB& box)
{
    if (plane.type < PLANE_GENERAL)
        return 1;
    // The plane's octant selects the two box corners lying furthest back and furthest forward
    // along the normal, so two dot products stand for all eight corners.
    const int* nearC = boxxx[plane.octant & 7][0];
    const int* farC = boxxx[plane.octant & 7][1];
    const float n = Dot(plane.normal, tVect3(box.v(nearC[0]), box.v(nearC[1]), box.v(nearC[2])));
    const float f = Dot(plane.normal, tVect3(box.v(farC[0]), box.v(farC[1]), box.v(farC[2])));
    // Strict on both sides, so a box that only touches the plane does not cross it. For normal
    // (0.6, 0.8, 0) and the unit box at the origin n is 0 and f is 1.4: d = 1 crosses, d = 0 does
    // not.
    return n < plane.d && plane.d < f;
}

// Side of the plane walk: 0 front, 1 back, 2 both.
inline int WalkSide(const _tPlane& plane, const tAABB& box)
{
    if (plane.type < PLANE_GENERAL)
    {
        const int k = plane.type;
        // For a plane at x = 10 a box from 12 to 15 is in front, one from 4 to 8 behind. A box
        // that just reaches 10 gives 2, so leaves on both sides are visited.
        return box.min[k] > plane.d ? 0 : box.max[k] < plane.d ? 1 : 2;
    }
    return box.InFront(plane) ? 0 : box.Behind(plane) ? 1 : 2;
}

// A brush passes when each of its bits inside the mask is also set in flags. Brush bits 0x6
// against flags 0x2 leave 0x4 and are refused; bits outside the mask, such as 0x1, never matter.
inline int Admitted(uint32_t brushFlags, int flags) { return (brushFlags & ADMISSION_MASK & ~uint32_t(flags)) == 0; }

// Every brush of the leaf's groups whose group bound and own bound the box
// overlaps: fn(index, brush), 1 to stop (then 1 is returned).
template <class BrushFn>
int ForBrushesInBox(const cBspTree& t, const tBspLeaf& leaf, const tAABB& box, BrushFn&& fn)
{
    for (int g = leaf.firstBrushGroup, ge = g + leaf.numBrushGroups; g < ge; ++g)
    {
        const tBspBrushGroup& group = t.m_pBrushGroups[g];
        if (!BspBoxOverlaps(box, group.bound))
            continue;
        // The bound is tested before fn is called, so fn sees only overlapping brushes and its
        // result alone can end the loop.
        for (int b = group.firstBrush, be = b + group.numBrushes; b < be; ++b)
            if (BspBoxOverlaps(box, t.m_pBrushes[b].bound) && fn(b, t.m_pBrushes[b]))
                return 1;
    }
    return 0;
}

// The bound walk: nodes whose bounds the box misses end their path; fn
// gets every leaf whose bound the box overlaps, front children first.
template <class LeafFn>
void BoundWalk(const cBspTree& t, int node, const tAABB& box, LeafFn& fn)
{
    if (node >= 0)
    {
        const tBspNode& n = t.m_pNodes[node];
        if (!BspBoxOverlaps(box, n.bound))
            return;
        // Zero can mark solid space because node 0 is the root and so is no node's child.
        for (int c = 0; c < 2; ++c)
            if (n.child[c] != 0)
                BoundWalk(t, n.child[c], box, fn);
        return;
    }
    // Leaf numbers are stored negated and shifted by one, so -1 is leaf 0 and -5 is leaf 4.
    if (BspBoxOverlaps(box, t.m_pLeafs[-node - 1].bound))
        fn(t.m_pLeafs[-node - 1]);
}
}   // namespace

// ---- the plane walk ---------------------------------------------------------------------------------

void cBspTree::LeafsInBoundRec(int node, const tAABB& box, int* list, int& count, int capacity)
{
    // Goes down in a loop while the box lies on one side of the plane and recurses only where it
    // spans both, which keeps the stack shallow for small boxes.
    while (node >= 0)
    {
        const tBspNode& n = m_pNodes[node];
        const int side = WalkSide(m_pPlanes[n.plane], box);
        if (side == 2)
        {
            for (int c = 0; c < 2; ++c)
                if (n.child[c] != 0)
                    LeafsInBoundRec(n.child[c], box, list, count, capacity);
            return;
        }
        node = n.child[side];
        if (node == 0)
            return;   // solid space
    }
    // Once the list is full, further leaves are dropped without notice. The leaf's own bound is
    // not tested here, so callers have to test the contents themselves.
    if (count < capacity)
        list[count++] = -node - 1;
}

void cBspTree::LeafsInBound(const tAABB& box, int* list, int& count)
{
    GUARD_BEGIN("cBspTree::LeafsInBound()");
    CountQuery(BSP_QUERY_LEAFS_IN_BOUND);
    // With a null list, count keeps the value the caller passed in.
    if (!list)
    {
        cDebugSystem::SendToLog(CH_BSP, "LeafsInBound: passed null pointer as list!!!\n");
        return;
    }
    // Has to be read before count is reset, as both share one argument.
    const int capacity = count;
    count = 0;
    if (capacity <= 0 || m_nNodes <= 0)
        return;
    LeafsInBoundRec(0, box, list, count, capacity);
    GUARD_END;
}

// Returns 0 as soon as the callback does, and each level passes that 0 up, so no further leaf is
// visited. Otherwise it returns 1.
int cBspTree::UserLeafsInBoundRec(int node, const tAABB& box, int (*callback)(int, void*), void* data)
{
    while (node >= 0)
    {
        const tBspNode& n = m_pNodes[node];
        const int side = WalkSide(m_pPlanes[n.plane], box);
        if (side == 2)
        {
            for (int c = 0; c < 2; ++c)
                if (n.child[c] != 0 && !UserLeafsInBoundRec(n.child[c], box, callback, data))
                    return 0;
            return 1;
        }
        node = n.child[side];
        if (node == 0)
            return 1;
    }
    const int leaf = -node - 1;
    // Unlike LeafsInBoundRec, this drops leaves whose bound the box misses; the walk goes on after
    // them.
    if (!BspBoxOverlaps(box, m_pLeafs[leaf].bound))
        return 1;
    return callback(leaf, data) ? 1 : 0;
}

int cBspTree::UserLeafsInBound(const tAABB& box, int (*callback)(int leaf, void* data), void* data)
{
    GUARD_BEGIN("cBspTree::UserLeafsInBound()");
    // Having nothing to visit gives 1, the same as a walk that was not stopped.
    if (!callback || m_nNodes <= 0)
        return 1;
    return UserLeafsInBoundRec(0, box, callback, data);
    GUARD_END;
}

// ---- the bound walk ---------------------------------------------------------------------------------

void cBspTree::EntsInBoundRec(int node, const tAABB& box, cObjEntity** list, int& count, int capacity, int aiOnly)
{
    // The links come in two sets, chosen by useServer; the leaf's head index and the pool must
    // come from the same one.
    const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer];
    auto takeLeaf = [&](const tBspLeaf& leaf) {
        for (int i = leaf.entLink[useServer]; i != -1; i = pool.links[i].next)
        {
            cObjEntity* e = pool.links[i].entity;
            if (aiOnly && !(e->GetAIFlags() & ENTITY_AI_MARK))
                continue;
            if (e->m_nSelectFrame == m_nSelectFrame)
                continue;
            // Marked before the box test, so an entity linked to several leaves is tested only in
            // the first of them.
            e->m_nSelectFrame = m_nSelectFrame;
            if (BspBoxOverlaps(box, e->GetAABB()) && count < capacity)
                list[count++] = e;
        }
    };
    BoundWalk(*this, node, box, takeLeaf);
}

void cBspTree::EntsInBound(const tAABB& box, cObjEntity** list, int& count)
{
    GUARD_BEGIN("cBspTree::EntsInBound()");
    CountQuery(BSP_QUERY_ENTS_IN_BOUND);
    EntsInBoundQuery(box, list, count, 0);
    GUARD_END;
}

void cBspTree::AIsInBound(const tAABB& box, cObjEntity** list, int& count)
{
    GUARD_BEGIN("cBspTree::AIsInBound()");
    CountQuery(BSP_QUERY_AIS_IN_BOUND);
    EntsInBoundQuery(box, list, count, 1);
    GUARD_END;
}

// Shared by EntsInBound and AIsInBound, which differ only in aiOnly and in the query they count.
void cBspTree::EntsInBoundQuery(const tAABB& box, cObjEntity** list, int& count, int aiOnly)
{
    // A new frame makes the marks of earlier queries stale; without it, entities found last time
    // would be missing from this result.
    IncSelectFrame();
    const int capacity = count;
    count = 0;
    if (!list || capacity <= 0 || m_nNodes <= 0)
        return;
    EntsInBoundRec(0, box, list, count, capacity, aiOnly);
}

void cBspTree::BreakableInBoundRec(int node, const tAABB& box, int* list, int& count, int capacity)
{
    auto takeLeaf = [&](const tBspLeaf& leaf) {
        ForBrushesInBox(*this, leaf, box, [&](int b, const tBspBrush& brush) {
            // One comparison asks for the breakable bit set and the invalid bit clear.
            if ((brush.flags & (BRUSH_BREAKABLE | BRUSH_INVALID)) == BRUSH_BREAKABLE && count < capacity)
                list[count++] = b;
            // Always goes on, so a full list does not end the walk; only the adding stops.
            return 0;
        });
    };
    BoundWalk(*this, node, box, takeLeaf);
}

void cBspTree::BreakableInBound(const tAABB& box, int* list, int& count)
{
    GUARD_BEGIN("cBspTree::BreakableInBound()");
    CountQuery(BSP_QUERY_BREAKABLE_IN_BOUND);
    const int capacity = count;
    count = 0;
    if (!list || capacity <= 0 || m_nNodes <= 0)
        return;
    BreakableInBoundRec(0, box, list, count, capacity);
    GUARD_END;
}

// ---- the leaf-list queries ----------------------------------------------------------------------

int cBspTree::BeginLeafListQuery(const tAABB& box, int* leaves, int& numLeaves, int& count, int capacity, int* list)
{
    // Serves as the room for LeafsInBound, then as the number of leaves it found. The caller's
    // array must therefore hold LEAF_LIST_SIZE entries.
    numLeaves = LEAF_LIST_SIZE;
    LeafsInBound(box, leaves, numLeaves);
    count = 0;
    IncSelectFrame();
    // Returns 0 when nothing may be written, while count is already 0. The callers rely on this,
    // because they add an item before they compare count with capacity.
    return list && capacity > 0 ? 1 : 0;
}

void cBspTree::ModelsInBound(const tAABB& box, int* list, int& count)
{
    GUARD_BEGIN("cBspTree::ModelsInBound()");
    CountQuery(BSP_QUERY_MODELS_IN_BOUND);
    // Copied first because BeginLeafListQuery sets count to 0 through its reference.
    const int capacity = count;
    int leaves[LEAF_LIST_SIZE];
    int numLeaves;
    if (!BeginLeafListQuery(box, leaves, numLeaves, count, capacity, list))
        return;
    for (int i = 0; i < numLeaves; ++i)
    {
        const tBspLeaf& leaf = m_pLeafs[leaves[i]];
        for (int k = 0; k < leaf.numModels; ++k)
        {
            const int m = leaf.modelList[k];
            tBspModel& model = m_pStaticModels[m];
            if (model.selectFrame == m_nSelectFrame)
                continue;
            // Set before the bound test, so a model listed in several leaves is looked at once,
            // hit or not.
            model.selectFrame = m_nSelectFrame;
            if (!BspBoxOverlaps(box, model.bound))
                continue;
            list[count++] = m;
            // Tested after the add, so the call ends on the model that fills the last slot.
            if (count >= capacity)
                return;
        }
    }
    GUARD_END;
}

// Takes the leaf's plain surfaces, then patches, then brush sides, and returns 1 once the list is
// full. A null light turns off the light filters; the list needs at least one free slot on entry.
int cBspTree::SurfsOfLeaf(int leafIndex, const tAABB& box, const tVect3* light, int* list, int& count, int capacity)
{
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    // Faces turned away from the light (the light behind their plane) give no light.
    auto facesLight = [&](const _tPlane& plane) { return !light || Dot(plane.normal, *light) >= plane.d; };
    auto add = [&](int s) {
        list[count++] = s;
        return count >= capacity;
    };
    for (int s = leaf.firstSurf, se = s + leaf.numSurfs; s < se; ++s)
    {
        const tSurfaceBsp& surf = m_pSurfs[s];
        if (light && (surf.flags & LIGHT_SKIP_SURF))
            continue;
        const _tPlane& plane = m_pPlanes[surf.plane];
        // add comes last because it changes the list; the tests before it must all have passed.
        if (BspBoxOverlaps(box, surf.bound) && PlaneCrosses(plane, box) && facesLight(plane) && add(s))
            return 1;
    }
    for (int k = 0; k < leaf.numBeziers; ++k)
    {
        tBezierPath& patch = m_pBeziers[leaf.bezierList[k]];
        if (patch.selectFrame == m_nSelectFrame)
            continue;
        patch.selectFrame = m_nSelectFrame;
        if (!BspBoxOverlaps(box, patch.bound))
            continue;
        // Patch surfaces are taken on their bounds alone, with neither the plane nor the light
        // test applied to them.
        for (int s = patch.firstSurf, se = s + patch.surfCount; s < se; ++s)
            if (BspBoxOverlaps(box, m_pSurfs[s].bound) && add(s))
                return 1;
    }
    // The set of brushes left out depends on whether a light is given.
    const uint32_t skipBrush = light ? LIGHT_SKIP_BRUSH : SURFS_SKIP_BRUSH;
    return ForBrushesInBox(*this, leaf, box, [&](int, const tBspBrush& brush) {
        if (brush.flags & skipBrush)
            return 0;
        for (int k = 0; k < brush.numSides; ++k)
        {
            const tBspBrushSide& side = m_pBrushSides[brush.firstSide + k];
            // A side with -1 has no surface, and this has to be tested before the value is used as
            // an index.
            if (side.surf == -1 || !BspBoxOverlaps(box, m_pSurfs[side.surf].bound))
                continue;
            // The side's own plane decides both the crossing and the facing here, not the plane
            // stored with the surface.
            const _tPlane& plane = m_pPlanes[side.plane];
            if (PlaneCrosses(plane, box) && facesLight(plane) && add(side.surf))
                return 1;
        }
        return 0;
    });
}

// Here capacity has its own argument, so the value of count on entry is ignored.
void cBspTree::SurfsInBound(const tAABB& box, int* list, int& count, int capacity)
{
    GUARD_BEGIN("cBspTree::SurfsInBound()");
    CountQuery(BSP_QUERY_SURFS_IN_BOUND);
    int leaves[LEAF_LIST_SIZE];
    int numLeaves;
    if (!BeginLeafListQuery(box, leaves, numLeaves, count, capacity, list))
        return;
    for (int i = 0; i < numLeaves; ++i)
        if (SurfsOfLeaf(leaves[i], box, nullptr, list, count, capacity))
            return;
    GUARD_END;
}

void cBspTree::LightSurfsInBound(const tAABB& box, const tVect3& light, int* list, int& count, int capacity)
{
    GUARD_BEGIN("cBspTree::LightSurfsInBound()");
    CountQuery(BSP_QUERY_LIGHT_SURFS_IN_BOUND);
    int leaves[LEAF_LIST_SIZE];
    int numLeaves;
    if (!BeginLeafListQuery(box, leaves, numLeaves, count, capacity, list))
        return;
    const int lightLeaf = GetLeaf(light);
    // A light in solid space lights nothing; the list stays empty, as count is already 0.
    if (lightLeaf == -1)
        return;
    const tLeafPvs pvs = GetLeafPvs(lightLeaf);
    // Leaves that cannot be seen from the light's leaf are skipped before their surfaces are
    // looked at.
    for (int i = 0; i < numLeaves; ++i)
        if (pvs.TestLeaf(leaves[i]) && SurfsOfLeaf(leaves[i], box, &light, list, count, capacity))
            return;
    GUARD_END;
}

// ---- points -------------------------------------------------------------------------------------

int cBspTree::PointInSolid(const tVect3& point, int flags)
{
    GUARD_BEGIN("cBspTree::PointInSolid()");
    CountQuery(BSP_QUERY_POINT_IN_SOLID);
    const int leafIndex = GetLeaf(point);
    // A point that reaches no leaf lies in solid space by the tree itself, whatever the flags say.
    if (leafIndex == -1)
        return 1;
    const tBspLeaf& leaf = m_pLeafs[leafIndex];
    for (int g = leaf.firstBrushGroup, ge = g + leaf.numBrushGroups; g < ge; ++g)
    {
        const tBspBrushGroup& group = m_pBrushGroups[g];
        if (!BspStrictlyInside(point, group.bound))
            continue;
        for (int b = group.firstBrush, be = b + group.numBrushes; b < be; ++b)
        {
            const tBspBrush& brush = m_pBrushes[b];
            // Face brushes do not count as volumes, and Admitted drops those with a masked bit
            // that the caller did not ask for.
            if ((brush.flags & BRUSH_FACE) || !Admitted(brush.flags, flags) || !BspStrictlyInside(point, brush.bound))
                continue;
            int inside = 1;
            // A point is inside when it lies strictly behind each side's plane; one exactly on a
            // plane is outside. The first plane that fails ends the loop.
            for (int k = 0; k < brush.numSides && inside; ++k)
                inside = PlaneDist(m_pPlanes[m_pBrushSides[brush.firstSide + k].plane], point) < 0.0f;
            if (inside)
                return 1;
        }
    }
    // Invisible brushes are kept in a list of their own per leaf and count only when the caller
    // sets this bit.
    if (flags & POINT_SOLID_INVISIBLE)
    {
        for (int k = 0; k < leaf.numInvBrushes; ++k)
        {
            const tBspInvBrush& inv = m_pInvBrushes[leaf.invBrushList[k]];
            // The contents bits of an invisible brush go through the same mask as the flags of an
            // ordinary one.
            if (!Admitted(inv.contents, flags))
                continue;
            int inside = 1;
            for (int p = 0; p < inv.numPlanes && inside; ++p)
            {
                const _tPlane& plane = m_pPlanes[inv.planes[p]];
                inside = Dot(plane.normal, point) < plane.d;
            }
            if (inside)
                return 1;
        }
    }
    return 0;
    GUARD_END;
}

// Returns the first water entity in link order whose model holds the point, or null. The leaf
// index must be valid.
cObjEntity* cBspTree::WaterEntityAt(int leafIndex, const tVect3& point)
{
    const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer];
    for (int i = m_pLeafs[leafIndex].entLink[useServer]; i != -1; i = pool.links[i].next)
    {
        cObjEntity* e = pool.links[i].entity;
        // The cheap kind and bound tests come before the model's own test of the point.
        if (e->GetKind() != ENTITY_KIND_WATER || !BspStrictlyInside(point, e->GetAABB()))
            continue;
        const cBspModel* model = e->GetWaterModel();
        if (model && model->PointInSolid(point))
            return e;
    }
    return nullptr;
}

int cBspTree::GetContent(const tVect3& point)
{
    GUARD_BEGIN("cBspTree::GetContent()");
    CountQuery(BSP_QUERY_GET_CONTENT);
    const int leaf = GetLeaf(point);
    if (leaf == -1)
        return 0;
    // The leaf's count of water entities saves walking its links when there are none. A water
    // entity overrides the leaf's own contents.
    if (m_pLeafs[leaf].numWaterEnts && WaterEntityAt(leaf, point))
        return 1;
    return m_pLeafs[leaf].contents;
    GUARD_END;
}

cObjEntity* cBspTree::GetWaterEntity(const tVect3& point)
{
    GUARD_BEGIN("cBspTree::GetWaterEntity()");
    if (m_nNodes <= 0)
        return nullptr;
    // Found without GetLeaf so that it is not counted.
    int node = 0;
    for (;;)
    {
        const tBspNode& n = m_pNodes[node];
        const _tPlane& plane = m_pPlanes[n.plane];
        const float dist = plane.type < PLANE_GENERAL ? point[plane.type] : Dot(plane.normal, point);
        // A point exactly on the plane goes to the second child.
        node = dist > plane.d ? n.child[0] : n.child[1];
        if (node <= 0)
            break;
    }
    const int leaf = -node - 1;
    // Ending on solid space leaves node at 0, which gives leaf -1 and is caught here before the
    // index is used.
    if (leaf < 0 || !m_pLeafs[leaf].numWaterEnts)
        return nullptr;
    return WaterEntityAt(leaf, point);
    GUARD_END;
}

// ---- entities ----------------------------------------------------------------------------------

int cBspTree::EntityLeafHead(const cObjEntity* entity) const
{
    // Links of an older generation went with their pools.
    if (!entity || entity->m_nLinkGeneration != m_nLinkGeneration[useServer])
        return -1;
    return entity->m_nLeafHead;
}

// Returns 0 when no water is touched, 1 when some touched water rises above the top of the box,
// and 2 when the box stands out of it. Only for 2 is level set, to the highest water top. With a
// box top of 10, water tops at 6 and 8 give 2 and level 8, while one at 12 gives 1.
int cBspTree::EntInWater(cObjEntity* entity, const tAABB& box, float& level)
{
    GUARD_BEGIN("cBspTree::EntInWater()");
    CountQuery(BSP_QUERY_ENT_IN_WATER);
    const tBspLinkPool<tEntLeafLink>& leafs = m_entLeafs[useServer];
    const tBspLinkPool<tLeafEntLink>& ents = m_leafEnts[useServer];
    const float top = box.max.y;
    float best = -99999.0f;
    int result = 0;
    for (int i = EntityLeafHead(entity); i != -1; i = leafs.links[i].next)
    {
        const int leafIndex = leafs.links[i].leaf;
        // An entity can be linked to a leaf outside the world, which has no entry to look up.
        if (leafIndex < 0 || leafIndex >= m_nLeafs)
            continue;
        const tBspLeaf& leaf = m_pLeafs[leafIndex];
        if (leaf.contents == 1)
        {
            if (!BspBoxOverlaps(box, leaf.bound))
                continue;
            const float leafTop = leaf.bound.max.y;
            if (leafTop > best)
            {
                // Water above the box settles the answer, so the remaining leaves are not visited.
                if (leafTop > top)
                    return 1;
                best = leafTop;
                result = 2;
            }
        }
        if (!leaf.numWaterEnts)
            continue;
        for (int k = leaf.entLink[useServer]; k != -1; k = ents.links[k].next)
        {
            const cObjEntity* water = ents.links[k].entity;
            const cBspModel* model = water->GetWaterModel();
            // Kind, model and bound must all pass before the model's parts are read.
            if (water->GetKind() != ENTITY_KIND_WATER || !model || !BspBoxOverlaps(box, water->GetAABB()))
                continue;
            for (int p = 0; p < model->m_nParts; ++p)
            {
                const tBspModelPart& part = model->m_pParts[p];
                if ((part.flags & BRUSH_FACE) || !BspBoxOverlaps(box, part.worldBound))
                    continue;
                // The top of the part's world bound stands for its water surface, as the top of
                // the leaf bound does above.
                const float partTop = part.worldBound.max.y;
                if (partTop > best)
                {
                    if (partTop > top)
                        return 1;
                    best = partTop;
                    result = 2;
                }
            }
        }
    }
    if (result == 2)
        level = best;
    return result;
    GUARD_END;
}

int cBspTree::FirstVisiblePair(cObjEntity* a, cObjEntity* b)
{
    const tBspLinkPool<tEntLeafLink>& leafs = m_entLeafs[useServer];
    const int headB = EntityLeafHead(b);
    // Tested first, so no visibility row is fetched when the second entity has no leaves.
    if (headB == -1)
        return 0;
    for (int i = EntityLeafHead(a); i != -1; i = leafs.links[i].next)
    {
        // Fetched once per leaf of a and used for all leaves of b. For a leaf outside the world
        // this is the default row of all ones.
        const tLeafPvs pvs = GetLeafPvs(leafs.links[i].leaf);
        for (int k = headB; k != -1; k = leafs.links[k].next)
        {
            // A leaf outside the world (-1) has no bit in any row: never visible.
            const int lb = leafs.links[k].leaf;
            if (lb >= 0 && lb < m_nLeafs && pvs.TestLeaf(lb))
                return 1;
        }
    }
    return 0;
}

int cBspTree::EntSeeEnt(cObjEntity* a, cObjEntity* b)
{
    GUARD_BEGIN("cBspTree::EntSeeEnt()");
    CountQuery(BSP_QUERY_ENT_SEE_ENT);
    return FirstVisiblePair(a, b);
    GUARD_END;
}

// The first test is the cheap one, so the line between the eyes is traced only when some pair of
// leaves passes it.
int cBspTree::EntSeeEnt(cObjEntity* a, const tVect3& eyeA, cObjEntity* b, const tVect3& eyeB, int flags)
{
    GUARD_BEGIN("cBspTree::EntSeeEnt(eyes)");
    CountQuery(BSP_QUERY_ENT_SEE_ENT_EYES);
    // The visibility rows only say the leaves may see each other; the line
    // between the eyes decides.
    return FirstVisiblePair(a, b) && Point2Point(eyeA, eyeB, flags);
    GUARD_END;
}
