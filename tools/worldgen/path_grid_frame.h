#pragma once
// The generator's maps stand with z up (their floors face +z), while
// waypoint data keep the engine's y up: WorldGenWaypoints writes a cell's x,
// y, z as the data's x, z, y. This seam hands the waypoint grid such a map
// in the grid's own frame by swapping y and z on the way in and out of the
// world's answers (a ray straight down the grid's y is one down the map's
// z). A host that shrinks and moves the grid (cPathGrid::Scale, then an
// offset on every node) gives the same scale and offset:
// grid point = swap(map point) * scale + offset.
//
//   cBspPathWorld bsp(&world);
//   cWorldGenPathFrame frame(&bsp);
//   grid.SetWorld(&frame);
#include "path/path_world.h"

class cWorldGenPathFrame : public cPathWorld
{
public:
    explicit cWorldGenPathFrame(cPathWorld* map, float scale = 1.0f, const tVect3& offset = tVect3(0.0f, 0.0f, 0.0f))
        : m_map(map), m_scale(scale), m_offset(offset)
    {
    }

    static tVect3 Swap(const tVect3& p) { return tVect3(p.x, p.z, p.y); }
    // Grid point to map point and back.
    tVect3 ToMap(const tVect3& p) const { return Swap((p - m_offset) * (1.0f / m_scale)); }
    tVect3 ToGrid(const tVect3& p) const { return Swap(p) * m_scale + m_offset; }

    int RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf) override
    {
        tVect3 at;
        const int result = m_map->RayHit(ToMap(start), ToMap(end), mask, at, leaf);
        if (result == 1)
            hit = ToGrid(at);
        return result;
    }
    int Point2Point(const tVect3& a, const tVect3& b, int mask) override
    {
        return m_map->Point2Point(ToMap(a), ToMap(b), mask);
    }
    int LeafsInBound(const tAABB& box, int* leafs, int max) override
    {
        // A positive scale keeps the corners' order; the swap keeps each axis's.
        return m_map->LeafsInBound(tAABB(ToMap(box.min), ToMap(box.max)), leafs, max);
    }
    int LeafNeighbours(int leaf, int* leafs, int max) override { return m_map->LeafNeighbours(leaf, leafs, max); }
    int LeafCount() override { return m_map->LeafCount(); }
    const uint8_t* LeafRow(int leaf) override { return m_map->LeafRow(leaf); }

private:
    cPathWorld* m_map;
    float m_scale;
    tVect3 m_offset;
};
