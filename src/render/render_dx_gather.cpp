// The hardware-description tree from Direct3D, and the device parameters of
// a configuration with API 1.
#include "render/render_dx_gather.h"

#include <utility>

#include "core/guard.h"
#include "core/sort.h"
#include "core/strings.h"
#include "render/render_dx_tables.h"
#include "render/render_interface.h"

namespace {

// Depth formats in order of preference.
const D3DFORMAT kDepthCandidates[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32,         D3DFMT_D24X8,
                                      D3DFMT_D15S1, D3DFMT_D16,     D3DFMT_D16_LOCKABLE};
// Colour formats of textures and targets, in order.
const D3DFORMAT kTextureCandidates[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                        D3DFMT_A4R4G4B4};

// Sort buffers of the gathering: display depths, resolutions, depth-buffer
// depths and texture depths.
typedef cSort<D3DFORMAT, 4, int> tDisplaySort;
// Keyed by the pixel count, width times height, in 64 bits so that the product of two 32-bit sizes
// is not cut off.
typedef cSort<D3DDISPLAYMODE, 256, int64_t> tResSort;
// Item and key are both the depth in bits, here and in the texture sorter below.
typedef cSort<int, 4, int> tZDepthSort;
typedef cSort<int, 32, int> tTextureDepthSort;

// Accepts any success code and not just D3D_OK, as SUCCEEDED tests only the sign.
bool Ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

// The Direct3D object of one gathering or parameter run, released when the
// run ends, also when it raises.
class cDirect3DObject
{
public:
    // Direct3DCreate8 gives null if the runtime does not support the requested version, so users
    // of Get() test it before going on.
    cDirect3DObject() : m_pD3D(Direct3DCreate8(D3D_SDK_VERSION)) {}
    ~cDirect3DObject()
    {
        if (m_pD3D)
            m_pD3D->Release();
    }
    // Copying is barred because two holders would release the same reference twice.
    cDirect3DObject(const cDirect3DObject&) = delete;
    cDirect3DObject& operator=(const cDirect3DObject&) = delete;
    // The pointer is lent without a reference of its own and is valid only while this object
    // lives.
    IDirect3D8* Get() const { return m_pD3D; }

private:
    IDirect3D8* m_pD3D;
};

// A depth candidate the device takes as a depth surface on the display
// format and that matches the target format.
bool DepthUsable(IDirect3D8* d3d, UINT adapter, D3DFORMAT display, D3DFORMAT target, D3DFORMAT depth)
{
    // Two questions are needed: whether the format exists as a depth surface in this display mode,
    // and whether it can be paired with this colour target. The second is asked only if the first
    // succeeds.
    return Ok(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
           Ok(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, display, target, depth));
}

// Asks about one format under a given display format. Usage 0 stands for an ordinary texture and
// D3DUSAGE_RENDERTARGET for one that is drawn into.
bool FormatUsable(IDirect3D8* d3d, UINT adapter, D3DFORMAT display, DWORD usage, D3DRESOURCETYPE type,
                  D3DFORMAT format)
{
    return Ok(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display, usage, type, format));
}

// Adds depth to the sorter unless it holds it already.
template <class tSorter>
void AddDistinct(tSorter& sorter, int depth)
{
    // Different formats can have the same depth, and the tree should offer each depth once.
    for (int i = 0; i < sorter.GetCount(); ++i)
        if (sorter[i]->item == depth)
            return;
    sorter.Add(depth, depth);
}

// A "%d bit" child per sorted depth, the smallest first.
template <class tSorter>
void AddDepthNodes(tSorter& sorter, cRenderItemDesc* node)
{
    // The loop runs from the last element to the first, so the children appear in the reverse of
    // the sorter's order. With an empty sorter it does not run and the node stays without
    // children.
    sorter.Sort(0, sorter.GetCount() - 1);
    for (int i = sorter.GetCount() - 1; i >= 0; --i)
    {
        char text[32];
        snprint(text, sizeof(text), "%d bit", sorter[i]->item);
        node->Add(sorter[i]->item, text);
    }
}

