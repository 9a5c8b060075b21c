// Fake shadows on the terrain: footprints under boxes and circles drawn at
// once, and bounds projected along a light into fading textured triangles
// for the light engine. All of them write the world's shared shadow
// buffers from the start.
#include <algorithm>
#include <cmath>

#include "core/guard.h"
#include "math/shapes.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "world/clip_polygon.h"
#include "world/terrain.h"

namespace
{
enum
{
    // Tighter limits than the shared terrain buffers hold; CircleShadow passes them as capacities,
    // so a circle takes at most 128 vertices.
    CIRCLE_TER_VERTS = 128,
    CIRCLE_TER_INDICES = 256,
    // A convex polygon gains at most one point per cutting plane, so a triangle cut by eight
    // planes has at most 11 points.
    SHADOW_CLIP_POINTS = 256,          // points of one clipped polygon
    // One far plane, four sides and three faces of the bound. DirProjectWinding keeps one bit per
    // plane in a uint8_t, so more than eight need a wider code.
    WINDING_PLANES = 8,
    BOX_SHADOW_PLANES = 6,
    SHADOW_DEBUG_EDGES = 0x10,         // cBspTree::drawmode: outline the shadow triangles
};
const uint32_t kDebugEdgeColour = 0xFFFF0000u;
const float kProjectFlattest = -0.5f;   // a light never falls flatter than this slope
const float kDirShadowMaxDistance = 10.0f;

// Corners of each box face, and per corner the two face planes it grows
// along with its texture coordinate.
const int kFaceCorners[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {7, 3, 2, 6}, {0, 3, 7, 4}, {2, 1, 5, 6}};
// The planes of faces 2 and 3 are left out, as one of these is the lower face: growing then widens
// that face along its sides. Corner 0, for example, lies on faces 0, 2 and 4 and grows along 0 and
// 4.
const int kCornerPlanes[8][2] = {{0, 4}, {0, 5}, {0, 5}, {0, 4}, {1, 4}, {1, 5}, {1, 5}, {1, 4}};
const float kCornerUV[8][2] = {{1, 0}, {1, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}};

int ShadowAlphaByte(float alpha) { return std::clamp(int(alpha * 255.0f), 0, 255); }

// The normal need not have unit length as long as d is measured with the same normal, which is why
// callers pass Dot(n, point) beside an unscaled cross product. PLANE_GENERAL makes no claim that
// the normal is axial.
_tPlane ShadowClipPlane(const tVect3& normal, float d)
{
    _tPlane p;
    p.normal = normal;
    p.d = d;
    p.type = PLANE_GENERAL;
    p.octant = uint16_t(VectOct(normal));
    return p;
}

// Black with the given alpha; truncated, negative gives 0.
uint32_t ShadowColour(float alpha, int maxAlpha)
{
    const int a = alpha < 0.0f ? 0 : std::min(int(alpha), maxAlpha);
    return uint32_t(a) << 24;
}

// The largest n.p over the box (its corner farthest along n).
float ShadowFarthestAlong(const tVect3& n, const tAABB& b)
{
    // Each axis adds its own maximum, so no loop over eight corners is needed: n = (0, 1, 0) gives
    // max.y and n = (-1, 0, 0) gives -min.x.
    return n.x * (n.x >= 0.0f ? b.max.x : b.min.x) + n.y * (n.y >= 0.0f ? b.max.y : b.min.y) +
           n.z * (n.z >= 0.0f ? b.max.z : b.min.z);
}

// The light never falls flatter than kProjectFlattest.
void ShadowFlatten(tVect3& dir)
{
    if (dir.y <= kProjectFlattest)
        return;
    // The horizontal part is brought to length 1 first, so that -0.5 is a drop of 0.5 per unit
    // travelled. The second normalisation then leaves y at about -0.447, while the slope stays the
    // same.
    dir.y = 0.0f;
    VectNor(dir);
    dir.y = kProjectFlattest;
    VectNor(dir);
}

}   // namespace

// Without a terrain the world lays no shadow.
void cBspTree::TerrainTrisInBound(const tAABB& box, tTerBuffer& buf, int clip)
{
    // The counts are cleared before the terrain is asked, so without one the caller reads an empty
    // list and not old counts.
    buf.vertexCount = 0;
    buf.indexCount = 0;
    if (m_pTerrain)
        m_pTerrain->GetDrawTrisInBound(box, buf, clip);
}

