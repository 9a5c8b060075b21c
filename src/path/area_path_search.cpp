// The queued, budgeted best-first search of the area grid and the writing
// of its result into the solution.
#include <cstring>

#include "core/guard.h"
#include "path/area_path_finder.h"
#include "path/area_path_sol.h"

// Takes path requests, searches them one after another within a node budget per Update, and writes
// the found chain into the solution. FindSolution snaps both ends to cells and appends the
// request; Update starts the head with StartNew, continues it with MainLoop and finishes it with
// SaveSolution. MainLoop pops a node, and AddNeighbors offers its neighbours to ScoreAndPush,
// which fills the next pool slot and queues it. The pool, open list, marker sets and current area
// are shared by all requests, so only the head of the queue may be searching, and a search has to
// leave the sets empty for its successor.
int cAreaPathFinder::FindSolution(const tVect3& from, const tVect3& to, cPathSolInterface* solution)
{
    GUARD_BEGIN("cAreaPathFinder::FindSolution");
    cAreaPathSol* sol = dynamic_cast<cAreaPathSol*>(solution);
    if (!sol)
        return 0;
    sol->Reset();
    if (sol->m_pFinder != this)   // made by another finder: it stays completed without a path
        return 0;
    sol->m_nState = AREA_SOL_QUEUED;
    sol->m_vFrom = from;
    sol->m_vTo = to;
    sol->m_pNext = nullptr;
    const int own = sol->m_ownBlocker;
    // The requester's own blocker would otherwise cover the very cell it stands on; it is enabled
    // again below whether or not snapping succeeds.
    Disable(own);
    m_cache.areaX = m_cache.areaZ = -1;
    m_cache.layer = -1;
    m_cache.areaIndex = -1;
    // The start may move at most 4 rings, the goal 20. The goal is snapped only after the start,
    // because it is given the snapped start as its reference.
    m_nodeSearchRadius = 4;
    int ok = GetAreaInfo(sol->m_vFrom, sol->m_start, to);
    if (ok)
    {
        m_nodeSearchRadius = 20;
        ok = GetAreaInfo(sol->m_vTo, sol->m_goal, sol->m_vFrom);
    }
    Enable(own);
    if (!ok)
    {
        sol->m_nState = AREA_SOL_NONE;
        return 0;
    }
    // Walking the links rather than the nodes lets an empty queue and a filled one be appended to
    // in the same way.
    cAreaPathSol** tail = &m_pQueue;
    while (*tail)
        tail = &(*tail)->m_pNext;
    *tail = sol;
    return 1;
    GUARD_END;
}

void cAreaPathFinder::MaxFrameNodes(int count)
{
    m_nMaxFrameNodes = count;
}

void cAreaPathFinder::Update()
{
    GUARD_BEGIN("cAreaPathFinder::Update");
    m_nFrameNodes = 0;
    while (m_pQueue && m_nFrameNodes < m_nMaxFrameNodes)
    {
        cAreaPathSol* head = m_pQueue;
        // A queued head skips both tests and is only started; the next turn of the loop searches
        // it. When a search ends, the following request starts in the same turn and uses what is
        // left of the budget.
        if (head->m_nState == AREA_SOL_SEARCHING)
            head->m_nState = MainLoop();
        if (head->m_nState & 1)
        {
            head->m_nState = SaveSolution();
            m_pQueue = head->m_pNext;
            head->m_pNext = nullptr;
        }
        if (m_pQueue && m_pQueue->m_nState != AREA_SOL_SEARCHING)
            StartNew();
    }
    GUARD_END;
}

