#include "demo_render.h"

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
#include "render/render_null.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

namespace {

// The null renderer, counting what each frame's batches held.
class cDemoRender : public cRenderNULL
{
public:
    void Flush() override
    {
        if (m_nDynPrimitive == RENDER_PRIMITIVE_TRIANGLELIST)
            m_nFrameTriangles += m_nDynPrimitiveCount;
        else if (m_nDynPrimitive == RENDER_PRIMITIVE_LINELIST)
            m_nFrameLines += m_nDynPrimitiveCount;
        cRenderNULL::Flush();
    }
    int m_nFrameTriangles = 0;
    int m_nFrameLines = 0;
};

cDemoRender* g_pRender = nullptr;
cFont* g_pFont = nullptr;
int g_nLineShader = -1;
int g_nTriangleShader = -1;

}   // namespace

int DemoRenderInit(HWND window, int width, int height)
{
    GUARD_BEGIN("cDemo::DemoRenderInit");
    // The demo's data (its shader script, the font made by mkfont) after the working folder.
    fileManager->AddHomeDirectory(TARVIK_DEMO_DATA, 0);
    textureManager = snew<cTextureManager>();
    g_pRender = snew<cDemoRender>();
    render = g_pRender;
    tRenderParam params = {};
    params.bWindowed = 1;
    params.nWidth = width;
    params.nHeight = height;
    for (_tRenderPixelFormat* format : {&params.pfTexture, &params.pfTextureAlpha, &params.pfCube, &params.pfCubeAlpha})
        *format = PF_A8R8G8B8;
    render->Init(window, params);
    render->SetClippingRect(nullptr);   // the whole (default 640 x 480) target
    shaderManager = snew<cShaderManager>();
    if (!shaderManager->ExecuteScript("Shaders\\demo.shd"))
    {
        cDebugSystem::SendToLog(CH_APP, "demo: Shaders\\demo.shd not found\n");
        return 0;
    }
    shaderManager->BeginShadersLoad();
    g_nLineShader = shaderManager->LoadShader("DebugLine");
    g_nTriangleShader = shaderManager->LoadShader("DebugTriangle");
    shaderManager->EndShadersLoad();
    cRender::SetLineShader(g_nLineShader);
    cRender::SetTriangleShader(g_nTriangleShader);
    g_pFont = snew<cFont>();
    const int font = g_pFont->Load("Fonts\\fontsmall.fnt");
    if (console)
    {
        console->CreateView(0, 0, width, height / 2);
        console->GetView()->Open();
        console->Printc(0xFFFFFF00u, "The console draws through the font, the shader manager and the null renderer");
    }
    cDebugSystem::SendToLog(CH_APP, "demo: null renderer, %d shaders, font %s\n", shaderManager->GetNumShaders(),
                            font == 1 ? "loaded" : "missing");
    return font == 1;
    GUARD_END;
}

void DemoRenderFrame(int frame, int logEvery)
{
    GUARD_BEGIN("cDemo::DemoRenderFrame");
    if (!g_pRender)
        return;
    const int flushes = render->GetFlushesCount();
    g_pRender->m_nFrameTriangles = g_pRender->m_nFrameLines = 0;
    shaderManager->Animate(1.0f / 60.0f);

    cRenderCamera camera;
    camera.SetPosition(tVect3(0, 2, -8));
    render->SetCamera(camera);
    render->BeginFrame(0xFF202040u);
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
    render->EndFrame(1);

    if (logEvery > 0 && frame % logEvery == 0)
        cDebugSystem::SendToLog(CH_APP, "demo: frame %d: %d flushes, %d triangles, %d lines\n", frame,
                                render->GetFlushesCount() - flushes, g_pRender->m_nFrameTriangles,
                                g_pRender->m_nFrameLines);
    GUARD_END;
}

void DemoRenderDone()
{
    GUARD_BEGIN("cDemo::DemoRenderDone");
    if (console)
        console->DestroyView();
    quietsdelete(g_pFont);
    if (shaderManager)
    {
        shaderManager->DeleteShader(g_nLineShader);
        shaderManager->DeleteShader(g_nTriangleShader);
    }
    cRender::SetLineShader(-1);
    cRender::SetTriangleShader(-1);
    quietsdelete(shaderManager);
    quietsdelete(textureManager);
    render = nullptr;
    quietsdelete(g_pRender);
    GUARD_END;
}
