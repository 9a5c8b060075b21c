#pragma once
// cRenderInterface: stands between the host and the renderer. It owns the
// render configuration and its "r_" console variables, the
// hardware-description tree, the check and repair of a configuration
// against that tree, the making and destroying of the global `render`
// (Direct3D for API 1, the null renderer otherwise), the resources that
// depend on the configuration (the post-processing texture and the light
// engine's shadow-map shaders) and the device reset that rebuilds every
// render resource when a change needs a new device.
//
//   InitRenderInterface();                          // the render services; the tree is gathered
//   renderInterface->RegisterConsole(console);      // "r_" variables, "r_apply", "r_default"
//   if (!renderInterface->CreateRender(window))     // from the console's values
//       ...;                                        // GetLastError() says why; try "r_api" 0
//   ...                                             // the user types "r_width 800; r_apply"
//   renderInterface->DestroyRender();               // before the shutdown list runs DoneRenderInterface
//
// A configuration the hardware cannot run is repaired, not refused:
// CheckCfg posts the reason to the last error ("Api not found", ...,
// "Warning on fileds (adjusted): ...") and the repaired configuration is
// used. Every value arrives from console lines or the saved configuration:
// the console keeps each variable within its limits, CheckCfg the rest.
#include <cstdint>

#include "core/class.h"
#include "platform/win_types.h"
#include "render/render_item_desc.h"
#include "render/render_types.h"

class cConsole;
class cConsoleSlot;
class cRender;

enum
{
    RENDER_CONSOLE_VARS = 20,           // the "r_" variables
    RENDER_LAST_ERROR = 256,            // bytes of the last error, terminator included
    RENDER_SNAPSHOT_PARTS = 4,          // texture manager, shader manager, stream data, renderer
};

class cRenderInterface : public cClass
{
public:
    // The built-in configuration, the desktop taken as X8R8G8B8 at 640 x
    // 480 until Direct3D says otherwise, no post-processing texture; then
    // the tree is gathered from Direct3D and traced.
    cRenderInterface();
    // Deletes the tree (not the renderer, not the console variables).
    ~cRenderInterface() override;
    cRenderInterface(const cRenderInterface&) = delete;
    cRenderInterface& operator=(const cRenderInterface&) = delete;

    // ---- console ------------------------------------------------------------------------------
    // Adds the twenty "r_" variables (int, saved, with their defaults and
    // limits) and the functions "r_apply" and "r_default", and keeps the
    // console and the variables. A variable that exists already (replayed
    // from the configuration file) keeps its value.
    void RegisterConsole(cConsole* console);
    // Removes the variables and the two functions from that console.
    void UnregisterConsole();
    // Every variable's number, truncated toward zero, into its field; the
    // unused field (nReserved) is left as it is. Nothing without a console.
    void GetConsoleConfig(tRenderCfg& cfg);
    // "r_apply": GetConsoleConfig, then SetConfig.
    void ConsoleApply();
    // "r_default": each variable back to its default; nothing is applied until "r_apply".
    void ConsoleDefault();

    // ---- configuration -------------------------------------------------------------------------
    // The built-in configuration: Direct3D, adapter 0, 640 x 480 full
    // screen, 16-bit display, depth and textures, bilinear, scale 100,
    // gamma, brightness and contrast 50, simple shadows, shadow maps of 256,
    // no anti-aliasing, post-processing or dithering, specular on.
    static void GetDefaultCfg(tRenderCfg& cfg);
    // Checks in against the tree: 1 when the hardware runs it as it is; 0
    // when out holds a repaired configuration (the reason is the last
    // error). API 0 and 4 pass unchecked. In a window the display depth of
    // in and out becomes the desktop's.
    int CheckCfg(tRenderCfg& in, cRenderItemDesc* desc, tRenderCfg& out);
    // The same against the own tree; the last form drops the repaired configuration.
    int CheckCfg(tRenderCfg& in, tRenderCfg& out);
    int CheckCfg(tRenderCfg& in);
    // Applies a configuration to the running renderer: in place when only
    // what the device takes as it runs changes (filters, gamma, scale, ...),
    // through Reset when the device must be made again (API, adapter, size,
    // window mode, depths, triple buffering, anti-aliasing, shadow maps on or
    // off, post-processing). 1.
    int SetConfig(tRenderCfg& cfg);
    tRenderCfg& GetConfig() { return m_cfg; }

