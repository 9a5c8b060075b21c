/*
 * Brings up the demo's renderer, draws its frames and shuts it down again. Startup creates the
 * renderer, loads the debug shaders and the font, and opens the console's view; the shader indices
 * and the font stay in file-level variables until shutdown. Each frame settles on one camera, lets
 * the demo's scenes draw between BeginFrame and EndFrame, and then flips. Shutdown releases the
 * scenes, view, font and shaders while the renderer still exists, and destroys the renderer last.
 */
#include "demo_render.h"

#include "demo_bone_fx.h"
#include "demo_fx.h"
#include "demo_fx_models.h"
#include "demo_fx_throw.h"
#include "demo_fx_mods.h"
#include "demo_light_bones.h"
#include "demo_net.h"
#include "demo_model.h"
#include "demo_path.h"
#include "demo_pathgrid.h"
#include "demo_physics.h"
#include "demo_ragdoll.h"
#include "demo_scene.h"
#include "demo_skinned_bar.h"
#include "demo_sound.h"
#include "demo_world_view.h"
#include "demo_level_map.h"
#include "app/console.h"
#include "app/console_view.h"
#include "core/guard.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "math/box.h"
#include "math/constants.h"
#include "math/scalar.h"
#include "math/shapes.h"
#include "render/font.h"
#include "render/render.h"
#include "render/render_interface.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

namespace {

// Both indices are -1 until DemoRenderInit has loaded the shaders.
int g_nLineShader = -1;
int g_nTriangleShader = -1;
cFont* g_pFont = nullptr;

}   // namespace

// Returns 1 when a renderer exists, the shader script ran and the font loaded. A missing font is
// reported only at the end, after the scenes were set up, whereas a failed renderer or script
// returns 0 at once.
int DemoRenderInit(HWND window)
{
    GUARD_BEGIN("cDemo::DemoRenderInit");
    // The demo's data (its shader script, the font made by mkfont) after the working folder.
    fileManager->AddHomeDirectory(TARVIK_DEMO_DATA, 0);
    InitRenderInterface();
    if (console)
    {
        renderInterface->RegisterConsole(console);
        // The screen-refraction surface is drawn as with post-processing (demo_pertrr.h).
        console->RealExec("r_postprocess 1");
    }
    if (!renderInterface->CreateRender(window))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: no renderer for r_api %d (%s); the null renderer takes over\n",
                                renderInterface->GetConfig().nApi, renderInterface->GetLastError());
        if (console)
            console->RealExec("r_api 0");
        // The setting is changed in a copy as well and passed in directly, so the fallback also
        // works without a console.
        tRenderCfg cfg = renderInterface->GetConfig();
        cfg.nApi = 0;
        if (!renderInterface->CreateRender(window, cfg))
            return 0;
    }
    render->SetClippingRect(nullptr);   // the whole (default 640 x 480) target
    // Runs before the shaders are loaded, because they are asked for by name below.
    if (!shaderManager->ExecuteScript("Shaders\\demo.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: Shaders\\demo.shd not found\n");
        return 0;
    }
    shaderManager->BeginShadersLoad();
    g_nLineShader = shaderManager->LoadShader("DebugLine");
    g_nTriangleShader = shaderManager->LoadShader("DebugTriangle");
    shaderManager->EndShadersLoad();
    // The debug drawing takes its shaders from these static settings, so they are made before the
    // first frame draws lines, boxes or spheres.
    cRender::SetLineShader(g_nLineShader);
    cRender::SetTriangleShader(g_nTriangleShader);
    g_pFont = snew<cFont>();
    const int font = g_pFont->Load("Fonts\\fontsmall.fnt");
    // Read after the renderer was created, so the view's size and the log match the configuration
    // in use.
    const tRenderCfg& cfg = renderInterface->GetConfig();
    if (console)
    {
        // Covers the upper half of the target: 640 x 240 at 640 x 480.
        console->CreateView(0, 0, cfg.nWidth, cfg.nHeight / 2);
        console->GetView()->Open();
        console->Printc(0xFFFFFF00u, "The console draws through the font, the shader manager and the renderer");
    }
    DemoSceneInit();
    DemoLightBonesInit();
    cDebugSystem::SendToLog(CH_APP, "demo: renderer of r_api %d at %d x %d, %d shaders, font %s\n", cfg.nApi,
                            cfg.nWidth, cfg.nHeight, shaderManager->GetNumShaders(), font == 1 ? "loaded" : "missing");
    return font == 1;
    GUARD_END;
}

