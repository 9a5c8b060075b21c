// The triangle graph of the stripifier: the edge table that finds the
// triangles sharing an edge, the check that refuses edges shared by more
// than two triangles, and the neighbour slots of the nodes.
//
// The edge table holds one entry per corner pair of every triangle, the
// unordered pair as key, sorted by key, then triangle, then pair number, so
// all triangles holding one pair lie together in increasing order.
#include <algorithm>

#include "core/guard.h"
#include "model/tunnel_strips_priv.h"

namespace {

uint64_t* s_pEdges;       // (key << 32) | (triangle << 2) | pair number
uint32_t* s_pEdgeSlots;   // [3 * triangle + pair number]: the pair's place in s_pEdges
uint32_t s_dwEdgeCount;

uint32_t PairKey(uint16_t a, uint16_t b)
{
    return a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
}

uint32_t EdgeKey(uint32_t at) { return uint32_t(s_pEdges[at] >> 32); }
uint32_t EdgeTriangle(uint32_t at) { return uint32_t(s_pEdges[at] >> 2) & 0xFFFF; }

int HasCorner(const uint16_t* t, uint16_t v) { return t[0] == v || t[1] == v || t[2] == v; }

// The first place in s_pEdges of the group of the pair at.
uint32_t GroupStart(uint32_t at)
{
    const uint32_t key = EdgeKey(at);
    while (at > 0 && EdgeKey(at - 1) == key)
        --at;
    return at;
}

// 1 when every corner pair that n and m share is held by no third triangle.
int SharesOnlyPrivateEdges(uint32_t n, uint32_t m)
{
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint32_t key = EdgeKey(s_pEdgeSlots[3 * n + k]);
        int holdsM = 0, others = 0;
        for (uint32_t e = GroupStart(s_pEdgeSlots[3 * n + k]); e < s_dwEdgeCount && EdgeKey(e) == key; ++e)
        {
            const uint32_t t = EdgeTriangle(e);
            if (t == m)
                holdsM = 1;
            else if (t != n)
                others = 1;
        }
        if (holdsM && others)
            return 0;
    }
    return 1;
}

// Adds t to a list of distinct triangles in increasing order that keeps
// the smallest max of them; the new count.
int InsertDistinct(uint32_t* list, int count, int max, uint32_t t)
{
    int at = 0;
    while (at < count && list[at] < t)
        ++at;
    if ((at < count && list[at] == t) || at == max)
        return count;
    if (count == max)
        --count;
    for (int i = count; i > at; --i)
        list[i] = list[i - 1];
    list[at] = t;
    return count + 1;
}

}   // namespace

void OpenTunnelTables(const uint16_t* triangles, uint32_t triangleCount)
{
    GUARD_BEGIN("OpenTunnelTables");
    CloseTunnelTables();
    g_pTunnelTriangles = triangles;
    g_dwNodeCount = triangleCount;
    g_pTunnelNodes = static_cast<tTunnelNode*>(cDebugSystem::SafeMalloc(sizeof(tTunnelNode) * triangleCount));
    g_pStripLinks = static_cast<uint8_t*>(cDebugSystem::SafeMalloc(triangleCount));
    const uint32_t endWords = (triangleCount + 63) / 64;
    g_pStripEnds = static_cast<uint64_t*>(cDebugSystem::SafeMalloc(sizeof(uint64_t) * endWords));
    for (uint32_t w = 0; w < endWords; ++w)
        g_pStripEnds[w] = triangleCount - 64 * w >= 64 ? ~uint64_t(0) : (uint64_t(1) << (triangleCount - 64 * w)) - 1;
    s_dwEdgeCount = 3 * triangleCount;
    s_pEdges = static_cast<uint64_t*>(cDebugSystem::SafeMalloc(sizeof(uint64_t) * s_dwEdgeCount));
    s_pEdgeSlots = static_cast<uint32_t*>(cDebugSystem::SafeMalloc(sizeof(uint32_t) * s_dwEdgeCount));

    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        tTunnelNode& node = g_pTunnelNodes[i];
        node.stripId = i;
        node.indexInStrip = 0;
        node.stripEdges = 0;
        node.bNeighbourCount = 0;
        node.neighbours[0] = node.neighbours[1] = node.neighbours[2] = TUNNEL_NO_NODE;
        const uint16_t* t = triangles + 3 * i;
        for (uint32_t k = 0; k < 3; ++k)
            s_pEdges[3 * i + k] = (uint64_t(PairKey(t[k], t[(k + 1) % 3])) << 32) | (i << 2) | k;
    }
    std::sort(s_pEdges, s_pEdges + s_dwEdgeCount);
    for (uint32_t at = 0; at < s_dwEdgeCount; ++at)
        s_pEdgeSlots[3 * EdgeTriangle(at) + (s_pEdges[at] & 3)] = at;
    GUARD_END;
}

