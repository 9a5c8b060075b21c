// Path requests on the waypoint grid: grounding, end nodes, the beacon
// path, one node piece at a time and its straightening; the position
// queries SeekNode, SupplyNode and GetValidPos.
#include "core/debug_system.h"
#include "core/guard.h"
#include "path/path_grid.h"
#include "platform/crt.h"

namespace {
const int kRequestMask = 0x107abd;
// Starting value for the smallest squared distance, so a node more than about 3162 units away is
// never chosen.
const float kFar = 9999999.0f;

// Pointer and count are cleared together, because later code tests the count alone to see whether
// a path exists.
void FreePath(int32_t*& path, int32_t& count)
{
    if (path)
        cDebugSystem::SafeFree(path);
    path = nullptr;
    count = 0;
}

float Dist2(const tVect3& a, const float* p)
{
    const float dx = a.x - p[0], dy = a.y - p[1], dz = a.z - p[2];
    return dx * dx + dy * dy + dz * dz;
}
}   // namespace

// The leaf is set to -1 before the cast, so without a world the caller still reads a defined
// value. hit is meaningful only when the result is 1.
int cPathGrid::Ground(const tVect3& position, tVect3& hit, int& leaf)
{
    leaf = -1;
    return m_world && m_world->RayHit(position, tVect3(position.x, position.y - 100000.0f, position.z), kRequestMask, hit,
                                      leaf) == 1;
}

// best and node carry the running minimum from call to call, so several leaves can be searched in
// turn and the nearest node of them all remains. The strict comparison keeps the earlier node on a
// tie, and a leaf out of range leaves both unchanged.
int cPathGrid::NearestInLeaf(int leaf, const tVect3& position, int skipBlocked, float& best, int& node,
                             int firstAllowed)
{
    if (leaf < 0 || leaf >= m_leafCount)
        return node;
    const int first = m_leafFirstNode[leaf];
    for (int k = 0; k < m_leafNodeCount[leaf]; ++k)
    {
        const int i = first + k;
        if (i < firstAllowed || i >= m_nodeCount || (skipBlocked && (m_nodes[i].flags & PATHNOD_BLOCKED)))
            continue;
        const float d = Dist2(position, m_nodes[i].pos);
        if (d < best)
        {
            best = d;
            node = i;
        }
    }
    return node;
}

int cPathGrid::NearestNode(int leaf, const tVect3& position, int skipBlocked)
{
    float best = kFar;
    int node = -1;
    NearestInLeaf(leaf, position, skipBlocked, best, node);
    // Neighbouring leaves are tried only when this leaf gave no usable node. A node in the leaf
    // itself therefore wins even if one across the border is nearer.
    if (node < 0 && m_world)
    {
        int next[256];
        const int n = m_world->LeafNeighbours(leaf, next, 256);
        for (int i = 0; i < n; ++i)
            NearestInLeaf(next[i], position, skipBlocked, best, node);
    }
    return node;
}

// Paired with BlockAgain: once a request has called this, each way out has to call BlockAgain, or
// the blockers' nodes stay open to other searches. Either pointer may be null.
void cPathGrid::FreeBlockers(cBlocker* a, cBlocker* b)
{
    if (a)
        UnBlockNodes(a->m_nodes, a->m_nodeCount);
    if (b)
        UnBlockNodes(b->m_nodes, b->m_nodeCount);
}

void cPathGrid::BlockAgain(cBlocker* a, cBlocker* b)
{
    if (a)
        BlockNodes(a->m_nodes, a->m_nodeCount);
    if (b)
        BlockNodes(b->m_nodes, b->m_nodeCount);
}

// Extends a node piece shorter than 4 towards next; 1 when the request can
// go on (with or without a path), 0 on failure (both paths freed).
int cPathGrid::AppendShort(_tPathSeek& seek, int next)
{
    int added = 0, reached = 0;
    // Needs at least one node in the piece. The search starts at its last node, and the current
    // count is passed as the place to append: 3 nodes with 5 added become 8.
    const int last = seek.nodePath[seek.nodePathCount - 1];
    if (!GetFullPath(last, next, seek.nodePath, added, reached, 1, seek.nodePathCount, 0))
    {
        FreePath(seek.nodePath, seek.nodePathCount);
        FreePath(seek.beaconPath, seek.beaconPathCount);
        return 0;
    }
    seek.nodePathCount += added;
    // Not reaching next isn't a failure: both paths are dropped and the result is still 1.
    if (!reached)
    {
        FreePath(seek.nodePath, seek.nodePathCount);
        FreePath(seek.beaconPath, seek.beaconPathCount);
    }
    ++seek.segment;
    return 1;
}

