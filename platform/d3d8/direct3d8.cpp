// Direct3DCreate8 and the Direct3D object: adapters, modes and format
// queries answered from the stand-in's configuration, and device creation.
#include <algorithm>
#include <cstring>

#include "platform/d3d8/device.h"
#include "platform/window.h"

namespace d3d8sim {

namespace {

// A linear search is enough for these short configured lists; an empty list accepts nothing.
bool Contains(const std::vector<D3DFORMAT>& formats, D3DFORMAT format)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Display formats a device can show (desktop or full-screen mode).
bool IsDisplayFormat(const sim::tAdapter& adapter, D3DFORMAT format, bool windowed)
{
    // A window shares the desktop, so only the desktop's format counts there. Full screen may
    // switch modes, so the format of any listed mode will do.
    if (windowed)
        return format == adapter.desktop.Format;
    for (const D3DDISPLAYMODE& mode : adapter.modes)
        if (mode.Format == format)
            return true;
    return false;
}

// The display format must itself be valid for the windowed or full-screen case before the back
// buffer is compared with it. CheckDeviceType and CreateDevice both decide through this function,
// so a change here moves the query and the creation together.
bool BackBufferAllowed(const sim::tAdapter& adapter, D3DFORMAT display, D3DFORMAT backBuffer, bool windowed)
{
    if (!IsDisplayFormat(adapter, display, windowed))
        return false;
    if (backBuffer == display)
        return true;
    // The one permitted mismatch adds alpha to a 32-bit display: X8R8G8B8 with an A8R8G8B8 back
    // buffer passes if the adapter has alphaBackBuffer set. R5G6B5 with A1R5G5B5 fails whatever
    // that flag says.
    return adapter.alphaBackBuffer && display == D3DFMT_X8R8G8B8 && backBuffer == D3DFMT_A8R8G8B8;
}

// No multisampling is accepted even when the adapter lists no types.
bool MultiSampleAllowed(const sim::tAdapter& adapter, D3DMULTISAMPLE_TYPE type)
{
    return type == D3DMULTISAMPLE_NONE ||
           std::find(adapter.multiSamples.begin(), adapter.multiSamples.end(), type) != adapter.multiSamples.end();
}

}   // namespace

// Decides whether an adapter can hold a format for one usage and resource type. CheckDeviceFormat
// answers from it and CreateDevice tests the automatic depth buffer with it, so both follow the
// same rules.
bool AcceptsFormat(const sim::tAdapter& adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    const tFormatInfo* info = FindFormat(format);
    // Unknown and non-holdable formats stop here, before the adapter's lists are read. Naming P8
    // in textureFormats, for example, does not make it available.
    if (!info || !info->holdable)
        return false;
    // Usage is compared as a whole value, not bit by bit. Depth buffers exist as plain surfaces
    // only, so a depth texture is refused.
    if (usage == D3DUSAGE_DEPTHSTENCIL)
        return type == D3DRTYPE_SURFACE && Contains(adapter.depthFormats, format);
    if (usage == D3DUSAGE_RENDERTARGET)
    {
        // A cube render target needs the cube map capability as well as a listed target format.
        // Other resource types depend on the list alone.
        if (type == D3DRTYPE_CUBETEXTURE && !(adapter.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
            return false;
        return Contains(adapter.targetFormats, format);
    }
    // Catches every other usage, including render target and depth-stencil combined, because the
    // tests above match exact values.
    if (usage != 0)
        return false;
    if (type == D3DRTYPE_TEXTURE)
        return Contains(adapter.textureFormats, format);
    if (type == D3DRTYPE_CUBETEXTURE)
        return (adapter.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) && Contains(adapter.cubeFormats, format);
    // Plain surfaces have no list of their own: any holdable format passes except the depth kinds,
    // which must be asked for with the depth-stencil usage.
    if (type == D3DRTYPE_SURFACE)
        return info->kind != FORMAT_DEPTH;
    return false;
}

// The depth format must be offered at all before pairs matter. An empty pair list means every
// offered depth format goes with every target; once one pair is listed, only listed pairs pass.
bool DepthMatches(const sim::tAdapter& adapter, D3DFORMAT target, D3DFORMAT depth)
{
    if (!Contains(adapter.depthFormats, depth))
        return false;
    if (adapter.depthMatches.empty())
        return true;
    for (const auto& match : adapter.depthMatches)
        if (match.first == target && match.second == depth)
            return true;
    return false;
}

// Returns the bytes of one vertex described by a flexible vertex format, or 0 when the layout is
// refused. Position, normal and texture coordinates with XYZ and one set give 12 + 12 + 8 = 32;
// XYZRHW with diffuse and two sets gives 16 + 4 + 16 = 36.
uint32_t FvfSize(DWORD fvf)
{
    constexpr DWORD kKnown = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK |
                             D3DFVF_LASTBETA_UBYTE4;
    // Any bit outside the mask, such as specular, point size or a non-default texture coordinate
    // size, makes the whole format unsupported. Supporting another component means adding it here
    // and to the sum below.
    if (fvf & ~kKnown)
        return 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    uint32_t size;
    switch (position)
    {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    // Each blend weight adds four bytes to the 12 of the position: 0x6 gives (6 - 4) / 2 = 1
    // weight and 16 bytes, 0xE gives 5 weights and 32 bytes.
    case 0x6: case 0x8: case 0xA: case 0xC: case 0xE: size = 12 + 4 * ((position - 4) / 2); break;   // XYZB1..5
    default: return 0;
    }
    // The flag reinterprets the last blend weight as four packed indices, so it needs a position
    // type that has weights. The size stays the same because both forms take four bytes.
    if ((fvf & D3DFVF_LASTBETA_UBYTE4) && (position == D3DFVF_XYZ || position == D3DFVF_XYZRHW))
        return 0;
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    // The count field is four bits wide and can say up to 15, while Direct3D 8 has eight texture
    // coordinate sets.
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return 0;
    // Every set counts as two floats. That holds because the mask test above has already refused
    // the bits that select other sizes.
    return size + sets * 8;
}

// ---- the Direct3D object ---------------------------------------------------------------

cDirect3D8::cDirect3D8() : cObject(nullptr, "d3d", nullptr), m_adapters(CurrentAdapters())
{
}

// The arguments are evaluated only if the log wants this method, so they must have no side effects
// the caller depends on. It expands to an if without braces: use it as a statement of its own,
// never directly before an else.
#define D3D8SIM_LINE(method, hr, ...)          \
    if (CallLog().Wants(method))               \
    CallLog().Line(method, hr, __VA_ARGS__)

// Common argument check of the adapter methods. Success guarantees that adapter is a valid index
// into m_adapters, which the callers rely on when they index without testing again. The method is
// passed in only to name it in the message.
HRESULT cDirect3D8::CheckAdapter(eMethod method, UINT adapter, D3DDEVTYPE type)
{
    if (adapter >= m_adapters.size())
    {
        CallLog().Message("D3D8: %s: there is no adapter %u\n", MethodName(method), adapter);
        return D3DERR_INVALIDCALL;
    }
    // Reference and software device types are refused even on a valid adapter.
    if (type != D3DDEVTYPE_HAL)
    {
        CallLog().Message("D3D8: %s: only the hardware device type is offered\n", MethodName(method));
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

UINT cDirect3D8::GetAdapterCount()
{
    // The result of Enter is dropped because this method has no HRESULT through which to report
    // it.
    CallLog().Enter(M_GetAdapterCount);
    D3D8SIM_LINE(M_GetAdapterCount, D3D_OK, "%s", "");
    return static_cast<UINT>(m_adapters.size());
}

HRESULT cDirect3D8::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier)
{
    // Enter supplies the starting result, and each later step runs only while it is still D3D_OK.
    // A failure at any point therefore skips the remaining steps, leaves the output untouched and
    // still reaches the log line. The other HRESULT queries follow the same pattern.
    HRESULT hr = CallLog().Enter(M_GetAdapterIdentifier);
    // This call takes no device type, so the hardware type is passed to let the check turn on the
    // adapter index alone.
    if (hr == D3D_OK)
        hr = CheckAdapter(M_GetAdapterIdentifier, adapter, D3DDEVTYPE_HAL);
    if (hr == D3D_OK && !identifier)
        hr = D3DERR_INVALIDCALL;
    if (hr == D3D_OK)
    {
        // Clearing first gives the fields not filled here a value of 0. It also supplies the
        // terminator: strncpy copies at most one byte less than the array holds, so the last byte
        // stays zero for a long description.
        memset(identifier, 0, sizeof(*identifier));
        strncpy(identifier->Description, m_adapters[adapter].description.c_str(), sizeof(identifier->Description) - 1);
    }
    D3D8SIM_LINE(M_GetAdapterIdentifier, hr, "%u, 0x%X", adapter, flags);
    return hr;
}

HRESULT cDirect3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
    HRESULT hr = CallLog().Enter(M_GetDeviceCaps);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_GetDeviceCaps, adapter, type);
    if (hr == D3D_OK && !caps)
        hr = D3DERR_INVALIDCALL;
    // The configuration can make an adapter refuse its capabilities. This is tested after the
    // arguments, so a bad call still gets D3DERR_INVALIDCALL rather than D3DERR_NOTAVAILABLE.
    if (hr == D3D_OK && m_adapters[adapter].capsFail)
        hr = D3DERR_NOTAVAILABLE;
    if (hr == D3D_OK)
        *caps = m_adapters[adapter].caps;
    D3D8SIM_LINE(M_GetDeviceCaps, hr, "%u, %u", adapter, type);
    return hr;
}

HRESULT cDirect3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    HRESULT hr = CallLog().Enter(M_GetAdapterDisplayMode);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_GetAdapterDisplayMode, adapter, D3DDEVTYPE_HAL);
    if (hr == D3D_OK && !mode)
        hr = D3DERR_INVALIDCALL;
    // This is the same desktop entry whose format the windowed checks compare against, so a caller
    // can use the answer to choose a windowed back buffer.
    if (hr == D3D_OK)
        *mode = m_adapters[adapter].desktop;
    D3D8SIM_LINE(M_GetAdapterDisplayMode, hr, "%u", adapter);
    return hr;
}