void cBspTree::TerrainTrisInVolume(const tAABB& box, const _tPlane* planes, int numPlanes, tTerBuffer& buf, int clip)
{
    buf.vertexCount = 0;
    buf.indexCount = 0;
    if (m_pTerrain)
        m_pTerrain->GetDrawTrisInVolume(box, planes, numPlanes, buf, clip);
}

// Copies a terrain result into the shared shadow buffers, raised by lift. Returns the vertex
// count, or 0 when the result is empty, exceeds the shadow buffers or has an index past its
// vertices; callers take 0 as nothing to draw.
int cBspTree::TakeShadowTerrain(const tTerBuffer& ter, float lift)
{
    if (ter.vertexCount <= 0 || ter.indexCount <= 0 || ter.vertexCount > BSP_SHADOW_VERTS ||
        ter.indexCount > BSP_SHADOW_INDICES)
        return 0;
    // All indices are checked before anything is copied, so a refused result leaves the shadow
    // buffers as they were.
    for (int i = 0; i < ter.indexCount; ++i)
        if (ter.indices[i] >= ter.vertexCount)
            return 0;
    for (int i = 0; i < ter.vertexCount; ++i)
    {
        m_shadowVerts[i].pos = tVect3(ter.verts[i].x, ter.verts[i].y + lift, ter.verts[i].z);
        // Colour and texture coordinates are only placeholders here; BoxShadow and CircleShadow
        // set them for every vertex before drawing.
        m_shadowVerts[i].color = 0;
        m_shadowVerts[i].u = m_shadowVerts[i].v = 0.0f;
    }
    std::copy(ter.indices, ter.indices + ter.indexCount, m_shadowIndices);
    return ter.vertexCount;
}

void cBspTree::DrawShadowTris(int shader, int vertexCount, int indexCount)
{
    if (!render)
        return;
    render->SetShader(shader);
    render->PushDynamicElements(m_shadowVerts, vertexCount, m_shadowIndices, indexCount, RENDER_VERTEX_COLOR,
                                RENDER_PRIMITIVE_TRIANGLELIST, indexCount / 3, 1);
    if (!(drawmode & SHADOW_DEBUG_EDGES))
        return;
    for (int i = 0; i + 2 < indexCount; i += 3)
        for (int k = 0; k < 3; ++k)
            render->DrawLine3D(m_shadowVerts[m_shadowIndices[i + k]].pos,
                               m_shadowVerts[m_shadowIndices[i + (k + 1) % 3]].pos, kDebugEdgeColour);
}