void CloseTunnelTables()
{
    GUARD_BEGIN("CloseTunnelTables");
    if (g_pTunnelNodes)
        cDebugSystem::SafeFree(g_pTunnelNodes);
    if (s_pEdges)
        cDebugSystem::SafeFree(s_pEdges);
    if (s_pEdgeSlots)
        cDebugSystem::SafeFree(s_pEdgeSlots);
    if (g_pStripEnds)
        cDebugSystem::SafeFree(g_pStripEnds);
    if (g_pStripLinks)
        cDebugSystem::SafeFree(g_pStripLinks);
    g_pStripLinks = nullptr;
    g_pTunnelNodes = nullptr;
    g_pStripEnds = nullptr;
    s_pEdges = nullptr;
    s_pEdgeSlots = nullptr;
    s_dwEdgeCount = 0;
    g_pTunnelTriangles = nullptr;
    g_dwNodeCount = 0;
    GUARD_END;
}

int GetSharedEdge(const uint16_t* t1, const uint16_t* t2, uint16_t& e0, uint16_t& e1)
{
    for (int k = 0; k < 3; ++k)
    {
        const uint16_t a = t2[k];
        const uint16_t b = t2[(k + 1) % 3];
        for (int l = 0; l < 3; ++l)
        {
            const uint16_t x = t1[l];
            const uint16_t y = t1[(l + 1) % 3];
            if ((a == x && b == y) || (a == y && b == x))
            {
                e0 = a;
                e1 = b;
                return 1;
            }
        }
    }
    e0 = t2[0];
    e1 = t2[1];
    return 0;
}

uint16_t GetOtherCorner(const uint16_t* t, uint16_t a, uint16_t b)
{
    for (int k = 0; k < 3; ++k)
        if (t[k] == a)
            return t[(k + 1) % 3] != b ? t[(k + 1) % 3] : t[(k + 2) % 3];
    return 0;
}

// For every triangle i, the later triangles j < k that share an edge with
// it must share different edges of it. The shared edge is always a pair of
// i's corners, and i has at most three of them, so a fourth later neighbour
// fails the check whatever it shares: the scan stops there, which keeps
// groups of many equal triangles from costing a pair scan.
void CheckGeometry()
{
    GUARD_BEGIN("CheckGeometry");
    for (uint32_t i = 0; i < g_dwNodeCount; ++i)
    {
        uint32_t later[4];
        int count = 0;
        int failed = 0;
        for (uint32_t k = 0; k < 3 && !failed; ++k)
        {
            const uint32_t at = s_pEdgeSlots[3 * i + k];
            const uint32_t key = EdgeKey(at);
            for (uint32_t next = at + 1; next < s_dwEdgeCount && EdgeKey(next) == key; ++next)
            {
                const uint32_t t = EdgeTriangle(next);
                if (t == i)
                    continue;
                count = InsertDistinct(later, count, 4, t);
                if (count == 4)
                {
                    failed = 1;
                    break;
                }
            }
        }
        for (int j = 0; j < count && !failed; ++j)
            for (int k = j + 1; k < count && !failed; ++k)
            {
                uint16_t a0, a1, b0, b1;
                GetSharedEdge(GetTriangle(i), GetTriangle(later[j]), a0, a1);
                GetSharedEdge(GetTriangle(i), GetTriangle(later[k]), b0, b1);
                failed = PairKey(a0, a1) == PairKey(b0, b1);
            }
        if (failed)
        {
            cDebugSystem::SendToLog(CH_MESHMAN,
                                    "Compiling meshes with edges shared by more than 2 triangles could generate invalid!\n");
            ENGINE_ERROR(CH_MESHMAN, "Cannot compile meshes with edges shared by more than 2 triangles!\n");
        }
    }
    GUARD_END;
}