UINT cDirect3D8::GetAdapterModeCount(UINT adapter)
{
    CallLog().Enter(M_GetAdapterModeCount);
    D3D8SIM_LINE(M_GetAdapterModeCount, D3D_OK, "%u", adapter);
    // An adapter out of range has 0 modes; with no HRESULT to return, no error is raised. Valid
    // mode numbers for EnumAdapterModes run from 0 to this count minus 1.
    return adapter < m_adapters.size() ? static_cast<UINT>(m_adapters[adapter].modes.size()) : 0;
}

HRESULT cDirect3D8::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* result)
{
    HRESULT hr = CallLog().Enter(M_EnumAdapterModes);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_EnumAdapterModes, adapter, D3DDEVTYPE_HAL);
    // The test of hr comes first because only a successful CheckAdapter makes m_adapters[adapter]
    // valid to read. A null result pointer ends in the same message as a mode out of range.
    if (hr == D3D_OK && (!result || mode >= m_adapters[adapter].modes.size()))
    {
        CallLog().Message("D3D8: EnumAdapterModes: adapter %u has no mode %u\n", adapter, mode);
        hr = D3DERR_INVALIDCALL;
    }
    if (hr == D3D_OK)
        *result = m_adapters[adapter].modes[mode];
    D3D8SIM_LINE(M_EnumAdapterModes, hr, "%u, %u", adapter, mode);
    return hr;
}

