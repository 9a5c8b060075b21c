// The level map of a generated level: every room's floor outline as a
// closed loop of points, an agent in the middle of each room, one
// information area in the first room and one exit area in the last, one
// height level over the whole map. Written with cLevelMap::Save; the map's
// plane is the world's x-z plane, its heights the world's y.
#include <cstdio>
#include <string>
#include <vector>

#include "world/level_map.h"
#include "worldgen.h"

int WorldGenWriteLevelMap(const char* preset, const int* args, const char* path)
{
    int dims[3];
    std::vector<uint8_t> empty;
    std::vector<std::vector<int>> rooms;
    if (!path || !WorldGenLayoutCells(preset, args, dims, empty, rooms) || rooms.empty())
        return 0;
    const float cell = WorldGenCellSize();
    std::vector<tVect3> points, agents;
    std::vector<int> links, firstLink;
    std::vector<unsigned char> linkCount, linkFlags;
    for (const std::vector<int>& r : rooms)
    {
        const float x0 = float(r[0]) * cell, z0 = float(r[2]) * cell, x1 = float(r[3]) * cell, z1 = float(r[5]) * cell;
        const float floor = float(r[1]) * cell;
        const int base = int(points.size());
        const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
        for (int k = 0; k < 4; ++k)
        {
            points.push_back(tVect3(corners[k][0], floor, corners[k][1]));
            firstLink.push_back(int(links.size()));
            linkCount.push_back(1);
            links.push_back(base + (k + 1) % 4);
            linkFlags.push_back(0);
        }
        agents.push_back(tVect3((x0 + x1) * 0.5f, floor, (z0 + z1) * 0.5f));
    }
    const std::vector<int>& last = rooms.back();
    _tInfoArea info = {};
    LevelMapCopyName(info.name, "Room A");
    info.pos = agents.front();
    _tExitArea exit = {};
    exit.a = tVect3(float(last[0]) * cell, float(last[1]) * cell, float(last[2]) * cell);
    exit.b = tVect3(float(last[3]) * cell, float(last[4]) * cell, float(last[5]) * cell);
    exit.pos = agents.back();

    const float w = float(dims[0]) * cell, h = float(dims[1]) * cell, d = float(dims[2]) * cell;
    int levelFirst = 0, levelCount = int(points.size());
    float heights[2] = {-1.0f, h + 1.0f};
    int items[6] = {0, int(agents.size()), 0, 1, 0, 1};

    cLevelMap map;
    map.origin = tVect3(0.0f, 0.0f, 0.0f);
    map.extent = tVect3(w, h, d);
    map.width = w;
    map.depth = d;
    map.extra[0] = map.extra[1] = 0.0f;
    map.numPoints = int(points.size());
    map.numLinks = int(links.size());
    map.numLevels = 1;
    map.numAgents = int(agents.size());
    map.numInfos = 1;
    map.numExits = 1;
    map.points = points.data();
    map.pointLinkCount = linkCount.data();
    map.pointFirstLink = firstLink.data();
    map.links = links.data();
    map.linkFlags = linkFlags.data();
    map.levelFirstPoint = &levelFirst;
    map.levelPointCount = &levelCount;
    map.levelHeights = heights;
    map.levelItems = items;
    map.agents = agents.data();
    map.infos = &info;
    map.exits = &exit;
    std::string name(path);
    const int ok = map.Save(&name[0]);
    // The arrays are the vectors': the map must not free them.
    map.points = nullptr;
    map.pointLinkCount = nullptr;
    map.pointFirstLink = nullptr;
    map.links = nullptr;
    map.linkFlags = nullptr;
    map.levelFirstPoint = map.levelPointCount = nullptr;
    map.levelHeights = nullptr;
    map.levelItems = nullptr;
    map.agents = nullptr;
    map.infos = nullptr;
    map.exits = nullptr;
    return ok;
}
