// Direct3D object: adapters, modes and format queries as configured, and
// device creation rules.
#include "test_d3d8_support.h"

namespace {

// Tests of the Direct3D object itself. Configure must run before Direct3DCreate8 in a test that
// wants the two special adapters; tests that leave it out see the single default one.
class cAdapterTest : public cD3D8Test
{
protected:
    // Two adapters: a configured one, and one whose caps cannot be read.
    void Configure()
    {
        // Starting from the default adapter keeps the values not set here, such as the desktop
        // mode and the caps.
        sim::tAdapter a = sim::DefaultAdapter();
        a.description = "Configured board";
        // The position in this list is the index that EnumAdapterModes takes.
        a.modes = {{640, 480, 60, D3DFMT_R5G6B5}, {640, 480, 85, D3DFMT_R5G6B5}, {800, 600, 75, D3DFMT_X8R8G8B8}};
        a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_DXT1, D3DFMT_V8U8};
        a.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
        // Pairs of a colour format and the depth format that may be used with it. D16 and D24S8
        // are both supported, but each fits just one of the two colour formats.
        a.depthMatches = {{D3DFMT_X8R8G8B8, D3DFMT_D24S8}, {D3DFMT_R5G6B5, D3DFMT_D16}};
        a.multiSamples = {D3DMULTISAMPLE_2_SAMPLES};
        sim::tAdapter broken = sim::DefaultAdapter();
        broken.capsFail = true;
        // The order gives the adapter numbers: 0 is the configured one, 1 the one whose caps fail.
        sim::SetAdapters({a, broken});
    }
};

TEST_F(cAdapterTest, ConfiguredAdapterAnswersEveryQuery)
{
    Configure();
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);

    D3DADAPTER_IDENTIFIER8 id;
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Configured board");
    D3DCAPS8 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);
    // The mask removes the upper marker bits of the version word and leaves 0x101, version 1.1.
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFF, 0x101u);
    // A failing HRESULT is negative, so this accepts whichever error code is returned.
    EXPECT_LT(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), 0);   // skipped by the engine
    EXPECT_EQ(d3d->GetDeviceCaps(0, 2, &caps), D3DERR_INVALIDCALL);   // only HAL

    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    // The desktop mode comes from the default adapter and is not one of the three listed modes:
    // the two settings are independent.
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(d3d->GetAdapterModeCount(0), 3u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 85u);
    // Three modes have the indices 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(d3d->EnumAdapterModes(0, 3, &mode), D3DERR_INVALIDCALL);
    // An adapter number that does not exist gives a count of 0, since this call has no error code
    // to return.
    EXPECT_EQ(d3d->GetAdapterModeCount(5), 0u);

    // The usage selects the list that is asked: plain textures go by textureFormats and depth
    // surfaces by depthFormats. R5G6B5 is therefore refused as a texture although display modes
    // use it.
    struct
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT result;
    } formats[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3D_OK},          // a bump format, configured
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
    };
    for (const auto& f : formats)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, f.usage, f.type, f.format), f.result)
            << "format " << f.format << " usage " << f.usage;

    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    // D16 is a supported depth format, but it is paired with R5G6B5 only, so support alone is not
    // enough for a match.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);
    // A back buffer may add alpha to a display format of the same layout, but a 32-bit back buffer
    // on a 16-bit display is refused.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    // No multisampling is accepted although the configured list does not name it; the other types
    // have to be listed.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES),
              D3DERR_NOTAVAILABLE);
    // Release returns the references that remain, so 0 shows that the queries left none behind.
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(cAdapterTest, DefaultAdapterOffersNoMultisamplingNoBumpAndFourStages)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);
    // Both bump operations must be missing, so the two bits are tested together and the result has
    // to be 0.
    EXPECT_EQ(caps.TextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE), 0u);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BLENDTEXTUREALPHA);
    EXPECT_FALSE(caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA);
    EXPECT_EQ(d3d->GetAdapterModeCount(0), 6u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8),
              D3DERR_NOTAVAILABLE);
    // The compressed formats and the 24-bit one are asked for as cube textures here, a resource
    // type the table in the test above does not cover.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_R8G8B8})
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_CUBETEXTURE, f), D3D_OK);
    d3d->Release();
}

TEST_F(cAdapterTest, NoDirect3DAndWrongVersionGiveNull)
{
    // A version number other than D3D_SDK_VERSION is refused even though Direct3D is present.
    EXPECT_EQ(Direct3DCreate8(120), nullptr);
    sim::SetNoDirect3D(true);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
}

