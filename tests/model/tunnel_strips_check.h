#pragma once
// Checks shared by the stripifier's tests: the strips' invariants after
// every applied tunnel (through the stripifier's hook), and a run of the
// stripifier whose groups are read back into triangles.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/debug_system.h"
#include "model/tunnel_strips.h"
#include "model/tunnel_strips_priv.h"
#include "tunnel_test_meshes.h"

// The first broken invariant of the current strips, or "".
inline std::string BrokenStripInvariant()
{
    std::map<uint32_t, int> heads;   // strip id -> heads
    std::map<uint32_t, int> ids;     // strip id -> nodes
    for (uint32_t n = 0; n < g_dwNodeCount; ++n)
    {
        const tTunnelNode& node = *GetNode(n);
        const std::string at = "node " + std::to_string(n) + ": ";
        if (node.stripEdges >> node.bNeighbourCount)
            return at + "strip edge without a neighbour";
        if (GetStripEdgeCount(n) > 2)
            return at + "branched strip";
        if (((g_pStripEnds[n >> 6] >> (n & 63)) & 1) != (GetStripEdgeCount(n) < 2 ? 1u : 0u))
            return at + "strip end set out of date";
        for (int k = 0; k < node.bNeighbourCount; ++k)
        {
            if (!((node.stripEdges >> k) & 1))
                continue;
            const uint32_t m = node.neighbours[k];
            const int back = GetEdgeIndex(m, n);
            if (back == TUNNEL_NO_SLOT || !((GetNode(m)->stripEdges >> back) & 1))
                return at + "one-sided strip edge";
            if (GetStripId(m) != node.stripId)
                return at + "glued strips";
            if (GetIndexInStrip(m) + 1 != node.indexInStrip && node.indexInStrip + 1 != GetIndexInStrip(m))
                return at + "places in strip not consecutive";
        }
        ++ids[node.stripId];
        if (node.indexInStrip == 0)
        {
            if (GetStripEdgeCount(n) > 1)
                return at + "head inside its strip";
            ++heads[node.stripId];
        }
    }
    if (ids.size() != g_dwStripCount)
        return "strip count " + std::to_string(g_dwStripCount) + " but " + std::to_string(ids.size()) + " strip ids";
    uint32_t sum = 0;
    for (const auto& strip : ids)
    {
        if (heads[strip.first] != 1)
            return "strip " + std::to_string(strip.first) + " has " + std::to_string(heads[strip.first]) + " heads";
    }
    for (uint32_t n = 0; n < g_dwNodeCount; ++n)
        if (GetIndexInStrip(n) == 0)
        {
            uint32_t swaps = 0;
            const uint32_t length = GetStripLength(n, &swaps);
            sum += length - swaps - 2;
        }
    if (sum != g_dwNodeCount)
        return "strip lengths add up to " + std::to_string(sum) + " triangles of " + std::to_string(g_dwNodeCount);
    return "";
}

// Installs the invariant check after every tunnel for the life of the
// object; the first broken invariant fails the test once.
class cStripInvariantHook
{
public:
    cStripInvariantHook()
    {
        s_failure.clear();
        s_tunnels = 0;
        g_pfnTunnelApplied = Check;
    }
    ~cStripInvariantHook() { g_pfnTunnelApplied = nullptr; }
    static const std::string& Failure() { return s_failure; }
    static int Tunnels() { return s_tunnels; }

private:
    static void Check()
    {
        ++s_tunnels;
        if (s_failure.empty())
            s_failure = BrokenStripInvariant();
    }
    static inline std::string s_failure;
    static inline int s_tunnels;
};

// The stripifier's result read back: every group's triangles and the
// number of indices in all groups.
struct tStripResult
{
    int groups = 0;
    size_t indices = 0;
    std::map<tTriangleKey, int> triangles;
    std::vector<uint16_t> values;   // every index written, in order
};

// Runs the stripifier on list (count indices, all of it by default) and
// gives its groups back to the tracked allocator.
inline tStripResult RunStripifier(const tIndexList& list, int singleStrip, int ignoreWinding,
                                  size_t count = size_t(-1))
{
    SetTunnelSingleStrip(singleStrip);
    SetTunnelIgnoreWinding(ignoreWinding);
    tTunnelPrimitiveGroup* groups = nullptr;
    unsigned short groupCount = 0;
    GenerateTunnelStrips(list.data(), unsigned(count == size_t(-1) ? list.size() : count), groups, groupCount);
    tStripResult result;
    result.groups = groupCount;
    for (unsigned g = 0; g < groupCount; ++g)
    {
        AddStripTriangles(groups[g].indices, groups[g].indexCount, !ignoreWinding, result.triangles);
        result.indices += groups[g].indexCount;
        result.values.insert(result.values.end(), groups[g].indices, groups[g].indices + groups[g].indexCount);
        cDebugSystem::SafeFree(groups[g].indices);
    }
    cDebugSystem::SafeFree(groups);
    return result;
}
