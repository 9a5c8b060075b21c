// Presenting and the front-buffer image; the backend's set-up, its factory
// and the default adapter under OpenGL.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d8/call_log.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/gl/context.h"
#include "platform/d3d8/gl/gl_backend.h"

namespace d3d8sim {
namespace gl {

// Sets up the GL objects a backend needs, shows finished back buffers in a window and keeps a copy
// of each for front-buffer reads. Presenting first copies the image into a texture kept per
// window, then blits it into an OpenGL window, hands the pixels to a plain SDL surface, or stops
// there when headless. Front-buffer reads use that kept texture, not the window. Code that touches
// GL behind m_cache marks the affected entries unknown. The factory needs a current context before
// it constructs the backend.
cGlBackend::cGlBackend(HWND window)
{
    (void)window;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // Bounded by kMaxStages because the count indexes the fixed-size sampler array, and at least 1
    // so that unit 0 is always there.
    m_units = std::max(1, std::min(units, kMaxStages));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    m_bFogDistance = extensions && strstr(extensions, "GL_NV_fog_distance");
    // The stand-in for a stage without a texture: opaque white.
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_dummyTexture);
    glBindTexture(GL_TEXTURE_2D, m_dummyTexture);
    const uint32_t white = 0xFFFFFFFFu;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    // Only level 0 exists; without this limit a mipmapping filter would find the texture
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenSamplers(m_units, m_samplers);
    // A sampler object bound to a unit overrides the filtering and wrapping of whatever texture is
    // bound there, so these stay bound while textures change.
    for (int i = 0; i < m_units; i++)
        glBindSampler(static_cast<GLuint>(i), m_samplers[i]);
    glGenFramebuffers(1, &m_readFramebuffer);
    // The context outlives devices: nothing of an earlier backend's
    // program path stays switched on.
    glUseProgram(0);
    for (GLuint k = 0; k < 16; k++)
        glDisableVertexAttribArray(k);
    for (int i = 0; i < kMaxStages; i++)
    {
        // A name that matches no texture, so the first comparison for each unit finds a difference
        // and binds.
        m_cache.texture[i] = 0xFFFFFFFF;
        m_cache.textureTarget[i] = 0xFFFFFFFF;
    }
}

// Releases the objects made by the backend itself; it needs the context current. The program is
// switched off first, because GL puts off deleting a program that is still in use.
cGlBackend::~cGlBackend()
{
    UseProgram(0);
    DisableAttributes();
    for (auto& program : m_programs)
        glDeleteProgram(program.second.name);
    for (auto& fbo : m_framebuffers)
        glDeleteFramebuffers(1, &fbo.second);
    for (auto& front : m_fronts)
        glDeleteTextures(1, &front.second.texture);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_readFramebuffer);
    glDeleteSamplers(m_units, m_samplers);
    glDeleteTextures(1, &m_dummyTexture);
}

// Takes the copy before showing anything, so a headless run or a failed window surface still
// leaves an image for FrontBuffer.
void cGlBackend::Present(cSurface* backBuffer, HWND window, const D3DGAMMARAMP& gamma)
{
    // The gamma ramp is kept by the device; a window ramp has no effect in
    // Direct3D's windowed mode and SDL's off-screen driver has none.
    (void)gamma;
    tGlSurface where = Locate(backBuffer);
    // A back buffer held only in CPU memory has nothing in GL to present.
    if (!where.resource)
        return;
    const uint32_t w = backBuffer->Width(), h = backBuffer->Height();

    // Keep the image for GetFrontBuffer.
    tFront& front = m_fronts[window];
    // The kept texture is reused from frame to frame and made anew only when the back buffer's
    // size changes.
    if (!front.texture || front.width != w || front.height != h)
    {
        if (front.texture)
            glDeleteTextures(1, &front.texture);
        glGenTextures(1, &front.texture);
        glBindTexture(GL_TEXTURE_2D, front.texture);
        // Made with the back buffer's own internal format, since glCopyImageSubData copies raw
        // texels without converting them.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(where.resource->format->internal),
                     static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, where.resource->format->layout,
                     where.resource->format->type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // The bind above went past the cache; the next draw must not assume its texture is still
        // bound.
        m_cache.texture[0] = 0xFFFFFFFF;
        front.width = w;
        front.height = h;
    }
    glCopyImageSubData(where.resource->name, where.resource->target, static_cast<GLint>(where.level), 0, 0, 0,
                       front.texture, GL_TEXTURE_2D, 0, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 1);

    if (SDL_Window* sdl = GlPresentWindow(window))
    {
        // Row 0 of the target is the top: blit it upside down into the window.
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(sdl, &ww, &wh);
        // Keeps the same context and changes only the window it draws to, so framebuffer 0 below
        // means this window.
        SDL_GL_MakeCurrent(sdl, SDL_GL_GetCurrentContext());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, where.imageTarget, where.resource->name,
                               static_cast<GLint>(where.level));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor test would cut the blit as well. This bypasses Enable, so the tracked state
        // is declared unknown afterwards.
        glDisable(GL_SCISSOR_TEST);
        // The swapped destination rows do the flip: source row 0 lands at y = wh, the top of the
        // window in GL's bottom-up coordinates. Differing sizes are stretched with linear
        // filtering.
        glBlitFramebuffer(0, 0, static_cast<GLint>(w), static_cast<GLint>(h), 0, wh, ww, 0, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        SwapWindow(sdl);
        // Restores both the read and draw bindings to the framebuffer that BindTarget last
        // recorded.
        glBindFramebuffer(GL_FRAMEBUFFER, m_boundFramebuffer);
        m_cache.capsKnown &= ~(1u << CapIndex(GL_SCISSOR_TEST));
    }
    else if (SDL_Window* plain = SurfacePresentWindow(window))
    {
        // An EGL context cannot draw into SDL's windows: hand over the pixels.
        SDL_Surface* surface = SDL_GetWindowSurface(plain);
        if (!surface)
            return;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        glBindTexture(GL_TEXTURE_2D, front.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        m_cache.texture[0] = 0xFFFFFFFF;
        // SDL does not copy these pixels, so the vector has to outlive the surface. No flip is
        // needed, as both sides have the top row first.
        SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), static_cast<int>(w),
                                                                static_cast<int>(h), 32, static_cast<int>(w * 4),
                                                                SDL_PIXELFORMAT_ARGB8888);
        if (image)
        {
            SDL_BlitScaled(image, nullptr, surface, nullptr);
            SDL_FreeSurface(image);
            SDL_UpdateWindowSurface(plain);
        }
    }
}

