#pragma once
// Waypoint data ("Version 1.11", map chunk 14, and the island table of
// chunk 18) made by the generator: a description of nodes, links, sectors,
// beacons, leaves and islands, its writers (current and old layout) and a
// level of rooms in a row joined by doorways.
//
//   tWaypointLevel level = WaypointRooms(4, 6, 1.0f);
//   std::vector<uint8_t> chunk14 = WaypointWrite(level);
//   std::vector<uint8_t> chunk18 = WaypointWriteIslands(level);
#include <cstdint>
#include <vector>

struct tWaypointNode
{
    float x, y, z;
    int linkCount = 0;
    int firstLink = 0;
    int sector = 0;
    uint16_t flags = 0;      // stored flag bits (0x0004: marked)
};

struct tWaypointBeacon
{
    int node;
    int sectorCount;
    int firstSector;         // into beaconSectors
};

struct tWaypointLevel
{
    std::vector<tWaypointNode> nodes;
    std::vector<int32_t> links;
    std::vector<int32_t> sectorFirst, sectorSize;   // into sectorBeacons
    std::vector<tWaypointBeacon> beacons;
    std::vector<int32_t> beaconSectors;
    std::vector<int32_t> sectorBeacons;
    std::vector<int32_t> leafFirst, leafCount;
    std::vector<uint8_t> islands;                   // one per sector; empty: no chunk 18
    // The rooms' layout (WaypointRooms): room r covers x in [r * roomWidth, (r + 1) * roomWidth).
    float roomWidth = 0.0f;
    int side = 0;
};

// The chunk 14 payload (tag, counts and arrays; the leaf table last).
std::vector<uint8_t> WaypointWrite(const tWaypointLevel& level);
// The chunk 18 payload: the island bytes.
std::vector<uint8_t> WaypointWriteIslands(const tWaypointLevel& level);
// The previous layout: no tag, 40-byte nodes, no leaf table.
std::vector<uint8_t> WaypointWriteOld(const tWaypointLevel& level);

// `rooms` square rooms in a row along x, each side x side nodes spaced
// `spacing` apart at height 0 (node (i, j) of room r at x = r * width +
// (i + 0.5) * spacing, z = (j + 0.5) * spacing, width = side * spacing),
// four-way links both ways inside a room; neighbouring rooms meet at a
// doorway on the middle row (links both ways between the facing nodes).
// One sector and one leaf per room, one beacon per doorway on the near
// room's door node listing both rooms, one island for all.
tWaypointLevel WaypointRooms(int rooms, int side, float spacing);
// The node index of node (i, j) of room r in WaypointRooms.
inline int WaypointRoomNode(const tWaypointLevel& level, int r, int i, int j)
{
    return r * level.side * level.side + j * level.side + i;
}

class cBspTree;

// How far the generator's waypoint nodes stand above their floors: a
// straightening's ground ray starts between two nodes, and one starting on
// the floor itself would start inside solid space.
#define WAYPOINT_LIFT 0.5f

// Waypoint data of a generator preset built into world: a node on every
// empty cell above a solid one, WAYPOINT_LIFT above its floor or the
// terrain where it stands higher (in the
// map's own frame: the grid walks the map's ray casts as they are), links both ways to the four neighbours
// at the same height, one sector per room, a beacon on every node outside
// the rooms (the doorways) listing the rooms next to it, nodes grouped by
// the world leaf holding them (the leaf table covers every leaf), one
// island. 0 for an unknown preset.
int WorldGenWaypoints(cBspTree& world, const char* preset, const int* args, tWaypointLevel& level);
// Gives the world the preset's waypoint data as the bytes of chunks 14 and
// 18, so that its Save writes them: 1, or 0 for an unknown preset.
int WorldGenAttachWaypoints(cBspTree& world, const char* preset, const int* args);
