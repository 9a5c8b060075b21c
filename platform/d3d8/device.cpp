/*
 * Implements the simulated Direct3D 8 device: it checks arguments, keeps the current state in
 * m_state and passes work to the backend. Most entry points share one shape: Enter counts the call
 * and may inject a failure, checks run while hr is still D3D_OK, the state or object is changed,
 * and a log line is written. State setters only store values and set dirty bits; a draw hands the
 * whole state to the backend through a snapshot. Init must succeed before other calls are made,
 * and Destroy ends the device's life. A lost device keeps accepting most calls but sends no
 * drawing to the backend.
 */
#include "platform/d3d8/device.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/window.h"

namespace d3d8sim {

std::vector<cDevice*>& LiveDevices();
void SetLastLeakReport(std::vector<std::string> lines);

namespace {

// The arguments are evaluated only when the line is wanted, so they cost nothing otherwise and
// must have no side effects. The macro is a bare if: an else written after it would bind to that
// if.
#define D3D8SIM_LINE(method, hr, ...)          \
    if (CallLog().Wants(method))               \
    CallLog().Line(method, hr, __VA_ARGS__)

// Which dirty group each render state belongs to.
struct tStateGroups
{
    uint32_t group[256];
    tStateGroups()
    {
        // Raster is the fallback group for all 256 numbers; the loops below then overwrite the
        // states that belong elsewhere. A state not listed there still dirties something.
        for (uint32_t& g : group)
            g = DIRTY_RASTER;
        for (DWORD s : std::initializer_list<DWORD>{D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,
                        D3DRS_ALPHABLENDENABLE})
            group[s] = DIRTY_BLEND;
        for (DWORD s : std::initializer_list<DWORD>{D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC})
            group[s] = DIRTY_DEPTH;
        // The stencil states have consecutive numbers, so a range covers them; they share the
        // depth group.
        for (DWORD s = D3DRS_STENCILENABLE; s <= D3DRS_STENCILWRITEMASK; s++)
            group[s] = DIRTY_DEPTH;
        for (DWORD s : std::initializer_list<DWORD>{D3DRS_FOGENABLE, D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND,
                        D3DRS_FOGVERTEXMODE, 38u /* fog density */})
            group[s] = DIRTY_FOG;
        for (DWORD s : std::initializer_list<DWORD>{D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_SPECULARENABLE, D3DRS_COLORVERTEX,
                        D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                        D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, 142u /* local viewer */})
            group[s] = DIRTY_LIGHTING;
        group[D3DRS_VERTEXBLEND] = DIRTY_WORLD;
        // Multiplying by 0xFF sets eight neighbouring bits, the same ones as DIRTY_STAGE0 << 0 to
        // DIRTY_STAGE0 << 7.
        group[D3DRS_TEXTUREFACTOR] = DIRTY_STAGE0 * 0xFFu;   // every stage reads it
    }
};
const tStateGroups kGroups;

// Render states are DWORDs even where they mean a float, so the bit pattern is copied and the
// value is not converted: 1.0f becomes 0x3F800000, not 1.
DWORD FloatBits(float f)
{
    DWORD bits;
    memcpy(&bits, &f, 4);
    return bits;
}

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Elements (vertices or indices) a draw of count primitives reads.
uint64_t ElementCount(D3DPRIMITIVETYPE type, UINT count)
{
    // Computed in 64 bits so that a huge primitive count cannot wrap round to a small,
    // valid-looking one; CheckDraw rejects results above 32 bits. Four triangles need 12 elements
    // as a list but 6 as a strip or fan. An unknown type gives 0, which CheckDraw refuses.
    switch (type)
    {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2ull * count;
    case D3DPT_LINESTRIP: return count + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2ull;
    default: return 0;
    }
}

// Smallest and largest of count 16-bit indices (read bytewise: the memory
// may have been written as bytes).
void IndexRange(const void* indices, UINT count, uint32_t* lo, uint32_t* hi)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(indices);
    // Starting from the opposite extremes lets the first index set both ends. With count 0 they
    // stay crossed, 0xFFFF and 0; the draw calls pass at least one element.
    uint32_t a = 0xFFFF, b = 0;
    for (UINT i = 0; i < count; i++)
    {
        uint16_t index;
        memcpy(&index, bytes + 2 * static_cast<size_t>(i), 2);
        a = std::min<uint32_t>(a, index);
        b = std::max<uint32_t>(b, index);
    }
    *lo = a;
    *hi = b;
}

// A power of two has one bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0, while 96 & 95
// is 64. Zero is ruled out first.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Counts the levels down to 1 x 1, led by the longer side: 256 x 64 gives 256, 128, 64, 32, 16, 8,
// 4, 2, 1, which is 9 levels.
uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        levels++;
    return levels;
}

// Walks shader tokens up to the end token, skipping comments; the count
// with the end token, or 0 when there is none within the limit.
size_t ShaderLength(const DWORD* tokens)
{
    constexpr size_t kLimit = 16384;
    // Starts at 1 because token 0 is the version. For version, 0x0002FFFE, two comment words and
    // the end token, i goes from 1 to 3 by the skip, the loop moves it to 4, and the result is 5.
    for (size_t i = 1; i < kLimit; i++)
    {
        DWORD token = tokens[i];
        if (token == 0x0000FFFFu)
            return i + 1;
        if ((token & 0xFFFFu) == 0xFFFEu)   // comment: its length in DWORDs follows
            i += (token >> 16) & 0x7FFFu;
    }
    return 0;
}

}   // namespace

// ---- construction and end ----------------------------------------------------------------

cDevice::cDevice(cDirect3D8* direct3d, const sim::tAdapter& config, HWND focus, const D3DPRESENT_PARAMETERS& pp)
    : cObject(nullptr, "device", nullptr),
      m_pDirect3D(direct3d),
      m_adapter(config),
      m_focus(focus),
      m_pp(pp)
{
    // Keeps the parent object alive as long as the device; Destroy gives this reference back.
    m_pDirect3D->AddRef();
    // Zeroes the whole state, so SetDefaultStates needs to write only the values that are not
    // zero.
    memset(&m_state, 0, sizeof(m_state));
    LiveDevices().push_back(this);
}

// Second half of construction, kept apart because it can fail and return a code. The back buffer
// format, and the depth format if one is asked for, must already be known to FindFormat: both
// results are dereferenced without a test.
HRESULT cDevice::Init()
{
    const tFormatInfo* format = FindFormat(m_pp.BackBufferFormat);
    if (m_pp.Windowed)
        m_displayMode = m_adapter.desktop;
    else
    {
        m_displayMode = {m_pp.BackBufferWidth, m_pp.BackBufferHeight, m_pp.FullScreen_RefreshRateInHz,
                         m_pp.BackBufferFormat};
        // Full screen: a matching adapter mode replaces the requested one, which fills in the real
        // refresh rate when 0 was asked for. If several modes match, the last in the list wins; if
        // none does, the request stands.
        for (const D3DDISPLAYMODE& mode : m_adapter.modes)
            if (mode.Width == m_pp.BackBufferWidth && mode.Height == m_pp.BackBufferHeight &&
                (m_pp.FullScreen_RefreshRateInHz == 0 || m_pp.FullScreen_RefreshRateInHz == mode.RefreshRate))
                m_displayMode = mode;
    }
    // The backend has to exist before the surfaces below, since each of them is registered with
    // it.
    m_pBackend.reset(CreateBackend(ChosenBackend(), Window()));
    if (!m_pBackend)
    {
        CallLog().Message("D3D8: CreateDevice: backend '%s' could not start\n", ChosenBackend().c_str());
        return D3DERR_NOTAVAILABLE;
    }
    m_pBackBuffer = new cSurface(this, this, *format, m_pp.BackBufferWidth, m_pp.BackBufferHeight, D3DPOOL_DEFAULT,
                                 D3DUSAGE_RENDERTARGET, m_pp.MultiSampleType);
    // One surface object stands for the whole chain of back buffers, but the memory charged covers
    // them all: with two back buffers it is twice the size of this surface.
    m_pBackBuffer->SetVideoBytes(m_pBackBuffer->Bytes() * m_pp.BackBufferCount);
    m_pBackend->CreateResource(m_pBackBuffer);
    if (m_pp.EnableAutoDepthStencil)
    {
        m_pAutoDepth = new cSurface(this, this, *FindFormat(m_pp.AutoDepthStencilFormat), m_pp.BackBufferWidth,
                                    m_pp.BackBufferHeight, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, m_pp.MultiSampleType);
        m_pAutoDepth->SetVideoBytes(m_pAutoDepth->Bytes());
        m_pBackend->CreateResource(m_pAutoDepth);
    }
    // Set directly and not through Hold: both surfaces have the device as their container, and
    // Hold would not count a reference for them either.
    m_state.renderTarget = m_pBackBuffer;
    m_state.depthStencil = m_pAutoDepth;
    // Must follow the creation of the depth surface, because the default of ZENABLE depends on
    // whether there is one.
    SetDefaultStates();
    m_nLoseAtFrame = LoseAtFrame();
    // A setting of 0 means that the device is lost from the start. This comes last, when the
    // surfaces and states are in place, and creation itself still succeeds.
    if (m_nLoseAtFrame == 0)
        Lose();
    return D3D_OK;
}