// Grounds both ends, lifts the blockers, picks the end nodes, finds the beacon path if the sectors
// differ, then searches the first node piece; ContinueSolution supplies the later ones. On failure
// both paths are freed and m_lastError tells the stage: 1 no world, 2 start, 3 goal, 4 beacon
// path, 5 node piece, 6 straightening.
int cPathGrid::FindSolution(_tPathSeek& seek, int blockerA, int blockerB, unsigned char flags)
{
    GUARD_BEGIN("cPathGrid::FindSolution");
    if (!m_world)
    {
        seek.beaconPathCount = seek.nodePathCount = 0;
        m_lastError = 1;
        return 0;
    }
    FreePath(seek.beaconPath, seek.beaconPathCount);
    FreePath(seek.nodePath, seek.nodePathCount);
    if (seek.dim.height < 0.0f)
        seek.dim = {0.42f, 1.0f, 0.55f};
    seek.flags = flags;
    cBlocker* a = GetBlocker(blockerA);
    cBlocker* b = GetBlocker(blockerB);
    int own = 0;
    for (cBlocker* k : {a, b})
        for (int i = 0; k && i < k->m_nodeCount && !own; ++i)
        {
            const int n = k->m_nodes[i];
            // A count of 1 on a blocker's node means that nothing else blocks it. With counts 2,
            // 2, 1 the third node sets own, and the start is then taken from the blocker's nodes
            // instead of from the ground.
            own = n > 0 && n < m_nodeCount && m_blockCount[n] == 1;
        }
    // blocked says whether the blockers are lifted at this point: 0 before FreeBlockers, 1 after
    // it.
    auto fail = [&](int stage, int blocked) {
        FreePath(seek.beaconPath, seek.beaconPathCount);
        FreePath(seek.nodePath, seek.nodePathCount);
        m_lastError = stage;
        if (blocked)
            BlockAgain(a, b);
        return 0;
    };
    // A requested position moves onto the ground below it, raised by the agent's height.
    auto ground = [&](tVect3& position, int32_t& leaf) {
        tVect3 hit;
        int at;
        leaf = -1;
        if (Ground(position, hit, at))
        {
            leaf = at;
            position = tVect3(hit.x, hit.y + seek.dim.height, hit.z);
        }
        return leaf >= 0;
    };
    // With PATHSEEK_GROUNDED no ray is cast, so the caller must have filled in the leaves and
    // positions already.
    if (!own && !(flags & PATHSEEK_GROUNDED) && !ground(seek.start, seek.startLeaf))
        return fail(2, 0);
    if (!(flags & PATHSEEK_GROUNDED) && !ground(seek.goal, seek.goalLeaf))
        return fail(3, 0);
    // Lifted before the end nodes are chosen, since NearestNode skips blocked nodes and would pass
    // over those the agent itself occupies.
    FreeBlockers(a, b);
    seek.startNode = -1;
    if (!own)
        seek.startNode = NearestNode(seek.startLeaf, seek.start, 1);
    else if (a)
    {
        float best = 0.0f;
        for (int i = 0; i < a->m_nodeCount; ++i)
        {
            const int n = a->m_nodes[i];
            // After the lifting, a count other than 0 means something else still blocks the node.
            if (n <= 0 || n >= m_nodeCount || m_blockCount[n] != 0)
                continue;
            const float dx = seek.start.x - m_nodes[n].pos[0], dz = seek.start.z - m_nodes[n].pos[2];
            // Height is ignored here. The first candidate is taken whatever best holds, so its
            // initial 0 does no harm.
            if (seek.startNode < 0 || dx * dx + dz * dz < best)
            {
                best = dx * dx + dz * dz;
                seek.startNode = n;
            }
        }
    }
    if (seek.startNode < 0)
        return fail(2, 1);
    // Searches are rationed by m_called, which ContinueSolution also raises. Once it stands at 3,
    // a request succeeds with a path of one node, the start. It has no beacons, so a
    // ContinueSolution on it returns 0.
    if (m_called > 2)
    {
        seek.nodePath = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t)));
        seek.nodePath[0] = seek.startNode;
        seek.nodePathCount = 1;
        BlockAgain(a, b);
        return 1;
    }
    ++m_called;
    seek.goalNode = NearestNode(seek.goalLeaf, seek.goal, 1);
    if (seek.goalNode < 0)
        return fail(3, 1);
    int target = seek.goalNode;
    // Within one sector the node search goes straight to the goal; beacons are used only between
    // sectors.
    if (m_nodes[seek.startNode].sector != m_nodes[seek.goalNode].sector)
    {
        if (!GetPrimaryPath(seek.startNode, seek.goalNode, seek.beaconPath, seek.beaconPathCount))
            return fail(4, 1);
        seek.segment = 0;
        target = BeaconNode(seek.beaconPath[0]);
        // The start already stands on the first beacon, so a piece to it would lead nowhere. The
        // second beacon becomes the target, or the goal if there is no second.
        if (target == seek.startNode)
        {
            if (seek.beaconPathCount > 1)
            {
                target = BeaconNode(seek.beaconPath[1]);
                seek.segment = 1;
            }
            else
            {
                FreePath(seek.beaconPath, seek.beaconPathCount);
                target = seek.goalNode;
            }
        }
    }
    if (!(flags & PATHSEEK_BEACONS_ONLY))
    {
        int reached = 0;
        if (!GetFullPath(seek.startNode, target, seek.nodePath, seek.nodePathCount, reached, 1, 0, 0))
            return fail(5, 1);
        // segment stays at the beacon the piece ends at: 1 when the start
        // stood on the first beacon's node. A short piece is extended to the
        // beacon after that one (to the piece's own end it would fail).
        if (seek.beaconPathCount < 1)
            seek.segment = 0;
        // For beacons A, B, C and a piece of 3 nodes ending at A, segment is 0 and next is B;
        // AppendShort then raises segment to 1. After the last beacon the goal is next, and
        // dropping the beacon path marks the route as complete.
        if (seek.nodePathCount < 4 && target != seek.goalNode)
        {
            int next;
            if (seek.beaconPathCount > seek.segment + 1)
                next = BeaconNode(seek.beaconPath[seek.segment + 1]);
            else
            {
                FreePath(seek.beaconPath, seek.beaconPathCount);
                next = seek.goalNode;
            }
            if (!AppendShort(seek, next))
                return fail(5, 1);
        }
        if (!(flags & PATHSEEK_NO_ADJUST) &&
            !AdjustPath(seek.nodePath, seek.nodePath, seek.nodePathCount, seek.nodePathCount, seek.dim, 4))
            return fail(6, 1);
    }
    BlockAgain(a, b);
    return 1;
    GUARD_END;
}

