// A spot's beam cone and a bulb's corona drawn by the Direct3D renderer on
// the stand-in's OpenGL backend (Mesa llvmpipe, headless), checked at a few
// probe pixels with a tolerance: the corona's white core, the cone's lit
// near side, and the clear colour around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/memory.h"
#include "gl_render_fixture.h"
#include "model/bone_light_visual.h"
#include "model/bone_skeleton.h"
#include "render/render_camera.h"
#include "skeleton_builder.h"
#include "golden_image_support.h"

namespace {

const unsigned kClear = 0xFF000000u;
cBoneSkeleton* g_pSkel = nullptr;

void DrawLamps(void*)
{
    render->BeginFrame(kClear);
    for (unsigned i = 0; i < g_pSkel->GetBoneCount(); ++i)
        g_pSkel->GetBone(int(i))->Draw();
    render->Flush();
    render->EndFrame(1);
}

uint32_t g_clock = 5000;
uint32_t Clock()
{
    return g_clock;
}

class cBoneLightVisualGlTest : public cRenderDXGlFixture
{
protected:
    void ReleaseScene() override
    {
        if (g_pSkel)
            g_pSkel->Destroy();
        g_pSkel = nullptr;
        cBoneLightVisual::SetClock(nullptr);
    }
};

bool Near(unsigned a, unsigned b, int tolerance)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}

}   // namespace

TEST_F(cBoneLightVisualGlTest, SpotConeAndBulbCorona)
{
    ASSERT_NO_FATAL_FAILURE(CreateGlRender());
    // A white glow texture: the corona's quad shows whole, in its colour.
    WriteFile("white.tga", Tga32(4, 4, std::vector<unsigned>(16, 0xFFFFFFFFu)));
    // Added to the picture, as the game's glow shaders are.
    const char* blend = "BeginBlend(SHADER_BLEND) SrcBlend(SHADER_SRCALPHA) DestBlend(SHADER_ONE) EndBlend() ";
    const std::string script =
            std::string("function fx_light() BeginShader() Cull(SHADER_NONE) ZWriteDisable() BeginStage() "
                        "Texture('white.tga') ColorGen(SHADER_VERTEX_COLOR) EndStage() ") + blend + "EndShader() end\n" +
            "function notexture() BeginShader() Cull(SHADER_NONE) ZWriteDisable() BeginStage() "
            "ColorGen(SHADER_VERTEX_COLOR) EndStage() " + blend + "EndShader() end\n";
    ASSERT_EQ(shaderManager->ExecuteBuffer(script.c_str()), 1);
    cBoneLightVisual::SetClock(Clock);
    g_pSkel = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(g_pSkel, "Root", nullptr, tVect3(0, 0, 0));
    // The bulb up left; the spot down right, its beam across the view (+x).
    cBoneLightVisual* bulb = AddSkeletonBone<cBoneLightVisualBulb>(g_pSkel, "Bulb", root, tVect3(-2, 1.5f, 10));
    bulb->SetParam("light", "1,1,1,1");
    cBoneLightVisual* spot =
            AddSkeletonBone<cBoneLightVisualSpot>(g_pSkel, "Spot", root, tVect3(-1, -1.5f, 10), tVect3(0, 90, 0));
    spot->SetParam("light", "1,1,1,1");
    spot->SetParam("cone", "0,4,0.3,1.2,16");
    g_pSkel->Rebuild();
    bulb->LoadShaders();
    spot->LoadShaders();
    ASSERT_GE(bulb->GetShader(0), 0);
    ASSERT_GE(spot->GetShader(1), 0);
    cRenderCamera camera;
    camera.SetFov(90.0f);
    camera.SetPosition(tVect3(0, 0, 0));
    camera.SetRotation(tVect3(0, 0, 1), 0.0f);
    render->SetCamera(camera);
    g_clock += 1000;   // no world: shown at once, fully faded in

    const int w = int(render->GetWidth()), h = int(render->GetHeight());
    const std::vector<unsigned> image = Frame(DrawLamps, w, h);
    auto at = [&](const tVect3& p) {
        float x = 0, y = 0;
        tVect3 cam;
        VectMul4x4(p, render->GetCamera().GetViewMatrix(), cam);
        render->Transform3dTo2dCameraSpace(cam, x, y);
        return image[size_t(y) * w + size_t(x)];
    };
    EXPECT_EQ(bulb->GetFade(), 1.0f);
    // The corona's core: white (first corona, colour 1, 1, 1).
    EXPECT_TRUE(Near(at(tVect3(-2, 1.5f, 10)), 0xFFFFFFFFu, 8)) << std::hex << at(tVect3(-2, 1.5f, 10));
    // The beam near its lamp, half way out along +x below the axis: lit
    // grey-white, not the clear colour; far beyond its end: clear.
    const unsigned beam = at(tVect3(0.0f, -1.5f, 10.0f));
    EXPECT_FALSE(Near(beam, kClear, 16)) << std::hex << beam;
    EXPECT_EQ((beam >> 16) & 0xFF, beam & 0xFF) << "a white light gives grey: red equals blue";
    EXPECT_TRUE(Near(at(tVect3(6.0f, -1.5f, 10.0f)), kClear, 2));
    EXPECT_TRUE(Near(image[0], kClear, 2)) << "the corner";
}
