// Entity-leaf links: the pools, the leaf cache and relinking after a move.
#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "world/bsp_tree.h"

namespace
{
// Room for one more record: grows by LINK_POOL_GROWTH records; the pool is
// unchanged when the allocator throws.
template <class L>
void Reserve(tBspLinkPool<L>& pool)
{
    if (pool.count < pool.capacity)
        return;
    // Growing can move the whole array, so pointers and references into a pool do not survive a
    // Push. Lists are therefore chained by index.
    pool.links = static_cast<L*>(
        cDebugSystem::SafeRealloc(sizeof(L) * size_t(pool.capacity + LINK_POOL_GROWTH), pool.links));
    pool.capacity += LINK_POOL_GROWTH;
}

// Pushes a record at the head of the list whose head is `head`; the record's
// own fields are set by fill. Returns the new index.
template <class L, class Fill>
int Push(tBspLinkPool<L>& pool, int& head, Fill fill)
{
    // This must come before the reference r is taken, since it may move the array.
    Reserve(pool);
    const int i = pool.count;
    L& r = pool.links[i];
    fill(r);
    r.prev = -1;
    // The new record goes in front of the old head, so a list runs from the newest link to the
    // oldest.
    r.next = head;
    if (head != -1)
        pool.links[head].prev = i;
    head = i;
    ++pool.count;
    return i;
}

// Frees record i: unlinks it, moves the last record into the hole
// (redirecting its neighbours or its list head) and shrinks the pool.
// headOf(record) is the head of the list the record belongs to.
template <class L, class HeadOf>
void FreeLink(tBspLinkPool<L>& pool, int i, HeadOf headOf)
{
    // The record is unlinked before the last one is moved. If the two are neighbours, the last
    // record's prev or next is then already corrected when it is copied.
    L* a = pool.links;
    {
        const L& r = a[i];
        if (r.prev == -1)
            headOf(r) = r.next;
        else
            a[r.prev].next = r.next;
        if (r.next != -1)
            a[r.next].prev = r.prev;
    }
    const int last = pool.count - 1;
    // With 5 records, freeing index 1 copies record 4 into slot 1 and points its neighbours or
    // head there. Only the former last record changes its index; when i is itself the last,
    // nothing moves.
    if (i < last)
    {
        a[i] = a[last];
        const L& m = a[i];
        if (m.prev == -1)
            headOf(m) = i;
        else
            a[m.prev].next = i;
        if (m.next != -1)
            a[m.next].prev = i;
    }
    pool.count = last;
}

// Strict overlap: touching faces do not overlap.
inline int Overlaps(const tAABB& a, const tAABB& b)
{
    // A box ending at x = 10 and a leaf starting at x = 10 do not overlap; one separated or
    // touching axis is enough to decide.
    for (int k = 0; k < 3; ++k)
        if (!(a.max[k] > b.min[k] && a.min[k] < b.max[k]))
            return 0;
    return 1;
}

// Exact comparison, without tolerance: the smallest movement counts as a new box.
inline int SameBox(const tAABB& a, const tAABB& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// Generations are handed out once per process, so a generation never
// repeats across worlds or levels.
int s_nLastLinkGeneration = 0;
}   // namespace

// Invalidates the heads stored in all entities linked on this side without visiting them;
// CheckLinkGeneration notices the difference when an entity is next used.
void cBspTree::NewLinkGeneration(int side)
{
    m_nLinkGeneration[side] = ++s_nLastLinkGeneration;
}

// Must run before an entity's heads are read or changed, because a head from an older generation
// is an index into a pool that has been released.
void cBspTree::CheckLinkGeneration(cObjEntity* entity)
{
    // Links of another generation were dropped with their pools: the entity
    // is unlinked, whatever its heads still say.
    const int gen = m_nLinkGeneration[useServer];
    if (entity->m_nLinkGeneration == gen)
        return;
    entity->m_nLinkGeneration = gen;
    entity->m_nLeafHead = -1;
    entity->m_nCacheHead = -1;
}

void cBspTree::FreeLinkPools()
{
    GUARD_BEGIN("cBspTree::FreeLinkPools");
    for (int side = 0; side < 2; ++side)
    {
        // Both pools hold the same record type: one lists the leaves an entity is linked to, the
        // other the candidate leaves near it.
        for (auto* pool : {&m_entLeafs[side], &m_entCache[side]})
        {
            if (pool->links)
                cDebugSystem::SafeFree(pool->links);
            *pool = tBspLinkPool<tEntLeafLink>();
        }
        if (m_leafEnts[side].links)
            cDebugSystem::SafeFree(m_leafEnts[side].links);
        m_leafEnts[side] = tBspLinkPool<tLeafEntLink>();
        NewLinkGeneration(side);
    }
    // The search cursors are indices into the released pools, so both walks end here.
    m_nFindEntLink = m_nFindLeafLink = -1;
    GUARD_END;
}

// leafWord is a leaf index that can also carry LEAF_LINK_TOUCHED. MakeEntityCache passes the plain
// index, so a new candidate starts untouched.
void cBspTree::AddLeaf2Cache(cObjEntity* entity, int leafWord)
{
    GUARD_BEGIN("cBspTree::AddLeaf2Cache()");
    Push(m_entCache[useServer], entity->m_nCacheHead, [&](tEntLeafLink& r) {
        r.entity = entity;
        r.leaf = leafWord;
    });
    GUARD_END;
}

// Stores the direction from entity to leaf. AddEnt2Leaf stores the reverse one in another pool,
// and the two must describe the same set of leaves or RemEntFromLeafs misses some.
void cBspTree::AddLeaf2Ent(int leaf, cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::AddLeaf2Ent()");
    Push(m_entLeafs[useServer], entity->m_nLeafHead, [&](tEntLeafLink& r) {
        r.entity = entity;
        r.leaf = leaf;
    });
    GUARD_END;
}

void cBspTree::AddEnt2Leaf(cObjEntity* entity, int leaf)
{
    GUARD_BEGIN("cBspTree::AddEnt2Leaf()");
    tBspLeaf& l = m_pLeafs[leaf];
    Push(m_leafEnts[useServer], l.entLink[useServer], [&](tLeafEntLink& r) {
        r.leaf = leaf;
        r.entity = entity;
    });
    // The counter follows the links: RemEntFromLeaf takes one off for each record it frees.
    if (entity->GetKind() == ENTITY_KIND_WATER)
        ++l.numWaterEnts;
    GUARD_END;
}

// Mirrors the entity's finished leaf list into the leaves, so that list must be complete before
// the call. Pushes go to m_leafEnts and leave the indices being walked here intact.
void cBspTree::AddEnt2Leafs(cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::AddEnt2Leafs()");
    const tEntLeafLink* a = m_entLeafs[useServer].links;
    for (int i = entity->m_nLeafHead; i != -1; i = a[i].next)
    {
        AddEnt2Leaf(entity, a[i].leaf);
        a = m_entLeafs[useServer].links;
    }
    GUARD_END;
}

void cBspTree::ClearEntityCache(cObjEntity* entity)
{
    tBspLinkPool<tEntLeafLink>& pool = m_entCache[useServer];
    // FreeLink advances the head, so the loop ends when the list is empty. The moved record may
    // belong to another entity, which is why the head is found through r.entity; entities with
    // records in the pool must therefore still exist.
    while (entity->m_nCacheHead != -1)
        FreeLink(pool, entity->m_nCacheHead, [](const tEntLeafLink& r) -> int& { return r.entity->m_nCacheHead; });
}

void cBspTree::ClearEntityLeafs(cObjEntity* entity)
{
    tBspLinkPool<tEntLeafLink>& pool = m_entLeafs[useServer];
    while (entity->m_nLeafHead != -1)
        FreeLink(pool, entity->m_nLeafHead, [](const tEntLeafLink& r) -> int& { return r.entity->m_nLeafHead; });
}

// Removes all records of the entity from one leaf's list. It has to search that list, because the
// entity's own links store the leaf and not the index of the reverse record.
void cBspTree::RemEntFromLeaf(cObjEntity* entity, int leaf)
{
    const int side = useServer;
    tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[side];
    tBspLeaf* leafs = m_pLeafs;
    auto headOf = [leafs, side](const tLeafEntLink& r) -> int& { return leafs[r.leaf].entLink[side]; };
    const int water = entity->GetKind() == ENTITY_KIND_WATER;
    int i = leafs[leaf].entLink[side];
    while (i != -1)
    {
        int next = pool.links[i].next;
        if (pool.links[i].entity != entity)
        {
            i = next;
            continue;
        }
        const int last = pool.count - 1;
        FreeLink(pool, i, headOf);
        if (water && leafs[leaf].numWaterEnts > 0)
            --leafs[leaf].numWaterEnts;
        // The successor was the last record: it now sits at i.
        if (next == last)
            next = i;
        i = next;
    }
}

// Finds the leaves through the entity's own list, so it has to run before ClearEntityLeafs empties
// that list.
void cBspTree::RemEntFromLeafs(cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::RemEntFromLeafs()");
    const tEntLeafLink* a = m_entLeafs[useServer].links;
    for (int i = entity->m_nLeafHead; i != -1; i = a[i].next)
        RemEntFromLeaf(entity, a[i].leaf);
    GUARD_END;
}

// Descends with m_cacheBox, which must be set beforehand, and adds a candidate for each leaf
// reached. The loop follows a single side, and recursion is needed only where the box straddles a
// plane.
void cBspTree::MakeEntityCache(cObjEntity* entity, int node)
{
    // node: a node index (0 is the root), or a leaf as -leaf - 1.
    if (m_nNodes <= 0 || !m_pPlanes)
        return;
    const tAABB& box = entity->m_cacheBox;
    while (node >= 0)
    {
        const tBspNode& n = m_pNodes[node];
        const _tPlane& plane = m_pPlanes[n.plane];
        int side;   // 0 front, 1 back, 2 both
        // For an axis plane, type is also the index of the coordinate. With d = 10, a box from 12
        // to 20 is in front, one from 2 to 8 behind, and one from 10 to 20 goes to both sides
        // because it touches the plane.
        if (plane.type < PLANE_GENERAL)
            side = box.min[plane.type] > plane.d ? 0 : box.max[plane.type] < plane.d ? 1 : 2;
        else
            side = box.InFront(plane) ? 0 : box.Behind(plane) ? 1 : 2;
        if (side == 2)
        {
            for (int c = 0; c < 2; ++c)
                if (n.child[c] != 0)
                    MakeEntityCache(entity, n.child[c]);
            return;
        }
        node = n.child[side];
        if (node == 0)
            return;   // solid space
    }
    // Here node is negative: -5 stands for leaf 4.
    AddLeaf2Cache(entity, -node - 1);
}

// Relinks a moved entity in two stages. The tree is walked only when the box leaves the cached
// box; otherwise the cached candidates are tested again. With a cached box from -5 to 15 on x, a
// move to 4..14 reuses the candidates, while 6..16 rebuilds them.
void cBspTree::UpdateEntity(cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::UpdateEntity()");
    if (!entity)
        return;
    CheckLinkGeneration(entity);
    entity->m_nBoundColor = BSP_ENTITY_BOUND_CACHED;
    const tAABB& box = entity->GetAABB();
    // An unchanged box is skipped only while the entity has leaf links; one without links is tried
    // again on each call.
    if (entity->m_nLeafHead != -1 && SameBox(box, entity->m_linkedBox))
        return;
    entity->m_linkedBox = box;
    const int exact = entity->GetProps() & ENTITY_PROP_EXACT_LINK;
    const tAABB& cache = entity->m_cacheBox;
    if (entity->m_nCacheHead == -1 || box.min.x < cache.min.x || box.min.y < cache.min.y ||
        box.min.z < cache.min.z || box.max.x > cache.max.x || box.max.y > cache.max.y || box.max.z > cache.max.z)
    {
        ClearEntityCache(entity);
        entity->m_cacheBox = box;
        if (!exact)
            entity->m_cacheBox.Inflate(5.0f);
        MakeEntityCache(entity, 0);
        entity->m_nBoundColor = BSP_ENTITY_BOUND_REBUILT;
    }
    tBspLinkPool<tEntLeafLink>& cachePool = m_entCache[useServer];
    if (exact)
    {
        // An exact entity takes the leaves the tree walk reached with its box not enlarged,
        // without the test against leaf bounds. Its cache is emptied afterwards, so its next
        // changed box walks the tree again.
        RemEntFromLeafs(entity);
        ClearEntityLeafs(entity);
        for (int i = entity->m_nCacheHead; i != -1; i = cachePool.links[i].next)
            AddLeaf2Ent(cachePool.links[i].leaf & LEAF_LINK_LEAF_MASK, entity);
        ClearEntityCache(entity);
        AddEnt2Leafs(entity);
        return;
    }
    int changed = 0;
    for (int i = entity->m_nCacheHead; i != -1; i = cachePool.links[i].next)
    {
        tEntLeafLink& link = cachePool.links[i];
        const int touched = Overlaps(box, m_pLeafs[link.leaf & LEAF_LINK_LEAF_MASK].bound);
        // Both sides are 0 or 1, so the flag is flipped exactly when the overlap differs from what
        // was recorded. After a rebuild the flags are clear, and each overlapped leaf counts as a
        // change.
        if (touched != ((link.leaf & LEAF_LINK_TOUCHED) != 0))
        {
            link.leaf ^= LEAF_LINK_TOUCHED;
            changed = 1;
        }
    }
    if (!changed)
        return;
    // The order matters: the leaves drop the entity while its old list still names them, then that
    // list is emptied and refilled from the touched candidates, and last the leaves receive the
    // new links.
    RemEntFromLeafs(entity);
    ClearEntityLeafs(entity);
    for (int i = entity->m_nCacheHead; i != -1; i = cachePool.links[i].next)
        if (cachePool.links[i].leaf & LEAF_LINK_TOUCHED)
            AddLeaf2Ent(cachePool.links[i].leaf & LEAF_LINK_LEAF_MASK, entity);
    AddEnt2Leafs(entity);
    GUARD_END;
}

// Removes the entity from all three pools of the current side. It has to run before a linked
// entity is destroyed, because the records hold its pointer and FreeLink writes through it.
void cBspTree::ClearEntity(cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::ClearEntity()");
    if (!entity)
        return;
    CheckLinkGeneration(entity);
    RemEntFromLeafs(entity);
    ClearEntityCache(entity);
    ClearEntityLeafs(entity);
    GUARD_END;
}

// Starts a walk over the entity's leaves, continued by FindNextLeaf, with -1 as the end. The tree
// has one cursor for this, so starting a second walk abandons the first.
int cBspTree::FindFirstLeaf(cObjEntity* entity)
{
    GUARD_BEGIN("cBspTree::FindFirstLeaf");
    m_nFindLeafLink = -1;
    if (!entity)
        return -1;
    CheckLinkGeneration(entity);
    m_nFindLeafLink = entity->m_nLeafHead;
    return m_nFindLeafLink == -1 ? -1 : m_entLeafs[useServer].links[m_nFindLeafLink].leaf;
    GUARD_END;
}

int cBspTree::FindNextLeaf()
{
    GUARD_BEGIN("cBspTree::FindNextLeaf");
    if (m_nFindLeafLink == -1)
        return -1;
    const tBspLinkPool<tEntLeafLink>& pool = m_entLeafs[useServer];
    // The links should not change during a walk, since freeing a record moves another into its
    // place. The count check stops a cursor that a shrunken pool has left behind.
    m_nFindLeafLink = m_nFindLeafLink < pool.count ? pool.links[m_nFindLeafLink].next : -1;
    return m_nFindLeafLink == -1 ? -1 : pool.links[m_nFindLeafLink].leaf;
    GUARD_END;
}

cObjEntity* cBspTree::FindFirstEnt(int leaf)
{
    GUARD_BEGIN("cBspTree::FindFirstEnt");
    // The cursor is cleared first, so after a leaf out of range FindNextEnt returns null as well.
    // It is separate from the leaf cursor, so both kinds of walk can be nested.
    m_nFindEntLink = -1;
    if (leaf < 0 || leaf >= m_nLeafs)
        return nullptr;
    m_nFindEntLink = m_pLeafs[leaf].entLink[useServer];
    return m_nFindEntLink == -1 ? nullptr : m_leafEnts[useServer].links[m_nFindEntLink].entity;
    GUARD_END;
}

cObjEntity* cBspTree::FindNextEnt()
{
    GUARD_BEGIN("cBspTree::FindNextEnt");
    if (m_nFindEntLink == -1)
        return nullptr;
    // The pool is chosen by useServer on each call, so that switch must keep its value from
    // FindFirstEnt to the end of the walk.
    const tBspLinkPool<tLeafEntLink>& pool = m_leafEnts[useServer];
    m_nFindEntLink = m_nFindEntLink < pool.count ? pool.links[m_nFindEntLink].next : -1;
    return m_nFindEntLink == -1 ? nullptr : pool.links[m_nFindEntLink].entity;
    GUARD_END;
}
