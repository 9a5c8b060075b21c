// The Direct3D renderer on the stand-in's recording backend: the renderer
// the render interface makes for "r_api" 1, its device, capabilities and
// targets, frames and lost devices, the device state cache, resets,
// suspend and restore, gamma and the front-buffer captures.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/application.h"
#include "io/lua_layer.h"
#include "platform/d3d8/device.h"
#include "platform/date_time.h"
#include "platform/window.h"
#include "render/render_dx.h"
#include "render/render_dx_shader.h"
#include "render/render_screenshot.h"
#include "render_interface_support.h"

namespace {

// Reaches the protected steps of Init.
class cRenderDXProbe : public cRenderDX
{
public:
    using cRenderDX::GetPresParams;
};

// Reads in 64 KB chunks until fread returns 0. A file that cannot be opened gives the same empty
// vector as an empty file, and tTga::Load then refuses it by size.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

// A 32-bit TGA file read back: its header and the pixel at (x, y) from the top.
struct tTga
{
    tTargaHeader header = {};
    std::vector<uint8_t> bytes;
    bool Load(const std::string& path)
    {
        bytes = ReadBytes(path);
        // The size is checked before the header is parsed, so ReadTgaHeader is not handed a buffer
        // shorter than a header.
        if (bytes.size() < TGA_HEADER_SIZE)
            return false;
        ReadTgaHeader(bytes.data(), header);
        // The size has to match exactly: 640 x 480 needs 1228800 bytes after the header. A 24-bit
        // picture or bytes after the pixels therefore count as a failed load. The cast makes the
        // product a size_t instead of an int.
        return bytes.size() == TGA_HEADER_SIZE + size_t(header.width) * header.height * 4;
    }
    // Does no range check: call it only after Load returned true, with x and y inside the header's
    // width and height.
    uint32_t Pixel(int x, int y) const
    {
        // Without the top-down flag the first row in the file is the bottom one, so in a 480-row
        // picture y 0 reads row 479.
        const int row = (header.descriptor & TGA_DESC_TOP_DOWN) ? y : header.height - 1 - y;
        const uint8_t* p = bytes.data() + TGA_HEADER_SIZE + (size_t(row) * header.width + x) * 4;
        // TGA stores blue, green, red, alpha. Joined low byte first they give 0xAARRGGBB, the form
        // of the colour given to BeginFrame: the bytes CC 66 33 FF read back as 0xFF3366CC.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

// Kept outside the callback because DrawShotFrame ignores its argument. A test sets it before the
// capture that calls the callback.
unsigned g_nShotColour = 0;

// The screenshot callback: one frame of the colour, presented.
void DrawShotFrame(void*)
{
    render->BeginFrame(g_nShotColour);
    // The 1 makes EndFrame present as well. The capture reads the front buffer, so a frame that
    // was only drawn would not be in the picture.
    render->EndFrame(1);
}

// Adds the recording backend and two windows to the render interface fixture. Each test makes its
// own renderer through Make, since several have to arrange failures or settings before the device
// exists.
class cRenderDXDeviceTest : public cRenderInterfaceTest
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already chosen in the environment. It is set before
        // any window is created.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        cRenderInterfaceTest::SetUp();
        sim::SetBackend("record");
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "RenderDXTest";
        RegisterClassA(&windowClass);
        // A popup has no border, so the client area is 200 x 100. That differs from the 640 x 480
        // of Make, which lets a test see that the renderer resized the window.
        m_window = CreateWindowExA(0, "RenderDXTest", "dx", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                   nullptr);
        // Its 160 x 120 client area is the size expected of a target that is created without a
        // size of its own.
        m_second = CreateWindowExA(0, "RenderDXTest", "second", WS_POPUP, 0, 0, 160, 120, nullptr, nullptr, nullptr,
                                   nullptr);
        cApplication::m_hWnd = m_window;
        renderInterface->RegisterConsole(console);
    }
    void TearDown() override
    {
        // The renderer goes before the windows, because its device presents into m_window. The
        // leak report below is only meaningful once the device has ended.
        if (renderInterface)
            renderInterface->DestroyRender();
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty report.
        EXPECT_TRUE(sim::LastLeakReport().empty()) << sim::LastLeakReport().front();
        // The callback is registered on the class, not on one renderer, so it would carry over
        // into the next test. The failing-capture test relies on starting without one.
        cRender::RegisterScreenShotCallBack(nullptr);
        cApplication::m_hWnd = nullptr;
        DestroyWindow(m_window);
        DestroyWindow(m_second);
        // A window class can be unregistered only after its last window is destroyed, hence the
        // order.
        UnregisterClassA("RenderDXTest", nullptr);
        cRenderInterfaceTest::TearDown();
    }

