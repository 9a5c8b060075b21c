// Writers of the waypoint data and the generator's rooms.
#include "path_grid_gen.h"

#include <cstring>

namespace {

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

void PutInts(std::vector<uint8_t>& out, const std::vector<int32_t>& v)
{
    for (int32_t x : v)
        Put32(out, uint32_t(x));
}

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

std::vector<uint8_t> WaypointWrite(const tWaypointLevel& level)
{
    std::vector<uint8_t> out;
    const char tag[] = "Version 1.11";
    out.insert(out.end(), tag, tag + 12);
    Put32(out, uint32_t(level.nodes.size()));
    if (level.nodes.empty())
        return out;
    for (const tWaypointNode& n : level.nodes)
    {
        PutF(out, n.x);
        PutF(out, n.y);
        PutF(out, n.z);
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
    Put32(out, uint32_t(level.leafFirst.size()));
    PutInts(out, level.leafFirst);
    PutInts(out, level.leafCount);
    return out;
}

std::vector<uint8_t> WaypointWriteIslands(const tWaypointLevel& level)
{
    return level.islands;
}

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
        put(14, uint32_t(n.firstLink), 4);
        put(18, uint32_t(n.sector), 2);
        put(30, 0xA5A5A5A5u, 4);   // dropped
        put(38, n.flags, 2);
    }
    PutBody(out, level);
    return out;
}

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
                n.x = float(r) * level.roomWidth + (float(i) + 0.5f) * spacing;
                n.y = 0.0f;
                n.z = (float(j) + 0.5f) * spacing;
                n.sector = r;
                level.nodes.push_back(n);
                std::vector<int32_t>& out = links[size_t(WaypointRoomNode(level, r, i, j))];
                if (i > 0)
                    out.push_back(WaypointRoomNode(level, r, i - 1, j));
                if (i + 1 < side)
                    out.push_back(WaypointRoomNode(level, r, i + 1, j));
                if (j > 0)
                    out.push_back(WaypointRoomNode(level, r, i, j - 1));
                if (j + 1 < side)
                    out.push_back(WaypointRoomNode(level, r, i, j + 1));
                if (j == door && i == side - 1 && r + 1 < rooms)
                    out.push_back(WaypointRoomNode(level, r + 1, 0, j));
                if (j == door && i == 0 && r > 0)
                    out.push_back(WaypointRoomNode(level, r - 1, side - 1, j));
            }
    for (size_t k = 0; k < links.size(); ++k)
    {
        level.nodes[k].firstLink = int(level.links.size());
        level.nodes[k].linkCount = int(links[k].size());
        level.links.insert(level.links.end(), links[k].begin(), links[k].end());
    }
    for (int r = 0; r + 1 < rooms; ++r)
        level.beacons.push_back({WaypointRoomNode(level, r, side - 1, door), 2, 2 * r});
    for (int r = 0; r + 1 < rooms; ++r)
    {
        level.beaconSectors.push_back(r);
        level.beaconSectors.push_back(r + 1);
    }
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