// Replaces the node piece with the one that follows. segment names the beacon where the last piece
// ended and the new one starts. Once the goal piece has been handed out there is no beacon path
// left, so the next call returns 0.
int cPathGrid::ContinueSolution(_tPathSeek& seek, int blockerA, int blockerB, unsigned char flags)
{
    GUARD_BEGIN("cPathGrid::ContinueSolution");
    if (!m_world)
        return 0;
    cBlocker* a = GetBlocker(blockerA);
    cBlocker* b = GetBlocker(blockerB);
    auto fail = [&](int blocked) {
        FreePath(seek.beaconPath, seek.beaconPathCount);
        FreePath(seek.nodePath, seek.nodePathCount);
        if (blocked)
            BlockAgain(a, b);
        return 0;
    };
    if (seek.beaconPathCount < 1 || seek.segment < 0 || seek.segment >= seek.beaconPathCount)
        return fail(0);
    // Out of searches for now: the path becomes the single node of the current beacon. segment
    // doesn't move, so a later call can still search the same piece. The blockers haven't been
    // lifted yet and need no restoring.
    if (m_called > 2)
    {
        if (!seek.nodePath)
            seek.nodePath = static_cast<int32_t*>(cDebugSystem::SafeMalloc(sizeof(int32_t)));
        seek.nodePath[0] = BeaconNode(seek.beaconPath[seek.segment]);
        seek.nodePathCount = 1;
        return 1;
    }
    ++m_called;
    FreeBlockers(a, b);
    if (!(flags & PATHSEEK_BEACONS_ONLY))
    {
        FreePath(seek.nodePath, seek.nodePathCount);
        int reached = 0;
        const int from = BeaconNode(seek.beaconPath[seek.segment]);
        // With 3 beacons and segment 1, this call goes from beacon 1 to beacon 2 and sets segment
        // to 2; the call after it takes the other branch, to the goal.
        if (seek.segment < seek.beaconPathCount - 1)
        {
            if (!GetFullPath(from, BeaconNode(seek.beaconPath[seek.segment + 1]), seek.nodePath, seek.nodePathCount,
                             reached, 1, 0, 0))
                return fail(1);
            ++seek.segment;
            if (!reached)
            {
                FreePath(seek.beaconPath, seek.beaconPathCount);
                FreePath(seek.nodePath, seek.nodePathCount);
            }
            else if (seek.nodePathCount < 4)
            {
                int next;
                if (seek.segment < seek.beaconPathCount - 1)
                    next = BeaconNode(seek.beaconPath[seek.segment + 1]);
                else
                {
                    FreePath(seek.beaconPath, seek.beaconPathCount);
                    next = seek.goalNode;
                }
                if (!AppendShort(seek, next))
                    return fail(1);
            }
        }
        else
        {
            const int ok = GetFullPath(from, seek.goalNode, seek.nodePath, seek.nodePathCount, reached, 1, 0, 0);
            // from was read before this, so the beacons can go now. Their absence is what ends the
            // route on the next call.
            FreePath(seek.beaconPath, seek.beaconPathCount);
            if (!ok)
                return fail(1);
            ++seek.segment;
        }
        if (!(flags & PATHSEEK_NO_ADJUST) &&
            !AdjustPath(seek.nodePath, seek.nodePath, seek.nodePathCount, seek.nodePathCount, seek.dim, 4))
            return fail(1);
    }
    BlockAgain(a, b);
    return 1;
    GUARD_END;
}

