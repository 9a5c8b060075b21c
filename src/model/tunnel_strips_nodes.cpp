// Strip bookkeeping of the stripifier: strip edges between neighbouring
// nodes, strip ids and places in strip, breaking a strip in two and joining
// two strips into one.
#include "core/guard.h"
#include "model/tunnel_strips_priv.h"

// Keeps the strips' edge masks, ids and places in step with the shared strip count, the bitmap of
// strip ends and the layout hash. BreakStrip and CombineStrips both change the edge first, on its
// two nodes, and then let MarkStrip renumber one part by following the edges as they now stand.
// The walks remember just the node they came from, so they need strips that are open paths; a
// closed ring would never end them.
int GetEdgeIndex(uint32_t n, uint32_t m)
{
    const tTunnelNode& node = g_pTunnelNodes[n];
    for (int k = 0; k < node.bNeighbourCount; ++k)
        if (node.neighbours[k] == m)
            return k;
    return TUNNEL_NO_SLOT;
}

// At the end of a walk the sole strip edge leads back to previous, so the result is
// TUNNEL_NO_SLOT; that is what stops the walks.
int GetStripEdgeIndex(uint32_t n, uint32_t previous)
{
    const tTunnelNode& node = g_pTunnelNodes[n];
    for (int k = 0; k < node.bNeighbourCount; ++k)
        if (((node.stripEdges >> k) & 1) && node.neighbours[k] != previous)
            return k;
    return TUNNEL_NO_SLOT;
}

uint32_t GetStripOtherHead(uint32_t n)
{
    GUARD_BEGIN("GetStripOtherHead");
    uint32_t previous = TUNNEL_NO_NODE;
    for (;;)
    {
        const int k = GetStripEdgeIndex(n, previous);
        if (k == TUNNEL_NO_SLOT)
            return n;
        previous = n;
        n = g_pTunnelNodes[n].neighbours[k];
    }
    GUARD_END;
}

uint64_t g_qwStripHash;

namespace {

// The hash of one node's strip edges (bits 0-2) and head flag (bit 3).
uint64_t NodeHash(uint32_t n, uint32_t value)
{
    // The value takes 4 bits, so n * 16 + value differs for each pair of node and state.
    uint64_t z = uint64_t(n) * 16 + value + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t NodeState(const tTunnelNode& node) { return node.stripEdges | (node.indexInStrip == 0 ? 8u : 0u); }

void SetStripEdgeBit(uint32_t n, int k, int on)
{
    if (k == TUNNEL_NO_SLOT)
        return;
    uint8_t& mask = g_pTunnelNodes[n].stripEdges;
    // XOR takes the node's old state out here, and the new one goes in after the change, so the
    // hash stays current without a pass over the nodes.
    g_qwStripHash ^= NodeHash(n, NodeState(g_pTunnelNodes[n]));
    mask = uint8_t(on ? mask | (1 << k) : mask & ~(1 << k));
    g_qwStripHash ^= NodeHash(n, NodeState(g_pTunnelNodes[n]));
    const uint64_t bit = uint64_t(1) << (n & 63);
    if (GetStripEdgeCount(n) < 2)
        g_pStripEnds[n >> 6] |= bit;
    else
        g_pStripEnds[n >> 6] &= ~bit;
}

}   // namespace

void ResetStripHash()
{
    g_qwStripHash = 0;
    for (uint32_t n = 0; n < g_dwNodeCount; ++n)
        g_qwStripHash ^= NodeHash(n, NodeState(g_pTunnelNodes[n]));
}

// Both nodes carry the bit, so a strip edge is only ever made between
// nodes that list each other (the search never follows a one-sided link).
void MarkEdge(uint32_t a, uint32_t b, int on)
{
    GUARD_BEGIN("MarkEdge");
    SetStripEdgeBit(a, GetEdgeIndex(a, b), on);
    SetStripEdgeBit(b, GetEdgeIndex(b, a), on);
    GUARD_END;
}

void MarkStrip(uint32_t start, uint32_t previous, uint32_t id, uint32_t firstIndex)
{
    GUARD_BEGIN("MarkStrip");
    uint32_t n = start;
    uint32_t index = firstIndex;
    for (;;)
    {
        tTunnelNode& node = g_pTunnelNodes[n];
        node.stripId = id;
        // Must run before indexInStrip is overwritten, as NodeState still has to give the old head
        // flag. Ids and other places are not hashed.
        if ((node.indexInStrip == 0) != (index == 0))
            g_qwStripHash ^= NodeHash(n, NodeState(node)) ^ NodeHash(n, node.stripEdges | (index == 0 ? 8u : 0u));
        node.indexInStrip = static_cast<uint16_t>(index++);
        const int k = GetStripEdgeIndex(n, previous);
        if (k == TUNNEL_NO_SLOT)
            break;
        previous = n;
        n = node.neighbours[k];
    }
    GUARD_END;
}

void BreakStrip(uint32_t a, uint32_t b)
{
    GUARD_BEGIN("BreakStrip");
    MarkEdge(a, b, 0);
    // The node with the higher index starts the new strip, and its walk leads away from the old
    // head. Breaking places 0-4 between 2 and 3 turns 3 and 4 into 0 and 1; the rest keeps its id
    // and places.
    MarkStrip(GetIndexInStrip(a) > GetIndexInStrip(b) ? a : b, TUNNEL_NO_NODE, g_dwNextStripId, 0);
    ++g_dwNextStripId;
    ++g_dwStripCount;
    GUARD_END;
}

void CombineStrips(uint32_t a, uint32_t b)
{
    GUARD_BEGIN("CombineStrips");
    MarkEdge(a, b, 1);
    // A nonzero place means a is its strip's tail: with a at 4, b's strip is numbered from 5.
    // Passing a as previous keeps the walk out of a's own strip.
    if (GetIndexInStrip(a) != 0)
        MarkStrip(b, a, GetStripId(a), GetIndexInStrip(a) + 1u);
    else if (GetIndexInStrip(b) != 0)
        MarkStrip(a, b, GetStripId(b), GetIndexInStrip(b) + 1u);
    else
        MarkStrip(GetStripOtherHead(a), TUNNEL_NO_NODE, GetStripId(a), 0);
    --g_dwStripCount;
    GUARD_END;
}

int tStripIterator::EndNode() const
{
    const int count = GetStripEdgeCount(m_current);
    // A start node with one edge is no end, or a walk from a head would stop at once.
    return count == 0 || (count == 1 && m_current != m_start);
}

void tStripIterator::NextNode()
{
    const int k = GetStripEdgeIndex(m_current, m_previous);
    m_previous = m_current;
    if (k != TUNNEL_NO_SLOT)
        m_current = g_pTunnelNodes[m_current].neighbours[k];
}