// Draws one frame, and returns at once when there is no renderer.
void DemoRenderFrame(int frame, int logEvery)
{
    GUARD_BEGIN("cDemo::DemoRenderFrame");
    if (!render || !renderInterface)
        return;
    // Remembered so that the log can give this frame's flushes as a difference.
    const int flushes = render->GetFlushesCount();
    // A fixed step per call, so shader animation follows the number of frames drawn and not the
    // clock.
    shaderManager->Animate(1.0f / 60.0f);

    cRenderCamera camera;
    // The cameras are applied in order of rising priority, since each call can overwrite what the
    // ones before it set. DemoRagdollCamera comes last and replaces projection, rotation and
    // position while a body lies in the level.
    DemoSceneCamera(frame, camera);
    DemoWorldViewCamera(frame, camera);
    DemoFXModsCamera(camera);
    DemoRagdollCamera(camera);
    render->SetCamera(camera);
    render->BeginFrame(0xFF202040u);
    DemoWorldViewDraw();
    DemoLevelMapDraw(camera, frame);
    if (console)
        console->Draw();
    if (g_pFont)
    {
        g_pFont->m_nColor = 0xFF80FF80u;
        g_pFont->Printf(10.0f, render->GetHeight() - 20.0f, "Tarvik demo, frame %d", frame);
        g_pFont->Print3D(tVect3(0, 2, 0), "above the box");
    }
    // A turning box, a sphere, a cylinder, the floor grid and an arrow.
    const float angle = float(frame) * 0.05f;
    _tBox box;
    MakeBox(1, 1, 1, box);
    // A turn about the y axis, the identity at frame 0. At 0.05 radians a frame, a full turn takes
    // about 126 frames.
    box.axes = m3x3(FastCos(angle), 0, -FastSin(angle), 0, 1, 0, FastSin(angle), 0, FastCos(angle));
    render->DrawBox(box, 0xFFFF8040u);
    _tSphere sphere;
    sphere.centre = tVect3(3, 0, 0);
    sphere.radius = 1.0f;
    render->DrawSphere(sphere, 0xC040A0FFu);
    _tCylinder cylinder;
    MakeCylinder(0.7f, 1.0f, cylinder);
    cylinder.centre = tVect3(-3, 0, 0);
    render->DrawCylinder(cylinder, 12, 0xFF40FF40u);
    _tPlane floor;
    floor.normal = yAxis;
    floor.d = -1.0f;
    render->DrawPlane(floor, 0x80808080u, 8.0f);
    render->DrawDart(tVect3(0, 1, 0), tVect3(FastCos(angle), 0, FastSin(angle)), 0xFFFFFFFFu, 2.0f);
    DemoModelFrame(frame);
    DemoPhysicsFrame(frame);
    DemoRagdollFrame(frame);
    DemoPathFrame(frame);
    DemoPathGridFrame(frame);
    DemoSkinnedBarFrame(frame);
    DemoSceneFrame(frame);
    DemoLightBonesFrame(frame);
    DemoSoundDraw(g_pFont);
    DemoFXFrame(frame, g_pFont);
    DemoBoneFxFrame(frame);
    DemoNetDraw();
    DemoFXModelsFrame(frame);
    DemoFXThrowFrame(frame);
    DemoFXModsFrame(frame);
    // The flushes are counted before Flip, which starts the statistics of the next frame.
    render->EndFrame(0);
    const int flushed = render->GetFlushesCount() - flushes;
    const int shown = render->Flip();

    // Zero or a negative logEvery turns the log off, and testing it first also keeps the remainder
    // from dividing by zero. With 60, frames 0, 60 and 120 are logged.
    if (logEvery > 0 && frame % logEvery == 0)
    {
        const tRenderCfg& cfg = renderInterface->GetConfig();
        cDebugSystem::SendToLog(CH_APP, "demo: frame %d: %d flushes, r_api %d, %d x %d %s%s\n", frame, flushed,
                                cfg.nApi, cfg.nWidth, cfg.nHeight, cfg.bWindowed ? "windowed" : "full screen",
                                shown ? "" : ", not shown");
    }
    GUARD_END;
}

// The null checks let it run after a DemoRenderInit that stopped early.
void DemoRenderDone()
{
    GUARD_BEGIN("cDemo::DemoRenderDone");
    DemoLightBonesDone();
    DemoSceneDone();
    if (console)
        console->DestroyView();
    quietsdelete(g_pFont);
    if (shaderManager)
    {
        shaderManager->DeleteShader(g_nLineShader);
        shaderManager->DeleteShader(g_nTriangleShader);
    }
    // Cleared so that the debug drawing does not keep the indices of deleted shaders.
    cRender::SetLineShader(-1);
    cRender::SetTriangleShader(-1);
    if (renderInterface)
        renderInterface->DestroyRender();
    GUARD_END;
}
