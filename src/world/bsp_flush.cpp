// The flush of a marked draw record: draw calls in the fixed order the
// rest of the engine relies on (sky, terrain, opaque surfaces, opaque
// entities, static models, the sun, entity lights and shadows, translucent
// surfaces, the after-entity callback, water models, translucent entities,
// rain, grass, debug), the surface walk in shader order with its lazy
// light-map switch, the sky box and the bending of bushes.
#include <cstring>

#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "model/model_manager.h"
#include "model/model_static.h"
#include "render/render.h"
#include "render/render_interface.h"
#include "world/bsp_tree.h"

namespace
{

int PostProcessOn() { return renderInterface && renderInterface->GetConfig().bPostProcess == 1; }

// Dereferences render without a test, so it must only run after Flush has checked it. When the
// renderer reports no pipeline parameter the call does nothing.
void SetPipelineValue8(int v)
{
    if (render->GetPipelineParam())
        render->SetPipelineValue(8, v);
}

}  // namespace

// Bit 0 of drawmode gates every numbered step except the last one. The lists in the record and the
// marks in surfBits must already be filled; this method only sorts one entity list and draws.
void cBspTree::Flush(tBspFlush& record)
{
    GUARD_BEGIN("cBspTree::Flush()");
    // Every step below uses render, so without one nothing runs, the debug layer included.
    if (!render)
        return;
    if (drawmode & 1)
    {
        // 1. Entity lights and shadows prepared.
        if (drawEnts)
        {
            for (int i = 0; i < record.numEnts; ++i)
                record.ents[i]->PrecacheDynamicLight();
            // Flag 0x10 is tested here and again in step 9, so DrawShadow runs for the entities
            // whose shadow was prepared in this loop.
            for (int i = 0; i < record.numEnts; ++i)
                if (record.ents[i]->GetRFlags() & 0x10)
                    record.ents[i]->PrecacheShadow();
        }
        // 2. Sky.
        if (drawSky)
        {
            const tDrawGroup& sky = m_drawGroups[BSP_DRAW_GROUP_SKY];
            // The two skies exclude each other: the sky box when showSky is set, otherwise the
            // level's own sky surfaces if the group holds any.
            if (showSky)
                FlushSky(record);
            else if (sky.count > 0)
                FlushSurfs(record, sky.first, sky.first + sky.count);
        }
        // 3.
        render->Flush();
        // 4. Terrain, main pass only.
        if (m_pTerrain && drawTerrain && m_nDrawDepth == 0)
            TerrainFlush();
        // 5. Opaque surfaces.
        const tDrawGroup& solid = m_drawGroups[BSP_DRAW_GROUP_SOLID];
        if (solid.count > 0)
            FlushSurfs(record, solid.first, solid.first + solid.count);
        render->Flush();
        // 6. Opaque entities.
        if (drawEnts)
            for (int i = 0; i < record.sorts[0].GetCount(); ++i)
                record.sorts[0][i]->item->Draw();
        // 7. Static models: bushes bent, solid ones, then blended ones back to front.
        if (drawModels)
        {
            // BendBush sets the rotation and scale of the instance, so it has to run before the
            // loops that draw the models.
            if (m_nBushes > 0 && m_pBushes)
                for (int i = 0; i < record.numModels; ++i)
                    if (record.models[i].flags & MODEL_PLACE_BUSH)
                        BendBush(record.models[i]);
            // A placement with neither flag is drawn here, a blended one in the loop below and a
            // water one in step 12. AfterLoad gives a placement at most one of the two flags,
            // which keeps it from being drawn in two stages.
            for (int i = 0; i < record.numModels; ++i)
                if (!(record.models[i].flags & (MODEL_PLACE_BLENDED | MODEL_PLACE_WATER)))
                    DrawStaticModel(record.models[i].index, record.models[i].flags);
            // Flushed between the two loops, so solid meshes still held by the manager go out
            // before the blended ones.
            if (modelManager)
                modelManager->FlushMeshes();
            // The reverse walk gives back to front only while the record lists its models near to
            // far.
            for (int i = record.numModels - 1; i >= 0; --i)
                if (record.models[i].flags & MODEL_PLACE_BLENDED)
                    DrawStaticModel(record.models[i].index, record.models[i].flags);
            if (modelManager)
                modelManager->FlushMeshes();
        }
        // 8. The sun.
        if (m_pSun)
            m_pSun->Draw();
        render->Flush();
        // 9. Entity dynamic lights and shadows.
        if (drawEnts)
        {
            for (int i = 0; i < record.numEnts; ++i)
                record.ents[i]->DrawDynamicLight();
            for (int i = 0; i < record.numEnts; ++i)
                if (record.ents[i]->GetRFlags() & 0x10)
                    record.ents[i]->DrawShadow();
        }
        render->Flush();
        // 10. Translucent surfaces.
        const tDrawGroup& blended = m_drawGroups[BSP_DRAW_GROUP_BLENDED];
        if (blended.count > 0)
            FlushSurfs(record, blended.first, blended.first + blended.count);
        render->Flush();
        // 11. The host's callback.
        if (m_pfnAfterEntity && drawAfterEtity)
            m_pfnAfterEntity();
        // 12. Water models back to front; twice with post-processing (value 8 on, then off).
        const int post = PostProcessOn();
        // The mesh flush belongs inside the lambda: the meshes of the first pass must go out
        // before value 8 is switched back for the second.
        auto drawWater = [&]() {
            for (int i = record.numModels - 1; i >= 0; --i)
                if (record.models[i].flags & MODEL_PLACE_WATER)
                    DrawStaticModel(record.models[i].index, record.models[i].flags);
            if (modelManager)
                modelManager->FlushMeshes();
        };
        // Without post-processing value 8 is not touched and the water is drawn once.
        if (post)
            SetPipelineValue8(1);
        if (drawModels)
            drawWater();
        if (post)
        {
            // Reset even when drawModels is off, otherwise the 1 set above would stay in force for
            // the steps that follow.
            SetPipelineValue8(0);
            if (drawModels)
                drawWater();
        }
        // 13. Translucent entities: by depth far to near, then the unsorted ones.
        if (drawEnts)
        {
            cSort<cObjEntity*, BSP_FLUSH_ENTS>& sorted = record.sorts[1];
            // With no entries this is Sort(0, -1), so it relies on Sort accepting an empty range.
            sorted.Sort(0, sorted.GetCount() - 1);
            for (int i = 0; i < sorted.GetCount(); ++i)
                sorted[i]->item->Draw();
            for (int i = 0; i < record.sorts[2].GetCount(); ++i)
                record.sorts[2][i]->item->Draw();
        }
        // 14. Rain, grass.
        if (m_pRain && drawRain)
            RainFlush();
        if (m_pGrass && drawGrass)
            GrassFlush();
    }
    // 15. The debug layer, always.
    FlushDebug(record);
    GUARD_END;
}