void cDevice::SetDefaultStates()
{
    DWORD* rs = m_state.renderStates;
    rs[D3DRS_ZENABLE] = m_pAutoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[9] = 2;   // Gouraud shading
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[16] = TRUE;   // last pixel
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[38] = FloatBits(1.0f);   // fog density
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;   // keep
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[142] = TRUE;   // local viewer
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = 2;   // second vertex colour
    rs[161] = TRUE;   // multisample antialias
    rs[162] = 0xFFFFFFFFu;   // multisample mask
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[171] = 1;   // blend operation add
    for (int i = 0; i < kMaxStages; i++)
    {
        DWORD* ss = m_state.stageStates[i];
        // Only stage 0 starts enabled. Dispatch counts stages up to the first disabled one, so a
        // fresh device draws with one stage.
        ss[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ss[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ss[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
        ss[D3DTSS_ADDRESSU] = ss[D3DTSS_ADDRESSV] = ss[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DTSS_MAGFILTER] = ss[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ss[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ss[21] = 1;   // max anisotropy
        ss[D3DTSS_COLORARG0] = ss[D3DTSS_ALPHAARG0] = ss[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        m_state.textureMatrices[i] = kIdentity;
    }
    m_state.view = m_state.projection = m_state.world = m_state.world1 = kIdentity;
    m_state.viewport = {0, 0, m_pp.BackBufferWidth, m_pp.BackBufferHeight, 0.0f, 1.0f};
    for (D3DLIGHT8& light : m_state.lights)
    {
        light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
    }
    // Identity ramp over the full 16-bit range: 257 is 0x101, so 128 becomes 0x8080 and 255
    // becomes 0xFFFF.
    for (int i = 0; i < 256; i++)
        m_state.gamma.red[i] = m_state.gamma.green[i] = m_state.gamma.blue[i] = static_cast<WORD>(i * 257);
    // Makes the first draw treat every group as changed, since the backend has seen none of these
    // values yet.
    m_state.dirty = DIRTY_ALL;
}

cDevice::~cDevice() = default;

// Changes a binding slot and keeps the reference counts right. The state setters go through it so
// that a bound object stays alive after the application has released its own reference.
template <class T>
void cDevice::Hold(T*& slot, T* object)
{
    if (slot == object)
        return;
    // The new object gains its reference before the old one loses its own. Objects contained in
    // the device, such as the back buffer, are not counted: the device owns them and would
    // otherwise hold references to itself.
    if (object && object->Container() != this)
        object->AddRefObject();
    T* old = slot;
    // The slot is switched before the release, because releasing may destroy the old object and
    // the state must not point to it by then.
    slot = object;
    if (old && old->Container() != this)
        old->ReleaseObject();
}

// Empties the slots that go through Hold. Shaders are not among them, as they are not reference
// counted; afterwards there is no render target, so this belongs only to the end of the device.
void cDevice::ReleaseBindings()
{
    for (cBaseTexture*& texture : m_state.textures)
        Hold(texture, static_cast<cBaseTexture*>(nullptr));
    Hold(m_state.stream0, static_cast<cVertexBuffer*>(nullptr));
    Hold(m_state.indices, static_cast<cIndexBuffer*>(nullptr));
    Hold(m_state.renderTarget, static_cast<cSurface*>(nullptr));
    Hold(m_state.depthStencil, static_cast<cSurface*>(nullptr));
}

// Ends the device in a fixed order: bindings, shaders, own surfaces, leak report, backend data,
// backend, parent object, and last the device itself. Nothing may touch the device after this
// returns.
void cDevice::Destroy()
{
    // Comes first so that an object kept alive only by a binding goes away here and is not
    // reported as a leak.
    ReleaseBindings();
    // Shaders belong to the device through these tables and have no reference count, so they are
    // deleted here and do not appear in the leak report.
    for (cShader*& shader : m_vertexShaders)
        if (shader)
        {
            m_pBackend->DestroyShader(shader);
            delete shader;
        }
    for (cShader*& shader : m_pixelShaders)
        if (shader)
        {
            m_pBackend->DestroyShader(shader);
            delete shader;
        }
    m_vertexShaders.clear();
    m_pixelShaders.clear();
    delete m_pBackBuffer;
    delete m_pAutoDepth;
    m_pBackBuffer = m_pAutoDepth = nullptr;

    // What is left was never released: report it and cut it loose.
    std::vector<cObject*> leaked;
    // Only objects without a container are listed. A surface inside a texture is covered by the
    // texture's own entry.
    for (cObject* child : m_children)
        if (!child->Container())
            leaked.push_back(child);
    std::vector<std::string> report;
    for (cObject* object : leaked)
    {
        char count[48];
        // Adds the plural for any count but 1: ", 1 reference" but ", 2 references".
        snprintf(count, sizeof(count), ", %u reference%s", object->RefCount(), object->RefCount() == 1 ? "" : "s");
        report.push_back(object->Describe() + count);
        CallLog().Message("D3D8: %s ended with %s still alive\n", Id(), report.back().c_str());
    }
    // Walks a copy of the list, so the loop stays valid even if m_children changes on the way.
    // Contained resources are included here, since they can have backend data of their own.
    for (cObject* child : std::vector<cObject*>(m_children))
    {
        if (cResource* resource = dynamic_cast<cResource*>(child))
        {
            m_pBackend->DestroyResource(resource);
            // The object may outlive the backend, so it must not keep a pointer into it.
            resource->m_pBackendData = nullptr;
        }
    }
    // Runs after the backend data is gone. The application still holds references to these
    // objects, so they are detached and not deleted.
    for (cObject* object : leaked)
        object->Orphan();
    m_children.clear();
    SetLastLeakReport(std::move(report));

    auto& live = LiveDevices();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The backend may go only now, after the last DestroyShader and DestroyResource call.
    m_pBackend.reset();
    // Balances the AddRef of the constructor and may end the parent object, so nothing below uses
    // it.
    m_pDirect3D->Release();
    delete this;
}

// Lists the objects without a container in the order of m_children, separated by commas; with
// none, the opening bracket is closed by "no objects)".
std::string cDevice::Describe() const
{
    std::string text = std::string(Id()) + " (";
    int count = 0;
    for (const cObject* child : m_children)
        if (!child->Container())
        {
            text += count++ ? ", " : "";
            text += child->Id();
        }
    return text + (count ? ")" : "no objects)");
}

void cDevice::AddChild(cObject* object)
{
    m_children.push_back(object);
}

// Searches from the newest child backwards, as short-lived objects are usually near the end. A
// reverse iterator's base lies one element further on, so next(it).base() names the found element
// itself. An object not in the list is ignored.
void cDevice::RemoveChild(cObject* object)
{
    auto it = std::find(m_children.rbegin(), m_children.rend(), object);
    if (it != m_children.rend())
        m_children.erase(std::next(it).base());
}

// Each kind has a counter of its own that starts at 1 and never goes back, so a number is not
// reused within one device after its object has gone.
int cDevice::NextId(const char* kind)
{
    for (auto& entry : m_ids)
        if (entry.first == kind)
            return ++entry.second;
    m_ids.emplace_back(kind, 1);
    return 1;
}

// Sends a formatted complaint to the log's message channel. M_COUNT as the method stands for a
// message that belongs to no particular call and leaves the name out.
void cDevice::Error(eMethod method, const char* format, ...)
{
    char text[768];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (method < M_COUNT)
        CallLog().Message("D3D8: %s: %s\n", MethodName(method), text);
    else
        CallLog().Message("D3D8: %s\n", text);
}

// Reports like Error and passes the result through, so a check can write hr = Fail(...). The text
// is formatted here and handed on through "%s"; a percent sign inside it is therefore not read as
// a format again.
HRESULT cDevice::Fail(eMethod method, HRESULT result, const char* format, ...)
{
    char text[768];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Error(method, "%s", text);
    return result;
}

// Marks the device lost; a second call does nothing. Nothing in this file clears the flag again,
// and Reset refuses, so recovery means making a new device.
void cDevice::Lose()
{
    if (m_bLost)
        return;
    m_bLost = true;
    // The scene ends with the loss. CheckDraw and EndScene therefore let a lost device pass
    // without complaining that no scene is open.
    m_bInScene = false;
    // Only the default pool is lost. The device's own back buffer and depth surface are left out,
    // so the bindings to them stay usable for the checks in later calls.
    for (cObject* child : m_children)
        if (child->Container() != this)
            if (cResource* resource = dynamic_cast<cResource*>(child))
                if (resource->Pool() == D3DPOOL_DEFAULT)
                    resource->SetLost();
}

// Vertex shader handles are odd: slot 0 has handle 1, slot 5 has handle 11. An even handle is a
// vertex format code and gives null, as do a deleted shader's empty slot and an index past the
// table.
cShader* cDevice::VertexShaderObject(DWORD handle) const
{
    size_t index = handle >> 1;
    return (handle & 1) && index < m_vertexShaders.size() ? m_vertexShaders[index] : nullptr;
}

// Pixel shader handles are plain indices, with 0 reserved for no shader. A deleted shader's slot
// gives null.
cShader* cDevice::PixelShaderObject(DWORD handle) const
{
    return handle && handle < m_pixelShaders.size() ? m_pixelShaders[handle] : nullptr;
}

cDevice* DeviceOf(IDirect3DDevice8* device)
{
    return static_cast<cDevice*>(device);
}

// ---- frames ------------------------------------------------------------------------------

HRESULT cDevice::TestCooperativeLevel()
{
    HRESULT hr = CallLog().Enter(M_TestCooperativeLevel);
    // An injected failure takes precedence over the lost state.
    if (hr == D3D_OK && m_bLost)
        hr = D3DERR_DEVICELOST;
    D3D8SIM_LINE(M_TestCooperativeLevel, hr, "%s", "");
    return hr;
}

HRESULT cDevice::BeginScene()
{
    HRESULT hr = CallLog().Enter(M_BeginScene);
    if (hr == D3D_OK && m_bInScene)
        hr = Fail(M_BeginScene, D3DERR_INVALIDCALL, "a scene is already begun");
    if (hr == D3D_OK)
        m_bInScene = true;
    D3D8SIM_LINE(M_BeginScene, hr, "%s", "");
    return hr;
}

HRESULT cDevice::EndScene()
{
    HRESULT hr = CallLog().Enter(M_EndScene);
    // On a lost device a missing scene is no error: Lose has closed it, and an application in
    // mid-frame still makes its EndScene call.
    if (hr == D3D_OK && !m_bInScene && !m_bLost)
        hr = Fail(M_EndScene, D3DERR_INVALIDCALL, "no scene is begun");
    // Cleared even when the call fails, so an injected failure does not leave the scene open and
    // make the next BeginScene fail too.
    m_bInScene = false;
    D3D8SIM_LINE(M_EndScene, hr, "%s", "");
    return hr;
}

// Shows one back buffer in a window. Only calls with deviceFrame set count towards the configured
// loss; others just present.
HRESULT cDevice::PresentSurface(cSurface* backBuffer, HWND window, bool deviceFrame)
{
    if (m_bLost)
        return D3DERR_DEVICELOST;
    m_pBackend->Present(backBuffer, window, m_state.gamma);
    if (deviceFrame)
    {
        m_nPresents++;
        // The loss comes after the frame was shown. With a setting of 3, the third present still
        // returns D3D_OK and the fourth gives D3DERR_DEVICELOST; a negative setting never triggers
        // it.
        if (m_nLoseAtFrame >= 0 && m_nPresents >= static_cast<uint64_t>(m_nLoseAtFrame))
            Lose();
    }
    return D3D_OK;
}

HRESULT cDevice::Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion)
{
    HRESULT hr = CallLog().Enter(M_Present);
    if (hr == D3D_OK && (source || dest || dirtyRegion))
        hr = Fail(M_Present, D3DERR_INVALIDCALL, "only whole back buffers are presented");
    if (hr == D3D_OK && m_bInScene)
        hr = Fail(M_Present, D3DERR_INVALIDCALL, "called between BeginScene and EndScene");
    // A null window means the device's own window. The window that was passed is the key under
    // which the recording backend keeps the image.
    if (hr == D3D_OK)
        hr = PresentSurface(m_pBackBuffer, window ? window : Window(), true);
    D3D8SIM_LINE(M_Present, hr, "NULL, NULL, %p, NULL", static_cast<void*>(window));
    return hr;
}

// Validates, cuts the area to the viewport and the render target, and passes the backend one clear
// per remaining rectangle, or a single one when no rectangles are given.
HRESULT cDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil)
{
    HRESULT hr = CallLog().Enter(M_Clear);
    const DWORD all = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (hr == D3D_OK && (flags == 0 || (flags & ~all)))
        hr = Fail(M_Clear, D3DERR_INVALIDCALL, "flags 0x%X", flags);
    // Count and pointer must agree: both given or both zero.
    if (hr == D3D_OK && ((count && !rects) || (!count && rects)))
        hr = Fail(M_Clear, D3DERR_INVALIDCALL, "%u rectangles at %p", count, static_cast<const void*>(rects));
    // Written as a negated range test so that NaN is refused along with values outside the range.
    if (hr == D3D_OK && (flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f))
        hr = Fail(M_Clear, D3DERR_INVALIDCALL, "z %g outside 0..1", static_cast<double>(z));
    // Depth and stencil flags are dropped when no depth surface is bound. If nothing is left, the
    // call succeeds without clearing; the log line still shows the flags that were passed.
    DWORD used = flags;
    if (!m_state.depthStencil)
        used &= ~(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    // Of the depth formats, only D24S8 is accepted for a stencil clear. The test uses the reduced
    // flags, so depthStencil is known to be set when it is dereferenced.
    if (hr == D3D_OK && (used & D3DCLEAR_STENCIL) && m_state.depthStencil->Format().format != D3DFMT_D24S8)
        hr = Fail(M_Clear, D3DERR_INVALIDCALL, "the depth surface %s has no stencil bits",
                  m_state.depthStencil->Format().name);
    if (hr == D3D_OK && !m_bLost && used)
    {
        tClearSnapshot clear = {&m_state, used, colour, z, stencil, 0, 0, 0, 0};
        const D3DVIEWPORT8& vp = m_state.viewport;
        // Right and bottom ends of the viewport, exclusive, also limited by the render target.
        uint32_t vx1 = std::min(vp.X + vp.Width, m_state.renderTarget->Width());
        uint32_t vy1 = std::min(vp.Y + vp.Height, m_state.renderTarget->Height());
        if (!count)
        {
            clear.x0 = vp.X, clear.y0 = vp.Y, clear.x1 = vx1, clear.y1 = vy1;
            m_pBackend->Clear(clear);
        }
        for (DWORD i = 0; i < count; i++)
        {
            // Rectangles use signed coordinates. With a viewport from 100 to 500, one from -50 to
            // 200 is cut to 100..200.
            clear.x0 = static_cast<uint32_t>(std::max<LONG>(rects[i].x1, static_cast<LONG>(vp.X)));
            clear.y0 = static_cast<uint32_t>(std::max<LONG>(rects[i].y1, static_cast<LONG>(vp.Y)));
            // An end left of the origin is raised to 0 before the cast; as an unsigned number it
            // would become huge and pass the test below.
            clear.x1 = static_cast<uint32_t>(std::max<LONG>(0, std::min<LONG>(rects[i].x2, static_cast<LONG>(vx1))));
            clear.y1 = static_cast<uint32_t>(std::max<LONG>(0, std::min<LONG>(rects[i].y2, static_cast<LONG>(vy1))));
            if (clear.x0 < clear.x1 && clear.y0 < clear.y1)
                m_pBackend->Clear(clear);
        }
    }
    D3D8SIM_LINE(M_Clear, hr, "%u, %s, 0x%X, 0x%08X, %g, %u", count, rects ? "rects" : "NULL", flags, colour,
                 static_cast<double>(z), stencil);
    return hr;
}

// Fails in every case, by its own check or by an injected fault, and changes nothing: neither the
// state nor the lost flag.
HRESULT cDevice::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    HRESULT hr = CallLog().Enter(M_Reset);
    if (hr == D3D_OK)
        hr = Fail(M_Reset, D3DERR_INVALIDCALL, "not offered by the stand-in: make a new device instead");
    D3D8SIM_LINE(M_Reset, hr, "%p", static_cast<void*>(parameters));
    return hr;
}

// ---- states ------------------------------------------------------------------------------

HRESULT cDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    HRESULT hr = CallLog().Enter(M_SetRenderState);
    // The limit is the size of both the state array and the group table.
    if (hr == D3D_OK && state >= 256)
        hr = Fail(M_SetRenderState, D3DERR_INVALIDCALL, "no render state %u", state);
    if (hr == D3D_OK)
    {
        m_state.renderStates[state] = value;
        // Set even when the value is the same as before; the backend sees only that the group was
        // written.
        m_state.dirty |= kGroups.group[state];
    }
    D3D8SIM_LINE(M_SetRenderState, hr, "%s, %u", RenderStateName(state), value);
    return hr;
}

HRESULT cDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    HRESULT hr = CallLog().Enter(M_SetTextureStageState);
    // Guards both dimensions of the stageStates array before it is written.
    if (hr == D3D_OK && (stage >= kMaxStages || type >= 32))
        hr = Fail(M_SetTextureStageState, D3DERR_INVALIDCALL, "no state %u of stage %u", type, stage);
    if (hr == D3D_OK)
    {
        m_state.stageStates[stage][type] = value;
        // Each stage has its own bit: a change to stage 2 sets DIRTY_STAGE0 << 2 and leaves the
        // other stages alone.
        m_state.dirty |= DIRTY_STAGE0 << stage;
    }
    D3D8SIM_LINE(M_SetTextureStageState, hr, "%u, %s, %u", stage, StageStateName(type), value);
    return hr;
}

HRESULT cDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    HRESULT hr = CallLog().Enter(M_SetTexture);
    cBaseTexture* object = TextureOf(texture);
    if (hr == D3D_OK && stage >= kMaxStages)
        hr = Fail(M_SetTexture, D3DERR_INVALIDCALL, "no stage %u", stage);
    // A null texture skips the object checks and unbinds the stage.
    if (hr == D3D_OK && object && object->Device() != this)
        hr = Fail(M_SetTexture, D3DERR_INVALIDCALL, "%s belongs to another device", object->Id());
    if (hr == D3D_OK && object && object->IsLost())
        hr = Fail(M_SetTexture, D3DERR_INVALIDCALL, "%s used after the device was lost", object->Id());
    // Leaves the default and managed pools as the ones that can be bound.
    if (hr == D3D_OK && object && (object->Pool() == D3DPOOL_SCRATCH || object->Pool() == kPoolSystemMem))
        hr = Fail(M_SetTexture, D3DERR_INVALIDCALL, "%s in the %s pool cannot be drawn with", object->Id(),
                  PoolName(object->Pool()));
    if (hr == D3D_OK)
    {
        // The stage now holds a reference, so the application may release the texture while it is
        // still bound.
        Hold(m_state.textures[stage], object);
        m_state.dirty |= DIRTY_STAGE0 << stage;
    }
    D3D8SIM_LINE(M_SetTexture, hr, "%u, %s", stage, object ? object->Id() : "NULL");
    return hr;
}

// One number carries two meanings: an odd handle names a shader made by CreateVertexShader, an
// even one is a vertex format code for the fixed pipeline and must have a size that FvfSize knows.
HRESULT cDevice::SetVertexShader(DWORD handle)
{
    HRESULT hr = CallLog().Enter(M_SetVertexShader);
    cShader* program = nullptr;
    if (hr == D3D_OK && (handle & 1))
    {
        program = VertexShaderObject(handle);
        if (!program)
            hr = Fail(M_SetVertexShader, D3DERR_INVALIDCALL, "no vertex shader %u", handle);
    }
    else if (hr == D3D_OK && !FvfSize(handle))
        hr = Fail(M_SetVertexShader, D3DERR_INVALIDCALL, "vertex format 0x%X cannot be drawn", handle);
    if (hr == D3D_OK)
    {
        // Handle and program are set together. For a vertex format the program is null, and the
        // draw calls test exactly that to choose how the vertex size is found.
        m_state.vertexShader = handle;
        m_state.vertexProgram = program;
        // The streams are dirtied too, since the same buffer is read with a different vertex
        // layout from now on.
        m_state.dirty |= DIRTY_SHADERS | DIRTY_STREAMS;
    }
    D3D8SIM_LINE(M_SetVertexShader, hr, "0x%X", handle);
    return hr;
}

HRESULT cDevice::SetPixelShader(DWORD handle)
{
    HRESULT hr = CallLog().Enter(M_SetPixelShader);
    cShader* program = PixelShaderObject(handle);
    // Handle 0 is valid and turns the pixel shader off; any other number must name a live shader.
    if (hr == D3D_OK && handle && !program)
        hr = Fail(M_SetPixelShader, D3DERR_INVALIDCALL, "no pixel shader %u", handle);
    if (hr == D3D_OK)
    {
        m_state.pixelShader = handle;
        m_state.pixelProgram = program;
        m_state.dirty |= DIRTY_SHADERS;
    }
    D3D8SIM_LINE(M_SetPixelShader, hr, "%u", handle);
    return hr;
}

// ---- fixed function ----------------------------------------------------------------------

HRESULT cDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    HRESULT hr = CallLog().Enter(M_SetTransform);
    // The switch only picks the target and its dirty group; nothing is written before the checks.
    // An unsupported type leaves slot null and is refused below.
    D3DMATRIX* slot = nullptr;
    uint32_t group = 0;
    switch (type)
    {
    case D3DTS_VIEW: slot = &m_state.view, group = DIRTY_VIEW; break;
    case D3DTS_PROJECTION: slot = &m_state.projection, group = DIRTY_PROJECTION; break;
    case D3DTS_WORLD: slot = &m_state.world, group = DIRTY_WORLD; break;
    case D3DTS_WORLD1: slot = &m_state.world1, group = DIRTY_WORLD; break;
    default:
        // Texture matrices are numbered in a row: type 18 is index 2 and dirties stage 2.
        if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
        {
            slot = &m_state.textureMatrices[type - D3DTS_TEXTURE0];
            group = DIRTY_STAGE0 << (type - D3DTS_TEXTURE0);
        }
    }
    if (hr == D3D_OK && (!slot || !matrix))
        hr = Fail(M_SetTransform, D3DERR_INVALIDCALL, "transform %u%s", type, matrix ? "" : " without a matrix");
    if (hr == D3D_OK)
    {
        *slot = *matrix;
        m_state.dirty |= group;
    }
    D3D8SIM_LINE(M_SetTransform, hr, "%s, ...", TransformName(type));
    return hr;
}

