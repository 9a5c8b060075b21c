// Writers of the waypoint data and the generator's rooms.
#include "path_grid_gen.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "io/mem_file.h"
#include "world/bsp_tree.h"
#include "world/path_finder_blob.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace {

// Makes waypoint levels and serializes them as little-endian bytes, in a tagged layout and an
// older untagged one that share the tables after the nodes. A level is a set of flat arrays:
// nodes, beacons, sectors and leaves each refer to a stretch of another array by first index and
// count, so the order of filling matters. WaypointRooms builds a plain row of rooms, while
// WorldGenWaypoints derives its level from a preset's cells and the leaves of a built world.
// WorldGenAttachWaypoints writes such a level and hands the bytes to the world as a blob.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(v >> (8 * k)));
}

void PutF(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Put32(out, bits);
}

// Writes no count of its own, so the caller has to store the length first.
void PutInts(std::vector<uint8_t>& out, const std::vector<int32_t>& v)
{
    for (int32_t x : v)
        Put32(out, uint32_t(x));
}

// One count stands for both sectorFirst and sectorSize, so the two must have the same length.
// Links, beacon sectors and sector beacons are flat lists that the first indices point into.
void PutBody(std::vector<uint8_t>& out, const tWaypointLevel& level)
{
    Put32(out, uint32_t(level.links.size()));
    PutInts(out, level.links);
    Put32(out, uint32_t(level.sectorFirst.size()));
    PutInts(out, level.sectorFirst);
    PutInts(out, level.sectorSize);
    Put32(out, uint32_t(level.beacons.size()));
    for (const tWaypointBeacon& b : level.beacons)
    {
        Put32(out, uint32_t(b.node));
        Put32(out, uint32_t(b.sectorCount));
        Put32(out, uint32_t(b.firstSector));
    }
    Put32(out, uint32_t(level.beaconSectors.size()));
    PutInts(out, level.beaconSectors);
    Put32(out, uint32_t(level.sectorBeacons.size()));
    PutInts(out, level.sectorBeacons);
}

}   // namespace

// A level without nodes ends right after the zero count, 16 bytes in all, with no tables
// following.
std::vector<uint8_t> WaypointWrite(const tWaypointLevel& level)
{
    std::vector<uint8_t> out;
    const char tag[] = "Version 1.11";
    // Copies the 12 characters of the tag without the string's ending zero.
    out.insert(out.end(), tag, tag + 12);
    Put32(out, uint32_t(level.nodes.size()));
    if (level.nodes.empty())
        return out;
    for (const tWaypointNode& n : level.nodes)
    {
        PutF(out, n.x);
        PutF(out, n.y);
        PutF(out, n.z);
        // The link count has one byte, so a node can hold at most 255 links. With the zero fill
        // between the fields, each node record takes 36 bytes.
        out.push_back(uint8_t(n.linkCount));
        out.insert(out.end(), 3, 0);
        Put32(out, uint32_t(n.firstLink));
        out.push_back(uint8_t(n.sector));
        out.push_back(uint8_t(n.sector >> 8));
        out.insert(out.end(), 2, 0);
        Put32(out, 0);   // open index
        Put32(out, 0);   // close index
        out.push_back(uint8_t(n.flags));
        out.push_back(uint8_t(n.flags >> 8));
        out.insert(out.end(), 2, 0);
    }
    PutBody(out, level);
    // As with the sectors, one count serves both leaf arrays, which must be equally long.
    Put32(out, uint32_t(level.leafFirst.size()));
    PutInts(out, level.leafFirst);
    PutInts(out, level.leafCount);
    return out;
}

// The bytes go out as they are, without a count; both level builders here store one byte for each
// room.
std::vector<uint8_t> WaypointWriteIslands(const tWaypointLevel& level)
{
    return level.islands;
}