TEST_F(cAdapterTest, CreateDeviceRefusesWhatTheAdapterCannotDo)
{
    Configure();
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    // Each entry changes the valid settings prepared in the loop below, and its text is printed
    // when the wrong result comes back.
    struct
    {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD&);
    } cases[] = {
        {"full screen mode not listed", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.Windowed = FALSE; }},
        {"full screen refresh not offered",
         [](D3DPRESENT_PARAMETERS& p, DWORD&) {
             // Size, format and depth format all fit a listed mode, so the rate is the one thing
             // left to refuse: 640 x 480 is offered at 60 and 85 Hz, not at 100.
             p.Windowed = FALSE, p.BackBufferWidth = 640, p.BackBufferHeight = 480;
             p.BackBufferFormat = D3DFMT_R5G6B5, p.AutoDepthStencilFormat = D3DFMT_D16;
             p.FullScreen_RefreshRateInHz = 100;
         }},
        {"depth that does not match", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.AutoDepthStencilFormat = D3DFMT_D16; }},
        {"multisampling with copy", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES; }},
        {"two kinds of vertex processing", [](D3DPRESENT_PARAMETERS&, DWORD& b) { b = 0xA4; }},
        {"no window", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.hDeviceWindow = nullptr; }},
        {"R5G6B5 back buffer on the desktop", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_R5G6B5; }},
    };
    for (const auto& c : cases)
    {
        D3DPRESENT_PARAMETERS pp = Windowed();
        // The configured adapter pairs the desktop's colour format with D24S8, so without a change
        // from the table the depth format would be accepted.
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // The vertex processing case replaces this with 0xA4, which is 0x84 with the bit 0x20
        // added, and so asks for two kinds at once.
        DWORD behaviour = 0x84;
        c.change(pp, behaviour);
        IDirect3DDevice8* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, behaviour, &pp, &device), D3DERR_INVALIDCALL)
            << c.what;
        // A refused call must leave the caller's pointer null.
        EXPECT_EQ(device, nullptr);
    }
    // A full-screen mode that is listed works, and the device reports it.
    D3DPRESENT_PARAMETERS pp = Windowed(640, 480);
    // Together with the 640 x 480 size above, these values match the second configured mode, and
    // D16 is the depth format paired with R5G6B5.
    pp.Windowed = FALSE;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.FullScreen_RefreshRateInHz = 85;
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), 0x84, &pp, &device), D3D_OK) << Messages();
    D3DDISPLAYMODE mode;
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.RefreshRate, 85u);
    IDirect3DSwapChain8* chain = nullptr;
    // A windowed chain without a depth buffer, so that the full-screen device is the reason for
    // the refusal.
    D3DPRESENT_PARAMETERS extra = Windowed(32, 32, false);
    EXPECT_EQ(device->CreateAdditionalSwapChain(&extra, &chain), D3DERR_INVALIDCALL);   // full screen
    // The device goes first because it holds a reference to the Direct3D object; after that the
    // last Release gives 0.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(cAdapterTest, InjectedCreateDeviceFailureHitsTheKthCall)
{
    // The count starts at 1, so the second of the three calls below fails and the third works
    // again.
    sim::FailCall("CreateDevice", 2, D3DERR_NOTAVAILABLE);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    HRESULT results[3];
    for (HRESULT& r : results)
    {
        D3DPRESENT_PARAMETERS pp = Windowed();
        IDirect3DDevice8* device = nullptr;
        r = d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), 0x84, &pp, &device);
        // Each device is released before the next attempt, so the calls do not differ in how many
        // devices are alive. The failed call leaves the pointer null and has nothing to release.
        if (device)
            device->Release();
    }
    EXPECT_EQ(results[0], D3D_OK);
    EXPECT_EQ(results[1], D3DERR_NOTAVAILABLE);
    EXPECT_EQ(results[2], D3D_OK);
    // The call that was made to fail is counted like the others.
    EXPECT_EQ(sim::CallCount("CreateDevice"), 3u);
    d3d->Release();
}

TEST_F(cAdapterTest, DeviceKeepsTheDirect3DObjectAndASecondDeviceIsReported)
{
    MakeDevice();
    // The device holds the Direct3D object, as Direct3D does.
    EXPECT_EQ(m_d3d->Release(), 1u);
    // The test has given up its own reference, so the fixture's pointer must not be used for
    // another Release.
    m_d3d = nullptr;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Windowed();
    IDirect3DDevice8* second = nullptr;
    // A second device is not refused: creation succeeds, and the log names the first device as
    // still existing.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), 0x84, &pp, &second), D3D_OK);
    EXPECT_TRUE(Logged(std::string("CreateDevice: ") + sim::ObjectId(m_device) + " still exists")) << Messages();
    second->Release();
    d3d->Release();
}

}   // namespace