    // A Direct3D renderer of adapter 1 (windowed 640 x 480, 32-bit display
    // and depth unless the lines say otherwise); 1 when made.
    int Make(const char* lines = "")
    {
        // These settings are written on each call, so a second Make in the same test returns to a
        // window even if the first asked for full screen. Settings not named here, such as
        // r_gamma, are left as they were.
        Console("r_api 1; r_adapter 1; r_windowed 1; r_width 640; r_height 480; r_displaybpp 32; r_zbufferbpp 32");
        // The extra lines come second so that they override the defaults. The pointer is
        // dereferenced, so pass an empty string, not null, for no extra lines.
        if (*lines)
            Console(lines);
        return renderInterface->CreateRender(m_window);
    }
    void WriteTextFile(const char* name, const char* text)
    {
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        // In a helper, ASSERT_NE leaves only the helper: the test is marked failed but its next
        // line still runs.
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    // The cast is unchecked. It holds only while the global renderer is one made for "r_api" 1,
    // which Make asks for.
    static cRenderDX* DX() { return static_cast<cRenderDX*>(render); }
    // Read anew on each use, because r_apply and RenderRestore replace the device and a kept
    // pointer would be stale.
    static IDirect3DDevice8* Device() { return cRenderDX::m_d3dd; }
    // Tests subtract an earlier reading instead of expecting an absolute count, since making the
    // renderer already issues calls.
    static uint64_t Calls(const char* method) { return sim::CallCount(method); }

    HWND m_window = nullptr;
    HWND m_second = nullptr;
};

}   // namespace

TEST_F(cRenderDXDeviceTest, MadeForApiOneWithTheBackBufferCapabilitiesAndFrames)
{
    ASSERT_EQ(Make(), 1) << renderInterface->GetLastError();
    ASSERT_NE(Device(), nullptr);
    EXPECT_STREQ(sim::DeviceBackendName(Device()), "record");

    // Target 0 and z-buffer 0 are the device's back buffer and depth surface.
    ASSERT_EQ(render->GetTargetsCount(), 1);
    const cRenderTarget& back = render->GetTarget(0);
    EXPECT_EQ(back.m_nKind, 0);
    // The pointers themselves are compared: target 0 must refer to the device's own surfaces, not
    // to others of the same size.
    EXPECT_EQ(back.m_pColor, sim::RenderTarget(Device()));
    EXPECT_EQ(back.m_pDepth, sim::DepthStencil(Device()));
    EXPECT_EQ(back.m_nWidth, 640);
    EXPECT_EQ(back.m_nHeight, 480);
    EXPECT_EQ(back.m_hWnd, m_window);
    EXPECT_TRUE(render->GetTarget() == back) << "the back buffer is the current target";
    EXPECT_EQ(render->GetZBufferCount(), 1);
    EXPECT_EQ(render->GetZBuffer(0), back.m_pDepth);
    EXPECT_EQ(render->GetZBufferRecord(0)->m_nFormat, PF_D24S8);
    EXPECT_EQ(DX()->GetResolution().nWidth, 1024) << "the desktop's mode in a window";

    // The capabilities of the synthetic adapter (hardware T&L, POW2 and cube
    // maps without mips, bump mapping on two stages, no DXT formats).
    const tRenderCapability& c = render->GetCapability();
    struct
    {
        const char* name;
        int value, expected;
    } caps[] = {
        {"tnl", c.bTnl, 1},
        {"kind 0", c.bBufferKind[0], 1},
        {"kind 5", c.bBufferKind[5], 0},
        {"kind 9", c.bBufferKind[9], 1},
        {"kind 11", c.bBufferKind[11], 1},
        {"gamma", c.bFullScreenGamma, 1},
        {"max width", c.nTextureMaxWidth, 4096},
        {"pow2", c.bTexturePowOfTwo, 1},
        {"square", c.bSquareTexture, 0},
        {"dynamic", c.bDynamicTextures, 0},
        {"anisotropy", c.nMaxAnisotropy, 16},
        {"post", c.bPostProcessing, 0},
        {"cube", c.bCubeMap, 1},
        {"mip cube", c.bMipCubeMap, 0},
        {"env bump", c.bEnvBumpMap, 1},
        {"lum env bump", c.bLumEnvBumpMap, 0},
        {"projective", c.bProjectiveTextures, 0},
        {"compressed", c.bCompressedTextures, 0},
        {"replace", c.bStageOperation[0], 1},
        {"keep", c.bStageOperation[1], 0},
        {"detail", c.bStageOperation[4], 0},
        {"bump op", c.bStageOperation[6], 1},
        {"stages", c.nMaxStages, 2},
    };
    // EXPECT keeps the loop going, so one wrong capability does not hide the others, and the name
    // tells which row failed.
    for (const auto& cap : caps)
        EXPECT_EQ(cap.value, cap.expected) << cap.name;
    EXPECT_GT(c.nTextureMemory, 0);

    // Exported to the shader scripts.
    lua_State* lua = shaderManager->GetLuaState();
    // lua_getglobal pushes one value, so index -1 is the one just fetched. A global that was not
    // exported is nil and reads as 0, which fails both checks.
    lua_getglobal(lua, "nCapsMaxStages");
    EXPECT_EQ(lua_tonumber(lua, -1), 2.0);
    lua_getglobal(lua, "bCapsEnvBumpMap");
    EXPECT_EQ(lua_tonumber(lua, -1), 1.0);

    EXPECT_EQ(sim::RenderState(Device(), D3DRS_NORMALIZENORMALS), DWORD(TRUE)) << "hardware T&L";
    RECT client = {};
    ASSERT_TRUE(GetClientRect(m_window, &client));
    EXPECT_EQ(client.right - client.left, 640) << "the window is sized to the back buffer";
    EXPECT_EQ(client.bottom - client.top, 480);

    // Frames count through Flip, each presented by the device.
    const uint64_t presents = sim::PresentCount(Device());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(render->BeginFrame(0xFF102030u), 1);
        EXPECT_EQ(render->EndFrame(1), 1);
    }
    EXPECT_EQ(render->GetCurrentFrame(), 3u);
    EXPECT_EQ(sim::PresentCount(Device()), presents + 3);
}

