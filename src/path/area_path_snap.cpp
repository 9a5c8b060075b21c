// Snapping world positions to the nearest walkable, unblocked cell, and
// straight walks over the cells.
#include <cfloat>
#include <cmath>

#include "core/guard.h"
#include "path/area_path_finder.h"

namespace {
// Rounds toward minus infinity (positions of a walk stay far inside int range).
inline int FloorInt(float v)
{
    // int() truncates toward zero, so one is taken off a negative value with a fraction: -2.5
    // gives -2 and then -3, while -3.0 stays -3.
    const int i = int(v);
    return i - (v < float(i) ? 1 : 0);
}

// One ring of cells round the start cell, as offsets, in the order that
// decides ties: the rows -n and +n from the middle outwards, then the
// columns -n and +n likewise (corners come twice).
template <class F>
bool VisitRing(int n, F&& visit)
{
    // Ring 0 is the start cell alone; the loops below would visit it four times.
    if (n == 0)
        return visit(0, 0);
    for (int side = -1; side <= 1; side += 2)
    {
        // Snap keeps the first of equal cells, so changing this order changes which cell a tie
        // picks. For n = 2 the row runs 0, -1, -2, 1, 2.
        for (int dx = 0; dx >= -n; --dx)
            if (!visit(dx, side * n))
                return false;
        for (int dx = 1; dx <= n; ++dx)
            if (!visit(dx, side * n))
                return false;
    }
    for (int side = -1; side <= 1; side += 2)
    {
        for (int dz = 0; dz >= -n; --dz)
            if (!visit(side * n, dz))
                return false;
        for (int dz = 1; dz <= n; ++dz)
            if (!visit(side * n, dz))
                return false;
    }
    return true;
}
}   // namespace

int cAreaPathFinder::GetAreaInfo(tVect3& pos, tAreaInfo& info)
{
    return Snap(pos, info, nullptr);
}

int cAreaPathFinder::GetAreaInfo(tVect3& pos, tAreaInfo& info, const tVect3& other)
{
    return Snap(pos, info, &other);
}

// Searches rings of cells round the start cell, one layer after another, for the nearest cell in
// x, z and height, all measured in cells. On success pos, info and m_cache describe that cell; on
// failure it returns 0 with info.layer at 255.
int cAreaPathFinder::Snap(tVect3& pos, tAreaInfo& info, const tVect3* other)
{
    GUARD_BEGIN("cAreaPathFinder::Snap");
    info.layer = 255;
    if (m_nX < 1 || m_nZ < 1)
        return 0;
    const float cell = m_fCell;
    // Cell i stands at m_vMin + i * cell, so half a cell is added to pick the nearest: with cells
    // of 2, an offset of 2.9 becomes 1.95 and so cell 1, which stands at 2.
    int sx = AreaTrunc((pos.x - m_vMin.x + cell / 2) / cell);
    int sz = AreaTrunc((pos.z - m_vMin.z + cell / 2) / cell);
    sx = sx < 0 ? 0 : (sx >= m_nX ? m_nX - 1 : sx);
    sz = sz < 0 ? 0 : (sz >= m_nZ ? m_nZ - 1 : sz);
    const float h = (pos.y - m_vMin.y) / cell;
    // From here x and z of pos are those of the start cell even if nothing is found, so a caller
    // that needs the old position keeps a copy, as GetValidPos does.
    pos.x = m_vMin.x + float(sx) * cell;
    pos.z = m_vMin.z + float(sz) * cell;
    float ox = 0.0f, oz = 0.0f, oh = 0.0f;
    if (other)
    {
        ox = float(AreaTrunc((other->x - m_vMin.x + cell / 2) / cell));
        oz = float(AreaTrunc((other->z - m_vMin.z + cell / 2) / cell));
        oh = (other->y - m_vMin.y) / cell;
    }
    float best = 16777215.0f, bestOther = FLT_MAX;
    int bx = 0, bz = 0, bLayer = 255, bArea = -1, bCell = -1;
    float bHeight = 0.0f;
    tAreaCache bRecord = m_cache;
    const int radius = m_nodeSearchRadius;
    // A cell of ring n is at least n away, so the rings stop once n * n reaches the best squared
    // distance: with best at 2, ring 2 (4) is not visited. With another end given, a ring that can
    // only tie is still visited, since o2 may decide. best carries over to the later layers and
    // narrows their search too.
    for (int layer = 0; layer < m_nLayers; ++layer)
        for (int n = 0; n <= radius && (float(n) * float(n) < best || (other && float(n) * float(n) == best)); ++n)
            VisitRing(n, [&](int dx, int dz) {
                const int x = sx + dx, z = sz + dz;
                int maskPos, cellIndex;
                const int area = CheckMask(x, z, layer, maskPos, cellIndex);
                if (area < 0)
                    return true;
                const float hc = FloorOf(maskPos);
                const float d2 = float(dx * dx + dz * dz) + (hc - h) * (hc - h);
                // The distance to the other end only decides between cells
                // equally near the position: summed with it, as the position
                // and the other end pulled together, both ends of a path
                // would snap toward its middle.
                const float o2 = other ? (float(x) - ox) * (float(x) - ox) + (float(z) - oz) * (float(z) - oz) +
                                             (hc - oh) * (hc - oh)
                                       : 0.0f;
                // BlockedNow is asked last, only for a cell that would win. The strict comparisons
                // leave a full tie with the cell found first, hence with the lower layer.
                if ((d2 < best || (d2 == best && o2 < bestOther)) && !BlockedNow(x, z, area))
                {
                    best = d2;
                    bestOther = o2;
                    bx = x;
                    bz = z;
                    bLayer = layer;
                    bArea = area;
                    bCell = cellIndex;
                    bHeight = hc;
                    // m_cache follows the cells being tested, so the winner's record is kept here
                    // and put back after the search.
                    bRecord = m_cache;
                }
                return true;
            });
    if (bLayer == 255)
        return 0;
    info.areaX = bx / m_nA;
    info.areaZ = bz / m_nA;
    info.x = bx;
    info.z = bz;
    info.layer = bLayer;
    info.cellIndex = bCell;
    info.areaIndex = bArea;
    pos = tVect3(float(bx) * cell + m_vMin.x, bHeight * cell + m_vMin.y, float(bz) * cell + m_vMin.z);
    m_cache = bRecord;
    PrepareBlockersOf(bArea);
    return 1;
    GUARD_END;
}

