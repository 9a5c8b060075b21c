// The tunnel search of the stripifier: a breadth-first search from a strip
// end for the shortest path that alternates a free edge and a strip edge,
// never revisits a node and ends at a strip end of another strip than the
// node before it; and the flip of such a path, which joins two strips.
#include "core/guard.h"
#include "model/tunnel_strips_priv.h"

uint16_t g_aTunnel[TUNNEL_MAX_SIZE];
uint32_t g_dwTunnelSize;

namespace {

tSearchEntry s_aSearchList[SEARCHLIST_SIZE];
uint32_t s_dwSearchHead;   // next entry to pop
uint32_t s_dwSearchTail;   // next free entry

// Beside every entry, a 512-bit summary of the nodes on its path (two
// hashed bits per node): a node with either bit clear is no ancestor,
// which spares nearly all walks up the path.
struct tPathBits
{
    uint64_t words[8];
};
tPathBits s_aPathBits[SEARCHLIST_SIZE];

uint32_t PathHash(uint32_t node) { return node * 0x9E3779B1u; }

void SetPathBit(tPathBits& bits, uint32_t bit) { bits.words[bit >> 6] |= uint64_t(1) << (bit & 63); }
int PathBitSet(const tPathBits& bits, uint32_t bit) { return int((bits.words[bit >> 6] >> (bit & 63)) & 1); }

int MayBeOnPath(const tPathBits& bits, uint32_t node)
{
    const uint32_t h = PathHash(node);
    return PathBitSet(bits, h >> 23) && PathBitSet(bits, (h >> 14) & 511);
}

void SearchListPush(uint16_t parent, uint32_t node, uint32_t depth)
{
    const uint32_t at = s_dwSearchTail++;
    tSearchEntry& entry = s_aSearchList[at];
    entry.parent = parent;
    entry.node = static_cast<uint16_t>(node);
    entry.depth = static_cast<uint16_t>(depth);
    tPathBits& bits = s_aPathBits[at];
    if (parent == SEARCHTREE_ROOT)
        bits = tPathBits{};
    else
        bits = s_aPathBits[parent];
    const uint32_t h = PathHash(node);
    SetPathBit(bits, h >> 23);
    SetPathBit(bits, (h >> 14) & 511);
}

uint32_t SearchListPop() { return s_dwSearchHead++; }

// Refused when the entry is as deep as a tunnel may be, when the list is
// full, or when m is the entry's node or one of its ancestors'.
int SearchListCanPush(uint32_t m, uint32_t entry)
{
    if (s_aSearchList[entry].depth >= TUNNEL_MAX_SIZE || s_dwSearchTail >= SEARCHLIST_SIZE)
        return 0;
    if (!MayBeOnPath(s_aPathBits[entry], m))
        return 1;
    for (uint32_t e = entry; e != SEARCHTREE_ROOT; e = s_aSearchList[e].parent)
        if (s_aSearchList[e].node == m)
            return 0;
    return 1;
}

void SearchListGetTunnel(uint32_t dwTail)
{
    GUARD_BEGIN("SearchListGetTunnel");
    g_dwTunnelSize = s_aSearchList[dwTail].depth;
    for (uint32_t i = g_dwTunnelSize; i > 0; --i)
    {
        ENG_ASSERT(dwTail != SEARCHTREE_ROOT);
        if (dwTail == SEARCHTREE_ROOT)
            break;
        g_aTunnel[i - 1] = s_aSearchList[dwTail].node;
        dwTail = s_aSearchList[dwTail].parent;
    }
    GUARD_END;
}

int ValidTunnel(uint32_t entry)
{
    const tSearchEntry& e = s_aSearchList[entry];
    return (e.depth & 1) == 0 && e.depth >= 2 && e.depth <= TUNNEL_MAX_SIZE && GetStripEdgeCount(e.node) < 2 &&
           !BelongsToStrip(s_aSearchList[e.parent].node, e.node);
}

}   // namespace