HRESULT cDirect3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    HRESULT hr = CallLog().Enter(M_CheckDeviceFormat);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_CheckDeviceFormat, adapter, type);
    if (hr == D3D_OK)
    {
        const sim::tAdapter& a = m_adapters[adapter];
        // The call does not say whether the device will be windowed, so a display format passes if
        // it suits either case. The resource format is then judged by itself, not against the
        // display format.
        bool display = IsDisplayFormat(a, displayFormat, true) || IsDisplayFormat(a, displayFormat, false);
        if (!display || !AcceptsFormat(a, usage, resourceType, format))
            hr = D3DERR_NOTAVAILABLE;
    }
    // Each format has its own buffer because both names must stay intact until the line is
    // written. FormatName uses a buffer only for an unknown format, and 16 characters hold the
    // longest 32-bit number, ten digits, with its terminator.
    char name[2][16];
    D3D8SIM_LINE(M_CheckDeviceFormat, hr, "%u, %u, %s, 0x%X, %u, %s", adapter, type,
                 FormatName(displayFormat, name[0], 16), usage, resourceType, FormatName(format, name[1], 16));
    return hr;
}

HRESULT cDirect3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat)
{
    HRESULT hr = CallLog().Enter(M_CheckDepthStencilMatch);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_CheckDepthStencilMatch, adapter, type);
    // Only the target and depth formats decide the answer; displayFormat appears in the log line
    // but is not validated.
    if (hr == D3D_OK && !DepthMatches(m_adapters[adapter], targetFormat, depthFormat))
        hr = D3DERR_NOTAVAILABLE;
    char name[3][16];
    D3D8SIM_LINE(M_CheckDepthStencilMatch, hr, "%u, %u, %s, %s, %s", adapter, type,
                 FormatName(displayFormat, name[0], 16), FormatName(targetFormat, name[1], 16),
                 FormatName(depthFormat, name[2], 16));
    return hr;
}