TEST_F(cRenderDXDeviceTest, TheStateCacheSendsOnlyChangedValues)
{
    ASSERT_EQ(Make(), 1);
    // Read after Make, because Init sends states of its own that must not be counted.
    const uint64_t states = Calls("SetRenderState"), stages = Calls("SetTextureStageState"),
                   textures = Calls("SetTexture"), vertex = Calls("SetVertexShader"), pixel = Calls("SetPixelShader");
    // Of these three calls the first and third are sent and the repeat is dropped. With one of the
    // two FOGSTART calls below, that makes the 3 expected of SetRenderState.
    cRenderDX::SetRenderState(RENDER_DX_RS_ZFUNC, D3DCMP_LESSEQUAL);
    cRenderDX::SetRenderState(RENDER_DX_RS_ZFUNC, D3DCMP_LESSEQUAL);
    cRenderDX::SetRenderState(RENDER_DX_RS_ZFUNC, D3DCMP_ALWAYS);
    cRenderDX::SetRenderStateFloat(RENDER_DX_RS_FOGSTART, 12.5f);
    cRenderDX::SetRenderStateFloat(RENDER_DX_RS_FOGSTART, 12.5f);
    // Stage 5 is the last one the cache has. It is sent once, stage 4 is sent although its value
    // equals that of stage 5, because each stage is cached separately, and stage 6 is ignored: 2
    // calls in all.
    cRenderDX::SetTextureStageState(5, RENDER_DX_TSS_COLOROP, D3DTOP_MODULATE);
    cRenderDX::SetTextureStageState(5, RENDER_DX_TSS_COLOROP, D3DTOP_MODULATE);
    cRenderDX::SetTextureStageState(4, RENDER_DX_TSS_COLOROP, D3DTOP_MODULATE);
    cRenderDX::SetTextureStageState(6, RENDER_DX_TSS_COLOROP, D3DTOP_MODULATE);   // no seventh stage
    cRenderDX::SetTexture(0, nullptr);                                               // null is what is cached
    cRenderDX::SetVertexShader(0x142);
    cRenderDX::SetVertexShader(0x142);
    // The first 0 is still sent, so after Make the cache does not take 0 for the current pixel
    // shader. Only the second call is dropped.
    cRenderDX::SetPixelShader(0);
    cRenderDX::SetPixelShader(0);
    EXPECT_EQ(Calls("SetRenderState") - states, 3u);
    EXPECT_EQ(Calls("SetTextureStageState") - stages, 2u);
    EXPECT_EQ(Calls("SetTexture") - textures, 0u);
    EXPECT_EQ(Calls("SetVertexShader") - vertex, 1u);
    EXPECT_EQ(Calls("SetPixelShader") - pixel, 1u);
    EXPECT_EQ(sim::RenderState(Device(), D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
    float fogStart = 0;
    // Direct3D 8 carries float states as the bits in a DWORD: 12.5 arrives as 0x41480000. memcpy
    // turns the bits back into a float without a numeric conversion.
    const DWORD bits = sim::RenderState(Device(), D3DRS_FOGSTART);
    memcpy(&fogStart, &bits, sizeof(bits));
    EXPECT_EQ(fogStart, 12.5f);
    EXPECT_EQ(sim::StageState(Device(), 5, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));

    // After ResetState the first set of anything reaches the device, 0 included.
    cRenderDX::ResetState();
    // The reset marks entries with a value of their own, not with 0. If it used 0, turning
    // lighting off right after a reset would look unchanged and never reach the device.
    EXPECT_EQ(cRenderDX::GetCachedRenderState(RENDER_DX_RS_LIGHTING), RENDER_DX_STATE_UNKNOWN);
    const uint64_t before = Calls("SetRenderState") + Calls("SetTextureStageState") + Calls("SetPixelShader");
    // Three different zeros are sent and the repeated LIGHTING is dropped, which gives 3 over the
    // three counters together.
    cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, 0);
    cRenderDX::SetTextureStageState(0, RENDER_DX_TSS_RESULTARG, 0);
    cRenderDX::SetPixelShader(0);
    cRenderDX::SetRenderState(RENDER_DX_RS_LIGHTING, 0);
    EXPECT_EQ(Calls("SetRenderState") + Calls("SetTextureStageState") + Calls("SetPixelShader") - before, 3u);

    // Frames set dithering through the cache, from the parameters.
    cRenderDX::ResetState();
    ASSERT_EQ(render->BeginFrame(0), 1);
    EXPECT_EQ(cRenderDX::GetCachedRenderState(RENDER_DX_RS_DITHERENABLE), DWORD(render->GetParams().bDithering));
    render->EndFrame(1);
}

TEST_F(cRenderDXDeviceTest, ApplyingANewSizeMakesTheDeviceAgainWithEveryHandleKept)
{
    // Written before the shader is loaded because the script names it. Its three letters are no
    // picture: the test follows only the shader's handle and name.
    WriteTextFile("c.tga", "tga");
    ASSERT_EQ(Make(), 1);
    // The id is kept as text instead of the device pointer, because a new device may be placed at
    // the address of the released one.
    const std::string firstDevice = sim::ObjectId(Device());
    // The texture keeps this very pointer as its source, as checked below, so the array has to
    // outlive the texture through both changes of device.
    unsigned pixels[4] = {1, 2, 3, 4};
    const int light = textureManager->LoadLightMap(pixels, 2, 2);
    ASSERT_EQ(shaderManager->ExecuteBuffer(
                  "function C() BeginShader() BeginStage() Texture('c.tga') EndStage() EndShader() end\n"),
              1);
    const int shader = shaderManager->LoadShader("C");
    ASSERT_GE(shader, 0);
    float vertices[18] = {};   // three 24-byte colour vertices: the buffer copies them
    const int buffer = render->CreateVertexBuffer(RENDER_VERTEX_COLOR, vertices, 3);
    ASSERT_GE(buffer, 0);
    const uint64_t devices = Calls("CreateDevice");

    Console("r_width 800; r_height 600; r_apply");
    // Both are asserted because the rest of the test goes through the global renderer and the new
    // device.
    ASSERT_NE(render, nullptr);
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(Calls("CreateDevice") - devices, 1u) << "Precache, Close, a new Init, Restore";
    EXPECT_NE(sim::ObjectId(Device()), firstDevice);
    EXPECT_TRUE(sim::LastLeakReport().empty()) << "the old device ended with nothing alive";
    EXPECT_EQ(render->GetTarget(0).m_nWidth, 800);
    EXPECT_EQ(render->GetTarget(0).m_pColor, sim::RenderTarget(Device()));
    ASSERT_NE(textureManager->GetTexture(light), nullptr);
    // The same source pointer means that the light map can be filled again from the caller's
    // memory after the device is replaced.
    EXPECT_EQ(textureManager->GetTexture(light)->GetMemoryLoadSource(), pixels);
    EXPECT_STREQ(shaderManager->GetShaderName(shader), "C");
    ASSERT_NE(render->GetBuffer(buffer), nullptr);
    EXPECT_EQ(render->GetBuffer(buffer)->GetSize(), 3);

    // Suspending and restoring round-trips the same way.
    const std::string secondDevice = sim::ObjectId(Device());
    // From here until RenderRestore there is no device, so only values that need none, such as the
    // frame counter, are read.
    ASSERT_EQ(render->RenderSuspend(), 1);
    EXPECT_EQ(Device(), nullptr) << "the snapshot released the device";
    EXPECT_GE(render->GetCurrentFrame(), unsigned(RENDER_DX_SUSPEND_FRAMES));
    EXPECT_EQ(render->GetCurrentFrame() % 2, 0u) << "both buffers show an empty frame";
    render->RenderRestore();
    ASSERT_NE(Device(), nullptr);
    EXPECT_NE(sim::ObjectId(Device()), secondDevice);
    EXPECT_TRUE(sim::LastLeakReport().empty());
    EXPECT_EQ(textureManager->GetTexture(light)->GetMemoryLoadSource(), pixels);
    EXPECT_STREQ(shaderManager->GetShaderName(shader), "C");
    ASSERT_NE(render->GetBuffer(buffer), nullptr);
    EXPECT_EQ(render->GetTarget(0).m_pColor, sim::RenderTarget(Device()));
    EXPECT_EQ(render->BeginFrame(0), 1);
    render->EndFrame(1);

    // Restoring without a suspend changes nothing.
    const std::string thirdDevice = sim::ObjectId(Device());
    render->RenderRestore();
    EXPECT_EQ(sim::ObjectId(Device()), thirdDevice);
    EXPECT_NE(render->GetBuffer(buffer), nullptr);
    // The handles used here date from before both changes of device, so the clean-up itself
    // depends on their having stayed valid.
    shaderManager->DeleteShader(shader);
    render->DeleteBuffer(buffer);
    // The light map holds a device texture now: it goes before the device.
    textureManager->DeleteTexture(light);
}

TEST_F(cRenderDXDeviceTest, ALostDeviceRefusesFramesUntilItIsMadeAgain)
{
    ASSERT_EQ(Make(), 1);
    ASSERT_EQ(render->BeginFrame(0), 1);
    render->EndFrame(1);
    // Taken after one complete frame, so that a count that stays can be told from one that was
    // reset to 0.
    const unsigned frame = render->GetCurrentFrame();
    sim::LoseDevice(Device());
    // Planted values other than 0 make it visible that the statistics are zeroed even though the
    // frame is refused.
    cRender::m_nFlushes = 5;
    cRender::m_nTnlRenderedTrianglesCount = 7;
    EXPECT_EQ(render->BeginFrame(), 0);
    EXPECT_EQ(render->GetFrameBegin(), 0);
    EXPECT_EQ(render->Flip(), 0);
    EXPECT_EQ(render->GetFlushesCount(), 0) << "the statistics are zeroed first";
    EXPECT_EQ(render->GetTnlRenderedTriangleCount(), 0);
    EXPECT_EQ(render->GetCurrentFrame(), frame);

    // A suspend on a lost device ends (no frame can be counted) and the
    // restore makes a device that draws.
    ASSERT_EQ(render->RenderSuspend(), 1);
    // Unlike a suspend on a working device, which counts its empty frames, this one leaves the
    // counter alone. A wait for the counter alone would never end here.
    EXPECT_EQ(render->GetCurrentFrame(), frame);
    render->RenderRestore();
    EXPECT_EQ(render->BeginFrame(), 1);
    // Without the 1, EndFrame does not present, so the single Flip below accounts for the whole
    // step from frame to frame + 1.
    render->EndFrame();
    EXPECT_EQ(render->Flip(), 1);
    EXPECT_EQ(render->GetCurrentFrame(), frame + 1);
}

TEST_F(cRenderDXDeviceTest, ScreenShotsAndSnapshotsHoldThePresentedPicture)
{
    ASSERT_EQ(Make(), 1);
    cRender::RegisterScreenShotCallBack(DrawShotFrame);
    g_nShotColour = 0xFF3366CCu;
    render->TakeScreenShot();
    // A second colour shows that the second file holds a new picture under the next number and
    // that the first file was not written over.
    g_nShotColour = 0xFF00FF00u;
    render->TakeScreenShot();
    const struct
    {
        const char* name;
        uint32_t colour;
    } shots[] = {{"ScreenShoot01.tga", 0xFF3366CCu}, {"ScreenShoot02.tga", 0xFF00FF00u}};
    for (const auto& shot : shots)
    {
        tTga tga;
        ASSERT_TRUE(tga.Load(m_dir + "/" + shot.name)) << shot.name;
        // The back buffer's picture, not the display around the window.
        EXPECT_EQ(tga.header.width, 640) << "the window's size";
        EXPECT_EQ(tga.header.height, 480);
        // Opposite corners are read because a capture at a wrong offset or of too small an area
        // would still get one of them right.
        EXPECT_EQ(tga.Pixel(0, 0), shot.colour) << shot.name;
        EXPECT_EQ(tga.Pixel(639, 479), shot.colour) << shot.name << ": the far corner is drawn";
    }

    // The snapshot: "<MMdd><HHmmss>.tga", bottom row first.
    render->SnapShoot();
    std::vector<std::string> names;
    // The name depends on the clock, so the directory is searched for the pattern instead of a
    // fixed name.
    if (DIR* dir = opendir(m_dir.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            // Four digits of date, six of time and ".tga" make 14 characters, such as
            // "0207090503.tga". The length is tested first because compare throws when its start
            // lies past the end. "ScreenShoot01.tga" has 17 characters and is passed over.
            if (name.size() == 14 && name.compare(10, 4, ".tga") == 0 &&
                name.find_first_not_of("0123456789") == 10)
                names.push_back(name);
        }
        closedir(dir);
    }
    // Asserted because names[0] is used next. Exactly one is expected, since SnapShoot ran once.
    ASSERT_EQ(names.size(), 1u);
    tTga snap;
    ASSERT_TRUE(snap.Load(m_dir + "/" + names[0]));
    EXPECT_EQ(snap.header.imageType, TGA_TYPE_TRUECOLOR);
    EXPECT_EQ(snap.header.width, 640);
    EXPECT_EQ(snap.header.height, 480);
    EXPECT_EQ(snap.header.depth, 32);
    // The 8 is the number of alpha bits. The top-down flag is clear, so Pixel counts the rows from
    // the end of the file.
    EXPECT_EQ(snap.header.descriptor, 8);
    EXPECT_EQ(snap.Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(snap.Pixel(639, 479), 0xFF00FF00u) << "the far corner is drawn";
}

TEST_F(cRenderDXDeviceTest, AFailingCaptureSkipsTheShotAndLeavesNothingMade)
{
    ASSERT_EQ(Make(), 1);
    cRenderScreenShot shot;
    // No callback is registered yet, so this shot must end without data and with a line in the
    // log.
    render->TakeScreenShot(&shot, nullptr);
    EXPECT_EQ(shot.GetData(), nullptr);
    EXPECT_NE(LogText().find("ScreenShot call back was not set"), std::string::npos);
    cRender::RegisterScreenShotCallBack(DrawShotFrame);
    // These are calls a capture makes on its way. A failure in the later two comes when the image
    // surface already exists, which is why the live objects are counted around each attempt.
    for (const char* method : {"CreateImageSurface", "GetFrontBuffer", "LockRect"})
    {
        const size_t objects = sim::LiveObjects().size();
        // The 1 fails just one call. No failure is left over for the next round, nor for the shot
        // that must succeed further down.
        sim::FailCall(method, 1, D3DERR_INVALIDCALL);
        render->TakeScreenShot(&shot, nullptr);
        EXPECT_EQ(shot.GetData(), nullptr) << method;
        EXPECT_EQ(sim::LiveObjects().size(), objects) << method << ": the image surface is released";
    }
    EXPECT_NE(LogText().find("cRenderDX::TakeScreenShot: the front buffer cannot be read"), std::string::npos);
    sim::FailCall("GetFrontBuffer", 1, D3DERR_INVALIDCALL);
    render->SnapShoot();
    if (DIR* dir = opendir(m_dir.c_str()))
    {
        // No ".tga" at all may be here: the earlier shots went into a cRenderScreenShot, and the
        // failed snapshot must not leave a file.
        while (dirent* entry = readdir(dir))
            EXPECT_EQ(strstr(entry->d_name, ".tga"), nullptr) << "no empty snapshot left: " << entry->d_name;
        closedir(dir);
    }
    render->TakeScreenShot(&shot, nullptr);
    EXPECT_EQ(shot.GetWidth(), 640) << "the next shot works";
    // The callback is still registered and captures work again, so it is the open frame alone that
    // makes this shot come back empty.
    ASSERT_EQ(render->BeginFrame(), 1);
    cRenderScreenShot inside;
    render->TakeScreenShot(&inside, nullptr);
    EXPECT_EQ(inside.GetData(), nullptr);
    render->EndFrame();
}

TEST_F(cRenderDXDeviceTest, PresentParametersFollowTheConfiguration)
{
    tRenderParam base = {};
    base.nWidth = 800;
    base.nHeight = 600;
    base.nRefreshRate = 75;
    base.pfBackBuffer = PF_X8R8G8B8;
    base.pfDepth = PF_D24S8;
    // Each row varies the inputs that pick a branch. Triple buffering raises the count from 1 to
    // 2, antialiasing turns COPY into DISCARD, the only swap effect Direct3D 8 allows with
    // multisampling, and full screen presents immediately where a window takes the default
    // interval.
    struct
    {
        int windowed, triple, antialias;
        _tRenderPixelFormat depth;
        UINT count;
        D3DMULTISAMPLE_TYPE samples;
        D3DSWAPEFFECT swap;
        D3DFORMAT depthFormat;
        UINT interval;
    } cases[] = {
        {1, 0, 0, PF_D24S8, 1, D3DMULTISAMPLE_NONE, D3DSWAPEFFECT_COPY, D3DFMT_D24S8, D3DPRESENT_INTERVAL_DEFAULT},
        {0, 1, 0, PF_D16, 2, D3DMULTISAMPLE_NONE, D3DSWAPEFFECT_COPY, D3DFMT_D16, D3DPRESENT_INTERVAL_IMMEDIATE},
        {0, 0, 1, PF_D24S8, 1, D3DMULTISAMPLE_2_SAMPLES, D3DSWAPEFFECT_DISCARD, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE},
        {1, 1, 2, PF_D32, 2, D3DMULTISAMPLE_4_SAMPLES, D3DSWAPEFFECT_DISCARD, D3DFMT_D32,
         D3DPRESENT_INTERVAL_DEFAULT},
    };
    // The probe is never initialised: GetPresParams works from the parameters alone, which is also
    // why it can be given a null Direct3D object.
    cRenderDXProbe* probe = snew<cRenderDXProbe>();
    for (const auto& c : cases)
    {
        tRenderParam p = base;
        p.bWindowed = c.windowed;
        p.bTripleBuffer = c.triple;
        p.nAntialias = static_cast<_tRenderAALias>(c.antialias);
        p.pfDepth = c.depth;
        // Left uninitialised on purpose of the check: each field compared below has to be written
        // by GetPresParams.
        D3DPRESENT_PARAMETERS pp;
        probe->GetPresParams(nullptr, m_window, p, pp);
        const std::string at = "windowed " + std::to_string(c.windowed) + " triple " + std::to_string(c.triple) +
                               " aa " + std::to_string(c.antialias);
        EXPECT_EQ(pp.BackBufferWidth, 800u) << at;
        EXPECT_EQ(pp.BackBufferHeight, 600u) << at;
        EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8) << at;
        EXPECT_EQ(pp.BackBufferCount, c.count) << at;
        EXPECT_EQ(pp.MultiSampleType, c.samples) << at;
        EXPECT_EQ(pp.SwapEffect, c.swap) << at;
        EXPECT_EQ(pp.hDeviceWindow, m_window) << at;
        EXPECT_EQ(pp.Windowed, c.windowed) << at;
        EXPECT_EQ(pp.EnableAutoDepthStencil, TRUE) << at;
        EXPECT_EQ(pp.AutoDepthStencilFormat, c.depthFormat) << at;
        // The rate is passed on unchanged in the windowed rows too. Setting it to 0 for a window
        // is done earlier, when the parameters are chosen.
        EXPECT_EQ(pp.FullScreen_RefreshRateInHz, 75u) << at;
        EXPECT_EQ(pp.FullScreen_PresentationInterval, c.interval) << at;
    }
    sdelete(probe);
}

TEST_F(cRenderDXDeviceTest, ADeviceThatFailsOnceIsRetriedAtRefreshRateZero)
{
    // Arranged before Make, because the device is created inside it.
    sim::FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    const uint64_t devices = Calls("CreateDevice");
    // Full screen is needed here, since only then is there a refresh rate to give up. The first
    // attempt asks for 85 Hz, the second for 0, which leaves the rate to Direct3D.
    ASSERT_EQ(Make("r_windowed 0"), 1);
    EXPECT_EQ(Calls("CreateDevice") - devices, 2u);
    EXPECT_NE(LogText().find("Driver conflict: Mode 640 x 480 85 Hz enumarated but not initialisated"),
              std::string::npos);
    EXPECT_EQ(d3d8sim::DeviceOf(Device())->PresentParameters().FullScreen_RefreshRateInHz, 0u);
}

TEST_F(cRenderDXDeviceTest, ADeviceThatFailsTwiceLeavesNoRenderer)
{
    sim::FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    sim::FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE);   // then the retry
    const size_t objects = sim::LiveObjects().size();
    EXPECT_EQ(Make(), 0);
    // With no renderer left, TearDown still calls DestroyRender, so that call has to cope with
    // having nothing to destroy.
    EXPECT_EQ(render, nullptr);
    EXPECT_STREQ(renderInterface->GetLastError(), "Could not create render.");
    EXPECT_EQ(cRenderDX::m_d3d, nullptr);
    EXPECT_EQ(sim::LiveObjects().size(), objects) << "the Direct3D object is released";
}