void cAreaPathFinder::AbortSearch(cAreaPathSol* solution)
{
    GUARD_BEGIN("cAreaPathFinder::AbortSearch");
    cAreaPathSol** link = &m_pQueue;
    while (*link && *link != solution)
        link = &(*link)->m_pNext;
    if (!solution || !*link)
        return;
    if (solution == m_pQueue && solution->m_nState == AREA_SOL_SEARCHING)
    {
        // The next search starts with empty open and closed sets.
        ClearMarkers();
        m_open.Reset();
        m_pExpanded = nullptr;
        // StartNew switched this blocker off for the length of the search, and SaveSolution, which
        // normally restores it, will not run for an aborted one.
        Enable(solution->m_ownBlocker);
    }
    *link = solution->m_pNext;
    solution->m_pNext = nullptr;
    GUARD_END;
}

// Fills in the cell's place and marker bit, and returns its area or -1 when the cell is not
// walkable or already closed. The node may be partly written on failure, so callers pass a slot
// that is not yet in use. On success the cell's area is current, as FloorOf requires.
int cAreaPathFinder::NodeAvailable(int x, int z, int layer, tPathNode* node)
{
    int maskPos, cellIndex;
    const int area = CheckMask(x, z, layer, maskPos, cellIndex);
    if (area < 0)
        return -1;
    node->cellIndex = cellIndex;
    node->area = int16_t(area);
    node->inAreaX = uint8_t(x - m_cache.firstX);
    node->inAreaZ = uint8_t(z - m_cache.firstZ);
    // Each marked area owns m_nMarkerSize * 8 bits: with 32 bytes per area, marker 3 and mask
    // position 17 give bit 3 * 256 + 17 = 785.
    node->markerBit = int(m_pMarkers[area]) * m_nMarkerSize * 8 + maskPos;
    if (Bit(m_pClosed, node->markerBit))
        return -1;
    node->x = uint16_t(x);
    node->z = uint16_t(z);
    node->layer = uint8_t(layer);
    return area;
}

void cAreaPathFinder::StartNew()
{
    GUARD_BEGIN("cAreaPathFinder::StartNew");
    cAreaPathSol* sol = m_pQueue;
    m_pExpanded = nullptr;
    m_nGoalCell = sol->m_goal.cellIndex;
    m_nGoalX = sol->m_goal.x;
    m_nGoalZ = sol->m_goal.z;
    // The end points move onto their cells horizontally, while y keeps its snapped value.
    sol->m_vFrom.x = float(sol->m_start.x) * m_fCell + m_vMin.x;
    sol->m_vFrom.z = float(sol->m_start.z) * m_fCell + m_vMin.z;
    sol->m_vTo.x = float(m_nGoalX) * m_fCell + m_vMin.x;
    sol->m_vTo.z = float(m_nGoalZ) * m_fCell + m_vMin.z;
    m_open.Reset();
    m_nPoolUsed = 1;
    Disable(sol->m_ownBlocker);   // until the search ends
    tPathNode* start = m_pPool;
    m_fGoalHeight = 0.0f;
    // Pool slot 0 serves as scratch space for the goal's floor height first; the start node then
    // overwrites it, so this order matters.
    if (NodeAvailable(m_nGoalX, m_nGoalZ, sol->m_goal.layer, start) >= 0)
        m_fGoalHeight = FloorOf(start->inAreaZ * m_nA + start->inAreaX);
    // If the start cannot be used, the open list stays empty, MainLoop ends at once without an
    // expanded node, and SaveSolution reports no path.
    if (NodeAvailable(sol->m_start.x, sol->m_start.z, sol->m_start.layer, start) >= 0)
    {
        start->parent = AREA_NO_PARENT;
        start->depth = 0;
        start->estimate = 0.0f;
        start->dirs = 0xFF;
        start->linkType = 1;
        start->height = FloorOf(start->inAreaZ * m_nA + start->inAreaX);
        PushNode(start);
    }
    sol->m_nState = AREA_SOL_SEARCHING;
    GUARD_END;
}

// Queues a node unless its cell is already open or closed. It returns 1 even when the cut below
// drops an entry, so the caller counts the pool slot as used.
int cAreaPathFinder::PushNode(tPathNode* node)
{
    if (Bit(m_pClosed, node->markerBit) || Bit(m_pOpen, node->markerBit))
        return 0;
    SetBit(m_pOpen, node->markerBit);
    m_open.EnQ(node);
    // The open list is cut back: the entry dropped stays marked open.
    if (m_open.GetCount() >= AREA_OPEN_CAP)
        m_open.Delete(m_open.GetCount() - 1);
    return 1;
}

