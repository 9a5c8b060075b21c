#pragma once
// cFXRayCells: what the world's ray cast answers for the first steps of a
// planned batch's births, learned a cell at a time. The births a plan moves
// only to learn whether their first step bounces (and so draws) are many
// and short; most start in the same few cells of the world, solid (the
// cast starts inside solid space) or empty (a cast that stays in the cell
// meets nothing). Those answers come from the cells (cBspTree::RayCell) and
// the rest are cast. A birth whose step is bounded before it is made is
// answered for the whole cube its step may cover (Around), so that it need
// not be moved at all. A step that leaves its empty leaf straight into
// solid space (a birth just over the floor, falling) surely bounces: pairs
// of cells learned from such casts tell it (Meets). Nothing of the world
// changes during a batch, so the cells hold for one batch; Begin forgets
// them.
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
    // What RayHit answers for every cast that starts and ends within r of
    // c along each axis, when the cells tell one answer for them all: -1
    // (every start lies inside solid space), 0 (nothing met), else 1.
    // Learns c's cell as Known learns a's. The cell of each kind that
    // answered last is tried first, here.
    int Around(const tVect3& c, float r)
    {
        const tVect3 lo(c.x - r, c.y - r, c.z - r), hi(c.x + r, c.y + r, c.z + r);
        if (m_nSolid && Holds(m_Solid[0], lo, hi))
            return -1;
        if (m_nEmpty && Holds(m_Empty[0], lo, hi))
            return 0;
        return AroundRest(c, r, lo, hi);
    }
    // Whether a reach r may fit in a cell learned so far (none learned yet:
    // it may).
    int MayHold(float r) const { return !(m_nSolid + m_nEmpty) || r <= m_fWidest; }
    // 1 when RayHit(a, (b - a) / |b - a|, |b - a|, info, flags) surely
    // answers a hit on the world itself (a cast from an empty leaf straight
    // into solid space: a bounce, never an entity or a start inside), else
    // 0: a pair of cells learned from such casts holds a and b. Learns the
    // pair for a and b, within the batch's asks, when none does.
    int Meets(const tVect3& a, const tVect3& b)
    {
        for (int i = 0; i < m_nCrossings && i < kCells; ++i)
            if (Holds(m_CrossFrom[i], a) & Holds(m_CrossTo[i], b))
                return 1;
        return LearnCrossing(a, b);
    }

private:
    // Around past the first cells.
    int AroundRest(const tVect3& c, float r, const tVect3& lo, const tVect3& hi);
    // Asks the world about p's cell (one of the batch's asks) and keeps the
    // box: RayCell's answer, 1 when nothing was learned.
    int Learn(const tVect3& p);
    // Asks the world about the cast from a to b (as many asks per batch as
    // for cells) and keeps the pair of cells when it crosses as Meets tells.
    int LearnCrossing(const tVect3& a, const tVect3& b);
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

    // The box holds lo and hi (lo <= hi), and so all between (no branch
    // per axis: the answer is seldom the same twice running).
    static int Holds(const tAABB& box, const tVect3& lo, const tVect3& hi)
    {
        return (lo.x >= box.min.x) & (lo.y >= box.min.y) & (lo.z >= box.min.z) & (hi.x <= box.max.x) &
               (hi.y <= box.max.y) & (hi.z <= box.max.z);
    }
    // Cell i of a kind changes places with the first.
    static void Front(tAABB* cells, int i)
    {
        if (i == 0)
            return;
        const tAABB first = cells[0];
        cells[0] = cells[i];
        cells[i] = first;
    }

    cBspTree* m_pWorld = nullptr;
    int m_nFlags = 0;
    tAABB m_Solid[kCells];
    tAABB m_Empty[kCells];
    // Pairs of cells: every cast from the first to the second meets the world.
    tAABB m_CrossFrom[kCells];
    tAABB m_CrossTo[kCells];
    int m_nSolid = 0;
    int m_nEmpty = 0;
    int m_nCrossings = 0;
    int m_nAsks = 0;
    int m_nCrossAsks = 0;
    // The largest half of a learned cell's shortest side.
    float m_fWidest = 0.0f;
};