TEST_F(cRenderDXDeviceTest, WindowTargetsPresentThroughTheirSwapChains)
{
    ASSERT_EQ(Make(), 1);
    cRenderTarget none;
    // The last argument says whether a depth surface is wanted: 0 leaves m_pDepth null here, 1
    // makes one for the window target below.
    EXPECT_EQ(render->CreateTarget(0, 0, m_second, none, 0), 1);
    EXPECT_EQ(none.m_nWidth, 1) << "0 x 0 gives 1 x 1";
    EXPECT_EQ(none.m_nHeight, 1);
    EXPECT_EQ(none.m_pDepth, nullptr);
    render->DeleteTarget(none);
    EXPECT_EQ(render->GetTargetsCount(), 1);

    cRenderTarget window;
    // This overload takes no size and uses the client area of the window.
    ASSERT_EQ(render->CreateTarget(m_second, window, 1), 1);
    EXPECT_EQ(window.m_nKind, 1);
    EXPECT_EQ(window.m_nWidth, 160);
    EXPECT_EQ(window.m_nHeight, 120);
    EXPECT_NE(window.m_pDepth, nullptr);
    EXPECT_NE(window.m_pSwapChain, nullptr);
    EXPECT_EQ(render->GetTargetsCount(), 2);

    // A change of target flushes; the device draws into its surfaces, the
    // viewport and clipping are the whole target, the camera fits it.
    // Only a batch with a shader and primitives counts as a flush.
    ASSERT_EQ(shaderManager->ExecuteBuffer("function Plain() BeginShader() EndShader() end\n"), 1);
    const int plain = shaderManager->LoadShader("Plain");
    ASSERT_GE(plain, 0);
    tVXColor triangle[3] = {};
    unsigned short corners[3] = {0, 1, 2};
    render->SetShader(plain);
    render->PushDynamicElements(triangle, 3, corners, 3, RENDER_VERTEX_COLOR, 0);
    // Read after the push, so that the increase can be put down to SetTarget alone.
    int flushes = render->GetFlushesCount();
    render->SetTarget(window, 1);
    EXPECT_GT(render->GetFlushesCount(), flushes);
    flushes = render->GetFlushesCount();
    EXPECT_EQ(sim::RenderTarget(Device()), window.m_pColor);
    EXPECT_EQ(sim::DepthStencil(Device()), window.m_pDepth);
    const D3DVIEWPORT8 vp = sim::Viewport(Device());
    EXPECT_EQ(vp.Width, 160u);
    EXPECT_EQ(vp.Height, 120u);
    EXPECT_EQ(render->GetClippingRect().right, 160.0f);
    // The aspect here is height over width: 120 / 160 = 0.75, not 1.33.
    EXPECT_FLOAT_EQ(render->GetCamera().GetAspect(), 120.0f / 160.0f);
    // A triangle is queued again so that an unwanted flush would show in the count. With an empty
    // batch the check would pass whatever SetTarget did.
    render->PushDynamicElements(triangle, 3, corners, 3, RENDER_VERTEX_COLOR, 0);
    render->SetTarget(window, 1);
    EXPECT_EQ(render->GetFlushesCount(), flushes) << "the same target and camera do not flush";
    // Sends the triangle still waiting, so that it does not run into the steps below.
    render->Flush();

    // Flags bit 1 keeps the target's own rectangle as viewport.
    tRect<float> part(10.5f, 20.0f, 90.9f, 60.0f);
    render->SetViewPort(part, 0);
    render->SetTarget(render->GetTarget(), 2);
    const D3DVIEWPORT8 kept = sim::Viewport(Device());
    EXPECT_EQ(kept.X, 10u);
    EXPECT_EQ(kept.Width, 80u) << "truncated toward zero";

    // The window's frame goes through its swap chain.
    const uint64_t presents = Calls("Present");
    const uint64_t devicePresents = sim::PresentCount(Device());
    ASSERT_EQ(render->BeginFrame(0xFF0000FFu), 1);
    render->EndFrame(1);
    EXPECT_EQ(Calls("Present") - presents, 1u);
    EXPECT_EQ(sim::PresentCount(Device()), devicePresents) << "not the device's Present";

    // Deleting the current target makes the back buffer current first.
    cRenderTarget stored = render->GetTarget(1);
    render->DeleteTarget(stored);
    EXPECT_EQ(render->GetTargetsCount(), 1);
    EXPECT_TRUE(render->GetTarget() == render->GetTarget(0));
    EXPECT_EQ(sim::RenderTarget(Device()), render->GetTarget(0).m_pColor);
    EXPECT_EQ(render->Flip(), 1);
}

