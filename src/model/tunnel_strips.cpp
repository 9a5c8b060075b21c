// The stripifier's settings and its one entry point.
#include "model/tunnel_strips.h"

#include "core/guard.h"
#include "model/tunnel_strips_priv.h"

// Turns a triangle list into strips in one pass: the working tables are opened over the caller's
// indices, the geometry is checked, neighbours are linked, tunnels are applied, and the resulting
// strips are copied out as groups. The stages pass their state through the globals below, so their
// order is fixed and two runs cannot overlap. The three settings outlive a run.
unsigned int g_dwMaxTunnelSize = TUNNEL_MAX_SIZE;
int g_bTunnelSingleStrip = 1;
int g_bTunnelIgnoreWinding = 1;

const uint16_t* g_pTunnelTriangles;
tTunnelNode* g_pTunnelNodes;
uint64_t* g_pStripEnds;
uint8_t* g_pStripLinks;
uint32_t g_dwNodeCount;
uint32_t g_dwStripCount;
uint32_t g_dwNextStripId;
void (*g_pfnTunnelApplied)();

void SetMaxTunnelSize(unsigned int size)
{
    GUARD_BEGIN("SetMaxTunnelSize");
    g_dwMaxTunnelSize = size > TUNNEL_MAX_SIZE ? unsigned(TUNNEL_MAX_SIZE) : size;
    GUARD_END;
}

void SetTunnelSingleStrip(int on)
{
    GUARD_BEGIN("SetTunnelSingleStrip");
    g_bTunnelSingleStrip = on;
    GUARD_END;
}

void SetTunnelIgnoreWinding(int on)
{
    GUARD_BEGIN("SetTunnelIgnoreWinding");
    g_bTunnelIgnoreWinding = on;
    GUARD_END;
}

namespace {

// The working tables live for one call, whichever way it ends.
struct tTunnelTablesScope
{
    // If opening throws, the destructor does not run; the next OpenTunnelTables begins by closing
    // whatever tables were left.
    tTunnelTablesScope(const uint16_t* triangles, uint32_t count) { OpenTunnelTables(triangles, count); }
    ~tTunnelTablesScope() { CloseTunnelTables(); }
};

void FreeGroups(tTunnelPrimitiveGroup*& groups, uint32_t count)
{
    if (!groups)
        return;
    for (uint32_t g = 0; g < count; ++g)
        if (groups[g].indices)
            cDebugSystem::SafeFree(groups[g].indices);
    cDebugSystem::SafeFree(groups);
    groups = nullptr;
}

// One group per strip, in the order of the strips' heads.
uint32_t WriteGroups(tTunnelPrimitiveGroup*& groups)
{
    const uint32_t allocated = g_dwStripCount;
    groups = static_cast<tTunnelPrimitiveGroup*>(cDebugSystem::SafeMalloc(sizeof(tTunnelPrimitiveGroup) * allocated));
    uint32_t written = 0;
    try
    {
        for (uint32_t j = 0; j < g_dwNodeCount && written < allocated; ++j)
            if (GetIndexInStrip(j) == 0)
            {
                // The entry is emptied and counted before CopyStrip runs, so if that throws,
                // FreeGroups meets either null or a block it can free, not uninitialised memory.
                groups[written].indexCount = 0;
                groups[written].indices = nullptr;
                ++written;
                CopyStrip(j, groups[written - 1]);
                CheckCulling(groups[written - 1]);
            }
        if (written < allocated)
            groups = static_cast<tTunnelPrimitiveGroup*>(
                cDebugSystem::SafeRealloc(sizeof(tTunnelPrimitiveGroup) * written, groups));
        // Stitching appends the last group first: group 0 receives the
        // strips in the order last, second to last, ..., second.
        if (g_bTunnelSingleStrip && written > 1)
        {
            // With four groups, group 0 ends up holding strips 0, 3, 2, 1.
            while (written > 1)
            {
                Add(groups[0], groups[written - 1]);
                --written;
            }
            groups = static_cast<tTunnelPrimitiveGroup*>(
                cDebugSystem::SafeRealloc(sizeof(tTunnelPrimitiveGroup), groups));
        }
    }
    catch (...)
    {
        FreeGroups(groups, written);
        throw;
    }
    return written;
}

}   // namespace

void GenerateTunnelStrips(const unsigned short* indices, unsigned int indexCount, tTunnelPrimitiveGroup*& groups,
                          unsigned short& groupCount)
{
    GUARD_BEGIN("GenerateTunnelStrips");
    // Cleared before anything can raise, so a refused mesh leaves the caller null and 0.
    groups = nullptr;
    groupCount = 0;
    const uint32_t triangles = indexCount / 3;
    // The edge table and the neighbour slots keep triangle numbers in 16 bits; larger numbers
    // would alias.
    if (triangles > TUNNEL_MAX_TRIANGLES)
    {
        cDebugSystem::SendToLog(CH_MESHMAN, "Compiling meshes of %u triangles: at most %d fit in a strip table!\n",
                                triangles, int(TUNNEL_MAX_TRIANGLES));
        ENGINE_ERROR(CH_MESHMAN, "Cannot compile meshes with more than %d triangles!\n", int(TUNNEL_MAX_TRIANGLES));
    }

    tTunnelTablesScope tables(indices, triangles);
    g_dwStripCount = triangles;
    // OpenTunnelTables gave each triangle its own number as strip id, so 12 triangles use 0 to 11
    // and the first unused id is 12.
    g_dwNextStripId = triangles;
    CheckGeometry();
    BuildNeighbours();
    ApplyAllTunnels();
    // Must run while the tables are open. Each node yields at most one group, so the count fits 16
    // bits.
    groupCount = static_cast<unsigned short>(WriteGroups(groups));
    GUARD_END;
}
