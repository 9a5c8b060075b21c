/*
 * Brings up a hidden-window Direct3D renderer for one test and reads texture levels back from the
 * device for comparison. SetUp prepares the backend, the window and the console, but no renderer
 * exists until the test calls Make, and the parameter and texture helpers work on the global one
 * it creates. The read-back helpers build on each other: Desc gives a level's layout, LevelBytes
 * uses it to copy the level out under a lock, and the pixel readers index into that copy. TearDown
 * releases everything in reverse order and checks for device leaks in between.
 */
#pragma once
// Fixture of the Direct3D texture and shader tests: a Direct3D renderer on
// the stand-in's recording backend with an adapter the test chooses (the
// stand-in's default one unless said otherwise), device parameters the test
// may change, files written into the test's folder, and readers of device
// levels.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "platform/d3d8/device.h"
#include "platform/window.h"
#include "render/render_dx.h"
#include "render/texture_dx.h"
#include "render_interface_support.h"

class cRenderDXTextureTest : public cRenderInterfaceTest
{
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a video driver already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        cRenderInterfaceTest::SetUp();
        sim::SetBackend("record");
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "RenderDXTextureTest";
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, "RenderDXTextureTest", "dx", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
        cApplication::m_hWnd = m_window;
        // Make sets its r_ variables through this console, so the registration has to come before
        // it.
        renderInterface->RegisterConsole(console);
    }
    void TearDown() override
    {
        // Shaders and textures go first, while the device that holds their resources still exists;
        // otherwise the leak check below would count them.
        if (shaderManager)
            shaderManager->DeleteAll();
        if (textureManager)
            textureManager->DeleteAll();
        if (renderInterface)
            renderInterface->DestroyRender();
        // The streamed front() is evaluated only when the expectation fails, so an empty report is
        // never indexed.
        EXPECT_TRUE(sim::LastLeakReport().empty()) << sim::LastLeakReport().front();
        cApplication::m_hWnd = nullptr;
        DestroyWindow(m_window);
        UnregisterClassA("RenderDXTextureTest", nullptr);
        cRenderInterfaceTest::TearDown();
    }

    // A Direct3D renderer (windowed 640 x 480, 32-bit) on the adapter; 1 when made.
    int Make(const sim::tAdapter& adapter = sim::DefaultAdapter())
    {
        // Replaces the machine the base fixture configured. The failing adapter takes index 0, so
        // r_adapter 1 selects the caller's adapter and a renderer that ignored the setting would
        // not get it.
        sim::tAdapter broken = sim::DefaultAdapter();
        broken.capsFail = true;
        sim::SetAdapters({broken, adapter});
        Console("r_api 1; r_adapter 1; r_windowed 1; r_width 640; r_height 480; r_displaybpp 32; r_zbufferbpp 32");
        const int made = renderInterface->CreateRender(m_window);
        if (made)
        {
            // Formats the tests know, whatever the description tree chose.
            tRenderParam p = render->GetParams();
            p.pfTexture = PF_R5G6B5;
            p.pfTextureAlpha = PF_A8R8G8B8;
            p.pfCube = PF_X8R8G8B8;
            p.pfCubeAlpha = PF_A8R8G8B8;
            p.pfTarget = PF_R5G6B5;
            p.pfTargetDepth = PF_D16;
            p.pfTargetAlpha = PF_A8R8G8B8;
            p.pfTargetAlphaDepth = PF_D24S8;
            render->SetParams(p);
        }
        return made;
    }
    // Changes one format through a member pointer, for example &tRenderParam::pfTexture, and
    // leaves the others as they are. Call it after Make.
    void SetParam(_tRenderPixelFormat tRenderParam::*field, _tRenderPixelFormat value)
    {
        tRenderParam p = render->GetParams();
        p.*field = value;
        render->SetParams(p);
    }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A texture of the manager (made through the renderer's factory).
    static cTextureDX* Texture(int index)
    {
        // Null when the texture is not a cTextureDX.
        return dynamic_cast<cTextureDX*>(textureManager->GetTexture(index));
    }
    // The cast is unchecked: use Plain only for textures without TEXTURE_CUBE and Cube only for
    // those with it.
    static IDirect3DTexture8* Plain(cTextureDX* t) { return static_cast<IDirect3DTexture8*>(t->GetDeviceTexture()); }
    static IDirect3DCubeTexture8* Cube(cTextureDX* t)
    {
        return static_cast<IDirect3DCubeTexture8*>(t->GetDeviceTexture());
    }
    static D3DSURFACE_DESC Desc(cTextureDX* t, UINT level = 0)
    {
        D3DSURFACE_DESC desc = {};
        if (t->GetFlags() & TEXTURE_CUBE)
            Cube(t)->GetLevelDesc(level, &desc);
        else
            Plain(t)->GetLevelDesc(level, &desc);
        return desc;
    }
    // The bytes of a level (of a face), rows packed without the pitch's padding.
    static std::vector<uint8_t> LevelBytes(cTextureDX* t, UINT level, int face = -1)
    {
        const D3DSURFACE_DESC desc = Desc(t, level);
        D3DLOCKED_RECT locked = {};
        // A negative face means a plain texture; a cube texture needs a face number here.
        HRESULT hr = face < 0 ? Plain(t)->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)
                              : Cube(t)->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY);
        std::vector<uint8_t> out;
        // A refused lock yields an empty vector.
        if (hr != D3D_OK)
            return out;
        const bool dxt = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT5;
        // DXT formats store rows of 4 x 4 blocks, rounded up: height 16 gives 4 rows, height 2
        // still gives 1.
        const UINT rows = dxt ? (desc.Height + 3) / 4 : desc.Height;
        // Size covers the whole level, so an 8 x 8 R5G6B5 level of 128 bytes has 16 bytes a row.
        const UINT rowBytes = desc.Size / rows;
        for (UINT r = 0; r < rows; ++r)
        {
            // Steps by the pitch, which may be larger than rowBytes, but copies only rowBytes.
            const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + size_t(r) * size_t(locked.Pitch);
            out.insert(out.end(), p, p + rowBytes);
        }
        if (face < 0)
            Plain(t)->UnlockRect(level);
        else
            Cube(t)->UnlockRect(D3DCUBEMAP_FACES(face), level);
        return out;
    }
    // Pixel (x, y) of a 32-bit level.
    static uint32_t Pixel32(cTextureDX* t, UINT level, int x, int y, int face = -1)
    {
        const std::vector<uint8_t> bytes = LevelBytes(t, level, face);
        const D3DSURFACE_DESC desc = Desc(t, level);
        uint32_t v = 0;
        // Rows are packed, so the width alone gives the offset: pixel (3, 2) of an 8 wide level
        // starts at (2 * 8 + 3) * 4 = 76. x and y must lie inside the level.
        memcpy(&v, bytes.data() + (size_t(y) * desc.Width + size_t(x)) * 4, 4);
        return v;
    }
    static uint16_t Pixel16(cTextureDX* t, UINT level, int x, int y)
    {
        const std::vector<uint8_t> bytes = LevelBytes(t, level);
        const D3DSURFACE_DESC desc = Desc(t, level);
        uint16_t v = 0;
        // Two bytes a pixel: (1, 2) of a 4 wide level starts at byte 18.
        memcpy(&v, bytes.data() + (size_t(y) * desc.Width + size_t(x)) * 2, 2);
        return v;
    }

    HWND m_window = nullptr;
};
