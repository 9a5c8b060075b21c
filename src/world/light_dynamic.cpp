// Dynamic lights: the 64 slots entities take every frame, their placing
// (the surfaces a light reaches) and their light pass, a decal of vertex
// colours and a projected disc drawn over the world surfaces and the
// terrain triangles the light reaches.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/constants.h"
#include "render/render.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/light_pass.h"
#include "world/ray_flags.h"
#include "world/ray_hit_info.h"

namespace
{

// What a spot light's ray stops at: world, brushes, patches, models and the terrain.
constexpr int kDynLightRayMask = 0x107AB7;

// Takes alpha first. Channels are not clamped: LightColourByte keeps the low byte, so 1.0 gives
// 255 but 1.5 gives 382 and wraps to 126.
uint32_t DynLightArgb(float a, float r, float g, float b)
{
    return LightColourByte(a) << 24 | LightColourByte(r) << 16 | LightColourByte(g) << 8 | LightColourByte(b);
}

}   // namespace

// Only the count is reset; the light objects stay for reuse. Slot numbers handed out earlier must
// not be used after this.
void cLightEngine::ReleaseAllDynamicLights()
{
    m_nDynamic = 0;
}

// Hands out slots in rising order and returns -1 when all are taken. SetDynamicLight uses the slot
// as a plain index, so callers must test for -1 first.
int cLightEngine::AddDynamicLight(int type)
{
    GUARD_BEGIN("cLightEngine::AddDynamicLight");
    if (m_nDynamic >= LIGHT_DYNAMIC_SLOTS)
        return -1;
    const int slot = m_nDynamic++;
    m_pDynamic[slot]->m_nType = type;
    // Keeps a reused slot from drawing the surfaces of its previous light before it is placed.
    m_dynSurfCount[slot] = 0;
    return slot;
    GUARD_END;
}

void cLightEngine::SetDynamicLight(int slot, tVect3& pos, float radius, tColor& colour)
{
    GUARD_BEGIN("cLightEngine::SetDynamicLight");
    cDynamicLight& l = *m_pDynamic[slot];
    l.m_vPos = pos;
    l.m_fRange = radius;
    l.m_colour = colour;
    l.m_bound = tAABB(pos, radius);
    // For a point light the query volume is the light's own sphere, so box, centre and radius
    // simply repeat it.
    l.m_queryBox = l.m_bound;
    l.m_vQueryCentre = pos;
    l.m_fQueryRadius = radius;
    m_dynSurfCount[slot] = 0;
    if (m_pMap)
        m_pMap->LightSurfsInBound(l.m_queryBox, pos, m_dynSurfs[slot], m_dynSurfCount[slot], LIGHT_DYNAMIC_SURFS);
    GUARD_END;
}

void cLightEngine::SetDynamicLight(int slot, tVect3& pos, float range, tColor& colour, tVect3& dir, float inner,
                                   float outer)
{
    GUARD_BEGIN("cLightEngine::SetDynamicLight");
    cDynamicLight& l = *m_pDynamic[slot];
    l.m_vPos = pos;
    l.m_fRange = range;
    l.m_colour = colour;
    l.m_vDir = dir;
    l.m_fInner = inner;
    l.m_fOuter = outer;
    // Radius gained per unit of distance along the axis: a half angle of 45 degrees gives 1. The
    // two angles together must stay below 90 degrees for a positive radius.
    const float t = std::tan((inner + outer) * LIGHT_DEG2RAD);
    const tVect3 end = pos + dir * range;
    tVect3 hit = end;
    float d = range;
    tRayHitInfo info = {};
    // Finds where the axis meets the world, as the lit disc is centred there. Without a hit the
    // disc lies at full range.
    if (m_pMap && m_pMap->RayHit(pos, dir, range, info, kDynLightRayMask) == 1)
    {
        hit = info.point;
        // Distance along the axis, which needs dir to be a unit vector. A hit at 200 with a 45
        // degree cone gives a query radius of about 200.
        d = Dot(hit - pos, dir);
    }
    l.m_bound = tAABB(end, range);
    // Grows the box around the far end until it also contains the light's position.
    for (int k = 0; k < 3; ++k)
    {
        l.m_bound.min[k] = std::min(l.m_bound.min[k], pos[k]);
        l.m_bound.max[k] = std::max(l.m_bound.max[k], pos[k]);
    }
    l.m_vQueryCentre = hit;
    l.m_fQueryRadius = d * t;
    // Covers just the lit disc, unlike m_bound; surface search, view test and terrain search all
    // use this smaller box.
    l.m_queryBox = tAABB(hit, d * t);
    m_dynSurfCount[slot] = 0;
    if (m_pMap)
        m_pMap->LightSurfsInBound(l.m_queryBox, pos, m_dynSurfs[slot], m_dynSurfCount[slot], LIGHT_DYNAMIC_SURFS);
    GUARD_END;
}

void cLightEngine::DrawDynamicLight(int slot)
{
    GUARD_BEGIN("cLightEngine::DrawDynamicLight");
    if (!render || !m_pMap)
        return;
    const cDynamicLight& l = *m_pDynamic[slot];
    const _tPlane* planes = render->GetCameraPlanes();
    // One plane with the whole box in front of it is enough to put the light out of view.
    for (int k = 0; k < 6; ++k)
        if (l.m_queryBox.InFront(planes[k]))
            return;
    const int count = std::min(m_dynSurfCount[slot], int(LIGHT_DYNAMIC_SURFS));
    for (int i = 0; i < count; ++i)
        DrawDynamicLightSurface(l, m_dynSurfs[slot][i]);
    // Runs even when no surface was found, since the terrain is searched separately.
    DrawDynamicLightTerrain(l);
    GUARD_END;
}

