#pragma once
// The fixture of the OpenGL picture tests: the render interface over the
// Direct3D stand-in's OpenGL backend (Mesa llvmpipe, two threads) with the
// console registered. At the end the test's own scene objects go first
// (ReleaseScene), then every shader, every texture and the renderer, and
// the stand-in must report no object left alive.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/d3d8/sim_config.h"
#include "render/render.h"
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
    // Writes bytes as the file name in the test's home folder.
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};
