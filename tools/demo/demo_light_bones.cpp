// The demo's lamps with visual light bones (demo_light_bones.h).
#include "demo_light_bones.h"

#include "demo_data_file.h"
#include "demo_shader_text.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/guard.h"
#include "model/bone_light_visual.h"
#include "model/bone_skeleton.h"
#include "model/model_replicator.h"
#include "render/render.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "skeleton_builder.h"
#include "world/bsp_tree.h"

namespace {

// Every light name runs the same DemoGlow, so all of them share one texture and one additive
// blend. The four backslashes here reach the file as two, an escaped backslash inside the script's
// own string.
const char kScript[] =
        "-- The demo's light visuals, written by the demo when missing: glows\n"
        "-- from the four quadrants of one texture, added to the picture.\n"
        "\n"
        "function DemoGlow()\n"
        "  BeginShader()\n"
        "  Cull(SHADER_NONE)\n"
        "  ZWriteDisable()\n"
        "  BeginStage()\n"
        "  Texture(\"Textures\\\\demo_glow.tga\")\n"
        "  ColorGen(SHADER_VERTEX_COLOR)\n"
        "  EndStage()\n"
        "  BeginBlend(SHADER_BLEND)\n"
        "  SrcBlend(SHADER_SRCALPHA)\n"
        "  DestBlend(SHADER_ONE)\n"
        "  EndBlend()\n"
        "  EndShader()\n"
        "end\n"
        "\n"
        "function fx_light() DemoGlow() end\n"
        "function fx_light2() DemoGlow() end\n"
        "function fx_lightnf() DemoGlow() end\n"
        "function fx_lightznf() DemoGlow() end\n"
        "function fx_sun() DemoGlow() end\n"
        "function fx_moon() DemoGlow() end\n"
        "\n"
        "function notexture()\n"
        DEMO_ADDITIVE_VERTEX_COLOR_SHADER_BODY
        "end\n";

constexpr int kSize = 128;

// Destroying this skeleton is the only release the lamps get; the two bone pointers below merely
// point into it and must be dropped with it.
cBoneSkeleton* g_pLamps = nullptr;
cBoneLightVisual* g_pBulb = nullptr;
cBoneLightVisual* g_pSpot = nullptr;

// The glow texture: a soft glow, a bright core, a ring and a star, one per quadrant.
int WriteGlow(const std::string& path)
{
    // Static storage keeps 64 KB off the stack and lets the lambda below use the array without
    // capturing it.
    static unsigned int pixels[kSize * kSize];
    const int h = kSize / 2;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            // Right half adds 1, lower rows add 2: texel (70, 10) is in quadrant 1 and (10, 70) in
            // quadrant 2.
            const int quadrant = (x >= h ? 1 : 0) + (y >= h ? 2 : 0);
            // Measures from texel centres, so each quadrant runs evenly from -0.984 to 0.984
            // around its own middle.
            const float dx = (float(x % h) + 0.5f) / float(h) * 2.0f - 1.0f;
            const float dy = (float(y % h) + 0.5f) / float(h) * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            float l = 0.0f;
            if (quadrant == 0)
                l = 1.0f - r;
            else if (quadrant == 1)
                l = (1.0f - r) * (1.0f - r) * 1.5f;
            else if (quadrant == 2)
                l = 1.0f - std::fabs(r - 0.7f) * 5.0f;
            else
                l = (1.0f - r) * (std::fabs(dx) < 0.08f || std::fabs(dy) < 0.08f ? 1.0f : 0.3f);
            // Needed before the conversion: in a quadrant's corner r reaches about 1.39, which
            // makes the soft glow -0.39, and turning a negative float into an unsigned is
            // undefined.
            l = l < 0.0f ? 0.0f : (l > 1.0f ? 1.0f : l);
            const unsigned v = unsigned(l * 255.0f);
            // All four bytes are equal, so channel order does not matter, and alpha carries the
            // shape that the script's source-alpha blend reads.
            pixels[y * kSize + x] = v << 24 | v << 16 | v << 8 | v;
        }
    return DemoDataWriteFile(path, [](const char* temp) { return cTexture::SaveTga(temp, kSize, kSize, pixels); });
}

