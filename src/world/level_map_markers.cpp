// The level map's marker accessors, shared iterators, levels and style.
#include <cstring>

#include "core/guard.h"
#include "world/level_map.h"

namespace
{
// Answers questions about a level's agents, info areas and exit areas, and finds the level for a
// height. Each level has six numbers in levelItems, a first index and a count per kind, which
// select its range in the shared marker arrays. Positions can be converted with the mapping left
// by the last flat Draw, so that view must be drawn before screen positions are asked for. The
// GetNext methods keep one iterator per kind, shared by all levels and callers.
enum
{
    LMAP_KIND_AGENT = 0,
    LMAP_KIND_INFO = 1,
    LMAP_KIND_EXIT = 2,
};

// Advances a shared iterator over [first, first + count): 0 when it starts
// over at first, 1 when it moves on.
int AdvanceMapIterator(int& iter, int first, int count)
{
    const int old = iter;
    ++iter;
    // With first 4 and count 3, an iterator at -1 goes to 4 (0), 5 (1), 6 (1) and back to 4 (0).
    // The old value is tested because a step from -1 to 0 with first 0 would otherwise pass for a
    // move on. A position left by another level's separate range also restarts, but a walk broken
    // off on the same level goes on where it stopped.
    if (old < first || iter >= first + count)
    {
        iter = first;
        return 0;
    }
    return 1;
}
}   // namespace

void cLevelMap::ToFlatScreen(tVect3& p) const
{
    // Works on x and z in place and leaves y alone. The result lies one pixel left of and above
    // the spot where the flat Draw puts the same map point.
    const float x = p.x, z = p.z;
    p.x = float(flatScreenX) + flatPixelsX * (x - flatLowX);
    p.z = float(flatScreenY) + radarScreenH - 2 - flatPixelsZ * (z - flatLowZ);
}

int cLevelMap::GetAgentsNumber(int level)
{
    if (level < 0 || level >= numLevels)
        return -1;
    // For level 2 the agents' first index is at 12 and their count at 13, infos follow at 14 and
    // 15, exits at 16 and 17.
    return levelItems[level * 6 + LMAP_KIND_AGENT * 2 + 1];
}

int cLevelMap::GetInfosNumber(int level)
{
    if (level < 0 || level >= numLevels)
        return -1;
    return levelItems[level * 6 + LMAP_KIND_INFO * 2 + 1];
}

int cLevelMap::GetExitsNumber(int level)
{
    if (level < 0 || level >= numLevels)
        return -1;
    return levelItems[level * 6 + LMAP_KIND_EXIT * 2 + 1];
}

int cLevelMap::GetAgentPoints(int level, tVect3*, int& n, int toScreen)
{
    if (level < 0 || level >= numLevels)
        return -1;
    const int first = levelItems[level * 6 + LMAP_KIND_AGENT * 2];
    n = levelItems[level * 6 + LMAP_KIND_AGENT * 2 + 1];
    if (toScreen)
        for (int i = 0; i < n; ++i)
        {
            // The screen array is filled from 0, not from first, so the next converted call for
            // any level overwrites it.
            agentScreen[i] = agents[first + i];
            ToFlatScreen(agentScreen[i]);
        }
    return n;
}

int cLevelMap::GetInfoPoints(int level, _tInfoArea*, int& n, int toScreen)
{
    if (level < 0 || level >= numLevels)
        return -1;
    const int first = levelItems[level * 6 + LMAP_KIND_INFO * 2];
    n = levelItems[level * 6 + LMAP_KIND_INFO * 2 + 1];
    if (toScreen)
        for (int i = 0; i < n; ++i)
        {
            LevelMapCopyName(infoScreen[i].name, infos[first + i].name);
            infoScreen[i].pos = infos[first + i].pos;
            ToFlatScreen(infoScreen[i].pos);
        }
    return n;
}

int cLevelMap::GetExitAreas(int level, _tExitArea*, int& n, int toScreen)
{
    if (level < 0 || level >= numLevels)
        return -1;
    const int first = levelItems[level * 6 + LMAP_KIND_EXIT * 2];
    n = levelItems[level * 6 + LMAP_KIND_EXIT * 2 + 1];
    if (toScreen)
        for (int i = 0; i < n; ++i)
        {
            exitScreen[i] = exits[first + i];
            // Only pos is converted; a and b stay in world units.
            ToFlatScreen(exitScreen[i].pos);
        }
    return n;
}

tVect3 cLevelMap::GetAgentPosition(int i)
{
    if (i < 0 || i >= numAgents)
        return tVect3(0, 0, 0);
    return agents[i];
}

int cLevelMap::GetNextAgentPoint(int level, tVect3& p, int toScreen)
{
    if (level < 0 || level >= numLevels || levelItems[level * 6 + LMAP_KIND_AGENT * 2 + 1] <= 0)
        return 0;
    const int result =
        AdvanceMapIterator(agentIter, levelItems[level * 6 + LMAP_KIND_AGENT * 2], levelItems[level * 6 + LMAP_KIND_AGENT * 2 + 1]);
    p = agents[agentIter];
    if (toScreen)
        ToFlatScreen(p);
    return result;
}

int cLevelMap::GetNextInfoPoint(int level, _tInfoArea& a, int toScreen)
{
    if (level < 0 || level >= numLevels || levelItems[level * 6 + LMAP_KIND_INFO * 2 + 1] <= 0)
        return 0;
    const int result =
        AdvanceMapIterator(infoIter, levelItems[level * 6 + LMAP_KIND_INFO * 2], levelItems[level * 6 + LMAP_KIND_INFO * 2 + 1]);
    const _tInfoArea& src = infos[infoIter];
    if (toScreen)
    {
        LevelMapCopyName(a.name, src.name);
        a.pos = src.pos;
        ToFlatScreen(a.pos);
    }
    else
        a = src;
    return result;
}

int cLevelMap::GetNextExitArea(int level, _tExitArea& a, int toScreen)
{
    if (level < 0 || level >= numLevels || levelItems[level * 6 + LMAP_KIND_EXIT * 2 + 1] <= 0)
        return 0;
    const int result =
        AdvanceMapIterator(exitIter, levelItems[level * 6 + LMAP_KIND_EXIT * 2], levelItems[level * 6 + LMAP_KIND_EXIT * 2 + 1]);
    a = exits[exitIter];
    if (toScreen)
        ToFlatScreen(a.pos);
    return result;
}

int cLevelMap::GetLevel(float y)
{
    // Both bounds are exclusive: with ranges 0 to 3 and 3 to 6 a height of exactly 3 belongs to no
    // level. Where ranges overlap, the lower index wins.
    for (int l = 0; l < numLevels; ++l)
        if (levelHeights[l * 2] < y && y < levelHeights[l * 2 + 1])
            return l;
    return -1;
}

void cLevelMap::SetStyle(_tLMapDefs& s)
{
    // The views read the colours at each Draw, so a new style needs no radar rebuild.
    memcpy(&style, &s, sizeof(style));
}

void cLevelMap::GetStyle(_tLMapDefs& s)
{
    memcpy(&s, &style, sizeof(style));
}