HRESULT cDirect3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed)
{
    HRESULT hr = CallLog().Enter(M_CheckDeviceType);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_CheckDeviceType, adapter, type);
    // BOOL may hold any non-zero value for true, hence the comparison instead of passing it on as
    // a number.
    if (hr == D3D_OK && !BackBufferAllowed(m_adapters[adapter], displayFormat, backBufferFormat, windowed != 0))
        hr = D3DERR_NOTAVAILABLE;
    char name[2][16];
    D3D8SIM_LINE(M_CheckDeviceType, hr, "%u, %u, %s, %s, %d", adapter, type, FormatName(displayFormat, name[0], 16),
                 FormatName(backBufferFormat, name[1], 16), windowed);
    return hr;
}

HRESULT cDirect3D8::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                               D3DMULTISAMPLE_TYPE multiSample)
{
    HRESULT hr = CallLog().Enter(M_CheckDeviceMultiSampleType);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_CheckDeviceMultiSampleType, adapter, type);
    // The format only has to be a known one, and windowed is merely logged: the list of sample
    // types applies to the adapter as a whole.
    if (hr == D3D_OK && (!FindFormat(format) || !MultiSampleAllowed(m_adapters[adapter], multiSample)))
        hr = D3DERR_NOTAVAILABLE;
    char name[16];
    D3D8SIM_LINE(M_CheckDeviceMultiSampleType, hr, "%u, %u, %s, %d, %u", adapter, type, FormatName(format, name, 16),
                 windowed, multiSample);
    return hr;
}

// Devices alive in the process, so one made again without releasing the
// old one is reported.
std::vector<cDevice*>& LiveDevices()
{
    // Allocated once and never deleted, so the list can still be reached by code that runs during
    // static destruction at process exit.
    static std::vector<cDevice*>* devices = new std::vector<cDevice*>;
    return *devices;
}

