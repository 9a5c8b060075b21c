#pragma once
// The demo's drawing through the render interface: the render services,
// the "r_" console variables, the renderer made from them for the game
// window (the null renderer when the configured one cannot be made), the
// demo's shader script and font. Each frame draws the console, a line of
// text in the demo's font and a few debug shapes between BeginFrame and
// EndFrame with the test scene of demo_scene.h, and reports the frame's
// flushes and the running configuration, so "r_width 800; r_apply" shows
// up in the log.
#include "platform/win_types.h"

// 1 when the renderer, the shaders and the font are ready.
int DemoRenderInit(HWND window);
// logEvery: report every so many frames (1: each one, 0: never).
void DemoRenderFrame(int frame, int logEvery);
// DestroyRender; the shutdown list deletes the render services.
void DemoRenderDone();
