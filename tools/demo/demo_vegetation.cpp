// The demo's vegetation, dynamic light and shadow map (demo_vegetation.h).
#include "demo_vegetation.h"

#include <cmath>
#include <vector>

#include "core/debug_system.h"
#include "core/guard.h"
#include "entity/obj_entity.h"
#include "math/box.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "render/render_interface.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"
#include "render/shader_stage.h"
#include "render/texture.h"
#include "render/texture_manager.h"
#include "world/bsp_tree.h"
#include "world/light_engine.h"
#include "world/terrain.h"
#include "worldgen.h"

namespace
{

// The faces of a box as COLOR triangles in world space.
void DemoVegPushBox(const tAABB& b, unsigned colour)
{
    // Bit 0 of the corner number picks max.x, bit 1 max.y and bit 2 max.z, so corner 5 is (max.x,
    // min.y, max.z). The index table relies on this numbering: corners 0 to 3 are the min.z face,
    // 4 to 7 the max.z face.
    tVXColor v[8];
    for (int i = 0; i < 8; ++i)
        SetVertex(v[i], tVect3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z),
                  colour, float(i & 1), float((i >> 2) & 1));
    unsigned short idx[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    // 36 indices make 12 triangles, two for each of the six faces. Both callers follow this with a
    // Flush.
    render->PushDynamicElements(v, 8, idx, 36, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 12, 1);
}

// The walker: casts a shadow map; the camera's light rides with it.
class cDemoWalker : public cObjEntity
{
public:
    // Nothing is released here; DemoVegetationDone takes the walker out of the tree and deletes
    // it.
    void Destroy() override {}
    void Draw() override
    {
        if (!render)
            return;
        tAABB box = GetAABB();
        if (lightEngine)
            lightEngine->EnableLights(box);
        render->SetShader(m_nShader);
        DemoVegPushBox(box, 0xFFC08040u);
        render->Flush();
    }
    void PrecacheDynamicLight() override
    {
        // The slot is asked for on each call and kept for DrawDynamicLight. A negative number
        // means no light engine or no slot, and then nothing is drawn.
        m_nLight = lightEngine ? lightEngine->AddDynamicLight(0) : -1;
        if (m_nLight < 0)
            return;
        tVect3 eye = render->GetCameraPos();
        tColor colour(1.0f, 1.0f, 0.85f, 0.6f);
        lightEngine->SetDynamicLight(m_nLight, eye, 48.0f, colour);
    }
    void DrawDynamicLight() override
    {
        // m_nLight is 0 or more only after PrecacheDynamicLight found a light engine, which is why
        // the pointer isn't tested here.
        if (m_nLight >= 0)
            lightEngine->DrawDynamicLight(m_nLight);
    }
    void PrecacheShadow() override
    {
        // Cleared first, so that an early return leaves DrawShadow with nothing to draw instead of
        // the last call's record.
        m_nRecord = -1;
        if (!lightEngine || !render)
            return;
        // A light straight down when the map gives the object none.
        tAABB box = GetAABB();
        lightEngine->EnableLights(box);
        if (lightEngine->GetLightsCount() == 0)
        {
            tLightRecord sun = {};
            sun.kind = LIGHT_RECORD_DIRECTIONAL;
            // Leans by 0.3 in x and 0.2 in z for each unit down, so the top of the 5-unit-high
            // walker is cast 1.5 along x and 1 along z from its foot.
            sun.light.direction = tVect3(0.3f, -1.0f, 0.2f);
            lightEngine->SetRenderLight(0, sun);
            lightEngine->SetRenderLightsCount(1);
        }
        m_nRecord = lightEngine->GetShadowsOnBound(box);
        if (m_nRecord < 0)
            return;
        // A copy taken before the loop, because each round switches the renderer to a light's
        // camera and has to come back to this one.
        const cRenderCamera view = render->GetCamera();
        for (int k = 0; k < lightEngine->GetNumShadows(m_nRecord); ++k)
        {
            // The map to draw into is found through the shadow's shader: first pass, first stage,
            // its texture, that texture's render target. A shadow lacking one of these is skipped
            // and the loop goes on.
            cShader* shader = shaderManager->GetShader(lightEngine->GetShadowShader(m_nRecord, k));
            cShaderStage* stage = shader && shader->GetNumPasses() ? shader->GetPass(0)->GetStage(0) : nullptr;
            cTexture* map = stage ? textureManager->GetTexture(stage->GetTexture(0)) : nullptr;
            if (!map || !map->GetRenderTarget())
                continue;
            cRenderCamera light = view;
            lightEngine->SetShadowDrawCamera(m_nRecord, k, light);
            render->SetCameraAndTarget(light, *map->GetRenderTarget(), 1);
            render->Clear(1, 1.0f, 0x00000000u, 0);
            render->SetShader(lightEngine->GetRenderIntoShadowShader());
            DemoVegPushBox(box, 0xFFFFFFFFu);
            // Flushed while the map is still the target, so that the box lands in the map and not
            // in the restored view.
            render->Flush();
            render->SetCameraAndRestoreTarget(view, 1);
        }
    }
    void DrawShadow() override
    {
        if (m_nRecord >= 0)
            lightEngine->DrawShadowsOnBound(m_nRecord, this);
    }
    // -1 stands for none in these three. The Precache methods set m_nLight and m_nRecord and the
    // matching Draw methods read them, so precaching has to come first.
    int m_nShader = -1;
    int m_nLight = -1;
    int m_nRecord = -1;
};

cDemoWalker* g_pWalker = nullptr;
tVect3 g_walkFrom, g_walkTo;
// The bush count last logged; -1 matches no count, so the first frame logs even when no bush is
// bent.
int g_nBent = -1;

char g_demoBush[] = WORLDGEN_BUSH_MODEL;
char g_demoTree[] = WORLDGEN_TREE_MODEL;

}   // namespace