tPathNode* cAreaPathFinder::PopNode()
{
    tPathNode* node;
    if (!m_open.DeQ(node))
        return nullptr;
    SetBit(m_pClosed, node->markerBit);
    return node;
}

void cAreaPathFinder::Compact()
{
    GUARD_BEGIN("cAreaPathFinder::Compact");
    // The open list points into the pool, so it must be emptied before slots are overwritten.
    // Clearing the open set lets cells that were queued but not expanded be found again, while
    // closed cells stay closed.
    m_open.Reset();
    memset(m_pOpen, 0, size_t(m_nMarkerSize) * size_t(m_nMarked > 0 ? m_nMarked : 1));
    int length = 0;
    for (tPathNode* n = m_pExpanded;; n = m_pPool + n->parent)
    {
        SetBit(m_pClosed, n->markerBit);
        ++length;
        if (n->parent == AREA_NO_PARENT)
            break;
    }
    // The chain is gathered in a separate buffer because its nodes lie scattered over the slots
    // about to be written.
    tPathNode* chain = static_cast<tPathNode*>(cDebugSystem::SafeMalloc(sizeof(tPathNode) * size_t(length)));
    int k = length - 1;
    for (tPathNode* n = m_pExpanded;; n = m_pPool + n->parent, --k)
    {
        chain[k] = *n;
        if (n->parent == AREA_NO_PARENT)
            break;
    }
    for (k = 0; k < length; ++k)
    {
        m_pPool[k] = chain[k];
        // Slots now follow the path order, so a chain of three gets the parents none, 0 and 1.
        m_pPool[k].parent = k == 0 ? uint16_t(AREA_NO_PARENT) : uint16_t(k - 1);
    }
    cDebugSystem::SafeFree(chain);
    m_nPoolUsed = length;
    m_pExpanded = m_pPool + length - 1;
    GUARD_END;
}

int cAreaPathFinder::MainLoop()
{
    GUARD_BEGIN("cAreaPathFinder::MainLoop");
    // Limits the chain to twice the longer grid side, 200 moves on a 100 x 60 grid; a node at that
    // depth is closed but not expanded.
    const int maxDepth = 2 * (m_nX > m_nZ ? m_nX : m_nZ);
    for (;;)
    {
        // Running out of nodes also counts as completed: m_pExpanded still holds the last node
        // popped, and SaveSolution writes the path to it as one that did not reach the goal.
        if (m_open.IsEmpty())
            return 1;
        m_pExpanded = PopNode();
        if (m_nPoolUsed >= AREA_NODE_COMPACT)
            Compact();
        // Read only after Compact, which moves the expanded node to another slot.
        tPathNode* node = m_pExpanded;
        if (node->cellIndex == m_nGoalCell)
            return 1;
        if (node->depth < maxDepth)
            AddNeighbors(node);
        if (m_nFrameNodes++ >= m_nMaxFrameNodes)
            return AREA_SOL_SEARCHING;
    }
    GUARD_END;
}

