// The level map's flat and radar views, drawn with the renderer's 2-D lines.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "render/render.h"
#include "world/level_map.h"

namespace
{
// Draws one level of the map as lines, either as a flat window or as a radar turned with a
// heading. Both Draw methods frame the view, clip to it, walk the links of the level's points and
// set the clipping rectangle back to null before they finish. The flat view tests links against
// its window with PointRel and Drawable, and leaves its mapping behind for the marker accessors.
// The radar keeps its set-up, pointFlags and screenPoints between calls and rebuilds them when one
// of its view inputs changes.
const float kMapEdgeTolerance = 0.001f;

// Uses render unchecked; both Draw methods return before reaching this when it is null.
void MapLine(float ax, float ay, float bx, float by, unsigned colour)
{
    render->DrawLine2D(tVect2(ax, ay), tVect2(bx, by), colour);
}

// The frame of the view in the style's frame colour, then clipping to it.
void MapFrameAndClip(int x, int y, float w, float h, int frame, unsigned colour)
{
    const float x0 = float(x), y0 = float(y), x1 = float(x) + w, y1 = float(y) + h;
    if (frame)
    {
        MapLine(x0, y0, x1, y0, colour);
        MapLine(x1, y0, x1, y1, colour);
        MapLine(x1, y1, x0, y1, colour);
        MapLine(x0, y1, x0, y0, colour);
    }
    tRect<float> clip(x0, y0, x1, y1);
    render->SetClippingRect(&clip);
}
}   // namespace

char cLevelMap::PointRel(int i, float x0, float x1, float z0, float z1)
{
    // A bad index gives the same 0 as a point well inside, so the link test lets such a link
    // through.
    if (i < 0 || i >= numPoints)
        return 0;
    const tVect3& p = points[i];
    char code = 0;
    // The tolerance moves the edges inwards: with x1 = 100 a point at 99.9995 already gets bit 0,
    // so code 0 means clearly inside.
    if (p.x - x1 > -kMapEdgeTolerance)
        code |= 1;
    if (p.x - x0 < kMapEdgeTolerance)
        code |= 2;
    if (p.z - z1 > -kMapEdgeTolerance)
        code |= 4;
    if (p.z - z0 < kMapEdgeTolerance)
        code |= 8;
    return code;
}

int cLevelMap::Drawable(int i, float x0, float x1, float z0, float z1)
{
    GUARD_BEGIN("cLevelMap::Drawable");
    if (i < 0 || i >= numPoints)
        return 0;
    const tVect3& p = points[i];
    // Here the tolerance works outwards, opposite to PointRel: a point 0.0005 beyond x1 still
    // counts as inside although its edge code has bit 0.
    return (x0 - p.x < kMapEdgeTolerance && p.x - x1 < kMapEdgeTolerance && z0 - p.z < kMapEdgeTolerance && p.z - z1 < kMapEdgeTolerance) ? 1 : 0;
    GUARD_END;
    return 0;
}

int cLevelMap::Drawable(int i, int k, float x0, float x1, float z0, float z1)
{
    GUARD_BEGIN("cLevelMap::Drawable");
    const int b = PointRel(k, x0, x1, z0, z1);
    if (b == 0)
        return 1;
    const int a = PointRel(i, x0, x1, z0, z1);
    // Two ends beyond the same side cannot have the window between them. Codes 10 and 2 share the
    // left side and are rejected; codes 2 and 4 are kept even if the link only passes near the
    // corner, and clipping removes what falls outside.
    if ((a & 3) && (a & 3) == (b & 3))
        return 0;
    if ((a & 12) && (a & 12) == (b & 12))
        return 0;
    return 1;
    GUARD_END;
    return 0;
}