    // ---- the renderer ---------------------------------------------------------------------------
    // Checks (and repairs) cfg, makes it current, derives the device
    // parameters and makes `render`, then sets the texture scale and
    // allocates the resources. 1 when a renderer was made; 0 when none could
    // be (`render` null, last error "Could not create render.").
    int CreateRender(HWND window, tRenderCfg& cfg);
    // The same with the console's configuration.
    int CreateRender(HWND window);
    // A renderer of the API (1 Direct3D, anything else the null renderer)
    // initialised for the window; null after "Could not create render." when
    // it cannot be made. The window is kept for resets.
    cRender* CreateRender(HWND window, int api, tRenderParam& params);
    // DeleteResources, every shader deleted, then the renderer closed and
    // deleted (`render` null). Textures stay with the texture manager.
    void DestroyRender();
    // Device parameters of a configuration: API 1 through DXGetParam; API 0
    // sets only the API field; other APIs leave params as they are.
    void GetRenderParam(tRenderCfg& cfg, tRenderParam& params);
    const tRenderParam& GetRenderParam() const { return m_params; }

    // ---- device reset and its snapshot ------------------------------------------------------------
    // Snapshots the texture manager, the shader manager, the stream data and
    // the renderer, makes the renderer again from the current configuration
    // and restores them. When the renderer cannot be made again the null
    // renderer (API 0) takes its place and the snapshot is restored into it:
    // `render` is never null after a reset.
    void Reset();
    // Bytes of the snapshot.
    int GetPrecacheSize();
    // DeleteResources, the four parts written one after the other, then the
    // device objects released (stream data, shaders, textures, renderer).
    void Precache(unsigned char* block);
    // The four parts restored in the same order, the texture scale set, then
    // AllocateResources (after the restores, so the resources never take a
    // slot the snapshot needs).
    void Restore(unsigned char* block);
    // The snapshot's part sizes (0 when none is held).
    int GetSnapshotPartSize(int part) const
    {
        return part >= 0 && part < RENDER_SNAPSHOT_PARTS ? m_nSnapshotSizes[part] : 0;
    }

    // ---- configuration-dependent resources ---------------------------------------------------------
    // Shadow types 2 and 3: the light engine's shadow-map shaders made again
    // at the configured resolution. The post-processing texture dropped, and
    // with post-processing on made again at the configured size.
    void AllocateResources();
    // The shadow-map shaders and the post-processing texture dropped.
    void DeleteResources();

    // ---- the hardware-description tree ----------------------------------------------------------------
    // Names the root "Brisel Render" and fills it from Direct3D (also the
    // desktop format and size); 1 when the root got a child.
    int GatherHardwareInfo(cRenderItemDesc* root);
    // Builds the tree under root ("DirectX" and below) and reports the
    // default adapter's desktop format and size (refresh rate 0). Nothing
    // without Direct3D.
    static void DXGatherInfo(cRenderItemDesc* root, _tRenderPixelFormat& desktopFormat, tRenderRes& desktopRes);
    // The tree's trace (cRenderItemDesc::WriteDesc from the root).
    void TraceDesc(cRenderItemDesc* root);
    cRenderItemDesc* GetRenderDesc() { return m_pDesc; }
    _tRenderPixelFormat GetDesktopFormat() const { return m_nDesktopFormat; }
    const tRenderRes& GetDesktopRes() const { return m_desktopRes; }

    // ---- errors and small accessors --------------------------------------------------------------------
    // Keeps at most 255 characters of text as the last error (null: empty).
    void PostError(const char* text);
    const char* GetLastError() const { return m_szLastError; }
    int GetPostProcessingTexture() const { return m_nPostProcessingTexture; }
    static const char* GetPostProcessingTextureName() { return "ENGINERENDERTARGETTEXTURE"; }
    int GetDisplayMode() const { return 0; }
    HWND GetWindow() const { return m_hWnd; }
    cConsole* GetConsole() const { return m_pConsole; }

private:
    HWND m_hWnd;
    tRenderCfg m_cfg;
    tRenderParam m_params;
    cRenderItemDesc* m_pDesc;
    char m_szLastError[RENDER_LAST_ERROR];
    _tRenderPixelFormat m_nDesktopFormat;
    tRenderRes m_desktopRes;
    int m_nPostProcessingTexture;
    cConsole* m_pConsole;
    cConsoleSlot* m_pSlots[RENDER_CONSOLE_VARS];
    int m_nSnapshotSizes[RENDER_SNAPSHOT_PARTS];
};

// The render interface; null until InitRenderInterface.
extern cRenderInterface* renderInterface;

// Makes, in this order, renderInterface (the tree is gathered), rsdManager,
// renderPipelineManager, shaderManager, textureManager, lightEngine and
// modelManager, and registers DoneRenderInterface on the shutdown list.
// Called again, it first deletes the services it made before.
void InitRenderInterface();
// Deletes modelManager, lightEngine, shaderManager, textureManager,
// renderPipelineManager, rsdManager and renderInterface, in that order,
// each only when it exists, and nulls them. Never `render`: the host calls
// DestroyRender before.
void DoneRenderInterface();