void cAreaPathFinder::ScoreAndPush(tPathNode* parent, int x, int z, int layer, uint8_t dirs, uint8_t linkType)
{
    // One expansion may bring more candidates than the pool has room for
    // after the compaction threshold: those are dropped.
    if (m_nPoolUsed >= AREA_NODE_POOL)
        return;
    // The slot is claimed only when PushNode accepts the node, so a rejected candidate's slot is
    // reused by the next one.
    tPathNode* node = m_pPool + m_nPoolUsed;
    // A cell already open would be refused by PushNode: skip its scoring.
    if (NodeAvailable(x, z, layer, node) < 0 || Bit(m_pOpen, node->markerBit))
        return;
    const float h = FloorOf(node->inAreaZ * m_nA + node->inAreaX);
    const float gx = float(m_nGoalX - x), gz = float(m_nGoalZ - z), gh = m_fGoalHeight - h;
    // Only the distance left counts, not the moves made so far: a cell 3 and 4 cells away from the
    // goal at equal height scores 25.
    float estimate = gx * gx + gz * gz + gh * gh;
    if (m_bDeflectorsPrepared)
    {
        float factor = 1.0f;
        for (int i = 0; i < m_areaDeflectors.GetCount(); ++i)
        {
            const tAreaDeflector& d = m_deflectors[m_areaDeflectors[i]];
            if (d.slot < 0 || d.disabled)
                continue;
            const float dx = float(d.cellX - x), dz = float(d.cellZ - z), dy = float(d.cellY) - h;
            const float d2 = dx * dx + dz * dz + dy * dy;
            // The push grows towards the centre: with radius2 16, d2 4 and strengthPerRadius2 0.5
            // the factor rises by 6, turning 25 into 175. The goal cell itself scores 0 whatever
            // the factor.
            if (d2 < d.radius2)
                factor += (d.radius2 - d2) * d.strengthPerRadius2;
        }
        estimate *= factor;
    }
    node->height = h;
    node->estimate = estimate;
    node->parent = uint16_t(parent - m_pPool);
    node->depth = uint16_t(parent->depth + 1);
    node->dirs = dirs;
    node->linkType = linkType;
    if (PushNode(node))
        ++m_nPoolUsed;
}

void cAreaPathFinder::AddNeighbors(tPathNode* node)
{
    GUARD_BEGIN("cAreaPathFinder::AddNeighbors");
    const int area = node->area;
    if (!m_blockers.IsEmpty())
    {
        BuildAreaBlockers(area);
        if (CellBlocked(node->x, node->z))
            return;   // nothing is reached through a blocked cell
    }
    m_bDeflectorsPrepared = !m_deflectors.IsEmpty();
    if (m_bDeflectorsPrepared)
        BuildAreaDeflectors(area);
    const int x = node->x, z = node->z, layer = node->layer;
    int allowed = node->dirs;
    int maskPos, cellIndex;
    // Makes the node's own area current again, since scoring earlier neighbours may have moved it;
    // FindEdges reads the current area. The range it returns stays usable while the loop below
    // changes areas.
    if (CheckMask(x, z, layer, maskPos, cellIndex) >= 0 && m_cache.area->edgeCount)
    {
        int first;
        const int count = FindEdges(maskPos, first);
        for (int k = first; k < first + count; ++k)
        {
            const tAreaEdge e = m_edges[k];
            // A record on the own layer only forbids. With dirs 0x10 and another layer, the step
            // to x + 1 is dropped here and offered on that layer instead, even if the node's cone
            // excludes it, and the new node may then turn any way.
            allowed &= ~e.dirs;
            if (e.layer != layer)
                for (int d = 0; d < 8; ++d)
                    if (e.dirs & (1 << d))
                        ScoreAndPush(node, x + kAreaDirX[d], z + kAreaDirZ[d], e.layer, 0xFF, 1);
        }
    }
    for (int d = 0; d < 8; ++d)
        if (allowed & (1 << d))
            ScoreAndPush(node, x + kAreaDirX[d], z + kAreaDirZ[d], layer, kAreaCone[d], 1);
    // Jump links out of this cell.
    for (int k = FirstLink(node->cellIndex); k < m_links.GetCount() && m_links[k].from == node->cellIndex; ++k)
    {
        int tx, tz, tl;
        CellPosition(m_links[k].to, tx, tz, tl);
        ScoreAndPush(node, tx, tz, tl, 0xFF, 2);
    }
    GUARD_END;
}