TEST_F(cRenderDXDeviceTest, TargetsAreRefusedInFullScreenAndWhenADeviceCallFails)
{
    ASSERT_EQ(Make(), 1);
    cRenderTarget target;
    // A swap chain target is built from these calls, so each failure comes at a different stage
    // and must undo what the earlier ones made. The depth argument is 1 below, or the last call
    // would not be reached.
    for (const char* method : {"CreateAdditionalSwapChain", "GetBackBuffer", "CreateDepthStencilSurface"})
    {
        const size_t objects = sim::LiveObjects().size();
        sim::FailCall(method, 1, D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(render->CreateTarget(64, 64, m_second, target, 1), 0) << method;
        EXPECT_EQ(render->GetTargetsCount(), 1) << method;
        EXPECT_EQ(sim::LiveObjects().size(), objects) << method << ": what was made is released";
    }
    EXPECT_NE(LogText().find("cRenderDX::CreateTarget: no depth surface of 64 x 64"), std::string::npos);
    // The windowed renderer is ended first, so that the next Make starts with a new one in full
    // screen.
    renderInterface->DestroyRender();

    ASSERT_EQ(Make("r_windowed 0"), 1);
    EXPECT_EQ(render->CreateTarget(64, 64, m_second, target, 1), 0);
    EXPECT_EQ(render->GetTargetsCount(), 1);
}

TEST_F(cRenderDXDeviceTest, ClearViewAndFrameRules)
{
    ASSERT_EQ(Make(), 1);
    sim::EnableCallLog(true);
    sim::FilterCallLog({"Clear", "SetTransform"});

    // Without a depth surface the z-buffer bit is dropped.
    cRenderTarget flat;
    ASSERT_EQ(render->CreateTarget(32, 32, m_second, flat, 0), 1);
    render->SetTarget(flat, 0);
    // Emptied after SetTarget, so that only the two Clear calls are left to count.
    sim::ClearCallLog();
    // 7 is target 1, z-buffer 2 and stencil 4. On the flat target the 2 is taken out, which leaves
    // 5; on the back buffer, which has depth, all 7 stay.
    render->Clear(7, 1.0f, 0xFF112233u, 0);
    render->RestoreTarget(0);
    render->Clear(7, 1.0f, 0xFF112233u, 0);
    ASSERT_EQ(sim::CallLogLines().size(), 2u);
    EXPECT_EQ(sim::CallLogLines()[0], "Clear(0, NULL, 0x5, 0xFF112233, 1, 0)");
    EXPECT_EQ(sim::CallLogLines()[1], "Clear(0, NULL, 0x7, 0xFF112233, 1, 0)");

    // View and projection compare six elements only.
    cRenderCamera camera;
    camera.SetPosition(tVect3(1, 2, 3));
    render->SetCamera(camera);
    m4x4 view = camera.GetViewMatrix();
    sim::ClearCallLog();
    // Element [0][1] is not among those compared, so even a change of 0.5 goes unnoticed. Code
    // that alters only such an element of the view must not count on SetCamera to pass it on.
    view.m[0][1] += 0.5f;
    const int flushes = render->GetFlushesCount();
    render->SetCamera(cRenderCamera(camera));
    cRenderCamera skewed = camera;
    skewed.SetViewMatrix(view);
    render->SetCamera(skewed);
    EXPECT_TRUE(sim::CallLogLines().empty()) << sim::CallLogLines().front();
    EXPECT_EQ(render->GetFlushesCount(), flushes);
    // Moving z from 3 to 4 changes a compared element of the view. The projection is the same as
    // before, so only one SetTransform is expected.
    camera.SetPosition(tVect3(1, 2, 4));
    render->SetCamera(camera);
    ASSERT_EQ(sim::CallLogLines().size(), 1u);
    EXPECT_EQ(sim::CallLogLines()[0], "SetTransform(VIEW, ...)");
    // The view-projection product follows.
    const m4x4& vp = DX()->GetViewProjMatrix();
    const m4x4& v = camera.GetViewMatrix();
    const m4x4& p = camera.GetProjMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // The product is view times projection, in the row-vector order of Direct3D. The
            // opposite order would give a different matrix.
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += v.m[r][k] * p.m[k][c];
            EXPECT_FLOAT_EQ(vp.m[r][c], sum) << r << "," << c;
        }
    sim::EnableCallLog(false);

    // A frame begins once.
    ASSERT_EQ(render->BeginFrame(), 1);
    // The refused second call leaves the first frame open, so one EndFrame is enough to close it.
    EXPECT_EQ(render->BeginFrame(), 0);
    render->EndFrame();
    EXPECT_EQ(render->GetFrameBegin(), 0);
}