// The colour pickers' shared walk over the texture candidates.
void PickColour(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d, D3DFORMAT display,
                UINT adapter, DWORD usage, D3DRESOURCETYPE type)
{
    // alpha is always overwritten, with PF_UNKNOWN if no candidate has alpha bits. plain is filled
    // only while it is still PF_UNKNOWN, so a caller must reset it first, or can call again to
    // keep an earlier find.
    _tRenderPixelFormat best = PF_UNKNOWN;
    int bestAlpha = 0;
    for (D3DFORMAT candidate : kTextureCandidates)
    {
        // A depth of 0 lets candidates of every depth through.
        if (depth && DXGetBpp(candidate) != depth)
            continue;
        if (!FormatUsable(d3d, adapter, display, usage, type, candidate))
            continue;
        const _tRenderPixelFormat format = GetRenderFormat(candidate);
        int x, a, r, g, b;
        GetXARGB(format, x, a, r, g, b);
        // The most alpha bits win, and on a tie the earlier candidate stays. At depth 16 with all
        // formats usable, A1R5G5B5 is taken first with 1 bit and A4R4G4B4 then replaces it with 4,
        // while R5G6B5 becomes plain.
        if (a > bestAlpha)
        {
            best = format;
            bestAlpha = a;
        }
        if (!a && plain == PF_UNKNOWN)
            plain = format;
    }
    alpha = best;
}

}   // namespace

// Goes through the renderer's own format, so the depth comes from the same source as elsewhere.
// Results below zero are turned into 0, and callers need no separate error case.
int DXGetBpp(D3DFORMAT format)
{
    GUARD_BEGIN("DXGetBpp");
    const int bpp = GetBpp(GetRenderFormat(format));
    return bpp > 0 ? bpp : 0;
    GUARD_END;
}

// ---- the tree --------------------------------------------------------------------------------------

void cRenderInterface::DXGatherInfo(cRenderItemDesc* root, _tRenderPixelFormat& desktopFormat, tRenderRes& desktopRes)
{
    GUARD_BEGIN("cRenderInterface::DXGatherInfo");
    // The object must outlive the calls below, since they all work on the pointer borrowed from
    // it. Without Direct3D the function leaves the tree and both desktop outputs untouched.
    cDirect3DObject object;
    IDirect3D8* d3d = object.Get();
    if (!d3d)
        return;
    cRenderItemDesc* api = root->Add(1, "DirectX");
    D3DDISPLAYMODE mode = {};
    // If the query fails, the desktop outputs keep the caller's values and the adapters are still
    // gathered.
    if (Ok(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
    {
        desktopFormat = GetRenderFormat(mode.Format);
        desktopRes.nWidth = static_cast<int32_t>(mode.Width);
        desktopRes.nHeight = static_cast<int32_t>(mode.Height);
        desktopRes.nRefreshRate = 0;
    }
    DXGatherAdapter(d3d, api);
    GUARD_END;
}

// Adds a node per adapter that has a hardware device. One whose capabilities cannot be read is
// passed over, since everything below depends on them.
void DXGatherAdapter(IDirect3D8* d3d, cRenderItemDesc* api)
{
    GUARD_BEGIN("DXGatherAdapter");
    const UINT count = d3d->GetAdapterCount();
    for (UINT adapter = 0; adapter < count; ++adapter)
    {
        D3DCAPS8 caps = {};
        if (!Ok(d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps)))
            continue;
        D3DADAPTER_IDENTIFIER8 id = {};
        // D3DENUM_NO_WHQL_LEVEL skips working out the driver's certification level, which can be
        // slow. An adapter whose identifier cannot be read is still listed, with an empty
        // description.
        const char* description = Ok(d3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id)) ? id.Description : "";
        // The value is the Direct3D ordinal the configuration hands back to
        // Direct3D, also when an earlier adapter was skipped.
        cRenderItemDesc* node = api->Add(static_cast<int>(adapter), description);
        DXGatherMode(d3d, adapter, caps, node);
    }
    GUARD_END;
}

