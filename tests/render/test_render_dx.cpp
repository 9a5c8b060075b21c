// The Direct3D side of the render interface: the description tree gathered
// from the stand-in's adapters, the device parameters of a configuration,
// the format pickers and the value tables with their reverse lookups.
#include <gtest/gtest.h>

#include <initializer_list>

#include "render/render_dx_gather.h"
#include "render/render_dx_tables.h"
#include "render_interface_support.h"

namespace {

class cRenderDXTest : public cLogTest
{
protected:
    void TearDown() override
    {
        sim::ResetConfig();
        cLogTest::TearDown();
    }

    // A configuration of adapter 1 of the synthetic machine.
    static tRenderCfg Cfg(int windowed, int width, int height, int display, int zbuffer, int texture)
    {
        tRenderCfg cfg;
        cRenderInterface::GetDefaultCfg(cfg);
        cfg.nAdapter = 1;
        cfg.bWindowed = windowed;
        cfg.nWidth = width;
        cfg.nHeight = height;
        cfg.nDisplayBpp = display;
        cfg.nZBufferBpp = zbuffer;
        cfg.nTextureBpp = texture;
        return cfg;
    }
};

// Lines of a display node's children (the display node at depth 4).
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* line : lines)
        s += std::string(10, ' ') + line + "\n";
    return s;
}

// "ZbufferBpp" to the end of a display node.
std::string DisplayTail(bool z32, bool postProcessing)
{
    std::string s = Lines({"ZbufferBpp [4]", "  16 bit [16]"});
    if (z32)
        s += Lines({"  32 bit [32]"});
    s += Lines({"TextureBpp [5]", "  16 bit [16]", "  32 bit [32]", "ShadowType [6]", "  None [0]", "  Simple [1]",
                "  ShadowMap [2]", "    Low [64]", "    Med [128]", "    Hi [256]", "  ShadowMapModel [3]",
                "    Low [64]", "    Med [128]", "    Hi [256]", "AntiAliasing [7]", "  None [0]", "  2x [1]"});
    if (postProcessing)
        s += Lines({"PostProcessing [1]"});
    return s;
}

// "Triplebuffer" to "TextureFilter": "On" children in full screen only.
std::string DisplayHead(bool fullScreen)
{
    std::string s = Lines({"Triplebuffer [0]", "  Off [0]"});
    if (fullScreen)
        s += Lines({"  On [1]"});
    s += Lines({"Gamma [1]", "  Off [0]"});
    if (fullScreen)
        s += Lines({"  On [1]"});
    return s + Lines({"TextureFilter [2]", "  None [0]", "  Point [1]", "  Bilinear [2]"});
}

const std::string kSizes32 = Lines({"Resolutions [3]", "  640 x 480 [640 480 85]", "  800 x 600 [800 600 75]",
                                     "  1024 x 768 [1024 768 60]", "  1280 x 1024 [1280 1024 60]"});

}   // namespace

TEST_F(cRenderDXTest, GatheredTreeHoldsExactlyWhatTheAdaptersOffer)
{
    ConfigureSyntheticMachine();
    cRenderItemDesc root;
    root.Set("Brisel Render");
    _tRenderPixelFormat desktop = PF_UNKNOWN;
    tRenderRes desktopRes = {0, 0, 7};
    cRenderInterface::DXGatherInfo(&root, desktop, desktopRes);

    // The desktop is that of adapter 0, whose caps fail: only the caps decide the tree.
    EXPECT_EQ(desktop, PF_X8R8G8B8);
    EXPECT_EQ(desktopRes.nWidth, 1024);
    EXPECT_EQ(desktopRes.nHeight, 768);
    EXPECT_EQ(desktopRes.nRefreshRate, 0);

    const std::string expected = std::string("Brisel Render [0]\n"
                                             "  DirectX [1]\n"
                                             "    Synthetic board [1]\n"
                                             "      FullScreen [0]\n"
                                             "        16 bit [16]\n") +
                                 DisplayHead(true) +
                                 Lines({"Resolutions [3]", "  640 x 480 [640 480 85]", "  800 x 600 [800 600 60]"}) +
                                 DisplayTail(false, false) + "        32 bit [32]\n" + DisplayHead(true) + kSizes32 +
                                 DisplayTail(true, true) + "      Windowed [1]\n" + "        32 bit [32]\n" +
                                 DisplayHead(false) + kSizes32 + DisplayTail(true, true);
    EXPECT_EQ(DumpTree(&root), expected);
}

