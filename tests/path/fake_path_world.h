#pragma once
// A small world for the waypoint grid's tests and benchmark: a floor at
// height 0 with holes, wall boxes, one leaf per room along x.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "path/path_world.h"
#include "path_grid_gen.h"

// Rooms of width `roomWidth` along x from 0; leaf r is room r. Floors
// cover x in [0, rooms * roomWidth), z in [0, depth) except the holes.
class cFakePathWorld : public cPathWorld
{
public:
    struct tRect
    {
        float x0, z0, x1, z1;
        bool Holds(float x, float z) const { return x >= x0 && x < x1 && z >= z0 && z < z1; }
    };
    int rooms = 1;
    float roomWidth = 1.0f, depth = 1.0f;
    std::vector<tRect> holes;
    std::vector<tAABB> walls;
    // Visibility rows per leaf (one byte each: at most 8 leaves); empty: every leaf sees every leaf.
    std::vector<uint8_t> rows;
    int rays = 0, segments = 0;

    int LeafAt(float x) const
    {
        const int r = int(x / roomWidth);
        return x >= 0.0f && r < rooms ? r : -1;
    }
    int RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf) override
    {
        ++rays;
        leaf = -1;
        const int r = LeafAt(start.x);
        if (r < 0 || start.z < 0.0f || start.z >= depth || start.y < 0.0f || end.y > 0.0f)
            return 0;
        for (const tRect& h : holes)
            if (h.Holds(start.x, start.z))
                return 0;
        hit = tVect3(start.x, 0.0f, start.z);
        leaf = r;
        return 1;
    }
    int Point2Point(const tVect3& a, const tVect3& b, int mask) override
    {
        ++segments;
        for (const tAABB& w : walls)
            if (SegmentHitsBox(a, b, w))
                return 0;
        return 1;
    }
    int LeafsInBound(const tAABB& box, int* leafs, int max) override
    {
        int n = 0;
        for (int r = 0; r < rooms && n < max; ++r)
            if (float(r) * roomWidth <= box.max.x && box.min.x <= float(r + 1) * roomWidth)
                leafs[n++] = r;
        return n;
    }
    int LeafNeighbours(int leaf, int* leafs, int max) override
    {
        int n = 0;
        if (leaf < 0 || leaf >= rooms)
            return 0;
        if (leaf > 0 && n < max)
            leafs[n++] = leaf - 1;
        if (leaf + 1 < rooms && n < max)
            leafs[n++] = leaf + 1;
        return n;
    }
    int LeafCount() override { return rooms; }
    const uint8_t* LeafRow(int leaf) override
    {
        static const uint8_t all = 0xFF;
        return rows.empty() ? &all : &rows[size_t(leaf)];
    }

    // Slab test of the segment against the box.
    static bool SegmentHitsBox(const tVect3& a, const tVect3& b, const tAABB& w)
    {
        float t0 = 0.0f, t1 = 1.0f;
        const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
        const float lo[3] = {w.min.x, w.min.y, w.min.z}, hi[3] = {w.max.x, w.max.y, w.max.z};
        for (int k = 0; k < 3; ++k)
        {
            const float d = pb[k] - pa[k];
            if (d == 0.0f)
            {
                if (pa[k] < lo[k] || pa[k] > hi[k])
                    return false;
                continue;
            }
            float ta = (lo[k] - pa[k]) / d, tb = (hi[k] - pa[k]) / d;
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
            if (t0 > t1)
                return false;
        }
        return true;
    }
};

// The fake world of a WaypointRooms level: floors under every room.
inline void MatchRooms(cFakePathWorld& world, const tWaypointLevel& level)
{
    world.rooms = int(level.leafFirst.size());
    world.roomWidth = level.roomWidth;
    world.depth = level.roomWidth;
}