// This layout has no tag and no leaf tables: it starts with the node count, uses 40-byte records
// and ends with the shared body.
std::vector<uint8_t> WaypointWriteOld(const tWaypointLevel& level)
{
    std::vector<uint8_t> out;
    Put32(out, uint32_t(level.nodes.size()));
    if (level.nodes.empty())
        return out;
    for (const tWaypointNode& n : level.nodes)
    {
        const size_t at = out.size();
        out.insert(out.end(), 40, 0);
        // Taken anew for each node, since growing the vector may move its storage and leave an
        // older pointer dangling.
        uint8_t* b = out.data() + at;
        auto put = [&](int offset, uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k)
                b[offset + k] = uint8_t(v >> (8 * k));
        };
        uint32_t bits;
        const float pos[3] = {n.x, n.y, n.z};
        for (int k = 0; k < 3; ++k)
        {
            memcpy(&bits, &pos[k], 4);
            put(4 * k, bits, 4);
        }
        b[12] = uint8_t(n.linkCount);
        b[13] = 0x5A;   // dropped by the conversion
        // The fields are packed without alignment, firstLink sitting at offset 14, so they are
        // placed byte by byte.
        put(14, uint32_t(n.firstLink), 4);
        put(18, uint32_t(n.sector), 2);
        put(30, 0xA5A5A5A5u, 4);   // dropped
        put(38, n.flags, 2);
    }
    PutBody(out, level);
    return out;
}

// The rooms stand in a row along x, joined by a one-node opening in the middle row. Each room is
// one sector and one leaf.
tWaypointLevel WaypointRooms(int rooms, int side, float spacing)
{
    tWaypointLevel level;
    level.side = side;
    level.roomWidth = float(side) * spacing;
    const int door = side / 2;
    std::vector<std::vector<int32_t>> links(size_t(rooms * side * side));
    for (int r = 0; r < rooms; ++r)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
            {
                tWaypointNode n;
                // Nodes sit at cell centres: with side 4 and spacing 2, the first node of room 1
                // is at x = 8 + 1 = 9.
                n.x = float(r) * level.roomWidth + (float(i) + 0.5f) * spacing;
                n.y = 0.0f;
                n.z = (float(j) + 0.5f) * spacing;
                n.sector = r;
                level.nodes.push_back(n);
                // links[k] is later given to nodes[k], so WaypointRoomNode has to number the nodes
                // in the order these loops push them.
                std::vector<int32_t>& out = links[size_t(WaypointRoomNode(level, r, i, j))];
                if (i > 0)
                    out.push_back(WaypointRoomNode(level, r, i - 1, j));
                if (i + 1 < side)
                    out.push_back(WaypointRoomNode(level, r, i + 1, j));
                if (j > 0)
                    out.push_back(WaypointRoomNode(level, r, i, j - 1));
                if (j + 1 < side)
                    out.push_back(WaypointRoomNode(level, r, i, j + 1));
                // The opening is linked from both sides, here to the next room and below back to
                // the previous one, so it can be walked either way.
                if (j == door && i == side - 1 && r + 1 < rooms)
                    out.push_back(WaypointRoomNode(level, r + 1, 0, j));
                if (j == door && i == 0 && r > 0)
                    out.push_back(WaypointRoomNode(level, r - 1, side - 1, j));
            }
    for (size_t k = 0; k < links.size(); ++k)
    {
        // The node's first link is the list's length before its own links are appended.
        level.nodes[k].firstLink = int(level.links.size());
        level.nodes[k].linkCount = int(links[k].size());
        level.links.insert(level.links.end(), links[k].begin(), links[k].end());
    }
    // Beacon r stands on room r's side of the opening and owns two entries of beaconSectors,
    // starting at 2 * r.
    for (int r = 0; r + 1 < rooms; ++r)
        level.beacons.push_back({WaypointRoomNode(level, r, side - 1, door), 2, 2 * r});
    for (int r = 0; r + 1 < rooms; ++r)
    {
        level.beaconSectors.push_back(r);
        level.beaconSectors.push_back(r + 1);
    }
    // Builds the reverse table, from room to beacons. Three rooms give beaconSectors 0 1 1 2,
    // sectorBeacons 0 0 1 1, firsts 0 1 3 and sizes 1 2 1.
    for (int r = 0; r < rooms; ++r)
    {
        level.sectorFirst.push_back(int32_t(level.sectorBeacons.size()));
        if (r > 0)
            level.sectorBeacons.push_back(r - 1);
        if (r + 1 < rooms)
            level.sectorBeacons.push_back(r);
        level.sectorSize.push_back(int32_t(level.sectorBeacons.size()) - level.sectorFirst.back());
        level.leafFirst.push_back(r * side * side);
        level.leafCount.push_back(side * side);
        level.islands.push_back(0);
    }
    return level;
}

