/*
 * Gives a test its own folder and debug log, and gathers console output in one static string
 * shared by all fixtures. SetUp sets the log path before Init and hooks the console last; TearDown
 * unhooks it before closing the channels. LogSize before a step gives the offset LogTextFrom needs
 * afterwards.
 */
#include "log_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/debug_system.h"

std::string cLogTest::s_console;

std::string MakeTestDir()
{
    const char* root = getenv("TARVIK_TEST_TMP");
    std::string base = root && *root ? root : "/tmp";
    mkdir(base.c_str(), 0755);
    // Null when no test is running, hence the fixed fallback name.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "tarvik";
    // Parameterized tests have '/' in their names, which would otherwise ask for nested folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string dir = base + "/" + name + "." + std::to_string(getpid());
    std::string command = "rm -rf '" + dir + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot clear " << dir;
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int CountOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    // Resumes after the whole match, so overlaps are not counted: "aa" occurs once in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

static int AppendConsole(char* text)
{
    cLogTest::s_console += text;
    return 1;
}

void cLogTest::SetUp()
{
    m_dir = MakeTestDir();
    m_logPath = m_dir + "/debug.log";
    cDebugSystem::SetLogFile(m_logPath.c_str());
    cDebugSystem::Init();
    OpenDebugChannels();
    // Drops text left by the previous test, as the string outlives each fixture.
    s_console.clear();
    cDebugSystem::ConsoleCallBack = AppendConsole;
}

void cLogTest::TearDown()
{
    cDebugSystem::ConsoleCallBack = cDebugSystem::NullConsoleCallBack;
    cDebugSystem::EnableMsgStorage(0);
    cDebugSystem::CloseAllChannels();
}

size_t cLogTest::LogSize() const
{
    // Opened at the end, so tellg gives the size.
    std::ifstream in(m_logPath, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    return size > 0 ? static_cast<size_t>(size) : 0;
}

std::string cLogTest::LogTextFrom(size_t offset) const
{
    std::ifstream in(m_logPath, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return std::string();
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