void cBspTree::BoxShadow(const _tBox& box, float grow, float push, float depth, float alpha, int shader, float lift)
{
    GUARD_BEGIN("cBspTree::BoxShadow()");
    CountQuery(BSP_QUERY_BOX_SHADOW);
    // With the normal of plane 3 almost horizontal the box lies on its side, and neither face 2
    // nor face 3 can serve as the lower one.
    if (shader == -1 || std::fabs(box.planes[3].normal.y) < 0.01f)
        return;
    const int A = ShadowAlphaByte(alpha);
    // The lower limit also keeps the division by depth in the fade away from 0.
    depth = std::clamp(depth, 1.0f, 5.0f);
    // The lower face of the box.
    const int face = box.planes[3].normal.y >= 0.0f ? 2 : 3;
    tVect3 P[4];
    for (int i = 0; i < 4; ++i)
    {
        const int c = kFaceCorners[face][i];
        P[i] = box.corners[c];
        if (grow != 0.0f)
            P[i] = P[i] + (box.planes[kCornerPlanes[c][0]].normal + box.planes[kCornerPlanes[c][1]].normal) * grow;
        if (push != 0.0f)
            P[i] = P[i] + box.planes[face].normal * push;
    }
    // Starts inside out, so the first corner sets both ends on every axis.
    tAABB bound(tVect3(9999999.0f, 9999999.0f, 9999999.0f), tVect3(-9999999.0f, -9999999.0f, -9999999.0f));
    for (const tVect3& p : P)
        for (int k = 0; k < 3; ++k)
        {
            bound.min[k] = std::min(bound.min[k], p[k]);
            bound.max[k] = std::max(bound.max[k], p[k]);
        }
    // The volume reaches 1 above the highest corner and depth below the lowest: corners at y = 10
    // with depth 2 give 8 to 11. The extra height catches ground that rises through the lower
    // face.
    bound.max.y += 1.0f;
    bound.min.y -= depth;
    // A point is inside where n.p <= d for every plane: the top, a vertical plane through each
    // edge of the face, then the bottom.
    _tPlane planes[BOX_SHADOW_PLANES];
    planes[0] = ShadowClipPlane(tVect3(0, 1, 0), bound.max.y);
    for (int i = 0; i < 4; ++i)
    {
        const tVect3 n = Cross(P[i] - P[(i + 1) % 4], tVect3(0, -1, 0));
        planes[1 + i] = ShadowClipPlane(n, Dot(n, P[i]));
    }
    planes[5] = ShadowClipPlane(tVect3(0, -1, 0), -bound.min.y);
    // The initialiser follows tTerBuffer, where each count stands before its capacity; tTriBuffer
    // has both capacities first.
    tTerBuffer ter = {0, BSP_SHADOW_VERTS, 0, BSP_SHADOW_INDICES, m_shadowTerVerts, m_shadowTerIndices};
    TerrainTrisInVolume(bound, planes, BOX_SHADOW_PLANES, ter, 1);
    const int numVerts = TakeShadowTerrain(ter, lift);
    if (numVerts == 0)
        return;
    // Texture coordinates: the map of the x-z plane that takes the face's
    // corners to their table coordinates.
    const int c0 = kFaceCorners[face][0], c1 = kFaceCorners[face][1], c2 = kFaceCorners[face][2];
    // The edges from corner 2 to corners 0 and 1 are the basis of the map. det is 0 when the face
    // is seen edge-on from above, and then no map exists.
    const float dx = P[0].x - P[2].x, dz = P[0].z - P[2].z, ex = P[1].x - P[2].x, ez = P[1].z - P[2].z;
    const float det = dx * ez - ex * dz;
    if (det == 0.0f)
        return;
    const float au = kCornerUV[c0][0] - kCornerUV[c2][0], av = kCornerUV[c0][1] - kCornerUV[c2][1];
    const float bu = kCornerUV[c1][0] - kCornerUV[c2][0], bv = kCornerUV[c1][1] - kCornerUV[c2][1];
    const float bottom = bound.min.y;
    for (int i = 0; i < numVerts; ++i)
    {
        tVXColor& v = m_shadowVerts[i];
        const float wx = v.pos.x - P[0].x, wz = v.pos.z - P[0].z;
        // Solves w = s * d + t * e for the offset w from corner 0. At corner 2, w is -d, so s = -1
        // and t = 0; on face 2 that turns (1, 0) into (0, 1), the table entry of corner 5.
        const float s = (ez * wx - ex * wz) / det, t = (dx * wz - dz * wx) / det;
        v.u = kCornerUV[c0][0] + s * au + t * bu;
        v.v = kCornerUV[c0][1] + s * av + t * bv;
        // Full alpha from depth above the bottom upwards, fading to 0 at the bottom. With A = 127,
        // depth 2 and bottom 8, a vertex at y = 9 gets 63. The height already includes lift.
        v.color = ShadowColour(float(A) / depth * (v.pos.y - bottom), A);
    }
    DrawShadowTris(shader, numVerts, ter.indexCount);
    GUARD_END;
}

void cBspTree::CircleShadow(const tVect3& centre, float radius, float depth, float alpha, int shader, float lift)
{
    GUARD_BEGIN("cBspTree::CircleShadow()");
    CountQuery(BSP_QUERY_CIRCLE_SHADOW);
    if (shader == -1)
        return;
    const int A = ShadowAlphaByte(alpha);
    depth = std::clamp(depth, 1.0f, 5.0f);
    // The box ends 0.3 above the centre, so ground slightly higher than the centre still takes the
    // shadow.
    const tAABB box(centre.x - radius, centre.y - depth, centre.z - radius, centre.x + radius, centre.y + 0.3f,
                    centre.z + radius);
    tTerBuffer ter = {0, CIRCLE_TER_VERTS, 0, CIRCLE_TER_INDICES, m_shadowTerVerts, m_shadowTerIndices};
    TerrainTrisInBound(box, ter, 1);
    const int numVerts = TakeShadowTerrain(ter, lift);
    const float w = box.max.x - box.min.x, h = box.max.z - box.min.z;
    // A radius of 0 or less ends here, before w and h are divided by.
    if (numVerts == 0 || w <= 0.0f || h <= 0.0f)
        return;
    for (int i = 0; i < numVerts; ++i)
    {
        tVXColor& v = m_shadowVerts[i];
        // The texture spans the whole square around the centre; nothing here cuts the triangles to
        // a circle, so the round outline has to come from the texture.
        v.u = (v.pos.x - box.min.x) / w;
        v.v = (v.pos.z - box.min.z) / h;
        // The fade is 0 at depth below the centre and reaches A at the centre's height;
        // ShadowColour caps whatever lies above.
        v.color = ShadowColour((v.pos.y - box.min.y) * float(A) / depth, A);
    }
    DrawShadowTris(shader, numVerts, ter.indexCount);
    GUARD_END;
}

