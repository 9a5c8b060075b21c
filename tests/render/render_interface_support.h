#pragma once
// The render interface's test machine: two Direct3D adapters (the first
// cannot report its caps), the second with 16- and 32-bit modes and a
// chosen set of formats; a text form of a description tree; and a fixture
// with the render services, a console and the file manager.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/console.h"
#include "core/memory.h"
#include "io/file_manager.h"
#include "log_fixture.h"
#include "model/model_manager.h"
#include "platform/d3d8/sim_config.h"
#include "render/render.h"
#include "render/render_interface.h"
#include "render/render_pipeline_manager.h"
#include "render/rsd_manager.h"
#include "render/shader.h"
#include "render/shader_manager.h"
#include "render/shader_pass.h"
#include "render/texture.h"
#include "render/texture_manager.h"
#include "world/light_engine.h"

// Adapter 1 of the synthetic machine:
//  - desktop 1024 x 768 X8R8G8B8; windowed rendering and full-screen gamma;
//  - modes (in this order) 640 x 480 at 60 and 85 Hz in R5G6B5, 800 x 600
//    R5G6B5, 640 x 480 at 85 and 60 Hz, 800 x 600 at 75, 1024 x 768 and
//    1280 x 1024 in X8R8G8B8, and an 8-bit palette mode;
//  - filters: point mip maps and linear (no trilinear, no anisotropic); the
//    same for cube textures;
//  - textures A8R8G8B8, X8R8G8B8, R5G6B5, A4R4G4B4, V8U8, L6V5U5; cubes
//    X8R8G8B8 and R5G6B5; targets A8R8G8B8 and R5G6B5;
//  - depth D24S8 and D16; D24S8 goes with X8R8G8B8 and A8R8G8B8, D16 with
//    X8R8G8B8 and R5G6B5;
//  - multisampling 2x; bump mapping (not the luminance form) on two stages;
//    vertex and pixel shaders 1.1.
inline sim::tAdapter SyntheticAdapter()
{
    sim::tAdapter a = sim::DefaultAdapter();
    a.description = "Synthetic board";
    a.caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_FULLSCREENGAMMA;
    a.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_CUBEMAP;
    a.caps.TextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    a.caps.CubeTextureFilterCaps = a.caps.TextureFilterCaps;
    a.caps.TextureOpCaps = D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_BUMPENVMAP;
    a.caps.MaxSimultaneousTextures = 2;
    a.desktop = {1024, 768, 0, D3DFMT_X8R8G8B8};
    a.modes = {{640, 480, 60, D3DFMT_R5G6B5},   {640, 480, 85, D3DFMT_R5G6B5},    {800, 600, 60, D3DFMT_R5G6B5},
               {640, 480, 85, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 75, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_P8}};
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_V8U8, D3DFMT_L6V5U5};
    a.cubeFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    a.targetFormats = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
    a.depthFormats = {D3DFMT_D24S8, D3DFMT_D16};
    a.depthMatches = {{D3DFMT_X8R8G8B8, D3DFMT_D24S8},
                      {D3DFMT_A8R8G8B8, D3DFMT_D24S8},
                      {D3DFMT_X8R8G8B8, D3DFMT_D16},
                      {D3DFMT_R5G6B5, D3DFMT_D16}};
    a.multiSamples = {D3DMULTISAMPLE_2_SAMPLES};
    return a;
}

// The machine: adapter 0 cannot report its caps, adapter 1 is the synthetic one.
inline void ConfigureSyntheticMachine()
{
    sim::tAdapter broken = sim::DefaultAdapter();
    broken.description = "Broken board";
    broken.capsFail = true;
    sim::SetAdapters({broken, SyntheticAdapter()});
}

// The tree as text: one line per node, indented by two blanks a level,
// "description [value]" or "description [width height refresh]".
inline void DumpTree(const cRenderItemDesc* node, std::string& out, int depth = 0)
{
    const tRenderItemValue& v = node->GetValue();
    out += std::string(size_t(depth) * 2, ' ') + (node->GetDesc() ? node->GetDesc() : "(none)") + " [";
    out += v.res.nHeight || v.res.nRefreshRate ? std::to_string(v.res.nWidth) + " " + std::to_string(v.res.nHeight) +
                                                     " " + std::to_string(v.res.nRefreshRate)
                                               : std::to_string(v.GetInt());
    out += "]\n";
    for (int i = 0; i < node->GetSize(); ++i)
        DumpTree(node->Get(i), out, depth + 1);
}

inline std::string DumpTree(const cRenderItemDesc* node)
{
    std::string out;
    DumpTree(node, out);
    return out;
}

// The render services of InitRenderInterface on the synthetic machine (or
// without Direct3D), a console and a file manager homed in the test's folder.
class cRenderInterfaceTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        ConsoleRestart();
        if (NoDirect3D())
            sim::SetNoDirect3D(true);
        else
            ConfigureSyntheticMachine();
        InitRenderInterface();
    }
    void TearDown() override
    {
        if (renderInterface)
            renderInterface->DestroyRender();
        DoneRenderInterface();
        ConsoleShutDown();
        cShader::m_pInstanceFunction = cShader::InstanceShader;
        cShaderPass::m_pInstanceFunction = cShaderPass::InstancePass;
        cTexture::m_pInstanceFunction = cTexture::InstanceTexture;
        sim::ResetConfig();
        DonePakFileManager();
        if (!m_oldDir.empty())
        {
            EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        }
        cLogTest::TearDown();
    }
    // Fixtures that run without Direct3D say so.
    virtual bool NoDirect3D() const { return false; }

    // Runs console lines at once.
    static void Console(const char* lines) { ASSERT_EQ(console->RealExec(lines), 1) << lines; }

    // The variable's value as the console holds it.
    static int Var(const char* name)
    {
        cConsoleSlot* slot = console->FindSlot(name);
        return slot ? static_cast<int>(slot->GetNumber()) : -99999;
    }

    std::string m_oldDir;
};
