// The Direct3D renderer: construction, Init and its steps (device,
// capabilities, back-buffer target), Close, the parameters and the texture
// filters, and the registrations it brings along.
#include "render/render_dx.h"

#include <algorithm>

#include "app/application.h"
#include "core/guard.h"
#include "core/memory.h"
#include "model/mesh_rsd.h"
#include "render/pipeline_pertrr.h"
#include "render/render_dx_shader.h"
#include "render/render_dx_tables.h"
#include "render/render_interface.h"
#include "render/render_null.h"
#include "render/rsd_pertrr.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"
#include "render/texture.h"
#include "render/texture_dx.h"

// Static, so all cRenderDX objects share one interface and one device. The constructor sets both
// to null, Init fills them and Close releases them.
IDirect3D8* cRenderDX::m_d3d = nullptr;
IDirect3DDevice8* cRenderDX::m_d3dd = nullptr;

namespace {

// The three texture filters of a filter setting; an unknown setting leaves them.
void SetTextureFilters(int filter)
{
    // The setting is used as an index into g_DXFilter, so it is checked against both ends of the
    // table first.
    if (filter < 0 || filter >= RENDER_DX_FILTERS)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX: unknown texture filter %d\n", filter);
        return;
    }
    // These are static members of cShaderDX, so a new setting applies to the class as a whole, not
    // to one shader.
    cShaderDX::m_nTextureMinFilter = g_DXFilter[filter].nMin;
    cShaderDX::m_nTextureMagFilter = g_DXFilter[filter].nMag;
    cShaderDX::m_nTextureMipFilter = g_DXFilter[filter].nMip;
}

// Gives back one COM reference and clears the caller's pointer through the reference parameter, so
// a second call on the same variable does nothing.
template <class T>
void ReleaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

}   // namespace

// ---- construction ---------------------------------------------------------------------------

cRenderDX::cRenderDX()
    : m_res{0, 0, 0},
      m_gammaRamp(),
      m_pDeformation(nullptr),
      m_nDeformationBytes(0),
      m_pLoggedShaders(nullptr),
      m_nVertexShaderCount(0),
      m_nPixelShaderCount(0),
      m_nVertexBufferCount(0),
      m_nIndexBufferCount(0),
      m_mViewProj(i4x4),
      m_pSnapshot(nullptr)
{
    GUARD_BEGIN("cRenderDX::cRenderDX");
    // The base classes create their objects through these function pointers. From here on shaders,
    // passes and textures made that way are the Direct3D kinds, so the renderer has to be
    // constructed before they are.
    cShader::m_pInstanceFunction = cShaderDX::InstanceShaderDX;
    cShaderPass::m_pInstanceFunction = cShaderPassDX::InstanceShaderPassDX;
    cTexture::m_pInstanceFunction = cTextureDX::InstanceTextureDX;
    m_d3d = nullptr;
    m_d3dd = nullptr;
    GUARD_END;
}

cRenderDX::~cRenderDX()
{
    GUARD_BEGIN("cRenderDX::~cRenderDX");
    // A renderer deleted without Close would leave the device behind.
    if (m_pTargets || m_pDeformation || m_pSnapshot)
        Close();
    // Close leaves the snapshot alone, so it is freed here.
    quietsfree(m_pSnapshot);
    GUARD_END;
}

// ---- Init -----------------------------------------------------------------------------------

