/*
 * Clears the demo window each frame to a colour that wanders round the hues, on a Direct3D 8
 * device of its own. DemoScreenInit makes the interface and the device and keeps them in two
 * globals, which DemoScreenFrame draws with and DemoScreenDone releases. The backend is chosen
 * before a device is made, so the order of the SetBackend calls around CreateDevice matters;
 * setting TARVIK_D3D8 skips both calls.
 */
#include "demo_screen.h"

#include <cstdlib>

#include "core/debug_system.h"
#include "core/guard.h"
#include "d3d8.h"
#include "platform/d3d8/sim_config.h"

namespace {

IDirect3D8* g_d3d = nullptr;
IDirect3DDevice8* g_device = nullptr;

// The stand-in's messages join the engine's log.
void Forward(const char* line)
{
    // Passed as an argument, so a percent sign in the message is not read as a format.
    cDebugSystem::SendToLog(CH_APP, "%s", line);
}

}   // namespace

int DemoScreenInit(HWND window)
{
    GUARD_BEGIN("cDemo::DemoScreenInit");
    sim::SetMessageCallback(Forward);
    if (!getenv("TARVIK_D3D8"))
        sim::SetBackend("gl");
    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d)
        return 0;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;   // size 0: the window's
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                            &g_device) != D3D_OK)
    {
        // Releases the interface already made and takes the message callback back.
        DemoScreenDone();
        return 0;
    }
    cDebugSystem::SendToLog(CH_APP, "demo: the window is drawn by the Direct3D stand-in (%s backend)\n",
                            sim::DeviceBackendName(g_device));
    // The renderer's devices (made after this one) record: the renderer
    // draws nothing yet, and the window stays this device's.
    if (!getenv("TARVIK_D3D8"))
        sim::SetBackend("record");
    return 1;
    GUARD_END;
}

void DemoScreenFrame(int frame)
{
    GUARD_BEGIN("cDemo::DemoScreenFrame");
    if (!g_device || g_device->TestCooperativeLevel() != D3D_OK)
        return;
    // A hue that goes round in about four seconds at 60 frames.
    int step = frame % 240, part = step / 40, t = (step % 40) * 255 / 40;
    // Each row is a sixth of the circle with one channel moving. Frame 100 gives part 2 and t =
    // 127, so (0, 255, 127), halved below to (0, 127, 63). The frame number must not be negative,
    // as it picks the row.
    const int ramps[6][3] = {{255, t, 0}, {255 - t, 255, 0}, {0, 255, t}, {0, 255 - t, 255}, {t, 0, 255},
                             {255, 0, 255 - t}};
    D3DCOLOR colour = 0xFF000000u | static_cast<D3DCOLOR>(ramps[part][0] / 2) << 16 |
                      static_cast<D3DCOLOR>(ramps[part][1] / 2) << 8 | static_cast<D3DCOLOR>(ramps[part][2] / 2);
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
    GUARD_END;
}

void DemoScreenDone()
{
    GUARD_BEGIN("cDemo::DemoScreenDone");
    if (g_device)
        g_device->Release();
    if (g_d3d)
        g_d3d->Release();
    g_device = nullptr;
    g_d3d = nullptr;
    sim::SetMessageCallback(nullptr);
    GUARD_END;
}
