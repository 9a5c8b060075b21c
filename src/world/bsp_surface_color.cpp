// Surface colours for the effects: the world's light-map colour, with the
// effects' answer for a surface that is not there.
#include "world/bsp_surface_color.h"

#include "world/bsp_tree.h"

unsigned int BspGetSurfaceColor(const cBspTree* tree, int surface, const tVect3& point)
{
    if (!tree || surface < 0 || surface >= tree->m_nSurfs)
        return 0;
    unsigned int colour = 0;
    tree->GetSurfaceColor(surface, point, colour);
    return colour & 0x00FFFFFFu;
}
