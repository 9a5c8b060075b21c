// Surface colours for the effects (see the header: light maps are not
// sampled yet).
#include "world/bsp_surface_color.h"

#include "world/bsp_tree.h"

unsigned int BspGetSurfaceColor(const cBspTree* tree, int surface, const tVect3&)
{
    if (!tree || surface < 0 || surface >= tree->m_nSurfs)
        return 0;
    return 0x00FFFFFFu;
}