// Binary search for the first record not below the cell: for from cells 5, 9, 9, 12, cell 9 gives
// 1 and cell 10 gives 3, whose from cell differs, so the caller's loop does not run.
int cAreaPathFinder::FirstLink(int cellIndex) const
{
    // The table is sorted by from cell.
    int lo = 0, hi = m_links.GetCount();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m_links[mid].from < cellIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int cAreaPathFinder::InsideRun(const tPathNode* kept, const tPathNode* node, const tPathNode* parent)
{
    if (kept->linkType != 1 || node->linkType != 1 || kept->layer != node->layer || node->layer != parent->layer)
        return 0;
    const int dx = node->x - parent->x, dz = node->z - parent->z;
    const int ex = kept->x - node->x, ez = kept->z - node->z;
    // Equal cross products mean one line, and a positive dot product means no turning back. From
    // parent (2, 2) over (3, 3) to (6, 6) it is 3 = 3 and 6 > 0, so the middle node is dropped.
    return ex * dz == ez * dx && ex * dx + ez * dz > 0 ? 1 : 0;
}

int cAreaPathFinder::ImprovePath(cList<tPathNode*>& list)
{
    int removed = 0;
    int i = 1;
    while (i < list.GetCount() - 1)
    {
        const tPathNode* prev = list[i - 1];
        const tPathNode* next = list[i + 1];
        // The list runs from goal to start and linkType tells how a node was entered, so these two
        // tests cover both moves around list[i]; a jump's ends are thus kept. After a removal i
        // stays, and the same prev is tried against the node one further on.
        if (prev->linkType == 1 && list[i]->linkType == 1 &&
            CheckSegment(prev->x, prev->z, next->x, next->z, prev->layer) == 1.0f)
        {
            list.Remove(i);
            removed = 1;
        }
        else
            ++i;
    }
    return removed;
}

int cAreaPathFinder::SaveSolution()
{
    GUARD_BEGIN("cAreaPathFinder::SaveSolution");
    cAreaPathSol* sol = m_pQueue;
    ClearMarkers();
    sol->FreePath();
    tPathNode* node = m_pExpanded;
    // No node was expanded, or the last one was the start itself, as when start and goal share a
    // cell: there is no move to store.
    if (!node || node->parent == AREA_NO_PARENT)
        sol->m_nState = AREA_SOL_NONE;
    else
    {
        sol->m_nReached = node->cellIndex == m_nGoalCell ? 1 : 0;
        // The chain from the goal back to the start. Inside a straight run
        // of walked steps (one direction, one layer) only the run's ends are
        // kept: the straight walk between them crosses exactly the cells and
        // moves the search took, and straightening then tests corners only.
        cList<tPathNode*> list(64, 64);
        for (tPathNode* n = node;; n = m_pPool + n->parent)
        {
            const int count = list.GetCount();
            if (count > 0 && n->parent != AREA_NO_PARENT && InsideRun(list[count - 1], n, m_pPool + n->parent))
                continue;
            list.Add(&n);
            if (n->parent == AREA_NO_PARENT)
                break;
        }
        // Removing one corner can open a straight walk past another, so passes repeat until one
        // removes nothing, five at most.
        for (int pass = 0; pass < 5 && ImprovePath(list); ++pass)
        {
        }
        const int count = list.GetCount();
        sol->m_nState = AREA_SOL_DONE;
        sol->m_nCount = count;
        sol->m_pPoints = static_cast<tVect3*>(cDebugSystem::SafeMalloc(sizeof(tVect3) * size_t(count)));
        sol->m_pLinkTypes = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(size_t(count)));
        for (int i = 0; i < count; ++i)
        {
            // The list is read backwards so that the points run from start to goal; at least those
            // two ends are left in it.
            const tPathNode* n = list[count - 1 - i];
            sol->m_pPoints[i] = tVect3(float(n->x) * m_fCell + m_vMin.x, n->height * m_fCell + m_vMin.y,
                                       float(n->z) * m_fCell + m_vMin.z);
            sol->m_pLinkTypes[i] = n->linkType;
        }
    }
    m_pExpanded = nullptr;
    Enable(sol->m_ownBlocker);
    return sol->m_nState;
    GUARD_END;
}
