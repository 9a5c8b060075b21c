#pragma once
// cFXRayCells: what the world's ray cast answers for the first steps of a
// planned batch's births, learned a cell at a time. The births a plan moves
// only to learn whether their first step bounces (and so draws) are many
// and short; most start in the same few cells of the world, solid (the
// cast starts inside solid space) or empty (a cast that stays in the cell
// meets nothing). Those answers come from the cells (cBspTree::RayCell) and
// the rest are cast. Nothing of the world changes during a batch, so the
// cells hold for one batch; Begin forgets them.
#include "math/aabb.h"
#include "math/vector.h"

class cBspTree;

class cFXRayCells
{
public:
    // The cells of `world` for casts with `flags`, none learned yet.
    void Begin(cBspTree* world, int flags);
    // What RayHit(a, (b - a) / |b - a|, |b - a|, info, flags) answers: -1
    // (a lies inside solid space), 0 (nothing met, info untouched), or 1
    // when only the cast can tell. Asks the world about a's cell while it
    // lies in none learned, a bounded number of times per batch.
    int Known(const tVect3& a, const tVect3& b);

private:
    enum
    {
        kCells = 8,   // of each kind, the newest kept
        kAsks = 64    // world queries per batch
    };
    static int Holds(const tAABB& box, const tVect3& p)
    {
        return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
               p.z <= box.max.z;
    }

    cBspTree* m_pWorld = nullptr;
    int m_nFlags = 0;
    tAABB m_Solid[kCells];
    tAABB m_Empty[kCells];
    int m_nSolid = 0;
    int m_nEmpty = 0;
    int m_nAsks = 0;
};