HRESULT cDevice::SetViewport(const D3DVIEWPORT8* viewport)
{
    HRESULT hr = CallLog().Enter(M_SetViewport);
    if (hr == D3D_OK && !viewport)
        hr = Fail(M_SetViewport, D3DERR_INVALIDCALL, "no viewport");
    if (hr == D3D_OK)
    {
        const D3DVIEWPORT8& v = *viewport;
        // Added in 64 bits, so that an X near the 32-bit limit plus a width cannot wrap round and
        // look as if it lay inside the target.
        uint64_t right = static_cast<uint64_t>(v.X) + v.Width, bottom = static_cast<uint64_t>(v.Y) + v.Height;
        if (v.Width == 0 || v.Height == 0 || right > m_state.renderTarget->Width() ||
            bottom > m_state.renderTarget->Height() || !(v.MinZ >= 0.0f && v.MinZ <= 1.0f) ||
            !(v.MaxZ >= 0.0f && v.MaxZ <= 1.0f))
            hr = Fail(M_SetViewport, D3DERR_INVALIDCALL, "{%u, %u, %u, %u, %g, %g} outside the %u x %u target", v.X,
                      v.Y, v.Width, v.Height, static_cast<double>(v.MinZ), static_cast<double>(v.MaxZ),
                      m_state.renderTarget->Width(), m_state.renderTarget->Height());
        else
        {
            m_state.viewport = v;
            // The projection group is marked along with the viewport, as SetRenderTarget also does
            // when it sets a new viewport.
            m_state.dirty |= DIRTY_VIEWPORT | DIRTY_PROJECTION;
        }
    }
    // The log line reads the viewport's fields, so a null pointer gets only the error message and
    // no line.
    if (viewport)
        D3D8SIM_LINE(M_SetViewport, hr, "{%u, %u, %u, %u, %g, %g}", viewport->X, viewport->Y, viewport->Width,
                     viewport->Height, static_cast<double>(viewport->MinZ), static_cast<double>(viewport->MaxZ));
    return hr;
}

