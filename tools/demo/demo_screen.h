#pragma once
// The demo window's picture until the engine's renderer draws into it: a
// Direct3D 8 device of the stand-in (OpenGL backend when a context can be
// made) clears the window each frame to a slowly changing colour.
#include "platform/win_types.h"

// 1 when the device is ready; the demo runs without a picture otherwise.
int DemoScreenInit(HWND window);
void DemoScreenFrame(int frame);
void DemoScreenDone();
