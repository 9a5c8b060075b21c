// The cells of the world a planned batch's first steps are answered from.
#include "fx/fx_ray_cells.h"

#include "core/guard.h"
#include "world/bsp_tree.h"

namespace
{
// Keeps the cells clear of the world's planes by more than the rounding of
// a cast's end point (start + length * direction, not the step's end).
const float kFXRayCellMargin = 0.01f;
}   // namespace

void cFXRayCells::Begin(cBspTree* world, int flags)
{
    m_pWorld = world;
    m_nFlags = flags;
    m_nSolid = m_nEmpty = m_nCrossings = m_nAsks = m_nCrossAsks = 0;
    m_fWidest = 0.0f;
}

int cFXRayCells::Known(const tVect3& a, const tVect3& b)
{
    GUARD_BEGIN("cFXRayCells::Known");
    for (int i = 0; i < m_nSolid && i < kCells; ++i)
        if (Holds(m_Solid[i], a))
            return -1;
    int inEmpty = 0;
    for (int i = 0; i < m_nEmpty && i < kCells; ++i)
        if (Holds(m_Empty[i], a))
        {
            if (Holds(m_Empty[i], b))
                return 0;
            inEmpty = 1;
        }
    if (inEmpty)
        return 1;
    const int r = Learn(a);
    if (r == 0)
        return Holds(m_Empty[(m_nEmpty - 1) % kCells], b) ? 0 : 1;
    return r;
    GUARD_END;
    return 1;
}

int cFXRayCells::AroundRest(const tVect3& c, float r, const tVect3& lo, const tVect3& hi)
{
    GUARD_BEGIN("cFXRayCells::AroundRest");
    if (!(r >= 0.0f && r <= 1e30f))
        return 1;
    // A cell holds every such cast when it holds both corners (cells are
    // boxes); the one that answers moves to the front of its kind.
    for (int ask = 0; ask < 2; ++ask)
    {
        for (int i = 1 - ask; i < m_nSolid && i < kCells; ++i)
            if (Holds(m_Solid[i], lo, hi))
            {
                Front(m_Solid, i);
                return -1;
            }
        for (int i = 1 - ask; i < m_nEmpty && i < kCells; ++i)
            if (Holds(m_Empty[i], lo, hi))
            {
                Front(m_Empty, i);
                return 0;
            }
        if (ask)
            return 1;
        for (int i = 0; i < m_nSolid && i < kCells; ++i)
            if (Holds(m_Solid[i], c))
                return 1;
        for (int i = 0; i < m_nEmpty && i < kCells; ++i)
            if (Holds(m_Empty[i], c))
                return 1;
        if (Learn(c) == 1)
            return 1;
    }
    return 1;
    GUARD_END;
    return 1;
}

int cFXRayCells::Learn(const tVect3& p)
{
    if (!m_pWorld || m_nAsks >= kAsks)
        return 1;
    ++m_nAsks;
    tAABB box;
    const int r = m_pWorld->RayCell(p, m_nFlags, kFXRayCellMargin, box);
    if (r == -1)
        m_Solid[m_nSolid++ % kCells] = box;
    else if (r == 0)
        m_Empty[m_nEmpty++ % kCells] = box;
    else
        return 1;
    const tVect3 side = box.max - box.min;
    const float shortest = 0.5f * (side.x < side.y ? (side.x < side.z ? side.x : side.z) : (side.y < side.z ? side.y : side.z));
    if (shortest > m_fWidest)
        m_fWidest = shortest;
    return r;
}

int cFXRayCells::LearnCrossing(const tVect3& a, const tVect3& b)
{
    if (!m_pWorld || m_nCrossAsks >= kAsks)
        return 0;
    ++m_nCrossAsks;
    tAABB from, to;
    if (!m_pWorld->RayCrossing(a, b, m_nFlags, kFXRayCellMargin, from, to))
        return 0;
    const int i = m_nCrossings++ % kCells;
    m_CrossFrom[i] = from;
    m_CrossTo[i] = to;
    return 1;
}
