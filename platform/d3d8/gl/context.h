#pragma once
// The one OpenGL context of the process, made by the first user and kept to
// the end. Headless (no window, or a window without OpenGL): EGL on Mesa's
// surfaceless platform, OpenGL 3.3 compatibility profile or later, current
// without a surface. A device whose window is an OpenGL-capable SDL window
// makes an SDL context on it instead; every window then shares it.
#include "platform/win_types.h"

struct SDL_Window;

namespace d3d8sim {
namespace gl {

// Makes (if needed) and makes current the context; false when OpenGL
// cannot start (the message says why).
bool EnsureContext(HWND window);
// "egl", "sdl", or "" before the first context.
const char* ContextKind();
// The SDL window that a window's image is presented to through the
// context (an OpenGL window sharing the SDL context), or null.
SDL_Window* GlPresentWindow(HWND window);
// Otherwise the SDL window whose surface receives the image as pixels (an
// EGL context cannot draw into SDL's windows), or null (headless).
SDL_Window* SurfacePresentWindow(HWND window);
// Swaps an OpenGL window and makes the context current again on the
// window it was made with.
void SwapWindow(SDL_Window* window);

// GL limits for the default adapter, read once (without a context yet, a
// short-lived one answers).
struct tGlLimits
{
    bool valid = false;
    int maxTextureSize = 0;
    int textureUnits = 0;
    float maxAnisotropy = 1.0f;
};
const tGlLimits& Limits();

}   // namespace gl
}   // namespace d3d8sim
