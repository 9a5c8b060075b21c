// The light-map colour of a world surface at a point.
#include "core/guard.h"
#include "world/bsp_tree.h"

void cBspTree::GetSurfaceColor(int surface, const tVect3& p, unsigned int& colour) const
{
    GUARD_BEGIN("cBspTree::GetSurfaceColor");
    colour = 0xFFFFFFFFu;
    if (surface < 0 || surface >= m_nSurfs || !m_pSurfInfo || !m_pLightmapInfos || !m_pLightmapPixels)
        return;
    const tLightmapInfo& lm = m_pSurfInfo[surface].lightmap;
    if (lm.first < 0)
        return;
    const int index = lm.first + lm.current;
    if (index >= m_nLightmapInfos)
        return;
    const tBspLightmapPlacement& pl = m_pLightmapInfos[index];
    const int w = m_nLightmapWidth, h = m_nLightmapHeight;
    if (pl.page < 0 || pl.page >= m_nLightmapPages || w <= 0 || h <= 0 || !m_pLightmapPixels[pl.page])
        return;
    const tVect3 d = p - pl.origin;
    // A point beside the placement reads the nearest pixel of the page,
    // never outside it.
    const float fs = Dot(d, pl.s) * float(w), ft = Dot(d, pl.t) * float(h);
    const int s = fs < 0.0f ? 0 : fs >= float(w) ? w - 1 : int(fs);
    const int t = ft < 0.0f ? 0 : ft >= float(h) ? h - 1 : int(ft);
    colour = m_pLightmapPixels[pl.page][t * w + s] & 0x00FFFFFFu;
    GUARD_END;
}
