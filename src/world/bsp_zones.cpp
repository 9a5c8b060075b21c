// Zone portals and mirrors: the open bit of a portal, the view volume seen
// through a portal (its box first, then its polygon clipped in fixed
// buffers), and a pass drawn with the camera reflected in a mirror portal.
#include <cmath>

#include "core/debug_system.h"
#include "core/guard.h"
#include "math/constants.h"
#include "render/render.h"
#include "world/bsp_tree.h"

namespace
{

// Narrows a view volume to what a portal shows and redraws the world as seen in a mirror. In both,
// a point is inside a plane when n.p - d <= 0. ClipZoner cuts the portal's four corners by the
// volume and spans new planes from the eye through the remaining edges. DrawMirror reflects the
// camera and the volume in the mirror's plane, runs Draw with them and puts the camera back.
enum
{
    CLIP_POINTS = 32,   // room of each clipping buffer
};

// Moves p through the plane by twice its signed distance, which needs a unit n. With n = (0,0,1)
// and d = 2, z = 5 becomes 5 - 2 * 3 = -1.
tVect3 Reflect(const tVect3& p, const tVect3& n, float d) { return p - n * (2.0f * (Dot(n, p) - d)); }

}  // namespace

// Changes the open bit alone and keeps the other flags; an index out of range is ignored.
void cBspTree::SetZonePortalState(int portal, int open)
{
    if (portal < 0 || portal >= m_nZonePortals)
        return;
    if (open)
        m_pZonePortals[portal].flags |= ZONE_PORTAL_OPEN;
    else
        m_pZonePortals[portal].flags &= ~uint32_t(ZONE_PORTAL_OPEN);
}

// Returns 1 with the narrowed volume in out, or 0 with out untouched when nothing of the portal
// remains. The volume is read completely before out is written.
int cBspTree::ClipZoner(const tVect3& eye, const tFrustrum& volume, tBspZonerGroup& portal, int reversed,
                        tFrustrum& out)
{
    const tAABB& box = portal.bound;
    const int planes = volume.numPlanes < 0 ? 0 : volume.numPlanes > BSP_FRUSTUM_PLANES ? BSP_FRUSTUM_PLANES : volume.numPlanes;
    int cut[BSP_FRUSTUM_PLANES];
    int numCut = 0;
    for (int i = 0; i < planes; ++i)
    {
        const _tPlane& p = volume.planes[i];
        // The octant of the plane's normal picks the box corner lying least far along it. If even
        // that corner is not inside, the whole box is out and no polygon work is needed.
        const int* nc = boxxx[p.octant & 7][0];
        if (Dot(p.normal, tVect3(box.v(nc[0]), box.v(nc[1]), box.v(nc[2]))) >= p.d)
            return 0;
    }
    for (int i = 0; i < planes; ++i)
    {
        const _tPlane& p = volume.planes[i];
        // The opposite corner: if it is inside too, the plane cannot cut the portal and is left
        // out of the clipping.
        const int* fc = boxxx[p.octant & 7][1];
        if (Dot(p.normal, tVect3(box.v(fc[0]), box.v(fc[1]), box.v(fc[2]))) > p.d)
            cut[numCut++] = i;
    }
    tVect3 buffers[2][CLIP_POINTS];
    int count = 4;
    for (int k = 0; k < 4; ++k)
        buffers[0][k] = portal.corners[k];
    // The two buffers swap roles after every plane, so the polygon being read is never
    // overwritten.
    int current = 0;
    for (int c = 0; c < numCut; ++c)
    {
        const _tPlane& p = volume.planes[cut[c]];
        const tVect3* in = buffers[current];
        tVect3* outPts = buffers[current ^ 1];
        int n = 0;
        // Every emission checks the room left: a polygon that would need
        // more points than a buffer holds is refused.
        auto emit = [&](const tVect3& v) {
            if (n >= CLIP_POINTS)
                return 0;
            outPts[n++] = v;
            return 1;
        };
        for (int i = 0; i < count; ++i)
        {
            const tVect3& a = in[i];
            const tVect3& b = in[(i + 1) % count];
            const float u = Dot(p.normal, a) - p.d, r = Dot(p.normal, b) - p.d;
            // An edge coming in adds its crossing point. With u = 3 and r = -1 the factor is 3 /
            // 4, three quarters of the way from a to b. The strict signs keep a corner lying on
            // the plane from being emitted twice.
            if (u > 0.0f && r < 0.0f && !emit(a + (b - a) * (u / (u - r))))
                return 0;
            if (u <= 0.0f)
            {
                if (!emit(a))
                    return 0;
                // An edge going out adds its crossing after a, which keeps the points in order: u
                // = -1 and r = 3 give -1 / -4 = 0.25.
                if (u < 0.0f && r > 0.0f && !emit(a + (b - a) * (u / (u - r))))
                    return 0;
            }
        }
        // Fewer than three points enclose no area, so nothing is seen through the portal.
        if (n < 3)
            return 0;
        count = n;
        current ^= 1;
    }
    const tVect3* poly = buffers[current];
    out.numPlanes = count;
    for (int i = 0; i < count; ++i)
    {
        const tVect3 a = poly[i] - eye, b = poly[(i + 1) % count] - eye;
        _tPlane& pl = out.planes[i];
        // The plane holds the eye and one polygon edge. Swapping the operands flips the normal, so
        // reversed must match the side the portal is viewed from for the inside to stay at n.p <=
        // d. The normal is not scaled to unit length.
        pl.normal = reversed ? Cross(b, a) : Cross(a, b);
        pl.d = Dot(pl.normal, eye);
        pl.type = PLANE_GENERAL;
        pl.octant = uint16_t(VectOct(pl.normal));
    }
    if (drawZonePortals)
        for (int i = 0; i < count; ++i)
            AddDebugLine(poly[i], poly[(i + 1) % count], 0xFFFFFFFFu);
    return 1;
}