int cRenderDX::Init(HWND window, const tRenderParam& given)
{
    GUARD_BEGIN("cRenderDX::Init");
    const tRenderParam params = given;   // the caller may pass our own record
    // A second Init gives the first device back before it makes another.
    if (m_d3dd || m_d3d)
        Close();
    CreateTables();
    RenderTraceParams(CH_RENDER, params);
    m_params = params;
    m_bFrameBegin = 0;
    m_nScreenWidth = params.nWidth;
    m_nScreenHeight = params.nHeight;

    // Gives null when the installed runtime does not support the SDK version this was built with.
    // Init then reports failure with 0.
    m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!m_d3d)
        return 0;
    cApplication::SetWindowSize(params.nWidth, params.nHeight);
    // On failure there is no device yet, so only the interface has to be given back. Later
    // failures go through Close.
    if (!CreateDevice(m_d3d, window, params, m_d3dd))
    {
        ReleaseObject(m_d3d);
        return 0;
    }

    m_hWnd = window;
    // Has to come before the gamma, transform and script steps below, which read m_caps. It needs
    // the device as well as the interface, for the display mode and the texture memory.
    GetCapability(params.nAdapter, m_d3d, m_d3dd, m_caps);
    RenderTraceCapability(CH_RENDER, m_caps);
    GetResolution(m_d3dd, m_res);

    cRenderTarget backBuffer;
    if (!CreateBackBufferTarget(backBuffer, m_d3dd, window, params))
    {
        Close();
        return 0;
    }
    // The table entry is the one through which Close gives the surface references back. m_target
    // is a plain second copy, which Close only resets.
    AddTarget(backBuffer);
    m_target = backBuffer;   // the device draws into it from the start
    // The z-buffer record holds a reference of its own: the target and the
    // record each give theirs back.
    if (backBuffer.m_pDepth)
        static_cast<IDirect3DSurface8*>(backBuffer.m_pDepth)->AddRef();
    // Slot 0 is the back buffer's depth surface. The device gave one reference and AddRef made it
    // two: ReleaseZBuffer gives back one and ReleaseTarget the other. Without a depth surface the
    // record holds null, which Close skips.
    StoreZBuffer(0, backBuffer.m_pDepth, params.nWidth, params.nHeight, params.pfDepth);
    m_nZBufferCount = 1;

    // The three values are set first and applied together by one ApplyGamma. Devices without
    // full-screen gamma skip the step.
    if (m_caps.bFullScreenGamma)
    {
        SetGamma(params.nGamma);
        SetBrightness(params.nBrightness);
        SetContrast(params.nContrast);
        ApplyGamma();
    }
    ResetState();
    // A new device starts with identity matrices: the stored ones follow.
    m_mDeviceView = i4x4;
    m_mDeviceProj = i4x4;
    m_mViewProj = i4x4;
    // A default camera (fov 90, at the origin, looking along +z) gives the renderer valid matrices
    // before the first real camera is set. It follows the identity matrices above, which have to
    // match the device first.
    cRenderCamera camera;
    SetCamera(camera);
    // Clipping starts as the whole back buffer.
    tRect<float> clip(0.0f, 0.0f, backBuffer.GetTargetWidth(), backBuffer.GetTargetHeight());
    SetClippingRect(&clip);
    DeformationScratch(RENDER_DX_DEFORMATION_BYTES);
    SetTextureFilters(params.nTextureFilter);
    // The capabilities are given to the shader scripts only when a shader manager with a Lua state
    // exists at this point.
    if (shaderManager && shaderManager->GetLuaState())
        ExportRenderCapability(shaderManager->GetLuaState());
    // A world matrix that scales also scales the normals, which would make fixed-function lighting
    // too bright or too dark. This makes the device bring them back to unit length.
    if (m_caps.bTnl)
        m_d3dd->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    // The returned names are ignored. What matters is that each call refers to a static replicator
    // object, which makes a linker take in the object file that defines it when it sits in a
    // static library.
    ReplicateRSDPertRRDX();
    ReplicatePertRRDX();
    ReplicateMeshRSD();
    return 1;
    GUARD_END;
}

void cRenderDX::GetPresParams(IDirect3D8*, HWND window, const tRenderParam& params, D3DPRESENT_PARAMETERS& pp)
{
    GUARD_BEGIN("cRenderDX::GetPresParams");
    // Zeroes the whole structure first, so fields not set below are 0.
    pp = D3DPRESENT_PARAMETERS();
    pp.BackBufferWidth = static_cast<UINT>(params.nWidth);
    pp.BackBufferHeight = static_cast<UINT>(params.nHeight);
    pp.BackBufferFormat = GetDXFormat(params.pfBackBuffer);
    // Counts back buffers only: 2 of them plus the front buffer make triple buffering.
    pp.BackBufferCount = params.bTripleBuffer ? 2 : 1;
    const int antialias = params.nAntialias;
    // The setting indexes g_DXAAlias, and a value outside the table means no multisampling.
    pp.MultiSampleType =
        antialias >= 0 && antialias < RENDER_DX_AALIAS ? g_DXAAlias[antialias] : D3DMULTISAMPLE_NONE;
    // Direct3D 8 allows multisampling only with the discard swap effect. After a discard the back
    // buffer's old content is undefined, while copy keeps it.
    pp.SwapEffect = antialias != 0 ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = params.bWindowed;
    // The device makes its own depth buffer along with the back buffer; CreateBackBufferTarget
    // fetches it afterwards.
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = GetDXFormat(params.pfDepth);
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = static_cast<UINT>(params.nRefreshRate);
    // Windowed mode accepts only the default interval in Direct3D 8. Full screen presents at once,
    // without waiting for the vertical retrace.
    pp.FullScreen_PresentationInterval = params.bWindowed ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    GUARD_END;
}

