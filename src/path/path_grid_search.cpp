// The waypoint grid's searches: A* over beacons (GetPrimaryPath), A* over
// nodes (GetFullPath), the walk away from a node (GetBotNod). Each stops
// after 15000 enqueued records with the best partial answer and leaves
// every list empty and every search bit clear (a sliced search that is
// still running keeps its lists).
#include <cmath>
#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "path/path_grid.h"

namespace {
// Compared with m_enqueued, which counts insertions and never goes down during a search, so a node
// queued three times counts three times. It limits work done, not the length of the queue.
const int kBudget = 15000;
const int kSearchScratch = 50000;
// Starting value for the lowest f among closed records; a record at or above it never becomes the
// best one.
const float kNoBest = 1e11f;
}   // namespace

// Gives 0 when the beacon itself belongs to the sector, otherwise the square of the a-to-b
// estimate, so an estimate of 30 becomes 900. The result is therefore not on the same scale as
// GetHeuristic.
float cPathGrid::GetPHeuristic(int a, int b, int beacon, int sector) const
{
    const _tBalize& bz = m_beacons[beacon];
    for (int k = 0; k < bz.sectorCount; ++k)
        if (m_beaconSectors[bz.firstSector + k] == sector)
            return 0.0f;
    const float d = GetHeuristic(a, b);
    return d * d;
}

// Undoes a search by visiting just the nodes its lists still name, which costs far less than
// sweeping the whole grid. The flags have to be cleared before the lists are reset, since
// afterwards nothing tells which nodes were touched. A record that is in no list at that moment is
// not visited, which is why the searches clear PATHNOD_OPEN themselves after each DeQ.
void cPathGrid::ResetLists()
{
    GUARD_BEGIN("cPathGrid::ResetLists");
    const uint16_t bits = PATHNOD_OPEN | PATHNOD_CLOSED;
    if (m_nodes && m_nodeCount > 0)
    {
        for (int i = 0; i < m_nodeCloseList->GetCount(); ++i)
            m_nodeCloseList->NodeOf((*m_nodeCloseList)[i]).flags &= uint16_t(~bits);
        if (m_beacons && m_beaconCount > 0)
        {
            for (cCloseList* list : {m_beaconCloseList, m_botCloseList})
                for (int i = 0; i < list->GetCount(); ++i)
                    list->NodeOf((*list)[i]).flags &= uint16_t(~bits);
            // Every queued record leaves: the order they would leave in does not matter.
            for (cPathQueue* queue : {m_beaconQueue, m_botQueue})
                for (int p = 1; p <= queue->GetCount(); ++p)
                    queue->NodeOf(queue->GetAt(p)).flags &= uint16_t(~bits);
        }
        // Queue positions run from 1 to GetCount() inclusive, unlike the close lists, which start
        // at 0.
        for (int p = 1; p <= m_nodeQueue->GetCount(); ++p)
            m_nodeQueue->NodeOf(m_nodeQueue->GetAt(p)).flags &= uint16_t(~bits);
    }
    m_beaconQueue->Reset();
    m_botQueue->Reset();
    m_nodeCloseList->Reset();
    m_beaconCloseList->Reset();
    m_botCloseList->Reset();
    m_nodeQueue->Reset();
    // The queues, the close lists and the parent links all point at records stored here, so this
    // list may only be emptied together with them.
    m_bufList->Reset();
    GUARD_END;
}

// The pair is ordered: a stored (3, 7) does not answer for (7, 3). Entries are read from the
// oldest at m_failedHead onward, wrapping at FAILED_PAIRS.
int cPathGrid::SectorPairFailed(int a, int b) const
{
    for (int i = 0; i < m_failedCount; ++i)
    {
        const tSectorPair& p = m_failedSectors[(m_failedHead + i) % FAILED_PAIRS];
        if (p.a == a && p.b == b)
            return 1;
    }
    return 0;
}