namespace
{
// What DirShadow and PointShadowFake share: the placement from the
// direction and the bound, and the winding with its texture axes.
struct tShadowFrame
{
    tVect3 n;         // towards the light
    float top;        // the caster's top plane n.p = top
    tVect3 U, V;      // texture axes
    float ou, ov;     // texture offsets
    // Order: +v -u, +v +u, -v +u, -v -u about the centre. DirProjectWinding takes the facing of
    // the winding from the first three, so the order matters.
    tVect3 R[4];      // the winding
};

// Sets the light engine's placement in data and the matching winding in f. The winding is a
// rectangle on the top plane, just large enough to cover the bound as seen along dir. Expects dir
// at unit length.
void PlaceShadow(const tVect3& dir, const tAABB& bound, tShadowData& data, tShadowFrame& f)
{
    const tVect3 c = (bound.min + bound.max) * 0.5f;
    f.n = -dir;
    f.top = ShadowFarthestAlong(f.n, bound);
    const float nn = Dot(f.n, f.n);
    // Moves the middle along n until n.P equals top; dividing by nn keeps this right for any
    // length of n, and a zero direction leaves the middle in place.
    const tVect3 P = nn > 0.0f ? c + f.n * ((f.top - Dot(f.n, c)) / nn) : c;
    // A light straight down has no horizontal part: the x axis stands across it.
    tVect3 h(dir.x, 0.0f, dir.z);
    if (!VectNor(h))
        h = tVect3(0.0f, 0.0f, 1.0f);
    const tVect3 u = Cross(h, tVect3(0, 1, 0));
    const tVect3 v = Cross(dir, u);
    // The box is symmetric about c, so the farthest reach on one side is the half extent on both.
    const float hu = ShadowFarthestAlong(u, bound) - Dot(u, c);
    const float hv = ShadowFarthestAlong(v, bound) - Dot(v, c);
    data.centre = P;
    data.uAxis = u;
    data.vAxis = v;
    data.dir = dir;
    data.uSize = 2.0f * hu;
    data.vSize = 2.0f * hv;
    f.R[0] = P + v * hv - u * hu;
    f.R[1] = P + v * hv + u * hu;
    f.R[2] = P - v * hv + u * hu;
    f.R[3] = P - v * hv - u * hu;
    // A flat bound spreads no texture across its missing extent.
    f.U = hu > 0.0f ? u / (2.0f * hu) : tVect3(0, 0, 0);
    f.V = hv > 0.0f ? -v / (2.0f * hv) : tVect3(0, 0, 0);
    // U and V are perpendicular to n, so only -R[0] counts in the offsets. The winding's corners
    // R[0] to R[3] thus get (0, 0), (1, 0), (1, 1) and (0, 1).
    const tVect3 o = f.n * f.top - f.R[0];
    f.ou = Dot(f.U, o);
    f.ov = Dot(f.V, o);
}

// Clears the counts, so a call that returns early still hands back an empty list. The triangles
// live in the world's shared buffers and last only until the next shadow writes there.
void BeginShadowTris(tShadowData& data, tVXColor* verts, uint16_t* indices)
{
    data.tris.vertexCapacity = BSP_SHADOW_VERTS;
    data.tris.indexCapacity = BSP_SHADOW_INDICES;
    data.tris.vertexCount = 0;
    data.tris.indexCount = 0;
    data.tris.verts = verts;
    data.tris.indices = indices;
}

// Alpha from a (clamped to 0..255) and the texture coordinates of every vertex.
template <class AlphaFn>
void ShadeShadowTris(tShadowData& data, const tShadowFrame& f, AlphaFn&& alphaOf)
{
    for (int i = 0; i < data.tris.vertexCount; ++i)
    {
        tVXColor& v = data.tris.verts[i];
        const int a = std::clamp(int(alphaOf(v.pos)), 0, 255);
        v.color = uint32_t(a) << 24;
        v.u = Dot(v.pos, f.U) + f.ou;
        v.v = Dot(v.pos, f.V) + f.ov;
    }
}
}   // namespace