TEST_F(cRenderDXDeviceTest, GammaReachesTheDeviceOnlyInFullScreen)
{
    ASSERT_EQ(Make("r_gamma 70"), 1);
    const uint64_t ramps = Calls("SetGammaRamp");
    // Red and blue get different values so that a ramp with its channels exchanged cannot pass the
    // comparisons below.
    render->SetGamma(2.0f, 1.0f, 0.5f);
    render->ApplyGamma();
    EXPECT_EQ(Calls("SetGammaRamp"), ramps) << "in a window the device ramp stays";
    renderInterface->DestroyRender();

    ASSERT_EQ(Make("r_windowed 0"), 1);
    // At least one more, not exactly one, because only the fact that Init reaches the device
    // matters here.
    EXPECT_GE(Calls("SetGammaRamp"), ramps + 1) << "Init applies the configured gamma";
    render->SetGamma(2.0f, 1.0f, 0.5f);
    render->ApplyGamma();
    tRenderGammaRamp expected;
    // Built after SetGamma, since the expected ramp comes from the values the renderer holds at
    // this moment.
    render->BuildGammaRamp(expected);
    const D3DGAMMARAMP ramp = sim::GammaRamp(Device());
    EXPECT_EQ(memcmp(ramp.red, expected.red, sizeof(ramp.red)), 0);
    EXPECT_EQ(memcmp(ramp.blue, expected.blue, sizeof(ramp.blue)), 0);
    EXPECT_EQ(ramp.red[128], expected.red[128]);
    // An entry from the middle of the 256 is compared, because curves of different gamma may meet
    // at the ends.
    EXPECT_NE(ramp.red[128], ramp.blue[128]);
    // The ramp the renderer keeps is compared as a whole with the device's, which covers green as
    // well.
    EXPECT_EQ(memcmp(&DX()->GetGammaRamp(), &ramp, sizeof(ramp)), 0);
}

