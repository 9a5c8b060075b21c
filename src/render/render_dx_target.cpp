// The Direct3D renderer's targets and z-buffers, view, projection and viewport.
#include <d3dx8.h>

#include "core/guard.h"
#include "core/memory.h"
#include "render/render_dx.h"
#include "render/render_dx_tables.h"

namespace {

// Makes and drops the Direct3D surfaces that are drawn into, and keeps the device's target,
// viewport and matrices in step with m_target, m_camera, m_mDeviceView and m_mDeviceProj. Target
// changes run through SetTarget, which hands over to SetViewPort and, when asked, to FitCamera,
// which in turn calls SetProj and SetView. These setters call Flush before a changed state reaches
// the device, so queued work does not end up under the new state. Entry 0 of m_pTargets is the
// back buffer that RestoreTarget goes back to.
void ToD3D(const m4x4& in, D3DMATRIX& out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = in.m[r][c];
}

// The six elements the device matrices are compared by.
bool SameSix(const m4x4& a, const m4x4& b)
{
    // The floats are compared exactly, so the smallest change in one of these elements counts as a
    // new matrix. Row 3 holds the translation, as usual for Direct3D's row-vector matrices.
    return a.m[0][0] == b.m[0][0] && a.m[1][1] == b.m[1][1] && a.m[2][2] == b.m[2][2] && a.m[3][0] == b.m[3][0] &&
           a.m[3][1] == b.m[3][1] && a.m[3][2] == b.m[3][2];
}

// out = view x projection.
void ViewProj(const m4x4& view, const m4x4& proj, m4x4& out)
{
    // D3DXMATRIX derives from D3DMATRIX, so ToD3D can fill it directly. View stands on the left
    // because Direct3D multiplies row vectors: a point goes through view first, then projection.
    D3DXMATRIX v, p, product;
    ToD3D(view, v);
    ToD3D(proj, p);
    D3DXMatrixMultiply(&product, &v, &p);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = product.m[r][c];
}

}   // namespace

// ---- window targets ---------------------------------------------------------------------------

int cRenderDX::CreateTarget(int width, int height, HWND window, cRenderTarget& target, int withDepth)
{
    GUARD_BEGIN("cRenderDX::CreateTarget");
    // In full screen the call gives 0 without a log line and leaves target untouched.
    if (!m_params.bWindowed)
        return 0;
    if (!m_d3dd)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateTarget: no device\n");
        return 0;
    }
    // Direct3D takes a size of 0 in windowed mode from the window itself, which could then
    // disagree with the depth surface and m_rect. A request for 0 x 0 becomes 1 x 1 instead.
    width = width < 1 ? 1 : width;
    height = height < 1 ? 1 : height;
    D3DPRESENT_PARAMETERS pp = D3DPRESENT_PARAMETERS();
    pp.BackBufferWidth = static_cast<UINT>(width);
    pp.BackBufferHeight = static_cast<UINT>(height);
    pp.BackBufferFormat = GetDXFormat(m_params.pfBackBuffer);
    // The copy swap effect set below allows exactly one back buffer.
    pp.BackBufferCount = 1;
    // The depth surface is also made with D3DMULTISAMPLE_NONE; colour and depth must agree on this
    // to be set together.
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = FALSE;
    IDirect3DSwapChain8* chain = nullptr;
    HRESULT hr = m_d3dd->CreateAdditionalSwapChain(&pp, &chain);
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateTarget: no swap chain of %d x %d (0x%08X)\n", width,
                                height, static_cast<unsigned>(hr));
        return 0;
    }
    IDirect3DSurface8* colour = nullptr;
    // GetBackBuffer adds a reference, so colour has to be released as well as the chain when the
    // depth surface fails.
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &colour);
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateTarget: the swap chain gives no back buffer (0x%08X)\n",
                                static_cast<unsigned>(hr));
        chain->Release();
        return 0;
    }
    IDirect3DSurface8* depth = nullptr;
    if (withDepth)
    {
        hr = m_d3dd->CreateDepthStencilSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                               GetDXFormat(m_params.pfDepth), D3DMULTISAMPLE_NONE, &depth);
        if (hr != D3D_OK)
        {
            cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateTarget: no depth surface of %d x %d (0x%08X)\n",
                                    width, height, static_cast<unsigned>(hr));
            colour->Release();
            chain->Release();
            return 0;
        }
    }
    // target is written only after the Direct3D calls have succeeded, so a failure leaves the
    // caller's record as it was. The record takes over the references, and AddTarget comes last so
    // that it gets the filled record.
    target.m_nKind = RENDER_DX_TARGET_WINDOW;
    target.m_rect = tRect<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    target.m_nWidth = width;
    target.m_nHeight = height;
    target.m_hWnd = window;
    target.m_pColor = colour;
    target.m_pDepth = depth;
    target.m_pSwapChain = chain;
    AddTarget(target);
    return 1;
    GUARD_END;
}