int cRenderDX::CreateDevice(IDirect3D8* d3d, HWND window, const tRenderParam& params, IDirect3DDevice8*& device)
{
    GUARD_BEGIN("cRenderDX::CreateDevice");
    // Cleared first, and again after each failed attempt, so the caller gets either a working
    // device or null.
    device = nullptr;
    D3DPRESENT_PARAMETERS pp;
    GetPresParams(d3d, window, params, pp);
    const UINT adapter = static_cast<UINT>(params.nAdapter);
    D3DCAPS8 caps = {};
    // If the caps cannot be read, the test fails and software vertex processing is chosen, which
    // does not depend on the hardware.
    const bool hardwareTnl = d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps) == D3D_OK &&
                             (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    const DWORD behaviour = hardwareTnl ? D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED
                                        : D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    // CreateDevice may write into the structure it is given. The first attempt therefore gets a
    // copy, and the second starts from the untouched values.
    D3DPRESENT_PARAMETERS asked = pp;
    if (d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, behaviour, &asked, &device) == D3D_OK)
        return 1;
    cDebugSystem::SendToLog(LOG_ERROR, "Driver conflict: Mode %d x %d %d Hz enumarated but not initialisated\n",
                            params.nWidth, params.nHeight, params.nRefreshRate);
    // Tries once more with refresh rate 0, which leaves the choice to the driver. It is also the
    // only value a windowed device accepts.
    pp.FullScreen_RefreshRateInHz = 0;
    device = nullptr;
    if (d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, behaviour, &pp, &device) == D3D_OK)
        return 1;
    device = nullptr;
    return 0;
    GUARD_END;
}

