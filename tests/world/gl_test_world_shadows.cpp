// A shadow-map shadow through the OpenGL backend on Mesa llvmpipe: a box
// caster rendered into its shadow map from the light's parallel camera and
// projected in mode 2 onto a lit floor (a stand-in ground) seen from above.
// Probe pixels under the box get darker; pixels beside it keep the floor's
// colour.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ground_world_support.h"
#include "tests/render/gl_render_fixture.h"
#include "tests/render/golden_image_support.h"
#include "render/render_camera.h"
#include "render/shader.h"
#include "render/shader_pass.h"
#include "render/shader_stage.h"
#include "render/texture.h"
#include "world/light_engine.h"
#include "worldgen.h"

namespace
{

// Carries settings from the test to DrawShadowScene, which ignores its own argument and reads the
// global instance; record travels the other way, so the test can tell whether the light engine
// granted a shadow.
struct tShadowScene
{
    int floorShader = -1;
    int casterShader = -1;
    int shadows = 0;
    int record = -1;
    tAABB box = tAABB(tVect3(-1, 2, -1), tVect3(1, 4, 1));
};
tShadowScene g_shadowScene;

void PushBoxFaces(const tAABB& b, unsigned colour)
{
    // The bits of i choose the corner: bit 0 takes max x, bit 1 max y, bit 2 max z. Corner 5
    // (binary 101) is max x, min y, max z.
    tVXColor v[8];
    for (int i = 0; i < 8; ++i)
        SetVertex(v[i], tVect3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z),
                  colour, 0.5f, 0.5f);
    // Two triangles a face, in the order min z, max z, min y, max y, min x, max x. The corner
    // numbering above must stay as it is for these to hold.
    unsigned short idx[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    render->PushDynamicElements(v, 8, idx, 36, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 12, 1);
}

void DrawShadowScene(void*)
{
    tShadowScene& s = g_shadowScene;
    render->BeginFrame(0xFF000000u);
    render->DisableFog();
    // Cleared every frame, so a frame without shadows skips DrawShadowsOnBound below instead of
    // reusing an old record.
    s.record = -1;
    if (s.shadows)
    {
        // The caster into its shadow map, as a caster entity prepares it.
        lightEngine->ReleaseAllShadowShaders();
        s.record = lightEngine->GetShadowsOnBound(s.box);
        if (s.record >= 0)
        {
            // Kept by value, since the screen camera must come back once the map is drawn.
            const cRenderCamera view = render->GetCamera();
            cRenderCamera light = view;
            lightEngine->SetShadowDrawCamera(s.record, 0, light);
            cShader* shader = shaderManager->GetShader(lightEngine->GetShadowShader(s.record, 0));
            cTexture* map = textureManager->GetTexture(shader->GetPass(0)->GetStage(0)->GetTexture(0));
            if (map && map->GetRenderTarget())
            {
                render->SetCameraAndTarget(light, *map->GetRenderTarget(), 1);
                // The map starts at zero in all channels, so the white box alone marks the covered
                // texels.
                render->Clear(D3DCLEAR_TARGET, 1.0f, 0x00000000u, 0);
                render->SetShader(s.casterShader);
                PushBoxFaces(s.box, 0xFFFFFFFFu);
                // Flushed while the map is still the target, so no queued box geometry ends up in
                // the screen image.
                render->Flush();
                render->SetCameraAndRestoreTarget(view, 1);
            }
        }
    }
    // The lit floor.
    tVXColor floor[4];
    SetVertex(floor[0], tVect3(-8, 0, -8), 0xFFFFFFFFu, 0, 0);
    SetVertex(floor[1], tVect3(8, 0, -8), 0xFFFFFFFFu, 1, 0);
    SetVertex(floor[2], tVect3(8, 0, 8), 0xFFFFFFFFu, 1, 1);
    SetVertex(floor[3], tVect3(-8, 0, 8), 0xFFFFFFFFu, 0, 1);
    // Both windings of each triangle are listed, so the floor shows under either cull direction.
    unsigned short idx[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    render->SetShader(s.floorShader);
    render->PushDynamicElements(floor, 4, idx, 12, RENDER_VERTEX_COLOR, RENDER_PRIMITIVE_TRIANGLELIST, 4, 1);
    // The floor has to be in the frame before the shadow is laid over it.
    render->Flush();
    if (s.record >= 0)
        lightEngine->DrawShadowsOnBound(s.record, nullptr);
    render->Flush();
    render->EndFrame(1);
}

class cWorldShadowGlTest : public cRenderDXGlFixture
{
protected:
    // The light engine lets go of the world before it is deleted. The scene is global and outlives
    // the fixture, so it returns to its defaults here.
    void ReleaseScene() override
    {
        if (lightEngine)
            lightEngine->SetMap(nullptr);
        quietsdelete(m_world);
        g_shadowScene = tShadowScene();
    }
    cGroundWorld* m_world = nullptr;
};

}   // namespace

TEST_F(cWorldShadowGlTest, ABoxCasterDarkensTheFloorUnderItAndNothingBeside)
{
    ASSERT_EQ(WorldGenWriteShadowContent(m_dir.c_str()), 1);
    WriteFile("grey.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFC0C0C0u)));
    WriteFile("white.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFFFFFFFu)));
    Console("r_shadow 2; r_shadowmapres 64");
    // A fatal assertion inside a helper only leaves that helper; the wrapper ends the test too,
    // before the engine globals are used.
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());
    ASSERT_NE(lightEngine, nullptr);
    ASSERT_NE(lightEngine->GetShadowMapShader(0), -1) << LogText();
    ASSERT_EQ(shaderManager->ExecuteBuffer(
                  "function Floor() BeginShader() BeginStage() Texture('grey.tga') EndStage() EndShader() end\n"
                  "function Caster() BeginShader() BeginStage() Texture('white.tga') EndStage() EndShader() end\n"),
              1);
    g_shadowScene.floorShader = shaderManager->LoadShader("Floor");
    g_shadowScene.casterShader = shaderManager->LoadShader("Caster");
    m_world = snew<cGroundWorld>();
    lightEngine->SetMap(m_world);
    // A directional light straight down.
    tLightRecord light = {};
    light.kind = LIGHT_RECORD_DIRECTIONAL;
    light.light.direction = tVect3(0, -1, 0);
    lightEngine->SetRenderLight(0, light);
    lightEngine->SetRenderLightsCount(1);
    // Seen from 12 above; the box's top is 8 below the eye, inside the shadow distance.
    cLightEngine::m_fShadowDist = 40.0f;
    cRenderCamera camera;
    camera.SetProjection(60.0f, 320.0f / 240.0f, 1.0f, 0.5f, 100.0f);
    // The view is vertical, so z serves as the up vector; y would be parallel to the view
    // direction.
    camera.SetRotation(tVect3(0, -1, 0), tVect3(0, 0, 1));
    camera.SetPosition(tVect3(0, 12, 0));
    render->SetCamera(camera);

    const int w = 320, h = 240;
    // The two frames differ only in the shadow pass. The box is never drawn to the screen, so it
    // can't hide the floor points probed beneath it.
    const std::vector<unsigned> plain = Frame(DrawShadowScene, w, h);
    g_shadowScene.shadows = 1;
    const std::vector<unsigned> shadowed = Frame(DrawShadowScene, w, h);
    // The distance is static and would carry over to later tests, so it is set back before the
    // next assertion can leave the function.
    cLightEngine::m_fShadowDist = 10.0f;
    ASSERT_GE(g_shadowScene.record, 0);
    // Projects with the renderer's current camera and clamps to the image: x = 400 reads column
    // 319, so a probe must really lie in view to mean anything.
    auto at = [&](const std::vector<unsigned>& image, const tVect3& p) {
        float x = 0, y = 0;
        render->Transform3dTo2dWorldSpace(p, x, y);
        return image[size_t(std::clamp(int(y), 0, h - 1)) * w + size_t(std::clamp(int(x), 0, w - 1))];
    };
    auto grey = [](unsigned c) { return int((c >> 8) & 0xFF); };
    // Under the box: darker by a clear margin; beside it: the floor as drawn.
    for (const tVect3& p : {tVect3(0, 0, 0), tVect3(0.5f, 0, -0.5f), tVect3(-0.6f, 0, 0.6f)})
    {
        EXPECT_GT(grey(at(plain, p)), 150) << p.x << " " << p.z;
        // With the floor at its texture's grey, 0xC0 or 192, the shadowed pixel must be below 152.
        EXPECT_LT(grey(at(shadowed, p)), grey(at(plain, p)) - 40) << p.x << " " << p.z;
    }
    // The light falls vertically, so the shadow keeps the box's footprint, -1 to 1 in x and z;
    // each of these points has a coordinate at least 2 units beyond it.
    for (const tVect3& p : {tVect3(3, 0, 0), tVect3(-3, 0, 2), tVect3(0, 0, -4)})
        EXPECT_LE(ChannelDifference(at(shadowed, p), at(plain, p)), 2) << p.x << " " << p.z;
}