namespace {

// What DXGetParam chose, field by field.
struct tChosen
{
    int width, height, refresh;
    _tRenderPixelFormat back, depth, texture, textureAlpha, target, targetAlpha, targetDepth, targetAlphaDepth,
        cube, cubeAlpha, cubeTarget, cubeTargetAlpha, envBump, lumEnvBump;
};

tChosen Chosen(const tRenderParam& p)
{
    return {p.nWidth,         p.nHeight,        p.nRefreshRate,       p.pfBackBuffer,      p.pfDepth,
            p.pfTexture,      p.pfTextureAlpha, p.pfTarget,           p.pfTargetAlpha,     p.pfTargetDepth,
            p.pfTargetAlphaDepth, p.pfCube,     p.pfCubeAlpha,        p.pfCubeTarget,      p.pfCubeTargetAlpha,
            p.pfEnvBump,      p.pfLumEnvBump};
}

bool operator==(const tChosen& a, const tChosen& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

std::ostream& operator<<(std::ostream& os, const tChosen& c)
{
    os << c.width << "x" << c.height << "@" << c.refresh;
    for (_tRenderPixelFormat f : {c.back, c.depth, c.texture, c.textureAlpha, c.target, c.targetAlpha, c.targetDepth,
                                  c.targetAlphaDepth, c.cube, c.cubeAlpha, c.cubeTarget, c.cubeTargetAlpha, c.envBump,
                                  c.lumEnvBump})
        os << " " << GetDesc(f);
    return os;
}

}   // namespace

TEST_F(cRenderDXTest, DeviceParametersFollowTheConfigurationAndTheAdapter)
{
    const _tRenderPixelFormat U = PF_UNKNOWN, A8 = PF_A8R8G8B8, X8 = PF_X8R8G8B8, R565 = PF_R5G6B5,
                              A4 = PF_A4R4G4B4, D24 = PF_D24S8, D16 = PF_D16, V8 = PF_V8U8;
    struct
    {
        const char* name;
        tRenderCfg cfg;
        bool alphaBackBuffer;
        tChosen expected;
    } cases[] = {
        // Highest refresh rate of the mode; A8R8G8B8 back buffer on the 32-bit display; 16-bit textures;
        // no 16-bit target with alpha, so the target with alpha is taken at any depth; the plain target's
        // depth falls back to any depth (D24S8 does not go with R5G6B5).
        {"full screen 32/32/16", Cfg(0, 640, 480, 32, 32, 16), true,
         {640, 480, 85, A8, D24, R565, A4, R565, A8, D16, D24, R565, U, R565, A8, V8, U}},
        // 32-bit textures; no 32-bit plain target, so the target with alpha serves for both.
        {"full screen 32/32/32", Cfg(0, 640, 480, 32, 32, 32), true,
         {640, 480, 85, A8, D24, X8, A8, A8, A8, D24, D24, X8, U, A8, A8, V8, U}},
        // A 16-bit display: an R5G6B5 back buffer and only D16 matches it (the
        // target with alpha finds D24S8 at any depth).
        {"full screen 16/16/16", Cfg(0, 640, 480, 16, 16, 16), true,
         {640, 480, 85, R565, D16, R565, A4, R565, A8, D16, D24, R565, U, R565, A8, V8, U}},
        {"full screen 16/32: no depth candidate", Cfg(0, 640, 480, 16, 32, 16), true,
         {640, 480, 85, R565, U, R565, A4, R565, A8, D16, D24, R565, U, R565, A8, V8, U}},
        // A window: the desktop's format, at most the desktop's size, no refresh rate.
        {"window larger than the desktop", Cfg(1, 2000, 1500, 16, 32, 16), true,
         {1024, 768, 0, A8, D24, R565, A4, R565, A8, D16, D24, R565, U, R565, A8, V8, U}},
        {"window without alpha back buffers", Cfg(1, 800, 600, 16, 32, 16), false,
         {800, 600, 0, X8, D24, R565, A4, R565, A8, D16, D24, R565, U, R565, A8, V8, U}},
        // A size no mode has: no display format, so nothing is accepted.
        {"full screen without such a mode", Cfg(0, 1000, 700, 32, 16, 16), true,
         {1000, 700, 0, U, U, U, U, U, U, U, U, U, U, U, U, U, U}},
    };
    for (const auto& c : cases)
    {
        sim::tAdapter broken = sim::DefaultAdapter();
        broken.capsFail = true;
        sim::tAdapter synthetic = SyntheticAdapter();
        synthetic.alphaBackBuffer = c.alphaBackBuffer;
        sim::SetAdapters({broken, synthetic});
        tRenderParam p;
        memset(&p, 0x5A, sizeof(p));
        DXGetParam(c.cfg, p, PF_X8R8G8B8, 1024, 768);
        EXPECT_EQ(Chosen(p), c.expected) << c.name;
        EXPECT_EQ(p.nApi, 1) << c.name;
        EXPECT_EQ(p.nAdapter, 1) << c.name;
        EXPECT_EQ(p.bWindowed, c.cfg.bWindowed) << c.name;
        EXPECT_EQ(p.nTextureFilter, RENDER_FILTER_BILINEAR) << c.name;
        EXPECT_EQ(p.nEffectiveTextureFilter, RENDER_FILTER_BILINEAR) << c.name;
        EXPECT_EQ(p.nGamma, 50) << c.name;
        EXPECT_EQ(p.bSpecular, 1) << c.name;
    }
}

TEST_F(cRenderDXTest, EffectiveFilterIsLoweredToWhatCubeFilteringOffers)
{
    const DWORD kLinear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    const DWORD kAniso = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC;
    struct
    {
        int configured;
        DWORD cubeCaps;
        tRenderTFilter effective;
    } cases[] = {
        {4, kAniso | kLinear | D3DPTFILTERCAPS_MIPFLINEAR, RENDER_FILTER_ANISOTROPIC},
        {4, kLinear | D3DPTFILTERCAPS_MIPFLINEAR, RENDER_FILTER_TRILINEAR},
        {4, kLinear | D3DPTFILTERCAPS_MIPFPOINT, RENDER_FILTER_BILINEAR},
        {4, kAniso | D3DPTFILTERCAPS_MIPFPOINT, RENDER_FILTER_POINT},
        {4, 0, RENDER_FILTER_POINT},
        {3, kLinear | D3DPTFILTERCAPS_MIPFLINEAR, RENDER_FILTER_TRILINEAR},
        {2, 0, RENDER_FILTER_POINT},
        {1, 0, RENDER_FILTER_POINT},
        {0, 0, RENDER_FILTER_NONE},
    };
    for (const auto& c : cases)
    {
        sim::tAdapter a = SyntheticAdapter();
        a.caps.CubeTextureFilterCaps = c.cubeCaps;
        sim::SetAdapters({a});
        tRenderCfg cfg = Cfg(1, 640, 480, 32, 16, 16);
        cfg.nAdapter = 0;
        cfg.nTextureFilter = c.configured;
        tRenderParam p = {};
        DXGetParam(cfg, p, PF_X8R8G8B8, 1024, 768);
        EXPECT_EQ(p.nTextureFilter, c.configured) << "the configured filter stays";
        EXPECT_EQ(p.nEffectiveTextureFilter, c.effective) << c.configured << " on caps 0x" << std::hex << c.cubeCaps;
    }
}

TEST_F(cRenderDXTest, PickersChooseByDepthAlphaAndOrder)
{
    sim::tAdapter a = SyntheticAdapter();
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                        D3DFMT_X8L8V8U8, D3DFMT_L6V5U5};
    sim::SetAdapters({a});
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    struct
    {
        int depth;
        _tRenderPixelFormat presetPlain, plain, alpha;
    } cases[] = {
        {16, PF_UNKNOWN, PF_R5G6B5, PF_A4R4G4B4},     // A4R4G4B4 has more alpha than A1R5G5B5
        {32, PF_UNKNOWN, PF_X8R8G8B8, PF_A8R8G8B8},
        {0, PF_UNKNOWN, PF_X8R8G8B8, PF_A8R8G8B8},    // any depth: the first plain, the most alpha
        {32, PF_R5G6B5, PF_R5G6B5, PF_A8R8G8B8},      // a plain format already chosen stays
        {24, PF_UNKNOWN, PF_UNKNOWN, PF_UNKNOWN},
    };
    for (const auto& c : cases)
    {
        _tRenderPixelFormat plain = c.presetPlain, alpha = PF_D16;
        DXGetTexture(plain, alpha, c.depth, d3d, D3DFMT_X8R8G8B8, 0);
        EXPECT_EQ(plain, c.plain) << c.depth;
        EXPECT_EQ(alpha, c.alpha) << c.depth;
    }

