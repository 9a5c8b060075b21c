// The runtime's low-level file calls and directory search over POSIX.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crt_io.h"
#include "test_file_support.h"

namespace {

// Builds a small folder whose names differ in case and length, then runs the search, read and
// identity calls on it. Find walks a whole search and returns the names in the order delivered, so
// the tests check the sorting as well as the matching.
class CrtIo : public cLogTest
{
protected:
    void SetUp() override
    {
        cLogTest::SetUp();
        MakeTestFolders(m_dir + "/list/Folder");
        WriteTestFile(m_dir + "/list/a.txt", "1");
        // Needs a disk that tells case apart, otherwise this would overwrite a.txt. Each file has
        // its own length, from 1 to 4 bytes.
        WriteTestFile(m_dir + "/list/A.TXT", "22");
        WriteTestFile(m_dir + "/list/b.Tga", "333");
        WriteTestFile(m_dir + "/list/noext", "4444");
    }

    // Every name the search spec finds, in order.
    static std::vector<std::string> Find(const std::string& spec)
    {
        std::vector<std::string> names;
        _finddata_t data;
        intptr_t h = _findfirst(spec.c_str(), &data);
        // No match and a missing folder both end here with an empty list, and there is no handle
        // to close.
        if (h == -1)
            return names;
        do
            names.push_back(data.name);
        while (_findnext(h, &data) == 0);
        // A finished search must stay finished when asked again, and its handle must still close
        // normally.
        EXPECT_EQ(_findnext(h, &data), -1);
        EXPECT_EQ(_findclose(h), 0);
        return names;
    }
};

TEST_F(CrtIo, SearchPatternsIgnoreCase)
{
    const std::string dir = m_dir + "/list";
    typedef std::vector<std::string> tNames;
    // "*.*" also matches names without a dot. The order ignores case, so Folder stands between
    // b.Tga and noext.
    EXPECT_EQ(Find(dir + "/*.*"), (tNames{".", "..", "A.TXT", "a.txt", "b.Tga", "Folder", "noext"}));
    EXPECT_EQ(Find(dir + "\\*"), Find(dir + "/*.*"));
    EXPECT_EQ(Find(dir + "\\*.tga"), (tNames{"b.Tga"}));
    EXPECT_EQ(Find(dir + "/?.TXT"), (tNames{"A.TXT", "a.txt"}));
    // A plain name finds every spelling, the exact one first.
    EXPECT_EQ(Find(dir + "/a.txt"), (tNames{"a.txt", "A.TXT"}));
    EXPECT_EQ(Find(dir + "/A.TXT"), (tNames{"A.TXT", "a.txt"}));
    EXPECT_EQ(Find(dir + "/FOLDER"), (tNames{"Folder"}));
    EXPECT_EQ(Find(dir + "/*.none"), tNames{});
    EXPECT_EQ(Find(m_dir + "/missing/*.*"), tNames{});

    _finddata_t data;
    intptr_t h = _findfirst((dir + "/f*").c_str(), &data);
    ASSERT_NE(h, -1);
    EXPECT_EQ(data.attrib & _A_SUBDIR, static_cast<unsigned>(_A_SUBDIR));
    _findclose(h);
    h = _findfirst((dir + "/b.tga").c_str(), &data);
    ASSERT_NE(h, -1);
    EXPECT_EQ(data.attrib & _A_SUBDIR, 0u);
    // The length of "333".
    EXPECT_EQ(data.size, 3);
    _findclose(h);
    EXPECT_EQ(_findclose(-1), -1);
    EXPECT_EQ(_findnext(-1, &data), -1);
}

TEST_F(CrtIo, LowLevelReads)
{
    const std::string path = m_dir + "\\list\\noext";   // either separator
    int h = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(_lseeki64(h, 0, SEEK_END), 4);
    // One byte into a file of 4 leaves 3 for the read below, though it asks for 8.
    EXPECT_EQ(_lseek(h, 1, SEEK_SET), 1);
    char buf[8] = {};
    EXPECT_EQ(_read(h, buf, 8), 3);
    EXPECT_STREQ(buf, "444");
    EXPECT_EQ(_read(h, buf, 8), 0);
    // A position before the start fails.
    EXPECT_EQ(_lseeki64(h, -10, SEEK_SET), -1);
    EXPECT_EQ(_close(h), 0);
    EXPECT_EQ(_open((m_dir + "/list/none").c_str(), _O_RDONLY), -1);
    // Opening a folder fails just like a missing name or a null path.
    EXPECT_EQ(_open((m_dir + "/list").c_str(), _O_RDONLY), -1);
    EXPECT_EQ(_open(nullptr, _O_RDONLY), -1);
}

TEST_F(CrtIo, FileIdentityFollowsLinks)
{
    // The target is relative to the folder that holds the link, so it names list/Folder.
    ASSERT_EQ(symlink("Folder", (m_dir + "/list/Link").c_str()), 0);
    tCrtFileId a, b, c;
    ASSERT_EQ(crt_fileid((m_dir + "/list/Folder").c_str(), &a), 1);
    ASSERT_EQ(crt_fileid((m_dir + "\\list\\Link").c_str(), &b), 1);
    ASSERT_EQ(crt_fileid((m_dir + "/list").c_str(), &c), 1);
    EXPECT_EQ(a.device, b.device);
    // Device and inode together identify a file, so the link and its target compare equal while
    // the parent folder differs.
    EXPECT_EQ(a.inode, b.inode);
    EXPECT_NE(a.inode, c.inode);
    EXPECT_EQ(crt_fileid((m_dir + "/list/none").c_str(), &a), 0);
}

}   // namespace