void cRenderDX::GetCapability(int adapter, IDirect3D8* d3d, IDirect3DDevice8* device, tRenderCapability& out)
{
    GUARD_BEGIN("cRenderDX::GetCapability");
    // Zeroed beforehand, so if the query fails it is logged and the features read from the caps
    // come out as unsupported.
    D3DCAPS8 caps = {};
    if (d3d->GetDeviceCaps(static_cast<UINT>(adapter), D3DDEVTYPE_HAL, &caps) != D3D_OK)
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::GetCapability: adapter %d gives no caps\n", adapter);
    D3DDISPLAYMODE mode = {};
    if (device->GetDisplayMode(&mode) != D3D_OK)
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::GetCapability: the device gives no display mode\n");

    tRenderCapability c = tRenderCapability();
    c.bTnl = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
    c.nMaxVertexBlendMatrixIndex = static_cast<int32_t>(caps.MaxVertexBlendMatrixIndex);
    // These buffer kinds are marked as available without asking the device; the others stay 0.
    for (int kind : {0, 1, 2, 3, 4, 9, 11})
        c.bBufferKind[kind] = 1;
    c.bFullScreenGamma = (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) ? 1 : 0;
    c.nTextureMaxWidth = static_cast<int32_t>(caps.MaxTextureWidth);
    c.nTextureMaxHeight = static_cast<int32_t>(caps.MaxTextureHeight);
    c.nTextureMaxAspectRatio = static_cast<int32_t>(caps.MaxTextureAspectRatio);
    c.bTexturePowOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) ? 1 : 0;
    c.bSquareTexture = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
    c.bDynamicTextures = (caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES) ? 1 : 0;
    c.bWBuffer = 0;
    c.nMaxAnisotropy = static_cast<int32_t>(caps.MaxAnisotropy);
    // Comes from the configuration, not from the device, and is 0 while there is no render
    // interface.
    c.bPostProcessing = renderInterface ? renderInterface->GetConfig().bPostProcess : 0;
    c.bCubeMap = (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ? 1 : 0;
    c.bMipCubeMap = c.bCubeMap && (caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? 1 : 0;
    // Bump mapping shifts the texture coordinates of the following stage, so it counts only when
    // at least two textures can be used at once.
    c.bEnvBumpMap = (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) && caps.MaxSimultaneousTextures > 1 ? 1 : 0;
    c.bLumEnvBumpMap =
        (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE) && caps.MaxSimultaneousTextures > 1 ? 1 : 0;
    // 1 when the device projects texture coordinates.
    c.bProjectiveTextures = (caps.TextureCaps & D3DPTEXTURECAPS_PROJECTED) ? 1 : 0;
    // Assumed until one of the three formats fails: a single missing DXT format turns compressed
    // textures off altogether. The check is made against the current display format.
    c.bCompressedTextures = 1;
    for (D3DFORMAT dxt : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5})
        if (d3d->CheckDeviceFormat(static_cast<UINT>(adapter), D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE,
                                   dxt) != D3D_OK)
            c.bCompressedTextures = 0;
    c.bStageOperation[0] = 1;   // replace
    c.bStageOperation[1] = 0;   // keep the destination
    c.bStageOperation[2] = 1;   // add
    c.bStageOperation[3] = 1;   // modulate
    c.bStageOperation[4] = (caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) ? 1 : 0;
    c.bStageOperation[5] = (caps.TextureOpCaps & D3DTEXOPCAPS_BLENDTEXTUREALPHA) ? 1 : 0;
    c.bStageOperation[6] = c.bEnvBumpMap;
    c.bStageOperation[7] = c.bLumEnvBumpMap;
    // Limited to the number of stages this renderer handles, even if the device reports more.
    c.nMaxStages = static_cast<int32_t>(std::min<DWORD>(caps.MaxSimultaneousTextures, RENDER_DX_STAGES));
    // The device reports an unsigned byte count. Without the limit, 3 GB (0xC0000000) would turn
    // negative in the signed field.
    c.nTextureMemory = static_cast<int32_t>(std::min<UINT>(device->GetAvailableTextureMem(), 0x7FFFFFFFu));
    out = c;
    GUARD_END;
}

// Reads the display mode, not the back buffer size: in a window this is the desktop's resolution.
// If the query fails, all three values are 0.
void cRenderDX::GetResolution(IDirect3DDevice8* device, tRenderRes& res)
{
    GUARD_BEGIN("cRenderDX::GetResolution");
    D3DDISPLAYMODE mode = {};
    if (device->GetDisplayMode(&mode) != D3D_OK)
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::GetResolution: the device gives no display mode\n");
    res.nWidth = static_cast<int32_t>(mode.Width);
    res.nHeight = static_cast<int32_t>(mode.Height);
    res.nRefreshRate = static_cast<int32_t>(mode.RefreshRate);
    GUARD_END;
}

int cRenderDX::CreateBackBufferTarget(cRenderTarget& target, IDirect3DDevice8* device, HWND window,
                                      const tRenderParam& params)
{
    GUARD_BEGIN("cRenderDX::CreateBackBufferTarget");
    IDirect3DSurface8* depth = nullptr;
    IDirect3DSurface8* colour = nullptr;
    // A missing depth surface is accepted and stored as null, while a missing render target below
    // makes the call fail.
    if (device->GetDepthStencilSurface(&depth) != D3D_OK)
        depth = nullptr;
    if (device->GetRenderTarget(&colour) != D3D_OK)
    {
        cDebugSystem::SendToLog(CH_RENDER, "cRenderDX::CreateBackBufferTarget: the device gives no render target\n");
        // The depth surface already carries a reference from the query above, so it is given back
        // before failing.
        ReleaseObject(depth);
        return 0;
    }
    // The target takes over the references that both queries added; ReleaseTarget gives them back.
    // A back buffer has no swap chain of its own.
    target.m_nKind = RENDER_DX_TARGET_BACKBUFFER;
    target.m_pDepth = depth;
    target.m_pColor = colour;
    target.m_pSwapChain = nullptr;
    target.m_rect = tRect<float>(0.0f, 0.0f, static_cast<float>(params.nWidth), static_cast<float>(params.nHeight));
    target.m_nWidth = params.nWidth;
    target.m_nHeight = params.nHeight;
    target.m_hWnd = window;
    return 1;
    GUARD_END;
}

