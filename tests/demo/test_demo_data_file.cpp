// The demo's data-file writer: a file holding the bytes already is left
// alone, another is replaced whole through a rename (a reader that has it
// open keeps the old bytes), a failed writer changes nothing, nothing is
// left behind, and processes writing one file side by side never let a
// reader see it half written.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "demo_data_file.h"

namespace
{
namespace fs = std::filesystem;

std::string DataFileRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ino_t DataFileInode(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class cDemoDataFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::remove_all(TARVIK_DEMO_DATA);
        fs::remove_all(TARVIK_DEMO_DATA ".tmp");
        fs::create_directories(TARVIK_DEMO_DATA);
    }
    void TearDown() override
    {
        fs::remove_all(TARVIK_DEMO_DATA);
        fs::remove_all(TARVIK_DEMO_DATA ".tmp");
    }
    // Files under the data folder and the temporary root.
    static int Count()
    {
        int n = 0;
        for (const char* root : {TARVIK_DEMO_DATA, TARVIK_DEMO_DATA ".tmp"})
            if (fs::exists(root))
                for (const auto& entry : fs::recursive_directory_iterator(root))
                    n += entry.is_regular_file();
        return n;
    }
    const std::string m_path = std::string(TARVIK_DEMO_DATA) + "/Shaders/a.shd";
};
}   // namespace

TEST_F(cDemoDataFileTest, SameBytesStayDifferentBytesAreRenamedIn)
{
    fs::create_directories(TARVIK_DEMO_DATA "/Shaders");
    ASSERT_EQ(DemoDataWriteText(m_path, "one"), 1);
    EXPECT_EQ(DataFileRead(m_path), "one");
    const ino_t first = DataFileInode(m_path);
    ASSERT_EQ(DemoDataWriteText(m_path, "one"), 1);
    EXPECT_EQ(DataFileInode(m_path), first) << "the same bytes are not written again";

    std::ifstream reader(m_path, std::ios::binary);
    ASSERT_EQ(DemoDataWriteText(m_path, "two, longer"), 1);
    EXPECT_EQ(DataFileRead(m_path), "two, longer");
    EXPECT_NE(DataFileInode(m_path), first) << "a new file is renamed in, never the old one rewritten";
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>()), "one");
    EXPECT_EQ(Count(), 1) << "no temporary file is left";
}

TEST_F(cDemoDataFileTest, PathWritersAndFailures)
{
    // A writer that takes a path writes a file of the same name elsewhere.
    std::string seen;
    ASSERT_EQ(DemoDataWriteFile(m_path, [&](const char* temp) {
                  seen = temp;
                  std::ofstream(temp, std::ios::binary) << "bytes";
                  return 1;
              }),
              1);
    EXPECT_EQ(fs::path(seen).filename(), "a.shd");
    EXPECT_EQ(seen.find(TARVIK_DEMO_DATA "/"), std::string::npos) << "outside the listed data folder";
    EXPECT_EQ(DataFileRead(m_path), "bytes");

    // A failed writer, or one that leaves a named file unwritten, changes nothing.
    EXPECT_EQ(DemoDataWriteFile(m_path, [](const char* temp) {
                  std::ofstream(temp, std::ios::binary) << "half";
                  return 0;
              }),
              0);
    EXPECT_EQ(DemoDataWriteFiles(TARVIK_DEMO_DATA, {"Shaders/a.shd", "Models/b.model"}, [](const char* temp) {
                  fs::create_directories(std::string(temp) + "/Shaders");
                  std::ofstream(std::string(temp) + "/Shaders/a.shd", std::ios::binary) << "other";
                  return 1;
              }),
              0);
    EXPECT_EQ(DataFileRead(m_path), "bytes");

    // Several files in subfolders the writer makes, moved into folders made for them.
    EXPECT_EQ(DemoDataWriteFiles(TARVIK_DEMO_DATA, {"Models/M/m.model", "Models/M/m.skin"}, [](const char* temp) {
                  fs::create_directories(std::string(temp) + "/Models/M");
                  std::ofstream(std::string(temp) + "/Models/M/m.model", std::ios::binary) << "model";
                  std::ofstream(std::string(temp) + "/Models/M/m.skin", std::ios::binary) << "skin";
                  return 1;
              }),
              1);
    EXPECT_EQ(DataFileRead(TARVIK_DEMO_DATA "/Models/M/m.skin"), "skin");
    EXPECT_EQ(Count(), 3);
}

TEST_F(cDemoDataFileTest, ProcessesSideBySideNeverShowAHalfWrittenFile)
{
    // Two large texts of one length: a torn file mixes them or is short.
    const std::string a(1 << 18, 'a'), b(1 << 18, 'b');
    fs::create_directories(TARVIK_DEMO_DATA "/Shaders");
    ASSERT_EQ(DemoDataWriteText(m_path, a), 1);
    pid_t children[3];
    for (int c = 0; c < 3; ++c)
    {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0)
        {
            int ok = 1;
            for (int i = 0; i < 60; ++i)
                ok &= DemoDataWriteText(m_path, (i + c) % 2 ? a : b);
            _exit(ok ? 0 : 1);
        }
    }
    int torn = 0, reads = 0;
    for (bool running = true; running;)
    {
        const std::string seen = DataFileRead(m_path);
        torn += seen != a && seen != b;
        ++reads;
        running = false;
        for (pid_t child : children)
            running = running || waitpid(child, nullptr, WNOHANG) == 0;
    }
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(Count(), 1);
}