// Builds the same subtree for both modes. The node's value, 0 or 1, equals the windowed argument
// handed down, and the windowed branch appears only on devices that can render in a window.
void DXGatherMode(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* adapterNode)
{
    GUARD_BEGIN("DXGatherMode");
    DXGatherDisplay(d3d, adapter, caps, adapterNode->Add(0, "FullScreen"), 0);
    if (caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
        DXGatherDisplay(d3d, adapter, caps, adapterNode->Add(1, "Windowed"), 1);
    GUARD_END;
}

// Collects the display depths first and then hangs the complete set of options under each one,
// because what the device supports depends on the display format.
void DXGatherDisplay(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* mode, int windowed)
{
    GUARD_BEGIN("DXGatherDisplay");
    tDisplaySort formats;
    if (windowed)
    {
        // A window lives on the desktop, so the desktop's current format is the only one to offer.
        D3DDISPLAYMODE desktop = {};
        if (!Ok(d3d->GetAdapterDisplayMode(adapter, &desktop)))
            return;
        formats.Add(desktop.Format, DXGetBpp(desktop.Format));
    }
    else
    {
        const UINT count = d3d->GetAdapterModeCount(adapter);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE m = {};
            if (!Ok(d3d->EnumAdapterModes(adapter, i, &m)))
                continue;
            const int depth = DXGetBpp(m.Format);
            // Drops the shallow modes, and with them formats of unknown depth, for which DXGetBpp
            // gives 0.
            if (depth <= 15)
                continue;
            bool known = false;
            // The adapter lists a mode for each size and refresh rate, so the same depth turns up
            // many times. The first format found at a depth represents it in all the queries
            // below.
            for (int k = 0; k < formats.GetCount() && !known; ++k)
                known = formats[k]->key == depth;
            if (!known)
                formats.Add(m.Format, depth);
        }
        formats.Sort(0, formats.GetCount() - 1);
    }
    // Walks backwards, as AddDepthNodes does, so display depths and the depth lists below them
    // come in the same order.
    for (int i = formats.GetCount() - 1; i >= 0; --i)
    {
        const D3DFORMAT format = formats[i]->item;
        char text[32];
        snprint(text, sizeof(text), "%d bit", formats[i]->key);
        cRenderItemDesc* display = mode->Add(formats[i]->key, text);
        DXGatherTripleBuffer(display, windowed);
        DXGatherGamma(display, caps, windowed);
        DXGatherTFilter(display, caps);
        DXGatherRes(d3d, adapter, display, format);
        DXGatherZBpp(d3d, adapter, display, format);
        DXGatherTBpp(d3d, adapter, display, format);
        DXGatherShadow(d3d, adapter, display, format);
        DXGatherAAlias(d3d, adapter, display, format, windowed);
        DXGatherPProcess(d3d, adapter, caps, display, format, windowed);
    }
    GUARD_END;
}

// A window gets the Off entry alone; the third buffer is a full-screen option.
void DXGatherTripleBuffer(cRenderItemDesc* display, int windowed)
{
    GUARD_BEGIN("DXGatherTripleBuffer");
    cRenderItemDesc* node = display->Add("Triplebuffer");
    node->Add(0, "Off");
    if (!windowed)
        node->Add(1, "On");
    GUARD_END;
}

// On is offered under the same two conditions that cRenderDX::ApplyGamma checks: full screen and a
// device with a full-screen gamma ramp.
void DXGatherGamma(cRenderItemDesc* display, const D3DCAPS8& caps, int windowed)
{
    GUARD_BEGIN("DXGatherGamma");
    cRenderItemDesc* node = display->Add("Gamma");
    node->Add(0, "Off");
    if (!windowed && (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA))
        node->Add(1, "On");
    GUARD_END;
}

