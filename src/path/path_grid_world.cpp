// The waypoint grid's questions answered by the loaded map.
#include "core/guard.h"
#include "path/path_world.h"
#include "world/bsp_tree.h"
#include "world/ray_hit_info.h"

// Answers the grid's questions by passing rays, segments and visibility rows on to the BSP tree
// and by scanning its leaf and portal arrays directly. Nothing is cached between calls, so each
// answer reflects the tree as it is at that moment. Without a tree a ray hits nothing and a
// segment is clear, while the leaf and portal queries require one. The array scans fill the
// caller's buffer and stop at its limit.
int cBspPathWorld::RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf)
{
    GUARD_BEGIN("cBspPathWorld::RayHit");
    leaf = -1;
    const tVect3 d = end - start;
    const float length = VectLen(d);
    // Written as a negated comparison so that a NaN length is refused along with zero, which could
    // not be normalised below.
    if (!m_bsp || !(length > 0.0f))
        return 0;
    tRayHitInfo info;
    info.leaf = -1;
    const int result = m_bsp->RayHit(start, d * (1.0f / length), length, info, mask);
    if (result == 1)
    {
        hit = info.point;
        leaf = info.leaf;
    }
    return result;
    GUARD_END;
}

int cBspPathWorld::Point2Point(const tVect3& a, const tVect3& b, int mask)
{
    GUARD_BEGIN("cBspPathWorld::Point2Point");
    return m_bsp ? m_bsp->Point2Point(a, b, mask) : 1;
    GUARD_END;
}

int cBspPathWorld::LeafsInBound(const tAABB& box, int* leafs, int max)
{
    GUARD_BEGIN("cBspPathWorld::LeafsInBound");
    int n = 0;
    for (int i = 0; i < m_bsp->m_nLeafs && n < max; ++i)
    {
        const tAABB& b = m_bsp->m_pLeafs[i].bound;
        // The comparisons are inclusive, so boxes that merely share a face count as touching.
        if (b.min.x <= box.max.x && box.min.x <= b.max.x && b.min.y <= box.max.y && box.min.y <= b.max.y &&
            b.min.z <= box.max.z && box.min.z <= b.max.z)
            leafs[n++] = i;
    }
    return n;
    GUARD_END;
}

int cBspPathWorld::LeafNeighbours(int leaf, int* leafs, int max)
{
    GUARD_BEGIN("cBspPathWorld::LeafNeighbours");
    int n = 0;
    if (leaf < 0 || leaf >= m_bsp->m_nLeafs)
        return 0;
    // A neighbour joined by two portals is listed twice.
    for (int i = 0; i < m_bsp->m_nPortals && n < max; ++i)
    {
        const tBspPortal& p = m_bsp->m_pPortals[i];
        if (p.leaf[0] == leaf)
            leafs[n++] = p.leaf[1];
        else if (p.leaf[1] == leaf)
            leafs[n++] = p.leaf[0];
    }
    return n;
    GUARD_END;
}

int cBspPathWorld::LeafCount()
{
    return m_bsp->m_nLeafs;
}

const uint8_t* cBspPathWorld::LeafRow(int leaf)
{
    GUARD_BEGIN("cBspPathWorld::LeafRow");
    return m_bsp->GetLeafPvs(leaf).leafRow;
    GUARD_END;
}
