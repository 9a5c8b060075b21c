// The Direct3D renderer's frames: clearing, scenes, presenting, gamma,
// front-buffer captures, and giving the device up and taking it back.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/guard.h"
#include "core/memory.h"
#include "io/pak_stdio.h"
#include "platform/date_time.h"
#include "render/render_dx.h"
#include "render/render_interface.h"
#include "render/render_screenshot.h"
#include "render/texture.h"

// ---- frames -------------------------------------------------------------------------------------

void cRenderDX::Clear(unsigned flags, float z, unsigned colour, unsigned stencil)
{
    GUARD_BEGIN("cRenderDX::Clear");
    // Direct3D rejects a clear that names a depth buffer when none is attached, and the colour
    // would then stay uncleared too. Dropping the flag keeps the rest of the clear working.
    if (!m_target.m_pDepth)
        flags &= ~static_cast<unsigned>(D3DCLEAR_ZBUFFER);
    if (m_d3dd)
        m_d3dd->Clear(0, nullptr, flags, colour, z, stencil);
    GUARD_END;
}

// Returns 1 only if a scene was really opened. The tests run left to right, so BeginScene is
// reached only with no frame open and a device that reports itself usable.
int cRenderDX::BeginFrame()
{
    GUARD_BEGIN("cRenderDX::BeginFrame");
    if (m_bFrameBegin || !m_d3dd || m_d3dd->TestCooperativeLevel() != D3D_OK || m_d3dd->BeginScene() != D3D_OK)
        return 0;
    m_bFrameBegin = 1;
    // The dithering choice is sent again with each frame, so a changed parameter takes effect at
    // the next one.
    SetRenderState(RENDER_DX_RS_DITHERENABLE, static_cast<DWORD>(m_params.bDithering));
    return 1;
    GUARD_END;
}

// Does nothing unless BeginFrame succeeded, so callers may pair the two without looking at the
// result.
void cRenderDX::EndFrame()
{
    GUARD_BEGIN("cRenderDX::EndFrame");
    if (!m_bFrameBegin)
        return;
    // Flush has to come before EndScene, because Direct3D draws belong inside the scene. The flag
    // below is cleared even if the device is gone, which lets a later BeginFrame try again.
    Flush();
    if (m_d3dd)
        m_d3dd->EndScene();
    m_bFrameBegin = 0;
    GUARD_END;
}

// Closes the statistics of a frame and shows it. The counters are reset before the device test, so
// they restart even when the device is lost and 0 is returned.
int cRenderDX::Flip()
{
    GUARD_BEGIN("cRenderDX::Flip");
    m_nSystemTrianglesCount = m_nTnlTrianglesCount = 0;
    m_nSystemRenderedTrianglesCount = m_nTnlRenderedTrianglesCount = 0;
    m_nSystemVertexesCount = m_nTnlVertexesCount = 0;
    m_nSystemRenderedVertexesCount = m_nTnlRenderedVertexesCount = 0;
    m_nFlushes = 0;
    if (!m_d3dd || m_d3dd->TestCooperativeLevel() != D3D_OK)
        return 0;
    // A window target presents through its own swap chain and the back buffer through the device.
    // Another kind of target presents nothing, yet still counts as a frame.
    if (m_target.m_nKind == RENDER_DX_TARGET_WINDOW && m_target.m_pSwapChain)
        static_cast<IDirect3DSwapChain8*>(m_target.m_pSwapChain)->Present(nullptr, nullptr, m_target.m_hWnd, nullptr);
    else if (m_target.m_nKind == RENDER_DX_TARGET_BACKBUFFER)
        m_d3dd->Present(nullptr, nullptr, m_hWnd, nullptr);
    ++m_nCurrentFrame;
    return 1;
    GUARD_END;
}

// Both pointers must be IDirect3DSurface8 objects. No rectangles means the whole source; CopyRects
// neither stretches nor converts, so the two formats have to agree.
void cRenderDX::CopySurface(void* source, void* destination)
{
    GUARD_BEGIN("cRenderDX::CopySurface");
    if (m_d3dd)
        m_d3dd->CopyRects(static_cast<IDirect3DSurface8*>(source), nullptr, 0,
                          static_cast<IDirect3DSurface8*>(destination), nullptr);
    GUARD_END;
}

// A gamma ramp acts on the whole display, so it is sent only in full screen and only if the device
// offers it.
void cRenderDX::ApplyGamma()
{
    GUARD_BEGIN("cRenderDX::ApplyGamma");
    if (m_params.bWindowed || !m_caps.bFullScreenGamma || !m_d3dd)
        return;
    tRenderGammaRamp ramp;
    BuildGammaRamp(ramp);
    for (int i = 0; i < 256; ++i)
    {
        m_gammaRamp.red[i] = ramp.red[i];
        m_gammaRamp.green[i] = ramp.green[i];
        m_gammaRamp.blue[i] = ramp.blue[i];
    }
    // D3DSGR_NO_CALIBRATION sends the ramp as built, without correction for the monitor.
    m_d3dd->SetGammaRamp(D3DSGR_NO_CALIBRATION, &m_gammaRamp);
    GUARD_END;
}