void DXGatherTFilter(cRenderItemDesc* display, const D3DCAPS8& caps)
{
    GUARD_BEGIN("DXGatherTFilter");
    const DWORD f = caps.TextureFilterCaps;
    // All the given bits must be present, not just one. A device with linear magnification and
    // minification but only point mip filtering therefore gets None, Point and Bilinear, but not
    // Trilinear.
    auto has = [f](DWORD bits) { return (f & bits) == bits; };
    cRenderItemDesc* node = display->Add("TextureFilter");
    node->Add(RENDER_FILTER_NONE, "None");
    if (has(D3DPTFILTERCAPS_MIPFPOINT))
        node->Add(RENDER_FILTER_POINT, "Point");
    if (has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT))
        node->Add(RENDER_FILTER_BILINEAR, "Bilinear");
    if (has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR))
        node->Add(RENDER_FILTER_TRILINEAR, "Trilinear");
    // Anisotropic also asks for linear minification, and unlike the entries above it sets no
    // condition on the mip filter.
    if (has(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC))
        node->Add(RENDER_FILTER_ANISOTROPIC, "Anisotropic");
    GUARD_END;
}

// Lists each size once for the display's depth. Modes are matched by depth and not by exact
// format, so formats that share a depth share the list.
void DXGatherRes(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format)
{
    GUARD_BEGIN("DXGatherRes");
    cRenderItemDesc* node = display->Add("Resolutions");
    const int depth = DXGetBpp(format);
    tResSort sizes;
    const UINT count = d3d->GetAdapterModeCount(adapter);
    for (UINT i = 0; i < count; ++i)
    {
        D3DDISPLAYMODE m = {};
        if (!Ok(d3d->EnumAdapterModes(adapter, i, &m)) || DXGetBpp(m.Format) != depth)
            continue;
        int listed = -1;
        // Looks for an entry of the same width and height; listed stays -1 if there is none and
        // ends the loop as soon as one is found.
        for (int k = 0; k < sizes.GetCount() && listed < 0; ++k)
            if (sizes[k]->item.Width == m.Width && sizes[k]->item.Height == m.Height)
                listed = k;
        // Each size keeps its fastest mode: 800 x 600 seen at 60, 85 and 75 Hz ends as one entry
        // at 85. Replacing the item leaves the key valid, because the pixel count is the same.
        if (listed < 0)
            sizes.Add(m, static_cast<int64_t>(m.Width) * m.Height);
        else if (m.RefreshRate > sizes[listed]->item.RefreshRate)
            sizes[listed]->item = m;
    }
    sizes.Sort(0, sizes.GetCount() - 1);
    for (int i = sizes.GetCount() - 1; i >= 0; --i)
    {
        const D3DDISPLAYMODE& m = sizes[i]->item;
        // The refresh rate travels in the node's value only; the text shows just the size.
        tRenderItemValue value = {{static_cast<int32_t>(m.Width), static_cast<int32_t>(m.Height),
                                   static_cast<int32_t>(m.RefreshRate)}};
        char text[48];
        snprint(text, sizeof(text), "%d x %d", value.res.nWidth, value.res.nHeight);
        node->Add(value, text);
    }
    GUARD_END;
}

// The display format serves as the target format too, so the depths listed are those that work
// with a back buffer in the display's own format.
void DXGatherZBpp(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format)
{
    GUARD_BEGIN("DXGatherZBpp");
    cRenderItemDesc* node = display->Add("ZbufferBpp");
    tZDepthSort depths;
    for (D3DFORMAT candidate : kDepthCandidates)
        if (DepthUsable(d3d, adapter, format, format, candidate))
            AddDistinct(depths, DXGetBpp(candidate));
    AddDepthNodes(depths, node);
    GUARD_END;
}

// Plain textures are asked for with usage 0; formats that can only be drawn into do not count
// here.
void DXGatherTBpp(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format)
{
    GUARD_BEGIN("DXGatherTBpp");
    cRenderItemDesc* node = display->Add("TextureBpp");
    tTextureDepthSort depths;
    for (D3DFORMAT candidate : kTextureCandidates)
        if (FormatUsable(d3d, adapter, format, 0, D3DRTYPE_TEXTURE, candidate))
            AddDistinct(depths, DXGetBpp(candidate));
    AddDepthNodes(depths, node);
    GUARD_END;
}