// The world must already have its leaves, since nodes are grouped by them. The steps depend on
// each other: collect the cells, sort them by leaf, index them, then link them.
int WorldGenWaypoints(cBspTree& world, const char* preset, const int* args, tWaypointLevel& level)
{
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    if (!WorldGenLayoutCells(preset, args, dims, empty, rooms) || rooms.empty())
        return 0;
    const float cell = WorldGenCellSize();
    auto isEmpty = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < dims[0] && y < dims[1] && z < dims[2] &&
               empty[size_t((z * dims[1] + y) * dims[0] + x)];
    };
    // A floor is an empty cell with a solid one below it. Cells outside the grid count as not
    // empty, so no neighbour test reads past the array.
    auto walkable = [&](int x, int y, int z) { return isEmpty(x, y, z) && !isEmpty(x, y - 1, z); };
    // Room boxes exclude their upper bounds. A result of -1 means the cell lies between rooms, and
    // that is how doorways are recognised later.
    auto roomOf = [&](int x, int y, int z) {
        for (size_t r = 0; r < rooms.size(); ++r)
        {
            const std::vector<int>& b = rooms[r];
            if (x >= b[0] && y >= b[1] && z >= b[2] && x < b[3] && y < b[4] && z < b[5])
                return int(r);
        }
        return -1;
    };
    struct tCell
    {
        int x, y, z, leaf, room;
    };
    std::vector<tCell> cells;
    for (int z = 0; z < dims[2]; ++z)
        for (int y = 1; y < dims[1]; ++y)
            for (int x = 0; x < dims[0]; ++x)
                if (walkable(x, y, z))
                {
                    // A point a quarter cell above the floor.
                    const tVect3 p((float(x) + 0.5f) * cell, float(y) * cell + 0.25f * cell, (float(z) + 0.5f) * cell);
                    cells.push_back({x, y, z, world.GetLeaf(p), roomOf(x, y, z)});
                }
    // Nodes grouped by leaf (leaf -1, solid space, last and outside every leaf).
    std::stable_sort(cells.begin(), cells.end(), [](const tCell& a, const tCell& b) {
        // As unsigned, -1 becomes the largest value and sorts last. Grouping makes each leaf's
        // nodes one unbroken stretch, which the first and count pairs at the end require.
        return unsigned(a.leaf) < unsigned(b.leaf);
    });
    // Maps a grid cell to its node number. It can only be filled after the sort, because the
    // sorted position is the number.
    std::vector<int> at(empty.size(), -1);
    for (size_t i = 0; i < cells.size(); ++i)
        at[size_t((cells[i].z * dims[1] + cells[i].y) * dims[0] + cells[i].x)] = int(i);
    auto indexOf = [&](int x, int y, int z) {
        return isEmpty(x, y, z) ? at[size_t((z * dims[1] + y) * dims[0] + x)] : -1;
    };
    // Clears what the caller's level held before; a failed layout returns earlier and leaves it
    // untouched.
    level = tWaypointLevel();
    const int dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, -1, 1};
    std::vector<std::vector<int>> beaconRooms;
    std::vector<int> beaconNodes;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const tCell& c = cells[i];
        tWaypointNode n;
        n.x = (float(c.x) + 0.5f) * cell;
        n.z = (float(c.z) + 0.5f) * cell;
        // On the yard's terrain where it stands above the floor.
        float floor = float(c.y) * cell, h = 0.0f;
        // The ground lifts a node only while it stays within the cell's own height.
        if (world.GetTerrain() && world.GetTerrain()->GetHeight(n.x, n.z, h) && h > floor && h < floor + cell)
            floor = h;
        n.y = floor + WAYPOINT_LIFT;
        n.firstLink = int(level.links.size());
        std::vector<int> next;
        for (int d = 0; d < 4; ++d)
        {
            // Neighbours are looked up at the same y only, so floors on different levels are never
            // linked.
            const int j = indexOf(c.x + dx[d], c.y, c.z + dz[d]);
            if (j >= 0)
            {
                level.links.push_back(j);
                const int r = cells[size_t(j)].room;
                // Collects each neighbouring room once, in the order of the directions.
                if (r >= 0 && std::find(next.begin(), next.end(), r) == next.end())
                    next.push_back(r);
            }
        }
        n.linkCount = int(level.links.size()) - n.firstLink;
        // A doorway cell with room 0 on its -x side and room 1 on its +x side takes sector 0 and
        // becomes a beacon listing both. A cell with no room beside it falls back to sector 0 and
        // gets no beacon.
        n.sector = c.room >= 0 ? c.room : (next.empty() ? 0 : next[0]);
        if (c.room < 0 && !next.empty())
        {
            beaconNodes.push_back(int(i));
            beaconRooms.push_back(next);
        }
        level.nodes.push_back(n);
    }
    for (size_t b = 0; b < beaconNodes.size(); ++b)
    {
        // The first index is read before this beacon's rooms are appended, so it points at its own
        // entries.
        level.beacons.push_back({beaconNodes[b], int(beaconRooms[b].size()), int(level.beaconSectors.size())});
        level.beaconSectors.insert(level.beaconSectors.end(), beaconRooms[b].begin(), beaconRooms[b].end());
    }
    for (size_t r = 0; r < rooms.size(); ++r)
    {
        level.sectorFirst.push_back(int32_t(level.sectorBeacons.size()));
        // Inverts the beacon lists: a room collects the number of each beacon that names it.
        for (size_t b = 0; b < beaconRooms.size(); ++b)
            if (std::find(beaconRooms[b].begin(), beaconRooms[b].end(), int(r)) != beaconRooms[b].end())
                level.sectorBeacons.push_back(int32_t(b));
        level.sectorSize.push_back(int32_t(level.sectorBeacons.size()) - level.sectorFirst.back());
        level.islands.push_back(0);
    }
    for (int leaf = 0; leaf < world.m_nLeafs; ++leaf)
    {
        // Starts past the last node so that any match lowers it. A leaf without nodes is stored as
        // 0, 0 to keep the tables indexed by leaf number; nodes in leaf -1 appear in no entry.
        int first = int(cells.size()), count = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].leaf == leaf)
            {
                first = std::min(first, int(i));
                ++count;
            }
        level.leafFirst.push_back(count ? first : 0);
        level.leafCount.push_back(count);
    }
    return 1;
}

// Both chunks must load before the world's old path finder is deleted; if either fails, the new
// blob is freed and the world keeps what it had.
int WorldGenAttachWaypoints(cBspTree& world, const char* preset, const int* args)
{
    tWaypointLevel level;
    if (!WorldGenWaypoints(world, preset, args, level))
        return 0;
    const std::vector<uint8_t> payload = WaypointWrite(level), islands = WaypointWriteIslands(level);
    // The world writes both chunks back as the bytes it holds.
    cPathFinderBlob* blob = snew<cPathFinderBlob>(0);
    cMemFile file, extra;
    // The size is set anew before each load, as the two chunks differ in length.
    blob->SetNextSize(int(payload.size()));
    int ok = file.Open(payload.data(), int64_t(payload.size())) && blob->Load(&file);
    blob->SetNextSize(int(islands.size()));
    ok = ok && extra.Open(islands.data(), int64_t(islands.size())) && blob->LoadExtra(&extra);
    if (!ok)
    {
        sdelete(blob);
        return 0;
    }
    sdelete(world.m_pPathFinder);
    world.m_pPathFinder = blob;
    return 1;
}
