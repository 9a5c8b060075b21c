#pragma once
// Shared set-up of the Direct3D 8 stand-in tests: a fresh configuration,
// the stand-in's messages captured, and a windowed device on the recording
// backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d8.h"
#include "platform/d3d8/sim_config.h"

class cD3D8Test : public ::testing::Test
{
public:
    static std::vector<std::string> s_messages;
    static void Capture(const char* line) { s_messages.push_back(line); }

protected:
    void SetUp() override
    {
        sim::ResetConfig();
        sim::SetBackend("record");
        sim::SetMessageCallback(Capture);
        s_messages.clear();
    }
    void TearDown() override
    {
        if (m_device)
        {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
        {
            EXPECT_EQ(m_d3d->Release(), 0u);
        }
        sim::SetMessageCallback(nullptr);
    }

    static D3DPRESENT_PARAMETERS Windowed(UINT width = 64, UINT height = 64, bool depth = true)
    {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = Window();
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = depth;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }
    // The recording backend only uses the window as a name.
    static HWND Window(uintptr_t n = 1) { return reinterpret_cast<HWND>(0x1000 * n); }

    // Makes m_d3d and m_device (64 x 64 windowed unless pp says otherwise).
    void MakeDevice(D3DPRESENT_PARAMETERS pp = Windowed())
    {
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), 0x84, &pp, &m_device), D3D_OK) << Messages();
    }

    static std::string Messages()
    {
        std::string all;
        for (const std::string& m : s_messages)
            all += m;
        return all;
    }
    static bool Logged(const std::string& part) { return Messages().find(part) != std::string::npos; }

    // Pixels of a locked A8R8G8B8 surface.
    static std::vector<uint32_t> ReadArgb(IDirect3DSurface8* surface);

    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
};

// Releases an object at the end of a scope.
template <class T>
struct tReleaser
{
    T* object;
    ~tReleaser()
    {
        if (object)
            object->Release();
    }
};