void DXGatherShadow(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format)
{
    GUARD_BEGIN("DXGatherShadow");
    cRenderItemDesc* node = display->Add("ShadowType");
    node->Add(0, "None");
    node->Add(1, "Simple");
    // Both map types need a texture that can be rendered to, so they are offered only if A8R8G8B8
    // works as one. None and Simple need no device support here.
    if (FormatUsable(d3d, adapter, format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8))
    {
        DXGatherShadowMapRes(node->Add(2, "ShadowMap"));
        DXGatherShadowMapRes(node->Add(3, "ShadowMapModel"));
    }
    GUARD_END;
}

// Shared by both shadow map entries, so they offer the same three values.
void DXGatherShadowMapRes(cRenderItemDesc* shadowMap)
{
    GUARD_BEGIN("DXGatherShadowMapRes");
    shadowMap->Add(64, "Low");
    shadowMap->Add(128, "Med");
    shadowMap->Add(256, "Hi");
    GUARD_END;
}

// A mode is listed only if the colour format and at least one usable depth format both support it,
// since Direct3D needs the two surfaces to have the same multisample type.
void DXGatherAAlias(IDirect3D8* d3d, UINT adapter, cRenderItemDesc* display, D3DFORMAT format, int windowed)
{
    GUARD_BEGIN("DXGatherAAlias");
    cRenderItemDesc* node = display->Add("AntiAliasing");
    for (int i = 0; i < RENDER_DX_AALIAS; ++i)
    {
        // The loop index is used as the g_DXAAlias index, the node's value and the _tRenderAALias
        // value, so table and enum must stay in the same order.
        const D3DMULTISAMPLE_TYPE type = g_DXAAlias[i];
        if (!Ok(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, format, windowed, type)))
            continue;
        bool depthPasses = false;
        // Once one depth format passes, the flag stops further queries to the device.
        for (D3DFORMAT candidate : kDepthCandidates)
            if (!depthPasses && DepthUsable(d3d, adapter, format, format, candidate))
                depthPasses = Ok(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, candidate, windowed, type));
        if (depthPasses)
            node->Add(i, GetDesc(static_cast<_tRenderAALias>(i)));
    }
    GUARD_END;
}

void DXGatherPProcess(IDirect3D8* d3d, UINT adapter, const D3DCAPS8& caps, cRenderItemDesc* display,
                      D3DFORMAT format, int windowed)
{
    GUARD_BEGIN("DXGatherPProcess");
    // Masking with 0xFFF keeps the version number without the marker in the upper half. Vertex
    // shader 1.1 is reported as 0xFFFE0101, which gives 0x101 = 257 and passes; a device without
    // shaders reports 0 and does not. The node is added only on success, so its absence means not
    // available.
    if (Ok(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, format, D3DFMT_A8R8G8B8, windowed)) &&
        (caps.VertexShaderVersion & 0xFFF) > 255 && (caps.PixelShaderVersion & 0xFFF) > 255)
        display->Add(1, "PostProcessing");
    GUARD_END;
}

// ---- device parameters -----------------------------------------------------------------------------