HRESULT cDevice::SetLight(DWORD index, const D3DLIGHT8* light)
{
    HRESULT hr = CallLog().Enter(M_SetLight);
    if (hr == D3D_OK && (index >= kMaxLights || !light))
        hr = Fail(M_SetLight, D3DERR_INVALIDCALL, "light %u%s", index, light ? "" : " without a light");
    // The remaining checks can read the light, because a null pointer has already made hr a
    // failure.
    if (hr == D3D_OK && (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL))
        hr = Fail(M_SetLight, D3DERR_INVALIDCALL, "light type %u", light->Type);
    // A spot or directional light needs a direction; a zero vector cannot be normalised. Point
    // lights have none to check.
    if (hr == D3D_OK && light->Type != D3DLIGHT_POINT && light->Direction.x == 0.0f &&
        light->Direction.y == 0.0f && light->Direction.z == 0.0f)
        hr = Fail(M_SetLight, D3DERR_INVALIDCALL, "light %u has no direction", index);
    // The negated test refuses NaN as well as negative ranges.
    if (hr == D3D_OK && !(light->Range >= 0.0f))
        hr = Fail(M_SetLight, D3DERR_INVALIDCALL, "light %u has range %g", index, static_cast<double>(light->Range));
    if (hr == D3D_OK)
    {
        m_state.lights[index] = *light;
        m_state.dirty |= DIRTY_LIGHTING;
    }
    D3D8SIM_LINE(M_SetLight, hr, "%u, {type %u}", index, light ? light->Type : 0);
    return hr;
}

HRESULT cDevice::LightEnable(DWORD index, BOOL enable)
{
    HRESULT hr = CallLog().Enter(M_LightEnable);
    if (hr == D3D_OK && index >= kMaxLights)
        hr = Fail(M_LightEnable, D3DERR_INVALIDCALL, "light %u", index);
    if (hr == D3D_OK)
    {
        // Any non-zero value is stored as TRUE, so the state holds just 0 or 1.
        m_state.lightEnabled[index] = enable ? TRUE : FALSE;
        m_state.dirty |= DIRTY_LIGHTING;
    }
    D3D8SIM_LINE(M_LightEnable, hr, "%u, %d", index, enable);
    return hr;
}

HRESULT cDevice::SetMaterial(const D3DMATERIAL8* material)
{
    HRESULT hr = CallLog().Enter(M_SetMaterial);
    if (hr == D3D_OK && !material)
        hr = Fail(M_SetMaterial, D3DERR_INVALIDCALL, "no material");
    if (hr == D3D_OK)
    {
        m_state.material = *material;
        m_state.dirty |= DIRTY_LIGHTING;
    }
    D3D8SIM_LINE(M_SetMaterial, hr, "...");
    return hr;
}

void cDevice::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp)
{
    HRESULT hr = CallLog().Enter(M_SetGammaRamp);
    if (hr == D3D_OK && !ramp)
        hr = Fail(M_SetGammaRamp, D3DERR_INVALIDCALL, "no ramp");
    // No dirty bit is needed: PresentSurface passes the ramp to the backend with each present.
    if (hr == D3D_OK)
        m_state.gamma = *ramp;
    D3D8SIM_LINE(M_SetGammaRamp, hr, "%u, ...", flags);
}

// ---- programs ----------------------------------------------------------------------------

HRESULT cDevice::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage)
{
    HRESULT hr = CallLog().Enter(M_CreateVertexShader);
    std::vector<DWORD> decl, func;
    if (hr == D3D_OK && (!declaration || !handle))
        hr = Fail(M_CreateVertexShader, D3DERR_INVALIDCALL, "no declaration or no handle pointer");
    // Copies the declaration up to and including its end token, checking it on the way. The loop
    // ends at that token or at the first failure; the limit of 64 tokens stops it on data without
    // an end.
    for (size_t i = 0; hr == D3D_OK; i++)
    {
        DWORD token = declaration[i];
        decl.push_back(token);
        if (token == D3DVSD_END())
            break;
        // The top three bits give the token's kind. Kind 1 selects a stream, and its low 28 bits
        // must be zero, which leaves stream 0; kind 2 describes an element with a type up to 7 and
        // a register below 16.
        DWORD kind = token >> 29;
        bool ok = i < 64 && (token == 0 || (kind == 1 && (token & 0x0FFFFFFFu) == 0) ||
                             (kind == 2 && ((token >> 16) & 0x1FFFu) <= 7 && (token & 0xFFFFu) < 16));
        if (!ok)
            hr = Fail(M_CreateVertexShader, D3DERR_INVALIDCALL, "declaration token %zu (0x%08X) not understood", i,
                      token);
    }
    if (hr == D3D_OK && function)
    {
        DWORD version = function[0];
        // The high half must be 0xFFFE, the mark of a vertex shader, and the low half may not
        // exceed the adapter's version. 0xFFFE0101 passes on an adapter that reports 1.1. The
        // length is measured only after this test.
        size_t length = (version & 0xFFFF0000u) == 0xFFFE0000u && (version & 0xFFFF) <= (m_adapter.caps.VertexShaderVersion & 0xFFFF)
                            ? ShaderLength(function)
                            : 0;
        if (!length)
            hr = Fail(M_CreateVertexShader, D3DERR_INVALIDCALL, "function of version 0x%08X without an end", version);
        else
            func.assign(function, function + length);
    }
    // The program is decoded and checked once, here: one that cannot run
    // fails where the caller looks at the result.
    tSm1Program program;
    if (hr == D3D_OK && !func.empty())
    {
        // One bit per input register that the declaration fills: the token 0x40010005 sets bit 5.
        // ParseSm1 receives this mask together with the code.
        uint32_t declared = 0;
        for (DWORD token : decl)
            if ((token & 0xE0000000u) == 0x40000000u)
                declared |= 1u << (token & 0xFu);
        std::string error;
        if (!ParseSm1(func.data(), func.size(), false, declared, &program, &error))
            hr = Fail(M_CreateVertexShader, D3DERR_INVALIDCALL, "%s", error.c_str());
    }
    if (hr == D3D_OK)
    {
        // The token lists and the decoded program are moved into the shader, so the local copies
        // must not be used below this point.
        cShader* shader = new cShader(this, false, std::move(decl), std::move(func), std::move(program));
        // Takes the first free slot, so the table does not grow while shaders are deleted and made
        // in turn. A deleted shader's handle is therefore given out again.
        size_t index = 0;
        while (index < m_vertexShaders.size() && m_vertexShaders[index])
            index++;
        if (index == m_vertexShaders.size())
            m_vertexShaders.push_back(nullptr);
        // The slot turns into an odd handle, index << 1 | 1: slot 0 becomes 1 and slot 3 becomes
        // 7. VertexShaderObject reverses this.
        m_vertexShaders[index] = shader;
        *handle = static_cast<DWORD>(index << 1 | 1);
        m_pBackend->CreateShader(shader);
    }
    D3D8SIM_LINE(M_CreateVertexShader, hr, "decl, %s, %u, %u", function ? "func" : "NULL",
                 hr == D3D_OK ? *handle : 0, usage);
    return hr;
}

HRESULT cDevice::DeleteVertexShader(DWORD handle)
{
    HRESULT hr = CallLog().Enter(M_DeleteVertexShader);
    cShader* shader = VertexShaderObject(handle);
    if (hr == D3D_OK && !shader)
        hr = Fail(M_DeleteVertexShader, D3DERR_INVALIDCALL, "no vertex shader %u", handle);
    if (hr == D3D_OK)
    {
        // The current shader is unbound before it is deleted, or the state would keep a dangling
        // pointer. With handle 0, CheckDraw refuses further draws until a new shader or format is
        // set.
        if (m_state.vertexProgram == shader)
            m_state.vertexShader = 0, m_state.vertexProgram = nullptr;
        // The slot is emptied and not erased, because the other handles are positions in this
        // table.
        m_vertexShaders[handle >> 1] = nullptr;
        m_pBackend->DestroyShader(shader);
        delete shader;
    }
    D3D8SIM_LINE(M_DeleteVertexShader, hr, "%u", handle);
    return hr;
}

HRESULT cDevice::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    HRESULT hr = CallLog().Enter(M_CreatePixelShader);
    std::vector<DWORD> func;
    if (hr == D3D_OK && (!function || !handle))
        hr = Fail(M_CreatePixelShader, D3DERR_INVALIDCALL, "no function or no handle pointer");
    if (hr == D3D_OK)
    {
        DWORD version = function[0];
        // Like the vertex shader check, but with 0xFFFF in the high half as the mark of a pixel
        // shader.
        size_t length = (version & 0xFFFF0000u) == 0xFFFF0000u && (version & 0xFFFF) <= (m_adapter.caps.PixelShaderVersion & 0xFFFF)
                            ? ShaderLength(function)
                            : 0;
        if (!length)
            hr = Fail(M_CreatePixelShader, D3DERR_INVALIDCALL, "function of version 0x%08X without an end", version);
        else
            func.assign(function, function + length);
    }
    tSm1Program program;
    std::string error;
    // Parsed at creation, so that code the simulator cannot run fails here and not at a later
    // draw.
    if (hr == D3D_OK && !ParseSm1(func.data(), func.size(), true, 0, &program, &error))
        hr = Fail(M_CreatePixelShader, D3DERR_INVALIDCALL, "%s", error.c_str());
    if (hr == D3D_OK)
    {
        cShader* shader = new cShader(this, true, {}, std::move(func), std::move(program));
        if (m_pixelShaders.empty())
            m_pixelShaders.push_back(nullptr);   // 0 means no pixel shader
        // The search begins at 1 to keep slot 0 empty for good. The first shader gets handle 1.
        size_t index = 1;
        while (index < m_pixelShaders.size() && m_pixelShaders[index])
            index++;
        if (index == m_pixelShaders.size())
            m_pixelShaders.push_back(nullptr);
        m_pixelShaders[index] = shader;
        *handle = static_cast<DWORD>(index);
        m_pBackend->CreateShader(shader);
    }
    D3D8SIM_LINE(M_CreatePixelShader, hr, "func, %u", hr == D3D_OK ? *handle : 0);
    return hr;
}