void cLevelMap::Draw(int x, int y, float w, float h, float cu, float cv, float hu, float hv, int level, int frame,
                     unsigned int, int mode)
{
    GUARD_BEGIN("cLevelMap::Draw");
    if (level < 0 || level >= numLevels || !render)
        return;
    MapFrameAndClip(x, y, w, h, frame, style.frameColor);
    const float x0 = origin.x + width * (cu - hu), x1 = origin.x + width * (cu + hu);
    const float z0 = origin.z + depth * (cv - hv), z1 = origin.z + depth * (cv + hv);
    flatLowX = x0;
    flatLowZ = z0;
    flatScreenX = x;
    flatScreenY = y;
    // Set here too because ToFlatScreen takes the view's height from radarScreenH.
    radarScreenW = w;
    radarScreenH = h;
    if (x1 == x0 || z1 == z0)
    {
        // An empty window has no scale: nothing to draw in it.
        flatPixelsX = flatPixelsZ = 0;
        render->SetClippingRect(nullptr);
        return;
    }
    // One pixel stays free on every side. With w = 102 and a window 200 units wide px is 0.5, so
    // x0 lands on x + 1, a point 50 units further on x + 26 and x1 on x + 101. sy subtracts from
    // the bottom edge because screen y grows downwards.
    const float px = (w - 2) / (x1 - x0), pz = (h - 2) / (z1 - z0);
    flatPixelsX = px;
    flatPixelsZ = pz;
    auto sx = [&](const tVect3& p) { return float(x) + 1 + px * (p.x - x0); };
    auto sy = [&](const tVect3& p) { return float(y) + h - 1 - pz * (p.z - z0); };
    const int first = levelFirstPoint[level], end = first + levelPointCount[level];
    for (int i = first; i < end; ++i)
    {
        const tVect3& p = points[i];
        // A point in the window has all its links drawn without a further test; otherwise each
        // link is tested by itself.
        const int all = Drawable(i, x0, x1, z0, z1);
        for (int l = pointFirstLink[i], n = 0; n < pointLinkCount[i]; ++n, ++l)
        {
            const int k = links[l];
            if (!all && !Drawable(i, k, x0, x1, z0, z1))
                continue;
            if (mode == 1)
                MapLine(sx(p), sy(p), sx(p) + 1, sy(p), style.lineColor);
            else
                MapLine(sx(p), sy(p), sx(points[k]), sy(points[k]), style.lineColor);
        }
    }
    render->SetClippingRect(nullptr);
    GUARD_END;
}

void cLevelMap::TransformMapPoints(int i, m4x4& turn, tVect3& centre, float halfW, float halfH, float scale)
{
    GUARD_BEGIN("cLevelMap::TransformMapPoints");
    if (i < 0 || i >= numPoints)
        return;
    const tVect3 v(points[i].x - centre.x, 0.0f, points[i].z - centre.z);
    // The mark keeps RadarScreen from computing the point again until the next rebuild clears it.
    pointFlags[i] |= 2;
    tVect3 s;
    VectMul4x4(v, turn, s);
    s.x = s.x * scale + halfW;
    s.z = (s.z * scale + halfH) * (render ? render->GetRatio() : 1.0f);
    screenPoints[i] = s;
    GUARD_END;
}

tVect3 cLevelMap::RadarScreen(int i, int x, int y, float h)
{
    // The set-up transforms only this level's points inside the circle. Far ends outside it or on
    // other levels are computed here on first use. The stored position leaves out x and y, so
    // moving the view on the screen needs no rebuild.
    if (!(pointFlags[i] & 2))
        TransformMapPoints(i, radarTurn, radarCentre, radarHalfW, radarHalfH, radarScale);
    const tVect3& s = screenPoints[i];
    return tVect3(float(x) + s.x, 0.0f, float(y) + h - 2 - s.z);
}

