// Drawing the grass: the grow point, culling 16 group boxes then tank
// boxes, sway of near tanks, far-to-near order.
#include "core/guard.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "world/terrain.h"
#include "world/terrain_grass.h"

void cTerrainGrass::Draw()
{
    GUARD_BEGIN("cTerrainGrass::Draw");
    // Time since the previous Draw call. It is taken before the tests below, so frames without
    // grass do not pile up into one large sway step.
    const float seconds = m_fClock - m_fLastDraw;
    m_fLastDraw = m_fClock;
    m_nDrawnTanks = 0;
    // Both callbacks run even when no grass is drawn, so paired state changes in them stay
    // balanced.
    if (m_pBeforeDraw)
        m_pBeforeDraw();
    if (m_bDrawGrass && render && m_pTerrain && m_nGrid > 0)
    {
        const cRenderCamera& camera = render->GetCamera();
        const tVect3 point = m_bUseCamera ? camera.GetPosition() : m_vCustomGrowPoint;
        const float gx = (point.x - m_pTerrain->origin.x) / m_pTerrain->scale.x;
        const float gz = (point.z - m_pTerrain->origin.z) / m_pTerrain->scale.z;
        const float n = float(m_pTerrain->size);
        // Off the terrain: nothing grows (the truncated grid cell lies below 0 or above N).
        if (gx > -1.0f && gz > -1.0f && gx < n + 1.0f && gz < n + 1.0f)
        {
            // Must come before culling: it moves the window, and the counts and bounds read below
            // belong to the new position.
            Update(point);
            m_sort.Clear();
            const tVect3& eye = camera.GetPosition();
            const tVect3& axis = camera.GetZAxis();
            // One corner choice, made from the octant of a view plane, serves every box in this
            // frame.
            const int* far = cRenderCamera::m_nBoxIndexes[0][camera.GetPlanes()[1].octant & 7];
            // Sway reaches a quarter of the window: 15 units for a size of 60.
            const float near = m_fSize * 0.25f;
            auto take = [&](int tank) {
                // Tanks without a sprite are neither swayed nor sorted.
                if (m_nCounts[tank] == 0)
                    return;
                const tAABB& box = m_bounds[tank];
                const tVect3 centre = (box.min + box.max) * 0.5f;
                if (Dot(centre - eye, axis) < near)
                    UpdateDynamicParameters(tank / 8, tank % 8, m_nCentreX, m_nCentreZ, seconds);
                const tVect3 corner(box.v(far[0]), box.v(far[1]), box.v(far[2]));
                const tVect3 d = corner - eye;
                // Squared distance orders the tanks just as the distance would, without a square
                // root.
                m_sort.Add(tank, Dot(d, d));
            };
            for (int g = 0; g < GRASS_GROUPS; ++g)
            {
                int mask = 0x3F;
                if (!camera.BoxInViewUCF(m_bounds[GRASS_TANKS + g], mask))
                    continue;
                for (int k = 0; k < 4; ++k)
                {
                    const int tank = m_nBoundIndex[4 * g + k];
                    int tankMask = 0x3F;
                    // A zero mask after the group test means no plane is left to check, so its
                    // four tanks are taken untested. Otherwise each tank is tested against all six
                    // planes.
                    if (mask == 0 || camera.BoxInViewUCF(m_bounds[tank], tankMask))
                        take(tank);
                }
            }
            // The bounds are inclusive; with nothing visible the range is 0 to -1.
            m_sort.Sort(0, m_sort.GetCount() - 1);
            for (int i = 0; i < m_sort.GetCount(); ++i)
            {
                const int tank = m_sort[i]->item;
                if (cRenderParticleTank* drawn = Tank(tank))
                    drawn->Draw(m_nShader);
            }
            m_nDrawnTanks = m_sort.GetCount();
            // Reset only after a drawn frame, so a custom point off the terrain stays set.
            m_bUseCamera = 1;
        }
    }
    if (m_pAfterDraw)
        m_pAfterDraw();
    GUARD_END;
}