// Binary search for the records of one mask position. It reads the area in m_cache, so CheckMask
// must have run for that cell first, and the area's records must be sorted by maskPos. With
// positions 3, 7, 7, 9, a search for 7 sets first to the second record and returns 2.
int cAreaPathFinder::FindEdges(int maskPos, int& first) const
{
    const tArea& a = *m_cache.area;
    int lo = a.firstEdge, hi = a.firstEdge + a.edgeCount;   // first record at or after maskPos
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m_edges[mid].maskPos < maskPos)
            lo = mid + 1;
        else
            hi = mid;
    }
    first = lo;
    int end = lo;
    while (end < a.firstEdge + a.edgeCount && m_edges[end].maskPos == maskPos)
        ++end;
    return end - lo;
}

// Steps along the line cell by cell and returns the part of it that can be walked, 0 to 1. A walk
// of no length gives 1 without testing its cell.
float cAreaPathFinder::CheckSegment(int x0, int z0, int x1, int z1, int layer)
{
    GUARD_BEGIN("cAreaPathFinder::CheckSegment");
    const int dx = x1 - x0, dz = z1 - z0;
    if (!dx && !dz)
        return 1.0f;
    int steps;
    float sx, sz;
    // The longer axis moves exactly one cell per step and the other at most one, so each step
    // leads to one of the eight neighbours and the indices into kAreaDirOf stay 0 to 2.
    if (std::abs(dz) < std::abs(dx))
    {
        steps = std::abs(dx);
        sx = dx > 0 ? 1.0f : -1.0f;
        sz = float(dz) / float(steps);
    }
    else
    {
        steps = std::abs(dz);
        sz = dz > 0 ? 1.0f : -1.0f;
        sx = float(dx) / float(steps);
    }
    // Starting in the cell's middle spreads the side steps: for dx 4 and dz 2 from (0, 0), pz runs
    // 0.5, 1, 1.5, 2, 2.5, which gives rows 0, 1, 1, 2, 2.
    float px = float(x0) + 0.5f, pz = float(z0) + 0.5f;
    for (int i = 0; i <= steps; ++i)
    {
        // Floor, not truncation: a walk off the grid's low edge leaves it.
        const int cx = FloorInt(px), cz = FloorInt(pz);
        int maskPos, cellIndex;
        const int area = CheckMask(cx, cz, layer, maskPos, cellIndex);
        // Cell i cannot be entered, so the walk ends at the one before: with 4 steps and cell 3
        // blocked the result is 2 / 4.
        if (area < 0 || BlockedNow(cx, cz, area))
            return i == 0 ? 0.0f : float(i - 1) / float(steps);
        if (i == steps)
            return 1.0f;
        const float nx = px + sx, nz = pz + sz;
        const int dir = kAreaDirOf[FloorInt(nz) - cz + 1][FloorInt(nx) - cx + 1];
        int allowed = 0xFF;
        if (m_cache.area->edgeCount)
        {
            int first;
            const int count = FindEdges(maskPos, first);
            for (int k = first; k < first + count; ++k)
            {
                const tAreaEdge& e = m_edges[k];
                // A record of the same layer bars its directions; one of another layer that covers
                // this direction carries the walk over to that layer, where the next cell is
                // tested.
                if (e.layer == layer)
                    allowed &= ~e.dirs;
                else if (e.dirs & (1 << dir))
                {
                    layer = e.layer;
                    break;
                }
            }
        }
        // Here cell i itself was reached and only the way out is barred, so it counts in full.
        if (!(allowed & (1 << dir)))
            return float(i) / float(steps);
        px = nx;
        pz = nz;
    }
    return 1.0f;
    GUARD_END;
}