HRESULT cDevice::DeletePixelShader(DWORD handle)
{
    HRESULT hr = CallLog().Enter(M_DeletePixelShader);
    cShader* shader = PixelShaderObject(handle);
    if (hr == D3D_OK && !shader)
        hr = Fail(M_DeletePixelShader, D3DERR_INVALIDCALL, "no pixel shader %u", handle);
    if (hr == D3D_OK)
    {
        // Deleting the current shader leaves the device with no pixel shader, which is a valid
        // state for drawing, unlike a missing vertex shader.
        if (m_state.pixelProgram == shader)
            m_state.pixelShader = 0, m_state.pixelProgram = nullptr;
        m_pixelShaders[handle] = nullptr;
        m_pBackend->DestroyShader(shader);
        delete shader;
    }
    D3D8SIM_LINE(M_DeletePixelShader, hr, "%u", handle);
    return hr;
}

HRESULT cDevice::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count)
{
    HRESULT hr = CallLog().Enter(M_SetVertexShaderConstant);
    // The sum is made in 64 bits: register 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass.
    if (hr == D3D_OK && (!data || static_cast<uint64_t>(reg) + count > kVertexConstants))
        hr = Fail(M_SetVertexShaderConstant, D3DERR_INVALIDCALL, "registers c%u to c%u", reg, reg + count - 1);
    if (hr == D3D_OK)
    {
        // A register is four floats, 16 bytes, so count 3 copies 48 bytes to three neighbouring
        // registers.
        memcpy(m_state.vertexConstants[reg], data, count * 16u);
        m_state.dirty |= DIRTY_SHADERS;
    }
    D3D8SIM_LINE(M_SetVertexShaderConstant, hr, "%u, ..., %u", reg, count);
    return hr;
}

HRESULT cDevice::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    HRESULT hr = CallLog().Enter(M_SetPixelShaderConstant);
    // Same wrap-proof test as for the vertex constants, against the pixel shader's own register
    // count.
    if (hr == D3D_OK && (!data || static_cast<uint64_t>(reg) + count > kPixelConstants))
        hr = Fail(M_SetPixelShaderConstant, D3DERR_INVALIDCALL, "registers c%u to c%u", reg, reg + count - 1);
    if (hr == D3D_OK)
    {
        memcpy(m_state.pixelConstants[reg], data, count * 16u);
        m_state.dirty |= DIRTY_SHADERS;
    }
    D3D8SIM_LINE(M_SetPixelShaderConstant, hr, "%u, ..., %u", reg, count);
    return hr;
}

// ---- targets -----------------------------------------------------------------------------

HRESULT cDevice::SetRenderTarget(IDirect3DSurface8* colour, IDirect3DSurface8* depth)
{
    HRESULT hr = CallLog().Enter(M_SetRenderTarget);
    // The two nulls differ: a null colour surface keeps the current target, while a null depth
    // surface removes the depth buffer.
    cSurface* target = colour ? SurfaceOf(colour) : m_state.renderTarget;
    cSurface* zbuffer = depth ? SurfaceOf(depth) : nullptr;
    // The target is tested even when it is the one already bound, as it may have been lost in the
    // meantime.
    for (cSurface* s : {target, zbuffer})
        if (hr == D3D_OK && s && s->Device() != this)
            hr = Fail(M_SetRenderTarget, D3DERR_INVALIDCALL, "%s belongs to another device", s->Id());
        else if (hr == D3D_OK && s && s->IsLost())
            hr = Fail(M_SetRenderTarget, D3DERR_INVALIDCALL, "%s used after the device was lost", s->Id());
    if (hr == D3D_OK && !(target->Usage() & D3DUSAGE_RENDERTARGET))
        hr = Fail(M_SetRenderTarget, D3DERR_INVALIDCALL, "%s is not a render target", target->Id());
    // The depth surface may be larger than the target but not smaller in either direction, and
    // both need the same multisample type.
    if (hr == D3D_OK && zbuffer &&
        (!(zbuffer->Usage() & D3DUSAGE_DEPTHSTENCIL) || zbuffer->Width() < target->Width() ||
         zbuffer->Height() < target->Height() || zbuffer->MultiSample() != target->MultiSample()))
        hr = Fail(M_SetRenderTarget, D3DERR_INVALIDCALL, "%s (%u x %u) cannot be the depth surface of %s (%u x %u)",
                  zbuffer->Id(), zbuffer->Width(), zbuffer->Height(), target->Id(), target->Width(),
                  target->Height());
    if (hr == D3D_OK)
    {
        // Runs only after all checks, so a refused call leaves the old pair bound and never a new
        // target with an old depth surface.
        Hold(m_state.renderTarget, target);
        Hold(m_state.depthStencil, zbuffer);
        // A new target resets the viewport to its full size, so an application that wants a
        // smaller one must set it again afterwards.
        m_state.viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
        m_state.dirty |= DIRTY_TARGET | DIRTY_VIEWPORT | DIRTY_PROJECTION | DIRTY_DEPTH;
    }
    D3D8SIM_LINE(M_SetRenderTarget, hr, "%s, %s", colour ? SurfaceOf(colour)->Id() : "NULL",
                 zbuffer ? zbuffer->Id() : "NULL");
    return hr;
}

HRESULT cDevice::GetRenderTarget(IDirect3DSurface8** surface)
{
    HRESULT hr = CallLog().Enter(M_GetRenderTarget);
    if (hr == D3D_OK && !surface)
        hr = Fail(M_GetRenderTarget, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK)
    {
        *surface = m_state.renderTarget;
        // The caller gets a reference of its own and has to release it.
        m_state.renderTarget->AddRefObject();
    }
    D3D8SIM_LINE(M_GetRenderTarget, hr, "%s", hr == D3D_OK ? m_state.renderTarget->Id() : "");
    return hr;
}

HRESULT cDevice::GetDepthStencilSurface(IDirect3DSurface8** surface)
{
    HRESULT hr = CallLog().Enter(M_GetDepthStencilSurface);
    if (hr == D3D_OK && !surface)
        hr = Fail(M_GetDepthStencilSurface, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK)
    {
        *surface = m_state.depthStencil;
        // Having no depth surface is not an error here: the caller gets a null pointer and D3D_OK.
        if (m_state.depthStencil)
            m_state.depthStencil->AddRefObject();
    }
    D3D8SIM_LINE(M_GetDepthStencilSurface, hr, "%s",
                 hr == D3D_OK && m_state.depthStencil ? m_state.depthStencil->Id() : "NULL");
    return hr;
}

HRESULT cDevice::CheckVideoMemory(eMethod method, D3DPOOL pool, uint32_t bytes)
{
    // Only the default pool counts against the adapter's memory.
    if (pool != D3DPOOL_DEFAULT)
        return D3D_OK;
    // Signed 64-bit arithmetic: if more is in use than the adapter has, free goes negative and
    // every request fails, where an unsigned value would wrap to a huge amount.
    int64_t free = static_cast<int64_t>(m_adapter.textureMemory) - m_nVideoBytes;
    if (static_cast<int64_t>(bytes) > free)
        return Fail(method, D3DERR_OUTOFVIDEOMEMORY, "%u bytes asked, %lld free", bytes, static_cast<long long>(free));
    return D3D_OK;
}

HRESULT cDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** chain)
{
    HRESULT hr = CallLog().Enter(M_CreateAdditionalSwapChain);
    // Works on a copy, zeroed when no parameters came, so the log line can print it in either case
    // and the caller's structure changes only on success.
    D3DPRESENT_PARAMETERS pp = parameters ? *parameters : D3DPRESENT_PARAMETERS{};
    if (hr == D3D_OK && (!parameters || !chain))
        hr = Fail(M_CreateAdditionalSwapChain, D3DERR_INVALIDCALL, "no parameters or no result pointer");
    if (hr == D3D_OK && (!m_pp.Windowed || !pp.Windowed))
        hr = Fail(M_CreateAdditionalSwapChain, D3DERR_INVALIDCALL, "additional swap chains exist only in a window");
    if (hr == D3D_OK)
    {
        if (!pp.hDeviceWindow)
            pp.hDeviceWindow = Window();
        // A zero width or height is taken from the window, each on its own: 0 x 300 in a client
        // area 640 wide becomes 640 x 300. A window without a client area leaves 0, which is
        // refused below.
        if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
        {
            RECT client = {0, 0, 0, 0};
            GetClientRect(pp.hDeviceWindow, &client);
            if (!pp.BackBufferWidth)
                pp.BackBufferWidth = static_cast<UINT>(std::max<LONG>(0, client.right - client.left));
            if (!pp.BackBufferHeight)
                pp.BackBufferHeight = static_cast<UINT>(std::max<LONG>(0, client.bottom - client.top));
        }
        if (pp.BackBufferCount == 0)
            pp.BackBufferCount = 1;
        const tFormatInfo* format = FindFormat(pp.BackBufferFormat);
        // The chain must use the desktop's format; the one exception is A8R8G8B8 on an X8R8G8B8
        // desktop when the adapter allows an alpha back buffer.
        bool formatOk = format && (pp.BackBufferFormat == m_adapter.desktop.Format ||
                                   (m_adapter.alphaBackBuffer && m_adapter.desktop.Format == D3DFMT_X8R8G8B8 &&
                                    pp.BackBufferFormat == D3DFMT_A8R8G8B8));
        if (!formatOk || pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 || pp.BackBufferCount > 1 ||
            pp.MultiSampleType != D3DMULTISAMPLE_NONE || pp.SwapEffect < 1 || pp.SwapEffect > 3)
            hr = Fail(M_CreateAdditionalSwapChain, D3DERR_INVALIDCALL,
                      "%u x %u, format %u, %u back buffers, multisample %u, swap effect %u not offered",
                      pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat, pp.BackBufferCount,
                      pp.MultiSampleType, pp.SwapEffect);
        // The format pointer may be dereferenced from here on, since formatOk included the null
        // test.
        if (hr == D3D_OK)
            hr = CheckVideoMemory(M_CreateAdditionalSwapChain, D3DPOOL_DEFAULT,
                                  LevelBytes(*format, pp.BackBufferWidth, pp.BackBufferHeight));
        if (hr == D3D_OK)
        {
            // The object is registered with the backend before the caller sees it. The completed
            // parameters are written back as well, so the caller learns the size, window and back
            // buffer count in use.
            cSwapChain* made = new cSwapChain(this, pp, *format);
            m_pBackend->CreateResource(made);
            *parameters = pp;
            *chain = made;
        }
    }
    D3D8SIM_LINE(M_CreateAdditionalSwapChain, hr, "{%u x %u, %p}%s%s", pp.BackBufferWidth, pp.BackBufferHeight,
                 static_cast<void*>(pp.hDeviceWindow), hr == D3D_OK ? " = " : "",
                 hr == D3D_OK ? static_cast<cSwapChain*>(*chain)->Id() : "");
    return hr;
}

