#pragma once
// Console tests that read and write files: the test's own folder is the
// working folder and the file manager's home, so "Cfg\console.cfg" written
// by Save is the one Load and InitConsole read.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "io/file_manager.h"
#include "test_console_support.h"

class cConsoleFileTest : public cConsoleTest
{
protected:
    void SetUp() override
    {
        cConsoleTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_oldDir = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        mkdir((m_dir + "/Cfg").c_str(), 0755);
    }

    void TearDown() override
    {
        if (fileManager)
            DonePakFileManager();
        if (!m_oldDir.empty())
        {
            EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
        }
        cConsoleTest::TearDown();
    }

    // The file manager with the test's folder as its only home.
    void StartFiles()
    {
        InitPakFileManager(".zip", 2);
        fileManager->AddHomeDirectory(m_dir.c_str(), 0);
    }

    // Writes a file under the test's folder (relative name with "/").
    void WriteFile(const std::string& name, const std::string& content)
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << content;
    }

    std::string ReadFile(const std::string& name) { return ReadWholeFile(m_dir + "/" + name); }

    std::string m_oldDir;
};