// Validates in stages on a private copy of the parameters, then builds the device and writes the
// results back. The caller's parameters and device pointer change only on full success, when the
// parameters come back with the size and buffer count actually used.
HRESULT cDirect3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device)
{
    HRESULT hr = CallLog().Enter(M_CreateDevice);
    if (hr == D3D_OK)
        hr = CheckAdapter(M_CreateDevice, adapter, type);
    // Records a refusal and sets hr, which closes the stages after it. Within a stage the else-if
    // chains stop at the first match, so one failed call reports one reason.
    auto fail = [&](const char* why) {
        CallLog().Message("D3D8: CreateDevice: %s\n", why);
        hr = D3DERR_INVALIDCALL;
    };
    // Starts zeroed because the log line at the end reads it even when the call fails before the
    // caller's parameters are copied.
    D3DPRESENT_PARAMETERS pp = {};
    if (hr == D3D_OK && (!parameters || !device))
        fail("no presentation parameters or no result pointer");
    if (hr == D3D_OK)
    {
        pp = *parameters;
        const sim::tAdapter& a = m_adapters[adapter];
        // Isolates the three processing bits so that each can be compared as a whole. No bit set,
        // or two set together, equals none of the three constants and is refused.
        DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
        HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : focusWindow;
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            processing != D3DCREATE_MIXED_VERTEXPROCESSING)
            fail("the behaviour must name exactly one kind of vertex processing");
        else if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
                 !(a.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
            fail("hardware vertex processing on an adapter without hardware transform and lighting");
        else if (!window)
            fail("no window");
        else if (pp.Windowed && !(a.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED))
            fail("the adapter cannot render in a window");
        // In a window, a zero dimension means the size of the client area, and each is filled
        // separately: 0 x 300 in a 640 x 480 client area becomes 640 x 300. This must precede the
        // zero-size test below, which catches a window with no area.
        if (hr == D3D_OK && pp.Windowed && (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0))
        {
            RECT client = {0, 0, 0, 0};
            GetClientRect(window, &client);
            if (pp.BackBufferWidth == 0)
                pp.BackBufferWidth = static_cast<UINT>(std::max<LONG>(0, client.right - client.left));
            if (pp.BackBufferHeight == 0)
                pp.BackBufferHeight = static_cast<UINT>(std::max<LONG>(0, client.bottom - client.top));
        }
        D3DFORMAT display = a.desktop.Format;
        // Full screen fills in no missing size: width and height must equal those of a listed
        // mode. Refresh rate 0 accepts any rate, and the mode's format must allow the requested
        // back buffer.
        if (hr == D3D_OK && !pp.Windowed)
        {
            bool found = false;
            for (const D3DDISPLAYMODE& mode : a.modes)
                if (mode.Width == pp.BackBufferWidth && mode.Height == pp.BackBufferHeight &&
                    (pp.FullScreen_RefreshRateInHz == 0 || pp.FullScreen_RefreshRateInHz == mode.RefreshRate) &&
                    BackBufferAllowed(a, mode.Format, pp.BackBufferFormat, false))
                {
                    found = true;
                    display = mode.Format;
                }
            if (!found)
                fail("no display mode offers that size, refresh rate and back-buffer format");
        }
        // These checks need the final size and the display format, so they follow the two steps
        // above. The full-screen back-buffer format was already tested against the modes, which is
        // why only a window tests it here.
        if (hr == D3D_OK)
        {
            if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
                fail("a back buffer of no size");
            else if (pp.Windowed && !BackBufferAllowed(a, display, pp.BackBufferFormat, true))
                fail("the back-buffer format is not offered on the desktop format");
            else if (pp.BackBufferCount > 3)
                fail("more than three back buffers");
            else if (pp.SwapEffect < 1 || pp.SwapEffect > 3)
                fail("unknown swap effect");
            else if (!MultiSampleAllowed(a, pp.MultiSampleType))
                fail("multisample type not offered");
            else if (pp.MultiSampleType != D3DMULTISAMPLE_NONE && pp.SwapEffect != D3DSWAPEFFECT_DISCARD)
                fail("multisampling needs the discard swap effect");
            else if (pp.EnableAutoDepthStencil &&
                     (!AcceptsFormat(a, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, pp.AutoDepthStencilFormat) ||
                      !DepthMatches(a, pp.BackBufferFormat, pp.AutoDepthStencilFormat)))
                fail("the depth format is not offered with that back buffer");
            else if (pp.Windowed && (pp.FullScreen_RefreshRateInHz != 0 ||
                                     pp.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT))
                fail("a window takes refresh rate 0 and the default presentation interval");
        }
    }
    cDevice* made = nullptr;
    if (hr == D3D_OK)
    {
        // A count of 0 means one back buffer. It is replaced after validation and before
        // construction, so the device and the caller both see 1.
        if (pp.BackBufferCount == 0)
            pp.BackBufferCount = 1;
        // Devices still alive are only reported, with the objects they hold; creation goes ahead
        // regardless.
        for (cDevice* old : LiveDevices())
            CallLog().Message("D3D8: CreateDevice: %s still exists; its objects: %s\n", old->Id(),
                              old->Describe().c_str());
        made = new cDevice(this, m_adapters[adapter], focusWindow, pp);
        // Set-up that can fail is separate from the constructor, which cannot return an HRESULT.
        // After a failure the device is given up through Release, and clearing made keeps the log
        // line from reading its id.
        hr = made->Init();
        if (hr != D3D_OK)
        {
            made->Release();
            made = nullptr;
        }
        else
        {
            *parameters = pp;
            *device = made;
        }
    }
    D3D8SIM_LINE(M_CreateDevice, hr, "%u, %u, %p, 0x%X, {%u x %u, windowed %d}%s%s", adapter, type,
                 static_cast<void*>(focusWindow), behaviour, pp.BackBufferWidth, pp.BackBufferHeight, pp.Windowed,
                 made ? " = " : "", made ? made->Id() : "");
    return hr;
}

}   // namespace d3d8sim

using namespace d3d8sim;

// Returns null for every kind of failure, as there is no HRESULT to pass back. A version mismatch
// leaves a message; a failing Enter or a configuration without Direct3D shows only as
// D3DERR_NOTAVAILABLE in the log line.
IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
    HRESULT hr = CallLog().Enter(M_Direct3DCreate8);
    IDirect3D8* result = nullptr;
    if (sdkVersion != D3D_SDK_VERSION)
        CallLog().Message("D3D8: Direct3DCreate8: SDK version %u, expected %u\n", sdkVersion, D3D_SDK_VERSION);
    else if (hr == D3D_OK && !NoDirect3D())
        result = new cDirect3D8;
    D3D8SIM_LINE(M_Direct3DCreate8, result ? D3D_OK : D3DERR_NOTAVAILABLE, "%u", sdkVersion);
    return result;
}
