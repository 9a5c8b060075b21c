#pragma once
// Fixture of the texture tests: a recording renderer whose capabilities and
// parameters the test may change, the test's folder as working folder and
// as the file manager's only home, a texture manager, and cTestTexture as
// the texture factory.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "io/file.h"
#include "io/file_manager.h"
#include "log_fixture.h"
#include "recording_render.h"
#include "render/texture.h"
#include "render/texture_manager.h"

// A texture of the tests: Load reads its TGA file through LoadTga (memory
// sources are copied), keeps the pixels at their original size, records
// the device size GetTextureSize gives and counts the loads.
class cTestTexture : public cTexture
{
public:
    static cTexture* Instance() { return snew<cTestTexture>(); }
    ~cTestTexture() override { quietsfree(m_pPixels); }

    void Load(cFile* file, const char* name) override
    {
        ++m_nFileLoads;
        quietsfree(m_pPixels);
        m_pPixels = LoadTga(file, name, m_nOriginalWidth, m_nOriginalHeight);
        Describe();
    }
    void Load() override
    {
        ++m_nLoads;
        Make();
    }
    void Reload() override
    {
        ++m_nReloads;
        Make();
    }

    // The pixel (x, y) of the kept picture.
    unsigned int Pixel(int x, int y) const { return m_pPixels[y * m_nOriginalWidth + x]; }

    unsigned int* m_pPixels = nullptr;
    int m_nLoads = 0, m_nReloads = 0, m_nFileLoads = 0;
    int m_nDeviceWidth = 0, m_nDeviceHeight = 0;

private:
    void Make()
    {
        quietsfree(m_pPixels);
        m_nOriginalWidth = m_nOriginalHeight = 0;
        if (m_nLoadingSource == RENDER_TEXTURE_FILE)
        {
            m_pPixels = LoadTga(m_szName, m_nOriginalWidth, m_nOriginalHeight);
        }
        else if (m_nLoadingSource == RENDER_TEXTURE_MEMORY && m_pMemoryLoadSource && m_nWidth > 0 && m_nHeight > 0)
        {
            const size_t bytes = static_cast<size_t>(m_nWidth) * m_nHeight * 4;
            m_pPixels = static_cast<unsigned int*>(cDebugSystem::SafeMalloc(bytes));
            memcpy(m_pPixels, m_pMemoryLoadSource, bytes);
            m_nOriginalWidth = m_nWidth;
            m_nOriginalHeight = m_nHeight;
        }
        Describe();
    }
    void Describe()
    {
        m_nPixelFormat = PF_A8R8G8B8;
        GetTextureSize(m_nOriginalWidth, m_nOriginalHeight, m_nDeviceWidth, m_nDeviceHeight, m_nFlags);
        m_nMemorySize = static_cast<unsigned int>(m_nDeviceWidth * m_nDeviceHeight * 4);
    }
};

// The recording renderer with its device description open to the test.
class cTextureRender : public cRecordingRender
{
public:
    tRenderCapability& Caps() { return m_caps; }
    tRenderParam& Params() { return m_params; }
};

class cTextureTest : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_pRender = snew<cTextureRender>();
        render = m_pRender;
        m_pRender->Init(nullptr, tRenderParam());
        // No device limits unless a test sets them.
        tRenderCapability& caps = m_pRender->Caps();
        caps.nTextureMaxWidth = caps.nTextureMaxHeight = 65536;
        caps.nTextureMaxAspectRatio = 0;
        caps.bTexturePowOfTwo = caps.bSquareTexture = 0;
        InitPakFileManager(".zip", 1);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
        cTexture::m_pInstanceFunction = cTestTexture::Instance;
        textureManager = snew<cTextureManager>();
    }
    void TearDown() override
    {
        quietsdelete(textureManager);
        cTexture::m_pInstanceFunction = cTexture::InstanceTexture;
        DonePakFileManager();
        render = nullptr;
        quietsdelete(m_pRender);
        cRender::RegisterScreenShotCallBack(nullptr);
        if (!m_oldDir.empty())
        {
            EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        }
        cLogTest::TearDown();
    }

    // Writes bytes as the file name (relative, "/" separators) under the test's folder.
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            mkdir((m_dir + "/" + name.substr(0, slash)).c_str(), 0755);
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << bytes;
    }
    std::string ReadFile(const std::string& name) { return ReadWholeFile(m_dir + "/" + name); }
    bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // A w x h picture: pixel (x, y) = f(x, y).
    template <class F>
    static std::vector<unsigned int> Picture(int w, int h, F f)
    {
        std::vector<unsigned int> pixels(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y) * w + x] = f(x, y);
        return pixels;
    }

    cTestTexture* Texture(int index) { return static_cast<cTestTexture*>(textureManager->GetTexture(index)); }

    cTextureRender* m_pRender = nullptr;
    std::string m_oldDir;
};