// Releases and removes the first entry equal to target; a target that is not in the list changes
// nothing.
void cRenderDX::DeleteTarget(cRenderTarget& target)
{
    GUARD_BEGIN("cRenderDX::DeleteTarget");
    for (int i = 0; m_pTargets && i < m_pTargets->GetCount(); ++i)
    {
        if ((*m_pTargets)[i] != target)
            continue;
        // The current target (whatever its viewport) must not outlive its surfaces.
        const cRenderTarget& entry = (*m_pTargets)[i];
        // Surface and chain are compared, not the whole record, because SetViewPort may have
        // changed m_target.m_rect since. Entry 0 is left out, as it is the one RestoreTarget would
        // switch to. The switch must come before ReleaseTarget.
        if (i > 0 && m_target.m_pColor == entry.m_pColor && m_target.m_pSwapChain == entry.m_pSwapChain)
            RestoreTarget(0);
        ReleaseTarget((*m_pTargets)[i]);
        m_pTargets->RemoveFast(i);
        return;
    }
    GUARD_END;
}

// ---- z-buffers --------------------------------------------------------------------------------

void cRenderDX::CreateZBuffer(int slot, int width, int height, _tRenderPixelFormat format)
{
    GUARD_BEGIN("cRenderDX::CreateZBuffer");
    cRenderZBuffer empty;
    // Fills the list up to the slot asked for: with 2 records and slot 4, three empty ones are
    // added and the count becomes 5.
    while (m_pZBuffers->GetCount() <= slot)
        m_pZBuffers->Add(&empty);
    IDirect3DSurface8* surface = nullptr;
    const HRESULT hr =
        m_d3dd ? m_d3dd->CreateDepthStencilSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                   GetDXFormat(m_params.pfDepth), D3DMULTISAMPLE_NONE, &surface)
               : D3DERR_INVALIDCALL;
    // A missing device takes this path too, through D3DERR_INVALIDCALL. The record is still filled
    // in, with a null surface, which ReleaseZBuffer accepts.
    if (hr != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateZBuffer: no depth surface of %d x %d (0x%08X)\n", width,
                                height, static_cast<unsigned>(hr));
        surface = nullptr;
    }
    cRenderZBuffer& record = (*m_pZBuffers)[slot];
    record.m_pSurface = surface;
    record.m_nWidth = width;
    record.m_nHeight = height;
    record.m_nRefCount = 1;
    record.m_nFormat = format;
    GUARD_END;
}

void cRenderDX::ReleaseZBuffer(void* surface)
{
    GUARD_BEGIN("cRenderDX::ReleaseZBuffer");
    if (surface)
        static_cast<IDirect3DSurface8*>(surface)->Release();
    GUARD_END;
}

// ---- current target ---------------------------------------------------------------------------

void cRenderDX::FitCamera()
{
    GUARD_BEGIN("cRenderDX::FitCamera");
    m_camera.SetRatio(GetRatio());
    // The aspect comes from m_target, so SetTarget and SetViewPort store their new values there
    // before they call FitCamera.
    m_camera.SetAspect(m_target.GetAspect());
    SetProj(m_camera.GetProjMatrix());
    SetView(m_camera.GetViewMatrix());
    GUARD_END;
}

void cRenderDX::SetTarget(const cRenderTarget& given, int flags)
{
    GUARD_BEGIN("cRenderDX::SetTarget");
    const cRenderTarget target = given;   // the caller may pass the current target itself
    // The flush has to happen while the device and m_target still describe the old target.
    if (target != m_target)
        Flush();
    if (m_d3dd)
        m_d3dd->SetRenderTarget(static_cast<IDirect3DSurface8*>(target.m_pColor),
                                static_cast<IDirect3DSurface8*>(target.m_pDepth));
    tRect<float> clip(0.0f, 0.0f, target.GetWidth(), target.GetHeight());
    SetClippingRect(&clip);
    m_target = target;
    // Bit 2 brings back the viewport stored in the target; otherwise the viewport covers the full
    // target. Both calls pass 0 so that the camera is fitted once, at the end: flags 3 sets the
    // stored viewport, then fits.
    if (flags & 2)
        SetViewPort(target.m_rect, 0);
    else
        SetViewPort(tRect<float>(0.0f, 0.0f, target.GetTargetWidth(), target.GetTargetHeight()), 0);
    if (flags & 1)
        FitCamera();
    GUARD_END;
}

