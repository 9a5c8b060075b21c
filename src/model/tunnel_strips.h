#pragma once
// The tunneling triangle stripifier: turns an indexed triangle list into
// triangle strips. Every triangle starts as a strip of its own; the graph of
// triangles that share an edge is searched for short paths that alternate a
// free edge and a strip edge between two strip ends (tunnels), and each
// tunnel found is flipped, which joins two strips into one, until no tunnel
// is left. The strips are written as index lists, optionally turned to keep
// the input's winding and optionally stitched into one strip with
// degenerate triangles.
//
//   SetTunnelSingleStrip(1);
//   SetTunnelIgnoreWinding(0);
//   tTunnelPrimitiveGroup* groups;
//   unsigned short count;
//   GenerateTunnelStrips(indices, indexCount, groups, count);
//   ... draw groups[g].indices as a triangle strip of groups[g].indexCount ...
//   for (int g = 0; g < count; ++g) cDebugSystem::SafeFree(groups[g].indices);
//   cDebugSystem::SafeFree(groups);
//
// The settings and working tables are module-wide: one stripification runs
// at a time, on the caller's thread. Only the three settings carry over
// from one call to the next.
#include <cstdint>

// One output strip. Lives only in memory.
struct tTunnelPrimitiveGroup
{
    uint32_t indexCount;
    uint16_t* indices;   // indexCount corners, from the tracked allocator
};

// Stripifies indexCount / 3 triangles (trailing indices are ignored) of
// indices, which is read and not changed. On return groups is a new array
// of groupCount groups; the array and every group's index block come from
// cDebugSystem::SafeMalloc and belong to the caller. Fewer than 3 indices
// give 0 groups (the array is still a block of its own to free).
//
// Raises an engine error on MESHMAN, and hands out nothing (groups null,
// groupCount 0), for a mesh with an edge shared by more than two triangles
// ("Cannot compile meshes with edges shared by more than 2 triangles!\n",
// after the logged warning) and for more than 65535 triangles, the reach of
// the 16-bit triangle numbers.
void GenerateTunnelStrips(const unsigned short* indices, unsigned int indexCount, tTunnelPrimitiveGroup*& groups,
                          unsigned short& groupCount);

// Stores the longest tunnel to look for (values above 80 store 80; the
// default is 80). The search limits tunnels to 80 triangles whatever is stored.
void SetMaxTunnelSize(unsigned int size);
// Non-zero (the default): the strips are stitched into one group.
void SetTunnelSingleStrip(int on);
// Non-zero (the default): the winding of the input triangles is not kept.
// Zero: each strip starts in the direction of its first input triangle
// and a stitched strip keeps every part's parity.
void SetTunnelIgnoreWinding(int on);
