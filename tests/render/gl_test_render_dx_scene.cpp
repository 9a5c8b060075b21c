// A scene drawn by the Direct3D renderer on the stand-in's OpenGL backend
// (Mesa llvmpipe, headless): a batch of checker quads with a light-map
// stage, a lit mesh in fog and a particle tank, compared with its reference
// image (no channel off by more than 16, at most 0.5 % of the pixels off by
// more than 2; TARVIK_UPDATE_GOLDEN=1 rewrites it) and analytic probes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/render_dx.h"
#include "render/render_screenshot.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "gl_render_fixture.h"
#include "golden_image_support.h"
#include "render_interface_support.h"
#include "tga_corpus.h"

namespace {

int kWidth = 0, kHeight = 0;   // the viewport the device gives
const unsigned kSceneClear = 0xFF102040u;

struct tScene
{
    int quads = -1, lit = -1, particles = -1, lightMap = -1, tank = -1;
};
tScene g_scene;


void DrawScene(void*)
{
    render->BeginFrame(kSceneClear);
    render->DisableFog();
    // Two checker quads in camera space (flags 0), light-mapped.
    tVXBsp quads[8] = {Bsp(-4, 3, 10, 0, 0),  Bsp(0, 3, 10, 1, 0),  Bsp(-4, -1, 10, 0, 1), Bsp(0, -1, 10, 1, 1),
                       Bsp(0.5f, 0, 10, 0, 0), Bsp(3, 0, 10, 1, 0), Bsp(0.5f, -2.5f, 10, 0, 1), Bsp(3, -2.5f, 10, 1, 1)};
    unsigned short indices[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
    render->SetShader(g_scene.quads, g_scene.lightMap);
    render->PushDynamicElements(quads, 8, indices, 12, RENDER_VERTEX_BSP, 0);
    render->Flush();
    // A lit triangle further away, in fog.
    render->EnableFog(0xFF808080u, 12.0f, 40.0f);
    render->ApplyLights(1);
    tVXMesh mesh[3] = {{tVect3(-3, -1.5f, 20), tVect3(0, 0, -1), 0, 0},
                       {tVect3(3, -1.5f, 20), tVect3(0, 0, -1), 1, 0},
                       {tVect3(0, -4.5f, 20), tVect3(0, 0, -1), 0.5f, 1}};
    unsigned short tri[3] = {0, 1, 2};
    render->DrawMesh(mesh, 3, tri, 3, 1, i4x4, g_scene.lit, RENDER_VERTEX_MESH, RENDER_PRIMITIVE_TRIANGLELIST);
    render->DisableFog();
    render->DrawParticleTank(g_scene.tank, g_scene.particles);
    render->EndFrame(1);
}

class cRenderDXSceneGlTest : public cRenderDXGlFixture
{
protected:
    void ReleaseScene() override
    {
        if (render && g_scene.tank >= 0)
            render->DeleteParticleTank(g_scene.tank);
        g_scene = tScene();
    }
};

}   // namespace

TEST_F(cRenderDXSceneGlTest, CheckerQuadsLitMeshFogAndParticlesMatchTheReference)
{
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());

