#pragma once
// The Direct3D renderer's device for host programs without a display
// (benchmarks, fuzz harnesses): a device of the stand-in's recording backend
// on a hidden 64 x 64 window, stored in cRenderDX::m_d3d and m_d3dd.
#include <cstdlib>

#include "platform/d3d8/sim_config.h"
#include "platform/window.h"
#include "render/render_dx.h"

// 1 when the device was made; the window class is registered under `name`.
inline int MakeRecordingDevice(const char* name)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    sim::SetBackend("record");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, name, name, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                  &cRenderDX::m_d3dd) != D3D_OK)
        return 0;
    cRenderDX::m_d3d = d3d;
    return 1;
}