// Keeps the last FAILED_PAIRS failures in a ring. When it is full the head steps past the oldest
// entry, and the freed place is exactly where head + count then lands. Duplicates are not looked
// for.
void cPathGrid::RememberFailed(int a, int b)
{
    if (m_failedCount == FAILED_PAIRS)
    {
        m_failedHead = (m_failedHead + 1) % FAILED_PAIRS;
        --m_failedCount;
    }
    m_failedSectors[(m_failedHead + m_failedCount++) % FAILED_PAIRS] = {a, b};
}

// Stores the record in m_bufList first, because the queue and later parent links need an address
// that outlives the caller's temporary. The returned pointer is valid until ResetLists.
_tAsNod* cPathGrid::Enqueue(cPathQueue* queue, const _tAsNod& record)
{
    _tAsNod* stored = m_bufList->Insert(record);
    queue->NodeOf(stored).flags |= PATHNOD_OPEN;
    queue->EnQ(stored);
    ++m_enqueued;
    return stored;
}

// Decides whether a newly found way to index replaces what is already known. A closed or queued
// record with a strictly lower f wins and nothing changes; on a tie the new record takes over. The
// old entry is removed before the new one goes in, so a node is never queued and closed at once.
// index is a beacon or a node number depending on the queue, and NodeIndex maps it to the node
// that carries the flags.
void cPathGrid::Offer(cPathQueue* queue, cCloseList* closed, int index, double g, double f, int& bestIndex)
{
    _tPathNod& node = m_nodes[queue->NodeIndex(index)];
    int slot = -1;
    if (node.flags & PATHNOD_CLOSED)
    {
        const _tAsNod* old = (*closed)[node.closeIndex];
        if (old->f < f)
            return;
        slot = old->slot;
    }
    if (node.flags & PATHNOD_OPEN)
    {
        if (queue->KeyAt(node.openIndex) < f)
            return;
        slot = queue->GetAt(node.openIndex)->slot;
        queue->Delete(node.openIndex);
        node.flags &= uint16_t(~PATHNOD_OPEN);
    }
    if (node.flags & PATHNOD_CLOSED)
    {
        // The best record is about to leave the close list, so its index must not be used for a
        // lookup there any more.
        if (index == bestIndex)
            bestIndex = -1;
        closed->Delete(node.closeIndex);
        node.flags &= uint16_t(~PATHNOD_CLOSED);
    }
    Enqueue(queue, {f, g, index, slot, m_current});
}

// Files m_current once its neighbours have been offered, and notes it if its f is the lowest
// closed so far; on equal values the earlier one stays. closeIndex is what lets Offer and the
// budget branches find the record again without a search.
void cPathGrid::Close(cCloseList* closed, float& bestF, int& bestIndex)
{
    if (float(m_current->f) < bestF)
    {
        bestF = float(m_current->f);
        bestIndex = m_current->index;
    }
    _tPathNod& node = closed->NodeOf(m_current);
    node.flags |= PATHNOD_CLOSED;
    node.closeIndex = closed->Add(m_current);
}

// Walks from the last record back to the first through the parents, then writes the indices in
// reverse so the path reads start to end. With append 4 and a chain of 3, the array grows to 7
// entries, 4 to 6 are filled, and count becomes 3: it covers the new part alone. A chain that is
// too long fails before path or count is touched.
int cPathGrid::BuildPath(_tAsNod* r, int32_t*& path, int& count, int append)
{
    int n = 0;
    for (; r; r = r->parent)
    {
        if (n >= kSearchScratch)
            return 0;
        m_pathScratch[n++] = r->index;
    }
    int32_t* out;
    if (append > 0 && path)
    {
        path = static_cast<int32_t*>(cDebugSystem::SafeRealloc(sizeof(int32_t) * size_t(append + n), path));
        out = path + append;
    }
    else
    {
        // Whatever path held before is overwritten without being released, so that memory stays
        // the caller's business.
        path = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t) * size_t(n)));
        out = path;
    }
    for (int i = 0; i < n; ++i)
        out[i] = m_pathScratch[n - 1 - i];
    count = n;
    return 1;
}