int WriteMissing()
{
    mkdir(DemoDataPath("Shaders").c_str(), 0755);
    mkdir(DemoDataPath("Textures").c_str(), 0755);
    int ok = 1;
    // The &= does not short-circuit, so the texture is still attempted when the script could not
    // be written.
    ok &= DemoDataWriteText(DemoDataPath("Shaders/demo_light_bones.shd"), kScript);
    ok &= WriteGlow(DemoDataPath("Textures/demo_glow.tga"));
    return ok;
}

}   // namespace

int DemoLightBonesInit()
{
    GUARD_BEGIN("cDemo::DemoLightBonesInit");
    if (!render || !shaderManager)
        return 0;
    if (!WriteMissing() || !shaderManager->ExecuteScript("Shaders\\demo_light_bones.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: Shaders\\demo_light_bones.shd not found\n");
        return 0;
    }
    g_pLamps = CreateInstance<cBoneSkeleton>(cBoneSkeleton::m_replModel);
    cBone* root = AddSkeletonBone(g_pLamps, "Lamps", nullptr, tVect3(0, 0, 0));
    // A warm bulb above the middle of the scene, and a cold spot lamp to the
    // right whose beam leans down toward the camera.
    g_pBulb = AddSkeletonBone<cBoneLightVisualBulb>(g_pLamps, "Bulb", root, tVect3(-0.5f, 2.6f, 0.5f));
    g_pBulb->SetParam("light", "0.6,1,0.8,0.45");
    g_pSpot = AddSkeletonBone<cBoneLightVisualSpot>(g_pLamps, "Spot", root, tVect3(1.2f, 3.6f, 0.0f),
                                                    tVect3(50, 90, 0));
    g_pSpot->SetParam("light", "0.8,0.7,0.9,1");
    g_pSpot->SetParam("cone", "0,3.5,0.12,1.3,24");
    g_pLamps->Rebuild();
    g_pBulb->LoadShaders();
    g_pSpot->LoadShaders();
    // A negative index means the shader did not load. The lamps are kept even then: the caller
    // gets 0, but DemoLightBonesFrame still updates and draws them.
    const int ready = g_pBulb->GetShader(0) >= 0 && g_pSpot->GetShader(1) >= 0;
    cDebugSystem::SendToLog(CH_APP, "demo: lamps %s (glow shader %d, beam shader %d)\n", ready ? "ready" : "incomplete",
                            g_pBulb->GetShader(0), g_pSpot->GetShader(1));
    return ready;
    GUARD_END;
}

void DemoLightBonesFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoLightBonesFrame");
    if (!g_pLamps || !render)
        return;
    // The test scene stands outside the generated map, whose solid space
    // would hide every lamp: the lamps see the scene alone.
    cBspTree* world = g_bsp;
    // The global is null only until the restore below. A return added in between would leave the
    // rest of the program without its world.
    g_bsp = nullptr;
    // A fixed step ties the fades to frames and not to the clock: 30 frames count as half a second
    // however long they took.
    g_pBulb->Update(1.0f / 60.0f);
    g_pSpot->Update(1.0f / 60.0f);
    g_pBulb->Draw();
    g_pSpot->Draw();
    g_bsp = world;
    if (frame % 30 == 0)
        cDebugSystem::SendToLog(CH_APP, "demo: lamps at frame %d: bulb fade %.2f, spot fade %.2f\n", frame,
                                double(g_pBulb->GetFade()), double(g_pSpot->GetFade()));
    GUARD_END;
}

// Safe to call when the lamps were never built. All three pointers are cleared together because
// the frame function tests only the skeleton before using the bones.
void DemoLightBonesDone()
{
    GUARD_BEGIN("cDemo::DemoLightBonesDone");
    if (g_pLamps)
        g_pLamps->Destroy();
    g_pLamps = nullptr;
    g_pBulb = g_pSpot = nullptr;
    GUARD_END;
}
