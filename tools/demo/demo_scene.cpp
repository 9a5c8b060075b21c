// The demo's test scene and its screenshots (demo_scene.h).
#include "demo_scene.h"

#include "demo_data_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "demo_pertrr.h"
#include "demo_render.h"
#include "demo_shader_text.h"
#include "app/cmd_line.h"
#include "app/console.h"
#include "core/guard.h"
#include "math/matrix.h"
#include "math/scalar.h"
#include "render/render.h"
#include "render/render_camera.h"
#include "render/shader_manager.h"
#include "render/texture.h"

namespace {

// DemoSceneInit runs this text and then loads the two functions by name, so a renamed function
// must change there too. The texture paths have to match the files WriteMissingData saves. The
// four backslashes leave two in the script, which its own string escape turns into one.
const char kSceneScript[] =
        "-- The demo's test scene, written by the demo when missing: a checker\n"
        "-- modulated by a light map, and additive particles.\n"
        "\n"
        "function DemoSceneQuad()\n"
        "  BeginShader()\n"
        "  Cull(SHADER_NONE)\n"
        "  BeginStage()\n"
        "  Texture(\"Textures\\\\demo_checker.tga\")\n"
        "  EndStage()\n"
        "  BeginStage()\n"
        "  Texture(\"Textures\\\\demo_light.tga\")\n"
        "  MappingSource(SHADER_LIGHTMAP)\n"
        "  StageOp(SHADER_MODULATE)\n"
        "  EndStage()\n"
        "  EndShader()\n"
        "end\n"
        "\n"
        "function DemoSceneParticle()\n"
        DEMO_ADDITIVE_VERTEX_COLOR_SHADER_BODY
        "end\n";

constexpr int kTextureSize = 128;
constexpr int kParticles = 48;

// -1 means not made. DemoSceneFrame tests the shader and tank ids, so a scene that is only partly
// ready still draws what it can.
int g_nQuadShader = -1;
int g_nParticleShader = -1;
int g_nVertexBuffer = -1;
int g_nIndexBuffer = -1;
int g_nTank = -1;
// The frame number DrawShotFrame draws again; it has to be set before each TakeScreenShot, as the
// callback is given no frame.
int g_nShotFrame = 0;
bool g_bShotAsked = false;

// The buffers keep pointers to their sources, so these live as long as they do.
tVXBsp g_quad[4];
tVXBsp g_meshQuad[4];
// Two triangles that share the diagonal from corner 0 to corner 2, in the corner order of
// MakeQuad. Both the index buffer and the DrawMesh call use them.
unsigned short g_quadIndices[6] = {0, 1, 2, 0, 2, 3};

// Writes the script and the two textures the scene loads (each left alone when it holds them).
int WriteMissingData()
{
    GUARD_BEGIN("cDemo::WriteMissingData");
    // The results are not tested: mkdir also fails when the folder is already there, which does no
    // harm.
    mkdir(DemoDataPath("Shaders").c_str(), 0755);
    mkdir(DemoDataPath("Textures").c_str(), 0755);
    int ok = 1;
    ok &= DemoDataWriteText(DemoDataPath("Shaders/demo_scene.shd"), kSceneScript);
    // 128 x 128 pixels of 4 bytes are 64 KB, kept off the stack. Both textures share the array, so
    // the first must be saved before the second is filled.
    static unsigned int pixels[kTextureSize * kTextureSize];
    const auto save = [](const char* temp) { return cTexture::SaveTga(temp, kTextureSize, kTextureSize, pixels); };
    {
        // 8 x 8 squares of white and dark blue.
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x)
                pixels[y * kTextureSize + x] = ((x / 16 + y / 16) & 1) ? 0xFF2030A0u : 0xFFFFFFFFu;
        ok &= DemoDataWriteFile(DemoDataPath("Textures/demo_checker.tga"), save);
    }
    {
        // A soft spot: full light in the middle, a quarter at the edges.
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x)
            {
                // Measured from the pixel's centre, so the spot is symmetrical: x = 0 gives about
                // -0.496 and x = 127 about 0.496.
                const float dx = (float(x) + 0.5f) / kTextureSize - 0.5f;
                const float dy = (float(y) + 0.5f) / kTextureSize - 0.5f;
                // This is 1 - 3 r². The middle of an edge (r = 0.5) gives 0.25, while a corner (r²
                // = 0.5) gives -0.5 and is raised to 0.25 by the next line, which also keeps the
                // conversion to unsigned from seeing a negative value.
                float l = 1.0f - 1.5f * (dx * dx + dy * dy) * 2.0f;
                l = l < 0.25f ? 0.25f : l;
                const unsigned v = unsigned(l * 255.0f);
                pixels[y * kTextureSize + x] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        ok &= DemoDataWriteFile(DemoDataPath("Textures/demo_light.tga"), save);
    }
    if (!ok)
        cDebugSystem::SendToLog(CH_APP, "demo: the scene's data could not be written to %s\n", TARVIK_DEMO_DATA);
    return ok;
    GUARD_END;
}