// ---- front-buffer captures ------------------------------------------------------------------------

IDirect3DSurface8* cRenderDX::LockFrontBuffer(D3DLOCKED_RECT& locked, int& width, int& height,
                                              const char* operation)
{
    // On success the returned surface is locked and belongs to the caller, who must unlock and
    // release it. On null nothing is held and the reason is in the log under the name in
    // operation.
    GUARD_BEGIN("cRenderDX::LockFrontBuffer");
    if (!m_d3dd || m_res.nWidth < 1 || m_res.nHeight < 1)
    {
        cDebugSystem::SendToLog(CH_RENDER, "%s: no device to capture\n", operation);
        return nullptr;
    }
    // The front buffer is display-sized; in a window the picture is only the
    // back buffer's part of it, so the capture keeps that part (the whole
    // display in full screen, where the two sizes agree).
    width = m_res.nWidth;
    height = m_res.nHeight;
    const cRenderTarget* backBuffer = m_pTargets && m_pTargets->GetCount() > 0 ? &(*m_pTargets)[0] : nullptr;
    D3DSURFACE_DESC desc = {};
    if (backBuffer && backBuffer->m_nKind == RENDER_DX_TARGET_BACKBUFFER && backBuffer->m_pColor &&
        static_cast<IDirect3DSurface8*>(backBuffer->m_pColor)->GetDesc(&desc) == D3D_OK && desc.Width > 0 &&
        desc.Height > 0)
    {
        // The smaller size wins: a display of 1024 x 768 with a back buffer of 800 x 600 gives 800
        // x 600. The inner limit keeps the unsigned size from turning negative in the cast.
        width = std::min(width, static_cast<int>(std::min<UINT>(desc.Width, 0x7FFFFFFFu)));
        height = std::min(height, static_cast<int>(std::min<UINT>(desc.Height, 0x7FFFFFFFu)));
    }
    IDirect3DSurface8* surface = nullptr;
    // The surface is display-sized and A8R8G8B8 because GetFrontBuffer delivers the whole display
    // in that format, whatever the display mode is.
    HRESULT hr = m_d3dd->CreateImageSurface(static_cast<UINT>(m_res.nWidth), static_cast<UINT>(m_res.nHeight),
                                            D3DFMT_A8R8G8B8, &surface);
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "%s: no image surface of %d x %d (0x%08X)\n", operation, m_res.nWidth,
                                m_res.nHeight, static_cast<unsigned>(hr));
        return nullptr;
    }
    hr = m_d3dd->GetFrontBuffer(surface);
    if (hr == D3D_OK)
    {
        const RECT picture = {0, 0, width, height};
        // Only the picture's rectangle is locked, so the caller's pBits starts at its first pixel.
        // hr carries the result of whichever step came last, and one test below serves both.
        hr = surface->LockRect(&locked, &picture, D3DLOCK_READONLY);
    }
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "%s: the front buffer cannot be read (0x%08X)\n", operation,
                                static_cast<unsigned>(hr));
        // The lock is the last step that can fail, so here the surface is never locked and
        // releasing it is enough.
        surface->Release();
        return nullptr;
    }
    return surface;
    GUARD_END;
}

void cRenderDX::TakeScreenShot(cRenderScreenShot* shot, void* context)
{
    GUARD_BEGIN("cRenderDX::TakeScreenShot");
    if (!ScreenShotAllowed())
        return;
    // The callback runs before the capture, so what it puts on the display is in the picture.
    m_ScreenShotDrawCallBack(context);
    D3DLOCKED_RECT locked;
    int width = 0, height = 0;
    IDirect3DSurface8* surface = LockFrontBuffer(locked, width, height, "cRenderDX::TakeScreenShot");
    if (!surface)
        return;
    shot->Allocate(width, height);
    // The copy runs only if the shot really has the asked size; otherwise it is skipped, and the
    // surface is still unlocked and released below.
    if (shot->GetData() && shot->GetWidth() == width && shot->GetHeight() == height)
    {
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        const unsigned char* row = static_cast<const unsigned char*>(locked.pBits);
        unsigned int* out = shot->GetData();
        // Source rows are Pitch bytes apart, which may exceed width * 4, while the shot is packed.
        // At width 800 each row copies 3200 bytes and the output advances by 800 pixels.
        for (int y = 0; y < height; ++y, row += locked.Pitch)
            memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(width), row, rowBytes);
    }
    surface->UnlockRect();
    surface->Release();
    GUARD_END;
}

