#pragma once
// Fixture of the tests that run on the null renderer: a null renderer that
// also records what each flush held, the test's folder as working folder
// and the file manager's home, a texture manager and a shader manager (made
// after the renderer, so its Lua state carries the capabilities).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/file_manager.h"
#include "io/lua_layer.h"
#include "log_fixture.h"
#include "render/render_null.h"
#include "render/shader_manager.h"
#include "render/texture_manager.h"

// One flush that held primitives.
struct tNullFlush
{
    int shader;
    _tRenderPrimitive primitive;
    int primitives;
    int flags;
    m4x4 world;
    std::vector<tVXColor> vertices;   // when the batch held tVXColor
    std::vector<unsigned short> indices;
};

// The null renderer with a record of its flushes.
class cNullRecordingRender : public cRenderNULL
{
public:
    void Flush() override
    {
        if (m_nDynPrimitiveCount > 0)
        {
            tNullFlush f{m_nShader, m_nDynPrimitive, m_nDynPrimitiveCount, m_nDynFlags, m_mWorld0, {}, {}};
            if (m_nDynVertexType == RENDER_VERTEX_COLOR)
            {
                f.vertices.resize(static_cast<size_t>(m_nDynVertexCount));
                memcpy(f.vertices.data(), m_pVertexMem, f.vertices.size() * sizeof(tVXColor));
            }
            f.indices.assign(m_pIndexMem, m_pIndexMem + m_nDynIndexCount);
            m_flushes.push_back(f);
        }
        cRenderNULL::Flush();
    }
    // The flushes since the last call (the batch is flushed first).
    std::vector<tNullFlush> Take()
    {
        Flush();
        std::vector<tNullFlush> taken;
        taken.swap(m_flushes);
        return taken;
    }
    std::vector<tNullFlush> m_flushes;
};

class cNullRenderTest : public cLogTest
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
        m_pRender = snew<cNullRecordingRender>();
        render = m_pRender;
        // A windowed device with a texture format for every kind.
        tRenderParam params = {};
        params.bWindowed = 1;
        for (_tRenderPixelFormat* format :
             {&params.pfTexture, &params.pfTextureAlpha, &params.pfCube, &params.pfCubeAlpha, &params.pfTarget,
              &params.pfTargetAlpha, &params.pfTargetDepth, &params.pfTargetAlphaDepth, &params.pfCubeTarget,
              &params.pfCubeTargetAlpha, &params.pfCubeTargetDepth, &params.pfCubeTargetAlphaDepth, &params.pfEnvBump,
              &params.pfLumEnvBump})
            *format = PF_A8R8G8B8;
        m_pRender->Init(nullptr, params);
        textureManager = snew<cTextureManager>();
        shaderManager = snew<cShaderManager>();
    }
    void TearDown() override
    {
        quietsdelete(shaderManager);
        quietsdelete(textureManager);
        render = nullptr;
        quietsdelete(m_pRender);
        cShader::m_pInstanceFunction = cShader::InstanceShader;
        cShaderPass::m_pInstanceFunction = cShaderPass::InstancePass;
        cTexture::m_pInstanceFunction = cTexture::InstanceTexture;
        cRender::SetLineShader(-1);
        cRender::SetTriangleShader(-1);
        DonePakFileManager();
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
        FILE* f = fopen((m_dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    // Lines of the log since the last call that contain needle.
    int LogLinesSince(size_t& mark, const std::string& needle)
    {
        const std::string log = LogText();
        const int count = CountOf(log.substr(mark < log.size() ? mark : log.size()), needle);
        mark = log.size();
        return count;
    }

    // A number global of the shader manager's state.
    double Global(const char* name)
    {
        lua_State* L = shaderManager->GetLuaState();
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    cNullRecordingRender* m_pRender = nullptr;
    std::string m_oldDir;
};