    // An 8 x 8 checker of 4 x 4 blocks, white at the top left; a red dot.
    std::vector<unsigned> checker(64), dot(16, 0xFFFF2020u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            checker[size_t(y) * 8 + x] = ((x / 4 + y / 4) & 1) ? 0xFF000000u : 0xFFFFFFFFu;
    WriteFile("checker.tga", Tga32(8, 8, checker));
    WriteFile("dot.tga", Tga32(4, 4, dot));
    WriteFile("white.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFFFFFFFu)));
    ASSERT_EQ(shaderManager->ExecuteBuffer(
                  "function Quads() BeginShader() LightMap() BeginStage() Texture('checker.tga') EndStage() EndShader() end\n"
                  "function Lit() BeginShader() BeginStage() Texture('white.tga') ColorGen(SHADER_VERTEX_LIGHT) "
                  "MaterialDiffuse(1, 1, 1, 1) EndStage() EndShader() end\n"
                  "function Particles() BeginShader() BeginStage() Texture('dot.tga') EndStage() EndShader() end\n"),
              1);
    g_scene.quads = shaderManager->LoadShader("Quads");
    g_scene.lit = shaderManager->LoadShader("Lit");
    g_scene.particles = shaderManager->LoadShader("Particles");
    ASSERT_GE(g_scene.quads, 0);
    ASSERT_GE(g_scene.lit, 0);
    ASSERT_GE(g_scene.particles, 0);
    std::vector<unsigned> lightMap(16, 0xFFFFFFFFu);
    g_scene.lightMap = textureManager->LoadLightMap(lightMap.data(), 4, 4);
    ASSERT_GE(g_scene.lightMap, 0);

    tRenderLight light = {};
    light.type = RENDER_LIGHT_DIRECTIONAL;
    light.diffuse = tColor(0.2f, 1.0f, 0.4f, 1.0f);
    light.direction = tVect3(0.0f, 0.0f, 1.0f);
    render->SetLight(0, light);
    render->SetAmbient(0xFF000000u);

    g_scene.tank = render->CreateParticleTank(2);
    ASSERT_GE(g_scene.tank, 0);
    tRenderParticleTankLockData d = {};
    render->LockParticleTank(g_scene.tank, RENDER_PTANK_POSITION, d);
    static_cast<tVect3*>(d.data)[0] = tVect3(2.0f, 2.5f, 8.0f);
    static_cast<tVect3*>(d.data)[1] = tVect3(-2.0f, -3.0f, 8.0f);
    render->LockParticleTank(g_scene.tank, RENDER_PTANK_SIZE, d);
    for (int i = 0; i < 4; ++i)
        static_cast<float*>(d.data)[i] = 1.0f;
    render->LockParticleTank(g_scene.tank, RENDER_PTANK_UVRECT, d);
    for (int i = 0; i < 2; ++i)
    {
        float* r = static_cast<float*>(d.data) + 4 * i;
        r[0] = r[1] = 0.0f;
        r[2] = r[3] = 1.0f;
    }
    render->GetParticleTank(g_scene.tank)->SetDrawingParticleCount(2);

    kWidth = int(render->GetWidth());
    kHeight = int(render->GetHeight());
    const std::vector<unsigned> image = Frame(DrawScene, kWidth, kHeight);
    auto at = [&](float x, float y) { return image[size_t(y) * kWidth + size_t(x)]; };
    auto near = [](unsigned a, unsigned b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8)
                return false;
        return true;
    };

    // Probes: the clear colour in a corner, a white and a black checker
    // block of the first quad (light map white), the lit triangle green-ish.
    EXPECT_TRUE(near(at(0, kHeight - 1), kSceneClear)) << std::hex << at(0, kHeight - 1);
    float x = 0, y = 0;
    render->Transform3dTo2dCameraSpace(tVect3(-3.0f, 2.0f, 10.0f), x, y);   // u, v = 0.25
    EXPECT_TRUE(near(at(x, y), 0xFFFFFFFFu)) << std::hex << at(x, y);
    render->Transform3dTo2dCameraSpace(tVect3(-1.0f, 2.0f, 10.0f), x, y);   // u 0.75, v 0.25
    EXPECT_TRUE(near(at(x, y), 0xFF000000u)) << std::hex << at(x, y);
    render->Transform3dTo2dCameraSpace(tVect3(0.0f, -2.5f, 20.0f), x, y);
    const unsigned lit = at(x, y);
    EXPECT_GT((lit >> 8) & 0xFF, (lit >> 16) & 0xFF) << "green light, fogged toward grey: " << std::hex << lit;

    EXPECT_TRUE(MatchesGolden(TARVIK_RENDER_GOLDEN_DIR, "dx_scene.tga", kWidth, kHeight, image));
}
