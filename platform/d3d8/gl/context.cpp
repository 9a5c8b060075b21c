/*
 * Creates and keeps the one OpenGL context of the process, and tells callers how a window can be
 * presented with it. EnsureContext must come first: it picks an SDL context if the window was made
 * for OpenGL, otherwise a surfaceless EGL one, and makes it current on every call. The choice is
 * stored in a shared record that the window functions and Limits consult. Nothing here takes a
 * lock.
 */
#include "platform/d3d8/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/gl/gl_backend.h"
#include "platform/window.h"

namespace d3d8sim {
namespace gl {

namespace {

// At most one kind of context is in use; a non-null sdl is what marks the SDL kind. The tried flag
// separates "not attempted yet" from "attempted and failed".
struct tContext
{
    bool tried = false;
    bool ok = false;
    const char* kind = "";
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext egl = EGL_NO_CONTEXT;
    SDL_GLContext sdl = nullptr;
    SDL_Window* sdlWindow = nullptr;   // the window the SDL context was made on
};

tContext& Context()
{
    static tContext context;
    return context;
}

bool MakeEgl(tContext& c)
{
    // The function belongs to an EGL extension, so its address has to be asked for at run time.
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay)
    {
        CallLog().Message("D3D8: OpenGL: EGL has no platform displays\n");
        return false;
    }
    c.display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, &major, &minor))
    {
        CallLog().Message("D3D8: OpenGL: no surfaceless EGL display (error 0x%X)\n", eglGetError());
        return false;
    }
    // EGL starts out bound to OpenGL ES; without this the desktop profile attributes below would
    // not apply.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    c.egl = eglCreateContext(c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c.egl == EGL_NO_CONTEXT || !eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl))
    {
        CallLog().Message("D3D8: OpenGL: no surfaceless compatibility context (error 0x%X)\n", eglGetError());
        return false;
    }
    c.kind = "egl";
    return true;
}

bool MakeSdl(tContext& c, SDL_Window* window)
{
    // SDL reads these attributes when it creates the context, so they must be set before that. The
    // compatibility profile keeps fixed-function calls such as glLightModeli available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    c.sdl = SDL_GL_CreateContext(window);
    if (!c.sdl)
    {
        CallLog().Message("D3D8: OpenGL: no SDL context (%s)\n", SDL_GetError());
        return false;
    }
    c.sdlWindow = window;
    c.kind = "sdl";
    // Swaps do not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    return true;
}

SDL_Window* GlWindow(HWND window)
{
    SDL_Window* sdl = window ? GetSDLWindow(window) : nullptr;
    return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) ? sdl : nullptr;
}

// Conventions fixed once per context.
void SetConventions()
{
    // Matches Direct3D's conventions: origin at the top left and clip depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Rows are tightly packed. Three R8G8B8 pixels take 9 bytes, where the default alignment of 4
    // would step 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glHint(GL_FOG_HINT, GL_NICEST);
}

}   // namespace

bool EnsureContext(HWND window)
{
    tContext& c = Context();
    if (!c.tried)
    {
        // Set before the attempt, so a failure is remembered and not repeated on later calls.
        c.tried = true;
        SDL_Window* sdl = GlWindow(window);
        c.ok = (sdl && MakeSdl(c, sdl)) || MakeEgl(c);
        if (c.ok)
            SetConventions();
    }
    if (!c.ok)
        return false;
    // Later calls ignore the window argument and bind the context again, in case other code has
    // made a different one current.
    if (c.sdl)
        SDL_GL_MakeCurrent(c.sdlWindow, c.sdl);
    else
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
    return true;
}

const char* ContextKind()
{
    // Empty until a context has been made, since kind is set as the last part of success.
    return Context().kind;
}

SDL_Window* GlPresentWindow(HWND window)
{
    return Context().sdl ? GlWindow(window) : nullptr;
}

SDL_Window* SurfacePresentWindow(HWND window)
{
    SDL_Window* sdl = window ? GetSDLWindow(window) : nullptr;
    // Accepts only windows without the OpenGL flag, because SDL does not combine a window surface
    // with OpenGL on one window.
    return sdl && !GlPresentWindow(window) && !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) ? sdl : nullptr;
}

void SwapWindow(SDL_Window* window)
{
    tContext& c = Context();
    SDL_GL_SwapWindow(window);
    // Swapping another window requires the context to be current on it, so the context is returned
    // to its own window afterwards. Meant for the SDL kind only.
    if (window != c.sdlWindow)
        SDL_GL_MakeCurrent(c.sdlWindow, c.sdl);
}

const tGlLimits& Limits()
{
    // Queried once and then cached. If no context can be had, valid stays false.
    static tGlLimits limits;
    if (limits.valid)
        return limits;
    auto query = [] {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &limits.textureUnits);
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &limits.maxAnisotropy);
        limits.valid = true;
    };
    tContext& c = Context();
    if (c.ok)
    {
        EnsureContext(nullptr);
        query();
    }
    else if (!c.tried)
    {
        // A context only for the question: the first device still chooses
        // the kind of the real one by its window.
        tContext probe;
        if (MakeEgl(probe))
        {
            query();
            // Unbound first, because EGL delays destroying a context that is still current.
            eglMakeCurrent(probe.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(probe.display, probe.egl);
        }
    }
    return limits;
}

}   // namespace gl
}   // namespace d3d8sim