// DemoWorldInit calls this before it writes the generated map. With "-map" it is skipped, and the
// plants are whatever the named map holds.
void DemoVegetationOptions(tWorldGenOptions& options) { options.vegetation = 1; }

void DemoVegetationInit()
{
    GUARD_BEGIN("cDemo::DemoVegetationInit");
    if (!g_bsp)
        return;
    tTreeType types[] = {{g_demoBush, 1, 12.0f, 35.0f}, {g_demoTree, 2, 3.0f, 5.0f}};
    g_bsp->SetTreeTypes(types, 2, 1, 1);
    g_bsp->SetWind(tVect3(1.0f, 0.0f, 0.4f));
    // Shadow maps: their fade texture, then the maps. Mode 2 changes no
    // device resource, so it is set in place (an "r_apply" would reset the
    // device under the resources the scenes already hold).
    WorldGenWriteShadowContent(".");
    if (renderInterface)
        renderInterface->GetConfig().nShadowType = 2;
    if (lightEngine)
    {
        // Dropped and loaded again only after nShadowType is set above, so that the load sees mode
        // 2.
        lightEngine->DeleteShadowMapShaders();
        lightEngine->LoadShadowMapShaders();
        // The script only defines the function, so its texture can be written afterwards, but it
        // must be on disk before LoadShader asks for the shader by name.
        if (shaderManager && shaderManager->ExecuteBuffer("function DemoShadowCaster() BeginShader() BeginStage() "
                                                          "Texture('Textures/World/shadowcaster.tga') EndStage() "
                                                          "EndShader() end\n"))
        {
            unsigned white[16];
            for (unsigned& p : white)
                p = 0xFFFFFFFFu;
            cTexture::SaveTga("Textures/World/shadowcaster.tga", 4, 4, white);
            lightEngine->SetRenderIntoShadowShader(shaderManager->LoadShader("DemoShadowCaster"));
        }
        lightEngine->SetDynamicLightDecalShader(shaderManager ? shaderManager->LoadShader("DemoShadowCaster") : -1);
    }
    // The walker goes along the bush row.
    int first = -1, last = -1;
    // First and last go by the tree's bush order, not by position. With a single bush both are the
    // same placement, and the walk runs from 12 units before it to 12 units past it along x.
    // Without bushes no walker is made.
    for (int b = 0; b < g_bsp->GetNumBushes(); ++b)
    {
        const int p = g_bsp->GetBush(b).placement;
        if (first < 0)
            first = p;
        last = p;
    }
    if (first >= 0)
    {
        g_walkFrom = g_bsp->m_pStaticModels[first].pos - tVect3(12, 0, 0);
        g_walkTo = g_bsp->m_pStaticModels[last].pos + tVect3(12, 0, 0);
        g_pWalker = new cDemoWalker;
        g_pWalker->m_nShader = shaderManager ? shaderManager->LoadShader("DemoShadowCaster") : -1;
        g_pWalker->SetRFlags(0x10);
    }
    cDebugSystem::SendToLog(CH_APP, "demo: vegetation: %d bushes, wind on, shadow mode %d, walker %s\n",
                            g_bsp->GetNumBushes(), cLightEngine::GetShadowMode(), g_pWalker ? "on" : "off");
    GUARD_END;
}

void DemoVegetationFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoVegetationFrame");
    if (!g_bsp || !g_pWalker)
        return;
    // Up and down the row, 4 seconds each way, on the ground.
    const float t = float(frame % 480) / 240.0f;
    // Turns t, which runs from 0 to 2, into a there-and-back fraction: frame 120 gives t 0.5 and s
    // 0.5 on the way out, frame 360 gives t 1.5 and s 0.5 on the way back. A leg is 240 frames, so
    // its 4 seconds hold at 60 frames a second.
    const float s = t <= 1.0f ? t : 2.0f - t;
    tVect3 at = g_walkFrom + (g_walkTo - g_walkFrom) * s;
    // Replaces the height interpolated between the two end bushes; without a terrain that height
    // stays.
    if (cTerrain* terrain = g_bsp->GetTerrain())
        terrain->GetHeight(at.x, at.z, at.y);
    const tAABB box(at - tVect3(2, 0, 2), at + tVect3(2, 5, 2));
    // Has the length of the whole walk and turns round with the walker; only its sign depends on
    // t.
    const tVect3 velocity = (g_walkTo - g_walkFrom) * (t <= 1.0f ? 1.0f : -1.0f);
    g_pWalker->SetAABB(box);
    g_pWalker->SetPos(at);
    g_bsp->UpdateEntity(g_pWalker);
    _tBox obb;
    // Half sizes of the 4 by 5 by 4 box above. The centre is filled in before TransformBox runs.
    MakeBox(2, 2.5f, 2, obb);
    obb.centre = (box.min + box.max) * 0.5f;
    TransformBox(obb);
    tVect3 v = velocity;
    g_bsp->BeginBushesUpdate();
    g_bsp->UpdateBushes(g_pWalker, &obb, &v, 0.5f);
    int bent[8], n = 0;
    g_bsp->EndBushesUpdate(bent, n, 8);
    // Logs only when the count changes, not on each frame.
    if (n != g_nBent)
    {
        cDebugSystem::SendToLog(CH_APP, "demo: frame %d: the walker bends %d bush%s\n", frame, n, n == 1 ? "" : "es");
        g_nBent = n;
    }
    GUARD_END;
}

void DemoVegetationDone()
{
    GUARD_BEGIN("cDemo::DemoVegetationDone");
    if (g_pWalker)
    {
        // Out of the tree before the delete, so that the tree isn't left pointing at freed memory.
        if (g_bsp)
            g_bsp->ClearEntity(g_pWalker);
        delete g_pWalker;
        g_pWalker = nullptr;
    }
    GUARD_END;
}
