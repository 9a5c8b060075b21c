/*
 * Checks what playing a movie does to the renderer, the sound, the window and the log. There is no
 * decoder here, so a movie is a file with dummy text, and success means only that the player
 * accepted the path. The renderer hook and the sound double append to one shared string, so the
 * order of calls across both can be compared. Test bodies point the globals render and sound at
 * their own locals, and the fixture clears them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app/console.h"
#include "app/movie.h"
#include "core/memory.h"
#include "recording_render.h"
#include "sound/sound_manager.h"
#include "test_application_support.h"

namespace {

// Every suspend and resume call, in order.
std::string g_movieCalls;

// The recording renderer's suspend and restore, in the same list.
void NoteRenderCall(const char* what)
{
    // Other renderer calls are ignored, so a test can compare the whole list with one exact
    // string.
    if (!strcmp(what, "RenderSuspend"))
        g_movieCalls += "render suspend;";
    else if (!strcmp(what, "RenderRestore"))
        g_movieCalls += "render restore;";
}

// Writes into the same list as the renderer hook; with two lists the order between sound and
// renderer would be lost.
class cRecordingSound : public cSoundManager
{
public:
    void Suspend() override { g_movieCalls += "sound suspend;"; }
    void Resume() override { g_movieCalls += "sound resume;"; }
};

class cMovieTest : public cWindowTest
{
protected:
    void SetUp() override
    {
        cWindowTest::SetUp();
        g_movieCalls.clear();
        cApplication::m_bWindowed = 1;
    }
    void TearDown() override
    {
        // The hook is static, and the globals may still point at locals of the finished test body,
        // so all three are cleared before the base class tears down.
        cRecordingRender::s_pOnCall = nullptr;
        render = nullptr;
        sound = nullptr;
        cWindowTest::TearDown();
    }

    std::string MakeFile(const char* name)
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is returned.
        std::ofstream(path) << "not a movie";
        return path;
    }
};

TEST_F(cMovieTest, InGameMovieSuspendsAndResumesAroundThePlayer)
{
    cRecordingRender recordingRender;
    cRecordingRender::s_pOnCall = NoteRenderCall;
    cRecordingSound recordingSound;
    render = &recordingRender;
    sound = &recordingSound;
    std::string missing = m_dir + "/missing.avi";
    EXPECT_EQ(EngIoToolPlayMovieInGame(missing.c_str(), 0.0f, 0), 1);
    // The calls nest: the renderer is suspended first and restored last. They run even though the
    // file is missing.
    EXPECT_EQ(g_movieCalls, "render suspend;sound suspend;sound resume;render restore;");
    EXPECT_NE(LogText().find("movie not found : '" + missing + "'\n"), std::string::npos);

    // Without a renderer or a sound manager the movie still plays.
    render = nullptr;
    sound = nullptr;
    EXPECT_EQ(EngIoToolPlayMovieInGame(missing.c_str(), 0.0f, 0), 1);
}

TEST_F(cMovieTest, PlayerResults)
{
    std::string existing = MakeFile("intro.avi");
    struct tCase
    {
        const char* path;
        int result;
        std::string line;
    } cases[] = {
        {nullptr, 0, "movie not found : ''\n"},
        {"", 0, "movie not found : ''\n"},
        {"no_such_movie.avi", 0, "movie not found : 'no_such_movie.avi'\n"},
        {m_dir.c_str(), 0, "movie not found : '" + m_dir + "'\n"},   // a folder is no movie
        {existing.c_str(), 1, "movie '" + existing + "' skipped: no movie decoder on this platform\n"},
    };
    RECT rect = {0, 0, 640, 480};
    for (const tCase& c : cases)
    {
        EXPECT_EQ(PlayIntroMovie(c.path, nullptr, &rect), c.result) << (c.path ? c.path : "null");
        // The log keeps growing over the loop, and null and the empty string log the same line:
        // the null case finds it once, the empty case after it finds it twice.
        EXPECT_EQ(CountOf(LogText(), c.line), c.path && !*c.path ? 2 : 1) << c.line;
    }
    // The exported form returns 1 whenever the player returned.
    EXPECT_EQ(EngIoToolPlayIntroMovie("no_such_movie.avi", nullptr, rect, 0.0f, 0), 1);
}

TEST_F(cMovieTest, FullScreenMovieMakesTheWindowAsLargeAsTheScreen)
{
    cApplication app;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 0, nullptr);   // full screen, no console settings
    RECT rect = {0, 0, 640, 480};
    EXPECT_EQ(EngIoToolPlayIntroMovie(MakeFile("intro.avi").c_str(), cApplication::m_hWnd, rect, 0.0f, 0), 1);
    RECT client;
    ASSERT_TRUE(GetClientRect(cApplication::m_hWnd, &client));
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYSCREEN));
    app.Done();
}

// "r_windowed" 0 in the console turns an in-game movie into a full-screen one
// even for a windowed application.
TEST_F(cMovieTest, InGameMovieFollowsTheConsoleSettings)
{
    cApplication app;
    app.Init(nullptr, nullptr, nullptr, SW_SHOW, 1, nullptr);
    console = snew<cConsole>();
    console->AddVar("r_windowed", CVAR_INT, "1", nullptr, nullptr, nullptr);
    console->AddVar("r_width", CVAR_INT, "320", nullptr, nullptr, nullptr);
    console->AddVar("r_height", CVAR_INT, "200", nullptr, nullptr, nullptr);
    std::string movie = MakeFile("cut.avi");

    RECT client;
    EXPECT_EQ(EngIoToolPlayMovieInGame(movie.c_str(), 0.0f, 0), 1);
    ASSERT_TRUE(GetClientRect(cApplication::m_hWnd, &client));
    // r_width says 320, so 640 also shows that a windowed movie does not take the console's size.
    EXPECT_EQ(client.right, 640);   // windowed: the window keeps its size

    console->RealExec("r_windowed 0");
    EXPECT_EQ(EngIoToolPlayMovieInGame(movie.c_str(), 0.0f, 0), 1);
    ASSERT_TRUE(GetClientRect(cApplication::m_hWnd, &client));
    EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYSCREEN));
    // This also sets the global console back to null for later tests.
    quietsdelete(console);
    app.Done();
}

TEST_F(cMovieTest, ErrorCodesAreLoggedWithTheirNames)
{
    // Where long has 64 bits this code is sign-extended and the next one is not. Both must print
    // as eight digits and find their name.
    EXPECT_EQ(MoviePrintErrorCode(static_cast<long>(static_cast<int32_t>(0x88760234u))), 0);
    EXPECT_EQ(MoviePrintErrorCode(0x80040402L), 0);
    EXPECT_EQ(MoviePrintErrorCode(0x1234), 0);
    std::string log = LogText();
    EXPECT_NE(log.find("DShow error: 88760234\n"), std::string::npos);
    EXPECT_NE(log.find("DDERR_PRIMARYSURFACEALREADYEXISTS\n"), std::string::npos);
    EXPECT_NE(log.find("DShow error: 80040402\n"), std::string::npos);
    EXPECT_NE(log.find("MS_E_PURPOSEID\n"), std::string::npos);
    size_t unknown = log.find("DShow error: 1234\n");
    ASSERT_NE(unknown, std::string::npos);
    EXPECT_EQ(log.find('\n', unknown), log.size() - 1);   // nothing named after it
    EngIoToolMovieReleaseResources();
}

}   // namespace