    // Depth formats in the order of preference, of a depth or any, matching the target.
    _tRenderPixelFormat z = PF_D16;
    DXGetTextureZ(z, 0, d3d, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0);
    EXPECT_EQ(z, PF_D24S8);
    DXGetTextureZ(z, 16, d3d, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0);
    EXPECT_EQ(z, PF_D16);
    DXGetTextureZ(z, 16, d3d, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(z, PF_UNKNOWN) << "D16 does not go with A8R8G8B8";

    // The luminance bump format prefers X8L8V8U8; V8U8 is not offered here.
    _tRenderPixelFormat env = PF_D16, lum = PF_D16;
    DXGetTextureLumEnvBum(env, lum, d3d, D3DFMT_X8R8G8B8, 0);
    EXPECT_EQ(env, PF_UNKNOWN);
    EXPECT_EQ(lum, PF_X8L8V8U8);
    d3d->Release();
}

TEST_F(cRenderDXTest, ValueTablesAndTheirReverseLookups)
{
    // Pixel formats 1 to 27 are Direct3D's of the same name; 28 to 37 have none.
    const D3DFORMAT direct3d[28] = {0,  21, 22, 23, 25, 26, 29, 27, 41, 60, 61, 62, 63, 64, 65, 67,
                                    D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5,
                                    70, 71, 73, 75, 80, 77, 79};
    for (int i = 0; i < PF_COUNT; ++i)
    {
        const D3DFORMAT expected = i < 28 ? direct3d[i] : 0;
        EXPECT_EQ(g_DXPixelFormat[i], expected) << i;
        EXPECT_EQ(GetRenderFormat(g_DXPixelFormat[i]), i < 28 ? i : 0) << i;
    }
    EXPECT_EQ(GetRenderFormat(D3DFORMAT(12345)), PF_UNKNOWN);
    EXPECT_EQ(DXGetBpp(D3DFMT_DXT1), 0) << "formats without a depth count as 0";
    EXPECT_EQ(DXGetBpp(D3DFMT_D24S8), 32);

    // Entries of the other tables and the first-match and fallback rules.
    EXPECT_EQ(g_DXOperation[SHADER_ADD], D3DTOP_ADD);
    EXPECT_EQ(g_DXOperation[SHADER_LUMENVBUMP], D3DTOP_BUMPENVMAPLUMINANCE);
    EXPECT_EQ(GetRenderFormat(D3DTOP_DISABLE), SHADER_REPLACE) << "the first of the two DISABLE entries";
    EXPECT_EQ(GetRenderFormat(D3DTOP_MODULATE2X), SHADER_DETAILOP);
    EXPECT_EQ(GetRenderFormat(D3DTOP_SELECTARG1), SHADER_NO_OPERATION) << "unknown operation: 9";
    EXPECT_EQ(g_DXBlend[SHADER_DESTCOLOR], D3DBLEND_DESTCOLOR);
    EXPECT_EQ(g_DXBlend[9], D3DBLEND_INVDESTALPHA);
    EXPECT_EQ(GetRenderFormat(D3DBLEND_DESTALPHA), 8);
    EXPECT_EQ(GetRenderFormat(D3DBLEND(99)), SHADER_ZERO);
    EXPECT_EQ(g_DXCull[1][SHADER_CW], D3DCULL_CCW) << "row 1 is mirrored";
    EXPECT_EQ(GetRenderFormat(D3DCULL_CCW), SHADER_CCW) << "row 0 only";
    EXPECT_EQ(GetRenderFormat(D3DCULL(7)), SHADER_NONE);
    EXPECT_EQ(GetRenderFormat(D3DCMP_ALWAYS), SHADER_ALWAYS);
    EXPECT_EQ(GetRenderFormat(D3DCMP_LESSEQUAL), SHADER_LESSEQUAL);
    EXPECT_EQ(GetRenderFormat(D3DCMPFUNC(42)), SHADER_ALWAYS) << "unknown compare function: 7";
    EXPECT_EQ(GetRenderFormat(D3DMULTISAMPLE_4_SAMPLES), RENDER_AALIAS_4X);
    EXPECT_EQ(GetRenderFormat(D3DMULTISAMPLE_TYPE(3)), RENDER_AALIAS_NONE);
    EXPECT_EQ(RenderGetFormat(D3DTADDRESS_CLAMP), SHADER_CLAMP);
    EXPECT_EQ(RenderGetFormat(D3DTEXTUREADDRESS(9)), SHADER_WRAP);
    EXPECT_EQ(g_DXVertexShader[RENDER_VERTEX_BMESH4BONE], 0x111Cu);
    EXPECT_EQ(g_DXVertexShader[RENDER_VERTEX_PRELITBSP], 0x252u);
    for (int b = 0; b < RENDER_BUFFER_COUNT; ++b)
        EXPECT_EQ(g_DXBufferVertexShader[b], g_RenderBuffer2Vertex[b] == RENDER_VERTEX_NONE
                                                 ? 0u
                                                 : g_DXVertexShader[g_RenderBuffer2Vertex[b]])
            << b;
    for (int f = 0; f < RENDER_DX_FILTERS; ++f)
        EXPECT_EQ(GetRenderFormat(g_DXFilter[f]), f);
    EXPECT_EQ(GetRenderFormat(tRenderDXTFilter{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE}), RENDER_FILTER_NONE)
        << "all three are compared";
}