// Returns 1 after drawing, or 0 before the camera is touched.
int cBspTree::DrawMirror(tFrustrum& volume, tBspZonerGroup& mirror, int zone, int depth, float value)
{
    GUARD_BEGIN("DrawMirror()");
    // Only depth -1 is drawn, as pass depth 0: no other depth has a draw record.
    if (depth != -1 || !render || mirror.plane < 0 || mirror.plane >= m_nPlanes)
        return 0;
    const tVect3 n = m_pPlanes[mirror.plane].normal;
    const float d = m_pPlanes[mirror.plane].d;
    const cRenderCamera saved = render->GetCamera();
    cRenderCamera reflected = saved;
    m4x4 reflection = i4x4;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            reflection.m[r][c] -= 2.0f * n[r] * n[c];
    m4x4 posRot;
    Mul4x4(saved.GetInvViewMatrix(), reflection, posRot);
    const tVect3 eye = Reflect(saved.GetPosition(), n, d);
    // The product above treats only the rotation correctly for a plane away from the origin, so
    // the position row is replaced by the reflected eye.
    posRot.m[3][0] = eye.x;
    posRot.m[3][1] = eye.y;
    posRot.m[3][2] = eye.z;
    reflected.SetPosRot(posRot);
    render->SetCamera(reflected);

    tFrustrum mirrored;
    const int planes = volume.numPlanes < 0 ? 0 : volume.numPlanes > BSP_FRUSTUM_PLANES ? BSP_FRUSTUM_PLANES : volume.numPlanes;
    mirrored.numPlanes = planes;
    for (int i = 0; i < planes; ++i)
    {
        const _tPlane& p = volume.planes[i];
        _tPlane& q = mirrored.planes[i];
        const float len = VectLen(p.normal);
        // Volumes from ClipZoner have unscaled normals. Dividing normal and d by the length keeps
        // the same plane: length 2 with d = 6 becomes length 1 with d = 3, making pn * pd a point
        // on it.
        const tVect3 pn = len > 0.0f ? p.normal * (1.0f / len) : p.normal;
        const float pd = len > 0.0f ? p.d / len : p.d;
        const tVect3 point = Reflect(pn * pd, n, d);
        // A normal is a direction, so it is mirrored without the plane's d; the new distance comes
        // from the mirrored point.
        q.normal = pn - n * (2.0f * Dot(pn, n));
        q.d = Dot(q.normal, point);
        q.type = PLANE_GENERAL;
        q.octant = uint16_t(VectOct(q.normal));
    }
    int leafs[BSP_MIRROR_LEAFS];
    int numLeafs = mirror.numLeafs;
    if (numLeafs > BSP_MIRROR_LEAFS)
    {
        if (!m_bMirrorLeafsWarned)
            cDebugSystem::SendToLog(CH_BSP, "DrawMirror(): mirror sees %d leafs, only the first %d are drawn\n",
                                    numLeafs, int(BSP_MIRROR_LEAFS));
        // The flag keeps the message from being logged on every pass.
        m_bMirrorLeafsWarned = 1;
        numLeafs = BSP_MIRROR_LEAFS;
    }
    int taken = 0;
    for (int k = 0; k < numLeafs; ++k)
    {
        const int entry = mirror.firstEntry + k;
        if (entry < m_nZoneLinks)
            leafs[taken++] = m_pZoneLinks[entry].leaf;
    }
    Draw(depth + 1, value, &mirrored, zone, taken, leafs);
    // Later drawing must see the original camera again.
    render->SetCamera(saved);
    return 1;
    GUARD_END;
}

void cBspTree::DrawZones()
{
    GUARD_BEGIN("cBspTree::DrawZones");
    // The earlier setting is put back after the draw, so portals are forced on for this pass only.
    const int saved = usePortals;
    usePortals = 1;
    Draw(0, 0.0f, nullptr, -1, 0, nullptr);
    usePortals = saved;
    GUARD_END;
}