// Draws one placement; one whose model could not be instanced has a null instance and is passed
// over. The index is not range checked, so it must come from the record.
void cBspTree::DrawStaticModel(int placement, int flags)
{
    if (cModelStatic* model = m_pStaticModels[placement].instance)
        model->Draw(flags & 1);
}

// Draws the marked surfaces whose draw position lies in first to end - 1. LoadWorldShaders lays
// positions out in shader order, so walking the bits upwards meets surfaces of one shader together
// and keeps SetShader calls few.
void cBspTree::FlushSurfs(tBspFlush& record, int first, int end)
{
    GUARD_BEGIN("cBspTree::FlushSurfs");
    // A range that is empty or runs past the surfaces is refused whole. The first test also
    // ensures that end - 1 below is a valid position.
    if (first >= end || first < 0 || end > m_nSurfs || !record.surfBits)
        return;
    uint32_t* bits = record.surfBits;
    // Positions are packed 32 to a word: the range 40 to 70 gives w0 = 40 >> 5 = 1 and w1 = 69 >>
    // 5 = 2.
    const int w0 = first >> 5, w1 = (end - 1) >> 5;
    // Only the range's own bits: the neighbours in the end words are kept aside.
    const uint32_t keep0 = bits[w0], keep1 = bits[w1];
    bits[w0] &= ~0u << (first & 31);
    // For the range 40 to 70 the first word loses bits 0 to 7 and the last keeps bits 0 to 5. An
    // end on a word boundary needs the separate case, because the shifted mask would be zero there
    // and drop the whole word.
    bits[w1] &= (end & 31) ? ~(~0u << (end & 31)) : ~0u;
    // -1 is a real value for both (no shader, no light map), so the trackers start at -2 to force
    // SetShader on the first surface.
    int shader = -2, lightmap = -2;
    int decalSurfs[BSP_FLUSH_DECAL_SURFS];
    int numDecalSurfs = 0;
    const int lightmapShader = m_shaderHandles[2];
    for (int w = w0; w <= w1; ++w)
    {
        // Works on a copy of the word and clears its lowest set bit each turn: with bits 3 and 5
        // set it visits 3, then 5. Bit 5 of word 2 is position 69.
        for (uint32_t word = bits[w]; word; word &= word - 1)
        {
            const int slot = (w << 5) + __builtin_ctz(word);
            const int si = m_pSurfOrder[slot];
            tSurfaceBsp& s = m_pSurfs[si];
            // The light-map variant asked for, applied once when next drawn.
            if (s.flags & SURF_LIGHTMAP_CHANGED)
            {
                // Cleared before the range test, so a request that points outside the table is
                // dropped instead of being tried again on each flush.
                s.flags &= ~uint32_t(SURF_LIGHTMAP_CHANGED);
                tLightmapInfo& lm = m_pSurfInfo[si].lightmap;
                const int b = lm.first, from = b + lm.current, to = b + lm.requested;
                if (b >= 0 && from < m_nLightmapInfos && to < m_nLightmapInfos)
                {
                    // The vertices hold coordinates already placed on the page, so they move by
                    // the difference of the two placements: from u 0.25 to u 0.75 adds 0.5.
                    // lm.current must follow, or the next switch would start from the wrong
                    // placement.
                    const float du = m_pLightmapInfos[to].u - m_pLightmapInfos[from].u;
                    const float dv = m_pLightmapInfos[to].v - m_pLightmapInfos[from].v;
                    for (int k = 0; k < s.numVerts; ++k)
                    {
                        s.verts[k].lu += du;
                        s.verts[k].lv += dv;
                    }
                    lm.current = lm.requested;
                    const int page = m_pLightmapInfos[to].page;
                    if (m_pLightmapTextures && page >= 0 && page < m_nLightmapPages)
                        s.lightmapTexture = m_pLightmapTextures[page];
                }
            }
            int wantShader, wantLightmap;
            // Three modes: both switches on gives the surface's shader and light map, light maps
            // alone gives the shared light-map shader, and anything else gives the surface's
            // shader without a light map.
            if (useLightmap && useTextures)
                wantShader = s.shader, wantLightmap = s.lightmapTexture;
            else if (useLightmap)
                wantShader = lightmapShader, wantLightmap = s.lightmapTexture;
            else
                wantShader = s.shader, wantLightmap = -1;
            if (wantShader != shader || wantLightmap != lightmap)
            {
                shader = wantShader;
                lightmap = wantLightmap;
                render->SetShader(shader, lightmap);
            }
            if (s.numVerts > 0 && s.numIndices > 0 && s.verts && s.indices)
                render->PushDynamicElements(s.verts, s.numVerts, s.indices, s.numIndices, RENDER_VERTEX_BSP,
                                            RENDER_PRIMITIVE_TRIANGLELIST, s.numIndices / 3, 1);
            // Decals are drawn after all surfaces of the range. Once the list is full, further
            // surfaces are still drawn but their decals are left out.
            if (s.decalHead != -1 && numDecalSurfs < BSP_FLUSH_DECAL_SURFS)
                decalSurfs[numDecalSurfs++] = si;
        }
    }
    // The end words may hold marks of neighbouring groups, which other FlushSurfs calls of the
    // same flush still need. When w0 equals w1 both copies are the same word, taken before
    // masking.
    bits[w0] = keep0;
    bits[w1] = keep1;
    for (int i = 0; i < numDecalSurfs; ++i)
        SurfDecalsFlush(decalSurfs[i]);
    GUARD_END;
}

