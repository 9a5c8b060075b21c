#pragma once
// The fixture of the OpenGL picture tests: the render interface over the
// Direct3D stand-in's OpenGL backend (Mesa llvmpipe, two threads) with the
// console registered. At the end the test's own scene objects go first
// (ReleaseScene), then every shader, every texture and the renderer, and
// the stand-in must report no object left alive.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d8/sim_config.h"
#include "render/render.h"
#include "render/render_dx.h"
#include "render/render_screenshot.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"
#include "render_interface_support.h"

class cRenderDXGlFixture : public cRenderInterfaceTest
{
protected:
    void SetUp() override
    {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        cRenderInterfaceTest::SetUp();
        sim::SetBackend("gl");
        renderInterface->RegisterConsole(console);
    }
    void TearDown() override
    {
        cRender::RegisterScreenShotCallBack(nullptr);
        ReleaseScene();
        if (shaderManager)
            shaderManager->DeleteAll();
        if (textureManager)
            textureManager->DeleteAll();
        if (renderInterface)
            renderInterface->DestroyRender();
        EXPECT_TRUE(sim::LastLeakReport().empty());
        cRenderInterfaceTest::TearDown();
    }
    // What the test made beside shaders and textures, released while the
    // renderer still exists.
    virtual void ReleaseScene() {}
    // The Direct3D renderer on the OpenGL backend: adapter 1, windowed,
    // 320 x 240, no SDL window (headless).
    void CreateGlRender()
    {
        Console("r_api 1; r_adapter 1; r_windowed 1; r_width 320; r_height 240; r_displaybpp 32; r_zbufferbpp 32");
        ASSERT_EQ(renderInterface->CreateRender(reinterpret_cast<HWND>(0x1000)), 1) << renderInterface->GetLastError();
        ASSERT_STREQ(sim::DeviceBackendName(cRenderDX::m_d3dd), "gl");
    }
    // The frame draw makes, as TakeScreenShot reads it back through the
    // screenshot callback: its top-left width x height pixels, alpha set
    // (all 0 when the shot is smaller).
    static std::vector<unsigned> Frame(void (*draw)(void*), int width, int height)
    {
        cRender::RegisterScreenShotCallBack(draw);
        cRenderScreenShot shot;
        render->TakeScreenShot(&shot, nullptr);
        std::vector<unsigned> image(size_t(width) * height);
        if (shot.GetWidth() < width || shot.GetHeight() < height)
            return image;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image[size_t(y) * width + x] = shot.GetData()[size_t(y) * shot.GetWidth() + x] | 0xFF000000u;
        return image;
    }
    // Writes bytes as the file name in the test's home folder.
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

// A vertex facing the camera (normal -z), both texture sets at (u, v).
inline tVXBsp Bsp(float x, float y, float z, float u, float v)
{
    return tVXBsp(tVect3(x, y, z), tVect3(0.0f, 0.0f, -1.0f), u, v, u, v);
}
