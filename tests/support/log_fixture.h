#pragma once
// Test fixture that points the engine's log at a fresh file of its own and
// captures the console copy of every message.
#include <gtest/gtest.h>

#include <string>

// A new empty folder for the running test (under $TARVIK_TEST_TMP or /tmp).
std::string MakeTestDir();
// The whole file, or an empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Number of times needle occurs in text.
int CountOf(const std::string& text, const std::string& needle);

class cLogTest : public ::testing::Test
{
public:
    // Every text the console callback received, in order.
    static std::string s_console;

protected:
    void SetUp() override;
    void TearDown() override;

    // Everything the log file holds now.
    std::string LogText() const { return ReadWholeFile(m_logPath); }
    // Size of the log file now; with LogTextFrom, long runs read only what
    // they added instead of the whole, growing file each time.
    size_t LogSize() const;
    // What the log file holds from byte offset on.
    std::string LogTextFrom(size_t offset) const;

    std::string m_dir;
    std::string m_logPath;
};
