// The waypoint grid's questions answered by the loaded map.
#include "core/guard.h"
#include "path/path_world.h"
#include "world/bsp_tree.h"

int cBspPathWorld::RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf)
{
    // The world casts no rays yet: no ground anywhere.
    leaf = -1;
    return 0;
}

int cBspPathWorld::Point2Point(const tVect3& a, const tVect3& b, int mask)
{
    return 1;
}

int cBspPathWorld::LeafsInBound(const tAABB& box, int* leafs, int max)
{
    GUARD_BEGIN("cBspPathWorld::LeafsInBound");
    int n = 0;
    for (int i = 0; i < m_bsp->m_nLeafs && n < max; ++i)
    {
        const tAABB& b = m_bsp->m_pLeafs[i].bound;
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
