#pragma once
// The demo's drawing until the render interface arrives: a texture manager,
// a shader manager running the demo's shader script, and the null renderer
// (which draws nothing but takes every batch). Each frame draws the console,
// a line of text in the demo's font and a few debug shapes, and reports how
// many batches were flushed and how many triangles they held.
#include "platform/win_types.h"

// 1 when the renderer, the shaders and the font are ready.
int DemoRenderInit(HWND window, int width, int height);
// logEvery: report every so many frames (1: each one).
void DemoRenderFrame(int frame, int logEvery);
void DemoRenderDone();