// Yields beacon numbers, not node numbers, from a beacon of the start's sector to the first
// dequeued beacon that belongs to the goal's sector. On failure path is left as it was.
int cPathGrid::GetPrimaryPath(int from, int to, int32_t*& path, int& count)
{
    GUARD_BEGIN("cPathGrid::GetPrimaryPath");
    if (from == to || !ValidNode(from) || !ValidNode(to) || m_sectorCount < 1 || m_beaconCount < 1)
        return 0;
    ResetLists();
    float bestF = kNoBest;
    int best = -1;
    const int s = m_nodes[from].sector, t = m_nodes[to].sector;
    // With island numbers the answer is known at once; without them, the pairs that earlier
    // searches exhausted are consulted instead.
    if (m_islands ? m_islands[s] != m_islands[t] : SectorPairFailed(s, t))
        return 0;
    count = 0;
    m_current = nullptr;
    m_enqueued = 0;
    // Every beacon of the start's sector is a possible first stop, so each is seeded with the leg
    // from the start node already in g and no parent.
    for (int k = 0; k < m_sectorSize[s]; ++k)
    {
        const int b = m_sectorBeacons[m_sectorFirst[s] + k];
        const double g = GetHeuristic(from, BeaconNode(b));
        Enqueue(m_beaconQueue, {g + GetHeuristic(BeaconNode(b), to), g, b, -1, nullptr});
    }
    while (!m_beaconQueue->IsEmpty())
    {
        if (m_enqueued > kBudget)
        {
            // Over budget, the front of the queue competes with the best closed record, which is
            // taken only if its f is strictly lower.
            _tAsNod* r = nullptr;
            const int got = m_beaconQueue->DeQ(r);
            if (got)
                m_beaconQueue->NodeOf(r).flags &= uint16_t(~PATHNOD_OPEN);
            if (!got || (best >= 0 && bestF < float(r->f)))
            {
                _tPathNod& bn = m_nodes[BeaconNode(best >= 0 ? best : 0)];
                if (best >= 0 && (bn.flags & PATHNOD_CLOSED))
                    r = (*m_beaconCloseList)[bn.closeIndex];
                else if (!got)
                    r = nullptr;
            }
            const int ok = r && BuildPath(r, path, count, 0);
            // The path has been copied out by now; only then may ResetLists drop the records it
            // was read from.
            m_current = nullptr;
            ResetLists();
            return ok;
        }
        m_beaconQueue->DeQ(m_current);
        m_beaconQueue->NodeOf(m_current).flags &= uint16_t(~PATHNOD_OPEN);
        const _tBalize& cur = m_beacons[m_current->index];
        const int curNode = cur.node;
        for (int j = 0; j < cur.sectorCount; ++j)
        {
            const int k = m_beaconSectors[cur.firstSector + j];
            if (k == t)
            {
                const int ok = BuildPath(m_current, path, count, 0);
                m_current = nullptr;
                ResetLists();
                return ok;
            }
            for (int i = 0; i < m_sectorSize[k]; ++i)
            {
                const int c = m_sectorBeacons[m_sectorFirst[k] + i];
                // The current beacon is neither open nor closed at this point, so offering it to
                // itself would queue it a second time.
                if (c == m_current->index)
                    continue;
                const double g = double(GetHeuristic(curNode, BeaconNode(c))) + m_current->g;
                Offer(m_beaconQueue, m_beaconCloseList, c, g, g + GetHeuristic(BeaconNode(c), to), best);
            }
        }
        Close(m_beaconCloseList, bestF, best);
    }
    m_current = nullptr;
    ResetLists();
    // Reached only when the queue ran dry, which proves there is no route. A search cut short by
    // the budget proves nothing and is not remembered.
    RememberFailed(s, t);
    return 0;
    GUARD_END;
}

