/*
 * Runs the application object through Init, Run and Done on a real window and checks what it
 * leaves in its static members, the cursor clip and the log. The timed tests set a callback on a
 * frame-counting application, which injects platform events at a chosen frame while Run is
 * looping. Callbacks are plain functions, so they share their script through globals that each
 * test fills before Run. Window handle, background switch and input pointer are global too, which
 * is why tests end with Done and clear what they replaced.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "app/input.h"
#include "core/guard.h"
#include "test_application_support.h"

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT DesktopRect()
{
    RECT rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return rect;
}

TEST_F(cWindowTest, RunEndsOnTheThirdFrameWhenMainLoopSaysSo)
{
    cFrameCountingApp app(3);
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    ASSERT_NE(cApplication::m_hWnd, nullptr);
    EXPECT_EQ(cApplication::GetHWND(), cApplication::m_hWnd);
    EXPECT_EQ(cApplication::IsWindowed(), 1);
    EXPECT_EQ(app.IsActive(), 1);   // created, activated and focused

    // Client area 640 x 480, titled and classed by default.
    RECT client;
    ASSERT_TRUE(GetClientRect(cApplication::m_hWnd, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_STREQ(SDL_GetWindowTitle(GetSDLWindow(cApplication::m_hWnd)), "Orvo Engine");
    EXPECT_EQ(cDebugSystem::m_hwndMain, cApplication::m_hWnd);

    app.Run();
    EXPECT_EQ(app.m_nFrames, 3);
    app.Done();
    EXPECT_EQ(cApplication::m_hWnd, nullptr);
    // Unregistering succeeds only for a registered class, so this confirms the name the window was
    // classed under.
    EXPECT_TRUE(UnregisterClassA("ORVO_ENGINE_CLASS", nullptr));

    char exe[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed buffer and the size less one supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    EXPECT_STREQ(cApplication::GetApplicationPath(), exe);

    std::string log = LogText();
    const std::string order[] = {
        "Application 'Orvo Engine' started\n",
        std::string("Current application path       : ") + exe + "\n",
        "Application received WM_ACTIVATEAPP: 1\n",
        "Application received focus\n",
        "Entering main loop\n",
        "Main loop finished\n",
        "Application finished\n",
    };
    // Each search starts at the previous match, so the lines must appear in this order, though
    // others may stand between them. A missing line leaves the position alone and the remaining
    // ones are still checked.
    size_t at = 0;
    for (const std::string& line : order)
    {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        at = found == std::string::npos ? at : found;
    }
}

// A focus loss is injected on the second frame; the pump hook counts the
// peeks that follow and gives the focus back after a while.
struct tFocusScript
{
    cFrameCountingApp* app;
    // -1 until the focus is lost; from 0 on the pump hook counts.
    int peeksSinceLoss = -1;
    int framesAtLoss = 0;
    // -1 until the focus is given back, then the frame count at that moment.
    int framesAtRegain = -1;
    RECT clipWhileInactive = {};
};
// Holds a pointer to the test's local application, so every run resets it before use.
tFocusScript g_focus;

void LoseFocusOnSecondFrame(cFrameCountingApp& app)
{
    if (app.m_nFrames == 2)
    {
        EXPECT_EQ(InjectPlatformEvent(cApplication::m_hWnd, PLATFORM_FOCUS_LOST), 1);
        // Arms RegainFocusLater, which ignores peeks while this is negative.
        g_focus.peeksSinceLoss = 0;
        g_focus.framesAtLoss = app.m_nFrames;
    }
    // The only way this run ends, its own limit being a million frames. If frames stop at 2 during
    // the loss, the focus returns at 2 and the run ends at 4.
    if (g_focus.framesAtRegain >= 0 && app.m_nFrames >= g_focus.framesAtRegain + 2)
        app.m_nLastFrame = app.m_nFrames;   // two frames after the focus came back
}

// The return of focus has to come from the pump: without background running no frame is made while
// inactive, so a frame callback would wait forever.
void RegainFocusLater(void*)
{
    if (g_focus.peeksSinceLoss < 0 || g_focus.framesAtRegain >= 0)
        return;
    // Fifty peeks leave time for frames to pass where they are allowed, and for their absence to
    // show where they are not.
    if (++g_focus.peeksSinceLoss == 50)
    {
        // Count and clip are read before the focus event is injected, so both describe the
        // inactive state.
        g_focus.framesAtRegain = g_focus.app->m_nFrames;
        GetClipCursor(&g_focus.clipWhileInactive);
        InjectPlatformEvent(cApplication::m_hWnd, PLATFORM_FOCUS_GAINED);
    }
}

class cFocusTest : public cWindowTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(cFocusTest, FocusLossStopsTheFramesUnlessBackgroundIsAllowed)
{
    int background = GetParam();
    cApplication::m_bAllowBackground = background;
    cFrameCountingApp app(1000000);
    app.m_pOnFrame = LoseFocusOnSecondFrame;
    g_focus = tFocusScript();
    g_focus.app = &app;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    RECT saved;
    GetClipCursor(&saved);
    EXPECT_TRUE(SameRect(saved, RECT{0, 0, 640, 480}));   // active: clipped to the client area
    SetMessagePumpHook(RegainFocusLater, nullptr);
    app.Run();

    // Fails here if the hook never gave the focus back, since the comparisons below would then
    // work on -1.
    ASSERT_GE(g_focus.framesAtRegain, 0);
    // In the background frames went on between loss and return; otherwise the count must not have
    // moved.
    if (background)
        EXPECT_GT(g_focus.framesAtRegain, g_focus.framesAtLoss);
    else
        EXPECT_EQ(g_focus.framesAtRegain, g_focus.framesAtLoss);
    EXPECT_EQ(app.m_nFrames, g_focus.framesAtRegain + 2);
    // The clip in force when Init ran (none: the whole desktop) came back.
    EXPECT_TRUE(SameRect(g_focus.clipWhileInactive, DesktopRect()));

    std::string log = LogText();
    // The searches below start from this point, so the activation and focus lines written during
    // Init cannot satisfy them.
    size_t lost = log.find("Application received WM_ACTIVATEAPP: 0\n");
    ASSERT_NE(lost, std::string::npos);
    EXPECT_NE(log.find("Application loses focus\n", lost), std::string::npos);
    EXPECT_NE(log.find("Application received WM_ACTIVATEAPP: 1\n", lost), std::string::npos);
    EXPECT_NE(log.find("Application received focus\n", lost), std::string::npos);
    app.Done();
}

INSTANTIATE_TEST_SUITE_P(Background, cFocusTest, ::testing::Values(0, 1));

// What window events do to Run: the base handlers keep the window and the
// loop; a host that posts the quit message on close ends it, as does SDL's quit.
struct tEndCase
{
    // Also becomes the suffix of the test's name, for which googletest accepts letters, digits and
    // underscores.
    const char* name;
    int event;
    int quitOnClose;
    // 1 when Run must end after the first frame, 0 when it goes on to its limit of 20.
    int runEndsEarly;
};

// googletest finds this by argument lookup and prints the case's name in messages instead of its
// raw bytes.
void PrintTo(const tEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class cQuitOnCloseApp : public cFrameCountingApp
{
public:
    explicit cQuitOnCloseApp(int quitOnClose) : cFrameCountingApp(20), m_bQuitOnClose(quitOnClose) {}
    // Does not call the base handler. Returning 0 leaves the window alone, and the loop ends only
    // if the quit message is posted.
    long OnClose() override
    {
        ++m_nCloses;
        if (m_bQuitOnClose)
            PostQuitMessage(0);
        return 0;
    }
    int m_bQuitOnClose;
    int m_nCloses = 0;
};

int g_injectOnFirstFrame = 0;
void InjectOnFirstFrame(cFrameCountingApp& app)
{
    // Tied to frame 1 so that the event is sent once; a run that stops at once then shows a count
    // of exactly 1.
    if (app.m_nFrames == 1)
        InjectPlatformEvent(cApplication::m_hWnd, g_injectOnFirstFrame);
}

class cEndTest : public cWindowTest, public ::testing::WithParamInterface<tEndCase>
{
};

TEST_P(cEndTest, WindowEventsAndTheEndOfRun)
{
    tEndCase c = GetParam();
    cQuitOnCloseApp app(c.quitOnClose);
    app.m_pOnFrame = InjectOnFirstFrame;
    g_injectOnFirstFrame = c.event;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    app.Run();
    EXPECT_EQ(app.m_nFrames, c.runEndsEarly ? 1 : 20);
    // The platform's quit ends the loop without passing through OnClose, so closes are counted for
    // the close event alone.
    EXPECT_EQ(app.m_nCloses, c.event == PLATFORM_CLOSE ? 1 : 0);
    EXPECT_TRUE(IsWindow(cApplication::m_hWnd));   // no handler destroyed it
    EXPECT_NE(LogText().find("Main loop finished\n"), std::string::npos);
    app.Done();
}

INSTANTIATE_TEST_SUITE_P(Events, cEndTest,
                         ::testing::Values(tEndCase{"CloseWithBaseHandlers", PLATFORM_CLOSE, 0, 0},
                                           tEndCase{"CloseThatPostsQuit", PLATFORM_CLOSE, 1, 1},
                                           tEndCase{"SdlQuit", PLATFORM_QUIT, 0, 1}),
                         [](const ::testing::TestParamInfo<tEndCase>& info) { return std::string(info.param.name); });

// The cursor over the client area: hidden in full screen, the arrow when windowed.
class cCursorTest : public cWindowTest, public ::testing::WithParamInterface<int>
{
};

void MoveMouseOnFirstFrame(cFrameCountingApp& app)
{
    if (app.m_nFrames == 1)
    {
        // The arrow is set first so that the null cursor expected in full screen must come from
        // handling the mouse move, not from a cursor that was never set.
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        InjectPlatformEvent(cApplication::m_hWnd, PLATFORM_MOUSE_MOVE);
    }
}

TEST_P(cCursorTest, CursorOverTheWindow)
{
    int windowed = GetParam();
    cFrameCountingApp app(3);
    app.m_pOnFrame = MoveMouseOnFirstFrame;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, windowed, nullptr);
    app.Run();
    EXPECT_EQ(GetCursor(), windowed ? LoadCursorA(nullptr, IDC_ARROW) : nullptr);
    app.Done();
}

INSTANTIATE_TEST_SUITE_P(Windowed, cCursorTest, ::testing::Values(0, 1));

TEST_F(cWindowTest, FailedWindowIsAnEngineErrorOutOfInit)
{
    cApplication app;
    FailNextWindowCreation();
    // The failure is expected to leave Init as an exception, with no window handle left behind.
    EXPECT_THROW(app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr), cBackTraceException);
    EXPECT_EQ(cApplication::m_hWnd, nullptr);
    std::string log = LogText();
    size_t error = log.find("Error in file ");
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(log.find("in function cApplication::InitApplication", error), std::string::npos);
    EXPECT_NE(log.find("failed to create window\n", error), std::string::npos);
    // Searching from the message onward requires the calling function to be named after it, as a
    // back trace lists the callers.
    EXPECT_NE(log.find("cApplication::Init", log.find("failed to create window\n")), std::string::npos);
}

// Takes the place of the global input object and keeps the last range and the number of calls.
class cClipRecorder : public cInput
{
public:
    void ClipMouse(int minX, int minY, int maxX, int maxY) override
    {
        m_clip = RECT{minX, minY, maxX, maxY};
        ++m_nCalls;
    }
    RECT m_clip = {};
    int m_nCalls = 0;
};

TEST_F(cWindowTest, SetWindowSizeSizesTheClientAreaAndTheCursorRange)
{
    cApplication app;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    cClipRecorder recorder;
    // Installed after Init and removed right after the resize, so exactly the calls made by
    // SetWindowSize are counted and the global does not outlive the local recorder.
    input = &recorder;
    cApplication::SetWindowSize(800, 600);
    input = nullptr;

    RECT client, clip;
    ASSERT_TRUE(GetClientRect(cApplication::m_hWnd, &client));
    EXPECT_TRUE(SameRect(client, RECT{0, 0, 800, 600}));
    GetClipCursor(&clip);
    EXPECT_TRUE(SameRect(clip, RECT{0, 0, 800, 600}));
    EXPECT_EQ(recorder.m_nCalls, 1);
    EXPECT_TRUE(SameRect(recorder.m_clip, RECT{0, 0, 800, 600}));
    app.Done();
}

}   // namespace