int GenerateTunnel(uint32_t start)
{
    GUARD_BEGIN("GenerateTunnel");
    s_dwSearchHead = s_dwSearchTail = 0;
    SearchListPush(SEARCHTREE_ROOT, start, 1);
    while (s_dwSearchHead < s_dwSearchTail)
    {
        const uint32_t entry = SearchListPop();
        if (ValidTunnel(entry))
        {
            SearchListGetTunnel(entry);
            return 1;
        }
        const tSearchEntry e = s_aSearchList[entry];
        const tTunnelNode& node = g_pTunnelNodes[e.node];
        const int followStrip = (e.depth & 1) == 0;
        const uint32_t p = e.depth > 1 ? uint32_t(s_aSearchList[e.parent].node) : uint32_t(TUNNEL_NO_NODE);
        const int parentInStrip = e.depth > 1 && BelongsToStrip(p, e.node);
        for (int k = 0; k < node.bNeighbourCount; ++k)
        {
            const uint32_t m = node.neighbours[k];
            if (((node.stripEdges >> k) & 1) != followStrip)
                continue;
            if (followStrip && parentInStrip && NodesInOrder(p, e.node, m))
                continue;
            if (!followStrip && !((g_pStripLinks[e.node] >> k) & 1))
                continue;   // a link over an edge of more than two triangles
            if (SearchListCanPush(m, entry))
                SearchListPush(static_cast<uint16_t>(entry), m, e.depth + 1u);
        }
    }
    return 0;
    GUARD_END;
}

int GenerateTunnel()
{
    GUARD_BEGIN("GenerateTunnel");
    // The nodes with fewer than 2 strip edges, in increasing order.
    g_dwTunnelSize = 0;
    for (uint32_t w = 0; w < (g_dwNodeCount + 63) / 64; ++w)
        for (uint64_t ends = g_pStripEnds[w]; ends; ends &= ends - 1)
            if (GenerateTunnel(64 * w + uint32_t(__builtin_ctzll(ends))))
                return 1;
    return 0;
    GUARD_END;
}

void ApplyTunnel(uint32_t count, const uint16_t* nodes)
{
    GUARD_BEGIN("ApplyTunnel");
    for (uint32_t i = 1; i + 2 < count; i += 2)
        BreakStrip(nodes[i], nodes[i + 1]);
    for (uint32_t j = 0; j + 1 < count; j += 2)
        if (!BelongsToStrip(nodes[j], nodes[j + 1]))
            CombineStrips(nodes[j], nodes[j + 1]);
    GUARD_END;
}

namespace {

int ApplyNextTunnel()
{
    if (!GenerateTunnel())
        return 0;
    ApplyTunnel(g_dwTunnelSize, g_aTunnel);
    if (g_pfnTunnelApplied)
        g_pfnTunnelApplied();
    return 1;
}

}   // namespace

// A tunnel does not always join two strips: on some meshes a tunnel that
// breaks a strip is followed by tunnels that lead back to a layout of
// strips seen before, and the search would go round that circle forever.
// What the search does next depends only on the strip edges and on which
// end of each strip is its head, so a layout whose summary comes back
// means a circle (checked against the layout at 1, 2, 4, 8, ... tunnels
// back, which finds any circle within a few laps). The strips are then
// taken round the circle once more and left at its first layout with the
// fewest strips. A run without a circle is not changed in any way.
void ApplyAllTunnels()
{
    GUARD_BEGIN("ApplyAllTunnels");
    ResetStripHash();
    uint64_t seen = g_qwStripHash;
    uint32_t span = 1, steps = 0, tunnels = 0;
    while (ApplyNextTunnel())
    {
        ++tunnels;
        if (g_qwStripHash == seen)
        {
            uint32_t lap = 0, best = 0, fewest = g_dwStripCount;
            do
            {
                ApplyNextTunnel();
                ++lap;
                if (g_dwStripCount < fewest)
                {
                    fewest = g_dwStripCount;
                    best = lap;
                }
            } while (g_qwStripHash != seen && lap < 2 * span);
            for (uint32_t i = 0; i < best; ++i)
                ApplyNextTunnel();
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Tunneling strips came back to an earlier layout after %u tunnels; kept %u strips\n",
                                    tunnels, g_dwStripCount);
            return;
        }
        if (++steps == span)
        {
            seen = g_qwStripHash;
            span *= 2;
            steps = 0;
        }
    }
    GUARD_END;
}