// The requester's own blocker is off during the search, as it would otherwise block the cells the
// requester stands on. Snap takes its radius from m_nodeSearchRadius, which keeps this value
// afterwards.
int cAreaPathFinder::SnapWithout(tVect3& pos, tAreaInfo& info, int ownBlocker, int radius)
{
    Disable(ownBlocker);
    m_nodeSearchRadius = radius;
    const int found = GetAreaInfo(pos, info);
    Enable(ownBlocker);
    return found;
}

float cAreaPathFinder::WalkWithout(int x, int z, int layer, const tVect3& offset, int ownBlocker)
{
    // Rounded to the nearest cell both ways (truncating v + 0.5 would make
    // an offset of -3 cells a walk of 2).
    const float fx = offset.x / m_fCell + 0.5f, fz = offset.z / m_fCell + 0.5f;
    // The bounds keep the conversion to int defined for huge offsets; a NaN fails the first
    // comparison and becomes the lower bound.
    const int dx = FloorInt(fx > -1.0e8f ? (fx < 1.0e8f ? fx : 1.0e8f) : -1.0e8f);
    const int dz = FloorInt(fz > -1.0e8f ? (fz < 1.0e8f ? fz : 1.0e8f) : -1.0e8f);
    Disable(ownBlocker);
    const float t = CheckSegment(x, z, x + dx, z + dz, layer);
    Enable(ownBlocker);
    // The length is that of the rounded offset: 3.4 cells of size 2 along x count as 3, so a free
    // walk gives 6. offset.y plays no part.
    return t * std::sqrt(float(dx) * m_fCell * float(dx) * m_fCell + float(dz) * m_fCell * float(dz) * m_fCell);
}

tVect3 cAreaPathFinder::GetValidPos(const tVect3& position, int ownBlocker)
{
    GUARD_BEGIN("cAreaPathFinder::GetValidPos");
    tVect3 snapped = position;
    tAreaInfo info;
    return SnapWithout(snapped, info, ownBlocker, 100) ? snapped : position;
    GUARD_END;
}

float cAreaPathFinder::WalkDist(const tVect3& from, const tVect3& offset, int ownBlocker)
{
    GUARD_BEGIN("cAreaPathFinder::WalkDist");
    // Written as a negated >= so that a NaN length also returns 0.
    if (!(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z) >= m_fCell))
        return 0.0f;
    tVect3 snapped = from;
    tAreaInfo info;
    if (!SnapWithout(snapped, info, ownBlocker, 4))
        return 0.0f;
    return WalkWithout(info.x, info.z, info.layer, offset, ownBlocker);
    GUARD_END;
}

tAreaCache* cAreaPathFinder::SetPosCache(const tVect3& position, int ownBlocker)
{
    GUARD_BEGIN("cAreaPathFinder::SetPosCache");
    tVect3 snapped = position;
    tAreaInfo info;
    if (!SnapWithout(snapped, info, ownBlocker, 4))
        return nullptr;
    // Filled in only after the snap, because Snap replaces the whole of m_cache. The returned
    // pointer is to this member, so the next successful call overwrites what it shows.
    m_cache.cellX = info.x;
    m_cache.cellZ = info.z;
    m_cache.ownBlocker = ownBlocker;
    m_cache.pos = snapped;
    m_nPosCacheLayer = info.layer;
    return &m_cache;
    GUARD_END;
}

float cAreaPathFinder::WalkDistCache(const tVect3& offset)
{
    GUARD_BEGIN("cAreaPathFinder::WalkDistCache");
    // A negative layer means that no position is cached.
    if (m_nPosCacheLayer < 0)
        return 0.0f;
    // Always from the cached cell's own layer, whatever moved the current area since.
    return WalkWithout(m_cache.cellX, m_cache.cellZ, m_nPosCacheLayer, offset, m_cache.ownBlocker);
    GUARD_END;
}