TEST_F(cRenderDXDeviceTest, TextureFiltersFollowTheSetting)
{
    const struct
    {
        tRenderTFilter filter;
        DWORD min, mag, mip;
    } cases[] = {
        {RENDER_FILTER_NONE, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {RENDER_FILTER_POINT, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {RENDER_FILTER_BILINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {RENDER_FILTER_TRILINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {RENDER_FILTER_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
    };
    // Starts from point filtering so that the change to 0 is visible: the two differ only in the
    // mip filter.
    ASSERT_EQ(Make("r_texfilter 1"), 1);
    EXPECT_EQ(cShaderDX::m_nTextureMipFilter, DWORD(D3DTEXF_POINT)) << "Init takes the configured filter";
    Console("r_texfilter 0; r_apply");
    EXPECT_EQ(cShaderDX::m_nTextureMipFilter, DWORD(D3DTEXF_NONE)) << "applied in place through SetParams";
    for (const auto& c : cases)
    {
        tRenderParam params = render->GetParams();
        // Only the configured filter is changed and the effective one is left alone, so the
        // shader's filters are shown to follow nTextureFilter.
        params.nTextureFilter = c.filter;
        DX()->SetParams(params);
        EXPECT_EQ(cShaderDX::m_nTextureMinFilter, c.min) << c.filter;
        EXPECT_EQ(cShaderDX::m_nTextureMagFilter, c.mag) << c.filter;
        EXPECT_EQ(cShaderDX::m_nTextureMipFilter, c.mip) << c.filter;
        EXPECT_EQ(cShaderDX::m_nTextureNoMipFilter, DWORD(D3DTEXF_NONE));
    }
}

TEST_F(cRenderDXDeviceTest, ThinWrappersCountAndLog)
{
    ASSERT_EQ(Make(), 1);
    IDirect3DVertexBuffer8* vb = nullptr;
    // 0x42 is position plus diffuse colour, 16 bytes a vertex, so 64 bytes hold four.
    ASSERT_EQ(DX()->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0x42, D3DPOOL_MANAGED, &vb), D3D_OK);
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(DX()->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    EXPECT_EQ(DX()->GetVertexBufferCount(), 1);
    EXPECT_EQ(DX()->GetIndexBufferCount(), 1);
    // Released through the wrapper, not by Release, because the wrapper also lowers the count.
    DX()->DeleteVertexBuffer(vb);
    DX()->DeleteIndexBuffer(ib);
    EXPECT_EQ(DX()->GetVertexBufferCount(), 0);
    EXPECT_EQ(DX()->GetIndexBufferCount(), 0);

    IDirect3DTexture8* texture = nullptr;
    // No failure has to be arranged: the adapter offers no compressed formats. The cube texture
    // below has an ordinary format, so its failure is injected, and the error code must come back
    // unchanged.
    EXPECT_NE(DX()->CreateTexture(64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_NE(LogText().find("CreateTexture Failed ! Width 64 Height 64 Levels: 1 Usage: 0"), std::string::npos);
    IDirect3DCubeTexture8* cube = nullptr;
    sim::FailCall("CreateCubeTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(DX()->CreateCubeTexture(32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(LogText().find("CreateCubeTexture EdgeLength 32 Levels 1 Usage 0"), std::string::npos);

    // The members follow the order the vertex format sets, position and then colour. The draws
    // take the stride from this struct, so a new member would need a matching format.
    struct
    {
        float x, y, z;
        DWORD colour;
    } triangle[3] = {{0, 0, 0.5f, 0xFFFFFFFF}, {1, 0, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}};
    const unsigned short indices[3] = {0, 1, 2};
    // Beginning the frame zeroes the statistics, so the draws have to come after it to be counted.
    ASSERT_EQ(render->BeginFrame(), 1);
    cRenderDX::SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(DX()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(triangle[0])), D3D_OK);
    EXPECT_EQ(DX()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, triangle, sizeof(triangle[0])),
              D3D_OK);
    // One triangle from each of the two draws.
    EXPECT_EQ(render->GetSystemRenderedTriangleCount(), 2);
    render->EndFrame();
    EXPECT_EQ(ReplicateMeshRSD(), std::string("MeshRSD"));
    EXPECT_EQ(ReplicatePertRRDX(), std::string("PertRR"));
    EXPECT_EQ(ReplicateRSDPertRRDX(), std::string("RSDPertRRXBOX"));
}

TEST(cRenderDXNamesTest, DateAndTimePicturesOfSnapshotNames)
{
    SYSTEMTIME st = {};
    // Month, day, hour, minute and second have one digit each, so the expected strings show the
    // zero padding.
    st.wYear = 2026;
    st.wMonth = 2;
    st.wDay = 7;
    st.wHour = 9;
    st.wMinute = 5;
    st.wSecond = 3;
    char out[32];
    // "MMdd" and "HHmmss" together give the snapshot name, here "0207" and "090503". Case matters,
    // MM being the month and mm the minute, and other characters are copied, as the % in "26%".
    const struct
    {
        bool date;
        const char* picture;
        const char* expected;
    } cases[] = {
        {true, "MMdd", "0207"},   {true, "yyyy-MM-dd", "2026-02-07"}, {true, "yy%", "26%"},
        {false, "HHmmss", "090503"}, {false, "HH:mm", "09:05"},
    };
    for (const auto& c : cases)
    {
        const int n = c.date ? GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, c.picture, out, sizeof(out))
                             : GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, c.picture, out, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.picture;
        // The returned length includes the final zero, so "0207" gives 5.
        EXPECT_EQ(n, int(strlen(c.expected)) + 1) << c.picture;
    }
    // Size 0 asks for the size; a buffer too small gets nothing.
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, "MMdd", nullptr, 0), 5);
    // "090503" needs 7 characters with its final zero, so 6 is one too few and the result is 0.
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HHmmss", out, 6), 0);
    // Without a date: today, local time.
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "MMdd", out, sizeof(out)), 5);

    // Checked at compile time, so making the class copyable stops the build instead of failing a
    // test.
    static_assert(!std::is_copy_constructible<cRenderDX>::value && !std::is_copy_assignable<cRenderDX>::value,
                  "a copy would share the batch and the device");
}
