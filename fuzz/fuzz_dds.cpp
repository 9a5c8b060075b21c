// DDS files: the bytes as a texture file loaded by the Direct3D texture on
// the stand-in's recording device, as the renderer loads a ".dds" texture.
// Every input gives a device texture whose levels the file holds, no
// texture (logged), or the reader's documented fatal error.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/guard.h"
#include "dds_writer.h"
#include "fuzz_support.h"
#include "recording_device.h"
#include "io/file_manager.h"
#include "platform/d3d8/sim_config.h"
#include "platform/window.h"
#include "render/render_dx.h"
#include "render/render_null.h"
#include "render/texture_dx.h"

namespace {

// A renderer that only answers the texture's questions: capabilities and
// formats. Odd inputs run on a device with compressed textures and
// mip-mapped cube maps, even ones take the scratch-pool paths.
class cFuzzRender : public cRenderNULL
{
public:
    void Set(bool rich)
    {
        m_caps.bCubeMap = 1;
        m_caps.bMipCubeMap = rich ? 1 : 0;
        m_caps.bCompressedTextures = rich ? 1 : 0;
        m_params.pfTexture = PF_R5G6B5;
        m_params.pfTextureAlpha = PF_A8R8G8B8;
        m_params.pfCube = PF_X8R8G8B8;
        m_params.pfCubeAlpha = PF_A8R8G8B8;
    }
};

cFuzzRender* g_render = nullptr;

void SetUp()
{
    if (g_render)
        return;
    if (!MakeRecordingDevice("FuzzDDS"))
        FuzzFail("no recording device");
    InitPakFileManager(".zip", 1);
    fileManager->AddHomeDirectory(FuzzTempDir().c_str(), 0);
    g_render = new cFuzzRender;
    render = g_render;
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    auto add = [&seeds](uint32_t w, uint32_t h, uint32_t mips, uint32_t flags, uint32_t fourCC, uint32_t bits,
                        uint32_t green, uint32_t alpha, uint32_t caps2) {
        tDdsFile f;
        f.width = w;
        f.height = h;
        f.mipCount = mips;
        f.pixelFlags = flags;
        f.fourCC = fourCC;
        f.bitCount = bits;
        f.greenMask = green;
        f.alphaMask = alpha;
        f.caps2 = caps2;
        seeds.push_back(DdsBytes(f));
    };
    add(8, 4, 4, 0x41, 0, 32, 0xFF00, 0xFF000000, 0);
    add(4, 4, 0, 0x41, 0, 16, 0x3E0, 0x8000, 0);
    add(4, 8, 2, 0x41, 0, 16, 0xF0, 0xF000, 0);
    add(4, 4, 3, 0x40, 0, 24, 0xFF00, 0, 0);
    add(16, 4, 1, 0x40, 0, 16, 0x7E0, 0, 0);
    add(8, 8, 4, 0x4, kDdsDxt1, 0, 0, 0, 0);
    add(8, 8, 2, 0x4, kDdsDxt3, 0, 0, 0, 0);
    add(4, 4, 1, 0x4, kDdsDxt5, 0, 0, 0, 0);
    add(4, 4, 3, 0x41, 0, 32, 0xFF00, 0xFF000000, 0xFE00);
    add(4, 4, 1, 0x4, kDdsDxt1, 0, 0, 0, 0x1600);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    g_render->Set(size & 1);
    FuzzWriteFile(FuzzTempDir() + "/fuzz.dds", data, size);
    cTextureDX* texture = new cTextureDX;
    texture->SetName("fuzz.dds");
    texture->SetLoadingSourceType(RENDER_TEXTURE_FILE);
    bool raised = false;
    try
    {
        texture->Load();
    }
    catch (const cBackTraceException&)
    {
        raised = true;
    }
    if (texture->GetDeviceTexture() && (raised || size < DDS_HEADER_BYTES))
        FuzzFail("a device texture from a file the reader refused or one without a header");
    delete texture;
    FuzzEndInput();
    return 0;
}