HRESULT cDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                           IDirect3DSurface8** surface)
{
    HRESULT hr = CallLog().Enter(M_CreateDepthStencilSurface);
    const tFormatInfo* info = FindFormat(format);
    char name[16];
    if (hr == D3D_OK && (!surface || width == 0 || height == 0))
        hr = Fail(M_CreateDepthStencilSurface, D3DERR_INVALIDCALL, "size %u x %u", width, height);
    // Must come before the memory check, which dereferences info.
    if (hr == D3D_OK && !AcceptsFormat(m_adapter, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format))
        hr = Fail(M_CreateDepthStencilSurface, D3DERR_INVALIDCALL, "depth format %s not offered",
                  FormatName(format, name, 16));
    // No multisampling is accepted without a lookup; any other type has to be in the adapter's
    // list.
    if (hr == D3D_OK && multiSample != D3DMULTISAMPLE_NONE &&
        std::find(m_adapter.multiSamples.begin(), m_adapter.multiSamples.end(), multiSample) ==
            m_adapter.multiSamples.end())
        hr = Fail(M_CreateDepthStencilSurface, D3DERR_INVALIDCALL, "multisample type %u not offered", multiSample);
    if (hr == D3D_OK)
        hr = CheckVideoMemory(M_CreateDepthStencilSurface, D3DPOOL_DEFAULT, LevelBytes(*info, width, height));
    cSurface* made = nullptr;
    if (hr == D3D_OK)
    {
        made = new cSurface(this, nullptr, *info, width, height, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, multiSample);
        // Charges the surface to video memory, the figure that CheckVideoMemory compares for the
        // next request.
        made->SetVideoBytes(made->Bytes());
        m_pBackend->CreateResource(made);
        *surface = made;
    }
    D3D8SIM_LINE(M_CreateDepthStencilSurface, hr, "%u, %u, %s, %u%s%s", width, height, FormatName(format, name, 16),
                 multiSample, made ? " = " : "", made ? made->Id() : "");
    return hr;
}

HRESULT cDevice::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface)
{
    HRESULT hr = CallLog().Enter(M_CreateImageSurface);
    const tFormatInfo* info = FindFormat(format);
    char name[16];
    if (hr == D3D_OK && (!surface || width == 0 || height == 0))
        hr = Fail(M_CreateImageSurface, D3DERR_INVALIDCALL, "size %u x %u", width, height);
    // Asks only whether the format can be held in memory, not whether the adapter offers it; depth
    // and index formats are excluded.
    if (hr == D3D_OK && (!info || !info->holdable || IsDepth(*info) || info->kind == FORMAT_INDEX))
        hr = Fail(M_CreateImageSurface, D3DERR_INVALIDCALL, "format %s cannot be held", FormatName(format, name, 16));
    cSurface* made = nullptr;
    if (hr == D3D_OK)
    {
        // Lives in system memory, so there is no video memory check and no charge, and Lose leaves
        // it intact.
        made = new cSurface(this, nullptr, *info, width, height, kPoolSystemMem, 0, D3DMULTISAMPLE_NONE);
        m_pBackend->CreateResource(made);
        *surface = made;
    }
    D3D8SIM_LINE(M_CreateImageSurface, hr, "%u, %u, %s%s%s", width, height, FormatName(format, name, 16),
                 made ? " = " : "", made ? made->Id() : "");
    return hr;
}

// ---- copies ------------------------------------------------------------------------------

HRESULT cDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                           const POINT* points)
{
    HRESULT hr = CallLog().Enter(M_CopyRects);
    cSurface* src = source ? SurfaceOf(source) : nullptr;
    cSurface* dst = dest ? SurfaceOf(dest) : nullptr;
    if (hr == D3D_OK && (!src || !dst))
        hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "no source or no destination");
    if (hr == D3D_OK && (rects || count || points))
        hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "only whole surfaces are copied by the stand-in");
    // The two pointers can be followed here because a null one has already set hr to a failure.
    for (cSurface* s : {src, dst})
        if (hr == D3D_OK && s->Device() != this)
            hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "%s belongs to another device", s->Id());
        else if (hr == D3D_OK && s->IsLost())
            hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "%s used after the device was lost", s->Id());
        else if (hr == D3D_OK && (IsDepth(s->Format()) || s->IsLocked()))
            hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "%s is %s", s->Id(),
                      s->IsLocked() ? "locked" : "a depth surface");
    if (hr == D3D_OK && src == dst)
        hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "%s onto itself", src->Id());
    if (hr == D3D_OK && src->MultiSample() != D3DMULTISAMPLE_NONE)
        hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "%s is multisampled", src->Id());
    // Formats are compared by the address of their description, so no conversion takes place: both
    // surfaces must refer to the same entry.
    if (hr == D3D_OK &&
        (src->Width() != dst->Width() || src->Height() != dst->Height() || &src->Format() != &dst->Format()))
        hr = Fail(M_CopyRects, D3DERR_INVALIDCALL, "source %s (%u x %u %s) and destination %s (%u x %u %s) differ",
                  src->Id(), src->Width(), src->Height(), src->Format().name, dst->Id(), dst->Width(),
                  dst->Height(), dst->Format().name);
    // A lost device reports success and copies nothing; the destination keeps its old contents.
    if (hr == D3D_OK && !m_bLost)
        m_pBackend->Copy(src, dst);
    D3D8SIM_LINE(M_CopyRects, hr, "%s, NULL, 0, %s, NULL", src ? src->Id() : "NULL", dst ? dst->Id() : "NULL");
    return hr;
}

HRESULT cDevice::GetFrontBuffer(IDirect3DSurface8* dest)
{
    HRESULT hr = CallLog().Enter(M_GetFrontBuffer);
    cSurface* dst = dest ? SurfaceOf(dest) : nullptr;
    if (hr == D3D_OK && (!dst || dst->Device() != this))
        hr = Fail(M_GetFrontBuffer, D3DERR_INVALIDCALL, "no destination of this device");
    // The destination has the size of the display mode, not of the back buffer. In a window that
    // is the desktop, so an 800 x 600 window on a 1024 x 768 desktop needs a 1024 x 768 surface.
    if (hr == D3D_OK && (dst->Format().format != D3DFMT_A8R8G8B8 || dst->Width() != m_displayMode.Width ||
                         dst->Height() != m_displayMode.Height || dst->IsLocked()))
        hr = Fail(M_GetFrontBuffer, D3DERR_INVALIDCALL, "%s must be an unlocked A8R8G8B8 surface of %u x %u",
                  dst->Id(), m_displayMode.Width, m_displayMode.Height);
    // Reads what was last presented to the device's own window; frames shown in another window are
    // not found under this key.
    if (hr == D3D_OK)
        m_pBackend->FrontBuffer(Window(), dst);
    D3D8SIM_LINE(M_GetFrontBuffer, hr, "%s", dst ? dst->Id() : "NULL");
    return hr;
}

// ---- queries -----------------------------------------------------------------------------

HRESULT cDevice::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    HRESULT hr = CallLog().Enter(M_GetDisplayMode);
    if (hr == D3D_OK && !mode)
        hr = Fail(M_GetDisplayMode, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK)
        *mode = m_displayMode;
    D3D8SIM_LINE(M_GetDisplayMode, hr, "%s", "");
    return hr;
}

UINT cDevice::GetAvailableTextureMem()
{
    // Only the count matters here: the method returns a number of bytes and has no way to pass on
    // an error code.
    CallLog().Enter(M_GetAvailableTextureMem);
    int64_t free = static_cast<int64_t>(m_adapter.textureMemory) - m_nVideoBytes;
    D3D8SIM_LINE(M_GetAvailableTextureMem, D3D_OK, "%s", "");
    // Limited to 0..0x7FFFFFFF: overdrawn memory shows as 0, and 3 GB free shows as one byte under
    // 2 GB, which stays positive if the caller stores it as a signed number.
    return static_cast<UINT>(std::max<int64_t>(0, std::min<int64_t>(free, 0x7FFFFFFF)));
}

HRESULT cDevice::GetDeviceCaps(D3DCAPS8* caps)
{
    HRESULT hr = CallLog().Enter(M_GetDeviceCaps);
    if (hr == D3D_OK && !caps)
        hr = Fail(M_GetDeviceCaps, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK)
        *caps = m_adapter.caps;
    D3D8SIM_LINE(M_GetDeviceCaps, hr, "%s", "");
    return hr;
}

// ---- resources ---------------------------------------------------------------------------

HRESULT cDevice::CheckTextureArgs(eMethod method, UINT width, UINT height, UINT* levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type, const tFormatInfo** info)
{
    // Shared checks for flat and cube textures. The order matters: the size tests come first
    // because the division and the level count below need sides that are not zero. On success
    // levels holds the real count and info the format.
    const D3DCAPS8& caps = m_adapter.caps;
    char name[16];
    *info = FindFormat(format);
    if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
        return Fail(method, D3DERR_INVALIDCALL, "size %u x %u (at most %u x %u)", width, height, caps.MaxTextureWidth,
                    caps.MaxTextureHeight);
    // Whole-number ratio of the longer side to the shorter: 1024 x 64 gives 16. A limit of 0 means
    // that there is none.
    if (caps.MaxTextureAspectRatio &&
        std::max(width, height) / std::min(width, height) > caps.MaxTextureAspectRatio)
        return Fail(method, D3DERR_INVALIDCALL, "aspect of %u x %u above %u", width, height,
                    caps.MaxTextureAspectRatio);
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height)))
        return Fail(method, D3DERR_INVALIDCALL, "size %u x %u is not a power of two", width, height);
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height)
        return Fail(method, D3DERR_INVALIDCALL, "size %u x %u is not square", width, height);
    if (type == D3DRTYPE_CUBETEXTURE && !(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return Fail(method, D3DERR_INVALIDCALL, "the device has no cube maps");
    // Render target is the only usage bit a texture may carry, and the pool test below ties it to
    // the default pool.
    if (usage & ~D3DUSAGE_RENDERTARGET)
        return Fail(method, D3DERR_INVALIDCALL, "usage 0x%X", usage);
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != kPoolSystemMem && pool != D3DPOOL_SCRATCH)
        return Fail(method, D3DERR_INVALIDCALL, "pool %u", pool);
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return Fail(method, D3DERR_INVALIDCALL, "a render target in the %s pool", PoolName(pool));
    bool holdable = *info && (*info)->holdable && !IsDepth(**info) && (*info)->kind != FORMAT_INDEX;
    // A scratch texture needs a format that can be held in memory; for the other pools the adapter
    // must also offer it for this usage and type.
    if (!holdable || (pool != D3DPOOL_SCRATCH && !AcceptsFormat(m_adapter, usage, type, format)))
        return Fail(method, D3DERR_INVALIDCALL, "format %s not offered%s", FormatName(format, name, 16),
                    usage ? " as a render target" : "");
    uint32_t chain = FullChain(width, height);
    // Scratch resources are never drawn: the device's cube-map limits do not apply.
    if (type == D3DRTYPE_CUBETEXTURE && !(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) && pool != D3DPOOL_SCRATCH)
        chain = 1;
    // Zero asks for the full chain. The resolved number is written back, and the caller builds the
    // texture from it.
    if (*levels == 0)
        *levels = chain;
    if (*levels > chain)
        return Fail(method, D3DERR_INVALIDCALL, "%u levels for %u x %u (at most %u)", *levels, width, height, chain);
    uint64_t bytes = 0;
    // Adds up the levels in 64 bits. The shorter side reaches 0 first and is held at 1: level 7 of
    // 256 x 64 is 2 x 1.
    for (uint32_t l = 0; l < *levels; l++)
        bytes += LevelBytes(**info, std::max(1u, width >> l), std::max(1u, height >> l));
    // The sum so far is for one face, and a cube has six.
    if (type == D3DRTYPE_CUBETEXTURE)
        bytes *= 6;
    // Applies to all pools, before the size is narrowed to 32 bits for the video memory check.
    if (bytes > 0x7FFFFFFF)
        return Fail(method, D3DERR_OUTOFVIDEOMEMORY, "%llu bytes", static_cast<unsigned long long>(bytes));
    return CheckVideoMemory(method, pool, static_cast<uint32_t>(bytes));
}