// A quad in the plane z = z, from (x0, y0) to (x1, y1), the texture once over it.
void MakeQuad(tVXBsp* v, float x0, float y0, float x1, float y1, float z)
{
    // The normal points to negative z, towards the camera that DemoSceneCamera keeps at z = -8.
    const tVect3 n(0, 0, -1);
    // Each corner carries its texture coordinates twice, for the checker and for the light map
    // stage. v runs against y: the lower corners have v = 1, the upper ones 0.
    v[0] = tVXBsp(tVect3(x0, y0, z), n, 0, 1, 0, 1);
    v[1] = tVXBsp(tVect3(x0, y1, z), n, 0, 0, 0, 0);
    v[2] = tVXBsp(tVect3(x1, y1, z), n, 1, 0, 1, 0);
    v[3] = tVXBsp(tVect3(x1, y0, z), n, 1, 1, 1, 1);
}

// Fills the tank one attribute at a time. Each lock fills d anew with the data pointer and stride
// of that attribute, and an attribute that cannot be locked is skipped without stopping the
// others.
void FillTank()
{
    tRenderParticleTankLockData d;
    if (render->LockParticleTank(g_nTank, RENDER_PTANK_POSITION, d))
    {
        for (int i = 0; i < kParticles; ++i)
        {
            // 48 particles stand 7.5 degrees apart on a ring of radius 2.5, with three waves in
            // height around it. Particle 12, at 90 degrees, lands near (0, 2.7, 2.5).
            const float a = float(i) * (2.0f * 3.14159265f / kParticles);
            // The stride counts bytes, so the step is made on a byte pointer before the cast to
            // the attribute's type.
            tVect3* p = reinterpret_cast<tVect3*>(static_cast<unsigned char*>(d.data) + size_t(i) * d.stride);
            *p = tVect3(FastCos(a) * 2.5f, 3.0f + 0.3f * FastSin(3.0f * a), FastSin(a) * 2.5f);
        }
        render->UnlockParticleTank(g_nTank);
    }
    if (render->LockParticleTank(g_nTank, RENDER_PTANK_SIZE, d))
    {
        for (int i = 0; i < kParticles; ++i)
        {
            float* s = reinterpret_cast<float*>(static_cast<unsigned char*>(d.data) + size_t(i) * d.stride);
            s[0] = s[1] = 0.25f;
        }
        render->UnlockParticleTank(g_nTank);
    }
    if (render->LockParticleTank(g_nTank, RENDER_PTANK_COLOR, d))
    {
        // Two colours in turn. Their alpha of 0xC0 scales the light each particle adds to about
        // three quarters, as the shader blends by source alpha onto what is there.
        for (int i = 0; i < kParticles; ++i)
            *reinterpret_cast<unsigned*>(static_cast<unsigned char*>(d.data) + size_t(i) * d.stride) =
                    (i & 1) ? 0xC0FFC040u : 0xC040C0FFu;
        render->UnlockParticleTank(g_nTank);
    }
    if (render->LockParticleTank(g_nTank, RENDER_PTANK_ROTATION, d))
    {
        for (int i = 0; i < kParticles; ++i)
            *reinterpret_cast<float*>(static_cast<unsigned char*>(d.data) + size_t(i) * d.stride) = 0.1f * float(i);
        render->UnlockParticleTank(g_nTank);
    }
    if (render->LockParticleTank(g_nTank, RENDER_PTANK_UVRECT, d))
    {
        for (int i = 0; i < kParticles; ++i)
        {
            float* r = reinterpret_cast<float*>(static_cast<unsigned char*>(d.data) + size_t(i) * d.stride);
            r[0] = r[1] = 0.0f;
            r[2] = r[3] = 1.0f;
        }
        render->UnlockParticleTank(g_nTank);
    }
    if (cRenderParticleTank* tank = render->GetParticleTank(g_nTank))
        tank->SetDrawingParticleCount(kParticles);
}

// The registered screenshot callback: draws the frame again so that the
// front buffer holds a whole picture.
void DrawShotFrame(void*);

// Only raises the flag. The shot draws a frame of its own through DrawShotFrame, so it waits for
// DemoSceneAfterFrame, when the current frame is complete.
void AskScreenShot()
{
    g_bShotAsked = true;
    cDebugSystem::SendToLog(CH_APP, "demo: a screenshot after this frame\n");
}

}   // namespace

namespace {
void DrawShotFrame(void*)
{
    DemoRenderFrame(g_nShotFrame, 0);
}
}   // namespace

