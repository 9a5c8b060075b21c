#pragma once
// What the waypoint grid asks of the world: ground rays, clear segments,
// the leaves touching a box, the leaves across a leaf's portals and a
// leaf's visibility row. The grid asks only through this seam, so hosts and
// tests may hand it any world; SetBSP gives it the adapter over cBspTree.
#include <cstdint>

#include "math/aabb.h"
#include "math/vector.h"

class cBspTree;

class cPathWorld
{
public:
    virtual ~cPathWorld() {}
    // Casts the segment start -> end (mask: what stops it): 1 hit, with the
    // hit point and the leaf holding it; 0 nothing hit; -1 the start lies
    // inside something solid; 2 a hit whose point the world cannot give.
    // hit is written only for 1; leaf is -1 unless the result is 1.
    virtual int RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf) = 0;
    // Non-zero when the segment a -> b is clear.
    virtual int Point2Point(const tVect3& a, const tVect3& b, int mask) = 0;
    // The leaves touching the box, at most max of them, into leafs: their number.
    virtual int LeafsInBound(const tAABB& box, int* leafs, int max) = 0;
    // The leaves on the other side of the leaf's portals, in portal order,
    // at most max: their number (0 for a leaf outside the world).
    virtual int LeafNeighbours(int leaf, int* leafs, int max) = 0;
    // The world's leaf count and the visibility row of a leaf (bit v of
    // byte v / 8, least significant first); null when there is none.
    virtual int LeafCount() = 0;
    virtual const uint8_t* LeafRow(int leaf) = 0;
};

// The world's own answers from the loaded map: its ray casts and segment
// tests (cBspTree::RayHit, cBspTree::Point2Point with the grid's mask),
// leaves, portals and visibility rows.
class cBspPathWorld : public cPathWorld
{
public:
    explicit cBspPathWorld(cBspTree* bsp) : m_bsp(bsp) {}
    int RayHit(const tVect3& start, const tVect3& end, int mask, tVect3& hit, int& leaf) override;
    int Point2Point(const tVect3& a, const tVect3& b, int mask) override;
    int LeafsInBound(const tAABB& box, int* leafs, int max) override;
    int LeafNeighbours(int leaf, int* leafs, int max) override;
    int LeafCount() override;
    const uint8_t* LeafRow(int leaf) override;

private:
    cBspTree* m_bsp;
};
