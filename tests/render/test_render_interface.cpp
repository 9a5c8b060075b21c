// The render interface: checking and repairing configurations, the "r_"
// console variables and their limits, making the renderer, applying
// changes in place or through a device reset (with its snapshot, and the
// null renderer when the renderer cannot be made again), and the order in
// which the render services are made and deleted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render_interface_support.h"

namespace {

// A valid full-screen configuration of adapter 1 of the synthetic machine.
tRenderCfg FullScreen32()
{
    // Only the adapter and the display depth differ from the built-in configuration, so the size
    // stays 640 x 480 and the mode full screen. The tests that need a configuration the machine
    // accepts unchanged start from this one.
    tRenderCfg cfg;
    cRenderInterface::GetDefaultCfg(cfg);
    cfg.nAdapter = 1;
    cfg.nDisplayBpp = 32;
    return cfg;
}

// Compares raw bytes, so every field counts, nReserved included. A field that CheckCfg fails to
// write shows up as a difference, because its output is filled with a pattern first.
bool Same(const tRenderCfg& a, const tRenderCfg& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// Only used in failure messages, next to Same, which cannot say which field differs. All 21 fields
// are printed; at 11 characters for the longest 32-bit number they take 231 characters plus the
// labels, which fits the buffer, and snprintf would cut a longer text rather than overrun it.
std::string Describe(const tRenderCfg& c)
{
    char text[512];
    snprintf(text, sizeof(text),
             "api %d adapter %d %dx%d win %d disp %d z %d tex %d triple %d filter %d scale %d gamma %d/%d/%d "
             "shadow %d/%d aa %d pp %d res %d dither %d spec %d",
             c.nApi, c.nAdapter, c.nWidth, c.nHeight, c.bWindowed, c.nDisplayBpp, c.nZBufferBpp, c.nTextureBpp,
             c.bTripleBuffer, c.nTextureFilter, c.nTextureScale, c.nGamma, c.nBrightness, c.nContrast, c.nShadowType,
             c.nShadowMapRes, c.nAntialias, c.bPostProcess, c.nReserved, c.bDithering, c.bSpecular);
    return text;
}

const char kWarning[] = "Warning on fileds (adjusted):";

// Three shaders of a script, one with a colour of its own; "a.tga" and "c.tga" must exist.
const char kShaderScript[] =
    "function C() BeginShader() BeginStage() Texture('c.tga') EndStage() EndShader() end\n"
    "function A()\n"
    "  BeginShader()\n"
    "  BeginStage() Texture('a.tga') ColorGen(SHADER_CUSTOM) MaterialDiffuse(1, 0.5, 0.25, 0.125) EndStage()\n"
    "  EndShader()\n"
    "end\n";

// Adds files on disk to the common fixture, for the shader script whose textures must be found
// when its shaders load.
class cRenderConfigTest : public cRenderInterfaceTest
{
protected:
    // Writes a small file into the test's folder.
    void WriteFile(const char* name, const char* text)
    {
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        // A fatal assertion returns from this helper only. The calling test runs on without the
        // file, although it is already marked as failed.
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

// Without Direct3D.
class cRenderNoDirect3DTest : public cRenderInterfaceTest
{
protected:
    // A virtual function reaches this override only once the object is fully constructed, so the
    // base fixture has to ask during its set-up, not in its constructor.
    bool NoDirect3D() const override { return true; }
};

}   // namespace

// Each row changes a copy of the valid configuration, and the loop compares the return value, the
// last error and every byte of the output. Three outcomes are told apart: accepted as it is,
// repaired field by field with a warning naming the groups, or replaced as a whole by the built-in
// configuration when the API, adapter, mode or display depth does not exist.
TEST_F(cRenderConfigTest, CheckCfgRepairsWhatTheHardwareCannotDo)
{
    tRenderCfg builtIn;
    cRenderInterface::GetDefaultCfg(builtIn);
    struct
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(tRenderCfg&);
        // 0 does not mean that out differs from in: the row "window of any size" returns 0 with
        // the display warning, yet its output equals what was asked.
        int result;
        const char* error;              // the last error afterwards; null: left as it was
        bool toBuiltIn;                 // out is the built-in configuration
        // Applied to a copy of what was asked, so a field the lambda does not name must come
        // through untouched. The repaired size depends on the sizes listed for the depth: 1000 x
        // 700 becomes 1024 x 768 at 32 bits but 800 x 600 at 16 bits.
        void (*repair)(tRenderCfg&);    // otherwise: what changes from in to out (null: nothing)
    } cases[] = {
        {"valid full screen", [](tRenderCfg&) {}, 1, nullptr, false, nullptr},
        {"null renderer unchecked", [](tRenderCfg& c) { c.nApi = 0, c.nWidth = 1, c.nShadowType = 9; }, 1, nullptr,
         false, nullptr},
        {"api 4 unchecked", [](tRenderCfg& c) { c.nApi = 4, c.nDisplayBpp = 8; }, 1, nullptr, false, nullptr},
        {"api 2", [](tRenderCfg& c) { c.nApi = 2; }, 0, "Api not found", true, nullptr},
        {"api 3", [](tRenderCfg& c) { c.nApi = 3; }, 0, "Api not found", true, nullptr},
        {"adapter whose caps fail", [](tRenderCfg& c) { c.nAdapter = 0; }, 0, "Apapter not found", true, nullptr},
        {"no such mode", [](tRenderCfg& c) { c.bWindowed = 2; }, 0, "Mode not found", true, nullptr},
        {"24-bit display", [](tRenderCfg& c) { c.nDisplayBpp = 24; }, 0, "Display not found", true, nullptr},
        {"window takes the desktop depth", [](tRenderCfg& c) { c.bWindowed = 1, c.nDisplayBpp = 16; }, 0,
         "Warning on fileds (adjusted):display ", false, [](tRenderCfg& o) { o.nDisplayBpp = 32; }},
        {"window of any size", [](tRenderCfg& c) { c.bWindowed = 1, c.nWidth = 1000, c.nHeight = 700; }, 0,
         "Warning on fileds (adjusted):display ", false, nullptr},
        {"1000 x 700: the middle of four sizes", [](tRenderCfg& c) { c.nWidth = 1000, c.nHeight = 700; }, 0,
         "Warning on fileds (adjusted):Resolution ", false, [](tRenderCfg& o) { o.nWidth = 1024, o.nHeight = 768; }},
        {"1000 x 700: the second of two sizes",
         [](tRenderCfg& c) { c.nWidth = 1000, c.nHeight = 700, c.nDisplayBpp = 16; }, 0,
         "Warning on fileds (adjusted):Resolution ", false, [](tRenderCfg& o) { o.nWidth = 800, o.nHeight = 600; }},
        {"gamma 60 where only Off exists", [](tRenderCfg& c) { c.bWindowed = 1, c.nGamma = 60; }, 0,
         "Warning on fileds (adjusted):display Gamma ", false,
         [](tRenderCfg& o) { o.nDisplayBpp = 32, o.nGamma = o.nBrightness = o.nContrast = 50; }},
        {"brightness 40 where On exists", [](tRenderCfg& c) { c.nBrightness = 40; }, 1, nullptr, false, nullptr},
        {"shadow maps of 100 texels", [](tRenderCfg& c) { c.nShadowType = 3, c.nShadowMapRes = 100; }, 0,
         "Warning on fileds (adjusted):ShadowMapRes ", false, [](tRenderCfg& o) { o.nShadowMapRes = 64; }},
        {"shadow maps of 128 texels", [](tRenderCfg& c) { c.nShadowType = 2, c.nShadowMapRes = 128; }, 1, nullptr,
         false, nullptr},
        {"simple shadows ignore the resolution", [](tRenderCfg& c) { c.nShadowMapRes = 100; }, 1, nullptr, false,
         nullptr},
        {"shadow type 5", [](tRenderCfg& c) { c.nShadowType = 5; }, 0, "Warning on fileds (adjusted):ShadowType ",
         false, [](tRenderCfg& o) { o.nShadowType = 1; }},
        {"4x anti-aliasing", [](tRenderCfg& c) { c.nAntialias = 2; }, 0, "Warning on fileds (adjusted):AntiAliasing ",
         false, [](tRenderCfg& o) { o.nAntialias = 0; }},
        {"2x anti-aliasing", [](tRenderCfg& c) { c.nAntialias = 1; }, 1, nullptr, false, nullptr},
        {"post-processing on a 16-bit display", [](tRenderCfg& c) { c.nDisplayBpp = 16, c.bPostProcess = 1; }, 0,
         "Warning on fileds (adjusted):PostProcessing ", false, [](tRenderCfg& o) { o.bPostProcess = 0; }},
        {"post-processing on a 32-bit display", [](tRenderCfg& c) { c.bPostProcess = 1; }, 1, nullptr, false, nullptr},
        {"32-bit depth on a 16-bit display", [](tRenderCfg& c) { c.nDisplayBpp = 16, c.nZBufferBpp = 32; }, 0,
         "Warning on fileds (adjusted):ZBuffer ", false, [](tRenderCfg& o) { o.nZBufferBpp = 16; }},
        {"24-bit textures", [](tRenderCfg& c) { c.nTextureBpp = 24; }, 0, "Warning on fileds (adjusted):TextureBpp ",
         false, [](tRenderCfg& o) { o.nTextureBpp = 16; }},
        {"everything at once in a window",
         [](tRenderCfg& c) {
             // One fault per group, to fix the order of the names in the warning. Shadow type 2 is
             // valid, so ShadowType is missing from the text while ShadowMapRes is there. Contrast
             // 0 alone is enough to raise Gamma, since a window offers no gamma control.
             c.bWindowed = 1, c.bTripleBuffer = 1, c.nContrast = 0, c.nZBufferBpp = 24, c.nTextureBpp = 8,
             c.nShadowType = 2, c.nShadowMapRes = 32, c.nAntialias = 4;
         },
         0, "Warning on fileds (adjusted):display TripleBuffer Gamma ZBuffer TextureBpp ShadowMapRes AntiAliasing ",
         false,
         [](tRenderCfg& o) {
             // Gamma and brightness already hold 50, so only contrast needs to go back. Width,
             // height and shadow type are expected unchanged.
             o.nDisplayBpp = 32, o.bTripleBuffer = 0, o.nContrast = 50, o.nZBufferBpp = 16, o.nTextureBpp = 16,
             o.nShadowMapRes = 64, o.nAntialias = 0;
         }},
    };
    for (const auto& c : cases)
    {
        tRenderCfg in = FullScreen32();
        c.change(in);
        // CheckCfg may write to its input, so the request is kept apart for building the expected
        // values below.
        const tRenderCfg asked = in;
        // A marker in the last error: the rows without an error text expect to find it again,
        // which shows that a successful check does not clear or replace the message.
        renderInterface->PostError("before");
        tRenderCfg out;
        // Filled with a byte pattern so that a field left unwritten cannot match by luck.
        memset(&out, 0x5A, sizeof(out));
        EXPECT_EQ(renderInterface->CheckCfg(in, out), c.result) << c.name;
        EXPECT_STREQ(renderInterface->GetLastError(), c.error ? c.error : "before") << c.name;
        tRenderCfg expected = c.toBuiltIn ? builtIn : asked;
        if (c.repair)
            c.repair(expected);
        EXPECT_TRUE(Same(out, expected)) << c.name << "\n  out      " << Describe(out) << "\n  expected "
                                         << Describe(expected);
        // In a window the caller's display depth becomes the desktop's too; nothing else of in changes.
        tRenderCfg in2 = asked;
        // The display depth is only written back once the window node of a usable adapter has been
        // reached. For a window asked with 16 bits, in.nDisplayBpp turns from 16 to 32, while a
        // width of 1000 stays as it is; the rows refused at the API, adapter or mode leave in
        // alone.
        if (asked.bWindowed == 1 && asked.nApi == 1 && asked.nAdapter == 1)
            in2.nDisplayBpp = 32;
        EXPECT_TRUE(Same(in, in2)) << c.name << ": " << Describe(in);
        // The short form gives the same answer.
        tRenderCfg again = asked;
        EXPECT_EQ(renderInterface->CheckCfg(again), c.result) << c.name;
    }
}

// Uses the CheckCfg overload that takes a tree, so the description can be built by hand with one
// node missing at a time. A missing node is a broken description, not a value to repair, and each
// has its own message.
TEST_F(cRenderConfigTest, CheckCfgReportsACorruptedTree)
{
    // A tree of one display node holding exactly what the configuration asks for, less one node.
    const char* const nodes[] = {"Triplebuffer", "Gamma", "Resolutions", "ZbufferBpp", "TextureBpp", "ShadowType",
                                 "AntiAliasing"};
    // Same order as nodes, since both are indexed by skip. The texts cannot be derived from the
    // node names, as the spellings differ: "Resolutions" and "Resolution", "ZbufferBpp" and
    // "ZBuffer", "AntiAliasing" and "AntiAlias".
    const char* const messages[] = {"Triplebuffer not found (RenderDescription is corrupted)",
                                    "Gamma not found (RenderDescription is corrupted)",
                                    "Resolution not found (RenderDescription is corrupted)",
                                    "ZBuffer not found (RenderDescription is corrupted)",
                                    "TextureBpp not found (RenderDescription is corrupted)",
                                    "ShadowType not found (RenderDescription is corrupted)",
                                    "AntiAlias not found (RenderDescription is corrupted)"};
    tRenderCfg cfg;
    cRenderInterface::GetDefaultCfg(cfg);   // adapter 0, 640 x 480 full screen, 16 bit
    // Round -1 skips nothing and proves that the complete tree is accepted; without it, the
    // failures of rounds 0 to 6 could come from a mistake in the tree itself.
    for (int skip = -1; skip < 7; ++skip)
    {
        cRenderItemDesc root;
        // The values along the path are what the configuration asks for at each level: API 1,
        // adapter 0, full screen 0, display depth 16. A mismatch here would end in one of the "not
        // found" errors of the upper levels before any of the seven nodes is looked at.
        cRenderItemDesc* display = root.Add(1, "DirectX")->Add(0, "Board")->Add(0, "FullScreen")->Add(16, "16 bit");
        // Parallel to nodes. The third entry is only a placeholder, because a resolution is added
        // as a width, height and refresh rate below. The 0 under Gamma is not a level: the
        // configuration asks for 50 and still passes.
        const int values[] = {0, 0, 0, 16, 16, 1, 0};
        for (int n = 0; n < 7; ++n)
        {
            if (n == skip)
                continue;
            cRenderItemDesc* node = display->Add(nodes[n]);
            if (n == 2)
                node->Add(tRenderItemValue{{640, 480, 60}}, "640 x 480");
            else
                node->Add(values[n], "value");
        }
        tRenderCfg in = cfg, out;
        // Cleared so that the complete tree can be seen to post nothing, and no message is carried
        // over from the round before.
        renderInterface->PostError("");
        const int result = renderInterface->CheckCfg(in, &root, out);
        if (skip < 0)
        {
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(renderInterface->GetLastError(), "");
            continue;
        }
        EXPECT_EQ(result, 0) << nodes[skip];
        EXPECT_STREQ(renderInterface->GetLastError(), messages[skip]);
    }
}

// With no API below the root, every lookup fails at the first level. The fallback is then the null
// renderer, not the built-in Direct3D configuration that the same error leads to on a machine that
// has Direct3D.
TEST_F(cRenderNoDirect3DTest, WithoutDirect3DTheTreeIsTheRootAndTheNullRendererServes)
{
    cRenderItemDesc* root = renderInterface->GetRenderDesc();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetDesc(), "Brisel Render");
    EXPECT_EQ(root->GetSize(), 0);
    EXPECT_EQ(renderInterface->GatherHardwareInfo(root), 0);
    EXPECT_EQ(renderInterface->GetDesktopFormat(), PF_X8R8G8B8) << "the defaults stay";
    EXPECT_EQ(renderInterface->GetDesktopRes().nWidth, 640);

    tRenderCfg cfg;
    cRenderInterface::GetDefaultCfg(cfg);
    tRenderCfg out;
    EXPECT_EQ(renderInterface->CheckCfg(cfg, out), 0);
    EXPECT_STREQ(renderInterface->GetLastError(), "Api not found");
    EXPECT_EQ(out.nApi, 0) << "not even Direct3D exists: the null renderer";

    // The configuration still asks for API 1 here, as CheckCfg wrote its repair to out.
    // CreateRender repairs it itself and succeeds with the null renderer, so a repaired
    // configuration is not a failure.
    EXPECT_EQ(renderInterface->CreateRender(nullptr, cfg), 1);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(cfg.nApi, 0) << "the caller's configuration is repaired";
    EXPECT_EQ(renderInterface->GetConfig().nApi, 0);
}

TEST_F(cRenderConfigTest, ConsoleVariablesKeepTheirLimits)
{
    // Saved values replayed before the variables are registered keep their
    // value but are brought inside the limits by the registration.
    Console("addvar r_width int; r_width = 100; addvar r_api int; r_api = 7; addvar r_gamma int; r_gamma = 70");
    // Registration meets variables that exist already: 100 is raised to the minimum 320, 7 is
    // lowered to 4, and 70 lies inside the limits and survives. Replacing them with the defaults
    // instead would lose the user's saved settings.
    renderInterface->RegisterConsole(console);
    EXPECT_EQ(Var("r_width"), 320);
    EXPECT_EQ(Var("r_api"), 4);
    EXPECT_EQ(Var("r_gamma"), 70);
    ASSERT_NE(console->FindSlot("r_apply"), nullptr);
    ASSERT_NE(console->FindSlot("r_default"), nullptr);

    // The console's defaults are not the built-in configuration.
    Console("r_default");
    tRenderCfg fromConsole = {};
    // A value nothing else produces, so it can only survive if GetConsoleConfig does not write the
    // field.
    fromConsole.nReserved = 12345;
    renderInterface->GetConsoleConfig(fromConsole);
    tRenderCfg builtIn;
    cRenderInterface::GetDefaultCfg(builtIn);
    EXPECT_EQ(fromConsole.bWindowed, 1);
    EXPECT_EQ(builtIn.bWindowed, 0);
    EXPECT_EQ(fromConsole.nShadowMapRes, 64);
    EXPECT_EQ(builtIn.nShadowMapRes, 256);
    EXPECT_EQ(fromConsole.nReserved, 12345) << "the field without a variable is left alone";
    // The three fields known to differ are copied over, then the whole structures are compared.
    // That proves the remaining console defaults equal the built-in ones, and a new difference in
    // either set makes this fail.
    tRenderCfg rest = fromConsole;
    rest.bWindowed = builtIn.bWindowed;
    rest.nShadowMapRes = builtIn.nShadowMapRes;
    rest.nReserved = builtIn.nReserved;
    EXPECT_TRUE(Same(rest, builtIn)) << Describe(fromConsole);

    // Values at and beyond the limits.
    struct
    {
        const char* line;
        // A pointer to member lets one loop read a different field for each row.
        int32_t tRenderCfg::*field;
        int value;
    } cases[] = {
        {"r_api -1", &tRenderCfg::nApi, 0},           {"r_api 9", &tRenderCfg::nApi, 4},
        {"r_api 4", &tRenderCfg::nApi, 4},            {"r_adapter 2", &tRenderCfg::nAdapter, 1},
        {"r_adapter -3", &tRenderCfg::nAdapter, 0},   {"r_width 319", &tRenderCfg::nWidth, 320},
        {"r_width 4096", &tRenderCfg::nWidth, 4096},  {"r_height 0", &tRenderCfg::nHeight, 200},
        {"r_windowed 2", &tRenderCfg::bWindowed, 1},  {"r_displaybpp 8", &tRenderCfg::nDisplayBpp, 16},
        {"r_displaybpp 24", &tRenderCfg::nDisplayBpp, 24},   // inside the limits: CheckCfg's to repair
        {"r_zbufferbpp 64", &tRenderCfg::nZBufferBpp, 32},   {"r_texturebpp 15", &tRenderCfg::nTextureBpp, 16},
        {"r_triplebuffer 5", &tRenderCfg::bTripleBuffer, 1}, {"r_texfilter 5", &tRenderCfg::nTextureFilter, 4},
        {"r_texturescale 5", &tRenderCfg::nTextureScale, 10}, {"r_texturescale 101", &tRenderCfg::nTextureScale, 100},
        {"r_gamma -1", &tRenderCfg::nGamma, 0},       {"r_gamma 100", &tRenderCfg::nGamma, 100},
        {"r_brightness -101", &tRenderCfg::nBrightness, -100}, {"r_brightness 101", &tRenderCfg::nBrightness, 100},
        {"r_contrast 1000", &tRenderCfg::nContrast, 100},    {"r_shadow 4", &tRenderCfg::nShadowType, 3},
        {"r_shadowmapres 31", &tRenderCfg::nShadowMapRes, 32}, {"r_shadowmapres 257", &tRenderCfg::nShadowMapRes, 256},
        {"r_antialias 5", &tRenderCfg::nAntialias, 4},       {"r_postprocess 2", &tRenderCfg::bPostProcess, 1},
        {"r_dithering -1", &tRenderCfg::bDithering, 0},      {"r_specular 3", &tRenderCfg::bSpecular, 1},
    };
    // The variables are not reset between rows, so each row looks only at its own field.
    for (const auto& c : cases)
    {
        Console(c.line);
        tRenderCfg cfg = fromConsole;
        renderInterface->GetConsoleConfig(cfg);
        EXPECT_EQ(cfg.*c.field, c.value) << c.line;
    }

    // A variable removed by a console line is not read any more; the field keeps what it had.
    Console("delvar r_width");
    tRenderCfg cfg = fromConsole;
    // Differs from both the default 640 and the 4096 last given to r_width, so it remains only if
    // the deleted variable is really not read.
    cfg.nWidth = 777;
    renderInterface->GetConsoleConfig(cfg);
    EXPECT_EQ(cfg.nWidth, 777);

    // r_width is already gone at this point, so unregistering has to cope with a variable that no
    // longer exists.
    renderInterface->UnregisterConsole();
    for (const char* name : {"r_api", "r_specular", "r_texturescale", "r_apply", "r_default"})
        EXPECT_EQ(console->FindSlot(name), nullptr) << name;
}

TEST_F(cRenderConfigTest, DefaultThenApplyRunsTheConsoleDefaults)
{
    renderInterface->RegisterConsole(console);
    Console("r_api 0");
    // Without a configuration argument the console variables are used, here giving the null
    // renderer.
    ASSERT_EQ(renderInterface->CreateRender(nullptr), 1);
    Console("r_width 1024; r_windowed 0; r_gamma 70; r_shadow 3; r_texfilter 4; r_specular 0");
    // Resets the variables only. The running configuration follows when r_apply is executed, so
    // the two differ in between: the variable r_api is 1 while API 0 runs.
    Console("r_default");
    EXPECT_EQ(Var("r_width"), 640);
    EXPECT_EQ(Var("r_windowed"), 1);
    EXPECT_EQ(Var("r_gamma"), 50);
    EXPECT_EQ(Var("r_api"), 1);
    EXPECT_EQ(renderInterface->GetConfig().nApi, 0) << "nothing is applied yet";

    // r_default has put r_api back to 1, so it is set to 0 again to stay with the null renderer.
    Console("r_api 0; r_apply");
    tRenderCfg expected;
    cRenderInterface::GetDefaultCfg(expected);
    expected.nApi = 0;
    expected.bWindowed = 1;
    expected.nShadowMapRes = 64;
    EXPECT_TRUE(Same(renderInterface->GetConfig(), expected)) << Describe(renderInterface->GetConfig());
}

// The renderer's frame counter tells the two ways apart: it keeps counting when a change is
// applied in place and starts at 0 again when a reset makes a new renderer. The light engine's
// load count shows whether the shadow maps were loaded again.
TEST_F(cRenderConfigTest, ChangesApplyInPlaceOrThroughAResetThatKeepsEveryResource)
{
    WriteFile("a.tga", "tga");
    WriteFile("c.tga", "tga");
    renderInterface->RegisterConsole(console);
    Console("r_api 0; r_shadow 2; r_shadowmapres 128");
    ASSERT_EQ(renderInterface->CreateRender(nullptr), 1);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(lightEngine->GetLoadedResolution(), 128);
    EXPECT_EQ(lightEngine->GetLoadCalls(), 1);
    EXPECT_EQ(renderInterface->GetPostProcessingTexture(), -1);

    // A light map in the first texture slot, a shader with a colour of its
    // own behind a hole, and one stream-data instance.
    unsigned pixels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    const int light = textureManager->LoadLightMap(pixels, 2, 2);
    // Slot 0 matters later: a post-processing texture made before the textures are restored would
    // take this very slot and the light map's handle would point at the wrong texture.
    ASSERT_EQ(light, 0);
    const std::string lightName = textureManager->GetTexture(light)->GetName();
    ASSERT_EQ(shaderManager->ExecuteBuffer(kShaderScript), 1);
    const int c = shaderManager->LoadShader("C");
    const int a = shaderManager->LoadShader("A");
    // C is loaded first and then deleted, which leaves an empty slot just before A. A restore that
    // packed the shaders together would move A down to c and break the handle held here.
    shaderManager->DeleteShader(c);
    ASSERT_EQ(a, c + 1) << "the shadow-map shaders came first";
    // Alpha comes first. The 0.75 appears nowhere in the script, so finding it after a reset
    // proves that the changed colour was restored and not merely the script's own colour loaded
    // again.
    shaderManager->SetDiffuse(a, 0, 0.75f, 0.5f, 0.25f, 1.0f);
    cRSD* stream = rsdManager->InstanceStreamData("RSDRigidXBOX");
    ASSERT_NE(stream, nullptr);
    // Two frames bring the counter to 2, so that a new renderer's 0 can be recognised.
    render->EndFrame(1);
    render->EndFrame(1);

    // Checks that handles held by callers stay valid: same slots, same name, the empty slot still
    // empty. An ASSERT in here leaves only the lambda, not the test.
    auto resourcesCameBack = [&](const char* step) {
        cTexture* map = textureManager->GetTexture(light);
        ASSERT_NE(map, nullptr) << step;
        EXPECT_EQ(lightName, map->GetName()) << step;
        // The texture refers to the caller's own pixel array, so that array has to stay alive for
        // as long as the texture may be restored from it.
        EXPECT_EQ(map->GetMemoryLoadSource(), pixels) << step;
        EXPECT_STREQ(shaderManager->GetShaderName(a), "A") << step;
        EXPECT_EQ(shaderManager->GetShader(c), nullptr) << step;
        float alpha = 0, red = 0, green = 0, blue = 0;
        shaderManager->GetDiffuse(a, 0, alpha, red, green, blue);
        EXPECT_EQ(alpha, 0.75f) << step;
        EXPECT_EQ(blue, 1.0f) << step;
        ASSERT_EQ(rsdManager->GetNumInstances(), 1) << step;
        // The very same object must come back, not an equal copy, since the pointer is still held
        // outside the manager.
        EXPECT_EQ(rsdManager->GetInstance(0), stream) << step;
    };

    // Filters, gamma and a move between the two shadow-map types are applied in place.
    for (const char* line : {"r_texfilter 4; r_apply", "r_gamma 70; r_apply", "r_shadow 3; r_apply",
                             "r_texturescale 50; r_apply"})
    {
        // The lines build on each other, as the variables keep their values. Moving from shadow
        // type 2 to 3 keeps the resolution of 128, so nothing has to be loaded again.
        Console(line);
        EXPECT_EQ(render->GetCurrentFrame(), 2u) << line << ": no reset";
        EXPECT_EQ(lightEngine->GetLoadCalls(), 1) << line;
    }
    EXPECT_EQ(renderInterface->GetConfig().nTextureFilter, 4);
    EXPECT_EQ(renderInterface->GetConfig().nShadowType, 3);
    EXPECT_FLOAT_EQ(textureManager->GetScale(), 0.5f);

    // Post-processing needs a new device. Its texture is made after the
    // snapshot came back, so it cannot take the light map's slot.
    Console("r_postprocess 1; r_apply");
    EXPECT_EQ(render->GetCurrentFrame(), 0u) << "a new renderer";
    resourcesCameBack("post-processing");
    const int post = renderInterface->GetPostProcessingTexture();
    ASSERT_GE(post, 0);
    EXPECT_NE(post, light);
    EXPECT_STREQ(textureManager->GetTexture(post)->GetName(), "ENGINERENDERTARGETTEXTURE");
    // Masked with 3 and compared with 3, so both flag bits must be set; testing for non-zero would
    // accept one alone.
    EXPECT_EQ(textureManager->GetTexture(post)->GetFlags() & 3u, 3u) << "a target with alpha";
    EXPECT_EQ(lightEngine->GetLoadCalls(), 2);
    EXPECT_EQ(lightEngine->GetLoadedResolution(), 128);
    EXPECT_FLOAT_EQ(textureManager->GetScale(), 0.5f);
    EXPECT_EQ(renderInterface->GetSnapshotPartSize(0), 0) << "the snapshot is gone";

    // So does a new size.
    render->EndFrame(1);
    Console("r_width 800; r_apply");
    EXPECT_EQ(render->GetCurrentFrame(), 0u);
    EXPECT_EQ(renderInterface->GetConfig().nWidth, 800);
    resourcesCameBack("width");
    // The post-processing texture is made again with each new device and follows the new width.
    EXPECT_EQ(textureManager->GetTexture(renderInterface->GetPostProcessingTexture())->GetWidth(), 800);

    rsdManager->DeleteStreamData(stream);
    shaderManager->DeleteShader(a);
}

// Covers two failures with different results: a first creation that fails returns 0 and leaves
// render null, while a reset that fails ends with the null renderer in place, because the
// resources already loaded need a renderer to go back to.
TEST_F(cRenderConfigTest, ARendererThatCannotBeMadeLeavesTheNullRendererWithEverythingRestored)
{
    WriteFile("a.tga", "tga");
    WriteFile("c.tga", "tga");
    renderInterface->RegisterConsole(console);
    // A Direct3D configuration the machine runs, but Direct3D is gone since
    // the tree was gathered: no Direct3D renderer can be made.
    sim::SetNoDirect3D(true);
    Console("r_api 1; r_adapter 1; r_windowed 0; r_width 640; r_height 480; r_displaybpp 32");
    EXPECT_EQ(renderInterface->CreateRender(nullptr), 0);
    EXPECT_EQ(render, nullptr);
    EXPECT_STREQ(renderInterface->GetLastError(), "Could not create render.");
    EXPECT_NE(LogText().find("Render params: api 1"), std::string::npos) << "the parameters are traced";

    // The host falls back to the null renderer.
    Console("r_api 0");
    ASSERT_EQ(renderInterface->CreateRender(nullptr), 1);
    unsigned pixels[4] = {1, 2, 3, 4};
    const int light = textureManager->LoadLightMap(pixels, 2, 2);
    ASSERT_EQ(shaderManager->ExecuteBuffer(kShaderScript), 1);
    const int a = shaderManager->LoadShader("A");
    shaderManager->SetDiffuse(a, 0, 0.75f, 0.5f, 0.25f, 1.0f);

    // The failed creation above posted the same text, so it is cleared to make sure the message
    // found below comes from the reset.
    renderInterface->PostError("");
    Console("r_api 1; r_apply");
    ASSERT_NE(render, nullptr) << "never null after a reset";
    EXPECT_EQ(renderInterface->GetConfig().nApi, 0) << "the configuration says what runs";
    // Only the API field is changed to match the fallback; the adapter that was asked for stays.
    EXPECT_EQ(renderInterface->GetConfig().nAdapter, 1);
    EXPECT_STREQ(renderInterface->GetLastError(), "Could not create render.");
    ASSERT_NE(textureManager->GetTexture(light), nullptr);
    EXPECT_EQ(textureManager->GetTexture(light)->GetMemoryLoadSource(), pixels);
    EXPECT_STREQ(shaderManager->GetShaderName(a), "A");
    float alpha = 0, red = 0, green = 0, blue = 0;
    shaderManager->GetDiffuse(a, 0, alpha, red, green, blue);
    EXPECT_EQ(red, 0.5f);
    shaderManager->DeleteShader(a);
}

TEST_F(cRenderConfigTest, SmallContracts)
{
    // The last error keeps at most 255 characters.
    const std::string longText(300, 'x');
    renderInterface->PostError(longText.c_str());
    EXPECT_EQ(strlen(renderInterface->GetLastError()), 255u);
    renderInterface->PostError(nullptr);
    EXPECT_STREQ(renderInterface->GetLastError(), "");

    // Device parameters by API: 1 from Direct3D, 0 only the API field, others untouched.
    tRenderCfg cfg = FullScreen32();
    tRenderParam p;
    // Every byte becomes 0x11, so an untouched 32-bit field reads 0x11111111. That is how the API
    // 0 case below shows that the adapter was not written.
    memset(&p, 0x11, sizeof(p));
    renderInterface->GetRenderParam(cfg, p);
    EXPECT_EQ(p.nApi, 1);
    EXPECT_EQ(p.pfBackBuffer, PF_A8R8G8B8);
    // The configuration has no refresh rate of its own; this one comes from the display mode.
    EXPECT_EQ(p.nRefreshRate, 85);
    cfg.nApi = 0;
    memset(&p, 0x11, sizeof(p));
    renderInterface->GetRenderParam(cfg, p);
    EXPECT_EQ(p.nApi, 0);
    EXPECT_EQ(p.nAdapter, 0x11111111);
    cfg.nApi = 4;
    renderInterface->GetRenderParam(cfg, p);
    EXPECT_EQ(p.nApi, 0);

    EXPECT_EQ(renderInterface->GetDisplayMode(), 0);
    EXPECT_STREQ(cRenderInterface::GetPostProcessingTextureName(), "ENGINERENDERTARGETTEXTURE");
    // A configuration applied before any renderer exists is only kept.
    tRenderCfg next = FullScreen32();
    next.nApi = 0;
    next.nWidth = 900;
    // With no renderer there is nothing to reset, so this succeeds and render stays null.
    EXPECT_EQ(renderInterface->SetConfig(next), 1);
    EXPECT_EQ(render, nullptr);
    EXPECT_EQ(renderInterface->GetConfig().nWidth, 900);
    EXPECT_EQ(renderInterface->GetConfig().nReserved, 64) << "the unused field keeps the current value";
}

namespace {

// Which render services exist while one of them is destroyed.
std::vector<std::string> g_destroyed;

// Reads the global pointers, so a service counts as alive until its global is cleared, whatever
// the state of the object.
std::string Alive(const char* name)
{
    std::string s = name;
    s += ":";
    if (modelManager)
        s += " model";
    if (lightEngine)
        s += " light";
    if (shaderManager)
        s += " shader";
    if (textureManager)
        s += " texture";
    if (renderPipelineManager)
        s += " pipeline";
    if (rsdManager)
        s += " rsd";
    if (renderInterface)
        s += " interface";
    return s;
}

// Stands in for a real service and notes the moment of its destruction. The base needs a virtual
// destructor, since the object is deleted through a pointer to the base.
template <class tBase>
class cRecordedService : public tBase
{
public:
    // Keeps the pointer without copying the text, so the name must outlive the service; the test
    // passes string literals.
    explicit cRecordedService(const char* name) : m_szName(name) {}
    // Runs before the base destructor. The expected lists never contain the dying service's own
    // name, which means its global must already be null at this point: "light:" is followed by
    // shader, not by light.
    ~cRecordedService() override { g_destroyed.push_back(Alive(m_szName)); }
    const char* m_szName;
};

// Takes the global by reference so that the shutdown code finds the recording object in its place.
// The plain service is deleted first and leaves no entry, as only the replacement records.
template <class tBase>
void Replace(tBase*& global, const char* name)
{
    quietsdelete(global);
    global = snew<cRecordedService<tBase>>(name);
}

}   // namespace

TEST_F(cRenderConfigTest, ServicesAreMadeInOrderAndDeletedInReverseByTheShutdownList)
{
    for (const void* service : {static_cast<const void*>(renderInterface), static_cast<const void*>(rsdManager),
                                static_cast<const void*>(renderPipelineManager),
                                static_cast<const void*>(shaderManager), static_cast<const void*>(textureManager),
                                static_cast<const void*>(lightEngine), static_cast<const void*>(modelManager)})
        EXPECT_NE(service, nullptr);

    Replace(renderInterface, "interface");
    Replace(rsdManager, "rsd");
    Replace(renderPipelineManager, "pipeline");
    Replace(shaderManager, "shader");
    Replace(textureManager, "texture");
    Replace(lightEngine, "light");
    Replace(modelManager, "model");
    // Runs the registered shutdown functions now, while the test can still look at the result.
    cDebugSystem::CallShutdownFunctions();
    EXPECT_NE(LogText().find("call 'DoneRenderInterface'"), std::string::npos);
    // Each row has one service fewer than the row before: model goes first with six others alive,
    // interface last with none. A service that uses another in its destructor can rely on those
    // made before it.
    const std::vector<std::string> expected = {
        "model: light shader texture pipeline rsd interface", "light: shader texture pipeline rsd interface",
        "shader: texture pipeline rsd interface",             "texture: pipeline rsd interface",
        "pipeline: rsd interface",                            "rsd: interface",
        "interface:",
    };
    EXPECT_EQ(g_destroyed, expected);
    // The globals are cleared as well as the objects deleted, so later code that tests them sees
    // null and not a dangling pointer.
    EXPECT_EQ(renderInterface, nullptr);
    EXPECT_EQ(modelManager, nullptr);
}