void cLevelMap::Draw(tVect3& heading, int x, int y, float w, float h, float cu, float cv, float zoom, int level,
                     int frame, unsigned int, int)
{
    GUARD_BEGIN("cLevelMap::Draw");
    if (level < 0 || level >= numLevels || !render)
        return;
    MapFrameAndClip(x, y, w, h, frame, style.frameColor);
    tVect3 dir(heading.x, 0.0f, heading.z);
    const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    if (len != 0.0f)
        dir *= 1.0f / len;
    const int first = levelFirstPoint[level], end = first + levelPointCount[level];
    // The heading is compared with the one of the last rebuild, not of the last call, so a slow
    // turn adds up until it passes the tolerance.
    if (level != radarLevel || zoom != radarZoom || cu != radarCentreU || cv != radarCentreV ||
        std::fabs(dir.x - radarHeading.x) > kMapEdgeTolerance || std::fabs(dir.z - radarHeading.z) > kMapEdgeTolerance ||
        w != radarScreenW || h != radarScreenH)
    {
        // The circle's radius on the map is matched to half the view's diagonal. With halfDiagSq
        // 2500 and zoom 0.5 the radius is 50; a view of 80 by 60 has a half diagonal of 50 as
        // well, so the scale is 1 pixel per unit. A zoom of 0 gives radius 0, and no links are
        // drawn.
        radarRadiusSq = (2 * zoom) * (2 * zoom) * halfDiagSq;
        radarHalfW = w * 0.5f;
        radarHalfH = h * 0.5f;
        radarHalfDiag = std::sqrt(radarHalfW * radarHalfW + radarHalfH * radarHalfH);
        radarScale = radarRadiusSq > 0.0f ? radarHalfDiag / std::sqrt(radarRadiusSq) : 0.0f;
        // For a heading along +x dir is (1, 0), and a point 10 units along +x from the centre
        // turns to x 0, z 10, straight up. Without a horizontal heading nothing is turned and +z
        // points up.
        if (len != 0.0f)
            radarTurn = m4x4(dir.z, 0, dir.x, 0, 0, 1, 0, 0, -dir.x, 0, dir.z, 0, 0, 0, 0, 1);
        else
            radarTurn = m4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        radarCentre = tVect3(origin.x + width * cu, 0.0f, origin.z + depth * cv);
        radarLevel = level;
        radarZoom = zoom;
        radarCentreU = cu;
        radarCentreV = cv;
        radarHeading = dir;
        radarScreenW = w;
        radarScreenH = h;
        // Marks of other levels' points are stale now too: a link may lead there.
        memset(pointFlags, 0, size_t(numPoints));
        for (int i = first; i < end; ++i)
        {
            const float dx = points[i].x - radarCentre.x, dz = points[i].z - radarCentre.z;
            if (dx * dx + dz * dz <= radarRadiusSq)
            {
                pointFlags[i] = 1;
                TransformMapPoints(i, radarTurn, radarCentre, radarHalfW, radarHalfH, radarScale);
            }
        }
    }
    if (radarRadiusSq > 0.0f)
    {
        for (int i = first; i < end; ++i)
        {
            const bool inside = pointFlags[i] & 1;
            for (int l = pointFirstLink[i], n = 0; n < pointLinkCount[i]; ++n, ++l)
            {
                const int k = links[l];
                bool draw = inside || (pointFlags[k] & 1);
                if (!draw)
                {
                    // Both ends outside: drawn when the link passes through the circle.
                    const float ax = points[i].x - radarCentre.x, az = points[i].z - radarCentre.z;
                    const float dx = points[k].x - points[i].x, dz = points[k].z - points[i].z;
                    const float length = std::sqrt(dx * dx + dz * dz);
                    if (length > 0.0f)
                    {
                        // t is the distance of the centre from the link's line, foot the distance
                        // along the link from i to the nearest point. With radius 50 and ends at
                        // (-60, 30) and (60, 30) from the centre, t is -30 and foot 60 of a length
                        // of 120, so the link is drawn.
                        const float t = (ax * dz - az * dx) / length;
                        const float foot = -(ax * dx + az * dz) / length;
                        if (t * t < radarRadiusSq && std::fabs(foot) < length)
                        {
                            draw = true;
                            linkFlags[l] |= 1;
                        }
                    }
                }
                if (!draw)
                    continue;
                const tVect3 a = RadarScreen(i, x, y, h), b = RadarScreen(k, x, y, h);
                MapLine(a.x, a.z, b.x, b.z, style.lineColor);
            }
        }
    }
    render->SetClippingRect(nullptr);
    GUARD_END;
}