void AddNeighbour(uint32_t node, uint32_t neighbour)
{
    GUARD_BEGIN("AddNeighbour");
    tTunnelNode& n = g_pTunnelNodes[node];
    const int bNeighbourCount = n.bNeighbourCount;
    ENG_ASSERT(bNeighbourCount < 3);
    if (bNeighbourCount < 3)
        n.neighbours[n.bNeighbourCount++] = static_cast<uint16_t>(neighbour);
    GUARD_END;
}

// A node's slots hold its first three neighbours in increasing order, as
// appending every sharing pair (j, k), j < k in increasing order, to both
// nodes while they have room gives them. After the check, a pair of
// corners is held by at most four triangles, so a node has at most nine
// neighbours to choose from.
void BuildNeighbours()
{
    GUARD_BEGIN("BuildNeighbours");
    for (uint32_t n = 0; n < g_dwNodeCount; ++n)
    {
        uint32_t found[12];
        int count = 0;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t at = s_pEdgeSlots[3 * n + k];
            const uint32_t key = EdgeKey(at);
            for (uint32_t e = GroupStart(at); e < s_dwEdgeCount && EdgeKey(e) == key; ++e)
                if (EdgeTriangle(e) != n)
                    count = InsertDistinct(found, count, 12, EdgeTriangle(e));
        }
        for (int i = 0; i < count && i < 3; ++i)
            AddNeighbour(n, found[i]);
    }
    // With an edge of more than two triangles that the check let through,
    // a strip could cross one edge twice (and draw triangles the mesh does
    // not have) or hold a link that only one of its nodes lists: such links
    // stay out of strips. A sound mesh has none.
    for (uint32_t n = 0; n < g_dwNodeCount; ++n)
    {
        const tTunnelNode& node = g_pTunnelNodes[n];
        g_pStripLinks[n] = 0;
        for (int k = 0; k < node.bNeighbourCount; ++k)
        {
            const uint32_t m = node.neighbours[k];
            if (GetEdgeIndex(m, n) != TUNNEL_NO_SLOT && SharesOnlyPrivateEdges(n, m))
                g_pStripLinks[n] = uint8_t(g_pStripLinks[n] | (1 << k));
        }
    }
    GUARD_END;
}

int32_t FindFirstTriangleWith(uint16_t a, uint16_t b, uint16_t c)
{
    GUARD_BEGIN("FindFirstTriangleWith");
    // Two distinct corners of a triangle always form one of its pairs, so
    // the triangles holding a, b and c lie in the group of any two distinct
    // ones among them.
    uint16_t x = a, y = b;
    if (a == b)
        y = c;
    if (x == y)
    {
        for (uint32_t t = 0; t < g_dwNodeCount; ++t)
            if (HasCorner(GetTriangle(t), a))
                return int32_t(t);
        return -1;
    }
    const uint64_t key = uint64_t(PairKey(x, y)) << 32;
    uint32_t at = uint32_t(std::lower_bound(s_pEdges, s_pEdges + s_dwEdgeCount, key) - s_pEdges);
    for (; at < s_dwEdgeCount && EdgeKey(at) == uint32_t(key >> 32); ++at)
    {
        const uint16_t* t = GetTriangle(EdgeTriangle(at));
        if (HasCorner(t, a) && HasCorner(t, b) && HasCorner(t, c))
            return int32_t(EdgeTriangle(at));
    }
    return -1;
    GUARD_END;
}
