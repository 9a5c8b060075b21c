// The render interface and the renderer: making and destroying it, applying
// a configuration, the device reset with its snapshot, and the resources
// that depend on the configuration.
#include <memory>

#include "core/guard.h"
#include "core/memory.h"
#include "render/render.h"
#include "render/render_dx.h"
#include "render/render_dx_gather.h"
#include "render/render_interface.h"
#include "render/render_null.h"
#include "render/rsd_manager.h"
#include "render/shader_manager.h"
#include "render/texture.h"
#include "render/texture_manager.h"
#include "world/light_engine.h"

namespace {

// A tracked block released when it goes out of scope.
struct tSafeFree
{
    void operator()(unsigned char* block) const { cDebugSystem::SafeFree(block); }
};
typedef std::unique_ptr<unsigned char, tSafeFree> tSnapshotBlock;

// The renderer of an API, not yet initialised; null when there is none.
cRender* NewRenderer(int api)
{
    GUARD_BEGIN("cRenderInterface::NewRenderer");
    if (api == 1)
        return snew<cRenderDX>();
    return snew<cRenderNULL>();
    GUARD_END;
}

bool ShadowMaps(int shadowType)
{
    return shadowType == 2 || shadowType == 3;
}

}   // namespace

// ---- the renderer -----------------------------------------------------------------------------------

int cRenderInterface::CreateRender(HWND window, tRenderCfg& cfg)
{
    GUARD_BEGIN("cRenderInterface::CreateRender");
    if (render)
    {
        // A renderer is running: it goes the way DestroyRender takes it
        // rather than being lost with its device.
        cDebugSystem::SendToLog(CH_IRENDER, "CreateRender: the running renderer is destroyed first\n");
        DestroyRender();
    }
    tRenderCfg repaired;
    if (!CheckCfg(cfg, m_pDesc, repaired))
        cfg = repaired;
    m_cfg = cfg;
    RenderTraceCfg(CH_IRENDER, m_cfg);
    GetRenderParam(m_cfg, m_params);
    render = CreateRender(window, m_cfg.nApi, m_params);
    if (!render)
        return 0;
    if (textureManager)
        textureManager->SetScale(static_cast<float>(m_cfg.nTextureScale) * 0.01f);
    AllocateResources();
    return 1;
    GUARD_END;
}

int cRenderInterface::CreateRender(HWND window)
{
    GUARD_BEGIN("cRenderInterface::CreateRender");
    tRenderCfg cfg = m_cfg;
    GetConsoleConfig(cfg);
    return CreateRender(window, cfg);
    GUARD_END;
}