// Lets GetFullPath refuse a goal whose linked nodes are all blocked, or that has no links, before
// it spends a search on it.
int cPathGrid::LinksToFree(int node) const
{
    const _tPathNod& n = m_nodes[node];
    for (int k = 0; k < n.linkCount; ++k)
        if (!(m_nodes[m_links[n.firstLink + k]].flags & PATHNOD_BLOCKED))
            return 1;
    return 0;
}

// Finds a sector that both nodes have next to them, for the confined search. -1 means there is
// none, which leaves that search the sectors of its two ends.
int cPathGrid::SharedSector(int from, int to) const
{
    const _tPathNod& a = m_nodes[from];
    const _tPathNod& b = m_nodes[to];
    if (a.sector == b.sector)
        return a.sector;
    int collected[128];
    int n = 0;
    for (int k = 0; k < a.linkCount; ++k)
    {
        const int s = m_nodes[m_links[a.firstLink + k]].sector;
        int seen = 0;
        for (int i = 0; i < n && !seen; ++i)
            seen = collected[i] == s;
        if (!seen)
            collected[n++] = s;
    }
    int shared = -1;
    for (int k = 0; k < b.linkCount; ++k)
    {
        const int s = m_nodes[m_links[b.firstLink + k]].sector;
        for (int i = 0; i < n; ++i)
        {
            if (collected[i] == s)
            {
                shared = s;
                break;
            }
            if (shared > 0)
                break;
        }
    }
    return shared;
}

// Yields node numbers. With slice set, each call expands one node and returns 0 while the lists
// wait for the next call. Any search that calls ResetLists in between discards that progress.
// reached is written only when the goal is met or the budget runs out; the other returns leave it
// alone.
int cPathGrid::GetFullPath(int from, int to, int32_t*& path, int& count, int& reached, char mode, int append,
                           int slice)
{
    GUARD_BEGIN("cPathGrid::GetFullPath");
    if (from == to || !ValidNode(from) || !ValidNode(to))
        return 0;
    if (!LinksToFree(to))
        return 0;
    if (!slice)
        ResetLists();
    const int confined = mode == 1;
    const int shared = confined ? SharedSector(from, to) : -1;
    const int fromSector = m_nodes[from].sector, toSector = m_nodes[to].sector;
    count = 0;
    m_current = nullptr;
    m_enqueued = 0;
    // A sliced search seeds itself on its first call. Later calls find the queue filled and go on
    // from there, so a different from has no effect until the lists are reset.
    if (m_nodeQueue->IsEmpty())
    {
        const double h = confined ? GetHeuristic2D(from, to) : GetHeuristic(from, to);
        Enqueue(m_nodeQueue, {h, 0.0, from, -1, nullptr});
    }
    if (m_doTrace)
        m_doTrace = 0;
    float bestF = kNoBest;
    int best = -1;
    for (;;)
    {
        if (m_nodeQueue->IsEmpty())
        {
            ResetLists();
            return 0;
        }
        if (m_enqueued <= kBudget)
        {
            if (!m_nodeQueue->DeQ(m_current))
            {
                ResetLists();
                return 0;
            }
        }
        else
        {
            _tAsNod* r = nullptr;
            const int got = m_nodeQueue->DeQ(r);
            if (got)
                m_nodes[r->index].flags &= uint16_t(~PATHNOD_OPEN);
            if (!got || (best >= 0 && bestF < float(r->f)))
            {
                if (best >= 0 && (m_nodes[best].flags & PATHNOD_CLOSED))
                    r = (*m_nodeCloseList)[m_nodes[best].closeIndex];
                else if (!got)
                    r = nullptr;
            }
            count = 0;
            reached = 0;
            const int ok = r && BuildPath(r, path, count, append);
            m_current = nullptr;
            ResetLists();
            return ok;
        }
        _tPathNod& cur = m_nodes[m_current->index];
        cur.flags &= uint16_t(~PATHNOD_OPEN);
        for (int k = 0; k < cur.linkCount; ++k)
        {
            const int c = m_links[cur.firstLink + k];
            if (c == m_current->index)
                continue;
            // Tested when a link is seen, not when the goal is dequeued, so the first expanded
            // node linked to the goal ends the search even if another way in would cost less.
            if (c == to)
            {
                reached = 1;
                // A record on the stack is enough, as BuildPath copies indices and keeps no
                // pointer.
                _tAsNod goal = {0.0, 0.0, to, -1, m_current};
                const int ok = BuildPath(&goal, path, count, append);
                m_current = nullptr;
                ResetLists();
                return ok;
            }
            const int sector = m_nodes[c].sector;
            if (confined && sector != shared && sector != fromSector && sector != toSector)
                continue;
            const double g = double(GetHeuristic(m_current->index, c)) + m_current->g;
            const float h = confined ? GetHeuristic2D(c, to) : GetHeuristic(c, to);
            Offer(m_nodeQueue, m_nodeCloseList, c, g, g + h, best);
        }
        Close(m_nodeCloseList, bestF, best);
        if (slice)
        {
            m_current = nullptr;
            return 0;
        }
    }
    GUARD_END;
}