HRESULT cDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DTexture8** texture)
{
    HRESULT hr = CallLog().Enter(M_CreateTexture);
    const tFormatInfo* info = nullptr;
    // A separate copy receives the resolved level count, so the log line still shows what the
    // application asked for, including 0.
    UINT made = levels;
    if (hr == D3D_OK && !texture)
        hr = Fail(M_CreateTexture, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK)
        hr = CheckTextureArgs(M_CreateTexture, width, height, &made, usage, format, pool, D3DRTYPE_TEXTURE, &info);
    cTexture* object = nullptr;
    if (hr == D3D_OK)
    {
        object = new cTexture(this, *info, width, height, made, usage, pool);
        // The backend learns of the texture before the caller does, so no call can use one that
        // was never registered.
        m_pBackend->CreateResource(object);
        *texture = object;
    }
    char name[16];
    D3D8SIM_LINE(M_CreateTexture, hr, "%u, %u, %u, 0x%X, %s, %s%s%s", width, height, levels, usage,
                 FormatName(format, name, 16), PoolName(pool), object ? " = " : "", object ? object->Id() : "");
    return hr;
}

HRESULT cDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DCubeTexture8** texture)
{
    HRESULT hr = CallLog().Enter(M_CreateCubeTexture);
    const tFormatInfo* info = nullptr;
    // As in CreateTexture, the copy takes the resolved count while the log keeps the requested
    // one.
    UINT made = levels;
    if (hr == D3D_OK && !texture)
        hr = Fail(M_CreateCubeTexture, D3DERR_INVALIDCALL, "no result pointer");
    // The edge serves as width and height, so the square and aspect tests pass by themselves and
    // the cube-specific ones decide.
    if (hr == D3D_OK)
        hr = CheckTextureArgs(M_CreateCubeTexture, edge, edge, &made, usage, format, pool, D3DRTYPE_CUBETEXTURE, &info);
    cCubeTexture* object = nullptr;
    if (hr == D3D_OK)
    {
        object = new cCubeTexture(this, *info, edge, made, usage, pool);
        m_pBackend->CreateResource(object);
        *texture = object;
    }
    char name[16];
    D3D8SIM_LINE(M_CreateCubeTexture, hr, "%u, %u, 0x%X, %s, %s%s%s", edge, levels, usage,
                 FormatName(format, name, 16), PoolName(pool), object ? " = " : "", object ? object->Id() : "");
    return hr;
}

// Usage bits a buffer may carry: write-only, software processing, no
// clipping, points, dynamic.
constexpr DWORD kBufferUsage = D3DUSAGE_WRITEONLY | 0x10 | 0x20 | 0x40 | 0x200;

HRESULT cDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** buffer)
{
    HRESULT hr = CallLog().Enter(M_CreateVertexBuffer);
    if (hr == D3D_OK && !buffer)
        hr = Fail(M_CreateVertexBuffer, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK && (usage & ~kBufferUsage))
        hr = Fail(M_CreateVertexBuffer, D3DERR_INVALIDCALL, "usage 0x%X", usage);
    // A format of 0 is allowed and means that the buffer has no fixed layout; then only the length
    // can be checked.
    if (hr == D3D_OK && fvf && !FvfSize(fvf))
        hr = Fail(M_CreateVertexBuffer, D3DERR_INVALIDCALL, "vertex format 0x%X", fvf);
    // With a format the buffer must hold at least one whole vertex: for a 32-byte format, 31 bytes
    // are refused.
    if (hr == D3D_OK && (length == 0 || (fvf && length < FvfSize(fvf))))
        hr = Fail(M_CreateVertexBuffer, D3DERR_INVALIDCALL, "length %u", length);
    if (hr == D3D_OK && pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != kPoolSystemMem)
        hr = Fail(M_CreateVertexBuffer, D3DERR_INVALIDCALL, "pool %u", pool);
    // The byte length is the size charged; pools other than the default one pass without a
    // comparison.
    if (hr == D3D_OK)
        hr = CheckVideoMemory(M_CreateVertexBuffer, pool, length);
    cVertexBuffer* object = nullptr;
    if (hr == D3D_OK)
    {
        object = new cVertexBuffer(this, length, usage, fvf, pool);
        m_pBackend->CreateResource(object);
        *buffer = object;
    }
    D3D8SIM_LINE(M_CreateVertexBuffer, hr, "%u, 0x%X, 0x%X, %s%s%s", length, usage, fvf, PoolName(pool),
                 object ? " = " : "", object ? object->Id() : "");
    return hr;
}

HRESULT cDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer8** buffer)
{
    HRESULT hr = CallLog().Enter(M_CreateIndexBuffer);
    char name[16];
    if (hr == D3D_OK && !buffer)
        hr = Fail(M_CreateIndexBuffer, D3DERR_INVALIDCALL, "no result pointer");
    if (hr == D3D_OK && (usage & ~kBufferUsage))
        hr = Fail(M_CreateIndexBuffer, D3DERR_INVALIDCALL, "usage 0x%X", usage);
    // Indices are 16 bits throughout: IndexRange and the draw calls read two bytes per index.
    if (hr == D3D_OK && format != D3DFMT_INDEX16)
        hr = Fail(M_CreateIndexBuffer, D3DERR_INVALIDCALL, "index format %s not offered", FormatName(format, name, 16));
    // One index takes two bytes, so anything shorter could not hold a single one.
    if (hr == D3D_OK && length < 2)
        hr = Fail(M_CreateIndexBuffer, D3DERR_INVALIDCALL, "length %u", length);
    if (hr == D3D_OK && pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != kPoolSystemMem)
        hr = Fail(M_CreateIndexBuffer, D3DERR_INVALIDCALL, "pool %u", pool);
    if (hr == D3D_OK)
        hr = CheckVideoMemory(M_CreateIndexBuffer, pool, length);
    cIndexBuffer* object = nullptr;
    if (hr == D3D_OK)
    {
        object = new cIndexBuffer(this, length, usage, pool);
        m_pBackend->CreateResource(object);
        *buffer = object;
    }
    D3D8SIM_LINE(M_CreateIndexBuffer, hr, "%u, 0x%X, %s, %s%s%s", length, usage, FormatName(format, name, 16),
                 PoolName(pool), object ? " = " : "", object ? object->Id() : "");
    return hr;
}

// ---- drawing -----------------------------------------------------------------------------

HRESULT cDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    HRESULT hr = CallLog().Enter(M_SetStreamSource);
    cVertexBuffer* object = buffer ? VertexBufferOf(buffer) : nullptr;
    // The state has room for one stream, so any other number is refused even for unbinding.
    if (hr == D3D_OK && stream != 0)
        hr = Fail(M_SetStreamSource, D3DERR_INVALIDCALL, "only stream 0 is offered");
    if (hr == D3D_OK && object && object->Device() != this)
        hr = Fail(M_SetStreamSource, D3DERR_INVALIDCALL, "%s belongs to another device", object->Id());
    if (hr == D3D_OK && object && object->IsLost())
        hr = Fail(M_SetStreamSource, D3DERR_INVALIDCALL, "%s used after the device was lost", object->Id());
    // The stride matters only together with a buffer; unbinding with 0 is fine.
    if (hr == D3D_OK && object && stride == 0)
        hr = Fail(M_SetStreamSource, D3DERR_INVALIDCALL, "stride 0");
    if (hr == D3D_OK)
    {
        Hold(m_state.stream0, object);
        // Without a buffer the stride is stored as 0, so no old value stays behind.
        m_state.stride0 = object ? stride : 0;
        m_state.dirty |= DIRTY_STREAMS;
    }
    D3D8SIM_LINE(M_SetStreamSource, hr, "%u, %s, %u", stream, object ? object->Id() : "NULL", stride);
    return hr;
}

HRESULT cDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
{
    HRESULT hr = CallLog().Enter(M_SetIndices);
    cIndexBuffer* object = buffer ? IndexBufferOf(buffer) : nullptr;
    if (hr == D3D_OK && object && object->Device() != this)
        hr = Fail(M_SetIndices, D3DERR_INVALIDCALL, "%s belongs to another device", object->Id());
    if (hr == D3D_OK && object && object->IsLost())
        hr = Fail(M_SetIndices, D3DERR_INVALIDCALL, "%s used after the device was lost", object->Id());
    if (hr == D3D_OK)
    {
        Hold(m_state.indices, object);
        // The base vertex is only stored here. DrawIndexedPrimitive adds it to the indices and
        // checks the result against the vertex buffer.
        m_state.baseVertex = baseVertex;
        m_state.dirty |= DIRTY_STREAMS;
    }
    D3D8SIM_LINE(M_SetIndices, hr, "%s, %u", object ? object->Id() : "NULL", baseVertex);
    return hr;
}

// Checks common to the four draw calls. On success elements is at least 1, which the callers rely
// on when they subtract 1 to find the last vertex.
HRESULT cDevice::CheckDraw(eMethod method, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* elements)
{
    // A lost device passes without a scene, because Lose closed it; the draw then ends quietly
    // before the backend.
    if (!m_bInScene && !m_bLost)
        return Fail(method, D3DERR_INVALIDCALL, "outside BeginScene and EndScene");
    uint64_t count = ElementCount(type, primitiveCount);
    // An unknown primitive type arrives here as count 0. The second test is needed for strips and
    // fans, where zero primitives would still give 1 or 2 elements.
    if (count == 0 || primitiveCount == 0 || count > 0xFFFFFFFFull)
        return Fail(method, D3DERR_INVALIDCALL, "%u primitives of type %u", primitiveCount, type);
    if (m_state.vertexShader == 0)
        return Fail(method, D3DERR_INVALIDCALL, "no vertex shader set");
    *elements = static_cast<UINT>(count);
    return D3D_OK;
}

// Last step of each draw: fills in the stage count and passes the snapshot on. The snapshot points
// to m_state and to buffer or caller memory, so it holds only for the duration of the call.
void cDevice::Dispatch(tDrawSnapshot& draw)
{
    int stages = 0;
    // Active stages end at the first one whose colour operation is disabled. If stages 0 and 2 are
    // enabled but 1 is not, the count is 1.
    while (stages < kMaxStages && m_state.stageStates[stages][D3DTSS_COLOROP] != D3DTOP_DISABLE)
        stages++;
    draw.stageCount = stages;
    m_nDraws++;
    m_pBackend->Draw(draw);
}