int DemoSceneInit()
{
    GUARD_BEGIN("cDemo::DemoSceneInit");
    // Added before the renderer is checked, so the command exists even without one;
    // DemoSceneAfterFrame then ignores the request.
    if (console)
        console->AddStaticFunc("screenshot", ConsoleStaticFunc(AskScreenShot), -1);
    if (!render || !shaderManager)
        return 0;
    cRender::RegisterScreenShotCallBack(DrawShotFrame);
    // The result is not tested here: files from an earlier run can still serve, and a script that
    // cannot be run ends the start-up just below.
    WriteMissingData();
    if (!shaderManager->ExecuteScript("Shaders\\demo_scene.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: Shaders\\demo_scene.shd not found\n");
        return 0;
    }
    // The script must have run by now, since it defines the functions these names refer to.
    shaderManager->BeginShadersLoad();
    g_nQuadShader = shaderManager->LoadShader("DemoSceneQuad");
    g_nParticleShader = shaderManager->LoadShader("DemoSceneParticle");
    shaderManager->EndShadersLoad();

    // Two squares 4.75 units wide, side by side with a gap of 0.5 around x = 0. The corners must
    // be filled in before the vertex buffer is made from them.
    MakeQuad(g_quad, -5.0f, -1.0f, -0.25f, 3.75f, 3.0f);
    MakeQuad(g_meshQuad, 0.25f, -1.0f, 5.0f, 3.75f, 3.0f);
    g_nVertexBuffer = render->CreateVertexBuffer(RENDER_VERTEX_BSP, g_quad, 4);
    g_nIndexBuffer = render->CreateIndexBuffer(g_quadIndices, 6);
    g_nTank = render->CreateParticleTank(kParticles);
    if (g_nTank >= 0)
        FillTank();
    // All five ids are needed for a 1, but an incomplete scene keeps the parts that were made.
    const int ready = g_nQuadShader >= 0 && g_nParticleShader >= 0 && g_nVertexBuffer >= 0 && g_nIndexBuffer >= 0 &&
                      g_nTank >= 0;
    cDebugSystem::SendToLog(CH_APP, "demo: test scene %s (quad shader %d, particle shader %d, tank %d)\n",
                            ready ? "ready" : "incomplete", g_nQuadShader, g_nParticleShader, g_nTank);
    DemoPertRRInit();
    return ready;
    GUARD_END;
}

void DemoSceneCamera(int frame, cRenderCamera& camera)
{
    GUARD_BEGIN("cDemo::DemoSceneCamera");
    // A slow sway to the sides; the scene stays in view.
    const float t = float(frame) * 0.02f;
    // Half a unit to each side; a full sway takes 2 pi / 0.02, about 314 frames. The position
    // depends on the frame number alone, so a frame drawn again for a screenshot has the same
    // view.
    camera.SetPosition(tVect3(0.5f * FastSin(t), 2.0f, -8.0f));
    GUARD_END;
}

void DemoSceneFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoSceneFrame");
    if (!render)
        return;
    // The identity: the quads' corners are already given in world space.
    const m4x4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    if (g_nQuadShader >= 0)
    {
        render->DrawBuffer(g_nVertexBuffer, g_nIndexBuffer, world, g_nQuadShader);
        // DrawMesh gets bare arrays, so the vertex format has to be named here and match the type
        // of g_meshQuad.
        render->DrawMesh(g_meshQuad, 4, g_quadIndices, 6, world, g_nQuadShader, RENDER_VERTEX_BSP);
    }
    if (g_nTank >= 0 && g_nParticleShader >= 0)
        render->DrawParticleTank(g_nTank, g_nParticleShader);
    DemoPertRRFrame(frame);
    GUARD_END;
}

void DemoSceneAfterFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoSceneAfterFrame");
    if (!g_bShotAsked || !render)
        return;
    // Lowered before the shot: the callback draws the frame again, and a flag still raised could
    // ask for another shot from within it.
    g_bShotAsked = false;
    g_nShotFrame = frame;
    render->TakeScreenShot();
    GUARD_END;
}

void DemoSceneFinalShot(int lastFrame)
{
    GUARD_BEGIN("cDemo::DemoSceneFinalShot");
    // Search gives a negative number when the switch is absent; 0 counts as found.
    if (!render || !command_line || command_line->Search("-screenshot", 0) < 0)
        return;
    g_nShotFrame = lastFrame;
    render->TakeScreenShot();
    cDebugSystem::SendToLog(CH_APP, "demo: screenshot of frame %d taken\n", lastFrame);
    GUARD_END;
}

void DemoSceneDone()
{
    GUARD_BEGIN("cDemo::DemoSceneDone");
    // Unregistered first, so that no screenshot can draw the scene while its parts are being
    // deleted.
    cRender::RegisterScreenShotCallBack(nullptr);
    DemoPertRRDone();
    if (render)
    {
        render->DeleteParticleTank(g_nTank);
        render->DeleteBuffer(g_nVertexBuffer);
        render->DeleteBuffer(g_nIndexBuffer);
    }
    // Reset even when the renderer is already gone, so that no stale id reaches a renderer made
    // later.
    g_nTank = g_nVertexBuffer = g_nIndexBuffer = -1;
    if (shaderManager)
    {
        shaderManager->DeleteShader(g_nQuadShader);
        shaderManager->DeleteShader(g_nParticleShader);
    }
    g_nQuadShader = g_nParticleShader = -1;
    GUARD_END;
}