// Unlike NearestNode, this doesn't try neighbouring leaves: a leaf without a usable node gives -1.
// Distances are measured from 1 unit above the ground, and position itself isn't changed.
int cPathGrid::SeekNode(tVect3& position, int skipBlocked)
{
    GUARD_BEGIN("cPathGrid::SeekNode");
    tVect3 hit;
    int leaf;
    if (!Ground(position, hit, leaf) || leaf < 0 || leaf >= m_leafCount)
        return -1;
    const tVect3 up(hit.x, hit.y + 1.0f, hit.z);
    float best = kFar;
    int node = -1;
    NearestInLeaf(leaf, up, skipBlocked, best, node, 0);   // node 0 may answer here
    return node;
    GUARD_END;
}

int cPathGrid::SupplyNode(tVect3& position, tVect3& out, int blocker, float radius)
{
    GUARD_BEGIN("cPathGrid::SupplyNode");
    if (m_nodeCount < 1)
        return 0;
    const float r2 = radius * radius;
    // The candidate destination, any node from 0 to m_nodeCount - 1.
    const int rn = crt_rand() % m_nodeCount;
    int s = -1;
    cBlocker* own = GetBlocker(blocker);
    // The first valid node of the blocker serves as the start and saves the ray; otherwise the
    // position is grounded below, which overwrites the caller's position.
    for (int i = 0; own && i < own->m_nodeCount && s < 0; ++i)
        if (own->m_nodes[i] > 0 && own->m_nodes[i] < m_nodeCount)
            s = own->m_nodes[i];
    if (s < 0)
    {
        tVect3 hit;
        int leaf;
        if (!m_world || !Ground(position, hit, leaf))
            return 0;
        position = tVect3(hit.x, hit.y + 1.0f, hit.z);
        if (leaf < 0)
            return 0;
        if (leaf < m_leafCount)
        {
            // Summed in 64 bits so that a large first index plus count can't overflow before it is
            // compared.
            const int64_t end = int64_t(m_leafFirstNode[leaf]) + m_leafNodeCount[leaf];
            if (m_leafFirstNode[leaf] < 0 || end > m_nodeCount)
                return 0;
        }
        s = NearestNode(leaf, position, 0);
        if (s < 0)
            return 0;
    }
    int dest = rn;
    // A random node whose heuristic is at least r2 is taken as it is. Below that it is kept only
    // if it shares the start's island; otherwise, or when there is no island table, a beacon
    // chosen by GetBotNod takes its place.
    if (GetHeuristic(s, rn) < r2)
    {
        const int sameIsland = m_islands && m_islands[m_nodes[s].sector] == m_islands[m_nodes[rn].sector];
        if (!sameIsland)
        {
            int beacon;
            if (!GetBotNod(s, -r2, beacon))
                return 0;
            dest = BeaconNode(beacon);
        }
    }
    out = m_nodes[dest].Pos();
    return 1;
    GUARD_END;
}

tVect3 cPathGrid::GetValidPos(const tVect3& position, int ownBlocker)
{
    GUARD_BEGIN("cPathGrid::GetValidPos");
    // SupplyNode may overwrite the position it is given, so it gets a copy. The radius of 7
    // becomes an r2 of 49. The result is random, so equal calls can differ, and failure gives the
    // zero vector.
    tVect3 at = position, out(0.0f, 0.0f, 0.0f);
    return SupplyNode(at, out, -1, 7.0f) ? out : tVect3(0.0f, 0.0f, 0.0f);
    GUARD_END;
}
