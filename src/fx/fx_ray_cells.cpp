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
    m_nSolid = m_nEmpty = m_nAsks = 0;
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
    if (inEmpty || !m_pWorld || m_nAsks >= kAsks)
        return 1;
    ++m_nAsks;
    tAABB box;
    const int r = m_pWorld->RayCell(a, m_nFlags, kFXRayCellMargin, box);
    if (r == -1)
    {
        m_Solid[m_nSolid++ % kCells] = box;
        return -1;
    }
    if (r == 0)
    {
        m_Empty[m_nEmpty++ % kCells] = box;
        return Holds(box, b) ? 0 : 1;
    }
    return 1;
    GUARD_END;
    return 1;
}