void cLightEngine::DrawDynamicLightSurface(const cDynamicLight& l, int surface)
{
    cBspTree& world = *m_pMap;
    if (surface < 0 || surface >= world.m_nSurfs)
        return;
    const tSurfaceBsp& s = world.m_pSurfs[surface];
    if (s.numVerts <= 0 || s.numIndices < 3 || !s.verts || !s.indices)
        return;
    const _tPlane& plane = LightSurfPlane(world, surface);
    const tVect3& c = l.m_vQueryCentre;
    const float r = l.m_fQueryRadius;
    const float dist = Dot(c, plane.normal) - plane.d;
    const int point = l.m_nType == 0;
    // A point light must be in front of the surface; a spot's centre lies on what it hit, so
    // rounding may put it on either side. Passing means r is above |dist|, which keeps the
    // division and square root below valid.
    if (point ? !(dist > 0.0f && dist < r) : !(std::fabs(dist) < r))
        return;
    const float k = 1.0f - std::fabs(dist) / r;
    // Types 0, 1 and 2 pick axes 2, 0 and 1. The two cross products then give perpendicular
    // directions lying in the plane.
    const tVect3& a = axisVect[(plane.type + 2) % 3];
    const tVect3 an = Cross(a, plane.normal);
    // The plane cuts the query sphere in a disc, and q scales its diameter to 1. With r = 5 and
    // dist = 3 the disc radius is 4 and q is 1/8, so its edge falls at coordinates 0 and 1.
    const float q = 1.0f / (2.0f * std::sqrt(r * r - dist * dist));
    const tVect3 uAxis = Unit(an) * q, vAxis = Unit(Cross(plane.normal, an)) * q;
    auto uOf = [&](const tVect3& p) { return Dot(p - c, uAxis) + 0.5f; };
    auto vOf = [&](const tVect3& p) { return Dot(p - c, vAxis) + 0.5f; };
    if (point)
    {
        // Only a surface whose coordinates reach into the lit disc's square.
        float u0 = 1e30f, u1 = -1e30f, v0 = 1e30f, v1 = -1e30f;
        for (int i = 0; i < s.numVerts; ++i)
        {
            const float u = uOf(s.verts[i].pos), v = vOf(s.verts[i].pos);
            u0 = std::min(u0, u), u1 = std::max(u1, u);
            v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
        if (!(u1 > 0.0f && v1 > 0.0f && u0 < 1.0f && v0 < 1.0f))
            return;
    }
    const uint32_t spotColour = DynLightArgb(k, k * l.m_colour.r, k * l.m_colour.g, k * l.m_colour.b);
    auto makeVertex = [&](const tVXBsp& in, tVXColor& out) {
        uint32_t colour = spotColour;
        if (point)
        {
            tVect3 dir = l.m_vPos - in.pos;
            VectNor(dir);
            // Falloff k is shared by the whole surface; only the angle to the light varies by
            // vertex. Vertices facing away are clamped to 0, since a negative value would wrap to
            // a bright byte.
            const float sk = std::max(Dot(dir, in.normal), 0.0f) * k;
            colour = DynLightArgb(sk, sk * l.m_colour.r, sk * l.m_colour.g, sk * l.m_colour.b);
        }
        SetVertex(out, in.pos, colour, uOf(in.pos), vOf(in.pos));
    };
    render->SetShader(m_nDynamicShader);
    LightPushSurface(s, m_passVerts, m_passIndices, LIGHT_PASS_VERTS, makeVertex);
}

void cLightEngine::DrawDynamicLightTerrain(const cDynamicLight& l)
{
    tTerBuffer ter = {0, LIGHT_PASS_VERTS, 0, LIGHT_PASS_TER_INDICES, m_passTerVerts, m_passTerIndices};
    m_pMap->TerrainTrisInBound(l.m_queryBox, ter, 1);
    if (ter.vertexCount <= 0 || ter.indexCount < 3 || ter.vertexCount > LIGHT_PASS_VERTS ||
        ter.indexCount > LIGHT_PASS_TER_INDICES)
        return;
    // The whole batch is dropped if one index points outside the vertices returned.
    for (int i = 0; i < ter.indexCount; ++i)
        if (ter.indices[i] >= ter.vertexCount)
            return;
    const tVect3& c = l.m_vQueryCentre;
    const float r = l.m_fQueryRadius;
    if (!(r > 0.0f))
        return;
    for (int i = 0; i < ter.vertexCount; ++i)
    {
        tVect3 p = ter.verts[i];
        // Fades by height difference alone: r = 100 and a vertex 30 above or below the centre give
        // 0.7. Horizontal distance is left to the disc coordinates.
        const float f = std::max(1.0f - std::fabs(c.y - p.y) / r, 0.0f);
        const uint32_t colour = DynLightArgb(1.0f, f * l.m_colour.r, f * l.m_colour.g, f * l.m_colour.b);
        // Lifts the decal slightly so it does not coincide with the terrain triangles beneath it.
        // The coordinates use x and z only, so they are unaffected.
        p.y += 0.01f;
        SetVertex(m_passVerts[i], p, colour, Dot(p - c, xAxis) / (2.0f * r) + 0.5f,
                  Dot(p - c, zAxis) / (2.0f * r) + 0.5f);
    }
    render->SetShader(m_nDynamicShader);
    // The terrain's indices still fit because vertex i was written to position i of the pass
    // buffer.
    render->PushDynamicElements(m_passVerts, ter.vertexCount, ter.indices, ter.indexCount, RENDER_VERTEX_COLOR,
                                RENDER_PRIMITIVE_TRIANGLELIST, ter.indexCount / 3, 1);
}