void cBspTree::DirShadow(tVect3 dir, float distance, tColor, const tAABB& bound, tShadowData& data, int project,
                         float strength, float lift)
{
    GUARD_BEGIN("cBspTree::DirShadow()");
    CountQuery(BSP_QUERY_DIR_SHADOW);
    // The list is reset and the placement filled in before project is looked at, so data is usable
    // without triangles too.
    BeginShadowTris(data, m_shadowVerts, m_shadowIndices);
    ShadowFlatten(dir);
    tShadowFrame f;
    PlaceShadow(dir, bound, data, f);
    if (!project)
        return;
    distance = std::min(distance, kDirShadowMaxDistance);
    // Written as a negated test so that NaN is turned away as well.
    if (!(distance > 0.0f))
        return;
    DirProjectWinding(dir, f.R, distance, bound, data.tris, lift);
    const float s = std::clamp(strength, 0.0f, 1.0f);
    ShadeShadowTris(data, f, [&](const tVect3& x) {
        // Strongest on the caster's top plane, 0 at distance beyond it. With distance 10 and full
        // strength, a point 5 past the plane gets 5 * 192 / 10 = 96.
        return (Dot(f.n, x) - (f.top - distance)) * s * 192.0f / distance;
    });
    GUARD_END;
}

void cBspTree::PointShadowFake(tVect3 light, float distance, tColor, const tAABB& bound, tShadowData& data,
                               int project, float lift)
{
    GUARD_BEGIN("cBspTree::PointShadowFake()");
    CountQuery(BSP_QUERY_POINT_SHADOW_FAKE);
    BeginShadowTris(data, m_shadowVerts, m_shadowIndices);
    const tVect3 c = (bound.min + bound.max) * 0.5f;
    // The point light is treated as a parallel one, shining from the light through the middle of
    // the bound.
    tVect3 dir = c - light;
    VectNor(dir);
    const float bottom = bound.min.y;
    // A light 0.3 or more below the bottom matches neither branch, so its direction stays as it is
    // and may point upwards.
    if (light.y > bottom)
        ShadowFlatten(dir);
    else if (light.y > bottom - 0.3f)
    {
        // Level with the bottom it points 0.2 down; 0.3 lower it keeps its own slope.
        dir.y = (light.y - bottom) * -3.3333333f * (dir.y + 0.2f) - 0.2f;
        VectNor(dir);
    }
    tShadowFrame f;
    PlaceShadow(dir, bound, data, f);
    if (!project)
        return;
    // What is left of the light's range once it has reached the top plane: a light 3 before the
    // plane with distance 10 leaves 7.
    const float reach = distance - (Dot(f.n, light) - f.top);
    if (!(reach > 0.0f) || !(distance > 0.0f))
        return;
    DirProjectWinding(dir, f.R, reach, bound, data.tris, lift);
    // The fade ends on the far plane but is scaled by the whole distance, so a farther light also
    // gives a weaker shadow: with reach 7 of 10 the top plane gets 7 * 255 / 10, or 178, and not
    // 255.
    const float floor = Dot(f.n, data.centre + dir * reach);
    ShadeShadowTris(data, f, [&](const tVect3& x) { return (Dot(f.n, x) - floor) * 255.0f / distance; });
    GUARD_END;
}