void cRenderDX::RestoreTarget(int flags)
{
    GUARD_BEGIN("cRenderDX::RestoreRenderTarget");
    // Without an entry 0 the current target, viewport and matrices stay as they are.
    if (!m_pTargets || m_pTargets->GetCount() == 0)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::RestoreTarget: no back buffer\n");
        return;
    }
    SetTarget((*m_pTargets)[0], flags);
    GUARD_END;
}

void cRenderDX::SetCameraAndTarget(const cRenderCamera& camera, const cRenderTarget& target, int flags)
{
    GUARD_BEGIN("cRenderDX::SetCameraAndTarget");
    // Stored first because SetTarget fits m_camera when bit 1 is set. Without that bit the device
    // keeps its earlier matrices.
    m_camera = camera;
    SetTarget(target, flags);
    GUARD_END;
}

void cRenderDX::SetCameraAndRestoreTarget(const cRenderCamera& camera, int flags)
{
    GUARD_BEGIN("cRenderDX::SetCameraAndRestoreTarget");
    // The camera is replaced even when RestoreTarget finds no back buffer and returns early.
    m_camera = camera;
    RestoreTarget(flags);
    GUARD_END;
}

void cRenderDX::SetViewPort(const tRect<float>& given, int flags)
{
    GUARD_BEGIN("cRenderDX::SetViewPort");
    // Copied because the caller may pass m_target.m_rect, which is written further down.
    const tRect<float> rect = given;
    const tRect<float>& now = m_target.m_rect;
    if (rect.left != now.left || rect.top != now.top || rect.right != now.right || rect.bottom != now.bottom)
        Flush();
    D3DVIEWPORT8 viewport;
    // The casts cut toward zero, and the size is cut after the subtraction: left 10.5 and right
    // 20.25 give X 10 and Width 9. m_target keeps the uncut floats, which the next call compares
    // with.
    viewport.X = static_cast<DWORD>(static_cast<int>(rect.left));
    viewport.Y = static_cast<DWORD>(static_cast<int>(rect.top));
    viewport.Width = static_cast<DWORD>(static_cast<int>(rect.right - rect.left));
    viewport.Height = static_cast<DWORD>(static_cast<int>(rect.bottom - rect.top));
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    if (m_d3dd)
        m_d3dd->SetViewport(&viewport);
    m_target.m_rect = rect;
    if (flags & 1)
        FitCamera();
    GUARD_END;
}

// ---- view and projection ------------------------------------------------------------------------

void cRenderDX::SetView(const m4x4& view)
{
    GUARD_BEGIN("cRenderDX::SetView");
    // When SameSix finds no difference, the flush, the device call and the new product are all
    // skipped.
    if (SameSix(view, m_mDeviceView))
        return;
    Flush();
    m_mDeviceView = view;
    D3DMATRIX matrix;
    ToD3D(m_mDeviceView, matrix);
    if (m_d3dd)
        m_d3dd->SetTransform(D3DTS_VIEW, &matrix);
    // Worked out from the stored pair even without a device, so m_mViewProj follows the last view
    // and projection taken over.
    ViewProj(m_mDeviceView, m_mDeviceProj, m_mViewProj);
    GUARD_END;
}

void cRenderDX::SetProj(const m4x4& proj)
{
    GUARD_BEGIN("cRenderDX::SetProj");
    if (SameSix(proj, m_mDeviceProj))
        return;
    // Flushing before the assignment means Flush still finds the old projection in m_mDeviceProj.
    Flush();
    m_mDeviceProj = proj;
    D3DMATRIX matrix;
    ToD3D(m_mDeviceProj, matrix);
    if (m_d3dd)
        m_d3dd->SetTransform(D3DTS_PROJECTION, &matrix);
    ViewProj(m_mDeviceView, m_mDeviceProj, m_mViewProj);
    GUARD_END;
}
