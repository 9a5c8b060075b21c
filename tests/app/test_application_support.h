#pragma once
// Fixture for tests that open the application window: SDL runs headless
// and every window, hook and static setting is put back afterwards.
#include <cstdlib>

#include "app/application.h"
#include "log_fixture.h"

class cWindowTest : public cLogTest
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        cLogTest::SetUp();
        cApplication::m_hWnd = nullptr;
        cApplication::m_bAllowBackground = 0;
    }
    void TearDown() override
    {
        SetMessagePumpHook(nullptr, nullptr);
        if (cApplication::m_hWnd)
            DestroyWindow(cApplication::m_hWnd);
        cApplication::m_hWnd = nullptr;
        cLogTest::TearDown();
    }
};

// An application that counts its frames and ends Run at a chosen one.
class cFrameCountingApp : public cApplication
{
public:
    explicit cFrameCountingApp(int lastFrame) : m_nLastFrame(lastFrame) {}

    int MainLoop() override
    {
        ++m_nFrames;
        if (m_pOnFrame)
            m_pOnFrame(*this);
        return m_nFrames < m_nLastFrame;
    }
    int IsActive() const { return m_bActive; }

    int m_nFrames = 0;
    int m_nLastFrame;
    void (*m_pOnFrame)(cFrameCountingApp& app) = nullptr;
};