void DXGetParam(const tRenderCfg& cfg, tRenderParam& p, _tRenderPixelFormat desktopFormat, int desktopWidth,
                int desktopHeight)
{
    GUARD_BEGIN("DXGetParam");
    p.nApi = cfg.nApi;
    p.nAdapter = cfg.nAdapter;
    p.nWidth = cfg.nWidth;
    p.nHeight = cfg.nHeight;
    p.bWindowed = cfg.bWindowed;
    p.bTripleBuffer = cfg.bTripleBuffer;
    // The effective filter starts as the requested one and stays so if Direct3D cannot be created;
    // the last part of the function lowers it where needed.
    p.nTextureFilter = p.nEffectiveTextureFilter = static_cast<tRenderTFilter>(cfg.nTextureFilter);
    p.nGamma = cfg.nGamma;
    p.nBrightness = cfg.nBrightness;
    p.nContrast = cfg.nContrast;
    p.nAntialias = static_cast<_tRenderAALias>(cfg.nAntialias);
    p.bDithering = cfg.bDithering;
    p.bSpecular = cfg.bSpecular;
    p.nRefreshRate = 0;
    // All formats start unknown, so the function can return early with defined values. The reset
    // is also needed by PickColour, which leaves a plain format alone once it is set.
    for (_tRenderPixelFormat* f :
         {&p.pfBackBuffer, &p.pfDepth, &p.pfTextureAlpha, &p.pfTexture, &p.pfCubeAlpha, &p.pfCube, &p.pfTargetAlpha,
          &p.pfTargetAlphaDepth, &p.pfTarget, &p.pfTargetDepth, &p.pfCubeTargetAlpha, &p.pfCubeTargetAlphaDepth,
          &p.pfCubeTarget, &p.pfCubeTargetDepth, &p.pfEnvBump, &p.pfLumEnvBump})
        *f = PF_UNKNOWN;

    cDirect3DObject object;
    IDirect3D8* d3d = object.Get();
    if (!d3d)
        return;
    const UINT adapter = static_cast<UINT>(cfg.nAdapter);
    D3DCAPS8 caps = {};
    // Failed capabilities become all zero. Cube maps and bump mapping then switch themselves off
    // below and the filter falls to point, without a separate error path.
    if (!Ok(d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps)))
        caps = D3DCAPS8{};

    D3DFORMAT display = D3DFMT_UNKNOWN;
    if (cfg.bWindowed)
    {
        // The format is range-checked because it indexes g_DXPixelFormat; a value outside the
        // table becomes PF_UNKNOWN.
        const int desktop = desktopFormat > PF_UNKNOWN && desktopFormat < PF_COUNT ? desktopFormat : PF_UNKNOWN;
        display = g_DXPixelFormat[desktop];
        p.pfBackBuffer = static_cast<_tRenderPixelFormat>(desktop);
        // A window may not exceed the desktop: 1600 x 900 on a desktop of 1280 x 1024 becomes 1280
        // x 900. Each side is cut on its own, so the proportions can change.
        if (p.nWidth > desktopWidth)
            p.nWidth = desktopWidth;
        if (p.nHeight > desktopHeight)
            p.nHeight = desktopHeight;
        p.nRefreshRate = 0;
        // A back buffer with alpha is preferred whenever the device can show it on this display
        // format; otherwise the desktop's own format set above remains.
        if (Ok(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, TRUE)))
            p.pfBackBuffer = PF_A8R8G8B8;
    }
    else
    {
        const UINT count = d3d->GetAdapterModeCount(adapter);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE m = {};
            if (!Ok(d3d->EnumAdapterModes(adapter, i, &m)))
                continue;
            // Size and depth must match exactly. Widening to 64 bits compares the unsigned mode
            // size with the signed configured one by value.
            if (static_cast<int64_t>(m.Width) != cfg.nWidth || static_cast<int64_t>(m.Height) != cfg.nHeight ||
                DXGetBpp(m.Format) != cfg.nDisplayBpp)
                continue;
            display = m.Format;
            // The loop goes on after a match, as a size is listed once per refresh rate. Matches
            // at 60, 85 and 75 leave 85.
            if (static_cast<int32_t>(m.RefreshRate) > p.nRefreshRate)
                p.nRefreshRate = static_cast<int32_t>(m.RefreshRate);
        }
        p.pfBackBuffer = GetRenderFormat(display);
        // With no matching mode the display format is still unknown, and there is nothing to ask
        // the device.
        if (display != D3DFMT_UNKNOWN &&
            Ok(d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, display, D3DFMT_A8R8G8B8, FALSE)))
            p.pfBackBuffer = PF_A8R8G8B8;
    }

    const D3DFORMAT backBuffer = g_DXPixelFormat[p.pfBackBuffer];
    // The depth format has to suit the back buffer chosen above, which may differ from the display
    // format. The first candidate with exactly the configured depth wins; without one pfDepth
    // stays PF_UNKNOWN.
    for (D3DFORMAT candidate : kDepthCandidates)
        if (DXGetBpp(candidate) == cfg.nZBufferBpp && DepthUsable(d3d, adapter, display, backBuffer, candidate))
        {
            p.pfDepth = GetRenderFormat(candidate);
            break;
        }

    // Plain textures are picked at the configured depth only, with no second try at other depths.
    DXGetTexture(p.pfTexture, p.pfTextureAlpha, cfg.nTextureBpp, d3d, display, adapter);

    // Render-target textures and the depth formats that go with them.
    auto targets = [&](void (*pick)(_tRenderPixelFormat&, _tRenderPixelFormat&, int, IDirect3D8*, D3DFORMAT, UINT),
                       _tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, _tRenderPixelFormat& plainDepth,
                       _tRenderPixelFormat& alphaDepth) {
        pick(plain, alpha, cfg.nTextureBpp, d3d, display, adapter);
        // Without an alpha format at the configured depth, any depth will do. If 16 bits are
        // configured and only R5G6B5 and A8R8G8B8 can be targets, the first pass sets plain to
        // R5G6B5 and this one sets alpha to A8R8G8B8, while plain keeps its value.
        if (alpha == PF_UNKNOWN)
            pick(plain, alpha, 0, d3d, display, adapter);
        // If every usable target has alpha, the alpha format serves for both.
        if (plain == PF_UNKNOWN)
            plain = alpha;
        const std::pair<_tRenderPixelFormat, _tRenderPixelFormat*> withDepth[] = {{alpha, &alphaDepth},
                                                                                 {plain, &plainDepth}};
        for (const auto& target : withDepth)
        {
            // A target that was not found needs no depth format, and its depth entry keeps the
            // PF_UNKNOWN from the start.
            if (target.first == PF_UNKNOWN)
                continue;
            // The configured depth is tried first and then, with 0, any depth that fits this
            // target.
            DXGetTextureZ(*target.second, cfg.nZBufferBpp, d3d, display, g_DXPixelFormat[target.first], adapter);
            if (*target.second == PF_UNKNOWN)
                DXGetTextureZ(*target.second, 0, d3d, display, g_DXPixelFormat[target.first], adapter);
        }
    };
    targets(DXGetTextureTarget, p.pfTarget, p.pfTargetAlpha, p.pfTargetDepth, p.pfTargetAlphaDepth);

    // Without cube map support the whole block is skipped and every cube format stays PF_UNKNOWN.
    if (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)
    {
        DXGetCube(p.pfCube, p.pfCubeAlpha, cfg.nTextureBpp, d3d, display, adapter);
        targets(DXGetCubeTarget, p.pfCubeTarget, p.pfCubeTargetAlpha, p.pfCubeTargetDepth,
                p.pfCubeTargetAlphaDepth);
    }

    DXGetTextureLumEnvBum(p.pfEnvBump, p.pfLumEnvBump, d3d, display, adapter);
    // Bump environment mapping shifts the lookup of the following texture stage, so it needs at
    // least two stages besides the operation itself. A format the device can store is of no use
    // without them and is withdrawn.
    const bool stages = caps.MaxSimultaneousTextures > 1;
    if (!(stages && (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)))
        p.pfEnvBump = PF_UNKNOWN;
    if (!(stages && (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE)))
        p.pfLumEnvBump = PF_UNKNOWN;

    // The effective filter: what the device's cube filtering offers.
    const DWORD f = caps.CubeTextureFilterCaps;
    auto has = [f](DWORD bits) { return (f & bits) == bits; };
    tRenderTFilter filter = p.nTextureFilter;
    // The three tests run in order, each stepping down one level and leaving the next to judge the
    // result. If anisotropic is asked for and the cube caps offer linear magnification and
    // minification with point mips, it falls to trilinear, then to bilinear, and stays there.
    if (filter == RENDER_FILTER_ANISOTROPIC &&
        !has(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFLINEAR))
        filter = RENDER_FILTER_TRILINEAR;
    if (filter == RENDER_FILTER_TRILINEAR &&
        !has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR))
        filter = RENDER_FILTER_BILINEAR;
    if (filter == RENDER_FILTER_BILINEAR &&
        !has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT))
        filter = RENDER_FILTER_POINT;
    // nTextureFilter keeps what was configured; only the effective value carries the reduction.
    p.nEffectiveTextureFilter = filter;
    GUARD_END;
}