// Sweeps the winding R along dir, cuts the terrain to the resulting prism and appends the pieces
// to tris. Colours and texture coordinates are left at 0 for ShadeShadowTris. The caller must have
// set the capacities and counts in tris.
void cBspTree::DirProjectWinding(const tVect3& dir, const tVect3* R, float distance, const tAABB& bound,
                                 tTriBuffer& tris, float lift)
{
    _tPlane wp;
    MakePlane(R[0], R[1], R[2], wp);
    const tVect3 m = wp.normal;
    const float md = Dot(m, dir);
    // A winding turned away from the light casts nothing.
    if (md > 0.0f)
        return;
    _tPlane planes[WINDING_PLANES];
    // The far plane, parallel to the winding and distance behind it. As in BoxShadow, inside is
    // n.p <= d.
    planes[0] = ShadowClipPlane(-m, distance - wp.d);
    for (int i = 0; i < 4; ++i)
    {
        // Each side plane holds one edge of the winding and the light direction.
        const tVect3 n = Cross(R[i] - R[(i + 1) % 4], dir);
        planes[1 + i] = ShadowClipPlane(n, Dot(n, R[i]));
    }
    // These keep terrain from lying before the bound on any axis. For a falling light the y plane
    // keeps only points at or below bound.max.y, so ground above the caster is not darkened.
    for (int k = 0; k < 3; ++k)
    {
        tVect3 e(0, 0, 0);
        e[k] = 1.0f;
        planes[5 + k] = dir[k] >= 0.0f ? ShadowClipPlane(-e, -bound.min[k]) : ShadowClipPlane(e, bound.max[k]);
    }
    // The query box: from the bound's corner nearest along dir over the
    // winding carried onto the far plane.
    tAABB q;
    for (int k = 0; k < 3; ++k)
        q.min[k] = q.max[k] = dir[k] >= 0.0f ? bound.min[k] : bound.max[k];
    if (md != 0.0f)
        for (int i = 0; i < 4; ++i)
        {
            // A step t along dir changes the distance to the winding's plane by t * md, so
            // -distance / md lands exactly on the far plane; for a winding square to the light md
            // is -1 and the step is distance.
            const tVect3 p = R[i] + dir * (-distance / md);
            for (int k = 0; k < 3; ++k)
            {
                q.min[k] = std::min(q.min[k], p[k]);
                q.max[k] = std::max(q.max[k], p[k]);
            }
        }
    tTerBuffer ter = {0, BSP_SHADOW_VERTS, 0, BSP_SHADOW_INDICES, m_shadowTerVerts, m_shadowTerIndices};
    // Clipping is off here, as the loop below cuts the triangles itself.
    TerrainTrisInBound(q, ter, 0);
    if (ter.vertexCount <= 0 || ter.indexCount <= 0)
        return;
    // Bounds the codes array on the stack; triangles that use a vertex past this limit are skipped
    // below.
    const int numVerts = std::min(ter.vertexCount, int(BSP_SHADOW_VERTS));
    uint8_t codes[BSP_SHADOW_VERTS];
    for (int i = 0; i < numVerts; ++i)
    {
        int code = 0;
        // Bit p is set for a vertex on or outside plane p.
        for (int p = 0; p < WINDING_PLANES; ++p)
            if (Dot(planes[p].normal, ter.verts[i]) - planes[p].d >= 0.0f)
                code |= 1 << p;
        codes[i] = uint8_t(code);
    }
    tVect3 poly[2][SHADOW_CLIP_POINTS];
    const int numIndices = std::min(ter.indexCount, int(BSP_SHADOW_INDICES));
    for (int t = 0; t + 2 < numIndices; t += 3)
    {
        const int i0 = ter.indices[t], i1 = ter.indices[t + 1], i2 = ter.indices[t + 2];
        if (i0 >= numVerts || i1 >= numVerts || i2 >= numVerts)
            continue;
        // All three corners on or beyond one plane: no area can be left inside.
        if (codes[i0] & codes[i1] & codes[i2])
            continue;
        // Only planes with a corner on or beyond them can change the triangle; the rest are
        // skipped.
        const int cut = codes[i0] | codes[i1] | codes[i2];
        int k = 3, cur = 0;
        poly[0][0] = ter.verts[i0];
        poly[0][1] = ter.verts[i1];
        poly[0][2] = ter.verts[i2];
        for (int p = 0; p < WINDING_PLANES && k >= 3; ++p)
            if (cut & (1 << p))
            {
                // The two arrays take turns as source and target, so cur names the latest polygon
                // after each cut.
                k = ClipPolygonToPlane(poly[cur], k, planes[p].normal, planes[p].d, poly[cur ^ 1], SHADOW_CLIP_POINTS);
                cur ^= 1;
            }
        if (k < 3)
            continue;
        // A polygon is added whole or not at all. When it does not fit, the work stops and the
        // triangles already written stay valid.
        if (tris.vertexCount + k > tris.vertexCapacity || tris.indexCount + (k - 2) * 3 > tris.indexCapacity)
            return;
        const int base = tris.vertexCount;
        for (int i = 0; i < k; ++i)
        {
            tVXColor& v = tris.verts[base + i];
            v.pos = tVect3(poly[cur][i].x, poly[cur][i].y + lift, poly[cur][i].z);
            v.color = 0;
            v.u = v.v = 0.0f;
        }
        // A fan around the first point: five points from base 10 give (10, 11, 12), (10, 12, 13)
        // and (10, 13, 14), the (k - 2) * 3 indices checked above.
        for (int i = 0; i + 2 < k; ++i)
        {
            tris.indices[tris.indexCount++] = uint16_t(base);
            tris.indices[tris.indexCount++] = uint16_t(base + i + 1);
            tris.indices[tris.indexCount++] = uint16_t(base + i + 2);
        }
        tris.vertexCount += k;
    }
}