void cBspTree::FlushSky(tBspFlush&)
{
    GUARD_BEGIN("cBspTree::FlushSky");
    if (!m_skyInfo[0] || !m_pSkyFaces)
        return;
    // The fog state is read before DisableFog so that it can be put back after the faces are
    // drawn.
    const int fog = render->FogEnabled();
    const unsigned colour = render->GetFogColor();
    const float start = render->GetFogStart(), end = render->GetFogEnd();
    render->DisableFog();
    const tVect3 eye = render->GetCameraPos();
    // The face bounds and vertices are relative to the eye; moving them with the camera keeps the
    // sky at a constant distance.
    m4x4 world = i4x4;
    world.m[3][0] = eye.x;
    world.m[3][1] = eye.y;
    world.m[3][2] = eye.z;
    const _tPlane* planes = render->GetCameraPlanes();
    for (int i = 0; i < 6; ++i)
    {
        const tBspSkyFace& f = m_pSkyFaces[i];
        if (f.shader == -1)
            continue;
        const tAABB box(f.bound.min + eye, f.bound.max + eye);
        int outside = 0;
        for (int k = 0; k < 6 && !outside; ++k)
        {
            // One corner per plane decides, picked by the octant of the plane's normal. Rejecting
            // the face on it holds only for the corner that lies least far along the normal.
            const int* c = boxxx[planes[k].octant & 7][0];
            outside = Dot(planes[k].normal, tVect3(box.v(c[0]), box.v(c[1]), box.v(c[2]))) - planes[k].d >= 0.0f;
        }
        if (outside)
            continue;
        render->DrawBuffer(f.vertexBuffer, f.indexBuffer, world, f.shader, f.numIndices / 3,
                           RENDER_PRIMITIVE_TRIANGLELIST);
    }
    if (fog)
        render->EnableFog(colour, start, end);
    else
        render->DisableFog();
    GUARD_END;
}