// ---- format pickers --------------------------------------------------------------------------------

void DXGetTexture(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                  D3DFORMAT display, UINT adapter)
{
    GUARD_BEGIN("DXGetTexture");
    // The picker functions differ only in the usage and resource type they pass on; all the
    // selection rules are in PickColour.
    PickColour(plain, alpha, depth, d3d, display, adapter, 0, D3DRTYPE_TEXTURE);
    GUARD_END;
}

void DXGetCube(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d, D3DFORMAT display,
               UINT adapter)
{
    GUARD_BEGIN("DXGetCube");
    PickColour(plain, alpha, depth, d3d, display, adapter, 0, D3DRTYPE_CUBETEXTURE);
    GUARD_END;
}

// Its parameter list, like that of DXGetCubeTarget, must match the function pointer that
// DXGetParam's targets lambda takes.
void DXGetTextureTarget(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                        D3DFORMAT display, UINT adapter)
{
    GUARD_BEGIN("DXGetTextureTarget");
    PickColour(plain, alpha, depth, d3d, display, adapter, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
    GUARD_END;
}

// Asked separately from flat targets, because a device may render to textures but not to cube
// faces in the same format.
void DXGetCubeTarget(_tRenderPixelFormat& plain, _tRenderPixelFormat& alpha, int depth, IDirect3D8* d3d,
                     D3DFORMAT display, UINT adapter)
{
    GUARD_BEGIN("DXGetCubeTarget");
    PickColour(plain, alpha, depth, d3d, display, adapter, D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE);
    GUARD_END;
}

// Gives the first format in order of preference that suits the target, so a usable D24S8 wins at
// depth 0. Unlike the colour pickers it resets its result first, and the caller can test for
// PF_UNKNOWN and try again with another depth.
void DXGetTextureZ(_tRenderPixelFormat& result, int depth, IDirect3D8* d3d, D3DFORMAT display, D3DFORMAT target,
                   UINT adapter)
{
    GUARD_BEGIN("DXGetTextureZ");
    result = PF_UNKNOWN;
    for (D3DFORMAT candidate : kDepthCandidates)
        if ((!depth || DXGetBpp(candidate) == depth) && DepthUsable(d3d, adapter, display, target, candidate))
        {
            result = GetRenderFormat(candidate);
            return;
        }
    GUARD_END;
}

// Checks only whether the formats can be used as textures; DXGetParam then withdraws them if the
// texture operations are missing. Both results are always written, and the 32-bit luminance format
// is tried before the 16-bit one.
void DXGetTextureLumEnvBum(_tRenderPixelFormat& envBump, _tRenderPixelFormat& lumEnvBump, IDirect3D8* d3d,
                           D3DFORMAT display, UINT adapter)
{
    GUARD_BEGIN("DXGetTextureLumEnvBum");
    envBump = FormatUsable(d3d, adapter, display, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8) ? PF_V8U8 : PF_UNKNOWN;
    if (FormatUsable(d3d, adapter, display, 0, D3DRTYPE_TEXTURE, D3DFMT_X8L8V8U8))
        lumEnvBump = PF_X8L8V8U8;
    else if (FormatUsable(d3d, adapter, display, 0, D3DRTYPE_TEXTURE, D3DFMT_L6V5U5))
        lumEnvBump = PF_L6V5U5;
    else
        lumEnvBump = PF_UNKNOWN;
    GUARD_END;
}