// Both calls that draw from the caller's memory end here: stream 0 and the indices are unbound, so
// a later draw from buffers has to set them again.
void cDevice::DrawUnbind()
{
    Hold(m_state.stream0, static_cast<cVertexBuffer*>(nullptr));
    Hold(m_state.indices, static_cast<cIndexBuffer*>(nullptr));
    m_state.stride0 = 0;
    m_state.baseVertex = 0;
    m_state.dirty |= DIRTY_STREAMS;
}

HRESULT cDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    HRESULT hr = CallLog().Enter(M_DrawPrimitive);
    UINT elements = 0;
    if (hr == D3D_OK)
        hr = CheckDraw(M_DrawPrimitive, type, primitiveCount, &elements);
    // Bytes needed per vertex, from the shader's declaration if there is one and otherwise from
    // the vertex format. The stride may be larger, with unused bytes between vertices.
    const uint32_t vertexSize =
        m_state.vertexProgram ? m_state.vertexProgram->StreamStride() : FvfSize(m_state.vertexShader);
    if (hr == D3D_OK && !m_state.stream0)
        hr = Fail(M_DrawPrimitive, D3DERR_INVALIDCALL, "no vertex buffer on stream 0");
    if (hr == D3D_OK && m_state.stride0 < vertexSize)
        hr = Fail(M_DrawPrimitive, D3DERR_INVALIDCALL, "stride %u below the vertex size %u", m_state.stride0,
                  vertexSize);
    // End of the last vertex in bytes; it needs its own size but not a full stride. Two triangles
    // as a list from vertex 4, with stride 32 and size 24, end at 9 * 32 + 24 = 312.
    if (hr == D3D_OK &&
        (static_cast<uint64_t>(startVertex) + elements - 1) * m_state.stride0 + vertexSize > m_state.stream0->Length())
        hr = Fail(M_DrawPrimitive, D3DERR_INVALIDCALL, "vertices %u to %u past the end of %s", startVertex,
                  startVertex + elements - 1, m_state.stream0->Id());
    if (hr == D3D_OK && !m_bLost)
    {
        tDrawSnapshot draw = {};
        draw.state = &m_state;
        draw.type = type;
        draw.primitiveCount = primitiveCount;
        draw.elementCount = elements;
        // Zero tells the backend that a vertex program describes the layout.
        draw.fvf = m_state.vertexProgram ? 0 : m_state.vertexShader;
        draw.stride = m_state.stride0;
        draw.vertexBuffer = m_state.stream0;
        draw.vertexData = m_state.stream0->Data();
        draw.firstVertex = startVertex;
        // Both ends are inclusive: start 4 with 6 elements gives 4 to 9.
        draw.minVertex = startVertex;
        draw.maxVertex = startVertex + elements - 1;
        Dispatch(draw);
    }
    D3D8SIM_LINE(M_DrawPrimitive, hr, "%s, %u, %u", PrimitiveName(type), startVertex, primitiveCount);
    return hr;
}

HRESULT cDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                      UINT primitiveCount)
{
    HRESULT hr = CallLog().Enter(M_DrawIndexedPrimitive);
    UINT elements = 0;
    // The caller's minIndex and vertexCount take no part in the checks; they appear only in the
    // log line.
    if (hr == D3D_OK)
        hr = CheckDraw(M_DrawIndexedPrimitive, type, primitiveCount, &elements);
    const uint32_t vertexSize =
        m_state.vertexProgram ? m_state.vertexProgram->StreamStride() : FvfSize(m_state.vertexShader);
    if (hr == D3D_OK && (!m_state.stream0 || !m_state.indices))
        hr = Fail(M_DrawIndexedPrimitive, D3DERR_INVALIDCALL, "no %s set",
                  m_state.stream0 ? "index buffer" : "vertex buffer on stream 0");
    if (hr == D3D_OK && m_state.stride0 < vertexSize)
        hr = Fail(M_DrawIndexedPrimitive, D3DERR_INVALIDCALL, "stride %u below the vertex size %u", m_state.stride0,
                  vertexSize);
    // Has to pass before IndexRange reads the index memory. The sum is widened, so a large start
    // index cannot wrap round.
    if (hr == D3D_OK && static_cast<uint64_t>(startIndex) + elements > m_state.indices->Count())
        hr = Fail(M_DrawIndexedPrimitive, D3DERR_INVALIDCALL, "indices %u to %u past the end of %s", startIndex,
                  startIndex + elements - 1, m_state.indices->Id());
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    if (hr == D3D_OK)
    {
        // MinIndex and NumVertices are hints: the indices themselves must
        // stay inside the bound vertex buffer.
        IndexRange(m_state.indices->Data() + 2 * static_cast<size_t>(startIndex), elements, &lo, &hi);
        // The highest index plus the base vertex is the last vertex read. Index 49 with base 100
        // and stride and size 32 needs 149 * 32 + 32 = 4800 bytes.
        uint64_t last = static_cast<uint64_t>(hi) + m_state.baseVertex;
        if (last * m_state.stride0 + vertexSize > m_state.stream0->Length())
            hr = Fail(M_DrawIndexedPrimitive, D3DERR_INVALIDCALL,
                      "index %u (base vertex %u) past the %u vertices of %s", hi, m_state.baseVertex,
                      m_state.stream0->Length() / m_state.stride0, m_state.stream0->Id());
    }
    if (hr == D3D_OK && !m_bLost)
    {
        tDrawSnapshot draw = {};
        draw.state = &m_state;
        draw.type = type;
        draw.primitiveCount = primitiveCount;
        draw.elementCount = elements;
        draw.fvf = m_state.vertexProgram ? 0 : m_state.vertexShader;
        draw.stride = m_state.stride0;
        draw.vertexBuffer = m_state.stream0;
        // The base vertex is already included in this pointer, so the indices and the range lo to
        // hi are relative to it and the backend must not add it again.
        draw.vertexData = m_state.stream0->Data() + static_cast<size_t>(m_state.baseVertex) * m_state.stride0;
        draw.indexBuffer = m_state.indices;
        // Counts in 16-bit indices and not in bytes, unlike the byte offset passed to IndexRange
        // above.
        draw.indexData = m_state.indices->Indices() + startIndex;
        draw.minVertex = lo;
        draw.maxVertex = hi;
        Dispatch(draw);
    }
    D3D8SIM_LINE(M_DrawIndexedPrimitive, hr, "%s, %u, %u, %u, %u", PrimitiveName(type), minIndex, vertexCount,
                 startIndex, primitiveCount);
    return hr;
}

HRESULT cDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                        const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    HRESULT hr = CallLog().Enter(M_DrawIndexedPrimitiveUP);
    UINT elements = 0;
    if (hr == D3D_OK)
        hr = CheckDraw(M_DrawIndexedPrimitiveUP, type, primitiveCount, &elements);
    const uint32_t vertexSize =
        m_state.vertexProgram ? m_state.vertexProgram->StreamStride() : FvfSize(m_state.vertexShader);
    // The stored stream and index buffer are not needed here, so their absence is no error; the
    // three arguments take their place.
    if (hr == D3D_OK && (!indices || !vertices || indexFormat != D3DFMT_INDEX16))
        hr = Fail(M_DrawIndexedPrimitiveUP, D3DERR_INVALIDCALL, "indices %p (format %u), vertices %p", indices,
                  indexFormat, vertices);
    if (hr == D3D_OK && stride < vertexSize)
        hr = Fail(M_DrawIndexedPrimitiveUP, D3DERR_INVALIDCALL, "stride %u below the vertex size %u", stride,
                  vertexSize);
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    if (hr == D3D_OK)
    {
        // The caller's memory holds vertices minIndex .. minIndex + vertexCount - 1.
        IndexRange(indices, elements, &lo, &hi);
        // With minIndex 10 and vertexCount 4, the indices 10 to 13 are accepted. The upper end is
        // computed in 64 bits, and a vertexCount of 0 refuses every index.
        if (lo < minIndex || static_cast<uint64_t>(hi) >= static_cast<uint64_t>(minIndex) + vertexCount)
            hr = Fail(M_DrawIndexedPrimitiveUP, D3DERR_INVALIDCALL, "indices %u to %u outside vertices %u to %u", lo,
                      hi, minIndex, minIndex + vertexCount - 1);
    }
    if (hr == D3D_OK && !m_bLost)
    {
        // The buffer pointers stay null, as the data comes straight from the caller and must
        // remain valid until Dispatch returns.
        tDrawSnapshot draw = {};
        draw.state = &m_state;
        draw.type = type;
        draw.primitiveCount = primitiveCount;
        draw.elementCount = elements;
        draw.fvf = m_state.vertexProgram ? 0 : m_state.vertexShader;
        draw.stride = stride;
        // Not moved by minIndex: index 10 means the eleventh vertex from this address.
        draw.vertexData = static_cast<const uint8_t*>(vertices);
        draw.indexData = static_cast<const uint16_t*>(indices);
        draw.minVertex = lo;
        draw.maxVertex = hi;
        Dispatch(draw);
    }
    // Runs after the draw, which still needed m_state, and also on a lost device, so the bindings
    // end up the same whether or not anything was drawn. A refused call keeps them.
    if (hr == D3D_OK)
        DrawUnbind();
    D3D8SIM_LINE(M_DrawIndexedPrimitiveUP, hr, "%s, %u, %u, %u, ...", PrimitiveName(type), minIndex, vertexCount,
                 primitiveCount);
    return hr;
}

HRESULT cDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    HRESULT hr = CallLog().Enter(M_DrawPrimitiveUP);
    UINT elements = 0;
    if (hr == D3D_OK)
        hr = CheckDraw(M_DrawPrimitiveUP, type, primitiveCount, &elements);
    const uint32_t vertexSize =
        m_state.vertexProgram ? m_state.vertexProgram->StreamStride() : FvfSize(m_state.vertexShader);
    if (hr == D3D_OK && !vertices)
        hr = Fail(M_DrawPrimitiveUP, D3DERR_INVALIDCALL, "no vertices");
    // The size of the caller's array is not known, so the stride is the only thing that can be
    // compared.
    if (hr == D3D_OK && stride < vertexSize)
        hr = Fail(M_DrawPrimitiveUP, D3DERR_INVALIDCALL, "stride %u below the vertex size %u", stride, vertexSize);
    if (hr == D3D_OK && !m_bLost)
    {
        tDrawSnapshot draw = {};
        draw.state = &m_state;
        draw.type = type;
        draw.primitiveCount = primitiveCount;
        draw.elementCount = elements;
        draw.fvf = m_state.vertexProgram ? 0 : m_state.vertexShader;
        draw.stride = stride;
        draw.vertexData = static_cast<const uint8_t*>(vertices);
        draw.minVertex = 0;
        // The vertices are used in order from 0: a fan of 4 triangles has 6 elements and so ends
        // at vertex 5.
        draw.maxVertex = elements - 1;
        Dispatch(draw);
    }
    // Same rule as for the indexed variant: a successful call unbinds the stream and the indices,
    // even though this one used no indices.
    if (hr == D3D_OK)
        DrawUnbind();
    D3D8SIM_LINE(M_DrawPrimitiveUP, hr, "%s, %u, ..., %u", PrimitiveName(type), primitiveCount, stride);
    return hr;
}

}   // namespace d3d8sim