// Sets the instance's rotation from the rest matrix with its row 1 bent, first by BspBushRotation
// and then by the wind.
void cBspTree::BendBush(const tBspFlushModel& item)
{
    const tBspModel& p = m_pStaticModels[item.index];
    if (p.vegIndex < 0 || p.vegIndex >= m_nBushes || !p.instance)
        return;
    tBspBush& bush = m_pBushes[p.vegIndex];
    const int bent = bush.state & 0x3;
    if (!bent && !m_bWind)
        return;
    // The rest matrix serves as scratch space for SetRot. Its row is saved here and restored at
    // the end, otherwise the bend would add up from flush to flush.
    const float saved[3] = {bush.rest.m[1][0], bush.rest.m[1][1], bush.rest.m[1][2]};
    tVect3 up(saved[0], saved[1], saved[2]);
    if (bent)
    {
        tVect3 out;
        VectMul3x33(up, BspBushRotation(bush), out);
        up = out;
    }
    if (m_bWind && p.name < m_nModelNames)
    {
        const float S = m_pModelNames[p.name].f240;
        const float x = p.pos.x * 10.0f, y = p.pos.y * 10.0f, z = p.pos.z * 10.0f, t = m_fTime;
        auto sinAt = [&](float v) {
            // A NaN becomes 0 and large values are clamped so that the cast to an integer is
            // defined. The mask then wraps the index into the 512 entries, negatives too: -1
            // becomes 511.
            const float tv = v != v ? 0.0f : v > 1e9f ? 1e9f : v < -1e9f ? -1e9f : v;
            return m_sinTable[int(static_cast<long long>(tv) & 511)];
        };
        const float A = 1.5f * S * sinAt((x + t) * 89.51049f) + 2.5f * S;
        const float B = S * sinAt((z + t) * 195.41986f) + 1.5f * S + A;
        const float H = (B - A) / 2.0f;
        // The lean swings between A and B degrees, then is turned into radians. With S = 1 and all
        // three sines at 0, A is 2.5, B is 4, H is 0.75 and D is 3.25 degrees, about 0.057.
        // Position enters each sine, so bushes in different places sway out of step.
        const float D = (H * sinAt((y + t) * 230.63063f) + H + A) * 0.017453292f;
        up.x += D * m_vWindDir.x;
        up.z += D * m_vWindDir.z;
    }
    bush.rest.m[1][0] = up.x;
    bush.rest.m[1][1] = up.y;
    bush.rest.m[1][2] = up.z;
    p.instance->SetRot(bush.rest);
    p.instance->SetScale(p.scale);
    bush.rest.m[1][0] = saved[0];
    bush.rest.m[1][1] = saved[1];
    bush.rest.m[1][2] = saved[2];
}