// Writes the window's last presented image into dest, unscaled from the top left, with black where
// the image does not reach. A 640 x 480 image in an 800 x 600 dest leaves columns from 640 and
// rows from 480 black; a window never presented gives all black. It writes 4 bytes per pixel, so
// dest needs a 32-bit format.
void cGlBackend::FrontBuffer(HWND window, cSurface* dest)
{
    std::vector<uint32_t> image;
    uint32_t w = 0, h = 0;
    auto it = m_fronts.find(window);
    if (it != m_fronts.end())
    {
        w = it->second.width;
        h = it->second.height;
        image.resize(static_cast<size_t>(w) * h);
        glBindTexture(GL_TEXTURE_2D, it->second.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, image.data());
        m_cache.texture[0] = 0xFFFFFFFF;
    }
    std::vector<uint32_t> row(dest->Width());
    for (uint32_t y = 0; y < dest->Height(); y++)
    {
        // The row buffer is reused, so it is refilled to keep the previous row's pixels out of the
        // uncovered part.
        std::fill(row.begin(), row.end(), 0xFF000000u);
        if (y < h)
            for (uint32_t x = 0; x < std::min(w, dest->Width()); x++)
                row[x] = image[static_cast<size_t>(y) * w + x] | 0xFF000000u;
        // Rows are placed by the pitch, which may be larger than the width times 4.
        memcpy(dest->Data() + y * dest->Pitch(), row.data(), row.size() * 4);
    }
}

namespace {

// The constructor issues GL calls at once, so the context must be current first. A null return
// means OpenGL could not start; otherwise the caller receives a newly allocated backend.
cBackend* Make(HWND window)
{
    if (!EnsureContext(window))
        return nullptr;
    return new cGlBackend(window);
}

// The default adapter under OpenGL: limits from GL, at most 6 stages,
// no multisampling; bump-environment mapping with its three formats.
void Adjust(sim::tAdapter& adapter)
{
    const tGlLimits& limits = Limits();
    // Without usable limits the adapter keeps the values it came with.
    if (!limits.valid)
        return;
    adapter.description = "Tarvik Direct3D 8 stand-in (OpenGL)";
    adapter.caps.MaxTextureWidth = adapter.caps.MaxTextureHeight = static_cast<DWORD>(limits.maxTextureSize);
    // A GL with 8 units reports 6 stages, one with 4 reports 4.
    adapter.caps.MaxSimultaneousTextures = static_cast<DWORD>(std::min(6, limits.textureUnits));
    adapter.caps.MaxAnisotropy = static_cast<DWORD>(limits.maxAnisotropy);
    // A highest matrix index of 0 tells applications that indexed vertex blending is not offered.
    adapter.caps.MaxVertexBlendMatrixIndex = 0;
    adapter.caps.TextureOpCaps |= D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;
    for (D3DFORMAT format : {D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8})
        adapter.textureFormats.push_back(format);
    adapter.multiSamples.clear();
}

// The variable exists for its initialiser, which registers the factory during static
// initialisation; the comma expression merely supplies a value to store.
[[maybe_unused]] const bool g_registered = (RegisterBackendFactory("gl", Make, Adjust), true);

}   // namespace

}   // namespace gl
}   // namespace d3d8sim
