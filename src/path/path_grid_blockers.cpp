// Moving obstacles on the waypoint grid: per node a count of the blockers
// covering it and the blocked bit; each blocker covers the nodes inside its
// box snapped outward to the obstacle grid.
#include "core/guard.h"
#include "core/memory.h"
#include "path/path_grid.h"
#include "script/empty_heap.h"

namespace {
// Keeps the blocked bit of the nodes in step with the boxes of moving obstacles. AddBlocker hands
// out a slot index; UpdateBlocker snaps a new box and, only when the snapped box changes, lets
// UpdateEntity give back the old nodes, then collect and block the new ones. BlockNodes and
// UnBlockNodes share m_blockCount, so blockers that overlap can leave a node in either order.
bool SameBox(const tAABB& a, const tAABB& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}
}   // namespace

int cPathGrid::AddBlocker(tAABB& box)
{
    GUARD_BEGIN("cPathGrid::AddBlocker");
    cBlocker* blocker = snew<cBlocker>();
    int index;
    // A slot emptied by RemoveBlocker is used again before the array grows; the other indices stay
    // valid because removal nulls a slot instead of shifting entries.
    if (m_freeBlockers->DeQ(&index))
    {
        m_blockers[index] = blocker;
        return index;
    }
    return m_blockers.Add(&blocker);
    GUARD_END;
}

void cPathGrid::RemoveBlocker(int index)
{
    GUARD_BEGIN("cPathGrid::RemoveBlocker");
    cBlocker* blocker = GetBlocker(index);
    if (!blocker)
        return;
    sdelete(blocker);
    m_blockers[index] = nullptr;
    m_freeBlockers->EnQ(&index);
    GUARD_END;
}

void cPathGrid::UpdateBlocker(int index, tAABB& box, int flag)
{
    GUARD_BEGIN("cPathGrid::UpdateBlocker");
    cBlocker* blocker = GetBlocker(index);
    if (!blocker || SameBox(box, blocker->m_rawBox))
        return;
    blocker->m_rawBox = box;
    tAABB snapped = box;
    // Only x and z are snapped: with 60-unit cells a min.x going from 70 to 75 stays at 30 and
    // costs no node search, while a change in height does.
    snapped.min.x = SnapToGridMin(box.min.x);
    snapped.min.z = SnapToGridMin(box.min.z);
    snapped.max.x = SnapToGridMax(box.max.x);
    snapped.max.z = SnapToGridMax(box.max.z);
    if (SameBox(snapped, blocker->m_box))
        return;
    blocker->m_box = snapped;
    UpdateEntity(blocker, flag);
    GUARD_END;
}

void cPathGrid::UpdateEntity(cBlocker* blocker, int flag)
{
    GUARD_BEGIN("cPathGrid::UpdateEntity");
    // The old nodes go back first, while the list still names them.
    UnBlockNodes(blocker->m_nodes, blocker->m_nodeCount);
    blocker->m_nodeCount = 0;
    if (!m_world || m_nodeCount < 1)
        return;
    const tAABB& b = blocker->m_box;
    const int leaves = m_world->LeafsInBound(b, m_leafBuffer, 128);
    for (int i = 0; i < leaves && blocker->m_nodeCount < cBlocker::MAX_NODES; ++i)
    {
        const int leaf = m_leafBuffer[i];
        if (leaf < 0 || leaf >= m_leafCount)
            continue;
        const int first = m_leafFirstNode[leaf];
        for (int k = 0; k < m_leafNodeCount[leaf] && blocker->m_nodeCount < cBlocker::MAX_NODES; ++k)
        {
            const _tPathNod& n = m_nodes[first + k];
            const float x = n.pos[0], y = n.pos[1], z = n.pos[2];
            // In x and z the node must lie strictly inside; in height the box only has to meet the
            // span from 0.5 below the node to 1.5 above it, so 9.5 to 11.5 for a node at 10.
            if (b.min.x < x && x < b.max.x && b.min.z < z && z < b.max.z && b.min.y <= y + 1.5f &&
                y - 0.5f <= b.max.y)
                blocker->m_nodes[blocker->m_nodeCount++] = first + k;
        }
    }
    BlockNodes(blocker->m_nodes, blocker->m_nodeCount);
    GUARD_END;
}

void cPathGrid::ReleaseEntity(cBlocker* blocker)
{
    GUARD_BEGIN("cPathGrid::ReleaseEntity");
    if (!blocker || !blocker->m_nodes)
        return;
    UnBlockNodes(blocker->m_nodes, blocker->m_nodeCount);
    blocker->m_nodeCount = 0;
    GUARD_END;
}

void cPathGrid::BlockNodes(const int32_t* nodes, int n)
{
    for (int i = 0; i < n; ++i)
        if (ValidNode(nodes[i]))
        {
            ++m_blockCount[nodes[i]];
            m_nodes[nodes[i]].flags |= PATHNOD_BLOCKED;
        }
}

void cPathGrid::UnBlockNodes(const int32_t* nodes, int n)
{
    for (int i = 0; i < n; ++i)
        if (ValidNode(nodes[i]))
        {
            int32_t& count = m_blockCount[nodes[i]];
            // UnBlockAll zeroes the counts while the blockers keep their lists, so a count can
            // already be 0 here and must not go negative.
            if (count > 0)
                --count;
            // With two blockers on a node the count goes 2, 1, 0 and the bit falls only at 0.
            if (count < 1)
                m_nodes[nodes[i]].flags &= uint16_t(~PATHNOD_BLOCKED);
        }
}

void cPathGrid::UnBlockAll()
{
    GUARD_BEGIN("cPathGrid::UnBlockAll");
    for (int i = 0; i < m_nodeCount; ++i)
    {
        m_nodes[i].flags &= uint16_t(~PATHNOD_BLOCKED);
        m_blockCount[i] = 0;
    }
    GUARD_END;
}