cRender* cRenderInterface::CreateRender(HWND window, int api, tRenderParam& params)
{
    GUARD_BEGIN("cRenderInterface::CreateRender");
    m_hWnd = window;
    cRender* renderer = NewRenderer(api);
    if (renderer)
    {
        int ok = 0;
        try
        {
            ok = renderer->Init(window, params);
        }
        catch (...)
        {
            sdelete(renderer);
            throw;
        }
        if (!ok)
        {
            sdelete(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer)
    {
        PostError("Could not create render.");
        RenderTraceParams(CH_IRENDER, params);
    }
    return renderer;
    GUARD_END;
}

void cRenderInterface::DestroyRender()
{
    GUARD_BEGIN("cRenderInterface::DestroyRender");
    DeleteResources();
    if (shaderManager)
        shaderManager->DeleteAll();
    if (render)
    {
        render->Close();
        quietsdelete(render);
    }
    GUARD_END;
}

void cRenderInterface::GetRenderParam(tRenderCfg& cfg, tRenderParam& params)
{
    GUARD_BEGIN("cRenderInterface::GetRenderParam");
    if (cfg.nApi == 1)
        DXGetParam(cfg, params, m_nDesktopFormat, m_desktopRes.nWidth, m_desktopRes.nHeight);
    else if (cfg.nApi == 0)
        params.nApi = 0;
    GUARD_END;
}

// ---- applying a configuration -----------------------------------------------------------------------

int cRenderInterface::SetConfig(tRenderCfg& cfg)
{
    GUARD_BEGIN("cRenderInterface::SetConfig");
    // What the hardware allows of cfg (whether it had to be repaired does not matter here).
    tRenderCfg asked = cfg;
    tRenderCfg next;
    CheckCfg(asked, m_pDesc, next);
    tRenderParam params = m_params;
    GetRenderParam(next, params);

    const tRenderCfg& now = m_cfg;
    const bool reset = next.nApi != now.nApi || next.nAdapter != now.nAdapter || next.nWidth != now.nWidth ||
                       next.nHeight != now.nHeight || next.bWindowed != now.bWindowed ||
                       next.nDisplayBpp != now.nDisplayBpp || next.nZBufferBpp != now.nZBufferBpp ||
                       next.nTextureBpp != now.nTextureBpp || next.bTripleBuffer != now.bTripleBuffer ||
                       next.nAntialias != now.nAntialias ||
                       (next.nShadowType != now.nShadowType &&
                        !(ShadowMaps(next.nShadowType) && ShadowMaps(now.nShadowType))) ||
                       next.bPostProcess != now.bPostProcess;
    if (!reset && next.nTextureScale != now.nTextureScale && textureManager)
        textureManager->SetScale(static_cast<float>(next.nTextureScale) * 0.01f);

    next.nReserved = m_cfg.nReserved;
    m_params = params;
    m_cfg = next;
    // Without a renderer there is nothing to apply: CreateRender takes it from here.
    if (!render)
        return 1;
    render->SetGamma(m_cfg.nGamma);
    render->SetContrast(m_cfg.nContrast);
    render->SetBrightness(m_cfg.nBrightness);
    render->ApplyGamma();
    if (reset)
        Reset();
    else
        render->SetParams(m_params);
    return 1;
    GUARD_END;
}

// ---- device reset -------------------------------------------------------------------------------------

void cRenderInterface::Reset()
{
    GUARD_BEGIN("cRenderInterface::Reset");
    // The resources go first, so the snapshot is sized for what it holds.
    DeleteResources();
    const int size = GetPrecacheSize();
    tSnapshotBlock block(static_cast<unsigned char*>(cDebugSystem::SafeMalloc(size > 0 ? size_t(size) : 1)));
    Precache(block.get());
    quietsdelete(render);
    render = CreateRender(m_hWnd, m_cfg.nApi, m_params);
    if (!render)
    {
        // The textures, shaders and stream data must live on: the null
        // renderer takes the place of the one that could not be made, and
        // the configuration says so. The last error keeps the reason.
        cDebugSystem::SendToLog(CH_IRENDER, "Reset: the renderer of api %d could not be made; the null renderer "
                                            "takes its place\n", m_cfg.nApi);
        m_cfg.nApi = 0;
        m_params.nApi = 0;
        render = CreateRender(m_hWnd, 0, m_params);
        PostError("Could not create render.");
    }
    Restore(block.get());
    GUARD_END;
}

int cRenderInterface::GetPrecacheSize()
{
    GUARD_BEGIN("cRenderInterface::GetPrecacheSize");
    int size = 0;
    if (textureManager)
        size += textureManager->GetPrecacheSize();
    if (shaderManager)
        size += shaderManager->GetPrecacheSize();
    if (rsdManager)
        size += rsdManager->GetPrecacheSize();
    if (render)
        size += render->GetPrecacheSize();
    return size;
    GUARD_END;
}

void cRenderInterface::Precache(unsigned char* block)
{
    GUARD_BEGIN("cRenderInterface::Precache");
    DeleteResources();
    m_nSnapshotSizes[0] = textureManager ? textureManager->GetPrecacheSize() : 0;
    m_nSnapshotSizes[1] = shaderManager ? shaderManager->GetPrecacheSize() : 0;
    m_nSnapshotSizes[2] = rsdManager ? rsdManager->GetPrecacheSize() : 0;
    m_nSnapshotSizes[3] = render ? render->GetPrecacheSize() : 0;
    unsigned char* part = block;
    if (textureManager)
        textureManager->Precache(part);
    part += m_nSnapshotSizes[0];
    if (shaderManager)
        shaderManager->Precache(part);
    part += m_nSnapshotSizes[1];
    if (rsdManager)
        rsdManager->Precache(part);
    part += m_nSnapshotSizes[2];
    if (render)
        render->Precache(part);
    if (rsdManager)
        rsdManager->DestroyPlatformData();
    if (shaderManager)
        shaderManager->DeleteAll();
    if (textureManager)
        textureManager->DeleteAll();
    if (render)
        render->Close();
    GUARD_END;
}

void cRenderInterface::Restore(unsigned char* block)
{
    GUARD_BEGIN("cRenderInterface::Restore");
    // The snapshot first: the resources made afterwards take free slots and
    // can never occupy one a snapshot texture or shader comes back to.
    unsigned char* part = block;
    if (textureManager && m_nSnapshotSizes[0] > 0)
        textureManager->Restore(part);
    part += m_nSnapshotSizes[0];
    if (shaderManager && m_nSnapshotSizes[1] > 0)
        shaderManager->Restore(part);
    part += m_nSnapshotSizes[1];
    // Every stream makes its device data again, also one without a snapshot
    // of its own (its part is then empty).
    if (rsdManager)
        rsdManager->Restore(part);
    part += m_nSnapshotSizes[2];
    if (render && m_nSnapshotSizes[3] > 0)
        render->Restore(part);
    if (textureManager)
        textureManager->SetScale(static_cast<float>(m_cfg.nTextureScale) * 0.01f);
    for (int& size : m_nSnapshotSizes)
        size = 0;
    AllocateResources();
    GUARD_END;
}

// ---- configuration-dependent resources ---------------------------------------------------------------

void cRenderInterface::AllocateResources()
{
    GUARD_BEGIN("AllocateRenderResources");
    if (ShadowMaps(m_cfg.nShadowType) && lightEngine)
    {
        lightEngine->SetShadowMapResolution(m_cfg.nShadowMapRes);
        lightEngine->DeleteShadowMapShaders();
        lightEngine->LoadShadowMapShaders();
    }
    if (m_nPostProcessingTexture != -1)
    {
        if (textureManager)
            textureManager->DeleteTexture(m_nPostProcessingTexture);
        m_nPostProcessingTexture = -1;
    }
    if (m_cfg.bPostProcess == 1 && textureManager)
        m_nPostProcessingTexture =
            textureManager->LoadTexture(RENDER_TEXTURE_NONE, TEXTURE_ALPHA | TEXTURE_TARGET,
                                        GetPostProcessingTextureName(), nullptr, m_cfg.nWidth, m_cfg.nHeight);
    GUARD_END;
}

void cRenderInterface::DeleteResources()
{
    GUARD_BEGIN("cRenderInterface::DeleteRenderResources");
    if (lightEngine)
        lightEngine->DeleteShadowMapShaders();
    if (m_nPostProcessingTexture != -1)
    {
        if (textureManager)
            textureManager->DeleteTexture(m_nPostProcessingTexture);
        m_nPostProcessingTexture = -1;
    }
    GUARD_END;
}