// Writes the display to a 32-bit TGA named from month, day, hour, minute and second. Two captures
// within one second therefore share a name.
void cRenderDX::SnapShoot()
{
    GUARD_BEGIN("cRenderDX::SnapShoot");
    char date[16] = "";
    char time[16] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "MMdd", date, sizeof(date));
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HHmmss", time, sizeof(time));
    char name[48];
    snprintf(name, sizeof(name), "%s%s.tga", date, time);
    FILE* file = PakFopen(name, "wb");
    if (!file)
        return;
    D3DLOCKED_RECT locked;
    int width = 0, height = 0;
    IDirect3DSurface8* surface = LockFrontBuffer(locked, width, height, "cRenderDX::SnapShoot");
    if (!surface)
    {
        // The file is opened before the capture, so a failed capture has to close it and remove
        // the empty file.
        PakFclose(file);
        remove(name);
        return;
    }
    tTargaHeader header = {};
    header.imageType = TGA_TYPE_TRUECOLOR;
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    header.depth = 32;
    // In a TGA descriptor the low four bits give the alpha depth, here 8. The origin bits stay
    // clear, which means bottom left.
    header.descriptor = 8;
    uint8_t bytes[TGA_HEADER_SIZE];
    WriteTgaHeader(header, bytes);
    PakFwrite(bytes, 1, sizeof(bytes), file);
    // Bottom row first, as the header's origin says.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const unsigned char* bits = static_cast<const unsigned char*>(locked.pBits);
    // The locked pixels lie in memory as blue, green, red, alpha, which is also the TGA order, so
    // rows are written unchanged. The signed cast keeps the offset arithmetic in pointer width.
    for (int y = height - 1; y >= 0; --y)
        PakFwrite(bits + static_cast<ptrdiff_t>(y) * locked.Pitch, 1, rowBytes, file);
    surface->UnlockRect();
    surface->Release();
    PakFclose(file);
    GUARD_END;
}

// ---- suspending and restoring -------------------------------------------------------------------------

int cRenderDX::RenderSuspend()
{
    GUARD_BEGIN("cRenderDX::RenderSuspend");
    // Tested first, so a refused suspend draws no frames and leaves an earlier snapshot alone.
    if (!renderInterface)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::RenderSuspend: no render interface to keep the snapshot\n");
        return 0;
    }
    for (int i = 0; i < RENDER_DX_SUSPEND_FRAMES; ++i)
    {
        Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 1.0f, 0, 0);
        BeginFrame();
        EndFrame();
        Flip();
    }
    // Every buffer of the chain shows an empty frame; a lost device counts
    // no frames, so the round-up stops there.
    const unsigned buffers = m_params.bTripleBuffer ? 3u : 2u;
    // The frame count is rounded up to a multiple of the buffer count. With three buffers and a
    // count of 100 the remainder is 1, so two more frames bring it to 102.
    while (m_nCurrentFrame % buffers != 0)
    {
        Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 1.0f, 0, 0);
        BeginFrame();
        EndFrame();
        if (!Flip())
            break;
    }
    // A second suspend without a restore replaces the earlier snapshot instead of leaking it.
    quietsfree(m_pSnapshot);
    const int size = renderInterface->GetPrecacheSize();
    // At least one byte is requested even for an empty snapshot, because RenderRestore takes a
    // null m_pSnapshot to mean that nothing was suspended.
    m_pSnapshot = static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size > 0 ? static_cast<size_t>(size) : 1));
    renderInterface->Precache(m_pSnapshot);
    return 1;
    GUARD_END;
}

// Makes the device again and then hands the snapshot back. m_pSnapshot is still read after Close
// and Init, so neither of them may free it.
void cRenderDX::RenderRestore()
{
    GUARD_BEGIN("cRenderDX::RenderRestore");
    if (!m_pSnapshot)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::RenderRestore: nothing was suspended\n");
        return;
    }
    // Window and parameters are copied before Close, so that Init gets the values that were in use
    // and not what Close leaves in the members.
    const HWND window = m_hWnd;
    const tRenderParam params = m_params;
    // What the suspend left is given back before the device is made again.
    Close();
    if (!Init(window, params))
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::RenderRestore: the device cannot be made again\n");
        if (!m_pBuffers)
            CreateTables();   // the snapshot's buffers and tanks still come back
    }
    // The snapshot is restored even if Init failed, which is why the tables are made above in that
    // case.
    if (renderInterface)
        renderInterface->Restore(m_pSnapshot);
    quietsfree(m_pSnapshot);
    GUARD_END;
}