// ---- Close ----------------------------------------------------------------------------------

void cRenderDX::Close()
{
    GUARD_BEGIN("cRenderDX::Close");
    quietsfree(m_pDeformation);
    m_nDeformationBytes = 0;
    quietsdelete(m_pLoggedShaders);
    if (m_pZBuffers)
    {
        for (int i = 0; i < m_pZBuffers->GetCount(); ++i)
        {
            // The record is cleared before the surface is released, so the table does not hold a
            // pointer to a surface that may be gone.
            void* surface = (*m_pZBuffers)[i].m_pSurface;
            (*m_pZBuffers)[i].m_pSurface = nullptr;
            if (surface)
                ReleaseZBuffer(surface);
        }
        quietsdelete(m_pZBuffers);
    }
    m_nZBufferCount = 0;
    if (m_pTargets)
    {
        // Gives back the surfaces and swap chains of all targets while the device still exists.
        for (int i = 0; i < m_pTargets->GetCount(); ++i)
            ReleaseTarget((*m_pTargets)[i]);
        quietsdelete(m_pTargets);
    }
    // Only a copy of a table entry whose references were just given back, so it is reset without a
    // release.
    m_target = cRenderTarget();
    DestroyTables();   // particle tanks, buffers
    m_nBuffersCount = 0;
    m_nParticleTanksCount = 0;
    m_bFrameBegin = 0;
    // Nothing cached may point into the device that goes.
    ResetState();
    // The device goes after everything made from it, and the interface that created it goes last.
    ReleaseObject(m_d3dd);
    ReleaseObject(m_d3d);
    GUARD_END;
}

// Releases what the target's kind owns: colour and depth for the back buffer, and the swap chain
// too for a window. A target of another kind is left as it is, pointers included.
void cRenderDX::ReleaseTarget(cRenderTarget& target)
{
    GUARD_BEGIN("cRenderDX::ReleaseTarget");
    IDirect3DSurface8* depth = static_cast<IDirect3DSurface8*>(target.m_pDepth);
    IDirect3DSurface8* colour = static_cast<IDirect3DSurface8*>(target.m_pColor);
    IDirect3DSwapChain8* chain = static_cast<IDirect3DSwapChain8*>(target.m_pSwapChain);
    if (target.m_nKind == RENDER_DX_TARGET_BACKBUFFER)
    {
        ReleaseObject(colour);
        ReleaseObject(depth);
    }
    else if (target.m_nKind == RENDER_DX_TARGET_WINDOW)
    {
        ReleaseObject(depth);
        ReleaseObject(colour);
        ReleaseObject(chain);
    }
    else
        return;
    // ReleaseObject cleared only the local copies. The target's own pointers have to be cleared
    // too, or a second call would release the same surfaces again.
    target.m_pDepth = target.m_pColor = target.m_pSwapChain = nullptr;
    GUARD_END;
}

// ---- parameters -------------------------------------------------------------------------------

void cRenderDX::SetParams(tRenderParam& params)
{
    GUARD_BEGIN("cRenderDX::SetParrams");
    // Stores the whole record, but only the texture filters take effect here. The resolution,
    // depth format and gamma are not applied to the device by this call.
    m_params = params;
    SetTextureFilters(params.nTextureFilter);
    GUARD_END;
}

void cRenderDX::SetParams(const tRenderParam& params)
{
    GUARD_BEGIN("cRenderDX::SetParrams");
    // The copy is not const, so the call below picks the other overload instead of calling this
    // one again.
    tRenderParam copy = params;
    SetParams(copy);
    GUARD_END;
}

// ---- registrations ----------------------------------------------------------------------------------

const char* ReplicateRSDPertRRDX()
{
    // Returning the name is enough to refer to the static replicator; the two functions below work
    // the same way for their classes.
    return cRSDPertRRDX::m_Replicator.GetName();
}

const char* ReplicatePertRRDX()
{
    return cPertRRDX::m_Replicator.GetName();
}

const char* ReplicateMeshRSD()
{
    return cMeshRSD::m_replModel.GetName();
}