// Looks for a beacon far from node by storing negated distances, which makes the farthest beacon
// the cheapest. limit is on that same negated scale: with -500, a beacon 620 away has g = -620 and
// is accepted, one 400 away is not. If the queue empties first, the result is 0 and beacon keeps
// its value.
int cPathGrid::GetBotNod(int node, float limit, int& beacon)
{
    GUARD_BEGIN("cPathGrid::GetBotNod");
    if (!ValidNode(node) || m_sectorCount < 1 || m_beaconCount < 1)
        return 0;
    ResetLists();
    float bestF = kNoBest;
    int best = -1;
    m_current = nullptr;
    m_enqueued = 0;
    const int s = m_nodes[node].sector;
    for (int k = 0; k < m_sectorSize[s]; ++k)
    {
        const int b = m_sectorBeacons[m_sectorFirst[s] + k];
        const double d = GetHeuristic(node, BeaconNode(b));
        Enqueue(m_botQueue, {-d, -d, b, -1, nullptr});
    }
    int result = 0;
    while (!m_botQueue->IsEmpty())
    {
        if (m_enqueued > kBudget)
        {
            _tAsNod* r = nullptr;
            const int got = m_botQueue->DeQ(r);
            if (got)
                m_botQueue->NodeOf(r).flags &= uint16_t(~PATHNOD_OPEN);
            const int closedBest = best >= 0 && (m_nodes[BeaconNode(best)].flags & PATHNOD_CLOSED);
            if (!got)
                r = closedBest ? (*m_botCloseList)[m_nodes[BeaconNode(best)].closeIndex] : nullptr;
            else if (best >= 0 && bestF < float(r->f) && closedBest)
                r = (*m_botCloseList)[m_nodes[BeaconNode(best)].closeIndex];
            beacon = r ? r->index : 0;
            result = 1;
            break;
        }
        m_botQueue->DeQ(m_current);
        m_botQueue->NodeOf(m_current).flags &= uint16_t(~PATHNOD_OPEN);
        if (float(m_current->g) < limit)
        {
            beacon = m_current->index;
            result = 1;
            break;
        }
        const _tBalize& cur = m_beacons[m_current->index];
        for (int j = 0; j < cur.sectorCount; ++j)
        {
            const int k = m_beaconSectors[cur.firstSector + j];
            for (int i = 0; i < m_sectorSize[k]; ++i)
            {
                const int c = m_sectorBeacons[m_sectorFirst[k] + i];
                if (c == m_current->index)
                    continue;
                // Measured straight from the starting node, not summed along the beacons walked
                // through.
                const double d = GetHeuristic(node, BeaconNode(c));
                Offer(m_botQueue, m_botCloseList, c, -d, -d, best);
            }
        }
        Close(m_botCloseList, bestF, best);
    }
    m_current = nullptr;
    ResetLists();
    return result;
    GUARD_END;
}
